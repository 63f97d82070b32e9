// The request and answer of the account's HTTP GET on a connected stream, for the plain and the
// TLS stream in files of their own (http_plain.cpp, http_tls.cpp) so that they build in parallel
// with the dial (http.cpp). Private to the account; Beast stays in these files.
#pragma once

// Asio 1.74's awaitable.hpp uses std::exchange without including it, so <utility> comes first; this
// comment keeps the formatter from sorting it after the Asio headers.
#include <utility>
// Asio and Beast.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "account/internal.h"

namespace account::internal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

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

// Exchange on a plain stream (http_plain.cpp) and on a TLS stream (http_tls.cpp).
asio::awaitable<void> ExchangePlain(beast::tcp_stream& stream, const http::request<http::empty_body>& req,
                                    std::size_t limit, Answer& out, beast::error_code& ec);
asio::awaitable<void> ExchangeTls(beast::ssl_stream<beast::tcp_stream>& stream,
                                  const http::request<http::empty_body>& req, std::size_t limit, Answer& out,
                                  beast::error_code& ec);

}  // namespace account::internal
