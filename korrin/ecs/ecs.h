// korrin/ecs: the entity-component store under the application framework.
//
// An archetype store: entities live in tables keyed by their exact set of component types, one
// column per type, so iterating a filter walks dense arrays table by table. The store also keeps
// resources (one shared object per type), the `ChildOf` parent relation with its children index,
// registered filters whose table lists stay current, cursors that lock the world against
// structural change, and removal observers.
//
// Change detection: every way of obtaining a component for writing (the non-const Get, TryGet and
// GetAll, a non-const Accessor, a cursor column not opened read-only) and every structural change
// (spawn, insert, remove, reparent) is stamped with the world's change tick: per entity for
// per-entity access, per table column for cursors (a cursor hands out the column whole, so one
// stamp per table keeps iteration as cheap as before). A system that takes `ChangeMark()` each run
// asks what changed since its previous mark (`ChangedSince`, `Cursor::ColumnWrittenSince`,
// `Cursor::RowTouchedSince`). Obtaining counts as writing, so readers see false alarms, never
// misses, provided a pointer is written only in the run that obtained it (as pointers into the
// store must be anyway). Const access (const World, const Accessor types, read-only columns)
// yields const pointers and stamps nothing.
//
// It does not schedule, defer or batch anything: every call acts at once. Deferred commands,
// queries, the hierarchy parameter and resource parameters are built on it by korrin.
//
// Misuse (a dead entity read, a structural change under an open cursor, a parent cycle) stops
// through korrin::Fatal with a message that names the call. Single-threaded: one world is used by
// one thread at a time.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korrin/base/base.h"

namespace korrin::ecs {

// ---- Plain data ---------------------------------------------------------------------------------

// An entity handle: a slot index and the slot's generation. The zero entity (0, 0) is never alive;
// a handle whose slot was freed stays dead after the slot is reused (the generation differs).
struct Entity {
  std::uint32_t index = 0;       // slot in the world's entity table; 0 is never used
  std::uint32_t generation = 0;  // advanced each time the slot is freed
  // True for the zero entity.
  constexpr bool IsZero() const { return index == 0 && generation == 0; }
  // Ordered by index, then generation, so entities can key ordered maps.
  friend constexpr auto operator<=>(Entity, Entity) = default;
};

// Small dense number of a component type in one world, [0, number of registered types).
using ComponentId = std::uint32_t;
// Small dense number of a resource type in one world (a separate id space from components).
using ResourceId = std::uint32_t;
// Number of a registered filter in one world.
using FilterId = std::uint32_t;

// The most component columns one cursor yields.
inline constexpr std::size_t kMaxColumns = 8;

// The parent relation: an entity that has it is a child of its target, which the store holds (set
// by `World::SpawnChild` or `World::SetParent`, read by `World::Parent`). No data of its own.
struct ChildOf {};

// What the store knows of a C++ type: layout and the operations it needs to keep values in tables.
// One per type for the whole process; `TypeOf<T>()` returns it. Pointers are never null unless
// stated.
struct TypeInfo {
  std::string (*name)();                         // message name ("korrin.Time")
  std::size_t size;                              // bytes per value
  std::size_t align;                             // alignment of a value
  void (*construct)(void* dst);                  // default-construct; null when T has none
  void (*move_construct)(void* dst, void* src);  // construct at dst from *src, leaving src moved-from
  void (*move_assign)(void* dst, void* src);     // *dst = std::move(*src)
  void (*destroy)(void* p);                      // ~T()
  bool trivial;                                  // trivially copyable: relocated with memcpy
  std::size_t index;                             // dense process-wide number of the type
};

// The process-wide description of T (cv and references removed).
template <typename T>
const TypeInfo& TypeOf();

// When a removal observer fires.
enum class Removal : std::uint8_t {
  Entity,     // an entity holding the component type is despawned
  Component,  // the component type is removed from a living entity
};

class World;

// A removal observer: the world (locked against structural change while it runs), the entity and
// a pointer to the component that is about to go (still valid and readable).
using Observer = std::function<void(World&, Entity, void* component)>;

namespace detail {
struct Table;
struct Ref;
struct Column;
struct Filter;
struct Edge;
struct SpawnShape;
inline constexpr std::uint32_t kNone = 0xffffffffu;
// The last world that handed this thread T's component id, and the id. Worlds are told apart by a
// serial number that is never reused (an address could be, by a later world).
struct IdCache {
  std::uint64_t world = 0;  // serial of the world; 0: none yet
  std::uint32_t id = 0;
};
template <typename T>
inline thread_local IdCache id_cache{};
}  // namespace detail

// ---- Cursor -------------------------------------------------------------------------------------

// Iteration over the entities that match a registered filter, either entity by entity (`Next`) or
// table by table (`NextTable`); use one style per cursor. While open, the cursor locks its world
// against structural change; it closes itself when `Next`/`NextTable` report the end, when
// `Close` is called, and when it is destroyed (so a loop left by `break` unlocks the world).
// Pointers it yields are valid while it is open. Move-only.
class Cursor {
 public:
  Cursor() = default;
  Cursor(Cursor&& other) noexcept;
  Cursor& operator=(Cursor&& other) noexcept;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() { Close(); }

  // Advances to the next matching entity; false (and the cursor closed) when there is none.
  bool Next() {
    if (++row_ < size_) return true;
    return Advance();
  }
  // The current entity (after `Next` returned true).
  Entity Current() const { return entities_[row_]; }
  // The current entity's component of column k, in the order the columns were opened.
  void* Column(std::size_t k) const { return base_[k] + row_ * stride_[k]; }
  // Typed form of `Column`.
  template <typename T>
  T* Column(std::size_t k) const {
    return static_cast<T*>(static_cast<void*>(base_[k])) + row_;  // T must be column k's type
  }

