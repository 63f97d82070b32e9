// The physics plugin: bodies from components, their synchronisation, collision events, the
// Physics parameter and the handle layer, on worlds stepped one fixed step per tick.
#include "korrin/physics/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "korrin/internal/krn/world.h"

using korrin::App;
using korrin::Entity;
using korrin::transform::FromXYZ;
using korrin::transform::Transform;
using namespace korrin::physics;

namespace {

// The message of the Stop that f throws, or "<no stop>".
template <typename F>
std::string StopMessage(F&& f) {
  try {
    f();
  } catch (const korrin::Stop& s) {
    return s.what();
  }
  return "<no stop>";
}

// An application with the physics plugin, stepped one fixed step per Step().
struct Sim {
  App app;
  explicit Sim(int maxBodies = 0) {
    Plugin p;
    p.MaxBodies = maxBodies;
    app.AddPlugins(p);
  }
  ~Sim() { app.Cleanup(); }

  korrin::ecs::World& w() { return app.World; }
  world& res() { return *app.World.Resource<world>(); }
  KRN_World* krn() { return res().jolt->get(); }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) app.Tick(app.World.Resource<korrin::FixedTime>()->Timestep);
  }
  Entity Box(RigidBody rb, Transform t, float size = 1) { return w().SpawnWith(rb, Cuboid(size, size, size), t); }
  Entity Ground() { return w().SpawnWith(Static, Cuboid(100, 1, 100), FromXYZ(0, -0.5f, 0)); }
  jolt::BodyID Id(Entity e) { return w().Get<body>(e).id; }
  bool Exists(jolt::BodyID id) { return krn()->Find(id) != nullptr; }
  rl::Vector3 At(Entity e) { return w().Get<Transform>(e).Translation; }
};

// Collects the collision events of every frame.
struct Collisions {
  std::vector<CollisionStarted> started;
  std::vector<CollisionEnded> ended;
};

void Record(Sim& s, Collisions& c) {
  s.app.AddSystems(korrin::Last, korrin::Fn2([&c](korrin::EventReader<CollisionStarted>* st,
                                                   korrin::EventReader<CollisionEnded>* en) {
                     for (CollisionStarted e : st->Read()) c.started.push_back(e);
                     for (CollisionEnded e : en->Read()) c.ended.push_back(e);
                   }));
}

bool Names(Entity a, Entity b, Entity x, Entity y) { return (a == x && b == y) || (a == y && b == x); }

// ---- Plugin -------------------------------------------------------------------------------------

TEST(Plugin, BodyLimitZeroOrLessMeansDefault) {
  struct Case {
    int max;
    uint32_t want;
  };
  for (Case c : {Case{0, 10240}, Case{-5, 10240}, Case{100, 100}}) {
    Sim s(c.max);
    EXPECT_EQ(s.krn()->maxBodies, c.want) << c.max;
  }
}

TEST(Plugin, SettingsDefaultUnlessTheGameInsertedItsOwn) {
  {
    Sim s;
    const Settings& st = *s.w().Resource<Settings>();
    EXPECT_EQ(st.Gravity.y, -9.81f);
    EXPECT_EQ(st.Gravity.x, 0);
    EXPECT_EQ(st.Substeps, 1);
    EXPECT_FALSE(st.Paused);
  }
  App app;
  app.InsertResource(Settings{{0, -3.7f, 0}, 4, false});
  app.AddPlugins(Plugin{});
  EXPECT_EQ(app.World.Resource<Settings>()->Gravity.y, -3.7f);
  EXPECT_EQ(app.World.Resource<Settings>()->Substeps, 4);
  app.Cleanup();
}

