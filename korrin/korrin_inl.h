// korrin: template bodies and internal types behind korrin.h. Not a public header of its own.
#pragma once

#include <algorithm>
#include <concepts>
#include <new>
#include <span>

namespace korrin {

namespace detail {

// ---- Configuration internals --------------------------------------------------------------------

struct SystemConfigData {
  // Name the system is registered under: the function name parsed by funcName for Fn<F>(), or
  // "system" for a callable passed by value.
  std::string name;
  // The system this configuration owns; it is created by makeSystem as an fnSystem holding the
  // callable and its parameter values.
  std::unique_ptr<System> system;
  std::vector<SystemSet> sets;
  // Labels this system must run before; each entry names either a set or another system's
  // configuration.
  std::vector<Label> before;
  std::vector<Label> after;
  // Every condition added by RunIf, in call order; the conditions are shared pointers, so one
  // condition can be attached to several systems.
  std::vector<ConditionPtr> conditions;
  bool added = false;  // set when added to a schedule; never cleared
};

// The module-qualified form of a demangled name: every qualified identifier keeps its innermost
// namespace and its own name ("korrin.render.View3D" -> "render.View3D").
std::string shortTypeName(std::string_view demangled);
// The "module.function" name from a compiler's function signature text; "system" when none.
std::string parseFuncName(std::string_view pretty);
// Stops with the missing-resource message for the named type.
[[noreturn]] void missingResource(const std::string& typeName);

// __PRETTY_FUNCTION__ here is the signature text of this instantiation, and that text includes F
// as a template argument. parseFuncName pulls the function's name out of it, so each distinct F
// gets its own name.
template <auto F>
std::string funcName() {
  return parseFuncName(__PRETTY_FUNCTION__);
}

}  // namespace detail

// ---- Configuration ------------------------------------------------------------------------------

template <typename... Ls>
SetConfig SystemSet::Before(Ls&&... labels) const {
  // A set-level ordering written directly on a SystemSet: the set is wrapped in a fresh SetConfig
  // and the labels are added to it, so the result still has to be passed to ConfigureSets to take
  // effect.
  SetConfig c(*this);
  c.Before(std::forward<Ls>(labels)...);
  return c;
}

// Mirror of Before: the set is wrapped in a fresh SetConfig, which receives the after-labels.
template <typename... Ls>
SetConfig SystemSet::After(Ls&&... labels) const {
  SetConfig c(*this);
  c.After(std::forward<Ls>(labels)...);
  return c;
}

// A set label keeps only the set's name. The set is taken by value, so its name can be moved out.
inline Label::Label(SystemSet set) : name_(std::move(set.name)) {}

// A system label keeps a handle to the configuration's data as well as its name, and isSystem_
// marks it, so a system and a set with the same name stay distinct labels.
inline Label::Label(const SystemConfig& system)
    : system_(system.d_), name_(system.d_->name), isSystem_(true) {}

// Each argument constructs one SystemSet in place, in argument order. Returning *this lets calls
// chain, as in Fn<f>().InSet(a).After(b).
template <typename... Ss>
SystemConfig& SystemConfig::InSet(Ss&&... sets) {
  (d_->sets.emplace_back(std::forward<Ss>(sets)), ...);
  return *this;
}

template <typename... Ls>
SystemConfig& SystemConfig::Before(Ls&&... labels) {
  (d_->before.emplace_back(std::forward<Ls>(labels)), ...);
  return *this;
}

template <typename... Ls>
SystemConfig& SystemConfig::After(Ls&&... labels) {
  (d_->after.emplace_back(std::forward<Ls>(labels)), ...);
  return *this;
}

// Each argument is wrapped in a ConditionPtr. All of these conditions are attached to the system.
template <typename... Cs>
SystemConfig& SystemConfig::RunIf(Cs&&... conditions) {
  (d_->conditions.push_back(ConditionPtr(std::forward<Cs>(conditions))), ...);
  return *this;
}

// The sets are passed on as lvalues rather than forwarded, because the same arguments are reused
// for every member of the group; each member builds its own copies.
template <typename... Ss>
SystemGroup& SystemGroup::InSet(Ss&&... sets) {
  for (SystemConfig& c : systems) c.InSet(sets...);
  return *this;
}

// Every member receives the same before-labels; the group adds no ordering among its own members.
template <typename... Ls>
SystemGroup& SystemGroup::Before(Ls&&... labels) {
  for (SystemConfig& c : systems) c.Before(labels...);
  return *this;
}

template <typename... Ls>
SystemGroup& SystemGroup::After(Ls&&... labels) {
  for (SystemConfig& c : systems) c.After(labels...);
  return *this;
}

// Each argument becomes one SystemConfig, kept in argument order. The vector is reserved once, for
// the exact number of arguments.
template <typename... Cs>
SystemGroup Group(Cs&&... systems) {
  SystemGroup g;
  g.systems.reserve(sizeof...(Cs));
  (g.systems.push_back(SystemConfig(std::forward<Cs>(systems))), ...);
  return g;
}

// Adds, besides the group, an After edge from each system to the one before it. For example,
// Chain(a, b, c) makes b run after a and c after b; a itself gets no new edge.
template <typename... Cs>
SystemGroup Chain(Cs&&... systems) {
  SystemGroup g = Group(std::forward<Cs>(systems)...);
  // The label is built from the previous member's configuration, so the edge names that system
  // rather than a set.
  for (std::size_t i = 1; i < g.systems.size(); ++i) g.systems[i].After(g.systems[i - 1]);
  return g;
}

template <typename... Ls>
SetConfig& SetConfig::Before(Ls&&... labels) {
  (before_.emplace_back(std::forward<Ls>(labels)), ...);
  return *this;
}

template <typename... Ls>
SetConfig& SetConfig::After(Ls&&... labels) {
  (after_.emplace_back(std::forward<Ls>(labels)), ...);
  return *this;
}

template <typename... Cs>
SetConfig& SetConfig::RunIf(Cs&&... conditions) {
  (conditions_.push_back(ConditionPtr(std::forward<Cs>(conditions))), ...);
  return *this;
}

// ---- Resources ----------------------------------------------------------------------------------

template <typename T>
Resource R(std::shared_ptr<T> object) {
  // A null pointer stops the program here, so every Resource made by R holds an object.
  if (object == nullptr) Fatal("korrin: R given a null resource");
  Resource r;
  // The runtime type is recorded before the pointer is erased to void, because after the cast it
  // cannot be recovered from the pointer.
  r.type_ = &ecs::TypeOf<T>();
  // Casting a std::shared_ptr to void keeps its original control block and deleter, so T is still
  // destroyed correctly when the last owner goes.
  r.object_ = std::static_pointer_cast<void>(std::move(object));
  return r;
}

namespace detail {

template <typename T>
struct isSharedPtr : std::false_type {};
template <typename T>
struct isSharedPtr<std::shared_ptr<T>> : std::true_type {};

// An argument that is already a Resource passes through unchanged. Anything else goes to R, which
// deduces T from a std::shared_ptr<T> argument, so other types do not compile.
template <typename X>
Resource toResource(X&& x) {
  using U = std::remove_cvref_t<X>;
  if constexpr (std::is_same_v<U, Resource>) {
    return std::forward<X>(x);
  } else {
    return R(std::forward<X>(x));
  }
}

// Turns each argument of AddPlugins into a shared Plugin. A shared pointer is checked for null and
// upcast. A plugin value is copied or moved into a new shared object.
template <typename X>
std::shared_ptr<Plugin> toPlugin(X&& x) {
  using U = std::remove_cvref_t<X>;
  if constexpr (isSharedPtr<U>::value) {
    // Checked at compile time, so a shared pointer to a non-plugin type fails to build instead of
    // failing at run time.
    static_assert(std::is_base_of_v<Plugin, typename U::element_type>, "korrin: not a plugin");
    if (x == nullptr) Fatal("korrin: AddPlugins given a null plugin");
    return std::shared_ptr<Plugin>(std::forward<X>(x));
  } else {
    static_assert(std::is_base_of_v<Plugin, U>, "korrin: AddPlugins takes plugins");
    return std::make_shared<U>(std::forward<X>(x));
  }
}

}  // namespace detail

// Never returns null: a missing resource goes to missingResource, which does not return, and the
// message carries T's type name.
template <typename T>
T* Res<T>::Get() const {
  void* p = world_->Resource(id_);
  if (p == nullptr) detail::missingResource(TypeName<T>());
  return static_cast<T*>(p);
}

// ---- Command queue ------------------------------------------------------------------------------

// The application's single queue of deferred changes (a world resource). Commands name entities by
// slot; slots and values live until the queue is next applied.
class commandQueue {
 public:
  // Command kinds. The numbers are the values stored in command::k.
  enum kind : std::uint8_t { spawn = 0, insert = 1, remove = 2, despawn = 3, worldFn = 5, setParent = 6 };
  struct command {
    kind k = spawn;
    // Index into slots_, not an entity. Spawns reserve a slot before their entity exists, so the
    // other commands of one batch can refer to that entity through the slot.
    std::uint32_t slot = 0;
    // Set only by ChildBuilder::Spawn. When it is set, parent is the slot of the new entity's
    // parent.
    bool hasParent = false;
    // Slot of the parent entity, used by setParent and by spawns that have hasParent set.
    std::uint32_t parent = 0;
    std::uint32_t first = 0;  // first value (spawn, insert) or removal type (remove)
    // Number of entries from first on, in values_ for spawn and insert, or in removals_ for
    // remove; for example, first 3 and count 2 cover entries 3 and 4.
    std::uint32_t count = 0;
    // The deferred callback. Only worldFn commands set it.
    std::function<void(ecs::World&)> fn;
  };

