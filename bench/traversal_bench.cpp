// Cost of one fixed step of the traversal search for 420 moving characters on the real physics: every
// character walks or runs, so each casts its knee ray; those in front of an obstacle (none, one in ten,
// or every other one) also cast the top ray, the depth probes and check the route's three segments
// with capsule overlaps and sweeps. 40 ladders stand among them and are dropped by distance before
// their line arithmetic. No jump is pressed, so no move starts and every step is the idle search.
#include <benchmark/benchmark.h>

#include <chrono>

#include "alloc_counter.h"
#include "character/character.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"

namespace {

namespace physics = korrin::physics;
namespace transform = korrin::transform;

struct Parkour {
  korrin::App app;
  korrin::ScheduleName step{"bench.traverse"};

  Parkour(int people, int every) {
    app.AddPlugins(transform::Plugin{}, physics::Plugin{});
    app.InsertResource(character::Controls{}, character::Family{});
    app.World.SpawnWith(physics::Static, physics::Cuboid(200, 1, 200), transform::FromXYZ(0, -0.5f, 0));
    const int columns = 21;
    for (int i = 0; i < people; ++i) {
      const float x = float(i % columns) * 3, z = float(i / columns) * 4;
      // A box in front of every `every`-th character (vault and mantle routes), nothing before the rest.
      if (every > 0 && i % every == 0) {
        const bool vault = (i / every) % 2 == 0;
        const float h = vault ? 0.9f : 1.4f;
        app.World.SpawnWith(physics::Static, physics::Cuboid(1, h, vault ? 0.5f : 2),
                            transform::FromXYZ(x, h / 2, z + 0.55f + (vault ? 0.25f : 1)));
      }
      physics::CharacterController cc;
      cc.Radius = character::CapsuleRadius;
      cc.Height = character::CapsuleHeight;
      cc.StepHeight = character::CapsuleStep;
      character::Intent in;
      in.Move = {0, 0, 1};
      in.Run = i % 3 == 0;
      app.World.SpawnWith(character::Default(), in, cc, character::Traversal{}, character::DefaultTraversal(),
                          transform::FromXYZ(x, 0.9f, z));
    }
    for (int i = 0; i < 40; ++i) {
      const float x = float(i % 8) * 8 + 1.5f, z = float(i / 8) * 16 + 2;
      app.World.SpawnWith(character::Ladder{.Bottom = {x, 0, z},
                                            .Top = {x, 3, z},
                                            .Facing = {0, 0, 1},
                                            .BottomExit = {x, 0.02f, z - 0.6f},
                                            .TopExit = {x, 3.03f, z + 1},
                                            .Width = 0.45f});
    }
    app.Tick(std::chrono::nanoseconds(16'666'666));  // bodies and characters enter the simulation
    app.Tick(std::chrono::nanoseconds(16'666'666));
    app.AddSystems(step, korrin::Fn8<&character::traverse>());
  }
  // Every character back on the ground, idle, moving.
  void reset() {
    app.AddSystems(korrin::ScheduleName("bench.reset"),
                   korrin::Fn1([](korrin::Query3Where<character::Traversal, physics::CharacterController,
                                                      character::Intent>* q) {
                     q->Each([](korrin::Entity, character::Traversal* s, physics::CharacterController* cc,
                                character::Intent* in) {
                       cc->Grounded = true;
                       in->Move = {0, 0, 1};
                       s->Mode = character::Anim::Idle;
                     });
                   }));
    app.RunSchedule(korrin::ScheduleName("bench.reset"));
  }
  // How many characters see an obstacle move.
  int hinted() {
    int n = 0;
    app.AddSystems(korrin::ScheduleName("bench.hints"),
                   korrin::Fn1([&n](korrin::Query1Where<character::Traversal>* q) {
                     q->Each([&](korrin::Entity, character::Traversal* s) { n += !s->Hint.empty(); });
                   }));
    app.RunSchedule(korrin::ScheduleName("bench.hints"));
    return n;
  }
};

void BM_TraversalSearch(benchmark::State& state) {
  Parkour p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  p.reset();
  p.app.RunSchedule(p.step);
  const int hints = p.hinted();
  if (state.range(1) > 0 && hints == 0) state.SkipWithError("no character found an obstacle");
  const std::size_t before = bench::Allocations();
  for (auto _ : state) p.app.RunSchedule(p.step);
  bench::ReportAllocations(state, before);
  state.counters["hinted"] = hints;
}
// Arguments: characters, and every how many of them stands before an obstacle (0: none).
BENCHMARK(BM_TraversalSearch)->Args({420, 0})->Args({420, 10})->Args({420, 2})->Unit(benchmark::kMicrosecond);

}  // namespace
