// The generated town on the GPU (run under xvfb-run from the build folder). BM_TownLoadAndPlace:
// the world kit's start-up loader (every kit model read and uploaded) followed by the merged
// placement of the whole Ravuvido layout, from a started application with nothing loaded; the
// counters give the placements and the entities they made. BM_TownFrame/merged:0|1/culled:0|1/
// shared:0|1: one frame of the town seen from above the landing pad, the layout placed one by one or
// merged, with everything drawn or with the game's culling of static models and merged meshes, the
// kit's models each with their own copy of the palette image or sharing one texture per image (as
// the world plugin loads them); the counters give the draw calls per frame (colour and shadow pass),
// the entities and the merged meshes. The asset folder is the build's generated one, or
// VELMORA_ASSETS.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "game/env/cull.h"
#include "korrin/asset/asset.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "world/world.h"

namespace {

namespace asset = korrin::asset;
namespace render = korrin::render;
namespace tf = korrin::transform;

// Where a player arrives: on the landing pads of the town.
constexpr rl::Vector3 kArrival{9807, 0, -1770.5f};

std::string assetRoot() {
  const char* env = std::getenv("VELMORA_ASSETS");
  return env != nullptr && *env != '\0' ? env : VELMORA_BUILD_ASSETS;
}

bool OpenWindow() {
  static const bool open = [] {
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::SetConfigFlags(0);
    try {
      rl::InitWindow(1280, 720, "town bench");
    } catch (const korrin::Stop& stop) {
      std::fprintf(stderr, "%s\n", stop.what());
      return false;
    }
    return rl::IsWindowReady();
  }();
  return open;
}

// A started application with the renderer and the asset root, and no kit yet.
std::unique_ptr<korrin::App> Started(const std::string& root) {
  auto app = std::make_unique<korrin::App>();
  asset::Plugin settings;
  settings.Root = root;
  app->AddPlugins(tf::Plugin{}, render::Plugin{}, std::move(settings));
  app->InsertResource(render::Shadows{4096, 45, 0, 0});
  app->Startup();
  return app;
}

// Loads the kit as the world plugin does at start-up, then places the layout (merged or one by
// one), each through a one-off schedule whose commands are applied when it ends. Without `share`
// every model keeps its own copy of each image.
korrin::Status LoadAndPlace(korrin::App& app, const std::vector<world::Placement>& layout, bool merge,
                            bool share = true) {
  world::Plugin config;
  config.Manifest = "world/world.json";
  app.AddSystems(korrin::ScheduleName("bench.loadKit"),
                 korrin::Fn4([config, share](korrin::Commands* cmd, asset::Loader<render::Model>* models,
                                             korrin::Res<asset::Settings>* settings,
                                             korrin::Res<asset::Assets<render::Texture>>* textures) {
                   world::loadKit(config, *cmd, *models, *settings, share ? textures->TryGet() : nullptr);
                 }));
  app.RunSchedule(korrin::ScheduleName("bench.loadKit"));
  korrin::Status placed = korrin::Fail(korrin::Errorf("the kit was not loaded"));
  app.AddSystems(korrin::ScheduleName("bench.place"),
                 korrin::Fn2([&](korrin::Commands* cmd, korrin::StoreAccess* world) {
                   auto& w = **world;
                   const world::Kit* kit = w.Resource<world::Kit>();
                   if (kit == nullptr) return;
                   world::Stores stores{merge ? w.Resource<asset::Assets<render::Model>>() : nullptr,
                                        w.Resource<asset::Assets<render::Mesh>>(),
                                        w.Resource<asset::Assets<render::StandardMaterial>>(),
                                        w.Resource<asset::Assets<render::Texture>>()};
                   placed = kit->PlaceMerged(*cmd, layout, stores);
                 }));
  app.RunSchedule(korrin::ScheduleName("bench.place"));
  return placed;
}

void BM_TownLoadAndPlace(benchmark::State& state, const std::string& root) {
  if (!OpenWindow()) return state.SkipWithError("no display");
  auto layout = world::Layout(root, "world/ravuvido.json");
  if (!layout) return state.SkipWithError(layout.error().Text().c_str());
  std::size_t entities = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = Started(root);
    const std::size_t before = app->World.EntityCount();
    state.ResumeTiming();
    auto placed = LoadAndPlace(*app, *layout, true);
    state.PauseTiming();
    if (!placed) return state.SkipWithError(placed.error().Text().c_str());
    entities = app->World.EntityCount() - before;
    app->Cleanup();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["placements"] = double(layout->size());
  state.counters["entities"] = double(entities);
}

void BM_TownFrame(benchmark::State& state, const std::string& root) {
  if (!OpenWindow()) return state.SkipWithError("no display");
  auto layout = world::Layout(root, "world/ravuvido.json");
  if (!layout) return state.SkipWithError(layout.error().Text().c_str());
  auto app = Started(root);
  auto placed = LoadAndPlace(*app, *layout, state.range(0) != 0, state.range(2) != 0);
  if (!placed) return state.SkipWithError(placed.error().Text().c_str());
  if (state.range(1) != 0)
    app->AddSystems(korrin::Update,
                    korrin::Chain(korrin::Fn8<game::cull>(), korrin::Fn5<game::cullMerged>()));
  auto& w = app->World;
  w.SpawnWith(render::DirectionalLight{{255, 182, 128, 255}, 1.3f},
              tf::FromXYZ(0, 0, 0).LookingAt(rl::Vector3Normalize({-0.45f, -0.75f, -0.5f}), tf::Up));
  w.SpawnWith(render::Camera3d{.Fovy = 60}, tf::FromTranslation({kArrival.x + 20, 14, kArrival.z + 20})
                                                .LookingAt({kArrival.x - 25, 0, kArrival.z - 50}, tf::Up));
  const auto frame = std::chrono::nanoseconds(16'666'667);
  // The first frames build the shader programs, the world transforms and the culling markers.
  for (int i = 0; i < 3; ++i) app->Tick(frame);
  std::uint64_t draws = 0;
  for (auto _ : state) {
    const std::uint64_t start = rl::GetGlCounters().draws;
    app->Tick(frame);
    draws = rl::GetGlCounters().draws - start;
  }
  state.counters["draws_per_frame"] = double(draws);
  state.counters["entities"] = double(w.EntityCount());
  std::size_t merged = 0;
  const std::array ids{w.ComponentIdOf<world::Merged>()};
  for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();)
    merged += !c.Column<world::Merged>(0)->Shadow;
  state.counters["merged_meshes"] = double(merged);
  app->Cleanup();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = assetRoot();
  if (std::filesystem::exists(std::filesystem::path(root) / "world/world.json")) {
    benchmark::RegisterBenchmark("BM_TownLoadAndPlace", BM_TownLoadAndPlace, root)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("BM_TownFrame", BM_TownFrame, root)
        ->ArgNames({"merged", "culled", "shared"})
        ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
  } else {
    std::fprintf(stderr, "town benchmarks skipped: no world/world.json under %s\n", root.c_str());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (rl::IsWindowReady()) rl::CloseWindow();
  return 0;
}
