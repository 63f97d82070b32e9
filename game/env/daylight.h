// game/env/daylight.h: the time of day and the sun (part of the environment).
//
// The world's time of day follows the wall clock in UTC, or a fixed hour chosen by the environment
// variable "VELMORA_HOUR" or by the "Time of day" test switch. Here: the `daylight` resource, the
// sun's direction for a time, the dusk and night factors every other environment part reads, the
// direction of the scene's directional light, the 24 colours of the clock's day strip, and the
// hand-over of the painted sky texture: the dome is repainted on a background thread whenever the
// sun, the light factors or the turn of the night sky have moved far enough, and the main thread
// collects the pixels without ever waiting for them.
//
// Everything runs on the main thread except the paint itself; all time arithmetic is in UTC.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/base/task.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace game {

struct skyBody;

// A point in time, UTC, in whole nanoseconds.
using worldTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The parameters of one painted dome texture.
struct skyPaint {
  rl::Vector3 dir{};  // the sun direction (unit, y up)
  float dusk = 0;     // [0, 1]
  float night = 0;    // [0, 1]
  float turn = 0;     // rotation of the night sky (rad): 2π × hour / 24
  bool done = false;  // true for every paint that was asked for; false: nothing painted yet

  // Whether the texture painted for `baked` must be repainted for `now`: nothing painted yet, a
  // light factor moved by 0.03 or more, the sun moved more than 0.4° (not in full night) or the
  // star field turned more than 0.4° (not in full day).
  static bool stale(const skyPaint& baked, const skyPaint& now);
};

// Painted dome pixels, handed from the background paint to the main thread.
using skyPixels = std::vector<std::uint8_t>;

// The one background thread that paints the dome; joined (after its current paint) when dropped.
// It paints into a buffer handed back by `recycle` when there is one and keeps its working space,
// so steady repaints allocate nothing: no half-megabyte is made on one thread and freed on the
// other at every repaint.
class skyPainter {
 public:
  explicit skyPainter(std::shared_ptr<korrin::Queue<skyPixels>> out);
  ~skyPainter();
  skyPainter(const skyPainter&) = delete;
  skyPainter& operator=(const skyPainter&) = delete;
  // Hands a paint of `mesh` (never changed afterwards) to the thread without waiting; false when
  // one is still waiting to start or there is no mesh.
  bool start(skyPaint p, std::shared_ptr<const rl::Mesh> mesh);
  // Gives collected pixels back, without waiting, for the next paint to paint into; dropped when
  // one buffer is already waiting.
  void recycle(skyPixels pixels);

 private:
  using request = std::pair<skyPaint, std::shared_ptr<const rl::Mesh>>;
  std::shared_ptr<korrin::Queue<request>> requests_;
  std::shared_ptr<korrin::Queue<skyPixels>> spare_;
  std::jthread thread_;
};

// The time of day (resource, inserted by the weather plugin).
struct daylight {
  float hour = -1;    // -1: the wall clock; else a fixed UTC hour [0, 24)
  rl::Vector3 sun{};  // the current sun direction (unit, y up): the wall clock's from `newDaylight`,
                      // then `turnSun`'s every frame; zero in a `daylight` made otherwise
  float dusk = 0;     // dusk factor of the current sun [0, 1], written every frame
  float night = 0;    // night factor of the current sun [0, 1], written every frame
  // The sky sphere the dome is painted on (CPU copy, never changed once set, so the background
  // paint may read it): kept here by the world set-up when it spawns the sky; null before.
  std::shared_ptr<const rl::Mesh> mesh;
  skyPaint baked;                                     // the paint now on screen; zero: nothing painted yet
  std::optional<skyPaint> painting;                   // the paint now running on the background thread
  std::shared_ptr<korrin::Queue<skyPixels>> painted;  // one slot; made at the first repaint
  std::shared_ptr<skyPainter> painter;                // the background thread, with `painted`

