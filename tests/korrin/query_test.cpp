// Queries and filters, and the hierarchy parameter.
#include <gtest/gtest.h>

#include <algorithm>

#include "korrin/korrin.h"
#include "tests/korrin/testing.h"

using korrin::And;
using korrin::App;
using korrin::ChildOf;
using korrin::Entity;
using korrin::NoFilter;
using korrin::With;
using korrin::Without;

namespace {

// Tests the query parameter, its filters and the Hierarchy parameter against worlds built in each
// test. A parameter is bound to a world with InitParam and then read through Each, Count,
// Contains, Get, Single and Iter, and the tests check that these all agree on which entities
// match. Bound binds its parameter as soon as it is built, and entities spawned afterwards are
// still seen. Several tests check that the world is unlocked after Single, after an iterator is
// closed and after an open iterator is dropped. The Hierarchy tests cover parent, root, child and
// descendant walks, on live, despawned and very deep trees.
struct A {
  int v = 0;
};
struct B {
  int v = 0;
};
struct X {};
struct Y {};
// P3 to P6 default to different values, so the six-component test can tell which pointer lands in
// which argument.
struct P3 {
  int v = 3;
};
struct P4 {
  int v = 4;
};
struct P5 {
  int v = 5;
};
struct P6 {
  int v = 6;
};

// A world to query: the app plus a bound parameter of type Q.
template <typename Q>
struct Bound {
  App app;
  Q q;
  Bound() { q.InitParam(app.World); }
  korrin::ecs::World& w() { return app.World; }
};

template <typename Q>
std::vector<Entity> Visited(Q& q) {
  std::vector<Entity> out;
  // The variadic auto*... takes whatever component pointers the query passes, so one helper serves
  // queries of any arity.
  q.Each([&](Entity e, auto*...) { out.push_back(e); });
  // Sorting by index makes the result independent of iteration order, so expected lists are
  // written in index order.
  std::sort(out.begin(), out.end(), [](Entity a, Entity b) { return a.index < b.index; });
  return out;
}

TEST(Query, EmptyWorldMatchesNothing) {
  Bound<korrin::Query1Where<A>> b;
  EXPECT_TRUE(Visited(b.q).empty());
  EXPECT_EQ(b.q.Count(), 0u);
  // Single returns a tuple whose last element is the found flag; for one component it is (entity,
  // A*, bool), hence index 2.
  EXPECT_FALSE(std::get<2>(b.q.Single()));
  EXPECT_FALSE(b.q.Contains(Entity{}));
  // Entity{} is the zero entity and Entity{5, 0} names a slot never spawned; neither may match.
  EXPECT_FALSE(b.q.Contains(Entity{5, 0}));
}

TEST(Query, SingleNeedsExactlyOneMatchAndLeavesTheWorldUnlocked) {
  Bound<korrin::Query1Where<A>> b;
  const Entity one = b.w().SpawnWith(A{7});
  auto [e, a, ok] = b.q.Single();
  EXPECT_TRUE(ok);
  EXPECT_EQ(e, one);
  EXPECT_EQ(a->v, 7);
  // A second match makes Single fail, returning the zero entity, a null pointer and false.
  b.w().SpawnWith(A{8});
  auto [e2, a2, ok2] = b.q.Single();
  EXPECT_FALSE(ok2);
  EXPECT_TRUE(e2.IsZero());
  EXPECT_EQ(a2, nullptr);
  EXPECT_FALSE(b.w().Locked());
  // This spawn would not succeed if the failed Single had left the world locked.
  b.w().SpawnWith(B{});  // a structural change right after succeeds
}

TEST(Query, FiltersTable) {
  // Entities: a (A), ab (A, B), ax (A, X), abx (A, B, X), b (B).
  App app;
  auto& w = app.World;
  const Entity a = w.SpawnWith(A{}), ab = w.SpawnWith(A{}, B{}), ax = w.SpawnWith(A{}, X{}),
               abx = w.SpawnWith(A{}, B{}, X{}), b = w.SpawnWith(B{});
  // Binds each fresh query to w, then compares Each, Count, Contains and Get against the expected
  // set for all five entities.
  auto check = [&](auto q, std::vector<Entity> want, const char* what) {
    q.InitParam(w);
    EXPECT_EQ(Visited(q), want) << what;
    EXPECT_EQ(q.Count(), want.size()) << what;
    for (Entity e : {a, ab, ax, abx, b}) {
      const bool in = std::find(want.begin(), want.end(), e) != want.end();
      EXPECT_EQ(q.Contains(e), in) << what;
      const auto got = q.Get(e);
      // Get's tuple length depends on the component count; its last element is the found flag,
      // e.g. (A*, bool) for Query1Where<A> and just (bool) for Query0Where.
      EXPECT_EQ(std::get<std::tuple_size_v<decltype(got)> - 1>(got), in) << what;
    }
  };
  check(korrin::Query0Where<NoFilter>{}, {a, ab, ax, abx, b}, "all");
  check(korrin::Query1Where<A>{}, {a, ab, ax, abx}, "A");
  check(korrin::Query1Where<A, Without<X>>{}, {a, ab}, "A without X");
  check(korrin::Query1Where<A, With<B>>{}, {ab, abx}, "A with B");
  check(korrin::Query1Where<A, And<With<B>, Without<X>>>{}, {ab}, "A with B and without X");
  // Swapping the order of And's arguments must not change the result.
  check(korrin::Query1Where<A, And<Without<X>, With<B>>>{}, {ab}, "reversed And");
  check(korrin::Query2Where<A, B>{}, {ab, abx}, "A, B");
  check(korrin::Query0Where<Without<A>>{}, {b}, "without A");
  check(korrin::Query1Where<A, And<Without<X>, Without<B>>>{}, {a}, "two withouts");
}

TEST(Query, ZeroComponentQueriesOfferEveryOperation) {
  Bound<korrin::Query0Where<With<X>>> b;
  const Entity x = b.w().SpawnWith(X{});
  b.w().SpawnWith(A{});
  auto [e, ok] = b.q.Single();
  EXPECT_TRUE(ok);
  EXPECT_EQ(e, x);
  EXPECT_TRUE(std::get<0>(b.q.Get(x)));
  auto it = b.q.Iter();
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.Current(), x);
  EXPECT_FALSE(it.Next());
  EXPECT_FALSE(b.w().Locked());
}

