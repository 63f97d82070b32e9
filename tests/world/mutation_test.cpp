// The game's own JSON files under hostile input, in process: a fixed-seed mutation run over a kit
// with a vehicle, a layout, a vehicle's record and a wardrobe. No read may crash or throw;
// every input either reads or fails with an error that starts with the file's name, leaving the
// target as it was. Hostile tokens (numbers beyond a double, deep nesting, control characters,
// huge integers) are spliced in beside the byte-level changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "character/character.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "tests/korrin/testing.h"
#include "vehicle/json_fields.h"
#include "vehicle/record_json.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
namespace render = korrin::render;

// This vehicle record is spliced into kKit as the buggy's vehicle and is also mutated on its own.
// The first wheel spells "Radius" and "Width" capitalised, and the seed must still decode.
const std::string kSpec = R"({"handling": "buggy", "centerOfMass": [0, 0.3, 0], "camera": 6,
  "chassis": [{"center": [0, 0.5, 0], "size": [1.6, 0.6, 3], "rotation": [0, 0, 0, 1]}],
  "wheels": [{"piece": "wheel", "at": [0.8, 0.3, 1.2], "Radius": 0.35, "Width": 0.25, "left": true,
              "steer": true, "drive": false, "handBrake": false},
             {"piece": "wheel", "at": [-0.8, 0.3, -1.2], "radius": 0.35, "width": 0.25, "drive": true}],
  "seats": [{"at": [0, 0.8, 0], "pose": "drive", "exits": [[1.5, 0, 0]],
             "grips": [[0.2, 1, 0.5], [-0.2, 1, 0.5]], "pegs": [[0.2, 0.3, 0.2]]}],
  "headlamps": [{"at": [0.5, 0.6, 1.5], "radius": 0.1}]})";

// The kit is built by concatenation so that the buggy piece carries kSpec inline.
const std::string kKit = R"({"pieces": {
  "hut": {"model": "world/hut.glb", "kind": "building", "category": "town", "budget": 3,
          "colliders": [{"center": [0, 1, 0], "size": [2, 2, 2], "rotation": [0, 0, 0, 1]}],
          "ladders": [{"bottom": [0, 0, 1], "top": [0, 3, 1], "facing": [0, 0, -1],
                       "bottomExit": [0, 0, 2], "topExit": [0, 3, 0], "width": 0.6}],
          "lights": [{"at": [0, 2, 0], "color": [1, 0.8, 0.6], "intensity": 2, "range": 8}]},
  "wheel": {"model": "vehicles/wheel.glb"},
  "buggy": {"model": "vehicles/buggy.glb", "vehicle": )" +
                         kSpec + R"(}}})";

// Besides ordinary entries, the layout holds a hut with no "at" and an entry keyed "PIECE" with a
// four-number "At". The seed check below requires it to decode as it is.
const std::string kLayout = R"({"pieces": [
  {"piece": "hut", "at": [1, 0, 2], "turns": 1}, {"piece": "hut", "at": [-4.5, 0, 7], "turns": -3},
  {"piece": "buggy", "at": [10, 0, 0]}, {"piece": "hut"}, {"PIECE": "wheel", "At": [0, 0, 0, 9], "turns": 0}]})";

// The two bodies use the model names given to `people` below. Only the first body fills regions,
// skins, slots and looks, and its "hat" slot is a bare number.
const std::string kWardrobe = R"({"bodies": [
  {"name": "Man", "model": "man.glb", "skinMeshes": [0, 1], "faceMeshes": [2],
   "regions": {"torso": [3], "legs": [4, 5]}, "underwear": {"torso": [6]},
   "skins": [{"name": "Light", "path": "t/light.png"}],
   "slots": {"top": [{"name": "Shirt", "path": "g/shirt.glb", "hides": ["torso"], "covers": ["torso"],
                      "skinMeshes": [1]}],
             "face": [{"name": "Face", "path": "g/face.glb"}], "hat": [1]},
   "looks": [{"name": "Work", "wear": {"top": "Shirt", "face": null, "shoes": null}}]},
  {"name": "Woman", "model": "woman.glb"}]})";

