// The generated town in a real window (run under Xvfb): the whole Ravuvido layout placed on flat
// ground, merged and one by one. What every placement turns into is accounted for (vertices,
// boxes, ladders, lights), merging cuts the draws per frame below one per piece, the view from
// the landing pad is written to the build folder as "town_arrival.png", and every GPU texture and
// mesh the run created is deleted by the time the window closes (the kit's models share one
// texture per distinct image, owned by the texture store; merged meshes borrow it and must not
// free it a second time).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "korrin/asset/asset.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "tests/gl_window.h"
#include "tests/world/glb.h"
#include "vehicle/plugin.h"
#include "world/world.h"

namespace {

namespace asset = korrin::asset;
namespace render = korrin::render;
namespace tf = korrin::transform;

constexpr int kW = 1280, kH = 720;
// Where a player arrives: on the landing pads of the town (the game's start point).
constexpr rl::Vector3 kArrival{9807, 0, -1770.5f};

// What the layout asks for, summed over its placements from the kit and the loaded models.
struct Expected {
  int placements = 0;  // placements of pieces that are not vehicles
  std::size_t vertices = 0;
  int boxes = 0, ladders = 0, lights = 0;
};

// The town's application in a 1280 × 720 window: the kit loaded by the world plugin from the
// build's asset folder, a sandy ground, the sun, and a camera above the landing pad's south-east
// corner looking north-west over the pads, the ship, the parked vehicles and the market.
class Town : public testing::Test {
 protected:
  void SetUp() override {
    before = rl::GetGlCounters();
    rl::SetConfigFlags(0);
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    gltest::OpenWindow(kW, kH, "town test");
    ASSERT_TRUE(rl::IsWindowReady());
  }
  // A new application for the town (the previous one cleaned up first).
  void Build() {
    if (app) app->Cleanup();
    app = std::make_unique<korrin::App>();
    asset::Plugin root;
    root.Root = VELMORA_BUILD_ASSETS;
    world::Plugin kit;
    kit.Manifest = "world/world.json";
    app->AddPlugins(tf::Plugin{}, render::Plugin{}, std::move(root), std::move(kit));
    app->InsertResource(render::ClearColor{{250, 196, 120, 255}});
    app->InsertResource(render::AmbientLight{{206, 186, 222, 255}, 0.26f});
    app->InsertResource(render::Shadows{2048, 45, 0, 0});
    app->AddSystems(korrin::Render, korrin::Fn0([this] { shot = rl::LoadImageFromScreen(); })
                                        .Named("test.grab")
                                        .After(render::Draw2D)
                                        .Before(render::End));
  }
  void TearDown() override {
    if (app) app->Cleanup();
    app.reset();
    rl::CloseWindow();
    const rl::GlCounters after = rl::GetGlCounters();
    const auto created = after.texturesCreated - before.texturesCreated;
    const auto deleted = after.texturesDeleted - before.texturesDeleted;
    std::printf("town: %llu GPU textures created, %llu deleted\n", static_cast<unsigned long long>(created),
                static_cast<unsigned long long>(deleted));
    EXPECT_EQ(deleted, created) << "every texture the run created is deleted once at shutdown";
    const auto uploaded = after.meshesUploaded - before.meshesUploaded;
    const auto unloaded = after.meshesUnloaded - before.meshesUnloaded;
    std::printf("town: %llu meshes uploaded, %llu unloaded\n", static_cast<unsigned long long>(uploaded),
                static_cast<unsigned long long>(unloaded));
    EXPECT_EQ(unloaded, uploaded) << "every mesh the run uploaded is unloaded once at shutdown";
  }

