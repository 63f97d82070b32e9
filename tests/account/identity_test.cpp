// Network defaults, host parsing, the database-identity request and the proofs of the session.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdlib.h>

#include <thread>

#include "account/account.h"
#include "account/internal.h"
#include "tests/account/responder.h"

namespace {

using account_test::Responder;
using namespace std::chrono_literals;

const std::string kHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";

korrin::Context::Ptr Soon(std::chrono::milliseconds d = 10s) {
  return korrin::Context::WithTimeout(korrin::Context::Background(), d);
}

TEST(NetworkDefaults, EnvironmentOverridesOnlyWhenNotEmpty) {
  struct Case {
    const char* server;  // null: unset
    const char* database;
    std::string wantHost, wantDatabase;
  };
  const Case cases[] = {
      {nullptr, nullptr, std::string(account::DefaultHost), std::string(account::DefaultDatabase)},
      {"", "", std::string(account::DefaultHost), std::string(account::DefaultDatabase)},
      {"wss://db.example:443", "other", "wss://db.example:443", "other"},
      {"http://h:1", nullptr, "http://h:1", std::string(account::DefaultDatabase)},
  };
  for (const Case& c : cases) {
    if (c.server)
      setenv("SPACETIMEDB_SERVER", c.server, 1);
    else
      unsetenv("SPACETIMEDB_SERVER");
    if (c.database)
      setenv("SPACETIMEDB_DATABASE", c.database, 1);
    else
      unsetenv("SPACETIMEDB_DATABASE");
    auto [host, db] = account::NetworkDefaults();
    EXPECT_EQ(host, c.wantHost);
    EXPECT_EQ(db, c.wantDatabase);
  }
  unsetenv("SPACETIMEDB_SERVER");
  unsetenv("SPACETIMEDB_DATABASE");
  // A fresh checkout reaches a local server without any setting.
  EXPECT_TRUE(account::internal::ParseHost(account::DefaultHost).has_value());
  EXPECT_FALSE(account::DefaultDatabase.empty());
}

TEST(Host, Table) {
  struct Case {
    std::string host, database;
    std::string want;  // "scheme name port target", or the error text
  };
  const Case cases[] = {
      {"127.0.0.1:3000", "velmora", "account: invalid SpacetimeDB host"},
      {"localhost:3000", "velmora", "account: invalid SpacetimeDB host"},
      {"localhost", "velmora", "account: invalid SpacetimeDB host"},
      {"", "velmora", "account: invalid SpacetimeDB host"},
      {"http://", "velmora", "account: invalid SpacetimeDB host"},
      {"http://user:secret@db.example", "velmora", "account: invalid SpacetimeDB host"},
      {"http://db.example:99999", "velmora", "account: invalid SpacetimeDB host"},
      {"http://db.example:x1", "velmora", "account: invalid SpacetimeDB host"},
      {"http://db.example\r\nX: y", "velmora", "account: invalid SpacetimeDB host"},
      {"http://db.example/a%zz", "velmora", "account: invalid SpacetimeDB host"},
      {"ftp://db.example", "velmora", "account: invalid host scheme"},
      {"file:///etc/passwd", "velmora", "account: invalid SpacetimeDB host"},
      {"spacetime://db.example", "velmora", "account: invalid host scheme"},
      {"http://127.0.0.1:3000", "velmora", "http 127.0.0.1 3000 /v1/database/velmora/identity"},
      {"ws://localhost:3000/", "velmora", "http localhost 3000 /v1/database/velmora/identity"},
      {"HTTPS://DB.example", "velmora", "https DB.example 443 /v1/database/velmora/identity"},
      {"wss://db.example/base/", "a/b c", "https db.example 443 /base/v1/database/a%2Fb%20c/identity"},
      {"wss://db.example:8443/base///?q=1#frag", "velmora",
       "https db.example 8443 /base/v1/database/velmora/identity"},
      {"ws://db.example", "ünï", "http db.example 80 /v1/database/%C3%BCn%C3%AF/identity"},
      {"http://[::1]:3000", "velmora", "http ::1 3000 /v1/database/velmora/identity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto e = account::internal::ParseHost(c.host);
    std::string got = e ? fmt::format("{} {} {} {}", e->Scheme, e->Name, e->Port,
                                      account::internal::IdentityTarget(*e, c.database))
                        : e.error().Text();
    EXPECT_EQ(got, c.want);
    if (e) {
      EXPECT_EQ(e->TLS, e->Scheme == "https");
    }
  }
}

TEST(Identity, BodyDecoding) {
  std::array<std::uint8_t, 32> want{};
  for (std::size_t i = 0; i < 32; ++i) {
    want[31 - i] = static_cast<std::uint8_t>(std::stoul(kHex.substr(2 * i, 2), nullptr, 16));
  }
  std::string upper = kHex;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string body;
    std::string err;  // empty: decodes to `want`
  };
  const Case cases[] = {
      {kHex, ""},
      {"\"" + kHex + "\"\n", ""},
      {"  " + upper + "\r\n", ""},
      {kHex.substr(0, 63), "account: invalid database identity"},
      {kHex + "00", "account: invalid database identity"},
      {kHex.substr(0, 62) + "zz", "account: invalid database identity"},
      {"", "account: invalid database identity"},
      {"\"" + kHex + "\" \"", "json"},  // not one JSON string: the JSON reader's error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto id = account::internal::DecodeIdentity(c.body);
    if (c.err.empty()) {
      ASSERT_TRUE(id.has_value()) << id.error().Text();
      EXPECT_EQ(*id, want);
    } else {
      ASSERT_FALSE(id.has_value());
      EXPECT_NE(id.error().Text().find(c.err), std::string::npos) << id.error().Text();
    }
  }
}

TEST(Identity, OverHttp) {
  Responder r;
  r.On("/v1/database/velmora/identity", {200, "\"" + kHex + "\"\n"});
  auto id = account::DatabaseIdentity(Soon(), r.URL("ws"), "velmora");
  ASSERT_TRUE(id.has_value()) << id.error().Text();
  EXPECT_EQ((*id)[31], 0x00);
  EXPECT_EQ((*id)[0], 0x78);
  EXPECT_EQ(r.Asked(), std::vector<std::string>{"/v1/database/velmora/identity"});
  // No token or other credentials travel with the request.
  EXPECT_EQ(r.LastRequest().find("uthorization"), std::string::npos);

  // A body longer than the limit is cut, not refused: the trailing garbage is never read.
  Responder longBody;
  longBody.On("/v1/database/velmora/identity", {200, kHex + std::string(200, ' ') + "garbage"});
  auto cut = account::DatabaseIdentity(Soon(), longBody.URL(), "velmora");
  EXPECT_TRUE(cut.has_value()) << cut.error().Text();
}

TEST(Identity, StatusTexts) {
  struct Case {
    std::vector<std::pair<std::string, Responder::Reply>> routes;
    std::string want;  // "%h" stands for the host text
  };
  const std::string path = "/v1/database/my%20db/identity";
  const Case cases[] = {
      {{{"/v1/ping", {200, ""}}}, "game database \"my db\" is not published; start it with make server"},
      {{}, "%h is not the game database server"},
      {{{"/v1/ping", {500, ""}}}, "%h is not the game database server"},
      {{{path, {500, "boom"}}}, "game database \"my db\" at %h returned 500"},
      {{{path, {302, ""}}}, "game database \"my db\" at %h returned 302"},
      {{{path, {200, "nonsense"}}}, "account: invalid database identity"},
  };
  for (const Case& c : cases) {
    Responder r;
    for (const auto& [p, reply] : c.routes) r.On(p, reply);
    const std::string host = r.URL() + "/";
    std::string want = c.want;
    if (auto at = want.find("%h"); at != std::string::npos) want.replace(at, 2, host);
    auto id = account::DatabaseIdentity(Soon(), host, "my db");
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().Text(), want);
  }
}

