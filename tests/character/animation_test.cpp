// Animation choice and playback: the pure rules as tables, then `animate` on a spawned body whose
// controller and samples the test sets by hand (the physics does not step here).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using character::Anim;
using character::Clip;
using chartest::Game;
namespace physics = korrin::physics;
namespace render = korrin::render;

constexpr float step = 1.0f / 60;

TEST(AirSpeed, StretchesTheAirbornePartOverTheFlight) {
  struct Case {
    float start, land, jump, g, want;
  };
  for (Case c : std::vector<Case>{
           {0.65f, 1.05f, 4, 9.81f, 0.4905f},  // flight 0.8155 s
           {0.13f, 0.62f, 4, 9.81f, 0.6009f},
           {0.5f, 0.5f, 4, 9.81f, 1},  // no airborne part
           {0.6f, 0.5f, 4, 9.81f, 1},
           {0, 1, 0, 9.81f, 1},          // no jump speed
           {0, 1, 4, 0, 1},              // no gravity
           {0, 0.01f, 4, 9.81f, 0.25f},  // clamped low
           {0, 5, 4, 9.81f, 2},          // clamped high
       })
    EXPECT_NEAR(character::airSpeed({.Name = "", .Start = c.start, .Land = c.land}, c.jump, c.g), c.want,
                1e-4f)
        << c.start << ".." << c.land;
}

TEST(PickAnim, GroundAirActsAndThresholds) {
  const character::Character c = character::Default();
  struct Case {
    bool grounded;
    float speed;
    bool resuming, pivoting;
    Anim current;
    bool acting;
    Anim want;
  };
  for (Case k : std::vector<Case>{
           {false, 2, false, false, Anim::Walk, false, Anim::RunJump},
           {false, 0.2f, false, false, Anim::Walk, false, Anim::Jump},
           {false, 0.31f, false, false, Anim::Idle, false, Anim::RunJump},
           {false, 0.3f, false, false, Anim::Idle, false, Anim::Jump},  // 0.3 is not moving
           {false, 5, false, false, Anim::Jump, false, Anim::Jump},     // airborne states hold
           {false, 0, false, false, Anim::Fall, false, Anim::Fall},
           {true, 5, false, false, Anim::Punch, true, Anim::Punch},  // acting holds
           {true, 5, false, false, Anim::Punch, false, Anim::Run},
           {true, 3.1f, false, false, Anim::Idle, false, Anim::Walk},  // run threshold (1.6 + 4.6) / 2
           {true, 3.11f, false, false, Anim::Idle, false, Anim::Run},
           {true, 0.3f, false, false, Anim::Walk, false, Anim::Idle},
           {true, 0, true, false, Anim::Idle, false, Anim::Walk},
           {true, 0, false, true, Anim::Idle, false, Anim::Walk},
       })
    EXPECT_EQ(character::pickAnim({k.grounded, k.speed, k.resuming, k.pivoting}, c, k.current, k.acting),
              k.want)
        << k.grounded << " " << k.speed << " " << character::String(k.current);
}

