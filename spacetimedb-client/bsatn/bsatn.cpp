/*
 * Decodes and encodes the game database's little-endian field format. A `Reader` walks a
 * caller-owned span and moves its position forward only when a read succeeds. A `Writer` appends
 * bytes to a vector it owns. Strings and byte arrays are a u32 count followed by the bytes. The
 * two error helpers pair formatted text with a record that can be recovered from the error value.
 */
#include "spacetimedb-client/bsatn/bsatn.h"

#include <cstring>

namespace spacetimedb::bsatn {

// `forType` is taken by value so that, once the text is formatted, it can be moved into the record
// instead of copied.
Error BufferTooShort(std::string forType, std::int64_t expected, std::int64_t given) {
  std::string text =
      fmt::format("bsatn: buffer too short for {}: expected {} bytes, got {}", forType, expected, given);
  return Error::WithDetail(std::move(text), ErrBufferTooShort{std::move(forType), expected, given});
}

Error InvalidTag(std::uint8_t tag, std::string sumName) {
  std::string text = fmt::format("bsatn: invalid tag {} for sum type {}", tag, sumName);
  return Error::WithDetail(std::move(text), ErrInvalidTag{tag, std::move(sumName)});
}

// The length is checked before any byte is touched, so a short read leaves `pos_` unchanged. Bytes
// are gathered into a u64 and then narrowed: for a u16 the bytes 01 02 give 0x0201 = 513.
template <typename T>
Result<T> Reader::fixed(const char* forType) {
  if (Remaining() < sizeof(T)) {
    return korrin::Fail(BufferTooShort(forType, sizeof(T), static_cast<std::int64_t>(Remaining())));
  }
  // Little-endian on the wire; assembled byte by byte so the host order does not matter.
  const std::uint8_t* p = data_.data() + pos_;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  pos_ += sizeof(T);
  return static_cast<T>(v);
}

// Returns a view into the caller's buffer, not a copy. n = 0 gives an empty view and moves
// nothing.
Result<Bytes> Reader::GetBytes(std::size_t n) {
  if (Remaining() < n) {
    return korrin::Fail(
        BufferTooShort("bytes", static_cast<std::int64_t>(n), static_cast<std::int64_t>(Remaining())));
  }
  Bytes out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Result<std::int64_t> Reader::GetI64() {
  // Reads the unsigned value and converts it to signed, so the eight bytes FF…FF come back as -1.
  // A short read is reported under "u64".
  auto v = fixed<std::uint64_t>("u64");
  if (!v) return korrin::Fail(std::move(v.error()));
  return static_cast<std::int64_t>(*v);
}

// The count is consumed first, so a body that is too short leaves the position just after the four
// count bytes.
Result<std::string> Reader::GetString() {
  auto n = GetU32();
  if (!n) return korrin::Fail(std::move(n.error()));
  auto body = GetBytes(*n);
  if (!body) return korrin::Fail(std::move(body.error()));
  return std::string(reinterpret_cast<const char*>(body->data()), body->size());
}

Result<std::uint8_t> Reader::GetSumTag() { return fixed<std::uint8_t>("u8"); }
Result<std::uint16_t> Reader::GetU16() { return fixed<std::uint16_t>("u16"); }
Result<std::uint32_t> Reader::GetU32() { return fixed<std::uint32_t>("u32"); }
Result<std::uint64_t> Reader::GetU64() { return fixed<std::uint64_t>("u64"); }

void Writer::PutString(std::string_view s) {
  PutU32(static_cast<std::uint32_t>(s.size()));
  buf_.insert(buf_.end(), s.begin(), s.end());
}

void Writer::PutU16(std::uint16_t v) {
  buf_.push_back(static_cast<std::uint8_t>(v));
  buf_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Writer::PutU32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::PutU64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void WriteByteArray(Writer& w, Bytes data) {
  w.PutArrayLen(static_cast<std::uint32_t>(data.size()));
  w.PutBytes(data);
}

// Reads the u32 count, then returns a view of that many bytes, or a short-read error naming
// "bytes".
Result<Bytes> ReadByteArray(Reader& r) {
  auto n = r.GetArrayLen();
  if (!n) return korrin::Fail(std::move(n.error()));
  return r.GetBytes(*n);
}

// Uses a fresh reader over `data`, so any bytes after the first string are never looked at.
Result<std::string> DecodeString(Bytes data) {
  Reader r(data);
  return r.GetString();
}

}  // namespace spacetimedb::bsatn
