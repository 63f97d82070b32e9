// The physics plugin: bodies from components, their synchronisation, collision events, the
// Physics parameter and the handle layer, on worlds stepped one fixed step per tick.
#include "korrin/physics/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "korrin/internal/krn/world.h"
#include "korrin/physics/internal.h"
#include "tests/korrin/physics/sim.h"
#include "tests/korrin/stop.h"

using korrin::App;
using korrin::Entity;
using korrin::Result;
using korrin::transform::FromXYZ;
using korrin::transform::Transform;
using namespace korrin::physics;

namespace {

using korrin_test::Sim;
using korrin_test::StopMessage;

// Collects the collision events of every frame.
struct Collisions {
  // Each vector gains the events of every frame in arrival order, so the tests can index them by
  // position, as in started[1] being the second landing.
  std::vector<CollisionStarted> started;
  std::vector<CollisionEnded> ended;
};

// Registers a system in the Last set that drains both event readers each frame and appends the
// events to c. It holds c by reference, so c must stay alive while the app ticks. Running last
// lets events written earlier in the same frame arrive in that frame.
void Record(Sim& s, Collisions& c) {
  s.app.AddSystems(korrin::Last, korrin::Fn2([&c](korrin::EventReader<CollisionStarted>* st,
                                                  korrin::EventReader<CollisionEnded>* en) {
                     for (CollisionStarted e : st->Read()) c.started.push_back(e);
                     for (CollisionEnded e : en->Read()) c.ended.push_back(e);
                   }));
}

// Compares {a, b} with {x, y} as unordered pairs, because the tests do not rely on which entity an
// event puts in A. For example, Names(g, b, b, g) is true.
bool Names(Entity a, Entity b, Entity x, Entity y) { return (a == x && b == y) || (a == y && b == x); }

// ---- Plugin -------------------------------------------------------------------------------------

TEST(Plugin, BodyLimitZeroOrLessMeansDefault) {
  // max is handed to Sim as the body limit, and want is the maxBodies the world must end up with.
  struct Case {
    int max;
    uint32_t want;
  };
  // Zero and -5 both fall back to 10240, while a positive 100 is kept as given.
  for (Case c : {Case{0, 10240}, Case{-5, 10240}, Case{100, 100}}) {
    Sim s(c.max);
    EXPECT_EQ(s.krn()->maxBodies, c.want) << c.max;
  }
}

TEST(Plugin, SettingsDefaultUnlessTheGameInsertedItsOwn) {
  {
    // Without a Settings of the game's own, the plugin inserts gravity (0, -9.81, 0), one substep
    // and no pause.
    Sim s;
    const Settings& st = *s.w().Resource<Settings>();
    EXPECT_EQ(st.Gravity.y, -9.81f);
    EXPECT_EQ(st.Gravity.x, 0);
    EXPECT_EQ(st.Substeps, 1);
    EXPECT_FALSE(st.Paused);
  }
  // Builds a bare App so that Settings can be inserted before the plugin is added. The plugin then
  // keeps those values (-3.7 and 4 substeps) instead of its defaults.
  App app;
  app.InsertResource(Settings{{0, -3.7f, 0}, 4, false});
  app.AddPlugins(Plugin{});
  EXPECT_EQ(app.World.Resource<Settings>()->Gravity.y, -3.7f);
  EXPECT_EQ(app.World.Resource<Settings>()->Substeps, 4);
  // No Sim owns this App, so it is cleaned up by hand.
  app.Cleanup();
}

// The system placed before Prepare runs before the entity has its body component in that first
// step. The system placed after Writeback sees the fallen position already copied into the
// Transform.
TEST(Plugin, SystemsAroundTheSetsSeeBeforeAndAfter) {
  Sim s;
  Entity e = s.Box(Dynamic, FromXYZ(0, 5, 0));
  std::vector<std::string> seen;
  s.app.AddSystems(
      korrin::FixedPostUpdate, korrin::Fn0([&] {
                                 // In the first step a spawned box has no body component yet when
                                 // this system runs.
                                 seen.push_back(s.w().Has<body>(e) ? "before:body" : "before:none");
                               }).Before(Prepare),
      korrin::Fn0([&] { seen.push_back(s.At(e).y < 5 ? "after:moved" : "after:still"); }).After(Writeback));
  s.Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"before:none", "after:moved"}));
}

TEST(Plugin, CleanupClosesTheWorldOnceEvenWithoutASingleStep) {
  Sim s;
  Entity e = s.Box(Dynamic, FromXYZ(0, 5, 0));
  // Overwrites the entity's body component with a default one before any step has run. On the
  // later despawn, its id is what lands in removed.
  s.w().InsertWith(e, body{});
  s.app.Cleanup();
  // After Cleanup the simulation world holds no bodies at all.
  EXPECT_TRUE(s.res().jolt->Empty());
  // A second Cleanup must find the world already closed and do nothing.
  Plugin{}.Cleanup(s.app);  // a second clean-up finds nothing to do
  // Entities removed during shutdown only record their ids.
  s.w().Despawn(e);
  // Exactly one id is recorded, the invalid id carried by the default body component.
  EXPECT_EQ(s.res().removed, std::vector<jolt::BodyID>{jolt::InvalidBody});
}

// ---- Bodies -------------------------------------------------------------------------------------

TEST(Bodies, EachMotionKindGetsItsBodyAndOnlyDynamicOnesFall) {
  // rb is the motion kind under test, and falls says whether ten steps of gravity should move the
  // box down.
  struct Case {
    RigidBody rb;
    bool falls;
  };
  // Only Dynamic falls. Kinematic still counts as active in the simulation, while Static does not.
  for (Case c : {Case{Dynamic, true}, Case{Static, false}, Case{Kinematic, false}}) {
    Sim s;
    Entity e = s.Box(c.rb, FromXYZ(0, 5, 0));
    s.Step(10);
    ASSERT_TRUE(s.w().Has<body>(e));
    jolt::BodyID id = s.Id(e);
    EXPECT_TRUE(s.Exists(id));
    // The resource's entities map leads from a body id back to its entity, which is how collision
    // events name entities.
    EXPECT_EQ(s.res().entities.at(id), e);
    // 4.9 leaves a 0.1 margin below the start at y 5. Ten steps of gravity take a dynamic box well
    // past it, and the other kinds stay at exactly 5.
    EXPECT_EQ(s.At(e).y < 4.9f, c.falls) << int(c.rb);
    // The C entry point returns an int, so nonzero is compared against the expected activity.
    EXPECT_EQ(KRN_Body_IsActive(s.krn(), id) != 0, c.rb != Static);
  }
}