  // The world's time now: the wall clock, or today's UTC midnight plus the fixed hour.
  worldTime now() const;
};

// One row of the "Time of day" switch.
struct daylightHour {
  const char* name;
  float hour;  // -1: the wall clock
};
// The settings of the "Time of day" switch, in order.
inline constexpr std::array<daylightHour, 5> daylightHours{
    {{"Real clock", -1}, {"Day", 11}, {"Dusk", 18.5f}, {"Night", 0}, {"Dawn", 5.5f}}};

// The colours the day strip blends (alpha 255).
inline constexpr rl::Color stripDay{232, 196, 140, 255};
inline constexpr rl::Color stripDusk{214, 120, 120, 255};
inline constexpr rl::Color stripNight{44, 42, 74, 255};

// A decimal number from an environment value, at 32-bit precision: nothing for an empty value,
// text, surrounding spaces, "nan", "inf" or a value beyond the 32-bit range.
std::optional<float> envNumber(std::string_view text);
// A fixed hour from "VELMORA_HOUR"'s text: negatives count as 0, 24 and more wrap around the day;
// nothing (the wall clock) when the text is not a finite number.
std::optional<float> fixedHour(std::string_view text);

// A new `daylight`: the fixed hour of "VELMORA_HOUR" if it is a number, else the wall clock; dusk
// and night of the sun now; the sun itself the wall clock's until the first `turnSun`.
daylight newDaylight();
// The fractional UTC hour of t (nanoseconds ignored).
double hourOf(worldTime t);
// The sun direction at t: 6° high in +x at 06:00, 30° in +z at 12:00, -18° in -z at 00:00.
rl::Vector3 sunAt(worldTime t);
// Dusk factor of a sun direction: 0 at 12° elevation and above, 1 at 2° and below.
float duskAt(rl::Vector3 sun);
// Night factor of a sun direction: 0 at -1° elevation and above, 1 at -10° and below.
float nightAt(rl::Vector3 sun);
// The direction the directional light comes from (unit): never below 3°, at night at least 25° up.
rl::Vector3 lightFrom(rl::Vector3 sun, float night);
// The turn of the night sky at t (rad): 2π × hourOf(t) / 24.
float skyTurn(worldTime t);

// The colour of the middle of each UTC hour (the clock's day strip).
const std::array<rl::Color, 24>& dayStrip();

// The "Time of day" test switch: its settings (the names of `daylightHours`) and its two functions.
struct daylightToggle {
  std::string name;
  std::vector<std::string> settings;
  std::function<int(korrin::ecs::World&)> get;        // index of the current hour; 0 when none fits
  std::function<void(korrin::ecs::World&, int)> set;  // fixes the hour of setting i
};
daylightToggle daylightSwitch();

// Uploads collected dome pixels onto the dome's material: into its texture where that is a GPU
// texture of the dome's size and format, else as a new texture in the store, the old one removed.
// Nothing when the material is gone.
void applyDomePixels(const skyPixels& pixels,
                     korrin::asset::Handle<korrin::render::StandardMaterial> material,
                     korrin::asset::Assets<korrin::render::StandardMaterial>& materials,
                     korrin::asset::Assets<korrin::render::Texture>& textures);

// Every frame (Update, first of the weather chain): moves the sun and the directional light,
// collects a finished dome paint and starts the next when the one on screen has gone stale (never
// before the daylight holds the sky mesh).
void turnSun(
    korrin::Res<daylight>* day,
    korrin::Query1Where<korrin::transform::Transform, korrin::With<korrin::render::DirectionalLight>>* lights,
    korrin::Query2Where<korrin::render::MeshMaterial3d, const skyBody>* bodies,
    korrin::Res<korrin::asset::Assets<korrin::render::StandardMaterial>>* materials,
    korrin::Res<korrin::asset::Assets<korrin::render::Texture>>* textures);

}  // namespace game
