// The 2D layer's CPU costs per frame for N sprites.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "korrin/korrin.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
namespace tf = korrin::transform;

// Sorting a draw list of N entries at random depths (the list is refilled unsorted each time).
void BM_SortDrawItems(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> z(-100, 100);
  std::vector<render::drawItem> fresh(n), items;
  for (std::size_t i = 0; i < n; ++i)
    fresh[i] = {z(rng), nullptr, nullptr, nullptr, static_cast<std::uint32_t>(i)};
  items.reserve(n);
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    items.assign(fresh.begin(), fresh.end());
    render::sortDrawItems(items);
    benchmark::DoNotOptimize(items.data());
  }
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SortDrawItems)->Arg(1000)->Arg(10000);

// One animation step for each of N sprites of 8 frames at 12 frames per second.
void BM_StepAnimation(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<render::SpriteAnimation> anims(n);
  std::vector<rl::Rectangle> sources(n);
  for (auto& a : anims) {
    for (int f = 0; f < 8; ++f) a.Frames.push_back({static_cast<float>(f * 16), 0, 16, 16});
    a.FPS = 12;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) render::stepAnimation(anims[i], sources[i], 1.0f / 60);
    benchmark::DoNotOptimize(sources.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_StepAnimation)->Arg(10000);

// A whole headless frame with N sprites (half of them animated) and a 2D camera: every system of
// the app runs, the 2D layer's share being collection, ordering and placement of every sprite.
void BM_FrameWithSprites(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  rl::UseBackend(std::make_shared<rl::HeadlessBackend>());
  rl::InitWindow(1280, 720, "sprite bench");
  korrin::App app;
  app.AddPlugins(tf::Plugin{}, render::Plugin{});
  app.World.SpawnWith(render::Camera2d{}, tf::FromXYZ(0, 0, 0));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-500, 500);
  for (int i = 0; i < n; ++i) {
    tf::Transform t = tf::FromXYZ(pos(rng), pos(rng), pos(rng) / 50);
    korrin::Entity e = app.World.SpawnWith(render::Sprite{.Color = rl::RED, .Size = {8, 8}}, t);
    if (i % 2 == 0) {
      render::SpriteAnimation a;
      a.Frames = {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}};
      a.FPS = 10;
      app.World.InsertWith(e, std::move(a));
    }
  }
  const auto dt = std::chrono::nanoseconds(16'666'667);
  app.Tick(dt);  // start-up and the first frame grow every list once
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app.Tick(dt);
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * n);
  app.Cleanup();
  rl::CloseWindow();
}
BENCHMARK(BM_FrameWithSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