// A Dynamic kind and a collider are not enough: the body is made only in the step after a
// Transform arrives.
TEST(Bodies, NoBodyUntilTheTransformComes) {
  Sim s;
  Entity e = s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1));
  s.Step();
  EXPECT_FALSE(s.w().Has<body>(e));
  s.w().InsertWith(e, FromXYZ(0, 1, 0));
  s.Step();
  EXPECT_TRUE(s.w().Has<body>(e));
}

TEST(Bodies, RemovalOfComponentsOrEntityFreesTheBody) {
  Sim s;
  Entity a = s.Box(Dynamic, FromXYZ(0, 5, 0));
  Entity b = s.Box(Dynamic, FromXYZ(3, 5, 0));
  Entity c = s.Box(Dynamic, FromXYZ(6, 5, 0));
  s.Step();
  jolt::BodyID ia = s.Id(a), ib = s.Id(b), ic = s.Id(c);

  // The collider goes: the body goes in the next fixed step; coming back makes a new one.
  s.w().Remove<Collider>(a);
  s.Step();
  EXPECT_FALSE(s.w().Has<body>(a));
  EXPECT_FALSE(s.Exists(ia));
  s.w().InsertWith(a, Cuboid(1, 1, 1));
  s.Step();
  ASSERT_TRUE(s.w().Has<body>(a));
  // Putting the collider back makes a new body with a different id, not the freed one.
  EXPECT_NE(s.Id(a), ia);
  EXPECT_TRUE(s.Exists(s.Id(a)));

  // The body component or the entity goes: the body goes at once.
  s.w().Remove<body>(b);
  EXPECT_FALSE(s.Exists(ib));
  s.w().Despawn(c);
  EXPECT_FALSE(s.Exists(ic));
  // Their ids resolve until the next collision pass, then are forgotten.
  EXPECT_EQ(s.res().entities.count(ic), 1u);
  s.Step();
  // After that pass both the despawned entity's id and a's first id, freed earlier, are gone from
  // the map.
  EXPECT_EQ(s.res().entities.count(ic), 0u);
  EXPECT_EQ(s.res().entities.count(ia), 0u);
}

TEST(Bodies, AChangedDescriptionRebuildsWithinOneStepKeepingTheVelocity) {
  // Runs once without and once with a Velocity component, because the two decide differently what
  // velocity the rebuilt body starts with.
  for (bool hasVelocity : {false, true}) {
    Sim s;
    // Gravity is turned off, so the only motion is the velocity set below.
    s.w().Resource<Settings>()->Gravity = {0, 0, 0};
    Entity e = s.Box(Dynamic, FromXYZ(0, 5, 0));
    if (hasVelocity) s.w().InsertWith(e, Velocity{{0, 0, 1}, {}});
    s.Step();
    const jolt::BodyID old = s.Id(e);
    // Sets the velocity on the simulation directly, bypassing the components, to see whether a
    // rebuild carries it over.
    s.res().jolt->SetVelocity(old, {2, 0, 0}, {0, 1, 0});
    // A new Material changes the body's description, which forces a rebuild in the next step.
    s.w().InsertWith(e, Material{0.9f, 0.1f});
    s.Step();
    ASSERT_TRUE(s.w().Has<body>(e));
    EXPECT_NE(s.Id(e), old);
    EXPECT_FALSE(s.Exists(old));
    EXPECT_TRUE(s.w().Get<body>(e).config.hasMaterial);
    // carry holds velocities across a rebuild and is empty again once the rebuild is done.
    EXPECT_TRUE(s.res().carry.empty());
    auto [linear, angular] = s.res().jolt->Velocity(s.Id(e));
    if (hasVelocity) {
      // The component, not the simulation, says what the new body starts with.
      EXPECT_NEAR(linear.x, 0, 1e-3);
      EXPECT_NEAR(linear.z, 1, 1e-2);
    } else {
      EXPECT_NEAR(linear.x, 2, 1e-2);
      EXPECT_NEAR(angular.y, 1, 1e-2);
    }
    // Nothing changed since: no further rebuild.
    const jolt::BodyID now = s.Id(e);
    s.Step();
    EXPECT_EQ(s.Id(e), now);
  }
}

// A copy of the Collider shares its point list and counts as unchanged. A fresh list with equal
// points counts as changed.
TEST(Bodies, ListsCountAsChangedByIdentityNotContent) {
  Sim s;
  const std::vector<rl::Vector3> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Entity e = s.w().SpawnWith(Static, ConvexHull(pts), FromXYZ(0, 0, 0));
  s.Step();
  jolt::BodyID first = s.Id(e);
  // The copied Collider points at the same list, so the body keeps its id.
  s.w().InsertWith(e, Collider(s.w().Get<Collider>(e)));  // a copy shares the list
  s.Step();
  EXPECT_EQ(s.Id(e), first);
  // ConvexHull builds a new list, so the body is rebuilt even though the points are equal.
  s.w().InsertWith(e, ConvexHull(pts));  // an equal list, but another one
  s.Step();
  EXPECT_NE(s.Id(e), first);
}

TEST(Bodies, GameWritesArePushedAndSimulationWritesAreNot) {
  Sim s;
  s.Ground();
  Entity box = s.Box(Dynamic, FromXYZ(0, 0.5f, 0));
  // 120 steps give the box time to land, settle and be put to sleep by the simulation.
  s.Step(120);  // settled and asleep
  const jolt::BodyID id = s.Id(box);
  ASSERT_FALSE(s.res().jolt->IsActive(id));

  // A new scale alone does not touch the body.
  s.w().Get<Transform>(box).Scale = {2, 2, 2};
  s.Step();
  EXPECT_FALSE(s.res().jolt->IsActive(id));

  // A new translation teleports and wakes it.
  s.w().Get<Transform>(box).Translation = {5, 3, 0};
  s.Step();
  EXPECT_NEAR(s.res().jolt->Transform(id).Position.x, 5, 1e-4);
  EXPECT_TRUE(s.res().jolt->IsActive(id));
  // After the step the simulated pose is written back, so y is already below the 3 it was moved
  // to.
  EXPECT_LT(s.At(box).y, 3);  // written back after the step: it falls
  // The write-back leaves the game's scale of 2 alone.
  EXPECT_EQ(s.w().Get<Transform>(box).Scale.x, 2);

  // Paused: game changes still reach the simulation, nothing comes back.
  s.w().Resource<Settings>()->Paused = true;
  s.w().Get<Transform>(box).Translation = {-5, 2, 0};
  s.Step();
  EXPECT_NEAR(s.res().jolt->Transform(id).Position.x, -5, 1e-4);
  // Exactly the game's 2, since no write-back has replaced it.
  EXPECT_EQ(s.At(box).y, 2);
  // Five more paused steps do not move the body from y 2.
  s.Step(5);
  EXPECT_NEAR(s.res().jolt->Transform(id).Position.y, 2, 1e-4);
}