TEST(Plugin, SystemsAroundTheSetsSeeBeforeAndAfter) {
  Sim s;
  Entity e = s.Box(Dynamic, FromXYZ(0, 5, 0));
  std::vector<std::string> seen;
  s.app.AddSystems(korrin::FixedPostUpdate,
                   korrin::Fn0([&] { seen.push_back(s.w().Has<body>(e) ? "before:body" : "before:none"); })
                       .Before(Prepare),
                   korrin::Fn0([&] {
                     seen.push_back(s.At(e).y < 5 ? "after:moved" : "after:still");
                   }).After(Writeback));
  s.Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"before:none", "after:moved"}));
}

TEST(Plugin, CleanupClosesTheWorldOnceEvenWithoutASingleStep) {
  Sim s;
  s.Box(Dynamic, FromXYZ(0, 5, 0));
  s.app.Cleanup();
  EXPECT_TRUE(s.res().jolt->Empty());
  Plugin{}.Cleanup(s.app);  // a second clean-up finds nothing to do
}

// ---- Bodies -------------------------------------------------------------------------------------

TEST(Bodies, EachMotionKindGetsItsBodyAndOnlyDynamicOnesFall) {
  struct Case {
    RigidBody rb;
    bool falls;
  };
  for (Case c : {Case{Dynamic, true}, Case{Static, false}, Case{Kinematic, false}}) {
    Sim s;
    Entity e = s.Box(c.rb, FromXYZ(0, 5, 0));
    s.Step(10);
    ASSERT_TRUE(s.w().Has<body>(e));
    jolt::BodyID id = s.Id(e);
    EXPECT_TRUE(s.Exists(id));
    EXPECT_EQ(s.res().entities.at(id), e);
    EXPECT_EQ(s.At(e).y < 4.9f, c.falls) << int(c.rb);
    EXPECT_EQ(KRN_Body_IsActive(s.krn(), id) != 0, c.rb != Static);
  }
}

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
  EXPECT_EQ(s.res().entities.count(ic), 0u);
  EXPECT_EQ(s.res().entities.count(ia), 0u);
}

// ---- Collision events ---------------------------------------------------------------------------

TEST(Collisions, StartedAndEndedNameBothEntitiesAlsoWhenOneIsDespawned) {
  Sim s;
  Collisions c;
  Record(s, c);
  Entity ground = s.Ground();
  Entity box = s.Box(Dynamic, FromXYZ(0, 0.6f, 0));
  s.Step(10);
  ASSERT_EQ(c.started.size(), 1u);
  EXPECT_TRUE(Names(c.started[0].A, c.started[0].B, ground, box));
  EXPECT_NEAR(std::fabs(c.started[0].Normal.y), 1, 1e-3);
  EXPECT_EQ(c.started[0].Involves(box), (std::pair<Entity, bool>{ground, true}));
  EXPECT_TRUE(c.ended.empty());

  // The despawn ends the contact within the same fixed step, still naming both.
  s.app.AddSystems(korrin::FixedUpdate, korrin::Fn1([&](korrin::Commands* cmd) {
                     if (s.w().IsAlive(box)) cmd->Despawn(box);
                   }));
  s.Step();
  ASSERT_EQ(c.ended.size(), 1u);
  EXPECT_TRUE(Names(c.ended[0].A, c.ended[0].B, ground, box));
  s.Step(3);
  EXPECT_EQ(c.ended.size(), 1u);
  EXPECT_EQ(c.started.size(), 1u);
}

// ---- Failures -----------------------------------------------------------------------------------

TEST(Failures, StopTextsNameTheEntityAndTheKit) {
  {
    Sim s;
    Entity e = s.w().SpawnWith(Dynamic, ConvexHull({}), FromXYZ(0, 0, 0));
    EXPECT_EQ(StopMessage([&] { s.Step(); }),
              fmt::format("physics: entity {{{} {}}}: jolt: invalid shape", e.index, e.generation));
  }
  App app;
  app.AddSystems(korrin::Update, korrin::Fn1([](Physics*) {}));
  EXPECT_EQ(StopMessage([&] { app.Tick({}); }), "physics: Physics used without physics.Plugin");
}

}  // namespace
