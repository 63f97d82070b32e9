// The handling table, the geometry of a vehicle Spec and the build arithmetic (pure, no world).
#include "vehicle/handling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korrin/platform/math.h"
#include "tests/vehicle/fixture.h"

namespace {

using namespace vehicle;
using character::Anim;

// Checks every field of each of the five rows against literal values, so changing a tuning number
// in the table means changing it here too.
TEST(Handling, TableExactly) {
  // The rows below are filled by position, so these fields must stay in the same order as the
  // columns of each initializer; a field added out of place silently shifts every value after it.
  struct Row {
    const char* name;
    float mass, wheelMass, torque, minRPM, maxRPM, up, down;
    std::vector<float> gears;
    float reverse, final, bump, freq, damping, steer, rear, fade, brake, hand, roll, grip, pitchRoll, caster;
    Anim seat;
    float top;
  };
  const std::vector<Row> rows = {
      {"buggy", 950,  25,    300,        900,   6500,        5200, 2400, {2.8f, 1.9f, 1.4f, 1.05f, 0.82f},
       3.0f,    3.2f, 0.24f, 1.35f,      0.45f, 0.6f,        0,    26,   1600,
       3500,    0,    1.15f, 1.2217305f, 0,     Anim::Drive, 38},
      {"trike", 380,  14,    120,        900,  7000,       6000, 2600, {2.6f, 1.8f, 1.35f, 1.05f, 0.85f},
       2.6f,    2.6f, 0.16f, 1.6f,       0.5f, 0.5f,       0,    9,    700,
       1500,    0,    0.95f, 0.6981317f, 0,    Anim::Ride, 30},
      {"bike", 230,        10,
       70,     1000,       8000,
       7000,   3000,       {2.27f, 1.63f, 1.3f, 1.09f, 0.96f, 0.88f},
       2.0f,   2.6f,       0.14f,
       1.8f,   0.6f,       0.5f,
       0,      14,         500,
       700,    0,          1.2f,
       0,      0.5235987f, Anim::Ride,
       36},
      {"rover", 3600, 45,    900,        600,  3600,        2900,   1400, {3.6f, 2.3f, 1.5f, 1.0f},
       3.8f,    2.7f, 0.26f, 1.15f,      0.5f, 0.5f,        -0.25f, 14,   5000,
       8000,    0,    1.0f,  0.8726646f, 0,    Anim::Drive, 22},
      {"truck", 9500, 90,    1800,       600,  3000,        2400, 1200, {4.0f, 2.7f, 1.8f, 1.3f, 1.0f},
       4.2f,    2.4f, 0.24f, 1.2f,       0.5f, 0.45f,       0,    14,   12000,
       18000,   0,    1.0f,  0.7853981f, 0,    Anim::Drive, 24},
  };
  // Matching sizes means the table holds exactly these five rows and no others.
  ASSERT_EQ(Handlings().size(), rows.size());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // `at` throws on a missing row, which fails the test instead of comparing against a default.
    const Handling& h = Handlings().at(r.name);
    EXPECT_EQ(h.Mass, r.mass);
    EXPECT_EQ(h.WheelMass, r.wheelMass);
    EXPECT_EQ(h.Torque, r.torque);
    EXPECT_EQ(h.MinRPM, r.minRPM);
    EXPECT_EQ(h.MaxRPM, r.maxRPM);
    EXPECT_EQ(h.ShiftUp, r.up);
    EXPECT_EQ(h.ShiftDown, r.down);
    // Gears is a pointer, so it is asserted before being dereferenced.
    ASSERT_TRUE(h.Gears);
    EXPECT_EQ(*h.Gears, r.gears);
    EXPECT_EQ(h.Reverse, r.reverse);
    EXPECT_EQ(h.Final, r.final);
    EXPECT_EQ(h.Bump, r.bump);
    EXPECT_EQ(h.Frequency, r.freq);
    EXPECT_EQ(h.Damping, r.damping);
    EXPECT_EQ(h.Steer, r.steer);
    EXPECT_EQ(h.RearSteer, r.rear);
    EXPECT_EQ(h.SteerFade, r.fade);
    EXPECT_EQ(h.Brake, r.brake);
    EXPECT_EQ(h.HandBrake, r.hand);
    EXPECT_EQ(h.AntiRoll, r.roll);
    EXPECT_EQ(h.Grip, r.grip);
    EXPECT_EQ(h.PitchRoll, r.pitchRoll);
    EXPECT_EQ(h.Caster, r.caster);
    EXPECT_EQ(h.Seat, r.seat);
    EXPECT_EQ(h.Top, r.top);
    // The bike is the only row expected to carry a Lean block; every other row must leave it
    // empty.
    if (std::string(r.name) == "bike") {
      ASSERT_TRUE(h.Lean);
      EXPECT_EQ(h.Lean->MaxAngle, 0.7853981f);
      EXPECT_EQ(h.Lean->Spring, 0);
      EXPECT_EQ(h.Lean->Damping, 0);
    } else {
      EXPECT_FALSE(h.Lean);
    }
  }
  // A copy shares the gear list rather than making one.
  Handling copy = Handlings().at("buggy");
  // Comparing the raw pointers shows that a copied Handling points at the table's own gear list.
  EXPECT_EQ(copy.Gears.get(), Handlings().at("buggy").Gears.get());
}