TEST(Stairs, SlopeBandDirectionAndHeightPhase) {
  auto normal = [](float deg) {
    const float r = deg * std::numbers::pi_v<float> / 180;
    return rl::Vector3{std::sin(r), std::cos(r), 0};  // falls toward +X
  };
  struct Case {
    float slope;
    rl::Vector3 v;
    int want;
  };
  for (Case c : std::vector<Case>{
           {30, {-1, 0, 0}, 1},     // against the fall line: up
           {30, {1, 0, 0}, -1},     // down
           {17.9f, {-1, 0, 0}, 0},  // too flat
           {18.1f, {-1, 0, 0}, 1},
           {49.9f, {-1, 0, 0}, 1},
           {50.1f, {-1, 0, 0}, 0},   // too steep
           {30, {-0.29f, 5, 0}, 0},  // too slow horizontally
       })
    EXPECT_EQ(character::onStairs(normal(c.slope), c.v), c.want) << c.slope;
  EXPECT_EQ(character::stairsAnim(1), Anim::StairsUp);
  EXPECT_EQ(character::stairsAnim(-1), Anim::StairsDown);
  EXPECT_EQ(character::stairsAnim(0), Anim::Idle);
  for (auto [y, up, stepOff, want] :
       std::vector<std::tuple<float, bool, float, float>>{{0, true, 0.54f, 0.54f},
                                                          {0.3f, true, 0.54f, 0.04f},
                                                          {0.6f, true, 0, 0},
                                                          {0.15f, false, 0, 0.75f},
                                                          {-0.15f, true, 0.5f, 0.25f}})
    EXPECT_NEAR(character::stairPhase(y, up, stepOff), want, 1e-5f) << y;
}

// A clip table shaped like the generated people's, with clip lengths in keyframes.
character::ClipTable table(bool withFall) {
  character::ClipTable t = {
      {Anim::Idle, {.Name = "Breathing Idle"}},
      {Anim::Walk, {.Name = "Walking"}},
      {Anim::Run, {.Name = "Running"}},
      {Anim::Jump, {.Name = "Jumping", .Start = 0.65f, .Land = 1.05f}},
      {Anim::RunJump, {.Name = "Running Jump", .Start = 0.13f, .Land = 0.62f}},
      {Anim::Interact, {.Name = "Interact"}},
      {Anim::Punch, {.Name = "Punching"}},
      {Anim::PunchRight, {.Name = "Punching Mirrored"}},
      {Anim::Roll, {.Name = "Roll"}},
      {Anim::StairsUp, {.Name = "Traversal_StairsUp", .Step = 0.54f}},
      {Anim::Talk, {.Name = "Idle_Talking_Loop"}},
  };
  if (withFall) t[Anim::Fall] = {.Name = "Traversal_Fall"};
  return t;
}

const std::vector<std::pair<std::string, int>> clipLengths = {{"Breathing Idle", 121},
                                                              {"Walking", 61},
                                                              {"Running", 41},
                                                              {"Jumping", 85},
                                                              {"Running Jump", 55},
                                                              {"Interact", 61},
                                                              {"Punching", 49},
                                                              {"Punching Mirrored", 49},
                                                              {"Roll", 43},
                                                              {"Traversal_StairsUp", 61},
                                                              {"Idle_Talking_Loop", 121},
                                                              {"Traversal_Fall", 31}};

character::Plugin people() {
  character::Plugin p;
  p.Models = {{"man.glb", table(true), 1}, {"woman.glb", table(false), 1}};
  return p;
}

struct Animated : testing::Test {
  Game g{people(), {{"man.glb", 1.8f}, {"woman.glb", 1.8f}}};
  korrin::ScheduleName animate{"unset"};
  korrin::Entity root, body;

  void SetUp() override {
    g.clips = clipLengths;
    g.Step();
    spawn(0);
    animate = g.Alone(korrin::Fn8<&character::animate>());
  }
  void spawn(int skin) { std::tie(root, body) = g.Spawn(skin, {0, 0, 0}); }
  // The controller and samples of a body moving at `v` m/s along +X, rising at `vy`.
  void move(float v, float vy = 0, bool grounded = true) {
    auto& cc = g.Get<physics::CharacterController>(root);
    cc.Velocity = {v, vy, 0};
    cc.Grounded = grounded;
    cc.GroundNormal = {0, 1, 0};
    auto& m = g.Get<character::MotionSamples>(root);
    m.current = g.Get<korrin::transform::Transform>(root).Translation;
    m.previous = {m.current.x - v * step, m.current.y, m.current.z};
    m.span = 1;
    m.since = 0;
    g.Get<character::Intent>(root).Move = v > 0 ? rl::Vector3{1, 0, 0} : rl::Vector3{};
  }
  void frame(float dt = step) {
    g.Res<korrin::Time>()->delta = std::chrono::nanoseconds(static_cast<long long>(dt * 1e9));
    g.app.RunSchedule(animate);
  }
  Anim current() { return g.Get<character::State>(body).Current; }
  render::AnimationPlayer& player() { return g.Get<render::AnimationPlayer>(body); }
};