  // Places the whole layout at start-up (merged, or one by one when `merge` is false) and runs
  // the first frame.
  void Place(bool merge) {
    Build();
    auto layout = world::Layout(VELMORA_BUILD_ASSETS, "world/ravuvido.json");
    ASSERT_TRUE(layout) << layout.error().Text();
    placements = *layout;
    app->AddSystems(korrin::Startup,
                    korrin::Fn2([this, merge](korrin::Commands* cmd, korrin::StoreAccess* world) {
                      auto& w = **world;
                      const world::Kit* kit = w.Resource<world::Kit>();
                      if (kit == nullptr) {
                        placed = korrin::Fail(korrin::Errorf("no kit"));
                        return;
                      }
                      world::Stores stores{merge ? w.Resource<asset::Assets<render::Model>>() : nullptr,
                                           w.Resource<asset::Assets<render::Mesh>>(),
                                           w.Resource<asset::Assets<render::StandardMaterial>>(),
                                           w.Resource<asset::Assets<render::Texture>>()};
                      placed = kit->PlaceMerged(*cmd, placements, stores);
                    }).Named("test.placeTown"));
    auto& w = app->World;
    auto* meshes = w.Resource<asset::Assets<render::Mesh>>();
    auto* materials = w.Resource<asset::Assets<render::StandardMaterial>>();
    render::MeshData ground;
    const float h = 400;
    ground.Positions = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
    ground.Normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    ground.Indices = {0, 1, 2, 0, 2, 3};
    const auto sand =
        materials->Add(render::StandardMaterial{{214, 170, 118, 255}, {}, false, {0, 0, 0, 255}});
    w.SpawnWith(render::Mesh3d{meshes->Add(render::Mesh{render::NewMesh(ground)})},
                render::MeshMaterial3d{sand}, tf::FromTranslation({kArrival.x, -0.02f, kArrival.z}));
    w.SpawnWith(render::DirectionalLight{{255, 182, 128, 255}, 1.3f},
                tf::FromXYZ(0, 0, 0).LookingAt(rl::Vector3Normalize({-0.45f, -0.75f, -0.5f}), tf::Up));
    w.SpawnWith(render::Camera3d{.Fovy = 60}, tf::FromTranslation({kArrival.x + 20, 14, kArrival.z + 20})
                                                  .LookingAt({kArrival.x - 25, 0, kArrival.z - 50}, tf::Up));
    Frame();
    ASSERT_TRUE(placed) << placed.error().Text();
  }

  // One frame of 1/60 s; the draw calls it issued.
  std::uint64_t Frame() {
    const std::uint64_t draws = rl::GetGlCounters().draws;
    app->Tick(std::chrono::nanoseconds(16'666'667));
    return rl::GetGlCounters().draws - draws;
  }

  // The layout's demand, from the loaded kit: vehicles are the vehicle spawner's business.
  Expected Demand() {
    auto& w = app->World;
    const world::Kit* kit = w.Resource<world::Kit>();
    auto* models = w.Resource<asset::Assets<render::Model>>();
    Expected e;
    for (const world::Placement& p : placements) {
      const world::Piece& piece = kit->Pieces.at(p.Piece);
      if (piece.Vehicle) continue;
      ++e.placements;
      for (const rl::Mesh& m : models->Get(piece.model)->Raw.meshes) e.vertices += std::size_t(m.vertexCount);
      e.boxes += int(piece.Colliders.size());
      e.ladders += int(piece.Ladders.size());
      e.lights += int(piece.Lights.size());
    }
    return e;
  }

