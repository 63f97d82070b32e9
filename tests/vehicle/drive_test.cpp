// The five generated vehicles driven on flat ground with the real physics: get in, full throttle
// for 5 s, brake, get out, park with a tyre body per wheel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/vehicle/fixture.h"
#include "tools/assetgen/assetgen.h"
#include "world/world.h"

namespace {

using namespace vtest;

// The generated kit's vehicles (decoded once).
const world::Kit& GeneratedKit() {
  static const world::Kit kit = [] {
    world::Kit k;
    for (const assetgen::File& f : assetgen::GenerateWorld()) {
      if (f.path != "world/world.json") continue;
      const std::string text(f.bytes.begin(), f.bytes.end());
      auto st = world::decodeKit(text, f.path, k);
      EXPECT_TRUE(st.has_value());
    }
    return k;
  }();
  return kit;
}

class Drive : public ::testing::TestWithParam<const char*> {};

TEST_P(Drive, ThrottleUprightBrakeGetOutAndPark) {
  const std::string name = GetParam();
  const auto& kit = GeneratedKit();
  ASSERT_TRUE(kit.Pieces.contains(name));
  const auto spec = kit.Pieces.at(name).Vehicle;
  ASSERT_TRUE(spec);
  ASSERT_EQ(spec->Handling, name);

  Game g;
  g.Ground();
  Entity v{};
  g.WithCommands([&](korrin::Commands& cmd) {
    ASSERT_TRUE(vehicle::Spawn(cmd, name, spec, {}, {}, {}, {0, 0, 0}, {0, 0, 0, 1}).has_value());
  });
  v = g.All<vehicle::Drivable>().at(0);
  // The player beside the seat, on the left (+x).
  const auto& seat = spec->Seats[0];
  const float halfWidth = vehicle::bounds(*spec).Max.x;
  const Entity p = g.Player({halfWidth + 0.5f, 0, seat.At[2]});
  g.Step(30);
  ASSERT_TRUE(g.Get<physics::CharacterController>(p).Grounded);
  EXPECT_EQ(g.Res<vehicle::Prompt>()->Text, "Drive the " + name);
  g.Press(rl::KEY_E);
  g.Step();
  g.Release(rl::KEY_E);
  ASSERT_EQ(g.Get<vehicle::Drivable>(v).Driver, p);

  // Full throttle for 5 s, then a turn, and on until the first shift up (at most 10 s in all).
  const bool car = spec->Wheels.size() >= 4;
  g.Press(rl::KEY_W);
  float top = 0, lowestUp = 1;
  int frames = 0, shifted = 0;
  for (; frames < 600 && (frames < 360 || (car && shifted == 0)); ++frames) {
    if (frames == 300) g.Press(rl::KEY_D);  // then a one-second turn to the right
    if (frames == 360) g.Release(rl::KEY_D);
    g.Step();
    const auto& st = g.Get<physics::VehicleState>(v);
    if (frames < 300) top = std::max(top, st.Speed);
    if (st.Gear >= 2 && shifted == 0) shifted = frames + 1;
    lowestUp = std::min(lowestUp, UpOf(g.Get<transform::Transform>(v).Rotation).y);
  }
  g.Release(rl::KEY_W);
  const rl::Vector3 at = g.Get<transform::Transform>(v).Translation;
  std::printf("[ drive ] %-6s %5.2f m/s after 5 s, second gear at %.2f s, lowest up %.3f, %.1f m\n",
              name.c_str(), top, shifted / 60.0f, lowestUp, std::hypot(at.x, at.z));
  EXPECT_GT(lowestUp, 0.7f);  // upright throughout, the bike leaning at most 45°
  const float heading = vehicle::yawOf(g.Get<transform::Transform>(v).Rotation);
  std::printf("[ drive ] %-6s heading after the turn %.2f rad\n", name.c_str(), heading);
  EXPECT_LT(heading, -0.2f);  // turned right: +x is the vehicle's left
  EXPECT_EQ(g.Get<vehicle::Drivable>(v).upset, 0);
  EXPECT_GT(top, name == "bike" ? 8.0f : 10.0f);
  // The cars shift up; the trike's and the bike's first gears reach their top speeds before the
  // shift-up engine speed, so they never leave first gear on the flat.
  if (car) {
    EXPECT_GT(shifted, 0);
  }

  // Brake, get out, park within 3 s with one tyre body per wheel.
  g.Press(rl::KEY_S);
  for (int i = 0; i < 900 && g.Get<physics::VehicleState>(v).Speed > 2; ++i) g.Step();
  g.Release(rl::KEY_S);
  ASSERT_LE(g.Get<physics::VehicleState>(v).Speed, 2);
  g.Press(rl::KEY_E);
  g.Step();
  g.Release(rl::KEY_E);
  ASSERT_EQ(g.Get<vehicle::Drivable>(v).Driver, Entity{}) << g.Res<vehicle::Prompt>()->Noting();
  frames = 0;
  while (frames < 180 && g.Get<physics::RigidBody>(v) != physics::Static) {
    g.Step();
    ++frames;
  }
  std::printf("[ drive ] %-6s parked %.2f s after getting out\n", name.c_str(), frames / 60.0f);
  EXPECT_EQ(g.Get<physics::RigidBody>(v), physics::Static);
  g.Step();
  std::size_t tyres = 0;
  g.Each<vehicle::Tyre>([&](Entity, vehicle::Tyre* t) { tyres += t->Of == v ? 1 : 0; });
  EXPECT_EQ(tyres, spec->Wheels.size());
  EXPECT_GT(UpOf(g.Get<transform::Transform>(v).Rotation).y, 0.8f);
}

// The automatic gearbox through a full-throttle run-up and a stop, read as the game reads it
// (gear, engine speed, speed). Every shift up comes when the engine first passes the handling's
// ShiftUp, one gear at a time and never back while the throttle is held, and up to each shift the
// engine turns with the driven wheels through the gear. The trike and the bike reach their top
// speeds in first gear below ShiftUp (the trike turns about 3240 rev/min at 65 km/h, 6000 only at
// about 120 km/h), so first is right for them throughout. A vehicle braked to a stop in a higher
// gear stands in neutral and pulls away at once (kept standing in "3", on the throttle it would
// step down one dead half-second switch per gear before it moved).
TEST_P(Drive, GearsThroughARunUpAndAStop) {
  const std::string name = GetParam();
  const auto spec = GeneratedKit().Pieces.at(name).Vehicle;
  ASSERT_TRUE(spec);
  const vehicle::Handling& h = vehicle::Handlings().at(name);
  const std::vector<float>& gears = *h.Gears;
  float radius = 0;  // of the driven wheels
  for (const auto& wh : spec->Wheels)
    if (wh.Drive) radius = wh.Radius;
  ASSERT_GT(radius, 0);

  Game g;
  const Entity ground =
      g.w().SpawnWith(physics::Static, physics::Cuboid(4000, 1, 4000), transform::FromXYZ(0, -0.5f, 0));
  g.w().InsertWith(ground, physics::Material{1, 0});
  g.WithCommands([&](korrin::Commands& cmd) {
    ASSERT_TRUE(vehicle::Spawn(cmd, name, spec, {}, {}, {}, {0, 0, -1500}, {0, 0, 0, 1}).has_value());
  });
  const Entity v = g.All<vehicle::Drivable>().at(0);
  const Entity p = g.Player({vehicle::bounds(*spec).Max.x + 0.5f, 0, -1500 + spec->Seats[0].At[2]});
  g.Step(30);
  g.Press(rl::KEY_E);
  g.Step();
  g.Release(rl::KEY_E);
  ASSERT_EQ(g.Get<vehicle::Drivable>(v).Driver, p);
  auto state = [&] { return g.Get<physics::VehicleState>(v); };
  EXPECT_EQ(state().Gear, 0);

  // The run-up: 25 s, or until the top gear or the top speed is reached.
  g.Press(rl::KEY_W);
  int gear = 0, shifts = 0;
  float rpm = state().RPM, wheelRpm = 0, topRpm = 0;
  for (int f = 0; f < 25 * 60; ++f) {
    g.Step();
    const physics::VehicleState st = state();
    ASSERT_GE(st.Gear, gear) << "shifted down at full throttle, frame " << f;
    if (st.Gear > gear && gear > 0) {
      SCOPED_TRACE(fmt::format("{} to {} at {:.1f} m/s, frame {}", gear, st.Gear, st.Speed, f));
      EXPECT_EQ(st.Gear, gear + 1);
      EXPECT_LE(rpm, h.ShiftUp) << "the engine had passed ShiftUp before";
      EXPECT_GT(st.RPM, h.ShiftUp);
      EXPECT_LT(st.RPM, h.ShiftUp * 1.02f);
      // Up to the shift the engine turned with the driven wheels through the old gear (it follows
      // them through the clutch about a tenth of a second behind; the next gear is 20 % or more off).
      EXPECT_NEAR(rpm, wheelRpm, wheelRpm * 0.12f);
      ++shifts;
    }
    gear = st.Gear;
    rpm = st.RPM;
    // The engine follows the fastest driven axle.
    float spin = 0;
    for (const auto& [l, r] : vehicle::axles(spec->Wheels)) {
      float sum = 0;
      int n = 0;
      for (int i : {l, r})
        if (i >= 0 && spec->Wheels[std::size_t(i)].Drive) {
          sum += st.Wheels[std::size_t(i)].Spin;
          ++n;
        }
      if (n > 0) spin = std::max(spin, sum / float(n));
    }
    if (gear > 0) wheelRpm = spin * gears[std::size_t(gear - 1)] * h.Final * 60 / (2 * rl::PI);
    if (gear == 1) topRpm = std::max(topRpm, rpm);
    if (gear == int(gears.size()) || st.Speed > h.Top - 0.5f) break;
  }
  std::printf("[ gears ] %-6s %d shifts up, gear %d at %.1f km/h, %.0f rev/min; most in first %.0f\n",
              name.c_str(), shifts, gear, state().Speed * 3.6, state().RPM, topRpm);
  const float firstTop = h.ShiftUp / (gears[0] * h.Final) * (2 * rl::PI / 60) * radius;
  if (firstTop > h.Top) {
    EXPECT_EQ(shifts, 0) << "first reaches ShiftUp only at " << firstTop << " m/s, above the top speed";
    EXPECT_LT(topRpm, h.ShiftUp);
  } else {
    EXPECT_GE(shifts, 1);
  }
  g.Release(rl::KEY_W);

  // Braked, then held on the hand brake until it stands: neutral.
  g.Press(rl::KEY_S);
  for (int f = 0; f < 20 * 60 && state().Speed > 2; ++f) g.Step();
  g.Release(rl::KEY_S);
  g.Press(rl::KEY_SPACE);
  for (int f = 0; f < 10 * 60 && std::fabs(state().Speed) > 0.05f; ++f) g.Step();
  g.Step(120);
  g.Release(rl::KEY_SPACE);
  g.Step(30);
  EXPECT_LT(std::fabs(state().Speed), 0.1f);
  EXPECT_EQ(state().Gear, 0) << "a vehicle standing with no throttle is in neutral";

  // The throttle takes first at once and the vehicle moves within half a second.
  g.Press(rl::KEY_W);
  g.Step(3);
  EXPECT_EQ(state().Gear, 1);
  g.Step(27);
  EXPECT_GT(state().Speed, 0.5f) << "no dead time before the drive takes";
  g.Release(rl::KEY_W);
}

// The gearbox on the game's road (its ground has no material of its own, so the bodies' default
// friction: the driven wheels spin in first at full throttle), driven with the player's keys: a
// 20 s full-throttle run-up (its drive cut at the top speed), a 4 s coast, a stop on the brake and
// the hand brake, then 8 s of S held in reverse (its drive cut at 9 m/s backwards). Gear, engine
// speed and speed are printed as a table at every change of gear. A shift never undoes itself at
// the speed it was made: no step down while W is held on the flat, no step out of reverse while
// S is held; the box stands in neutral at a stop, and the run-up reaches every gear whose
// shift-up engine speed comes below the top speed. The cases that would hunt: the buggy's
// spinning wheels take its engine past ShiftUp at 44 km/h and second lands at 1,900 rev/min (under
// its ShiftDown of 2,400), which must not step straight back to first; at the reverse limit the
// buggy, the trike and the bike cut the drive and take it again, which must not step to neutral
// and back dozens of times a run.
TEST_P(Drive, GearsOnTheRoadHoldWhatTheyShiftTo) {
  const std::string name = GetParam();
  const auto spec = GeneratedKit().Pieces.at(name).Vehicle;
  ASSERT_TRUE(spec);
  const vehicle::Handling& h = vehicle::Handlings().at(name);
  float radius = 0;  // of the driven wheels
  for (const auto& wh : spec->Wheels)
    if (wh.Drive) radius = wh.Radius;
  int reachable = 1;  // first, and the gear after each whose shift-up speed lies below the top speed
  for (std::size_t k = 0; k + 1 < h.Gears->size(); ++k)
    if (h.ShiftUp / ((*h.Gears)[k] * h.Final) * (2 * rl::PI / 60) * radius < h.Top) reachable = int(k) + 2;

  Game g;
  g.w().SpawnWith(physics::Static, physics::Cuboid(4000, 1, 4000), transform::FromXYZ(0, -0.5f, 0));
  g.WithCommands([&](korrin::Commands& cmd) {
    ASSERT_TRUE(vehicle::Spawn(cmd, name, spec, {}, {}, {}, {0, 0, -1500}, {0, 0, 0, 1}).has_value());
  });
  const Entity v = g.All<vehicle::Drivable>().at(0);
  const Entity p = g.Player({vehicle::bounds(*spec).Max.x + 0.5f, 0, -1500 + spec->Seats[0].At[2]});
  g.Step(30);
  g.Press(rl::KEY_E);
  g.Step();
  g.Release(rl::KEY_E);
  ASSERT_EQ(g.Get<vehicle::Drivable>(v).Driver, p);
  auto state = [&] { return g.Get<physics::VehicleState>(v); };

  // Runs up to `frames` frames while `until` does not hold, adding a row at the start, at every
  // change of gear and at the end; returns the gear changes against `held` (-1 down, 1 up).
  std::string table;
  int clock = 0;
  auto row = [&](const char* what, const char* note) {
    const physics::VehicleState st = state();
    table += fmt::format("[ box ] {:<6} {:<8} {:5.1f} s  gear {:>2}  {:5.0f} rpm  {:6.1f} km/h{}\n", name,
                         what, clock / 60.0f, st.Gear, st.RPM, st.Speed * 3.6f, note);
  };
  auto phase = [&](const char* what, int frames, int held, auto&& until) {
    int against = 0, gear = state().Gear;
    row(what, "");
    for (int f = 0; f < frames && !until(); ++f, ++clock) {
      g.Step();
      const int now = state().Gear;
      if (now == gear) continue;
      row(what, "");
      if ((held > 0 && now < gear) || (held < 0 && gear < 0 && now >= 0)) ++against;
      gear = now;
    }
    row(what, "  (end)");
    return against;
  };
  const auto never = [] { return false; };

  g.Press(rl::KEY_W);
  const int downs = phase("run-up", 20 * 60, 1, never);
  const int top = state().Gear;
  g.Release(rl::KEY_W);
  phase("coast", 4 * 60, 0, never);
  g.Press(rl::KEY_S);
  phase("brake", 20 * 60, 0, [&] { return state().Speed < 1.0f; });
  g.Release(rl::KEY_S);
  g.Press(rl::KEY_SPACE);
  phase("stand", 3 * 60, 0, never);
  g.Release(rl::KEY_SPACE);
  const int standing = state().Gear;
  g.Press(rl::KEY_S);
  const int outOfReverse = phase("reverse", 8 * 60, -1, never);
  const float reverseTop = state().Speed;
  g.Release(rl::KEY_S);
  std::fputs(table.c_str(), stdout);

  EXPECT_EQ(downs, 0) << "stepped down with the throttle held on the flat";
  EXPECT_EQ(top, reachable);
  EXPECT_EQ(standing, 0) << "standing with no throttle is neutral";
  EXPECT_EQ(outOfReverse, 0) << "left reverse while S was held";
  EXPECT_LT(reverseTop, -8.0f);
}

INSTANTIATE_TEST_SUITE_P(Generated, Drive, ::testing::Values("buggy", "trike", "bike", "rover", "truck"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
