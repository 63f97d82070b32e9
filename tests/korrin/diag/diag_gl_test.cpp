// The overlay panel drawn in a real window (under Xvfb): placed at the top right, black at alpha
// 153 over the frame, text inside it.
#include <gtest/gtest.h>

#include "korrin/diag/diag.h"
#include "korrin/platform/core.h"
#include "tests/gl_window.h"

namespace {

TEST(OverlayDrawing, PanelSitsTopRightAndDarkensWhatIsBehind) {
  rl::SetConfigFlags(0);
  gltest::OpenWindow(400, 200, "diag overlay");
  korrin::diag::frameTimes ft;
  korrin::diag::overlayLines(ft, 0.016f, 60, 3, 0, korrin::diag::Stats{});
  korrin::diag::OverlayLayout l = korrin::diag::layoutOverlay(
      ft.lines, 400, [](const std::string& t) { return rl::MeasureText(t.c_str(), 18); });
  rl::BeginDrawing();
  rl::ClearBackground(rl::WHITE);
  korrin::diag::drawOverlay(ft);
  rl::Image shot = rl::LoadImageFromScreen();
  rl::EndDrawing();
  rl::CloseWindow();

  EXPECT_EQ(l.panel.x + l.panel.width, 390);
  rl::Color inPadding = rl::GetImageColor(shot, static_cast<int>(l.panel.x) + 3, 13);
  EXPECT_NEAR(inPadding.r, 102, 2);  // 255 × (1 − 153 / 255)
  rl::Color left = rl::GetImageColor(shot, static_cast<int>(l.panel.x) - 3, 13);
  EXPECT_EQ(left.r, 255);
  int bright = 0;
  for (int y = 20; y < 20 + 22 * 4; ++y)
    for (int x = static_cast<int>(l.origins[0].x); x < 390; ++x)
      if (rl::GetImageColor(shot, x, y).r > 200) ++bright;
  EXPECT_GT(bright, 100);  // the text
}

}  // namespace
