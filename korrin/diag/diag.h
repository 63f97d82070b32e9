// korrin/diag: the diagnostics overlay (frame rate, smoothed frame time, entity and gizmo counts,
// named statistics; toggled with F3 unless configured) and the gizmo buffer of debug lines, kept
// in a frame layer (emptied in First) and a fixed layer (emptied in FixedFirst).
//
// Resources: `Overlay` and `Stats` (kept when present), `gizmoBuffer` (inserted). Components: none.
// Sets: none of its own. "diag.clearGizmos" (First), "diag.clearFixedGizmos" (FixedFirst),
// "diag.toggleOverlay" (Update, while the key state exists); in Render "diag.gizmos3D" in
// "render.Draw3D", "diag.gizmos2D" in "render.DrawWorld2D" and "diag.overlay" in "render.Draw2D"
// (while `render.View3D` exists and the panel is visible).
// Needs: the render plugin for those sets and views (the drawing systems check, so without it they
// draw nothing) and the input plugin for the toggle key.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/platform/math.h"
#include "korrin/render/render.h"

namespace korrin::diag {

// ---- Settings and resources ---------------------------------------------------------------------

// Whether the overlay panel shows (resource).
struct Overlay {
  bool Visible = false;
};

// Named statistics the overlay lists under its fixed lines (resource).
struct Stats {
  std::unordered_map<std::string, std::string> values;  // name → display text

  // Sets (or replaces) a statistic's text.
  void Set(std::string name, std::string text) { values[std::move(name)] = std::move(text); }
};

// One 3D debug line (world units).
struct line3 {
  rl::Vector3 a, b;
  rl::Color c;
};

// One 2D debug line (units of the 2D world camera).
struct line2 {
  rl::Vector2 a, b;
  rl::Color c;
};

// The lines of one layer; storage is kept when emptied.
struct gizmoLayer {
  std::vector<line3> lines3;
  std::vector<line2> lines2;

  // Empties both lists, keeping their storage.
  void clear() {
    lines3.clear();
    lines2.clear();
  }
};

// Which layer a debug line goes to: the frame's (drawn this frame) or the fixed step's (drawn until
// the next fixed step starts).
enum class Layer { Frame, Fixed };

// The debug lines (resource).
struct gizmoBuffer {
  gizmoLayer frame;
  gizmoLayer fixed;

  // 3D plus 2D lines of both layers.
  std::size_t count() const {
    return frame.lines3.size() + frame.lines2.size() + fixed.lines3.size() + fixed.lines2.size();
  }
  // Adds a 3D line.
  void Line3(rl::Vector3 a, rl::Vector3 b, rl::Color c, Layer layer = Layer::Frame) {
    (layer == Layer::Frame ? frame : fixed).lines3.push_back({a, b, c});
  }
  // Adds a 2D line.
  void Line2(rl::Vector2 a, rl::Vector2 b, rl::Color c, Layer layer = Layer::Frame) {
    (layer == Layer::Frame ? frame : fixed).lines2.push_back({a, b, c});
  }
};

// The overlay system's state: smoothed frame time and reused line lists.
struct frameTimes {
  float smoothed = 0;              // milliseconds; 0 before the first shown frame
  std::vector<std::string> lines;  // the panel's text, rebuilt every run
  std::vector<std::string> names;  // statistic names, sorted, rebuilt every run
};

// ---- Plugin -------------------------------------------------------------------------------------

// Adds the overlay state, statistics and gizmo buffer with their systems.
struct Plugin : korrin::Plugin {
  bool ShowOverlay = false;  // panel visible from the start
  int ToggleKey = 0;         // raylib key number; 0 means F3 (292)

  void Build(korrin::App& app) override;
};

// ---- Overlay text and layout --------------------------------------------------------------------

// Advances the smoothed frame time by `deltaSecs` (the first value is taken as is, then 5 % of the
// way toward each new one) and rebuilds the panel's lines: "fps", "frame", "entities", "gizmos",
// then every statistic sorted by name as "%-9s %s".
void overlayLines(frameTimes& state, float deltaSecs, int fps, std::size_t entities, std::size_t gizmos,
                  const Stats& stats);

// Where the panel and its lines go on a screen `screenWidth` wide, for text of size 18 measured by
// `measure` (pixels): the widest line ends 20 pixels from the right edge, lines 22 pixels apart from
// y = 20, the panel 10 pixels beyond the text on every side.
struct OverlayLayout {
  rl::Rectangle panel;               // the backing rectangle
  std::vector<rl::Vector2> origins;  // top-left of each line
};
OverlayLayout layoutOverlay(const std::vector<std::string>& lines, int screenWidth,
                            const std::function<int(const std::string&)>& measure);

// Draws the panel (black at alpha 153) and its lines (RAYWHITE, default font, size 18).
void drawOverlay(const frameTimes& state);
// Draws the fixed layer's then the frame layer's 3D lines (inside the 3D camera pass).
void drawGizmos3D(const gizmoBuffer& buffer);
// Draws the fixed layer's then the frame layer's 2D lines (inside the 2D world camera pass).
void drawGizmos2D(const gizmoBuffer& buffer);

// ---- Systems ------------------------------------------------------------------------------------

// "diag.clearGizmos" (First): empties the frame layer.
void clearGizmos(korrin::Res<gizmoBuffer>* buffer);
// "diag.clearFixedGizmos" (FixedFirst): empties the fixed layer.
void clearFixedGizmos(korrin::Res<gizmoBuffer>* buffer);
// "diag.gizmos3D" (Render, inside the 3D camera pass): both layers' 3D lines while a 3D pass is open.
void gizmos3D(korrin::Res<gizmoBuffer>* buffer, korrin::Res<render::View3D>* view);
// "diag.gizmos2D" (Render, inside the 2D world camera pass): both layers' 2D lines while it is open.
void gizmos2D(korrin::Res<gizmoBuffer>* buffer, korrin::Res<render::View2D>* view);
// "diag.overlay" (Render, "render.Draw2D"): advances the smoothed frame time and draws the panel.
void overlay(korrin::Res<korrin::Time>* time, korrin::Query0Where<>* entities, korrin::Res<Stats>* stats,
             korrin::Res<gizmoBuffer>* buffer, korrin::Local<frameTimes>* state);

}  // namespace korrin::diag
