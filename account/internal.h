// account internals shared by its sources and its tests: host parsing, the HTTP request and the
// identity body. Not part of the module's interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "account/account.h"

namespace account::internal {

// Where an HTTP request goes: the parsed host with its scheme mapped to http or https.
struct Endpoint {
  bool TLS = false;       // https (also for wss)
  std::string Scheme;     // "http" or "https"
  std::string Authority;  // host and optional port as written, for the Host header and messages
  std::string Name;       // host name or address without brackets, for resolving and TLS checks
  std::string Port;       // explicit port, or "80" / "443"
  std::string Path;       // the host's own path, escaped, without trailing "/"
};

// Parses a host URL: "account: invalid SpacetimeDB host" or "account: invalid host scheme".
Result<Endpoint> ParseHost(std::string_view host);
// `s` escaped as one URL path segment (everything but RFC 3986 unreserved characters).
std::string EscapeSegment(std::string_view s);
// The request path of the identity endpoint of `database` at `e`.
std::string IdentityTarget(const Endpoint& e, std::string_view database);

// The answer to one GET: its status and at most `limit` bytes of its body.
struct Answer {
  int Status = 0;
  std::string Body;
};
// GETs `target` at `e` bounded by ctx. Failures read "Get \"<url>\": <reason>"; when ctx ends
// first its own error is wrapped, so that Is(korrin::DeadlineExceeded()) / Is(korrin::Canceled()) hold.
Result<Answer> Get(const Ctx& ctx, const Endpoint& e, std::string_view target, std::size_t limit);

// Longest identity body read, bytes: 64 hex digits, two quotes and room for white space.
inline constexpr std::size_t IdentityBodyLimit = 257;
// Decodes an identity body (hex, optionally one JSON string) into least-significant-first bytes.
Result<std::array<std::uint8_t, 32>> DecodeIdentity(std::string_view body);

}  // namespace account::internal
