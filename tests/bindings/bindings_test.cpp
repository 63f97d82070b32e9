/*
 * Tests the generated bindings. Row types must round-trip through bsatn in field order, and
 * truncated input must fail with the reader's own error text. Argument records must encode their
 * fields in order and carry their reducer names. The module bindings must register their tables
 * with the client cache, fire update callbacks and keep their own copies of row bytes.
 */
#include "bindings/bindings.h"

#include <gtest/gtest.h>

namespace bsatn = spacetimedb::bsatn;
namespace cache = spacetimedb::cache;
namespace types = spacetimedb::types;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Encodes the row and reads it back with the given reader function. Besides checking equality, it
// requires the reader to consume every byte, so a reader that stops before the last field fails
// here.
template <typename T, typename Read>
void expectRoundTrip(const T& row, Read read) {
  Bytes enc = bsatn::Encode(row);
  bsatn::Reader r(enc);
  auto back = read(r);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(*back, row);
  EXPECT_EQ(r.Remaining(), 0u);
}

// Holds 112 bytes with values 0 to 111. Any reordering of them breaks the comparison, and the
// length matches the {112, 0, 0, 0} prefix expected below.
Bytes proof() {
  Bytes p(112);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds the expected bytes through the Writer itself, so the expectations below depend only on
// field order.
Bytes str(const std::string& s) {
  bsatn::Writer w;
  w.PutString(s);
  return w.Take();
}

}  // namespace

TEST(BindingRows, EveryRowTypeRoundTripsInFieldOrder) {
  const bindings::Account account{"acct-1", Bytes(32, 7), 3, ""};
  expectRoundTrip(account, bindings::ReadAccount);
  expectRoundTrip(bindings::AccountDetails{"acct-1", Bytes(32, 7), 4, "a@b.c", "Ysolde"},
                  bindings::ReadAccountDetails);
  expectRoundTrip(bindings::OtaRelease{"r1", "{}", "abc", "https://x", types::Timestamp(-1)},
                  bindings::ReadOtaRelease);
  expectRoundTrip(bindings::OtaChannel{"stable", "r1", 9, "r0", types::Timestamp(5)},
                  bindings::ReadOtaChannel);

  // Fields follow each other with nothing between; an empty display name is four zero bytes.
  Bytes want = concat({str("acct-1"), {32, 0, 0, 0}, Bytes(32, 7), {3, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}});
  // The expected layout is the ID string, the key with its four-byte little-endian length 32,
  // Revision 3 as eight little-endian bytes, and the empty name.
  EXPECT_EQ(bsatn::Encode(account), want);
}

TEST(BindingRows, TruncatedRowsFailWithTheReadersError) {
  Bytes enc = bsatn::Encode(bindings::Account{"id", Bytes(32, 1), 3, "n"});
  // Cut inside Revision: id (4+2) + key (4+32) + 3 of the 8 bytes.
  Bytes cut(enc.begin(), enc.begin() + 6 + 36 + 3);
  bsatn::Reader r(cut);
  auto row = bindings::ReadAccount(r);
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().Text(), "bsatn: buffer too short for u64: expected 8 bytes, got 3");

  // Read little-endian, the first four bytes give the length 0x7fffffff = 2147483647, but only 'a'
  // follows.
  Bytes impossible = {0xff, 0xff, 0xff, 0x7f, 'a'};
  bsatn::Reader r2(impossible);
  EXPECT_EQ(bindings::ReadAccountDetails(r2).error().Text(),
            "bsatn: buffer too short for bytes: expected 2147483647 bytes, got 1");
}