TEST(Geometry, CornersBoundsAndZeroRotation) {
  Spec s;
  // A 2 × 1 × 4 box centred at (0, 1, 0) whose rotation is all zeros.
  s.Chassis.push_back({{0, 1, 0}, {2, 1, 4}, {0, 0, 0, 0}});
  const auto c = corners(s);
  ASSERT_EQ(c.size(), 8u);
  // Bit 0 negates x, bit 1 y, bit 2 z.
  EXPECT_FLOAT_EQ(c[0].x, 1);
  // Bit 0 set: x is -1, half the width on the negative side.
  EXPECT_FLOAT_EQ(c[1].x, -1);
  // Bit 1 set: y is 1 - 0.5 = 0.5.
  EXPECT_FLOAT_EQ(c[2].y, 0.5f);
  EXPECT_FLOAT_EQ(c[4].z, -2);
  Spec same = s;
  same.Chassis[0].Rotation = {0, 0, 0, 1};
  const auto c2 = corners(same);
  // The all-zero quaternion yields the same corners as the identity.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(rl::Vector3Equals(c[k], c2[k]), 1) << k;
  const Bounds b = bounds(s);
  EXPECT_FLOAT_EQ(b.Min.y, 0.5f);
  EXPECT_FLOAT_EQ(b.Max.z, 2);
  // A Spec with no chassis boxes gives bounds of zero.
  EXPECT_FLOAT_EQ(bounds(Spec{}).Max.x, 0);
  // A quarter turn about y swaps the footprint.
  s.Chassis[0].Rotation = {0, std::sin(std::numbers::pi_v<float> / 4), 0,
                           std::cos(std::numbers::pi_v<float> / 4)};
  // The half extents swap: x reaches 2, z reaches 1.
  EXPECT_NEAR(bounds(s).Max.x, 2, 1e-5);
  EXPECT_NEAR(bounds(s).Max.z, 1, 1e-5);
}

