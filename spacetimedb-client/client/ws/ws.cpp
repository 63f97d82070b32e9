// The transport's builder: the address, then the plain or the TLS dial (ws_plain.cpp, ws_tls.cpp);
// Beast lives only in those and their companions (stream.h).
#include "spacetimedb-client/client/ws/ws.h"

#include "spacetimedb-client/client/ws/dial.h"

namespace spacetimedb::ws {

namespace {

using internal::Url;
using korrin::Fail;

// Splits an address into TLS flag, host, port and request target. Any byte below 0x20, or 0x7f, is
// rejected before the scheme is looked at.
Result<Url> parseAddress(std::string_view address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return Fail(Error("address contains control characters"));
  }
  Url u;
  std::string_view rest;
  for (auto [scheme, tls] :
       {std::pair{"ws://", false}, {"http://", false}, {"wss://", true}, {"https://", true}}) {
    if (address.starts_with(scheme)) {
      u.tls = tls;
      rest = address.substr(std::string_view(scheme).size());
      break;
    }
  }
  if (rest.empty()) return Fail(korrin::Errorf("unsupported address {:?}", address));
  const std::size_t slash = rest.find('/');
  std::string_view hostport = rest.substr(0, slash);
  u.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // For a bracketed host the brackets are dropped, and a port is read only when "]:" follows. Any
  // other text after "]" is ignored.
  if (hostport.starts_with('[')) {  // [v6]:port
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return Fail(korrin::Errorf("bad host in {:?}", address));
    u.host = hostport.substr(1, close - 1);
    if (close + 1 < hostport.size() && hostport[close + 1] == ':') u.port = hostport.substr(close + 2);
  } else {
    // The last colon splits host from port. With no colon, substr(0, npos) keeps the whole of
    // hostport as the host; "host:" gives an empty port, which gets the default below.
    const std::size_t colon = hostport.rfind(':');
    u.host = hostport.substr(0, colon);
    if (colon != std::string_view::npos) u.port = hostport.substr(colon + 1);
  }
  if (u.host.empty()) return Fail(korrin::Errorf("no host in {:?}", address));
  if (u.port.empty()) u.port = u.tls ? "443" : "80";
  return u;
}

}  // namespace

namespace internal {

Error DialFailed(const Error& cause) { return korrin::Wrapf(cause, "ws: dial failed"); }

}  // namespace internal

ConnectionBuilder& ConnectionBuilder::WithUri(std::string uri) {
  uri_ = std::move(uri);
  return *this;
}
ConnectionBuilder& ConnectionBuilder::WithDatabaseName(std::string name) {
  database_ = std::move(name);
  return *this;
}
ConnectionBuilder& ConnectionBuilder::WithToken(std::string token) {
  token_ = std::move(token);
  return *this;
}
ConnectionBuilder& ConnectionBuilder::WithSettings(Settings s) {
  settings_ = std::move(s);
  return *this;
}

// `uri_` is pasted in as given, so a trailing slash in it produces "//v1".
std::string ConnectionBuilder::Address() const {
  return fmt::format("{}/v1/database/{}/subscribe", uri_, database_);
}

// A malformed address fails with the same "ws: dial failed" wrapping as a failed dial; the scheme
// alone picks plain or TLS.
Result<std::unique_ptr<Connection>> ConnectionBuilder::Build(const korrin::Context::Ptr& ctx) const {
  auto url = parseAddress(Address());
  if (!url) return Fail(internal::DialFailed(url.error()));
  if (!url->tls) return internal::DialPlain(ctx, *url, protocol_, token_, settings_);
  return internal::DialTls(ctx, *url, protocol_, token_, settings_);
}

ConnectionBuilder NewConnection() { return ConnectionBuilder(); }

}  // namespace spacetimedb::ws