TEST_F(Animated, WalkAndRunRatesFollowTheMeasuredSpeed) {
  struct Case {
    float speed;
    Anim want;
    const char* clip;
    float rate;
  };
  for (Case c : std::vector<Case>{
           {1.0f, Anim::Walk, "Walking", 0.625f},
           {0.5f, Anim::Walk, "Walking", 0.6f},  // floor
           {3.1f, Anim::Walk, "Walking", 1.6f},  // ceiling
           {6.0f, Anim::Run, "Running", 1.304f},
           {4.6f, Anim::Run, "Running", 1.0f},
           {3.2f, Anim::Run, "Running", 0.7f},  // floor
           {9.0f, Anim::Run, "Running", 1.4f},  // ceiling
           {0.2f, Anim::Idle, "Breathing Idle", 1.0f},
       }) {
    move(c.speed);
    frame();
    EXPECT_EQ(current(), c.want) << c.speed;
    EXPECT_EQ(player().Clip(), c.clip) << c.speed;
    EXPECT_NEAR(player().Speed, c.rate, 1e-3f) << c.speed;
  }
  // The measured speed is the smaller of the controller's and the samples'.
  move(6);
  g.Get<physics::CharacterController>(root).Velocity.x = 1;
  frame();
  EXPECT_EQ(current(), Anim::Walk);
}

TEST_F(Animated, CoyoteTimeKeepsTheWalkOffALedgeButNotOnAJump) {
  move(1);
  frame();
  ASSERT_EQ(current(), Anim::Walk);
  // Falling off a ledge: grounded for animation while air < 0.12 s.
  move(1, -1, false);
  for (auto [air, want] : std::vector<std::pair<float, Anim>>{
           {0.05f, Anim::Walk}, {0.10f, Anim::Walk}, {0.15f, Anim::RunJump}}) {
    frame(0.05f);
    EXPECT_EQ(current(), want) << air;
  }
  // Landing cross-fades for 0.12 s.
  move(1);
  frame();
  EXPECT_EQ(current(), Anim::Walk);
  EXPECT_NEAR(player().fadeLength, 0.12f, 1e-6f);
  // A rising jump shows at once; at 0.2 m/s it is the standing jump, starting at its take-off.
  move(2, 4, false);
  frame();
  EXPECT_EQ(current(), Anim::RunJump);
  move(0.2f);
  frame();
  move(0.2f, 4, false);
  frame();
  EXPECT_EQ(current(), Anim::Jump);
  EXPECT_EQ(player().Clip(), "Jumping");
  EXPECT_NEAR(player().Time(), 0.65f, 1e-6f);
  EXPECT_NEAR(player().Speed, 0.4905f, 1e-4f);
  // Controls off count as grounded.
  move(1);
  frame();
  g.Res<character::Controls>()->Enabled = false;
  move(1, -1, false);
  frame(0.5f);
  EXPECT_EQ(current(), Anim::Walk);
}

TEST_F(Animated, AJumpTurnsIntoTheFallAtItsLandingTimeOrFreezesWithoutOne) {
  move(2, 4, false);
  frame();
  ASSERT_EQ(current(), Anim::RunJump);
  EXPECT_NEAR(player().Speed, 0.6009f, 1e-4f);
  player().current.time = 0.63f;
  frame();
  EXPECT_EQ(current(), Anim::Fall);
  EXPECT_EQ(player().Clip(), "Traversal_Fall");
  EXPECT_NEAR(player().fadeLength, 0.3f, 1e-6f);

  spawn(1);  // no fall clip
  move(2, 4, false);
  frame();
  ASSERT_EQ(current(), Anim::RunJump);
  player().current.time = 0.63f;
  frame();
  EXPECT_EQ(current(), Anim::RunJump);
  EXPECT_TRUE(player().Paused);
  move(2);  // landing unfreezes
  frame();
  EXPECT_EQ(current(), Anim::Walk);
  EXPECT_FALSE(player().Paused);
}

