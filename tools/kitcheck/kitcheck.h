// kitcheck: checks an asset folder's world kit and Ravuvido layout against what the game relies on.
//
// A folder is read through the game's own decoding (world.h) and its models through the rl
// loaders' CPU half (no GL). `Check` then applies every rule and returns one line per broken rule,
// each naming the piece, placement or place. The rules, by subject:
// - pieces: a model that loads (meshes with normals and texture coordinates, ≤ 65,535 vertices a
//   mesh, no vertex colours, base colour alpha 1, emissive colour only with an emission texture); a
//   kind; a map category of the nine; a budget ≥ 0; colliders with positive finite sizes and unit
//   rotations; ladders with unit facings, a width and the top above the bottom; lights with a range
//   > 0, colours in [0, 1] and finite values;
// - vehicles: a footprint collider and the category "Vehicles"; and the game's own rule of a
//   vehicle it can spawn and drive (`world::vehicleFlaws`, which `world::Load` refuses as the
//   game's start-up does): a known handling name, at least one chassis box of positive size, one
//   wheel, one seat with a known pose and an exit (two grips and two pegs to ride); wheels that
//   name non-vehicle pieces of the kit, with a radius and width and resting on the ground (at.y =
//   radius), marked left on the +x side, paired across within 0.25 m in z (wheels on the centre
//   line excepted), at least one driven and one steering; headlamps ahead of the middle of the
//   wheels; every position (chassis corners as turned, wheel mounts, seats, exits, grips, pegs,
//   centre of mass, camera distance, headlamps) within 20 m of the origin along each axis;
// - names: every piece another part of the game looks up (scattered props, usable spots, sound
//   sources and footings, the kiosk and the counter, the five vehicles); scattered props other
//   than brush with one or two colliders, brush with none;
// - layout: known pieces only, wheel pieces never placed, the sound sources placed; the kiosk within
//   80 m of the arrival point and the counter within 80 m of (0, 0, −4), each with a clear front
//   (no collider within 0.3 m of the point 0.95 m in front between 0.2 and 1.85 m up, 2 m of head
//   room) and no vehicle within 4.5 m; use spots (a seat's point 0.45 m in front of it) outside
//   colliders and with no vehicle within 4.5 m; the
//   arrival point clear (0.5 m) and no vehicle within 2.5 m of it; both floored rectangles covered
//   by colliders that reach the floor; no standing collider on the inner lane of a road outside
//   the settlements' flat grounds; a placement within 30 m of every spot label of the maps and
//   150 m of every settlement label; the layout within the game's budget of fixed lamps, bodies and
//   ladders (`world::CheckPlaced`, refused by `LoadFolder` as the game refuses it at start-up).
// The game's tables these rules read (roads, flat and floored grounds, the arrival point, the maps'
// places and categories, the usable spots, the scattered props, the kiosk and the counter) are the
// game's own (game/places/places.h), linked, not
// copied; what physics cannot build as a collider is the kit reader's own rule (`world::colliderFlaw`).
// Heights: a placement's y is an offset above the ground it stands on. Neighbouring placements on
// the flat rectangles stand on the same ground, so heights are compared as written.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "world/world.h"

namespace kitcheck {

// What the checks need of one model file, read on the CPU.
struct ModelFacts {
  int meshes = 0;                  // triangle meshes
  int vertices = 0;                // over all meshes
  int largestMesh = 0;             // vertices of the largest mesh
  bool skinned = false;            // some mesh has bones
  float radius = 0;                // half the diagonal of the model-space bounding box (m)
  std::vector<std::string> flaws;  // broken model rules, one text each ("mesh 2 has no normals")
  std::vector<std::string> looks;  // per mesh, the merged look it falls into (draw estimate)
  std::uint64_t mergedBytes = 0;   // what one merged placement builds (world::mergedBytes); 0: not merged
};

// A folder as read: the kit, the layout and the facts of every model path the kit names.
struct Folder {
  world::Kit kit;
  std::vector<world::Placement> layout;
  std::map<std::string, ModelFacts> models;  // by the piece's "model" path
};

// The figures `Check` reports.
struct Counts {
  int pieces = 0;                          // kit pieces
  int vehicles = 0;                        // kit pieces with a vehicle
  int placements = 0;                      // layout entries
  int mergeable = 0;                       // placements whose model merges (small, static, unskinned)
  int individual = 0;                      // placements placed one by one (vehicles included)
  std::set<std::string> individualPieces;  // non-vehicle pieces placed one by one
  int placedVehicles = 0;
  int lamps = 0;         // fixed lamps: lights of placed non-vehicle pieces with a range > 0
  int cells = 0;         // 32 m cells holding merged geometry
  int maxDraws = 0;      // most merged draws (looks) in one cell, shadow meshes included
  double meanDraws = 0;  // mean merged draws per cell
};

// The outcome of the checks.
struct Report {
  Counts counts;
  std::vector<std::string> problems;  // one line per broken rule
};

// The facts of the model `data` read from `path` (which names it in flaws).
ModelFacts factsOf(const std::string& path, const rl::ModelData& data);
// Reads the folder `root` as the game's start-up reads it, stopping where the game stops with the
// line it stops with: when the folder holds any of the people's files, the game's check that all are
// there (`game::checkAssets`); "world/world.json", "world/ravuvido.json" and what the layout builds
// of lamps, bodies and ladders; the people (each model and its clips, then the wardrobe's skins and
// garments, by the game's own wardrobe reader); every kit piece's model, in the kit's order, through
// the asset loader's one copy per path (a piece without a model, or a model that cannot be loaded,
// stops it); then what the layout's merged placements build. All of it goes through one start-up
// budget (the game's limits unless a test sets smaller ones). An empty `root` is refused as such
// (read as the working folder, it would be named by the first file missing there).
korrin::Result<Folder> LoadFolder(const std::string& root, rl::LoadTally budget = {});
// Applies every rule.
Report Check(const Folder& folder);
// The counts as the tool prints them (a few lines, each ending in a newline).
std::string Summary(const Counts& counts);

}  // namespace kitcheck
