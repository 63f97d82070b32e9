// The Ravuvido layout: the walled town with the grounded hull at the origin, the landing pads far
// to the east, and the small settlements along the routes. Positions follow the terrain's fixed
// tables: floor pieces cover the floored rectangles, everything else stands on level ground.
#include <cmath>

#include "tools/assetgen/world.h"

namespace assetgen {
namespace {

// Top of a floor piece: pieces standing on a floor are lifted by this much.
constexpr float kDeck = 0.05f;

class Layout {
 public:
  void Put(const std::string& piece, float x, float z, int turns = 0, float y = 0) {
    out_.push_back({piece, {x, y, z}, turns});
  }
  std::vector<Placed> Take() { return std::move(out_); }

 private:
  std::vector<Placed> out_;
};

// The walled town at the origin: dome walls (-54..34, -56..44) with the south gate at (0, 44).
void Ravuvido(Layout& L) {
  // Town walls: 8 m stretches centred on the rectangle's edges, the gate on the north edge at x 0.
  for (float x = -50; x <= 30; x += 8) L.Put("dome_wall", x, -56, 0);
  for (float x : {-50.0f, -42.0f, -34.0f, -26.0f, -18.0f, -11.5f, 11.5f, 18.0f, 26.0f, 30.0f})
    L.Put("dome_wall", x, 44, 2);
  L.Put("dome_gate", 0, 44, 0);
  for (float z = -52; z <= 40; z += 8) {
    L.Put("dome_wall", -54, z, 1);
    L.Put("dome_wall", 34, z, 1);
  }

  // The hull: a deck over the floored rectangle (-40..8, -12..20), walls with doors, a partial roof.
  for (float x = -36; x <= 4; x += 8) {
    for (float z = -8; z <= 16; z += 8) L.Put("hull_floor", x, z);
  }
  for (float x = -36; x <= 4; x += 8) {
    L.Put(x == -4 ? "hull_wall_door" : "hull_wall", x, -12, 2);
    L.Put(x == -4 || x == -20 ? "hull_wall_door" : "hull_wall", x, 20, 0);
  }
  for (float z = -8; z <= 16; z += 8) {
    L.Put("hull_wall", -40, z, 3);
    L.Put(z == 0 ? "hull_wall_door" : "hull_wall", 8, z, 1);
  }
  for (float x : {-36.0f, -28.0f}) {
    for (float z = -8; z <= 16; z += 8) L.Put("hull_roof", x, z);
  }
  for (float z : {-4.0f, 12.0f}) L.Put("wall_lamp", -39.7f, z, 1, 3.6f);
  for (float x : {-12.0f, 0.0f}) L.Put("wall_lamp", x, 19.7f, 2, 3.6f);
  L.Put("wall_lamp", -20, -11.7f, 0, 3.6f);
  L.Put("wall_lamp", 7.7f, -6, 3, 3.6f);

  // The Exchange (2, 4): the registrar's counter facing the hall, the fountain, seats.
  L.Put("registrar_counter", 0, -5.5f, 0, kDeck);
  L.Put("office_chair", 1.6f, -7.2f, 0, kDeck);
  L.Put("electronics_box", -2.6f, -10.6f, 0, kDeck);
  L.Put("exchange_hall", -1, 12, 2, kDeck);
  L.Put("fountain", 3, 2, 0, kDeck);
  L.Put("stone_bench", -3.5f, 1.5f, 0, kDeck);
  L.Put("waiting_bench", 6.2f, -2, 3, kDeck);
  L.Put("rug_runner", 0, -2.5f, 0, kDeck);

  // The Stacks (-15, -6): containers two high, crates and drums.
  L.Put("container", -16, -9, 0, kDeck);
  L.Put("container_blue", -16, -9, 0, kDeck + 2.6f);
  L.Put("container_blue", -9, -4.5f, 1, kDeck);
  for (float x : {-20.0f, -19.1f}) L.Put("crate", x, -5.5f, 0, kDeck);
  L.Put("crate", -19.5f, -5.5f, 0, kDeck + 0.8f);
  for (float x : {-12.5f, -11.8f}) L.Put("barrel", x, -10.5f, 0, kDeck);

  // The Hull market (-16, 14): three stalls facing south, rugs, stools and the bell.
  L.Put("market_stall", -21, 16, 2, kDeck);
  L.Put("food_stall", -16, 16, 2, kDeck);
  L.Put("parts_stall", -11, 16, 2, kDeck);
  L.Put("rug", -21, 12.5f, 0, kDeck);
  L.Put("rug", -11, 12.5f, 0, kDeck);
  L.Put("stool", -16.8f, 12.2f, 2, kDeck);
  L.Put("stool", -15.2f, 12.2f, 2, kDeck);
  L.Put("floor_bell", -26, 9, 1, kDeck);
  L.Put("hull_vent", -30, 17.5f, 0, kDeck);
  L.Put("air_scrubber", -38.9f, 14, 1, kDeck);
  L.Put("air_fan", -38.9f, 6, 1, kDeck);

  // Lower decks (-34, 4): bunks and cots, the generator and the valves.
  for (float x : {-36.5f, -33.0f}) L.Put("bunk_bed", x, -10.6f, 0, kDeck);
  L.Put("cot", -29.5f, -10.6f, 0, kDeck);
  L.Put("rug", -33, -6.5f, 1, kDeck);
  L.Put("generator", -36, 0, 1, kDeck);
  L.Put("valve_station", -24, -11.2f, 0, kDeck);
  L.Put("power_conduit", -30, 2.5f, 0, kDeck);
  L.Put("junction_box", -26.2f, 2.4f, 0, kDeck);
  L.Put("control_console", -36, 7.5f, 1, kDeck);

  // Charter Row (-4, -36): houses on both sides of a paved street.
  for (float x = -47; x <= 28; x += 2) {
    L.Put("charter_paving", x, -37);
    L.Put("charter_paving", x, -35);
  }
  const char* kinds[] = {"adobe_house", "adobe_house_rose", "adobe_house", "adobe_shop", "adobe_house_rose"};
  int k = 0;
  for (float x = -45; x <= 27; x += 8, ++k) {
    if (x == -5) {
      L.Put("adobe_house_tall", x, -27.5f, 2);
    } else {
      L.Put(kinds[k % 5], x, -28.5f, 2);
    }
    L.Put(kinds[(k + 2) % 5], x + 1.5f, -45, 0);
  }
  for (float x : {-41.0f, -25.0f, -9.0f, 7.0f, 23.0f}) L.Put("lamp_post", x, -39.2f, 0);
  for (float x : {-33.0f, -17.0f, -1.0f, 15.0f}) L.Put("lamp_post", x, -32.8f, 2);
  for (float x : {-37.0f, -13.0f, 11.0f}) L.Put("stone_bench", x, -41.5f, 0);
  for (float x : {-29.0f, 3.0f}) L.Put("stone_bench", x, -31.8f, 2);
  for (float x : {-44.0f, 20.0f}) L.Put("barrel", x, -41.8f, 0);
  L.Put("pump_unit", 28, -50, 0);
  L.Put("water_tank", 29, -20, 0);

  // East quarter (8..34): shops, a walled garden and the turbine that feeds the hull.
  L.Put("adobe_shop", 20, -4, 3);
  L.Put("adobe_house", 20, 5, 3);
  L.Put("adobe_house_tall", 26, 15, 3);
  for (float z : {-10.0f, -6.0f, -2.0f}) L.Put("low_wall", 13, z, 1);
  L.Put("wind_turbine", 28, 32, 2);
  L.Put("lamp_post", 12.5f, 1, 1);
  L.Put("lamp_post", 12.5f, 14, 1);

  // North yard (20..44): houses west of the road in from the gate, a stone bench by the hull door.
  L.Put("adobe_house", -34, 32, 0);
  L.Put("adobe_house_rose", -24, 33, 0);
  L.Put("adobe_shop", -14, 34, 1);
  L.Put("stone_bench", -4, 23, 2);
  for (float z : {26.0f, 38.0f}) {
    L.Put("lamp_post", -6, z, 1);
    L.Put("lamp_post", 6, z, 3);
  }
  L.Put("junction_box", 10, 25, 0);
  L.Put("electronics_box", 14, 25, 0);

  // Caravan stop (-6, 54) outside the gate, on the caravan road.
  L.Put("tent", -13, 54, 1);
  L.Put("tent", -13, 60, 1);
  L.Put("water_tank", -16, 67, 0);
  L.Put("waiting_bench", -8.5f, 57, 1);
  L.Put("stone_bench", 8.5f, 54, 3);
  for (float z : {50.0f, 66.0f, 82.0f}) {
    L.Put("lamp_post", -7, z, 1);
    L.Put("lamp_post", 7, z, 3);
  }
  for (float x : {-18.0f, -14.0f}) L.Put("fence", x, 48, 0);
  L.Put("crate", -9, 51, 0);
  L.Put("barrel", -9.5f, 62, 0);
}

// The landing pads at (9800, -1800): floor over (9776..9820, -1830..-1766), the drifter, the
// arrivals office, the container yard, the fuel depot and the vehicle hire with the five vehicles.
void Pads(Layout& L) {
  for (float x : {9781.5f, 9792.5f, 9803.5f, 9814.5f}) {
    for (float z = -1826; z <= -1770; z += 8) L.Put("pad_floor", x, z);
  }
  L.Put("landing_ring", 9806, -1799, 0);
  L.Put("drifter", 9806, -1799, 1, kDeck);

  // Arrival at (9807, -1770.5) stays clear; the kiosk stands 6 m west of it, facing east.
  L.Put("terminal_kiosk", 9801, -1772, 1, kDeck);
  L.Put("waiting_bench", 9812.5f, -1767.6f, 2, kDeck);
  L.Put("waiting_bench", 9798, -1767.6f, 2, kDeck);

  // Drifter market (9807, -1768): stalls north of the pad edge, facing the pad.
  L.Put("market_stall", 9800, -1762.5f, 2);
  L.Put("food_stall", 9807, -1762.5f, 2);
  L.Put("parts_stall", 9814, -1762.5f, 2);

  // Arrivals (9770, -1770): the caravan road ends here, so only a bench and a lamp stand beside it;
  // the office is down by the container yard.
  L.Put("waiting_bench", 9770, -1763.2f, 2);
  L.Put("lamp_post", 9774.5f, -1762.5f, 2);
  L.Put("control_console", 9779, -1767.5f, 2, kDeck);
  L.Put("pads_office", 9769, -1814, 1);

  // Container yard (9784, -1805).
  L.Put("container", 9782, -1812, 1, kDeck);
  L.Put("container_blue", 9785.5f, -1812, 1, kDeck);
  L.Put("container", 9782, -1812, 1, kDeck + 2.6f);
  L.Put("container_blue", 9783, -1803, 0, kDeck);
  for (float x : {9787.5f, 9788.3f}) L.Put("crate", x, -1806, 0, kDeck);
  L.Put("barrel", 9789, -1803.5f, 0, kDeck);
  L.Put("hangar", 9792, -1824, 0, kDeck);

  // Houses of the pad hands along the south edge, and a shop by the market.
  L.Put("adobe_house", 9770, -1843, 0);
  L.Put("adobe_house_rose", 9779, -1844, 0);
  L.Put("adobe_house_tall", 9789, -1843.5f, 0);
  L.Put("adobe_shop", 9790, -1762.6f, 2);
  L.Put("adobe_house_rose", 9782.5f, -1762.6f, 2);
  for (float x : {9795.0f, 9796.0f}) L.Put("barrel", x, -1761.5f, 0);
  L.Put("water_tank", 9797, -1845, 0);

  // Fuel depot (9810, -1839).
  L.Put("fuel_tank", 9806, -1840, 0);
  L.Put("fuel_tank", 9815, -1840, 0);
  L.Put("pump_unit", 9810.5f, -1836.5f, 0);
  for (float x : {9800.0f, 9804.0f, 9808.0f, 9812.0f, 9816.0f, 9820.0f}) L.Put("fence", x, -1845, 0);

  // Vehicle hire (9768, -1788): three parking pads west of the floor, vehicles facing east.
  for (float z : {-1784.0f, -1792.0f, -1800.0f}) L.Put("parking_pad", 9769, z);
  L.Put("bike", 9769, -1781.0f, 1, 0.05f);
  L.Put("trike", 9769, -1785.0f, 1, 0.05f);
  L.Put("buggy", 9769, -1789.5f, 1, 0.05f);
  L.Put("rover", 9769, -1794.5f, 1, 0.05f);
  L.Put("truck", 9768.5f, -1800.0f, 1, 0.05f);

  // Lamps round the floor, and a fence along its east edge.
  for (float z : {-1769.0f, -1790.0f, -1811.0f, -1829.0f}) {
    L.Put("lamp_post", 9776.8f, z, 1, kDeck);
    L.Put("lamp_post", 9819.2f, z, 3, kDeck);
  }
  L.Put("lamp_post", 9774.5f, -1804.5f, 3);
  for (float z = -1828; z <= -1768; z += 4) L.Put("fence", 9822, z, 1);
}

// The hold near (-1500, 12000): farms, the wind farm, the Fringer camp, the salvage fields and the
// terraformer wreck, on the flattened rectangles along the hold road.
void Hold(Layout& L) {
  for (float x : {-1645.0f, -1633.0f, -1621.0f, -1609.0f}) {
    L.Put("fence", x, 12042, 0);
    L.Put("pump_unit", x + 2, 12020, 0);
  }
  L.Put("water_tank", -1640, 12012, 0);
  L.Put("adobe_house", -1615, 12012, 0);
  for (float x : {-1395.0f, -1380.0f, -1365.0f}) {
    for (float z : {12010.0f, 12035.0f}) L.Put("wind_turbine", x, z, 0);
  }
  L.Put("tent", -1468, 12012, 0);
  L.Put("tent", -1458, 12012, 0);
  L.Put("cot", -1452, 12022, 2);
  L.Put("stone_bench", -1462, 12022, 2);
  L.Put("lamp_post", -1470, 12024, 0);
  L.Put("lamp_post", -1448, 12004, 2);
  for (float z : {11880.0f, 11910.0f, 11940.0f}) {
    L.Put("container", -1600, z, 1);
    L.Put("crate", -1596, z + 5, 0);
  }
  L.Put("drifter", -1560, 11985, 3);
  L.Put("lamp_post", -1508, 11994, 0);
}

// The haven at (-6500, -6500) and the stops along the routes.
void Outposts(Layout& L) {
  // The haven at (-6500, -6500), west of where the haven wash leaves it.
  L.Put("adobe_house", -6520, -6524, 0);
  L.Put("adobe_house_rose", -6506, -6524, 0);
  L.Put("adobe_house_tall", -6520, -6494, 2);
  L.Put("fountain", -6512, -6510, 0);
  L.Put("stone_bench", -6517, -6514.5f, 0);
  L.Put("stone_bench", -6504, -6508, 3);
  L.Put("lamp_post", -6506, -6514, 3);
  L.Put("lamp_post", -6518, -6506, 1);
  L.Put("wind_turbine", -6522, -6480, 0);

  // Fuel stop on the caravan road.
  L.Put("fuel_tank", 5612, -522, 0);
  L.Put("adobe_shop", 5600, -486, 2);
  L.Put("lamp_post", 5606, -490, 2);
  // Broken-down hauler: its load strewn beside the road.
  L.Put("container", 7606, -1262, 1);
  L.Put("crate", 7603, -1258, 0);
  L.Put("crate", 7609, -1256, 0);
  // Scrap cairn beside the Fringe track.
  L.Put("rock_large", -1291, 7600, 0);
  L.Put("rock_large", -1288, 7603, 1);
  L.Put("rock_small", -1293, 7597, 0);
}

}  // namespace

std::vector<Placed> TownLayout() {
  Layout L;
  Ravuvido(L);
  Pads(L);
  Hold(L);
  Outposts(L);
  return L.Take();
}

}  // namespace assetgen
