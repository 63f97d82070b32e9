// Physics interface benchmarks: stepping a static town of 3000 boxes on 9 terrain tiles of 8192
// triangles, with 200 or 1000 boxes and capsules over it, the three queries and one mesh build.
// Every figure has a twin measured on plain Bullet over the same scene with the same world tuning
// (suffix _Raw), so the cost of the interface layer shows as the difference.
// Heap allocations (operator new and Bullet's own allocator alike) are counted; "allocs/iter" of the step
// benchmarks is the steady-state figure.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "korrin/internal/krn/krn.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kTiles = 3;      // 3 x 3 terrain tiles
constexpr int kCells = 64;     // 64 x 64 cells of 2 triangles: 8192 triangles per tile
constexpr float kCell = 1.0f;  // m
constexpr float kTile = kCells * kCell;
// With 64 cells of 1 m, a tile is 64 m and three tiles span 192 m, so kHalf is 96.
constexpr float kHalf = kTiles * kTile / 2;  // the town spans [-kHalf, kHalf] in x and z

// A gentle hill field with a peak of 2 m, shared by the terrain, the box placement and the probes
// so that all of them agree on ground height.
float Height(float x, float z) { return 2.0f * std::sin(x * 0.1f) * std::cos(z * 0.13f); }

struct Tile {
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
};

// Each tile has 65 x 65 = 4225 vertices and 64 x 64 x 2 = 8192 triangles; tile (tx, tz) starts at
// x0 = -96 + 64 tx, so tile 2 covers [32, 96], and neighbouring tiles repeat their shared edge
// vertices at the same positions.
Tile MakeTile(int tx, int tz) {
  Tile t;
  float x0 = -kHalf + tx * kTile, z0 = -kHalf + tz * kTile;
  for (int z = 0; z <= kCells; ++z)
    for (int x = 0; x <= kCells; ++x) {
      float wx = x0 + x * kCell, wz = z0 + z * kCell;
      t.vertices.insert(t.vertices.end(), {wx, Height(wx, wz), wz});
    }
  for (int z = 0; z < kCells; ++z)
    for (int x = 0; x < kCells; ++x) {
      // a is the cell's corner, b is its right neighbour, c is the corner one row of 65 vertices
      // on, and d is c's right neighbour; each cell is split into (a, c, b) and (b, c, d).
      uint32_t a = uint32_t(z * (kCells + 1) + x), b = a + 1, c = a + kCells + 1, d = c + 1;
      t.indices.insert(t.indices.end(), {a, c, b, b, c, d});
    }
  return t;
}

// Built once and kept for the whole program: the plain Bullet scene's triangle arrays point
// straight into these vectors, so the vectors must outlive every scene.
const std::vector<Tile>& Tiles() {
  static const std::vector<Tile> tiles = [] {
    std::vector<Tile> v;
    for (int i = 0; i < kTiles * kTiles; ++i) v.push_back(MakeTile(i % kTiles, i / kTiles));
    return v;
  }();
  return tiles;
}

struct Placed {
  float x, y, z, hx, hy, hz;
  bool capsule;
};

// The fixed seed gives both scenes the same 3000 boxes; each centre sits hy - 0.2 above the ground
// height at that point, so its bottom is sunk 0.2 m into the terrain there.
std::vector<Placed> StaticBoxes() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-kHalf + 2, kHalf - 2), size(0.25f, 1.0f);
  std::vector<Placed> v;
  for (int i = 0; i < 3000; ++i) {
    float x = pos(rng), z = pos(rng), hx = size(rng), hy = size(rng), hz = size(rng);
    v.push_back({x, Height(x, z) + hy - 0.2f, z, hx, hy, hz, false});
  }
  return v;
}

// Movers start 3 to 20 m above the ground with half extents of 0.3; odd indices are capsules, so
// 200 movers give 100 boxes and 100 capsules.
std::vector<Placed> Movers(int n) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-kHalf + 4, kHalf - 4), up(3, 20);
  std::vector<Placed> v;
  for (int i = 0; i < n; ++i) {
    float x = pos(rng), z = pos(rng);
    v.push_back({x, Height(x, z) + up(rng), z, 0.3f, 0.3f, 0.3f, i % 2 == 1});
  }
  return v;
}

// ---- The scene through the interface ----

