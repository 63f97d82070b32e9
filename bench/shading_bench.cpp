/*
 * Measures lit shading as the lamp count grows: building the lamp GLSL source, compiling and
 * linking the lit program, drawing one full-screen lit floor, and gathering spotlights per frame.
 * Lamps gives every benchmark the same lamp layout for a given count. OpenWindow opens a single
 * window for the whole run; the compile and raster benchmarks skip with an error when it fails.
 * BM_GatherSpots does not call OpenWindow and reports allocations counted after one warm-up tick.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "alloc_counter.h"
#include "korrin/platform/core.h"
#include "korrin/render/frame.h"
#include "korrin/render/render.h"
#include "shading/shading.h"

namespace {

namespace render = korrin::render;
namespace tf = korrin::transform;

// n lamps over the 40 m square around the origin, all in one cell, so every fragment walks them.
std::vector<shading::Lamp> Lamps(int n) {
  std::vector<shading::Lamp> lamps;
  // Lamps fill a 23-wide grid 1.7 m apart from -19; for example i = 24 lands at x = 1 × 1.7 − 19 =
  // −17.3 and z = −17.3, and at 512 lamps the last row is z = 22 × 1.7 − 19 = 18.4.
  for (int i = 0; i < n; ++i)
    lamps.push_back(
        {{float(i % 23) * 1.7f - 19, 3, float(i / 23) * 1.7f - 19}, {{255, 200, 150, 255}, 1, 8}});
  return lamps;
}

bool OpenWindow() {
  // The static local opens the window once for all benchmarks and arguments; later calls return
  // the first result without retrying.
  static const bool open = [] {
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::SetConfigFlags(0);
    rl::InitWindow(1280, 720, "shading bench");
    return rl::IsWindowReady();
  }();
  return open;
}

void BM_LampGLSL(benchmark::State& state) {
  const auto lamps = Lamps(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(shading::lampGLSL(lamps));
}
BENCHMARK(BM_LampGLSL)->Arg(0)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// What the renderer pays once at start-up for the lit program.
void BM_LitCompileLink(benchmark::State& state) {
  if (!OpenWindow()) return state.SkipWithError("no display");
  const auto lamps = Lamps(static_cast<int>(state.range(0)));
  // The version directive goes first because GLSL requires it before any other source.
  const std::string fs = "#version 330\n" + shading::litFragment(lamps);
  // The renderer's own lit vertex stage, which the game's fragment stage pairs with.
  const std::string vs = "#version 330\n" + render::builtinVertex();
  for (auto _ : state) {
    rl::Shader s = rl::LoadShaderFromMemory(vs.c_str(), fs.c_str());
    if (!rl::IsShaderValid(s)) return state.SkipWithError("lit program did not link");
    rl::UnloadShader(s);
  }
}
BENCHMARK(BM_LitCompileLink)
    ->Arg(0)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One 1280 × 720 frame whose every pixel is a lit floor inside the lamps' reach (software raster).
void BM_LitFullScreen(benchmark::State& state) {
  if (!OpenWindow()) return state.SkipWithError("no display");
  auto app = std::make_unique<korrin::App>();
  shading::Plugin p;
  p.Softness = 0.05f;
  p.MidBand = 0.6f;
  p.Lamps = Lamps(static_cast<int>(state.range(0)));
  app->AddPlugins(tf::Plugin{}, render::Plugin{}, p);
  auto& w = app->World;
  render::MeshData d;
  d.Positions = {{-30, 0, -30}, {-30, 0, 30}, {30, 0, 30}, {30, 0, -30}};
  d.Normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  d.Texcoords = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  d.Indices = {0, 1, 2, 0, 2, 3};
  auto mesh = w.Resource<korrin::asset::Assets<render::Mesh>>()->Add(render::Mesh{render::NewMesh(d)});
  w.SpawnWith(render::Mesh3d{mesh}, tf::FromXYZ(0, 0, 0));
  // The camera sits 10 m above the floor looking down; the 0.001 z offset keeps the view direction
  // off parallel with tf::Up.
  w.SpawnWith(render::Camera3d{.Fovy = 20, .Orthographic = true},
              tf::FromXYZ(0, 10, 0.001f).LookingAt({0, 0, 0}, tf::Up));
  w.SpawnWith(render::DirectionalLight{.Color = rl::WHITE},
              tf::FromXYZ(0, 0, 0).LookingAt({1, -1, 0}, tf::Up));
  // This untimed first tick takes the start-up work, so each timed tick is a steady frame.
  app->Tick(std::chrono::milliseconds(16));
  for (auto _ : state) app->Tick(std::chrono::milliseconds(16));
  // Cleanup runs here while the window is still open.
  app->Cleanup();
}
BENCHMARK(BM_LitFullScreen)
    ->Arg(0)
    ->Arg(64)
    ->Arg(256)
    ->Arg(512)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Spotlight gathering with many lights in view: a steady frame allocates nothing.
void BM_GatherSpots(benchmark::State& state) {
  auto app = std::make_unique<korrin::App>();
  app->AddPlugins(tf::Plugin{}, shading::Plugin{});
  auto& w = app->World;
  w.SpawnWith(render::Camera3d{}, tf::FromXYZ(0, 2, 0));
  for (int i = 0; i < state.range(0); ++i)
    w.SpawnWith(shading::SpotLight{{255, 255, 255, 255}, 1, 30, 16, 28, true, i % 3},
                tf::FromXYZ(float(i % 50) * 3, 1, float(i / 50) * 3));
  // The warm-up tick lets the first frame grow its lists before allocations start being counted.
  app->Tick(std::chrono::milliseconds(16));
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app->Tick(std::chrono::milliseconds(16));
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_GatherSpots)->Arg(0)->Arg(10)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
