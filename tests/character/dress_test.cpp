// Dressing through the plugin: garment children, body parts, tones, footwear, outline passes,
// re-dressing on any change of the outfit, the applied-outfit memory and pose mirroring.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"

using character::Garment;
using character::Outfit;
using character::Slot;
using chartest::Game;
namespace render = korrin::render;

namespace {

// Two bodies; the first has two tones, skin meshes {0, 1}, underwear "torso" {5} and "hips" {6},
// face {2}; both have the same items, the second body only some.
const char* kWardrobe = R"({"bodies": [
  {"name": "Man", "model": "man.glb", "skinMeshes": [0, 1], "faceMeshes": [2],
   "regions": {"legs": [3], "arms": [4]}, "underwear": {"torso": [5], "hips": [6]},
   "skins": [{"name": "Light", "path": "light.png"}, {"name": "Dark", "path": "dark.png"}],
   "slots": {"face": [{"name": "Smile", "path": "face.glb", "skinMeshes": [1]}],
             "hair": [{"name": "Short", "path": "hair.glb"}],
             "glasses": [{"name": "Round", "path": "glasses.glb"}],
             "top": [{"name": "Tee", "path": "tee.glb", "hides": ["arms"], "skinMeshes": [2]}],
             "bottom": [{"name": "Cargo", "path": "cargo.glb", "hides": ["legs"], "covers": ["hips"]}],
             "outfit": [{"name": "Coveralls", "path": "coveralls.glb"}],
             "shoes": [{"name": "Trainers", "path": "trainers.glb"}, {"name": "Boots", "path": "boots.glb"}]},
   "looks": [{"name": "Courier", "wear": {"top": "Tee", "bottom": "Cargo", "shoes": "Trainers", "outfit": null}},
             {"name": "Mechanic", "wear": {"outfit": "Coveralls", "shoes": "Boots"}}]},
  {"name": "Woman", "model": "woman.glb", "skinMeshes": [0],
   "skins": [{"name": "Only", "path": "only.png"}],
   "slots": {"top": [{"name": "Tee", "path": "tee_w.glb"}]}}
]})";

// Every model and texture path named by kWardrobe and by the plugin's Models, each paired with a
// number, handed to Game along with the plugin.
const std::vector<std::pair<std::string, float>> kFiles = {
    {"man.glb", 1.8f},      {"woman.glb", 1.6f}, {"face.glb", 0.2f},  {"hair.glb", 0.2f},
    {"glasses.glb", 0.1f},  {"tee.glb", 0.6f},   {"cargo.glb", 0.9f}, {"coveralls.glb", 1.4f},
    {"trainers.glb", 0.1f}, {"boots.glb", 0.2f}, {"tee_w.glb", 0.5f}, {"light.png", 1},
    {"dark.png", 1},        {"only.png", 1}};

// A pass whose shader is a marker, so tests can tell the outline apart; it skips the given meshes.
render::Pass outlinePass(const character::MeshSet& skip) {
  // A fresh shader per call, with the plugin's skip set copied in, so tests can read back which
  // meshes each outline pass leaves out.
  render::Pass p;
  p.Shader = std::make_shared<render::Shader>();
  p.Skip = skip;
  return p;
}

// Both bodies are listed for the roster; an outline builder is set only when `outline` is true.
character::Plugin plugin(bool outline) {
  character::Plugin p;
  p.Models = {{"man.glb", {}, 1}, {"woman.glb", {}, 1}};
  p.Wardrobe = "wardrobe.json";
  if (outline) p.Outline = outlinePass;
  return p;
}

// Value copies of a garment's components, taken when garments() runs, so later frames do not
// change a snapshot.
struct Dressed {
  korrin::Entity e;
  Garment garment;
  render::Model3d model;
  render::ModelParts parts;
  render::Passes passes;
};

struct World {
  Game g;
  korrin::Entity root, body;

