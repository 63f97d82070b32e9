// world/budget.h: what the world's two files may ask of the game, stated once. The kit reader and the
// layout reader (world/files.cpp) refuse a file past any of these as it is parsed, and
// `world::CheckPlaced` refuses what a layout would build from the kit before anything is built; the
// game's start-up and `velmora-kitcheck` both go through them, so they refuse the same files with
// the same line: "<file>: json: <where>: <what>, more than <limit> ..." or "<file>: <what>".
//
// The figures sit far above the shipped world (72 pieces, at most 4 colliders, 1 ladder and 2
// lights a piece, 459 placements building 421 bodies and 50 lamps) and far below what hurts: every
// lamp is a constant of the lit shader, every body a slot of the physics world.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vehicle/vehicle.h"

namespace world::budget {

// ---- Bytes --------------------------------------------------------------------------------------

inline constexpr std::uint64_t KitBytes = std::uint64_t{4} << 20;     // "world/world.json"
inline constexpr std::uint64_t LayoutBytes = std::uint64_t{4} << 20;  // a layout file

// ---- Entries of each list, counted as they are parsed -------------------------------------------

// The kit: pieces in "pieces", and per piece its colliders, ladders and lights. A vehicle's own
// lists (chassis, wheels, seats, headlamps, a seat's exits, grips and pegs) and its sizes (a
// wheel's radius and width, a chassis box's reach) have theirs in vehicle/vehicle.h
// (`vehicle::budget`), read as part of the kit.
inline constexpr std::size_t Pieces = 1024;
inline constexpr std::size_t Colliders = 64;
inline constexpr std::size_t Ladders = 16;
inline constexpr std::size_t Lights = 32;
// A layout: placements in "pieces".
inline constexpr std::size_t Placements = 8192;
// A name or model path (bytes): a longer one is no name of the kit.
inline constexpr std::size_t Text = 1024;

// ---- What a layout builds from the kit ----------------------------------------------------------

// Fixed lamps: lights of a range above 0 of every placed non-vehicle piece, each a constant of the
// lit shader.
inline constexpr std::size_t Lamps = 512;
// The physics world's capacity (korrin::physics::DefaultMaxBodies; world/place.cpp holds the two
// equal) and the bodies the game keeps for what no layout places: the scattered props' pool (1,372),
// the residents (420 at most), the player and the ground's 9 collider chunks
// (game/crowd/residents.cpp holds the sum within it).
inline constexpr std::size_t PhysicsBodies = 10240;
inline constexpr std::size_t OtherBodies = 2048;
// Bodies a layout may place: a collider of a placed piece is one, a placed vehicle one and one per
// wheel (its tyres while parked).
inline constexpr std::size_t Bodies = PhysicsBodies - OtherBodies;
// Climbable ladders of all placements.
inline constexpr std::size_t PlacedLadders = 1024;

}  // namespace world::budget
