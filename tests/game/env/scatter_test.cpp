// Scattered props: the seeded cell generator and its rules, the pose of one prop, and the pool
// that follows the player on an application with no window.
#include "game/env/scatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>

#include "game/env/maths.h"
#include "game/env/placement.h"
#include "game/env/terrain.h"
#include "korrin/platform/math.h"

namespace game {
namespace {

namespace tf = korrin::transform;
using ModelHandle = korrin::asset::Handle<korrin::render::Model>;

bool FixedScale(const std::string& piece) { return piece != "dry_brush"; }

float PadDistance(float x, float z) {
  return static_cast<float>(std::hypot(static_cast<double>(x - padsAt.x), static_cast<double>(z - padsAt.y)));
}

// A second generator, written apart from the game's: 64-bit arithmetic taken modulo 2^32, the
// coordinate's two's complement built by hand, every draw listed in one flat sequence.
struct Reference {
  static constexpr std::uint64_t m = 1ull << 32;
  std::uint64_t s;
  Reference(int ci, int cj) {
    auto u32 = [](int c) {
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(c) + static_cast<std::int64_t>(m)) % m;
    };
    s = ((u32(ci) * 0x9E3779B1ull) % m) ^ ((u32(cj) * 0x85EBCA77ull) % m);
    for (int k = 0; k < 3; ++k) step();
  }
  void step() {
    s = (s ^ (s << 13)) % m;
    s = s ^ (s >> 17);
    s = (s ^ (s << 5)) % m;
  }
  float u() {
    step();
    return static_cast<float>(s % (1u << 24)) / 16777215.0f;
  }
};

struct Candidate {
  int kind;
  float x, z, yaw, size;
};

// Every candidate of a cell before any is dropped.
std::vector<Candidate> Candidates(int ci, int cj) {
  Reference r(ci, cj);
  const float x0 = static_cast<float>(ci) * 40.0f, z0 = static_cast<float>(cj) * 40.0f;
  const float density = smoothstep(0.3f, 0.7f, fbm(17.0f + x0 / 300.0f, z0 / 300.0f - 5.0f));
  const int count = static_cast<int>(6.0f * density) + 2;
  const float weights[] = {40, 26, 10, 4, 4};
  const float pi = std::numbers::pi_v<float>;
  std::vector<Candidate> out;
  for (int p = 0; p < count; ++p) {
    const float x = r.u() * 40.0f + x0, z = r.u() * 40.0f + z0;
    float pick = r.u() * 84.0f;
    const float yaw = 2.0f * r.u() * pi;
    const float size = r.u();
    int kind = 4;
    for (int k = 0; k < 5; pick -= weights[k], ++k)
      if (weights[k] > pick) {
        kind = k;
        break;
      }
    out.push_back({kind, x, z, yaw, size});
    if (kind != 0) continue;
    for (int t = 0; t < 3; ++t) {
      const float angle = 2.0f * r.u() * pi;
      const float radius = r.u() * 1.6f;
      const float tuftYaw = 2.0f * r.u() * pi;
      const float tuftSize = r.u() * size;
      out.push_back({0, static_cast<float>(std::cos(static_cast<double>(angle))) * radius + x,
                     static_cast<float>(std::sin(static_cast<double>(angle))) * radius + z, tuftYaw,
                     tuftSize});
    }
  }
  return out;
}

TEST(ScatterIn, RulesHoldOverAWideSpreadOfCells) {
  int full = 0, nonEmpty = 0;
  auto check = [&](int ci, int cj) {
    const auto things = scatterIn(ci, cj);
    ASSERT_LE(things.size(), 14u) << ci << ", " << cj;
    full += things.size() == 14u;
    nonEmpty += !things.empty();
    const auto again = scatterIn(ci, cj);
    ASSERT_EQ(again.size(), things.size());
    const float x0 = ci * 40.0f, z0 = cj * 40.0f;
    for (std::size_t k = 0; k < things.size(); ++k) {
      const scatterThing& t = things[k];
      EXPECT_EQ(t.piece, again[k].piece);
      EXPECT_EQ(t.at.x, again[k].at.x);
      EXPECT_EQ(t.yaw, again[k].yaw);
      EXPECT_EQ(t.scale, again[k].scale);
      EXPECT_GE(levelDistance(t.at.x, t.at.z), 8.0f) << t.at.x << ", " << t.at.z;
      EXPECT_EQ(t.at.y, groundHeight(t.at.x, t.at.z));
      // Tufts stand up to 1.6 m from their brush, which stands inside the cell.
      EXPECT_GE(t.at.x, x0 - 1.6f);
      EXPECT_LE(t.at.x, x0 + 41.6f);
      EXPECT_GE(t.at.z, z0 - 1.6f);
      EXPECT_LE(t.at.z, z0 + 41.6f);
      EXPECT_GE(t.yaw, 0.0f);
      EXPECT_LE(t.yaw, 2 * std::numbers::pi_v<float>);
      if (FixedScale(t.piece)) {
        EXPECT_EQ(t.scale, 1.0f);
      } else {
        EXPECT_GE(t.scale, 1.3f);
        EXPECT_LE(t.scale, 2.4f);
      }
    }
  };
  for (int cj = -20; cj <= 20; ++cj)
    for (int ci = -20; ci <= 20; ++ci) check(ci, cj);
  // Along the caravan road east of the town, where the road crosses many cells.
  for (int ci = 55; ci <= 140; ci += 3)
    for (int cj = -8; cj <= 8; ++cj) check(ci, cj);
  EXPECT_GT(full, 0);  // the cap is reached, not just never approached
  EXPECT_GT(nonEmpty, 1000);
}

TEST(ScatterIn, FlatGroundHoldsNone) {
  // Cells wholly inside the town's level rectangle and the haven's.
  for (auto [ci, cj] : {std::pair{-1, -1}, std::pair{0, 0}, std::pair{-1, 0}, std::pair{-163, -163}})
    EXPECT_TRUE(scatterIn(ci, cj).empty()) << ci << ", " << cj;
}

TEST(ScatterIn, MatchesASecondGeneratorIncludingNegativeCells) {
  const char* pieces[] = {"dry_brush", "rock_small", "rock_large", "dead_tree", "quiver_tree"};
  int compared = 0;
  auto check = [&](int ci, int cj) {
    std::vector<scatterThing> want;
    for (const Candidate& c : Candidates(ci, cj)) {
      if (want.size() == 14 || levelDistance(c.x, c.z) < 8) continue;
      if (c.kind != 0 && PadDistance(c.x, c.z) < 600) continue;
      want.push_back({pieces[c.kind],
                      {c.x, groundHeight(c.x, c.z), c.z},
                      c.yaw,
                      c.kind == 0 ? 1.3f + c.size * (2.4f - 1.3f) : 1.0f});
    }
    const auto got = scatterIn(ci, cj);
    ASSERT_EQ(got.size(), want.size()) << ci << ", " << cj;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].piece, want[k].piece) << ci << ", " << cj << " #" << k;
      EXPECT_EQ(got[k].at.x, want[k].at.x) << ci << ", " << cj << " #" << k;
      EXPECT_EQ(got[k].at.z, want[k].at.z) << ci << ", " << cj << " #" << k;
      EXPECT_EQ(got[k].yaw, want[k].yaw) << ci << ", " << cj << " #" << k;
      EXPECT_EQ(got[k].scale, want[k].scale) << ci << ", " << cj << " #" << k;
      ++compared;
    }
  };
  for (int cj = -12; cj <= 12; ++cj)
    for (int ci = -12; ci <= 12; ++ci) check(ci, cj);
  for (auto [ci, cj] : {std::pair{-1000, -2000}, std::pair{-2147483, 11}, std::pair{2147483, -53687091},
                        std::pair{244, -46}})  // the last by the pads
    check(ci, cj);
  EXPECT_GT(compared, 1000);
}