  // Counts over the placed world: root entities of each kind, and the vertices drawn by root
  // models, visible merged meshes and shadow-only merged meshes.
  struct Found {
    std::size_t modelVertices = 0, mergedVertices = 0, shadowVertices = 0;
    int models = 0, visible = 0, shadows = 0, boxes = 0, ladders = 0, lights = 0;
  };
  Found Count() {
    auto& w = app->World;
    auto* models = w.Resource<asset::Assets<render::Model>>();
    auto* meshes = w.Resource<asset::Assets<render::Mesh>>();
    Found f;
    {
      const std::array ids{w.ComponentIdOf<render::Model3d>()};
      for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
        if (w.Has<korrin::ChildOf>(c.Current())) continue;  // vehicle shells and wheels
        ++f.models;
        for (const rl::Mesh& m : models->Get(c.Column<render::Model3d>(0)->Model)->Raw.meshes)
          f.modelVertices += std::size_t(m.vertexCount);
      }
    }
    {
      const std::array ids{w.ComponentIdOf<world::Merged>(), w.ComponentIdOf<render::Mesh3d>()};
      for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
        const world::Merged* m = c.Column<world::Merged>(0);
        const auto n = std::size_t(meshes->Get(c.Column<render::Mesh3d>(1)->Mesh)->Raw.vertexCount);
        EXPECT_EQ(w.Has<render::ShadowOnly>(c.Current()), m->Shadow);
        EXPECT_EQ(w.Has<render::NotShadowCaster>(c.Current()), !m->Casts);
        EXPECT_LE(n, 65535u);
        (m->Shadow ? f.shadowVertices : f.mergedVertices) += n;
        ++(m->Shadow ? f.shadows : f.visible);
      }
    }
    {
      const std::array ids{w.ComponentIdOf<korrin::physics::RigidBody>()};
      for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();) {
        if (w.Has<vehicle::Drivable>(c.Current())) continue;  // a parked vehicle's own body
        f.boxes += *c.Column<korrin::physics::RigidBody>(0) == korrin::physics::Static;
      }
    }
    {
      const std::array ids{w.ComponentIdOf<character::Ladder>()};
      f.ladders = int(w.Count(w.RegisterFilter(ids)));
    }
    {
      const std::array ids{w.ComponentIdOf<render::PointLight>()};
      for (korrin::ecs::Cursor c = w.Open(w.RegisterFilter(ids), ids); c.Next();)
        f.lights += !w.Has<korrin::ChildOf>(c.Current());  // headlamps hang under their vehicle
    }
    return f;
  }

  std::unique_ptr<korrin::App> app;
  rl::Image shot{};
  rl::GlCounters before{};
  std::vector<world::Placement> placements;
  korrin::Status placed;
};

TEST_F(Town, MergedFromTheLandingPadEveryPieceAccountedForInFewDraws) {
  ASSERT_NO_FATAL_FAILURE(Place(true));
  const Expected want = Demand();
  const Found got = Count();
  const std::uint64_t draws = Frame();
  std::printf(
      "town merged: %zu placements, %zu entities, %d merged meshes + %d shadow meshes, %d models, "
      "%llu draws per frame\n",
      placements.size(), app->World.EntityCount(), got.visible, got.shadows, got.models,
      static_cast<unsigned long long>(draws));

  // Every vertex of every non-vehicle placement is drawn exactly once: merged or as its model.
  EXPECT_EQ(got.mergedVertices + got.modelVertices, want.vertices);
  EXPECT_GT(got.visible, 0);
  EXPECT_LT(got.models, want.placements / 4) << "most of the town merges";
  EXPECT_GT(got.shadowVertices, 0u) << "opaque merged geometry gets shadow-only copies";
  EXPECT_LE(got.shadowVertices, got.mergedVertices);
  // Merged pieces keep their colliders, ladders and lights, one entity each.
  EXPECT_EQ(got.boxes, want.boxes);
  EXPECT_EQ(got.ladders, want.ladders);
  EXPECT_EQ(got.lights, want.lights);
  // Colour and shadow pass together stay below one draw per placed piece.
  EXPECT_LT(draws, std::uint64_t(want.placements));
  // The pieces' files each carry a copy of the palette: loaded, they show the kit's shared
  // textures only, so pieces of different models in one cell merge into one mesh.
  const world::Kit* kit = app->World.Resource<world::Kit>();
  auto* models = app->World.Resource<asset::Assets<render::Model>>();
  auto* textures = app->World.Resource<asset::Assets<render::Texture>>();
  std::set<unsigned int> shared, shown;
  for (const auto h : kit->textures) shared.insert(textures->Get(h)->Raw.id);
  for (const auto& [name, piece] : kit->Pieces) {
    const render::Model* m = models->Get(piece.model);
    EXPECT_TRUE(m->ownTextures.empty()) << name;
    for (const rl::Material& mat : m->Raw.materials) {
      const unsigned int id = mat.maps[rl::MATERIAL_MAP_ALBEDO].texture.id;
      if (id != rl::GetTextureDefault().id) shown.insert(id);
    }
  }
  std::printf("town: %zu kit pieces show %zu distinct images\n", kit->Pieces.size(), shared.size());
  EXPECT_FALSE(shown.empty());
  EXPECT_TRUE(std::includes(shared.begin(), shared.end(), shown.begin(), shown.end()))
      << "every image a piece shows is one of the kit's shared textures";

  const std::string path = std::string(VELMORA_TEST_OUT) + "/town_arrival.png";
  ASSERT_TRUE(rl::ExportImage(shot, path.c_str()).has_value());
  std::printf("town: the view from the landing pad is %s\n", path.c_str());
}

