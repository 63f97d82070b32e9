#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "korrin/internal/krn/krn.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = std::numbers::pi_v<float>;
using V3 = std::array<float, 3>;

// A world with flat ground at y = 0 and helpers that drive characters the way the physics plugin
// does: walking velocity, gravity only while airborne, update, then a world step.
struct Scene {
  KRN_World* w = KRN_World_New(1024);
  std::vector<KRN_Character*> chars;
  KRN_BodyID ground = KRN_INVALID_BODY;

  Scene() { ground = Box({50, 0.5f, 50}, {0, -0.5f, 0}); }
  ~Scene() {
    for (KRN_Character* c : chars) KRN_Character_Delete(c);
    KRN_World_Delete(w);
  }

  KRN_BodyID Body(KRN_Shape* shape, V3 pos, int motion, float rotZ = 0, float gravityFactor = 1,
                  float mass = 0) {
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = shape;
    for (int i = 0; i < 3; ++i) s.transform[i] = pos[i];
    s.transform[5] = std::sin(rotZ / 2);
    s.transform[6] = std::cos(rotZ / 2);
    s.motion = motion;
    s.gravityFactor = gravityFactor;
    s.mass = mass;
    KRN_BodyID id = KRN_Body_Create(w, &s);
    KRN_Shape_Release(shape);
    return id;
  }
  KRN_BodyID Box(V3 half, V3 pos, int motion = KRN_STATIC, float rotZ = 0) {
    return Body(KRN_Shape_Box(half.data()), pos, motion, rotZ);
  }

  // A standing person: capsule 1.8 m tall, radius 0.3, centre 0.9 m above its feet.
  KRN_Character* Person(V3 pos, float maxSlope = kPi / 4) {
    KRN_Shape* s = KRN_Shape_Capsule(0.6f, 0.3f);
    KRN_Character* c = KRN_Character_New(w, s, pos.data(), maxSlope, 0.3f);
    KRN_Shape_Release(s);
    chars.push_back(c);
    return c;
  }
  void Delete(KRN_Character* c) {
    std::erase(chars, c);
    KRN_Character_Delete(c);
  }

  static V3 Pos(const KRN_Character* c) {
    V3 p;
    KRN_Character_GetPosition(c, p.data());
    return p;
  }
  static V3 Vel(const KRN_Character* c) {
    V3 v;
    KRN_Character_GetVelocity(c, v.data());
    return v;
  }
  static bool Grounded(const KRN_Character* c, float maxSlope = kPi / 4) {
    V3 n;
    KRN_Character_GetGroundNormal(c, n.data());
    return KRN_Character_IsSupported(c) && n[1] >= std::cos(maxSlope) - 0.001f;
  }

  // One fixed step of walking at `walk` (horizontal, m/s).
  void Walk(KRN_Character* c, V3 walk, float stepUp = 0.3f, int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      V3 v = Vel(c), g;
      KRN_World_GetGravity(w, g.data());
      if (Grounded(c) && v[1] <= 0) {
        V3 gv;
        KRN_Character_GetGroundVelocity(c, gv.data());
        v = {walk[0], gv[1], walk[2]};
      } else {
        v = {walk[0] + g[0] * kDt, v[1] + g[1] * kDt, walk[2] + g[2] * kDt};
      }
      KRN_Character_SetVelocity(c, v.data());
      KRN_Character_Update(c, kDt, stepUp);
      ASSERT_EQ(KRN_World_Step(w, kDt, 1), 0);
    }
  }

  std::vector<KRN_ContactEvent> Drain() {
    std::vector<KRN_ContactEvent> all(512);
    all.resize(size_t(KRN_World_DrainContacts(w, all.data(), 512)));
    return all;
  }
};

// Where a standing person's centre rests on a floor at height y: half its height plus the gap
// the mover keeps.
float Rest(float y) { return y + 0.9f + 0.02f; }

