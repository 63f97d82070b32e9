// The TLS stream's message read, the heaviest of its operations, compiled apart from the rest.
#include "spacetimedb-client/client/ws/stream_tls.h"

namespace spacetimedb::ws::internal {

template void startRead<TlsWs>(TlsWs&, beast::flat_buffer&, std::shared_ptr<Completion>);

}  // namespace spacetimedb::ws::internal