TEST(Geometry, ChaseDistanceLampsAndCentreOfMass) {
  Spec s = vtest::Car();
  // Bounds y 0.5..1.2, z -1.85..2.05: 1.5 × 0.7 + 1.2 × 3.9 = 5.73.
  EXPECT_NEAR(chaseDistance(s), 5.73f, 1e-5);
  s.Camera = 7;
  // An explicit Camera distance is returned as given.
  EXPECT_EQ(chaseDistance(s), 7);
  Spec tiny;
  tiny.Chassis.push_back({{0, 0, 0}, {0.2f, 0.2f, 0.2f}, {}});
  // The formula above would give 1.5 × 0.2 + 1.2 × 0.2 = 0.54 here, but the result is 4.5.
  EXPECT_EQ(chaseDistance(tiny), 4.5f);

  // Derived lamps: two, 0.34 of the width either side, y = max(min + min(0.4h, 0.55), 0.6).
  Spec car = vtest::Car();
  auto lamps = headlampMounts(car);
  ASSERT_EQ(lamps.size(), 2u);
  // Car width 1.8, so the lamps sit 0.612 either side of the centre.
  EXPECT_NEAR(lamps[0].At[0], 0.34f * 1.8f, 1e-5);
  EXPECT_NEAR(lamps[1].At[0], -0.34f * 1.8f, 1e-5);
  // Height 0.7 gives 0.4h = 0.28, under 0.55, so y = 0.5 + 0.28 = 0.78, which is already above
  // 0.6.
  EXPECT_NEAR(lamps[0].At[1], 0.5f + 0.28f, 1e-5);
  // The lamps sit 0.08 ahead of the front face at z 2.05.
  EXPECT_NEAR(lamps[0].At[2], 2.05f + 0.08f, 1e-5);
  EXPECT_EQ(lamps[0].Radius, 0.06f);
  Spec bike;
  bike.Handling = "bike";
  bike.Chassis.push_back({{0, 0.7f, 0}, {0.4f, 0.6f, 1.8f}, {}});
  lamps = headlampMounts(bike);
  // A bike row gets a single lamp on the centre line.
  ASSERT_EQ(lamps.size(), 1u);
  EXPECT_NEAR(lamps[0].At[1], 0.85f, 1e-6);  // lifted: 0.4 + 0.24 = 0.64 is below 0.85
  EXPECT_NEAR(lamps[0].At[0], 0, 1e-6);
  car.Headlamps = {{{1, 2, 3}, 0}};
  // A non-empty Headlamps list replaces the derived pair: one lamp given, one returned.
  EXPECT_EQ(headlampMounts(car).size(), 1u);

  const rl::Vector3 com = centerOfMass(vtest::Car());
  EXPECT_NEAR(com.x, 0, 1e-6);
  EXPECT_NEAR(com.y, 0.38f, 1e-6);
  EXPECT_NEAR(com.z, 0.1f, 1e-6);
  Spec given = vtest::Car();
  given.CenterOfMass = {0, 0, 0.2f};
  // A CenterOfMass set on the Spec overrides the derived one.
  EXPECT_EQ(centerOfMass(given).z, 0.2f);
  // With no Spec the radius is 3.
  EXPECT_EQ(chassisRadius(nullptr), 3);
  // Half extents of 0.1 each give a corner distance of √(3 × 0.1²) ≈ 0.173.
  EXPECT_NEAR(chassisRadius(&tiny), std::sqrt(3 * 0.01f), 1e-6);
}

// Wheel lists of the four layouts.
std::vector<WheelSpec> Layout(const std::string& kind) {
  // Every wheel sits at y 0.4 with radius 0.4, width 0.2 and no hand brake; the arguments are x,
  // z, left flag, steer and drive.
  auto w = [](float x, float z, bool left, bool steer, bool drive) {
    return WheelSpec{"w", {x, 0.4f, z}, 0.4f, 0.2f, left, steer, drive, false};
  };
  if (kind == "car")
    return {w(0.9f, 1.3f, true, true, false), w(-0.9f, 1.3f, false, true, false),
            w(0.9f, -1.2f, true, false, true), w(-0.9f, -1.2f, false, false, true)};
  if (kind == "trike")
    return {w(0, 1.1f, false, true, false), w(0.6f, -0.6f, true, false, true),
            w(-0.6f, -0.6f, false, false, true)};
  if (kind == "bike") return {w(0, 0.75f, false, true, false), w(0, -0.72f, false, false, true)};
  // Any other kind yields the six-wheeled layout.
  return {w(1, 2.3f, true, true, false), w(-1, 2.3f, false, true, false), w(1, -1, true, false, true),
          w(-1, -1, false, false, true), w(1, -2.3f, true, false, true),  w(-1, -2.3f, false, false, true)};
}

TEST(Build, AxlesOfTheFourLayouts) {
  using P = std::vector<std::pair<int, int>>;
  // Each pair holds (left index, right index), with -1 for an empty side.
  EXPECT_EQ(axles(Layout("car")), (P{{0, 1}, {2, 3}}));
  // The trike's front wheel is not flagged left, so it fills the right slot and the left slot
  // stays -1.
  EXPECT_EQ(axles(Layout("trike")), (P{{-1, 0}, {1, 2}}));
  EXPECT_EQ(axles(Layout("bike")), (P{{-1, 0}, {-1, 1}}));
  EXPECT_EQ(axles(Layout("six")), (P{{0, 1}, {2, 3}, {4, 5}}));
  // A partner 0.25 m off in z is no partner; 0.24 m is.
  auto w = Layout("car");
  w[1].At[2] = 1.3f - 0.25f;
  // Once unpaired, each wheel gets an axle of its own: wheel 0 as a left-only axle and wheel 1 as
  // a right-only axle.
  EXPECT_EQ(axles(w), (P{{0, -1}, {-1, 1}, {2, 3}}));
  w[1].At[2] = 1.3f - 0.24f;
  EXPECT_EQ(axles(w), (P{{0, 1}, {2, 3}}));
  // A right wheel listed first takes slot 1; its left partner fills slot 0.
  std::vector<WheelSpec> rl2 = {Layout("car")[1], Layout("car")[0]};
  EXPECT_EQ(axles(rl2), (P{{1, 0}}));
}

