/*
 * Builds the engine's default plugin group: the returned function holds its own copy of the
 * configuration and, once the app runs it, makes the window, asset and diagnostics plugins from
 * that copy and adds all seven in one call.
 */
#include "korrin/defaults/defaults.h"

#include "korrin/asset/asset.h"
#include "korrin/audio/audio.h"
#include "korrin/diag/diag.h"
#include "korrin/input/input.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace korrin::defaults {

korrin::PluginFunc Plugins(Config config) {
  return korrin::PluginFunc([config = std::move(config)](korrin::App& app) {
    window::Plugin window;
    window.Config = config.Window;
    asset::Plugin assets;
    assets.Root = config.AssetRoot;
    diag::Plugin diagnostics;
    diagnostics.ShowOverlay = false;
    // Overlay starts hidden; a zero toggle key makes the diagnostics plugin pick F3.
    diagnostics.ToggleKey = 0;
    app.AddPlugins(window, assets, input::Plugin{}, transform::Plugin{}, render::Plugin{}, audio::Plugin{},
                   diagnostics);
  });
}

}  // namespace korrin::defaults
