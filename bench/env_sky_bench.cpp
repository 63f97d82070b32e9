// The sky and time: painting the dome by day and by night, the start-up textures, the star
// crosses of a clear night, and the frame with and without a dome repaint running beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "game/env/daylight.h"
#include "game/env/sky.h"
#include "game/env/sky_stars.h"
#include "game/env/weather.h"
#include "korrin/korrin.h"

namespace {

using namespace game;
namespace ch = std::chrono;

const rl::Mesh& sphere() {
  static const rl::Mesh m = skySphere();
  return m;
}

void BM_PaintSkyDay(benchmark::State& state) {
  const rl::Vector3 sun{0, 0.5f, 0.866f};
  for (auto _ : state) benchmark::DoNotOptimize(paintSky(sphere(), sun, 0, 0, 3.1f));
}
BENCHMARK(BM_PaintSkyDay)->Name("PaintSkyDay")->Unit(benchmark::kMillisecond);

void BM_PaintSkyNight(benchmark::State& state) {
  const rl::Vector3 sun{0, -0.309f, -0.951f};
  for (auto _ : state) benchmark::DoNotOptimize(paintSky(sphere(), sun, 1, 1, 0));
}
BENCHMARK(BM_PaintSkyNight)->Name("PaintSkyNight")->Unit(benchmark::kMillisecond);

// Every start-up sky texture (dome, sun, six planets), painted side by side as `spawnSky` does.
void BM_BodyTextures(benchmark::State& state) {
  const rl::Vector3 sun{0, -0.309f, -0.951f};
  for (auto _ : state) benchmark::DoNotOptimize(startTextures(sphere(), sun, 1, 1, 0));
}
BENCHMARK(BM_BodyTextures)->Name("BodyTextures")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StarCrosses(benchmark::State& state) {
  starSight s;
  s.night = 1;
  s.eye = korrin::transform::FromXYZ(0, 2, 0).LookingAt({0, 40, -100}, {0, 1, 0});
  s.width = 1280;
  s.height = 720;
  std::vector<starLine> lines;
  for (auto _ : state) {
    s.t += 1.0f / 60;
    starCrosses(s, lines);
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_StarCrosses)->Name("StarCrosses")->Unit(benchmark::kMicrosecond);

// One frame of the sky's main-thread work (the sun with its repaint hand-over, the weather, the
// star crosses and the dust of a storm) in an application without a window. With `repaint` the
// hour flips between night and day whenever a paint has been collected, so a paint is almost
// always running on the background thread while the frames are measured. The control runs the
// same frames beside a thread that paints without any hand-over: what the frames lose there is
// the machine's contention, not waiting.
void skyFrame(benchmark::State& state, bool repaint, bool busy = false) {
  skyMesh() = std::make_shared<const rl::Mesh>(skySphere());
  korrin::App app;
  game::daylight d;
  d.hour = 0;
  app.InsertResource(std::move(d), newWeather(), shading::Haze{}, korrin::render::AmbientLight{},
                     korrin::asset::Assets<korrin::render::StandardMaterial>{},
                     korrin::asset::Assets<korrin::render::Texture>{});
  skyBody dome;
  dome.dome = true;
  app.World.SpawnWith(
      korrin::render::MeshMaterial3d{
          app.World.Resource<korrin::asset::Assets<korrin::render::StandardMaterial>>()->Add({})},
      dome);
  app.World.SpawnWith(korrin::transform::FromXYZ(0, 0, 0), korrin::render::DirectionalLight{});
  std::vector<starLine> lines;
  std::array<dustRect, dustMost> rects;
  app.AddSystems(
      korrin::Update,
      korrin::Chain(korrin::Fn5<turnSun>(), korrin::Fn6<blow>(),
                    korrin::Fn1([&](korrin::Res<game::daylight>* day) {
                      starSight s;
                      s.night = 1;
                      s.eye = korrin::transform::FromXYZ(0, 2, 0).LookingAt({0, 40, -100}, {0, 1, 0});
                      s.width = 1280;
                      s.height = 720;
                      s.turn = skyTurn(day->Get()->now());
                      starCrosses(s, lines);
                      dustView v{1, 0, 0, 1280, 720, {500, 10, 0}, {1, 0, 0}, {0, 0, -1}};
                      benchmark::DoNotOptimize(dustRects(v, rects));
                    })));
  // Settle: the first paint has been collected.
  for (int i = 0; i < 2000 && !app.World.Resource<game::daylight>()->baked.done; ++i) {
    app.Tick(ch::milliseconds(16));
    std::this_thread::sleep_for(ch::milliseconds(1));
  }
  int paints = 0;
  std::jthread other;
  if (busy)
    other = std::jthread([](std::stop_token stop) {
      while (!stop.stop_requested())
        benchmark::DoNotOptimize(paintSky(sphere(), {0, -0.309f, -0.951f}, 1, 1, 0));
    });
  for (auto _ : state) {
    game::daylight* day = app.World.Resource<game::daylight>();
    if (repaint && !day->painting) {
      day->hour = day->hour == 0 ? 11 : 0;
      ++paints;
    }
    app.Tick(ch::milliseconds(16));
  }
  state.counters["repaints"] = paints;
  app.World.Resource<game::daylight>()->painter.reset();  // joins the painter before the mesh goes
}

void BM_FrameWithoutRepaint(benchmark::State& state) { skyFrame(state, false); }
void BM_FrameDuringRepaint(benchmark::State& state) { skyFrame(state, true); }
void BM_FrameBusy(benchmark::State& state) { skyFrame(state, false, true); }
BENCHMARK(BM_FrameBusy)->Name("SkyFrame/control-busy-thread")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FrameWithoutRepaint)->Name("SkyFrame/quiet")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FrameDuringRepaint)->Name("SkyFrame/repainting")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
