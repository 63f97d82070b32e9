// The TLS stream's connected operations (receive, send, close), compiled apart from its dial.
#include "spacetimedb-client/client/ws/stream_tls.h"

namespace spacetimedb::ws::internal {

template class connection<TlsWs>;

}  // namespace spacetimedb::ws::internal
