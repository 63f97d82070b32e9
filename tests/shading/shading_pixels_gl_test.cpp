// Pixels of the game's lit program through the renderer: the dithered cut-out pattern, the smooth
// ground path that one unit of material alpha selects, the haze at its distance and end, the
// edge of a fixed lamp's reach, and the fill tinted by the shadow colour in a cast shadow.
#include <gtest/gtest.h>

#include <cmath>

#include "../korrin/render/gl_scene.h"
#include "shading/shading.h"

namespace {

using namespace render_test;
namespace render = korrin::render;
namespace tf = korrin::transform;

render::Mesh Floor() {
  render::MeshData d;
  const float h = 50;
  d.Positions = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
  d.Normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  d.Texcoords = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  d.Indices = {0, 1, 2, 0, 2, 3};
  return render::Mesh{render::NewMesh(d)};
}

class LitPixels : public GlScene {
 protected:
  void SetUp() override {
    GlScene::SetUp();
    shading::Plugin p;
    p.Softness = 0.05f;
    p.MidBand = 0.6f;
    app->AddPlugins(p);
    auto& w = app->World;
    w.Resource<render::Shadows>()->Size = 0;
    *w.Resource<render::ClearColor>() = {{0, 0, 255, 255}};
    auto* meshes = w.Resource<korrin::asset::Assets<render::Mesh>>();
    floor = w.SpawnWith(render::Mesh3d{meshes->Add(Floor())}, tf::FromXYZ(0, 0, 0));
    w.SpawnWith(render::Camera3d{.Fovy = 4, .Orthographic = true},
                tf::FromXYZ(0, 10, 0.001f).LookingAt({0, 0, 0}, tf::Up));
    // The sun 17.5° above the horizon: the floor faces it with a cosine of 0.3.
    w.SpawnWith(render::DirectionalLight{.Color = rl::WHITE},
                tf::FromXYZ(0, 0, 0).LookingAt({0.953939f, -0.3f, 0}, tf::Up));
  }
  void Paint(rl::Color colour, bool unlit) {
    render::StandardMaterial m = render::kDefaultMaterial;
    m.BaseColor = colour;
    m.Unlit = unlit;
    auto h = app->World.Resource<korrin::asset::Assets<render::StandardMaterial>>()->Add(m);
    app->World.InsertWith(floor, render::MeshMaterial3d{h});
  }
  korrin::Entity floor;
};

TEST_F(LitPixels, HalfAlphaKeepsHalfOfEachBlockInTheDitherPattern) {
  constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Paint({255, 0, 0, 128}, true);
  Frame();
  const rl::Image& s = Frame();
  int wrong = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int glY = kH - 1 - y;  // the screen grab is top-down, gl_FragCoord bottom-up
      const bool kept = bayer[glY % 4][x % 4] < 8;
      const rl::Color c = rl::GetImageColor(s, x, y);
      if (kept != (c.r > 200 && c.b < 50)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);

  Paint({255, 0, 0, 255}, true);
  const rl::Image& opaque = Frame();
  int red = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) red += rl::GetImageColor(opaque, x, y).r > 200;
  EXPECT_EQ(red, kW * kH);
}

TEST_F(LitPixels, AlphaOf254TakesTheSmoothGroundPath) {
  auto mean = [&](rl::Color colour) {
    Paint(colour, false);
    Frame();
    const rl::Image& s = Frame();
    long sum = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) sum += Brightness(rl::GetImageColor(s, x, y));
    return sum / (kW * kH);
  };
  // At a light cosine of 0.3 the two bands give half light, the ground ramp nearly full.
  const long banded = mean({255, 255, 255, 255});
  const long smooth = mean(shading::Smooth);
  EXPECT_GT(smooth, banded + 60) << banded << " vs " << smooth;
}

