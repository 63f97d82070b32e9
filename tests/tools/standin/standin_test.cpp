// The stand-in over real sockets: the HTTP endpoints, the WebSocket handshake, the account
// reducers with their proof checks, the procedure, the failure switches and the lifetime.
#include "tools/standin/standin.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "bindings/bindings.h"
#include "identity/identity.h"
#include "identity/internal.h"
#include "spacetimedb-client/client/protocol/protocol.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace protocol = spacetimedb::protocol;
namespace bsatn = spacetimedb::bsatn;
using tcp = net::ip::tcp;
using ByteVec = std::vector<std::uint8_t>;

// Starts a server with default settings apart from the given failure switches, and hands back its
// ownership.
std::unique_ptr<standin::Server> StartServer(standin::Switches sw = {}) {
  standin::Settings s;
  s.Failures = std::move(sw);
  auto srv = standin::Server::Start(s);
  EXPECT_TRUE(srv.has_value());
  return std::move(*srv);
}

// A plain HTTP GET; the status and body.
std::pair<int, std::string> Get(std::uint16_t port, const std::string& target) {
  // Each call opens its own io_context and connection, and blocks until one whole response has
  // been read.
  net::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(s, req);
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(s, b, res);
  return {static_cast<int>(res.result_int()), res.body()};
}

// The status of a WebSocket upgrade request for `target`, sent by hand so a refusal can be read.
int UpgradeStatus(std::uint16_t port, const std::string& target, const std::string& subprotocol) {
  net::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::sec_websocket_version, "13");
  req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  if (!subprotocol.empty()) req.set(http::field::sec_websocket_protocol, subprotocol);
  http::write(s, req);
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(s, b, res);
  return static_cast<int>(res.result_int());
}

// A decoded server message with the frame it came from, which its views point into.
struct Received {
  ByteVec frame;
  protocol::Payload payload;
  protocol::ServerMessage message;
};

// A bare client of the subscribe WebSocket, speaking the protocol through the client's codec.
class Client {
 public:
  // Connects, then performs the handshake on the subscribe path of the named database. A handshake
  // failure is stored in error_ instead of thrown, so a test can read it with HandshakeError.
  explicit Client(std::uint16_t port, std::string database = "velmora",
                  std::string subprotocol = "v2.bsatn.spacetimedb")
      : ws_(ioc_) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    // The decorator adds the subprotocol header only when it is non-empty, so passing "" gives a
    // client that offers none.
    ws_.set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& req) {
      if (!subprotocol.empty()) req.set(http::field::sec_websocket_protocol, subprotocol);
    }));
    // A 64 MiB read limit lets frames such as the 8 MiB + 3 byte one in the large-frame test be
    // received.
    ws_.read_message_max(64u << 20);
    ws_.handshake(response_, "127.0.0.1", "/v1/database/" + database + "/subscribe", error_);
    ws_.binary(true);
  }
  beast::error_code HandshakeError() const { return error_; }
  std::string AnsweredSubprotocol() const {
    auto it = response_.find(http::field::sec_websocket_protocol);
    return it == response_.end() ? "<none>" : std::string(it->value());
  }
  net::io_context& Ioc() { return ioc_; }

  template <typename M>
  void Send(const M& m) {
    // Each message goes out as one binary frame of its bsatn encoding.
    ws_.write(net::buffer(bsatn::Encode(m)));
  }
  // The next frame as it came, or the read error.
  std::pair<ByteVec, beast::error_code> RawFrame() {
    beast::flat_buffer b;
    beast::error_code ec;
    ws_.read(b, ec);
    const auto* p = static_cast<const std::uint8_t*>(b.data().data());
    return {ByteVec(p, p + b.size()), ec};
  }
  // Decompresses the frame, then decodes it as a server message. A failure in either step is
  // recorded as a test failure, and the partly filled Received is returned.
  std::unique_ptr<Received> Next() {
    auto r = std::make_unique<Received>();
    auto [frame, ec] = RawFrame();
    EXPECT_FALSE(ec) << ec.message();
    r->frame = std::move(frame);
    auto payload = protocol::DecompressMessage(r->frame);
    EXPECT_TRUE(payload.has_value());
    if (!payload) return r;
    r->payload = std::move(*payload);
    bsatn::Reader rd(r->payload.Data());
    auto m = protocol::ReadServerMessage(rd);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().Text());
    if (m) r->message = std::move(*m);
    return r;
  }
  template <typename T>
  T Expect() {
    auto r = Next();
    EXPECT_TRUE(std::holds_alternative<T>(r->message)) << "message tag " << r->message.index();
    if (!std::holds_alternative<T>(r->message)) return T{};
    keep_.push_back(std::move(r));
    return std::get<T>(keep_.back()->message);
  }
  // The initial message; also fills the signing context.
  void Hello(const std::array<std::uint8_t, 32>& database) {
    auto ic = Expect<protocol::InitialConnection>();
    ctx.Database = database;
    ctx.Sender = ic.Identity.Array();
    ctx.Connection = ic.ConnectionID.Array();
  }
  void Close() { ws_.close(websocket::close_code::normal); }
  websocket::stream<beast::tcp_stream>& Stream() { return ws_; }

  // The signing context. It stays empty until Hello fills it.
  identity::Context ctx;

 private:
  // Declared before ws_ because members are built in order, and ws_ is built from ioc_.
  net::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_;
  websocket::response_type response_;
  beast::error_code error_;
  std::vector<std::unique_ptr<Received>> keep_;
};

