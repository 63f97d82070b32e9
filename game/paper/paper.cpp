// The paper painter: scale, fonts, text and the pieces of a paper form.
#include "game/paper/paper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "game/env/terrain.h"

namespace game {

// The scale is the smaller of the two fits, height / d against 760 and width / d against 1150,
// clamped to 0.7..1.6 and then multiplied by d; a d of zero or below counts as 1. Example:
// 1920×1080 at d = 1 gives 1080/760 ≈ 1.42 against 1920/1150 ≈ 1.67, so the scale is 1.42.
float uiScale(int width, int height, float d) {
  if (d <= 0) d = 1;
  float fit = std::min(static_cast<float>(height) / d / 760.0f, static_cast<float>(width) / d / 1150.0f);
  return d * std::clamp(fit, 0.7f, 1.6f);
}

// Uses the window's own Scale as d.
float uiScale(const korrin::window::Window& window) {
  return uiScale(window.Width, window.Height, window.Scale);
}

// The painter holds the fonts and the output by pointer, so both must outlive it; the DPI factor
// is the window's horizontal one.
painter newPainter(uiFonts& fonts, const korrin::window::Window& window, Draw2D& out) {
  return painter{&fonts, uiScale(window), rl::GetWindowScaleDPI().x, &out};
}

// Rounds the physical pixel size up to a step that grows with size (1 up to 16 px, 2 up to 32, 4
// up to 64, 8 above), so nearby sizes share one raster. Example: f = 21 at dpi 1.5 gives
// ceil(31.5) = 32, step 2, size 32; 70 gives step 8 and size 72.
int rasterSize(float f, float dpi) {
  int px = static_cast<int>(std::ceil(std::max(dpi, 1.0f) * f));
  int step = px > 64 ? 8 : px > 32 ? 4 : px > 16 ? 2 : 1;
  return (px + step - 1) / step * step;
}

// Shrinks r by dx on the left and right and by dy on the top and bottom; negative values grow it.
rl::Rectangle inset(rl::Rectangle r, float dx, float dy) {
  return {r.x + dx, r.y + dy, r.width - 2 * dx, r.height - 2 * dy};
}

// The logical size times the scale is rounded to whole pixels: the font is fetched at that size's
// raster for the DPI but drawn at the rounded size.
sizedFont painter::font(float size, weight w) const {
  float f = std::round(size * s);
  return {&fonts->get(w, rasterSize(f, dpi)), f};
}

// Measures at the same rounded size and zero spacing that `text` draws with, so measurements match
// what is drawn.
rl::Vector2 painter::measure(const char* t, float size, weight w) const {
  sizedFont f = font(size, w);
  return rl::MeasureTextEx(*f.font, t, f.size, 0);
}

// The position is rounded to whole pixels.
void painter::text(const char* t, rl::Vector2 pos, float size, weight w, rl::Color c) const {
  sizedFont f = font(size, w);
  out->text(*f.font, t, {std::round(pos.x), std::round(pos.y)}, f.size, 0, c);
}

// Text too wide for r first shrinks in proportion to the overflow, then in 0.5 steps, but never
// below 9; at 9 it may still overflow r.
void painter::textIn(const char* t, rl::Rectangle r, float size, weight w, rl::Color c, align a) const {
  rl::Vector2 m = measure(t, size, w);
  if (m.x > r.width && size > 9) {
    size = std::max(9.0f, size * r.width / m.x);
    m = measure(t, size, w);
    while (size > 9 && m.x > r.width) {
      size = std::max(9.0f, size - 0.5f);
      m = measure(t, size, w);
    }
  }
  float x = r.x;
  if (a == align::centre) x = r.x + (r.width - m.x) / 2;
  if (a == align::right) x = r.x + r.width - m.x;
  text(t, {x, r.y + (r.height - m.y) / 2}, size, w, c);
}

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
bool leadByte(char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }

// The byte offset of the character after the one at i.
std::size_t nextChar(std::string_view t, std::size_t i) {
  ++i;
  while (i < t.size() && !leadByte(t[i])) ++i;
  return i;
}

}  // namespace

