/*
 * Holds the world's fixed tables as function-local statics built on first call: road centre lines,
 * flattened and floored ground rectangles, map labels, category colours and each piece's usable
 * spots. Each accessor returns a const reference to the same object for the program's whole run,
 * so callers may keep it. Several entries reuse the header's anchor points (padsAt, holdAt,
 * havenAt), so labels and ground stay on them.
 */
#include "game/places/places.h"

#include <utility>

#include "korrin/platform/math.h"

namespace game {

const std::vector<road>& roads() {
  // Each row is name, centre-line (x, z) points, half width and paint; the haven wash is the only
  // road left unpainted.
  static const std::vector<road> table{
      {"caravan road", {{0, 44}, {0, 90}, {2200, 260}, {5600, -500}, {8300, -1500}, {9772, -1772}}, 5, true},
      {"Fringe track", {{0, 90}, {-400, 3200}, {-1300, 7600}, {-1300, 11000}, {-1500, 12000}}, 3, true},
      {"hold road", {{-1650, 12000}, {-1350, 12000}}, 4, true},
      {"haven wash", {{-6500, -6500}, {-6000, -6200}, {-5400, -5600}}, 4, false},
  };
  return table;
}

// The first rectangle spans x -64..44 and z -66..54, enclosing domeArea (-54..34, -56..44) with a
// 10 m margin on each side.
const std::array<rl::Rectangle, 9>& level() {
  static const std::array<rl::Rectangle, 9> table{{
      {-64, -66, 108, 120},
      {-7, 44, 14, 52},
      {9764, -1850, 60, 90},
      {-1652, 12004, 54, 40},
      {-1402, 11998, 56, 54},
      {-1476, 12000, 32, 30},
      {-1607, 11842, 14, 146},
      {-1656, 11993, 312, 14},
      {-6528, -6528, 56, 56},
  }};
  return table;
}

const std::array<rl::Rectangle, 2>& floored() {
  // The first lies inside domeArea. The second spans x 9776..9820 and z -1830..-1766 inside
  // level's third rectangle, and it holds the arrival point (9807, -1770.5).
  static const std::array<rl::Rectangle, 2> table{{{-40, -12, 48, 32}, {9776, -1830, 44, 64}}};
  return table;
}

// The names view string literals, so they never dangle. Order is 4 seats, 3 routes, then 22 spots,
// 29 in all.
const std::vector<label>& places() {
  static const std::vector<label> table = {
      {"Ravuvido", {0, 0}, tier::seat},
      {"The Pads", padsAt, tier::seat},
      {"The Fringers' hold", holdAt, tier::seat},
      {"The Quiet Book's haven", havenAt, tier::seat},
      {"Caravan road", {5600, -540}, tier::route},
      {"Fringe track", {-1260, 7600}, tier::route},
      {"The wash", {-5900, -6100}, tier::route},
      {"The Hull", {-16, -16}, tier::spot},
      {"The Exchange", {2, 4}, tier::spot},
      {"Lower decks", {-34, 4}, tier::spot},
      {"The Stacks", {-15, -6}, tier::spot},
      {"Hull market", {-16, 14}, tier::spot},
      {"Charter Row", {-4, -36}, tier::spot},
      {"South gate", {0, 46}, tier::spot},
      {"Caravan stop", {-6, 54}, tier::spot},
      {"The drifter", {9807, -1798}, tier::spot},
      {"Drifter market", {9807, -1768}, tier::spot},
      {"Container yard", {9784, -1805}, tier::spot},
      {"Arrivals", {9770, -1770}, tier::spot},
      {"Fuel depot", {9810, -1839}, tier::spot},
      {"Vehicle hire", {9768, -1788}, tier::spot},
      {"Fuel stop", {5600, -518}, tier::spot},
      {"Broken-down hauler", {7600, -1262}, tier::spot},
      {"Scrap cairn", {-1291, 7600}, tier::spot},
      {"Farms", {-1625, 12023}, tier::spot},
      {"Salvage fields", {-1375, 12020}, tier::spot},
      {"Fringer camp", {-1460, 12014}, tier::spot},
      {"Wind farm", {-1600, 11915}, tier::spot},
      {"Terraformer wreck", {-1430, 12042}, tier::spot},
  };
  return table;
}

// mapColour matches these names exactly, so a kit category differing only in case gets mapDefault.
const std::array<mapCategory, 9>& mapCategories() {
  static const std::array<mapCategory, 9> table{{
      {"The Hull", {150, 150, 158, 255}},
      {"The Hull market", {222, 142, 60, 255}},
      {"Hull decks", {196, 118, 66, 255}},
      {"The Exchange", {214, 180, 96, 255}},
      {"Charter Row", {236, 236, 240, 255}},
      {"The Pads", {122, 146, 180, 255}},
      {"Domes and gate", {160, 206, 224, 255}},
      {"The Fringe", {178, 124, 92, 255}},
      {"Vehicles", {236, 196, 92, 255}},
  }};
  return table;
}

// std::less<> lets callers look up by string_view or const char* without building a std::string.
const std::map<std::string, std::vector<useSpot>, std::less<>>& useSpots() {
  using enum useKind;
  static const std::map<std::string, std::vector<useSpot>, std::less<>> table = [] {
    std::map<std::string, std::vector<useSpot>, std::less<>> t;
    auto seats = [&](const char* piece, std::initializer_list<rl::Vector3> at) {
      // t[piece] creates a piece's list on first use; each seat is given facing 0.
      for (rl::Vector3 a : at) t[piece].push_back({useSit, a, 0});
    };
    seats("stone_bench", {{-0.55f, 0, 0.05f}, {0, 0, 0.05f}, {0.55f, 0, 0.05f}});
    seats("waiting_bench", {{-0.55f, 0.03f, 0.08f}, {0, 0.03f, 0.08f}, {0.55f, 0.03f, 0.08f}});
    seats("stool", {{0, 0.01f, 0.05f}});
    seats("office_chair", {{0, 0.05f, 0.08f}});
    seats("cot", {{-0.45f, 0, 0.2f}, {0.45f, 0, 0.2f}});
    seats("bunk_bed", {{-0.5f, 0, 0.3f}, {0.4f, 0, 0.3f}});
    const std::pair<const char*, float> work[] = {{"air_scrubber", 1.02f},    {"air_fan", 1.05f},
                                                  {"generator", 1.01f},       {"pump_unit", 1.04f},
                                                  {"valve_station", 0.78f},   {"junction_box", 0.74f},
                                                  {"electronics_box", 0.72f}, {"control_console", 0.9f},
                                                  {"power_conduit", 0.73f},   {"wind_turbine", 0.85f}};
    // Each work spot sits on the piece's own axis (x = 0, height 0) at its listed z offset, facing
    // rl::PI, half a turn from a seat's facing.
    for (auto [piece, z] : work) t[piece].push_back({useRepair, {0, 0, z}, rl::PI});
    // The bell has a single spot, set up like a work spot but of kind useRing.
    t["floor_bell"].push_back({useRing, {0, 0, 0.95f}, rl::PI});
    return t;
  }();
  return table;
}

}  // namespace game