TEST(ScatterIn, RocksAndTreesKeepAwayFromThePadsWhileBrushMayNot) {
  int brushNear = 0, bodiesJustOut = 0;
  const int pi = static_cast<int>(std::floor(padsAt.x / 40)),
            pj = static_cast<int>(std::floor(padsAt.y / 40));
  for (int cj = pj - 18; cj <= pj + 18; ++cj)
    for (int ci = pi - 18; ci <= pi + 18; ++ci)
      for (const scatterThing& t : scatterIn(ci, cj)) {
        const float d = PadDistance(t.at.x, t.at.z);
        if (FixedScale(t.piece)) {
          EXPECT_GE(d, 600.0f) << t.piece << " at " << t.at.x << ", " << t.at.z;
          bodiesJustOut += d < 680;
        } else {
          brushNear += d < 600;
        }
      }
  EXPECT_GT(brushNear, 0);
  EXPECT_GT(bodiesJustOut, 0);  // the circle is 600 m, not wider
}

// A kit of props: brush without colliders, rocks with one and two, a tree with one, and no
// quiver tree at all.
world::Kit PropKit() {
  world::Kit kit;
  auto piece = [&](const char* name, std::uint32_t index, std::vector<world::Collider> colliders) {
    world::Piece p;
    p.Colliders = std::move(colliders);
    p.model = ModelHandle{index, 1};
    kit.Pieces[name] = p;
  };
  const world::Collider low{{0, 0.4f, 0}, {1.2f, 0.8f, 0.9f}, {0, 0, 0, 1}};
  const world::Collider high{{0.5f, 1.5f, -0.2f}, {2.0f, 1.0f, 3.0f}, {0, 0.3826834f, 0, 0.9238795f}};
  piece("dry_brush", 1, {});
  piece("rock_small", 2, {low});
  piece("rock_large", 3, {low, high});
  piece("dead_tree", 4, {high});
  return kit;
}

