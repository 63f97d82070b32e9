// TLS for the network tests: throwaway certificates made in memory and a TLS server on 127.0.0.1
// that hands every connection it could secure to the test's handler.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without including it

namespace stdbtest {

// A P-256 key and certificate valid for an hour either side of now: an authority when `issuer` is
// null, else a leaf for "localhost" signed by the issuer.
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
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                               0);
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

  std::string CertPem() const {
    return pem([&](BIO* b) { PEM_write_bio_X509(b, x); });
  }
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

// A TLS server on 127.0.0.1 with `cert`, serving one connection after another until destroyed.
// Connections whose client refuses the certificate are dropped; the others count as handshakes
// and go to `serve`.
class TlsServer {
 public:
  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  using Serve = std::function<void(Stream&)>;

  TlsServer(const Cert& cert, Serve serve)
      : tls_(boost::asio::ssl::context::tls_server),
        acceptor_(ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    tls_.use_certificate_chain(boost::asio::buffer(cert.CertPem()));
    tls_.use_private_key(boost::asio::buffer(cert.KeyPem()), boost::asio::ssl::context::pem);
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::jthread([this, serve = std::move(serve)] {
      for (;;) {
        boost::asio::ip::tcp::socket sock(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(sock, ec);
        if (ec || stopping_) return;
        Stream s(std::move(sock), tls_);
        s.handshake(boost::asio::ssl::stream_base::server, ec);
        if (ec) continue;  // the client refused the certificate
        ++handshakes_;
        serve(s);
      }
    });
  }
  ~TlsServer() {
    stopping_ = true;
    boost::asio::ip::tcp::socket poke(ioc_);  // wakes the blocking accept
    boost::system::error_code ec;
    poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // Connections whose TLS handshake succeeded.
  int Handshakes() const { return handshakes_; }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> handshakes_ = 0;
  std::jthread thread_;
};

}  // namespace stdbtest
