// "character.clothe" on the generated people: which garments become cloth, what the cloth carries,
// `Rigid` characters and the plugin's `DisableCloth`.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "character/character.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/assets.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
using character::Outfit;
using character::Slot;

// Builds an App with assets, transform, physics, animation and the character plugin, then ticks
// once so start-up has run and the Roster and Wardrobe resources exist before any spawn.
struct People {
  korrin::App app;
  // One name per ad hoc schedule, numbered by how many came before, so each spawn or query gets a
  // schedule of its own rather than adding to one that already holds earlier systems.
  std::deque<std::string> labels;

  explicit People(bool disableCloth) {
    korrin::asset::Plugin root;
    // Assets resolve under ASSETGEN_BUILD_ASSETS, the build folder that holds the generated man,
    // woman and wardrobe.
    root.Root = ASSETGEN_BUILD_ASSETS;
    app.AddPlugins(std::move(root), korrin::transform::Plugin{}, korrin::physics::Plugin{});
    render::buildAnimation(app);
    // Models load through rl::LoadModelData, and a failure passes its error on through
    // korrin::Fail.
    korrin::asset::RegisterLoader<render::Model>(
        app, [](const std::string& full) -> korrin::Result<render::Model> {
          auto d = rl::LoadModelData(full);
          if (!d) return korrin::Fail(d.error());
          render::Model m;
          m.Raw = std::move(d->model);
          return m;
        });
    // Animation clips load the same way, and every set is given a fixed frame rate of 60.
    korrin::asset::RegisterLoader<render::Animations>(
        app, [](const std::string& full) -> korrin::Result<render::Animations> {
          auto c = rl::LoadModelAnimationsData(full);
          if (!c) return korrin::Fail(c.error());
          render::Animations set;
          set.Clips = std::move(*c);
          set.FrameRate = 60;
          return set;
        });
    // Any texture path yields an empty Texture, so no image file is read.
    korrin::asset::RegisterLoader<render::Texture>(
        app, [](const std::string&) -> korrin::Result<render::Texture> { return render::Texture{}; });
    character::Plugin p;
    p.Models = {{"characters/man.glb", {}, 0}, {"characters/woman.glb", {}, 0}};
    p.Wardrobe = "characters/wardrobe.json";
    // Set per test: false in the first two tests, true in the last.
    p.DisableCloth = disableCloth;
    app.AddPlugins(std::move(p));
    app.Tick(std::chrono::milliseconds(16));
  }
  ~People() { app.Cleanup(); }

  // Spawns a man wearing look `look`, with `extra` on the root; returns the root.
  template <typename... Extra>
  void spawn(int look, Extra... extra) {
    // The label is numbered by the deque's size, so two spawns in one test never share a schedule.
    labels.push_back("test.spawn" + std::to_string(labels.size()));
    app.AddSystems(korrin::ScheduleName(labels.back()),
                   korrin::Fn3([=](korrin::Commands* cmd, korrin::Res<character::Roster>* r,
                                   korrin::Res<character::Wardrobe>* w) {
                     // Applies look `look` to an empty Outfit, then spawns body 0 at the origin
                     // with that outfit and any `extra` components on the root.
                     const Outfit o = w->Get()->Wear(Outfit{}, look);
                     r->Get()->Spawn(*cmd, 0, {0, 0, 0}, korrin::C(o), korrin::C(extra)...);
                   }));
    app.RunSchedule(korrin::ScheduleName(labels.back()));
  }
  struct Seen {
    bool clothed = false;
    const render::Cloth* cloth = nullptr;
  };
  // Records, for each garment, whether it carries the `clothed` tag and its Cloth if it has one,
  // keyed by slot, so a second garment in the same slot overwrites the first.
  std::map<Slot, Seen> garments() {
    std::map<Slot, Seen> out;
    labels.push_back("test.garments" + std::to_string(labels.size()));
    app.AddSystems(
        korrin::ScheduleName(labels.back()),
        korrin::Fn1([&](korrin::Query<korrin::NoFilter, character::Garment>* q) {
          q->Each([&](korrin::Entity e, character::Garment* g) {
            out[g->Slot] = {app.World.Has<character::clothed>(e), app.World.TryGet<render::Cloth>(e)};
          });
        }));
    // The system fills `out` by reference while RunSchedule runs, so the map is complete before it
    // is returned.
    app.RunSchedule(korrin::ScheduleName(labels.back()));
    return out;
  }
  // One 16 ms frame; the dressing and clothing systems need it to act on a fresh spawn.
  void step() { app.Tick(std::chrono::milliseconds(16)); }
};

TEST(Clothe, ClothSlotsBecomeClothWithBodyAndShoeCapsulesOthersAreOnlyTagged) {
  People p(false);
  p.spawn(0);  // Courier: short hair, T-shirt, cargo pants, white trainers
  p.step();
  auto gs = p.garments();
  // Look 0 dresses four slots, so four garments.
  ASSERT_EQ(gs.size(), 4u);
  for (auto& [slot, s] : gs) EXPECT_TRUE(s.clothed) << character::String(slot);
  // Shoes are tagged but never simulated; they only serve as colliders for the trousers.
  EXPECT_EQ(gs.at(Slot::Shoes).cloth, nullptr);
  for (Slot s : {Slot::Top, Slot::Bottom}) {
    SCOPED_TRACE(std::string(character::String(s)));
    const render::Cloth* c = gs.at(s).cloth;
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Meshes.empty());
    // Stiffness, damping and bending must match the slot's kind exactly; clothKindOf returns an
    // optional, dereferenced here because Top and Bottom have one.
    const auto kind = *character::clothKindOf(s);
    EXPECT_EQ(c->Stiffness, kind.Stiffness);
    EXPECT_EQ(c->Damping, kind.Damping);
    EXPECT_EQ(c->Bending, kind.Bending);
    // Thickness and vertical gravity are both zero.
    EXPECT_EQ(c->Thickness, 0);
    EXPECT_EQ(c->Gravity.y, 0);
  }
  // The trousers collide with the body and the shoes; the shirt with the body only.
  const auto top = gs.at(Slot::Top).cloth->Colliders.size(),
             bottom = gs.at(Slot::Bottom).cloth->Colliders.size();
  // Even the shirt alone, colliding with the body only, has more than 30 capsules.
  EXPECT_GT(top, 30u);
  EXPECT_GT(bottom, top);
}

TEST(Clothe, RigidCharactersAreTaggedWithoutCloth) {
  People p(false);
  // Rigid on the root suppresses the cloth but not the tag.
  p.spawn(0, character::Rigid{});
  p.step();
  auto gs = p.garments();
  ASSERT_EQ(gs.size(), 4u);
  for (auto& [slot, s] : gs) {
    EXPECT_TRUE(s.clothed) << character::String(slot);
    EXPECT_EQ(s.cloth, nullptr) << character::String(slot);
  }
}

TEST(Clothe, DisabledClothNeverRuns) {
  People p(true);
  p.spawn(0);
  // Two frames rather than one show the tag stays absent on later frames too.
  p.step();
  p.step();
  auto gs = p.garments();
  ASSERT_EQ(gs.size(), 4u);
  for (auto& [slot, s] : gs) {
    EXPECT_FALSE(s.clothed) << character::String(slot);
    EXPECT_EQ(s.cloth, nullptr);
  }
}

}  // namespace
