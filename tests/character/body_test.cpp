// Health, knock-down and revival, and the ragdoll rig: the spin and launch as tables, the rig's
// points and links on a small stand-in skeleton, and downed bodies in headless physics scenes
// (resting and sleeping, freezing, slopes, revival).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "character/health.h"
#include "fixture.h"

namespace {

using character::Anim;
using chartest::Game;
namespace physics = korrin::physics;
namespace transform = korrin::transform;

constexpr float dt = 1.0f / 60;

// ---- Knock-down spin --------------------------------------------------------------------------

TEST(KnockDownSpin, TurnsTheTopBackAgainstTheTravel) {
  struct Case {
    rl::Vector3 velocity, spin;
  };
  for (Case c : std::vector<Case>{
           {{0, 0, 0}, {0.8f, 0, 0.3f}},      // standing still: the default tumble
           {{0, 9, 0}, {0.8f, 0, 0.3f}},      // straight up has no horizontal part
           {{0.15f, 0, 0}, {0.8f, 0, 0.3f}},  // 0.0975² < 0.01: still the default
           {{0.16f, 0, 0}, {0, 0, 0.104f}},   // just above the default's bound
           {{1, 0, 0}, {0, 0, 0.65f}},        // travel +x: spin about +z
           {{0, 0, 2}, {-1.3f, 0, 0}},        // travel +z: spin about −x
           {{7.5f, 3, 0}, {0, 0, 4.875f}},    // just under the cap; y plays no part
           {{20, 0, 0}, {0, 0, 5}},           // capped at 5 rad/s
           {{-12, 0, 16}, {-4, 0, -3}},       // capped, direction kept
       }) {
    const rl::Vector3 s = character::knockDownSpin(c.velocity);
    EXPECT_NEAR(s.x, c.spin.x, 1e-4f) << c.velocity.x << "," << c.velocity.z;
    EXPECT_EQ(s.y, 0);
    EXPECT_NEAR(s.z, c.spin.z, 1e-4f) << c.velocity.x << "," << c.velocity.z;
  }
}

// ---- The rig ------------------------------------------------------------------------------------

// A stand-in person of 1.75 m lying along y in model space: bone name and parent, then position.
struct boneSpec {
  const char* name;
  int parent;
  rl::Vector3 at;
};
const std::vector<boneSpec> person = {
    {"pelvis", -1, {0, 1.0f, 0}},           // 0
    {"spine_03", 0, {0, 1.35f, 0}},         // 1
    {"neck_01", 1, {0, 1.5f, 0}},           // 2
    {"head", 2, {0, 1.62f, 0}},             // 3
    {"upperarm_l", 1, {0.2f, 1.45f, 0}},    // 4
    {"lowerarm_l", 4, {0.2f, 1.17f, 0}},    // 5
    {"hand_l", 5, {0.2f, 0.92f, 0}},        // 6
    {"middle_03_l", 6, {0.2f, 0.8f, 0}},    // 7
    {"upperarm_r", 1, {-0.2f, 1.45f, 0}},   // 8
    {"lowerarm_r", 8, {-0.2f, 1.17f, 0}},   // 9
    {"hand_r", 9, {-0.2f, 0.92f, 0}},       // 10
    {"middle_03_r", 10, {-0.2f, 0.8f, 0}},  // 11
    {"thigh_l", 0, {0.1f, 0.95f, 0}},       // 12
    {"calf_l", 12, {0.1f, 0.5f, 0}},        // 13
    {"foot_l", 13, {0.1f, 0.08f, 0}},       // 14
    {"ball_l", 14, {0.1f, 0.02f, 0.12f}},   // 15
    {"thigh_r", 0, {-0.1f, 0.95f, 0}},      // 16
    {"calf_r", 16, {-0.1f, 0.5f, 0}},       // 17
    {"foot_r", 17, {-0.1f, 0.08f, 0}},      // 18
    {"ball_r", 18, {-0.1f, 0.02f, 0.12f}},  // 19
};

struct skeleton {
  std::vector<rl::BoneInfo> bones;
  std::vector<rl::Transform> pose;
};

// The stand-in person without the named bones (their children hang off the removed bone's parent).
skeleton skeletonWithout(std::vector<std::string> missing = {}) {
  skeleton s;
  std::vector<int> map(person.size(), -1);
  for (std::size_t i = 0; i < person.size(); ++i) {
    bool drop = false;
    for (auto& m : missing) drop = drop || m == person[i].name;
    if (drop) {
      map[i] = person[i].parent < 0 ? -1 : map[person[i].parent];
      continue;
    }
    rl::BoneInfo b{};
    std::snprintf(b.name, sizeof b.name, "%s", person[i].name);
    b.parent = person[i].parent < 0 ? -1 : map[person[i].parent];
    map[i] = static_cast<int>(s.bones.size());
    s.bones.push_back(b);
    s.pose.push_back({person[i].at, {0, 0, 0, 1}, {1, 1, 1}});
  }
  return s;
}

const rl::Matrix identity = rl::MatrixIdentity();

TEST(RagdollRig, PointsAndLinksOfAFullSkeleton) {
  skeleton s = skeletonWithout();
  auto rig = character::newRagdollRig(s.bones, s.pose, identity, transform::FromXYZ(0, 1, 0), {});
  ASSERT_TRUE(rig);
  ASSERT_EQ(rig->points.size(), 18u);
  ASSERT_EQ(rig->links.size(), 17u);
  int bones = 0, spans = 0;
  for (auto& l : rig->links) (l.bone ? bones : spans)++;
  EXPECT_EQ(bones, 13);
  EXPECT_EQ(spans, 4);
  // The first point of each chain is the anchor: neck, both upper arms, both thighs.
  std::vector<int> anchors;
  for (auto& p : rig->points)
    if (p.weight == 0) anchors.push_back(p.bone);
  EXPECT_EQ(anchors, (std::vector<int>{2, 4, 8, 12, 16}));
  EXPECT_FLOAT_EQ(rig->points[1].radius, 0.13f);    // head
  EXPECT_FLOAT_EQ(rig->points[10].radius, 0.085f);  // thigh_l
  EXPECT_FLOAT_EQ(rig->points[11].radius, 0.065f);  // calf_l
  // local is the point in the root's frame; the leg's span link sits between folded and straight.
  EXPECT_NEAR(rig->points[0].local.y, 0.5f, 1e-5f);
  const character::ragdollLink& knee = rig->links[12];  // after head (1) and arms (4 each): leg links, span
  EXPECT_FALSE(knee.bone);
  EXPECT_EQ(knee.a, 10);
  EXPECT_EQ(knee.b, 12);
  const float l1 = 0.45f, l2 = 0.42f;
  EXPECT_NEAR(knee.min, std::max(std::fabs(l1 - l2) + 0.01f, 0.28f * (l1 + l2)), 1e-4f);
  EXPECT_NEAR(knee.max, 0.995f * (l1 + l2), 1e-4f);
  EXPECT_FLOAT_EQ(rig->stepTime, 1.0f / 120);
}

TEST(RagdollRig, MissingBonesAreSkipped) {
  struct Case {
    std::vector<std::string> missing;
    std::size_t points, links;
    int leftLegPoints;
    std::vector<std::string> anchors;  // only a chain's own first bone holds to the capsule
  };
  const std::vector<std::string> all{"neck_01", "upperarm_l", "upperarm_r", "thigh_l", "thigh_r"};
  for (const Case& c : std::vector<Case>{
           {{"ball_l"}, 17, 16, 3, all},            // three points still get the knee span
           {{"foot_l", "ball_l"}, 16, 14, 2, all},  // two points: one bone link, no span
           {{"calf_l"}, 17, 16, 3, all},            // the chain links around the gap: thigh to foot
           {{"neck_01", "head"}, 16, 16, -1, {"upperarm_l", "upperarm_r", "thigh_l", "thigh_r"}},
           // Without its first bone a chain has no anchor: the elbow, the head, the knee hang free.
           {{"upperarm_l"}, 17, 16, 4, {"neck_01", "upperarm_r", "thigh_l", "thigh_r"}},
           {{"neck_01"}, 17, 16, 4, {"upperarm_l", "upperarm_r", "thigh_l", "thigh_r"}},
           {{"thigh_r"}, 17, 16, 4, {"neck_01", "upperarm_l", "upperarm_r", "thigh_l"}},
       }) {
    skeleton s = skeletonWithout(c.missing);
    auto rig = character::newRagdollRig(s.bones, s.pose, identity, transform::FromXYZ(0, 0, 0), {});
    ASSERT_TRUE(rig) << c.missing[0];
    EXPECT_EQ(rig->points.size(), c.points) << c.missing[0];
    EXPECT_EQ(rig->links.size(), c.links) << c.missing[0];
    std::vector<std::string> anchors;
    for (auto& p : rig->points)
      if (p.weight == 0) anchors.emplace_back(rig->bones[p.bone].name);
    EXPECT_EQ(anchors, c.anchors) << c.missing[0];
    if (c.leftLegPoints > 0) {
      int n = 0;
      for (auto& p : rig->points)
        if (std::string(rig->bones[p.bone].name).ends_with("_l") &&
            !std::string(rig->bones[p.bone].name).starts_with("upper") &&
            !std::string(rig->bones[p.bone].name).starts_with("lower") &&
            !std::string(rig->bones[p.bone].name).starts_with("hand") &&
            !std::string(rig->bones[p.bone].name).starts_with("middle"))
          ++n;
      EXPECT_EQ(n, c.leftLegPoints) << c.missing[0];
    }
  }
  skeleton s = skeletonWithout({"ball_l"});
  auto rig = character::newRagdollRig(s.bones, s.pose, identity, transform::FromXYZ(0, 0, 0), {});
  int spans = 0;
  for (auto& l : rig->links) spans += l.bone ? 0 : 1;
  EXPECT_EQ(spans, 4);  // the left knee keeps its span link

  // Without the upper arm the elbow is not pinned where the shoulder would be: it falls with the
  // rest of the arm while the capsule stands still.
  s = skeletonWithout({"upperarm_l"});
  rig = character::newRagdollRig(s.bones, s.pose, identity, transform::FromXYZ(0, 0, 0), {});
  const auto elbow = std::find_if(rig->points.begin(), rig->points.end(), [&](const auto& p) {
    return std::string(rig->bones[p.bone].name) == "lowerarm_l";
  });
  ASSERT_NE(elbow, rig->points.end());
  const float before = elbow->position.y;
  for (int i = 0; i < 10; ++i) rig->step(transform::FromXYZ(0, 0, 0), {0, -9.81f, 0}, dt, {});
  EXPECT_LT(elbow->position.y, before - 0.01f);
}

TEST(RagdollRig, NoRigForAnEmptyOrMismatchedSkeleton) {
  skeleton s = skeletonWithout();
  EXPECT_FALSE(character::newRagdollRig({}, {}, identity, transform::FromXYZ(0, 0, 0), {}));
  auto shortPose = s.pose;
  shortPose.pop_back();
  EXPECT_FALSE(character::newRagdollRig(s.bones, shortPose, identity, transform::FromXYZ(0, 0, 0), {}));
  // A skeleton of other names gives a rig with no points: nothing moves, nothing breaks.
  skeleton other = skeletonWithout();
  for (auto& b : other.bones) b.name[0] = 'X';
  auto rig = character::newRagdollRig(other.bones, other.pose, identity, transform::FromXYZ(0, 0, 0), {});
  ASSERT_TRUE(rig);
  EXPECT_TRUE(rig->points.empty());
  rig->step(transform::FromXYZ(0, 0, 0), {0, -9.81f, 0}, dt, {});
  EXPECT_EQ(rig->pose(identity, 0.5f).size(), other.pose.size());
}

TEST(RagdollRig, LegsLaunchAQuarterFaster) {
  skeleton s = skeletonWithout();
  const rl::Vector3 v{10, 0, 0};
  auto rig = character::newRagdollRig(s.bones, s.pose, identity, transform::FromXYZ(0, 0, 0), v);
  ASSERT_TRUE(rig);
  for (auto& p : rig->points) {
    const std::string name = rig->bones[p.bone].name;
    const bool fast = name.starts_with("calf") || name.starts_with("foot") || name.starts_with("ball");
    const float speed = (p.position.x - p.previous.x) / rig->stepTime;
    EXPECT_NEAR(speed, fast ? 12.5f : 10.0f, 1e-3f) << name;
    EXPECT_EQ(p.position.y, p.previous.y) << name;
  }
}

TEST(RagdollRig, ConstrainMovesOnlyFreePoints) {
  character::ragdollRig rig;
  rig.points = {{.position = {0, 0, 0}, .weight = 0},
                {.position = {2, 0, 0}, .weight = 1},
                {.position = {0, 3, 0}, .weight = 1},
                {.position = {0, 0, 1}, .weight = 0}};
  rig.constrain({0, 1, 1, 1, true});  // free end pulled in to 1 m
  EXPECT_NEAR(rig.points[1].position.x, 1, 1e-6f);
  EXPECT_EQ(rig.points[0].position.x, 0);
  rig.constrain({1, 2, 0.5f, 5, false});  // inside the range: nothing
  EXPECT_NEAR(rig.points[1].position.x, 1, 1e-6f);
  rig.constrain({1, 2, 4, 5, false});  // too close: both free points share the push
  EXPECT_NEAR(rl::Vector3Distance(rig.points[1].position, rig.points[2].position), 4, 1e-5f);
  rig.constrain({0, 3, 5, 5, false});  // two anchors are left alone
  EXPECT_EQ(rig.points[3].position.z, 1);
}

TEST(RagdollRig, FallsWithGravityAndKeepsItsBonesWithoutAWorld) {
  skeleton s = skeletonWithout();
  auto rig = character::newRagdollRig(s.bones, s.pose, identity, transform::FromXYZ(0, 0, 0), {1, 0, 0});
  ASSERT_TRUE(rig);
  for (int i = 0; i < 30; ++i) rig->step(transform::FromXYZ(0, 0, 0), {0, -9.81f, 0}, dt, {});
  EXPECT_FLOAT_EQ(rig->stepTime, dt / 2);  // two sub-steps per fixed step
  for (auto& l : rig->links) {
    const float d = rl::Vector3Distance(rig->points[l.a].position, rig->points[l.b].position);
    EXPECT_GE(d, l.min - 0.01f);
    EXPECT_LE(d, l.max + 0.01f);
  }
  EXPECT_LT(rig->points[1].position.y, 1.55f);  // the pushed head falls about the neck
  // The pose puts each bone of a bone link where the points are (model space = world here), and
  // turns each branch exactly as the limb solver's branch rotation does.
  auto manual = *rig;
  manual.branch.clear();
  const auto walked = manual.pose(identity, 0.4f);
  const auto listed = rig->pose(identity, 0.4f);
  ASSERT_EQ(walked.size(), listed.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_LT(rl::Vector3Distance(walked[i].translation, listed[i].translation), 1e-5f) << i;
    const rl::Quaternion a = walked[i].rotation, b = listed[i].rotation;
    EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1, 1e-5f) << i;
  }
  const auto& pose = rig->pose(identity, 1);
  for (auto& p : rig->points) {
    EXPECT_NEAR(rl::Vector3Distance(pose[p.bone].translation, p.position), 0, 0.02f)
        << rig->bones[p.bone].name;
  }
}