  // The wardrobe JSON is written before the first Step because that Step loads it; the second
  // Step, after the spawn, does the dressing.
  explicit World(bool outline = false, Outfit o = {}) : g(plugin(outline), kFiles) {
    std::ofstream(g.dir / "wardrobe.json") << kWardrobe;
    g.Step();  // loads the roster and wardrobe
    g.WithCommands([&](korrin::Commands& cmd, const character::Roster& r) {
      r.Spawn(cmd, 0, {0, 0, 0}, korrin::C(o));
    });
    auto cs = g.Characters();
    // Takes the first character as a root and body pair; at() throws if the spawn produced none.
    root = cs.at(0).first;
    body = cs.at(0).second;
    g.Step();
  }
  Outfit& outfit() { return g.Get<Outfit>(root); }
  // Bodies.at throws for a body index outside the wardrobe.
  const character::BodyWardrobe& bw(int b) { return g.Res<character::Wardrobe>()->Bodies.at(std::size_t(b)); }
  // Every entity with a T, in store order.
  template <typename T>
  std::vector<korrin::Entity> all() {
    std::vector<korrin::Entity> out;
    // One counter per T, shared by every World in the process, keeps this T's schedule names
    // distinct across calls.
    static int n = 0;
    g.labels.push_back("test.all" + std::to_string(n++));
    g.app.AddSystems(korrin::ScheduleName(g.labels.back()),
                     korrin::Fn1([&](korrin::Query<korrin::With<T>>* q) {
                       q->Each([&](korrin::Entity e) { out.push_back(e); });
                     }));
    g.app.RunSchedule(korrin::ScheduleName(g.labels.back()));
    return out;
  }
  // The garment children of the body, by slot.
  std::map<Slot, Dressed> garments() {
    std::map<Slot, Dressed> out;
    auto& w = g.app.World;
    for (korrin::Entity c : all<Garment>()) {
      // Only direct children of the body count; a garment parented elsewhere, such as under the
      // root, is left out.
      if (w.Parent(c) != body) continue;
      // Each body garment is expected to carry Model3d, ModelParts and Passes alongside Garment.
      out[w.Get<Garment>(c).Slot] = {c, w.Get<Garment>(c), w.Get<render::Model3d>(c),
                                     w.Get<render::ModelParts>(c), w.Get<render::Passes>(c)};
    }
    return out;
  }
};

// Builds an outfit from slot and item-index pairs, putting them in the order given.
Outfit wearing(std::initializer_list<std::pair<Slot, int>> items, int body = 0, int tone = 0) {
  Outfit o;
  o.Body = body;
  o.Tone = tone;
  for (auto [s, i] : items) o.Put(s, i);
  return o;
}

