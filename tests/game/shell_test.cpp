// The game shell's rules without a window: respawn, the orbit and chase cameras, the spring arm,
// usable spots, seats, vehicle precedence, prompts, HUD texts, the asset folder and the start-up
// outfit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <span>

#include "character/entity.h"
#include "character/locomotion.h"
#include "game/camera.h"
#include "game/contract_play.h"
#include "game/env/placement.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/map_systems.h"
#include "game/paper/cursor.h"
#include "game/paper/draw2d.h"
#include "game/paper/fonts.h"
#include "game/paper/menu.h"
#include "game/paper/wardrobe_screen.h"
#include "game/places/places.h"
#include "game/setup.h"
#include "game/uses.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"
#include "world/budget.h"

namespace {

namespace fs = std::filesystem;
using game::orbit;
using game::placedSpot;
using game::useKind;

constexpr float pi = std::numbers::pi_v<float>;

void expectNear(rl::Vector3 got, rl::Vector3 want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// ---- Respawn ------------------------------------------------------------------------------------

TEST(Respawn, OnlyStrictlyBelowTheLimitAndNeverForNaN) {
  struct Case {
    float y;
    bool moved;
  };
  const Case cases[] = {{-20.0f, false},
                        {-20.001f, true},
                        {-19.5f, false},
                        {-5000.0f, true},
                        {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    korrin::transform::Transform tr = korrin::transform::FromXYZ(3, c.y, 4);
    korrin::physics::CharacterController cc;
    cc.Height = 0.9f;
    cc.Velocity = {1, -30, 2};
    cc.Walk = {3, 0, 1};
    cc.Controlled = true;
    character::Traversal tv;
    tv.Mode = character::Anim::Slide;
    tv.Elapsed = 0.4f;
    tv.Hint = "Slide";
    EXPECT_EQ(game::returnFallen(tr, cc, tv), c.moved) << c.y;
    if (c.moved) {
      expectNear(tr.Translation, {9807, 2, -1770.5f});
      expectNear(cc.Velocity, {0, 0, 0});
      expectNear(cc.Walk, {0, 0, 0});
      EXPECT_FALSE(cc.Controlled);
      EXPECT_FLOAT_EQ(cc.Height, 1.8f);
      EXPECT_EQ(tv.Mode, character::Anim::Idle);
      EXPECT_EQ(tv.Elapsed, 0);
      EXPECT_TRUE(tv.Hint.empty());
    } else {
      EXPECT_EQ(tr.Translation.x, 3);
      EXPECT_TRUE(cc.Controlled);
      EXPECT_EQ(tv.Mode, character::Anim::Slide);
    }
  }
}

TEST(Respawn, ReturnsEveryFallenCharacterNotOnlyThePlayer) {
  korrin::App app;
  app.AddSystems(korrin::Update, korrin::Fn1<game::respawn>());
  auto spawn = [&](float y, bool player) {
    korrin::Entity e = app.World.SpawnWith(character::Default(), korrin::transform::FromXYZ(0, y, 0),
                                           korrin::physics::CharacterController{}, character::Traversal{});
    if (player) app.World.InsertWith(e, character::Player{});
    return e;
  };
  const korrin::Entity resident = spawn(-30, false), player = spawn(-25, true), safe = spawn(1, false);
  app.Tick(std::chrono::milliseconds(16));
  expectNear(app.World.Get<korrin::transform::Transform>(resident).Translation, {9807, 2, -1770.5f});
  expectNear(app.World.Get<korrin::transform::Transform>(player).Translation, {9807, 2, -1770.5f});
  expectNear(app.World.Get<korrin::transform::Transform>(safe).Translation, {0, 1, 0});
}

// ---- Orbit --------------------------------------------------------------------------------------

TEST(Orbit, PitchStopsAtItsLimits) {
  orbit o;
  o.turn(0, 10000);
  EXPECT_FLOAT_EQ(o.pitch, 1.1344640f);
  o.turn(0, -10000);
  EXPECT_FLOAT_EQ(o.pitch, -0.43633232f);
  o.pitch = 1.0f;
  o.turn(0, 10);  // 0.04 rad: inside the range
  EXPECT_FLOAT_EQ(o.pitch, 1.04f);
}

TEST(Orbit, YawWrapsWithoutAJumpInTheCamera) {
  orbit o;
  o.yaw = pi - 0.001f;
  const rl::Vector3 before = o.shot().offset;
  o.turn(-1, 0);  // right turns the view right: the yaw grows by 0.004 and passes π
  EXPECT_LT(o.yaw, -pi + 0.0035f);
  EXPECT_GT(o.yaw, -pi);
  EXPECT_LT(rl::Vector3Distance(before, o.shot().offset), 0.03f);
  EXPECT_FLOAT_EQ(game::wrap(-pi), game::wrap(pi));
  EXPECT_GT(game::wrap(-pi), 0);
}

TEST(Orbit, ARestingMouseKeepsTheIdleTimeRunning) {
  orbit o;
  o.still = 2;
  o.turn(0, 0);
  EXPECT_EQ(o.still, 2);
  o.turn(1, 0);
  EXPECT_EQ(o.still, 0);
}

TEST(Orbit, ShotOrbitsThePointAboveThePlayer) {
  orbit o;
  o.yaw = pi / 2;
  o.pitch = 0;
  expectNear(o.shot().offset, {4.6f, 0.7f, 0});
  o.distance = 7;
  expectNear(o.shot().offset, {7, 0.7f, 0});
  expectNear(o.shot().look, {0, 0.7f, 0});
  expectNear(o.forward(), {-1, 0, 0});
}

TEST(Orbit, RecenterWaitsOneAndAHalfSecondsOfMouseRest) {
  // Steps of 1/8 s add up exactly, so the 1.5 s bound itself is tested.
  const float dt = 0.125f;
  orbit o;
  o.yaw = 0.5f;
  o.pitch = 0.8f;
  // Walking away from the camera along -z: the bearing behind the walker is 0.
  const float heading = pi;
  for (int i = 0; i < 11; ++i) o.recenter(heading, true, dt);
  EXPECT_FLOAT_EQ(o.yaw, 0.5f);
  EXPECT_FLOAT_EQ(o.pitch, 0.8f);
  o.recenter(heading, true, dt);  // the idle time reaches 1.5 s
  const float k = 1 - std::exp(-2 * dt);
  EXPECT_NEAR(o.yaw, 0.5f - 0.5f * k, 1e-5f);
  EXPECT_NEAR(o.pitch, 0.8f + (0.2617994f - 0.8f) * k, 1e-5f);
  orbit early;
  early.yaw = 0.5f;
  early.still = 1.36f;
  early.recenter(heading, true, dt);  // 1.485 s
  EXPECT_FLOAT_EQ(early.yaw, 0.5f);
}

TEST(Orbit, RecenterNeverSwingsAroundAWalkerComingTowardsTheCamera) {
  struct Case {
    float away;  // angle between the orbit's bearing and the bearing behind the walker
    bool swings;
  };
  for (Case c : {Case{1.70f, true}, Case{1.80f, false}, Case{pi, false}, Case{-1.80f, false}}) {
    orbit o;
    o.still = 5;
    o.yaw = 0;
    o.recenter(c.away + pi, true, 0.1f);
    EXPECT_EQ(o.yaw != 0, c.swings) << c.away;
  }
  orbit still;
  still.yaw = 1;
  for (int i = 0; i < 1000; ++i) still.recenter(0, false, 0.1f);  // standing: never
  EXPECT_EQ(still.yaw, 1);
}

TEST(Orbit, ChaseWaitsAfterTheMouseAndSwingsFromAnySide) {
  const float dt = 0.0625f;  // exact in binary: the 0.6 s bound falls between the 9th and 10th step
  orbit o;
  o.yaw = 0;  // camera on the +z side; the vehicle heads towards +z: a 180° swing is needed
  for (int i = 0; i < 9; ++i) o.chase(0, true, dt);  // 0.5625 s
  EXPECT_EQ(o.yaw, 0);
  o.chase(0, true, dt);  // 0.625 s
  EXPECT_NEAR(o.yaw, pi * (1 - std::exp(-3 * dt)), 1e-5f);
  for (int i = 0; i < 1000; ++i) o.chase(0, true, dt);
  EXPECT_NEAR(std::abs(o.yaw), pi, 0.01f);
  EXPECT_NEAR(o.pitch, 0.20943952f, 1e-3f);
  orbit parked;
  parked.still = 10;
  parked.chase(1, false, dt);
  EXPECT_EQ(parked.yaw, 0);
}

TEST(Orbit, DrivingViewFollowsTheVehicleAndOnlyChasesGoingForward) {
  const korrin::Entity car{7, 1};
  const rl::Quaternion north = rl::QuaternionFromAxisAngle({0, 1, 0}, pi);  // heading towards -z
  struct Case {
    float speed;
    bool pageOpen;
    bool swings;
  };
  for (Case c :
       {Case{-10, false, false}, Case{1.5f, false, false}, Case{1.6f, false, true}, Case{20, true, false}}) {
    orbit o;
    o.yaw = 1;
    o.still = 5;
    game::steerDrivingWith(o, {car, 8, north, c.speed}, c.pageOpen, 0.1f);
    EXPECT_EQ(o.distance, 8) << c.speed;
    EXPECT_EQ(o.exclude, car);
    EXPECT_EQ(o.yaw != 1, c.swings) << c.speed << " " << c.pageOpen;
  }
  orbit o;
  o.distance = 8;
  o.exclude = car;
  o.yaw = 0.3f;
  game::steerDrivingWith(o, {}, false, 0.1f);  // left the vehicle
  EXPECT_EQ(o.distance, 0);
  EXPECT_TRUE(o.exclude.IsZero());
  EXPECT_EQ(o.yaw, 0.3f);
}

TEST(Camera, TitleSwayAndSidewaysSlide) {
  const game::shot t0 = game::orbiting(0);
  expectNear(t0.offset, {0, 0.5f, 3.4f});
  expectNear(t0.look, {0, 0.15f, 0});
  const rl::Vector3 eye{1, 2, 3}, target{4, 1, -2};
  auto [e, l] = game::frame(eye, target, 0, 45, 16.0f / 9);
  expectNear(e, eye);
  expectNear(l, target);
  // Looking along -z, a positive share slides the view left (-x): the target shows right of centre.
  auto [e2, l2] = game::frame({0, 0, 0}, {0, 0, -10}, 0.5f, 90, 1);
  expectNear(e2, {-5, 0, 0});
  expectNear(l2, {-5, 0, -10});
}

// ---- The camera systems ------------------------------------------------------------------------

// A player and a camera with the camera's systems, stepped at 1/60 s.
struct CameraWorld {
  korrin::App app;
  korrin::Entity player, body, camera;

  CameraWorld() {
    app.AddPlugins(korrin::transform::Plugin{}, korrin::physics::Plugin{});
    app.InsertResource(orbit{}, game::lookedAt{}, character::View{}, vehicle::Driving{});
    character::MotionSamples walked;  // the last steps on foot, at the origin
    walked.remember({0, 0.9f, 0}, 1.8f, true);
    walked.remember({0, 0.9f, 0.05f}, 1.8f, true);
    player = app.World.SpawnWith(korrin::transform::FromXYZ(0, 0.9f, 0.05f), walked, character::Intent{},
                                 character::Player{});
    body = app.World.SpawnWith(korrin::transform::Transform{}, character::Body{});
    app.World.SetParent(body, player);
    camera = app.World.SpawnWith(korrin::transform::FromXYZ(0, 3, 5), korrin::render::Camera3d{});
    app.AddSystems(korrin::Update,
                   korrin::Chain(korrin::Fn8<game::steerCamera>(), korrin::Fn4<game::steerDriving>(),
                                 korrin::Fn8<game::follow>()));
  }
  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) app.Tick(std::chrono::nanoseconds(16'666'667));
  }
  orbit& view() { return *app.World.Resource<orbit>(); }
  rl::Vector3 target() { return app.World.Resource<game::lookedAt>()->at; }
};

TEST(CameraSystems, FollowsASeatedPlayerWhereverTheSeatCarriesIt) {
  CameraWorld w;
  w.step();
  expectNear(w.target(), {0, 1.6f, 0.05f}, 0.05f);
  // Seated in a vehicle the samples stop, while the seat moves the root along with the vehicle.
  w.app.World.InsertWith(w.player, character::Seated{});
  auto& tr = w.app.World.Get<korrin::transform::Transform>(w.player);
  for (int i = 1; i <= 300; ++i) {
    tr.Translation = {0.25f * float(i), 1.2f, 0};  // 15 m/s along +x
    w.step();
    ASSERT_LT(rl::Vector3Distance(w.target(), tr.Translation), 2) << "frame " << i;
  }
  w.step(60);  // stopped: the look point settles on the seated player
  expectNear(w.target(), tr.Translation + game::orbitLook, 0.01f);
}

TEST(CameraSystems, HoldingForwardInAVehicleDoesNotRecentre) {
  CameraWorld w;
  w.view().still = 5;
  // The body faces pi - 0.5: the bearing behind it is -0.5, well within the walking swing.
  w.app.World.Get<korrin::transform::Transform>(w.body).Rotation =
      rl::QuaternionFromAxisAngle({0, 1, 0}, pi - 0.5f);
  w.app.World.Get<character::Intent>(w.player).Move = {0, 0, -1};
  w.app.World.InsertWith(w.player, character::Seated{});
  w.step(30);
  EXPECT_EQ(w.view().yaw, 0);  // seated: no walking recentre
  w.app.World.Remove<character::Seated>(w.player);
  w.step(30);
  EXPECT_LT(w.view().yaw, -0.1f);  // on foot it eases towards -0.5
}

TEST(CameraSystems, TheChaseStandsStillUnderAnOpenPage) {
  CameraWorld w;
  game::menu pages = game::newMenu();
  pages.stack.assign(1, game::page{game::screen::pauseScreen, 0, 0});
  w.app.InsertResource(std::move(pages));
  auto& d = *w.app.World.Resource<vehicle::Driving>();
  d.Vehicle = w.app.World.SpawnWith(korrin::transform::FromXYZ(0, 0, 0));
  d.Camera = 7;
  d.Speed = 20;
  d.Pose.Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, 1);  // a swing of 1 rad is due
  w.view().still = 5;
  w.view().yaw = pi;
  w.step(30);
  EXPECT_EQ(w.view().yaw, pi);
  EXPECT_EQ(w.view().distance, 7);  // the vehicle's distance holds under the page
  EXPECT_EQ(w.view().exclude, d.Vehicle);
  w.app.World.Resource<game::menu>()->stack.clear();
  w.step(30);
  EXPECT_NE(w.view().yaw, pi);
}

