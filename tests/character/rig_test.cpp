// The contact rig and the ride rig on a stand-in person whose clips hold one still pose each: the
// rig's tables, a wall beside a standing body (clearance, fade-out, teleports, handing the pose
// back), the ladder's wall filter and climbing, and riders on seats with and without grips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "character/rigs.h"
#include "fixture.h"

namespace {

using character::Anim;
using chartest::Game;
namespace physics = korrin::physics;
namespace render = korrin::render;
namespace transform = korrin::transform;
using rl::Vector3;

constexpr float dt = 1.0f / 60;
constexpr float degree = std::numbers::pi_v<float> / 180;

// ---- The stand-in person ------------------------------------------------------------------------

// Bones in model order (thumb before the middle finger, so table order and model order differ).
struct boneSpec {
  const char* name;
  int parent;
};
const std::vector<boneSpec> bonesOf = {
    {"pelvis", -1},      {"spine_01", 0},     {"spine_02", 1},    {"spine_03", 2},    {"neck_01", 3},
    {"head", 4},         {"upperarm_l", 3},   {"lowerarm_l", 6},  {"hand_l", 7},      {"thumb_03_l", 8},
    {"middle_01_l", 8},  {"middle_03_l", 10}, {"index_01_l", 8},  {"index_03_l", 12}, {"pinky_01_l", 8},
    {"upperarm_r", 3},   {"lowerarm_r", 15},  {"hand_r", 16},     {"thumb_03_r", 17}, {"middle_01_r", 17},
    {"middle_03_r", 19}, {"index_01_r", 17},  {"index_03_r", 21}, {"pinky_01_r", 17}, {"thigh_l", 0},
    {"calf_l", 24},      {"foot_l", 25},      {"ball_l", 26},     {"thigh_r", 0},     {"calf_r", 28},
    {"foot_r", 29},      {"ball_r", 30},
};
enum : int {
  pelvis = 0,
  spine01 = 1,
  upperarmL = 6,
  lowerarmL = 7,
  handL = 8,
  middle01L = 10,
  upperarmR = 15,
  handR = 17,
  thighL = 24,
  calfL = 25,
  footL = 26,
  calfR = 29,
  footR = 30,
};

std::vector<rl::BoneInfo> bones(const std::vector<std::string>& missing = {}) {
  std::vector<rl::BoneInfo> out;
  for (const boneSpec& b : bonesOf) {
    rl::BoneInfo info{};
    std::snprintf(info.name, sizeof info.name, "%s", b.name);
    for (const std::string& m : missing)
      if (m == b.name) info.name[0] = 'X';  // renamed: the rig no longer finds it
    info.parent = b.parent;
    out.push_back(info);
  }
  return out;
}

// A person of 1.75 m facing +Z, left side +X, feet at 0: standing, or sitting with the pelvis at
// 0.55 m, thighs forward and arms hanging (the "drive" clip). Arms are 0.30 + 0.28 m long.
std::vector<rl::Transform> pose(bool seated = false) {
  const float lift = seated ? -0.45f : 0;
  std::vector<rl::Transform> p(bonesOf.size(), rl::Transform{{}, {0, 0, 0, 1}, {1, 1, 1}});
  auto at = [&](int i, Vector3 v) { p[std::size_t(i)].translation = v; };
  at(0, {0, 1.0f + lift, 0});
  at(1, {0, 1.1f + lift, 0});
  at(2, {0, 1.22f + lift, 0});
  at(3, {0, 1.35f + lift, 0});
  at(4, {0, 1.5f + lift, 0});
  at(5, {0, 1.62f + lift, 0});
  for (const float s : {1.0f, -1.0f}) {
    const int a = s > 0 ? upperarmL : upperarmR;
    const float x = 0.2f * s;
    at(a, {x, 1.45f + lift, 0});
    at(a + 1, {x, 1.15f + lift, 0});
    at(a + 2, {x, 0.87f + lift, 0});
    at(a + 3, {x, 0.80f + lift, 0.05f});    // thumb_03
    at(a + 4, {x, 0.79f + lift, 0});        // middle_01
    at(a + 5, {x, 0.74f + lift, 0});        // middle_03
    at(a + 6, {x, 0.80f + lift, 0.025f});   // index_01
    at(a + 7, {x, 0.75f + lift, 0.025f});   // index_03
    at(a + 8, {x, 0.80f + lift, -0.025f});  // pinky_01
    const int t = s > 0 ? thighL : thighL + 4;
    const float hip = 0.1f * s;
    at(t, {hip, 0.95f + lift, 0});
    if (seated) {
      at(t + 1, {hip, 0.5f, 0.45f});
      at(t + 2, {hip, 0.08f, 0.45f});
      at(t + 3, {hip, 0.02f, 0.57f});
    } else {
      at(t + 1, {hip, 0.5f, 0});
      at(t + 2, {hip, 0.08f, 0});
      at(t + 3, {hip, 0.02f, 0.12f});
    }
  }
  return p;
}

// ---- The rig's tables ---------------------------------------------------------------------------

TEST(ContactRig, TablesFollowTheSkeletonAndShrinkWithMissingBones) {
  const character::contactRig full = character::makeContactRig({}, bones());
  ASSERT_EQ(full.torso.size(), 5u);
  EXPECT_EQ(full.torso[0].bone, pelvis);
  EXPECT_FLOAT_EQ(full.torso[3].radius, 0.12f);  // neck
  EXPECT_FLOAT_EQ(full.torso[4].radius, 0.18f);  // head
  ASSERT_EQ(full.limbs.size(), 4u);
  // Left arm, left leg, right arm, right leg.
  EXPECT_EQ(full.limbs[0].end, handL);
  EXPECT_EQ(full.limbs[1].end, footL);
  EXPECT_EQ(full.limbs[2].end, handR);
  EXPECT_EQ(full.limbs[3].end, footR);
  const character::limbContact& arm = full.limbs[0];
  EXPECT_FALSE(arm.leg);
  EXPECT_FLOAT_EQ(arm.radius, 0.085f);
  // Tips in the model's order: hand, thumb, middle 1, middle 3, index 3 (the pinky is no tip).
  std::vector<int> tips;
  for (auto& t : arm.tips) tips.push_back(t.bone);
  EXPECT_EQ(tips, (std::vector<int>{8, 9, 10, 11, 13}));
  EXPECT_FLOAT_EQ(arm.tips[1].radius, 0.035f);  // thumb
  EXPECT_FLOAT_EQ(arm.tips[2].radius, 0.06f);   // middle 1
  ASSERT_EQ(arm.probes.size(), 6u);             // the elbow first, then the tips
  EXPECT_EQ(arm.probes[0].bone, lowerarmL);
  EXPECT_FLOAT_EQ(arm.probes[0].radius, 0.085f);
  EXPECT_TRUE(full.limbs[1].leg);
  EXPECT_FLOAT_EQ(full.limbs[1].radius, 0.14f);
  EXPECT_EQ(full.limbs[1].probes.size(), 3u);

  struct Case {
    std::vector<std::string> missing;
    std::size_t torso, limbs;
  };
  for (const Case& c : std::vector<Case>{
           {{"head"}, 4, 4},
           {{"calf_l"}, 5, 3},                         // a limb with a missing bone is left out
           {{"hand_r", "thigh_r", "spine_02"}, 4, 2},  // both right limbs
           {{"middle_03_l"}, 5, 4},                    // a missing tip only shortens the tips
       }) {
    const character::contactRig rig = character::makeContactRig({}, bones(c.missing));
    EXPECT_EQ(rig.torso.size(), c.torso) << c.missing[0];
    EXPECT_EQ(rig.limbs.size(), c.limbs) << c.missing[0];
  }
  EXPECT_EQ(character::makeContactRig({}, bones({"middle_03_l"})).limbs[0].tips.size(), 4u);
  // A skeleton of other names: no points, no limbs.
  auto other = bones();
  for (auto& b : other) b.name[0] = 'Y';
  const character::contactRig none = character::makeContactRig({}, other);
  EXPECT_TRUE(none.torso.empty());
  EXPECT_TRUE(none.limbs.empty());
}

// ---- Scenes ----------------------------------------------------------------------------------------

character::Plugin twoSkins() {
  character::Plugin p;
  // Skin 0 has no "ride" clip (riders are posed by the rig); skin 1 has one.
  p.Models = {
      {"man.glb", {{Anim::Idle, {.Name = "Idle"}}, {Anim::Drive, {.Name = "Drive"}}}, 1},
      {"man.glb",
       {{Anim::Idle, {.Name = "Idle"}}, {Anim::Drive, {.Name = "Drive"}}, {Anim::Ride, {.Name = "Drive"}}},
       1}};
  return p;
}

// A person of the stand-in skeleton whose "Idle" clip holds `idle` and "Drive" the seated pose,
// spawned with its feet at the origin after the given walls.
struct Scene {
  Game g{twoSkins(), {{"man.glb", 1.8f}}};
  std::vector<rl::Transform> idle;
  korrin::Entity root, body;