TEST_F(Town, PlacedOneByOneEveryPieceHasItsModel) {
  ASSERT_NO_FATAL_FAILURE(Place(false));
  const Expected want = Demand();
  const Found got = Count();
  const std::uint64_t draws = Frame();
  std::printf("town one by one: %zu entities, %d models, %llu draws per frame\n", app->World.EntityCount(),
              got.models, static_cast<unsigned long long>(draws));
  EXPECT_EQ(got.visible + got.shadows, 0);
  EXPECT_EQ(got.models, want.placements);
  EXPECT_EQ(got.modelVertices, want.vertices);
  EXPECT_EQ(got.boxes, want.boxes);
  EXPECT_EQ(got.lights, want.lights);
  EXPECT_GE(draws, std::uint64_t(want.placements));
}

// Baking moves, turns and textures every vertex as the model entity would: the same view, drawn
// both ways, differs in hardly a pixel.
TEST_F(Town, MergedLooksAsPlacedOneByOne) {
  ASSERT_NO_FATAL_FAILURE(Place(false));
  Frame();
  const rl::Image one = shot;
  ASSERT_NO_FATAL_FAILURE(Place(true));
  Frame();
  ASSERT_EQ(shot.width, one.width);
  ASSERT_EQ(shot.height, one.height);
  int differ = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const rl::Color a = rl::GetImageColor(one, x, y), b = rl::GetImageColor(shot, x, y);
      differ += std::abs(a.r - b.r) > 24 || std::abs(a.g - b.g) > 24 || std::abs(a.b - b.b) > 24;
    }
  }
  std::printf("town: %d of %d pixels differ between merged and one by one\n", differ, kW * kH);
  EXPECT_LT(differ, kW * kH / 200);
}

// With GL, a model material without an albedo image holds the device's 1×1 white texture, whose
// RGBA format must not count as possibly transparent: untextured pieces keep their shadow-only copy
// (else they would cast through their visible meshes, one more shadow draw per look).
TEST_F(Town, UntexturedPiecesMergeIntoTheShadowCopy) {
  Build();
  auto& w = app->World;
  rl::Mesh m;
  m.vertexCount = 3;
  m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  m.triangleCount = 1;
  rl::Model model;
  model.meshes.push_back(std::move(m));
  model.materials.push_back(rl::LoadMaterialDefault());
  model.meshMaterial.push_back(0);
  ASSERT_NE(model.materials[0].maps[rl::MATERIAL_MAP_ALBEDO].texture.id, 0u);
  EXPECT_TRUE(world::opaque(model.materials[0].maps[rl::MATERIAL_MAP_ALBEDO].texture));

  world::Kit kit;
  kit.Pieces["tile"].model =
      w.Resource<asset::Assets<render::Model>>()->Add(render::Model{std::move(model), {}});
  korrin::Status st;
  app->AddSystems(korrin::ScheduleName("test.tiles"), korrin::Fn1([&](korrin::Commands* cmd) {
                    st = kit.PlaceMerged(*cmd, {{"tile", {1, 0, 1}, 0}, {"tile", {2, 0, 1}, 1}},
                                         {w.Resource<asset::Assets<render::Model>>(),
                                          w.Resource<asset::Assets<render::Mesh>>(),
                                          w.Resource<asset::Assets<render::StandardMaterial>>(),
                                          w.Resource<asset::Assets<render::Texture>>()});
                  }));
  app->RunSchedule(korrin::ScheduleName("test.tiles"));
  ASSERT_TRUE(st) << st.error().Text();
  const Found got = Count();
  EXPECT_EQ(got.visible, 1);
  EXPECT_EQ(got.shadows, 1);
  EXPECT_EQ(got.shadowVertices, 6u);
}

