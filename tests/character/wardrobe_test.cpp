// loadWardrobe against small files written per test. Models and textures load through stand-in
// loaders that read a mesh count from the file, so no GL is needed and missing files still fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "character/character.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"

namespace fs = std::filesystem;
using character::Slot;
using korrin::asset::Loader;
namespace render = korrin::render;

namespace {

// Runs f and returns the text of a korrin::Stop it throws, or "<no stop>" when f returns normally.
// Exceptions of any other type are not caught here and pass on to the test.
std::string stopMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const korrin::Stop& s) {
    return s.what();
  }
  return "<no stop>";
}

// An asset root in a temporary folder with the stand-in loaders registered against it.
class WardrobeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the current test's name, so separate test processes
    // and separate tests never share a folder. Removing it first clears anything left by an
    // earlier run that had the same id and test name.
    dir = fs::temp_directory_path() / ("wardrobe_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The settings and the asset plugin get the same root, so the wardrobe file and the garments
    // and textures it names are all found under dir.
    settings.Root = dir.string();
    korrin::asset::Plugin root;
    root.Root = dir.string();
    app.AddPlugins(std::move(root));
    // A model file holds its mesh count.
    korrin::asset::RegisterLoader<render::Model>(
        app, [](const std::string& full) -> korrin::Result<render::Model> {
          // A path that does not exist leaves the stream unopened, so the read below fails and the
          // loader returns "not a model", just as it does for text that is not a number.
          std::ifstream in(full);
          int meshes = -1;
          // A negative count is refused as well, so resize below never gets a wrapped-around size.
          // g/broken.glb, written in a later test, holds "not a model" and fails at this
          // extraction.
          if (!(in >> meshes) || meshes < 0) return korrin::Fail(korrin::Error("not a model"));
          render::Model m;
          // The count in the file becomes the number of meshes. For example, g/face.glb holds "4"
          // and so loads with four meshes, which later gives the Beard's unlined set its four
          // entries.
          m.Raw.meshes.resize(std::size_t(meshes));
          return m;
        });
    // This lambda returns an empty texture whatever the path, so it never fails by itself. The
    // tone files' text "png" is never read.
    korrin::asset::RegisterLoader<render::Texture>(
        app, [](const std::string&) -> korrin::Result<render::Texture> { return render::Texture{}; });
    // Both loaders are bound to the world only after the plugin and the two loaders are registered
    // on the app.
    models.InitParam(app.World);
    textures.InitParam(app.World);
    // Every garment holds "2" and the face holds "4", so loading any of these succeeds. The mesh
    // counts only matter where an item lists skin meshes.
    for (const char* garment : {"g/shirt.glb", "g/vest.glb", "g/pants.glb", "g/dress.glb", "g/mask.glb"})
      write(garment, "2");
    write("g/face.glb", "4");
    for (const char* tone : {"t/light.png", "t/dark.png"}) write(tone, "png");
  }
  // Removes the whole folder, including anything a test wrote or created beyond the setup files.
  void TearDown() override { fs::remove_all(dir); }

  // Parent folders are made first because an ofstream does not create them. The temporary stream
  // is closed at the end of the statement, so the text is on disk before load reads it.
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
  }
  // Every call overwrites the same wardrobe file. That is why each error message in these tests
  // begins "characters/wardrobe.json: ". By default two body models are offered, man.glb and
  // woman.glb.
  korrin::Result<character::Wardrobe> load(const std::string& json, std::vector<character::Model> list = {
                                                                        {"man.glb"}, {"woman.glb"}}) {
    write("characters/wardrobe.json", json);
    return character::loadWardrobe("characters/wardrobe.json", list, &settings, models, textures);
  }

  // The per-test folder; it is also the asset root.
  fs::path dir;
  korrin::App app;
  // Passed to loadWardrobe by pointer; its Root decides where the relative wardrobe path is looked
  // up.
  korrin::asset::Settings settings;
  // Both loaders resolve the handles stored in items and tones, so a test can check that an asset
  // really loaded.
  Loader<render::Model> models;
  Loader<render::Texture> textures;
};

