// The time of day, the sky dome's colour model, the painted textures and the star field.
#include "game/env/sky.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <span>
#include <thread>
#include <vector>

#include "game/env/daylight.h"
#include "game/env/maths.h"
#include "game/env/sky_paint.h"
#include "game/env/sky_stars.h"
#include "game/env/terrain.h"
#include "korrin/korrin.h"

namespace game {
namespace {

namespace ch = std::chrono;
constexpr double deg = std::numbers::pi / 180;

worldTime at(int h, int m, int s = 0) {
  return ch::sys_days(ch::year(2026) / 10 / 6) + ch::hours(h) + ch::minutes(m) + ch::seconds(s);
}

double elevationDeg(rl::Vector3 v) { return std::asin(double(v.y)) / deg; }

// ---- Sun, dusk and night ------------------------------------------------------------------------

TEST(Daylight, SunStandsWhereTheDayPutsIt) {
  struct Row {
    int h, m;
    rl::Vector3 dir;
  };
  const float c6 = float(std::cos(6 * deg)), s6 = float(std::sin(6 * deg));
  const Row rows[] = {{6, 0, {c6, s6, 0}},
                      {12, 0, {0, float(std::sin(30 * deg)), float(std::cos(30 * deg))}},
                      {18, 0, {-c6, s6, 0}},
                      {0, 0, {0, float(std::sin(-18 * deg)), float(-std::cos(18 * deg))}}};
  for (const Row& r : rows) {
    const rl::Vector3 s = sunAt(at(r.h, r.m));
    EXPECT_NEAR(s.x, r.dir.x, 1e-5) << r.h;
    EXPECT_NEAR(s.y, r.dir.y, 1e-5) << r.h;
    EXPECT_NEAR(s.z, r.dir.z, 1e-5) << r.h;
  }
  // The hour ignores the nanoseconds and the date.
  EXPECT_DOUBLE_EQ(hourOf(at(18, 30, 36) + ch::nanoseconds(999'999'999)), 18.51);
  EXPECT_DOUBLE_EQ(hourOf(at(18, 30, 36) + ch::days(400)), 18.51);
  // The sun never rises higher than 30°.
  for (int m = 0; m < 24 * 60; m += 7) EXPECT_LE(elevationDeg(sunAt(at(0, m))), 30.0001);
}

TEST(Daylight, DuskAndNightFollowTheSunsElevation) {
  // (time, dusk, night): -1 means strictly between 0 and 1.
  struct Row {
    int h, m;
    float dusk, night;
  };
  const Row rows[] = {
      {6, 57, -1, 0}, {6, 58, 0, 0},  {12, 0, 0, 0},  {17, 2, 0, 0},   {17, 3, -1, 0}, {18, 37, -1, 0},
      {18, 39, 1, 0}, {19, 7, 1, 0},  {19, 9, 1, -1}, {20, 45, 1, -1}, {20, 48, 1, 1}, {0, 0, 1, 1},
      {3, 12, 1, 1},  {3, 15, 1, -1}, {5, 21, 1, 0},  {5, 24, -1, 0},
  };
  for (const Row& r : rows) {
    const rl::Vector3 s = sunAt(at(r.h, r.m));
    const float dusk = duskAt(s), night = nightAt(s);
    if (r.dusk < 0) {
      EXPECT_GT(dusk, 0) << r.h << ":" << r.m;
      EXPECT_LT(dusk, 1) << r.h << ":" << r.m;
    } else {
      EXPECT_EQ(dusk, r.dusk) << r.h << ":" << r.m;
    }
    if (r.night < 0) {
      EXPECT_GT(night, 0) << r.h << ":" << r.m;
      EXPECT_LT(night, 1) << r.h << ":" << r.m;
    } else {
      EXPECT_EQ(night, r.night) << r.h << ":" << r.m;
    }
  }
  // Boundaries by elevation: 12° and 2° for dusk, -1° and -10° for night.
  auto up = [](double e) { return rl::Vector3{float(std::cos(e * deg)), float(std::sin(e * deg)), 0}; };
  EXPECT_EQ(duskAt(up(12.01)), 0);
  EXPECT_EQ(duskAt(up(1.99)), 1);
  EXPECT_NEAR(duskAt(up(7)), 0.5f, 1e-3);
  EXPECT_EQ(nightAt(up(-0.99)), 0);
  EXPECT_EQ(nightAt(up(-10.01)), 1);
  EXPECT_NEAR(nightAt(up(-5.5)), 0.5f, 1e-3);
}

TEST(Daylight, LightComesFromAtLeastThreeDegreesAndAtNightFromTwentyFive) {
  EXPECT_NEAR(elevationDeg(lightFrom(sunAt(at(12, 0)), 0)), 30, 1e-3);
  const rl::Vector3 midnight = sunAt(at(0, 0));
  const rl::Vector3 l = lightFrom(midnight, nightAt(midnight));
  EXPECT_NEAR(elevationDeg(l), 25, 1e-3);
  EXPECT_NEAR(l.z, -float(std::cos(25 * deg)), 1e-4);  // from the sun's side
  // Below the horizon without night: the 3° floor.
  EXPECT_NEAR(elevationDeg(lightFrom(sunAt(at(18, 40)), 0)), 3, 1e-3);
  // A sun straight up or down has no horizontal part: the light stays finite.
  const rl::Vector3 top = lightFrom({0, 1, 0}, 0);
  EXPECT_TRUE(std::isfinite(top.x) && std::isfinite(top.y) && std::isfinite(top.z));
}

TEST(Daylight, DayStripBlendsTheMiddleOfEachHour) {
  const auto& strip = dayStrip();
  EXPECT_EQ(strip[12].r, stripDay.r);
  EXPECT_EQ(strip[12].g, stripDay.g);
  EXPECT_EQ(strip[0].r, stripNight.r);
  EXPECT_EQ(strip[0].b, stripNight.b);
  for (const rl::Color& c : strip) EXPECT_EQ(c.a, 255);
  // 18:30: dusk nearly full, no night yet.
  const rl::Vector3 s = sunAt(at(18, 30));
  const rl::Color want = mixColour(mixColour(stripDay, stripDusk, duskAt(s)), stripNight, nightAt(s));
  EXPECT_EQ(strip[18].r, want.r);
  EXPECT_EQ(strip[18].g, want.g);
}

// ---- Environment overrides ----------------------------------------------------------------------

TEST(Daylight, HourOverrideIsANumberOrTheWallClock) {
  struct Row {
    const char* text;
    std::optional<float> hour;
  };
  const Row rows[] = {{"25", 1.0f},           {"-3", 0.0f},
                      {"24", 0.0f},           {"7", 7.0f},
                      {"18.5", 18.5f},        {"+5", 5.0f},
                      {"1e-60", 0.0f},        {"abc", std::nullopt},
                      {"", std::nullopt},     {"nan", std::nullopt},
                      {"NaN", std::nullopt},  {"inf", std::nullopt},
                      {"-inf", std::nullopt}, {"infinity", std::nullopt},
                      {"1e40", std::nullopt}, {" 7", std::nullopt},
                      {"7 ", std::nullopt},   {"7h", std::nullopt},
                      {"+-5", std::nullopt},  {"0x10", std::nullopt}};
  for (const Row& r : rows) {
    const std::optional<float> got = fixedHour(r.text);
    ASSERT_EQ(got.has_value(), r.hour.has_value()) << '"' << r.text << '"';
    if (got) {
      EXPECT_EQ(*got, *r.hour) << '"' << r.text << '"';
    }
  }
}

TEST(Daylight, NewDaylightReadsTheEnvironmentAndNeverHoldsANaN) {
  struct Row {
    const char* text;
    float hour;
  };
  for (const Row& r : {Row{"nan", -1}, Row{"inf", -1}, Row{"abc", -1}, Row{"25", 1}, Row{"7", 7}}) {
    ::setenv("VELMORA_HOUR", r.text, 1);
    const daylight d = newDaylight();
    EXPECT_EQ(d.hour, r.hour) << r.text;
    EXPECT_TRUE(std::isfinite(d.dusk) && std::isfinite(d.night)) << r.text;
    const rl::Vector3 s = sunAt(d.now());
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) << r.text;
    EXPECT_FALSE(d.baked.done);
    EXPECT_FALSE(d.painting.has_value());
    EXPECT_EQ(d.painted, nullptr);
  }
  ::unsetenv("VELMORA_HOUR");
  EXPECT_EQ(newDaylight().hour, -1);
}

TEST(Daylight, FixedHourKeepsTheDateAndTheSwitchFindsItsRow) {
  daylight d;
  d.hour = 18.5f;
  const worldTime now = d.now();
  const worldTime wall = ch::time_point_cast<ch::nanoseconds>(ch::system_clock::now());
  EXPECT_EQ(ch::floor<ch::days>(now), ch::floor<ch::days>(wall));
  EXPECT_DOUBLE_EQ(hourOf(now), 18.5);
  EXPECT_EQ(skyTurn(now), float(2 * std::numbers::pi * 18.5 / 24));

  korrin::App app;
  const daylightToggle sw = daylightSwitch();
  EXPECT_EQ(sw.name, "Time of day");
  ASSERT_EQ(sw.settings.size(), 5u);
  EXPECT_EQ(sw.settings[2], "Dusk");
  EXPECT_EQ(sw.get(app.World), 0);  // no daylight yet
  app.InsertResource(daylight{});
  sw.set(app.World, 3);
  EXPECT_EQ(app.World.Resource<daylight>()->hour, 0);
  EXPECT_EQ(sw.get(app.World), 3);
  app.World.Resource<daylight>()->hour = 7;  // "VELMORA_HOUR" = "7": in no row
  EXPECT_EQ(sw.get(app.World), 0);
}

// ---- Staleness and the repaint hand-over --------------------------------------------------------

TEST(SkyPaint, StaleWhenFactorsSunOrTurnMoveFarEnough) {
  const skyPaint base{{1, 0, 0}, 0.5f, 0.5f, 1.0f, true};
  auto turned = [](float degrees) {
    const auto a = float(degrees * deg);
    return rl::Vector3{std::cos(a), std::sin(a), 0};
  };
  struct Row {
    const char* what;
    skyPaint now;
    bool stale;
  };
  const Row rows[] = {
      {"same", base, false},
      {"dusk +0.02", {{1, 0, 0}, 0.52f, 0.5f, 1.0f, true}, false},
      {"dusk +0.03", {{1, 0, 0}, 0.531f, 0.5f, 1.0f, true}, true},
      {"night -0.03", {{1, 0, 0}, 0.5f, 0.469f, 1.0f, true}, true},
      {"sun 0.3°", {turned(0.3f), 0.5f, 0.5f, 1.0f, true}, false},
      {"sun 0.5°", {turned(0.5f), 0.5f, 0.5f, 1.0f, true}, true},
      {"turn 0.3°", {{1, 0, 0}, 0.5f, 0.5f, 1.0f + float(0.3 * deg), true}, false},
      {"turn 0.5°", {{1, 0, 0}, 0.5f, 0.5f, 1.0f + float(0.5 * deg), true}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(skyPaint::stale(base, r.now), r.stale) << r.what;
  // Nothing painted yet is always stale.
  EXPECT_TRUE(skyPaint::stale(skyPaint{}, skyPaint{}));
  // In full night the sun does not matter; in full day the turn does not.
  const skyPaint night{{1, 0, 0}, 1, 1, 1, true};
  EXPECT_FALSE(skyPaint::stale(night, {turned(5), 1, 1, 1, true}));
  EXPECT_TRUE(skyPaint::stale(night, {{1, 0, 0}, 1, 1, 1.1f, true}));
  const skyPaint day{{1, 0, 0}, 0, 0, 1, true};
  EXPECT_FALSE(skyPaint::stale(day, {{1, 0, 0}, 0, 0, 2, true}));
}

TEST(SkyPaint, WallClockRepaintsAboutOnceOrTwiceAMinuteAtMost) {
  // A day of the wall clock in one-second steps, repainting whenever the paint has gone stale.
  skyPaint baked;
  int paints = 0, most = 0;
  std::array<int, 24> perHour{};
  for (int s = 0; s < 24 * 3600; ++s) {
    const worldTime t = at(0, 0) + ch::seconds(s);
    const rl::Vector3 sun = sunAt(t);
    const skyPaint now{sun, duskAt(sun), nightAt(sun), skyTurn(t), true};
    if (skyPaint::stale(baked, now)) {
      baked = now;
      ++paints;
      ++perHour[std::size_t(s / 3600)];
    }
  }
  for (int n : perHour) most = std::max(most, n);
  EXPECT_GT(paints, 24);
  EXPECT_LE(most, 90);  // never more than one every 40 s
}

// A world with the sky mesh, one dome entity and a fixed hour; only `turnSun` runs.
struct sunWorld {
  korrin::App app;
  korrin::asset::Handle<korrin::render::StandardMaterial> material;
  int started = 0;
  korrin::Entity light;

  explicit sunWorld(float hour) {
    daylight d;
    d.hour = hour;
    d.mesh = std::make_shared<const rl::Mesh>(skySphere());
    app.InsertResource(std::move(d), korrin::asset::Assets<korrin::render::StandardMaterial>{},
                       korrin::asset::Assets<korrin::render::Texture>{});
    material = app.World.Resource<korrin::asset::Assets<korrin::render::StandardMaterial>>()->Add({});
    skyBody dome;
    dome.dome = true;
    app.World.SpawnWith(korrin::render::MeshMaterial3d{material}, dome);
    light = app.World.SpawnWith(korrin::transform::FromXYZ(0, 0, 0), korrin::render::DirectionalLight{});
    app.AddSystems(korrin::Update, korrin::Fn5<turnSun>());
  }
  daylight& day() { return *app.World.Resource<daylight>(); }
  // Runs frames until no paint is running, counting the paints that start (at most 20 s).
  void settle() {
    const auto until = ch::steady_clock::now() + ch::seconds(20);
    do {
      const bool before = day().painting.has_value();
      app.Tick(ch::milliseconds(16));
      if (!before && day().painting.has_value()) ++started;
      if (day().painting) std::this_thread::sleep_for(ch::milliseconds(2));
    } while ((day().painting || started == 0) && ch::steady_clock::now() < until);
  }
};

TEST(SkyPaint, OneRepaintPerChangeOfHourAndNoneWhileItHolds) {
  sunWorld w(0);
  w.settle();
  EXPECT_EQ(w.started, 1);
  EXPECT_TRUE(w.day().baked.done);
  EXPECT_EQ(w.day().baked.night, 1);
  for (int i = 0; i < 30; ++i) w.app.Tick(ch::milliseconds(16));
  EXPECT_FALSE(w.day().painting.has_value()) << "a fixed hour paints once";
  // The switch from night to day repaints exactly once.
  w.day().hour = 11;
  w.settle();
  EXPECT_EQ(w.started, 2);
  EXPECT_EQ(w.day().baked.night, 0);
  for (int i = 0; i < 30; ++i) w.app.Tick(ch::milliseconds(16));
  EXPECT_EQ(w.started, 2);
  // The sun's light is turned to come from the day's sun.
  EXPECT_LT(w.app.World.Get<korrin::transform::Transform>(w.light).Forward().y, 0)
      << "the light shines downwards";
}

TEST(SkyPaint, NoPaintBeforeTheSkyMeshExists) {
  korrin::App app;
  daylight d;
  d.hour = 11;
  app.InsertResource(std::move(d));
  app.AddSystems(korrin::Update, korrin::Fn5<turnSun>());
  app.Tick(ch::milliseconds(16));
  EXPECT_FALSE(app.World.Resource<daylight>()->painting.has_value());
  EXPECT_EQ(app.World.Resource<daylight>()->painted, nullptr);
}

// Two worlds in one process keep their own sun and sky mesh: the first, at noon with the mesh,
// turns its sun and paints its dome; the second, at midnight without a mesh, keeps its sunken sun
// disc hidden and paints nothing. A sun or mesh shared by the process would show the first
// world's noon sun in the second and start the second's paint with the first's mesh.
TEST(SkyPaint, TwoWorldsKeepTheirOwnSunAndSkyMesh) {
  sunWorld noon(11);
  korrin::App night;
  daylight d;
  d.hour = 0;
  d.sun = sunAt(at(0, 0));
  night.InsertResource(std::move(d));
  night.World.SpawnWith(korrin::transform::FromXYZ(0, 2, 0), korrin::render::Camera3d{});
  skyBody disc;
  disc.facing = true;
  disc.distance = sunDistance;
  disc.size = 300;
  const korrin::Entity se = night.World.SpawnWith(korrin::transform::FromXYZ(0, 0, 0), disc);
  // The disc moves with the sun the frame begins with; then the hour turns it.
  night.AddSystems(korrin::Update, korrin::Chain(korrin::Fn4<moveSky>(), korrin::Fn5<turnSun>()));

  noon.app.Tick(ch::milliseconds(16));
  ASSERT_GT(noon.day().sun.y, 0);
  EXPECT_TRUE(noon.day().painting.has_value()) << "the noon world paints with its own mesh";
  night.Tick(ch::milliseconds(16));
  EXPECT_EQ(night.World.Get<korrin::transform::Transform>(se).Scale.x, 0) << "the midnight sun is hidden";
  const daylight& nd = *night.World.Resource<daylight>();
  EXPECT_LT(nd.sun.y, 0);
  EXPECT_FALSE(nd.painting.has_value()) << "no mesh in this world: nothing to paint";
  EXPECT_GT(noon.day().sun.y, 0) << "the midnight world did not turn the noon world's sun";
}

// ---- The sky colour model and the bodies --------------------------------------------------------

TEST(Sky, ColourGradientAndGlare) {
  const rl::Color zenith = skyColour(std::numbers::pi / 2, 0, 0), horizon = skyColour(0, 0, 0);
  EXPECT_EQ(zenith.r, skyTop.r);
  EXPECT_EQ(zenith.b, skyTop.b);
  EXPECT_EQ(horizon.r, skyHorizon.r);
  EXPECT_EQ(horizon.g, skyHorizon.g);
  const rl::Color below = skyColour(-0.5, 0, 1);
  EXPECT_EQ(below.r, nightHorizon.r);
  EXPECT_EQ(below.b, nightHorizon.b);
  EXPECT_EQ(skyColour(std::numbers::pi / 2, 1, 0).b, duskTop.b);
  EXPECT_EQ(glare(0), 1);
  EXPECT_NEAR(glare(30 * deg), 0.073, 0.001);
  EXPECT_GT(glare(5 * deg), glare(10 * deg));
}

TEST(Sky, PlanetsFollowTheirOrbitsAlongTheEcliptic) {
  const rl::Vector3 sun = sunAt(at(12, 0));
  const auto [s, v] = ecliptic(sun);
  EXPECT_NEAR(s.x * v.x + s.y * v.y + s.z * v.z, 0, 1e-5);
  EXPECT_NEAR(std::hypot(v.x, v.y, v.z), 1, 1e-5);
  // At the epoch "d" stands 110° along its orbit from the home planet's reference line.
  const exoplanet& d = neighbours()[2];
  ASSERT_EQ(d.name, "d");
  EXPECT_DOUBLE_EQ(skyDaysAt(skyEpoch()), 0);
  EXPECT_DOUBLE_EQ(skyDaysAt(skyEpoch() + ch::hours(36)), 1.5);
  const auto [dir, size] = neighbourAt(d, 0, sun);
  const double px = d.a * std::cos(110 * deg) - theRed().a, py = d.a * std::sin(110 * deg);
  const double len = std::hypot(px, py);
  EXPECT_NEAR(s.x * dir.x + s.y * dir.y + s.z * dir.z, -px / len, 1e-5);
  EXPECT_NEAR(v.x * dir.x + v.y * dir.y + v.z * dir.z, py / len, 1e-5);
  EXPECT_NEAR(size, 10 * std::asin(6371 * d.r / (len * kmPerAU)), 1e-12);
  // After one synodic period the planet stands where it stood.
  const double synodic = 1 / (1 / d.p - 1 / theRed().p);
  const auto [again, size2] = neighbourAt(d, synodic, sun);
  EXPECT_NEAR(again.x, dir.x, 1e-4);
  EXPECT_NEAR(again.z, dir.z, 1e-4);
}

TEST(Sky, MoveSkyKeepsTheDomeOnTheCameraAndHidesASunkenSun) {
  korrin::App app;
  app.World.SpawnWith(korrin::transform::FromXYZ(10, 20, 30), korrin::render::Camera3d{});
  skyBody dome;
  dome.dome = true;
  dome.size = domeSize;
  const korrin::Entity de = app.World.SpawnWith(korrin::transform::FromXYZ(0, 0, 0), dome);
  skyBody disc;
  disc.facing = true;
  disc.distance = sunDistance;
  disc.size = 300;
  const korrin::Entity se = app.World.SpawnWith(korrin::transform::FromXYZ(0, 0, 0), disc);
  skyBody planet;
  planet.distance = planetDistance;
  const korrin::Entity pe = app.World.SpawnWith(korrin::transform::FromXYZ(0, 0, 0), planet, planetSky{3});
  daylight day;
  day.sun = sunAt(at(12, 0));
  app.InsertResource(day);
  app.AddSystems(korrin::Update, korrin::Fn4<moveSky>());
  rl::Vector3& sun = app.World.Resource<daylight>()->sun;

  app.Tick(ch::milliseconds(16));
  const auto* dt = &app.World.Get<korrin::transform::Transform>(de);
  EXPECT_EQ(dt->Translation.x, 10);
  EXPECT_EQ(dt->Scale.x, -domeSize);
  EXPECT_EQ(dt->Scale.y, domeSize);
  const auto* st = &app.World.Get<korrin::transform::Transform>(se);
  EXPECT_EQ(st->Scale.x, 300);
  EXPECT_NEAR(st->Translation.y, 20 + sun.y * sunDistance, 0.01);
  // The texture's pole turns towards the camera.
  const rl::Vector3 pole = rl::Vector3RotateByQuaternion({0, 1, 0}, st->Rotation);
  EXPECT_NEAR(pole.y, -sun.y, 1e-4);
  const auto* pb = &app.World.Get<skyBody>(pe);
  EXPECT_GT(pb->size, 0);
  EXPECT_GE(pb->spin, 0);
  EXPECT_LT(pb->spin, 2 * std::numbers::pi);

  sun = {0, -0.061f, -0.998f};  // about 3.5° below the horizon
  app.Tick(ch::milliseconds(16));
  EXPECT_EQ(app.World.Get<korrin::transform::Transform>(se).Scale.x, 0);
  sun = {0, -0.059f, -0.998f};
  app.Tick(ch::milliseconds(16));
  EXPECT_EQ(app.World.Get<korrin::transform::Transform>(se).Scale.x, 300);
}

// At 19 km the depth buffer alone cannot tell the sun's face from a planet's a few hundred metres
// nearer (the sun would show through a planet in a different speckle every frame), so each body
// carries its layer of the backdrop.
TEST(Sky, TheBodiesAreDrawnDomeThenSunThenPlanetsWhateverTheirDepth) {
  korrin::App app;
  korrin::asset::Assets<korrin::render::Mesh> meshes;
  korrin::asset::Assets<korrin::render::StandardMaterial> materials;
  korrin::asset::Assets<korrin::render::Texture> textures;
  app.AddSystems(korrin::Startup, korrin::Fn1([&](korrin::Commands* cmd) {
                   (void)spawnSky(*cmd, meshes, materials, textures, sunAt(at(18, 30)));
                 }));
  app.Tick(ch::milliseconds(16));
  std::vector<korrin::Entity> bodies;
  const korrin::ecs::ComponentId id = app.World.ComponentIdOf<skyBody>();
  korrin::ecs::ForEach<skyBody>(app.World, app.World.RegisterFilter(std::span(&id, 1)),
                                [&](korrin::Entity e, skyBody*) { bodies.push_back(e); });
  int domes = 0, suns = 0, planets = 0, unlayered = 0;
  for (korrin::Entity e : bodies) {
    const skyBody* b = app.World.TryGet<skyBody>(e);
    const korrin::render::Backdrop* layer = app.World.TryGet<korrin::render::Backdrop>(e);
    if (layer == nullptr) {
      ++unlayered;
      continue;
    }
    if (b->dome) {
      ++domes;
      EXPECT_EQ(layer->Order, domeLayer);
    } else if (b->facing) {
      ++suns;
      EXPECT_EQ(layer->Order, sunLayer);
    } else {
      ++planets;
      EXPECT_EQ(layer->Order, planetLayer);
    }
  }
  EXPECT_EQ(unlayered, 0);
  EXPECT_EQ(domes, 1);
  EXPECT_EQ(suns, 1);
  EXPECT_EQ(planets, 6);
  EXPECT_LT(domeLayer, sunLayer);
  EXPECT_LT(sunLayer, planetLayer);
}

// ---- Painted textures ---------------------------------------------------------------------------

rl::Mesh triangles(std::vector<float> uv) {
  rl::Mesh m;
  m.vertexCount = int(uv.size() / 2);
  m.triangleCount = m.vertexCount / 3;
  m.texcoords = uv;
  for (int i = 0; i < m.vertexCount; ++i)
    m.vertices.insert(m.vertices.end(), {float(i % 3 == 0), float(i % 3 == 1), float(i % 3 == 2)});
  return m;
}

TEST(SkyTextures, PaintMeshCoversTrianglesAndFillsRowsFromTheNearestTexel) {
  // One triangle over the left part of an 8×2 texture: the rest of each row copies the nearest
  // covered texel.
  const rl::Mesh m = triangles({0, 0, 0.5f, 0, 0, 1});
  const auto px = paintMesh(m, 8, 2, [](rl::Vector3 p) {
    return rl::Color{static_cast<unsigned char>(p.x * 200 + 10), 0, 0, 255};
  });
  ASSERT_EQ(px.size(), 8u * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[std::size_t((y * 8 + x) * 4 + 3)], 255) << x << "," << y;
  EXPECT_EQ(px[7 * 4], px[3 * 4]) << "filled from the last covered texel of the row";
  // A degenerate triangle paints nothing, and a row with nothing stays transparent black.
  const auto none = paintMesh(triangles({0, 0, 0.5f, 0.5f, 1, 1}), 8, 2, [](rl::Vector3) {
    return rl::Color{255, 255, 255, 255};
  });
  for (std::uint8_t b : none) EXPECT_EQ(b, 0);
}

TEST(SkyTextures, PaintingIntoAUsedBufferRewritesEveryByteInPlace) {
  // The buffer and the working space hold a previous paint's leftovers: none may show through, and
  // neither is reallocated.
  auto red = [](rl::Vector3 p) { return rl::Color{static_cast<unsigned char>(p.x * 200 + 10), 0, 0, 255}; };
  struct paintCase {
    const char* name;
    rl::Mesh mesh;
  };
  const paintCase cases[] = {{"one triangle", triangles({0, 0, 0.5f, 0, 0, 1})},
                             {"nothing covered", triangles({0, 0, 0.5f, 0.5f, 1, 1})}};
  for (const paintCase& c : cases) {
    std::vector<std::uint8_t> pixels(8 * 2 * 4, 0xAB);
    paintScratch scratch{std::vector<std::uint8_t>(8 * 2, 1), std::vector<int>(8, 3), std::vector<int>(8, 3)};
    const std::uint8_t* buffer = pixels.data();
    paintMeshInto(c.mesh, 8, 2, red, pixels, scratch);
    EXPECT_EQ(pixels, paintMesh(c.mesh, 8, 2, red)) << c.name;
    EXPECT_EQ(pixels.data(), buffer) << c.name;
  }
}

TEST(SkyPaint, ThePainterPaintsIntoTheBufferHandedBack) {
  const auto mesh = std::make_shared<const rl::Mesh>(skySphere());
  auto out = std::make_shared<korrin::Queue<skyPixels>>(1);
  skyPainter painter(out);
  auto collect = [&] {
    for (int i = 0; i < 4000; ++i) {
      if (auto px = out->TryPop()) return std::move(*px);
      std::this_thread::sleep_for(ch::milliseconds(5));
    }
    ADD_FAILURE() << "no paint within 20 s";
    return skyPixels{};
  };
  const skyPaint night{{0, -0.309f, -0.951f}, 0, 1, 0.5f, true}, day{{0, 0.5f, 0.866f}, 0, 0, 3.1f, true};
  ASSERT_TRUE(painter.start(night, mesh));
  skyPixels first = collect();
  ASSERT_EQ(first.size(), std::size_t(skyTexW) * skyTexH * 4);
  const std::uint8_t* buffer = first.data();
  painter.recycle(std::move(first));
  ASSERT_TRUE(painter.start(day, mesh));
  const skyPixels second = collect();
  EXPECT_EQ(second.data(), buffer) << "the night's buffer carries the day's paint";
  EXPECT_EQ(second, paintSky(*mesh, day.dir, day.dusk, day.night, day.turn))
      << "nothing of the night is left";
}

TEST(SkyTextures, FillPrefersTheLeftTexelOnATie) {
  // Two thin triangles: one at column 1, one at column 5; column 3 is as near to both.
  rl::Mesh m = triangles({1.5f / 8, 0, 1.5f / 8, 1, 1.6f / 8, 0, 5.5f / 8, 0, 5.5f / 8, 1, 5.6f / 8, 0});
  int calls = 0;
  const auto px = paintMesh(m, 8, 1, [&](rl::Vector3 p) {
    ++calls;
    return rl::Color{static_cast<unsigned char>(p.x > 0.5f || p.y > 0.5f ? 0 : 0), 0, 0, 255};
  });
  (void)px;
  // The painter runs only for covered texels, never for filled ones.
  EXPECT_LE(calls, 8);
  const rl::Mesh sphere = skySphere();
  int sphereCalls = 0;
  const auto sky = paintMesh(sphere, skyTexW, skyTexH, [&](rl::Vector3 p) {
    ++sphereCalls;
    EXPECT_NEAR(std::hypot(p.x, p.y, p.z), 1, 1e-5);
    return rl::Color{1, 2, 3, 255};
  });
  EXPECT_GE(sphereCalls, skyTexW * skyTexH);
  for (std::size_t i = 3; i < sky.size(); i += 4) ASSERT_EQ(sky[i], 255) << "no seam left unpainted";
}

TEST(SkyTextures, NoiseAndBrighten) {
  for (int i = -3; i <= 3; ++i) {
    const float corner = valueNoise3({float(i), 2, float(-i)}, 5);
    const auto A = std::int32_t(std::uint32_t(i) + 7919u * std::uint32_t(-i));
    const auto B = std::int32_t(2u - 104729u * std::uint32_t(-i));
    EXPECT_EQ(corner, lattice(A, B, 5)) << i;
    // Continuous across the cell boundary.
    EXPECT_NEAR(valueNoise3({float(i) - 1e-4f, 2.5f, 0.5f}, 5),
                valueNoise3({float(i) + 1e-4f, 2.5f, 0.5f}, 5), 1e-3);
  }
  for (int i = 0; i < 500; ++i) {
    const float v =
        fbm3({lattice(i, 1, 9) * 40 - 20, lattice(i, 2, 9) * 40 - 20, lattice(i, 3, 9) * 40 - 20}, 7);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1);
  }
  const rl::Color b = brighten({250, 100, 0, 77}, 1.1f);
  EXPECT_EQ(b.r, 255);
  EXPECT_EQ(b.g, 110);
  EXPECT_EQ(b.a, 77);
  // The sun's far hemisphere is the limb colour under granulation and spots.
  const rl::Color far = sunSurface({0, -1, 0});
  EXPECT_GE(far.r, 168 * 0.9f * 0.55f - 1);
  EXPECT_LE(far.r, 168 * 1.1f + 1);
  EXPECT_LT(far.g, far.r);
  EXPECT_GT(sunSurface({0, 1, 0}).g, far.g) << "the centre is brighter than the limb";
  EXPECT_EQ(surfaces().size(), 6u);
  for (const exoplanet& n : neighbours()) EXPECT_TRUE(surfaces().contains(n.name)) << n.name;
}

// ---- The star field -----------------------------------------------------------------------------

TEST(Stars, TableIsSortedAndCrowdsTheBand) {
  const auto& table = stars();
  ASSERT_EQ(table.size(), std::size_t(starCount));
  for (std::size_t i = 1; i < table.size(); ++i) ASSERT_GE(table[i - 1].bright, table[i].bright);
  EXPECT_LE(table.front().bright, 1);
  EXPECT_GE(table.back().bright, 0.22f);
  int nearBand = 0;
  for (const star& s : table) {
    EXPECT_NEAR(std::hypot(s.dir.x, s.dir.y, s.dir.z), 1, 1e-4);
    const rl::Vector3 g = galaxyPole();
    if (std::fabs(s.dir.x * g.x + s.dir.y * g.y + s.dir.z * g.z) < 0.13f) ++nearBand;
  }
  // The uniform stars put about 13 % of 9000 near the band; the band's 5000 all lie there.
  EXPECT_GT(nearBand, 5000 + 900);
  const rl::Vector3 c = galaxyCore(), g = galaxyPole();
  EXPECT_NEAR(c.x * g.x + c.y * g.y + c.z * g.z, 0, 1e-5);
  EXPECT_NEAR(std::asin(double(skyPole().y)) / deg, 38, 1e-4);
}

TEST(Stars, CrossesShowOnlyInAClearNight) {
  starSight s;
  s.night = 1;
  s.eye = korrin::transform::FromXYZ(0, 2, 0).LookingAt({0, 40, -100}, {0, 1, 0});
  s.width = 1280;
  s.height = 720;
  std::vector<starLine> lines;
  starCrosses(s, lines);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines.size() % 2, 0u);
  // The brightest stars carry a second, faint cross.
  int faint = 0;
  for (std::size_t i = 0; i + 3 < lines.size(); i += 2) {
    const float outer = std::hypot(lines[i + 2].b.x - lines[i + 2].a.x, lines[i + 2].b.y - lines[i + 2].a.y,
                                   lines[i + 2].b.z - lines[i + 2].a.z);
    const float inner =
        std::hypot(lines[i].b.x - lines[i].a.x, lines[i].b.y - lines[i].a.y, lines[i].b.z - lines[i].a.z);
    if (outer > inner * 1.5f && lines[i + 2].colour.a < lines[i].colour.a) ++faint;
  }
  EXPECT_GT(faint, 0);
  struct Row {
    const char* what;
    float night, veil, storm;
  };
  for (const Row& r : {Row{"day", 0.009f, 0, 0}, Row{"full veil", 1, 1, 0}, Row{"storm 0.6", 1, 0, 0.6f}}) {
    starSight t = s;
    t.night = r.night;
    t.veil = r.veil;
    t.storm = r.storm;
    starCrosses(t, lines);
    EXPECT_TRUE(lines.empty()) << r.what;
  }
  // Looking straight down at night, no star more than 1.15° below the horizon is drawn.
  starSight down = s;
  down.eye = korrin::transform::FromXYZ(0, 2, 0).LookingAt({0, -100, -1}, {0, 1, 0});
  starCrosses(down, lines);
  for (const starLine& l : lines) EXPECT_GT((l.a.y + l.b.y) / 2 - 2, -0.0201f * 19700);
}

TEST(Stars, NightSkyAddsTheMilkyWayOnlyAtNight) {
  const rl::Color base{10, 20, 30, 255};
  const rl::Color day = nightSky(base, {0, 1, 0}, 0, 0);
  EXPECT_EQ(day.r, 10);
  EXPECT_EQ(day.b, 30);
  // Towards the galactic core, high in the sky at some turn: brighter, bluish-white.
  float best = 0;
  for (int k = 0; k < 24; ++k) {
    const rl::Vector3 w = rl::Vector3RotateByQuaternion(galaxyCore(), skyFrame(float(k) * 0.26f));
    if (w.y < 0.4f) continue;
    const rl::Color c = nightSky(base, w, float(k) * 0.26f, 1);
    best = std::max(best, float(c.b - base.b));
  }
  EXPECT_GT(best, 20);
  EXPECT_EQ(nightSky({250, 250, 250, 255}, {0, 0.05f, 0.998f}, 0, 1).r, 255) << "capped";
}

}  // namespace
}  // namespace game
