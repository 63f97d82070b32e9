// The painted sky textures. Built without contraction into fused multiply-adds, like the terrain:
// the noise and the painters are the same to the last bit on every machine.
#include "game/env/sky_paint.h"

#include <algorithm>
#include <cmath>

#include "game/env/maths.h"
#include "game/env/terrain.h"
#include "korrin/base/base.h"
#include "korrin/platform/core.h"

namespace game {

namespace {

rl::Vector3 scaled(rl::Vector3 p, float k) { return {p.x * k, p.y * k, p.z * k}; }

// A zero vector comes back unchanged instead of producing a division by zero.
rl::Vector3 unit(rl::Vector3 v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0) len = 1;
  return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

std::vector<std::uint8_t> paintMesh(const rl::Mesh& mesh, int w, int h, const surface& f) {
  // Fresh buffers per call, for one-off paints.
  std::vector<std::uint8_t> pixels;
  paintScratch scratch;
  paintMeshInto(mesh, w, h, f, pixels, scratch);
  return pixels;
}

void paintMeshInto(const rl::Mesh& mesh, int w, int h, const surface& f, std::vector<std::uint8_t>& pixels,
                   paintScratch& scratch) {
  // assign keeps the capacity: a buffer of this size is reused, not reallocated.
  pixels.assign(w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) * 4 : 0, 0);
  // A non-positive size leaves `pixels` empty and paints nothing.
  if (w <= 0 || h <= 0) return;
  std::vector<std::uint8_t>& covered = scratch.covered;
  covered.assign(std::size_t(w) * std::size_t(h), 0);
  const int vertices = mesh.vertexCount;
  // A mesh whose arrays are shorter than its vertex count leaves every pixel zero.
  if (vertices <= 0 || mesh.vertices.size() < std::size_t(vertices) * 3 ||
      mesh.texcoords.size() < std::size_t(vertices) * 2)
    return;
  // Without indices, the vertices are taken three at a time in order. Trailing corners that do not
  // make a full triangle are ignored.
  const std::size_t corners = mesh.indices.empty() ? std::size_t(vertices) : mesh.indices.size();
  auto corner = [&](std::size_t i) -> int { return mesh.indices.empty() ? int(i) : int(mesh.indices[i]); };
  const float W = float(w), H = float(h);
  for (std::size_t i = 0; i + 2 < corners; i += 3) {
    float sx[3], sy[3];
    rl::Vector3 P[3];
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
      const int v = corner(i + std::size_t(k));
      // A triangle with an index out of range is skipped whole.
      if (v < 0 || v >= vertices) {
        valid = false;
        break;
      }
      // Texel centres sit on whole numbers, so UV 0 maps to the left edge of texel 0. Example:
      // with w = 512, u = 0.5 lands at 255.5, between texels 255 and 256.
      sx[k] = W * mesh.texcoords[std::size_t(v) * 2] - 0.5f;
      sy[k] = H * mesh.texcoords[std::size_t(v) * 2 + 1] - 0.5f;
      P[k] = {mesh.vertices[std::size_t(v) * 3], mesh.vertices[std::size_t(v) * 3 + 1],
              mesh.vertices[std::size_t(v) * 3 + 2]};
    }
    if (!valid) continue;
    // The signed area is kept, so the barycentric weights come out right for either winding.
    // Near-zero triangles are skipped.
    const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    if (std::fabs(area) < 1e-6f) continue;
    // The bounding box is grown by one texel on each side and clamped to the texture.
    const int x0 = int(std::max(0.0f, std::min({sx[0], sx[1], sx[2]}) - 1.0f));
    const int x1 = int(std::min(W - 1.0f, std::max({sx[0], sx[1], sx[2]}) + 1.0f));
    const int y0 = int(std::max(0.0f, std::min({sy[0], sy[1], sy[2]}) - 1.0f));
    const int y1 = int(std::min(H - 1.0f, std::max({sy[0], sy[1], sy[2]}) + 1.0f));
    for (int y = y0; y <= y1; ++y) {
      const float fy = float(y);
      for (int x = x0; x <= x1; ++x) {
        const float fx = float(x);
        const float b1 = ((sy[2] - sy[0]) * (fx - sx[0]) - (sx[2] - sx[0]) * (fy - sy[0])) / area;
        const float b2 = ((sx[1] - sx[0]) * (fy - sy[0]) - (sy[1] - sy[0]) * (fx - sx[0])) / area;
        const float b0 = 1.0f - b1 - b2;
        // The small negative tolerance lets neighbouring triangles overlap, so texels on a shared
        // edge are painted. A later triangle overwrites an earlier one.
        if (b0 < -0.02f || b1 < -0.02f || b2 < -0.02f) continue;
        // The interpolated point lies on a chord inside the sphere, so it is pushed back out to a
        // unit direction before `f` is evaluated.
        const rl::Vector3 p =
            unit({b0 * P[0].x + b1 * P[1].x + b2 * P[2].x, b0 * P[0].y + b1 * P[1].y + b2 * P[2].y,
                  b0 * P[0].z + b1 * P[1].z + b2 * P[2].z});
        const rl::Color c = f(p);
        const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
        pixels[at * 4] = c.r;
        pixels[at * 4 + 1] = c.g;
        pixels[at * 4 + 2] = c.b;
        pixels[at * 4 + 3] = c.a;
        covered[at] = 1;
      }
    }
  }
  // Each uncovered texel copies the nearest covered texel of its row, the left one on a tie.
  std::vector<int>& left = scratch.left;
  std::vector<int>& right = scratch.right;
  left.assign(std::size_t(w), -1);
  right.assign(std::size_t(w), -1);
  // Example: in a row covered only at x = 2 and x = 6, x = 4 is equally far from both and copies x
  // = 2, while x = 5 copies x = 6. A row with nothing covered stays zero.
  for (int y = 0; y < h; ++y) {
    const std::size_t row = std::size_t(y) * std::size_t(w);
    int last = -1;
    for (int x = 0; x < w; ++x) {
      if (covered[row + std::size_t(x)]) last = x;
      left[std::size_t(x)] = last;
    }
    last = -1;
    for (int x = w - 1; x >= 0; --x) {
      if (covered[row + std::size_t(x)]) last = x;
      right[std::size_t(x)] = last;
    }
    for (int x = 0; x < w; ++x) {
      if (covered[row + std::size_t(x)]) continue;
      const int l = left[std::size_t(x)], r = right[std::size_t(x)];
      int from = -1;
      if (l >= 0 && (r < 0 || x - l <= r - x))
        from = l;
      else if (r >= 0)
        from = r;
      if (from < 0) continue;
      std::copy_n(&pixels[(row + std::size_t(from)) * 4], 4, &pixels[(row + std::size_t(x)) * 4]);
    }
  }
}

