/*
 * Keeps entities in tables, one per distinct sorted set of component ids, with one column of
 * values per component and one row per entity; each entity's slot records its table and row, and a
 * generation per slot makes stale handles fail IsAlive. Adding or removing a component moves the
 * entity along an edge cached on its table to the neighbouring table, relocating kept values by
 * byte copies or move-construct plus destroy, and fills the hole with the table's last row.
 * Filters keep the list of tables they accept, extended whenever a table is created, and a cursor
 * walks those tables or one parent's child list while holding a count on locks_. While that count
 * is nonzero Spawn, Insert, Remove, Despawn and SetParent stop the program, and SpawnRaw returns
 * null. Change ticks are stamped on whole columns or single slots whenever values may be written,
 * and resources are shared objects held per type id.
 */
#include "korrin/ecs/ecs.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace korrin::ecs {

using detail::Column;
using detail::Edge;
using detail::Filter;
using detail::kNone;
using detail::SpawnShape;
using detail::Table;

namespace detail {

// The counter is shared by every world in the process; relaxed order is enough because only the
// uniqueness of each handed-out number matters.
std::size_t NextTypeIndex() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

namespace {

// Returns raw, unconstructed storage for count values aligned to the type's own alignment;
// FreeColumn must pass that same alignment, since aligned new and delete are used as a pair.
std::uint8_t* AllocColumn(const TypeInfo& t, std::size_t count) {
  return static_cast<std::uint8_t*>(::operator new(t.size* count, std::align_val_t(t.align)));
}

void FreeColumn(const TypeInfo& t, std::uint8_t* data) {
  if (data != nullptr) ::operator delete(data, std::align_val_t(t.align));
}

// Byte copy of one value of a column: sizes up to 32 as two overlapping loads and stores of one
// width (no call, one size test per band), larger ones through memcpy.
[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) {
  // Unsigned wrap makes one test cover sizes 8 to 16: for size 12 it loads bytes 0..7 and 4..11
  // and stores both, so the overlapping middle is written twice with the same bytes and every byte
  // is covered; sizes under 8 wrap to huge values and fall through.
  if (size - 8 <= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + size - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + size - 8, &b, 8);
  } else if (size - 4 < 4) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + size - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + size - 4, &b, 4);
  } else if (size < 4) {
    const std::uint8_t a = src[0], b = src[size / 2], c = src[size - 1];
    dst[0] = a;
    dst[size / 2] = b;
    dst[size - 1] = c;
  } else if (size <= 32) {
    unsigned char a[16], b[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + size - 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + size - 16, b, 16);
  } else {
    std::memcpy(dst, src, size);
  }
}

// Moves the value at src into the raw storage at dst and ends the value at src.
inline void Relocate(const Column& c, void* dst, void* src) {
  // Trivial columns just copy stride bytes and leave the source as dead bytes; others
  // move-construct then destroy, so in both cases the source storage is raw afterwards and must
  // not be destroyed again.
  if (c.trivial) {
    CopyBytes(static_cast<std::uint8_t*>(dst), static_cast<const std::uint8_t*>(src), c.stride);
  } else {
    c.type->move_construct(dst, src);
    c.type->destroy(src);
  }
}

// Gives the raw storage at dst its value: moved from value when given, default-constructed
// otherwise.
inline void Construct(const TypeInfo& t, void* dst, void* value) {
  // A null value means default construction, so callers must first make sure the type has a
  // constructor (CheckIds, SpawnIn's ready test, or Insert's own test).
  if (value == nullptr) {
    t.construct(dst);
  } else if (t.trivial) {
    CopyBytes(static_cast<std::uint8_t*>(dst), static_cast<const std::uint8_t*>(value), t.size);
  } else {
    t.move_construct(dst, value);
  }
}

void Grow(Table& table) {
  // Capacity goes 8, 16, 32 and so on, so appends cost amortised constant time.
  const std::size_t cap = table.capacity == 0 ? 8 : table.capacity * 2;
  const std::size_t count = table.entities.size();
  // Every column gets a fresh buffer: trivial ones copy all live rows at once, the others relocate
  // row by row; then the old buffer is freed.
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    Column& c = table.columns[k];
    std::uint8_t* data = AllocColumn(*c.type, cap);
    if (c.data != nullptr) {
      if (c.trivial) {
        std::memcpy(data, c.data, count * c.stride);
      } else {
        for (std::size_t i = 0; i < count; ++i) Relocate(c, data + i * c.stride, c.data + i * c.stride);
      }
      FreeColumn(*c.type, c.data);
    }
    c.data = data;
    // The by-id ref is updated here, but the world's directory is not; PushRow calls SyncDirectory
    // after Grow for that.
    table.refs[table.ids[k]].data = data;
  }
  table.capacity = cap;
  // The entity list is reserved to the same capacity so PushReserved can append without its own
  // check.
  table.entities.Reserve(cap);
}