// A deterministic key from a seed of one repeated byte; each fill value gives a different key and
// so a different account.
identity::Key TestKey(std::uint8_t fill = 7) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return std::move(*identity::FromSeed(seed));
}

// Signs the action and payload for ctx, with sequence as the revision the proof names and an
// expiry `ahead` from now. The tests pass -1 s to get an expired proof and 3600 s to get one that
// expires too far ahead.
ByteVec Proof(const identity::Key& key, const identity::Context& ctx, std::string_view action,
              std::string_view payload, std::uint64_t sequence,
              std::chrono::seconds ahead = std::chrono::seconds(60)) {
  auto p = key.Sign(ctx, action, identity::internal::AsBytes(payload), sequence,
                    std::chrono::system_clock::now() + ahead);
  EXPECT_TRUE(p.has_value());
  return *p;
}

// The register and link arguments carry only the proof.
bindings::RegisterAccountArgs Register(ByteVec proof) {
  bindings::RegisterAccountArgs a;
  a.Proof = std::move(proof);
  return a;
}
bindings::LinkAccountArgs Link(ByteVec proof) {
  bindings::LinkAccountArgs a;
  a.Proof = std::move(proof);
  return a;
}
bindings::ConnectionPingArgs PingArgs(std::uint64_t nonce) {
  bindings::ConnectionPingArgs a;
  a.Nonce = nonce;
  return a;
}

template <typename Args>
void CallReducer(Client& c, std::uint32_t req, std::string_view name, const Args& args) {
  // The arguments are encoded on their own and then carried as bytes inside the CallReducer
  // message.
  const ByteVec a = bsatn::Encode(args);
  protocol::CallReducer m;
  m.RequestID = req;
  m.Reducer = std::string(name);
  m.Args = a;
  c.Send(m);
}

// The rows of `table` in a list of query-set updates: inserts and deletes, decoded.
struct Changes {
  std::vector<bindings::AccountDetails> mine, mineDeleted;
  std::vector<bindings::Account> accounts;
};
// Goes through every query set, table and row list. Each row list is taken as persistent rows;
// std::get throws on any other kind. Inserts are decoded for "my_account" and "account", deletes
// only for "my_account", and rows of any other table are skipped.
Changes Collect(const std::vector<protocol::QuerySetUpdate>& sets) {
  Changes out;
  for (const auto& qs : sets)
    for (const auto& t : qs.Tables)
      for (const auto& rows : t.Rows) {
        const auto& p = std::get<protocol::PersistentTableRows>(rows);
        for (auto row : p.Inserts.Rows()) {
          bsatn::Reader r(row);
          if (t.TableName == "my_account") out.mine.push_back(*bindings::ReadAccountDetails(r));
          if (t.TableName == "account") out.accounts.push_back(*bindings::ReadAccount(r));
        }
        for (auto row : p.Deletes.Rows()) {
          bsatn::Reader r(row);
          if (t.TableName == "my_account") out.mineDeleted.push_back(*bindings::ReadAccountDetails(r));
        }
      }
  return out;
}

std::string ReducerErrorText(const protocol::ReducerResult& r) {
  const auto* err = std::get_if<protocol::ReducerErr>(&r.Outcome);
  if (err == nullptr) return "<not a reducer error>";
  // A reducer error carries its text as a bsatn-encoded string.
  return *bsatn::DecodeString(err->Value);
}

void Subscribe(Client& c, const identity::Key& key) {
  protocol::Subscribe s;
  s.RequestID = 1;
  s.QuerySetID = 1;
  // Two queries: the one account row for this key's id, and the caller's own my_account view.
  s.QueryStrings = {"SELECT * FROM account WHERE id = '" + key.ID() + "'", "SELECT * FROM my_account"};
  c.Send(s);
  auto applied = c.Expect<protocol::SubscribeApplied>();
  EXPECT_EQ(applied.QuerySetID, 1u);
}

