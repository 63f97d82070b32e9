// Pixels of the game's lit program through the renderer: the dithered cut-out pattern, the smooth
// ground path that one unit of material alpha selects, the haze at its distance and end, and the
// edge of a fixed lamp's reach.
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