TEST(Character, StandsStillAndWalksOnFlatGround) {
  Scene s;
  KRN_Character* c = s.Person({0, 0.95f, 0});
  s.Walk(c, {0, 0, 0}, 0.3f, 30);
  ASSERT_TRUE(KRN_Character_IsSupported(c));
  float y = Scene::Pos(c)[1];
  EXPECT_NEAR(y, Rest(0), 0.02f);
  V3 n;
  KRN_Character_GetGroundNormal(c, n.data());
  EXPECT_NEAR(n[1], 1, 1e-3f);

  s.Walk(c, {2, 0, 0}, 0.3f, 60);  // one second at 2 m/s
  V3 p = Scene::Pos(c);
  EXPECT_NEAR(p[0], 2, 0.05f);
  EXPECT_NEAR(p[1], y, 0.005f);
  EXPECT_TRUE(KRN_Character_IsSupported(c));
  EXPECT_NEAR(Scene::Vel(c)[0], 2, 1e-3f);
}

// A person standing still on a platform finds out at once when the platform is moved away or
// removed, although it stands exactly where it stood.
TEST(Character, StandingStillNoticesItsStaticGroundGoing) {
  const char* ways[] = {"moved", "destroyed"};
  for (const char* way : ways) {
    Scene s;
    KRN_BodyID platform = s.Box({1, 0.1f, 1}, {5, 1, 0});
    KRN_Character* c = s.Person({5, Rest(1.1f), 0});
    s.Walk(c, {0, 0, 0}, 0.3f, 30);
    ASSERT_TRUE(Scene::Grounded(c)) << way;
    if (way == ways[0]) {
      const float away[7] = {50, 1, 0, 0, 0, 0, 1};
      KRN_Body_SetTransform(s.w, platform, away, 0);
    } else {
      KRN_Body_Destroy(s.w, platform);
    }
    s.Walk(c, {0, 0, 0});
    EXPECT_FALSE(KRN_Character_IsSupported(c)) << way;
    s.Walk(c, {0, 0, 0}, 0.3f, 90);
    EXPECT_TRUE(Scene::Grounded(c)) << way;
    EXPECT_NEAR(Scene::Pos(c)[1], Rest(0), 0.02f) << way;
  }
}

TEST(Character, InTheAirWithoutVelocityStaysPutUnderEitherUpdate) {
  Scene s;
  KRN_Character* a = s.Person({0, 5, 0});
  KRN_Character* b = s.Person({3, 5, 0});
  for (int i = 0; i < 30; ++i) {
    KRN_Character_Update(a, kDt, 0.3f);
    KRN_Character_UpdateControlled(b, kDt);
  }
  EXPECT_EQ(Scene::Pos(a), (V3{0, 5, 0}));
  EXPECT_EQ(Scene::Pos(b), (V3{3, 5, 0}));
  EXPECT_FALSE(KRN_Character_IsSupported(a));
}

TEST(Character, SlidesAlongAWallItWalksInto) {
  Scene s;
  s.Box({0.5f, 2, 10}, {3, 2, 0});  // wall face at x = 2.5
  KRN_Character* c = s.Person({0, Rest(0), 0});
  s.Walk(c, {3, 0, 3}, 0.3f, 60);
  V3 p = Scene::Pos(c);
  EXPECT_LE(p[0], 2.5f - 0.3f);
  EXPECT_GT(p[0], 2.5f - 0.3f - 0.05f);
  EXPECT_GT(p[2], 2.7f);  // kept walking along the wall
  EXPECT_NEAR(Scene::Vel(c)[0], 0, 1e-3f);
  EXPECT_TRUE(KRN_Character_IsSupported(c));
}

// A ramp rising along +x from x = 1, as a triangle mesh.
KRN_BodyID Ramp(Scene& s, float angle) {
  float top = 12 * std::tan(angle);
  float v[] = {1, 0, -5, 1, 0, 5, 13, top, 5, 13, top, -5};
  uint32_t idx[] = {0, 1, 2, 0, 2, 3};
  return s.Body(KRN_Shape_Mesh(v, 4, idx, 2), {0, 0, 0}, KRN_STATIC);
}

TEST(Character, ClimbsSlopesUpToItsMaximumAngle) {
  struct Case {
    float degrees;
    bool climbs;
  } cases[] = {{20, true}, {40, true}, {50, false}, {70, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.degrees);
    Scene s;
    Ramp(s, k.degrees * kPi / 180);
    KRN_Character* c = s.Person({0, Rest(0), 0});
    s.Walk(c, {2, 0, 0}, 0.3f, 120);
    V3 p = Scene::Pos(c);
    if (k.climbs) {
      EXPECT_GT(p[0], 3.5f);
      EXPECT_GT(p[1], Rest(0) + 0.8f);
      EXPECT_TRUE(Scene::Grounded(c));
    } else {
      EXPECT_LT(p[0], 1.5f);
      EXPECT_LT(p[1], Rest(0) + 0.35f);
    }
  }
}