// A world of the menu's input and the camera's steering, in play, with the account card on the
// right of a 1280 x 720 window.
struct CardWorld {
  korrin::App app;

  CardWorld() {
    game::menu pages = game::newMenu();
    pages.stack.clear();
    pages.accountSummaryRect = [](float s, int width) {
      return rl::Rectangle{float(width) - 172 * s, 175 * s, 156 * s, 50 * s};
    };
    korrin::window::Window win;
    win.Width = 1280;
    win.Height = 720;
    app.InsertResource(std::move(pages), korrin::input::NewButtonInput<korrin::input::Key>(),
                       korrin::input::NewButtonInput<korrin::input::MouseButton>(), korrin::input::Mouse{},
                       character::Wardrobe{}, win, orbit{}, character::View{});
    app.World.SpawnWith(character::Outfit{}, character::Intent{}, character::Player{});
    // The shell's Update systems in their order: the menu input first, the camera's steering later.
    app.AddSystems(korrin::Update,
                   korrin::Chain(korrin::Fn8<game::menuInput>(), korrin::Fn8<game::steerCamera>()));
    app.World.Resource<korrin::input::Mouse>()->Position = {1186, 200};  // the card's middle
  }
  void step() { app.Tick(std::chrono::nanoseconds(16'666'667)); }
  void click() {
    auto& buttons = *app.World.Resource<korrin::input::ButtonInput<korrin::input::MouseButton>>();
    buttons.Press(rl::MOUSE_BUTTON_LEFT);
    step();
    buttons.Release(rl::MOUSE_BUTTON_LEFT);
    buttons.Clear();
  }
  game::menu& pages() { return *app.World.Resource<game::menu>(); }
};

// In play the camera holds the pointer captured and hidden, where it lies wherever the mouse's
// movements took it: a click there must not reach the account card, or it would open the ledger by
// chance.
TEST(CameraSystems, TheAccountCardAnswersAClickOnlyWithThePointerFree) {
  CardWorld w;
  w.step();
  ASSERT_TRUE(w.pages().pointerHeld);
  w.click();
  EXPECT_EQ(w.pages().screen(), game::screen::none) << "captured";
  // Given back (the window let the pointer go), the same click opens the ledger.
  game::holdCursor(w.pages(), false);
  w.click();
  EXPECT_EQ(w.pages().screen(), game::screen::ledgerScreen);
  EXPECT_FALSE(w.pages().pointerHeld);
}

// Two apps in one process hold their own pointer: the first captured in play while the second's
// is free, the second's click opens its ledger and the first still holds its capture. With one
// record for the process, the first app's frame would capture the second's pointer again.
TEST(CameraSystems, TwoAppsHoldTheirOwnPointer) {
  CardWorld first, second;
  first.step();
  second.step();
  ASSERT_TRUE(first.pages().pointerHeld);
  game::holdCursor(second.pages(), false);
  first.step();
  second.click();
  EXPECT_EQ(second.pages().screen(), game::screen::ledgerScreen);
  EXPECT_TRUE(first.pages().pointerHeld);
  first.click();
  EXPECT_EQ(first.pages().screen(), game::screen::none) << "the first app's pointer is still captured";
}

// ---- Spring arm ---------------------------------------------------------------------------------

TEST(SpringArm, StopsBeforeTheHitNeverBehindTheStart) {
  auto wallAt = [](float d) {
    return game::sweepFn([d](rl::Vector3, rl::Vector3) { return std::pair<float, bool>{d, true}; });
  };
  const game::sweepFn open = [](rl::Vector3, rl::Vector3) { return std::pair<float, bool>{0, false}; };
  expectNear(game::springArm(wallAt(3), {0, 1, 0}, {0, 1, 5}), {0, 1, 2.95f});
  expectNear(game::springArm(wallAt(0.02f), {0, 1, 0}, {0, 1, 5}), {0, 1, 0});
  expectNear(game::springArm(open, {0, 1, 0}, {0, 1, 5}), {0, 1, 5});
  expectNear(game::springArm(wallAt(0), {0, 1, 0}, {0, 1, 0.0005f}), {0, 1, 0.0005f});
}

