// Terrain streaming: the cells that chunks and colliders follow, the order and pace of rebuilds,
// the collider square the vehicles trust, and the far tiles sinking under the detailed ground.
#include "game/env/streaming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "game/env/terrain.h"
#include "korrin/platform/core.h"

namespace game {
namespace {

namespace tf = korrin::transform;

// A terrain of 49 chunk slots built for cell (ci, cj), without meshes.
terrain Slots(int ci, int cj) {
  terrain t;
  t.ci = ci;
  t.cj = cj;
  for (int s = 0; s < 49; ++s) {
    const int c = ci + s % 7 - 3, d = cj + s / 7 - 3;
    t.chunks.push_back({c, d, c, d, {}, {}, {}});
  }
  return t;
}

int Ring(const terrain& t, int s) {
  return std::max(std::abs(t.chunks[s].ci - t.ci), std::abs(t.chunks[s].cj - t.cj));
}

TEST(Streaming, CellsAndSquares) {
  struct Row {
    float x, z;
    int ci, cj;
  };
  const Row rows[] = {{0, 0, 0, 0}, {255.9f, 255.9f, 0, 0}, {256, -0.001f, 1, -1}, {-256, -256.5f, -1, -2}};
  for (const Row& r : rows) {
    const auto [ci, cj] = chunkCellOf(r.x, r.z);
    EXPECT_EQ(ci, r.ci) << r.x;
    EXPECT_EQ(cj, r.cj) << r.z;
  }
  const rl::Rectangle sq = nearSquare(1, -2);
  EXPECT_EQ(sq.x, -512);
  EXPECT_EQ(sq.y, -1280);
  EXPECT_EQ(sq.width, 1792);
  const sinkFn sink = sinkUnder(sq);
  EXPECT_EQ(sink(-511, -1000), 8.0f);
  EXPECT_EQ(sink(-512, -1000), 0.0f);  // the edge is outside
  EXPECT_EQ(sink(1280, -1000), 0.0f);
}

TEST(Streaming, RetargetKeepsWhatStaysAndQueuesTheRestNearestFirst) {
  terrain t = Slots(0, 0);
  t.ci = 1;  // one cell east: seven chunks fall out, seven new cells come in
  t.retarget();
  ASSERT_EQ(t.pending.size(), 7u);
  std::set<std::pair<int, int>> cells;
  for (const chunkSlot& c : t.chunks) cells.insert({c.ci, c.cj});
  EXPECT_EQ(cells.size(), 49u);
  for (int dj = -3; dj <= 3; ++dj)
    for (int di = -3; di <= 3; ++di) EXPECT_TRUE(cells.contains({1 + di, dj}));
  for (std::size_t k = 1; k < t.pending.size(); ++k)
    EXPECT_LE(Ring(t, t.pending[k - 1]), Ring(t, t.pending[k]));

  // A teleport far away makes every slot stale; the player's own chunk comes first.
  terrain far = Slots(0, 0);
  far.ci = 40;
  far.cj = -12;
  far.retarget();
  ASSERT_EQ(far.pending.size(), 49u);
  EXPECT_EQ(Ring(far, far.pending[0]), 0);
  EXPECT_EQ(Ring(far, far.pending[48]), 3);
  // Slots still waiting from an earlier move are queued again.
  far.ci = 41;
  far.retarget();
  EXPECT_EQ(far.pending.size(), 49u);
}

TEST(Streaming, CoveredIsTheColliderSquareLess24Metres) {
  terrain t = Slots(2, -1);
  struct Row {
    float x, z;
    bool in;
  };
  // Collider square x: 256 … 1024, z: −512 … 256.
  const Row rows[] = {{600, 0, true}, {280, 0, false},    {280.5f, 0, true}, {1000, 0, false},
                      {999, 0, true}, {600, -488, false}, {600, 231, true},  {600, 232, false}};
  for (const Row& r : rows) EXPECT_EQ(covered(t, r.x, r.z), r.in) << r.x << ", " << r.z;
  t.ci = 3;  // the test reads the live cell
  EXPECT_TRUE(covered(t, 1100, 0));
}

// The whole resource through an application on the headless backend: the GL calls do nothing.
class Stream : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rl::UseBackend(std::make_shared<rl::HeadlessBackend>());
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::InitWindow(64, 64, "stream test");
  }
  static void TearDownTestSuite() { rl::CloseWindow(); }
  void SetUp() override {
    app.AddPlugins(tf::Plugin{}, korrin::render::Plugin{});
    app.AddSystems(korrin::Update, korrin::Fn8<&streamTerrain>());
    player = app.World.SpawnWith(character::Player{}, tf::FromXYZ(10, 0, 10));
    app.AddSystems(korrin::Startup,
                   korrin::Fn4([](korrin::Commands* cmd, korrin::Res<asset::Assets<render::Mesh>>* m,
                                  korrin::Res<asset::Assets<render::StandardMaterial>>* s,
                                  korrin::Res<asset::Assets<render::Texture>>* x) {
                     cmd->InsertResource(spawnTerrain(*cmd, *m->Get(), *s->Get(), *x->Get(), {10, 0, 10}));
                   }).Named("test.spawnTerrain"));
    Frame();
  }
  void Frame() { app.Tick(std::chrono::milliseconds(16)); }
  terrain& T() { return *app.World.Resource<terrain>(); }
  void MoveTo(float x, float z) { app.World.Get<tf::Transform>(player).Translation = {x, 0, z}; }
  int Stale() {
    int n = 0;
    for (const chunkSlot& c : T().chunks) n += c.bi != c.ci || c.bj != c.cj;
    return n;
  }
  korrin::App app;
  korrin::Entity player;
};

