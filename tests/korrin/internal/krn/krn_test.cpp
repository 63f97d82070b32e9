#include "korrin/internal/krn/krn.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "korrin/internal/krn/sweep.h"
#include "korrin/internal/krn/world.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

// A world that is deleted with the test, plus helpers that keep the cases short.
struct World {
  KRN_World* w = KRN_World_New(1024);
  ~World() { KRN_World_Delete(w); }

  KRN_BodyID Add(KRN_Shape* shape, std::array<float, 3> pos, int motion,
                 void (*tweak)(KRN_BodySettings&) = nullptr) {
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = shape;
    s.transform[0] = pos[0];
    s.transform[1] = pos[1];
    s.transform[2] = pos[2];
    s.motion = motion;
    if (tweak) tweak(s);
    KRN_BodyID id = KRN_Body_Create(w, &s);
    KRN_Shape_Release(shape);
    return id;
  }
  KRN_BodyID Box(std::array<float, 3> half, std::array<float, 3> pos, int motion,
                 void (*tweak)(KRN_BodySettings&) = nullptr) {
    return Add(KRN_Shape_Box(half.data()), pos, motion, tweak);
  }
  KRN_BodyID Ground() { return Box({50, 0.5f, 50}, {0, -0.5f, 0}, KRN_STATIC); }

  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(KRN_World_Step(w, kDt, 1), 0);
  }
  std::vector<KRN_ContactEvent> Drain() {
    std::vector<KRN_ContactEvent> all;
    KRN_ContactEvent buf[256];
    int n;
    do {
      n = KRN_World_DrainContacts(w, buf, 256);
      all.insert(all.end(), buf, buf + n);
    } while (n == 256);
    return all;
  }
  std::array<float, 7> Transform(KRN_BodyID id) {
    std::array<float, 7> t{};
    KRN_Body_GetTransform(w, id, t.data());
    return t;
  }
  std::array<float, 6> Velocity(KRN_BodyID id) {
    std::array<float, 6> v{};
    KRN_Body_GetVelocity(w, id, v.data());
    return v;
  }
};

int Count(const std::vector<KRN_ContactEvent>& ev, int kind) {
  int n = 0;
  for (auto& e : ev) n += e.kind == kind;
  return n;
}

TEST(World, GravityDefaultsAndChanges) {
  World a, b;  // two worlds side by side both work
  float g[3];
  KRN_World_GetGravity(a.w, g);
  EXPECT_FLOAT_EQ(g[1], -9.81f);
  float mars[3] = {0, -3.7f, 0};
  KRN_World_SetGravity(a.w, mars);
  KRN_World_GetGravity(a.w, g);
  EXPECT_FLOAT_EQ(g[1], -3.7f);
  float bad[3] = {0, NAN, 0};
  KRN_World_SetGravity(a.w, bad);
  KRN_World_GetGravity(a.w, g);
  EXPECT_FLOAT_EQ(g[1], -3.7f);
  // A body falls by its gravity factor times the world's gravity.
  KRN_BodyID half = a.Box({0.5f, 0.5f, 0.5f}, {0, 10, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) {
    s.gravityFactor = 0.5f;
    s.linearDamping = 0;
  });
  a.Step(60);
  EXPECT_NEAR(a.Velocity(half)[1], -1.85f, 0.02f);
  KRN_BodyID other = b.Box({0.5f, 0.5f, 0.5f}, {0, 10, 0}, KRN_DYNAMIC);
  EXPECT_NE(other, KRN_INVALID_BODY);
}

TEST(Layers, PairTable) {
  const int L[] = {KRN_LAYER_NON_MOVING, KRN_LAYER_MOVING, KRN_LAYER_CHARACTER, KRN_LAYER_VEHICLE};
  for (int a : L)
    for (int b : L) EXPECT_EQ(KRN_Layers_ShouldCollide(a, b), (a == 0 && b == 0) ? 0 : 1) << a << "," << b;
  EXPECT_EQ(KRN_Layers_BroadPhase(KRN_LAYER_NON_MOVING), KRN_BP_NON_MOVING);
  for (int l : {1, 2, 3, 7}) EXPECT_EQ(KRN_Layers_BroadPhase(l), KRN_BP_MOVING);
}

TEST(Contacts, BoxRestsSleepsAndKeepsItsContact) {
  World t;
  KRN_BodyID ground = t.Ground();
  KRN_BodyID box = t.Box({0.5f, 0.5f, 0.5f}, {0, 2, 0}, KRN_DYNAMIC);
  std::vector<KRN_ContactEvent> events;
  int steps = 0;
  while (KRN_Body_IsActive(t.w, box) && steps < 180) {
    t.Step();
    ++steps;
    auto ev = t.Drain();
    events.insert(events.end(), ev.begin(), ev.end());
  }
  EXPECT_LT(steps, 180) << "the box never fell asleep";
  RecordProperty("stepsToSleep", steps);
  EXPECT_NEAR(t.Transform(box)[1], 0.5f, 0.005f);
  ASSERT_EQ(events.size(), 1u);
  const KRN_ContactEvent& e = events[0];
  EXPECT_EQ(e.kind, KRN_CONTACT_BEGIN);
  ASSERT_TRUE((e.body1 == box && e.body2 == ground) || (e.body1 == ground && e.body2 == box));
  float towardBody2 = e.body2 == ground ? -1.0f : 1.0f;  // ground lies below the box
  EXPECT_NEAR(e.normal[1], towardBody2, 1e-3f);
  // Asleep for a while: no end.
  t.Step(120);
  EXPECT_TRUE(t.Drain().empty());
  EXPECT_EQ(KRN_Body_IsActive(t.w, box), 0);
  // A small nudge wakes it without lifting it: neither begin nor end.
  float nudge[3] = {0.5f, 0, 0};
  KRN_Body_AddImpulse(t.w, box, nudge);
  EXPECT_EQ(KRN_Body_IsActive(t.w, box), 1);
  t.Step(5);
  EXPECT_TRUE(t.Drain().empty());
  // Lifting it away ends the contact.
  float up[7] = {0, 5, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, box, up, 1);
  t.Step(2);
  auto ev = t.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_END);
}

// Impulses on bodies of each shape at mass 0 (density) or a fixed mass give velocity = impulse / m.
TEST(Bodies, MassTable) {
  struct Case {
    const char* name;
    KRN_Shape* shape;
    float mass;      // settings.mass
    float expected;  // kg
  };
  const float pi = std::numbers::pi_v<float>;
  float cube[24];
  for (int i = 0; i < 8; ++i) {
    cube[3 * i] = i & 1 ? 0.5f : -0.5f;
    cube[3 * i + 1] = i & 2 ? 0.5f : -0.5f;
    cube[3 * i + 2] = i & 4 ? 0.5f : -0.5f;
  }
  float big[3] = {1, 2, 3}, unit[3] = {0.5f, 0.5f, 0.5f};
  Case cases[] = {
      {"box mass 80", KRN_Shape_Box(big), 80, 80},
      {"1 m cube", KRN_Shape_Box(unit), 0, 1000},
      {"sphere", KRN_Shape_Sphere(0.5f), 0, 1000 * 4.0f / 3 * pi * 0.125f},
      {"capsule", KRN_Shape_Capsule(0.5f, 0.3f), 0, 1000 * (pi * 0.09f * 1 + 4.0f / 3 * pi * 0.027f)},
      {"cylinder", KRN_Shape_Cylinder(0.5f, 0.5f), 0, 1000 * pi * 0.25f},
      {"hull cube", KRN_Shape_ConvexHull(cube, 8), 0, 1000},
  };
  World t;
  KRN_World_SetGravity(t.w, std::array<float, 3>{0, 0, 0}.data());
  for (Case& c : cases) {
    ASSERT_NE(c.shape, nullptr) << c.name;
    static float mass;
    mass = c.mass;
    KRN_BodyID id = t.Add(c.shape, {0, 0, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) { s.mass = mass; });
    float impulse[3] = {c.expected, 0, 0};
    KRN_Body_AddImpulse(t.w, id, impulse);
    EXPECT_NEAR(t.Velocity(id)[0], 1.0f, 1e-3f) << c.name;
    KRN_Body_Destroy(t.w, id);
  }
}

// Exact inertia: a spin impulse about x on a capsule gives omega = L / I.
TEST(Bodies, CapsuleInertiaIsExact) {
  const double pi = 3.14159265358979, r = 0.3, h = 0.6, len = 2 * h;
  double cyl = 1000 * pi * r * r * len, hemi = 1000 * 2.0 / 3 * pi * r * r * r;
  double d = h + 3 * r / 8;
  double ix = cyl * (3 * r * r + len * len) / 12 + 2 * (83.0 / 320 * hemi * r * r + hemi * d * d);
  World t;
  KRN_World_SetGravity(t.w, std::array<float, 3>{0, 0, 0}.data());
  KRN_BodyID id = t.Add(KRN_Shape_Capsule(float(h), float(r)), {0, 0, 0}, KRN_DYNAMIC);
  float l[3] = {float(ix), 0, 0};
  KRN_Body_AddAngularImpulse(t.w, id, l);
  EXPECT_NEAR(t.Velocity(id)[3], 1.0f, 1e-3f);
}

