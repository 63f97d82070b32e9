// The start-up loader: every piece's model through the model store, the kit as a resource, and the
// stops of a missing or broken kit or model. Models are parsed on the CPU by the rl loaders (no GL).
#include "character/plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "glb.h"
#include "korrin/platform/assets.h"
#include "korrin/render/render.h"
#include "tests/korrin/testing.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
namespace asset = korrin::asset;
namespace render = korrin::render;

// The model loader of the renderer without the upload: the parsed model goes into the store.
void cpuModels(korrin::App& app) {
  asset::RegisterLoader<render::Model>(app, [](const std::string& path) -> korrin::Result<render::Model> {
    auto data = rl::LoadModelData(path);
    if (!data) return korrin::Fail(data.error());
    return render::Model{std::move(data->model), {}};
  });
}

const char* kKit = R"({"pieces": {
  "hut": {"model": "world/hut.glb", "colliders": [{"center": [0, 1, 0], "size": [2, 2, 2], "rotation": [0, 0, 0, 1]}]},
  "shed": {"model": "world/./hut.glb"},
  "unused_cart": {"model": "world/cart.glb", "vehicle": {"handling": "buggy", "chassis": [{"size": [1, 1, 2]}],
    "wheels": [{"piece": "wheel", "at": [0, 0.3, 0], "radius": 0.3, "width": 0.2, "drive": true, "steer": true}],
    "seats": [{"pose": "drive", "exits": [[1, 0, 0]]}]}},
  "wheel": {"model": "world/wheel.obj"}
}})";

struct Folder {
  fs::path root;
  explicit Folder(const std::string& name, const std::string& kit = kKit) {
    root = korrin_test::TempDir("world_plugin") / name;
    worldtest::WriteTriangleGlb(root / "world/hut.glb", 2);
    worldtest::WriteTriangleGlb(root / "world/cart.glb", 3);
    worldtest::WriteText(root / "world/wheel.obj",
                         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\n");
    worldtest::WriteText(root / "world/world.json", kit);
  }
};

// An application with the asset root (or none), the CPU model loader and the world plugin.
world::Plugin manifest(const std::string& path) {
  world::Plugin p;
  p.Manifest = path;
  return p;
}

struct Game {
  korrin::App app;
  Game(const Folder* folder, world::Plugin plugin = manifest("world/world.json")) {
    if (folder != nullptr) {
      asset::Plugin root;
      root.Root = folder->root.string();
      app.AddPlugins(std::move(root));
    }
    cpuModels(app);
    app.AddPlugins(std::move(plugin));
  }
  ~Game() { app.Cleanup(); }
};

TEST(WorldPlugin, LoadsEveryModelOnceAndPublishesTheKitAfterPreStartup) {
  Folder folder("whole");
  world::Plugin plugin = manifest("world/world.json");
  plugin.Outline = [](const world::MeshSet& skip) {
    render::Pass p;
    p.CullFront = skip.empty();
    return p;
  };
  Game g(&folder, plugin);
  EXPECT_EQ(g.app.World.Resource<world::Kit>(), nullptr);  // building loads nothing
  bool seenAtStartup = false;
  g.app.AddSystems(korrin::Startup,
                   korrin::Fn1([&](korrin::Res<world::Kit>* kit) { seenAtStartup = kit->Has(); }));
  g.app.Startup();
  EXPECT_TRUE(seenAtStartup);

  const world::Kit* kit = g.app.World.Resource<world::Kit>();
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(kit->root, folder.root.string());
  ASSERT_EQ(kit->Pieces.size(), 4u);
  const auto& models = *g.app.World.Resource<asset::Assets<render::Model>>();
  EXPECT_EQ(models.Len(), 3);  // hut and shed share one model by its cleaned path
  for (const auto& [name, piece] : kit->Pieces) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(piece.model.IsZero());  // unused pieces, vehicles and wheels too
    const render::Model* m = models.Get(piece.model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Raw.meshes.size(), 1u);
  }
  EXPECT_EQ(kit->Pieces.at("hut").model, kit->Pieces.at("shed").model);
  EXPECT_NE(kit->Pieces.at("hut").model, kit->Pieces.at("unused_cart").model);
  EXPECT_EQ(kit->Pieces.at("hut").Colliders.size(), 1u);
  ASSERT_NE(kit->Pieces.at("unused_cart").Vehicle, nullptr);
  ASSERT_TRUE(kit->outline != nullptr);
  EXPECT_TRUE(kit->outline({}).CullFront);
}

TEST(WorldPlugin, AnEmptyKitStartsWithNoPieces) {
  Folder folder("empty", R"({"pieces": {}})");
  Game g(&folder);
  g.app.Startup();
  ASSERT_NE(g.app.World.Resource<world::Kit>(), nullptr);
  EXPECT_TRUE(g.app.World.Resource<world::Kit>()->Pieces.empty());
  EXPECT_EQ(g.app.World.Resource<world::Kit>()->outline, nullptr);
}

