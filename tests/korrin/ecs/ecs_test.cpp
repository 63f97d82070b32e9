#include "korrin/ecs/ecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/korrin/stop.h"

namespace korrin::ecs {
namespace {

struct Pos {
  float x = 0, y = 0, z = 0;
};
struct Vel {
  float x = 0, y = 0, z = 0;
};
struct Tag {};
template <int N>
struct Mark {};
struct Name {
  std::string text;
};

// Counts live instances: every construction must be matched by one destruction.
struct Counted {
  static inline int live = 0;
  static inline int made = 0;
  int value = 0;
  std::vector<int> payload;  // non-trivial member: a bad relocation shows under the sanitizer
  Counted() : payload(3, 7) { ++live, ++made; }
  explicit Counted(int v) : value(v), payload(3, v) { ++live, ++made; }
  Counted(const Counted& o) : value(o.value), payload(o.payload) { ++live, ++made; }
  Counted(Counted&& o) noexcept : value(o.value), payload(std::move(o.payload)) { ++live, ++made; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --live; }
};

// Over-aligned: table storage must honour the type's alignment.
struct alignas(64) Wide {
  float lanes[16] = {};
};

// Has no default constructor: the store must never need one when a value is given.
struct NoDefault {
  explicit NoDefault(int v) : v(v) {}
  int v;
};

using korrin_test::StopMessage;

TEST(Entity, ZeroIsNeverAliveAndReusedSlotsStayDead) {
  World w;
  EXPECT_FALSE(w.IsAlive(Entity{}));
  const Entity a = w.SpawnWith(Pos{1, 2, 3});
  EXPECT_NE(a.index, 0u);
  EXPECT_TRUE(w.IsAlive(a));
  w.Despawn(a);
  EXPECT_FALSE(w.IsAlive(a));
  const Entity b = w.SpawnWith(Vel{});
  EXPECT_EQ(b.index, a.index);  // the freed slot is reused ...
  EXPECT_NE(b.generation, a.generation);
  EXPECT_FALSE(w.IsAlive(a));  // ... and the old handle stays dead
  EXPECT_TRUE(w.IsAlive(b));
  EXPECT_EQ(w.EntityCount(), 1u);
  EXPECT_EQ(fmt::format("{}", Entity{12, 0}), "{12 0}");
  EXPECT_NE(std::hash<Entity>{}(a), std::hash<Entity>{}(b));
  EXPECT_LT(a, b);
  EXPECT_EQ(StopMessage([&] { w.Get<Pos>(a); }), fmt::format("ecs: Get on entity {} that is not alive", a));
}

// Every kind of handle that names no live entity, against every call that takes a handle: each
// stops with the call's message and changes nothing. A handle one past the last slot (from a larger
// world, or forged) must be refused before the slot and generation tables are read. Seven entities
// and the never-used slot 0 make eight slots: the tables grew by doubling and end exactly at the
// last slot, so a read one past it leaves their storage (the address build reports it).
TEST(Entity, DeadHandlesStopEveryCallThatTakesOne) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 7; ++i) es.push_back(w.SpawnWith(Pos{float(i), 0, 0}));
  const Entity last = es.back();
  ASSERT_EQ(last.index, 7u);
  const Entity despawned = es[3];
  w.Despawn(despawned);
  es.erase(es.begin() + 3);
  w.InsertWith(es[0], Vel{});  // the single-move edges exist, so a dead handle meets the fast paths
  w.Remove<Vel>(es[0]);
  const FilterId all = w.RegisterFilter(std::array{w.ComponentIdOf<Pos>()});
  const ComponentId pos = w.ComponentIdOf<Pos>();
  Accessor<Pos> warm(w);
  ASSERT_NE(std::get<0>(warm.Get(es[0])), nullptr);  // remembers the table the live entities share
  World larger;  // its entity in the slot one past this world's last, of a later generation
  Entity foreign;
  for (int i = 0; i < 8; ++i) foreign = larger.SpawnWith(Pos{});
  larger.Despawn(foreign);
  foreign = larger.SpawnWith(Pos{});
  ASSERT_EQ(foreign, (Entity{last.index + 1, 1}));

  struct Handle {
    const char* what;
    Entity e;
  };
  const std::vector<Handle> handles = {
      {"zero", Entity{}},
      {"despawned", despawned},
      {"free slot's present generation", Entity{despawned.index, despawned.generation + 1}},
      {"forged, one past the last slot", Entity{last.index + 1, 0}},
      {"from a larger world, one past the last slot", foreign},
      {"far past the last slot", Entity{0xffffffffu, 0}},
  };
  struct Call {
    const char* name;
    std::function<void(World&, Entity)> act;
  };
  const std::vector<Call> calls = {
      {"Get", [](World& w, Entity e) { w.Get<Pos>(e); }},
      {"Get", [](World& w, Entity e) { std::as_const(w).Get<Pos>(e); }},
      {"Get", [pos](World& w, Entity e) { w.Get(e, pos); }},
      {"TryGet", [](World& w, Entity e) { w.TryGet<Pos>(e); }},
      {"TryGet", [](World& w, Entity e) { std::as_const(w).TryGet<Pos>(e); }},
      {"Has", [](World& w, Entity e) { w.Has<Pos>(e); }},
      {"HasAll", [pos](World& w, Entity e) { w.HasAll(e, std::array{pos}); }},
      {"GetAll",
       [pos](World& w, Entity e) {
         void* out[1];
         w.GetAll(e, std::array{pos}, out);
       }},
      {"Get", [](World& w, Entity e) { Accessor<Pos>(w).Get(e); }},
      {"Get", [&warm](World&, Entity e) { warm.Get(e); }},
      {"Get", [](World& w, Entity e) { Accessor<const Pos>(w).Get(e); }},
      {"Insert", [](World& w, Entity e) { w.InsertWith(e, Vel{}); }},
      {"Insert", [](World& w, Entity e) { w.InsertWith(e, Vel{}, Tag{}); }},
      {"Remove", [](World& w, Entity e) { w.Remove<Pos>(e); }},
      {"Remove", [](World& w, Entity e) { w.Remove<Pos, Vel>(e); }},
      {"Despawn", [](World& w, Entity e) { w.Despawn(e); }},
      {"SpawnChild", [](World& w, Entity e) { w.SpawnChildWith(e, Pos{}); }},
      {"SetParent", [&es](World& w, Entity e) { w.SetParent(e, es[0]); }},
      {"SetParent", [&es](World& w, Entity e) { w.SetParent(es[0], e); }},
      {"Parent", [](World& w, Entity e) { w.Parent(e); }},
      {"ChildCount", [](World& w, Entity e) { w.ChildCount(e); }},
      {"ChangedSince", [pos](World& w, Entity e) { w.ChangedSince(e, pos, 0); }},
      {"Matches", [all](World& w, Entity e) { w.Matches(all, e); }},
  };
  for (const Handle& h : handles) {
    EXPECT_FALSE(w.IsAlive(h.e)) << h.what;
    for (const Call& c : calls) {
      EXPECT_EQ(StopMessage([&] { c.act(w, h.e); }),
                fmt::format("ecs: {} on entity {} that is not alive", c.name, h.e))
          << h.what;
    }
    if (!h.e.IsZero()) {  // the zero target means "no target"
      EXPECT_EQ(StopMessage([&] { w.Open(all, {}, h.e); }),
                fmt::format("ecs: Open on entity {} that is not alive", h.e))
          << h.what;
    }
  }
  // Nothing changed, and the entity in the last slot is as alive as the rest.
  EXPECT_FALSE(w.Locked());
  EXPECT_EQ(w.EntityCount(), es.size());
  EXPECT_TRUE(w.IsAlive(last));
  for (Entity e : es) {
    EXPECT_EQ(w.Get<Pos>(e).x, float(e.index - 1));
    EXPECT_FALSE(w.Has<Vel>(e) || w.Has<Tag>(e) || w.Has<ChildOf>(e));
    EXPECT_EQ(w.ChildCount(e), 0u);
  }
}

