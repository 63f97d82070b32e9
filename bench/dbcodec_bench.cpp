// The database client's hot paths: encoding a reducer call, decoding rows and messages,
// decompressing frames (and refusing a bomb), and applying rows to the cache.
#include <benchmark/benchmark.h>

#include "bindings/bindings.h"
#include "spacetimedb-client/client/protocol/protocol.h"
#include "tests/spacetimedb-client/fixtures.h"

namespace bsatn = spacetimedb::bsatn;
namespace cache = spacetimedb::cache;
namespace protocol = spacetimedb::protocol;
using stdbtest::ByteVec;

namespace {

// Builds row i with every field taken from i. For i = 300 the string is "acct-00000300", the 32
// bytes are each 44 (300 truncated to 8 bits), and the name is "Player 300". Rows therefore differ
// from each other, and names lengthen as i grows.
bindings::Account account(std::size_t i) {
  return bindings::Account{fmt::format("acct-{:08}", i), ByteVec(32, static_cast<std::uint8_t>(i)), i,
                           fmt::format("Player {}", i)};
}

// `n` encoded account rows packed together, and their start offsets.
struct Packed {
  ByteVec data;
  std::vector<std::uint64_t> offsets;
};
// Each offset is the writer's length just before that row is written, so offsets[i] is where row i
// starts in data. Rows are not all one size because the names grow with i.
Packed packedAccounts(std::size_t n) {
  Packed p;
  bsatn::Writer w;
  for (std::size_t i = 0; i < n; ++i) {
    p.offsets.push_back(w.Len());
    account(i).WriteBsatn(w);
  }
  p.data = w.Take();
  return p;
}

// Wraps all packed rows as the inserts of a single table named account, with an empty deletes
// list, and encodes that as a server message. The payload size therefore grows with the row count.
ByteVec transactionUpdate(const Packed& rows) {
  protocol::BsatnRowList inserts{protocol::RowOffsetsHint{rows.offsets}, rows.data};
  protocol::BsatnRowList none{protocol::RowOffsetsHint{}, {}};
  protocol::TransactionUpdate m{{{1, {{"account", {protocol::PersistentTableRows{inserts, none}}}}}}};
  bsatn::Writer w;
  protocol::WriteServerMessage(w, m);
  return w.Take();
}

void BM_EncodeCallReducer(benchmark::State& state) {
  bindings::SetAccountDisplayNameArgs args;
  args.DisplayName = "Ysolde of Ravuvido";
  args.Proof = ByteVec(112, 0x5a);
  for (auto _ : state) {
    // Both encodings are timed each round: first the arguments on their own, then the call that
    // carries their bytes.
    ByteVec encodedArgs = bsatn::Encode(args);
    protocol::CallReducer call;
    call.RequestID = 7;
    call.Reducer = bindings::SetAccountDisplayNameReducer;
    call.Args = encodedArgs;
    ByteVec msg = bsatn::Encode(call);
    benchmark::DoNotOptimize(msg.data());
  }
}
BENCHMARK(BM_EncodeCallReducer);

void BM_DecodeAccountRow(benchmark::State& state) {
  const ByteVec row = bsatn::Encode(account(12345));
  for (auto _ : state) {
    bsatn::Reader r(row);
    auto a = bindings::ReadAccount(r);
    benchmark::DoNotOptimize(a);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * row.size()));
}
BENCHMARK(BM_DecodeAccountRow);

