// korrin: the application framework.
//
// One `App` owns the entity-component world, the schedules of systems, the plugins and the frame
// loop. Plugins register resources, systems, sets and further plugins in `Build`; `Run` hands
// control to the runner (one update by default; the window plugin runs a loop). One frame runs the
// start-up schedules once, then First, PreUpdate, StateTransition, as many fixed steps of 1/60 s
// (FixedFirst .. FixedLast) as the accumulated time allows, then Update, PostUpdate, Render, Last.
// Systems are plain functions of system parameters (`Res`, `Local`, `StoreAccess`, `Commands`, queries,
// `Hierarchy`, event readers and writers, records of these), wrapped by `Fn`; a schedule
// orders them by before/after constraints on systems and named sets, gates them by run conditions
// and applies the deferred commands after every system that ran.
//
// Not here: the window and its loop, input, transforms (korrin/transform), drawing. Everything runs
// on the thread that calls `Run`; misuse stops the program with a message beginning "korrin: ".
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/ecs/ecs.h"

namespace korrin {

class App;

// An entity: index and generation; the zero entity is never alive.
using ecs::Entity;
// The parent relation component; its target, held by the store, is the parent entity.
using ecs::ChildOf;

// A span of time in whole nanoseconds (signed 64 bits).
using Duration = std::chrono::nanoseconds;

// ---- Engine resources ---------------------------------------------------------------------------

// The frame clock (resource). Written by the application only; systems read it.
struct Time {
  Duration delta{};         // this frame's clamped delta [0, 250 ms]; one timestep inside a fixed step
  Duration elapsed{};       // sum of all clamped deltas; the fixed clock inside a fixed step
  std::uint64_t frame = 0;  // frames completed; 0 during start-up and the first frame
  bool fixed = false;       // true only while the fixed schedules run

  // `delta` in seconds.
  float DeltaSecs() const;
  // `elapsed` in seconds.
  float ElapsedSecs() const;
};

// The fixed-step clock (resource).
struct FixedTime {
  Duration Timestep{16'666'666};  // one fixed step (1/60 s); 0 or less turns the fixed loop off
  Duration elapsed{};             // sum of all fixed steps taken
  Duration accumulated{};         // frame time not yet consumed; below `Timestep` between frames

  // How far the frame clock is ahead of the fixed clock, in steps [0, 1); 0 when `Timestep` <= 0.
  float Overstep() const;
};

// The exit flag (resource): once set, the windowed loop stops after the current frame.
struct AppExit {
  bool Requested = false;  // never cleared
};

// What the application measured of its last frame, for performance runs (`App::Stats`). Kept by
// the app rather than the world, so reading it costs no system and measuring it changes no frame.
struct FrameStats {
  // One schedule's share of the frame.
  struct schedule {
    std::string_view name;  // its label; lives as long as the app
    Duration time{};        // summed over its runs in the frame, by the stats clock
    int runs = 0;           // runs in the frame (one per fixed step for the fixed schedules)
  };
  std::uint64_t frame = 0;          // `Time::frame` while the frame ran
  int fixedSteps = 0;               // fixed steps the frame ran
  std::vector<schedule> schedules;  // each schedule that ran, in the order of its first run
};

// The clock the app times schedules by: any monotonic count of nanoseconds.
using StatsClock = Duration (*)();

// ---- Schedule labels ----------------------------------------------------------------------------

// A schedule's label: labels with the same text name the same schedule. The text is only read
// during the call it is passed to.
class ScheduleName {
 public:
  // A label with this text.
  constexpr ScheduleName(std::string_view text) : text_(text) {}
  // The label's text, as messages show it.
  constexpr std::string_view String() const { return text_; }
  friend constexpr bool operator==(ScheduleName a, ScheduleName b) { return a.text_ == b.text_; }

 private:
  std::string_view text_;
};
// Any schedule label.
using ScheduleLabel = ScheduleName;

// The fifteen engine schedules; when each runs is fixed by the application.
inline constexpr ScheduleName PreStartup{"PreStartup"};
inline constexpr ScheduleName Startup{"Startup"};
inline constexpr ScheduleName PostStartup{"PostStartup"};
inline constexpr ScheduleName StateTransition{"StateTransition"};
inline constexpr ScheduleName First{"First"};
inline constexpr ScheduleName PreUpdate{"PreUpdate"};
inline constexpr ScheduleName FixedFirst{"FixedFirst"};
inline constexpr ScheduleName FixedPreUpdate{"FixedPreUpdate"};
inline constexpr ScheduleName FixedUpdate{"FixedUpdate"};
inline constexpr ScheduleName FixedPostUpdate{"FixedPostUpdate"};
inline constexpr ScheduleName FixedLast{"FixedLast"};
inline constexpr ScheduleName Update{"Update"};
inline constexpr ScheduleName PostUpdate{"PostUpdate"};
inline constexpr ScheduleName Render{"Render"};
inline constexpr ScheduleName Last{"Last"};

// ---- Systems and run conditions -----------------------------------------------------------------

// A unit of work a schedule drives: `Init` once (binds parameters), then `Run` any number of times.
class System {
 public:
  virtual ~System() = default;
  // Binds the system to the world; called once, at the first build of its schedule.
  virtual void Init(ecs::World& world) = 0;
  // One run; the world argument is ignored by the wrappers (they stay bound to the Init world).
  virtual void Run(ecs::World& world) = 0;
};

// Optional second interface of a system: undone at application clean-up, in reverse run order.
class SystemCleanup {
 public:
  virtual ~SystemCleanup() = default;
  // Called once at application clean-up.
  virtual void Cleanup(ecs::World& world) = 0;
};

// A run condition: `Init` once per schedule that uses it, then `Check` before the guarded runs.
class Condition {
 public:
  virtual ~Condition() = default;
  // Whether the guarded system or set may run now.
  virtual bool Check(ecs::World& world) = 0;
  // Binds the condition's parameter.
  virtual void Init(ecs::World& world) = 0;
};
// A shared run condition; identity (the object) decides once-only binding.
using ConditionPtr = std::shared_ptr<Condition>;

// ---- System configuration -----------------------------------------------------------------------

class SetConfig;
class SystemConfig;
namespace detail {
struct SystemConfigData;
}

// A named set of systems ("physics.Step"); exists in a schedule exactly when systems there name it.
struct SystemSet {
  std::string name;  // the set's name; two sets with the same name are the same set

  SystemSet(std::string n) : name(std::move(n)) {}
  SystemSet(std::string_view n) : name(n) {}
  SystemSet(const char* n) : name(n) {}

  // A new set configuration: every member runs before every target of the labels.
  template <typename... Ls>
  SetConfig Before(Ls&&... labels) const;
  // A new set configuration: every member runs after every target of the labels.
  template <typename... Ls>
  SetConfig After(Ls&&... labels) const;

  friend bool operator==(const SystemSet& a, const SystemSet& b) { return a.name == b.name; }
};

// The target of a before/after constraint: one system configuration (by identity) or a set name.
class Label {
 public:
  // That one system.
  Label(const SystemConfig& system);
  // Every system of the schedule that belongs to the set.
  Label(SystemSet set);
  // The set with this name.
  Label(const char* set) : Label(SystemSet(set)) {}

 private:
  friend class Schedule;
  std::weak_ptr<detail::SystemConfigData> system_;  // set for a system label
  std::string name_;                                // the set's name, or the system's name when made
  bool isSystem_ = false;
};

// One system with its name, sets, before/after labels and run conditions; made by `Fn`.
// A handle: copies refer to the same configuration, which may be added to one schedule, once.
// Calls change it in place and return it, so they chain.
class SystemConfig {
 public:
  // A configuration named `name` around `system`, with no sets, labels or conditions.
  SystemConfig(std::string name, std::unique_ptr<System> system);

