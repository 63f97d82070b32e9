// game/env/maths.h: the small scalar and colour helpers the game's layers share (part of the
// environment). Compiled, like the terrain, without fused multiply-adds, so every caller gets the
// same bits.
#pragma once

#include "korrin/platform/types.h"

namespace game {

// v clamped to [0, 1].
float clamp01(float v);
// Hermite step of v between a and b (b may be below a).
float smoothstep(float a, float b, float v);
// a + (b − a) t per channel, truncated to 8 bits; alpha 255; t not clamped.
rl::Color mixColour(rl::Color a, rl::Color b, float t);

}  // namespace game