TEST(SpringArm, AgainstARealWallAndTheFloor) {
  korrin::App app;
  app.AddPlugins(korrin::transform::Plugin{}, korrin::physics::Plugin{});
  // A wall 0.4 m thick whose near face is at z = 3.
  app.World.SpawnWith(korrin::physics::Static, korrin::physics::Cuboid(10, 10, 0.4f),
                      korrin::transform::FromXYZ(0, 0, 3.2f));
  const korrin::Entity camera = app.World.SpawnWith(korrin::transform::FromXYZ(0, 1, 0));
  app.Tick(std::chrono::milliseconds(17));
  rl::Vector3 stopped{}, free{};
  app.AddSystems(korrin::ScheduleName("test.arm"), korrin::Fn1([&](korrin::physics::Physics* p) {
                   stopped = game::springArm(*p, {0, 1, 0}, {0, 1, 6}, camera);
                   free = game::springArm(*p, {0, 1, 0}, {0, 1, -6}, camera);
                 }));
  app.RunSchedule(korrin::ScheduleName("test.arm"));
  // The capsule's radius (0.2 m) meets the wall 0.2 m before its face, then 0.05 m of margin.
  EXPECT_NEAR(stopped.z, 2.75f, 0.02f);
  expectNear(free, {0, 1, -6});

  // The floor: on play screens the camera stays 1.15 m above the ground, elsewhere it may go lower.
  const game::sweepFn open = [](rl::Vector3, rl::Vector3) { return std::pair<float, bool>{0, false}; };
  const game::shot low{{0, -3, 4}, {0, 0.7f, 0}};
  rl::Vector3 aim{};
  bool set = false;
  game::placed armed = game::placeCamera({0, 0, 0}, low, 0, 45, 1, 1, {0, 5, 0}, aim, set, true, open);
  EXPECT_FLOAT_EQ(armed.eye.y, 1.15f);
  set = false;
  game::placed menu = game::placeCamera({0, 0, 0}, low, 0, 45, 1, 1, {0, 5, 0}, aim, set, false, open);
  EXPECT_FLOAT_EQ(menu.eye.y, -3);
  EXPECT_TRUE(game::armedScreen(game::screen(0)) && game::armedScreen(game::screen(5)) &&
              game::armedScreen(game::screen(6)) && game::armedScreen(game::screen(7)));
  EXPECT_FALSE(game::armedScreen(game::screen(1)) || game::armedScreen(game::screen(2)) ||
               game::armedScreen(game::screen(3)) || game::armedScreen(game::screen(4)));
}

// The arm is swept twice: from the player to the look point, then from where that stopped (the
// pivot) out to the eye, never from the player straight to the eye.
TEST(SpringArm, TheEyeIsSweptFromThePivot) {
  std::vector<std::pair<rl::Vector3, rl::Vector3>> swept;  // (from, delta) of each sweep
  const game::sweepFn record = [&](rl::Vector3 from, rl::Vector3 delta) {
    swept.emplace_back(from, delta);
    return std::pair<float, bool>{0, false};
  };
  const game::shot s{{0, 1, 4}, {0, 0.7f, 0}};
  rl::Vector3 aim{};
  bool set = false;
  const rl::Vector3 player{3, 50, -2};  // high above the ground: the floor rule stays out of it
  const game::placed p = game::placeCamera(player, s, 0, 45, 1, 1, {0, 0, 0}, aim, set, true, record);
  ASSERT_EQ(swept.size(), 2u);
  expectNear(swept[0].first, player);
  expectNear(swept[1].first, p.pivot);
  expectNear(swept[1].first + swept[1].second, p.eye);
}

TEST(Camera, ShotAndSlideByScreen) {
  orbit o;
  struct Case {
    game::screens sc;
    int width;
    float shift;
    float rate;
  };
  const Case cases[] = {
      {{game::screen::none, game::screen::none, 0, 0.4f}, 1280, 0, 12},
      {{game::screen::pauseScreen, game::screen::none, 0, 0.4f}, 1280, 0.4f, 12},  // slid beside the form
      {{game::screen::ledgerScreen, game::screen::none, 0, 0.4f}, 1280, 0, 12},    // never slid
      {{game::screen::offerScreen, game::screen::none, 0, 0.4f}, 1280, 0, 12},
      {{game::screen::pauseScreen, game::screen::none, 0, 0.9f}, 1280, 0.6f, 12},        // at most 0.6
      {{game::screen::pauseScreen, game::screen::none, 0, 0.4f}, 0, 0, 12},              // no width
      {{game::screen::titleScreen, game::screen::titleScreen, 0, 0.4f}, 1280, 0.4f, 5},  // the title sway
      {{game::screen::wardrobeScreen, game::screen::titleScreen, 0, 0.4f}, 1280, 0.4f, 5},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(game::sideShift(c.sc, c.width), c.shift) << int(c.sc.top);
    EXPECT_EQ(game::chooseShot(c.sc, o).second, c.rate) << int(c.sc.top);
  }
  game::screens wardrobe{game::screen::wardrobeScreen, game::screen::titleScreen, 3, 0.4f};
  expectNear(game::chooseShot(wardrobe, o).first.offset, game::front.offset);  // the front view wins
  game::screens title{game::screen::controlsScreen, game::screen::titleScreen, 0, 0.4f};
  expectNear(game::chooseShot(title, o).first.offset, game::orbiting(0).offset);
}

TEST(Camera, TheLookPointStartsUnsmoothedThenEases) {
  const game::sweepFn open = [](rl::Vector3, rl::Vector3) { return std::pair<float, bool>{0, false}; };
  const game::shot s{{0, 1, 4}, {0, 0.7f, 0}};
  rl::Vector3 aim{};
  bool set = false;
  game::placed p = game::placeCamera({10, 0, 0}, s, 0, 45, 1, 0.5f, {0, 0, 0}, aim, set, false, open);
  expectNear(p.pivot, {10, 0.7f, 0});  // taken as it is on the first frame, never from zero
  expectNear(p.eye, {5, 0.5f, 2});     // the eye is smoothed from where it stood
  game::placed q = game::placeCamera({20, 0, 0}, s, 0, 45, 1, 0.5f, p.eye, aim, set, false, open);
  expectNear(q.pivot, {15, 0.7f, 0});
}

// ---- Usable spots -------------------------------------------------------------------------------

TEST(Uses, AQuarterTurnTurnsOffsetsAndFacings) {
  const game::spotPlacement placed[] = {
      {"stone_bench", {100, 2, 50}, 1}, {"no_such_piece", {0, 0, 0}, 0}, {"floor_bell", {0, 0, 0}, 2}};
  game::uses u = game::newUses(placed);
  std::vector<placedSpot> all;
  for (auto& [cell, spots] : u.cells) all.insert(all.end(), spots.begin(), spots.end());
  ASSERT_EQ(all.size(), 4u);
  const placedSpot* left = nullptr;
  const placedSpot* bell = nullptr;
  for (const placedSpot& s : all) {
    if (s.piece == "stone_bench" && s.at.z > 50.5f) left = &s;
    if (s.piece == "floor_bell") bell = &s;
  }
  ASSERT_NE(left, nullptr);
  expectNear(left->at, {100.05f, 2, 50.55f});  // (-0.55, 0, 0.05) turned by 90°
  EXPECT_NEAR(left->facing, pi / 2, 1e-5f);
  ASSERT_NE(bell, nullptr);
  expectNear(bell->at, {0, 0, -0.95f});
  EXPECT_NEAR(bell->facing, 2 * pi, 1e-5f);
  EXPECT_EQ(game::useSpots().size(), 17u);
}

TEST(Uses, ReachAndTheVerticalWindow) {
  const game::spotPlacement bellAt[] = {{"floor_bell", {0, 0, 0}, 0}};
  game::uses u = game::newUses(bellAt);  // the bell's point: (0, 0, 0.95)
  struct Case {
    rl::Vector3 feet;
    bool found;
  };
  const Case cases[] = {
      {{1.39f, 0, 0.95f}, true},  {{1.41f, 0, 0.95f}, false}, {{0, 0.59f, 0.95f}, true},
      {{0, 0.61f, 0.95f}, false}, {{0, -0.89f, 0.95f}, true}, {{0, -0.91f, 0.95f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u.near(c.feet).second, c.found) << c.feet.x << " " << c.feet.y;
  }
  // A seat is measured at the point 0.45 m in front of it, not at the seat.
  const game::spotPlacement stoolAt[] = {{"stool", {0, 0, 0}, 0}};
  game::uses s = game::newUses(stoolAt);  // seat (0, 0.01, 0.05), approach (0, 0.01, 0.5)
  EXPECT_TRUE(s.near({0, 0, 0.5f + 1.38f}).second);
  EXPECT_FALSE(s.near({0, 0, 0.05f - 1.38f}).second);
  // Across a cell border (cells of 8 m) the spot is still found.
  const game::spotPlacement edge[] = {{"floor_bell", {7.9f, 0, -0.95f}, 0}};
  EXPECT_TRUE(game::newUses(edge).near({8.5f, 0, 0}).second);
}

TEST(Uses, TheNearestWinsAndTiesKeepTheFirst) {
  const game::spotPlacement placed[] = {{"floor_bell", {0, 0, 0}, 0},
                                        {"generator", {1, 0, 0.95f - 1.01f}, 0},
                                        {"air_fan", {-0.5f, 0, 0.95f - 1.05f}, 0}};
  game::uses u = game::newUses(placed);  // points (0, 0, .95), (1, 0, .95), (-.5, 0, .95)
  EXPECT_EQ(u.near({0.6f, 0, 0.95f}).first.piece, "generator");
  EXPECT_EQ(u.near({0.5f, 0, 0.95f}).first.piece, "floor_bell");  // 0.5 from both: the first
  EXPECT_EQ(u.near({-0.4f, 0, 0.95f}).first.piece, "air_fan");
}

TEST(Uses, StandUpPointIsInFrontOfTheSeat) {
  placedSpot s{"stool", useKind::useSit, {5, 1, 5}, pi / 2};
  expectNear(game::standUpAt(s), {5.55f, 1, 5});
}

TEST(Uses, SeatTiming) {
  game::uses u;
  u.sitting = placedSpot{"stool", useKind::useSit, {0, 0, 0}, 0};
  const float dt = 0.1f;
  // The first 1.3 s: sitting down, a press does nothing and no prompt shows.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(game::seatStep(u, dt, true, false).anim, character::Anim::SitDown);
    EXPECT_EQ(u.gettingUp, 0);
    EXPECT_EQ(game::usePrompt(u, false, false, {}).key, "");
  }
  EXPECT_EQ(game::seatStep(u, 0.2f, false, false).anim, character::Anim::Sitting);  // 1.4 s
  EXPECT_EQ(game::usePrompt(u, false, false, {}).text, "Get up");
  game::seatStep(u, dt, true, false);  // the press starts getting up
  EXPECT_FLOAT_EQ(u.gettingUp, 1.03f);
  EXPECT_EQ(game::usePrompt(u, false, false, {}).key, "");
  for (int i = 0; i < 10; ++i) {
    game::seatFrame f = game::seatStep(u, dt, false, false);
    EXPECT_EQ(f.anim, character::Anim::SitUp);
    EXPECT_FALSE(f.stand) << i;
  }
  game::seatFrame last = game::seatStep(u, dt, false, false);
  EXPECT_TRUE(last.stand);
  expectNear(last.standAt, {0, 0, 0.55f});
  EXPECT_FALSE(u.sitting.has_value());

  game::uses m;
  m.sitting = placedSpot{"stool", useKind::useSit, {0, 0, 0}, 0};
  m.since = 2;
  game::seatStep(m, dt, false, true);  // moving also gets up
  EXPECT_GT(m.gettingUp, 0);
}

