// The paper interface's test fixtures: a small wardrobe, page stacks and key presses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/wardrobe.h"
#include "game/paper/menu.h"
#include "korrin/input/input.h"
#include "korrin/platform/types.h"

namespace papertest {

using game::screen;
using Key = korrin::input::Key;

// A wardrobe of one or two bodies: three tones, two looks, three tops, one bottom, one outfit.
inline character::Wardrobe makeWardrobe(int bodies = 2) {
  character::Wardrobe w;
  for (int b = 0; b < bodies; ++b) {
    character::BodyWardrobe body;
    // The first body is named "female" and every later one "male", so a call with more than two
    // bodies repeats the name.
    body.Name = b == 0 ? "female" : "male";
    for (const char* t : {"Light", "Medium", "Dark"}) body.Tones.push_back({{}, t, {}});
    auto add = [&](character::Slot s, const char* name) {
      character::Item it;
      it.Name = name;
      // Items is indexed by the slot's numeric value, so each add appends to that slot's list in
      // call order.
      body.Items[static_cast<size_t>(s)].push_back(it);
    };
    add(character::Slot::Top, "top 1");
    add(character::Slot::Top, "top 2");
    add(character::Slot::Top, "top 3");
    add(character::Slot::Bottom, "jeans");
    add(character::Slot::OnePiece, "overall");
    add(character::Slot::Face, "beard");
    character::Look casual{"Casual", {}};
    casual.wear[4] = 1;   // top 1
    casual.wear[5] = 1;   // jeans
    casual.wear[6] = -1;  // no overall
    character::Look work{"Work", {}};
    work.wear[6] = 1;  // the overall
    body.Looks = {casual, work};
    w.Bodies.push_back(body);
  }
  return w;
}

inline std::vector<screen> stackOf(const game::menu& m) {
  std::vector<screen> s;
  // Copies only each page's screen, in the order m.stack holds the pages, so tests can compare
  // stacks as plain lists.
  for (const game::page& p : m.stack) s.push_back(p.screen);
  return s;
}

inline game::menu menuWith(std::vector<screen> pages) {
  game::menu m = game::newMenu();
  // newMenu may start with pages of its own; clearing first makes the stack hold exactly the given
  // pages, opened in order through open.
  m.stack.clear();
  for (screen s : pages) m.open(s);
  return m;
}

inline game::nav key(bool game::nav::*flag) {
  game::nav n;
  // Sets just the one flag named by the member pointer; every other field of nav keeps its
  // default.
  n.*flag = true;
  return n;
}

inline void expectRect(rl::Rectangle got, rl::Rectangle want, const std::string& what) {
  // Each edge is compared within 1e-3, and `what` labels which rectangle failed.
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
  EXPECT_NEAR(got.width, want.width, 1e-3f) << what;
  EXPECT_NEAR(got.height, want.height, 1e-3f) << what;
}

}  // namespace papertest