TEST(Dress, GarmentsAreChildrenOfTheBodyWithTheirModelsSkinAndFootwear) {
  // Smile, Tee, Cargo and Boots (shoes index 1) in the Dark tone (index 1).
  World w(false, wearing({{Slot::Face, 0}, {Slot::Top, 0}, {Slot::Bottom, 0}, {Slot::Shoes, 1}}, 0, 1));
  auto gs = w.garments();
  ASSERT_EQ(gs.size(), 4u);
  const auto& b = w.bw(0);
  const auto dark = b.Tones[1].Texture;
  const auto boots = b.Items[std::size_t(Slot::Shoes)][1].Model;
  for (auto& [slot, d] : gs) {
    SCOPED_TRACE(std::string(character::String(slot)));
    // Shoes used item 1 (Boots); every other slot used item 0.
    EXPECT_EQ(d.model.Model, b.Items[std::size_t(slot)][0 + (slot == Slot::Shoes)].Model);
    // Only the bottom (and a one-piece) keeps its hem clear of the shoes.
    EXPECT_EQ(d.garment.footwear, slot == Slot::Bottom ? boots : korrin::asset::Handle<render::Model>{});
    EXPECT_TRUE(d.parts.Hidden.empty());
    EXPECT_TRUE(d.passes.List.empty());  // no outline builder
    // Garment skin meshes take the tone.
    const auto& skin = b.Items[std::size_t(slot)][0].SkinMeshes;
    // Expected skin meshes: Tee gives {2}, Smile gives {1}, Cargo and the shoes give none.
    EXPECT_EQ(d.garment.skin, slot == Slot::Shoes ? std::vector<int>{} : skin);
    // One texture override per skin mesh, each set to the Dark tone.
    EXPECT_EQ(d.parts.Texture.size(), d.garment.skin.size());
    for (int m : d.garment.skin) EXPECT_EQ(d.parts.Texture.at(m), dark);
    const auto& tr = w.g.Get<korrin::transform::Transform>(d.e);
    // The garment sits at the body's origin with no extra scale or turn.
    EXPECT_EQ(tr.Scale.x, 1);
    EXPECT_EQ(tr.Rotation.w, 1);
    // Garments share the body's animation set, so a mirrored pose names the same clips.
    EXPECT_EQ(w.g.Get<render::AnimationPlayer>(d.e).Animations,
              w.g.Get<render::AnimationPlayer>(w.body).Animations);
  }
  // The body: tone on its skin meshes, the face, the arms, the legs, both underwear regions hidden.
  const auto& parts = w.g.Get<render::ModelParts>(w.body);
  // The body's two skin meshes, 0 and 1, both take the tone.
  EXPECT_EQ(parts.Texture.size(), 2u);
  EXPECT_EQ(parts.Texture.at(0), dark);
  std::vector<int> hidden;
  for (auto& [m, on] : parts.Hidden)
    if (on) hidden.push_back(m);
  std::sort(hidden.begin(), hidden.end());
  // 2 is the face mesh hidden by the worn face, 3 the legs hidden by Cargo, 4 the arms hidden by
  // Tee, 5 the torso underwear under the top and 6 the hips that Cargo covers.
  EXPECT_EQ(hidden, (std::vector<int>{2, 3, 4, 5, 6}));
  // No outline builder: the body gets no passes.
  EXPECT_FALSE(w.g.app.World.Has<render::Passes>(w.body));
}

TEST(Dress, OnePieceWithShoesGetsTheShoesAndATopDoesNot) {
  // A one-piece with shoes; here the shoes are Trainers, item 0.
  World w(false, wearing({{Slot::OnePiece, 0}, {Slot::Shoes, 0}}));
  auto gs = w.garments();
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_EQ(gs.at(Slot::OnePiece).garment.footwear, w.bw(0).Items[std::size_t(Slot::Shoes)][0].Model);
  // Putting a top takes the one-piece off, so the garment count stays at two.
  w.outfit().Put(Slot::Top, 0);  // takes the one-piece off
  w.g.Step();
  gs = w.garments();
  ASSERT_EQ(gs.size(), 2u);
  // A top gets no footwear handle, even with shoes still worn.
  EXPECT_TRUE(gs.at(Slot::Top).garment.footwear.IsZero());
}

TEST(Dress, OutlinePassesFollowTheSlotRules) {
  // With outline passes on, each slot's passes follow its own rule.
  World w(true, wearing({{Slot::Face, 0}, {Slot::Hair, 0}, {Slot::Glasses, 0}, {Slot::Top, 0}}));
  auto gs = w.garments();
  ASSERT_EQ(gs.size(), 4u);
  EXPECT_TRUE(gs.at(Slot::Hair).passes.List.empty());
  EXPECT_TRUE(gs.at(Slot::Glasses).passes.List.empty());
  ASSERT_EQ(gs.at(Slot::Top).passes.List.size(), 1u);
  EXPECT_TRUE(gs.at(Slot::Top).passes.List[0].Skip.empty());
  // The face pass skips the face model's non-skin meshes (its stand-in model has one mesh, 0).
  ASSERT_EQ(gs.at(Slot::Face).passes.List.size(), 1u);
  EXPECT_EQ(gs.at(Slot::Face).passes.List[0].Skip, (character::MeshSet{{0, true}}));
  // The body's pass skips its unlined meshes: 2, 3, 4 lie below the largest covered (6).
  const auto& bp = w.g.Get<render::Passes>(w.body);
  ASSERT_EQ(bp.List.size(), 1u);
  // The skin meshes 0 and 1 and the underwear 5 and 6 stay outlined.
  EXPECT_EQ(bp.List[0].Skip, (character::MeshSet{{2, true}, {3, true}, {4, true}}));
}

