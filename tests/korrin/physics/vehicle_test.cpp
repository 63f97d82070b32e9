// Vehicles in the physics plugin: the description handed to the simulation with its defaults and
// clamps, the rebuild key, input and read-back each fixed step, and interpolated transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "korrin/internal/krn/world.h"
#include "korrin/physics/internal.h"
#include "korrin/physics/physics.h"
#include "tests/korrin/physics/sim.h"

using korrin::App;
using korrin::Entity;
using korrin::transform::FromXYZ;
using korrin::transform::Transform;
using namespace korrin::physics;

namespace {

// Single-precision π, so the steering and rotation expectations below compare float with float.
constexpr float kPi = std::numbers::pi_v<float>;

// The shared fixture; its ground is wide, with full friction and no bounce.
struct Sim : korrin_test::Sim {
  // Hides the base Ground rather than overriding it (the base one is not virtual), so only calls
  // made through this derived Sim get the 400 m floor with its Material.
  Entity Ground() {
    Entity g = korrin_test::Sim::Ground(400);
    w().InsertWith(g, Material{1, 0});
    return g;
  }
};

// The list is shared and const because vehicleKeyOf compares lists by identity: each call makes a
// new list, and so a new key, even when its contents match an earlier one.
std::shared_ptr<const std::vector<Wheel>> CarWheels() {
  std::vector<Wheel> wheels(4);
  // Rows 0 and 1 sit at z = +1.4 and rows 2 and 3 at z = -1.4, each pair 1.6 m apart in x, 0.1 m
  // below the body's centre.
  const float at[4][3] = {
      {0.8f, -0.1f, 1.4f}, {-0.8f, -0.1f, 1.4f}, {0.8f, -0.1f, -1.4f}, {-0.8f, -0.1f, -1.4f}};
  for (int i = 0; i < 4; ++i) {
    wheels[i].Position = {at[i][0], at[i][1], at[i][2]};
    wheels[i].SuspensionMin = 0.3f;
    wheels[i].SuspensionMax = 0.5f;
    // Only wheels 0 and 1, the pair at +z (the default forward), may steer, up to 0.6 rad.
    wheels[i].MaxSteer = i < 2 ? 0.6f : 0;
  }
  return std::make_shared<const std::vector<Wheel>>(wheels);
}

Vehicle Car() {
  Vehicle v;
  v.Wheels = CarWheels();
  // One differential, brace-initialised from 2 and 3, the indices of the -z pair; the driving test
  // checks that wheel 2 spins.
  v.Differentials = std::make_shared<const std::vector<Differential>>(std::vector<Differential>{{2, 3}});
  return v;
}

Entity SpawnCar(Sim& s, Vehicle v, RigidBody rb = Dynamic) {
  // Cuboid takes full extents (the base Ground's 1 m slab at y = -0.5 has its top at 0), so this
  // 0.6 m body spans y 0.5 to 1.1 before it settles.
  Entity e = s.w().SpawnWith(rb, Cuboid(1.8f, 0.6f, 4.0f), FromXYZ(0, 0.8f, 0));
  // The state and Interpolated components start zeroed and are present from the start, so the
  // systems have somewhere to write what they read back each step.
  s.w().InsertWith(e, Mass{1500}, std::move(v), VehicleInput{}, VehicleState{}, Interpolated{});
  return e;
}

// ---- Description --------------------------------------------------------------------------------

TEST(VehicleDescription, FourBareWheelsMakeADefaultCar) {
  Vehicle v;
  // Four value-initialised wheels: every wheel field is zero, so every other wheel setting below
  // must come from the defaults.
  v.Wheels = std::make_shared<const std::vector<Wheel>>(4);
  vehicleDescs d = describeVehicle(v);
  const krn::VehicleBodyDefaults& vd = krn::vehicleDefaults.vehicle;
  const krn::WheelDefaults& wd = krn::vehicleDefaults.wheel;
  EXPECT_EQ(d.settings.Up.y, 1);
  EXPECT_EQ(d.settings.Forward.z, 1);
  EXPECT_EQ(d.settings.Controller, jolt::Wheeled);
  EXPECT_EQ(d.settings.Tester, jolt::TestCylinder);
  EXPECT_FLOAT_EQ(d.settings.MaxPitchRoll, vd.maxPitchRoll);
  EXPECT_EQ(d.settings.NumGears, int(vd.gears.size()));
  EXPECT_FLOAT_EQ(d.settings.Gears[0], vd.gears[0]);
  EXPECT_FLOAT_EQ(d.settings.ReverseGear, vd.reverseGear);
  EXPECT_EQ(d.settings.ShiftUpRPM, vd.shiftUpRPM);
  EXPECT_EQ(d.settings.ShiftDownRPM, vd.shiftDownRPM);
  EXPECT_EQ(d.settings.MaxTorque, vd.maxTorque);
  EXPECT_EQ(d.settings.ClutchStrength, vd.clutchStrength);
  ASSERT_EQ(d.wheels.size(), 4u);
  for (const jolt::WheelSettings& w : d.wheels) {
    EXPECT_FLOAT_EQ(w.Radius, wd.radius);
    EXPECT_FLOAT_EQ(w.Width, wd.width);
    EXPECT_EQ(w.SuspensionMin, 0);
    EXPECT_FLOAT_EQ(w.SuspensionMax, wd.suspensionTravel);
    EXPECT_EQ(w.SuspensionDir.y, -1);
    // ModelRight is forward × up: (0,0,1) × (0,1,0) = (-1,0,0).
    EXPECT_EQ(w.ModelRight.x, -1);
    EXPECT_EQ(w.MaxSteer, 0);
    EXPECT_EQ(w.MaxHandBrakeTorque, 0);
    EXPECT_EQ(w.MaxBrakeTorque, wd.maxBrakeTorque);
    EXPECT_FLOAT_EQ(w.Frequency, wd.frequency);
    EXPECT_EQ(w.Stiffness, 0);
    EXPECT_EQ(w.LongitudinalGrip, wd.grip);
  }
  EXPECT_TRUE(d.diffs.empty());
  EXPECT_TRUE(d.bars.empty());
}

// Each case edits a fresh Car() and checks only the fields it changed; SCOPED_TRACE names the
// failing case.
TEST(VehicleDescription, ClampsAndDefaults) {
  struct Case {
    const char* name;
    void (*make)(Vehicle&);
    void (*check)(const vehicleDescs&);
  } cases[] = {
      {"max rpm below min",
       [](Vehicle& v) {
         v.Engine.MaxRPM = 900;
         v.Engine.MinRPM = 1000;
       },
       [](const vehicleDescs& d) {
         // MaxRPM is lifted to MinRPM + 1 = 1001, and the shift points end up at 1000 and 999.
         EXPECT_EQ(d.settings.MaxRPM, 1001);
         EXPECT_EQ(d.settings.ShiftUpRPM, 1000);
         EXPECT_EQ(d.settings.ShiftDownRPM, 999);
       }},
      {"positive reverse", [](Vehicle& v) { v.Transmission.Reverse = 3; },
       [](const vehicleDescs& d) { EXPECT_EQ(d.settings.ReverseGear, -3); }},
      {"ten gears",
       [](Vehicle& v) { v.Transmission.Gears = std::make_shared<const std::vector<float>>(10, 1.5f); },
       [](const vehicleDescs& d) { EXPECT_EQ(d.settings.NumGears, 8); }},
      {"steering past a right angle",
       [](Vehicle& v) {
         // The wheel list is const and shared, so a case copies it, edits the copy and installs it
         // as a new list.
         auto w = *v.Wheels;
         w[0].MaxSteer = 2;
         w[1].MaxSteer = -2;
         v.Wheels = std::make_shared<const std::vector<Wheel>>(w);
       },
       [](const vehicleDescs& d) {
         // Steering is clamped to ±π/2 and keeps its sign: 2 becomes π/2 and -2 becomes -π/2.
         EXPECT_FLOAT_EQ(d.wheels[0].MaxSteer, kPi / 2);
         EXPECT_FLOAT_EQ(d.wheels[1].MaxSteer, -kPi / 2);
       }},
      {"stiffness spring",
       [](Vehicle& v) {
         auto w = *v.Wheels;
         w[0].Stiffness = 30000;
         w[0].DampingRate = -5;
         v.Wheels = std::make_shared<const std::vector<Wheel>>(w);
       },
       [](const vehicleDescs& d) {
         // A stiffness given in place of a frequency sets the Stiffness flag to 1 and carries
         // 30000 in the Frequency field; negative damping is raised to 0.
         EXPECT_EQ(d.wheels[0].Stiffness, 1);
         EXPECT_EQ(d.wheels[0].Frequency, 30000);
         EXPECT_EQ(d.wheels[0].Damping, 0);
       }},
      {"two differentials share the torque",
       [](Vehicle& v) { v.Differentials = std::make_shared<const std::vector<Differential>>(2); },
       [](const vehicleDescs& d) {
         ASSERT_EQ(d.diffs.size(), 2u);
         // Torque is split evenly over the differentials: 1/2 each for two, 1/3 each for three.
         EXPECT_EQ(d.diffs[0].TorqueRatio, 0.5f);
         EXPECT_EQ(d.diffs[1].TorqueRatio, 0.5f);
         EXPECT_FLOAT_EQ(d.diffs[0].Ratio, krn::vehicleDefaults.differential.ratio);
       }},
      {"three differentials",
       [](Vehicle& v) { v.Differentials = std::make_shared<const std::vector<Differential>>(3); },
       [](const vehicleDescs& d) { EXPECT_FLOAT_EQ(d.diffs[2].TorqueRatio, 1.0f / 3); }},
      {"bare lean makes a motorcycle", [](Vehicle& v) { v.Lean = std::make_shared<const Lean>(); },
       [](const vehicleDescs& d) {
         // An empty Lean is enough to switch the controller, and every lean setting then comes
         // from the defaults.
         EXPECT_EQ(d.settings.Controller, jolt::Motorcycle);
         EXPECT_FLOAT_EQ(d.settings.MaxLean, krn::vehicleDefaults.vehicle.maxLean);
         EXPECT_EQ(d.settings.LeanSpring, krn::vehicleDefaults.vehicle.leanSpring);
         EXPECT_EQ(d.settings.LeanDamping, krn::vehicleDefaults.vehicle.leanDamping);
       }},
      {"ray tester", [](Vehicle& v) { v.Tester = TestRay; },
       [](const vehicleDescs& d) { EXPECT_EQ(d.settings.Tester, jolt::TestRay); }},
      {"unknown tester", [](Vehicle& v) { v.Tester = WheelTester(9); },
       [](const vehicleDescs& d) { EXPECT_EQ(d.settings.Tester, jolt::TestCylinder); }},
      {"tilted up",
       [](Vehicle& v) {
         // Both axes are normalised, (0,0,2) to (0,0,1) and (0,-3,0) to (0,-1,0), and the
         // suspension then points along -up.
         v.Up = {0, 0, 2};
         v.Forward = {0, -3, 0};
       },
       [](const vehicleDescs& d) {
         EXPECT_EQ(d.settings.Up.z, 1);
         EXPECT_EQ(d.wheels[0].SuspensionDir.z, -1);
         EXPECT_EQ(d.wheels[0].ModelRight.x, -1);  // forward (0,-1,0) x up (0,0,1)
       }},
      {"anti-roll bar default stiffness",
       [](Vehicle& v) {
         // The third value, 0, is replaced by the default anti-roll stiffness.
         v.AntiRollBars = std::make_shared<const std::vector<AntiRollBar>>(1, AntiRollBar{0, 1, 0});
       },
       [](const vehicleDescs& d) {
         EXPECT_EQ(d.bars[0].Stiffness, krn::vehicleDefaults.antiRollBar.stiffness);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vehicle v = Car();
    c.make(v);
    c.check(describeVehicle(v));
  }
}

TEST(VehicleKey, ListsCountByIdentityValuesByValue) {
  Vehicle v = Car();
  const vehicleKey k = vehicleKeyOf(v);
  // The key is deterministic, and a plain copy shares its list pointers, so it keeps the same key.
  EXPECT_EQ(vehicleKeyOf(v), k);
  Vehicle copy = v;  // a copy shares the lists
  EXPECT_EQ(vehicleKeyOf(copy), k);
  // Same contents in a new allocation gives a different key, because lists count by identity.
  copy.Wheels = std::make_shared<const std::vector<Wheel>>(*v.Wheels);  // equal contents, new list
  EXPECT_FALSE(vehicleKeyOf(copy) == k);
  copy = v;
  copy.Engine.MaxTorque = 300;
  EXPECT_FALSE(vehicleKeyOf(copy) == k);
  copy = v;
  copy.Tester = TestSphere;
  EXPECT_FALSE(vehicleKeyOf(copy) == k);
  copy = v;
  copy.Lean = std::make_shared<const Lean>();
  EXPECT_FALSE(vehicleKeyOf(copy) == k);
  // Empty lists have no identity.
  Vehicle a, b;
  a.Wheels = std::make_shared<const std::vector<Wheel>>();
  // a holds a freshly allocated empty list while b keeps its default, and still the two keys
  // match.
  EXPECT_EQ(vehicleKeyOf(a), vehicleKeyOf(b));
}

// ---- Systems ------------------------------------------------------------------------------------

TEST(VehicleSystems, CarStandsDrivesAndReportsBack) {
  Sim s;
  s.Ground();
  Entity car = SpawnCar(s, Car());
  // 90 fixed steps let the car drop onto its suspension and come to rest before anything is
  // measured.
  s.Step(90);
  ASSERT_TRUE(s.w().Get<body>(car).vehicle);
  // A null buffer with capacity 0 only asks for the count of wheels.
  EXPECT_EQ(KRN_Vehicle_GetWheels(s.krn(), s.w().Get<body>(car).id, nullptr, 0), 4);
  const VehicleState& st = s.w().Get<VehicleState>(car);
  ASSERT_EQ(st.Wheels.size(), 4u);
  EXPECT_EQ(st.Touching, 4);
  for (const WheelState& w : st.Wheels) {
    EXPECT_TRUE(w.Contact);
    EXPECT_GT(w.Suspension, 0.3f);
    EXPECT_LT(w.Suspension, 0.5f);
    EXPECT_EQ(w.Transform.Scale.x, 1);
    // The wheel's height in body space is its attachment point (-0.1) less its suspension length.
    EXPECT_NEAR(w.Transform.Translation.y, -0.1f - w.Suspension, 1e-5f);
  }
  const float y = s.w().Get<Transform>(car).Translation.y;
  EXPECT_GT(y, 0.7f);
  EXPECT_LT(y, 0.9f);

  // Only the first input value is set; after 120 steps the car must have covered more than 4 m
  // along +z.
  s.w().Get<VehicleInput>(car) = VehicleInput{1, 0, 0, 0};
  s.Step(120);
  EXPECT_GT(s.w().Get<VehicleState>(car).Speed, 5);
  EXPECT_GE(s.w().Get<VehicleState>(car).Gear, 1);
  EXPECT_GT(s.w().Get<VehicleState>(car).RPM, 0);
  EXPECT_GT(s.w().Get<Transform>(car).Translation.z, 4);
  EXPECT_GT(s.w().Get<VehicleState>(car).Wheels[2].Spin, 0);

  // Paused: neither the state nor the interpolated poses change.
  s.w().Resource<Settings>()->Paused = true;
  const VehicleState before = s.w().Get<VehicleState>(car);
  const Interpolated ip = s.w().Get<Interpolated>(car);
  // The input is changed while paused, to show that no input is applied and nothing moves.
  s.w().Get<VehicleInput>(car) = VehicleInput{0, 1, 1, 0};
  s.Step(5);
  EXPECT_EQ(s.w().Get<VehicleState>(car).Speed, before.Speed);
  EXPECT_EQ(s.w().Get<VehicleState>(car).Wheels[0].Steer, before.Wheels[0].Steer);
  EXPECT_EQ(s.w().Get<Interpolated>(car).Current.Translation.z, ip.Current.Translation.z);
  EXPECT_EQ(s.w().Get<Interpolated>(car).Previous.Translation.z, ip.Previous.Translation.z);
}

TEST(VehicleSystems, ANewWheelListRebuildsTheVehicle) {
  Sim s;
  s.Ground();
  Entity car = SpawnCar(s, Car());
  s.Step(2);
  const jolt::BodyID first = s.w().Get<body>(car).id;
  // A new Vehicle value that shares the lists keeps the body.
  Vehicle same = s.w().Get<Vehicle>(car);
  s.w().Get<Vehicle>(car) = same;
  s.Step();
  EXPECT_EQ(s.w().Get<body>(car).id, first);
  // Three wheels in a new list: a new body whose vehicle has three.
  auto four = CarWheels();
  // A new list cut from a fresh CarWheels(): a new identity, so the vehicle is rebuilt with a new
  // body id.
  auto three = std::make_shared<const std::vector<Wheel>>(four->begin(), four->begin() + 3);
  s.w().Get<Vehicle>(car).Wheels = three;
  s.Step();
  const body& b = s.w().Get<body>(car);
  EXPECT_NE(b.id, first);
  EXPECT_TRUE(b.vehicle);
  EXPECT_EQ(KRN_Vehicle_GetWheels(s.krn(), b.id, nullptr, 0), 3);
  EXPECT_EQ(s.w().Get<VehicleState>(car).Wheels.size(), 3u);
}

TEST(VehicleSystems, RefusedVehiclesLeaveAPlainBody) {
  struct Case {
    const char* name;
    RigidBody rb;
    Vehicle v;
  } cases[] = {
      {"no wheels", Dynamic, Vehicle{}},
      {"parked (static)", Static, Car()},
      {"kinematic", Kinematic, Car()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own Sim, so no body or vehicle carries over between cases.
    Sim s;
    s.Ground();
    Entity e = SpawnCar(s, c.v, c.rb);
    // Input is given so that a refused vehicle is shown to ignore it: its state keeps no wheels
    // and gear 0.
    s.w().Get<VehicleInput>(e) = VehicleInput{1, 0, 0, 0};
    s.Step(3);
    ASSERT_TRUE(s.w().Has<body>(e));
    EXPECT_FALSE(s.w().Get<body>(e).vehicle);
    EXPECT_TRUE(s.w().Get<VehicleState>(e).Wheels.empty());
    EXPECT_EQ(s.w().Get<VehicleState>(e).Gear, 0);
  }
  // A parked car made dynamic gets its vehicle.
  Sim s;
  s.Ground();
  Entity e = SpawnCar(s, Car(), Static);
  s.Step();
  // Switching the RigidBody to Dynamic is enough to build the vehicle within two steps.
  s.w().Get<RigidBody>(e) = Dynamic;
  s.Step(2);
  EXPECT_TRUE(s.w().Get<body>(e).vehicle);
  EXPECT_EQ(s.w().Get<VehicleState>(e).Wheels.size(), 4u);
}

// ---- Interpolation ------------------------------------------------------------------------------

TEST(Interpolated, BlendsTheLastTwoStepsAndSnapsAfterATeleport) {
  Interpolated ip;
  ip.Previous = FromXYZ(0, 0, 0);
  ip.Current = FromXYZ(2, 4, 0);
  ip.Previous.Rotation = {0, 0, 0, 0};  // counts as the identity
  ip.Current.Rotation = {0, std::sin(kPi / 4), 0, std::cos(kPi / 4)};
  struct Case {
    float alpha, x;
  };
  // Alpha is clamped to [0, 1]: for x from 0 to 2, 0.25 gives 0.5, 1.5 gives 2 and -1 gives 0.
  for (Case c : {Case{0, 0}, Case{0.25f, 0.5f}, Case{1, 2}, Case{1.5f, 2}, Case{-1, 0}}) {
    Transform t = ip.At(c.alpha);
    EXPECT_FLOAT_EQ(t.Translation.x, c.x) << c.alpha;
  }
  // Current is 90° about y, so halfway is 45°, whose y component is sin(π/8).
  EXPECT_NEAR(ip.At(0.5f).Rotation.y, std::sin(kPi / 8), 1e-6f);
  EXPECT_NEAR(ip.At(0).Rotation.w, 1, 1e-6f);

  Sim s;
  // The box falls from y = 10, so each later Current is lower than its Previous.
  Entity e = s.w().SpawnWith(Dynamic, Cuboid(1, 1, 1), FromXYZ(0, 10, 0), Interpolated{});
  s.Step();
  const Interpolated& first = s.w().Get<Interpolated>(e);
  // On the first record there is no earlier step, so Previous is set to Current.
  EXPECT_EQ(first.Previous.Translation.y, first.Current.Translation.y) << "first record";
  s.Step();
  EXPECT_GT(s.w().Get<Interpolated>(e).Previous.Translation.y,
            s.w().Get<Interpolated>(e).Current.Translation.y);
  // Writing the Transform directly counts as a teleport, and the next record snaps rather than
  // blends.
  s.w().Get<Transform>(e).Translation = {50, 3, 0};
  s.Step();
  const Interpolated& after = s.w().Get<Interpolated>(e);
  EXPECT_EQ(after.Previous.Translation.x, after.Current.Translation.x) << "no blend across the jump";
  EXPECT_NEAR(after.Current.Translation.x, 50, 1e-4f);
}

}  // namespace

namespace {

TEST(VehicleHandles, WheelStatesOfManyWheelsAndNone) {
  Sim s;
  Entity ground = s.Ground();
  std::vector<Wheel> ten(10);
  for (int i = 0; i < 10; ++i)
    ten[i].Position = {i % 2 ? -0.8f : 0.8f, -0.1f, 2.0f - 0.4f * float(i / 2 * 2)};
  Vehicle v;
  v.Wheels = std::make_shared<const std::vector<Wheel>>(ten);
  Entity e = SpawnCar(s, v);
  s.Step(2);
  const jolt::BodyID id = s.w().Get<body>(e).id;
  std::vector<jolt::WheelState> buf(1);  // appended to, not replaced
  s.res().jolt->VehicleWheels(id, buf);
  ASSERT_EQ(buf.size(), 11u);
  // buf[10] holds wheel 9, the last odd one, which sits at x = -0.8.
  EXPECT_NEAR(buf[10].Transform.Position.x, -0.8f, 1e-5f) << "the tenth wheel is decoded";
  EXPECT_EQ(s.w().Get<VehicleState>(e).Wheels.size(), 10u);
  buf.clear();
  s.res().jolt->VehicleWheels(s.w().Get<body>(ground).id, buf);
  EXPECT_TRUE(buf.empty()) << "a body without a vehicle has no wheels";
  // An invalid body id yields a zeroed status instead of a failure.
  const jolt::VehicleStatus none = s.res().jolt->VehicleStatus(jolt::InvalidBody);
  EXPECT_EQ(none.Gear, 0);
  EXPECT_EQ(none.Touching, 0);
  EXPECT_FALSE(s.res().jolt->CreateVehicle(id, jolt::DefaultVehicleSettings(), {}, {}, {}))
      << "no wheels: refused without asking";
}

}  // namespace
