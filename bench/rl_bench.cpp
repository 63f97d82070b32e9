// rl layer benchmarks: the maths every transform and bone goes through, and text measurement,
// which the game's shrink-to-fit labels call many times per frame.
#include <benchmark/benchmark.h>

#include "korrin/platform/core.h"

namespace {

void BM_MatrixMultiply(benchmark::State& state) {
  rl::Matrix a = rl::MatrixMultiply(rl::MatrixRotateY(0.3f), rl::MatrixTranslate(1, 2, 3));
  rl::Matrix b = rl::MatrixScale(2, 2, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    b = rl::MatrixMultiply(a, b);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_MatrixMultiply);

void BM_MatrixDecompose(benchmark::State& state) {
  rl::Matrix m = rl::MatrixMultiply(rl::MatrixMultiply(rl::MatrixScale(1, 2, 3), rl::MatrixRotateX(0.7f)),
                                    rl::MatrixTranslate(4, 5, 6));
  rl::Vector3 t, s;
  rl::Quaternion q;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m);
    rl::MatrixDecompose(m, &t, &q, &s);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_MatrixDecompose);

void BM_QuaternionSlerp(benchmark::State& state) {
  rl::Quaternion a = rl::QuaternionFromAxisAngle({0, 1, 0}, 0.2f);
  rl::Quaternion b = rl::QuaternionFromAxisAngle({1, 0, 0}, 1.9f);
  float t = 0.37f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    rl::Quaternion q = rl::QuaternionSlerp(a, b, t);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_QuaternionSlerp);

void BM_MeasureTextEx(benchmark::State& state) {
  const rl::Font& font = rl::GetFontDefault();
  const char* text = "Deliver the crate to the harbour office";  // 39 glyphs
  for (auto _ : state) {
    rl::Vector2 m = rl::MeasureTextEx(font, text, 18, 1);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MeasureTextEx);

}  // namespace

BENCHMARK_MAIN();
