/*
 * Implements a database connection driven by one command loop. Caller threads push commands onto
 * one queue and a reader thread pushes received frames onto another. Run alternates between the
 * two on the calling thread, sending requests and applying server messages to the client cache. A
 * procedure call waits on a one-slot answer, which the loop fills from the matching result, or
 * with a closed-connection error when the loop ends. Reducer names, procedure slots and
 * subscriptions live in maps kept by Run and handleFrame, keyed by request id or query set id. The
 * builder opens the transport and copies its callbacks in; Run works only once.
 */
#include "spacetimedb-client/client/conn/client.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <variant>

#include "spacetimedb-client/client/protocol/protocol.h"

namespace spacetimedb::client {

using korrin::Fail;

// ---- Errors -----------------------------------------------------------------------------------------

// With an inner error the value wraps it (so `Is` finds it); without one it carries the record.
Error MakeError(ConnectionError e) {
  if (e.Err) return korrin::Wrapf(*e.Err, "connection error: {}", e.Message);
  std::string text = fmt::format("connection error: {}", e.Message);
  return Error::WithDetail(std::move(text), std::move(e));
}

Error MakeError(ReducerError e) {
  std::string text = fmt::format("reducer {} error: {}", e.ReducerName, e.Message);
  return Error::WithDetail(std::move(text), std::move(e));
}

Error MakeError(ProcedureError e) {
  // The loop does not know procedure names, so its errors carry an empty name; CallProcedure fills
  // the name in later.
  std::string text = e.ProcedureName.empty()
                         ? fmt::format("procedure error: {}", e.Message)
                         : fmt::format("procedure {} error: {}", e.ProcedureName, e.Message);
  return Error::WithDetail(std::move(text), std::move(e));
}

Error MakeError(SubscriptionError e) {
  std::string text = fmt::format("subscription {} error: {}", e.QuerySetID, e.Message);
  return Error::WithDetail(std::move(text), std::move(e));
}

Error MakeError(ProtocolError e) {
  if (e.Err) return korrin::Wrapf(*e.Err, "protocol error: {}", e.Message);
  std::string text = fmt::format("protocol error: {}", e.Message);
  return Error::WithDetail(std::move(text), std::move(e));
}

namespace {

Error connectionClosed() { return MakeError(ConnectionError{"connection closed", std::nullopt}); }

// The answer to one procedure call: the returned bytes, or err when the call failed.
struct ProcedureAnswer {
  std::vector<std::uint8_t> value;
  std::optional<Error> err;
};
using AnswerSlot = korrin::OneSlot<ProcedureAnswer>;

// Strips the six C whitespace characters from both ends and copies the rest; all-blank input gives
// an empty string.
std::string trim(std::string_view s) {
  const auto blank = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// ---- Internals ---------------------------------------------------------------------------------------

// What the caller's threads ask of the command loop, one kind of request per alternative.
struct DbConnection::Command {
  struct CallReducer {
    std::string name;
    std::vector<std::uint8_t> args;
  };
  struct CallProcedure {
    std::string name;
    std::vector<std::uint8_t> args;
    std::shared_ptr<AnswerSlot> result;  // where the loop puts the answer
  };
  struct Subscribe {
    std::vector<std::string> queries;
    std::uint32_t querySetID = 0;
    AppliedCallback onApplied;
    SubscriptionErrorCallback onError;
  };
  struct Disconnect {};

  std::variant<CallReducer, CallProcedure, Subscribe, Disconnect> what;
};

struct DbConnection::Impl {
  std::unique_ptr<ws::Connection> ws;
  ws::Settings settings;
  // Both queues share this notifier, so one wait in the loop wakes for either a frame or a
  // command.
  std::shared_ptr<korrin::Notifier> wake = std::make_shared<korrin::Notifier>();
  korrin::Queue<Command> commands{256, wake};
  korrin::Queue<std::vector<std::uint8_t>> incoming{64, wake};
  // Request ids are taken only by the loop. Query set ids are taken by Build on any thread.
  // Pre-increment makes both start at 1.
  std::atomic<std::uint32_t> nextRequestID{0};
  std::atomic<std::uint32_t> nextQuerySetID{0};
  ConnectCallback onConnect;
  ConnectErrorCallback onConnectError;
  DisconnectCallback onDisconnect;
  ReducerErrorCallback onReducerError;

  // Set by handleFrame on the loop thread and read through Identity and ConnectionId from any
  // thread.
  mutable std::mutex idMu;  // identity and connection id are read from other threads
  std::optional<types::Identity> identity;
  std::optional<types::ConnectionId> connectionID;

  struct Subscription {
    std::vector<std::string> queries;
    AppliedCallback onApplied;
    SubscriptionErrorCallback onError;
  };
  std::map<std::uint32_t, Subscription> subscriptions;
  std::map<std::uint32_t, std::shared_ptr<AnswerSlot>> procedureCallbacks;
  std::map<std::uint32_t, std::string> reducerNames;
  // Set by the reader thread when it stops. The loop ends only after it has also drained the frame
  // queue.
  std::atomic<bool> readerDone{false};
  // Guards Run: its exchange lets only the first call through.
  std::atomic<bool> ran{false};
};

DbConnection::DbConnection() : impl_(std::make_unique<Impl>()) {}

DbConnection::~DbConnection() = default;

std::optional<types::ConnectionId> DbConnection::ConnectionId() const {
  std::lock_guard lock(impl_->idMu);
  return impl_->connectionID;
}

std::optional<types::Identity> DbConnection::Identity() const {
  std::lock_guard lock(impl_->idMu);
  return impl_->identity;
}

Status DbConnection::enqueue(Command c) {
  // The background context means this push is not bounded by any caller deadline; every failure is
  // reported as a closed connection.
  auto st = impl_->commands.Push(korrin::Context::Background(), std::move(c));
  if (!st) return Fail(connectionClosed());
  return {};
}

Status DbConnection::CallReducer(const std::string& name, const bsatn::Serializable* args) {
  Command::CallReducer call{name, {}};
  if (args != nullptr) call.args = bsatn::Encode(*args);
  return enqueue(Command{std::move(call)});
}

Result<std::vector<std::uint8_t>> DbConnection::CallProcedure(const korrin::Context::Ptr& ctx,
                                                              const std::string& name,
                                                              const bsatn::Serializable* args) {
  // One slot per call, shared with the loop, which pushes the answer into it.
  auto slot = std::make_shared<AnswerSlot>(1);
  Command::CallProcedure call{name, {}, slot};
  if (args != nullptr) call.args = bsatn::Encode(*args);
  // The caller's context bounds both the push and the wait; its own error is returned when it has
  // ended, otherwise the failure counts as a closed connection.
  if (auto st = impl_->commands.Push(ctx, Command{std::move(call)}); !st) {
    if (auto err = ctx->Err()) return Fail(*err);
    return Fail(connectionClosed());
  }
  auto answer = slot->Pop(ctx);
  if (!answer) {
    if (auto err = ctx->Err()) return Fail(*err);
    return Fail(connectionClosed());
  }
  if (answer->err) {
    // Only an error built by the loop has an empty name; it is rebuilt here with the name this
    // caller used.
    if (const auto* pe = answer->err->As<ProcedureError>(); pe != nullptr && pe->ProcedureName.empty()) {
      return Fail(MakeError(ProcedureError{name, pe->Message}));
    }
    return Fail(*answer->err);
  }
  return std::move(answer->value);
}

Status DbConnection::Disconnect() { return enqueue(Command{Command::Disconnect{}}); }

SubscriptionBuilder& SubscriptionBuilder::OnApplied(AppliedCallback cb) {
  onApplied_ = std::move(cb);
  return *this;
}

SubscriptionBuilder& SubscriptionBuilder::OnError(SubscriptionErrorCallback cb) {
  onError_ = std::move(cb);
  return *this;
}

Result<SubscriptionHandle> SubscriptionBuilder::Build() {
  // The id is fixed on the caller's thread before enqueueing, so the handle is known even before
  // the loop sends the request.
  const std::uint32_t id = ++conn_->impl_->nextQuerySetID;
  DbConnection::Command c{DbConnection::Command::Subscribe{queries_, id, onApplied_, onError_}};
  if (auto st = conn_->enqueue(std::move(c)); !st) return Fail(st.error());
  return SubscriptionHandle(id);
}

// ---- The command loop ----------------------------------------------------------------------------

namespace {

// Tables not registered in the cache are skipped. asInserts chooses between storing the rows
// (applied) and removing them (unsubscribed).
void applyQueryRows(cache::ClientCache& cc, const protocol::QueryRows& q, bool asInserts) {
  for (const auto& t : q.Tables) {
    auto table = cc.GetTable(t.TableName);
    if (!table) continue;
    const auto rows = t.Rows.Rows();
    if (asInserts) {
      cache::ApplyInserts(*table, rows);
    } else {
      cache::ApplyDeletes(*table, rows);
    }
  }
}

void applyUpdates(cache::ClientCache& cc, const std::vector<protocol::QuerySetUpdate>& sets) {
  for (const auto& set : sets) {
    for (const auto& t : set.Tables) {
      auto table = cc.GetTable(t.TableName);
      if (!table) continue;
      for (const auto& entry : t.Rows) {
        // Event rows go to ApplyEvents, which neither stores them nor tells listeners.
        if (const auto* ev = std::get_if<protocol::EventTableRows>(&entry)) {
          cache::ApplyEvents(*table, ev->Events.Rows());
          continue;
        }
        const auto& p = std::get<protocol::PersistentTableRows>(entry);
        const auto deletes = p.Deletes.Rows();
        const auto inserts = p.Inserts.Rows();
        // The announced lengths are passed alongside the rows; ApplyPersistentRows decides on
        // pairing from them.
        cache::ApplyPersistentRows(*table, deletes, p.Deletes.Len(), inserts, p.Inserts.Len());
      }
    }
  }
}

std::string reducerErrorText(bsatn::Bytes value) {
  std::string text;
  // The error value is read as an encoded string when it decodes as one, else as raw bytes. Either
  // way it is trimmed, and empty text falls back to a fixed message.
  if (auto s = bsatn::DecodeString(value)) {
    text = trim(*s);
  } else {
    text = trim(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  }
  return text.empty() ? "reducer returned an error" : text;
}

}  // namespace

std::optional<Error> DbConnection::Run(const korrin::Context::Ptr& ctx) {
  Impl& m = *impl_;
  // A second call returns the closed error at once, without running or calling the disconnect
  // callback.
  if (m.ran.exchange(true)) return connectionClosed();
  active_ = true;
  // Only the loop thread touches these maps from here on.
  m.subscriptions.clear();
  m.procedureCallbacks.clear();
  m.reducerNames.clear();
  // The network context does not derive from ctx, so the caller's end does not drop the reader
  // mid-read; end cancels it explicitly.
  auto net = korrin::Context::WithCancel(korrin::Context::Background());

  std::jthread reader([this, &m, net] {
    for (;;) {
      auto msg = m.ws->Recv(net);
      if (!msg) {
        m.settings.Logger.Error("dbConnection.readLoop: Recv failed, ending net loop",
                                {{"err", msg.error()}, {"ctxErr", net->Err()}});
        break;
      }
      // Waits while the loop is behind, but never past the network context: shutdown cancels it.
      if (!m.incoming.Push(net, std::move(*msg))) break;
    }
    // The flag is set before Notify, so the woken loop sees it on its next pass.
    m.readerDone = true;
    m.wake->Notify();
  });
  // Ending ctx wakes a loop waiting in WaitChange, so it can notice the error at the top of the
  // loop.
  auto ctxWatch = ctx->OnCancel([&m] { m.wake->Notify(); });

  // Every way out: refuses new commands, answers waiting procedure calls, stops the reader, then
  // tells the disconnect callback why (nothing for a requested disconnect) and returns the same.
  // Once the caller's context has ended, its time is spent: the close handshake only gets a short
  // grace.
  enum class Closing { No, Normal, Late };
  auto end = [&](Closing closing, std::optional<Error> why) {
    m.commands.Close();
    // Normal runs the close handshake, Late bounds it by CloseGrace, and No skips it because the
    // reader has already stopped.
    if (closing == Closing::Normal) (void)m.ws->Close();
    if (closing == Closing::Late) (void)m.ws->CloseWithin(m.settings.CloseGrace);
    // Cancelling before the join releases a reader blocked in Recv or in a push to a full frame
    // queue.
    net->Cancel();
    if (reader.joinable()) reader.join();
    for (auto& [id, slot] : m.procedureCallbacks) {
      // TryPush then Close: a caller already waiting gets the error, and one that pops later finds
      // the slot closed.
      slot->TryPush(ProcedureAnswer{{}, connectionClosed()});
      slot->Close();
    }
    m.procedureCallbacks.clear();
    m.subscriptions.clear();
    // Commands that were queued but never handled: answer their procedure calls as well.
    while (auto c = m.commands.TryPop()) {
      if (auto* call = std::get_if<Command::CallProcedure>(&c->what); call && call->result)
        call->result->TryPush(ProcedureAnswer{{}, connectionClosed()});
    }
    // Runs on the loop thread after all cleanup, with nullopt for a requested disconnect.
    if (m.onDisconnect) m.onDisconnect(*this, why);
    return why;
  };
  // Its destructor resets active_ on every return from Run, after end has run.
  struct ClearActive {
    std::atomic<bool>& flag;
    ~ClearActive() { flag = false; }
  } clear{active_};

  auto send = [&](const bsatn::Serializable& msg) -> Status {
    const std::vector<std::uint8_t> bytes = bsatn::Encode(msg);
    // Sends are bounded by the caller's context, not by the network one.
    return m.ws->Send(ctx, bytes);
  };
  // Reducer and procedure calls go out alike: the request id, the name in the message's own field
  // and the encoded arguments.
  auto sendCall = [&]<typename Msg>(std::string Msg::*nameField, std::uint32_t id, const std::string& name,
                                    const std::vector<std::uint8_t>& args) -> Status {
    Msg msg;
    msg.RequestID = id;
    msg.*nameField = name;
    msg.Args = args;
    return send(msg);
  };

  bool framesFirst = false;
  for (;;) {
    // Epoch is read before the queues are checked, so a Notify that lands between the checks and
    // WaitChange leaves a changed epoch and the wait returns at once.
    const std::uint64_t epoch = m.wake->Epoch();
    // Checked before every frame and command, not only when both queues are empty: a peer that
    // keeps the queue full (of frames that are costly to decompress, say) must not hold the loop
    // past the caller's limit.
    if (auto err = ctx->Err()) return end(Closing::Late, *err);
    // Frames and commands take turns, so a flood of frames cannot hold back a disconnect.
    framesFirst = !framesFirst;
    // Example: the first pass tries a frame first, the second a command first, and so on. Either
    // queue falls back to the other when empty.
    if (framesFirst) {
      if (auto frame = m.incoming.TryPop()) {
        handleFrame(*frame, ctx);
        continue;
      }
    }
    if (auto c = m.commands.TryPop()) {
      // A disconnect ends the loop without using a request id; later queued commands are drained
      // by end.
      if (std::holds_alternative<Command::Disconnect>(c->what)) return end(Closing::Normal, std::nullopt);
      // Each request gets the next request id; the loop keeps what it needs to route the answer.
      const std::uint32_t id = ++m.nextRequestID;
      const Status sent = std::visit(
          [&](const auto& cmd) -> Status {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, Command::CallReducer>) {
              // The route is recorded before sending. If the send fails, end still answers the
              // procedure slot, while the reducer name is discarded.
              m.reducerNames[id] = cmd.name;
              return sendCall(&protocol::CallReducer::Reducer, id, cmd.name, cmd.args);
            } else if constexpr (std::is_same_v<T, Command::CallProcedure>) {
              m.procedureCallbacks[id] = cmd.result;
              return sendCall(&protocol::CallProcedure::Procedure, id, cmd.name, cmd.args);
            } else if constexpr (std::is_same_v<T, Command::Subscribe>) {
              // Stored under the query set id from Build, the id the server's subscription
              // messages carry.
              m.subscriptions[cmd.querySetID] = Impl::Subscription{cmd.queries, cmd.onApplied, cmd.onError};
              protocol::Subscribe msg;
              msg.RequestID = id;
              msg.QuerySetID = cmd.querySetID;
              msg.QueryStrings = cmd.queries;
              return send(msg);
            } else {
              return {};  // a disconnect, handled above
            }
          },
          c->what);
      // A failed send leaves the transport unusable: close it and stop the reader too.
      if (!sent) return end(ctx->Done() ? Closing::Late : Closing::Normal, sent.error());
      continue;
    }
    if (auto frame = m.incoming.TryPop()) {
      handleFrame(*frame, ctx);
      continue;
    }
    // Reached only when both queues are empty, so every frame the reader delivered has been
    // handled first.
    if (m.readerDone) {
      // Frames the reader delivered before it ended are handled first (above).
      return end(Closing::No, MakeError(ConnectionError{"connection lost", std::nullopt}));
    }
    // Sleeps until either queue or the reader notifies, ctx is cancelled, or its deadline passes.
    m.wake->WaitChange(epoch, ctx->Deadline());
  }
}

void DbConnection::handleFrame(const std::vector<std::uint8_t>& frame, const korrin::Context::Ptr& ctx) {
  Impl& m = *impl_;
  // A frame may take long to inflate; the caller's end stops it, and the loop then ends.
  auto payload = protocol::DecompressMessage(frame, [&ctx] { return ctx->Done(); });
  // A decompression stopped by the caller's end is dropped silently; the loop's next check ends
  // the run.
  if (!payload && ctx->Done()) return;
  if (!payload) {
    // Undecodable frames are reported through the connect-error callback and dropped, and the loop
    // keeps running.
    if (m.onConnectError)
      m.onConnectError(MakeError(ProtocolError{"decompress error: " + payload.error().Text(), std::nullopt}));
    return;
  }
  bsatn::Reader r(payload->Data());
  auto msg = protocol::ReadServerMessage(r);
  if (!msg) {
    if (m.onConnectError) {
      m.onConnectError(MakeError(ProtocolError{
          fmt::format("read server message error (len={}): {}", payload->Data().size(), msg.error().Text()),
          std::nullopt}));
    }
    return;
  }
  if (auto* x = std::get_if<protocol::InitialConnection>(&*msg)) {
    {
      // Stored before onConnect runs, so the callback can already read Identity and ConnectionId.
      std::lock_guard lock(m.idMu);
      m.identity = x->Identity;
      m.connectionID = x->ConnectionID;
    }
    if (m.onConnect) m.onConnect(*this, x->Identity, x->Token);
  } else if (auto* x = std::get_if<protocol::SubscribeApplied>(&*msg)) {
    // Rows are inserted, and their listeners told, before onApplied runs.
    applyQueryRows(cache_, x->Rows, true);
    if (auto it = m.subscriptions.find(x->QuerySetID); it != m.subscriptions.end() && it->second.onApplied) {
      it->second.onApplied();
    }
  } else if (auto* x = std::get_if<protocol::UnsubscribeApplied>(&*msg)) {
    // Rows are optional here; when present they are deleted from the cache.
    if (x->Rows) applyQueryRows(cache_, *x->Rows, false);
    m.subscriptions.erase(x->QuerySetID);
  } else if (auto* x = std::get_if<protocol::SubscriptionError>(&*msg)) {
    if (auto it = m.subscriptions.find(x->QuerySetID); it != m.subscriptions.end()) {
      // The callback is moved out and the entry erased before the call, so the callback sees the
      // subscription already gone.
      auto onError = std::move(it->second.onError);
      m.subscriptions.erase(it);
      if (onError) onError(MakeError(SubscriptionError{x->QuerySetID, x->Error}));
    }
  } else if (auto* x = std::get_if<protocol::TransactionUpdate>(&*msg)) {
    applyUpdates(cache_, x->QuerySets);
  } else if (auto* x = std::get_if<protocol::ReducerResult>(&*msg)) {
    std::string name;
    // An unknown request id leaves the name empty in the error text.
    if (auto it = m.reducerNames.find(x->RequestID); it != m.reducerNames.end()) {
      name = std::move(it->second);
      m.reducerNames.erase(it);
    }
    if (auto* ok = std::get_if<protocol::ReducerOk>(&x->Outcome)) {
      applyUpdates(cache_, ok->TransactionUpdate);
    } else if (auto* err = std::get_if<protocol::ReducerErr>(&x->Outcome)) {
      if (m.onReducerError) m.onReducerError(MakeError(ReducerError{name, reducerErrorText(err->Value)}));
    } else if (auto* internal = std::get_if<protocol::ReducerInternalError>(&x->Outcome)) {
      if (m.onReducerError) m.onReducerError(MakeError(ReducerError{name, internal->Message}));
    }
  } else if (auto* x = std::get_if<protocol::ProcedureResult>(&*msg)) {
    // Results for request ids not pending are ignored; the entry is removed once answered.
    if (auto it = m.procedureCallbacks.find(x->RequestID); it != m.procedureCallbacks.end()) {
      ProcedureAnswer answer;
      if (auto* v = std::get_if<protocol::ProcedureReturned>(&x->Status)) {
        answer.value.assign(v->Value.begin(), v->Value.end());
      } else {
        // Any status other than a returned value is taken as an internal error.
        answer.err =
            MakeError(ProcedureError{"", std::get<protocol::ProcedureInternalError>(x->Status).Message});
      }
      it->second->TryPush(std::move(answer));
      m.procedureCallbacks.erase(it);
    }
  }
  // A one-off query result is not asked for by this client and is ignored.
}

// ---- Builder --------------------------------------------------------------------------------------

DbConnectionBuilder& DbConnectionBuilder::WithUri(std::string uri) {
  uri_ = std::move(uri);
  return *this;
}
DbConnectionBuilder& DbConnectionBuilder::WithDatabaseName(std::string name) {
  database_ = std::move(name);
  return *this;
}
DbConnectionBuilder& DbConnectionBuilder::OnConnect(ConnectCallback cb) {
  onConnect_ = std::move(cb);
  return *this;
}
DbConnectionBuilder& DbConnectionBuilder::OnConnectError(ConnectErrorCallback cb) {
  onConnectError_ = std::move(cb);
  return *this;
}
DbConnectionBuilder& DbConnectionBuilder::OnDisconnect(DisconnectCallback cb) {
  onDisconnect_ = std::move(cb);
  return *this;
}
DbConnectionBuilder& DbConnectionBuilder::OnReducerError(ReducerErrorCallback cb) {
  onReducerError_ = std::move(cb);
  return *this;
}
DbConnectionBuilder& DbConnectionBuilder::WithTransportSettings(ws::Settings s) {
  settings_ = std::move(s);
  return *this;
}

Result<std::unique_ptr<DbConnection>> DbConnectionBuilder::Build(const korrin::Context::Ptr& ctx) {
  auto transport =
      ws::NewConnection().WithUri(uri_).WithDatabaseName(database_).WithSettings(settings_).Build(ctx);
  if (!transport) {
    // The transport error reaches the callback unwrapped, while the returned error wraps it so Is
    // can find it.
    if (onConnectError_) onConnectError_(transport.error());
    return Fail(MakeError(ConnectionError{"failed to connect", transport.error()}));
  }
  std::unique_ptr<DbConnection> conn(new DbConnection());
  DbConnection::Impl& m = *conn->impl_;
  m.ws = std::move(*transport);
  // Callbacks and settings are copied, so the builder keeps its own.
  m.settings = settings_;
  m.onConnect = onConnect_;
  m.onConnectError = onConnectError_;
  m.onDisconnect = onDisconnect_;
  m.onReducerError = onReducerError_;
  return conn;
}

DbConnectionBuilder NewDbConnection() { return DbConnectionBuilder(); }

}  // namespace spacetimedb::client
