// Deferred commands: spawn, insert, remove, despawn, parents, resources and queued functions.
#include <gtest/gtest.h>

#include "korrin/korrin.h"
#include "tests/korrin/testing.h"

using korrin::App;
using korrin::C;
using korrin::Commands;
using korrin::Entity;
using korrin_test::StopMessage;

namespace {

struct Pos {
  int v = 0;
};
struct Vel {
  int v = 0;
};
struct Tag {};
struct Name {
  std::string text;
};
// Counts move constructions, to tell how often the store moved an entity.
struct Moves {
  // Shared by every Moves value, and reset to zero before each step the test measures.
  static inline int count = 0;
  Moves() = default;
  Moves(const Moves&) = default;
  // Only move construction counts, so a copy or an assignment leaves the count alone.
  Moves(Moves&&) noexcept { ++count; }
  Moves& operator=(const Moves&) = default;
  Moves& operator=(Moves&&) = default;
};

// Runs `queue` as the only system of a schedule of its own, which flushes after it.
void RunCommands(App& app, std::function<void(Commands&)> queue) {
  // Each call gets a fresh schedule label, so running it runs only this call's system and never
  // the ones queued by earlier calls.
  static int made = 0;
  const std::string label = "commands" + std::to_string(++made);
  app.AddSystems(korrin::ScheduleName(label), korrin::Fn1([queue](Commands* c) { queue(*c); }));
  app.RunSchedule(korrin::ScheduleName(label));
}

TEST(Commands, SpawnWritesTheLaterOfTwoValuesOfOneType) {
  App app;
  Entity twice{};
  RunCommands(app, [&](Commands& c) {
    // An entity spawned with no components still counts, which is why EntityCount is 2.
    c.Spawn();
    // Pos is given twice: Pos{1} then Pos{3}, and the later one wins, so the loop below finds p->v
    // == 3.
    c.Spawn(C(Pos{1}), C(Vel{2}), Pos{3});
  });
  EXPECT_EQ(app.World.EntityCount(), 2u);
  korrin::ecs::ForEach<Pos, Vel>(
      app.World,
      app.World.RegisterFilter(std::array{app.World.ComponentIdOf<Pos>(), app.World.ComponentIdOf<Vel>()}),
      [&](Entity e, Pos* p, Vel* v) {
        twice = e;
        EXPECT_EQ(p->v, 3);
        EXPECT_EQ(v->v, 2);
      });
  EXPECT_FALSE(twice.IsZero());
}

TEST(Commands, LaterCommandsSeeEarlierOnesInQueueOrder) {
  App app;
  Entity e{};
  // Spawned directly through the store at Startup, so e is alive before any command is queued.
  app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::StoreAccess* w) { e = (*w)->SpawnWith(Pos{0}); }));
  app.Startup();
  RunCommands(app, [&](Commands& c) {
    // Traced in order: Pos becomes 1 then 2, Vel 5 is removed and then Vel 6 is added, so the
    // entity ends with Pos 2 and Vel 6.
    c.Entity(e).Insert(Pos{1}).Insert(C(Pos{2}), Vel{5}).Remove<Vel>().Insert(Vel{6});
    // This entity ends with only Tag but is still alive, which keeps the count at 2.
    c.Spawn(Pos{10}).Insert(Tag{}).Remove<Pos>();
  });
  EXPECT_EQ(app.World.Get<Pos>(e).v, 2);
  EXPECT_EQ(app.World.Get<Vel>(e).v, 6);
  EXPECT_EQ(app.World.EntityCount(), 2u);
}

TEST(Commands, InsertOverwritesInPlaceAndAddsMixedTypesInOneMove) {
  App app;
  Entity e{};
  // The Moves component makes each move of this entity to another table add one to the counter.
  RunCommands(app, [](Commands& c) { c.Spawn(Moves{}, Pos{1}); });
  korrin::ecs::ForEach<Pos>(app.World, app.World.RegisterFilter(std::array{app.World.ComponentIdOf<Pos>()}),
                            [&](Entity x, Pos*) { e = x; });
  // Reset after the spawn so that only the later inserts and removes are counted.
  Moves::count = 0;
  RunCommands(app, [&](Commands& c) { c.Entity(e).Insert(Pos{2}); });
  EXPECT_EQ(Moves::count, 0);  // present type only: no move of the entity
  EXPECT_EQ(app.World.Get<Pos>(e).v, 2);
  RunCommands(app, [&](Commands& c) { c.Entity(e).Insert(Pos{3}, Vel{4}, Tag{}); });
  EXPECT_EQ(Moves::count, 1);  // one move to the new table for both new types
  EXPECT_EQ(app.World.Get<Pos>(e).v, 3);
  EXPECT_EQ(app.World.Get<Vel>(e).v, 4);
  // Name was never on the entity, so only Vel and Tag leave, in one move, and the count goes from
  // 1 to 2.
  RunCommands(app, [&](Commands& c) { c.Entity(e).Remove<Vel, Tag, Name>(); });
  EXPECT_EQ(Moves::count, 2);  // one move for both removals; Name was never there
  EXPECT_FALSE(app.World.Has<Vel>(e));
  Moves::count = 0;
  RunCommands(app, [&](Commands& c) { c.Entity(e).Remove<Name>(); });
  EXPECT_EQ(Moves::count, 0);
}