// A one-triangle glTF model whose material shows the image file `image` (beside it).
void WriteTexturedGltf(const std::filesystem::path& path, const std::string& image) {
  const float data[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  std::filesystem::create_directories(path.parent_path());
  const std::string bin = path.stem().string() + ".bin";
  std::ofstream(path.parent_path() / bin, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), sizeof data);
  worldtest::WriteText(
      path,
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],)"
      R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
      R"("textures":[{"source":0}],"images":[{"uri":")" +
          image + R"("}],"buffers":[{"uri":")" + bin +
          R"(","byteLength":60}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},)"
          R"({"buffer":0,"byteOffset":36,"byteLength":24}],"accessors":[)"
          R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
          R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}]})");
}

// The kit's models share one GPU texture per distinct image content: two files of the same pixels
// give one texture; other pixels, or the same bytes in another shape, give their own. The shared
// texture belongs to the texture store: removing a model that shows it frees nothing, and the
// fixture's shutdown check sees every texture deleted exactly once.
TEST_F(Town, KitModelsShowingOneImageShareOneTexture) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("velmora_texshare_" + std::to_string(getpid()));
  fs::remove_all(root);
  struct Case {
    const char* piece;
    const char* image;
    int width, height;
    rl::Color color;
  };
  const Case cases[] = {
      {"hut", "red.png", 4, 4, {200, 30, 30, 255}},
      {"shed", "red_again.png", 4, 4, {200, 30, 30, 255}},  // another file, the same pixels
      {"well", "blue.png", 4, 4, {30, 30, 200, 255}},
      {"post", "red_tall.png", 2, 8, {200, 30, 30, 255}},  // the same bytes, another shape
  };
  std::string kitText = R"({"pieces": {)";
  for (const Case& c : cases) {
    fs::create_directories(root / "world");
    ASSERT_TRUE(rl::ExportImage(rl::GenImageColor(c.width, c.height, c.color),
                                (root / "world" / c.image).string().c_str())
                    .has_value());
    WriteTexturedGltf(root / "world" / (std::string(c.piece) + ".gltf"), c.image);
    kitText +=
        fmt::format(R"({}"{}": {{"model": "world/{}.gltf"}})", &c == cases ? "" : ",", c.piece, c.piece);
  }
  worldtest::WriteText(root / "world/world.json", kitText + "}}");

  app = std::make_unique<korrin::App>();
  asset::Plugin settings;
  settings.Root = root.string();
  world::Plugin kitPlugin;
  kitPlugin.Manifest = "world/world.json";
  app->AddPlugins(tf::Plugin{}, render::Plugin{}, std::move(settings), std::move(kitPlugin));
  const rl::GlCounters start = rl::GetGlCounters();
  app->Startup();
  const rl::GlCounters started = rl::GetGlCounters();
  EXPECT_EQ(started.texturesDeleted - start.texturesDeleted, 1u) << "the second copy of red is freed at once";

  auto& w = app->World;
  const world::Kit* kit = w.Resource<world::Kit>();
  ASSERT_NE(kit, nullptr);
  auto* models = w.Resource<asset::Assets<render::Model>>();
  auto* textures = w.Resource<asset::Assets<render::Texture>>();
  std::map<std::string, unsigned int> shown;  // piece → GPU texture of its albedo map
  for (const Case& c : cases) {
    render::Model* m = models->Get(kit->Model(c.piece));
    ASSERT_NE(m, nullptr) << c.piece;
    EXPECT_TRUE(m->ownTextures.empty()) << c.piece << ": the texture store owns the shared images";
    shown[c.piece] = m->Raw.materials.at(1).maps[rl::MATERIAL_MAP_ALBEDO].texture.id;
  }
  EXPECT_EQ(shown["hut"], shown["shed"]);
  EXPECT_EQ((std::set<unsigned int>{shown["hut"], shown["well"], shown["post"]}.size()), 3u);
  ASSERT_EQ(kit->textures.size(), 3u);
  std::set<unsigned int> owned;
  for (const auto h : kit->textures) {
    const render::Texture* t = textures->Get(h);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Borrowed);
    owned.insert(t->Raw.id);
  }
  EXPECT_EQ(owned, (std::set<unsigned int>{shown["hut"], shown["well"], shown["post"]}));

  models->Remove(kit->Model("hut"));
  EXPECT_EQ(rl::GetGlCounters().texturesDeleted, started.texturesDeleted)
      << "the shed still shows red: removing the hut frees no texture";
  app->Cleanup();
  app.reset();
  fs::remove_all(root);
}

}  // namespace
