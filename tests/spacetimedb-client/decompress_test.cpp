/*
 * These tests cover protocol::DecompressMessage on framed payloads: frame tag 2 carries gzip and
 * tag 1 carries Brotli. For each codec they check round trips, exact error texts on broken
 * streams, the MaxDecompressedBytes bound, and the optional stop callback that is asked between
 * steps of output. payloadOf and errorOf reduce each result to bytes or error text, so cases
 * compare plain values. A failure never yields a partial payload.
 */
#include <gtest/gtest.h>

#include "spacetimedb-client/client/protocol/protocol.h"
#include "tests/spacetimedb-client/fixtures.h"

namespace protocol = spacetimedb::protocol;
using stdbtest::ByteVec;

namespace {

// Gives deterministic, varied bytes, so the compressed output is not trivial.
ByteVec sample(std::size_t n) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  return v;
}

// Success becomes "ok", so a case that wrongly succeeds still shows a readable mismatch.
std::string errorOf(const ByteVec& frame) {
  auto p = protocol::DecompressMessage(frame);
  return p ? std::string("ok") : p.error().Text();
}

// Records the error but goes on with an empty payload, so the following checks still run.
ByteVec payloadOf(const ByteVec& frame) {
  auto p = protocol::DecompressMessage(frame);
  if (!p) ADD_FAILURE() << p.error().Text();
  return p ? ByteVec(p->Data().begin(), p->Data().end()) : ByteVec{};
}

// `drop` must not exceed the vector's size.
ByteVec cut(ByteVec v, std::size_t drop) {
  v.resize(v.size() - drop);
  return v;
}

}  // namespace

TEST(ProtocolGzip, DecodesWholeStreamsAndEveryMember) {
  const ByteVec a = sample(100000), b = stdbtest::Text("second member");
  EXPECT_EQ(payloadOf(stdbtest::Frame(2, stdbtest::Gzip(a))), a);
  ByteVec two = stdbtest::Gzip(a);
  ByteVec gb = stdbtest::Gzip(b);
  two.insert(two.end(), gb.begin(), gb.end());
  ByteVec both = a;
  both.insert(both.end(), b.begin(), b.end());
  // Two concatenated gzip members decode to their payloads joined in order.
  EXPECT_EQ(payloadOf(stdbtest::Frame(2, two)), both);
  EXPECT_EQ(payloadOf(stdbtest::Frame(2, stdbtest::Gzip(ByteVec{}))), ByteVec{});
}

TEST(ProtocolGzip, BrokenStreamsFailWithoutAPartialPayload) {
  const ByteVec gz = stdbtest::Gzip(sample(5000));
  ByteVec badCrc = gz;
  badCrc[badCrc.size() - 6] ^= 0x01;  // inside the CRC-32 of the trailer
  ByteVec badLength = gz;
  // The last byte belongs to the gzip length field in the trailer, and a wrong length is reported
  // as a checksum failure too.
  badLength[badLength.size() - 1] ^= 0x01;
  ByteVec badMagic = gz;
  badMagic[1] = 0x8c;
  ByteVec badMethod = gz;
  // In the gzip header, byte 2 is the compression method. Any method but deflate is refused as an
  // invalid header.
  badMethod[2] = 7;
  ByteVec trailingJunk = gz;
  // One stray byte after a whole member is read as the start of another member, so it fails as a
  // header error without the "init" prefix.
  trailingJunk.push_back(0x00);
  ByteVec corrupt = gz;
  corrupt[12] = 0xff;
  corrupt[13] = 0xff;
  // The "gzip init" prefix marks failures in the first member's header. Five bytes or fewer, or no
  // bytes at all, never reach the data.
  const std::pair<ByteVec, const char*> cases[] = {
      {stdbtest::Frame(2, badCrc), "protocol: gzip: invalid checksum"},
      {stdbtest::Frame(2, badLength), "protocol: gzip: invalid checksum"},
      {stdbtest::Frame(2, cut(gz, 4)), "protocol: gzip: unexpected EOF"},
      {stdbtest::Frame(2, cut(gz, gz.size() / 2)), "protocol: gzip: unexpected EOF"},
      {stdbtest::Frame(2, cut(gz, gz.size() - 12)), "protocol: gzip: unexpected EOF"},
      {stdbtest::Frame(2, cut(gz, gz.size() - 5)), "protocol: gzip init: unexpected EOF"},
      {stdbtest::Frame(2, {}), "protocol: gzip init: EOF"},
      {stdbtest::Frame(2, badMagic), "protocol: gzip init: gzip: invalid header"},
      {stdbtest::Frame(2, badMethod), "protocol: gzip init: gzip: invalid header"},
      {stdbtest::Frame(2, trailingJunk), "protocol: gzip: invalid header"},
  };
  for (const auto& [frame, text] : cases) EXPECT_EQ(errorOf(frame), text) << frame.size();
  // Only the prefix is checked, since the exact message for the overwritten bytes 12 and 13 is not
  // fixed by this test.
  EXPECT_TRUE(errorOf(stdbtest::Frame(2, corrupt)).starts_with("protocol: gzip: "))
      << errorOf(stdbtest::Frame(2, corrupt));
}

