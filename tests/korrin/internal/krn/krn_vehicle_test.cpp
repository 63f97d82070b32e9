#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "korrin/internal/krn/krn.h"
#include "korrin/internal/krn/vehicle_defaults.h"
#include "korrin/internal/krn/world.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

int LayerOf(KRN_World* w, KRN_BodyID id) {
  krn::Body* b = w->Find(id);
  return b ? krn::InfoLayer(b->rb->getUserIndex2()) : -1;
}

// A flat ground and a 1500 kg car of four default wheels (rear-wheel drive) standing on it.
struct Garage {
  KRN_World* w = KRN_World_New(1024);
  KRN_BodyID ground = KRN_INVALID_BODY;
  ~Garage() { KRN_World_Delete(w); }

  Garage() {
    float h[3] = {200, 0.5f, 200};
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = KRN_Shape_Box(h);
    s.transform[1] = -0.5f;
    s.motion = KRN_STATIC;
    s.friction = 1;
    ground = KRN_Body_Create(w, &s);
    KRN_Shape_Release(s.shape);
  }

  KRN_BodyID Chassis(std::array<float, 3> half, float mass, float y, int motion = KRN_DYNAMIC) {
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = KRN_Shape_Box(half.data());
    s.transform[1] = y;
    s.motion = motion;
    s.mass = mass;
    KRN_BodyID id = KRN_Body_Create(w, &s);
    KRN_Shape_Release(s.shape);
    return id;
  }

  static std::vector<KRN_WheelDesc> CarWheels() {
    std::vector<KRN_WheelDesc> wheels(4);
    const float at[4][3] = {{0.8f, -0.1f, 1.4f},
                            {-0.8f, -0.1f, 1.4f},  // front left, right
                            {0.8f, -0.1f, -1.4f},
                            {-0.8f, -0.1f, -1.4f}};
    for (int i = 0; i < 4; ++i) {
      KRN_WheelDesc_Default(&wheels[i]);
      for (int k = 0; k < 3; ++k) wheels[i].position[k] = at[i][k];
      wheels[i].maxSteer = i < 2 ? 0.6f : 0.0f;
    }
    return wheels;
  }

  KRN_BodyID Car(int tester = KRN_TEST_CYLINDER) {
    KRN_BodyID id = Chassis({0.9f, 0.3f, 2.0f}, 1500, 1.0f);
    KRN_VehicleDesc d;
    KRN_VehicleDesc_Default(&d);
    d.tester = tester;
    auto wheels = CarWheels();
    KRN_Differential rear;
    KRN_Differential_Default(&rear);
    rear.left = 2;
    rear.right = 3;
    EXPECT_EQ(KRN_Vehicle_Create(w, id, &d, wheels.data(), 4, &rear, 1, nullptr, 0), 1);
    return id;
  }

  void Step(int n) {
    for (int i = 0; i < n; ++i) KRN_World_Step(w, kDt, 1);
  }
  std::array<float, 7> Transform(KRN_BodyID id) {
    std::array<float, 7> t{};
    KRN_Body_GetTransform(w, id, t.data());
    return t;
  }
  std::array<float, 4> Status(KRN_BodyID id) {
    std::array<float, 4> s{};
    KRN_Vehicle_GetStatus(w, id, s.data());
    return s;
  }
  std::vector<float> Wheels(KRN_BodyID id) {
    std::vector<float> out(KRN_WHEEL_FLOATS * 8, -99);
    int n = KRN_Vehicle_GetWheels(w, id, out.data(), 8);
    out.resize(size_t(KRN_WHEEL_FLOATS * n));
    return out;
  }
};

// Rotates a body-space direction by the quaternion of a transform.
std::array<float, 3> Rotate(const std::array<float, 7>& t, std::array<float, 3> v) {
  btQuaternion q(t[3], t[4], t[5], t[6]);
  btVector3 r = quatRotate(q, btVector3(v[0], v[1], v[2]));
  return {r.x(), r.y(), r.z()};
}

