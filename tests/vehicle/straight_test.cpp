// The five generated vehicles held straight and let go, with the real physics and the player's keys
// (no GL): full throttle for 25 s with no steering, on flat ground and on the caravan road's own
// terrain colliders; and a short steering tap at 7-10 m/s, after which the steering comes back and
// the vehicle goes straight on. Every case prints one row of the table the figures are read from.
//
// The cases that would go wrong: on the road the bike swerving and falling at about 78 km/h with
// the throttle alone (a lean target taken from the body's own yaw rate feeds the roll that makes
// the yaw); a 0.15 s tap of D at 7.4 m/s with W held spinning the buggy round (spinning rear tyres
// keep almost no side grip under a shared friction ellipse); the trike creeping off its heading.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/env/ground.h"
#include "game/env/terrain.h"
#include "tests/vehicle/fixture.h"
#include "tools/assetgen/assetgen.h"
#include "world/world.h"

namespace {

using namespace vtest;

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

constexpr float kDeg = 180.0f / rl::PI;

// Heading change from `from` to `to` (rad), in (-π, π].
float turned(float from, float to) { return std::remainder(to - from, 2 * rl::PI); }

// Signed roll of a rotation (rad) from the world's up: positive leans toward the vehicle's left (+x).
float rollOf(rl::Quaternion q) {
  const rl::Vector3 up = UpOf(q);
  const rl::Vector3 left = rl::Vector3RotateByQuaternion({1, 0, 0}, q);
  const rl::Vector3 side = rl::Vector3Normalize({left.x, 0, left.z});
  return std::atan2(rl::Vector3DotProduct(up, side), up.y);
}

enum class Floor { Flat, Road };

const char* floorName(Floor f) { return f == Floor::Flat ? "flat" : "road"; }

// One generated vehicle on its ground, a stand-in driver seated, settled for a second.
struct Ride {
  Game g;
  Entity v{};
  float heading0 = 0;

