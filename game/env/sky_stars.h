// game/env/sky_stars.h: the star field (part of the environment).
//
// At night the sky shows 14,000 stars, 5,000 of them along a galactic band, and a painted Milky
// Way with dust lanes, all turning about a celestial pole with the time of day. The stars are
// drawn every frame as small crosses of 3D lines just inside the dome, all into one dynamic vertex
// batch, twinkling and fading towards the horizon and in haze; the Milky Way and a faint warm glow
// low on the horizon are painted into the dome texture (`nightSky`, called by the dome painter).
#pragma once

#include <array>
#include <vector>

#include "game/env/daylight.h"
#include "game/env/weather.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "shading/shading.h"

namespace game {

// One star of the table.
struct star {
  rl::Vector3 dir{};   // unit vector in sky coordinates
  float bright = 0;    // [0.22, 1]
  rl::Color colour{};  // RGBA
  float phase = 0;     // twinkle phase [0, 2π) (rad)
};

// One star class: the share of stars and their colour.
struct starClass {
  float share;
  rl::Color colour;
};
inline constexpr std::array<starClass, 5> starClasses{{{0.14f, {178, 200, 255, 255}},
                                                       {0.4f, {236, 238, 255, 255}},
                                                       {0.27f, {255, 240, 210, 255}},
                                                       {0.15f, {255, 204, 150, 255}},
                                                       {0.04f, {255, 156, 120, 255}}}};

inline constexpr int starCount = 14000;  // stars in the table
inline constexpr int bandFrom = 9000;    // the stars from here on crowd along the galactic band

// The star table, brightest first (built once).
const std::vector<star>& stars();
// The celestial pole: 38° above the horizon towards -z.
rl::Vector3 skyPole();
// The galaxy's pole and the direction of its core (perpendicular to the pole).
rl::Vector3 galaxyPole();
rl::Vector3 galaxyCore();

// The rotation from sky coordinates to world directions: -turn about `skyPole`.
rl::Quaternion skyFrame(float turn);
// The Milky Way's brightness in a sky-coordinate direction.
float milkyWay(rl::Vector3 d);
// The dome colour c with the night additions (Milky Way, warm glow low on the horizon) for the
// world direction `dir`; c unchanged when night is 0.
rl::Color nightSky(rl::Color c, rl::Vector3 dir, float turn, float night);

// One 3D line of a star cross.
struct starLine {
  rl::Vector3 a{}, b{};
  rl::Color colour{};
};
// What the night sky shows this frame, for a camera: the lines of every visible star's crosses,
// appended to `out` (cleared first). Nothing in daylight, in a thick storm or behind a full veil.
struct starSight {
  float night = 0;                   // daylight's night factor
  float veil = 0;                    // haze veil [0, 1]
  float storm = 0;                   // weather's storm level [0, 1]
  float turn = 0;                    // turn of the night sky (rad)
  float t = 0;                       // the weather's running time (s)
  korrin::transform::Transform eye;  // the camera
  float fovy = 0;                    // degrees; 0 means 45
  int width = 16, height = 9;        // the screen (px)
};
void starCrosses(const starSight& s, std::vector<starLine>& out);

// Draws the lines into the current 3D pass: consecutive lines share one run of the dynamic vertex
// batch, so the whole field is one draw.
void drawStarLines(const std::vector<starLine>& lines);

// Every frame (Render, in "game.stars", inside the 3D pass): draws the star crosses as one batch
// of lines.
void drawStars(
    korrin::Res<daylight>* day, korrin::Res<shading::Haze>* haze, korrin::Res<weather>* w,
    korrin::Query2Where<const korrin::transform::Transform, const korrin::render::Camera3d>* cameras,
    korrin::Res<korrin::window::Window>* window, korrin::Local<std::vector<starLine>>* lines);

}  // namespace game