TEST(Component, IdsAreStablePerWorld) {
  World w;
  EXPECT_EQ(w.ComponentIdOf<ChildOf>(), World::ChildOfId());
  const ComponentId p = w.ComponentIdOf<Pos>();
  const ComponentId v = w.ComponentIdOf<Vel>();
  EXPECT_NE(p, v);
  EXPECT_EQ(w.ComponentIdOf<Pos>(), p);
  EXPECT_EQ(w.ComponentIdOf(TypeOf<const Pos&>()), p);
  World other;  // a fresh world numbers from scratch
  EXPECT_EQ(other.ComponentIdOf<Vel>(), 1u);
  EXPECT_EQ(other.ComponentType(1).name(), TypeName<Vel>());
  // Resource ids are a separate space.
  EXPECT_EQ(w.ResourceIdOf<Pos>(), 0u);
}

TEST(Component, SpawnInsertRemoveKeepValues) {
  World w;
  const Entity e = w.SpawnWith(Pos{1, 2, 3}, Name{"crate"});
  w.InsertWith(e, Vel{4, 5, 6}, Tag{});
  EXPECT_EQ(w.Get<Pos>(e).y, 2);
  EXPECT_EQ(w.Get<Name>(e).text, "crate");
  EXPECT_EQ(w.Get<Vel>(e).z, 6);
  // Inserting a present type overwrites in place.
  Pos* before = &w.Get<Pos>(e);
  w.InsertWith(e, Pos{9, 9, 9});
  EXPECT_EQ(&w.Get<Pos>(e), before);
  EXPECT_EQ(before->x, 9);
  // Removing several, one of them absent, in one call.
  w.Remove<Vel, Tag, Counted>(e);
  EXPECT_FALSE(w.Has<Vel>(e));
  EXPECT_FALSE(w.Has<Tag>(e));
  EXPECT_EQ(w.Get<Name>(e).text, "crate");
  EXPECT_EQ(w.TryGet<Vel>(e), nullptr);
}

TEST(Component, RepeatedIdTakesLaterValueAndDefaultsFillTheRest) {
  World w;
  const ComponentId p = w.ComponentIdOf<Pos>();
  const ComponentId n = w.ComponentIdOf<Name>();
  Pos a{1, 1, 1}, b{2, 2, 2};
  const std::vector<ComponentId> ids{p, n, p};
  const std::vector<void*> values{&a, nullptr, &b};
  const Entity e = w.Spawn(ids, values);
  EXPECT_EQ(w.Get<Pos>(e).x, 2);
  EXPECT_EQ(w.Get<Name>(e).text, "");
  // Insert of present and new types in one call: existing values are overwritten, new ones
  // constructed from theirs or defaulted, and untouched ones survive the move.
  Pos c{3, 3, 3};
  Vel v{4, 4, 4};
  const ComponentId vid = w.ComponentIdOf<Vel>(), tid = w.ComponentIdOf<Tag>();
  const std::vector<ComponentId> more{vid, p, tid};
  const std::vector<void*> moreValues{&v, &c, nullptr};
  w.Get<Name>(e).text = "kept";
  w.Insert(e, more, moreValues);
  EXPECT_EQ(w.Get<Pos>(e).x, 3);
  EXPECT_EQ(w.Get<Vel>(e).y, 4);
  EXPECT_TRUE(w.Has<Tag>(e));
  EXPECT_EQ(w.Get<Name>(e).text, "kept");
  // A type without a default constructor works when given a value, and is refused without one.
  const Entity f = w.SpawnWith(NoDefault{5});
  EXPECT_EQ(w.Get<NoDefault>(f).v, 5);
  const ComponentId nd = w.ComponentIdOf<NoDefault>();
  EXPECT_NE(StopMessage([&] { w.Insert(e, std::span(&nd, 1)); }), "<no stop>");
  EXPECT_FALSE(w.Has<NoDefault>(e));
}

TEST(Component, LifetimeCountsBalanceThroughEveryMove) {
  Counted::live = 0;
  {
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < 100; ++i) es.push_back(w.SpawnWith(Counted(i), Pos{}));  // grows the table
    for (int i = 0; i < 100; i += 2) w.InsertWith(es[i], Vel{}, Wide{});         // move to another table
    for (int i = 0; i < 100; i += 4) w.Remove<Pos>(es[i]);                       // and again
    for (int i = 0; i < 100; i += 3) w.InsertWith(es[i], Counted(-i));           // overwrite in place
    for (int i = 1; i < 100; i += 5) w.Remove<Counted>(es[i]);                   // remove the type
    for (int i = 0; i < 100; i += 7) w.Despawn(es[i]);
    for (int i = 0; i < 100; ++i) {
      if (!w.IsAlive(es[i]) || !w.Has<Counted>(es[i])) continue;
      const Counted& c = w.Get<Counted>(es[i]);
      EXPECT_EQ(c.value, i % 3 == 0 ? -i : i) << i;
      EXPECT_EQ(c.payload.size(), 3u);
      if (Wide* wide = w.TryGet<Wide>(es[i])) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
      }
    }
    // Re-parenting moves entities too.
    for (int i = 1; i < 100; i += 6) {
      if (w.IsAlive(es[i]) && w.IsAlive(es[i + 1])) w.SetParent(es[i + 1], es[i]);
    }
    EXPECT_GT(Counted::live, 0);
  }  // the world's destruction ends the rest
  EXPECT_EQ(Counted::live, 0);
}

// Sizes the move code treats apart (4, 12 and 64 bytes, and an odd 20).
struct Odd {
  std::uint8_t bytes[20] = {};
};

