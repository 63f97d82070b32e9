// The compression byte of server frames, and the two decoders behind it.
//
// Both decoders write into one growing buffer that is never allowed past MaxDecompressedBytes + 1:
// reaching that last byte proves the payload too large, so a bomb costs at most the bound in memory
// and time, however far it would expand.
#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "spacetimedb-client/client/protocol/protocol.h"

namespace spacetimedb::protocol {

namespace {

using korrin::Fail;

// Output per decoder step when the caller may stop the work: small enough that a stop is seen
// within milliseconds, large enough that the steps cost nothing.
constexpr std::size_t StepBytes = 4u << 20;

using Stop = std::function<bool()>;

Error stopped() { return Error("protocol: decompression stopped"); }

Error tooLarge() {
  return korrin::Errorf("protocol: decompressed message exceeds {} bytes", MaxDecompressedBytes);
}

// The output of one decoder: a malloc'd block that doubles up to the bound plus one byte. Large
// blocks grow by remapping their pages, so growth neither copies nor touches memory twice.
class Output {
 public:
  explicit Output(std::size_t inputSize) : cap_(std::clamp<std::size_t>(inputSize * 4, 64 << 10, kCap)) {
    buf_ = static_cast<std::uint8_t*>(std::malloc(cap_));
  }
  ~Output() { std::free(buf_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room after what was produced; grows when there is none. False when the bound is reached or
  // memory ran out (`OutOfMemory` tells which).
  bool Room(std::uint8_t*& next, std::size_t& avail) {
    if (buf_ == nullptr) return false;
    if (produced_ == cap_) {
      if (cap_ >= kCap) return false;
      const std::size_t grown = std::min(cap_ * 2, kCap);
      auto* p = static_cast<std::uint8_t*>(std::realloc(buf_, grown));
      if (p == nullptr) {
        std::free(buf_);
        buf_ = nullptr;
        return false;
      }
      buf_ = p;
      cap_ = grown;
    }
    next = buf_ + produced_;
    avail = cap_ - produced_;
    return true;
  }
  bool OutOfMemory() const { return buf_ == nullptr; }
  // Records how much room is left after a decoder step.
  void Used(std::size_t availAfter) { produced_ = cap_ - availAfter; }
  bool Over() const { return produced_ > MaxDecompressedBytes; }
  Payload Take() {
    std::uint8_t* p = buf_;
    buf_ = nullptr;
    return Payload::Own(p, produced_);
  }

 private:
  static constexpr std::size_t kCap = MaxDecompressedBytes + 1;
  std::uint8_t* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t produced_ = 0;
};

// Why `Output::Room` said no.
Error noRoom(const Output& out, const char* codec) {
  return out.OutOfMemory() ? korrin::Errorf("protocol: {}: out of memory", codec) : tooLarge();
}

// The fixed part of a gzip member header: magic 1f 8b, method 8 (deflate), ten bytes in all.
korrin::Status checkGzipHeader(Bytes in) {
  if (in.empty()) return Fail(Error("EOF"));
  static constexpr std::uint8_t lead[3] = {0x1f, 0x8b, 8};
  for (std::size_t i = 0; i < std::min<std::size_t>(in.size(), 3); ++i) {
    if (in[i] != lead[i]) return Fail(Error("gzip: invalid header"));
  }
  if (in.size() < 10) return Fail(Error("unexpected EOF"));
  return {};
}

struct ZStream {
  z_stream s{};
  bool open = false;
  ~ZStream() {
    if (open) inflateEnd(&s);
  }
};

Result<Payload> gunzip(Bytes in, const Stop& stop) {
  if (auto st = checkGzipHeader(in); !st) return Fail(korrin::Wrapf(st.error(), "protocol: gzip init"));
  ZStream z;
  // 16 + 15: gzip wrapper only, the largest window; zlib checks the CRC-32 and length trailer.
  if (inflateInit2(&z.s, 16 + MAX_WBITS) != Z_OK) {
    return Fail(korrin::Wrapf(Error("out of memory"), "protocol: gzip init"));
  }
  z.open = true;
  z.s.next_in = const_cast<Bytef*>(in.data());
  z.s.avail_in = static_cast<uInt>(in.size());
  Output out(in.size());
  for (;;) {
    std::uint8_t* next = nullptr;
    std::size_t avail = 0;
    if (!out.Room(next, avail)) return Fail(noRoom(out, "gzip"));
    if (stop && stop()) return Fail(stopped());
    const std::size_t room = avail;
    if (stop) avail = std::min(avail, StepBytes);
    // zlib counts room in uInt; the cap keeps it far below 4 GiB.
    z.s.next_out = next;
    z.s.avail_out = static_cast<uInt>(avail);
    const int rc = inflate(&z.s, Z_NO_FLUSH);
    out.Used(room - (avail - z.s.avail_out));
    if (out.Over()) return Fail(tooLarge());
    switch (rc) {
      case Z_STREAM_END: {
        if (z.s.avail_in == 0) return out.Take();
        // Another member follows; it must be a whole gzip member of its own.
        Bytes rest(z.s.next_in, z.s.avail_in);
        if (auto st = checkGzipHeader(rest); !st) {
          return Fail(Error(st.error().Text() == "gzip: invalid header" ? "protocol: gzip: invalid header"
                                                                        : "protocol: gzip: unexpected EOF"));
        }
        inflateReset(&z.s);
        break;
      }
      case Z_OK:
        break;
      case Z_BUF_ERROR:
        // No progress: either the output was full (grow and go on) or the input ran out early.
        if (z.s.avail_in == 0) return Fail(Error("protocol: gzip: unexpected EOF"));
        break;
      case Z_DATA_ERROR: {
        const char* msg = z.s.msg != nullptr ? z.s.msg : "";
        if (std::strstr(msg, "check") != nullptr) return Fail(Error("protocol: gzip: invalid checksum"));
        if (std::strstr(msg, "header") != nullptr) return Fail(Error("protocol: gzip: invalid header"));
        return Fail(korrin::Errorf("protocol: gzip: corrupt input: {}", msg));
      }
      case Z_MEM_ERROR:
        return Fail(Error("protocol: gzip: out of memory"));
      default:
        return Fail(korrin::Errorf("protocol: gzip: inflate failed ({})", rc));
    }
    if (rc == Z_OK && z.s.avail_in == 0 && z.s.avail_out != 0) {
      // All input consumed, room left, and the stream has not ended: it was cut short.
      return Fail(Error("protocol: gzip: unexpected EOF"));
    }
  }
}

struct BrotliState {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  ~BrotliState() {
    if (s != nullptr) BrotliDecoderDestroyInstance(s);
  }
};

Result<Payload> unbrotli(Bytes in, const Stop& stop) {
  BrotliState b;
  if (b.s == nullptr) return Fail(Error("protocol: brotli: out of memory"));
  const std::uint8_t* nextIn = in.data();
  std::size_t availIn = in.size();
  Output out(in.size());
  for (;;) {
    std::uint8_t* next = nullptr;
    std::size_t avail = 0;
    if (!out.Room(next, avail)) return Fail(noRoom(out, "brotli"));
    if (stop && stop()) return Fail(stopped());
    const std::size_t room = avail;
    std::size_t step = stop ? std::min(avail, StepBytes) : avail;
    const std::size_t offered = step;
    const BrotliDecoderResult rc =
        BrotliDecoderDecompressStream(b.s, &availIn, &nextIn, &step, &next, nullptr);
    out.Used(room - (offered - step));
    if (out.Over()) return Fail(tooLarge());
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availIn != 0) return Fail(Error("protocol: brotli: excessive input"));
        return out.Take();
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The whole frame was offered: a stream that wants more was cut short.
        return Fail(Error("protocol: brotli: unexpected EOF"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return Fail(korrin::Errorf("protocol: brotli: corrupt stream ({})",
                                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(b.s))));
    }
  }
}

}  // namespace

Result<Payload> DecompressMessage(Bytes frame) { return DecompressMessage(frame, nullptr); }

Result<Payload> DecompressMessage(Bytes frame, const std::function<bool()>& stop) {
  if (frame.empty()) return Fail(Error("protocol: empty message"));
  const Bytes rest = frame.subspan(1);
  switch (frame[0]) {
    case static_cast<std::uint8_t>(Compression::None):
      return Payload::View(rest);
    case static_cast<std::uint8_t>(Compression::Brotli):
      return unbrotli(rest, stop);
    case static_cast<std::uint8_t>(Compression::Gzip):
      return gunzip(rest, stop);
    default:
      return Fail(korrin::Errorf("protocol: unknown compression tag: {}", frame[0]));
  }
}

}  // namespace spacetimedb::protocol
