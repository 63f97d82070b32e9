// The sky and time: painting the dome by day and by night, the start-up textures, the star
// crosses of a clear night, and the frame with and without a dome repaint running beside it.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
// star crosses and the dust of a storm) in an application without a window, at a fixed hour, with
// something else running beside it in windows and nothing in the windows between. Each frame is
// timed on its own (wall clock and the main thread's processor time) and filed by what ran beside
// it, so both sides of the comparison are measured in the same run, under the same load of the
// machine:
// - repaint: the dome on screen is marked unpainted, so a repaint of the same hour starts; the
//   frames until it is collected are "during", the collecting frame (which uploads; without a
//   window, into a new texture record) is counted apart, and as many frames again with nothing painting are
//   "quiet". The hour stays: after a jump of the hour (which turns the stars in view) the frame costs up to a
//   third more for a couple of hundred frames even with no painter at all, and that would be put down to the
//   paint.
// - the controls run a thread at the painter's niceness for `window` frames, then rest for as
//   many: pure arithmetic in registers (alu), a sweep through 64 MB (memory), and paints of the
//   dome with no hand-over (painter). What the frames lose beside them is the machine's
//   contention, not waiting.
// Counters: medians of the wall time (us) and the processor time (cpu_us) of the quiet and the
// during frames, the excess of during over quiet (%), the wall time's mean and 99th percentile on
// each side (a frame that loses its processor shows there), the main thread's minor page faults
// per frame on each side, and for the repaint the collecting frames' median and the paints. The
// main thread never waits on a paint: the repaint's excess_% stays within 10.
enum class beside { repaint, alu, memory, painter };

constexpr int window = 120;

// The q-quantile of v (0.5: the median).
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const auto at = std::ptrdiff_t(q * double(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + at, v.end());
  return v[std::size_t(at)];
}
double median(const std::vector<double>& v) { return quantile(v, 0.5); }
double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

long threadFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

struct frameSide {
  std::vector<double> wall, cpu;
  long faults = 0;
  void add(double w, double c, long f) {
    wall.push_back(w);
    cpu.push_back(c);
    faults += f;
  }
};

// The control's work: runs while `on`, until stopped.
void control(std::stop_token stop, const std::atomic<bool>& on, beside what) {
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
  std::vector<std::uint64_t> sweep(what == beside::memory ? (64u << 20) / 8 : 0, 1);
  std::uint64_t x = 88172645463325252ull;
  while (!stop.stop_requested()) {
    if (!on.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(ch::microseconds(200));
      continue;
    }
    switch (what) {
      case beside::alu:
        for (int i = 0; i < 1 << 20; ++i) x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        benchmark::DoNotOptimize(x);
        break;
      case beside::memory:
        for (std::size_t i = 0; i < sweep.size(); i += 8) sweep[i] += x++;
        benchmark::ClobberMemory();
        break;
      case beside::painter:
        benchmark::DoNotOptimize(paintSky(sphere(), {0, -0.309f, -0.951f}, 1, 1, 0));
        break;
      case beside::repaint:
        return;
    }
  }
}

// The frame, under a name for each side, so that callgrind's inclusive counts tell them apart
// (run with --separate-threads=yes: the main thread's instructions per frame, with and without a
// paint). Each counts its calls, which also keeps the compiler from folding the two into one.
template <bool beside>
[[gnu::noinline]] void tick(korrin::App& app) {
  static long calls = 0;
  benchmark::DoNotOptimize(++calls);
  app.Tick(ch::milliseconds(16));
}

