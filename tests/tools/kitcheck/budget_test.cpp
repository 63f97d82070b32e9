// The world files' budgets as one table: every list and every product exactly at its limit is read,
// one past it is refused with its one line, and the same folder gives the same line through the
// game's readers (world::Load, world::Layout, world::CheckPlaced, as the start-up calls them) and
// through the kit check's loader.
#include "world/budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "character/plugin.h"
#include "game/env/placement.h"
#include "game/people/people.h"
#include "korrin/asset/asset.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/assets.h"
#include "korrin/render/anim.h"
#include "korrin/transform/transform.h"
#include "tests/korrin/testing.h"
#include "tests/world/glb.h"
#include "tools/kitcheck/kitcheck.h"

namespace {

namespace budget = world::budget;
namespace vb = vehicle::budget;

std::string repeat(const std::string& item, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out;
}

// n wheels the game can drive on: left and right in turn, all at z = 1, each driven and steering.
std::string wheelPair(std::size_t pairs, std::size_t odd = 0) {
  std::string out;
  for (std::size_t i = 0; i < 2 * pairs + odd; ++i)
    out += fmt::format(R"({}{{"piece": "wheel", "at": [{}, 0.3, 1], "radius": 0.3, "width": 0.2, "left": {},
                           "steer": true, "drive": true}})",
                       i ? "," : "", i % 2 ? -0.8 : 0.8, i % 2 ? "false" : "true");
  return out;
}

// A kit of a hut and a drivable buggy, whose lists the rows fill.
struct kitText {
  std::string hutColliders = R"({"center": [0, 0.5, 0], "size": [1, 1, 1], "rotation": [0, 0, 0, 1]})";
  std::string hutLadders;
  std::string hutLights;
  std::string chassis = R"({"center": [0, 0.5, 0], "size": [1.6, 0.6, 3]})";
  std::string wheels = wheelPair(1);
  std::string seats;  // empty: one seat with `exits`, `grips` and `pegs`
  std::string exits = "[1.5, 0, 0]", grips = "[0.2, 1, 0.5]", pegs = "[0.2, 0.4, 0]";
  std::string headlamps = R"({"at": [0, 0.8, 1.5]})";
  std::string vehicleFields;  // ", "key": value" members of the buggy's vehicle
  std::string extraPieces;    // ", "name": {...}" entries

  std::string json() const {
    const std::string seat =
        seats.empty()
            ? fmt::format(
                  R"({{"at": [0, 1, 0], "pose": "drive", "exits": [{}], "grips": [{}], "pegs": [{}]}})",
                  exits, grips, pegs)
            : seats;
    return fmt::format(R"({{"pieces": {{
  "hut": {{"model": "world/hut.glb", "colliders": [{}], "ladders": [{}], "lights": [{}]}},
  "wheel": {{"model": "world/wheel.glb"}},
  "buggy": {{"model": "world/buggy.glb", "vehicle": {{"handling": "buggy", "chassis": [{}], "wheels": [{}],
    "seats": [{}], "headlamps": [{}]{}}}}}{}}}}})",
                       hutColliders, hutLadders, hutLights, chassis, wheels, seat, headlamps, vehicleFields,
                       extraPieces);
  }
};

std::string layoutOf(const std::string& entries) { return fmt::format(R"({{"pieces": [{}]}})", entries); }

std::string placed(const std::string& piece, std::size_t n) {
  return repeat(fmt::format(R"({{"piece": "{}", "at": [1, 0, 1]}})", piece), n);
}

const std::string ladder =
    R"({"bottom": [0, 0, 0], "top": [0, 3, 0], "facing": [0, 0, 1], "bottomExit": [0, 0, -1], "topExit": [0, 3, -1], "width": 0.5})";
const std::string lamp = R"({"at": [0, 2, 0], "color": [1, 1, 1], "intensity": 1, "range": 5})";
const std::string box = R"({"center": [0, 0.5, 0], "size": [1, 1, 1], "rotation": [0, 0, 0, 1]})";
const std::string darkLight = R"({"at": [0, 1, 0], "color": [1, 1, 1], "intensity": 1, "range": 0})";

// One budget: the folder with n of what it counts, and the line refusing limit + 1.
struct row {
  std::string name;
  std::size_t limit;
  std::function<std::pair<std::string, std::string>(std::size_t n)> folder;  // kit, layout
  std::string refusal;                                                       // after "<file>: "
};

std::pair<std::string, std::string> kitOnly(const kitText& k) {
  return {k.json(), layoutOf(placed("hut", 1))};
}

std::vector<row> rows() {
  return {
      {"pieces", budget::Pieces,
       [](std::size_t n) {
         kitText k;
         for (std::size_t i = 3; i < n; ++i)
           k.extraPieces += fmt::format(R"(, "p{}": {{"model": "world/hut.glb"}})", i);
         return kitOnly(k);
       },
       "json: pieces: more than 1024 pieces in a kit"},
      {"colliders", budget::Colliders,
       [](std::size_t n) {
         kitText k;
         k.hutColliders = repeat(box, n);
         return kitOnly(k);
       },
       R"(json: pieces["hut"].colliders: more than 64 colliders in a piece)"},
      {"ladders", budget::Ladders,
       [](std::size_t n) {
         kitText k;
         k.hutLadders = repeat(ladder, n);
         return kitOnly(k);
       },
       R"(json: pieces["hut"].ladders: more than 16 ladders in a piece)"},
      {"lights", budget::Lights,
       [](std::size_t n) {
         kitText k;
         k.hutLights = repeat("{}", n);
         return kitOnly(k);
       },
       R"(json: pieces["hut"].lights: more than 32 lights in a piece)"},
      {"chassis", vb::Chassis,
       [](std::size_t n) {
         kitText k;
         k.chassis = repeat(k.chassis, n);
         return kitOnly(k);
       },
       R"(json: pieces["buggy"].vehicle.chassis: more than 16 chassis boxes in a vehicle)"},
      {"wheels", vb::Wheels,
       [](std::size_t n) {
         kitText k;
         k.wheels = wheelPair(n / 2, n % 2);
         return kitOnly(k);
       },
       R"(json: pieces["buggy"].vehicle.wheels: more than 16 wheels in a vehicle)"},
      {"seats", vb::Seats,
       [](std::size_t n) {
         kitText k;
         k.seats = repeat(R"({"at": [0, 1, 0], "pose": "drive", "exits": [[1.5, 0, 0]]})", n);
         return kitOnly(k);
       },
       R"(json: pieces["buggy"].vehicle.seats: more than 8 seats in a vehicle)"},
      {"headlamps", vb::Headlamps,
       [](std::size_t n) {
         kitText k;
         k.headlamps = repeat(k.headlamps, n);
         return kitOnly(k);
       },
       R"(json: pieces["buggy"].vehicle.headlamps: more than 8 headlamps in a vehicle)"},
      {"exits", vb::SeatPoints,
       [](std::size_t n) {
         kitText k;
         k.exits = repeat(k.exits, n);
         return kitOnly(k);
       },
       R"(json: pieces["buggy"].vehicle.seats[0].exits: more than 8 exits in a seat)"},
      {"grips", vb::SeatPoints,
       [](std::size_t n) {
         kitText k;
         k.grips = repeat(k.grips, n);
         return kitOnly(k);
       },
       R"(json: pieces["buggy"].vehicle.seats[0].grips: more than 8 grips in a seat)"},
      {"pegs", vb::SeatPoints,
       [](std::size_t n) {
         kitText k;
         k.pegs = repeat(k.pegs, n);
         return kitOnly(k);
       },
       R"(json: pieces["buggy"].vehicle.seats[0].pegs: more than 8 pegs in a seat)"},
      {"placements", budget::Placements,
       [](std::size_t n) {
         return std::pair{kitText{}.json(), layoutOf(placed("wheel", n))};
       },
       "json: pieces: more than 8192 placements in a layout"},
      // Products: what the placements build from the pieces.
      {"lamps", budget::Lamps,
       [](std::size_t n) {
         // Each hut has a dark light besides its lamp: a light of no range is no lamp.
         kitText k;
         k.hutLights = lamp + "," + darkLight;
         return std::pair{k.json(), layoutOf(placed("hut", n))};
       },
       "{n} fixed lamps, more than 512 (each is a constant of the lit shader)"},
      {"bodies", budget::Bodies,
       [](std::size_t n) {
         // 64 colliders a hut, the rest one body each from wheel-less boxes; a placed buggy is 3 (its
         // body and two wheels).
         kitText k;
         k.hutColliders = repeat(box, 64);
         k.extraPieces = fmt::format(R"(, "block": {{"model": "world/hut.glb", "colliders": [{}]}})", box);
         const std::size_t huts = (n - 3) / 64, blocks = n - 3 - huts * 64;
         return std::pair{k.json(), layoutOf(placed("hut", huts) + "," + placed("buggy", 1) +
                                             (blocks ? "," + placed("block", blocks) : ""))};
       },
       "{n} physics bodies, more than 8192 (the physics world holds 10240, 2048 of them for props and "
       "people)"},
      {"placed ladders", budget::PlacedLadders,
       [](std::size_t n) {
         kitText k;
         k.hutLadders = repeat(ladder, 16);
         k.extraPieces = fmt::format(R"(, "steps": {{"model": "world/hut.glb", "ladders": [{}]}})", ladder);
         const std::size_t huts = n / 16;
         return std::pair{k.json(),
                          layoutOf(placed("hut", huts) + (n % 16 ? "," + placed("steps", n % 16) : ""))};
       },
       "{n} ladders, more than 1024"},
  };
}

