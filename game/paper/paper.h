// game/paper/paper.h: the paper painter: scale, fonts, text in boxes and the pieces of paper forms
// (part of the paper interface).
//
// A `painter` is a plain value made afresh by every drawing system from the font cache and the
// window. It fixes one scale for the frame (pixels per design unit), picks a rasterised font per
// weight and quantised pixel size, fits text into boxes and draws sheets, headers, fields, tick
// choices, key caps, chevrons and strokes. Sizes are design points (the painter multiplies them by
// `s`); positions and rectangles are window pixels.
#pragma once

#include <cstdint>

#include "game/paper/draw2d.h"
#include "game/paper/fonts.h"
#include "game/paper/form.h"
#include "korrin/window/window.h"

namespace game {

// ---- Palette ------------------------------------------------------------------------------------

inline constexpr rl::Color ledgerPaper{236, 227, 207, 255};  // paper sheet
inline constexpr rl::Color ledgerInk{46, 48, 43, 255};       // titles, values, boxes
inline constexpr rl::Color ledgerMuted{107, 106, 94, 255};   // small labels
inline constexpr rl::Color ledgerRule{150, 157, 143, 160};   // ruled lines
inline constexpr rl::Color paperEdge{204, 192, 166, 255};    // sheet edge
inline constexpr rl::Color paperShadow{0, 0, 0, 90};         // sheet shadow
inline constexpr rl::Color paperGrain{120, 104, 78, 255};    // grain specks (alpha replaced)
inline constexpr rl::Color tickInk{38, 58, 128, 255};        // hand-drawn tick
inline constexpr rl::Color highlighter{255, 200, 80, 120};   // behind the focused entry
inline constexpr rl::Color colText{245, 240, 232, 255};      // bright text on dark plates and key caps
inline constexpr rl::Color colMuted{178, 168, 156, 255};     // muted HUD text
inline constexpr rl::Color colOnLight{28, 22, 16, 255};      // dark HUD text over the world
inline constexpr rl::Color colAccent{255, 184, 82, 255};     // HUD highlights
inline constexpr rl::Color colPanel{16, 13, 11, 214};        // dark HUD plates

// Horizontal placement of a text in its box.
enum class align : std::uint8_t { left = 0, centre = 1, right = 2 };

// The least size of a field's value (design points, 11 px at 1280 × 720): a longer value scrolls
// rather than shrink below it.
inline constexpr float readableSize = 12;

// ---- Painter ------------------------------------------------------------------------------------

// A font and the size to draw it at (pixels).
struct sizedFont {
  const rl::Font* font = nullptr;
  float size = 0;
};

// The drawing kit of one frame.
struct painter {
  uiFonts* fonts = nullptr;  // the font cache
  float s = 1;               // pixels per design unit
  float dpi = 1;             // the window's DPI scale (x)
  Draw2D* out = nullptr;     // where drawing goes

  // A design length in pixels.
  float px(float pt) const { return pt * s; }
  // The font for `size` points in weight w: drawn at round(size × s), rasterised at the DPI's
  // density quantised up (steps of 8 above 64 px, 4 above 32, 2 above 16).
  sizedFont font(float size, weight w) const;
  // The size of a text at `size` points (pixels).
  rl::Vector2 measure(const char* text, float size, weight w) const;
  // A text from pos (rounded to whole pixels).
  void text(const char* text, rl::Vector2 pos, float size, weight w, rl::Color c) const;
  // A text fitted into r (shrunk down to 9 points at least) and aligned; always centred vertically.
  void textIn(const char* text, rl::Rectangle r, float size, weight w, rl::Color c, align a) const;
  // A value being typed, left-aligned and centred vertically in r: shrunk down to `least` points
  // at most, and past that shown from "…" and as much of its end as fits, so the end being typed
  // stays in view and nothing is drawn outside r.
  void textEnd(const char* text, rl::Rectangle r, float size, float least, weight w, rl::Color c) const;
  // A message at `size` points, wrapped at spaces into lines of r's width from r's top (a word
  // wider than r, such as a long path, is broken after a '/' or where it must be). It never
  // shrinks: lines that would pass r's bottom are left out, the last one drawn ending in "…".
  // Returns the y below the last line drawn (px).
  float paragraph(const char* text, rl::Rectangle r, float size, weight w, rl::Color c) const;
  // The distance between the tops of two lines of a paragraph at `size` points (px).
  float lineStep(float size) const;
  // A key cap with its top-left at pos; returns its width (px).
  float keycap(const char* key, rl::Vector2 pos, float size) const;
  // The key cap's width and height (px).
  rl::Vector2 keycapSize(const char* key, float size) const;
  // An arrow head in r pointing right (dir +1) or left (dir -1).
  void chevron(rl::Rectangle r, int dir, rl::Color c) const;
  // A line from a to b, `thick` pixels wide.
  void stroke(rl::Vector2 a, rl::Vector2 b, float thick, rl::Color c) const;
  // The dark veil behind the title form: full on the left 30 %, fading out to the right edge.
  void shade(float width, float height, int alpha) const;
  // The dark plate behind HUD read-outs.
  void panel(rl::Rectangle r) const;
  // A sheet of paper with shadow, grain, edge and (when tall enough) binder holes.
  void paper(rl::Rectangle r) const;
  // Issuer line, number box, title and double rule; returns the y below the header.
  float formHeader(rl::Rectangle r, const char* issuer, const char* number, const char* title,
                   float titleSize) const;
  // A labelled value with its rule; a value too long for the row shows its end (`textEnd`).
  void field(rl::Rectangle r, const char* label, const char* value) const;
  // An entry as a tick box with its label; `hot` marks and ticks it.
  void tickChoice(rl::Rectangle r, const char* label, bool hot) const;
  // A rectangle's border, `t` pixels thick, inside r.
  void outline(rl::Rectangle r, float t, rl::Color c) const;
  // A disc at (x, y) rounded to whole pixels.
  void circle(float x, float y, float radius, rl::Color c) const;
  // A filled rectangle.
  void fill(rl::Rectangle r, rl::Color c) const;
};

// ---- Functions ----------------------------------------------------------------------------------

// The form scale for a window of width × height pixels at display scale d (1 when 0 or less):
// d × clamp(min(height / d / 760, width / d / 1150), 0.7, 1.6).
float uiScale(int width, int height, float d);
// The form scale of the window resource.
float uiScale(const korrin::window::Window& window);

// A painter for the window, drawing through `out` (in the game, an `RlDraw2D` of the system that
// paints).
painter newPainter(uiFonts& fonts, const korrin::window::Window& window, Draw2D& out);

// The pixel size a font is rasterised at for a draw size f (px) at DPI scale dpi: ceil(max(dpi, 1)
// × f), quantised up in steps of 8 above 64 px, 4 above 32 and 2 above 16.
int rasterSize(float f, float dpi);

// r grown (negative) or shrunk (positive) by dx and dy on each side.
rl::Rectangle inset(rl::Rectangle r, float dx, float dy);

// The entries of page s as tick choices in the layout's buttons; `focus` the entries' own index.
void paperChoices(const painter& p, const layout& l, screen s, int focus);

// Paints page kind s (title, pause, controls and the contract offer; nothing for other kinds) in
// layout l with the focused position `focus`.
void drawForm(const painter& p, const layout& l, screen s, int focus);

// The controls card's lines: key labels (up to two) and a description.
struct binding {
  const char* keys[2] = {nullptr, nullptr};
  const char* description = "";
};
// The 15 lines of the controls card, in order.
const binding (&bindings())[bindingCount];

}  // namespace game
