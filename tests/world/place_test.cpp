// Placing pieces and merged placement, on the headless backend (uploads do nothing): frames,
// light colours, the entities a piece makes, merge cells, and which models merge into what.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "world/world.h"

namespace world {
namespace {

namespace render = korrin::render;
namespace tf = korrin::transform;
using korrin::asset::Handle;

bool SameRotation(rl::Quaternion a, rl::Quaternion b) {
  const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  return std::fabs(std::fabs(d) - 1.0f) < 1e-5f;
}

TEST(Place, QuarterTurnsAndFrames) {
  EXPECT_TRUE(SameRotation(turnOf(4), turnOf(0)));
  EXPECT_TRUE(SameRotation(turnOf(-1), turnOf(3)));
  EXPECT_FALSE(SameRotation(turnOf(1), turnOf(3)));

  Ladder l;
  l.Facing = {0, 0, 1};
  l.Bottom = {1, 0, 0};
  const character::Ladder placed = In(l, {10, 2, -5}, turnOf(1));
  EXPECT_NEAR(placed.Facing.x, 1.0f, 1e-6f);
  EXPECT_NEAR(placed.Facing.z, 0.0f, 1e-6f);
  EXPECT_NEAR(placed.Bottom.x, 10.0f, 1e-5f);  // (1, 0, 0) turned a quarter is (0, 0, −1)
  EXPECT_NEAR(placed.Bottom.z, -6.0f, 1e-5f);
  EXPECT_EQ(placed.RungSpacing, 0.0f);

  Collider c;
  c.Center = {0, 1, 2};
  c.Rotation = {0, 0, 0, 1};
  const auto [centre, rot] = In(c, {5, 0, 0}, turnOf(2));
  EXPECT_NEAR(centre.x, 5.0f, 1e-5f);
  EXPECT_NEAR(centre.z, -2.0f, 1e-5f);
  EXPECT_TRUE(SameRotation(rot, turnOf(2)));
}

TEST(Place, LightColoursClampAndRound) {
  struct Row {
    Vec3 in;
    unsigned char r, g, b;
  };
  const Row rows[] = {
      {{1.2f, -0.1f, 0.5f}, 255, 0, 128}, {{0.5f, 0.5f, 0.5f}, 128, 128, 128}, {{0, 1, 0.002f}, 0, 255, 1}};
  for (const Row& r : rows) {
    Light l;
    l.Color = r.in;
    l.Range = 7;
    const auto [light, at] = In(l, {}, turnOf(0));
    EXPECT_EQ(light.Color.r, r.r);
    EXPECT_EQ(light.Color.g, r.g);
    EXPECT_EQ(light.Color.b, r.b);
    EXPECT_EQ(light.Color.a, 255);
    EXPECT_EQ(light.Range, 7.0f);
  }
}

TEST(Place, MergeCells) {
  EXPECT_EQ(cellOf({-0.1f, 0, 0}).first, -1);
  EXPECT_EQ(cellOf({31.9f, 0, 0}).first, 0);
  EXPECT_EQ(cellOrigin({-1, 0}).x, -16.0f);
  EXPECT_EQ(cellOrigin({0, 0}).x, 16.0f);
  EXPECT_EQ(cellOf({0, 0, -32}).second, -1);
}

// A box-like model of n vertices spread over `extent` metres, optionally skinned or textured.
rl::Model Blob(int n, float extent, bool skinned = false, rl::Texture2D tex = {}) {
  rl::Mesh m;
  m.vertexCount = n;
  for (int i = 0; i < n; ++i) {
    const float t = n > 1 ? float(i) / float(n - 1) : 0;
    m.vertices.insert(m.vertices.end(), {t * extent, 0, 0});
    m.normals.insert(m.normals.end(), {0, 1, 0});
    m.texcoords.insert(m.texcoords.end(), {t, 0});
  }
  m.triangleCount = n / 3;
  if (skinned) m.boneCount = 1;
  rl::Model model;
  model.meshes.push_back(std::move(m));
  rl::Material mat{};
  mat.maps[rl::MATERIAL_MAP_ALBEDO].color = {255, 255, 255, 255};
  mat.maps[rl::MATERIAL_MAP_ALBEDO].texture = tex;
  model.materials.push_back(mat);
  model.meshMaterial.push_back(0);
  return model;
}

TEST(Merge, WhichModelsMerge) {
  struct Row {
    const char* what;
    rl::Model model;
    bool merges;
  };
  const Row rows[] = {
      {"5,000 vertices", Blob(5000, 2), true},        {"5,001 vertices", Blob(5001, 2), false},
      {"skinned", Blob(30, 2, true), false},          {"diagonal of 16 m", Blob(30, 16), true},
      {"diagonal over 16 m", Blob(30, 16.1f), false}, {"no vertices", Blob(0, 0), false},
  };
  for (const Row& r : rows) EXPECT_EQ(mergeable(r.model).second, r.merges) << r.what;
  EXPECT_TRUE(opaque(rl::Texture2D{}));
  EXPECT_TRUE(opaque(rl::Texture2D{5, 4, 4, 1, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8}));
  EXPECT_FALSE(opaque(rl::Texture2D{5, 4, 4, 1, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8}));
}

// An application on the headless backend with a kit of in-memory pieces.
class Placing : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rl::UseBackend(std::make_shared<rl::HeadlessBackend>());
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::InitWindow(64, 64, "place test");
  }
  static void TearDownTestSuite() { rl::CloseWindow(); }
  void SetUp() override {
    app.AddPlugins(tf::Plugin{}, render::Plugin{});
    app.Tick(std::chrono::milliseconds(16));
  }
  void TearDown() override { app.Cleanup(); }

