// Schedules: run order from before/after and sets, gates, conditions, lazy builds, fatal texts.
#include <gtest/gtest.h>

#include "korrin/korrin.h"
#include "tests/korrin/testing.h"

using korrin::App;
using korrin::Chain;
using korrin::SystemSet;
using korrin_test::Mark;
using korrin_test::StopMessage;

namespace korrin_test::sched {
// Empty functions used only as template arguments in SystemNames; the test expects the default
// name to be the last namespace plus the function, so hidden, inside an anonymous namespace, still
// reads sched.hidden.
void propagate() {}
void bound(korrin::Local<int>*) {}
namespace {
void hidden() {}
}  // namespace
}  // namespace korrin_test::sched

namespace {

// The names the Update systems ran in, after one frame.
std::vector<std::string> RunOnce(App& app, std::vector<std::string>& trace) {
  // Clearing first makes the result this frame's trace alone, and it is returned by value, so a
  // later tick cannot change a result already taken.
  trace.clear();
  app.Tick(std::chrono::milliseconds(1));
  return trace;
}

using Names = std::vector<std::string>;

// Two runs show the order holds from frame to frame, not only on the frame that builds the
// schedule.
TEST(ScheduleOrder, UnconstrainedSystemsRunInRegistrationOrder) {
  App app;
  Names trace;
  app.AddSystems(korrin::Update, Mark(trace, "A"), Mark(trace, "B"));
  app.AddSystems(korrin::Update, Mark(trace, "C"));
  EXPECT_EQ(RunOnce(app, trace), (Names{"A", "B", "C"}));
  EXPECT_EQ(RunOnce(app, trace), (Names{"A", "B", "C"}));
}

TEST(ScheduleOrder, TableOfConstraints) {
  struct Case {
    const char* what;
    std::function<void(App&, Names&)> setup;
    Names want;
  };
  const std::vector<Case> cases = {
      {"C before A",
       [](App& app, Names& t) {
         auto a = Mark(t, "A");
         // C is registered last but must precede A. A is not ready at first, so B, the next ready
         // system by registration, runs, then C, then A.
         app.AddSystems(korrin::Update, a, Mark(t, "B"), Mark(t, "C").Before(a));
       },
       {"B", "C", "A"}},
      {"A after C",
       [](App& app, Names& t) {
         auto c = Mark(t, "C");
         // The same edge as the case above, written from the other end, so the expected order is
         // the same.
         app.AddSystems(korrin::Update, Mark(t, "A").After(c), Mark(t, "B"), c);
       },
       {"B", "C", "A"}},
      {"set before X, members on both sides of X",
       [](App& app, Names& t) {
         auto x = Mark(t, "X");
         app.AddSystems(korrin::Update, Mark(t, "m1").InSet("s"), x, Mark(t, "m2").InSet("s"), Mark(t, "Y"),
                        Mark(t, "m3").InSet("s"));
         // The set is configured after its members were added and still applies; X must wait for
         // m3, the last member, so X runs last.
         app.ConfigureSets(korrin::Update, SystemSet("s").Before(x));
       },
       {"m1", "m2", "Y", "m3", "X"}},  // Y is unconstrained and registered before m3
      {"system after a set added by a later plugin",
       [](App& app, Names& t) {
         // late names set s before any member exists; the next AddSystems call fills s, and the
         // edge is resolved only when the schedule is built.
         app.AddSystems(korrin::Update, Mark(t, "late").After("s"), Mark(t, "other"));
         app.AddSystems(korrin::Update, Mark(t, "member").InSet("s"));
       },
       {"other", "member", "late"}},
      {"set after set",
       [](App& app, Names& t) {
         app.AddSystems(korrin::Update, Mark(t, "b1").InSet("b"), Mark(t, "a1").InSet("a"),
                        Mark(t, "b2").InSet("b"));
         // Every member of b waits for every member of a, so a1 moves ahead of b1 although it was
         // registered after it.
         app.ConfigureSets(korrin::Update, SystemSet("b").After("a"));
       },
       {"a1", "b1", "b2"}},
      {"a set without members orders nothing",
       [](App& app, Names& t) {
         auto b = Mark(t, "B");
         app.AddSystems(korrin::Update, b, Mark(t, "A").After("empty"));
         // empty never gets members, so neither edge through it links anything; B then A is plain
         // registration order and no cycle is reported.
         app.ConfigureSets(korrin::Update, SystemSet("empty").After(b));
       },
       {"B", "A"}},
      {"chain reorders configurations registered the other way",
       [](App& app, Names& t) {
         auto a = Mark(t, "A"), b = Mark(t, "B"), c = Mark(t, "C");
         // Chain is called before the systems are added and gives b an After edge on c and a one
         // on b, so registration order a, b, c comes out reversed.
         Chain(c, b, a);
         app.AddSystems(korrin::Update, a, b, c);
       },
       {"C", "B", "A"}},
      {"group in a set ordered by the set",
       [](App& app, Names& t) {
         app.AddSystems(korrin::Update, Mark(t, "X"),
                        korrin::Group(Mark(t, "g1"), Mark(t, "g2")).InSet("g").InSet("g"));
         // Before("none") names a set that never gets members and adds nothing; Before("x") is met
         // by x1, added only after this configuration.
         app.ConfigureSets(korrin::Update, SystemSet("g").Before("none"), SystemSet("g").Before("x"));
         app.AddSystems(korrin::Update, Mark(t, "x1").InSet("x"));
       },
       {"X", "g1", "g2", "x1"}},
  };
  for (const Case& c : cases) {
    // A fresh App per case, so no system or set carries over between cases.
    App app;
    Names trace;
    c.setup(app, trace);
    EXPECT_EQ(RunOnce(app, trace), c.want) << c.what;
  }
}

TEST(ScheduleOrder, ChainRecordsOneAfterLabelPerLaterMember) {
  App app;
  Names trace;
  // Chains of zero and one member add nothing; a configuration in two chains carries both.
  auto a = Mark(trace, "A"), b = Mark(trace, "B"), c = Mark(trace, "C");
  EXPECT_TRUE(Chain().systems.empty());
  Chain(a);
  Chain(c, a);
  Chain(b, c);
  app.AddSystems(korrin::Update, a, b, c);
  // The two chains give A after C and C after B, so the run is B, C, A, the reverse of
  // registration; Chain(a) alone added no edge.
  EXPECT_EQ(RunOnce(app, trace), (Names{"B", "C", "A"}));
}

TEST(ScheduleErrors, FatalTextsAreExact) {
  struct Case {
    const char* what;
    std::function<void(App&)> setup;
    std::string want;
  };
  // One trace serves all cases, since only the stop messages are compared.
  Names t;
  const std::vector<Case> cases = {
      {"added twice",
       [&](App& app) {
         auto a = Mark(t, "A");
         app.AddSystems(korrin::Update, a);
         // The same configuration in two different schedules still counts as added twice.
         app.AddSystems(korrin::PostUpdate, a);
       },
       "korrin: system \"A\" was added twice"},
      {"added twice in one group",
       [&](App& app) {
         auto a = Mark(t, "A");
         app.AddSystems(korrin::Update, korrin::Group(a, a));
       },
       "korrin: system \"A\" was added twice"},
      {"system ordered against a system of another schedule",
       [&](App& app) {
         auto a = Mark(t, "A");
         app.AddSystems(korrin::PostUpdate, a);
         app.AddSystems(korrin::Update, Mark(t, "B").After(a));
         // The cross-schedule check happens when the schedule is built, so Tick is needed to reach
         // the stop.
         app.Tick({});
       },
       "korrin: system \"B\" is ordered against system \"A\", which is not in schedule Update"},
      {"set ordered against a system never added",
       [&](App& app) {
         auto a = Mark(t, "A");
         app.AddSystems(korrin::Update, Mark(t, "B").InSet("s"));
         app.ConfigureSets(korrin::Update, SystemSet("s").Before(a));
         app.Tick({});
       },
       "korrin: set \"s\" is ordered against system \"A\", which is not in schedule Update"},
      {"cycle with a follower",
       [&](App& app) {
         auto a = Mark(t, "A"), b = Mark(t, "B");
         a.Before(b);
         b.Before(a);
         // A and B form the cycle, and C, which follows A, is named in the message too, while D,
         // with no edges, is not.
         app.AddSystems(korrin::Update, Mark(t, "D"), a, b, Mark(t, "C").After(a));
         app.Tick({});
       },
       "korrin: ordering cycle in schedule Update between systems \"A\", \"B\", \"C\""},
      {"system before itself through its own set",
       [&](App& app) {
         app.AddSystems(korrin::FixedUpdate, Mark(t, "S").InSet("s").Before("s"));
         // S is in s and before s, so it is before itself; 20 ms is expected to be enough for
         // FixedUpdate to run once.
         app.Tick(std::chrono::milliseconds(20));
       },
       "korrin: ordering cycle in schedule FixedUpdate between systems \"S\""},
      {"names are quoted with escapes",
       [&](App& app) {
         auto a = Mark(t, "say \"hi\"");
         // The name's quote marks come out backslash-escaped in the message.
         app.AddSystems(korrin::Update, a, a);
       },
       "korrin: system \"say \\\"hi\\\"\" was added twice"},
  };
  for (const Case& c : cases) {
    App app;
    // A case that throws no Stop yields "<no stop>", which fails the comparison with a readable
    // value.
    EXPECT_EQ(StopMessage([&] { c.setup(app); }), c.want) << c.what;
  }
}

TEST(ScheduleErrors, OrderingErrorsStopAtTheFirstRunNotAtAddSystems) {
  App app;
  Names t;
  auto a = Mark(t, "A");
  app.AddSystems(korrin::Update, Mark(t, "B").After(a));  // A may still come
  app.AddSystems(korrin::Update, a);
  // At the first Tick A is present in Update, so the After edge on it resolves and nothing stops.
  EXPECT_EQ(StopMessage([&] { app.Tick({}); }), "<no stop>");
  // B was registered first but runs after A.
  EXPECT_EQ(t, (Names{"A", "B"}));
}

// A condition whose calls are counted and whose answer is set by the test.
struct Gate {
  // Incremented on each evaluation of the condition.
  int calls = 0;
  // Incremented on each binding of the parameter, to show binding happens once.
  int inits = 0;
  bool open = true;
};
struct CountedParam {
  Gate* gate = nullptr;
  void InitParam(korrin::ecs::World& w) {
    // The Gate is read from the world's resources, so it must be inserted before the first run
    // binds this parameter.
    gate = w.Resource<Gate>();
    ++gate->inits;
  }
};
korrin::ConditionPtr GateCondition() {
  return korrin::Cond1([](CountedParam* p) {
    ++p->gate->calls;
    return p->gate->open;
  });
}

TEST(ScheduleGates, ClosedGateSkipsEveryMemberAndIsCheckedOncePerRun) {
  App app;
  auto gate = std::make_shared<Gate>();
  gate->open = false;
  // The test keeps its own pointer to the Gate, reading the counts and changing open after
  // insertion.
  app.InsertResource(korrin::R(gate));
  Names t;
  app.AddSystems(korrin::FixedUpdate, Mark(t, "m1").InSet("g"), Mark(t, "free"), Mark(t, "m2").InSet("g"),
                 Mark(t, "m3").InSet("g"));
  app.ConfigureSets(korrin::FixedUpdate, korrin::SetConfig("g").RunIf(GateCondition()));
  app.Tick(std::chrono::milliseconds(40));  // two fixed steps
  // free is outside g and runs every step; the closed gate drops m1, m2 and m3.
  EXPECT_EQ(t, (Names{"free", "free"}));
  // Two calls for three gated members over two steps: the gate is not asked once per member.
  EXPECT_EQ(gate->calls, 2);  // once per run of the schedule
  gate->open = true;
  t.clear();
  app.Tick(std::chrono::milliseconds(10));  // one step
  // With the gate open the members run in registration order, with free in its place among them.
  EXPECT_EQ(t, (Names{"m1", "free", "m2", "m3"}));
  EXPECT_EQ(gate->calls, 3);
  // One binding across three runs over two Ticks.
  EXPECT_EQ(gate->inits, 1);
}

TEST(ScheduleGates, GateSeesCommandsOfTheSystemBeforeItAndNoFlushFollowsASkip) {
  struct Counted {};
  App app;
  std::vector<std::size_t> seen;
  // The gate queues a spawn itself: with no flush after the skipped member, that spawn waits for
  // the flush after the next system that runs.
  auto gate = korrin::Cond1([&seen](korrin::StoreAccess* w) {
    // Records the entity count the gate sees; returning false skips the only member of g.
    seen.push_back((*w)->EntityCount());
    return false;
  });
  auto spawner = korrin::Cond1([](korrin::Commands* c) {
    c->Spawn();
    return false;
  });
  auto count = [&seen](korrin::StoreAccess* w) { seen.push_back((*w)->EntityCount()); };
  app.AddSystems(korrin::Update, korrin::Fn1([](korrin::Commands* c) { c->Spawn(korrin::C(Counted{})); }),
                 korrin::Fn0([] {}).InSet("g"),      // gate called here: sees 1
                 korrin::Fn0([] {}).RunIf(spawner),  // skipped: queues a spawn
                 korrin::Fn1(count),                 // no flush yet: sees 1
                 korrin::Fn1(count));                // flushed after the last: 2
  app.ConfigureSets(korrin::Update, korrin::SetConfig("g").RunIf(gate));
  app.Tick({});
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 1, 2}));
}