void skyFrame(benchmark::State& state, beside what, float hour = 0) {
  korrin::App app;
  game::daylight d;
  d.hour = hour;
  d.mesh = std::make_shared<const rl::Mesh>(skySphere());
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
  // "VELMORA_SKY_PIN=A,B" puts the frames on processor A and the thread beside them on B (it is
  // made while the main thread stands on B and keeps that), to tell apart the pairs of processors
  // that slow each other down.
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  int pinA = -1, pinB = -1;
  if (const char* pin = std::getenv("VELMORA_SKY_PIN")) std::sscanf(pin, "%d,%d", &pinA, &pinB);
  auto pinTo = [](int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  };
  if (pinB >= 0) pinTo(pinB);
  // Settle: the first paint has been collected.
  for (int i = 0; i < 2000 && !app.World.Resource<game::daylight>()->baked.done; ++i) {
    app.Tick(ch::milliseconds(16));
    std::this_thread::sleep_for(ch::milliseconds(1));
  }
  std::atomic<bool> on = false;
  std::jthread other;
  if (what != beside::repaint)
    other = std::jthread([&on, what](std::stop_token stop) { control(stop, on, what); });
  if (pinA >= 0) pinTo(pinA);
  frameSide quiet, during, collect;
  int paints = 0, rest = window, frame = 0, painted = 0;
  for (auto _ : state) {
    game::daylight* day = app.World.Resource<game::daylight>();
    bool starts = false;
    if (what == beside::repaint) {
      if (!day->painting && --rest <= 0) {
        starts = true;
        day->baked.done = false;
        ++paints;
        painted = 0;
      }
    } else if (++frame % window == 0) {
      on = !on;
    }
    const bool painting = day->painting.has_value(), busy = on;
    const long f0 = threadFaults();
    const double c0 = threadCpuUs();
    const auto w0 = ch::steady_clock::now();
    if (painting || busy || starts)
      tick<true>(app);
    else
      tick<false>(app);
    const double wall = ch::duration<double, std::micro>(ch::steady_clock::now() - w0).count();
    const double cpu = threadCpuUs() - c0;
    const long faults = threadFaults() - f0;
    day = app.World.Resource<game::daylight>();
    if (what == beside::repaint) {
      if (painting && !day->painting) {
        collect.add(wall, cpu, faults);
        rest = painted + 1;
      } else if (day->painting) {
        during.add(wall, cpu, faults);
        ++painted;
      } else {
        quiet.add(wall, cpu, faults);
      }
    } else {
      (busy ? during : quiet).add(wall, cpu, faults);
    }
  }
  on = false;
  if (other.joinable()) {
    other.request_stop();
    other.join();
  }
  const double q = median(quiet.wall), dr = median(during.wall);
  const double qc = median(quiet.cpu), dc = median(during.cpu);
  state.counters["quiet_us"] = q;
  state.counters["during_us"] = dr;
  state.counters["excess_%"] = q > 0 ? 100 * (dr / q - 1) : 0;
  state.counters["quiet_cpu_us"] = qc;
  state.counters["during_cpu_us"] = dc;
  state.counters["cpu_excess_%"] = qc > 0 ? 100 * (dc / qc - 1) : 0;
  state.counters["quiet_mean_us"] = mean(quiet.wall);
  state.counters["during_mean_us"] = mean(during.wall);
  state.counters["quiet_p99_us"] = quantile(quiet.wall, 0.99);
  state.counters["during_p99_us"] = quantile(during.wall, 0.99);
  state.counters["quiet_faults"] = double(quiet.faults) / double(std::max<std::size_t>(quiet.wall.size(), 1));
  state.counters["during_faults"] =
      double(during.faults) / double(std::max<std::size_t>(during.wall.size(), 1));
  state.counters["during_frames"] = double(during.wall.size());
  if (what == beside::repaint) {
    state.counters["collect_us"] = median(collect.wall);
    state.counters["paints"] = paints;
  }
  app.World.Resource<game::daylight>()->painter.reset();  // joins the painter before the mesh goes
  sched_setaffinity(0, sizeof all, &all);
}

void BM_FrameRepaintNight(benchmark::State& state) { skyFrame(state, beside::repaint, 0); }
void BM_FrameRepaintDay(benchmark::State& state) { skyFrame(state, beside::repaint, 11); }
void BM_FrameAlu(benchmark::State& state) { skyFrame(state, beside::alu); }
void BM_FrameMemory(benchmark::State& state) { skyFrame(state, beside::memory); }
void BM_FramePainter(benchmark::State& state) { skyFrame(state, beside::painter); }
BENCHMARK(BM_FrameRepaintNight)
    ->Name("SkyFrame/repaint-night")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(6000);
BENCHMARK(BM_FrameRepaintDay)
    ->Name("SkyFrame/repaint-day")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(6000);
BENCHMARK(BM_FrameAlu)
    ->Name("SkyFrame/control-alu")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(6000);
BENCHMARK(BM_FrameMemory)
    ->Name("SkyFrame/control-memory")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(6000);
BENCHMARK(BM_FramePainter)
    ->Name("SkyFrame/control-painter")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(6000);

}  // namespace