  explicit Scene(std::vector<rl::Transform> idlePose, int skin = 0,
                 std::function<void(korrin::ecs::World&)> build = {})
      : idle(std::move(idlePose)) {
    g.clips = {{"Idle", 2}, {"Drive", 2}};
    g.Step();
    const character::Skin& sk = g.Res<character::Roster>()->Skins[0];
    render::Model* model = g.Res<korrin::asset::Assets<render::Model>>()->Get(sk.Model);
    model->Raw.skeleton = {bones(), pose()};
    render::Animations* set = g.Res<korrin::asset::Assets<render::Animations>>()->Get(sk.Anims);
    const std::vector<rl::Transform> drive = pose(true);
    for (rl::ModelAnimation& clip : set->Clips) {
      const auto& p = render::ClipName(clip) == "Idle" ? idle : drive;
      clip.boneCount = static_cast<int>(bonesOf.size());
      clip.bones = bones();
      clip.keyframePoses = {p, p};
    }
    if (build) build(g.app.World);
    std::tie(root, body) = g.Spawn(skin, {0, 0, 0});
    g.Step(5);
  }
  const std::vector<rl::Transform>& shown() { return g.Get<render::AnimationPlayer>(body).Pose; }
  // World position of a bone of the shown pose (the sampled one when none is shown).
  Vector3 world(int bone) {
    const auto& p = shown().empty() ? idle : shown();
    const rl::Matrix m = rl::MatrixMultiply(g.Get<transform::Transform>(body).Matrix(),
                                            g.Get<transform::Transform>(root).Matrix());
    return rl::Vector3Transform(p[std::size_t(bone)].translation, m);
  }
  // How far the shown pelvis stands from the sampled one along x (0 when nothing is shown).
  float shift() { return shown().empty() ? 0 : shown()[pelvis].translation.x - idle[pelvis].translation.x; }
};

// A wall whose face is the plane x = `face`, 3 m high and wide.
korrin::Entity wallAt(korrin::ecs::World& w, float face) {
  return w.SpawnWith(physics::Static, physics::Cuboid(1, 3, 3), transform::FromXYZ(face + 0.5f, 1.5f, 0));
}

// The standing pose moved 0.15 m to the left, towards a wall 0.32 m from the body's axis: the
// pelvis and spine come 0.055 m too close, the head 0.025 m, the left hand reaches into the wall.
std::vector<rl::Transform> leaningLeft() {
  auto p = pose();
  for (auto& t : p) t.translation.x += 0.15f;
  return p;
}
constexpr float wallFace = 0.32f;

struct Wall : testing::Test {
  korrin::Entity wall;
  Scene s{leaningLeft(), 0, [this](korrin::ecs::World& w) { wall = wallAt(w, wallFace); }};
};

TEST_F(Wall, TheBodySlidesClearAndTheLeftHandStaysOutOfTheWall) {
  ASSERT_FALSE(s.shown().empty());
  const character::contactRig rig = character::makeContactRig({}, bones());
  // Every torso point ends its radius + 0.015 clear, and the slide is no larger than needed.
  float tightest = 1;
  for (const character::contactPoint& p : rig.torso) {
    const float gap = wallFace - s.world(p.bone).x - (p.radius + 0.015f);
    EXPECT_GE(gap, -1e-3f) << bonesOf[std::size_t(p.bone)].name;
    tightest = std::min(tightest, gap);
  }
  EXPECT_NEAR(tightest, 0, 1e-3f);
  EXPECT_NEAR(s.shift(), -0.055f, 2e-3f);
  // The left hand and fingers stand their radius + 0.008 in front of the wall, the elbow bends
  // away and the hand keeps its animated orientation.
  for (const character::contactPoint& tip : rig.limbs[0].tips)
    EXPECT_GE(wallFace - s.world(tip.bone).x, tip.radius + 0.008f - 1e-3f)
        << bonesOf[std::size_t(tip.bone)].name;
  const Vector3 slidElbow = s.idle[lowerarmL].translation + Vector3{s.shift(), 0, 0};
  EXPECT_LT(s.shown()[lowerarmL].translation.x, slidElbow.x - 0.01f);
  const rl::Quaternion q = s.shown()[handL].rotation;
  EXPECT_NEAR(std::fabs(q.w), 1, 1e-4f);
  // The right hand, away from the wall, only follows the slide.
  EXPECT_NEAR(s.shown()[handR].translation.x, s.idle[handR].translation.x + s.shift(), 1e-5f);
  EXPECT_NEAR(s.shown()[handR].translation.y, s.idle[handR].translation.y, 1e-5f);
}

TEST_F(Wall, TheSlideFadesWithATimeConstantOfAnEighteenthOfASecondOnceTheWallIsGone) {
  const float first = s.shift();
  ASSERT_LT(first, -0.05f);
  s.g.app.World.Despawn(wall);
  // The slide snaps to zero on the first frame it would be under 1 mm.
  int snap = 0;
  while (std::fabs(first) * std::exp(-18 * dt * float(snap)) >= 1e-3f) ++snap;
  ASSERT_EQ(snap, 14);  // 0.055 m · e^(−0.3·14) < 1 mm: about 1 % within a quarter second
  int frame = 0;
  for (const int at : {1, 2, 5, 13, 14}) {
    s.g.Step(at - frame);
    frame = at;
    const float expected = at < snap ? first * std::exp(-18 * dt * float(at)) : 0.0f;
    EXPECT_NEAR(s.shift(), expected, 2e-5f) << "frame " << at;
  }
  s.g.Step(16);  // the hand's bend fades the same way; then the player is left without a pose
  EXPECT_TRUE(s.shown().empty());
}

TEST(ContactRigScene, AJumpOfMoreThanAMetreStartsWithoutTheOldSlide) {
  struct Case {
    float jump;  // m, away from the wall
    bool carried;
  };
  for (const Case c : {Case{0.9f, true}, Case{1.1f, false}}) {
    SCOPED_TRACE(c.jump);
    Scene s(leaningLeft(), 0, [](korrin::ecs::World& w) { wallAt(w, wallFace); });
    const float first = s.shift();
    ASSERT_LT(first, -0.05f);
    s.g.Get<transform::Transform>(s.root).Translation.x -= c.jump;
    // A jump under a metre is drawn as motion, so the body reaches its new place a frame later and
    // touches the wall once more on the way.
    s.g.Step(2);
    EXPECT_NEAR(s.shift(), c.carried ? first * std::exp(-18 * dt) : 0.0f, 1e-3f);
    EXPECT_EQ(s.shown().empty(), !c.carried);
  }
}

TEST(ContactRigScene, ARootWithoutAControllerTakesBackOnlyTheRigsOwnPose) {
  struct Case {
    const char* name;
    std::function<void(korrin::Commands&, Scene&)> act;
    bool shown;  // a pose is shown on the first frame after
  };
  // Sitting down leaves the plain clip; a knock-down's ragdoll pose is left to the ragdoll.
  for (const Case& c : std::vector<Case>{
           {"sit",
            [](korrin::Commands&cmd, Scene&s) {
              character::Seated seat;
              seat.Pose = transform::FromXYZ(0, 0, 0);
              seat.Anim = Anim::SitDown;
              character::Sit(cmd, s.root, seat);
            },
            false},
           {"knock-down",
            [](korrin::Commands&cmd, Scene&s) {
              character::KnockDown(cmd.Entity(s.root), s.g.Get<transform::Transform>(s.root),
                                   {character::LifeState::Critical, 5, {}}, {-2, 0, 0});
            },
            true},
       }) {
    SCOPED_TRACE(c.name);
    Scene s(leaningLeft(), 0, [](korrin::ecs::World& w) { wallAt(w, wallFace); });
    ASSERT_FALSE(s.shown().empty());
    s.g.WithCommands([&](korrin::Commands& cmd, const character::Roster&) { c.act(cmd, s); });
    s.g.Step();
    EXPECT_EQ(s.shown().empty(), !c.shown);
  }
}

// ---- Ladders ------------------------------------------------------------------------------------

TEST(WallFilter, OnALadderOnlyWallsHalfAMetreOutCount) {
  Game g{twoSkins(), {{"man.glb", 1.8f}}};
  const korrin::Entity stone = wallAt(g.app.World, 1);
  const korrin::Entity crate = g.app.World.SpawnWith(physics::Dynamic, physics::Cuboid(0.5f, 0.5f, 0.5f),
                                                     transform::FromXYZ(5, 0.25f, 5));
  g.Step();
  character::Ladder ladder;
  ladder.Bottom = {0, 0, 2};
  ladder.Facing = {0, 0.6f, 0.8f};  // tilted: only its horizontal part counts
  const character::wallFilter onLadder = character::ladderFilter(ladder);
  EXPECT_NEAR(onLadder.facing.z, 1, 1e-6f);
  EXPECT_EQ(onLadder.facing.y, 0);
  character::Ladder flat = ladder;
  flat.Facing = {0, 1, 0.005f};  // nearly vertical: no facing, so no wall counts
  struct Case {
    const char* name;
    character::wallFilter filter;
    korrin::Entity hit;
    Vector3 point, normal;
    bool accepted;
  };
  const character::wallFilter plain;
  for (const Case& c : std::vector<Case>{
           {"a static wall", plain, stone, {0, 1, 0}, {-1, 0, 0}, true},
           {"normal y 0.2", plain, stone, {0, 1, 0}, {-0.98f, 0.2f, 0}, true},
           {"normal y −0.21", plain, stone, {0, 1, 0}, {-0.977f, -0.21f, 0}, false},
           {"a dynamic body", plain, crate, {0, 1, 0}, {-1, 0, 0}, false},
           {"0.49 m out from the ladder", onLadder, stone, {3, 1, 2.49f}, {0, 0, -1}, false},
           {"0.51 m out", onLadder, stone, {-3, 1, 2.51f}, {0, 0, -1}, true},
           {"behind the ladder", onLadder, stone, {0, 1, 1}, {0, 0, 1}, false},
           {"a ladder with no facing", character::ladderFilter(flat), stone, {0, 1, 9}, {0, 0, -1}, false},
       }) {
    bool accepted = false;
    g.app.RunSchedule(g.Alone(korrin::Fn1([&](physics::Physics* ph) {
      accepted = c.filter.Accepts(*ph, {c.hit, c.point, c.normal, 1});
    })));
    EXPECT_EQ(accepted, c.accepted) << c.name;
  }
}

// Knees bent forward to z = 0.5 and hands reaching to z = 0.5, as on a ladder.
std::vector<rl::Transform> climbing() {
  auto p = pose();
  for (const int calf : {calfL, calfR})
    p[std::size_t(calf)].translation = {p[std::size_t(calf)].translation.x, 0.55f, 0.5f};
  for (int b = upperarmL + 2; b <= upperarmL + 8; ++b) p[std::size_t(b)].translation.z += 0.5f;
  for (int b = upperarmR + 2; b <= upperarmR + 8; ++b) p[std::size_t(b)].translation.z += 0.5f;
  return p;
}

TEST(ContactRigScene, OnALadderTheArmsAndFeetStayAndOnlyKneesAvoidWallsOutFromIt) {
  struct Case {
    float face;  // z of the wall's face; the ladder's bottom is at z = 0, facing +Z
    bool knees;  // the knees are kept clear
  };
  for (const Case c : {Case{0.45f, false}, Case{0.6f, true}}) {
    SCOPED_TRACE(c.face);
    korrin::Entity ladder;
    Scene s(climbing(), 0, [&](korrin::ecs::World& w) {
      w.SpawnWith(physics::Static, physics::Cuboid(3, 3, 1), transform::FromXYZ(0, 1.5f, c.face + 0.5f));
      ladder = w.SpawnWith(character::Ladder{.Bottom = {0, 0, 0},
                                             .Top = {0, 3, 0},
                                             .Facing = {0, 0, 1},
                                             .BottomExit = {0, 0, -0.6f},
                                             .TopExit = {0, 3, 0.8f},
                                             .Width = 0.45f});
    });
    ASSERT_FALSE(s.shown().empty());  // standing, the same pose is fitted: hands and knees
    auto& tr = s.g.Get<character::Traversal>(s.root);
    tr.Mode = Anim::LadderClimb;
    tr.Ladder = ladder;
    tr.Direction = {0, 0, 1};
    s.g.Step();
    ASSERT_EQ(s.g.Get<character::Traversal>(s.root).Mode, Anim::LadderClimb);
    ASSERT_EQ(s.shown().empty(), !c.knees);
    if (!c.knees) continue;
    for (const int foot : {footL, footR})
      EXPECT_LT(rl::Vector3Distance(s.shown()[std::size_t(foot)].translation,
                                    s.idle[std::size_t(foot)].translation),
                1e-4f);
    for (const int hand : {handL, handR})
      EXPECT_EQ(rl::Vector3Distance(s.shown()[std::size_t(hand)].translation,
                                    s.idle[std::size_t(hand)].translation),
                0);
    for (const int calf : {calfL, calfR}) EXPECT_GE(c.face - s.world(calf).z, 0.14f + 0.008f - 0.01f);
  }
}

// ---- Ride rig -----------------------------------------------------------------------------------

TEST(RideRig, FramesAndTables) {
  const character::rideRig rig = character::makeRideRig({}, bones({"pinky_01_r", "calf_r"}));
  EXPECT_EQ(rig.pelvis, pelvis);
  EXPECT_EQ(rig.spine, spine01);
  ASSERT_EQ(rig.limbs.size(), 3u);  // the right leg lacks its calf
  EXPECT_TRUE(rig.limbs[0].arm);
  EXPECT_EQ(rig.limbs[0].side, 1);
  EXPECT_EQ(rig.limbs[0].fingers, middle01L);
  EXPECT_EQ(rig.limbs[1].end, footL);
  EXPECT_EQ(rig.limbs[2].side, -1);
  EXPECT_EQ(rig.limbs[2].pinky, -1);
  EXPECT_FALSE(character::frame({0, 0, 0.00001f}, {1, 0, 0}));
  EXPECT_FALSE(character::frame({0, 0, 2}, {0, 0, -3}));  // parallel
  const auto m = character::frame({0, 0, 2}, {1, 0, 1});
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->m2, 1);  // x axis along
  EXPECT_FLOAT_EQ(m->m4, 1);  // y axis across, made perpendicular
  EXPECT_FLOAT_EQ(m->m9, 1);  // z = along × across
}

