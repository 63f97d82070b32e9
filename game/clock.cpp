#include "game/clock.h"

#include <algorithm>

namespace game {

rl::Rectangle clockRect(const painter& p) {
  const float s = p.s;
  const float b = std::max(1.0f, 3 * s);  // the minimap frame's width
  return {16 * s - b, 16 * s + 150 * s + b + 6 * s, 150 * s + 2 * b, 50 * s};
}

}  // namespace game