  commandQueue();
  ~commandQueue();
  // Movable only because the store asks it of every resource type; it is never moved.
  commandQueue(commandQueue&&) = default;
  commandQueue& operator=(commandQueue&&) = default;

  // Whether no command is queued.
  bool empty() const { return commands_.empty(); }
  // Applies every command in queue order (also those queued meanwhile), then empties the queue.
  void apply(ecs::World& world);

  // Every call appends a new slot, even when the same entity is already in slots_, so one entity
  // may have several slots within one batch.
  std::uint32_t newSlot(Entity e) {
    slots_.push_back(e);
    return static_cast<std::uint32_t>(slots_.size() - 1);
  }
  // Commands are kept in push order, which is the order in which apply runs them.
  void push(command c) { commands_.push_back(std::move(c)); }
  // Read before and after queueing a command's values to get that command's first and count.
  std::uint32_t valueCount() const { return static_cast<std::uint32_t>(values_.size()); }
  std::uint32_t removalCount() const { return static_cast<std::uint32_t>(removals_.size()); }
  void addRemoval(const ecs::TypeInfo* t) { removals_.push_back(t); }

  // Copies or moves one component value into the queue's storage.
  template <typename X>
  void addValue(X&& x) {
    using U = std::remove_cvref_t<X>;
    // Storage comes from the queue's own blocks rather than the heap, with U's size and alignment.
    // The value is then built there by placement new, from a copy or a move depending on X.
    void* p = allocate(sizeof(U), alignof(U));
    ::new (p) U(std::forward<X>(x));
    // The type is recorded with the pointer, because the storage itself carries no type.
    values_.push_back(value{&ecs::TypeOf<U>(), p});
  }

