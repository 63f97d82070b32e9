// Framework benchmarks: one schedule run of empty systems behind gated sets, deferred spawns, and
// transform propagation, with heap allocations per iteration ("allocs/iter").
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "alloc_counter.h"
#include "korrin/korrin.h"
#include "korrin/transform/transform.h"

namespace {

using korrin::App;
using korrin::Entity;

void ReportPer(benchmark::State& state, const char* what, double items) {
  state.counters[what] = benchmark::Counter(items * static_cast<double>(state.iterations()),
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void noop() {}

// One run of a schedule of N empty systems, a third each in three sets with open gates.
void BM_ScheduleNoop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  App app;
  const korrin::ScheduleName label("Bench");
  const char* sets[] = {"bench.A", "bench.B", "bench.C"};
  for (std::size_t i = 0; i < n; ++i) app.AddSystems(label, korrin::Fn0<noop>().InSet(sets[i % 3]));
  for (const char* s : sets) {
    app.ConfigureSets(label, korrin::SetConfig(s).RunIf(korrin::Cond0([] { return true; })));
  }
  app.RunSchedule(label);  // builds the order once
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app.RunSchedule(label);
  bench::ReportAllocations(state, before);
  ReportPer(state, "ns/system", static_cast<double>(n));
}
BENCHMARK(BM_ScheduleNoop)->Arg(150);

// One frame of one fixed step over the engine's per-frame schedules, one empty system each: the
// frame loop's own cost, the timing of every schedule run for the app's stats included.
void BM_FrameOfEmptySchedules(benchmark::State& state) {
  App app;
  for (const korrin::ScheduleName label :
       {korrin::First, korrin::PreUpdate, korrin::StateTransition, korrin::FixedFirst, korrin::FixedPreUpdate,
        korrin::FixedUpdate, korrin::FixedPostUpdate, korrin::FixedLast, korrin::Update, korrin::PostUpdate,
        korrin::Render, korrin::Last}) {
    app.AddSystems(label, korrin::Fn0<noop>());
  }
  app.Tick(std::chrono::nanoseconds(16'666'666));  // start-up and the schedules' first build
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app.Tick(std::chrono::nanoseconds(16'666'666));
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_FrameOfEmptySchedules);

struct Pos {
  float x = 0, y = 0, z = 0;
};
struct Vel {
  float x = 1, y = 2, z = 3;
};
struct Hp {
  int value = 100;
};

// N spawns of three components queued by one system and applied by the flush after it.
void BM_CommandsSpawn3(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  App app;
  const korrin::ScheduleName label("Bench");
  app.AddSystems(label, korrin::Fn1([n](korrin::Commands* c) {
                   for (int i = 0; i < n; ++i) {
                     c->Spawn(korrin::C(Pos{static_cast<float>(i), 0, 0}), korrin::C(Vel{}), korrin::C(Hp{}));
                   }
                 }));
  korrin::Query1Where<Hp> all;
  all.InitParam(app.World);
  std::vector<Entity> spawned;
  for (auto _ : state) {
    app.RunSchedule(label);
    state.PauseTiming();
    spawned.clear();
    all.Each([&](Entity e, Hp*) { spawned.push_back(e); });
    for (Entity e : spawned) app.World.Despawn(e);
    state.ResumeTiming();
  }
  ReportPer(state, "ns/entity", n);
}
BENCHMARK(BM_CommandsSpawn3)->Arg(10000);

// One PostUpdate run of propagation over N entities: roots with three children of two children.
void BM_Propagate(benchmark::State& state) {
  using korrin::transform::FromXYZ;
  const auto n = static_cast<int>(state.range(0));
  App app;
  app.AddPlugins(korrin::transform::Plugin{});
  auto& w = app.World;
  for (int made = 0; made < n;) {
    const Entity root =
        w.SpawnWith(FromXYZ(1, 0, 0).WithRotation(rl::QuaternionFromAxisAngle({0, 1, 0}, 0.3f)));
    ++made;
    for (int c = 0; c < 3 && made < n; ++c) {
      const Entity child = w.SpawnChildWith(root, FromXYZ(0, 1, 0).WithScale(0.5f));
      ++made;
      for (int g = 0; g < 2 && made < n; ++g, ++made) w.SpawnChildWith(child, FromXYZ(0, 0, 1));
    }
  }
  app.Tick({});  // PostStartup adds the world matrices
  app.RunSchedule(korrin::PostUpdate);
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app.RunSchedule(korrin::PostUpdate);
  bench::ReportAllocations(state, before);
  ReportPer(state, "ns/entity", n);
}
BENCHMARK(BM_Propagate)->Arg(60000);

}  // namespace
