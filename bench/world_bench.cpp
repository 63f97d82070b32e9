// The world files: BM_LoadKit reads the kit and the Ravuvido layout of an asset folder and parses
// every model the kit names (CPU only, as the start-up loader does before uploading). The folder is
// the build's generated one, or VELMORA_ASSETS; without world files there the benchmark is skipped
// with a note. BM_DecodeLayout decodes a synthetic layout of `range(0)` placements from memory.
// BM_DecodeHostile decodes the hostile shapes the reader must stay linear on: a kit whose one
// object holds `range(0)` keys, and a layout of `range(0)` nulls (its peak memory is the figure
// that matters; the closing note gives it from /usr/bin/time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "korrin/platform/assets.h"
#include "world/world.h"

namespace {

std::string assetRoot() {
  const char* env = std::getenv("VELMORA_ASSETS");
  return env != nullptr && *env != '\0' ? env : VELMORA_BUILD_ASSETS;
}

void BM_LoadKit(benchmark::State& state, const std::string& root) {
  std::size_t models = 0, placements = 0;
  for (auto _ : state) {
    auto kit = world::Load(root, "world/world.json");
    auto layout = world::Layout(root, "world/ravuvido.json");
    if (!kit || !layout) {
      state.SkipWithError((kit ? layout.error() : kit.error()).Text().c_str());
      return;
    }
    std::set<std::string> paths;
    for (const auto& [name, piece] : kit->Pieces) paths.insert(piece.Model);
    for (const std::string& path : paths) {
      auto data = rl::LoadModelData(korrin::asset::resolvePath(root, korrin::asset::cleanPath(path)));
      if (!data) {
        state.SkipWithError(data.error().Text().c_str());
        return;
      }
      benchmark::DoNotOptimize(data->model.meshes.size());
    }
    models = paths.size();
    placements = layout->size();
  }
  state.counters["models"] = double(models);
  state.counters["placements"] = double(placements);
}

void BM_DecodeLayout(benchmark::State& state) {
  std::string text = R"({"pieces": [)";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    text += fmt::format(R"({}{{"piece": "house_{}", "at": [{}.5, 0.05, {}.25], "turns": {}}})", i ? ", " : "",
                        i % 40, i % 97, -i / 3, i % 4);
  }
  text += "]}";
  for (auto _ : state) {
    std::vector<world::Placement> placed;
    auto st = world::decodeLayout(text, "layout.json", placed);
    benchmark::DoNotOptimize(st.has_value());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeLayout)->Arg(2000);

void BM_DecodeHostileKeys(benchmark::State& state) {
  std::string text = R"({"pieces": {"hut": {"model": "hut.glb"}}, "extra": {)";
  for (std::int64_t i = 0; i < state.range(0); ++i)
    text += fmt::format(R"({}"key{}": {})", i ? ", " : "", i, i);
  text += "}}";
  for (auto _ : state) {
    world::Kit kit;
    auto st = world::decodeKit(text, "keys.json", kit);
    benchmark::DoNotOptimize(st.has_value());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeHostileKeys)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_DecodeHostileNulls(benchmark::State& state) {
  std::string text = R"({"pieces": [null)";
  for (std::int64_t i = 1; i < state.range(0); ++i) text += ",null";
  text += "]}";
  for (auto _ : state) {
    std::vector<world::Placement> placed;
    auto st = world::decodeLayout(text, "nulls.json", placed);
    benchmark::DoNotOptimize(st.has_value());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeHostileNulls)->Arg(5000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = assetRoot();
  if (std::filesystem::exists(std::filesystem::path(root) / "world/world.json")) {
    benchmark::RegisterBenchmark("BM_LoadKit", BM_LoadKit, root)->Unit(benchmark::kMillisecond);
  } else {
    std::fprintf(stderr, "BM_LoadKit skipped: no world/world.json under %s\n", root.c_str());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