TEST(Bodies, SleepingBodiesKeepTheirValuesAndGameWritesStillComeBackAsSimulated) {
  Sim s;
  s.Ground();
  // LockRotation keeps the body from turning, and the Velocity component gives the write-back
  // something to fill.
  Entity box = s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(0, 0.5f, 0), Velocity{}, LockRotation{});
  s.Step(120);
  const jolt::BodyID id = s.Id(box);
  ASSERT_FALSE(s.res().jolt->IsActive(id));
  // A copy, so later steps cannot change what it is compared with.
  const Transform rest = s.w().Get<Transform>(box);
  s.Step(10);
  // Exact equality: while a body sleeps, its components are left as they were.
  EXPECT_EQ(s.At(box).y, rest.Translation.y);
  EXPECT_EQ(s.w().Get<Velocity>(box).Linear.y, 0);

  // A spin handed to a body that may not turn comes back as the simulation holds it: none.
  s.w().Get<Velocity>(box).Angular = {0, 3, 0};
  // The linear part wakes the body and moves it along +x.
  s.w().Get<Velocity>(box).Linear = {1, 0, 0};
  s.Step();
  EXPECT_EQ(s.w().Get<Velocity>(box).Angular.y, 0);
  EXPECT_GT(s.At(box).x, 0);
}

TEST(Bodies, WriteBackHoldsTheSimulatedPoseOfEveryBodyAsleepOrWoken) {
  // The write-back reads only awake and unsettled bodies; after every step each dynamic body's
  // components must still equal the simulation's, through sleep, wake-ups by a falling box,
  // game teleports of sleeping bodies, and falling asleep again.
  Sim s;
  // Six boxes one unit wide, placed 1.5 apart, leave gaps of 0.5, so they rest apart until one is
  // disturbed.
  s.Ground();
  std::vector<Entity> boxes;
  for (int i = 0; i < 6; ++i) {
    boxes.push_back(s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(float(i) * 1.5f, 0.5f, 0), Velocity{}));
  }
  // Compares with exact equality, since the write-back copies the simulation's values unchanged.
  auto check = [&](const char* when) {
    for (Entity e : boxes) {
      const jolt::BodyID id = s.Id(e);
      const jolt::Transform t = s.res().jolt->Transform(id);
      // Read through the const world, so that checking counts as no write of the game's.
      const korrin::ecs::World& r = s.w();
      const Transform& tr = r.Get<Transform>(e);
      ASSERT_EQ(tr.Translation.x, t.Position.x) << when;
      ASSERT_EQ(tr.Translation.y, t.Position.y) << when;
      ASSERT_EQ(tr.Rotation.w, t.Rotation.w) << when;
      ASSERT_EQ(r.Get<Velocity>(e).Linear.y, s.res().jolt->Velocity(id).first.y) << when;
    }
  };
  // 150 steps let every box fall asleep before the checks begin.
  s.Step(150);
  for (Entity e : boxes) ASSERT_FALSE(s.res().jolt->IsActive(s.Id(e)));
  check("asleep");
  // A box dropped onto the third wakes it through the simulation alone.
  boxes.push_back(s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(3.2f, 3, 0.3f), Velocity{}));
  bool woke = false;
  // woke records whether boxes[2] was active at any step while the dropped box falls and settles.
  for (int i = 0; i < 200; ++i) {
    s.Step();
    woke = woke || s.res().jolt->IsActive(s.Id(boxes[2]));
    check("while falling and settling");
  }
  EXPECT_TRUE(woke);
  // By the end of 200 steps the struck box has fallen asleep again.
  EXPECT_FALSE(s.res().jolt->IsActive(s.Id(boxes[2])));
  // The game moves a sleeping box: it comes back from the simulation, also once it sleeps again.
  s.w().Get<Transform>(boxes[5]).Translation = {7.5f, 2, 0};
  for (int i = 0; i < 150; ++i) {
    s.Step();
    check("after a teleport");
  }
  // After falling back and settling, the raised box rests below 0.6 again.
  EXPECT_LT(s.At(boxes[5]).y, 0.6f);
}

// A system given read-only access cannot write: the plugin's detection of game writes has no
// path to miss there.
static_assert(
    std::is_same_v<std::tuple_element_t<
                       0, decltype(std::declval<korrin::Query1Where<const Transform>&>().Get(Entity{}))>,
                   const Transform*>);
// A const World hands out only const references, which is why the checks read through a const
// reference to the world.
static_assert(std::is_same_v<decltype(std::declval<const korrin::ecs::World&>().Get<Velocity>(Entity{})),
                             const Velocity&>);