struct folderOnDisk {
  std::filesystem::path root;
  folderOnDisk(const std::string& kit, const std::string& layout) {
    // One folder per run: two runs of this suite at once must not write into each other's kit.
    root = std::filesystem::path(::testing::TempDir()) / ("budget_folder-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "world");
    std::ofstream(root / "world/world.json") << kit;
    std::ofstream(root / "world/ravuvido.json") << layout;
    for (const char* model : {"hut", "wheel", "buggy"})
      worldtest::WriteTriangleGlb(root / "world" / (std::string(model) + ".glb"), 1);
  }
  ~folderOnDisk() { std::filesystem::remove_all(root); }
};

// The game's start-up over the folder `root`, by the game's own functions and plugins in the game's
// order, over the CPU half of the model, texture and clip loaders, all charging `budget`: the check
// of the people's files (when the folder holds any: a kit alone is judged alone), the kit, the layout
// and what it builds (`game::fixedLamps`), the people (the character plugin's start-up system, when
// the folder has them) and every piece's model (the world plugin's), then the layout placed on the
// ground with its merged meshes (`game::spawnOnTerrain`, its refusal said after the layout's path as
// the game's set-up says it). The line it stops with, if any.
korrin::Status startUp(const std::string& root, rl::LoadTally budget) {
  namespace render = korrin::render;
  namespace asset = korrin::asset;
  const bool people = std::filesystem::exists(std::filesystem::path(root) / "characters");
  if (people) {
    if (auto st = game::checkAssets(root); !st) return st;
  }
  if (auto lamps = game::fixedLamps(root); !lamps) return korrin::Fail(lamps.error());
  korrin::App app;
  asset::Plugin folder;
  folder.Root = root;
  app.AddPlugins(std::move(folder), korrin::transform::Plugin{}, korrin::physics::Plugin{});
  asset::RegisterLoader<render::Model>(app, [&](const std::string& path) -> korrin::Result<render::Model> {
    auto data = rl::LoadModelData(path, &budget);
    if (!data) return korrin::Fail(korrin::Wrapf(data.error(), "could not load the model"));
    render::Model m;
    m.Raw = std::move(data->model);
    return m;
  });
  asset::RegisterLoader<render::Texture>(
      app, [&](const std::string& path) -> korrin::Result<render::Texture> {
        auto image = rl::LoadImageData(path, &budget);
        if (!image) return korrin::Fail(korrin::Wrapf(image.error(), "could not load the texture"));
        return render::Texture{};
      });
  asset::RegisterLoader<render::Animations>(
      app, [&](const std::string& path) { return render::loadAnimations(path, &budget); });
  asset::Register<render::Mesh>(app);
  asset::Register<render::StandardMaterial>(app);
  if (people) {
    character::Plugin plugin;
    plugin.Models = game::people();
    plugin.Wardrobe = std::string(game::wardrobeFile);
    app.AddPlugins(std::move(plugin));
  }
  world::Plugin kit;
  kit.Manifest = "world/world.json";
  app.AddPlugins(std::move(kit));
  try {
    app.RunSchedule(korrin::PreStartup);
  } catch (const korrin::Stop& stop) {
    return korrin::Fail(korrin::Error(stop.what()));
  }
  auto& w = app.World;
  const world::Kit* loaded = w.Resource<world::Kit>();
  if (loaded == nullptr) return korrin::Fail(korrin::Errorf("no kit"));
  auto layout = world::Layout(root, "world/ravuvido.json");
  if (!layout) return korrin::Fail(layout.error());
  const world::Stores stores{w.Resource<asset::Assets<render::Model>>(),
                             w.Resource<asset::Assets<render::Mesh>>(),
                             w.Resource<asset::Assets<render::StandardMaterial>>(),
                             w.Resource<asset::Assets<render::Texture>>(), &budget};
  korrin::Status placed;
  app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::Commands* cmd) {
                                    placed = game::spawnOnTerrain(*cmd, *loaded, *layout, stores);
                                  }).Named("test.place"));
  app.RunSchedule(korrin::Startup);
  if (!placed)
    return korrin::Fail(korrin::Wrapf(placed.error(), "{}", world::joinPath(root, "world/ravuvido.json")));
  return {};
}

// The line the game prints when its start-up stops (its stops go through korrin::Fatal, which shows
// control characters escaped).
korrin::Status gameStarts(const std::string& root, rl::LoadTally budget = {}) {
  const korrin::Status st = startUp(root, budget);
  if (st) return st;
  return korrin::Fail(korrin::Error(korrin::PrintableLine(st.error().Text())));
}

