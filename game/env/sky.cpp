// The sky dome and the neighbour planets.
#include "game/env/sky.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "game/env/maths.h"
#include "game/env/sky_stars.h"
#include "game/env/terrain.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/math.h"

namespace game {

namespace chrono = std::chrono;
namespace render = korrin::render;
namespace transform = korrin::transform;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double ecl = 0.5585053606381855;  // 32°: the tilt of the ecliptic pole from the zenith

// A zero vector has its length treated as 1, so it comes back as the zero vector instead of
// dividing by zero.
rl::Vector3 unit(rl::Vector3 v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0) len = 1;
  return {v.x / len, v.y / len, v.z / len};
}

rl::Vector3 cross(rl::Vector3 a, rl::Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Uses the same system clock as `skyEpoch`'s `sys_days`, so the difference in `skyDaysAt` is real
// elapsed time.
worldTime wallClock() { return chrono::time_point_cast<chrono::nanoseconds>(chrono::system_clock::now()); }

}  // namespace

// A function-local static, built once on first use. Its `startDeg` of 0 and its period fix the
// frame in which `neighbourAt` measures every other planet's angle.
const exoplanet& theRed() {
  static const exoplanet e{"e", 0.02925, 6.101, 0.92, 0};
  return e;
}

// The row order matters. `planetSky::i` indexes it, and `startTextures` and `spawnSky` put planet
// i's pixels in slot 2 + i.
const std::array<exoplanet, 6>& neighbours() {
  static const std::array<exoplanet, 6> table{{{"b", 0.01154, 1.511, 1.116, 200},
                                               {"c", 0.0158, 2.422, 1.097, 290},
                                               {"d", 0.02227, 4.049, 0.788, 110},
                                               {"f", 0.03849, 9.208, 1.045, 70},
                                               {"g", 0.04683, 12.352, 1.129, 150},
                                               {"h", 0.06189, 18.773, 0.755, 250}}};
  return table;
}

worldTime skyEpoch() {
  static const worldTime epoch = chrono::sys_days(chrono::year(2026) / 10 / 5);
  return epoch;
}

rl::Mesh skySphere() { return rl::GenMeshSphereData(1, 32, 32); }

// ---- Where the bodies stand ---------------------------------------------------------------------

double skyDaysAt(worldTime now) {
  // Whole hours and the nanoseconds left over are converted to double apart. The leftover stays
  // small and exact, while a total nanosecond count would lose precision in a double after a few
  // months. Example: 36 h plus 1.8e12 ns gives 36.5 h, or 1.5208 days.
  const chrono::nanoseconds since = now - skyEpoch();
  const auto hours = chrono::duration_cast<chrono::hours>(since);
  const double h = double(hours.count()) + double((since - hours).count()) / 3.6e12;
  return h / 24;
}

double skyDays() { return skyDaysAt(wallClock()); }

std::pair<rl::Vector3, rl::Vector3> ecliptic(rl::Vector3 s) {
  // The sun's azimuth on the horizontal plane. A sun straight overhead leaves h zero, and the pole
  // then stands vertical.
  float len = std::sqrt(s.x * s.x + s.z * s.z);
  if (len == 0) len = 1;
  const rl::Vector3 h{s.x / len, 0, s.z / len};
  const double e = std::asin(double(std::clamp(s.y, -1.0f, 1.0f)));
  // The pole N is tilted `ecl` from the zenith towards E, which is h turned by A. N·s = 0 requires
  // cos A = -tan(elevation) / tan(ecl). Example: a sun on the horizon gives cos A = 0, so A = 90°.
  // Above 32° of elevation the clamp leaves N only close to perpendicular.
  const double A = pi / 2 - std::asin(std::clamp(-std::tan(e) / std::tan(ecl), -1.0, 1.0));
  const auto cA = float(std::cos(A)), sA = float(std::sin(A));
  const rl::Vector3 E{h.x * cA - h.z * sA, 0, h.z * cA + h.x * sA};
  const auto cE = float(std::cos(ecl)), sE = float(std::sin(ecl));
  const rl::Vector3 N{E.x * sE, cE + E.y * sE, E.z * sE};
  // v = N × s is perpendicular to both the pole and the sun, so (s, v) spans the orbit plane.
  return {s, unit(cross(N, s))};
}