TEST(Bodies, EveryWayOfWritingReachesASleepingBodyAndTheRestStayAsSimulated) {
  // The synchronisation visits only bodies the store saw written since its last run; a write
  // through any path the store counts must still teleport (or set the velocity of) a sleeping
  // body, and every body must equal the simulation after every step.
  const Transform there = FromXYZ(20, 2, 0);
  // An upward linear velocity of 4, with no spin.
  const Velocity thrown{{0, 4, 0}, {}};
  using Write = std::function<void(korrin::ecs::World&, Entity)>;
  // Each case sets either direct or attach, and the loop runs whichever is set.
  struct Case {
    const char* path;
    Write direct;                              // between frames, on the world
    std::function<void(Sim&, Entity)> attach;  // or a game system that writes once, in FixedUpdate
    bool velocity = false;                     // writes the velocity instead of the transform
  };
  const std::vector<Case> cases = {
      {"World::Get", [&](korrin::ecs::World& w, Entity e) { w.Get<Transform>(e) = there; }, nullptr},
      {"World::Get by id",
       [&](korrin::ecs::World& w, Entity e) {
         *static_cast<Transform*>(w.Get(e, w.ComponentIdOf<Transform>())) = there;
       },
       nullptr},
      {"World::TryGet", [&](korrin::ecs::World& w, Entity e) { *w.TryGet<Transform>(e) = there; }, nullptr},
      {"World::GetAll",
       [&](korrin::ecs::World& w, Entity e) {
         // One slot, for the one component id asked for.
         void* out[1];
         // GetAll reports success as a bool and fills out with component pointers in the order of
         // the ids.
         ASSERT_TRUE(w.GetAll(e, std::array{w.ComponentIdOf<Transform>()}, out));
         *static_cast<Transform*>(out[0]) = there;
       },
       nullptr},
      {"Accessor",
       [&](korrin::ecs::World& w, Entity e) {
         *std::get<0>(korrin::ecs::Accessor<Transform>(w).Get(e)) = there;
       },
       nullptr},
      {"Insert over the value", [&](korrin::ecs::World& w, Entity e) { w.InsertWith(e, there); }, nullptr},
      {"ForEach",
       [&](korrin::ecs::World& w, Entity e) {
         // Registers a filter on Transform. ForEach then visits every entity that has one, but
         // only e is written.
         const auto f = w.RegisterFilter(std::array{w.ComponentIdOf<Transform>()});
         korrin::ecs::ForEach<Transform>(w, f, [&](Entity x, Transform* t) {
           if (x == e) *t = there;
         });
       },
       nullptr},
      {"Query::Each", nullptr,
       [&](Sim& s, Entity e) {
         // The lambda captures by value and is mutable, so its done flag survives between runs and
         // it writes only in the first fixed step.
         s.app.AddSystems(korrin::FixedUpdate,
                          korrin::Fn1([=, done = false](korrin::Query1Where<Transform>* q) mutable {
                            if (!done)
                              q->Each([&](Entity x, Transform* t) {
                                if (x == e) *t = there;
                              });
                            done = true;
                          }));
       }},
      {"Query::Get", nullptr,
       [&](Sim& s, Entity e) {
         s.app.AddSystems(korrin::FixedUpdate,
                          korrin::Fn1([=, done = false](korrin::Query1Where<Transform>* q) mutable {
                            // Get returns a tuple of component pointers, and element 0 is the
                            // Transform.
                            if (!done) *std::get<0>(q->Get(e)) = there;
                            done = true;
                          }));
       }},
      {"Query::Iter", nullptr,
       [&](Sim& s, Entity e) {
         s.app.AddSystems(korrin::FixedUpdate,
                          korrin::Fn1([=, done = false](korrin::Query1Where<Transform>* q) mutable {
                            // done is set before the loop, so the write happens once whatever the
                            // iteration finds.
                            if (done) return;
                            done = true;
                            // Next advances the iterator and returns false once no entities are
                            // left.
                            for (auto it = q->Iter(); it.Next();)
                              if (it.Current() == e) *std::get<0>(it.Components()) = there;
                          }));
       }},
      {"Commands insert", nullptr,
       [&](Sim& s, Entity e) {
         // Commands are applied after the system runs, and the insert replaces the target's
         // Transform with the new value.
         s.app.AddSystems(korrin::FixedUpdate, korrin::Fn1([=, done = false](korrin::Commands* cmd) mutable {
                            if (!done) cmd->Entity(e).Insert(there);
                            done = true;
                          }));
       }},
      {"World::Get of the velocity", [&](korrin::ecs::World& w, Entity e) { w.Get<Velocity>(e) = thrown; },
       nullptr, true},
      {"Query::Each of the velocity", nullptr,
       [&](Sim& s, Entity e) {
         s.app.AddSystems(korrin::FixedUpdate,
                          korrin::Fn1([=, done = false](korrin::Query1Where<Velocity>* q) mutable {
                            if (!done)
                              q->Each([&](Entity x, Velocity* v) {
                                if (x == e) *v = thrown;
                              });
                            done = true;
                          }));
       },
       true},
  };
  // Each case gets its own fresh world, so a write in one case cannot wake bodies in another.
  for (const Case& k : cases) {
    Sim s;
    s.Ground();
    std::vector<Entity> boxes;
    for (int i = 0; i < 4; ++i) {
      // Four boxes three apart (x 0, 3, 6 and 9), far enough apart that waking one disturbs no
      // other.
      boxes.push_back(s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(float(i) * 3, 0.5f, 0), Velocity{}));
    }
    // boxes[2] sits at x 6.
    const Entity target = boxes[2];
    auto check = [&](const char* when) {
      const korrin::ecs::World& r = s.w();
      for (Entity e : boxes) {
        const jolt::BodyID id = s.Id(e);
        const jolt::Transform t = s.res().jolt->Transform(id);
        ASSERT_EQ(r.Get<Transform>(e).Translation.x, t.Position.x) << k.path << ", " << when;
        ASSERT_EQ(r.Get<Transform>(e).Translation.y, t.Position.y) << k.path << ", " << when;
        ASSERT_EQ(r.Get<Velocity>(e).Linear.y, s.res().jolt->Velocity(id).first.y) << k.path << ", " << when;
      }
    };
    s.Step(150);
    for (Entity e : boxes) ASSERT_FALSE(s.res().jolt->IsActive(s.Id(e))) << k.path;
    check("asleep");
    // Writes between frames, on the world itself.
    if (k.direct) k.direct(s.w(), target);
    // Or adds a system that writes during the next step's FixedUpdate.
    if (k.attach) k.attach(s, target);
    s.Step();
    const jolt::BodyID id = s.Id(target);
    // The write through the case's path must wake the sleeping target.
    EXPECT_TRUE(s.res().jolt->IsActive(id)) << k.path;
    if (k.velocity) {
      // After one step with an upward velocity of 4, the box is above its resting y of 0.5.
      EXPECT_GT(s.At(target).y, 0.5f) << k.path;  // thrown up
    } else {
      EXPECT_NEAR(s.res().jolt->Transform(id).Position.x, 20, 1e-4) << k.path;
    }
    // The write reached only the target, so every other box stays asleep.
    for (Entity e : boxes) {
      if (e != target) {
        EXPECT_FALSE(s.res().jolt->IsActive(s.Id(e))) << k.path;
      }
    }
    // Through 150 more steps every box must keep matching the simulation while the target moves
    // and settles.
    for (int i = 0; i < 150; ++i) {
      s.Step();
      check("after the write");
    }
    // The target falls asleep again by the end.
    EXPECT_FALSE(s.res().jolt->IsActive(id)) << k.path;
  }
}