TEST(Character, ClimbsAStepNoHigherThanItsStepHeight) {
  struct Case {
    float stepUp;
    bool climbs;
  } cases[] = {{0.4f, true}, {0.2f, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stepUp);
    Scene s;
    s.Box({5, 0.15f, 5}, {6, 0.15f, 0});  // a 0.3 m kerb from x = 1
    KRN_Character* c = s.Person({0, Rest(0), 0});
    s.Walk(c, {1.5f, 0, 0}, k.stepUp, 90);
    V3 p = Scene::Pos(c);
    if (k.climbs) {
      EXPECT_GT(p[0], 2);
      EXPECT_NEAR(p[1], Rest(0.3f), 0.03f);
      EXPECT_TRUE(KRN_Character_IsSupported(c));
    } else {
      EXPECT_LT(p[0], 1);
      EXPECT_NEAR(p[1], Rest(0), 0.03f);
    }
  }
}

TEST(Character, FallsUnderGravityAndLands) {
  Scene s;
  KRN_Character* c = s.Person({0, 4, 0});
  s.Walk(c, {0, 0, 0}, 0.3f, 1);
  EXPECT_FALSE(KRN_Character_IsSupported(c));
  EXPECT_NEAR(Scene::Vel(c)[1], -9.81f * kDt, 1e-4f);
  s.Walk(c, {0, 0, 0}, 0.3f, 10);
  EXPECT_NEAR(Scene::Vel(c)[1], -9.81f * kDt * 11, 1e-3f);  // the caller's gravity, nothing more
  s.Walk(c, {0, 0, 0}, 0.3f, 60);
  EXPECT_TRUE(KRN_Character_IsSupported(c));
  EXPECT_NEAR(Scene::Pos(c)[1], Rest(0), 0.02f);
  EXPECT_NEAR(Scene::Vel(c)[1], 0, 1e-3f);  // landing stops the fall
}

TEST(Character, FollowsTheFloorDownALowLedgeButNotAHighOne) {
  struct Case {
    float drop;
    bool supported;
  } cases[] = {{0.3f, true}, {1.0f, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.drop);
    Scene s;
    // A raised floor ending at x = 1 beside the ground.
    s.Box({5, k.drop / 2, 5}, {-4, k.drop / 2, 0});
    KRN_Character* c = s.Person({0.5f, Rest(k.drop), 0});
    s.Walk(c, {0, 0, 0}, 0.3f, 5);
    ASSERT_TRUE(KRN_Character_IsSupported(c));
    // 1 m at 2 m/s carries the capsule wholly past the edge.
    bool alwaysSupported = true;
    for (int i = 0; i < 30; ++i) {
      s.Walk(c, {2, 0, 0}, 0.3f, 1);
      alwaysSupported = alwaysSupported && KRN_Character_IsSupported(c);
    }
    EXPECT_EQ(alwaysSupported, k.supported);
    if (k.supported) {
      EXPECT_NEAR(Scene::Pos(c)[1], Rest(0), 0.03f);
    }
  }
}

TEST(Character, FastMotionDoesNotTunnel) {
  Scene s;
  s.Box({5, 0.025f, 5}, {0, 10, 0});   // thin floor at y = 10
  s.Box({0.025f, 5, 5}, {20, 5, 20});  // thin wall at x = 20
  KRN_Character* fall = s.Person({0, 15, 0});
  KRN_Character* run = s.Person({10, Rest(0), 20});
  V3 down{0, -300, 0}, side{200, 0, 0};
  for (int i = 0; i < 10; ++i) {
    KRN_Character_SetVelocity(fall, down.data());
    KRN_Character_UpdateControlled(fall, kDt);
    KRN_Character_SetVelocity(run, side.data());
    KRN_Character_UpdateControlled(run, kDt);
  }
  EXPECT_GT(Scene::Pos(fall)[1], 10 + 0.9f);
  EXPECT_LT(Scene::Pos(run)[0], 20 - 0.3f);
}