  // Resources replaced while a system runs, kept alive until it has ended.
  std::vector<std::shared_ptr<void>> retired;

 private:
  // One queued component value: its runtime type and the address of the object built in block
  // storage.
  struct value {
    const ecs::TypeInfo* type;
    void* ptr;
  };
  // One chunk of raw storage that allocate hands out values from; data owns size bytes.
  struct block {
    std::unique_ptr<std::byte[]> data;
    std::size_t size;
  };

  void* allocate(std::size_t size, std::size_t align);
  void resolve(ecs::World& world, const command& c);
  void reset();

  std::vector<command> commands_;
  std::vector<Entity> slots_;
  std::vector<value> values_;
  std::vector<const ecs::TypeInfo*> removals_;
  std::vector<block> blocks_;
  std::size_t block_ = 0;  // block being filled
  std::size_t used_ = 0;   // bytes used in it
  // Scratch of the command being applied.
  std::vector<ecs::ComponentId> ids_;
  std::vector<void*> comps_;
};

namespace detail {
template <typename T>
struct isComponentValue : std::false_type {};
template <typename T>
struct isComponentValue<ComponentValue<T>> : std::true_type {};

// A ComponentValue<T> wrapper is unwrapped, so the queue stores T itself and T's type is the one
// recorded. Any other argument is queued as it is.
template <typename X>
void queueValue(commandQueue& q, X&& x) {
  using U = std::remove_cvref_t<X>;
  if constexpr (isComponentValue<U>::value) {
    q.addValue(std::forward<X>(x).value);
  } else {
    q.addValue(std::forward<X>(x));
  }
}
}  // namespace detail

// Registers the existing entity under a new slot, and returns a handle that queues further
// commands against that slot.
inline EntityCommands Commands::Entity(ecs::Entity e) { return EntityCommands(queue_, queue_->newSlot(e)); }

// Only queues the despawn; the entity stays alive until the queue is applied.
inline void Commands::Despawn(ecs::Entity e) {
  commandQueue::command c;
  c.k = commandQueue::despawn;
  c.slot = queue_->newSlot(e);
  queue_->push(std::move(c));
}

// No slot is taken, because the callback receives the whole world instead of one entity.
inline void Commands::Queue(std::function<void(ecs::World&)> fn) {
  commandQueue::command c;
  c.k = commandQueue::worldFn;
  c.fn = std::move(fn);
  queue_->push(std::move(c));
}

// Records the range of values this spawn owns. For example, with 3 values already queued, Spawn(a,
// b) gives first 3 and count 2.
template <typename... Cs>
EntityCommands Commands::Spawn(Cs&&... components) {
  commandQueue::command c;
  c.k = commandQueue::spawn;
  // The new entity does not exist yet, so its slot starts as an empty Entity{}.
  c.slot = queue_->newSlot(ecs::Entity{});
  c.first = queue_->valueCount();
  (detail::queueValue(*queue_, std::forward<Cs>(components)), ...);
  c.count = queue_->valueCount() - c.first;
  // The slot is copied before c is moved into the queue, so the handle returned below can still
  // use it.
  const std::uint32_t slot = c.slot;
  queue_->push(std::move(c));
  return EntityCommands(queue_, slot);
}

// The conversion happens now, so a null pointer fails at the call. Insertion waits until the queue
// is applied, and passes the same flag as App::InsertResource, not the false of InitResource.
template <typename X>
void Commands::InsertResource(X&& resource) {
  Resource r = detail::toResource(std::forward<X>(resource));
  Queue([r = std::move(r)](ecs::World& w) { r.insert(w, true); });
}

// Uses the same value-range scheme as Spawn. The values go to this handle's slot, which may belong
// to an entity whose spawn is still queued.
template <typename... Cs>
EntityCommands& EntityCommands::Insert(Cs&&... components) {
  commandQueue::command c;
  c.k = commandQueue::insert;
  c.slot = slot_;
  c.first = queue_->valueCount();
  (detail::queueValue(*queue_, std::forward<Cs>(components)), ...);
  c.count = queue_->valueCount() - c.first;
  queue_->push(std::move(c));
  return *this;
}

// Removal types are kept in removals_, apart from the component values, and first and count index
// that vector.
template <typename... Ts>
EntityCommands& EntityCommands::Remove() {
  commandQueue::command c;
  c.k = commandQueue::remove;
  c.slot = slot_;
  c.first = queue_->removalCount();
  (queue_->addRemoval(&ecs::TypeOf<Ts>()), ...);
  c.count = queue_->removalCount() - c.first;
  queue_->push(std::move(c));
  return *this;
}

inline EntityCommands& EntityCommands::Despawn() {
  commandQueue::command c;
  c.k = commandQueue::despawn;
  c.slot = slot_;
  queue_->push(std::move(c));
  return *this;
}

// The parent gets its own slot, so a parent that is itself still a queued spawn's placeholder
// cannot be given here, only an entity that exists.
inline EntityCommands& EntityCommands::ChildOf(ecs::Entity parent) {
  commandQueue::command c;
  c.k = commandQueue::setParent;
  c.slot = slot_;
  c.parent = queue_->newSlot(parent);
  queue_->push(std::move(c));
  return *this;
}

template <typename... Cs>
EntityCommands& EntityCommands::WithChild(Cs&&... components) {
  // The builder takes this entity's slot as parent, so the child's spawn is queued after every
  // command already pushed.
  ChildBuilder(queue_, slot_).Spawn(std::forward<Cs>(components)...);
  return *this;
}

// fn runs at once, not when the queue is applied. Each Spawn it makes on the builder queues a
// child of this entity, in call order.
template <typename Fn>
EntityCommands& EntityCommands::WithChildren(Fn&& fn) {
  ChildBuilder b(queue_, slot_);
  fn(b);
  return *this;
}

template <typename... Cs>
EntityCommands ChildBuilder::Spawn(Cs&&... components) {
  commandQueue::command c;
  c.k = commandQueue::spawn;
  c.slot = queue_->newSlot(ecs::Entity{});
  c.hasParent = true;
  // parent is a slot, not an entity, so a child can hang under a parent whose own spawn is still
  // queued.
  c.parent = parent_;
  c.first = queue_->valueCount();
  (detail::queueValue(*queue_, std::forward<Cs>(components)), ...);
  c.count = queue_->valueCount() - c.first;
  const std::uint32_t slot = c.slot;
  queue_->push(std::move(c));
  return EntityCommands(queue_, slot);
}

// ---- Queries ------------------------------------------------------------------------------------

namespace detail {

// The component ids a filter requires and excludes, in the filter's order.
template <typename F>
struct filterTerms;  // only the four engine filters below exist

// No filter adds no terms, so the query's own components are the only requirements.
template <>
struct filterTerms<NoFilter> {
  static void terms(ecs::World&, std::vector<ecs::ComponentId>&, std::vector<ecs::ComponentId>&) {}
};
template <typename T>
struct filterTerms<With<T>> {
  static void terms(ecs::World& w, std::vector<ecs::ComponentId>& with, std::vector<ecs::ComponentId>&) {
    with.push_back(w.ComponentIdOf<T>());
  }
};
template <typename T>
struct filterTerms<Without<T>> {
  static void terms(ecs::World& w, std::vector<ecs::ComponentId>&, std::vector<ecs::ComponentId>& without) {
    without.push_back(w.ComponentIdOf<T>());
  }
};
// Recurses into A and then B, appending to the same vectors, so nested And filters flatten into
// one list in left-to-right order.
template <typename A, typename B>
struct filterTerms<And<A, B>> {
  static void terms(ecs::World& w, std::vector<ecs::ComponentId>& with,
                    std::vector<ecs::ComponentId>& without) {
    filterTerms<A>::terms(w, with, without);
    filterTerms<B>::terms(w, with, without);
  }
};

}  // namespace detail

template <typename... Cs>
std::tuple<Cs*...> QueryIter<Cs...>::Components() const {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<Cs*...>{cursor_.template Column<Cs>(I)...};
  }
  (std::index_sequence_for<Cs...>{});
}