TEST(Uses, AParkedVehicleTakesPrecedence) {
  const game::parkedVehicle near[] = {{{4.49f, 0, 0}, false}};
  const game::parkedVehicle edge[] = {{{4.5f, 0, 0}, false}};
  const game::parkedVehicle driven[] = {{{1, 0, 0}, true}};
  EXPECT_TRUE(game::byVehicle(near, {0, 0, 0}));
  EXPECT_FALSE(game::byVehicle(edge, {0, 0, 0}));
  EXPECT_FALSE(game::byVehicle(driven, {0, 0, 0}));
  const game::spotPlacement stoolAt[] = {{"stool", {0, 0, 0}, 0}};
  game::uses u = game::newUses(stoolAt);
  EXPECT_EQ(game::usePrompt(u, false, false, {0, 0, 0.5f}).text, "Sit down");
  EXPECT_EQ(game::usePrompt(u, false, true, {0, 0, 0.5f}).key, "");
}

TEST(Uses, PromptTexts) {
  struct Case {
    const char* piece;
    const char* text;
  };
  for (Case c : {Case{"stone_bench", "Sit down"}, Case{"generator", "Work on it"},
                 Case{"floor_bell", "Ring the bell"}}) {
    const game::spotPlacement at[] = {{c.piece, {0, 0, 0}, 0}};
    game::uses u = game::newUses(at);
    auto [spot, found] = u.near({0, 0, 0.6f});
    ASSERT_TRUE(found) << c.piece;
    game::promptLine p = game::usePrompt(u, false, false, {0, 0, 0.6f});
    EXPECT_EQ(p.key, "E");
    EXPECT_EQ(p.text, c.text);
  }
  game::uses none;
  game::promptLine working = game::usePrompt(none, true, false, {});
  EXPECT_EQ(working.key, "Move");
  EXPECT_EQ(working.text, "Stop working");
  EXPECT_EQ(game::usePrompt(none, false, false, {}).key, "");
}

// ---- The use systems on a player ----------------------------------------------------------------

// One player on foot beside the spots of `placed`, with the use systems and the prompt, stepped at
// 1/60 s.
struct UseWorld {
  korrin::App app;
  korrin::Entity player, body;

  explicit UseWorld(std::span<const game::spotPlacement> placed, rl::Vector3 feet) {
    app.InsertResource(game::newUses(placed), game::prompt{}, character::Controls{}, vehicle::Driving{});
    app.AddSystems(korrin::Update,
                   korrin::Chain(korrin::Fn2<game::clearPrompt>(), korrin::Fn<game::useThings>()));
    app.AddSystems(korrin::PostUpdate, korrin::Fn8<game::offerUse>());
    korrin::physics::CharacterController cc;
    cc.Height = 1.8f;
    cc.Grounded = true;
    player = app.World.SpawnWith(character::Intent{},
                                 korrin::transform::FromTranslation(feet + rl::Vector3{0, 0.9f, 0}), cc,
                                 character::Traversal{}, character::Player{});
    body = app.World.SpawnWith(korrin::transform::Transform{}, character::Body{});
    app.World.SetParent(body, player);
  }
  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) app.Tick(std::chrono::nanoseconds(16'666'667));
  }
  // Presses interact for the next frame, as the player's input would before "game.useThings".
  void press() { app.World.Get<character::Intent>(player).Act = character::Anim::Interact; }
  game::uses& spots() { return *app.World.Resource<game::uses>(); }
  const game::prompt& shown() { return *app.World.Resource<game::prompt>(); }
  bool seated() { return app.World.Has<character::Seated>(player); }
};

TEST(UseSystems, SitDownWaitGetUpAndStandInFrontOfTheSeat) {
  const game::spotPlacement stool[] = {{"stool", {10, 0, 10}, 0}};
  const rl::Vector3 front{10, 0.01f, 10.5f};  // 0.45 m in front of the seat point (0, 0.01, 0.05)
  UseWorld w(stool, front);
  w.step();
  EXPECT_EQ(w.shown().Key, "E");
  EXPECT_EQ(w.shown().Text, "Sit down");

  w.press();
  w.step();
  ASSERT_TRUE(w.seated());
  EXPECT_EQ(w.app.World.Get<character::Seated>(w.player).Anim, character::Anim::SitDown);
  expectNear(w.app.World.Get<character::Seated>(w.player).Pose.Translation, {10, 0.01f, 10.05f});
  EXPECT_EQ(w.shown().Key, "");  // no "Get up" while sitting down

  // A press in the first 1.3 s is swallowed and starts nothing.
  w.step(30);
  w.press();
  w.step();
  EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Act, character::Anim::Idle);
  EXPECT_EQ(w.spots().gettingUp, 0);
  w.step(50);  // past 1.3 s
  EXPECT_EQ(w.app.World.Get<character::Seated>(w.player).Anim, character::Anim::Sitting);
  EXPECT_EQ(w.shown().Text, "Get up");

  w.press();
  w.step();
  EXPECT_GT(w.spots().gettingUp, 0);
  EXPECT_EQ(w.shown().Key, "");  // none while getting up
  w.step(58);                    // 59 frames: 0.983 s of the 1.03 s get-up
  EXPECT_TRUE(w.seated());
  EXPECT_EQ(w.app.World.Get<character::Seated>(w.player).Anim, character::Anim::SitUp);
  w.step(4);
  ASSERT_FALSE(w.seated());
  EXPECT_FALSE(w.spots().sitting.has_value());
  const auto& tr = w.app.World.Get<korrin::transform::Transform>(w.player);
  const auto& cc = w.app.World.Get<korrin::physics::CharacterController>(w.player);
  expectNear(tr.Translation - rl::Vector3{0, cc.Height / 2, 0}, {10, 0.01f, 10.6f});  // 0.55 m in front
}

TEST(UseSystems, MovingWhileSeatedAlsoGetsUp) {
  const game::spotPlacement stool[] = {{"stool", {0, 0, 0}, 0}};
  UseWorld w(stool, {0, 0.01f, 0.5f});
  w.press();
  w.step(80);
  ASSERT_TRUE(w.seated());
  w.app.World.Get<character::Intent>(w.player).Move = {0, 0, 1};
  w.step();
  EXPECT_GT(w.spots().gettingUp, 0);
}

TEST(UseSystems, ABellRingsAndTurnsTheBodyAWorkSpotHoldsFixNothingNearLeavesThePress) {
  const game::spotPlacement kit[] = {{"floor_bell", {0, 0, 0}, 0}, {"generator", {20, 0, 0}, 0}};
  UseWorld w(kit, {0, 0, 0.95f});
  w.press();
  w.step();
  EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Act,
            character::Anim::Interact);  // the ring's gesture
  const auto* bells = w.app.World.Resource<korrin::Events<game::bellRung>>();
  ASSERT_TRUE(bells != nullptr && bells->Len() == 1);
  expectNear(bells->at(bells->end() - 1).at, {0, 0, 0.95f});
  EXPECT_FALSE(w.spots().face.has_value());  // taken by offerUse in the same frame
  const rl::Quaternion want = rl::QuaternionFromAxisAngle({0, 1, 0}, pi);
  const rl::Quaternion got = w.app.World.Get<korrin::transform::Transform>(w.body).Rotation;
  EXPECT_NEAR(std::abs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w), 1, 1e-5f);

  // The work spot: kneel until moving; the prompt says how to stop.
  auto& tr = w.app.World.Get<korrin::transform::Transform>(w.player);
  tr.Translation = {20, 0.9f, 1.01f};
  w.app.World.Get<character::Intent>(w.player) = {};
  w.press();
  w.step();
  EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Hold, character::Anim::Fix);
  EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Act, character::Anim::Idle);
  EXPECT_EQ(w.shown().Key, "Move");
  EXPECT_EQ(w.shown().Text, "Stop working");

  // Far from every spot the press is the character's own, and nothing is offered.
  tr.Translation = {50, 0.9f, 50};
  w.app.World.Get<character::Intent>(w.player) = {};
  w.press();
  w.step();
  EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Act, character::Anim::Interact);
  EXPECT_EQ(w.shown().Key, "");
}