// A white floor under a sun straight overhead, with a card that casts a shadow but is not drawn
// over the left part of the view: light 0.25 white fill + 0.5 white sun, shadow colour
// (255, 128, 64). The camera looks straight down, orthographic, 8 m tall.
class ShadedFloor : public GlScene {
 protected:
  void SetUp() override {
    GlScene::SetUp();
    shading::Plugin p;
    p.ShadowColor = {255, 128, 64, 255};
    p.Softness = 0.05f;
    p.MidBand = 0.6f;
    app->AddPlugins(p);
    auto& w = app->World;
    w.Resource<render::Shadows>()->Size = 1024;
    *w.Resource<render::AmbientLight>() = {{255, 255, 255, 255}, 0.25f};
    auto* meshes = w.Resource<korrin::asset::Assets<render::Mesh>>();
    auto* materials = w.Resource<korrin::asset::Assets<render::StandardMaterial>>();
    const auto white = materials->Add({{255, 255, 255, 255}, {}, false, {0, 0, 0, 255}});
    w.SpawnWith(render::Mesh3d{meshes->Add(Floor())}, render::MeshMaterial3d{white}, tf::FromXYZ(0, 0, 0));
    // A 4 m square card 1 m up, over x from −5 to −1.
    render::MeshData card;
    card.Positions = {{-2, 0, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 0, -2}};
    card.Normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    card.Texcoords = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    card.Indices = {0, 1, 2, 0, 2, 3};
    w.SpawnWith(render::Mesh3d{meshes->Add(render::Mesh{render::NewMesh(card)})},
                render::MeshMaterial3d{white}, tf::FromXYZ(-3, 1, 0), render::ShadowOnly{});
    w.SpawnWith(render::Camera3d{.Fovy = 8, .Orthographic = true},
                tf::FromXYZ(0, 10, 0.001f).LookingAt({0, 0, 0}, tf::Up));
    w.SpawnWith(render::DirectionalLight{.Color = rl::WHITE, .Brightness = 0.5f},
                tf::FromXYZ(0, 10, 0).LookingAt({0, 0, 0.01f}, tf::Up));
  }
  rl::Color On(const rl::Image& shot, rl::Vector3 point) {
    const rl::Vector2 p = app->World.Resource<render::View3D>()->WorldToScreen(point);
    return rl::GetImageColor(shot, static_cast<int>(p.x), static_cast<int>(p.y));
  }
};

// The fill is not multiplied by the sun's visibility (every cast shadow would be black whatever
// the shadow colour). In shade the fill stays, tinted by the shadow colour, and the edge
// of the shadow blends between shade and light with nothing darker than the shade.
TEST_F(ShadedFloor, CastShadowIsTheFillTintedByTheShadowColour) {
  Frame();
  const rl::Image& shot = Frame();
  const rl::Color open = On(shot, {3, 0, 0}), shade = On(shot, {-3, 0, 0});
  EXPECT_TRUE(Near(open, {191, 191, 191, 255})) << "fill + sun: " << Show(open);
  EXPECT_TRUE(Near(shade, {64, 32, 16, 255})) << "fill × shadow colour: " << Show(shade);
  int darker = 0, between = 0;
  const rl::Vector2 from = app->World.Resource<render::View3D>()->WorldToScreen({-4, 0, 0});
  const rl::Vector2 to = app->World.Resource<render::View3D>()->WorldToScreen({2, 0, 0});
  const int y = static_cast<int>(from.y);
  for (int x = static_cast<int>(from.x); x <= static_cast<int>(to.x); ++x) {
    const rl::Color c = rl::GetImageColor(shot, x, y);
    if (c.r < 61 || c.g < 29 || c.b < 13) ++darker;
    if (c.r > 70 && c.r < 185) ++between;
  }
  EXPECT_EQ(darker, 0) << "no pixel across the shadow's edge is darker than the shade";
  EXPECT_GT(between, 0) << "the edge blends";
}

