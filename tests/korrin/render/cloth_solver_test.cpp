// The particle cloth solver: building, constraints, collisions, stability and the drawn surface.
#include "korrin/render/cloth_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace korrin::render {
namespace {

using rl::Vector3;

constexpr float kStep = 1.0f / 60.0f;
const Vector3 kGravity{0, -9.8f, 0};

// A sheet of nx × ny vertices in the xy plane, row by row from the top (y = 0 down to −(ny−1)·s),
// two triangles per cell facing +z.
struct Sheet {
  std::vector<Vector3> vertices;
  std::vector<int32_t> triangles;
};
Sheet MakeSheet(int nx, int ny, float spacing) {
  Sheet s;
  for (int j = 0; j < ny; j++)
    for (int i = 0; i < nx; i++) s.vertices.push_back({i * spacing, -j * spacing, 0});
  for (int j = 0; j + 1 < ny; j++)
    for (int i = 0; i + 1 < nx; i++) {
      const int a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
      s.triangles.insert(s.triangles.end(), {a, c, b, b, c, d});
    }
  return s;
}
// The sheet's freedom: the top row pinned, every other vertex free by `free`.
std::vector<float> TopPinned(int nx, int ny, float free) {
  std::vector<float> f(static_cast<size_t>(nx * ny), free);
  for (int i = 0; i < nx; i++) f[i] = 0;
  return f;
}
// Targets (and last targets) where the bind pose is, shifted by offset; positions reset onto them.
void Place(clothMesh& m, std::span<const Vector3> vertices, Vector3 offset) {
  for (size_t p = 0; p < m.first.size(); p++) {
    m.target[p] = vertices[m.first[p]] + offset;
    m.lastTarget[p] = m.pos[p] = m.prev[p] = m.target[p];
  }
  m.started = true;
}
std::string Pairs(const std::vector<particlePair>& pairs) {
  std::string s;
  for (auto [a, b] : pairs) s += std::to_string(a) + "-" + std::to_string(b) + " ";
  return s;
}
float Dist(Vector3 a, Vector3 b) { return rl::Vector3Distance(a, b); }
void ExpectNear3(Vector3 got, Vector3 want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// ---- Building -----------------------------------------------------------------------------------

TEST(ClothMeshBuild, ParticlesEdgesAndBendsFollowTheTopology) {
  // A unit quad: corners 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1); triangles (0,1,2) and (2,1,3) share 1-2.
  const std::vector<Vector3> quad{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // The same quad unindexed, as a seam-split mesh writes it: vertices 3 and 4 repeat 2 and 1.
  const std::vector<Vector3> seam{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
  struct Case {
    const char* name;
    std::vector<Vector3> vertices;
    std::vector<int32_t> triangles;
    std::vector<float> freedom;
    std::vector<int32_t> particle;
    std::vector<float> particleFreedom;
    std::string edges, bends;
    std::vector<int32_t> free, mapped;
  };
  const Case cases[] = {
      {"all free",
       quad,
       {0, 1, 2, 2, 1, 3},
       {1, 1, 1, 1},
       {0, 1, 2, 3},
       {1, 1, 1, 1},
       "0-1 1-2 0-2 1-3 2-3 ",
       "0-3 ",
       {0, 1, 2, 3},
       {0, 1, 2, 2, 1, 3}},
      {"freedom list shorter than the vertices: the rest are pinned",
       quad,
       {0, 1, 2, 2, 1, 3},
       {0, 0.5f},
       {0, 1, 2, 3},
       {0, 0.5f, 0, 0},
       "0-1 1-2 1-3 ",
       "",
       {1},
       {0, 1, 2, 2, 1, 3}},
      {"an edge between two pinned particles is no constraint",
       quad,
       {0, 1, 2, 2, 1, 3},
       {0, 0, 0, 1},
       {0, 1, 2, 3},
       {0, 0, 0, 1},
       "1-3 2-3 ",
       "0-3 ",
       {3},
       {0, 1, 2, 2, 1, 3}},
      {"opposite corners both pinned make no bend",
       quad,
       {0, 1, 2, 2, 1, 3},
       {0, 1, 1, 0},
       {0, 1, 2, 3},
       {0, 1, 1, 0},
       "0-1 1-2 0-2 1-3 2-3 ",
       "",
       {1, 2},
       {0, 1, 2, 2, 1, 3}},
      {"seam duplicates share a particle with their largest freedom",
       seam,
       {0, 1, 2, 3, 4, 5},
       {0, 0.25f, 0, 0.75f, 0.5f, 0},
       {0, 1, 2, 2, 1, 3},
       {0, 0.5f, 0.75f, 0},
       "0-1 1-2 0-2 1-3 2-3 ",
       "",
       {1, 2},
       {0, 1, 2, 2, 1, 3}},
      {"a trailing incomplete triangle is ignored",
       quad,
       {0, 1, 2, 2, 1},
       {1, 1, 1, 1},
       {0, 1, 2, 3},
       {1, 1, 1, 1},
       "0-1 1-2 0-2 ",
       "",
       {0, 1, 2, 3},
       {0, 1, 2, 2, 1}},
      {"a triangle naming no vertex is ignored",
       quad,
       {0, 1, 2, 2, 1, 9, 1, -1, 3},
       {1, 1, 1, 1},
       {0, 1, 2, 3},
       {1, 1, 1, 1},
       "0-1 1-2 0-2 ",
       "",
       {0, 1, 2, 3},
       {0, 1, 2, 2, 1, -1, 1, -1, 3}},
      {"a triangle folded onto one edge keeps that edge once",
       quad,
       {0, 1, 1},
       {1, 1, 1, 1},
       {0, 1, 2, 3},
       {1, 1, 1, 1},
       "0-1 ",
       "",
       {0, 1, 2, 3},
       {0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const clothMesh m = newClothMesh(c.vertices, c.triangles, c.freedom);
    EXPECT_EQ(m.particle, c.particle);
    EXPECT_EQ(m.freedom, c.particleFreedom);
    EXPECT_EQ(Pairs(m.edges), c.edges);
    EXPECT_EQ(Pairs(m.bends), c.bends);
    EXPECT_EQ(m.free, c.free);
    EXPECT_EQ(m.triangles, c.mapped);
    const size_t np = c.particleFreedom.size();
    EXPECT_EQ(m.first.size(), np);
    EXPECT_EQ(m.pos.size(), np);
    EXPECT_EQ(m.rotations.size(), np);
    EXPECT_EQ(m.edgeLength.size(), m.edges.size());
    EXPECT_EQ(m.bendLength.size(), m.bends.size());
    EXPECT_TRUE(m.near.empty() && m.nearEnd.empty() && m.within.empty() && m.close.empty());
    EXPECT_FALSE(m.started);
  }
}

TEST(ClothMeshBuild, FirstVertexIsTheLowestAtThePositionAndSignedZerosMeet) {
  const float nan = std::nanf("");
  const std::vector<Vector3> v{{0, 0, 0}, {1, 2, 3}, {-0.0f, 0, -0.0f}, {nan, 0, 0}, {nan, 0, 0}, {1, 2, 3}};
  const clothMesh m = newClothMesh(v, {}, {});
  EXPECT_EQ(m.particle, (std::vector<int32_t>{0, 1, 0, 2, 3, 1}));
  EXPECT_EQ(m.first, (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_TRUE(m.free.empty());
}

// ---- Constraints --------------------------------------------------------------------------------

TEST(ClothConstraints, KeepApartMovesOnlyFreeEndsMeasuredFromPinnedTargets) {
  const std::vector<Vector3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    std::vector<float> freedom;
    Vector3 wantA, wantB;
  };
  // Rest length 1 between a (at 0,0,0) and b (stretched to 3,0,0); a's target is (−1,0,0).
  const Case cases[] = {
      {"both free share the correction", {1, 1, 1}, {1, 0, 0}, {2, 0, 0}},
      {"a pinned: b pulled to rest from a's target, a stays", {0, 1, 1}, {0, 0, 0}, {0, 0, 0}},
      {"b pinned: a pulled to rest from b's target, b stays", {1, 0, 1}, {4, 0, 0}, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clothMesh m = newClothMesh(v, std::vector<int32_t>{0, 1, 2}, c.freedom);
    m.pos = {{0, 0, 0}, {3, 0, 0}, {0, 1, 0}};
    m.stepTarget = {{-1, 0, 0}, {5, 0, 0}, {0, 1, 0}};
    const particlePair pair{0, 1};
    const float rest = 1;
    m.keepAllApart({&pair, 1}, {&rest, 1}, 1);
    ExpectNear3(m.pos[0], c.wantA, 1e-6f, "a");
    ExpectNear3(m.pos[1], c.wantB, 1e-6f, "b");
  }
}

TEST(ClothConstraints, KeepApartSkipsCoincidentEndsAndScalesByK) {
  clothMesh m = newClothMesh(std::vector<Vector3>{{0, 0, 0}, {1, 0, 0}}, {}, std::vector<float>{1, 1});
  const particlePair pair{0, 1};
  const float rest = 1;
  m.pos = {{0, 0, 0}, {0, 0, 0}};
  m.keepAllApart({&pair, 1}, {&rest, 1}, 1);
  EXPECT_EQ(m.pos[0].x, 0);
  EXPECT_EQ(m.pos[1].x, 0);
  m.pos = {{0, 0, 0}, {3, 0, 0}};
  m.keepAllApart({&pair, 1}, {&rest, 1}, 0.5f);  // half of the 2 m excess, shared
  EXPECT_NEAR(m.pos[0].x, 0.5f, 1e-6f);
  EXPECT_NEAR(m.pos[1].x, 2.5f, 1e-6f);
}

// One particle on its own (freedom f), released at rest with an offset from its target.
clothMesh Lone(float freedom, Vector3 offset, Vector3 normal = {0, 0, 0}) {
  const std::vector<Vector3> v{{0, 0, 0}};
  clothMesh m = newClothMesh(v, {}, std::vector<float>{freedom});
  Place(m, v, {0, 0, 0});
  m.pos[0] = m.prev[0] = offset;
  m.normal[0] = normal;
  return m;
}

TEST(ClothStep, ParticleAtRestOnItsTargetHangsThereWhateverTheStiffness) {
  for (const float stiffness : {0.02f, 0.3f, 1.0f}) {
    clothMesh m = Lone(1, {0, 0, 0});
    for (int i = 0; i < 120; i++) m.step(kStep, 1, kGravity, 0.97f, stiffness, 0.5f, {});
    EXPECT_LT(Dist(m.pos[0], {0, 0, 0}), 1e-5f) << stiffness;
  }
}

TEST(ClothStep, WithoutPullAReleasedParticleFallsFreely) {
  // Verlet free fall: after n steps the drop is g·h²·n(n+1)/2. Zero stiffness must not divide by
  // zero into NaN positions.
  clothMesh m = Lone(100, {0, 0, 0});
  const int n = 30;
  for (int i = 0; i < n; i++) m.step(kStep, 1, kGravity, 1, 0, 0.5f, {});
  const float want = -9.8f * kStep * kStep * n * (n + 1) / 2;
  EXPECT_NEAR(m.pos[0].y, want, 1e-3f);
  EXPECT_EQ(m.pos[0].x, 0);
}

TEST(ClothStep, StiffnessOnePutsTheParticleOnItsTargetAndSmallStiffnessBarelyPulls) {
  clothMesh full = Lone(10, {0, 5, 0});
  full.step(kStep, 1, {0, 0, 0}, 1, 1, 0.5f, {});
  EXPECT_LT(Dist(full.pos[0], {0, 0, 0}), 1e-6f);

  clothMesh weak = Lone(10, {0, 5, 0});
  weak.step(kStep, 1, {0, 0, 0}, 1, 0.001f, 0.5f, {});
  EXPECT_NEAR(weak.pos[0].y, 5 * 0.999f, 1e-5f);
}

TEST(ClothStep, FreedomAndTheSkinNormalBoundTheDrift) {
  struct Case {
    const char* name;
    Vector3 normal;
    Vector3 want;  // where gravity leaves the particle after a long fall
  };
  const Case cases[] = {
      {"no normal: hangs at its freedom below the target", {0, 0, 0}, {0, -0.2f, 0}},
      {"skin normal up: never goes behind the skin", {0, 1, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clothMesh m = Lone(0.2f, {0, 0, 0}, c.normal);
    for (int i = 0; i < 60; i++) m.step(kStep, 1, kGravity, 1, 0, 0.5f, {});
    ExpectNear3(m.pos[0], c.want, 1e-5f, "position");
  }
}

TEST(ClothStep, StepTargetsAndRestLengthsFollowTheFrameFraction) {
  Sheet s = MakeSheet(2, 2, 1);
  clothMesh m = newClothMesh(s.vertices, s.triangles, TopPinned(2, 2, 1));
  Place(m, s.vertices, {0, 0, 0});
  // The target doubles in size this frame; half-way through, edges are 1.5 long.
  for (size_t p = 0; p < m.first.size(); p++) m.target[p] = s.vertices[m.first[p]] * 2;
  m.step(kStep, 0.5f, {0, 0, 0}, 1, 1, 1, {});
  for (size_t p = 0; p < m.first.size(); p++)
    ExpectNear3(m.stepTarget[p], s.vertices[m.first[p]] * 1.5f, 1e-6f, "step target");
  ASSERT_FALSE(m.edgeLength.empty());
  for (size_t i = 0; i < m.edges.size(); i++) {
    const auto [a, b] = m.edges[i];
    EXPECT_NEAR(m.edgeLength[i], Dist(s.vertices[a], s.vertices[b]) * 1.5f, 1e-6f);
  }
  ExpectNear3(m.targetAt(3, 0.25f), s.vertices[3] * 1.25f, 1e-6f, "targetAt");
}

// ---- Collisions ---------------------------------------------------------------------------------

TEST(ClothCollision, ClosestOnSegmentClampsToTheEnds) {
  struct Case {
    Vector3 p, a, b, want;
  };
  const Case cases[] = {
      {{0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}},
      {{-2, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
      {{3, -1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
      {{3, 3, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},  // degenerate: a sphere
  };
  for (const Case& c : cases) ExpectNear3(closestOnSegment(c.p, c.a, c.b), c.want, 1e-6f, "closest");
}

TEST(ClothCollision, PushOutMovesInsidePointsOntoTheSurface) {
  const worldCapsule cap{{0, 0, 0}, {0, 2, 0}, 0.5f};
  struct Case {
    const char* name;
    Vector3 x, target, want;
  };
  const Case cases[] = {
      {"outside the bounds: unchanged", {2, 1, 0}, {0, 0, 0}, {2, 1, 0}},
      {"inside the bounds, outside the rounded end: unchanged",
       {0.45f, -0.45f, 0},
       {0, 0, 0},
       {0.45f, -0.45f, 0}},
      {"inside: radially out", {0.1f, 1, 0}, {0, 0, 0}, {0.5f, 1, 0}},
      {"inside the end cap: out from the end", {0, -0.25f, 0}, {0, 0, 0}, {0, -0.5f, 0}},
      {"on the axis: toward the target", {0, 1, 0}, {0, 1, 3}, {0, 1, 0.5f}},
      {"on the axis with the target there too: stays", {0, 1, 0}, {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) ExpectNear3(pushOut(c.x, c.target, cap), c.want, 1e-6f, c.name);
}

TEST(ClothCollision, ReachFindsCollidersAlongEachParticlesPath) {
  // Two free particles: one still near the origin, one whose target jumped 10 m along x this frame.
  const std::vector<Vector3> v{{0, 0, 0}, {0, 5, 0}};
  clothMesh m = newClothMesh(v, {}, std::vector<float>{0.1f, 0.1f});
  Place(m, v, {0, 0, 0});
  m.target[1] = {10, 5, 0};
  const std::vector<worldCapsule> colliders{
      {{5, 5, 0}, {5, 5, 0}, 0.1f},        // 0: half-way along particle 1's path
      {{0.2f, 0, 0}, {0.2f, 0, 0}, 0.1f},  // 1: within particle 0's reach (0.2 < 0.1 + 0.13)
      {{9, 5, 0}, {9, 5, 0}, 0.5f},        // 2: near particle 1's new target
      {{50, 50, 50}, {51, 50, 50}, 1},     // 3: far from the whole cloth
  };
  m.reach(colliders);
  EXPECT_NEAR(m.within[0], 0.13f, 1e-6f);
  EXPECT_NEAR(m.within[1], 10.13f, 1e-5f);
  ASSERT_EQ(m.close.size(), 3u);  // the far one is culled against the cloth's box
  EXPECT_EQ(m.close[2].index, 2);
  ExpectNear3(m.close[2].lo, {8.5f, 4.5f, -0.5f}, 1e-6f, "lo");
  ExpectNear3(m.close[2].hi, {9.5f, 5.5f, 0.5f}, 1e-6f, "hi");
  EXPECT_EQ(m.nearEnd, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(m.near, (std::vector<int32_t>{1, 0, 2}));

  // No collider: every run is empty and collide leaves positions alone.
  m.reach({});
  EXPECT_TRUE(m.near.empty());
  EXPECT_EQ(m.nearEnd, (std::vector<int32_t>{0, 0}));
  ExpectNear3(m.collide(0, {0.2f, 0, 0}, {0, 0, 0}, colliders), {0.2f, 0, 0}, 0, "no run");
}

TEST(ClothCollision, CollideUsesEveryColliderBeforeTheFirstReachAndOnlyNearOnesAfter) {
  const std::vector<Vector3> v{{0, 0, 0}};
  clothMesh m = newClothMesh(v, {}, std::vector<float>{0.1f});
  Place(m, v, {0, 0, 0});
  const std::vector<worldCapsule> colliders{{{0, -0.2f, 0}, {0, -0.2f, 0}, 0.25f}, {{5, 0, 0}, {5, 0, 0}, 1}};
  // Before reach: pushed out of collider 0.
  ExpectNear3(m.collide(0, {0, 0, 0}, {0, 0, 0}, colliders), {0, 0.05f, 0}, 1e-6f, "all");
  m.reach(colliders);
  EXPECT_EQ(m.near, (std::vector<int32_t>{0}));
  // A point inside the far collider is not tested: it is not in the particle's run.
  ExpectNear3(m.collide(0, {5, 0, 0}, {0, 0, 0}, colliders), {5, 0, 0}, 0, "far");
  // A shorter list than reach saw: indices past it name nothing.
  ExpectNear3(m.collide(0, {0, 0, 0}, {0, 0, 0}, {}), {0, 0, 0}, 0, "short list");
}

TEST(ClothCollision, ASheetFallingOntoACapsuleStaysOutsideIt) {
  // A 12 × 12 sheet pinned along its top row hangs in front of a horizontal capsule; the targets
  // move through the capsule, so the cloth must drape over it.
  const int n = 12;
  const float spacing = 0.05f;
  Sheet s = MakeSheet(n, n, spacing);
  clothMesh m = newClothMesh(s.vertices, s.triangles, TopPinned(n, n, 0.5f));
  Place(m, s.vertices, {0, 0, 0});
  const worldCapsule cap{{-0.1f, -0.3f, 0.02f}, {0.7f, -0.3f, 0.02f}, 0.08f};
  const std::vector<worldCapsule> colliders{cap};
  for (int frame = 0; frame < 120; frame++) {
    m.reach(colliders);
    m.step(kStep, 1, kGravity, 0.97f, 0.02f, 0.5f, colliders);
  }
  int touching = 0;
  for (const int32_t p : m.free) {
    const float d = Dist(m.pos[p], closestOnSegment(m.pos[p], cap.a, cap.b));
    EXPECT_GE(d, cap.radius - 1e-4f) << "particle " << p;
    touching += d < cap.radius + 1e-3f;
  }
  EXPECT_GE(touching, n) << "the sheet should lie on the capsule along its width";
}

// ---- Stability and determinism ------------------------------------------------------------------

// A garment-like run: a sheet pinned at the top whose targets sway and bob, against two capsules.
struct SwayRun {
  clothMesh mesh;
  Sheet sheet;
  float maxSpeed = 0;  // largest per-step movement of any particle (m)
  float maxLag = 0;    // largest distance of a particle from its target after a step (m)
};
SwayRun Simulate(int frames) {
  const int n = 14;
  SwayRun r;
  r.sheet = MakeSheet(n, n, 0.055f);
  r.mesh = newClothMesh(r.sheet.vertices, r.sheet.triangles, TopPinned(n, n, 0.3f));
  clothMesh& m = r.mesh;
  Place(m, r.sheet.vertices, {0, 0, 0});
  for (const int32_t p : m.free) m.normal[p] = {0, 0, 1};
  for (int f = 0; f < frames; f++) {
    const float t = f * kStep;
    const Vector3 offset{0.3f * std::sin(t * 3), 0.1f * std::sin(t * 7), 0.05f * std::cos(t * 2)};
    m.lastTarget = m.target;
    for (size_t p = 0; p < m.first.size(); p++) m.target[p] = r.sheet.vertices[m.first[p]] + offset;
    const std::vector<worldCapsule> colliders{
        {offset + Vector3{0.1f, -0.4f, -0.05f}, offset + Vector3{0.6f, -0.4f, -0.05f}, 0.1f},
        {offset + Vector3{0.2f, -0.6f, 0.1f}, offset + Vector3{0.2f, -0.2f, 0.1f}, 0.06f}};
    m.reach(colliders);
    for (int s = 0; s < 2; s++) {
      m.drawPrev = m.drawOffset;
      const float at = 0.5f + 0.5f * s;
      m.step(kStep, at, kGravity, 0.97f, 0.02f, 0.5f, colliders);
      for (const int32_t p : m.free) {
        m.drawOffset[p] = m.pos[p] - m.targetAt(p, at);
        r.maxSpeed = std::max(r.maxSpeed, Dist(m.pos[p], m.prev[p]));
        r.maxLag = std::max(r.maxLag, Dist(m.pos[p], m.stepTarget[p]));
      }
    }
  }
  return r;
}

TEST(ClothStability, ManyStepsStayFiniteWithinFreedomAndBounded) {
  const SwayRun r = Simulate(400);
  const clothMesh& m = r.mesh;
  for (size_t p = 0; p < m.first.size(); p++) {
    const Vector3 x = m.pos[p];
    ASSERT_TRUE(std::isfinite(x.x) && std::isfinite(x.y) && std::isfinite(x.z)) << p;
    if (m.freedom[p] > 0) {
      EXPECT_LE(Dist(x, m.target[p]), m.freedom[p] + 0.2f) << p;
    }
  }
  // Energy stays bounded: no particle ever moves more than its freedom plus the targets' own
  // motion per step.
  EXPECT_LT(r.maxSpeed, 0.3f);
  EXPECT_GT(r.maxLag, 0.02f) << "the cloth should trail its swaying targets";
}

TEST(ClothStability, IdenticalInputsGiveIdenticalResults) {
  const SwayRun a = Simulate(100), b = Simulate(100);
  ASSERT_EQ(a.mesh.pos.size(), b.mesh.pos.size());
  EXPECT_EQ(std::memcmp(a.mesh.pos.data(), b.mesh.pos.data(), a.mesh.pos.size() * sizeof(Vector3)), 0);
  EXPECT_EQ(std::memcmp(a.mesh.prev.data(), b.mesh.prev.data(), a.mesh.prev.size() * sizeof(Vector3)), 0);
}

// ---- Drawn offsets and normals ------------------------------------------------------------------

TEST(ClothDraw, DrawnOffsetInterpolatesWithinFreedomAndNeverBehindTheSkin) {
  struct Case {
    const char* name;
    Vector3 prev, last, normal;
    float alpha;
    Vector3 want;
  };
  const Case cases[] = {
      {"half-way between the last two steps", {0, 0, 0}, {0.2f, 0, 0}, {0, 0, 0}, 0.5f, {0.1f, 0, 0}},
      {"clamped to the freedom", {0, 0, 0}, {0, 0, 2}, {0, 0, 0}, 1, {0, 0, 0.5f}},
      {"the part behind the skin is dropped", {0, 0, 0}, {0.1f, 0, -0.3f}, {0, 0, 1}, 1, {0.1f, 0, 0}},
  };
  for (const Case& c : cases) {
    clothMesh m = Lone(0.5f, {0, 0, 0}, c.normal);
    m.drawPrev[0] = c.prev;
    m.drawOffset[0] = c.last;
    ExpectNear3(m.drawnOffset(0, c.alpha), c.want, 1e-6f, c.name);
  }
}

TEST(ClothDraw, DrawNearIsTheTargetPlusTheOffsetPushedOutOfColliders) {
  clothMesh m = Lone(0.5f, {0, 0, 0});
  m.target[0] = {1, 0, 0};
  m.drawOffset[0] = m.drawPrev[0] = {0, 0.1f, 0};
  const std::vector<worldCapsule> colliders{{{1, 0.2f, 0}, {1, 0.2f, 0}, 0.15f}};
  m.reach(colliders);
  ExpectNear3(m.drawNear(0, 0.5f, colliders), {1, 0.05f, 0}, 1e-6f, "pushed down");
}

TEST(ClothDraw, NormalsOfFreeVerticesTurnWithTheDrawnSurface) {
  // One triangle in the xy plane (normal +z); vertex 0 pinned, vertices 1 and 2 free, plus a
  // duplicate of vertex 2 (a seam) which must turn with it.
  const std::vector<Vector3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
  const std::vector<int32_t> tris{0, 1, 2};
  clothMesh m = newClothMesh(v, tris, std::vector<float>{0, 1, 1, 0});
  m.surfaceNormals(m.poseNormal, v);
  ExpectNear3(m.poseNormal[0], {0, 0, 1}, 1e-6f, "area-weighted (twice the area)");
  // Drawn: the free corners swung so the face now looks along +y: (0,0,0), (1,0,0), (0,0,−1).
  const std::vector<Vector3> drawn{{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, -1}};
  std::vector<Vector3> normals{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}};
  m.deformNormals(drawn, normals);
  ExpectNear3(normals[0], {0, 0, 1}, 0, "pinned vertex keeps its normal");
  ExpectNear3(normals[1], {0, 1, 0}, 1e-6f, "free vertex turned");
  ExpectNear3(normals[2], {0, 1, 0}, 1e-6f, "free vertex turned");
  ExpectNear3(normals[3], {0, 0, 0}, 0, "zero normal stays zero");
}

TEST(ClothDraw, SurfaceNormalsSkipIncompleteAndBrokenTriangles) {
  const std::vector<Vector3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  clothMesh m = newClothMesh(v, std::vector<int32_t>{0, 1, 2, 0, 7, 1, 2, 1}, std::vector<float>{1, 1, 1});
  std::vector<Vector3> out(3, Vector3{9, 9, 9});
  m.surfaceNormals(out, v);
  for (const Vector3& n : out) ExpectNear3(n, {0, 0, 1}, 1e-6f, "one face only");
}

}  // namespace
}  // namespace korrin::render
