#include "spacetimedb-client/types/types.h"

#include <algorithm>
#include <cstdlib>

namespace spacetimedb::types {

namespace {

template <std::size_t N>
std::string reversedHex(const std::array<std::uint8_t, N>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(2 * N, '0');
  for (std::size_t i = 0; i < N; ++i) {
    std::uint8_t b = bytes[N - 1 - i];
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 15];
  }
  return out;
}

// Floor division, so instants before the epoch fall into the right second and day.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Proleptic Gregorian date of a day count since 1970-01-01 (days from civil, inverted). Every
// intermediate stays far inside 64 bits for the whole range of s64 microseconds.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                       // [0, 11]
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) ++y;
}

}  // namespace

bool Identity::IsZero() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}
std::string Identity::String() const { return reversedHex(bytes_); }

bool ConnectionId::IsZero() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}
std::string ConnectionId::String() const { return reversedHex(bytes_); }

std::string Timestamp::String() const {
  // Remainder first: secs * 1e6 would overflow for the earliest instants.
  std::int64_t frac = micros_ % 1'000'000;
  if (frac < 0) frac += 1'000'000;
  const std::int64_t secs = floorDiv(micros_, 1'000'000);
  const std::int64_t days = floorDiv(secs, 86400);
  const std::int64_t sod = secs - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civilFromDays(days, year, month, day);
  // Four-digit year, zero-padded; negative years keep the padding after the sign.
  std::string y = year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", y, month, day, sod / 3600,
                     (sod / 60) % 60, sod % 60, frac);
}

std::string TimeDuration::String() const {
  // The magnitude as unsigned, so the most negative count has an absolute value too.
  const bool negative = micros_ < 0;
  const std::uint64_t mag =
      negative ? ~static_cast<std::uint64_t>(micros_) + 1 : static_cast<std::uint64_t>(micros_);
  return fmt::format("{}{}.{:06}", negative ? "-" : "", mag / 1'000'000, mag % 1'000'000);
}

Result<Identity> ReadIdentity(bsatn::Reader& r) {
  auto b = r.GetBytes(32);
  if (!b) return korrin::Fail(std::move(b.error()));
  std::array<std::uint8_t, 32> a;
  std::copy(b->begin(), b->end(), a.begin());
  return Identity(a);
}

Result<ConnectionId> ReadConnectionId(bsatn::Reader& r) {
  auto b = r.GetBytes(16);
  if (!b) return korrin::Fail(std::move(b.error()));
  std::array<std::uint8_t, 16> a;
  std::copy(b->begin(), b->end(), a.begin());
  return ConnectionId(a);
}

Result<Timestamp> ReadTimestamp(bsatn::Reader& r) {
  auto v = r.GetI64();
  if (!v) return korrin::Fail(std::move(v.error()));
  return Timestamp(*v);
}

Result<TimeDuration> ReadTimeDuration(bsatn::Reader& r) {
  auto v = r.GetI64();
  if (!v) return korrin::Fail(std::move(v.error()));
  return TimeDuration(*v);
}

}  // namespace spacetimedb::types