TEST_F(Stream, SpawnsEveryLayerAndFollowsThePlayer) {
  ASSERT_EQ(T().tiles.size(), 256u);
  ASSERT_EQ(T().chunks.size(), 49u);
  ASSERT_EQ(T().bodies.size(), 9u);
  EXPECT_EQ(T().tiles[0].cx, -15360.0f);
  EXPECT_EQ(T().tiles[1].cx, -13312.0f);  // x runs fastest
  EXPECT_EQ(T().tiles[16].cz, -13312.0f);
  EXPECT_EQ(T().tiles[0].heights.size(), 65u * 65u);
  // Tiles under the near square are sunk 8 m below their drawn heights.
  auto* meshes = app.World.Resource<asset::Assets<render::Mesh>>();
  const tileSlot& home = T().tiles[8 * 16 + 7];  // centre (−1024, 1024): holds the near square's corner
  const rl::Mesh& hm = meshes->Get(home.mesh)->Raw;
  int sunk = 0;
  for (int v = 0; v < hm.vertexCount; ++v) {
    const float x = home.cx + hm.vertices[3 * v], z = home.cz + hm.vertices[3 * v + 2];
    if (sinkUnder(nearSquare(0, 0))(x, z) > 0) {
      ++sunk;
      EXPECT_LT(hm.vertices[3 * v + 1], drawnHeight(x, z) - 7.9f);
    }
  }
  EXPECT_GT(sunk, 0);

  // Moving inside the cell changes nothing.
  MoveTo(200, 30);
  Frame();
  EXPECT_EQ(T().ci, 0);
  EXPECT_EQ(Stale(), 0);

  // One cell east: seven stale chunks rebuilt 2, 2, 2, 1 a frame; three colliders move at once.
  MoveTo(300, 30);
  Frame();
  EXPECT_EQ(T().ci, 1);
  EXPECT_EQ(Stale(), 5);
  int moved = 0;
  for (const bodySlot& b : T().bodies) moved += b.ci == 2;
  EXPECT_EQ(moved, 3);
  for (int want : {3, 1, 0}) {
    Frame();
    EXPECT_EQ(Stale(), want);
  }
  // Every chunk entity stands at its slot's cell.
  auto& w = app.World;
  const auto ids = std::array{w.ComponentIdOf<tf::Transform>(), w.ComponentIdOf<terrainChunk>()};
  int seen = 0;
  for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next(); ++seen) {
    const tf::Transform* tr = c.Column<tf::Transform>(0);
    const chunkSlot& s = T().chunks[c.Column<terrainChunk>(1)->slot];
    EXPECT_EQ(tr->Translation.x, (s.ci + 0.5f) * 256);
    EXPECT_EQ(tr->Translation.z, (s.cj + 0.5f) * 256);
  }
  EXPECT_EQ(seen, 49);

  // One cell north alone (z only): the colliders follow too.
  MoveTo(300, 300);
  Frame();
  EXPECT_EQ(T().cj, 1);
  int north = 0;
  for (const bodySlot& b : T().bodies) north += b.cj == 2;
  EXPECT_EQ(north, 3);
  while (Stale() > 0) Frame();

  // A teleport: all 49 stale, rebuilt over 25 frames; the far tiles are sunk at once, and the
  // tiles under the square left behind rise back to their drawn heights.
  MoveTo(5000, -3000);
  Frame();
  EXPECT_EQ(Stale(), 47);
  int raised = 0;
  for (int v = 0; v < hm.vertexCount; ++v) {
    const float x = home.cx + hm.vertices[3 * v], z = home.cz + hm.vertices[3 * v + 2];
    if (sinkUnder(nearSquare(0, 0))(x, z) == 0) continue;
    ++raised;
    EXPECT_GT(hm.vertices[3 * v + 1], drawnHeight(x, z) - 1) << x << ", " << z;
  }
  EXPECT_GT(raised, 0);
  int frames = 1;
  while (Stale() > 0 && frames < 40) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 25);
}

}  // namespace
}  // namespace game