// A dark world: no sun, no ambient light, a floor seen straight down through an orthographic
// camera 4 m tall, so that only the haze and the lamps put colour on it.
class DarkFloor : public GlScene {
 protected:
  void Build(shading::Plugin p, rl::Color floorColour) {
    p.Softness = 0.05f;
    p.MidBand = 0.6f;
    app->AddPlugins(p);
    auto& w = app->World;
    w.Resource<render::Shadows>()->Size = 0;
    *w.Resource<render::AmbientLight>() = {{0, 0, 0, 255}, 0};
    auto* meshes = w.Resource<korrin::asset::Assets<render::Mesh>>();
    auto* materials = w.Resource<korrin::asset::Assets<render::StandardMaterial>>();
    w.SpawnWith(render::Mesh3d{meshes->Add(Floor())},
                render::MeshMaterial3d{materials->Add({floorColour, {}, false, {0, 0, 0, 255}})},
                tf::FromXYZ(0, 0, 0));
    camera = w.SpawnWith(render::Camera3d{.Fovy = 4, .Orthographic = true}, Above(10));
  }
  static tf::Transform Above(float height) {
    return tf::FromXYZ(0, height, 0.001f).LookingAt({0, 0, 0}, tf::Up);
  }
  // The colour of the floor at a world point in the last frame.
  rl::Color On(const rl::Image& shot, rl::Vector3 point) {
    const rl::Vector2 p = app->World.Resource<render::View3D>()->WorldToScreen(point);
    return rl::GetImageColor(shot, static_cast<int>(p.x), static_cast<int>(p.y));
  }
  korrin::Entity camera;
};

TEST_F(DarkFloor, HazeIsOneMinusOneOverEAtItsDistanceAndStopsAtItsEnd) {
  Build({}, {0, 0, 0, 255});
  struct Row {
    const char* name;
    float height;  // of the camera above the floor point seen (m)
    shading::Haze haze;
    int red;  // the black floor shows the haze alone: 255 × (1 − exp(−d / Distance))
  };
  const rl::Color fog{255, 0, 0, 255};
  const Row rows[] = {
      {"at the haze distance", 20, {fog, 20, 1000, 0}, 161},
      {"at a quarter of it", 5, {fog, 20, 1000, 0}, 56},
      {"beyond the end: the veil instead", 20, {fog, 20, 19.5f, 0.5f}, 128},
      {"no haze distance: nothing, even beyond the end", 20, {fog, 0, 10, 1}, 0},
  };
  for (const Row& r : rows) {
    *app->World.Resource<shading::Haze>() = r.haze;
    app->World.InsertWith(camera, Above(r.height));
    const rl::Color c = On(Frame(), {0, 0, 0});
    EXPECT_TRUE(Near(c, {static_cast<unsigned char>(r.red), 0, 0, 255})) << r.name << ": " << Show(c);
  }
}

TEST_F(DarkFloor, ALampLightsJustInsideItsRangeAndNothingJustOutside) {
  struct Row {
    const char* name;
    rl::Vector3 probe;  // floor point
    float height;       // of the lamp above the floor
    float distance;     // from the lamp to the probe; the lamp's range is 1 m
    bool lit;
  };
  // Aslant lamps stand less than 1 m to the side: their probes lie within the lamp's group bounds,
  // so only the lamp's own range check keeps the far ones dark.
  const Row rows[] = {
      {"straight above, 0.97 m", {-1.5f, 0, -1}, 0.97f, 0.97f, true},
      {"aslant, 0.97 m", {1.5f, 0, -1}, 0.6f, 0.97f, true},
      {"aslant, 1.03 m", {-1.5f, 0, 1}, 0.6f, 1.03f, false},
      {"low, 1.03 m", {1.5f, 0, 1}, 0.3f, 1.03f, false},
  };
  shading::Plugin p;
  for (const Row& r : rows) {
    const float aside = std::sqrt(r.distance * r.distance - r.height * r.height);
    // Strong, so that the last centimetres of its reach, where its light fades to nothing, still show.
    p.Lamps.push_back({{r.probe.x + aside, r.height, r.probe.z}, {{255, 255, 255, 255}, 100000, 1}});
  }
  Build(p, {255, 255, 255, 255});
  const rl::Image& shot = Frame();
  for (const Row& r : rows) {
    const rl::Color c = On(shot, r.probe);
    if (r.lit) {
      EXPECT_GT(Brightness(c), 40) << r.name << ": " << Show(c);
    } else {
      EXPECT_TRUE(Near(c, {0, 0, 0, 255}, 1)) << r.name << ": " << Show(c);
    }
  }
}

}  // namespace
