// spacetimedb-client/client/ws: the WebSocket transport to the game database.
//
// Dials "<uri>/v1/database/<name>/subscribe" offering exactly one subprotocol and insists that
// the server chose it; no compression extension; whole messages of at most 33 MiB; closes with
// 1000 "client disconnect". Every step has a time limit, the close handshake included. TLS
// (wss://, https://) verifies the peer's certificate and host name and sends the host name (SNI).
// One `Recv` and one `Send` may run at the same time on different threads, and `Close` may be
// called while a `Recv` waits. Cancelling the context of a waiting `Recv` or `Send` ends it and
// tears the connection down. Messages are moved as they are; nothing here knows BSATN.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korrin/base/task.h"
#include "spacetimedb-client/bsatn/bsatn.h"
#include "spacetimedb-client/log/log.h"

namespace spacetimedb::ws {

using korrin::Error;
using korrin::Result;
using korrin::Status;

// The only subprotocol offered and accepted.
inline constexpr std::string_view Subprotocol = "v2.bsatn.spacetimedb";
// Largest message accepted (33 MiB); a longer one fails the read.
inline constexpr std::size_t ReadLimit = 34603008;
// Messages longer than this (8 MiB) are reported in the log.
inline constexpr std::size_t LargeMessage = 8388608;
// The closing status and reason.
inline constexpr std::uint16_t CloseStatus = 1000;
inline constexpr std::string_view CloseReason = "client disconnect";

// The close status that a failed read carries: the peer closed with `Code` and `Reason`.
struct ClosedByPeer {
  int Code = -1;
  std::string Reason;
};

// Limits and trust of a transport.
struct Settings {
  std::chrono::milliseconds DialTimeout{20000};  // resolve, connect, TLS and opening handshake, when
                                                 // the context has no earlier deadline
  std::chrono::milliseconds CloseTimeout{5000};  // the closing handshake
  // The closing handshake when the caller's time has already run out (its context ended): short,
  // so that the caller's limit is overrun by at most this.
  std::chrono::milliseconds CloseGrace{300};
  std::chrono::milliseconds SendTimeout{30000};  // one whole message out
  std::string ExtraCaFile;                       // PEM file trusted besides the system's (tests)
  log::Logger Logger;                            // where Recv reports
};

// One open WebSocket connection.
class Connection {
 public:
  virtual ~Connection() = default;
  // Closes with 1000 "client disconnect" and waits for the peer's answer (bounded).
  virtual Status Close() = 0;
  // As Close, waiting at most `limit` for the peer's answer before cutting the connection.
  virtual Status CloseWithin(std::chrono::milliseconds limit) = 0;
  // Waits for the next message (text or binary) and returns its bytes.
  virtual Result<std::vector<std::uint8_t>> Recv(const korrin::Context::Ptr& ctx) = 0;
  // Sends one binary message.
  virtual Status Send(const korrin::Context::Ptr& ctx, bsatn::Bytes data) = 0;
};

// The settings of one connection to be dialled.
class ConnectionBuilder {
 public:
  // The database host: ws://, wss://, http:// or https:// (the latter two map to ws and wss).
  ConnectionBuilder& WithUri(std::string uri);
  // The database name, placed in the path unescaped.
  ConnectionBuilder& WithDatabaseName(std::string name);
  // A bearer token sent as "Authorization"; empty sends none.
  ConnectionBuilder& WithToken(std::string token);
  // Limits, trust and logger.
  ConnectionBuilder& WithSettings(Settings s);

  // Dials under `ctx`; failures are "ws: dial failed: ...".
  Result<std::unique_ptr<Connection>> Build(const korrin::Context::Ptr& ctx) const;

  // The address that `Build` dials: "%s/v1/database/%s/subscribe".
  std::string Address() const;

 private:
  std::string uri_, database_, token_;
  std::string protocol_{Subprotocol};
  Settings settings_;
};

// A builder with the BSATN subprotocol and nothing else set.
ConnectionBuilder NewConnection();

}  // namespace spacetimedb::ws
