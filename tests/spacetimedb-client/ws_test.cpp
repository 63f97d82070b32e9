/*
 * Drives the WebSocket transport against scripted in-process peers. Each test starts a Peer that
 * answers the opening handshake in a chosen way, then runs a script on the accepted stream. The
 * client dials through the NewConnection builder under a bounded context. The tests then check the
 * request the peer saw, frames in both directions, close codes, the lines logged, and how
 * deadlines and cancellation end dials and receives.
 */
#include "spacetimedb-client/client/ws/ws.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <thread>

#include "tests/spacetimedb-client/peer.h"
#include "tests/spacetimedb-client/ws_peer.h"

namespace ws = spacetimedb::ws;
namespace slog = spacetimedb::log;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

using stdbtest::Peer;

// Log sink for a connection's Settings. `lines` is guarded by `mu`, and get returns a copy, so the
// test thread can read while the transport logs.
struct Captured {
  std::mutex mu;
  std::vector<std::string> lines;
  ws::Settings settings() {
    ws::Settings s;
    s.Logger = slog::Logger([this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    });
    return s;
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return lines;
  }
};

// Every dial gets a 5 s deadline, so a stuck handshake fails the test instead of hanging it.
korrin::Result<std::unique_ptr<ws::Connection>> dial(const std::string& uri, const std::string& db,
                                                     ws::Settings s = {}) {
  return ws::NewConnection()
      .WithUri(uri)
      .WithDatabaseName(db)
      .WithSettings(std::move(s))
      .Build(korrin::Context::WithTimeout(korrin::Context::Background(), 5s));
}

}  // namespace

TEST(WsTransport, DialsTheSubscribePathWithOneSubprotocolAndMovesFramesBothWays) {
  std::vector<std::uint8_t> got;
  websocket::close_reason closeSeen;
  // The peer is held in a unique_ptr so that it can be destroyed, joining its thread, before
  // closeSeen is read.
  auto owned = std::make_unique<Peer>(Peer::Answer::Chosen, [&](websocket::stream<tcp::socket>& s) {
    beast::flat_buffer b;
    s.read(b);
    s.binary(true);
    s.write(b.data());  // echo
    beast::flat_buffer b2;
    beast::error_code ec;
    s.read(b2, ec);  // ends with the client's close
    closeSeen = s.reason();
  });
  Peer& peer = *owned;
  // The database name holds a slash and a question mark, to show that it is placed in the path as
  // given.
  auto conn = dial(peer.Uri(), "velmora/db?x");
  ASSERT_TRUE(conn.has_value()) << conn.error().Text();
  EXPECT_EQ(peer.Target(), "/v1/database/velmora/db?x/subscribe");  // inserted unescaped
  EXPECT_EQ(peer.Offered(), "v2.bsatn.spacetimedb");
  EXPECT_FALSE(peer.Authorization());
  EXPECT_EQ(peer.Extensions(), "");  // no compression extension offered
  const std::vector<std::uint8_t> msg = {0, 1, 2, 255};
  auto bg = korrin::Context::Background();
  ASSERT_TRUE((*conn)->Send(bg, msg).has_value());
  auto echo = (*conn)->Recv(bg);
  ASSERT_TRUE(echo.has_value()) << echo.error().Text();
  EXPECT_EQ(*echo, msg);
  EXPECT_TRUE((*conn)->Close().has_value());
  // The connection is released before the peer, so the peer's last read has ended before its
  // thread is joined.
  conn->reset();
  owned.reset();  // joins the peer, which saw the close
  EXPECT_EQ(static_cast<int>(closeSeen.code), 1000);
  EXPECT_EQ(std::string(closeSeen.reason.data(), closeSeen.reason.size()), "client disconnect");
}

TEST(WsTransport, RefusesAServerThatDoesNotChooseTheSubprotocol) {
  // A reply with no subprotocol and a reply with a different one must both make the dial fail.
  for (auto answer : {Peer::Answer::None, Peer::Answer::Wrong}) {
    Peer peer(answer, [](websocket::stream<tcp::socket>& s) {
      beast::flat_buffer b;
      beast::error_code ec;
      // The script only waits, so any failure comes from the client's own check of the handshake
      // reply.
      s.read(b, ec);
    });
    auto conn = dial(peer.Uri(), "db");
    ASSERT_FALSE(conn.has_value());
    EXPECT_TRUE(conn.error().Text().starts_with("ws: dial failed: server chose subprotocol "))
        << conn.error().Text();
  }
}

TEST(WsTransport, DialFailuresAreBoundedAndNamed) {
  // A newline in the address is refused before any connection is tried.
  auto bad = dial("ws://127.0.0.1:1\n", "db");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "ws: dial failed: address contains control characters");

  // This peer never answers the handshake, so only the 100 ms deadline can end the dial.
  Peer silent(Peer::Answer::Silent, [](auto&) {});
  auto conn = ws::NewConnection()
                  .WithUri(silent.Uri())
                  .WithDatabaseName("db")
                  .Build(korrin::Context::WithTimeout(korrin::Context::Background(), 100ms));
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().Text(), "ws: dial failed: context deadline exceeded");

  auto scheme = dial("ftp://127.0.0.1", "db");
  ASSERT_FALSE(scheme.has_value());
  EXPECT_TRUE(scheme.error().Text().starts_with("ws: dial failed: unsupported address"))
      << scheme.error().Text();
}

