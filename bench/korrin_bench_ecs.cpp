// Store benchmarks: iteration against a plain array loop, per-entity reads, spawns and moves.
// The query benchmarks report heap allocations per iteration ("allocs/iter"), which must stay 0 in
// steady state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "korrin/ecs/ecs.h"

namespace {

using korrin::ecs::ComponentId;
using korrin::ecs::Entity;
using korrin::ecs::FilterId;
using korrin::ecs::World;

struct Pos {
  float x = 0, y = 0, z = 0;
};
struct Vel {
  float x = 1, y = 2, z = 3;
};
struct Hp {
  int value = 100;
};
template <int N>
struct Mark {};

constexpr float kDt = 1.0f / 60.0f;

void BM_RawLoop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Pos> pos(n);
  std::vector<Vel> vel(n);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      pos[i].x += vel[i].x * kDt;
      pos[i].y += vel[i].y * kDt;
      pos[i].z += vel[i].z * kDt;
    }
    benchmark::DoNotOptimize(pos.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawLoop)->Arg(100000)->Arg(1000000);

// dt is captured as a system would hold the frame delta; g++ then keeps it in a register.
void Integrate(World& w, FilterId f) {
  korrin::ecs::ForEach<Pos, Vel>(w, f, [dt = kDt](Entity, Pos* p, const Vel* v) {
    p->x += v->x * dt;
    p->y += v->y * dt;
    p->z += v->z * dt;
  });
}

FilterId MovingFilter(World& w) {
  const std::array<ComponentId, 2> ids{w.ComponentIdOf<Pos>(), w.ComponentIdOf<Vel>()};
  return w.RegisterFilter(ids);
}

void BM_QueryEach2(benchmark::State& state) {
  World w;
  const FilterId f = MovingFilter(w);
  for (int64_t i = 0; i < state.range(0); ++i) w.SpawnWith(Pos{}, Vel{});
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    Integrate(w, f);
    benchmark::ClobberMemory();
  }
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryEach2)->Arg(100000)->Arg(1000000);

// The same work entity by entity through Cursor::Next, as a query's Iter does.
void BM_QueryNext2(benchmark::State& state) {
  World w;
  const FilterId f = MovingFilter(w);
  for (int64_t i = 0; i < state.range(0); ++i) w.SpawnWith(Pos{}, Vel{});
  const std::array<ComponentId, 2> ids{w.ComponentIdOf<Pos>(), w.ComponentIdOf<Vel>()};
  const std::size_t before = bench::Allocations();
  const float dt = kDt;
  for (auto _ : state) {
    for (korrin::ecs::Cursor c = w.Open(f, ids); c.Next();) {
      Pos* p = c.Column<Pos>(0);
      const Vel* v = c.Column<Vel>(1);
      p->x += v->x * dt;
      p->y += v->y * dt;
      p->z += v->z * dt;
    }
    benchmark::ClobberMemory();
  }
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryNext2)->Arg(1000000);

template <int Bit>
void MaybeMark(World& w, Entity e, int64_t i) {
  if ((i >> Bit) & 1) w.InsertWith(e, Mark<Bit>{});
}

void BM_QueryEach2Frag(benchmark::State& state) {
  World w;
  const FilterId f = MovingFilter(w);
  for (int64_t i = 0; i < state.range(0); ++i) {
    const Entity e = w.SpawnWith(Pos{}, Vel{});
    const int64_t k = i % 64;  // six marker bits: 64 tables
    MaybeMark<0>(w, e, k), MaybeMark<1>(w, e, k), MaybeMark<2>(w, e, k);
    MaybeMark<3>(w, e, k), MaybeMark<4>(w, e, k), MaybeMark<5>(w, e, k);
  }
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    Integrate(w, f);
    benchmark::ClobberMemory();
  }
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryEach2Frag)->Arg(1000000);

void BM_Get(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  for (int64_t i = 0; i < state.range(0); ++i) es.push_back(w.SpawnWith(Pos{float(i), 0, 0}, Vel{}));
  std::shuffle(es.begin(), es.end(), std::mt19937(7));
  const ComponentId pos = w.ComponentIdOf<Pos>();
  for (auto _ : state) {
    float sum = 0;
    for (Entity e : es) sum += static_cast<const Pos*>(w.Get(e, pos))->x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Get)->Arg(100000);

// Random reads of two components of one entity, the way a system follows a handle it holds: through
// World::Get twice, and through the Accessor that the framework's queries use.
struct RandomPair {
  World w;
  std::vector<Entity> es;
  explicit RandomPair(int64_t n) {
    for (int64_t i = 0; i < n; ++i) es.push_back(w.SpawnWith(Pos{float(i), 0, 0}, Vel{}));
    std::shuffle(es.begin(), es.end(), std::mt19937(7));
  }
};

void BM_Get2(benchmark::State& state) {
  RandomPair r(state.range(0));
  const ComponentId pos = r.w.ComponentIdOf<Pos>(), vel = r.w.ComponentIdOf<Vel>();
  for (auto _ : state) {
    float sum = 0;
    for (Entity e : r.es) {
      sum += static_cast<const Pos*>(r.w.Get(e, pos))->x + static_cast<const Vel*>(r.w.Get(e, vel))->y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Get2)->Arg(100000);

void BM_AccessorGet2(benchmark::State& state) {
  RandomPair r(state.range(0));
  const korrin::ecs::Accessor<Pos, Vel> access(r.w);
  for (auto _ : state) {
    float sum = 0;
    for (Entity e : r.es) {
      auto [p, v] = access.Get(e);
      sum += p->x + v->y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AccessorGet2)->Arg(100000);

// The same reads with the handles in creation order. A second caller of the same Get: a program has
// many, and the accessor must still inline into each loop (with one caller the compiler inlines it
// anyway, which hid a call of 49 instructions per entity).
void BM_AccessorGet2InOrder(benchmark::State& state) {
  RandomPair r(state.range(0));
  std::sort(r.es.begin(), r.es.end());
  const korrin::ecs::Accessor<Pos, Vel> access(r.w);
  for (auto _ : state) {
    float sum = 0;
    for (Entity e : r.es) {
      auto [p, v] = access.Get(e);
      sum += p->x + v->y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AccessorGet2InOrder)->Arg(100000);

void BM_Spawn3(benchmark::State& state) {
  World w;
  std::vector<Entity> es(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (Entity& e : es) e = w.SpawnWith(Pos{}, Vel{}, Hp{});
    state.PauseTiming();
    for (Entity e : es) w.Despawn(e);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Spawn3)->Arg(10000);

// One insert and one remove of a single component per entity: two table moves per item pair.
void BM_InsertRemove(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  for (int64_t i = 0; i < state.range(0); ++i) es.push_back(w.SpawnWith(Pos{}, Hp{}));
  for (auto _ : state) {
    for (Entity e : es) w.InsertWith(e, Vel{});
    for (Entity e : es) w.Remove<Vel>(e);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);  // items are single moves
}
BENCHMARK(BM_InsertRemove)->Arg(10000);

// The same two moves counted as one item: the cost of adding and then removing a component.
void BM_AddRemovePair(benchmark::State& state) {
  World w;
  std::vector<Entity> es;
  for (int64_t i = 0; i < state.range(0); ++i) es.push_back(w.SpawnWith(Pos{}, Hp{}));
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    for (Entity e : es) w.InsertWith(e, Vel{});
    for (Entity e : es) w.Remove<Vel>(e);
  }
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddRemovePair)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
