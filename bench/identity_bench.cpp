// Costs of the identity operations: a proof's signature, its check, and one export plus import of
// a key backup at the real PBKDF2 iteration count (the slow step, meant for background jobs).
#include <benchmark/benchmark.h>

#include <chrono>

#include "identity/identity.h"
#include "identity/internal.h"

namespace {

identity::Key benchKey() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x5a);
  return std::move(*identity::FromSeed(seed));
}

identity::Context benchContext() {
  identity::Context ctx;
  ctx.Database.fill(1);
  ctx.Sender.fill(2);
  ctx.Connection.fill(3);
  return ctx;
}

const auto kExpiry = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));

void BM_Sign(benchmark::State& state) {
  const identity::Key key = benchKey();
  const identity::Context ctx = benchContext();
  const std::string payload = "ysolde@example.org";
  for (auto _ : state) {
    auto proof = key.Sign(ctx, "account.set_email", identity::internal::AsBytes(payload), 7, kExpiry);
    benchmark::DoNotOptimize(proof);
  }
}
BENCHMARK(BM_Sign);

// What the database does with a proof: rebuild the message and check the signature.
void BM_Verify(benchmark::State& state) {
  const identity::Key key = benchKey();
  const identity::Context ctx = benchContext();
  const std::string payload = "ysolde@example.org";
  const auto proof = *key.Sign(ctx, "account.set_email", identity::internal::AsBytes(payload), 7, kExpiry);
  const auto pub = key.PublicKey();
  const std::int64_t micros = 1767225600LL * 1000000;
  for (auto _ : state) {
    const auto message = identity::internal::ProofMessage(ctx, pub, 7, micros, "account.set_email",
                                                          identity::internal::AsBytes(payload));
    bool ok = identity::internal::Verify(pub, message, std::span(proof).subspan(48));
    if (!ok) state.SkipWithError("proof does not verify");
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_Verify);

void BM_ExportImport(benchmark::State& state) {
  const identity::Key key = benchKey();
  for (auto _ : state) {
    auto doc = key.Export("correct horse battery staple");
    auto back = identity::Import(*doc, "correct horse battery staple");
    if (!back) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_ExportImport)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