  // Advances to the next non-empty matching table (for a cursor over a relation target: the next
  // matching child, as a table of one row); false (and the cursor closed) when there is none.
  bool NextTable();
  // Rows in the current table, >= 1.
  std::size_t TableSize() const { return size_; }
  // The current table's entities, `TableSize()` of them.
  const Entity* TableEntities() const { return entities_; }
  // The current table's column k: `TableSize()` contiguous values of the k-th opened type.
  void* TableColumn(std::size_t k) const { return base_[k]; }

  // Whether the current table's column of component id was opened for writing by a cursor after
  // mark (a value of `World::ChangeMark`); false when the table lacks the component. When true,
  // every row of the table may have changed it.
  bool ColumnWrittenSince(ComponentId id, std::uint64_t mark) const;
  // Whether the entity at row i of the current table had a component obtained for writing through
  // per-entity access, or changed its set of components, after mark. With ColumnWrittenSince of the
  // components of interest this answers "may row i have changed them".
  bool RowTouchedSince(std::size_t i, std::uint64_t mark) const;

  // Number of all matches (sum of the matching tables' sizes; children matching for a relation
  // target), without visiting entities. Valid open or closed.
  std::size_t Count() const;
  // Ends iteration early and unlocks the world; safe to call twice. A cursor must not outlive its
  // world.
  void Close();
  // True until the cursor has closed.
  bool IsOpen() const { return world_ != nullptr; }

 private:
  friend class World;
  bool Advance();
  void Bind(detail::Table& table, std::size_t row, std::size_t size);

  World* world_ = nullptr;  // non-null while open (holds one lock)
  const detail::Filter* filter_ = nullptr;
  const World* owner_ = nullptr;  // the world, also after closing (for Count)
  std::size_t next_table_ = 0;    // next index into the filter's table list
  std::uint32_t target_ = 0;      // relation target's slot index; 0: plain filter cursor
  std::uint32_t target_generation_ = 0;
  std::uint32_t next_child_ = 0;          // next child slot index to look at
  std::uint32_t read_only_ = 0;           // bit k: column k is only read (stamps nothing)
  const detail::Table* table_ = nullptr;  // the current table
  std::size_t row_ = 0;                   // current row within the table
  std::size_t size_ = 0;                  // rows in the table
  const Entity* entities_ = nullptr;      // the table's entities
  std::uint8_t columns_ = 0;              // number of opened columns
  std::array<ComponentId, kMaxColumns> ids_{};
  std::array<std::uint8_t*, kMaxColumns> base_{};
  std::array<std::size_t, kMaxColumns> stride_{};
};

// ---- World --------------------------------------------------------------------------------------

// One entity-component world: entities, their components in tables, resources, filters,
// observers. Not copyable or movable (cursors and filters point into it).
class World {
 public:
  template <typename... Cs>
  friend class Accessor;

  // An empty world: no entities, no resources; only `ChildOf` is registered (as component id 0).
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // -- Entities --
  // Whether e names a live entity (false for the zero entity and for handles of freed slots).
  bool IsAlive(Entity e) const;
  // Number of live entities.
  std::size_t EntityCount() const { return live_; }

  // Creates an entity straight in the table of exactly `ids`. values[k], when given and not null,
  // points to a value of ids[k]'s type that is moved from; otherwise that component is
  // default-constructed. A repeated id takes the later value. `ChildOf` is not allowed here (use
  // SpawnChild). Structural change.
  Entity Spawn(std::span<const ComponentId> ids = {}, std::span<void* const> values = {});
  // As Spawn, plus `ChildOf` targeting `parent`, in the same single step. parent must be alive.
  Entity SpawnChild(Entity parent, std::span<const ComponentId> ids = {}, std::span<void* const> values = {});
  // Adds the ids the entity lacks in one move (existing values survive), then moves values[k]
  // (when given and not null) into component ids[k], overwriting what the entity already had.
  // Missing components without a value are default-constructed. Structural change.
  void Insert(Entity e, std::span<const ComponentId> ids, std::span<void* const> values = {});
  // Removes those of `ids` that the entity has, in one move; others are ignored. Removing
  // `ChildOf` makes the entity a root. Fires `Removal::Component` observers first.
  // Structural change.
  void Remove(Entity e, std::span<const ComponentId> ids);
  // Removes the entity and its whole subtree, each entity after its own descendants, children in
  // child order; fires `Removal::Entity` observers before each entity's data goes. No recursion
  // on the call stack. Structural change.
  void Despawn(Entity e);

  // Typed Spawn: the components are the given values (moved or copied in).
  template <typename... Ts>
  Entity SpawnWith(Ts&&... values);
  // Typed SpawnChild.
  template <typename... Ts>
  Entity SpawnChildWith(Entity parent, Ts&&... values);
  // Typed Insert.
  template <typename... Ts>
  void InsertWith(Entity e, Ts&&... values);
  // Typed Remove.
  template <typename... Ts>
  void Remove(Entity e);

  // -- Component types --
  // The id of type t in this world, registering it on first request (never changes afterwards).
  ComponentId ComponentIdOf(const TypeInfo& t);
  // The id of T in this world, registering it on first request.
  template <typename T>
  ComponentId ComponentIdOf();
  // The id of `ChildOf` (always 0).
  static constexpr ComponentId ChildOfId() { return 0; }
  // The type registered under id (stops on an unknown id).
  const TypeInfo& ComponentType(ComponentId id) const;
  // Number of registered component types.
  std::size_t ComponentTypeCount() const { return component_types_.size(); }

