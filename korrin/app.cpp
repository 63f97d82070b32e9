// The application: plugins, the fixed order of schedules, the fixed-step loop and clean-up.
#include <algorithm>

#include "korrin/korrin.h"

namespace korrin {

namespace {

constexpr ScheduleName startupSchedules[] = {PreStartup, Startup, PostStartup, StateTransition};
constexpr ScheduleName preFixedSchedules[] = {First, PreUpdate, StateTransition};
constexpr ScheduleName fixedSchedules[] = {FixedFirst, FixedPreUpdate, FixedUpdate, FixedPostUpdate,
                                           FixedLast};
constexpr ScheduleName postFixedSchedules[] = {Update, PostUpdate, Render, Last};

// A stall of any length yields at most this much game time per frame.
constexpr Duration maxFrameDelta{250'000'000};

float seconds(Duration d) {
  const std::int64_t n = d.count();
  const std::int64_t whole = n / 1'000'000'000;
  const std::int64_t rest = n % 1'000'000'000;
  return static_cast<float>(static_cast<double>(whole) + static_cast<double>(rest) / 1e9);
}

Duration monotonicNow() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

float Time::DeltaSecs() const { return seconds(delta); }

float Time::ElapsedSecs() const { return seconds(elapsed); }

float FixedTime::Overstep() const {
  if (Timestep.count() <= 0) return 0;
  return static_cast<float>(accumulated.count()) / static_cast<float>(Timestep.count());
}

void RunOnce(App& app) { app.Update(); }

std::unique_ptr<App> New() { return std::make_unique<App>(); }

App::App()
    : runner_(RunOnce),
      commands_(std::make_shared<commandQueue>()),
      events_(std::make_shared<eventRegistry>()),
      time_(std::make_shared<korrin::Time>()),
      fixed_(std::make_shared<FixedTime>()),
      exit_(std::make_shared<AppExit>()),
      statsClock_(monotonicNow) {
  World.AddResource(commands_);
  World.AddResource(events_);
  World.AddResource(time_);
  World.AddResource(fixed_);
  World.AddResource(exit_);
  flushFn_ = [this] { flush(); };
}

App::~App() = default;

void App::addPlugin(std::shared_ptr<Plugin> plugin) {
  plugins_.push_back(plugin);
  plugin->Build(*this);
}

korrin::Schedule& App::Schedule(ScheduleName label) {
  auto it = schedules_.find(label.String());
  if (it != schedules_.end()) return *it->second;
  std::string name(label.String());
  auto s = std::make_unique<korrin::Schedule>(name);
  korrin::Schedule& ref = *s;
  schedules_.emplace(name, std::move(s));
  created_.push_back(std::move(name));
  return ref;
}

void App::SetRunner(Runner runner) { runner_ = std::move(runner); }

void App::SetStatsClock(StatsClock clock) { statsClock_ = clock != nullptr ? clock : monotonicNow; }

void App::RunSchedule(ScheduleName label) {
  auto it = schedules_.find(label.String());
  if (it == schedules_.end()) return;
  const Duration t0 = statsClock_();
  it->second->run(World, flushFn_);
  const Duration spent = statsClock_() - t0;
  // A frame runs about a dozen schedules: a scan beats a map, and the vector's storage is reused.
  const std::string_view name = it->second->Name();
  for (FrameStats::schedule& s : stats_.schedules) {
    if (s.name == name) {
      s.time += spent;
      s.runs += 1;
      return;
    }
  }
  stats_.schedules.push_back({name, spent, 1});
}

bool App::ShouldExit() const { return exit_->Requested; }

void App::finish() {
  if (finished_) return;
  finished_ = true;
  // Plugins added by a Finish are not finished.
  const std::size_t n = plugins_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::shared_ptr<Plugin> p = plugins_[i];
    if (auto* f = dynamic_cast<PluginFinisher*>(p.get())) f->Finish(*this);
  }
}

void App::Run() {
  finish();
  try {
    if (runner_) runner_(*this);
  } catch (...) {
    Cleanup();
    throw;
  }
  Cleanup();
}

void App::Startup() {
  if (started_) return;
  finish();
  started_ = true;  // before the schedules, so a nested call does nothing
  for (const ScheduleName label : startupSchedules) RunSchedule(label);
  // Start-up time never counts into the first frame.
  lastUpdate_ = std::chrono::steady_clock::now();
}

void App::Update() {
  Startup();
  const auto now = std::chrono::steady_clock::now();
  const Duration dt = std::chrono::duration_cast<Duration>(now - lastUpdate_);
  lastUpdate_ = now;
  Tick(dt);
}

void App::Tick(Duration dt) {
  Startup();
  stats_.frame = time_->frame;
  stats_.fixedSteps = 0;
  stats_.schedules.clear();
  dt = std::clamp(dt, Duration{0}, maxFrameDelta);
  time_->delta = dt;
  time_->elapsed += dt;
  events_->update();
  for (const ScheduleName label : preFixedSchedules) RunSchedule(label);
  runFixed(dt);
  for (const ScheduleName label : postFixedSchedules) RunSchedule(label);
  time_->frame += 1;
}

void App::runFixed(Duration dt) {
  FixedTime& f = *fixed_;
  if (f.Timestep.count() <= 0) return;
  f.accumulated += dt;
  if (f.accumulated < f.Timestep) return;
  const Duration frameDelta = time_->delta;
  const Duration frameElapsed = time_->elapsed;
  time_->fixed = true;
  // A system may turn the loop off from inside a step; a zero step must not spin forever.
  while (f.Timestep.count() > 0 && f.accumulated >= f.Timestep) {
    f.accumulated -= f.Timestep;
    f.elapsed += f.Timestep;
    time_->delta = f.Timestep;
    time_->elapsed = f.elapsed;
    stats_.fixedSteps += 1;
    for (const ScheduleName label : fixedSchedules) RunSchedule(label);
  }
  time_->delta = frameDelta;
  time_->elapsed = frameElapsed;
  time_->fixed = false;
}

void App::flush() {
  if (!commands_->empty()) commands_->apply(World);
  // Resources replaced while the system ran may go now that it has ended.
  if (!commands_->retired.empty()) commands_->retired.clear();
}

void App::Cleanup() {
  if (cleanedUp_) return;
  cleanedUp_ = true;  // first, so a nested or second call does nothing
  for (std::size_t i = created_.size(); i-- > 0;) {
    schedules_.find(created_[i])->second->cleanup(World);
  }
  // Plugins added during clean-up are not cleaned up.
  for (std::size_t i = plugins_.size(); i-- > 0;) {
    const std::shared_ptr<Plugin> p = plugins_[i];
    if (auto* c = dynamic_cast<PluginCleaner*>(p.get())) c->Cleanup(*this);
  }
}

}  // namespace korrin