struct KrnScene {
  KRN_World* w = KRN_World_New(10240);
  ~KrnScene() { KRN_World_Delete(w); }

  // The shape is released right after its body is made, so callers pass a freshly made shape and
  // never touch it again.
  void Add(KRN_Shape* s, float x, float y, float z, int motion) {
    KRN_BodySettings b;
    KRN_BodySettings_Default(&b);
    b.shape = s;
    b.transform[0] = x;
    b.transform[1] = y;
    b.transform[2] = z;
    b.motion = motion;
    b.allowSleeping = 0;  // keep the movers simulated: the step is measured, not the sleep
    KRN_Body_Create(w, &b);
    KRN_Shape_Release(s);
  }

  explicit KrnScene(int movers) {
    for (const Tile& t : Tiles())
      Add(KRN_Shape_Mesh(t.vertices.data(), int(t.vertices.size() / 3), t.indices.data(),
                         int(t.indices.size() / 3)),
          0, 0, 0, KRN_STATIC);
    for (const Placed& p : StaticBoxes()) {
      float h[3] = {p.hx, p.hy, p.hz};
      Add(KRN_Shape_Box(h), p.x, p.y, p.z, KRN_STATIC);
    }
    for (const Placed& p : Movers(movers)) {
      float h[3] = {p.hx, p.hy, p.hz};
      Add(p.capsule ? KRN_Shape_Capsule(0.4f, 0.3f) : KRN_Shape_Box(h), p.x, p.y, p.z, KRN_DYNAMIC);
    }
    // Each step's contact events are drained until a call returns fewer than a full buffer of 256.
    KRN_ContactEvent buf[256];
    for (int i = 0; i < 180; ++i) {  // let the movers land and the caches reach their size
      KRN_World_Step(w, kDt, 1);
      while (KRN_World_DrainContacts(w, buf, 256) == 256) {
      }
    }
  }
};

// ---- The same scene on plain Bullet ----

struct RawScene {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // The world is declared after the configuration, dispatcher, broadphase and solver it is built
  // from, so those are constructed first and destroyed after it.
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btTriangleIndexVertexArray>> arrays;
  // Bodies are destroyed before arrays and shapes because members go in reverse order, and the
  // destructor has already taken them out of the world.
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  // Mass 0 makes a static body and dynamic bodies get 100 with the shape's inertia; with no motion
  // state, the body's pose comes from the start transform.
  void Add(btCollisionShape* s, float x, float y, float z, bool dynamic) {
    btVector3 inertia(0, 0, 0);
    float mass = 0;
    if (dynamic) {
      mass = 100;
      s->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, s, inertia);
    info.m_startWorldTransform.setOrigin(btVector3(x, y, z));
    auto rb = std::make_unique<btRigidBody>(info);
    world.addRigidBody(rb.get());
    // Movers never deactivate, as allowSleeping = 0 does on the interface side, and static bodies
    // are put to sleep from the start.
    if (dynamic)
      rb->forceActivationState(DISABLE_DEACTIVATION);
    else
      rb->forceActivationState(ISLAND_SLEEPING);
    bodies.push_back(std::move(rb));
  }

  explicit RawScene(int movers) {
    // Keeps Bullet from refreshing the bounds of inactive objects every step, so the thousands of
    // sleeping static bodies add no per-step bound updates.
    world.setForceUpdateAllAabbs(false);
    for (const Tile& t : Tiles()) {
      auto arr = std::make_unique<btTriangleIndexVertexArray>(
          int(t.indices.size() / 3), (int*)t.indices.data(), int(3 * sizeof(uint32_t)),
          int(t.vertices.size() / 3), (btScalar*)t.vertices.data(), int(3 * sizeof(float)));
      // The mesh shape uses quantized bounds and builds its tree at construction.
      shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(arr.get(), true, true));
      arrays.push_back(std::move(arr));
      Add(shapes.back().get(), 0, 0, 0, false);
    }
    for (const Placed& p : StaticBoxes()) {
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(p.hx, p.hy, p.hz)));
      Add(shapes.back().get(), p.x, p.y, p.z, false);
    }
    for (const Placed& p : Movers(movers)) {
      if (p.capsule)
        shapes.push_back(std::make_unique<btCapsuleShape>(0.3f, 0.8f));
      else
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(p.hx, p.hy, p.hz)));
      Add(shapes.back().get(), p.x, p.y, p.z, true);
    }
    // One fixed substep of kDt per call, the same as one interface step; 180 steps let the movers
    // land, as on the interface side.
    for (int i = 0; i < 180; ++i) world.stepSimulation(kDt, 1, kDt);
  }
  // Bodies must leave the world before the world and the bodies are destroyed.
  ~RawScene() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
};