TEST(Character, ControlledUpdateMovesByTheVelocityAlone) {
  Scene s;
  KRN_Character* c = s.Person({0, Rest(0), 0});
  V3 up{0, 2, 0};
  for (int i = 0; i < 30; ++i) {
    KRN_Character_SetVelocity(c, up.data());
    KRN_Character_UpdateControlled(c, kDt);
  }
  EXPECT_NEAR(Scene::Pos(c)[1], Rest(0) + 1, 1e-3f);
}

TEST(Character, WeightPressesOnDynamicGroundOnlyInTheNormalUpdate) {
  for (bool controlled : {false, true}) {
    SCOPED_TRACE(controlled);
    Scene s;
    // A weightless plank of 400 kg hanging in the air.
    KRN_BodyID plank =
        s.Body(KRN_Shape_Box(std::array<float, 3>{1, 0.05f, 1}.data()), {0, 3, 0}, KRN_DYNAMIC, 0, 0);
    KRN_Character* c = s.Person({0, 3.05f + Rest(0), 0});
    V3 still{0, 0, 0};
    for (int i = 0; i < 10; ++i) {
      KRN_Character_SetVelocity(c, still.data());
      if (controlled)
        KRN_Character_UpdateControlled(c, kDt);
      else
        KRN_Character_Update(c, kDt, 0.3f);
      ASSERT_EQ(KRN_World_Step(s.w, kDt, 1), 0);
    }
    EXPECT_TRUE(KRN_Character_IsSupported(c));
    std::array<float, 6> v;
    KRN_Body_GetVelocity(s.w, plank, v.data());
    if (controlled)
      EXPECT_NEAR(v[1], 0, 1e-4f);
    else  // 70 kg of weight for 1/6 s
      EXPECT_NEAR(v[1], -70 * 9.81f / 6 / 400, 0.03f);
  }
}

TEST(Character, PushesALightBoxItWalksInto) {
  Scene s;
  // 5 kg: its friction holds less than the 100 N a character pushes with.
  KRN_BodyID box = s.Body(KRN_Shape_Box(std::array<float, 3>{0.25f, 0.5f, 0.25f}.data()), {1.5f, 0.5f, 0},
                          KRN_DYNAMIC, 0, 1, 5);
  KRN_Character* c = s.Person({0, Rest(0), 0});
  s.Walk(c, {1.5f, 0, 0}, 0.3f, 90);
  std::array<float, 7> t;
  KRN_Body_GetTransform(s.w, box, t.data());
  EXPECT_GT(t[0], 1.8f);
}

TEST(Character, InnerBodyFollowsAndDynamicBodiesMeetIt) {
  Scene s;
  KRN_Character* c = s.Person({0, Rest(0), 0});
  KRN_BodyID inner = KRN_Character_InnerBody(c);
  ASSERT_NE(inner, KRN_INVALID_BODY);
  s.Walk(c, {1, 0, 0}, 0.3f, 30);
  std::array<float, 7> t;
  KRN_Body_GetTransform(s.w, inner, t.data());
  V3 p = Scene::Pos(c);
  EXPECT_NEAR(t[0], p[0], 1e-4f);
  EXPECT_NEAR(t[1], p[1], 1e-4f);
  // A ball dropped on the head comes to rest on it.
  KRN_BodyID ball = s.Body(KRN_Shape_Sphere(0.2f), {p[0], p[1] + 2, 0}, KRN_DYNAMIC);
  s.Walk(c, {0, 0, 0}, 0.3f, 90);
  KRN_Body_GetTransform(s.w, ball, t.data());
  EXPECT_GT(t[1], p[1] + 0.9f);
  KRN_RayHit hit;
  float from[3] = {p[0], 5, 0}, dir[3] = {0, -10, 0};
  ASSERT_TRUE(KRN_World_CastRay(s.w, from, dir, ball, &hit));
  EXPECT_EQ(hit.body, inner);
}

