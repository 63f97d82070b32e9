// The application: frame order, fixed-step loop, clamping, start-up, plugins and clean-up.
#include <gtest/gtest.h>

#include "korrin/korrin.h"
#include "tests/korrin/testing.h"

using namespace std::chrono_literals;
using korrin::App;
using korrin::Duration;
using korrin_test::Mark;
using korrin_test::StopMessage;

namespace {

constexpr korrin::ScheduleName allSchedules[] = {
    korrin::PreStartup,  korrin::Startup,         korrin::PostStartup, korrin::StateTransition,
    korrin::First,       korrin::PreUpdate,       korrin::FixedFirst,  korrin::FixedPreUpdate,
    korrin::FixedUpdate, korrin::FixedPostUpdate, korrin::FixedLast,   korrin::Update,
    korrin::PostUpdate,  korrin::Render,          korrin::Last};

// Counts runs of FixedUpdate.
int AddFixedCounter(App& app, int& count) {
  app.AddSystems(korrin::FixedUpdate, korrin::Fn0([&count] { ++count; }));
  return 0;
}

TEST(App, OneFrameRunsTheSchedulesInTheirFixedOrder) {
  App app;
  std::vector<std::string> trace;
  // Registered in reverse so creation order cannot be what orders the frame.
  for (auto it = std::rbegin(allSchedules); it != std::rend(allSchedules); ++it) {
    app.AddSystems(*it, Mark(trace, std::string(it->String())));
  }
  app.Tick(20ms);  // start-up, then one frame with exactly one fixed step
  // StateTransition shows up twice in the first frame: once right after PostStartup and again
  // between PreUpdate and FixedFirst. Later frames keep only the second one.
  const std::vector<std::string> want = {
      "PreStartup",     "Startup",     "PostStartup",     "StateTransition",
      "First",          "PreUpdate",   "StateTransition", "FixedFirst",
      "FixedPreUpdate", "FixedUpdate", "FixedPostUpdate", "FixedLast",
      "Update",         "PostUpdate",  "Render",          "Last"};
  EXPECT_EQ(trace, want);
  trace.clear();
  app.Tick(0ms);  // no start-up again, no fixed step (3,333,334 ns left)
  const std::vector<std::string> second = {"First",  "PreUpdate", "StateTransition", "Update", "PostUpdate",
                                           "Render", "Last"};
  EXPECT_EQ(trace, second);
}

// One row of the fixed-step table. The timestep is 16,666,666 ns, and Tick clamps the frame delta
// to 0..250 ms before adding it to accumulated.
struct FixedCase {
  Duration accumulated;  // left over before the frame
  Duration dt;           // the frame's delta as given to Tick
  int steps;             // fixed steps the frame runs
  Duration left;         // accumulated afterwards
};

class FixedStep : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedStep, RunsWholeStepsAndKeepsTheRest) {
  const FixedCase c = GetParam();
  App app;
  int steps = 0;
  AddFixedCounter(app, steps);
  // Start-up runs here, before accumulated is preset, so the Tick below only runs the frame.
  app.Startup();
  app.World.Resource<korrin::FixedTime>()->accumulated = c.accumulated;
  app.Tick(c.dt);
  EXPECT_EQ(steps, c.steps);
  // The stats must agree with the counter, so fixedSteps counts every step the loop ran.
  EXPECT_EQ(app.Stats().fixedSteps, c.steps);
  EXPECT_EQ(app.World.Resource<korrin::FixedTime>()->accumulated.count(), c.left.count());
}

// Third row: 16 ms + 250 ms = 266,000,000 ns. Fifteen steps take 249,999,990 ns and leave
// 16,000,010 ns, while a sixteenth would need 266,666,656 ns. Fourth row: 16,666,665 + 250,000,000
// = 266,666,665 ns, so sixteen steps fit with 9 ns left.
INSTANTIATE_TEST_SUITE_P(Table, FixedStep,
                         testing::Values(FixedCase{0ns, 10ms, 0, 10ms},             // below one step
                                         FixedCase{10ms, 10ms, 1, 3'333'334ns},     // second 10 ms frame
                                         FixedCase{16ms, 250ms, 15, 16'000'010ns},  // 266 ms - 15 steps
                                         FixedCase{16'666'665ns, 250ms, 16, 9ns},   // the most steps
                                         FixedCase{0ns, 1s, 15, 10ns},              // clamped to 250 ms
                                         FixedCase{5ms, -5ms, 0, 5ms},              // clamped to 0
                                         FixedCase{0ns, 16'666'666ns, 1, 0ns}));    // exactly one step