// One scene per type and mover count, built on first request and kept for the program, so its
// costly build stays out of the timing; benchmarks with the same count share one scene and inherit
// its state from the earlier runs.
template <class Scene>
Scene& SceneOf(int movers) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  auto& s = scenes[movers];
  if (!s) s = std::make_unique<Scene>(movers);
  return *s;
}

void BM_StepStatic(benchmark::State& state) {
  KrnScene& s = SceneOf<KrnScene>(0);
  KRN_ContactEvent buf[256];
  size_t before = bench::Allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(KRN_World_Step(s.w, kDt, 1));
    // With no movers, a single drain of up to 256 events per step is all this benchmark does.
    KRN_World_DrainContacts(s.w, buf, 256);
  }
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_StepStatic)->Unit(benchmark::kMicrosecond);

void BM_StepStatic_Raw(benchmark::State& state) {
  RawScene& s = SceneOf<RawScene>(0);
  size_t before = bench::Allocations();
  for (auto _ : state) s.world.stepSimulation(kDt, 1, kDt);
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_StepStatic_Raw)->Unit(benchmark::kMicrosecond);

void BM_StepDynamic(benchmark::State& state) {
  KrnScene& s = SceneOf<KrnScene>(int(state.range(0)));
  KRN_ContactEvent buf[256];
  size_t before = bench::Allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(KRN_World_Step(s.w, kDt, 1));
    // Dynamic scenes can produce more than one buffer of contacts per step, so the drain repeats
    // while it keeps coming back full.
    while (KRN_World_DrainContacts(s.w, buf, 256) == 256) {
    }
  }
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_StepDynamic)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_StepDynamic_Raw(benchmark::State& state) {
  RawScene& s = SceneOf<RawScene>(int(state.range(0)));
  size_t before = bench::Allocations();
  for (auto _ : state) s.world.stepSimulation(kDt, 1, kDt);
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_StepDynamic_Raw)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

struct Probe {
  float x, z;
};
// 1024 probe points from a fixed seed, kept 6 m inside the town's edge; the benchmarks step
// through them with i & 1023, which wraps exactly because the count is a power of two.
std::vector<Probe> Probes() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-kHalf + 6, kHalf - 6);
  std::vector<Probe> v(1024);
  for (Probe& p : v) p = {pos(rng), pos(rng)};
  return v;
}

void BM_Ray(benchmark::State& state) {
  KrnScene& s = SceneOf<KrnScene>(0);
  auto probes = Probes();
  size_t i = 0;
  KRN_RayHit hit;
  for (auto _ : state) {
    const Probe& p = probes[i++ & 1023];
    // Starts at y = 30 with a displacement of 60 straight down, ending at y = -30 like the raw
    // twin's ray.
    float o[3] = {p.x, 30, p.z}, d[3] = {0, -60, 0};
    benchmark::DoNotOptimize(KRN_World_CastRay(s.w, o, d, KRN_INVALID_BODY, &hit));
  }
}
BENCHMARK(BM_Ray);

void BM_Ray_Raw(benchmark::State& state) {
  RawScene& s = SceneOf<RawScene>(0);
  auto probes = Probes();
  size_t i = 0;
  for (auto _ : state) {
    const Probe& p = probes[i++ & 1023];
    btVector3 from(p.x, 30, p.z), to(p.x, -30, p.z);
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    s.world.rayTest(from, to, cb);
    benchmark::DoNotOptimize(cb.m_closestHitFraction);
  }
}
BENCHMARK(BM_Ray_Raw);

void BM_Overlap(benchmark::State& state) {
  KrnScene& s = SceneOf<KrnScene>(0);
  auto probes = Probes();
  size_t i = 0;
  for (auto _ : state) {
    const Probe& p = probes[i++ & 1023];
    // The capsule centre is placed 0.9 m above the ground at the probe point.
    float c[3] = {p.x, Height(p.x, p.z) + 0.9f, p.z};
    benchmark::DoNotOptimize(KRN_World_OverlapCapsule(s.w, c, 0.3f, 1.8f, KRN_INVALID_BODY));
  }
}
BENCHMARK(BM_Overlap);

