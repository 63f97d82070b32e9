// Rubber stamps on the paper forms: tilt, falling sheets, fades and the seal. Painting goes into the
// recording backend.
#include "game/paper/stamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/paper/fonts.h"
#include "game/paper/paper.h"
#include "paper_fixture.h"

namespace {

using game::screen;
using Key = korrin::input::Key;
using namespace papertest;

// ---- Stamps -------------------------------------------------------------------------------------

// The alpha of the stamp's word in one frame, -1 when no word was drawn; `dy` the y of its centre.
struct stampFrame {
  int alpha = -1;
  float y = 0;
  float panelY = 0;  // y of the first rectangle (the falling sheet's shadow, or none)
  size_t ops = 0;
};

stampFrame frameAt(game::menu& m, game::uiFonts& fonts, float dt) {
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  game::drawStampFrame(m, p, 1150, 760, dt);
  stampFrame f;
  f.ops = rec.ops.size();
  for (const game::Op& op : rec.ops) {
    if (op.kind == game::OpKind::TextPro && rec.textOf(op) == "ADMITTED") {
      f.alpha = op.colour.a;
      f.y = op.pos.y;
    }
  }
  if (!rec.ops.empty()) f.panelY = rec.ops[0].r.y;
  return f;
}

TEST(Stamps, TiltDependsOnWordAndPage) {
  game::menu a = game::newMenu(), b = game::newMenu();
  a.stampOn("ADMITTED", game::stampBlue, screen::titleScreen);
  b.stampOn("ADMITTED", game::stampRed, screen::titleScreen);
  EXPECT_EQ(a.stamp->turn, b.stamp->turn);
  EXPECT_GE(a.stamp->turn, -8);
  EXPECT_LE(a.stamp->turn, -2);
  EXPECT_EQ(a.stamp->focus, 0);  // the title was on top
  b.stampOn("FILED", game::stampRed, screen::offerScreen);
  EXPECT_EQ(b.stamp->text, "FILED");  // replaced
  EXPECT_EQ(b.stamp->focus, -1);      // the offer was not on top
}

TEST(Stamps, AStampOnAClosedPageRestsThenFallsAndIsGoneAfterItsLife) {
  game::uiFonts fonts;
  game::menu m = game::newMenu();
  m.top().focus = 0;
  m.doAction(game::action::play);  // "ADMITTED" on the title, which closes
  ASSERT_TRUE(m.stamp);
  stampFrame f0 = frameAt(m, fonts, 0.016f);
  game::layout l = game::layoutFor(screen::titleScreen, 1150, 760, 1);
  EXPECT_NEAR(f0.y, l.panel.y + 0.4f * l.panel.height, 1e-3f);
  EXPECT_LT(f0.alpha, 40);                             // slamming in
  stampFrame rest = frameAt(m, fonts, 0.5f - 0.016f);  // age 0.5: still resting
  EXPECT_NEAR(rest.y, f0.y, 1e-3f);
  EXPECT_EQ(rest.alpha, static_cast<int>(255 * 0.9f));  // full while falling: no fade
  stampFrame fall = frameAt(m, fonts, 0.5f);            // age 1.0
  EXPECT_GT(fall.y, f0.y + 50);
  EXPECT_EQ(fall.alpha, rest.alpha);
  stampFrame end = frameAt(m, fonts, 0.49f);  // age 1.49: nearly out of the window
  EXPECT_GT(end.y, 700);
  EXPECT_TRUE(m.stamp);
  stampFrame gone = frameAt(m, fonts, 0.02f);  // age 1.51
  EXPECT_FALSE(m.stamp);
  EXPECT_EQ(gone.ops, 0u);
}

TEST(Stamps, APageTheFormPainterDoesNotDrawFallsAsABlankSheet) {
  game::uiFonts fonts;
  auto textsWhileFalling = [&](screen from) {
    game::menu m = game::newMenu();  // the title is on top, so `from` has closed
    m.stampOn("ADMITTED", game::stampBlue, from);
    game::Recorder rec;
    game::painter p{&fonts, 1, 1, &rec};
    game::drawStampFrame(m, p, 1150, 760, 1.0f);
    int texts = 0;
    for (const game::Op& op : rec.ops)
      texts += op.kind == game::OpKind::Text || op.kind == game::OpKind::TextPro;
    game::layout l = game::layoutFor(from, 1150, 760, 1);
    EXPECT_GT(rec.ops[1].r.y, l.panel.y + 50) << "the sheet has fallen";
    return texts;
  };
  EXPECT_EQ(textsWhileFalling(screen::wardrobeScreen), 1);  // the stamp's word alone
  EXPECT_EQ(textsWhileFalling(screen::ledgerScreen), 1);
  EXPECT_EQ(textsWhileFalling(screen::pauseScreen), 10);  // header (3), six entries and the stamp
}

TEST(Stamps, AStampOnTheTopPageFadesInPlace) {
  game::uiFonts fonts;
  game::menu m = menuWith({screen::ledgerScreen});
  m.stampOn("ADMITTED", game::stampRed, screen::ledgerScreen);
  stampFrame a = frameAt(m, fonts, 1.0f);
  EXPECT_EQ(a.alpha, static_cast<int>(255 * 0.9f));
  stampFrame b = frameAt(m, fonts, 0.25f);  // age 1.25: fading
  EXPECT_LT(b.alpha, a.alpha);
  EXPECT_GT(b.alpha, 0);
  EXPECT_EQ(b.y, a.y);  // nothing falls
  stampFrame c = frameAt(m, fonts, 0.249f);
  EXPECT_LE(c.alpha, 1);
}

TEST(Stamps, SealNumeralsAreClamped) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  auto numeral = [&](int tier) {
    rec.clear();
    game::drawSeal(p, {100, 100}, 30, tier, "UNLISTED");
    // The inscription's 34 characters, then the numeral, then the name.
    return std::string(rec.textOf(rec.ops[rec.ops.size() - 2]));
  };
  EXPECT_EQ(numeral(7), "V");
  EXPECT_EQ(numeral(-1), "0");
  EXPECT_EQ(numeral(3), "III");
}

}  // namespace
