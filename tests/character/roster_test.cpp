// Animation states, clip lookup, spawning the entity model and changing skins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"

using character::Anim;
using chartest::Game;
using chartest::stopMessage;
using korrin::Entity;
namespace render = korrin::render;

namespace {

// Each enum value is cast from its raw integer and checked for its display text and for its
// membership in the three groups. Values 6 and 7 share the text "punch", and 35 and 255, past the
// named states, read "unknown" and belong to no group.
TEST(Anim, TextsAndGroups) {
  struct Case {
    int value;
    std::string text;
    bool oneShot, airborne, held;
  };
  const std::vector<Case> cases = {
      {0, "idle", false, false, false},          {3, "jump", false, true, false},
      {4, "running jump", false, true, false},   {5, "interact", true, false, false},
      {6, "punch", true, false, false},          {7, "punch", true, false, false},
      {8, "pick up", true, false, false},        {9, "slide", false, false, false},
      {15, "wall kick", false, false, false},    {17, "wall kick fall", false, false, false},
      {22, "ladder entry", false, false, false}, {23, "fall", false, true, false},
      {31, "get up", false, false, false},       {32, "fix", false, false, true},
      {34, "dance", false, false, true},         {35, "unknown", false, false, false},
      {255, "unknown", false, false, false},
  };
  for (const Case& c : cases) {
    const auto a = static_cast<Anim>(c.value);
    EXPECT_EQ(character::String(a), c.text) << c.value;
    EXPECT_EQ(character::OneShot(a), c.oneShot) << c.value;
    EXPECT_EQ(character::Airborne(a), c.airborne) << c.value;
    EXPECT_EQ(character::Held(a), c.held) << c.value;
  }
}

// Wraps a clip table in a skin, which holds the table through a shared pointer to const.
character::Skin skinOf(character::ClipTable t) {
  character::Skin s;
  s.Clips = std::make_shared<const character::ClipTable>(std::move(t));
  return s;
}

// A missing state falls back to its plain counterpart, for example RunJump and Fall to Jump and
// PunchRight to Punch, and then to Idle. A skin with an empty table gives an empty name even for
// Idle.
TEST(Skin, ClipFallsBackToTheNearestPlainStateThenIdle) {
  const character::Skin full = skinOf({{Anim::Idle, {.Name = "idle"}},
                                       {Anim::Jump, {.Name = "jump", .Start = 0.2f}},
                                       {Anim::Punch, {.Name = "punch"}},
                                       {Anim::WallKick, {.Name = "kick"}},
                                       {Anim::WallFall, {.Name = "wallfall"}},
                                       {Anim::Walk, {.Name = ""}}});
  // jumpOnly has no wall clips, so WallFallRight goes past WallFall, which it also lacks, and ends
  // at Jump.
  const character::Skin jumpOnly = skinOf({{Anim::Idle, {.Name = "idle"}}, {Anim::Jump, {.Name = "jump"}}});
  const character::Skin idleOnly = skinOf({{Anim::Idle, {.Name = "idle"}}});
  const character::Skin none = skinOf({});
  struct Case {
    const character::Skin* skin;
    Anim a;
    std::string want;
  };
  const std::vector<Case> cases = {
      {&full, Anim::RunJump, "jump"},
      {&full, Anim::Fall, "jump"},
      {&full, Anim::PunchRight, "punch"},
      {&full, Anim::WallKickRight, "kick"},
      {&full, Anim::WallFallRight, "wallfall"},
      {&full, Anim::Drive, "idle"},
      {&full, Anim::Ride, "idle"},
      {&full, Anim::Walk, "idle"},  // empty name counts as missing
      {&jumpOnly, Anim::WallFallRight, "jump"},
      {&jumpOnly, Anim::WallFall, "jump"},
      {&idleOnly, Anim::RunJump, "idle"},
      {&idleOnly, Anim::Punch, "idle"},
      {&none, Anim::Run, ""},
      {&none, Anim::Idle, ""},
  };
  // Each case names the animation in its failure message, since several cases share a skin.
  for (const Case& c : cases) EXPECT_EQ(c.skin->clip(c.a).Name, c.want) << character::String(c.a);
  // RunJump resolves to the Jump entry, so its Start of 0.2 comes along with the name.
  EXPECT_FLOAT_EQ(full.clip(Anim::RunJump).Start, 0.2f);  // the whole entry, not just its name
  // Has reports only a real, non-empty entry: a state reached by fallback or an empty name does
  // not count, and a default skin has no table at all.
  EXPECT_TRUE(full.Has(Anim::Jump));
  EXPECT_FALSE(full.Has(Anim::RunJump));
  EXPECT_FALSE(full.Has(Anim::Walk));
  EXPECT_FALSE(character::Skin{}.Has(Anim::Idle));
}

TEST(Defaults, MovementAndTraversalTuning) {
  const character::Character c = character::Default();
  // Comparing whole vectors shows every tuning value in one failure message, not only the first
  // that differs.
  EXPECT_EQ(
      std::vector<float>({c.WalkSpeed, c.RunSpeed, c.JumpSpeed, c.Ease, c.Accel, c.TurnSpeed, c.TurnAccel}),
      std::vector<float>({1.6f, 4.6f, 4.0f, 5.0f, 8.0f, 7.0f, 30.0f}));
  const character::TraversalConfig t = character::DefaultTraversal();
  EXPECT_EQ(std::vector<float>({t.LowHeight, t.SlideMin, t.SlideSpeed, t.SlideTime, t.RollDistance,
                                t.RollTime, t.LadderSpeed, t.KickSpeed, t.KickUp, t.Guard, t.KickMin,
                                t.LandDelay, t.Reach, t.LadderReach, t.WallReach}),
            std::vector<float>({0.9f, 3.0f, 6.5f, 0.8f, 2.0f, 0.7f, 0.6f, 3.2f, 3.6f, 0.15f, 4.0f, 0.15f,
                                0.3f, 0.25f, 0.35f}));
}

// The two skins differ in model file, Idle clip name ("Idle" and "Stand") and body scale (1 and
// 0.9). The tests below use this to tell which skin a body wears.
character::Plugin twoSkins() {
  character::Plugin p;
  p.Models = {{"man.glb", {{Anim::Idle, {.Name = "Idle"}}}, 1},
              {"woman.glb", {{Anim::Idle, {.Name = "Stand"}}, {Anim::Jump, {.Name = "Jump"}}}, 0.9f}};
  return p;
}

struct Spawned : testing::Test {
  // Both model files are registered with a height of 1.8, which the spawn tests expect as the
  // capsule height.
  Game g{twoSkins(), {{"man.glb", 1.8f}, {"woman.glb", 1.8f}}};
  // Each test starts after one step, so later spawns happen in a game that has already run.
  void SetUp() override { g.Step(); }
};

TEST_F(Spawned, SkinIndexWrapsIntoTheRoster) {
  struct Case {
    int skin, want;
  };
  // With two skins the index wraps into [0, 2), negatives included. So 2 gives 0, 5 gives 1, -1
  // gives 1 and -7 gives 1.
  for (Case c : std::vector<Case>{{0, 0}, {1, 1}, {2, 0}, {5, 1}, {-1, 1}, {-2, 0}, {-7, 1}}) {
    g.WithCommands([&](korrin::Commands& cmd, const character::Roster& r) {
      r.Spawn(cmd, c.skin, {0, 0, 0});
    });
    auto chars = g.Characters();
    ASSERT_FALSE(chars.empty());
    // The newest spawn is last in the list. Its body carries the State holding the chosen skin.
    const auto [root, body] = chars.back();
    EXPECT_EQ(g.Get<character::State>(body).skin, c.want) << c.skin;
    // The root is despawned so that the next case finds its own character last.
    g.app.World.Despawn(root);
  }
}

TEST_F(Spawned, RootAndBodyCarryTheEntityModel) {
  g.WithCommands([](korrin::Commands& cmd, const character::Roster& r) {
    // Skin 1 at feet (3, 2, -4), with a Player marker and a Health extra whose Critical state must
    // survive the standard components.
    r.Spawn(cmd, 1, {3, 2, -4}, character::Player{},
            korrin::C(
                character::Health{.State = character::LifeState::Critical, .ImpactSpeed = 0, .Vehicle = {}}));
  });
  auto chars = g.Characters();
  ASSERT_EQ(chars.size(), 1u);
  const auto [root, body] = chars[0];
  ASSERT_NE(body, Entity{});

  // Root: capsule centre 0.9 m above the feet, standard tuning, extras after the standard ones.
  const auto& tr = g.Get<korrin::transform::Transform>(root);
  EXPECT_FLOAT_EQ(tr.Translation.x, 3);
  // The feet are at y 2, and half the 1.8 m capsule lifts the root centre to 2.9.
  EXPECT_FLOAT_EQ(tr.Translation.y, 2.9f);
  EXPECT_FLOAT_EQ(tr.Translation.z, -4);
  EXPECT_FLOAT_EQ(tr.Rotation.w, 1);
  EXPECT_FLOAT_EQ(tr.Scale.y, 1);
  const auto& cc = g.Get<korrin::physics::CharacterController>(root);
  EXPECT_FLOAT_EQ(cc.Radius, 0.3f);
  EXPECT_FLOAT_EQ(cc.Height, 1.8f);
  EXPECT_FLOAT_EQ(cc.StepHeight, 0.3f);
  EXPECT_EQ(cc.MaxSlope, 0);
  EXPECT_FLOAT_EQ(g.Get<character::Character>(root).RunSpeed, 4.6f);
  EXPECT_FLOAT_EQ(g.Get<character::TraversalConfig>(root).WallReach, 0.35f);
  EXPECT_EQ(g.Get<character::Traversal>(root).Mode, Anim::Idle);
  EXPECT_FALSE(g.Get<character::Intent>(root).Jump);
  const auto& ms = g.Get<character::MotionSamples>(root);
  // Both motion samples start at the spawn point, so the first measured motion is zero.
  EXPECT_FLOAT_EQ(ms.previous.y, 2.9f);
  EXPECT_FLOAT_EQ(ms.current.y, 2.9f);
  EXPECT_FLOAT_EQ(ms.height, 1.8f);
  EXPECT_EQ(ms.span, 0);
  EXPECT_TRUE(g.app.World.Has<character::Player>(root));
  EXPECT_EQ(g.Get<character::Health>(root).State, character::LifeState::Critical);  // an extra overrides

  // Body: the skin's model, idle clip at a phase in [0, 2) s, feet at the capsule's bottom.
  const auto* roster = g.Res<character::Roster>();
  const auto& st = g.Get<character::State>(body);
  EXPECT_EQ(st.skin, 1);
  EXPECT_EQ(st.Current, Anim::Idle);
  EXPECT_EQ(g.Get<render::Model3d>(body).Model, roster->Skins[1].Model);
  const auto& p = g.Get<render::AnimationPlayer>(body);
  EXPECT_EQ(p.Animations, roster->Skins[1].Anims);
  EXPECT_EQ(p.Clip(), "Stand");
  EXPECT_FALSE(p.current.once);
  // Spawning picks a random idle phase inside the 2 s window rather than starting at zero.
  EXPECT_GE(p.Time(), 0);
  EXPECT_LT(p.Time(), 2);
  const auto& btr = g.Get<korrin::transform::Transform>(body);
  // The body sits half a capsule below the root, so its feet meet the capsule's bottom. Its x and
  // z scale take skin 1's 0.9.
  EXPECT_FLOAT_EQ(btr.Translation.y, -0.9f);
  EXPECT_FLOAT_EQ(btr.Translation.x, 0);
  EXPECT_FLOAT_EQ(btr.Scale.x, 0.9f);
  EXPECT_FLOAT_EQ(btr.Scale.z, 0.9f);
  EXPECT_FLOAT_EQ(btr.Rotation.w, 1);
}

TEST_F(Spawned, ThePhysicsControllerCarriesTheRootAndItsBody) {
  // Spawned with its feet 1 m above the ground: it falls and comes to stand on it.
  g.WithCommands([](korrin::Commands& cmd, const character::Roster& r) { r.Spawn(cmd, 0, {0, 1, 0}); });
  // The character is spawned 1 m above the ground and given 90 steps to fall and settle.
  g.Step(90);
  const auto [root, body] = g.Characters().at(0);
  const auto& cc = g.Get<korrin::physics::CharacterController>(root);
  EXPECT_TRUE(cc.Grounded);
  // Standing on the ground at y 0 puts the root centre at half the 1.8 m height.
  EXPECT_NEAR(g.Get<korrin::transform::Transform>(root).Translation.y, 0.9f, 0.05f);
  // The body's feet sit on the ground through the hierarchy.
  EXPECT_NEAR(g.Get<korrin::transform::GlobalTransform>(body).Translation().y, 0, 0.05f);
}

// Four characters spawned in one command batch should not all share one idle phase.
TEST_F(Spawned, CharactersSpawnedTogetherStartTheirIdleAtDifferentTimes) {
  g.WithCommands([](korrin::Commands& cmd, const character::Roster& r) {
    for (int i = 0; i < 4; ++i) r.Spawn(cmd, 0, {float(i), 0, 0});
  });
  std::vector<float> times;
  for (auto [root, body] : g.Characters()) {
    const float t = g.Get<render::AnimationPlayer>(body).Time();
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 2);
    times.push_back(t);
  }
  ASSERT_EQ(times.size(), 4u);
  std::sort(times.begin(), times.end());
  // After sorting, a first value below the last proves at least two phases differ.
  EXPECT_LT(times.front(), times.back());
}

