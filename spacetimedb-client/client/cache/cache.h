// spacetimedb-client/client/cache: the client's copy of the subscribed rows, with listeners.
//
// One `TableCache` per table or view keeps decoded rows keyed by their exact encoded bytes (owned
// copies) and tells listeners about every insert, delete and update. Many threads may read,
// iterate and register listeners while the connection's loop applies rows: no lock is ever held
// while a listener or an iteration callback runs, and an iteration sees each row at most once.
// The free `Apply...` functions turn a table's received row bytes into those calls, pairing
// deletes and inserts by primary key into updates where the table has one.
// The typed layer wraps a binding's definition so that listeners and iteration see its row type.
// Nothing here decodes messages or talks to the network.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "spacetimedb-client/bsatn/bsatn.h"
#include "spacetimedb-client/types/types.h"

namespace spacetimedb::cache {

using bsatn::Bytes;
using korrin::Result;

// ---- Values -------------------------------------------------------------------------------------

// A decoded row, of whatever type its table's definition makes (a binding record).
using Row = std::shared_ptr<const void>;

// A key made from a text form ("s:" and the text); never equal to a plain string key.
struct TextKey {
  std::string Text;
  friend bool operator==(const TextKey&, const TextKey&) = default;
};
// A primary-key value compared by kind and content: none, identity bytes, connection id bytes,
// a text form, a string, a signed or an unsigned number.
using Key = std::variant<std::monostate, std::array<std::uint8_t, 32>, std::array<std::uint8_t, 16>, TextKey,
                         std::string, std::int64_t, std::uint64_t>;

// The key of a primary-key value.
inline Key MakeKey(std::monostate) { return {}; }
inline Key MakeKey(const types::Identity& v) { return v.Array(); }
inline Key MakeKey(const types::ConnectionId& v) { return v.Array(); }
inline Key MakeKey(const types::Timestamp& v) { return TextKey{"s:" + v.String()}; }
inline Key MakeKey(const types::TimeDuration& v) { return TextKey{"s:" + v.String()}; }
inline Key MakeKey(std::string v) { return v; }
template <std::integral T>
Key MakeKey(T v) {
  if constexpr (std::is_signed_v<T>)
    return static_cast<std::int64_t>(v);
  else
    return static_cast<std::uint64_t>(v);
}

// Hash of a key, for the pairing of deletes and inserts.
struct KeyHash {
  std::size_t operator()(const Key& k) const;
};

// Listener ids; the first listener of a table cache gets 1.
using CallbackID = std::uint64_t;
// Told about one row.
using InsertCallback = std::function<void(const Row&)>;
using DeleteCallback = std::function<void(const Row&)>;
// Told about an old and a new row.
using UpdateCallback = std::function<void(const Row& oldRow, const Row& newRow)>;

// ---- Definitions --------------------------------------------------------------------------------

// A table or view the cache can hold: its name and its row decoder.
class TableDef {
 public:
  virtual ~TableDef() = default;
  // One row from the reader, or the reader's first error.
  virtual Result<Row> DecodeRow(bsatn::Reader& r) const = 0;
  // The table's name in the database.
  virtual std::string_view TableName() const = 0;
  // True when the table has a primary key; a view has none.
  virtual bool HasPrimaryKey() const { return false; }
  // The row's primary key; only asked of a definition with one.
  virtual Key PrimaryKey(const Row&) const { return {}; }
};

// ---- Table cache --------------------------------------------------------------------------------

// The rows and listeners of one table.
class TableCache {
 public:
  explicit TableCache(std::shared_ptr<const TableDef> def);
  TableCache(const TableCache&) = delete;
  TableCache& operator=(const TableCache&) = delete;

  // Removes the row stored under `rowBytes` (if any), then tells the delete listeners `row`.
  void ApplyDelete(Bytes rowBytes, const Row& row);
  // An event row: stored nowhere, no listener told.
  void ApplyEvent(Bytes rowBytes, const Row& row);
  // Stores `row` under a copy of `rowBytes` (replacing equal bytes), then tells the insert listeners.
  void ApplyInsert(Bytes rowBytes, const Row& row);
  // Removes `oldBytes` (if stored), stores `newRow` under `newBytes`, then tells the update listeners.
  void ApplyUpdate(Bytes oldBytes, const Row& oldRow, Bytes newBytes, const Row& newRow);
  // Calls fn with each stored row, in no particular order, until it returns false. Rows changed
  // meanwhile may or may not be seen; none is seen twice. fn may call any operation of the cache.
  void Iter(const std::function<bool(const Row&)>& fn) const;
  // Registers a listener; ids count up from 1 across the three kinds.
  CallbackID OnDelete(DeleteCallback cb);
  CallbackID OnInsert(InsertCallback cb);
  CallbackID OnUpdate(UpdateCallback cb);

