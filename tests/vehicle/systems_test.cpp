// The vehicle systems in a headless application with the real physics plugin: spawning, getting
// in and out, driving input, upset and righting, the fall reset, parking, tyres and impacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "character/health.h"
#include "tests/vehicle/fixture.h"

namespace {

using namespace vtest;
using vehicle::Drivable;

// A car whose seat sits on the vehicle's origin axis, 0.75 m up, so distances are exact.
vehicle::Spec AxisSeatCar() {
  vehicle::Spec s = Car();
  s.Seats[0].At = {0, 0.75f, 0};
  return s;
}

std::string SpawnError(vehicle::Spec s, Game& g) {
  std::string err;
  auto spec = std::make_shared<const vehicle::Spec>(std::move(s));
  g.WithCommands([&](korrin::Commands& cmd) {
    auto r = vehicle::Spawn(cmd, "rig", spec, {}, {}, {}, {0, 0, 0}, {0, 0, 0, 1});
    if (!r) err = r.error().Text();
  });
  return err;
}

TEST(Spawn, ErrorsInOrderAndNothingCreated) {
  Game g;
  vehicle::Spec s;  // no handling, no wheels
  s.Handling = "tank";
  EXPECT_EQ(SpawnError(s, g), R"(vehicle rig: no handling "tank")");
  s = Car();
  s.Chassis.clear();
  EXPECT_EQ(SpawnError(s, g), "vehicle rig needs wheels, a chassis and a seat");
  s = Car();
  s.Seats.clear();
  EXPECT_EQ(SpawnError(s, g), "vehicle rig needs wheels, a chassis and a seat");
  s = Car();
  s.Wheels.clear();
  EXPECT_EQ(SpawnError(s, g), "vehicle rig needs wheels, a chassis and a seat");
  EXPECT_TRUE(g.All<Drivable>().empty());
  EXPECT_TRUE(g.All<vehicle::Shell>().empty());
}

TEST(Spawn, ComponentsAndChildrenInOrder) {
  Game g;
  std::vector<std::string> looked;
  auto spec = std::make_shared<const vehicle::Spec>(Car());
  vehicle::Look look = [&](korrin::EntityCommands& e, korrin::asset::Handle<korrin::render::Model> h) {
    looked.push_back(std::to_string(h.index));
    e.Insert(korrin::render::Model3d{h});
  };
  vehicle::WheelModels wheelModel = [](const std::string&) {
    korrin::asset::Handle<korrin::render::Model> h;
    h.index = 7;
    return h;
  };
  korrin::asset::Handle<korrin::render::Model> body;
  body.index = 3;
  const rl::Quaternion rot = rl::QuaternionFromAxisAngle({0, 1, 0}, 0.5f);
  g.WithCommands([&](korrin::Commands& cmd) {
    ASSERT_TRUE(vehicle::Spawn(cmd, "buggy", spec, body, wheelModel, look, {1, 2, 3}, rot).has_value());
  });
  EXPECT_EQ(looked, (std::vector<std::string>{"3", "7", "7", "7", "7"}));
  const auto roots = g.All<Drivable>();
  ASSERT_EQ(roots.size(), 1u);
  const Entity v = roots[0];
  auto& w = g.w();
  EXPECT_TRUE(w.Has<transform::Transform>(v));
  EXPECT_TRUE(w.Has<physics::Collider>(v));
  EXPECT_TRUE(w.Has<physics::ContinuousCollision>(v));
  EXPECT_TRUE(w.Has<physics::Vehicle>(v));
  EXPECT_TRUE(w.Has<physics::VehicleState>(v));
  EXPECT_TRUE(w.Has<physics::Velocity>(v));
  EXPECT_TRUE(w.Has<physics::Interpolated>(v));
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Static);
  EXPECT_EQ(g.Get<physics::Mass>(v).Value, 950);
  EXPECT_EQ(g.Get<physics::Material>(v), (physics::Material{0.4f, 0}));
  EXPECT_EQ(g.Get<physics::VehicleInput>(v).HandBrake, 1);
  const Drivable& d = g.Get<Drivable>(v);
  EXPECT_EQ(d.Name, "buggy");
  EXPECT_EQ(d.Handling.Mass, 950);
  EXPECT_EQ(d.Driver, Entity{});
  EXPECT_EQ(rl::Vector3Equals(d.Home.Translation, {1, 2, 3}), 1);
  const physics::Collider& col = g.Get<physics::Collider>(v);
  EXPECT_EQ(col.kind, physics::shapeConvexHull);
  EXPECT_TRUE(col.hasCenterOfMass);
  EXPECT_NEAR(col.centerOfMass.y, 0.38f, 1e-6);