// Stranger names g/dress.glb, a file that exists but is not one of the body models. Its item
// g/none.glb does not exist, yet the test below expects the load to succeed. Man covers
// case-insensitive field names, unknown keys, an unknown slot key, and a look that names an
// unknown slot.
const char* kGood = R"({
  "bodies": [
    {"name": "Stranger", "model": "g/dress.glb", "slots": {"top": [{"name": "Ghost", "path": "g/none.glb"}]}},
    {
      "Name": "Man", "model": "man.glb", "comment": "unknown keys are skipped",
      "skinMeshes": [0, 1], "faceMeshes": [2],
      "regions": {"legs": [3, 4]}, "underwear": {"torso": [5], "hips": [6]},
      "skins": [{"name": "Light", "path": "t/light.png"}, {"name": "Dark", "path": "t/dark.png"}],
      "slots": {
        "face": [{"name": "Beard", "path": "g/face.glb", "skinMeshes": [1, 3]}],
        "top": [{"name": "Shirt", "path": "g/shirt.glb", "covers": ["torso"]},
                {"name": "Vest", "path": "g/vest.glb", "skinMeshes": [1]}],
        "bottom": [{"name": "Pants", "path": "g/pants.glb", "hides": ["legs"]}],
        "outfit": [{"name": "Dress", "path": "g/dress.glb"}],
        "hat": [{"name": "Ignored", "path": "g/none.glb"}],
        "Mask": [{"name": "Wrong case", "path": "g/none.glb"}]
      },
      "looks": [
        {"name": "Work", "wear": {"top": "Vest", "bottom": "Pants", "face": null, "hat": "Cap"}},
        {"name": "Party", "wear": {"outfit": "Dress"}}
      ]
    }
  ]
})";

// Bodies holds one entry per model in the list, in list order, rather than one per JSON entry.
// That is why Man lands at index 0 and woman.glb at index 1.
TEST_F(WardrobeFile, GoodFileFillsEachModelsBodyAndLeavesUnmatchedModelsEmpty) {
  auto w = load(kGood);
  ASSERT_TRUE(w) << w.error().Text();
  ASSERT_EQ(w->Bodies.size(), 2u);
  const character::BodyWardrobe& man = w->Bodies[0];
  EXPECT_EQ(man.AssetID, assetref::ForPath("man.glb"));
  EXPECT_EQ(man.Name, "Man");  // "Name" matches the field without regard to case
  EXPECT_EQ(man.SkinMeshes, (std::vector<int>{0, 1}));
  EXPECT_EQ(man.FaceMeshes, (std::vector<int>{2}));
  EXPECT_EQ(man.Regions.at("legs"), (std::vector<int>{3, 4}));
  EXPECT_EQ(man.Underwear.at("hips"), (std::vector<int>{6}));

  ASSERT_EQ(man.Tones.size(), 2u);
  EXPECT_EQ(man.Tones[1].Name, "Dark");
  EXPECT_EQ(man.Tones[1].AssetID, assetref::ForPath("t/dark.png"));
  EXPECT_NE(textures.Get(man.Tones[1].Texture), nullptr);

  // Slots are read by their exact key: "hat" and "Mask" add nothing.
  const std::vector<std::size_t> counts = {1, 0, 0, 0, 2, 1, 1, 0, 0};
  // Together, counts and the Looks' wear arrays show which slot each index holds. Face is 0 (the
  // Beard), Top is 4 (Shirt and Vest), Bottom is 5 (Pants) and Outfit is 6 (Dress). SlotCount is
  // 9.
  for (int s = 0; s < character::SlotCount; ++s)
    EXPECT_EQ(man.Items[std::size_t(s)].size(), counts[std::size_t(s)]) << s;
  const character::Item& vest = man.Items[std::size_t(Slot::Top)][1];
  EXPECT_EQ(vest.Name, "Vest");
  EXPECT_EQ(vest.AssetID, assetref::ForPath("g/vest.glb"));
  EXPECT_NE(models.Get(vest.Model), nullptr);
  EXPECT_EQ(vest.SkinMeshes, (std::vector<int>{1}));
  EXPECT_FALSE(vest.unlined.has_value());  // only face items get one
  EXPECT_EQ(man.Items[std::size_t(Slot::Bottom)][0].Hides, (std::vector<std::string>{"legs"}));
  EXPECT_EQ(man.Items[std::size_t(Slot::Top)][0].Covers, (std::vector<std::string>{"torso"}));
  // The face model has 4 meshes; its skin meshes 1 and 3 keep their outline.
  const auto& beard = man.Items[std::size_t(Slot::Face)][0];
  ASSERT_TRUE(beard.unlined.has_value());
  // Each mesh of the face model maps to true unless the item's skinMeshes lists it. With 4 meshes
  // and skinMeshes [1, 3], that gives 0 true, 1 false, 2 true and 3 false.
  EXPECT_EQ(*beard.unlined, (character::MeshSet{{0, true}, {1, false}, {2, true}, {3, false}}));

  ASSERT_EQ(man.Looks.size(), 2u);
  EXPECT_EQ(man.Looks[0].Name, "Work");
  // face null → −1, top "Vest" → 2, bottom "Pants" → 1, absent slots 0, "hat" ignored.
  EXPECT_EQ(man.Looks[0].wear, (std::array<int, 9>{-1, 0, 0, 0, 2, 1, 0, 0, 0}));
  // Party names only the outfit. Dress is the first and only Outfit item, so index 6 holds 1 and
  // every other slot stays 0.
  EXPECT_EQ(man.Looks[1].wear, (std::array<int, 9>{0, 0, 0, 0, 0, 0, 1, 0, 0}));

  const character::BodyWardrobe& woman = w->Bodies[1];
  // No JSON entry names woman.glb, so her BodyWardrobe keeps its default, empty values.
  EXPECT_TRUE(woman.Name.empty() && woman.AssetID.empty() && woman.Tones.empty() && woman.Looks.empty());
}

