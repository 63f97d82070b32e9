/*
 * Checks the text and binary forms of the client's identity and time types. Durations and
 * timestamps are signed microsecond counts, printed with six fractional digits up to both int64
 * extremes. Identity and ConnectionId print their bytes as hex, last byte first. All four types
 * write fixed-width BSATN and read back equal, and a short buffer is reported as an error with
 * both byte counts.
 */
#include "spacetimedb-client/types/types.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/spacetimedb-client/fixtures.h"

namespace bsatn = spacetimedb::bsatn;
namespace types = spacetimedb::types;

TEST(TypesText, DurationPrintsSignSecondsAndSixDigits) {
  // The int64 extremes test the sign and the split of seconds from microseconds where the
  // magnitude has no positive int64 counterpart.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-1500000, "-1.500000"},
      {999, "0.000999"},
      {0, "0.000000"},
      {-1, "-0.000001"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854.775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854.775808"},
  };
  for (auto [micros, text] : cases) EXPECT_EQ(types::TimeDuration(micros).String(), text) << micros;
}

TEST(TypesText, TimestampPrintsUtcWithMicrosecondsAtEveryRange) {
  // 951782400123456 µs is 2000-02-29 plus 0.123456 s, a leap day in a century year. The year-0
  // case and the negative year at the minimum show that years are neither clamped to a range nor
  // padded beyond what they need.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000000+00:00"},
      {-1, "1969-12-31T23:59:59.999999+00:00"},
      {951782400123456, "2000-02-29T00:00:00.123456+00:00"},
      {-62167219200000000, "0000-01-01T00:00:00.000000+00:00"},
      {std::numeric_limits<std::int64_t>::max(), "294247-01-10T04:00:54.775807+00:00"},
      {std::numeric_limits<std::int64_t>::min(), "-290308-12-21T19:59:05.224192+00:00"},
  };
  for (auto [micros, text] : cases) EXPECT_EQ(types::Timestamp(micros).String(), text) << micros;
}

TEST(TypesText, IdentityAndConnectionIdPrintLastByteFirst) {
  std::array<std::uint8_t, 32> id{};
  // Byte i holds i, so hex running from 1f down to 00 proves that the last byte prints first.
  for (int i = 0; i < 32; ++i) id[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(types::Identity(id).String(), "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
  EXPECT_FALSE(types::Identity(id).IsZero());
  EXPECT_TRUE(types::Identity().IsZero());
  EXPECT_EQ(types::Identity().String(), std::string(64, '0'));

  std::array<std::uint8_t, 16> c{};
  c[0] = 0xab;
  // Only byte 0 is set, and it prints as the final two hex digits after 30 zeros.
  EXPECT_EQ(types::ConnectionId(c).String(), std::string(30, '0') + "ab");
  EXPECT_TRUE(types::ConnectionId().IsZero());
}

TEST(TypesCodec, ValuesRoundTripAndShortReadsFail) {
  std::array<std::uint8_t, 32> idBytes{};
  idBytes[31] = 7;
  std::array<std::uint8_t, 16> connBytes{};
  connBytes[3] = 9;
  bsatn::Writer w;
  types::Identity(idBytes).WriteBsatn(w);
  types::ConnectionId(connBytes).WriteBsatn(w);
  types::Timestamp(-5).WriteBsatn(w);
  types::TimeDuration(123).WriteBsatn(w);
  // 32 + 16 + 8 + 8 bytes: the ids are raw bytes and both time values take 8 bytes, with no length
  // prefixes.
  EXPECT_EQ(w.Len(), 32u + 16u + 8u + 8u);

  bsatn::Reader r(w.Data());
  EXPECT_EQ(*types::ReadIdentity(r), types::Identity(idBytes));
  EXPECT_EQ(*types::ReadConnectionId(r), types::ConnectionId(connBytes));
  EXPECT_EQ(types::ReadTimestamp(r)->Micros(), -5);
  EXPECT_EQ(types::ReadTimeDuration(r)->Micros(), 123);

  // One byte short of an identity, so the read must fail and name both the expected and the actual
  // count.
  stdbtest::ByteVec short31(31);
  bsatn::Reader s(short31);
  auto bad = types::ReadIdentity(s);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "bsatn: buffer too short for bytes: expected 32 bytes, got 31");
  EXPECT_EQ(types::Identity(idBytes).Bytes().size(), 32u);
}
