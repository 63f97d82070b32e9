// End-to-end driver: walks one new key through an account's life against a running game database
// (host and database from SPACETIMEDB_SERVER / SPACETIMEDB_DATABASE) and prints one line per
// step, then "N passed, M failed". Exits non-zero when any step failed.
#include <cstdio>
#include <functional>
#include <string>

#include "account/account.h"
#include "korrin/base/task.h"

namespace {

using korrin::Context;
using namespace std::chrono_literals;

// Shared tallies; right after one is incremented, `passed + failed` is the number of the step just
// run.
int passed = 0, failed = 0;

// Runs one step; a step that fails still lets the later ones report.
void Step(const std::string& name, const std::function<korrin::Status()>& fn) {
  // Prints "ok N - name" or "not ok N - name: error".
  auto r = fn();
  if (r) {
    ++passed;
    std::printf("ok %d - %s\n", passed + failed, name.c_str());
  } else {
    ++failed;
    std::printf("not ok %d - %s: %s\n", passed + failed, name.c_str(), r.error().Text().c_str());
  }
  // The flush makes each result visible at once, even when a later step blocks or the process
  // dies.
  std::fflush(stdout);
}

// Turns a check into a status, with `what` as the error text when `cond` is false.
korrin::Status Expect(bool cond, const std::string& what) {
  if (cond) return {};
  return korrin::Fail(korrin::Error(what));
}

}  // namespace

int main() {
  auto [host, database] = account::NetworkDefaults();
  std::printf("# %s / %s\n", host.c_str(), database.c_str());
  auto root = Context::Background();
  // Set by earlier steps and read by later ones. A step whose predecessor failed finds `session`
  // null and fails on its own instead of crashing.
  std::shared_ptr<const identity::Key> key;
  std::shared_ptr<account::Session> session;
  const std::string email = "courier@ravuvido.test";
  const std::string name = "Ysolde Marrow";

  Step("create key", [&]() -> korrin::Status {
    auto k = identity::Generate();
    if (!k) return korrin::Fail(k.error());
    key = std::make_shared<const identity::Key>(std::move(*k));
    return {};
  });
  Step("register", [&]() -> korrin::Status {
    auto s = account::Connect(Context::WithTimeout(root, 30s), host, database, key);
    if (!s) return korrin::Fail(s.error());
    session = *s;
    auto d = session->Details();
    if (!d) return korrin::Fail(d.error());
    // `key &&` guards against a failed "create key" step. The database is expected to report
    // revision 1 and the key's own ID.
    return Expect(d->Revision == 1 && key && d->ID == key->ID(), "not registered at revision 1");
  });
  Step("link", [&]() -> korrin::Status {
    // The first session is closed and the same key connects again. This second opening is expected
    // to show revision 2.
    if (session) session->Close();
    session.reset();
    auto s = account::Connect(Context::WithTimeout(root, 30s), host, database, key);
    if (!s) return korrin::Fail(s.error());
    session = *s;
    auto d = session->Details();
    if (!d) return korrin::Fail(d.error());
    return Expect(d->Revision == 2, "not linked at revision 2");
  });
  Step("e-mail", [&]() -> korrin::Status {
    if (!session) return korrin::Fail(korrin::Error("no session"));
    if (auto r = session->SetEmail(Context::WithTimeout(root, 30s), email); !r) return r;
    auto d = session->Details();
    if (!d) return korrin::Fail(d.error());
    // Each stored change is expected to raise the revision by one: the e-mail to 3, then the name
    // to 4.
    return Expect(d->Email == email && d->Revision == 3, "e-mail not stored at revision 3");
  });
  Step("name", [&]() -> korrin::Status {
    if (!session) return korrin::Fail(korrin::Error("no session"));
    if (auto r = session->SetDisplayName(Context::WithTimeout(root, 30s), name); !r) return r;
    auto d = session->Details();
    if (!d) return korrin::Fail(d.error());
    return Expect(d->DisplayName == name && d->Revision == 4, "name not stored at revision 4");
  });
  Step("ping", [&]() -> korrin::Status {
    if (!session) return korrin::Fail(korrin::Error("no session"));
    auto rtt = session->Ping(Context::WithTimeout(root, 2s));
    if (!rtt) return korrin::Fail(rtt.error());
    std::printf("# latency %.3f ms\n", std::chrono::duration<double, std::milli>(*rtt).count());
    // The round-trip time is printed in milliseconds, and a zero duration counts as a failure.
    return Expect(rtt->count() > 0, "no latency measured");
  });
  Step("close", [&]() -> korrin::Status {
    if (!session) return korrin::Fail(korrin::Error("no session"));
    session->Close();
    auto r = session->Ping(Context::WithTimeout(root, 2s));
    session.reset();
    // After `Close`, a ping that succeeds is the failure here.
    return Expect(!r, "a closed session still answered");
  });
  std::printf("%d passed, %d failed\n", passed, failed);
  // Non-zero as soon as any one step failed.
  return failed == 0 ? 0 : 1;
}