// Shrinks like `textIn` but only down to `least`; text that still does not fit keeps its end and
// is drawn as "…" followed by the tail.
void painter::textEnd(const char* t, rl::Rectangle r, float size, float least, weight w, rl::Color c) const {
  // The text is drawn from a whole pixel: the room is what is left of r from there.
  const float x = std::round(r.x);
  const float room = r.x + r.width - x;
  rl::Vector2 m = measure(t, size, w);
  if (m.x > room && size > least) {
    size = std::max(least, size * room / m.x);
    m = measure(t, size, w);
    while (size > least && m.x > room) {
      size = std::max(least, size - 0.5f);
      m = measure(t, size, w);
    }
  }
  const float y = r.y + (r.height - m.y) / 2;
  if (m.x <= room) {
    text(t, {x, y}, size, w, c);
    return;
  }
  // Scrolled to the end: the longest tail that fits after "…". Tails only get narrower further in,
  // so the first one that fits is found by halving.
  const std::string_view all(t);
  const float dots = measure("…", size, w).x;
  std::size_t lo = 0, hi = all.size();  // the tail from hi fits (the empty one always does)
  // Invariant: the tail from hi fits, and no character start below lo gives a fitting tail; each
  // pass tries the first character start at or after the middle.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    while (mid < hi && !leadByte(all[mid])) ++mid;
    // Every start between mid and hi was skipped, so lo itself is tried; either branch then
    // narrows the range, which keeps the loop finite.
    if (mid == hi) mid = lo;  // lo is the only character start left to try
    // t + mid is still the null-terminated C string, so the tail can be measured without a copy.
    if (dots + measure(t + mid, size, w).x <= room) {
      hi = mid;
    } else {
      lo = nextChar(all, mid);
    }
  }
  const std::string shown = "…" + std::string(all.substr(hi));
  text(shown.c_str(), {x, y}, size, w, c);
}

// The step is 1.25 times the rounded pixel size, rounded again. Example: size 16 at s = 1.5 gives
// 24 px and a step of 30.
float painter::lineStep(float size) const { return std::round(1.25f * std::round(size * s)); }