  // Shell under the root; headlamps then the wheels (in the record's order) under the shell.
  const auto shells = g.All<vehicle::Shell>();
  ASSERT_EQ(shells.size(), 1u);
  EXPECT_EQ(w.Parent(shells[0]), v);
  const auto lamps = g.All<vehicle::Headlamp>();
  ASSERT_EQ(lamps.size(), 2u);  // derived mounts
  std::vector<std::pair<Entity, int>> wheels;
  g.Each<vehicle::WheelOf>([&](Entity e, vehicle::WheelOf* of) { wheels.emplace_back(e, of->Index); });
  ASSERT_EQ(wheels.size(), 4u);
  for (Entity l : lamps) {
    EXPECT_EQ(w.Parent(l), shells[0]);
    for (auto& [we, i] : wheels) EXPECT_LT(l.index, we.index);
  }
  std::sort(wheels.begin(), wheels.end());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(wheels[i].second, i);
    EXPECT_EQ(w.Parent(wheels[i].first), shells[0]);
    const auto& t = g.Get<transform::Transform>(wheels[i].first);
    // Left wheels (0, 2) unturned; the others half a turn about up.
    EXPECT_NEAR(std::fabs(t.Rotation.y), i % 2 == 0 ? 0 : 1, 1e-6) << i;
  }
}

TEST(Steer, UpsetPromptAndRightingTiming) {
  Game g;
  g.Pause(true);
  const Entity v = g.Vehicle(Car());
  g.SeatDriver(v);
  g.Step();
  auto& tr = g.Get<transform::Transform>(v);
  const float yaw = 0.7f;
  tr.Translation = {5, 0.5f, 5};
  tr.Rotation = rl::QuaternionMultiply(rl::QuaternionFromAxisAngle({0, 1, 0}, yaw),
                                       rl::QuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2));
  g.Step(55);
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Get out");
  g.Step(10);
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Key, "R");
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Hold to right the buggy");
  // Released early: the count restarts.
  g.Press(rl::KEY_R);
  g.Step(40);
  g.Release(rl::KEY_R);
  g.Step();
  EXPECT_EQ(g.Get<Drivable>(v).righting, 0);
  g.Press(rl::KEY_R);
  g.Step(55);
  EXPECT_LT(UpOf(g.Get<transform::Transform>(v).Rotation).y, 0.35f);
  g.Step(10);
  const auto& t = g.Get<transform::Transform>(v);
  EXPECT_NEAR(UpOf(t.Rotation).y, 1, 1e-5);
  EXPECT_NEAR(vehicle::yawOf(t.Rotation), yaw, 1e-5);
  EXPECT_NEAR(t.Translation.y, 2.0f, 1e-5);
  EXPECT_EQ(g.Get<Drivable>(v).upset, 0);
  g.Release(rl::KEY_R);
}

TEST(Steer, FallResetAndDriverGone) {
  Game g;
  g.Pause(true);
  const rl::Quaternion home = rl::QuaternionFromAxisAngle({0, 1, 0}, 1.0f);
  const Entity v = g.Vehicle(Car(), {3, 1, 4}, home);
  const Entity driver = g.SeatDriver(v);
  g.Step();
  g.Get<transform::Transform>(v).Translation = {50, -39.9f, 50};
  g.Step();
  EXPECT_EQ(g.Get<transform::Transform>(v).Translation.x, 50);  // not yet below -40
  g.Get<transform::Transform>(v).Translation = {50, -40.1f, 50};
  g.Get<transform::Transform>(v).Rotation = {0, 0, 0, 1};
  g.Get<physics::Velocity>(v) = {{0, -30, 0}, {1, 0, 0}};
  g.Step();
  const auto& t = g.Get<transform::Transform>(v);
  EXPECT_EQ(rl::Vector3Equals(t.Translation, {3, 2, 4}), 1);
  EXPECT_NEAR(t.Rotation.y, home.y, 1e-6);
  EXPECT_EQ(g.Get<physics::Velocity>(v).Linear.y, 0);
  // The driver left the seat some other way: the vehicle is released with the hand brake on.
  g.w().Remove<character::Seated>(driver);
  g.Step();
  EXPECT_EQ(g.Get<Drivable>(v).Driver, Entity{});
  const auto in = g.Get<physics::VehicleInput>(v);
  EXPECT_EQ(in.HandBrake, 1);
  EXPECT_EQ(in.Brake, 0);
  EXPECT_EQ(in.Forward, 0);
}

