// The scripted peers' accept, handshake and database script: Beast's synchronous server side,
// instantiated here once instead of in every test and benchmark file that starts a peer.
#include "tests/spacetimedb-client/peer.h"

#include <array>
#include <boost/beast/http.hpp>

#include "tests/spacetimedb-client/ws_peer.h"

namespace stdbtest {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace protocol = spacetimedb::protocol;
namespace types = spacetimedb::types;
using tcp = net::ip::tcp;

// Binding the loopback acceptor to port 0 lets the system pick a free port, which Uri reads back;
// the thread then serves one accepted connection.
Peer::Peer(Answer answer, Script script, std::chrono::milliseconds delay)
    : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
  thread_ = std::jthread([this, answer, delay, script = std::move(script)] {
    beast::error_code ec;
    tcp::socket sock(ioc_);
    acceptor_.accept(sock, ec);
    if (ec) return;
    beast::flat_buffer buf;
    beast::http::request<beast::http::string_body> req;
    // The upgrade request is read by hand before the WebSocket accept, so the target, the offered
    // subprotocol, whether Authorization was sent and the offered extensions can be recorded under
    // mu_.
    beast::http::read(sock, buf, req, ec);
    if (ec) return;
    {
      std::lock_guard lock(mu_);
      target_ = std::string(req.target());
      offered_ = std::string(req[beast::http::field::sec_websocket_protocol]);
      authorization_ = req.count(beast::http::field::authorization) > 0;
      extensions_ = std::string(req[beast::http::field::sec_websocket_extensions]);
    }
    // Silent never answers the upgrade: it holds the connection for 500 ms, then the socket closes
    // as the thread returns.
    if (answer == Answer::Silent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return;
    }
    websocket::stream<tcp::socket> s(std::move(sock));
    // Chosen answers with the expected subprotocol and Wrong with a different one; any other
    // answer sends none.
    s.set_option(websocket::stream_base::decorator([answer](websocket::response_type& res) {
      if (answer == Answer::Chosen)
        res.set(beast::http::field::sec_websocket_protocol, "v2.bsatn.spacetimedb");
      if (answer == Answer::Wrong) res.set(beast::http::field::sec_websocket_protocol, "v1.json.spacetimedb");
    }));
    s.read_message_max(64ull << 20);
    // The delay holds back the handshake response, not the read of the request.
    std::this_thread::sleep_for(delay);
    s.accept(req, ec);
    if (ec) return;
    script(s);
  });
}

Peer::~Peer() {
  acceptor_.close();
  thread_.join();
}

std::string Peer::Uri() const { return fmt::format("ws://127.0.0.1:{}", acceptor_.local_endpoint().port()); }

Database::Database(std::vector<ByteVec> opening, Respond respond)
    : peer_(std::make_unique<Peer>(
          Peer::Answer::Chosen, [this, opening = std::move(opening),
                                 respond = std::move(respond)](websocket::stream<tcp::socket>& s) {
            // Write errors are ignored because each call overwrites ec; only a failed read or a
            // Drop reply ends the loop.
            beast::error_code ec;
            s.binary(true);
            // The initial connection carries an identity starting 0xab, a connection id starting
            // 0xcd and the token tok, and the opening frames follow it before any client message
            // is read.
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
              // Drop closes the TCP socket without sending a WebSocket close frame.
              if (r.then == Reply::Drop) {
                s.next_layer().close();
                break;
              }
            }
            // Records the close code the stream received, if any, and sets ended_ under mu_ before
            // notifying, so CloseCode's wait predicate sees it.
            std::lock_guard lock(mu_);
            closeCode_ = static_cast<int>(s.reason().code);
            ended_ = true;
            endedCv_.notify_all();
          })) {}

Database::~Database() = default;

std::string Database::Uri() const { return peer_->Uri(); }

}  // namespace stdbtest