  // -- Per-entity access (all stop when e is not alive) --
  // Whether the entity has component id.
  bool Has(Entity e, ComponentId id) const;
  // Writable storage of the entity's component id; stops when it lacks it. Valid until the next
  // structural change.
  void* Get(Entity e, ComponentId id);
  // As Get, or null when the entity lacks the component.
  void* TryGet(Entity e, ComponentId id);
  // Whether the entity has every one of ids.
  bool HasAll(Entity e, std::span<const ComponentId> ids) const;
  // Fills out[k] with the entity's component ids[k] and returns true when it has all of them;
  // otherwise leaves out alone and returns false.
  bool GetAll(Entity e, std::span<const ComponentId> ids, void** out);
  // Typed Has.
  template <typename T>
  bool Has(Entity e);
  // Typed Get.
  template <typename T>
  T& Get(Entity e);
  // Typed TryGet.
  template <typename T>
  T* TryGet(Entity e);
  // Read-only forms of the above: the same answers and stops, and nothing counts as changed.
  const void* Get(Entity e, ComponentId id) const;
  const void* TryGet(Entity e, ComponentId id) const;
  bool GetAll(Entity e, std::span<const ComponentId> ids, const void** out) const;
  template <typename T>
  const T& Get(Entity e) const;
  template <typename T>
  const T* TryGet(Entity e) const;

  // -- Change detection --
  // A point in the world's change history: what is obtained for writing or structurally changed
  // after this call counts as changed "since" the returned mark. Each call returns a new, larger
  // mark (64 bits: never wraps). A reader keeps its previous mark, takes a new one at the start
  // of its run, and asks for changes since the previous one.
  std::uint64_t ChangeMark() { return change_tick_++; }
  // Whether the live entity's component id may have changed after mark: it was obtained for
  // writing (per entity, or by a cursor over its table's column), or the entity's set of components
  // changed. Stops when e is dead.
  bool ChangedSince(Entity e, ComponentId id, std::uint64_t mark) const;

  // -- Hierarchy (the `ChildOf` relation) --
  // The target of the entity's `ChildOf`, or the zero entity for a root. Stops when e is dead.
  Entity Parent(Entity e) const;
  // Makes parent the parent of child: retargets an existing `ChildOf` or adds one in one move.
  // Stops with "korrin: ChildOf would make an entity its own ancestor" when parent is child or
  // one of its descendants. Both must be alive. Structural change.
  void SetParent(Entity child, Entity parent);
  // Number of direct children of e (stops when e is dead).
  std::size_t ChildCount(Entity e) const;

  // -- Filters and cursors --
  // Registers a filter: tables that hold every id of `with` and none of `without`. The world keeps
  // its table list current from then on; filters are never unregistered.
  FilterId RegisterFilter(std::span<const ComponentId> with, std::span<const ComponentId> without = {});
  // Whether the live entity e matches the filter (stops when e is dead).
  bool Matches(FilterId f, Entity e) const;
  // Number of entities matching the filter (sum of its tables' sizes).
  std::size_t Count(FilterId f) const;
  // Opens a cursor over the filter yielding the given columns (each must be in the filter's
  // `with` list; at most kMaxColumns). With a non-zero target, yields only the entities whose
  // `ChildOf` targets it, in child order. Bit k of read_only marks column k as only read: it is not
  // stamped as changed (the caller must not write through it). Locks the world until the cursor
  // closes.
  Cursor Open(FilterId f, std::span<const ComponentId> columns = {}, Entity target = {},
              std::uint32_t read_only = 0);
  // Whether a cursor or an observer holds the world locked against structural change.
  bool Locked() const { return locks_ != 0; }

  // -- Removal observers --
  // Calls fn for every entity that loses component id in the given way, before the component's
  // data goes. Observers fire in registration order. Not fired when the world itself is destroyed.
  void Observe(ComponentId id, Removal when, Observer fn);
  // Typed Observe: fn(world, entity, component pointer).
  template <typename T, typename Fn>
  void Observe(Removal when, Fn&& fn);

  // -- Resources --
  // The id of resource type t in this world, registering it on first request.
  ResourceId ResourceIdOf(const TypeInfo& t);
  // The id of resource type T, registering it on first request.
  template <typename T>
  ResourceId ResourceIdOf();
  // The type registered under a resource id (stops on an unknown id).
  const TypeInfo& ResourceType(ResourceId id) const;
  // Stores that very object under id (the world shares ownership; nothing is copied). Stops when
  // a resource is already present (remove it first) or the object is null.
  void AddResource(ResourceId id, std::shared_ptr<void> object);
  // Whether a resource is present under id.
  bool HasResource(ResourceId id) const;
  // The resource under id, or null.
  void* Resource(ResourceId id) const;
  // The resource under id with shared ownership, or null.
  std::shared_ptr<void> SharedResource(ResourceId id) const;
  // Drops the world's share of the resource under id; nothing when none is present.
  void RemoveResource(ResourceId id);
  // Registers T and adds the object in one step.
  template <typename T>
  void AddResource(std::shared_ptr<T> object);
  // The resource of type T, or null.
  template <typename T>
  T* Resource();

 private:
  friend class Cursor;

  // Where a live entity is: 16 bytes, so a random read touches one small slot within one line. The
  // generation lives apart (generations_), read beside the slot rather than after it. The change
  // tick rides in the slot: per-entity access has just read the slot's line, so stamping it costs
  // no extra miss.
  struct Slot {
    std::uint32_t table = detail::kNone;  // index into tables_; kNone: free slot
    std::uint32_t row = 0;
    std::uint64_t touched = 0;  // change tick of the last per-entity write access or structural change
  };
  struct Links {
    std::uint32_t parent = 0, first = 0, last = 0, next = 0, prev = 0;  // slot indices; 0: none
  };
  struct ObserverEntry {
    ComponentId id;
    Removal when;
    Observer fn;
  };
  struct ResourceSlot {
    const TypeInfo* type;
    std::shared_ptr<void> object;
  };
  struct IdsHash {
    std::size_t operator()(const std::vector<ComponentId>& ids) const;
  };

