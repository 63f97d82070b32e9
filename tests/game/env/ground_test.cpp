// The ground's colour, painted squares, sampled heights and normals, reshaped plane meshes and the
// chunk grid, all on the CPU.
#include "game/env/ground.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/env/terrain.h"
#include "korrin/platform/assets.h"

namespace game {
namespace {

bool NearColour(rl::Color a, rl::Color b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

rl::Color Texel(const rl::Image& img, int i, int j) {
  const unsigned char* p = img.data.data() + 4 * (static_cast<std::size_t>(j) * img.width + i);
  return {p[0], p[1], p[2], p[3]};
}

TEST(GroundColour, RoadsArePaintedExceptTheWash) {
  const rl::Color paint{104, 70, 60, 255};
  // On the caravan road's centre line the paint covers 85 % of the ground.
  for (float z : {50.0f, 70.0f, 85.0f}) {
    const rl::Color c = groundColour(0, z);
    EXPECT_TRUE(NearColour(c, paint, 16)) << z;
    EXPECT_EQ(c.a, 255);
  }
  // 10 m beyond the edge nothing of it is left: the colour is what the ground alone gives there.
  EXPECT_FALSE(NearColour(groundColour(15, 70), paint, 16));
  EXPECT_FALSE(roadDistance(-6200, -6380).second);  // the haven wash carries no paint flag
}

TEST(GroundColour, PaintedSquaresRunAlongXThenUpZ) {
  // A 64 m square whose lower rows hold the caravan road (z ≈ 167 at x = 1000) and whose upper
  // rows are open ground.
  const int n = 32;
  const rl::Image img = paintImage(1000, 190, 64, n);
  ASSERT_EQ(img.width, n);
  ASSERT_EQ(img.format, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  ASSERT_EQ(img.data.size(), static_cast<std::size_t>(n * n * 4));
  for (int i = 0; i < n; i += 7) {
    for (int j = 0; j < n; j += 5) {
      const float x = (1000 - 32) + ((i + 0.5f) * 64) / n, z = (190 - 32) + ((j + 0.5f) * 64) / n;
      const rl::Color want = groundColour(x, z);
      const rl::Color got = Texel(img, i, j);
      EXPECT_EQ(got.r, want.r) << i << ", " << j;
      EXPECT_EQ(got.g, want.g) << i << ", " << j;
      EXPECT_EQ(got.a, 255);
    }
  }
  const rl::Color paint{104, 70, 60, 255};
  EXPECT_TRUE(NearColour(Texel(img, n / 2, 4), paint, 16));       // z ≈ 167: the road
  EXPECT_FALSE(NearColour(Texel(img, n / 2, n - 2), paint, 16));  // z ≈ 220: open ground
}

TEST(Sampling, FlatGroundHasAnExactlyUprightNormal) {
  const auto samples = sampleTerrain(havenAt.x, havenAt.y, 16, 4, walkHeight);
  ASSERT_EQ(samples.size(), 25u);
  for (const terrainSample& s : samples) {
    EXPECT_EQ(s.height, 0.0f);
    EXPECT_EQ(s.normal.x, 0.0f);
    EXPECT_EQ(s.normal.y, 1.0f);
    EXPECT_EQ(s.normal.z, 0.0f);
  }
}

TEST(Sampling, NormalsAreUnitAndContinuousAcrossSquares) {
  // Two neighbouring squares in the canyon share their common edge: same heights and normals.
  const float size = 64, cx = -6900, cz = -6100;
  const int cells = 8;
  const auto left = sampleTerrain(cx, cz, size, cells, drawnHeight);
  const auto right = sampleTerrain(cx + size, cz, size, cells, drawnHeight);
  for (int j = 0; j <= cells; ++j) {
    const terrainSample& a = left[j * (cells + 1) + cells];
    const terrainSample& b = right[j * (cells + 1)];
    EXPECT_EQ(a.height, b.height) << j;
    EXPECT_EQ(a.normal.x, b.normal.x) << j;
    EXPECT_EQ(a.normal.z, b.normal.z) << j;
    const float len = std::sqrt(a.normal.x * a.normal.x + a.normal.y * a.normal.y + a.normal.z * a.normal.z);
    EXPECT_NEAR(len, 1.0f, 1e-6f);
    EXPECT_GT(a.normal.y, 0.0f);
  }
}

float Sink8(float, float) { return 8.0f; }

TEST(Reshaping, VerticesFollowTheGroundAndOutsidersTakeTheEdge) {
  const float cx = 300, cz = 40, size = 32;
  const int cells = 8;
  rl::Mesh mesh = rl::GenMeshPlaneData(size, size, cells, cells);
  const auto samples = reshape(mesh, cx, cz, size, cells, drawnHeight, noSink);
  for (int v = 0; v < mesh.vertexCount; ++v) {
    const float lx = mesh.vertices[3 * v], lz = mesh.vertices[3 * v + 2];
    EXPECT_NEAR(mesh.vertices[3 * v + 1], drawnHeight(cx + lx, cz + lz) - 0.05f, 1e-4f) << v;
  }
  // A sink lowers every vertex by its amount.
  rl::Mesh sunk = rl::GenMeshPlaneData(size, size, cells, cells);
  reshape(sunk, cx, cz, size, cells, drawnHeight, Sink8);
  EXPECT_EQ(sunk.vertices[1], mesh.vertices[1] - 8.0f);
  // A vertex beyond the square takes the nearest edge sample.
  std::vector<float> verts{size, 0, -size, -0.51f * size, 0, 0};
  std::vector<float> heights;
  for (const terrainSample& s : samples) heights.push_back(s.height);
  writeTileHeights(verts, cx, cz, size, cells, heights, noSink);
  EXPECT_EQ(verts[1], samples[cells].height - 0.05f);                      // i = cells, j = 0
  EXPECT_EQ(verts[4], samples[(cells / 2) * (cells + 1)].height - 0.05f);  // i = 0, j = middle
}

TEST(Grid, PointsAndUpFacingTriangles) {
  std::vector<rl::Vector3> points;
  std::vector<std::uint32_t> indices;
  grid(-20, 0, 8, 4, walkHeight, points, indices);
  ASSERT_EQ(points.size(), 25u);
  ASSERT_EQ(indices.size(), 96u);
  EXPECT_EQ(points[0].x, -24.0f);
  EXPECT_EQ(points[0].z, -4.0f);
  EXPECT_EQ(points[24].x, -16.0f);
  // Inside a floored rectangle the surface lies exactly at the floor's ground level.
  EXPECT_EQ(points[12].y, groundHeight(-20, 0));
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    const rl::Vector3 a = points[indices[t]], b = points[indices[t + 1]], c = points[indices[t + 2]];
    const float ux = b.x - a.x, uz = b.z - a.z, vx = c.x - a.x, vz = c.z - a.z;
    EXPECT_GT(uz * vx - ux * vz, 0.0f) << "triangle " << t / 3;  // y of (b − a) × (c − a)
  }
}

}  // namespace
}  // namespace game
