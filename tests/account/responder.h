// A tiny scripted HTTP responder on 127.0.0.1 for the account tests: answers GETs from a table of
// paths, records what it was asked, or stays silent to let a caller's deadline run out; it can also
// take a WebSocket upgrade and then never say or read anything more.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace account_test {

class Responder {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };

  Responder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("responder: cannot listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::jthread([this](std::stop_token st) { Serve(st); });
  }
  ~Responder() {
    thread_.request_stop();
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }

  // "http://127.0.0.1:<port>"
  std::string URL(std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  // Answers GET `path` with `reply`; unknown paths get 404.
  void On(std::string path, Reply reply) {
    std::lock_guard lock(mu_);
    routes_[std::move(path)] = std::move(reply);
  }
  // Answers a WebSocket upgrade on `path` with the game database's subprotocol, then neither
  // sends nor reads anything: not even a close is answered.
  void UpgradeAndIgnore(std::string path) {
    std::lock_guard lock(mu_);
    upgrades_.push_back(std::move(path));
  }
  // Accepts connections but never answers.
  void Silent() {
    std::lock_guard lock(mu_);
    silent_ = true;
  }
  // The request targets asked so far, in order.
  std::vector<std::string> Asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }
  // The raw header block of the last request.
  std::string LastRequest() const {
    std::lock_guard lock(mu_);
    return last_;
  }

 private:
  void Serve(std::stop_token st) {
    while (!st.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[2048];
      // Anything that is not a plain GET (a TLS hello, say) gets a 400 at once, as a web server would.
      while (req.find("\r\n\r\n") == std::string::npos && (req.size() < 4 || req.starts_with("GET "))) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) {
          if (st.stop_requested()) break;
          continue;
        }
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      std::string target;
      std::size_t sp = req.find(' ');
      if (sp != std::string::npos) target = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
      Reply r{404, "not found"};
      bool silent;
      bool upgrade;
      {
        std::lock_guard lock(mu_);
        asked_.push_back(target);
        last_ = req.substr(0, req.find("\r\n\r\n"));
        silent = silent_;
        upgrade = std::find(upgrades_.begin(), upgrades_.end(), target) != upgrades_.end();
        if (auto it = routes_.find(target); it != routes_.end()) r = it->second;
      }
      if (upgrade) {
        Send(c,
             "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: " +
                 AcceptKey(req) + "\r\nSec-WebSocket-Protocol: v2.bsatn.spacetimedb\r\n\r\n");
        held_.push_back(c);
        continue;
      }
      if (silent) {
        held_.push_back(c);
        continue;
      }
      Send(c, "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                  std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body);
      ::close(c);
    }
  }

  static void Send(int c, const std::string& out) {
    std::size_t off = 0;
    while (off < out.size()) {
      ssize_t n = ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }

  // The Sec-WebSocket-Accept answer to the request's key (RFC 6455, section 4.2.2).
  static std::string AcceptKey(const std::string& req) {
    constexpr std::string_view field = "Sec-WebSocket-Key: ";
    const std::size_t at = req.find(field);
    if (at == std::string::npos) return "";
    const std::size_t from = at + field.size();
    const std::string key =
        req.substr(from, req.find("\r\n", from) - from) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> asked_;
  std::string last_;
  bool silent_ = false;
  std::vector<std::string> upgrades_;
  std::vector<int> held_;  // silent connections, closed at the end
  std::jthread thread_;
};

}  // namespace account_test
