/*
 * Checks the shading library without a GPU. litUniforms turns Plugin settings into a table of
 * float vectors, and groupLamps buckets fixed lamps by cell. lampGLSL writes them as constant GLSL
 * arrays whose text must not depend on the numeric locale, and chooseSpots picks the spot lights
 * to upload. The Lit fixture runs the plugin inside an App whose ticks push Haze and spot uniforms
 * into the shader tables. At reads a table entry and Placed makes a translation-only transform.
 */
#include "shading/shading.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include "../korrin/testing.h"

namespace {

using korrin::transform::GlobalTransform;
using shading::Lamp;
using shading::SpotLight;
using shading::Uniforms;

// A missing name yields an empty vector, so an absent uniform fails the comparison instead of
// dereferencing end().
std::vector<float> At(const Uniforms& u, const std::string& name) {
  auto it = u.find(name);
  return it == u.end() ? std::vector<float>{} : it->second;
}

// A translation-only transform; Spot uses it to place lights along z.
GlobalTransform Placed(rl::Vector3 at) {
  GlobalTransform g;
  g.Matrix = rl::MatrixTranslate(at.x, at.y, at.z);
  return g;
}

// Colours come out as bytes over 255, e.g. 51 → 0.2. The ground fill is also scaled by
// GroundBrightness, so 255 × 0.5 / 255 = 0.5 and 51 → 0.1.
TEST(LitSettings, TableHoldsTheConvertedValues) {
  shading::Plugin p;
  p.ShadowColor = {51, 102, 255, 255};
  p.Softness = 0.05f;
  p.MidBand = 0.6f;
  p.RimColor = {255, 0, 0, 255};
  p.RimPower = 3;
  p.RimThreshold = 0.4f;
  p.FogColor = {0, 0, 255, 255};
  p.FogDistance = 300;
  p.FogEnd = 900;
  p.GroundFill = {255, 51, 0, 255};
  p.GroundBrightness = 0.5f;
  p.Exposure = 1.25f;
  p.Knee = 0.8f;
  const Uniforms u = shading::litUniforms(p);
  struct Row {
    const char* name;
    std::vector<float> want;
  };
  const Row rows[] = {
      {"shadowColor", {0.2f, 0.4f, 1.0f}},
      {"softness", {0.05f}},
      {"midBand", {0.6f}},
      {"rimColor", {1, 0, 0}},
      {"rimPower", {3}},
      {"rimThreshold", {0.4f}},
      {"fogColor", {0, 0, 1}},
      {"fogDistance", {300}},
      {"fogEnd", {900}},
      {"groundFill", {0.5f, 0.1f, 0}},
      {"hemisphere", {1}},
      {"exposure", {1.25f}},
      {"knee", {0.8f}},
      {"zoneCount", {0}},
      {"veil", {0}},
      {"spotCount", {0}},
  };
  for (const Row& r : rows) EXPECT_EQ(At(u, r.name), r.want) << r.name;
  // The size check proves no extra entries, such as zone or spot arrays, appear when their counts
  // are zero.
  EXPECT_EQ(u.size(), std::size(rows));
}

// Hemisphere is off only when all four fill bytes are zero, so a black fill with alpha 255 still
// counts. An exposure of 0 becomes 1, and other exposures are kept.
TEST(LitSettings, ZeroMeansDefaultAndGroundFillAlphaCounts) {
  struct Row {
    rl::Color fill;
    float exposure;
    float hemisphere, wantExposure;
  };
  const Row rows[] = {
      {{0, 0, 0, 255}, 0, 1, 1},  // black ground light is still a hemisphere; exposure 0 means 1
      {{0, 0, 0, 0}, 2, 0, 2},    // all four bytes zero: off
      {{0, 0, 1, 0}, 0.5f, 1, 0.5f},
  };
  for (const Row& r : rows) {
    shading::Plugin p;
    p.GroundFill = r.fill;
    p.Exposure = r.exposure;
    const Uniforms u = shading::litUniforms(p);
    EXPECT_EQ(At(u, "hemisphere"), std::vector<float>{r.hemisphere});
    EXPECT_EQ(At(u, "exposure"), std::vector<float>{r.wantExposure});
  }
}

// Six zones go in, but only the first four are emitted. A blend of 0 is raised to 0.01, and zone
// ambient is scaled by Brightness: 255 → 2 and 51 → 0.4.
TEST(LitSettings, AtMostFourZonesAndBlendFloor) {
  shading::Plugin p;
  for (int i = 0; i < 6; ++i) {
    shading::Zone z;
    z.Min = {float(i), 0, 0};
    z.Max = {float(i) + 10, 5, 5};
    z.Blend = i == 1 ? 0.0f : 0.5f;
    z.Ambient = {255, 0, 51, 255};
    z.Brightness = 2;
    z.Sun = {0, 255, 0, 255};
    p.Zones.push_back(z);
  }
  const Uniforms u = shading::litUniforms(p);
  EXPECT_EQ(At(u, "zoneCount"), std::vector<float>{4});
  for (int i = 0; i < 6; ++i) {
    const std::string k = std::to_string(i);
    EXPECT_EQ(u.contains("zoneMin[" + k + "]"), i < 4) << i;
    EXPECT_EQ(u.contains("zoneSun[" + k + "]"), i < 4) << i;
  }
  EXPECT_EQ(At(u, "zoneBlend[1]"), std::vector<float>{0.01f});
  EXPECT_EQ(At(u, "zoneBlend[0]"), std::vector<float>{0.5f});
  // Zone 3 came from i = 3, so its Max is {3 + 10, 5, 5}.
  EXPECT_EQ(At(u, "zoneMax[3]"), (std::vector<float>{13, 5, 5}));
  EXPECT_EQ(At(u, "zoneAmbient[2]"), (std::vector<float>{2, 0, 0.4f}));
  EXPECT_EQ(At(u, "zoneSun[0]"), (std::vector<float>{0, 1, 0}));
}

// The rows fit x/1024 rounded with halves away from zero: 512 → 0.5 → 1, −512 → −1, 1535 → 1, 1536
// → 1.5 → 2, −1537 → −2.
TEST(Lamps, CellsRoundHalvesAwayFromZero) {
  struct Row {
    float x, z;
    int cx, cz;
  };
  const Row rows[] = {{511, 0, 0, 0},     {513, 0, 1, 0},     {-512, 0, -1, 0}, {512, -512, 1, -1},
                      {-511.9f, 0, 0, 0}, {1535, 1536, 1, 2}, {0, -1537, 0, -2}};
  for (const Row& r : rows) {
    // The height (7) plays no part in the cell.
    const shading::cell c = shading::cellOf({r.x, 7, r.z});
    EXPECT_EQ(c.x, r.cx) << r.x;
    EXPECT_EQ(c.z, r.cz) << r.z;
  }
}

// Lamps with range 0 or below are dropped. Cell (0, 0) sorts before (1, 0), and lamps keep input
// order within a cell. Bounds span ±range: x from −5−1 = −6 to 10+2 = 12, y from 0 to 5 and z from
// 3 to 9.
TEST(Lamps, GroupsByCellInOrderAndDropsDarkOnes) {
  const Lamp lamps[] = {
      {{1100, 2, 0}, {{255, 255, 255, 255}, 1, 4}},  // cell (1, 0)
      {{10, 3, 5}, {{255, 255, 255, 255}, 1, 2}},    // cell (0, 0)
      {{20, 0, 0}, {{255, 255, 255, 255}, 1, 0}},    // range 0: dropped
      {{-5, 1, 8}, {{255, 255, 255, 255}, 1, 1}},    // cell (0, 0), after the first of that cell
      {{900, 0, -1000}, {{255, 255, 255, 255}, 1, -3}},
  };
  const shading::groupedLamps g = shading::groupLamps(lamps);
  ASSERT_EQ(g.lamps.size(), 3u);
  ASSERT_EQ(g.groups.size(), 2u);
  EXPECT_EQ(g.lamps[0].At.x, 10);
  EXPECT_EQ(g.lamps[1].At.x, -5);
  EXPECT_EQ(g.lamps[2].At.x, 1100);
  EXPECT_EQ(g.groups[0].start, 0);
  EXPECT_EQ(g.groups[0].count, 2);
  EXPECT_EQ(g.groups[1].start, 2);
  EXPECT_EQ(g.groups[1].count, 1);
  // The union of each lamp's reach cube.
  EXPECT_FLOAT_EQ(g.groups[0].min.x, -6);
  EXPECT_FLOAT_EQ(g.groups[0].max.x, 12);
  EXPECT_FLOAT_EQ(g.groups[0].min.y, 0);
  EXPECT_FLOAT_EQ(g.groups[0].max.y, 5);
  EXPECT_FLOAT_EQ(g.groups[0].min.z, 3);
  EXPECT_FLOAT_EQ(g.groups[0].max.z, 9);
}

const char* const kNoLamps = "\nvec3 worldLamps(vec3 pos, vec3 n) { return vec3(0.0); }\n";

// An empty list and a list whose every lamp is dropped give the same stub.
TEST(Lamps, NoLightsGiveTheBlackStub) {
  EXPECT_EQ(shading::lampGLSL({}), kNoLamps);
  const Lamp dark[] = {{{1, 2, 3}, {{255, 0, 0, 255}, 1, 0}}};
  EXPECT_EQ(shading::lampGLSL(dark), kNoLamps);
}

// Two lamps in two cells, one of intensity 0 (counts as 1).
const Lamp kTwo[] = {
    {{1030.5f, 4, -2}, {{255, 128, 0, 255}, 0, 6}},
    {{-3, 2.25f, 10}, {{10, 20, 30, 255}, 2, 5}},
};

// Lamps are listed in cell order, and w holds the range. Colour is bytes/255 times intensity, with
// intensity 0 taken as 1, so 10/255 × 2 = 0.078431. Each group's x bounds are lamp x ± range, e.g.
// 1030.5 ± 6.
const char* const kTwoHead = R"(
const vec4 lampPos[2] = vec4[2](
vec4(-3.000000, 2.250000, 10.000000, 5.000000),
vec4(1030.500000, 4.000000, -2.000000, 6.000000)
);
const vec3 lampColor[2] = vec3[2](
vec3(0.078431, 0.156863, 0.235294),
vec3(1.000000, 0.501961, 0.000000)
);
const vec4 lampGroupMin[2] = vec4[2](
vec4(-8.000000, -2.750000, 5.000000, 0.0),
vec4(1024.500000, -2.000000, -8.000000, 1.0)
);
const vec4 lampGroupMax[2] = vec4[2](
vec4(2.000000, 7.250000, 15.000000, 1.0),
vec4(1036.500000, 10.000000, 4.000000, 1.0)
);
vec3 worldLamps(vec3 pos, vec3 n) {
  vec3 lamps = vec3(0.0);
  for (int g = 0; g < 2; g++) {
)";

// Only the generated head is compared exactly; the rest is checked for one inner loop over both
// lamps and a trailing newline.
TEST(Lamps, GoldenTextForTwoLampsInTwoCells) {
  const std::string text = shading::lampGLSL(kTwo);
  ASSERT_GE(text.size(), std::string(kTwoHead).size());
  EXPECT_EQ(text.substr(0, std::string(kTwoHead).size()), kTwoHead);
  EXPECT_NE(text.find("for (int o = 0; o < 2; o++)"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// A numeric locale with a decimal comma, C and C++ alike, for the life of one test.
class CommaLocale {
 public:
  // The C numeric locale switches only if localedef can build de_DE into a temporary directory
  // found through LOCPATH. The C++ global locale always gets a comma numpunct.
  CommaLocale() {
    // The name is copied into a string because later setlocale calls may overwrite the returned
    // buffer.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    // Debian ships no generated locales by default; make one where localedef is there.
    const auto dir = korrin_test::TempDir("shading_locale");
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      setenv("LOCPATH", dir.c_str(), 1);
      c_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    struct comma : std::numpunct<char> {
      char do_decimal_point() const override { return ','; }
    };
    // locale::global returns the previous global locale, which is kept for the destructor; the
    // locale takes ownership of the facet.
    cpp_ = std::locale::global(std::locale(std::locale::classic(), new comma));
  }
  // Undoes the constructor's changes: the C locale, LOCPATH and the C++ global locale.
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    unsetenv("LOCPATH");
    std::locale::global(cpp_);
  }
  bool c() const { return c_; }

 private:
  std::string saved_;
  std::locale cpp_;
  bool c_ = false;
};

// The reference texts are made before the switch. The snprintf check confirms the comma is really
// in force, so equal output shows the generator ignores the locale. Without localedef, only the
// C++ side is tested.
TEST(Lamps, TextIsTheSameUnderADecimalCommaLocale) {
  const std::string plain = shading::lampGLSL(kTwo);
  const std::string fragment = shading::litFragment(kTwo);
  CommaLocale comma;
  if (comma.c()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    ASSERT_STREQ(buf, "0,5") << "the comma locale is not in force";
  }
  EXPECT_EQ(shading::lampGLSL(kTwo), plain);
  EXPECT_EQ(shading::litFragment(kTwo), fragment);
}

// A white light on the z axis with a 10/20 cone, at distance |z| from the origin the tests query.
shading::spot Spot(float z, int priority, float range = 50, float intensity = 1, bool enabled = true) {
  SpotLight l{{255, 255, 255, 255}, intensity, range, 10, 20, enabled, priority};
  return {l, Placed({0, 0, z}), 0};
}

// Only enabled lights with positive intensity and range are used, and only when their distance is
// under range + 80 (55 + 80 = 135, so 135 is out). Priority ranks first, then distance, at most
// eight are kept, and ties stay in input order.
TEST(Spots, ChoiceByPriorityDistanceAndRange) {
  struct Row {
    const char* name;
    std::vector<shading::spot> lights;
    std::vector<float> wantZ;  // chosen lights by position, in order
  };
  std::vector<shading::spot> ten;
  for (int i = 10; i >= 1; --i) ten.push_back(Spot(float(i), 0));
  std::vector<shading::spot> eightNear;
  for (int i = 1; i <= 8; ++i) eightNear.push_back(Spot(float(i) * 0.5f + 3, 0));
  eightNear.push_back(Spot(60, 1));
  const Row rows[] = {
      {"ten of equal priority: the eight nearest", ten, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"priority beats distance", eightNear, {60, 3.5f, 4, 4.5f, 5, 5.5f, 6, 6.5f}},
      {"range 55 at 134.9 m is used, at 135 m not", {Spot(135, 5, 55), Spot(134.9f, 0, 55)}, {134.9f}},
      {"disabled or dark lights never count",
       {Spot(1, 9, 50, 1, false), Spot(2, 9, 50, 0), Spot(3, 9, 0), Spot(4, 0)},
       {4}},
      {"ties keep query order", {Spot(-5, 0), Spot(5, 0)}, {-5, 5}},
  };
  // Reused across rows, so each exact expectation also shows that chooseSpots replaces what the
  // previous row left.
  std::vector<shading::spot> out;
  for (const Row& r : rows) {
    shading::chooseSpots({0, 0, 0}, r.lights, out);
    std::vector<float> z;
    for (const auto& s : out) z.push_back(s.pose.Translation().z);
    EXPECT_EQ(z, r.wantZ) << r.name;
  }
}

// An application with the shading plugin and no window.
struct Lit : testing::Test {
  // The fog settings seed the Haze resource, and the outline settings feed both outline programs.
  Lit() {
    shading::Plugin p;
    p.FogColor = {255, 0, 0, 255};
    p.FogDistance = 100;
    p.FogEnd = 400;
    p.OutlineColor = {0, 255, 0, 255};
    p.OutlineWidth = 2;
    app.AddPlugins(korrin::transform::Plugin{}, p);
  }
  Uniforms& table() { return app.World.Resource<korrin::render::Shader>()->Uniforms; }
  void Frame() { app.Tick(std::chrono::milliseconds(16)); }
  // The third Camera3d field is the order used to pick the camera that spots are measured from.
  korrin::Entity Camera(rl::Vector3 at, std::int64_t order) {
    return app.World.SpawnWith(korrin::render::Camera3d{0, false, order},
                               korrin::transform::FromTranslation(at));
  }
  korrin::App app;
};

// Build replaces the Shader resource; writing Haze and ticking once must update fogColor,
// fogDistance and fogEnd in all three uniform tables.
TEST_F(Lit, BuildReplacesTheShaderAndHazeFollowsEveryFrame) {
  ASSERT_NE(app.World.Resource<korrin::render::Shader>(), nullptr);
  EXPECT_NE(app.World.Resource<korrin::render::Shader>()->Fragment.find("worldLamps"), std::string::npos);
  const shading::Haze* h = app.World.Resource<shading::Haze>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Distance, 100);
  EXPECT_EQ(h->Veil, 0);
  EXPECT_EQ(At(shading::Outline()->Uniforms, "reach"), std::vector<float>{7});
  EXPECT_EQ(At(shading::BoxOutline()->Uniforms, "outlineColor"), (std::vector<float>{0, 1, 0}));

  *app.World.Resource<shading::Haze>() = {{0, 0, 255, 255}, 50, 200, 0.75f};
  Frame();
  for (const Uniforms* u : {&table(), &shading::Outline()->Uniforms, &shading::BoxOutline()->Uniforms}) {
    EXPECT_EQ(At(*u, "fogColor"), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(At(*u, "fogDistance"), std::vector<float>{50});
    EXPECT_EQ(At(*u, "fogEnd"), std::vector<float>{200});
  }
  EXPECT_EQ(At(table(), "veil"), std::vector<float>{0.75f});
  // Without a window the screen is 0 × 0: the outline width is left as it was.
  EXPECT_FALSE(shading::Outline()->Uniforms.contains("pixel"));
}

// Without a camera no spot is sent. The order-1 camera at the origin is 100 m from the light,
// under 30 + 80, so the light is used. Its colour is bytes/255 × 2, and the cone holds cos 28° ≈
// 0.882948 and cos 16° ≈ 0.961262.
TEST_F(Lit, SpotsAreMeasuredFromTheHighestOrderCameraAndNeedOne) {
  auto light = app.World.SpawnWith(SpotLight{{255, 128, 0, 255}, 2, 30, 16, 28, true, 0},
                                   korrin::transform::FromTranslation({0, 0, 100}));
  (void)light;
  Frame();
  EXPECT_EQ(At(table(), "spotCount"), std::vector<float>{0});
  EXPECT_FALSE(table().contains("spotPos[0]"));

  Camera({0, 0, 0}, 1);    // 100 m away: beyond 30 + 80 m? no, inside
  Camera({0, 0, 500}, 0);  // lower order: ignored
  Frame();
  EXPECT_EQ(At(table(), "spotCount"), std::vector<float>{1});
  EXPECT_EQ(At(table(), "spotPos[0]"), (std::vector<float>{0, 0, 100, 30}));
  EXPECT_EQ(At(table(), "spotColor[0]"), (std::vector<float>{2, 128 / 255.0f * 2, 0}));
  const std::vector<float> cone = At(table(), "spotCone[0]");
  ASSERT_EQ(cone.size(), 2u);
  EXPECT_NEAR(cone[0], 0.882948f, 5e-7f);
  EXPECT_NEAR(cone[1], 0.961262f, 5e-7f);
  EXPECT_EQ(At(table(), "spotDir[0]"), (std::vector<float>{0, 0, -1}));

  Camera({0, 0, -20}, 2);  // 120 m: beyond range + 80 m
  Frame();
  EXPECT_EQ(At(table(), "spotCount"), std::vector<float>{0});
}

}  // namespace