bool Contains(std::span<const ComponentId> ids, ComponentId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Small sets: insertion sort then drop repeats.
void SortUnique(std::vector<ComponentId>& ids) {
  // Gives the canonical key for the table map: {5, 2, 5} becomes {2, 5}, so any order or
  // repetition of the same ids finds one table.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Keeps the world locked while an observer runs, also when it stops the program.
struct LockGuard {
  std::uint32_t& locks;
  // The count is restored by the destructor, so an observer that throws out still leaves the world
  // unlocked.
  explicit LockGuard(std::uint32_t& l) : locks(l) { ++locks; }
  ~LockGuard() { --locks; }
};

}  // namespace

std::size_t World::IdsHash::operator()(const std::vector<ComponentId>& ids) const {
  // Each id is folded in by xor then multiply, so order matters; every caller passes sorted lists,
  // which keeps equal sets at equal hashes.
  std::size_t h = 1469598103934665603ull;
  for (ComponentId id : ids) h = (h ^ id) * 1099511628211ull;
  return h;
}

// ---- Cursor -------------------------------------------------------------------------------------

Cursor::Cursor(Cursor&& other) noexcept { *this = std::move(other); }

// Close releases this cursor's own lock first; the other cursor's lock is then carried over, and
// clearing its world_ makes its later Close do nothing, so the count drops exactly once.
Cursor& Cursor::operator=(Cursor&& other) noexcept {
  if (this == &other) return *this;
  Close();
  world_ = other.world_;
  filter_ = other.filter_;
  owner_ = other.owner_;
  next_table_ = other.next_table_;
  target_ = other.target_;
  target_generation_ = other.target_generation_;
  next_child_ = other.next_child_;
  read_only_ = other.read_only_;
  table_ = other.table_;
  row_ = other.row_;
  size_ = other.size_;
  entities_ = other.entities_;
  columns_ = other.columns_;
  ids_ = other.ids_;
  base_ = other.base_;
  stride_ = other.stride_;
  other.world_ = nullptr;
  other.size_ = other.row_ = 0;
  return *this;
}

// Each open cursor accounts for one count of locks_; a null world_ marks a closed cursor, which
// makes repeated Close calls harmless.
void Cursor::Close() {
  if (world_ == nullptr) return;
  --world_->locks_;
  world_ = nullptr;
  size_ = row_ = 0;
}

// Points the cursor at size rows of table starting at row, and records for each requested column
// the address of its first value and its stride, from which the rows are reached.
void Cursor::Bind(Table& table, std::size_t row, std::size_t size) {
  entities_ = table.entities.data() + row;
  table_ = &table;
  size_ = size;
  row_ = 0;
  // True for filter iteration, which binds whole tables; a relation cursor binds a single child
  // row.
  const bool whole = row == 0 && size == table.entities.size();
  for (std::size_t k = 0; k < columns_; ++k) {
    const int c = table.ColumnOf(ids_[k]);
    detail::Column& col = table.columns[static_cast<std::size_t>(c)];
    base_[k] = table.At(c, row);
    stride_[k] = col.stride;
    if ((read_only_ >> k & 1u) != 0) continue;
    // The values may be written from here on: the whole column when the table is handed out
    // whole, else only the rows handed out (a relation cursor yields one child at a time).
    if (whole) {
      col.written = world_->change_tick_;
    } else {
      for (std::size_t i = 0; i < size; ++i)
        world_->slots_[entities_[i].index].touched = world_->change_tick_;
    }
  }
}

// Looks only at the table currently bound; before the first bind, and for a component the table
// lacks, the answer is false.
bool Cursor::ColumnWrittenSince(ComponentId id, std::uint64_t mark) const {
  if (table_ == nullptr) return false;
  const int c = table_->ColumnOf(id);
  return c >= 0 && table_->columns[static_cast<std::size_t>(c)].written > mark;
}

// Two modes: with a target, walk its child list and bind each accepted child's single row;
// otherwise bind the filter's tables in order, skipping empty ones. Running out closes the cursor,
// so a fully walked cursor unlocks the world on its own.
bool Cursor::NextTable() {
  if (world_ == nullptr) return false;
  if (target_ != 0) {
    while (next_child_ != 0) {
      // The next sibling is read before binding, so next_child_ already points past the child
      // being yielded.
      const std::uint32_t child = next_child_;
      next_child_ = world_->links_[child].next;
      const World::Slot& s = world_->slots_[child];
      if (filter_->accepted[s.table] != 0) {
        Bind(world_->TableAt(s.table), s.row, 1);
        return true;
      }
    }
  } else {
    while (next_table_ < filter_->tables.size()) {
      Table* t = filter_->tables[next_table_++];
      if (t->entities.empty()) continue;
      Bind(*t, 0, t->entities.size());
      return true;
    }
  }
  Close();
  return false;
}

bool Cursor::Advance() { return NextTable(); }

// Uses owner_, which Close leaves set, so a count still works after the cursor has been walked to
// its end; a dead target counts as zero children.
std::size_t Cursor::Count() const {
  if (owner_ == nullptr) return 0;
  std::size_t n = 0;
  if (target_ != 0) {
    if (!owner_->IsAlive(Entity{target_, target_generation_})) return 0;
    for (std::uint32_t c = owner_->links_[target_].first; c != 0; c = owner_->links_[c].next) {
      if (filter_->accepted[owner_->slots_[c].table] != 0) ++n;
    }
  } else {
    for (const Table* t : filter_->tables) n += t->entities.size();
  }
  return n;
}

// ---- World: set-up ------------------------------------------------------------------------------

bool World::ChangedSince(Entity e, ComponentId id, std::uint64_t mark) const {
  // True when the slot itself was touched after mark (a shape change or a per-row write stamp), or
  // the whole column was stamped after it; a stamp equal to mark does not count.
  const Slot& s = LiveSlot(e, "ChangedSince");
  if (s.touched > mark) return true;
  const Table& t = TableAt(s.table);
  const int c = t.ColumnOf(id);
  return c >= 0 && t.columns[static_cast<std::size_t>(c)].written > mark;
}

namespace {
std::uint64_t NextWorldSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// The serial tells worlds apart in id caches. ChildOf is registered before anything else, so it
// takes component id 0, and root_ is the table of the empty set.
World::World() : serial_(NextWorldSerial()) {
  slots_.emplace_back();  // index 0 is never handed out, so the zero entity is never alive
  slot_count_ = 1;
  generations_.push_back(0);
  links_.emplace_back();
  RegisterComponent(TypeOf<ChildOf>());
  scratch_set_.clear();
  root_ = TableFor(scratch_set_);
}

// Only live rows hold constructed values, so only those are destroyed in non-trivial columns;
// every column buffer is freed.
World::~World() {
  for (auto& table : tables_) {
    for (Column& c : table->columns) {
      if (!c.trivial) {
        for (std::size_t i = 0; i < table->entities.size(); ++i) c.type->destroy(c.data + i * c.stride);
      }
      FreeColumn(*c.type, c.data);
    }
  }
}

[[noreturn]] void World::DeadEntity(Entity e, const char* call) const {
  Fatalf("ecs: {} on entity {} that is not alive", call, e);
}

// Shared by all structural operations so a change during iteration stops the program with the
// calling operation's name.
void World::CheckUnlocked(const char* call) const {
  if (locks_ != 0) {
    Fatalf(
        "ecs: {} while the world is locked by an open cursor; structural changes must wait until "
        "the iteration ends",
        call);
  }
}

// Maps a process-wide type index to a dense per-world id; a new id grows every table's edge
// indices by one null entry so indexing by id stays in range. The directory is a table-major grid
// of column pointers, each table owning 1 << directory_shift_ entries: with shift 3 (width 8) and
// ids 0..7 in use, registering id 8 gives (9 - 1) >> 3 = 1, so the shift becomes 4 and every
// table's entries are rewritten at width 16.
ComponentId World::RegisterComponent(const TypeInfo& t) {
  if (t.index >= component_of_type_.size()) component_of_type_.resize(t.index + 1, kNone);
  if (component_of_type_[t.index] == kNone) {
    component_of_type_[t.index] = static_cast<ComponentId>(component_types_.size());
    component_types_.push_back(&t);
    strides_.push_back(static_cast<std::uint32_t>(t.size));
    for (const auto& table : tables_) {
      table->add_edge_of.push_back(nullptr);
      table->remove_edge_of.push_back(nullptr);
    }
    if ((component_types_.size() - 1) >> directory_shift_ != 0) {
      // Twice as wide; the existing tables' entries move to their new places.
      ++directory_shift_;
      directory_.assign(tables_.size() << directory_shift_, nullptr);
      for (const auto& table : tables_) SyncDirectory(*table);
    }
  }
  return component_of_type_[t.index];
}

void World::SyncDirectory(const Table& t) {
  // Writes this table's column buffers into its row of the directory; ids the table lacks keep
  // null. Must run again whenever the table's buffers move (PushRow after Grow) or the directory
  // is rebuilt.
  std::uint8_t** entries = directory_.data() + (std::size_t{t.id} << directory_shift_);
  for (std::size_t k = 0; k < t.ids.size(); ++k) entries[t.ids[k]] = t.columns[k].data;
}

ComponentId World::ComponentIdOf(const TypeInfo& t) {
  if (t.index < component_of_type_.size() && component_of_type_[t.index] != kNone) {
    return component_of_type_[t.index];
  }
  return RegisterComponent(t);
}

// Storing the world's serial next to the id lets a cache filled by a different world be told
// apart.
ComponentId World::CacheComponentId(detail::IdCache& cache, const TypeInfo& t) {
  const ComponentId id = ComponentIdOf(t);
  cache.world = serial_;
  cache.id = id;
  return id;
}

const TypeInfo& World::ComponentType(ComponentId id) const {
  if (id >= component_types_.size()) Fatalf("ecs: ComponentType: unknown component id {}", id);
  return *component_types_[id];
}

// An empty values list means every component is default-constructed; otherwise there must be
// exactly one entry per id. A type without a default constructor may go without a value only when
// `have` already holds that column, because Insert then keeps the existing value.
void World::CheckIds(std::span<const ComponentId> ids, std::span<void* const> values, const Table* have,
                     const char* call) const {
  if (!values.empty() && values.size() != ids.size()) {
    Fatalf("ecs: {}: {} values for {} component ids; pass one value (or null) per id", call, values.size(),
           ids.size());
  }
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const ComponentId id = ids[k];
    if (id >= component_types_.size()) Fatalf("ecs: {}: unknown component id {}", call, id);
    if (id == ChildOfId()) {
      Fatalf("ecs: {}: ChildOf needs a target; use SpawnChild or SetParent", call);
    }
    const bool valued = !values.empty() && values[k] != nullptr;
    if (!valued && component_types_[id]->construct == nullptr &&
        (have == nullptr || have->ColumnOf(id) < 0)) {
      Fatalf("ecs: {}: component {} has no default constructor; pass a value", call,
             component_types_[id]->name());
    }
  }
}

// ---- Tables -------------------------------------------------------------------------------------

Table* World::TableFor(const std::vector<ComponentId>& sorted_ids) {
  // A new table gets refs sized to the highest id plus one so lookup by id is direct indexing, an
  // edge slot for every known id, and columns with null data that Grow allocates on the first row.
  // It is offered to every filter at once, so each filter's accepted flags stay indexed by table
  // id.
  if (auto it = table_by_ids_.find(sorted_ids); it != table_by_ids_.end()) return it->second;
  auto table = std::make_unique<Table>();
  table->id = static_cast<std::uint32_t>(tables_.size());
  table->ids = sorted_ids;
  const ComponentId max_id = sorted_ids.empty() ? 0 : sorted_ids.back();
  table->refs.assign(sorted_ids.empty() ? 0 : max_id + 1, detail::Ref{});
  table->add_edge_of.assign(component_types_.size(), nullptr);
  table->remove_edge_of.assign(component_types_.size(), nullptr);
  for (std::size_t c = 0; c < sorted_ids.size(); ++c) {
    const TypeInfo* t = component_types_[sorted_ids[c]];
    table->columns.push_back(Column{t, nullptr, t->size, t->trivial});
    if (!t->trivial) table->trivial = false;
    table->refs[sorted_ids[c]] =
        detail::Ref{nullptr, static_cast<std::uint32_t>(t->size), static_cast<std::int32_t>(c)};
  }
  Table* raw = table.get();
  for (auto& f : filters_) {
    const bool accepts = f->Accepts(*raw);
    if (accepts) f->tables.push_back(raw);
    f->accepted.push_back(accepts ? 1 : 0);
  }
  tables_.push_back(std::move(table));
  // One more table row in the directory, still null until the table's first PushRow syncs it.
  directory_.resize(tables_.size() << directory_shift_, nullptr);
  table_by_ids_.emplace(sorted_ids, raw);
  return raw;
}

namespace {

// The edge of id in a table's by-id edge index, null when none.
const Edge* EdgeOf(const std::vector<const Edge*>& of, ComponentId id) {
  return id < of.size() ? of[id] : nullptr;
}

// Works out which column of `from` feeds which column of `to` for every component the two
// share, once per edge.
void PlanEdge(Edge& edge, const Table& from, const Table& to) {
  // Steps pair each shared component's column in `from` with its column in `to`: from {1, 4} to
  // {1, 3, 4} gives (0→0) and (1→2). For all-trivial sources, lanes instead store the addresses of
  // the columns' data pointers, not the pointers themselves, so a later Grow of either table
  // leaves the plan valid. A removal edge has one source column with no match, which becomes
  // `dropped`.
  for (std::size_t c = 0; c < to.columns.size(); ++c) {
    const int fc = from.ColumnOf(to.ids[c]);
    if (fc < 0) continue;
    edge.steps.push_back(detail::Step{static_cast<std::uint32_t>(fc), static_cast<std::uint32_t>(c)});
  }
  edge.trivial = from.trivial;
  if (!edge.trivial) return;
  for (std::size_t fc = 0; fc < from.columns.size(); ++fc) {
    const Column& source = from.columns[fc];
    const int c = to.ColumnOf(from.ids[fc]);
    if (c < 0) {
      edge.dropped = &source.data;
      edge.dropped_size = static_cast<std::uint32_t>(source.stride);
    } else {
      edge.lanes.push_back(detail::Lane{&source.data, &to.columns[static_cast<std::size_t>(c)].data,
                                        static_cast<std::uint32_t>(source.stride)});
    }
  }
}

void IndexEdge(std::vector<const Edge*>& of, ComponentId id, const Edge* edge) {
  if (id >= of.size()) of.resize(id + 1, nullptr);
  of[id] = edge;
}

}  // namespace

// The edge from a table to the one with id added (id must be absent from it).
const Edge& World::AddEdge(Table* from, ComponentId id) {
  // Each table caches at most one add edge per id; the first use builds the target table and the
  // plan. Edges live in unique_ptrs so the indexed addresses stay fixed as more are added. Here
  // edge.column is the new component's column in the target table, and added holds the address of
  // that column's data pointer.
  if (const Edge* known = EdgeOf(from->add_edge_of, id)) [[likely]]
    return *known;
  scratch_set_.assign(from->ids.begin(), from->ids.end());
  scratch_set_.push_back(id);
  SortUnique(scratch_set_);
  Table* to = TableFor(scratch_set_);
  Edge edge{id, to, static_cast<std::uint32_t>(to->ColumnOf(id)), false, {}, {}};
  PlanEdge(edge, *from, *to);
  const Column& added = to->columns[edge.column];
  edge.added = &added.data;
  edge.added_size = static_cast<std::uint32_t>(added.stride);
  from->add_edges.push_back(std::make_unique<Edge>(std::move(edge)));
  IndexEdge(from->add_edge_of, id, from->add_edges.back().get());
  return *from->add_edges.back();
}

// The edge from a table to the one with id removed (id must be present in it).
const Edge& World::RemoveEdge(Table* from, ComponentId id) {
  // Unlike AddEdge, edge.column here is the dropped component's column in the source table, which
  // MoveAlong ends on the non-trivial path.
  if (const Edge* known = EdgeOf(from->remove_edge_of, id)) [[likely]]
    return *known;
  scratch_set_.clear();
  for (ComponentId have : from->ids)
    if (have != id) scratch_set_.push_back(have);
  Table* to = TableFor(scratch_set_);
  Edge edge{id, to, static_cast<std::uint32_t>(from->ColumnOf(id)), false, {}, {}};
  PlanEdge(edge, *from, *to);
  from->remove_edges.push_back(std::make_unique<Edge>(std::move(edge)));
  IndexEdge(from->remove_edge_of, id, from->remove_edges.back().get());
  return *from->remove_edges.back();
}

Table* World::TableWith(Table* from, ComponentId id) { return AddEdge(from, id).to; }

Table* World::TableWithout(Table* from, ComponentId id) { return RemoveEdge(from, id).to; }

// Growing moves the column buffers, so the directory row is rewritten at once; noinline keeps this
// rare path out of the inlined fast moves.
[[gnu::noinline]] std::uint32_t World::PushRow(Table& table, Entity e) {
  if (table.entities.size() == table.capacity) {
    Grow(table);
    SyncDirectory(table);
  }
  table.entities.PushReserved(e);
  return static_cast<std::uint32_t>(table.entities.size() - 1);
}

// Closes the hole at row by moving the table's last row into it. With destroy set the row's values
// are ended first; otherwise they were already moved out or ended by the caller.
[[gnu::noinline]] void World::RemoveRow(Table& table, std::uint32_t row, bool destroy) {
  // Swap-removal: with rows 0..4, removing row 1 moves the entity at row 4 into row 1 and sets its
  // slot's row to 1; the table then has rows 0..3. Removing the last row just pops it.
  const std::size_t last = table.entities.size() - 1;
  if (table.trivial) {
    // Nothing to end: the last row's bytes fill the hole.
    if (row != last) {
      for (const Column& c : table.columns)
        CopyBytes(c.data + row * c.stride, c.data + last * c.stride, c.stride);
      const Entity moved = table.entities[last];
      table.entities[row] = moved;
      slots_[moved.index].row = row;
    }
    table.entities.pop_back();
    return;
  }
  for (Column& c : table.columns) {
    std::uint8_t* at = c.data + row * c.stride;
    // Ending the value before relocating is needed because Relocate constructs into raw storage.
    if (destroy && !c.trivial) c.type->destroy(at);
    if (row != last) Relocate(c, at, c.data + last * c.stride);
  }
  if (row != last) {
    const Entity moved = table.entities[last];
    table.entities[row] = moved;
    slots_[moved.index].row = row;
  }
  table.entities.pop_back();
}

// Gives every column of the row its value: values[k] moves into ids[k] (constructing it when the
// row's storage for it is still raw, assigning otherwise); raw columns left over are
// default-constructed. scratch_done_ marks which columns hold a live value on entry.
void World::WriteValues(Table& table, std::uint32_t row, std::span<const ComponentId> ids,
                        std::span<void* const> values) {
  // scratch_done_ must already be sized to the table's columns. A repeated id finds its column
  // marked done on the second pass and is move-assigned, so the later value wins.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const int c = table.ColumnOf(ids[k]);
    const TypeInfo& t = *table.columns[static_cast<std::size_t>(c)].type;
    void* at = table.At(c, row);
    void* value = values.empty() ? nullptr : values[k];
    if (scratch_done_[static_cast<std::size_t>(c)] != 0) {
      if (value != nullptr) t.move_assign(at, value);
    } else {
      if (value != nullptr) {
        t.move_construct(at, value);
      } else {
        t.construct(at);
      }
      scratch_done_[static_cast<std::size_t>(c)] = 1;
    }
  }
  // Columns neither carried over nor named get default values, such as the ChildOf column of a
  // child spawned with SpawnChild.
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (scratch_done_[c] == 0) table.columns[c].type->construct(table.At(static_cast<int>(c), row));
  }
}

