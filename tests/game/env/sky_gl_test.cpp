// The star field and the dust overlay in a real window: each is one draw of the batch, however
// many lines and rectangles it holds. The dome's repaint lands in its texture on the GPU.
#include <gtest/gtest.h>

#include "game/env/daylight.h"
#include "game/env/sky.h"
#include "game/env/sky_stars.h"
#include "game/env/weather.h"
#include "korrin/platform/core.h"

namespace game {
namespace {

// Opens a real window so that GL draw calls can be counted; each count is the counter's rise
// across one drawing step.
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
  // More than 500 lines, so a result of one draw shows that many lines were batched together, not
  // that there was little to draw.
  ASSERT_GT(lines.size(), 500u);

  std::array<dustRect, dustMost> rects;
  dustView v{1, 0, 2, 320, 180, {500, 10, 0}, {1, 0, 0}, {0, 0, -1}};
  const int n = dustRects(v, rects);
  // A full array means the dust draw below batches dustMost rectangles.
  ASSERT_EQ(n, dustMost);

  rl::BeginDrawing();
  rl::ClearBackground(rl::BLACK);
  rl::Camera3D cam{};
  cam.position = {0, 2, 0};
  cam.target = {0, 40, -100};
  cam.up = {0, 1, 0};
  cam.fovy = 45;
  rl::BeginMode3D(cam);
  // Flushing here sends anything already queued, so the star count holds only the lines drawn
  // next.
  rl::rlDrawRenderBatchActive();
  const std::uint64_t before = rl::GetGlCounters().draws;
  drawStarLines(lines);
  // This flush forces the queued star lines out, so their draw is counted now and not later.
  rl::rlDrawRenderBatchActive();
  const std::uint64_t stars = rl::GetGlCounters().draws - before;
  rl::EndMode3D();
  // Flushing again after EndMode3D gives the dust count its own empty starting point.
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

TEST(SkyPaint, ARepaintRewritesTheDomeTextureInPlace) {
  rl::SetConfigFlags(0);
  rl::InitWindow(320, 180, "dome repaint");
  ASSERT_TRUE(rl::IsWindowReady());
  const rl::Mesh sphere = skySphere();
  const skyPixels night = paintSky(sphere, {0, -0.309f, -0.951f}, 0, 1, 0.5f);
  const skyPixels day = paintSky(sphere, {0, 0.5f, 0.866f}, 0, 0, 3.1f);
  korrin::asset::Assets<korrin::render::StandardMaterial> materials;
  korrin::asset::Assets<korrin::render::Texture> textures;
  korrin::render::StandardMaterial painted, bare;
  painted.Texture = textures.Add(uploadTexture(night, skyTexW, skyTexH));
  const auto withTexture = materials.Add(painted), without = materials.Add(bare);
  // The GL id and the creation counter are kept to show that the repaint rewrites this texture and
  // does not upload a new one.
  const unsigned id = textures.Get(painted.Texture)->Raw.id;
  const std::uint64_t made = rl::GetGlCounters().texturesCreated;

  applyDomePixels(day, withTexture, materials, textures);
  EXPECT_EQ(rl::GetGlCounters().texturesCreated, made) << "no new texture for a repaint";
  EXPECT_EQ(materials.Get(withTexture)->Texture, painted.Texture);
  const korrin::render::Texture* t = textures.Get(painted.Texture);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Raw.id, id);
  // Reads the texture back from the GPU, so the check sees what was really uploaded.
  EXPECT_TRUE(rl::LoadImageFromTexture(t->Raw).data == day) << "the texture holds the day's paint";

  // A dome without a texture yet gets one.
  applyDomePixels(day, without, materials, textures);
  // The material had no texture, so applyDomePixels attached a new one.
  const korrin::render::Texture* fresh = textures.Get(materials.Get(without)->Texture);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(rl::LoadImageFromTexture(fresh->Raw).data == day);
  // Both textures are removed while the window, and so its GL context, still exists.
  textures.Remove(painted.Texture);
  textures.Remove(materials.Get(without)->Texture);
  rl::CloseWindow();
}

}  // namespace
}  // namespace game