// Reports a hit only when a contact penetrates deeper than 5 mm, so resting or grazing touches
// within that margin do not count.
struct RawContact : btCollisionWorld::ContactResultCallback {
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    if (cp.getDistance() < -0.005f) hit = true;
    return 0;
  }
  bool hit = false;
};

void BM_Overlap_Raw(benchmark::State& state) {
  RawScene& s = SceneOf<RawScene>(0);
  auto probes = Probes();
  size_t i = 0;
  btCapsuleShape capsule(0.3f, 1.2f);
  btCollisionObject probe;
  probe.setCollisionShape(&capsule);
  for (auto _ : state) {
    const Probe& p = probes[i++ & 1023];
    probe.setWorldTransform(
        btTransform(btQuaternion::getIdentity(), btVector3(p.x, Height(p.x, p.z) + 0.9f, p.z)));
    // A fresh callback each iteration starts with hit cleared.
    RawContact cb;
    s.world.contactTest(&probe, cb);
    benchmark::DoNotOptimize(cb.hit);
  }
}
BENCHMARK(BM_Overlap_Raw);

void BM_Sweep(benchmark::State& state) {
  KrnScene& s = SceneOf<KrnScene>(0);
  auto probes = Probes();
  size_t i = 0;
  KRN_RayHit hit;
  for (auto _ : state) {
    const Probe& p = probes[i++ & 1023];
    // Sweeps 5 m along +x from 1.2 m above the ground.
    float c[3] = {p.x, Height(p.x, p.z) + 1.2f, p.z}, d[3] = {5, 0, 0};
    benchmark::DoNotOptimize(KRN_World_SweepCapsule(s.w, c, d, 0.3f, 1.8f, KRN_INVALID_BODY, &hit));
  }
}
BENCHMARK(BM_Sweep);

void BM_Sweep_Raw(benchmark::State& state) {
  RawScene& s = SceneOf<RawScene>(0);
  auto probes = Probes();
  size_t i = 0;
  btCapsuleShape capsule(0.3f, 1.2f);
  for (auto _ : state) {
    const Probe& p = probes[i++ & 1023];
    btVector3 from(p.x, Height(p.x, p.z) + 1.2f, p.z);
    btTransform a(btQuaternion::getIdentity(), from),
        b(btQuaternion::getIdentity(), from + btVector3(5, 0, 0));
    btCollisionWorld::ClosestConvexResultCallback cb(a.getOrigin(), b.getOrigin());
    s.world.convexSweepTest(&capsule, a, b, cb);
    benchmark::DoNotOptimize(cb.m_closestHitFraction);
  }
}
BENCHMARK(BM_Sweep_Raw);

void BM_MeshBuild(benchmark::State& state) {
  // Index 4 is the centre tile, tx = 1 and tz = 1.
  const Tile& t = Tiles()[4];
  for (auto _ : state) {
    KRN_Shape* s = KRN_Shape_Mesh(t.vertices.data(), int(t.vertices.size() / 3), t.indices.data(),
                                  int(t.indices.size() / 3));
    benchmark::DoNotOptimize(s);
    KRN_Shape_Release(s);
  }
}
BENCHMARK(BM_MeshBuild)->Unit(benchmark::kMicrosecond);

void BM_MeshBuild_Raw(benchmark::State& state) {
  const Tile& t = Tiles()[4];
  for (auto _ : state) {
    // Both objects live on the stack, so each iteration times the tree build and its teardown, as
    // the interface twin times its build and release.
    btTriangleIndexVertexArray arr(int(t.indices.size() / 3), (int*)t.indices.data(),
                                   int(3 * sizeof(uint32_t)), int(t.vertices.size() / 3),
                                   (btScalar*)t.vertices.data(), int(3 * sizeof(float)));
    btBvhTriangleMeshShape shape(&arr, true, true);
    benchmark::DoNotOptimize(&shape);
  }
}
BENCHMARK(BM_MeshBuild_Raw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Count Bullet's own allocations too; set before any Bullet object exists.
  benchmark::Initialize(&argc, argv);
  // Stops with exit code 1 if any command-line argument was not recognised.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
