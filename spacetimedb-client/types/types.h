// spacetimedb-client/types: the game database's small value types.
//
// The 32-byte identity, the 16-byte connection id, and timestamps and durations as signed 64-bit
// microseconds, each with its BSATN encoding and its text form. Text forms never overflow, also
// at the extremes of 64-bit time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "spacetimedb-client/bsatn/bsatn.h"

namespace spacetimedb::types {

using korrin::Result;

// The database's identity of a client or a database: 32 bytes in stored order.
class Identity {
 public:
  // The all-zero identity.
  Identity() = default;
  // An identity from its 32 stored bytes.
  explicit Identity(const std::array<std::uint8_t, 32>& bytes) : bytes_(bytes) {}

  // A copy of the 32 bytes.
  std::vector<std::uint8_t> Bytes() const { return {bytes_.begin(), bytes_.end()}; }
  // The stored bytes themselves.
  const std::array<std::uint8_t, 32>& Array() const { return bytes_; }
  // True when every byte is 0.
  bool IsZero() const;
  // 64 lowercase hex digits, last stored byte first.
  std::string String() const;
  // The 32 bytes as they are stored.
  void WriteBsatn(bsatn::Writer& w) const { w.PutBytes(bytes_); }

  friend bool operator==(const Identity&, const Identity&) = default;

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

// The id the database gives one connection: 16 bytes in stored order.
class ConnectionId {
 public:
  // The all-zero connection id.
  ConnectionId() = default;
  // A connection id from its 16 stored bytes.
  explicit ConnectionId(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A copy of the 16 bytes.
  std::vector<std::uint8_t> Bytes() const { return {bytes_.begin(), bytes_.end()}; }
  // The stored bytes themselves.
  const std::array<std::uint8_t, 16>& Array() const { return bytes_; }
  // True when every byte is 0.
  bool IsZero() const;
  // 32 lowercase hex digits, last stored byte first.
  std::string String() const;
  // The 16 bytes as they are stored.
  void WriteBsatn(bsatn::Writer& w) const { w.PutBytes(bytes_); }

  friend bool operator==(const ConnectionId&, const ConnectionId&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

// An instant: microseconds since 1970-01-01 00:00:00 UTC (negative before it).
class Timestamp {
 public:
  Timestamp() = default;
  explicit Timestamp(std::int64_t micros) : micros_(micros) {}

  // Microseconds since the Unix epoch.
  std::int64_t Micros() const { return micros_; }
  // "2006-01-02T15:04:05.000000+00:00" in UTC; years beyond four digits print in full, years
  // before year 0 with a minus sign.
  std::string String() const;
  // The microseconds as s64.
  void WriteBsatn(bsatn::Writer& w) const { w.PutI64(micros_); }

  friend bool operator==(const Timestamp&, const Timestamp&) = default;

 private:
  std::int64_t micros_ = 0;
};

// A span of time in microseconds (may be negative).
class TimeDuration {
 public:
  TimeDuration() = default;
  explicit TimeDuration(std::int64_t micros) : micros_(micros) {}

  // Microseconds.
  std::int64_t Micros() const { return micros_; }
  // Sign, whole seconds, ".", six digits of microseconds ("-1.500000"); no unit.
  std::string String() const;
  // The microseconds as s64.
  void WriteBsatn(bsatn::Writer& w) const { w.PutI64(micros_); }

  friend bool operator==(const TimeDuration&, const TimeDuration&) = default;

 private:
  std::int64_t micros_ = 0;
};

// 32 bytes into a new identity; a short read fails with the reader's error.
Result<Identity> ReadIdentity(bsatn::Reader& r);
// 16 bytes into a new connection id.
Result<ConnectionId> ReadConnectionId(bsatn::Reader& r);
// An s64 into a new timestamp.
Result<Timestamp> ReadTimestamp(bsatn::Reader& r);
// An s64 into a new duration.
Result<TimeDuration> ReadTimeDuration(bsatn::Reader& r);

}  // namespace spacetimedb::types
