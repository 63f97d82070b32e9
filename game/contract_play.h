// game/contract_play.h: the delivery contract and injuries in play (part of the shell).
//
// The contract's systems, which the shell's `build` registers (game.h) on the `contracts` resource
// that its `setup` inserts: "game.contractChoice" takes an accepted offer on, "game.contractThings"
// turns an interact press at the kiosk or the counter into the offer form or a delivery (with the
// ledger opened and stamped "SETTLED"), "game.offerContract" writes the key prompt, and
// "game.drawContractHUD" draws the account summary and the notice of a contract under way.
//
// `injuryPlugin`. Resources: none. Components: none of its own (it reads the player's `Health`).
// Sets: "game.recovery" (Update, before "character.Input"): "game.recoverPlayer" stands a
// knocked-down player up at the Pads on R (the cameras carried along). Render: "game.drawInjury"
// in "render.Draw2D" shows the state, the impact speed and the key while the player is down.
// Needs: the input, character and physics plugins, and the shell's `menu` and `uiFonts`.
#pragma once

#include <string>

#include "character/entity.h"
#include "game/paper/contract.h"
#include "game/paper/fonts.h"
#include "game/paper/menu.h"
#include "game/uses.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "vehicle/plugin.h"

namespace game {

// ---- The contract -------------------------------------------------------------------------------

// The player as the contract's interact press sees it.
using contractPlayers = korrin::Query4Where<character::Intent, const korrin::transform::Transform,
                                            const korrin::physics::CharacterController,
                                            const character::Traversal, korrin::With<character::Player>>;
// The player as the contract's prompt sees it (the intent only tells whether it works at a spot).
using contractWalkers =
    korrin::Query4Where<const korrin::transform::Transform, const korrin::physics::CharacterController,
                        const character::Traversal, const character::Intent, korrin::With<character::Player>>;
// Every drivable vehicle and where it stands.
using contractVehicles = korrin::Query2Where<const vehicle::Drivable, const korrin::transform::Transform>;

// The resources "game.contractThings" reads and changes (one system parameter, fields in order).
struct contractThingsRes {
  korrin::Res<contracts> deal;
  korrin::Res<menu> pages;
  korrin::Res<character::Controls> controls;
  korrin::Res<vehicle::Driving> driving;
  korrin::Res<uses> spots;
  korrin::Res<korrin::physics::Settings> physics;

  // Binds every field.
  void InitParam(korrin::ecs::World& w);
};

// The resources "game.offerContract" reads and changes (one system parameter, fields in order).
struct offerContractRes {
  korrin::Res<contracts> deal;
  korrin::Res<menu> pages;
  korrin::Res<vehicle::Prompt> prompt;
  korrin::Res<vehicle::Driving> driving;
  korrin::Res<uses> spots;

  // Binds every field.
  void InitParam(korrin::ecs::World& w);
};

// "game.contractChoice" (Update, chain A right after the menu input): `chooseContract`.
void contractChoice(korrin::Res<menu>* m, korrin::Res<contracts>* c);

// "game.contractThings" (Update, chain B first, after "character.Input", before "character.Act"):
// an interact press within reach opens the offer (page 6) or delivers (the ledger, page 7, opened
// and stamped "SETTLED"); the press is consumed, controls are disabled and physics paused at once.
void contractThings(contractPlayers* players, contractVehicles* vehicles, contractThingsRes* res);

// "game.offerContract" (PostUpdate, chain C first): the "E" prompt within reach, unless the
// vehicles' offer already holds the prompt this frame.
void offerContract(contractWalkers* players, contractVehicles* vehicles, offerContractRes* res);

// "game.drawContractHUD" (Render, chain D after the HUD): the account summary and, while a contract
// is under way, the notice under the clock; nothing while a page is open.
void drawContractHUD(
    korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
    korrin::Res<contracts>* c,
    korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Player>>* players,
    korrin::Res<vehicle::Driving>* driving);

// ---- Injuries -----------------------------------------------------------------------------------

// The player's feet after a recovery: the arrival point raised by 0.05 m.
rl::Vector3 recoveryFeet();

// The title of the injury notice: "Dead" for state 2, "Critical condition" otherwise.
const char* injuryTitle(character::LifeState s);
// The detail line: "Vehicle impact · %.0f km/h" (impact speed in m/s × 3.6).
std::string injuryDetail(float impactSpeed);
// The action beside the R key: "Respawn at the Pads" when dead, "Emergency recovery at the Pads"
// otherwise.
const char* injuryAction(character::LifeState s);
// The notice of a downed player in a width × height window; returns its panel.
rl::Rectangle drawInjuryNotice(const painter& p, int width, int height, const character::Health& h);

// The player and the cameras a recovery moves (one system parameter, fields in order).
struct recoveryActors {
  korrin::Query2Where<character::Health, korrin::transform::Transform, korrin::With<character::Player>>
      players;
  korrin::Query1Where<korrin::transform::Transform, korrin::With<korrin::render::Camera3d>> cameras;

  // Sets up both queries.
  void InitParam(korrin::ecs::World& w);
};

// Update set of "game.recoverPlayer", so that systems which must see the keys first (the test
// mode's number editor) can be ordered before it.
inline const char* const recoverySet = "game.recovery";

// "game.recoverPlayer" (Update, before "character.Input"): R stands a downed player up at the Pads,
// moves every camera by the same shift, and empties this frame's key presses.
void recoverPlayer(korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys, korrin::Res<menu>* m,
                   recoveryActors* actors, korrin::Commands* cmd,
                   korrin::Res<korrin::physics::Settings>* physics);

// Whether the injury notice shows for a player in health `h` (while no page is open): while the
// player is down. "game.drawInjury" draws it then, and the destination marker keeps clear of it.
bool injuryShown(const character::Health& h);
// "game.drawInjury" (Render, "render.Draw2D"): the notice while the player is down and no page is open.
void drawInjury(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts,
                korrin::Res<menu>* m,
                korrin::Query1Where<character::Health, korrin::With<character::Player>>* players);

// Registers "game.recoverPlayer" and "game.drawInjury".
struct injuryPlugin : korrin::Plugin {
  void Build(korrin::App& app) override;
};

}  // namespace game
