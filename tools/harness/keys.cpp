/*
 * Turns a script's key name into the platform's key code: it lower-cases the name, then tries the
 * table of named keys, then single letters, digits and a few characters, and gives 0 for anything
 * else.
 */
#include "tools/harness/keys.h"

#include <cctype>
#include <map>

#include "korrin/platform/core.h"

namespace harness {

int keyNamed(std::string name) {
  // The cast to unsigned char keeps tolower defined for bytes above 127; "ESC" and "Esc" both
  // reach "esc".
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The table is built once, on the first call, and some codes have two names ("escape" and
  // "esc").
  static const std::map<std::string, int> named = {{"space", rl::KEY_SPACE},
                                                   {"escape", rl::KEY_ESCAPE},
                                                   {"esc", rl::KEY_ESCAPE},
                                                   {"enter", rl::KEY_ENTER},
                                                   {"tab", rl::KEY_TAB},
                                                   {"backspace", rl::KEY_BACKSPACE},
                                                   {"up", rl::KEY_UP},
                                                   {"down", rl::KEY_DOWN},
                                                   {"left", rl::KEY_LEFT},
                                                   {"right", rl::KEY_RIGHT},
                                                   {"shift", rl::KEY_LEFT_SHIFT},
                                                   {"ctrl", rl::KEY_LEFT_CONTROL},
                                                   {"alt", rl::KEY_LEFT_ALT},
                                                   {"f1", rl::KEY_F1},
                                                   {"f3", rl::KEY_F3},
                                                   {"f5", rl::KEY_F5},
                                                   {"f6", rl::KEY_F6},
                                                   {"f7", rl::KEY_F7},
                                                   {"f8", rl::KEY_F8},
                                                   {"f9", rl::KEY_F9},
                                                   {"minus", rl::KEY_MINUS},
                                                   {"period", rl::KEY_PERIOD},
                                                   {"comma", rl::KEY_COMMA}};
  if (auto it = named.find(name); it != named.end()) return it->second;
  if (name.size() == 1) {
    const char c = name[0];
    // The letter is an offset from A, so "c" gives KEY_A + 2; this needs the platform's letter
    // codes to run in alphabetical order, as the digits below need theirs.
    if (c >= 'a' && c <= 'z') return rl::KEY_A + (c - 'a');
    if (c >= '0' && c <= '9') return rl::KEY_ZERO + (c - '0');
    // Only the one-character spellings reach here; the table above covers "space", "period" and
    // "minus".
    if (c == ' ') return rl::KEY_SPACE;
    if (c == '.') return rl::KEY_PERIOD;
    if (c == '-') return rl::KEY_MINUS;
    // '@' gives the code of the 2 key alone; no shift is added here.
    if (c == '@') return rl::KEY_TWO;
  }
  // 0 is the "no such key" answer the callers test for.
  return 0;
}

}  // namespace harness
