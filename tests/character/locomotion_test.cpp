// Player input, locomotion and facing: the numeric rules as tables, then the systems on a world.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace {

using character::Anim;
using chartest::Game;
namespace physics = korrin::physics;
namespace input = korrin::input;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float dt = 1.0f / 60;

float len(rl::Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(Relative, TurnsInputIntoTheCameraFrame) {
  struct Case {
    rl::Vector3 dir, forward, want;
  };
  const float h = std::sqrt(0.5f);
  for (Case c : std::vector<Case>{
           {{h, 0, -h}, {0, 0, -1}, {h, 0, -h}},      // W and D, camera along −Z
           {{0, 0, -1}, {1, 0, 0}, {1, 0, 0}},        // W follows the camera's forward
           {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}},         // D goes to its right
           {{0, 0, -1}, {0, -1, 0}, {0, 0, -1}},      // camera straight down: W is world −Z
           {{0, 0, -1}, {0, -5, 2e-7f}, {0, 0, -1}},  // horizontal part below 1e-6 counts as none
           {{0, 0, -1}, {0, 3, 4}, {0, 0, 1}},        // only the horizontal part counts
       }) {
    const rl::Vector3 got = character::relative(c.dir, c.forward);
    EXPECT_NEAR(got.x, c.want.x, 1e-5f);
    EXPECT_NEAR(got.z, c.want.z, 1e-5f);
  }
}

// The walk velocity eases toward walking and running speed at rate 5/s, never faster than
// 8 m/s², snaps within 0.02 m/s, and brakes at rate 10/s and 16 m/s².
TEST(Ease, SpeedPlateausAtWalkAndRunSpeed) {
  const character::Character c = character::Default();
  struct Case {
    float from, to;
    int steps;   // fixed steps run
    float want;  // speed after them
  };
  const float firstWalk = (1 - std::exp(-5 * dt)) * 1.6f;
  for (Case k : std::vector<Case>{
           {0, 1.6f, 1, firstWalk},                               // exponential step, below the cap
           {0, 4.6f, 1, 8 * dt},                                  // capped at 8 m/s²
           {0, 4.6f, 10, 80 * dt},                                // still capped
           {1.6f, 0, 1, 1.6f - (1 - std::exp(-10 * dt)) * 1.6f},  // braking: rate 10/s
           {4.6f, 0, 1, 4.6f - 16 * dt},                          // braking capped at 16 m/s²
           {1.59f, 1.6f, 1, 1.6f},                                // within 0.02: snaps
           {0, 1.6f, 600, 1.6f},                                  // plateau: exactly walking speed
           {0, 4.6f, 600, 4.6f},                                  // plateau: exactly running speed
       }) {
    rl::Vector3 v{k.from, 0, 0};
    for (int i = 0; i < k.steps; ++i) {
      const float m = len(v) > k.to ? 2.0f : 1.0f;
      v = character::ease(v, {k.to, 0, 0}, c.Ease * m, character::accel(c.Accel) * m, dt);
    }
    EXPECT_NEAR(v.x, k.want, 1e-5f) << k.from << " → " << k.to << " in " << k.steps;
  }
  EXPECT_EQ(character::accel(0), std::numeric_limits<float>::max());
  EXPECT_EQ(character::accel(-1), std::numeric_limits<float>::max());
}

TEST(Stride, FollowsTheFacingTurnedAtMostFiftyDegrees) {
  struct Case {
    float yaw;
    rl::Vector3 move;
    float share, dirYaw;
  };
  const float fifty = 0.87266463f;
  for (Case c : std::vector<Case>{
           {0, {0, 0, 1}, 1, 0},          // straight ahead
           {0, {1, 0, 0}, 0.31f, fifty},  // right angle: 50° toward it
           {0, {-1, 0, 0}, 0.31f, -fifty},
           {0, {0, 0, -1}, 0.08f, fifty},    // straight behind: wrapAngle(π) = +π
           {pi / 2, {1, 0, 0}, 1, pi / 2},   // facing +X, input +X
           {3.0f, {0, 0, -1}, 0.9908f, pi},  // across the ±π seam
       }) {
    const character::Stride s = character::stride(c.yaw, c.move);
    EXPECT_NEAR(s.share, c.share, 1e-3f) << c.yaw;
    EXPECT_NEAR(character::wrapAngle(std::atan2(s.direction.x, s.direction.z) - c.dirYaw), 0, 1e-4f) << c.yaw;
  }
}

