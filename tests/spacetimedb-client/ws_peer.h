// A scripted WebSocket peer on 127.0.0.1 that serves one connection by a script, for the
// transport tests that drive the stream themselves. Its accept and handshake are compiled once,
// in peer.cpp; tests that need only a scripted database include peer.h, which keeps Beast out.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace stdbtest {

// A scripted WebSocket peer on 127.0.0.1 that serves one connection.
class Peer {
 public:
  using Script = std::function<void(boost::beast::websocket::stream<boost::asio::ip::tcp::socket>&)>;
  enum class Answer { Chosen, None, Wrong, Silent };

  // `delay`: how long the peer takes before it answers the opening handshake.
  Peer(Answer answer, Script script, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~Peer();
  std::string Uri() const;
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
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::mutex mu_;
  std::string target_, offered_, extensions_;
  bool authorization_ = false;
  std::jthread thread_;
};

}  // namespace stdbtest
