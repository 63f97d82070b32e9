/*
 * Pins the wire protocol to exact bytes: client messages encode to fixed little-endian layouts,
 * and every server message and nested sum variant decodes and re-encodes unchanged. Decoded row
 * lists are views into the payload, and bad tags and oversized counts fail with exact texts. Row
 * size hints split data by fixed rules, and frames lead with a compression byte.
 */
#include "spacetimedb-client/client/protocol/protocol.h"

#include <gtest/gtest.h>

#include "tests/spacetimedb-client/fixtures.h"

namespace bsatn = spacetimedb::bsatn;
namespace protocol = spacetimedb::protocol;
namespace types = spacetimedb::types;
using stdbtest::ByteVec;
using stdbtest::Hex;

namespace {

// Copies the writer's bytes so the result outlives the writer, which dies on return.
ByteVec encode(const protocol::ServerMessage& m) {
  bsatn::Writer w;
  protocol::WriteServerMessage(w, m);
  return ByteVec(w.Data().begin(), w.Data().end());
}

// The reader borrows payload and decoded row lists point into it, so payload must stay alive while
// the result is used.
korrin::Result<protocol::ServerMessage> decode(const ByteVec& payload) {
  bsatn::Reader r(payload);
  return protocol::ReadServerMessage(r);
}

// Bytes that row lists of the sample messages point into.
const ByteVec& rowData() {
  // Static, so the row lists built from it, which view these ten bytes, never outlive them.
  static const ByteVec data = Hex("01 02 03 04 05 06 07 08 09 0a");
  return data;
}

// Fixed size 4 over ten bytes gives rows [0,4) and [4,8); offsets 0, 3 and 7 give [0,3), [3,7) and
// [7,10).
protocol::BsatnRowList fixedRows() { return {protocol::FixedSizeHint{4}, rowData()}; }
protocol::BsatnRowList offsetRows() { return {protocol::RowOffsetsHint{{0, 3, 7}}, rowData()}; }

std::vector<protocol::QuerySetUpdate> sampleUpdates() {
  protocol::TableUpdate t{
      "account",
      {protocol::PersistentTableRows{fixedRows(), offsetRows()}, protocol::EventTableRows{fixedRows()}}};
  // Covers a table with both row kinds, a table with no rows and a query set with no tables.
  return {protocol::QuerySetUpdate{5, {t, protocol::TableUpdate{"empty", {}}}},
          protocol::QuerySetUpdate{6, {}}};
}

// One sample of every server message, with each variant of the nested sums.
std::vector<protocol::ServerMessage> sampleMessages() {
  std::array<std::uint8_t, 32> id{};
  id[0] = 1;
  std::array<std::uint8_t, 16> conn{};
  conn[15] = 2;
  const protocol::QueryRows rows{{{"account", fixedRows()}, {"my_account", offsetRows()}}};
  const ByteVec& d = rowData();
  std::vector<protocol::ServerMessage> out;
  out.emplace_back(protocol::InitialConnection{types::Identity(id), types::ConnectionId(conn), "token"});
  out.emplace_back(protocol::SubscribeApplied{1, 2, rows});
  out.emplace_back(protocol::UnsubscribeApplied{3, 4, rows});
  // Each optional field appears both present and absent, so both option tags get encoded.
  out.emplace_back(protocol::UnsubscribeApplied{3, 4, std::nullopt});
  out.emplace_back(protocol::SubscriptionError{7, 8, "bad query"});
  out.emplace_back(protocol::SubscriptionError{std::nullopt, 8, "bad query"});
  out.emplace_back(protocol::TransactionUpdate{sampleUpdates()});
  out.emplace_back(protocol::OneOffQueryResult{9, rows, std::nullopt});
  out.emplace_back(protocol::OneOffQueryResult{9, std::nullopt, "no such table"});
  // Each reducer outcome is built on its own line: one nested aggregate list confuses g++'s
  // uninitialised-use analysis in sanitizer builds.
  const protocol::ReducerOutcome outcomes[] = {
      protocol::ReducerOk{bsatn::Bytes(d).first(2), sampleUpdates()},
      protocol::ReducerOkEmpty{},
      protocol::ReducerErr{bsatn::Bytes(d).first(3)},
      protocol::ReducerInternalError{"boom"},
  };
  // All four outcomes share request id 10 and a negative timestamp, so the signed time field is
  // exercised.
  for (const auto& o : outcomes) {
    protocol::ReducerResult r;
    r.RequestID = 10;
    r.Timestamp = types::Timestamp(-3);
    r.Outcome = o;
    out.emplace_back(std::move(r));
  }
  out.emplace_back(protocol::ProcedureResult{protocol::ProcedureReturned{bsatn::Bytes(d).first(8)},
                                             types::Timestamp(7), types::TimeDuration(-8), 11});
  out.emplace_back(protocol::ProcedureResult{protocol::ProcedureInternalError{"fail"}, types::Timestamp(7),
                                             types::TimeDuration(8), 12});
  return out;
}

}  // namespace

