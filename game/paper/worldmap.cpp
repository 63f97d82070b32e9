// The world map model: marks from the layout, their index, the place names and the colours.
#include "game/paper/worldmap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "game/env/placement.h"
#include "game/env/terrain.h"

namespace game {

// Linear search; the first category whose name matches exactly, including case, decides the
// colour.
rl::Color mapColour(std::string_view category) {
  for (const mapCategory& c : mapCategories())
    if (c.name == category) return c.colour;
  return mapDefault;
}

rl::Color lighten(rl::Color c, float by) {
  // A collider far below the ground gives a large negative fraction: such channels stop at black.
  auto channel = [by](unsigned char v) {
    // Example: v = 100 and by = 0.35 give 100 + 155 × 0.35 = 154.25, which is truncated to 154.
    const float x = float(v) + (255.0f - float(v)) * by;
    return static_cast<unsigned char>(std::clamp(std::trunc(x), 0.0f, 255.0f));
  };
  return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

// Each mark is filed only under the cell holding its centre. markRadius keeps the largest
// half-diagonal so that marksNear can widen its window and still catch a mark whose centre lies
// outside the reach but whose body overlaps it.
void worldMap::indexMarks() {
  markCells.clear();
  indexed = true;
  markRadius = 0;
  markCandidates.clear();
  markCandidates.reserve(mapScratch);
  nearMarks.clear();
  nearMarks.reserve(mapScratch);
  for (int i = 0; i < int(marks.size()); ++i) {
    const rl::Rectangle& r = marks[std::size_t(i)].r;
    const float hw = r.width / 2, hh = r.height / 2;
    // Example: a centre at x = 300 falls in cell 1 and one at x = -10 in cell -1, since floor
    // rounds toward negative infinity.
    const cellKey key{int(std::floor((r.x + hw) / mapCellSize)), int(std::floor((r.y + hh) / mapCellSize))};
    markCells[key].push_back(i);
    markRadius = std::max(markRadius, std::sqrt(hw * hw + hh * hh));
  }
}

const std::vector<mark>& worldMap::marksNear(rl::Vector2 p, float reach) {
  // Before indexMarks has run, every mark is returned unfiltered.
  if (!indexed) return marks;
  const float r = reach + markRadius;
  // The window is sized in doubles first: a reach wider than the world (or not finite) spans more
  // cells than an int holds, and such a window covers every occupied cell anyway.
  const double fi0 = std::floor((p.x - r) / mapCellSize), fi1 = std::floor((p.x + r) / mapCellSize);
  const double fj0 = std::floor((p.y - r) / mapCellSize), fj1 = std::floor((p.y + r) / mapCellSize);
  const double window = (fi1 - fi0 + 1) * (fj1 - fj0 + 1);
  // A window with at least as many cells as there are occupied cells is no cheaper to scan than
  // the full list; the negated test also sends a NaN window here.
  if (!(window < double(markCells.size()))) return marks;
  const int i0 = int(fi0), i1 = int(fi1), j0 = int(fj0), j1 = int(fj1);
  std::size_t count = 0;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i)
      if (auto it = markCells.find({i, j}); it != markCells.end()) count += it->second.size();
  // When the candidates reach a third of all marks, copying them costs more than drawing every
  // mark.
  if (count >= marks.size() / 3) return marks;
  markCandidates.clear();
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i)
      if (auto it = markCells.find({i, j}); it != markCells.end())
        markCandidates.insert(markCandidates.end(), it->second.begin(), it->second.end());
  // Cells are visited in grid order, so sorting the indices restores the marks' drawing order.
  std::sort(markCandidates.begin(), markCandidates.end());
  nearMarks.clear();
  for (int i : markCandidates) nearMarks.push_back(marks[std::size_t(i)]);
  return nearMarks;
}

// The three ground rectangles come first so that pieces lie over them. Lightening is min(top / 8,
// 1) × 0.35: a 4 m top gives 0.175, and any top of 8 m or more gives 0.35. The stable sort draws
// lower tops first and keeps placement order among equal tops.
worldMap newWorldMap(const world::Kit& k, const std::vector<world::Placement>& placed) {
  worldMap m;
  const std::array<rl::Rectangle, 2>& floors = floored();
  m.marks = {{domeArea, mapInside}, {floors[0], mapDeck}, {floors[1], mapPads}};
  struct topped {
    mark mk;
    float top = 0;
  };
  std::vector<topped> collected;
  for (const world::Placement& p : placed) {
    auto it = k.Pieces.find(p.Piece);
    if (it == k.Pieces.end()) continue;
    const rl::Color colour = mapColour(it->second.Category);
    const rl::Quaternion turn = world::turnOf(p.Turns);
    const rl::Vector3 at{p.At[0], p.At[1], p.At[2]};
    for (const world::Collider& c : it->second.Colliders) {
      const auto [r, top] = footprint(c, at, turn);
      const float by = std::min(top / 8, 1.0f) * 0.35f;
      collected.push_back({{r, lighten(colour, by)}, top});
    }
  }
  std::stable_sort(collected.begin(), collected.end(),
                   [](const topped& a, const topped& b) { return a.top < b.top; });
  for (const topped& t : collected) m.marks.push_back(t.mk);
  m.indexMarks();
  return m;
}

}  // namespace game
