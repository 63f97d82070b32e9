// game/screens.h: what the shell's systems need to know of the open pages (part of the shell).
//
// The camera, the HUD and the frame-rate plate only ask which page is on top of the menu's stack,
// which page is at its bottom, how long the title has been showing and how much of the window the
// top page's sheet covers. `screensOf` answers from the `menu` resource; without one (a test world)
// no page is open and every frame is play. `drawMenus` paints the page on top of the stack.
#pragma once

#include "character/entity.h"
#include "character/wardrobe.h"
#include "game/paper/contract.h"
#include "game/paper/fonts.h"
#include "game/paper/menu.h"
#include "korrin/ecs/ecs.h"
#include "korrin/korrin.h"
#include "korrin/window/window.h"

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

// The pages of `m` as the layers under the shell see them.
pagesShown shownOf(const menu& m);
// "game.showPages" (Update, right after the menu and the map have taken their input): tells the
// layers under the shell which page is on top.
void showPages(korrin::Res<menu>* m, korrin::Res<pagesShown>* shown);

// "game.drawMenus" (Render, chain D in "render.Draw2D"): the top page over its veil: the title
// beside a dark shade (fading in from black over the first second of title time), the pause form
// and the controls card over a light veil, the wardrobe with no veil beside the player, the
// contract offer and the ledger (both only once the contract exists) and the identity form over
// darker veils; the full map is drawn by `drawMaps` (map_systems.h).
void drawMenus(korrin::Res<menu>* m, korrin::Res<uiFonts>* fonts, korrin::Res<korrin::window::Window>* window,
               korrin::Query1Where<character::Outfit, korrin::With<character::Player>>* players,
               korrin::Res<character::Wardrobe>* wardrobe, korrin::Res<contracts>* deal);

}  // namespace game
