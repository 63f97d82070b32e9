// account: the player's account in the game database, bound to one signing key.
//
// Opening a session finds the database's identity over HTTP, connects, subscribes to the key's own
// account row and to the caller's account view, then registers or links the account with a signed
// proof and waits until the database shows the next revision. No token is ever sent: a connection is
// anonymous to the transport and bound to the account only by proofs. Every wait is bounded by the
// caller's deadline and stop request; closing never blocks the caller's frame loop.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "identity/identity.h"
#include "korrin/base/base.h"
#include "korrin/base/task.h"

namespace account {

using korrin::Error;
using korrin::Result;
using korrin::Status;
// What bounds a blocking call: it ends with the context's error ("context deadline exceeded",
// "context canceled") when the context ends first.
using Ctx = korrin::Context::Ptr;

// ---- Settings -----------------------------------------------------------------------------------

// The build-time default host (URL of the game database server) and database name; a fresh
// checkout points at the local stand-in ("make server").
extern const std::string_view DefaultHost;
extern const std::string_view DefaultDatabase;

// The host and database name to use: "SPACETIMEDB_SERVER" / "SPACETIMEDB_DATABASE" when set and
// not empty, else the build-time defaults.
std::pair<std::string, std::string> NetworkDefaults();

// Time limits of the session's work.
inline constexpr std::chrono::seconds ConnectLimit{20};   // the whole of opening a session
inline constexpr std::chrono::seconds ProofLifetime{60};  // a proof expires this long after signing
// "VELMORA_CONNECT_LIMIT", a whole number of seconds in [1, 86400], replaces ConnectLimit for every
// opening, so a check can tell an opening still waiting from one given up by a margin of its own
// choosing; unset, empty or anything else leaves ConnectLimit.
inline constexpr const char* ConnectLimitVariable = "VELMORA_CONNECT_LIMIT";

// ---- Database identity --------------------------------------------------------------------------

// The game database's 32-byte identity, least significant byte first (as the database client holds
// identities), from the host's identity endpoint. Hosts are http, https, ws or wss URLs; an https or
// wss host is reached over TLS that verifies the certificate and the host name.
Result<std::array<std::uint8_t, 32>> DatabaseIdentity(const Ctx& ctx, std::string_view host,
                                                      std::string_view database);

// ---- Account details ----------------------------------------------------------------------------

// A copy of the connection's "my_account" row.
struct Details {
  std::string ID;                       // account identifier ("vl_" and 64 hex digits)
  std::vector<std::uint8_t> PublicKey;  // 32 bytes, a private copy
  std::uint64_t Revision = 0;           // raised by one with every accepted change
  std::string Email;                    // optional contact address, may be empty
  std::string DisplayName;              // free display name, may be empty
  friend bool operator==(const Details&, const Details&) = default;
};

// ---- Proofs of the session's changes ------------------------------------------------------------

// One change the session asks of the database: the action that is signed, the reducer that carries
// the proof, what the proof's sequence names and the revision the database shows once it commits.
struct Change {
  std::string_view Action;   // "account.register", "account.link", ...
  std::string_view Reducer;  // "register_account", "link_account", ...
  std::uint64_t Sequence = 0;
  std::uint64_t Expect = 0;  // Sequence + 1
};

// Register when the key has no account yet (revision 0), otherwise link to the account.
Change LinkChange(std::uint64_t revision);
// Set the e-mail address / the display name of an account at `revision`.
Change EmailChange(std::uint64_t revision);
Change DisplayNameChange(std::uint64_t revision);

// The proof for `change` with `payload`, expiring ProofLifetime after `now`.
Result<std::vector<std::uint8_t>> Prove(const identity::Key& key, const identity::Context& ctx,
                                        const Change& change, std::span<const std::uint8_t> payload,
                                        std::chrono::system_clock::time_point now);

// ---- Session ------------------------------------------------------------------------------------

namespace internal {
struct Shared;
}

// One live connection to the game database bound to one signing key. Made only by `Connect`,
// which returns once the key's account is registered or linked. Shared between the caller's jobs
// and its latency probes; every operation may be called from any thread.
class Session {
 public:
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Closes the session; its connection winds down in the background without blocking the caller.
  ~Session();

  // Ends the session: stops its life and asks the connection to disconnect. Returns at once;
  // calling it again does nothing.
  void Close();
  // Whether the connection's run loop is still active (false once it dropped or was closed).
  bool IsActive() const;
  // The signing context of this connection: database identity, connection identity and id.
  identity::Context Context() const;
  // The account's revision in the key's own account row, or 0 while there is none.
  std::uint64_t Revision() const;
  // A copy of the caller's account view, or "account: connection is not linked".
  Result<account::Details> Details() const;
  // Sets the e-mail address and waits until the database shows it at the next revision.
  Status SetEmail(const Ctx& ctx, std::string_view email);
  // Sets the display name and waits for the next revision; "display name has not synchronized"
  // when the database stored another name.
  Status SetDisplayName(const Ctx& ctx, std::string_view name);
  // The round-trip time of one latency probe through the database.
  Result<std::chrono::nanoseconds> Ping(const Ctx& ctx);

 private:
  friend Result<std::shared_ptr<Session>> Connect(const Ctx&, std::string_view, std::string_view,
                                                  std::shared_ptr<const identity::Key>);
  explicit Session(std::shared_ptr<internal::Shared> s);
  Status link(const Ctx& ctx);
  Status committed(const Ctx& ctx, std::uint64_t revision, const std::string* email);

  std::shared_ptr<internal::Shared> s_;
  std::mutex mu_;  // serialises the two changing operations
};

// The limit of opening a session that a value of ConnectLimitVariable (null when unset) asks for.
std::chrono::seconds ConnectLimitOf(const char* value);

// Opens a session for `key` at `host` / `database` (at most ConnectLimit, or what
// ConnectLimitVariable sets, and never past ctx).
// The session lives until ctx ends or it is closed. A failed opening leaves nothing running.
Result<std::shared_ptr<Session>> Connect(const Ctx& ctx, std::string_view host, std::string_view database,
                                         std::shared_ptr<const identity::Key> key);

}  // namespace account
