// The shadow map's light camera without a display: defaults, placement, texel snapping, coverage.
#include "korrin/render/shadow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korrin/platform/math.h"
#include "korrin/render/internal.h"

namespace {

using namespace korrin::render;
using korrin::render::internal::meshBounds;
using korrin::render::internal::sphere;

constexpr float kEps = 1e-4f;

void ExpectNear(rl::Vector3 got, rl::Vector3 want, float eps, const char* what) {
  EXPECT_NEAR(got.x, want.x, eps) << what;
  EXPECT_NEAR(got.y, want.y, eps) << what;
  EXPECT_NEAR(got.z, want.z, eps) << what;
}

TEST(ShadowFrame, ZeroFieldsTakeTheDefaults) {
  shadowFrame f = frameFor(Shadows{.Size = 2048});
  EXPECT_EQ(f.range, 50);
  EXPECT_EQ(f.width, 100);  // a 100 m square
  EXPECT_EQ(f.reach, 200);  // the light camera 200 m behind its centre
  EXPECT_EQ(f.nearPlane, 1);
  EXPECT_EQ(f.farPlane, 300);
  EXPECT_FLOAT_EQ(f.depthBias, 0.03f / 299);

  shadowFrame g = frameFor(Shadows{.Size = 512, .Range = 10, .Reach = -1, .Bias = 0.1f});
  EXPECT_EQ(g.reach, 40);  // 4 × the effective range
  EXPECT_EQ(g.farPlane, 60);
  EXPECT_FLOAT_EQ(g.depthBias, 0.1f / 59);
}

TEST(PlaceShadow, UpReferenceFollowsTheSunsSteepness) {
  struct Case {
    const char* what;
    rl::Vector3 dir;
    rl::Vector3 refUp;
  };
  const Case cases[] = {
      {"straight down", {0, -1, 0}, {0, 0, 1}},
      {"45 degrees", {1, -1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    shadowView v = placeShadow({0, 0, 0}, {0, 0, -1}, c.dir, 50, 200, 2048);
    ExpectNear(v.camera.up, c.refUp, 0, c.what);
    EXPECT_EQ(v.camera.projection, rl::CAMERA_ORTHOGRAPHIC) << c.what;
    EXPECT_EQ(v.camera.fovy, 100) << c.what;
    // The camera sits `reach` back along the light from the square's centre, and looks at it.
    rl::Vector3 d = rl::Vector3Normalize(c.dir);
    ExpectNear(v.camera.position, rl::Vector3Subtract(v.focus, rl::Vector3Scale(d, 200)), 1e-3f, c.what);
    ExpectNear(v.camera.target, v.focus, 0, c.what);
    // right and up span the plane across the light.
    EXPECT_NEAR(rl::Vector3DotProduct(v.right, d), 0, kEps) << c.what;
    EXPECT_NEAR(rl::Vector3DotProduct(v.up, d), 0, kEps) << c.what;
    EXPECT_NEAR(rl::Vector3Length(v.right), 1, kEps) << c.what;
    EXPECT_NEAR(rl::Vector3Length(v.up), 1, kEps) << c.what;
  }
}

TEST(PlaceShadow, SquareIsPushedAheadUnlessLookingStraightDown) {
  const rl::Vector3 sun{0, -1, 0};
  const float texel = 100.0f / 2048;
  shadowView ahead = placeShadow({10, 5, 10}, {0, -0.5f, -1}, sun, 50, 200, 2048);
  ExpectNear(ahead.focus, {10, 5, 10 - 25}, texel * 1.5f, "half the half side ahead, flattened");
  shadowView down = placeShadow({10, 5, 10}, {0, -1, 0}, sun, 50, 200, 2048);
  ExpectNear(down.focus, {10, 5, 10}, texel * 1.5f, "no push when looking straight down");
}

TEST(PlaceShadow, LightCameraMovesInWholeTexels) {
  const rl::Vector3 sun = rl::Vector3Normalize({0.3f, -1, 0.4f});
  const float half = 8;
  const int size = 16;  // one texel is 1 m
  const rl::Vector3 fwd{0, 0, -1};
  shadowView a = placeShadow({0.2f, 0, 0.2f}, fwd, sun, half, 30, size);
  // Within the same texel cell of the light plane the light camera does not move across the
  // light (it may slide along it, which leaves the map's texel grid where it was).
  shadowView b = placeShadow({0.25f, 0, 0.22f}, fwd, sun, half, 30, size);
  EXPECT_NEAR(rl::Vector3DotProduct(b.focus, b.right), rl::Vector3DotProduct(a.focus, a.right), 1e-5f);
  EXPECT_NEAR(rl::Vector3DotProduct(b.focus, b.up), rl::Vector3DotProduct(a.focus, a.up), 1e-5f);
  // Moving within the plane across the light, inside the cell, leaves it exactly in place.
  shadowView e = placeShadow(rl::Vector3Add({0.2f, 0, 0.2f}, rl::Vector3Scale(a.right, 0.01f)), fwd, sun,
                             half, 30, size);
  ExpectNear(e.focus, a.focus, 1e-5f, "within one cell");
  // Far moves shift the focus by whole texels along right and up.
  shadowView c = placeShadow({7.3f, 0, -3.1f}, fwd, sun, half, 30, size);
  rl::Vector3 shift = rl::Vector3Subtract(c.focus, a.focus);
  for (float k : {rl::Vector3DotProduct(shift, c.right), rl::Vector3DotProduct(shift, c.up)}) {
    EXPECT_NEAR(k, std::round(k), 1e-3f) << "shift " << k << " is not a whole number of texels";
  }
  EXPECT_GT(rl::Vector3Length(shift), 1);
}

TEST(ShadowView, SeesSpheresOverlappingTheSquareOnly) {
  shadowView v = placeShadow({0, 0, 0}, {0, -1, 0}, {0, -1, 0}, 10, 40, 1024);
  struct Case {
    const char* what;
    rl::Vector3 c;
    float r;
    bool seen;
  };
  const Case cases[] = {
      {"centre", {0, 0, 0}, 0, true},
      {"far along the light still counts", {0, -500, 0}, 0, true},
      {"just outside the edge", {10.5f, 0, 0}, 0, false},
      {"outside but its radius reaches in", {10.5f, 0, 0}, 1, true},
      {"far away", {100, 0, 100}, 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(v.sees(c.c, c.r), c.seen) << c.what;
}

// The light's volume for culling casters: the square seen along the light, cut at the far end of
// the depth range, open toward the sun.
TEST(ShadowView, CastsTellsWhichSpheresCanReachTheMap) {
  // Straight down over the origin: the square spans x and z in [-10, 10], the light camera stands
  // 40 m up and the depth range ends 20 m below the focus.
  shadowView v = placeShadow({0, 0, 0}, {0, -1, 0}, {0, -1, 0}, 10, 40, 1024);
  ASSERT_NEAR(v.focus.y, 0, kEps);
  struct Case {
    const char* what;
    rl::Vector3 c;
    float r;
    bool casts;
  };
  const Case cases[] = {
      {"inside", {2, 1, -3}, 1, true},
      {"beyond +x", {11.5f, 0, 0}, 1, false},
      {"beyond -x", {-11.5f, 0, 0}, 1, false},
      {"beyond +z", {0, 0, 11.5f}, 1, false},
      {"beyond -z", {0, 0, -11.5f}, 1, false},
      {"straddling the +x side", {10.5f, 0, 0}, 1, true},
      {"straddling a corner", {10.5f, 0, -10.5f}, 1, true},
      {"past the far end of the depth range", {0, -21.5f, 0}, 1, false},
      {"straddling the far end", {0, -20.5f, 0}, 1, true},
      {"between the light camera and the square", {0, 30, 0}, 1, true},
      {"behind the light camera, toward the sun", {0, 500, 0}, 1, true},
      {"toward the sun but beside the square", {12, 500, 0}, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(v.casts(c.c, c.r), c.casts) << c.what;

  // A slanting sun: what stands up toward the sun, far outside the square's own ground, still casts;
  // the same distance the other way lies past the depth range.
  const rl::Vector3 sun = rl::Vector3Normalize({-1, -1, 0});
  shadowView s = placeShadow({0, 0, 0}, {0, -1, 0}, sun, 10, 40, 1024);
  EXPECT_TRUE(s.casts(rl::Vector3Subtract(s.focus, rl::Vector3Scale(sun, 100)), 1));
  EXPECT_FALSE(s.casts(rl::Vector3Add(s.focus, rl::Vector3Scale(sun, 100)), 1));
  EXPECT_FALSE(s.casts({0, 0, 30}, 1));  // beside the square across the light
}

// A mesh of the eight corners of a box from lo to hi, its positions in the CPU array only.
rl::Mesh Box(rl::Vector3 lo, rl::Vector3 hi) {
  rl::Mesh m;
  for (int i = 0; i < 8; ++i) {
    m.vertices.push_back(i & 1 ? hi.x : lo.x);
    m.vertices.push_back(i & 2 ? hi.y : lo.y);
    m.vertices.push_back(i & 4 ? hi.z : lo.z);
  }
  m.vertexCount = 8;
  return m;
}

TEST(MeshBounds, AreCachedUntilTheMeshIsRebuilt) {
  meshBounds cache;
  const korrin::asset::Handle<Mesh> h{3, 1};
  rl::Mesh m = Box({-1, -1, -1}, {1, 1, 1});
  m.vaoId = 7;
  m.vboId[rl::MESH_BUFFER_POSITION] = 9;
  const sphere* b = cache.of(h, m, 1);
  ASSERT_NE(b, nullptr);
  ExpectNear(b->center, {0, 0, 0}, kEps, "centre");
  EXPECT_NEAR(b->radius, std::sqrt(3.0f), kEps);

  // The ground's chunks rewrite their positions in place; only the positions revision (and
  // possibly the buffers) says so. Each of these must make the cache bound the mesh again.
  struct Case {
    const char* what;
    std::uint64_t revision;
    unsigned int vao, positions;
  };
  const Case cases[] = {
      {"positions rewritten", 2, 7, 9},
      {"uploaded again", 2, 8, 9},
      {"a new position buffer", 2, 8, 10},
  };
  float grow = 1;
  for (const Case& c : cases) {
    grow *= 2;
    m = Box({-1, -1, -1}, {grow, 1, 1});
    m.vaoId = c.vao;
    m.vboId[rl::MESH_BUFFER_POSITION] = c.positions;
    b = cache.of(h, m, c.revision);
    ASSERT_NE(b, nullptr) << c.what;
    EXPECT_NEAR(b->center.x, (grow - 1) / 2, kEps) << c.what;
    EXPECT_NEAR(b->radius, std::sqrt((grow + 1) * (grow + 1) + 8) / 2, kEps) << c.what;
  }

  // A mesh whose CPU positions were dropped cannot be bounded, so it is never culled.
  rl::Mesh bare;
  bare.vertexCount = 8;
  bare.vaoId = 11;
  EXPECT_EQ(cache.of({4, 1}, bare, 1), nullptr);
}

// What the cache is for: a caster just beside the square is culled, and once its mesh is rebuilt
// larger, reaching into the square, it casts again; a stale bound would keep it culled.
TEST(MeshBounds, RebuiltMeshThatGrewIntoTheSquareCasts) {
  shadowView v = placeShadow({0, 0, 0}, {0, -1, 0}, {0, -1, 0}, 10, 40, 1024);
  meshBounds cache;
  const korrin::asset::Handle<Mesh> h{0, 1};
  const rl::Vector3 at{14, 0, 0};  // the entity's translation
  rl::Mesh m = Box({-1, 0, -1}, {1, 1, 1});
  m.vaoId = 1;
  m.vboId[rl::MESH_BUFFER_POSITION] = 1;
  const sphere* b = cache.of(h, m, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(v.casts(rl::Vector3Add(b->center, at), b->radius));

  m = Box({-8, 0, -1}, {1, 1, 1});  // reshaped in place: same buffers, new revision
  m.vaoId = 1;
  m.vboId[rl::MESH_BUFFER_POSITION] = 1;
  b = cache.of(h, m, 6);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(v.casts(rl::Vector3Add(b->center, at), b->radius));
}

TEST(MeshBounds, PruneDropsMeshesThatLeftTheStore) {
  korrin::asset::Assets<Mesh> store;
  const auto kept = store.Add(Mesh{Box({0, 0, 0}, {1, 1, 1})});
  meshBounds cache;
  cache.of(kept, store.Get(kept)->Raw, 0);
  for (std::uint32_t i = 1; i <= 40; ++i) cache.of({i, 9}, Box({0, 0, 0}, {1, 1, 1}), 0);
  cache.prune(store);
  EXPECT_EQ(cache.byHandle.size(), 1u);
  EXPECT_TRUE(cache.byHandle.contains(kept));
}

}  // namespace