TEST(ProtocolClientMessages, EncodeWithTheFieldOrdersAndWidthsTheServerAccepts) {
  const ByteVec args = Hex("aa bb cc");
  protocol::Subscribe sub;
  sub.RequestID = 1;
  sub.QuerySetID = 1;
  protocol::Subscribe sub2;
  sub2.RequestID = 2;
  sub2.QuerySetID = 3;
  sub2.QueryStrings = {"a", "bc"};
  protocol::Unsubscribe unsub;
  unsub.RequestID = 4;
  unsub.QuerySetID = 5;
  protocol::OneOffQuery q;
  q.RequestID = 6;
  q.QueryString = "x";
  protocol::CallReducer call;
  call.RequestID = 7;
  call.Reducer = "link_account";
  call.Args = args;
  protocol::CallProcedure proc;
  proc.RequestID = 8;
  proc.Procedure = "connection_ping";
  proc.Args = args;

  // Layout: a tag byte, u32 fields little-endian, strings as a u32 length then bytes, string lists
  // as a u32 count then strings; sub2 reads tag 0, request 2, query set 3, count 2, then "a" with
  // length 1 and "bc" with length 2.
  const std::pair<const bsatn::Serializable*, ByteVec> cases[] = {
      {&sub, Hex("00 01000000 01000000 00000000")},
      {&sub2, Hex("00 02000000 03000000 02000000 01000000 61 02000000 6263")},
      {&unsub, Hex("01 04000000 05000000 00")},
      {&q, Hex("02 06000000 01000000 78")},
      {&call,
       [&] {
         // Tag 3, request 7, a zero byte, then the name length 0x0c = 12 for link_account, the
         // name, and the args as length 3 followed by aabbcc.
         ByteVec v = Hex("03 07000000 00 0c000000");
         for (char c : std::string("link_account")) v.push_back(static_cast<std::uint8_t>(c));
         ByteVec tail = Hex("03000000 aabbcc");
         v.insert(v.end(), tail.begin(), tail.end());
         return v;
       }()},
      {&proc,
       [&] {
         // Same shape with tag 4 and length 0x0f = 15 for connection_ping.
         ByteVec v = Hex("04 08000000 00 0f000000");
         for (char c : std::string("connection_ping")) v.push_back(static_cast<std::uint8_t>(c));
         ByteVec tail = Hex("03000000 aabbcc");
         v.insert(v.end(), tail.begin(), tail.end());
         return v;
       }()},
  };
  for (const auto& [msg, want] : cases) EXPECT_EQ(bsatn::Encode(*msg), want);
}

TEST(ProtocolServerMessages, EveryMessageRoundTrips) {
  for (const protocol::ServerMessage& m : sampleMessages()) {
    // Names the variant index in any failure.
    SCOPED_TRACE(m.index());
    ByteVec bytes = encode(m);
    bytes.push_back(0x77);  // trailing bytes are ignored
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
    EXPECT_EQ(decoded->index(), m.index());
    ByteVec again = encode(*decoded);
    // Re-encoding must reproduce the bytes without the trailing 0x77, so no field is lost or
    // altered in the round trip.
    EXPECT_EQ(again, ByteVec(bytes.begin(), bytes.end() - 1));
  }
}

