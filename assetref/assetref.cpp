#include "assetref/assetref.h"

#include <openssl/sha.h>

#include <array>

namespace assetref {

namespace {
// The scheme version lives in the prefix, so a future scheme can never collide with this one.
constexpr std::string_view kPrefix = "velmora:asset:v1:";
}  // namespace

ID ForPath(std::string_view path) {
  std::string bytes;
  bytes.reserve(kPrefix.size() + path.size());
  bytes.append(kPrefix);
  bytes.append(path);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  constexpr char kHex[] = "0123456789abcdef";
  ID id(16, '0');
  for (std::size_t i = 0; i < 8; ++i) {
    id[2 * i] = kHex[digest[i] >> 4];
    id[2 * i + 1] = kHex[digest[i] & 0xf];
  }
  return id;
}

}  // namespace assetref
