// A scripted game database for the connection's tests and benchmark: one WebSocket connection on
// 127.0.0.1, the initial connection message, then answers from a script.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

// A scripted database on 127.0.0.1: sends the initial connection message and `opening`, then
// answers each client message with `respond`. Records the client messages and the close it saw.
class Database {
 public:
  using Respond = std::function<Reply(const ByteVec& clientMessage)>;
  Database(std::vector<ByteVec> opening, Respond respond)
      : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::jthread([this, opening = std::move(opening), respond = std::move(respond)] {
      beast::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      websocket::stream<tcp::socket> s(std::move(sock));
      s.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
        res.set(beast::http::field::sec_websocket_protocol, "v2.bsatn.spacetimedb");
      }));
      s.accept(ec);
      if (ec) return;
      s.binary(true);
      std::array<std::uint8_t, 32> id{};
      id[0] = 0xab;
      std::array<std::uint8_t, 16> conn{};
      conn[0] = 0xcd;
      s.write(net::buffer(
                  frame(protocol::InitialConnection{types::Identity(id), types::ConnectionId(conn), "tok"})),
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
    });
  }
  ~Database() {
    acceptor_.close();
    thread_.join();
  }
  std::string Uri() const { return fmt::format("ws://127.0.0.1:{}", acceptor_.local_endpoint().port()); }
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
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::mutex mu_;
  std::vector<ByteVec> received_;
  int closeCode_ = 0;
  bool ended_ = false;
  std::condition_variable endedCv_;
  std::jthread thread_;
};

}  // namespace stdbtest