// The order matters: the new row is pushed first (growing only the target table), shared values
// are relocated and marked done, values of dropped non-trivial columns are ended, and the old row
// is removed without destroying since nothing live is left in it. Only then are the slot and the
// given values updated.
void World::MoveEntity(std::uint32_t index, Table* to, std::span<const ComponentId> ids,
                       std::span<void* const> values) {
  Slot& slot = slots_[index];
  Table* from = &TableAt(slot.table);
  const std::uint32_t old_row = slot.row;
  const Entity e{index, generations_[index]};
  const std::uint32_t row = PushRow(*to, e);
  scratch_done_.assign(to->columns.size(), 0);
  for (std::size_t c = 0; c < to->columns.size(); ++c) {
    const int fc = from->ColumnOf(to->ids[c]);
    if (fc < 0) continue;
    Relocate(to->columns[c], to->At(static_cast<int>(c), row), from->At(fc, old_row));
    scratch_done_[c] = 1;
  }
  for (std::size_t fc = 0; fc < from->columns.size(); ++fc) {
    if (!from->columns[fc].trivial && to->ColumnOf(from->ids[fc]) < 0) {
      from->columns[fc].type->destroy(from->At(static_cast<int>(fc), old_row));
    }
  }
  RemoveRow(*from, old_row, false);
  slot.table = to->id;
  slot.row = row;
  WriteValues(*to, row, ids, values);
}