void ExpectParked(const std::pair<tf::Transform, korrin::physics::Collider>& b, std::pair<int, int> cell) {
  EXPECT_EQ(b.first.Translation.x, cell.first * 40.0f);
  EXPECT_EQ(b.first.Translation.y, -1000.0f);
  EXPECT_EQ(b.first.Translation.z, cell.second * 40.0f);
  EXPECT_EQ(b.second.size.x, 0.05f);  // a 0.1 m cube: half extents
}

TEST(ScatterPose, ModelsBodiesAndSpares) {
  const world::Kit kit = PropKit();
  const std::pair cell{31, -8};
  const std::vector<scatterThing> things{
      {"rock_large", {1240, groundHeight(1240, -320), -320}, 0.7f, 1},
      {"quiver_tree", {1245, groundHeight(1245, -315), -315}, 1.1f, 1},
      {"dry_brush", {1248, groundHeight(1248, -311), -311}, 2.0f, 2.0f},
      {"rock_small", {1260, groundHeight(1260, -300), -300}, 0.2f, 1},
  };

  // A rock with two colliders, at many turns on a slope: the model sinks below the lowest ground
  // under any corner of its footprints.
  for (int turn = 0; turn < 24; ++turn) {
    std::vector<scatterThing> turned = things;
    turned[0].yaw = 0.27f * static_cast<float>(turn);
    auto [model, pose, bodies] = scatterPose(kit, turned, 0, cell);
    EXPECT_EQ(model, (ModelHandle{3, 1}));
    const rl::Quaternion rot = rl::QuaternionFromAxisAngle({0, 1, 0}, turned[0].yaw);
    float lowest = turned[0].at.y;
    for (const world::Collider& c : kit.Pieces.at("rock_large").Colliders) {
      const rl::Rectangle r = footprint(c, turned[0].at, rot).first;
      for (auto [x, z] : {std::pair{r.x, r.y}, std::pair{r.x, r.y + r.height}, std::pair{r.x + r.width, r.y},
                          std::pair{r.x + r.width, r.y + r.height}})
        lowest = std::min(lowest, groundHeight(x, z));
    }
    EXPECT_EQ(pose.Translation.x, 1240.0f);
    EXPECT_EQ(pose.Translation.y, lowest + (-0.05f - 0.08f));
    EXPECT_EQ(pose.Scale.x, 1.0f);
    for (int n = 0; n < 2; ++n) {
      const world::Collider& c = kit.Pieces.at("rock_large").Colliders[n];
      const auto [centre, turn] = world::In(c, pose.Translation, rot);
      const auto [bt, shape] = bodies(n);
      EXPECT_EQ(bt.Translation.x, centre.x);
      EXPECT_EQ(bt.Translation.y, centre.y);
      EXPECT_EQ(bt.Rotation.w, turn.w);
      EXPECT_EQ(bt.Scale.x, 1.0f);
      EXPECT_FLOAT_EQ(shape.size.x, c.Size[0] / 2);
      EXPECT_FLOAT_EQ(shape.size.z, c.Size[2] / 2);
    }
  }
  // A missing piece: nothing drawn, nothing to bump into.
  {
    auto [model, pose, bodies] = scatterPose(kit, things, 1, cell);
    EXPECT_TRUE(model.IsZero());
    ExpectParked(bodies(0), cell);
    ExpectParked(bodies(1), cell);
  }
  // Brush: scaled model, no bodies; no collider, so it sinks from its own ground height.
  {
    auto [model, pose, bodies] = scatterPose(kit, things, 2, cell);
    EXPECT_EQ(model, (ModelHandle{1, 1}));
    EXPECT_EQ(pose.Scale.y, 2.0f);
    EXPECT_EQ(pose.Translation.y, things[2].at.y + (-0.05f - 0.08f * 2.0f));
    ExpectParked(bodies(0), cell);
  }
  // One collider: the second body is parked.
  {
    auto [model, pose, bodies] = scatterPose(kit, things, 3, cell);
    EXPECT_GT(bodies(0).first.Translation.y, -999.0f);
    ExpectParked(bodies(1), cell);
  }
  // A spare item shows the first kind's model 1000 m under the cell's corner.
  for (int item : {4, 13}) {
    auto [model, pose, bodies] = scatterPose(kit, things, item, cell);
    EXPECT_EQ(model, (ModelHandle{1, 1}));
    EXPECT_EQ(pose.Translation.x, 1240.0f);
    EXPECT_EQ(pose.Translation.y, -1000.0f);
    EXPECT_EQ(pose.Translation.z, -320.0f);
    EXPECT_EQ(pose.Scale.z, 1.0f);
    ExpectParked(bodies(0), cell);
    ExpectParked(bodies(1), cell);
  }
  // Without the first kind in the kit, spares draw nothing.
  world::Kit bare;
  EXPECT_TRUE(std::get<0>(scatterPose(bare, things, 9, cell)).IsZero());
}

