// The two-bone limb solver on an arm of 0.3 m + 0.3 m hanging from the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "character/character.h"

using rl::Quaternion;
using rl::Vector3;

namespace {

constexpr float kTol = 1e-4f;

float dist(Vector3 a, Vector3 b) { return rl::Vector3Distance(a, b); }
// Distance of p from the line through the origin along unit d.
float offAxis(Vector3 p, Vector3 d) { return rl::Vector3Length(rl::Vector3Reject(p, d)); }

// Every coordinate within tol.
::testing::AssertionResult near(Vector3 a, Vector3 b, float tol) {
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
}

TEST(SolveLimb, EndReachesTheTargetOrStopsAtTheClampedReach) {
  struct Case {
    const char* name;
    Vector3 middle, end, target;
    enum { Target, Straight, Folded } reach;  // where the new end lies along the line to the target
  };
  const Vector3 bentMiddle{0, -0.29f, 0.08f}, bentEnd{0, -0.55f, 0.2f};
  const Case cases[] = {
      {"within reach", bentMiddle, bentEnd, {0.1f, -0.4f, 0.1f}, Case::Target},
      {"beyond reach straightens short of full length", bentMiddle, bentEnd, {0, -2, 0}, Case::Straight},
      {"nearer than the folded limb", {0, -0.4f, 0.01f}, {0, -0.2f, 0.01f}, {0, -0.05f, 0}, Case::Folded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float u = dist(c.middle, {}), l = dist(c.end, c.middle);
    const auto r = character::solveLimb({}, c.middle, c.end, c.target, {}, 0);
    const Vector3 dir = rl::Vector3Normalize(c.target);
    const float want = c.reach == Case::Target     ? rl::Vector3Length(c.target)
                       : c.reach == Case::Straight ? u + l - 0.0001f
                                                   : std::fabs(u - l) + 0.0001f;
    EXPECT_TRUE(near(r.end, rl::Vector3Scale(dir, want), 1e-5f));
    EXPECT_NEAR(dist(r.middle, {}), u, kTol);  // bones keep their lengths
    EXPECT_NEAR(dist(r.end, r.middle), l, kTol);
  }
}

TEST(SolveLimb, TooShortBonesOrTargetReturnTheInputsUnchanged) {
  const Vector3 middle{0, -0.3f, 0.05f}, end{0, -0.6f, 0.1f};
  struct Case {
    const char* name;
    Vector3 start, middle, end, target;
  };
  const Case cases[] = {
      {"target at the start", {}, middle, end, {0.0005f, 0, 0}},
      {"zero upper bone", middle, middle, end, {0, -1, 0}},
      {"zero lower bone", {}, middle, middle, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = character::solveLimb(c.start, c.middle, c.end, c.target, {}, 0);
    EXPECT_TRUE(near(r.middle, c.middle, 0));
    EXPECT_TRUE(near(r.end, c.end, 0));
  }
}

TEST(SolveLimb, BendFollowsTheAnimatedPoleOrAFixedSideWhenStraight) {
  // Without planes the middle lands on the circle point nearest the animated one: here candidate 0,
  // exactly on the animated side.
  // Both bones are u long, so the circle's centre lies halfway to the target.
  const Vector3 middle{0, -0.28f, 0.1f};
  const float u = dist(middle, {}), a = 0.25f, h = std::sqrt(u * u - a * a);
  const auto bent = character::solveLimb({}, middle, {0, -0.56f, 0}, {0, -0.5f, 0}, {}, 0);
  EXPECT_TRUE(near(bent.middle, (Vector3{0, -a, h}), kTol));

  struct Case {
    const char* name;
    Vector3 dir;
  };
  // A straight limb still bends (the circle's radius away from the line), along dir × z, or dir × x
  // when dir is along z.
  for (const Case& c : {Case{"along y", {0, -1, 0}}, Case{"along z", {0, 0, 1}}}) {
    SCOPED_TRACE(c.name);
    const auto r = character::solveLimb({}, rl::Vector3Scale(c.dir, 0.3f), rl::Vector3Scale(c.dir, 0.6f),
                                        rl::Vector3Scale(c.dir, 0.5f), {}, 0);
    EXPECT_NEAR(offAxis(r.middle, c.dir), std::sqrt(0.09f - a * a), kTol);
    EXPECT_NEAR(dist(r.middle, {}), 0.3f, kTol);
  }
}

TEST(SolveLimb, MiddleJointKeepsRadiusClearOfPlanesOrTakesTheCheapestBend) {
  const Vector3 middle{0, -0.28f, 0.1f}, end{0, -0.56f, 0}, target{0, -0.5f, 0};
  const float u = dist(middle, {}), h = std::sqrt(u * u - 0.25f * 0.25f);
  // A wall just in front (free side −z): the knee swings back behind it by the clearance.
  const character::contactPlane wall{{0, 0, -0.02f}, {0, 0, -1}};
  const auto r = character::solveLimb({}, middle, end, target, std::span(&wall, 1), 0.05f);
  EXPECT_GE(character::planeDistance(r.middle, wall), 0.05f - 1e-3f);
  EXPECT_NEAR(dist(r.middle, {}), u, kTol);

  // No candidate can clear a plane far beyond the circle: the limb still bends, as far onto the free
  // side as the circle goes.
  const character::contactPlane far{{0, 0, -1}, {0, 0, -1}};
  const auto s = character::solveLimb({}, middle, end, target, std::span(&far, 1), 0.05f);
  EXPECT_NEAR(s.middle.z, -h, 1e-3f);
  EXPECT_NEAR(dist(s.middle, {}), u, kTol);
  EXPECT_TRUE(near(s.end, target, kTol));
}

TEST(LimbRotation, TurnsFromIntoToIncludingOppositeAndDegenerateDirections) {
  struct Case {
    const char* name;
    Vector3 from, to;
  };
  const Case cases[] = {
      {"quarter turn", {2, 0, 0}, {0, 0.5f, 0}},
      {"same direction", {0, 1, 1}, {0, 3, 3}},
      {"opposite along x", {1, 0, 0}, {-1, 0, 0}},
      {"opposite along y (axis fallback)", {0, 1, 0}, {0, -2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Quaternion q = character::limbRotation(c.from, c.to);
    EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1.0f, kTol);
    EXPECT_TRUE(near(rl::Vector3RotateByQuaternion(rl::Vector3Normalize(c.from), q),
                     rl::Vector3Normalize(c.to), kTol));
  }
  const Quaternion half = character::limbRotation({0, 1, 0}, {0, -1, 0});
  EXPECT_NEAR(half.w, 0.0f, kTol);  // a half turn
  EXPECT_NEAR(rl::Vector3DotProduct({half.x, half.y, half.z}, {0, 1, 0}), 0.0f,
              kTol);  // about a perpendicular axis
  for (const auto& [from, to] : {std::pair<Vector3, Vector3>{{}, {1, 0, 0}}, {{1, 0, 0}, {0, 0.0005f, 0}}}) {
    const Quaternion id = character::limbRotation(from, to);
    EXPECT_EQ(id.x, 0.0f);
    EXPECT_EQ(id.y, 0.0f);
    EXPECT_EQ(id.z, 0.0f);
    EXPECT_EQ(id.w, 1.0f);
  }
}

// Bones: 0 root; 1 child of 0; 2 child of 1; 3 child of 0; 4 its own parent; 5 child of 4;
// 6 and 7 each other's parent; 8 names a parent beyond the list.
std::vector<rl::BoneInfo> skeleton() {
  const int parents[] = {-1, 0, 1, 0, 4, 4, 7, 6, 42};
  std::vector<rl::BoneInfo> bones;
  for (int p : parents) {
    rl::BoneInfo b{};
    b.parent = p;
    bones.push_back(b);
  }
  return bones;
}

std::vector<rl::Transform> pose() {
  std::vector<rl::Transform> out;
  for (int i = 0; i < 9; ++i) out.push_back({{float(i), 1, 0}, {0, 0, 0, 1}, {1, 2, 3}});
  return out;
}

TEST(RotateBranch, TurnsOnlyTheBranchAboutItsRoot) {
  const auto bones = skeleton();
  struct Case {
    const char* name;
    int root;
    Quaternion rotation;
    std::vector<int> moved;
  };
  const Quaternion quarter = rl::QuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2);
  const Quaternion scaled{quarter.x * 3, quarter.y * 3, quarter.z * 3, quarter.w * 3};
  const Case cases[] = {
      {"root 0 takes its children, not broken chains", 0, quarter, {1, 2, 3}},
      {"root 1 takes bone 2", 1, quarter, {2}},
      {"a rotation of any length is normalised", 1, scaled, {2}},
      {"a self-parented root still turns its children", 4, quarter, {5}},
      {"the zero quaternion is the identity", 0, {0, 0, 0, 0}, {}},
      {"a root outside the pose changes nothing", 9, quarter, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = pose();
    const auto before = p;
    character::rotateBranch(p, bones, c.root, c.rotation);
    for (int i = 0; i < 9; ++i) {
      SCOPED_TRACE(i);
      const bool moved = std::find(c.moved.begin(), c.moved.end(), i) != c.moved.end();
      if (!moved) {
        if (i != c.root) {
          EXPECT_TRUE(near(p[std::size_t(i)].translation, before[std::size_t(i)].translation, 0));
          EXPECT_EQ(p[std::size_t(i)].rotation.w, 1.0f);
        }
        continue;
      }
      // A quarter turn about +z around the root's position (root, 1, 0): (dx, 0) → (0, dx).
      const float dx = float(i - c.root);
      EXPECT_TRUE(near(p[std::size_t(i)].translation, (Vector3{float(c.root), 1 + dx, 0}), kTol));
      EXPECT_NEAR(p[std::size_t(i)].rotation.z, quarter.z, kTol);
      EXPECT_NEAR(p[std::size_t(i)].rotation.w, quarter.w, kTol);
      EXPECT_TRUE(near(p[std::size_t(i)].scale, (Vector3{1, 2, 3}), 0));
    }
  }
}

TEST(RotateBranch, BendingALimbPutsTheEndOnTheTargetAndKeepsTheHandsOrientation) {
  // The caller's sequence on a three-bone arm: shoulder 0, elbow 1, wrist 2.
  std::vector<rl::BoneInfo> bones(3);
  bones[0].parent = -1;
  bones[1].parent = 0;
  bones[2].parent = 1;
  const Quaternion handTurn = rl::QuaternionFromAxisAngle({1, 0, 0}, 0.3f);
  std::vector<rl::Transform> p = {{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
                                  {{0, -0.29f, 0.08f}, {0, 0, 0, 1}, {1, 1, 1}},
                                  {{0, -0.55f, 0.2f}, handTurn, {1, 1, 1}}};
  const Vector3 target{0.1f, -0.4f, 0.15f};
  const Quaternion r0 = p[2].rotation;
  const auto j = character::solveLimb(p[0].translation, p[1].translation, p[2].translation, target, {}, 0);
  character::rotateBranch(p, bones, 0,
                          character::limbRotation(rl::Vector3Subtract(p[1].translation, p[0].translation),
                                                  rl::Vector3Subtract(j.middle, p[0].translation)));
  character::rotateBranch(p, bones, 1,
                          character::limbRotation(rl::Vector3Subtract(p[2].translation, p[1].translation),
                                                  rl::Vector3Subtract(j.end, p[1].translation)));
  character::rotateBranch(p, bones, 2, rl::QuaternionMultiply(r0, rl::QuaternionInvert(p[2].rotation)));
  EXPECT_TRUE(near(p[1].translation, j.middle, 1e-3f));
  EXPECT_TRUE(near(p[2].translation, target, 1e-3f));
  const Quaternion q = p[2].rotation;
  EXPECT_NEAR(std::fabs(q.x * r0.x + q.y * r0.y + q.z * r0.z + q.w * r0.w), 1.0f, 1e-4f);
}

}  // namespace