TEST(Commands, CommandsOnDeadEntitiesAreSkipped) {
  App app;
  Entity e{};
  app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::StoreAccess* w) { e = (*w)->SpawnWith(Pos{0}); }));
  app.Startup();
  RunCommands(app, [&](Commands& c) {
    // The second Despawn and every command on the next line meet a dead entity and are skipped
    // without stopping the flush.
    c.Despawn(e);
    c.Despawn(e);
    c.Entity(e).Insert(Pos{5}).Remove<Pos>().ChildOf(e).Despawn();
  });
  EXPECT_FALSE(app.World.IsAlive(e));
  EXPECT_EQ(app.World.EntityCount(), 0u);
}

TEST(Commands, DespawnRemovesGrandchildrenThenChildrenThenTheParent) {
  App app;
  std::vector<std::string> removed;
  // The observer records names as whole entities are removed, which shows the order in which the
  // despawn takes them.
  app.World.Observe<Name>(korrin::ecs::Removal::Entity,
                          [&](korrin::ecs::World&, Entity, Name* n) { removed.push_back(n->text); });
  RunCommands(app, [](Commands& c) {
    // The tree built here is P with children C1 (children G1 and G2) and C2 (child G3): six
    // entities.
    c.Spawn(Name{"P"})
        .WithChildren([](korrin::ChildBuilder& b) {
          b.Spawn(Name{"C1"}).WithChild(Name{"G1"}).WithChild(Name{"G2"});
          b.Spawn(Name{"C2"}).WithChildren([](korrin::ChildBuilder& g) { g.Spawn(Name{"G3"}); });
        })
        .Insert(Tag{});
  });
  ASSERT_EQ(app.World.EntityCount(), 6u);
  RunCommands(app, [&](Commands& c) {
    // Only P carries Tag, so one queued Despawn must take all six entities.
    korrin::ecs::ForEach<Tag>(app.World, app.World.RegisterFilter(std::array{app.World.ComponentIdOf<Tag>()}),
                              [&](Entity p, Tag*) { c.Despawn(p); });
  });
  // The order is depth first: each child's own children go before it, and siblings go in the order
  // they were spawned.
  EXPECT_EQ(removed, (std::vector<std::string>{"G1", "G2", "C1", "G3", "C2", "P"}));
  EXPECT_EQ(app.World.EntityCount(), 0u);
}

TEST(Commands, SpawnedHandleTakesAParentInTheSameSystem) {
  App app;
  Entity p{};
  app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::StoreAccess* w) { p = (*w)->SpawnWith(Tag{}); }));
  app.Startup();
  // The handle returned by Spawn can be given a parent before the flush has created the entity.
  RunCommands(app, [&](Commands& c) { c.Spawn(Pos{1}).ChildOf(p); });
  std::vector<Entity> kids;
  korrin::ecs::ForEach<Pos>(app.World, app.World.RegisterFilter(std::array{app.World.ComponentIdOf<Pos>()}),
                            [&](Entity e, Pos*) { kids.push_back(e); });
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(app.World.Parent(kids[0]), p);
}

TEST(Commands, AParentCycleStopsAtTheFlush) {
  // Round 0 makes a the child of b, which is already a's child; round 1 makes a its own parent.
  for (int self = 0; self < 2; ++self) {
    App app;
    Entity a{}, b{};
    app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::StoreAccess* w) {
                     a = (*w)->SpawnWith(Tag{});
                     b = (*w)->SpawnChildWith(a, Tag{});
                   }));
    app.Startup();
    EXPECT_EQ(StopMessage([&] { RunCommands(app, [&](Commands& c) { c.Entity(a).ChildOf(self ? a : b); }); }),
              "korrin: ChildOf would make an entity its own ancestor");
  }
}

TEST(Commands, ChildrenOfADespawnedParentAreNeverCreated) {
  App app;
  Entity p{};
  app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::StoreAccess* w) { p = (*w)->SpawnWith(Tag{}); }));
  app.Startup();
  RunCommands(app, [&](Commands& c) {
    // The Despawn is queued first, so when the flush reaches the child commands p is already dead.
    c.Despawn(p);
    c.Entity(p).WithChild(Pos{1});
    c.Entity(p).WithChildren(
        [](korrin::ChildBuilder& b) { b.Spawn(Pos{2}).Insert(Vel{}).WithChild(Pos{3}); });
  });
  EXPECT_EQ(app.World.EntityCount(), 0u);
}

TEST(Commands, QueuedFunctionsRunInOrderAndWhatTheyQueueFollows) {
  App app;
  std::vector<std::string> log;
  RunCommands(app, [&](Commands& c) {
    // Commands is captured by value in a mutable lambda so that the queued function can queue
    // more; what it queues runs after "second".
    c.Queue([&, c](korrin::ecs::World&) mutable {
      log.push_back("first");
      c.Queue([&](korrin::ecs::World&) { log.push_back("queued by first"); });
    });
    c.Queue([&](korrin::ecs::World&) { log.push_back("second"); });
  });
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "queued by first"}));
}

TEST(Commands, InsertResourceReplacesAndAppInitResourceKeeps) {
  struct Setting {
    int v = 0;
  };
  App app;
  // The second InitResource is ignored because a Setting is already present, so the value stays 1.
  app.InitResource(Setting{1});
  app.InitResource(Setting{2});
  EXPECT_EQ(app.World.Resource<Setting>()->v, 1);
  auto mine = std::make_shared<Setting>(Setting{3});
  RunCommands(app, [&](Commands& c) { c.InsertResource(korrin::R(mine)); });
  // The pointer comparison shows that the world holds the very object passed in, not a copy of it.
  EXPECT_EQ(app.World.Resource<Setting>(), mine.get());
}

}  // namespace
