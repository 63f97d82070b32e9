// Weather spells, haze and dust.
#include "game/env/weather.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "game/env/maths.h"
#include "game/env/sky.h"
#include "game/env/terrain.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"

namespace game {

namespace chrono = std::chrono;
namespace render = korrin::render;
namespace transform = korrin::transform;

namespace {

constexpr double pi = std::numbers::pi;

// Whole seconds and the nanosecond remainder are added in double before one narrowing to float, so
// long spans keep their fraction: 1.5e9 ns gives 1 + 0.5 = 1.5 s.
float seconds(chrono::nanoseconds d) {
  const auto s = chrono::duration_cast<chrono::seconds>(d);
  return float(double(s.count()) + double((d - s).count()) / 1e9);
}

// The schedule reads this UTC-based clock rather than frame time, so every player at the same
// moment computes the same slot and the same storm.
worldTime wallClock() { return chrono::time_point_cast<chrono::nanoseconds>(chrono::system_clock::now()); }

// The clamp keeps computed alphas such as int(70 × level) inside 0..255 instead of letting them
// wrap in the unsigned char.
rl::Color withAlpha(rl::Color c, int a) {
  c.a = static_cast<unsigned char>(std::clamp(a, 0, 255));
  return c;
}

}  // namespace

// Out-of-range numbers are clamped rather than rejected: "3" forces a full storm (1) and "-2"
// forces clear (0).
std::optional<float> forcedStorm(std::string_view text) {
  const std::optional<float> v = envNumber(text);
  if (!v) return std::nullopt;
  return std::clamp(*v, 0.0f, 1.0f);
}

weather newWeather() {
  weather w;
  if (const char* env = std::getenv("VELMORA_STORM")) {
    // Setting `storm` as well as `forced` makes the forced level show from the first frame,
    // instead of easing up from 0.
    if (auto f = forcedStorm(env)) w.forced = w.storm = *f;
  }
  return w;
}

slotSpell spellIn(std::int64_t slot) {
  // The slot number is split into two lattice coordinates: its low 32 bits and the bits from 31
  // up. Each draw uses its own seed, 22273 + k, so the roll, length, start and peak are four
  // separate values of one slot.
  auto u = [slot](std::uint32_t k) {
    return lattice(std::int32_t(std::uint32_t(std::uint64_t(slot))),
                   std::int32_t(std::uint32_t(std::uint64_t(slot >> 31))), 22273u + k);
  };
  slotSpell out;
  float roll = u(0);
  // The roll walks the cumulative chances. With 0.06 and 0.2, a roll of 0.03 picks "Dust storm";
  // 0.15 falls to 0.09 and picks "Dusty"; 0.5 leaves the slot with no spell.
  for (const spell& s : spells) {
    if (s.chance > roll) {
      out.kind = &s;
      break;
    }
    roll -= s.chance;
  }
  if (out.kind == nullptr) return out;
  const spell& s = *out.kind;
  // Length is shortest + range × u(1): a "Dust storm" with u(1) = 0.5 lasts 30 + 60 × 0.5 = 60
  // min. The start is then drawn within the slot's remaining 3 h − 60 min = 2 h, so the spell ends
  // by the slot's end.
  const auto F = float((s.longest - s.shortest).count());
  out.length = s.shortest + chrono::nanoseconds(std::int64_t(F * u(1)));
  const auto G = float((slotLength - out.length).count());
  out.start =
      worldTime(chrono::nanoseconds(slot * slotLength.count())) + chrono::nanoseconds(std::int64_t(G * u(2)));
  out.peak = s.thinnest + (s.thickest - s.thinnest) * u(3);
  out.ok = true;
  return out;
}

float stormAt(worldTime t) {
  // The current slot and the one before are both tried. Each is used only if t lies between its
  // spell's start and end.
  const std::int64_t slot = t.time_since_epoch().count() / slotLength.count();
  for (const std::int64_t s : {slot, slot - 1}) {
    const slotSpell sp = spellIn(s);
    if (!sp.ok) continue;
    const chrono::nanoseconds since = t - sp.start, left = (sp.start + sp.length) - t;
    if (since.count() < 0 || left.count() < 0) continue;
    const float rise = seconds(sp.kind->rise);
    // The peak is multiplied by two smoothsteps. The first rises over `rise` after the start and
    // the second falls over `rise` before the end, so the level climbs from 0 and returns to 0 at
    // both edges.
    return sp.peak * smoothstep(0, rise, seconds(since)) * smoothstep(0, rise, seconds(left));
  }
  return 0;
}

weatherLook lookOf(const clearLook& clear, float s, float dusk, float night) {
  weatherLook out;
  out.haze = clear.haze;
  // Each colour is first moved towards its dusk colour, then towards its night colour. The result
  // is then pulled by storm level s towards the storm colour, which is itself darkened towards
  // nightDust at night.
  out.haze.Color = mixColour(mixColour(mixColour(clear.haze.Color, duskHorizon, dusk), nightHorizon, night),
                             mixColour(stormDust, nightDust, night), s);
  // No clear haze (distance 0) stays without haze: a geometric blend from 0 has no middle.
  const double D = clear.haze.Distance;
  // The distance is blended geometrically from D towards 70 m. With D = 700 and s = 0.5, it is 700
  // × 0.1^0.5 ≈ 221 m; at s = 1 it is 70 m. An infinite D is also left as it is.
  if (D > 0 && std::isfinite(D)) out.haze.Distance = float(D * std::pow(70.0 / D, double(s)));
  out.haze.Veil = 0.97f * smoothstep(0, 0.8f, s);
  out.ambient.Color = mixColour(mixColour(mixColour(clear.ambient.Color, duskFill, dusk), nightFill, night),
                                mixColour(stormFill, nightFill, night), s);
  out.ambient.Brightness =
      (1.0f + 0.35f * dusk) * clear.ambient.Brightness * (1.0f - 0.2f * night) * (1.0f + 0.7f * s);
  out.sun = mixColour(mixColour(mixColour(clear.sun, duskSun, dusk), planetLight, night), stormSun, s);
  out.brightness = (1.0f - 0.4f * dusk) * clear.brightest * (1.0f - 0.75f * night) * (1.0f - 0.8f * s);
  return out;
}

float stormTarget(const weather& w, worldTime now) { return w.forced >= 0 ? w.forced : stormAt(now); }

float easeStorm(float storm, float target, float dt) {
  // The exponential factor makes the easing independent of frame rate: two 1/60 s steps equal one
  // 1/30 s step. After 1 s, 1 − e^−1.5 ≈ 78% of the gap is closed.
  return storm + (target - storm) * float(1.0 - std::exp(-1.5 * double(dt)));
}

void blow(korrin::Res<weather>* w, korrin::Res<daylight>* day, korrin::Res<shading::Haze>* haze,
          korrin::Res<render::AmbientLight>* ambient, korrin::Query1Where<render::DirectionalLight>* lights,
          korrin::Res<korrin::Time>* time) {
  weather* wx = w->TryGet();
  const daylight* d = day->TryGet();
  if (wx == nullptr || d == nullptr) return;
  const korrin::Time* tm = time->TryGet();
  // Without a Time resource dt is 0, so neither the running time nor the storm level moves that
  // frame.
  const float dt = tm != nullptr ? tm->DeltaSecs() : 0.0f;
  wx->t += dt;
  shading::Haze* hz = haze->TryGet();
  render::AmbientLight* amb = ambient->TryGet();
  // The clear look is captured once, before `blow` first overwrites haze and ambient. Capturing it
  // later would blend from `blow`'s own output and compound the effect every frame.
  if (!wx->clear.set) {
    if (hz != nullptr) wx->clear.haze = *hz;
    if (amb != nullptr) wx->clear.ambient = *amb;
    wx->clear.sun = sunlight;
    wx->clear.brightest = 1.3f;
    wx->clear.set = true;
  }
  wx->storm = easeStorm(wx->storm, stormTarget(*wx, wallClock()), dt);
  const weatherLook look = lookOf(wx->clear, wx->storm, d->dusk, d->night);
  // Only colour, distance and veil are written, so any other haze fields keep their values.
  if (hz != nullptr) {
    hz->Color = look.haze.Color;
    hz->Distance = look.haze.Distance;
    hz->Veil = look.haze.Veil;
  }
  if (amb != nullptr) *amb = look.ambient;
  lights->Each([&](korrin::Entity, render::DirectionalLight* l) {
    l->Color = look.sun;
    l->Brightness = look.brightness;
  });
}

bool lightsOn(float dusk, float night) { return night > 0.01f || dusk > 0.75f; }

void lightCycle(korrin::Res<daylight>* day, korrin::Res<vehicle::LightCycle>* cycle) {
  const daylight* d = day->TryGet();
  vehicle::LightCycle* c = cycle->TryGet();
  if (d == nullptr || c == nullptr) return;
  c->Night = lightsOn(d->dusk, d->night);
}

// ---- The dust overlay ---------------------------------------------------------------------------

float sign(float v) { return v < 0 ? -1.0f : 1.0f; }

// fmod keeps the sign of v, so negatives are shifted up: v = −1, n = 10 gives −1, then 9.
float wrapf(float v, float n) {
  auto r = float(std::fmod(double(v), double(n)));
  if (r < 0) r += n;
  return r;
}

// "Under the dome" means below 30 m and inside or on the walls' rectangle, where rectDistance is
// 0.
bool outdoors(rl::Vector3 at) { return !(at.y < 30 && rectDistance(domeWalls, at.x, at.z) == 0); }

int dustRects(const dustView& v, std::array<dustRect, dustMost>& out) {
  // The negated comparisons also return 0 for a NaN width or storm level.
  if (!(v.width > 0) || !(v.storm >= 0.02f)) return 0;
  // Under the dome the level is cut to 0.12×. A full storm gives 0.12 and still draws; a storm of
  // 0.1 gives 0.012 and draws nothing.
  const float level = (outdoors(v.at) ? 1.0f : 0.12f) * v.storm;
  if (!(level >= 0.02f)) return 0;
  // Night dims the RGB channels to as low as 0.2× and leaves alpha unchanged.
  const float shade = 1.0f - 0.8f * v.night;
  auto dim = [shade](rl::Color c) {
    auto ch = [shade](unsigned char x) { return static_cast<unsigned char>(int(float(x) * shade)); };
    return rl::Color{ch(c.r), ch(c.g), ch(c.b), c.a};
  };
  const float sw = v.width, sh = v.height, T = v.t;
  float wl = std::sqrt(dustWind.x * dustWind.x + dustWind.y * dustWind.y + dustWind.z * dustWind.z);
  // A zero wind vector is divided by 1 instead of 0. `side` is how much the wind crosses the
  // screen to the right, and `toward` is positive when the wind blows at the camera.
  if (wl == 0) wl = 1;
  const rl::Vector3 wind{dustWind.x / wl, dustWind.y / wl, dustWind.z / wl};
  const float side = v.right.x * wind.x + v.right.y * wind.y + v.right.z * wind.z;
  const float toward = -(v.forward.x * wind.x + v.forward.y * wind.y + v.forward.z * wind.z);
  int n = 0;

  // The first rectangle is a full-screen tint with alpha 70 × level.
  out[std::size_t(n++)] = {{0, 0, sw, sh}, {0, 0}, 0, withAlpha(dim(stormDust), int(70.0f * level))};

  // Six bands, each 0.35–0.85 of the screen wide, drift sideways with time. x wraps over band
  // width plus screen width, so a band slides fully off one edge before it re-enters at the other.
  // The alpha pulses with a sine that is offset per band.
  for (int i = 0; i < 6; ++i) {
    auto u = [i](int j) { return lattice(i, j, 3333); };
    const float a = u(7), dir = sign(side);
    const float bw = (0.35f + 0.5f * u(11)) * sw, span = bw + sw;
    const float x = wrapf(a * span + (0.25f * dir + side) * (0.35f * a + 0.25f) * sw * T, span);
    const float x0 = x - bw;
    const float cy = (0.15f + 0.7f * u(13)) * sh, bh = (0.25f + 0.35f * u(17)) * sh;
    const float bandAlpha =
        float(int(28.0f * level * float(0.5 * std::sin(double(float(i) + 0.7f * T)) + 0.5)));
    for (int k = 0; k < 8; ++k) {
      // Slice widths are truncated and then given 1 extra pixel, so neighbouring slices overlap
      // rather than leave gaps.
      const rl::Rectangle r{float(int(x0 + float(k) * bw / 8.0f)), float(int(cy - bh / 2.0f)),
                            float(int(bw / 8.0f) + 1), float(int(bh))};
      // Slice weights run 0.125, 0.375, 0.625, 0.875, 0.875, 0.625, 0.375, 0.125, so each band
      // fades out towards its sides.
      const float edge = 1.0f - std::fabs((float(k) + 0.5f) / 4.0f - 1.0f);
      out[std::size_t(n++)] = {r, {0, 0}, 0, withAlpha(dim(stormDust), int(bandAlpha * edge))};
    }
  }

  // Up to 420 streaks scale with the level. Together with the tint and the 48 slices, that fills
  // `dustMost` exactly.
  const int streaks = std::min(420, int(420.0f * level));
  for (int j = 0; j < streaks; ++j) {
    auto u = [j](int m) { return lattice(j, m, 3351); };
    const float s = 0.2f + 0.8f * u(1), ux = u(2), uy = u(3), us = u(4), lean = (u(5) - 0.35f) * 0.5f;
    const float vx = (1.1f * s + 0.5f) * sw * (0.15f * sign(side) + side);
    const float vy = (1.0f + s) * 0.03f * sh + 0.3f * lean * vx;
    float x = ux * sw + vx * T;
    float y =
        uy * sh + vy * T + 18.0f * s * float(std::sin(double(1.7f * float(j) + (3.0f * us + 2.0f) * T)));
    // When the wind blows at the viewer, positions are pushed out from the screen centre by a
    // factor that cycles from 1 to 1 + 1.5 × toward, so the dust seems to fly at the camera.
    if (toward > 0) {
      const float f = 1.0f + toward * std::fmod(7.0f * ux + (0.6f + s) * T, 1.5f);
      x = (x - sw / 2) * f + sw / 2;
      y = (y - sh / 2) * f + sh / 2;
    }
    x = wrapf(x, sw);
    y = wrapf(y, sh);
    float L = (std::fabs(side) + 0.3f) * (6.0f * s + 2.0f);
    // Streaks with us above 0.8 are stretched a further 4 + 4s times.
    if (us > 0.8f) L *= 4.0f * s + 4.0f;
    const float dx = (std::fabs(side) + 0.15f) * L * sign(vx), dy = lean * dx;
    const rl::Color c = dim(mixColour(streakFrom, streakTo, u(6)));
    const float thick = 0.8f + 1.6f * s;
    // The rectangle is the streak's length plus 1 px. Its angle points along (−dx, −dy), and it
    // turns about its left-middle origin, so each streak trails behind its point (x, y).
    const auto len = float(std::hypot(double(dx), double(dy)) + 1.0);
    const auto angle = float(std::atan2(double(-dy), double(-dx)) * 180.0 / pi);
    out[std::size_t(n++)] = {
        {x, y, len, thick}, {0, thick / 2}, angle, withAlpha(c, int((25.0f + 75.0f * s) * level))};
  }
  return n;
}

void drawDust(korrin::Res<weather>* w, korrin::Res<daylight>* day,
              korrin::Res<korrin::window::Window>* window,
              korrin::Query2Where<const transform::Transform, const render::Camera3d>* cameras,
              korrin::Local<std::array<dustRect, dustMost>>* scratch) {
  const weather* wx = w->TryGet();
  const korrin::window::Window* win = window->TryGet();
  if (wx == nullptr || win == nullptr) return;
  // The overlay is drawn only when exactly one camera matches.
  const auto [camera, eye, cam, one] = cameras->Single();
  if (!one) return;
  dustView v;
  v.storm = wx->storm;
  v.t = wx->t;
  if (const daylight* d = day->TryGet()) v.night = d->night;
  v.width = float(win->Width);
  v.height = float(win->Height);
  v.at = eye->Translation;
  // A zero quaternion is replaced by the identity so that the right axis is still defined. Night
  // stays 0 when there is no daylight resource.
  const rl::Quaternion q = rl::QuaternionIsZero(eye->Rotation) ? rl::QuaternionIdentity() : eye->Rotation;
  v.right = rl::Vector3RotateByQuaternion({1, 0, 0}, q);
  v.forward = eye->Forward();
  std::array<dustRect, dustMost>& rects = *scratch->Get();
  drawDustRects(rects, dustRects(v, rects));
}

void drawDustRects(const std::array<dustRect, dustMost>& rects, int n) {
  // The rectangles are drawn in array order, so the tint lies under the bands and the bands lie
  // under the streaks.
  for (int i = 0; i < n; ++i) {
    const dustRect& r = rects[std::size_t(i)];
    rl::DrawRectanglePro(r.rect, r.origin, r.angle, r.colour);
  }
}

}  // namespace game