TEST(Component, SingleMovesAlongRememberedEdgesKeepEveryRow) {
  // Many single adds and removes in a random order take every edge many times, from tables of
  // plain and of non-trivial columns; a model of what each entity holds must match after each.
  Counted::live = 0;
  {
    World w;
    struct Model {
      Entity e;
      int id;
      bool vel = false, wide = false, odd = false, counted = false;
    };
    std::vector<Model> m;
    for (int i = 0; i < 64; ++i) {
      Model x{w.SpawnWith(Pos{float(i), 0, 0}, Mark<0>{}), i};
      m.push_back(x);
    }
    std::uint32_t rng = 12345;
    auto next = [&rng] { return rng = rng * 1664525u + 1013904223u, rng >> 8; };
    for (int step = 0; step < 4000; ++step) {
      Model& x = m[next() % m.size()];
      const float f = float(x.id);
      switch (next() % 4) {
        case 0:
          if (x.vel) {
            w.Remove<Vel>(x.e);
          } else {
            w.InsertWith(x.e, Vel{f, -f, f * 2});
          }
          x.vel = !x.vel;
          break;
        case 1:
          if (x.wide) {
            w.Remove<Wide>(x.e);
          } else {
            Wide v;
            v.lanes[15] = f;
            w.InsertWith(x.e, v);
          }
          x.wide = !x.wide;
          break;
        case 2:
          if (x.odd) {
            w.Remove<Odd>(x.e);
          } else {
            Odd v;
            v.bytes[19] = static_cast<std::uint8_t>(x.id);
            w.InsertWith(x.e, v);
          }
          x.odd = !x.odd;
          break;
        default:
          if (x.counted) {
            w.Remove<Counted>(x.e);
          } else {
            w.InsertWith(x.e, Counted(x.id));
          }
          x.counted = !x.counted;
          break;
      }
      for (const Model& y : m) {
        ASSERT_EQ(w.Get<Pos>(y.e).x, float(y.id)) << step;
        ASSERT_TRUE(w.Has<Mark<0>>(y.e));
        ASSERT_EQ(w.Has<Vel>(y.e), y.vel) << step;
        if (y.vel) {
          ASSERT_EQ(w.Get<Vel>(y.e).z, float(y.id) * 2) << step;
        }
        ASSERT_EQ(w.Has<Wide>(y.e), y.wide) << step;
        if (y.wide) {
          ASSERT_EQ(w.Get<Wide>(y.e).lanes[15], float(y.id)) << step;
        }
        ASSERT_EQ(w.Has<Odd>(y.e), y.odd) << step;
        if (y.odd) {
          ASSERT_EQ(w.Get<Odd>(y.e).bytes[19], y.id) << step;
        }
        ASSERT_EQ(w.Has<Counted>(y.e), y.counted) << step;
        if (y.counted) {
          ASSERT_EQ(w.Get<Counted>(y.e).payload, std::vector<int>(3, y.id)) << step;
        }
      }
    }
    int counted = 0;
    for (const Model& y : m) counted += y.counted ? 1 : 0;
    EXPECT_EQ(Counted::live, counted);
  }
  EXPECT_EQ(Counted::live, 0);
}

// Its copy throws when asked to: a value that fails to be made must leave the world as it was.
struct Throwing {
  bool fail = false;
  Throwing() = default;
  explicit Throwing(bool f) : fail(f) {}
  Throwing(const Throwing& o) : fail(o.fail) {
    if (o.fail) throw std::runtime_error("copy failed");
  }
  Throwing(Throwing&&) noexcept = default;
  Throwing& operator=(const Throwing&) = default;
  Throwing& operator=(Throwing&&) noexcept = default;
};

// A world whose single-move edges between {Pos}, {Pos, Vel} and {Pos, ChildOf} have all been taken
// once, so the next single add or remove of e takes the fast path along a known edge.
struct KnownEdges {
  World w;
  Entity parent, e;
  KnownEdges() {
    parent = w.SpawnWith(Name{"parent"});
    e = w.SpawnWith(Pos{1, 0, 0});
    const Entity first = w.SpawnWith(Pos{});
    w.InsertWith(first, Vel{});
    w.Remove<Vel>(first);
    w.SetParent(first, parent);
    w.Remove<ChildOf>(first);
    w.Despawn(first);
  }
};

