// The one HTTP GET the account needs, on Boost.Beast. Kept in this file alone: Beast and Asio are
// heavy to compile.
// Asio 1.74's awaitable.hpp uses std::exchange without including it, so <utility> comes first; this
// comment keeps the formatter from sorting it after the Asio headers.
#include <utility>
// Asio and Beast.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <functional>
#include <mutex>

#include "account/internal.h"

namespace account::internal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Sends the request on a connected (and, for TLS, handshaken) stream and reads the status and, for
// a 200 answer, at most `limit` bytes of the body.
template <typename Stream>
asio::awaitable<void> Exchange(Stream& stream, const http::request<http::empty_body>& req, std::size_t limit,
                               Answer& out, beast::error_code& ec) {
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await http::async_write(stream, req, token);
  if (ec) co_return;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  co_await http::async_read_header(stream, buffer, parser, token);
  if (ec) co_return;
  out.Status = parser.get().result_int();
  if (out.Status != 200) co_return;
  // Read only what is needed: a longer body is cut at the limit, never buffered whole.
  std::string body(limit, '\0');
  std::size_t n = 0;
  while (!parser.is_done() && n < limit) {
    parser.get().body().data = body.data() + n;
    parser.get().body().size = limit - n;
    co_await http::async_read(stream, buffer, parser, token);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return;
    n = limit - parser.get().body().size;
  }
  body.resize(n);
  out.Body = std::move(body);
}

asio::awaitable<void> Fetch(asio::io_context& ioc, const Endpoint& e,
                            const http::request<http::empty_body>& req, std::size_t limit, Answer& out,
                            beast::error_code& ec) {
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  tcp::resolver resolver(ioc);
  auto endpoints = co_await resolver.async_resolve(e.Name, e.Port, token);
  if (ec) co_return;
  if (!e.TLS) {
    beast::tcp_stream stream(ioc);
    co_await stream.async_connect(endpoints, token);
    if (ec) co_return;
    co_await Exchange(stream, req, limit, out, ec);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_default_verify_paths(ec);  // honours SSL_CERT_FILE / SSL_CERT_DIR
  if (ec) co_return;
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, tls);
  stream.set_verify_callback(asio::ssl::host_name_verification(e.Name));
  // Server name indication carries names only, never address literals.
  asio::ip::make_address(e.Name, ec);
  if (ec) {
    ec = {};
    if (!SSL_set_tlsext_host_name(stream.native_handle(), e.Name.c_str())) {
      ec = beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
      co_return;
    }
  }
  co_await beast::get_lowest_layer(stream).async_connect(endpoints, token);
  if (ec) co_return;
  co_await stream.async_handshake(asio::ssl::stream_base::client, token);
  if (ec) co_return;
  co_await Exchange(stream, req, limit, out, ec);
  // The answer is complete; a peer that does not finish the TLS close is no failure here.
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

Result<Answer> Get(const Ctx& ctx, const Endpoint& e, std::string_view target, std::size_t limit) {
  const std::string url = e.Scheme + "://" + e.Authority + std::string(target);
  auto fail = [&](const Error& cause) {
    return Fail(Error::WithCause(fmt::format("Get {:?}: {}", url, cause.Text()), cause));
  };
  if (auto err = ctx->Err()) return fail(*err);

  http::request<http::empty_body> req{http::verb::get, std::string(target), 11};
  req.set(http::field::host, e.Authority);
  req.set(http::field::connection, "close");

  asio::io_context ioc(1);
  Answer out;
  beast::error_code ec;
  bool finished = false;
  // The deadline and a cancellation both end the run at once; whatever is in flight is dropped
  // with the io_context, and the socket closes with it.
  asio::steady_timer timer(ioc);
  if (auto at = ctx->Deadline()) {
    timer.expires_at(*at);
    timer.async_wait([&](beast::error_code wait) {
      if (!wait) ioc.stop();
    });
  }
  // The cancel callback may run on another thread until it is unregistered; it reaches the
  // io_context only through this guarded pointer, which is cleared before the io_context goes.
  struct Stopper {
    std::mutex mu;
    asio::io_context* ioc = nullptr;
  };
  auto stopper = std::make_shared<Stopper>();
  stopper->ioc = &ioc;
  auto watch = ctx->OnCancel([stopper] {
    std::lock_guard lock(stopper->mu);
    if (stopper->ioc) stopper->ioc->stop();
  });
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        co_await Fetch(ioc, e, req, limit, out, ec);
        finished = true;
        timer.cancel();
      },
      asio::detached);
  ioc.run();
  watch.reset();
  {
    std::lock_guard lock(stopper->mu);
    stopper->ioc = nullptr;
  }
  if (!finished) {
    if (auto err = ctx->Err()) return fail(*err);
    return fail(korrin::DeadlineExceeded());
  }
  if (ec) return fail(Error(ec.message()));
  return out;
}

}  // namespace account::internal