// Binds the query to a world and registers its filter once. The query's own components always
// count as required, so for Query<Without<B>, A, C> with is {A, C} and without is {B}.
template <typename F, typename... Cs>
void Query<F, Cs...>::InitParam(ecs::World& world) {
  world_ = &world;
  // Ids are taken in the order of Cs, and the column lookups in Components, Get, Single and
  // EachChanged all index by that position.
  ids_ = {world.ComponentIdOf<Cs>()...};
  std::vector<ecs::ComponentId> with(ids_.begin(), ids_.end());
  std::vector<ecs::ComponentId> without;
  detail::filterTerms<F>::terms(world, with, without);
  filter_ = world.RegisterFilter(with, without);
}

template <typename F, typename... Cs>
template <typename Fn>
void Query<F, Cs...>::Each(Fn&& fn) {
  ecs::ForEach<Cs...>(*world_, filter_, ids_, std::forward<Fn>(fn));
}

// Visits the rows to treat as changed since tick since. If any watched column of a table was
// written since then, every row of that table is taken. Otherwise a row is taken if the row itself
// was touched, or if keep returns true for its component pointers.
template <typename F, typename... Cs>
template <typename Keep, typename Fn>
void Query<F, Cs...>::EachChanged(std::uint64_t since, std::span<const ecs::ComponentId> watched, Keep&& keep,
                                  Fn&& fn) {
  // Opened with the read-only mask of Cs, so components named as const are opened only for
  // reading.
  ecs::Cursor c = world_->Open(filter_, ids_, {}, ecs::ReadOnlyMask<Cs...>());
  while (c.NextTable()) {
    bool whole = false;
    // Once whole is true, the || skips the remaining column checks for this table.
    for (ecs::ComponentId id : watched) whole = whole || c.ColumnWrittenSince(id, since);
    const std::size_t n = c.TableSize();
    const Entity* es = c.TableEntities();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      const std::tuple<Cs*...> cols{static_cast<Cs*>(c.TableColumn(I))...};
      for (std::size_t i = 0; i < n; ++i) {
        // keep is called only for rows that neither the table check nor the row check has taken,
        // and it gets the same pointers as fn.
        if (whole || c.RowTouchedSince(i, since) || keep((std::get<I>(cols) + i)...)) {
          fn(es[i], (std::get<I>(cols) + i)...);
        }
      }
    }
    (std::index_sequence_for<Cs...>{});
  }
}