TEST(Budgets, EachListAndProductIsReadAtItsLimitAndRefusedOnePastItAlikeByGameAndKitCheck) {
  for (const row& r : rows()) {
    for (std::size_t n : {r.limit, r.limit + 1}) {
      SCOPED_TRACE(fmt::format("{} × {}", r.name, n));
      const auto [kit, layout] = r.folder(n);
      folderOnDisk f(kit, layout);
      const std::string root = f.root.string();
      const korrin::Status game = gameStarts(root);
      auto checked = kitcheck::LoadFolder(root);
      if (n == r.limit) {
        EXPECT_TRUE(game.has_value()) << game.error().Text();
        EXPECT_TRUE(checked.has_value()) << checked.error().Text();
        continue;
      }
      ASSERT_FALSE(game.has_value());
      ASSERT_FALSE(checked.has_value());
      const bool kitList =
          r.refusal.starts_with("json: pieces[") || r.refusal.find("in a kit") != std::string::npos;
      const std::string file = kitList ? "world/world.json" : "world/ravuvido.json";
      std::string line = r.refusal;
      if (auto at = line.find("{n}"); at != std::string::npos) line.replace(at, 3, std::to_string(n));
      EXPECT_EQ(game.error().Text(), world::joinPath(root, file) + ": " + line);
      EXPECT_EQ(checked.error().Text(), game.error().Text());
    }
  }
}

// The kit check's in-memory rules say the same product lines as the game refuses.
TEST(Budgets, TheKitChecksProblemLinesAreTheGamesBudgetLines) {
  world::Placed over{budget::Lamps + 1, budget::Bodies + 1, budget::PlacedLadders + 1};
  const std::vector<std::string> lines = world::overBudget(over);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "513 fixed lamps, more than 512 (each is a constant of the lit shader)");
  EXPECT_EQ(lines[1],
            "8193 physics bodies, more than 8192 (the physics world holds 10240, 2048 of them for props and "
            "people)");
  EXPECT_EQ(lines[2], "1025 ladders, more than 1024");
  EXPECT_TRUE(world::overBudget({budget::Lamps, budget::Bodies, budget::PlacedLadders}).empty());
}

// The bytes of each file are a budget too: one byte past it is refused before it is parsed.
TEST(Budgets, AFilePastItsBytesIsRefusedBeforeItIsParsed) {
  const std::string fits = R"({"pieces": {}})" + std::string(budget::KitBytes - 14, ' ');
  world::Kit kit;
  EXPECT_TRUE(world::decodeKit(fits, "k.json", kit).has_value());
  auto st = world::decodeKit(fits + " ", "k.json", kit);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), fmt::format("k.json: {} bytes, more than {}, the most the file holds",
                                           budget::KitBytes + 1, budget::KitBytes));
  std::vector<world::Placement> placed;
  const std::string layout = R"({"pieces": []})" + std::string(budget::LayoutBytes - 14, ' ');
  EXPECT_TRUE(world::decodeLayout(layout, "l.json", placed).has_value());
  EXPECT_FALSE(world::decodeLayout(layout + " ", "l.json", placed).has_value());
}

}  // namespace

namespace {

// A chassis box or wheel physics cannot build is refused at load, naming the file, the piece and the
// field, by the game and the kit check alike (physics would refuse it later as an "invalid shape",
// naming none of them).
TEST(Budgets, AShapePhysicsCannotBuildIsRefusedNamingFilePieceAndField) {
  struct shapeRow {
    std::function<void(kitText&)> change;
    std::string line;
  };
  const std::vector<shapeRow> cases{
      {[](kitText& k) { k.chassis = R"({"center": [0, 0.5, 0], "size": [0, 0, 0]})"; },
       R"(json: pieces["buggy"].vehicle.chassis[0]: size [0, 0, 0] is not positive)"},
      {[](kitText& k) { k.chassis = R"({"center": [0, 0.5, 0], "size": [1, 0, 1]})"; },
       R"(json: pieces["buggy"].vehicle.chassis[0]: size [1, 0, 1] is not positive)"},
      {[](kitText& k) { k.wheels = R"({"piece": "wheel", "at": [0.8, 0.3, 1], "radius": 0, "width": 0.2})"; },
       R"(json: pieces["buggy"].vehicle.wheels[0]: radius 0 and width 0.2 must be positive)"},
      {[](kitText& k) {
         k.wheels = R"({"piece": "wheel", "at": [0.8, 0.3, 1], "radius": -0.3, "width": 0.2})";
       },
       R"(json: pieces["buggy"].vehicle.wheels[0]: radius -0.3 and width 0.2 must be positive)"},
      {[](kitText& k) { k.wheels = R"({"piece": "wheel", "at": [0.8, 0.3, 1], "radius": 0.3})"; },
       R"(json: pieces["buggy"].vehicle.wheels[0]: radius 0.3 and width 0 must be positive)"},
  };
  for (const shapeRow& c : cases) {
    SCOPED_TRACE(c.line);
    kitText k;
    c.change(k);
    folderOnDisk f(k.json(), layoutOf(placed("hut", 1)));
    const std::string root = f.root.string();
    const korrin::Status game = gameStarts(root);
    auto checked = kitcheck::LoadFolder(root);
    ASSERT_FALSE(game.has_value());
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(game.error().Text(), world::joinPath(root, "world/world.json") + ": " + c.line);
    EXPECT_EQ(checked.error().Text(), game.error().Text());
  }
  // At the edge: the smallest positive sizes are shapes.
  kitText k;
  k.chassis = R"({"center": [0, 0.5, 0], "size": [0.001, 0.001, 0.001]})";
  k.wheels =
      R"({"piece": "wheel", "at": [0, 0.01, 1], "radius": 0.01, "width": 0.01, "drive": true, "steer": true})";
  folderOnDisk f(k.json(), layoutOf(placed("hut", 1)));
  EXPECT_TRUE(gameStarts(f.root.string()).has_value());
  // At the other edge: the largest wheel, and a chassis box reaching exactly as far as it may.
  kitText large;
  large.chassis = R"({"center": [0, 0.5, -19.5], "size": [1.6, 0.6, 1]})";
  large.wheels =
      R"({"piece": "wheel", "at": [0, 2, 1], "radius": 2, "width": 2, "drive": true, "steer": true})";
  folderOnDisk g(large.json(), layoutOf(placed("hut", 1)));
  const korrin::Status game = gameStarts(g.root.string());
  EXPECT_TRUE(game.has_value()) << game.error().Text();
  auto checked = kitcheck::LoadFolder(g.root.string());
  EXPECT_TRUE(checked.has_value()) << checked.error().Text();
}

// Every position of a vehicle lies within 20 m of its origin along each axis, or the game cannot
// serve it (a seat whose only exit is 1e30 m away keeps its rider aboard; wheels 1e30 m apart never
// move the body). Each kind of position exactly at the reach is read; just past it (the next float,
// 20.000002) the folder is refused by the game and the kit check alike, in one line that names the
// value and never prints it as the limit. A chassis box is measured at its corners as turned.
TEST(Budgets, EveryVehiclePositionPastItsReachIsRefusedAlikeByGameAndKitCheck) {
  struct far {
    std::string name;
    std::function<void(kitText&, const std::string& v)> set;
    std::string within, past;  // `v` read, `v` refused
    std::string line;          // after "json: pieces["buggy"].vehicle."; {v}: the past value as printed
  };
  auto wheelsAt = [](kitText& k, const std::string& x) {
    k.wheels =
        fmt::format(R"({{"piece": "wheel", "at": [{0}, 0.3, 1], "radius": 0.3, "width": 0.2, "left": true,
                               "steer": true, "drive": true}},
                              {{"piece": "wheel", "at": [-{0}, 0.3, 1], "radius": 0.3, "width": 0.2,
                               "steer": true, "drive": true}})",
                    x);
  };
  const std::vector<far> cases{
      {"a wheel's mount", wheelsAt, "20", "20.000002", "wheels[0].at: reaches {v} m"},
      {"a wheel's mount 1e30 m out", wheelsAt, "20", "1e30", "wheels[0].at: reaches {v} m"},
      {"a seat",
       [](kitText& k, const std::string& v) {
         k.seats = fmt::format(R"({{"at": [0, -{}, 0], "pose": "drive", "exits": [[1.5, 0, 0]]}})", v);
       },
       "20", "20.000002", "seats[0].at: reaches {v} m"},
      {"a seat's exit", [](kitText& k, const std::string& v) { k.exits = fmt::format("[1.5, 0, {}]", v); },
       "20", "20.000002", "seats[0].exits[0]: reaches {v} m"},
      {"a seat's only exit 1e30 m out",
       [](kitText& k, const std::string& v) { k.exits = fmt::format("[{}, 0, 0]", v); }, "20", "1e30",
       "seats[0].exits[0]: reaches {v} m"},
      {"a seat's second grip",
       [](kitText& k, const std::string& v) { k.grips = fmt::format("[0.2, 1, 0.5], [{}, 1, 0.5]", v); },
       "20", "20.000002", "seats[0].grips[1]: reaches {v} m"},
      {"a seat's peg", [](kitText& k, const std::string& v) { k.pegs = fmt::format("[0.2, {}, 0]", v); },
       "20", "20.000002", "seats[0].pegs[0]: reaches {v} m"},
      {"the centre of mass",
       [](kitText& k, const std::string& v) {
         k.vehicleFields = fmt::format(R"(, "centerOfMass": [0, 0.5, -{}])", v);
       },
       "20", "20.000002", "centerOfMass: reaches {v} m"},
      {"the camera's distance",
       [](kitText& k, const std::string& v) { k.vehicleFields = fmt::format(R"(, "camera": {})", v); }, "20",
       "20.000002", "camera: reaches {v} m"},
      {"a headlamp's position",
       [](kitText& k, const std::string& v) { k.headlamps = fmt::format(R"({{"at": [0, 0.8, {}]}})", v); },
       "20", "20.000002", "headlamps[0]: reaches {v} m"},
      // 19.5 + 0.5 is 20 exactly; the past radius brings the lens' edge to the next float.
      {"a headlamp's lens",
       [](kitText& k, const std::string& v) {
         k.headlamps = fmt::format(R"({{"at": [0, 0.8, 1.5]}}, {{"at": [0, 0.8, 19.5], "radius": {}}})", v);
       },
       "0.5", "0.500002", "headlamps[1]: reaches 20.000002 m"},
      // A square box 40 m across reaches 20 m along x and z; turned 45° about y, its corners reach
      // 20·√2. Turned a quarter (a rotation written to 8 digits), it reaches 20 again.
      {"a chassis box turned",
       [](kitText& k, const std::string& v) {
         k.chassis = fmt::format(
             R"({{"center": [0, 0.5, 0], "size": [40, 1, 40], "rotation": [0, {0}, 0, {1}]}})",
             v == "quarter" ? "0.70710677" : "0.38268343", v == "quarter" ? "0.70710677" : "0.9238795");
       },
       "quarter", "eighth", "chassis[0]: reaches 28.284271 m"},
  };
  for (const far& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& v : {c.within, c.past}) {
      kitText k;
      c.set(k, v);
      folderOnDisk f(k.json(), layoutOf(placed("hut", 1)));
      const std::string root = f.root.string();
      const korrin::Status game = gameStarts(root);
      auto checked = kitcheck::LoadFolder(root);
      if (v == c.within) {
        EXPECT_TRUE(game.has_value()) << game.error().Text();
        EXPECT_TRUE(checked.has_value()) << checked.error().Text();
        continue;
      }
      ASSERT_FALSE(game.has_value());
      ASSERT_FALSE(checked.has_value());
      std::string line = c.line;
      if (auto at = line.find("{v}"); at != std::string::npos) line.replace(at, 3, v == "1e30" ? "1e+30" : v);
      EXPECT_EQ(game.error().Text(), world::joinPath(root, "world/world.json") +
                                         R"(: json: pieces["buggy"].vehicle.)" + line +
                                         " from the vehicle's origin, more than 20");
      EXPECT_EQ(checked.error().Text(), game.error().Text());
    }
  }
  // Limits past which a value reads as the limit with six digits print in full.
  kitText k;
  k.wheels =
      R"({"piece": "wheel", "at": [0, 2.0000002, 1], "radius": 2.0000002, "width": 0.2, "drive": true, "steer": true})";
  folderOnDisk f(k.json(), layoutOf(placed("hut", 1)));
  const korrin::Status game = gameStarts(f.root.string());
  ASSERT_FALSE(game.has_value());
  EXPECT_TRUE(
      game.error().Text().ends_with(R"(wheels[0]: radius 2.0000002 and width 0.2 must be at most 2 and 2 m)"))
      << game.error().Text();
}