// ---- Scenes -------------------------------------------------------------------------------------

character::Plugin oneSkin() {
  character::Plugin p;
  p.Models = {{"man.glb", {{Anim::Idle, {.Name = "Idle"}}}, 1}};
  return p;
}

struct Downed : testing::Test {
  Game g{oneSkin(), {{"man.glb", 1.8f}}};
  korrin::Entity root, body;
  void SetUp() override {
    g.Step();
    std::tie(root, body) = g.Spawn(0, {0, 0, 0});
    g.Step(10);
  }
  transform::Transform& xf() { return g.Get<transform::Transform>(root); }
  character::Ragdoll& ragdoll() { return g.Get<character::Ragdoll>(root); }
  bool has(auto tag) { return g.app.World.Has<decltype(tag)>(root); }
  bool asleep() {
    bool out = false;
    g.app.RunSchedule(g.Alone(korrin::Fn1([&](physics::Physics* ph) { out = ph->Asleep(root); })));
    return out;
  }
  void knockDown(transform::Transform at, rl::Vector3 velocity) {
    g.app.RunSchedule(g.Alone(korrin::Fn1([&](korrin::Commands* cmd) {
      character::KnockDown(cmd->Entity(root), at, {character::LifeState::Critical, 8, {}}, velocity);
    })));
  }
  // Gives the downed root a rig on the stand-in skeleton at its transform (the stand-in model has
  // no skeleton of its own).
  void rig() {
    skeleton s = skeletonWithout();
    for (auto& p : s.pose) p.translation.y -= 0.8f;  // the feet clear of the ground
    const transform::Transform at = xf();
    ragdoll().rig = character::newRagdollRig(s.bones, s.pose, at.Matrix(), at, ragdoll().velocity);
  }
};

