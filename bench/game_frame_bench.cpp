// The CPU time of one game frame in the town with the player alone and with 50 more people
// (characters spawned through the character module around the arrival point, standing, each with
// its physics capsule, animated body and outline), and with 0, 25, 100 and 400 dressed residents
// wandering around the arrival point (ResidentsFrame). Every schedule of the real assembly runs, the
// town and its props placed, drawing into a 1280 × 720 window that nobody sees (run it under
// xvfb-run). The frame is timed from the start of its first schedule to the end of its overlays in
// "render.Draw2D": the swap of "render.End" is left out (the Last schedule holds no game system). The time is
// the main thread's CPU time, so the software rasteriser's own threads (under Xvfb) and the waits for them
// are left out too; the wall time of the same span is reported beside it. Median and 95th percentile in
// milliseconds. Beside them, per frame: GL draw calls, mesh draws into the sun's shadow map and the
// casters its light volume left out. The CPU time is split into the simulation (First to PostUpdate
// without "render.Animate"), the animation (the bodies' "render.Animate" plus the posing, skinning
// and cloth of both drawing passes, the latter timed by the renderer on the wall clock) and the
// drawing submission (Render without that posing), each with its median and 95th percentile.
// To leave the software rasteriser's drawing out of the main thread's time as well, run it with
// Mesa's no-op driver: GALLIUM_NOOP=1 GALLIUM_THREAD=0 (the threaded context over the no-op driver
// writes past a buffer on large uploads, so it is turned off).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "character/wardrobe.h"
#include "game/crowd/residents.h"
#include "game/env/terrain.h"
#include "game/game.h"
#include "game/setup.h"
#include "game/testmode.h"
#include "korrin/platform/core.h"
#include "korrin/render/anim.h"
#include "korrin/render/internal.h"
#include "korrin/render/render.h"
#include "korrin/window/window.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The calling thread's CPU time (s).
double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The median and the 95th percentile of a list of figures.
std::pair<double, double> medianP95(std::vector<double> v) {
  if (v.empty()) return {0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

// Runs the game's frames for `state`; `populate` adds the frame's people before start-up.
void runFrames(benchmark::State& state, const std::function<void(korrin::App&)>& populate) {
  // Measured in play: no page open, so the controls and physics run as when walking about.
  game::menu play = game::newMenu();
  play.stack.clear();
  auto app = game::build(std::move(play));
  clock_type::time_point begin{}, end{};
  double cpuBegin = 0, cpuRender = 0, cpuEnd = 0, cpuAnimate = 0, cpuAnimated = 0;
  // The bodies' animation (the players advance, bones attach) within the simulation.
  app->AddSystems(
      korrin::PostUpdate,
      korrin::Fn0([&] { cpuAnimate = threadCpu(); }).Named("bench.animate").Before(korrin::render::Animate));
  app->AddSystems(
      korrin::PostUpdate,
      korrin::Fn0([&] { cpuAnimated = threadCpu(); }).Named("bench.animated").After(korrin::render::Animate));
  app->AddSystems(korrin::First, korrin::Fn0([&] {
                                   begin = clock_type::now();
                                   cpuBegin = threadCpu();
                                 }).Named("bench.begin"));
  // The split between the simulation (First to PostUpdate, fixed steps included) and the drawing.
  app->AddSystems(
      korrin::Render,
      korrin::Fn0([&] { cpuRender = threadCpu(); }).Named("bench.render").Before(korrin::render::Begin));
  app->AddSystems(korrin::Render, korrin::Fn0([&] {
                                    end = clock_type::now();
                                    cpuEnd = threadCpu();
                                  })
                                      .Named("bench.end")
                                      .After(korrin::render::Draw2D)
                                      .Before(korrin::render::End));
  populate(*app);
  korrin::window::Window* win = app->World.Resource<korrin::window::Window>();
  win->cfg.Width = win->Width = 1280;
  win->cfg.Height = win->Height = 720;
  korrin::window::open(win->cfg);
  const auto step = std::chrono::nanoseconds(16'666'667);
  // Start-up and the first frames; a crowd of 400 residents takes 25 frames to get its bodies.
  for (int i = 0; i < 60; ++i) app->Tick(step);
  std::vector<double> cpu, wall, simulate, animate, draw;
  const auto* renderer = app->World.Resource<korrin::render::internal::renderer>();
  double shadowDraws = 0, shadowCulled = 0;
  const std::uint64_t drawsBefore = rl::GetGlCounters().draws;
  for (auto _ : state) {
    const auto posing0 = renderer->posing;
    app->Tick(step);
    const double posing = std::chrono::duration<double, std::milli>(renderer->posing - posing0).count();
    shadowDraws += double(renderer->shadow.draws);
    shadowCulled += double(renderer->shadow.culled);
    const double t = cpuEnd - cpuBegin;
    state.SetIterationTime(t);
    cpu.push_back(t * 1000);
    simulate.push_back((cpuRender - cpuBegin - (cpuAnimated - cpuAnimate)) * 1000);
    animate.push_back((cpuAnimated - cpuAnimate) * 1000 + posing);
    draw.push_back((cpuEnd - cpuRender) * 1000 - posing);
    wall.push_back(std::chrono::duration<double>(end - begin).count() * 1000);
  }
  const double frames = double(std::max<std::size_t>(cpu.size(), 1));
  state.counters["gl_draws"] = double(rl::GetGlCounters().draws - drawsBefore) / frames;
  state.counters["shadow_draws"] = shadowDraws / frames;
  state.counters["shadow_culled"] = shadowCulled / frames;
  app->Cleanup();
  rl::CloseWindow();
  auto [cpuMedian, cpuP95] = medianP95(cpu);
  auto [wallMedian, wallP95] = medianP95(wall);
  state.counters["cpu_median_ms"] = cpuMedian;
  state.counters["cpu_p95_ms"] = cpuP95;
  const auto [simulateMedian, simulateP95] = medianP95(simulate);
  const auto [animateMedian, animateP95] = medianP95(animate);
  const auto [drawMedian, drawP95] = medianP95(draw);
  state.counters["cpu_simulate_median_ms"] = simulateMedian;
  state.counters["cpu_simulate_p95_ms"] = simulateP95;
  state.counters["cpu_animate_median_ms"] = animateMedian;
  state.counters["cpu_animate_p95_ms"] = animateP95;
  state.counters["cpu_draw_median_ms"] = drawMedian;
  state.counters["cpu_draw_p95_ms"] = drawP95;
  state.counters["wall_median_ms"] = wallMedian;
  state.counters["wall_p95_ms"] = wallP95;
}
void GameFrame(benchmark::State& state) {
  const int others = int(state.range(0));
  runFrames(state, [others](korrin::App& app) {
    // The others stand on a spiral around the arrival point, 3 to 18 m out, men and women in turn.
    app.AddSystems(
        korrin::PostStartup,
        korrin::Fn2([others](korrin::Commands* cmd, korrin::Res<character::Roster>* roster) {
          for (int i = 1; i <= others; ++i) {
            const float a = float(i) * 0.4f, r = 3 + float(i) * 0.3f;
            roster->Get()->Spawn(*cmd, i, game::arrival + rl::Vector3{r * std::cos(a), 0, r * std::sin(a)});
          }
        }).Named("bench.people"));
  });
}
BENCHMARK(GameFrame)->ArgName("others")->Arg(0)->Arg(50)->UseManualTime()->Iterations(120)->Unit(
    benchmark::kMillisecond);

// The residents around the arrival: written into the residents' list on the test population's
// spiral (8 m out, 1.4 m more per square root of the index, the golden angle apart), standing on the
// ground, dressed, each with its own skin and wandering around its home; all are within reach, so the crowd
// gets bodies, walks, and is culled as in play.
void ResidentsFrame(benchmark::State& state) {
  const int n = int(state.range(0));
  runFrames(state, [n](korrin::App& app) {
    app.AddSystems(korrin::PostStartup, korrin::Fn2([n](korrin::Res<game::residents>* crowd,
                                                        korrin::Res<character::Wardrobe>* wardrobe) {
                                          for (int i = 0; i < n; ++i) {
                                            const double a = double(i) * 2.399963229728653;
                                            const float r = 8 + 1.4f * std::sqrt(float(i));
                                            const float x = game::arrival.x + r * float(std::cos(a));
                                            const float z = game::arrival.z + r * float(std::sin(a));
                                            game::resident rec;
                                            rec.feet = rec.home = rec.target = {x, game::walkHeight(x, z), z};
                                            rec.skin = i % 2;
                                            if (wardrobe->Has())
                                              rec.outfit = game::npcOutfit(*wardrobe->Get(), rec.skin, i);
                                            rec.left = float(i % 7);
                                            crowd->Get()->add(rec);
                                          }
                                        }).Named("bench.residents"));
  });
}
BENCHMARK(ResidentsFrame)
    ->ArgName("residents")
    ->Arg(0)
    ->Arg(25)
    ->Arg(100)
    ->Arg(400)
    ->UseManualTime()
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

}  // namespace