// The stats clock of the test below: systems move it on by what they "cost".
Duration fakeNow{};
// Returns the global, so systems that add to fakeNow decide exactly what each schedule is measured
// to take.
Duration fakeClock() { return fakeNow; }

TEST(App, StatsHoldTheLastFramesStepsAndEachScheduleTime) {
  App app;
  app.SetStatsClock(fakeClock);
  auto cost = [](Duration d) { return korrin::Fn0([d] { fakeNow += d; }); };
  app.AddSystems(korrin::Startup, cost(100ms));
  app.AddSystems(korrin::First, cost(1ms));
  app.AddSystems(korrin::FixedUpdate, cost(2ms));
  // Render holds two systems costing 8 ms together, yet its runs stays 1, so runs counts schedule
  // runs rather than systems.
  app.AddSystems(korrin::Render, cost(5ms), cost(3ms));
  app.Schedule(korrin::Update);  // runs, empty
  struct Want {
    std::string_view name;
    Duration time;
    int runs;
  };
  // The stats list only the schedules that exist and ran in the frame, in frame order. Labels such
  // as PreUpdate never get a schedule here, so they never appear.
  auto check = [&app](int steps, std::uint64_t frame, const std::vector<Want>& want) {
    const korrin::FrameStats& s = app.Stats();
    EXPECT_EQ(s.fixedSteps, steps);
    EXPECT_EQ(s.frame, frame);
    ASSERT_EQ(s.schedules.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(s.schedules[i].name, want[i].name) << i;
      EXPECT_EQ(s.schedules[i].time, want[i].time) << want[i].name;
      EXPECT_EQ(s.schedules[i].runs, want[i].runs) << want[i].name;
    }
  };
  // 40,000,000 ns holds two steps of 16,666,666 ns and leaves 6,666,668 ns. The first frame is
  // numbered 0.
  app.Tick(40ms);  // start-up (not counted), then two fixed steps
  check(2, 0, {{"First", 1ms, 1}, {"FixedUpdate", 4ms, 2}, {"Update", 0ms, 1}, {"Render", 8ms, 1}});
  app.Tick(0ms);  // no step: the fixed schedule drops out, nothing carries over
  check(0, 1, {{"First", 1ms, 1}, {"Update", 0ms, 1}, {"Render", 8ms, 1}});
  // 6,666,668 + 250,000,000 = 256,666,668 ns holds fifteen steps (249,999,990 ns) with 6,666,678
  // ns left, so FixedUpdate takes 15 × 2 ms.
  app.Tick(250ms);  // fifteen steps in one frame
  check(15, 2, {{"First", 1ms, 1}, {"FixedUpdate", 30ms, 15}, {"Update", 0ms, 1}, {"Render", 8ms, 1}});
}

TEST(App, TwoFramesOfTenMillisecondsLeaveAFifthOfAStep) {
  App app;
  int steps = 0;
  AddFixedCounter(app, steps);
  app.Tick(10ms);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(app.World.Resource<korrin::FixedTime>()->accumulated, 10ms);
  app.Tick(10ms);
  EXPECT_EQ(steps, 1);
  // 20,000,000 − 16,666,666 = 3,333,334 ns remain, and 3,333,334 / 16,666,666 ≈ 0.2 of a step.
  EXPECT_NEAR(app.World.Resource<korrin::FixedTime>()->Overstep(), 0.2f, 1e-4f);
}

TEST(App, FrameDeltaIsClamped) {
  struct Case {
    Duration dt, delta;
  };
  // −5 ms clamps to 0 and 1 s to 250 ms. 250 ms is the bound itself, and 7 ms passes unchanged.
  for (const Case c : {Case{-5ms, 0ms}, Case{1s, 250ms}, Case{250ms, 250ms}, Case{7ms, 7ms}}) {
    App app;
    // A first tick of 3 ms makes the totals predictable: after two ticks frame is 2 and elapsed is
    // 3 ms plus the clamped delta.
    app.Tick(3ms);
    app.Tick(c.dt);
    const korrin::Time& t = *app.World.Resource<korrin::Time>();
    EXPECT_EQ(t.delta, c.delta) << c.dt.count();
    EXPECT_EQ(t.elapsed, 3ms + c.delta) << c.dt.count();
    EXPECT_EQ(t.frame, 2u);
  }
}