TEST_F(Downed, ALifeStateOtherThanHealthyKnocksDownWithTheControllersVelocity) {
  g.Get<character::Intent>(root).Move = {1, 0, 0};
  g.Step(20);
  g.Get<character::Health>(root).State = character::LifeState::Critical;
  const rl::Vector3 before = g.Get<physics::CharacterController>(root).Velocity;
  g.Step();
  ASSERT_TRUE(has(character::Downed{}));
  EXPECT_FALSE(has(physics::CharacterController{}));
  EXPECT_NEAR(ragdoll().velocity.x, before.x, 0.5f);
  EXPECT_GT(ragdoll().velocity.x, 0.5f);
  EXPECT_EQ(g.Get<character::Health>(root).State, character::LifeState::Critical);
  EXPECT_EQ(g.Get<physics::Mass>(root).Value, 70);
  // Input has no effect while down.
  g.Get<character::Intent>(root) = {.Move = {1, 0, 0}, .Run = true, .Jump = true};
  g.Step();
  EXPECT_EQ(g.Get<character::Intent>(root).Move.x, 0);
  EXPECT_FALSE(g.Get<character::Intent>(root).Jump);
}

TEST_F(Downed, ASeatedCharacterLosesItsSeatAndIsShownAgain) {
  g.app.RunSchedule(g.Alone(korrin::Fn1([&](korrin::Commands* cmd) {
    character::Seated seat;
    seat.Pose = transform::FromXYZ(0, 0.5f, 0);
    seat.Anim = Anim::Drive;
    seat.Hidden = true;
    character::Sit(*cmd, root, seat);
  })));
  g.Step(2);
  ASSERT_TRUE(g.Get<character::State>(body).hidden);
  knockDown(transform::FromXYZ(0, 0.5f, 0), {});
  g.Step();
  EXPECT_FALSE(has(character::Seated{}));
  EXPECT_FALSE(g.Get<character::State>(body).hidden);
  EXPECT_FALSE(g.app.World.Has<korrin::render::Hidden>(body));
}