template <typename F, typename... Cs>
QueryIter<Cs...> Query<F, Cs...>::Iter() {
  return QueryIter<Cs...>(world_->Open(filter_, ids_, {}, ecs::ReadOnlyMask<Cs...>()));
}

// Returns all null pointers with false when e does not match the query. Otherwise it returns e's
// components in the order of Cs, with true.
template <typename F, typename... Cs>
std::tuple<Cs*..., bool> Query<F, Cs...>::Get(Entity e) const {
  if (!Contains(e)) return {};
  // When every component is const, the const overload of GetAll is used. Only a mutable GetAll is
  // used when some component is writable.
  if constexpr ((std::is_const_v<Cs> && ...)) {
    // Only read: nothing counts as changed.
    std::array<const void*, sizeof...(Cs) + 1> out{};
    // The array holds one slot more than the number of components, and only the first
    // sizeof...(Cs) entries are read back.
    std::as_const(*world_).GetAll(e, ids_, out.data());
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::tuple<Cs*..., bool>{static_cast<Cs*>(out[I])..., true};
    }
    (std::index_sequence_for<Cs...>{});
  } else {
    std::array<void*, sizeof...(Cs) + 1> out{};
    world_->GetAll(e, ids_, out.data());
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::tuple<Cs*..., bool>{static_cast<Cs*>(out[I])..., true};
    }
    (std::index_sequence_for<Cs...>{});
  }
}