TEST(WsTransport, LargeMessagesAreReportedAndTheLimitHolds) {
  Peer peer(Peer::Answer::Chosen, [](websocket::stream<tcp::socket>& s) {
    s.binary(true);
    // Three sizes are sent. Exactly LargeMessage logs nothing. One byte more logs a warning that
    // reports 8388609 bytes. Anything past ReadLimit fails the read.
    for (std::size_t n : {ws::LargeMessage, ws::LargeMessage + 1, ws::ReadLimit + 1}) {
      std::vector<std::uint8_t> m(n, 7);
      beast::error_code ec;
      s.write(net::buffer(m), ec);
    }
    beast::flat_buffer b;
    beast::error_code ec;
    s.read(b, ec);
  });
  Captured log;
  auto conn = dial(peer.Uri(), "db", log.settings());
  ASSERT_TRUE(conn.has_value()) << conn.error().Text();
  auto bg = korrin::Context::Background();
  EXPECT_EQ((*conn)->Recv(bg)->size(), ws::LargeMessage);
  EXPECT_TRUE(log.get().empty());
  EXPECT_EQ((*conn)->Recv(bg)->size(), ws::LargeMessage + 1);
  ASSERT_EQ(log.get().size(), 1u);
  EXPECT_NE(
      log.get()[0].find("level=WARN msg=\"ws.Recv: large server message\" bytes=8388609 limitBytes=34603008"),
      std::string::npos)
      << log.get()[0];
  // The oversized frame fails the receive, and the failure is logged as an error line.
  auto over = (*conn)->Recv(bg);
  ASSERT_FALSE(over.has_value());
  ASSERT_EQ(log.get().size(), 2u);
  EXPECT_NE(log.get()[1].find("level=ERROR msg=\"ws.Recv: read failed\""), std::string::npos) << log.get()[1];
}

TEST(WsTransport, PeerCloseCarriesItsStatusAndADropCarriesNone) {
  Peer closing(Peer::Answer::Chosen, [](websocket::stream<tcp::socket>& s) {
    // A proper close frame with application status 4001 and a reason.
    s.close(websocket::close_reason(websocket::close_code{4001}, "bye"));
  });
  Captured log;
  auto conn = dial(closing.Uri(), "db", log.settings());
  ASSERT_TRUE(conn.has_value());
  auto r = (*conn)->Recv(korrin::Context::Background());
  ASSERT_FALSE(r.has_value());
  const auto* closed = r.error().As<ws::ClosedByPeer>();
  ASSERT_NE(closed, nullptr) << r.error().Text();
  EXPECT_EQ(closed->Code, 4001);
  // The logged line carries the close status it saw.
  EXPECT_NE(log.get().at(0).find("closeStatus=4001"), std::string::npos) << log.get()[0];

  // The TCP socket is closed with no close frame, so the error is not ClosedByPeer and the logged
  // status is -1.
  Peer dropping(Peer::Answer::Chosen, [](websocket::stream<tcp::socket>& s) { s.next_layer().close(); });
  Captured log2;
  auto conn2 = dial(dropping.Uri(), "db", log2.settings());
  ASSERT_TRUE(conn2.has_value());
  auto r2 = (*conn2)->Recv(korrin::Context::Background());
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error().As<ws::ClosedByPeer>(), nullptr);
  EXPECT_NE(log2.get().at(0).find("closeStatus=-1"), std::string::npos) << log2.get()[0];
}

TEST(WsTransport, CancellingTheContextEndsAWaitingRecv) {
  Peer peer(Peer::Answer::Chosen, [](websocket::stream<tcp::socket>& s) {
    beast::flat_buffer b;
    beast::error_code ec;
    s.read(b, ec);  // never sends; ends when the client goes away
  });
  auto conn = dial(peer.Uri(), "db");
  ASSERT_TRUE(conn.has_value());
  auto ctx = korrin::Context::WithCancel(korrin::Context::Background());
  // Another thread cancels after 20 ms, while Recv is blocked waiting for a frame that never
  // comes.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx->Cancel();
  });
  auto r = (*conn)->Recv(ctx);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "context canceled");
}

// The opening handshake has the whole opening limit, not the shorter limit of the closing one: a
// server that takes 10 s to answer (within the 20 s of an opening) is still reached.
TEST(WsTransport, ASlowOpeningHandshakeGetsTheOpeningLimit) {
  // The 10 s argument is the peer's pause before it answers the opening handshake.
  Peer slow(
      Peer::Answer::Chosen,
      [](websocket::stream<tcp::socket>& s) {
        beast::flat_buffer b;
        beast::error_code ec;
        s.read(b, ec);
      },
      10s);
  // The context allows 20 s, so the dial succeeds only if no shorter internal limit cuts the
  // handshake off.
  auto conn = ws::NewConnection()
                  .WithUri(slow.Uri())
                  .WithDatabaseName("db")
                  .Build(korrin::Context::WithTimeout(korrin::Context::Background(), 20s));
  ASSERT_TRUE(conn.has_value()) << conn.error().Text();
  EXPECT_TRUE((*conn)->Close().has_value());
}