// The pool on an application with no window.
class Pool : public testing::Test {
 protected:
  void SetUp() override {
    app.AddPlugins(tf::Plugin{});
    app.InsertResource(scatter{}, PropKit());
    app.AddSystems(korrin::Update, korrin::Fn6<&streamScatter>());
    player = app.World.SpawnWith(character::Player{}, tf::FromXYZ(5000, 0, 3000));
    Frame();
  }
  void Frame() { app.Tick(std::chrono::milliseconds(16)); }
  scatter& S() { return *app.World.Resource<scatter>(); }
  void MoveTo(float x, float z) { app.World.Get<tf::Transform>(player).Translation = {x, 0, z}; }

  struct Seen {
    tf::Transform pose;
    ModelHandle model;
  };
  // Every model entity by (slot, item) and every body by (slot, item, n).
  std::map<std::pair<int, int>, Seen> Models() {
    std::map<std::pair<int, int>, Seen> out;
    auto& w = app.World;
    const auto ids = std::array{w.ComponentIdOf<tf::Transform>(), w.ComponentIdOf<korrin::render::Model3d>(),
                                w.ComponentIdOf<scatterModel>()};
    for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
      const scatterModel* m = c.Column<scatterModel>(2);
      out[{m->slot, m->item}] = {*c.Column<tf::Transform>(0), c.Column<korrin::render::Model3d>(1)->Model};
    }
    return out;
  }
  std::map<std::tuple<int, int, int>, tf::Transform> Bodies() {
    std::map<std::tuple<int, int, int>, tf::Transform> out;
    auto& w = app.World;
    const auto ids = std::array{w.ComponentIdOf<tf::Transform>(), w.ComponentIdOf<scatterBody>(),
                                w.ComponentIdOf<korrin::physics::RigidBody>()};
    for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
      const scatterBody* b = c.Column<scatterBody>(1);
      EXPECT_EQ(*c.Column<korrin::physics::RigidBody>(2), korrin::physics::Static);
      out[{b->slot, b->item, b->n}] = *c.Column<tf::Transform>(0);
    }
    return out;
  }
  // Every entity shows exactly what its slot's cell generates, whatever the path that led here.
  void ExpectDressed() {
    const world::Kit kit = PropKit();
    const auto models = Models();
    const auto bodies = Bodies();
    ASSERT_EQ(models.size(), 686u);
    ASSERT_EQ(bodies.size(), 1372u);
    std::set<std::pair<int, int>> cells(S().slots.begin(), S().slots.end());
    for (int dj = -3; dj <= 3; ++dj)
      for (int di = -3; di <= 3; ++di) EXPECT_TRUE(cells.contains({S().ci + di, S().cj + dj}));
    for (int s = 0; s < 49; ++s) {
      const auto cell = S().slots[s];
      const auto things = scatterIn(cell.first, cell.second);
      for (int item = 0; item < 14; ++item) {
        auto [model, pose, shapes] = scatterPose(kit, things, item, cell);
        const Seen& seen = models.at({s, item});
        EXPECT_EQ(seen.model, model);
        EXPECT_EQ(seen.pose.Translation.x, pose.Translation.x);
        EXPECT_EQ(seen.pose.Translation.y, pose.Translation.y);
        EXPECT_EQ(seen.pose.Rotation.y, pose.Rotation.y);
        EXPECT_EQ(seen.pose.Scale.x, pose.Scale.x);
        for (int n = 0; n < 2; ++n)
          EXPECT_EQ(bodies.at({s, item, n}).Translation.y, shapes(n).first.Translation.y);
      }
    }
  }
  korrin::App app;
  korrin::Entity player;
};

