// game/env/scatter.h: brush, rocks and dead trees scattered over the open ground around the player
// (part of the environment). The ground is cut into 40 m cells whose props are a pure function of
// the cell's coordinates, so a cell looks the same whenever the player comes back. A 7 × 7 window
// of cells follows the player; its props live in a fixed pool of entities made once and re-dressed
// in place when the player changes cell. Props keep off flat ground and roads; rocks and trees keep
// away from the landing pads.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/components.h"
#include "korrin/transform/transform.h"
#include "world/world.h"

namespace game {

inline constexpr float scatterCell = 40;  // m a side
inline constexpr int scatterWindow = 7;   // cells a side of the window
inline constexpr int scatterItems = 14;   // props a cell at most
inline constexpr int scatterSlots = scatterWindow * scatterWindow;

// One kind of prop: a kit piece, its relative frequency and its range of uniform scale.
struct scatterKind {
  std::string piece;
  float weight = 0;
  float minS = 0, maxS = 0;
};

// The kinds, in the order that decides the choice of a kind and what spare entities show.
const std::array<scatterKind, 5>& scatterKinds();

// A circle (x, z centre, m) where kinds of fixed scale (rocks and trees, which carry bodies) are
// not placed.
struct scatterNoBody {
  rl::Vector2 at{};
  float radius = 0;  // m
};
// The circles: 600 m around the landing pads.
const std::vector<scatterNoBody>& scatterNoBodies();

// One prop of a cell: its piece, where it stands (x, ground height, z), its turn about up
// (radians) and its uniform scale.
struct scatterThing {
  std::string piece;
  rl::Vector3 at{};
  float yaw = 0;
  float scale = 1;
};

// The props around the player (resource, inserted empty by the shell).
struct scatter {
  int ci = 0, cj = 0;                      // the player's cell
  std::vector<std::pair<int, int>> slots;  // the cell each of the 49 slots shows
  bool made = false;                       // the pool of entities exists
};

// Component of a prop's model entity: its slot and item (0 … 13) in the slot.
struct scatterModel {
  int slot = 0;
  int item = 0;
};
// Component of one of a prop's two collider bodies (n = 0 or 1).
struct scatterBody {
  int slot = 0;
  int item = 0;
  int n = 0;
};

// The props of cell (ci, cj), at most 14, from a generator seeded by the cell's coordinates.
std::vector<scatterThing> scatterIn(int ci, int cj);

// A prop's body n (0 or 1): its transform (scale 1) and box collider.
using scatterBodies =
    std::function<std::pair<korrin::transform::Transform, korrin::physics::Collider>(int n)>;

// How item `item` of a cell's `things` is shown: its model (zero for a missing piece), its
// transform and its bodies. A spare item, and any body the piece lacks, is parked 1000 m under the
// cell's corner. The bodies function refers to the kit's piece, so it must not outlive `kit`.
std::tuple<korrin::asset::Handle<korrin::render::Model>, korrin::transform::Transform, scatterBodies>
scatterPose(const world::Kit& kit, const std::vector<scatterThing>& things, int item,
            std::pair<int, int> cell);

// Follows the player: makes the pool on the first frame with a player, then on a change of cell
// hands the slots of cells that left the window to those that entered it and re-dresses their
// entities in place (Update, right after `streamTerrain`).
void streamScatter(
    korrin::Commands* commands, korrin::Res<scatter>* res, korrin::Res<world::Kit>* kit,
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>>* player,
    korrin::Query3Where<korrin::transform::Transform, korrin::render::Model3d, scatterModel>* models,
    korrin::Query2Where<korrin::transform::Transform, scatterBody>* bodies);

}  // namespace game