  const Slot& LiveSlot(Entity e, const char* call) const;
  // The value of component id at row of table t, or null when the table lacks it.
  std::uint8_t* Find(std::uint32_t t, ComponentId id, std::uint32_t row) const;
  detail::Table& TableAt(std::uint32_t t) const { return *tables_[t]; }
  void SyncDirectory(const detail::Table& t);
  // The id of the registered type t, or kNone (never registers: for the const reads).
  ComponentId RegisteredId(const TypeInfo& t) const {
    return t.index < component_of_type_.size() ? component_of_type_[t.index] : detail::kNone;
  }
  // Runs act(ids, pointers) with one id and one pointer per value to move from: non-const rvalues
  // are moved from where they are, anything else is copied once first. Every typed spawn and
  // insert goes through here.
  template <typename Act, typename... Ts>
  decltype(auto) WithValues(Act&& act, Ts&&... values);
  [[noreturn]] void DeadEntity(Entity e, const char* call) const;
  [[noreturn]] void MissingComponent(Entity e, ComponentId id) const;
  [[noreturn]] void MissingType(Entity e, const TypeInfo& t) const;
  [[noreturn]] void UnknownFilter(const char* call, FilterId f) const;
  void CheckUnlocked(const char* call) const;
  ComponentId RegisterComponent(const TypeInfo& t);
  // ComponentIdOf(t), remembered in the calling thread's cache for t's type.
  ComponentId CacheComponentId(detail::IdCache& cache, const TypeInfo& t);
  detail::Table* TableFor(const std::vector<ComponentId>& sorted_ids);
  detail::Table* TableWith(detail::Table* from, ComponentId id);
  detail::Table* TableWithout(detail::Table* from, ComponentId id);
  const detail::Edge& AddEdge(detail::Table* from, ComponentId id);
  const detail::Edge& RemoveEdge(detail::Table* from, ComponentId id);
  std::uint8_t* MoveAlong(Entity e, const detail::Edge& edge, bool adding);
  // The single-component moves along an edge already taken once, when nothing else is asked (a
  // live entity, an unlocked world, not ChildOf, for removal no observers). AddFast moves the
  // entity and returns the added component's raw storage for the caller to fill; RemoveFast
  // removes. Null and false: nothing was done, take the general way. id must be registered.
  std::uint8_t* AddFast(Entity e, ComponentId id);
  bool RemoveFast(Entity e, ComponentId id);
  // InsertWith past its single-component fast path (kept out of line, so that the fast path is
  // small enough to inline into the caller's loop).
  template <typename... Ts>
  [[gnu::noinline]] void InsertWithGeneral(Entity e, Ts&&... values);
  // Insert and Remove past their single-component fast path: checks, new edges, several ids.
  void InsertGeneral(Entity e, std::span<const ComponentId> ids, std::span<void* const> values);
  void RemoveGeneral(Entity e, std::span<const ComponentId> ids);
  const detail::SpawnShape* SpawnShapeFor(std::span<const ComponentId> ids);
  // A spawn without a parent of a remembered shape whose every value the caller builds: makes the
  // entity (in *e) with a row (in *row) whose storage is left raw, and returns the shape; null,
  // with nothing done, when the ids are not such a shape or the world is locked.
  const detail::SpawnShape* SpawnRaw(std::span<const ComponentId> ids, Entity* e, std::uint32_t* row);
  std::uint32_t AllocSlot();
  Entity SpawnIn(const char* call, Entity parent, std::span<const ComponentId> ids,
                 std::span<void* const> values);
  void MoveEntity(std::uint32_t index, detail::Table* to, std::span<const ComponentId> ids,
                  std::span<void* const> values);
  void WriteValues(detail::Table& table, std::uint32_t row, std::span<const ComponentId> ids,
                   std::span<void* const> values);
  std::uint32_t PushRow(detail::Table& table, Entity e);
  void RemoveRow(detail::Table& table, std::uint32_t row, bool destroy);
  void FireRemoval(Removal when, Entity e, const detail::Table& table, std::span<const ComponentId> only);
  void Link(std::uint32_t child, std::uint32_t parent);
  void Unlink(std::uint32_t child);
  void DespawnLeaf(std::uint32_t index);
  void CheckIds(std::span<const ComponentId> ids, std::span<void* const> values, const detail::Table* have,
                const char* call) const;

  const std::uint64_t serial_;  // this world's number among all worlds of the process, from 1
  std::vector<Slot> slots_;
  std::uint32_t slot_count_ = 0;            // slots_.size(), kept apart for the liveness check
  std::vector<std::uint32_t> generations_;  // by slot index; advanced each time the slot is freed
  std::vector<Links> links_;
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
  std::uint32_t locks_ = 0;
  std::uint64_t change_tick_ = 1;  // stamped on what is obtained for writing; marks take it and advance

  std::vector<const TypeInfo*> component_types_;
  std::vector<ComponentId> component_of_type_;  // by TypeInfo::index; kNone when unregistered
  std::vector<ResourceSlot> resources_;
  std::vector<ResourceId> resource_of_type_;  // by TypeInfo::index

  std::vector<std::unique_ptr<detail::Table>> tables_;
  // The read path's directory: entry (table << directory_shift_) + id is the table's storage of
  // component id, null when absent, so a read goes slot -> entry -> value. Rebuilt wider when the
  // component ids outgrow it; entries follow the columns when they grow.
  std::vector<std::uint8_t*> directory_;
  std::uint32_t directory_shift_ = 6;
  std::vector<std::uint32_t> strides_;  // bytes per value, by component id
  std::unordered_map<std::vector<ComponentId>, detail::Table*, IdsHash> table_by_ids_;
  detail::Table* root_ = nullptr;  // the table of entities without components
  std::vector<std::unique_ptr<detail::Filter>> filters_;
  std::deque<ObserverEntry> observers_;  // deque: an observer may register another while it runs

