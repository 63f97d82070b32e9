// The identity request over TLS: the certificate must chain to a trusted authority and name the
// host that was asked for. A throwaway authority and server certificate are made in memory.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without including it

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>

#include "account/account.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
  X509* c = X509_new();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), ca ? 1 : 2);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuer ? issuer : c, c, nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(c, ext, -1);
    X509_EXTENSION_free(ext);
  };
  if (ca) {
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,keyCertSign");
  } else {
    add(NID_subject_alt_name, "DNS:localhost");
  }
  X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256());
  return c;
}

std::string Pem(X509* c) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, c);
  char* data;
  long n = BIO_get_mem_data(b, &data);
  std::string s(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return s;
}

std::string Pem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data;
  long n = BIO_get_mem_data(b, &data);
  std::string s(data, static_cast<std::size_t>(n));
  BIO_free(b);
  return s;
}

// An HTTPS server for "localhost" that answers every request with the identity, until stopped.
class TlsServer {
 public:
  TlsServer(const std::string& certPem, const std::string& keyPem)
      : tls_(asio::ssl::context::tls_server), acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    tls_.use_certificate_chain(asio::buffer(certPem));
    tls_.use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::jthread([this] {
      for (;;) {
        tcp::socket sock(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(sock, ec);
        if (ec || stopping_) return;
        asio::ssl::stream<tcp::socket> s(std::move(sock), tls_);
        s.handshake(asio::ssl::stream_base::server, ec);
        if (ec) continue;  // the client refused the certificate
        ++handshakes_;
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
      }
    });
  }
  ~TlsServer() {
    stopping_ = true;
    // Wake the blocking accept with a connection of our own.
    tcp::socket poke(ioc_);
    boost::system::error_code ec;
    poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }
  std::uint16_t Port() const { return port_; }
  int Handshakes() const { return handshakes_; }

 private:
  asio::io_context ioc_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> handshakes_ = 0;
  std::jthread thread_;
};

TEST(Tls, VerifiesAuthorityAndHostName) {
  EVP_PKEY* caKey = NewKey();
  X509* ca = NewCert(caKey, "Velmora test authority", nullptr, nullptr, true);
  EVP_PKEY* serverKey = NewKey();
  X509* server = NewCert(serverKey, "localhost", ca, caKey, false);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("account-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto caFile = dir / "ca.pem";
  std::ofstream(caFile) << Pem(ca);
  TlsServer srv(Pem(server), Pem(serverKey));
  const std::string port = std::to_string(srv.Port());
  const auto soon = spacetimedb::task::Context::WithTimeout(spacetimedb::task::Context::Background(), 10s);

  struct Case {
    std::string host;
    bool trustCa;
    bool ok;
  };
  const Case cases[] = {
      {"wss://localhost:" + port, true, true},
      {"https://localhost:" + port + "/", true, true},
      {"https://127.0.0.1:" + port, true, false},  // the certificate names localhost only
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
      EXPECT_NE(id.error().Text().find("certificate verify failed"), std::string::npos)
          << id.error().Text();
    }
  }
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  EXPECT_EQ(srv.Handshakes(), 2);
  std::filesystem::remove_all(dir);
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(serverKey);
  EVP_PKEY_free(caKey);
}

}  // namespace