TEST(Character, ContactsWithStaticBodiesBeginAndEndAtOnce) {
  Scene s;
  KRN_BodyID wall = s.Box({0.5f, 2, 5}, {2, 2, 0});  // face at x = 1.5
  KRN_Character* c = s.Person({0, Rest(0), 0});
  KRN_BodyID inner = KRN_Character_InnerBody(c);
  s.Walk(c, {0, 0, 0}, 0.3f, 2);
  auto ev = s.Drain();
  ASSERT_EQ(ev.size(), 1u);  // the ground
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_BEGIN);
  EXPECT_EQ(ev[0].body1, inner);
  EXPECT_EQ(ev[0].body2, s.ground);

  s.Walk(c, {2, 0, 0}, 0.3f, 45);
  ev = s.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_BEGIN);
  EXPECT_EQ(ev[0].body1, inner);
  EXPECT_EQ(ev[0].body2, wall);
  EXPECT_NEAR(ev[0].normal[0], -1, 1e-3f);
  s.Walk(c, {2, 0, 0}, 0.3f, 10);  // pressing on: no more events
  EXPECT_TRUE(s.Drain().empty());

  s.Walk(c, {-2, 0, 0}, 0.3f, 1);
  ev = s.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_END);
  EXPECT_EQ(ev[0].body2 == wall || ev[0].body1 == wall, true);

  // Deleting the character ends its ground contact and removes its inner body.
  s.Delete(c);
  ev = s.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_END);
  float from[3] = {-2, 5, 0}, dir[3] = {0, -10, 0};
  KRN_RayHit hit;
  ASSERT_TRUE(KRN_World_CastRay(s.w, from, dir, KRN_INVALID_BODY, &hit));
  EXPECT_EQ(hit.body, s.ground);
  EXPECT_EQ(KRN_Body_IsActive(s.w, inner), 0);
}

// An update finds the bodies near it once, around where it starts; a query that reaches past that
// region still meets what is there. Teleported into a block, the person is pushed out by 0.4 m
// towards a wall it then stands 1 cm from: the same update reports touching the wall.
TEST(Character, AnUpdatePushedPastWhereItStartedStillMeetsWhatIsThere) {
  Scene s;
  s.Box({0.5f, 1.5f, 1}, {-0.4f, 1.5f, 0});                    // block: faces at x = -0.9 and 0.1
  KRN_BodyID wall = s.Box({0.5f, 1.5f, 1}, {1.21f, 1.5f, 0});  // face at x = 0.71
  KRN_Character* c = s.Person({-3, Rest(0), 0});
  s.Walk(c, {0, 0, 0}, 0.3f, 5);
  s.Drain();
  const float inBlock[3] = {0, Rest(0), 0};
  KRN_Character_SetPosition(c, inBlock);
  s.Walk(c, {0, 0, 0});
  EXPECT_NEAR(Scene::Pos(c)[0], 0.4f, 0.005f);
  bool wallBegan = false;
  for (const KRN_ContactEvent& e : s.Drain())
    wallBegan |= e.kind == KRN_CONTACT_BEGIN && (e.body1 == wall || e.body2 == wall);
  EXPECT_TRUE(wallBegan);
}

// What an update finds near it holds for that update alone: a block that appears beside a person
// standing still is felt at the next updates, and the person is pushed out of it.
TEST(Character, EachUpdateMeetsBodiesThatAppearedSinceTheLast) {
  Scene s;
  KRN_Character* c = s.Person({0, Rest(0), 0});
  s.Walk(c, {0, 0, 0}, 0.3f, 10);
  const float x = Scene::Pos(c)[0];
  s.Box({0.5f, 1.5f, 1}, {-0.6f, 1.5f, 0});  // face at x = -0.1: 0.2 m into the person
  s.Walk(c, {0, 0, 0}, 0.3f, 3);
  EXPECT_NEAR(Scene::Pos(c)[0] - x, 0.2f, 0.005f);
}

TEST(Character, WalkingOverManyTrianglesKeepsOneContact) {
  Scene s;
  // A fine mesh floor 0.5 m above the ground: 40 x 40 cells of 0.25 m.
  std::vector<float> v;
  std::vector<uint32_t> idx;
  for (int z = 0; z <= 40; ++z)
    for (int x = 0; x <= 40; ++x) v.insert(v.end(), {x * 0.25f - 5, 0.5f, z * 0.25f - 5});
  for (uint32_t z = 0; z < 40; ++z)
    for (uint32_t x = 0; x < 40; ++x) {
      uint32_t a = z * 41 + x, b = a + 1, c = a + 41, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  KRN_BodyID floor = s.Body(KRN_Shape_Mesh(v.data(), int(v.size() / 3), idx.data(), int(idx.size() / 3)),
                            {0, 0, 0}, KRN_STATIC);
  KRN_Character* c = s.Person({-3, Rest(0.5f), -3});
  s.Walk(c, {2, 0, 1.5f}, 0.3f, 120);
  auto ev = s.Drain();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, KRN_CONTACT_BEGIN);
  EXPECT_EQ(ev[0].body2, floor);
  EXPECT_NEAR(Scene::Pos(c)[1], Rest(0.5f), 0.02f);
}

