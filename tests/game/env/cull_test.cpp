// The culling view and the drawn states: what a camera may see, the distance limits that grow with
// size, and markers that change only when a state changes.
#include "game/env/cull.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numbers>

namespace game {
namespace {

namespace tf = korrin::transform;

// A camera at the origin looking along −z, 90° vertical field of view, square window.
view Square() {
  korrin::window::Window ww;
  ww.Width = 100;
  ww.Height = 100;
  return viewFrom(tf::FromXYZ(0, 0, 0), render::Camera3d{.Fovy = 90}, ww);
}

TEST(CullView, DerivedFromTheCameraAndWindow) {
  korrin::window::Window ww;
  ww.Width = 640;
  ww.Height = 0;
  const view v = viewFrom(tf::FromXYZ(1, 2, 3), render::Camera3d{}, ww);
  EXPECT_EQ(v.aspect, 640.0f);                                                 // a height of 0 counts as 1
  EXPECT_FLOAT_EQ(v.tanV, std::tan(22.5f * std::numbers::pi_v<float> / 180));  // a field of view of 0 is 45°
  EXPECT_EQ(v.ahead.z, -1.0f);
  EXPECT_EQ(v.right.x, 1.0f);
  EXPECT_EQ(v.at.z, 3.0f);
}

TEST(CullView, SphereTests) {
  const view v = Square();
  view lazy = v;
  lazy.tanH = lazy.edgeH = lazy.edgeV = 0;  // derived when tested
  struct Row {
    const char* what;
    rl::Vector3 c;
    float r, far;
    bool seen;
  };
  const Row rows[] = {
      {"ahead", {0, 0, -50}, 1, 1000, true},
      {"beyond far plus radius", {0, 0, -1002}, 1, 1000, false},
      {"within far plus radius", {0, 0, -1000.5f}, 1, 1000, true},
      {"behind", {0, 0, 5}, 1, 1000, false},
      {"just behind but overlapping the eye", {0, 0, 0.9f}, 1, 1000, true},
      {"beyond the right plane", {60, 0, -50}, 1, 1000, false},
      {"touching the right plane", {50.5f, 0, -50}, 1, 1000, true},
      {"above the top plane", {0, 60, -50}, 1, 1000, false},
      {"big enough to reach in", {0, 60, -50}, 8, 1000, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(v.sees(r.c, r.r, r.far), r.seen) << r.what;
    EXPECT_EQ(lazy.sees(r.c, r.r, r.far), r.seen) << r.what << " (derived)";
  }
}

// The show step through an application, so the queued markers land.
TEST(CullShow, MarkersChangeOnlyWithTheState) {
  korrin::App app;
  culling c;
  const korrin::Entity e = app.World.SpawnWith(tf::FromXYZ(0, 0, 0));
  int runs = 0;
  drawn next = 0;
  app.AddSystems(korrin::Update, korrin::Fn1([&](korrin::Commands* cmd) {
                                   c.show(*cmd, e, next);
                                   ++runs;
                                 }).Named("test.show"));
  struct Step {
    drawn state;
    bool shadowOnly, hidden;
  };
  const Step steps[] = {{0, false, false}, {1, true, false}, {2, false, true},
                        {2, false, true},  {1, true, false}, {0, false, false}};
  for (const Step& s : steps) {
    next = s.state;
    app.Tick(std::chrono::milliseconds(16));
    EXPECT_EQ(app.World.Has<render::ShadowOnly>(e), s.shadowOnly) << s.state;
    EXPECT_EQ(app.World.Has<render::Hidden>(e), s.hidden) << s.state;
    EXPECT_EQ(c.states[e], s.state);
  }
  EXPECT_EQ(runs, 6);
}

// Merged meshes through the system: shadow copies by reach, visible ones by their largest piece.
TEST(CullMerged, ShadowCopiesByReachAndGroupsByTheirLargestPiece) {
  korrin::App app;
  app.AddPlugins(tf::Plugin{});
  korrin::window::Window ww;
  ww.Width = ww.Height = 100;
  app.InsertResource(ww);
  app.AddSystems(korrin::Update, korrin::Fn5<&cullMerged>());
  app.World.SpawnWith(render::Camera3d{.Fovy = 90}, tf::FromXYZ(0, 0, 0));
  struct Row {
    const char* what;
    rl::Vector3 at;
    world::Merged m;
    bool shadowOnly, hidden;
  };
  const Row rows[] = {
      {"shadow copy within reach", {0, 0, 50}, {{}, 5, 2, true, true}, false, false},
      {"shadow copy out of reach", {0, 0, 120}, {{}, 5, 2, true, true}, false, true},
      {"group of small pieces beyond a small piece's distance",
       {0, 0, -300},
       {{}, 40, 1, false, false},
       false,
       true},
      {"group with a big piece at the same place", {0, 0, -300}, {{}, 40, 4, false, false}, false, false},
      {"behind, near, casting", {0, 0, 60}, {{}, 5, 2, false, true}, true, false},
      {"behind, near, not casting", {0, 0, 60}, {{}, 5, 2, false, false}, false, true},
  };
  std::vector<korrin::Entity> es;
  for (const Row& r : rows) es.push_back(app.World.SpawnWith(r.m, tf::FromTranslation(r.at)));
  app.Tick(std::chrono::milliseconds(16));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(app.World.Has<render::ShadowOnly>(es[i]), rows[i].shadowOnly) << rows[i].what;
    EXPECT_EQ(app.World.Has<render::Hidden>(es[i]), rows[i].hidden) << rows[i].what;
  }
}

}  // namespace
}  // namespace game