TEST(Steer, KeysBecomeInput) {
  Game g;
  g.Pause(true);
  const Entity v = g.Vehicle(Car());
  g.SeatDriver(v);
  g.Step();
  g.Press(rl::KEY_W);
  g.Press(rl::KEY_D);
  g.Press(rl::KEY_SPACE);
  g.Step(6);
  auto in = g.Get<physics::VehicleInput>(v);
  EXPECT_EQ(in.Forward, 1);
  EXPECT_NEAR(in.Right, 6 * 2.5f / 60, 1e-4);
  EXPECT_EQ(in.HandBrake, 1);
  g.Press(rl::KEY_S);  // S wins over W: at rest that is reverse
  g.Release(rl::KEY_D);
  g.Step();
  in = g.Get<physics::VehicleInput>(v);
  EXPECT_EQ(in.Forward, -1);
  EXPECT_NEAR(in.Right, 6 * 2.5f / 60 - 4.0f / 60, 1e-4);
  // Controls off: the last input stays.
  g.Res<character::Controls>()->Enabled = false;
  g.Release(rl::KEY_S);
  g.Step();
  EXPECT_EQ(g.Get<physics::VehicleInput>(v).Forward, -1);
}

// A player standing exactly at `feet` that the physics leaves where it is (it moves once in a
// very long while), on the ground.
Entity StillPlayer(Game& g, rl::Vector3 feet) {
  const Entity p = g.Player(feet);
  g.Get<physics::CharacterController>(p).Every = 1 << 20;
  g.Step(2);
  g.Get<transform::Transform>(p).Translation = {feet.x, feet.y + 0.9f, feet.z};
  g.Get<physics::CharacterController>(p).Grounded = true;
  return p;
}

TEST(Offer, DistancesAndHeightsAtTheBoundaries) {
  struct Case {
    rl::Vector3 at;  // vehicle position; its seat is 0.75 m above it
    bool offered;
  };
  for (const Case& c : std::vector<Case>{
           {{2.4f, 0, 0}, true},
           {{2.5f, 0, 0}, false},
           {{0, 0, -2.4f}, true},
           {{2.0f, 1.25f, 0}, true},     // seat 2.0 m above the feet
           {{2.0f, 1.35f, 0}, false},    // 2.1 m above
           {{2.0f, -1.75f, 0}, true},    // 1.0 m below
           {{2.0f, -1.875f, 0}, false},  // 1.125 m below
       }) {
    SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
    Game g;
    g.Ground();
    StillPlayer(g, {0, 0, 0});
    g.Vehicle(AxisSeatCar(), c.at);
    g.Step();
    const auto* p = g.Res<vehicle::Prompt>();
    EXPECT_EQ(p->Key == "E" && p->Text == "Drive the buggy", c.offered);
  }
}

TEST(Offer, NearestFreeVehicleAndNotWhilePaused) {
  Game g;
  g.Ground();
  StillPlayer(g, {0, 0, 0});
  g.Vehicle(AxisSeatCar(), {2.2f, 0, 0}, {0, 0, 0, 1}, "far");
  const Entity near = g.Vehicle(AxisSeatCar(), {-2.0f, 0, 0}, {0, 0, 0, 1}, "near");
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Drive the near");
  g.Get<Drivable>(near).Driver = g.w().SpawnWith(character::Seated{});
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Drive the far");
  g.Pause(true);
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Get out");  // the stand-in driver's prompt only
}

TEST(GetInAndOut, SeatsThePlayerThenStandsItUpAtAFreeExit) {
  Game g;
  g.Ground();
  const Entity p = StillPlayer(g, {0, 0, 0});
  const Entity v = g.Vehicle(Car(), {2.0f, 0, 0});
  g.Step();
  EXPECT_EQ(g.All<vehicle::Tyre>().size(), 4u);  // parked: tyre bodies
  g.Get<character::Intent>(p).Act = character::Anim::Interact;
  g.Press(rl::KEY_E);
  g.Step();
  EXPECT_EQ(g.Get<Drivable>(v).Driver, p);
  ASSERT_TRUE(g.w().Has<character::Seated>(p));
  EXPECT_FALSE(g.w().Has<physics::CharacterController>(p));
  const auto& seated = g.Get<character::Seated>(p);
  EXPECT_EQ(seated.Seat, v);
  EXPECT_EQ(seated.Anim, character::Anim::Drive);
  EXPECT_FALSE(seated.Hidden);
  EXPECT_EQ(g.Get<character::Intent>(p).Act, character::Anim::Idle);
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Dynamic);
  EXPECT_TRUE(g.Res<vehicle::Driving>()->Active());
  EXPECT_EQ(g.Res<vehicle::Driving>()->Vehicle, v);
  EXPECT_EQ(g.All<vehicle::Tyre>().size(), 0u);  // gone the same frame
  g.Release(rl::KEY_E);
  g.Step(30);
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Get out");
  EXPECT_NEAR(g.Res<vehicle::Driving>()->Camera, vehicle::chaseDistance(Car()), 1e-6);

  // Out on the first free exit (the left one, +x); E in the same frame offers no re-entry.
  g.Press(rl::KEY_E);
  g.Step();
  EXPECT_EQ(g.Get<Drivable>(v).Driver, Entity{});
  EXPECT_FALSE(g.w().Has<character::Seated>(p));
  EXPECT_TRUE(g.w().Has<physics::CharacterController>(p));
  EXPECT_FALSE(g.Res<vehicle::Driving>()->Active());
  const auto in = g.Get<physics::VehicleInput>(v);
  EXPECT_EQ(in.Brake, 1);
  EXPECT_EQ(in.HandBrake, 1);
  const rl::Vector3 at = g.Get<transform::Transform>(p).Translation;
  EXPECT_NEAR(at.x, 2.0f + 1.7f, 0.1f);
  // Waiting parks it and brings the tyre bodies back.
  g.Release(rl::KEY_E);
  g.Step(150);
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Static);
  g.Step();
  EXPECT_EQ(g.All<vehicle::Tyre>().size(), 4u);
}