TEST(Shapes, CentreOfMassOfOffsets) {
  float h[3] = {0.5f, 0.5f, 0.5f}, off[3] = {1, 0, 0}, down[3] = {0, -0.4f, 0}, c[3];
  KRN_Shape* box = KRN_Shape_Box(h);
  KRN_Shape* moved = KRN_Shape_Offset(box, off);
  KRN_Shape* heavy = KRN_Shape_OffsetCenterOfMass(box, down);
  KRN_Shape_Release(box);  // the offsets keep their own references
  KRN_Shape_GetCenterOfMass(moved, c);
  EXPECT_FLOAT_EQ(c[0], 1);
  KRN_Shape_GetCenterOfMass(heavy, c);
  EXPECT_FLOAT_EQ(c[1], -0.4f);
  KRN_Shape_Release(moved);
  KRN_Shape_Release(heavy);
  KRN_Shape_Release(nullptr);
}

// The reported transform is the body origin, not the centre of mass the simulation turns about.
TEST(Bodies, OffsetCentreOfMassKeepsTheOrigin) {
  World t;
  KRN_World_SetGravity(t.w, std::array<float, 3>{0, 0, 0}.data());
  float h[3] = {0.5f, 0.5f, 0.5f}, down[3] = {0, -0.4f, 0};
  KRN_Shape* box = KRN_Shape_Box(h);
  KRN_Shape* heavy = KRN_Shape_OffsetCenterOfMass(box, down);
  KRN_Shape_Release(box);
  const float s = std::sqrt(0.5f);
  static float rot[4];
  rot[0] = 0, rot[1] = s, rot[2] = 0, rot[3] = s;
  KRN_BodyID id = t.Add(heavy, {0, 5, 0}, KRN_DYNAMIC, [](KRN_BodySettings& b) {
    for (int i = 0; i < 4; ++i) b.transform[3 + i] = rot[i];
    b.angularDamping = 0;
  });
  auto at = t.Transform(id);
  EXPECT_NEAR(at[1], 5, 1e-5f);
  EXPECT_NEAR(at[4], s, 1e-5f);
  // Half a turn about z around the centre of mass (0, 4.6, 0) puts the origin at (0, 4.2, 0).
  float spin[6] = {0, 0, 0, 0, 0, std::numbers::pi_v<float>};
  KRN_Body_SetVelocity(t.w, id, spin);
  for (int i = 0; i < 60; ++i) KRN_World_Step(t.w, kDt, 1);
  at = t.Transform(id);
  EXPECT_NEAR(at[0], 0, 2e-3f);
  EXPECT_NEAR(at[1], 4.2f, 2e-3f);
}

TEST(Shapes, InvalidDescriptionsGiveNull) {
  float ok[3] = {1, 1, 1}, flat[3] = {1, 0, 1}, nan3[3] = {1, NAN, 1};
  float quad[12] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
  uint32_t good[6] = {0, 1, 2, 0, 2, 3}, outOfRange[6] = {0, 1, 2, 0, 2, 4};
  float line[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  float plane[12] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
  EXPECT_EQ(KRN_Shape_Sphere(0), nullptr);
  EXPECT_EQ(KRN_Shape_Sphere(NAN), nullptr);
  EXPECT_EQ(KRN_Shape_Box(flat), nullptr);
  EXPECT_EQ(KRN_Shape_Box(nan3), nullptr);
  EXPECT_EQ(KRN_Shape_Capsule(0.5f, 0), nullptr);
  EXPECT_EQ(KRN_Shape_Cylinder(-1, 1), nullptr);
  EXPECT_EQ(KRN_Shape_Mesh(quad, 4, outOfRange, 2), nullptr);
  EXPECT_EQ(KRN_Shape_Mesh(quad, 4, good, 0), nullptr);
  EXPECT_EQ(KRN_Shape_ConvexHull(line, 3), nullptr);
  EXPECT_EQ(KRN_Shape_ConvexHull(plane, 4), nullptr);
  EXPECT_EQ(KRN_Shape_Offset(nullptr, ok), nullptr);
  KRN_Shape* mesh = KRN_Shape_Mesh(quad, 4, good, 2);
  EXPECT_NE(mesh, nullptr);
  KRN_Shape_Release(mesh);
}

// Two static bodies never meet; static meets dynamic; a static sensor is a kinematic body that
// stays awake and detects static bodies.
TEST(Layers, WhoMeetsWhom) {
  World t;
  KRN_BodyID a = t.Box({1, 1, 1}, {0, 0, 0}, KRN_STATIC);
  KRN_BodyID b = t.Box({1, 1, 1}, {0.5f, 0, 0}, KRN_STATIC);
  t.Step(3);
  EXPECT_TRUE(t.Drain().empty());
  EXPECT_EQ(KRN_Body_IsActive(t.w, a), 0);
  KRN_BodyID sensor = t.Box({1, 1, 1}, {-0.5f, 0, 0}, KRN_STATIC, [](KRN_BodySettings& s) { s.sensor = 1; });
  // Kinematic bodies do not touch static ones unless they are sensors.
  KRN_BodyID kin = t.Box({1, 1, 1}, {0, 0.5f, 0}, KRN_KINEMATIC);
  t.Step(60);
  EXPECT_EQ(KRN_Body_IsActive(t.w, sensor), 1);
  auto ev = t.Drain();
  ASSERT_EQ(Count(ev, KRN_CONTACT_BEGIN), 3) << "sensor meets a, b and the kinematic body";
  for (auto& e : ev) EXPECT_TRUE(e.body1 == sensor || e.body2 == sensor);
  KRN_BodyID dyn = t.Box({0.5f, 0.5f, 0.5f}, {5, 1.49f, 0}, KRN_DYNAMIC);
  KRN_BodyID floor = t.Box({1, 1, 1}, {5, 0, 0}, KRN_STATIC);
  t.Step();
  ev = t.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE((ev[0].body1 == dyn && ev[0].body2 == floor) || (ev[0].body1 == floor && ev[0].body2 == dyn));
  (void)b;
  (void)kin;
}

// A ground mesh of two separate patches: touching through both gives one begin; leaving one patch
// gives nothing; leaving the last gives one end.
TEST(Contacts, GroundOfSeveralPartsGivesOneBeginAndOneEnd) {
  float v[] = {-4,   0, -2, -0.1f, 0, -2, -0.1f, 0, 2, -4,   0, 2,   // patch A: x in [-4, -0.1]
               0.1f, 0, -2, 4,     0, -2, 4,     0, 2, 0.1f, 0, 2};  // patch B: x in [0.1, 4]
  uint32_t idx[] = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
  World t;
  KRN_Shape* ground = KRN_Shape_Mesh(v, 8, idx, 4);
  ASSERT_NE(ground, nullptr);
  t.Add(ground, {0, 0, 0}, KRN_STATIC);
  KRN_BodyID box =
      t.Box({1, 0.5f, 1}, {0, 0.52f, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) { s.allowSleeping = 0; });
  t.Step(30);
  auto ev = t.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_BEGIN);
  float onA[7] = {-2, 0.5f, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, box, onA, 1);
  t.Step(30);
  EXPECT_TRUE(t.Drain().empty());
  float away[7] = {-2, 3, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, box, away, 1);
  t.Step(2);
  ev = t.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_END);
}

// The sleeping rule of the buffer, driven directly: a contact reported gone while a body sleeps
// stays; seen again after waking it is kept without a new begin; not seen again it ends at the
// second settlement after the wake.
TEST(Contacts, BufferKeepsContactsOfSleepingBodies) {
  auto asleep = [](const void*, const krn::SubKey&) { return true; };
  auto awake = [](const void*, const krn::SubKey&) { return false; };
  const krn::SubKey k{1, 0, 2, 5};
  const btVector3 p(0, 0, 0), n(0, 1, 0);
  KRN_ContactEvent out[8];
  for (bool seenAgain : {true, false}) {
    krn::ContactBuffer b;
    uint32_t scan = 1;
    auto pass = [&](bool found) {
      auto hold = b.Hold();
      ++scan;
      if (found) b.Found(k, scan, p, n);
      b.Sweep(scan);
    };
    pass(true);
    b.Resolve(awake, nullptr);
    ASSERT_EQ(b.Drain(out, 8), 1);
    EXPECT_EQ(out[0].kind, KRN_CONTACT_BEGIN);
    pass(false);  // gone while asleep: kept
    b.Resolve(asleep, nullptr);
    pass(false);
    b.Resolve(asleep, nullptr);
    EXPECT_EQ(b.Drain(out, 8), 0);
    pass(seenAgain);  // the body woke
    b.Resolve(awake, nullptr);
    EXPECT_EQ(b.Drain(out, 8), 0) << "no event at the first settlement after waking";
    pass(seenAgain);
    b.Resolve(awake, nullptr);
    if (seenAgain) {
      EXPECT_EQ(b.Drain(out, 8), 0);
    } else {
      ASSERT_EQ(b.Drain(out, 8), 1);
      EXPECT_EQ(out[0].kind, KRN_CONTACT_END);
    }
  }
}

