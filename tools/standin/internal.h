// The stand-in's parts shared by its HTTP side (standin.cpp: listener, identity and ping, the
// upgrade) and its WebSocket sessions (session.cpp), which build in parallel. Private to the
// stand-in; Beast's WebSocket stream stays in session.cpp.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "identity/identity.h"
#include "tools/standin/standin.h"

namespace standin {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using ByteVec = std::vector<std::uint8_t>;

inline constexpr std::string_view Subprotocol = "v2.bsatn.spacetimedb";
inline constexpr std::size_t MaxClientMessage = 1u << 20;
inline constexpr std::size_t MaxTextField = 256;  // e-mail address and display name, bytes
// A proof may not reach further into the future than this: the client signs for one minute.
inline constexpr std::int64_t MaxProofAheadMicros = 5 * 60 * 1000000LL;
// Names a client sent are echoed in error texts at most this long (bytes), so a huge name cannot
// make every answer huge.
inline constexpr std::size_t MaxEchoBytes = 64;
// After a failed accept (out of descriptors, say) the listener tries again after this pause.
inline constexpr std::chrono::milliseconds AcceptRetry{50};
// What one queued frame costs besides its bytes (the queue entry and the allocation).
inline constexpr std::size_t FrameOverhead = 64;

// `s` in the quoted form, cut at a character boundary after MaxEchoBytes with its full length named.
std::string Echo(std::string_view s);

// ---- Schema rows (encoded in the layouts the client's bindings read) ---------------------------

struct Account {
  std::string ID;
  identity::PublicKey PublicKey{};
  std::uint64_t Revision = 0;
  std::string Email;
  std::string DisplayName;
};

class Conn;

// ---- The server's shared state (touched on the serving thread only, except the atomics) --------

struct Server::Impl {
  Settings settings;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer lifetime{ioc};
  net::steady_timer acceptRetry{ioc};
  std::jthread thread;
  std::array<std::uint8_t, 32> databaseIdentity{};
  std::uint16_t port = 0;

  std::atomic<int> open{0};
  std::atomic<bool> stopped{false};
  std::mutex mu;  // guards switches, the stop request and the stopped signal
  std::condition_variable stoppedCv;
  Switches switches;
  bool stopRequested = false;

  // Serving-thread state.
  bool closing = false;
  std::map<std::string, Account> accounts;
  std::uint64_t nextConn = 1;
  std::map<std::uint64_t, std::weak_ptr<Conn>> conns;       // live WebSocket connections
  std::map<std::uint64_t, std::function<void()>> shutters;  // closes every live socket
  std::uint64_t failedAccepts = 0;                          // in the current run of failures

  void Log(std::string_view line) const {
    if (settings.Log) return settings.Log(line);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }

  Switches CurrentSwitches() {
    std::lock_guard lock(mu);
    return switches;
  }
  void Accept();
  void Shutdown();
};

// Takes over an HTTP connection whose upgrade request was accepted as far as the HTTP side checks
// (database and subprotocol) and opens the WebSocket session on it (session.cpp).
void StartSession(Server::Impl& srv, beast::tcp_stream stream, http::request<http::string_body> req);

}  // namespace standin