TEST(Component, SingleMovesAlongKnownEdgesKeepTheGeneralRules) {
  // The fast single add and remove are taken only along edges already known; each rule the general
  // way keeps must hold there too.
  const std::string locked =
      "ecs: {} while the world is locked by an open cursor; structural changes must wait until the "
      "iteration ends";
  struct Case {
    const char* rule;
    std::function<void(KnownEdges&)> check;
  };
  const std::vector<Case> cases = {
      {"an add waits for an open cursor",
       [&](KnownEdges& k) {
         Cursor c = k.w.Open(k.w.RegisterFilter(std::array{k.w.ComponentIdOf<Pos>()}));
         EXPECT_EQ(StopMessage([&] { k.w.InsertWith(k.e, Vel{}); }),
                   fmt::format(fmt::runtime(locked), "Insert"));
         c.Close();
         EXPECT_FALSE(k.w.Has<Vel>(k.e));
       }},
      {"a remove waits for an open cursor",
       [&](KnownEdges& k) {
         k.w.InsertWith(k.e, Vel{});
         Cursor c = k.w.Open(k.w.RegisterFilter(std::array{k.w.ComponentIdOf<Pos>()}));
         EXPECT_EQ(StopMessage([&] { k.w.Remove<Vel>(k.e); }), fmt::format(fmt::runtime(locked), "Remove"));
         c.Close();
         EXPECT_TRUE(k.w.Has<Vel>(k.e));
       }},
      {"a remove fires the observers",
       [](KnownEdges& k) {
         std::vector<Entity> lost;
         k.w.Observe<Vel>(Removal::Component, [&](World&, Entity x, Vel*) { lost.push_back(x); });
         k.w.InsertWith(k.e, Vel{});
         k.w.Remove<Vel>(k.e);
         EXPECT_EQ(lost, std::vector<Entity>{k.e});
       }},
      {"an add counts as a change",
       [](KnownEdges& k) {
         const std::uint64_t mark = k.w.ChangeMark();
         k.w.InsertWith(k.e, Vel{});
         EXPECT_TRUE(k.w.ChangedSince(k.e, k.w.ComponentIdOf<Pos>(), mark));
       }},
      {"a remove counts as a change",
       [](KnownEdges& k) {
         k.w.InsertWith(k.e, Vel{});
         const std::uint64_t mark = k.w.ChangeMark();
         k.w.Remove<Vel>(k.e);
         EXPECT_TRUE(k.w.ChangedSince(k.e, k.w.ComponentIdOf<Pos>(), mark));
       }},
      {"ChildOf is not added without a target",
       [](KnownEdges& k) {
         EXPECT_EQ(StopMessage([&] { k.w.InsertWith(k.e, ChildOf{}); }),
                   "ecs: Insert: ChildOf needs a target; use SpawnChild or SetParent");
         EXPECT_FALSE(k.w.Has<ChildOf>(k.e));
       }},
      {"a value whose copy throws leaves the entity as it was, along a new edge and a known one",
       [](KnownEdges& k) {
         const Throwing bad(true);
         for (int round = 0; round < 2; ++round) {
           EXPECT_THROW(k.w.InsertWith(k.e, bad), std::runtime_error);
           EXPECT_FALSE(k.w.Has<Throwing>(k.e));
           const Entity other = k.w.SpawnWith(Pos{});  // takes the edge, for the second round
           k.w.InsertWith(other, Throwing{});
           k.w.Despawn(other);
         }
       }},
      {"removing ChildOf unlinks the child",
       [](KnownEdges& k) {
         k.w.SetParent(k.e, k.parent);
         k.w.Remove<ChildOf>(k.e);
         EXPECT_EQ(k.w.Parent(k.e), Entity{});
         EXPECT_EQ(k.w.ChildCount(k.parent), 0u);
       }},
      {"an unknown id is refused, with or without a value, and removing one does nothing",
       [](KnownEdges& k) {
         // The first id not registered, and one whose edge entry would lie far outside any storage.
         for (const ComponentId unknown : {ComponentId(k.w.ComponentTypeCount()), ComponentId{0x7fffffff}}) {
           Vel v;
           void* value = &v;
           const std::string refused = fmt::format("ecs: Insert: unknown component id {}", unknown);
           EXPECT_EQ(StopMessage([&] { k.w.Insert(k.e, std::span(&unknown, 1), std::span(&value, 1)); }),
                     refused);
           EXPECT_EQ(StopMessage([&] { k.w.Insert(k.e, std::span(&unknown, 1)); }), refused);
           k.w.Remove(k.e, std::span(&unknown, 1));
           EXPECT_TRUE(k.w.Has<Pos>(k.e));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    KnownEdges k;
    c.check(k);
    EXPECT_EQ(k.w.Get<Pos>(k.e).x, 1);
    EXPECT_FALSE(k.w.Locked());
  }
}

// A plain value of N bytes, each byte set from a seed, so a copy that drops or shifts any byte shows.
template <std::size_t N>
struct Bytes {
  std::uint8_t b[N];
  explicit Bytes(int seed = 0) {
    for (std::size_t k = 0; k < N; ++k)
      b[k] = static_cast<std::uint8_t>(seed * 31 + static_cast<int>(k) * 7 + 1);
  }
  bool Holds(int seed) const { return std::memcmp(b, Bytes(seed).b, N) == 0; }
};

TEST(Component, PlainMovesCopyEveryByteOfEverySize) {
  // Byte-copied moves copy a value by size band. Every size at the bands' edges goes out of rows
  // whose holes the last row fills, as a kept column and as the removed one, along edges taken
  // before new types and tables were made and into tables that grow meanwhile.
  auto check = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
    SCOPED_TRACE(N);
    World w;
    std::vector<Entity> es;
    std::vector<int> seed;
    for (int i = 0; i < 40; ++i) {
      es.push_back(w.SpawnWith(Bytes<N>(i), Pos{float(i), 0, 0}));
      seed.push_back(i);
    }
    for (int round = 0; round < 3; ++round) {
      for (int i = round; i < 40; i += 2) w.InsertWith(es[i], Vel{0, float(i), 0});
      if (round == 0) {
        [&]<int... M>(std::integer_sequence<int, M...>) { (w.ComponentIdOf<Mark<M>>(), ...); }
        (std::make_integer_sequence<int, 70>{});
        w.SpawnWith(Bytes<N>(1), Mark<1>{});
        w.SpawnWith(Pos{}, Vel{}, Bytes<N>(2), Mark<2>{});
      }
      for (int i = round; i < 40; i += 3) {
        w.Remove<Bytes<N>>(es[i]);
        seed[i] = i + 100 * (round + 1);
        w.InsertWith(es[i], Bytes<N>(seed[i]));
      }
      for (int i = round; i < 40; i += 2) w.Remove<Vel>(es[i]);
      for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(w.Get<Bytes<N>>(es[i]).Holds(seed[i])) << "round " << round << " entity " << i;
        ASSERT_EQ(w.Get<Pos>(es[i]).x, float(i)) << "round " << round << " entity " << i;
        ASSERT_FALSE(w.Has<Vel>(es[i]));
      }
    }
  };
  [&]<std::size_t... N>(std::index_sequence<N...>) { (check(std::integral_constant<std::size_t, N>{}), ...); }
  (std::index_sequence<1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 31, 32, 33, 48>{});
}

TEST(Component, TypedSpawnsOfManyShapesBuildEachValueInItsColumn) {
  // More bundles than the store remembers, in turn, some the same types in another order: the
  // remembered shapes are replaced, and every value must still land in its own column. Values
  // whose copy may throw take the general way; the counts balance either way.
  Counted::live = 0;
  {
    World w;
    struct Made {
      Entity e;
      int i;
    };
    std::vector<Made> made;
    for (int i = 0; i < 60; ++i) {
      const float f = float(i);
      Entity e;
      switch (i % 10) {
        case 0:
          e = w.SpawnWith(Pos{f, 0, 0}, Vel{0, f, 0});
          break;
        case 1:
          e = w.SpawnWith(Vel{0, f, 0}, Pos{f, 0, 0});
          break;
        case 2:
          e = w.SpawnWith(Pos{f, 0, 0}, Mark<1>{});
          break;
        case 3:
          e = w.SpawnWith(Mark<1>{}, Pos{f, 0, 0}, Vel{0, f, 0});
          break;
        case 4:
          e = w.SpawnWith(Bytes<5>(i), Pos{f, 0, 0});
          break;
        case 5:
          e = w.SpawnWith(Pos{f, 0, 0}, Bytes<5>(i));
          break;
        case 6:
          e = w.SpawnWith(Vel{0, f, 0}, Counted(i));
          break;
        case 7: {
          const Counted c(i);
          e = w.SpawnWith(Pos{f, 0, 0}, c, Bytes<20>(i));
          break;
        }
        case 8:
          e = w.SpawnWith(Bytes<20>(i), Vel{0, f, 0});
          break;
        default:
          e = w.SpawnWith(Pos{f, 0, 0}, Mark<3>{}, Bytes<3>(i));
          break;
      }
      made.push_back({e, i});
    }
    for (const Made& m : made) {
      const float f = float(m.i);
      if (const Pos* p = w.TryGet<Pos>(m.e)) {
        EXPECT_EQ(p->x, f) << m.i;
      }
      if (const Vel* v = w.TryGet<Vel>(m.e)) {
        EXPECT_EQ(v->y, f) << m.i;
      }
      if (const Counted* c = w.TryGet<Counted>(m.e)) {
        EXPECT_EQ(c->payload, std::vector<int>(3, m.i)) << m.i;
      }
      if (const auto* b = w.TryGet<Bytes<5>>(m.e)) {
        EXPECT_TRUE(b->Holds(m.i)) << m.i;
      }
      if (const auto* b = w.TryGet<Bytes<20>>(m.e)) {
        EXPECT_TRUE(b->Holds(m.i)) << m.i;
      }
      if (const auto* b = w.TryGet<Bytes<3>>(m.e)) {
        EXPECT_TRUE(b->Holds(m.i)) << m.i;
      }
      const int kind = m.i % 10;
      EXPECT_EQ(w.Has<Pos>(m.e), kind != 6 && kind != 8) << m.i;
      EXPECT_EQ(w.Has<Vel>(m.e), kind == 0 || kind == 1 || kind == 3 || kind == 6 || kind == 8) << m.i;
    }
    EXPECT_EQ(Counted::live, 12);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Component, IdsFollowTheWorldAskedWhenWorldsAndThreadsAlternate) {
  // A thread remembers a type's id for the world that last gave it: two worlds that numbered the
  // same types in opposite orders, asked in turn; a world made where a destroyed one stood; and
  // another thread asking.
  World a, b;
  const ComponentId ap = a.ComponentIdOf<Pos>(), av = a.ComponentIdOf<Vel>();
  const ComponentId bv = b.ComponentIdOf<Vel>(), bp = b.ComponentIdOf<Pos>();
  EXPECT_EQ(ap, bv);
  EXPECT_EQ(av, bp);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.ComponentIdOf<Pos>(), ap);
    EXPECT_EQ(b.ComponentIdOf<Pos>(), bp);
    EXPECT_EQ(b.ComponentIdOf<const Vel>(), bv);
    EXPECT_EQ(a.ComponentIdOf<Vel>(), av);
  }
  const Entity ea = a.SpawnWith(Pos{1, 0, 0}, Vel{0, 2, 0});
  const Entity eb = b.SpawnWith(Vel{0, 3, 0}, Pos{4, 0, 0});
  a.Remove<Pos>(ea);
  b.InsertWith(eb, Name{"b"});
  EXPECT_EQ(a.Get<Vel>(ea).y, 2);
  EXPECT_FALSE(a.Has<Pos>(ea));
  EXPECT_EQ(b.Get<Pos>(eb).x, 4);
  EXPECT_EQ(b.Get<Vel>(eb).y, 3);
  std::optional<World> w;
  w.emplace();
  EXPECT_EQ(w->ComponentIdOf<Pos>(), 1u);
  EXPECT_EQ(w->ComponentIdOf<Vel>(), 2u);
  w.reset();
  w.emplace();  // most likely at the same address
  EXPECT_EQ(w->ComponentIdOf<Vel>(), 1u);
  EXPECT_EQ(w->ComponentIdOf<Pos>(), 2u);
  ComponentId seen = 0;
  std::thread([&] { seen = b.ComponentIdOf<Pos>(); }).join();
  EXPECT_EQ(seen, bp);
  EXPECT_EQ(a.ComponentIdOf<Pos>(), ap);
}