// Tokens that could crash a reader or sit on a bound.
std::vector<std::string> hostileTokens() {
  // The tokens are numbers past a double's range and 401 digits long, integers just beyond 64-bit
  // and 32-bit limits (2^64, one below the int64 minimum, 2^32), a lone surrogate escape, embedded
  // NUL bytes, invalid UTF-8 bytes, nesting 63 and 64 deep, and long unclosed runs of brackets and
  // braces.
  return {"1e999",
          "-1e999",
          std::string(401, '9'),
          "-" + std::string(30, '1'),
          "1e-999",
          "18446744073709551616",
          "-9223372036854775809",
          "3000000000",
          "4294967296",
          "1e39",
          "-0",
          "0.5",
          "\"\\ud800\"",
          "\"\\u0000\"",
          std::string("\"a\0b\"", 5),
          std::string(1, '\0'),
          "\xff\xfe",
          "null",
          "true",
          "[]",
          "{}",
          "\"\"",
          std::string(63, '[') + std::string(63, ']'),
          std::string(64, '[') + std::string(64, ']'),
          std::string(100000, '['),
          std::string(20000, '{'),
          "{\"a\":" + std::string(70, '[')};
}

// One random change: bytes replaced, a stretch cut, a stretch copied elsewhere, the file cut
// short, a hostile token put in place of a number or spliced in anywhere.
std::string mutate(const std::string& in, std::mt19937& rng, std::string& how) {
  // The list is built once and shared by every call.
  static const std::vector<std::string> tokens = hostileTokens();
  static const std::string alphabet = "{}[]\",:0123456789.eE+-nulltrfas \\";
  std::string s = in;
  // at(n) draws uniformly from 0 to n-1, so n must not be zero. Every seed is non-empty and each
  // call starts from an unchanged seed, so s.size() is at least 1 here.
  auto at = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Six branches: cases 0 to 4, plus default for 5.
  switch (rng() % 6) {
    case 0: {
      const int n = 1 + int(rng() % 4);
      // About one replaced byte in four is an arbitrary byte; the rest come from JSON's own
      // characters. A position can be hit twice.
      for (int i = 0; i < n; ++i)
        s[at(s.size())] = rng() % 4 == 0 ? char(rng()) : alphabet[at(alphabet.size())];
      how = fmt::format("{} bytes replaced", n);
      break;
    }
    case 1: {
      const std::size_t from = at(s.size());
      // The cut stays inside the string: for a size of 100 and from = 90, n is 1 to 10.
      const std::size_t n = 1 + at(std::min<std::size_t>(64, s.size() - from));
      s.erase(from, n);
      how = fmt::format("{} bytes cut at {}", n, from);
      break;
    }
    case 2: {
      const std::size_t from = at(s.size()), to = at(s.size());
      // The copied stretch is taken from the unchanged input and is bounded by what follows
      // `from`, up to 128 bytes.
      const std::size_t n = 1 + at(std::min<std::size_t>(128, s.size() - from));
      s.insert(to, in.substr(from, n));
      how = fmt::format("{} bytes from {} copied to {}", n, from, to);
      break;
    }
    case 3: {
      // The new length is 0 to size-1, so the file always gets shorter and may become empty.
      s.resize(at(s.size()));
      how = fmt::format("cut to {}", s.size());
      break;
    }
    case 4: {
      // A number of the file replaced by a hostile token.
      std::vector<std::size_t> starts;
      for (std::size_t i = 0; i < s.size(); ++i) {
        // A number starts at a digit or '-' that does not follow a digit or '.'. So "0.35" yields
        // one start, and the '3' after the dot is not one.
        const bool digit = (s[i] >= '0' && s[i] <= '9') || s[i] == '-';
        if (digit && (i == 0 || !((s[i - 1] >= '0' && s[i - 1] <= '9') || s[i - 1] == '.')))
          starts.push_back(i);
      }
      const std::string& t = tokens[at(tokens.size())];
      // With no number left to replace, the token is appended to the end.
      if (starts.empty()) {
        s += t;
      } else {
        const std::size_t from = starts[at(starts.size())];
        std::size_t end = from + 1;
        // The number runs over digits, '.', exponent letters and signs. For "0.8, 0.3" it stops at
        // the comma.
        while (end < s.size() && std::string_view("0123456789.eE+-").find(s[end]) != std::string_view::npos)
          ++end;
        s.replace(from, end - from, t);
      }
      // {:?} escapes control bytes, and only 24 characters are kept so that the long tokens stay
      // readable in the report.
      how = fmt::format("a number replaced by {:?}", t.substr(0, 24));
      break;
    }
    default: {
      const std::string& t = tokens[at(tokens.size())];
      const std::size_t to = at(s.size());
      s.insert(to, t);
      how = fmt::format("{:?} spliced in at {}", t.substr(0, 24), to);
      break;
    }
  }
  return s;
}