TEST(ScheduleGates, LaterGatesAndOwnConditionsAreNotCheckedBehindAClosedGate) {
  App app;
  int second = 0, own = 0;
  auto closed = korrin::Cond0([] { return false; });
  // Builds a condition that counts its calls through the referenced int and answers true, so any
  // nonzero count shows it was evaluated.
  auto counted = [](int& n) { return korrin::Cond0([&n] { return ++n, true; }); };
  app.AddSystems(
      korrin::Update,
      korrin::Fn0([] { FAIL() << "ran behind a closed gate"; }).InSet("first", "second").RunIf(counted(own)));
  app.ConfigureSets(korrin::Update, korrin::SetConfig("first").RunIf(closed),
                    korrin::SetConfig("second").RunIf(counted(second)));
  app.Tick({});
  EXPECT_EQ(second, 0);
  EXPECT_EQ(own, 0);
}

TEST(ScheduleGates, TwoConditionsOnASetCloseItWhenEitherIsFalse) {
  for (const auto& [x, y, runs] :
       {std::tuple{true, true, 1}, std::tuple{true, false, 0}, std::tuple{false, true, 0}}) {
    App app;
    int n = 0;
    // Plain copies of the structured bindings, since lambdas cannot capture structured bindings
    // before C++20.
    const bool a = x, b = y;
    app.AddSystems(korrin::Update, korrin::Fn0([&n] { ++n; }).InSet("s"));
    app.ConfigureSets(korrin::Update, korrin::SetConfig("s").RunIf(korrin::Cond0([a] { return a; }),
                                                                   korrin::Cond0([b] { return b; })));
    app.Tick({});
    // Only the true, true case runs the member.
    EXPECT_EQ(n, runs);
  }
}