// Four small OBJ models of one triangle: "a" and "b" show the 2×2 picture "tone.png" (16 bytes decoded
// each), "c" and "d" a plain colour.
const std::string tonedObj = "mtllib toned.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n";
const std::string plainObj = "mtllib plain.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n";
const std::string plainMtl = "newmtl m\nKd 1 0 0\n";
// What the plain pair reads: both models and the material file each reads.
const std::uint64_t readByPair = 2 * (plainObj.size() + plainMtl.size());

// What one of the kit's own triangle models (hut, wheel, buggy) reads.
std::uint64_t triangleBytes() {
  const auto file = std::filesystem::path(::testing::TempDir()) / "triangle_size.glb";
  worldtest::WriteTriangleGlb(file, 1);
  return std::filesystem::file_size(file);
}

void writeModels(const std::filesystem::path& root) {
  std::ofstream(root / "world/a.obj") << tonedObj;
  std::ofstream(root / "world/b.obj") << tonedObj;
  std::ofstream(root / "world/toned.mtl") << "newmtl m\nKd 1 0 0\nmap_Kd tone.png\n";
  ASSERT_TRUE(rl::ExportImage(rl::GenImageColor(2, 2, rl::RED), (root / "world/tone.png").c_str()));
  std::ofstream(root / "world/c.obj") << plainObj;
  std::ofstream(root / "world/d.obj") << plainObj;
  std::ofstream(root / "world/plain.mtl") << plainMtl;
}

// What one toned model reads: itself, its material file and its picture.
std::uint64_t tonedBytes(const std::filesystem::path& root) {
  return tonedObj.size() + std::filesystem::file_size(root / "world/toned.mtl") +
         std::filesystem::file_size(root / "world/tone.png");
}

std::function<void(kitText&)> modelPair(const std::string& first, const std::string& second) {
  return [=](kitText& k) {
    k.extraPieces += fmt::format(
        R"(, "{0}": {{"model": "world/{0}.obj"}}, "{1}": {{"model": "world/{1}.obj"}})", first, second);
  };
}

