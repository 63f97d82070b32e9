/*
 * Encodes and decodes the client's rows and reducer arguments in BSATN, and wires the typed tables
 * into a client cache. The Put calls in each WriteBsatn must run in the same order as the Get
 * calls in its reader, because fields follow one another with nothing between them. A reader stops
 * at the first failing field and returns that error through KORRIN_TRY, dropping the partial row.
 * NewModuleBindings registers the tables in a cache. The Call functions fill an argument record
 * and hand it to the connection under the reducer's name.
 */
#include "bindings/bindings.h"

#include "korrin/base/try.h"

namespace bindings {

using korrin::Fail;

namespace {

// Copies the byte array into a vector, so the decoded row owns its key bytes instead of depending
// on whatever `b` refers to.
Result<std::vector<std::uint8_t>> readOwnedBytes(bsatn::Reader& r) {
  KORRIN_TRY(b, bsatn::ReadByteArray(r));
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

}  // namespace

// The wire order is ID, key, revision, name, and ReadAccount takes them back in that order.
// Reordering one side alone shifts every later field.
void Account::WriteBsatn(bsatn::Writer& w) const {
  w.PutString(ID);
  bsatn::WriteByteArray(w, PublicKey);
  w.PutU64(Revision);
  w.PutString(DisplayName);
}

// Same layout as Account with Email between Revision and DisplayName, matching ReadAccountDetails.
void AccountDetails::WriteBsatn(bsatn::Writer& w) const {
  w.PutString(ID);
  bsatn::WriteByteArray(w, PublicKey);
  w.PutU64(Revision);
  w.PutString(Email);
  w.PutString(DisplayName);
}

void OtaRelease::WriteBsatn(bsatn::Writer& w) const {
  w.PutString(ReleaseID);
  w.PutString(ManifestJSON);
  w.PutString(ManifestSha256);
  w.PutString(ReleaseBaseURL);
  // The timestamp goes last in its own encoding, read back by types::ReadTimestamp.
  CreatedAt.WriteBsatn(w);
}

void OtaChannel::WriteBsatn(bsatn::Writer& w) const {
  w.PutString(Channel);
  w.PutString(ReleaseID);
  w.PutU64(Generation);
  w.PutString(PreviousReleaseID);
  UpdatedAt.WriteBsatn(w);
}

// If any read fails, its error is returned at once, and the fields already stored in `a` are
// discarded with it.
Result<Account> ReadAccount(bsatn::Reader& r) {
  Account a;
  KORRIN_TRY(id, r.GetString());
  a.ID = std::move(id);
  KORRIN_TRY(key, readOwnedBytes(r));
  a.PublicKey = std::move(key);
  KORRIN_TRY(rev, r.GetU64());
  a.Revision = rev;
  KORRIN_TRY(name, r.GetString());
  a.DisplayName = std::move(name);
  return a;
}

Result<AccountDetails> ReadAccountDetails(bsatn::Reader& r) {
  AccountDetails a;
  KORRIN_TRY(id, r.GetString());
  a.ID = std::move(id);
  KORRIN_TRY(key, readOwnedBytes(r));
  a.PublicKey = std::move(key);
  KORRIN_TRY(rev, r.GetU64());
  a.Revision = rev;
  KORRIN_TRY(email, r.GetString());
  a.Email = std::move(email);
  KORRIN_TRY(name, r.GetString());
  a.DisplayName = std::move(name);
  return a;
}

Result<OtaRelease> ReadOtaRelease(bsatn::Reader& r) {
  OtaRelease o;
  KORRIN_TRY(id, r.GetString());
  o.ReleaseID = std::move(id);
  KORRIN_TRY(manifest, r.GetString());
  o.ManifestJSON = std::move(manifest);
  KORRIN_TRY(sha, r.GetString());
  o.ManifestSha256 = std::move(sha);
  KORRIN_TRY(url, r.GetString());
  o.ReleaseBaseURL = std::move(url);
  KORRIN_TRY(at, types::ReadTimestamp(r));
  o.CreatedAt = at;
  return o;
}

Result<OtaChannel> ReadOtaChannel(bsatn::Reader& r) {
  OtaChannel o;
  KORRIN_TRY(channel, r.GetString());
  o.Channel = std::move(channel);
  KORRIN_TRY(id, r.GetString());
  o.ReleaseID = std::move(id);
  KORRIN_TRY(gen, r.GetU64());
  o.Generation = gen;
  KORRIN_TRY(prev, r.GetString());
  o.PreviousReleaseID = std::move(prev);
  KORRIN_TRY(at, types::ReadTimestamp(r));
  o.UpdatedAt = at;
  return o;
}

// Registers release, account, channel and then the view, and moves the typed caches into
// ModuleBindings in its field order. conn stays null here; only the connection overload sets it.
ModuleBindings NewModuleBindings(cache::ClientCache& cc) {
  auto release = cache::RegisterTypedTableWithPK(cc, OtaReleaseTable{});
  auto account = cache::RegisterTypedTableWithPK(cc, AccountTable{});
  auto channel = cache::RegisterTypedTableWithPK(cc, OtaChannelTable{});
  auto mine = cache::RegisterTypedTable(cc, MyAccountView{});
  return ModuleBindings{nullptr, std::move(release), std::move(account), std::move(channel), std::move(mine)};
}

// Stores the connection's address in the result, so the connection must outlive the bindings that
// use it.
ModuleBindings NewModuleBindings(spacetimedb::client::DbConnection& conn) {
  ModuleBindings b = NewModuleBindings(conn.Cache());
  b.conn = &conn;
  return b;
}

// The proof is moved into the record, and the record is passed by address while the call runs. The
// reducer name is turned into a std::string for the call.
korrin::Status CallRegisterAccount(spacetimedb::client::DbConnection& conn, std::vector<std::uint8_t> proof) {
  RegisterAccountArgs args;
  args.Proof = std::move(proof);
  return conn.CallReducer(std::string(RegisterAccountReducer), &args);
}

korrin::Status CallLinkAccount(spacetimedb::client::DbConnection& conn, std::vector<std::uint8_t> proof) {
  LinkAccountArgs args;
  args.Proof = std::move(proof);
  return conn.CallReducer(std::string(LinkAccountReducer), &args);
}

korrin::Status CallSetAccountEmail(spacetimedb::client::DbConnection& conn, std::string email,
                                   std::vector<std::uint8_t> proof) {
  SetAccountEmailArgs args;
  args.Email = std::move(email);
  args.Proof = std::move(proof);
  return conn.CallReducer(std::string(SetAccountEmailReducer), &args);
}

korrin::Status CallSetAccountDisplayName(spacetimedb::client::DbConnection& conn, std::string name,
                                         std::vector<std::uint8_t> proof) {
  SetAccountDisplayNameArgs args;
  args.DisplayName = std::move(name);
  args.Proof = std::move(proof);
  return conn.CallReducer(std::string(SetAccountDisplayNameReducer), &args);
}

// These argument bytes are the proof alone, with nothing before or after it.
void RegisterAccountArgs::WriteBsatn(bsatn::Writer& w) const { bsatn::WriteByteArray(w, Proof); }
void LinkAccountArgs::WriteBsatn(bsatn::Writer& w) const { bsatn::WriteByteArray(w, Proof); }

// Address first, then proof; the reducer's arguments are decoded in this order.
void SetAccountEmailArgs::WriteBsatn(bsatn::Writer& w) const {
  w.PutString(Email);
  bsatn::WriteByteArray(w, Proof);
}

void SetAccountDisplayNameArgs::WriteBsatn(bsatn::Writer& w) const {
  w.PutString(DisplayName);
  bsatn::WriteByteArray(w, Proof);
}

// The nonce is the record's only field.
void ConnectionPingArgs::WriteBsatn(bsatn::Writer& w) const { w.PutU64(Nonce); }

}  // namespace bindings
