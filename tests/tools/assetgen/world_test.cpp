// Checks the generated world as the game will read it: the kit holds every piece the game looks up,
// every model loads through the engine's CPU loader and obeys the merge and material rules, the
// vehicles are complete, and the Ravuvido layout agrees with the terrain's fixed tables and with the
// contract, seat and vehicle rules (floors over the floored rectangles, kiosk and counter in reach
// with clear fronts, no parked vehicle near a use spot, the arrival point clear).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "korrin/platform/assets.h"
#include "korrin/platform/math.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every file these tests read lies under this compile-time asset root.
const fs::path kRoot = ASSETGEN_BUILD_ASSETS;

// json::parse throws on an unreadable or malformed file.
json ReadJson(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

// A footprint on the ground and the height band a collider fills (world space).
struct Rect {
  // Axis-aligned bounds; Boxes fills them so that x0 ≤ x1, z0 ≤ z1 and y0 ≤ y1.
  float x0, z0, x1, z1, y0, y1;
};

// One layout entry: a kit piece name, its world position, and a number of quarter turns about Y.
struct Place {
  std::string piece;
  rl::Vector3 at;
  int turns;
};

// Missing components default to 0, so [1, 2] gives (1, 2, 0).
rl::Vector3 Vec(const json& a) {
  return {a.size() > 0 ? a[0].get<float>() : 0, a.size() > 1 ? a[1].get<float>() : 0,
          a.size() > 2 ? a[2].get<float>() : 0};
}

// Rotates v by turns × 90° about +Y; negative turns go the other way.
rl::Vector3 Turn(rl::Vector3 v, int turns) {
  return rl::Vector3RotateByQuaternion(v, rl::QuaternionFromAxisAngle({0, 1, 0}, float(turns) * rl::PI / 2));
}

class World : public ::testing::Test {
 protected:
  // The kit, layout and placements are loaded once per suite and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    kit_ = new json(ReadJson(kRoot / "world/world.json"));
    layout_ = new json(ReadJson(kRoot / "world/ravuvido.json"));
    places_ = new std::vector<Place>;
    // Each layout entry needs piece, at and turns; get throws on a wrong type.
    for (const json& p : (*layout_)["pieces"])
      places_->push_back({p["piece"].get<std::string>(), Vec(p["at"]), p["turns"].get<int>()});
  }
  static void TearDownTestSuite() {
    delete kit_;
    delete layout_;
    delete places_;
  }
  static const json& Piece(const std::string& name) { return (*kit_)["pieces"][name]; }

  // World boxes of a placement's colliders (ground taken as 0, which the flat rectangles give).
  static std::vector<Rect> Boxes(const Place& p) {
    std::vector<Rect> out;
    for (const json& c : Piece(p.piece)["colliders"]) {
      // "size" is the full extent of a collider, so it is halved into half-extents.
      rl::Vector3 centre = Vec(c["center"]), half = rl::Vector3Scale(Vec(c["size"]), 0.5f);
      const json& q = c["rotation"];
      rl::Quaternion rot{q[0].get<float>(), q[1].get<float>(), q[2].get<float>(), q[3].get<float>()};
      // Starts the bounds inverted so the first corner sets every bound.
      Rect r{1e9f, 1e9f, -1e9f, -1e9f, 1e9f, -1e9f};
      for (int k = 0; k < 8; ++k) {
        // The three bits of k choose the sign on each axis; k = 5 gives (−x, +y, −z).
        rl::Vector3 corner{k & 1 ? -half.x : half.x, k & 2 ? -half.y : half.y, k & 4 ? -half.z : half.z};
        // Applies the collider's rotation, then its centre offset, then the placement's turns,
        // then its position. The Rect bounds that rotated box, so it can be larger than the
        // collider.
        rl::Vector3 w = p.at + Turn(rl::Vector3RotateByQuaternion(corner, rot) + centre, p.turns);
        r.x0 = std::min(r.x0, w.x), r.x1 = std::max(r.x1, w.x), r.z0 = std::min(r.z0, w.z);
        r.z1 = std::max(r.z1, w.z), r.y0 = std::min(r.y0, w.y), r.y1 = std::max(r.y1, w.y);
      }
      out.push_back(r);
    }
    return out;
  }
  // Horizontal distance from (x, z) to the nearest collider filling any height in [y0, y1].
  static float Clearance(float x, float z, float y0, float y1) {
    float best = 1e9f;
    for (const Place& p : *places_) {
      for (const Rect& r : Boxes(p)) {
        // Skips colliders whose height band misses [y0, y1]; merely touching at an edge counts as
        // a miss.
        if (r.y1 <= y0 || r.y0 >= y1) continue;
        // dx and dz are 0 when the point lies within the box's span, so a point inside a box
        // scores 0.
        float dx = std::max({r.x0 - x, 0.0f, x - r.x1}), dz = std::max({r.z0 - z, 0.0f, z - r.z1});
        best = std::min(best, std::hypot(dx, dz));
      }
    }
    // Stays at 1e9 when no collider overlaps the height band.
    return best;
  }
  static json* kit_;
  static json* layout_;
  static std::vector<Place>* places_;
};
// All three stay null until SetUpTestSuite runs.
json* World::kit_ = nullptr;
json* World::layout_ = nullptr;
std::vector<Place>* World::places_ = nullptr;