TEST(Airborne, KeepsAirControlNearTheTakeOffHeading) {
  struct Case {
    rl::Vector3 launch, want, got;
  };
  const float b = 0.17453292f;
  for (Case c : std::vector<Case>{
           {{0.05f, 0, 0}, {4.6f, 0, 0}, {0, 0, 0}},                          // standing take-off
           {{0, 0, 3}, {0, 0, 0}, {0, 0, 3}},                                 // no input
           {{0, 0, 3}, {0, 0, 4.6f}, {0, 0, 3}},                              // at most take-off speed
           {{0, 0, 3}, {4.6f, 0, 0}, {3 * std::sin(b), 0, 3 * std::cos(b)}},  // bent by 10° at most
           {{0, 0, 3}, {0, 0, -4.6f}, {0, 0, 1.5f}},                          // steering back: half speed
           {{0, 0, 3}, {1, 0, 0.2f}, {1.0198f * std::sin(b), 0, 1.0198f * std::cos(b)}},  // slower input
       }) {
    const rl::Vector3 got = character::airborne(c.launch, c.want);
    EXPECT_NEAR(got.x, c.got.x, 1e-4f);
    EXPECT_NEAR(got.z, c.got.z, 1e-4f);
  }
}

TEST(TurnToward, AcceleratesCapsStopsAndKeepsItsWayAtTheTie) {
  struct Case {
    const char* what;
    float yaw, rate, target, top;
    float wantYaw, wantRate;
  };
  const float a = 30;
  for (Case c : std::vector<Case>{
           {"at rest on target", 0.5f, 0, 0.5f, 7, 0.5f, 0},
           {"accelerates by accel × dt", 0, 0, 1, 7, 0.5f * dt, 0.5f},
           {"capped at the top rate", 0, 7, 3, 7, 7 * dt, 7},
           {"slows so it can stop: √(2·a·|d|)", 0, 7, 0.5f, 7, 6.5f * dt, 6.5f},
           {"arrives and resets", 0, 3, 0.04f, 7, 0.04f, 0},
           {"tie at rest turns positive", 0, 0, pi, 7, 0.5f * dt, 0.5f},
           {"tie keeps a negative turn", 0, -7, pi, 7, -7 * dt, -7},
           {"179.95° keeps a negative turn", 0, -7, 3.1407193f, 7, -7 * dt, -7},
           {"179.95° at rest turns toward it", 0, 0, 3.1407193f, 7, 0.5f * dt, 0.5f},
       }) {
    const character::Turn t = character::turnToward(c.yaw, c.rate, c.target, c.top, a, dt);
    EXPECT_NEAR(t.yaw, c.wantYaw, 1e-5f) << c.what;
    EXPECT_NEAR(t.rate, c.wantRate, 1e-5f) << c.what;
  }
}

TEST(TurnRate, TopsOutLowerAtSpeed) {
  const character::Character c = character::Default();
  for (auto [speed, want] :
       std::vector<std::pair<float, float>>{{0, 7}, {2.3f, 7 * (1 - 0.275f)}, {4.6f, 3.15f}, {9, 3.15f}})
    EXPECT_NEAR(character::turnRate(c, speed), want, 1e-4f) << speed;
  character::Character still = c;
  still.RunSpeed = 0;
  EXPECT_EQ(character::turnRate(still, 3), 7);
}