TEST(Component, PlainValuesSurviveEveryGrowth) {
  // Trivially copyable columns are copied in bulk when a table grows: every row must come along.
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 300; ++i) es.push_back(w.SpawnWith(Pos{float(i), float(-i), 0.5f}));
  for (int i = 0; i < 300; ++i) {
    const Pos& p = w.Get<Pos>(es[i]);
    EXPECT_EQ(p.x, float(i)) << i;
    EXPECT_EQ(p.y, float(-i)) << i;
  }
}

// Records being moved from, so a test can tell whether the store moved or copied a value.
struct Tracked {
  int v = 0;
  bool moved_from = false;
  Tracked() = default;
  explicit Tracked(int x) : v(x) {}
  Tracked(const Tracked& o) : v(o.v) {}
  Tracked(Tracked&& o) noexcept : v(o.v) { o.moved_from = true; }
  Tracked& operator=(const Tracked& o) = default;
  Tracked& operator=(Tracked&& o) noexcept {
    v = o.v;
    o.moved_from = true;
    return *this;
  }
};

TEST(Component, TypedSpawnAndInsertMoveRvaluesAndCopyTheRest) {
  // Every typed entry takes rvalues by move and lvalues (also const ones) by copy, also mixed.
  World w;
  const Entity parent = w.SpawnWith(Pos{});
  const std::vector<std::pair<const char*, std::function<Entity(Tracked&, Tracked&, const Tracked&)>>>
      entries{{"SpawnWith", [&](Tracked& a, Tracked& b,
                                const Tracked& c) { return w.SpawnWith(a, std::move(b), std::move(c)); }},
              {"SpawnChildWith",
               [&](Tracked& a, Tracked& b, const Tracked& c) {
                 return w.SpawnChildWith(parent, a, std::move(b), std::move(c));
               }},
              {"InsertWith", [&](Tracked& a, Tracked& b, const Tracked& c) {
                 const Entity e = w.SpawnWith(Vel{});
                 w.InsertWith(e, a, std::move(b), std::move(c));
                 return e;
               }}};
  for (const auto& [name, entry] : entries) {
    Tracked a(1), b(2);
    const Tracked c(3);
    const Entity e = entry(a, b, c);
    EXPECT_FALSE(a.moved_from) << name;         // an lvalue is copied
    EXPECT_TRUE(b.moved_from) << name;          // an rvalue is moved from where it is
    EXPECT_FALSE(c.moved_from) << name;         // a const rvalue cannot be moved from
    EXPECT_EQ(w.Get<Tracked>(e).v, 3) << name;  // the later of repeated types wins
  }
}

TEST(Component, ReadsSurviveManyComponentTypesRegisteredLate) {
  // Tables made before a burst of new component types keep answering, for old and new ids alike.
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 20; ++i) es.push_back(w.SpawnWith(Pos{float(i), 0, 0}, Vel{0, float(i), 0}));
  [&]<int... N>(std::integer_sequence<int, N...>) { (w.ComponentIdOf<Mark<N>>(), ...); }
  (std::make_integer_sequence<int, 150>{});
  const Entity late = w.SpawnWith(Mark<149>{}, Pos{7, 0, 0});
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(w.Get<Pos>(es[i]).x, float(i));
    EXPECT_EQ(w.Get<Vel>(es[i]).y, float(i));
    EXPECT_EQ(w.TryGet<Mark<149>>(es[i]), nullptr);
  }
  EXPECT_NE(w.TryGet<Mark<149>>(late), nullptr);
  EXPECT_EQ(w.Get<Pos>(late).x, 7);
  EXPECT_EQ(w.TryGet<Vel>(late), nullptr);
  EXPECT_EQ(w.TryGet(late, ComponentId(100000)), nullptr);  // an id never registered is absent
}

TEST(Accessor, FollowsEntitiesAcrossTablesMovesAndGrowth) {
  World w;
  const Accessor<Pos, Vel> access(w);
  const Entity both = w.SpawnWith(Pos{1, 0, 0}, Vel{0, 1, 0});
  const Entity pos_only = w.SpawnWith(Pos{2, 0, 0});
  const Entity tagged = w.SpawnWith(Tag{}, Vel{0, 3, 0}, Pos{3, 0, 0});
  // Alternating tables, one of them without Vel: the remembered table must never answer for another.
  for (int round = 0; round < 2; ++round) {
    auto [p1, v1] = access.Get(both);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->x, 1);
    EXPECT_EQ(v1->y, 1);
    auto [p2, v2] = access.Get(pos_only);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(v2, nullptr);
    auto [p3, v3] = access.Get(tagged);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->x, 3);
    EXPECT_EQ(v3->y, 3);
  }
  // The remembered table grows (its columns move) and an entity moves out of it and back.
  EXPECT_NE(std::get<0>(access.Get(both)), nullptr);
  std::vector<Entity> more;
  for (int i = 0; i < 500; ++i) more.push_back(w.SpawnWith(Pos{float(i), 0, 0}, Vel{0, float(-i), 0}));
  for (int i = 0; i < 500; i += 37) {
    auto [p, v] = access.Get(more[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, float(i));
    EXPECT_EQ(v->y, float(-i));
  }
  w.Remove<Vel>(both);
  EXPECT_EQ(std::get<0>(access.Get(both)), nullptr);
  w.InsertWith(both, Vel{0, 9, 0});
  EXPECT_EQ(std::get<1>(access.Get(both))->y, 9);
  EXPECT_EQ(std::get<0>(access.Get(both))->x, 1);
  EXPECT_TRUE(access.HasAll(both));
  EXPECT_FALSE(access.HasAll(pos_only));
  w.Despawn(both);
  EXPECT_EQ(StopMessage([&] { access.Get(both); }),
            fmt::format("ecs: Get on entity {} that is not alive", both));
  // A handle that carries the freed slot's present generation is dead as well, to this accessor
  // and to a fresh one.
  const Entity forged{both.index, both.generation + 1};
  EXPECT_EQ(StopMessage([&] { access.Get(forged); }),
            fmt::format("ecs: Get on entity {} that is not alive", forged));
  EXPECT_EQ(StopMessage([&] { Accessor<const Pos>(w).Get(forged); }),
            fmt::format("ecs: Get on entity {} that is not alive", forged));
}

TEST(Component, ValueListsMustMatchTheIds) {
  World w;
  const ComponentId p = w.ComponentIdOf<Pos>();
  Pos a, b;
  const std::array<ComponentId, 1> one{p};
  const std::array<void*, 2> two{&a, &b};
  const std::array<ComponentId, 2> both{p, w.ComponentIdOf<Vel>()};
  const std::array<void*, 1> single{&a};
  EXPECT_EQ(StopMessage([&] { w.Spawn(one, two); }),
            "ecs: Spawn: 2 values for 1 component ids; pass one value (or null) per id");
  EXPECT_EQ(StopMessage([&] { w.Spawn(both, single); }),
            "ecs: Spawn: 1 values for 2 component ids; pass one value (or null) per id");
  EXPECT_EQ(w.EntityCount(), 0u);
}

