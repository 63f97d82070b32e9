// game/paper/worldmap.h: the world map model (part of the paper interface).
//
// A flat, top-down picture of Ravuvido and the land around it, built once at start-up from the
// same world kit and layout that place the 3D world: every box collider of every placed piece
// becomes a coloured rectangle ("mark") on the ground plane, coloured by its piece's category and
// lightened by its height, over three fixed ground rectangles. A coarse grid of 256 m cells lets
// the minimap draw only the marks near the player. The model also holds the full map's view (centre
// and zoom) and the player's own destination, and the table of named places both maps label.
//
// Map coordinates are world coordinates on the ground plane: map (x, y) is world (x, z); north is
// world −z. Drawing lives in mapdraw.h, the map screens in maps.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/places/places.h"
#include "korrin/platform/types.h"
#include "world/world.h"

namespace game {

// ---- Settings -----------------------------------------------------------------------------------

inline constexpr float worldSize = 32768;  // the world's extent on each axis (m), centred on 0
inline constexpr float mapCellSize = 256;  // side of a mark index cell (m)
inline constexpr int mapScratch = 128;     // initial capacity of the index's scratch lists

// The rectangle inside Ravuvido's dome (map coordinates).
inline constexpr rl::Rectangle domeArea{-54, -56, 88, 100};

// Colours of the ground rectangles and of pieces whose category has no colour.
inline constexpr rl::Color mapDefault{170, 160, 150, 255};  // category not in `mapColours`
inline constexpr rl::Color mapInside{104, 62, 46, 255};     // the dome area
inline constexpr rl::Color mapDeck{64, 64, 70, 255};        // the first floored rectangle
inline constexpr rl::Color mapPads{92, 92, 96, 255};        // the second floored rectangle
inline constexpr rl::Color mapFringe{74, 42, 32, 255};      // the land: the map's background
inline constexpr rl::Color mapRoad{148, 118, 98, 255};      // painted roads

// ---- Plain data ---------------------------------------------------------------------------------

// A coloured rectangle of the map: x, y the smallest world x and z, width along x, height along z.
struct mark {
  rl::Rectangle r{};
  rl::Color c{};
};

// The named places (`label`, `tier`, `places`) and the categories' colours (`mapCategories`) are
// the world's fixed tables (game/places/places.h), shared with the kit check.

// A category's mark colour (the kit's "category"); `mapDefault` for an unknown one.
rl::Color mapColour(std::string_view category);

// ---- The model ----------------------------------------------------------------------------------

// A mark index cell: floor(x / 256), floor(y / 256) of a mark's centre.
struct cellKey {
  int i = 0, j = 0;
  friend bool operator==(const cellKey&, const cellKey&) = default;
};
struct cellHash {
  std::size_t operator()(const cellKey& k) const {
    return std::hash<std::uint64_t>{}((std::uint64_t(std::uint32_t(k.i)) << 32) | std::uint32_t(k.j));
  }
};

// The world map (resource; built once by the world set-up and never rebuilt).
struct worldMap {
  std::vector<mark> marks;  // drawing order: later marks lie over earlier ones
  // The full map's centre and the destination are clamped into this (m).
  rl::Rectangle bounds{-worldSize / 2, -worldSize / 2, worldSize, worldSize};
  std::unordered_map<cellKey, std::vector<int>, cellHash> markCells;  // mark indices by centre cell
  bool indexed = false;                                               // markCells was built
  float markRadius = 0;                                               // largest half-diagonal (m)
  std::vector<int> markCandidates;                                    // scratch of `marksNear`
  std::vector<mark> nearMarks;                                        // scratch result of `marksNear`
  rl::Vector2 at{};                                                   // the full map's centre (map point)
  float zoom = 0;       // the full map's scale (pixels per metre before the interface scale)
  rl::Vector2 dest{};   // the player's own destination (map point)
  bool marked = false;  // `dest` is set

  // Rebuilds the cells, `markRadius` and the scratch lists from `marks`.
  void indexMarks();
  // The marks that may lie within `reach` metres of `at`, in `marks` order; `marks` itself when
  // filtering would not pay. The result is valid until the next call (not re-entrant).
  const std::vector<mark>& marksNear(rl::Vector2 at, float reach);
};

// ---- Functions ----------------------------------------------------------------------------------

// c's red, green and blue moved toward 255 by the fraction `by` (truncated toward zero; a negative
// `by` darkens, clamped at 0); alpha kept.
rl::Color lighten(rl::Color c, float by);

// Builds the map from the kit and the layout as read (placement heights as written): the dome
// area and the two floored rectangles, then one mark per box collider of every known piece, sorted
// by top height (stably), then indexed. Placements of unknown pieces add nothing.
worldMap newWorldMap(const world::Kit& k, const std::vector<world::Placement>& placed);

}  // namespace game