// ---- Entities -----------------------------------------------------------------------------------

std::uint32_t World::AllocSlot() {
  // Freed indices are reused last in, first out; their generation was raised at despawn, so old
  // handles to the same index no longer match. A fresh index grows slots_, generations_ and links_
  // together so all three stay the same length.
  if (!free_.empty()) {
    const std::uint32_t index = free_.back();
    free_.pop_back();
    return index;
  }
  slots_.emplace_back();
  ++slot_count_;
  generations_.push_back(0);
  links_.emplace_back();
  return static_cast<std::uint32_t>(slots_.size() - 1);
}

// The resolved shape of a spawn without a parent whose ids are all distinct, valid and not
// `ChildOf`, remembered for the next spawns of the same list; null when the list is not such.
const SpawnShape* World::SpawnShapeFor(std::span<const ComponentId> ids) {
  // Shapes are matched by exact id order, so {A, B} and {B, A} are separate shapes over one table.
  // At most eight are kept: while fewer exist next_spawn_shape_ equals the count, so the new one
  // is used; once full, the ninth list overwrites entry 0, and so on in turn.
  for (const auto& shape : spawn_shapes_) {
    if (shape->ids.size() != ids.size()) continue;
    std::size_t k = 0;
    while (k < ids.size() && shape->ids[k] == ids[k]) ++k;  // a few ids: no library call
    if (k == ids.size()) return shape.get();
  }
  // Unknown ids, ChildOf and repeats are refused here so such lists take the general path with its
  // checks and messages.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (ids[k] >= component_types_.size() || ids[k] == ChildOfId()) return nullptr;
    for (std::size_t j = 0; j < k; ++j)
      if (ids[j] == ids[k]) return nullptr;
  }
  constexpr std::size_t kShapes = 8;
  if (spawn_shapes_.size() < kShapes) spawn_shapes_.push_back(std::make_unique<SpawnShape>());
  SpawnShape& shape = *spawn_shapes_[next_spawn_shape_];
  next_spawn_shape_ = (next_spawn_shape_ + 1) % kShapes;
  scratch_set_.assign(ids.begin(), ids.end());
  SortUnique(scratch_set_);
  shape.table = TableFor(scratch_set_);
  shape.ids.assign(ids.begin(), ids.end());
  shape.columns.clear();
  shape.storage.clear();
  for (ComponentId id : ids) {
    const int c = shape.table->ColumnOf(id);
    shape.columns.push_back(static_cast<std::uint32_t>(c));
    // The address of the column's data pointer, not the pointer, so it still holds after the table
    // grows.
    shape.storage.push_back(&shape.table->columns[static_cast<std::size_t>(c)].data);
  }
  return &shape;
}