TEST(Resource, KeepsTheVeryObject) {
  World w;
  auto time = std::make_shared<Pos>(Pos{1, 0, 0});
  w.AddResource(time);
  EXPECT_EQ(w.Resource<Pos>(), time.get());
  time->x = 5;
  EXPECT_EQ(w.Resource<Pos>()->x, 5);
  const ResourceId id = w.ResourceIdOf<Pos>();
  EXPECT_TRUE(w.HasResource(id));
  EXPECT_EQ(
      StopMessage([&] { w.AddResource(std::make_shared<Pos>()); }),
      fmt::format("ecs: AddResource: a resource of {} is already present; remove it first", TypeName<Pos>()));
  w.RemoveResource(id);
  EXPECT_FALSE(w.HasResource(id));
  EXPECT_EQ(w.Resource<Pos>(), nullptr);
  EXPECT_EQ(time.use_count(), 1);
  EXPECT_EQ(w.Resource<Vel>(), nullptr);  // asking registers nothing harmful
}

TEST(Filter, TableListsStayCurrentAndCursorsYieldColumns) {
  World w;
  const ComponentId p = w.ComponentIdOf<Pos>(), v = w.ComponentIdOf<Vel>(), t = w.ComponentIdOf<Tag>();
  const std::array<ComponentId, 2> pv{p, v};
  const FilterId moving = w.RegisterFilter(pv, std::array{t});
  // Tables created after registration are picked up.
  w.SpawnWith(Pos{1, 0, 0}, Vel{1, 0, 0});
  w.SpawnWith(Pos{2, 0, 0}, Vel{1, 0, 0}, Name{"a"});
  w.SpawnWith(Pos{3, 0, 0}, Vel{1, 0, 0}, Tag{});
  w.SpawnWith(Pos{4, 0, 0});
  EXPECT_EQ(w.Count(moving), 2u);
  float sum = 0;
  ForEach<Pos, Vel>(w, moving, [&](Entity, Pos* pos, Vel* vel) {
    pos->x += vel->x;
    sum += pos->x;
  });
  EXPECT_EQ(sum, 2 + 3);
  Cursor c = w.Open(moving, pv);
  EXPECT_EQ(c.Count(), 2u);
  int n = 0;
  while (c.Next()) {
    EXPECT_EQ(c.Column<Pos>(0), &w.Get<Pos>(c.Current()));
    EXPECT_EQ(c.Column<Vel>(1), &w.Get<Vel>(c.Current()));
    ++n;
  }
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(c.IsOpen());
  EXPECT_FALSE(w.Locked());
  EXPECT_NE(StopMessage([&] { w.Open(moving, std::array{t}); }), "<no stop>");
}

TEST(Filter, UnknownFilterIdsAndTheColumnLimit) {
  World w;
  const FilterId f = w.RegisterFilter(std::array{w.ComponentIdOf<Pos>()});
  const Entity e = w.SpawnWith(Pos{});
  const FilterId past = f + 1;
  EXPECT_EQ(StopMessage([&] { (void)w.Count(past); }), fmt::format("ecs: Count: unknown filter {}", past));
  EXPECT_EQ(StopMessage([&] { (void)w.Matches(past, e); }),
            fmt::format("ecs: Matches: unknown filter {}", past));
  EXPECT_EQ(StopMessage([&] { (void)w.Open(past); }), fmt::format("ecs: Open: unknown filter {}", past));

  // A cursor yields up to kMaxColumns columns: exactly that many is fine, one more is refused.
  std::vector<ComponentId> ids;
  std::vector<void*> values;
  std::array<Pos, kMaxColumns + 1> data{};
  auto add = [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((ids.push_back(w.ComponentIdOf<std::array<float, I + 1>>())), ...);
  };
  add(std::make_index_sequence<kMaxColumns + 1>{});
  for (std::size_t i = 0; i < ids.size(); ++i) values.push_back(nullptr);
  const Entity wide = w.Spawn(ids, values);
  (void)data;
  const FilterId all = w.RegisterFilter(ids);
  Cursor c = w.Open(all, std::span(ids).first(kMaxColumns));
  ASSERT_TRUE(c.Next());
  EXPECT_EQ(c.Current(), wide);
  c.Close();
  EXPECT_EQ(StopMessage([&] { (void)w.Open(all, ids); }),
            fmt::format("ecs: Open: {} columns asked for; a cursor yields at most {}", kMaxColumns + 1,
                        kMaxColumns));
}

TEST(Filter, EmptiedTablesYieldNothing) {
  World w;
  const ComponentId p = w.ComponentIdOf<Pos>();
  const FilterId all = w.RegisterFilter(std::array{p});
  const Entity only = w.SpawnWith(Pos{7, 0, 0});
  w.SpawnWith(Pos{}, Vel{});  // a second table that stays
  w.Despawn(only);
  std::vector<Entity> seen;
  for (Cursor c = w.Open(all, std::array{p}); c.Next();) seen.push_back(c.Current());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0], only);
  int n = 0;
  ForEach<Pos>(w, all, [&](Entity e, Pos*) {
    EXPECT_TRUE(w.IsAlive(e));
    ++n;
  });
  EXPECT_EQ(n, 1);
}

TEST(Cursor, LocksTheWorldUntilItCloses) {
  World w;
  const ComponentId p = w.ComponentIdOf<Pos>();
  const FilterId all = w.RegisterFilter(std::array{p});
  const Entity e = w.SpawnWith(Pos{});
  w.SpawnWith(Pos{});
  const std::string locked =
      "ecs: {} while the world is locked by an open cursor; structural changes must wait until the "
      "iteration ends";
  {
    Cursor c = w.Open(all, std::array{p});
    ASSERT_TRUE(c.Next());
    EXPECT_EQ(StopMessage([&] { w.SpawnWith(Pos{}); }), fmt::format(fmt::runtime(locked), "Spawn"));
    EXPECT_EQ(StopMessage([&] { w.Despawn(e); }), fmt::format(fmt::runtime(locked), "Despawn"));
    EXPECT_EQ(StopMessage([&] { w.InsertWith(e, Vel{}); }), fmt::format(fmt::runtime(locked), "Insert"));
    EXPECT_EQ(StopMessage([&] { w.Remove<Pos>(e); }), fmt::format(fmt::runtime(locked), "Remove"));
    EXPECT_EQ(w.EntityCount(), 2u);  // nothing happened
    EXPECT_TRUE(w.Has<Pos>(e));
    // Nested cursors are fine; reads and writes through pointers too.
    Cursor inner = w.Open(all, std::array{p});
    EXPECT_EQ(inner.Count(), 2u);
  }
  EXPECT_FALSE(w.Locked());
  // A loop left by break: the cursor unlocks when it goes out of scope.
  for (Cursor c = w.Open(all); c.Next();) {
    if (c.Current() == e) break;
  }
  EXPECT_FALSE(w.Locked());
  w.Despawn(e);
  // A moved cursor holds one lock, not two, and the moved-from one gives none back when it dies.
  {
    Cursor a = w.Open(all);
    Cursor b = std::move(a);
    b.Close();
    EXPECT_FALSE(w.Locked());
  }
  EXPECT_FALSE(w.Locked());
  {
    Cursor a = w.Open(all);
    Cursor b = w.Open(all);
    b = std::move(a);  // b's own lock is released, a's carried over
  }
  EXPECT_FALSE(w.Locked());
  EXPECT_NO_THROW(w.SpawnWith(Pos{}));
}