TEST(GetInAndOut, BlockedExitsAndTooFast) {
  Game g;
  g.Ground();
  const Entity v = g.Vehicle(Car(), {0, 0, 0});
  // Walls over both exits.
  for (float x : {1.7f, -1.7f})
    g.w().SpawnWith(physics::Static, physics::Cuboid(0.8f, 3, 0.8f), transform::FromXYZ(x, 1.5f, -0.2f));
  g.Pause(true);
  const Entity d = g.SeatDriver(v);
  g.Step();
  g.Press(rl::KEY_E);
  g.Step();
  EXPECT_EQ(g.Get<Drivable>(v).Driver, d);
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Noting(), "No room to get out here");
  g.Release(rl::KEY_E);
  g.Step(125);  // the note lasts 2 s
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Noting(), "");
  // Above 4 m/s: no "Get out" prompt, and E asks to slow down.
  g.Get<physics::VehicleState>(v).Speed = 4.01f;
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Key, "");
  g.Press(rl::KEY_E);
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Noting(), "Slow down to get out");
  g.Release(rl::KEY_E);
  g.Get<physics::VehicleState>(v).Speed = -4.0f;
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Get out");
  // Reversing fast counts as fast: no prompt, and E asks to slow down instead of trying the exits.
  g.Step(125);
  g.Get<physics::VehicleState>(v).Speed = -4.01f;
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Key, "");
  g.Press(rl::KEY_E);
  g.Step();
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Noting(), "Slow down to get out");
}

// E pressed several times in one slow frame acts as presses one frame apart: getting in or out lands
// at the frame's end, so each press after the first acts in a frame of its own.
TEST(GetInAndOut, PressesOfOneFrameActOneAFrame) {
  // Whether the player drives after each of five frames, the presses made in the first (or one a
  // frame when `apart`); in frame `off` the controls are off, in frame `paused` the world is paused.
  auto driving = [](int presses, bool apart, int off, int paused) {
    Game g;
    g.Ground();
    StillPlayer(g, {0, 0, 0});
    const Entity v = g.Vehicle(Car(), {2.0f, 0, 0});
    g.Step();
    std::vector<bool> out;
    for (int f = 0; f < 5; ++f) {
      for (int i = 0; i < (apart ? (f < presses ? 1 : 0) : (f == 0 ? presses : 0)); ++i)
        g.Res<Keys>()->PressAgain(rl::KEY_E, 0);
      g.Res<character::Controls>()->Enabled = f != off;
      g.Pause(f == paused);
      g.Step();
      g.Release(rl::KEY_E);
      out.push_back(g.Get<Drivable>(v).Driver != Entity{});
    }
    return out;
  };
  struct Case {
    int presses;
    int off, paused;  // a frame, or -1
    std::vector<bool> want;
  };
  // A press that meets the controls off or the world paused is spent, as a real one would be.
  for (const Case& c :
       {Case{1, -1, -1, {true, true, true, true, true}}, Case{2, -1, -1, {true, false, false, false, false}},
        Case{3, -1, -1, {true, false, true, true, true}}, Case{2, 1, -1, {true, true, true, true, true}},
        Case{3, -1, 2, {true, false, false, false, false}}}) {
    const std::string row = std::to_string(c.presses) + " presses, off " + std::to_string(c.off) +
                            ", paused " + std::to_string(c.paused);
    EXPECT_EQ(driving(c.presses, false, c.off, c.paused), c.want) << row << ", in one frame";
    EXPECT_EQ(driving(c.presses, true, c.off, c.paused), c.want) << row << ", a frame apart";
  }
}