  // The table's definition.
  const TableDef& Def() const { return *def_; }

 private:
  // Strings as keys, looked up by byte views without a copy.
  struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using RowMap = std::unordered_map<std::string, Row, BytesHash, std::equal_to<>>;
  // The rows are split into shards so that readers and the applying loop rarely meet on one lock.
  struct Shard {
    mutable std::mutex mu;
    RowMap rows;
  };
  static constexpr std::size_t kShards = 16;

  // Listeners of one kind, replaced as a whole on registration so a call works on a snapshot.
  template <typename F>
  struct Listeners {
    mutable std::mutex mu;
    std::shared_ptr<const std::vector<std::pair<CallbackID, F>>> list =
        std::make_shared<const std::vector<std::pair<CallbackID, F>>>();
    std::shared_ptr<const std::vector<std::pair<CallbackID, F>>> Snapshot() const {
      std::lock_guard lock(mu);
      return list;
    }
    void Add(CallbackID id, F f) {
      std::lock_guard lock(mu);
      auto next = std::make_shared<std::vector<std::pair<CallbackID, F>>>(*list);
      next->emplace_back(id, std::move(f));
      list = std::move(next);
    }
  };

  Shard& shardOf(std::string_view key) const { return shards_[BytesHash{}(key) % kShards]; }
  void erase(std::string_view key);
  void store(std::string_view key, const Row& row);

  std::shared_ptr<const TableDef> def_;
  mutable std::array<Shard, kShards> shards_;
  Listeners<InsertCallback> inserts_;
  Listeners<DeleteCallback> deletes_;
  Listeners<UpdateCallback> updates_;
  std::atomic<CallbackID> nextCallbackID_{0};
};

// ---- Client cache -------------------------------------------------------------------------------

// All table caches of one connection, by table name.
class ClientCache {
 public:
  // An empty client cache.
  ClientCache() = default;
  ClientCache(const ClientCache&) = delete;
  ClientCache& operator=(const ClientCache&) = delete;

  // Decodes a row with the definition registered under `name`; nothing (and no error) for an
  // unknown name.
  Result<std::optional<Row>> DecodeRow(std::string_view name, bsatn::Reader& r) const;
  // The table cache registered under `name`, or null.
  std::shared_ptr<TableCache> GetTable(std::string_view name) const;
  // The definition under `name` when it has a primary key; null otherwise.
  std::shared_ptr<const TableDef> GetTableDef(std::string_view name) const;
  // Registers `def` under its name with a new, empty table cache; an earlier one under that name is
  // dropped with its rows and listeners.
  void RegisterTable(std::shared_ptr<const TableDef> def);

