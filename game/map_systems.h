// game/map_systems.h: the full map's input system (part of the shell).
//
// "game.mapInput" (Update, chain A, after the contract choice and before "game.lockControls") runs
// `steerMap` (game/paper/maps.h) on the world's pointer and window, then tells the interface cues
// of a mark set or cleared through `cueInputs` (game/sound/cues.h), which the paper interface does
// not link.
#pragma once

#include "game/paper/maps.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/window/window.h"

namespace game {

struct cueInputs;

// "game.mapInput" (Update): `steerMap` on the world's input; the map's mark copied into `cues`.
void mapInput(korrin::Res<menu>* m, korrin::Res<worldMap>* map, korrin::Res<korrin::input::Mouse>* mouse,
              korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
              korrin::Res<korrin::window::Window>* window, mapPlayers* players, korrin::Local<mapState>* st,
              korrin::Res<cueInputs>* cues);

}  // namespace game
