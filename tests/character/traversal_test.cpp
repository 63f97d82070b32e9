// Traversal: the timing and path helpers as tables, then crouch, slide, roll, vault, mantle, wall
// kicks and ladders in headless physics scenes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using character::Anim;
using chartest::Game;
namespace physics = korrin::physics;
namespace transform = korrin::transform;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float dt = 1.0f / 60;

float flat(rl::Vector3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// ---- Helpers ------------------------------------------------------------------------------------

TEST(TraversalHelpers, RollClipFollowsItsKeys) {
  struct Case {
    float u, phase;
  };
  for (Case c : std::vector<Case>{{0, 0},
                                  {0.05f, 0.045f},
                                  {0.1f, 0.09f},
                                  {0.4f, 0.3f},
                                  {0.5f, 0.3f + 0.1f * 0.25f / 0.15f},  // 0.4667: half a roll
                                  {0.55f, 0.55f},
                                  {0.8f, 0.8f},
                                  {1, 1},
                                  {1.5f, 1}}) {
    EXPECT_NEAR(character::rollClip(c.u), c.phase, 1e-5f) << c.u;
  }
}

TEST(TraversalHelpers, DirectionEaseAndTraversalTime) {
  EXPECT_EQ(flat(character::direction({0.009f, 0, 0})), 0);  // squared length below 0.0001
  EXPECT_NEAR(character::direction({0.011f, 0, 0}).x, 1, 1e-6f);
  EXPECT_NEAR(character::direction({3, 0, 4}).z, 0.8f, 1e-6f);
  EXPECT_FLOAT_EQ(character::easeTraversal(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(character::easeTraversal(0.25f), 0.15625f);
  character::Traversal s;
  s.Elapsed = 0.4f;
  EXPECT_FLOAT_EQ(character::traversalTime(s, dt, 1), 0.4f);
  EXPECT_FLOAT_EQ(character::traversalTime(s, dt, 0), 0.4f - dt);
  EXPECT_FLOAT_EQ(character::traversalTime(s, dt, 0.5f), 0.4f - dt / 2);
}

TEST(TraversalHelpers, PathsGoUpAcrossAndDown) {
  character::Traversal s;
  s.Start = {0, 0.9f, 0};
  s.Lift = {0, 2, 0};
  s.End = {0, 1.8f, 1};
  struct Case {
    float u;
    rl::Vector3 at;
  };
  for (Case c : std::vector<Case>{{0, {0, 0.9f, 0}},
                                  {0.2f, {0, 1.45f, 0}},
                                  {0.4f, {0, 2, 0}},
                                  {0.625f, {0, 2, 0.5f}},
                                  {0.85f, {0, 2, 1}},
                                  {1, {0, 1.8f, 1}}}) {
    const rl::Vector3 p = character::pathPosition(s, c.u);
    EXPECT_NEAR(p.y, c.at.y, 1e-5f) << c.u;
    EXPECT_NEAR(p.z, c.at.z, 1e-5f) << c.u;
  }
  // A top exit: climbs on to 0.91 below the exit height, rises, steps over in 0.6 s and holds.
  character::Traversal e;
  e.ExitTop = true;
  e.Start = {0, 2.2f, 0};
  e.End = {0, 3.9f, 1};
  e.Lift = {0, 3.9f, 0};
  for (Case c : std::vector<Case>{{0, {0, 2.2f, 0}},
                                  {0.466667f, {0, 2.99f, 0}},
                                  {0.7f, {0, 3.9f, 0}},
                                  {0.8f, {0, 3.9f, 0.5f}},
                                  {0.9f, {0, 3.9f, 1}},
                                  {1, {0, 3.9f, 1}}}) {
    const rl::Vector3 p = character::ladderExitPosition(e, c.u);
    EXPECT_NEAR(p.y, c.at.y, 1e-4f) << c.u;
    EXPECT_NEAR(p.z, c.at.z, 1e-4f) << c.u;
  }
  e.ExitTop = false;  // the bottom exit eases straight to the end
  EXPECT_NEAR(character::ladderExitPosition(e, 0.5f).y, 3.05f, 1e-5f);
  EXPECT_NEAR(character::ladderExitPosition(e, 2).z, 1, 1e-5f);
}

TEST(TraversalHelpers, SlideSteersInsideItsConeAndIgnoresBackwardInput) {
  const float h = std::sqrt(0.5f);
  struct Case {
    float yaw;         // current direction
    rl::Vector3 move;  // held input
    int steps;         // fixed steps
    float want;        // yaw after them
  };
  for (Case c : std::vector<Case>{
           {0, {1, 0, 0}, 1, 1.5f * dt},   // at most 1.5 rad/s
           {0, {1, 0, 0}, 600, pi / 4},    // never beyond 45° of the start heading
           {0, {-1, 0, 0}, 600, -pi / 4},  // either side
           {0, {h, 0, -h}, 600, 0},        // 135° back: no steering
           {0, {0, 0, 0}, 10, 0},          // no input
           {0.5f, {0, 0, 1}, 600, 0},      // back toward the heading
       }) {
    rl::Vector3 d{std::sin(c.yaw), 0, std::cos(c.yaw)};
    for (int i = 0; i < c.steps; ++i) d = character::steerSlide(d, 0, c.move, dt);
    EXPECT_NEAR(std::atan2(d.x, d.z), c.want, 1e-4f) << c.move.x << "," << c.move.z << " × " << c.steps;
  }
}

// ---- Clip timing --------------------------------------------------------------------------------

struct Timing : testing::Test {
  character::skinClips sk;
  character::State st;
  korrin::render::AnimationPlayer p;
  character::Intent in;
  physics::CharacterController cc;
  character::Traversal tr;
  character::MotionSamples m;
  korrin::FixedTime fixed;

  void SetUp() override {
    for (std::size_t i = 0; i < character::animCount; ++i) {
      auto& s = sk.states[i];
      s.clip.Name = std::string(character::String(static_cast<Anim>(i)));
      s.has = true;
      s.index = static_cast<int>(i);
      s.duration = 2;
    }
    sk.ready = true;
  }
  void overstep(float o) { fixed.accumulated = korrin::Duration(static_cast<long long>(o * 16'666'666)); }
  float run(float frame = dt, bool frozen = false) {
    character::animateTraversal(st, p, sk, in, cc, tr, m, fixed, frame, frozen);
    return p.Time();
  }
};

TEST_F(Timing, MovesSetTheirClipTime) {
  struct Case {
    Anim mode;
    float elapsed, duration, kick, overstep, want;
  };
  for (Case c : std::vector<Case>{
           {Anim::Roll, 0.35f + dt, 0.7f, 0, 0, 2 * 0.466667f},  // half a roll, one step back
           {Anim::Slide, 0.4f + dt, 0.8f, 0, 0, 1},              // half a slide
           {Anim::Slide, 0.4f, 0.8f, 0, 0, 2 * (0.4f - dt) / 0.8f},
           {Anim::Slide, 0.4f, 0.8f, 0, 0.5f, 2 * (0.4f - dt / 2) / 0.8f},
           {Anim::Vault, 5, 1, 0, 0, 2},                        // clamped at the end
           {Anim::Idle, 0, 0, character::kickTime - dt, 0, 0},  // a wall kick just started
           {Anim::Idle, 0, 0, 0.13333334f - dt, 0, 1},          // half the kick timer left
           {Anim::LadderExit, 0.1f, 0.35f, 0, 0, 2},            // bottom exit: the last frame
       }) {
    tr = {};
    tr.Mode = c.mode;
    tr.Elapsed = c.elapsed;
    tr.Duration = c.duration;
    tr.Kick = c.kick;
    overstep(c.overstep);
    EXPECT_NEAR(run(), c.want, 2e-3f) << character::String(c.mode) << " " << c.elapsed;
    EXPECT_TRUE(p.ManualTime);
  }
  EXPECT_EQ(st.Current, Anim::LadderExit);
}

TEST_F(Timing, EachMoveStartsWithItsCrossFade) {
  struct Case {
    Anim mode;
    float kick;
    bool exitTop;
    float fade;
  };
  tr.Mode = Anim::Idle;
  for (Case c : std::vector<Case>{{Anim::Crouch, 0, false, 0},       // nothing to fade from yet
                                  {Anim::StandUp, 0, false, 0.25f},  // after crouching
                                  {Anim::StandUp, 0, false, 0},      // no new state: no new fade
                                  {Anim::Slide, 0, false, 0.09f},
                                  {Anim::Roll, 0, false, 0.09f},
                                  {Anim::Idle, 0.2f, true, 0.07f},  // the wall-kick timer alone
                                  {Anim::StandUp, 0, false, 0.08f},
                                  {Anim::Vault, 0, false, 0.22f},
                                  {Anim::LadderExit, 0, true, 0.22f},
                                  {Anim::LadderClimb, 0, false, 0.12f},
                                  {Anim::LadderExit, 0, false, 0.12f}}) {
    tr.Mode = c.mode;
    tr.Kick = c.kick;
    tr.ExitTop = c.exitTop;
    tr.Duration = 1;
    p.fresh = false;
    run();
    EXPECT_FLOAT_EQ(p.fadeLength, c.fade) << character::String(c.mode);
    p.fadeLength = 0;
  }
}

TEST_F(Timing, LadderPhaseCrouchWalkAndFreeze) {
  tr.Mode = Anim::LadderClimb;
  tr.RungSpacing = 0.3f;
  tr.Phase = 1.25f;
  overstep(0);
  EXPECT_NEAR(run(), 0.5f, 1e-4f);  // quarter cycle of a 2 s clip
  cc.Walk.y = 0.6f;
  overstep(0.5f);
  EXPECT_NEAR(run(), (0.25f + 0.5f * 0.6f * dt / 0.6f) * 2, 1e-3f);  // carried forward by the overstep

  // A crouching body walking faster than 0.3 m/s shows the crouch walk, one cycle per 1.13 m.
  tr = {};
  tr.Mode = Anim::Crouch;
  m.current = {0.01f, 0, 0};  // 0.6 m/s over one fixed step
  m.span = 1;
  run(0);
  EXPECT_EQ(st.Current, Anim::CrouchWalk);
  const float before = st.crouchPhase;
  for (int i = 0; i < 10; ++i) run(1.13f / 0.6f / 20);
  EXPECT_NEAR(st.crouchPhase, before + 0.5f, 1e-3f);

  // A pause freezes the clip where it is.
  tr.Mode = Anim::Vault;
  tr.Duration = 1;
  tr.Elapsed = 0.5f;
  const float t = run();
  tr.Elapsed = 0.9f;
  EXPECT_EQ(run(dt, true), t);
  EXPECT_TRUE(p.Paused);
}

// ---- Scenes -------------------------------------------------------------------------------------

character::Plugin oneSkin() {
  character::Plugin p;
  p.Models = {{"man.glb", {{Anim::Idle, {.Name = "Idle"}}}, 1}};
  return p;
}

struct Scene : testing::Test {
  Game g{oneSkin(), {{"man.glb", 1.8f}}};
  korrin::Entity root, body;
  void SetUp() override {
    g.Step();
    std::tie(root, body) = g.Spawn(0, {0, 0, 0});
    g.Step(10);
  }
  character::Traversal& tr() { return g.Get<character::Traversal>(root); }
  character::Intent& in() { return g.Get<character::Intent>(root); }
  physics::CharacterController& cc() { return g.Get<physics::CharacterController>(root); }
  transform::Transform& xf() { return g.Get<transform::Transform>(root); }
  korrin::Entity box(rl::Vector3 centre, rl::Vector3 size) {
    auto e = g.app.World.SpawnWith(physics::Static, physics::Cuboid(size.x, size.y, size.z),
                                   transform::FromTranslation(centre));
    return e;
  }
  // Puts the character with its feet at `feet`, standing, with no move and no intent.
  void place(rl::Vector3 feet, int settle = 10) {
    tr() = {};
    in() = {};
    cc().Controlled = false;
    cc().Walk = {};
    cc().Velocity = {};
    xf().Translation = {feet.x, feet.y + 0.9f, feet.z};
    g.Step(settle);
  }
  void face(float yaw) {
    g.Get<transform::Transform>(body).Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, yaw);
  }
};

TEST_F(Scene, StandingUpNeedsRoomAndSaysSo) {
  in().Crouch = true;
  g.Step(2);
  EXPECT_EQ(tr().Mode, Anim::Crouch);
  EXPECT_FLOAT_EQ(cc().Height, 0.9f);
  const auto ceiling = box({0, 1.2f + 0.25f, 0}, {4, 0.5f, 4});  // underside at 1.2 m
  g.Step();
  in().Crouch = false;
  for (int i = 0; i < 5; ++i) {
    g.Step();
    EXPECT_EQ(tr().Mode, Anim::Crouch);
    EXPECT_EQ(tr().Hint, "Move out to stand");
  }
  EXPECT_FLOAT_EQ(cc().Height, 0.9f);
  in().Crouch = true;  // holding crouch again: no hint
  g.Step();
  EXPECT_EQ(tr().Hint, "");
  in().Crouch = false;
  g.app.World.Despawn(ceiling);
  g.Step();
  EXPECT_EQ(tr().Mode, Anim::StandUp);
  EXPECT_FLOAT_EQ(cc().Height, 1.8f);
  g.Step(17);
  EXPECT_EQ(tr().Mode, Anim::Idle);  // 0.28 s
}

TEST_F(Scene, SlideNeedsRunAndSpeedAndRollWins) {
  struct Case {
    bool run, roll;
    float speed;
    Anim want;
  };
  for (Case c : std::vector<Case>{{false, false, 4.6f, Anim::Idle},
                                  {true, false, 2.9f, Anim::Idle},
                                  {true, false, 3.0f, Anim::Slide},
                                  {true, true, 4.6f, Anim::Roll},
                                  {false, true, 0, Anim::Roll}}) {
    place({0, 0, 0});
    in().Run = c.run;
    in().Slide = true;
    in().Roll = c.roll;
    cc().Velocity = {0, 0, c.speed};
    g.Step();
    EXPECT_EQ(tr().Mode, c.want) << c.run << " " << c.speed;
    EXPECT_FALSE(in().Slide || in().Roll);  // consumed either way
    if (c.want == Anim::Slide) {
      EXPECT_FLOAT_EQ(tr().Speed, 6.5f);
      EXPECT_FLOAT_EQ(cc().Height, 0.9f);
    }
    if (c.want == Anim::Roll) {
      EXPECT_NEAR(tr().Speed, 2.0f / 0.7f, 1e-5f);
    }
    g.Step(60);
  }
}

TEST_F(Scene, RollUnderACeilingEndsCrouched) {
  box({0, 1.2f + 0.25f, 2}, {4, 0.5f, 8});
  g.Step();
  in().Roll = true;
  g.Step();
  EXPECT_EQ(tr().Mode, Anim::Roll);
  g.Step(45);
  EXPECT_EQ(tr().Mode, Anim::Crouch);
  EXPECT_EQ(flat(cc().Walk), 0);
  EXPECT_GT(xf().Translation.z, 1.5f);  // the roll covered its distance
  g.Step();
  EXPECT_EQ(tr().Hint, "Move out to stand");
}

TEST_F(Scene, ObstaclesOfferVaultMantleOrNothing) {
  struct Case {
    float height, depth;
    Anim want;
    float endY;  // feet height after the move
  };
  for (Case c : std::vector<Case>{{0.9f, 0.5f, Anim::Vault, 0},
                                  {0.9f, 2, Anim::Mantle, 0.9f},
                                  {0.3f, 0.5f, Anim::Idle, 0},
                                  {1.9f, 1, Anim::Idle, 0}}) {
    const auto b = box({0, c.height / 2, 0.5f + c.depth / 2}, {2, c.height, c.depth});
    place({0, 0, 0});
    in().Move = {0, 0, 1};
    g.Step();
    const std::string hint = c.want == Anim::Idle ? "" : "Space · " + std::string(character::String(c.want));
    EXPECT_EQ(tr().Hint, hint) << c.height << " × " << c.depth;
    in().Jump = true;
    tr().Land = 0.5f;  // a timer the start clears
    g.Step();
    EXPECT_EQ(tr().Mode, c.want);
    if (c.want != Anim::Idle) {
      EXPECT_EQ(tr().Hint, "");
      EXPECT_EQ(tr().Land, 0);
      EXPECT_TRUE(cc().Controlled);
      in().Move = {};
      g.Step(c.want == Anim::Vault ? 62 : 50);  // a step more than the duration's float sum
      EXPECT_EQ(tr().Mode, Anim::Idle);
      EXPECT_FALSE(cc().Controlled);
      EXPECT_NEAR(xf().Translation.y - 0.9f, c.endY + 0.04f, 0.03f);
      EXPECT_GT(xf().Translation.z, c.want == Anim::Vault ? 1.0f + 0.3f : 0.5f + 0.3f);
    }
    g.app.World.Despawn(b);
    g.Step();
  }
}

TEST_F(Scene, AJumpPressWaitsForTheFacing) {
  box({0, 0.45f, 0.75f}, {4, 0.9f, 0.5f});  // front face at 0.5 m
  struct Case {
    int wait;  // steps facing away after the press
    Anim want;
  };
  for (Case c : std::vector<Case>{{20, Anim::Vault}, {60, Anim::Idle}}) {
    place({0, 0, 0});
    in().Move = {0, 0, 1};
    face(pi / 4);
    in().Jump = true;
    g.Step();
    EXPECT_FALSE(in().Jump);  // remembered, not jumped
    EXPECT_NEAR(tr().queued, 0.8f, 1e-5f);
    for (int i = 0; i < c.wait; ++i) {
      xf().Translation.z = 0;  // hold the approach
      face(pi / 4);
      g.Step();
      ASSERT_EQ(tr().Mode, Anim::Idle);
    }
    face(0);
    g.Step();
    EXPECT_EQ(tr().Mode, c.want) << c.wait;
    in().Move = {};
    g.Step(70);
  }
}

TEST_F(Scene, WallKickAndTheLockedSameWall) {
  const auto wallA = box({0, 2, 1.5f}, {4, 4, 1});   // face at z = 1
  const auto wallB = box({0, 2, -1.5f}, {4, 4, 1});  // face at z = −1
  g.Step();
  auto airborne = [&](float z, float walk) {
    xf().Translation = {0, 2.5f, z};
    cc().Velocity = {};
    g.Step();
    cc().Walk = {0, 0, walk};
    in().Move = {0, 0, walk > 0 ? 1.0f : -1.0f};
  };
  airborne(0.5f, 4.6f);
  in().Jump = true;
  g.Step();
  EXPECT_TRUE(tr().Bounced);
  EXPECT_EQ(tr().LastWall, wallA);
  EXPECT_TRUE(tr().WallLocked);
  EXPECT_NEAR(tr().Kick, character::kickTime, 1e-5f);
  EXPECT_GT(cc().Velocity.y, 3);
  // Straight into the wall: pushed straight back at the kick speed.
  EXPECT_LT(xf().Translation.z, 0.5f);

  // The same wall again, still in its range: no hint, no kick.
  for (int i = 0; i < 10; ++i) {  // past the guard, held in the wall's range
    xf().Translation = {0, 2.5f, 0.5f};
    g.Step();
  }
  EXPECT_TRUE(tr().WallLocked);
  cc().Walk = {0, 0, 3.2f};
  in().Move = {0, 0, 1};
  in().Jump = true;
  g.Step();
  EXPECT_EQ(tr().Hint, "");
  EXPECT_EQ(tr().LastWall, wallA);
  EXPECT_GT(tr().Kick, 0);
  EXPECT_LT(tr().Kick, character::kickTime - 0.1f);

  // The other wall of the pair may be kicked at once.
  g.Step(10);
  airborne(-0.5f, -3.2f);
  in().Jump = true;
  g.Step();
  EXPECT_EQ(tr().LastWall, wallB);
  EXPECT_NEAR(tr().Kick, character::kickTime, 1e-5f);

  // Too slow without a bounce: no kick.
  place({0, 0, 0}, 30);
  EXPECT_FALSE(tr().WallLocked);  // the ground clears the lock
  airborne(0.5f, 3.0f);
  in().Jump = true;
  g.Step();
  EXPECT_FALSE(tr().Bounced);
}

// A kick waits out the guard that a vault, a slide-jump or another kick leaves: the wall is offered
// at once, the kick itself only once the guard has run out.
TEST_F(Scene, AWallKickWaitsOutTheGuard) {
  box({0, 2, 1.5f}, {4, 4, 1});  // face at z = 1
  g.Step();
  xf().Translation = {0, 2.5f, 0.5f};
  cc().Velocity = {};
  g.Step();
  tr().Guard = 0.1f;
  int kickedAfter = -1;
  for (int i = 0; i < 12 && kickedAfter < 0; ++i) {
    xf().Translation = {0, 2.5f, 0.5f};
    cc().Velocity = {};
    cc().Walk = {0, 0, 4.6f};
    in().Move = {0, 0, 1};
    in().Jump = true;
    g.Step();
    if (tr().Bounced)
      kickedAfter = i;
    else
      EXPECT_NE(tr().Hint, "") << i;  // offered while guarded
  }
  // 0.1 s of guard at 60 steps a second: the sixth or seventh press kicks, not the first.
  EXPECT_GE(kickedAfter, 5);
  EXPECT_LE(kickedAfter, 7);
}

struct Ladder : Scene {
  korrin::Entity ladder;
  void SetUp() override {
    Scene::SetUp();
    box({0, 1.5f, 2}, {4, 3, 2});  // platform: front face at z = 1, top at 3 m
    ladder = g.app.World.SpawnWith(character::Ladder{.Bottom = {0, 0, 0.65f},
                                                     .Top = {0, 3, 0.65f},
                                                     .Facing = {0, 0, 1},
                                                     .BottomExit = {0, 0.02f, 0},
                                                     .TopExit = {0, 3.03f, 1.6f},
                                                     .Width = 0.4f,
                                                     .RungSpacing = 0});
    g.Step();
  }
  // Walks into the ladder from right in front of it and waits for the climb.
  void mount() {
    place({0, 0, 0.45f});
    in().Move = {0, 0, 1};
    g.Step(23);
    ASSERT_EQ(tr().Mode, Anim::LadderClimb);
  }
};

TEST_F(Ladder, GrabNeedsReachAndWalkingIntoIt) {
  struct Case {
    rl::Vector3 feet, move;
    float detach;
    Anim want;
  };
  for (Case c : std::vector<Case>{{{0.2f, 0, 0.45f}, {0, 0, 1}, 0, Anim::LadderEnter},
                                  {{0.3f, 0, 0.45f}, {0, 0, 1}, 0, Anim::Idle},     // too far to the side
                                  {{0, 0, 0.3f}, {0, 0, 1}, 0, Anim::Idle},         // too far in front
                                  {{0, 0, 0.45f}, {1, 0, 0}, 0, Anim::Idle},        // walking along it
                                  {{0, 0, 0.45f}, {0, 0, 1}, 0.1f, Anim::Idle}}) {  // detached
    place(c.feet);
    in().Move = c.move;
    tr().Detach = c.detach;
    g.Step();
    EXPECT_EQ(tr().Mode, c.want) << c.feet.x << "," << c.feet.z;
  }
  EXPECT_EQ(tr().Ladder, korrin::Entity{});
  place({0, 0, 0.45f});
  in().Move = {0, 0, 1};
  g.Step();
  EXPECT_EQ(tr().Ladder, ladder);
  EXPECT_FLOAT_EQ(tr().RungSpacing, 0.3f);  // no spacing given: 0.3 m rungs
  g.Step(23);
  EXPECT_EQ(tr().Mode, Anim::LadderClimb);
  EXPECT_EQ(tr().Hint, "W/S climb · Space jump off");
  EXPECT_NEAR(xf().Translation.z, 0.65f, 1e-3f);
}

TEST_F(Ladder, ClimbsOutOverTheTopInThreeSeconds) {
  mount();
  int climb = 0, exit = 0;
  while (tr().Mode == Anim::LadderClimb && climb < 600) {
    g.Step();
    ++climb;
  }
  ASSERT_EQ(tr().Mode, Anim::LadderExit);
  EXPECT_TRUE(tr().ExitTop);
  EXPECT_NEAR(xf().Translation.y - 0.9f, 3 + 0.02f - 1.75f, 0.02f);  // the top exit starts here
  while (tr().Mode == Anim::LadderExit && exit < 600) {
    g.Step();
    ++exit;
  }
  EXPECT_NEAR(exit, 180, 1);  // 3.0 s
  EXPECT_NEAR(xf().Translation.y, 3.03f + 0.9f, 0.02f);
  EXPECT_NEAR(xf().Translation.z, 1.6f, 0.02f);
  in().Move = {};
  g.Step(30);
  EXPECT_TRUE(cc().Grounded);
  EXPECT_NEAR(xf().Translation.y - 0.9f, 3, 0.05f);
}

TEST_F(Ladder, LeavesAtTheBottomAndJumpsOff) {
  mount();
  g.Step(30);  // up a little
  in().Move = {0, 0, -1};
  int steps = 0;
  while (tr().Mode != Anim::LadderExit && steps < 300) {
    g.Step();
    ++steps;
  }
  ASSERT_EQ(tr().Mode, Anim::LadderExit);
  EXPECT_FALSE(tr().ExitTop);
  g.Step(22);
  EXPECT_EQ(tr().Mode, Anim::Idle);
  EXPECT_NEAR(xf().Translation.z, 0, 0.02f);
  EXPECT_NEAR(tr().Detach, 0.5f, dt);

  mount();
  g.Step(30);
  in().Jump = true;
  g.Step();
  EXPECT_EQ(tr().Mode, Anim::Idle);
  EXPECT_NEAR(tr().Detach, 0.4f, 1e-5f);
  EXPECT_NEAR(cc().Walk.z, -3.2f, 1e-4f);
  EXPECT_GT(cc().Velocity.y, 3);
  in().Move = {0, 0, 1};  // straight back into it: no grab while detached
  for (int i = 0; i < 23; ++i) {
    g.Step();
    EXPECT_EQ(tr().Mode, Anim::Idle) << i;
  }
}

TEST_F(Ladder, ABlockedExitKeepsTheClimberWithAHint) {
  box({0, 3.5f, 1.6f}, {1, 1, 0.6f});  // a crate on the exit
  mount();
  int steps = 0;
  while (tr().Hint != "Exit blocked · Space jump off" && steps < 600) {
    g.Step();
    ++steps;
  }
  EXPECT_EQ(tr().Hint, "Exit blocked · Space jump off");
  EXPECT_EQ(tr().Mode, Anim::LadderClimb);
  EXPECT_EQ(cc().Walk.y, 0);
  in().Jump = true;  // jumping off is always possible
  g.Step();
  EXPECT_EQ(tr().Mode, Anim::Idle);
}

}  // namespace

namespace {

TEST_F(Scene, NothingRunsWhileControlsAreOffOrPhysicsIsPaused) {
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) g.Res<character::Controls>()->Enabled = false;
    if (pass == 1) g.Res<physics::Settings>()->Paused = true;
    tr().Guard = 0.1f;
    in().Slide = true;
    g.Step(3);
    EXPECT_FLOAT_EQ(tr().Guard, 0.1f) << pass;
    EXPECT_TRUE(in().Slide) << pass;
    g.Res<character::Controls>()->Enabled = true;
    g.Res<physics::Settings>()->Paused = false;
    g.Step();
    EXPECT_FALSE(in().Slide) << pass;
    EXPECT_NEAR(tr().Guard, 0.1f - dt, 1e-5f) << pass;
  }
}

TEST_F(Ladder, ALadderThatDisappearsEndsTheClimb) {
  mount();
  g.Step(10);
  g.app.World.Despawn(ladder);
  g.Step();
  EXPECT_EQ(tr().Mode, Anim::Idle);
  EXPECT_FALSE(cc().Controlled);
}

}  // namespace