  // Reused by moves, so steady-state moves do not allocate.
  std::vector<ComponentId> scratch_ids_, scratch_set_;
  std::vector<std::uint8_t> scratch_done_;
  // The last few id lists spawned without a parent, with their table and columns: systems spawn
  // the same bundles over and over, and this skips sorting and hashing the set each time.
  std::vector<std::unique_ptr<detail::SpawnShape>> spawn_shapes_;
  std::size_t next_spawn_shape_ = 0;
};

// ---- Typed helpers ------------------------------------------------------------------------------

// The read_only mask of World::Open for columns of types Cs: bit k set when Cs[k] is const.
template <typename... Cs>
constexpr std::uint32_t ReadOnlyMask() {
  std::uint32_t mask = 0, bit = 1;
  ((mask |= std::is_const_v<Cs> ? bit : 0u, bit <<= 1), ...);
  return mask;
}

// Calls fn(entity, Cs*...) for every entity matching the filter, table by table; the filter must
// require every Cs (a const Cs is only read: not counted as changed). The world is locked during
// the walk.
template <typename... Cs, typename Fn>
void ForEach(World& world, FilterId filter, Fn&& fn);
// The same walk with the component ids already looked up (ids[i] is Cs[i]'s), for callers that
// keep them.
template <typename... Cs, typename Fn>
void ForEach(World& world, FilterId filter, const std::array<ComponentId, sizeof...(Cs)>& ids, Fn&& fn);

// A per-entity accessor over C1..CN with the ids looked up once. It remembers where the last
// table it saw with all of C1..CN keeps them, so reads of entities in one table go slot -> value;
// hence one accessor is not to be used by several threads at once. Must not outlive its world.
// Unless every Ci is const, Get counts as obtaining the entity's components for writing (change
// detection).
template <typename... Cs>
class Accessor {
 public:
  // Binds to the world and registers C1..CN.
  explicit Accessor(World& world) : world_(&world), ids_{world.ComponentIdOf<Cs>()...} {}
  // Whether the live entity has every Ci.
  bool HasAll(Entity e) const { return world_->HasAll(e, ids_); }
  // One pointer per Ci into the entity's row, all null when it lacks one. Stops when e is dead.
  // Always inlined, the change of table too (a call in the caller's loop would send its values
  // through memory), so the pointers come back in registers.
  [[gnu::always_inline]] std::tuple<Cs*...> Get(Entity e) const;
  // The component ids, in the order C1..CN.
  const std::array<ComponentId, sizeof...(Cs)>& Ids() const { return ids_; }

 private:
  // Off Get's fast path: the slot's table differs from the remembered one. Stops when the slot is
  // free; otherwise remembers the table when it has every Ci and returns whether it has.
  [[gnu::always_inline]] bool Rebind(Entity e, std::uint32_t table) const;

  World* world_;
  std::array<ComponentId, sizeof...(Cs)> ids_;
  // The remembered table, one that has all of C1..CN (kUnresolved: none; never kNone, a free slot's
  // mark), and its records of them; a table's records stay put for the world's life and follow its
  // columns when they grow.
  static constexpr std::uint32_t kUnresolved = detail::kNone - 1;
  mutable std::uint32_t table_ = kUnresolved;
  mutable std::array<const detail::Ref*, sizeof...(Cs)> refs_{};
};

// ==== Implementation details (not part of the contents) ==========================================

namespace detail {

// One column of a table (the entities of one exact component set, one column of values per type).
struct Column {
  const TypeInfo* type = nullptr;
  std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  bool trivial = false;       // relocated with a byte copy, nothing to destroy
  std::uint64_t written = 0;  // change tick of the last cursor that opened it for writing
};

// Where a component id's values live in one table: what a per-entity read needs, in one place.
// An absent id has null data and stride 0; a present one has storage whenever the table has rows.
struct Ref {
  std::uint8_t* data = nullptr;  // the column's storage (kept current when the column grows)
  std::uint32_t stride = 0;      // bytes per value
  std::int32_t column = -1;      // index into the table's columns; -1 when absent
};

// One kept component's way across an edge: its column in the table left and in the table entered.
struct Step {
  std::uint32_t from = 0, to = 0;
};

// One kept column of a byte-copied move: where the table left and the table entered keep its
// storage (the columns' own data pointers, which stay put while the storage they name grows) and
// the value's size.
struct Lane {
  std::uint8_t* const* from = nullptr;
  std::uint8_t* const* to = nullptr;
  std::uint32_t size = 0;
};

// A known move between two tables that differ by one component. The column-by-column plan is
// worked out once, when the edge is first taken; every later move along it only follows it.
struct Edge {
  ComponentId id = 0;
  Table* to = nullptr;
  std::uint32_t column = 0;  // index of id among the columns of the larger of the two tables
  bool trivial = false;      // every column of the table left is relocated by a byte copy
  std::vector<Step> steps;   // one per kept component, in column order
  // When trivial: one per kept column, and (for a removal) the removed column's storage and size,
  // whose hole the last row fills too.
  std::vector<Lane> lanes;
  std::uint8_t* const* dropped = nullptr;
  std::uint32_t dropped_size = 0;
  // For an addition: the added column's storage in the table entered, and its value's size.
  std::uint8_t* const* added = nullptr;
  std::uint32_t added_size = 0;
};

// A table's entities by row. Room is made by Reserve alone (Grow, with the columns), so adding a
// row is a store and a count: a move's hot path carries no reallocation.
class EntityRows {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Entity* data() { return data_.get(); }
  const Entity* data() const { return data_.get(); }
  Entity& operator[](std::size_t row) { return data_[row]; }
  const Entity& operator[](std::size_t row) const { return data_[row]; }
  // Appends a row; Reserve must have made room for it.
  void PushReserved(Entity e) { data_[size_++] = e; }
  void pop_back() { --size_; }
  // Makes room for n rows in all (never shrinks).
  void Reserve(std::size_t n) {
    if (n <= capacity_) return;
    std::unique_ptr<Entity[]> grown(new Entity[n]);
    std::copy(data_.get(), data_.get() + size_, grown.get());
    data_ = std::move(grown);
    capacity_ = n;
  }

