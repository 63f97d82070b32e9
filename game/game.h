// game: the game shell. The executable's entry calls `Run`; `build` assembles the one application
// from the engine's plugins, the game's plugins, the shell's resources and the shell's systems.
//
// The game's libraries, lowest first (the order of VELMORA_MODULES); each links only libraries above
// it in this list and includes only the ones it links (the test `game_layers`,
// scripts/check-layers.sh, holds both):
//   game/env/        the environment: terrain, ground, streaming, culling, layout on the ground, the
//                    sky, time of day and weather (terrain.h, sky.h, weather.h, …); shell.h holds
//                    what the layers below the shell are told of it (the page on top, a rung bell)
//   game/effects/    the particles (effects.h)
//   game/sound/      the sound bank, soundscape and the cue systems (sound.h, cues.h)
//   game/crowd/      the residents and the culling of people and vehicles (residents.h)
//   game/paper/      the paper interface: menu.h, form.h, paper.h, fonts.h, stamp.h, cursor.h,
//                    wardrobe_screen.h, draw2d.h, the clock panel (clock.h), the maps (maps.h,
//                    worldmap.h, mapdraw.h), the contract's forms (contract.h) and the frame-rate
//                    and connection plates' texts and places (plates.h)
//   game/identity_panel/  the identity page, its jobs and its form
//   game/            the shell, this folder:
//     game.h     entry, assembly, the asset folder and its start-up check (the people models are
//                game/people/people.h)
//     screens.h  what the shell needs of the open pages, and the pages' drawing
//     setup.h    the world set-up at start and the return of fallen characters
//     camera.h   the orbit, chase and title cameras with the spring arm
//     hud.h      the play-time HUD and the frame-rate plate
//     uses.h     seats, work spots, bells and the interact prompt
//     contract_play.h  the contract's systems in play, and injuries with the recovery at the Pads
//     map_systems.h    the full map's input, which also tells the sound cues of the mark
//     weather_plugin.h the sky and time: time of day, weather, stars, dust and the clock panel
//     teleport.h, testmode.h  the test mode, its teleport and the test crowd
//
// The assembly holds every plugin, in this order: the engine's default group (window, asset, input,
// transform, render, audio, diagnostics), physics, characters, the world, vehicles, injuries, the
// residents, the test mode, lighting, the sky and weather, the cues and the performance plugin.
// Then the shell's own parts:
// Resources: the renderer's `ClearColor`, `AmbientLight` and `Shadows`, `pagesShown` (from the
// menu), `menu`, `orbit`, `uiFonts`, `vehicle::Ground`, `scatter` (inserted by `build`); `terrain`,
// `worldMap`, `uses` and `contracts` (queued by "game.setup"). Components: the player's
// `character::Player`, given by "game.setup"; the shell's parts keep no components of their own.
// Sets: "game.stamp" (Render, after "render.Draw2D", before "render.End"): "game.drawStamps".
// Startup: "game.setup". Update: chain A after "character.Act": menuInput → contractChoice →
// mapInput → showPages → lockControls → steerCamera → steerDriving → faceCamera → follow → hideNearBody →
// streamTerrain → streamScatter → coverGround → cull → cullMerged → cullPeople → cullVehicles →
// moveSky; "game.respawn"; contractThings → useThings (after "character.Input", before
// "character.Act"). PostUpdate: offerContract → offerUse. Render, in "render.Draw2D", chained:
// hud → drawMaps → drawContractHUD → drawMenus → frameRate → drawPaperCursor (each "game.<name>").
// Needs: nothing; `Run` and `build` are the top of the program.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "character/roster.h"
#include "game/paper/menu.h"
#include "game/people/people.h"
#include "korrin/base/base.h"
#include "korrin/korrin.h"
#include "korrin/render/render.h"
#include "shading/shading.h"

namespace game {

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
// `requiredFiles` and `checkAssets`, what start-up checks before reading anything: game/people/people.h.

// ---- Entry and assembly -------------------------------------------------------------------------

// The lighting settings of the settlement (sun bands, haze, ground fill, the dome and hull zones).
shading::Plugin lighting();
// Checks the asset folder (a missing required file stops before any window opens) and assembles
// the application around the menu `m` (made by `Run` with the title page open), not yet running.
std::unique_ptr<korrin::App> build(menu m);
// Builds and runs the whole game with the title page open; returns when the window has been closed.
void Run();

}  // namespace game