// Reserves a slot and a row and counts the entity as live, but constructs nothing: the caller must
// construct every column at *row through the returned shape before the world is used again. A null
// return (locked world or a list the shape cache refuses) tells the caller to fall back.
const SpawnShape* World::SpawnRaw(std::span<const ComponentId> ids, Entity* e, std::uint32_t* row) {
  if (locks_ != 0) [[unlikely]]
    return nullptr;
  const SpawnShape* shape = SpawnShapeFor(ids);
  if (shape == nullptr) [[unlikely]]
    return nullptr;
  Table& table = *shape->table;
  const std::uint32_t index = AllocSlot();
  *e = Entity{index, generations_[index]};
  *row = PushRow(table, *e);
  Slot& slot = slots_[index];
  slot.table = table.id;
  slot.row = *row;
  slot.touched = change_tick_;
  ++live_;
  return shape;
}

Entity World::SpawnIn(const char* call, Entity parent, std::span<const ComponentId> ids,
                      std::span<void* const> values) {
  CheckUnlocked(call);
  // With a mismatched value count the fast path is skipped, and CheckIds below stops the program
  // with its message.
  if (parent.IsZero() && (values.empty() || values.size() == ids.size())) {
    if (const SpawnShape* shape = SpawnShapeFor(ids)) {
      Table& table = *shape->table;
      // CheckIds is skipped on this path, so the missing-constructor case is caught here and sent
      // down the general path.
      bool ready = true;  // every id without a value can be default-constructed
      for (std::size_t k = 0; k < ids.size(); ++k) {
        if ((values.empty() || values[k] == nullptr) &&
            table.columns[shape->columns[k]].type->construct == nullptr) {
          ready = false;
        }
      }
      if (ready) {
        const std::uint32_t index = AllocSlot();
        const Entity e{index, generations_[index]};
        const std::uint32_t row = PushRow(table, e);
        slots_[index].table = table.id;
        slots_[index].row = row;
        slots_[index].touched = change_tick_;
        for (std::size_t k = 0; k < ids.size(); ++k) {
          const Column& c = table.columns[shape->columns[k]];
          // Every column of the table is named exactly once in ids, so no bookkeeping of which
          // columns are done is needed.
          Construct(*c.type, c.data + row * c.stride, values.empty() ? nullptr : values[k]);
        }
        ++live_;
        return e;
      }
    }
  }
  // Called only for its check: a dead parent stops the program here.
  if (!parent.IsZero()) LiveSlot(parent, call);
  CheckIds(ids, values, nullptr, call);
  scratch_set_.assign(ids.begin(), ids.end());
  if (!parent.IsZero()) scratch_set_.push_back(ChildOfId());
  SortUnique(scratch_set_);
  Table* table = TableFor(scratch_set_);
  const std::uint32_t index = AllocSlot();
  const Entity e{index, generations_[index]};
  const std::uint32_t row = PushRow(*table, e);
  slots_[index].table = table->id;
  slots_[index].row = row;
  slots_[index].touched = change_tick_;
  scratch_done_.assign(table->columns.size(), 0);
  WriteValues(*table, row, ids, values);
  ++live_;
  if (!parent.IsZero()) Link(index, parent.index);
  return e;
}

Entity World::Spawn(std::span<const ComponentId> ids, std::span<void* const> values) {
  return SpawnIn("Spawn", Entity{}, ids, values);
}

Entity World::SpawnChild(Entity parent, std::span<const ComponentId> ids, std::span<void* const> values) {
  // SpawnIn treats a zero parent as "no parent", so a zero entity must be refused before it gets
  // there.
  if (parent.IsZero()) DeadEntity(parent, "SpawnChild");
  return SpawnIn("SpawnChild", parent, ids, values);
}

