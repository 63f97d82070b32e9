/*
 * Resolves where the game database lives and what its identity is, and builds the signed changes
 * an account session sends. Build-time defaults can be overridden by environment variables.
 * DatabaseIdentity runs the lookup: ParseHost validates the URL into an Endpoint, IdentityTarget
 * appends the escaped database name to the host's path, internal::Get fetches it, and
 * DecodeIdentity turns the hex reply into bytes. LinkChange, EmailChange and DisplayNameChange
 * pick the action, reducer and revisions for a change, and Prove signs it.
 */
#include "account/account.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "account/internal.h"

#ifndef VELMORA_SPACETIMEDB_HOST
#error "VELMORA_SPACETIMEDB_HOST must be set by the build"
#endif
#ifndef VELMORA_SPACETIMEDB_DATABASE
#error "VELMORA_SPACETIMEDB_DATABASE must be set by the build"
#endif

namespace account {

// The #error checks above make the build fail unless both macros are defined, so these always have
// a build-time value.
const std::string_view DefaultHost = VELMORA_SPACETIMEDB_HOST;
const std::string_view DefaultDatabase = VELMORA_SPACETIMEDB_DATABASE;

namespace {

// A variable that is set but empty counts as unset, so SPACETIMEDB_SERVER="" still yields the
// build default.
std::string EnvOr(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::string(fallback);
  return v;
}

// ASCII-only tests that do not depend on the locale, unlike the <cctype> functions.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Error InvalidHost() { return Error("account: invalid SpacetimeDB host"); }

}  // namespace

// The whole text must be a decimal number in range: "30" gives 30s, while "0", "90000", "30s" and
// "" all give ConnectLimit.
std::chrono::seconds ConnectLimitOf(const char* value) {
  if (value == nullptr) return ConnectLimit;
  const std::string_view text(value);
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
      seconds > 86400)
    return ConnectLimit;
  return std::chrono::seconds(seconds);
}

std::pair<std::string, std::string> NetworkDefaults() {
  return {EnvOr("SPACETIMEDB_SERVER", DefaultHost), EnvOr("SPACETIMEDB_DATABASE", DefaultDatabase)};
}

namespace internal {

Result<Endpoint> ParseHost(std::string_view host) {
  // Control characters and spaces never belong in a host address; refusing them keeps them out of
  // requests and of every message that repeats the host.
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return Fail(InvalidHost());
  }
  // scheme ":" "//" authority [path] [?query] [#fragment]; anything without an authority (a bare
  // "host:port" included) has no host part.
  std::size_t colon = host.find(':');
  // A bare "localhost:3000" gets past this with scheme "localhost", then fails below because
  // "3000" does not start with "//".
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(host[0])) return Fail(InvalidHost());
  std::string scheme;
  for (char c : host.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return Fail(InvalidHost());
    scheme += Lower(c);
  }
  std::string_view rest = host.substr(colon + 1);
  if (!rest.starts_with("//")) return Fail(InvalidHost());
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // The query and fragment are dropped; only the path is kept.
  path = path.substr(0, path.find_first_of("?#"));

  // User info ("user@host") is refused, so the authority holds only a host and an optional port.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return Fail(InvalidHost());
  Endpoint e;
  e.Authority = std::string(authority);
  std::string_view port;
  if (authority.front() == '[') {
    std::size_t close = authority.find(']');
    // close == 1 means an empty "[]"; the address inside may hold only hex digits, ':' and '.'.
    if (close == std::string_view::npos || close == 1) return Fail(InvalidHost());
    std::string_view addr = authority.substr(1, close - 1);
    if (!std::ranges::all_of(addr, [](char c) { return IsHex(c) || c == ':' || c == '.'; })) {
      return Fail(InvalidHost());
    }
    e.Name = std::string(addr);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Fail(InvalidHost());
      port = after.substr(1);
    }
  } else {
    // The last colon splits off the port: "example.com:8080" gives name "example.com" and port
    // "8080". A name that still holds a colon fails the unreserved-character check.
    std::size_t pc = authority.rfind(':');
    std::string_view name = authority.substr(0, pc);
    if (pc != std::string_view::npos) port = authority.substr(pc + 1);
    if (name.empty() || !std::ranges::all_of(name, IsUnreserved)) return Fail(InvalidHost());
    e.Name = std::string(name);
  }
  // An empty port passes here. At most five digits keeps stoul from overflowing, and "65536" is
  // then refused.
  if (!std::ranges::all_of(port, IsDigit) || port.size() > 5) return Fail(InvalidHost());
  if (!port.empty() && std::stoul(std::string(port)) > 65535) return Fail(InvalidHost());

  if (scheme == "ws" || scheme == "http") {
    e.Scheme = "http";
  } else if (scheme == "wss" || scheme == "https") {
    e.Scheme = "https";
  } else {
    return Fail(Error("account: invalid host scheme"));
  }
  e.TLS = e.Scheme == "https";
  e.Port = port.empty() ? (e.TLS ? "443" : "80") : std::string(port);

  // The path keeps its escapes; bytes that may not appear raw in a request line are escaped, and a
  // malformed escape makes the whole host invalid.
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // A '%' needs two hex digits after it: "%4" at the end or "%zz" fails.
      if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2])) {
        return Fail(InvalidHost());
      }
      e.Path += path.substr(i, 3);
      i += 2;
    } else if (IsUnreserved(c) || std::string_view("/!$&'()*+,;=:@").find(c) != std::string_view::npos) {
      e.Path += c;
    } else {
      // Any other byte is escaped with upper-case hex, so '"' becomes "%22".
      e.Path += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  while (!e.Path.empty() && e.Path.back() == '/') e.Path.pop_back();
  return e;
}

