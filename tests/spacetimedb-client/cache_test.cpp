/*
 * These tests cover the client cache: registering typed tables with or without a primary key,
 * decoding rows by table name, and applying inserts, deletes, updates and events. They also cover
 * pairing persistent deletes and inserts by key into updates, and iterating while the cache
 * changes or another thread reads. Each row is one BSATN string "key=value" decoded by ItemTable.
 * Log records every listener call as text, and stored() snapshots the rows, so each test compares
 * both what listeners heard and what the cache holds.
 */
#include "spacetimedb-client/client/cache/cache.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/spacetimedb-client/fixtures.h"

namespace bsatn = spacetimedb::bsatn;
namespace cache = spacetimedb::cache;
using stdbtest::ByteVec;

namespace {

// A row "key=value", encoded as one string; the key is the primary key.
struct Item {
  std::string key, value;
  bool operator==(const Item&) const = default;
};

// `name` lets one row type be registered as two tables, "items" and "view".
struct ItemTable {
  using Row = Item;
  std::string name = "items";
  // Decoding fails when the string cannot be read or has no '=', which is how the tests'
  // undecodable rows are rejected.
  korrin::Result<Item> DecodeRow(bsatn::Reader& r) const {
    auto s = r.GetString();
    if (!s) return korrin::Fail(s.error());
    auto eq = s->find('=');
    if (eq == std::string::npos) return korrin::Fail(korrin::Error("test: no ="));
    return Item{s->substr(0, eq), s->substr(eq + 1)};
  }
  std::string_view TableName() const { return name; }
  // Only the part before '=' is the key, so "a=1" and "a=9" share key "a".
  std::string PrimaryKey(const Item& i) const { return i.key; }
};

// A row's bytes are a 4-byte count followed by the characters. The cache tells rows apart by these
// exact bytes.
ByteVec enc(const std::string& s) {
  bsatn::Writer w;
  w.PutString(s);
  return w.Take();
}

// Records every listener call as text, in order.
struct Log {
  std::vector<std::string> calls;
  void attach(const cache::TypedTableCache<Item>& t) {
    t.OnInsert([this](const Item& i) { calls.push_back("insert " + i.key + "=" + i.value); });
    t.OnDelete([this](const Item& i) { calls.push_back("delete " + i.key + "=" + i.value); });
    t.OnUpdate(
        [this](const Item& o, const Item& n) { calls.push_back("update " + o.value + "->" + n.value); });
  }
};

// A multiset, because two rows with the same key can both be stored. Returning true from the
// callback keeps the iteration going.
std::multiset<std::string> stored(const cache::TypedTableCache<Item>& t) {
  std::multiset<std::string> out;
  t.Iter([&](const Item& i) {
    out.insert(i.key + "=" + i.value);
    return true;
  });
  return out;
}

// `keyed` has a primary key and `view` does not. Both get a Log at construction, so every listener
// call is recorded.
struct Fixture {
  cache::ClientCache cc;
  cache::TypedTableCache<Item> keyed = cache::RegisterTypedTableWithPK(cc, ItemTable{"items"});
  cache::TypedTableCache<Item> view = cache::RegisterTypedTable(cc, ItemTable{"view"});
  Log keyedLog, viewLog;
  Fixture() {
    keyedLog.attach(keyed);
    viewLog.attach(view);
  }
  // Applies one row as a one-element batch. `b` must outlive the call because `v` only views it.
  void insert(cache::TableCache& t, const std::string& s) {
    ByteVec b = enc(s);
    bsatn::Bytes v = b;
    cache::ApplyInserts(t, std::span(&v, 1));
  }
};

}  // namespace

