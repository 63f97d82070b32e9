/*
 * Registers every character system with its schedule and ordering, and loads the character models
 * and wardrobe at start-up. `Build` inserts the shared resources and a PreStartup loader that
 * holds a copy of the plugin's settings. It then chains traversal before locomotion on the fixed
 * step and orders the Update and PostUpdate systems around the input, render and transform sets.
 */
#include "character/plugin.h"

#include <fmt/format.h>

#include <memory>

#include "character/animation.h"
#include "character/dress.h"
#include "character/health.h"
#include "character/locomotion.h"
#include "character/motion.h"
#include "character/rigs.h"
#include "character/seats.h"
#include "character/traverse.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"

namespace character {

namespace render = korrin::render;
namespace asset = korrin::asset;
using korrin::Fn1;
using korrin::Fn3;
using korrin::Fn4;
using korrin::Fn5;
using korrin::Fn8;

// For example, a height of 3.5 gives 0.5.
float fitScale(float height) { return height > 0 ? 1.75f / height : 1.0f; }

void loadCharacters(const Plugin& config, korrin::Commands& cmd, asset::Loader<render::Model>& models,
                    asset::Loader<render::Animations>& anims, asset::Loader<render::Texture>& textures,
                    korrin::Res<asset::Settings>& settings) {
  auto roster = std::make_shared<Roster>();
  for (const Model& m : config.Models) {
    Skin skin;
    skin.Model = models.MustLoad(m.Path);
    skin.Anims = anims.MustLoad(m.Path);
    skin.Scale = m.Scale;
    // Scale 0 means fit by the model's bounding-box height.
    if (skin.Scale == 0) {
      const render::Model* loaded = models.Get(skin.Model);
      // A model the loader cannot return yields an empty box, height 0 and thus scale 1.
      const rl::BoundingBox box = loaded ? rl::GetModelBoundingBox(loaded->Raw) : rl::BoundingBox{};
      skin.Scale = fitScale(box.max.y - box.min.y);
    }
    skin.Clips = std::make_shared<const ClipTable>(m.Clips);
    if (const render::Animations* set = anims.Get(skin.Anims)) {
      for (const std::string& name : missingClips(m.Clips, *set))
        fmt::print(stderr, "WARNING: character: {} has no clip {}; its states show no clip of their own\n",
                   korrin::Printable(m.Path), korrin::Quote(name));
    }
    roster->Skins.push_back(std::move(skin));
  }
  cmd.InsertResource(korrin::R(std::move(roster)));

  auto wardrobe = std::make_shared<character::Wardrobe>();
  // One empty body per model, so body indices match skin indices even without a wardrobe file.
  wardrobe->Bodies.resize(config.Models.size());
  if (!config.Wardrobe.empty()) {
    auto loaded = loadWardrobe(config.Wardrobe, config.Models, settings.TryGet(), models, textures);
    if (!loaded) korrin::Fatalf("character: {}", loaded.error().Text());
    *wardrobe = std::move(*loaded);
  }
  // Set after loading so the loaded wardrobe does not replace it.
  wardrobe->outline = config.Outline;
  cmd.InsertResource(korrin::R(std::move(wardrobe)));
}

void Plugin::Build(korrin::App& app) {
  namespace physics = korrin::physics;
  const char* propagate = korrin::transform::Propagate;

  app.InsertResource(Controls{}, View{}, Family{});
  app.AddSystems(korrin::PreUpdate, Fn3<&indexFamily>());

  // The plugin's settings are copied into the loader so it reads them at start-up.
  Plugin config = *this;
  app.AddSystems(
      korrin::PreStartup,
      korrin::Fn5([config](korrin::Commands* cmd, asset::Loader<render::Model>* models,
                           asset::Loader<render::Animations>* anims, asset::Loader<render::Texture>* textures,
                           korrin::Res<asset::Settings>* settings) {
        loadCharacters(config, *cmd, *models, *anims, *textures, *settings);
      })
          .Named("character.loadCharacters")
          .InSet(Load));

  // Traversal runs before locomotion in each fixed step, so locomotion leaves roots in a traversal
  // move alone.
  app.AddSystems(korrin::FixedUpdate, korrin::Chain(Fn8<&traverse>(), Fn4<&locomote>()));
  app.AddSystems(korrin::FixedPostUpdate, Fn1<&rememberMotion>().After(physics::Writeback));
  app.AddSystems(korrin::FixedPostUpdate, korrin::Fn4<&fallIncapacitated>().Before(physics::Prepare),
                 korrin::Fn4<&stepRagdolls>().After(physics::Writeback));

  app.ConfigureSets(korrin::Update, korrin::SystemSet(Act).After(Input));
  app.AddSystems(korrin::Update, Fn1<&stopDowned>().After(Input).Before(Act));
  // Cloth is decided once here; the run condition only returns the captured value.
  const bool cloth = !DisableCloth;
  app.AddSystems(korrin::Update, Fn4<&playerInput>().InSet(Input),
                 korrin::Chain(Fn8<&sit>(), Fn8<&dress>(),
                               korrin::Fn7<&clothe>().RunIf(korrin::Cond0([cloth] { return cloth; })),
                               Fn5<&face>(), Fn8<&animate>())
                     .InSet(Act));

  // Downed poses and body placement come before animation and transform propagation. Pose fitting,
  // riding and lockstep fall between the animation advance and bone attachment, so they override
  // advanced poses before bones are attached.
  app.AddSystems(korrin::PostUpdate, korrin::Fn7<&poseDowned>().Before(render::Animate, propagate),
                 Fn4<&presentMotion>().Before(render::Animate, propagate),
                 Fn8<&fitPoseToWorld>()
                     .InSet(render::Animate)
                     .After(render::AdvanceAnimations)
                     .Before(render::AttachBones),
                 korrin::Fn6<&ride>()
                     .InSet(render::Animate)
                     .After(render::AdvanceAnimations)
                     .Before(render::AttachBones),
                 korrin::Fn2<&lockstep>()
                     .InSet(render::Animate)
                     .After(render::AdvanceAnimations)
                     .Before(render::AttachBones),
                 korrin::Fn3<&mirrorPose>().After(render::Animate));
}

}  // namespace character