TEST(BindingArgs, RecordsEncodeTheirFieldsInOrder) {
  const Bytes p = proof();
  const Bytes proofField = concat({{112, 0, 0, 0}, p});
  bindings::RegisterAccountArgs reg;
  reg.Proof = p;
  bindings::LinkAccountArgs link;
  link.Proof = p;
  bindings::SetAccountEmailArgs email;
  email.Email = "a@b.c";
  email.Proof = p;
  bindings::SetAccountDisplayNameArgs name;
  name.DisplayName = "Ysolde";
  name.Proof = p;
  bindings::ConnectionPingArgs ping;
  ping.Nonce = 0x0102030405060708;
  EXPECT_EQ(bsatn::Encode(reg), proofField);
  EXPECT_EQ(bsatn::Encode(link), proofField);
  EXPECT_EQ(bsatn::Encode(email), concat({str("a@b.c"), proofField}));
  EXPECT_EQ(bsatn::Encode(name), concat({str("Ysolde"), proofField}));
  // Nonce is written little-endian, so its lowest byte, 8, comes first.
  EXPECT_EQ(bsatn::Encode(ping), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));

  EXPECT_EQ(bindings::RegisterAccountReducer, "register_account");
  EXPECT_EQ(bindings::LinkAccountReducer, "link_account");
  EXPECT_EQ(bindings::SetAccountEmailReducer, "set_account_email");
  EXPECT_EQ(bindings::SetAccountDisplayNameReducer, "set_account_display_name");
  EXPECT_EQ(bindings::ConnectionPingProcedure, "connection_ping");
}

TEST(ModuleBindings, RegistersTheTablesWithTheirKeysAndOwnsRowBytes) {
  cache::ClientCache cc;
  bindings::ModuleBindings b = bindings::NewModuleBindings(cc);
  for (const char* keyed : {"account", "ota_release", "ota_channel"})
    EXPECT_NE(cc.GetTableDef(keyed), nullptr);
  // my_account has no table definition but still gets a table.
  EXPECT_EQ(cc.GetTableDef("my_account"), nullptr);
  ASSERT_NE(cc.GetTable("my_account"), nullptr);

  std::vector<std::string> updates;
  b.Account.OnUpdate([&](const bindings::Account& o, const bindings::Account& n) {
    updates.push_back(fmt::format("{} {}->{}", n.ID, o.Revision, n.Revision));
  });
  {
    // Rows arrive as views into a payload that is gone once the message is handled.
    Bytes v1 = bsatn::Encode(bindings::Account{"A", Bytes(32, 1), 1, "x"});
    Bytes v2 = bsatn::Encode(bindings::Account{"A", Bytes(32, 1), 2, "x"});
    bsatn::Bytes ins[] = {v1};
    cache::ApplyInserts(*b.Account.Inner(), ins);
    bsatn::Bytes del[] = {v1}, ins2[] = {v2};
    // Deleting v1 and inserting v2 with the same ID in one call is reported as a single update
    // from revision 1 to 2.
    cache::ApplyPersistentRows(*b.Account.Inner(), del, 1, ins2, 1);
    // Overwriting the source buffers after they are applied shows whether the cache kept views
    // into them; Iter below must still see the key of ones.
    std::fill(v1.begin(), v1.end(), 0xee);
    std::fill(v2.begin(), v2.end(), 0xee);
  }
  EXPECT_EQ(updates, std::vector<std::string>{"A 1->2"});
  std::vector<std::uint64_t> revisions;
  b.Account.Iter([&](const bindings::Account& a) {
    revisions.push_back(a.Revision);
    EXPECT_EQ(a.PublicKey, Bytes(32, 1));
    return true;
  });
  EXPECT_EQ(revisions, std::vector<std::uint64_t>{2});
  // The stored key is an owned copy: deleting by freshly encoded bytes still finds it.
  Bytes again = bsatn::Encode(bindings::Account{"A", Bytes(32, 1), 2, "x"});
  bsatn::Bytes del[] = {again};
  // The stored row is matched by content, not by buffer identity.
  cache::ApplyDeletes(*b.Account.Inner(), del);
  int left = 0;
  // The comma expression counts each row and returns true so iteration continues.
  b.Account.Iter([&](const bindings::Account&) { return ++left, true; });
  EXPECT_EQ(left, 0);
}