TEST(Angles, WrapIntoHalfOpenRangeAndYawOfARotation) {
  for (auto [a, want] : std::vector<std::pair<float, float>>{
           {0, 0}, {pi, pi}, {-pi, pi}, {3 * pi, pi}, {2 * pi + 0.5f, 0.5f}, {-pi - 0.5f, pi - 0.5f}})
    EXPECT_NEAR(character::wrapAngle(a), want, 1e-5f) << a;
  for (float yaw : {0.0f, 0.7f, -2.0f, pi / 2})
    EXPECT_NEAR(character::yawOf(rl::QuaternionFromAxisAngle({0, 1, 0}, yaw)), yaw, 1e-5f);
  EXPECT_NEAR(character::toward(0, 1, 0.3f), 0.3f, 1e-6f);
  EXPECT_NEAR(character::toward(0, -1, 0.3f), -0.3f, 1e-6f);
  EXPECT_EQ(character::toward(0.9f, 1, 0.3f), 1);
}

// ---- Systems on a world -------------------------------------------------------------------------

character::Plugin oneSkin() {
  character::Plugin p;
  p.Models = {{"man.glb", {{Anim::Idle, {.Name = "Idle"}}, {Anim::Punch, {.Name = "Punch"}}}, 1}};
  return p;
}

struct World : testing::Test {
  Game g{oneSkin(), {{"man.glb", 1.8f}}};
  korrin::Entity root, body;
  void SetUp() override {
    g.clips = {{"Idle", 121}, {"Punch", 61}};
    g.app.InsertResource(input::ButtonInput<input::Key>{});
    g.Step();
    std::tie(root, body) = g.Spawn(0, {0, 0, 0});
  }
  input::ButtonInput<input::Key>& keys() { return *g.Res<input::ButtonInput<input::Key>>(); }
};

TEST_F(World, PlayerInputReadsKeysInTheCameraFrameAndTogglesHeldActs) {
  g.app.World.InsertWith(root, character::Player{});
  auto in = g.Alone(korrin::Fn4<&character::playerInput>());
  g.Res<character::View>()->Forward = {0, 0, -1};
  auto& intent = g.Get<character::Intent>(root);
  struct Step {
    std::vector<input::Key> press, release;
    rl::Vector3 move;
    Anim hold;
  };
  const float h = std::sqrt(0.5f);
  for (const Step& s : std::vector<Step>{
           {{rl::KEY_W, rl::KEY_D}, {}, {h, 0, -h}, Anim::Idle},
           {{rl::KEY_A}, {rl::KEY_W}, {0, 0, 0}, Anim::Idle},  // A and D cancel
           {{rl::KEY_T}, {rl::KEY_A, rl::KEY_D}, {0, 0, 0}, Anim::Talk},
           {{}, {rl::KEY_T}, {0, 0, 0}, Anim::Talk},   // held keys do not toggle again
           {{rl::KEY_G}, {}, {0, 0, 0}, Anim::Dance},  // another held act replaces it
           {{rl::KEY_T}, {rl::KEY_G}, {0, 0, 0}, Anim::Talk},
           {{rl::KEY_T}, {rl::KEY_T}, {0, 0, 0}, Anim::Idle},             // pressed again: toggled off
           {{rl::KEY_T, rl::KEY_T}, {rl::KEY_T}, {0, 0, 0}, Anim::Idle},  // twice in a frame: on, off
           {{rl::KEY_T, rl::KEY_T, rl::KEY_T}, {rl::KEY_T}, {0, 0, 0}, Anim::Talk},
       }) {
    keys().Clear();
    for (auto k : s.release) keys().Release(k);
    for (auto k : s.press) keys().PressAgain(k, 0);
    g.app.RunSchedule(in);
    EXPECT_NEAR(intent.Move.x, s.move.x, 1e-5f);
    EXPECT_NEAR(intent.Move.z, s.move.z, 1e-5f);
    EXPECT_EQ(intent.Hold, s.hold);
  }
  // Space clears a held act and requests a jump.
  intent.Hold = Anim::Dance;
  keys().Clear();
  keys().Press(rl::KEY_SPACE);
  keys().Press(rl::KEY_F);
  keys().Press(rl::KEY_LEFT_SHIFT);
  g.app.RunSchedule(in);
  EXPECT_EQ(intent.Hold, Anim::Idle);
  EXPECT_TRUE(intent.Jump);
  EXPECT_TRUE(intent.Run);
  EXPECT_EQ(intent.Act, Anim::Punch);
  // Disabled controls clear everything pending.
  g.Res<character::Controls>()->Enabled = false;
  intent.Slide = intent.Roll = true;
  g.app.RunSchedule(in);
  EXPECT_FALSE(intent.Jump || intent.Slide || intent.Roll || intent.Run);
  EXPECT_EQ(intent.Act, Anim::Idle);
}

