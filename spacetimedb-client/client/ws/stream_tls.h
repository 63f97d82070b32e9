// The TLS stream type of the transport, shared by the TLS dial (ws_tls.cpp) and its connected
// operations (ws_tls_io.cpp). Private to the transport.
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "spacetimedb-client/client/ws/stream.h"

namespace spacetimedb::ws::internal {

namespace ssl = net::ssl;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
extern template class connection<TlsWs>;

}  // namespace spacetimedb::ws::internal