void WaitForNoConnections(const standin::Server& srv) {
  // Polls every 1 ms for up to 5000 tries, about five seconds, because the server notices closed
  // connections on its own.
  for (int i = 0; i < 5000 && srv.OpenConnections() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(srv.OpenConnections(), 0);
}

TEST(StandinHttp, AnswersIdentityForItsDatabaseOnlyAndPing) {
  auto srv = StartServer();
  auto id = srv->DatabaseIdentity();
  // The identity endpoint answers the database identity's bytes in reverse order as hex.
  std::reverse(id.begin(), id.end());
  const std::string hex = identity::internal::Hex(id);
  struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/v1/database/velmora/identity", 200, hex},
      {"/v1/database/velm%6Fra/identity", 200, hex},  // an escaped name is the same name
      {"/v1/database/other/identity", 404, "database \"other\" is not published"},
      {"/v1/database/velmora%2Fx/identity", 404, "database \"velmora/x\" is not published"},
      {"/v1/ping", 200, ""},
      {"/v1/database/velmora", 404, "not found"},
  };
  for (const auto& c : cases) {
    auto [status, body] = Get(srv->Port(), c.target);
    EXPECT_EQ(status, c.status) << c.target;
    EXPECT_EQ(body, c.body) << c.target;
  }
}

TEST(StandinHandshake, AnswersTheSubprotocolAsSwitched) {
  struct Case {
    standin::SubprotocolAnswer answer;
    std::string expected;
  } cases[] = {
      {standin::SubprotocolAnswer::Exact, "v2.bsatn.spacetimedb"},
      {standin::SubprotocolAnswer::Wrong, "v1.json.spacetimedb"},
      {standin::SubprotocolAnswer::Missing, "<none>"},
  };
  for (const auto& c : cases) {
    // Each switch value gets a server of its own, since the answer is fixed when the server
    // starts.
    auto srv = StartServer({.Subprotocol = c.answer});
    Client client(srv->Port());
    ASSERT_FALSE(client.HandshakeError()) << client.HandshakeError().message();
    EXPECT_EQ(client.AnsweredSubprotocol(), c.expected);
  }
}

TEST(StandinHandshake, RefusesAClientWithoutTheSubprotocolOrForAnotherDatabase) {
  auto srv = StartServer();
  Client noProtocol(srv->Port(), "velmora", "");
  // Beast reports a refused upgrade only as upgrade_declined; the raw requests below show the
  // statuses behind it.
  EXPECT_EQ(noProtocol.HandshakeError(), websocket::error::upgrade_declined);
  EXPECT_EQ(UpgradeStatus(srv->Port(), "/v1/database/velmora/subscribe", ""), 400);
  EXPECT_EQ(UpgradeStatus(srv->Port(), "/v1/database/velmora/subscribe", "v1.json.spacetimedb"), 400);
  EXPECT_EQ(UpgradeStatus(srv->Port(), "/v1/database/other/subscribe", "v2.bsatn.spacetimedb"), 404);
  // The query string is allowed, and a list of subprotocols is accepted as long as it contains
  // v2.bsatn.
  EXPECT_EQ(UpgradeStatus(srv->Port(), "/v1/database/velmora/subscribe?compression=None",
                          "v1.json.spacetimedb, v2.bsatn.spacetimedb"),
            101);
  WaitForNoConnections(*srv);
}

