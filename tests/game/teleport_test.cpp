// The teleport: landing on open ground, under a roof, on a low container, against a wall and under a
// low ceiling; the move of the player, a driven vehicle and the cameras; P in play, over the full map
// and on other pages, in a headless physics world.
#include "game/teleport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "game/env/terrain.h"
#include "korrin/platform/math.h"

namespace game {
namespace {

namespace tf = korrin::transform;
namespace physics = korrin::physics;
using namespace std::chrono_literals;
using korrin::input::Key;

// A headless world with a player standing at (0, 0), a camera behind it, the map, the menu, the keys
// and a 1280 × 720 window.
struct World {
  korrin::App app;
  korrin::Entity player, camera;

  World() {
    app.AddPlugins(tf::Plugin{}, physics::Plugin{});
    korrin::window::Window win;
    win.Width = 1280;
    win.Height = 720;
    worldMap wm;
    wm.at = {100, -200};
    wm.zoom = 1;
    app.InsertResource(std::move(wm), menu{}, korrin::input::NewButtonInput<Key>(), korrin::input::Mouse{},
                       std::move(win), vehicle::Driving{}, orbit{});
    app.World.Resource<orbit>()->still = 3;
    physics::CharacterController c;
    c.Height = 1.8f;
    c.Walk = {1, 0, 2};
    c.Velocity = {0, -3, 1};
    character::Traversal tr;
    tr.Mode = character::Anim::Idle;
    tr.Elapsed = 0.5f;
    tr.Duration = 1;
    player = app.World.SpawnWith(tf::FromXYZ(0, walkHeight(0, 0) + 0.95f, 0), c, tr, character::Player{});
    camera = app.World.SpawnWith(tf::FromXYZ(-3, walkHeight(0, 0) + 2.5f, 4), korrin::render::Camera3d{});
    app.Tick(16666667ns);
    start = at(player).Translation;
  }
  rl::Vector3 start{};
  physics::Physics physicsView() {
    physics::Physics p;
    p.InitParam(app.World);
    return p;
  }
  korrin::Entity box(rl::Vector3 centre, rl::Vector3 size) {
    return app.World.SpawnWith(tf::FromXYZ(centre.x, centre.y, centre.z), physics::Static,
                               physics::Cuboid(size.x, size.y, size.z));
  }
  tf::Transform& at(korrin::Entity e) { return *app.World.TryGet<tf::Transform>(e); }
  void moveTo(rl::Vector2 to) {
    movers mv;
    mv.InitParam(app.World);
    physics::Physics p = physicsView();
    game::moveTo(mv, p, to);
  }
  // Runs the teleport alone for one frame with P pressed.
  void pressP() {
    korrin::App& a = app;
    auto& keys = *a.World.Resource<korrin::input::ButtonInput<Key>>();
    keys.Clear();
    keys.PressAgain(Key(teleportKey), 0);
    screenInput in;
    in.InitParam(a.World);
    korrin::Res<menu> m;
    m.InitParam(a.World);
    korrin::Res<worldMap> map;
    map.InitParam(a.World);
    movers mv;
    mv.InitParam(a.World);
    physics::Physics p = physicsView();
    mapContracts jobs;
    jobs.InitParam(a.World);
    teleport(&in, &m, &map, &mv, &p, &jobs);
  }
};

TEST(Landing, OpenGroundRoofContainerWallAndLowCeiling) {
  struct Row {
    const char* what;
    rl::Vector2 at;
    float above;  // expected landing height above the walking height
  };
  World w;
  const auto g = [](float x, float z) { return walkHeight(x, z); };
  // A roof on posts: a slab 3 m above the ground, 3.2 m to its top.
  w.box({50, g(50, 0) + 3.1f, 0}, {6, 0.2f, 6});
  // A low container 1.2 m high.
  w.box({70, g(70, 0) + 0.6f, 0}, {2.4f, 1.2f, 6});
  // A wall 3 m high and 0.4 m thick along z.
  w.box({90, g(90, 0) + 1.5f, 0}, {0.4f, 3, 8});
  // A ceiling whose underside is 1.95 m up: no standing room, though the standing capsule is clear.
  w.box({110, g(110, 0) + 2.05f, 0}, {4, 0.2f, 4});
  // A ceiling whose underside is 2.05 m up: room to stand.
  w.box({130, g(130, 0) + 2.15f, 0}, {4, 0.2f, 4});
  w.app.Tick(16666667ns);
  const Row rows[] = {
      {"open ground", {20, 0}, 0},
      {"under a roof", {50, 1}, 0},
      {"a low container", {70, 1}, 1.2f},
      {"inside a wall", {90, 0}, 3},
      {"on a wall's edge (0.05 m inside its face)", {90.15f, 0}, 3},
      {"beside a wall (0.2 m from its face): the downward probe misses it", {90.4f, 0}, 0},
      {"a low ceiling", {110, 0}, 2.15f},
      {"a ceiling with room", {130, 0}, 0},
  };
  physics::Physics p = w.physicsView();
  for (const Row& r : rows) {
    const rl::Vector3 l = landing(p, r.at, w.player);
    EXPECT_EQ(l.x, r.at.x) << r.what;
    EXPECT_EQ(l.z, r.at.y) << r.what;
    EXPECT_NEAR(l.y, g(r.at.x, r.at.y) + r.above, 0.01) << r.what;  // a probe from 3 km up
  }
  // The excluded body is not landed on.
  const korrin::Entity crate = w.box({150, g(150, 0) + 0.6f, 0}, {2, 1.2f, 2});
  w.app.Tick(16666667ns);
  physics::Physics q = w.physicsView();
  EXPECT_NEAR(landing(q, {150, 0}, crate).y, g(150, 0), 0.01);
}

TEST(MoveTo, OnFootTheRootCamerasAndOrbit) {
  World w;
  const tf::Transform before = w.at(w.player);
  const tf::Transform cam = w.at(w.camera);
  w.moveTo({200, 30});
  const tf::Transform& t = w.at(w.player);
  EXPECT_EQ(t.Translation.x, 200);
  EXPECT_EQ(t.Translation.z, 30);
  EXPECT_NEAR(t.Translation.y, walkHeight(200, 30) + 0.9f + 0.05f, 1e-4);
  const auto* c = w.app.World.TryGet<physics::CharacterController>(w.player);
  EXPECT_EQ(c->Walk.x, 0);
  EXPECT_EQ(c->Walk.z, 0);
  EXPECT_EQ(c->Velocity.y, 0);
  EXPECT_EQ(w.app.World.TryGet<character::Traversal>(w.player)->Elapsed, 0);
  const tf::Transform& k = w.at(w.camera);
  EXPECT_NEAR(k.Translation.x - t.Translation.x, cam.Translation.x - before.Translation.x, 1e-3);
  EXPECT_NEAR(k.Translation.z - t.Translation.z, cam.Translation.z - before.Translation.z, 1e-3);
  EXPECT_GE(k.Translation.y, groundHeight(k.Translation.x, k.Translation.z) - 0.05f + 1.2f - 1e-4f);
  EXPECT_EQ(w.app.World.Resource<orbit>()->still, 0);
}

TEST(MoveTo, TheCameraKeepsItsHeightUnlessBelowTheFloor) {
  struct Row {
    const char* what;
    float camY;  // relative to the ground at the camera's new place
    float want;
  };
  for (const Row& r : {Row{"high", 5, 5}, Row{"at the floor", 1.15f, 1.15f}, Row{"below", 0.3f, 1.15f},
                       Row{"under the ground", -4, 1.15f}}) {
    World w;
    const rl::Vector2 to{300, -40};
    const float nx = 300 + (-3 - 0), nz = -40 + 4;  // the camera's new place
    w.at(w.camera).Translation.y = groundHeight(nx, nz) + r.camY;
    w.moveTo(to);
    EXPECT_NEAR(w.at(w.camera).Translation.y, groundHeight(nx, nz) + r.want, 1e-3) << r.what;
  }
}

TEST(MoveTo, ADrivenVehicleLandsUprightWithItsHeadingAndNoMotion) {
  World w;
  const float yaw = 0.7f;
  const rl::Quaternion tilted = rl::QuaternionMultiply(rl::QuaternionFromAxisAngle(tf::Up, yaw),
                                                       rl::QuaternionFromAxisAngle({1, 0, 0}, 0.3f));
  tf::Transform t = tf::FromXYZ(5, walkHeight(5, 5) + 1, 5);
  t.Rotation = tilted;
  const korrin::Entity car =
      w.app.World.SpawnWith(t, physics::Velocity{{3, 1, 2}, {0, 1, 0}}, vehicle::Drivable{});
  w.app.World.Resource<vehicle::Driving>()->Vehicle = car;
  const rl::Vector3 player = w.at(w.player).Translation;
  w.moveTo({-100, 60});
  const tf::Transform& c = w.at(car);
  EXPECT_EQ(c.Translation.x, -100);
  EXPECT_EQ(c.Translation.z, 60);
  EXPECT_NEAR(c.Translation.y, walkHeight(-100, 60) + 0.4f, 1e-4);
  const rl::Vector3 up = rl::Vector3RotateByQuaternion({0, 1, 0}, c.Rotation);
  EXPECT_NEAR(up.y, 1, 1e-5) << "upright";
  const rl::Vector3 f = rl::Vector3RotateByQuaternion({0, 0, 1}, c.Rotation);
  EXPECT_NEAR(std::atan2(f.x, f.z), yaw, 1e-4) << "the heading kept";
  const auto* v = w.app.World.TryGet<physics::Velocity>(car);
  EXPECT_EQ(v->Linear.x, 0);
  EXPECT_EQ(v->Angular.y, 0);
  EXPECT_EQ(w.at(w.player).Translation.x, player.x) << "the driver rides along";
  EXPECT_NEAR(w.at(w.camera).Translation.x, -3 + (-100 - 5), 1e-3);
}

TEST(Teleport, InPlayGoesToTheOwnMarkClampedIntoTheBounds) {
  World w;
  w.pressP();
  EXPECT_EQ(w.at(w.player).Translation.x, w.start.x) << "no destination: nothing";
  worldMap& m = *w.app.World.Resource<worldMap>();
  m.marked = true;
  m.dest = {40, -25};
  w.pressP();
  EXPECT_EQ(w.at(w.player).Translation.x, 40);
  EXPECT_EQ(w.at(w.player).Translation.z, -25);
  m.bounds = {-50, -60, 100, 200};
  m.dest = {400, -90};
  w.pressP();
  EXPECT_EQ(w.at(w.player).Translation.x, 50);
  EXPECT_EQ(w.at(w.player).Translation.z, -60);
  EXPECT_TRUE(m.marked) << "the mark stays";
}

TEST(Teleport, OverTheFullMapGoesUnderThePointerAndClosesIt) {
  World w;
  menu& pages = *w.app.World.Resource<menu>();
  pages.stack.push_back(page{screen::pauseScreen});
  pages.stack.push_back(page{screen::mapScreen});
  auto& mouse = *w.app.World.Resource<korrin::input::Mouse>();
  mouse.Position = {10, 10};  // on the margin around the map
  w.pressP();
  EXPECT_EQ(w.at(w.player).Translation.x, w.start.x);
  EXPECT_EQ(pages.screen(), screen::mapScreen) << "the map stays open";
  mouse.Position = {640, 360};  // the map's centre
  w.pressP();
  EXPECT_NEAR(w.at(w.player).Translation.x, 100, 1e-3);
  EXPECT_NEAR(w.at(w.player).Translation.z, -200, 1e-3);
  EXPECT_EQ(pages.screen(), screen::pauseScreen) << "the full map closed";
}

TEST(Teleport, POnOtherPagesDoesNothing) {
  for (screen s : {screen::pauseScreen, screen::wardrobeScreen, screen::titleScreen, screen::offerScreen,
                   screen::ledgerScreen, screen::controlsScreen, screen::identityScreen}) {
    World w;
    worldMap& m = *w.app.World.Resource<worldMap>();
    m.marked = true;
    m.dest = {40, -25};
    w.app.World.Resource<korrin::input::Mouse>()->Position = {640, 360};
    w.app.World.Resource<menu>()->stack.push_back(page{s});
    w.pressP();
    EXPECT_EQ(w.at(w.player).Translation.x, w.start.x) << int(s);
    EXPECT_EQ(w.app.World.Resource<menu>()->screen(), s);
  }
}

}  // namespace
}  // namespace game
