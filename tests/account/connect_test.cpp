// Opening a session where no game database answers: the failures that need no database.
#include <gtest/gtest.h>

#include <cstdlib>

#include "account/account.h"
#include "tests/account/responder.h"

namespace {

using account_test::Responder;
using namespace std::chrono_literals;

const std::string kHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";

std::shared_ptr<const identity::Key> NewKey() {
  auto k = identity::Generate();
  return std::make_shared<const identity::Key>(std::move(*k));
}

TEST(Connect, FailsBeforeAnySession) {
  Responder unpublished;
  unpublished.On("/v1/ping", {200, ""});
  Responder httpOnly;  // answers the identity but speaks no WebSocket
  httpOnly.On("/v1/database/velmora/identity", {200, kHex});
  struct Case {
    std::string host;
    bool key;
    std::string want;  // the error text, or its start when it ends with "..."
  };
  const Case cases[] = {
      {unpublished.URL(), false, "account: a player key is required"},
      {"127.0.0.1:3000", true, "account: invalid SpacetimeDB host"},
      {"gopher://db.example", true, "account: invalid host scheme"},
      {unpublished.URL(), true, "game database \"velmora\" is not published; start it with make server"},
      {httpOnly.URL(), true, "connection error: failed to connect: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::size_t asked = unpublished.Asked().size();
    auto s = account::Connect(korrin::Context::WithTimeout(korrin::Context::Background(), 10s), c.host,
                              "velmora", c.key ? NewKey() : nullptr);
    ASSERT_FALSE(s.has_value());
    if (c.want.ends_with("...")) {
      EXPECT_TRUE(s.error().Text().starts_with(c.want.substr(0, c.want.size() - 3))) << s.error().Text();
    } else {
      EXPECT_EQ(s.error().Text(), c.want);
    }
    if (!c.key) {
      EXPECT_EQ(unpublished.Asked().size(), asked);  // nothing contacted without a key
    }
  }
}

TEST(Connect, CallerDeadlineEndsTheOpening) {
  Responder silent;
  silent.Silent();
  auto s = account::Connect(korrin::Context::WithTimeout(korrin::Context::Background(), 150ms), silent.URL(),
                            "velmora", NewKey());
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Is(korrin::DeadlineExceeded())) << s.error().Text();
  EXPECT_TRUE(s.error().Text().ends_with("context deadline exceeded")) << s.error().Text();
}

// A database that takes the connection and then never speaks, nor answers the close: the opening
// ends at its own 20 s limit, not later by the wait for a close that never comes.
TEST(Connect, ASilentDatabaseEndsTheOpeningAtItsLimit) {
  Responder db;
  db.On("/v1/database/velmora/identity", {200, kHex});
  db.UpgradeAndIgnore("/v1/database/velmora/subscribe");
  const auto start = std::chrono::steady_clock::now();
  auto s = account::Connect(korrin::Context::Background(), db.URL(), "velmora", NewKey());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Text(), "context deadline exceeded");
  EXPECT_GT(took, account::ConnectLimit - 1s);
  EXPECT_LT(took, account::ConnectLimit + 1s)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST(ConnectLimit, TheVariableSetsWholeSecondsInItsRange) {
  struct Case {
    const char* value;  // null: unset
    std::chrono::seconds want;
  };
  const Case cases[] = {
      {nullptr, account::ConnectLimit},
      {"", account::ConnectLimit},
      {"240", 240s},
      {"1", 1s},
      {"86400", 86400s},
      {"0", account::ConnectLimit},
      {"-5", account::ConnectLimit},
      {"86401", account::ConnectLimit},
      {"12s", account::ConnectLimit},
      {" 12", account::ConnectLimit},
      {"1.5", account::ConnectLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(account::ConnectLimitOf(c.value), c.want);
  }
}

// The silent database of the test above, with the limit set through the environment: the opening
// gives up at that limit, not at the default one.
TEST(ConnectLimit, TheVariableBoundsAnOpening) {
  Responder db;
  db.On("/v1/database/velmora/identity", {200, kHex});
  db.UpgradeAndIgnore("/v1/database/velmora/subscribe");
  setenv(account::ConnectLimitVariable, "2", 1);
  const auto start = std::chrono::steady_clock::now();
  auto s = account::Connect(korrin::Context::Background(), db.URL(), "velmora", NewKey());
  const auto took = std::chrono::steady_clock::now() - start;
  unsetenv(account::ConnectLimitVariable);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Text(), "context deadline exceeded");
  EXPECT_GT(took, 2s - 100ms);
  EXPECT_LT(took, account::ConnectLimit - 5s)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