// A wardrobe without bodies was taken, and the game ran with nothing for anyone to wear.
TEST_F(WardrobeFile, AFileWithoutBodiesIsRefused) {
  // Each input must be refused with the same message about bodies, even "null" at the top level.
  // The "Bodies" spelling still counts as the bodies field, so its empty array is refused too. The
  // model list here repeats man.glb.
  for (const char* json :
       {"{}", R"({"bodies": null})", R"({"bodies": []})", "null", R"({"Bodies": [], "x": 1})"}) {
    SCOPED_TRACE(json);
    auto w = load(json, {{"man.glb"}, {"woman.glb"}, {"man.glb"}});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().Text(), "characters/wardrobe.json: json: bodies: the wardrobe lists no bodies");
  }
}

// Two entries name man.glb. The name, mesh lists and regions come from the last entry, while
// skins, slot items and looks are appended in file order.
TEST_F(WardrobeFile, SecondEntryForAModelReplacesItsMeshesAndAppendsItsLists) {
  auto w = load(R"({"bodies": [
    {"name": "First", "model": "man.glb", "skinMeshes": [0], "regions": {"a": [1]},
     "skins": [{"name": "Light", "path": "t/light.png"}],
     "slots": {"top": [{"name": "Shirt", "path": "g/shirt.glb"}]}},
    {"name": "Second", "model": "man.glb", "skinMeshes": [7],
     "skins": [{"name": "Dark", "path": "t/dark.png"}],
     "slots": {"top": [{"name": "Vest", "path": "g/vest.glb"}]},
     "looks": [{"name": "Old shirt", "wear": {"top": "Shirt"}}]}
  ]})",
                {{"man.glb"}});
  ASSERT_TRUE(w) << w.error().Text();
  const auto& b = w->Bodies[0];
  EXPECT_EQ(b.Name, "Second");
  EXPECT_EQ(b.SkinMeshes, (std::vector<int>{7}));
  EXPECT_TRUE(b.Regions.empty());  // replaced by the second entry's (absent) regions
  ASSERT_EQ(b.Tones.size(), 2u);
  EXPECT_EQ(b.Tones[0].Name, "Light");
  ASSERT_EQ(b.Items[std::size_t(Slot::Top)].size(), 2u);
  EXPECT_EQ(b.Items[std::size_t(Slot::Top)][1].Name, "Vest");
  // The second entry's look may name the first entry's item.
  ASSERT_EQ(b.Looks.size(), 1u);
  // Shirt comes from the first entry and is the first Top item, so the look that names it gets 1,
  // even though the look sits in the second entry.
  EXPECT_EQ(b.Looks[0].wear[std::size_t(Slot::Top)], 1);
}

// Wraps the given fields in a one-body wardrobe for man.glb named Man. fields must be non-empty
// and must not end with a comma, or the result is not valid JSON.
std::string manWith(const std::string& fields) {
  return R"({"bodies": [{"name": "Man", "model": "man.glb", )" + fields + "}]}";
}

