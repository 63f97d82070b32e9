// game/places/places.h: the world's fixed tables, one copy for the game and for the kit check
// (`velmora-kitcheck`), which links this library to judge a kit by the rules the game plays by. No
// display, no physics, no engine: plain data over the platform's vector types.
//
// What it holds: the roads and the flattened and floored grounds of the terrain, the arrival point,
// the named places both maps label and the categories that colour the map, and the usable spots of
// the pieces that have them (seats, work spots, the bell).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/platform/types.h"

namespace game {

// ---- The ground ---------------------------------------------------------------------------------

// One road of the world; its centre line is a polyline of (x, z) points (m).
struct road {
  std::string name;                 // shown on the map
  std::vector<rl::Vector2> points;  // centre line, (x, z) in metres
  float half = 0;                   // half the road's width (m)
  bool paint = false;               // painted into the ground colour
};

// The four roads, in the order that decides ties.
const std::vector<road>& roads();
// The nine rectangles flattened to height 0 (x, z, width along x, depth along z).
const std::array<rl::Rectangle, 9>& level();
// The two rectangles whose ground lies under a floor piece of the layout.
const std::array<rl::Rectangle, 2>& floored();

inline constexpr rl::Vector2 havenAt{-6500, -6500};  // centre of the canyon (x, z)
inline constexpr rl::Vector2 padsAt{9800, -1800};    // the landing pads (x, z)
inline constexpr rl::Vector2 holdAt{-1500, 12000};   // the hold (x, z)

// The player's start, the respawn point and the recovery point (m; x east, y up, z south).
inline constexpr rl::Vector3 arrival{9807, 0, -1770.5f};

// ---- The maps' names ----------------------------------------------------------------------------

// How a named place is labelled: a settlement, a route or a spot (decides size and look).
enum class tier : std::uint8_t { seat = 0, route = 1, spot = 2 };

// One named place of the maps.
struct label {
  std::string_view name;
  rl::Vector2 at{};  // map point: world (x, z)
  game::tier tier = tier::spot;
};

// The 29 named places, settlements first, in labelling order.
const std::vector<label>& places();

// One area category of the kit ("category") and the colour its pieces take on the map.
struct mapCategory {
  std::string_view name;
  rl::Color colour{};
};

// The nine categories the map colours; any other is drawn in the map's default colour.
const std::array<mapCategory, 9>& mapCategories();

// ---- Usable spots -------------------------------------------------------------------------------

// What a spot offers.
enum class useKind : std::uint8_t {
  useSit = 0,     // a seat: sit down, get up
  useRepair = 1,  // a work spot: work on it
  useRing = 2,    // a bell: ring it
};

// One spot of a piece, in the piece's own frame.
struct useSpot {
  useKind kind = useKind::useSit;
  rl::Vector3 at{};  // offset from the placement point, before the placement's turn (m)
  float facing = 0;  // yaw the user faces (rad), measured like a placement's turns
};

// The point in front of a seat one stands at to sit down (m).
inline constexpr float seatApproach = 0.45f;

// The usable spots of each piece, by piece name.
const std::map<std::string, std::vector<useSpot>, std::less<>>& useSpots();

// ---- Pieces looked up by name --------------------------------------------------------------------

// The props scattered over the open ground, in the order that decides the choice of a kind
// (game/env/scatter.cpp weighs and sizes them). Brush, the first, is walked through; the others
// stand in the way, with a body for each of their first two colliders.
inline constexpr std::array<std::string_view, 5> scatterPieces{"dry_brush", "rock_small", "rock_large",
                                                               "dead_tree", "quiver_tree"};

// The first contract: offered at the kiosk nearest the arrival point, delivered at the counter
// nearest `counterNear`, each within `contractSearch`; its points stand `contractFront` in front of
// the piece.
inline constexpr const char* kioskPiece = "terminal_kiosk";
inline constexpr const char* counterPiece = "registrar_counter";
inline constexpr rl::Vector3 counterNear{0, 0, -4};
inline constexpr float contractSearch = 80;    // m
inline constexpr float contractFront = 0.95f;  // m

// ---- Sound --------------------------------------------------------------------------------------

// One piece the soundscape looks for in the layout: a source of a loop, or (no loop) a footing or
// the bell it hears.
struct soundPiece {
  std::string_view piece;
  std::string_view loop;  // the loop the piece plays; empty for a footing or the bell
};

// The pieces placed for sound, footings first.
inline constexpr std::array<soundPiece, 13> soundPieces{{
    {"rug", ""},
    {"rug_runner", ""},
    {"floor_bell", ""},
    {"charter_paving", ""},
    {"generator", "generator"},
    {"pump_unit", "generator"},
    {"air_scrubber", "fans"},
    {"air_fan", "fans"},
    {"hull_vent", "fans"},
    {"fountain", "fountain"},
    {"market_stall", "market"},
    {"food_stall", "market"},
    {"parts_stall", "market"},
}};

}  // namespace game
