#include <benchmark/benchmark.h>

#include "game/env/ground.h"
#include "game/env/terrain.h"
#include "korrin/platform/assets.h"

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

void BM_GroundColour(benchmark::State& state) {
  float x = -7000, z = -7000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::groundColour(x, z));
    x += 13.7f;
    z += 9.1f;
    if (x > 17000) x = -7000, z = -7000;
  }
}
BENCHMARK(BM_GroundColour);

// The CPU part of rebuilding one near chunk: 128² texels of colour and the 64-cell reshape.
void BM_ChunkRebuild(benchmark::State& state) {
  rl::Mesh mesh = rl::GenMeshPlaneData(256, 256, 64, 64);
  int k = 0;
  for (auto _ : state) {
    const float cx = 128.0f + 256.0f * float(k % 5), cz = 128.0f + 256.0f * float(k / 5 % 5);
    benchmark::DoNotOptimize(game::paintImage(cx, cz, 256, 128));
    benchmark::DoNotOptimize(game::reshape(mesh, cx, cz, 256, 64, game::drawnHeight, game::noSink));
    ++k;
  }
}
BENCHMARK(BM_ChunkRebuild)->Unit(benchmark::kMillisecond);

void BM_ChunkCollider(benchmark::State& state) {
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::chunkCollider(k % 7, k / 7 % 7));
    ++k;
  }
}
BENCHMARK(BM_ChunkCollider)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