TEST_F(Pool, MadeOnceAndDressedForTheWindow) {
  EXPECT_TRUE(S().made);
  EXPECT_EQ(S().ci, 125);
  EXPECT_EQ(S().cj, 75);
  ASSERT_EQ(S().slots.size(), 49u);
  EXPECT_EQ(S().slots[0], (std::pair{122, 72}));  // dj outer, di inner
  EXPECT_EQ(S().slots[1], (std::pair{123, 72}));
  EXPECT_EQ(S().slots[48], (std::pair{128, 78}));
  ExpectDressed();
  Frame();  // a second frame in the same cell spawns nothing more
  EXPECT_EQ(Models().size(), 686u);
}

TEST_F(Pool, ACellCrossingRedressesOnlyTheSlotsThatChanged) {
  const auto slots = S().slots;
  const auto before = Models();
  const auto bodiesBefore = Bodies();
  MoveTo(4999, 3000);  // one cell west, x = −0.025 m short of the boundary
  Frame();
  EXPECT_EQ(S().ci, 124);
  int changed = 0;
  const auto after = Models();
  const auto bodiesAfter = Bodies();
  for (int s = 0; s < 49; ++s) {
    const bool moved = S().slots[s] != slots[s];
    changed += moved;
    EXPECT_EQ(S().slots[s].first == 121, moved);  // the east column's slots take the new west column
    if (moved) continue;
    for (int item = 0; item < 14; ++item) {
      EXPECT_EQ(after.at({s, item}).pose.Translation.x, before.at({s, item}).pose.Translation.x);
      for (int n = 0; n < 2; ++n)
        EXPECT_EQ(bodiesAfter.at({s, item, n}).Translation.z, bodiesBefore.at({s, item, n}).Translation.z);
    }
  }
  EXPECT_EQ(changed, 7);
  ExpectDressed();
  // Moving inside the new cell changes nothing.
  const auto settled = S().slots;
  const auto still = Models();
  MoveTo(4961, 3039);
  Frame();
  EXPECT_EQ(S().ci, 124);
  EXPECT_EQ(S().slots, settled);
  EXPECT_EQ(Models().at({0, 0}).pose.Translation.y, still.at({0, 0}).pose.Translation.y);
}

