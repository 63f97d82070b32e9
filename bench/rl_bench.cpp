// rl layer benchmarks: the maths every transform and bone goes through, and text measurement,
// which the game's shrink-to-fit labels call many times per frame; and image decoding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "korrin/platform/core.h"
#include "tools/assetgen/assetgen.h"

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

// A shipped skin tone (128×128 RGB, as the generator writes it): what a wardrobe load decodes.
void BM_DecodeShippedTone(benchmark::State& state) {
  const std::vector<std::uint8_t> png = assetgen::EncodePng(assetgen::MakeToneImage(assetgen::Tones()[0]));
  for (auto _ : state) {
    auto img = rl::LoadImageDataFromMemory(png, "tone");
    benchmark::DoNotOptimize(img);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 128 * 128 * 3);
}
BENCHMARK(BM_DecodeShippedTone);

// A 512×512 RGBA picture with detail in every row, written by the platform's own PNG writer.
void BM_DecodeDetailed512(benchmark::State& state) {
  rl::Image src = rl::GenImageColor(512, 512, rl::WHITE);
  for (size_t i = 0; i < src.data.size(); ++i) src.data[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
  const std::string path = "/tmp/rl_bench_detailed512.png";
  if (!rl::ExportImage(src, path.c_str())) state.SkipWithError("cannot write the picture");
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> png{std::istreambuf_iterator<char>(in), {}};
  std::remove(path.c_str());
  for (auto _ : state) {
    auto img = rl::LoadImageDataFromMemory(png, "detailed");
    benchmark::DoNotOptimize(img);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_DecodeDetailed512);

}  // namespace

// A slow frame's typing on the headless backend: `range(0)` letters (press, character, release)
// arrive, then the frame ends and the next one reads them (past 1024 the rest wait; past the key
// bound the newest go, so a 200,001-event flood measures the bound's cost too).
void BM_TypingOfOneSlowFrame(benchmark::State& state) {
  auto backend = std::make_shared<rl::HeadlessBackend>();
  rl::UseBackend(backend);
  rl::InitWindow(64, 64, "bench");
  const int letters = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < letters; ++i) {
      backend->KeyDown(rl::KEY_A + i % 26);
      backend->Char(static_cast<unsigned>('a' + i % 26));
      backend->KeyUp(rl::KEY_A + i % 26);
    }
    int read = 0;
    for (int f = 0; f < 4; ++f) {
      rl::BeginDrawing();
      rl::EndDrawing();
      while (rl::GetKeyPressed() != 0) ++read;
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * letters * 3);
  rl::CloseWindow();
  rl::UseBackend(nullptr);
}
BENCHMARK(BM_TypingOfOneSlowFrame)->Arg(0)->Arg(42)->Arg(200)->Arg(66667);

BENCHMARK_MAIN();