// The prompt names what E does next in every frame, the frame a seat change lands in too, as it
// would with the presses a frame apart; the presses yet to act wait in the vehicle's own count and
// never in the key state, where every system would read them.
TEST(GetInAndOut, ThePromptNamesWhatEDoesNextInEveryFrame) {
  for (const int presses : {2, 3}) {
    for (const bool apart : {false, true}) {
      SCOPED_TRACE(std::to_string(presses) + (apart ? " presses a frame apart" : " presses in one frame"));
      Game g;
      g.Ground();
      StillPlayer(g, {0, 0, 0});
      const Entity v = g.Vehicle(Car(), {2.0f, 0, 0});
      g.Step();
      const std::string drive = "Drive the " + g.Get<Drivable>(v).Name;
      ASSERT_EQ(g.Res<vehicle::Prompt>()->Text, drive);
      std::vector<std::string> shown;
      for (int f = 0; f < 5; ++f) {
        for (int i = 0; i < (apart ? (f < presses ? 1 : 0) : (f == 0 ? presses : 0)); ++i)
          g.Res<Keys>()->PressAgain(rl::KEY_E, 0);
        g.Step();
        g.Release(rl::KEY_E);
        const bool seated = g.Get<Drivable>(v).Driver != Entity{};
        EXPECT_EQ(g.Res<vehicle::Prompt>()->Key, "E") << "frame " << f;
        EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, seated ? "Get out" : drive) << "frame " << f;
        shown.push_back(g.Res<vehicle::Prompt>()->Text);
        EXPECT_EQ(g.Res<Keys>()->Presses(rl::KEY_E), 0) << "frame " << f;
      }
      const std::vector<std::string> want =
          presses == 2 ? std::vector<std::string>{"Get out", drive, drive, drive, drive}
                       : std::vector<std::string>{"Get out", drive, "Get out", "Get out", "Get out"};
      EXPECT_EQ(shown, want);
    }
  }
}

// Presses that cannot get out (too fast) are spent: none waits to act once the vehicle slows.
TEST(GetInAndOut, PressesTooFastAreSpent) {
  Game g;
  g.Ground();
  const Entity v = g.Vehicle(Car(), {0, 0, 0});
  g.Pause(true);
  const Entity d = g.SeatDriver(v);
  g.Step();
  g.Get<physics::VehicleState>(v).Speed = 6;
  g.Res<Keys>()->PressAgain(rl::KEY_E, 0);
  g.Res<Keys>()->PressAgain(rl::KEY_E, 0);
  g.Step();
  g.Release(rl::KEY_E);
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Noting(), "Slow down to get out");
  g.Get<physics::VehicleState>(v).Speed = 0;
  g.Step(3);
  EXPECT_EQ(g.Get<Drivable>(v).Driver, d);
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Get out");
  g.Press(rl::KEY_E);
  g.Step();
  EXPECT_EQ(g.Get<Drivable>(v).Driver, Entity{});
}

TEST(Settle, ParksAtTheSpeedBoundaryAndOffCoveredGround) {
  Game g;
  const Entity v = g.Vehicle(Car());
  g.Step();
  const auto settle = g.Alone(korrin::Fn4<&vehicle::settle>());
  auto run = [&](float speed, int frames) {
    g.Get<physics::RigidBody>(v) = physics::Dynamic;
    g.Get<Drivable>(v).still = 0;
    for (int i = 0; i < frames; ++i) {
      g.Get<physics::VehicleState>(v).Speed = speed;
      g.app.RunSchedule(settle);
    }
  };
  run(0.29f, 89);  // 1.483 s
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Dynamic);
  EXPECT_EQ(g.Get<physics::VehicleInput>(v).Brake, 1);
  run(0.29f, 91);  // 1.517 s
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Static);
  EXPECT_EQ(g.Get<Drivable>(v).still, 0);
  run(-0.3f, 200);
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Dynamic);
  EXPECT_EQ(g.Get<Drivable>(v).still, 0);
  // Off covered ground: parked on that step, moving or not.
  g.app.InsertResource(vehicle::Ground{[](float x, float) { return x < 10; }});
  g.Get<transform::Transform>(v).Translation.x = 11;
  run(5, 1);
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Static);
}

// ---- Impacts on people -------------------------------------------------------------------------

struct Crash : Game {
  Entity person;
  korrin::ScheduleName runOver{"x"};

  Crash() {
    Ground();
    physics::CharacterController cc;
    cc.Radius = 0.3f;
    cc.Height = 1.8f;
    person = w().SpawnWith(character::Character{}, cc, transform::FromXYZ(0, 0.9f, 0));
    runOver = Alone(korrin::Fn8<&vehicle::runOver>());
  }
  // A dynamic car whose front (z = 2.05) or back (z = -1.85) stops 5 cm short of the person.
  Entity CarTowards(float speed, bool fromBehind = false) {
    Pause(true);
    const rl::Quaternion r = fromBehind ? rl::QuaternionFromAxisAngle({0, 1, 0}, std::numbers::pi_v<float>)
                                        : rl::Quaternion{0, 0, 0, 1};
    const Entity v = Vehicle(Car(), {0, 0.2f, fromBehind ? 2.4f : -2.4f}, r);
    Get<physics::RigidBody>(v) = physics::Dynamic;
    Step();
    Get<physics::Velocity>(v).Linear = {0, 0, fromBehind ? -speed : speed};
    return v;
  }
  void Hit() {
    Pause(false);
    app.RunSchedule(runOver);
  }
  character::LifeState State() {
    auto* h = w().TryGet<character::Health>(person);
    return h ? h->State : character::LifeState::Healthy;
  }
};