// What the game cannot use is refused as the kit or layout is read, by the game and the kit check
// alike, naming the file, the piece and the field: a vehicle it cannot spawn or drive (else boarded
// and never moving, or refused only after the world was built), and a member named twice in one
// object (else read twice: "pieces" beside "Pieces" would give 2,048 pieces against a budget of
// 1,024).
TEST(Budgets, WhatTheGameCannotUseIsRefusedAtLoadAlikeByGameAndKitCheck) {
  struct refusal {
    std::string name;
    std::function<void(kitText&)> change;
    std::string layout;  // empty: one hut placed
    std::string file;    // the file the line names; empty: `line` is whole, "{root}" the folder
    std::string line;
    std::function<void(const std::filesystem::path&)> models = {};  // writes model files
    rl::LoadTally budget = {};                                      // the start-up budget
    std::uint64_t fits = 0;  // when set, the meshes' total that holds all the folder builds
  };
  const std::string wheel = R"("piece": "wheel", "width": 0.2, "steer": true, "drive": true)";
  auto pieces = [](const std::string& prefix, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
      out += fmt::format(R"({}"{}{}": {{"model": "world/hut.glb"}})", i ? ", " : "", prefix, i);
    return out;
  };
  // What is built of the kit's own models before the rows' own: the buggy, the hut and the wheel, one
  // triangle each of positions, normals and texture coordinates (3 × 32 bytes), each placed hut a
  // merged copy with its shadow copy (3 × 32 + 3 × 2 and 3 × 12 + 3 × 2 bytes).
  constexpr std::uint64_t triangle = 3 * 32, merged = 3 * 32 + 6 + 3 * 12 + 6;
  auto meshes = [](std::uint64_t most) { return rl::LoadTally{.maxMeshBytes = most}; };
  const std::string escaped = "world/\\x1b[2J\\nx.obj";  // as the line shows it
  // Two wheels of the radius, its member spelt `member` on the first, centred `y` above the ground.
  auto wheelsOf = [&](std::string member, std::string radius, std::string y) {
    return [=](kitText& k) {
      k.wheels = fmt::format(R"({{{0}, "at": [0.8, {3}, 1], "left": true, "{1}": {2}}},
                                {{{0}, "at": [-0.8, {3}, 1], "radius": {2}}})",
                             wheel, member, radius, y);
    };
  };
  // A triangle, then a face of 100 corners: 1 + 98 triangles; what its load charges at its peak (its
  // meshes with the parser's text and arrays on the way).
  std::string fan = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf";
  for (int i = 0; i < 100; ++i) fan += fmt::format(" {}", i % 3 + 1);
  fan += "\n";
  rl::LoadTally fanAlone;
  ASSERT_TRUE(rl::LoadObjData(fan, "fan.obj", &fanAlone));
  const std::uint64_t fanPeak = fanAlone.meshPeak;
  ASSERT_EQ(fanAlone.meshBytes, 99 * triangle);
  const std::vector<refusal> cases{
      {"a glTF model whose nodes copy one mesh past the meshes' total",
       [](kitText& k) { k.extraPieces = R"(, "many": {"model": "world/many.glb"})"; }, "", "",
       fmt::format(
           "asset: load world/many.glb: could not load the model: {{root}}/world/many.glb: the meshes "
           "of its 400 nodes would bring the meshes built at start-up to {} bytes; at most {} are "
           "built, {} of them by {{root}}/world/buggy.glb",
           402 * triangle, 402 * triangle - 1, triangle),
       [](const std::filesystem::path& root) {
         worldtest::WriteTriangleGlb(root / "world/many.glb", 1, 400);
       },
       meshes(402 * triangle - 1), 403 * triangle + merged},
      {"an OBJ face whose fan splits past the meshes' total",
       [](kitText& k) { k.extraPieces = R"(, "fan": {"model": "world/fan.obj"})"; }, "", "",
       fmt::format("asset: load world/fan.obj: could not load the model: {{root}}/world/fan.obj: its 99 "
                   "triangles would bring the meshes built at start-up to {} bytes; at most {} are built, "
                   "{} of them by {{root}}/world/buggy.glb",
                   triangle + fanPeak, triangle + fanPeak - 1, triangle),
       [&](const std::filesystem::path& root) { worldtest::WriteText(root / "world/fan.obj", fan); },
       meshes(triangle + fanPeak - 1), triangle + fanPeak},
      {"the same fan with lines ended by CR alone",
       [](kitText& k) { k.extraPieces = R"(, "fan": {"model": "world/fan.obj"})"; }, "", "",
       fmt::format("asset: load world/fan.obj: could not load the model: {{root}}/world/fan.obj: its 99 "
                   "triangles would bring the meshes built at start-up to {} bytes; at most {} are built, "
                   "{} of them by {{root}}/world/buggy.glb",
                   triangle + fanPeak, triangle + fanPeak - 1, triangle),
       [&](const std::filesystem::path& root) {
         std::string ended = fan;
         std::replace(ended.begin(), ended.end(), '\n', '\r');
         worldtest::WriteText(root / "world/fan.obj", ended);
       },
       meshes(triangle + fanPeak - 1), triangle + fanPeak},
      // The line names the file that crosses the total and the one that built the most before it.
      {"merged placements past the meshes' total after a model that built the most of it",
       [](kitText& k) { k.extraPieces = R"(, "fan": {"model": "world/fan.obj"})"; },
       layoutOf(placed("hut", 300)), "world/ravuvido.json",
       fmt::format("its 300 merged placements with their shadow copies would bring the meshes built at "
                   "start-up to {} bytes; at most {} are built, {} of them by {{root}}/world/fan.obj",
                   102 * triangle + 300 * merged, 102 * triangle + 300 * merged - 1, 99 * triangle),
       [&](const std::filesystem::path& root) { worldtest::WriteText(root / "world/fan.obj", fan); },
       meshes(102 * triangle + 300 * merged - 1), 102 * triangle + 300 * merged},
      {"merged placements past the meshes' total",
       [](kitText&) {},
       layoutOf(placed("hut", 100)),
       "world/ravuvido.json",
       fmt::format("its 100 merged placements with their shadow copies would bring the meshes built at "
                   "start-up to {} bytes; at most {} are built, {} of them by {{root}}/world/buggy.glb",
                   3 * triangle + 100 * merged, 3 * triangle + 100 * merged - 1, triangle),
       {},
       meshes(3 * triangle + 100 * merged - 1),
       3 * triangle + 100 * merged},
      {"a model path holding control characters",
       [](kitText& k) { k.extraPieces = R"(, "odd": {"model": "world/\u001b[2J\nx.obj"})"; }, "", "",
       "asset: load " + escaped + ": could not load the model: {root}/" + escaped + ": the file has no faces",
       [](const std::filesystem::path& root) {
         worldtest::WriteText(root / "world/\x1b[2J\nx.obj", "v 0 0 0\n");
       }},
      // U+009B is CSI to a terminal, U+202E turns the rest of the line around; the backslash is shown
      // doubled, so that no name reads as holding an escape it does not hold.
      {"a model path holding a C1 control, a right-to-left override and a backslash",
       [](kitText& k) { k.extraPieces = R"(, "odd": {"model": "world/a\\nb\u009b2J\u202egpj.glb"})"; }, "",
       "",
       "asset: load world/a\\\\nb\\x9b2J\\u202egpj.glb: stat {root}/world/a\\\\nb\\x9b2J\\u202egpj.glb: No "
       "such file "
       "or directory"},
      {"a folder holding one of the people's files but not the others", [](kitText&) {}, "", "",
       "game: {root}/characters/woman.glb: no such file",
       [](const std::filesystem::path& root) { worldtest::WriteText(root / "characters/man.glb", ""); }},
      {"a wheel of radius 1e30", wheelsOf("RADIUS", "1e30", "0.3"), "", "world/world.json",
       R"(json: pieces["buggy"].vehicle.wheels[0]: radius 1e+30 and width 0.2 must be at most 2 and 2 m)"},
      {"a wheel a little past its range, resting on the ground", wheelsOf("radius", "2.01", "2.01"), "",
       "world/world.json",
       R"(json: pieces["buggy"].vehicle.wheels[0]: radius 2.01 and width 0.2 must be at most 2 and 2 m)"},
      {"a vehicle of 1e30 m in every size, its wheels resting on the ground",
       [&](kitText& k) {
         k.chassis = R"({"center": [0, 5e29, 0], "size": [1e30, 1e30, 1e30]})";
         k.wheels = R"({"piece": "wheel", "at": [1e30, 1e30, 1], "radius": 1e30, "width": 1e30, "left": true,
                         "steer": true, "drive": true},
                        {"piece": "wheel", "at": [-1e30, 1e30, 1], "radius": 1e30, "width": 1e30, "steer": true,
                         "drive": true})";
       },
       "", "world/world.json",
       R"(json: pieces["buggy"].vehicle.chassis[0]: reaches 1e+30 m from the vehicle's origin, more than 20)"},
      {"a chassis box reaching past its range",
       [](kitText& k) { k.chassis = R"({"center": [0, 0.5, -19.5], "size": [1.6, 0.6, 1.2]})"; }, "",
       "world/world.json",
       R"(json: pieces["buggy"].vehicle.chassis[0]: reaches 20.1 m from the vehicle's origin, more than 20)"},
      {"a wide wheel",
       [&](kitText& k) {
         k.wheels = fmt::format(R"({{{0}, "at": [0.8, 0.3, 1], "left": true, "radius": 0.3, "WIDTH": 2.5}},
                                   {{{0}, "at": [-0.8, 0.3, 1], "radius": 0.3}})",
                                R"("piece": "wheel", "steer": true, "drive": true)");
       },
       "", "world/world.json",
       R"(json: pieces["buggy"].vehicle.wheels[0]: radius 0.3 and width 2.5 must be at most 2 and 2 m)"},
      {"a wheel naming no piece",
       [&](kitText& k) {
         k.wheels = wheelPair(1);
         k.wheels.replace(k.wheels.find("\"wheel\""), 7, '"' + std::string(100000, 'w') + '"');
       },
       "", "world/world.json",
       fmt::format(R"(json: pieces["buggy"].vehicle.wheels[0].piece: names no piece "{}"… (100000 bytes))",
                   std::string(48, 'w'))},
      {"a wheel naming a vehicle",
       [&](kitText& k) {
         k.wheels = wheelPair(1);
         k.wheels.replace(k.wheels.rfind("\"wheel\""), 7, "\"buggy\"");
       },
       "", "world/world.json", R"(json: pieces["buggy"].vehicle.wheels[1].piece: names the vehicle "buggy")"},
      {"an unknown handling of 100 KB",
       [&](kitText& k) {
         k.extraPieces =
             R"(, "cart": {"model": "world/buggy.glb", "vehicle": {"handling": ")" +
             std::string(100000, 'h') +
             R"(", "chassis": [{"size": [1, 1, 1]}], "wheels": [{"piece": "wheel", "at": [0, 0.3, 0],
                         "radius": 0.3, "width": 0.2, "drive": true, "steer": true}], "seats": [{"pose": "drive",
                         "exits": [[1, 0, 0]]}]}})";
       },
       "", "world/world.json",
       fmt::format(R"(json: pieces["cart"].vehicle.handling: no handling "{}"… (100000 bytes))",
                   std::string(48, 'h'))},
      {"no seat", [](kitText& k) { k.seats = " "; }, "", "world/world.json",
       R"(json: pieces["buggy"].vehicle.seats: no seat (a vehicle needs one))"},
      {"a seat without an exit", [](kitText& k) { k.seats = R"({"pose": "drive"})"; }, "", "world/world.json",
       R"(json: pieces["buggy"].vehicle.seats[0].exits: no exit)"},
      {"no driven wheel",
       [](kitText& k) {
         k.wheels = wheelPair(1);
         for (auto at = k.wheels.find("\"drive\": true"); at != std::string::npos;
              at = k.wheels.find("\"drive\": true"))
           k.wheels.replace(at, 13, "\"drive\": false");
       },
       "", "world/world.json", R"(json: pieces["buggy"].vehicle.wheels: no wheel drives)"},
      {"\"pieces\" beside \"Pieces\", 1,024 each",
       [&](kitText& k) {
         k.extraPieces =
             ", " + pieces("p", budget::Pieces - 3) + R"(}, "Pieces": {)" + pieces("q", budget::Pieces);
       },
       "", "world/world.json", R"(json: Pieces: the member "pieces" is named twice in one object)"},
      {"a piece named twice", [](kitText& k) { k.extraPieces = R"(, "hut": {})"; }, "", "world/world.json",
       R"(json: pieces["hut"]: the member "hut" is named twice in one object)"},
      {"a piece's field in two spellings",
       [](kitText& k) { k.extraPieces = R"(, "shed": {"model": "a.glb", "Model": "b.glb"})"; }, "",
       "world/world.json", R"(json: pieces["shed"].Model: the member "model" is named twice in one object)"},
      {"a vehicle's list in two spellings",
       [](kitText& k) { k.headlamps = R"({"at": [0, 0.8, 1.5]}], "HEADLAMPS": [{"at": [0, 0.8, 1.5]})"; }, "",
       "world/world.json",
       R"(json: pieces["buggy"].vehicle.HEADLAMPS: the member "headlamps" is named twice in one object)"},
      {"a layout's placements twice", [](kitText&) {},
       R"({"pieces": [{"piece": "hut"}], "PIECES": [{"piece": "hut"}]})", "world/ravuvido.json",
       R"(json: PIECES: the member "pieces" is named twice in one object)"},
      {"a placement's field twice", [](kitText&) {},
       R"({"pieces": [{"piece": "hut", "at": [0, 0, 0], "At": [1, 0, 0]}]})", "world/ravuvido.json",
       R"(json: pieces[0].At: the member "at" is named twice in one object)"},
      // The start-up budget is over all models: each fits on its own, the second crosses the total.
      {"models whose images together cross the start-up total", modelPair("a", "b"), "", "",
       "asset: load world/b.obj: could not load the model: {root}/world/b.obj: {root}/world/tone.png: 2×2 "
       "pixels would bring the images decoded at start-up to 32 bytes; at most 31 are decoded",
       writeModels, rl::LoadTally{.maxImageBytes = 31}},
      // The buggy's model ("buggy" comes before "c" and "d") is read first.
      {"models whose files together cross the bytes read at start-up", modelPair("c", "d"), "", "",
       fmt::format("asset: load world/d.obj: could not load the model: {{root}}/world/plain.mtl: its {} "
                   "bytes would bring the files read at start-up to {} bytes; at most {} are read",
                   plainMtl.size(), readByPair + triangleBytes(), readByPair + triangleBytes() - 1),
       writeModels, rl::LoadTally{.maxReadBytes = readByPair + triangleBytes() - 1}},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    kitText k;
    c.change(k);
    folderOnDisk f(k.json(), c.layout.empty() ? layoutOf(placed("hut", 1)) : c.layout);
    const std::string root = f.root.string();
    if (c.models) c.models(f.root);
    const korrin::Status game = gameStarts(root, c.budget);
    auto checked = kitcheck::LoadFolder(root, c.budget);
    if (game.has_value() || checked.has_value()) {
      ADD_FAILURE() << "accepted by " << (game.has_value() ? "the game" : "the kit check");
      continue;
    }
    std::string line = c.file.empty() ? c.line : world::joinPath(root, c.file) + ": " + c.line;
    for (auto at = line.find("{root}"); at != std::string::npos; at = line.find("{root}"))
      line.replace(at, 6, root);
    EXPECT_EQ(game.error().Text(), line);
    EXPECT_EQ(checked.error().Text(), game.error().Text());
    // The total that holds all the folder builds holds it for the game and the kit check alike.
    if (c.fits != 0) {
      const rl::LoadTally fits = meshes(c.fits);
      const korrin::Status gameFits = gameStarts(root, fits);
      EXPECT_TRUE(gameFits.has_value()) << gameFits.error().Text();
      auto checkedFits = kitcheck::LoadFolder(root, fits);
      EXPECT_TRUE(checkedFits.has_value()) << checkedFits.error().Text();
    }
  }
  // The fixture itself, and "pieces" at its budget, are read.
  kitText k;
  k.extraPieces = ", " + pieces("p", budget::Pieces - 3);
  folderOnDisk f(k.json(), layoutOf(placed("hut", 1)));
  const korrin::Status game = gameStarts(f.root.string());
  EXPECT_TRUE(game.has_value()) << game.error().Text();
  // The models' folder exactly at both totals is read, each model charged once.
  kitText pair;
  modelPair("a", "b")(pair);
  modelPair("c", "d")(pair);
  pair.extraPieces += R"(, "again": {"model": "./world/b.obj"})";
  folderOnDisk at(pair.json(), layoutOf(placed("hut", 1)));
  writeModels(at.root);
  const rl::LoadTally exact{.maxImageBytes = 32,
                            .maxReadBytes = readByPair + 2 * tonedBytes(at.root) + 3 * triangleBytes()};
  const korrin::Status gameAt = gameStarts(at.root.string(), exact);
  EXPECT_TRUE(gameAt.has_value()) << gameAt.error().Text();
  auto checkedAt = kitcheck::LoadFolder(at.root.string(), exact);
  ASSERT_TRUE(checkedAt.has_value()) << checkedAt.error().Text();
  EXPECT_EQ(checkedAt->models.at("world/b.obj").meshes, 1);
  EXPECT_EQ(checkedAt->models.at("./world/b.obj").meshes, 1);
}

