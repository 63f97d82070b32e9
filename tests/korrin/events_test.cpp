// Events: two-frame lifetime, per-reader cursors, fixed steps and the registry.
#include <gtest/gtest.h>

#include "korrin/korrin.h"
#include "tests/korrin/testing.h"

using namespace std::chrono_literals;
using korrin::App;
using korrin::EventReader;
using korrin::EventWriter;

namespace {

struct Ping {
  int n = 0;
};

// Records what a reader got, per frame.
struct Seen {
  std::vector<std::string> log;
};

// Builds an Update-style system that logs each unread Ping as "<name> f<frame> <n>", with the
// frame number taken from the Time resource at read time. The lambda holds `app` by reference, so
// the App must outlive the system. `name` is captured by value.
korrin::SystemConfig Reader(App& app, std::string name) {
  return korrin::Fn2([&app, name](EventReader<Ping>* r, korrin::Res<Seen>* seen) {
    for (const Ping p : r->Read()) {
      seen->Get()->log.push_back(name + " f" + std::to_string(app.World.Resource<korrin::Time>()->frame) +
                                 " " + std::to_string(p.n));
    }
  });
}

// Sends Ping{n} only in the tick whose Time frame equals `frame`. The first Tick is frame 0.
korrin::SystemConfig SendOnFrame(App& app, std::uint64_t frame, int n) {
  return korrin::Fn1([&app, frame, n](EventWriter<Ping>* w) {
    if (app.World.Resource<korrin::Time>()->frame == frame) w->Send(Ping{n});
  });
}

using Log = std::vector<std::string>;

// An event sent in Startup is read by Update in frame 0 and is not read again in frame 1, because
// the reader's cursor has moved past it.
TEST(Events, SentAtStartupLiveThroughTheFirstFrame) {
  App app;
  app.InsertResource(Seen{});
  app.AddSystems(korrin::Startup, korrin::Fn1([](EventWriter<Ping>* w) { w->Send(Ping{1}); }));
  // Built now but added only after two ticks, so its reader first runs in frame 2, after the
  // startup event has aged out.
  auto late = Reader(app, "late");
  app.AddSystems(korrin::Update, Reader(app, "update"));
  app.Tick(1ms);
  app.Tick(1ms);
  EXPECT_EQ(app.World.Resource<Seen>()->log, (Log{"update f0 1"}));
  // A reader bound in the second frame finds nothing stored any more.
  app.AddSystems(korrin::Last, late);
  app.Tick(1ms);
  EXPECT_EQ(app.World.Resource<Seen>()->log, (Log{"update f0 1"}));
}

// The sender runs in Last, after First and Update, so both readers miss it in frame 0 and get it
// in frame 1. The log order also shows First running before Update.
TEST(Events, ReaderBeforeTheSenderGetsItNextFrameAndItIsGoneAfter) {
  App app;
  app.InsertResource(Seen{});
  app.AddSystems(korrin::Update, Reader(app, "update"));
  app.AddSystems(korrin::Last, SendOnFrame(app, 0, 7));
  app.AddSystems(korrin::First, Reader(app, "first"));
  for (int i = 0; i < 3; ++i) app.Tick(1ms);
  EXPECT_EQ(app.World.Resource<Seen>()->log, (Log{"first f1 7", "update f1 7"}));
  auto& store = *app.World.Resource<korrin::Events<Ping>>();
  EXPECT_EQ(store.Len(), 0u);  // destroyed by the ageing at the start of frame 2
}

// In the 40ms tick each FixedUpdate step sends and then reads its own Ping, so "fixed" logs 1 and
// then 2. Update runs after both steps and gets both in one pass.
TEST(Events, FixedStepReadersSeeEachStepAndUpdateSeesThemAllOnce) {
  App app;
  app.InsertResource(Seen{});
  int step = 0;
  app.AddSystems(korrin::FixedUpdate, korrin::Fn1([&step](EventWriter<Ping>* w) { w->Send(Ping{++step}); }),
                 Reader(app, "fixed"));
  app.AddSystems(korrin::Update, Reader(app, "update"));
  app.Tick(40ms);  // two steps
  EXPECT_EQ(app.World.Resource<Seen>()->log, (Log{"fixed f0 1", "fixed f0 2", "update f0 1", "update f0 2"}));
}

// Both senders fire in frame 0, so each reader starts with 2 unread. The first reader drains its
// cursor by reading and the second by Clear, giving {2, 0, 2, 0} without either affecting the
// other.
TEST(Events, ReadersHaveTheirOwnCursors) {
  App app;
  std::vector<std::size_t> lens;
  app.AddSystems(korrin::Update, SendOnFrame(app, 0, 1), SendOnFrame(app, 0, 2));
  app.AddSystems(korrin::Update, korrin::Fn1([&lens](EventReader<Ping>* r) {
                   lens.push_back(r->Len());
                   for (const Ping p : r->Read()) (void)p;
                   lens.push_back(r->Len());
                 }),
                 korrin::Fn1([&lens](EventReader<Ping>* r) {
                   lens.push_back(r->Len());
                   r->Clear();
                   lens.push_back(r->Len());
                 }));
  app.Tick(1ms);
  EXPECT_EQ(lens, (std::vector<std::size_t>{2, 0, 2, 0}));
  EXPECT_EQ(app.World.Resource<korrin::Events<Ping>>()->Len(), 2u);  // reading removes nothing
}

// The reader is switched off by its run condition for frames 1 to 3. Event 1, sent in frame 1, is
// dropped by the ageing at the start of frame 3. On resuming in frame 4 the cursor jumps to the
// oldest stored event (3), so Len is 2 and it reads 3 and 4.
TEST(Events, AReaderThatMissesTwoAgeingsResumesAtTheOldestStored) {
  App app;
  bool enabled = true;
  std::vector<int> got;
  std::vector<std::size_t> lens;
  app.AddSystems(korrin::Update, korrin::Fn1([&app](EventWriter<Ping>* w) {
                   w->Send(Ping{static_cast<int>(app.World.Resource<korrin::Time>()->frame)});
                 }),
                 korrin::Fn1([&](EventReader<Ping>* r) {
                   lens.push_back(r->Len());
                   for (const Ping p : r->Read()) got.push_back(p.n);
                 }).RunIf(korrin::Cond0([&enabled] { return enabled; })));
  app.Tick(1ms);  // reads 0
  enabled = false;
  app.Tick(1ms);  // sends 1
  app.Tick(1ms);  // sends 2; 1 is now older
  app.Tick(1ms);  // sends 3; 1 is gone
  enabled = true;
  app.Tick(1ms);  // sends 4: reads 3, 4
  EXPECT_EQ(got, (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(lens, (std::vector<std::size_t>{1, 2}));
}

// The first pass takes 1, sends 11 and breaks, leaving 2 unread. The second pass then reads 2 and
// the 11 appended after it, giving {1, 2, 11}. The second loop sends nothing, so no 12 appears.
TEST(Events, StoppingAPassEarlyKeepsTheRestUnread) {
  App app;
  std::vector<int> got;
  app.AddSystems(korrin::Update, SendOnFrame(app, 0, 1), SendOnFrame(app, 0, 2),
                 korrin::Fn2([&](EventReader<Ping>* r, EventWriter<Ping>* w) {
                   for (const Ping p : r->Read()) {
                     got.push_back(p.n);
                     w->Send(Ping{p.n + 10});  // sent during the pass: left for the next one
                     break;
                   }
                   for (const Ping p : r->Read()) got.push_back(p.n);
                 }));
  app.Tick(1ms);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 11}));
}