TEST(Bodies, DescriptionWritesThroughAnyPathRebuildASleepingBody) {
  using Write = std::function<void(korrin::ecs::World&, Entity)>;
  struct Case {
    const char* path;
    Write write;
    // took checks the rebuilt body's config for the written value, showing the new description was
    // read.
    std::function<bool(const bodyConfig&)> took;
  };
  const std::vector<Case> cases = {
      {"World::Get of the collider",
       [](korrin::ecs::World& w, Entity e) { w.Get<Collider>(e) = Cuboid(2, 1, 1); },
       [](const bodyConfig& c) { return c.collider.size.x == 1; }},
      {"World::Get of an optional component",
       [](korrin::ecs::World& w, Entity e) { w.Get<Mass>(e).Value = 7; },
       [](const bodyConfig& c) { return c.hasMass && c.mass.Value == 7; }},
      {"Accessor of the kind",
       [](korrin::ecs::World& w, Entity e) {
         *std::get<0>(korrin::ecs::Accessor<RigidBody>(w).Get(e)) = Static;
       },
       [](const bodyConfig& c) { return c.rigidBody == Static; }},
      {"ForEach over an optional component",
       [](korrin::ecs::World& w, Entity) {
         // Only e has a Mass, so the filter visits only e.
         const auto f = w.RegisterFilter(std::array{w.ComponentIdOf<Mass>()});
         korrin::ecs::ForEach<Mass>(w, f, [](Entity, Mass* m) { m->Value = 7; });
       },
       [](const bodyConfig& c) { return c.hasMass && c.mass.Value == 7; }},
      {"an optional component removed", [](korrin::ecs::World& w, Entity e) { w.Remove<Mass>(e); },
       [](const bodyConfig& c) { return !c.hasMass; }},
      {"an optional tag added", [](korrin::ecs::World& w, Entity e) { w.InsertWith(e, LockRotation{}); },
       [](const bodyConfig& c) { return c.lock; }},
  };
  for (const Case& k : cases) {
    Sim s;
    s.Ground();
    // Mass{2} is given at spawn so the cases can change or remove an optional component.
    const Entity e = s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(0, 0.5f, 0), Mass{2});
    s.Step(150);
    const jolt::BodyID old = s.Id(e);
    ASSERT_FALSE(s.res().jolt->IsActive(old)) << k.path;
    k.write(s.w(), e);
    s.Step();
    EXPECT_NE(s.Id(e), old) << k.path;
    // std::as_const keeps this read from counting as a write of the body component.
    EXPECT_TRUE(k.took(std::as_const(s.w()).Get<body>(e).config)) << k.path;
    const jolt::BodyID now = s.Id(e);
    // Three more steps without writes must keep the same body.
    s.Step(3);
    EXPECT_EQ(s.Id(e), now) << k.path;  // and no rebuild after that
  }
}

TEST(Bodies, KinematicBodiesFollowTheirTransformEveryStep) {
  Sim s;
  Entity k = s.Box(Kinematic, FromXYZ(0, 0, 0));
  s.Step();
  const jolt::BodyID id = s.Id(k);
  for (int i = 1; i <= 5; ++i) {
    // Moves the kinematic body 0.1 each step, ending at 0.5 when i is 5.
    s.w().Get<Transform>(k).Translation.x = 0.1f * float(i);
    s.Step();
  }
  EXPECT_NEAR(s.res().jolt->Transform(id).Position.x, 0.5f, 1e-4);
  // Unchanged transform: it is still moved there, so it stops instead of drifting on.
  s.Step(5);
  EXPECT_NEAR(s.res().jolt->Transform(id).Position.x, 0.5f, 1e-4);
  // The linear velocity drops back to 0 once the target stops moving.
  EXPECT_NEAR(s.res().jolt->Velocity(id).first.x, 0, 1e-4);
  EXPECT_EQ(s.At(k).x, 0.5f);
}

TEST(Bodies, VelocityComponentIsHandedOverAndReadBack) {
  Sim s;
  s.w().Resource<Settings>()->Gravity = {0, 0, 0};
  // Zero gravity and a default Damping, so the body keeps moving at the 6 units per second it is
  // given.
  Entity e = s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(0, 0, 0), Velocity{{6, 0, 0}, {}}, Damping{});
  s.Step(30);
  // 6 units per second over 30 steps gives 3, which matches a fixed step of 1/60 s.
  EXPECT_NEAR(s.At(e).x, 3, 0.05);
  EXPECT_NEAR(s.w().Get<Velocity>(e).Linear.x, 6, 0.05);
  // A new velocity written to the component replaces the simulated one. Another 30 steps carry the
  // body to z -3.
  s.w().Get<Velocity>(e).Linear = {0, 0, -6};
  s.Step(30);
  EXPECT_NEAR(s.At(e).z, -3, 0.05);
}

TEST(Bodies, SensorsReportButDoNotStop) {
  Sim s;
  Collisions c;
  Record(s, c);
  // The sensor is a static slab 4 by 4 wide and 1 high, centred at the origin.
  Entity sensor = s.w().SpawnWith(Static, Cuboid(4, 1, 4), FromXYZ(0, 0, 0), Sensor{});
  Entity box = s.Box(Dynamic, FromXYZ(0, 2, 0), 0.5f);
  s.Step(60);
  // Below -2 means the box passed through the sensor instead of resting on it.
  EXPECT_LT(s.At(box).y, -2);
  ASSERT_GE(c.started.size(), 1u);
  // The first start event names the sensor and the box.
  EXPECT_TRUE(Names(c.started[0].A, c.started[0].B, sensor, box));
  // Leaving the sensor produces at least one end event.
  ASSERT_GE(c.ended.size(), 1u);
}

TEST(Bodies, AFullWorldGivesTheInvalidIdAndLaterCallsDoNothing) {
  // A world limited to two bodies.
  Sim s(2);
  Entity a = s.Box(Dynamic, FromXYZ(0, 0, 0));
  Entity b = s.Box(Dynamic, FromXYZ(3, 0, 0));
  Entity c = s.Box(Dynamic, FromXYZ(6, 0, 0));
  s.Step(3);
  EXPECT_NE(s.Id(a), jolt::InvalidBody);
  EXPECT_NE(s.Id(b), jolt::InvalidBody);
  // The third body does not fit, so its body component holds the invalid id.
  EXPECT_EQ(s.Id(c), jolt::InvalidBody);
  // Even the invalid id is mapped to its entity, c.
  EXPECT_EQ(s.res().entities.at(jolt::InvalidBody), c);
  s.w().Despawn(c);
  s.Step();
  // After c is despawned and a step runs, the invalid id's entry is dropped.
  EXPECT_EQ(s.res().entities.count(jolt::InvalidBody), 0u);
}