  Ride(const std::string& name, Floor floor) {
    const auto spec = GeneratedKit().Pieces.at(name).Vehicle;
    rl::Vector3 at{0, 0, -1500};
    rl::Quaternion rot{0, 0, 0, 1};
    if (floor == Floor::Flat) {
      const Entity ground =
          g.w().SpawnWith(physics::Static, physics::Cuboid(4000, 1, 4000), transform::FromXYZ(0, -0.5f, 0));
      g.w().InsertWith(ground, physics::Material{1, 0});
    } else {
      // The caravan road's 1.5 km straight west of the landing pads, on the game's own chunk
      // colliders (4 m triangles; no material: the bodies' default friction, as in the game).
      for (int ci = 33; ci <= 38; ++ci)
        g.w().SpawnWith(physics::Static, game::chunkCollider(ci, -7),
                        transform::FromXYZ((float(ci) + 0.5f) * 256, 0, -6.5f * 256));
      const rl::Vector2 a{9700, -1758.7f}, b{8300, -1500};
      at = {a.x, game::walkHeight(a.x, a.y), a.y};
      rot = rl::QuaternionFromAxisAngle(transform::Up, std::atan2(b.x - a.x, b.y - a.y));
    }
    g.WithCommands([&](korrin::Commands& cmd) {
      ASSERT_TRUE(vehicle::Spawn(cmd, name, spec, {}, {}, {}, at, rot).has_value());
    });
    v = g.All<vehicle::Drivable>().at(0);
    g.SeatDriver(v);
    g.Step(60);
    heading0 = heading();
  }
  const transform::Transform& pose() { return g.Get<transform::Transform>(v); }
  float heading() { return vehicle::yawOf(pose().Rotation); }
  float speed() { return g.Get<physics::VehicleState>(v).Speed; }
  float yawRate() { return g.Get<physics::Velocity>(v).Angular.y; }  // rad/s, positive to the left
  float roll() { return rollOf(pose().Rotation); }
};

class Straight : public ::testing::TestWithParam<const char*> {};

// W held for 25 s with no steering: the vehicle stays upright and on its heading. Bounds, at every
// frame: the bike within 1° of its heading and 2° of upright; the others within 3° and 10° (their
// bodies roll a little on their springs as they pull away and shift); on the road all five within
// 0.5° of their heading.
TEST_P(Straight, ThrottleHeldTwentyFiveSecondsKeepsUprightAndOnItsHeading) {
  const std::string name = GetParam();
  const bool bike = name == "bike";
  for (Floor floor : {Floor::Flat, Floor::Road}) {
    SCOPED_TRACE(floorName(floor));
    Ride r(name, floor);
    r.g.Press(rl::KEY_W);
    float worstTurn = 0, worstRoll = 0;
    for (int f = 0; f < 25 * 60; ++f) {
      r.g.Step();
      worstTurn = std::max(worstTurn, std::fabs(turned(r.heading0, r.heading())));
      worstRoll = std::max(worstRoll, std::fabs(r.roll()));
    }
    std::printf(
        "[ straight ] %-6s %s 25 s: %5.1f m/s, heading %+6.2f° (worst %5.2f°), roll %+6.2f° (worst %5.2f°)\n",
        name.c_str(), floorName(floor), r.speed(), turned(r.heading0, r.heading()) * kDeg, worstTurn * kDeg,
        r.roll() * kDeg, worstRoll * kDeg);
    // On the road the driven wheels spin in first: a tyre that lost its side grip to the spin let
    // the buggy, the trike and the rover creep 1.3-2.6° off their heading.
    EXPECT_LT(worstTurn * kDeg, floor == Floor::Road ? 0.5f : bike ? 1.0f : 3.0f);
    EXPECT_LT(worstRoll * kDeg, bike ? 2.0f : 10.0f);
    // Still pulling: not slowed by a slide or a fall (the slowest, the truck, makes 21 m/s).
    EXPECT_GT(r.speed(), 18.0f);
  }
}

// D tapped for 9 frames (0.15 s) at about 7.4 m/s, then nothing more: the steering comes back and
// the yaw rate falls back near zero within a second; the vehicle holds its new heading. On the road
// with W held (the driven wheels spin in first there) and on flat ground coasting.
TEST_P(Straight, SteeringTapComesBackAndTheVehicleGoesStraight) {
  const std::string name = GetParam();
  for (const auto& [floor, held] : {std::pair{Floor::Road, true}, std::pair{Floor::Flat, false}}) {
    SCOPED_TRACE(fmt::format("{} {}", floorName(floor), held ? "W held" : "coasting"));
    Ride r(name, floor);
    r.g.Press(rl::KEY_W);
    for (int f = 0; f < 20 * 60 && r.speed() < 7.4f; ++f) r.g.Step();
    if (!held) r.g.Release(rl::KEY_W);
    const float before = r.heading(), at = r.speed();
    r.g.Press(rl::KEY_D);
    r.g.Step(9);
    r.g.Release(rl::KEY_D);
    const float released = r.heading();
    // Headings every frame of the 4 s after the release; a yaw rate is read as the mean over the
    // 0.2 s about its moment, so that a single frame's jolt of the body on its springs (the trike
    // rocks a little on its one front wheel) does not count as a turn.
    std::vector<float> h{released};
    for (int f = 1; f <= 4 * 60; ++f) {
      r.g.Step();
      h.push_back(r.heading());
    }
    auto yawAt = [&](int f) { return turned(h[std::size_t(f - 6)], h[std::size_t(f + 6)]) / 0.2f; };
    const float yaw1 = yawAt(60), yaw3 = yawAt(180);
    const float after = turned(released, h.back()), late = turned(h[60], h.back());
    std::printf(
        "[ tap ] %-6s %s %s at %4.1f m/s: tap turned %+5.1f°; yaw rate %+6.3f rad/s 1 s after, "
        "%+6.3f 3 s after; %+6.1f° in the 4 s after (%+5.2f° from 1 s on), %4.1f m/s\n",
        name.c_str(), floorName(floor), held ? "W held" : "coast ", at, turned(before, released) * kDeg, yaw1,
        yaw3, after * kDeg, late * kDeg, r.speed());
    EXPECT_GE(at, 7.0f);
    EXPECT_LE(at, 10.0f);
    EXPECT_LT(turned(before, released), -0.5f / kDeg) << "the tap turned it right";
    EXPECT_LT(std::fabs(yaw1), 0.03f) << "rad/s, 1 s after the release";
    EXPECT_LT(std::fabs(yaw3), 0.03f) << "rad/s, 3 s after the release";
    EXPECT_LT(std::fabs(late) * kDeg, 1.5f) << "turned on from 1 s after the release";
    EXPECT_LT(std::fabs(after) * kDeg, 5.0f);
  }
}

// The bike held in a right turn leans into it, and stands up again once the key is let go.
TEST(StraightBike, LeansIntoAHeldTurnAndStandsUpAfterIt) {
  Ride r("bike", Floor::Flat);
  r.g.Press(rl::KEY_W);
  for (int f = 0; f < 20 * 60 && r.speed() < 8; ++f) r.g.Step();
  r.g.Release(rl::KEY_W);
  r.g.Press(rl::KEY_D);
  float most = 0;
  for (int f = 0; f < 60; ++f) {
    r.g.Step();
    most = std::min(most, r.roll());
  }
  r.g.Release(rl::KEY_D);
  r.g.Step(120);
  std::printf("[ lean ] bike: %.1f° into a 1 s right turn, %+.2f° 2 s after, %.2f rad/s yaw\n", most * kDeg,
              r.roll() * kDeg, r.yawRate());
  EXPECT_LT(most * kDeg, -5.0f) << "leans right, into the turn";
  EXPECT_GT(most * kDeg, -46.0f) << "never past the largest lean";
  EXPECT_LT(std::fabs(r.roll()) * kDeg, 2.0f);
  EXPECT_LT(std::fabs(r.yawRate()), 0.03f);
}

INSTANTIATE_TEST_SUITE_P(Generated, Straight, ::testing::Values("buggy", "trike", "bike", "rover", "truck"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
