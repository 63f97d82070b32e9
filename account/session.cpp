// The account session: one database connection bound to one key.
#include <condition_variable>
#include <cstdlib>
#include <deque>

#include "account/account.h"
#include "account/internal.h"
#include "bindings/bindings.h"
#include "korrin/base/task.h"
#include "spacetimedb-client/client/conn/client.h"

namespace account {

namespace client = spacetimedb::client;

namespace internal {

// A change signal; the queues carry nothing else.
struct Signal {};

// Everything the connection's callbacks and the run-loop task touch. Held by the session and by
// those tasks, so a callback never outlives what it writes to.
struct Shared {
  std::shared_ptr<const identity::Key> key;
  std::array<std::uint8_t, 32> database{};
  std::shared_ptr<client::DbConnection> conn;
  std::optional<bindings::ModuleBindings> db;
  korrin::Context::Ptr life;
  // Every queue tells the one notifier, so a wait can watch a signal queue, the error queue and its
  // context together.
  std::shared_ptr<korrin::Notifier> notify = std::make_shared<korrin::Notifier>();
  korrin::Queue<Signal> events{1, notify};
  korrin::Queue<Error> errors{1, notify};
  korrin::Queue<Signal> identityReady{1, notify};
  korrin::Queue<Signal> subscribed{1, notify};
  std::jthread run;  // the connection's run loop

  // Never blocks: a second error while one waits is dropped.
  void Report(const Error& e) { errors.TryPush(e); }
  void Tell(korrin::Queue<internal::Signal>& q) { q.TryPush({}); }
};

// Joins run-loop tasks of closed sessions off the caller's thread, so that dropping a session on
// the frame loop never waits for a connection to wind down. Joined for good at exit.
class Reaper {
 public:
  static Reaper& Get() {
    static Reaper r;
    return r;
  }
  void Adopt(std::jthread t) {
    if (!t.joinable()) return;
    {
      std::lock_guard lock(mu_);
      threads_.push_back(std::move(t));
    }
    cv_.notify_one();
  }

