// Mutated server frames, fed to decompression and decoding as the connection does: nothing may
// crash, hang or balloon, and every failure must be one of the client's own error texts.
#include <gtest/gtest.h>

#include <random>

#include "spacetimedb-client/client/protocol/protocol.h"
#include "tests/spacetimedb-client/fixtures.h"

namespace bsatn = spacetimedb::bsatn;
namespace protocol = spacetimedb::protocol;
namespace types = spacetimedb::types;
using stdbtest::ByteVec;

namespace {

// Each row is the string acct-i, a 32-byte array filled with i, u64 i and the string name; for i
// below 10 all rows have the same length, which validPayloads relies on.
ByteVec rowBytes(int n) {
  bsatn::Writer w;
  for (int i = 0; i < n; ++i) {
    w.PutString(fmt::format("acct-{}", i));
    bsatn::WriteByteArray(w, ByteVec(32, static_cast<std::uint8_t>(i)));
    w.PutU64(static_cast<std::uint64_t>(i));
    w.PutString("name");
  }
  return w.Take();
}

std::vector<ByteVec> validPayloads() {
  static const ByteVec rows = rowBytes(6);
  // With six equal rows, one is the exact row length, so fixed size one and offsets 0, one, 2·one
  // and so on both split the data into the six rows.
  const std::size_t one = rows.size() / 6;
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < 6; ++i) offsets.push_back(i * one);
  protocol::BsatnRowList fixed{protocol::FixedSizeHint{static_cast<std::uint16_t>(one)}, rows};
  protocol::BsatnRowList byOffsets{protocol::RowOffsetsHint{offsets}, rows};
  protocol::QueryRows q{{{"account", byOffsets}, {"my_account", fixed}}};
  std::vector<protocol::QuerySetUpdate> updates{
      {1, {{"account", {protocol::PersistentTableRows{byOffsets, fixed}, protocol::EventTableRows{fixed}}}}}};
  std::array<std::uint8_t, 32> id{};
  id[5] = 5;
  // Nine valid payloads with real row lists, the seeds that every mutation starts from.
  const std::vector<protocol::ServerMessage> messages = {
      protocol::InitialConnection{types::Identity(id), types::ConnectionId(), "tok"},
      protocol::SubscribeApplied{1, 1, q},
      protocol::UnsubscribeApplied{2, 1, q},
      protocol::SubscriptionError{std::nullopt, 3, "nope"},
      protocol::TransactionUpdate{updates},
      protocol::OneOffQueryResult{4, q, std::nullopt},
      protocol::ReducerResult{5, types::Timestamp(1),
                              protocol::ReducerOk{bsatn::Bytes(rows).first(4), updates}},
      protocol::ReducerResult{6, types::Timestamp(2), protocol::ReducerErr{bsatn::Bytes(rows).first(9)}},
      protocol::ProcedureResult{protocol::ProcedureReturned{bsatn::Bytes(rows).first(8)}, types::Timestamp(3),
                                types::TimeDuration(4), 7},
  };
  std::vector<ByteVec> out;
  for (const auto& m : messages) {
    bsatn::Writer w;
    protocol::WriteServerMessage(w, m);
    out.push_back(w.Take());
  }
  return out;
}

// Only failures whose text begins with one of these prefixes are accepted; any other text fails
// the assertion.
bool isClientText(const std::string& t) {
  for (const char* prefix : {"bsatn: buffer too short for ", "bsatn: invalid tag ", "protocol: "}) {
    if (t.starts_with(prefix)) return true;
  }
  return false;
}

// Everything the connection would touch of a decoded message: every row list's rows.
std::size_t walk(const protocol::ServerMessage& m) {
  // Sums the row sizes plus each list's Len, so every row of a decoded mutant is read and the
  // result is used.
  std::size_t n = 0;
  auto list = [&](const protocol::BsatnRowList& l) {
    for (bsatn::Bytes row : l.Rows()) n += row.size();
    n += l.Len();
  };
  auto query = [&](const protocol::QueryRows& q) {
    for (const auto& t : q.Tables) list(t.Rows);
  };
  auto updates = [&](const std::vector<protocol::QuerySetUpdate>& sets) {
    for (const auto& s : sets)
      for (const auto& t : s.Tables)
        for (const auto& r : t.Rows) {
          if (const auto* p = std::get_if<protocol::PersistentTableRows>(&r)) {
            list(p->Inserts);
            list(p->Deletes);
          } else {
            list(std::get<protocol::EventTableRows>(r).Events);
          }
        }
  };
  if (const auto* x = std::get_if<protocol::SubscribeApplied>(&m)) query(x->Rows);
  if (const auto* x = std::get_if<protocol::UnsubscribeApplied>(&m); x && x->Rows) query(*x->Rows);
  if (const auto* x = std::get_if<protocol::OneOffQueryResult>(&m); x && x->Rows) query(*x->Rows);
  if (const auto* x = std::get_if<protocol::TransactionUpdate>(&m)) updates(x->QuerySets);
  if (const auto* x = std::get_if<protocol::ReducerResult>(&m)) {
    if (const auto* ok = std::get_if<protocol::ReducerOk>(&x->Outcome)) updates(ok->TransactionUpdate);
  }
  return n;
}

