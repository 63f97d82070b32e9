// The minimap, the compass, the full map and their input.
#include "game/paper/maps.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "game/env/terrain.h"
#include "game/paper/clock.h"
#include "game/paper/contract.h"
#include "game/paper/plates.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"

namespace game {

namespace {

rl::Color black(unsigned char a) { return {0, 0, 0, a}; }

// d − 360·n, n the integer nearest to d / 360 (halves away from zero): into −180..180.
float wrapDegrees(float d) { return d - 360 * std::round(d / 360); }

// A text centred on x with its top at y, over a black shadow offset by max(1, s).
void centredShadowed(const painter& p, const char* text, float x, float y, float size) {
  const rl::Vector2 m = p.measure(text, size, weight::sansSemi);
  const float sh = std::max(1.0f, p.s);
  p.text(text, {x - m.x / 2 + sh, y + sh}, size, weight::sansSemi, mapShadow);
  p.text(text, {x - m.x / 2, y}, size, weight::sansSemi, colText);
}

// The place along the border of `edge` nearest to `at` (a point of that border) where `clear`
// holds, found a pixel at a time both ways round the border; `at` when it holds nowhere.
template <typename Clear>
rl::Vector2 clearAlong(rl::Rectangle edge, rl::Vector2 at, Clear clear) {
  const float w = edge.width, h = edge.height, round = 2 * (w + h);
  if (w <= 0 || h <= 0) return at;
  // The border as one line from the top-left corner, clockwise.
  auto pointAt = [&](float t) -> rl::Vector2 {
    t = std::fmod(t, round);
    if (t < 0) t += round;
    if (t < w) return {edge.x + t, edge.y};
    if (t < w + h) return {edge.x + w, edge.y + (t - w)};
    if (t < 2 * w + h) return {edge.x + w - (t - w - h), edge.y + h};
    return {edge.x, edge.y + h - (t - 2 * w - h)};
  };
  if (clear(at)) return at;
  const float top = std::abs(at.y - edge.y), right = std::abs(at.x - edge.x - w);
  const float bottom = std::abs(at.y - edge.y - h), left = std::abs(at.x - edge.x);
  const float nearest = std::min({top, right, bottom, left});
  const float start = nearest == top      ? at.x - edge.x
                      : nearest == right  ? w + (at.y - edge.y)
                      : nearest == bottom ? w + h + (edge.x + w - at.x)
                                          : 2 * w + h + (edge.y + h - at.y);
  for (float k = 1; k <= round / 2; ++k)
    for (const float t : {start + k, start - k})
      if (const rl::Vector2 q = pointAt(t); clear(q)) return q;
  return at;
}

// The place nearest to `at` straight down, right, up or left, within `inside`, where `clear`
// holds, found a pixel at a time; `at` when it holds there or nowhere on those lines.
template <typename Clear>
rl::Vector2 clearNear(rl::Rectangle inside, rl::Vector2 at, Clear clear) {
  if (clear(at)) return at;
  for (float k = 1; k <= std::max(inside.width, inside.height); ++k)
    for (const rl::Vector2 q : {rl::Vector2{at.x, at.y + k}, rl::Vector2{at.x + k, at.y},
                                rl::Vector2{at.x, at.y - k}, rl::Vector2{at.x - k, at.y}})
      if (contains(inside, q) && clear(q)) return q;
  return at;
}

// The box of the heading written under the compass strip.
rl::Rectangle headingBox(rl::Rectangle strip, float s) {
  return {strip.x + strip.width / 2 - 30 * s, strip.y + strip.height + 4 * s, 60 * s, 18 * s};
}

}  // namespace

// ---- Layout -------------------------------------------------------------------------------------

rl::Rectangle fullMapRect(const painter& p, int width, int height) {
  const float m = fullMapMargin * p.s;
  return {m, m, float(width) - 2 * m, float(height) - 2 * m};
}

rl::Rectangle minimapRect(const painter& p) {
  return {minimapMargin * p.s, minimapMargin * p.s, minimapSize * p.s, minimapSize * p.s};
}

rl::Rectangle minimapFrameRect(const painter& p) {
  const float border = std::max(1.0f, 3 * p.s);
  return inset(minimapRect(p), -border, -border);
}

rl::Rectangle compassRect(const painter& p, int width) {
  const float w = compassWidth * p.s;
  return {(float(width) - w) / 2, 14 * p.s, w, 34 * p.s};
}

std::vector<rl::Rectangle> hudPanels(const painter& p, int width, int height,
                                     const std::optional<contractPoints>& jobs, const std::string& connection,
                                     const hudShown& shown) {
  const rl::Rectangle compass = compassRect(p, width);
  std::vector<rl::Rectangle> panels{minimapFrameRect(p),
                                    clockRect(p),
                                    compass,
                                    headingBox(compass, p.s),
                                    frameRateRect(p, height),
                                    connectionRect(p, height, connection)};
  if (jobs) {
    panels.push_back(accountSummaryRect(p, width));
    if (jobs->state == int(contractState::none)) panels.push_back(accountBadgeRect(p, width));
    if (jobs->state == int(contractState::ongoing)) panels.push_back(contractNoticeRect(p));
  }
  if (shown.driving) {
    panels.push_back(drivingPanelRect(p, width, height));
    panels.push_back(headlampKeyRect(p, height, connection, shown.headlamps));
  }
  if (!shown.promptKey.empty())
    panels.push_back(promptLineRect(p, height, shown.promptKey, shown.promptText));
  if (!shown.hint.empty()) panels.push_back(hintRect(p, height, shown.hint));
  if (!shown.note.empty()) panels.push_back(noteRect(p, height, shown.note, !shown.promptKey.empty()));
  if (shown.injured) panels.push_back(injuryNoticeRect(p, width, height));
  if (shown.testRows > 0) panels.push_back(testPanelRect(p, width, shown.testRows));
  return panels;
}

mapFrame fullMapFrame(const painter& p, const worldMap& m, int width, int height) {
  return {fullMapRect(p, width, height), m.at, m.zoom * p.s, {0, 0}};
}

// ---- The destination ----------------------------------------------------------------------------

mapRoute routeForContract(const contractPoints& c) {
  if (c.state == 0) return {c.offer, true, "Arrivals terminal"};
  if (c.state == 1) return {c.delivery, true, "Exchange delivery"};
  return {};
}

mapRoute contractRoute(const worldMap& m, const std::optional<contractPoints>& jobs) {
  const mapRoute own{m.dest, m.marked, {}};
  if (!jobs || m.marked) return own;
  const mapRoute target = routeForContract(*jobs);
  return target.marked ? target : own;
}

// ---- Drawing ------------------------------------------------------------------------------------

void drawDestination(const painter& p, const korrin::render::View3D* v, rl::Vector2 dest, rl::Vector2 at,
                     float y, int width, int height, std::span<const rl::Rectangle> panels) {
  if (v == nullptr || !v->Active) return;
  const float s = p.s;
  const rl::Vector3 point{dest.x, std::max(groundHeight(dest.x, dest.y), y - 1) + 2, dest.y};
  const rl::Camera3D& cam = v->Camera;
  const rl::Vector3 fwd = rl::Vector3Normalize(cam.target - cam.position);
  const rl::Vector3 right = rl::Vector3Normalize(rl::Vector3CrossProduct(fwd, cam.up));
  const rl::Vector3 up = rl::Vector3CrossProduct(right, fwd);
  const rl::Vector3 d = point - cam.position;
  const float depth = rl::Vector3DotProduct(fwd, d);
  const rl::Vector2 onScreen = rl::GetWorldToScreenEx(point, cam, width, height);
  const float pad = 40 * s;
  const rl::Rectangle window{0, 0, float(width), float(height)};
  const std::string text = distance(rl::Vector2Distance(dest, at));
  // Whether the marker at q meets none of the panels: the diamond, and the distance under it and
  // its shadow, placed as `centredShadowed` places them (on whole pixels).
  const rl::Vector2 m = p.measure(text.c_str(), 14, weight::sansSemi);
  const float sh = std::max(1.0f, s);
  auto clear = [&](rl::Vector2 q) {
    const float x = q.x - m.x / 2, y = q.y + 14 * s;
    const rl::Rectangle cover[3] = {destMarkBox(q, 14 * s),
                                    {std::round(x), std::round(y), m.x, m.y},
                                    {std::round(x + sh), std::round(y + sh), m.x, m.y}};
    for (const rl::Rectangle& c : cover)
      for (const rl::Rectangle& r : panels)
        if (rl::CheckCollisionRecs(c, r)) return false;
    return true;
  };
  rl::Vector2 markAt = onScreen;
  if (depth > 0.5f && within(window, onScreen, pad)) {
    // In view but where a panel hides the ground: beside the panel instead.
    markAt = clearNear(inset(window, pad, pad), onScreen, clear);
  } else {
    const float across = rl::Vector3DotProduct(right, d);
    rl::Vector2 dir{across, -rl::Vector3DotProduct(up, d)};
    // Behind the camera the projection mirrors: the arrow goes to the lower edge instead.
    if (depth <= 0.5f) dir.y = std::max(dir.y, std::abs(across) / 2 + 1);
    if (rl::Vector2Length(dir) < 0.0001f) dir = {0, 1};
    markAt = clearAlong(inset(window, pad, pad), edgePoint(window, rl::Vector2Normalize(dir), pad), clear);
  }
  destMark(p, markAt, 14 * s);
  centredShadowed(p, text.c_str(), markAt.x, markAt.y + 14 * s, 14);
}

void drawMinimap(const painter& p, worldMap& m, const mapRoute& route, rl::Vector2 at, rl::Vector2 facing,
                 rl::Vector2 looking) {
  const float s = p.s;
  const float size = minimapSize * s, margin = minimapMargin * s;
  p.fill(minimapFrameRect(p), colPanel);
  const float l = rl::Vector2Length(looking);
  const mapFrame f{{margin, margin, size, size},
                   at,
                   size / minimapRange,
                   l <= 0.0001f ? rl::Vector2{0, 0} : rl::Vector2{looking.x / l, looking.y / l}};
  p.out->scissor(int(margin), int(margin), int(std::ceil(size)), int(std::ceil(size)));
  f.draw(p, m);
  f.drawRoads(p, std::max(2.0f, 2 * s));
  static constexpr float sizes[3] = {12, 10, 10};
  // The labels are drawn over the route's line, which they may cross, and under the player arrow,
  // the north marker and the destination mark: a label under any of those is dropped, as one
  // under another label is.
  f.drawRouteLine(p, route, at, std::max(1.5f, 2 * s));
  const rl::Vector2 n = rl::Vector2Normalize(f.screenDir({0, -1}));
  const rl::Vector2 e = edgePoint(f.screen, n, 9 * s);
  const rl::Rectangle box{e.x - 8 * s, e.y - 8 * s, 16 * s, 16 * s};
  const auto [mark, marked] = f.routeMark(route, 10 * s);
  const rl::Rectangle keepClear[3] = {box, youBox(f.middle(), 5 * s), destMarkBox(mark, 10 * s)};
  f.drawLabels(p, sizes, std::span<const rl::Rectangle>(keepClear, marked ? 3 : 2));
  p.out->endScissor();
  if (marked) destMark(p, mark, 10 * s);
  you(p, f.middle(), f.screenDir(facing), 5 * s);
  p.fill(box, black(170));
  p.textIn("N", box, 12, weight::sansSemi, colAccent, align::centre);
}

void drawCompass(const painter& p, float bearing, int width, const rl::Vector2* dest) {
  const float s = p.s;
  const rl::Rectangle strip = compassRect(p, width);
  const float w = strip.width, y0 = strip.y, h = strip.height, cx = strip.x + w / 2;
  const float perDeg = w / compassSpan;
  p.fill(strip, colPanel);
  static constexpr const char* names[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  // What the direction names cover (at most five are shown), which the destination mark keeps
  // clear of.
  std::array<rl::Rectangle, 8> letters{};
  std::size_t count = 0;
  for (int deg = 0; deg < 360; deg += 15) {
    const float d = wrapDegrees(float(deg) - bearing);
    if (std::abs(d) > 86) continue;
    const float x = cx + d * perDeg;
    if (deg % 45 == 0) {
      const char* name = names[deg / 45];
      const float size = deg % 90 == 0 ? 16 : 13;
      const rl::Color c = deg == 0 ? colAccent : deg % 90 == 0 ? colText : colMuted;
      const rl::Vector2 m = p.measure(name, size, weight::sansSemi);
      const rl::Vector2 at{x - m.x / 2, y0 + (h - m.y) / 2};
      p.text(name, at, size, weight::sansSemi, c);
      letters[count++] = {std::round(at.x), std::round(at.y), m.x, m.y};
    } else {
      p.fill({x - std::max(0.5f, 0.75f * s), y0 + 0.35f * h, std::max(1.0f, 1.5f * s), 0.3f * h}, colMuted);
    }
  }
  if (dest != nullptr) {
    // The mark stands at the destination's bearing, pinned 84° out; where it would meet a name,
    // it moves along the strip to the nearest place a little clear of every name.
    const float limit = 84 * perDeg, y = y0 + 0.72f * h, gap = 2 * s;
    const float want =
        std::clamp(wrapDegrees(heading({dest->x, 0, dest->y}) - bearing), -84.0f, 84.0f) * perDeg;
    auto clear = [&](float x) {
      const rl::Rectangle box = inset(destMarkBox({cx + x, y}, 9 * s), -gap, -gap);
      for (std::size_t i = 0; i < count; ++i)
        if (rl::CheckCollisionRecs(box, letters[i])) return false;
      return true;
    };
    float x = want;
    for (float k = 1; !clear(x) && k <= 2 * limit; ++k)
      for (const float t : {want + k, want - k})
        if (std::abs(t) <= limit && clear(t)) {
          x = t;
          break;
        }
    destMark(p, {cx + x, y}, 9 * s);
  }
  p.fill({cx - std::max(1.0f, s), y0 + h - 5 * s, std::max(2.0f, 2 * s), 9 * s}, colAccent);
  char text[16];
  const auto end = fmt::format_to_n(text, sizeof text - 1, "{:03.0f}", double(bearing)).out;
  *end = 0;
  p.textIn(text, headingBox(strip, s), 13, weight::sansSemi, colMuted, align::centre);
}

void paintFullMap(const painter& p, worldMap& m, const mapFrame& f, std::span<const rl::Rectangle> clear) {
  f.draw(p, m);
  f.drawRoads(p, std::max(2.0f, 2 * p.s));
  static constexpr float sizes[3] = {20, 14, 14};
  f.drawLabels(p, sizes, clear);
}

namespace {

// The map part of the full map from the cache's texture, repainted first when the view changed.
// False when there is no texture to draw from (no GL): the caller paints directly. `clear` is the
// destination mark's square (width 0: none), which the labels keep clear of.
bool fromTexture(const painter& p, worldMap& m, const mapFrame& f, rl::Rectangle clear, int width, int height,
                 fullMapCache& c) {
  if (width <= 0 || height <= 0) return false;
  if (c.target.id != 0 && (c.target.texture.width != width || c.target.texture.height != height)) {
    rl::UnloadRenderTexture(c.target);
    c.target = {};
  }
  if (c.target.id == 0) {
    c.target = rl::LoadRenderTexture(width, height);
    if (c.target.id == 0) return false;
    c.scale = 0;  // nothing painted into the new texture yet
  }
  const bool same = c.scale == f.scale && c.s == p.s && c.at.x == f.at.x && c.at.y == f.at.y &&
                    c.screen.x == f.screen.x && c.screen.y == f.screen.y &&
                    c.screen.width == f.screen.width && c.screen.height == f.screen.height &&
                    c.clear.x == clear.x && c.clear.y == clear.y && c.clear.width == clear.width;
  if (!same) {
    rl::BeginTextureMode(c.target);
    paintFullMap(p, m, f, std::span<const rl::Rectangle>(&clear, clear.width > 0 ? 1 : 0));
    rl::EndTextureMode();
    c.clear = clear;
    c.screen = f.screen;
    c.at = f.at;
    c.scale = f.scale;
    c.s = p.s;
    ++c.paints;
  }
  // The texture's rows run bottom-up. Its map area is opaque in colour, but blended text left
  // alpha below 1 there: drawn premultiplied, the colours land as painted.
  const float th = float(c.target.texture.height);
  const rl::Rectangle src{f.screen.x, th - f.screen.y - f.screen.height, f.screen.width, -f.screen.height};
  rl::BeginBlendMode(rl::BLEND_ALPHA_PREMULTIPLY);
  p.out->texturePro(c.target.texture, src, f.screen, {0, 0}, 0, {255, 255, 255, 255});
  rl::EndBlendMode();
  return true;
}

}  // namespace

void drawFullMap(const painter& p, worldMap& m, const mapRoute& route, rl::Vector2 at, rl::Vector2 facing,
                 int width, int height, fullMapCache* cache) {
  const float s = p.s, margin = fullMapMargin * s;
  p.fill({0, 0, float(width), float(height)}, black(160));
  p.fill({margin - 8 * s, margin - 8 * s, float(width) - 2 * margin + 16 * s,
          float(height) - 2 * margin + 16 * s},
         colPanel);
  const mapFrame f = fullMapFrame(p, m, width, height);
  // The title and, under it, the destination line, and what they cover.
  static constexpr const char* title = "The Fringe";
  const rl::Vector2 titleAt{margin + 16 * s, margin + 12 * s}, lineAt{margin + 16 * s, margin + 52 * s};
  std::string line;
  if (route.marked) {
    const std::string d = distance(rl::Vector2Distance(at, route.dest));
    line = route.goal.empty() ? "Destination: " + d : fmt::format("{}: {}", route.goal, d);
  }
  const rl::Vector2 tm = p.measure(title, 30, weight::sansBlack),
                    lm = p.measure(line.c_str(), 16, weight::sansSemi);
  const rl::Rectangle texts[2] = {{std::round(titleAt.x), std::round(titleAt.y), tm.x, tm.y},
                                  {std::round(lineAt.x), std::round(lineAt.y), lm.x, lm.y}};
  // The destination mark keeps a little clear of the title and the destination line: pinned to the
  // edge, it slides along it; in view, it moves the shortest way off them.
  auto [mark, marked] = f.routeMark(route, 16 * s);
  if (marked) {
    auto clearOfTexts = [&](rl::Vector2 c) {
      const rl::Rectangle box = inset(destMarkBox(c, 16 * s), -4 * s, -4 * s);
      return !rl::CheckCollisionRecs(box, texts[0]) && !rl::CheckCollisionRecs(box, texts[1]);
    };
    const rl::Rectangle inner = inset(f.screen, 16 * s, 16 * s);
    mark = within(f.screen, f.toScreen(route.dest), 16 * s) ? clearNear(inner, mark, clearOfTexts)
                                                            : clearAlong(inner, mark, clearOfTexts);
  }
  // The destination mark is drawn over the labels: a label under it is dropped.
  const rl::Rectangle clear = marked ? destMarkBox(mark, 16 * s) : rl::Rectangle{};
  if (cache == nullptr || !fromTexture(p, m, f, clear, width, height, *cache))
    paintFullMap(p, m, f, std::span<const rl::Rectangle>(&clear, marked ? 1 : 0));
  f.drawRouteLine(p, route, at, std::max(2.0f, 3 * s));
  if (marked) destMark(p, mark, 16 * s);
  const rl::Vector2 q = f.toScreen(at);
  if (rl::CheckCollisionRecs({q.x, q.y, 1, 1}, f.screen)) you(p, q, f.screenDir(facing), 7 * s);
  p.text(title, titleAt, 30, weight::sansBlack, colText);
  if (route.marked) p.text(line.c_str(), lineAt, 16, weight::sansSemi, colDest);
}

// ---- Input --------------------------------------------------------------------------------------

void click(worldMap& m, const mapFrame& f, rl::Vector2 s, float reach) {
  if (m.marked && rl::Vector2Distance(f.toScreen(m.dest), s) <= reach) {
    m.marked = false;
    return;
  }
  const rl::Vector2 w = f.toWorld(s);
  m.dest = {std::clamp(w.x, m.bounds.x, m.bounds.x + m.bounds.width),
            std::clamp(w.y, m.bounds.y, m.bounds.y + m.bounds.height)};
  m.marked = true;
}

void steerMap(worldMap& m, mapState& st, screen top, const playerPose& pl, const mapPointer& in, float s,
              int width, int height) {
  if (pl.ok && m.marked && rl::Vector2Distance(pl.at, m.dest) < arrived) m.marked = false;
  if (top != screen::mapScreen) {
    st.opened = false;
    st.pressing = false;
    return;
  }
  if (!st.opened) {
    st.opened = true;
    if (pl.ok) m.at = pl.at;
    m.zoom = mapZoomOpen;
  }
  const painter p{nullptr, s, 1, nullptr};
  const float k = m.zoom * s;
  if (in.leftDown || in.rightDown) m.at = {m.at.x - in.delta.x / k, m.at.y - in.delta.y / k};
  if (in.leftPressed) {
    st.pressing = true;
    st.moved = 0;
  } else if (st.pressing) {
    st.moved += rl::Vector2Length(in.delta);
  }
  if (in.leftReleased && st.pressing) {
    st.pressing = false;
    const mapFrame f = fullMapFrame(p, m, width, height);
    if (st.moved <= clickSlop * s && contains(f.screen, in.position)) click(m, f, in.position, markReach * s);
  }
  if (in.wheel != 0) {
    const rl::Vector2 c = fullMapFrame(p, m, width, height).middle();
    const rl::Vector2 off{in.position.x - c.x, in.position.y - c.y};
    const rl::Vector2 a{off.x / k + m.at.x, off.y / k + m.at.y};
    m.zoom = std::clamp(m.zoom * std::pow(1.15f, in.wheel), mapZoomMin, mapZoomMax);
    m.at = {a.x - off.x / (s * m.zoom), a.y - off.y / (s * m.zoom)};
  }
  m.at = {std::clamp(m.at.x, m.bounds.x, m.bounds.x + m.bounds.width),
          std::clamp(m.at.y, m.bounds.y, m.bounds.y + m.bounds.height)};
}

// ---- Systems ------------------------------------------------------------------------------------

void mapPlayers::InitParam(korrin::ecs::World& world) {
  roots.InitParam(world);
  bodies.InitParam(world);
  hier.InitParam(world);
  view.InitParam(world);
}

playerPose mapPlayers::player() {
  auto [e, tr, samples, ok] = roots.Single();
  (void)samples;
  if (!ok) return {};
  playerPose pose{{tr->Translation.x, tr->Translation.z}, tr->Translation.y, {0, 1}, true};
  const rl::Quaternion root = tr->Rotation;
  bodies.Each([&](korrin::Entity b, korrin::transform::Transform* bt) {
    const auto [parent, has] = hier.Parent(b);
    if (has && parent == e) pose.facing = facingOf(root, bt->Rotation);
  });
  return pose;
}

// Before the contract exists (the world holds no `contracts`), the maps show the player's own mark
// alone.
void mapContracts::InitParam(korrin::ecs::World& w) { world = &w; }

std::optional<contractPoints> mapContracts::points() const {
  const contracts* c = world->Resource<contracts>();
  if (c == nullptr) return std::nullopt;
  return contractPoints{static_cast<int>(c->state), {c->offer.x, c->offer.z}, {c->delivery.x, c->delivery.z}};
}

}  // namespace game
