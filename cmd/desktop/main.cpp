// The executable's entry: runs the game. Command-line arguments are ignored. A stop (a missing
// asset, a failed start-up) is printed to standard error and ends the program with status 1.
#include <cstdio>

#include "game/game.h"

int main() {
  try {
    game::Run();
  } catch (const korrin::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
  return 0;
}
