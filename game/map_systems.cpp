// The full map's input system: `steerMap` on the world's input, with the mark heard by the
// interface cues.
#include "game/map_systems.h"

#include "game/sound/cues.h"

namespace game {

void mapInput(korrin::Res<menu>* m, korrin::Res<worldMap>* map, korrin::Res<korrin::input::Mouse>* mouse,
              korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
              korrin::Res<korrin::window::Window>* window, mapPlayers* players, korrin::Local<mapState>* st,
              korrin::Res<cueInputs>* cues) {
  worldMap* wm = map->TryGet();
  if (wm == nullptr) return;
  const menu* pages = m->TryGet();
  const screen top = pages == nullptr ? screen::none : pages->screen();
  mapPointer in;
  if (const korrin::input::Mouse* ms = mouse->TryGet()) {
    in.position = ms->Position;
    in.delta = ms->Delta;
    in.wheel = ms->Wheel;
  }
  if (const auto* b = buttons->TryGet()) {
    in.leftDown = b->Pressed(rl::MOUSE_BUTTON_LEFT);
    in.rightDown = b->Pressed(rl::MOUSE_BUTTON_RIGHT);
    in.leftPressed = b->JustPressed(rl::MOUSE_BUTTON_LEFT);
    in.leftReleased = b->JustReleased(rl::MOUSE_BUTTON_LEFT);
  }
  const korrin::window::Window& win = *window->Get();
  steerMap(*wm, *st->Get(), top, players->player(), in, uiScale(win), win.Width, win.Height);
  // The interface cues hear a mark set or cleared (arrival included) through their inputs.
  if (cueInputs* ci = cues->TryGet()) {
    ci->marked = wm->marked;
    ci->dest = wm->dest;
  }
}

}  // namespace game