TEST(Build, LoadsSumToTheWeightAndBalanceAtTheCentreOfMass) {
  for (const char* kind : {"car", "trike", "bike", "six"}) {
    SCOPED_TRACE(kind);
    const auto wheels = Layout(kind);
    const rl::Vector3 com{0.05f, 0.5f, 0.2f};
    const auto l = loads(wheels, 1000, com);
    ASSERT_EQ(l.size(), wheels.size());
    double sum = 0, mz = 0;
    // Accumulates the total load and its moment about z = 0.
    for (std::size_t i = 0; i < l.size(); ++i) sum += l[i], mz += l[i] * wheels[i].At[2];
    // 1000 kg × 9.81 gives 9810 N in all.
    EXPECT_NEAR(sum, 9810, 0.05);
    // The load-weighted mean z must land on the centre of mass at z 0.2.
    EXPECT_NEAR(mz / sum, 0.2, 1e-4);
  }
  // Equal z: no z term; each wheel W/n moved only across x.
  auto bike = Layout("car");
  for (auto& w : bike) w.At[2] = 0;
  auto l = loads(bike, 1000, {0, 0, 5});
  // 9810 / 4 = 2452.5 N on each wheel.
  for (float x : l) EXPECT_NEAR(x, 9810 / 4.0f, 1e-2);
  // A centre of mass far out floors the far wheels at 10 % of W / n.
  l = loads(Layout("car"), 1000, {0, 0, 30});
  // Wheel 2, rear left, is the far side from z 30 and gets the floor of 0.1 × 9810 / 4 = 245.25 N.
  EXPECT_FLOAT_EQ(l[2], 0.1f * 9810 / 4);
  EXPECT_TRUE(loads({}, 1000, {}).empty());
}

