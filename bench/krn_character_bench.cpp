// Virtual characters: N people walking in circles over a hilly terrain mesh of 32768 triangles
// (128 x 128 cells of 1 m, slopes up to about 20 degrees), driven the way the physics plugin
// drives them (walking velocity on the ground, gravity in the air), each update followed by one
// world step. Figures per fixed step of all N characters; "per_char" divides by N.
// The town scene adds what a game's street holds: static boxes of many sizes standing on the
// terrain (crates, steps, walls), and a third of the people standing still, as residents do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "korrin/internal/krn/krn.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kCells = 128;
constexpr float kHalf = kCells / 2.0f;

float Height(float x, float z) { return 3.0f * std::sin(x * 0.12f) * std::cos(z * 0.09f); }

struct Crowd {
  KRN_World* w = KRN_World_New(10240);
  std::vector<KRN_Character*> chars;
  std::vector<float> phase;
  std::vector<bool> idle;  // stands still
  bool town = false;

  explicit Crowd(int n, bool inTown = false) : town(inTown) {
    std::vector<float> v;
    std::vector<uint32_t> idx;
    for (int z = 0; z <= kCells; ++z)
      for (int x = 0; x <= kCells; ++x) {
        float wx = x - kHalf, wz = z - kHalf;
        v.insert(v.end(), {wx, Height(wx, wz), wz});
      }
    for (int z = 0; z < kCells; ++z)
      for (int x = 0; x < kCells; ++x) {
        uint32_t a = uint32_t(z * (kCells + 1) + x), b = a + 1, c = a + kCells + 1, d = c + 1;
        idx.insert(idx.end(), {a, c, b, b, c, d});
      }
    KRN_Shape* mesh = KRN_Shape_Mesh(v.data(), int(v.size() / 3), idx.data(), int(idx.size() / 3));
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = mesh;
    s.motion = KRN_STATIC;
    KRN_Body_Create(w, &s);
    KRN_Shape_Release(mesh);
    if (town) AddBoxes();
    KRN_Shape* capsule = KRN_Shape_Capsule(0.6f, 0.3f);
    int side = int(std::ceil(std::sqrt(float(n))));
    for (int i = 0; i < n; ++i) {
      float x = -kHalf + 8 + (kCells - 16) * float(i % side) / float(side);
      float z = -kHalf + 8 + (kCells - 16) * float(i / side) / float(side);
      float p[3] = {x, Height(x, z) + 1.0f, z};
      chars.push_back(KRN_Character_New(w, capsule, p, 0.7853982f, 0.3f));
      phase.push_back(float(i));
      idle.push_back(town && i % 3 == 2);
    }
    KRN_Shape_Release(capsule);
    for (int i = 0; i < 30; ++i) Step(float(i) * kDt);  // settle onto the ground
  }
  // 600 static boxes from knee-high steps to walls, sunk a little into the ground.
  void AddBoxes() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-kHalf + 4, kHalf - 4), size(0.1f, 1.2f);
    for (int i = 0; i < 600; ++i) {
      float x = pos(rng), z = pos(rng);
      float half[3] = {size(rng), size(rng), size(rng)};
      KRN_BodySettings s;
      KRN_BodySettings_Default(&s);
      s.shape = KRN_Shape_Box(half);
      s.transform[0] = x;
      s.transform[1] = Height(x, z) + half[1] - 0.1f;
      s.transform[2] = z;
      s.motion = KRN_STATIC;
      KRN_Body_Create(w, &s);
      KRN_Shape_Release(s.shape);
    }
  }

  ~Crowd() {
    for (KRN_Character* c : chars) KRN_Character_Delete(c);
    KRN_World_Delete(w);
  }

  void Step(float t) {
    float g[3];
    KRN_World_GetGravity(w, g);
    for (size_t i = 0; i < chars.size(); ++i) {
      KRN_Character* c = chars[i];
      float a = t * 0.5f + phase[i];
      float speed = idle[i] ? 0.0f : 1.5f;
      float walk[3] = {speed * std::cos(a), 0, speed * std::sin(a)};
      float v[3], n[3], next[3];
      KRN_Character_GetVelocity(c, v);
      KRN_Character_GetGroundNormal(c, n);
      if (KRN_Character_IsSupported(c) && n[1] >= 0.7061f && v[1] <= 0) {
        float gv[3];
        KRN_Character_GetGroundVelocity(c, gv);
        next[0] = walk[0], next[1] = gv[1], next[2] = walk[2];
      } else {
        next[0] = walk[0], next[1] = v[1] + g[1] * kDt, next[2] = walk[2];
      }
      KRN_Character_SetVelocity(c, next);
      KRN_Character_Update(c, kDt, 0.3f);
    }
    KRN_World_Step(w, kDt, 1);
    if (town) {  // as the game does every step; the buffer would grow otherwise
      KRN_ContactEvent events[256];
      while (KRN_World_DrainContacts(w, events, 256) == 256) {
      }
    }
  }
};

void BM_CharactersOnTerrain(benchmark::State& state) {
  Crowd crowd(int(state.range(0)));
  float t = 1;
  for (auto _ : state) {
    crowd.Step(t);
    t += kDt;
  }
  int grounded = 0;
  for (KRN_Character* c : crowd.chars) grounded += KRN_Character_IsSupported(c);
  state.counters["per_char"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["supported"] = grounded;
}
BENCHMARK(BM_CharactersOnTerrain)->Arg(16)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The game-like scene: terrain mesh, boxes, walkers and idle residents. Heap allocations per step
// are counted ("allocs/iter").
void BM_CharactersInTown(benchmark::State& state) {
  Crowd crowd(int(state.range(0)), true);
  float t = 1;
  for (int i = 0; i < 60; ++i, t += kDt) crowd.Step(t);  // reach steady state
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    crowd.Step(t);
    t += kDt;
  }
  bench::ReportAllocations(state, before);
  int grounded = 0;
  for (KRN_Character* c : crowd.chars) grounded += KRN_Character_IsSupported(c);
  state.counters["per_char"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["supported"] = grounded;
}
BENCHMARK(BM_CharactersInTown)->Arg(150)->Arg(420)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