TEST(Contacts, DestroyingABodyEndsAllItsPairs) {
  World t;
  KRN_BodyID ground = t.Ground();
  KRN_BodyID a = t.Box({0.5f, 0.5f, 0.5f}, {-2, 0.5f, 0}, KRN_DYNAMIC);
  KRN_BodyID b = t.Box({0.5f, 0.5f, 0.5f}, {2, 0.5f, 0}, KRN_DYNAMIC);
  t.Step(2);
  EXPECT_EQ(Count(t.Drain(), KRN_CONTACT_BEGIN), 2);
  KRN_Body_Destroy(t.w, ground);
  auto ev = t.Drain();
  ASSERT_EQ(ev.size(), 2u);
  for (auto& e : ev) {
    EXPECT_EQ(e.kind, KRN_CONTACT_END);
    EXPECT_TRUE(e.body1 == ground || e.body2 == ground);
  }
  // Stale and repeated ids do nothing.
  KRN_Body_Destroy(t.w, ground);
  EXPECT_EQ(t.Transform(ground)[6], 1.0f);
  EXPECT_EQ(t.Transform(ground)[1], 0.0f);
  // The boxes no longer rest on anything and fall.
  t.Step(10);
  EXPECT_LT(t.Transform(a)[1], 0.4f);
  EXPECT_LT(t.Transform(b)[1], 0.4f);
}

// Contact events across bodies falling asleep and waking, held event for event. Boxes land and
// sleep on the ground, in a stack and on a static platform; then, one action at a time: a sleeping
// box is nudged, one is lifted without waking (its contact stays) and then woken, the platform is
// moved away from under a sleeping box, a box dropped on the stack wakes it, the stack's bottom is
// destroyed, and a sliding box is put to sleep by the interface and woken again. With a kinematic
// body moving far off, Bullet's broadphase drops the lifted boxes' pairs while they sleep (their
// ends then come at the second step after waking, not the first); with three substeps a step holds
// several collision passes. Each event is logged with the steps since the last action, its pair and
// its point and normal; the logs are the events the world reported when this test was written.
std::vector<std::string> SleepAndWakeEvents(int substeps, bool farMover) {
  World t;
  std::vector<std::string> log;
  std::vector<std::pair<KRN_BodyID, char>> names;
  int since = 0;
  auto name = [&](KRN_BodyID id) {
    for (auto& [n, c] : names)
      if (n == id) return c;
    return '?';
  };
  auto box = [&](char c, std::array<float, 3> half, std::array<float, 3> pos, int motion) {
    KRN_BodyID id = t.Box(half, pos, motion);
    names.push_back({id, c});
    return id;
  };
  // Components that print as zero print without a sign.
  auto tidy = [](float v) { return std::fabs(v) < 0.005f ? 0.0f : v; };
  auto drain = [&] {
    char line[160];
    for (const KRN_ContactEvent& e : t.Drain()) {
      std::snprintf(line, sizeof line, "+%d %s %c-%c p=(%.3f %.3f %.3f) n=(%.2f %.2f %.2f)", since,
                    e.kind == KRN_CONTACT_BEGIN ? "BEGIN" : "END", name(e.body1), name(e.body2), e.point[0],
                    e.point[1], e.point[2], tidy(e.normal[0]), tidy(e.normal[1]), tidy(e.normal[2]));
      log.push_back(line);
    }
  };
  auto step = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(KRN_World_Step(t.w, kDt, substeps), 0);
      ++since;
      drain();
    }
  };
  auto action = [&](const std::string& what) {
    log.push_back(what);
    since = 0;
  };
  auto allAsleep = [&] {
    for (auto& [id, c] : names)
      if (KRN_Body_IsActive(t.w, id)) return false;
    return true;
  };
  auto settle = [&] {
    while (!allAsleep() && since < 400) step(1);
    log.push_back("asleep +" + std::to_string(since));
  };

  box('G', {50, 0.5f, 50}, {0, -0.5f, 0}, KRN_STATIC);
  KRN_BodyID a = box('A', {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, KRN_DYNAMIC);
  box('B', {0.4f, 0.4f, 0.4f}, {0, 1.4f, 0}, KRN_DYNAMIC);
  KRN_BodyID c = box('C', {0.5f, 0.5f, 0.5f}, {4, 0.5f, 0}, KRN_DYNAMIC);
  KRN_BodyID p = box('P', {1, 0.25f, 1}, {8, 1.0f, 0}, KRN_STATIC);
  KRN_BodyID d = box('D', {0.25f, 0.25f, 0.25f}, {8, 1.5f, 0}, KRN_DYNAMIC);
  KRN_BodyID e = box('E', {0.5f, 0.5f, 0.5f}, {-4, 0.5f, 0}, KRN_DYNAMIC);
  if (farMover) {
    KRN_BodyID k = t.Box({0.5f, 0.5f, 0.5f}, {-30, 5, 0}, KRN_KINEMATIC,
                         [](KRN_BodySettings& s) { s.linearVelocity[2] = 3; });
    EXPECT_NE(k, KRN_INVALID_BODY);
  }
  action("land");
  settle();
  action("asleep");
  step(60);
  action("nudge C");
  const float nudge[3] = {0.5f, 0, 0};
  KRN_Body_AddImpulse(t.w, c, nudge);
  settle();
  action("lift E asleep");
  const float lifted[7] = {-4, 3.5f, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, e, lifted, 0);
  step(60);
  EXPECT_EQ(KRN_Body_IsActive(t.w, e), 0);
  action("wake E");
  KRN_Body_Activate(t.w, e);
  settle();
  action("move P away");
  const float away[7] = {100, 1.0f, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, p, away, 0);
  step(60);
  EXPECT_EQ(KRN_Body_IsActive(t.w, d), 0);
  action("wake D");
  KRN_Body_Activate(t.w, d);
  settle();
  action("drop F");
  box('F', {0.3f, 0.3f, 0.3f}, {0, 4.0f, 0}, KRN_DYNAMIC);
  settle();
  action("destroy A");
  KRN_Body_Destroy(t.w, a);
  drain();
  names.erase(names.begin() + 1);  // A: gone, no longer asked whether it sleeps
  settle();
  action("slide C");
  const float slide[6] = {2, 0, 0, 0, 0, 0};
  KRN_Body_SetVelocity(t.w, c, slide);
  step(3);
  action("stop C");
  KRN_Body_Deactivate(t.w, c);
  step(30);
  action("wake C");
  KRN_Body_Activate(t.w, c);
  settle();
  return log;
}

