// Cloth set-up: freedoms from pinned vertices, its queue, colliders on bones and mesh lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "korrin/platform/math.h"
#include "korrin/render/cloth.h"

namespace korrin::render {
namespace {

using rl::Vector3;

TEST(ClothFreedom, GrowsWithEdgeDistanceFromPinnedVerticesUpToTheLimit) {
  // A 2 × 4 ladder hanging down from its pinned top row (rows 1 m apart), a seam duplicate of
  // vertex 5, and a separate triangle that no pinned vertex reaches.
  std::vector<Vector3> v;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 2; i++) v.push_back({static_cast<float>(i), static_cast<float>(-j), 0});
  v.push_back(v[5]);                                     // 8: duplicate of row 2, right
  v.insert(v.end(), {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}});  // 9..11: island
  std::vector<int32_t> tris;
  for (int j = 0; j < 3; j++) {
    const int a = 2 * j, b = a + 1, c = a + 2, d = a + 3;
    tris.insert(tris.end(), {a, c, b, b, c, d});
  }
  tris.insert(tris.end(), {9, 10, 11, 0, 99, 1});  // the island, and a triangle naming no vertex
  const std::vector<bool> pinned{true, true};      // only the top row is flagged; the rest default
  const std::vector<float> f = ClothFreedom(v, tris, pinned, 0.5f, 1.2f);
  const std::vector<float> want{0, 0, 0.5f, 0.5f, 1, 1, 1.2f, 1.2f, 1, 0, 0, 0};
  ASSERT_EQ(f.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(f[i], want[i], 1e-6f) << "vertex " << i;
}

TEST(ClothFreedom, ShortestPathsTakeTheCheaperRoute) {
  // Pinned 0 reaches 2 directly (1 m) or through 1 (≈ 1.41 m), and 3 through 2 (2 m) or through 1
  // (≈ 2.29 m).
  const std::vector<Vector3> v{{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 0, 0}, {1, -1, 0}};
  const std::vector<int32_t> tris{0, 1, 2, 2, 1, 3};
  const std::vector<float> f = ClothFreedom(v, tris, {true}, 1, 100);
  EXPECT_NEAR(f[1], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(f[2], 1, 1e-6f);
  EXPECT_NEAR(f[3], 2, 1e-6f);
}

TEST(ClothFreedom, QueuePopsInDistanceOrderAndKeepsTheEarlierOfTies) {
  distQueue q;
  const float d[] = {5, 1, 4, 1, 3, 9, 2, 6, 5, 3, 5};
  for (int i = 0; i < 11; i++) q.push(i, d[i]);
  EXPECT_EQ(q.len(), 11);
  float last = -1;
  while (q.len() > 0) {
    const auto [p, dist] = q.pop();
    EXPECT_GE(dist, last);
    EXPECT_EQ(dist, d[p]);
    last = dist;
  }
  EXPECT_EQ(q.pop().first, -1);  // empty: nothing to take

  // Equal distances move only when strictly smaller, so the root stays and the left child wins.
  for (int i = 1; i <= 3; i++) q.push(i, 5);
  EXPECT_EQ(q.pop().first, 1);
  EXPECT_EQ(q.pop().first, 3);
  EXPECT_EQ(q.pop().first, 2);
}

TEST(ClothColliders, CapsulesRideTheirBonesIntoWorldSpaceAndUnusableOnesDrop) {
  const std::vector<rl::Matrix> bones{rl::MatrixIdentity(), rl::MatrixTranslate(0, 1, 0)};
  // World: scale 2, then move by (10, 0, 0).
  const rl::Matrix world = rl::MatrixMultiply(rl::MatrixScale(2, 2, 2), rl::MatrixTranslate(10, 0, 0));
  const std::vector<Capsule> capsules{
      {{0, 0, 0}, {0, 1, 0}, 0, 1, 0.1f},
      {{0, 0, 0}, {0, 1, 0}, 0, 2, 0.1f},   // bone 2 does not exist
      {{0, 0, 0}, {0, 1, 0}, -1, 0, 0.1f},  // nor bone −1
      {{1, 0, 0}, {1, 0, 0}, 1, 1, 0.3f},
  };
  const std::vector<worldCapsule> out = placeColliders(capsules, bones, world, 0.005f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0].a.x, 10, 1e-6f);
  EXPECT_NEAR(out[0].b.y, 4, 1e-6f);  // (0,1,0) moved up 1 by its bone, then scaled by 2
  EXPECT_NEAR(out[0].radius, 0.205f, 1e-6f);
  EXPECT_NEAR(out[1].a.x, 12, 1e-6f);
  EXPECT_NEAR(out[1].a.y, 2, 1e-6f);
  EXPECT_NEAR(out[1].radius, 0.605f, 1e-6f);
}

TEST(ClothMeshLists, VerticesAndTrianglesComeFromIndexedAndPlainMeshes) {
  rl::Mesh indexed;
  indexed.vertexCount = 3;
  indexed.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  indexed.indices = {2, 1, 0, 0, 1, 2};
  indexed.triangleCount = 2;
  const auto verts = meshVertices(indexed);
  ASSERT_EQ(verts.size(), 3u);
  EXPECT_EQ(verts[1].x, 1);
  EXPECT_EQ(meshTriangles(indexed), (std::vector<int32_t>{2, 1, 0, 0, 1, 2}));

  rl::Mesh plain;
  plain.vertexCount = 6;
  plain.vertices.resize(18);
  plain.triangleCount = 2;
  EXPECT_EQ(meshTriangles(plain), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(meshVertices(rl::Mesh{}).empty());
}

}  // namespace
}  // namespace korrin::render
