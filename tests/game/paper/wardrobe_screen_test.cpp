// The wardrobe form: rows, texts, highlight and the turning figure. Painting goes into the recording backend.
#include "game/paper/wardrobe_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/paper/fonts.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "paper_fixture.h"

namespace {

using game::screen;
using Key = korrin::input::Key;
using namespace papertest;

// ---- Wardrobe -----------------------------------------------------------------------------------

TEST(Wardrobe, RowsCycleTheirChoices) {
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  std::vector<std::string> tops;
  for (int i = 0; i < 5; ++i) {
    o = game::cycleRow(w, o, 7, +1);
    tops.push_back(game::rowText(w, o, 7).second);
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"top 1", "top 2", "top 3", "None", "top 1"}));
  o.Put(character::Slot::OnePiece, 0);
  o = game::cycleRow(w, o, 7, +1);  // a top takes off the overall
  EXPECT_EQ(o.Item(character::Slot::OnePiece), -1);
  o = game::cycleRow(w, o, 9, -1);  // the overall (stepping back from none) takes off the top
  EXPECT_EQ(o.Item(character::Slot::OnePiece), 0);
  EXPECT_EQ(o.Item(character::Slot::Top), -1);

  // Looks: from no match forward to the first, backward to the last; from a match to the next.
  character::Outfit own;
  own.Put(character::Slot::Top, 2);
  own.Put(character::Slot::Bottom, 0);
  EXPECT_EQ(game::rowText(w, own, 2).second, "Own");
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, own, 2, +1), 2).second, "Casual");
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, own, 2, -1), 2).second, "Work");
  character::Outfit casual = game::cycleRow(w, own, 2, +1);
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, casual, 2, +1), 2).second, "Work");
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, casual, 2, -1), 2).second, "Work");

  // Skin wraps; the body moves to the other body and back; one body never changes.
  character::Outfit t;
  EXPECT_EQ(game::cycleRow(w, t, 1, -1).Tone, 2);
  EXPECT_EQ(game::cycleRow(w, t, 0, +1).Body, 1);
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, t, 0, +1), 0).second, "Male");
  character::Wardrobe one = makeWardrobe(1);
  EXPECT_EQ(game::cycleRow(one, t, 0, +1), t);
  EXPECT_EQ(game::cycleRow(one, t, 0, -1), t);
  // Rows with nothing to cycle leave the outfit alone.
  EXPECT_EQ(game::cycleRow(w, t, 4, +1), t);  // no hair items
}

TEST(Wardrobe, RowTextsForEmptyAndOutOfRangeValues) {
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  EXPECT_EQ(game::rowText(w, o, 3), (std::pair<std::string, std::string>{"Face", "Standard"}));
  EXPECT_EQ(game::rowText(w, o, 7), (std::pair<std::string, std::string>{"Top", "None"}));
  EXPECT_EQ(game::rowText(w, o, 9).first, "Outfit");
  o.Tone = 7;
  EXPECT_EQ(game::rowText(w, o, 1).second, "-");
  o.Put(character::Slot::Hair, 4);  // an item the body does not have
  EXPECT_EQ(game::rowText(w, o, 4).second, "None");
  EXPECT_EQ(game::capitalise("female"), "Female");
  EXPECT_EQ(game::capitalise(""), "");
}

TEST(Wardrobe, FocusedRowIsHighlightedAndBold) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, 760, 1);
  game::drawWardrobe(p, l, 5, w, o);
  const rl::Font* bold = &fonts.get(game::weight::typewriterBold, 16);
  int highlights = 0, boldValues = 0;
  for (const game::Op& op : rec.ops) {
    if (op.kind == game::OpKind::Rect && op.colour.a == game::highlighter.a &&
        op.colour.r == game::highlighter.r) {
      ++highlights;
      EXPECT_NEAR(op.r.y, l.rows[5].y + 0.18f * l.rows[5].height, 1e-3f);
    }
    if (op.kind == game::OpKind::Text && op.font == bold) {
      ++boldValues;
      EXPECT_EQ(rec.textOf(op), "None");  // the value of "Glasses"
    }
  }
  EXPECT_EQ(highlights, 1);
  EXPECT_EQ(boldValues, 1);
}

TEST(Wardrobe, TheFigureTurnsToFaceForwardOnTheWardrobeAndTitleOnly) {
  korrin::App app;
  auto m = std::make_shared<game::menu>(game::newMenu());
  app.InsertResource(korrin::R(m));
  korrin::ecs::Entity root = app.World.SpawnWith(character::Player{});
  korrin::transform::Transform turned;
  turned.Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, 2.0f);
  korrin::ecs::Entity body = app.World.SpawnChildWith(root, character::Body{}, turned);
  korrin::ecs::Entity other = app.World.SpawnWith(character::Body{}, turned);  // not the player's
  app.AddSystems(korrin::Update, korrin::Fn5<game::faceCamera>());
  auto angle = [&](korrin::ecs::Entity e) {
    return 2 * std::acos(std::min(1.0f, std::abs(app.World.Get<korrin::transform::Transform>(e).Rotation.w)));
  };
  app.Tick(std::chrono::microseconds(62500));  // k = 8 × 0.0625 = 0.5: half way
  EXPECT_NEAR(angle(body), 1.0f, 1e-3f);
  EXPECT_NEAR(angle(other), 2.0f, 1e-3f);
  for (int i = 0; i < 30; ++i) app.Tick(std::chrono::milliseconds(16));  // about half a second
  EXPECT_LT(angle(body), 0.05f);
  m->stack = {game::page{screen::pauseScreen, 0, 0}};  // the pause form: no turning
  app.World.Get<korrin::transform::Transform>(body).Rotation = turned.Rotation;
  app.Tick(std::chrono::milliseconds(50));
  EXPECT_NEAR(angle(body), 2.0f, 1e-3f);
}

}  // namespace
