// The transport's stream machinery, shared by the plain and the TLS dial (ws_plain.cpp, ws_tls.cpp).
// Each stream type's dial and its connected operations (ws_plain_io.cpp, ws_tls_io.cpp) are
// instantiated in files of their own, and the TLS stream's read and opening handshake in two more
// (ws_tls_read.cpp, ws_tls_handshake.cpp), so that they build in parallel.
// Everything after the dial runs on one I/O thread per connection; public calls post their
// operation there and wait for its handler, so the stream is only ever touched from that thread. A
// cancelled context or an expired limit closes the socket, which makes the operation finish at
// once; the caller still waits for the handler, so no buffer is freed while the stream may write
// into it.
// Private to the transport: Beast stays out of every other file.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "spacetimedb-client/client/ws/dial.h"

namespace spacetimedb::ws::internal {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using korrin::Fail;

inline Error dialFailed(const Error& cause) { return DialFailed(cause); }

// The handler's result, handed from the I/O thread to a waiting caller.
struct Completion {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  beast::error_code ec;
  void Finish(beast::error_code e) {
    std::lock_guard lock(mu);
    ec = e;
    done = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }
};

// Starts one message read on the I/O thread; the handler hands the result to `c`. Apart from the
// connection so that the TLS stream's read, the heaviest operation, builds in a file of its own
// (ws_tls_read.cpp).
template <class Ws>
void startRead(Ws& ws, beast::flat_buffer& buffer, std::shared_ptr<Completion> c);

// Starts the opening WebSocket handshake; `done` gets its result. Apart from the dial so that the
// TLS stream's handshake builds in a file of its own (ws_tls_handshake.cpp).
template <class Ws>
void startHandshake(Ws& ws, websocket::response_type& res, const std::string& host, const std::string& target,
                    std::function<void(beast::error_code)> done);

template <class Ws>
class connection final : public Connection {
 public:
  template <class... Args>
  explicit connection(Settings settings, Args&&... args)
      : settings_(std::move(settings)), ws_(ioc_, std::forward<Args>(args)...) {}

  ~connection() override;

  Ws& Stream() { return ws_; }
  net::io_context& Io() { return ioc_; }

  // Runs the dial's handlers on the caller's thread until `done`, then starts the I/O thread.
  void RunUntil(const bool& done) {
    ioc_.restart();
    while (!done && ioc_.run_one()) {
    }
  }
  void Start() {
    ioc_.restart();
    work_.emplace(net::make_work_guard(ioc_));
    thread_ = std::jthread([this] { ioc_.run(); });
  }

  void closeSocket();

  Status Close() override { return CloseWithin(settings_.CloseTimeout); }
  Status CloseWithin(std::chrono::milliseconds limit) override;
  Result<std::vector<std::uint8_t>> Recv(const korrin::Context::Ptr& ctx) override;
  Status Send(const korrin::Context::Ptr& ctx, bsatn::Bytes data) override;

 private:
  // Waits for the handler; a cancelled context or an expired limit closes the socket so that the
  // handler comes at once.
  void waitWith(const korrin::Context::Ptr& ctx, Completion& c,
                std::optional<std::chrono::milliseconds> limit);
  Error readError(const korrin::Context::Ptr& ctx, beast::error_code ec);