// Returns the y of the bottom of the last drawn line, or r.y when the text has no lines.
float painter::paragraph(const char* t, rl::Rectangle r, float size, weight w, rl::Color c) const {
  const std::string_view all(t);
  const float x = std::round(r.x);
  const float room = r.x + r.width - x;
  auto width = [&](std::string_view part) { return measure(std::string(part).c_str(), size, w).x; };
  // Lines from greedy filling, word by word; a word too wide for a line of its own is broken after
  // its last '/' that leaves a fitting head, or at its last fitting character.
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < all.size()) {
    // A newline always ends the line, even an empty one, so blank lines are kept.
    if (all[i] == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      ++i;
      continue;
    }
    // Runs of spaces collapse: words are rejoined with a single space.
    if (all[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = all.find_first_of(" \n", i);
    if (end == std::string_view::npos) end = all.size();
    std::string_view word = all.substr(i, end - i);
    i = end;
    while (!word.empty()) {
      const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (width(joined) <= room) {
        line = joined;
        break;
      }
      // A word that does not fit after the current line ends that line and is tried again on an
      // empty one.
      if (!line.empty()) {
        lines.push_back(std::move(line));
        line.clear();
        continue;
      }
      // The word alone is too wide: its longest fitting head, at least one character.
      std::size_t head = nextChar(word, 0);
      for (std::size_t k = head; k < word.size();) {
        const std::size_t n = nextChar(word, k);
        if (width(word.substr(0, n)) > room) break;
        head = k = n;
      }
      // A path breaks after a '/' in the head's second half, so each line ends a folder's name.
      if (const std::size_t slash = word.substr(0, head).rfind('/');
          slash != std::string_view::npos && slash + 1 < head && 2 * (slash + 1) >= head)
        head = slash + 1;
      lines.emplace_back(word.substr(0, head));
      word.remove_prefix(head);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  if (lines.empty()) return r.y;

  // Counts the lines whose top plus one line height fits in r, but always at least one. Example:
  // height 100, f 24 and step 30 give tops 0, 30 and 60 (60 + 24 = 84), while 90 + 24 = 114 stops,
  // so 3 lines are shown.
  const float f = std::round(size * s), step = lineStep(size);
  std::size_t fit = 1;
  while (fit < lines.size() && static_cast<float>(fit) * step + f <= r.height) ++fit;
  if (fit < lines.size()) {
    // The last line shown says that more was left out.
    std::string& last = lines[fit - 1];
    // Drops whole characters from the end until the ellipsis fits; the line may end as "…" alone.
    while (!last.empty() && width(last + "…") > room) {
      std::size_t k = last.size() - 1;
      while (k > 0 && !leadByte(last[k])) --k;
      last.resize(k);
    }
    last += "…";
    lines.resize(fit);
  }
  for (std::size_t k = 0; k < lines.size(); ++k)
    text(lines[k].c_str(), {x, r.y + static_cast<float>(k) * step}, size, w, c);
  return r.y + static_cast<float>(lines.size() - 1) * step + f;
}

// The cap's height is 1.7 × size × s; its width is the label plus 14·s of padding, never less than
// the height, so short keys come out square.
rl::Vector2 painter::keycapSize(const char* key, float size) const {
  const float h = 1.7f * size * s;
  return {std::max(measure(key, size, weight::sansSemi).x + 14 * s, h), h};
}

// Draws a light rim b wide around a dark face, and returns the cap's width so callers can advance
// past it.
float painter::keycap(const char* key, rl::Vector2 pos, float size) const {
  const float b = std::max(1.0f, s);
  const rl::Vector2 k = keycapSize(key, size);
  const rl::Rectangle cap{pos.x, pos.y, k.x, k.y};
  fill(cap, rl::Color{255, 255, 255, 80});
  fill(inset(cap, b, b), rl::Color{58, 52, 46, 255});
  textIn(key, cap, size, weight::sansSemi, colText, align::centre);
  return k.x;
}

// Two strokes meet at the tip ctr.x + dx, so dir +1 points right and -1 points left; the dot at
// the tip rounds off the joint.
void painter::chevron(rl::Rectangle r, int dir, rl::Color c) const {
  rl::Vector2 ctr{r.x + r.width / 2, r.y + r.height / 2};
  float k = 0.2f * std::min(r.width, r.height);
  float dx = static_cast<float>(dir) * k / 2;
  float t = std::max(1.5f, 2.4f * s);
  stroke({ctr.x - dx, ctr.y - k}, {ctr.x + dx, ctr.y}, t, c);
  stroke({ctr.x - dx, ctr.y + k}, {ctr.x + dx, ctr.y}, t, c);
  out->circle(static_cast<int>(ctr.x + dx), static_cast<int>(ctr.y), t / 2, c);
}

// A rectangle len long and thick wide is rotated about a, with its origin at half the thickness so
// the line is centred on a→b.
void painter::stroke(rl::Vector2 a, rl::Vector2 b, float thick, rl::Color c) const {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::sqrt(dx * dx + dy * dy);
  float deg = std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float>;
  out->rectPro({a.x, a.y, len, thick}, {0, thick / 2}, deg, c);
}

// Strips 2 px wide at full alpha over the first 30% of the width, then fading with a smoothstep
// curve to 0 at the right edge.
void painter::shade(float width, float height, int alpha) const {
  int w = static_cast<int>(width);
  for (int x = 0; x < w; x += 2) {
    float t = std::clamp((static_cast<float>(x) / width - 0.3f) / 0.7f, 0.0f, 1.0f);
    auto a =
        static_cast<unsigned char>(static_cast<int>(static_cast<float>(alpha) * (1 - t * t * (3 - 2 * t))));
    out->rect({static_cast<float>(x), 0, 2, static_cast<float>(static_cast<int>(height) + 1)},
              rl::Color{12, 9, 7, a});
  }
}

void painter::panel(rl::Rectangle r) const { fill(r, colPanel); }

void painter::fill(rl::Rectangle r, rl::Color c) const { out->rect(r, c); }

// All four strips lie inside r.
void painter::outline(rl::Rectangle r, float t, rl::Color c) const {
  fill({r.x, r.y, r.width, t}, c);
  fill({r.x, r.y + r.height - t, r.width, t}, c);
  fill({r.x, r.y, t, r.height}, c);
  fill({r.x + r.width - t, r.y, t, r.height}, c);
}

void painter::circle(float x, float y, float radius, rl::Color c) const {
  out->circle(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)), radius, c);
}

// The shadow sits 6·s down and right, under the sheet; there is one grain fleck per 14·s square of
// area, with z above 0.8 giving a wider fleck.
void painter::paper(rl::Rectangle r) const {
  fill({r.x + 6 * s, r.y + 6 * s, r.width, r.height}, paperShadow);
  fill(r, ledgerPaper);
  int n = static_cast<int>(r.width * r.height / ((14 * s) * (14 * s)));
  float sh = std::max(1.0f, s);
  for (int i = 0; i < n; ++i) {
    float u = lattice(i, 1, 39582), v = lattice(i, 2, 39582), z = lattice(i, 3, 39582);
    float sw = z > 0.8f ? (5 * z + 2) * s : sh;
    rl::Color g = paperGrain;
    g.a = static_cast<unsigned char>(static_cast<int>(10 + 22 * z));
    fill({r.x + u * (r.width - sw), r.y + v * (r.height - sh), sw, sh}, g);
  }
  outline(r, std::max(1.0f, s), paperEdge);
  // Binder holes are drawn only on sheets at least 160·s tall.
  if (r.height >= 160 * s) {
    circle(r.x + 14 * s, r.y + 0.22f * r.height, 5 * s, rl::Color{30, 26, 22, 200});
    circle(r.x + 14 * s, r.y + 0.78f * r.height, 5 * s, rl::Color{30, 26, 22, 200});
  }
}

// Returns the y just below the double rule, where the form's body starts; the number box is drawn
// only for a non-empty number.
float painter::formHeader(rl::Rectangle r, const char* issuer, const char* number, const char* title,
                          float titleSize) const {
  textIn(issuer, {r.x, r.y, 0.7f * r.width, 16 * s}, 11, weight::sansSemi, ledgerMuted, align::left);
  if (number != nullptr && *number != 0) {
    rl::Vector2 m = measure(number, 11, weight::typewriterBold);
    rl::Rectangle box{r.x + r.width - m.x - 14 * s, r.y - 2 * s, m.x + 14 * s, 20 * s};
    outline(box, std::max(1.0f, s), ledgerInk);
    textIn(number, box, 11, weight::typewriterBold, ledgerInk, align::centre);
  }
  textIn(title, {r.x, r.y + 22 * s, r.width, 1.25f * titleSize * s}, titleSize, weight::sansBlack, ledgerInk,
         align::left);
  float y1 = r.y + 22 * s + (6 + 1.25f * titleSize) * s;
  fill({r.x, y1, r.width, std::max(1.0f, s)}, ledgerInk);
  fill({r.x, y1 + 3 * s, r.width, std::max(1.0f, s)}, ledgerInk);
  return y1 + 12 * s;
}

// The label takes a 14·s strip; the value below it shrinks to `readableSize` at most and then
// keeps its end visible, followed by a one-pixel rule.
void painter::field(rl::Rectangle r, const char* label, const char* value) const {
  textIn(label, {r.x, r.y, r.width, 14 * s}, 10, weight::sansSemi, ledgerMuted, align::left);
  textEnd(value, {r.x, r.y + 14 * s, r.width, r.height - 16 * s}, 15, readableSize, weight::typewriter,
          ledgerInk);
  fill({r.x, r.y + r.height - s, r.width, std::max(1.0f, s)}, ledgerRule);
}

// The focused choice gets the highlighter band and a tick in its box.
void painter::tickChoice(rl::Rectangle r, const char* label, bool hot) const {
  if (hot) fill({r.x + 34 * s, r.y + 0.2f * r.height, r.width - 34 * s, 0.6f * r.height}, highlighter);
  float bx = r.x + 6 * s, by = r.y + (r.height - 18 * s) / 2;
  outline({bx, by, 18 * s, 18 * s}, std::max(1.0f, 1.5f * s), ledgerInk);
  if (hot) {
    stroke({bx + 3 * s, by + 9 * s}, {bx + 7.5f * s, by + 14 * s}, 2.5f * s, tickInk);
    stroke({bx + 7.5f * s, by + 14 * s}, {bx + 17 * s, by - 2 * s}, 2.5f * s, tickInk);
  }
  textIn(label, {r.x + 40 * s, r.y, r.width - 46 * s, r.height}, 18, weight::typewriterBold, ledgerInk,
         align::left);
  fill({r.x, r.y + r.height - std::max(1.0f, s), r.width, std::max(1.0f, s)}, ledgerRule);
}

// Entries and layout buttons are paired by index; drawing stops at whichever list is shorter.
void paperChoices(const painter& p, const layout& l, screen s, int focus) {
  std::span<const item> e = itemsOf(s);
  for (size_t i = 0; i < e.size() && i < l.buttons.size(); ++i)
    p.tickChoice(l.buttons[i], e[i].label, focus == static_cast<int>(i));
}

}  // namespace game