// Only the first want.size() characters of each error are compared, so a message may carry more
// text after the expected part.
TEST_F(WardrobeFile, EveryFailureNamesTheFileAndTheValue) {
  struct Case {
    std::string name, json, want;
  };
  const std::string p = "characters/wardrobe.json: ";
  // Every case goes through load with the default two models. The expected texts show that a JSON
  // path is built from member names and indices, with "wardrobe" for the top level.
  const Case cases[] = {
      {"not JSON", "{\"bodies\": [", p + "json: invalid syntax at line 1, column 13"},
      // Hostile files: once an uncaught exception or a stack overflow.
      {"number beyond a double", R"({"bodies": [{"skinMeshes": [1e999]}]})",
       p + "json: bodies[0].skinMeshes[0]: the number 1e999 is out of range"},
      {"integer of 401 digits", R"({"bodies": [{"regions": {"legs": [-)" + std::string(401, '9') + "]}}]}",
       p + "json: bodies[0].regions.legs[0]: the number -9999999999999999999999999999999… (402 characters) "
           "is out "
           "of range"},
      {"nested 100,000 deep",
       R"({"bodies": [{"looks": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}",
       p + "json: bodies[0].looks" +
           [] {
             // Counting the root object, bodies, the body and looks as four levels, these 61
             // further indices reach level 65, one past 64. So reading stops there instead of
             // walking all 100,000 brackets.
             std::string s;
             for (int i = 0; i < 61; ++i) s += "[0]";
             return s;
           }() +
           ": nested deeper than 64 levels"},
      {"top level not an object", "[]", p + "json: wardrobe: want an object, got array"},
      {"bodies not an array", R"({"bodies": {}})", p + "json: bodies: want an array, got object"},
      {"name not a string", R"({"bodies": [{"name": 3}]})",
       p + "json: bodies[0].name: want a string, got number"},
      {"mesh index not an integer", R"({"bodies": [{"skinMeshes": [0, 1.5]}]})",
       p + "json: bodies[0].skinMeshes[1]: want an integer, got number"},
      {"mesh index too large", R"({"bodies": [{"faceMeshes": [4294967296]}]})",
       p + "json: bodies[0].faceMeshes[0]: 4294967296 does not fit a mesh index"},
      {"region not a list", R"({"bodies": [{"regions": {"legs": "3"}}]})",
       p + "json: bodies[0].regions.legs: want an array, got string"},
      {"item hides not strings", R"({"bodies": [{"slots": {"top": [{"hides": [1]}]}}]})",
       p + "json: bodies[0].slots.top[0].hides[0]: want a string, got number"},
      {"wear entry not a string", R"({"bodies": [{"looks": [{"wear": {"shoes": 2}}]}]})",
       p + "json: bodies[0].looks[0].wear.shoes: want a string or null, got number"},
      {"look wears a missing item",
       R"({"bodies": [{"name": "Man", "model": "man.glb", "slots": {"top": [{"name": "Shirt", "path": "g/shirt.glb"}]},
           "looks": [{"name": "Smart", "wear": {"top": "Shirt", "bottom": "Kilt"}}]}]})",
       p + "Man's Smart look wears \"Kilt\", which it hasn't got"},
      {"look wears an item of another slot",
       R"({"bodies": [{"name": "Man", "model": "man.glb", "slots": {"top": [{"name": "Shirt", "path": "g/shirt.glb"}]},
           "looks": [{"name": "Odd", "wear": {"coat": "Shirt"}}]}]})",
       p + "Man's Odd look wears \"Shirt\", which it hasn't got"},
      // A typo in a body's model is refused naming the body models (skipped, it would leave the body
      // bare without a word); a null or pathless skin or item is refused as read (read, it would give
      // the loaders the asset folder: "raylib could not load the texture: …/assets: Is a directory").
      {"model of no body", R"({"bodies": [{"name": "Man", "model": "man.glb"}, {"model": "mna.glb"}]})",
       p + R"(json: bodies[1].model: "mna.glb" names no model file (the body models are "man.glb", "woman.glb"))"},
      {"null body", R"({"bodies": [null]})", p + "json: bodies[0]: want an object, got null"},
      {"null skin", manWith(R"("skins": [{"name": "Light", "path": "t/light.png"}, null])"),
       p + "json: bodies[0].skins[1]: want an object, got null"},
      {"skin without a path", manWith(R"("skins": [{"name": "Light"}])"),
       p + R"(json: bodies[0].skins[0]: "path" is missing or empty)"},
      {"null item", manWith(R"("slots": {"hair": [null]})"),
       p + "json: bodies[0].slots.hair[0]: want an object, got null"},
      {"item with an empty path", manWith(R"("slots": {"hair": [{"name": "Bob", "path": ""}]})"),
       p + R"(json: bodies[0].slots.hair[0]: "path" is missing or empty)"},
      {"null look", manWith(R"("looks": [null])"), p + "json: bodies[0].looks[0]: want an object, got null"},
      // A member named twice is refused at the second: read, two "regions" would add up past the
      // budget of one (200 × 64 gives 12,800 regions), and of two spellings of any other field one
      // would be lost.
      {"regions twice", manWith(R"("regions": {"a": [1]}, "Regions": {"b": [2]})"),
       p + R"(json: bodies[0].regions: the member "regions" is named twice in one object)"},
      {"name twice", R"({"bodies": [{"name": "Man", "NAME": "Other", "model": "man.glb"}]})",
       p + R"(json: bodies[0].name: the member "name" is named twice in one object)"},
      {"bodies twice", R"({"bodies": [], "Bodies": []})",
       p + R"(json: bodies: the member "bodies" is named twice in one object)"},
      {"region named twice", manWith(R"("regions": {"legs": [1], "legs": [2]})"),
       p + R"(json: bodies[0].regions.legs: the member "legs" is named twice in one object)"},
      {"slot twice", manWith(R"("slots": {"top": [], "top": []})"),
       p + R"(json: bodies[0].slots.top: the member "top" is named twice in one object)"},
      {"item path twice", manWith(R"("slots": {"top": [{"path": "g/shirt.glb", "Path": "g/vest.glb"}]})"),
       p + R"(json: bodies[0].slots.top[0].path: the member "path" is named twice in one object)"},
      {"wear slot twice", manWith(R"("looks": [{"wear": {"top": null, "top": null}}])"),
       p + R"(json: bodies[0].looks[0].wear.top: the member "top" is named twice in one object)"},
  };
  // A case that is wrongly accepted is reported and skipped, because reading w.error() from a
  // success would not be meaningful.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = load(c.json);
    if (w) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_EQ(w.error().Text().substr(0, c.want.size()), c.want) << w.error().Text();
  }
}

