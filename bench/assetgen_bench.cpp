// How long the build's asset step takes, and where the time goes.
#include <benchmark/benchmark.h>

#include "tools/assetgen/assetgen.h"

namespace {

// Every file of the folder (people and world), encoded, in memory (what the program does before
// writing).
void BM_GenerateAll(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(assetgen::Generate());
}
BENCHMARK(BM_GenerateAll)->Unit(benchmark::kMillisecond);

// The world's part alone: every piece, vehicle, wheel and prop model, the kit and the layout.
void BM_GenerateWorld(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(assetgen::GenerateWorld());
}
BENCHMARK(BM_GenerateWorld)->Unit(benchmark::kMillisecond);

// One body: skeleton, meshes and all 33 clips.
void BM_MakeBody(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(assetgen::MakeBody(assetgen::Body::Man));
}
BENCHMARK(BM_MakeBody)->Unit(benchmark::kMillisecond);

// The clips alone.
void BM_MakeClips(benchmark::State& state) {
  assetgen::Skeleton s = assetgen::MakeSkeleton(assetgen::Body::Woman);
  for (auto _ : state) benchmark::DoNotOptimize(assetgen::MakeClips(s));
}
BENCHMARK(BM_MakeClips)->Unit(benchmark::kMillisecond);

// Encoding one body file as .glb.
void BM_EncodeBodyGlb(benchmark::State& state) {
  assetgen::Model m = assetgen::MakeBody(assetgen::Body::Man);
  for (auto _ : state) benchmark::DoNotOptimize(assetgen::EncodeGlb(m));
}
BENCHMARK(BM_EncodeBodyGlb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