TEST(Character, StandsOnAWalkableSlopeAndSlidesDownASteepOne) {
  struct Case {
    float degrees;
    bool slides;
  } cases[] = {{30, false}, {60, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.degrees);
    Scene s;
    Ramp(s, k.degrees * kPi / 180);
    float a = k.degrees * kPi / 180;
    // Dropped onto the ramp 3 m along it.
    KRN_Character* c = s.Person({4, 3 * std::tan(a) + 1.5f, 0});
    s.Walk(c, {0, 0, 0}, 0.3f, 90);
    V3 p = Scene::Pos(c);
    if (k.slides) {
      // Slowly: the walking velocity resets the sideways part of the slide every step.
      EXPECT_LT(p[0], 3.8f);
      EXPECT_FALSE(Scene::Grounded(c));
    } else {
      EXPECT_NEAR(p[0], 4, 0.05f);
      EXPECT_TRUE(Scene::Grounded(c));
    }
  }
}

TEST(Character, TwoCharactersDoNotWalkThroughEachOther) {
  Scene s;
  KRN_Character* a = s.Person({0, Rest(0), 0});
  KRN_Character* b = s.Person({3, Rest(0), 0});
  for (int i = 0; i < 90; ++i) {
    s.Walk(a, {1.5f, 0, 0}, 0.3f, 1);
    s.Walk(b, {-1.5f, 0, 0}, 0.3f, 1);
  }
  EXPECT_GE(Scene::Pos(b)[0] - Scene::Pos(a)[0], 0.6f - 0.01f);
}

TEST(Character, CrowdInAClutteredRoomNeverLeavesItNorSinks) {
  Scene s;
  // A 10 m room with a crate, a kerb, a ramp and a low beam in it.
  s.Box({0.5f, 2, 6}, {-5.5f, 2, 0});
  s.Box({0.5f, 2, 6}, {5.5f, 2, 0});
  s.Box({6, 2, 0.5f}, {0, 2, -5.5f});
  s.Box({6, 2, 0.5f}, {0, 2, 5.5f});
  s.Box({0.5f, 0.5f, 0.5f}, {2, 0.5f, 2});
  s.Box({1.5f, 0.15f, 1}, {-2, 0.15f, -3});
  s.Box({0.2f, 0.2f, 3}, {0, 1.6f, 0});
  s.Box({2, 0.1f, 1}, {-2, 0.5f, 2}, KRN_STATIC, 0.35f);
  std::vector<KRN_Character*> crowd;
  for (int i = 0; i < 8; ++i) crowd.push_back(s.Person({-3.5f + i, Rest(0) + 0.05f, (i % 2) ? 3.5f : -1}));
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8 & 0xffff; };
  std::vector<V3> walk(crowd.size());
  for (int t = 0; t < 600; ++t) {
    if (t % 40 == 0)
      for (V3& w : walk) {
        float a = float(next()) / 65536.0f * 2 * kPi, speed = 1 + float(next() % 5);
        w = {speed * std::cos(a), 0, speed * std::sin(a)};
      }
    for (size_t i = 0; i < crowd.size(); ++i) s.Walk(crowd[i], walk[i], 0.3f, 1);
    for (KRN_Character* c : crowd) {
      V3 p = Scene::Pos(c);
      ASSERT_LT(std::abs(p[0]), 5 - 0.3f + 1e-3f) << t;
      ASSERT_LT(std::abs(p[2]), 5 - 0.3f + 1e-3f) << t;
      ASSERT_GT(p[1], 0.9f - 1e-3f) << t;
    }
  }
}