TEST_F(Animated, PunchesAlternateBusyActsAreDroppedAndMovementCutsLateActs) {
  auto& in = g.Get<character::Intent>(root);
  move(0);
  frame();
  in.Act = Anim::Punch;
  frame();
  EXPECT_EQ(current(), Anim::Punch);
  EXPECT_EQ(player().Clip(), "Punching");
  in.Act = Anim::Punch;  // still playing: dropped
  frame();
  EXPECT_EQ(in.Act, Anim::Idle);
  EXPECT_EQ(player().Clip(), "Punching");
  player().finished = true;
  in.Act = Anim::Punch;
  frame();
  EXPECT_EQ(current(), Anim::PunchRight);
  EXPECT_EQ(player().Clip(), "Punching Mirrored");
  in.Act = static_cast<Anim>(200);  // no such state: dropped like an act without a clip
  player().finished = true;
  frame();
  EXPECT_EQ(in.Act, Anim::Idle);
  EXPECT_EQ(current(), Anim::Idle);  // the finished punch gives way to idle

  // A 1 s act is not cut by movement before 0.7 s; after it, moving shows walk for 0.3 s.
  player().finished = true;
  in.Act = Anim::Interact;
  frame();
  ASSERT_EQ(current(), Anim::Interact);
  in.Move = {1, 0, 0};
  player().current.time = 0.69f;
  frame();
  EXPECT_EQ(current(), Anim::Interact);
  player().current.time = 0.71f;
  frame();
  EXPECT_EQ(current(), Anim::Walk);
  for (int i = 0; i < 15; ++i) frame();  // 16 frames of the 0.3 s resume gone
  EXPECT_EQ(current(), Anim::Walk);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(current(), Anim::Idle);
}

TEST_F(Animated, HeldActsStairsAndTheRunAfterARoll) {
  auto& in = g.Get<character::Intent>(root);
  move(0);
  in.Hold = Anim::Talk;
  frame();
  EXPECT_EQ(current(), Anim::Talk);
  EXPECT_EQ(player().Clip(), "Idle_Talking_Loop");
  move(1);
  frame();
  EXPECT_EQ(current(), Anim::Walk);
  in.Hold = Anim::Idle;

  // Up a 30° ramp at 1 m/s: the stairs clip's time follows the feet's height.
  move(1);
  auto& cc = g.Get<physics::CharacterController>(root);
  cc.GroundNormal = {std::sin(0.5236f), std::cos(0.5236f), 0};
  cc.Velocity = {-1, 0, 0};
  auto& m = g.Get<character::MotionSamples>(root);
  m.previous = {m.current.x + step, m.current.y, m.current.z};
  frame();
  EXPECT_EQ(current(), Anim::StairsUp);
  EXPECT_TRUE(player().ManualTime);
  const float feet = m.current.y - 0.9f;
  EXPECT_NEAR(player().Time(), character::stairPhase(feet, true, 0.54f) * 1.0f, 1e-4f);
  // Stopping on the ramp shows idle.
  move(0);
  cc.GroundNormal = {std::sin(0.5236f), std::cos(0.5236f), 0};
  frame();
  EXPECT_EQ(current(), Anim::Idle);

  // After a roll into running, the run starts a quarter into its length.
  frame(0.2f);  // off the ramp for longer than the stairs hold
  g.Get<character::State>(body).Current = Anim::Roll;
  move(4.6f);
  frame();
  EXPECT_EQ(current(), Anim::Run);
  EXPECT_NEAR(player().Time(), 0.25f * (40.0f / 60), 1e-5f);
}