 private:
  std::unique_ptr<Entity[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

struct Table {
  std::vector<Ref> refs;         // by component id; size = max id + 1
  std::vector<Column> columns;   // parallel to ids
  EntityRows entities;           // row -> entity
  std::vector<ComponentId> ids;  // sorted
  std::uint32_t id = 0;
  std::size_t capacity = 0;
  std::vector<std::unique_ptr<Edge>> add_edges, remove_edges;
  // By component id: that id's edge in add_edges / remove_edges, null when none yet. One entry per
  // registered component type (registering a type grows every table's), so a registered id needs
  // no bounds check.
  std::vector<const Edge*> add_edge_of, remove_edge_of;
  bool trivial = true;  // every column is relocated by a byte copy: rows close without calls

  int ColumnOf(ComponentId id) const { return id < refs.size() ? refs[id].column : -1; }
  std::uint8_t* At(int column, std::size_t row) const {
    return columns[static_cast<std::size_t>(column)].data +
           row * columns[static_cast<std::size_t>(column)].stride;
  }
  // The value of component id at row, or null when the table lacks the component.
  std::uint8_t* Find(ComponentId id, std::size_t row) const {
    if (id >= refs.size()) return nullptr;
    const Ref& r = refs[id];
    return r.column < 0 ? nullptr : r.data + row * r.stride;
  }
};

// A spawn's id list as given, resolved: the table and, per id, its column.
struct SpawnShape {
  std::vector<ComponentId> ids;
  Table* table = nullptr;
  std::vector<std::uint32_t> columns;         // parallel to ids
  std::vector<std::uint8_t* const*> storage;  // parallel to ids: the column's data pointer
};

struct Filter {
  std::vector<ComponentId> with, without;
  std::vector<Table*> tables;
  std::vector<std::uint8_t> accepted;  // by table index: 1 when the table is in `tables`
  bool Accepts(const Table& t) const {
    for (ComponentId id : with)
      if (t.ColumnOf(id) < 0) return false;
    for (ComponentId id : without)
      if (t.ColumnOf(id) >= 0) return false;
    return true;
  }
};

std::size_t NextTypeIndex();

template <typename T>
TypeInfo MakeTypeInfo() {
  static_assert(std::is_move_constructible_v<T>, "ecs: a component or resource type must be movable");
  TypeInfo t{};
  t.name = [] { return TypeName<T>(); };
  t.size = sizeof(T);
  t.align = alignof(T);
  if constexpr (std::is_default_constructible_v<T>) {
    t.construct = [](void* dst) { ::new (dst) T(); };
  } else {
    t.construct = nullptr;
  }
  t.move_construct = [](void* dst, void* src) { ::new (dst) T(std::move(*static_cast<T*>(src))); };
  if constexpr (std::is_move_assignable_v<T>) {
    t.move_assign = [](void* dst, void* src) { *static_cast<T*>(dst) = std::move(*static_cast<T*>(src)); };
  } else {
    t.move_assign = [](void* dst, void* src) {
      static_cast<T*>(dst)->~T();
      ::new (dst) T(std::move(*static_cast<T*>(src)));
    };
  }
  t.destroy = [](void* p) { static_cast<T*>(p)->~T(); };
  t.trivial = std::is_trivially_copyable_v<T>;
  t.index = NextTypeIndex();
  return t;
}

}  // namespace detail

template <typename T>
const TypeInfo& TypeOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (!std::is_same_v<U, T>) {
    return TypeOf<U>();
  } else {
    static const TypeInfo info = detail::MakeTypeInfo<T>();
    return info;
  }
}

inline bool World::IsAlive(Entity e) const {
  return e.index < slot_count_ && generations_[e.index] == e.generation &&
         slots_[e.index].table != detail::kNone;
}

inline std::uint8_t* World::Find(std::uint32_t t, ComponentId id, std::uint32_t row) const {
  if ((id >> directory_shift_) != 0) [[unlikely]]
    return nullptr;
  std::uint8_t* data = directory_[(std::size_t{t} << directory_shift_) + id];
  return data == nullptr ? nullptr : data + std::size_t{row} * strides_[id];
}

inline bool Cursor::RowTouchedSince(std::size_t i, std::uint64_t mark) const {
  return owner_->slots_[entities_[i].index].touched > mark;
}

inline const World::Slot& World::LiveSlot(Entity e, const char* call) const {
  if (!IsAlive(e)) DeadEntity(e, call);
  return slots_[e.index];
}

template <typename T>
ComponentId World::ComponentIdOf() {
  using U = std::remove_cvref_t<T>;
  const detail::IdCache& cache = detail::id_cache<U>;
  if (cache.world == serial_) [[likely]]
    return cache.id;
  return CacheComponentId(detail::id_cache<U>, TypeOf<U>());
}

template <typename T>
ResourceId World::ResourceIdOf() {
  return ResourceIdOf(TypeOf<T>());
}

inline bool World::Has(Entity e, ComponentId id) const {
  return TableAt(LiveSlot(e, "Has").table).ColumnOf(id) >= 0;
}

inline void* World::Get(Entity e, ComponentId id) {
  const Slot& s = LiveSlot(e, "Get");
  void* p = Find(s.table, id, s.row);
  if (p == nullptr) [[unlikely]]
    MissingComponent(e, id);
  slots_[e.index].touched = change_tick_;
  return p;
}

inline void* World::TryGet(Entity e, ComponentId id) {
  const Slot& s = LiveSlot(e, "TryGet");
  slots_[e.index].touched = change_tick_;
  return Find(s.table, id, s.row);
}

inline const void* World::Get(Entity e, ComponentId id) const {
  const Slot& s = LiveSlot(e, "Get");
  const void* p = Find(s.table, id, s.row);
  if (p == nullptr) [[unlikely]]
    MissingComponent(e, id);
  return p;
}

inline const void* World::TryGet(Entity e, ComponentId id) const {
  const Slot& s = LiveSlot(e, "TryGet");
  return Find(s.table, id, s.row);
}

inline bool World::HasAll(Entity e, std::span<const ComponentId> ids) const {
  const detail::Table& t = TableAt(LiveSlot(e, "HasAll").table);
  for (ComponentId id : ids)
    if (t.ColumnOf(id) < 0) return false;
  return true;
}

inline bool World::GetAll(Entity e, std::span<const ComponentId> ids, void** out) {
  const Slot& s = LiveSlot(e, "GetAll");
  const detail::Table& t = TableAt(s.table);
  for (ComponentId id : ids)
    if (t.ColumnOf(id) < 0) return false;
  for (std::size_t k = 0; k < ids.size(); ++k) out[k] = Find(s.table, ids[k], s.row);
  slots_[e.index].touched = change_tick_;
  return true;
}

inline bool World::GetAll(Entity e, std::span<const ComponentId> ids, const void** out) const {
  const Slot& s = LiveSlot(e, "GetAll");
  const detail::Table& t = TableAt(s.table);
  for (ComponentId id : ids)
    if (t.ColumnOf(id) < 0) return false;
  for (std::size_t k = 0; k < ids.size(); ++k) out[k] = Find(s.table, ids[k], s.row);
  return true;
}

inline bool World::Matches(FilterId f, Entity e) const {
  const Slot& s = LiveSlot(e, "Matches");
  if (f >= filters_.size()) [[unlikely]]
    UnknownFilter("Matches", f);
  return filters_[f]->accepted[s.table] != 0;
}

template <typename T>
bool World::Has(Entity e) {
  return Has(e, ComponentIdOf<T>());
}

template <typename T>
T& World::Get(Entity e) {
  return *static_cast<T*>(Get(e, ComponentIdOf<T>()));
}

template <typename T>
T* World::TryGet(Entity e) {
  return static_cast<T*>(TryGet(e, ComponentIdOf<T>()));
}

template <typename T>
const T& World::Get(Entity e) const {
  const ComponentId id = RegisteredId(TypeOf<T>());
  if (id == detail::kNone) [[unlikely]] {
    LiveSlot(e, "Get");
    MissingType(e, TypeOf<T>());
  }
  return *static_cast<const T*>(Get(e, id));
}

template <typename T>
const T* World::TryGet(Entity e) const {
  const ComponentId id = RegisteredId(TypeOf<T>());
  if (id == detail::kNone) {
    LiveSlot(e, "TryGet");
    return nullptr;
  }
  return static_cast<const T*>(TryGet(e, id));
}

namespace detail {

// A non-const rvalue handed to a typed spawn or insert: moved from where it is.
template <typename T>
struct MovedValue {
  T* at;
  explicit MovedValue(T&& v) : at(std::addressof(v)) {}
  void* Pointer() { return static_cast<void*>(at); }
};
// Any other value: one copy, which is then moved from.
template <typename T>
struct CopiedValue {
  T value;
  template <typename U>
  explicit CopiedValue(U&& v) : value(std::forward<U>(v)) {}
  void* Pointer() { return static_cast<void*>(std::addressof(value)); }
};
template <typename T>
using HeldValue =
    std::conditional_t<std::is_rvalue_reference_v<T&&> && !std::is_const_v<std::remove_reference_t<T>>,
                       MovedValue<std::remove_cvref_t<T>>, CopiedValue<std::remove_cvref_t<T>>>;

}  // namespace detail

template <typename Act, typename... Ts>
decltype(auto) World::WithValues(Act&& act, Ts&&... values) {
  const std::array<ComponentId, sizeof...(Ts)> ids{ComponentIdOf<std::remove_cvref_t<Ts>>()...};
  std::tuple<detail::HeldValue<Ts>...> held(std::forward<Ts>(values)...);
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
    const std::array<void*, sizeof...(Ts)> ptrs{std::get<I>(held).Pointer()...};
    return act(std::span<const ComponentId>(ids), std::span<void* const>(ptrs));
  }
  (std::index_sequence_for<Ts...>{});
}

template <typename... Ts>
Entity World::SpawnWith(Ts&&... values) {
  if constexpr (sizeof...(Ts) > 0 &&
                (std::is_nothrow_constructible_v<std::remove_cvref_t<Ts>, Ts&&> && ...)) {
    // A remembered shape: the values are built in their row, with no value pointers in between.
    // (Values whose making may throw take the way below, which makes them before anything moves.)
    const std::array<ComponentId, sizeof...(Ts)> ids{ComponentIdOf<std::remove_cvref_t<Ts>>()...};
    Entity e;
    std::uint32_t row = 0;
    if (const detail::SpawnShape* shape = SpawnRaw(ids, &e, &row)) [[likely]] {
      std::uint8_t* const* const* storage = shape->storage.data();
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto args = std::forward_as_tuple(std::forward<Ts>(values)...);
        (::new (static_cast<void*>(*storage[I] + std::size_t{row} * sizeof(std::remove_cvref_t<Ts>)))
             std::remove_cvref_t<Ts>(std::get<I>(std::move(args))),
         ...);
      }
      (std::index_sequence_for<Ts...>{});
      return e;
    }
  }
  return WithValues([this](auto ids, auto ptrs) { return Spawn(ids, ptrs); }, std::forward<Ts>(values)...);
}

