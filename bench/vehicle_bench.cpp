// Vehicles: the fixed-step vehicle systems (settle, run-over sweeps, pedestrian stepping, contact
// impacts) with 400 residents and 5 moving vehicles; and one whole frame of one fixed step with 5
// driven vehicles and 50 characters, physics included, on flat ground and among the generated
// town's static boxes (the layout's colliders; the terrain is not part of it).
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

struct Generated {
  world::Kit kit;
  std::vector<world::Placement> layout;
};

const Generated& Town() {
  static const Generated g = [] {
    Generated out;
    for (const assetgen::File& f : assetgen::GenerateWorld()) {
      const std::string text(f.bytes.begin(), f.bytes.end());
      if (f.path == "world/world.json") (void)world::decodeKit(text, f.path, out.kit);
      if (f.path == "world/ravuvido.json") (void)world::decodeLayout(text, f.path, out.layout);
    }
    return out;
  }();
  return g;
}

const world::Kit& Kit() { return Town().kit; }

// The layout's static boxes as bodies: every placed piece's colliders, turned by its quarter turns.
// Returns the first vehicle placement, where the vehicles and people go.
int townBoxes = 0;  // boxes the last PlaceTown made

rl::Vector3 PlaceTown(korrin::ecs::World& w) {
  townBoxes = 0;
  rl::Vector3 spot{};
  bool found = false;
  for (const world::Placement& p : Town().layout) {
    auto it = Kit().Pieces.find(p.Piece);
    if (it == Kit().Pieces.end()) continue;
    const rl::Vector3 at{p.At[0], p.At[1], p.At[2]};
    if (it->second.Vehicle) {
      if (!found) spot = at;
      found = true;
      continue;
    }
    const rl::Quaternion turn =
        rl::QuaternionFromAxisAngle({0, 1, 0}, static_cast<float>(p.Turns) * 1.5707964f);
    for (const world::Collider& c : it->second.Colliders) {
      const transform::Transform t{at + rl::Vector3RotateByQuaternion(vehicle::vec(c.Center), turn),
                                   rl::QuaternionMultiply(turn, vehicle::quat(c.Rotation)),
                                   {1, 1, 1}};
      w.SpawnWith(physics::Static, physics::Cuboid(c.Size[0], c.Size[1], c.Size[2]), t);
      ++townBoxes;
    }
  }
  return spot;
}

struct Scene {
  korrin::App app;
  std::vector<Entity> cars;

  // `people` residents on a grid around the vehicles; `driven`: the vehicles have seated drivers
  // holding W.
  Scene(int people, bool driven, bool town = false) {
    app.AddPlugins(transform::Plugin{}, physics::Plugin{});
    app.InsertResource(korrin::input::ButtonInput<korrin::input::Key>{}, character::Controls{},
                       character::Family{});
    app.AddSystems(korrin::PreUpdate, korrin::Fn3<&character::indexFamily>());
    app.AddPlugins(vehicle::Plugin{});
    Entity g =
        app.World.SpawnWith(physics::Static, physics::Cuboid(600, 1, 600), transform::FromXYZ(0, -0.5f, 0));
    app.World.InsertWith(g, physics::Material{1, 0});
    const rl::Vector3 o = town ? PlaceTown(app.World) + rl::Vector3{0, 0.3f, 0} : rl::Vector3{};
    const char* names[] = {"buggy", "trike", "bike", "rover", "truck"};
    app.AddSystems(korrin::ScheduleName("bench.spawn"), korrin::Fn1([&](korrin::Commands* cmd) {
                     for (int i = 0; i < 5; ++i)
                       (void)vehicle::Spawn(*cmd, names[i], Kit().Pieces.at(names[i]).Vehicle, {}, {}, {},
                                            o + rl::Vector3{static_cast<float>(i - 2) * 12, 0, 0},
                                            {0, 0, 0, 1});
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
      app.World.SpawnWith(character::Character{}, cc, transform::FromXYZ(o.x + x, o.y + 0.9f, o.z + z));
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
  Scene s(50, true, state.range(0) != 0);
  state.counters["town_boxes"] = state.range(0) != 0 ? townBoxes : 0;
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
// 0: flat ground only; 1: with the generated town's static boxes.
BENCHMARK(BM_DrivenFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
