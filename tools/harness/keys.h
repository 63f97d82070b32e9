// The names a script gives keys (`key`, `hold`, `down`, `up`, `type`).
#pragma once

#include <string>

namespace harness {

// The key code named `name` (any case): a letter, a digit, one of the named keys (space, escape,
// enter, tab, backspace, the arrows, shift, ctrl, alt, f1-f9 where the game uses them, minus,
// period, comma) or one of the characters " .-@"; 0 for none.
int keyNamed(std::string name);

}  // namespace harness
