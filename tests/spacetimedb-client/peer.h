// Scripted peers for the network tests and benchmark: a WebSocket peer on 127.0.0.1 that serves
// one connection by a script, and on it a game database that sends the initial connection message,
// then answers from a script.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "spacetimedb-client/client/protocol/protocol.h"
#include "tests/spacetimedb-client/fixtures.h"

namespace stdbtest {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace protocol = spacetimedb::protocol;
namespace types = spacetimedb::types;
namespace bsatn = spacetimedb::bsatn;
using tcp = net::ip::tcp;

// A server frame of `m`: compression 0 none, 1 Brotli, 2 gzip.
inline ByteVec frame(const protocol::ServerMessage& m, std::uint8_t compression = 0) {
  bsatn::Writer w;
  protocol::WriteServerMessage(w, m);
  ByteVec p = w.Take();
  if (compression == 1) return stdbtest::Frame(1, stdbtest::Brotli(p));
  if (compression == 2) return stdbtest::Frame(2, stdbtest::Gzip(p));
  return stdbtest::Frame(0, p);
}

// What the peer does after a client message: frames to send, then maybe end the connection.
struct Reply {
  std::vector<ByteVec> frames;
  enum { Stay, Drop } then = Stay;
};

// A scripted WebSocket peer on 127.0.0.1 that serves one connection.
class Peer {
 public:
  using Script = std::function<void(websocket::stream<tcp::socket>&)>;
  enum class Answer { Chosen, None, Wrong, Silent };

  // `delay`: how long the peer takes before it answers the opening handshake.
  Peer(Answer answer, Script script, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::jthread([this, answer, delay, script = std::move(script)] {
      beast::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      beast::flat_buffer buf;
      beast::http::request<beast::http::string_body> req;
      beast::http::read(sock, buf, req, ec);
      if (ec) return;
      {
        std::lock_guard lock(mu_);
        target_ = std::string(req.target());
        offered_ = std::string(req[beast::http::field::sec_websocket_protocol]);
        authorization_ = req.count(beast::http::field::authorization) > 0;
        extensions_ = std::string(req[beast::http::field::sec_websocket_extensions]);
      }
      if (answer == Answer::Silent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return;
      }
      websocket::stream<tcp::socket> s(std::move(sock));
      s.set_option(websocket::stream_base::decorator([answer](websocket::response_type& res) {
        if (answer == Answer::Chosen)
          res.set(beast::http::field::sec_websocket_protocol, "v2.bsatn.spacetimedb");
        if (answer == Answer::Wrong)
          res.set(beast::http::field::sec_websocket_protocol, "v1.json.spacetimedb");
      }));
      s.read_message_max(64ull << 20);
      std::this_thread::sleep_for(delay);
      s.accept(req, ec);
      if (ec) return;
      script(s);
    });
  }
  ~Peer() {
    acceptor_.close();
    thread_.join();
  }
  std::string Uri() const { return fmt::format("ws://127.0.0.1:{}", acceptor_.local_endpoint().port()); }
  std::string Target() {
    std::lock_guard lock(mu_);
    return target_;
  }
  std::string Offered() {
    std::lock_guard lock(mu_);
    return offered_;
  }
  bool Authorization() {
    std::lock_guard lock(mu_);
    return authorization_;
  }
  std::string Extensions() {
    std::lock_guard lock(mu_);
    return extensions_;
  }

 private:
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::mutex mu_;
  std::string target_, offered_, extensions_;
  bool authorization_ = false;
  std::jthread thread_;
};

// A scripted database on 127.0.0.1: sends the initial connection message and `opening`, then
// answers each client message with `respond`. Records the client messages and the close it saw.
class Database {
 public:
  using Respond = std::function<Reply(const ByteVec& clientMessage)>;
  Database(std::vector<ByteVec> opening, Respond respond)
      : peer_(Peer::Answer::Chosen, [this, opening = std::move(opening),
                                     respond = std::move(respond)](websocket::stream<tcp::socket>& s) {
          beast::error_code ec;
          s.binary(true);
          std::array<std::uint8_t, 32> id{};
          id[0] = 0xab;
          std::array<std::uint8_t, 16> conn{};
          conn[0] = 0xcd;
          s.write(net::buffer(frame(
                      protocol::InitialConnection{types::Identity(id), types::ConnectionId(conn), "tok"})),
                  ec);
          for (const auto& f : opening) s.write(net::buffer(f), ec);
          for (;;) {
            beast::flat_buffer b;
            s.read(b, ec);
            if (ec) break;
            const auto* p = static_cast<const std::uint8_t*>(b.data().data());
            ByteVec msg(p, p + b.size());
            {
              std::lock_guard lock(mu_);
              received_.push_back(msg);
            }
            Reply r = respond(msg);
            for (const auto& f : r.frames) s.write(net::buffer(f), ec);
            if (r.then == Reply::Drop) {
              s.next_layer().close();
              break;
            }
          }
          std::lock_guard lock(mu_);
          closeCode_ = static_cast<int>(s.reason().code);
          ended_ = true;
          endedCv_.notify_all();
        }) {}
  std::string Uri() const { return peer_.Uri(); }
  std::vector<ByteVec> Received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  // The close code of the connection, once the peer has seen it end: the client's close and the
  // peer's read of it race with the caller, so this waits up to 5 s for the end. 0 when the
  // connection did not end or ended without a close frame.
  int CloseCode() {
    std::unique_lock lock(mu_);
    endedCv_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
    return closeCode_;
  }

 private:
  std::mutex mu_;
  std::vector<ByteVec> received_;
  int closeCode_ = 0;
  bool ended_ = false;
  std::condition_variable endedCv_;
  Peer peer_;  // last: its thread ends before the records it writes go
};

}  // namespace stdbtest