// E pressed three times in one frame at a bell rings it three times, a frame apart, through the
// player's input as presses a frame apart would.
TEST(UseSystems, EachPressOfOneFrameRingsTheBellInAFrameOfItsOwn) {
  using Keys = korrin::input::ButtonInput<korrin::input::Key>;
  const game::spotPlacement bell[] = {{"floor_bell", {0, 0, 0}, 0}};
  UseWorld w(bell, {0, 0, 0.95f});
  w.app.InsertResource(Keys{}, character::View{});
  int rung = 0;
  w.app.AddSystems(korrin::ScheduleName("test.input"), korrin::Fn4<character::playerInput>());
  w.app.AddSystems(korrin::ScheduleName("test.bells"),
                   korrin::Fn1([&rung](korrin::EventReader<game::bellRung>* r) {
                     for ([[maybe_unused]] const game::bellRung b : r->Read()) ++rung;
                   }));
  Keys& keys = *w.app.World.Resource<Keys>();
  for (int i = 0; i < 3; ++i) keys.PressAgain(rl::KEY_E, 0);
  std::vector<int> perFrame;
  for (int f = 0; f < 5; ++f) {
    w.app.RunSchedule(korrin::ScheduleName("test.input"));
    w.step();
    w.app.RunSchedule(korrin::ScheduleName("test.bells"));
    perFrame.push_back(std::exchange(rung, 0));
    w.app.World.Get<character::Intent>(w.player).Act = character::Anim::Idle;  // the gesture taken
    keys.Release(rl::KEY_E);
    keys.Clear();
  }
  EXPECT_EQ(perFrame, (std::vector<int>{1, 1, 1, 0, 0}));
}

TEST(UseSystems, NothingWhileControlsAreOffInTheAirOrAnotherOfferWasFirst) {
  const game::spotPlacement stool[] = {{"stool", {0, 0, 0}, 0}};
  UseWorld w(stool, {0, 0.01f, 0.5f});
  w.app.World.Resource<character::Controls>()->Enabled = false;
  w.press();
  w.step();
  EXPECT_FALSE(w.seated());
  EXPECT_EQ(w.shown().Key, "");
  w.app.World.Resource<character::Controls>()->Enabled = true;
  w.app.World.Get<korrin::physics::CharacterController>(w.player).Grounded = false;
  w.press();
  w.step();
  EXPECT_FALSE(w.seated());
  EXPECT_EQ(w.shown().Key, "");
  // An offer that wrote the prompt before "game.offerUse" keeps it.
  w.app.World.Get<korrin::physics::CharacterController>(w.player).Grounded = true;
  w.app.AddSystems(korrin::PostUpdate, korrin::Fn1([](korrin::Res<game::prompt>* p) {
                                         p->Get()->Key = "E";
                                         p->Get()->Text = "Drive the buggy";
                                       }).Before("game.offerUse"));
  w.step();
  EXPECT_EQ(w.shown().Text, "Drive the buggy");
}

TEST(UseSystems, AParkedVehicleNearAndDrivingTakePrecedenceOverASeat) {
  const game::spotPlacement stool[] = {{"stool", {0, 0, 0}, 0}};
  UseWorld w(stool, {0, 0.01f, 0.5f});
  // A driverless vehicle 4.4 m from the feet: its own offer takes the press.
  const korrin::Entity car =
      w.app.World.SpawnWith(vehicle::Drivable{}, korrin::transform::FromXYZ(4.4f, 0.01f, 0.5f));
  w.press();
  w.step();
  EXPECT_FALSE(w.seated());
  EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Act, character::Anim::Interact);  // left alone
  EXPECT_EQ(w.shown().Key, "");
  // Someone drives it: the seat is the player's again.
  w.app.World.Get<vehicle::Drivable>(car).Driver = {42, 1};
  w.app.World.Get<character::Intent>(w.player) = {};
  w.step();
  EXPECT_EQ(w.shown().Text, "Sit down");
  // While the player drives, nothing is offered or used.
  w.app.World.Resource<vehicle::Driving>()->Vehicle = car;
  w.press();
  w.step();
  EXPECT_FALSE(w.seated());
  EXPECT_EQ(w.shown().Key, "");
  w.app.World.Resource<vehicle::Driving>()->Vehicle = {};
  w.app.World.Get<character::Intent>(w.player) = {};
  w.press();
  w.step();
  EXPECT_TRUE(w.seated());
}

// ---- HUD texts ----------------------------------------------------------------------------------

TEST(Hud, PlatesSpeedAndGear) {
  EXPECT_EQ(game::fpsText(58), "58 FPS");
  EXPECT_EQ(game::connectionText(false, 42).text, "Disconnected");
  EXPECT_EQ(game::connectionText(true, 0).text, "Connected");
  EXPECT_EQ(game::connectionText(true, 41.6).text, "Connected · 42 ms");
  // The gear the box is in, whatever the speed: neutral shows its letter while the vehicle rolls
  // (from 44 km/h down to a stop on the brake).
  EXPECT_EQ(game::gearText(0), "N");
  EXPECT_EQ(game::gearText(-1), "R");
  EXPECT_EQ(game::gearText(1), "1");
  EXPECT_EQ(game::gearText(3), "3");
  EXPECT_EQ(game::speedText(-10), "36");
}

// The texts a recorder saw, with their positions.
std::map<std::string, rl::Vector2> textsOf(const game::Recorder& rec) {
  std::map<std::string, rl::Vector2> out;
  for (const game::Op& op : rec.ops)
    if (op.kind == game::OpKind::Text) out[std::string(rec.textOf(op))] = op.pos;
  return out;
}

// The first rectangle filled with `colour` that a recorder saw (width 0: none).
rl::Rectangle filled(const game::Recorder& rec, rl::Color colour) {
  for (const game::Op& op : rec.ops)
    if (op.kind == game::OpKind::Rect && op.colour.r == colour.r && op.colour.g == colour.g &&
        op.colour.b == colour.b && op.colour.a == colour.a)
      return op.r;
  return {};
}

// The window sizes the HUD tests draw at, each at its own UI scale.
const std::pair<int, int> hudSizes[] = {{1150, 760}, {1280, 720}, {1920, 1080}, {960, 540}, {1280, 1024}};

// At every UI scale the speed panel is 130 × 84 units, 20 units in from the bottom and right
// edges, and the injury notice is centred across the window with its top at 0.3 of the height.
// The marker keeps clear of the same rectangles they are drawn in, so only their places themselves
// show a slip in them.
TEST(Hud, TheSpeedPanelAndTheInjuryNoticeStandInTheirPlaces) {
  game::uiFonts fonts;
  for (const auto& [w, h] : hudSizes) {
    const float s = game::uiScale(w, h, 1);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(s));
    game::Recorder speed, injury;
    game::drawDriving({&fonts, s, 1, &speed}, {}, {}, 0, {true, 12.5f, 2, "Hauler", false}, w, h);
    game::drawInjuryNotice({&fonts, s, 1, &injury}, w, h, {character::LifeState::Dead, 14, {}});
    const rl::Rectangle r = filled(speed, game::colPanel), n = filled(injury, game::colPanel);
    EXPECT_NEAR(r.width, 130 * s, 1e-3f);
    EXPECT_NEAR(r.height, 84 * s, 1e-3f);
    EXPECT_NEAR(float(w) - (r.x + r.width), 20 * s, 1e-3f);
    EXPECT_NEAR(float(h) - (r.y + r.height), 20 * s, 1e-3f);
    EXPECT_NEAR(n.width, 380 * s, 1e-3f);
    EXPECT_NEAR(n.x + n.width / 2, float(w) / 2, 1e-3f);
    EXPECT_NEAR(n.y, 0.3f * float(h), 1e-3f);
  }
}

// An identity panel with an open session and a measured latency.
struct onlinePanel final : game::identityPanel {
  double ms = 0;
  explicit onlinePanel(double latency) : ms(latency) {}
  void poll() override {}
  void edit(const korrin::input::ButtonInput<korrin::input::Key>&, int, std::size_t, std::size_t,
            std::size_t) override {}
  void act(game::action) override {}
  bool connected() const override { return true; }
  double latencyMs() const override { return ms; }
};

// With a session connected and a latency measured, the connection plate the destination marker
// keeps clear of is the plate drawn ("Connected · 37 ms", wider than "Disconnected"), and the
// headlamp key beside it moves with it, where it is drawn.
TEST(Hud, TheMarkerKeepsClearOfTheConnectionPlateAsDrawn) {
  game::uiFonts fonts;
  game::menu m = game::newMenu();
  m.identity = std::make_shared<onlinePanel>(37.4);
  const game::plateText online = game::connectionOf(&m);
  EXPECT_EQ(online.text, "Connected · 37 ms");
  EXPECT_EQ(game::connectionOf(nullptr).text, "Disconnected");
  auto near = [](rl::Rectangle a, rl::Rectangle b) {
    return std::abs(a.x - b.x) < 0.5f && std::abs(a.y - b.y) < 0.5f && std::abs(a.width - b.width) < 0.5f &&
           std::abs(a.height - b.height) < 0.5f;
  };
  vehicle::Driving d;
  d.Vehicle = {7, 1};
  game::hudShown driving;
  driving.driving = true;
  for (const auto& [w, h] : hudSizes) {
    const float s = game::uiScale(w, h, 1);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(s));
    game::Recorder rec;
    const game::painter p{&fonts, s, 1, &rec};
    // The plates as the frame-rate system draws them: the frame-rate plate, then the connection's.
    game::drawConnectionHUD(p, h, true, 37.4);
    std::vector<rl::Rectangle> plates;
    for (const game::Op& op : rec.ops)
      if (op.kind == game::OpKind::Rect) plates.push_back(op.r);
    ASSERT_EQ(plates.size(), 2u);
    const rl::Rectangle drawn = plates[1];
    const auto kept = game::hudPanels(p, w, h, std::nullopt, online.text, driving);
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](rl::Rectangle r) { return near(r, drawn); }))
        << "the plate drawn at (" << drawn.x << ", " << drawn.width << ") wide is not kept clear of";
    // The headlamp key as drawn, 12 units right of the wider plate, and kept clear of there.
    rec.clear();
    game::drawPlayHud(p, "", {}, d, online.text, w, h);
    const auto texts = textsOf(rec);
    ASSERT_TRUE(texts.contains("H"));
    const rl::Rectangle key = game::headlampKeyRect(p, h, online.text, false);
    EXPECT_NEAR(key.x, drawn.x + drawn.width + 12 * s, 1e-3f);
    EXPECT_GT(texts.at("H").x, key.x);
    EXPECT_LT(texts.at("H").x, key.x + 14 * s);
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](rl::Rectangle r) { return near(r, key); }));
  }
}

