// The particle pool without a GPU: spawning, the full pool, the step with drag and wind, and the
// quads built for a camera (culling, order, fades, the zeroing of last frame's extra quads).
#include "game/effects/effects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/env/maths.h"
#include "game/env/weather.h"
#include "korrin/platform/math.h"

namespace {

using namespace game;

rl::Camera3D lookingDownZ() {
  rl::Camera3D c{};
  c.position = {0, 0, 0};
  c.target = {0, 0, -1};
  c.up = {0, 1, 0};
  return c;
}

particle at(rl::Vector3 pos, float age = 0.3f, float life = 1) {
  particle p;
  p.pos = pos;
  p.age = age, p.life = life;
  p.floor = -100;
  p.size0 = p.size1 = 0.5f;
  p.colour = {200, 100, 50, 200};
  return p;
}

TEST(Effects, FullPoolReplacesTheParticleNearestItsEnd) {
  effects fx = newEffects();
  for (int i = 0; i < maxParticles; ++i) fx.add(at({0, 0, -5}, 0.1f, 1 + float(i % 7)));
  fx.ps[100].life = fx.ps[200].life = 2;
  fx.ps[100].age = 1.8f;  // 90 % through its life: the oldest
  fx.ps[200].age = 1.8f;  // as old, but later in the list
  particle fresh = at({1, 2, 3}, 0, 2);
  fx.add(fresh);
  EXPECT_EQ(int(fx.ps.size()), maxParticles);
  EXPECT_EQ(fx.ps[100].pos.y, 2);
  EXPECT_EQ(fx.ps[200].age, 1.8f);
  EXPECT_EQ(fx.verts().size(), std::size_t(maxParticles * 12));
  EXPECT_EQ(fx.cols().size(), std::size_t(maxParticles * 16));
}

TEST(Effects, SpawnersCountsAndTint) {
  effects fx = newEffects();
  fx.random.seed(3);
  fx.trail({0, 0, 0}, {1, 0, 0}, 0, sunlight);
  EXPECT_TRUE(fx.ps.empty()) << "no time, no trail";
  for (int i = 0; i < 50; ++i) {
    const std::size_t before = fx.ps.size();
    fx.trail({0, 0, 0}, {1, 0, 0}, 1.0f / 60, sunlight);
    EXPECT_LE(fx.ps.size() - before, 1u);
  }
  fx.ps.clear();
  fx.trail({0, 0, 0}, {1, 0, 0}, 10, sunlight);
  EXPECT_NEAR(double(fx.ps.size()), 280, 1);
  fx.ps.clear();
  fx.puff({0, 1, 0}, {2, 0, 0}, 5, sunlight);
  EXPECT_EQ(fx.ps.size(), 4u) << "trunc(0.5 x 5) + 2";
  EXPECT_FLOAT_EQ(fx.ps[0].floor, 0.95f);
  fx.ps.clear();
  fx.ring({0, 0, 0}, 24, 1.4f, sunlight);
  ASSERT_EQ(fx.ps.size(), 24u);
  for (const particle& p : fx.ps) EXPECT_FLOAT_EQ(p.pos.y, 0.05f);
  fx.ps.clear();
  fx.sparks({0, 0, 0}, {0, 0, 0}, 5);
  EXPECT_EQ(fx.ps.size(), 5u) << "a zero normal is no error";
  EXPECT_EQ(fx.ps[0].colour.r, 255);
  EXPECT_EQ(fx.ps[0].blown, 0);
  // lit: 184 x (0.55 + 0.45 x 255 / 255) = 184; darker light scales down; alpha 255 x 0.4.
  const rl::Color full = lit(dustColour, {255, 255, 255, 255}, 0.4f);
  EXPECT_EQ(full.r, 184);
  EXPECT_EQ(full.a, 102);
  const rl::Color dark = lit(dustColour, {0, 0, 0, 255}, 2);
  EXPECT_EQ(dark.r, 101);  // trunc(184 x 0.55)
  EXPECT_EQ(dark.g, 70);
  EXPECT_EQ(dark.a, 255);
}

TEST(Effects, StepAgesMovesAndCarriesWithTheWind) {
  effects fx = newEffects();
  particle dust = at({0, 0, 0}, 0, 10);
  dust.blown = 1, dust.drag = 1;
  particle spark = dust;
  spark.blown = 0;
  particle dying = at({5, 5, 5}, 0.95f, 1);
  fx.add(dust), fx.add(dying), fx.add(spark);
  stepEffects(fx, 1, 0.1f);
  ASSERT_EQ(fx.ps.size(), 2u) << "the dying one reached its life";
  EXPECT_NEAR(rl::Vector3Length(fx.wind), 6, 1e-5) << "a full storm blows at 6 m/s";
  const rl::Vector3 dir = rl::Vector3Normalize(dustWind);
  const float pull = 1 - float(std::exp(-0.1));
  EXPECT_NEAR(fx.ps[0].vel.x, 6 * dir.x * pull, 1e-4);
  EXPECT_NEAR(fx.ps[0].vel.z, 6 * dir.z * pull, 1e-4);
  EXPECT_EQ(fx.ps[1].vel.x, 0) << "a spark is not carried";
  stepEffects(fx, 0, 0.1f);
  EXPECT_NEAR(rl::Vector3Length(fx.wind), 0.4f, 1e-6);
  // Gravity on a falling particle.
  effects g = newEffects();
  particle f = at({0, 0, 0}, 0, 10);
  f.fall = 9.8f;
  g.add(f);
  stepEffects(g, 0, 0.5f);
  EXPECT_NEAR(g.ps[0].vel.y, -4.9f, 1e-5);
}

TEST(Effects, QuadsSortedCulledAndFaded) {
  effects fx = newEffects();
  fx.add(at({0, 0, -3}));        // near
  fx.add(at({0, 0, -10}));       // far
  fx.add(at({0, 0, -0.1f}));     // closer than 0.2 m: not drawn
  fx.add(at({0, 0, 5}));         // behind: not drawn
  fx.add(at({0, 0, -7}, 0, 1));  // just born: transparent
  auto [n, m] = fx.buildQuads(lookingDownZ());
  EXPECT_EQ(n, 3);
  EXPECT_EQ(m, 3);
  ASSERT_EQ(fx.order.size(), 3u);
  EXPECT_EQ(fx.order[0].i, 1) << "farthest first";
  EXPECT_EQ(fx.order[1].i, 4);
  EXPECT_EQ(fx.order[2].i, 0);
  // First quad: the far particle, a square 1 m wide around (0, 0, -10), facing the camera.
  const float* q = fx.verts().data();
  EXPECT_FLOAT_EQ(q[0], -0.5f);
  EXPECT_FLOAT_EQ(q[1], -0.5f);
  EXPECT_FLOAT_EQ(q[2], -10);
  EXPECT_FLOAT_EQ(q[6], 0.5f);
  EXPECT_FLOAT_EQ(q[7], 0.5f);
  // Fades: t = 0.3 (fully in), depth 10: alpha 200 x (1 - smoothstep(0.45, 1, 0.3)) x 1.
  const unsigned char* c = fx.cols().data();
  EXPECT_EQ(c[3], 200);
  EXPECT_EQ(c[16 + 3], 0) << "just born";
  const float depthFade = smoothstep(1.5f, 6, 3);
  EXPECT_EQ(c[32 + 3], static_cast<unsigned char>(200 * depthFade)) << "fading in with distance";
  EXPECT_EQ(c[32], 200);
  EXPECT_FLOAT_EQ(smoothstep(0, 0.12f, 0.06f), 0.5f);
  // The floor keeps the lower edge up: centre y = floor + size.
  effects low = newEffects();
  particle sunk = at({0, -1, -10});
  sunk.floor = 0;
  low.add(sunk);
  low.buildQuads(lookingDownZ());
  EXPECT_FLOAT_EQ(low.verts()[1], 0) << "lower edge on the floor";
}

TEST(Effects, ShrinkingCountZeroesAndUploadsLastFramesQuadsOnce) {
  effects fx = newEffects();
  for (int i = 0; i < 100; ++i) fx.add(at({0, 0, -5 - float(i) * 0.01f}));
  EXPECT_EQ(fx.buildQuads(lookingDownZ()), (std::pair<int, int>{100, 100}));
  fx.ps.resize(40);
  EXPECT_EQ(fx.buildQuads(lookingDownZ()), (std::pair<int, int>{40, 100}));
  for (int k = 40 * 12; k < 100 * 12; ++k) ASSERT_EQ(fx.verts()[std::size_t(k)], 0) << k;
  EXPECT_NE(fx.verts()[39 * 12 + 2], 0);
  EXPECT_EQ(fx.buildQuads(lookingDownZ()), (std::pair<int, int>{40, 40}));
  fx.ps.clear();
  EXPECT_EQ(fx.buildQuads(lookingDownZ()), (std::pair<int, int>{0, 40}));
  EXPECT_EQ(fx.drawn, 0);
  // Nothing alive and nothing drawn last frame: the draw returns before touching the GPU.
  korrin::render::View3D view;
  view.Active = true;
  view.Camera = lookingDownZ();
  drawEffectsNow(fx, view);
  EXPECT_FALSE(fx.ready);
}

}  // namespace
