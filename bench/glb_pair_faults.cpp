// What a character costs at start-up: a model file's model then its clips, in a fresh process and
// then again, with the time and the minor page faults (getrusage) of each pair. Usage:
// glb_pair_faults FILE [PAIRS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "korrin/platform/assets.h"

namespace {
long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: glb_pair_faults FILE [PAIRS]\n");
    return 2;
  }
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  for (int i = 0; i < pairs; ++i) {
    const long faults = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    {
      auto model = rl::LoadModelData(argv[1]);
      auto clips = rl::LoadModelAnimationsData(argv[1]);
      if (!model || !clips) {
        std::fprintf(stderr, "%s\n", (!model ? model.error() : clips.error()).Text().c_str());
        return 1;
      }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("pair %d: %.2f ms, %ld minor page faults\n", i + 1, ms, minorFaults() - faults);
  }
  return 0;
}