TEST(Query, StaleAndDeadEntitiesAreNotMatchedAndNeverStop) {
  Bound<korrin::Query1Where<A>> b;
  const Entity old = b.w().SpawnWith(A{});
  b.w().Despawn(old);
  const Entity reused = b.w().SpawnWith(A{});
  // The despawned slot is reused, so old and reused share an index and only the generation can
  // tell them apart.
  ASSERT_EQ(reused.index, old.index);
  EXPECT_FALSE(b.q.Contains(old));
  auto [a, ok] = b.q.Get(old);
  EXPECT_FALSE(ok);
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(std::get<1>(b.q.Get(reused)));
}

TEST(Query, AddingTheExcludedTypeByCommandHidesTheEntityFromTheNextSystem) {
  App app;
  std::vector<std::size_t> counts;
  auto look = [&counts](korrin::Query1Where<A, Without<X>>* q, korrin::Commands* c) {
    counts.push_back(q->Count());
    q->Each([&](Entity e, A*) {
      c->Entity(e).Insert(X{});
      // Commands are deferred, so both entities are still walked in this Each; the Insert and
      // Despawn take effect before the second look runs.
      c->Despawn(e);  // still visited for the rest of this walk
    });
  };
  app.AddSystems(korrin::Startup, korrin::Fn1([](korrin::Commands* c) {
                   c->Spawn(A{});
                   c->Spawn(A{});
                 }));
  app.AddSystems(korrin::Update, korrin::Fn2(look), korrin::Fn2(look));
  app.Tick({});
  // The first look counts both spawned entities; the second counts 0 because the X insert and the
  // despawn have been applied.
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 0}));
}

TEST(Query, ChildOfFiltersSelectChildrenAndRoots) {
  App app;
  auto& w = app.World;
  const Entity root = w.SpawnWith(A{}), other = w.SpawnWith(A{});
  const Entity kid = w.SpawnChildWith(root, A{}), kid2 = w.SpawnChildWith(other, A{});
  korrin::Query1Where<A, With<ChildOf>> kids;
  korrin::Query1Where<A, Without<ChildOf>> roots;
  kids.InitParam(w);
  roots.InitParam(w);
  EXPECT_EQ(Visited(kids), (std::vector<Entity>{kid, kid2}));
  EXPECT_EQ(Visited(roots), (std::vector<Entity>{root, other}));
}

