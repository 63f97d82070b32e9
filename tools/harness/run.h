// The run: the game's own application with the harness's systems added, opened in its window and
// stepped by the script.
#pragma once

#include <optional>
#include <string>

namespace harness {

// The command line's choices (main.cpp).
struct options {
  std::string script;
  std::string out = ".";
  int width = 0, height = 0;  // 0: the game's own window size
  int shadowMap = 0;          // 0: the game's own shadow map
  std::optional<bool> msaa;   // none: the game's own
  bool wallClock = false;     // frames take the time they took, not 1/60 s
};

// Runs the script of `o`: 0 when every expectation held, 1 when one failed or the game stopped, 2
// for a script that cannot be read or a line that cannot run (the message on standard error).
int run(const options& o);

}  // namespace harness
