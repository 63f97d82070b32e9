// The stand-in's cost of one reducer call as accounts and subscribers grow: every accepted call
// reaches each connection subscribed to the account table, so the work per call must not grow with
// accounts times subscribers. Each iteration registers one new account and waits for its answer.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <vector>

#include "bindings/bindings.h"
#include "identity/identity.h"
#include "spacetimedb-client/client/protocol/protocol.h"
#include "tools/standin/standin.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace protocol = spacetimedb::protocol;
namespace bsatn = spacetimedb::bsatn;
using tcp = net::ip::tcp;

// A bare subscribe client; `Hello` fills the signing context.
struct Client {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  identity::Context ctx;
  Client(std::uint16_t port, const std::array<std::uint8_t, 32>& db) {
    beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(beast::http::field::sec_websocket_protocol, "v2.bsatn.spacetimedb");
    }));
    ws.handshake("127.0.0.1", "/v1/database/velmora/subscribe");
    ws.binary(true);
    beast::flat_buffer b;
    ws.read(b);
    auto payload = protocol::DecompressMessage({static_cast<const std::uint8_t*>(b.data().data()), b.size()});
    bsatn::Reader r(payload->Data());
    auto hello = std::get<protocol::InitialConnection>(*protocol::ReadServerMessage(r));
    ctx.Database = db;
    ctx.Sender = hello.Identity.Array();
    ctx.Connection = hello.ConnectionID.Array();
  }
  template <typename M>
  void Send(const M& m) {
    ws.write(net::buffer(bsatn::Encode(m)));
  }
  void Read() {
    beast::flat_buffer b;
    ws.read(b);
  }
};

void Register(Client& c, std::uint32_t n) {
  std::array<std::uint8_t, 32> seed{};
  for (int i = 0; i < 4; ++i) seed[i] = static_cast<std::uint8_t>(n >> (8 * i));
  seed[31] = 1;
  auto key = identity::FromSeed(seed);
  bindings::RegisterAccountArgs args;
  args.Proof = *key->Sign(c.ctx, "account.register", {}, 0,
                          std::chrono::system_clock::now() + std::chrono::minutes(1));
  const auto encoded = bsatn::Encode(args);
  protocol::CallReducer call;
  call.RequestID = n;
  call.Reducer = "register_account";
  call.Args = encoded;
  c.Send(call);
  c.Read();  // the reducer result
}

void BM_RegisterWithSubscribers(benchmark::State& state) {
  const auto accounts = static_cast<std::uint32_t>(state.range(0));
  const auto subscribers = static_cast<int>(state.range(1));
  standin::Settings s;
  s.MaxOutgoingBytes = 256u << 20;  // the subscribers never read: keep them all connected
  auto srv = standin::Server::Start(s);
  const auto db = (*srv)->DatabaseIdentity();
  std::vector<std::unique_ptr<Client>> watchers;
  for (int i = 0; i < subscribers; ++i) {
    watchers.push_back(std::make_unique<Client>((*srv)->Port(), db));
    protocol::Subscribe sub;
    sub.RequestID = 1;
    sub.QuerySetID = 1;
    sub.QueryStrings = {"SELECT * FROM account"};
    watchers.back()->Send(sub);
  }
  std::uint32_t n = 1;
  // One connection per registration: a connection links to the account it registers.
  for (; n <= accounts; ++n) {
    Client c((*srv)->Port(), db);
    Register(c, n);
  }
  for (auto _ : state) {
    state.PauseTiming();
    Client c((*srv)->Port(), db);
    state.ResumeTiming();
    Register(c, n++);
  }
  (*srv)->Stop();
}
BENCHMARK(BM_RegisterWithSubscribers)
    ->Args({40, 30})
    ->Args({400, 300})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