// The people as the game's start-up loads them, before the kit: the character plugin's own start-up
// system, the game's people and wardrobe, over the CPU half of the model, texture and clip loaders,
// all charging `budget`. The full paths of the models loaded go to `loaded`; a stop is its line.
korrin::Status peopleReads(const std::string& root, rl::LoadTally& budget, std::set<std::string>& loaded) {
  namespace render = korrin::render;
  korrin::App app;
  korrin::asset::Plugin folder;
  folder.Root = root;
  app.AddPlugins(std::move(folder), korrin::transform::Plugin{}, korrin::physics::Plugin{});
  korrin::asset::RegisterLoader<render::Model>(
      app, [&](const std::string& path) -> korrin::Result<render::Model> {
        auto data = rl::LoadModelData(path, &budget);
        if (!data) return korrin::Fail(korrin::Wrapf(data.error(), "could not load the model"));
        loaded.insert(path);
        render::Model m;
        m.Raw = std::move(data->model);
        return m;
      });
  korrin::asset::RegisterLoader<render::Texture>(
      app, [&](const std::string& path) -> korrin::Result<render::Texture> {
        auto image = rl::LoadImageData(path, &budget);
        if (!image) return korrin::Fail(korrin::Wrapf(image.error(), "could not load the texture"));
        return render::Texture{};
      });
  korrin::asset::RegisterLoader<render::Animations>(
      app, [&](const std::string& path) { return render::loadAnimations(path, &budget); });
  character::Plugin people;
  people.Models = game::people();
  people.Wardrobe = std::string(game::wardrobeFile);
  app.AddPlugins(std::move(people));
  try {
    app.RunSchedule(korrin::PreStartup);
  } catch (const korrin::Stop& stop) {
    return korrin::Fail(korrin::Error(stop.what()));
  }
  return {};
}

