// The weather: the spell schedule, the storm's look, the vehicles' night lights and the dust.
#include "game/env/weather.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "game/env/terrain.h"

namespace game {
namespace {

namespace ch = std::chrono;

worldTime day6() { return ch::sys_days(ch::year(2026) / 10 / 6); }

std::int64_t slotOf(worldTime t) { return t.time_since_epoch().count() / slotLength.count(); }

// The level at t computed a second way: every spell of the day's slots and its neighbours, in
// 64-bit arithmetic with a smoothstep of its own.
double levelByHand(worldTime t, std::int64_t first, std::int64_t last) {
  auto ss = [](double edge, double x) {
    const double k = std::clamp(x / edge, 0.0, 1.0);
    return k * k * (3 - 2 * k);
  };
  for (std::int64_t s = last; s >= first; --s) {
    const slotSpell sp = spellIn(s);
    if (!sp.ok) continue;
    const double since = ch::duration<double>(t - sp.start).count();
    const double left = ch::duration<double>(sp.start + sp.length - t).count();
    if (since < 0 || left < 0) continue;
    const double rise = ch::duration<double>(sp.kind->rise).count();
    return sp.peak * ss(rise, since) * ss(rise, left);
  }
  return 0;
}

TEST(Weather, ScheduleOfAFixedDateAgreesWithASecondComputation) {
  const std::int64_t first = slotOf(day6());
  // Pinned: the spells of 2026-10-06 (UTC), slot by slot (a change moves every player's weather).
  std::string kinds;
  for (std::int64_t s = first; s < first + 8; ++s) {
    const slotSpell sp = spellIn(s);
    kinds += sp.ok ? sp.kind->name[5] == 's' ? 'S' : 'd' : '.';
    if (!sp.ok) continue;
    // Each spell lies inside its slot (to within the rounding of the 32-bit product).
    const worldTime slotStart{ch::nanoseconds(s * slotLength.count())};
    EXPECT_GE(sp.start, slotStart);
    EXPECT_LE(sp.start + sp.length, slotStart + slotLength + ch::milliseconds(1));
    EXPECT_GE(sp.length, sp.kind->shortest);
    EXPECT_LE(sp.length, sp.kind->longest);
    EXPECT_GE(sp.peak, sp.kind->thinnest);
    EXPECT_LE(sp.peak, sp.kind->thickest);
  }
  EXPECT_EQ(kinds, "...d.ddS");  // d: dusty, S: dust storm
  for (int sec = 0; sec < 24 * 3600; sec += 20) {
    const worldTime t = day6() + ch::seconds(sec);
    ASSERT_NEAR(stormAt(t), levelByHand(t, first - 1, first + 8), 1e-5) << sec;
  }
}

TEST(Weather, SpellsComeAsOftenAsTheirChances) {
  int storms = 0, dusty = 0;
  const int n = 200000;
  for (std::int64_t s = 0; s < n; ++s) {
    const slotSpell sp = spellIn(s + 160000);
    if (!sp.ok) continue;
    // The kind follows the roll of the slot's hash.
    const float roll = lattice(std::int32_t(s + 160000), 0, 22273);
    EXPECT_EQ(std::string(sp.kind->name), roll < 0.06f ? "Dust storm" : "Dusty");
    (roll < 0.06f ? storms : dusty)++;
  }
  EXPECT_NEAR(double(storms) / n, 0.06, 0.003);
  EXPECT_NEAR(double(dusty) / n, 0.2, 0.005);
}

TEST(Weather, LevelRisesHoldsAndFallsWithinTheSpell) {
  // The first dust storm after the epoch of the sky.
  std::int64_t s = slotOf(day6());
  slotSpell sp = spellIn(s);
  while (!(sp.ok && sp.kind == &spells[0])) sp = spellIn(++s);
  EXPECT_EQ(stormAt(sp.start), 0);
  EXPECT_EQ(stormAt(sp.start + sp.length), 0);
  EXPECT_NEAR(stormAt(sp.start + ch::minutes(1)), 0.104f * sp.peak, 1e-4);
  EXPECT_FLOAT_EQ(stormAt(sp.start + ch::minutes(5)), sp.peak);
  EXPECT_FLOAT_EQ(stormAt(sp.start + sp.length - ch::minutes(5)), sp.peak);
  EXPECT_LT(stormAt(sp.start + sp.length - ch::minutes(4)), sp.peak);
  EXPECT_EQ(stormAt(sp.start - ch::seconds(1)), 0);
}

TEST(Weather, AForcedLevelHoldsEvenInsideAScheduledStorm) {
  // In the middle of the first dust storm after the sky's epoch the schedule says a storm; a forced
  // level wins over it, a forced 0 (the test panel's "Clear") included.
  std::int64_t s = slotOf(day6());
  slotSpell sp = spellIn(s);
  while (!(sp.ok && sp.kind == &spells[0])) sp = spellIn(++s);
  const worldTime mid = sp.start + sp.length / 2;
  ASSERT_GT(stormAt(mid), 0.7f);
  struct Row {
    float forced, target;
  };
  for (const Row r : {Row{-1, stormAt(mid)}, Row{0, 0}, Row{0.5f, 0.5f}, Row{1, 1}}) {
    weather w;
    w.forced = r.forced;
    EXPECT_EQ(stormTarget(w, mid), r.target) << "forced " << r.forced;
  }
}

TEST(Weather, StormOverrideIsANumberClampedToOneOrTheSchedule) {
  struct Row {
    const char* text;
    std::optional<float> level;
  };
  const Row rows[] = {
      {"0.5", 0.5f},         {"3", 1.0f},           {"-2", 0.0f},          {"1", 1.0f},
      {"abc", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt},
      {"", std::nullopt},    {"1e39", std::nullopt}};
  for (const Row& r : rows) {
    const std::optional<float> got = forcedStorm(r.text);
    ASSERT_EQ(got.has_value(), r.level.has_value()) << r.text;
    if (got) {
      EXPECT_EQ(*got, *r.level) << r.text;
    }
    ::setenv("VELMORA_STORM", r.text, 1);
    const weather w = newWeather();
    EXPECT_EQ(w.forced, r.level.value_or(-1)) << r.text;
    EXPECT_EQ(w.storm, r.level.value_or(0)) << r.text;
  }
  ::unsetenv("VELMORA_STORM");
}

TEST(Weather, BlowNumbers) {
  clearLook clear;
  clear.haze = {{246, 204, 150, 255}, 1600, 19100, 0};
  clear.ambient = {{206, 186, 222, 255}, 0.26f};
  clear.sun = sunlight;
  clear.brightest = 1.3f;
  clear.set = true;
  struct Row {
    const char* what;
    float storm, dusk, night;
    float distance, veil, brightness;
  };
  const Row rows[] = {
      {"clear noon", 0, 0, 0, 1600, 0, 1.3f},
      {"full storm", 1, 0, 0, 70, 0.97f, 1.3f * 0.2f},
      {"storm 0.8", 0.8f, 0, 0, float(1600 * std::pow(70.0 / 1600, 0.8)), 0.97f, 1.3f * 0.36f},
      {"full night", 0, 1, 1, 1600, 0, 0.195f},
      {"storm at night", 1, 1, 1, 70, 0.97f, 0.039f},
  };
  for (const Row& r : rows) {
    const weatherLook l = lookOf(clear, r.storm, r.dusk, r.night);
    EXPECT_NEAR(l.haze.Distance, r.distance, 1e-2) << r.what;
    EXPECT_NEAR(l.haze.Veil, r.veil, 1e-6) << r.what;
    EXPECT_EQ(l.haze.End, 19100) << r.what;
    EXPECT_NEAR(l.brightness, r.brightness, 1e-5) << r.what;
  }
  const weatherLook plain = lookOf(clear, 0, 0, 0);
  EXPECT_EQ(plain.haze.Color.r, 246);
  EXPECT_EQ(plain.ambient.Color.b, 222);
  EXPECT_EQ(plain.ambient.Brightness, 0.26f);
  EXPECT_EQ(plain.sun.g, sunlight.g);
  const weatherLook storm = lookOf(clear, 1, 0, 0);
  EXPECT_EQ(storm.haze.Color.r, stormDust.r);
  EXPECT_EQ(storm.sun.r, stormSun.r);
  EXPECT_NEAR(storm.ambient.Brightness, 0.26f * 1.7f, 1e-6);
  // A clear look without haze stays without haze: no NaN reaches the haze shader.
  clear.haze.Distance = 0;
  for (float s : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(lookOf(clear, s, 0, 0).haze.Distance, 0) << s;
  // The level follows its target within about two seconds.
  float level = 0;
  for (int i = 0; i < 120; ++i) level = easeStorm(level, 1, 1.0f / 60);
  EXPECT_GT(level, 0.95f);
  EXPECT_LT(level, 1);
  EXPECT_EQ(easeStorm(0.3f, 0.7f, 0), 0.3f);
}

TEST(Weather, NightLightsComeOnBeforeNightAndGoOffAtDawn) {
  struct Row {
    float dusk, night;
    bool on;
  };
  for (const Row& r : {Row{0, 0, false}, Row{0.75f, 0, false}, Row{0.76f, 0, true}, Row{1, 0.01f, true},
                       Row{0.5f, 0.011f, true}, Row{0.2f, 0.01f, false}})
    EXPECT_EQ(lightsOn(r.dusk, r.night), r.on) << r.dusk << " " << r.night;
}

TEST(Dust, HelpersAndWhereOutdoorsBegins) {
  EXPECT_EQ(wrapf(-10, 100), 90);
  EXPECT_EQ(wrapf(250, 100), 50);
  EXPECT_EQ(sign(0), 1);
  EXPECT_EQ(sign(-0.1f), -1);
  EXPECT_FALSE(outdoors({0, 0, 0}));
  EXPECT_FALSE(outdoors({0, 29.9f, 0}));
  EXPECT_TRUE(outdoors({0, 30, 0}));
  EXPECT_TRUE(outdoors({200, 0, 0}));
}

TEST(Dust, RectangleCountsFollowTheLevel) {
  std::array<dustRect, dustMost> out;
  dustView v;
  v.width = 1280;
  v.height = 720;
  v.at = {500, 10, 0};  // outdoors
  v.right = {1, 0, 0};
  v.forward = {0, 0, -1};
  struct Row {
    const char* what;
    float storm;
    rl::Vector3 at;
    int count;
  };
  const Row rows[] = {
      {"full storm outdoors", 1, {500, 10, 0}, 1 + 48 + 420},
      {"level 0.02 outdoors", 0.02f, {500, 10, 0}, 1 + 48 + 8},
      {"below 0.02", 0.0199f, {500, 10, 0}, 0},
      {"under the dome, 0.1", 0.1f, {0, 1, 0}, 0},
      {"under the dome, 0.2", 0.2f, {0, 1, 0}, 1 + 48 + 10},
      {"high over the dome, 0.1", 0.1f, {0, 30, 0}, 1 + 48 + 42},
  };
  for (const Row& r : rows) {
    v.storm = r.storm;
    v.at = r.at;
    EXPECT_EQ(dustRects(v, out), r.count) << r.what;
  }
  v.storm = 1;
  v.at = {500, 10, 0};
  v.width = 0;
  EXPECT_EQ(dustRects(v, out), 0) << "a window of width 0";
  // The tint covers the screen with alpha 70 x level, darkened at night.
  v.width = 1280;
  v.storm = 0.5f;
  v.night = 1;
  ASSERT_GT(dustRects(v, out), 0);
  EXPECT_EQ(out[0].rect.width, 1280);
  EXPECT_EQ(out[0].colour.a, 35);
  EXPECT_EQ(out[0].colour.r, static_cast<unsigned char>(int(150 * (1 - 0.8f))));
  // Slices are faint at the band's edges and strongest in its middle.
  EXPECT_LE(out[1].colour.a, out[4].colour.a);
}

TEST(Dust, BandsDriftRightWhenLookingAlongTheWind) {
  std::array<dustRect, dustMost> a, b;
  dustView v;
  v.width = 1000;
  v.height = 500;
  v.storm = 1;
  v.at = {500, 10, 0};
  // Looking along the wind: right is perpendicular to it, so side = 0.
  const float len = std::sqrt(1.0f + 0.0625f);
  v.forward = {-1 / len, 0, 0.25f / len};
  v.right = {-0.25f / len, 0, -1 / len};
  v.t = 1;
  dustRects(v, a);
  v.t = 1.1f;
  dustRects(v, b);
  // Band 0's first slice: 0.25 x (0.35 a + 0.25) x sw px/s, unless it wrapped.
  const float aa = lattice(0, 7, 3333);
  const float speed = 0.25f * (0.35f * aa + 0.25f) * 1000;
  EXPECT_NEAR(b[1].rect.x - a[1].rect.x, speed * 0.1f, 1.01f);
}

}  // namespace
}  // namespace game