std::pair<rl::Vector3, double> neighbourAt(const exoplanet& n, double days, rl::Vector3 sun) {
  // The planet's angle in a frame turning with the home planet. The home planet stays at angle 0,
  // at (a, 0), and the star sits at the origin.
  const double theta = pi * n.startDeg / 180 + 2 * pi * days * (1 / n.p - 1 / theRed().p);
  // (px, py) is the vector from the home planet to the neighbour in that frame, in AU.
  const double px = n.a * std::cos(theta) - theRed().a, py = n.a * std::sin(theta);
  const double dist = std::hypot(px, py) * kmPerAU;
  const auto [s, v] = ecliptic(sun);
  // Seen from the home planet the star lies along -x, so -px runs along s and py along v. Example:
  // at theta 0, "b" gives px = 0.01154 - 0.02925 = -0.01771, so the planet sits on the sun's
  // direction.
  const auto fx = float(-px), fy = float(py);
  const rl::Vector3 dir = unit({s.x * fx + v.x * fy, s.y * fx + v.y * fy, s.z * fx + v.z * fy});
  // The min keeps asin in range. For "b" at theta 0: dist ≈ 2.65e6 km and r ≈ 7110 km, giving an
  // angular radius of about 0.00268 rad and a size of about 0.0268 rad.
  const double size = 10 * std::asin(std::min(1.0, planetUnitKm * n.r / dist));
  return {dir, size};
}

// ---- Colours ------------------------------------------------------------------------------------

rl::Color skyColour(double up, float dusk, float night) {
  // t runs from 0 at the zenith to 1 at the horizon and stays 1 below it. The 2.2 power keeps the
  // top colour over most of the dome. Example: at 45° of elevation t = 0.5 and k ≈ 0.218.
  const auto t = float(std::clamp(1 - up / (pi / 2), 0.0, 1.0));
  const auto k = float(std::pow(double(t), 2.2));
  // Each end of the gradient is blended towards dusk first, then towards night.
  const rl::Color top = mixColour(mixColour(skyTop, duskTop, dusk), nightTop, night);
  const rl::Color horizon = mixColour(mixColour(skyHorizon, duskHorizon, dusk), nightHorizon, night);
  return mixColour(top, horizon, k);
}

float glare(double off) {
  const double d = off * 180 / pi;
  // Three falloffs in degrees with widths of 1.8°, 7° and 30°. At the sun they sum to 1.63 and are
  // clamped to 1. At 10° from the sun the weight is about 0.0037 + 0.120 + 0.129 ≈ 0.25.
  const double g = 0.95 * std::exp(-d / 1.8) + 0.5 * std::exp(-d / 7) + 0.18 * std::exp(-d / 30);
  return float(std::clamp(g, 0.0, 1.0));
}

skyPixels paintSky(const rl::Mesh& mesh, rl::Vector3 sun, float dusk, float night, float turn) {
  // Fresh buffers each call. Repeated repaints use `paintSkyInto` with kept buffers instead.
  skyPixels out;
  paintScratch scratch;
  paintSkyInto(mesh, sun, dusk, night, turn, out, scratch);
  return out;
}

