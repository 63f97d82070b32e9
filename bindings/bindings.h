// bindings: the client's typed view of the game database's schema.
//
// One row type per table or view with its BSATN encoding (fields in schema order, nothing between
// them), one table definition per table or view for the client cache, the argument records of the
// reducers and the procedure, and the registration of all four tables in a client cache. No logic
// beyond encoding; decoded rows own their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spacetimedb-client/bsatn/bsatn.h"
#include "spacetimedb-client/client/cache/cache.h"
#include "spacetimedb-client/client/conn/client.h"
#include "spacetimedb-client/types/types.h"

namespace bindings {

namespace bsatn = spacetimedb::bsatn;
namespace cache = spacetimedb::cache;
namespace types = spacetimedb::types;
using korrin::Result;

// ---- Names --------------------------------------------------------------------------------------

inline constexpr std::string_view AccountTableName = "account";
inline constexpr std::string_view OtaReleaseTableName = "ota_release";
inline constexpr std::string_view OtaChannelTableName = "ota_channel";
inline constexpr std::string_view MyAccountViewName = "my_account";

inline constexpr std::string_view RegisterAccountReducer = "register_account";
inline constexpr std::string_view LinkAccountReducer = "link_account";
inline constexpr std::string_view SetAccountEmailReducer = "set_account_email";
inline constexpr std::string_view SetAccountDisplayNameReducer = "set_account_display_name";
inline constexpr std::string_view ConnectionPingProcedure = "connection_ping";

// ---- Rows ---------------------------------------------------------------------------------------

// A row of "account": an account as everyone may see it.
struct Account {
  std::string ID;                       // the account identifier
  std::vector<std::uint8_t> PublicKey;  // the 32-byte public key
  std::uint64_t Revision = 0;           // raised by one with every accepted change
  std::string DisplayName;              // free display name, may be empty
  void WriteBsatn(bsatn::Writer& w) const;
  friend bool operator==(const Account&, const Account&) = default;
};

// A row of the view "my_account": the calling connection's own account, with its e-mail address.
struct AccountDetails {
  std::string ID;
  std::vector<std::uint8_t> PublicKey;
  std::uint64_t Revision = 0;
  std::string Email;  // optional contact address, may be empty
  std::string DisplayName;
  void WriteBsatn(bsatn::Writer& w) const;
  friend bool operator==(const AccountDetails&, const AccountDetails&) = default;
};

// A row of "ota_release" (registered, never read by the game).
struct OtaRelease {
  std::string ReleaseID;
  std::string ManifestJSON;
  std::string ManifestSha256;
  std::string ReleaseBaseURL;
  types::Timestamp CreatedAt;
  void WriteBsatn(bsatn::Writer& w) const;
  friend bool operator==(const OtaRelease&, const OtaRelease&) = default;
};

// A row of "ota_channel" (registered, never read by the game).
struct OtaChannel {
  std::string Channel;
  std::string ReleaseID;
  std::uint64_t Generation = 0;
  std::string PreviousReleaseID;
  types::Timestamp UpdatedAt;
  void WriteBsatn(bsatn::Writer& w) const;
  friend bool operator==(const OtaChannel&, const OtaChannel&) = default;
};

// Row readers: the row, or the reader's first error unchanged.
Result<Account> ReadAccount(bsatn::Reader& r);
Result<AccountDetails> ReadAccountDetails(bsatn::Reader& r);
Result<OtaRelease> ReadOtaRelease(bsatn::Reader& r);
Result<OtaChannel> ReadOtaChannel(bsatn::Reader& r);

// ---- Table definitions --------------------------------------------------------------------------

// "account", keyed by `ID`.
struct AccountTable {
  using Row = Account;
  Result<Row> DecodeRow(bsatn::Reader& r) const { return ReadAccount(r); }
  std::string_view TableName() const { return AccountTableName; }
  std::string PrimaryKey(const Row& row) const { return row.ID; }
};
// "ota_release", keyed by `ReleaseID`.
struct OtaReleaseTable {
  using Row = OtaRelease;
  Result<Row> DecodeRow(bsatn::Reader& r) const { return ReadOtaRelease(r); }
  std::string_view TableName() const { return OtaReleaseTableName; }
  std::string PrimaryKey(const Row& row) const { return row.ReleaseID; }
};
// "ota_channel", keyed by `Channel`.
struct OtaChannelTable {
  using Row = OtaChannel;
  Result<Row> DecodeRow(bsatn::Reader& r) const { return ReadOtaChannel(r); }
  std::string_view TableName() const { return OtaChannelTableName; }
  std::string PrimaryKey(const Row& row) const { return row.Channel; }
};
// The view "my_account", without a primary key: a changed row arrives as a delete and an insert.
struct MyAccountView {
  using Row = AccountDetails;
  Result<Row> DecodeRow(bsatn::Reader& r) const { return ReadAccountDetails(r); }
  std::string_view TableName() const { return MyAccountViewName; }
};

// The connection and the typed caches of the four tables, in schema order.
struct ModuleBindings {
  spacetimedb::client::DbConnection* conn = nullptr;  // null when made from a bare cache
  cache::TypedTableCache<bindings::OtaRelease> OtaRelease;
  cache::TypedTableCache<bindings::Account> Account;
  cache::TypedTableCache<bindings::OtaChannel> OtaChannel;
  cache::TypedTableCache<bindings::AccountDetails> MyAccount;
};

// Registers the release, account and channel tables (with keys) and the my-account view (without)
// in `cc`, in that order; cannot fail.
ModuleBindings NewModuleBindings(cache::ClientCache& cc);
// The same in the connection's cache; the bindings keep the connection.
ModuleBindings NewModuleBindings(spacetimedb::client::DbConnection& conn);

// ---- Argument records ---------------------------------------------------------------------------

// "register_account": a proof (112 bytes).
struct RegisterAccountArgs : bsatn::Serializable {
  std::vector<std::uint8_t> Proof;
  void WriteBsatn(bsatn::Writer& w) const override;
};
// "link_account": a proof.
struct LinkAccountArgs : bsatn::Serializable {
  std::vector<std::uint8_t> Proof;
  void WriteBsatn(bsatn::Writer& w) const override;
};
// "set_account_email": the address, then the proof.
struct SetAccountEmailArgs : bsatn::Serializable {
  std::string Email;
  std::vector<std::uint8_t> Proof;
  void WriteBsatn(bsatn::Writer& w) const override;
};
// "set_account_display_name": the name, then the proof.
struct SetAccountDisplayNameArgs : bsatn::Serializable {
  std::string DisplayName;
  std::vector<std::uint8_t> Proof;
  void WriteBsatn(bsatn::Writer& w) const override;
};
// "connection_ping": a nonce the database answers with, as 8 little-endian bytes.
struct ConnectionPingArgs : bsatn::Serializable {
  std::uint64_t Nonce = 0;
  void WriteBsatn(bsatn::Writer& w) const override;
};

// ---- Reducer calls ------------------------------------------------------------------------------
// Each queues its reducer with its argument record; the result is only whether it could be
// queued. Acceptance shows later in the rows or through the connection's reducer-error callback.

korrin::Status CallRegisterAccount(spacetimedb::client::DbConnection& conn, std::vector<std::uint8_t> proof);
korrin::Status CallLinkAccount(spacetimedb::client::DbConnection& conn, std::vector<std::uint8_t> proof);
korrin::Status CallSetAccountEmail(spacetimedb::client::DbConnection& conn, std::string email,
                                   std::vector<std::uint8_t> proof);
korrin::Status CallSetAccountDisplayName(spacetimedb::client::DbConnection& conn, std::string name,
                                         std::vector<std::uint8_t> proof);

}  // namespace bindings
