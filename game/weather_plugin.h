// game/weather_plugin.h: the weather plugin, which assembles the sky and time (part of the shell).
//
// Resources: `weather` and `daylight` (both replaced); the time-of-day switch in `testSwitches`.
// Components: none of its own (the sky bodies' `skyBody`, spawned by the world set-up).
// Sets: "game.dust" (Render, after "render.End2D", before "render.Draw2D"): "game.drawDust";
// "game.stars" (Render, after "render.Draw3D", before "render.End3D"): "game.drawStars". Also
// "game.drawClock" in "render.Draw2D", and in Update the chain "game.turnSun" → "game.blow" →
// "game.lightCycle". The sky's tables are built at `Build`, before the first frame.
// Needs: the engine's defaults, shading's `Haze` (the storm's veil), the vehicles' `LightCycle`
// (night turns the headlamps on) and the shell's `menu` and `uiFonts` for the clock; the test
// mode's switch list is made when absent. The sky bodies are spawned by the world set-up
// (`spawnSky`) and moved by "game.moveSky", the last member of the shell's chain A.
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