template <typename... Ts>
Entity World::SpawnChildWith(Entity parent, Ts&&... values) {
  return WithValues([this, parent](auto ids, auto ptrs) { return SpawnChild(parent, ids, ptrs); },
                    std::forward<Ts>(values)...);
}

template <typename... Ts>
void World::InsertWith(Entity e, Ts&&... values) {
  if constexpr (sizeof...(Ts) == 1) {
    // One new component along a known edge: built in place, with no id list or value pointers.
    // (A value whose making may throw takes the general way, which makes it before anything moves.)
    using T = std::remove_cvref_t<std::tuple_element_t<0, std::tuple<Ts...>>>;
    if constexpr (std::is_nothrow_constructible_v<T, Ts&&...>) {
      if (std::uint8_t* at = AddFast(e, ComponentIdOf<T>())) [[likely]] {
        ::new (static_cast<void*>(at)) T(std::forward<Ts>(values)...);
        return;
      }
    }
  }
  InsertWithGeneral(e, std::forward<Ts>(values)...);
}

template <typename... Ts>
void World::InsertWithGeneral(Entity e, Ts&&... values) {
  if constexpr (sizeof...(Ts) == 1) {
    using T = std::remove_cvref_t<std::tuple_element_t<0, std::tuple<Ts...>>>;
    if constexpr (!std::is_nothrow_constructible_v<T, Ts&&...>) {
      // A copy that may throw is made before anything moves, so a throw leaves the world as it was.
      T copy(std::forward<Ts>(values)...);
      if (std::uint8_t* at = AddFast(e, ComponentIdOf<T>())) {
        ::new (static_cast<void*>(at)) T(std::move(copy));
        return;
      }
      WithValues([this, e](auto ids, auto ptrs) { Insert(e, ids, ptrs); }, std::move(copy));
      return;
    }
  }
  WithValues([this, e](auto ids, auto ptrs) { Insert(e, ids, ptrs); }, std::forward<Ts>(values)...);
}

