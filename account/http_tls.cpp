// The account's HTTP exchange instantiated for the TLS stream.
#include "account/http_exchange.h"

namespace account::internal {

asio::awaitable<void> ExchangeTls(beast::ssl_stream<beast::tcp_stream>& stream,
                                  const http::request<http::empty_body>& req, std::size_t limit, Answer& out,
                                  beast::error_code& ec) {
  return Exchange(stream, req, limit, out, ec);
}

}  // namespace account::internal