 private:
  Reaper()
      : worker_([this](std::stop_token st) {
          std::unique_lock lock(mu_);
          for (;;) {
            cv_.wait(lock, [&] { return !threads_.empty() || st.stop_requested(); });
            if (threads_.empty()) return;
            std::jthread t = std::move(threads_.front());
            threads_.pop_front();
            lock.unlock();
            t.join();
            lock.lock();
          }
        }) {}
  ~Reaper() {
    {
      std::lock_guard lock(mu_);
      worker_.request_stop();
    }
    cv_.notify_one();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::jthread> threads_;
  std::jthread worker_;  // declared last: joined first, while the rest still lives
};

}  // namespace internal

namespace {

using internal::Shared;
using internal::Signal;

// Waits for a signal on `q`, for an error reported by the connection, or for the end of ctx.
Status Wait(Shared& s, korrin::Queue<Signal>& q, const Ctx& ctx) {
  auto watch = ctx->OnCancel([n = s.notify] { n->Notify(); });
  for (;;) {
    std::uint64_t seen = s.notify->Epoch();
    if (q.TryPop()) return {};
    if (auto e = s.errors.TryPop()) return korrin::Fail(*e);
    if (auto e = ctx->Err()) return korrin::Fail(*e);
    s.notify->WaitChange(seen, ctx->Deadline());
  }
}

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Session::Session(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

Session::~Session() {
  Close();
  internal::Reaper::Get().Adopt(std::move(s_->run));
}

void Session::Close() {
  s_->life->Cancel();
  (void)s_->conn->Disconnect();
}

bool Session::IsActive() const { return s_->conn->IsActive(); }

identity::Context Session::Context() const {
  identity::Context c;
  c.Database = s_->database;
  // Both arrive with the server's first message, which opening waits for.
  if (auto id = s_->conn->Identity()) c.Sender = id->Array();
  if (auto id = s_->conn->ConnectionId()) c.Connection = id->Array();
  return c;
}

std::uint64_t Session::Revision() const {
  std::uint64_t rev = 0;
  s_->db->Account.Iter([&](const bindings::Account& a) {
    rev = a.Revision;
    return false;
  });
  return rev;
}

Result<Details> Session::Details() const {
  std::optional<account::Details> d;
  s_->db->MyAccount.Iter([&](const bindings::AccountDetails& a) {
    d = account::Details{a.ID, a.PublicKey, a.Revision, a.Email, a.DisplayName};
    return false;
  });
  if (!d) return korrin::Fail(Error("account: connection is not linked"));
  return *d;
}

Status Session::committed(const Ctx& ctx, std::uint64_t revision, const std::string* email) {
  for (;;) {
    auto d = Details();
    if (d && d->Revision == revision && (email == nullptr || d->Email == *email)) return {};
    if (auto w = Wait(*s_, s_->events, ctx); !w) return w;
  }
}

Status Session::link(const Ctx& ctx) {
  Change change = LinkChange(Revision());
  auto proof = Prove(*s_->key, Context(), change, {}, std::chrono::system_clock::now());
  if (!proof) return korrin::Fail(proof.error());
  Status sent = change.Sequence == 0 ? bindings::CallRegisterAccount(*s_->conn, std::move(*proof))
                                     : bindings::CallLinkAccount(*s_->conn, std::move(*proof));
  if (!sent) return sent;
  return committed(ctx, change.Expect, nullptr);
}

Status Session::SetEmail(const Ctx& ctx, std::string_view email) {
  std::lock_guard lock(mu_);
  Change change = EmailChange(Revision());
  auto proof = Prove(*s_->key, Context(), change, Bytes(email), std::chrono::system_clock::now());
  if (!proof) return korrin::Fail(proof.error());
  if (auto sent = bindings::CallSetAccountEmail(*s_->conn, std::string(email), std::move(*proof)); !sent) {
    return sent;
  }
  const std::string want(email);
  return committed(ctx, change.Expect, &want);
}

Status Session::SetDisplayName(const Ctx& ctx, std::string_view name) {
  std::lock_guard lock(mu_);
  Change change = DisplayNameChange(Revision());
  auto proof = Prove(*s_->key, Context(), change, Bytes(name), std::chrono::system_clock::now());
  if (!proof) return korrin::Fail(proof.error());
  if (auto sent = bindings::CallSetAccountDisplayName(*s_->conn, std::string(name), std::move(*proof));
      !sent) {
    return sent;
  }
  if (auto w = committed(ctx, change.Expect, nullptr); !w) return w;
  auto d = Details();
  if (!d) return korrin::Fail(d.error());
  if (d->DisplayName != name) return korrin::Fail(Error("display name has not synchronized"));
  return {};
}

Result<std::chrono::nanoseconds> Session::Ping(const Ctx& ctx) {
  if (!s_->conn->IsActive()) return korrin::Fail(Error("account disconnected"));
  const auto start = std::chrono::steady_clock::now();
  const auto nonce = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
  bindings::ConnectionPingArgs args;
  args.Nonce = nonce;
  auto answer = s_->conn->CallProcedure(ctx, std::string(bindings::ConnectionPingProcedure), &args);
  if (!answer) return korrin::Fail(answer.error());
  std::uint64_t echoed = 0;
  if (answer->size() != 8) return korrin::Fail(Error("invalid latency probe response"));
  for (std::size_t i = 0; i < 8; ++i) echoed |= std::uint64_t{(*answer)[i]} << (8 * i);
  if (echoed != nonce) return korrin::Fail(Error("invalid latency probe response"));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

Result<std::shared_ptr<Session>> Connect(const Ctx& ctx, std::string_view host, std::string_view database,
                                         std::shared_ptr<const identity::Key> key) {
  if (!key) return korrin::Fail(Error("account: a player key is required"));
  auto connectCtx = korrin::Context::WithTimeout(ctx, ConnectLimitOf(std::getenv(ConnectLimitVariable)));
  auto dbID = DatabaseIdentity(connectCtx, host, database);
  if (!dbID) return korrin::Fail(dbID.error());

  auto s = std::make_shared<Shared>();
  s->key = std::move(key);
  s->database = *dbID;
  // The session outlives its opening: its life derives from the caller's context, not the limit.
  s->life = korrin::Context::WithCancel(ctx);

  std::weak_ptr<Shared> weak = s;
  auto conn = client::NewDbConnection()
                  .WithUri(std::string(host))
                  .WithDatabaseName(std::string(database))
                  .OnConnect([weak](client::DbConnection&, const auto&, const std::string&) {
                    if (auto s = weak.lock()) s->Tell(s->identityReady);
                  })
                  .OnConnectError([weak](const Error& e) {
                    if (auto s = weak.lock()) s->Report(e);
                  })
                  .OnDisconnect([weak](client::DbConnection&, const std::optional<Error>& e) {
                    if (auto s = weak.lock(); s && e) s->Report(*e);
                  })
                  .OnReducerError([weak](const Error& e) {
                    if (auto s = weak.lock()) s->Report(e);
                  })
                  .Build(connectCtx);
  if (!conn) {
    s->life->Cancel();
    return korrin::Fail(conn.error());
  }
  s->conn = std::shared_ptr<client::DbConnection>(std::move(*conn));
  s->db = bindings::NewModuleBindings(*s->conn);
  auto changed = [weak](auto&&...) {
    if (auto s = weak.lock()) s->Tell(s->events);
  };
  s->db->Account.OnInsert(changed);
  s->db->Account.OnUpdate(changed);
  s->db->MyAccount.OnInsert(changed);
  s->db->MyAccount.OnDelete(changed);

  s->run = std::jthread([conn = s->conn, life = s->life, weak] {
    if (auto ended = conn->Run(life)) {
      if (auto s = weak.lock()) s->Report(*ended);
    }
  });
  std::shared_ptr<Session> session(new Session(s));

  auto fail = [&](Error e) -> Result<std::shared_ptr<Session>> {
    // Nothing of a failed opening stays behind: the run loop is over before this returns.
    session->Close();
    if (s->run.joinable()) s->run.join();
    return korrin::Fail(std::move(e));
  };
  if (auto w = Wait(*s, s->identityReady, connectCtx); !w) return fail(w.error());
  // An account identifier is "vl_" and hex digits only, so it goes into the query as it is.
  auto sub =
      s->conn
          ->Subscribe({"SELECT * FROM account WHERE id = '" + s->key->ID() + "'", "SELECT * FROM my_account"})
          .OnApplied([weak] {
            if (auto s = weak.lock()) s->Tell(s->subscribed);
          })
          .OnError([weak](const Error& e) {
            if (auto s = weak.lock()) s->Report(e);
          })
          .Build();
  if (!sub) return fail(sub.error());
  if (auto w = Wait(*s, s->subscribed, connectCtx); !w) return fail(w.error());
  if (auto w = session->link(connectCtx); !w) return fail(w.error());
  return session;
}

}  // namespace account
