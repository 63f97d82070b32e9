// game/setup.h: the world set-up at start and the return of fallen characters (part of the shell).
//
// `setup` runs once, in the first frame's Startup schedule: clip planes, the camera near the world
// origin (the camera's smoothing brings it to the player), the sun, the terrain around the arrival
// point, the layout with its usable spots and delivery contract, and the player in the starting
// outfit at the arrival point, under the sky and its bodies. `respawn` returns any character that
// has fallen below the world to the arrival point, every frame.
//
// The ground is the streamed terrain; the layout of Ravuvido stands on it.
#pragma once

#include "character/entity.h"
#include "character/roster.h"
#include "character/wardrobe.h"
#include "game/env/placement.h"
#include "game/env/weather.h"  // sunlight: the sun's plain colour
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "world/world.h"

namespace game {

// A character whose height falls strictly below this is returned to the arrival point (m).
inline constexpr float fallLimit = -20;

// The garments every new player starts in, by slot and name.
struct startingItem {
  character::Slot slot;
  const char* name;
};
inline constexpr startingItem startingGarments[] = {{character::Slot::Hair, "Short"},
                                                    {character::Slot::Top, "T-shirt"},
                                                    {character::Slot::Bottom, "Cargo pants"},
                                                    {character::Slot::Shoes, "White trainers"}};

// The starting outfit: body 0, tone 0 and, of the four starting garments, the first item of that
// name in its slot of body 0 (a missing name leaves its slot empty). The zero outfit when the
// wardrobe has no body.
character::Outfit startingOutfit(const character::Wardrobe& w);

// The direction sunlight travels from the sun direction `sun` into the scene (unit).
rl::Vector3 sunDirection(rl::Vector3 sun);

// Returns one character to the arrival point when it is below the fall limit (a NaN height does
// nothing): translation 2 m above the arrival point, controller stopped and standing, traversal
// cleared. True when it was moved.
bool returnFallen(korrin::transform::Transform& tr, korrin::physics::CharacterController& cc,
                  character::Traversal& tv);

// "game.setup" (Startup): builds the world and spawns the player.
void setup(korrin::Commands* cmd, korrin::StoreAccess* world, korrin::Res<character::Roster>* roster,
           korrin::Res<character::Wardrobe>* wardrobe);

// "game.respawn" (Update): `returnFallen` for every character.
void respawn(korrin::Query3Where<korrin::transform::Transform, korrin::physics::CharacterController,
                                 character::Traversal, korrin::With<character::Character>>* characters);

}  // namespace game