void paintSkyInto(const rl::Mesh& mesh, rl::Vector3 sun, float dusk, float night, float turn, skyPixels& out,
                  paintScratch& scratch) {
  const rl::Color glareC = mixColour(glareColour, duskGlare, dusk);
  // At full night the glare keeps 15% of its weight.
  const float strength = 1.0f - 0.85f * night;
  const surface f = [&](rl::Vector3 p) {
    // x is negated because `moveSky` draws the dome with a negative x scale. This mirror cancels
    // that one, so d is the world direction this texel is seen in.
    const rl::Vector3 d{-p.x, p.y, p.z};
    const double up = std::asin(double(std::clamp(p.y, -1.0f, 1.0f)));
    const float c = std::clamp(sun.x * d.x + sun.y * d.y + sun.z * d.z, -1.0f, 1.0f);
    // The angle between the texel's direction and the sun, `acos(c)` written with asin.
    const double off = pi / 2 - std::asin(double(c));
    rl::Color colour = skyColour(up, dusk, night);
    colour = mixColour(colour, glareC, glare(off) * strength);
    return nightSky(colour, d, turn, night);
  };
  paintMeshInto(mesh, skyTexW, skyTexH, f, out, scratch);
}

render::Texture skyTexture(const rl::Mesh& mesh, rl::Vector3 sun, float dusk, float night, float turn) {
  return uploadTexture(paintSky(mesh, sun, dusk, night, turn), skyTexW, skyTexH);
}

// ---- Spawning and moving ------------------------------------------------------------------------

std::array<skyPixels, startTextureCount> startTextures(const rl::Mesh& mesh, rl::Vector3 sun, float dusk,
                                                       float night, float turn) {
  // Slot 0 is the dome, slot 1 the sun, and slots 2 to 7 the planets. Each thread writes only its
  // own slot, so no element is shared between threads.
  std::array<skyPixels, startTextureCount> pixels;
  std::vector<std::jthread> painters;
  painters.emplace_back([&] { pixels[0] = paintSky(mesh, sun, dusk, night, turn); });
  painters.emplace_back([&] { pixels[1] = paintMesh(mesh, skyTexW, skyTexH, sunSurface); });
  for (std::size_t i = 0; i < neighbours().size(); ++i) {
    // i is captured by value because the loop variable moves on. Everything else is captured by
    // reference, which stays valid until the painters are joined.
    painters.emplace_back([&, i] {
      const auto& table = surfaces();
      const auto f = table.find(neighbours()[i].name);
      // A planet whose name has no painter leaves its slot empty. `spawnSky` then gives it a
      // material without a texture.
      if (f != table.end()) pixels[2 + i] = paintMesh(mesh, skyTexW, skyTexH, f->second);
    });
  }
  painters.clear();  // joins every painter
  return pixels;
}

std::shared_ptr<const rl::Mesh> spawnSky(korrin::Commands& commands,
                                         korrin::asset::Assets<render::Mesh>& meshes,
                                         korrin::asset::Assets<render::StandardMaterial>& materials,
                                         korrin::asset::Assets<render::Texture>& textures, rl::Vector3 sun) {
  // The CPU sphere is kept unchanged and shared with the caller for later dome repaints. The
  // upload works on its own copy.
  auto cpu = std::make_shared<const rl::Mesh>(skySphere());
  render::Mesh uploaded{*cpu};
  render::UploadMesh(uploaded.Raw, false);
  const auto mesh = meshes.Add(std::move(uploaded));

  // The light factors come from the same sun. All pixels are painted first, and textures are added
  // only afterwards on this thread, inside `material`.
  const std::array<skyPixels, startTextureCount> pixels =
      startTextures(*cpu, sun, duskAt(sun), nightAt(sun), skyTurn(wallClock()));
  auto material = [&](const skyPixels& px, bool unlit) {
    render::StandardMaterial m;
    m.BaseColor = {255, 255, 255, 255};
    // Empty pixels give a plain white material.
    if (!px.empty()) m.Texture = textures.Add(uploadTexture(px, skyTexW, skyTexH));
    m.Unlit = unlit;
    m.Emissive = {0, 0, 0, 255};
    return materials.Add(m);
  };
  const transform::Transform identity = transform::FromXYZ(0, 0, 0);

  skyBody dome;
  // Only the scale is set here. `moveSky` places the dome every frame.
  dome.size = domeSize;
  dome.dome = true;
  commands.Spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{material(pixels[0], true)}, identity, dome,
                 render::Backdrop{domeLayer}, render::NotShadowCaster{});

  // The star's angular radius seen from the home planet: 82963.2 / (1.496e8 × 0.02925) ≈ 0.01896
  // rad. `disc.size` is then about 19600 × tan(0.01896) ≈ 372 m.
  const double radius = std::asin(starRadiusKm / (kmPerAU * theRed().a));
  skyBody disc;
  disc.dir = sun;
  disc.distance = sunDistance;
  disc.size = sunDistance * float(std::tan(double(float(radius))));
  disc.facing = true;
  commands.Spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{material(pixels[1], true)}, identity, disc,
                 render::Backdrop{sunLayer}, render::NotShadowCaster{});

  for (std::size_t i = 0; i < neighbours().size(); ++i) {
    skyBody planet;
    // Direction and size stay zero until the first `moveSky` sets them from the orbit.
    planet.distance = planetDistance;
    commands.Spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{material(pixels[2 + i], false)}, identity,
                   planet, planetSky{int(i)}, render::Backdrop{planetLayer}, render::NotShadowCaster{});
  }
  return cpu;
}

