// Physics interface benchmark: one 1/60 s step of a world with N four-wheeled cars driving in
// circles on a flat ground (every wheel casts, springs and grips every step), for each wheel tester.
// The _Plain twin steps the same chassis without vehicles, so the vehicles' own cost shows as the
// difference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "korrin/internal/krn/krn.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Fleet {
  KRN_World* w = nullptr;
  std::vector<KRN_BodyID> cars;
  ~Fleet() { KRN_World_Delete(w); }
};

void Build(Fleet& f, int n, int tester, bool vehicles) {
  f.w = KRN_World_New(uint32_t(n + 16));
  float ground[3] = {1000, 0.5f, 1000};
  KRN_BodySettings s;
  KRN_BodySettings_Default(&s);
  s.shape = KRN_Shape_Box(ground);
  s.transform[1] = -0.5f;
  s.motion = KRN_STATIC;
  KRN_Body_Create(f.w, &s);
  KRN_Shape_Release(s.shape);

  float half[3] = {0.9f, 0.3f, 2.0f};
  KRN_Shape* chassis = KRN_Shape_Box(half);
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  d.tester = tester;
  KRN_WheelDesc wheels[4];
  const float at[4][3] = {
      {0.8f, -0.1f, 1.4f}, {-0.8f, -0.1f, 1.4f}, {0.8f, -0.1f, -1.4f}, {-0.8f, -0.1f, -1.4f}};
  for (int i = 0; i < 4; ++i) {
    KRN_WheelDesc_Default(&wheels[i]);
    for (int k = 0; k < 3; ++k) wheels[i].position[k] = at[i][k];
    wheels[i].maxSteer = i < 2 ? 0.5f : 0;
  }
  KRN_Differential rear;
  KRN_Differential_Default(&rear);
  rear.left = 2;
  rear.right = 3;
  int side = int(std::ceil(std::sqrt(float(n))));
  for (int i = 0; i < n; ++i) {
    KRN_BodySettings_Default(&s);
    s.shape = chassis;
    s.mass = 1500;
    s.transform[0] = float(i % side) * 30.0f;
    s.transform[1] = 0.8f;
    s.transform[2] = float(i / side) * 30.0f;
    s.allowSleeping = vehicles ? 1 : 0;  // the plain twin's chassis stay awake on the ground too
    KRN_BodyID id = KRN_Body_Create(f.w, &s);
    if (vehicles) {
      KRN_Vehicle_Create(f.w, id, &d, wheels, 4, &rear, 1, nullptr, 0);
      KRN_Vehicle_SetInput(f.w, id, 0.5f, i % 2 ? 0.4f : -0.4f, 0, 0);
    } else {
      KRN_Body_Activate(f.w, id);
    }
    f.cars.push_back(id);
  }
  KRN_Shape_Release(chassis);
  // Settle and get moving before measuring.
  for (int i = 0; i < 120; ++i) KRN_World_Step(f.w, kDt, 1);
}

void Step(benchmark::State& state, int tester, bool vehicles) {
  Fleet f;
  int n = int(state.range(0));
  Build(f, n, tester, vehicles);
  for (auto _ : state) benchmark::DoNotOptimize(KRN_World_Step(f.w, kDt, 1));
  state.counters["vehicles"] = float(n);
  state.counters["us/vehicle"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StepVehicles_Ray(benchmark::State& s) { Step(s, KRN_TEST_RAY, true); }
void BM_StepVehicles_Cylinder(benchmark::State& s) { Step(s, KRN_TEST_CYLINDER, true); }
void BM_StepVehicles_Sphere(benchmark::State& s) { Step(s, KRN_TEST_SPHERE, true); }
void BM_StepVehicles_Plain(benchmark::State& s) { Step(s, KRN_TEST_RAY, false); }

BENCHMARK(BM_StepVehicles_Ray)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepVehicles_Cylinder)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepVehicles_Sphere)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepVehicles_Plain)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