// Moves a live entity along a known edge: every kept column is relocated as the edge's plan says
// (byte copies when all are trivially relocatable), a removed component is ended, and an added one
// is left raw: its storage in the new row is returned (null when removing) for the caller to fill.
// Inlined into the single-component moves, whose whole cost it is.
[[gnu::always_inline]] inline std::uint8_t* World::MoveAlong(Entity e, const Edge& edge, bool adding) {
  // Precondition: e is alive and the edge starts at its table. The target row is pushed first; the
  // inline capacity test skips PushRow, and with it Grow, when there is room. Example on the
  // trivial path: moving row 0 of a three-row table copies row 0 out, copies row 2 into row 0, and
  // the entity formerly at row 2 is now at row 0.
  Slot& slot = slots_[e.index];
  Table& from = TableAt(slot.table);
  Table& to = *edge.to;
  const std::size_t old_row = slot.row;
  std::size_t row = to.entities.size();
  if (row != to.capacity) [[likely]] {
    to.entities.PushReserved(e);
  } else {
    row = PushRow(to, e);
  }
  const std::size_t last = from.entities.size() - 1;
  if (edge.trivial) {
    // Each kept value goes out whole, and the last row's values fill the hole (the removed
    // component's too); nothing to end.
    const detail::Lane* lane = edge.lanes.data();
    const detail::Lane* const end = lane + edge.lanes.size();
    if (old_row != last) [[likely]] {
      for (; lane != end; ++lane) {
        std::uint8_t* const data = *lane->from;
        const std::size_t size = lane->size;
        CopyBytes(*lane->to + row * size, data + old_row * size, size);
        CopyBytes(data + old_row * size, data + last * size, size);
      }
      // An add edge drops no component, so only a removal has a fourth column to fill from the
      // last row.
      if (!adding) {
        std::uint8_t* const data = *edge.dropped;
        const std::size_t size = edge.dropped_size;
        CopyBytes(data + old_row * size, data + last * size, size);
      }
      const Entity moved = from.entities[last];
      from.entities[old_row] = moved;
      slots_[moved.index].row = static_cast<std::uint32_t>(old_row);
    } else {
      // The entity is the last row: its values go out and nothing fills its place.
      for (; lane != end; ++lane) {
        const std::size_t size = lane->size;
        CopyBytes(*lane->to + row * size, *lane->from + old_row * size, size);
      }
    }
    from.entities.pop_back();
  } else {
    const Column* src = from.columns.data();
    const Column* dst = to.columns.data();
    // A component has one stride in every table, so the target column's stride also addresses the
    // source row.
    for (const detail::Step& step : edge.steps) {
      const Column& d = dst[step.to];
      Relocate(d, d.data + row * d.stride, src[step.from].data + old_row * d.stride);
    }
    if (!adding) {
      const Column& gone = src[edge.column];
      if (!gone.trivial) gone.type->destroy(gone.data + old_row * gone.stride);
    }
    // Nothing is destroyed here: every kept value was relocated and the removed one was ended just
    // above.
    RemoveRow(from, static_cast<std::uint32_t>(old_row), false);
  }
  slot.table = to.id;
  slot.row = static_cast<std::uint32_t>(row);
  if (!adding) return nullptr;
  return *edge.added + row * edge.added_size;
}

// Returns null to mean "use the slow path". An add edge exists only once AddEdge built it for a
// table lacking id, so a known edge also proves the component is absent. The caller must construct
// the value at the returned address.
[[gnu::flatten]] std::uint8_t* World::AddFast(Entity e, ComponentId id) {
  if (locks_ != 0 || !IsAlive(e) || id == ChildOfId()) [[unlikely]]
    return nullptr;
  Slot& slot = slots_[e.index];
  const Edge* known = TableAt(slot.table).add_edge_of[id];
  if (known == nullptr) [[unlikely]]
    return nullptr;
  slot.touched = change_tick_;
  return MoveAlong(e, *known, true);
}

[[gnu::flatten]] bool World::RemoveFast(Entity e, ComponentId id) {
  // Refused while observers exist, because removal observers must see the value in place before it
  // moves, which only the slow path arranges.
  if (locks_ != 0 || !observers_.empty() || !IsAlive(e) || id == ChildOfId()) [[unlikely]]
    return false;
  Slot& slot = slots_[e.index];
  const Edge* known = TableAt(slot.table).remove_edge_of[id];
  if (known == nullptr) [[unlikely]]
    return false;
  slot.touched = change_tick_;
  MoveAlong(e, *known, false);
  return true;
}

void World::Insert(Entity e, std::span<const ComponentId> ids, std::span<void* const> values) {
  // One new component of a valid type along an edge already taken once: the cached plan alone.
  if (ids.size() == 1 && values.size() <= 1) [[likely]] {
    const ComponentId id = ids[0];
    void* value = values.empty() ? nullptr : values[0];
    // Mirrors CheckIds for this one id, so a type without a default constructor is never
    // default-constructed on the fast path.
    if (id < component_types_.size() && (value != nullptr || component_types_[id]->construct != nullptr)) {
      if (std::uint8_t* at = AddFast(e, id)) {
        Construct(*component_types_[id], at, value);
        return;
      }
    }
  }
  InsertGeneral(e, ids, values);
}

[[gnu::noinline]] void World::InsertGeneral(Entity e, std::span<const ComponentId> ids,
                                            std::span<void* const> values) {
  CheckUnlocked("Insert");
  const Slot& slot = LiveSlot(e, "Insert");
  slots_[e.index].touched = change_tick_;
  Table* from = &TableAt(slot.table);
  if (ids.size() == 1 && values.size() <= 1) {
    // One new component: straight along the cached edge.
    const ComponentId id = ids[0];
    void* value = values.empty() ? nullptr : values[0];
    // An entity that already has the component, or an id the fast test refuses, falls through to
    // the checked multi-id path.
    if (id < component_types_.size() && id != ChildOfId() && from->ColumnOf(id) < 0 &&
        (value != nullptr || component_types_[id]->construct != nullptr)) {
      const Edge& edge = AddEdge(from, id);
      Construct(*component_types_[id], MoveAlong(e, edge, true), value);
      return;
    }
  }
  // Passing `from` lets components the entity already has go without a value, keeping their
  // current one.
  CheckIds(ids, values, from, "Insert");
  scratch_ids_.clear();
  // Example: an entity with {A} inserting {A, B, B} gets scratch_ids_ = {B}, moves to the table
  // with B, then A is assigned if given, and B is constructed from its first value and assigned
  // from its second.
  for (ComponentId id : ids) {
    if (from->ColumnOf(id) < 0 && !Contains(scratch_ids_, id)) scratch_ids_.push_back(id);
  }
  if (scratch_ids_.empty()) {
    // Nothing new: every column is marked live, so given values are move-assigned and null ones
    // leave the value as it is.
    scratch_done_.assign(from->columns.size(), 1);
    WriteValues(*from, slot.row, ids, values);
    return;
  }
  Table* to;
  if (scratch_ids_.size() == 1) {
    to = TableWith(from, scratch_ids_[0]);
  } else {
    scratch_set_.assign(from->ids.begin(), from->ids.end());
    scratch_set_.insert(scratch_set_.end(), scratch_ids_.begin(), scratch_ids_.end());
    SortUnique(scratch_set_);
    to = TableFor(scratch_set_);
  }
  MoveEntity(e.index, to, ids, values);
}

