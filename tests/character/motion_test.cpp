// Motion samples and presentation, the family index, distant lockstep and seats.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fixture.h"

namespace {

using character::Anim;
using character::MotionSamples;
using chartest::Game;
namespace physics = korrin::physics;
namespace render = korrin::render;
namespace transform = korrin::transform;

// Compares the three components within 1e-5 and tags any failure with what, so each table case
// below names itself.
void expectNear(rl::Vector3 got, rl::Vector3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// Position(present, alpha) blends the two samples at fraction (since + alpha) / span, clamped to
// 1, with a span of 0 taken as 1. For example, span 3, since 1 and alpha 0.5 give 1.5 / 3 = 0.5 of
// the 0.1 m step, so x = 0.05. It returns present itself when present is not the later sample, and
// across the 5 m gap from −4.9 to 0.1.
TEST(MotionSamples, InterpolateOneIntervalBehindAndNeverAcrossATeleport) {
  struct Case {
    const char* what;
    MotionSamples m;
    rl::Vector3 present;
    float alpha;
    rl::Vector3 want;
  };
  const rl::Vector3 at{0.1f, 1, 0};
  for (const Case& c : std::vector<Case>{
           {"halfway at overstep 0.5", {{0, 1, 0}, at, 1.8f, 1, 0}, at, 0.5f, {0.05f, 1, 0}},
           {"every third step, one step later", {{0, 1, 0}, at, 1.8f, 3, 1}, at, 0.5f, {0.05f, 1, 0}},
           {"span 0 counts as 1", {{0, 1, 0}, at, 1.8f, 0, 0}, at, 0.25f, {0.025f, 1, 0}},
           {"clamped at the later sample", {{0, 1, 0}, at, 1.8f, 1, 3}, at, 0.5f, at},
           {"moved outside the step", {{0, 1, 0}, at, 1.8f, 1, 0}, {3, 1, 0}, 0.5f, {3, 1, 0}},
           {"teleport of 5 m", {{-4.9f, 1, 0}, at, 1.8f, 1, 0}, at, 0.5f, at},
       })
    expectNear(c.m.Position(c.present, c.alpha), c.want, c.what);
}

// A stepped remember makes span one more than the unstepped calls counted in since, then resets
// since. Speed(dt) divides the horizontal distance between the samples by span × dt, and gives 0
// for dt 0.
TEST(MotionSamples, RememberSpeedAndResizedCapsules) {
  MotionSamples m{{0, 0.9f, 0}, {0, 0.9f, 0}, 1.8f, 0, 0};
  m.remember({0.05f, 0.9f, 0}, 1.8f, true);
  EXPECT_EQ(m.span, 1);
  // 0.05 m in one step of 1/60 s is 3 m/s.
  EXPECT_NEAR(m.Speed(1.0f / 60), 3, 1e-4f);
  EXPECT_EQ(m.Speed(0), 0);
  m.remember({9, 9, 9}, 1.8f, false);  // not stepped: only counted
  m.remember({9, 9, 9}, 1.8f, false);
  EXPECT_EQ(m.since, 2);
  m.remember({0.2f, 5.9f, 0}, 1.8f, true);  // vertical movement does not count
  // The two counted unstepped calls plus this stepped one make a span of 3.
  EXPECT_EQ(m.span, 3);
  EXPECT_EQ(m.since, 0);
  // 0.15 m, from 0.05 to 0.2, over 3 steps of 1/60 s is again 3 m/s, with the 5 m rise ignored.
  EXPECT_NEAR(m.Speed(1.0f / 60), 0.15f / (3.0f / 60), 1e-4f);
  // Shrinking to 0.9 m while standing: the centre drops 0.45 m and so does the stored sample.
  MotionSamples s{{0, 0.9f, 0}, {0, 0.9f, 0}, 1.8f, 1, 0};
  // Going from 1.8 to 0.9 m lowers the centre by half the 0.9 m difference. Shifting the stored
  // earlier sample by the same 0.45 m keeps the blend from dipping between them.
  s.remember({0, 0.45f, 0}, 0.9f, true);
  expectNear(s.previous, {0, 0.45f, 0}, "stored sample shifted");
  expectNear(s.Position({0, 0.45f, 0}, 0.5f), {0, 0.45f, 0}, "no dip");
}

// The first skin has the sitting clips but no ride clip, and the second has a ride clip but no
// sitting clips. The ride-seat test at the end relies on that difference.
character::Plugin seatsSkin() {
  character::Plugin p;
  p.Models = {{"man.glb",
               {{Anim::Idle, {.Name = "Breathing Idle"}},
                {Anim::Drive, {.Name = "Driving_Loop"}},
                {Anim::SitDown, {.Name = "Sitting_Enter"}},
                {Anim::Sitting, {.Name = "Sitting_Idle_Loop"}}},
               1},
              {"woman.glb",
               {{Anim::Idle, {.Name = "Breathing Idle"}},
                {Anim::Drive, {.Name = "Driving_Loop"}},
                {Anim::Ride, {.Name = "Riding"}}},
               1}};
  return p;
}

// Each People test starts from a world stepped once, with the clips of both skins registered by
// name and no character spawned yet.
struct People : testing::Test {
  Game g{seatsSkin(), {{"man.glb", 1.8f}, {"woman.glb", 1.8f}}};
  void SetUp() override {
    g.clips = {{"Breathing Idle", 121},
               {"Driving_Loop", 61},
               {"Sitting_Enter", 79},
               {"Sitting_Idle_Loop", 61},
               {"Riding", 61}};
    g.Step();
  }
  // skin indexes the models of seatsSkin, 0 for the man and 1 for the woman. The pair returned is
  // the root and its body.
  std::pair<korrin::Entity, korrin::Entity> spawn(int skin, rl::Vector3 feet = {}) {
    return g.Spawn(skin, feet);
  }
};

TEST_F(People, BodiesAreDrawnBetweenTheSamplesWithTheirFeetAtTheCapsuleBottom) {
  auto [root, body] = spawn(0);
  auto present = g.Alone(korrin::Fn4<&character::presentMotion>());
  auto& m = g.Get<MotionSamples>(root);
  auto& xf = g.Get<transform::Transform>(root);
  xf.Translation = {0.1f, 1, 0};
  m = {{0, 1, 0}, {0.1f, 1, 0}, 1.8f, 1, 0};
  auto* fixed = g.Res<korrin::FixedTime>();
  // Half a fixed timestep left in the accumulator gives the blend an alpha of 0.5, so the drawn
  // centre is {0.05, 1, 0}.
  fixed->accumulated = fixed->Timestep / 2;
  g.app.RunSchedule(present);
  // The body offset is the drawn centre minus the root's {0.1, 1, 0}, which is −0.05 in x. In y it
  // is −0.9, half the 1.8 m height, which puts the feet at the capsule bottom.
  expectNear(g.Get<transform::Transform>(body).Translation, {-0.05f, -0.9f, 0}, "body offset");
  // A walking character in the running app: the body stays within one step of the root.
  g.Get<character::Intent>(root).Move = {1, 0, 0};
  g.Step(60);
  const rl::Vector3 off = g.Get<transform::Transform>(body).Translation;
  EXPECT_NEAR(off.y, -0.9f, 0.05f);
  EXPECT_LT(std::abs(off.x), 0.1f);
  // A speed over 1 m/s shows the samples follow the walk rather than staying put.
  EXPECT_GT(g.Get<MotionSamples>(root).Speed(1.0f / 60), 1.0f);
}

// Only a step rebuilds the index. Children come in spawn order and descendants depth first: c1,
// then its child gc, then c2. Despawned entities stay listed but are skipped, and a parent leaves
// kids once a step finds none of its children alive.
TEST_F(People, FamilyListsChildrenNextFrameAndSkipsTheDead) {
  auto& w = g.app.World;
  const korrin::Entity a = w.SpawnWith(transform::Transform{});
  const korrin::Entity c1 = w.SpawnChildWith(a, transform::Transform{});
  const korrin::Entity c2 = w.SpawnChildWith(a, transform::Transform{});
  const korrin::Entity gc = w.SpawnChildWith(c1, transform::Transform{});
  const character::Family& fam = *g.Res<character::Family>();
  std::vector<korrin::Entity> seen;
  fam.EachChild(a, [&](korrin::Entity e) { seen.push_back(e); });
  EXPECT_TRUE(seen.empty());  // not yet indexed
  g.Step();
  fam.EachChild(a, [&](korrin::Entity e) { seen.push_back(e); });
  EXPECT_EQ(seen, (std::vector<korrin::Entity>{c1, c2}));
  seen.clear();
  fam.EachDescendant(a, [&](korrin::Entity e) { seen.push_back(e); });
  EXPECT_EQ(seen, (std::vector<korrin::Entity>{c1, gc, c2}));
  w.Despawn(c1);  // after the index was built: still listed, not reported
  seen.clear();
  fam.EachDescendant(a, [&](korrin::Entity e) { seen.push_back(e); });
  EXPECT_EQ(seen, (std::vector<korrin::Entity>{c2}));
  w.Despawn(c2);
  g.Step();
  EXPECT_FALSE(fam.kids.contains(a));  // the key goes with its last child
}

TEST_F(People, DistantBodiesPlayInTwoPhasesWithoutFadesOrPoses) {
  std::vector<korrin::Entity> bodies;
  for (int i = 0; i < 4; ++i) {
    if (i == 1) g.app.World.SpawnWith(transform::Transform{});  // shifts the parity of later bodies
    bodies.push_back(spawn(0).second);
  }
  for (korrin::Entity b : bodies) {
    g.app.World.InsertWith(b, character::Distant{});
    auto& p = g.Get<render::AnimationPlayer>(b);
    p.fade = 0.1f;
    p.fadeLength = 0.3f;
    p.finished = true;
    p.Pose.resize(3);
  }
  g.Get<character::State>(bodies[3]).downed = true;
  g.Get<render::AnimationPlayer>(bodies[3]).current.time = 7;
  auto lock = g.Alone(korrin::Fn2<&character::lockstep>());
  g.Res<korrin::Time>()->elapsed = std::chrono::milliseconds(10'250);
  g.app.RunSchedule(lock);
  for (int i = 0; i < 3; ++i) {
    const auto& p = g.Get<render::AnimationPlayer>(bodies[i]);
    EXPECT_NEAR(p.Time(), 10.25f + (bodies[i].index % 2 == 0 ? 0 : 0.53f), 1e-5f) << bodies[i].index;
    EXPECT_EQ(p.fadeLength, 0);
    EXPECT_EQ(p.fade, 0);
    EXPECT_FALSE(p.finished);
    EXPECT_TRUE(p.Pose.empty());
  }
  EXPECT_EQ(g.Get<render::AnimationPlayer>(bodies[3]).Time(), 7);  // downed: untouched
  EXPECT_EQ(g.Get<render::AnimationPlayer>(bodies[3]).Pose.size(), 3u);
  EXPECT_NE(bodies[0].index % 2, bodies[1].index % 2);  // both phases are covered
}

TEST_F(People, SitPinsTheRootToTheSeatAndStandTurnsTheBodyNextFrame) {
  auto [root, body] = spawn(0, {2, 0, 0});
  g.Step(10);
  character::Seated seat;
  seat.Pose = transform::FromXYZ(4, 0.5f, 1);
  seat.Pose.Rotation = rl::QuaternionFromAxisAngle({1, 0, 0}, 0.2f);  // a tilted vehicle seat
  seat.Anim = Anim::SitDown;
  g.WithCommands([&](korrin::Commands& cmd, const character::Roster&) { character::Sit(cmd, root, seat); });
  EXPECT_FALSE(g.app.World.Has<physics::CharacterController>(root));
  g.Step();
  const auto& rx = g.Get<transform::Transform>(root);
  // The root sits 0.9 m, half the 1.8 m height, along the seat's own up axis, so a tilted seat
  // tilts that offset too: 0.2 rad about X gives about (0, 0.88, 0.18).
  const rl::Vector3 up = rl::Vector3RotateByQuaternion({0, 0.9f, 0}, seat.Pose.Rotation);
  expectNear(rx.Translation, {4 + up.x, 0.5f + up.y, 1 + up.z}, "root over the seat");
  expectNear(g.Get<transform::Transform>(body).Translation, {0, -0.9f, 0}, "body under the root");
  auto p = [&]() -> render::AnimationPlayer& { return g.Get<render::AnimationPlayer>(body); };
  EXPECT_EQ(g.Get<character::State>(body).Current, Anim::SitDown);
  EXPECT_EQ(p().Clip(), "Sitting_Enter");
  EXPECT_FALSE(p().current.once);  // seat clips loop
  EXPECT_NEAR(p().fadeLength, 0.3f, 1e-6f);

  // The seat steps on to "sitting"; paused while the controls are off.
  g.Get<character::Seated>(root).Anim = Anim::Sitting;
  // Paused follows Controls.Enabled on each step: turning the controls off pauses the player, and
  // turning them on again resumes it.
  g.Res<character::Controls>()->Enabled = false;
  g.Step();
  EXPECT_EQ(p().Clip(), "Sitting_Idle_Loop");
  EXPECT_TRUE(p().Paused);
  g.Res<character::Controls>()->Enabled = true;
  g.Step();
  EXPECT_FALSE(p().Paused);

  // Hidden seats hide the body and what hangs below it; standing shows them again.
  const korrin::Entity garment = g.app.World.SpawnChildWith(body, transform::Transform{});
  g.Get<character::Seated>(root).Hidden = true;
  g.Step();
  // One step puts Hidden on the body and on the child spawned under it, and standing later removes
  // it from both.
  EXPECT_TRUE(g.app.World.Has<render::Hidden>(body));
  EXPECT_TRUE(g.app.World.Has<render::Hidden>(garment));

  g.WithCommands([&](korrin::Commands& cmd, const character::Roster&) {
    character::Stand(cmd, root, {6, 0, 0}, 1.0f);
  });
  expectNear(g.Get<transform::Transform>(root).Translation, {6, 0.9f, 0}, "standing capsule centre");
  EXPECT_TRUE(g.app.World.Has<character::rising>(root));
  g.Step();
  EXPECT_FALSE(g.app.World.Has<character::rising>(root));
  EXPECT_FALSE(g.app.World.Has<render::Hidden>(body));
  EXPECT_FALSE(g.app.World.Has<render::Hidden>(garment));
  const auto& bx = g.Get<transform::Transform>(body);
  EXPECT_NEAR(character::yawOf(bx.Rotation), 1.0f, 1e-5f);
  EXPECT_EQ(g.Get<character::State>(body).Current, Anim::Idle);
  EXPECT_EQ(p().Clip(), "Breathing Idle");
  EXPECT_EQ(g.Get<physics::CharacterController>(root).Height, 1.8f);
}

// Skin 0 has no ride clip, so a ride seat falls back to the drive clip, while skin 1 plays its
// own. An Anim outside the listed ones plays the idle clip, while State.Current still records that
// value.
TEST_F(People, RideSeatsShowDriveWithoutARideClipOfTheirOwnAndUnknownSeatStatesIdle) {
  struct Case {
    int skin;
    Anim seat;
    const char* clip;
  };
  for (auto [skin, anim, clip] : std::vector<Case>{{0, Anim::Ride, "Driving_Loop"},
                                                   {1, Anim::Ride, "Riding"},
                                                   {0, static_cast<Anim>(99), "Breathing Idle"}}) {
    auto [root, body] = spawn(skin);
    character::Seated seat;
    seat.Anim = anim;
    g.WithCommands([&](korrin::Commands& cmd, const character::Roster&) { character::Sit(cmd, root, seat); });
    g.Step();
    EXPECT_EQ(g.Get<render::AnimationPlayer>(body).Clip(), clip) << skin;
    EXPECT_EQ(g.Get<character::State>(body).Current, anim);
  }
}

}  // namespace