TEST(StandinSession, RegistersSetsFieldsAndLinksWithRealProofs) {
  auto srv = StartServer();
  const auto key = TestKey();
  Client a(srv->Port());
  a.Hello(srv->DatabaseIdentity());
  EXPECT_EQ(srv->OpenConnections(), 1);
  Subscribe(a, key);

  // Proof sequence 0 names the revision before the account exists; registering then leaves it at
  // revision 1.
  CallReducer(a, 2, "register_account", Register(Proof(key, a.ctx, "account.register", "", 0)));
  auto reg = a.Expect<protocol::ReducerResult>();
  EXPECT_EQ(reg.RequestID, 2u);
  ASSERT_TRUE(std::holds_alternative<protocol::ReducerOk>(reg.Outcome)) << ReducerErrorText(reg);
  auto ch = Collect(std::get<protocol::ReducerOk>(reg.Outcome).TransactionUpdate);
  ASSERT_EQ(ch.mine.size(), 1u);
  EXPECT_EQ(ch.mine[0].ID, key.ID());
  EXPECT_EQ(ch.mine[0].Revision, 1u);
  ASSERT_EQ(ch.accounts.size(), 1u);

  bindings::SetAccountEmailArgs email;
  email.Email = "ana@example.org";
  // Each proof names the current revision: the email proof uses 1, and the change moves the
  // account to 2.
  email.Proof = Proof(key, a.ctx, "account.set_email", email.Email, 1);
  CallReducer(a, 3, "set_account_email", email);
  auto set = a.Expect<protocol::ReducerResult>();
  ASSERT_TRUE(std::holds_alternative<protocol::ReducerOk>(set.Outcome)) << ReducerErrorText(set);
  ch = Collect(std::get<protocol::ReducerOk>(set.Outcome).TransactionUpdate);
  ASSERT_EQ(ch.mine.size(), 1u);
  EXPECT_EQ(ch.mine[0].Revision, 2u);
  EXPECT_EQ(ch.mine[0].Email, "ana@example.org");
  ASSERT_EQ(ch.mineDeleted.size(), 1u);  // a view row changes as a delete and an insert
  EXPECT_EQ(ch.mineDeleted[0].Revision, 1u);

  // A second connection links to the account at its current revision; the first connection sees
  // the account row change as a transaction update.
  Client b(srv->Port());
  b.Hello(srv->DatabaseIdentity());
  Subscribe(b, key);
  // b signs with its own context and names revision 2; linking moves the account to 3. A proof
  // signed for another connection is refused, as the forOther case shows.
  CallReducer(b, 2, "link_account", Link(Proof(key, b.ctx, "account.link", "", 2)));
  auto link = b.Expect<protocol::ReducerResult>();
  ASSERT_TRUE(std::holds_alternative<protocol::ReducerOk>(link.Outcome)) << ReducerErrorText(link);
  ch = Collect(std::get<protocol::ReducerOk>(link.Outcome).TransactionUpdate);
  ASSERT_EQ(ch.mine.size(), 1u);
  EXPECT_EQ(ch.mine[0].Revision, 3u);
  EXPECT_EQ(ch.mine[0].Email, "ana@example.org");
  // a hears of the link because its account query covers the row that changed.
  auto seen = a.Expect<protocol::TransactionUpdate>();
  ch = Collect(seen.QuerySets);
  ASSERT_EQ(ch.mine.size(), 1u);
  EXPECT_EQ(ch.mine[0].Revision, 3u);

  a.Close();
  b.Close();
  WaitForNoConnections(*srv);
}

TEST(StandinSession, PingAnswersItsNonceAndUnknownProceduresFail) {
  auto srv = StartServer();
  Client c(srv->Port());
  c.Hello(srv->DatabaseIdentity());
  // The procedure's answer must echo the argument bytes unchanged.
  const ByteVec args = bsatn::Encode(PingArgs(0x1122334455667788ull));
  protocol::CallProcedure call;
  call.RequestID = 5;
  call.Procedure = "connection_ping";
  call.Args = args;
  c.Send(call);
  auto res = c.Expect<protocol::ProcedureResult>();
  EXPECT_EQ(res.RequestID, 5u);
  ASSERT_TRUE(std::holds_alternative<protocol::ProcedureReturned>(res.Status));
  const auto v = std::get<protocol::ProcedureReturned>(res.Status).Value;
  EXPECT_EQ(ByteVec(v.begin(), v.end()), args);
  call.RequestID = 6;
  call.Procedure = "nope";
  c.Send(call);
  res = c.Expect<protocol::ProcedureResult>();
  ASSERT_TRUE(std::holds_alternative<protocol::ProcedureInternalError>(res.Status));
  // The unknown name comes back quoted inside the message.
  EXPECT_EQ(std::get<protocol::ProcedureInternalError>(res.Status).Message, "no such procedure: \"nope\"");
}

