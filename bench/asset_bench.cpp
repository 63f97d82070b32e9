// Asset stores: handle resolution and adds, and repeated loads of a live path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "korrin/asset/asset.h"

namespace {

using korrin::asset::Assets;
using korrin::asset::Handle;

// An asset the size of a small GPU object record.
struct Blob {
  std::uint64_t words[8] = {};
};

// Get of a live handle, walking a store of `range(0)` assets.
void BM_StoreGet(benchmark::State& state) {
  Assets<Blob> store;
  std::vector<Handle<Blob>> handles;
  for (std::int64_t i = 0; i < state.range(0); ++i) handles.push_back(store.Add(Blob{}));
  std::size_t i = 0;
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.Get(handles[i]));
    if (++i == handles.size()) i = 0;
  }
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_StoreGet)->Arg(1024)->Arg(1 << 16);

// Add into a growing store (slot array growth included), cleared every 1024 adds.
void BM_StoreAddGrow(benchmark::State& state) {
  Assets<Blob> store;
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.Add(Blob{}));
    if (++n == 1024) {
      state.PauseTiming();
      store = Assets<Blob>();
      n = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_StoreAddGrow);

// Remove then Add: the freed slot is reused, so the steady state allocates nothing.
void BM_StoreRemoveAdd(benchmark::State& state) {
  Assets<Blob> store([](Blob* b) { benchmark::DoNotOptimize(b); });
  std::vector<Handle<Blob>> handles;
  for (int i = 0; i < 1024; ++i) handles.push_back(store.Add(Blob{}));
  std::size_t i = 0;
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    store.Remove(handles[i]);
    handles[i] = store.Add(Blob{});
    if (++i == handles.size()) i = 0;
  }
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_StoreRemoveAdd);

// Load of a path already loaded: a hash lookup, a store lookup and a count, no file touched.
void BM_LoaderRepeatLoad(benchmark::State& state) {
  korrin::App app;
  korrin::asset::Plugin root;
  root.Root = "/";
  app.AddPlugins(root);
  korrin::asset::RegisterLoader<Blob>(app, [](const std::string&) -> korrin::Result<Blob> { return Blob{}; });
  korrin::asset::Loader<Blob> loader;
  loader.InitParam(app.World);
  if (!loader.Load("tmp")) state.SkipWithError("no /tmp to load");
  for (auto _ : state) benchmark::DoNotOptimize(loader.Load("tmp"));
}
BENCHMARK(BM_LoaderRepeatLoad);

}  // namespace