TEST(Colliders, ConstructorsGiveTheSimulationSizes) {
  struct Case {
    Collider c;
    shapeKind kind;
    rl::Vector3 size;
  };
  // Sizes are halves. Cuboid(2, 1, 4) gives (1, 0.5, 2). Capsule(0.3, 1.8) gives radius 0.3 and
  // (1.8 − 0.6) / 2 = 0.6. Capsule(0.5, 0.8) would give (0.8 − 1) / 2 < 0, which becomes 0.001.
  // Cylinder(0.5, 3) gives half height 1.5.
  for (const Case& t : {Case{Cuboid(2, 1, 4), shapeBox, {1, 0.5f, 2}},
                        Case{Capsule(0.3f, 1.8f), shapeCapsule, {0.3f, 0.6f, 0}},
                        Case{Capsule(0.5f, 0.8f), shapeCapsule, {0.5f, 0.001f, 0}},
                        Case{Cylinder(0.5f, 3), shapeCylinder, {0.5f, 1.5f, 0}}}) {
    EXPECT_EQ(t.c.kind, t.kind);
    EXPECT_NEAR(t.c.size.x, t.size.x, 1e-6);
    EXPECT_NEAR(t.c.size.y, t.size.y, 1e-6);
    EXPECT_NEAR(t.c.size.z, t.size.z, 1e-6);
  }
  // An empty index list is kept as an empty list, not as a null one.
  Collider m = TriMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {});
  EXPECT_EQ(m.points->size(), 3u);
  EXPECT_TRUE(m.indices->empty());
}

TEST(Colliders, CentreOfMassLandsWhereAskedWhateverTheOffset) {
  // The centre of mass asked for is where it ends up, (0, -1, 0), even though the shape is offset
  // by 3 along x.
  Collider c = Cuboid(2, 2, 2).WithOffset({3, 0, 0}).WithCenterOfMass({0, -1, 0});
  Result<jolt::Shape> shape = buildShape(&c);
  ASSERT_TRUE(shape);
  rl::Vector3 com = shape->CenterOfMass();
  EXPECT_NEAR(com.x, 0, 1e-5);
  EXPECT_NEAR(com.y, -1, 1e-5);
  EXPECT_NEAR(com.z, 0, 1e-5);
  Collider plain = Cuboid(2, 2, 2).WithOffset({3, 0, 0});
  // Without WithCenterOfMass, the centre follows the offset to x 3.
  EXPECT_NEAR(buildShape(&plain)->CenterOfMass().x, 3, 1e-5);
}

// ---- Collision events ---------------------------------------------------------------------------

TEST(Collisions, StartedAndEndedNameBothEntitiesAlsoWhenOneIsDespawned) {
  Sim s;
  Collisions c;
  Record(s, c);
  Entity ground = s.Ground();
  Entity box = s.Box(Dynamic, FromXYZ(0, 0.6f, 0));
  s.Step(10);
  // Ten steps of contact produce a single start, not one per step.
  ASSERT_EQ(c.started.size(), 1u);
  EXPECT_TRUE(Names(c.started[0].A, c.started[0].B, ground, box));
  // The normal is vertical, and its sign depends on which entity is A.
  EXPECT_NEAR(std::fabs(c.started[0].Normal.y), 1, 1e-3);
  // Involves returns the other entity of the event and true.
  EXPECT_EQ(c.started[0].Involves(box), (std::pair<Entity, bool>{ground, true}));
  EXPECT_TRUE(c.ended.empty());

  // The despawn ends the contact within the same fixed step, still naming both.
  s.app.AddSystems(korrin::FixedUpdate, korrin::Fn1([&](korrin::Commands* cmd) {
                     if (s.w().IsAlive(box)) cmd->Despawn(box);
                   }));
  s.Step();
  // The end event arrives in the same step as the despawn and still names the box.
  ASSERT_EQ(c.ended.size(), 1u);
  EXPECT_TRUE(Names(c.ended[0].A, c.ended[0].B, ground, box));
  // Three more steps add no events.
  s.Step(3);
  EXPECT_EQ(c.ended.size(), 1u);
  EXPECT_EQ(c.started.size(), 1u);
}

// A box that fell asleep on a platform, thrown off it by the game (a new velocity, which wakes it):
// its contact with the platform ends, and its next landing starts a contact again, on the ground
// beside the platform or, thrown straight up, on the platform it left. At 1 and 3 substeps.
TEST(Collisions, ThrownOffItsSupportAfterSleepingEndsThenLandsAgain) {
  struct Case {
    const char* what;
    rl::Vector3 thrown;
    bool backOnPlatform;
  };
  // Sideways, the box clears the platform and lands on the ground. Straight up, it lands back on
  // the platform.
  const Case cases[] = {{"sideways", {4, 3, 0}, false}, {"straight up", {0, 4, 0}, true}};
  for (int substeps : {1, 3})
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << ", " << substeps << " substeps");
      Sim s;
      s.w().Resource<Settings>()->Substeps = substeps;
      Collisions c;
      Record(s, c);
      const Entity ground = s.Ground();
      // The platform 2 by 2 by 1 at y 0.5 has its top at y 1. The half-size box at y 1.25 starts
      // resting on that top.
      const Entity platform = s.w().SpawnWith(Static, Cuboid(2, 1, 2), FromXYZ(0, 0.5f, 0));
      const Entity box = s.w().SpawnWith(Dynamic, Cuboid(0.5f, 0.5f, 0.5f), FromXYZ(0, 1.25f, 0), Velocity{});
      s.Step();
      // Steps until the box falls asleep, for at most 300 steps.
      for (int i = 0; i < 300 && KRN_Body_IsActive(s.krn(), s.Id(box)); ++i) s.Step();
      ASSERT_EQ(KRN_Body_IsActive(s.krn(), s.Id(box)), 0) << "the box never fell asleep";
      // 30 more steps asleep must leave exactly the one start and no end.
      s.Step(30);
      ASSERT_EQ(c.started.size(), 1u);
      ASSERT_TRUE(c.ended.empty());

      // The velocity write wakes the box and throws it.
      s.w().Get<Velocity>(box).Linear = k.thrown;
      int ended = 0;
      // Steps until the second start or 180 steps. ended keeps the number of the step in which the
      // first end event was seen.
      for (int i = 1; i <= 180 && c.started.size() < 2; ++i) {
        s.Step();
        if (ended == 0 && !c.ended.empty()) ended = i;
      }
      ASSERT_EQ(c.ended.size(), 1u) << "the contact with the platform did not end, or more did";
      EXPECT_TRUE(Names(c.ended[0].A, c.ended[0].B, box, platform));
      // The contact with the platform ends within two steps of the throw.
      EXPECT_LE(ended, 2);
      ASSERT_EQ(c.started.size(), 2u) << "the landing started no contact";
      EXPECT_TRUE(Names(c.started[1].A, c.started[1].B, box, k.backOnPlatform ? platform : ground));
    }
}

