// System parameters: Res, Local, World, records, binding order and the wrappers.
#include <gtest/gtest.h>

#include "korrin/korrin.h"
#include "tests/korrin/testing.h"

using korrin::App;
using korrin::Res;
using korrin_test::StopMessage;

namespace game {
struct menu {};
}  // namespace game
namespace korrin::render {
struct View3D {};
}  // namespace korrin::render

namespace korrin_test::params {

// Tagged::InitParam appends through this pointer, so it must point at a live vector before any
// system with Tagged parameters is bound; only the binding-order test sets it.
std::vector<std::string>* bindLog = nullptr;

// A parameter that logs its binding under its own tag.
template <char Tag>
struct Tagged {
  // Each bind appends one one-character string, so the log shows both the order and the number of
  // bindings.
  void InitParam(korrin::ecs::World&) { bindLog->push_back(std::string(1, Tag)); }
};

// A record of parameters: binds its fields in field order.
struct Record {
  Tagged<'x'> x;
  Tagged<'y'> y;
  // Binds x before y, so a Record shows up in the log as "x", "y" at the position of the parameter
  // that holds it.
  void InitParam(korrin::ecs::World& w) {
    x.InitParam(w);
    y.InitParam(w);
  }
};

int eightRuns = 0;
// The Record in fourth place and the reference in fifth check that a record and a non-pointer
// parameter bind in line with the plain pointers.
void eight(Tagged<'1'>*, Tagged<'2'>*, Tagged<'3'>*, Record*, Tagged<'5'>&, Tagged<'6'>*, Tagged<'7'>*,
           Tagged<'8'>*) {
  ++eightRuns;
}

struct Counts {
  std::vector<int> seen;
};
// The Local starts at the int default of 0 and is pre-incremented, so the first run of each
// registration pushes 1, the next 2, and so on.
void counter(korrin::Local<int>* n, korrin::Res<Counts>* counts) {
  counts->Get()->seen.push_back(++*n->Get());
}

}  // namespace korrin_test::params

namespace {

using namespace korrin_test::params;

// Each case's Get fails on a missing resource, and the stop message names it as a pointer type
// with a short package name, such as *game.menu or *render.View3D; the Time case removes the
// resource first so its lookup fails too.
TEST(Res, GetOfAMissingResourceStopsNamingThePointerType) {
  struct Case {
    std::function<void(App&)> add;
    std::string want;
  };
  const std::vector<Case> cases = {
      {[](App& app) { app.AddSystems(korrin::Update, korrin::Fn1([](Res<game::menu>* r) { r->Get(); })); },
       "korrin: resource *game.menu does not exist"},
      {[](App& app) {
         app.AddSystems(korrin::Update, korrin::Fn1([](Res<korrin::render::View3D>* r) { r->Get(); }));
       },
       "korrin: resource *render.View3D does not exist"},
      {[](App& app) {
         app.World.RemoveResource(app.World.ResourceIdOf<korrin::Time>());
         app.AddSystems(korrin::Update, korrin::Fn1([](Res<korrin::Time>* r) { r->Get(); }));
       },
       "korrin: resource *korrin.Time does not exist"},
      {[](App& app) {
         // A condition that reads a missing resource with Get stops too.
         app.AddSystems(
             korrin::Update,
             korrin::Fn0([] {}).RunIf(korrin::Cond1([](Res<game::menu>* r) { return r->Get() != nullptr; })));
       },
       "korrin: resource *game.menu does not exist"},
  };
  for (const Case& c : cases) {
    // A fresh App for each case keeps one case's systems and resources out of the next.
    App app;
    c.add(app);
    EXPECT_EQ(StopMessage([&] { app.Tick({}); }), c.want);
  }
}

TEST(Res, TryGetAndHasNeverStop) {
  App app;
  std::vector<bool> seen;
  app.AddSystems(korrin::Update, korrin::Fn1([&seen](Res<game::menu>* r) {
                   seen.push_back(r->TryGet() != nullptr);
                   seen.push_back(r->Has());
                 }));
  // The first tick runs with no menu and records false, false; after the insert the second tick
  // records true, true.
  app.Tick({});
  app.InsertResource(game::menu{});
  app.Tick({});
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true}));
}

TEST(Res, AResourceQueuedByAnEarlierSystemIsFoundByTheNextOne) {
  struct Score {
    int points = 0;
  };
  App app;
  int got = -1;
  app.AddSystems(korrin::Update, korrin::Fn1([](korrin::Commands* c) { c->InsertResource(Score{7}); }),
                 korrin::Fn1([&got](Res<Score>* r) { got = r->Get()->points; }));
  app.Tick({});
  EXPECT_EQ(got, 7);
}

TEST(Res, TwoSystemsShareTheObjectAndAReplacementIsSeen) {
  struct Score {
    int points = 0;
  };
  App app;
  app.InsertResource(Score{1});
  std::vector<int> seen;
  app.AddSystems(korrin::Update, korrin::Fn1([](Res<Score>* r) { r->Get()->points += 10; }),
                 korrin::Fn1([&seen](Res<Score>* r) { seen.push_back(r->Get()->points); }));
  app.Tick({});
  app.InsertResource(Score{100});
  app.Tick({});
  // Tick one: 1 + 10 = 11. Replacing with 100 before tick two gives 100 + 10 = 110, so both
  // systems reach the same object and the second tick sees the new one.
  EXPECT_EQ(seen, (std::vector<int>{11, 110}));
}