TEST(Build, CarTrikeBikeAndSixWheels) {
  for (auto [kind, row] : {std::pair{"car", "buggy"},
                           {"trike", "trike"},
                           {"bike", "bike"},
                           {"six", "truck"},
                           {"car", "rover"}}) {
    SCOPED_TRACE(std::string(kind) + "/" + row);
    Spec s;
    s.Wheels = Layout(kind);
    if (std::string(row) == "rover")
      for (auto& w : s.Wheels) w.Steer = true, w.HandBrake = w.At[2] < 0;
    const Handling h = Handlings().at(row);
    const rl::Vector3 com{0, 0.5f, 0.1f};
    const auto v = build(s, h, com);
    ASSERT_TRUE(v.Wheels);
    ASSERT_EQ(v.Wheels->size(), s.Wheels.size());
    EXPECT_EQ(v.Engine.MaxTorque, h.Torque);
    EXPECT_EQ(v.Transmission.Gears.get(), h.Gears.get());
    EXPECT_EQ(v.Transmission.ShiftUpRPM, h.ShiftUp);
    EXPECT_EQ(v.Transmission.ClutchStrength, 0);
    EXPECT_EQ(v.MaxPitchRoll, h.PitchRoll);
    EXPECT_EQ(v.Lean.get(), h.Lean.get());
    EXPECT_TRUE(v.AntiRollBars && v.AntiRollBars->empty());  // AntiRoll is 0 in every row
    const auto l = loads(s.Wheels, h.Mass, com);
    float zbar = 0;
    for (auto& w : s.Wheels) zbar += w.At[2];
    zbar /= static_cast<float>(s.Wheels.size());
    // Angular frequency ω = 2π × f.
    const double omega = 2 * std::numbers::pi * h.Frequency;
    for (std::size_t i = 0; i < s.Wheels.size(); ++i) {
      const physics::Wheel& w = (*v.Wheels)[i];
      const WheelSpec& ws = s.Wheels[i];
      const bool front = ws.At[2] > zbar;
      // The spring rate is ω² times the sprung mass, load / 9.81, so load / k = 9.81 / ω² for
      // every wheel: about 0.136 m at the buggy's 1.35 Hz.
      const double k = omega * omega * l[i] / 9.81;
      EXPECT_FLOAT_EQ(w.Stiffness, static_cast<float>(k));
      // The damping rate is the row's ratio times the critical value 2√(k·m).
      EXPECT_FLOAT_EQ(w.DampingRate, static_cast<float>(2 * h.Damping * std::sqrt(l[i] * k / 9.81)));
      // The static sag under the wheel's load brings its centre back exactly to At.
      const float travel = h.Bump + 0.05f;
      const rl::Vector3 restCentre = w.Position + w.SuspensionDir * (w.SuspensionMax - l[i] / w.Stiffness);
      EXPECT_NEAR(restCentre.x, ws.At[0], 1e-4);
      EXPECT_NEAR(restCentre.y, ws.At[1], 1e-4);
      EXPECT_NEAR(restCentre.z, ws.At[2], 1e-4);
      // The maximum is the sag plus that travel, which is why the rest centre computed above lands
      // back on At.
      EXPECT_FLOAT_EQ(w.SuspensionMax, sag(h.Frequency) + travel);
      EXPECT_EQ(w.SuspensionMin, 0.05f);
      // Only front wheels of rows with a nonzero Caster tilt; in the table that is the bike alone.
      if (h.Caster != 0 && front) {
        EXPECT_FLOAT_EQ(w.SuspensionDir.z, std::sin(h.Caster));
        EXPECT_FLOAT_EQ(w.SuspensionDir.y, -std::cos(h.Caster));
      } else {
        EXPECT_EQ(rl::Vector3Equals(w.SuspensionDir, {0, -1, 0}), 1);
      }
      // The steering axis always points opposite the suspension direction.
      EXPECT_EQ(rl::Vector3Equals(w.SteeringAxis, -w.SuspensionDir), 1);
      // Rear wheels take RearSteer, which for the rover is negative, so they turn opposite to the
      // front wheels.
      EXPECT_EQ(w.MaxSteer, ws.Steer ? (front ? h.Steer : h.RearSteer) : 0);
      EXPECT_EQ(w.HandBrake, ws.HandBrake ? h.HandBrake : 0);
      EXPECT_EQ(w.Brake, h.Brake);
      // Solid-disc inertia, ½ m r².
      EXPECT_FLOAT_EQ(w.Inertia, 0.5f * h.WheelMass * ws.Radius * ws.Radius);
      // Left wheels mirror their model's right axis.
      EXPECT_EQ(w.ModelRight.x, ws.Left ? -1 : 1);
      EXPECT_EQ(w.Frequency, 0);
    }
    // One differential per axle with a driven wheel, with the final ratio.
    std::size_t driven = 0;
    // Counts the axles with at least one driven wheel; each one needs exactly one differential.
    for (auto& a : axles(s.Wheels)) driven += anyDriven(s.Wheels, a) ? 1 : 0;
    ASSERT_TRUE(v.Differentials);
    EXPECT_EQ(v.Differentials->size(), driven);
    for (auto& d : *v.Differentials) EXPECT_EQ(d.Ratio, h.Final);
    if (std::string(row) == "rover") {
      EXPECT_EQ((*v.Wheels)[2].MaxSteer, -0.25f);
    }
  }
  // Anti-roll bars appear only on two-sided axles when the row has a stiffness.
  Handling h = Handlings().at("buggy");
  h.AntiRoll = 500;
  Spec trike;
  trike.Wheels = Layout("trike");
  // With AntiRoll 500 the trike's lone front wheel gets no bar; only its rear pair (1, 2) does.
  const auto v = build(trike, h, {});
  ASSERT_EQ(v.AntiRollBars->size(), 1u);
  EXPECT_EQ((*v.AntiRollBars)[0].Left, 1);
  EXPECT_EQ((*v.AntiRollBars)[0].Stiffness, 500);
}