TEST(Contacts, EventsAcrossSleepAndWakeStayTheSame) {
  struct Case {
    int substeps;
    bool farMover;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {1,
       false,
       {
           "land",
           "+1 BEGIN G-A p=(-0.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN A-B p=(-0.400 1.000 -0.400) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-C p=(3.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN P-D p=(7.750 1.250 -0.250) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "asleep +31",
           "asleep",
           "nudge C",
           "asleep +31",
           "lift E asleep",
           "wake E",
           "+1 END G-E p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+48 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "asleep +90",
           "move P away",
           "wake D",
           "+1 END P-D p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+31 BEGIN G-D p=(7.750 0.000 -0.250) n=(0.00 1.00 0.00)",
           "asleep +66",
           "drop F",
           "+39 BEGIN B-F p=(-0.300 1.800 -0.300) n=(0.00 1.00 0.00)",
           "asleep +87",
           "destroy A",
           "+0 END G-A p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+0 END A-B p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+5 END B-F p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+28 BEGIN G-B p=(-0.400 0.000 -0.401) n=(0.00 1.00 0.00)",
           "+29 BEGIN B-F p=(-0.306 0.782 -0.303) n=(0.00 1.00 0.00)",
           "asleep +69",
           "slide C",
           "stop C",
           "wake C",
           "asleep +31",
       }},
      {1,
       true,
       {
           "land",
           "+1 BEGIN G-A p=(-0.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN A-B p=(-0.400 1.000 -0.400) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-C p=(3.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN P-D p=(7.750 1.250 -0.250) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "asleep +31",
           "asleep",
           "nudge C",
           "asleep +31",
           "lift E asleep",
           "wake E",
           "+2 END G-E p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+48 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "asleep +90",
           "move P away",
           "wake D",
           "+2 END P-D p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+31 BEGIN G-D p=(7.750 0.000 -0.250) n=(0.00 1.00 0.00)",
           "asleep +66",
           "drop F",
           "+39 BEGIN B-F p=(-0.300 1.800 -0.300) n=(0.00 1.00 0.00)",
           "asleep +87",
           "destroy A",
           "+0 END G-A p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+0 END A-B p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+5 END B-F p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+28 BEGIN G-B p=(-0.400 0.000 -0.401) n=(0.00 1.00 0.00)",
           "+29 BEGIN B-F p=(-0.306 0.782 -0.303) n=(0.00 1.00 0.00)",
           "asleep +69",
           "slide C",
           "stop C",
           "wake C",
           "asleep +31",
       }},
      {3,
       false,
       {
           "land",
           "+1 BEGIN G-A p=(-0.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN A-B p=(-0.400 1.000 -0.400) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-C p=(3.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN P-D p=(7.750 1.250 -0.250) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "asleep +31",
           "asleep",
           "nudge C",
           "asleep +31",
           "lift E asleep",
           "wake E",
           "+1 END G-E p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+48 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+51 END G-E p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+62 BEGIN G-E p=(-4.499 0.000 -0.496) n=(0.00 1.00 0.00)",
           "asleep +94",
           "move P away",
           "wake D",
           "+2 END P-D p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+31 BEGIN G-D p=(7.750 0.000 -0.250) n=(0.00 1.00 0.00)",
           "asleep +64",
           "drop F",
           "+38 BEGIN B-F p=(-0.300 1.800 -0.300) n=(0.00 1.00 0.00)",
           "+42 END B-F p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+49 BEGIN B-F p=(-0.298 1.800 -0.293) n=(0.00 1.00 0.00)",
           "asleep +82",
           "destroy A",
           "+0 END G-A p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+0 END A-B p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+12 END B-F p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+28 BEGIN G-B p=(-0.401 0.000 -0.400) n=(0.00 1.00 0.00)",
           "+28 BEGIN B-F p=(-0.307 0.782 -0.294) n=(0.00 1.00 0.00)",
           "asleep +70",
           "slide C",
           "stop C",
           "wake C",
           "asleep +31",
       }},
      {3,
       true,
       {
           "land",
           "+1 BEGIN G-A p=(-0.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN A-B p=(-0.400 1.000 -0.400) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-C p=(3.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+1 BEGIN P-D p=(7.750 1.250 -0.250) n=(0.00 1.00 0.00)",
           "+1 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "asleep +31",
           "asleep",
           "nudge C",
           "asleep +31",
           "lift E asleep",
           "wake E",
           "+2 END G-E p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+48 BEGIN G-E p=(-4.500 0.000 -0.500) n=(0.00 1.00 0.00)",
           "+51 END G-E p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+62 BEGIN G-E p=(-4.499 0.000 -0.496) n=(0.00 1.00 0.00)",
           "asleep +94",
           "move P away",
           "wake D",
           "+2 END P-D p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+31 BEGIN G-D p=(7.750 0.000 -0.250) n=(0.00 1.00 0.00)",
           "asleep +64",
           "drop F",
           "+38 BEGIN B-F p=(-0.300 1.800 -0.300) n=(0.00 1.00 0.00)",
           "+42 END B-F p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+49 BEGIN B-F p=(-0.298 1.800 -0.293) n=(0.00 1.00 0.00)",
           "asleep +82",
           "destroy A",
           "+0 END G-A p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+0 END A-B p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+12 END B-F p=(0.000 0.000 0.000) n=(0.00 0.00 0.00)",
           "+28 BEGIN G-B p=(-0.401 0.000 -0.400) n=(0.00 1.00 0.00)",
           "+28 BEGIN B-F p=(-0.307 0.782 -0.294) n=(0.00 1.00 0.00)",
           "asleep +70",
           "slide C",
           "stop C",
           "wake C",
           "asleep +31",
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.substeps << " substeps, far mover " << k.farMover);
    const std::vector<std::string> got = SleepAndWakeEvents(k.substeps, k.farMover);
    EXPECT_EQ(got, k.want);
  }
}

// The collision pass in which a body falls asleep has looked at its pairs: what it found counts. A
// box about to sleep (Bullet's "wants deactivation") is teleported without waking against a wall:
// the pass that puts it to sleep finds the touch, and the begin comes in that step. Teleported
// back off the wall the same way, the pass that sends it back to sleep loses the touch while it
// sleeps: kept until it wakes, then ended at the second step after waking like any contact that
// went while its body slept.
TEST(Contacts, ThePassThatPutsABodyToSleepCounts) {
  World t;
  t.Ground();
  KRN_BodyID wall = t.Box({0.4f, 1, 1}, {2, 1, 0}, KRN_STATIC);
  KRN_BodyID box = t.Box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, KRN_DYNAMIC);
  btRigidBody* rb = t.w->Find(box)->rb;
  // Steps until the box will sleep in the next pass; its begin with the ground comes on the way.
  auto toTheEdgeOfSleep = [&] {
    for (int i = 0; i < 200 && rb->getActivationState() != WANTS_DEACTIVATION; ++i) t.Step();
    ASSERT_EQ(rb->getActivationState(), WANTS_DEACTIVATION);
  };
  toTheEdgeOfSleep();
  ASSERT_EQ(t.Drain().size(), 1u);
  const float atWall[7] = {1.1f, 0.5f, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, box, atWall, 0);
  t.Step();
  ASSERT_EQ(KRN_Body_IsActive(t.w, box), 0) << "the box did not fall asleep in that pass";
  auto ev = t.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_BEGIN);
  EXPECT_TRUE(ev[0].body1 == wall || ev[0].body2 == wall);
  // Awake again and back on the edge of sleep, still at the wall.
  KRN_Body_Activate(t.w, box);
  toTheEdgeOfSleep();
  EXPECT_TRUE(t.Drain().empty());
  const float offWall[7] = {0, 0.5f, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, box, offWall, 0);
  t.Step();
  ASSERT_EQ(KRN_Body_IsActive(t.w, box), 0);
  t.Step(30);
  EXPECT_TRUE(t.Drain().empty()) << "a contact lost while its body slept ended before the body woke";
  KRN_Body_Activate(t.w, box);
  t.Step();
  EXPECT_TRUE(t.Drain().empty()) << "ended at the first step after waking";
  t.Step();
  ev = t.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_END);
  EXPECT_TRUE(ev[0].body1 == wall || ev[0].body2 == wall);
}

// A box asleep on its support (a static platform, or a box that sleeps on the ground with it), woken
// and thrown off: its contact with the support ends, before anything else it reports, and its next
// landing begins a contact again, on the ground beside the support or, thrown straight up, back on
// the support it left. At one and at three substeps, whether the support stays asleep or not.
TEST(Contacts, ThrownOffItsSupportEndsThenLandsAgain) {
  struct Case {
    const char* what;
    bool dynamicSupport;
    float throwV[3];
    bool backOnSupport;
  };
  const Case cases[] = {
      {"off a platform sideways", false, {4, 3, 0}, false},
      {"up from a platform", false, {0, 4, 0}, true},
      {"off a sleeping box sideways", true, {4, 3, 0}, false},
      {"up from a sleeping box", true, {0, 4, 0}, true},
  };
  for (int substeps : {1, 3})
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << ", " << substeps << " substeps");
      World t;
      const KRN_BodyID ground = t.Ground();
      const KRN_BodyID support = k.dynamicSupport ? t.Box({1, 0.5f, 1}, {0, 0.5f, 0}, KRN_DYNAMIC)
                                                  : t.Box({1, 0.5f, 1}, {0, 0.5f, 0}, KRN_STATIC);
      const KRN_BodyID box = t.Box({0.25f, 0.25f, 0.25f}, {0, 1.25f, 0}, KRN_DYNAMIC);
      auto step = [&] { ASSERT_EQ(KRN_World_Step(t.w, kDt, substeps), 0); };
      for (int i = 0; i < 300 && (KRN_Body_IsActive(t.w, box) || KRN_Body_IsActive(t.w, support)); ++i)
        step();
      ASSERT_EQ(KRN_Body_IsActive(t.w, box), 0) << "the box never fell asleep";
      ASSERT_EQ(KRN_Body_IsActive(t.w, support), 0);
      for (int i = 0; i < 30; ++i) step();
      t.Drain();

      KRN_Body_Activate(t.w, box);
      const float thrown[6] = {k.throwV[0], k.throwV[1], k.throwV[2], 0, 0, 0};
      KRN_Body_SetVelocity(t.w, box, thrown);
      // The box's own events, in order, until it lands again (at most 3 s).
      std::vector<KRN_ContactEvent> mine;
      int ended = -1;
      for (int i = 0; i < 180; ++i) {
        step();
        for (const KRN_ContactEvent& e : t.Drain())
          if (e.body1 == box || e.body2 == box) mine.push_back(e);
        if (ended < 0 && !mine.empty()) ended = i + 1;
        if (std::count_if(mine.begin(), mine.end(), [](auto& e) { return e.kind == KRN_CONTACT_BEGIN; }))
          break;
      }
      auto other = [&](const KRN_ContactEvent& e) { return e.body1 == box ? e.body2 : e.body1; };
      ASSERT_EQ(mine.size(), 2u) << "expected one end, then one begin";
      EXPECT_EQ(mine[0].kind, KRN_CONTACT_END);
      EXPECT_EQ(other(mine[0]), support);
      EXPECT_LE(ended, 2) << "the end came late";
      EXPECT_EQ(mine[1].kind, KRN_CONTACT_BEGIN);
      EXPECT_EQ(other(mine[1]), k.backOnSupport ? support : ground);
      EXPECT_NEAR(std::fabs(mine[1].normal[1]), 1.0f, 0.05f) << "lands flat";
    }
}