TEST(ProtocolServerMessages, RowDataIsAViewIntoThePayload) {
  ByteVec bytes = encode(protocol::SubscribeApplied{1, 2, {{{"account", fixedRows()}}}});
  auto m = decode(bytes);
  ASSERT_TRUE(m.has_value());
  const auto& rows = std::get<protocol::SubscribeApplied>(*m).Rows.Tables.at(0).Rows;
  // Decoding must not copy rows: the row data lies inside bytes, and each row starts inside the
  // row data.
  EXPECT_GE(rows.RowsData.data(), bytes.data());
  EXPECT_LE(rows.RowsData.data() + rows.RowsData.size(), bytes.data() + bytes.size());
  for (bsatn::Bytes row : rows.Rows()) {
    EXPECT_GE(row.data(), rows.RowsData.data());
  }
}

TEST(ProtocolServerMessages, LayoutsOfOptionalsAndEmptyOutcomes) {
  // A subscription error without request id: 01 follows the message tag, then the query set id.
  EXPECT_EQ(encode(protocol::SubscriptionError{std::nullopt, 8, ""}), Hex("03 01 08000000 00000000"));
  // The empty reducer outcome consumes nothing after its tag.
  ByteVec okEmpty = Hex("06 0a000000 0400000000000000 01 ff ff");
  // Bytes: tag 6, request id 10, timestamp 4 as eight bytes, outcome tag 1 for the empty outcome,
  // then two ff bytes the reader must leave alone, so Pos ends two short of the size.
  bsatn::Reader r(okEmpty);
  auto m = protocol::ReadServerMessage(r);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(
      std::holds_alternative<protocol::ReducerOkEmpty>(std::get<protocol::ReducerResult>(*m).Outcome));
  EXPECT_EQ(r.Pos(), okEmpty.size() - 2);
  // The procedure result's request id comes last.
  ByteVec proc = encode(protocol::ProcedureResult{protocol::ProcedureReturned{}, types::Timestamp(0),
                                                  types::TimeDuration(0), 0x01020304});
  // 0x01020304 is written little-endian, so the last four bytes read 04 03 02 01.
  EXPECT_EQ(ByteVec(proc.end() - 4, proc.end()), Hex("04030201"));
}

TEST(ProtocolServerMessages, UnknownTagsNameTheirSum) {
  // Each input is valid up to one out-of-range tag. For example, 03 05 is a subscription error
  // whose option tag is 5, 06 … 04 is a reducer result with outcome tag 4 past the four outcomes 0
  // to 3, and 07 02 shows the procedure status comes first.
  const std::pair<ByteVec, const char*> cases[] = {
      {Hex("08"), "bsatn: invalid tag 8 for sum type ServerMessage"},
      {Hex("03 05"), "bsatn: invalid tag 5 for sum type Option"},
      {Hex("01 01000000 02000000 01000000 01000000 61 02"), "bsatn: invalid tag 2 for sum type RowSizeHint"},
      {Hex("04 01000000 00000000 01000000 01000000 61 01000000 02"),
       "bsatn: invalid tag 2 for sum type TableUpdateRows"},
      {Hex("05 01000000 02"), "bsatn: invalid tag 2 for sum type OneOffQueryResult.result"},
      {Hex("06 01000000 0000000000000000 04"), "bsatn: invalid tag 4 for sum type ReducerOutcome"},
      {Hex("07 02"), "bsatn: invalid tag 2 for sum type ProcedureStatus"},
  };
  for (const auto& [bytes, text] : cases) {
    auto m = decode(bytes);
    ASSERT_FALSE(m.has_value()) << text;
    EXPECT_EQ(m.error().Text(), text);
  }
}

TEST(ProtocolServerMessages, HugeCountsFailShortWithoutReservingForThem) {
  // Decoding must fail at the first missing element rather than allocate for the announced count.
  // In the third case, tag 00 is a fixed hint whose u16 size is 0400 = 4, followed by a row-data
  // length of 2^32-1 with only one byte left.
  const std::pair<ByteVec, const char*> cases[] = {
      // A transaction update announcing 2^32-1 query sets and holding none.
      {Hex("04 ffffffff"), "bsatn: buffer too short for u32: expected 4 bytes, got 0"},
      // A row list announcing 2^32-1 offsets with one present.
      {Hex("01 01000000 02000000 01000000 01000000 61 01 ffffffff 0000000000000000"),
       "bsatn: buffer too short for u64: expected 8 bytes, got 0"},
      // Row data longer than the message.
      {Hex("01 01000000 02000000 01000000 01000000 61 00 0400 ffffffff 00"),
       "bsatn: buffer too short for bytes: expected 4294967295 bytes, got 1"},
  };
  for (const auto& [bytes, text] : cases) {
    auto m = decode(bytes);
    ASSERT_FALSE(m.has_value()) << text;
    EXPECT_EQ(m.error().Text(), text);
  }
}

