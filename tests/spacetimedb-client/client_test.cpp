#include "spacetimedb-client/client/conn/client.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "spacetimedb-client/client/protocol/protocol.h"
#include "tests/spacetimedb-client/fixtures.h"
#include "tests/spacetimedb-client/peer.h"

namespace client = spacetimedb::client;
namespace cache = spacetimedb::cache;
namespace bsatn = spacetimedb::bsatn;
namespace protocol = spacetimedb::protocol;
namespace types = spacetimedb::types;
namespace slog = spacetimedb::log;
namespace ws = spacetimedb::ws;
using stdbtest::ByteVec;
using stdbtest::Database;
using stdbtest::frame;
using stdbtest::Reply;
using namespace std::chrono_literals;

namespace {

// A row "key=value" as one string, keyed by its key.
struct Item {
  std::string key, value;
};
struct ItemTable {
  using Row = Item;
  korrin::Result<Item> DecodeRow(bsatn::Reader& r) const {
    auto s = r.GetString();
    if (!s) return korrin::Fail(s.error());
    auto eq = s->find('=');
    return Item{s->substr(0, eq), eq == std::string::npos ? "" : s->substr(eq + 1)};
  }
  std::string_view TableName() const { return "items"; }
  std::string PrimaryKey(const Item& i) const { return i.key; }
};

ByteVec enc(const std::string& s) {
  bsatn::Writer w;
  w.PutString(s);
  return w.Take();
}

// Rows packed with offsets.
struct Rows {
  ByteVec data;
  std::vector<std::uint64_t> offsets;
  explicit Rows(std::initializer_list<std::string> items) {
    for (const auto& i : items) {
      offsets.push_back(data.size());
      ByteVec e = enc(i);
      data.insert(data.end(), e.begin(), e.end());
    }
  }
  protocol::BsatnRowList List() const { return {protocol::RowOffsetsHint{offsets}, data}; }
};

// The request id of a client message (the four bytes after its tag).
std::uint32_t requestID(const ByteVec& m) {
  return m[1] | m[2] << 8 | m[3] << 16 | static_cast<std::uint32_t>(m[4]) << 24;
}

// Everything the connection reports, in order, from whichever thread.
struct Events {
  std::mutex mu;
  std::vector<std::string> list;
  void Add(std::string e) {
    std::lock_guard lock(mu);
    list.push_back(std::move(e));
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mu);
    return list;
  }
};

client::DbConnectionBuilder builder(const Database& db, Events& ev) {
  ws::Settings quiet;
  quiet.Logger = slog::Logger([](std::string_view) {});
  return client::NewDbConnection()
      .WithUri(db.Uri())
      .WithDatabaseName("velmora")
      .WithTransportSettings(quiet)
      .OnConnect([&ev](client::DbConnection&, const types::Identity& id, const std::string& token) {
        ev.Add("connect " + id.String().substr(62) + " " + token);
      })
      .OnConnectError([&ev](const korrin::Error& e) { ev.Add("connect error: " + e.Text()); })
      .OnDisconnect([&ev](client::DbConnection& c, const std::optional<korrin::Error>& e) {
        ev.Add(fmt::format("disconnect active={} {}", c.IsActive(), e ? e->Text() : "none"));
      })
      .OnReducerError([&ev](const korrin::Error& e) { ev.Add(e.Text()); });
}

}  // namespace