korrin::render::Texture uploadTexture(const std::vector<std::uint8_t>& pixels, int w, int h) {
  // Any size mismatch is fatal, so the image read below never runs past the buffer.
  if (pixels.empty() || w <= 0 || h <= 0 || pixels.size() != std::size_t(w) * std::size_t(h) * 4)
    korrin::Fatal(
        fmt::format("game: uploadTexture needs {}x{}x4 bytes of pixels, got {}", w, h, pixels.size()));
  rl::Image img{pixels, w, h, 1, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  korrin::render::Texture t;
  t.Raw = rl::LoadTextureFromImage(img);
  rl::SetTextureFilter(t.Raw, rl::TEXTURE_FILTER_BILINEAR);
  return t;
}

korrin::render::Texture sphereTexture(const rl::Mesh& mesh, const surface& f) {
  return uploadTexture(paintMesh(mesh, skyTexW, skyTexH, f), skyTexW, skyTexH);
}

float valueNoise3(rl::Vector3 p, std::uint32_t seed) {
  // The cell is found with a double floor, so negative coordinates round down. Example: -0.3 gives
  // cell -1 with fraction 0.7.
  const double fi = std::floor(double(p.x)), fj = std::floor(double(p.y)), fk = std::floor(double(p.z));
  const auto i = std::int32_t(fi), j = std::int32_t(fj), k = std::int32_t(fk);
  const float fx = p.x - float(fi), fy = p.y - float(fj), fz = p.z - float(fk);
  // Smoothstep weights 3t² − 2t³ give a zero slope at each cell face, so the trilinear blend has
  // no visible creases.
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy),
              uz = fz * fz * (3.0f - 2.0f * fz);
  auto v = [seed](std::int32_t a, std::int32_t b, std::int32_t c) {
    // The three lattice coordinates are folded into the two that `lattice` takes. Unsigned
    // arithmetic makes wraparound defined.
    const auto A = std::int32_t(std::uint32_t(a) + 7919u * std::uint32_t(c));
    const auto B = std::int32_t(std::uint32_t(b) - 104729u * std::uint32_t(c));
    return lattice(A, B, seed);
  };
  auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  // i + 1 is computed in unsigned arithmetic, so a cell at the top of the int32 range wraps
  // instead of overflowing.
  const std::int32_t i1 = std::int32_t(std::uint32_t(i) + 1u), j1 = std::int32_t(std::uint32_t(j) + 1u),
                     k1 = std::int32_t(std::uint32_t(k) + 1u);
  const float x00 = lerp(v(i, j, k), v(i1, j, k), ux), x10 = lerp(v(i, j1, k), v(i1, j1, k), ux);
  const float x01 = lerp(v(i, j, k1), v(i1, j, k1), ux), x11 = lerp(v(i, j1, k1), v(i1, j1, k1), ux);
  return lerp(lerp(x00, x10, uy), lerp(x01, x11, uy), uz);
}