TEST_F(WardrobeFile, UnreadableFileGivesTheSystemErrorWithTheFullPath) {
  // With an empty model list, this shows that reading the file fails before any body is matched.
  // The message carries the full path under dir and the system's text, with no "json:" part.
  auto missing = character::loadWardrobe("characters/none.json", {}, &settings, models, textures);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), (dir / "characters/none.json").string() + ": No such file or directory");
  // A folder with a .json name must fail while being read as a file, with the system's "Is a
  // directory".
  fs::create_directories(dir / "folder.json");
  auto folder = character::loadWardrobe("folder.json", {}, &settings, models, textures);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Text(), (dir / "folder.json").string() + ": Is a directory");
}

TEST_F(WardrobeFile, RootIsAssetsWhenSettingsAreAbsentOrEmpty) {
  write("assets/w.json", R"({"bodies": [{"name": "Here", "model": "man.glb"}]})");
  const fs::path before = fs::current_path();
  // Working from dir makes the fallback root "assets" resolve to dir/assets. There, both the null
  // settings and the Settings with an empty Root must find w.json, including when it is spelled
  // "./w.json".
  fs::current_path(dir);
  korrin::asset::Settings empty;
  auto absent = character::loadWardrobe("w.json", std::vector<character::Model>{{"man.glb"}}, nullptr, models,
                                        textures);
  auto blank = character::loadWardrobe("./w.json", std::vector<character::Model>{{"man.glb"}}, &empty, models,
                                       textures);
  // The old directory is restored before any ASSERT, because a failed ASSERT returns at once and
  // would leave the process inside a folder that TearDown then deletes.
  fs::current_path(before);
  ASSERT_TRUE(absent) << absent.error().Text();
  ASSERT_TRUE(blank) << blank.error().Text();
  EXPECT_EQ(absent->Bodies[0].Name, "Here");
  EXPECT_EQ(blank->Bodies[0].Name, "Here");
}