// A seat 4 m east and 2 m south, turned a quarter about up: the body's model space is the seat's
// frame.
character::Seated seatWith(std::vector<Vector3> hands, std::vector<Vector3> feet, Anim anim = Anim::Ride) {
  character::Seated seat;
  seat.Pose = transform::FromXYZ(4, 0, -2);
  seat.Pose.Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, std::numbers::pi_v<float> / 2);
  seat.Anim = anim;
  seat.Hands = std::move(hands);
  seat.Feet = std::move(feet);
  return seat;
}

// Seats the person and waits out the seat clip's cross-fade.
void sit(Scene& s, const character::Seated& seat) {
  s.g.WithCommands(
      [&](korrin::Commands& cmd, const character::Roster&) { character::Sit(cmd, s.root, seat); });
  s.g.Step(20);
}

// The angle (rad) the spine was turned by, from its rotation (the sampled one is the identity).
float leanOf(Scene& s) { return 2 * std::acos(std::min(1.0f, std::fabs(s.shown()[spine01].rotation.w))); }

TEST(RideRig, WristsAndAnklesGoOnTheGripsAndPegsOrOnTheDefaultOffsets) {
  const Vector3 p = pose(true)[pelvis].translation;
  struct Case {
    const char* name;
    std::vector<Vector3> hands, feet;
    Vector3 wristL, wristR, ankleL, ankleR;  // model space (the seat's frame)
  };
  for (const Case& c : std::vector<Case>{
           {"grips and pegs",
            {{0.3f, 0.95f, 0.5f}, {-0.3f, 0.95f, 0.5f}},
            {{0.2f, 0.15f, 0.3f}, {-0.2f, 0.15f, 0.3f}},
            {0.3f, 0.985f, 0.43f},
            {-0.3f, 0.985f, 0.43f},
            {0.2f, 0.23f, 0.3f},
            {-0.2f, 0.23f, 0.3f}},
           {"defaults",
            {},
            {},
            p + Vector3{0.3f, -0.1f, 0.61f},
            p + Vector3{-0.3f, -0.1f, 0.61f},
            p + Vector3{0.19f, -0.47f, 0.12f},
            p + Vector3{-0.19f, -0.47f, 0.12f}},
       }) {
    SCOPED_TRACE(c.name);
    Scene s(pose());
    sit(s, seatWith(c.hands, c.feet));
    ASSERT_FALSE(s.shown().empty());
    const auto& shown = s.shown();
    EXPECT_LT(rl::Vector3Distance(shown[handL].translation, c.wristL), 1e-4f);
    EXPECT_LT(rl::Vector3Distance(shown[handR].translation, c.wristR), 1e-4f);
    EXPECT_LT(rl::Vector3Distance(shown[footL].translation, c.ankleL), 1e-4f);
    EXPECT_LT(rl::Vector3Distance(shown[footR].translation, c.ankleR), 1e-4f);
    // The hand holds the bar: fingers forward and down, along (0, −0.45, 1).
    const Vector3 fingers = rl::Vector3Normalize(shown[middle01L].translation - shown[handL].translation);
    EXPECT_GT(rl::Vector3DotProduct(fingers, rl::Vector3Normalize({0, -0.45f, 1})), 0.999f);
  }
}

