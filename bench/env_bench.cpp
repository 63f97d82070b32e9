#include <benchmark/benchmark.h>

#include "game/env/terrain.h"

namespace {

// One height over a walk across the world: plains, roads, the dome, the canyon.
void BM_GroundHeight(benchmark::State& state) {
  float x = -7000, z = -7000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::groundHeight(x, z));
    x += 13.7f;
    z += 9.1f;
    if (x > 17000) x = -7000, z = -7000;
  }
}
BENCHMARK(BM_GroundHeight);

void BM_Fbm(benchmark::State& state) {
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::fbm(x, 3.3f));
    x += 0.37f;
  }
}
BENCHMARK(BM_Fbm);

}  // namespace

BENCHMARK_MAIN();