// The loader's error follows the wardrobe file and the entry that named the file.
TEST_F(WardrobeFile, GarmentOrTextureThatCannotLoadFailsNamingTheEntryAndTheLoadersError) {
  // The model loader cannot read an integer from this text, so it reports "not a model".
  write("g/broken.glb", "not a model");
  struct Case {
    std::string json, want;
  };
  const std::string p = "characters/wardrobe.json: ";
  // The first and third cases name files that do not exist, so only the part up to "load <path>: "
  // is compared; the text after that is not checked. The third case is indexed bodies[1] because
  // woman.glb's entry comes first.
  const Case cases[] = {
      {R"({"bodies": [{"model": "man.glb", "slots": {"hair": [{"name": "Bob", "path": "g/bob.glb"}]}}]})",
       p + "bodies[0].slots.hair[0].path: asset: load g/bob.glb: "},
      {R"({"bodies": [{"model": "man.glb", "slots": {"top": [{"path": "g/shirt.glb"}, {"path": "g/broken.glb"}]}}]})",
       p + "bodies[0].slots.top[1].path: asset: load g/broken.glb: not a model"},
      {R"({"bodies": [{"model": "woman.glb"}, {"model": "man.glb", "skins": [{"name": "X", "path": "t/none.png"}]}]})",
       p + "bodies[1].skins[0].path: asset: load t/none.png: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string stop;
    korrin::Result<character::Wardrobe> w;
    // w is declared before the lambda so that it holds the result after the call. stopMessage lets
    // the test require that a failed asset load comes back as an error Result, not as a thrown
    // korrin::Stop.
    stop = stopMessage([&] { w = load(c.json); });
    EXPECT_EQ(stop, "<no stop>");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().Text().substr(0, c.want.size()), c.want) << w.error().Text();
  }
}

}  // namespace

// ---- Budget -------------------------------------------------------------------------------------