template <typename... Ts>
void World::Remove(Entity e) {
  const std::array<ComponentId, sizeof...(Ts)> ids{ComponentIdOf<Ts>()...};
  if constexpr (sizeof...(Ts) == 1) {
    if (RemoveFast(e, ids[0])) [[likely]]
      return;
  }
  Remove(e, ids);
}

template <typename T, typename Fn>
void World::Observe(Removal when, Fn&& fn) {
  Observe(ComponentIdOf<T>(), when,
          [f = std::forward<Fn>(fn)](World& w, Entity e, void* c) { f(w, e, static_cast<T*>(c)); });
}

template <typename T>
void World::AddResource(std::shared_ptr<T> object) {
  AddResource(ResourceIdOf<T>(), std::shared_ptr<void>(std::move(object)));
}

template <typename T>
T* World::Resource() {
  return static_cast<T*>(Resource(ResourceIdOf<T>()));
}

template <typename... Cs, typename Fn>
void ForEach(World& world, FilterId filter, Fn&& fn) {
  const std::array<ComponentId, sizeof...(Cs)> ids{world.ComponentIdOf<Cs>()...};
  ForEach<Cs...>(world, filter, ids, std::forward<Fn>(fn));
}

template <typename... Cs, typename Fn>
void ForEach(World& world, FilterId filter, const std::array<ComponentId, sizeof...(Cs)>& ids, Fn&& fn) {
  Cursor c = world.Open(filter, ids, {}, ReadOnlyMask<Cs...>());
  while (c.NextTable()) {
    const std::size_t n = c.TableSize();
    const Entity* es = c.TableEntities();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      const std::tuple<Cs*...> cols{static_cast<Cs*>(c.TableColumn(I))...};
      for (std::size_t i = 0; i < n; ++i) fn(es[i], (std::get<I>(cols) + i)...);
    }
    (std::index_sequence_for<Cs...>{});
  }
}

template <typename... Cs>
inline bool Accessor<Cs...>::Rebind(Entity e, std::uint32_t table) const {
  if (table == detail::kNone) world_->DeadEntity(e, "Get");
  const std::vector<detail::Ref>& refs = world_->TableAt(table).refs;
  for (std::size_t k = 0; k < ids_.size(); ++k) {
    if (ids_[k] >= refs.size() || refs[ids_[k]].column < 0) {
      table_ = kUnresolved;  // a table without them all is not remembered: its entities come here
      return false;
    }
    refs_[k] = &refs[ids_[k]];
  }
  table_ = table;
  return true;
}

template <typename... Cs>
inline std::tuple<Cs*...> Accessor<Cs...>::Get(Entity e) const {
  World& w = *world_;
  // One liveness check and one slot read: a free slot's table (kNone) never equals the remembered
  // one, so it is told apart only off the fast path.
  if (e.index >= w.slot_count_ || w.generations_[e.index] != e.generation) [[unlikely]]
    w.DeadEntity(e, "Get");
  World::Slot& s = w.slots_[e.index];
  if (s.table != table_) [[unlikely]] {
    if (!Rebind(e, s.table)) return {};
  }
  const std::size_t row = s.row;
  if constexpr (!(std::is_const_v<Cs> && ...)) s.touched = w.change_tick_;
  // A column's stride is its type's size, so the row is found by typed pointer arithmetic.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<Cs*...>{static_cast<Cs*>(static_cast<void*>(refs_[I]->data)) + row...};
  }
  (std::index_sequence_for<Cs...>{});
}

}  // namespace korrin::ecs

// Entities key hash maps (per-entity caches of the systems above the store).
template <>
struct std::hash<korrin::ecs::Entity> {
  std::size_t operator()(korrin::ecs::Entity e) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{e.generation} << 32) | e.index);
  }
};

// Entities print as "{index generation}", as messages show them ("{12 0}").
template <>
struct fmt::formatter<korrin::ecs::Entity> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(korrin::ecs::Entity e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{{{} {}}}", e.index, e.generation);
  }
};