// The names the game looks up in the kit (scatter, seats and work spots, soundscape sources and
// footing, the contract, the vehicles' wheel pieces are checked with the vehicles).
const std::vector<std::string> kLookedUp = {
    "dry_brush",
    "rock_small",
    "rock_large",
    "dead_tree",
    "quiver_tree",
    "stone_bench",
    "waiting_bench",
    "stool",
    "office_chair",
    "cot",
    "bunk_bed",
    "air_scrubber",
    "air_fan",
    "generator",
    "pump_unit",
    "valve_station",
    "junction_box",
    "electronics_box",
    "control_console",
    "power_conduit",
    "wind_turbine",
    "floor_bell",
    "hull_vent",
    "fountain",
    "market_stall",
    "food_stall",
    "parts_stall",
    "rug",
    "rug_runner",
    "charter_paving",
    "terminal_kiosk",
    "registrar_counter",
    "buggy",
    "trike",
    "bike",
    "rover",
    "truck",
};

// A piece's category must be one of these nine names.
const std::set<std::string> kCategories = {"The Hull",       "The Hull market", "Hull decks",
                                           "The Exchange",   "Charter Row",     "The Pads",
                                           "Domes and gate", "The Fringe",      "Vehicles"};

// Use spots (piece-space offsets) of the seats, work spots and the bell.
const std::map<std::string, std::vector<rl::Vector3>> kSpots = {
    {"stone_bench", {{-0.55f, 0, 0.05f}, {0, 0, 0.05f}, {0.55f, 0, 0.05f}}},
    {"waiting_bench", {{-0.55f, 0.03f, 0.08f}, {0, 0.03f, 0.08f}, {0.55f, 0.03f, 0.08f}}},
    {"stool", {{0, 0.01f, 0.05f}}},
    {"office_chair", {{0, 0.05f, 0.08f}}},
    {"cot", {{-0.45f, 0, 0.2f}, {0.45f, 0, 0.2f}}},
    {"bunk_bed", {{-0.5f, 0, 0.3f}, {0.4f, 0, 0.3f}}},
    {"air_scrubber", {{0, 0, 1.02f}}},
    {"air_fan", {{0, 0, 1.05f}}},
    {"generator", {{0, 0, 1.01f}}},
    {"pump_unit", {{0, 0, 1.04f}}},
    {"valve_station", {{0, 0, 0.78f}}},
    {"junction_box", {{0, 0, 0.74f}}},
    {"electronics_box", {{0, 0, 0.72f}}},
    {"control_console", {{0, 0, 0.9f}}},
    {"power_conduit", {{0, 0, 0.73f}}},
    {"wind_turbine", {{0, 0, 0.85f}}},
    {"floor_bell", {{0, 0, 0.95f}}},
};