TEST(Hierarchy, RelationInvariants) {
  World w;
  const Entity root = w.SpawnWith(Name{"root"});
  const Entity a = w.SpawnChildWith(root, Name{"a"});
  const Entity b = w.SpawnChildWith(root, Name{"b"});
  const Entity a1 = w.SpawnChildWith(a, Name{"a1"});
  EXPECT_EQ(w.Parent(a), root);
  EXPECT_EQ(w.Parent(root), Entity{});
  EXPECT_TRUE(w.Has<ChildOf>(a1));
  EXPECT_EQ(w.ChildCount(root), 2u);
  const std::string cycle = "korrin: ChildOf would make an entity its own ancestor";
  EXPECT_EQ(StopMessage([&] { w.SetParent(root, a1); }), cycle);
  EXPECT_EQ(StopMessage([&] { w.SetParent(a, a); }), cycle);
  EXPECT_EQ(w.Parent(root), Entity{});
  EXPECT_NE(StopMessage([&] { w.InsertWith(a, ChildOf{}); }), "<no stop>");  // no relation without a target
  // Retarget, and make a root by removing the relation.
  w.SetParent(b, a1);
  EXPECT_EQ(w.Parent(b), a1);
  EXPECT_EQ(w.ChildCount(root), 1u);
  w.Remove<ChildOf>(b);
  EXPECT_EQ(w.Parent(b), Entity{});
  EXPECT_EQ(w.ChildCount(a1), 0u);
  w.SetParent(b, root);  // adds the relation in one move
  EXPECT_EQ(w.Parent(b), root);
  // Children of a target, through a registered filter.
  const FilterId kids = w.RegisterFilter(std::array{World::ChildOfId()});
  std::vector<Entity> seen;
  for (Cursor c = w.Open(kids, {}, root); c.Next();) seen.push_back(c.Current());
  EXPECT_EQ(seen, (std::vector<Entity>{a, b}));
  w.SetParent(a, root);  // the same parent again keeps the child's place
  seen.clear();
  for (Cursor c = w.Open(kids, {}, root); c.Next();) seen.push_back(c.Current());
  EXPECT_EQ(seen, (std::vector<Entity>{a, b}));
  Cursor ofA = w.Open(kids, {}, a);
  EXPECT_EQ(ofA.Count(), 1u);
  ofA.Close();
  // Despawning removes the subtree; no live entity keeps a dead parent.
  w.Despawn(a);
  EXPECT_FALSE(w.IsAlive(a1));
  EXPECT_EQ(ofA.Count(), 0u);  // a closed cursor over a dead target counts nothing
  EXPECT_EQ(w.ChildCount(root), 1u);
  EXPECT_EQ(w.EntityCount(), 2u);
}

TEST(Hierarchy, TargetCursorsReadTheChildsOwnRowAndForgetADeadTarget) {
  World w;
  const Entity root = w.SpawnWith(Name{"root"});
  std::vector<Entity> kids;
  for (int i = 0; i < 5; ++i) w.SpawnWith(Pos{100, 0, 0});  // rows before the children in their table
  for (int i = 0; i < 3; ++i) kids.push_back(w.SpawnChildWith(root, Pos{float(i), 0, 0}));
  const ComponentId p = w.ComponentIdOf<Pos>();
  const FilterId placed = w.RegisterFilter(std::array{p, World::ChildOfId()});
  std::vector<float> xs;
  for (Cursor c = w.Open(placed, std::array{p}, root); c.Next();) {
    EXPECT_EQ(c.Column<Pos>(0), &w.Get<Pos>(c.Current()));
    xs.push_back(c.Column<Pos>(0)->x);
  }
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 2}));

  // A cursor kept over a target that died, whose slot now holds another entity with children.
  const Entity old = w.SpawnWith(Name{"old"});
  w.SpawnChildWith(old, Pos{});
  Cursor kept = w.Open(placed, {}, old);
  kept.Close();
  w.Despawn(old);
  const Entity reused = w.SpawnWith(Name{"new"});
  ASSERT_EQ(reused.index, old.index);
  w.SpawnChildWith(reused, Pos{});
  w.SpawnChildWith(reused, Pos{});
  EXPECT_EQ(kept.Count(), 0u);
}

TEST(Hierarchy, DeepChainsDoNotUseTheCallStack) {
  World w;
  const Entity top = w.SpawnWith(Pos{});
  Entity cur = top;
  for (int i = 0; i < 200000; ++i) cur = w.SpawnChild(cur);
  EXPECT_EQ(StopMessage([&] { w.SetParent(top, cur); }),
            "korrin: ChildOf would make an entity its own ancestor");
  w.Despawn(top);
  EXPECT_EQ(w.EntityCount(), 0u);
}

TEST(Observer, FireInOrderBeforeTheDataGoes) {
  World w;
  std::vector<std::string> log;
  w.Observe<Name>(Removal::Entity, [&](World& world, Entity e, Name* n) {
    EXPECT_TRUE(world.IsAlive(e));
    EXPECT_TRUE(world.Locked());
    log.push_back("gone " + n->text);
  });
  w.Observe<Name>(Removal::Component, [&](World&, Entity, Name* n) { log.push_back("lost " + n->text); });
  w.Observe<Pos>(Removal::Entity, [&](World& world, Entity e, Pos*) {
    log.push_back("pos of " + world.Get<Name>(e).text);
    EXPECT_NE(StopMessage([&] { world.SpawnWith(Pos{}); }), "<no stop>");  // locked while observing
  });
  const Entity root = w.SpawnWith(Name{"root"}, Pos{});
  const Entity a = w.SpawnChildWith(root, Name{"a"});
  w.SpawnChildWith(a, Name{"a1"}, Pos{});
  w.SpawnChildWith(a, Name{"a2"});
  w.SpawnChildWith(root, Name{"b"});
  const Entity c = w.SpawnWith(Name{"c"});
  w.Remove<Pos>(c);  // lacks Pos: nothing fires
  w.Remove<Name>(c);
  std::vector<std::string> posLog;
  w.Observe<Pos>(Removal::Component, [&](World&, Entity, Pos*) { posLog.push_back("lost pos"); });
  const Entity d = w.SpawnWith(Name{"d"}, Pos{});
  w.Remove<Name>(d);  // has Pos, keeps it: the Pos observer stays silent
  EXPECT_TRUE(posLog.empty());
  w.Remove<Pos>(d);
  EXPECT_EQ(posLog, std::vector<std::string>{"lost pos"});
  w.Despawn(d);
  w.Despawn(root);
  EXPECT_EQ(log, (std::vector<std::string>{"lost c", "lost d", "gone a1", "pos of a1", "gone a2", "gone a",
                                           "gone b", "gone root", "pos of root"}));
}

// ---- Change detection ---------------------------------------------------------------------------

// Read-only access hands out const values: writing through it does not compile, so it is no path
// the change detection could miss.
static_assert(std::is_same_v<decltype(std::declval<const World&>().Get<Pos>(Entity{})), const Pos&>);
static_assert(std::is_same_v<decltype(std::declval<const World&>().TryGet<Pos>(Entity{})), const Pos*>);
static_assert(std::is_same_v<decltype(std::declval<const World&>().Get(Entity{}, 0)), const void*>);
static_assert(
    std::is_same_v<decltype(std::declval<Accessor<const Pos>&>().Get(Entity{})), std::tuple<const Pos*>>);
static_assert(ReadOnlyMask<const Pos, Vel, const Name>() == 0b101u);

