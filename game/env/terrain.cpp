// The terrain height field. The order of every operation below is part of the result: do not
// regroup sums or products, and keep floor, hypot and pow in 64 bits.
#include "game/env/terrain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/env/maths.h"

namespace game {

namespace {

// The starting "best" distance: any finite distance beats it, and with no roads or level
// rectangles the distance stays infinite.
constexpr float kInf = std::numeric_limits<float>::infinity();

// 64-bit evaluation on the widened arguments, rounded back to 32 bits.
float floor64(float v) { return static_cast<float>(std::floor(static_cast<double>(v))); }
float hypot64(float a, float b) {
  return static_cast<float>(std::hypot(static_cast<double>(a), static_cast<double>(b)));
}
float pow64(float a, float b) {
  return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

// Inside or on the rectangle.
bool onRect(const rl::Rectangle& r, float x, float z) {
  // Inclusive edges, used by `walkHeight`; `drawnHeight` uses the strict test below.
  return x >= r.x && x <= r.x + r.width && z >= r.y && z <= r.y + r.height;
}
// Strictly inside the rectangle.
bool insideRect(const rl::Rectangle& r, float x, float z) {
  return x > r.x && x < r.x + r.width && z > r.y && z < r.y + r.height;
}

}  // namespace

// ---- Noise --------------------------------------------------------------------------------------

float lattice(std::int32_t i, std::int32_t j, std::uint32_t seed) {
  // Hashes the cell coordinates and seed, then mixes the bits with shifts and multiplies.
  std::uint32_t h = (static_cast<std::uint32_t>(i) * 0x27D4EB2Du) ^
                    (static_cast<std::uint32_t>(j) * 0x165667B1u) ^ (seed * 0x9E3779B9u);
  h ^= h >> 15;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  // The low 24 bits fit exactly in a float's significand; 0xFFFFFF maps to exactly 1.
  return static_cast<float>(h & 0xFFFFFFu) / 16777215.0f;
}

float valueNoise(float x, float z, std::uint32_t seed) {
  const float fx = floor64(x), fz = floor64(z);
  const float tx = x - fx, tz = z - fz;
  // The smoothstep weight 3t² − 2t³: for tx = 0.5 it gives (3 − 1) · 0.25 = 0.5.
  const float sx = (3.0f - (tx + tx)) * (tx * tx);
  const float sz = (3.0f - (tz + tz)) * (tz * tz);
  const auto ix = static_cast<std::int32_t>(fx), iz = static_cast<std::int32_t>(fz);
  const auto ix1 = static_cast<std::int32_t>(fx + 1.0f), iz1 = static_cast<std::int32_t>(fz + 1.0f);
  const float h00 = lattice(ix, iz, seed), h10 = lattice(ix1, iz, seed);
  const float h01 = lattice(ix, iz1, seed), h11 = lattice(ix1, iz1, seed);
  // Blends along x on both rows, then blends those two results along z.
  const float a = h00 + (h10 - h00) * sx;
  const float b = h01 + (h11 - h01) * sx;
  return a + (b - a) * sz;
}

float fbm(float x, float z) {
  float amplitude = 1.0f, sum = 0.0f, norm = 0.0f;
  // Octave i uses seed i, and amplitudes 1, 0.5, 0.25 and 0.125 sum to 1.875; dividing by that
  // keeps the result in [0, 1].
  for (std::uint32_t i = 0; i < 4; ++i) {
    sum = valueNoise(x, z, i) * amplitude + sum;
    norm = norm + amplitude;
    x = x * 2.03f;
    z = z * 2.03f;
    amplitude = amplitude * 0.5f;
  }
  return sum / norm;
}

// ---- Distances ----------------------------------------------------------------------------------

float segmentDistance(rl::Vector2 a, rl::Vector2 b, float x, float z) {
  const float dx = b.x - a.x, dz = b.y - a.y;
  const float px = x - a.x, pz = z - a.y;
  // t is the projection of the point onto the segment, clamped so the nearest point stays between
  // the endpoints.
  const float t = clamp01((px * dx + pz * dz) / (dx * dx + dz * dz));
  return hypot64(px - dx * t, pz - dz * t);
}

std::pair<float, bool> roadDistance(float x, float z) {
  float best = kInf;
  bool painted = false;
  for (const road& r : roads()) {
    for (std::size_t k = 1; k < r.points.size(); ++k) {
      // Subtracting the half-width makes the distance negative inside a road. `painted` follows
      // the nearest segment, and on a tie the first segment wins.
      const float d = segmentDistance(r.points[k - 1], r.points[k], x, z) - r.half;
      if (d < best) {
        best = d;
        painted = r.paint;
      }
    }
  }
  return {best, painted};
}

float rectDistance(rl::Rectangle r, float x, float z) {
  // Each excess is 0 when the point lies within that span, so points inside the rectangle get
  // distance 0.
  const float ex = std::max(std::max(r.x - x, 0.0f), x - (r.x + r.width));
  const float ez = std::max(std::max(r.y - z, 0.0f), z - (r.y + r.height));
  return hypot64(ex, ez);
}

float levelDistance(float x, float z) {
  float m = kInf;
  for (const rl::Rectangle& r : level()) m = std::min(m, rectDistance(r, x, z));
  const float r = roadDistance(x, z).first;
  // Negative road distances are raised to 0, so being inside a road counts like being inside a
  // level rectangle.
  return std::min(m, std::max(r, 0.0f));
}

// ---- Terms --------------------------------------------------------------------------------------

float canyon(float x, float z) { return smoothstep(1700.0f, 900.0f, hypot64(x - havenAt.x, z - havenAt.y)); }

float relief(float x, float z) {
  const float a = 9.0f * (fbm(x / 45.0f, z / 45.0f) - 0.5f);
  const float b = 26.0f * (fbm(11.0f + x / 420.0f, z / 260.0f - 4.0f) - 0.5f);
  const float n = fbm(7.3f + x / 110.0f, 1.9f + z / 160.0f);
  const float m = n + n - 1.0f;
  // ridge is 1 where n = 0.5 and 0 where n is 0 or 1, which makes sharp crests.
  const float ridge = pow64(1.0f - std::fabs(m), 2.0f);
  // The ground rises up to 140 m between 13500 and 16200 from the centre, measured by the larger
  // of |x| and |z|.
  const float edge = 140.0f * smoothstep(13500.0f, 16200.0f, std::max(std::fabs(x), std::fabs(z)));
  const float c = canyon(x, z);
  const float n4 = fbm(x / 170.0f - 2.2f, 8.1f + z / 170.0f);
  const float m4 = n4 + n4 - 1.0f;
  const float q = pow64(1.0f - std::fabs(m4), 1.5f);
  return (q * (40.0f * c) + ((a + b) + 3.5f * ridge)) + edge;
}

float levelled(float x, float z) {
  const float d = levelDistance(x, z);
  // Inside a level rectangle or on a road the ground is exactly 0, and no noise is sampled.
  if (d == 0.0f) return 0.0f;
  const float n = fbm(x / 28.0f + 3.1f, z / 28.0f - 5.7f);
  // The noise moves the blend edge by up to ±9 m, so the borders of flat areas wobble.
  const float w = smoothstep(3.0f, 30.0f, 18.0f * (n - 0.5f) + d);
  if (w == 0.0f) return 0.0f;
  // Relief is limited to −2 before blending, so the ground next to flat areas never dips far below
  // them.
  return std::max(relief(x, z), -2.0f) * w;
}

float drift(float x, float z) {
  const float d = rectDistance(domeWalls, x, z);
  // Drift exists only in the band between 0.2 and driftReach from the dome walls. f is 1 at the
  // wall and 0 at the reach, and sqrt(f)·f gives f^1.5.
  if (d <= 0.2f || d >= driftReach) return 0.0f;
  const float r = roadDistance(x, z).first;
  const float f = 1.0f - smoothstep(0.2f, driftReach, d);
  // fade is 0 within 1 m of a road's edge, which keeps roads clear of drift.
  const float fade = smoothstep(1.0f, 5.0f, r);
  const float n = fbm(31.0f + x / 9.0f, z / 9.0f - 13.0f);
  return ((n * 1.2f + 0.4f) * (std::sqrt(f) * (driftHigh * f))) * fade;
}

float berm(float x, float z) {
  const float d = rectDistance(holdGround, x, z);
  if (d <= bermIn || d >= bermOut) return 0.0f;
  const float r = roadDistance(x, z).first;
  const float mid = 0.5f * (bermIn + bermOut);
  // profile is 0 at both ends and 1 on the plateau from mid − 10 to mid + 5.
  const float profile = smoothstep(bermIn, mid - 10.0f, d) * smoothstep(bermOut, mid + 5.0f, d);
  const float fade = smoothstep(4.0f, 22.0f, r);
  const float n = fbm(5.0f + x / 40.0f, z / 40.0f + 9.0f);
  return ((n * 0.8f + 0.6f) * (bermHigh * profile)) * fade;
}

// ---- Heights ------------------------------------------------------------------------------------

float groundHeight(float x, float z) { return (levelled(x, z) + drift(x, z)) + berm(x, z); }

float walkHeight(float x, float z) {
  const float h = groundHeight(x, z);
  // The walk height stands 0.05 above the ground on floors, edges included, while the drawn ground
  // sits 0.5 below it strictly inside them.
  for (const rl::Rectangle& r : floored())
    if (onRect(r, x, z)) return h + 0.05f;
  return h;
}

float drawnHeight(float x, float z) {
  const float h = groundHeight(x, z);
  for (const rl::Rectangle& r : floored())
    if (insideRect(r, x, z)) return h - 0.5f;
  return h;
}

}  // namespace game
