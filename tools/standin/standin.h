// standin: a local stand-in of the game database, for tests and local play.
//
// One server on 127.0.0.1 that answers the database-identity request and the ping over HTTP and
// speaks the "v2.bsatn.spacetimedb" subprotocol on "/v1/database/<name>/subscribe": the initial
// connection message, subscriptions to the account queries, the four account reducers with real
// proof checks (Ed25519 signature, expiry, revision, signing context) and the "connection_ping"
// procedure. State lives in memory and ends with the server. Switches provoke the failures a
// client must survive. Every instance ends by itself after its lifetime, so a forgotten one does
// not linger. Not a database: no storage, no other queries, no TLS.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "korrin/base/base.h"

namespace standin {

using korrin::Result;

// ---- Settings -----------------------------------------------------------------------------------

// How the WebSocket handshake answers the subprotocol the client asked for.
enum class SubprotocolAnswer : std::uint8_t {
  Exact,    // "v2.bsatn.spacetimedb"
  Wrong,    // "v1.json.spacetimedb"
  Missing,  // no Sec-WebSocket-Protocol header
};

// What the server does right after the initial connection message.
enum class CloseAfterHello : std::uint8_t {
  Never,   // stays open
  Normal,  // close handshake with status 1000
  Drop,    // the TCP connection is cut without a close handshake
};

// The compression byte and encoding of every server frame.
enum class FrameCompression : std::uint8_t { None = 0, Brotli = 1, Gzip = 2 };

// Failure switches; all off by default. They apply to connections opened after they are set.
struct Switches {
  bool RefuseReducers = false;                               // every reducer call answers a reducer error
  std::string RefusalMessage = "refused by the stand-in";    // the error text of a refusal
  SubprotocolAnswer Subprotocol = SubprotocolAnswer::Exact;  // handshake answer
  CloseAfterHello Close = CloseAfterHello::Never;            // end after the initial connection message
  FrameCompression Compression = FrameCompression::None;     // how server frames are sent
  std::size_t LargeFrameBytes = 0;  // > 0: one ignorable frame of exactly this size after hello (>= 11)
  bool Silent = false;              // accept the WebSocket, then never send anything
  std::string AlterDisplayNames{};  // non-empty: appended to every display name stored, as a database
                                    // that normalises names would change them
};

// Settings of one server.
struct Settings {
  std::string Database = "velmora";    // the one published database name
  std::uint16_t Port = 0;              // TCP port on 127.0.0.1; 0 picks a free one
  std::chrono::seconds Lifetime{600};  // the server stops by itself after this long (> 0)
  Switches Failures;                   // initial failure switches
  // A connection whose unsent frames take this much or more (bytes, with a per-frame overhead)
  // when another is to be sent is cut: a client that never reads must not grow the server.
  std::size_t MaxOutgoingBytes = 8u << 20;
  // Where the server's log lines go (one line per call, no newline); empty writes to standard error.
  std::function<void(std::string_view)> Log;
};

// ---- Server -------------------------------------------------------------------------------------

// A running stand-in. Stop (or destruction) closes every connection and joins every thread.
class Server {
 public:
  // Binds 127.0.0.1:Port and starts serving on a thread of its own.
  static Result<std::unique_ptr<Server>> Start(const Settings& settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The bound TCP port.
  std::uint16_t Port() const;
  // "ws://127.0.0.1:<port>", the host address a client dials.
  std::string Uri() const;
  // The database identity as the client holds it (least significant byte first).
  std::array<std::uint8_t, 32> DatabaseIdentity() const;
  // WebSocket connections currently open.
  int OpenConnections() const;
  // Replaces the failure switches for connections opened from now on.
  void SetSwitches(const Switches& switches);
  // True once the server has stopped, by Stop or by the end of its lifetime.
  bool Stopped() const;
  // Blocks until the server has stopped (Stop from another thread, or the lifetime's end).
  void Wait();
  // Closes the listener and every connection and joins the serving thread; idempotent.
  void Stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin
