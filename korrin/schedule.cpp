// Schedules: lazy ordering of system configurations, set gates and the run loop.
#include <algorithm>
#include <string>

#include "korrin/korrin.h"

namespace korrin {

// Copies of a SystemConfig share one data block through d_, so renaming, marking as added or
// ordering through any copy affects all of them, and a Label can refer to that block without
// owning it.
SystemConfig::SystemConfig(std::string name, std::unique_ptr<System> system)
    : d_(std::make_shared<detail::SystemConfigData>()) {
  d_->name = std::move(name);
  d_->system = std::move(system);
}

const std::string& SystemConfig::Name() const { return d_->name; }

// Renames the shared data and returns this config for chaining; the new name is the one later
// fatal messages quote.
SystemConfig& SystemConfig::Named(std::string name) {
  d_->name = std::move(name);
  return *this;
}

System& SystemConfig::GetSystem() const { return *d_->system; }

Schedule::Schedule(std::string label) : label_(std::move(label)) {}

Schedule::~Schedule() = default;

// The added flag lives in the shared data, so adding the same config or any copy of it a second
// time is fatal, even into another schedule; the dirty flag makes the next run rebuild the order.
void Schedule::addSystem(SystemConfig cfg) {
  if (cfg.d_->added) Fatalf("korrin: system {} was added twice", Quote(cfg.d_->name));
  cfg.d_->added = true;
  systems_.push_back(std::move(cfg));
  dirty_ = true;
}

// Set configs for the same set are not merged here: build adds the edges of each one, and the
// conditions of all of them go into one shared gate.
void Schedule::configureSet(SetConfig c) {
  sets_.push_back(std::move(c));
  dirty_ = true;
}

// Stops at the first condition that fails, so later conditions are not checked; an empty list
// passes.
bool Schedule::checkAll(ecs::World& world, const std::vector<Condition*>& conditions) {
  for (Condition* c : conditions) {
    if (!c->Check(world)) return false;
  }
  return true;
}

// gateResult_ caches each gate per run: 0 not checked yet, 1 open, 2 closed. A gate's conditions
// are therefore checked at most once per run, however many systems in its set ask; a second system
// in the same set reuses the first answer.
bool Schedule::gatesOpen(ecs::World& world, const std::vector<std::uint32_t>& gates) {
  for (const std::uint32_t g : gates) {
    if (gateResult_[g] == 0) {
      gateResult_[g] = 2;
      if (checkAll(world, gates_[g])) gateResult_[g] = 1;
    }
    if (gateResult_[g] == 2) return false;
  }
  return true;
}

// Gates are checked before the system's own conditions, and flush runs only after a system that
// actually ran, never after a skipped one.
void Schedule::run(ecs::World& world, const std::function<void()>& flush) {
  if (dirty_) build(world);
  std::fill(gateResult_.begin(), gateResult_.end(), std::int8_t{0});
  for (scheduledSystem& s : order_) {
    if (!s.gates.empty() && !gatesOpen(world, s.gates)) continue;
    if (!s.conditions.empty() && !checkAll(world, s.conditions)) continue;
    s.system->Run(world);
    flush();
  }
}

void Schedule::build(ecs::World& world) {
  const std::size_t n = systems_.size();

  // Registration index by identity, and the members of every named set in registration order.
  std::unordered_map<const detail::SystemConfigData*, std::uint32_t> index;
  // Member lists are filled in ascending registration index, because the loop walks systems_ in
  // order.
  std::unordered_map<std::string, std::vector<std::uint32_t>> members;
  for (std::uint32_t i = 0; i < n; ++i) {
    const detail::SystemConfigData* d = systems_[i].d_.get();
    index.emplace(d, i);
    for (const SystemSet& s : d->sets) members[s.name].push_back(i);
  }

  // Kahn's algorithm: inDegree counts the incoming edges of each system. Duplicate edges are
  // allowed, since each one is counted once and later removed once.
  std::vector<std::vector<std::uint32_t>> successors(n);
  std::vector<std::uint32_t> inDegree(n, 0);
  auto edge = [&](std::uint32_t from, std::uint32_t to) {
    successors[from].push_back(to);
    ++inDegree[to];
  };

  // resolve returns a set's members, the shared empty list for a set with no members (no edges, no
  // error), or the reusable one-element buffer for a system. A system label whose config has
  // expired or is not in this schedule is fatal.
  static const std::vector<std::uint32_t> none;
  std::vector<std::uint32_t> one(1);
  auto resolve = [&](const Label& l, const char* ownerKind,
                     const std::string& ownerName) -> const std::vector<std::uint32_t>& {
    if (!l.isSystem_) {
      auto it = members.find(l.name_);
      return it == members.end() ? none : it->second;
    }
    const std::shared_ptr<detail::SystemConfigData> target = l.system_.lock();
    auto it = target ? index.find(target.get()) : index.end();
    if (it == index.end()) {
      Fatalf("korrin: {} {} is ordered against system {}, which is not in schedule {}", ownerKind,
             Quote(ownerName), Quote(target ? target->name : l.name_), label_);
    }
    one[0] = it->second;
    return one;
  };

  // "before" gives an edge from this system to the target, "after" an edge from the target to this
  // system.
  for (std::uint32_t i = 0; i < n; ++i) {
    const detail::SystemConfigData* d = systems_[i].d_.get();
    for (const Label& l : d->before) {
      for (const std::uint32_t t : resolve(l, "system", d->name)) edge(i, t);
    }
    for (const Label& l : d->after) {
      for (const std::uint32_t t : resolve(l, "system", d->name)) edge(t, i);
    }
  }

  std::unordered_map<std::string, std::uint32_t> gateOf;
  std::vector<std::vector<Condition*>> gates;
  for (const SetConfig& c : sets_) {
    auto it = members.find(c.set_.name);
    const std::vector<std::uint32_t>& m = it == members.end() ? none : it->second;
    for (const Label& l : c.before_) {
      // Copy: resolving a system label reuses the one-element buffer.
      const std::vector<std::uint32_t> targets = resolve(l, "set", c.set_.name);
      for (const std::uint32_t t : targets) {
        // Every member of the set is ordered against every target; for example, members {0, 2}
        // before system 1 give the edges 0→1 and 2→1.
        for (const std::uint32_t member : m) edge(member, t);
      }
    }
    for (const Label& l : c.after_) {
      const std::vector<std::uint32_t> targets = resolve(l, "set", c.set_.name);
      for (const std::uint32_t t : targets) {
        for (const std::uint32_t member : m) edge(t, member);
      }
    }
    if (!c.conditions_.empty()) {
      // emplace keeps an existing entry, so a second config of the same set with conditions
      // appends them to the same gate. A set gets a gate only if at least one of its configs has
      // conditions.
      auto [g, fresh] = gateOf.emplace(c.set_.name, static_cast<std::uint32_t>(gates.size()));
      if (fresh) gates.emplace_back();
      for (const ConditionPtr& cond : c.conditions_) gates[g->second].push_back(cond.get());
    }
  }

  // Lowest ready registration index first.
  std::vector<bool> placed(n, false);
  std::vector<scheduledSystem> order;
  order.reserve(n);
  // Each step takes the lowest-indexed system that is unplaced and has no remaining predecessors.
  // For example, with three systems and the single edge 2→0, the steps pick 1, then 2, then 0.
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pick = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (!placed[i] && inDegree[i] == 0) {
        pick = i;
        break;
      }
    }
    // When no system is ready but some remain, the remaining systems form or wait on a cycle;
    // cycleError names all of them, including systems that are only downstream of the cycle.
    if (pick == n) cycleError(placed);
    placed[pick] = true;
    for (const std::uint32_t s : successors[pick]) --inDegree[s];
    detail::SystemConfigData* d = systems_[pick].d_.get();
    scheduledSystem s{d, d->system.get(), {}, {}};
    for (const ConditionPtr& c : d->conditions) s.conditions.push_back(c.get());
    for (const SystemSet& set : d->sets) {
      auto g = gateOf.find(set.name);
      // The find check keeps a gate from being listed twice for the same system.
      if (g != gateOf.end() && std::find(s.gates.begin(), s.gates.end(), g->second) == s.gates.end()) {
        s.gates.push_back(g->second);
      }
    }
    order.push_back(std::move(s));
  }

  // Bind new systems and conditions once, in run order, then the gates' conditions.
  for (const scheduledSystem& s : order) {
    // inited_ and initedCond_ outlive rebuilds, so each system and each condition gets Init only
    // once in the schedule's life, even when several systems share a condition.
    if (inited_.insert(s.system).second) s.system->Init(world);
    for (Condition* c : s.conditions) {
      if (initedCond_.insert(c).second) c->Init(world);
    }
  }
  for (const std::vector<Condition*>& g : gates) {
    for (Condition* c : g) {
      if (initedCond_.insert(c).second) c->Init(world);
    }
  }

  order_ = std::move(order);
  gates_ = std::move(gates);
  // All cached gate results start as unchecked, sized to the new gates.
  gateResult_.assign(gates_.size(), 0);
  dirty_ = false;
}

void Schedule::cycleError(const std::vector<bool>& done) const {
  std::string names;
  for (std::size_t i = 0; i < systems_.size(); ++i) {
    if (done[i]) continue;
    if (!names.empty()) names += ", ";
    names += Quote(systems_[i].d_->name);
  }
  Fatalf("korrin: ordering cycle in schedule {} between systems {}", label_, names);
}

// Walks the last built order backwards, so systems are cleaned up in reverse run order. Only
// systems that also derive from SystemCleanup are called, and systems added since the last build
// are not in order_.
void Schedule::cleanup(ecs::World& world) {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    if (auto* c = dynamic_cast<SystemCleanup*>(it->system)) c->Cleanup(world);
  }
}

}  // namespace korrin
