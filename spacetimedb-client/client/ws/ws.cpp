// The transport over Boost.Beast. Everything after the dial runs on one I/O thread per connection;
// public calls post their operation there and wait for its handler, so the stream is only ever
// touched from that thread. A cancelled context or an expired limit closes the socket, which
// makes the operation finish at once; the caller still waits for the handler, so no buffer is
// freed while the stream may write into it.
#include "spacetimedb-client/client/ws/ws.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace spacetimedb::ws {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using korrin::Fail;

struct Url {
  bool tls = false;
  std::string host, port, target;
};

Result<Url> parseAddress(std::string_view address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return Fail(Error("address contains control characters"));
  }
  Url u;
  std::string_view rest;
  for (auto [scheme, tls] :
       {std::pair{"ws://", false}, {"http://", false}, {"wss://", true}, {"https://", true}}) {
    if (address.starts_with(scheme)) {
      u.tls = tls;
      rest = address.substr(std::string_view(scheme).size());
      break;
    }
  }
  if (rest.empty()) return Fail(korrin::Errorf("unsupported address {:?}", address));
  const std::size_t slash = rest.find('/');
  std::string_view hostport = rest.substr(0, slash);
  u.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (hostport.starts_with('[')) {  // [v6]:port
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return Fail(korrin::Errorf("bad host in {:?}", address));
    u.host = hostport.substr(1, close - 1);
    if (close + 1 < hostport.size() && hostport[close + 1] == ':') u.port = hostport.substr(close + 2);
  } else {
    const std::size_t colon = hostport.rfind(':');
    u.host = hostport.substr(0, colon);
    if (colon != std::string_view::npos) u.port = hostport.substr(colon + 1);
  }
  if (u.host.empty()) return Fail(korrin::Errorf("no host in {:?}", address));
  if (u.port.empty()) u.port = u.tls ? "443" : "80";
  return u;
}

Error dialFailed(const Error& cause) { return korrin::Wrapf(cause, "ws: dial failed"); }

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

template <class Ws>
class connection final : public Connection {
 public:
  template <class... Args>
  explicit connection(Settings settings, Args&&... args)
      : settings_(std::move(settings)), ws_(ioc_, std::forward<Args>(args)...) {}

  ~connection() override {
    if (thread_.joinable()) {
      net::post(ioc_, [this] { closeSocket(); });
      work_.reset();
      thread_.join();
    }
  }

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

  void closeSocket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  Status Close() override { return CloseWithin(settings_.CloseTimeout); }