  // The name used in messages ("transform.propagate").
  const std::string& Name() const;
  // Replaces the name.
  SystemConfig& Named(std::string name);
  // Adds the system to the sets, in argument order.
  template <typename... Ss>
  SystemConfig& InSet(Ss&&... sets);
  // The system runs before every target of the labels.
  template <typename... Ls>
  SystemConfig& Before(Ls&&... labels);
  // The system runs after every target of the labels.
  template <typename... Ls>
  SystemConfig& After(Ls&&... labels);
  // Adds run conditions; all must hold (after the gates of the system's sets) for a run.
  template <typename... Cs>
  SystemConfig& RunIf(Cs&&... conditions);

  // The wrapped system object.
  System& GetSystem() const;

 private:
  friend class Label;
  friend class Schedule;
  std::shared_ptr<detail::SystemConfigData> d_;
};

// Configurations added together, in order; made by `Group` or `Chain`.
class SystemGroup {
 public:
  std::vector<SystemConfig> systems;  // the members, in order

  // Adds every member to the sets.
  template <typename... Ss>
  SystemGroup& InSet(Ss&&... sets);
  // Every member runs before the labels.
  template <typename... Ls>
  SystemGroup& Before(Ls&&... labels);
  // Every member runs after the labels.
  template <typename... Ls>
  SystemGroup& After(Ls&&... labels);
};

// Configurations added in argument order (and so, unconstrained, run in that order).
template <typename... Cs>
SystemGroup Group(Cs&&... systems);
// As `Group`, with each member ordered after the previous one.
template <typename... Cs>
SystemGroup Chain(Cs&&... systems);

// Before/after labels and run conditions of a whole set within one schedule.
class SetConfig {
 public:
  // A configuration of `set` with nothing recorded.
  explicit SetConfig(SystemSet set) : set_(std::move(set)) {}

  // Every member runs before the labels.
  template <typename... Ls>
  SetConfig& Before(Ls&&... labels);
  // Every member runs after the labels.
  template <typename... Ls>
  SetConfig& After(Ls&&... labels);
  // Adds conditions to the set's gate: when any is false, no member runs.
  template <typename... Cs>
  SetConfig& RunIf(Cs&&... conditions);

 private:
  friend class Schedule;
  SystemSet set_;
  std::vector<Label> before_, after_;
  std::vector<ConditionPtr> conditions_;
};

// ---- Schedules ----------------------------------------------------------------------------------

// The ordered systems of one schedule. The order is built lazily at the first run after systems or
// set configurations were added; ordering errors stop the program there. Owned by the App.
class Schedule {
 public:
  // An empty schedule.
  explicit Schedule(std::string label);
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;
  ~Schedule();

  // The label's text.
  const std::string& Name() const { return label_; }

 private:
  friend class App;
  struct scheduledSystem {
    detail::SystemConfigData* cfg;
    System* system;
    std::vector<Condition*> conditions;  // the configuration's own, taken at build time
    std::vector<std::uint32_t> gates;    // gated sets it belongs to, each once
  };

  void addSystem(SystemConfig cfg);
  void configureSet(SetConfig c);
  void run(ecs::World& world, const std::function<void()>& flush);
  bool gatesOpen(ecs::World& world, const std::vector<std::uint32_t>& gates);
  void build(ecs::World& world);
  [[noreturn]] void cycleError(const std::vector<bool>& done) const;
  void cleanup(ecs::World& world);
  static bool checkAll(ecs::World& world, const std::vector<Condition*>& conditions);

  std::string label_;
  std::vector<SystemConfig> systems_;
  std::vector<SetConfig> sets_;
  std::vector<scheduledSystem> order_;
  std::vector<std::vector<Condition*>> gates_;
  std::vector<std::int8_t> gateResult_;  // 0 not evaluated, 1 open, 2 closed; per run
  std::unordered_set<const System*> inited_;
  std::unordered_set<const Condition*> initedCond_;
  bool dirty_ = false;
};

// ---- Values handed to the engine ----------------------------------------------------------------

// A component value for spawns and inserts (a copy, made when wrapped).
template <typename T>
struct ComponentValue {
  T value;  // the component
};
// Wraps a copy of a component value.
template <typename T>
ComponentValue<std::remove_cvref_t<T>> C(T&& value) {
  return {std::forward<T>(value)};
}

// A resource object for insertion: the world keeps that very object (shared), never a copy.
class Resource {
 public:
  // Inserts into the world; with `replace` false an object already present stays.
  void insert(ecs::World& world, bool replace) const;