// Everything the game's start-up loads goes through one budget, the people first: a kit that crosses
// a total only after them is refused by the kit check too, in the game's line naming the kit's file;
// people that cross it on their own are refused in the people's line; a kit folder without people
// is judged alone; a model the people loaded is shared by a kit piece, not charged again.
TEST(Budgets, ThePeopleLoadedFirstAtStartUpShareTheKitsBudget) {
  const std::filesystem::path generated = ASSETGEN_BUILD_ASSETS;
  std::set<std::string> unused;
  rl::LoadTally people;  // what the generated people cost
  {
    folderOnDisk f(kitText{}.json(), layoutOf(placed("hut", 1)));
    std::filesystem::create_directory_symlink(generated / "characters", f.root / "characters");
    ASSERT_TRUE(peopleReads(f.root.string(), people, unused).has_value());
  }
  ASSERT_GT(people.imageBytes, 0u);
  const std::uint64_t images = people.imageBytes;
  struct peopleRow {
    std::string name;
    bool withPeople;
    rl::LoadTally budget;
    std::string pieces;  // extra kit pieces
    std::string line;    // empty: read; "{root}" the folder
  };
  const std::string shared = R"(, "mannequin": {"model": "characters/man.glb"})";
  const std::vector<peopleRow> cases{
      {"a kit crossing the images' total only after the people",
       true,
       {.maxImageBytes = images + 31},
       "",
       fmt::format("asset: load world/b.obj: could not load the model: {{root}}/world/b.obj: {{root}}/world/"
                   "tone.png: 2×2 pixels would bring the images decoded at start-up to {} bytes; at most {} "
                   "are decoded",
                   images + 32, images + 31)},
      {"the same kit with no people", false, {.maxImageBytes = images + 31}, "", ""},
      {"the same kit at the total with the people", true, {.maxImageBytes = images + 32}, "", ""},
      {"a kit piece showing a people model",
       true,
       {.maxImageBytes = images + 32, .maxReadBytes = people.readBytes + 8 * 1024},
       shared,
       ""},
      {"people crossing the total on their own", true, {.maxImageBytes = images - 1}, "", "{people}"},
  };
  for (const peopleRow& c : cases) {
    SCOPED_TRACE(c.name);
    kitText k;
    modelPair("a", "b")(k);
    k.extraPieces += c.pieces;
    folderOnDisk f(k.json(), layoutOf(placed("hut", 1)));
    writeModels(f.root);
    if (c.withPeople)
      std::filesystem::create_directory_symlink(generated / "characters", f.root / "characters");
    const std::string root = f.root.string();
    auto checked = kitcheck::LoadFolder(root, c.budget);
    const korrin::Status game = gameStarts(root, c.budget);
    if (c.line.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().Text();
      EXPECT_TRUE(game.has_value()) << game.error().Text();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    ASSERT_FALSE(game.has_value());
    std::string line = c.line;
    if (line == "{people}") {
      line = game.error().Text();
      EXPECT_TRUE(line.starts_with("character: characters/wardrobe.json: bodies[") ||
                  line.starts_with("asset: load characters/"))
          << line;
    }
    for (auto at = line.find("{root}"); at != std::string::npos; at = line.find("{root}"))
      line.replace(at, 6, root);
    EXPECT_EQ(game.error().Text(), line);
    EXPECT_EQ(checked.error().Text(), game.error().Text());
  }
}

// A name of megabytes gives a line one can read: quoted, cut, with its length.
TEST(Budgets, LongNamesAreCutInErrorLines) {
  world::Kit kit;
  const std::string name(2000, 'x');
  auto st = world::decodeKit(fmt::format(R"({{"pieces": {{"{}": {{}}}}}})", name), "k.json", kit);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(
      st.error().Text(),
      fmt::format(R"(k.json: json: pieces["{}"… (2000 bytes)]: a piece name of 2000 bytes, more than 1024)",
                  std::string(48, 'x')));
  std::vector<world::Placement> placed;
  st = world::decodeLayout(fmt::format(R"({{"pieces": [{{"piece": "{}"}}]}})", name), "l.json", placed);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "l.json: json: pieces[0].piece: a piece name of 2000 bytes, more than 1024");
  // At the budget the name is read; an error naming it shows it cut.
  const std::string most(budget::Text, 'y');
  ASSERT_TRUE(
      world::decodeLayout(fmt::format(R"({{"pieces": [{{"piece": "{}"}}]}})", most), "l.json", placed));
  EXPECT_EQ(korrin::Shown(most), fmt::format(R"("{}"… (1024 bytes))", std::string(48, 'y')));
  EXPECT_EQ(korrin::Shown(std::string(64, 'z')), fmt::format(R"("{}")", std::string(64, 'z')));
  // A cut never splits a character.
  EXPECT_EQ(korrin::Shown("a" + std::string(40, 'b') + "\u00e9\u00e9\u00e9\u00e9" + std::string(30, 'c')),
            "\"a" + std::string(40, 'b') + "\u00e9\u00e9\u00e9\"… (79 bytes)");
}

}  // namespace