  Handle<render::Model> AddModel(rl::Model m) {
    return app.World.Resource<korrin::asset::Assets<render::Model>>()->Add(render::Model{std::move(m), {}});
  }
  Stores stores() {
    auto& w = app.World;
    return {w.Resource<korrin::asset::Assets<render::Model>>(),
            w.Resource<korrin::asset::Assets<render::Mesh>>(),
            w.Resource<korrin::asset::Assets<render::StandardMaterial>>(),
            w.Resource<korrin::asset::Assets<render::Texture>>()};
  }
  // Runs f with a command queue and applies it; returns f's status.
  // The system stays in the schedule after this returns, so it owns its result and runs f only on
  // its first tick: a later Run's tick must neither write into this call's finished frame nor place
  // the same pieces again.
  korrin::Status Run(std::function<korrin::Status(korrin::Commands&)> f) {
    auto st = std::make_shared<std::optional<korrin::Status>>();
    app.AddSystems(korrin::Update, korrin::Fn1([st, f](korrin::Commands* cmd) {
                                     if (!st->has_value()) *st = f(*cmd);
                                   }).Named("test.place" + std::to_string(++runs)));
    app.Tick(std::chrono::milliseconds(16));
    if (!st->has_value()) ADD_FAILURE() << "the placing system did not run";
    return st->value_or(korrin::Status{});
  }
  template <typename... Cs>
  int Count() {
    auto& w = app.World;
    const std::array ids{w.ComponentIdOf<Cs>()...};
    return static_cast<int>(w.Count(w.RegisterFilter(ids)));
  }
  korrin::App app;
  Kit kit;
  int runs = 0;
};

TEST_F(Placing, APieceMakesItsModelBoxesLadderAndLight) {
  Piece p;
  p.model = AddModel(Blob(30, 20));  // too big to merge
  p.Colliders = {{{0, 1, 0}, {2, 2, 2}, {0, 0, 0, 1}}, {{3, 1, 0}, {1, 2, 1}, {0, 0, 0, 1}}};
  p.Ladders = {Ladder{{0, 0, 0}, {0, 3, 0}, {0, 0, 1}, {0, 0, 1}, {0, 3, 1}, 0.6f}};
  p.Lights = {Light{{0, 3, 0}, {1, 0.5f, 0}, 1, 9}};
  kit.Pieces["tower"] = p;
  const int before = static_cast<int>(app.World.EntityCount());
  ASSERT_TRUE(Run([&](korrin::Commands& c) { return kit.Place(c, Placement{"tower", {1, 0, 1}, 1}); }));
  EXPECT_EQ(static_cast<int>(app.World.EntityCount()) - before, 5);
  EXPECT_EQ(Count<render::Model3d>(), 1);
  EXPECT_EQ(Count<korrin::physics::RigidBody>(), 2);
  EXPECT_EQ(Count<character::Ladder>(), 1);
  EXPECT_EQ(Count<render::PointLight>(), 1);

  const auto st = Run([&](korrin::Commands& c) { return kit.Place(c, Placement{"spire", {}, 0}); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "world: no piece \"spire\"");
  const auto merged = Run([&](korrin::Commands& c) {
    return kit.PlaceMerged(c, {Placement{"tower", {}, 0}, Placement{"spire", {}, 0}}, stores());
  });
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().Text(), "world: no piece \"spire\"");
}

