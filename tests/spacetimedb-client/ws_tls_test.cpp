// The transport over TLS: the server's certificate must chain to a trusted authority and name the
// host that was dialled. A throwaway authority and server certificate are made in memory.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include "spacetimedb-client/client/ws/ws.h"

namespace {

namespace ws = spacetimedb::ws;
namespace task = spacetimedb::task;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// A key and certificate; an authority when `issuer` is null, else a leaf for "localhost".
struct Cert {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  Cert(const char* cn, const Cert* issuer) {
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), issuer ? 2 : 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->x) : name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer ? issuer->x : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    };
    if (issuer) {
      add(NID_subject_alt_name, "DNS:localhost");
    } else {
      add(NID_basic_constraints, "critical,CA:TRUE");
      add(NID_key_usage, "critical,keyCertSign");
    }
    X509_sign(x, issuer ? issuer->key : key, EVP_sha256());
  }
  ~Cert() {
    X509_free(x);
    EVP_PKEY_free(key);
  }
  Cert(const Cert&) = delete;
  Cert& operator=(const Cert&) = delete;

  std::string CertPem() const { return pem([&](BIO* b) { PEM_write_bio_X509(b, x); }); }
  std::string KeyPem() const {
    return pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  }

 private:
  template <class Write>
  static std::string pem(Write write) {
    BIO* b = BIO_new(BIO_s_mem());
    write(b);
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<std::size_t>(n));
    BIO_free(b);
    return s;
  }
};

// A TLS WebSocket server on 127.0.0.1 that echoes one binary message per connection, until stopped.
class TlsPeer {
 public:
  TlsPeer(const Cert& cert) : tls_(ssl::context::tls_server), acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}) {
    tls_.use_certificate_chain(net::buffer(cert.CertPem()));
    tls_.use_private_key(net::buffer(cert.KeyPem()), ssl::context::pem);
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::jthread([this] {
      for (;;) {
        tcp::socket sock(ioc_);
        beast::error_code ec;
        acceptor_.accept(sock, ec);
        if (ec || stopping_) return;
        websocket::stream<beast::ssl_stream<tcp::socket>> s(std::move(sock), tls_);
        s.next_layer().handshake(ssl::stream_base::server, ec);
        if (ec) continue;  // the client refused the certificate
        ++handshakes_;
        s.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
          res.set(beast::http::field::sec_websocket_protocol, std::string(ws::Subprotocol));
        }));
        s.accept(ec);
        if (ec) continue;
        beast::flat_buffer b;
        s.read(b, ec);
        if (ec) continue;
        s.binary(true);
        s.write(b.data(), ec);
        beast::flat_buffer rest;
        s.read(rest, ec);  // ends with the client's close
      }
    });
  }
  ~TlsPeer() {
    stopping_ = true;
    tcp::socket poke(ioc_);  // wakes the blocking accept
    beast::error_code ec;
    poke.connect({net::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }
  std::uint16_t Port() const { return port_; }
  int Handshakes() const { return handshakes_; }

 private:
  net::io_context ioc_;
  ssl::context tls_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> handshakes_ = 0;
  std::jthread thread_;
};

TEST(WsTls, TrustsOnlyTheAuthorityAndTheHostName) {
  const Cert ca("Velmora test authority", nullptr);
  const Cert other("Someone else's authority", nullptr);
  const Cert server("localhost", &ca);
  const auto dir = std::filesystem::temp_directory_path() / ("stdb-ws-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "ca.pem") << ca.CertPem();
  std::ofstream(dir / "other.pem") << other.CertPem();
  TlsPeer peer(server);
  const std::string port = std::to_string(peer.Port());

  struct Case {
    std::string uri;
    std::string caFile;  // empty: the system's store alone
    bool ok;
  };
  const Case cases[] = {
      {"wss://localhost:" + port, "ca.pem", true},
      {"https://localhost:" + port, "ca.pem", true},
      {"wss://127.0.0.1:" + port, "ca.pem", false},  // the certificate names localhost only
      {"wss://localhost:" + port, "other.pem", false},
      {"wss://localhost:" + port, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " trusting " + (c.caFile.empty() ? "the system" : c.caFile));
    ws::Settings settings;
    settings.DialTimeout = 10s;
    if (!c.caFile.empty()) settings.ExtraCaFile = (dir / c.caFile).string();
    auto conn = ws::NewConnection().WithUri(c.uri).WithDatabaseName("db").WithSettings(settings).Build(
        task::Context::Background());
    ASSERT_EQ(conn.has_value(), c.ok) << (conn ? "" : conn.error().Text());
    if (!c.ok) {
      EXPECT_TRUE(conn.error().Text().starts_with("ws: dial failed: tls handshake: ")) << conn.error().Text();
      EXPECT_NE(conn.error().Text().find("certificate verify failed"), std::string::npos) << conn.error().Text();
      continue;
    }
    const std::vector<std::uint8_t> msg = {7, 0, 255};
    auto bg = task::Context::Background();
    ASSERT_TRUE((*conn)->Send(bg, msg).has_value());
    auto echo = (*conn)->Recv(bg);
    ASSERT_TRUE(echo.has_value()) << echo.error().Text();
    EXPECT_EQ(*echo, msg);
    EXPECT_TRUE((*conn)->Close().has_value());
  }
  EXPECT_EQ(peer.Handshakes(), 2);

  ws::Settings missing;
  missing.ExtraCaFile = (dir / "missing.pem").string();
  auto conn = ws::NewConnection().WithUri("wss://localhost:" + port).WithDatabaseName("db").WithSettings(missing).Build(
      task::Context::Background());
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().Text().starts_with("ws: dial failed: tls: load ")) << conn.error().Text();
  std::filesystem::remove_all(dir);
}

}  // namespace