TEST(RideRig, TheUpperBodyLeansTheLeastTwoDegreeStepThatBringsTheGripsInReach) {
  struct Case {
    float grip;  // forward distance of both grips (0.95 m up, 0.3 m out)
    float lean;  // degrees
  };
  for (const Case c : {Case{0.5f, 12}, Case{0.72f, 18}, Case{0.85f, 44}, Case{1.3f, 55}}) {
    SCOPED_TRACE(c.grip);
    Scene s(pose());
    sit(s, seatWith({{0.3f, 0.95f, c.grip}, {-0.3f, 0.95f, c.grip}}, {}));
    ASSERT_FALSE(s.shown().empty());
    EXPECT_NEAR(leanOf(s) / degree, c.lean, 0.05f);
    const Vector3 wrist{0.3f, 0.985f, c.grip - 0.07f};
    const Vector3 shoulder = s.shown()[upperarmL].translation;
    if (c.lean < 55) {
      EXPECT_LT(rl::Vector3Distance(s.shown()[handL].translation, wrist), 1e-4f);
    } else {
      // Out of reach: the arm stretches straight towards the grip.
      EXPECT_NEAR(rl::Vector3Distance(shoulder, s.shown()[handL].translation), 0.58f - 0.0001f, 1e-4f);
      const Vector3 toHand = rl::Vector3Normalize(s.shown()[handL].translation - shoulder);
      EXPECT_GT(rl::Vector3DotProduct(toHand, rl::Vector3Normalize(wrist - shoulder)), 0.99999f);
    }
  }
}

TEST(RideRig, OnlyRidersWithoutARideClipArePosedAndGettingOffReleasesThePose) {
  struct Case {
    const char* name;
    int skin;
    Anim anim;
    bool posed;
  };
  for (const Case& c : std::vector<Case>{{"a rider", 0, Anim::Ride, true},
                                         {"a driver", 0, Anim::Drive, false},
                                         {"a skin with its own ride clip", 1, Anim::Ride, false}}) {
    SCOPED_TRACE(c.name);
    Scene s(pose(), c.skin);
    sit(s, seatWith({}, {}, c.anim));
    EXPECT_EQ(s.shown().empty(), !c.posed);
    if (!c.posed) continue;
    s.g.WithCommands([&](korrin::Commands& cmd, const character::Roster&) {
      character::Stand(cmd, s.root, {4, 0, -2}, 0);
    });
    s.g.Step();
    EXPECT_TRUE(s.shown().empty());
  }
}

}  // namespace