float fbm3(rl::Vector3 p, std::uint32_t seed) {
  // Four octaves, each at half the amplitude and 2.03 times the frequency. Dividing by the summed
  // weights of 1.875 keeps the result in one octave's range. Example: seed 71 uses octave seeds
  // 497 to 500.
  float sum = 0, norm = 0, amp = 1;
  for (std::uint32_t o = 0; o < 4; ++o) {
    sum += amp * valueNoise3(p, seed * 7u + o);
    norm += amp;
    amp *= 0.5f;
    p = scaled(p, 2.03f);
  }
  return sum / norm;
}

rl::Color brighten(rl::Color c, float k) {
  // Each channel is scaled and capped at 255. Alpha is kept.
  auto ch = [k](unsigned char v) { return static_cast<unsigned char>(int(std::min(255.0f, float(v) * k))); };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

rl::Color sunSurface(rl::Vector3 p) {
  // On the upper hemisphere mu equals y, the cosine from the +y pole that `moveSky` turns towards
  // the viewer. The lower hemisphere gets mu = 0, the edge colour.
  const float ring = p.y < 0 ? 1.0f : std::sqrt(std::max(0.0f, 1.0f - p.y * p.y));
  const float mu = std::sqrt(std::max(0.0f, 1.0f - ring * ring));
  // The limb darkening: the centre is brightest and the rim darkest. Example: mu = 0.5 gives a
  // weight of about 0.66.
  const auto limb = float(std::pow(double(mu), 0.6));
  const rl::Color base = mixColour({168, 38, 14, 255}, {255, 168, 84, 255}, limb);
  // Fine noise varies the brightness by ±10%. Coarse noise above about 0.75 darkens spots by up to
  // 45%.
  const float g = 0.9f + 0.2f * fbm3(scaled(p, 40), 71);
  const float s = smoothstep(0.73f, 0.78f, fbm3(scaled(p, 4), 72));
  return brighten(base, g * (1.0f - 0.45f * s));
}

namespace {

constexpr rl::Color rgb(unsigned char r, unsigned char g, unsigned char b) { return {r, g, b, 255}; }

rl::Color planetB(rl::Vector3 p) {
  const float w = fbm3(scaled(p, 3), 11);
  // Bands run along y. Low-frequency noise bends them, so they are not straight rings.
  const auto band = float(0.5 + 0.5 * std::sin(double(13.0f * (p.y + 0.35f * w))));
  const rl::Color base = mixColour(rgb(206, 156, 124), rgb(240, 220, 178), band);
  return brighten(base, 0.85f + 0.3f * fbm3(scaled(p, 9), 12));
}

rl::Color planetC(rl::Vector3 p) {
  const rl::Color base = mixColour(rgb(178, 142, 106), rgb(104, 82, 66),
                                   0.85f * smoothstep(0.5f, 0.62f, fbm3(scaled(p, 2.5f), 21)));
  const float dark = smoothstep(0.66f, 0.72f, fbm3(scaled(p, 14), 22));
  return brighten(base, (0.85f + 0.3f * fbm3(scaled(p, 6), 23)) * (1.0f - 0.35f * dark));
}

rl::Color planetD(rl::Vector3 p) {
  const rl::Color sea = mixColour(rgb(22, 58, 112), rgb(44, 104, 160), fbm3(scaled(p, 3), 31));
  const float w = fbm3(scaled(p, 2), 32);
  // The cloud noise's x coordinate is shifted by a second noise, which swirls the clouds.
  const float clouds =
      0.9f * smoothstep(0.52f, 0.66f, fbm3({4.0f * p.x + 2.0f * w, 4.0f * p.y, 4.0f * p.z}, 33));
  return mixColour(sea, rgb(244, 246, 250), clouds);
}

rl::Color planetF(rl::Vector3 p) {
  rl::Color base = mixColour(rgb(30, 96, 120), rgb(54, 136, 150), fbm3(scaled(p, 3), 41));
  const float edge = 0.74f + 0.16f * (fbm3(scaled(p, 5), 42) - 0.5f);
  // Caps appear where |y| passes a noisy edge near 0.74, with a soft 0.08-wide blend.
  base = mixColour(base, rgb(226, 238, 244), smoothstep(edge - 0.04f, edge + 0.04f, std::fabs(p.y)));
  // A frequency of 10 along y against 2 along x and z draws the clouds out into thin streaks
  // parallel to the equator.
  const float clouds = 0.5f * smoothstep(0.66f, 0.74f, fbm3({2.0f * p.x, 10.0f * p.y, 2.0f * p.z}, 43));
  return mixColour(base, rgb(240, 244, 248), clouds);
}

rl::Color planetG(rl::Vector3 p) {
  const rl::Color base = mixColour(rgb(176, 196, 220), rgb(222, 232, 242), fbm3(scaled(p, 3), 51));
  // The ridge peaks where the noise crosses 0.5, so only narrow lines pass the 0.9 to 0.97 step.
  const float ridge = 1.0f - std::fabs(2.0f * fbm3(scaled(p, 5), 52) - 1.0f);
  return mixColour(base, rgb(104, 122, 160), 0.8f * smoothstep(0.9f, 0.97f, ridge));
}

rl::Color planetH(rl::Vector3 p) {
  const rl::Color base = mixColour(rgb(204, 206, 212), rgb(132, 130, 140),
                                   0.7f * smoothstep(0.48f, 0.62f, fbm3(scaled(p, 3.5f), 61)));
  return brighten(base, 0.9f + 0.2f * fbm3(scaled(p, 10), 62));
}

}  // namespace

// The keys match the names in `neighbours()`. Each painter has its own noise seeds, so no two
// planets share a pattern.
const std::map<std::string, surface>& surfaces() {
  static const std::map<std::string, surface> table = {{"b", planetB}, {"c", planetC}, {"d", planetD},
                                                       {"f", planetF}, {"g", planetG}, {"h", planetH}};
  return table;
}

}  // namespace game
