// The TLS stream type of the transport, instantiated with its connected operations, its read and
// its opening handshake in ws_tls.cpp. Private to the transport.
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "spacetimedb-client/client/ws/stream.h"

namespace spacetimedb::ws::internal {

namespace ssl = net::ssl;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
extern template class connection<TlsWs>;
extern template void startRead<TlsWs>(TlsWs&, beast::flat_buffer&, std::shared_ptr<Completion>);
extern template void startHandshake<TlsWs>(TlsWs&, websocket::response_type&, const std::string&,
                                           const std::string&, std::function<void(beast::error_code)>);

}  // namespace spacetimedb::ws::internal