 private:
  template <typename T>
  friend Resource R(std::shared_ptr<T> object);
  const ecs::TypeInfo* type_ = nullptr;
  std::shared_ptr<void> object_;
};
// Refers to the caller's object, which the world will share.
template <typename T>
Resource R(std::shared_ptr<T> object);
// A new shared object holding `value`.
template <typename T>
requires(!std::is_same_v<std::remove_cvref_t<T>, Resource>) Resource R(T&& value) {
  return R(std::make_shared<std::remove_cvref_t<T>>(std::forward<T>(value)));
}

// ---- Plugins and the application ----------------------------------------------------------------

// An extension of the application; `Build` runs the moment it is added.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // Registers resources, systems, sets and further plugins.
  virtual void Build(App& app) = 0;
};
// Optional interface of a plugin: called once before any schedule runs, in plugin order.
class PluginFinisher {
 public:
  virtual ~PluginFinisher() = default;
  // Finishes assembly.
  virtual void Finish(App& app) = 0;
};
// Optional interface of a plugin: called once at shutdown, after the schedules, in reverse order.
class PluginCleaner {
 public:
  virtual ~PluginCleaner() = default;
  // Releases what the plugin holds; its resources still exist.
  virtual void Cleanup(App& app) = 0;
};

// A plugin made from a function of the application.
class PluginFunc : public Plugin {
 public:
  // Wraps `f`.
  explicit PluginFunc(std::function<void(App&)> f) : f_(std::move(f)) {}
  // Calls the function.
  void Build(App& app) override { f_(app); }

 private:
  std::function<void(App&)> f_;
};

// Drives frames; the default performs a single update.
using Runner = std::function<void(App&)>;
// The default runner: one `Update`.
void RunOnce(App& app);

class commandQueue;
class eventRegistry;

// The application: world, schedules, plugins, runner and the five engine resources.
class App {
 public:
  // The entity-component world; plugins and the program reach it directly.
  ecs::World World;

  // A new application (the command queue, event registry, Time, FixedTime and AppExit are
  // resources of the world); no schedule and no plugin yet.
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Appends each plugin and builds it at once, before looking at the next. Takes plugin values
  // (kept by the app) or shared pointers to plugins.
  template <typename... Ps>
  App& AddPlugins(Ps&&... plugins);
  // Adds system configurations and groups to the schedule of `label` (created when new).
  template <typename... Ss>
  App& AddSystems(ScheduleName label, Ss&&... systems);
  // Adds set configurations to the schedule of `label` (created when new).
  template <typename... Cs>
  App& ConfigureSets(ScheduleName label, Cs&&... sets);
  // Inserts each resource at once, replacing one of the same type. Takes `R(...)`, shared
  // pointers or values.
  template <typename... Rs>
  App& InsertResource(Rs&&... resources);
  // As InsertResource, but a type already present keeps its object.
  template <typename... Rs>
  App& InitResource(Rs&&... resources);

  // The schedule of `label`, created (and remembered for clean-up order) when new.
  korrin::Schedule& Schedule(ScheduleName label);
  // Replaces the runner.
  void SetRunner(Runner runner);
  // Runs the schedule of `label` once, flushing commands after each system; nothing when none.
  void RunSchedule(ScheduleName label);
  // Whether AppExit was requested.
  bool ShouldExit() const;
  // The fixed steps and per-schedule times of the last `Tick` (start-up schedules excluded;
  // `RunSchedule` calls between frames add to it).
  const FrameStats& Stats() const { return stats_; }
  // Times schedules by `clock` from now on (the monotonic clock by default; a harness may count
  // the thread's processor time instead, a test a clock of its own).
  void SetStatsClock(StatsClock clock);
  // The plugins in the order they were added (nested additions right after their parent).
  const std::vector<std::shared_ptr<Plugin>>& Plugins() const { return plugins_; }