TEST(ScheduleGates, AGateOfASetWithoutMembersIsStillBound) {
  App app;
  auto gate = std::make_shared<Gate>();
  app.InsertResource(korrin::R(gate));
  app.AddSystems(korrin::Update, korrin::Fn0([] {}));
  // The set nobody never gets members, yet its condition's parameter is expected to be bound once
  // and the condition never called.
  app.ConfigureSets(korrin::Update, korrin::SetConfig("nobody").RunIf(GateCondition()));
  app.Tick({});
  EXPECT_EQ(gate->inits, 1);
  EXPECT_EQ(gate->calls, 0);
}

// A parameter that logs its binding.
struct Bind {
  // Set by the test before the first run; InitParam writes through it, so it must point at a live
  // vector whenever binding happens.
  static inline std::vector<std::string>* log = nullptr;
  void InitParam(korrin::ecs::World&) { log->push_back("bind"); }
};

TEST(ScheduleBuild, SystemsAddedLaterAreBoundAtTheNextRunAndOnlyOnce) {
  App app;
  std::vector<std::string> binds;
  Bind::log = &binds;
  Names t;
  app.AddSystems(korrin::Update, korrin::Fn1([&t](Bind*) { t.push_back("old"); }));
  app.Tick({});
  app.AddSystems(korrin::Update,
                 korrin::Fn1([&t](Bind*) { t.push_back("new"); }).Before(korrin::SystemSet("x")),
                 Mark(t, "first").Before("x").InSet("y"));
  app.ConfigureSets(korrin::Update, SystemSet("x").After("y"));
  app.AddSystems(korrin::Update, Mark(t, "x").InSet("x"));
  t.clear();
  app.Tick({});
  // Two bindings, old at the first Tick and new at the second; old is not bound again.
  EXPECT_EQ(binds.size(), 2u);
  // old has no edges and runs first; new and first both precede set x, whose member x also follows
  // set y, the set first belongs to.
  EXPECT_EQ(t, (Names{"old", "new", "first", "x"}));
}