TEST(Contacts, DrainInBatches) {
  World t;
  t.Ground();
  std::vector<KRN_BodyID> boxes;
  for (int i = 0; i < 300; ++i)
    boxes.push_back(t.Box({0.2f, 0.2f, 0.2f}, {float(i % 20) - 10, 0.2f, float(i / 20) - 8}, KRN_DYNAMIC));
  t.Step();
  KRN_ContactEvent buf[256];
  EXPECT_EQ(KRN_World_DrainContacts(t.w, buf, 256), 256);
  EXPECT_EQ(KRN_World_DrainContacts(t.w, buf, 256), 44);
  EXPECT_EQ(KRN_World_DrainContacts(t.w, buf, 256), 0);
  EXPECT_EQ(KRN_World_DrainContacts(t.w, buf, 0), 0);
  KRN_Body_Destroy(t.w, boxes[7]);
  ASSERT_EQ(KRN_World_DrainContacts(t.w, buf, 256), 1);
  EXPECT_EQ(buf[0].kind, KRN_CONTACT_END);
}

TEST(Bodies, KinematicPlatformCarriesABox) {
  World t;
  t.Ground();
  KRN_BodyID platform = t.Box({2, 0.1f, 2}, {0, 1, 0}, KRN_KINEMATIC);
  KRN_BodyID box = t.Box({0.25f, 0.25f, 0.25f}, {0, 1.35f, 0}, KRN_DYNAMIC);
  t.Step(60);
  float offset = 0;
  for (int i = 1; i <= 120; ++i) {
    float to[7] = {i * kDt * 1.0f, 1, 0, 0, 0, 0, 1};
    KRN_Body_MoveKinematic(t.w, platform, to, kDt);
    ASSERT_EQ(KRN_World_Step(t.w, kDt, 2), 0);
    // Friction needs a moment to bring the box up to speed; after that it rides along.
    if (i == 60) offset = t.Transform(platform)[0] - t.Transform(box)[0];
  }
  EXPECT_NEAR(t.Transform(platform)[0], 2.0f, 1e-3f);
  EXPECT_NEAR(t.Transform(platform)[0] - t.Transform(box)[0], offset, 2e-3f);
  EXPECT_LT(offset, 0.15f);
  EXPECT_NEAR(t.Velocity(box)[0], 1.0f, 0.01f);
  EXPECT_NEAR(t.Transform(box)[1], 1.35f, 0.01f);
  EXPECT_NEAR(t.Velocity(platform)[0], 1.0f, 1e-3f);
}

// A kinematic body reaches its target after the step whatever the substeps, and keeps moving at
// that velocity afterwards.
TEST(Bodies, KinematicMoveAcrossSubsteps) {
  World t;
  KRN_BodyID k = t.Box({0.5f, 0.5f, 0.5f}, {0, 0, 0}, KRN_KINEMATIC);
  const float s = std::sqrt(0.5f);
  float to[7] = {1, 0, 0, 0, 0, s, s};  // quarter turn about z
  KRN_Body_MoveKinematic(t.w, k, to, kDt);
  ASSERT_EQ(KRN_World_Step(t.w, kDt, 4), 0);
  auto at = t.Transform(k);
  EXPECT_NEAR(at[0], 1, 1e-4f);
  EXPECT_NEAR(at[5], s, 1e-4f);
  EXPECT_NEAR(t.Velocity(k)[0], 60, 1e-2f);
  ASSERT_EQ(KRN_World_Step(t.w, kDt, 3), 0);
  EXPECT_NEAR(t.Transform(k)[0], 2, 1e-3f);
}

// A force lasts the whole step, however many substeps it has.
TEST(Bodies, ForceActsOverTheWholeStep) {
  World t;
  KRN_World_SetGravity(t.w, std::array<float, 3>{0, 0, 0}.data());
  KRN_BodyID id =
      t.Box({0.5f, 0.5f, 0.5f}, {0, 0, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) { s.linearDamping = 0; });
  float f[3] = {60000, 0, 0};  // 1000 kg: 60 m/s^2 for 1/60 s gives 1 m/s
  KRN_Body_AddForce(t.w, id, f);
  ASSERT_EQ(KRN_World_Step(t.w, kDt, 4), 0);
  EXPECT_NEAR(t.Velocity(id)[0], 1.0f, 1e-3f);
  ASSERT_EQ(KRN_World_Step(t.w, kDt, 4), 0);
  EXPECT_NEAR(t.Velocity(id)[0], 1.0f, 1e-3f) << "the force is gone after its step";
  // Static and kinematic bodies take no force.
  KRN_BodyID k = t.Box({0.5f, 0.5f, 0.5f}, {5, 0, 0}, KRN_KINEMATIC);
  KRN_Body_AddImpulse(t.w, k, f);
  EXPECT_EQ(t.Velocity(k)[0], 0);
}

TEST(Bodies, FastThinBoxDoesNotTunnelWithContinuousCollision) {
  for (int continuous : {0, 1}) {
    World t;
    KRN_World_SetGravity(t.w, std::array<float, 3>{0, 0, 0}.data());
    t.Box({0.05f, 2, 2}, {5, 0, 0}, KRN_STATIC);  // wall 10 cm thick
    static int ccd;
    ccd = continuous;
    KRN_BodyID bullet = t.Box({0.02f, 0.3f, 0.3f}, {0.3f, 0, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) {
      s.continuous = ccd;
      s.linearVelocity[0] = 300;
    });
    t.Step(10);
    float x = t.Transform(bullet)[0];
    if (continuous) {
      EXPECT_LT(x, 5.0f) << "passed the wall";
    } else {
      EXPECT_GT(x, 5.0f) << "this scene should tunnel without continuous collision";
    }
  }
}

TEST(Bodies, SettingsRules) {
  World t;
  // Motion 7 counts as dynamic; a zero quaternion and (0, 0, 0, 2) are the identity.
  KRN_BodyID odd = t.Box({0.5f, 0.5f, 0.5f}, {0, 10, 0}, 7, [](KRN_BodySettings& s) { s.transform[6] = 0; });
  EXPECT_EQ(t.Transform(odd)[6], 1.0f);
  float two[7] = {0, 10, 0, 0, 0, 0, 2};
  KRN_Body_SetTransform(t.w, odd, two, 1);
  EXPECT_FLOAT_EQ(t.Transform(odd)[6], 1.0f);
  t.Step(10);
  EXPECT_LT(t.Transform(odd)[1], 10.0f);
  // Non-finite numbers never reach the simulation.
  KRN_BodyID bad = t.Box({0.5f, 0.5f, 0.5f}, {NAN, 0, 0}, KRN_DYNAMIC);
  EXPECT_EQ(bad, KRN_INVALID_BODY);
  float inf[3] = {INFINITY, 0, 0};
  KRN_Body_AddForce(t.w, odd, inf);
  KRN_Body_AddImpulse(t.w, odd, inf);
  EXPECT_EQ(KRN_World_Step(t.w, NAN, 1), 0);
  t.Step();
  for (float v : t.Velocity(odd)) EXPECT_TRUE(std::isfinite(v));
  // Locked degrees of freedom stay locked.
  KRN_BodyID slider = t.Box({0.5f, 0.5f, 0.5f}, {5, 10, 0}, KRN_DYNAMIC,
                            [](KRN_BodySettings& s) { s.allowedDOFs = KRN_DOF_TRANSLATION_X; });
  float v[6] = {1, 1, 1, 1, 1, 1};
  KRN_Body_SetVelocity(t.w, slider, v);
  t.Step(10);
  auto sv = t.Velocity(slider);
  EXPECT_NEAR(sv[0], 1, 0.01f);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(sv[i], 0) << i;
  EXPECT_EQ(t.Transform(slider)[1], 10.0f);
}

// Friction combines as the geometric mean, restitution as the larger value.
TEST(Bodies, MaterialsCombine) {
  World t;
  t.Box({50, 0.5f, 50}, {0, -0.5f, 0}, KRN_STATIC, [](KRN_BodySettings& s) {
    s.friction = 1;
    s.restitution = 1;
  });
  KRN_BodyID slider = t.Box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) {
    s.friction = 0.25f;  // with the ground's 1: 0.5, a deceleration of 4.905 m/s^2
    s.linearDamping = 0;
    s.linearVelocity[0] = 5;
  });
  KRN_BodyID ball = t.Add(KRN_Shape_Sphere(0.5f), {10, 3, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) {
    s.linearDamping = 0;  // restitution 0 against the ground's 1 still bounces fully
  });
  t.Step(30);
  EXPECT_NEAR(t.Velocity(slider)[0], 5 - 0.5f * 9.81f * 0.5f, 0.1f);
  float top = 0;
  bool bounced = false;
  for (int i = 0; i < 90; ++i) {
    t.Step();
    float vy = t.Velocity(ball)[1];
    bounced = bounced || vy > 1;
    if (bounced) top = std::max(top, t.Transform(ball)[1]);
  }
  EXPECT_TRUE(bounced);
  EXPECT_GT(top, 2.5f);
}