// On flat static ground the body comes to rest and sleeps within 3 s; the rig freezes 0.35 s later
// and then stays put.
TEST_F(Downed, RestsSleepsAndFreezesOnFlatGround) {
  knockDown(transform::FromXYZ(0, 0.9f, 0), {4, 0, 0});
  g.Step();
  rig();
  int sleptAt = -1, frozeAt = -1;
  for (int i = 0; i < 240 && frozeAt < 0; ++i) {
    g.Step();
    if (sleptAt < 0 && asleep()) sleptAt = i;
    if (sleptAt >= 0 && ragdoll().quiet >= 0.35f) frozeAt = i;
  }
  ASSERT_GE(sleptAt, 0) << "the body never slept";
  EXPECT_LE(sleptAt, 180) << "slept only after " << sleptAt * dt << " s";
  ASSERT_GE(frozeAt, 0) << "the rig never froze";
  // The rig counts its own stillness only once the body sleeps: never sooner than the delay.
  EXPECT_GE((frozeAt - sleptAt) * dt, 0.35f - dt);
  EXPECT_LE(frozeAt * dt, 3.0f) << "froze only after " << frozeAt * dt << " s";
  std::vector<rl::Vector3> before;
  for (auto& p : ragdoll().rig->points) before.push_back(p.position);
  const rl::Vector3 at = xf().Translation;
  g.Step(60);
  EXPECT_TRUE(asleep());
  EXPECT_LT(rl::Vector3Distance(xf().Translation, at), 0.01f);
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(rl::Vector3Distance(ragdoll().rig->points[i].position, before[i]), 0) << i;
  // Resting free points lie on or above the ground (anchors ride on the capsule).
  for (auto& p : ragdoll().rig->points) {
    if (p.weight == 0) continue;
    EXPECT_GT(p.position.y, p.radius - 0.03f) << ragdoll().rig->bones[p.bone].name;
  }
}

