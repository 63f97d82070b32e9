// Opening a test's window under Xvfb. On a loaded machine the X server can refuse a connection for
// a moment ("no display (X11: Failed to open display :99)") though the suite's earlier windows
// opened on the same server, so a failed open is retried briefly, each failure logged with its
// reason. A display that is simply not set is no passing state and fails at once.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "korrin/base/base.h"
#include "korrin/platform/core.h"

namespace gltest {

// rl::InitWindow with up to five retries over about three seconds on a transient display failure.
inline void OpenWindow(int width, int height, const char* title) {
  constexpr int kAttempts = 6;
  std::chrono::milliseconds pause{100};
  for (int attempt = 1;; ++attempt) {
    try {
      rl::InitWindow(width, height, title);
      return;
    } catch (const korrin::Stop& stop) {
      const std::string why = stop.what();
      const bool transient = why.find("no display") != std::string::npos &&
                             why.find("DISPLAY environment variable is missing") == std::string::npos;
      if (!transient || attempt == kAttempts) throw;
      std::fprintf(stderr, "gltest: window %s, attempt %d of %d failed: %s; retrying in %lld ms\n", title,
                   attempt, kAttempts, why.c_str(), static_cast<long long>(pause.count()));
      std::this_thread::sleep_for(pause);
      pause *= 2;
    }
  }
}

}  // namespace gltest