TEST(Impact, SpeedsHeadOn) {
  for (auto [speed, want] : {std::pair{2.7f, character::LifeState::Healthy},
                             {2.78f, character::LifeState::Critical},
                             {8.3f, character::LifeState::Critical},
                             {8.34f, character::LifeState::Dead}}) {
    SCOPED_TRACE(speed);
    Crash c;
    const Entity v = c.CarTowards(speed);
    c.Hit();
    EXPECT_EQ(c.State(), want);
    if (want != character::LifeState::Healthy) {
      EXPECT_EQ(c.Get<character::Health>(c.person).Vehicle, v);
      EXPECT_NEAR(c.Get<character::Health>(c.person).ImpactSpeed, speed, 0.05f);
    }
  }
}

TEST(Impact, DriverParkedAndTheFasterVehicle) {
  {
    Crash c;
    const Entity v = c.CarTowards(9);
    c.Get<Drivable>(v).Driver = c.person;  // its own driver is never hit
    c.Hit();
    EXPECT_EQ(c.State(), character::LifeState::Healthy);
  }
  {
    Crash c;
    const Entity v = c.CarTowards(9);
    c.Get<physics::RigidBody>(v) = physics::Static;  // parked: hits nobody
    c.Hit();
    EXPECT_EQ(c.State(), character::LifeState::Healthy);
  }
  for (bool fasterFirst : {true, false}) {
    Crash c;
    const Entity a = c.CarTowards(fasterFirst ? 9.0f : 3.0f);
    const Entity b = c.CarTowards(fasterFirst ? 3.0f : 9.0f, true);
    c.Hit();
    EXPECT_EQ(c.State(), character::LifeState::Dead);
    EXPECT_EQ(c.Get<character::Health>(c.person).Vehicle, fasterFirst ? a : b);
  }
}

// Without a knock-down hook, the plugin knocks the person down itself: the controller gives way to
// the tumbling capsule, launched at 0.6 of the car's velocity plus the lift, with the matching spin.
TEST(Impact, WithoutAHookThePersonIsKnockedDownWithLaunchAndSpin) {
  for (auto [speed, fromBehind] : {std::pair{4.0f, false}, {9.0f, true}}) {
    SCOPED_TRACE(speed);
    Crash c;
    c.CarTowards(speed, fromBehind);
    c.Hit();
    const float along = fromBehind ? -speed : speed;
    const rl::Vector3 launch{0, std::min(0.15f * c.Get<character::Health>(c.person).ImpactSpeed, 3.0f),
                             0.6f * along};
    EXPECT_TRUE(c.w().Has<character::Downed>(c.person));
    EXPECT_FALSE(c.w().Has<physics::CharacterController>(c.person));
    const auto* v = c.w().TryGet<physics::Velocity>(c.person);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->Linear.x, launch.x, 1e-4f);
    EXPECT_NEAR(v->Linear.y, launch.y, 1e-4f);
    EXPECT_NEAR(v->Linear.z, launch.z, 1e-4f);
    const rl::Vector3 spin = character::knockDownSpin(launch);
    EXPECT_NEAR(v->Angular.x, spin.x, 1e-4f);
    EXPECT_NEAR(v->Angular.z, spin.z, 1e-4f);
    EXPECT_NE(v->Angular.x, 0);
  }
}

TEST(Impact, SecondHitsAndTheKnockDownSeam) {
  Crash c;
  std::vector<std::pair<character::Health, rl::Vector3>> calls;
  c.app.InsertResource(vehicle::KnockDown{[&](korrin::Commands& cmd, Entity e, const transform::Transform&,
                                              character::Health h, rl::Vector3 launch) {
    calls.emplace_back(h, launch);
    cmd.Entity(e).Insert(h);
  }});
  const Entity v = c.CarTowards(4);
  c.Hit();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first.State, character::LifeState::Critical);
  EXPECT_NEAR(calls[0].second.z, 0.6f * 4, 1e-4);
  EXPECT_NEAR(calls[0].second.y, 0.15f * calls[0].first.ImpactSpeed, 1e-4);
  // Critical again at a critical speed: unchanged, no second knock-down.
  c.Hit();
  EXPECT_EQ(calls.size(), 1u);
  // At a lethal speed on a person already down (no controller): dead, with the health only.
  c.w().Remove<physics::CharacterController>(c.person);
  const auto apply = c.Alone(korrin::Fn2([&](korrin::Commands* cmd, vehicle::impactPeople* people) {
    vehicle::applyVehicleImpact(*cmd, *people, vehicle::ImpactRules{}, c.person, {v, 9, {0, 0, 9}, {}});
  }));
  c.app.RunSchedule(apply);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(c.State(), character::LifeState::Dead);
  EXPECT_EQ(c.Get<character::Health>(c.person).ImpactSpeed, 9);
}