// A sensor reports a dynamic body passing through it and does not stop it.
TEST(Bodies, SensorsDetectWithoutSolving) {
  World t;
  KRN_BodyID sensor = t.Box({2, 0.5f, 2}, {0, 0, 0}, KRN_STATIC, [](KRN_BodySettings& s) { s.sensor = 1; });
  KRN_BodyID rock = t.Box({0.2f, 0.2f, 0.2f}, {0, 2, 0}, KRN_DYNAMIC);
  t.Step(60);
  EXPECT_LT(t.Transform(rock)[1], -1.0f);
  auto ev = t.Drain();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_BEGIN);
  EXPECT_EQ(ev[1].kind, KRN_CONTACT_END);
  EXPECT_TRUE(ev[0].body1 == sensor || ev[0].body2 == sensor);
  EXPECT_TRUE(ev[0].body1 == rock || ev[0].body2 == rock);
}

TEST(Bodies, SleepControl) {
  World t;
  t.Ground();
  KRN_BodyID box = t.Box({0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}, KRN_DYNAMIC);
  t.Step(2);
  KRN_Body_Deactivate(t.w, box);
  EXPECT_EQ(KRN_Body_IsActive(t.w, box), 0);
  float moved[7] = {1, 0.5f, 0, 0, 0, 0, 1};
  KRN_Body_SetTransform(t.w, box, moved, 0);
  EXPECT_EQ(KRN_Body_IsActive(t.w, box), 0);
  EXPECT_EQ(t.Transform(box)[0], 1.0f);
  KRN_Body_Activate(t.w, box);
  EXPECT_EQ(KRN_Body_IsActive(t.w, box), 1);
  // A body that may not sleep stays awake even after being put to sleep and woken.
  KRN_BodyID restless =
      t.Box({0.5f, 0.5f, 0.5f}, {5, 0.5f, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) { s.allowSleeping = 0; });
  KRN_Body_Deactivate(t.w, restless);
  KRN_Body_Activate(t.w, restless);
  t.Step(120);
  EXPECT_EQ(KRN_Body_IsActive(t.w, restless), 1);
  EXPECT_EQ(KRN_Body_IsActive(t.w, box), 0);
}

// The awake list is kept as bodies wake and sleep rather than found by asking every body, so it
// is checked against every body's own answer through each way a body wakes or sleeps: Bullet's
// islands, calls of the interface, a character's push, destruction, a reused slot, and bodies
// Bullet holds as static (kinematic, dynamic without volume).
TEST(World, ActiveBodiesAreExactlyTheAwakeOnes) {
  World t;
  std::vector<KRN_BodyID> ids;  // every body ever made, gone ones included
  auto made = [&](KRN_BodyID id) {
    ids.push_back(id);
    return id;
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<KRN_BodyID> want;
    for (KRN_BodyID id : ids)
      if (KRN_Body_IsActive(t.w, id)) want.push_back(id);
    const int n = KRN_World_ActiveBodies(t.w, nullptr, 0);
    std::vector<KRN_BodyID> got(std::size_t(n) + 1, KRN_INVALID_BODY);
    ASSERT_EQ(KRN_World_ActiveBodies(t.w, got.data(), n), n);
    EXPECT_EQ(got[std::size_t(n)], KRN_INVALID_BODY) << "wrote past the count";
    got.pop_back();
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  };
  const std::array<float, 3> cube{0.5f, 0.5f, 0.5f};
  made(t.Ground());
  KRN_BodyID lower = made(t.Box(cube, {0, 0.5f, 0}, KRN_DYNAMIC));
  KRN_BodyID upper = made(t.Box(cube, {0, 1.5f, 0}, KRN_DYNAMIC));
  KRN_BodyID lone = made(t.Box(cube, {5, 0.5f, 0}, KRN_DYNAMIC));
  made(t.Box(cube, {-5, 0.5f, 0}, KRN_DYNAMIC, [](KRN_BodySettings& s) { s.allowSleeping = 0; }));
  KRN_BodyID platform = made(t.Box({1, 0.1f, 1}, {10, 3, 0}, KRN_KINEMATIC));
  float v[] = {20, 2, 0, 21, 2, 0, 21, 2, 1};
  uint32_t tri[] = {0, 2, 1};
  KRN_BodyID sheet = made(t.Add(KRN_Shape_Mesh(v, 3, tri, 1), {0, 0, 0}, KRN_DYNAMIC));
  check("before any step");
  t.Step(120);
  ASSERT_FALSE(KRN_Body_IsActive(t.w, lower) || KRN_Body_IsActive(t.w, upper) ||
               KRN_Body_IsActive(t.w, lone));
  check("settled");

  float nudge[3] = {0, 0, 0.1f};
  KRN_Body_AddImpulse(t.w, lone, nudge);
  check("woken by a call, before the step");
  KRN_Body_Deactivate(t.w, lone);
  check("put to sleep by a call");
  float to[7] = {10.1f, 3, 0, 0, 0, 0, 1};
  KRN_Body_MoveKinematic(t.w, platform, to, kDt);
  check("kinematic body moved");
  KRN_Body_Activate(t.w, sheet);
  check("dynamic body without volume woken");

  // A box dropped on the sleeping stack wakes it through Bullet's islands, not through a call.
  made(t.Box(cube, {0, 4, 0}, KRN_DYNAMIC));
  bool stackWoke = false;
  for (int i = 0; i < 60; ++i) {
    t.Step();
    stackWoke = stackWoke || KRN_Body_IsActive(t.w, lower);
    check("dropping onto the stack");
  }
  EXPECT_TRUE(stackWoke);
  t.Step(180);
  ASSERT_FALSE(KRN_Body_IsActive(t.w, upper));
  check("settled again");

  // A character walking into the sleeping lone box wakes it during its own update.
  const float h = 0.6f;
  KRN_Shape* capsule = KRN_Shape_Capsule(h, 0.3f);
  float at[3] = {4.1f, 0.92f, 0}, walk[3] = {6, 0, 0};
  KRN_Character* c = KRN_Character_New(t.w, capsule, at, 0.8f, 0.3f);
  KRN_Shape_Release(capsule);
  ids.push_back(KRN_Character_InnerBody(c));
  t.Step(40);
  ASSERT_FALSE(KRN_Body_IsActive(t.w, lone));
  KRN_Character_SetVelocity(c, walk);
  KRN_Character_Update(c, kDt, 0.3f);
  EXPECT_TRUE(KRN_Body_IsActive(t.w, lone));
  check("pushed by a character");
  KRN_Character_Delete(c);
  check("character gone");

  // Destroying the lower box wakes the one on it. The awake upper box's slot is then taken at
  // once by a static body and by a kinematic one, the lower's by a dynamic one.
  KRN_Body_Destroy(t.w, lower);
  EXPECT_TRUE(KRN_Body_IsActive(t.w, upper));
  check("support destroyed");
  KRN_Body_Destroy(t.w, upper);
  check("an awake body gone");
  KRN_BodyID wall = made(t.Box(cube, {0, 0.5f, 8}, KRN_STATIC));
  check("an awake body's slot taken by a static body");
  KRN_Body_Destroy(t.w, wall);
  made(t.Box(cube, {0, 3, 8}, KRN_KINEMATIC));
  made(t.Box(cube, {0, 0.5f, -8}, KRN_DYNAMIC));
  check("slots taken by a kinematic and a dynamic body");
  KRN_Body_Destroy(t.w, platform);
  check("a kinematic body gone");
  t.Step(3);
  check("stepped after the changes");
}

TEST(World, FullWorldIsReportedAndIdsNeverAlias) {
  KRN_World* w = KRN_World_New(2);
  KRN_BodySettings s;
  KRN_BodySettings_Default(&s);
  float h[3] = {0.5f, 0.5f, 0.5f};
  s.shape = KRN_Shape_Box(h);
  KRN_BodyID a = KRN_Body_Create(w, &s);
  KRN_BodyID b = KRN_Body_Create(w, &s);
  EXPECT_NE(a, b);
  EXPECT_EQ(KRN_Body_Create(w, &s), KRN_INVALID_BODY);
  KRN_Body_Destroy(w, a);
  s.transform[1] = 7;
  KRN_BodyID c = KRN_Body_Create(w, &s);
  ASSERT_NE(c, KRN_INVALID_BODY);
  EXPECT_NE(c, a) << "a new body must not answer to a destroyed body's id";
  float t[7];
  KRN_Body_GetTransform(w, a, t);
  EXPECT_EQ(t[1], 0);
  KRN_Body_Destroy(w, a);  // stale: c survives
  KRN_Body_GetTransform(w, c, t);
  EXPECT_EQ(t[1], 7);
  KRN_Shape_Release(s.shape);  // the bodies keep the shape alive
  KRN_World_Step(w, kDt, 1);
  KRN_World_Delete(w);
  KRN_World* none = KRN_World_New(0);
  s.shape = KRN_Shape_Box(h);
  EXPECT_EQ(KRN_Body_Create(none, &s), KRN_INVALID_BODY);
  KRN_Shape_Release(s.shape);
  KRN_World_Delete(none);
}