TEST(Stepping, GravityIsHandedOverOnceAndNotWhilePaused) {
  Sim s;
  float g[3];
  s.w().Resource<Settings>()->Paused = true;
  s.Step();
  // While paused, gravity is not handed to the simulation, and gravSet stays false.
  EXPECT_FALSE(s.res().gravSet);
  s.w().Resource<Settings>()->Paused = false;
  s.w().Resource<Settings>()->Gravity = {0, -1.62f, 0};
  s.Step();
  // GetGravity fills three floats: x, y, z.
  KRN_World_GetGravity(s.krn(), g);
  EXPECT_EQ(g[1], -1.62f);
  // Handed over only on change: a gravity set behind the plugin's back stays.
  const float other[3] = {0, -5, 0};
  // Sets gravity straight through the C interface while Settings stays unchanged.
  KRN_World_SetGravity(s.krn(), other);
  s.Step();
  KRN_World_GetGravity(s.krn(), g);
  EXPECT_EQ(g[1], -5);
}

TEST(Stepping, SubstepsBelowOneCountAsOne) {
  // A box dropped onto the ground lands the same with 0, -2 and 1 substeps.
  std::vector<float> ys;
  // Substep counts of 1, 0 and -2 must give identical landings, and 3 must give a different one.
  // ys[0] is the run with 1.
  for (int sub : {1, 0, -2, 3}) {
    Sim s;
    s.w().Resource<Settings>()->Substeps = sub;
    s.Ground();
    Entity e = s.Box(Dynamic, FromXYZ(0, 2, 0));
    s.Step(20);
    ys.push_back(s.At(e).y);
  }
  EXPECT_EQ(ys[1], ys[0]);
  EXPECT_EQ(ys[2], ys[0]);
  EXPECT_NE(ys[3], ys[0]);
}

TEST(Collisions, MoreEventsThanOneBatchAllArrive) {
  Sim s;
  Collisions c;
  Record(s, c);
  s.Ground();
  // 300 boxes in a 20 by 15 grid, x from -10 and z from -8, all touching the ground in the first
  // step.
  for (int i = 0; i < 300; ++i) s.Box(Dynamic, FromXYZ(float(i % 20) - 10, 0.2f, float(i / 20) - 8), 0.4f);
  s.Step();
  // Every contact arrives in that one step's events.
  EXPECT_EQ(c.started.size(), 300u);
  // The contacts buffer has grown to hold all 300.
  EXPECT_GE(s.res().contacts.capacity(), 300u);
}

TEST(Collisions, InvolvesComparesIndexAndGeneration) {
  // Entities are built from an index and a generation.
  Entity e1{5, 0}, e2{7, 1};
  CollisionStarted ev{e1, e2, {}, {}};
  EXPECT_EQ(ev.Involves(e1), (std::pair<Entity, bool>{e2, true}));
  EXPECT_EQ(ev.Involves(e2), (std::pair<Entity, bool>{e1, true}));
  // Entity{5, 1} shares e1's index but not its generation, so it is not involved and a default
  // Entity is returned with false.
  EXPECT_EQ(ev.Involves(Entity{5, 1}), (std::pair<Entity, bool>{Entity{}, false}));
  EXPECT_EQ(ev.Involves(Entity{9, 0}), (std::pair<Entity, bool>{Entity{}, false}));
}

// ---- The Physics parameter ----------------------------------------------------------------------

TEST(PhysicsParam, RaysMeasureDistanceAlongTheRayAndNameTheEntity) {
  Sim s;
  Entity ground = s.Ground();
  Entity box = s.Box(Static, FromXYZ(0, 2, 0));  // spans y 1.5 .. 2.5
  s.Step();
  s.WithPhysics([&](Physics& p) {
    // A zero direction finds nothing.
    EXPECT_FALSE(p.CastRay({5, 3, 0}, {0, 0, 0}, 10).second);
    // The direction has length 10 and the reach is 5. The ground is hit at distance 3 from y 3, so
    // Distance is measured in world units along the ray.
    auto [hit, ok] = p.CastRay({5, 3, 0}, {0, -10, 0}, 5);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hit.Entity, ground);
    EXPECT_NEAR(hit.Distance, 3, 1e-3);
    EXPECT_NEAR(hit.Normal.y, 1, 1e-3);
    // A reach of 2.5 stops short of the ground 3 away.
    EXPECT_FALSE(p.CastRay({5, 3, 0}, {0, -1, 0}, 2.5f).second);
    // From inside the box: the box itself, unless it is excluded.
    EXPECT_EQ(p.CastRay({0, 2, 0}, {0, -1, 0}, 5).first.Entity, box);
    auto [below, hitBelow] = p.CastRayExcluding({0, 2, 0}, {0, -1, 0}, 5, box);
    ASSERT_TRUE(hitBelow);
    EXPECT_EQ(below.Entity, ground);
    // With the box excluded, the ray reaches the ground 2 below its start.
    EXPECT_NEAR(below.Distance, 2, 1e-3);
  });
}

