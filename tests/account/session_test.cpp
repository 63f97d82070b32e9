// The account session against the in-process stand-in of the game database.
#include <gtest/gtest.h>

#include <thread>

#include "account/account.h"
#include "tools/standin/standin.h"

namespace {

using namespace std::chrono_literals;

std::shared_ptr<const identity::Key> NewKey() {
  auto k = identity::Generate();
  return std::make_shared<const identity::Key>(std::move(*k));
}

korrin::Context::Ptr Limit(std::chrono::milliseconds d = 20s) {
  return korrin::Context::WithTimeout(korrin::Context::Background(), d);
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = standin::Server::Start({});
    ASSERT_TRUE(s.has_value()) << s.error().Text();
    server = std::move(*s);
    host = "http://127.0.0.1:" + std::to_string(server->Port());
  }
  void TearDown() override {
    if (server) server->Stop();
  }
  korrin::Result<std::shared_ptr<account::Session>> Open(std::shared_ptr<const identity::Key> key,
                                                         std::chrono::milliseconds d = 20s) {
    return account::Connect(Limit(d), host, "velmora", std::move(key));
  }
  // Waits, without a time bound of its own, until the stand-in has no connection open.
  void ExpectNoConnections() {
    while (server->OpenConnections() != 0) std::this_thread::sleep_for(5ms);
  }
  // The stand-in notes a closed connection on its own thread, after the client has let go: on a
  // busy machine that comes a moment later, so wait for it, but not for ever.
  void ExpectNoConnectionsWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (server->OpenConnections() != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server->OpenConnections(), 0);
  }

  std::unique_ptr<standin::Server> server;
  std::string host;
};

TEST_F(SessionTest, RegisterLinkAndChanges) {
  auto key = NewKey();
  auto s = Open(key);
  ASSERT_TRUE(s.has_value()) << s.error().Text();
  auto session = *s;
  // A new key registers: revision 0 becomes 1.
  EXPECT_TRUE(session->IsActive());
  EXPECT_EQ(session->Revision(), 1u);
  auto d = session->Details();
  ASSERT_TRUE(d.has_value()) << d.error().Text();
  EXPECT_EQ(d->ID, key->ID());
  auto pk = key->PublicKey();
  EXPECT_EQ(d->PublicKey, std::vector<std::uint8_t>(pk.begin(), pk.end()));
  EXPECT_EQ(d->Revision, 1u);
  EXPECT_EQ(session->Context().Database, server->DatabaseIdentity());

  // E-mail and display name round trips, each one revision further.
  ASSERT_TRUE(session->SetEmail(Limit(), "courier@ravuvido.test").has_value());
  ASSERT_TRUE(session->SetDisplayName(Limit(), "Ysolde Marrow").has_value());
  d = session->Details();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->Email, "courier@ravuvido.test");
  EXPECT_EQ(d->DisplayName, "Ysolde Marrow");
  EXPECT_EQ(d->Revision, 3u);

  // A latency probe measures something.
  auto rtt = session->Ping(Limit(2s));
  ASSERT_TRUE(rtt.has_value()) << rtt.error().Text();
  EXPECT_GT(rtt->count(), 0);

  // The same key from a new connection links the existing account at its revision (3 -> 4) and
  // sees its fields.
  session->Close();
  session->Close();  // again: no harm
  auto again = Open(key);
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  d = (*again)->Details();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->Revision, 4u);
  EXPECT_EQ(d->Email, "courier@ravuvido.test");
  EXPECT_EQ(d->DisplayName, "Ysolde Marrow");

  // A closed session answers probes with "account disconnected" once its loop has ended.
  while (session->IsActive()) std::this_thread::sleep_for(5ms);
  auto closed = session->Ping(Limit(2s));
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().Text(), "account disconnected");
  session.reset();
  again->reset();
  ExpectNoConnections();
}

TEST_F(SessionTest, ANameTheDatabaseAltersIsReportedAsNotSynchronized) {
  standin::Switches alter;
  alter.AlterDisplayNames = " (edited)";
  server->SetSwitches(alter);
  auto s = Open(NewKey());
  ASSERT_TRUE(s.has_value()) << s.error().Text();
  auto named = (*s)->SetDisplayName(Limit(), "Ysolde Marrow");
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().Text(), "display name has not synchronized");
  // The change itself went through; only the name the database keeps differs.
  auto d = (*s)->Details();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->DisplayName, "Ysolde Marrow (edited)");
  (*s)->Close();
}

TEST_F(SessionTest, FailedOpenings) {
  // A database that is not published names the way to start one.
  auto unpublished = account::Connect(Limit(), host, "elsewhere", NewKey());
  ASSERT_FALSE(unpublished.has_value());
  EXPECT_EQ(unpublished.error().Text(),
            "game database \"elsewhere\" is not published; start it with make server");

  // A refused reducer passes its error through, and the opening leaves nothing behind.
  standin::Switches refuse;
  refuse.RefuseReducers = true;
  refuse.RefusalMessage = "registrations are closed";
  server->SetSwitches(refuse);
  auto refused = Open(NewKey());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "reducer register_account error: registrations are closed");
  ExpectNoConnectionsWithin(5s);

  // A database that never speaks: the caller's deadline ends the opening with the context's
  // error, and the connection is gone within a second.
  standin::Switches silent;
  silent.Silent = true;
  server->SetSwitches(silent);
  auto late = Open(NewKey(), 300ms);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().Text(), "context deadline exceeded");
  ExpectNoConnectionsWithin(1s);
}

}  // namespace
