// The identity request over TLS: the certificate must chain to a trusted authority and name the
// host that was asked for. A throwaway authority and server certificate are made in memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "account/account.h"
#include "tests/spacetimedb-client/tls_server.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

const std::string kHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";

// An HTTPS server for "localhost" that answers every request with the identity, until stopped.
stdbtest::TlsServer IdentityServer(const stdbtest::Cert& cert) {
  return stdbtest::TlsServer(cert, [](stdbtest::TlsServer::Stream& s) {
    boost::system::error_code ec;
    std::string req;
    char buf[1024];
    while (req.find("\r\n\r\n") == std::string::npos) {
      std::size_t n = s.read_some(asio::buffer(buf), ec);
      if (ec) break;
      req.append(buf, n);
    }
    std::string out = "HTTP/1.1 200 OK\r\nContent-Length: 64\r\nConnection: close\r\n\r\n" + kHex;
    asio::write(s, asio::buffer(out), ec);
    s.shutdown(ec);
  });
}

TEST(Tls, VerifiesAuthorityAndHostName) {
  const stdbtest::Cert ca("Velmora test authority", nullptr);
  const stdbtest::Cert server("localhost", &ca);
  const auto dir = std::filesystem::temp_directory_path() / ("account-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto caFile = dir / "ca.pem";
  std::ofstream(caFile) << ca.CertPem();
  stdbtest::TlsServer srv = IdentityServer(server);
  const std::string port = std::to_string(srv.Port());
  const auto soon = korrin::Context::WithTimeout(korrin::Context::Background(), 10s);

  struct Case {
    std::string host;
    bool trustCa;
    bool ok;
  };
  const Case cases[] = {
      {"wss://localhost:" + port, true, true},
      {"https://localhost:" + port + "/", true, true},
      {"https://127.0.0.1:" + port, true, false},   // the certificate names localhost only
      {"https://localhost:" + port, false, false},  // nobody trusts its authority
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + (c.trustCa ? " trusted" : " untrusted"));
    if (c.trustCa) {
      setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    } else {
      setenv("SSL_CERT_FILE", (dir / "missing.pem").c_str(), 1);
    }
    setenv("SSL_CERT_DIR", dir.c_str(), 1);
    auto id = account::DatabaseIdentity(soon, c.host, "velmora");
    EXPECT_EQ(id.has_value(), c.ok) << (id ? "" : id.error().Text());
    if (!c.ok && !id) {
      EXPECT_NE(id.error().Text().find("certificate verify failed"), std::string::npos) << id.error().Text();
    }
  }
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  EXPECT_EQ(srv.Handshakes(), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