TEST_F(Animated, ClipsAreResolvedOncePerSkinAndAgainForANewRoster) {
  character::skins s;
  s.InitParam(g.app.World);
  const character::skinClips& man = s.of(0);
  EXPECT_EQ(man.of(Anim::Walk).index, 1);
  EXPECT_NEAR(man.of(Anim::Walk).duration, 1.0f, 1e-6f);
  EXPECT_NEAR(man.clip(Anim::RunJump).Start, 0.13f, 1e-6f);
  EXPECT_TRUE(man.has(Anim::Fall));
  const character::skinClips& woman = s.of(1);
  EXPECT_FALSE(woman.has(Anim::Fall));  // falls back to the jump, without a clip of its own
  EXPECT_EQ(woman.clip(Anim::Fall).Name, "Jumping");
  EXPECT_EQ(woman.clip(Anim::Drive).Name, "Breathing Idle");
  EXPECT_EQ(&s.of(0), &man);  // kept, not rebuilt

  auto roster = std::make_shared<character::Roster>(*g.Res<character::Roster>());
  character::ClipTable renamed = table(true);
  renamed[Anim::Walk] = {.Name = "Running"};
  roster->Skins[0].Clips = std::make_shared<const character::ClipTable>(renamed);
  g.app.InsertResource(korrin::R(roster));
  EXPECT_EQ(s.of(0).clip(Anim::Walk).Name, "Running");
  EXPECT_EQ(s.of(0).of(Anim::Walk).index, 2);
}

// A body whose file lacks a clip its table names still loads: one warning names the model and the
// clip, the state keeps the name, and its length is not found.
TEST(AnimationLoad, AModelLackingAClipWarnsOnceAndItsStateFallsBackToTheName) {
  character::Plugin p;
  character::ClipTable t = table(true);
  t[Anim::LadderClimb] = {.Name = "Traversal_Ladder"};
  t[Anim::LadderEnter] = {.Name = "Traversal_Ladder"};  // the same missing clip twice: one line
  p.Models = {{"characters/man.glb", t, 1}};
  Game g{p, {{"characters/man.glb", 1.8f}}};
  g.clips = clipLengths;
  std::erase_if(g.clips, [](const auto& c) { return c.first == "Running"; });
  testing::internal::CaptureStderr();
  g.Step();
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(err.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << err;
  EXPECT_NE(lines[0].find("characters/man.glb"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"Running\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"Traversal_Ladder\""), std::string::npos) << lines[1];

  auto [root, body] = g.Spawn(0, {0, 0, 0});
  auto animate = g.Alone(korrin::Fn8<&character::animate>());
  auto& cc = g.Get<physics::CharacterController>(root);
  cc.Grounded = true;
  cc.Velocity = {5, 0, 0};
  auto& m = g.Get<character::MotionSamples>(root);
  m.previous = {m.current.x - 5 * step, m.current.y, m.current.z};
  m.span = 1;
  g.Get<character::Intent>(root).Move = {1, 0, 0};
  g.app.RunSchedule(animate);
  EXPECT_EQ(g.Get<character::State>(body).Current, Anim::Run);
  EXPECT_EQ(g.Get<render::AnimationPlayer>(body).Clip(), "Running");

  character::skins s;
  s.InitParam(g.app.World);
  EXPECT_EQ(s.of(0).states[static_cast<int>(Anim::Run)].index, -1);
  EXPECT_TRUE(s.of(0).states[static_cast<int>(Anim::Run)].has);
  EXPECT_FALSE(s.duration(0, "Running").second);
  auto [len, found] = s.duration(0, "Walking");
  EXPECT_TRUE(found);
  EXPECT_NEAR(len, 1.0f, 1e-6f);
}

}  // namespace
