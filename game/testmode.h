// game/testmode.h: the test mode (part of the shell): the switch list and its panel, and the test crowd.
//
// A player at the keyboard cycles the weather, the time of day, the shadows and the test crowd with
// function keys; F1 shows a panel listing the keys, the settings, the crowd's size and health. Any
// plugin can add a switch (`addTestSwitch`); a switch added with key 0 takes the next free key of
// `testKeys`. The test crowd is the only writer of the residents' list: it places residents on a
// spiral around where the player stood, up to 256 a frame, and re-places them when the player has
// walked far away. F9 types the crowd's size; while typing, every key press of the frame is
// swallowed and every held key let go, so the rest of the game sees none.
//
// Resources: `testNPCs` (inserted: 25 residents, off), `testSwitches` (inserted by the first
// `addTestSwitch` when absent; this plugin adds the weather, shadow and crowd switches, the weather
// plugin the time of day). Components: none.
// Sets: "game.testPanel" (Render, after "render.Draw2D", before "render.End"): `drawTestPanel`.
// Update: "game.teleport" (teleport.h, before "character.Input"); "game.flipSwitches" (before the
// teleport and "game.recovery") → "game.syncTestNPCs", both before "game.residents".
// Needs: the residents plugin (its list and set), the injury plugin ("game.recovery"), the
// character and physics plugins, and the shell's `menu` and `uiFonts`; its switches act on the
// weather plugin's `weather` and the renderer's `Shadows`.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "character/wardrobe.h"
#include "game/crowd/residents.h"
#include "game/paper/fonts.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"

namespace game {

// ---- Settings -----------------------------------------------------------------------------------

using keyInput = korrin::input::ButtonInput<korrin::input::Key>;

// Render set of the panel: after "render.Draw2D", so it lies over the HUD and the full map.
inline const char* const testPanelSet = "game.testPanel";

inline constexpr int testPanelKey = rl::KEY_F1;  // shows and hides the panel
inline constexpr int testCountKey = rl::KEY_F9;  // types the crowd's size
// The keys handed out to switches added with key 0, in turn (F1 and F9 have their own use).
inline constexpr std::array<int, 7> testKeys{rl::KEY_F5,  rl::KEY_F6,  rl::KEY_F7, rl::KEY_F8,
                                             rl::KEY_F10, rl::KEY_F11, rl::KEY_F12};

inline constexpr int maxTestNPCs = 4199;      // largest crowd
inline constexpr int npcBatch = 256;          // most residents placed in one frame
inline constexpr int npcTries = 4096;         // most spiral sites tried in one frame
inline constexpr float npcReanchor = 128;     // the crowd is re-placed beyond this distance (m)
inline constexpr float npcSpiralReach = 120;  // the spiral stops at this radius (m)

// ---- Plain data ---------------------------------------------------------------------------------

// One switch of the test panel.
struct testSwitch {
  std::string Name;                                   // shown on the panel
  std::vector<std::string> Settings;                  // one text per setting
  int Key = 0;                                        // the key that cycles it; 0 on adding: a free one
  std::function<int(korrin::ecs::World&)> Get;        // index of the current setting
  std::function<void(korrin::ecs::World&, int)> Set;  // applies setting i
};

// The switches (resource).
struct testSwitches {
  std::vector<testSwitch> list;  // in the order they were added
  bool shown = false;            // the panel is visible
};

// The test crowd (resource).
struct testNPCs {
  bool enabled = false;  // the "NPCs" switch
  int population = 0;    // wanted residents
  int live = 0;          // residents placed by the crowd
  bool editing = false;  // the size is being typed
  std::string digits;    // typed so far (at most 5)
  rl::Vector3 anchor{};  // where the player stood when the current crowd's first resident was placed
  int site = 0;          // next index on the spiral
};

// One row of the panel: a key text (empty: none), a name and a value.
struct testRow {
  std::string key, name, value;
};

// ---- Functions ----------------------------------------------------------------------------------

// Appends s; a key of 0 becomes the first of `testKeys` that no switch holds (0 when all are held).
void addTestSwitch(testSwitches& list, testSwitch s);
// As above on the app's `testSwitches`, which is made when absent.
void addTestSwitch(korrin::App& app, testSwitch s);

// "F1".."F12" for the function keys, the letter for A..Z, else the decimal code.
std::string keyName(int k);

// The three switches of the test plugin.
testSwitch weatherSwitch();  // "Weather": the storm's forced level
testSwitch shadowSwitch();   // "Shadows": the shadow map's size
testSwitch npcSwitch();      // "NPCs": the crowd's `enabled`

// Types the crowd's size on F9: takes the frame's presses from F9 through the key that ends the
// entry (Enter, Escape or F1) out of `k`, letting their keys go; a frame wholly in the entry loses
// its releases too. Every other press keeps its meaning.
void editNPCPopulation(keyInput& k, testNPCs& n, testSwitches& panel);

// The panel's rows for the world as it is now.
std::vector<testRow> testPanelRows(korrin::ecs::World& world, const testSwitches& switches);
// The rows the test panel shows (while no page but the full map is open): `testPanelRows` while
// the panel is switched on, none while it is off or there are no switches. "game.drawTestPanel"
// draws them, and the destination marker keeps clear of the panel they make.
std::vector<testRow> shownTestRows(korrin::ecs::World& world, const testSwitches* switches);
// Paints the panel of these rows at the right edge of a window `width` pixels wide, at its
// `testPanelRect` (game/paper/plates.h).
void paintTestPanel(const painter& p, float width, const std::vector<testRow>& rows);

// Site `site` of the spiral around anchor: the golden angle apart, 8 m out plus 1.4 m per √site.
rl::Vector3 npcSite(rl::Vector3 anchor, int site);
// A resident's clothes: body `body`, a tone and hair, top, bottom and shoes chosen by `index`.
character::Outfit npcOutfit(const character::Wardrobe& w, int body, int index);

// ---- Plugin -------------------------------------------------------------------------------------

// Inserts `testNPCs` (25 wanted, off), adds the "Weather", "Shadows" and "NPCs" switches and the
// test mode's systems.
struct testPlugin : korrin::Plugin {
  void Build(korrin::App& app) override;
};

// ---- Systems ------------------------------------------------------------------------------------

using npcPlayers = korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>>;

// "game.flipSwitches" (Update, before every system that reads keys): the crowd editor, F1, and
// each switch's key.
void flipSwitches(korrin::Res<keyInput>* keys, korrin::Res<testSwitches>* switches,
                  korrin::StoreAccess* world);
// "game.syncTestNPCs" (Update, after flipSwitches, before "game.residents"): grows, shrinks,
// clears and re-anchors the crowd.
void syncTestNPCs(korrin::Res<testNPCs>* crowd, korrin::Res<residents>* people,
                  korrin::Res<character::Roster>* roster, korrin::Res<character::Wardrobe>* wardrobe,
                  npcPlayers* players, korrin::physics::Physics* physics, korrin::Res<menu>* pages);
// "game.drawTestPanel" (Render, "game.testPanel"): the panel while shown, over play or the full map.
void drawTestPanel(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts,
                   korrin::Res<testSwitches>* switches, korrin::Res<menu>* m, korrin::StoreAccess* world);

}  // namespace game
