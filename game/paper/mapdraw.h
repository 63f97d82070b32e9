// game/paper/mapdraw.h: drawing the world map (part of the paper interface).
//
// A `mapFrame` is a rectangular viewport on the ground plane with its projection between map
// points and screen pixels; its operations paint the marks (upright and clipped, or turned), the
// painted roads, the place labels, the route line with the destination mark, all through the
// paper painter's 2D backend. Beside it are the small helpers the map screens share: the player
// arrow, the destination diamond, a compass heading, a clipped line, the point where a direction
// leaves a rectangle and the distance text. The minimap, the compass and the full map (maps.h) are
// built from these pieces.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "game/paper/paper.h"
#include "game/paper/worldmap.h"
#include "korrin/platform/types.h"
#include "korrin/render/frame.h"

namespace game {

// The least space between two place labels (design units), so that neither reads on into the other.
inline constexpr float labelGap = 4;

// ---- Colours ------------------------------------------------------------------------------------

inline constexpr rl::Color colDest{120, 220, 255, 255};  // the destination: mark, route, text
inline constexpr rl::Color mapShadow{0, 0, 0, 200};      // behind labels and the distance text
inline constexpr rl::Color destShadow{0, 0, 0, 220};     // the destination diamond's dark parts
inline constexpr rl::Color youDisc{0, 0, 0, 120};        // under the player arrow

// ---- Plain data ---------------------------------------------------------------------------------

// The destination a map shows: the player's own mark or the contract's target, with the goal's
// name ("" for an own mark).
struct mapRoute {
  rl::Vector2 dest{};     // map point
  bool marked = false;    // there is a destination
  std::string_view goal;  // names the contract's target; empty for the player's own mark
};

// A viewport on the ground plane, made afresh each frame by its user.
struct mapFrame {
  rl::Rectangle screen{};  // the viewport (pixels)
  rl::Vector2 at{};        // the map point shown at the viewport's centre
  float scale = 1;         // pixels per metre
  rl::Vector2 up{};        // unit map direction shown pointing up; (0, 0) means north (0, −1)

  // The viewport's centre (pixels).
  rl::Vector2 middle() const { return {screen.x + screen.width / 2, screen.y + screen.height / 2}; }
  // The map directions shown pointing up and right.
  rl::Vector2 upward() const;
  rl::Vector2 rightward() const;
  // Whether up differs from north.
  bool turned() const;
  // The screen direction of a map vector.
  rl::Vector2 screenDir(rl::Vector2 v) const;
  // A map point's screen point, and its exact inverse.
  rl::Vector2 toScreen(rl::Vector2 p) const;
  rl::Vector2 toWorld(rl::Vector2 s) const;

  // The background and the marks (upright marks clipped to the viewport; turned ones not, so
  // their user restricts drawing to the viewport).
  void draw(const painter& p, worldMap& m) const;
  // The marks of a turned frame (called by `draw`).
  void drawTurned(const painter& p, worldMap& m) const;
  // The painted roads, at least `width` pixels wide.
  void drawRoads(const painter& p, float width) const;
  // The place labels at sizes (points) indexed by tier: seats, then routes, then spots, each
  // dropped when its dot is off the viewport or its text, shadow included, comes within `labelGap`
  // of a label placed earlier or meets one of the rectangles `clear` (marks drawn over the labels).
  void drawLabels(const painter& p, const float (&sizes)[3], std::span<const rl::Rectangle> clear = {}) const;
  // Where `drawRoute` puts the destination mark of `size` pixels; false without a destination.
  std::pair<rl::Vector2, bool> routeMark(const mapRoute& r, float size) const;
  // The line from `from` to the destination and the destination mark of `size` pixels, pinned to
  // the viewport's inner edge when the destination lies outside it. Nothing without a destination.
  void drawRoute(const painter& p, const mapRoute& r, rl::Vector2 from, float line, float size) const;
  // The route's line alone (`drawRoute` without the mark).
  void drawRouteLine(const painter& p, const mapRoute& r, rl::Vector2 from, float line) const;
};

// ---- Rectangles and lines -----------------------------------------------------------------------

// The intersection of r and to (width or height zero or negative when they do not meet).
rl::Rectangle clip(rl::Rectangle r, rl::Rectangle to);
// p lies inside r shrunk by pad on every side, edges included.
bool within(rl::Rectangle r, rl::Vector2 p, float pad);
// p lies inside r, edges included.
bool contains(rl::Rectangle r, rl::Vector2 p);

// The part of segment a–b inside r (Liang–Barsky); false when none of it is.
struct clipped {
  rl::Vector2 a{}, b{};
  bool ok = false;
};
clipped clipSegment(rl::Vector2 a, rl::Vector2 b, rl::Rectangle r);

// Where the unit direction `dir` from r's centre meets r shrunk by pad; the centre for a zero
// direction.
rl::Vector2 edgePoint(rl::Rectangle r, rl::Vector2 dir, float pad);

// ---- Texts and headings -------------------------------------------------------------------------

// "%.0f m" below 100 m; "%.0f m" rounded to tens below 995 m; "%.1f km" from 995 m on.
std::string distance(float m);
// The compass heading of a direction (degrees [0, 360)): north (−z) 0, east (+x) 90.
float heading(rl::Vector3 forward);

// ---- The player ---------------------------------------------------------------------------------

// The map direction a body faces: (root · body) applied to +z, on the ground plane; (0, 1) when
// that is vertical.
rl::Vector2 facingOf(rl::Quaternion root, rl::Quaternion body);
// The direction the 3D view looks (unit), or `steered` when no 3D view is active or it looks
// straight up or down.
rl::Vector3 looking(const korrin::render::View3D* v, rl::Vector3 steered);

// ---- Marks --------------------------------------------------------------------------------------

// The player arrow at `at` pointing along the unit screen direction `dir`, `size` pixels long.
void you(const painter& p, rl::Vector2 at, rl::Vector2 dir, float size);
// The square that the player arrow of `size` pixels at `at` covers, whichever way it points.
rl::Rectangle youBox(rl::Vector2 at, float size);
// The destination diamond of `size` pixels centred on `at`.
void destMark(const painter& p, rl::Vector2 at, float size);
// The square that the destination diamond of `size` pixels centred on `at` covers.
rl::Rectangle destMarkBox(rl::Vector2 at, float size);

}  // namespace game