TEST(ClientCache, RegistrationLookupsAndIds) {
  cache::ClientCache cc;
  EXPECT_EQ(cc.GetTable("items"), nullptr);
  auto typed = cache::RegisterTypedTableWithPK(cc, ItemTable{"items"});
  cache::RegisterTypedTable(cc, ItemTable{"view"});
  EXPECT_NE(cc.GetTableDef("items"), nullptr);
  EXPECT_EQ(cc.GetTableDef("view"), nullptr);     // registered without a key
  EXPECT_EQ(cc.GetTableDef("missing"), nullptr);  // not registered

  ByteVec row = enc("a=1");
  bsatn::Reader r(row);
  // An unknown table name is not an error: it gives a successful result holding no row.
  auto unknown = cc.DecodeRow("missing", r);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_FALSE(unknown->has_value());
  auto known = cc.DecodeRow("items", r);
  ASSERT_TRUE(known.has_value() && known->has_value());

  // Listener ids count from 1 across the three kinds.
  EXPECT_EQ(typed.OnInsert([](const Item&) {}), 1u);
  EXPECT_EQ(typed.OnUpdate([](const Item&, const Item&) {}), 2u);
  EXPECT_EQ(typed.OnDelete([](const Item&) {}), 3u);

  // A typed cache for an unregistered name holds no table cache.
  cache::TypedTableCache<Item> none(cc.GetTable("missing"));
  EXPECT_EQ(none.Inner(), nullptr);
  EXPECT_EQ(none.OnInsert([](const Item&) {}), 0u);

  // Registering again replaces the table cache with its rows and listeners.
  auto before = cc.GetTable("items");
  cache::RegisterTypedTableWithPK(cc, ItemTable{"items"});
  EXPECT_NE(cc.GetTable("items"), before);
}

// The row helper decodes through the table's own definition, the same way applying from the wire
// would.
TEST(TableCache, AppliesRowsByTheirExactBytes) {
  Fixture f;
  auto& t = *f.keyed.Inner();
  const ByteVec a = enc("a=1"), b = enc("b=2"), a2 = enc("a=9");
  auto row = [&](const ByteVec& bytes) {
    bsatn::Reader r(bytes);
    return *t.Def().DecodeRow(r);
  };
  t.ApplyInsert(a, row(a));
  t.ApplyInsert(a, row(a));  // same bytes: one entry, two calls
  EXPECT_EQ(stored(f.keyed), (std::multiset<std::string>{"a=1"}));
  t.ApplyDelete(b, row(b));               // never stored: rows unchanged, listeners still told
  t.ApplyUpdate(b, row(b), a2, row(a2));  // old side not stored: the new row is still stored
  // An event reaches neither the stored rows nor any of the three listener kinds.
  t.ApplyEvent(b, row(b));
  // "a=1" and "a=9" are both kept, because entries are matched by bytes, not by primary key.
  EXPECT_EQ(stored(f.keyed), (std::multiset<std::string>{"a=1", "a=9"}));
  EXPECT_EQ(f.keyedLog.calls,
            (std::vector<std::string>{"insert a=1", "insert a=1", "delete b=2", "update 2->9"}));
  // Deleting "a=1" removes only those bytes. "a=9" stays.
  t.ApplyDelete(a, row(a));
  EXPECT_EQ(stored(f.keyed), (std::multiset<std::string>{"a=9"}));
}