// Counts live objects, so a test can tell when a replaced resource is released.
struct Held {
  // Incremented by every constructor, copies and moves included, and decremented by the
  // destructor; the defaulted assignments leave it unchanged.
  static inline int alive = 0;
  int value = 0;
  explicit Held(int v = 0) : value(v) { ++alive; }
  Held(const Held& o) : value(o.value) { ++alive; }
  Held(Held&& o) noexcept : value(o.value) { ++alive; }
  Held& operator=(const Held&) = default;
  Held& operator=(Held&&) = default;
  ~Held() { --alive; }
};

TEST(Res, AResourceReplacedWhileASystemRunsLivesUntilTheSystemEnds) {
  App app;
  app.InsertResource(Held(1));
  // Only the inserted object is counted, so the temporary Held(1) has already been destroyed.
  ASSERT_EQ(Held::alive, 1);
  int during = -1, readBack = -1;
  app.AddSystems(korrin::Update, korrin::Fn1([&](Res<Held>* r) {
                   Held* old = r->Get();
                   app.InsertResource(Held(2));  // direct replacement from inside the system
                   // Two objects are alive here: the replaced one, which old still points to, and
                   // the new one.
                   during = Held::alive;
                   readBack = old->value;  // still valid: the old object is retired, not freed
                 }));
  app.Tick({});
  EXPECT_EQ(during, 2);
  EXPECT_EQ(readBack, 1);
  EXPECT_EQ(Held::alive, 1);  // released by the flush after the system
  EXPECT_EQ(app.World.Resource<Held>()->value, 2);
}

TEST(Local, KeepsStateAndEverySystemHasItsOwn) {
  App app;
  app.InsertResource(Counts{});
  // The same function in two schedules: two states, each starting from the default value.
  app.AddSystems(korrin::Update, korrin::Fn2<counter>());
  app.AddSystems(korrin::PostUpdate, korrin::Fn2<counter>());
  // In each tick Update runs before PostUpdate, so the two separate counters interleave as 1, 1,
  // 2, 2, 3, 3.
  for (int i = 0; i < 3; ++i) app.Tick({});
  EXPECT_EQ(app.World.Resource<Counts>()->seen, (std::vector<int>{1, 1, 2, 2, 3, 3}));
}

TEST(Wrappers, ParametersBindOnceInDeclarationOrderWithRecordsAsOne) {
  App app;
  std::vector<std::string> log;
  bindLog = &log;
  eightRuns = 0;
  app.AddSystems(korrin::Update, korrin::Fn8<eight>());
  app.Tick({});
  app.Tick({});
  // Nine entries after two ticks, while eight ran twice, so parameters bind once at setup and not
  // on each run.
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3", "x", "y", "5", "6", "7", "8"}));
  EXPECT_EQ(eightRuns, 2);
}

TEST(Wrappers, EveryArityRunsItsFunction) {
  App app;
  std::vector<int> ran;
  using L = korrin::Local<int>;
  // The systems run in listed order, so ran reads 0 to 8 only if each wrapper calls its function
  // exactly once.
  app.AddSystems(korrin::Update, korrin::Fn0([&] { ran.push_back(0); }),
                 korrin::Fn1([&](L*) { ran.push_back(1); }), korrin::Fn2([&](L*, L&) { ran.push_back(2); }),
                 korrin::Fn3([&](L*, L*, L*) { ran.push_back(3); }),
                 korrin::Fn4([&](L*, L*, L*, L*) { ran.push_back(4); }),
                 korrin::Fn5([&](L*, L*, L*, L*, L*) { ran.push_back(5); }),
                 korrin::Fn6([&](L*, L*, L*, L*, L*, L*) { ran.push_back(6); }),
                 korrin::Fn7([&](L*, L*, L*, L*, L*, L*, L*) { ran.push_back(7); }),
                 korrin::Fn8([&](L*, L*, L*, L*, L*, L*, L*, L*) { ran.push_back(8); }));
  app.Tick({});
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Wrappers, LocalStatePersistsAcrossRuns) {
  App app;
  std::vector<int> seen;
  app.AddSystems(korrin::FixedUpdate,
                 korrin::Fn1([&seen](korrin::Local<int>* n) { seen.push_back(++*n->Get()); }));
  app.AddSystems(korrin::Update,
                 korrin::Fn1([&seen](korrin::Local<int>* n) { seen.push_back(100 + ++*n->Get()); }));
  // The 40 ms tick runs FixedUpdate twice and then Update (1, 2, 101); the 1 ms tick runs no fixed
  // step and Update once (102). Each system keeps its own count.
  app.Tick(std::chrono::milliseconds(40));
  app.Tick(std::chrono::milliseconds(1));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 101, 102}));
}

TEST(Wrappers, TheWorldParameterReachesTheStore) {
  struct Marker {};
  App app;
  std::size_t n = 0;
  // The store starts empty, so after one spawn the count is 1.
  app.AddSystems(korrin::Update, korrin::Fn1([&n](korrin::StoreAccess* w) {
                   (*w)->SpawnWith(Marker{});
                   n = (*w)->EntityCount();
                 }));
  app.Tick({});
  EXPECT_EQ(n, 1u);
}

TEST(Wrappers, CommandsOnAWorldNotMadeByAnAppStop) {
  // The World is built directly rather than by an App, which makes Commands stop while binding.
  korrin::ecs::World world;
  korrin::Commands c;
  EXPECT_EQ(StopMessage([&] { c.InitParam(world); }),
            "korrin: Commands used on a world that was not created by korrin.New");
}

}  // namespace
