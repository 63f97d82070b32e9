// Where every form stands on the window, at every scale. Painting goes into the recording backend.
#include "game/paper/form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/paper/paper.h"
#include "game/paper/wardrobe_screen.h"
#include "paper_fixture.h"

namespace {

using game::screen;
using Key = korrin::input::Key;
using namespace papertest;

// ---- Layout -------------------------------------------------------------------------------------

TEST(Layout, FormsStandWhereTheirDesignPutsThemAtEveryScale) {
  // Each row gives a screen, the window size and the requested scale, then the sheet and
  // first-entry rectangles it must produce and the scale the layout reports.
  struct Row {
    const char* what;
    screen s;
    int width, height;
    float sc;
    rl::Rectangle panel, first;  // the sheet and the first entry
    // Usually equal to sc, but smaller when the form cannot fit at the requested scale, as the
    // controls, ledger and identity rows show.
    float layoutScale;
  };
  // Rectangles of an unshrunk form grow linearly with the scale: the pause sheet at 0.7 is 48·0.7
  // = 33.6, 139·0.7 = 97.3, 340·0.7 = 238 and 482·0.7 = 337.4. The 400-wide offer row keeps its
  // size and top and only moves its left edge to 16.
  const Row rows[] = {
      // 496 high, centred: top (760 - 496) / 2 = 132.
      {"title 1150x760 @1", screen::titleScreen, 1150, 760, 1, {80, 132, 340, 496}, {80, 260, 340, 50}, 1},
      // At 1.6 the design window is 1150 × 475: top stops at 24 units and the form runs past the edge.
      {"title 1840x760 @1.6",
       screen::titleScreen,
       1840,
       760,
       1.6f,
       {128, 38.4f, 544, 793.6f},
       {128, 243.2f, 544, 80},
       1.6f},
      {"pause 1150x760 @1", screen::pauseScreen, 1150, 760, 1, {48, 139, 340, 482}, {76, 243, 284, 50}, 1},
      {"pause 805x532 @0.7",
       screen::pauseScreen,
       805,
       532,
       0.7f,
       {33.6f, 97.3f, 238, 337.4f},
       {53.2f, 170.1f, 198.8f, 35},
       0.7f},
      // 15 lines: 33·15 + 60 + 142 = 697 high. Above the frame-rate plates (760 - 46 = 714 px) the card
      // and 24 units either side need 745 units: scale 714 / 745, top 24.
      {"controls 1150x760 @1",
       screen::controlsScreen,
       1150,
       760,
       1,
       {48 * (714 / 745.0f), 24 * (714 / 745.0f), 500 * (714 / 745.0f), 697 * (714 / 745.0f)},
       {76 * (714 / 745.0f), 643 * (714 / 745.0f), 444 * (714 / 745.0f), 50 * (714 / 745.0f)},
       714 / 745.0f},
      {"offer 1150x760 @1", screen::offerScreen, 1150, 760, 1, {305, 90, 540, 580}, {333, 532, 484, 50}, 1},
      {"offer 400x760 @1 never left of 16",
       screen::offerScreen,
       400,
       760,
       1,
       {16, 90, 540, 580},
       {44, 532, 484, 50},
       1},
      // The ledger shrinks below 1072 × 712 of its own: scale min(1, 900 / 1072, 760 / 712).
      {"ledger 900x760 @1",
       screen::ledgerScreen,
       900,
       760,
       1,
       {(900 / (900 / 1072.0f) - 1040) / 2 * (900 / 1072.0f),
        (760 / (900 / 1072.0f) - 680) / 2 * (900 / 1072.0f), 1040 * (900 / 1072.0f), 680 * (900 / 1072.0f)},
       {(1072 - 1040) / 2.0f * (900 / 1072.0f) + 832 * (900 / 1072.0f),
        ((760 / (900 / 1072.0f) - 680) / 2 + 602) * (900 / 1072.0f), 180 * (900 / 1072.0f),
        50 * (900 / 1072.0f)},
       900 / 1072.0f},
      {"identity 1150x760 @1",
       screen::identityScreen,
       1150,
       760,
       1,
       {(1150 * 792 / 760.0f - 760) / 2 * (760 / 792.0f),
        0.0f * (760 / 792.0f) + (792 - 760) / 2.0f * (760 / 792.0f), 760 * (760 / 792.0f),
        760 * (760 / 792.0f)},
       {((1150 * 792 / 760.0f - 760) / 2 + 28) * (760 / 792.0f), ((792 - 760) / 2.0f + 408) * (760 / 792.0f),
        342 * (760 / 792.0f), 42 * (760 / 792.0f)},
       760 / 792.0f},
  };
  // Every row checks the reported scale, the sheet, the first entry and the entry count. The count
  // must equal itemCount so that layout and navigation agree on how many entries a page has.
  for (const Row& r : rows) {
    game::layout l = game::layoutFor(r.s, r.width, r.height, r.sc);
    EXPECT_NEAR(l.sc, r.layoutScale, 1e-6f) << r.what;
    expectRect(l.panel, r.panel, std::string(r.what) + " panel");
    // Stops the row here so buttons[0] is never read from an empty vector.
    ASSERT_FALSE(l.buttons.empty()) << r.what;
    expectRect(l.buttons[0], r.first, std::string(r.what) + " first entry");
    EXPECT_EQ(l.buttons.size(), static_cast<size_t>(game::itemCount(r.s))) << r.what;
  }
  // The controls form has the 15 lines its height sum above counts.
  EXPECT_EQ(game::layoutFor(screen::controlsScreen, 1150, 760, 1).rows.size(), 15u);
  game::layout id = game::layoutFor(screen::identityScreen, 1150, 760, 1);
  // The expected widths are given in design units, so they are multiplied by the scale the
  // identity layout chose.
  EXPECT_NEAR(id.buttons[8].width, 704 * id.sc, 1e-3f);  // "Back" spans the fifth line
  EXPECT_NEAR(id.buttons[7].width, 342 * id.sc, 1e-3f);
  // The map page gets no form: it keeps the requested scale, has no entries and has a zero-width
  // sheet.
  game::layout map = game::layoutFor(screen::mapScreen, 1150, 760, 1.2f);
  EXPECT_EQ(map.sc, 1.2f);
  EXPECT_TRUE(map.buttons.empty());
  EXPECT_EQ(map.panel.width, 0);
}

// Each row gives a window height and requested scale, then the expected row pitch and arrow width
// in design units and the scale the layout reports.
TEST(Layout, WardrobeRowsShrinkOnShortWindows) {
  struct Row {
    int height;
    float sc, rowHeight, arrow, layoutScale;
  };
  // The room above the frame-rate plates (46 units from the bottom) less 60 + 180: 552 or more
  // gives 46-unit rows; below, room / 12 down to 34, and below that the whole form shrinks.
  const Row rows[] = {
      {838, 1, 46, 34, 1},       {837, 1, 45.916f, 34, 1},       {760, 1, 39.5f, 31.5f, 1},
      {700, 1, 34.5f, 26.5f, 1}, {600, 1, 34, 26, 554 / 648.0f}, {1280, 1.6f, 42.833f, 34, 1.6f}};
  // The room for the twelve rows works out as (height / sc) − 46 − 240. At 760 that is 474, and
  // 474 / 12 = 39.5. At 1280 @1.6 it is 800 − 286 = 514, and 514 / 12 ≈ 42.833. At 600 it is 314 /
  // 12 ≈ 26.2, below 34, so rows stay at 34 and the form scales by 554 / (12·34 + 240) = 554 /
  // 648. The expected arrows are the row height less 8, at most 34.
  for (const Row& r : rows) {
    game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, r.height, r.sc);
    ASSERT_EQ(l.rows.size(), 12u);
    EXPECT_NEAR(l.sc, r.layoutScale, 1e-4f) << r.height;
    // Dividing by l.sc compares the pitch in design units, whatever scale the layout settled on.
    EXPECT_NEAR((l.rows[1].y - l.rows[0].y) / l.sc, r.rowHeight, 1e-2f) << r.height;
    EXPECT_NEAR(l.left[0].width / l.sc, r.arrow, 1e-2f) << r.height;
    // Whatever the row height, the right arrow ends 424 units from the left edge.
    EXPECT_NEAR(l.right[0].x + l.right[0].width, 424 * l.sc, 1e-2f) << r.height;
  }
}

TEST(Layout, DownMovesEveryRectangle) {
  game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, 760, 1);
  // A shift of zero leaves the copy exactly as it was.
  game::layout same = l.down(0);
  game::layout d = l.down(30);
  EXPECT_EQ(same.panel.y, l.panel.y);
  EXPECT_EQ(d.panel.y, l.panel.y + 30);
  EXPECT_EQ(d.heading.y, l.heading.y + 30);
  // Every row and both of its arrows move by the same amount as the sheet.
  for (size_t i = 0; i < l.rows.size(); ++i) {
    EXPECT_EQ(d.rows[i].y, l.rows[i].y + 30);
    EXPECT_EQ(d.left[i].y, l.left[i].y + 30);
    EXPECT_EQ(d.right[i].y, l.right[i].y + 30);
  }
  EXPECT_EQ(d.buttons[0].y, l.buttons[0].y + 30);
  // The ledger's hint rectangle is shifted too, and is compared against a freshly computed
  // unshifted layout.
  game::layout ledger = game::layoutFor(screen::ledgerScreen, 1150, 760, 1).down(10);
  EXPECT_EQ(ledger.hint.y, game::layoutFor(screen::ledgerScreen, 1150, 760, 1).hint.y + 10);
}

}  // namespace
