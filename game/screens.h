// game/screens.h: what the shell's systems need to know of the open pages (part of game).
//
// The camera, the HUD and the frame-rate plate only ask which page is on top of the menu's stack,
// which page is at its bottom and how long the title has been showing. `screensOf` answers from
// the world; until the menu resource is part of the assembly no page is ever open and the game
// starts in play. `holdCursor` captures the system pointer for mouse-look.
#pragma once

#include "korrin/ecs/ecs.h"

namespace game {

// The page numbers the shell tells apart.
inline constexpr int screenNone = 0;      // no page open: play
inline constexpr int screenTitle = 1;     // the title form
inline constexpr int screenPause = 2;     // the pause form
inline constexpr int screenWardrobe = 3;  // the wardrobe
inline constexpr int screenControls = 4;  // the controls card
inline constexpr int screenMap = 5;       // the full map
inline constexpr int screenOffer = 6;     // the contract offer
inline constexpr int screenLedger = 7;    // the ledger
inline constexpr int screenIdentity = 8;  // the identity form

// The state of the page stack in one frame.
struct screens {
  int top = screenNone;     // the page on top; 0 when none is open
  int bottom = screenNone;  // the page at the bottom; 0 when none is open
  double titleTime = 0;     // seconds the title's orbit has run (the title camera's clock)
  float panelRight = 0;     // right edge of the top page's panel as a share of the window width
};

// The page stack as the world holds it this frame.
screens screensOf(korrin::ecs::World& world);

// Captures the system pointer while `hold` and releases it otherwise, only on a change; true only
// when the pointer was already in the asked state (so false on the frame of a change).
bool holdCursor(bool hold);

}  // namespace game
