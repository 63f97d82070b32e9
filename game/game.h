// game: the game shell. The executable's entry calls `Run`; `build` assembles the one application
// from the engine's plugins, the game's plugins, the shell's resources and the shell's systems.
//
// Contents:
//   game.h     entry, assembly, the asset folder and its start-up check, the people models
//   screens.h  what the shell needs of the open pages
//   setup.h    the world set-up at start and the return of fallen characters
//   camera.h   the orbit, chase and title cameras with the spring arm
//   hud.h      the play-time HUD and the frame-rate plate
//   uses.h     seats, work spots, bells and the interact prompt
//
// The assembly holds every plugin that exists: the engine's default group (window, asset, input,
// transform, render, audio, diagnostics), physics and characters. The world, vehicles and the
// environment join in the order fixed in `build` as they arrive.
//
// Where the parts still to come plug in:
//   menus and paper  `build` takes the menu made by `Run` and inserts it with the font cache;
//                    `screensOf` (screens.cpp) reads the page stack from it and `holdCursor` goes
//                    to the cursor; the HUD's stand-in text (`label`, `plate`, `keycap`) becomes
//                    the painter's.
//   world            `build` reads the fixed lamps before the window and adds the world plugin
//                    after the characters; `setup` places the layout, which also feeds `newUses`.
//   terrain          `groundHeight` and the terrain replace the flat ground of `setup`.
//   characters       the drawn position comes from the motion samples; seated players leave the
//                    camera's intent query; `Sit`/`Stand` and the intents drive the seat rules of
//                    uses.h in "game.useThings" and "game.offerUse".
//   vehicles         "game.steerDriving" applies `steerDrivingWith` to the driven vehicle; the HUD
//                    passes the vehicle prompt and driving state to `drawDriving`; parked vehicles
//                    feed `byVehicle`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "character/roster.h"
#include "korrin/base/base.h"
#include "korrin/korrin.h"
#include "korrin/render/render.h"
#include "shading/shading.h"

namespace game {

// ---- The people models --------------------------------------------------------------------------

// The clip of every animation state in the people model files (34 rows; riding has none).
const character::ClipTable& makehuman();
// The two people models, man then woman, both at scale 1 with the `makehuman` clips.
const std::vector<character::Model>& people();

// ---- Settings the assembly fixes ----------------------------------------------------------------

inline constexpr rl::Color clearColor{250, 196, 120, 255};
inline constexpr rl::Color ambientColor{206, 186, 222, 255};
inline constexpr float ambientBrightness = 0.26f;

// ---- The asset folder ---------------------------------------------------------------------------

// Whether `path` names an existing directory (any error counts as no).
bool isDir(const std::string& path);
// The asset folder for an executable path: "assets" beside it; else, in an application bundle
// (".../Contents/MacOS/exe"), "Contents/Resources/assets"; else "assets" (the working folder).
std::string assetsForExecutable(const std::string& exe);
// The asset folder of the running executable, evaluated afresh at every call.
std::string assetRoot();
// The files start-up cannot do without, relative to the asset folder.
const std::vector<std::string>& requiredFiles();
// Checks that every required file exists under `root`; the error names the first missing path.
korrin::Status checkAssets(const std::string& root);

// ---- Entry and assembly -------------------------------------------------------------------------

// Checks the asset folder (a missing required file stops before any window opens) and assembles
// the application, not yet running.
// The lighting settings of the settlement (sun bands, haze, ground fill, the dome and hull zones).
shading::Plugin lighting();
std::unique_ptr<korrin::App> build();
// Builds and runs the whole game; returns when the window has been closed.
void Run();

}  // namespace game
