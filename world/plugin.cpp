// The start-up loader of the world kit.
#include "korrin/render/render.h"
#include "world/world.h"

namespace world {

namespace asset = korrin::asset;
namespace render = korrin::render;

void loadKit(const Plugin& config, korrin::Commands& cmd, asset::Loader<render::Model>& models,
             korrin::Res<asset::Settings>& settings) {
  const asset::Settings* s = settings.TryGet();
  const std::string root = s == nullptr || s->Root.empty() ? "assets" : s->Root;
  auto kit = Load(root, config.Manifest);
  if (!kit) korrin::Fatalf("world: {}", kit.error().Text());
  // Every piece's model is loaded, used or not, so a broken kit stops the start-up and not the
  // first placement; the loader keeps one copy per path, so pieces naming one model share it.
  for (auto& [name, piece] : kit->Pieces) {
    auto handle = models.Load(piece.Model);
    if (!handle) korrin::Fatal(handle.error().Text());
    piece.model = *handle;
  }
  kit->outline = config.Outline;
  cmd.InsertResource(korrin::R(std::move(*kit)));
}

void Plugin::Build(korrin::App& app) {
  Plugin config = *this;
  app.AddSystems(korrin::PreStartup,
                 korrin::Fn3([config](korrin::Commands* cmd, asset::Loader<render::Model>* models,
                                      korrin::Res<asset::Settings>* settings) {
                   loadKit(config, *cmd, *models, *settings);
                 }).Named("world.loadKit"));
}

}  // namespace world