TEST(DbConnection, LivesThroughSubscribeCallsAndDisconnect) {
  const Rows initial{"a=1", "b=1"};
  const Rows oldA{"a=1"}, newA{"a=2"};
  const ByteVec blanks = enc("  no such account \n");
  const ByteVec pong = {8, 7, 6, 5, 4, 3, 2, 1};
  Database db({}, [&](const ByteVec& m) -> Reply {
    switch (m[0]) {
      case 0:  // subscribe
        return {{frame(protocol::SubscribeApplied{requestID(m), 1, {{{"items", initial.List()}}}})}};
      case 3: {  // reducer calls: the first succeeds with a change of a, the second is refused
        if (requestID(m) == 2) {
          protocol::QuerySetUpdate set{
              1, {{"items", {protocol::PersistentTableRows{newA.List(), oldA.List()}}}}};
          protocol::ReducerOk ok;
          ok.TransactionUpdate.push_back(std::move(set));
          protocol::ReducerResult result;
          result.RequestID = 2;
          result.Outcome = std::move(ok);
          return {{frame(result, 2)}};
        }
        return {{frame(
            protocol::ReducerResult{requestID(m), types::Timestamp(0), protocol::ReducerErr{blanks}}, 1)}};
      }
      case 4:  // procedure: answer with the nonce
        return {{frame(protocol::ProcedureResult{protocol::ProcedureReturned{pong}, types::Timestamp(0),
                                                 types::TimeDuration(0), requestID(m)})}};
    }
    return {};
  });
  Events ev;
  auto conn = builder(db, ev).Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value()) << conn.error().Text();
  client::DbConnection& c = **conn;
  auto items = cache::RegisterTypedTableWithPK(c.Cache(), ItemTable{});
  items.OnInsert([&](const Item& i) { ev.Add("insert " + i.key + "=" + i.value); });
  items.OnUpdate([&](const Item& o, const Item& n) { ev.Add("update " + o.value + "->" + n.value); });

  // Queued before the loop runs: sent once it does, with ids from 1.
  auto sub = c.Subscribe({"SELECT * FROM items"}).OnApplied([&] { ev.Add("applied"); }).Build();
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->QuerySetID(), 1u);
  ASSERT_TRUE(c.CallReducer("register_account", nullptr).has_value());
  ASSERT_TRUE(c.CallReducer("link_account", nullptr).has_value());

  std::optional<korrin::Error> runResult = korrin::Error("not returned");
  std::jthread loop([&] { runResult = c.Run(korrin::Context::Background()); });
  struct Nonce : bsatn::Serializable {
    void WriteBsatn(bsatn::Writer& w) const override { w.PutU64(0x0102030405060708); }
  } nonce;
  auto answer = c.CallProcedure(korrin::Context::WithTimeout(korrin::Context::Background(), 5s),
                                "connection_ping", &nonce);
  ASSERT_TRUE(answer.has_value()) << answer.error().Text();
  EXPECT_EQ(*answer, pong);
  EXPECT_TRUE(c.IsActive());
  ASSERT_TRUE(c.Identity().has_value());
  EXPECT_EQ(c.Identity()->String().substr(62), "ab");
  EXPECT_EQ(c.ConnectionId()->String().substr(30), "cd");
  ASSERT_TRUE(c.Disconnect().has_value());
  loop.join();
  EXPECT_FALSE(runResult.has_value()) << runResult->Text();
  EXPECT_FALSE(c.IsActive());
  EXPECT_EQ(ev.Get(), (std::vector<std::string>{"connect ab tok", "insert a=1", "insert b=1", "applied",
                                                "update 1->2", "reducer link_account error: no such account",
                                                "disconnect active=true none"}));
  auto sent = db.Received();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0][0], 0);  // subscribe, request 1
  EXPECT_EQ(requestID(sent[0]), 1u);
  EXPECT_EQ(requestID(sent[1]), 2u);
  EXPECT_EQ(requestID(sent[2]), 3u);
  EXPECT_EQ(sent[3][0], 4);  // the procedure call
  conn->reset();
  EXPECT_EQ(db.CloseCode(), 1000);
}

TEST(DbConnection, BadFramesAreReportedAndTheLoopGoesOn) {
  Database db({ByteVec{9}, ByteVec{0, 8},
               frame(protocol::ReducerResult{77, types::Timestamp(0), protocol::ReducerErr{}})},
              [](const ByteVec&) { return Reply{}; });
  Events ev;
  auto conn = builder(db, ev).Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value());
  std::jthread loop([&] { (*conn)->Run(korrin::Context::Background()); });
  for (int i = 0; i < 500 && ev.Get().size() < 4; ++i) std::this_thread::sleep_for(2ms);
  (*conn)->Disconnect();
  loop.join();
  EXPECT_EQ(ev.Get(),
            (std::vector<std::string>{
                "connect ab tok",
                "connect error: protocol error: decompress error: protocol: unknown compression tag: 9",
                "connect error: protocol error: read server message error (len=1): bsatn: invalid tag 8 "
                "for sum type ServerMessage",
                "reducer  error: reducer returned an error",
                "disconnect active=true none",
            }));
}