  // Finishes plugins, calls the runner, then cleans up (also when a stop leaves the runner).
  void Run();
  // The one-time start-up (finishing plus the start-up schedules); later calls do nothing.
  void Startup();
  // One frame measured by the monotonic clock since the previous update (or start-up).
  void Update();
  // One frame of `dt`, clamped to [0, 250 ms]; starts up first when needed. The test seam: a
  // program or test steps frames with a chosen delta and no window.
  void Tick(Duration dt);
  // Clean-up: schedules from the last created to the first, then plugins from the last added to
  // the first; later calls do nothing.
  void Cleanup();

 private:
  void addPlugin(std::shared_ptr<Plugin> plugin);
  void finish();
  void flush();
  void runFixed(Duration dt);

  struct textHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::unordered_map<std::string, std::unique_ptr<korrin::Schedule>, textHash, std::equal_to<>> schedules_;
  std::vector<std::string> created_;
  std::vector<std::shared_ptr<Plugin>> plugins_;
  Runner runner_;
  std::shared_ptr<commandQueue> commands_;
  std::shared_ptr<eventRegistry> events_;
  std::shared_ptr<korrin::Time> time_;
  std::shared_ptr<FixedTime> fixed_;
  std::shared_ptr<AppExit> exit_;
  std::chrono::steady_clock::time_point lastUpdate_{};
  FrameStats stats_;
  StatsClock statsClock_;
  std::function<void()> flushFn_;
  bool started_ = false, finished_ = false, cleanedUp_ = false;
};

// A new application on the heap (the same as constructing one).
std::unique_ptr<App> New();

// ---- System parameters: resources, locals, the world --------------------------------------------
// A system parameter is any default-constructible type with `InitParam(ecs::World&)`; a system
// holds one value of each, binds it once before its first run and passes it on every run. A record
// whose `InitParam` binds its fields in order is one parameter.

// The one resource of type T, looked up at every access by an id fixed at binding.
template <typename T>
class Res {
 public:
  // Binds to the world; the resource need not exist yet.
  void InitParam(ecs::World& world) {
    world_ = &world;
    id_ = world.ResourceIdOf<T>();
  }
  // The resource; stops with "korrin: resource *<type> does not exist" when absent.
  T* Get() const;
  // The resource, or null when absent.
  T* TryGet() const { return static_cast<T*>(world_->Resource(id_)); }
  // Whether the resource is present.
  bool Has() const { return world_->HasResource(id_); }

 private:
  ecs::World* world_ = nullptr;
  ecs::ResourceId id_ = 0;
};

// Private state of one system, default-valued before its first run and kept between runs.
template <typename T>
class Local {
 public:
  // Nothing to bind.
  void InitParam(ecs::World&) {}
  // The state.
  T* Get() { return &value_; }

 private:
  T value_{};
};

// Direct access to the entity-component store (system parameter).
struct StoreAccess {
  ecs::World* world = nullptr;  // bound at InitParam

  // Binds to the world.
  void InitParam(ecs::World& w) { world = &w; }
  // The world's operations.
  ecs::World* operator->() const { return world; }
  // The world.
  ecs::World& operator*() const { return *world; }
};

// ---- Deferred commands --------------------------------------------------------------------------

class EntityCommands;
class ChildBuilder;

// Deferred structural changes, applied in queue order after the system that queued them.
class Commands {
 public:
  // Binds to the application's queue; stops when the world was not made by an App.
  void InitParam(ecs::World& world);
  // Queues a new entity with these components (C(value) or plain values; a repeated type keeps
  // the later value); the entity exists once the queue is applied.
  template <typename... Cs>
  EntityCommands Spawn(Cs&&... components);
  // The command handle of an existing entity.
  EntityCommands Entity(ecs::Entity e);
  // Queues removal of the entity and all its descendants (descendants first).
  void Despawn(ecs::Entity e);
  // Queues insertion of a resource (R(...), shared pointer or value), replacing one of its type.
  template <typename R>
  void InsertResource(R&& resource);
  // Queues a function of the world.
  void Queue(std::function<void(ecs::World&)> fn);