TEST(Character, WorksWithoutAnInnerBodyInAFullWorld) {
  KRN_World* w = KRN_World_New(1);
  KRN_BodySettings b;
  KRN_BodySettings_Default(&b);
  float h[3] = {50, 0.5f, 50};
  b.shape = KRN_Shape_Box(h);
  b.transform[1] = -0.5f;
  b.motion = KRN_STATIC;
  ASSERT_NE(KRN_Body_Create(w, &b), KRN_INVALID_BODY);
  KRN_Shape_Release(b.shape);
  KRN_Shape* cap = KRN_Shape_Capsule(0.6f, 0.3f);
  float pos[3] = {0, 2, 0};
  KRN_Character* c = KRN_Character_New(w, cap, pos, kPi / 4, 0.3f);
  KRN_Shape_Release(cap);
  EXPECT_EQ(KRN_Character_InnerBody(c), KRN_INVALID_BODY);
  float v[3] = {0, -5, 0};
  for (int i = 0; i < 60; ++i) {
    KRN_Character_SetVelocity(c, v);
    KRN_Character_Update(c, kDt, 0.3f);
  }
  EXPECT_TRUE(KRN_Character_IsSupported(c));
  KRN_ContactEvent ev[4];
  EXPECT_EQ(KRN_World_DrainContacts(w, ev, 4), 0);
  KRN_Character_Delete(c);
  KRN_World_Delete(w);
}

TEST(Character, RidesARisingPlatform) {
  Scene s;
  KRN_BodyID lift = s.Box({2, 0.1f, 2}, {0, 1, 0}, KRN_KINEMATIC);
  KRN_Character* c = s.Person({0, 1.1f + Rest(0), 0});
  for (int i = 0; i < 60; ++i) {
    std::array<float, 7> t;
    KRN_Body_GetTransform(s.w, lift, t.data());
    t[1] += 0.5f * kDt;
    KRN_Body_MoveKinematic(s.w, lift, t.data(), kDt);
    s.Walk(c, {0, 0, 0}, 0.3f, 1);
  }
  V3 gv;
  KRN_Character_GetGroundVelocity(c, gv.data());
  EXPECT_NEAR(gv[1], 0.5f, 1e-3f);
  EXPECT_TRUE(KRN_Character_IsSupported(c));
  EXPECT_NEAR(Scene::Pos(c)[1], 1.1f + 0.5f + Rest(0), 0.03f);
}

TEST(Character, NonFiniteInputsAreIgnored) {
  Scene s;
  KRN_Character* c = s.Person({0, Rest(0), 0});
  float bad[3] = {NAN, 0, 0};
  KRN_Character_SetPosition(c, bad);
  KRN_Character_SetVelocity(c, bad);
  KRN_Character_Update(c, NAN, 0.3f);
  EXPECT_EQ(Scene::Pos(c), (V3{0, Rest(0), 0}));
  KRN_Shape* cap = KRN_Shape_Capsule(0.6f, 0.3f);
  EXPECT_EQ(KRN_Character_New(s.w, cap, bad, 1, 0.3f), nullptr);
  KRN_Shape_Release(cap);
}

// The same below: a lift coming down onto a person in the air pushes it 0.4 m down, past the
// region found around where the update started, onto a floor 0.3 m below its feet that lies only
// in the reach below that region. The same update stands it on that floor.
TEST(Character, AnUpdatePushedBelowWhereItStartedStillMeetsTheFloorThere) {
  Scene s;
  const float y = 10;                                        // the person's centre: feet at 9.1, head at 10.9
  KRN_BodyID floor = s.Box({1, 0.1f, 1}, {0, y - 1.3f, 0});  // top at y - 1.2
  s.Box({1, 0.5f, 1}, {0, y + 1.0f, 0}, KRN_KINEMATIC);      // bottom at y + 0.5
  KRN_Character* c = s.Person({0, y, 0});
  s.Drain();
  s.Walk(c, {0, 0, 0});
  EXPECT_LT(Scene::Pos(c)[1], y - 0.3f) << "pushed down by the lift";
  EXPECT_TRUE(Scene::Grounded(c)) << "at " << Scene::Pos(c)[1];
  bool floorBegan = false;
  for (const KRN_ContactEvent& e : s.Drain())
    floorBegan |= e.kind == KRN_CONTACT_BEGIN && (e.body1 == floor || e.body2 == floor);
  EXPECT_TRUE(floorBegan);
}

}  // namespace
