// Headlamps: the mode table, the H key, the spotlights spawned on the lamps and what the update
// system gives them, and the lens spheres.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vehicle/fixture.h"

namespace {

using namespace vtest;
using vehicle::Drivable;
using vehicle::headlampMode;

// Compares all four channels, alpha included, so a colour that differs only in alpha fails.
bool SameColor(rl::Color a, rl::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(Headlamps, ModeTable) {
  using enum headlampMode;
  // One case per row: the stored mode, whether it is night and whether someone drives; then the
  // mode `headlampState` should leave and whether the lamps should be lit.
  struct Row {
    headlampMode mode;
    bool night, driven;
    headlampMode wantMode;
    bool lit;
  };
  // Twelve rows cover every combination of the three modes, day or night, and driven or not.
  const Row rows[] = {
      {headlampsAutomatic, false, false, headlampsAutomatic, false},
      {headlampsAutomatic, false, true, headlampsAutomatic, false},
      {headlampsAutomatic, true, false, headlampsAutomatic, false},
      {headlampsAutomatic, true, true, headlampsAutomatic, true},
      // Forced off holds only while driven; without a driver it falls back to automatic.
      {headlampsOff, false, false, headlampsAutomatic, false},
      {headlampsOff, false, true, headlampsOff, false},
      {headlampsOff, true, false, headlampsAutomatic, false},
      {headlampsOff, true, true, headlampsOff, false},
      // Forced on outlasts the driver, day or night.
      {headlampsOn, false, false, headlampsOn, true},
      {headlampsOn, false, true, headlampsOn, true},
      {headlampsOn, true, false, headlampsOn, true},
      {headlampsOn, true, true, headlampsOn, true},
  };
  for (const Row& r : rows) {
    // `headlampState` returns the next mode together with the lit flag. For example, forced off at
    // night with no driver gives back automatic, and dark.
    const auto [mode, lit] = vehicle::headlampState(r.mode, r.night, r.driven);
    // The streamed inputs name the failing row, since the loop has no trace of its own.
    EXPECT_EQ(mode, r.wantMode) << int(r.mode) << r.night << r.driven;
    EXPECT_EQ(lit, r.lit) << int(r.mode) << r.night << r.driven;
  }
}

TEST(Headlamps, SpawnedLampsCarryADarkSpotlightLookingAheadAndDown) {
  Game g;
  const rl::Quaternion rot = rl::QuaternionFromAxisAngle({0, 1, 0}, 0.5f);
  // Paused so the body does not move. The single step applies the spawn, and its transforms give
  // the lamps a world pose.
  g.Pause(true);
  const Entity v = g.Vehicle(Car(), {5, 1, -3}, rot);
  g.Step();
  const auto lamps = g.All<vehicle::Headlamp>();
  ASSERT_EQ(lamps.size(), 2u);
  // The dipped axis (0, -0.1, 1), normalised, has y of about -0.0995. It is then turned by the
  // same 0.5 rad yaw as the vehicle.
  const rl::Vector3 ahead =
      rl::Vector3RotateByQuaternion(rl::Vector3Normalize(rl::Vector3{0, -0.1f, 1}), rot);
  for (Entity l : lamps) {
    ASSERT_TRUE(g.w().Has<shading::SpotLight>(l));
    const shading::SpotLight& s = g.Get<shading::SpotLight>(l);
    EXPECT_TRUE(SameColor(s.Color, rl::Color{255, 240, 204, 255}));
    EXPECT_EQ(s.Intensity, 5);
    EXPECT_EQ(s.Range, 55);
    EXPECT_EQ(s.Inner, 16);
    EXPECT_EQ(s.Outer, 28);
    // With nobody driving, a freshly spawned lamp is dark and has priority 0.
    EXPECT_FALSE(s.Enabled);
    EXPECT_EQ(s.Priority, 0);
    // The light shines along the lamp's world forward axis: the vehicle's +z, dipped.
    const rl::Vector3 f = g.Get<transform::GlobalTransform>(l).Forward();
    EXPECT_NEAR(f.x, ahead.x, 1e-5);
    EXPECT_NEAR(f.y, ahead.y, 1e-5);
    EXPECT_NEAR(f.z, ahead.z, 1e-5);
  }
  EXPECT_EQ(g.Get<Drivable>(v).lightsMode, vehicle::headlampsAutomatic);
}

// Two cars on the ground at day, 10 m apart: `v` is the one the tests drive, and `other` stays
// parked to show that input never reaches it.
struct NightDrive : ::testing::Test {
  Game g;
  Entity v, other, driver;
  std::vector<Entity> lamps, otherLamps;

  void SetUp() override {
    g.Ground();
    v = g.Vehicle(Car(), {0, 0.1f, 0});
    other = g.Vehicle(Car(), {10, 0.1f, 0}, {0, 0, 0, 1}, "van");
    g.Step();
    for (Entity l : g.All<vehicle::Headlamp>()) {
      // A lamp hangs under the shell, and the shell under the vehicle root. The grandparent
      // therefore tells which car a lamp belongs to.
      const Entity root = g.w().Parent(g.w().Parent(l));
      (root == v ? lamps : otherLamps).push_back(l);
    }
    ASSERT_EQ(lamps.size(), 2u);
    ASSERT_EQ(otherLamps.size(), 2u);
  }
  // Sets day or night directly on the light-cycle resource, so no test waits on a clock.
  void Night(bool n) { g.Res<vehicle::LightCycle>()->Night = n; }
  void GetIn() { driver = g.SeatDriver(v); }
  // Only the seat marker is removed; the update is left to notice the missing driver and clear
  // `Driver`.
  void GetOut() { g.w().Remove<character::Seated>(driver); }
  // Pressed for exactly one frame: releasing after the step keeps the press from counting again in
  // a later frame.
  void H() {
    g.Press(rl::KEY_H);
    g.Step();
    g.Release(rl::KEY_H);
  }
  const Drivable& D() { return g.Get<Drivable>(v); }
  // Every lamp of `of` enabled as `lit` with priority `priority`.
  void ExpectLamps(const std::vector<Entity>& of, bool lit, int priority) {
    for (Entity l : of) {
      EXPECT_EQ(g.Get<shading::SpotLight>(l).Enabled, lit);
      EXPECT_EQ(g.Get<shading::SpotLight>(l).Priority, priority);
    }
  }
};

// The driven car's lamps carry priority 1, and a parked car's lamps carry 0.
TEST_F(NightDrive, GettingInLightsTheLampsTheSameFrameAndGettingOutDarksThem) {
  Night(true);
  ExpectLamps(lamps, false, 0);
  GetIn();
  g.Step();
  EXPECT_TRUE(D().Headlamps);
  EXPECT_TRUE(g.Res<vehicle::Driving>()->Headlamps);
  ExpectLamps(lamps, true, 1);
  ExpectLamps(otherLamps, false, 0);
  GetOut();
  g.Step();
  EXPECT_EQ(D().Driver, Entity{});
  EXPECT_FALSE(D().Headlamps);
  ExpectLamps(lamps, false, 0);
}

TEST_F(NightDrive, HCyclesOffThenOnAndForcedOnOutlastsTheDriver) {
  Night(true);
  GetIn();
  g.Step();
  ASSERT_TRUE(D().Headlamps);
  H();
  EXPECT_EQ(D().lightsMode, vehicle::headlampsOff);
  EXPECT_FALSE(D().Headlamps);
  EXPECT_FALSE(g.Res<vehicle::Driving>()->Headlamps);
  // Forced off while driven: dark, yet still priority 1, because priority follows the driver and
  // not the light.
  ExpectLamps(lamps, false, 1);
  g.Step(3);  // forced off holds while driven at night
  EXPECT_FALSE(D().Headlamps);
  H();
  EXPECT_EQ(D().lightsMode, vehicle::headlampsOn);
  EXPECT_TRUE(D().Headlamps);
  ExpectLamps(lamps, true, 1);
  GetOut();
  g.Step();
  // Forced on with the driver gone: still lit, but back at priority 0.
  ExpectLamps(lamps, true, 0);
  EXPECT_EQ(D().lightsMode, vehicle::headlampsOn);
}

// H pressed several times in one slow frame flips the lamps once for each press, as a frame apart.
TEST_F(NightDrive, EachPressOfHInOneFrameFlipsTheLamps) {
  Night(true);
  GetIn();
  g.Step();
  ASSERT_TRUE(D().Headlamps);
  // Each press flips the lit state, so an odd count ends opposite to `before` and an even count
  // ends where it began.
  for (int presses = 1; presses <= 4; ++presses) {
    const bool before = D().Headlamps;
    // Queues one more press of H in the current frame, without a release in between.
    for (int i = 0; i < presses; ++i) g.Res<Keys>()->PressAgain(rl::KEY_H, 0);
    g.Step();
    g.Release(rl::KEY_H);
    EXPECT_EQ(D().Headlamps, presses % 2 == 0 ? before : !before) << presses << " presses";
    ExpectLamps(lamps, D().Headlamps, 1);
  }
}

// By day, automatic leaves the lamps dark, so the first H lights them.
TEST_F(NightDrive, HByDayLightsThemAndForcedOffReturnsToAutomaticWithoutADriver) {
  GetIn();
  g.Step();
  EXPECT_FALSE(D().Headlamps);
  H();
  EXPECT_TRUE(D().Headlamps);
  EXPECT_TRUE(g.Res<vehicle::Driving>()->Headlamps);
  GetOut();
  g.Step();
  ExpectLamps(lamps, true, 0);
  Night(true);
  g.Step();
  // Night does not dark a forced-on lamp that has no driver.
  ExpectLamps(lamps, true, 0);

  // Back in at night, forced off, then out: the mode returns to automatic, dark without a driver.
  driver = g.SeatDriver(v);
  g.Step();
  H();
  ASSERT_EQ(D().lightsMode, vehicle::headlampsOff);
  GetOut();
  g.Step();
  EXPECT_EQ(D().lightsMode, vehicle::headlampsAutomatic);
  ExpectLamps(lamps, false, 0);
}

TEST_F(NightDrive, HIsIgnoredWithControlsOffOnFootAndForOtherVehicles) {
  Night(true);
  H();  // nobody drives
  EXPECT_FALSE(D().Headlamps);
  EXPECT_EQ(g.Get<Drivable>(other).lightsMode, vehicle::headlampsAutomatic);
  GetIn();
  // With controls off, H does nothing: the lamps stay lit by automatic because it is night and the
  // car is driven.
  g.Res<character::Controls>()->Enabled = false;
  H();
  EXPECT_TRUE(D().Headlamps);
  EXPECT_EQ(D().lightsMode, vehicle::headlampsAutomatic);
  g.Res<character::Controls>()->Enabled = true;
  H();
  EXPECT_FALSE(D().Headlamps);
  // The parked vehicle was never touched.
  EXPECT_EQ(g.Get<Drivable>(other).lightsMode, vehicle::headlampsAutomatic);
  ExpectLamps(otherLamps, false, 0);
}

TEST_F(NightDrive, ACulledShellStillLightsAndStrayLampsStayDark) {
  Night(true);
  // Marking every shell hidden shows that lighting does not depend on the shell being drawn.
  for (Entity s : g.All<vehicle::Shell>()) g.w().InsertWith(s, korrin::render::Hidden{});
  GetIn();
  g.Step();
  ExpectLamps(lamps, true, 1);
  // A spotlight lamp that is not under a vehicle is switched off whatever it said.
  shading::SpotLight on = vehicle::headlampLight();
  on.Enabled = true;
  on.Priority = 3;
  // A lamp with no parent at all, given a lit light and priority 3.
  const Entity loose = g.w().SpawnWith(vehicle::Headlamp{}, on, transform::FromXYZ(0, 1, 0));
  const Entity holder = g.w().SpawnWith(transform::FromXYZ(0, 0, 0));
  on.Enabled = true;
  // A lamp under a holder that is not a vehicle; `Enabled` is set again for this copy as well.
  const Entity child = g.w().SpawnWith(vehicle::Headlamp{}, on, transform::FromXYZ(0, 1, 0));
  g.w().SetParent(child, holder);
  g.Step();
  // Both stray lamps end up dark at priority 0, whatever their lights said before.
  ExpectLamps({loose, child}, false, 0);
}

// The pose sits at (1, 2, 3) and faces +z. Sphere 0 is the housing and sphere 1 is the lens.
TEST(Headlamps, LensSpheres) {
  transform::GlobalTransform pose{
      transform::FromTranslation({1, 2, 3}).LookingAt({1, 2, 13}, transform::Up).Matrix()};
  shading::SpotLight light = vehicle::headlampLight();
  // Radius 0 draws as 0.06; the housing sits behind the lens, 1.3 times larger.
  auto s = vehicle::lampSpheres(vehicle::Headlamp{0}, light, pose);
  // The housing radius is 1.3 × 0.06 = 0.078. Its centre is pushed back along forward by the lens
  // radius, to z = 3 − 0.06.
  EXPECT_NEAR(s[0].radius, 0.078f, 1e-6);
  EXPECT_NEAR(s[0].at.z, 3 - 0.06f, 1e-6);
  EXPECT_NEAR(s[0].at.x, 1, 1e-6);
  // A disabled light draws both spheres in dim greys.
  EXPECT_TRUE(SameColor(s[0].color, rl::Color{25, 25, 23, 255}));
  EXPECT_NEAR(s[1].radius, 0.06f, 1e-6);
  EXPECT_EQ(rl::Vector3Equals(s[1].at, {1, 2, 3}), 1);
  EXPECT_TRUE(SameColor(s[1].color, rl::Color{45, 45, 40, 255}));
  light.Enabled = true;
  s = vehicle::lampSpheres(vehicle::Headlamp{0.1f}, light, pose);
  EXPECT_NEAR(s[1].radius, 0.1f, 1e-6);
  // A lamp radius of 0.1 gives a housing of 0.13, set back to z = 2.9. The enabled light turns the
  // lens to `headlampColor`.
  EXPECT_NEAR(s[0].radius, 0.13f, 1e-6);
  EXPECT_NEAR(s[0].at.z, 2.9f, 1e-6);
  EXPECT_TRUE(SameColor(s[1].color, vehicle::headlampColor));
}

}  // namespace
