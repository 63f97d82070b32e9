// Ground colour, painted textures, sampled and reshaped meshes, chunk colliders. Like the height
// field, every sum and product keeps its written order.
#include "game/env/ground.h"

#include <cmath>

#include "game/env/maths.h"
#include "game/env/terrain.h"
#include "korrin/platform/core.h"

namespace game {

namespace {

// The colours groundColour layers in turn: a dry base between low and high, pale patches, canyon
// shade, cliff strata between dark and light, drifted dust, and road paint.
constexpr rl::Color kDryLow{134, 76, 56, 255}, kDryHigh{174, 108, 80, 255}, kPale{194, 138, 102, 255},
    kCanyonShade{106, 60, 48, 255}, kStrataDark{98, 50, 40, 255}, kStrataLight{176, 108, 76, 255},
    kDrift{200, 146, 108, 255}, kRoadPaint{104, 70, 60, 255};

// The cubic 3t² − 2t³ for a t already clamped to [0, 1], written with the same expression as
// smoothstep's last line; t = 0.5 gives (3 − 1) × 0.25 = 0.5.
float smooth(float t) { return (3.0f - (t + t)) * (t * t); }

// The grid index nearest to a local coordinate, halves away from zero, clamped to the square.
int gridIndex(float local, float size, float step, int cells) {
  // With size 256 and step 4 (64 cells), local 0 gives (0 + 128) / 4 = 32, the centre index; local
  // −130 gives −0.5, which rounds to −1 and is clamped to 0.
  const int i = static_cast<int>(std::round((local + 0.5f * size) / step));
  return i < 0 ? 0 : (i > cells ? cells : i);
}

}  // namespace

float noSink(float, float) { return 0.0f; }

rl::Color groundColour(float x, float z) {
  // The base colour follows large-scale noise between the dry low and high colours.
  rl::Color c = mixColour(kDryLow, kDryHigh, fbm(x / 34.0f, z / 34.0f));
  // Pale patches appear where a stretched noise passes 0.55; the factor 4 ramps t from noise 0.55
  // to 0.8, and the patches are at most 35 % pale.
  float t = clamp01((fbm(5.0f + x / 9.0f, z / 90.0f) - 0.55f) * 4.0f);
  c = mixColour(c, kPale, 0.35f * smooth(t));
  const float k = canyon(x, z);
  // Canyon shade is applied only inside a canyon and is weighted by the canyon's strength.
  if (k > 0) {
    t = clamp01((fbm(x / 60.0f - 9.0f, 3.0f + z / 60.0f) - 0.45f) * 4.0f);
    c = mixColour(c, kCanyonShade, k * smooth(t));
  }
  // Strata are applied only in canyons or beyond 13000 m along either axis, so the five extra
  // height lookups are skipped on the rest of the ground.
  if (k > 0 || std::max(std::fabs(x), std::fabs(z)) > 13000.0f) {
    // These are central differences over 4 m, so g is about four times the slope: rock starts at a
    // slope of 0.35 and is full at 0.75.
    const float gx = groundHeight(x + 2, z) - groundHeight(x - 2, z);
    const float gz = groundHeight(x, z + 2) - groundHeight(x, z - 2);
    const float g = static_cast<float>(std::hypot(static_cast<double>(gx), static_cast<double>(gz)));
    const float r = smooth(clamp01((g * 0.25f - 0.35f) / 0.4f));
    if (r > 0) {
      const float h = groundHeight(x, z);
      // The bands follow height, wobbled by noise; one sine period spans 2π / 0.75 ≈ 8.4 m of
      // height.
      const float arg = 0.75f * (fbm(x / 60.0f, z / 60.0f) * 4.0f + h);
      const float band = static_cast<float>(std::sin(static_cast<double>(arg)));
      // Mapping sin from −0.3 … 0.3 onto 0 … 1 leaves most of each cycle pure dark or pure light,
      // with short blends between.
      const rl::Color strata = mixColour(kStrataDark, kStrataLight, smooth(clamp01((band + 0.3f) / 0.6f)));
      c = mixColour(c, strata, r);
    }
  }
  const float d = drift(x, z);
  // The drift colour is full once d reaches driftHigh / 1.4, and the weight is capped at 1.
  if (d > 0) c = mixColour(c, kDrift, std::min(1.4f * (d / driftHigh), 1.0f));
  const auto [rd, painted] = roadDistance(x, z);
  if (painted && rd < 4) {
    // t = clamp((2.5 − rd − n) / 3.5), with n the noise term, so paint fades out about 2.5 m from
    // the road with a ragged edge; rd = 1 and n = 0 give t ≈ 0.43 and a weight of about 0.34.
    t = clamp01((((fbm(11.0f + x * 0.25f, z * 0.25f - 7.0f) - 0.5f) * 2.4f + rd) - 2.5f) / -3.5f);
    c = mixColour(c, kRoadPaint, 0.85f * smooth(t));
  }
  c.a = 255;
  return c;
}

// Texel i samples x0 + (i + 0.5) · size / n, its centre rather than its edge: with size 256 and n
// 128, texel 0 samples x0 + 1.
rl::Image paintImage(float cx, float cz, float size, int n) {
  rl::Image img;
  img.width = img.height = n;
  img.mipmaps = 1;
  img.format = rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
  // Four bytes per texel, stored row-major with j as the row and i as the column.
  img.data.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * 4);
  const float x0 = cx - 0.5f * size, z0 = cz - 0.5f * size;
  for (int j = 0; j < n; ++j) {
    const float z = z0 + ((static_cast<float>(j) + 0.5f) * size) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
      const float x = x0 + ((static_cast<float>(i) + 0.5f) * size) / static_cast<float>(n);
      const rl::Color c = groundColour(x, z);
      unsigned char* p = img.data.data() + 4 * (static_cast<std::size_t>(j) * n + i);
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
  }
  return img;
}