TEST_F(Placing, MergedMeshesPerCellAndLookWithShadowCopies) {
  rl::Texture2D rgba{77, 4, 4, 1, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  kit.Pieces["crate"].model = AddModel(Blob(300, 1));
  kit.Pieces["glass"].model = AddModel(Blob(300, 1, false, rgba));
  kit.Pieces["slab"].model = AddModel(Blob(5000, 1));
  std::vector<Placement> layout{
      {"crate", {1, 0, 1}, 0}, {"crate", {5, 0, 3}, 1}, {"crate", {45, 0, 1}, 0}, {"glass", {2, 0, 2}, 0}};
  for (int i = 0; i < 14; ++i) layout.push_back({"slab", {float(-100 - i * 0.5f), 0, 1}, 0});
  ASSERT_TRUE(Run([&](korrin::Commands& c) { return kit.PlaceMerged(c, layout, stores()); }));

  // Visible meshes: the two crates of cell (0, 0) share one; the crate 40 m on has its own; the
  // glass has its own look; fourteen slabs fill 65,000 vertices and start a second mesh.
  int visible = 0, shadow = 0, notCasting = 0, casting = 0;
  std::vector<int> slabSizes;
  auto& w = app.World;
  const std::array ids{w.ComponentIdOf<Merged>(), w.ComponentIdOf<render::Mesh3d>()};
  auto* meshes = w.Resource<korrin::asset::Assets<render::Mesh>>();
  for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
    const Merged* m = c.Column<Merged>(0);
    if (m->Shadow) {
      ++shadow;
      EXPECT_TRUE(w.Has<render::ShadowOnly>(c.Current()));
      continue;
    }
    ++visible;
    const bool nsc = w.Has<render::NotShadowCaster>(c.Current());
    nsc ? ++notCasting : ++casting;
    EXPECT_EQ(nsc, !m->Casts);
    const int n = meshes->Get(c.Column<render::Mesh3d>(1)->Mesh)->Raw.vertexCount;
    if (n >= 5000) slabSizes.push_back(n);
  }
  EXPECT_EQ(visible, 5);  // crates (0,0), crate (1,0), glass, slabs × 2
  EXPECT_EQ(casting, 1);  // the RGBA glass casts its own shadow
  EXPECT_EQ(notCasting, 4);
  EXPECT_EQ(shadow, 4);  // cells (0,0), (1,0) and the slabs' two meshes; no shadow copy of glass
  std::sort(slabSizes.begin(), slabSizes.end());
  EXPECT_EQ(slabSizes, (std::vector<int>{5000, 65000}));
  EXPECT_EQ(Count<render::Model3d>(), 0);  // merged pieces get no model entity

  // The glass's texture asset wraps the model's GPU texture and frees nothing when removed.
  int borrowed = 0;
  auto* textures = w.Resource<korrin::asset::Assets<render::Texture>>();
  auto* mats = w.Resource<korrin::asset::Assets<render::StandardMaterial>>();
  const std::array mids{w.ComponentIdOf<Merged>(), w.ComponentIdOf<render::MeshMaterial3d>()};
  for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(mids), mids); c.Next();) {
    const render::StandardMaterial* m = mats->Get(c.Column<render::MeshMaterial3d>(1)->Material);
    const render::Texture* t = m ? textures->Get(m->Texture) : nullptr;
    if (t != nullptr) borrowed += t->Borrowed && t->Raw.id == 77;
  }
  EXPECT_EQ(borrowed, 1);
}