TEST(Impact, ContactEventsOfRecordedCarsAndPeople) {
  // A contact names the car on either side; the normal is turned to point from car to person.
  for (bool carIsA : {true, false}) {
    SCOPED_TRACE(carIsA);
    Crash c;
    const Entity v = c.CarTowards(6);
    c.Get<transform::Transform>(v).Translation.z = -10;  // recorded, but too far for a sweep
    c.Step();                                            // the car's body follows its transform
    c.Get<physics::Velocity>(v).Linear = {0, 0, 6};
    c.Hit();
    EXPECT_EQ(c.State(), character::LifeState::Healthy);
    EXPECT_TRUE(c.Res<vehicle::impactMemory>()->cars.contains(v));
    EXPECT_TRUE(c.Res<vehicle::impactMemory>()->people.contains(c.person));
    physics::CollisionStarted ev;
    ev.A = carIsA ? v : c.person;
    ev.B = carIsA ? c.person : v;
    ev.Point = {0, 0.9f, -0.3f};
    ev.Normal = carIsA ? rl::Vector3{0, 0, 1} : rl::Vector3{0, 0, -1};
    const auto send =
        c.Alone(korrin::Fn1([ev](korrin::EventWriter<physics::CollisionStarted>* w) { w->Send(ev); }));
    const auto contacts = c.Alone(korrin::Fn5<&vehicle::impactContacts>());
    c.app.RunSchedule(send);
    c.app.RunSchedule(contacts);
    EXPECT_EQ(c.State(), character::LifeState::Critical);
    EXPECT_NEAR(c.Get<character::Health>(c.person).ImpactSpeed, 6, 1e-4);
  }
  // The car's own driver in a contact is never hit.
  Crash c;
  const Entity v = c.CarTowards(9);
  c.Get<Drivable>(v).Driver = c.person;
  c.Hit();
  physics::CollisionStarted ev{v, c.person, {0, 0.9f, -0.3f}, {0, 0, 1}};
  c.app.RunSchedule(
      c.Alone(korrin::Fn1([ev](korrin::EventWriter<physics::CollisionStarted>* w) { w->Send(ev); })));
  c.app.RunSchedule(c.Alone(korrin::Fn5<&vehicle::impactContacts>()));
  EXPECT_EQ(c.State(), character::LifeState::Healthy);
}

TEST(Impact, NoteOnlyForThePlayersVehicle) {
  Crash c;
  const Entity v = c.CarTowards(9);
  c.Hit();
  EXPECT_EQ(c.Res<vehicle::Prompt>()->Noting(), "");
  Crash d;
  const Entity w = d.CarTowards(3);
  d.Res<vehicle::Driving>()->Vehicle = w;
  d.Hit();
  EXPECT_EQ(d.Res<vehicle::Prompt>()->Noting(), "Character critically injured");
  (void)v;
}

TEST(Pedestrians, ThinnedControllersStepEveryStepNearAMovingVehicle) {
  physics::CharacterController cc;
  cc.Radius = 0.3f;
  cc.Height = 1.8f;
  cc.Every = 4;
  const float dt = 1.0f / 60;
  // Path over (4 + 1) steps at 12 m/s: 1 m; reach 0.9 + 1 + 2 = 3.9 m.
  const vehicle::movingChassis car{{0, 0, 0}, {0, 0, 12}, 1};
  EXPECT_TRUE(vehicle::pedestrianInReach(car, {3.9f, 0, 1}, cc, dt));
  EXPECT_FALSE(vehicle::pedestrianInReach(car, {3.95f, 0, 1}, cc, dt));
  EXPECT_TRUE(vehicle::pedestrianInReach(car, {0, 0, 4.85f}, cc, dt));
  EXPECT_FALSE(vehicle::pedestrianInReach(car, {0, 0, 4.95f}, cc, dt));
  EXPECT_TRUE(vehicle::pedestrianInReach({{0, 0, 0}, {}, 1}, {3.9f, 0, 0}, cc, dt));

  Game g;
  g.Ground();
  const Entity near = g.w().SpawnWith(cc, transform::FromXYZ(3, 0.9f, 0));
  const Entity far = g.w().SpawnWith(cc, transform::FromXYZ(30, 0.9f, 0));
  const Entity v = g.Vehicle(Car());
  g.Get<physics::RigidBody>(v) = physics::Dynamic;
  g.Step();
  g.Get<physics::Velocity>(v).Linear = {0, 0, 5};
  const auto prepare = g.Alone(korrin::Fn4<&vehicle::preparePedestrians>());
  const auto restore = g.Alone(korrin::Fn2<&vehicle::restorePedestrianSteps>());
  g.app.RunSchedule(prepare);
  EXPECT_EQ(g.Get<physics::CharacterController>(near).Every, 1);
  EXPECT_EQ(g.Get<physics::CharacterController>(far).Every, 4);
  g.app.RunSchedule(restore);
  EXPECT_EQ(g.Get<physics::CharacterController>(near).Every, 4);
  // Over whole steps the interval is back after each write-back.
  g.Step(3);
  EXPECT_EQ(g.Get<physics::CharacterController>(near).Every, 4);
}