TEST(ScheduleConditions, ResourceExistsFollowsTheResource) {
  struct Thing {};
  App app;
  int runs = 0;
  // The condition is checked on every run, so inserting Thing between ticks turns the system on.
  app.AddSystems(korrin::Update, korrin::Fn0([&runs] { ++runs; }).RunIf(korrin::ResourceExists<Thing>()));
  app.Tick({});
  EXPECT_EQ(runs, 0);
  app.InsertResource(Thing{});
  app.Tick({});
  EXPECT_EQ(runs, 1);
}

TEST(ScheduleConditions, AConditionSharedBySystemsIsBoundOnce) {
  App app;
  auto gate = std::make_shared<Gate>();
  app.InsertResource(korrin::R(gate));
  auto c = GateCondition();
  // One ConditionPtr shared by two systems.
  app.AddSystems(korrin::Update, korrin::Fn0([] {}).RunIf(c), korrin::Fn0([] {}).RunIf(c));
  app.Tick({});
  // The shared condition's parameter is bound once, not once per system.
  EXPECT_EQ(gate->inits, 1);
  EXPECT_EQ(gate->calls, 2);  // own conditions are checked per system
}

TEST(SystemNames, DefaultNamesAreModuleDotFunction) {
  EXPECT_EQ(korrin::Fn0<korrin_test::sched::propagate>().Name(), "sched.propagate");
  EXPECT_EQ(korrin::Fn1<&korrin_test::sched::bound>().Name(), "sched.bound");
  EXPECT_EQ(korrin::Fn0<korrin_test::sched::hidden>().Name(), "sched.hidden");
  // A lambda has no function name, so it gets the fallback name.
  EXPECT_EQ(korrin::Fn0([] {}).Name(), "system");
  auto c = korrin::Fn0<korrin_test::sched::propagate>();
  // Named replaces the default name on this configuration.
  c.Named("x");
  EXPECT_EQ(c.Name(), "x");
}

}  // namespace
