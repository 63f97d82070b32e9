// Small helpers shared by the identity tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "identity/identity.h"
#include "identity/internal.h"

namespace identity::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(std::span<const std::uint8_t> b) { return internal::Hex(b); }

// The key of RFC 8032's first test vector; golden files below are made with it.
inline constexpr std::string_view kSeed1 = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr std::string_view kPassphrase = "correct horse battery staple";

inline Key KeyFrom(std::string_view seedHex) {
  auto k = FromSeed(FromHex(seedHex));
  EXPECT_TRUE(k.has_value());
  return std::move(*k);
}

// A key whose seed is 32 copies of one byte.
inline Key KeyOf(std::uint8_t b) {
  auto k = FromSeed(Bytes(32, b));
  EXPECT_TRUE(k.has_value());
  return std::move(*k);
}

// Replaces the first occurrence of `from` in `s`; fails the test when absent.
inline std::string Replace(std::string s, std::string_view from, std::string_view to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << "no " << from << " in " << s;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The error text of a failed result, or "ok".
template <typename R>
std::string ErrText(const R& r) {
  return r.has_value() ? std::string("ok") : r.error().Text();
}

}  // namespace identity::test
