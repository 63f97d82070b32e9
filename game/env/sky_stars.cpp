// The star field.
#include "game/env/sky_stars.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/env/cull.h"
#include "game/env/maths.h"
#include "game/env/terrain.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"

namespace game {

namespace render = korrin::render;
namespace transform = korrin::transform;

namespace {

constexpr double pi = std::numbers::pi;

// A zero vector comes back unchanged: its length is replaced by 1 only to avoid dividing by zero.
rl::Vector3 unit(rl::Vector3 v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0) len = 1;
  return {v.x / len, v.y / len, v.z / len};
}

float dot(rl::Vector3 a, rl::Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

rl::Vector3 cross(rl::Vector3 a, rl::Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// An all-zero rotation is read as no rotation, so a transform whose rotation was never set still
// yields a usable frame.
rl::Quaternion rotationOf(const transform::Transform& t) {
  return rl::QuaternionIsZero(t.Rotation) ? rl::QuaternionIdentity() : t.Rotation;
}

}  // namespace

rl::Vector3 skyPole() {
  // Built once; sin² + cos² = 1 makes it a unit vector in the y–z plane with y above zero and z
  // below.
  static const rl::Vector3 pole{0, float(std::sin(0.6632251157578453)), float(-std::cos(0.6632251157578453))};
  return pole;
}

rl::Vector3 galaxyPole() { return {0.34919777f, 0.29931241f, 0.88796008f}; }

rl::Vector3 galaxyCore() {
  // The pole's x and z are swapped, with one sign flipped, so the dot product with the pole is
  // −0.888·0.349 + 0.349·0.888 = 0. Dividing by sqrt(0.888² + 0.349²) = sqrt(0.9104) makes it unit
  // length.
  static const rl::Vector3 core = [] {
    const auto len = float(std::sqrt(0.9104121));
    return rl::Vector3{-0.88796008f / len, 0, 0.34919777f / len};
  }();
  return core;
}

const std::vector<star>& stars() {
  // Built on the first call; a function-local static is initialised once even when several threads
  // call at the same time.
  static const std::vector<star> table = [] {
    std::vector<star> out;
    out.reserve(starCount);
    const rl::Vector3 gp = galaxyPole(), gc = galaxyCore();
    // b completes an orthonormal basis with gp and gc, so band stars lie on the gc–b circle,
    // tilted off it along gp by lat.
    const rl::Vector3 b = unit(cross(gp, gc));
    for (int i = 0; i < starCount; ++i) {
      // Every random value comes from lattice(i, k), so the table is identical on every run; k
      // picks an independent draw for each property.
      auto u = [i](int k) { return lattice(i, k, 24231); };
      star s;
      if (i < bandFrom) {
        // Choosing z uniformly in [−1, 1] and the azimuth uniformly spreads stars evenly over the
        // sphere's area.
        const float z = 2.0f * u(1) - 1.0f;
        const float r = std::sqrt(1.0f - z * z);
        const double phi = 2 * pi * double(u(2));
        s.dir = {r * float(std::cos(phi)), r * float(std::sin(phi)), z};
      } else {
        // lat lies in [−0.125, 0.125] before normalising, which keeps band stars close to the
        // galactic plane.
        const float lat = (u(2) - 0.5f) * 0.25f;
        const double phi = 2 * pi * double(u(1));
        const auto sp = float(std::sin(phi)), cp = float(std::cos(phi));
        s.dir = unit({gp.x * lat + b.x * sp + gc.x * cp, gp.y * lat + b.y * sp + gc.y * cp,
                      gp.z * lat + b.z * sp + gc.z * cp});
      }
      // The sixth power makes most stars dim: u = 0.5 gives 0.0156. Bright ends in [0.22, 1], and
      // band stars reach at most 0.4·0.78 + 0.22 = 0.532.
      auto v = float(std::pow(double(u(3)), 6.0));
      if (i >= bandFrom) v *= 0.4f;
      s.bright = v * 0.78f + 0.22f;
      float roll = u(4);
      // The shares are spent in order. Roll 0.5 passes 0.14, leaving 0.36, which is below 0.4, so
      // the star takes the second class. A roll that passes every share keeps this default.
      s.colour = starClasses[1].colour;
      for (const starClass& c : starClasses) {
        if (roll < c.share) {
          s.colour = c.colour;
          break;
        }
        roll -= c.share;
      }
      s.phase = u(5) * float(2 * pi);
      out.push_back(s);
    }
    // Sorted brightest first; stable, so stars of equal brightness keep their generation order and
    // the result stays deterministic.
    std::stable_sort(out.begin(), out.end(),
                     [](const star& a, const star& b) { return a.bright > b.bright; });
    return out;
  }();
  return table;
}

rl::Quaternion skyFrame(float turn) { return rl::QuaternionFromAxisAngle(skyPole(), -turn); }

float milkyWay(rl::Vector3 d) {
  // lat is the sine of the angle from the galactic plane. k runs from 0 opposite the core to 1
  // towards it, which widens the band from 0.11 to 0.23 and brightens it.
  const float lat = dot(d, galaxyPole());
  const float k = 0.5f * (dot(d, galaxyCore()) + 1.0f);
  const float w = 0.11f + 0.12f * k * k;
  const auto band = float(std::exp(double(-(lat * lat) / (w * w))));
  // This Gaussian is narrower, about 0.35 w, so dust darkens only the band's centre line.
  const auto core = float(std::exp(double(-(lat * lat) / (0.12f * w * w))));
  const float wisps = fbm(5.0f * d.x + 3.0f * d.z + 11.0f, 5.0f * d.y - 2.0f * d.z + 7.0f);
  const float lanes = fbm(9.0f * d.x - 3.0f, 9.0f * d.y + 6.0f * d.z);
  // Dust starts where lanes passes 0.55, reaches full strength at 0.8, and removes at most 75 % of
  // the light.
  const float dust = 0.75f * smoothstep(0.0f, 1.0f, clamp01((lanes - 0.55f) * 4.0f));
  return (1.0f - dust * core) * (0.55f + 0.45f * wisps) * band * (0.35f + 0.65f * k * k);
}

rl::Color nightSky(rl::Color c, rl::Vector3 dir, float turn, float night) {
  if (night <= 0) return c;
  // The clamp keeps asin inside its domain even if dir is slightly longer than unit length.
  const auto e = float(std::asin(double(std::clamp(dir.y, -1.0f, 1.0f))));
  const float fade = smoothstep(0.0f, 0.35f, e);
  // The glow rises as the elevation falls from 0.3 rad to the horizon and dies out below −0.05
  // rad, which makes a thin band along the horizon.
  const float glow = smoothstep(0.3f, 0.0f, e) * night * smoothstep(-0.05f, 0.02f, e);
  float m = 0;
  if (fade > 0) {  // below the horizon the Milky Way is faded out entirely
    // The inverse frame maps the world direction back into the sky coordinates in which milkyWay
    // is defined.
    const rl::Vector3 s = rl::Vector3RotateByQuaternion(dir, rl::QuaternionInvert(skyFrame(turn)));
    m = milkyWay(s) * fade * night;
  }
  // Each channel saturates at 255 instead of wrapping; alpha is forced opaque.
  auto ch = [](unsigned char v, float add) {
    return static_cast<unsigned char>(int(std::min(255.0f, float(v) + add)));
  };
  return {ch(c.r, 26.0f * glow + 92.0f * m), ch(c.g, 14.0f * glow + 86.0f * m),
          ch(c.b, 12.0f * glow + 108.0f * m), 255};
}

void starCrosses(const starSight& s, std::vector<starLine>& out) {
  out.clear();
  // Written as !(x >= …) so that a NaN also returns early.
  if (!(s.night >= 0.01f)) return;
  // Once storm reaches 0.6, vis is 0 and no stars are drawn.
  const float vis = (1.0f - s.veil) * (1.0f - smoothstep(0.0f, 0.6f, s.storm)) * s.night;
  if (!(vis >= 0.01f)) return;
  const rl::Quaternion q = skyFrame(s.turn);
  const rl::Quaternion eyeRot = rotationOf(s.eye);
  // Cross arms follow the camera's own axes, so they stay aligned with the screen.
  const rl::Vector3 up = rl::Vector3RotateByQuaternion({0, 1, 0}, eyeRot);
  const rl::Vector3 right = rl::Vector3RotateByQuaternion({1, 0, 0}, eyeRot);
  render::Camera3d cam;
  cam.Fovy = s.fovy;
  korrin::window::Window win;
  win.Width = s.width;
  win.Height = s.height;
  const view v = viewFrom(s.eye, cam, win);
  const rl::Vector3 at = s.eye.Translation;
  for (const star& st : stars()) {
    const rl::Vector3 w = rl::Vector3RotateByQuaternion(st.dir, q);
    // Stars down to −0.02 below the horizon are kept, so they fade out instead of popping.
    if (w.y < -0.02f) continue;
    const rl::Vector3 centre = at + w * 19700.0f;
    // The radius equals a full-size halo arm (bright 1 gives 54.175), and the far bound is the
    // shell distance plus that radius.
    if (!v.sees(centre, 54.175f, 19754.176f)) continue;
    // At the horizon depth is 0.42 and fade is 0.15; overhead they are 0.12 and 1, so low stars
    // twinkle more deeply and look dimmer.
    const float h = smoothstep(0.02f, 0.3f, w.y);
    const float depth = (1.0f - h) * 0.3f + 0.12f;
    const float fade = h * 0.85f + 0.15f;
    const auto tw = float(std::sin(double((3.0f * st.phase + 2.0f) * s.t + 7.0f * st.phase)));
    const float a = fade * (0.7f * st.bright + 0.3f) * vis * (1.0f - (0.5f * tw + 0.5f) * depth);
    if (a < 0.03f) continue;
    const auto alpha = static_cast<unsigned char>(int(clamp01(a) * 255.0f));
    // Arm half-length: bright 1 gives (1.8 + 0.7)·10.835 = 27.09, and bright 0.22 gives about
    // 8.53.
    const float L = (1.8f * st.bright * st.bright + 0.7f) * 10.835f;
    rl::Color c = st.colour;
    c.a = alpha;
    out.push_back({centre - right * L, centre + right * L, c});
    out.push_back({centre - up * L, centre + up * L, c});
    // Only the brightest stars get a second, faint cross twice as long.
    if (st.bright > 0.75f) {
      const float big = st.bright * 54.175f;
      rl::Color faint = st.colour;
      faint.a = static_cast<unsigned char>(int(float(alpha) * 0.22f));
      out.push_back({centre - right * big, centre + right * big, faint});
      out.push_back({centre - up * big, centre + up * big, faint});
    }
  }
}

void drawStars(korrin::Res<daylight>* day, korrin::Res<shading::Haze>* haze, korrin::Res<weather>* w,
               korrin::Query2Where<const transform::Transform, const render::Camera3d>* cameras,
               korrin::Res<korrin::window::Window>* window, korrin::Local<std::vector<starLine>>* lines) {
  const daylight* d = day->TryGet();
  if (d == nullptr || d->night < 0.01f) return;
  // Nothing is drawn unless the query reports a single camera.
  const auto [camera, eye, cam, one] = cameras->Single();
  if (!one) return;
  starSight s;
  s.night = d->night;
  // Any missing resource leaves the starSight default: no veil, no storm, time 0, a 16 × 9 screen.
  if (const shading::Haze* h = haze->TryGet()) s.veil = h->Veil;
  if (const weather* wx = w->TryGet()) {
    s.storm = wx->storm;
    s.t = wx->t;
  }
  s.turn = skyTurn(d->now());
  s.eye = *eye;
  s.fovy = cam->Fovy;
  if (const korrin::window::Window* win = window->TryGet()) {
    s.width = win->Width;
    s.height = win->Height;
  }
  // This frame-persistent buffer is cleared and refilled each frame, so its capacity is reused.
  std::vector<starLine>& out = *lines->Get();
  starCrosses(s, out);
  drawStarLines(out);
}

void drawStarLines(const std::vector<starLine>& lines) {
  for (const starLine& l : lines) rl::DrawLine3D(l.a, l.b, l.colour);
}

}  // namespace game