 private:
  struct Entry {
    std::shared_ptr<const TableDef> def;
    std::shared_ptr<TableCache> table;
  };
  mutable std::shared_mutex mu_;
  std::map<std::string, Entry, std::less<>> tables_;
};

// ---- Applying received rows ---------------------------------------------------------------------

// Decodes each row with the table's definition and stores it; rows that fail to decode are skipped.
void ApplyInserts(TableCache& table, std::span<const Bytes> rows);
// Decodes each row and removes it; rows that fail to decode are skipped.
void ApplyDeletes(TableCache& table, std::span<const Bytes> rows);
// Decodes each row and passes it to `ApplyEvent`.
void ApplyEvents(TableCache& table, std::span<const Bytes> rows);
// One table's persistent changes. `deletesLen` and `insertsLen` are the counts the lists announced.
// With a primary key and both counts above 0, deletes and inserts with equal keys become updates
// (a later delete of a key replaces an earlier one, which is not applied), the other inserts are
// inserted in order, and the unmatched deletes follow. Otherwise all deletes come first, then all
// inserts. Rows that fail to decode are skipped.
void ApplyPersistentRows(TableCache& table, std::span<const Bytes> deletes, std::size_t deletesLen,
                         std::span<const Bytes> inserts, std::size_t insertsLen);

// ---- Typed layer --------------------------------------------------------------------------------

// A binding's definition of a table: its row type, decoder and name.
template <typename D>
concept TypedTableDef = requires(const D& d, bsatn::Reader& r) {
  typename D::Row;
  { d.DecodeRow(r) } -> std::same_as<Result<typename D::Row>>;
  { d.TableName() } -> std::convertible_to<std::string_view>;
};
// A typed definition that also answers a row's primary key.
template <typename D>
concept TypedTableDefWithPK = TypedTableDef<D> && requires(const D& d, const typename D::Row& row) {
  { MakeKey(d.PrimaryKey(row)) } -> std::same_as<Key>;
};

// Presents a typed definition as a `TableDef`; rows are shared pointers to D::Row.
template <TypedTableDef D>
class TypedTableBridge : public TableDef {
 public:
  explicit TypedTableBridge(D def) : Def(std::move(def)) {}
  Result<Row> DecodeRow(bsatn::Reader& r) const override {
    auto row = Def.DecodeRow(r);
    if (!row) return korrin::Fail(std::move(row.error()));
    return Row(std::make_shared<const typename D::Row>(std::move(*row)));
  }
  std::string_view TableName() const override { return Def.TableName(); }
  D Def;  // the typed definition
};

// The same with the definition's primary key.
template <TypedTableDefWithPK D>
class TypedTableBridgeWithPK : public TypedTableBridge<D> {
 public:
  using TypedTableBridge<D>::TypedTableBridge;
  bool HasPrimaryKey() const override { return true; }
  Key PrimaryKey(const Row& row) const override {
    return MakeKey(this->Def.PrimaryKey(*static_cast<const typename D::Row*>(row.get())));
  }
};

// The rows and listeners of one table, seen as T. Rows in a table cache always come from its own
// definition, so the casts inside are sound. Without a table cache inside, it holds no rows and
// registering a listener returns 0.
template <typename T>
class TypedTableCache {
 public:
  explicit TypedTableCache(std::shared_ptr<TableCache> inner) : inner_(std::move(inner)) {}

  // Calls fn with each row until it returns false.
  void Iter(const std::function<bool(const T&)>& fn) const {
    if (inner_) inner_->Iter([&](const Row& r) { return fn(as(r)); });
  }
  // Registers a typed listener of inserted rows.
  CallbackID OnInsert(std::function<void(const T&)> cb) const {
    return inner_ ? inner_->OnInsert([cb = std::move(cb)](const Row& r) { cb(as(r)); }) : 0;
  }
  // Registers a typed listener of deleted rows.
  CallbackID OnDelete(std::function<void(const T&)> cb) const {
    return inner_ ? inner_->OnDelete([cb = std::move(cb)](const Row& r) { cb(as(r)); }) : 0;
  }
  // Registers a typed listener of updated rows (old, new).
  CallbackID OnUpdate(std::function<void(const T&, const T&)> cb) const {
    return inner_ ? inner_->OnUpdate([cb = std::move(cb)](const Row& o, const Row& n) { cb(as(o), as(n)); })
                  : 0;
  }
  // The untyped table cache, or null.
  const std::shared_ptr<TableCache>& Inner() const { return inner_; }

 private:
  static const T& as(const Row& r) { return *static_cast<const T*>(r.get()); }
  std::shared_ptr<TableCache> inner_;
};

// Registers a typed definition without primary key and returns its typed cache.
template <TypedTableDef D>
TypedTableCache<typename D::Row> RegisterTypedTable(ClientCache& cc, D def) {
  auto bridge = std::make_shared<const TypedTableBridge<D>>(std::move(def));
  std::string name(bridge->TableName());
  cc.RegisterTable(bridge);
  return TypedTableCache<typename D::Row>(cc.GetTable(name));
}

// Registers a typed definition with its primary key and returns its typed cache.
template <TypedTableDefWithPK D>
TypedTableCache<typename D::Row> RegisterTypedTableWithPK(ClientCache& cc, D def) {
  auto bridge = std::make_shared<const TypedTableBridgeWithPK<D>>(std::move(def));
  std::string name(bridge->TableName());
  cc.RegisterTable(bridge);
  return TypedTableCache<typename D::Row>(cc.GetTable(name));
}

}  // namespace spacetimedb::cache
