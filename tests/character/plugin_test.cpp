// The plugin: its resources, the start-up loader and the shape of its schedules.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"

using character::Anim;
using chartest::Game;
using chartest::stopMessage;

namespace {

// Each model is a file path, a map from Anim to clip name and a scale. The woman maps Idle to a
// clip named "Stand", and her default scale 0 asks the loader to fit her to 1.75 m.
character::Plugin twoModels(float scaleA = 1, float scaleB = 0) {
  character::Plugin p;
  p.Models = {
      {"people/man.glb", {{Anim::Idle, {.Name = "Idle"}}}, scaleA},
      {"people/woman.glb", {{Anim::Idle, {.Name = "Stand"}}, {Anim::Walk, {.Name = "Walk"}}}, scaleB}};
  return p;
}

// The resources inserted beforehand are replaced, so Controls becomes enabled and View's forward
// becomes the zero vector.
TEST(CharacterPlugin, BuildInsertsControlsViewAndFamilyReplacingEarlierOnes) {
  korrin::App app;
  app.InsertResource(character::Controls{false}, character::View{{1, 0, 0}});
  app.AddPlugins(character::Plugin{});
  ASSERT_NE(app.World.Resource<character::Controls>(), nullptr);
  EXPECT_TRUE(app.World.Resource<character::Controls>()->Enabled);
  const auto f = app.World.Resource<character::View>()->Forward;
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, 0);
  EXPECT_EQ(f.z, 0);
  ASSERT_NE(app.World.Resource<character::Family>(), nullptr);
  EXPECT_TRUE(app.World.Resource<character::Family>()->kids.empty());
  // Nothing is loaded while building.
  EXPECT_EQ(app.World.Resource<character::Roster>(), nullptr);
}

// The Game fixture is given each model path with the height of its mesh, and the loader derives a
// skin's scale from that height whenever the configured scale is 0.
TEST(CharacterPlugin, LoaderFillsTheRosterBeforeStartupWithResolvedScales) {
  struct Case {
    float scale;   // the model's configured scale
    float height;  // the mesh's height in the file (m)
    float want;    // the skin's scale
  };
  const std::vector<Case> cases = {
      {1, 2.5f, 1},             // an authored scale is kept
      {0.5f, 1.8f, 0.5f},       // whatever the height
      {0, 1.8f, 1.75f / 1.8f},  // 0 fits the model to 1.75 m
      {0, 3.5f, 0.5f},          // a tall model shrinks
      {0, 0, 1},                // a flat model keeps its size instead of dividing by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " height " << c.height);
    character::Plugin p;
    p.Models = {{"a.glb", {{Anim::Walk, {.Name = "Walking"}}}, c.scale}};
    Game g(p, {{"a.glb", c.height}});
    // A Startup system records whether the Roster exists when it runs, which proves the loader
    // fills it before Startup.
    bool seenAtStartup = false;
    g.app.AddSystems(korrin::Startup,
                     korrin::Fn1([&](korrin::Res<character::Roster>* r) { seenAtStartup = r->Has(); }));
    g.Step();
    EXPECT_TRUE(seenAtStartup);
    auto* roster = g.Res<character::Roster>();
    ASSERT_NE(roster, nullptr);
    ASSERT_EQ(roster->Skins.size(), 1u);
    const character::Skin& s = roster->Skins[0];
    EXPECT_FLOAT_EQ(s.Scale, c.want);
    EXPECT_NE(g.Res<korrin::asset::Assets<korrin::render::Model>>()->Get(s.Model), nullptr);
    EXPECT_NE(g.Res<korrin::asset::Assets<korrin::render::Animations>>()->Get(s.Anims), nullptr);
    ASSERT_NE(s.Clips, nullptr);
    EXPECT_EQ(s.clip(Anim::Walk).Name, "Walking");
  }
}

TEST(CharacterPlugin, SkinsFollowTheModelOrder) {
  // The woman's 3.5 m mesh with scale 0 gives 1.75 / 3.5 = 0.5, while the man keeps his authored
  // 1.
  Game g(twoModels(), {{"people/man.glb", 1.8f}, {"people/woman.glb", 3.5f}});
  g.Step();
  auto* roster = g.Res<character::Roster>();
  ASSERT_EQ(roster->Skins.size(), 2u);
  EXPECT_EQ(roster->Skins[0].clip(Anim::Idle).Name, "Idle");
  EXPECT_EQ(roster->Skins[1].clip(Anim::Idle).Name, "Stand");
  EXPECT_FLOAT_EQ(roster->Skins[0].Scale, 1);
  EXPECT_FLOAT_EQ(roster->Skins[1].Scale, 0.5f);
  EXPECT_NE(roster->Skins[0].Model, roster->Skins[1].Model);
}

TEST(CharacterPlugin, EmptyModelListGivesAnEmptyRoster) {
  Game g(character::Plugin{});
  g.Step();
  ASSERT_NE(g.Res<character::Roster>(), nullptr);
  EXPECT_TRUE(g.Res<character::Roster>()->Skins.empty());
}

