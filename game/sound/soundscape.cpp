/*
 * Sorts a layout's placements into lookups for the sound and dust cues, then answers point queries
 * on them: the footing under the feet, the nearest source of a loop, and how far a point lies
 * inside the dome and hull light zones. newSoundscape fills a soundscape once, and the methods
 * only read it. surfaceAt mixes the soundscape's rugs and paving with terrain rules, and the first
 * match wins.
 */
#include "game/sound/soundscape.h"

#include <algorithm>
#include <cmath>

#include "game/env/placement.h"
#include "game/env/terrain.h"
#include "game/env/zones.h"
#include "game/places/places.h"

namespace game {
namespace {

// Keys paving by 2 m cells, as newSoundscape does; floor puts x = -0.5 in cell -1, not 0.
std::pair<int, int> cellOf(float x, float z) {
  return {int(std::floor(x * 0.5f)), int(std::floor(z * 0.5f))};
}

float smooth01(float t) {
  const float c = std::clamp(t, 0.0f, 1.0f);
  return c * c * (3 - 2 * c);
}

bool inside(rl::Rectangle r, float x, float z) {
  return x >= r.x && x <= r.x + r.width && z >= r.y && z <= r.y + r.height;
}

}  // namespace

const std::map<std::string, std::string>& sourceLoops() {
  // The sources of the pieces placed for sound, the table the kit check holds a kit to.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    for (const soundPiece& p : soundPieces)
      if (!p.loop.empty()) t.emplace(p.piece, p.loop);
    return t;
  }();
  return table;
}

soundscape newSoundscape(const world::Kit& kit, const std::vector<world::Placement>& placements) {
  soundscape s;
  for (const world::Placement& p : placements) {
    const float x = p.At[0], y = p.At[1], z = p.At[2];
    if (p.Piece == "rug" || p.Piece == "rug_runner") {
      s.rugs.push_back({x, y, z});
    } else if (p.Piece == "floor_bell") {
      s.bell = {x, y + standOn(kit, p) + 2, z};
      s.hasBell = true;
    } else if (p.Piece == "charter_paving") {
      s.paved[{int(std::floor(x / 2)), int(std::floor(z / 2))}].push_back({x, z});
    } else if (auto it = sourceLoops().find(p.Piece); it != sourceLoops().end()) {
      s.sources[it->second].push_back({x, y + standOn(kit, p) + 1, z});
    }
  }
  return s;
}

bool soundscape::onPaving(float x, float z) const {
  const auto [ci, cj] = cellOf(x, z);
  // A piece counts within 1 m on each axis, so it may sit in the next cell: feet at x = 1.9 are in
  // cell 0 and a piece at 2.5 is in cell 1. That is why 3×3 cells are searched.
  for (int i = ci - 1; i <= ci + 1; ++i)
    for (int j = cj - 1; j <= cj + 1; ++j) {
      auto it = paved.find({i, j});
      if (it == paved.end()) continue;
      for (rl::Vector2 q : it->second)
        if (std::fabs(q.x - x) <= 1 && std::fabs(q.y - z) <= 1) return true;
    }
  return false;
}

std::tuple<rl::Vector3, float, bool> soundscape::nearest(const std::string& loop, rl::Vector3 p) const {
  auto it = sources.find(loop);
  if (it == sources.end() || it->second.empty()) return {rl::Vector3{}, 0.0f, false};
  rl::Vector3 best{};
  float bestD = INFINITY;
  for (rl::Vector3 q : it->second) {
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < bestD) bestD = d, best = q;
  }
  return {best, bestD, true};
}

footing soundscape::surfaceAt(rl::Vector3 feet, bool onKit) const {
  for (rl::Vector3 r : rugs) {
    const float dx = r.x - feet.x, dz = r.z - feet.z;
    // 1.44 is 1.2 m squared. The 0.5 m height check keeps a rug on another floor from counting.
    if (dx * dx + dz * dz < 1.44f && std::fabs(r.y - feet.y) < 0.5f) return footing::rug;
  }
  if (onKit) return footing::grating;
  for (rl::Rectangle r : floored())
    if (inside(r, feet.x, feet.z)) return footing::paving;
  if (onPaving(feet.x, feet.z)) return footing::paving;
  if (roadDistance(feet.x, feet.z).first <= 0) return footing::soil;
  if (rectDistance(domeWalls, feet.x, feet.z) == 0) return footing::soil;
  if (canyon(feet.x, feet.z) > 0.5f) return footing::rock;
  return footing::sand;
}

float zoneWeight(const shading::Zone& zone, rl::Vector3 p) {
  const float v[3] = {p.x, p.y, p.z}, lo[3] = {zone.Min.x, zone.Min.y, zone.Min.z},
              hi[3] = {zone.Max.x, zone.Max.y, zone.Max.z};
  float w = 1;
  for (int a = 0; a < 3; ++a) {
    // Example with Min 0, Max 10, Blend 2 and x = 1: rise = smooth01(0.5) = 0.5 and fall = 0, so
    // this axis gives 0.5. The three axes multiply.
    const float rise = smooth01((v[a] - lo[a]) / zone.Blend);
    const float fall = smooth01((v[a] - (hi[a] - zone.Blend)) / zone.Blend);
    w *= rise * (1 - fall);
  }
  return w;
}

whereabouts placesAt(rl::Vector3 p) {
  const auto& zones = lightZones();
  const float hull = zoneWeight(zones[1], p);
  // A hull weight of 0.25 and a full dome weight give dome 0.75 and outside 0.
  const float dome = (1 - hull) * zoneWeight(zones[0], p);
  return {1 - dome - hull, dome, hull};
}

rl::Color lightAt(rl::Vector3 p, rl::Color sun) {
  float c[3] = {float(sun.r), float(sun.g), float(sun.b)};
  for (const shading::Zone& z : lightZones()) {
    const float w = zoneWeight(z, p);
    const float a[3] = {float(z.Ambient.r), float(z.Ambient.g), float(z.Ambient.b)};
    // Truncates after each zone: sun 200, ambient 100 and weight 0.5 give 150.
    for (int k = 0; k < 3; ++k) c[k] = std::trunc(c[k] + (a[k] - c[k]) * w);
  }
  return {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), 255};
}

}  // namespace game