TEST(TableCache, PairsDeletesAndInsertsByPrimaryKey) {
  struct Case {
    const char* name;
    bool keyed;
    std::vector<std::string> before, deletes, inserts;
    std::vector<std::string> calls;
    std::multiset<std::string> after;
  };
  // In the ordering case, "b=1" has no delete with its key, so it is inserted first. "a=2" pairs
  // with the delete of "a=1" as an update. Then the unpaired delete of "c" runs last.
  const Case cases[] = {
      {"changed keyed row is one update", true, {"a=1"}, {"a=1"}, {"a=2"}, {"update 1->2"}, {"a=2"}},
      {"changed view row is a delete then an insert",
       false,
       {"a=1"},
       {"a=1"},
       {"a=2"},
       {"delete a=1", "insert a=2"},
       {"a=2"}},
      {"deletes without inserts delete",
       true,
       {"a=1", "b=1"},
       {"a=1", "b=1"},
       {},
       {"delete a=1", "delete b=1"},
       {}},
      {"inserts come in order, unmatched deletes after",
       true,
       {"a=1", "c=1"},
       {"c=1", "a=1"},
       {"b=1", "a=2"},
       {"insert b=1", "update 1->2", "delete c=1"},
       {"a=2", "b=1"}},
      {"a later delete of a key replaces the earlier",
       true,
       {"a=1", "a=2"},
       {"a=1", "a=2"},
       {"a=3"},
       {"update 2->3"},
       {"a=1", "a=3"}},
      {"undecodable rows are skipped",
       true,
       {"a=1"},
       {"junk", "a=1"},
       {"junk", "a=2"},
       {"update 1->2"},
       {"a=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto& typed = c.keyed ? f.keyed : f.view;
    Log& log = c.keyed ? f.keyedLog : f.viewLog;
    auto& t = *typed.Inner();
    for (const auto& s : c.before) f.insert(t, s);
    // Clears the calls made while seeding, so only the batch's calls are compared.
    log.calls.clear();
    std::vector<ByteVec> del, ins;
    // "01" is one byte, too short for a string's 4-byte count, so DecodeRow fails on it.
    for (const auto& s : c.deletes) del.push_back(s == "junk" ? stdbtest::Hex("01") : enc(s));
    for (const auto& s : c.inserts) ins.push_back(s == "junk" ? stdbtest::Hex("01") : enc(s));
    std::vector<bsatn::Bytes> delViews(del.begin(), del.end()), insViews(ins.begin(), ins.end());
    cache::ApplyPersistentRows(t, delViews, delViews.size(), insViews, insViews.size());
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(stored(typed), c.after);
  }
}

// Each visited row inserts a new row and deletes itself. The set catches any row seen twice, and
// the count must reach at least the 200 seeded rows. Whether the new rows are visited is not
// fixed.
TEST(TableCache, IterationToleratesChangesFromInsideAndSeesEachRowOnce) {
  Fixture f;
  auto& t = *f.keyed.Inner();
  for (int i = 0; i < 200; ++i) f.insert(t, fmt::format("k{}=v", i));
  std::set<std::string> seen;
  int visits = 0;
  f.keyed.Iter([&](const Item& i) {
    ++visits;
    EXPECT_TRUE(seen.insert(i.key).second) << "seen twice: " << i.key;
    // Applying from inside the iteration must neither deadlock nor repeat rows.
    f.insert(t, "new" + i.key + "=v");
    ByteVec b = enc(i.key + "=v");
    bsatn::Bytes v = b;
    cache::ApplyDeletes(t, std::span(&v, 1));
    return true;
  });
  EXPECT_GE(visits, 200);
  // A listener may iterate the cache it is told about.
  int inside = 0;
  // Iter stops once the callback returns false: `++inside < 3` is false on the third row, so
  // `inside` ends at 3.
  f.keyed.OnInsert([&](const Item&) { f.keyed.Iter([&](const Item&) { return ++inside < 3; }); });
  f.insert(t, "z=1");
  EXPECT_EQ(inside, 3);
}

// A second thread iterates and registers update listeners while this thread applies inserts,
// checking that neither side blocks the other or corrupts the rows.
TEST(TableCache, ReadersAndListenersRunWhileTheLoopApplies) {
  Fixture f;
  auto& t = *f.keyed.Inner();
  std::atomic<bool> done{false};
  std::jthread reader([&] {
    while (!done) {
      f.keyed.Iter([](const Item&) { return true; });
      f.keyed.OnUpdate([](const Item&, const Item&) {});
    }
  });
  // `i % 50` repeats the same bytes: i = 0 and i = 50 both give "k0=v". So 2000 inserts leave 50
  // distinct rows.
  for (int i = 0; i < 2000; ++i) f.insert(t, fmt::format("k{}=v", i % 50));
  done = true;
  reader.join();
  EXPECT_EQ(stored(f.keyed).size(), 50u);
}