// The presses of one slow frame act in the order made, as presses a frame apart would: each toggle
// flips the held act in turn, a later act or jump ends it, and of the acts the first made acts
// (a later one would meet its clip playing).
TEST_F(World, PressesOfOneFrameActInTheOrderMadeAsAFrameApart) {
  g.app.World.InsertWith(root, character::Player{});
  auto in = g.Alone(korrin::Fn4<&character::playerInput>());
  auto& intent = g.Get<character::Intent>(root);
  struct Case {
    std::vector<input::Key> presses;
    Anim hold, act;
  };
  // The hold and the first act after the presses, all in one frame or one a frame.
  auto run = [&](const std::vector<input::Key>& presses, bool apart) {
    intent = character::Intent{};
    keys().Clear();
    Anim act = Anim::Idle;
    for (std::size_t i = 0; i < presses.size(); ++i) {
      keys().PressAgain(presses[i], 0);
      if (apart || i + 1 == presses.size()) {
        g.app.RunSchedule(in);
        if (act == Anim::Idle) act = intent.Act;
        intent.Act = Anim::Idle;
        for (input::Key k : presses) keys().Release(k);
        keys().Clear();
      }
    }
    return std::pair{intent.Hold, act};
  };
  for (const Case& c : std::vector<Case>{
           {{rl::KEY_T, rl::KEY_G}, Anim::Dance, Anim::Idle},
           {{rl::KEY_G, rl::KEY_T}, Anim::Talk, Anim::Idle},
           {{rl::KEY_T, rl::KEY_G, rl::KEY_G}, Anim::Idle, Anim::Idle},
           {{rl::KEY_T, rl::KEY_SPACE}, Anim::Idle, Anim::Idle},
           {{rl::KEY_SPACE, rl::KEY_T}, Anim::Talk, Anim::Idle},
           {{rl::KEY_T, rl::KEY_E}, Anim::Idle, Anim::Interact},
           {{rl::KEY_E, rl::KEY_G}, Anim::Dance, Anim::Interact},
           {{rl::KEY_F, rl::KEY_E}, Anim::Idle, Anim::Punch},
           {{rl::KEY_E, rl::KEY_F}, Anim::Idle, Anim::Interact},
           {{rl::KEY_Q, rl::KEY_F, rl::KEY_E}, Anim::Idle, Anim::PickUp},
       }) {
    std::string name;
    for (input::Key k : c.presses) name += std::to_string(k) + " ";
    SCOPED_TRACE(name);
    EXPECT_EQ(run(c.presses, false), std::pair(c.hold, c.act)) << "in one frame";
    EXPECT_EQ(run(c.presses, true), std::pair(c.hold, c.act)) << "a frame apart";
  }
}

TEST_F(World, LocomotionWalksRunsJumpsAndDropsAJumpDuringAnAct) {
  auto& intent = g.Get<character::Intent>(root);
  auto& cc = g.Get<physics::CharacterController>(root);
  intent.Move = {0, 0, 1};  // straight ahead of the spawn facing
  g.Step(240);
  EXPECT_NEAR(len(cc.Walk), 1.6f, 1e-4f);
  EXPECT_NEAR(std::sqrt(cc.Velocity.x * cc.Velocity.x + cc.Velocity.z * cc.Velocity.z), 1.6f, 0.05f);
  intent.Run = true;
  g.Step(240);
  EXPECT_NEAR(len(cc.Walk), 4.6f, 1e-4f);
  EXPECT_TRUE(cc.Grounded);

  intent.Jump = true;
  g.Step(3);
  EXPECT_FALSE(intent.Jump);
  EXPECT_FALSE(cc.Grounded);
  EXPECT_GT(g.Get<korrin::transform::Transform>(root).Translation.y, 0.95f);
  // A second press in mid-air is dropped: the rise only slows.
  intent.Jump = true;
  const float rising = cc.Velocity.y;
  g.Step(1);
  EXPECT_FALSE(intent.Jump);
  EXPECT_LT(cc.Velocity.y, rising);
  g.Step(120);
  EXPECT_TRUE(cc.Grounded);

  intent = {};
  g.Step(120);
  auto& st = g.Get<character::State>(body);
  st.Current = Anim::Punch;  // an act is playing
  intent.Jump = true;
  g.Step(1);
  EXPECT_FALSE(intent.Jump);
  EXPECT_LE(cc.Velocity.y, 0);
}

