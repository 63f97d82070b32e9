/*
 * These tests cover the BSATN reader, writer and helper codecs. They check little-endian fixed
 * widths, length-prefixed strings and byte arrays, Option sum tags and bounded count reservation.
 * Every short read goes through expectShort, which checks the error's fields and its exact text.
 * The reader's position is checked after failures, so a maintainer can see how much a failed read
 * consumes.
 */
#include "spacetimedb-client/bsatn/bsatn.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/spacetimedb-client/fixtures.h"

namespace bsatn = spacetimedb::bsatn;
using stdbtest::ByteVec;

namespace {

// Fails the test unless `r` holds an ErrBufferTooShort naming `forType` with these byte counts.
// Its text must match the formatted message exactly. Because of the ASSERTs, a mismatch returns
// from this helper only, and the calling test goes on.
template <typename T>
void expectShort(const korrin::Result<T>& r, const std::string& forType, std::int64_t expected,
                 std::int64_t given) {
  ASSERT_FALSE(r.has_value());
  // The `template` keyword is needed because `r.error()` depends on T. The ASSERT_NE below stops
  // here and prints the error text if no ErrBufferTooShort is found.
  const auto* e = r.error().template As<bsatn::ErrBufferTooShort>();
  ASSERT_NE(e, nullptr) << r.error().Text();
  EXPECT_EQ(e->ForType, forType);
  EXPECT_EQ(e->Expected, expected);
  EXPECT_EQ(e->Given, given);
  EXPECT_EQ(r.error().Text(), fmt::format("bsatn: buffer too short for {}: expected {} bytes, got {}",
                                          forType, expected, given));
}

}  // namespace