// What a recorded rectangle, text or mark covers (a text measured in the font it was drawn with; the
// only turned shape these draw is the destination diamond's square, turned 45° about its centre).
rl::Rectangle drawnCover(const game::Recorder& rec, const game::Op& op) {
  if (op.kind == game::OpKind::RectPro) {
    const float half = op.r.width * 0.70710678f;
    return {op.r.x - half, op.r.y - half, 2 * half, 2 * half};
  }
  if (op.kind != game::OpKind::Text) return op.r;
  const rl::Vector2 m = rl::MeasureTextEx(*op.font, std::string(rec.textOf(op)).c_str(), op.size, op.spacing);
  return {op.pos.x, op.pos.y, m.x, m.y};
}

// Whether any of `a` meets any of `b`.
bool anyMeets(const std::vector<rl::Rectangle>& a, const std::vector<rl::Rectangle>& b) {
  for (const rl::Rectangle& x : a)
    for (const rl::Rectangle& y : b)
      if (rl::CheckCollisionRecs(x, y)) return true;
  return false;
}

// "game.drawMaps" keeps its destination marker clear of the connection plate as the session shows
// it: with a session connected ("Connected · 37 ms", wider than "Disconnected"), a marker pinned to
// the lower edge and swept along it past the plates, drawn by the maps' frame (`paintMaps`), meets
// nothing the plates draw, at every HUD size; drawn against nothing, it would have met them.
TEST(Hud, TheMapsKeepTheMarkerClearOfTheConnectedSessionsPlate) {
  game::uiFonts fonts;
  game::menu m = game::newMenu();
  m.stack.clear();  // in play: no page open
  m.identity = std::make_shared<onlinePanel>(37.4);
  korrin::render::View3D v;
  v.Active = true;
  v.Camera.up = {0, 1, 0};
  v.Camera.fovy = 45;
  for (const auto& [w, h] : hudSizes) {
    const float s = game::uiScale(w, h, 1);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    game::Recorder rec;
    const game::painter p{&fonts, s, 1, &rec};
    game::drawConnectionHUD(p, h, game::connectionOf(&m));
    std::vector<rl::Rectangle> plates;
    for (const game::Op& op : rec.ops) plates.push_back(drawnCover(rec, op));
    int met = 0;
    // The camera looks north from high up; the destination, 1 km away across the view down and to
    // the left, is off-screen that way: the marker is pinned to the lower or the left edge.
    for (float deg = 90; deg <= 180; deg += 0.25f) {
      const float a = deg * 0.017453292f;
      v.Camera.position = {0, 5001 + 1000 * std::sin(a), 0};
      v.Camera.target = {0, v.Camera.position.y, -1};
      const rl::Vector2 dest{1000 * std::cos(a), -1};
      game::worldMap wm;
      wm.dest = dest;
      wm.marked = true;
      const game::playerPose pl{{dest.x + 30, dest.y}, 5000, {0, 1}, true};
      rec.clear();
      game::paintMaps(p, wm, pl, std::nullopt, &m, &v, nullptr, {}, nullptr, w, h);
      // The marker comes first: the diamond's three squares, then the distance's shadow and text.
      ASSERT_GE(rec.ops.size(), 5u);
      ASSERT_EQ(rec.textOf(rec.ops[4]), "30 m");
      std::vector<rl::Rectangle> marker;
      for (std::size_t i = 0; i < 5; ++i) marker.push_back(drawnCover(rec, rec.ops[i]));
      EXPECT_FALSE(anyMeets(marker, plates))
          << "the marker at (" << rec.ops[0].r.x << ", " << rec.ops[0].r.y << ") over the connection plate";
      rec.clear();
      game::drawDestination(p, &v, dest, pl.at, pl.y, w, h);
      std::vector<rl::Rectangle> raw;
      for (const game::Op& op : rec.ops) raw.push_back(drawnCover(rec, op));
      met += anyMeets(raw, plates);
    }
    EXPECT_GT(met, 0) << "the sweep never passes the plates";
  }
}

// The vehicle's note stands over the key prompt line while both show ("The Hauler is locked" over
// "E Get out"), walking or driving, and takes the line's own place without one: at every HUD size,
// nothing the note draws (text and shadow) meets what the prompt line draws, and where it is drawn
// is where the marker keeps clear of it.
TEST(Hud, TheVehicleNoteStandsOverThePromptLine) {
  game::uiFonts fonts;
  vehicle::Driving driving;
  driving.Vehicle = {7, 1};
  for (const auto& [w, h] : hudSizes)
    for (const vehicle::Driving& d : {vehicle::Driving{}, driving}) {
      const float s = game::uiScale(w, h, 1);
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (d.Active() ? " driving" : " on foot"));
      game::Recorder rec;
      const game::painter p{&fonts, s, 1, &rec};
      game::prompt line;
      line.Key = "E";
      line.Text = "Get out";
      game::drawPlayHud(p, "", line, d, "Disconnected", w, h);
      std::vector<rl::Rectangle> prompt;
      for (const game::Op& op : rec.ops) prompt.push_back(drawnCover(rec, op));
      game::prompt both = line;
      both.Note = "The Hauler is locked";
      both.noteLeft = 1;
      rec.clear();
      game::drawPlayHud(p, "", both, d, "Disconnected", w, h);
      std::vector<rl::Rectangle> note;  // its shadow and its text
      for (std::size_t i = 0; i < rec.ops.size(); ++i)
        if (rec.ops[i].kind == game::OpKind::Text && rec.textOf(rec.ops[i]) == both.Note)
          note.push_back(drawnCover(rec, rec.ops[i]));
      ASSERT_EQ(note.size(), 2u);
      EXPECT_FALSE(anyMeets(note, prompt)) << "the note at y " << note[1].y << " over the prompt line";
      const rl::Rectangle kept = game::noteRect(p, h, both.Note, true);
      EXPECT_NEAR(kept.x, note[1].x, 0.5f);
      EXPECT_NEAR(kept.y, note[1].y, 0.5f);
      // Without the prompt line the note stands where the line's text does.
      game::prompt alone;
      alone.Note = both.Note;
      alone.noteLeft = 1;
      rec.clear();
      game::drawPlayHud(p, "", alone, d, "Disconnected", w, h);
      const auto texts = textsOf(rec);
      ASSERT_TRUE(texts.contains(both.Note));
      EXPECT_NEAR(texts.at(both.Note).y, game::noteRect(p, h, both.Note, false).y, 0.5f);
      EXPECT_NEAR(texts.at(both.Note).y, std::round(game::promptLineRect(p, h, "E", "Get out").y + 4 * s),
                  0.5f);
    }
}

TEST(Hud, DrivingReadoutAndTheHeadlampKey) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  vehicle::Driving d;
  d.Vehicle = {7, 1};
  d.Name = "Trike";
  d.Speed = -10;
  d.Gear = -1;
  game::prompt shown;
  shown.Key = "E";
  shown.Text = "Get out";
  game::drawPlayHud(p, "", shown, d, "Disconnected", 1150, 760);
  auto texts = textsOf(rec);
  for (const char* t : {"36", "R", "km/h · Trike", "H", "Headlamps off", "E", "Get out"})
    EXPECT_TRUE(texts.contains(t)) << t;
  EXPECT_FALSE(texts.contains("Headlamps on"));
  EXPECT_EQ(texts["Headlamps off"].y, 760 - 34);
  // Right of the key cap, itself right of the plates, which are drawn over the HUD.
  const rl::Rectangle plates = game::connectionRect(p, 760, "Disconnected");
  EXPECT_GT(texts["H"].x, std::max(130.0f, plates.x + plates.width));
  EXPECT_GT(texts["Headlamps off"].x, std::max(130.0f, plates.x + plates.width) + 8);
  EXPECT_GE(texts["36"].x, 1150 - 150 + 14);  // in the speed panel at the bottom right
  EXPECT_GE(texts["36"].y, 760 - 104);

  d.Headlamps = true;
  rec.clear();
  game::drawPlayHud(p, "", shown, d, "Disconnected", 1150, 760);
  texts = textsOf(rec);
  EXPECT_TRUE(texts.contains("Headlamps on"));
  EXPECT_FALSE(texts.contains("Headlamps off"));

  rec.clear();
  game::drawPlayHud(p, "Vault", shown, vehicle::Driving{}, "Disconnected", 1150, 760);  // on foot
  texts = textsOf(rec);
  EXPECT_TRUE(texts.contains("Vault"));
  EXPECT_TRUE(texts.contains("Get out"));
  for (const char* t : {"0", "N", "H", "Headlamps off", "Headlamps on"}) EXPECT_FALSE(texts.contains(t)) << t;
}

// ---- Assembly data ------------------------------------------------------------------------------