TEST(Dress, AnyChangeOfTheOutfitRedressesAndAnUnchangedOneDoesNot) {
  World w(false, wearing({{Slot::Top, 0}, {Slot::Hair, 0}}, 0, 0));
  const auto first = w.garments();
  // Two more frames with the outfit untouched must keep the same garment entity.
  w.g.Step(2);
  EXPECT_EQ(w.garments().at(Slot::Top).e, first.at(Slot::Top).e) << "unchanged outfit re-dressed";

  struct Case {
    const char* name;
    std::function<void(Outfit&)> change;
  };
  // The cases run in order on the same character, each starting from the outfit the previous one
  // left.
  const std::vector<Case> cases = {
      {"tone only", [](Outfit& o) { o.Tone = 1; }},
      {"a slot", [](Outfit& o) { o.Remove(Slot::Hair); }},
      {"a look", [&](Outfit& o) { o = w.g.Res<character::Wardrobe>()->Wear(o, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = w.garments();
    const Outfit old = w.outfit();
    c.change(w.outfit());
    w.g.Step();
    const auto after = w.garments();
    // No slot may keep its old entity; every garment is rebuilt.
    for (auto& [slot, d] : after) EXPECT_FALSE(before.contains(slot) && before.at(slot).e == d.e);
    // Every earlier garment entity is despawned, not just detached.
    for (auto& [slot, d] : before) EXPECT_FALSE(w.g.app.World.IsAlive(d.e)) << character::String(slot);
    const Outfit now = w.outfit();
    std::size_t want = 0;
    // Expected count: the slots whose item index is zero or more.
    for (int s = 0; s < character::SlotCount; ++s) want += now.Item(Slot(s)) >= 0;
    EXPECT_EQ(after.size(), want);
    (void)old;
  }
  // The tone change re-toned the body and the garments' skin meshes.
  w.outfit() = wearing({{Slot::Top, 0}}, 0, 0);
  w.g.Step();
  const auto light = w.bw(0).Tones[0].Texture;
  w.outfit().Tone = 1;
  w.g.Step();
  const auto dark = w.bw(0).Tones[1].Texture;
  ASSERT_NE(light, dark);
  // Body skin mesh 1 and the Tee's skin mesh 2 both switch to Dark after one frame.
  EXPECT_EQ(w.g.Get<render::ModelParts>(w.body).Texture.at(1), dark);
  EXPECT_EQ(w.garments().at(Slot::Top).parts.Texture.at(2), dark);
  // A tone outside the list leaves the skin meshes with the model's own textures.
  w.outfit().Tone = 2;
  w.g.Step();
  EXPECT_TRUE(w.g.Get<render::ModelParts>(w.body).Texture.empty());
  EXPECT_TRUE(w.garments().at(Slot::Top).parts.Texture.empty());
}

TEST(Dress, TakingTheTopOffShowsTheTorsoUnderwearAgain) {
  World w(false, wearing({{Slot::Top, 0}}));
  // Mesh 5 is the torso underwear, hidden while a top is worn.
  EXPECT_TRUE(w.g.Get<render::ModelParts>(w.body).Hidden.contains(5));
  w.outfit().Remove(Slot::Top);
  w.g.Step();
  // The entry is removed, not just switched off.
  EXPECT_FALSE(w.g.Get<render::ModelParts>(w.body).Hidden.contains(5));
  EXPECT_TRUE(w.garments().empty());
}

TEST(Dress, RebodySwitchesTheBodyModelBeforeDressing) {
  World w(false, wearing({{Slot::Top, 0}, {Slot::Hair, 0}}, 0, 1));
  // Rebody moves the outfit to body 1 (the woman) before the frame that dresses it.
  w.outfit() = w.g.Res<character::Wardrobe>()->Rebody(w.outfit(), 1);
  w.g.Step();
  const auto& roster = *w.g.Res<character::Roster>();
  // The body's State and model switch to roster skin 1.
  EXPECT_EQ(w.g.Get<character::State>(w.body).skin, 1);
  EXPECT_EQ(w.g.Get<render::Model3d>(w.body).Model, roster.Skins[1].Model);
  auto gs = w.garments();
  ASSERT_EQ(gs.size(), 1u);  // the woman has no hair item
  EXPECT_EQ(gs.at(Slot::Top).model.Model, w.bw(1).Items[std::size_t(Slot::Top)][0].Model);
  // Tone 1 on the man becomes the woman's only tone, applied to her skin mesh 0.
  EXPECT_EQ(w.g.Get<render::ModelParts>(w.body).Texture.at(0), w.bw(1).Tones[0].Texture);
}

TEST(Dress, InvalidBodyIsIgnoredUntilValidAndGoneRootsLeaveTheMemory) {
  World w(false, wearing({{Slot::Top, 0}}));
  // -1 and 2 both fall outside the two bodies, so the frame leaves the Tee garment as it was.
  for (int bad : {-1, 2}) {
    SCOPED_TRACE(bad);
    w.outfit().Body = bad;
    w.g.Step();
    EXPECT_EQ(w.garments().size(), 1u);  // untouched
  }
  // Back on a valid body with hair added, dressing resumes and gives two garments.
  w.outfit().Body = 0;
  w.outfit().Put(Slot::Hair, 0);
  w.g.Step();
  EXPECT_EQ(w.garments().size(), 2u);
  // A despawned root's garments go with it; the next character is dressed normally.
  w.g.WithCommands([&](korrin::Commands& cmd, const character::Roster&) { cmd.Despawn(w.root); });
  w.g.Step();
  EXPECT_FALSE(w.g.app.World.IsAlive(w.body));
  w.g.WithCommands([&](korrin::Commands& cmd, const character::Roster& r) {
    // A new character at x = 2 wearing Cargo is dressed normally after the old root is gone.
    r.Spawn(cmd, 0, {2, 0, 0}, korrin::C(wearing({{Slot::Bottom, 0}})));
  });
  w.g.Step();
  auto cs = w.g.Characters();
  ASSERT_EQ(cs.size(), 1u);
  // Points `body` at the new character so garments() finds its children.
  w.body = cs[0].second;
  EXPECT_EQ(w.garments().size(), 1u);
}

TEST(MirrorPose, GarmentsCopyTheirBodysPlayerAndArePaused) {
  World w(false, wearing({{Slot::Top, 0}}));
  auto& bp = w.g.Get<render::AnimationPlayer>(w.body);
  // A one-joint pose with a translation of y = 2, checked later on the garment.
  bp.Pose = {rl::Transform{{1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}}};
  bp.Speed = 0.5f;
  bp.current.clip = "Walk";
  bp.current.time = 0.75f;
  w.g.Step();
  const auto& body = w.g.Get<render::AnimationPlayer>(w.body);
  // After one frame the garment holds a copy of the body's player.
  const auto& gp = w.g.Get<render::AnimationPlayer>(w.garments().at(Slot::Top).e);
  // The garment's player is paused, so it never advances on its own and only shows what it copies.
  EXPECT_TRUE(gp.Paused);
  EXPECT_FALSE(body.Paused);
  EXPECT_EQ(gp.Speed, body.Speed);
  EXPECT_EQ(gp.current.clip, body.current.clip);
  EXPECT_EQ(gp.current.time, body.current.time);
  ASSERT_EQ(gp.Pose.size(), 1u);
  EXPECT_EQ(gp.Pose[0].translation.y, 2);

  // A garment whose parent has no player keeps its own.
  render::AnimationPlayer own;
  own.Speed = 3;
  // A garment made directly under the root, which has no player of its own, so nothing is mirrored
  // onto it.
  const korrin::Entity loose = w.g.app.World.SpawnChildWith(w.root, Garment{}, own);
  w.g.Step();
  EXPECT_EQ(w.g.Get<render::AnimationPlayer>(loose).Speed, 3);
  EXPECT_FALSE(w.g.Get<render::AnimationPlayer>(loose).Paused);
}

}  // namespace
