// The five generated vehicles driven on flat ground with the real physics: get in, full throttle
// for 5 s, brake, get out, park with a tyre body per wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Generated, Drive, ::testing::Values("buggy", "trike", "bike", "rover", "truck"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
