// Pixels of the game's lit program through the renderer: the dithered cut-out pattern and the
// smooth ground path that one unit of material alpha selects.
#include <gtest/gtest.h>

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

}  // namespace