// Three entities in one table (a, b, c) and two children of different parents in another (d of p,
// e of q): enough to tell "this entity", "its whole table" and "nothing" apart.
struct Changes {
  World w;
  Entity a, b, c, p, q, d, e;
  ComponentId pos, vel;
  FilterId placed, moving;
  std::uint64_t mark = 0;
  Changes() {
    a = w.SpawnWith(Pos{}, Vel{});
    b = w.SpawnWith(Pos{}, Vel{});
    c = w.SpawnWith(Pos{}, Vel{});
    p = w.SpawnWith(Name{"p"});
    q = w.SpawnWith(Name{"q"});
    d = w.SpawnChildWith(p, Pos{});
    e = w.SpawnChildWith(q, Pos{});
    pos = w.ComponentIdOf<Pos>();
    vel = w.ComponentIdOf<Vel>();
    placed = w.RegisterFilter(std::array{pos});
    moving = w.RegisterFilter(std::array{pos, vel});
    mark = w.ChangeMark();
  }
  std::vector<Entity> Changed() const {
    std::vector<Entity> out;
    for (Entity x : {a, b, c, d, e})
      if (w.ChangedSince(x, pos, mark)) out.push_back(x);
    return out;
  }
};

TEST(Changes, EveryWriteAccessAndStructuralChangeIsSeenAsPreciselyAsItsPathAllows) {
  struct Case {
    const char* path;
    std::function<void(Changes&)> act;
    enum { Entity, Table, Child } scope;
  };
  const std::vector<Case> cases = {
      {"typed Get", [](Changes& t) { t.w.Get<Pos>(t.b).x = 1; }, Case::Entity},
      {"Get by id", [](Changes& t) { static_cast<Pos*>(t.w.Get(t.b, t.pos))->x = 1; }, Case::Entity},
      {"typed TryGet", [](Changes& t) { t.w.TryGet<Pos>(t.b)->x = 1; }, Case::Entity},
      {"TryGet by id", [](Changes& t) { static_cast<Pos*>(t.w.TryGet(t.b, t.pos))->x = 1; }, Case::Entity},
      {"GetAll",
       [](Changes& t) {
         void* out[2];
         ASSERT_TRUE(t.w.GetAll(t.b, std::array{t.vel, t.pos}, out));
         static_cast<Pos*>(out[1])->x = 1;
       },
       Case::Entity},
      {"Accessor", [](Changes& t) { std::get<0>(Accessor<Pos, Vel>(t.w).Get(t.b))->x = 1; }, Case::Entity},
      // One writable type is enough: the accessor cannot tell which one the caller writes.
      {"Accessor with a const type",
       [](Changes& t) { std::get<1>(Accessor<const Vel, Pos>(t.w).Get(t.b))->x = 1; }, Case::Entity},
      {"Insert over the value it has",
       [](Changes& t) {
         t.w.InsertWith(t.b, Pos{1, 0, 0});
       },
       Case::Entity},
      {"Insert of another component", [](Changes& t) { t.w.InsertWith(t.b, Tag{}); }, Case::Entity},
      {"Remove of another component", [](Changes& t) { t.w.Remove<Vel>(t.b); }, Case::Entity},
      {"SetParent", [](Changes& t) { t.w.SetParent(t.b, t.p); }, Case::Entity},
      {"ForEach", [](Changes& t) { ForEach<Pos>(t.w, t.moving, [](Entity, Pos* v) { v->x += 1; }); },
       Case::Table},
      {"cursor opened for writing",
       [](Changes& t) {
         for (Cursor c = t.w.Open(t.moving, std::array{t.vel, t.pos}); c.Next();)
           if (c.Current() == t.b) c.Column<Pos>(1)->x = 1;
       },
       Case::Table},
      {"cursor over a relation target",
       [](Changes& t) {
         for (Cursor c = t.w.Open(t.placed, std::array{t.pos}, t.p); c.Next();) c.Column<Pos>(0)->x = 1;
       },
       Case::Child},
  };
  for (const Case& k : cases) {
    Changes t;
    EXPECT_TRUE(t.Changed().empty()) << k.path;
    k.act(t);
    const std::vector<Entity> want = k.scope == Case::Entity  ? std::vector<Entity>{t.b}
                                     : k.scope == Case::Table ? std::vector<Entity>{t.a, t.b, t.c}
                                                              : std::vector<Entity>{t.d};
    EXPECT_EQ(t.Changed(), want) << k.path;
    // A later mark has seen it: nothing changed since.
    t.mark = t.w.ChangeMark();
    EXPECT_TRUE(t.Changed().empty()) << k.path;
  }
}

TEST(Changes, ReadOnlyAccessChangesNothingAndNewEntitiesCountAsChanged) {
  Changes t;
  const World& r = t.w;
  float sum = r.Get<Pos>(t.b).x + static_cast<const Pos*>(r.Get(t.b, t.pos))->x + r.TryGet<Pos>(t.b)->x;
  EXPECT_EQ(r.TryGet<Name>(t.b), nullptr);
  const void* out[2];
  ASSERT_TRUE(r.GetAll(t.b, std::array{t.pos, t.vel}, out));
  sum += std::get<0>(Accessor<const Pos, const Vel>(t.w).Get(t.b))->x;
  ForEach<const Pos, const Vel>(t.w, t.moving, [&](Entity, const Pos* v, const Vel*) { sum += v->x; });
  for (Cursor c = t.w.Open(t.moving, std::array{t.pos}, {}, 1u); c.Next();) sum += c.Column<const Pos>(0)->x;
  for (Cursor c = t.w.Open(t.placed, std::array{t.pos}, t.p, 1u); c.Next();) sum += c.Column<const Pos>(0)->x;
  EXPECT_TRUE(t.w.Has<Pos>(t.b) && t.w.Matches(t.moving, t.b) && t.w.Count(t.moving) == 3);
  EXPECT_EQ(sum, 0);
  EXPECT_TRUE(t.Changed().empty());

  const Entity n = t.w.SpawnWith(Pos{}, Vel{});
  EXPECT_TRUE(t.w.ChangedSince(n, t.pos, t.mark));
  EXPECT_FALSE(t.w.ChangedSince(n, t.pos, t.w.ChangeMark()));
  // A component the entity lacks changes with its set only.
  EXPECT_TRUE(t.w.ChangedSince(n, t.w.ComponentIdOf<Name>(), t.mark));
  EXPECT_FALSE(t.w.ChangedSince(t.a, t.w.ComponentIdOf<Name>(), t.mark));
}

TEST(Changes, ReadOnlyGetStopsAsGetDoes) {
  World w;
  const Entity e = w.SpawnWith(Pos{});
  const World& r = w;
  struct Unregistered {};
  EXPECT_EQ(StopMessage([&] { r.Get<Unregistered>(e); }),
            fmt::format("ecs: Get: entity {} has no component {}", e, TypeName<Unregistered>()));
  EXPECT_EQ(r.TryGet<Unregistered>(e), nullptr);
  EXPECT_EQ(StopMessage([&] { r.Get<Vel>(e); }), StopMessage([&] { w.Get<Vel>(e); }));
  w.Despawn(e);
  EXPECT_EQ(StopMessage([&] { r.TryGet<Pos>(e); }), StopMessage([&] { w.TryGet<Pos>(e); }));
  EXPECT_EQ(StopMessage([&] { r.TryGet<Unregistered>(e); }), StopMessage([&] { w.TryGet<Pos>(e); }));
  EXPECT_EQ(StopMessage([&] { w.ChangedSince(e, 0, 0); }),
            fmt::format("ecs: ChangedSince on entity {} that is not alive", e));
}

}  // namespace
}  // namespace korrin::ecs