// '/' is escaped too, so "a/b" becomes "a%2Fb" and stays a single path segment.
std::string EscapeSegment(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string IdentityTarget(const Endpoint& e, std::string_view database) {
  // With no host path and database "game", this gives "/v1/database/game/identity".
  return e.Path + "/v1/database/" + EscapeSegment(database) + "/identity";
}

Result<std::array<std::uint8_t, 32>> DecodeIdentity(std::string_view body) {
  constexpr std::string_view space = " \t\n\v\f\r";
  std::size_t first = body.find_first_not_of(space);
  std::string text;
  if (first != std::string_view::npos) {
    text = std::string(body.substr(first, body.find_last_not_of(space) - first + 1));
  }
  if (text.starts_with('"')) {
    try {
      // The whole body is parsed, not the trimmed text; the JSON parser skips surrounding white
      // space itself.
      nlohmann::json j = nlohmann::json::parse(body);
      if (!j.is_string()) return Fail(Error("account: invalid database identity"));
      text = j.get<std::string>();
    } catch (const nlohmann::json::exception& ex) {
      return Fail(Error(ex.what()));
    }
  }
  if (text.size() != 64 || !std::ranges::all_of(text, IsHex)) {
    return Fail(Error("account: invalid database identity"));
  }
  auto nibble = [](char c) -> std::uint8_t {
    if (IsDigit(c)) return static_cast<std::uint8_t>(c - '0');
    return static_cast<std::uint8_t>(Lower(c) - 'a' + 10);
  };
  std::array<std::uint8_t, 32> id{};
  // The text is most significant byte first; the client holds identities least significant first.
  for (std::size_t i = 0; i < 32; ++i) {
    // Bytes are reversed: the first two digits go into id[31] and the last two into id[0].
    id[31 - i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  }
  return id;
}

}  // namespace internal

Result<std::array<std::uint8_t, 32>> DatabaseIdentity(const Ctx& ctx, std::string_view host,
                                                      std::string_view database) {
  auto e = internal::ParseHost(host);
  if (!e) return Fail(e.error());
  auto got = internal::Get(ctx, *e, internal::IdentityTarget(*e, database), internal::IdentityBodyLimit);
  if (!got) return Fail(got.error());
  // A 404 alone cannot tell a missing database from another kind of server, so /v1/ping is asked
  // with a body limit of 0. A 200 or a failed ping reports an unpublished database; any other
  // status says the host is not the database server.
  if (got->Status == 404) {
    // Tell "nothing published under that name" apart from "not a database server at all".
    auto ping = internal::Get(ctx, *e, "/v1/ping", 0);
    if (!ping || ping->Status == 200) {
      return Fail(korrin::Errorf("game database {:?} is not published; start it with make server", database));
    }
    return Fail(korrin::Errorf("{} is not the game database server", host));
  }
  if (got->Status != 200) {
    return Fail(korrin::Errorf("game database {:?} at {} returned {}", database, host, got->Status));
  }
  return internal::DecodeIdentity(got->Body);
}

Change LinkChange(std::uint64_t revision) {
  // Revision 0 means no account exists yet, so it registers with sequence 0 and expects revision
  // 1. Otherwise it links at revision r and expects r + 1.
  if (revision == 0) return {"account.register", "register_account", 0, 1};
  return {"account.link", "link_account", revision, revision + 1};
}

Change EmailChange(std::uint64_t revision) {
  return {"account.set_email", "set_account_email", revision, revision + 1};
}

Change DisplayNameChange(std::uint64_t revision) {
  return {"account.set_display_name", "set_account_display_name", revision, revision + 1};
}

Result<std::vector<std::uint8_t>> Prove(const identity::Key& key, const identity::Context& ctx,
                                        const Change& change, std::span<const std::uint8_t> payload,
                                        std::chrono::system_clock::time_point now) {
  // The proof's sequence is the change's Sequence, and it expires ProofLifetime (60 s) after
  // `now`.
  return key.Sign(ctx, change.Action, payload, change.Sequence, now + ProofLifetime);
}

}  // namespace account