namespace {

// A ride seat holds the rider by two grips and two pegs: one short of either is refused by the
// game's reader of the kit, in the same line by the kit check's loader, and listed by its rules over
// the kit as decoded; two of each is read.
TEST(Budgets, ARideSeatWithoutTwoGripsAndTwoPegsIsRefusedAndListed) {
  const std::string one = "[0.2, 1, 0.5]", two = "[0.2, 1, 0.5], [-0.2, 1, 0.5]";
  const struct {
    std::string name, grips, pegs;
    bool rides;
  } cases[] = {
      {"two grips and two pegs", two, two, true},
      {"two grips and one peg", two, one, false},
      {"one grip and two pegs", one, two, false},
      {"two grips and no peg", two, "", false},
      {"no grip and two pegs", "", two, false},
      {"three grips and three pegs", two + "," + one, two + "," + one, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kitText k;
    k.seats = fmt::format(R"({{"at": [0, 1, 0], "pose": "ride", "exits": [[1.5, 0, 0]], "grips": [{}],
                             "pegs": [{}]}})",
                          c.grips, c.pegs);
    folderOnDisk f(k.json(), layoutOf(placed("hut", 1)));
    const std::string root = f.root.string();
    const korrin::Status game = gameStarts(root);
    auto checked = kitcheck::LoadFolder(root);
    kitcheck::Folder decoded;
    ASSERT_TRUE(world::decodeKit(k.json(), "world.json", decoded.kit).has_value());
    const std::vector<std::string> listed = kitcheck::Check(decoded).problems;
    const auto lines = std::count(listed.begin(), listed.end(),
                                  R"(vehicle "buggy": seats[0]: rides without two grips and two pegs)");
    if (c.rides) {
      EXPECT_TRUE(game.has_value()) << game.error().Text();
      EXPECT_TRUE(checked.has_value()) << checked.error().Text();
      EXPECT_EQ(lines, 0);
      continue;
    }
    ASSERT_FALSE(game.has_value());
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(game.error().Text(),
              world::joinPath(root, "world/world.json") +
                  R"(: json: pieces["buggy"].vehicle.seats[0]: rides without two grips and two pegs)");
    EXPECT_EQ(checked.error().Text(), game.error().Text());
    EXPECT_EQ(lines, 1);
  }
}

// The people come as a whole: a folder with their models but no wardrobe file, or the wardrobe
// without the models, stops the game's start-up, and the kit check refuses it in the same line; a
// kit with none of the people's files is judged alone.
TEST(Budgets, AFolderWithPartOfThePeopleIsRefusedInTheGamesLine) {
  const std::filesystem::path generated = ASSETGEN_BUILD_ASSETS;
  const struct {
    std::string name;
    std::vector<std::string> files;  // linked from the generated characters folder
    std::string missing;             // the file the game's line names; empty: read
  } cases[] = {
      {"the models without the wardrobe", {"man.glb", "woman.glb"}, "characters/wardrobe.json"},
      {"the wardrobe without the models", {"wardrobe.json", "man", "woman"}, "characters/man.glb"},
      {"the wardrobe and one model", {"wardrobe.json", "man", "woman", "man.glb"}, "characters/woman.glb"},
      {"the kit alone", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folderOnDisk f(kitText{}.json(), layoutOf(placed("hut", 1)));
    if (!c.files.empty()) std::filesystem::create_directory(f.root / "characters");
    for (const std::string& file : c.files)
      std::filesystem::create_symlink(generated / "characters" / file, f.root / "characters" / file);
    const std::string root = f.root.string();
    auto checked = kitcheck::LoadFolder(root);
    if (c.missing.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().Text();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    const korrin::Status game = gameStarts(root);
    ASSERT_FALSE(game.has_value());
    EXPECT_EQ(game.error().Text(), "game: " + world::joinPath(root, c.missing) + ": no such file");
    EXPECT_EQ(checked.error().Text(), game.error().Text());
  }
}

// The people's clips are sampled through the start-up budget before the kit: with a total one
// below what they cost, the kit check refuses the folder in the game's line naming the clip that
// crosses it; at their cost the folder is read.
TEST(Budgets, ThePeoplesClipsAreChargedToTheSharedBudget) {
  const std::filesystem::path generated = ASSETGEN_BUILD_ASSETS;
  folderOnDisk f(kitText{}.json(), layoutOf(placed("hut", 1)));
  std::filesystem::create_directory_symlink(generated / "characters", f.root / "characters");
  const std::string root = f.root.string();
  rl::LoadTally people;
  std::set<std::string> loaded;
  ASSERT_TRUE(peopleReads(root, people, loaded).has_value());
  const std::uint64_t cost = people.sampledTransforms;
  ASSERT_GT(cost, 0u);

  rl::LoadTally below{.maxSampledTransforms = cost - 1};
  auto refused = kitcheck::LoadFolder(root, below);
  ASSERT_FALSE(refused.has_value());
  const korrin::Status game = peopleReads(root, below, loaded);
  ASSERT_FALSE(game.has_value());
  EXPECT_EQ(refused.error().Text(), game.error().Text());
  // The last clip of the woman's file crosses it.
  const std::string line = refused.error().Text();
  EXPECT_TRUE(line.starts_with(
      fmt::format("asset: load characters/woman.glb: {}/characters/woman.glb: animation ", root)))
      << line;
  EXPECT_TRUE(line.ends_with(fmt::format(
      R"( ("Dance_Loop") would bring the clips sampled at start-up to {} node transforms; at most {} are sampled)",
      cost, cost - 1)))
      << line;

  auto at = kitcheck::LoadFolder(root, rl::LoadTally{.maxSampledTransforms = cost});
  EXPECT_TRUE(at.has_value()) << at.error().Text();
}

}  // namespace