TEST(Identity, TransportFailuresPassThrough) {
  // Nothing listens on the port of a responder that has gone away.
  std::string host;
  {
    Responder gone;
    host = gone.URL();
  }
  auto refused = account::DatabaseIdentity(Soon(), host, "velmora");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "Get \"" + host + "/v1/database/velmora/identity\": Connection refused");

  // https is TLS: a plain HTTP server on the other end is a failed handshake, never an answer.
  Responder plain;
  plain.On("/v1/database/velmora/identity", {200, kHex});
  auto tls = account::DatabaseIdentity(Soon(), plain.URL("wss"), "velmora");
  ASSERT_FALSE(tls.has_value());
  EXPECT_TRUE(tls.error().Text().starts_with("Get \"https://127.0.0.1:")) << tls.error().Text();
  EXPECT_FALSE(tls.error().Is(korrin::DeadlineExceeded())) << tls.error().Text();
}

TEST(Identity, DeadlineAndStop) {
  Responder r;
  r.Silent();
  auto late = account::DatabaseIdentity(Soon(100ms), r.URL(), "velmora");
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().Is(korrin::DeadlineExceeded()));
  EXPECT_TRUE(late.error().Text().ends_with(": context deadline exceeded")) << late.error().Text();

  auto stop = korrin::Context::WithCancel(korrin::Context::Background());
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop->Cancel();
  });
  auto stopped = account::DatabaseIdentity(stop, r.URL(), "velmora");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(stopped.error().Is(korrin::Canceled()));

  // An expired deadline contacts nobody.
  std::size_t before = r.Asked().size();
  auto expired = account::DatabaseIdentity(
      korrin::Context::WithDeadline(korrin::Context::Background(), std::chrono::steady_clock::now() - 1s),
      r.URL(), "velmora");
  ASSERT_FALSE(expired.has_value());
  EXPECT_TRUE(expired.error().Is(korrin::DeadlineExceeded()));
  EXPECT_EQ(r.Asked().size(), before);
}

