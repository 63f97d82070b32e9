// tests/game/sound/log_capture.h: the cue log of one test, captured in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/sound/sound.h"

namespace game_test {

struct logCapture {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  game::cueLog log{true, f};  // the log into this capture
  ~logCapture() {
    std::fclose(f);
    std::free(buf);
  }
  std::string text() {
    std::fflush(f);
    return std::string(buf, len);
  }
};

}  // namespace game_test