namespace {

// Joins n copies of item with commas. n = 0 gives an empty string, and n = 3 with "0" gives
// "0,0,0".
std::string repeated(const std::string& item, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out;
}

// Each budget: the file with n of what it counts is read at n = limit, and refused at limit + 1
// with its one line (after "<file>: ").
TEST_F(WardrobeFile, EachBudgetIsReadAtItsLimitAndRefusedOnePast) {
  namespace budget = character::budget;
  struct Row {
    std::string name;
    std::size_t limit;
    // Builds the whole wardrobe text holding n of the counted thing.
    std::function<std::string(std::size_t n)> file;
    // The exact error text after the file name, compared in full, not by prefix.
    std::string refusal;
  };
  const std::string skin = R"({"name": "Light", "path": "t/light.png"})";
  const std::string shirt = R"({"name": "Shirt", "path": "g/shirt.glb"})";
  // Gives a JSON array of n zeros, for example "[0,0]" for n = 2.
  auto indices = [](std::size_t n) { return "[" + repeated("0", n) + "]"; };
  const Row rows[] = {
      {"bodies", budget::Bodies,
       [](std::size_t n) { return R"({"bodies": [)" + repeated(R"({"model": "man.glb"})", n) + "]}"; },
       "json: bodies: more than 16 bodies in a wardrobe"},
      {"skins", budget::Skins,
       [&](std::size_t n) { return manWith(R"("skins": [)" + repeated(skin, n) + "]"); },
       "json: bodies[0].skins: more than 8 skins in a body"},
      {"skins of one model's entries together", budget::Skins,
       [&](std::size_t n) {
         // Only the man.glb entries count together: 4 plus n - 4, with woman.glb's 8 in between
         // counting separately. At n = 8 that is 4 + 4 and is accepted; at 9 it is 4 + 5 and is
         // refused. Each entry stays under 8 by itself, so the message names the model, not a JSON
         // path.
         return R"({"bodies": [{"model": "man.glb", "skins": [)" + repeated(skin, 4) +
                R"(]}, {"model": "woman.glb", "skins": [)" + repeated(skin, 8) +
                R"(]}, {"model": "man.glb", "Skins": [)" + repeated(skin, n - 4) + "]}]}";
       },
       R"(bodies of "man.glb": more than 8 skins in a body)"},
      {"items in a slot", budget::Items,
       [&](std::size_t n) { return manWith(R"("slots": {"top": [)" + repeated(shirt, n) + "]}"); },
       "json: bodies[0].slots.top: more than 16 items in a slot"},
      {"items of one model's entries together", budget::Items,
       [&](std::size_t n) {
         // The two coat lists hold 1 and n - 1 items. At n = 17 the second entry alone holds 16,
         // so only their sum goes past the limit.
         return R"({"bodies": [{"model": "man.glb", "slots": {"coat": [)" + repeated(shirt, 1) +
                R"(]}}, {"model": "man.glb", "slots": {"coat": [)" + repeated(shirt, n - 1) + "]}}]}";
       },
       R"(bodies of "man.glb": more than 16 items in a slot)"},
      {"looks", budget::Looks,
       [](std::size_t n) { return manWith(R"("looks": [)" + repeated(R"({"name": "Bare"})", n) + "]"); },
       "json: bodies[0].looks: more than 32 looks in a body"},
      {"looks of one model's entries together", budget::Looks,
       [](std::size_t n) {
         const std::string look = R"({"name": "Bare"})";
         // The halves n / 2 and n - n / 2 give 16 and 16 at n = 32, and 16 and 17 at n = 33.
         // Neither entry passes 32 by itself.
         return R"({"bodies": [{"model": "man.glb", "looks": [)" + repeated(look, n / 2) +
                R"(]}, {"model": "man.glb", "looks": [)" + repeated(look, n - n / 2) + "]}]}";
       },
       R"(bodies of "man.glb": more than 32 looks in a body)"},
      {"regions", budget::Regions,
       [](std::size_t n) {
         std::string members;
         // Produces distinct keys "r0", "r1" and so on, each with [0]. Distinct keys keep the
         // duplicate-member check from firing before the count does.
         for (std::size_t i = 0; i < n; ++i) members += fmt::format(R"({}"r{}": [0])", i ? "," : "", i);
         return manWith(R"("regions": {)" + members + "}");
       },
       "json: bodies[0].regions: more than 64 regions in a body"},
      {"underwear", budget::Regions,
       [](std::size_t n) {
         std::string members;
         for (std::size_t i = 0; i < n; ++i) members += fmt::format(R"({}"u{}": [0])", i ? "," : "", i);
         return manWith(R"("underwear": {)" + members + "}");
       },
       "json: bodies[0].underwear: more than 64 underwear regions in a body"},
      {"names an item hides", budget::Regions,
       [](std::size_t n) {
         // Repeating the same region name is allowed. Only the length of the list is limited.
         return manWith(R"("slots": {"top": [{"name": "Shirt", "path": "g/shirt.glb", "hides": [)" +
                        repeated(R"("legs")", n) + "]}]}");
       },
       "json: bodies[0].slots.top[0].hides: more than 64 region names in a list"},
      {"names an item covers", budget::Regions,
       [](std::size_t n) {
         return manWith(R"("slots": {"top": [{"name": "Shirt", "path": "g/shirt.glb", "covers": [)" +
                        repeated(R"("torso")", n) + "]}]}");
       },
       "json: bodies[0].slots.top[0].covers: more than 64 region names in a list"},
      {"skin meshes", budget::MeshIndices,
       [&](std::size_t n) { return manWith(R"("skinMeshes": )" + indices(n)); },
       "json: bodies[0].skinMeshes: more than 256 mesh indices in a list"},
      {"face meshes", budget::MeshIndices,
       [&](std::size_t n) { return manWith(R"("faceMeshes": )" + indices(n)); },
       "json: bodies[0].faceMeshes: more than 256 mesh indices in a list"},
      {"a region's meshes", budget::MeshIndices,
       [&](std::size_t n) { return manWith(R"("regions": {"legs": )" + indices(n) + "}"); },
       "json: bodies[0].regions.legs: more than 256 mesh indices in a list"},
      {"an underwear's meshes", budget::MeshIndices,
       [&](std::size_t n) { return manWith(R"("underwear": {"torso": )" + indices(n) + "}"); },
       "json: bodies[0].underwear.torso: more than 256 mesh indices in a list"},
      {"an item's skin meshes", budget::MeshIndices,
       [&](std::size_t n) {
         return manWith(R"("slots": {"face": [{"name": "Beard", "path": "g/face.glb", "skinMeshes": )" +
                        indices(n) + "}]}");
       },
       "json: bodies[0].slots.face[0].skinMeshes: more than 256 mesh indices in a list"},
      // n meshes: the largest index is n - 1.
      {"a mesh index", std::size_t(budget::Meshes),
       [](std::size_t n) { return manWith(fmt::format(R"("skinMeshes": [0, {}])", n - 1)); },
       "json: bodies[0].skinMeshes[1]: mesh index 1024, more than 1023"},
      {"a body name", budget::Text,
       [](std::size_t n) {
         return R"({"bodies": [{"model": "man.glb", "Name": ")" + std::string(n, 'n') + R"("}]})";
       },
       "json: bodies[0].name: a name of 1025 bytes, more than 1024"},
      {"a body model path", budget::Text,
       [](std::size_t n) { return R"({"bodies": [{"model": ")" + std::string(n, 'm') + R"("}]})"; },
       "json: bodies[0].model: a path of 1025 bytes, more than 1024"},
      {"a region name", budget::Text,
       [](std::size_t n) { return manWith(R"("regions": {")" + std::string(n, 'r') + R"(": [0]})"); },
       R"(json: bodies[0].regions.")" + std::string(48, 'r') +
           R"("… (1025 bytes): a region name of 1025 bytes, more than 1024)"},
      {"a look name", budget::Text,
       [](std::size_t n) { return manWith(R"("looks": [{"name": ")" + std::string(n, 'l') + R"("}])"); },
       "json: bodies[0].looks[0].name: a name of 1025 bytes, more than 1024"},
      {"an item a look wears", budget::Text,
       [](std::size_t n) {
         const std::string name(n, 'i');
         // The same long name is both the look's Top item and the name of the Top item that
         // exists. At the limit the look therefore resolves, and one byte more is refused for the
         // name's length.
         return manWith(R"("looks": [{"wear": {"top": ")" + name + R"("}}], "slots": {"top": [{"name": ")" +
                        name + R"(", "path": "g/shirt.glb"}]})");
       },
       "json: bodies[0].looks[0].wear.top: an item name of 1025 bytes, more than 1024"},
  };
  // A body model of the longest path a file may name.
  const std::vector<character::Model> models = {{"man.glb"}, {"woman.glb"}, {std::string(budget::Text, 'm')}};
  // The models vector declared above hides the fixture's models loader inside this function only.
  // load is a member function, so it still uses the fixture's loader.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // At the limit the file must load; one past it, the full error must match exactly.
    auto at = load(r.file(r.limit), models);
    EXPECT_TRUE(at) << (at ? "" : at.error().Text());
    auto past = load(r.file(r.limit + 1), models);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().Text(), "characters/wardrobe.json: " + r.refusal);
  }
}

