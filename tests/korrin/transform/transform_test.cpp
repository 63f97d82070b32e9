// Transforms: local matrices, look rotation, helpers and propagation in raylib's order.
#include "korrin/transform/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using korrin::App;
using korrin::Entity;
using namespace korrin::transform;

namespace {

// Per-component tolerance of 1e-5; what labels which case failed.
void ExpectNear(rl::Vector3 a, rl::Vector3 b, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

bool SameMatrix(const rl::Matrix& a, const rl::Matrix& b) {
  // Flattens both matrices into raylib's 16-float arrays so they can be compared element by
  // element.
  const auto fa = rl::MatrixToFloatV(a), fb = rl::MatrixToFloatV(b);
  for (int i = 0; i < 16; ++i) {
    // A single element off by more than the tolerance makes the matrices differ.
    if (std::fabs(fa[i] - fb[i]) > 1e-5f) return false;
  }
  return true;
}

// A world with the transform plugin, stepped one frame at a time.
struct Scene {
  App app;
  Scene() { app.AddPlugins(Plugin{}); }
  korrin::ecs::World& w() { return app.World; }
  // Reads the world position from GlobalTransform, which exists only after a Tick has run
  // propagation.
  rl::Vector3 At(Entity e) { return w().Get<GlobalTransform>(e).Translation(); }
};

TEST(Transform, ZeroRotationIsTheIdentity) {
  // Both positive zero and a mix with negative zeros must count as a zero rotation.
  for (const rl::Quaternion zero : {rl::Quaternion{0, 0, 0, 0}, rl::Quaternion{-0.0f, 0, -0.0f, 0}}) {
    Transform z{{1, 2, 3}, zero, {2, 2, 2}};
    Transform id{{1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}};
    // A zero quaternion is treated as the identity rotation, not as a degenerate matrix.
    EXPECT_TRUE(SameMatrix(z.Matrix(), id.Matrix()));
    ExpectNear(z.Forward(), {0, 0, -1});
  }
  ExpectNear(FromXYZ(0, 0, 0).Forward(), {0, 0, -1});
}

TEST(Transform, MatrixIsScaleThenRotationThenTranslation) {
  // 90 degrees about y takes +x to −z; scale 2 first, translation last.
  const Transform t = FromXYZ(10, 0, 0).WithScale(2).WithRotation(rl::QuaternionFromAxisAngle(Up, Deg(90)));
  // Traced: (1, 0, 0) scaled by 2 is (2, 0, 0), turned 90 degrees about y is (0, 0, −2), moved by
  // (10, 0, 0) is (10, 0, −2).
  ExpectNear(rl::Vector3Transform({1, 0, 0}, t.Matrix()), {10, 0, -2});
}

// raylib's own composition, for bit-for-bit comparison.
rl::Matrix RaylibLocal(const Transform& t) {
  // Same zero-quaternion rule as Transform, so the comparison also covers that case.
  const rl::Quaternion q = rl::QuaternionIsZero(t.Rotation) ? rl::QuaternionIdentity() : t.Rotation;
  rl::Matrix m =
      rl::MatrixMultiply(rl::MatrixScale(t.Scale.x, t.Scale.y, t.Scale.z), rl::QuaternionToMatrix(q));
  // m12, m13 and m14 hold the translation in raylib's Matrix layout.
  m.m12 = t.Translation.x, m.m13 = t.Translation.y, m.m14 = t.Translation.z;
  return m;
}

TEST(Transform, MatricesEqualRaylibsBitForBit) {
  const Transform cases[] = {
      FromXYZ(0, 0, 0),
      Transform{},  // zero rotation and zero scale
      FromXYZ(1.5f, -2, 3).WithScale(-0.5f).WithRotation(rl::QuaternionFromAxisAngle({1, 2, 3}, 0.7f)),
      FromXYZ(-0.0f, 0, 1e6f).WithRotation(rl::QuaternionFromAxisAngle({0, 0, 1}, Deg(-135))),
      Transform{{3, 4, 5}, {0.1f, -0.7f, 0.2f, 0.6f}, {1, 2, 0}},  // not normalised, flat scale
  };
  // Each case serves as parent with each as child, 25 scenes in all.
  for (const Transform& parent : cases) {
    const rl::Matrix raylib = RaylibLocal(parent), ours = parent.Matrix();
    // memcmp compares exact bits, so even a sign-of-zero difference fails.
    EXPECT_EQ(std::memcmp(&raylib, &ours, sizeof(rl::Matrix)), 0);
    for (const Transform& child : cases) {
      Scene s;
      const Entity p = s.w().SpawnWith(parent);
      const Entity c = s.w().SpawnChildWith(p, child);
      s.app.Tick({});
      // The child's local matrix applies first, then the parent's, matching raylib's composition
      // order.
      const rl::Matrix want = rl::MatrixMultiply(RaylibLocal(child), RaylibLocal(parent));
      EXPECT_EQ(std::memcmp(&want, &s.w().Get<GlobalTransform>(c).Matrix, sizeof(rl::Matrix)), 0);
    }
  }
}

TEST(Transform, HelpersTable) {
  const Transform t = FromXYZ(1, 2, 3);
  ExpectNear(t.Translation, {1, 2, 3});
  EXPECT_EQ(t.Rotation.w, 1.0f);
  ExpectNear(t.Scale, {1, 1, 1});
  // Exact equality: Deg must give exactly raylib's PI, not just something close to it.
  EXPECT_EQ(Deg(180), rl::PI);
  EXPECT_EQ(Deg(90), rl::PI / 2);
  EXPECT_EQ(t.WithScale(3).Scale.y, 3.0f);
  GlobalTransform g{t.WithScale(2).WithRotation(rl::QuaternionFromAxisAngle(Up, Deg(90))).Matrix()};
  ExpectNear(g.Translation(), {1, 2, 3});
  // Forward (0, 0, −1) turned 90 degrees about y is (−1, 0, 0); the expected unit length despite
  // scale 2 shows Forward normalises.
  ExpectNear(g.Forward(), {-1, 0, 0});
  ExpectNear(g.Up(), {0, 1, 0});
  const Transform back = g.Decompose();
  // Decompose recovers the scale of 2 from the combined matrix.
  ExpectNear(back.Scale, {2, 2, 2});
  ExpectNear(back.Translation, {1, 2, 3});
  // An all-zero matrix gives a zero vector from Forward, not a NaN from normalising.
  ExpectNear(GlobalTransform{}.Forward(), {0, 0, 0});  // zero column stays zero
}

TEST(Transform, LookAtTable) {
  struct Case {
    const char* what;
    rl::Vector3 from, target, up;
  };
  // Straight up and straight down look along the up vector itself, where a cross product with up
  // degenerates.
  const Case cases[] = {
      {"ahead", {0, 0, 0}, {0, 0, -5}, Up},      {"to the side", {1, 1, 1}, {4, 1, 1}, Up},
      {"straight up", {0, 0, 0}, {0, 3, 0}, Up}, {"straight down", {0, 5, 0}, {0, 0, 0}, Up},
      {"diagonal", {0, 0, 0}, {1, 2, 3}, Up},
  };
  for (const Case& c : cases) {
    Transform t = FromTranslation(c.from).LookingAt(c.target, c.up);
    // The norm is computed by hand to check that LookingAt returns a unit quaternion.
    const float len = std::sqrt(t.Rotation.x * t.Rotation.x + t.Rotation.y * t.Rotation.y +
                                t.Rotation.z * t.Rotation.z + t.Rotation.w * t.Rotation.w);
    EXPECT_NEAR(len, 1.0f, 1e-5f) << c.what;
    // Forward must point at the target once normalised.
    ExpectNear(t.Forward(), rl::Vector3Normalize(rl::Vector3Subtract(c.target, c.from)), c.what);
  }
  // Straight up uses (0, 0, 1) as the fallback axis: the local right is (−1, 0, 0)·... i.e.
  // cross((0,0,1), f) with f = (0, −1, 0) gives (1, 0, 0).
  Transform up = FromXYZ(0, 0, 0).LookingAt({0, 3, 0}, Up);
  ExpectNear(rl::Vector3RotateByQuaternion({1, 0, 0}, up.Rotation), {1, 0, 0}, "fallback right");
  Transform same = FromXYZ(2, 2, 2);
  same.Rotation = {0.5f, 0.5f, 0.5f, 0.5f};
  // The target equals the position, so there is no direction to look along.
  same.LookAt({2, 2, 2}, Up);
  EXPECT_EQ(same.Rotation.w, 1.0f);
  // The rotation is reset to identity rather than left at the earlier (0.5, 0.5, 0.5, 0.5).
  EXPECT_EQ(same.Rotation.x, 0.0f);
}

TEST(Propagation, GrandchildComposesInRaylibOrder) {
  Scene s;
  const Entity root =
      s.w().SpawnWith(FromXYZ(10, 0, 0).WithRotation(rl::QuaternionFromAxisAngle(Up, Deg(90))));
  const Entity child = s.w().SpawnChildWith(root, FromXYZ(1, 0, 0).WithScale(2));
  const Entity grand = s.w().SpawnChildWith(child, FromXYZ(0, 1, 0));
  s.app.Tick({});  // PostStartup adds and propagates
  ExpectNear(s.At(root), {10, 0, 0});
  // The child's local (1, 0, 0) turned 90 degrees about y is (0, 0, −1); adding the root's (10, 0,
  // 0) gives (10, 0, −1).
  ExpectNear(s.At(child), {10, 0, -1});
  // The grandchild's (0, 1, 0) scaled by the child's 2 is (0, 2, 0), which the y rotation leaves
  // alone; adding (10, 0, −1) gives (10, 2, −1).
  ExpectNear(s.At(grand), {10, 2, -1});
  // Grandchild, then child, then root local matrices, in raylib's multiply order.
  const rl::Matrix want = rl::MatrixMultiply(
      rl::MatrixMultiply(FromXYZ(0, 1, 0).Matrix(), FromXYZ(1, 0, 0).WithScale(2).Matrix()),
      s.w().Get<Transform>(root).Matrix());
  EXPECT_TRUE(SameMatrix(s.w().Get<GlobalTransform>(grand).Matrix, want));
  // Moving the root moves the subtree in the next PostUpdate.
  s.w().Get<Transform>(root).Translation = {0, 0, 0};
  s.app.Tick({});
  ExpectNear(s.At(grand), {0, 2, -1});
}

TEST(Propagation, ChildrenBelowABrokenParentKeepTheirMatrices) {
  Scene s;
  const Entity root = s.w().SpawnWith(FromXYZ(5, 0, 0));
  const Entity child = s.w().SpawnChildWith(root, FromXYZ(1, 0, 0));
  s.app.Tick({});
  ExpectNear(s.At(child), {6, 0, 0});
  // The parent loses its GlobalTransform: the child keeps its last world matrix, and a new child
  // below it keeps the local matrix it was given when its GlobalTransform was added.
  s.w().Remove<GlobalTransform>(root);
  s.w().Remove<Transform>(root);
  // The child's local change cannot reach its world matrix while its parent has no
  // GlobalTransform.
  s.w().Get<Transform>(child).Translation = {100, 0, 0};
  const Entity late = s.w().SpawnChildWith(root, FromXYZ(7, 0, 0));
  s.app.Tick({});
  ExpectNear(s.At(child), {6, 0, 0});
  ExpectNear(s.At(late), {7, 0, 0});
}

TEST(Propagation, TransformAddedDuringAFrameIsPlacedInThatFramesPostUpdate) {
  Scene s;
  const Entity parent = s.w().SpawnWith(FromXYZ(0, 3, 0));
  s.app.Tick({});
  std::vector<rl::Vector3> seen;
  // Added after the first Tick, so the child is spawned during a later frame's Update.
  s.app.AddSystems(korrin::Update, korrin::Fn1([parent](korrin::Commands* c) {
                     c->Spawn(FromXYZ(1, 0, 0)).ChildOf(parent);
                   }));
  s.app.AddSystems(
      korrin::PostUpdate,
      korrin::Fn1([&seen](korrin::Query1Where<GlobalTransform, korrin::With<korrin::ChildOf>>* q) {
        q->Each([&](Entity, GlobalTransform* g) { seen.push_back(g->Translation()); });
      }).After(Propagate));
  s.app.Tick({});
  ASSERT_EQ(seen.size(), 1u);
  // The child's (1, 0, 0) plus the parent's (0, 3, 0), already placed within the same frame.
  ExpectNear(seen[0], {1, 3, 0});
}

TEST(Propagation, DeepHierarchiesDoNotRecurse) {
  Scene s;
  Entity e = s.w().SpawnWith(FromXYZ(0, 0, 0));
  // 20000 levels deep, each moving 0.001 up.
  for (int i = 0; i < 20000; ++i) e = s.w().SpawnChildWith(e, FromXYZ(0, 0.001f, 0));
  s.app.Tick({});
  // 20000 × 0.001 = 20, with 0.02 allowed for float error accumulated over the levels.
  EXPECT_NEAR(s.At(e).y, 20.0f, 0.02f);
}

TEST(TransformPlugin, RegistersTheNamedChainInBothSchedules) {
  App app;
  app.AddPlugins(Plugin{});
  std::vector<std::string> order;
  // Ordering against the set from outside works in both schedules.
  for (const korrin::ScheduleName l : {korrin::PostStartup, korrin::PostUpdate}) {
    app.AddSystems(
        l,
        korrin::Fn0([&order, l] { order.push_back("before " + std::string(l.String())); }).Before(Propagate),
        korrin::Fn0([&order, l] { order.push_back("after " + std::string(l.String())); }).After(Propagate));
  }
  app.Tick({});
  // PostStartup runs before PostUpdate within the first Tick, and in each schedule Propagate sits
  // between the two added systems.
  EXPECT_EQ(order, (std::vector<std::string>{"before PostStartup", "after PostStartup", "before PostUpdate",
                                             "after PostUpdate"}));
}

}  // namespace
