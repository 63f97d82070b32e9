// CPU cost of the renderer's frame: selecting point lights, a headless frame with many point lights
// (gathering and selection) and a headless frame with many models (the draw list and per-draw work).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "korrin/platform/core.h"
#include "korrin/render/render.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;

// Builds n point lights at height 2 spread over roughly [-50, 50] in x and [-48, 48] in z, all one
// colour, with reach cycling through 4 to 10 by i % 7; for example, i = 1 gives x = 37 - 50 = -13,
// z = 53 - 48 = 5 and reach 5.
std::vector<render::pointLight> Lights(int n) {
  std::vector<render::pointLight> ls;
  for (int i = 0; i < n; ++i) {
    float x = static_cast<float>((i * 37) % 101) - 50, z = static_cast<float>((i * 53) % 97) - 48;
    ls.push_back({{x, 2, z}, {1, 0.8f, 0.6f}, 4 + static_cast<float>(i % 7)});
  }
  return ls;
}

// The output and scratch vectors live outside the loop, so each iteration hands the same two
// vectors to the selection for a viewer at (0, 1.7, 0).
void BM_SelectLights(benchmark::State& state) {
  auto ls = Lights(static_cast<int>(state.range(0)));
  std::vector<render::pointLight> out;
  std::vector<render::scored> scratch;
  for (auto _ : state) {
    render::selectLightsInto({0, 1.7f, 0}, ls, render::kMaxPointLights, out, scratch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectLights)->Arg(16)->Arg(256)->Arg(2048);

// A headless window once for the program: frames run their systems, GL calls do nothing.
void OpenHeadless() {
  // The static local's initialiser runs on the first call only, so every benchmark shares one
  // headless window; the backend is chosen before InitWindow opens it.
  static bool open = [] {
    rl::UseBackend(std::make_shared<rl::HeadlessBackend>());
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::InitWindow(320, 240, "bench");
    return true;
  }();
  (void)open;
}

// Each benchmark gets a fresh App with the render plugin and one 3D camera placed at (0, 1.7, 10).
std::unique_ptr<korrin::App> Scene() {
  OpenHeadless();
  auto app = std::make_unique<korrin::App>();
  app->AddPlugins(render::Plugin{});
  app->World.SpawnWith(render::Camera3d{},
                       transform::GlobalTransform{transform::FromXYZ(0, 1.7f, 10).Matrix()});
  return app;
}

// Spawns the same positions and reaches as Lights but as light components, so the frame itself
// does the gathering and selection; items are lights per frame.
void BM_FrameWithPointLights(benchmark::State& state) {
  auto app = Scene();
  for (const auto& l : Lights(static_cast<int>(state.range(0)))) {
    app->World.SpawnWith(render::PointLight{{255, 200, 150, 255}, 1, l.reach},
                         transform::GlobalTransform{transform::FromTranslation(l.position).Matrix()});
  }
  for (auto _ : state) app->Tick(std::chrono::milliseconds(16));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  app->Cleanup();
}
BENCHMARK(BM_FrameWithPointLights)->Arg(16)->Arg(256)->Arg(2048);

// One model of three empty meshes, mesh i using material i, goes into the asset store once and
// every entity shares its handle; entities fill rows of 50, so i = 123 sits at x = 23, z = -2.
void BM_FrameWithModels(benchmark::State& state) {
  auto app = Scene();
  render::Model model;
  for (int i = 0; i < 3; ++i) {
    model.Raw.meshes.emplace_back();
    model.Raw.materials.push_back(rl::LoadMaterialDefault());
    model.Raw.meshMaterial.push_back(i);
  }
  auto handle = app->World.Resource<korrin::asset::Assets<render::Model>>()->Add(std::move(model));
  for (int i = 0; i < state.range(0); ++i) {
    app->World.SpawnWith(
        render::Model3d{handle},
        transform::GlobalTransform{
            transform::FromXYZ(static_cast<float>(i % 50), 0, -static_cast<float>(i / 50)).Matrix()});
  }
  for (auto _ : state) app->Tick(std::chrono::milliseconds(16));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  app->Cleanup();
}
BENCHMARK(BM_FrameWithModels)->Arg(100)->Arg(1000);

}  // namespace
