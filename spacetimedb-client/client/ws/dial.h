// The transport's dial, split by stream type: the builder (ws.cpp) parses the address and calls
// the plain or the TLS dial, each in a file of its own. Private to the transport.
#pragma once

#include <memory>
#include <string>

#include "spacetimedb-client/client/ws/ws.h"

namespace spacetimedb::ws::internal {

// A parsed ws://, wss://, http:// or https:// address.
struct Url {
  bool tls = false;
  std::string host, port, target;
};

// "ws: dial failed: %w".
Error DialFailed(const Error& cause);

// Dials `url` over plain TCP (ws_plain.cpp).
Result<std::unique_ptr<Connection>> DialPlain(const korrin::Context::Ptr& ctx, const Url& url,
                                              const std::string& protocol, const std::string& token,
                                              const Settings& settings);
// Dials `url` over TLS, verifying the peer and its host name (ws_tls.cpp).
Result<std::unique_ptr<Connection>> DialTls(const korrin::Context::Ptr& ctx, const Url& url,
                                            const std::string& protocol, const std::string& token,
                                            const Settings& settings);

}  // namespace spacetimedb::ws::internal
