/*
 * Runs a loopback HTTP server that answers ping and database-identity requests and hands WebSocket
 * upgrades on the subscribe path to StartSession. Server::Start fills a Server::Impl, binds the
 * acceptor, arms the lifetime timer and runs the io_context on a jthread. Impl holds the state
 * shared by the accept loop, each HttpConn and the public methods. Each HttpConn registers a
 * shutter under its id so that Shutdown can close it, and removes it in Done. Stop posts Shutdown
 * to the io thread and joins it; when ioc.run returns, the thread sets stopped and wakes Wait.
 */
#include "tools/standin/standin.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <optional>

#include "identity/internal.h"
#include "tools/standin/internal.h"

namespace standin {

// `s` in the quoted form, cut at a character boundary after MaxEchoBytes with its full length named.
std::string Echo(std::string_view s) {
  if (s.size() <= MaxEchoBytes) return fmt::format("{:?}", s);
  std::size_t cut = MaxEchoBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{:?}... ({} bytes)", s.substr(0, cut), s.size());
}

namespace {

// Percent-decoding of one path segment; nothing when an escape is malformed.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Two characters must follow the '%': in "a%4", i is 1 and i + 2 is 3, which is not below the
    // size of 3, so the result is nothing.
    if (i + 2 >= s.size()) return std::nullopt;
    int v = 0;
    for (int k = 1; k <= 2; ++k) {
      char c = s[i + k];
      // Each hex digit adds four bits: "%2F" gives 0x2 after the first digit and 0x2F after the
      // second.
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return std::nullopt;
    }
    // A decoded byte may be '/' because DatabaseOf rejects only raw slashes, before decoding.
    out.push_back(static_cast<char>(v));
    // Together with the loop's ++i, this skips the '%' and both hex digits.
    i += 2;
  }
  return out;
}

// The database name of "/v1/database/<name>/<what>", or nothing for any other path.
std::optional<std::string> DatabaseOf(std::string_view path, std::string_view what) {
  constexpr std::string_view prefix = "/v1/database/";
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  const std::string suffix = "/" + std::string(what);
  if (!path.ends_with(suffix)) return std::nullopt;
  path.remove_suffix(suffix.size());
  // Rejects an empty name and any name with more than one segment; "/v1/database/a/b/identity"
  // leaves "a/b" and returns nothing, while "my%20db" decodes to "my db".
  if (path.empty() || path.find('/') != std::string_view::npos) return std::nullopt;
  return Unescape(path);
}

// One HTTP connection: identity and ping requests, or the upgrade to the subscribe WebSocket.
class HttpConn : public std::enable_shared_from_this<HttpConn> {
 public:
  HttpConn(Server::Impl& srv, tcp::socket s) : srv_(srv), stream_(std::move(s)) {}

  void Start() {
    id_ = srv_.nextConn++;
    // The shutter holds only a weak pointer, so the registry never keeps a finished connection
    // alive.
    srv_.shutters[id_] = [w = weak_from_this()] {
      if (auto c = w.lock()) c->stream_.close();
    };
    Read();
  }

 private:
  void Read() {
    req_ = {};
    // Each request read gets 30 seconds; on expiry the read fails and OnRead unregisters the
    // connection.
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buf_, req_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void Done() { srv_.shutters.erase(id_); }

  void OnRead(beast::error_code ec) {
    // Once shutdown has begun, a request that arrives is dropped without any reply.
    if (ec || srv_.closing) return Done();
    const std::string target(req_.target());
    const std::string path = target.substr(0, target.find('?'));
    // Upgrades are checked before the method, so each upgrade request goes to Upgrade whatever its
    // verb.
    if (beast::websocket::is_upgrade(req_)) return Upgrade(path);
    http::status status = http::status::not_found;
    std::string body = "not found";
    if (req_.method() != http::verb::get) {
      status = http::status::method_not_allowed;
      body = "method not allowed";
    } else if (path == "/v1/ping") {
      status = http::status::ok;
      body = "";
    } else if (auto name = DatabaseOf(path, "identity")) {
      if (*name == srv_.settings.Database) {
        std::array<std::uint8_t, 32> text = srv_.databaseIdentity;
        std::reverse(text.begin(), text.end());  // the text is most significant byte first
        status = http::status::ok;
        body = identity::internal::Hex(text);
      } else {
        // For an unknown name, the reply is 404 with the name quoted and cut by Echo.
        body = fmt::format("database {} is not published", Echo(*name));
      }
    }
    Reply(status, std::move(body));
  }

  void Reply(http::status status, std::string body) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req_.version());
    res->set(http::field::content_type, "text/plain");
    // Upgrade sets keep_alive false on a refused upgrade, so that reply ends the connection.
    res->keep_alive(req_.keep_alive());
    res->body() = std::move(body);
    res->prepare_payload();
    // Capturing res keeps the response alive until the write completes.
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      // After an error or a non-keep-alive reply, the send side is shut and the connection
      // unregistered; otherwise the next request is read on the same stream.
      if (ec || !res->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return self->Done();
      }
      self->Read();
    });
  }

  void Upgrade(const std::string& path) {
    auto name = DatabaseOf(path, "subscribe");
    if (!name || *name != srv_.settings.Database) {
      req_.keep_alive(false);
      return Reply(http::status::not_found, "not found");
    }
    bool offered = false;
    const auto offeredText = req_[http::field::sec_websocket_protocol];
    std::string_view protocols(offeredText.data(), offeredText.size());
    // Splits the offered list at commas and trims spaces, so "a, v2.bsatn.spacetimedb" matches.
    while (!protocols.empty()) {
      auto comma = protocols.find(',');
      std::string_view p = protocols.substr(0, comma);
      while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
      while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
      if (p == Subprotocol) offered = true;
      protocols = comma == std::string_view::npos ? std::string_view{} : protocols.substr(comma + 1);
    }
    if (!offered) {
      req_.keep_alive(false);
      return Reply(http::status::bad_request, fmt::format("subprotocol {} required", Subprotocol));
    }
    // The shutter is removed and the timeout cleared before the stream moves into the session, so
    // Shutdown no longer reaches it through this connection.
    Done();
    stream_.expires_never();
    StartSession(srv_, std::move(stream_), std::move(req_));
  }

  Server::Impl& srv_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  http::request<http::string_body> req_;
  std::uint64_t id_ = 0;
};

}  // namespace

