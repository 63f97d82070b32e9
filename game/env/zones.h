// game/env/zones.h: the two light zones of the settlement: the dome and, inside it, the hull
// (part of the environment).
#pragma once

#include <vector>

#include "shading/shading.h"

namespace game {

// The dome, then the hull, in the order the lit program blends them (later overrides earlier).
const std::vector<shading::Zone>& lightZones();

}  // namespace game
