// game/uses.h: seats, work spots and bells, and the interact prompt (part of the shell).
//
// Some world pieces have usable spots: seats on benches and beds, work spots in front of machines,
// a bell. The spots of every placed piece are collected once into a grid of 8 m cells; standing
// near one on foot offers it ("Sit down", "Work on it", "Ring the bell") and the interact key uses
// it. A driverless vehicle within 4.5 m takes precedence over every spot. The seat's timing (1.3 s
// to sit down, 1.03 s to get up) lives in `uses` and advances with `seatStep`.
//
// The behaviour is here as plain functions of plain data; "game.useThings" (Update, after the
// player's input and before the characters act) applies it to the player through the characters'
// `Sit` and `Stand`, and "game.offerUse" (PostUpdate) writes the prompt and turns the body toward
// a spot just used. The grid is filled from the world layout's placements; a driverless vehicle
// near the feet takes the press first (`byVehicle`), and nothing is used or offered while the
// player drives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "game/env/shell.h"
#include "game/places/places.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/types.h"
#include "korrin/transform/transform.h"
#include "vehicle/plugin.h"

namespace game {

// ---- Plain data ---------------------------------------------------------------------------------

// What a spot offers (`useKind`), a piece's spots (`useSpot`) and their table (`useSpots`) are the
// world's fixed tables (game/places/places.h), shared with the kit check.

// One spot in the world.
struct placedSpot {
  std::string piece;  // the piece's name
  useKind kind = useKind::useSit;
  rl::Vector3 at{};  // world position (m)
  float facing = 0;  // world yaw (rad)
};

// A placement as the spots need it: the piece, its point with the height it stands at on the
// ground already added, and its quarter turns.
struct spotPlacement {
  std::string piece;  // piece name
  rl::Vector3 at{};   // x, z of the placement; y = height on the ground + the placement's own y
  int turns = 0;      // quarter turns about Up
};

// A vehicle as the precedence rule sees it.
struct parkedVehicle {
  rl::Vector3 at{};     // the vehicle's translation (m)
  bool driven = false;  // someone sits at its controls
};

// ---- Constants ----------------------------------------------------------------------------------

inline constexpr float useCell = 8;            // side of a grid cell (m)
inline constexpr float useReach = 1.4f;        // horizontal reach (m)
inline constexpr float useBelow = -0.6f;       // lowest spot point below the feet (m)
inline constexpr float useAbove = 0.9f;        // highest spot point above the feet (m)
inline constexpr float standUpOffset = 0.55f;  // where one stands after leaving a seat (m)
inline constexpr float sitTime = 1.3f;         // sitting down (s)
inline constexpr float getUpTime = 1.03f;      // getting up (s)
inline constexpr float vehicleReach = 4.5f;    // a driverless vehicle this near takes the press (m)

// ---- The grid and the seat ----------------------------------------------------------------------

// The usable spots of the world and the player's seat (resource).
struct uses {
  std::map<std::pair<int, int>, std::vector<placedSpot>> cells;  // cell (i, j) → its spots, layout order
  std::optional<placedSpot> sitting;                             // the spot the player occupies
  float since = 0;                                               // seconds since the player sat down
  float gettingUp = 0;        // seconds left of getting up; 0 when not getting up
  std::optional<float> face;  // yaw the player's body takes this frame
  int rings = 0;              // presses of E at a bell yet to ring it, one a frame

