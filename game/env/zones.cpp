/*
 * Builds the dome and hull light zones once, on the first call, and returns that same static list
 * at every later call.
 */
#include "game/env/zones.h"

namespace game {

const std::vector<shading::Zone>& lightZones() {
  static const std::vector<shading::Zone> zones{
      {{-54, -5, -56}, {34, 30, 44}, 3, {232, 200, 170, 255}, 0.32f, {255, 232, 205, 255}},
      {{-40, -5, -12}, {8, 11, 20}, 1.5f, {255, 186, 130, 255}, 0.8f, {255, 240, 220, 255}},
  };
  return zones;
}

}  // namespace game