  Status CloseWithin(std::chrono::milliseconds limit) override {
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

  Result<std::vector<std::uint8_t>> Recv(const task::Context::Ptr& ctx) override {
    auto c = std::make_shared<Completion>();
    auto buffer = std::make_shared<beast::flat_buffer>();
    net::post(ioc_, [this, c, buffer] {
      ws_.async_read(*buffer, [c](beast::error_code ec, std::size_t) { c->Finish(ec); });
    });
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

  Status Send(const task::Context::Ptr& ctx, bsatn::Bytes data) override {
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

 private:
  // Waits for the handler; a cancelled context or an expired limit closes the socket so that the
  // handler comes at once.
  void waitWith(const task::Context::Ptr& ctx, Completion& c,
                std::optional<std::chrono::milliseconds> limit) {
    auto abort = [this] { net::post(ioc_, [this] { closeSocket(); }); };
    auto watch = ctx->OnCancel(abort);
    std::optional<task::Clock::time_point> until = ctx->Deadline();
    if (limit) {
      auto l = task::Clock::now() + *limit;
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

  Error readError(const task::Context::Ptr& ctx, beast::error_code ec) {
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

  Settings settings_;
  net::io_context ioc_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  Ws ws_;
  std::jthread thread_;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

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

template <class Ws>
Result<std::unique_ptr<Connection>> dial(const task::Context::Ptr& ctx, const Url& url,
                                         const std::string& protocol, const std::string& token,
                                         const Settings& settings, std::unique_ptr<connection<Ws>> conn) {
  auto& ws = conn->Stream();
  net::io_context& ioc = conn->Io();
  tcp::resolver resolver(ioc);
  bool timedOut = false;
  auto abortAll = [&] {
    resolver.cancel();
    conn->closeSocket();
  };
  net::steady_timer timer(ioc);
  auto deadline = task::Clock::now() + settings.DialTimeout;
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

  if constexpr (std::is_same_v<Ws, TlsWs>) {
    // Server name indication, then certificate and host-name checks during the handshake.
    if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), url.host.c_str())) {
      return Fail(dialFailed(Error("tls: cannot set server name")));
    }
    ws.next_layer().set_verify_mode(ssl::verify_peer);
    ws.next_layer().set_verify_callback(ssl::host_name_verification(url.host));
    ec = step(*conn,
              [&](auto handler) { ws.next_layer().async_handshake(ssl::stream_base::client, handler); });
    if (ec || ctx->Done()) return Fail(failure(ec, "tls handshake"));
  }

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
  ec = step(*conn, [&](auto handler) { ws.async_handshake(res, hostHeader, url.target, handler); });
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

}  // namespace

ConnectionBuilder& ConnectionBuilder::WithUri(std::string uri) {
  uri_ = std::move(uri);
  return *this;
}
ConnectionBuilder& ConnectionBuilder::WithDatabaseName(std::string name) {
  database_ = std::move(name);
  return *this;
}
ConnectionBuilder& ConnectionBuilder::WithToken(std::string token) {
  token_ = std::move(token);
  return *this;
}
ConnectionBuilder& ConnectionBuilder::WithSettings(Settings s) {
  settings_ = std::move(s);
  return *this;
}

std::string ConnectionBuilder::Address() const {
  return fmt::format("{}/v1/database/{}/subscribe", uri_, database_);
}

Result<std::unique_ptr<Connection>> ConnectionBuilder::Build(const task::Context::Ptr& ctx) const {
  auto url = parseAddress(Address());
  if (!url) return Fail(dialFailed(url.error()));
  if (!url->tls) {
    auto conn = std::make_unique<connection<PlainWs>>(settings_);
    return dial<PlainWs>(ctx, *url, protocol_, token_, settings_, std::move(conn));
  }
  // The TLS context must outlive the stream: it lives in a static per-trust-file cache would be
  // global state, so each connection keeps its own.
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  tls->set_default_verify_paths(ec);
  if (!settings_.ExtraCaFile.empty()) {
    tls->load_verify_file(settings_.ExtraCaFile, ec);
    if (ec)
      return Fail(dialFailed(korrin::Errorf("tls: load {:?}: {}", settings_.ExtraCaFile, ec.message())));
  }
  auto conn = std::make_unique<connection<TlsWs>>(settings_, *tls);
  auto result = dial<TlsWs>(ctx, *url, protocol_, token_, settings_, std::move(conn));
  if (!result) return result;
  struct Holder final : Connection {
    std::shared_ptr<ssl::context> tls;
    std::unique_ptr<Connection> inner;
    Status Close() override { return inner->Close(); }
    Status CloseWithin(std::chrono::milliseconds limit) override { return inner->CloseWithin(limit); }
    Result<std::vector<std::uint8_t>> Recv(const task::Context::Ptr& c) override { return inner->Recv(c); }
    Status Send(const task::Context::Ptr& c, bsatn::Bytes d) override { return inner->Send(c, d); }
    ~Holder() override { inner.reset(); }
  };
  auto holder = std::make_unique<Holder>();
  holder->tls = tls;
  holder->inner = std::move(*result);
  return std::unique_ptr<Connection>(std::move(holder));
}

ConnectionBuilder NewConnection() { return ConnectionBuilder(); }

}  // namespace spacetimedb::ws