TEST(StandinSession, RefusesBadProofsAndUnknownQueries) {
  auto srv = StartServer();
  const auto key = TestKey();
  Client c(srv->Port());
  c.Hello(srv->DatabaseIdentity());
  // A second connection, so that a proof signed with its context can be sent on c.
  Client other(srv->Port());
  other.Hello(srv->DatabaseIdentity());

  ByteVec flipped = Proof(key, c.ctx, "account.register", "", 0);
  flipped[60] ^= 1;  // inside the signature
  // Signed for other's connection but sent on c; the signature therefore no longer matches this
  // connection's context.
  ByteVec forOther = Proof(key, other.ctx, "account.register", "", 0);
  struct Case {
    std::string name;
    ByteVec proof;
    std::string refusal;
  } cases[] = {
      {"register_account", flipped, "invalid proof signature"},
      {"register_account", forOther, "invalid proof signature"},
      {"register_account", Proof(key, c.ctx, "account.link", "", 0), "invalid proof signature"},
      {"register_account", Proof(key, c.ctx, "account.register", "", 0, std::chrono::seconds(-1)),
       "proof expired"},
      {"register_account", Proof(key, c.ctx, "account.register", "", 0, std::chrono::seconds(3600)),
       "proof expiry too far ahead"},
      {"register_account", ByteVec(111), "invalid proof"},
      {"register_account", Proof(key, c.ctx, "account.register", "", 4),
       "a new account starts at revision 0"},
      {"link_account", Proof(key, c.ctx, "account.link", "", 0), "account not found"},
  };
  // Request ids start at 10 and rise by one per case, so each answer can be matched to its call.
  std::uint32_t req = 10;
  for (const auto& k : cases) {
    CallReducer(c, req, k.name, Register(k.proof));
    auto r = c.Expect<protocol::ReducerResult>();
    EXPECT_EQ(r.RequestID, req++);
    EXPECT_EQ(ReducerErrorText(r), k.refusal) << k.name;
  }
  // A replayed register and a proof naming an old revision are refused once the account exists.
  const ByteVec first = Proof(key, c.ctx, "account.register", "", 0);
  CallReducer(c, req++, "register_account", Register(first));
  EXPECT_TRUE(std::holds_alternative<protocol::ReducerOk>(c.Expect<protocol::ReducerResult>().Outcome));
  CallReducer(c, req++, "register_account", Register(first));
  EXPECT_EQ(ReducerErrorText(c.Expect<protocol::ReducerResult>()), "account already registered");
  CallReducer(c, req++, "link_account", Link(Proof(key, c.ctx, "account.link", "", 0)));
  EXPECT_EQ(ReducerErrorText(c.Expect<protocol::ReducerResult>()),
            "stale proof: account is at revision 1, proof names 0");
  // Changing fields needs the connection to be linked to the account.
  bindings::SetAccountDisplayNameArgs name;
  name.DisplayName = "Ana";
  // other signs correctly for itself at revision 1, yet it was never linked, so it may not change
  // the account.
  name.Proof = Proof(key, other.ctx, "account.set_display_name", "Ana", 1);
  CallReducer(other, 2, "set_account_display_name", name);
  EXPECT_EQ(ReducerErrorText(other.Expect<protocol::ReducerResult>()),
            "connection is not linked to this account");

  protocol::Subscribe s;
  s.RequestID = 3;
  s.QuerySetID = 9;
  // A query that is not one of the accepted forms is refused with a SubscriptionError that echoes
  // both ids.
  s.QueryStrings = {"SELECT * FROM account WHERE id = 'x' OR 1=1"};
  c.Send(s);
  auto err = c.Expect<protocol::SubscriptionError>();
  EXPECT_EQ(err.QuerySetID, 9u);
  EXPECT_EQ(err.RequestID, std::optional<std::uint32_t>(3));
}

TEST(StandinSwitches, RefusesReducersWithTheSwitchedMessage) {
  // The refusal switch answers every reducer call, even one with a valid proof, with the
  // configured message.
  auto srv = StartServer({.RefuseReducers = true, .RefusalMessage = "closed for maintenance"});
  const auto key = TestKey();
  Client c(srv->Port());
  c.Hello(srv->DatabaseIdentity());
  CallReducer(c, 1, "register_account", Register(Proof(key, c.ctx, "account.register", "", 0)));
  EXPECT_EQ(ReducerErrorText(c.Expect<protocol::ReducerResult>()), "closed for maintenance");
}

TEST(StandinSwitches, CompressesFramesOfBothKinds) {
  for (auto kind : {standin::FrameCompression::Brotli, standin::FrameCompression::Gzip}) {
    auto srv = StartServer({.Compression = kind});
    Client c(srv->Port());
    auto r = c.Next();
    ASSERT_FALSE(r->frame.empty());
    // The first byte of each frame is the compression tag, equal to the enum value; the frame
    // still decodes to the hello.
    EXPECT_EQ(r->frame[0], static_cast<std::uint8_t>(kind));
    EXPECT_TRUE(std::holds_alternative<protocol::InitialConnection>(r->message));
  }
}

TEST(StandinSwitches, SendsAnIgnorableFrameOfExactlyTheAskedSize) {
  // Sizes of 11 bytes and 8 MiB + 3; the padded frame arrives right after the hello and decodes as
  // a OneOffQueryResult.
  for (std::size_t size : {std::size_t{11}, (std::size_t{8} << 20) + 3}) {
    auto srv = StartServer({.LargeFrameBytes = size});
    Client c(srv->Port());
    c.Hello(srv->DatabaseIdentity());
    auto r = c.Next();
    EXPECT_EQ(r->frame.size(), size);
    EXPECT_TRUE(std::holds_alternative<protocol::OneOffQueryResult>(r->message));
  }
}