TEST(DbConnection, LostConnectionEndsTheLoopAndLaterRequestsFailAtOnce) {
  Database db({}, [](const ByteVec&) { return Reply{{}, Reply::Drop}; });
  Events ev;
  auto conn = builder(db, ev).Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value());
  client::DbConnection& c = **conn;
  std::optional<korrin::Error> runResult;
  std::jthread loop([&] { runResult = c.Run(korrin::Context::Background()); });
  // The database drops the connection on this call; the procedure is answered by the loop's end.
  auto answer = c.CallProcedure(korrin::Context::Background(), "connection_ping", nullptr);
  loop.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().Text(), "connection error: connection closed");
  ASSERT_TRUE(runResult.has_value());
  EXPECT_EQ(runResult->Text(), "connection error: connection lost");
  EXPECT_EQ(ev.Get().back(), "disconnect active=true connection error: connection lost");
  auto late = c.CallReducer("link_account", nullptr);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().Text(), "connection error: connection closed");
  EXPECT_FALSE(c.Subscribe({"q"}).Build().has_value());
}

TEST(DbConnection, EndOfTheGivenContextClosesNormally) {
  Database db({}, [](const ByteVec&) { return Reply{}; });
  Events ev;
  auto conn = builder(db, ev).Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value());
  auto ctx = korrin::Context::WithCancel(korrin::Context::Background());
  std::optional<korrin::Error> runResult;
  std::jthread loop([&] { runResult = (*conn)->Run(ctx); });
  for (int i = 0; i < 500 && ev.Get().empty(); ++i) std::this_thread::sleep_for(2ms);
  ctx->Cancel();
  loop.join();
  ASSERT_TRUE(runResult.has_value());
  EXPECT_EQ(runResult->Text(), "context canceled");
  EXPECT_EQ(ev.Get().back(), "disconnect active=true context canceled");
  conn->reset();
  EXPECT_EQ(db.CloseCode(), 1000);
}

TEST(DbConnection, FailedDialIsReportedTwice) {
  Events ev;
  std::optional<std::string> reported;
  auto conn = client::NewDbConnection()
                  .WithUri("ws://127.0.0.1:1")
                  .WithDatabaseName("db")
                  .OnConnectError([&](const korrin::Error& e) { reported = e.Text(); })
                  .Build(korrin::Context::WithTimeout(korrin::Context::Background(), 5s));
  ASSERT_FALSE(conn.has_value());
  ASSERT_TRUE(reported.has_value());
  EXPECT_TRUE(reported->starts_with("ws: dial failed: ")) << *reported;
  EXPECT_EQ(conn.error().Text(), "connection error: failed to connect: " + *reported);
}

TEST(DbConnection, ShutdownNeverWaitsOnAReaderStuckBehindAFullQueue) {
  // Far more frames than the incoming queue holds, all sent before the loop looks at any.
  std::vector<ByteVec> flood(300, frame(protocol::TransactionUpdate{}));
  Database db(flood, [](const ByteVec&) { return Reply{}; });
  Events ev;
  auto b = builder(db, ev);
  b.OnConnect([&](client::DbConnection& c, const types::Identity&, const std::string&) {
    // Hold the loop until the reader has filled the queue, and ask to leave meanwhile.
    std::this_thread::sleep_for(100ms);
    (void)c.Disconnect();
  });
  auto conn = b.Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value());
  auto r = (*conn)->Run(korrin::Context::Background());
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(ev.Get().back(), "disconnect active=true none");
}