// ---- Proofs -------------------------------------------------------------------------------------

void PutLE(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t GetLE(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{b[i]} << (8 * i);
  return v;
}

// Verifies a proof the way the game database does, from the published layout.
bool Verifies(const std::vector<std::uint8_t>& proof, const identity::Context& ctx, std::string_view action,
              std::string_view payload) {
  if (proof.size() != identity::ProofSize) return false;
  std::vector<std::uint8_t> msg(identity::ProofTag.begin(), identity::ProofTag.end());
  msg.insert(msg.end(), ctx.Database.begin(), ctx.Database.end());
  msg.insert(msg.end(), ctx.Sender.begin(), ctx.Sender.end());
  msg.insert(msg.end(), ctx.Connection.begin(), ctx.Connection.end());
  msg.insert(msg.end(), proof.begin(), proof.begin() + 48);
  PutLE(msg, action.size(), 2);
  msg.insert(msg.end(), action.begin(), action.end());
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), digest);
  msg.insert(msg.end(), digest, digest + sizeof digest);
  EVP_PKEY* pk = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, proof.data(), 32);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pk) == 1 &&
            EVP_DigestVerify(md, proof.data() + 48, 64, msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pk);
  return ok;
}

TEST(Proof, ChangesSignTheirRevision) {
  struct Case {
    account::Change change;
    std::string_view action, reducer;
    std::uint64_t sequence, expect;
    std::string payload;
  };
  const Case cases[] = {
      {account::LinkChange(0), "account.register", "register_account", 0, 1, ""},
      {account::LinkChange(7), "account.link", "link_account", 7, 8, ""},
      {account::EmailChange(3), "account.set_email", "set_account_email", 3, 4, "a@b.example"},
      {account::DisplayNameChange(9), "account.set_display_name", "set_account_display_name", 9, 10,
       "Ysolde"},
  };
  auto key = identity::Generate();
  ASSERT_TRUE(key.has_value());
  identity::Context ctx;
  ctx.Database[0] = 1;
  ctx.Sender[5] = 2;
  ctx.Connection[15] = 3;
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(c.change.Action, c.action);
    EXPECT_EQ(c.change.Reducer, c.reducer);
    EXPECT_EQ(c.change.Sequence, c.sequence);
    EXPECT_EQ(c.change.Expect, c.expect);
    auto bytes = std::as_bytes(std::span(c.payload));
    auto proof = account::Prove(*key, ctx, c.change,
                                {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, now);
    ASSERT_TRUE(proof.has_value());
    EXPECT_EQ(GetLE(std::span(*proof).subspan(32, 8)), c.sequence);
    EXPECT_EQ(GetLE(std::span(*proof).subspan(40, 8)), (1'800'000'000ull + 60) * 1'000'000);
    EXPECT_TRUE(Verifies(*proof, ctx, c.action, c.payload));
    identity::Context other = ctx;
    other.Connection[0] ^= 1;  // a proof made for another connection is worthless here
    EXPECT_FALSE(Verifies(*proof, other, c.action, c.payload));
  }
}

}  // namespace