TEST_F(Downed, DoesNotCreepDownATwentyDegreeSlope) {
  const float a = 20.0f * std::numbers::pi_v<float> / 180;
  g.app.World.SpawnWith(physics::Static, physics::Cuboid(20, 1, 20),
                        transform::FromXYZ(0, 5, 0).WithRotation(rl::QuaternionFromAxisAngle({1, 0, 0}, a)));
  // Lying across the slope (long axis along x), just above the surface at the centre.
  const float up = 0.5f / std::cos(a) + 0.25f;
  transform::Transform at = transform::FromXYZ(0, 5 + up, 0);
  at.Rotation = rl::QuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2);
  g.Get<character::Health>(root).State = character::LifeState::Critical;
  knockDown(at, {0, 0, 0});
  g.Get<physics::Velocity>(root);  // present only after the commands applied
  g.Step();
  g.Get<physics::Velocity>(root).Angular = {};
  g.Step(120);
  const rl::Vector3 settled = xf().Translation;
  g.Step(60);
  EXPECT_LT(rl::Vector3Distance(xf().Translation, settled), 0.01f);
  EXPECT_GT(xf().Translation.y, 4);  // still on the slope, not slid off it
}

// The still-body timer counts only on static ground flat enough (normal Y ≥ 0.82, about 35°) and
// with the capsule lying on it; elsewhere it is reset and no resistance applies.
TEST_F(Downed, GroundStillnessCountsOnlyOnFlatStaticGround) {
  struct Case {
    float slopeDeg;
    bool lying;
    bool counts;
  };
  for (Case c : std::vector<Case>{{0, true, true}, {20, true, true}, {40, true, false}, {0, false, false}}) {
    const float a = c.slopeDeg * std::numbers::pi_v<float> / 180;
    const korrin::Entity ground = g.app.World.SpawnWith(
        physics::Static, physics::Cuboid(6, 1, 6),
        transform::FromXYZ(0, 10, 20).WithRotation(rl::QuaternionFromAxisAngle({1, 0, 0}, a)));
    g.Step();
    // The capsule's centre 0.2 m above the surface (the body's origin 0.12 m below the centre).
    const rl::Vector3 n{0, std::cos(a), -std::sin(a)};
    const rl::Vector3 centre = rl::Vector3Add({0, 10, 20}, rl::Vector3Scale(n, 0.7f));
    transform::Transform at = transform::FromTranslation(centre);
    at.Rotation = c.lying ? rl::QuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2)
                          : rl::QuaternionIdentity();
    if (!c.lying)
      at.Translation.y -= 0.12f;
    else
      at.Translation = rl::Vector3Subtract(centre, rl::Vector3RotateByQuaternion({0, 0.12f, 0}, at.Rotation));
    character::Ragdoll r;
    g.app.RunSchedule(g.Alone(korrin::Fn1([&](physics::Physics* ph) {
      for (int i = 0; i < 3; ++i)
        character::resistRagdollRolling(root, at, {}, physics::Mass{70}, {0, -9.81f, 0}, *ph, r, dt);
    })));
    if (c.counts)
      EXPECT_NEAR(r.groundQuiet, 3 * dt, 1e-5f) << c.slopeDeg << (c.lying ? " lying" : " upright");
    else
      EXPECT_EQ(r.groundQuiet, 0) << c.slopeDeg << (c.lying ? " lying" : " upright");
    if (c.counts && c.slopeDeg == 0) {
      // Still means both slow and not turning: a body that slides or spins keeps its timer at zero.
      struct Motion {
        rl::Vector3 linear, angular;
        bool counts;
      };
      for (const Motion m : std::vector<Motion>{
               {{0.05f, 0, 0}, {0, 0.15f, 0}, true}, {{0.3f, 0, 0}, {}, false}, {{}, {0, 0.5f, 0}, false}}) {
        character::Ragdoll moving;
        const physics::Velocity v{m.linear, m.angular};
        g.app.RunSchedule(g.Alone(korrin::Fn1([&](physics::Physics* ph) {
          character::resistRagdollRolling(root, at, v, physics::Mass{70}, {0, -9.81f, 0}, *ph, moving, dt);
        })));
        EXPECT_EQ(moving.groundQuiet > 0, m.counts) << m.linear.x << " m/s, " << m.angular.y << " rad/s";
      }
    }
    g.app.World.Despawn(ground);
    g.Step();
  }
}