// The file's bytes: a file of exactly the budget is read, one byte more is refused before it is read.
TEST_F(WardrobeFile, AFileOverItsBytesIsNotRead) {
  const std::string body = R"({"bodies": [{"model": "man.glb"}]})";
  // Spaces pad the file to exactly budget::Bytes bytes, which the refusal text shows to be
  // 1048576.
  auto at = load(body + std::string(character::budget::Bytes - body.size(), ' '));
  EXPECT_TRUE(at) << (at ? "" : at.error().Text());
  auto past = load(body + std::string(character::budget::Bytes - body.size() + 1, ' '));
  ASSERT_FALSE(past);
  // This size refusal carries the full path under dir and no "json:" part, like errors from
  // reading the file.
  EXPECT_EQ(past.error().Text(), (dir / "characters/wardrobe.json").string() +
                                     ": the file is larger than 1048576 bytes, the most a loader reads");
}

// Hostile files just under the file's bytes: a list of 300,000 entries is refused at its first entry
// past the budget, and the same entries under a key no field reads are never built.
TEST_F(WardrobeFile, AHostileListIsRefusedAtItsFirstEntryPastTheBudget) {
  // 300,000 copies of "{}" joined by commas take 899,999 bytes, which is under the 1048576-byte
  // limit. So the file is parsed, and the skins budget has to stop it.
  const std::string many = repeated("{}", 300000);
  auto skins = load(manWith(R"("skins": [)" + many + "]"));
  ASSERT_FALSE(skins);
  EXPECT_EQ(skins.error().Text(),
            "characters/wardrobe.json: json: bodies[0].skins: more than 8 skins in a body");
  // 500,000 single digits with their commas take 999,999 bytes, still under the size limit. So the
  // mesh-index list budget is what refuses this file.
  auto indices = load(manWith(R"("skinMeshes": [)" + repeated("7", 500000) + "]"));
  ASSERT_FALSE(indices);
  EXPECT_EQ(indices.error().Text(),
            "characters/wardrobe.json: json: bodies[0].skinMeshes: more than 256 mesh indices in a list");
  auto unknown =
      load(manWith(R"("notes": [)" + many + R"(], "skins": [{"name": "Light", "path": "t/light.png"}])"));
  ASSERT_TRUE(unknown) << unknown.error().Text();
  EXPECT_EQ(unknown->Bodies[0].Tones.size(), 1u);
}

}  // namespace
