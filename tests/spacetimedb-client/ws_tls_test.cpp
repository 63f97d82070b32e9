// The transport over TLS: the server's certificate must chain to a trusted authority and name the
// host that was dialled. A throwaway authority and server certificate are made in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <filesystem>
#include <fstream>

#include "spacetimedb-client/client/ws/ws.h"
#include "tests/spacetimedb-client/tls_server.h"

namespace {

namespace ws = spacetimedb::ws;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

using stdbtest::Cert;

// A TLS WebSocket server on 127.0.0.1 that echoes one binary message per connection, until stopped.
stdbtest::TlsServer EchoPeer(const Cert& cert) {
  // Each TLS stream is wrapped by reference, so the server loop keeps ownership of the connection.
  return stdbtest::TlsServer(cert, [](stdbtest::TlsServer::Stream& tls) {
    websocket::stream<stdbtest::TlsServer::Stream&> s(tls);
    // The reply names the subprotocol the client expects, since the transport refuses a server
    // that does not choose it.
    s.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
      res.set(beast::http::field::sec_websocket_protocol, std::string(ws::Subprotocol));
    }));
    beast::error_code ec;
    s.accept(ec);
    // A failed accept or read ends this connection only, and the server goes on to the next.
    if (ec) return;
    beast::flat_buffer b;
    s.read(b, ec);
    if (ec) return;
    s.binary(true);
    s.write(b.data(), ec);
    beast::flat_buffer rest;
    s.read(rest, ec);  // ends with the client's close
  });
}

TEST(WsTls, TrustsOnlyTheAuthorityAndTheHostName) {
  // Two independent authorities: the server certificate chains only to the first one.
  const Cert ca("Velmora test authority", nullptr);
  const Cert other("Someone else's authority", nullptr);
  const Cert server("localhost", &ca);
  // The process id keeps concurrent runs from sharing one folder.
  const auto dir = std::filesystem::temp_directory_path() / ("stdb-ws-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ca.pem") << ca.CertPem();
  std::ofstream(dir / "other.pem") << other.CertPem();
  stdbtest::TlsServer peer = EchoPeer(server);
  const std::string port = std::to_string(peer.Port());

  struct Case {
    std::string uri;
    std::string caFile;  // empty: the system's store alone
    bool ok;
  };
  // Only the first two cases should pass verification. The others fail on the host name, the wrong
  // authority, or the system store alone, none of which knows this authority.
  const Case cases[] = {
      {"wss://localhost:" + port, "ca.pem", true},     {"https://localhost:" + port, "ca.pem", true},
      {"wss://127.0.0.1:" + port, "ca.pem", false},  // the certificate names localhost only
      {"wss://localhost:" + port, "other.pem", false}, {"wss://localhost:" + port, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " trusting " + (c.caFile.empty() ? "the system" : c.caFile));
    ws::Settings settings;
    settings.DialTimeout = 10s;
    if (!c.caFile.empty()) settings.ExtraCaFile = (dir / c.caFile).string();
    auto conn = ws::NewConnection().WithUri(c.uri).WithDatabaseName("db").WithSettings(settings).Build(
        korrin::Context::Background());
    ASSERT_EQ(conn.has_value(), c.ok) << (conn ? "" : conn.error().Text());
    if (!c.ok) {
      EXPECT_TRUE(conn.error().Text().starts_with("ws: dial failed: tls handshake: ")) << conn.error().Text();
      EXPECT_NE(conn.error().Text().find("certificate verify failed"), std::string::npos)
          << conn.error().Text();
      continue;
    }
    const std::vector<std::uint8_t> msg = {7, 0, 255};
    auto bg = korrin::Context::Background();
    ASSERT_TRUE((*conn)->Send(bg, msg).has_value());
    auto echo = (*conn)->Recv(bg);
    ASSERT_TRUE(echo.has_value()) << echo.error().Text();
    EXPECT_EQ(*echo, msg);
    EXPECT_TRUE((*conn)->Close().has_value());
  }
  // The server counts only the handshakes it completed, so the three refused cases add nothing and
  // the count is 2.
  EXPECT_EQ(peer.Handshakes(), 2);

  // A CA file that does not exist fails while loading, before any handshake, with its own message
  // prefix.
  ws::Settings missing;
  missing.ExtraCaFile = (dir / "missing.pem").string();
  auto conn = ws::NewConnection()
                  .WithUri("wss://localhost:" + port)
                  .WithDatabaseName("db")
                  .WithSettings(missing)
                  .Build(korrin::Context::Background());
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().Text().starts_with("ws: dial failed: tls: load ")) << conn.error().Text();
  std::filesystem::remove_all(dir);
}

}  // namespace
