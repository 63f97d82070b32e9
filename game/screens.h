// game/screens.h: what the shell's systems need to know of the open pages (part of game).
//
// The camera, the HUD and the frame-rate plate only ask which page is on top of the menu's stack,
// which page is at its bottom, how long the title has been showing and how much of the window the
// top page's sheet covers. `screensOf` answers from the `menu` resource; without one (a test world)
// no page is open and every frame is play.
#pragma once

#include "game/menu.h"
#include "korrin/ecs/ecs.h"

namespace game {

// The state of the page stack in one frame.
struct screens {
  screen top = screen::none;     // the page on top; none when no page is open
  screen bottom = screen::none;  // the page at the bottom; none when no page is open
  double titleTime = 0;          // seconds the title's orbit has run (the title camera's clock)
  float panelRight = 0;          // right edge of the top page's panel as a share of the window width
};

// The page stack of `m` on a window of width × height pixels at display scale `dpi`.
screens screensOf(const menu& m, int width, int height, float dpi);
// The page stack as the world holds it this frame.
screens screensOf(korrin::ecs::World& world);

}  // namespace game