TEST(Vehicle, CarSettlesOnItsSuspensionAndSleeps) {
  for (int tester : {KRN_TEST_CYLINDER, KRN_TEST_RAY, KRN_TEST_SPHERE}) {
    SCOPED_TRACE(tester);
    Garage g;
    KRN_BodyID car = g.Car(tester);
    EXPECT_EQ(LayerOf(g.w, car), KRN_LAYER_VEHICLE);
    g.Step(120);
    auto t = g.Transform(car);
    // Resting on its springs: somewhat below full extension (0.9 m), well above the bump stop.
    EXPECT_GT(t[1], 0.7f);
    EXPECT_LT(t[1], 0.9f);
    EXPECT_NEAR(Rotate(t, {0, 1, 0})[1], 1.0f, 1e-3f);
    EXPECT_EQ(g.Status(car)[3], 4);
    auto wheels = g.Wheels(car);
    ASSERT_EQ(wheels.size(), 4u * KRN_WHEEL_FLOATS);
    for (int i = 0; i < 4; ++i) {
      const float* wh = &wheels[size_t(i * KRN_WHEEL_FLOATS)];
      EXPECT_EQ(wh[10], 1);
      EXPECT_GT(wh[9], 0.3f);
      EXPECT_LT(wh[9], 0.5f);
      // The wheel sits on the ground: body height + wheel centre = radius.
      EXPECT_NEAR(t[1] + wh[1], 0.3f, 0.04f);
    }
    g.Step(300);
    EXPECT_EQ(KRN_Body_IsActive(g.w, car), 0) << "a car at rest falls asleep";
    // All-zero input leaves it asleep; a little throttle wakes it.
    KRN_Vehicle_SetInput(g.w, car, 0, 0, 0, 0);
    EXPECT_EQ(KRN_Body_IsActive(g.w, car), 0);
    KRN_Vehicle_SetInput(g.w, car, 0.1f, 0, 0, 0);
    EXPECT_EQ(KRN_Body_IsActive(g.w, car), 1);
  }
}

TEST(Vehicle, ThrottleAcceleratesBrakesStop) {
  Garage g;
  KRN_BodyID car = g.Car();
  g.Step(60);
  KRN_Vehicle_SetInput(g.w, car, 1, 0, 0, 0);
  g.Step(300);
  auto s = g.Status(car);
  auto t = g.Transform(car);
  EXPECT_GT(s[2], 8.0f) << "forward speed after 5 s of full throttle";
  EXPECT_GT(t[2], 15.0f);
  EXPECT_NEAR(t[0], 0.0f, 0.5f) << "drives straight";
  EXPECT_GE(s[1], 2) << "the gearbox shifted up";
  EXPECT_GT(s[0], 1000);
  auto wheels = g.Wheels(car);
  EXPECT_GT(wheels[7], 0) << "wheels roll forward";

  KRN_Vehicle_SetInput(g.w, car, 0, 0, 1, 0);
  int steps = 0;
  while (g.Status(car)[2] > 0.05f && steps < 600) {
    g.Step(1);
    ++steps;
  }
  EXPECT_LT(steps, 300) << "stops within 5 s";
  g.Step(60);
  EXPECT_NEAR(g.Status(car)[2], 0.0f, 0.05f) << "and stays stopped";

  // Reverse: negative throttle drives backwards in a reverse gear.
  KRN_Vehicle_SetInput(g.w, car, -1, 0, 0, 0);
  g.Step(120);
  EXPECT_LT(g.Status(car)[2], -2.0f);
  EXPECT_LT(g.Status(car)[1], 0);
}

TEST(Vehicle, SteeringTurnsTheCar) {
  for (float right : {1.0f, -1.0f}) {
    Garage g;
    KRN_BodyID car = g.Car();
    g.Step(30);
    KRN_Vehicle_SetInput(g.w, car, 0.5f, right, 0, 0);
    g.Step(180);
    auto t = g.Transform(car);
    auto fwd = Rotate(t, {0, 0, 1});
    // The vehicle's right is -x: steering right swings its nose (and its path) towards -x.
    EXPECT_LT(fwd[0] * right, -0.3f);
    EXPECT_LT(t[0] * right, -1.0f);
    EXPECT_GT(Rotate(t, {0, 1, 0})[1], 0.95f) << "stays on its wheels";
    auto wheels = g.Wheels(car);
    EXPECT_NEAR(wheels[8], -0.6f * right, 1e-5f) << "front wheel steer angle";
    EXPECT_EQ(wheels[KRN_WHEEL_FLOATS * 2 + 8], 0) << "rear wheels do not steer";
  }
}