TEST(WorldPlugin, ABrokenKitOrModelStopsTheStartUpWithTheReason) {
  struct Case {
    std::string name, kit, manifest, stop;
  };
  const std::string missingModel =
      R"({"pieces": {"hut": {"model": "world/hut.glb"}, "gone": {"model": "world/gone.glb"}}})";
  const std::vector<Case> cases = {
      {"missing", kKit, "world/nothing.json", "world: {root}/world/nothing.json: No such file or directory"},
      {"syntax", R"({"pieces": {"hut": })", "world/world.json",
       "world: {root}/world/world.json: json: invalid syntax at line 1, column 20"},
      {"type", R"({"pieces": {"hut": {"budget": 0.5}}})", "world/world.json",
       R"(world: {root}/world/world.json: json: pieces["hut"].budget: want a whole integer, got 0.5)"},
      {"model", missingModel, "world/world.json", "asset: load world/gone.glb: "},
      // A piece without a model is named (not the loader's "asset: load .: ", naming nothing).
      {"nomodel", R"({"pieces": {"logic": {}}})", "world/world.json",
       R"(world: {root}/world/world.json: pieces["logic"]: "model" is missing or empty)"},
      // A collider physics cannot build is named as the kit is read (not "jolt: invalid shape" after
      // start-up, naming no file, piece or collider).
      {"flat collider",
       R"({"pieces": {"hut": {"model": "world/hut.glb", "colliders": [{"size": [2, 0, 2], "rotation": [0, 0, 0, 1]}]}}})",
       "world/world.json",
       R"(world: {root}/world/world.json: json: pieces["hut"].colliders[0]: size [2, 0, 2] is not positive)"},
      {"number beyond a double", R"({"pieces": {"hut": {"model": "world/hut.glb", "budget": 1e999}}})",
       "world/world.json",
       "world: {root}/world/world.json: json: pieces.hut.budget: the number 1e999 is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder(c.name, c.kit);
    std::string want = c.stop;
    if (auto at = want.find("{root}"); at != std::string::npos) want.replace(at, 6, folder.root.string());
    Game g(&folder, manifest(c.manifest));
    const std::string stop = korrin_test::StopMessage([&] { g.app.Startup(); });
    if (want.ends_with(": ")) {
      EXPECT_TRUE(stop.starts_with(want)) << stop;  // the loader's own reason follows
    } else {
      EXPECT_EQ(stop, want);
    }
    EXPECT_EQ(g.app.World.Resource<world::Kit>(), nullptr);  // no half-loaded kit
  }
}

TEST(WorldPlugin, WithoutAssetSettingsTheKitIsReadUnderAssets) {
  const fs::path dir = korrin_test::TempDir("world_plugin") / "cwd";
  Folder folder("cwd/assets");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  {
    Game g(nullptr);
    g.app.Startup();
    const world::Kit* kit = g.app.World.Resource<world::Kit>();
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->root, "assets");
    EXPECT_EQ(kit->Pieces.size(), 4u);
  }
  fs::current_path(before);
}

// The kit loads after the people, whose start-up budget it shares, whatever the order the plugins
// are added in: the world's plugin first, the character's after it.
TEST(WorldPlugin, TheKitLoadsAfterThePeopleWhicheverPluginComesFirst) {
  Folder folder("after_people", R"({"pieces": {"hut": {"model": "world/hut.glb"}}})");
  std::vector<std::string> loads;  // model files in the order they load
  korrin::App app;
  asset::Plugin root;
  root.Root = folder.root.string();
  app.AddPlugins(std::move(root));
  asset::RegisterLoader<render::Model>(app, [&](const std::string& path) -> korrin::Result<render::Model> {
    loads.push_back(fs::path(path).filename().string());
    auto data = rl::LoadModelData(path);
    if (!data) return korrin::Fail(data.error());
    return render::Model{std::move(data->model), {}};
  });
  asset::RegisterLoader<render::Animations>(
      app, [](const std::string&) -> korrin::Result<render::Animations> { return render::Animations{}; });
  asset::RegisterLoader<render::Texture>(
      app, [](const std::string&) -> korrin::Result<render::Texture> { return render::Texture{}; });
  app.AddPlugins(manifest("world/world.json"));
  character::Plugin people;
  people.Models = {{"world/cart.glb", {}, 1}};
  app.AddPlugins(std::move(people));
  app.Startup();
  EXPECT_EQ(loads, (std::vector<std::string>{"cart.glb", "hut.glb"}));
  EXPECT_NE(app.World.Resource<world::Kit>(), nullptr);
  EXPECT_NE(app.World.Resource<character::Roster>(), nullptr);
  app.Cleanup();
}

}  // namespace
