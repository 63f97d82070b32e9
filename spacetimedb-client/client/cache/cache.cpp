/*
 * Implements the sharded row store and listener dispatch of a table cache, the name-indexed
 * registry of table caches, and the functions that turn received row bytes into cache calls. Each
 * row sits in one of 16 shards, chosen by hashing its encoded bytes. Each Apply method changes a
 * shard under that shard's lock, releases it, and only then calls a snapshot of the matching
 * listeners. ApplyPersistentRows decodes both received lists and pairs deletes with inserts by
 * primary key into updates. It then applies the deletes left unpaired.
 */
#include "spacetimedb-client/client/cache/cache.h"

namespace spacetimedb::cache {

std::size_t KeyHash::operator()(const Key& k) const {
  struct Visit {
    std::size_t operator()(std::monostate) const { return 0; }
    std::size_t operator()(const std::array<std::uint8_t, 32>& a) const { return bytes(a.data(), a.size()); }
    std::size_t operator()(const std::array<std::uint8_t, 16>& a) const { return bytes(a.data(), a.size()); }
    std::size_t operator()(const TextKey& t) const { return std::hash<std::string>{}(t.Text); }
    std::size_t operator()(const std::string& s) const { return std::hash<std::string>{}(s); }
    std::size_t operator()(std::int64_t v) const { return std::hash<std::int64_t>{}(v); }
    std::size_t operator()(std::uint64_t v) const { return std::hash<std::uint64_t>{}(v); }
    static std::size_t bytes(const std::uint8_t* p, std::size_t n) {
      return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), n));
    }
  };
  // Equal content in different alternatives hashes alike inside Visit, for example a string "x"
  // and a TextKey "x". Times 31 plus the index (4 versus 3) pulls them apart. The monostate key
  // hashes to 0.
  return std::visit(Visit{}, k) * 31 + k.index();
}