// Decodes the message and splits every row list into its rows, as the connection does before
// it decodes rows for the cache.
void BM_ReadTransactionUpdate(benchmark::State& state) {
  const Packed rows = packedAccounts(static_cast<std::size_t>(state.range(0)));
  const ByteVec payload = transactionUpdate(rows);
  // Kept outside the loop and summed over every round, so each round's result feeds a value the
  // compiler must keep.
  std::size_t split = 0;
  for (auto _ : state) {
    bsatn::Reader r(payload);
    auto m = protocol::ReadServerMessage(r);
    // std::get throws if the decoded message is another alternative. The payload built above is a
    // TransactionUpdate.
    const auto& update = std::get<protocol::TransactionUpdate>(*m);
    for (const auto& set : update.QuerySets)
      for (const auto& table : set.Tables)
        for (const auto& entry : table.Rows)
          split += std::get<protocol::PersistentTableRows>(entry).Inserts.Rows().size();
    benchmark::DoNotOptimize(split);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_ReadTransactionUpdate)->Arg(1000)->Arg(10000)->Arg(100000);

// A 1 MiB payload of account rows, compressed as the server would.
void decompress(benchmark::State& state, std::uint8_t tag) {
  Packed rows = packedAccounts(20000);
  ByteVec payload = transactionUpdate(rows);
  // Pads with zeros or truncates, so the payload is exactly 1 MiB whatever the encoded size of the
  // 20000 rows.
  payload.resize(1 << 20, 0);
  // Tag 1 takes the Brotli branch and any other tag takes gzip. main passes 1 and 2.
  const ByteVec frame =
      stdbtest::Frame(tag, tag == 1 ? stdbtest::Brotli(payload, 1, 5) : stdbtest::Gzip(payload, 1, 6));
  for (auto _ : state) {
    auto p = protocol::DecompressMessage(frame);
    benchmark::DoNotOptimize(p->Data().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

// Members of 1 MiB of zeros, one past the bound: fails at the bound, never beyond it.
void BM_DecompressBomb(benchmark::State& state) {
  const ByteVec member = stdbtest::Gzip(ByteVec(1 << 20, 0), 1, 9);
  ByteVec body;
  // Appends one member more than the bound in MiB, because the loop runs from 0 to
  // MaxDecompressedBytes >> 20 inclusive. A bound of 16 MiB would give 17 members and 17 MiB of
  // output.
  for (std::size_t i = 0; i <= protocol::MaxDecompressedBytes >> 20; ++i) {
    body.insert(body.end(), member.begin(), member.end());
  }
  const ByteVec frame = stdbtest::Frame(2, body);
  for (auto _ : state) {
    auto p = protocol::DecompressMessage(frame);
    // A successful decompression means the bound was not held, so the run is marked failed rather
    // than reported as a timing.
    if (p) state.SkipWithError("bomb was not refused");
  }
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_DecompressBomb)->Unit(benchmark::kMillisecond);

void BM_CacheApplyInsert(benchmark::State& state) {
  const Packed rows = packedAccounts(static_cast<std::size_t>(state.range(0)));
  protocol::BsatnRowList list{protocol::RowOffsetsHint{rows.offsets}, rows.data};
  // Rows are split once before the loop, so only applying them is measured.
  const std::vector<bsatn::Bytes> views = list.Rows();
  std::size_t told = 0;
  for (auto _ : state) {
    // A fresh cache per round, made and dropped outside the timed part.
    state.PauseTiming();
    auto cc = std::make_unique<cache::ClientCache>();
    auto b = std::make_unique<bindings::ModuleBindings>(bindings::NewModuleBindings(*cc));
    // The callback only increments a counter, which keeps listener cost small inside the timed
    // part.
    b->Account.OnInsert([&](const bindings::Account&) { ++told; });
    state.ResumeTiming();
    cache::ApplyInserts(*b->Account.Inner(), views);
    state.PauseTiming();
    // The bindings, made over the cache, are dropped first, then the cache. Both drops happen with
    // timing paused.
    b.reset();
    cc.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(told);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_CacheApplyInsert)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  // Registered by hand because decompress takes the frame tag as an extra argument, which the
  // plain BENCHMARK macro cannot pass.
  benchmark::RegisterBenchmark("BM_Decompress/gzip/1MiB", decompress, std::uint8_t{2});
  benchmark::RegisterBenchmark("BM_Decompress/brotli/1MiB", decompress, std::uint8_t{1});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
