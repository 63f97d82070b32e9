#include "game/screens.h"

#include "korrin/platform/core.h"

namespace game {

// The menu resource is not part of the assembly yet: every frame is play.
screens screensOf(korrin::ecs::World&) { return screens{}; }

bool holdCursor(bool hold) {
  static bool held = false;
  if (held == hold) return true;
  held = hold;
  if (hold) {
    rl::DisableCursor();
  } else {
    rl::EnableCursor();
  }
  return false;
}

}  // namespace game