TEST(Vehicle, MotorcycleStaysUprightWhileRidingAndTurning) {
  // Plain springs, and the springs of a tuned bike: explicit stiffness, a raked front fork.
  for (bool forked : {false, true}) {
    SCOPED_TRACE(forked);
    Garage g;
    KRN_BodyID bike = g.Chassis({0.15f, 0.25f, 0.8f}, 230, 0.9f);
    KRN_VehicleDesc d;
    KRN_VehicleDesc_Default(&d);
    d.controller = KRN_MOTORCYCLE;
    d.maxTorque = 70;
    KRN_WheelDesc wheels[2];
    for (int i = 0; i < 2; ++i) {
      KRN_WheelDesc_Default(&wheels[i]);
      wheels[i].position[1] = 0.0f;
      wheels[i].position[2] = i == 0 ? 0.7f : -0.7f;
      wheels[i].suspensionMin = 0.2f;
      wheels[i].suspensionMax = 0.45f;
      wheels[i].maxSteer = i == 0 ? 0.5f : 0;
      if (forked) {
        wheels[i].stiffness = 1;
        wheels[i].frequency = 14710;  // N/m: 1.8 Hz for half the bike
        wheels[i].damping = 1560;     // N s/m: ratio 0.6
        wheels[i].suspensionMin = 0.05f;
        wheels[i].suspensionMax = 0.27f;
      }
    }
    if (forked) {  // 30 degrees of rake: the fork extends forwards and down
      wheels[0].suspensionDir[1] = -0.8660254f;
      wheels[0].suspensionDir[2] = 0.5f;
      wheels[0].steeringAxis[1] = 0.8660254f;
      wheels[0].steeringAxis[2] = -0.5f;
    }
    KRN_Differential rear;
    KRN_Differential_Default(&rear);
    rear.right = 1;  // one wheel on the centre line
    rear.ratio = 2.6f;
    ASSERT_EQ(KRN_Vehicle_Create(g.w, bike, &d, wheels, 2, &rear, 1, nullptr, 0), 1);
    KRN_Vehicle_SetInput(g.w, bike, 0.6f, 0, 0, 0);
    for (int i = 0; i < 300; ++i) {
      g.Step(1);
      ASSERT_GT(Rotate(g.Transform(bike), {0, 1, 0})[1], 0.85f) << "fell over at step " << i;
    }
    EXPECT_GT(g.Status(bike)[2], 4.0f);
    EXPECT_GT(g.Transform(bike)[2], 8.0f);
    // Turning: it leans into the turn (towards -x when steering right) and does not fall.
    KRN_Vehicle_SetInput(g.w, bike, 0.4f, 0.3f, 0, 0);
    float leanSum = 0;
    for (int i = 0; i < 180; ++i) {
      g.Step(1);
      auto up = Rotate(g.Transform(bike), {0, 1, 0});
      ASSERT_GT(up[1], std::cos(0.7853982f) - 0.02f) << "fell over at step " << i;
      if (i >= 60) leanSum += up[0];
    }
    auto t = g.Transform(bike);
    EXPECT_LT(Rotate(t, {0, 0, 1})[0], -0.2f) << "turned right";
    EXPECT_LT(leanSum, 0) << "leaned into the turn";
    // Braking to a stop it stays up, and stays stopped.
    KRN_Vehicle_SetInput(g.w, bike, 0, 0, 1, 0);
    for (int i = 0; i < 240; ++i) {
      g.Step(1);
      ASSERT_GT(Rotate(g.Transform(bike), {0, 1, 0})[1], 0.8f) << "fell over braking at step " << i;
    }
    EXPECT_NEAR(g.Status(bike)[2], 0.0f, 0.1f);
  }
}

