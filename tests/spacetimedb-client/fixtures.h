// Compressors and byte helpers for the client's tests and benchmark; the client itself only
// decompresses.
#pragma once

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace stdbtest {

using ByteVec = std::vector<std::uint8_t>;

// One gzip member holding `data`; `repeat` copies of it (a bomb needs no big input buffer).
inline ByteVec Gzip(std::span<const std::uint8_t> data, std::size_t repeat = 1, int level = 6) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  ByteVec out;
  std::uint8_t chunk[1 << 16];
  for (std::size_t i = 0; i < repeat; ++i) {
    const bool last = i + 1 == repeat;
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    int rc;
    do {
      s.next_out = chunk;
      s.avail_out = sizeof chunk;
      rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), chunk, chunk + (sizeof chunk - s.avail_out));
    } while (s.avail_out == 0 || (last && rc != Z_STREAM_END));
  }
  deflateEnd(&s);
  return out;
}

// A Brotli stream holding `repeat` copies of `data`.
inline ByteVec Brotli(std::span<const std::uint8_t> data, std::size_t repeat = 1, int quality = 5) {
  BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(quality));
  ByteVec out;
  std::uint8_t chunk[1 << 16];
  for (std::size_t i = 0; i < repeat; ++i) {
    const bool last = i + 1 == repeat;
    const std::uint8_t* in = data.data();
    std::size_t availIn = data.size();
    for (;;) {
      std::uint8_t* next = chunk;
      std::size_t availOut = sizeof chunk;
      if (!BrotliEncoderCompressStream(s, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS, &availIn,
                                       &in, &availOut, &next, nullptr)) {
        throw std::runtime_error("brotli encode");
      }
      out.insert(out.end(), chunk, next);
      if (availIn == 0 && !BrotliEncoderHasMoreOutput(s) && (!last || BrotliEncoderIsFinished(s))) break;
    }
  }
  BrotliEncoderDestroyInstance(s);
  return out;
}

// A frame: the compression byte, then the body.
inline ByteVec Frame(std::uint8_t compression, std::span<const std::uint8_t> body) {
  ByteVec f(body.size() + 1);
  f[0] = compression;
  std::copy(body.begin(), body.end(), f.begin() + 1);
  return f;
}

// Bytes from a string of hex digit pairs, spaces ignored ("03 07 00").
inline ByteVec Hex(const std::string& s) {
  ByteVec out;
  int hi = -1;
  for (char c : s) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

inline ByteVec Text(const std::string& s) { return ByteVec(s.begin(), s.end()); }

}  // namespace stdbtest