TEST(ProtocolBrotli, DecodesAndRefusesBrokenStreams) {
  const ByteVec a = sample(200000);
  const ByteVec br = stdbtest::Brotli(a);
  EXPECT_EQ(payloadOf(stdbtest::Frame(1, br)), a);
  EXPECT_EQ(payloadOf(stdbtest::Frame(1, stdbtest::Brotli(ByteVec{}))), ByteVec{});

  ByteVec trailing = br;
  trailing.push_back(0);
  // Unlike gzip, an empty Brotli stream fails as "unexpected EOF". Data after the end of the
  // stream fails as "excessive input".
  const std::pair<ByteVec, const char*> cases[] = {
      {stdbtest::Frame(1, cut(br, 1)), "protocol: brotli: unexpected EOF"},
      {stdbtest::Frame(1, cut(br, br.size() / 2)), "protocol: brotli: unexpected EOF"},
      {stdbtest::Frame(1, {}), "protocol: brotli: unexpected EOF"},
      {stdbtest::Frame(1, trailing), "protocol: brotli: excessive input"},
  };
  for (const auto& [frame, text] : cases) EXPECT_EQ(errorOf(frame), text);
  const std::string corrupt = errorOf(stdbtest::Frame(1, stdbtest::Hex("ff ff ff ff ff ff")));
  EXPECT_TRUE(corrupt.starts_with("protocol: brotli: corrupt stream (")) << corrupt;
}

TEST(ProtocolBombs, PayloadsBeyondTheBoundFailAtTheBound) {
  // Members of 1 MiB of zeros, one past the bound: a gzip bomb of about 130 KiB.
  const ByteVec zeros(1 << 20, 0);
  // With the bound at 134217728 bytes and 1 MiB members, 128 members fill it exactly, so `repeats`
  // is 129, one member past the bound.
  const std::size_t repeats = protocol::MaxDecompressedBytes / zeros.size() + 1;
  const ByteVec member = stdbtest::Gzip(zeros, 1, 9);
  ByteVec gzipBomb;
  for (std::size_t i = 0; i < repeats; ++i) gzipBomb.insert(gzipBomb.end(), member.begin(), member.end());
  const std::string want = "protocol: decompressed message exceeds 134217728 bytes";
  EXPECT_EQ(errorOf(stdbtest::Frame(2, gzipBomb)), want);
  EXPECT_EQ(errorOf(stdbtest::Frame(1, stdbtest::Brotli(zeros, repeats, 1))), want);

  // Exactly at the bound is still a message.
  const std::size_t whole = protocol::MaxDecompressedBytes / zeros.size();
  // Checks that the bound is a whole number of members, so gzipFull decodes to exactly the bound.
  ASSERT_EQ(whole * zeros.size(), protocol::MaxDecompressedBytes);
  ByteVec gzipFull;
  for (std::size_t i = 0; i < whole; ++i) gzipFull.insert(gzipFull.end(), member.begin(), member.end());
  for (const ByteVec& frame :
       {stdbtest::Frame(2, gzipFull), stdbtest::Frame(1, stdbtest::Brotli(zeros, whole, 1))}) {
    auto p = protocol::DecompressMessage(frame);
    ASSERT_TRUE(p) << p.error().Text();
    EXPECT_EQ(p->Data().size(), protocol::MaxDecompressedBytes);
  }
}

// The stop callback returns true on its third call. Decompression then ends with "decompression
// stopped", and `asked` staying 3 shows the callback is not asked again.
TEST(ProtocolBombs, AStopEndsTheWorkBetweenStepsAndANeverStopChangesNothing) {
  const ByteVec zeros(1 << 20, 0);
  const std::size_t repeats = protocol::MaxDecompressedBytes / zeros.size() + 1;
  const ByteVec big = sample(10u << 20);  // several steps of output
  struct Codec {
    std::uint8_t tag;
    ByteVec bomb, whole;
  };
  const Codec codecs[] = {
      {2, stdbtest::Frame(2, stdbtest::Gzip(zeros, repeats, 9)), stdbtest::Frame(2, stdbtest::Gzip(big))},
      {1, stdbtest::Frame(1, stdbtest::Brotli(zeros, repeats, 1)),
       stdbtest::Frame(1, stdbtest::Brotli(big, 1, 1))},
  };
  for (const Codec& c : codecs) {
    SCOPED_TRACE(static_cast<int>(c.tag));
    int asked = 0;
    auto stopped = protocol::DecompressMessage(c.bomb, [&] { return ++asked == 3; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().Text(), "protocol: decompression stopped");
    EXPECT_EQ(asked, 3);

    // A callback that never stops must give the same results as having no callback: the bomb still
    // fails at the bound, and the 10 MiB sample decodes whole.
    const auto never = [] { return false; };
    auto bomb = protocol::DecompressMessage(c.bomb, never);
    ASSERT_FALSE(bomb.has_value());
    EXPECT_EQ(bomb.error().Text(), "protocol: decompressed message exceeds 134217728 bytes");
    auto whole = protocol::DecompressMessage(c.whole, never);
    ASSERT_TRUE(whole.has_value()) << whole.error().Text();
    EXPECT_EQ(ByteVec(whole->Data().begin(), whole->Data().end()), big);
  }
}