TEST(Vehicle, CreationRefusals) {
  Garage g;
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  auto wheels = Garage::CarWheels();
  KRN_BodyID dynamic = g.Chassis({1, 0.3f, 2}, 1000, 5);
  KRN_BodyID kinematic = g.Chassis({1, 0.3f, 2}, 1000, 10, KRN_KINEMATIC);
  KRN_BodyID fixed = g.Chassis({1, 0.3f, 2}, 1000, 15, KRN_STATIC);
  struct Case {
    const char* name;
    KRN_BodyID body;
    int wheels;
    void (*spoil)(KRN_VehicleDesc&, KRN_WheelDesc&);
  } cases[] = {
      {"no wheels", dynamic, 0, nullptr},
      {"negative wheel count", dynamic, -3, nullptr},
      {"kinematic body", kinematic, 4, nullptr},
      {"static body", fixed, 4, nullptr},
      {"invalid id", KRN_INVALID_BODY, 4, nullptr},
      {"stale id", dynamic + 5, 4, nullptr},
      {"NaN wheel radius", dynamic, 4, [](KRN_VehicleDesc&, KRN_WheelDesc& w) { w.radius = NAN; }},
      {"infinite torque", dynamic, 4, [](KRN_VehicleDesc& v, KRN_WheelDesc&) { v.maxTorque = INFINITY; }},
      {"NaN up", dynamic, 4, [](KRN_VehicleDesc& v, KRN_WheelDesc&) { v.up[0] = NAN; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRN_VehicleDesc dd = d;
    auto ww = wheels;
    if (c.spoil) c.spoil(dd, ww[3]);
    int layer = LayerOf(g.w, c.body);
    EXPECT_EQ(KRN_Vehicle_Create(g.w, c.body, &dd, ww.data(), c.wheels, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(LayerOf(g.w, c.body), layer);
    EXPECT_EQ(KRN_Vehicle_GetWheels(g.w, c.body, nullptr, 0), 0);
  }
  g.Step(5);  // nothing half-made is stepped
  ASSERT_EQ(KRN_Vehicle_Create(g.w, dynamic, &d, wheels.data(), 4, nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(KRN_Vehicle_Create(g.w, dynamic, &d, wheels.data(), 4, nullptr, 0, nullptr, 0), 0)
      << "one vehicle per body";
  // A non-finite input is ignored, keeping the last good one.
  KRN_Vehicle_SetInput(g.w, dynamic, 0.5f, 0, 0, 0);
  KRN_Vehicle_SetInput(g.w, dynamic, NAN, 0, 0, 0);
  g.Step(60);
  float t[7];
  KRN_Body_GetTransform(g.w, dynamic, t);
  EXPECT_TRUE(std::isfinite(t[1]) && std::isfinite(t[2]));
}

TEST(Vehicle, OddDescriptionsAreClampedNotRefused) {
  Garage g;
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  d.numGears = 12;  // only 8 exist
  for (float& r : d.gears) r = 1.5f;
  d.reverseGear = 3.5f;  // sign ignored
  d.up[0] = d.up[1] = d.up[2] = 0;
  d.forward[0] = d.forward[1] = d.forward[2] = 0;
  auto wheels = Garage::CarWheels();
  wheels[0].suspensionMax = 0.2f;  // below its minimum of 0.3
  for (float& v : wheels[1].wheelForward) v = 0;
  for (float& v : wheels[1].modelRight) v = 0;
  wheels[2].inertia = 0;
  wheels[3].radius = -1;
  KRN_Differential diff;
  KRN_Differential_Default(&diff);
  diff.left = 2;
  diff.right = 4;  // past the last wheel: none
  KRN_AntiRollBar bars[] = {{0, 4, 1000}, {-1, 1, 1000}, {0, 1, 1000}};
  KRN_BodyID car = g.Chassis({0.9f, 0.3f, 2}, 1500, 1.0f);
  ASSERT_EQ(KRN_Vehicle_Create(g.w, car, &d, wheels.data(), 4, &diff, 1, bars, 3), 1);
  float out[KRN_WHEEL_FLOATS * 4];
  for (float& v : out) v = -99;
  EXPECT_EQ(KRN_Vehicle_GetWheels(g.w, car, out, 2), 4) << "count beyond cap";
  EXPECT_EQ(out[KRN_WHEEL_FLOATS * 2], -99) << "nothing past cap";
  EXPECT_FLOAT_EQ(out[9], krn::vehicleDefaults.wheel.suspensionMin) << "max length raised to the minimum";
  // Zero forward and model right fall back to the vehicle's: the pose is the identity.
  EXPECT_NEAR(out[KRN_WHEEL_FLOATS + 6], 1.0f, 1e-6f);
  KRN_Vehicle_SetInput(g.w, car, 1, 0, 0, 0);
  g.Step(240);
  auto s = g.Status(car);
  EXPECT_GT(s[2], 2.0f) << "drives on its left rear wheel";
  EXPECT_LE(s[1], 8);
  float t[7];
  KRN_Body_GetTransform(g.w, car, t);
  for (float v : t) EXPECT_TRUE(std::isfinite(v));
}

TEST(Vehicle, RemovalAndBodyDestructionFreeTheVehicle) {
  Garage g;
  KRN_BodyID car = g.Car();
  g.Step(10);
  KRN_Vehicle_Destroy(g.w, car);
  EXPECT_EQ(LayerOf(g.w, car), KRN_LAYER_MOVING);
  EXPECT_EQ(KRN_Vehicle_GetWheels(g.w, car, nullptr, 0), 0);
  auto s = g.Status(car);
  EXPECT_EQ(s, (std::array<float, 4>{0, 0, 0, 0}));
  KRN_Vehicle_Destroy(g.w, car);  // twice: nothing
  // Without wheels the chassis drops onto the ground.
  g.Step(120);
  EXPECT_LT(g.Transform(car)[1], 0.35f);
  // A new vehicle on the same body works again; destroying the body removes it.
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  auto wheels = Garage::CarWheels();
  ASSERT_EQ(KRN_Vehicle_Create(g.w, car, &d, wheels.data(), 4, nullptr, 0, nullptr, 0), 1);
  KRN_Body_Destroy(g.w, car);
  EXPECT_EQ(KRN_Vehicle_GetWheels(g.w, car, nullptr, 0), 0);
  KRN_BodyID reused = g.Chassis({0.9f, 0.3f, 2}, 1500, 1);
  EXPECT_EQ(KRN_Vehicle_GetWheels(g.w, reused, nullptr, 0), 0) << "no vehicle leaks to a new body";
  g.Step(10);
  // A world deleted with vehicles still attached cleans up (the sanitizer build checks leaks).
  g.Car();
  g.Step(2);
}

TEST(Vehicle, WheelsRollOverEverythingButCharacters) {
  Garage g;
  KRN_Body_Destroy(g.w, g.ground);
  // A floor on the character layer: the wheels pass through it.
  float h[3] = {10, 0.5f, 10};
  KRN_BodySettings s;
  KRN_BodySettings_Default(&s);
  s.shape = KRN_Shape_Box(h);
  s.transform[1] = -0.5f;
  s.motion = KRN_KINEMATIC;
  s.character = 1;
  KRN_BodyID floor = KRN_Body_Create(g.w, &s);
  KRN_Shape_Release(s.shape);
  ASSERT_NE(floor, KRN_INVALID_BODY);
  KRN_BodyID car = g.Car();
  for (int i = 0; i < 60; ++i) {
    g.Step(1);
    ASSERT_EQ(g.Status(car)[3], 0) << "no wheel touches a character";
  }
  // Against the character layer the chassis is infinitely heavy, as is a kinematic body: neither
  // stops the other, and the car falls through.
  EXPECT_LT(g.Transform(car)[1], -0.5f);
}

}  // namespace

namespace {

TEST(Vehicle, HandBrakeHoldsOnASlopeAndReleasedItRolls) {
  for (float hand : {1.0f, 0.0f}) {
    SCOPED_TRACE(hand);
    Garage g;
    KRN_Body_Destroy(g.w, g.ground);
    // A 10 degree slope rising towards +z.
    float h[3] = {50, 0.5f, 50};
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = KRN_Shape_Box(h);
    s.motion = KRN_STATIC;
    s.friction = 1;
    float a = 10 * std::numbers::pi_v<float> / 180;
    s.transform[1] = -0.5f;
    s.transform[3] = -std::sin(a / 2);
    s.transform[6] = std::cos(a / 2);
    KRN_Body_Create(g.w, &s);
    KRN_Shape_Release(s.shape);
    KRN_BodyID car = g.Car();
    float pose[7] = {0, 0.85f, 0, -std::sin(a / 2), 0, 0, std::cos(a / 2)};
    KRN_Body_SetTransform(g.w, car, pose, 1);
    KRN_Vehicle_SetInput(g.w, car, 0, 0, 0, hand);
    g.Step(60);
    float z0 = g.Transform(car)[2];
    g.Step(180);
    float moved = g.Transform(car)[2] - z0;
    if (hand > 0) {
      EXPECT_NEAR(moved, 0.0f, 0.05f) << "held by the hand brake";
    } else {
      EXPECT_LT(moved, -1.0f) << "rolls down the slope";
    }
  }
}

// The gearbox with the throttle closed (default shift speeds 4000 and 2000 rev/min). Reversing at
// speed, a released throttle keeps reverse while the engine turns at or above the shift-down speed,
// and the box steps to neutral once it has fallen below. Coasting down a slope in first, the engine
// passes the shift-up speed and the box stays in first: it shifts up only on the throttle.
TEST(Vehicle, ClosedThrottleKeepsTheGearItIsIn) {
  const KRN_VehicleDesc d = [] {
    KRN_VehicleDesc v;
    KRN_VehicleDesc_Default(&v);
    return v;
  }();
  {
    SCOPED_TRACE("reverse released at speed");
    Garage g;
    KRN_BodyID car = g.Car();
    g.Step(30);
    KRN_Vehicle_SetInput(g.w, car, -1, 0, 0, 0);
    // Fast enough that the wheels rolling with the ground turn the engine well above the shift-down
    // speed (about 316 rev/min per m/s through the default reverse gear), not only while they spin.
    for (int i = 0; i < 1200 && g.Status(car)[2] > -9; ++i) g.Step(1);
    ASSERT_LT(g.Status(car)[2], -9) << "never reversed fast";
    ASSERT_EQ(g.Status(car)[1], -1);
    KRN_Vehicle_SetInput(g.w, car, 0, 0, 0, 0);
    int above = 0, neutralAt = -1;
    for (int i = 0; i < 1200 && neutralAt < 0; ++i) {
      g.Step(1);
      const auto s = g.Status(car);
      if (s[0] >= d.shiftDownRPM) {
        ++above;
        ASSERT_EQ(s[1], -1) << "left reverse at " << s[0] << " rev/min, step " << i;
      } else if (s[1] == 0) {
        neutralAt = i;
      }
    }
    EXPECT_GT(above, 10) << "the engine was above the shift-down speed for a while";
    EXPECT_GE(neutralAt, 0) << "never stepped to neutral";
    EXPECT_LT(g.Status(car)[2], -1.0f) << "neutral came while still rolling";
  }
  {
    SCOPED_TRACE("first gear coasting downhill");
    Garage g;
    KRN_Body_Destroy(g.w, g.ground);
    // A 12 degree slope falling towards +z.
    const float a = 12 * std::numbers::pi_v<float> / 180;
    const float h[3] = {50, 0.5f, 400};
    KRN_BodySettings s;
    KRN_BodySettings_Default(&s);
    s.shape = KRN_Shape_Box(h);
    s.motion = KRN_STATIC;
    s.friction = 1;
    s.transform[1] = -0.5f;
    s.transform[3] = std::sin(a / 2);
    s.transform[6] = std::cos(a / 2);
    KRN_Body_Create(g.w, &s);
    KRN_Shape_Release(s.shape);
    KRN_BodyID car = g.Car();
    const float pose[7] = {0, 0.85f, 0, std::sin(a / 2), 0, 0, std::cos(a / 2)};
    KRN_Body_SetTransform(g.w, car, pose, 1);
    KRN_Vehicle_SetInput(g.w, car, 0, 0, 0, 1);
    g.Step(30);
    // Pull away in first until the engine is well past the shift-down speed, then let it roll.
    KRN_Vehicle_SetInput(g.w, car, 1, 0, 0, 0);
    for (int i = 0; i < 600 && g.Status(car)[0] < d.shiftDownRPM * 1.3f; ++i) g.Step(1);
    ASSERT_EQ(g.Status(car)[1], 1);
    KRN_Vehicle_SetInput(g.w, car, 0, 0, 0, 0);
    float most = 0;
    for (int i = 0; i < 600 && most < d.shiftUpRPM * 1.2f; ++i) {
      g.Step(1);
      const auto st = g.Status(car);
      most = std::max(most, st[0]);
      ASSERT_EQ(st[1], 1) << "at " << st[0] << " rev/min with the throttle closed, step " << i;
    }
    EXPECT_GT(most, d.shiftUpRPM * 1.2f) << "the engine never passed the shift-up speed";
  }
}

TEST(Vehicle, SingleGearWhenNoGearsAreGiven) {
  Garage g;
  KRN_BodyID id = g.Chassis({0.9f, 0.3f, 2.0f}, 1500, 1.0f);
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  d.numGears = 0;
  auto wheels = Garage::CarWheels();
  KRN_Differential rear;
  KRN_Differential_Default(&rear);
  rear.left = 2;
  rear.right = 3;
  ASSERT_EQ(KRN_Vehicle_Create(g.w, id, &d, wheels.data(), 4, &rear, 1, nullptr, 0), 1);
  KRN_Vehicle_SetInput(g.w, id, 1, 0, 0, 0);
  for (int i = 0; i < 300; ++i) {
    g.Step(1);
    ASSERT_LE(g.Status(id)[1], 1);
  }
  EXPECT_GT(g.Status(id)[2], 5.0f);
}

TEST(Vehicle, WheelsPressOnDynamicGround) {
  Garage g;
  // A light dynamic slab on the ground under the car: the wheels push it down and it holds them.
  float h[3] = {3, 0.1f, 4};
  KRN_BodySettings s;
  KRN_BodySettings_Default(&s);
  s.shape = KRN_Shape_Box(h);
  s.transform[1] = 0.1f;
  s.mass = 200;
  KRN_BodyID slab = KRN_Body_Create(g.w, &s);
  KRN_Shape_Release(s.shape);
  KRN_BodyID car = g.Chassis({0.9f, 0.3f, 2.0f}, 1500, 1.2f);
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  auto wheels = Garage::CarWheels();
  ASSERT_EQ(KRN_Vehicle_Create(g.w, car, &d, wheels.data(), 4, nullptr, 0, nullptr, 0), 1);
  g.Step(180);
  EXPECT_EQ(g.Status(car)[3], 4);
  EXPECT_NEAR(g.Transform(slab)[1], 0.1f, 0.02f) << "the slab stays on the ground";
  EXPECT_GT(g.Transform(car)[1], 0.9f) << "the car stands on the slab";
  // Driving off it pushes the slab back the other way.
  KRN_Differential rear;
  KRN_Differential_Default(&rear);
  rear.left = 2;
  rear.right = 3;
  KRN_Vehicle_Destroy(g.w, car);
  ASSERT_EQ(KRN_Vehicle_Create(g.w, car, &d, wheels.data(), 4, &rear, 1, nullptr, 0), 1);
  KRN_Vehicle_SetInput(g.w, car, 1, 0, 0, 0);
  g.Step(30);
  float v[6];
  KRN_Body_GetVelocity(g.w, slab, v);
  EXPECT_LT(v[2], 0.0f);
}

}  // namespace

namespace {

// A car coasts into a 80 kg box: one on the character layer is thrown aside without slowing the
// car more than coasting alone does; an ordinary one slows it.
TEST(Vehicle, CarPushesCharacterBodiesWithoutBeingPushed) {
  float loss[3];  // no box, ordinary box, character box
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    Garage g;
    KRN_BodyID car = g.Car();
    g.Step(30);
    float v0[6] = {0, 0, 8, 0, 0, 0};
    KRN_Body_SetVelocity(g.w, car, v0);
    KRN_BodyID box = KRN_INVALID_BODY;
    if (kind > 0) {
      float h[3] = {0.3f, 0.9f, 0.3f};
      KRN_BodySettings s;
      KRN_BodySettings_Default(&s);
      s.shape = KRN_Shape_Box(h);
      s.transform[1] = 0.95f;
      s.transform[2] = 6;
      s.mass = 80;
      s.character = kind == 2;
      box = KRN_Body_Create(g.w, &s);
      KRN_Shape_Release(s.shape);
    }
    float before = g.Status(car)[2];
    g.Step(45);
    loss[kind] = before - g.Status(car)[2];
    if (kind > 0) {
      float bv[6];
      KRN_Body_GetVelocity(g.w, box, bv);
      EXPECT_GT(std::hypot(bv[0], bv[2]), 3.0f) << "the box was pushed";
    }
  }
  EXPECT_NEAR(loss[2], loss[0], 0.05f) << "a character body does not slow the car";
  EXPECT_GT(loss[1], loss[0] + 0.2f) << "an ordinary body of the same mass does";
}

// A steer flicked on at speed eases the bike into its lean: the target is smoothed from substep to
// substep, so the roll gathers over the first steps instead of starting at its fastest (a bike that
// snapped over at every flick of the stick). Clear of the ground, the lean spring alone rolls it.
TEST(Vehicle, AMotorcycleEasesIntoItsLean) {
  Garage g;
  KRN_BodyID bike = g.Chassis({0.15f, 0.25f, 0.8f}, 230, 20);
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  d.controller = KRN_MOTORCYCLE;
  KRN_WheelDesc wheels[2];
  for (int i = 0; i < 2; ++i) {
    KRN_WheelDesc_Default(&wheels[i]);
    wheels[i].position[2] = i == 0 ? 0.7f : -0.7f;
    wheels[i].maxSteer = i == 0 ? 0.5f : 0;
  }
  ASSERT_EQ(KRN_Vehicle_Create(g.w, bike, &d, wheels, 2, nullptr, 0, nullptr, 0), 1);
  const float ahead[6] = {0, 0, 10, 0, 0, 0};
  KRN_Body_SetVelocity(g.w, bike, ahead);
  KRN_Vehicle_SetInput(g.w, bike, 0, 0.3f, 0, 0);
  std::vector<float> roll;  // rad/s about the forward axis after each step
  for (int i = 0; i < 30; ++i) {
    g.Step(1);
    float v[6];
    KRN_Body_GetVelocity(g.w, bike, v);
    roll.push_back(std::fabs(v[5]));
  }
  const float fastest = *std::max_element(roll.begin(), roll.end());
  EXPECT_GT(fastest, 1.0f) << "it leans into the turn";
  EXPECT_LT(roll[0], 0.5f * fastest) << "the first step rolls it at " << roll[0] << " rad/s of " << fastest;
}

}  // namespace

namespace {

TEST(Vehicle, PitchRollLimitKeepsItFromTipping) {
  float worst[2];
  for (int limited : {0, 1}) {
    Garage g;
    KRN_BodyID id = g.Chassis({0.9f, 0.3f, 2.0f}, 1500, 0.8f);
    KRN_VehicleDesc d;
    KRN_VehicleDesc_Default(&d);
    if (limited) d.maxPitchRoll = 0.3f;
    auto wheels = Garage::CarWheels();
    ASSERT_EQ(KRN_Vehicle_Create(g.w, id, &d, wheels.data(), 4, nullptr, 0, nullptr, 0), 1);
    g.Step(30);
    float spin[6] = {0, 3, 0, 0, 0, 9};  // thrown up in a hard roll
    KRN_Body_SetVelocity(g.w, id, spin);
    worst[limited] = 0;
    for (int i = 0; i < 120; ++i) {
      g.Step(1);
      worst[limited] =
          std::max(worst[limited], std::acos(std::min(1.0f, Rotate(g.Transform(id), {0, 1, 0})[1])));
    }
  }
  EXPECT_GT(worst[0], 1.0f) << "unlimited, the roll tips it far";
  EXPECT_LT(worst[1], 0.4f) << "limited to 0.3 rad";
}

// Closing the throttle in first: a vehicle that only creeps after one short tap at rest steps to
// neutral, while one that drives in first below the shift-down speed keeps first, however the
// throttle is pulsed (stepping 1, N, 1 would cost a switch each time).
TEST(Vehicle, ClosedThrottleInFirstStepsToNeutralOnlyAtACreep) {
  const KRN_VehicleDesc d = [] {
    KRN_VehicleDesc v;
    KRN_VehicleDesc_Default(&v);
    return v;
  }();
  {
    SCOPED_TRACE("one tap at rest");
    Garage g;
    KRN_BodyID car = g.Car();
    g.Step(60);
    KRN_Vehicle_SetInput(g.w, car, 1, 0, 0, 0);
    g.Step(1);
    ASSERT_EQ(g.Status(car)[1], 1) << "the tap takes first";
    KRN_Vehicle_SetInput(g.w, car, 0, 0, 0, 0);
    int neutralAt = -1;
    float fastest = 0;
    for (int i = 0; i < 120 && neutralAt < 0; ++i) {
      g.Step(1);
      fastest = std::max(fastest, std::fabs(g.Status(car)[2]));
      if (g.Status(car)[1] == 0) neutralAt = i;
    }
    EXPECT_LT(fastest, 0.5f) << "a tap gives a creep, not a drive";
    EXPECT_GE(neutralAt, 0) << "kept first at a creep of " << g.Status(car)[2] << " m/s";
  }
  {
    SCOPED_TRACE("driving in first, throttle pulsed");
    Garage g;
    KRN_BodyID car = g.Car();
    g.Step(60);
    KRN_Vehicle_SetInput(g.w, car, 1, 0, 0, 0);
    for (int i = 0; i < 600 && g.Status(car)[2] < 3; ++i) g.Step(1);
    ASSERT_GE(g.Status(car)[2], 3.0f);
    ASSERT_EQ(g.Status(car)[1], 1);
    ASSERT_LT(g.Status(car)[0], d.shiftDownRPM) << "first gear below its shift-down speed";
    for (int pulse = 0; pulse < 6; ++pulse) {
      KRN_Vehicle_SetInput(g.w, car, 0, 0, 0, 0);
      for (int i = 0; i < 10; ++i) {
        g.Step(1);
        ASSERT_EQ(g.Status(car)[1], 1)
            << "pulse " << pulse << ", closed step " << i << ", at " << g.Status(car)[2] << " m/s";
      }
      KRN_Vehicle_SetInput(g.w, car, 0.3f, 0, 0, 0);
      g.Step(3);
    }
  }
}

}  // namespace
