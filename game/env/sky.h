// game/env/sky.h: the sky dome and the neighbour planets (part of the environment).
//
// The sky is a large sphere drawn around the camera from the inside, with a texture painted on the
// CPU from the sun, the dusk and night factors and the turn of the star field (daylight.h decides
// when). In front of it hang the sun, a textured disc that always faces the viewer, and six
// neighbour planets of the same planetary system, lit by the scene's lights, placed along the
// ecliptic by their orbits and the days since `skyEpoch`. Here too: the sky-colour model
// (horizon and zenith gradient, sun glare).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "game/env/daylight.h"
#include "game/env/sky_paint.h"
#include "korrin/korrin.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace game {

// A body of the sky (component of every sky entity).
struct skyBody {
  rl::Vector3 dir{};    // unit direction from the camera to the body
  float distance = 0;   // how far from the camera the body is placed (m)
  float size = 0;       // the body's scale (the sphere mesh has radius 1)
  bool dome = false;    // the sky sphere itself
  bool facing = false;  // the sun disc: follows the sun, pole towards the viewer
  float spin = 0;       // rotation of a planet about the ecliptic pole (rad)
};

// A neighbour planet (component): its row in `neighbours`.
struct planetSky {
  int i = 0;
};

// A planet of the home system.
struct exoplanet {
  std::string name;
  double a = 0;         // orbit radius (AU)
  double p = 0;         // orbital period (days)
  double r = 0;         // radius (units of 6371 km)
  double startDeg = 0;  // orbital angle at the epoch (degrees)
};

// The home planet "e"; its angle is the reference.
const exoplanet& theRed();
// The six neighbour planets, in order "b", "c", "d", "f", "g", "h".
const std::array<exoplanet, 6>& neighbours();
// 2026-10-05 00:00:00 UTC: the epoch of the planets' angles.
worldTime skyEpoch();

inline constexpr float domeSize = 19800;        // the dome's radius (m); inside the far plane
inline constexpr float sunDistance = 19600;     // m
inline constexpr float planetDistance = 19300;  // m
inline constexpr double kmPerAU = 149600000;
inline constexpr double starRadiusKm = 82963.2;
inline constexpr double planetUnitKm = 6371;

// Sky colours (alpha 255).
inline constexpr rl::Color skyTop{190, 136, 98, 255};
inline constexpr rl::Color skyHorizon{246, 204, 150, 255};  // also the lighting's fog colour
inline constexpr rl::Color glareColour{255, 238, 200, 255};
inline constexpr rl::Color duskTop{92, 70, 124, 255};
inline constexpr rl::Color duskHorizon{226, 144, 126, 255};
inline constexpr rl::Color duskGlare{255, 168, 104, 255};
inline constexpr rl::Color nightTop{8, 8, 18, 255};
inline constexpr rl::Color nightHorizon{30, 28, 52, 255};

// The order in which the sky's bodies are drawn, behind everything else: the dome, then the sun
// disc, then the planets over both. Near the far plane the depth buffer cannot tell the sun's face
// from a planet's a few hundred metres nearer, so the order is their own, not the depth's.
inline constexpr std::int32_t domeLayer = 0;
inline constexpr std::int32_t sunLayer = 1;
inline constexpr std::int32_t planetLayer = 2;

// The sky sphere's vertex lists: radius 1, 32 rings by 32 slices.
rl::Mesh skySphere();

// The start-up textures, painted side by side on their own threads: the dome, the sun, then the
// planets in `neighbours` order (a planet without a painter stays empty).
inline constexpr std::size_t startTextureCount = 8;
std::array<skyPixels, startTextureCount> startTextures(const rl::Mesh& mesh, rl::Vector3 sun, float dusk,
                                                       float night, float turn);
// Spawns the dome, the sun disc and the six planets (once, at world set-up) for the sun `sun`. The
// start-up textures are painted in parallel, then uploaded here on the main thread. Returns the one
// sphere mesh of every sky body (CPU copy, never changed afterwards), which the daylight keeps for
// the dome's repaints.
std::shared_ptr<const rl::Mesh> spawnSky(korrin::Commands& commands,
                                         korrin::asset::Assets<korrin::render::Mesh>& meshes,
                                         korrin::asset::Assets<korrin::render::StandardMaterial>& materials,
                                         korrin::asset::Assets<korrin::render::Texture>& textures,
                                         rl::Vector3 sun);

// Days since `skyEpoch` by the wall clock (never the fixed hour).
double skyDays();
double skyDaysAt(worldTime now);
// Two unit vectors (s, v) spanning the plane of the planetary orbits on the sky; s is the sun.
std::pair<rl::Vector3, rl::Vector3> ecliptic(rl::Vector3 sun);
// The direction of planet n on the sky after `days`, and its drawn angular size (rad): ten times
// its true angular radius.
std::pair<rl::Vector3, double> neighbourAt(const exoplanet& n, double days, rl::Vector3 sun);
// The sky colour at `up` radians of elevation; the horizon colour at and below the horizon.
rl::Color skyColour(double up, float dusk, float night);
// The sun glare weight [0, 1] at `off` radians from the sun.
float glare(double off);
// The dome's pixels (512 × 256 RGBA) for a sun, light factors and turn of the night sky.
skyPixels paintSky(const rl::Mesh& mesh, rl::Vector3 sun, float dusk, float night, float turn);
// `paintSky` into `out`, working in `scratch` (see `paintMeshInto`): the background painter's
// repaints reuse their buffers.
void paintSkyInto(const rl::Mesh& mesh, rl::Vector3 sun, float dusk, float night, float turn, skyPixels& out,
                  paintScratch& scratch);
// `paintSky` uploaded as a texture (main thread).
korrin::render::Texture skyTexture(const rl::Mesh& mesh, rl::Vector3 sun, float dusk, float night,
                                   float turn);

// Every frame (Update, last of the shell's chain A): keeps the dome around the camera, the sun
// disc on the daylight's sun and the planets on their orbits. Nothing without exactly one camera
// or without the daylight.
void moveSky(korrin::Query2Where<const korrin::transform::Transform, const korrin::render::Camera3d>* cameras,
             korrin::Query2Where<korrin::transform::Transform, skyBody>* bodies,
             korrin::Query2Where<skyBody, const planetSky>* planets, korrin::Res<daylight>* day);

}  // namespace game