 private:
  commandQueue* queue_ = nullptr;
};

// The handle of one entity in the command queue; valid until the queue is next applied.
class EntityCommands {
 public:
  // Queues one insertion: missing types are added in one move, every value is written.
  template <typename... Cs>
  EntityCommands& Insert(Cs&&... components);
  // Queues one removal of the listed types; types the entity lacks are ignored.
  template <typename... Ts>
  EntityCommands& Remove();
  // Queues removal of the entity and its descendants.
  EntityCommands& Despawn();
  // Queues making `parent` this entity's parent (stops at apply if that makes a cycle).
  EntityCommands& ChildOf(ecs::Entity parent);
  // Queues a child with these components; returns this (the parent's) handle.
  template <typename... Cs>
  EntityCommands& WithChild(Cs&&... components);
  // Calls fn(ChildBuilder&) at once to queue children of this entity; returns this handle.
  template <typename Fn>
  EntityCommands& WithChildren(Fn&& fn);

 private:
  friend class Commands;
  friend class ChildBuilder;
  EntityCommands(commandQueue* q, std::uint32_t slot) : queue_(q), slot_(slot) {}
  commandQueue* queue_;
  std::uint32_t slot_;
};

// Queues children of one entity.
class ChildBuilder {
 public:
  // Queues a child with these components; returns the child's handle.
  template <typename... Cs>
  EntityCommands Spawn(Cs&&... components);

 private:
  friend class EntityCommands;
  ChildBuilder(commandQueue* q, std::uint32_t parent) : queue_(q), parent_(parent) {}
  commandQueue* queue_;
  std::uint32_t parent_;
};

// ---- Queries and filters ------------------------------------------------------------------------

// Query filters: the entity must have T (With), lack T (Without), pass both (And), or anything.
struct NoFilter {};
template <typename T>
struct With {};
template <typename T>
struct Without {};
template <typename A, typename B>
struct And {};

// A cursor over a query's matches; the world is locked until it is exhausted, closed or destroyed.
template <typename... Cs>
class QueryIter {
 public:
  // Advances; false (and closed) when no match is left.
  bool Next() { return cursor_.Next(); }
  // The current entity.
  Entity Current() const { return cursor_.Current(); }
  // The current entity's components, in the query's order.
  std::tuple<Cs*...> Components() const;
  // Ends the walk early.
  void Close() { cursor_.Close(); }

 private:
  template <typename F, typename... Ds>
  friend class Query;
  explicit QueryIter(ecs::Cursor c) : cursor_(std::move(c)) {}
  ecs::Cursor cursor_;
};

// The entities that are alive, have every Cs and pass the filter F. A const Cs is only read: its
// values are handed out as const and never count as changed (see the store's change detection).
template <typename F, typename... Cs>
class Query {
 public:
  // Registers the query's filter; once per system.
  void InitParam(ecs::World& world);
  // Calls fn(entity, Cs*...) for every match, in the store's order.
  template <typename Fn>
  void Each(Fn&& fn);
  // As Each, but only for the matches that may have changed after `since` (a mark of ChangeMark):
  // a component of `watched` written through a query over the match's table, any component of
  // the match obtained for writing per entity, or its set of components changed. Also for those
  // where keep(Cs*...) holds. Never misses a change; may call fn for unchanged matches.
  template <typename Keep, typename Fn>
  void EachChanged(std::uint64_t since, std::span<const ecs::ComponentId> watched, Keep&& keep, Fn&& fn);
  // A new mark in the world's change history (ecs::World::ChangeMark): a system keeps the one of
  // its previous run to pass to EachChanged.
  std::uint64_t ChangeMark() { return world_->ChangeMark(); }
  // The id of component type T in the query's world.
  template <typename T>
  ecs::ComponentId IdOf() const {
    return world_->ComponentIdOf<T>();
  }
  // A cursor over the matches.
  QueryIter<Cs...> Iter();
  // The number of matches, without visiting them.
  std::size_t Count() const { return world_->Count(filter_); }
  // Whether the entity matches (false for a dead or stale entity).
  bool Contains(Entity e) const { return world_->IsAlive(e) && world_->Matches(filter_, e); }
  // The entity's components and true when it matches; nulls and false otherwise.
  std::tuple<Cs*..., bool> Get(Entity e) const;
  // The only match with its components and true; the zero entity, nulls and false when there is
  // none or more than one.
  std::tuple<Entity, Cs*..., bool> Single();

