// game/teleport.h: the test mode's teleport (part of the shell).
//
// P moves the player, on foot or with the vehicle being driven, to a map point: over the full map
// the point under the pointer (the map then closes), in play the destination the maps show (the
// own mark, else the contract's target). The player lands on the ground unless the ground spot lies
// inside something or has too little head room, then on top of what stands there; every camera
// moves by the same horizontal offset.
//
// Update: `teleport`, before "character.Input".
#pragma once

#include "character/entity.h"
#include "game/camera.h"
#include "game/paper/fonts.h"
#include "game/paper/maps.h"
#include "game/paper/menu.h"
#include "game/paper/worldmap.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/components.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "vehicle/plugin.h"

namespace game {

inline constexpr int teleportKey = rl::KEY_P;

// What a teleport moves (system parameter).
struct movers {
  korrin::Query3Where<korrin::transform::Transform, korrin::physics::CharacterController,
                      character::Traversal, korrin::With<character::Player>>
      players;
  korrin::Query2Where<korrin::transform::Transform, korrin::physics::Velocity,
                      korrin::With<vehicle::Drivable>>
      cars;
  korrin::Query1Where<korrin::transform::Transform, korrin::With<korrin::render::Camera3d>> cameras;
  korrin::Res<vehicle::Driving> driving;
  korrin::Res<game::orbit> orbit;

  void InitParam(korrin::ecs::World& world);
};

// The keys, the pointer, the window and the fonts (system parameter).
struct screenInput {
  korrin::Res<korrin::input::ButtonInput<korrin::input::Key>> keys;
  korrin::Res<korrin::input::Mouse> mouse;
  korrin::Res<korrin::window::Window> win;
  korrin::Res<uiFonts> fonts;

  void InitParam(korrin::ecs::World& world);
};

// Where feet or wheels come to rest at map point `at` (x and z are those of at), ignoring exclude's
// body: the walking height, or the top of what stands there when the ground spot lies inside it or
// has less than 1.9 m of head room.
rl::Vector3 landing(const korrin::physics::Physics& p, rl::Vector2 at, korrin::Entity exclude);
// Moves the player, or the vehicle being driven, to map point `to`, and every camera by the same
// horizontal offset, no lower than 1.15 m above the ground.
void moveTo(movers& mv, const korrin::physics::Physics& p, rl::Vector2 to);

// "game.teleport" (Update, before "character.Input"): P over the full map or in play.
void teleport(screenInput* in, korrin::Res<menu>* m, korrin::Res<worldMap>* map, movers* mv,
              korrin::physics::Physics* physics, mapContracts* jobs);

}  // namespace game