TEST(Assembly, ClipTableHasEveryStateButRiding) {
  const character::ClipTable& t = game::makehuman();
  EXPECT_EQ(t.size(), 34u);
  EXPECT_FALSE(t.contains(character::Anim::Ride));
  EXPECT_EQ(t.at(character::Anim::LadderEnter).Name, t.at(character::Anim::LadderClimb).Name);
  EXPECT_FLOAT_EQ(t.at(character::Anim::Jump).Start, 0.65f);
  EXPECT_FLOAT_EQ(t.at(character::Anim::StairsDown).Step, 0.527f);
  ASSERT_EQ(game::people().size(), 2u);
  EXPECT_EQ(game::people()[1].Path, "characters/woman.glb");
  EXPECT_EQ(game::people()[1].Scale, 1);
}

struct Folder : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("shell_test_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
};

TEST_F(Folder, AssetFolderBesideTheExecutableOrInABundle) {
  fs::create_directories(dir / "bin/assets");
  EXPECT_EQ(game::assetsForExecutable((dir / "bin/velmora").string()), (dir / "bin/assets").string());
  fs::create_directories(dir / "App/Contents/MacOS");
  fs::create_directories(dir / "App/Contents/Resources/assets");
  EXPECT_EQ(game::assetsForExecutable((dir / "App/Contents/MacOS/velmora").string()),
            (dir / "App/Contents/Resources/assets").string());
  fs::create_directories(dir / "Other/MacOS");
  fs::create_directories(dir / "Other/Resources/assets");
  EXPECT_EQ(game::assetsForExecutable((dir / "Other/MacOS/velmora").string()), "assets");
  touch(dir / "file/assets");  // a file named "assets" is not the folder
  EXPECT_EQ(game::assetsForExecutable((dir / "file/velmora").string()), "assets");
  EXPECT_EQ(game::assetsForExecutable(""), "assets");
  EXPECT_FALSE(game::isDir((dir / "file/assets").string()));
}

TEST_F(Folder, AMissingRequiredFileIsNamed) {
  for (const std::string& f : game::requiredFiles()) touch(dir / f);
  EXPECT_TRUE(game::checkAssets(dir.string()).has_value());
  fs::remove(dir / "characters/wardrobe.json");
  auto r = game::checkAssets(dir.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find((dir / "characters/wardrobe.json").string()), std::string::npos)
      << r.error().Text();
}

// A required file that is there but is no file (or cannot be looked at) was reported as missing.
TEST_F(Folder, ARequiredPathThatIsNoFileIsNamedForWhatItIs) {
  for (const std::string& f : game::requiredFiles()) touch(dir / f);
  const fs::path wardrobe = dir / "characters/wardrobe.json";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string want;  // the text after "game: <path>: "
  };
  std::vector<Case> cases = {
      {"folder", [&] { fs::create_directory(wardrobe); }, "is a folder, not a file"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(wardrobe.c_str(), 0600), 0); }, "not a regular file"},
      {"device", [&] { fs::create_symlink("/dev/null", wardrobe); }, "not a regular file"},
      {"missing", [] {}, "no such file"},
  };
  if (::geteuid() != 0) {  // root searches any folder
    cases.push_back({"folder that cannot be searched",
                     [&] {
                       touch(wardrobe);
                       fs::permissions(dir / "characters", fs::perms::none);
                     },
                     "Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(dir / "characters", fs::perms::owner_all);
    fs::remove_all(wardrobe);
    c.make();
    auto r = game::checkAssets(dir.string());
    fs::permissions(dir / "characters", fs::perms::owner_all);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "game: " + wardrobe.string() + ": " + c.want);
  }
}

// The fixed lamps read the kit and the layout first at start-up: a hostile file there (one that
// could end the game with an uncaught exception or a stack overflow) or an unknown piece stops it
// with an error naming the file and the place in it.
TEST_F(Folder, TheFixedLampsFailNamingTheFileAndThePlace) {
  const std::string kit = (dir / "world/world.json").string(),
                    layout = (dir / "world/ravuvido.json").string();
  const std::string lamp = R"({"pieces": {"lamp": {"model": "lamp.glb", "lights": [{"range": 5}]}}})";
  fs::create_directories(dir / "world");
  struct Case {
    std::string name, kit, layout, error;
  };
  const std::vector<Case> cases = {
      {"number beyond a double in the layout", lamp,
       R"({"pieces": [{"piece": "lamp", "at": [0, 1e999, 0]}]})",
       layout + ": json: pieces[0].at[1]: the number 1e999 is out of range"},
      {"integer of 401 digits in the kit",
       R"({"pieces": {"lamp": {"budget": )" + std::string(401, '1') + "}}}", R"({"pieces": []})",
       kit + ": json: pieces.lamp.budget: the number 11111111111111111111111111111111… (401 characters) is "
             "out of "
             "range"},
      // "x" is no key of the kit: its arrays are never built, and the place named is the key's.
      {"nested 100,000 deep in the kit", R"({"x": )" + std::string(100000, '[') + "}", R"({"pieces": []})",
       kit + ": json: x: nested deeper than 64 levels"},
      {"unknown piece", lamp, R"({"pieces": [{"piece": "lamp"}, {"piece": "ghost"}]})",
       layout + R"(: pieces[1]: world: no piece "ghost")"},
      // The first read of the layout holds it to the budget before any lamp is made: past it the
      // lit shader would take minutes to compile, or crash the driver.
      {"one lamp past the budget", lamp,
       [] {
         std::string placed;
         for (std::size_t i = 0; i <= world::budget::Lamps; ++i)
           placed += (i ? "," : "") + std::string(R"({"piece": "lamp"})");
         return R"({"pieces": [)" + placed + "]}";
       }(),
       layout + ": 513 fixed lamps, more than 512 (each is a constant of the lit shader)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(kit) << c.kit;
    std::ofstream(layout) << c.layout;
    auto lamps = game::fixedLamps(dir.string());
    ASSERT_FALSE(lamps.has_value());
    EXPECT_EQ(lamps.error().Text(), c.error);
  }
  std::ofstream(layout) << R"({"pieces": [{"piece": "lamp", "at": [1, 2, 3]}]})";
  std::ofstream(kit) << lamp;
  auto lamps = game::fixedLamps(dir.string());
  ASSERT_TRUE(lamps.has_value()) << lamps.error().Text();
  EXPECT_EQ(lamps->size(), 1u);
}

// ---- Starting outfit ----------------------------------------------------------------------------

character::Wardrobe wardrobeWith(std::vector<std::pair<character::Slot, std::string>> items) {
  character::Wardrobe w;
  w.Bodies.emplace_back();
  for (auto& [slot, name] : items) {
    character::Item it;
    it.Name = name;
    w.Bodies[0].Items[std::size_t(slot)].push_back(it);
  }
  return w;
}

TEST(StartingOutfit, FirstMatchingNamesInBodyZero) {
  using character::Slot;
  character::Wardrobe w = wardrobeWith({{Slot::Top, "Vest"},
                                        {Slot::Top, "T-shirt"},
                                        {Slot::Top, "T-shirt"},
                                        {Slot::Hair, "Short"},
                                        {Slot::Bottom, "Cargo pants"},
                                        {Slot::Shoes, "Sandals"}});
  character::Outfit o = game::startingOutfit(w);
  EXPECT_EQ(o.Item(Slot::Top), 1);
  EXPECT_EQ(o.Item(Slot::Hair), 0);
  EXPECT_EQ(o.Item(Slot::Bottom), 0);
  EXPECT_EQ(o.Item(Slot::Shoes), -1);  // no "White trainers": barefoot
  EXPECT_EQ(o.Body, 0);
  EXPECT_EQ(game::startingOutfit(character::Wardrobe{}), character::Outfit{});
  EXPECT_EQ(game::startingOutfit(wardrobeWith({{Slot::Top, "Coat"}})), character::Outfit{});
}

// The top and bottom of everything `rec` holds (its paper, shadow, keys and texts), each of which
// must miss the frame-rate and "Disconnected" plates of a window `h` pixels tall.
std::pair<float, float> spanClearOfThePlates(const game::Recorder& rec, const game::painter& p, int h) {
  const rl::Rectangle fps = game::frameRateRect(p, h);
  const rl::Rectangle link = game::connectionRect(p, h, "Disconnected");
  float bottom = 0, top = float(h);
  for (const game::Op& op : rec.ops) {
    rl::Rectangle r = op.r;
    if (op.kind == game::OpKind::Text) {
      const rl::Vector2 m =
          rl::MeasureTextEx(*op.font, std::string(rec.textOf(op)).c_str(), op.size, op.spacing);
      r = {op.pos.x, op.pos.y, m.x, m.y};
    } else if (op.kind != game::OpKind::Rect) {
      continue;
    }
    bottom = std::max(bottom, r.y + r.height);
    top = std::min(top, r.y);
    EXPECT_FALSE(rl::CheckCollisionRecs(r, fps) || rl::CheckCollisionRecs(r, link))
        << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ") meets the plates at y "
        << fps.y;
  }
  return {top, bottom};
}

// The controls card keeps clear of the frame-rate and "Disconnected" plates at its bottom edge.
// Everything the card paints (its paper, shadow, keys and texts) ends above both plates, which are
// drawn over every form, and the card still holds its 15 lines and its entry.
TEST(Hud, TheControlsCardEndsAboveThePlates) {
  game::uiFonts fonts;
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}, std::pair{1150, 760},
                             std::pair{1920, 1080}, std::pair{1280, 1024}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    game::Recorder rec;
    const game::painter p{&fonts, game::uiScale(w, h, 1), 1, &rec};
    const game::layout l = game::layoutFor(game::screen::controlsScreen, w, h, p.s);
    game::drawForm(p, l, game::screen::controlsScreen, 0);
    const rl::Rectangle fps = game::frameRateRect(p, h);
    const auto [top, bottom] = spanClearOfThePlates(rec, p, h);
    EXPECT_LE(bottom, fps.y) << "the card ends above the plates";
    EXPECT_GE(top, 0.0f) << "and starts inside the window";
    // Shrunk, it shrinks no more than that: its paper ends 24 of its units above the plates' room,
    // the plates and the 8 units above them at the form scale.
    if (l.sc < p.s) {
      EXPECT_NEAR(l.panel.y + l.panel.height + 24 * l.sc, fps.y - 8 * p.s, 0.5f);
    }
    EXPECT_EQ(l.rows.size(), 15u);
    ASSERT_EQ(l.buttons.size(), 1u);
    // Where the window has room (5:4) the card keeps the form scale.
    if (h == 1024) {
      EXPECT_EQ(l.sc, p.s);
    }
  }
}

