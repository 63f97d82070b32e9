// game/env/weather.h: weather spells, haze and dust (part of the environment).
//
// The world's weather is one storm level between 0 (clear) and 1 (a full dust storm). It follows
// a schedule every player computes alike from the wall clock: the UTC day is cut into 3-hour
// slots and a hash of the slot number decides whether the slot holds a dust spell, how long it
// lasts, when it starts and how thick it gets. "VELMORA_STORM" or the "Weather" test switch can
// force a level instead. Every frame the level eases towards its target and becomes the look of
// the world (haze colour, distance and veil, ambient light, the sun's colour and brightness, all
// blended with dusk and night), and a screen-space dust overlay (tint, drifting bands, wind-blown
// streaks) is drawn over the 3D picture, much weaker under the dome.
//
// Main thread only. `weatherPlugin` (game/weather_plugin.h) assembles all of it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/env/daylight.h"
#include "game/env/dust.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "shading/shading.h"
#include "vehicle/plugin.h"

namespace game {

// The look of the world without weather, captured at the first `blow`.
struct clearLook {
  shading::Haze haze;
  korrin::render::AmbientLight ambient;
  rl::Color sun{};      // the sun's colour
  float brightest = 0;  // the sun's brightness
  bool set = false;     // captured
};

// The weather (resource, inserted by the weather plugin).
struct weather {
  float storm = 0;    // the current storm level [0, 1]
  float forced = -1;  // -1: the schedule; 0 or more: the level the storm is held at
  clearLook clear;
  float t = 0;  // running time: the sum of the frame deltas seen by `blow` (s)
};

// A kind of weather spell.
struct spell {
  const char* name;
  float chance;                                // the probability that a 3-hour slot holds this spell
  std::chrono::nanoseconds shortest, longest;  // the range of its length
  float thinnest, thickest;                    // the range of its peak level
  std::chrono::nanoseconds rise;               // how long the level takes to rise and to fall
};
inline constexpr std::array<spell, 2> spells{
    {{"Dust storm", 0.06f, std::chrono::minutes(30), std::chrono::minutes(90), 0.75f, 1.0f,
      std::chrono::minutes(5)},
     {"Dusty", 0.2f, std::chrono::minutes(60), std::chrono::minutes(150), 0.28f, 0.45f,
      std::chrono::minutes(12)}}};

// Length of one schedule slot.
inline constexpr std::chrono::nanoseconds slotLength = std::chrono::hours(3);

// Weather colours (alpha 255).
inline constexpr rl::Color sunlight{255, 182, 128, 255};  // the sun's plain colour
inline constexpr rl::Color duskSun{255, 116, 64, 255};
inline constexpr rl::Color duskFill{150, 118, 206, 255};
inline constexpr rl::Color nightFill{84, 90, 146, 255};
inline constexpr rl::Color planetLight{120, 128, 190, 255};
inline constexpr rl::Color stormDust{150, 96, 64, 255};
inline constexpr rl::Color stormSun{222, 150, 104, 255};
inline constexpr rl::Color stormFill{196, 138, 100, 255};
inline constexpr rl::Color nightDust{40, 30, 28, 255};
inline constexpr rl::Color streakFrom{170, 112, 76, 255};
inline constexpr rl::Color streakTo{222, 176, 134, 255};

// The spell of one 3-hour slot.
struct slotSpell {
  const spell* kind = nullptr;
  worldTime start{};
  std::chrono::nanoseconds length{};
  float peak = 0;
  bool ok = false;  // false: the slot holds no spell
};

// A storm level from "VELMORA_STORM"'s text, clamped to [0, 1]; nothing (the schedule) when the
// text is not a finite number.
std::optional<float> forcedStorm(std::string_view text);
// A new `weather`: the forced level of "VELMORA_STORM" if it is a number, else the schedule.
weather newWeather();
// The spell of slot `slot` (slot × 3 h since the Unix epoch); a pure function of the slot.
slotSpell spellIn(std::int64_t slot);
// The scheduled storm level at t [0, 1].
float stormAt(worldTime t);
// The level the storm eases towards at `now`: the forced level when one is set (0 included), else
// the schedule's.
float stormTarget(const weather& w, worldTime now);

// What `blow` makes of the clear look for a level, dusk and night.
struct weatherLook {
  shading::Haze haze;
  korrin::render::AmbientLight ambient;
  rl::Color sun{};
  float brightness = 0;
};
weatherLook lookOf(const clearLook& clear, float storm, float dusk, float night);
// The storm level after one frame of dt seconds towards `target`.
float easeStorm(float storm, float target, float dt);

// Every frame (Update, second of the weather chain): eases the level and writes the look.
void blow(korrin::Res<weather>* w, korrin::Res<daylight>* day, korrin::Res<shading::Haze>* haze,
          korrin::Res<korrin::render::AmbientLight>* ambient,
          korrin::Query1Where<korrin::render::DirectionalLight>* lights, korrin::Res<korrin::Time>* time);
// The vehicles' night lights: on while night is above 0.01 or dusk above 0.75.
bool lightsOn(float dusk, float night);
// Every frame (Update, third of the weather chain): sets `vehicle::LightCycle::Night`.
void lightCycle(korrin::Res<daylight>* day, korrin::Res<vehicle::LightCycle>* cycle);

// -1 for v < 0, +1 otherwise.
float sign(float v);
// The floating remainder of v by n, moved into [0, n).
float wrapf(float v, float n);
// False under the dome (below 30 m, inside its walls), true elsewhere.
bool outdoors(rl::Vector3 at);

// One rectangle of the dust overlay: drawn at `rect` turned by `angle` degrees about `origin`.
struct dustRect {
  rl::Rectangle rect{};
  rl::Vector2 origin{};
  float angle = 0;
  rl::Color colour{};
};
// The most rectangles one frame draws: tint, 6 bands of 8 slices, 420 streaks.
inline constexpr int dustMost = 1 + 48 + 420;
// The inputs of one frame's overlay.
struct dustView {
  float storm = 0, night = 0, t = 0;
  float width = 0, height = 0;           // screen (px)
  rl::Vector3 at{}, right{}, forward{};  // camera position, right and forward axes
};
// The overlay's rectangles, in drawing order (tint, bands, streaks); returns how many.
int dustRects(const dustView& v, std::array<dustRect, dustMost>& out);

// Draws the first n rectangles as quads of the 2D batch: one run, so the overlay is one draw.
void drawDustRects(const std::array<dustRect, dustMost>& rects, int n);

// Every frame (Render, in "game.dust"): the dust overlay as one batch of quads.
void drawDust(
    korrin::Res<weather>* w, korrin::Res<daylight>* day, korrin::Res<korrin::window::Window>* window,
    korrin::Query2Where<const korrin::transform::Transform, const korrin::render::Camera3d>* cameras,
    korrin::Local<std::array<dustRect, dustMost>>* scratch);

}  // namespace game
