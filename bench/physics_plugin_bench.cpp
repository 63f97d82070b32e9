// The physics plugin's cost per fixed step over the simulation's own: N boxes, either all awake
// (no gravity, each drifting on its own, never touching) or all asleep on a ground plane. The
// plugin figure is one application frame of exactly one fixed step (synchronisation, step,
// write-back, collision pass); its _Raw twin steps a krn world holding the same bodies directly.
// BM_PluginStep_Bullet steps the same bodies on plain Bullet, tuned as krn tunes its world, so that the
// cost of krn's own step work shows beside Bullet's (instruction counts under callgrind: compare the
// inclusive cost of btDiscreteDynamicsWorld::stepSimulation in both).
// Heap allocations per iteration are counted ("allocs/iter").
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "korrin/internal/krn/krn.h"
#include "korrin/physics/internal.h"
#include "korrin/physics/physics.h"

namespace {

using korrin::App;
namespace physics = korrin::physics;

constexpr float kDt = 1.0f / 60.0f;

// Where box i of n starts: a square grid 2 m apart, 0.5 m above the ground's top.
rl::Vector3 Place(int i, int n) {
  const int side = int(std::ceil(std::sqrt(float(n))));
  return {float(i % side) * 2.0f - float(side), 0.5f, float(i / side) * 2.0f - float(side)};
}

// Awake boxes drift upwards-outwards without gravity; asleep ones rest on the ground.
enum Scene { Awake = 0, Asleep = 1 };

// The plugin's scene of n boxes, warmed up (asleep: settled; awake: under way).
void BuildPlugin(App& app, int n, Scene scene) {
  app.AddPlugins(physics::Plugin{});
  if (scene == Awake) app.World.Resource<physics::Settings>()->Gravity = {0, 0, 0};
  app.World.SpawnWith(physics::Static, physics::Cuboid(4000, 1, 4000),
                      korrin::transform::FromXYZ(0, -0.5f, 0));
  for (int i = 0; i < n; ++i) {
    const rl::Vector3 p = Place(i, n);
    if (scene == Awake) {
      app.World.SpawnWith(physics::Dynamic, physics::Cuboid(1, 1, 1),
                          korrin::transform::FromXYZ(p.x, p.y + 2, p.z), physics::Velocity{{0, 0.5f, 0}, {}});
    } else {
      app.World.SpawnWith(physics::Dynamic, physics::Cuboid(1, 1, 1),
                          korrin::transform::FromXYZ(p.x, p.y, p.z));
    }
  }
  const auto step = app.World.Resource<korrin::FixedTime>()->Timestep;
  for (int i = 0; i < (scene == Asleep ? 150 : 3); ++i) app.Tick(step);
}

void BM_PluginStep(benchmark::State& state) {
  const int n = int(state.range(0));
  const auto scene = Scene(state.range(1));
  App app;
  BuildPlugin(app, n, scene);
  const auto step = app.World.Resource<korrin::FixedTime>()->Timestep;
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app.Tick(step);
  bench::ReportAllocations(state, before);
  state.counters["bodies"] = n;
  int awake = 0;
  const physics::simulation& pw = *app.World.Resource<physics::simulation>();
  const std::array<korrin::ecs::ComponentId, 1> ids{app.World.ComponentIdOf<physics::body>()};
  korrin::ecs::ForEach<physics::body>(
      app.World, app.World.RegisterFilter(ids),
      [&](korrin::ecs::Entity, physics::body* b) { awake += pw.jolt->IsActive(b->id); });
  state.counters["awake"] = awake;
  app.Cleanup();
}

// One step of the raw twin, its contact events drained as the plugin drains them.
void RawStep(KRN_World* w) {
  KRN_ContactEvent events[256];
  KRN_World_Step(w, kDt, 1);
  while (KRN_World_DrainContacts(w, events, 256) == 256) {
  }
}

// The raw twin's world of the same n boxes, warmed up alike.
KRN_World* BuildRaw(int n, Scene scene) {
  KRN_World* w = KRN_World_New(10240);
  if (scene == Awake) {
    const float g[3] = {0, 0, 0};
    KRN_World_SetGravity(w, g);
  }
  auto add = [&](const float half[3], rl::Vector3 p, int motion, float vy) {
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = KRN_Shape_Box(half);
    s.transform[0] = p.x;
    s.transform[1] = p.y;
    s.transform[2] = p.z;
    s.motion = motion;
    s.linearVelocity[1] = vy;
    KRN_Body_Create(w, &s);
    KRN_Shape_Release(s.shape);
  };
  const float ground[3] = {2000, 0.5f, 2000}, box[3] = {0.5f, 0.5f, 0.5f};
  add(ground, {0, -0.5f, 0}, KRN_STATIC, 0);
  for (int i = 0; i < n; ++i) {
    rl::Vector3 p = Place(i, n);
    if (scene == Awake) p.y += 2;
    add(box, p, KRN_DYNAMIC, scene == Awake ? 0.5f : 0);
  }
  for (int i = 0; i < (scene == Asleep ? 150 : 3); ++i) RawStep(w);
  return w;
}

void BM_PluginStep_Raw(benchmark::State& state) {
  const int n = int(state.range(0));
  const auto scene = Scene(state.range(1));
  KRN_World* w = BuildRaw(n, scene);
  const std::size_t before = bench::Allocations();
  for (auto _ : state) RawStep(w);
  bench::ReportAllocations(state, before);
  state.counters["bodies"] = n;
  int awake = 0;
  for (KRN_BodyID id = 1; id <= KRN_BodyID(n + 1); ++id) awake += KRN_Body_IsActive(w, id);
  state.counters["awake"] = awake;
  KRN_World_Delete(w);
}

// The same boxes on plain Bullet with krn's world tuning: its collision pools, ten solver iterations,
// only moving bodies' bounds refreshed, the same shapes, masses, body flags, sleeping thresholds and
// damping.
struct BulletScene {
  btDefaultCollisionConfiguration config{[] {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 2 * 10240;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4 * 10240;
    return info;
  }()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape ground{btVector3(2000, 0.5f, 2000)};
  btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  BulletScene(int n, Scene scene) {
    KRN_Init();  // the same sleeping delay as krn's worlds
    world.setForceUpdateAllAabbs(false);
    world.getSolverInfo().m_numIterations = 10;
    world.getSolverInfo().m_restitutionVelocityThreshold = 1.0f;
    const btVector3 g = scene == Awake ? btVector3(0, 0, 0) : btVector3(0, -9.81f, 0);
    world.setGravity(g);
    ground.setMargin(0.05f);
    box.setMargin(0.05f);
    Add(&ground, {0, -0.5f, 0}, 0, 0);
    for (int i = 0; i < n; ++i) {
      rl::Vector3 p = Place(i, n);
      if (scene == Awake) p.y += 2;
      Add(&box, p, 1000, scene == Awake ? 0.5f : 0);
    }
    for (int i = 0; i < (scene == Asleep ? 150 : 3); ++i) world.stepSimulation(kDt, 0, kDt);
  }
  ~BulletScene() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }

  void Add(btBoxShape* shape, rl::Vector3 p, float mass, float vy) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
    info.m_friction = 0.5f;
    info.m_linearDamping = 0.05f;
    info.m_angularDamping = 0.05f;
    info.m_linearSleepingThreshold = 0.03f;
    info.m_angularSleepingThreshold = 0.03f / std::sqrt(0.75f);
    auto rb = std::make_unique<btRigidBody>(info);
    rb->setCollisionFlags(rb->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // krn's body flags: its own gravity per body and no gyroscopic term. Bullet's default adds the
    // implicit gyroscopic force, which about doubles the solver's work per body, so a twin keeping
    // it would make krn's step look cheaper than plain Bullet's.
    rb->setFlags(BT_DISABLE_WORLD_GRAVITY);
    rb->setLinearVelocity(btVector3(0, vy, 0));
    world.addRigidBody(rb.get());
    if (mass > 0) rb->setGravity(world.getGravity());
    rb->forceActivationState(mass > 0 ? ACTIVE_TAG : ISLAND_SLEEPING);
    bodies.push_back(std::move(rb));
  }
};

void BM_PluginStep_Bullet(benchmark::State& state) {
  const int n = int(state.range(0));
  BulletScene s(n, Scene(state.range(1)));
  const std::size_t before = bench::Allocations();
  for (auto _ : state) s.world.stepSimulation(kDt, 0, kDt);
  bench::ReportAllocations(state, before);
  state.counters["bodies"] = n;
  int awake = 0;
  for (auto& b : s.bodies) awake += b->isActive() ? 1 : 0;
  state.counters["awake"] = awake;
}

void Args(benchmark::internal::Benchmark* b) {
  for (int scene : {Awake, Asleep})
    for (int n : {100, 1000, 5000}) b->Args({n, scene});
  b->ArgNames({"bodies", "asleep"})->Unit(benchmark::kMicrosecond);
}

// Both twins side by side, one step of each in turn, so that both see the same moments of a
// machine whose load changes: "plugin_us" and "raw_us" are their mean steps, "ratio" their quotient.
// Each step finds the caches holding the other twin's data, so the figures run higher than alone.
void BM_PluginStep_Paired(benchmark::State& state) {
  const int n = int(state.range(0));
  const auto scene = Scene(state.range(1));
  App app;
  BuildPlugin(app, n, scene);
  const auto step = app.World.Resource<korrin::FixedTime>()->Timestep;
  KRN_World* w = BuildRaw(n, scene);
  using Clock = std::chrono::steady_clock;
  Clock::duration plugin{}, raw{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    app.Tick(step);
    const auto t1 = Clock::now();
    RawStep(w);
    const auto t2 = Clock::now();
    plugin += t1 - t0;
    raw += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  const double iters = double(state.iterations());
  const double p = std::chrono::duration<double, std::micro>(plugin).count() / iters;
  const double r = std::chrono::duration<double, std::micro>(raw).count() / iters;
  state.counters["plugin_us"] = p;
  state.counters["raw_us"] = r;
  state.counters["ratio"] = r > 0 ? p / r : 0;
  KRN_World_Delete(w);
  app.Cleanup();
}

BENCHMARK(BM_PluginStep)->Apply(Args);
BENCHMARK(BM_PluginStep_Raw)->Apply(Args);
BENCHMARK(BM_PluginStep_Bullet)->Apply(Args);
BENCHMARK(BM_PluginStep_Paired)->Apply(Args)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