  Settings settings_;
  net::io_context ioc_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  Ws ws_;
  std::jthread thread_;
};

// The connected stream's operations are defined out of the class, not inline, so that the
// `extern template` declarations keep them out of every file but the one that instantiates them
// explicitly (ws_plain.cpp, ws_tls.cpp).

template <class Ws>
void startHandshake(Ws& ws, websocket::response_type& res, const std::string& host, const std::string& target,
                    std::function<void(beast::error_code)> done) {
  ws.async_handshake(res, host, target, [done = std::move(done)](beast::error_code ec) { done(ec); });
}

template <class Ws>
void startRead(Ws& ws, beast::flat_buffer& buffer, std::shared_ptr<Completion> c) {
  ws.async_read(buffer, [c](beast::error_code ec, std::size_t) { c->Finish(ec); });
}

template <class Ws>
connection<Ws>::~connection() {
  if (thread_.joinable()) {
    net::post(ioc_, [this] { closeSocket(); });
    work_.reset();
    thread_.join();
  }
}

template <class Ws>
void connection<Ws>::closeSocket() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

template <class Ws>
Status connection<Ws>::CloseWithin(std::chrono::milliseconds limit) {
  auto c = std::make_shared<Completion>();
  net::post(ioc_, [this, c, limit] {
    auto timer = std::make_shared<net::steady_timer>(ioc_, limit);
    timer->async_wait([this](beast::error_code ec) {
      if (!ec) closeSocket();  // the peer never answered the close
    });
    ws_.async_close(
        websocket::close_reason(static_cast<websocket::close_code>(CloseStatus), std::string(CloseReason)),
        [this, c, timer](beast::error_code ec) {
          timer->cancel();
          closeSocket();
          c->Finish(ec);
        });
  });
  c->Wait();
  if (c->ec) return Fail(korrin::Errorf("ws: close: {}", c->ec.message()));
  return {};
}

template <class Ws>
Result<std::vector<std::uint8_t>> connection<Ws>::Recv(const korrin::Context::Ptr& ctx) {
  auto c = std::make_shared<Completion>();
  auto buffer = std::make_shared<beast::flat_buffer>();
  net::post(ioc_, [this, c, buffer] { startRead(ws_, *buffer, c); });
  waitWith(ctx, *c, std::nullopt);
  if (c->ec) {
    Error err = readError(ctx, c->ec);
    const auto* closed = err.As<ClosedByPeer>();
    settings_.Logger.Error("ws.Recv: read failed",
                           {{"err", err}, {"closeStatus", closed != nullptr ? closed->Code : -1}});
    return Fail(err);
  }
  const auto data = buffer->data();
  const auto* p = static_cast<const std::uint8_t*>(data.data());
  std::vector<std::uint8_t> out(p, p + data.size());
  if (out.size() > LargeMessage) {
    settings_.Logger.Warn("ws.Recv: large server message",
                          {{"bytes", out.size()}, {"limitBytes", static_cast<std::int64_t>(ReadLimit)}});
  }
  return out;
}

template <class Ws>
Status connection<Ws>::Send(const korrin::Context::Ptr& ctx, bsatn::Bytes data) {
  auto c = std::make_shared<Completion>();
  net::post(ioc_, [this, c, data] {
    ws_.binary(true);
    ws_.async_write(net::buffer(data.data(), data.size()),
                    [c](beast::error_code ec, std::size_t) { c->Finish(ec); });
  });
  waitWith(ctx, *c, settings_.SendTimeout);
  if (c->ec) {
    if (auto err = ctx->Err()) return Fail(*err);
    return Fail(korrin::Errorf("ws: write: {}", c->ec.message()));
  }
  return {};
}

template <class Ws>
void connection<Ws>::waitWith(const korrin::Context::Ptr& ctx, Completion& c,
                              std::optional<std::chrono::milliseconds> limit) {
  auto abort = [this] { net::post(ioc_, [this] { closeSocket(); }); };
  auto watch = ctx->OnCancel(abort);
  std::optional<korrin::Clock::time_point> until = ctx->Deadline();
  if (limit) {
    auto l = korrin::Clock::now() + *limit;
    until = until ? std::min(*until, l) : l;
  }
  std::unique_lock lock(c.mu);
  if (!until) {
    c.cv.wait(lock, [&] { return c.done; });
    return;
  }
  if (!c.cv.wait_until(lock, *until, [&] { return c.done; })) {
    lock.unlock();
    abort();
    lock.lock();
    c.cv.wait(lock, [&] { return c.done; });
  }
}

template <class Ws>
Error connection<Ws>::readError(const korrin::Context::Ptr& ctx, beast::error_code ec) {
  if (auto err = ctx->Err()) return *err;
  if (ec == websocket::error::closed) {
    const auto& reason = ws_.reason();
    std::string text(reason.reason.data(), reason.reason.size());
    const int code = static_cast<int>(reason.code);
    return Error::WithDetail(fmt::format("ws: closed by peer: status {} {:?}", code, text),
                             ClosedByPeer{code, text});
  }
  if (ec == websocket::error::message_too_big) {
    return Error(fmt::format("ws: read limited at {} bytes", ReadLimit));
  }
  return korrin::Errorf("ws: read: {}", ec.message());
}

// Runs one dial step on the caller's thread; the deadline timer and the context abort it.
template <class Conn, class Start>
beast::error_code step(Conn& conn, Start&& start) {
  bool done = false;
  beast::error_code result;
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  conn.RunUntil(done);
  return result;
}

template <class Ws, class Secure>
Result<std::unique_ptr<Connection>> dial(const korrin::Context::Ptr& ctx, const Url& url,
                                         const std::string& protocol, const std::string& token,
                                         const Settings& settings, std::unique_ptr<connection<Ws>> conn,
                                         Secure&& secure) {
  auto& ws = conn->Stream();
  net::io_context& ioc = conn->Io();
  tcp::resolver resolver(ioc);
  bool timedOut = false;
  auto abortAll = [&] {
    resolver.cancel();
    conn->closeSocket();
  };
  net::steady_timer timer(ioc);
  auto deadline = korrin::Clock::now() + settings.DialTimeout;
  if (auto d = ctx->Deadline()) deadline = std::min(deadline, *d);
  timer.expires_at(deadline);
  timer.async_wait([&](beast::error_code ec) {
    if (!ec) {
      timedOut = true;
      abortAll();
    }
  });
  auto watch = ctx->OnCancel([&] { net::post(ioc, abortAll); });
  auto failure = [&](beast::error_code ec, const char* what) -> Error {
    if (auto err = ctx->Err()) return dialFailed(*err);
    if (timedOut) return dialFailed(Error(fmt::format("{}: i/o timeout", what)));
    return dialFailed(korrin::Errorf("{}: {}", what, ec.message()));
  };

  tcp::resolver::results_type endpoints;
  auto ec = step(*conn, [&](auto handler) {
    resolver.async_resolve(url.host, url.port,
                           [&, handler](beast::error_code e, tcp::resolver::results_type r) mutable {
                             endpoints = std::move(r);
                             handler(e);
                           });
  });
  if (ec || ctx->Done()) return Fail(failure(ec, "resolve"));
  ec = step(*conn, [&](auto handler) {
    beast::get_lowest_layer(ws).async_connect(endpoints,
                                              [handler](beast::error_code e, auto&&) mutable { handler(e); });
  });
  if (ec || ctx->Done()) return Fail(failure(ec, "connect"));

  // TLS streams shake hands here (server name, peer and host-name checks); plain ones do nothing.
  auto secured = secure(*conn);
  if (!secured) return Fail(dialFailed(secured.error()));
  ec = *secured;
  if (ec || ctx->Done()) return Fail(failure(ec, "tls handshake"));

  // Beast's handshake limit covers the opening handshake as well as the closing one; the opening
  // is bounded by the dial's own timer (the opening limit), so Beast's limit stays off until the
  // connection is open, when our close timers take over.
  websocket::stream_base::timeout limits =
      websocket::stream_base::timeout::suggested(beast::role_type::client);
  limits.handshake_timeout = websocket::stream_base::none();
  ws.set_option(limits);
  ws.read_message_max(ReadLimit);
  ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
    req.set(http::field::sec_websocket_protocol, protocol);
    req.set(http::field::user_agent, "velmora");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  }));
  websocket::response_type res;
  const bool defaultPort = url.port == (url.tls ? "443" : "80");
  const std::string hostHeader = defaultPort ? url.host : url.host + ":" + url.port;
  ec = step(*conn, [&](auto handler) { startHandshake(ws, res, hostHeader, url.target, handler); });
  if (ec || ctx->Done()) return Fail(failure(ec, "websocket handshake"));
  timer.cancel();
  conn->RunUntil(timedOut);  // let the cancelled timer's handler run here, not on the I/O thread

  const auto chosen = res[http::field::sec_websocket_protocol];
  if (chosen != protocol) {
    conn->closeSocket();
    return Fail(dialFailed(
        korrin::Errorf("server chose subprotocol {:?}, want {:?}", std::string(chosen), protocol)));
  }
  conn->Start();
  return std::unique_ptr<Connection>(std::move(conn));
}

// The plain stream's connected operations are compiled in ws_plain.cpp alone.
using PlainWs = websocket::stream<beast::tcp_stream>;
extern template class connection<PlainWs>;

}  // namespace spacetimedb::ws::internal
