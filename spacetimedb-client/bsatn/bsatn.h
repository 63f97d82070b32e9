// spacetimedb-client/bsatn: the value encoding of the game database.
//
// A `Reader` decodes little-endian fields from a byte buffer that the caller owns; byte arrays come
// back as views into that buffer, strings are copied. A `Writer` appends encoded fields to a buffer
// it owns and cannot fail. Failures are `korrin::Error` values whose text is the codec's own
// ("bsatn: ...") and whose detail is one of the two error records below, found with `As<T>()`.
// Nothing here knows about messages, tables or transport.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/base/base.h"

namespace spacetimedb::bsatn {

using korrin::Error;
using korrin::Result;
using korrin::Status;

// A view of encoded bytes; valid only while the buffer it points into lives.
using Bytes = std::span<const std::uint8_t>;

// ---- Errors -------------------------------------------------------------------------------------

// A read that ran out of bytes. Text: "bsatn: buffer too short for %s: expected %d bytes, got %d".
struct ErrBufferTooShort {
  std::string ForType;    // what was read: "u8", "u16", "u32", "u64" or "bytes"
  std::int64_t Expected;  // bytes the read needed
  std::int64_t Given;     // bytes that remained
};

// A sum tag outside the known variants. Text: "bsatn: invalid tag %d for sum type %s".
struct ErrInvalidTag {
  std::uint8_t Tag;     // the tag byte read
  std::string SumName;  // the sum type, e.g. "Option" or "ServerMessage"
};

// The error value of a short read, carrying its record.
Error BufferTooShort(std::string forType, std::int64_t expected, std::int64_t given);
// The error value of an unknown sum tag, carrying its record.
Error InvalidTag(std::uint8_t tag, std::string sumName);

// ---- Reader and writer --------------------------------------------------------------------------

// Decodes fields from the front of a byte buffer. A failed read returns an error and leaves the
// position where it was (a string's body failing leaves it just after the count).
class Reader {
 public:
  // A reader at position 0 of `data`; the caller keeps `data` alive while views from it are used.
  explicit Reader(Bytes data) : data_(data) {}

  // Unsigned 32-bit element or byte count.
  Result<std::uint32_t> GetArrayLen() { return GetU32(); }
  // A view of the next n bytes (no copy).
  Result<Bytes> GetBytes(std::size_t n);
  // Signed 64-bit value (errors name "u64").
  Result<std::int64_t> GetI64();
  // A counted string, copied out of the buffer without UTF-8 validation.
  Result<std::string> GetString();
  // One tag byte of a sum (errors name "u8").
  Result<std::uint8_t> GetSumTag();
  // Unsigned little-endian values of 16, 32 and 64 bits.
  Result<std::uint16_t> GetU16();
  Result<std::uint32_t> GetU32();
  Result<std::uint64_t> GetU64();

  // Read position, a byte index from 0.
  std::size_t Pos() const { return pos_; }
  // Bytes after the position.
  std::size_t Remaining() const { return data_.size() - pos_; }

 private:
  template <typename T>
  Result<T> fixed(const char* forType);

  Bytes data_;
  std::size_t pos_ = 0;
};

// Appends encoded fields to a growing buffer it owns.
class Writer {
 public:
  // An empty writer with room for 64 bytes.
  Writer() { buf_.reserve(64); }

  // Bytes written so far.
  std::size_t Len() const { return buf_.size(); }
  // An unsigned 32-bit count.
  void PutArrayLen(std::uint32_t n) { PutU32(n); }
  // The raw bytes, with no count in front.
  void PutBytes(Bytes b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  // A signed 64-bit value.
  void PutI64(std::int64_t v) { PutU64(static_cast<std::uint64_t>(v)); }
  // The unsigned 32-bit byte count of s, then its bytes.
  void PutString(std::string_view s);
  // One tag byte.
  void PutSumTag(std::uint8_t t) { buf_.push_back(t); }
  // Unsigned little-endian values of 16, 32, 64 and 8 bits.
  void PutU16(std::uint16_t v);
  void PutU32(std::uint32_t v);
  void PutU64(std::uint64_t v);
  void PutU8(std::uint8_t v) { buf_.push_back(v); }
  // Empties the buffer and keeps its room.
  void Reset() { buf_.clear(); }

  // The bytes written so far.
  Bytes Data() const { return buf_; }
  // Hands the buffer over; the writer is empty afterwards.
  std::vector<std::uint8_t> Take() { return std::move(buf_); }

 private:
  std::vector<std::uint8_t> buf_;
};

// Anything that writes itself as BSATN: client messages and argument records.
class Serializable {
 public:
  virtual ~Serializable() = default;
  // Appends this value's encoding.
  virtual void WriteBsatn(Writer& w) const = 0;
};

// A type with a `WriteBsatn(Writer&)` operation, virtual or not.
template <typename T>
concept Encodable = requires(const T& v, Writer& w) {
  v.WriteBsatn(w);
};

// ---- Composite codecs ---------------------------------------------------------------------------

// The encoding of one value in a fresh writer.
template <Encodable T>
std::vector<std::uint8_t> Encode(const T& value) {
  Writer w;
  value.WriteBsatn(w);
  return w.Take();
}

// A u32 byte count, then the bytes.
void WriteByteArray(Writer& w, Bytes data);
// A u32 byte count, then a view of that many bytes.
Result<Bytes> ReadByteArray(Reader& r);
// One string from the start of data; bytes after it are ignored.
Result<std::string> DecodeString(Bytes data);

// An option: tag 0 some (the value `readValue` decodes), tag 1 none, any other tag fails with
// sum name "Option".
template <typename F>
auto ReadOption(Reader& r, F&& readValue)
    -> Result<std::optional<typename std::invoke_result_t<F, Reader&>::value_type>> {
  using T = typename std::invoke_result_t<F, Reader&>::value_type;
  auto tag = r.GetSumTag();
  if (!tag) return korrin::Fail(std::move(tag.error()));
  if (*tag == 0) {
    auto v = readValue(r);
    if (!v) return korrin::Fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
  if (*tag == 1) return std::optional<T>();
  return korrin::Fail(InvalidTag(*tag, "Option"));
}

// Room to reserve before reading `count` elements of at least `minSize` bytes each: never more
// than the remaining bytes can hold, so a forged count cannot balloon memory.
inline std::size_t BoundedCount(const Reader& r, std::uint32_t count, std::size_t minSize) {
  std::size_t most = r.Remaining() / (minSize == 0 ? 1 : minSize);
  return count < most ? count : most;
}

}  // namespace spacetimedb::bsatn
