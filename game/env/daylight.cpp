// The time of day and the sun.
#include "game/env/daylight.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "game/env/maths.h"
#include "game/env/sky.h"
#include "game/env/terrain.h"
#include "korrin/platform/core.h"

namespace game {

namespace chrono = std::chrono;
namespace render = korrin::render;
namespace transform = korrin::transform;
using Materials = korrin::asset::Assets<render::StandardMaterial>;
using Textures = korrin::asset::Assets<render::Texture>;

namespace {

constexpr double pi = std::numbers::pi;

// Smoothstep on the clamped input: 0 → 0, 0.5 → 0.5, 1 → 1, with zero slope at both ends.
float smooth01(float x) {
  x = clamp01(x);
  return x * x * (3.0f - 2.0f * x);
}

worldTime wallClock() { return chrono::time_point_cast<chrono::nanoseconds>(chrono::system_clock::now()); }

}  // namespace

// ---- Staleness ----------------------------------------------------------------------------------

bool skyPaint::stale(const skyPaint& baked, const skyPaint& now) {
  // A paint that never completed always counts as stale.
  if (!baked.done) return true;
  if (std::fabs(baked.dusk - now.dusk) >= 0.03f || std::fabs(baked.night - now.night) >= 0.03f) return true;
  // In near-full night the sun does not matter to the paint, so its movement is ignored.
  if (now.night < 0.99f) {
    const double dot = double(baked.dir.x * now.dir.x + baked.dir.y * now.dir.y + baked.dir.z * now.dir.z);
    // π/2 − asin(d) equals acos(d). Clamping d to 1 keeps rounding just above 1 from producing
    // NaN.
    const double angle = pi / 2 - std::asin(std::min(1.0, dot));
    if (angle > 0.006981317007977318) return true;
  }
  // The turn is 2π × hour / 24, so 0.4° of turn is about 1.6 minutes of clock. In near-full day
  // the stars are ignored.
  if (now.night > 0.01f && std::fabs(baked.turn - now.turn) > 0.0069813170f) return true;
  return false;
}

// ---- The background paint -----------------------------------------------------------------------

skyPainter::skyPainter(std::shared_ptr<korrin::Queue<skyPixels>> out)
    : requests_(std::make_shared<korrin::Queue<request>>(1)),
      spare_(std::make_shared<korrin::Queue<skyPixels>>(1)) {
  // The thread captures its own shared pointers to the queues, so it never touches the painter's
  // members.
  thread_ = std::jthread([requests = requests_, spare = spare_, out = std::move(out)] {
    // The paint yields to the frame loop on a busy machine: a niceness of 10 for this thread only
    // (Linux applies it per thread). Failing to lower it changes nothing but the priority.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    paintScratch scratch;
    for (;;) {
      // Blocks until a request arrives or the queue is closed.
      auto job = requests->Pop(korrin::Context::Background());
      if (!job) return;  // closed: the resource is going away
      const skyPaint& p = job->first;
      // Reuses a recycled buffer when one is waiting; otherwise it starts with an empty one.
      skyPixels pixels = spare->TryPop().value_or(skyPixels{});
      paintSkyInto(*job->second, p.dir, p.dusk, p.night, p.turn, pixels, scratch);
      // The slot is free: only one paint runs at a time and the main thread empties it first.
      out->TryPush(std::move(pixels));
    }
  });
}

skyPainter::~skyPainter() {
  // Closing is what ends the blocking `Pop`; without it the join that follows would wait forever.
  requests_->Close();
  // The jthread joins here, after the paint it is running (if any) has ended.
}

bool skyPainter::start(skyPaint p, std::shared_ptr<const rl::Mesh> mesh) {
  // The request queue holds one item, so this fails while an earlier request has not been taken
  // yet.
  return mesh != nullptr && requests_->TryPush({p, std::move(mesh)});
}

// The spare queue also holds one item, so a second buffer is simply dropped.
void skyPainter::recycle(skyPixels pixels) { spare_->TryPush(std::move(pixels)); }

// ---- Time ---------------------------------------------------------------------------------------

worldTime daylight::now() const {
  const worldTime wall = wallClock();
  if (hour < 0) return wall;
  const worldTime midnight = chrono::floor<chrono::days>(wall);
  // 3.6e12 ns per hour; a fixed hour of 18.5 gives midnight + 6.66e13 ns, i.e. 18:30.
  return midnight + chrono::nanoseconds(static_cast<std::int64_t>(double(hour) * 3.6e12));
}

std::optional<float> envNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  // `from_chars` does not accept a leading plus, so a single one is stripped here.
  if (digits.front() == '+') digits.remove_prefix(1);
  // Rejects "+-…", which would otherwise be parsed as a negative number.
  if (digits.empty() || (digits.front() == '-' && text.front() == '+')) return std::nullopt;
  float v = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
  // Trailing characters, including spaces, make the whole value invalid.
  if (end != digits.data() + digits.size()) return std::nullopt;
  // On out-of-range input `from_chars` leaves v unset, so the text is re-read as a double to tell
  // tiny values from huge ones.
  if (ec == std::errc::result_out_of_range) {
    // Too small for a 32-bit float counts as zero; too large is refused.
    const double d = std::strtod(std::string(digits).c_str(), nullptr);
    if (std::isfinite(d) && std::fabs(d) < 1) return 0.0f;
    return std::nullopt;
  }
  // `from_chars` accepts "nan" and "inf", which the finiteness check refuses here.
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<float> fixedHour(std::string_view text) {
  const std::optional<float> v = envNumber(text);
  if (!v) return std::nullopt;
  // Negatives clamp to 0 and the rest wrap around the day; 30 becomes 6.
  float h = std::fmod(std::max(*v, 0.0f), 24.0f);
  if (!(h >= 0 && h < 24)) h = 0;
  return h;
}

daylight newDaylight() {
  daylight d;
  if (const char* env = std::getenv("VELMORA_HOUR")) {
    if (auto h = fixedHour(env)) d.hour = *h;
  }
  const rl::Vector3 sun = sunAt(d.now());
  d.dusk = duskAt(sun);
  d.night = nightAt(sun);
  // The sky's start-up textures are painted for this sun; the first frame repaints the dome for
  // the fixed hour, if any.
  d.sun = sunAt(wallClock());
  return d;
}

double hourOf(worldTime t) {
  const auto day = chrono::floor<chrono::days>(t);
  const chrono::hh_mm_ss<chrono::nanoseconds> hms(t - day);
  return double(hms.hours().count()) + double(hms.minutes().count()) / 60.0 +
         double(hms.seconds().count()) / 3600.0;
}

rl::Vector3 sunAt(worldTime t) {
  // The angle is 0 at 06:00 and π/2 at 12:00, turning once per day. Elevation varies with its
  // sine, so it peaks at noon and bottoms out at midnight.
  const double a = 2 * pi * (hourOf(t) - 6) / 24;
  const double e = 0.10471975511965978 + 0.4188790204786391 * std::sin(a);
  return {float(std::cos(a) * std::cos(e)), float(std::sin(e)), float(std::sin(a) * std::cos(e))};
}

float duskAt(rl::Vector3 sun) {
  const auto e = float(std::asin(double(std::clamp(sun.y, -1.0f, 1.0f))));
  // Elevation 7° gives (7 − 12) / (−10) = 0.5, which smooths to 0.5.
  return smooth01((e - 0.20943952f) / -0.17453294f);
}

float nightAt(rl::Vector3 sun) {
  const auto e = float(std::asin(double(std::clamp(sun.y, -1.0f, 1.0f))));
  // Elevation −5.5° gives 0.5, halfway into night.
  return smooth01((e + 0.017453292f) / -0.15707962f);
}

rl::Vector3 lightFrom(rl::Vector3 sun, float night) {
  float len = std::sqrt(sun.x * sun.x + sun.z * sun.z);
  // A sun straight up or down has no horizontal direction; dividing by 1 avoids NaN.
  if (len == 0) len = 1;
  const rl::Vector3 h{sun.x / len, 0, sun.z / len};
  double lift =
      std::max(std::asin(double(std::clamp(sun.y, -1.0f, 1.0f))), 0.4363323129985824 * double(night));
  // Example: a sun at −18° at full night is lifted to 25°.
  lift = std::max(lift, double(0.05235988f));
  const auto c = float(std::cos(lift)), s = float(std::sin(lift));
  return {h.x * c, s, h.z * c};
}

float skyTurn(worldTime t) { return float(2 * pi * hourOf(t) / 24); }

const std::array<rl::Color, 24>& dayStrip() {
  // Built once, on first use, and the same array is returned afterwards. Any day gives the same
  // strip because `sunAt` depends only on the hour of day.
  static const std::array<rl::Color, 24> strip = [] {
    std::array<rl::Color, 24> out{};
    const worldTime base = chrono::sys_days(chrono::year(2026) / 10 / 6);
    for (int i = 0; i < 24; ++i) {
      const rl::Vector3 s = sunAt(base + chrono::hours(i) + chrono::minutes(30));
      // Blends day towards dusk by the dusk factor, then that result towards night by the night
      // factor.
      out[std::size_t(i)] = mixColour(mixColour(stripDay, stripDusk, duskAt(s)), stripNight, nightAt(s));
    }
    return out;
  }();
  return strip;
}

// ---- The test switch ----------------------------------------------------------------------------

daylightToggle daylightSwitch() {
  daylightToggle t;
  t.name = "Time of day";
  for (const daylightHour& h : daylightHours) t.settings.emplace_back(h.name);
  t.get = [](korrin::ecs::World& world) {
    const daylight* d = world.Resource<daylight>();
    if (d == nullptr) return 0;
    for (std::size_t i = 0; i < daylightHours.size(); ++i)
      if (daylightHours[i].hour == d->hour) return int(i);
    return 0;
  };
  t.set = [](korrin::ecs::World& world, int i) {
    daylight* d = world.Resource<daylight>();
    // Out-of-range indices and a missing resource are ignored.
    if (d == nullptr || i < 0 || i >= int(daylightHours.size())) return;
    d->hour = daylightHours[std::size_t(i)].hour;
  };
  return t;
}

// ---- The system ---------------------------------------------------------------------------------

void applyDomePixels(const skyPixels& pixels, korrin::asset::Handle<render::StandardMaterial> material,
                     Materials& materials, Textures& textures) {
  render::StandardMaterial* m = materials.Get(material);
  if (m == nullptr) return;
  const auto old = m->Texture;
  // Rewriting the texture in place spares the GPU a new texture (and the old one's release) at
  // every repaint; the dome's texture is its own, shared with no other body.
  if (render::Texture* t = old.IsZero() ? nullptr : textures.Get(old);
      t != nullptr && !t->Borrowed && t->Raw.id != 0 && t->Raw.width == skyTexW && t->Raw.height == skyTexH &&
      t->Raw.format == rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 &&
      pixels.size() == std::size_t(skyTexW) * skyTexH * 4) {
    rl::UpdateTexture(t->Raw, pixels.data());
    return;
  }
  // The store's handle is replaced before the old texture is removed, so the material never points
  // at a removed texture.
  m->Texture = textures.Add(uploadTexture(pixels, skyTexW, skyTexH));
  if (!old.IsZero()) textures.Remove(old);
}

void turnSun(korrin::Res<daylight>* day,
             korrin::Query1Where<transform::Transform, korrin::With<render::DirectionalLight>>* lights,
             korrin::Query2Where<render::MeshMaterial3d, const skyBody>* bodies,
             korrin::Res<Materials>* materials, korrin::Res<Textures>* textures) {
  daylight* d = day->TryGet();
  if (d == nullptr) return;
  const worldTime now = d->now();
  rl::Vector3& sun = d->sun;
  sun = sunAt(now);
  d->dusk = duskAt(sun);
  d->night = nightAt(sun);

  const rl::Vector3 L = lightFrom(sun, d->night);
  lights->Each([&](korrin::Entity, transform::Transform* tr) {
    // Keeps the light's position and faces it along −L, so the light shines from direction L.
    transform::Transform t = transform::FromTranslation(tr->Translation);
    *tr = t.LookingAt(tr->Translation - L, {0, 1, 0});
  });

  const skyPaint wanted{sun, d->dusk, d->night, skyTurn(now), true};
  if (d->painting) {
    std::optional<skyPixels> pixels = d->painted ? d->painted->TryPop() : std::nullopt;
    // While a paint is still running, the function returns here, so no second paint is started.
    if (!pixels) return;
    Materials* mats = materials->TryGet();
    Textures* texs = textures->TryGet();
    if (mats != nullptr && texs != nullptr) {
      bodies->Each([&](korrin::Entity, render::MeshMaterial3d* mm, const skyBody* b) {
        if (b->dome) applyDomePixels(*pixels, mm->Material, *mats, *texs);
      });
    }
    // The buffer goes back to the painter so the next paint can write into it instead of
    // allocating.
    if (d->painter) d->painter->recycle(std::move(*pixels));
    d->baked = *d->painting;
    d->painting.reset();
  }
  const std::shared_ptr<const rl::Mesh>& mesh = d->mesh;
  // Repaints only once the world set-up has stored a non-empty sky mesh.
  if (skyPaint::stale(d->baked, wanted) && mesh && mesh->vertexCount > 0) {
    if (!d->painted) d->painted = std::make_shared<korrin::Queue<skyPixels>>(1);
    if (!d->painter) d->painter = std::make_shared<skyPainter>(d->painted);
    // `painting` is set only when the request was accepted; a refused request is tried again next
    // frame.
    if (d->painter->start(wanted, mesh)) d->painting = wanted;
  }
}

}  // namespace game