TEST_F(Downed, RevivalRestoresTheController) {
  knockDown(transform::FromXYZ(0, 0.6f, 0), {5, 0, 0});
  g.Step(30);
  rig();
  g.Step(30);
  g.app.RunSchedule(g.Alone(korrin::Fn1([&](korrin::Commands* cmd) {
    character::Revive(cmd, root, {2, 0, 1});
  })));
  EXPECT_FALSE(has(character::Downed{}));
  EXPECT_FALSE(has(character::Ragdoll{}));
  EXPECT_FALSE(has(physics::Velocity{}));
  EXPECT_FALSE(g.app.World.Has<physics::RigidBody>(root));
  ASSERT_TRUE(has(physics::CharacterController{}));
  EXPECT_EQ(g.Get<character::Health>(root).State, character::LifeState::Healthy);
  EXPECT_EQ(xf().Translation.y, 0.9f);
  EXPECT_EQ(xf().Rotation.w, 1);
  auto& cc = g.Get<physics::CharacterController>(root);
  EXPECT_EQ(cc.Radius, 0.3f);
  EXPECT_EQ(cc.Height, 1.8f);
  g.Step(2);
  EXPECT_FALSE(g.Get<character::State>(body).downed);
  EXPECT_FALSE(g.Get<korrin::render::AnimationPlayer>(body).Paused);
  // It walks again under its own control.
  g.Get<character::Intent>(root).Move = {1, 0, 0};
  g.Step(40);
  EXPECT_GT(xf().Translation.x, 2.5f);
  EXPECT_FALSE(has(character::Downed{}));
}