TEST(Seats, PoseYawAnimReachAndParkedWheels) {
  const korrin::transform::Transform pose{
      {10, 0, 5}, rl::QuaternionFromAxisAngle({0, 1, 0}, std::numbers::pi_v<float> / 2), {1, 1, 1}};
  SeatSpec seat;
  seat.At = {0, 1, 2};
  // A quarter turn about y carries the seat offset z 2 onto x, and the pose translation (10, 0, 5)
  // moves it to (12, 1, 5).
  const auto s = seatPose(pose, seat);
  EXPECT_NEAR(s.Translation.x, 12, 1e-5);
  EXPECT_NEAR(s.Translation.y, 1, 1e-5);
  EXPECT_NEAR(s.Translation.z, 5, 1e-5);
  EXPECT_NEAR(yawOf(pose.Rotation), std::numbers::pi_v<float> / 2, 1e-6);
  Handling h;
  for (auto [p, want] :
       {std::pair{"ride", Anim::Ride}, {"drive", Anim::Drive}, {"inside", Anim::Drive}, {"", Anim::Drive}}) {
    seat.Pose = p;
    // With a default Handling, "ride" maps to Ride, while "drive", "inside" and an empty pose all
    // map to Drive.
    EXPECT_EQ(seatAnim(seat, h), want) << p;
  }
  seat.Pose = "";
  h.Seat = Anim::Ride;
  // An empty pose takes the row's own Seat animation.
  EXPECT_EQ(seatAnim(seat, h), Anim::Ride);
  const auto r = reach(seat, {{1, 1, 1}});
  // Reach is the exit point minus the seat: (1, 1, 1) - (0, 1, 2) = (1, 0, -1).
  EXPECT_EQ(rl::Vector3Equals(r[0], {1, 0, -1}), 1);
  WheelSpec left{"w", {1, 0.3f, 1}, 0.3f, 0.2f, true, false, false, false};
  // A left wheel is parked unrotated.
  EXPECT_EQ(parkedWheel(left).Rotation.w, 1);
  left.Left = false;
  const auto t = parkedWheel(left);
  EXPECT_NEAR(std::fabs(t.Rotation.y), 1, 1e-6);  // half a turn about up
  EXPECT_EQ(rl::Vector3Equals(t.Translation, {1, 0.3f, 1}), 1);
}

TEST(Driving, ThrottleTable) {
  struct Case {
    float t, v, top, forward, brake;
  };
  for (const Case& c : std::vector<Case>{
           {1, -1.5f, 38, 1, 0},   // exactly 1.5 m/s backwards: drives
           {1, -1.51f, 38, 0, 1},  // faster backwards: brakes
           {-1, 1.51f, 38, 0, 1},
           {-1, 1.5f, 38, -1, 0},
           {1, 38, 38, 1, 0},      // at the top speed it still drives
           {1, 38.01f, 38, 0, 0},  // above: no drive, no brake
           {1, 100, 0, 1, 0},      // no top speed: no limit
           {-1, -9, 38, -1, 0},
           {-1, -9.01f, 38, 0, 0},
           {0, 5, 38, 0, 0},
       }) {
    // Returns a drive value and a brake value; reversing input above 1.5 m/s in the other
    // direction brakes instead of driving.
    const auto [f, b] = throttle(c.t, c.v, c.top);
    EXPECT_EQ(f, c.forward) << c.t << " at " << c.v;
    EXPECT_EQ(b, c.brake) << c.t << " at " << c.v;
  }
}

TEST(Driving, SteeringFadeAndRates) {
  // At a speed equal to the fade speed, full input is halved; a fade of 0 disables the fade.
  EXPECT_FLOAT_EQ(steerTarget(1, 26, 26), 0.5f);
  EXPECT_FLOAT_EQ(steerTarget(-1, -26, 26), -0.5f);
  EXPECT_FLOAT_EQ(steerTarget(1, 26, 0), 1);
  const float dt = 0.1f;
  // Steering outward moves at 2.5 per second, returning or reversing at 4 per second, and never
  // overshoots the target.
  EXPECT_FLOAT_EQ(steerToward(0, 1, dt), 0.25f);  // steering out: 2.5/s
  EXPECT_FLOAT_EQ(steerToward(0.5f, 1, dt), 0.75f);
  EXPECT_FLOAT_EQ(steerToward(0.5f, 0, dt), 0.1f);   // returning: 4/s
  EXPECT_FLOAT_EQ(steerToward(0.5f, -1, dt), 0.1f);  // reversing: 4/s
  EXPECT_FLOAT_EQ(steerToward(0.05f, 0, dt), 0);     // never past the target
  EXPECT_FLOAT_EQ(steerToward(0, -1, dt), -0.25f);
}

}  // namespace

// The kit check holds a kit to `vehicle::HandlingNames`: the table the game drives by has a row for
// each of them and no other.
TEST(HandlingNames, AreTheRowsOfTheHandlingTable) {
  std::vector<std::string> rows, names;
  // The table's names are taken in its own iteration order and are not sorted, so they match the
  // sorted list only if the table already iterates by name.
  for (const auto& [name, row] : vehicle::Handlings()) rows.push_back(name);
  for (std::string_view n : vehicle::HandlingNames) names.emplace_back(n);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(rows, names);
}