// On stairs the walking speed is capped at 0.9 m/s and the running speed at 1.8 m/s; a partial
// input scales the capped speed.
TEST_F(World, StairsCapTheSpeedOnTheGround) {
  auto& intent = g.Get<character::Intent>(root);
  auto& cc = g.Get<physics::CharacterController>(root);
  auto& st = g.Get<character::State>(body);
  auto loco = g.Alone(korrin::Fn4<&character::locomote>());
  struct Case {
    bool run;
    float wish;  // length of the move input
    float want;  // walk speed it settles at (m/s)
  };
  for (const Case c : std::vector<Case>{{false, 1, 0.9f}, {true, 1, 1.8f}, {false, 0.25f, 0.225f}}) {
    intent = {};
    intent.Move = {0, 0, c.wish};
    intent.Run = c.run;
    cc.Walk = {};
    for (int i = 0; i < 240; ++i) {
      st.stairs = 1;
      cc.Grounded = true;
      g.app.RunSchedule(loco);
    }
    EXPECT_NEAR(len(cc.Walk), c.want, 1e-3f) << (c.run ? "run" : "walk") << " " << c.wish;
  }
}

TEST_F(World, FacingTurnsTowardTheMoveAndDecaysWithoutInput) {
  auto& intent = g.Get<character::Intent>(root);
  auto& xf = g.Get<korrin::transform::Transform>(body);
  auto& st = g.Get<character::State>(body);
  intent.Move = {1, 0, 0};
  g.Step(60);
  EXPECT_NEAR(character::yawOf(xf.Rotation), pi / 2, 1e-4f);
  EXPECT_EQ(st.turn, 0);  // arrived: the turn rate reset
  intent.Move = {-1, 0, 0};
  g.Step(2);
  EXPECT_GT(st.turn, 0);  // a half turn keeps the way it starts
  intent.Move = {};
  const float before = st.turn;
  g.Step(1);
  EXPECT_NEAR(st.turn, std::max(before - 30 * dt, 0.0f), 1e-4f);
}

// W walks away from the camera: the body's +Z, the way the model's face looks, turns to the
// camera's horizontal forward and the character moves along it, for cameras on every side.
TEST_F(World, WalkingAwayFromTheCameraTurnsTheBodyAwayFromIt) {
  g.app.World.InsertWith(root, character::Player{});
  keys().Press(rl::KEY_W);
  const auto& at = g.Get<korrin::transform::Transform>(root);
  const auto& xf = g.Get<korrin::transform::Transform>(body);
  for (const rl::Vector3 camera : {rl::Vector3{0, -0.3f, -1}, rl::Vector3{0, -0.3f, 1}, rl::Vector3{1, 0, 0},
                                   rl::Vector3{-0.6f, -0.5f, 0.8f}}) {
    g.Res<character::View>()->Forward = camera;
    g.Step(150);
    const rl::Vector3 from = at.Translation;
    g.Step(30);
    const float n = std::sqrt(camera.x * camera.x + camera.z * camera.z);
    const rl::Vector3 away{camera.x / n, 0, camera.z / n};
    const rl::Vector3 facing = rl::Vector3RotateByQuaternion({0, 0, 1}, xf.Rotation);
    const rl::Vector3 moved = at.Translation - from;
    EXPECT_GT(facing.x * away.x + facing.z * away.z, 0.999f) << camera.x << ", " << camera.z;
    EXPECT_GT((moved.x * away.x + moved.z * away.z) / len(moved), 0.99f) << camera.x << ", " << camera.z;
  }
}

}  // namespace
