// game/map_systems.h: the maps' systems (part of the shell).
//
// "game.drawMaps" (Render; the shell runs it in "render.Draw2D", after "game.hud") draws the maps
// of game/paper/maps.h; it lives in the shell because the destination marker keeps clear of the
// shell's own panels (the speed panel, the key prompt line, the headlamp key, the injury notice,
// the test panel), whose state the paper interface cannot see.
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

// What "game.drawMaps" reads besides the map and the player (system parameter): the contract's
// points and what else the HUD shows.
struct mapHud {
  mapContracts jobs;
  korrin::Query1Where<character::Health, korrin::With<character::Player>> players;
  korrin::Query1Where<character::Traversal, korrin::With<character::Player>> walkers;

  void InitParam(korrin::ecs::World& w);
  // What the play HUD shows (`playHudShown`: the speed panel and the headlamp key, the key prompt
  // line, the traversal hint and the vehicle's note), the injury notice while the player is down
  // and the test panel while it is shown, as their systems draw them while no page is open.
  hudShown shown();
};

// One frame of "game.drawMaps" through `p` (w x h pixels): the full map while the map page of
// `pages` is on top; while no page is open, the destination marker clear of the HUD's panels (the
// connection plate's as `pages` shows it; `shown`: the shell's), the minimap and the compass, seen
// along the 3D view `v` (none: along `steered`, or north).
void paintMaps(const painter& p, worldMap& wm, const playerPose& pl,
               const std::optional<contractPoints>& points, const menu* pages,
               const korrin::render::View3D* v, const character::View* steered, const hudShown& shown,
               fullMapCache* cache, int width, int height);

// "game.drawMaps" (Render): `paintMaps` of the world's map, player, contract, pages and view.
void drawMaps(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
              korrin::Res<worldMap>* map, korrin::Res<character::View>* view, mapPlayers* players,
              mapHud* hud, korrin::Local<fullMapCache>* cache);

// "game.mapInput" (Update): `steerMap` on the world's input; the map's mark copied into `cues`.
void mapInput(korrin::Res<menu>* m, korrin::Res<worldMap>* map, korrin::Res<korrin::input::Mouse>* mouse,
              korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
              korrin::Res<korrin::window::Window>* window, mapPlayers* players, korrin::Local<mapState>* st,
              korrin::Res<cueInputs>* cues);

}  // namespace game