TEST_F(Pool, EveryPathShowsTheSameProps) {
  // Walk three cells east and two north, then teleport away and back by another route.
  for (auto [x, z] : {std::pair{5050.f, 3000.f}, std::pair{5090.f, 3000.f}, std::pair{5130.f, 3000.f},
                      std::pair{5130.f, 2960.f}, std::pair{5130.f, 2920.f}}) {
    MoveTo(x, z);
    Frame();
  }
  ExpectDressed();
  MoveTo(-900, -2500);  // negative cells after a teleport: every slot re-dressed
  Frame();
  EXPECT_EQ(S().ci, -23);
  EXPECT_EQ(S().cj, -63);
  ExpectDressed();
  MoveTo(5130, 2920);
  Frame();
  ExpectDressed();
}

// With the physics bridge: a re-dressed body is where its entity says, in the simulation too.
TEST(PoolPhysics, RedressedBodiesMoveInTheSimulation) {
  korrin::App app;
  app.AddPlugins(tf::Plugin{}, korrin::physics::Plugin{});
  app.InsertResource(scatter{}, PropKit());
  app.AddSystems(korrin::Update, korrin::Fn6<&streamScatter>());
  const korrin::Entity player = app.World.SpawnWith(character::Player{}, tf::FromXYZ(5000, 0, 3000));
  auto frame = [&] { app.Tick(std::chrono::milliseconds(17)); };
  frame();
  frame();
  app.World.Get<tf::Transform>(player).Translation = {5045, 0, 3000};  // one cell east
  frame();
  frame();
  // Every standing body of the new east column must be hit by a ray dropped onto it.
  const int east = 125 + 1 + 3;
  std::vector<std::pair<korrin::Entity, rl::Vector3>> standing;
  auto& w = app.World;
  const auto ids = std::array{w.ComponentIdOf<tf::Transform>(), w.ComponentIdOf<scatterBody>()};
  for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
    const scatterBody* b = c.Column<scatterBody>(1);
    const tf::Transform* t = c.Column<tf::Transform>(0);
    if (w.Resource<scatter>()->slots[b->slot].first == east && t->Translation.y > -999)
      standing.push_back({c.Current(), t->Translation});
  }
  ASSERT_FALSE(standing.empty());
  for (const auto& [e, at] : standing) {
    (void)e;
    EXPECT_GT(at.x, east * 40.0f - 4);  // the column's cell, not where the slot stood before
    EXPECT_LT(at.x, east * 40.0f + 44);
  }
  int hits = 0;
  app.AddSystems(korrin::ScheduleName("test.rays"), korrin::Fn1([&](korrin::physics::Physics* p) {
                   for (const auto& [e, at] : standing) {
                     (void)e;
                     const auto [hit, ok] = p->CastRay({at.x, at.y + 30, at.z}, {0, -1, 0}, 60);
                     // Props may overlap, so the ray may meet a neighbour of the column first.
                     hits += ok && std::any_of(standing.begin(), standing.end(),
                                               [&](const auto& other) { return other.first == hit.Entity; });
                   }
                 }));
  app.RunSchedule(korrin::ScheduleName("test.rays"));
  EXPECT_EQ(hits, static_cast<int>(standing.size()));
}

}  // namespace
}  // namespace game