void mutate(ByteVec& v, std::mt19937_64& rng) {
  // Guards n of 0 so an empty vector never takes a modulo by zero.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  switch (rng() % 6) {
    case 0:  // flip a few bits
      for (int i = 0, k = 1 + static_cast<int>(rng() % 4); i < k && !v.empty(); ++i) {
        v[pick(v.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
      break;
    case 1:  // a random byte
      if (!v.empty()) v[pick(v.size())] = static_cast<std::uint8_t>(rng());
      break;
    case 2:  // truncate
      // Keeps a prefix of any length from 0 up to the full size.
      v.resize(pick(v.size() + 1));
      break;
    case 3:  // a forged count or offset
      if (v.size() >= 4) {
        // at is at most size-4 so all four bytes fit; the word goes in little-endian, half the
        // time as 0xffffffff, the largest u32 count.
        std::size_t at = pick(v.size() - 3);
        std::uint32_t x = rng() % 2 ? 0xffffffffu : static_cast<std::uint32_t>(rng());
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
      }
      break;
    case 4:  // insert random bytes
      // Inserts 1 to 8 copies of one random byte anywhere, including at the end.
      v.insert(v.begin() + static_cast<std::ptrdiff_t>(pick(v.size() + 1)), 1 + rng() % 8,
               static_cast<std::uint8_t>(rng()));
      break;
    default:  // drop a range
      if (!v.empty()) {
        std::size_t at = pick(v.size());
        // Drops at most 16 bytes, capped at what remains after at.
        std::size_t len = std::min<std::size_t>(1 + rng() % 16, v.size() - at);
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(at),
                v.begin() + static_cast<std::ptrdiff_t>(at + len));
      }
  }
}

}  // namespace

TEST(ProtocolRobustness, MutatedFramesFailWithClientTextsAndNeverCrash) {
  const std::vector<ByteVec> payloads = validPayloads();
  std::vector<ByteVec> frames;
  for (const ByteVec& p : payloads) {
    // Each payload becomes an uncompressed, a Brotli and a gzip frame, 27 frames in all.
    frames.push_back(stdbtest::Frame(0, p));
    frames.push_back(stdbtest::Frame(1, stdbtest::Brotli(p)));
    frames.push_back(stdbtest::Frame(2, stdbtest::Gzip(p)));
  }
  // Every unmutated frame decodes.
  for (const ByteVec& f : frames) {
    auto p = protocol::DecompressMessage(f);
    ASSERT_TRUE(p.has_value()) << p.error().Text();
    bsatn::Reader r(p->Data());
    ASSERT_TRUE(protocol::ReadServerMessage(r).has_value());
  }

  // The fixed seed makes a failing mutation repeat on every run.
  std::mt19937_64 rng(20261213);
  std::size_t decoded = 0, failed = 0, touched = 0;
  for (int i = 0; i < 30000; ++i) {
    ByteVec frame;
    if (i % 4 == 3) {
      // Mutate the payload, then compress it validly, so the decoder sees bad data behind good
      // compression.
      ByteVec p = payloads[rng() % payloads.size()];
      mutate(p, rng);
      const bool brotli = rng() % 2 == 0;
      // Every fourth iteration compresses at level 1 after mutating, so the damage sits inside a
      // well-formed compressed stream.
      frame = brotli ? stdbtest::Frame(1, stdbtest::Brotli(p, 1, 1))
                     : stdbtest::Frame(2, stdbtest::Gzip(p, 1, 1));
    } else {
      frame = frames[rng() % frames.size()];
      // Otherwise one to three edits hit the finished frame, so the compression tag and the
      // compressed stream can be corrupted too.
      for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) mutate(frame, rng);
    }
    auto p = protocol::DecompressMessage(frame);
    if (!p) {
      // A decompression failure must already carry a client text.
      ASSERT_TRUE(isClientText(p.error().Text())) << p.error().Text();
      ++failed;
      continue;
    }
    bsatn::Reader r(p->Data());
    auto m = protocol::ReadServerMessage(r);
    if (!m) {
      ASSERT_TRUE(isClientText(m.error().Text())) << m.error().Text();
      ++failed;
      continue;
    }
    ++decoded;
    // Decoded messages are walked as the connection would walk them, so bad hints or offsets that
    // got through are read, not just parsed.
    touched += walk(*m);
  }
  // Both paths were exercised.
  EXPECT_GT(decoded, 1000u);
  // Over 1000 of the 30000 frames must fail and over 1000 must decode, so the mutations neither
  // always break messages nor never do.
  EXPECT_GT(failed, 1000u);
  EXPECT_GT(touched, 0u);
}
