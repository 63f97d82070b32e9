/*
 * Clamping, a Hermite step over any interval (clamped first, then 3t² − 2t³), and a per-channel
 * colour blend.
 */
#include "game/env/maths.h"

#include <algorithm>

namespace game {

float clamp01(float v) { return std::max(0.0f, std::min(1.0f, v)); }

float smoothstep(float a, float b, float v) {
  const float t = clamp01((v - a) / (b - a));
  return (3.0f - (t + t)) * (t * t);
}

rl::Color mixColour(rl::Color a, rl::Color b, float t) {
  auto mix = [t](unsigned char p, unsigned char q) {
    const float pf = static_cast<float>(p);
    // Each channel truncates toward zero: blending 0 and 255 at t = 0.5 gives 127.
    return static_cast<unsigned char>(static_cast<int>(pf + (static_cast<float>(q) - pf) * t));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

}  // namespace game