// Queries over a ground box whose top is y = 0, a wall at x = 2, a sensor, a mesh patch at
// x in [10, 14] (y = 1), and a box offset within its shape at x = -10.
struct QueryScene : World {
  static KRN_Shape* Patch() {
    float v[] = {10, 1, -2, 14, 1, -2, 14, 1, 2, 10, 1, 2};
    uint32_t idx[] = {0, 2, 1, 0, 3, 2};
    return KRN_Shape_Mesh(v, 4, idx, 2);
  }
  static KRN_Shape* OffsetBox() {
    float h[3] = {0.5f, 0.5f, 0.5f}, up[3] = {0, 3, 0};
    KRN_Shape* box = KRN_Shape_Box(h);
    KRN_Shape* moved = KRN_Shape_Offset(box, up);
    KRN_Shape_Release(box);
    return moved;
  }
  KRN_BodyID ground = Ground();
  KRN_BodyID patch = Add(Patch(), {0, 0, 0}, KRN_STATIC);
  KRN_BodyID lifted = Add(OffsetBox(), {-10, 0, 0}, KRN_STATIC);
  KRN_BodyID wall = Box({0.5f, 2, 2}, {2.5f, 2, 0}, KRN_STATIC);
  KRN_BodyID sensor =
      Box({0.5f, 0.5f, 0.5f}, {-5, 1, 0}, KRN_STATIC, [](KRN_BodySettings& s) { s.sensor = 1; });
};

TEST(Queries, Rays) {
  QueryScene q;
  struct Case {
    const char* name;
    std::array<float, 3> origin, dir;
    KRN_BodyID ignore;
    int hit;
    KRN_BodyID body;
    float fraction;
    std::array<float, 3> normal;
  };
  const Case cases[] = {
      {"down onto ground", {0, 5, 0}, {0, -10, 0}, KRN_INVALID_BODY, 1, q.ground, 0.5f, {0, 1, 0}},
      {"ignoring the ground", {0, 5, 0}, {0, -10, 0}, q.ground, 0, 0, 0, {}},
      {"too short", {0, 5, 0}, {0, -4, 0}, KRN_INVALID_BODY, 0, 0, 0, {}},
      {"into the wall", {0, 1, 0}, {4, 0, 0}, KRN_INVALID_BODY, 1, q.wall, 0.5f, {-1, 0, 0}},
      {"inside the wall", {2.5f, 1, 0}, {4, 0, 0}, KRN_INVALID_BODY, 1, q.wall, 0, {}},
      {"sensors are hit", {-5, 5, 0}, {0, -10, 0}, KRN_INVALID_BODY, 1, q.sensor, 0.35f, {0, 1, 0}},
      {"onto the mesh", {12, 5, 0}, {0, -8, 0}, KRN_INVALID_BODY, 1, q.patch, 0.5f, {0, 1, 0}},
      {"inside an offset shape", {-10, 3.2f, 0}, {0, 5, 0}, KRN_INVALID_BODY, 1, q.lifted, 0, {}},
      {"under an offset shape", {-10, 1, 0}, {0, 5, 0}, KRN_INVALID_BODY, 1, q.lifted, 0.3f, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    KRN_RayHit hit{};
    hit.body = 12345;
    int got = KRN_World_CastRay(q.w, c.origin.data(), c.dir.data(), c.ignore, &hit);
    ASSERT_EQ(got, c.hit) << c.name;
    if (!got) {
      EXPECT_EQ(hit.body, 12345u) << c.name << ": out is left alone on a miss";
      continue;
    }
    EXPECT_EQ(hit.body, c.body) << c.name;
    EXPECT_NEAR(hit.fraction, c.fraction, 1e-3f) << c.name;
    if (c.normal != std::array<float, 3>{}) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit.normal[i], c.normal[i], 1e-3f) << c.name;
    }
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(hit.point[i], c.origin[i] + hit.fraction * c.dir[i], 1e-4f) << c.name;
  }
  World empty;
  KRN_RayHit hit;
  float o[3] = {0, 0, 0}, d[3] = {0, -1, 0};
  EXPECT_EQ(KRN_World_CastRay(empty.w, o, d, KRN_INVALID_BODY, &hit), 0);
}

