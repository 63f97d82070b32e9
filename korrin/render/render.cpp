// The render plugin: stores, loaders, resources, the chain of render sets and the frame systems.
#include "korrin/render/render.h"

#include <cstddef>
#include <iterator>
#include <memory>

#include "korrin/platform/core.h"
#include "korrin/render/internal.h"

namespace korrin::render {

using namespace internal;

void Plugin::Build(korrin::App& app) {
  asset::Register<Mesh>(app, [](Mesh* m) { UnloadMesh(m->Raw); });
  asset::Register<StandardMaterial>(app);
  // One start-up budget over every texture, model and clip the app loads.
  auto tally = std::make_shared<rl::LoadTally>(Budget);
  asset::RegisterLoader<Texture>(
      app, [tally](const std::string& path) { return loadTexture(path, tally.get()); }, unloadTexture);
  asset::RegisterLoader<Model>(
      app, [tally](const std::string& path) { return loadModel(path, tally.get()); }, unloadModel);

  // Settings first and only when absent, so a game that inserted its own keeps it.
  app.InitResource(ClearColor{}, AmbientLight{}, Shader{}, Shadows{});
  app.InsertResource(renderer{}, View3D{}, LoadBudget{tally});

  app.AddSystems(korrin::PreStartup, korrin::Fn3<initRenderer>().Named("render.init"));

  app.ConfigureSets(korrin::Render, korrin::SystemSet(Shadow).After(Begin),
                    korrin::SystemSet(Begin3D).After(Shadow),
                    korrin::SystemSet(Draw3D).After(Begin3D).RunIf(cameraActive()),
                    korrin::SystemSet(End3D).After(Draw3D), korrin::SystemSet(Begin2D).After(End3D),
                    korrin::SystemSet(DrawWorld2D).After(Begin2D).RunIf(camera2DActive()),
                    korrin::SystemSet(End2D).After(DrawWorld2D), korrin::SystemSet(Draw2D).After(End2D),
                    korrin::SystemSet(End).After(Draw2D));
  // A set without members orders nothing, and nothing of the renderer's own is in "render.Draw2D":
  // without screen overlays the frame would end before late-registered 3D drawing (headlamp lenses
  // drawn after EndDrawing, cleared unseen). Each set also follows every earlier set of the chain.
  static constexpr const char* kChain[] = {Begin,   Shadow,      Begin3D, Draw3D, End3D,
                                           Begin2D, DrawWorld2D, End2D,   Draw2D, End};
  for (std::size_t i = 2; i < std::size(kChain); ++i) {
    korrin::SetConfig earlier{korrin::SystemSet(kChain[i])};
    for (std::size_t j = 0; j + 1 < i; ++j) earlier.After(korrin::SystemSet(kChain[j]));
    app.ConfigureSets(korrin::Render, std::move(earlier));
  }

  // The backdrop is drawn as soon as the camera's pass opens, so every other 3D draw, whichever set
  // it is in, lies over it.
  korrin::SystemConfig camera = korrin::Fn6<beginCamera>().InSet(Begin3D);
  app.AddSystems(korrin::Render, korrin::Fn1<beginFrame>().InSet(Begin), drawShadowsSystem().InSet(Shadow),
                 camera, korrin::Fn5<drawBackdrops>().InSet(Begin3D).After(camera),
                 korrin::Fn6<drawMeshes>().InSet(Draw3D), korrin::Fn8<drawModels>().InSet(Draw3D),
                 korrin::Fn1<endCamera>().InSet(End3D), korrin::Fn0<endFrame>().InSet(End));

  build2D(app);
  buildAnimation(app, tally);
}

void Plugin::Cleanup(korrin::App& app) {
  auto* r = app.World.Resource<renderer>();
  if (r == nullptr || !r->ready) return;
  r->freeShadow();
  // The material's albedo may hold a store's texture: put the default back so none is freed here.
  r->material.maps[rl::MATERIAL_MAP_ALBEDO].texture = r->defaultTexture;
  rl::UnloadMaterial(r->material);  // frees the main program
  for (auto& [shader, p] : r->programs) {
    if (shader != r->shader) rl::UnloadShader(p.shader);
  }
  r->programs.clear();
  r->ready = false;
}

}  // namespace korrin::render
