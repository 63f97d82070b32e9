// Vehicles: the fixed-step vehicle systems (settle, run-over sweeps, pedestrian stepping, contact
// impacts) with 400 residents and 5 moving vehicles; and one whole frame of one fixed step with 5
// driven vehicles and 50 characters, physics included.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "character/motion.h"
#include "character/roster.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"
#include "tools/assetgen/assetgen.h"
#include "vehicle/plugin.h"
#include "world/world.h"

namespace {

namespace physics = korrin::physics;
namespace transform = korrin::transform;
using korrin::Entity;

const world::Kit& Kit() {
  static const world::Kit kit = [] {
    world::Kit k;
    for (const assetgen::File& f : assetgen::GenerateWorld())
      if (f.path == "world/world.json")
        (void)world::decodeKit(std::string(f.bytes.begin(), f.bytes.end()), f.path, k);
    return k;
  }();
  return kit;
}

struct Scene {
  korrin::App app;
  std::vector<Entity> cars;

  // `people` residents on a grid around the vehicles; `driven`: the vehicles have seated drivers
  // holding W.
  Scene(int people, bool driven) {
    app.AddPlugins(transform::Plugin{}, physics::Plugin{});
    app.InsertResource(korrin::input::ButtonInput<korrin::input::Key>{}, character::Controls{},
                       character::Family{});
    app.AddSystems(korrin::PreUpdate, korrin::Fn3<&character::indexFamily>());
    app.AddPlugins(vehicle::Plugin{});
    Entity g =
        app.World.SpawnWith(physics::Static, physics::Cuboid(600, 1, 600), transform::FromXYZ(0, -0.5f, 0));
    app.World.InsertWith(g, physics::Material{1, 0});
    const char* names[] = {"buggy", "trike", "bike", "rover", "truck"};
    app.AddSystems(korrin::ScheduleName("bench.spawn"), korrin::Fn1([&](korrin::Commands* cmd) {
                     for (int i = 0; i < 5; ++i)
                       (void)vehicle::Spawn(*cmd, names[i], Kit().Pieces.at(names[i]).Vehicle, {}, {}, {},
                                            {static_cast<float>(i - 2) * 12, 0, 0}, {0, 0, 0, 1});
                   }));
    app.RunSchedule(korrin::ScheduleName("bench.spawn"));
    app.AddSystems(korrin::ScheduleName("bench.find"),
                   korrin::Fn1([&](korrin::Query1Where<vehicle::Drivable>* q) {
                     q->Each([&](Entity e, vehicle::Drivable*) { cars.push_back(e); });
                   }));
    app.RunSchedule(korrin::ScheduleName("bench.find"));
    for (Entity v : cars) {
      app.World.Get<physics::RigidBody>(v) = physics::Dynamic;
      if (driven) {
        character::Seated s;
        s.Seat = v;
        app.World.Get<vehicle::Drivable>(v).Driver = app.World.SpawnWith(s);
      }
    }
    // Residents: a 20-wide grid 3 m apart around the road the vehicles stand on, stepping every 4.
    for (int i = 0; i < people; ++i) {
      physics::CharacterController cc;
      cc.Radius = 0.3f;
      cc.Height = 1.8f;
      cc.StepHeight = 0.3f;
      cc.Every = 4;
      const float x = static_cast<float>(i % 20 - 10) * 3 + 1.5f,
                  z = static_cast<float>(i / 20 - 10) * 3 + 1.5f;
      app.World.SpawnWith(character::Character{}, cc, transform::FromXYZ(x, 0.9f, z));
    }
    if (driven) app.World.Resource<korrin::input::ButtonInput<korrin::input::Key>>()->Press(rl::KEY_W);
    Step(30);
  }
  ~Scene() { app.Cleanup(); }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) app.Tick(app.World.Resource<korrin::FixedTime>()->Timestep);
  }
};

void BM_VehicleSystemsStep(benchmark::State& state) {
  Scene s(400, false);
  // Every vehicle moving at 12 m/s along +z; the systems alone, without the physics step.
  for (Entity v : s.cars) s.app.World.Get<physics::Velocity>(v).Linear = {0, 0, 12};
  s.app.AddSystems(korrin::ScheduleName("bench.vehicles"), korrin::Fn4<&vehicle::settle>(),
                   korrin::Fn8<&vehicle::runOver>(), korrin::Fn4<&vehicle::preparePedestrians>(),
                   korrin::Fn2<&vehicle::restorePedestrianSteps>(), korrin::Fn5<&vehicle::impactContacts>());
  for (auto _ : state) {
    for (Entity v : s.cars) s.app.World.Get<physics::RigidBody>(v) = physics::Dynamic;
    s.app.RunSchedule(korrin::ScheduleName("bench.vehicles"));
  }
}
BENCHMARK(BM_VehicleSystemsStep)->Unit(benchmark::kMicrosecond);

void BM_DrivenFrame(benchmark::State& state) {
  Scene s(50, true);
  int n = 0;
  for (auto _ : state) {
    if (++n % 240 == 0) {  // back to the start every 4 s, so they keep driving among the people
      state.PauseTiming();
      for (Entity v : s.cars) {
        s.app.World.Get<transform::Transform>(v) = s.app.World.Get<vehicle::Drivable>(v).Home;
        s.app.World.Get<physics::Velocity>(v) = {};
      }
      state.ResumeTiming();
    }
    s.Step();
  }
}
BENCHMARK(BM_DrivenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