TEST(App, FixedStepsSeeTheFixedClockAndUpdateSeesTheFrame) {
  App app;
  std::vector<std::tuple<float, bool, Duration>> seen;
  // Both schedules read the same Time resource. Inside FixedUpdate it reports the fixed step
  // (fixed set, a 16,666,666 ns delta, elapsed moving one step at a time); in Update it reports
  // the frame's own 40 ms.
  auto look = [&seen](korrin::Res<korrin::Time>* t) {
    seen.emplace_back(t->Get()->DeltaSecs(), t->Get()->fixed, t->Get()->elapsed);
  };
  app.AddSystems(korrin::FixedUpdate, korrin::Fn1(look));
  app.AddSystems(korrin::Update, korrin::Fn1(look));
  app.Tick(40ms);  // two steps
  // Two fixed steps and one Update run give three entries, with the fixed ones first.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(std::get<0>(seen[0]), 0.0166667f, 1e-6f);
  EXPECT_TRUE(std::get<1>(seen[0]));
  EXPECT_EQ(std::get<2>(seen[0]), 16'666'666ns);
  EXPECT_EQ(std::get<2>(seen[1]), 33'333'332ns);
  EXPECT_NEAR(std::get<0>(seen[2]), 0.04f, 1e-7f);
  EXPECT_FALSE(std::get<1>(seen[2]));
  EXPECT_EQ(std::get<2>(seen[2]), 40ms);
}

TEST(App, ZeroTimestepTurnsTheFixedLoopOff) {
  App app;
  int steps = 0;
  AddFixedCounter(app, steps);
  auto* fixed = app.World.Resource<korrin::FixedTime>();
  fixed->accumulated = 5ms;
  // With a zero timestep, the frame's delta is not added to accumulated, and Overstep reports 0.
  fixed->Timestep = 0ns;
  app.Tick(250ms);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(fixed->accumulated, 5ms);
  EXPECT_EQ(fixed->Overstep(), 0.0f);
}

TEST(App, ASystemThatTurnsTheLoopOffInsideAStepEndsTheLoop) {
  App app;
  int steps = 0;
  app.AddSystems(korrin::FixedUpdate, korrin::Fn1([&steps](korrin::Res<korrin::FixedTime>* f) {
                   ++steps;
                   f->Get()->Timestep = 0ns;
                 }));
  // 250 ms would allow fifteen steps, but the timestep zeroed inside the first step ends the loop
  // there.
  app.Tick(250ms);
  EXPECT_EQ(steps, 1);
}

TEST(App, StartupRunsOnceWhicheverCallComesFirst) {
  // first picks which of Startup, Update or Tick comes first. Any of them runs start-up, and the
  // calls after it must not repeat it.
  for (int first = 0; first < 3; ++first) {
    App app;
    int startups = 0;
    app.AddSystems(korrin::Startup, korrin::Fn0([&startups] { ++startups; }));
    if (first == 0) app.Startup();
    if (first == 1) app.Update();
    if (first == 2) app.Tick(1ms);
    app.Startup();
    app.Update();
    app.Tick(1ms);
    EXPECT_EQ(startups, 1) << first;
  }
}

TEST(App, RunWithTheDefaultRunnerPerformsOneUpdateThenCleansUp) {
  App app;
  // The default runner supplies the delta itself, so only the 250 ms clamp bound can be checked.
  app.Run();
  const korrin::Time& t = *app.World.Resource<korrin::Time>();
  EXPECT_EQ(t.frame, 1u);
  EXPECT_LE(t.delta, 250ms);
}