TEST(CharacterPlugin, MissingModelFileStopsWithTheLoadersError) {
  Game g(twoModels(), {{"people/man.glb", 1.8f}});
  const std::string msg = stopMessage([&] { g.Step(); });
  // The rfind at position 0 is a starts-with test on the asset loader's own message for the file
  // that is missing.
  EXPECT_EQ(msg.rfind("asset: load people/woman.glb: ", 0), 0u) << msg;
}

TEST(CharacterPlugin, WithoutAWardrobeFileEveryModelGetsAnEmptyBodyAndTheOutline) {
  character::Plugin p = twoModels();
  p.Outline = [](const character::MeshSet& skip) {
    korrin::render::Pass pass;
    pass.CullFront = true;
    pass.Skip = skip;
    return pass;
  };
  // With no Wardrobe path, each model gets a nameless body with no tones and no items, and the
  // Plugin's Outline function is handed on to the wardrobe unchanged.
  Game g(p, {{"people/man.glb", 1.8f}, {"people/woman.glb", 1.8f}});
  g.Step();
  auto* w = g.Res<character::Wardrobe>();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Bodies.size(), 2u);
  for (const auto& b : w->Bodies) {
    EXPECT_TRUE(b.Name.empty());
    EXPECT_TRUE(b.Tones.empty());
    for (const auto& items : b.Items) EXPECT_TRUE(items.empty());
  }
  ASSERT_TRUE(w->outline);
  const auto pass = w->outline({{3, true}});
  EXPECT_TRUE(pass.CullFront);
  EXPECT_EQ(pass.Skip.size(), 1u);

  Game empty(character::Plugin{});
  empty.Step();
  ASSERT_NE(empty.Res<character::Wardrobe>(), nullptr);
  EXPECT_TRUE(empty.Res<character::Wardrobe>()->Bodies.empty());
  EXPECT_FALSE(empty.Res<character::Wardrobe>()->outline);
}

TEST(CharacterPlugin, TheWardrobeFileIsLoadedForTheModels) {
  character::Plugin p = twoModels();
  p.Wardrobe = "characters/wardrobe.json";
  Game g(p, {{"people/man.glb", 1.8f}, {"people/woman.glb", 1.8f}});
  chartest::fs::create_directories(g.dir / "characters");
  // The file is written after the Game is built but before its first Step, so it is read during
  // that step. It lists Her before Him, yet the bodies follow the model order, matched through
  // each body's "model" path.
  std::ofstream(g.dir / "characters/wardrobe.json")
      << R"({"bodies": [{"name": "Her", "model": "people/woman.glb"}, {"name": "Him", "model": "people/man.glb"}]})";
  g.Step();
  auto* w = g.Res<character::Wardrobe>();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Bodies.size(), 2u);
  EXPECT_EQ(w->Bodies[0].Name, "Him");
  EXPECT_EQ(w->Bodies[1].Name, "Her");
}

TEST(CharacterPlugin, AWardrobeFileThatCannotBeReadStopsWithCharacterAndTheError) {
  character::Plugin p = twoModels();
  p.Wardrobe = "characters/missing.json";
  Game g(p, {{"people/man.glb", 1.8f}, {"people/woman.glb", 1.8f}});
  // The message must start with "character: " and name the file; the rest of its wording is left
  // to the reader of the file.
  const std::string msg = stopMessage([&] { g.Step(); });
  EXPECT_EQ(msg.rfind("character: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("missing.json"), std::string::npos) << msg;
}

// A recording of which probe systems ran, in order.
std::vector<std::string> ran;

TEST(CharacterPlugin, InputRunsBeforeActWhateverTheRegistrationOrder) {
  Game g(twoModels(), {{"people/man.glb", 1.8f}, {"people/woman.glb", 1.8f}});
  ran.clear();
  // The act probe is registered first: only the set ordering can put input before it.
  g.app.AddSystems(
      korrin::Update, korrin::Fn0([] { ran.push_back("act"); }).InSet(character::Act),
      korrin::Fn0([] { ran.push_back("between"); }).After(character::Input).Before(character::Act),
      korrin::Fn0([] { ran.push_back("input"); }).InSet(character::Input));
  // The "between" probe is ordered only by After(Input) and Before(Act), so it can land in the
  // middle only if the two sets are ordered against each other. Three frames of three probes give
  // nine entries, checked at index frame * 3 + k.
  g.Step(3);
  ASSERT_EQ(ran.size(), 9u);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(ran[frame * 3 + 0], "input");
    EXPECT_EQ(ran[frame * 3 + 1], "between");
    EXPECT_EQ(ran[frame * 3 + 2], "act");
  }
}

TEST(CharacterPlugin, SchedulesBuildBesidePhysicsAndAnimationWithOrWithoutCloth) {
  for (bool disable : {false, true}) {
    SCOPED_TRACE(disable ? "cloth off" : "cloth on");
    character::Plugin p = twoModels();
    p.DisableCloth = disable;
    Game g(p, {{"people/man.glb", 1.8f}, {"people/woman.glb", 1.8f}});
    // Five steps are run with cloth on and with cloth off; "<no stop>" means the schedules built
    // and ran without a Stop.
    EXPECT_EQ(stopMessage([&] { g.Step(5); }), "<no stop>");
  }
}

}  // namespace