// Succeeds only when exactly one entity matches the query. No match and a second match both give
// an empty tuple with null pointers and false.
template <typename F, typename... Cs>
std::tuple<Entity, Cs*..., bool> Query<F, Cs...>::Single() {
  ecs::Cursor c = world_->Open(filter_, ids_, {}, ecs::ReadOnlyMask<Cs...>());
  if (!c.Next()) return {};
  const Entity e = c.Current();
  const std::tuple<Cs*...> ptrs = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<Cs*...>{c.template Column<Cs>(I)...};
  }
  (std::index_sequence_for<Cs...>{});
  // A second match means the result is ambiguous, so the cursor is closed at once and no pointers
  // are returned.
  if (c.Next()) {
    c.Close();
    return {};
  }
  return std::tuple_cat(std::tuple<Entity>{e}, ptrs, std::tuple<bool>{true});
}

// ---- Hierarchy ----------------------------------------------------------------------------------

inline std::pair<Entity, bool> Hierarchy::Parent(Entity e) const {
  // A dead entity and an entity without the child-of component give the same answer: an empty
  // Entity with false.
  if (!world_->IsAlive(e) || !world_->Has(e, ecs::World::ChildOfId())) return {Entity{}, false};
  return {world_->Parent(e), true};
}

// Visits the direct children of parent, as given by the children_ filter opened with parent as its
// target. A dead parent visits nothing.
template <typename Fn>
void Hierarchy::EachChild(Entity parent, Fn&& fn) const {
  if (!world_->IsAlive(parent)) return;
  ecs::Cursor c = world_->Open(children_, {}, parent);
  while (c.Next()) fn(c.Current());
}

// For example, parent P with children A and B, where A has child A1: the stack becomes [B, A], A
// is visited and A1 pushed, then A1 is visited, then B, so the order is A, A1, B.
template <typename Fn>
void Hierarchy::EachDescendant(Entity parent, Fn&& fn) const {
  // Pre-order with an explicit stack: children are pushed in reverse so the first child comes
  // next, and an entity's children are listed only after fn has seen it.
  std::vector<Entity> stack;
  auto pushChildren = [&](Entity e) {
    const std::size_t at = stack.size();
    EachChild(e, [&](Entity c) { stack.push_back(c); });
    // Only the part just pushed is reversed, so entries that were already on the stack keep their
    // places.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  };
  pushChildren(parent);
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    fn(e);
    pushChildren(e);
  }
}

// ---- Events -------------------------------------------------------------------------------------

// Every event store's ageing step, in registration order (a world resource).
class eventRegistry {
 public:
  // Filled by eventsFor, one entry for each event type, at the time that type's store is created.
  std::vector<std::function<void()>> updaters;
  // Ages every store once.
  void update() {
    for (auto& u : updaters) u();
  }
};

namespace detail {

[[noreturn]] void noEventRegistry();

// The store of T in this world, created (and its ageing registered) on first use.
template <typename T>
std::shared_ptr<Events<T>> eventsFor(ecs::World& world) {
  // The store is a shared resource of the world. A later call for the same T returns that same
  // store, so all readers and writers of T share one store.
  const ecs::ResourceId id = world.ResourceIdOf<Events<T>>();
  if (std::shared_ptr<void> p = world.SharedResource(id)) return std::static_pointer_cast<Events<T>>(p);
  eventRegistry* reg = world.Resource<eventRegistry>();
  // The registry must already be in the world. Without it, noEventRegistry stops the program
  // before any store is created.
  if (reg == nullptr) noEventRegistry();
  auto s = std::make_shared<Events<T>>();
  world.AddResource(id, s);
  // The updater holds its own reference to the store, so the ageing step always has a live store
  // to work on.
  reg->updaters.push_back([s] { s->update(); });
  return s;
}

}  // namespace detail

template <typename T>
void EventWriter<T>::InitParam(ecs::World& world) {
  events_ = detail::eventsFor<T>(world);
}

// next_ starts at the store's olderStart rather than its end, so events the store still holds when
// the reader is bound count as unread.
template <typename T>
void EventReader<T>::InitParam(ecs::World& world) {
  events_ = detail::eventsFor<T>(world);
  next_ = events_->olderStart;
}

// One pass over a reader's unread events; the range is fixed when the pass begins.
template <typename T>
class EventReader<T>::Range {
 public:
  struct sentinel {};
  class iterator {
   public:
    // A copy of the event; it counts as read from now on.
    T operator*() const {
      // Dereferencing marks this event and all earlier ones as read. For example, stopping the
      // loop after reading position 6 leaves next_ at 7, so the next pass starts there.
      r_->next_ = n_ + 1;
      return r_->events_->at(n_);
    }
    iterator& operator++() {
      ++n_;
      return *this;
    }
    // Reaching the end moves a cursor that fell behind up to the end of the range.
    friend bool operator==(const iterator& it, sentinel) { return it.atEnd(); }

   private:
    // For example, a pass from 5 to 8 ends when n_ is 8, and next_ is raised to 8 if the events
    // before that were skipped without being dereferenced.
    bool atEnd() const {
      if (n_ != to_) return false;
      if (r_->next_ < to_) r_->next_ = to_;
      return true;
    }