// A failed send ends `Run` with a word to the disconnect callback: a caller that learns of
// failures only through it (the account session) hears of this one too.
TEST(DbConnection, AFailedSendClosesTheTransportJoinsTheReaderAndTellsTheDisconnectCallbackOnce) {
  // The database takes the first message and then stops reading, so a second one larger than any
  // loopback socket buffers (64 MiB) cannot be written within the send limit.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Database db({}, [released](const ByteVec&) {
    released.wait();
    return Reply{};
  });
  struct Release {
    std::promise<void>& p;
    ~Release() { p.set_value(); }  // before the database joins its thread
  } releaseAtEnd{release};

  Events ev;
  ws::Settings s;
  s.SendTimeout = 200ms;
  s.Logger = slog::Logger([&ev](std::string_view line) {
    if (line.find("Recv failed, ending net loop") != std::string_view::npos) ev.Add("reader ended");
  });
  auto conn = builder(db, ev).WithTransportSettings(s).Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value());
  client::DbConnection& c = **conn;
  struct Large : bsatn::Serializable {
    void WriteBsatn(bsatn::Writer& w) const override {
      w.PutBytes(std::vector<std::uint8_t>(64u << 20, 0x5a));
    }
  } large;
  ASSERT_TRUE(c.CallReducer("hold", nullptr).has_value());
  ASSERT_TRUE(c.CallReducer("large", &large).has_value());
  std::optional<korrin::Error> runResult;
  std::jthread loop([&] { runResult = c.Run(korrin::Context::Background()); });
  // Queued behind the failing send: answered when the loop ends, not left waiting.
  auto answer = c.CallProcedure(korrin::Context::WithTimeout(korrin::Context::Background(), 30s),
                                "connection_ping", nullptr);
  loop.join();
  ASSERT_TRUE(runResult.has_value());
  EXPECT_TRUE(runResult->Text().starts_with("ws: write: ")) << runResult->Text();
  // The reader was over before the disconnect callback heard the send's error, once and last, while
  // the connection still counted as active. (Whether the server's first message was handled before
  // the send is up to the loop's turns.)
  const auto events = ev.Get();
  EXPECT_EQ(std::count(events.begin(), events.end(), "reader ended"), 1) << fmt::format("{}", events);
  EXPECT_EQ(std::ranges::count_if(events, [](const std::string& e) { return e.starts_with("disconnect"); }),
            1)
      << fmt::format("{}", events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "disconnect active=true " + runResult->Text()) << fmt::format("{}", events);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().Text(), "connection error: connection closed");
  EXPECT_FALSE(c.IsActive());
  auto late = c.CallReducer("link_account", nullptr);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().Text(), "connection error: connection closed");
}

// A peer that streams frames each costly to decompress cannot hold the loop past its context:
// the context is checked between frames, and the close after it gets only a short grace.
TEST(DbConnection, AStreamOfDecompressionBombsEndsWithTheContext) {
  const ByteVec zeros(1u << 20, 0);
  // Inflates past the decompression limit: refused, but only after the work of inflating it.
  const ByteVec bomb = stdbtest::Frame(2, stdbtest::Gzip(zeros, 129, 9));
  Database db(std::vector<ByteVec>(60, bomb), [](const ByteVec&) { return Reply{}; });
  Events ev;
  auto conn = builder(db, ev).Build(korrin::Context::Background());
  ASSERT_TRUE(conn.has_value());
  const auto start = std::chrono::steady_clock::now();
  auto r = (*conn)->Run(korrin::Context::WithTimeout(korrin::Context::Background(), 2s));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Text(), "context deadline exceeded");
  // The context's 2 s, the close's grace and the frame under way when the deadline passed. Under the
  // sanitizers that frame takes several times longer; a loop that ignored the context would still
  // spend far beyond either bound on its 60 frames.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr auto bound = 5s;
#else
  constexpr auto bound = 3s;
#endif
  EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  // The loop was busy with the stream (how many bombs it got through depends on the machine).
  EXPECT_EQ(ev.Get().front(), "connect ab tok");
}
