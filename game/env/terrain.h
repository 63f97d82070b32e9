// game/env/terrain.h: the ground of the whole world as a pure function of (x, z) (part of the
// environment). There is no stored height map: the drawn terrain, the colliders, the layout, the
// props, the camera, the map and teleporting all evaluate these functions whenever they need a
// height. Every function is evaluated in 32-bit floats in one fixed order (floor, hypot, pow, sin
// and tan in 64 bits on the widened argument), so every copy of the game has the same ground to
// the last bit; this file must build without fast-math and without contraction into fused
// multiply-adds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/places/places.h"
#include "korrin/platform/types.h"

namespace game {

// ---- Tables -------------------------------------------------------------------------------------
// The roads, the level and floored rectangles and the places' centres are the world's fixed tables
// (game/places/places.h), shared with the kit check.

inline constexpr rl::Rectangle domeWalls{-54, -56, 88, 100};  // the dome's walls; drifts lie against them
inline constexpr rl::Rectangle holdGround{-1656, 11842, 312, 210};  // the hold; berms ring it
inline constexpr float driftHigh = 1.4f;                            // largest drift height (m)
inline constexpr float driftReach = 10.0f;                          // how far drifts reach from the walls (m)
inline constexpr float bermHigh = 6.0f;                             // largest berm height (m)
inline constexpr float bermIn = 10.0f;                              // berms start this far from the hold (m)
inline constexpr float bermOut = 75.0f;                             // and end this far (m)

// ---- Heights ------------------------------------------------------------------------------------

// The natural ground height at (x, z) (m).
float groundHeight(float x, float z);
// The height the colliders follow: 0.05 m higher inside a floored rectangle, bounds included.
float walkHeight(float x, float z);
// The height the drawn ground follows: 0.5 m lower strictly inside a floored rectangle.
float drawnHeight(float x, float z);

// ---- Distances ----------------------------------------------------------------------------------

// Signed distance to the nearest road's edge (negative on the road) and whether that road is
// painted; (+infinity, false) with no roads. Ties go to the earlier road.
std::pair<float, bool> roadDistance(float x, float z);
// Distance from (x, z) to the segment a–b (points are (x, z)).
float segmentDistance(rl::Vector2 a, rl::Vector2 b, float x, float z);
// Distance to the nearest flattened ground: a level rectangle or a road.
float levelDistance(float x, float z);
// Distance to the rectangle; 0 inside or on it.
float rectDistance(rl::Rectangle r, float x, float z);

// ---- Terms of the height ------------------------------------------------------------------------

float levelled(float x, float z);  // relief faded out near flat ground, never below −2 m
float drift(float x, float z);     // sand drifts against the dome's walls
float berm(float x, float z);      // berms around the hold
float relief(float x, float z);    // hills, ridges, canyon walls and the mountains at the edge
float canyon(float x, float z);    // [0, 1]: 1 within 900 m of the haven, 0 beyond 1700 m

// ---- Noise and helpers --------------------------------------------------------------------------

// Four octaves of value noise, in [0, 1].
float fbm(float x, float z);
// One octave of value noise, in [0, 1].
float valueNoise(float x, float z, std::uint32_t seed);
// The integer hash of a lattice point: a number in [0, 1] with 24-bit resolution.
float lattice(std::int32_t i, std::int32_t j, std::uint32_t seed);

}  // namespace game