void World::Remove(Entity e, std::span<const ComponentId> ids) {
  // One component the entity has, nobody observing, along an edge already taken once.
  if (ids.size() == 1 && ids[0] < component_types_.size() && RemoveFast(e, ids[0])) [[likely]]
    return;
  RemoveGeneral(e, ids);
}

[[gnu::noinline]] void World::RemoveGeneral(Entity e, std::span<const ComponentId> ids) {
  CheckUnlocked("Remove");
  const Slot& slot = LiveSlot(e, "Remove");
  slots_[e.index].touched = change_tick_;
  Table* from = &TableAt(slot.table);
  // A lone ChildOf is excluded here so it takes the path below, which unlinks the entity first.
  if (ids.size() == 1 && ids[0] != ChildOfId()) {
    // One component: straight along the cached edge.
    const ComponentId id = ids[0];
    // Removing a component the entity lacks is a silent no-op.
    if (from->ColumnOf(id) < 0) return;
    if (!observers_.empty()) FireRemoval(Removal::Component, e, *from, ids);
    MoveAlong(e, RemoveEdge(from, id), false);
    return;
  }
  scratch_ids_.clear();
  for (ComponentId id : ids) {
    if (from->ColumnOf(id) >= 0 && !Contains(scratch_ids_, id)) scratch_ids_.push_back(id);
  }
  if (scratch_ids_.empty()) return;
  // Observers fire before any value moves, so the pointer each receives refers to the still-live
  // value in the old row.
  if (!observers_.empty()) FireRemoval(Removal::Component, e, *from, scratch_ids_);
  if (Contains(scratch_ids_, ChildOfId())) Unlink(e.index);
  if (scratch_ids_.size() == 1) {
    MoveAlong(e, RemoveEdge(from, scratch_ids_[0]), false);
    return;
  }
  Table* to;
  if (scratch_ids_.size() == 1) {
    to = TableWithout(from, scratch_ids_[0]);
  } else {
    scratch_set_.clear();
    for (ComponentId have : from->ids)
      if (!Contains(scratch_ids_, have)) scratch_set_.push_back(have);
    to = TableFor(scratch_set_);
  }
  // With no ids, MoveEntity only carries kept columns; it ends the removed ones itself.
  MoveEntity(e.index, to, {}, {});
}

void World::Despawn(Entity e) {
  CheckUnlocked("Despawn");
  LiveSlot(e, "Despawn");
  // Post-order walk over the children links: descend to a leaf, remove it, and continue with its
  // parent, whose first child is now the removed leaf's next sibling.
  const std::uint32_t top = e.index;
  // Example: e with children c1, c2 and c1 with child g: g goes, then c1, then back to e, down to
  // c2, c2 goes, and e last.
  std::uint32_t cur = top;
  for (;;) {
    while (links_[cur].first != 0) cur = links_[cur].first;
    // Read before DespawnLeaf, which unlinks the leaf and clears its parent link.
    const std::uint32_t parent = links_[cur].parent;
    DespawnLeaf(cur);
    if (cur == top) break;
    cur = parent;
  }
}

// Only called on entities without children. Observers fire first, while the values are still in
// their row; the row is then removed with its values ended, and raising the generation makes every
// handle to this index dead.
void World::DespawnLeaf(std::uint32_t index) {
  Slot& slot = slots_[index];
  const Entity e{index, generations_[index]};
  if (!observers_.empty()) FireRemoval(Removal::Entity, e, TableAt(slot.table), {});
  Unlink(index);
  RemoveRow(TableAt(slot.table), slot.row, true);
  slot.table = kNone;
  slot.row = 0;
  ++generations_[index];
  free_.push_back(index);
  --live_;
}

void World::FireRemoval(Removal when, Entity e, const Table& table, std::span<const ComponentId> only) {
  // Observers match on timing and component, and for a component removal also on being among
  // `only`; an empty `only` means the whole entity is going.
  const std::size_t n = observers_.size();  // observers added while firing wait for the next removal
  for (std::size_t i = 0; i < n; ++i) {
    ObserverEntry& o = observers_[i];
    if (o.when != when) continue;
    const int c = table.ColumnOf(o.id);
    if (c < 0) continue;
    if (!only.empty() && !Contains(only, o.id)) continue;
    // The lock stops an observer from changing the world's structure while the row it was handed
    // is still in use.
    LockGuard lock(locks_);
    o.fn(*this, e, table.At(c, slots_[e.index].row));
  }
}

// ---- Per-entity access --------------------------------------------------------------------------

[[noreturn]] void World::MissingComponent(Entity e, ComponentId id) const {
  Fatalf("ecs: Get: entity {} has no component {}", e,
         id < component_types_.size() ? component_types_[id]->name() : fmt::format("id {}", id));
}

[[noreturn]] void World::MissingType(Entity e, const TypeInfo& t) const {
  Fatalf("ecs: Get: entity {} has no component {}", e, t.name());
}

// ---- Hierarchy ----------------------------------------------------------------------------------

void World::Link(std::uint32_t child, std::uint32_t parent) {
  // Appends at the tail of the parent's list; the child must not be linked elsewhere. Index 0
  // serves as "none", which works because slot 0 is never handed out.
  Links& c = links_[child];
  Links& p = links_[parent];
  c.parent = parent;
  c.prev = p.last;
  c.next = 0;
  if (p.last != 0) {
    links_[p.last].next = child;
  } else {
    p.first = child;
  }
  p.last = child;
}

void World::Unlink(std::uint32_t child) {
  Links& c = links_[child];
  // A root has nothing to unlink, so calling this on any entity is allowed.
  if (c.parent == 0) return;
  Links& p = links_[c.parent];
  if (c.prev != 0) {
    links_[c.prev].next = c.next;
  } else {
    p.first = c.next;
  }
  if (c.next != 0) {
    links_[c.next].prev = c.prev;
  } else {
    p.last = c.prev;
  }
  c.parent = c.prev = c.next = 0;
}

Entity World::Parent(Entity e) const {
  LiveSlot(e, "Parent");
  const std::uint32_t p = links_[e.index].parent;
  return p == 0 ? Entity{} : Entity{p, generations_[p]};
}

std::size_t World::ChildCount(Entity e) const {
  LiveSlot(e, "ChildCount");
  std::size_t n = 0;
  for (std::uint32_t c = links_[e.index].first; c != 0; c = links_[c].next) ++n;
  return n;
}

