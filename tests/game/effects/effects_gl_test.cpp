// The particles drawn for real: the shader compiles, one draw shows soft discs where the particles
// are, a shrinking count leaves no quad of last frame behind, and a shader that does not compile
// draws nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/effects/effects.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "tests/gl_window.h"

namespace {

using namespace game;

constexpr int kW = 160, kH = 120;

// Draws one frame of the pool on black and returns the picture; `draws` gets the draw calls made.
rl::Image frame(effects& fx, const rl::Camera3D& cam, std::uint64_t* draws = nullptr) {
  rl::BeginDrawing();
  rl::ClearBackground({0, 0, 0, 255});
  rl::BeginMode3D(cam);
  korrin::render::View3D view;
  view.Camera = cam;
  view.Active = true;
  const std::uint64_t before = rl::GetGlCounters().draws;
  drawEffectsNow(fx, view);
  const std::uint64_t made = rl::GetGlCounters().draws - before;
  EXPECT_LE(made, 1u) << "one draw for all particles";
  if (draws != nullptr) *draws = made;
  rl::EndMode3D();
  rl::Image shot = rl::LoadImageFromScreen();
  rl::EndDrawing();
  return shot;
}

int lit(const rl::Image& img, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = x0; x < x1; ++x) n += rl::GetImageColor(img, x, y).r > 40;
  return n;
}

rl::Camera3D lookingAhead() {
  rl::Camera3D cam{};
  cam.position = {0, 0, 0};
  cam.target = {0, 0, -1};
  cam.up = {0, 1, 0};
  cam.fovy = 45;
  cam.projection = rl::CAMERA_PERSPECTIVE;
  return cam;
}

// Two white particles 10 m ahead, one on each side of the picture.
effects twoParticles() {
  effects fx = newEffects();
  for (float x : {-2.0f, 2.0f}) {
    particle p;
    p.pos = {x, 0, -10};
    p.age = 0.3f, p.life = 1;
    p.floor = -100;
    p.size0 = p.size1 = 1;
    p.colour = {255, 255, 255, 255};
    fx.add(p);
  }
  return fx;
}

TEST(EffectsGL, SoftDiscsInOneDrawAndNoLeftovers) {
  gltest::OpenWindow(kW, kH, "effects");
  const rl::Camera3D cam = lookingAhead();
  effects fx = twoParticles();
  rl::Image both = frame(fx, cam);
  ASSERT_TRUE(fx.ready);
  ASSERT_FALSE(fx.failed) << "the particle shader compiles";
  EXPECT_GT(lit(both, 0, kW / 2), 20) << "the left disc";
  EXPECT_GT(lit(both, kW / 2, kW), 20) << "the right disc";
  fx.ps.pop_back();  // the right one goes
  rl::Image left = frame(fx, cam);
  EXPECT_GT(lit(left, 0, kW / 2), 20);
  EXPECT_EQ(lit(left, kW / 2, kW), 0) << "last frame's quad was zeroed";
  rl::UnloadImage(both);
  rl::UnloadImage(left);
  rl::CloseWindow();
}

// A particle shader that does not compile comes back as the platform's default shader; taken for
// a working one, it would draw every particle as a hard square.
TEST(EffectsGL, AShaderThatDoesNotCompileTurnsTheParticlesOff) {
  gltest::OpenWindow(kW, kH, "effects");
  const rl::Camera3D cam = lookingAhead();
  effects fx = twoParticles();
  EXPECT_FALSE(setUpEffects(fx, nullptr, "#version 330\nthis is not glsl"));
  EXPECT_TRUE(fx.failed);
  EXPECT_FALSE(fx.ready);
  for (int i = 0; i < 2; ++i) {
    std::uint64_t draws = 99;
    rl::Image shot = frame(fx, cam, &draws);
    EXPECT_EQ(draws, 0u) << "frame " << i;
    EXPECT_EQ(lit(shot, 0, kW), 0) << "frame " << i;
    rl::UnloadImage(shot);
  }
  // Particles are still spawned and moved.
  fx.step(0.1f);
  EXPECT_EQ(fx.ps.size(), 2u);
  rl::CloseWindow();
}

}  // namespace
