// The terrain height field. Heights are pinned bit for bit at a table of places (from a reviewed
// run: the layout, the props and the colliders are placed on them, so a change of one bit moves
// the world); the rules the rest of the game relies on are checked as properties.
#include "game/env/terrain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/env/maths.h"

namespace game {
namespace {

TEST(Terrain, PinnedHeightsNoiseAndLattice) {
  struct Row {
    const char* what;
    float x, z;
    float height, fbm45, lattice3;  // groundHeight, fbm(x/45, z/45), lattice(int x, int z, 3)
  };
  const Row rows[] = {
      {"plain east of the dome", 300, 40, -0x1p+1, 0x1.13f7e6p-1, 0x1.5bfa06p-2},
      {"plain far north", 1500, 5200, -0x1p+1, 0x1.31cecap-1, 0x1.91b9e2p-3},
      {"beside the caravan road", 2200, 290, -0x1.d2687p+0, 0x1.76907ap-2, 0x1.0a5b88p-1},
      {"canyon wall", -6900, -6100, 0x1.7a7bd4p+4, 0x1.205212p-1, 0x1.363872p-1},
      {"canyon centre", -6300, -6700, 0x1.26d92p+4, 0x1.c99db6p-2, 0x1.cef7e6p-1},
      {"drift against the dome", 40, 0, 0x1.400658p-2, 0x1.4d3d28p-1, 0x1.38ba3p-1},
      {"berm north of the hold", -1500, 12090, 0x1.eaaf8ap+1, 0x1.c4b38cp-3, 0x1.2f25aep-2},
      {"world edge", 17000, 3000, 0x1.22b0c8p+7, 0x1.553448p-1, 0x1.b8c1ccp-1},
      {"past the mountains' start", 14500, -900, 0x1.47e858p+5, 0x1.d1220cp-2, 0x1.aea706p-2},
      {"floored rectangle", -20, 0, 0, 0x1.9d1cacp-3, 0x1.df539ap-1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(groundHeight(r.x, r.z), r.height) << r.what;
    EXPECT_EQ(fbm(r.x / 45, r.z / 45), r.fbm45) << r.what;
    EXPECT_EQ(lattice(static_cast<int>(r.x), static_cast<int>(r.z), 3), r.lattice3) << r.what;
  }
}

TEST(Terrain, LatticeIsTheMixedHashOfThePoint) {
  // Worked by hand from the hash's definition: (0, 0, 0) hashes to 0; (1, 0, 0) starts from the
  // first multiplier alone.
  EXPECT_EQ(lattice(0, 0, 0), 0.0f);
  std::uint64_t h = 0x27D4EB2Dull;
  h ^= h >> 15;
  h = (h * 0x85EBCA6Bull) & 0xFFFFFFFFull;
  h ^= h >> 13;
  h = (h * 0xC2B2AE35ull) & 0xFFFFFFFFull;
  h ^= h >> 16;
  EXPECT_EQ(lattice(1, 0, 0), static_cast<float>(h & 0xFFFFFF) / 16777215.0f);
  // Negative coordinates wrap as unsigned; the seed changes the value.
  EXPECT_NE(lattice(-1, 0, 0), lattice(1, 0, 0));
  EXPECT_NE(lattice(5, 7, 1), lattice(5, 7, 2));
}

TEST(Terrain, NoiseMeetsItsCornersAndStaysInRange) {
  for (int i = -3; i <= 3; ++i) {
    EXPECT_EQ(valueNoise(float(i), 5, 1), lattice(i, 5, 1)) << i;
    // Continuous across a lattice line.
    EXPECT_NEAR(valueNoise(float(i) - 1e-4f, 5.5f, 1), valueNoise(float(i), 5.5f, 1), 1e-3f) << i;
  }
  for (float x = -5000; x <= 5000; x += 617.3f)
    for (float z = -5000; z <= 5000; z += 431.9f) {
      const float n = fbm(x / 7, z / 7);
      EXPECT_GE(n, 0.0f);
      EXPECT_LE(n, 1.0f);
    }
}

TEST(Terrain, RoadsPadsHoldAndHavenLieAtZero) {
  for (const road& r : roads()) {
    for (std::size_t k = 1; k < r.points.size(); ++k) {
      for (float t = 0; t <= 1.0f; t += 0.125f) {
        const float x = r.points[k - 1].x + (r.points[k].x - r.points[k - 1].x) * t;
        const float z = r.points[k - 1].y + (r.points[k].y - r.points[k - 1].y) * t;
        EXPECT_EQ(groundHeight(x, z), 0.0f) << r.name << " at " << x << ", " << z;
        EXPECT_LT(roadDistance(x, z).first, 0.0f);
      }
    }
  }
  for (rl::Vector2 at : {padsAt, holdAt, havenAt, rl::Vector2{-1460, 12020}})
    EXPECT_EQ(groundHeight(at.x, at.y), 0.0f) << at.x << ", " << at.y;
  // Inside the dome's flat rectangle only the drift term is left.
  EXPECT_EQ(levelled(40, 0), 0.0f);
  EXPECT_GT(drift(40, 0), 0.0f);
  EXPECT_EQ(groundHeight(40, 0), drift(40, 0));
}

TEST(Terrain, DriftAndBermBoundaries) {
  struct Row {
    const char* what;
    float x, z;
    bool drift, berm;
  };
  const Row rows[] = {
      {"0.125 m from the dome walls", 34.125f, 0, false, false},
      {"0.25 m from the dome walls", 34.25f, 0, true, false},
      {"9.5 m from the dome walls", 43.5f, 0, true, false},
      {"exactly 10 m from the dome walls", 44, 0, false, false},
      {"exactly 10 m from the hold", -1334, 11900, false, false},
      {"30 m from the hold", -1314, 11900, false, true},
      {"exactly 75 m from the hold", -1269, 11900, false, false},
      {"on the hold road through the berms", -1340, 12000, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(drift(r.x, r.z) > 0, r.drift) << r.what;
    EXPECT_EQ(berm(r.x, r.z) > 0, r.berm) << r.what;
  }
  EXPECT_EQ(rectDistance(domeWalls, 44, 0), 10.0f);
  EXPECT_EQ(rectDistance(holdGround, -1269, 11900), 75.0f);
}

TEST(Terrain, FlooredRectanglesRaiseTheWalkAndSinkTheDrawing) {
  struct Row {
    const char* what;
    float x, z;
    float walk, drawn;  // offsets from groundHeight
  };
  const Row rows[] = {
      {"inside", -20, 0, 0.05f, -0.5f},
      {"on the border", -40, 0, 0.05f, 0},
      {"on the far corner", 8, 20, 0.05f, 0},
      {"just outside", -40.5f, 0, 0, 0},
      {"inside the pads' floor", 9800, -1800, 0.05f, -0.5f},
  };
  for (const Row& r : rows) {
    const float g = groundHeight(r.x, r.z);
    EXPECT_EQ(walkHeight(r.x, r.z), g + r.walk) << r.what;
    EXPECT_EQ(drawnHeight(r.x, r.z), g + r.drawn) << r.what;
  }
}

TEST(Terrain, DistancesAndHelpers) {
  EXPECT_EQ(segmentDistance({0, 0}, {10, 0}, 5, 3), 3.0f);
  EXPECT_EQ(segmentDistance({0, 0}, {10, 0}, -3, 4), 5.0f);  // before the start: to the end point
  EXPECT_EQ(segmentDistance({0, 0}, {10, 0}, 13, 4), 5.0f);
  EXPECT_EQ(rectDistance({0, 0, 4, 2}, 2, 1), 0.0f);
  EXPECT_EQ(rectDistance({0, 0, 4, 2}, 7, 6), 5.0f);
  // The caravan road is painted, the haven wash is not.
  EXPECT_TRUE(roadDistance(1000, 175).second);
  EXPECT_FALSE(roadDistance(-6200, -6380).second);
  EXPECT_EQ(smoothstep(0, 1, 0.5f), 0.5f);
  EXPECT_EQ(smoothstep(1, 0, 0.25f), smoothstep(0, 1, 0.75f));
  EXPECT_EQ(smoothstep(2, 4, 1), 0.0f);
  EXPECT_EQ(smoothstep(2, 4, 9), 1.0f);
  const rl::Color half = mixColour({0, 0, 0, 0}, {255, 255, 255, 0}, 0.5f);
  EXPECT_EQ(half.r, 127);
  EXPECT_EQ(half.g, 127);
  EXPECT_EQ(half.a, 255);
  EXPECT_EQ(mixColour({10, 20, 30, 40}, {20, 40, 60, 80}, 2).b, 90);  // t is not clamped
}

TEST(Terrain, MountainsCarryTheFullEdgeBeyond16Km) {
  for (float z : {-9000.0f, 0.0f, 3000.0f}) {
    EXPECT_GT(relief(17000, z), 140.0f - 17.5f) << z;
    EXPECT_GT(relief(z, -16500), 140.0f - 17.5f) << z;
  }
  EXPECT_LT(relief(13000, 0), 60.0f);
  EXPECT_EQ(canyon(havenAt.x + 900, havenAt.y), 1.0f);
  EXPECT_EQ(canyon(havenAt.x, havenAt.y - 1700), 0.0f);
}

}  // namespace
}  // namespace game
