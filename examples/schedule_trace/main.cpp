// schedule_trace: which schedules one application runs, frame by frame, with no window.
//
// A plugin puts one tracing system into each of the fifteen engine schedules. The program starts
// the application up, then steps three frames of 10 ms, 10 ms and 250 ms through the test seam
// `App::Tick`, and prints after each what ran: the start-up schedules once, then every frame's
// sequence with the fixed steps that the accumulated time allowed (1/60 s each) and the
// nanoseconds left over for the next frame.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "korrin/korrin.h"

namespace {

using namespace std::chrono_literals;

// What ran since the last print (resource).
struct Trace {
  std::vector<std::string> ran;  // schedule labels, in order
  int fixedSteps = 0;            // runs of FixedFirst
};

// Adds a system to every schedule that records the schedule's label.
struct TracePlugin : korrin::Plugin {
  void Build(korrin::App& app) override {
    app.InitResource(Trace{});
    for (const korrin::ScheduleName label :
         {korrin::PreStartup, korrin::Startup, korrin::PostStartup, korrin::StateTransition, korrin::First,
          korrin::PreUpdate, korrin::FixedFirst, korrin::FixedPreUpdate, korrin::FixedUpdate,
          korrin::FixedPostUpdate, korrin::FixedLast, korrin::Update, korrin::PostUpdate, korrin::Render,
          korrin::Last}) {
      const std::string name(label.String());
      app.AddSystems(label, korrin::Fn1([name](korrin::Res<Trace>* trace) {
                              trace->Get()->ran.push_back(name);
                              if (name == "FixedFirst") ++trace->Get()->fixedSteps;
                            }).Named("trace." + name));
    }
  }
};

// The labels joined by blanks; a run of identical fixed steps is shown once with its count.
std::string Sequence(const std::vector<std::string>& ran) {
  std::string out, block, last;
  int repeats = 0;
  auto flushBlock = [&] {
    if (repeats == 0) return;
    out += " [" + last + "]";
    if (repeats > 1) out += " x" + std::to_string(repeats);
    repeats = 0;
  };
  for (const std::string& name : ran) {
    if (name.starts_with("Fixed")) {
      block += (block.empty() ? "" : " ") + name;
      if (name != "FixedLast") continue;
      if (repeats > 0 && block != last) flushBlock();
      last = block;
      ++repeats;
      block.clear();
      continue;
    }
    flushBlock();
    out += " " + name;
  }
  flushBlock();
  return out;
}

}  // namespace

int main() {
  korrin::App app;
  app.AddPlugins(TracePlugin{});
  Trace& trace = *app.World.Resource<Trace>();

  app.Startup();
  std::printf("start-up:%s\n", Sequence(trace.ran).c_str());

  for (const korrin::Duration dt :
       {korrin::Duration(10ms), korrin::Duration(10ms), korrin::Duration(250ms)}) {
    trace = Trace{};
    app.Tick(dt);
    const auto& fixed = *app.World.Resource<korrin::FixedTime>();
    std::printf("frame of %lld ms:%s; fixed steps %d; left %lld ns\n", static_cast<long long>(dt / 1ms),
                Sequence(trace.ran).c_str(), trace.fixedSteps,
                static_cast<long long>(fixed.accumulated.count()));
  }
  return 0;
}
