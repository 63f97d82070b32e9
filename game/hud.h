// game/hud.h: the play-time HUD and the frame-rate plate (part of the shell).
//
// `hud` shows the traversal hint and the key prompt while no page is open; `frameRate` always
// shows the frame-rate plate and, beside it, the connection plate in the bottom-left corner. Both
// run in the Render schedule within "render.Draw2D" and draw through the paper painter, so every
// length follows the form scale `s`.
#pragma once

#include <string>
#include <string_view>

#include "character/entity.h"
#include "game/paper/maps.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "game/paper/plates.h"
#include "game/uses.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/window/window.h"
#include "vehicle/plugin.h"

namespace game {

// ---- Texts --------------------------------------------------------------------------------------

// The plates' colours, texts and rectangles are the paper interface's (game/paper/plates.h).

// The speed read-out: |speed| × 3.6 km/h, no decimals.
std::string speedText(float speed);
// The gear letter of the gear the box is in: "R" in reverse, "N" in neutral (standing or rolling),
// else the gear number.
std::string gearText(int gear);

// ---- The driving read-out ----------------------------------------------------------------------

// What the read-out shows of the vehicle the player drives.
struct drivingReadout {
  bool driving = false;    // the player drives a vehicle
  float speed = 0;         // signed forward speed (m/s)
  int gear = 0;            // negative reverse, 0 neutral
  std::string name;        // the vehicle's name
  bool headlamps = false;  // the headlamps are on
};

// The key prompt line and the note at the bottom left (the same whether driving or walking) and,
// while driving, the speed panel at the bottom right. `note` shows while `noteTimer` is positive.
void drawDriving(const painter& p, const promptLine& prompt, const std::string& note, float noteTimer,
                 const drivingReadout& d, int width, int height);

// What the read-out shows of `d` (nobody driving: not driving).
drivingReadout readoutOf(const vehicle::Driving& d);
// The headlamp key, the "H" key cap with the lamps' state (`on`) beside it, at `headlampKeyRect`.
void drawHeadlampKey(const painter& p, int height, const std::string& connection, bool on);

// What the play HUD shows of one frame (its part of `hudShown`): the traversal `hint`, the key
// prompt line and, while it lasts, the note of `shown`, and the speed panel and the headlamp key
// (with the lamps' state) while `driving` names a vehicle. The HUD draws what this gives, and the
// destination marker keeps clear of the same.
hudShown playHudShown(const std::string& hint, const prompt& shown, const vehicle::Driving& driving);
// The play HUD of one frame: the traversal `hint` (empty: none), the prompt line and note of
// `shown`, and, while `driving` names a vehicle, the speed panel and the headlamp key with the
// lamps' state beside it, right of the bottom-left plates (`connection`: the connection plate's
// text).
void drawPlayHud(const painter& p, const std::string& hint, const prompt& shown,
                 const vehicle::Driving& driving, const std::string& connection, int width, int height);

// ---- The plates --------------------------------------------------------------------------------

// Draws the frame-rate plate; returns its rectangle.
rl::Rectangle drawFrameRate(const painter& p, int height);
// Draws the frame-rate plate and, beside it, the connection plate of a session that is `active`
// with the last measured latency (ms; 0 or less: none yet).
void drawConnectionHUD(const painter& p, int height, bool active, double latencyMs);
// Draws the frame-rate plate and, beside it, the connection plate `c`.
void drawConnectionHUD(const painter& p, int height, const plateText& c);
// The connection plate of the identity panel of `m` (none, or no menu: "Disconnected"): what the
// plates show, what the headlamp key stands beside and what the destination marker keeps clear of.
plateText connectionOf(const menu* m);

// ---- Systems ------------------------------------------------------------------------------------

// "game.hud" (Render, "render.Draw2D"): nothing while a page is open; otherwise `drawPlayHud` of
// the player's traversal hint, the key prompt and the vehicle the player drives.
void hud(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
         korrin::Query1Where<character::Traversal, korrin::With<character::Player>>* players,
         korrin::Res<prompt>* shown, korrin::Res<vehicle::Driving>* driving);

// "game.frameRate" (Render, "render.Draw2D"): the frame-rate and connection plates, over every page.
void frameRate(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts,
               korrin::Res<menu>* m);

}  // namespace game