// Models drawn on their own rather than merged: too big for a merge cell, or vehicles and wheels.
const std::set<std::string> kIndividual = {"drifter", "wind_turbine", "dome_gate"};

TEST_F(World, EveryPieceTheGameLooksUpIsInTheKit) {
  for (const std::string& name : kLookedUp) EXPECT_TRUE((*kit_)["pieces"].contains(name)) << name;
}

TEST_F(World, KitRecordsFollowTheFileRules) {
  // The kit must have at least as many pieces as the names the game looks up.
  ASSERT_GE((*kit_)["pieces"].size(), kLookedUp.size());
  for (const auto& [name, p] : (*kit_)["pieces"].items()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(p["model"].is_string() && !p["model"].get<std::string>().empty());
    EXPECT_TRUE(p["budget"].is_number_integer());
    EXPECT_TRUE(kCategories.count(p["category"].get<std::string>())) << p["category"];
    for (const json& c : p["colliders"]) {
      // Rotations must be unit quaternions: the squared length must lie within 1e-4 of 1.
      ASSERT_EQ(c["rotation"].size(), 4u);
      float len = 0;
      for (const json& x : c["rotation"]) len += x.get<float>() * x.get<float>();
      EXPECT_NEAR(len, 1.0f, 1e-4f);
      for (const json& x : c["size"]) EXPECT_GT(x.get<float>(), 0);
    }
    for (const json& l : p["ladders"]) {
      // Ladders need a unit facing, a top above the bottom, and a positive width.
      EXPECT_NEAR(rl::Vector3Length(Vec(l["facing"])), 1.0f, 1e-4f);
      EXPECT_GT(Vec(l["top"]).y, Vec(l["bottom"]).y);
      EXPECT_GT(l["width"].get<float>(), 0);
    }
    for (const json& l : p["lights"]) {
      EXPECT_GT(l["range"].get<float>(), 0);
      for (const json& c : l["color"]) EXPECT_TRUE(c.get<float>() >= 0 && c.get<float>() <= 1);
    }
  }
}

TEST_F(World, VehiclesAreCompleteAndTheirWheelsTouchTheGround) {
  // The expected pose of each vehicle's first seat; a vehicle missing from this map fails.
  const std::map<std::string, std::string> pose = {
      {"buggy", "drive"}, {"trike", "ride"}, {"bike", "ride"}, {"rover", "inside"}, {"truck", "inside"}};
  int vehicles = 0;
  for (const auto& [name, p] : (*kit_)["pieces"].items()) {
    if (!p.contains("vehicle")) continue;
    SCOPED_TRACE(name);
    ++vehicles;
    const json& v = p["vehicle"];
    ASSERT_TRUE(pose.count(name));
    EXPECT_EQ(v["handling"], name);
    EXPECT_EQ(p["category"], "Vehicles");
    ASSERT_GE(v["chassis"].size(), 1u);
    float lowest = 1e9f;
    for (const json& c : v["chassis"]) {
      for (const json& x : c["size"]) EXPECT_GT(x.get<float>(), 0);
      // Bottom of each chassis box; the lowest one must stay more than 0.1 m above the ground.
      lowest = std::min(lowest, Vec(c["center"]).y - Vec(c["size"]).y / 2);
    }
    EXPECT_GT(lowest, 0.1f) << "chassis must stay above the wheel bottoms";
    ASSERT_GE(v["wheels"].size(), 1u);
    for (const json& w : v["wheels"]) {
      const std::string wp = w["piece"];
      ASSERT_TRUE((*kit_)["pieces"].contains(wp)) << wp;
      EXPECT_FALSE((*kit_)["pieces"][wp].contains("vehicle"));
      // A wheel's centre height equals its radius, so the wheel's bottom sits at y = 0. For
      // example, radius 0.35 means at.y is 0.35.
      EXPECT_FLOAT_EQ(Vec(w["at"]).y, w["radius"].get<float>());
      EXPECT_GT(w["width"].get<float>(), 0);
    }
    bool steer = false, drive = false;
    // At least one wheel must steer and at least one must drive.
    for (const json& w : v["wheels"]) steer |= w["steer"].get<bool>(), drive |= w["drive"].get<bool>();
    EXPECT_TRUE(steer && drive);
    ASSERT_GE(v["seats"].size(), 1u);
    const json& seat = v["seats"][0];
    EXPECT_EQ(seat["pose"], pose.at(name));
    EXPECT_GE(seat["exits"].size(), 2u);
    if (seat["pose"] == "ride") {
      EXPECT_EQ(seat["grips"].size(), 2u);
      EXPECT_EQ(seat["pegs"].size(), 2u);
    }
    EXPECT_GE(v["headlamps"].size(), 1u);
  }
  // Exactly five pieces carry a vehicle record, one per entry in the pose map.
  EXPECT_EQ(vehicles, 5);
}

