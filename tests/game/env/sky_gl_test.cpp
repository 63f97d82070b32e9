// The star field and the dust overlay in a real window: each is one draw of the batch, however
// many lines and rectangles it holds.
#include <gtest/gtest.h>

#include "game/env/sky_stars.h"
#include "game/env/weather.h"
#include "korrin/platform/core.h"

namespace game {
namespace {

TEST(SkyBatches, StarsAndDustAreOneDrawEach) {
  rl::SetConfigFlags(0);
  rl::InitWindow(320, 180, "sky batches");
  ASSERT_TRUE(rl::IsWindowReady());

  starSight s;
  s.night = 1;
  s.eye = korrin::transform::FromXYZ(0, 2, 0).LookingAt({0, 40, -100}, {0, 1, 0});
  s.width = 320;
  s.height = 180;
  std::vector<starLine> lines;
  starCrosses(s, lines);
  ASSERT_GT(lines.size(), 500u);

  std::array<dustRect, dustMost> rects;
  dustView v{1, 0, 2, 320, 180, {500, 10, 0}, {1, 0, 0}, {0, 0, -1}};
  const int n = dustRects(v, rects);
  ASSERT_EQ(n, dustMost);

  rl::BeginDrawing();
  rl::ClearBackground(rl::BLACK);
  rl::Camera3D cam{};
  cam.position = {0, 2, 0};
  cam.target = {0, 40, -100};
  cam.up = {0, 1, 0};
  cam.fovy = 45;
  rl::BeginMode3D(cam);
  rl::rlDrawRenderBatchActive();
  const std::uint64_t before = rl::GetGlCounters().draws;
  drawStarLines(lines);
  rl::rlDrawRenderBatchActive();
  const std::uint64_t stars = rl::GetGlCounters().draws - before;
  rl::EndMode3D();
  rl::rlDrawRenderBatchActive();
  const std::uint64_t between = rl::GetGlCounters().draws;
  drawDustRects(rects, n);
  rl::rlDrawRenderBatchActive();
  const std::uint64_t dust = rl::GetGlCounters().draws - between;
  rl::EndDrawing();
  rl::CloseWindow();

  EXPECT_EQ(stars, 1u) << lines.size() << " lines";
  EXPECT_EQ(dust, 1u) << n << " rectangles";
}

}  // namespace
}  // namespace game