TEST(PhysicsParam, CapsuleOverlapsAndSweeps) {
  Sim s;
  s.Ground();
  // The wall is 1 thick and centred at z 5.5, with faces at z 5 and z 6.
  Entity wall = s.w().SpawnWith(Static, Cuboid(10, 4, 1), FromXYZ(0, 2, 5.5f));  // face at z = 5
  // An entity with only a Transform has no body, so excluding it excludes nothing.
  Entity none = s.w().SpawnWith(FromXYZ(0, 0, 0));                               // excludes nothing
  s.Step();
  s.WithPhysics([&](Physics& p) {
    // Degenerate capsules count as blocked, even in open air.
    EXPECT_TRUE(p.OverlapCapsuleExcluding({0, 10, 0}, 0.4f, 0.8f, none));
    EXPECT_TRUE(p.OverlapCapsuleExcluding({0, 10, 0}, 0, 1.8f, none));
    EXPECT_FALSE(p.OverlapCapsuleExcluding({0, 1, 0}, 0.3f, 1.8f, none));
    // At z 5 the capsule crosses the wall's face. Excluding the wall clears it.
    EXPECT_TRUE(p.OverlapCapsuleExcluding({0, 1, 5}, 0.3f, 1.8f, none));
    EXPECT_FALSE(p.OverlapCapsuleExcluding({0, 1, 5}, 0.3f, 1.8f, wall));

    // A zero sweep hits nothing.
    EXPECT_FALSE(p.SweepCapsuleExcluding({0, 1, 0}, {0, 0, 0}, 0.3f, 1.8f, none).second);
    // The capsule starts at z 3.7 with radius 0.3, so its front is at 4.0. It meets the face at z
    // 5 after moving 1.
    auto [hit, ok] = p.SweepCapsuleExcluding({0, 1.2f, 3.7f}, {0, 0, 2}, 0.3f, 1.8f, none);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hit.Entity, wall);
    EXPECT_NEAR(hit.Distance, 1, 0.02);
    EXPECT_FALSE(p.SweepCapsuleExcluding({0, 1.2f, 3.7f}, {0, 0, 2}, 0.3f, 1.8f, wall).second);
  });
}

TEST(PhysicsParam, SleepForcesAndStaticSurfaces) {
  Sim s;
  s.w().Resource<Settings>()->Gravity = {0, 0, 0};
  Entity dyn = s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(0, 0, 0), Velocity{{1, 0, 0}, {}});
  Entity kin = s.Box(Kinematic, FromXYZ(5, 0, 0));
  Entity stat = s.Box(Static, FromXYZ(10, 0, 0));
  Entity sensor = s.w().SpawnWith(Static, Cuboid(1, 1, 1), FromXYZ(15, 0, 0), Sensor{});
  // bare has a Transform but no body.
  Entity bare = s.w().SpawnWith(FromXYZ(20, 0, 0));
  s.Step();
  s.WithPhysics([&](Physics& p) {
    EXPECT_FALSE(p.Asleep(dyn));
    // Sleep puts the dynamic body to sleep. On the kinematic body and on bare it has no effect
    // that Asleep reports.
    p.Sleep(dyn);
    p.Sleep(kin);
    p.Sleep(bare);
    EXPECT_TRUE(p.Asleep(dyn));
    EXPECT_FALSE(p.Asleep(kin));
    EXPECT_FALSE(p.Asleep(bare));
    // Sleeping also zeroes the Velocity component.
    EXPECT_EQ(s.w().Get<Velocity>(dyn).Linear.x, 0);
    // Only the non-sensor static body counts as a static surface.
    EXPECT_TRUE(p.StaticSurface(stat));
    EXPECT_FALSE(p.StaticSurface(sensor));
    EXPECT_FALSE(p.StaticSurface(dyn));
    EXPECT_FALSE(p.StaticSurface(bare));
  });
  // The zeroed velocity is not handed back: the body stays asleep.
  s.Step(3);
  EXPECT_FALSE(s.res().jolt->IsActive(s.Id(dyn)));

  // A locked body takes a force but no torque.
  s.w().InsertWith(dyn, LockRotation{});
  s.Step();
  s.WithPhysics([&](Physics& p) {
    p.AddForce(dyn, {0, 10000, 0});
    p.AddTorque(dyn, {0, 10000, 0});
  });
  s.Step();
  // The force gives an upward velocity, while the torque leaves the angular velocity at 0.
  EXPECT_GT(s.w().Get<Velocity>(dyn).Linear.y, 0.1f);
  EXPECT_NEAR(s.w().Get<Velocity>(dyn).Angular.y, 0, 1e-6);
}

// ---- Handle layer -------------------------------------------------------------------------------

TEST(Handles, RefusedShapesAndRepeatedReleases) {
  const std::vector<rl::Vector3> quad{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  EXPECT_TRUE(jolt::NewMesh(quad, {0, 1, 2, 0, 2, 3, 1}));
  Result<jolt::Shape> two = jolt::NewMesh(quad, {0, 1});
  ASSERT_FALSE(two);
  // The failure is errShape, with a fixed message text.
  EXPECT_TRUE(two.error().Is(jolt::errShape()));
  EXPECT_EQ(two.error().Text(), "jolt: invalid shape");
  // Empty points, an empty hull and a negative radius are all refused.
  EXPECT_FALSE(jolt::NewMesh({}, {0, 1, 2}));
  EXPECT_FALSE(jolt::NewConvexHull({}));
  EXPECT_FALSE(jolt::NewSphere(-1));
  EXPECT_EQ(jolt::errOverflow().Text(),
            "jolt: physics update overflowed its buffers; raise the world's body limit");

  Result<jolt::Shape> box = jolt::NewBox({1, 1, 1});
  ASSERT_TRUE(box);
  // Releasing twice is allowed and leaves the handle null.
  box->Release();
  box->Release();
  EXPECT_EQ(box->get(), nullptr);

  // A fresh world with a 16-body limit and no bodies, so the ray hits nothing.
  auto w = jolt::NewWorld(16);
  EXPECT_FALSE(w->CastRay({0, 0, 0}, {0, -5, 0}, jolt::InvalidBody).second);
  // Closing twice is allowed and leaves the world empty.
  w->Close();
  w->Close();
  EXPECT_TRUE(w->Empty());
}

// ---- Failures -----------------------------------------------------------------------------------

TEST(Failures, StopTextsNameTheEntityAndTheKit) {
  {
    Sim s;
    // An empty hull cannot become a shape, so the step stops with a message naming the entity by
    // index and generation. The doubled braces in fmt::format print literal braces.
    Entity e = s.w().SpawnWith(Dynamic, ConvexHull({}), FromXYZ(0, 0, 0));
    EXPECT_EQ(StopMessage([&] { s.Step(); }),
              fmt::format("physics: entity {{{} {}}}: jolt: invalid shape", e.index, e.generation));
  }
  App app;
  // Asking for the Physics parameter in an app without the plugin stops on the first tick.
  app.AddSystems(korrin::Update, korrin::Fn1([](Physics*) {}));
  EXPECT_EQ(StopMessage([&] { app.Tick({}); }), "physics: Physics used without physics.Plugin");
}

}  // namespace