// `before` is counted first because the App may already have registered events. The second
// AddEvent must neither replace the store nor add another updater.
TEST(Events, AddEventTwiceKeepsOneStoreAndOneUpdater) {
  App app;
  const std::size_t before = app.World.Resource<korrin::eventRegistry>()->updaters.size();
  korrin::AddEvent<Ping>(app);
  auto* store = app.World.Resource<korrin::Events<Ping>>();
  korrin::AddEvent<Ping>(app);
  EXPECT_EQ(app.World.Resource<korrin::Events<Ping>>(), store);
  EXPECT_EQ(app.World.Resource<korrin::eventRegistry>()->updaters.size(), before + 1);
}

// Indexes are absolute and keep rising across ageing. After the first update, 1 and 2 sit in the
// older half from index 0 and the newer half starts at 2, so the 3 sent next gets index 2. The
// second update drops indexes 0 and 1: olderStart becomes 2, one event is left, and end() is one
// past its index.
TEST(Events, StoreNumbersContinueAcrossAgeing) {
  korrin::Events<int> e;
  e.Send(1);
  e.Send(2);
  e.update();
  e.Send(3);
  EXPECT_EQ(e.olderStart, 0u);
  EXPECT_EQ(e.newerStart, 2u);
  EXPECT_EQ(e.at(1), 2);
  EXPECT_EQ(e.at(2), 3);
  e.update();
  EXPECT_EQ(e.olderStart, 2u);
  EXPECT_EQ(e.Len(), 1u);
  EXPECT_EQ(e.end(), 3u);
}

}  // namespace