TEST_F(World, EveryModelLoadsAsAStaticPaletteModelWithinTheMergeLimits) {
  std::set<std::string> seen;
  for (const auto& [name, p] : (*kit_)["pieces"].items()) {
    SCOPED_TRACE(name);
    const std::string path = p["model"];
    // Pieces that share a model file are checked once, under the first piece's trace.
    if (!seen.insert(path).second) continue;
    auto d = rl::LoadModelData((kRoot / path).string());
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    const rl::Model& m = d->model;
    ASSERT_FALSE(m.meshes.empty());
    int vertices = 0;
    for (const rl::Mesh& mesh : m.meshes) {
      EXPECT_EQ(mesh.boneCount, 0) << "world pieces are static";
      // Each mesh is held to at most 65535 vertices.
      EXPECT_LE(mesh.vertexCount, 65535);
      EXPECT_FALSE(mesh.normals.empty());
      EXPECT_FALSE(mesh.texcoords.empty());
      EXPECT_TRUE(mesh.colors.empty()) << "merged meshes drop vertex colours";
      vertices += mesh.vertexCount;
    }
    // One shared palette, opaque (RGB), so the renderer casts shadows from it.
    ASSERT_EQ(d->images.size(), 1u);
    EXPECT_EQ(d->images[0].format, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8);
    rl::BoundingBox b = rl::GetModelBoundingBox(m);
    rl::Vector3 size = b.max - b.min;
    EXPECT_TRUE(std::isfinite(size.x) && size.x > 0 && size.y >= 0 && size.z > 0);
    // Vehicles, wheels and kIndividual are exempt from the merge limits.
    bool mergeable = !p.contains("vehicle") && p["kind"] != "wheel" && !kIndividual.count(name);
    if (mergeable) {
      EXPECT_LE(vertices, 5000);
      // Half the bounding-box diagonal must stay within 8 m.
      EXPECT_LE(rl::Vector3Length(size) / 2, 8.0f);
    }
    if (p["kind"] == "scatter") {
      EXPECT_LE(vertices, 6000) << "props stay under 2k triangles";
    }
  }
}

TEST_F(World, LayoutNamesOnlyKitPiecesWithWholeTurns) {
  // A layout with 100 or fewer placements fails at once.
  ASSERT_GT(places_->size(), 100u);
  for (const json& p : (*layout_)["pieces"]) {
    EXPECT_TRUE((*kit_)["pieces"].contains(p["piece"].get<std::string>())) << p["piece"];
    EXPECT_TRUE(p["turns"].is_number_integer());
    EXPECT_EQ(p["at"].size(), 3u);
  }
}