  // The nearest usable spot within reach of `feet`, measured horizontally to the spot (to the
  // point in front of a seat), with its height within the vertical window; ties keep the first.
  std::pair<placedSpot, bool> near(rl::Vector3 feet) const;
};

// The grid of every spot of the placements, in layout order; pieces without spots add nothing.
uses newUses(std::span<const spotPlacement> placed);
// Where the player stands after leaving `s`: 0.55 m in front of it, turned by its facing.
rl::Vector3 standUpAt(const placedSpot& s);
// Whether a driverless vehicle lies strictly within 4.5 m of `feet` (3D distance).
bool byVehicle(std::span<const parkedVehicle> cars, rl::Vector3 feet);

// What one frame of sitting shows and does.
struct seatFrame {
  character::Anim anim = character::Anim::SitDown;  // the seated body's animation state
  bool stand = false;                               // get up now: the seat has been cleared
  rl::Vector3 standAt{};                            // where to stand (`standUpAt` of the seat)
  float facing = 0;                                 // the yaw to stand with (the seat's facing)
};
// Advances the seat by `dt`: sitting down for 1.3 s, then sitting until an interact press or a
// movement starts a 1.03 s get-up, at whose end the player stands and `sitting` is cleared.
seatFrame seatStep(uses& u, float dt, bool interact, bool moving);

// The interact prompt: key and text; an empty key means no prompt.
struct promptLine {
  std::string key;
  std::string text;
};
// The prompt on foot or seated: "Get up" once seated 1.3 s (not while getting up); "Move" /
// "Stop working" while working; otherwise the nearest spot's offer, unless a vehicle takes
// precedence or nothing is near.
promptLine usePrompt(const uses& u, bool working, bool vehicleNear, rl::Vector3 feet);
// The text offering a spot: "Sit down", "Work on it" or "Ring the bell".
std::string_view offerText(useKind k);

// ---- The HUD prompt and the systems -------------------------------------------------------------

// The key prompt of the HUD (resource): the vehicles' prompt, which the use offers share. `Key`
// and `Text` are emptied every frame and set again by whichever offer has something first.
using prompt = vehicle::Prompt;

// "game.clearPrompt" (Update, before "character.Input"): empties the key and text; counts the
// note down by the frame time.
void clearPrompt(korrin::Res<prompt>* p, korrin::Res<korrin::Time>* time);

// The player on foot as the use systems read it.
using usePlayers = korrin::Query4Where<character::Intent, const korrin::transform::Transform,
                                       const korrin::physics::CharacterController, const character::Traversal,
                                       korrin::With<character::Player>>;
// The seated player.
using seatedPlayers =
    korrin::Query2Where<character::Seated, character::Intent, korrin::With<character::Player>>;

// The vehicles as the precedence rule reads them.
using useVehicles = korrin::Query2Where<const vehicle::Drivable, const korrin::transform::Transform>;
// Whether a driverless vehicle of `cars` lies strictly within 4.5 m of `feet`.
bool byVehicle(useVehicles& cars, rl::Vector3 feet);

// "game.useThings" (Update, chain B after "character.Input", before "character.Act"): nothing
// while the player drives; seated, it steps the seat and takes every press; on foot, an interact
// press near a spot uses it (sit down, kneel to work, ring the bell) and is consumed, unless a
// driverless vehicle is near; elsewhere the press is left to the character. Each press of E at a
// bell rings it in a frame of its own (the frame's first in it, the others in the frames after,
// counted in `uses::rings`), as presses a frame apart would; one that no longer meets a bell is
// spent.
void useThings(usePlayers* players, seatedPlayers* seated, useVehicles* cars, korrin::Res<uses>* u,
               korrin::Res<character::Controls>* controls, korrin::Res<vehicle::Driving>* driving,
               korrin::Res<korrin::Time>* time, korrin::Commands* cmd, korrin::EventWriter<bellRung>* bells,
               korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys);

// "game.offerUse" (PostUpdate, chain C): turns the body toward a spot just used, then offers "Get
// up", "Stop working" or the nearest spot, unless the prompt is already taken this frame, the
// player drives or a driverless vehicle is near.
void offerUse(usePlayers* players,
              korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Body>>* bodies,
              korrin::Hierarchy* family, useVehicles* cars, korrin::Res<uses>* u,
              korrin::Res<character::Controls>* controls, korrin::Res<prompt>* shown,
              korrin::Res<vehicle::Driving>* driving);

}  // namespace game