// Systems that only look at vehicles and people leave what the physics plugin watches unchanged in
// the store's eyes; otherwise its change passes would revisit every vehicle on every step.
TEST(ChangeDetection, ReadersLeaveWatchedComponentsUnchanged) {
  Game g;
  g.Ground();
  physics::CharacterController cc;
  cc.Radius = 0.3f;
  cc.Height = 1.8f;
  cc.Every = 4;
  const Entity person = g.w().SpawnWith(character::Character{}, cc, transform::FromXYZ(3, 0.9f, 0));
  const Entity v = g.Vehicle(Car());
  g.Get<physics::RigidBody>(v) = physics::Dynamic;
  g.Step();
  g.Get<physics::Velocity>(v).Linear = {0, 0, 5};
  const struct {
    const char* name;
    korrin::ScheduleName schedule;
  } cases[] = {
      {"runOver", g.Alone(korrin::Fn8<&vehicle::runOver>())},
      {"preparePedestrians", g.Alone(korrin::Fn4<&vehicle::preparePedestrians>())},
      {"present", g.Alone(korrin::Fn8<&vehicle::present>())},
      {"tyres", g.Alone(korrin::Fn3<&vehicle::tyres>())},
  };
  auto& w = g.w();
  const korrin::ecs::ComponentId watched[] = {w.ComponentIdOf<transform::Transform>(),
                                              w.ComponentIdOf<physics::Velocity>(),
                                              w.ComponentIdOf<physics::RigidBody>()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t mark = w.ChangeMark();
    g.app.RunSchedule(c.schedule);
    for (korrin::ecs::ComponentId id : watched)
      EXPECT_FALSE(w.ChangedSince(v, id, mark)) << "component " << id;
    EXPECT_FALSE(w.ChangedSince(person, watched[0], mark));
  }
  // The systems did look: the moving car put the person nearby on every step.
  EXPECT_EQ(g.Get<physics::CharacterController>(person).Every, 1);
}

TEST(Present, BeforeTheFirstRecordedStepTheRootPoseShows) {
  // Driven before any fixed step recorded a pose (physics paused from the start): the shell keeps
  // the root's pose instead of jumping to the world origin.
  Game g;
  g.Pause(true);
  const Entity v = g.Vehicle(Car(), {20, 1, 30});
  g.SeatDriver(v);
  g.Step(3);
  ASSERT_FALSE(g.Get<physics::Interpolated>(v).ready);
  for (Entity s : g.All<vehicle::Shell>())
    EXPECT_NEAR(rl::Vector3Length(g.Get<transform::Transform>(s).Translation), 0, 1e-6);
  EXPECT_EQ(rl::Vector3Equals(g.Res<vehicle::Driving>()->Pose.Translation, {20, 1, 30}), 1);
}

TEST(Present, DrivingRecordWheelsAndPause) {
  Game g;
  g.Ground();
  const Entity v = g.Vehicle(Car(), {0, 0.1f, 0});
  g.Step();
  EXPECT_FALSE(g.Res<vehicle::Driving>()->Active());
  g.SeatDriver(v);
  g.Step(20);
  const auto* d = g.Res<vehicle::Driving>();
  EXPECT_EQ(d->Vehicle, v);
  EXPECT_EQ(d->Name, "buggy");
  // Wheel models follow the wheel states while dynamic.
  const auto& st = g.Get<physics::VehicleState>(v);
  ASSERT_EQ(st.Wheels.size(), 4u);
  g.Each<vehicle::WheelOf>([&](Entity e, vehicle::WheelOf* of) {
    const auto& t = g.Get<transform::Transform>(e);
    EXPECT_NEAR(t.Translation.y, st.Wheels[of->Index].Transform.Translation.y, 1e-6);
  });
  // Paused: the shell shows the latest fixed-step pose (alpha 1), which is the root's own pose.
  g.Pause(true);
  g.app.Tick(g.Res<korrin::FixedTime>()->Timestep / 2);
  for (Entity s : g.All<vehicle::Shell>()) {
    const auto& t = g.Get<transform::Transform>(s);
    EXPECT_NEAR(rl::Vector3Length(t.Translation), 0, 1e-5);
  }
}

}  // namespace