void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // trunc makes sure a shorter mutation leaves no tail from the previous one.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

TEST(Mutation, MutatedKitLayoutVehicleAndWardrobeReadOrFailNamingTheFile) {
  const fs::path dir = korrin_test::TempDir("world_mutation_test");
  // Files left by an earlier run are cleared so that they cannot change what is read.
  fs::remove_all(dir);
  // The wardrobe reads through the asset loaders; stand-ins read a mesh count from the file.
  korrin::App app;
  korrin::asset::Plugin assets;
  assets.Root = dir.string();
  app.AddPlugins(std::move(assets));
  korrin::asset::RegisterLoader<render::Model>(app,
                                               [](const std::string& full) -> korrin::Result<render::Model> {
                                                 std::ifstream in(full);
                                                 int meshes = -1;
                                                 if (!(in >> meshes) || meshes < 0 || meshes > 64)
                                                   return korrin::Fail(korrin::Error("not a model"));
                                                 render::Model m;
                                                 m.Raw.meshes.resize(std::size_t(meshes));
                                                 return m;
                                               });
  // Textures always load, so texture paths only fail if the wardrobe itself breaks them.
  korrin::asset::RegisterLoader<render::Texture>(
      app, [](const std::string&) -> korrin::Result<render::Texture> { return render::Texture{}; });
  korrin::asset::Loader<render::Model> models;
  korrin::asset::Loader<render::Texture> textures;
  models.InitParam(app.World);
  textures.InitParam(app.World);
  writeText(dir / "g/shirt.glb", "2");
  writeText(dir / "g/face.glb", "4");
  writeText(dir / "t/light.png", "png");
  korrin::asset::Settings settings;
  settings.Root = dir.string();
  const std::vector<character::Model> people = {{"man.glb"}, {"woman.glb"}};

  // The seeds themselves read.
  {
    world::Kit kit;
    // If the seeds did not read, every failure below would say nothing, so ASSERT ends the test
    // here.
    ASSERT_TRUE(world::decodeKit(kKit, "k.json", kit).has_value());
    std::vector<world::Placement> placed;
    ASSERT_TRUE(world::decodeLayout(kLayout, "l.json", placed).has_value());
    writeText(dir / "characters/wardrobe.json", kWardrobe);
    auto w = character::loadWardrobe("characters/wardrobe.json", people, &settings, models, textures);
    ASSERT_TRUE(w.has_value()) << w.error().Text();
  }

  // The fixed seed replays the same 4000 inputs on every run.
  std::mt19937 rng(47);
  std::vector<std::string> wrong;
  int inputs = 0, failed = 0, stopped = 0;
  // Only the first 8 problems are kept, each cut to 300 characters, to keep the failure message
  // short.
  auto note = [&](const std::string& what, const std::string& how, const std::string& bad) {
    if (wrong.size() < 8) wrong.push_back(what + " (" + how + "): " + bad.substr(0, 300));
  };
  // i % 4 rotates through the four targets, so each one gets 1000 inputs.
  for (int i = 0; i < 4000; ++i, ++inputs) {
    std::string how;
    switch (i % 4) {
      case 0: {  // the kit, from text or through its file
        const std::string text = mutate(kKit, rng, how);
        world::Kit kit;
        // The single "kept" piece is a marker: after a failed read, the kit must still hold
        // exactly this one piece.
        kit.Pieces["kept"] = {};
        korrin::Status st;
        std::string name = "k.json";
        // Every other kit input goes through readJSON on a real file, and then its full path is
        // the expected error prefix.
        if (i % 8 == 0) {
          writeText(dir / "world/world.json", text);
          name = (dir / "world/world.json").string();
          st = world::readJSON(name, kit);
        } else {
          st = world::decodeKit(text, name, kit);
        }
        if (!st) {
          ++failed;
          if (!st.error().Text().starts_with(name + ": json: ")) note("kit", how, st.error().Text());
          if (kit.Pieces.size() != 1) note("kit", how, "a failing kit changed the target");
        }
        break;
      }
      case 1: {  // the layout
        const std::string text = mutate(kLayout, rng, how);
        // The one-element vector is the marker checked when decodeLayout fails.
        std::vector<world::Placement> placed(1);
        korrin::Status st;
        std::string name = "l.json";
        if (i % 8 == 1) {
          writeText(dir / "world/ravuvido.json", text);
          // Layout takes the root and a relative name, but its errors are expected to start with
          // the joined full path. The marker check does not apply here, because Layout returns its
          // own value.
          auto layout = world::Layout(dir.string(), "world/ravuvido.json");
          name = (dir / "world/ravuvido.json").string();
          st = layout ? korrin::Status{} : korrin::Status(korrin::Fail(layout.error()));
        } else {
          st = world::decodeLayout(text, name, placed);
          if (!st && placed.size() != 1) note("layout", how, "a failing layout changed the target");
        }
        if (!st) {
          ++failed;
          if (!st.error().Text().starts_with(name + ": json: ")) note("layout", how, st.error().Text());
        }
        break;
      }
      case 2: {  // a vehicle's record on its own
        const std::string text = mutate(kSpec, rng, how);
        // No file name is passed, so both parse and decode errors start with just "json: ".
        auto doc = vehicle::fields::Parse(text);
        if (!doc) {
          ++failed;
          if (!doc.error().Text().starts_with("json: ")) note("spec", how, doc.error().Text());
          break;
        }
        vehicle::Spec spec;
        // An empty Path decodes the record from the document root.
        auto st = vehicle::DecodeRecord(doc->Root(), vehicle::fields::Path{}, spec);
        if (!st) {
          ++failed;
          if (!st.error().Text().starts_with("json: ")) note("spec", how, st.error().Text());
        }
        break;
      }
      default: {  // the wardrobe, through its file and the stand-in loaders
        // The wardrobe file is rewritten at the same path on every turn, and loadWardrobe reads it
        // fresh.
        writeText(dir / "characters/wardrobe.json", mutate(kWardrobe, rng, how));
        try {
          auto w = character::loadWardrobe("characters/wardrobe.json", people, &settings, models, textures);
          if (!w) {
            ++failed;
            // The expected prefix is the relative name exactly as it was passed in.
            if (!w.error().Text().starts_with("characters/wardrobe.json: "))
              note("wardrobe", how, w.error().Text());
          }
        } catch (const korrin::Stop& s) {
          // A garment path the mutation broke stops start-up with the loader's error, as it should.
          ++stopped;
          // A Stop must carry the asset loader's error, which starts with "asset: ".
          if (!std::string(s.what()).starts_with("asset: ")) note("wardrobe", how, s.what());
        }
        break;
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << fmt::format("{}", fmt::join(wrong, "\n"));
  // This confirms that no branch left the loop early and that all 4000 inputs ran.
  EXPECT_EQ(inputs, 4000);
  // Failing more than a quarter of the inputs shows the mutations get past the readers' happy
  // paths.
  EXPECT_GT(failed, 1000);  // the mutations reach the error paths
  fs::remove_all(dir);
  // The failed and stopped counts go into the test's recorded properties for later inspection.
  RecordProperty("failed", failed);
  RecordProperty("stopped", stopped);
}

}  // namespace
