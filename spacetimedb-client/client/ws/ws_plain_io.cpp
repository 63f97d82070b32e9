// The plain stream's connected operations (receive, send, close), compiled apart from its dial.
#include "spacetimedb-client/client/ws/stream.h"

namespace spacetimedb::ws::internal {

template class connection<PlainWs>;

}  // namespace spacetimedb::ws::internal