void moveSky(korrin::Query2Where<const transform::Transform, const render::Camera3d>* cameras,
             korrin::Query2Where<transform::Transform, skyBody>* bodies,
             korrin::Query2Where<skyBody, const planetSky>* planets, korrin::Res<daylight>* day) {
  // `one` is false unless the query finds exactly one camera.
  const auto [camera, eye, cam, one] = cameras->Single();
  const daylight* d = day->TryGet();
  if (!one || d == nullptr) return;
  const rl::Vector3 sun = d->sun;
  const rl::Vector3 at = eye->Translation;
  const double days = skyDays();
  // Planets are updated before the placement loop below, so each planet is placed with this
  // frame's direction and size.
  planets->Each([&](korrin::Entity, skyBody* b, const planetSky* ps) {
    if (ps->i < 0 || ps->i >= int(neighbours().size())) return;
    const exoplanet& n = neighbours()[std::size_t(ps->i)];
    const auto [dir, size] = neighbourAt(n, days, sun);
    b->dir = dir;
    // Turns the angular size into a scale at the body's distance. Example: 0.0268 rad at 19300 m
    // gives about 518 m.
    b->size = float(std::tan(size)) * b->distance;
    // The fraction of the planet's own period elapsed, as an angle. Before the epoch, fmod gives a
    // negative fraction, which is still a valid angle.
    b->spin = float(2 * pi * std::fmod(days / n.p, 1.0));
  });
  const auto [s, v] = ecliptic(sun);
  // Perpendicular to the orbit plane, so each planet spins about it.
  const rl::Vector3 pole = cross(s, v);
  bodies->Each([&](korrin::Entity, transform::Transform* tr, skyBody* b) {
    if (b->dome) {
      tr->Translation = at;
      tr->Scale = {-b->size, b->size, b->size};
    } else if (b->facing) {
      b->dir = sun;
      // The sun disc shrinks to nothing once the sun is a little below the horizon.
      const float scale = sun.y < -0.06f ? 0.0f : b->size;
      tr->Translation = at + b->dir * b->distance;
      tr->Scale = {scale, scale, scale};
      // The mesh's +y pole is turned to face the camera, where `sunSurface` paints the disc's
      // centre.
      tr->Rotation = rl::QuaternionFromVector3ToVector3({0, 1, 0}, -b->dir);
    } else {
      tr->Translation = at + b->dir * b->distance;
      tr->Scale = {b->size, b->size, b->size};
      // Turns the mesh's y axis onto the ecliptic pole, combined with the planet's spin about that
      // pole.
      tr->Rotation = rl::QuaternionMultiply(rl::QuaternionFromAxisAngle(pole, b->spin),
                                            rl::QuaternionFromVector3ToVector3({0, 1, 0}, pole));
    }
  });
}

}  // namespace game