void World::SetParent(Entity child, Entity parent) {
  CheckUnlocked("SetParent");
  LiveSlot(child, "SetParent");
  LiveSlot(parent, "SetParent");
  // Walking up from the new parent also catches parent == child, since the walk starts at the
  // parent itself.
  for (std::uint32_t cur = parent.index; cur != 0; cur = links_[cur].parent) {
    if (cur == child.index) Fatal("korrin: ChildOf would make an entity its own ancestor");
  }
  // Re-parenting to the same parent changes nothing and sets no change stamp.
  if (links_[child.index].parent == parent.index) return;  // keeps its place among the siblings
  slots_[child.index].touched = change_tick_;
  Table* table = &TableAt(slots_[child.index].table);
  if (table->ColumnOf(ChildOfId()) >= 0) {
    Unlink(child.index);
  } else {
    // First parenting adds the ChildOf column; MoveEntity's WriteValues default-constructs it, and
    // the link below holds the actual relation.
    MoveEntity(child.index, TableWith(table, ChildOfId()), {}, {});
  }
  Link(child.index, parent.index);
}

// ---- Filters and cursors ------------------------------------------------------------------------

FilterId World::RegisterFilter(std::span<const ComponentId> with, std::span<const ComponentId> without) {
  // Filters are never removed, so the returned id stays valid as an index; existing tables are
  // scanned here and later ones are added by TableFor.
  auto f = std::make_unique<Filter>();
  for (ComponentId id : with) {
    if (id >= component_types_.size()) Fatalf("ecs: RegisterFilter: unknown component id {}", id);
    f->with.push_back(id);
  }
  for (ComponentId id : without) {
    if (id >= component_types_.size()) Fatalf("ecs: RegisterFilter: unknown component id {}", id);
    f->without.push_back(id);
  }
  for (auto& t : tables_) {
    const bool accepts = f->Accepts(*t);
    if (accepts) f->tables.push_back(t.get());
    f->accepted.push_back(accepts ? 1 : 0);
  }
  filters_.push_back(std::move(f));
  return static_cast<FilterId>(filters_.size() - 1);
}

[[noreturn]] void World::UnknownFilter(const char* call, FilterId f) const {
  Fatalf("ecs: {}: unknown filter {}", call, f);
}

// Sums the accepted tables' row counts without locking, so it can be called while cursors are
// open.
std::size_t World::Count(FilterId f) const {
  if (f >= filters_.size()) Fatalf("ecs: Count: unknown filter {}", f);
  std::size_t n = 0;
  for (const Table* t : filters_[f]->tables) n += t->entities.size();
  return n;
}

// Every requested column must be in the filter's required list, and bit k of read_only spares
// column k from change stamps in Bind. A nonzero target makes a relation cursor over that entity's
// children. The lock is taken here, before anything is bound, and is released when the cursor runs
// out or is closed.
Cursor World::Open(FilterId f, std::span<const ComponentId> columns, Entity target, std::uint32_t read_only) {
  if (f >= filters_.size()) Fatalf("ecs: Open: unknown filter {}", f);
  if (columns.size() > kMaxColumns) {
    Fatalf("ecs: Open: {} columns asked for; a cursor yields at most {}", columns.size(), kMaxColumns);
  }
  const Filter& filter = *filters_[f];
  for (ComponentId id : columns) {
    if (!Contains(filter.with, id)) {
      Fatalf("ecs: Open: column {} is not required by the filter; add it to the filter's types",
             id < component_types_.size() ? component_types_[id]->name() : fmt::format("id {}", id));
    }
  }
  if (!target.IsZero()) LiveSlot(target, "Open");
  Cursor c;
  c.world_ = this;
  c.owner_ = this;
  c.filter_ = &filter;
  c.columns_ = static_cast<std::uint8_t>(columns.size());
  std::copy(columns.begin(), columns.end(), c.ids_.begin());
  c.target_ = target.index;
  c.target_generation_ = target.generation;
  c.next_child_ = target.IsZero() ? 0 : links_[target.index].first;
  c.read_only_ = read_only;
  ++locks_;
  return c;
}

void World::Observe(ComponentId id, Removal when, Observer fn) {
  if (id >= component_types_.size()) Fatalf("ecs: Observe: unknown component id {}", id);
  if (!fn) Fatal("ecs: Observe: the observer function is empty");
  // Observers are only added, never removed, so any registered observer disables RemoveFast for
  // the life of the world.
  observers_.push_back(ObserverEntry{id, when, std::move(fn)});
}

// ---- Resources ----------------------------------------------------------------------------------

ResourceId World::ResourceIdOf(const TypeInfo& t) {
  // Registering an id does not create the resource: HasResource stays false until AddResource
  // supplies an object.
  if (t.index >= resource_of_type_.size()) resource_of_type_.resize(t.index + 1, kNone);
  if (resource_of_type_[t.index] == kNone) {
    resource_of_type_[t.index] = static_cast<ResourceId>(resources_.size());
    resources_.push_back(ResourceSlot{&t, nullptr});
  }
  return resource_of_type_[t.index];
}

const TypeInfo& World::ResourceType(ResourceId id) const {
  if (id >= resources_.size()) Fatalf("ecs: ResourceType: unknown resource id {}", id);
  return *resources_[id].type;
}

void World::AddResource(ResourceId id, std::shared_ptr<void> object) {
  if (id >= resources_.size()) Fatalf("ecs: AddResource: unknown resource id {}", id);
  ResourceSlot& slot = resources_[id];
  if (object == nullptr) Fatalf("ecs: AddResource: null object for resource {}", slot.type->name());
  // Replacing a resource therefore takes RemoveResource then AddResource.
  if (slot.object != nullptr) {
    Fatalf("ecs: AddResource: a resource of {} is already present; remove it first", slot.type->name());
  }
  slot.object = std::move(object);
}

bool World::HasResource(ResourceId id) const {
  return id < resources_.size() && resources_[id].object != nullptr;
}

// Gives null both for an id never registered and for one with no object.
void* World::Resource(ResourceId id) const {
  return id < resources_.size() ? resources_[id].object.get() : nullptr;
}

std::shared_ptr<void> World::SharedResource(ResourceId id) const {
  return id < resources_.size() ? resources_[id].object : nullptr;
}

void World::RemoveResource(ResourceId id) {
  if (id >= resources_.size()) return;
  // Take the object out first, so a destructor that looks at the world finds the slot empty.
  std::shared_ptr<void> gone = std::move(resources_[id].object);
  resources_[id].object = nullptr;
}

}  // namespace korrin::ecs