TEST(BsatnReader, ShortReadsNameTheWidthAndKeepThePosition) {
  struct Case {
    const char* name;
    std::size_t available;
    std::function<korrin::Status(bsatn::Reader&)> read;
    const char* forType;
    std::int64_t expected;
  };
  // Turns each read's differently typed Result into a Status, so all cases fit one std::function
  // type.
  auto wrap = [](auto f) {
    return [f](bsatn::Reader& r) -> korrin::Status {
      auto v = f(r);
      if (!v) return korrin::Fail(v.error());
      return {};
    };
  };
  // GetI64 reports "u64", and GetString's first short read is its u32 count, so two bytes fail
  // naming "u32" with 4 expected.
  const Case cases[] = {
      {"sum tag from nothing", 0, wrap([](bsatn::Reader& r) { return r.GetSumTag(); }), "u8", 1},
      {"u16 from one byte", 1, wrap([](bsatn::Reader& r) { return r.GetU16(); }), "u16", 2},
      {"u32 count from three bytes", 3, wrap([](bsatn::Reader& r) { return r.GetArrayLen(); }), "u32", 4},
      {"u64 from seven bytes", 7, wrap([](bsatn::Reader& r) { return r.GetU64(); }), "u64", 8},
      {"i64 names u64", 7, wrap([](bsatn::Reader& r) { return r.GetI64(); }), "u64", 8},
      {"string count", 2, wrap([](bsatn::Reader& r) { return r.GetString(); }), "u32", 4},
      {"bytes", 31, wrap([](bsatn::Reader& r) { return r.GetBytes(32); }), "bytes", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 0xee byte at the front is dropped by subspan(1), so the reader sees exactly `available`
    // bytes. For example, available 3 gives a 4-byte buffer and a 3-byte view.
    ByteVec buf(c.available + 1, 0xee);
    bsatn::Reader r(bsatn::Bytes(buf).subspan(1));
    auto st = c.read(r);
    expectShort(st, c.forType, c.expected, static_cast<std::int64_t>(c.available));
    // A failed read leaves the position where it was, so nothing was consumed.
    EXPECT_EQ(r.Pos(), 0u);
  }
}

// The count 5 is read (position 4), then the body fails naming "bytes": 5 expected, 3 given. The
// count stays consumed.
TEST(BsatnReader, StringLongerThanItsBytesFailsAfterTheCount) {
  ByteVec buf = stdbtest::Hex("05 00 00 00 61 62 63");
  bsatn::Reader r(buf);
  expectShort(r.GetString(), "bytes", 5, 3);
  EXPECT_EQ(r.Pos(), 4u);
  auto next = r.GetU16();  // the next read starts right after the count
  ASSERT_TRUE(next.has_value());
  // The leftover bytes 61 62 read little-endian give 0x6261.
  EXPECT_EQ(*next, 0x6261);
}

TEST(BsatnReader, DecodesLittleEndianAndViewsBytesWithoutCopy) {
  ByteVec buf = stdbtest::Hex(
      "2a 34 12 78 56 34 12 ff ff ff ff ff ff ff ff 08 07 06 05 04 03 02 01 03 00 00 00 78 79 7a");
  bsatn::Reader r(buf);
  EXPECT_EQ(*r.GetSumTag(), 0x2a);
  EXPECT_EQ(*r.GetU16(), 0x1234);
  EXPECT_EQ(*r.GetU32(), 0x12345678u);
  EXPECT_EQ(*r.GetI64(), -1);
  EXPECT_EQ(*r.GetU64(), 0x0102030405060708u);
  auto bytes = bsatn::ReadByteArray(r);
  ASSERT_TRUE(bytes.has_value());
  // Offset 27 is 1+2+4+8+8 bytes of fixed widths plus the 4-byte count. The result points into
  // `buf` rather than into a copy.
  EXPECT_EQ(bytes->data(), buf.data() + 27);  // a view into the buffer
  EXPECT_EQ(bytes->size(), 3u);
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(BsatnWriter, WritesEveryWidthLittleEndian) {
  bsatn::Writer w;
  w.PutU8(1);
  w.PutSumTag(2);
  w.PutU16(0x0304);
  w.PutU32(0x05060708);
  w.PutU64(0x090a0b0c0d0e0f10);
  w.PutI64(-2);
  w.PutString("hi");
  bsatn::WriteByteArray(w, stdbtest::Hex("aa bb"));
  w.PutArrayLen(7);
  // PutI64(-2) writes fe followed by seven ff. Strings and byte arrays each get a 4-byte
  // little-endian count before their bytes.
  EXPECT_EQ(ByteVec(w.Data().begin(), w.Data().end()),
            stdbtest::Hex("01 02 04 03 08 07 06 05 10 0f 0e 0d 0c 0b 0a 09 fe ff ff ff ff ff ff ff"
                          "02 00 00 00 68 69 02 00 00 00 aa bb 07 00 00 00"));
  // 1+1+2+4+8+8 fixed bytes, plus 4+2 for "hi", 4+2 for the byte array and 4 for the array length,
  // gives 40.
  EXPECT_EQ(w.Len(), 40u);
  w.Reset();
  EXPECT_EQ(w.Len(), 0u);
}

TEST(BsatnCodecs, EmptyStringIsFourZeroBytes) {
  struct S {
    void WriteBsatn(bsatn::Writer& w) const { w.PutString(""); }
  };
  ByteVec enc = bsatn::Encode(S{});
  EXPECT_EQ(enc, stdbtest::Hex("00 00 00 00"));
  // The trailing 99 byte does not stop DecodeString from succeeding with the empty string.
  auto s = bsatn::DecodeString(stdbtest::Hex("00 00 00 00 99"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, "");
}

// Tag 0 is Some and is followed by the value. Tag 1 is None with no payload. Any other tag fails
// with ErrInvalidTag naming "Option".
TEST(BsatnCodecs, OptionReadsSomeNoneAndRefusesOtherTags) {
  auto readU32 = [](bsatn::Reader& r) { return r.GetU32(); };
  ByteVec some = stdbtest::Hex("00 09 00 00 00");
  bsatn::Reader r1(some);
  auto v = bsatn::ReadOption(r1, readU32);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->value(), 9u);

  ByteVec none = stdbtest::Hex("01");
  bsatn::Reader r2(none);
  auto n = bsatn::ReadOption(r2, readU32);
  ASSERT_TRUE(n.has_value());
  EXPECT_FALSE(n->has_value());

  ByteVec bad = stdbtest::Hex("02");
  bsatn::Reader r3(bad);
  auto b = bsatn::ReadOption(r3, readU32);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Text(), "bsatn: invalid tag 2 for sum type Option");
  const auto* tag = b.error().As<bsatn::ErrInvalidTag>();
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->Tag, 2);
  EXPECT_EQ(tag->SumName, "Option");
}

TEST(BsatnCodecs, ReservationFromACountIsBoundedByTheRemainingBytes) {
  ByteVec buf(16, 0);
  bsatn::Reader r(buf);
  // A count is capped at remaining/elementSize: 16/8 = 2. A count below the cap, like 1, is kept.
  EXPECT_EQ(bsatn::BoundedCount(r, 0xffffffffu, 8), 2u);
  EXPECT_EQ(bsatn::BoundedCount(r, 1, 8), 1u);
  // With element size 0 the cap is the 16 remaining bytes themselves.
  EXPECT_EQ(bsatn::BoundedCount(r, 0xffffffffu, 0), 16u);
}
