// Map frames, their projection and drawing, and the small helpers of the map screens.
#include "game/paper/mapdraw.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "game/env/terrain.h"
#include "korrin/platform/math.h"

namespace game {

namespace {

constexpr float rad2deg = 57.29577951308232f;

rl::Color withAlpha(rl::Color c, unsigned char a) { return {c.r, c.g, c.b, a}; }

// A filled square of `side` pixels centred on `at`, turned by `deg`.
void square(const painter& p, rl::Vector2 at, float side, float deg, rl::Color c) {
  p.out->rectPro({at.x, at.y, side, side}, {side / 2, side / 2}, deg, c);
}

}  // namespace

// ---- Frames -------------------------------------------------------------------------------------

rl::Vector2 mapFrame::upward() const { return up.x == 0 && up.y == 0 ? rl::Vector2{0, -1} : up; }

// Turns up a quarter turn clockwise on screen: the default (0, −1) gives (1, 0).
rl::Vector2 mapFrame::rightward() const {
  const rl::Vector2 u = upward();
  return {-u.y, u.x};
}

// Any up other than (0, −1) counts as turned; a zero up reads as (0, −1) and so does not.
bool mapFrame::turned() const {
  const rl::Vector2 u = upward();
  return u.x != 0 || u.y != -1;
}

// Rotates a world direction so that up points to the top of the screen. With the default up, (0,
// −1) maps to (0, −1) and (1, 0) maps to (1, 0).
rl::Vector2 mapFrame::screenDir(rl::Vector2 v) const {
  const rl::Vector2 u = upward();
  return {u.x * v.y - u.y * v.x, -(u.x * v.x + u.y * v.y)};
}

rl::Vector2 mapFrame::toScreen(rl::Vector2 p) const {
  const rl::Vector2 u = upward(), m = middle();
  const rl::Vector2 d{p.x - at.x, p.y - at.y};
  // Offsets from the frame's centre point, rotates as screenDir does, scales, then places about
  // middle().
  return {m.x + scale * (u.x * d.y - u.y * d.x), m.y - scale * (u.x * d.x + u.y * d.y)};
}

rl::Vector2 mapFrame::toWorld(rl::Vector2 s) const {
  const rl::Vector2 u = upward(), m = middle();
  const float a = (s.x - m.x) / scale, b = -(s.y - m.y) / scale;
  // Reverses toScreen exactly only when up has length 1.
  return {at.x + u.x * b - u.y * a, at.y + u.y * b + u.x * a};
}

void mapFrame::draw(const painter& p, worldMap& m) const {
  p.fill(screen, mapFringe);
  if (turned()) {
    drawTurned(p, m);
    return;
  }
  // Half the frame's diagonal in world units, so the fetch radius covers every corner at any turn.
  const float half = std::hypot(screen.width, screen.height) / 2 / scale;
  for (const mark& k : m.marksNear(at, half + 1 / scale)) {
    const rl::Vector2 tl = toScreen({k.r.x, k.r.y});
    const rl::Rectangle r = clip({tl.x, tl.y, k.r.width * scale, k.r.height * scale}, screen);
    // clip yields a negative size for marks outside the frame, so those are skipped. Slivers that
    // remain are widened to at least one pixel.
    if (r.width > 0 && r.height > 0)
      p.fill({r.x, r.y, std::max(r.width, 1.0f), std::max(r.height, 1.0f)}, k.c);
  }
}

void mapFrame::drawTurned(const painter& p, worldMap& m) const {
  const rl::Vector2 u = upward();
  // Rotation in degrees from up: (0, −1) gives 0 and (1, 0) gives −90.
  const float angle = std::atan2(-u.x, -u.y) * rad2deg;
  const float half = std::hypot(screen.width, screen.height) / 2 / scale;
  for (const mark& k : m.marksNear(at, 1 / scale + half)) {
    const rl::Vector2 c{k.r.x + k.r.width / 2, k.r.y + k.r.height / 2};
    const float h = std::sqrt(k.r.width * k.r.width / 4 + k.r.height * k.r.height / 4);
    // Skips marks whose nearest possible point, the centre distance minus half the diagonal, lies
    // beyond the frame's reach.
    if (std::hypot(c.x - at.x, c.y - at.y) - h > half) continue;
    const rl::Vector2 s = toScreen(c);
    const float w = std::max(k.r.width * scale, 1.0f), hh = std::max(k.r.height * scale, 1.0f);
    p.out->rectPro({s.x, s.y, w, hh}, {w / 2, hh / 2}, angle, k.c);
  }
}

void mapFrame::drawRoads(const painter& p, float width) const {
  for (const road& rd : roads()) {
    if (!rd.paint) continue;
    // The stroke is at least `width` pixels, or the road's true width at this scale if that is
    // wider.
    const float line = std::max(width, 2 * rd.half * scale);
    for (std::size_t i = 1; i < rd.points.size(); ++i) {
      const clipped c = clipSegment(toScreen(rd.points[i - 1]), toScreen(rd.points[i]), screen);
      if (c.ok) p.stroke(c.a, c.b, line, mapRoad);
    }
  }
}

void mapFrame::drawLabels(const painter& p, const float (&sizes)[3],
                          std::span<const rl::Rectangle> clear) const {
  // Tiers are placed in the order seat, route, spot, so earlier tiers claim space and later labels
  // that would collide are dropped. At most 32 labels are kept.
  const float dot = 0.4f * sizes[int(tier::spot)] * p.s, gap = labelGap * p.s;
  std::array<rl::Rectangle, 32> taken{};
  std::size_t count = 0;
  for (tier t : {tier::seat, tier::route, tier::spot}) {
    for (const label& l : places()) {
      if (l.tier != t) continue;
      const rl::Vector2 q = toScreen(l.at);
      if (!contains(screen, q)) continue;
      const float size = sizes[int(t)];
      const rl::Vector2 m = p.measure(l.name.data(), size, weight::sansSemi);
      float x = q.x - m.x / 2;
      // Route labels are centred on their point; the other tiers sit just above their dot.
      float y = t == tier::route ? q.y - m.y / 2 : q.y - dot - m.y;
      x = std::min(std::max(x, screen.x), screen.x + screen.width - m.x);
      y = std::min(std::max(y, screen.y), screen.y + screen.height - m.y);
      // On whole pixels, as the painter draws texts, so that the gap kept is the gap seen.
      x = std::round(x);
      y = std::round(y);
      // With its shadow, one pixel (at least) right and down, the text covers a little more.
      const float ink = std::max(1.0f, p.s);
      const rl::Rectangle box{x, y, m.x + ink, m.y + ink};
      // Two labels keep a gap between them: half of it round each.
      const rl::Rectangle spaced = inset(box, -gap / 2, -gap / 2);
      bool overlaps = false;
      for (std::size_t i = 0; i < count && !overlaps; ++i)
        overlaps = rl::CheckCollisionRecs(spaced, taken[i]);
      // The cleared areas are tested against the unpadded box, so a label may come right up to
      // them.
      for (const rl::Rectangle& c : clear) overlaps = overlaps || rl::CheckCollisionRecs(box, c);
      if (overlaps || count == taken.size()) continue;
      taken[count++] = spaced;
      if (t != tier::route) {
        // Seat dots are 1.4 times larger. The shadow square extends one pixel beyond the dot on
        // each side.
        const float d = t == tier::seat ? 1.4f * dot : dot;
        p.fill({q.x - d / 2 - 1, q.y - d / 2 - 1, d + 2, d + 2}, mapShadow);
        p.fill({q.x - d / 2, q.y - d / 2, d, d}, t == tier::seat ? colAccent : colText);
      }
      const float sh = std::max(1.0f, p.s);
      p.text(l.name.data(), {x + sh, y + sh}, size, weight::sansSemi, mapShadow);
      p.text(l.name.data(), {x, y}, size, weight::sansSemi, t == tier::route ? colMuted : colText);
    }
  }
}

void mapFrame::drawRoute(const painter& p, const mapRoute& r, rl::Vector2 from, float line,
                         float size) const {
  if (!r.marked) return;
  drawRouteLine(p, r, from, line);
  destMark(p, routeMark(r, size).first, size);
}

void mapFrame::drawRouteLine(const painter& p, const mapRoute& r, rl::Vector2 from, float line) const {
  if (!r.marked) return;
  const rl::Vector2 a = toScreen(from), b = toScreen(r.dest);
  if (const clipped c = clipSegment(a, b, screen); c.ok) p.stroke(c.a, c.b, line, withAlpha(colDest, 150));
}

// Inside the frame, less `size` of padding, the mark sits on the destination. Otherwise it is
// pinned to the padded edge in the destination's direction from the middle. The flag is false only
// when no route is marked.
std::pair<rl::Vector2, bool> mapFrame::routeMark(const mapRoute& r, float size) const {
  if (!r.marked) return {{}, false};
  const rl::Vector2 b = toScreen(r.dest);
  if (within(screen, b, size)) return {b, true};
  const rl::Vector2 m = middle();
  return {edgePoint(screen, rl::Vector2Normalize({b.x - m.x, b.y - m.y}), size), true};
}

// ---- Rectangles and lines -----------------------------------------------------------------------

rl::Rectangle clip(rl::Rectangle r, rl::Rectangle to) {
  // Gives a negative width or height when the rectangles do not overlap; callers test for that.
  const float left = std::max(r.x, to.x), right = std::min(r.x + r.width, to.x + to.width);
  const float top = std::max(r.y, to.y), bottom = std::min(r.y + r.height, to.y + to.height);
  return {left, top, right - left, bottom - top};
}

bool within(rl::Rectangle r, rl::Vector2 p, float pad) {
  return p.x >= r.x + pad && p.x <= r.x + r.width - pad && p.y >= r.y + pad && p.y <= r.y + r.height - pad;
}

bool contains(rl::Rectangle r, rl::Vector2 p) { return within(r, p, 0); }

// Liang–Barsky clipping narrows the segment's parameter range [t0, t1] edge by edge. For a = (−10,
// 5), b = (10, 5) against (0, 0, 20, 20), the left edge sets t0 = 0.5 and the right edge gives
// 1.5, so t1 stays 1. The result runs from (0, 5) to (10, 5).
clipped clipSegment(rl::Vector2 a, rl::Vector2 b, rl::Rectangle r) {
  const rl::Vector2 d{b.x - a.x, b.y - a.y};
  float t0 = 0, t1 = 1;
  const float pq[4][2] = {
      {-d.x, a.x - r.x}, {d.x, r.x + r.width - a.x}, {-d.y, a.y - r.y}, {d.y, r.y + r.height - a.y}};
  for (const auto& [pp, q] : pq) {
    if (pp == 0) {
      // A segment parallel to an edge and outside it can never cross the rectangle.
      if (q < 0) return {};
      continue;
    }
    const float t = q / pp;
    if (pp < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return {};
  }
  return {{a.x + t0 * d.x, a.y + t0 * d.y}, {a.x + t1 * d.x, a.y + t1 * d.y}, true};
}

rl::Vector2 edgePoint(rl::Rectangle r, rl::Vector2 dir, float pad) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const rl::Vector2 mid{r.x + r.width / 2, r.y + r.height / 2};
  const float hw = r.width / 2 - pad, hh = r.height / 2 - pad;
  // For r = (0, 0, 200, 100), pad 10 and dir (1, 0): tx = 90 and ty is infinite, giving (190, 50).
  // A zero direction returns the middle.
  const float tx = dir.x == 0 ? inf : hw / std::abs(dir.x);
  const float ty = dir.y == 0 ? inf : hh / std::abs(dir.y);
  const float t = std::min(tx, ty);
  if (std::isinf(t)) return mid;
  return {mid.x + dir.x * t, mid.y + dir.y * t};
}

// ---- Texts and headings -------------------------------------------------------------------------

std::string distance(float m) {
  if (m < 100) return fmt::format("{:.0f} m", double(m));
  // Rounds to tens below 995. From 995 on, the tens would round to "1000 m", so kilometres take
  // over: 995 reads "1.0 km".
  if (m < 995) return fmt::format("{:.0f} m", std::round(double(m) / 10) * 10);
  return fmt::format("{:.1f} km", double(m) / 1000);
}

float heading(rl::Vector3 forward) {
  // Yields 0 for forward (0, 0, −1) and 90 for (1, 0, 0), kept within [0, 360).
  float d = std::atan2(forward.x, -forward.z) * rad2deg;
  if (d < 0) d += 360;
  return d + 0.0f;  // never −0, which would read "-00"
}

// ---- The player ---------------------------------------------------------------------------------

rl::Vector2 facingOf(rl::Quaternion root, rl::Quaternion body) {
  // A zero quaternion is the identity.
  auto unit = [](rl::Quaternion q) {
    return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0 ? rl::Quaternion{0, 0, 0, 1} : q;
  };
  const rl::Vector3 v =
      rl::Vector3RotateByQuaternion({0, 0, 1}, rl::QuaternionMultiply(unit(root), unit(body)));
  const float l = std::sqrt(v.x * v.x + v.z * v.z);
  if (l > 0.0001f) return {v.x / l, v.z / l};
  return {0, 1};
}

rl::Vector3 looking(const korrin::render::View3D* v, rl::Vector3 steered) {
  // Uses the active camera's full normalised view direction, unless it looks almost straight up or
  // down.
  if (v == nullptr || !v->Active) return steered;
  const rl::Vector3 d = v->Camera.target - v->Camera.position;
  if (std::sqrt(d.x * d.x + d.z * d.z) <= 0.0001f) return steered;
  return rl::Vector3Normalize(d);
}

// ---- Marks --------------------------------------------------------------------------------------

void you(const painter& p, rl::Vector2 at, rl::Vector2 dir, float size) {
  // The tip is `size` ahead and the back 0.6 size behind, with the wings 0.7 size to each side.
  // The four strokes form an arrowhead notched at its centre.
  const rl::Vector2 tip{at.x + dir.x * size, at.y + dir.y * size};
  const rl::Vector2 back{at.x - dir.x * 0.6f * size, at.y - dir.y * 0.6f * size};
  const rl::Vector2 side{-dir.y * 0.7f * size, dir.x * 0.7f * size};
  const rl::Vector2 left{back.x + side.x, back.y + side.y}, right{back.x - side.x, back.y - side.y};
  p.circle(at.x, at.y, 0.95f * size, youDisc);
  const float t = std::max(2.0f, 0.32f * size);
  p.stroke(left, tip, t, colAccent);
  p.stroke(right, tip, t, colAccent);
  p.stroke(left, at, t, colAccent);
  p.stroke(right, at, t, colAccent);
}

rl::Rectangle youBox(rl::Vector2 at, float size) {
  // The tip reaches `size` from `at`, the disc 0.95 size, the strokes half their width past both.
  const float half = size + std::max(2.0f, 0.32f * size) / 2;
  return {at.x - half, at.y - half, 2 * half, 2 * half};
}

rl::Rectangle destMarkBox(rl::Vector2 at, float size) {
  // The shadow square of side 1.35 size, turned 45 degrees: half its diagonal either way.
  const float half = 1.35f * size * 0.70710678f;
  return {at.x - half, at.y - half, 2 * half, 2 * half};
}

void destMark(const painter& p, rl::Vector2 at, float size) {
  // Three nested squares turned 45 degrees: a shadow, the destination colour, and a small shadow
  // core.
  square(p, at, 1.35f * size, 45, destShadow);
  square(p, at, size, 45, colDest);
  square(p, at, 0.3f * size, 45, destShadow);
}

}  // namespace game
