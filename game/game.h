// game: the game shell. The executable's entry calls `Run`; `build` assembles the one application
// from the engine's plugins, the game's plugins, the shell's resources and the shell's systems.
//
// Contents:
//   game.h     entry, assembly, the asset folder and its start-up check, the people models
//   screens.h  what the shell needs of the open pages, and the pages' drawing
//   menu.h     the menu pages and navigation (the paper interface: form.h, paper.h, fonts.h,
//              stamp.h, cursor.h, wardrobe_screen.h, draw2d.h)
//   setup.h    the world set-up at start and the return of fallen characters
//   camera.h   the orbit, chase and title cameras with the spring arm
//   hud.h      the play-time HUD and the frame-rate plate
//   maps.h     the minimap, the compass and the full map (worldmap.h the model, mapdraw.h drawing)
//   uses.h     seats, work spots, bells and the interact prompt
//   contract.h the delivery contract, the account in marks, the offer form and the ledger
//   contract_play.h  the contract's systems in play, and injuries with the recovery at the Pads
//   weather_plugin.h  the sky and time: time of day, weather, stars, dust and the clock panel
//              (clock.h; the environment's daylight.h, weather.h, sky.h, sky_paint.h, sky_stars.h)
//
// The assembly holds every plugin that exists: the engine's default group (window, asset, input,
// transform, render, audio, diagnostics), physics and characters. The world, vehicles and the
// environment join in the order fixed in `build` as they arrive.
//
// Where the parts still to come plug in:
//   world            `build` reads the fixed lamps before the window and adds the world plugin
//                    after the characters; `setup` places the layout, which also feeds `newUses`.
//   vehicles         "game.steerDriving" applies `steerDrivingWith` to the driven vehicle; the HUD
//                    passes the driving state to `drawDriving`; parked vehicles feed `byVehicle`
//                    in "game.useThings" and "game.offerUse"; the vehicles' prompt replaces the
//                    shell's stand-in `prompt` (uses.h).
//   identity         its systems join the chains; `drawMenus` draws its page. The maps read the
//                    contract's points through `mapContracts` (map_systems.cpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "character/roster.h"
#include "game/menu.h"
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
// The people and wardrobe files start-up checks before reading anything, relative to the asset
// folder (the world kit and layout are read next, and their readers name a missing file).
const std::vector<std::string>& requiredFiles();
// Checks that every required file exists under `root`; the error names the first missing path.
korrin::Status checkAssets(const std::string& root);

// ---- Entry and assembly -------------------------------------------------------------------------

// The lighting settings of the settlement (sun bands, haze, ground fill, the dome and hull zones).
shading::Plugin lighting();
// Checks the asset folder (a missing required file stops before any window opens) and assembles
// the application around the menu `m` (made by `Run` with the title page open), not yet running.
std::unique_ptr<korrin::App> build(menu m);
// Builds and runs the whole game with the title page open; returns when the window has been closed.
void Run();

}  // namespace game