    friend class Range;
    iterator(EventReader* r, std::uint64_t n, std::uint64_t to) : r_(r), n_(n), to_(to) {}
    EventReader* r_;
    std::uint64_t n_, to_;
  };

  // Both bounds are taken when the loop begins, so events written during the loop wait for the
  // next pass.
  iterator begin() { return iterator(r_, r_->unread(), r_->events_->end()); }
  sentinel end() { return {}; }

 private:
  friend class EventReader;
  explicit Range(EventReader* r) : r_(r) {}
  EventReader* r_;
};

// The range points back at this reader and moves its cursor, so the reader must outlive the loop.
template <typename T>
typename EventReader<T>::Range EventReader<T>::Read() {
  return Range(this);
}

// Creates the store of T and registers its ageing step now, instead of waiting for the first
// system that reads or writes T.
template <typename T>
void AddEvent(App& app) {
  detail::eventsFor<T>(app.World);
}

// ---- System wrappers ----------------------------------------------------------------------------

namespace detail {

// For a lambda or function object, the traits come from its operator(). A lambda with auto
// parameters has no single operator() whose address can be taken, so it does not compile here.
template <typename F>
struct fnTraits : fnTraits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <typename R, typename... A>
struct fnTraits<R (*)(A...)> {
  using ret = R;
  using args = std::tuple<A...>;
  static constexpr std::size_t arity = sizeof...(A);
};
// The specializations below strip noexcept, const and the class, so every form ends up at the
// plain function-pointer case.
template <typename R, typename... A>
struct fnTraits<R (*)(A...) noexcept> : fnTraits<R (*)(A...)> {};
template <typename R, typename... A>
struct fnTraits<R(A...)> : fnTraits<R (*)(A...)> {};
template <typename Cl, typename R, typename... A>
struct fnTraits<R (Cl::*)(A...) const> : fnTraits<R (*)(A...)> {};
template <typename Cl, typename R, typename... A>
struct fnTraits<R (Cl::*)(A...)> : fnTraits<R (*)(A...)> {};
template <typename Cl, typename R, typename... A>
struct fnTraits<R (Cl::*)(A...) const noexcept> : fnTraits<R (*)(A...)> {};
template <typename Cl, typename R, typename... A>
struct fnTraits<R (Cl::*)(A...) noexcept> : fnTraits<R (*)(A...)> {};

// A parameter type must be default-constructible, because fnSystem keeps one default-built value
// of each parameter type, and it must be bindable through InitParam(world).
template <typename P>
concept systemParam = std::default_initializable<P> && requires(P& p, ecs::World& w) {
  p.InitParam(w);
};

// How a function's argument is served from the parameter value held in the system.
template <typename A>
struct paramOf {
  // The condition depends on A, so it fails only when this primary template is actually used,
  // which happens for an argument taken by value.
  static_assert(sizeof(A) == 0, "korrin: system parameters are taken by pointer or reference");
};
template <typename P>
struct paramOf<P*> {
  using type = P;
  static_assert(systemParam<P>, "korrin: a system parameter needs a default value and InitParam(world)");
  // Hands the function the address of the value stored in the system, so the value lives and keeps
  // its state across runs.
  static P* pass(P& p) { return &p; }
};
template <typename P>
struct paramOf<P&> {
  using type = P;
  static_assert(systemParam<P>, "korrin: a system parameter needs a default value and InitParam(world)");
  static P& pass(P& p) { return p; }
};

// A function with its parameters stored inline, bound once in declaration order.
template <typename F, typename... A>
class fnSystem final : public System {
 public:
  // The parameters are default-constructed here. They stay unbound until Init.
  explicit fnSystem(F f) : f_(std::move(f)) {}
  void Init(ecs::World& world) override {
    // Binds each parameter in declaration order, and this must happen before the first Run.
    std::apply([&](auto&... p) { (p.InitParam(world), ...); }, params_);
  }
  void Run(ecs::World&) override {
    // The world passed in is ignored; each parameter reaches the world through what it kept during
    // InitParam.
    std::apply([&](auto&... p) { f_(paramOf<A>::pass(p)...); }, params_);
  }

 private:
  F f_;
  std::tuple<typename paramOf<A>::type...> params_;
};

template <typename F, typename... A>
class fnCondition final : public Condition {
 public:
  explicit fnCondition(F f) : f_(std::move(f)) {}
  // Calls the callable with its stored parameters, exactly as fnSystem::Run does, and returns its
  // bool result.
  bool Check(ecs::World&) override {
    return std::apply([&](auto&... p) -> bool { return f_(paramOf<A>::pass(p)...); }, params_);
  }
  void Init(ecs::World& world) override {
    std::apply([&](auto&... p) { (p.InitParam(world), ...); }, params_);
  }