void Server::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (closing) return;
    if (ec) {
      // Out of descriptors or memory, or a connection aborted before it was taken: all pass, so
      // the listener waits a moment and goes on rather than falling silent for good.
      if (failedAccepts++ == 0)
        Log(fmt::format("standin: accept failed: {}; retrying every {} ms", ec.message(),
                        AcceptRetry.count()));
      acceptRetry.expires_after(AcceptRetry);
      acceptRetry.async_wait([this](beast::error_code e) {
        // Shutdown cancels the timer, which yields an error code and ends the loop.
        if (!e && !closing) Accept();
      });
      return;
    }
    if (failedAccepts != 0) {
      Log(fmt::format("standin: accepting again after {} failed accepts", failedAccepts));
      failedAccepts = 0;
    }
    // Each accepted socket gets its own connection before the next accept is armed.
    std::make_shared<HttpConn>(*this, std::move(s))->Start();
    Accept();
  });
}

// Runs on the io thread, posted by Stop or fired by the lifetime timer; closing makes any second
// call return at once.
void Server::Impl::Shutdown() {
  if (closing) return;
  closing = true;
  beast::error_code ec;
  acceptor.close(ec);
  lifetime.cancel();
  acceptRetry.cancel();
  // The map is moved out before the loop, so a Done during shutdown erases from the emptied member
  // and not from the map being iterated.
  auto shutters = std::move(this->shutters);
  for (auto& [_, shut] : shutters) shut();
}

Result<std::unique_ptr<Server>> Server::Start(const Settings& settings) {
  if (settings.Lifetime.count() <= 0)
    return korrin::Fail(korrin::Errorf("standin: lifetime must be positive"));
  if (settings.Database.empty()) return korrin::Fail(korrin::Errorf("standin: a database name is required"));
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  impl->switches = settings.Failures;
  // The identity is a digest of the name, so one name always has the same identity.
  const auto name = identity::internal::AsBytes(settings.Database);
  const auto tag = identity::internal::AsBytes("velmora/standin-database/1");
  // Hashes the tag and then the name into the 32-byte identity.
  impl->databaseIdentity = identity::internal::Sha256({tag, name});
  beast::error_code ec;
  const tcp::endpoint at(net::ip::make_address("127.0.0.1"), settings.Port);
  impl->acceptor.open(at.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(at, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    return korrin::Fail(korrin::Errorf("standin: listen on 127.0.0.1:{}: {}", settings.Port, ec.message()));
  // Reads back the bound port, which resolves a requested Port of 0.
  impl->port = impl->acceptor.local_endpoint().port();
  impl->Accept();
  impl->lifetime.expires_after(settings.Lifetime);
  Impl* p = impl.get();
  // Impl outlives this handler because Stop, called from ~Server, joins the thread before impl_ is
  // destroyed.
  impl->lifetime.async_wait([p](beast::error_code e) {
    if (!e) p->Shutdown();
  });
  // ioc.run returns when no work remains; stopped is set under mu so that Wait cannot miss the
  // notification.
  impl->thread = std::jthread([p] {
    p->ioc.run();
    std::lock_guard lock(p->mu);
    p->stopped = true;
    p->stoppedCv.notify_all();
  });
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

std::uint16_t Server::Port() const { return impl_->port; }

std::string Server::Uri() const { return fmt::format("ws://127.0.0.1:{}", impl_->port); }

std::array<std::uint8_t, 32> Server::DatabaseIdentity() const { return impl_->databaseIdentity; }

int Server::OpenConnections() const { return impl_->open.load(); }

void Server::SetSwitches(const Switches& switches) {
  // Replaces the switches under mu.
  std::lock_guard lock(impl_->mu);
  impl_->switches = switches;
}

bool Server::Stopped() const { return impl_->stopped.load(); }

void Server::Wait() {
  std::unique_lock lock(impl_->mu);
  // The predicate returns at once if the server has already stopped and ignores spurious wakeups.
  impl_->stoppedCv.wait(lock, [this] { return impl_->stopped.load(); });
}

void Server::Stop() {
  {
    std::lock_guard lock(impl_->mu);
    // stopRequested makes a second Stop, including the one from the destructor, return without
    // posting again.
    if (impl_->stopRequested) return;
    impl_->stopRequested = true;
  }
  Impl* p = impl_.get();
  // Shutdown is posted to run on the io thread; if the lifetime already ran it, closing makes it
  // return, the thread has ended and join returns.
  net::post(p->ioc, [p] { p->Shutdown(); });
  if (p->thread.joinable()) p->thread.join();
}

}  // namespace standin