rl::Texture2D paint(float cx, float cz, float size, int texels) {
  // The CPU image is a temporary; the caller owns the returned GPU texture.
  const rl::Texture2D t = rl::LoadTextureFromImage(paintImage(cx, cz, size, texels));
  rl::SetTextureFilter(t, rl::TEXTURE_FILTER_BILINEAR);
  return t;
}

// Heights are taken on a (cells + 3)² grid with a one-sample border, so normals at the square's
// edge use the neighbour's heights; 64 cells read 67 × 67 heights for 65 × 65 samples.
std::vector<terrainSample> sampleTerrain(float cx, float cz, float size, int cells, heightFn height) {
  const float step = size / static_cast<float>(cells);
  const int m = cells + 3;
  std::vector<float> h(static_cast<std::size_t>(m) * m);
  const float x0 = cx - 0.5f * size, z0 = cz - 0.5f * size;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i)
      h[static_cast<std::size_t>(j) * m + i] =
          height(x0 + static_cast<float>(i - 1) * step, z0 + static_cast<float>(j - 1) * step);
  // H(j, i) is border-grid row j and column i, so sample (j, i) is at H(j + 1, i + 1).
  auto H = [&](int j, int i) { return h[static_cast<std::size_t>(j) * m + i]; };
  std::vector<terrainSample> out(static_cast<std::size_t>(cells + 1) * (cells + 1));
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      const float dx = H(j + 1, i + 2) - H(j + 1, i);
      const float dz = H(j + 2, i + 1) - H(j, i + 1);
      // The normal is (−dx, 2·step, −dz), normalised, with both differences taken over two steps;
      // flat ground gives len = 2·step and the normal (0, 1, 0).
      const float ny = step + step;
      float len = std::sqrt(((-dx) * (-dx) + ny * ny) + (-dz) * (-dz));
      // len is zero only if step is zero; setting it to 1 avoids a division by zero.
      if (len == 0) len = 1;
      const float inv = 1.0f / len;
      out[static_cast<std::size_t>(j) * (cells + 1) + i] = {H(j + 1, i + 1),
                                                            {-dx * inv, ny * inv, -dz * inv}};
    }
  }
  return out;
}