 private:
  ecs::World* world_ = nullptr;
  ecs::FilterId filter_ = 0;
  std::array<ecs::ComponentId, sizeof...(Cs)> ids_{};
};

// Queries over 0 to 6 component types and one filter.
template <typename F = NoFilter>
using Query0Where = Query<F>;
template <typename C1, typename F = NoFilter>
using Query1Where = Query<F, C1>;
template <typename C1, typename C2, typename F = NoFilter>
using Query2Where = Query<F, C1, C2>;
template <typename C1, typename C2, typename C3, typename F = NoFilter>
using Query3Where = Query<F, C1, C2, C3>;
template <typename C1, typename C2, typename C3, typename C4, typename F = NoFilter>
using Query4Where = Query<F, C1, C2, C3, C4>;
template <typename C1, typename C2, typename C3, typename C4, typename C5, typename F = NoFilter>
using Query5Where = Query<F, C1, C2, C3, C4, C5>;
template <typename C1, typename C2, typename C3, typename C4, typename C5, typename C6, typename F = NoFilter>
using Query6Where = Query<F, C1, C2, C3, C4, C5, C6>;

// ---- Hierarchy ----------------------------------------------------------------------------------

// Read-only walks of the parent relation.
class Hierarchy {
 public:
  // Registers the children filter.
  void InitParam(ecs::World& world);
  // The parent and true; the zero entity and false for a root or a dead entity.
  std::pair<Entity, bool> Parent(Entity e) const;
  // Calls fn(child) for each child of a live parent, in the store's order (the world is locked).
  template <typename Fn>
  void EachChild(Entity parent, Fn&& fn) const;
  // A new list of the children.
  std::vector<Entity> Children(Entity parent) const;
  // Calls fn(e) for every descendant, depth first, each before its own descendants; no query is
  // open while fn runs.
  template <typename Fn>
  void EachDescendant(Entity parent, Fn&& fn) const;
  // The topmost ancestor; e itself for a root or a dead entity.
  Entity Root(Entity e) const;

 private:
  ecs::World* world_ = nullptr;
  ecs::FilterId children_ = 0;
};

// ---- Events -------------------------------------------------------------------------------------

// The store of one event type (a world resource): events sent this frame and the previous one,
// numbered in sending order. Aged once per frame.
template <typename T>
class Events {
 public:
  // Appends a copy of the event.
  void Send(T event) { newer.push_back(std::move(event)); }
  // Events stored (both frames).
  std::size_t Len() const { return older.size() + newer.size(); }

  std::vector<T> older;          // sent during the previous frame
  std::vector<T> newer;          // sent during this frame so far
  std::uint64_t olderStart = 0;  // number of older[0]
  std::uint64_t newerStart = 0;  // number of newer[0]; olderStart + older.size()

  // The event numbered n, olderStart <= n < end().
  const T& at(std::uint64_t n) const {
    return n < newerStart ? older[n - olderStart] : newer[n - newerStart];
  }
  // The number the next sent event gets.
  std::uint64_t end() const { return newerStart + newer.size(); }
  // The per-frame ageing step.
  void update() {
    older.clear();
    std::swap(older, newer);
    olderStart = newerStart;
    newerStart += older.size();
  }
};

// Sends events of type T.
template <typename T>
class EventWriter {
 public:
  // Binds to the store of T (created when new).
  void InitParam(ecs::World& world);
  // Appends a copy of the event.
  void Send(T event) { events_->Send(std::move(event)); }