// A second knock-down of a downed root replaces its health, velocity and ragdoll: the rig is built
// again from the body's current pose.
TEST_F(Downed, ASecondKnockDownReplacesTheRagdoll) {
  knockDown(transform::FromXYZ(0, 0.9f, 0), {2, 0, 0});
  g.Step();
  rig();
  ASSERT_TRUE(ragdoll().rig);
  g.app.RunSchedule(g.Alone(korrin::Fn1([&](korrin::Commands* cmd) {
    character::KnockDown(cmd->Entity(root), transform::FromXYZ(1, 0.9f, 0),
                         {character::LifeState::Dead, 15, {}}, {0, 0, 9});
  })));
  EXPECT_FALSE(ragdoll().rig);
  EXPECT_EQ(ragdoll().velocity.z, 9);
  EXPECT_EQ(g.Get<character::Health>(root).State, character::LifeState::Dead);
  EXPECT_EQ(g.Get<physics::Velocity>(root).Angular.x, -5);  // 0.65 × 9 capped at 5, about −x
  EXPECT_EQ(xf().Translation.x, 1);
}

TEST_F(Downed, PausingPhysicsPausesTheRig) {
  knockDown(transform::FromXYZ(0, 1.5f, 0), {3, 0, 0});
  g.Step();
  rig();
  g.Res<physics::Settings>()->Paused = true;
  const rl::Vector3 p = ragdoll().rig->points[1].position;
  g.Step(5);
  EXPECT_EQ(rl::Vector3Distance(ragdoll().rig->points[1].position, p), 0);
}

}  // namespace