TEST(StandinSwitches, ClosesNormallyOrDropsAfterHello) {
  {
    auto srv = StartServer({.Close = standin::CloseAfterHello::Normal});
    Client c(srv->Port());
    c.Hello(srv->DatabaseIdentity());
    auto [frame, ec] = c.RawFrame();
    // A normal close ends the read with `closed` and carries close code normal.
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(c.Stream().reason().code, websocket::close_code::normal);
    WaitForNoConnections(*srv);
  }
  {
    auto srv = StartServer({.Close = standin::CloseAfterHello::Drop});
    Client c(srv->Port());
    c.Hello(srv->DatabaseIdentity());
    auto [frame, ec] = c.RawFrame();
    EXPECT_TRUE(ec);
    // A dropped connection ends the read with some error other than a clean close.
    EXPECT_NE(ec, websocket::error::closed);
    WaitForNoConnections(*srv);
  }
}

TEST(StandinSwitches, SilentServerSendsNothingYetClosesCleanly) {
  auto srv = StartServer({.Silent = true});
  Client c(srv->Port());
  ASSERT_FALSE(c.HandshakeError());
  // Nothing may arrive; a short wait only makes a wrong answer visible, never a false failure.
  beast::flat_buffer b;
  bool got = false;
  // The read is asynchronous and runs for only 200 ms, so a server that rightly stays silent
  // cannot hang the test.
  c.Stream().async_read(b, [&got](beast::error_code ec, std::size_t) { got = !ec; });
  c.Ioc().run_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(got);
  // A silent server still counts the connection as open.
  EXPECT_EQ(srv->OpenConnections(), 1);
}

TEST(StandinSwitches, SwitchesApplyToLaterConnections) {
  auto srv = StartServer();
  // Switches set after the start apply to connections made later; 2 is the Gzip tag checked next.
  srv->SetSwitches({.Compression = standin::FrameCompression::Gzip});
  Client c(srv->Port());
  EXPECT_EQ(c.Next()->frame.at(0), 2);
}

TEST(StandinLifetime, EndsByItselfAndStopClosesOpenConnections) {
  standin::Settings s;
  // A one-second lifetime, so Wait returns by itself.
  s.Lifetime = std::chrono::seconds(1);
  auto srv = standin::Server::Start(s);
  ASSERT_TRUE(srv.has_value());
  Client c((*srv)->Port());
  c.Hello((*srv)->DatabaseIdentity());
  (*srv)->Wait();  // the lifetime ends the server with the connection still open
  EXPECT_TRUE((*srv)->Stopped());
  EXPECT_EQ((*srv)->OpenConnections(), 0);
  // The connection was closed by the server's end, so the next read fails.
  auto [frame, ec] = c.RawFrame();
  EXPECT_TRUE(ec);
  (*srv)->Stop();  // stopping again does no harm

  auto busy = StartServer();
  Client d(busy->Port());
  d.Hello(busy->DatabaseIdentity());
  // Stop closes a connection that is still open and leaves none counted.
  busy->Stop();
  EXPECT_TRUE(busy->Stopped());
  EXPECT_EQ(busy->OpenConnections(), 0);
}

TEST(StandinSettings, RefusesAZeroLifetimeAndATakenPort) {
  standin::Settings s;
  s.Lifetime = std::chrono::seconds(0);
  // A zero lifetime is refused at start.
  EXPECT_FALSE(standin::Server::Start(s).has_value());
  auto first = StartServer();
  standin::Settings same;
  same.Port = first->Port();
  // A second server on a port already taken fails with a listen error.
  auto second = standin::Server::Start(same);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().Text().starts_with("standin: listen on 127.0.0.1:")) << second.error().Text();
}

