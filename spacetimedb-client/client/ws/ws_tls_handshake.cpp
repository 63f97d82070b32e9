// The TLS stream's opening WebSocket handshake, compiled apart from the rest of its dial.
#include "spacetimedb-client/client/ws/stream_tls.h"

namespace spacetimedb::ws::internal {

template void startHandshake<TlsWs>(TlsWs&, websocket::response_type&, const std::string&, const std::string&,
                                    std::function<void(beast::error_code)>);

}  // namespace spacetimedb::ws::internal
