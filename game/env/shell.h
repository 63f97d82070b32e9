// game/env/shell.h: what the layers under the shell are told of it (part of the environment). The
// sound, the particles and the crowd act on whether a page is open and on a rung bell; the shell
// writes these, so none of them includes the shell or its paper interface.
#pragma once

#include <cstdint>

#include "korrin/platform/types.h"

namespace game {

// Page kinds (the menu's pages are of these).
enum class screen : std::uint8_t {
  none = 0,            // no page: play
  titleScreen = 1,     // "FORM A-1"
  pauseScreen = 2,     // "FORM P-2"
  wardrobeScreen = 3,  // "FORM W-1"
  controlsScreen = 4,  // "CARD C-1"
  mapScreen = 5,       // the full map
  offerScreen = 6,     // the contract offer
  ledgerScreen = 7,    // the personal ledger
  identityScreen = 8,  // "FORM I-1"
};

// The menu's pages as the layers under the shell see them (resource; the shell copies it from its
// menu every frame, right after the menu has taken its input). All zero: no page, play goes on.
struct pagesShown {
  int depth = 0;              // pages on the menu's stack
  screen top = screen::none;  // the top page's kind
  int focus = 0;              // the focused entry of the top page

  // A page other than play is on top.
  bool open() const { return depth > 0 && top != screen::none; }
};

// A bell rung by the player at a work spot (event; sent by the shell, heard by the sound cues).
struct bellRung {
  rl::Vector3 at{};  // the bell's spot (world space, m)
};

}  // namespace game
