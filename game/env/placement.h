// game/env/placement.h: the world layout on the ground (part of the environment): each placement
// stands at the lowest ground under its colliders' footprints, so no piece floats; and the fixed
// lamps of the layout, read before the application is built.
#pragma once

#include <utility>
#include <vector>

#include "game/places/places.h"
#include "shading/shading.h"
#include "world/world.h"

namespace game {

// The player's start, the respawn point and the recovery point: `arrival`, one of the world's fixed
// tables (game/places/places.h).

// The ground rectangle (x, z, width along x, depth along z) and the highest point of a box
// collider placed at `at` with rotation `turn`.
std::pair<rl::Rectangle, float> footprint(const world::Collider& c, rl::Vector3 at, rl::Quaternion turn);
// The height a placement stands at: the lowest ground at its origin or under any collider corner.
float standOn(const world::Kit& kit, const world::Placement& p);
// Places the layout with each placement raised by `standOn` (its own y is an offset above it).
korrin::Status spawnOnTerrain(korrin::Commands& commands, const world::Kit& kit,
                              const std::vector<world::Placement>& placements, world::Stores stores);
// The fixed lamps of the main layout (lights of placed pieces, vehicles left out), read from the
// kit and layout files under `root` without loading a model.
korrin::Result<std::vector<shading::Lamp>> fixedLamps(std::string_view root);

}  // namespace game