TEST_F(World, FloorPiecesCoverBothFlooredRectanglesAtFloorLevel) {
  struct Area {
    float x, z, w, d;
  };
  // Each area is a corner (x, z) plus a width and depth. The first runs from −40 to 8 in x and −12
  // to 20 in z, sampled at 0.5 m cell centres, which gives 96 × 64 points.
  for (Area a : {Area{-40, -12, 48, 32}, Area{9776, -1830, 44, 64}}) {
    for (float x = a.x + 0.25f; x < a.x + a.w; x += 0.5f) {
      for (float z = a.z + 0.25f; z < a.z + a.d; z += 0.5f) {
        bool covered = false;
        for (const Place& p : *places_) {
          if (Piece(p.piece)["kind"] != "floor") continue;
          for (const Rect& r : Boxes(p)) {
            // The point is covered only by a floor collider whose top lies within 0.02 m of 0.05
            // m.
            covered |= x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1 && std::fabs(r.y1 - 0.05f) < 0.02f;
          }
        }
        ASSERT_TRUE(covered) << "hole in the floor at " << x << ", " << z;
      }
    }
  }
}

TEST_F(World, KioskAndCounterAreInReachWithClearFronts) {
  struct Want {
    const char* piece;
    rl::Vector3 near;
  };
  // A piece of the named kind must lie within 80 m of the given point.
  for (Want w : {Want{"terminal_kiosk", {9807, 0, -1770.5f}}, Want{"registrar_counter", {0, 0, -4}}}) {
    SCOPED_TRACE(w.piece);
    bool found = false;
    for (const Place& p : *places_) {
      if (p.piece != w.piece || std::hypot(p.at.x - w.near.x, p.at.z - w.near.z) >= 80) continue;
      found = true;
      // The front spot is 0.95 m along the piece's own +Z, turned with the piece.
      rl::Vector3 front = p.at + Turn({0, 0, 0.95f}, p.turns);
      // Nothing solid within 0.3 m of the point from the floor to head height, so the teleport
      // lands on the floor and the 1.4 m reach works; no deck over it below 2 m.
      EXPECT_GT(Clearance(front.x, front.z, 0.1f, 2.0f), 0.3f);
      for (const Place& v : *places_) {
        if (Piece(v.piece).contains("vehicle")) {
          // Every vehicle must be more than 4.5 m from that front spot.
          EXPECT_GT(std::hypot(v.at.x - front.x, v.at.z - front.z), 4.5f) << v.piece;
        }
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(World, ParkedVehiclesKeepAwayFromUseSpotsAndTheArrivalPoint) {
  int parked = 0;
  for (const Place& v : *places_) {
    if (!Piece(v.piece).contains("vehicle")) continue;
    ++parked;
    // The arrival point is the kiosk's reference point (9807, −1770.5); no vehicle may sit within
    // 2.5 m of it.
    EXPECT_GT(std::hypot(v.at.x - 9807, v.at.z + 1770.5f), 2.5f) << v.piece;
    // On the pads' flat rectangle.
    EXPECT_TRUE(v.at.x > 9764 && v.at.x < 9824 && v.at.z > -1850 && v.at.z < -1760) << v.piece;
    for (const Place& p : *places_) {
      auto it = kSpots.find(p.piece);
      if (it == kSpots.end()) continue;
      for (rl::Vector3 s : it->second) {
        rl::Vector3 w = p.at + Turn(s, p.turns);
        // Each seat or work spot, in world space, must be more than 4.5 m from every parked
        // vehicle.
        EXPECT_GT(std::hypot(v.at.x - w.x, v.at.z - w.z), 4.5f) << v.piece << " near " << p.piece;
      }
    }
  }
  EXPECT_EQ(parked, 5);
  EXPECT_GT(Clearance(9807, -1770.5f, 0.1f, 2.0f), 1.5f) << "the arrival point is clear";
}

TEST_F(World, UseSpotsStandInTheOpen) {
  for (const Place& p : *places_) {
    auto it = kSpots.find(p.piece);
    if (it == kSpots.end()) continue;
    for (rl::Vector3 s : it->second) {
      // Seats and beds are approached from a point 0.45 m further along their +Z.
      bool seat = Piece(p.piece)["kind"] == "seat" || Piece(p.piece)["kind"] == "bed";
      // A seat is approached 0.45 m in front of it; a machine or the bell at the spot itself.
      rl::Vector3 w = p.at + Turn(s + rl::Vector3{0, 0, seat ? 0.45f : 0.0f}, p.turns);
      // The approach point needs more than 0.05 m of clearance between 0.2 and 1.8 m height.
      EXPECT_GT(Clearance(w.x, w.z, 0.2f, 1.8f), 0.05f) << p.piece << " at " << p.at.x << ", " << p.at.z;
    }
  }
}

TEST_F(World, PlacesSitNearTheirMapLabelsAndLampsStayModest) {
  struct Label {
    const char* name;
    float x, z;
  };
  for (Label l :
       {Label{"The Exchange", 2, 4}, Label{"The Stacks", -15, -6}, Label{"Hull market", -16, 14},
        Label{"Lower decks", -34, 4}, Label{"Charter Row", -4, -36}, Label{"South gate", 0, 46},
        Label{"Caravan stop", -6, 54}, Label{"The drifter", 9807, -1798},
        Label{"Drifter market", 9807, -1768}, Label{"Container yard", 9784, -1805},
        Label{"Arrivals", 9770, -1770}, Label{"Fuel depot", 9810, -1839}, Label{"Vehicle hire", 9768, -1788},
        Label{"Hold", -1500, 12000}, Label{"Haven", -6500, -6500}}) {
    float best = 1e9f;
    for (const Place& p : *places_) {
      if (Piece(p.piece)["kind"] == "floor") continue;
      // Floor pieces are ignored, so a label must lie within 12 m of a real object.
      best = std::min(best, std::hypot(p.at.x - l.x, p.at.z - l.z));
    }
    EXPECT_LT(best, 12.0f) << l.name;
  }
  int lamps = 0;
  for (const Place& p : *places_) {
    // Counts the lights of non-vehicle placements, so headlamps are left out of the 20 to 200
    // range.
    if (!Piece(p.piece).contains("vehicle")) lamps += int(Piece(p.piece)["lights"].size());
  }
  EXPECT_GE(lamps, 20);
  EXPECT_LE(lamps, 200);
}

TEST_F(World, TownWallsStandOnTheDomeWallsAndTheHullInItsZone) {
  for (const Place& p : *places_) {
    if (p.piece == "dome_wall" || p.piece == "dome_gate") {
      // Walls and gates must lie within 1 cm of one of the lines x = −54, x = 34, z = −56 or z =
      // 44.
      bool onX = std::fabs(p.at.x + 54) < 0.01f || std::fabs(p.at.x - 34) < 0.01f;
      bool onZ = std::fabs(p.at.z + 56) < 0.01f || std::fabs(p.at.z - 44) < 0.01f;
      EXPECT_TRUE(onX || onZ) << p.at.x << ", " << p.at.z;
    }
    if (Piece(p.piece)["category"] == "The Hull") {
      for (const Rect& r : Boxes(p)) {
        // Hull colliders must stay within the first floored rectangle (x −40 to 8, z −12 to 20)
        // plus half a metre, and no higher than 11 m.
        EXPECT_TRUE(r.x0 >= -40.5f && r.x1 <= 8.5f && r.z0 >= -12.5f && r.z1 <= 20.5f && r.y1 <= 11)
            << p.piece << " at " << p.at.x << ", " << p.at.z;
      }
    }
  }
}

}  // namespace
