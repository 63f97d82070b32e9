// game/weather_plugin.h: the weather plugin, which assembles the sky and time (part of the shell).
//
// Resources: `weather` and `daylight` (both replaced). Update: the chain "game.turnSun" →
// "game.blow" → "game.lightCycle". Render: "game.drawDust" in the set "game.dust" (after
// "render.End2D", before "render.Draw2D"), "game.drawStars" in the set "game.stars" (after
// "render.Draw3D", before "render.End3D") and "game.drawClock" in "render.Draw2D".
// The sky bodies are spawned by the world set-up (`spawnSky`) and moved by "game.moveSky", the
// last member of the shell's chain A.
#pragma once

#include "korrin/korrin.h"

namespace game {

// The set of the dust overlay and the set of the star field.
inline const char* const dustSet = "game.dust";
inline const char* const starSet = "game.stars";

// The weather plugin (no settings).
struct weatherPlugin : korrin::Plugin {
  void Build(korrin::App& app) override;
};

}  // namespace game
