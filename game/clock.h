// game/clock.h: the clock panel under the minimap (part of game).
//
// Its rectangle is the anchor that the account summary and the contract notice place themselves
// against, so it is a pure function of the frame's painter.
#pragma once

#include "game/paper.h"

namespace game {

// The clock panel's rectangle in window pixels: exactly as wide as the framed minimap and 6 design
// units below the frame.
rl::Rectangle clockRect(const painter& p);

}  // namespace game
