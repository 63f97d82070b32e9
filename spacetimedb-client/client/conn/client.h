// spacetimedb-client/client: a live connection to the game database.
//
// The builder dials the transport; `Run` is the command loop on the caller's thread, with one
// reader thread of its own. Callers queue subscriptions, reducer and procedure calls from any
// thread; the loop sends them, decodes every frame, applies row changes to the client cache and
// calls every callback and cache listener, one at a time. Callbacks must not wait for an answer
// of this connection. Once the loop has ended, new requests fail at once and waiting procedure
// calls are answered with an error; every thread is joined before `Run` returns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korrin/base/task.h"
#include "spacetimedb-client/bsatn/bsatn.h"
#include "spacetimedb-client/client/cache/cache.h"
#include "spacetimedb-client/client/ws/ws.h"
#include "spacetimedb-client/types/types.h"

namespace spacetimedb::client {

using korrin::Error;
using korrin::Result;
using korrin::Status;

// ---- Errors (found again with Error::As) ---------------------------------------------------------

// "connection error: %s: %v" or "connection error: %s".
struct ConnectionError {
  std::string Message;
  std::optional<Error> Err;
};
// "reducer %s error: %s".
struct ReducerError {
  std::string ReducerName;
  std::string Message;
};
// "procedure %s error: %s", or "procedure error: %s" without a name.
struct ProcedureError {
  std::string ProcedureName;
  std::string Message;
};
// "subscription %d error: %s".
struct SubscriptionError {
  std::uint32_t QuerySetID = 0;
  std::string Message;
};
// "protocol error: %s: %v" or "protocol error: %s".
struct ProtocolError {
  std::string Message;
  std::optional<Error> Err;
};

// The error values of the records above.
Error MakeError(ConnectionError e);
Error MakeError(ReducerError e);
Error MakeError(ProcedureError e);
Error MakeError(SubscriptionError e);
Error MakeError(ProtocolError e);

class DbConnection;

// ---- Callbacks ------------------------------------------------------------------------------------

using ConnectCallback = std::function<void(DbConnection&, const types::Identity&, const std::string& token)>;
using ConnectErrorCallback = std::function<void(const Error&)>;
using DisconnectCallback = std::function<void(DbConnection&, const std::optional<Error>&)>;
using ReducerErrorCallback = std::function<void(const Error&)>;
using AppliedCallback = std::function<void()>;
using SubscriptionErrorCallback = std::function<void(const Error&)>;

// ---- Subscriptions --------------------------------------------------------------------------------

// A queued subscription; active from creation on.
class SubscriptionHandle {
 public:
  SubscriptionHandle(std::uint32_t querySetID) : querySetID_(querySetID) {}
  // Always true.
  bool IsActive() const { return true; }
  // The query set id the subscription was given (from 1).
  std::uint32_t QuerySetID() const { return querySetID_; }

 private:
  std::uint32_t querySetID_;
};

// The queries and callbacks of a subscription to be queued.
class SubscriptionBuilder {
 public:
  SubscriptionBuilder(DbConnection& conn, std::vector<std::string> queries)
      : conn_(&conn), queries_(std::move(queries)) {}
  // Called on the loop when the initial rows have been applied.
  SubscriptionBuilder& OnApplied(AppliedCallback cb);
  // Called on the loop when the database refuses or ends the subscription.
  SubscriptionBuilder& OnError(SubscriptionErrorCallback cb);
  // Queues the subscription (waiting for room); fails at once when the loop has ended.
  Result<SubscriptionHandle> Build();

 private:
  DbConnection* conn_;
  std::vector<std::string> queries_;
  AppliedCallback onApplied_;
  SubscriptionErrorCallback onError_;
};

// ---- Connection -----------------------------------------------------------------------------------

class DbConnection {
 public:
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // The client cache (rows of the subscribed tables).
  cache::ClientCache& Cache() { return cache_; }
  // Queues a procedure call and waits for its answer under `ctx`; `args` may be null.
  Result<std::vector<std::uint8_t>> CallProcedure(const korrin::Context::Ptr& ctx, const std::string& name,
                                                  const bsatn::Serializable* args);
  // Queues a reducer call (waiting for room); the outcome arrives as rows or `OnReducerError`.
  Status CallReducer(const std::string& name, const bsatn::Serializable* args);
  // The connection id from the server's first message, once it has arrived.
  std::optional<types::ConnectionId> ConnectionId() const;
  // Queues a disconnect.
  Status Disconnect();
  // The identity from the server's first message, once it has arrived.
  std::optional<types::Identity> Identity() const;
  // True while `Run` runs.
  bool IsActive() const { return active_.load(); }
  // Registers a table definition in the cache.
  void RegisterTable(std::shared_ptr<const cache::TableDef> def) { cache_.RegisterTable(std::move(def)); }
  // Runs the command loop until a disconnect (nothing), the end of `ctx` (its error), the end of
  // the reader ("connection error: connection lost") or a failed send (the transport's error).
  // Whichever way it ends, the disconnect callback hears the same reason once, before `Run` returns.
  std::optional<Error> Run(const korrin::Context::Ptr& ctx);
  // A subscription builder for the queries.
  SubscriptionBuilder Subscribe(std::vector<std::string> queries) { return {*this, std::move(queries)}; }

 private:
  friend class DbConnectionBuilder;
  friend class SubscriptionBuilder;
  struct Command;
  struct Impl;
  DbConnection();
  Status enqueue(Command c);
  void handleFrame(const std::vector<std::uint8_t>& frame, const korrin::Context::Ptr& ctx);

  cache::ClientCache cache_;
  std::atomic<bool> active_{false};
  std::unique_ptr<Impl> impl_;
};

// The settings of a connection to be built.
class DbConnectionBuilder {
 public:
  DbConnectionBuilder& WithUri(std::string uri);
  DbConnectionBuilder& WithDatabaseName(std::string name);
  DbConnectionBuilder& OnConnect(ConnectCallback cb);
  DbConnectionBuilder& OnConnectError(ConnectErrorCallback cb);
  // Called on the loop once when `Run` ends, with its reason (none after `Disconnect`).
  DbConnectionBuilder& OnDisconnect(DisconnectCallback cb);
  DbConnectionBuilder& OnReducerError(ReducerErrorCallback cb);
  // Limits, trust and logger of the transport.
  DbConnectionBuilder& WithTransportSettings(ws::Settings s);

  // Dials; on failure calls `OnConnectError` and returns "connection error: failed to connect: ...".
  Result<std::unique_ptr<DbConnection>> Build(const korrin::Context::Ptr& ctx);

 private:
  std::string uri_, database_;
  ConnectCallback onConnect_;
  ConnectErrorCallback onConnectError_;
  DisconnectCallback onDisconnect_;
  ReducerErrorCallback onReducerError_;
  ws::Settings settings_;
};

// An empty builder.
DbConnectionBuilder NewDbConnection();

}  // namespace spacetimedb::client
