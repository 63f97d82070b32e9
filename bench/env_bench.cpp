#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "game/env/ground.h"
#include "game/env/scatter.h"
#include "game/env/streaming.h"
#include "game/env/terrain.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"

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

// The start-up terrain: 256 far tiles, 49 chunks, 9 colliders (GL calls on the headless backend).
void BM_SpawnTerrain(benchmark::State& state) {
  rl::UseBackend(std::make_shared<rl::HeadlessBackend>());
  rl::SetTraceLogLevel(rl::LOG_WARNING);
  rl::InitWindow(64, 64, "bench");
  for (auto _ : state) {
    korrin::App app;
    app.AddPlugins(korrin::transform::Plugin{}, korrin::render::Plugin{});
    app.AddSystems(
        korrin::Startup,
        korrin::Fn4([](korrin::Commands* cmd, korrin::Res<game::asset::Assets<game::render::Mesh>>* m,
                       korrin::Res<game::asset::Assets<game::render::StandardMaterial>>* s,
                       korrin::Res<game::asset::Assets<game::render::Texture>>* x) {
          cmd->InsertResource(game::spawnTerrain(*cmd, *m->Get(), *s->Get(), *x->Get(), {0, 0, 0}));
        }).Named("bench.spawnTerrain"));
    app.Tick(std::chrono::milliseconds(16));
    app.Cleanup();
  }
  rl::CloseWindow();
}
BENCHMARK(BM_SpawnTerrain)->Unit(benchmark::kMillisecond)->Iterations(2);

// The props of one cell: one fbm, the draws and the ground heights of the kept props.
void BM_ScatterIn(benchmark::State& state) {
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::scatterIn(60 + k % 97, -40 + k / 97 % 89));
    ++k;
  }
}
BENCHMARK(BM_ScatterIn);

// One frame of the prop pool after a cell crossing: seven slots regenerated, 98 models and 196
// bodies re-dressed (the player steps back and forth across a cell boundary each iteration).
void BM_ScatterRedress(benchmark::State& state) {
  korrin::App app;
  world::Kit kit;
  const world::Collider box{{0, 0.5f, 0}, {1.2f, 1.0f, 0.9f}, {0, 0, 0, 1}};
  for (const game::scatterKind& k : game::scatterKinds()) {
    world::Piece p;
    if (k.minS == k.maxS) p.Colliders = {box, box};
    kit.Pieces[k.piece] = p;
  }
  app.InsertResource(game::scatter{}, std::move(kit));
  app.AddSystems(korrin::Update, korrin::Fn6<&game::streamScatter>());
  const korrin::Entity player =
      app.World.SpawnWith(character::Player{}, korrin::transform::FromXYZ(3010, 0, 1010));
  app.Tick(std::chrono::milliseconds(16));
  bool east = false;
  for (auto _ : state) {
    east = !east;
    app.World.Get<korrin::transform::Transform>(player).Translation = {east ? 3050.0f : 3010.0f, 0, 1010};
    app.Tick(std::chrono::milliseconds(16));
  }
}
BENCHMARK(BM_ScatterRedress)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