// A system that records its clean-up.
class CleanedSystem : public korrin::System, public korrin::SystemCleanup {
 public:
  // Holds the log by reference, so the vector must outlive this system.
  CleanedSystem(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  void Init(korrin::ecs::World&) override {}
  void Run(korrin::ecs::World&) override {}
  void Cleanup(korrin::ecs::World&) override { log_.push_back("system " + name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// A plugin that records Build, Finish and Cleanup and may add children.
struct Recorder : korrin::Plugin, korrin::PluginFinisher, korrin::PluginCleaner {
  // log is a pointer, so the copies made when a plugin or its children are added all write to the
  // same vector.
  Recorder(std::vector<std::string>& log, std::string name, std::vector<Recorder> children = {})
      : log(&log), name(std::move(name)), children(std::move(children)) {}
  void Build(App& app) override {
    log->push_back("build " + name);
    // Children are added while their parent builds. They are built right after it and before the
    // next sibling, and Plugins() lists them in that order.
    for (const Recorder& c : children) app.AddPlugins(c);
  }
  void Finish(App&) override { log->push_back("finish " + name); }
  void Cleanup(App&) override { log->push_back("cleanup " + name); }
  std::vector<std::string>* log;
  std::string name;
  std::vector<Recorder> children;
};

TEST(App, PluginsBuildAtOnceAndNestedOnesFollowTheirParent) {
  App app;
  std::vector<std::string> log;
  app.AddPlugins(Recorder(log, "parent", {Recorder(log, "child1"), Recorder(log, "child2")}),
                 Recorder(log, "sibling"));
  app.AddSystems(korrin::Startup, Mark(log, "startup"));
  app.Run();
  // Finish runs for every plugin in build order, after all Builds and before Startup. Clean-up
  // walks the same list backwards.
  const std::vector<std::string> want = {
      "build parent",   "build child1",   "build child2",   "build sibling", "finish parent",
      "finish child1",  "finish child2",  "finish sibling", "startup",       "cleanup sibling",
      "cleanup child2", "cleanup child1", "cleanup parent"};
  EXPECT_EQ(log, want);
  std::vector<std::string> names;
  for (const auto& p : app.Plugins()) names.push_back(dynamic_cast<const Recorder&>(*p).name);
  EXPECT_EQ(names, (std::vector<std::string>{"parent", "child1", "child2", "sibling"}));
}

TEST(App, CleanupRunsSchedulesFromLastCreatedThenPluginsFromLastAdded) {
  App app;
  std::vector<std::string> log;
  // The PluginFunc plugin records nothing, so it leaves no entry in the log.
  app.AddPlugins(Recorder(log, "a"), korrin::PluginFunc([](App&) {}), Recorder(log, "b"));
  app.AddSystems(korrin::Update, korrin::SystemConfig("u1", std::make_unique<CleanedSystem>(log, "u1")),
                 korrin::SystemConfig("u2", std::make_unique<CleanedSystem>(log, "u2")));
  app.AddSystems(korrin::Startup, korrin::SystemConfig("s", std::make_unique<CleanedSystem>(log, "s")));
  // Never run, so it has no order and cleans nothing up.
  app.AddSystems(korrin::ScheduleName("Manual"),
                 korrin::SystemConfig("r", std::make_unique<CleanedSystem>(log, "r")));
  // Start-up and one tick run the Startup and Update schedules. Manual is never run.
  app.Startup();
  app.Tick(1ms);
  // Drops the build and finish entries so only clean-up remains.
  log.clear();
  app.SetRunner([](App&) {});
  // The no-op runner still leads to clean-up inside Run. The explicit Cleanup after it must add
  // nothing, because each entry appears once.
  app.Run();
  app.Cleanup();
  // Schedules are cleaned newest first (Startup before Update), and systems within a schedule in
  // reverse (u2 before u1). Plugins follow, last added first.
  const std::vector<std::string> want = {"system s", "system u2", "system u1", "cleanup b", "cleanup a"};
  EXPECT_EQ(log, want);
}

TEST(App, CleanupRunsWhenAStopLeavesTheRunner) {
  App app;
  std::vector<std::string> log;
  app.AddPlugins(Recorder(log, "p"));
  app.AddSystems(korrin::Update, korrin::Fn0([] { korrin::Fatal("korrin: boom"); }));
  // Fatal stops the run from inside an Update system, and StopMessage returns its text. The
  // plugin's clean-up still runs on the way out.
  EXPECT_EQ(StopMessage([&] { app.Run(); }), "korrin: boom");
  EXPECT_EQ(log.back(), "cleanup p");
}

TEST(App, InitResourceKeepsAndInsertResourceReplaces) {
  struct Settings {
    int value = 0;
  };
  App app;
  auto first = std::make_shared<Settings>(Settings{1});
  app.InsertResource(korrin::R(first));
  // InitResource leaves the existing Settings in place, so the resource is still the object that
  // first points to.
  app.InitResource(korrin::R(Settings{2}));
  EXPECT_EQ(app.World.Resource<Settings>(), first.get());
  // InsertResource puts in a new value; the object first shares is untouched and keeps 1.
  app.InsertResource(Settings{3});
  EXPECT_EQ(app.World.Resource<Settings>()->value, 3);
  EXPECT_EQ(first->value, 1);
}

TEST(App, RunScheduleOfAnUnknownLabelDoesNothing) {
  App app;
  // No systems were added, so neither label has a schedule and both calls return without effect.
  app.RunSchedule(korrin::ScheduleName("Nowhere"));
  app.RunSchedule(korrin::Update);
  SUCCEED();
}

TEST(App, ExitRequestedFromASystemIsSeenAfterTheFrame) {
  App app;
  app.AddSystems(korrin::Update,
                 korrin::Fn1([](korrin::Res<korrin::AppExit>* e) { e->Get()->Requested = true; }));
  EXPECT_FALSE(app.ShouldExit());
  app.Tick(1ms);
  EXPECT_TRUE(app.ShouldExit());
}

}  // namespace
