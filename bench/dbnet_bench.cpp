// One procedure call at a time through the whole client: encode, command loop, transport,
// loopback, the peer's answer, reader, decode, answer slot. Reports the median and the 99th
// percentile of 1,000 calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "spacetimedb-client/client/conn/client.h"
#include "tests/spacetimedb-client/peer.h"

namespace client = spacetimedb::client;
namespace slog = spacetimedb::log;
using stdbtest::ByteVec;

namespace {

// Encodes to exactly the 8 bytes of the nonce, which the peer below reads back off the end of the
// call message.
struct PingArgs : spacetimedb::bsatn::Serializable {
  std::uint64_t nonce = 0;
  void WriteBsatn(spacetimedb::bsatn::Writer& w) const override { w.PutU64(nonce); }
};

void BM_LoopbackRoundTrip(benchmark::State& state) {
  // Answers every procedure call with its own 8 argument bytes, as "connection_ping" does.
  stdbtest::Database db({}, [](const ByteVec& m) -> stdbtest::Reply {
    // Only messages whose first byte is 4 are answered; any other gets an empty reply.
    if (m[0] != 4) return {};
    // Reads bytes 1 to 4 as the request id, low byte first: bytes 07 00 00 00 give 7. The top byte
    // is cast before its shift so that it is not shifted as a signed int.
    const std::uint32_t id = m[1] | m[2] << 8 | m[3] << 16 | static_cast<std::uint32_t>(m[4]) << 24;
    spacetimedb::bsatn::Bytes args(m.data() + m.size() - 8, 8);
    return {{stdbtest::frame(stdbtest::protocol::ProcedureResult{stdbtest::protocol::ProcedureReturned{args},
                                                                 stdbtest::types::Timestamp(0),
                                                                 stdbtest::types::TimeDuration(0), id})}};
  });
  spacetimedb::ws::Settings quiet;
  quiet.Logger = slog::Logger([](std::string_view) {});
  auto conn = client::NewDbConnection()
                  .WithUri(db.Uri())
                  .WithDatabaseName("velmora")
                  .WithTransportSettings(quiet)
                  .Build(korrin::Context::Background());
  if (!conn) {
    state.SkipWithError(conn.error().Text().c_str());
    return;
  }
  // Run drives the connection on its own thread while the loop below calls from this one.
  // Disconnect comes before join so that the thread can end.
  std::jthread loop([&] { (*conn)->Run(korrin::Context::Background()); });
  std::vector<double> micros;
  PingArgs args;
  for (auto _ : state) {
    // Iterations(1) gives one round, and clearing here keeps the counters to a single round's 1000
    // calls.
    micros.clear();
    for (int i = 0; i < 1000; ++i) {
      args.nonce = static_cast<std::uint64_t>(i);
      const auto t0 = std::chrono::steady_clock::now();
      auto r = (*conn)->CallProcedure(korrin::Context::Background(), "connection_ping", &args);
      const auto t1 = std::chrono::steady_clock::now();
      if (!r) {
        state.SkipWithError(r.error().Text().c_str());
        break;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  (*conn)->Disconnect();
  loop.join();
  // If the first call failed, nothing was recorded and no counters are set.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // With 1000 samples these are indexes 500 and 990 of the sorted times.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_LoopbackRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