TEST(StandinProgram, PrintsItsAddressServesTheNamedDatabaseAndEndsWithItsLifetime) {
  // STANDIN_EXE is run with port 0 so the system picks a free port, which the program prints on
  // its first line.
  FILE* out = popen(STANDIN_EXE " --port 0 --database demo --lifetime 1", "r");
  ASSERT_NE(out, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  const std::string text = line;
  const auto at = text.find("ws://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << text;
  const auto port = static_cast<std::uint16_t>(std::stoi(text.substr(at + 15)));
  EXPECT_EQ(Get(port, "/v1/database/demo/identity").first, 200);
  EXPECT_EQ(Get(port, "/v1/database/velmora/identity").first, 404);
  EXPECT_EQ(pclose(out), 0);  // returns once the one-second lifetime has ended the program
}

// Only the rows a call changes travel: the account it names and the account the caller's view
// leaves, also when one connection moves from one account to another.
TEST(StandinSession, UpdatesCarryOnlyTheChangedAccounts) {
  auto srv = StartServer();
  const auto first = TestKey(1), second = TestKey(2), third = TestKey(3);
  // The watcher sees every account row and is used to check that each update carries only the
  // changed row.
  Client watcher(srv->Port());
  watcher.Hello(srv->DatabaseIdentity());
  protocol::Subscribe all;
  all.RequestID = 1;
  all.QuerySetID = 1;
  all.QueryStrings = {"SELECT * FROM account"};
  watcher.Send(all);
  watcher.Expect<protocol::SubscribeApplied>();

  Client c(srv->Port());
  c.Hello(srv->DatabaseIdentity());
  protocol::Subscribe mine;
  mine.RequestID = 1;
  mine.QuerySetID = 1;
  mine.QueryStrings = {"SELECT * FROM my_account"};
  c.Send(mine);
  c.Expect<protocol::SubscribeApplied>();
  std::uint32_t req = 2;
  // The three keys register one after another on the same connection, so its my_account view moves
  // each time.
  for (const auto* key : {&first, &second, &third}) {
    CallReducer(c, req++, "register_account", Register(Proof(*key, c.ctx, "account.register", "", 0)));
    auto r = c.Expect<protocol::ReducerResult>();
    ASSERT_TRUE(std::holds_alternative<protocol::ReducerOk>(r.Outcome)) << ReducerErrorText(r);
    auto ch = Collect(std::get<protocol::ReducerOk>(r.Outcome).TransactionUpdate);
    ASSERT_EQ(ch.mine.size(), 1u);
    EXPECT_EQ(ch.mine[0].ID, key->ID());
    if (key != &first) {
      // The view moves from the account registered before to this one.
      ASSERT_EQ(ch.mineDeleted.size(), 1u);
      // After second registers the view leaves first, and after third it leaves second.
      EXPECT_EQ(ch.mineDeleted[0].ID, (key == &second ? first : second).ID());
    }
    auto seen = Collect(watcher.Expect<protocol::TransactionUpdate>().QuerySets);
    ASSERT_EQ(seen.accounts.size(), 1u);  // the new account alone, not the ones before it
    EXPECT_EQ(seen.accounts[0].ID, key->ID());
  }
}

// A name far longer than any real one is echoed cut, with its length, so answers stay small.
TEST(StandinSession, EchoedNamesAreCut) {
  auto srv = StartServer();
  Client c(srv->Port());
  c.Hello(srv->DatabaseIdentity());
  struct Case {
    std::string name, want;
  };
  // A name of exactly 64 bytes is echoed whole; 64 is where the cut begins.
  const std::string at64(64, 'n');
  const Case cases[] = {
      {at64, "no such procedure: \"" + at64 + "\""},
      {std::string(1u << 19, 'n'), "no such procedure: \"" + at64 + "\"... (524288 bytes)"},
      // Never inside a character: the cut backs off to the start of the two-byte "é".
      {std::string(63, 'n') + "\xc3\xa9" + "tail",
       "no such procedure: \"" + std::string(63, 'n') + "\"... (69 bytes)"},
  };
  std::uint32_t req = 1;
  for (const Case& k : cases) {
    protocol::CallProcedure call;
    call.RequestID = req++;
    call.Procedure = k.name;
    c.Send(call);
    auto res = c.Expect<protocol::ProcedureResult>();
    ASSERT_TRUE(std::holds_alternative<protocol::ProcedureInternalError>(res.Status));
    EXPECT_EQ(std::get<protocol::ProcedureInternalError>(res.Status).Message, k.want);
  }
  // Database names in the HTTP path are cut the same way.
  auto [status, body] = Get(srv->Port(), "/v1/database/" + std::string(3000, 'd') + "/identity");
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body, "database \"" + std::string(64, 'd') + "\"... (3000 bytes) is not published");
}

// The resident set's high-water mark of this process (bytes), from /proc.
std::size_t PeakResident() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST(StandinRobustness, AClientThatNeverReadsIsCutWithItsBacklogBounded) {
  std::mutex mu;
  std::vector<std::string> lines;
  standin::Settings s;
  // The server calls Log from its own thread, so the lines are guarded by the mutex.
  s.Log = [&](std::string_view l) {
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  };
  auto srv = standin::Server::Start(s);
  ASSERT_TRUE(srv.has_value());
  Client c((*srv)->Port());
  c.Hello((*srv)->DatabaseIdentity());
  // Only the peak from here on counts ("5" resets the high-water mark).
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t before = PeakResident();
  // Pings without ever reading an answer: the answers pile up in the server until it cuts us.
  const ByteVec args = bsatn::Encode(PingArgs(1));
  protocol::CallProcedure call;
  call.Procedure = "connection_ping";
  call.Args = args;
  beast::error_code ec;
  std::size_t sent = 0;
  // Writes up to four million pings without ever reading. The loop stops at the first write error,
  // which comes once the server has cut the connection and the socket buffers have filled.
  for (; sent < 4'000'000 && !ec; ++sent) {
    call.RequestID = static_cast<std::uint32_t>(sent);
    c.Stream().write(net::buffer(bsatn::Encode(call)), ec);
  }
  // No error after four million calls means the server kept every answer without cutting the
  // client.
  ASSERT_TRUE(ec) << "the server took " << sent << " calls without cutting a client that never reads";
  WaitForNoConnections(**srv);
  const std::size_t growth = PeakResident() - before;
  std::printf("never-reading client: cut after %zu calls; peak growth of this process %.1f MiB\n", sent,
              static_cast<double>(growth) / (1 << 20));
#if !defined(__SANITIZE_ADDRESS__)
  // (Under AddressSanitizer freed blocks wait in its quarantine, so the peak says nothing there.)
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer backs every heap byte touched with shadow and meta-shadow pages of its own
  // (about three bytes more per byte), so the same backlog shows about four times the peak. A server
  // that never cuts the client still grows far past this.
  constexpr std::size_t residentPerByte = 4;
#else
  constexpr std::size_t residentPerByte = 1;
#endif
  // The process's peak growth must stay under four times the server's outgoing byte limit, scaled
  // by residentPerByte.
  EXPECT_LT(growth, 4 * residentPerByte * s.MaxOutgoingBytes);
#endif
  std::lock_guard lock(mu);
  ASSERT_FALSE(lines.empty());
  // The first log line names the client that is not reading.
  EXPECT_NE(lines.front().find("is not reading"), std::string::npos) << lines.front();
  // Everyone else is still served.
  EXPECT_EQ(Get((*srv)->Port(), "/v1/ping").first, 200);
}

// The stand-in program with `fds` descriptors at most, its output (standard error too) on a pipe.
struct Limited {
  pid_t pid = -1;
  FILE* out = nullptr;
  // A child process sends its standard output and error into the pipe, then has the shell lower
  // its descriptor limit and exec the program. Because of exec, pid ends up naming the program
  // itself, so SIGTERM reaches it.
  explicit Limited(int fds) {
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(p[1], 1);
      dup2(p[1], 2);
      close(p[0]);
      close(p[1]);
      const std::string cmd =
          "ulimit -n " + std::to_string(fds) + " && exec " STANDIN_EXE " --port 0 --lifetime 15";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit leaves the child without running the parent's exit
      // handlers.
      _exit(127);
    }
    // The parent closes the write end, so reads reach end-of-file once the child's output ends.
    close(p[1]);
    out = fdopen(p[0], "r");
  }
  std::string Line() {
    char buf[512] = {};
    // An empty string when there is no pipe or the output has ended.
    return out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr ? buf : "";
  }
  ~Limited() {
    // Terminates and then reaps the child, so no process outlives the test.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out != nullptr) fclose(out);
  }
};