namespace {

// A char view over the same bytes with no copy, used to look rows up by their encoding; store
// makes the owned std::string key.
std::string_view asText(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace

TableCache::TableCache(std::shared_ptr<const TableDef> def) : def_(std::move(def)) {}

void TableCache::erase(std::string_view key) {
  Shard& s = shardOf(key);
  std::lock_guard lock(s.mu);
  // Erasing bytes that are not stored does nothing.
  if (auto it = s.rows.find(key); it != s.rows.end()) s.rows.erase(it);
}

void TableCache::store(std::string_view key, const Row& row) {
  Shard& s = shardOf(key);
  std::lock_guard lock(s.mu);
  // Replacing through find avoids building a std::string key when equal bytes are already stored;
  // BytesHash is transparent, so the view is looked up as it is.
  if (auto it = s.rows.find(key); it != s.rows.end()) {
    it->second = row;
  } else {
    s.rows.emplace(std::string(key), row);
  }
}

void TableCache::ApplyDelete(Bytes rowBytes, const Row& row) {
  // The row is gone, and the shard unlocked, before any listener runs, so a listener may call back
  // into this cache. Listeners get the decoded row passed in, not the stored one.
  erase(asText(rowBytes));
  // The snapshot is taken once: a listener registered during this loop is not called for this row.
  for (const auto& [id, cb] : *deletes_.Snapshot()) cb(row);
}

void TableCache::ApplyEvent(Bytes, const Row&) {}

void TableCache::ApplyInsert(Bytes rowBytes, const Row& row) {
  store(asText(rowBytes), row);
  for (const auto& [id, cb] : *inserts_.Snapshot()) cb(row);
}

void TableCache::ApplyUpdate(Bytes oldBytes, const Row& oldRow, Bytes newBytes, const Row& newRow) {
  // Old and new bytes may hash to different shards, each locked on its own, so a concurrent Iter
  // can briefly see neither row.
  erase(asText(oldBytes));
  store(asText(newBytes), newRow);
  for (const auto& [id, cb] : *updates_.Snapshot()) cb(oldRow, newRow);
}

void TableCache::Iter(const std::function<bool(const Row&)>& fn) const {
  // Each shard is copied under its lock and walked without it, so fn may change the cache; every
  // row lives in exactly one shard and each shard is copied once, so no row is seen twice.
  std::vector<Row> batch;
  for (const Shard& s : shards_) {
    batch.clear();
    {
      std::lock_guard lock(s.mu);
      batch.reserve(s.rows.size());
      for (const auto& [bytes, row] : s.rows) batch.push_back(row);
    }
    for (const Row& row : batch) {
      if (!fn(row)) return;
    }
  }
}

CallbackID TableCache::OnDelete(DeleteCallback cb) {
  // Pre-increment of the shared atomic yields the new value, so ids start at 1 and never repeat
  // across inserts, deletes and updates.
  CallbackID id = ++nextCallbackID_;
  deletes_.Add(id, std::move(cb));
  return id;
}

CallbackID TableCache::OnInsert(InsertCallback cb) {
  CallbackID id = ++nextCallbackID_;
  inserts_.Add(id, std::move(cb));
  return id;
}

CallbackID TableCache::OnUpdate(UpdateCallback cb) {
  CallbackID id = ++nextCallbackID_;
  updates_.Add(id, std::move(cb));
  return id;
}

// The definition is copied out under the shared lock and the decoding runs after it is released,
// so a slow decode never holds up RegisterTable.
Result<std::optional<Row>> ClientCache::DecodeRow(std::string_view name, bsatn::Reader& r) const {
  std::shared_ptr<const TableDef> def;
  {
    std::shared_lock lock(mu_);
    auto it = tables_.find(name);
    if (it == tables_.end()) return std::optional<Row>();
    def = it->second.def;
  }
  auto row = def->DecodeRow(r);
  if (!row) return korrin::Fail(std::move(row.error()));
  return std::optional<Row>(std::move(*row));
}

std::shared_ptr<TableCache> ClientCache::GetTable(std::string_view name) const {
  std::shared_lock lock(mu_);
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : it->second.table;
}

std::shared_ptr<const TableDef> ClientCache::GetTableDef(std::string_view name) const {
  std::shared_lock lock(mu_);
  auto it = tables_.find(name);
  // A registered table without a primary key also yields null here.
  if (it == tables_.end() || !it->second.def->HasPrimaryKey()) return nullptr;
  return it->second.def;
}

void ClientCache::RegisterTable(std::shared_ptr<const TableDef> def) {
  std::string name(def->TableName());
  // The table cache is built before the exclusive lock is taken. Holders of a replaced cache keep
  // it alive through their shared pointer, but it no longer receives rows.
  auto table = std::make_shared<TableCache>(def);
  std::unique_lock lock(mu_);
  tables_.insert_or_assign(std::move(name), Entry{std::move(def), std::move(table)});
}

// ---- Applying received rows ---------------------------------------------------------------------

namespace {

std::optional<Row> decode(const TableCache& table, Bytes bytes) {
  bsatn::Reader r(bytes);
  auto row = table.Def().DecodeRow(r);
  // The decode error is dropped; callers skip the row.
  if (!row) return std::nullopt;
  return std::move(*row);
}

}  // namespace

void ApplyInserts(TableCache& table, std::span<const Bytes> rows) {
  for (Bytes b : rows) {
    if (auto row = decode(table, b)) table.ApplyInsert(b, *row);
  }
}

void ApplyDeletes(TableCache& table, std::span<const Bytes> rows) {
  for (Bytes b : rows) {
    if (auto row = decode(table, b)) table.ApplyDelete(b, *row);
  }
}

void ApplyEvents(TableCache& table, std::span<const Bytes> rows) {
  for (Bytes b : rows) {
    if (auto row = decode(table, b)) table.ApplyEvent(b, *row);
  }
}

void ApplyPersistentRows(TableCache& table, std::span<const Bytes> deletes, std::size_t deletesLen,
                         std::span<const Bytes> inserts, std::size_t insertsLen) {
  const TableDef& def = table.Def();
  // Pairing goes by the announced counts, not the span sizes. Without a key, or with either count
  // at 0, no update can form.
  if (!def.HasPrimaryKey() || deletesLen == 0 || insertsLen == 0) {
    ApplyDeletes(table, deletes);
    ApplyInserts(table, inserts);
    return;
  }
  struct Pending {
    Bytes bytes;
    Row row;
    bool matched = false;
  };
  // Deletes in arrival order; a later delete of a key takes over its slot, so the earlier one is
  // never applied.
  std::vector<Pending> pending;
  std::unordered_map<Key, std::size_t, KeyHash> byKey;
  pending.reserve(deletes.size());
  byKey.reserve(deletes.size());
  // Example: deletes A(key 1), B(key 2), C(key 1) leave pending = [C, B] with byKey {1→0, 2→1}. A
  // is never applied.
  for (Bytes b : deletes) {
    auto row = decode(table, b);
    if (!row) continue;
    Key key = def.PrimaryKey(*row);
    if (auto it = byKey.find(key); it != byKey.end()) {
      pending[it->second] = Pending{b, std::move(*row)};
    } else {
      byKey.emplace(std::move(key), pending.size());
      pending.push_back(Pending{b, std::move(*row)});
    }
  }
  for (Bytes b : inserts) {
    auto row = decode(table, b);
    if (!row) continue;
    // Example continued: an insert with key 1 turns C into an update. Erasing key 1 makes a second
    // insert with key 1 a plain insert.
    auto it = byKey.find(def.PrimaryKey(*row));
    if (it != byKey.end()) {
      Pending& d = pending[it->second];
      d.matched = true;
      table.ApplyUpdate(d.bytes, d.row, b, *row);
      byKey.erase(it);
    } else {
      table.ApplyInsert(b, *row);
    }
  }
  // Unpaired deletes go last, in the order their keys first arrived; in the example, B.
  for (const Pending& d : pending) {
    if (!d.matched) table.ApplyDelete(d.bytes, d.row);
  }
}

}  // namespace spacetimedb::cache