TEST(ProtocolRowList, SplitsRowsByTheHint) {
  const ByteVec data = Hex("00 01 02 03 04 05 06 07 08 09");
  struct Case {
    const char* name;
    protocol::RowSizeHint hint;
    std::vector<std::pair<std::size_t, std::size_t>> rows;  // [begin, end)
    std::size_t len;
  };
  // Fixed size n gives floor(size/n) rows and drops the rest: 10/4 gives 2 rows covering 8 bytes,
  // and n = 0 or n > size gives none. Each offset starts a row ending at the next offset or at the
  // data end. A row ending before it starts or past the data is skipped, as 5 then 2 in {5,2,8}
  // shows. Len counts rows for fixed hints and offsets for offset hints, skipped or not.
  const Case cases[] = {
      {"fixed 4 drops the tail", protocol::FixedSizeHint{4}, {{0, 4}, {4, 8}}, 2},
      {"fixed 5 splits exactly", protocol::FixedSizeHint{5}, {{0, 5}, {5, 10}}, 2},
      {"fixed 10 is one row", protocol::FixedSizeHint{10}, {{0, 10}}, 1},
      {"fixed 0 has no rows", protocol::FixedSizeHint{0}, {}, 0},
      {"fixed larger than the data", protocol::FixedSizeHint{11}, {}, 0},
      {"offsets 0 and 4", protocol::RowOffsetsHint{{0, 4}}, {{0, 4}, {4, 10}}, 2},
      {"offsets beyond the data are skipped", protocol::RowOffsetsHint{{0, 12}}, {}, 2},
      {"descending offsets are skipped", protocol::RowOffsetsHint{{5, 2, 8}}, {{2, 8}, {8, 10}}, 3},
      {"offset at the end gives an empty last row",
       protocol::RowOffsetsHint{{0, 10}},
       {{0, 10}, {10, 10}},
       2},
      {"huge offset", protocol::RowOffsetsHint{{~0ull}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::BsatnRowList l{c.hint, data};
    auto rows = l.Rows();
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].data(), data.data() + c.rows[i].first);
      EXPECT_EQ(rows[i].size(), c.rows[i].second - c.rows[i].first);
    }
    EXPECT_EQ(l.Len(), c.len);
  }
  // With no data at all, no rows come out and Len is 0 despite the two offsets.
  protocol::BsatnRowList empty{protocol::RowOffsetsHint{{0, 1}}, {}};
  EXPECT_TRUE(empty.Rows().empty());
  EXPECT_EQ(empty.Len(), 0u);
}

TEST(ProtocolFrames, UncompressedFramesAndFramingErrors) {
  ByteVec justTag = Hex("00");
  // A lone none tag gives an empty payload, which then fails at the message tag.
  auto p = protocol::DecompressMessage(justTag);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->Data().empty());
  bsatn::Reader r(p->Data());
  auto m = protocol::ReadServerMessage(r);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().Text(), "bsatn: buffer too short for u8: expected 1 bytes, got 0");

  ByteVec plain = Hex("00 08 09");
  auto v = protocol::DecompressMessage(plain);
  ASSERT_TRUE(v.has_value());
  // Tag 0 payloads are a view of the frame past its first byte, not a copy.
  EXPECT_TRUE(v->IsView());
  EXPECT_EQ(v->Data().data(), plain.data() + 1);

  // An empty frame and tag 3 both fail; 0, 1 and 2 are none, Brotli and gzip.
  EXPECT_EQ(protocol::DecompressMessage({}).error().Text(), "protocol: empty message");
  ByteVec three = Hex("03 00");
  EXPECT_EQ(protocol::DecompressMessage(three).error().Text(), "protocol: unknown compression tag: 3");
}