// Buckets are keyed by the whole look, base colour included: keyed by the sort fields alone (cell,
// texture, emissive), a piece whose look differs only in base colour would be baked into the first
// piece's mesh and take its colour.
TEST_F(Placing, LooksThatDifferInColourAloneKeepTheirOwnMeshAndColour) {
  rl::Model red = Blob(30, 1), white = Blob(30, 1);
  red.materials[0].maps[rl::MATERIAL_MAP_ALBEDO].color = {200, 30, 30, 255};
  kit.Pieces["red"].model = AddModel(std::move(red));
  kit.Pieces["white"].model = AddModel(std::move(white));
  const std::vector<Placement> layout{
      {"white", {1, 0, 1}, 0}, {"red", {3, 0, 1}, 0}, {"white", {5, 0, 1}, 0}};
  ASSERT_TRUE(Run([&](korrin::Commands& c) { return kit.PlaceMerged(c, layout, stores()); }));

  auto& w = app.World;
  auto* mats = w.Resource<korrin::asset::Assets<render::StandardMaterial>>();
  auto* meshes = w.Resource<korrin::asset::Assets<render::Mesh>>();
  std::map<int, int> verticesByRed;  // base colour red → vertices in visible merged meshes
  const std::array ids{w.ComponentIdOf<Merged>(), w.ComponentIdOf<render::Mesh3d>(),
                       w.ComponentIdOf<render::MeshMaterial3d>()};
  for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
    const render::StandardMaterial* m = mats->Get(c.Column<render::MeshMaterial3d>(2)->Material);
    ASSERT_NE(m, nullptr);
    verticesByRed[m->BaseColor.r] += meshes->Get(c.Column<render::Mesh3d>(1)->Mesh)->Raw.vertexCount;
  }
  EXPECT_EQ(verticesByRed, (std::map<int, int>{{200, 30}, {255, 60}}));
}

// A mesh whose material index names no material of its model is painted plain white and untextured
// (and so opaque: its cell's shadow copy casts for it), never with a zeroed, invisible colour.
TEST_F(Placing, AMeshOutsideItsModelsMaterialsIsPlainWhite) {
  struct Row {
    const char* what;
    std::vector<int> meshMaterial;
  };
  const Row rows[] = {
      {"index one past the end", {1}}, {"index far out", {7}}, {"negative", {-1}}, {"none", {}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    rl::Model m = Blob(30, 1);
    m.materials[0].maps[rl::MATERIAL_MAP_ALBEDO].color = {10, 20, 30, 40};
    m.meshMaterial = r.meshMaterial;
    kit.Pieces[r.what].model = AddModel(std::move(m));
    ASSERT_TRUE(Run([&](korrin::Commands& c) {
      return kit.PlaceMerged(c, {Placement{r.what, {1000.0f * float(runs), 0, 1}, 0}}, stores());
    }));
  }
  auto& w = app.World;
  auto* mats = w.Resource<korrin::asset::Assets<render::StandardMaterial>>();
  int visible = 0, shadows = 0;
  const std::array ids{w.ComponentIdOf<Merged>()};
  for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
    if (c.Column<Merged>(0)->Shadow) {
      ++shadows;
      continue;
    }
    ++visible;
    ASSERT_TRUE(w.Has<render::MeshMaterial3d>(c.Current()));
    const render::StandardMaterial* m = mats->Get(w.Get<render::MeshMaterial3d>(c.Current()).Material);
    ASSERT_NE(m, nullptr);
    const auto rgba = [](rl::Color c) { return std::array<int, 4>{c.r, c.g, c.b, c.a}; };
    EXPECT_EQ(rgba(m->BaseColor), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(rgba(m->Emissive), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(m->Texture.IsZero());
    EXPECT_TRUE(w.Has<render::NotShadowCaster>(c.Current()));
  }
  EXPECT_EQ(visible, 4);
  EXPECT_EQ(shadows, 4);
}

}  // namespace
}  // namespace world
