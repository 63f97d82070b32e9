// The plain (ws://) dial and the stream machinery instantiated for a TCP stream, its connected
// operations (receive, send, close) included.
#include "spacetimedb-client/client/ws/stream.h"

namespace spacetimedb::ws::internal {

Result<std::unique_ptr<Connection>> DialPlain(const korrin::Context::Ptr& ctx, const Url& url,
                                              const std::string& protocol, const std::string& token,
                                              const Settings& settings) {
  auto conn = std::make_unique<connection<PlainWs>>(settings);
  return dial<PlainWs>(ctx, url, protocol, token, settings, std::move(conn),
                       [](connection<PlainWs>&) -> Result<beast::error_code> { return beast::error_code{}; });
}

// The connected operations, for every file that sees the `extern template` of stream.h.
template class connection<PlainWs>;

}  // namespace spacetimedb::ws::internal
