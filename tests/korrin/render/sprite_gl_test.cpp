// The 2D layer drawn in a real window (run under Xvfb): sprites where the camera puts them, in
// depth order, textured and flipped, text, hidden entities, and frames without a 2D camera.
#include <gtest/gtest.h>

#include <cstring>

#include "gl_scene.h"
#include "korrin/diag/diag.h"

namespace {

using namespace render_test;
namespace render = korrin::render;
namespace tf = korrin::transform;

const rl::Color kBackground{24, 24, 28, 255};  // the render plugin's default clear colour

tf::Transform At(float x, float y, float z, float sx = 1, float sy = 1) {
  return tf::Transform{{x, y, z}, {0, 0, 0, 1}, {sx, sy, 1}};
}

// A 2×2 image: top row red, green; bottom row blue, white.
rl::Image Quadrants() {
  rl::Image img = rl::GenImageColor(2, 2, rl::WHITE);
  const rl::Color px[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  for (int i = 0; i < 4; ++i) std::memcpy(&img.data[static_cast<std::size_t>(i) * 4], &px[i], 4);
  return img;
}

using Sprites2D = GlScene;

TEST_F(Sprites2D, SpritesLandWhereTheCameraPutsThemInDepthOrder) {
  auto& w = app->World;
  // Camera at the origin: world (x, y) shows at screen (160 + x, 120 + y).
  w.SpawnWith(render::Camera2d{}, At(0, 0, 0));
  // A plain 20 × 10 quad (size from the scale) centred at (40, -30).
  w.SpawnWith(render::Sprite{.Color = rl::RED}, At(40, -30, 0, 20, 10));
  // Overlapping quads: green is spawned first but lies deeper (z 2), so it draws over blue (z 1).
  w.SpawnWith(render::Sprite{.Color = {0, 255, 0, 255}, .Size = {30, 30}}, At(-60, -60, 2));
  w.SpawnWith(render::Sprite{.Color = {0, 0, 255, 255}, .Size = {30, 30}}, At(-45, -45, 1));
  // The whole texture, 40 × 40, mirrored left-right, top-left corner on the position.
  auto tex = AddTexture(Quadrants());
  w.SpawnWith(render::Sprite{.Texture = tex, .Size = {40, 40}, .Anchor = {-0.5f, -0.5f}, .FlipX = true},
              At(60, 40, 0));
  // Hidden: not drawn.
  korrin::Entity hidden = w.SpawnWith(render::Sprite{.Color = rl::YELLOW, .Size = {20, 20}}, At(-100, 80, 0));
  w.InsertWith(hidden, render::Hidden{});

  Frame();
  const rl::Image& s = Frame();
  ASSERT_TRUE(rl::IsImageValid(s));
  struct Probe {
    const char* what;
    int x, y;
    rl::Color want;
  };
  const Probe probes[] = {
      {"background", 5, 5, kBackground},
      {"plain quad", 200, 90, rl::RED},
      {"plain quad, right edge inside", 208, 93, rl::RED},
      {"right of the plain quad", 213, 90, kBackground},
      {"below the plain quad", 200, 98, kBackground},
      {"green only", 92, 52, {0, 255, 0, 255}},
      {"overlap: deeper green on top", 110, 70, {0, 255, 0, 255}},
      {"blue only", 125, 85, {0, 0, 255, 255}},
      {"mirrored texture: top-left shows green", 230, 170, {0, 255, 0, 255}},
      {"mirrored texture: top-right shows red", 250, 170, {255, 0, 0, 255}},
      {"mirrored texture: bottom-left shows white", 230, 190, {255, 255, 255, 255}},
      {"mirrored texture: bottom-right shows blue", 250, 190, {0, 0, 255, 255}},
      {"just above the texture's corner", 230, 157, kBackground},
      {"hidden sprite", 60, 200, kBackground},
  };
  for (const Probe& p : probes) {
    rl::Color got = rl::GetImageColor(s, p.x, p.y);
    EXPECT_TRUE(Near(got, p.want)) << p.what << " at (" << p.x << ", " << p.y << "): " << Show(got)
                                   << " want " << Show(p.want);
  }
  EXPECT_TRUE(app->World.Resource<render::View2D>()->Active);
}

TEST_F(Sprites2D, TextIsCentredOnItsEntity) {
  auto& w = app->World;
  w.SpawnWith(render::Camera2d{}, At(0, 0, 0));
  w.SpawnWith(render::Text2d{.Text = "Hi", .Size = 40}, At(-60, -40, 0));
  const rl::Image& s = Frame();
  rl::Vector2 box = rl::MeasureTextEx(rl::GetFontDefault(), "Hi", 40, 4);
  const int cx = 100, cy = 80;  // screen position of (-60, -40)
  int inside = 0, outside = 0;
  for (int y = cy - 50; y < cy + 50; ++y) {
    for (int x = cx - 60; x < cx + 60; ++x) {
      bool in = std::abs(x - cx) <= box.x / 2 + 1 && std::abs(y - cy) <= box.y / 2 + 1;
      if (Brightness(rl::GetImageColor(s, x, y)) > 150) (in ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 60);
  EXPECT_EQ(outside, 0);
}

TEST_F(Sprites2D, HighestOrderCameraWithZoomCentresItsEntity) {
  auto& w = app->World;
  w.SpawnWith(render::Camera2d{.Order = 1}, At(500, 500, 0));
  w.SpawnWith(render::Camera2d{.Zoom = 2, .Order = 3}, At(10, 0, 0));
  // 4 × 4 at the chosen camera's position: 8 × 8 pixels around the screen centre.
  w.SpawnWith(render::Sprite{.Color = rl::RED, .Size = {4, 4}}, At(10, 0, 0));
  const rl::Image& s = Frame();
  EXPECT_TRUE(Near(rl::GetImageColor(s, 157, 117), rl::RED));
  EXPECT_TRUE(Near(rl::GetImageColor(s, 162, 122), rl::RED));
  EXPECT_TRUE(Near(rl::GetImageColor(s, 166, 120), kBackground));
  const auto* view = app->World.Resource<render::View2D>();
  EXPECT_EQ(view->Camera.zoom, 2);
  EXPECT_EQ(view->Camera.target.x, 10);
}

// Without a 2D camera nothing of the 2D world is drawn, yet the screen overlays are, and they are
// not moved by any camera.
TEST_F(Sprites2D, NoCameraDrawsNoSpritesButOverlaysStill) {
  app->AddSystems(korrin::Render, korrin::Fn0([] { rl::DrawRectangle(0, 0, 10, 10, rl::RED); })
                                      .Named("test.overlay")
                                      .InSet(render::Draw2D));
  app->World.SpawnWith(render::Sprite{.Color = rl::GREEN, .Size = {50, 50}}, At(0, 0, 0));
  const rl::Image& s = Frame();
  EXPECT_FALSE(app->World.Resource<render::View2D>()->Active);
  EXPECT_TRUE(Near(rl::GetImageColor(s, 160, 120), kBackground));
  EXPECT_TRUE(Near(rl::GetImageColor(s, 5, 5), rl::RED));

  // With a camera far away, the overlay still sits at the screen's corner.
  app->World.SpawnWith(render::Camera2d{.Zoom = 3}, At(1000, 1000, 0));
  const rl::Image& t = Frame();
  EXPECT_TRUE(app->World.Resource<render::View2D>()->Active);
  EXPECT_TRUE(Near(rl::GetImageColor(t, 5, 5), rl::RED));
  EXPECT_TRUE(Near(rl::GetImageColor(t, 15, 5), kBackground));
}

// The diagnostics' 2D lines are in world units of the 2D camera.
TEST_F(Sprites2D, GizmoLinesDrawThroughTheCamera) {
  app->AddPlugins(korrin::diag::Plugin{});
  app->World.SpawnWith(render::Camera2d{.Zoom = 2}, At(0, 0, 0));
  app->AddSystems(korrin::Update, korrin::Fn1([](korrin::Res<korrin::diag::gizmoBuffer>* b) {
                                    b->Get()->Line2({0, -10}, {0, 10}, rl::GREEN);
                                  }).Named("test.line"));
  const rl::Image& s = Frame();
  // A vertical line from (160, 100) to (160, 140) on screen.
  int green = 0;
  for (int x = 157; x <= 163; ++x)
    if (Near(rl::GetImageColor(s, x, 130), rl::GREEN, 60)) ++green;
  EXPECT_GT(green, 0);
  for (int x = 157; x <= 163; ++x) EXPECT_TRUE(Near(rl::GetImageColor(s, x, 150), kBackground)) << x;
}

}  // namespace
