// The paper cursor: its pixels, placement and capture. Painting goes into the recording backend.
#include "game/paper/cursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "paper_fixture.h"

namespace {

using game::screen;
using Key = korrin::input::Key;
using namespace papertest;

// ---- Cursor -------------------------------------------------------------------------------------

TEST(Cursor, ArrowPixelsAndPlacement) {
  std::vector<unsigned char> px = game::paperCursorPixels();
  ASSERT_EQ(px.size(), 108u * 126 * 4);
  auto at = [&](int x, int y) {
    const unsigned char* p = &px[(static_cast<size_t>(y) * 108 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(at(9, 9), (std::vector<int>{46, 48, 43, 255}));       // just inside the tip: outline ink
  EXPECT_EQ(at(20, 40), (std::vector<int>{246, 237, 211, 255}));  // plain paper
  EXPECT_EQ(at(60, 60), (std::vector<int>{211, 195, 160, 255}));  // the darker band
  int shadow = 0;
  for (size_t i = 3; i < px.size(); i += 4) shadow += px[i] == 70;
  EXPECT_GT(shadow, 100);  // the shadow shows down and right of the arrow

  game::menu m = game::newMenu();
  game::Recorder rec;
  game::paintPaperCursor(m, rec, {100, 200}, 0.75f);
  ASSERT_EQ(rec.ops.size(), 1u);
  expectRect(rec.ops[0].r, {97.75f, 197.75f, 27, 31.5f}, "arrow at scale 0.75");
  expectRect(rec.ops[0].src, {0, 0, 108, 126}, "whole image");
}

TEST(Cursor, CaptureChangesReportFalseOnTheirFrame) {
  game::menu m = game::newMenu();
  EXPECT_FALSE(game::holdCursor(m, false));  // released at start
  EXPECT_FALSE(game::holdCursor(m, true));   // the frame the last page closes
  EXPECT_TRUE(m.pointerHeld);
  EXPECT_TRUE(game::holdCursor(m, true));  // the frames after
  EXPECT_TRUE(rl::IsCursorHidden());
  game::setPaperCursorHidden(false, m.pointerHeld);  // no page: the captured pointer stays hidden
  EXPECT_TRUE(rl::IsCursorHidden());
  EXPECT_FALSE(game::holdCursor(m, false));  // a page opens
  EXPECT_FALSE(m.pointerHeld);
  game::setPaperCursorHidden(true, m.pointerHeld);  // and the paper arrow stands in for the pointer
  EXPECT_TRUE(rl::IsCursorHidden());
  game::setPaperCursorHidden(false, m.pointerHeld);
  EXPECT_FALSE(rl::IsCursorHidden());
  EXPECT_FALSE(game::holdCursor(m, false));
}

}  // namespace