 private:
  F f_;
  std::tuple<typename paramOf<A>::type...> params_;
};

// The function's return type must be void. Its argument types A... are recovered by passing a null
// pointer of type std::tuple<A...>* to a templated lambda, which deduces them.
template <typename F>
SystemConfig makeSystem(std::string name, F f) {
  using traits = fnTraits<F>;
  static_assert(std::is_void_v<typename traits::ret>, "korrin: a system function returns nothing");
  return [&]<typename... A>(std::tuple<A...>*) {
    return SystemConfig(std::move(name), std::make_unique<fnSystem<F, A...>>(std::move(f)));
  }(static_cast<typename traits::args*>(nullptr));
}

// Same deduction as makeSystem, but the return type must be exactly bool, and the result is shared
// rather than uniquely owned.
template <typename F>
ConditionPtr makeCondition(F f) {
  using traits = fnTraits<F>;
  static_assert(std::is_same_v<typename traits::ret, bool>, "korrin: a condition returns bool");
  return [&]<typename... A>(std::tuple<A...>*) -> ConditionPtr {
    return std::make_shared<fnCondition<F, A...>>(std::move(f));
  }(static_cast<typename traits::args*>(nullptr));
}

}  // namespace detail

template <auto F>
SystemConfig Fn() {
  // The system is named after the function itself, through funcName.
  return detail::makeSystem(detail::funcName<F>(), F);
}
template <typename F>
SystemConfig Fn(F f) {
  // Callables passed by value all get the same name, "system".
  return detail::makeSystem("system", std::move(f));
}
// Checks at compile time that F takes exactly N parameters before building the system as Fn<F>()
// does.
template <std::size_t N, auto F>
SystemConfig FnN() {
  static_assert(detail::fnTraits<decltype(F)>::arity == N,
                "korrin: FnN takes a function of exactly N system parameters");
  return Fn<F>();
}
template <std::size_t N, typename F>
SystemConfig FnN(F f) {
  static_assert(detail::fnTraits<F>::arity == N,
                "korrin: FnN takes a function of exactly N system parameters");
  return Fn(std::move(f));
}

template <typename F>
ConditionPtr Cond(F f) {
  return detail::makeCondition(std::move(f));
}
template <std::size_t N, typename F>
ConditionPtr CondN(F f) {
  static_assert(detail::fnTraits<F>::arity == N,
                "korrin: CondN takes a function of exactly N system parameters");
  return Cond(std::move(f));
}

// The condition passes while the world holds a T, as reported by Res<T>::Has when it is checked.
template <typename T>
ConditionPtr ResourceExists() {
  return Cond1([](Res<T>* r) { return r->Has(); });
}

// ---- Application --------------------------------------------------------------------------------

template <typename... Ps>
App& App::AddPlugins(Ps&&... plugins) {
  (addPlugin(detail::toPlugin(std::forward<Ps>(plugins))), ...);
  return *this;
}

namespace detail {
// A single configuration adds itself, and a group adds its members in order, so AddSystems treats
// both the same way.
inline void collect(std::vector<SystemConfig>& out, const SystemConfig& c) { out.push_back(c); }
inline void collect(std::vector<SystemConfig>& out, const SystemGroup& g) {
  out.insert(out.end(), g.systems.begin(), g.systems.end());
}
}  // namespace detail

template <typename... Ss>
App& App::AddSystems(ScheduleName label, Ss&&... systems) {
  // The schedule is looked up once, and every argument of this call goes to it.
  korrin::Schedule& s = Schedule(label);
  // Each argument is added as soon as it is looked at, so a configuration given twice in one call
  // stops at its second addition.
  std::vector<SystemConfig> configs;
  // configs is cleared for each argument, so each argument's systems are added before the next
  // argument is looked at.
  auto addOne = [&](const auto& arg) {
    configs.clear();
    detail::collect(configs, arg);
    for (SystemConfig& c : configs) s.addSystem(c);
  };
  (addOne(systems), ...);
  return *this;
}

// Each argument becomes a SetConfig and is handed to the schedule in argument order.
template <typename... Cs>
App& App::ConfigureSets(ScheduleName label, Cs&&... sets) {
  korrin::Schedule& s = Schedule(label);
  (s.configureSet(SetConfig(std::forward<Cs>(sets))), ...);
  return *this;
}

template <typename... Rs>
App& App::InsertResource(Rs&&... resources) {
  (detail::toResource(std::forward<Rs>(resources)).insert(World, true), ...);
  return *this;
}

template <typename... Rs>
App& App::InitResource(Rs&&... resources) {
  (detail::toResource(std::forward<Rs>(resources)).insert(World, false), ...);
  return *this;
}

}  // namespace korrin