TEST(Query, SixComponentsArriveInDeclaredOrder) {
  Bound<korrin::Query6Where<P6, A, P4, B, P3, P5>> b;
  b.w().SpawnWith(P3{}, P4{}, P5{}, P6{}, A{1}, B{2});
  int n = 0;
  // Arguments follow the query's declared order, not the spawn order; A{1} and B{2} give 6, 1, 4,
  // 2, 3, 5.
  b.q.Each([&](Entity, P6* p6, A* a, P4* p4, B* bb, P3* p3, P5* p5) {
    ++n;
    EXPECT_EQ((std::vector<int>{p6->v, a->v, p4->v, bb->v, p3->v, p5->v}),
              (std::vector<int>{6, 1, 4, 2, 3, 5}));
  });
  EXPECT_EQ(n, 1);
}

TEST(Query, IterCanStopEarlyAndUnlocks) {
  Bound<korrin::Query2Where<A, B>> b;
  for (int i = 0; i < 3; ++i) b.w().SpawnWith(A{i}, B{10 * i});
  {
    auto it = b.q.Iter();
    ASSERT_TRUE(it.Next());
    auto [a, bb] = it.Components();
    EXPECT_EQ(bb->v, 10 * a->v);
    // An open iterator keeps the world locked until Close.
    EXPECT_TRUE(b.w().Locked());
    it.Close();
    EXPECT_FALSE(b.w().Locked());
  }
  {
    auto it = b.q.Iter();
    it.Next();
  }  // dropped while open
  EXPECT_FALSE(b.w().Locked());
  int n = 0;
  for (auto it = b.q.Iter(); it.Next();) ++n;
  EXPECT_EQ(n, 3);
}

// ---- Hierarchy ----------------------------------------------------------------------------------

TEST(Hierarchy, ParentRootChildrenAndDescendants) {
  Bound<korrin::Hierarchy> b;
  auto& w = b.w();
  // root -> c1 -> (g1 -> gg1), g2 ; root -> c2 -> g3
  const Entity root = w.SpawnWith(A{}), c1 = w.SpawnChildWith(root, A{}), c2 = w.SpawnChildWith(root, A{}),
               g1 = w.SpawnChildWith(c1, A{}), g2 = w.SpawnChildWith(c1, A{}), g3 = w.SpawnChildWith(c2, A{}),
               gg1 = w.SpawnChildWith(g1, A{}), lone = w.SpawnWith(A{});
  const korrin::Hierarchy& h = b.q;
  EXPECT_EQ(h.Parent(root), std::pair(Entity{}, false));
  EXPECT_EQ(h.Parent(gg1), std::pair(g1, true));
  EXPECT_EQ(h.Root(gg1), root);
  EXPECT_EQ(h.Root(root), root);
  EXPECT_EQ(h.Children(root), (std::vector<Entity>{c1, c2}));
  EXPECT_TRUE(h.Children(lone).empty());
  std::vector<Entity> seen;
  h.EachDescendant(root, [&](Entity e) {
    EXPECT_FALSE(w.Locked());  // no children query is open while fn runs
    seen.push_back(e);
  });
  // Depth-first preorder with children in spawn order: c1 and its subtree (g1, gg1, g2) come
  // before c2 and g3.
  EXPECT_EQ(seen, (std::vector<Entity>{c1, g1, gg1, g2, c2, g3}));
  seen.clear();
  h.EachDescendant(lone, [&](Entity e) { seen.push_back(e); });
  h.EachChild(lone, [&](Entity e) { seen.push_back(e); });
  EXPECT_TRUE(seen.empty());
  // Despawning root also removes every descendant; afterwards each dead entity has no parent and
  // is its own root.
  w.Despawn(root);
  for (Entity e : {root, c1, c2, g1, g2, g3, gg1}) {
    EXPECT_FALSE(w.IsAlive(e));
    EXPECT_EQ(h.Parent(e), std::pair(Entity{}, false));  // dead: no parent
    EXPECT_EQ(h.Root(e), e);
  }
}

TEST(Hierarchy, DeepChainsWalkWithoutRecursion) {
  Bound<korrin::Hierarchy> b;
  Entity top = b.w().SpawnWith(A{}), e = top;
  // A 100000-level chain; EachDescendant must visit all of them and Root must climb back to top.
  for (int i = 0; i < 100000; ++i) e = b.w().SpawnChildWith(e, A{});
  std::size_t n = 0;
  b.q.EachDescendant(top, [&](Entity) { ++n; });
  EXPECT_EQ(n, 100000u);
  EXPECT_EQ(b.q.Root(e), top);
}

}  // namespace
