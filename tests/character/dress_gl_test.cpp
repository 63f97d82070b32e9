// The generated man dressed and drawn in a real window (run under Xvfb), seen from the front: one
// screenshot per look in the build folder, and no body skin showing through the starting outfit's
// shirt and trousers in the torso.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "character/character.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
namespace tf = korrin::transform;
using character::Outfit;
using character::Slot;

constexpr int kW = 320, kH = 480;
const rl::Vector3 kEye{0, 1.05f, 3.0f}, kAt{0, 0.95f, 0};

class DressGl : public ::testing::Test {
 protected:
  void SetUp() override {
    rl::SetConfigFlags(0);
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::InitWindow(kW, kH, "dress gl test");
    ASSERT_TRUE(rl::IsWindowReady());
    korrin::asset::Plugin root;
    root.Root = ASSETGEN_BUILD_ASSETS;
    app.AddPlugins(std::move(root), tf::Plugin{}, korrin::physics::Plugin{}, render::Plugin{});
    character::Plugin p;
    p.Models = {{"characters/man.glb", {{character::Anim::Idle, {.Name = "Idle"}}}, 0},
                {"characters/woman.glb", {{character::Anim::Idle, {.Name = "Idle"}}}, 0}};
    p.Wardrobe = "characters/wardrobe.json";
    app.AddPlugins(std::move(p));
    app.AddSystems(korrin::Render,
                   korrin::Fn0([this] { shot = rl::LoadImageFromScreen(); }).InSet(render::Draw2D));
    auto& w = app.World;
    w.SpawnWith(korrin::physics::Static, korrin::physics::Cuboid(20, 1, 20), tf::FromXYZ(0, -0.5f, 0));
    w.SpawnWith(render::Camera3d{}, tf::FromTranslation(kEye).LookingAt(kAt, tf::Up));
    w.SpawnWith(render::DirectionalLight{.Color = rl::WHITE},
                tf::FromXYZ(1, 3, 4).LookingAt({0, 1, 0}, tf::Up));
    frame();  // start-up: roster and wardrobe
  }
  void TearDown() override {
    app.Cleanup();
    rl::CloseWindow();
  }
  void frame() { app.Tick(std::chrono::milliseconds(16)); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Spawns the man in `o` and returns his root.
  korrin::Entity spawn(const Outfit& o) {
    app.AddSystems(korrin::ScheduleName("test.spawn"),
                   korrin::Fn2([o](korrin::Commands* cmd, korrin::Res<character::Roster>* r) {
                     r->Get()->Spawn(*cmd, 0, {0, 0, 0}, korrin::C(o));
                   }));
    app.RunSchedule(korrin::ScheduleName("test.spawn"));
    korrin::Entity root{};
    app.AddSystems(korrin::ScheduleName("test.find"),
                   korrin::Fn1([&](korrin::Query<korrin::With<Outfit>>* q) {
                     q->Each([&](korrin::Entity e) { root = e; });
                   }));
    app.RunSchedule(korrin::ScheduleName("test.find"));
    return root;
  }
  // Pixel of a world point as the camera sees it.
  rl::Vector2 pixel(rl::Vector3 p) {
    rl::Camera cam{};
    cam.position = kEye;
    cam.target = kAt;
    cam.up = {0, 1, 0};
    cam.fovy = 45;
    cam.projection = rl::CAMERA_PERSPECTIVE;
    return rl::GetWorldToScreen(p, cam);
  }

  korrin::App app;
  rl::Image shot{};
};

TEST_F(DressGl, EveryLookDressesTheManAndTheStartingOutfitHidesTheTorso) {
  auto* wardrobe = app.World.Resource<character::Wardrobe>();
  ASSERT_NE(wardrobe, nullptr);
  auto& body = wardrobe->Bodies.at(0);
  ASSERT_GE(body.Looks.size(), 2u);
  // A test tone of pure green: any skin the camera sees in the torso shows up unmistakably.
  rl::Image green = rl::GenImageColor(4, 4, {0, 255, 0, 255});
  auto* textures = app.World.Resource<korrin::asset::Assets<render::Texture>>();
  body.Tones.push_back({{}, "Test green", textures->Add(render::Texture{rl::LoadTextureFromImage(green)})});
  rl::UnloadImage(green);
  const int greenTone = int(body.Tones.size()) - 1;
  wardrobe->Bodies.at(1).Tones.push_back(body.Tones.back());

  // The starting outfit: short hair, T-shirt, cargo pants, white trainers.
  Outfit start;
  start.Put(Slot::Hair, wardrobe->Find(0, Slot::Hair, "Short"));
  start.Put(Slot::Top, wardrobe->Find(0, Slot::Top, "T-shirt"));
  start.Put(Slot::Bottom, wardrobe->Find(0, Slot::Bottom, "Cargo pants"));
  start.Put(Slot::Shoes, wardrobe->Find(0, Slot::Shoes, "White trainers"));
  Outfit o = start;
  o.Tone = greenTone;
  const korrin::Entity root = spawn(o);
  ASSERT_NE(root, korrin::Entity{});
  frames(20);
  // Torso: between the hips and the armpits, inside the flanks.
  const rl::Vector2 a = pixel({-0.11f, 1.32f, 0.1f}), b = pixel({0.11f, 0.98f, 0.1f});
  auto greenIn = [&](rl::Vector2 lo, rl::Vector2 hi) {
    int n = 0, all = 0;
    for (int y = int(lo.y); y <= int(hi.y); ++y)
      for (int x = int(lo.x); x <= int(hi.x); ++x) {
        const rl::Color c = rl::GetImageColor(shot, x, y);
        ++all;
        if (c.g > 60 && c.g > c.r * 2 && c.g > c.b * 2) ++n;
      }
    return std::pair(n, all);
  };
  auto [skin, seen] = greenIn(a, b);
  EXPECT_GT(seen, 400) << "torso box too small";
  EXPECT_EQ(skin, 0) << "skin shows through the clothes in the torso (" << skin << " of " << seen
                     << " pixels)";
  // The check sees skin where there is some: the bare forearm (bind pose, 40 degrees below level).
  const rl::Vector2 fa = pixel({0.46f, 1.17f, 0.0f}), fb = pixel({0.50f, 1.13f, 0.0f});
  EXPECT_GT(greenIn(fa, fb).first, 0) << "no skin on the forearm";
  // And with the shirt off the torso shows skin around the undershirt.
  app.World.Get<Outfit>(root).Remove(Slot::Top);
  frames(3);
  EXPECT_GT(greenIn(a, b).first, seen / 10) << "a bare torso should show skin";

  // Every look of both bodies in turn, as the wardrobe screen steps through them, in each body's
  // first tone; the woman takes over what she also has (`Rebody`).
  Outfit& worn = app.World.Get<Outfit>(root);
  worn = start;
  for (int b = 0; b < 2; ++b) {
    if (b != worn.Body) worn = wardrobe->Rebody(worn, b);
    const auto& looks = wardrobe->Bodies.at(std::size_t(b)).Looks;
    EXPECT_FALSE(looks.empty());
    for (std::size_t look = 0; look < looks.size(); ++look) {
      worn = wardrobe->Wear(worn, int(look));
      if (looks[look].Name == "Summer") {
        // Shorts under a tank top: no skin between the waistband, the top's hem and the shorts'
        // legs (the thigh tops must not show at the hips).
        worn.Tone = int(wardrobe->Bodies.at(std::size_t(b)).Tones.size()) - 1;
        frames(20);
        const auto [waistSkin, waistSeen] = greenIn(pixel({-0.19f, 1.0f, 0.1f}), pixel({0.19f, 0.86f, 0.1f}));
        EXPECT_GT(waistSeen, 400) << "waist box too small";
        EXPECT_EQ(waistSkin, 0) << (b ? "woman" : "man") << ": skin shows at the shorts' waist (" << waistSkin
                                << " of " << waistSeen << " pixels)";
      }
      worn.Tone = 0;
      frames(20);
      const std::string path = std::string(VELMORA_TEST_OUT) + "/dress_" + (b ? "woman" : "man") + "_look_" +
                               std::to_string(look) + "_" + looks[look].Name + ".png";
      EXPECT_TRUE(rl::ExportImage(shot, path.c_str()).has_value()) << path;
      // The figure fills the middle of the frame (not the clear colour).
      const rl::Vector2 c = pixel({0, 1.2f, 0});
      const rl::Color mid = rl::GetImageColor(shot, int(c.x), int(c.y));
      EXPECT_FALSE(mid.r == 24 && mid.g == 24 && mid.b == 28) << looks[look].Name;
    }
  }
}

}  // namespace