// A plugin with no models leaves the roster empty, and spawning must stop with a message that says
// what to add.
TEST(Roster, SpawnWithoutSkinsStopsNamingTheFix) {
  Game g(character::Plugin{});
  g.Step();
  const std::string msg = stopMessage([&] {
    g.WithCommands([](korrin::Commands& cmd, const character::Roster& r) { r.Spawn(cmd, 0, {0, 0, 0}); });
  });
  EXPECT_NE(msg.find("at least one skin"), std::string::npos) << msg;
}

// The player is loaded with a one-shot jump, a fade, speed, a pause and pose data. This shows that
// Wear resets all of them, and also that it keeps the transform's offset and rotation and the
// animation fields of State such as air.
TEST_F(Spawned, WearLeavesAMidJumpBodyIdleWithAFreshPlayer) {
  const auto* roster = g.Res<character::Roster>();
  character::State st;
  st.skin = 0;
  st.Current = Anim::Jump;
  st.air = 0.4f;
  render::Model3d m{roster->Skins[0].Model};
  render::AnimationPlayer p;
  p.Animations = roster->Skins[0].Anims;
  p.Play("Idle");
  p.PlayOnce("Jump");
  p.FadeIn(0.3f);
  p.Speed = 2;
  p.Paused = true;
  p.Pose.resize(3);
  auto tr = korrin::transform::FromXYZ(0, -0.9f, 0).WithRotation({0, 1, 0, 0});

  roster->Wear(st, m, p, tr, 1);
  EXPECT_EQ(st.skin, 1);
  EXPECT_EQ(st.Current, Anim::Idle);
  EXPECT_FLOAT_EQ(st.air, 0.4f);  // the rest of the state belongs to the animation systems
  EXPECT_EQ(m.Model, roster->Skins[1].Model);
  EXPECT_EQ(p.Animations, roster->Skins[1].Anims);
  EXPECT_EQ(p.Clip(), "Stand");
  // Unlike spawning, a skin change starts the idle clip at time zero.
  EXPECT_EQ(p.Time(), 0);  // no random phase
  EXPECT_FALSE(p.current.once);
  EXPECT_TRUE(p.previous.clip.empty());
  EXPECT_EQ(p.fadeLength, 0);
  // A speed of 0 after Wear is what the roster leaves, even though the test set it to 2 before.
  EXPECT_EQ(p.Speed, 0);
  EXPECT_FALSE(p.Paused);
  EXPECT_TRUE(p.Pose.empty());
  EXPECT_FLOAT_EQ(tr.Scale.x, 0.9f);
  EXPECT_FLOAT_EQ(tr.Translation.y, -0.9f);
  EXPECT_FLOAT_EQ(tr.Rotation.y, 1);

  // Wear does not wrap the index as Spawn does. With two skins, -1 and 2 both stop with a message
  // naming the call and the index.
  for (int bad : {-1, 2}) {
    const std::string msg = stopMessage([&] { roster->Wear(st, m, p, tr, bad); });
    EXPECT_NE(msg.find("Roster::Wear of skin " + std::to_string(bad)), std::string::npos) << msg;
  }
}

}  // namespace