TEST(Queries, CapsuleOverlap) {
  QueryScene q;
  struct Case {
    const char* name;
    std::array<float, 3> center;
    float radius, height;
    KRN_BodyID ignore;
    int want;
  };
  const Case cases[] = {
      {"resting exactly on the ground", {0, 0.9f, 0}, 0.3f, 1.8f, KRN_INVALID_BODY, 0},
      {"sunk 1 cm", {0, 0.89f, 0}, 0.3f, 1.8f, KRN_INVALID_BODY, 1},
      {"sunk 4 mm", {0, 0.896f, 0}, 0.3f, 1.8f, KRN_INVALID_BODY, 0},
      {"sunk but ground ignored", {0, 0.89f, 0}, 0.3f, 1.8f, q.ground, 0},
      {"short capsule sunk", {0, 0.29f, 0}, 0.3f, 0.5f, KRN_INVALID_BODY, 1},
      {"in the air", {0, 3, 0}, 0.3f, 1.8f, KRN_INVALID_BODY, 0},
      {"inside the sensor only", {-5, 1.5f, 0}, 0.3f, 0.8f, KRN_INVALID_BODY, 0},
      {"into the wall", {1.8f, 2, 0}, 0.3f, 1.8f, KRN_INVALID_BODY, 1},
      {"on the mesh", {12, 1.9f, 0}, 0.3f, 1.8f, KRN_INVALID_BODY, 0},
      {"sunk into the mesh", {12, 1.85f, 0}, 0.3f, 1.8f, KRN_INVALID_BODY, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KRN_World_OverlapCapsule(q.w, c.center.data(), c.radius, c.height, c.ignore), c.want) << c.name;
}

TEST(Queries, CapsuleSweep) {
  QueryScene q;
  struct Case {
    const char* name;
    std::array<float, 3> center, delta;
    KRN_BodyID ignore;
    int hit;
    KRN_BodyID body;
    float fraction;
    std::array<float, 3> normal;
  };
  const Case cases[] = {
      {"towards the wall", {0, 2, 0}, {4, 0, 0}, KRN_INVALID_BODY, 1, q.wall, 0.425f, {-1, 0, 0}},
      {"towards it, wall ignored", {0, 2, 0}, {4, 0, 0}, q.wall, 0, 0, 0, {}},
      {"along the touching wall", {1.7f, 2, -1}, {0, 0, 2}, KRN_INVALID_BODY, 0, 0, 0, {}},
      {"into the touching wall", {1.7f, 2, 0}, {1, 0, 0}, KRN_INVALID_BODY, 1, q.wall, 0, {-1, 0, 0}},
      {"along the ground it rests on", {0, 0.9f, 0}, {1, 0, 0}, KRN_INVALID_BODY, 0, 0, 0, {}},
      {"down onto the ground", {0, 3, 0}, {0, -4, 0}, KRN_INVALID_BODY, 1, q.ground, 0.525f, {0, 1, 0}},
      {"through the sensor", {-5, 3, 0}, {0, -1.5f, 0}, KRN_INVALID_BODY, 0, 0, 0, {}},
      {"starting sunk into the ground", {0, 0.8f, 0}, {1, 0, 0}, KRN_INVALID_BODY, 1, q.ground, 0, {0, 1, 0}},
      {"down onto the mesh", {12, 3, 0}, {0, -2, 0}, KRN_INVALID_BODY, 1, q.patch, 0.55f, {0, 1, 0}},
      {"along the mesh it rests on", {11, 1.9f, 0}, {2, 0, 0}, KRN_INVALID_BODY, 0, 0, 0, {}},
      {"starting sunk into the mesh", {12, 1.85f, 0}, {1, 0, 0}, KRN_INVALID_BODY, 1, q.patch, 0, {0, 1, 0}},
      {"into the mesh it rests on", {12, 1.9f, 0}, {0, -1, 0}, KRN_INVALID_BODY, 1, q.patch, 0, {0, 1, 0}},
      {"along the mesh, just above it", {11, 1.95f, 0}, {2, 0, 0}, KRN_INVALID_BODY, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    KRN_RayHit hit{};
    int got = KRN_World_SweepCapsule(q.w, c.center.data(), c.delta.data(), 0.3f, 1.8f, c.ignore, &hit);
    ASSERT_EQ(got, c.hit) << c.name << " body " << hit.body << " fraction " << hit.fraction;
    if (!got) continue;
    EXPECT_EQ(hit.body, c.body) << c.name;
    EXPECT_NEAR(hit.fraction, c.fraction, 2e-3f) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit.normal[i], c.normal[i], 1e-2f) << c.name;
  }
}

// The distance between a convex shape at `at` and a triangle, as Bullet's own narrow phase finds
// it (negative when they overlap).
float GjkDistance(const btConvexShape& shape, const btVector3& at, const btMatrix3x3& basis,
                  const btVector3* t) {
  btTriangleShape tri(t[0], t[1], t[2]);
  tri.setMargin(0);
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver epa;
  btGjkPairDetector gjk(&shape, &tri, &simplex, &epa);
  btGjkPairDetector::ClosestPointInput in;
  in.m_transformA = btTransform(basis, at);
  in.m_transformB.setIdentity();
  btPointCollector out;
  gjk.getClosestPoints(in, out, nullptr);
  return out.m_hasResult ? out.m_distance : -1.0f;
}

TEST(Queries, TriangleCullingNeverHidesANearTriangle) {
  // Random triangles around capsules and boxes, at rest and moving: whatever the test calls clear
  // must stay further than the clearance all the way, by Bullet's own distance: a guard on the
  // segment-triangle distance (a missed crossing, a flipped edge normal).
  btCapsuleShape capsule(0.3f, 1.2f);
  btBoxShape box(btVector3(0.4f, 0.2f, 0.3f));
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> pos(-1.2f, 1.2f), size(0.05f, 2.0f), move(-0.6f, 0.6f),
      turn(-3.1f, 3.1f);
  const float clearance = 0.05f;
  int clear = 0, near = 0;
  for (int i = 0; i < 4000; ++i) {
    const btConvexShape& shape = i % 4 == 3 ? static_cast<const btConvexShape&>(box) : capsule;
    const btMatrix3x3 basis(btQuaternion(btVector3(pos(rng), pos(rng), pos(rng)).normalized(), turn(rng)));
    const btVector3 from(pos(rng), pos(rng), pos(rng));
    const btVector3 to = i % 2 == 0 ? from : from + btVector3(move(rng), move(rng), move(rng));
    const btVector3 corner(pos(rng), pos(rng), pos(rng));
    const btVector3 t[3] = {corner, corner + btVector3(size(rng), pos(rng) * 0.3f, 0),
                            corner + btVector3(pos(rng) * 0.3f, pos(rng) * 0.3f, size(rng))};
    if (!krn::ClearOfTriangle(shape, basis, from, to, t, clearance)) {
      ++near;
      continue;
    }
    ++clear;
    for (int k = 0; k <= 20; ++k) {
      const btVector3 at = from.lerp(to, float(k) / 20);
      ASSERT_GT(GjkDistance(shape, at, basis, t), clearance - 1e-3f) << "case " << i << " step " << k;
    }
  }
  // Both answers occur, so the check above has something to hold.
  EXPECT_GT(clear, 500);
  EXPECT_GT(near, 500);
  // A triangle in the capsule's own ground plane but a metre beside it is clear, though the
  // capsule rests within the clearance of its plane.
  const btVector3 beside[3] = {{1.3f, 0, -1}, {2.3f, 0, -1}, {1.3f, 0, 1}};
  EXPECT_TRUE(krn::ClearOfTriangle(capsule, btMatrix3x3::getIdentity(), btVector3(0, 0.92f, 0),
                                   btVector3(0, 0.92f, 0), beside, clearance));
  const btVector3 under[3] = {{-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}};
  EXPECT_FALSE(krn::ClearOfTriangle(capsule, btMatrix3x3::getIdentity(), btVector3(0, 0.92f, 0),
                                    btVector3(0, 0.92f, 0), under, clearance));
  // Standing through the middle of a wide triangle: both ends and all edges are far, yet it touches.
  const btVector3 wide[3] = {{-3, 0, -3}, {3, 0, -3}, {0, 0, 3}};
  EXPECT_FALSE(krn::ClearOfTriangle(capsule, btMatrix3x3::getIdentity(), btVector3(0, 0, 0),
                                    btVector3(0, 0, 0), wide, clearance));
}

// Bullet's own answer for one triangle: the convex cast its mesh sweep runs per triangle.
struct BulletTriangleCast : btTriangleConvexcastCallback {
  using btTriangleConvexcastCallback::btTriangleConvexcastCallback;
  btScalar reportHit(const btVector3& normal, const btVector3& point, btScalar fraction, int, int) override {
    hit = true;
    this->fraction = fraction;
    this->normal = normal;
    this->point = point;
    return fraction;
  }
  bool hit = false;
  float fraction = 1;
  btVector3 normal{0, 0, 0}, point{0, 0, 0};
};

TEST(Queries, CapsuleTriangleSweepAgreesWithBulletsConvexCast) {
  // Random capsules (upright and tilted) and spheres swept at random triangles with a margin: the
  // exact sweep must find a hit where Bullet's convex cast does, at the same fraction (within the
  // casts' millimetre over the motion's length), with the same normal and touching point.
  // Grazing cases, where the two may honestly differ, are counted and must stay rare.
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> pos(-1.5f, 1.5f), size(0.1f, 2.5f), move(-2.0f, 2.0f),
      turn(-3.1f, 3.1f), unit(0, 1);
  const float margin = 0.04f;
  int hits = 0, misses = 0, grazes = 0, unknown = 0;
  const int cases = 3000;
  for (int i = 0; i < cases; ++i) {
    const float radius = 0.1f + 0.4f * unit(rng), height = i % 5 == 4 ? 0.0f : 0.2f + 1.6f * unit(rng);
    btCapsuleShape capsule(radius, std::max(height, 1e-3f));
    btSphereShape sphere(radius);
    const btConvexShape* shape =
        i % 5 == 4 ? static_cast<const btConvexShape*>(&sphere) : static_cast<const btConvexShape*>(&capsule);
    const btMatrix3x3 basis =
        i % 3 == 0
            ? btMatrix3x3::getIdentity()
            : btMatrix3x3(btQuaternion(btVector3(pos(rng), pos(rng), pos(rng)).normalized(), turn(rng)));
    const btVector3 from(pos(rng) * 2, pos(rng) * 2, pos(rng) * 2);
    const btVector3 corner(pos(rng), pos(rng), pos(rng));
    btVector3 t[3] = {corner, corner + btVector3(size(rng), pos(rng) * 0.5f, pos(rng) * 0.5f),
                      corner + btVector3(pos(rng) * 0.5f, pos(rng) * 0.5f, size(rng))};
    // Mostly aimed at a point of the triangle (or just beside it), sometimes anywhere.
    const float u = unit(rng), v = unit(rng) * (1 - u);
    const btVector3 aim =
        t[0] + (t[1] - t[0]) * u + (t[2] - t[0]) * v + btVector3(move(rng), move(rng), move(rng)) * 0.2f;
    const btVector3 delta =
        i % 4 == 0 ? btVector3(move(rng), move(rng), move(rng)) : (aim - from) * (0.3f + 1.2f * unit(rng));
    // The mesh's own placement: the exact sweep works in mesh space like the callback does.
    const btTransform meshToWorld(btQuaternion(btVector3(0, 1, 0), 0.3f * float(i % 7)),
                                  btVector3(0.1f * float(i % 3), 0, -0.2f));
    const btTransform fromT(basis, meshToWorld * from), toT(basis, meshToWorld * (from + delta));
    BulletTriangleCast ref(shape, fromT, toT, meshToWorld, margin);
    ref.m_allowedPenetration = 0;
    ref.processTriangle(t, 0, 0);

    btVector3 axis(0, 0, 0);
    if (shape == &capsule)
      axis = (meshToWorld.getBasis().inverse() * basis) * btVector3(0, capsule.getHalfHeight(), 0);
    krn::TriangleHit mine;
    const krn::SweepAnswer answer =
        krn::SweepCapsuleTriangle(from - axis, from + axis, delta, t, radius, margin, 0, mine);
    if (answer == krn::SweepAnswer::Unknown) {
      // The core starts through the triangle: the mover asks Bullet then, so nothing to compare.
      ++unknown;
      continue;
    }
    const bool got = answer == krn::SweepAnswer::Hit;
    const float len = delta.length();
    if (got != ref.hit) {
      // Only a graze may tell them apart: the motion barely closes on the triangle there.
      const btVector3 n = got ? mine.normal : meshToWorld.getBasis().inverse() * ref.normal.normalized();
      EXPECT_LT(std::fabs(n.dot(delta)), 0.05f * len) << "case " << i << " mine " << got;
      ++grazes;
      continue;
    }
    if (!got) {
      ++misses;
      continue;
    }
    ++hits;
    const btVector3 normal = meshToWorld.getBasis() * mine.normal, point = meshToWorld * mine.point;
    const float closing = std::max(-normal.dot(meshToWorld.getBasis() * delta), 1e-3f);
    EXPECT_NEAR(mine.fraction, ref.fraction, 2e-3f / closing + 1e-4f) << "case " << i;
    EXPECT_GT(normal.dot(ref.normal.normalized()), 0.99f) << "case " << i;
    EXPECT_LT((point - ref.point).length(), 0.02f) << "case " << i;
  }
  EXPECT_GT(hits, cases / 10);
  EXPECT_GT(misses, cases / 10);
  EXPECT_LT(grazes, cases / 100);
  EXPECT_LT(unknown, cases / 10);
}

}  // namespace
