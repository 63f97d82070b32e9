#include <gtest/gtest.h>

#include "bindings/bindings.h"
#include "tests/spacetimedb-client/peer.h"

namespace client = spacetimedb::client;
namespace bsatn = spacetimedb::bsatn;
using stdbtest::ByteVec;

TEST(BindingCalls, EachReducerIsSentByNameWithItsRecord) {
  stdbtest::Database db({}, [](const ByteVec&) { return stdbtest::Reply{}; });
  spacetimedb::ws::Settings quiet;
  quiet.Logger = spacetimedb::log::Logger([](std::string_view) {});
  auto conn = client::NewDbConnection()
                  .WithUri(db.Uri())
                  .WithDatabaseName("velmora")
                  .WithTransportSettings(quiet)
                  .Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value()) << conn.error().Text();
  bindings::ModuleBindings b = bindings::NewModuleBindings(**conn);
  EXPECT_EQ(b.conn, conn->get());
  EXPECT_NE((*conn)->Cache().GetTableDef("account"), nullptr);

  const ByteVec proof(112, 0x42);
  ASSERT_TRUE(bindings::CallRegisterAccount(**conn, proof).has_value());
  ASSERT_TRUE(bindings::CallLinkAccount(**conn, proof).has_value());
  ASSERT_TRUE(bindings::CallSetAccountEmail(**conn, "a@b.c", proof).has_value());
  ASSERT_TRUE(bindings::CallSetAccountDisplayName(**conn, "Ysolde", proof).has_value());
  ASSERT_TRUE((*conn)->Disconnect().has_value());
  (*conn)->Run(korrin::Context::Background());

  auto sent = db.Received();
  ASSERT_EQ(sent.size(), 4u);
  const std::pair<const char*, std::string> want[] = {{"register_account", ""},
                                                      {"link_account", ""},
                                                      {"set_account_email", "a@b.c"},
                                                      {"set_account_display_name", "Ysolde"}};
  for (std::size_t i = 0; i < 4; ++i) {
    bsatn::Reader r(sent[i]);
    EXPECT_EQ(*r.GetSumTag(), 3);
    EXPECT_EQ(*r.GetU32(), i + 1);  // request ids count from 1
    EXPECT_EQ(*r.GetSumTag(), 0);   // flags
    EXPECT_EQ(*r.GetString(), want[i].first);
    auto args = bsatn::ReadByteArray(r);
    ASSERT_TRUE(args.has_value());
    bsatn::Reader a(*args);
    if (!want[i].second.empty()) {
      EXPECT_EQ(*a.GetString(), want[i].second);  // text before the proof
    }
    auto p = bsatn::ReadByteArray(a);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(ByteVec(p->begin(), p->end()), proof);
  }
}