// At 1280 x 720 (and every 16:9 window) the wardrobe form keeps clear of the frame-rate and
// connection plates in its bottom-left corner: everything the form paints ends above both plates,
// with its 12 rows and its entry; where the window has room the rows keep their full 46 units.
TEST(Hud, TheWardrobeEndsAboveThePlates) {
  game::uiFonts fonts;
  const character::Wardrobe w =
      wardrobeWith({{character::Slot::Top, "Vest"}, {character::Slot::Hair, "Short"}});
  for (const auto& [wd, h] : {std::pair{1280, 720}, std::pair{960, 540}, std::pair{1150, 760},
                              std::pair{1920, 1080}, std::pair{1280, 1024}, std::pair{800, 450}}) {
    SCOPED_TRACE(std::to_string(wd) + "x" + std::to_string(h));
    game::Recorder rec;
    const game::painter p{&fonts, game::uiScale(wd, h, 1), 1, &rec};
    const game::layout l = game::layoutFor(game::screen::wardrobeScreen, wd, h, p.s);
    game::drawWardrobe(p, l, 0, w, character::Outfit{});
    const auto [top, bottom] = spanClearOfThePlates(rec, p, h);
    EXPECT_LE(bottom, game::frameRateRect(p, h).y) << "the form ends above the plates";
    EXPECT_GE(top, 0.0f) << "and starts inside the window";
    EXPECT_EQ(l.rows.size(), 12u);
    ASSERT_EQ(l.buttons.size(), 1u);
    if (h == 1024) {
      EXPECT_EQ(l.sc, p.s);
      EXPECT_NEAR(l.rows[1].y - l.rows[0].y, 46 * l.sc, 0.01f);
    }
  }
}

// Pushed against a wall (at the kiosk) the camera comes close enough to fill the screen with the
// player's head: inside the near distance of the player's capsule the body and what it wears only
// cast their shadow; from farther out they are drawn again.
TEST(NearBody, TheNearDistanceAroundTheCapsule) {
  const rl::Vector3 c{2, 0.9f, -3};  // the capsule's centre: feet at 0, head at 1.8
  const struct {
    rl::Vector3 eye;
    bool inside;
  } cases[] = {
      {{2, 1.6f, -3 + 0.3f + 0.59f}, true},   // level with the head, just inside
      {{2, 1.6f, -3 + 0.3f + 0.61f}, false},  // just outside
      {{2 + 0.89f, 0.3f, -3}, true},          // beside the shins
      {{2, 1.5f + 0.3f + 0.59f, -3}, true},   // above the head
      {{2, 1.5f + 0.3f + 0.61f, -3}, false},  // farther above it
      {{2, 1.6f + 0.7f, -3 + 4.6f}, false},   // the orbit's own distance
  };
  for (const auto& k : cases)
    EXPECT_EQ(game::insideNearBody(k.eye, c), k.inside) << k.eye.x << ", " << k.eye.y << ", " << k.eye.z;
}

TEST(NearBody, AWallBehindThePlayerHidesTheBodyUntilTheCameraIsFree) {
  CameraWorld w;
  const korrin::Entity garment = w.app.World.SpawnWith(korrin::transform::Transform{});
  w.app.World.SetParent(garment, w.body);
  w.app.AddSystems(korrin::PostUpdate, korrin::Fn6<game::hideNearBody>());  // after `follow`, as in the game
  auto shadowOnly = [&](korrin::Entity e) { return w.app.World.Has<korrin::render::ShadowOnly>(e); };
  w.step(120);
  EXPECT_FALSE(shadowOnly(w.body) || shadowOnly(garment)) << "the open orbit, 4.6 m out";
  // A wall 0.35 m behind the player (yaw 0 puts the camera on +z): the arm stops the camera at it.
  const korrin::Entity wall = w.app.World.SpawnWith(
      korrin::physics::Static, korrin::physics::Cuboid(10, 10, 0.4f), korrin::transform::FromXYZ(0, 0, 0.6f));
  w.step(120);
  const rl::Vector3 eye = w.app.World.Get<korrin::transform::Transform>(w.camera).Translation;
  ASSERT_LT(eye.z, 0.45f) << "the camera stands in front of the wall";
  EXPECT_TRUE(shadowOnly(w.body) && shadowOnly(garment));
  EXPECT_FALSE(shadowOnly(w.player)) << "only the body and what hangs from it";
  w.app.World.Despawn(wall);
  w.step(120);
  EXPECT_FALSE(shadowOnly(w.body) || shadowOnly(garment)) << "the camera went back out";
}

// A player with a body, cameras of order 0 where a test puts them; `hideNearBody` alone, no physics.
struct NearBodyWorld {
  korrin::App app;
  korrin::Entity player, body;
  NearBodyWorld() {
    app.AddPlugins(korrin::transform::Plugin{});
    player = app.World.SpawnWith(korrin::transform::FromXYZ(0, 0.9f, 0), character::Player{});
    body = app.World.SpawnWith(korrin::transform::Transform{}, character::Body{});
    app.World.SetParent(body, player);
    app.AddSystems(korrin::Update, korrin::Fn6<game::hideNearBody>());
  }
  korrin::Entity camera(rl::Vector3 eye) {
    return app.World.SpawnWith(korrin::transform::FromXYZ(eye.x, eye.y, eye.z), korrin::render::Camera3d{});
  }
  bool hidden(korrin::Entity e) { return app.World.Has<korrin::render::ShadowOnly>(e); }
  void step() { app.Tick(std::chrono::nanoseconds(16'666'667)); }
};

constexpr rl::Vector3 kAtTheHead{0, 1.6f, 0.5f}, kOnTheOrbit{0, 2.3f, 4.6f};

// Of cameras of one order the renderer draws through the first, so the first one's eye decides.
TEST(NearBody, TheFirstOfCamerasOfEqualOrderDecides) {
  for (bool firstNear : {true, false}) {
    SCOPED_TRACE(firstNear ? "the first camera at the head" : "the first camera on the orbit");
    NearBodyWorld w;
    w.camera(firstNear ? kAtTheHead : kOnTheOrbit);
    w.camera(firstNear ? kOnTheOrbit : kAtTheHead);
    w.step();
    EXPECT_EQ(w.hidden(w.body), firstNear);
  }
}

// A garment put on while the body is hidden is hidden with it, and shown again with it.
TEST(NearBody, PartsDressedOnWhileHiddenAreHidden) {
  NearBodyWorld w;
  const korrin::Entity eye = w.camera(kAtTheHead);
  w.step();
  ASSERT_TRUE(w.hidden(w.body));
  const korrin::Entity garment = w.app.World.SpawnWith(korrin::transform::Transform{});
  w.app.World.SetParent(garment, w.body);
  w.step();
  EXPECT_TRUE(w.hidden(garment)) << "the garment dressed on meanwhile";
  w.app.World.Get<korrin::transform::Transform>(eye).Translation = kOnTheOrbit;
  w.step();
  EXPECT_FALSE(w.hidden(w.body) || w.hidden(garment));
}

// Each settlement's label stands on the flat ground the world levels for that settlement (both maps
// draw it there), one label to a ground; each work spot and the bell's spot stand clear of their
// machine's origin and face it.
TEST(Places, LabelsStandOnTheirGroundAndWorkSpotsFaceTheirMachine) {
  const std::pair<std::string_view, std::size_t> grounds[] = {
      {"Ravuvido", 0}, {"The Pads", 2}, {"The Fringers' hold", 7}, {"The Quiet Book's haven", 8}};
  std::vector<std::string_view> seats;
  for (const game::label& l : game::places())
    if (l.tier == game::tier::seat) seats.push_back(l.name);
  ASSERT_EQ(seats.size(), std::size(grounds));
  for (const auto& [name, ground] : grounds) {
    SCOPED_TRACE(name);
    const rl::Rectangle r = game::level()[ground];
    for (const game::label& l : game::places()) {
      if (l.tier != game::tier::seat) continue;
      const bool inside =
          l.at.x >= r.x && l.at.x <= r.x + r.width && l.at.y >= r.y && l.at.y <= r.y + r.height;
      EXPECT_EQ(inside, l.name == name) << l.name << " at (" << l.at.x << ", " << l.at.y << ")";
    }
  }
  int working = 0;
  for (const auto& [piece, spots] : game::useSpots()) {
    for (const game::useSpot& s : spots) {
      if (s.kind == game::useKind::useSit) continue;
      ++working;
      const rl::Vector3 ahead =
          rl::Vector3RotateByQuaternion({0, 0, 1}, rl::QuaternionFromAxisAngle({0, 1, 0}, s.facing));
      const rl::Vector3 toMachine{-s.at.x, 0, -s.at.z};
      EXPECT_GT(rl::Vector3Length(toMachine), 0.5f) << piece;
      EXPECT_GT(rl::Vector3DotProduct(ahead, rl::Vector3Normalize(toMachine)), 0.99f) << piece;
    }
  }
  EXPECT_EQ(working, 11);
}

}  // namespace