TEST(StandinRobustness, AcceptsAgainAfterRunningOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own (its vptr check opens a pipe) and stops
  // the program once there are none; the plain build runs this case.
  GTEST_SKIP() << "descriptor exhaustion is tested in the plain build";
#endif
  // 48 descriptors, fewer than the 80 idle connections opened next.
  Limited srv(48);
  const std::string hello = srv.Line();
  const auto at = hello.find("ws://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << hello;
  const auto port = static_cast<std::uint16_t>(std::stoi(hello.substr(at + 15)));
  // More idle connections than the server has descriptors: its accepts fail for a while.
  net::io_context ioc;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 80; ++i) {
    idle.emplace_back(ioc);
    idle.back().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }
  // Gives the server time to hit failed accepts. Clearing the sockets then closes all 80, so the
  // server can get its descriptors back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  idle.clear();
  // A request now is served once the server has its descriptors back; a receive limit keeps a
  // server that stopped accepting from hanging the test.
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  // A five-second receive limit on the raw socket, so a server that stopped accepting makes the
  // read fail instead of hang.
  const timeval limit{5, 0};
  setsockopt(s.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  http::request<http::empty_body> req(http::verb::get, "/v1/ping", 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(s, req);
  beast::flat_buffer b;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(s, b, res, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(res.result_int(), 200u);
  // The first output line was the address. The next two must be the accept failure and then the
  // recovery, in that order.
  EXPECT_NE(srv.Line().find("standin: accept failed: Too many open files; retrying every 50 ms"),
            std::string::npos);
  EXPECT_NE(srv.Line().find("standin: accepting again after "), std::string::npos);
}

}  // namespace
