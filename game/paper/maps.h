// game/paper/maps.h: the minimap, the compass, the full map and their input (part of the paper interface).
//
// While no page is open the HUD shows a heading-up minimap in the top-left corner, a compass strip
// at the top centre and, when there is a destination, a floating marker in the 3D view with its
// distance. When the full-map page is on top, a north-up map fills the window: dragging pans it,
// the wheel zooms about the pointer, a click sets the player's own destination or, on the mark,
// clears it. The destination shown is the player's own mark when there is one, else the delivery
// contract's target. The full map's marks, roads and labels are painted into a texture that is
// repainted only when the view (centre, zoom, window, scale) or the destination mark's place
// changes.
//
// Systems: none. The shell's (game/map_systems.h) are "game.drawMaps", which draws these while no
// page is open or the full map is on top and also reads what else the HUD shows, and the full
// map's input system, which also tells the sound cues of the mark; `steerMap` here is its work
// without the world.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "character/entity.h"
#include "game/paper/mapdraw.h"
#include "game/paper/menu.h"
#include "game/paper/worldmap.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/render/frame.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"

namespace game {

// ---- Settings -----------------------------------------------------------------------------------

inline constexpr float minimapSize = 150;   // the minimap's side (design units)
inline constexpr float minimapMargin = 16;  // from the window's top-left corner (design units)
inline constexpr float minimapRange = 110;  // ground across the minimap (m)
inline constexpr float fullMapMargin = 48;  // the full map from every window edge (design units)
inline constexpr float compassWidth = 420;  // the compass strip's width (design units)
inline constexpr float compassSpan = 180;   // degrees across the compass strip
inline constexpr float clickSlop = 6;       // a press moving farther than this (design units) pans only
inline constexpr float markReach = 14;      // a click this near the mark (design units) clears it
inline constexpr float mapZoomOpen = 0.1f;  // the full map's zoom on opening (px/m before the scale)
inline constexpr float mapZoomMin = 0.03f;  // zoom limits (px/m before the scale)
inline constexpr float mapZoomMax = 16;
inline constexpr float arrived = 6;  // the own mark clears within this distance of the player (m)

// ---- Plain data ---------------------------------------------------------------------------------

// What the maps need of the delivery contract.
struct contractPoints {
  int state = 0;           // 0 no contract taken, 1 under way, 2 delivered
  rl::Vector2 offer{};     // where the contract is offered (map point)
  rl::Vector2 delivery{};  // where it is delivered (map point)
};

// Where the player stands and which way the body faces.
struct playerPose {
  rl::Vector2 at{};          // map point
  float y = 0;               // height of the player's translation (m)
  rl::Vector2 facing{0, 1};  // unit map direction
  bool ok = false;           // there is one player
};

// One frame of the pointer as the full map reads it.
struct mapPointer {
  rl::Vector2 position{};  // window pixels
  rl::Vector2 delta{};     // movement since the previous frame (pixels)
  float wheel = 0;         // wheel steps this frame
  bool leftDown = false, rightDown = false;
  bool leftPressed = false, leftReleased = false;
};

// What the shell's HUD shows besides the maps, the clock, the plates and the contract's panels.
struct hudShown {
  bool driving = false;      // the speed panel and the headlamp key: the player drives
  bool injured = false;      // the injury notice: the player is down
  std::size_t testRows = 0;  // the test panel's rows; 0: the panel is hidden
  std::string promptKey{};   // the key prompt line's key; empty: no prompt line
  std::string promptText{};  // the key prompt line's text
  bool headlamps = false;    // the headlamps are on (the headlamp key's text)
  std::string hint{};        // the traversal hint; empty: none
  std::string note{};        // the vehicle's note; empty: none
};

// The full map's input state between frames (`mapInput`'s own).
struct mapState {
  bool opened = false;    // the full map was open last frame
  bool pressing = false;  // a left press began on the map and has not been released
  float moved = 0;        // pixels the pointer moved since that press
};

// The full map's painted marks, roads and labels and the view they were painted for.
struct fullMapCache {
  rl::RenderTexture2D target{};  // window-sized; id 0 until first painted (or without GL)
  rl::Rectangle screen{};        // the view painted
  rl::Vector2 at{};
  float scale = 0;
  float s = 0;
  rl::Rectangle clear{};  // the destination mark's square the labels keep clear of (width 0: none)
  int paints = 0;         // times painted
};

// ---- Layout -------------------------------------------------------------------------------------

// The full map's screen rectangle: 48·s in from every window edge.
rl::Rectangle fullMapRect(const painter& p, int width, int height);
// The minimap's square: (16·s, 16·s, 150·s, 150·s).
rl::Rectangle minimapRect(const painter& p);
// The minimap's square with its frame, max(1, 3·s) wide on every side.
rl::Rectangle minimapFrameRect(const painter& p);
// The compass strip: 420·s wide, centred, 14·s from the top and 34·s tall.
rl::Rectangle compassRect(const painter& p, int width);
// The panels the HUD draws in play, in window pixels: the framed minimap, the clock panel, the
// compass strip and the heading under it, and the frame-rate and connection plates (`connection`:
// the connection plate's text); with a contract (`jobs`), the account summary with its badge and,
// while the contract is under way, its notice; and those of `shown`: the speed panel and the
// headlamp key, the key prompt line, the traversal hint, the vehicle's note, the injury notice and
// the test panel. The destination marker keeps clear of them.
std::vector<rl::Rectangle> hudPanels(const painter& p, int width, int height,
                                     const std::optional<contractPoints>& jobs, const std::string& connection,
                                     const hudShown& shown);
// The full map's frame: its rectangle, centred on the map's `at`, `zoom`·s pixels per metre, north
// up. Drawing, input and the teleport share it, so a pixel means the same map point to each.
mapFrame fullMapFrame(const painter& p, const worldMap& m, int width, int height);

// ---- The destination ----------------------------------------------------------------------------

// The contract's target: the offer while none is taken ("Arrivals terminal"), the delivery while
// one is under way ("Exchange delivery"), none once delivered.
mapRoute routeForContract(const contractPoints& c);
// The destination to show: the player's own mark when set, else the contract's target (none
// without a contract). The map itself is not changed.
mapRoute contractRoute(const worldMap& m, const std::optional<contractPoints>& jobs);

// ---- Drawing ------------------------------------------------------------------------------------

// The destination marker in the 3D view with its distance, pinned to the window's edge when the
// destination is off-screen (to the lower edge when behind the camera). Where the marker, distance
// included, would meet one of `panels`, it moves to the nearest place clear of them all: pinned, it
// slides along the edge; in view, it moves straight down, right, up or left, no nearer the window's
// edge than a pinned one. Nothing without a 3D view.
void drawDestination(const painter& p, const korrin::render::View3D* v, rl::Vector2 dest, rl::Vector2 at,
                     float y, int width, int height, std::span<const rl::Rectangle> panels = {});
// The heading-up minimap with its route, the player arrow and the running "N" box. The place
// labels are drawn over the route's line and keep clear of the arrow, the "N" box, the destination
// mark and one another.
void drawMinimap(const painter& p, worldMap& m, const mapRoute& route, rl::Vector2 at, rl::Vector2 facing,
                 rl::Vector2 looking);
// The compass strip at `bearing` degrees with the destination (its offset from the player) when
// given, its mark moved along the strip where it would meet a direction name.
void drawCompass(const painter& p, float bearing, int width, const rl::Vector2* dest);
// The full map's marks, roads and labels in frame f, the labels dropped where they would meet
// `clear` (the destination mark drawn over them).
void paintFullMap(const painter& p, worldMap& m, const mapFrame& f,
                  std::span<const rl::Rectangle> clear = {});
// The full-map page: veil, panel, map (painted into `cache`'s texture when given and GL is up;
// directly otherwise; a label under the destination mark is dropped, as on the minimap), route,
// player arrow, title and the destination line. The destination mark keeps clear of the title and
// the destination line: pinned to the edge it slides along it, in view it moves off them.
void drawFullMap(const painter& p, worldMap& m, const mapRoute& route, rl::Vector2 at, rl::Vector2 facing,
                 int width, int height, fullMapCache* cache);

// ---- Input --------------------------------------------------------------------------------------

// A click at screen point s of frame f: on the mark (within `reach` pixels) clears it; elsewhere
// moves the mark there (clamped into the bounds).
void click(worldMap& m, const mapFrame& f, rl::Vector2 s, float reach);
// One frame of the full map's input (`mapInput` without the world): arrival, opening, pan, click,
// zoom about the pointer and the clamp into the bounds.
void steerMap(worldMap& m, mapState& st, screen top, const playerPose& pl, const mapPointer& in, float s,
              int width, int height);

// ---- Systems ------------------------------------------------------------------------------------

// The player and the 3D view as the maps read them (system parameter).
struct mapPlayers {
  korrin::Query2Where<korrin::transform::Transform, character::MotionSamples, korrin::With<character::Player>>
      roots;
  korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Body>> bodies;
  korrin::Hierarchy hier;
  korrin::Res<korrin::render::View3D> view;

  void InitParam(korrin::ecs::World& world);
  // The one player's map point, height and facing (from its body child).
  playerPose player();
};

// The delivery contract as the maps read it (system parameter): its state and two points, or none
// while there is no contract.
struct mapContracts {
  korrin::ecs::World* world = nullptr;

  void InitParam(korrin::ecs::World& w);
  std::optional<contractPoints> points() const;
};

}  // namespace game