 private:
  std::shared_ptr<Events<T>> events_;
};

// Reads events of type T; each reader (one per system) has its own cursor.
template <typename T>
class EventReader {
 public:
  class Range;
  // Binds to the store of T; the cursor starts at the oldest stored event.
  void InitParam(ecs::World& world);
  // Unread events still stored.
  std::size_t Len() const { return static_cast<std::size_t>(events_->end() - unread()); }
  // The unread events in sending order (copies); the caller may stop early, and every event
  // handed over counts as read. Events sent during the pass wait for the next one.
  Range Read();
  // Marks every stored event read.
  void Clear() { next_ = events_->end(); }

 private:
  std::uint64_t unread() const { return next_ > events_->olderStart ? next_ : events_->olderStart; }
  std::shared_ptr<Events<T>> events_;
  std::uint64_t next_ = 0;
};

// Registers event type T (its store and its per-frame ageing); a second call does nothing more.
template <typename T>
void AddEvent(App& app);

// ---- System wrappers ----------------------------------------------------------------------------
// Fn turns a function of system parameters (each taken by pointer or reference) into a system
// configuration. `Fn<f>()` names it after the function ("transform.propagate": the innermost
// namespace and the function's name); `Fn(callable)` is for lambdas and is named "system" until
// `Named`. `FnN<n, f>()` and `FnN<n>(callable)` also check, as they compile, that the function
// takes n parameters; `Fn0`..`Fn8` below are their short names.

template <auto F>
SystemConfig Fn();
template <typename F>
SystemConfig Fn(F f);
template <std::size_t N, auto F>
SystemConfig FnN();
template <std::size_t N, typename F>
SystemConfig FnN(F f);

// A run condition from a function of system parameters returning bool; `Cond0` and `Cond1` state
// (and check) that it takes none or one.
template <typename F>
ConditionPtr Cond(F f);
template <std::size_t N, typename F>
ConditionPtr CondN(F f);

// The counted names, one line each.
// clang-format off
template <auto F> SystemConfig Fn0() { return FnN<0, F>(); }
template <auto F> SystemConfig Fn1() { return FnN<1, F>(); }
template <auto F> SystemConfig Fn2() { return FnN<2, F>(); }
template <auto F> SystemConfig Fn3() { return FnN<3, F>(); }
template <auto F> SystemConfig Fn4() { return FnN<4, F>(); }
template <auto F> SystemConfig Fn5() { return FnN<5, F>(); }
template <auto F> SystemConfig Fn6() { return FnN<6, F>(); }
template <auto F> SystemConfig Fn7() { return FnN<7, F>(); }
template <auto F> SystemConfig Fn8() { return FnN<8, F>(); }
template <typename F> SystemConfig Fn0(F f) { return FnN<0>(std::move(f)); }
template <typename F> SystemConfig Fn1(F f) { return FnN<1>(std::move(f)); }
template <typename F> SystemConfig Fn2(F f) { return FnN<2>(std::move(f)); }
template <typename F> SystemConfig Fn3(F f) { return FnN<3>(std::move(f)); }
template <typename F> SystemConfig Fn4(F f) { return FnN<4>(std::move(f)); }
template <typename F> SystemConfig Fn5(F f) { return FnN<5>(std::move(f)); }
template <typename F> SystemConfig Fn6(F f) { return FnN<6>(std::move(f)); }
template <typename F> SystemConfig Fn7(F f) { return FnN<7>(std::move(f)); }
template <typename F> SystemConfig Fn8(F f) { return FnN<8>(std::move(f)); }
template <typename F> ConditionPtr Cond0(F f) { return CondN<0>(std::move(f)); }
template <typename F> ConditionPtr Cond1(F f) { return CondN<1>(std::move(f)); }
// clang-format on

// True while a resource of type T is present.
template <typename T>
ConditionPtr ResourceExists();

}  // namespace korrin

#include "korrin/korrin_inl.h"