// Each vertex is snapped to its nearest sample, so the mesh's local x and z must lie within
// ±size/2 and its vertices must be packed xyz floats, vertexCount of them.
std::vector<terrainSample> reshape(rl::Mesh& mesh, float cx, float cz, float size, int cells, heightFn height,
                                   const sinkFn& sink) {
  std::vector<terrainSample> samples = sampleTerrain(cx, cz, size, cells, height);
  const float step = size / static_cast<float>(cells);
  mesh.normals.resize(mesh.vertices.size());
  for (int v = 0; v < mesh.vertexCount; ++v) {
    const float lx = mesh.vertices[3 * v], lz = mesh.vertices[3 * v + 2];
    const int i = gridIndex(lx, size, step, cells), j = gridIndex(lz, size, step, cells);
    const terrainSample& s = samples[static_cast<std::size_t>(j) * (cells + 1) + i];
    // The sink is evaluated at the vertex's world position, cx + lx and cz + lz.
    mesh.vertices[3 * v + 1] = (s.height - 0.05f) - sink(cx + lx, cz + lz);
    mesh.normals[3 * v] = s.normal.x;
    mesh.normals[3 * v + 1] = s.normal.y;
    mesh.normals[3 * v + 2] = s.normal.z;
  }
  return samples;
}

std::vector<terrainSample> shape(rl::Mesh& mesh, float cx, float cz, float size, int cells, heightFn height,
                                 const sinkFn& sink) {
  std::vector<terrainSample> samples = reshape(mesh, cx, cz, size, cells, height, sink);
  // Twelve bytes per vertex (three floats); buffer 0 holds positions and buffer 2 holds normals,
  // both written from offset 0 into the existing buffers.
  const int bytes = mesh.vertexCount * 12;
  rl::UpdateMeshBuffer(mesh, 0, mesh.vertices.data(), bytes, 0);
  rl::UpdateMeshBuffer(mesh, 2, mesh.normals.data(), bytes, 0);
  return samples;
}

// heights must hold (cells + 1)² values in sampleTerrain's order; vertices are snapped with the
// same gridIndex rule as in reshape, and a trailing partial triple is ignored.
void writeTileHeights(std::vector<float>& vertices, float cx, float cz, float size, int cells,
                      const std::vector<float>& heights, const sinkFn& sink) {
  const float step = size / static_cast<float>(cells);
  for (std::size_t k = 0; k + 2 < vertices.size(); k += 3) {
    const float lx = vertices[k], lz = vertices[k + 2];
    const int i = gridIndex(lx, size, step, cells), j = gridIndex(lz, size, step, cells);
    vertices[k + 1] =
        (heights[static_cast<std::size_t>(j) * (cells + 1) + i] - 0.05f) - sink(cx + lx, cz + lz);
  }
}

// Points run row by row along z with x fastest; each cell adds two triangles, where a is corner
// (j, i) and b is the corner one row up, so with cells = 2, cell (0, 0) gives (0, 3, 1) and (1, 3,
// 4).
void grid(float cx, float cz, float size, int cells, heightFn height, std::vector<rl::Vector3>& points,
          std::vector<std::uint32_t>& indices) {
  const float step = size / static_cast<float>(cells);
  const float x0 = cx - 0.5f * size, z0 = cz - 0.5f * size;
  points.clear();
  indices.clear();
  points.reserve(static_cast<std::size_t>(cells + 1) * (cells + 1));
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      const float x = x0 + static_cast<float>(i) * step, z = z0 + static_cast<float>(j) * step;
      points.push_back({x, height(x, z) - 0.05f, z});
    }
  indices.reserve(static_cast<std::size_t>(6) * cells * cells);
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const auto a = static_cast<std::uint32_t>(j * (cells + 1) + i);
      const auto b = a + static_cast<std::uint32_t>(cells) + 1;
      indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
}

korrin::physics::Collider chunkCollider(int ci, int cj) {
  // The chunk's centre: ci = −1 gives −128 and ci = 0 gives 128.
  const float cx = (static_cast<float>(ci) + 0.5f) * 256.0f, cz = (static_cast<float>(cj) + 0.5f) * 256.0f;
  std::vector<rl::Vector3> points;
  std::vector<std::uint32_t> indices;
  // 64 cells give a 4 m step, 65² = 4225 points and 24576 indices.
  grid(cx, cz, 256.0f, 64, walkHeight, points, indices);
  // x and z are made relative to the chunk centre, so the collider is placed there, while y stays
  // absolute.
  for (rl::Vector3& p : points) {
    p.x -= cx;
    p.z -= cz;
  }
  return korrin::physics::TriMesh(points, indices);
}

}  // namespace game
