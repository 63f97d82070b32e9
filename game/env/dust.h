// game/env/dust.h: the blown dust's colour and the wind that carries it (part of the environment), shared by
// the weather's dust veil and the particle effects so that both blow the same way.
#pragma once

#include "korrin/platform/types.h"

namespace game {

inline constexpr rl::Color dustColour{184, 128, 98, 255};  // dust grains before lighting
inline constexpr rl::Vector3 dustWind{-1, 0, 0.25f};       // the wind's direction (not unit)

}  // namespace game
