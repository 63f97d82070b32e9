// Animated models drawn in a real window (run under Xvfb): entities sharing one skinned model at
// different poses each show their own, and a custom pose reaches the GPU.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/render.h"
#include "tests/gl_window.h"
#include "tests/korrin/render/anim_fixture.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
namespace asset = korrin::asset;
using rl::Color;

constexpr int kW = 320, kH = 240;
const Color kClear{24, 24, 28, 255};

bool IsClear(Color c) {
  return std::abs(c.r - kClear.r) <= 3 && std::abs(c.g - kClear.g) <= 3 && std::abs(c.b - kClear.b) <= 3;
}

// Screen x of world x on the z = 0 plane seen from a camera 5 m away along +z (45° field of view).
int ScreenX(float x) { return static_cast<int>(kW / 2 + x / (5 * 0.41421356f * kW / kH) * (kW / 2)); }

class AnimGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rl::SetConfigFlags(0);
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    gltest::OpenWindow(kW, kH, "anim gl test");
  }
  static void TearDownTestSuite() { rl::CloseWindow(); }
  void SetUp() override {
    app.AddPlugins(render::Plugin{});
    app.AddSystems(korrin::Render,
                   korrin::Fn0([this] { shot = rl::LoadImageFromScreen(); }).InSet(render::Draw2D));
    app.World.SpawnWith(render::Camera3d{}, transform::GlobalTransform{transform::FromXYZ(0, 0, 5).Matrix()});
  }
  void TearDown() override { app.Cleanup(); }

  // A quad of half size 0.4 on one bone, skinned and uploaded; its clip "slide" moves the bone to
  // x = −1.5, 0 and 1.5 at keyframes 0, 1 and 2.
  void Load() {
    render::Model m;
    m.Raw = anim_fixture::Chain(1);
    rl::Mesh& mesh = m.Raw.meshes[0];
    mesh.vertexCount = 4;
    mesh.triangleCount = 2;
    mesh.vertices = {-0.4f, -0.4f, 0, 0.4f, -0.4f, 0, 0.4f, 0.4f, 0, -0.4f, 0.4f, 0};
    mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.boneIds.assign(16, 0);
    mesh.boneWeights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    m.Raw.materials = {rl::LoadMaterialDefault()};
    render::UploadMesh(mesh, true);
    model = app.World.Resource<asset::Assets<render::Model>>()->Add(std::move(m));
    render::Animations a;
    a.Clips = {anim_fixture::Clip(
        "slide", 3, 1, [](int k, int) { return anim_fixture::At(-1.5f + 1.5f * float(k), 0, 0); })};
    set = app.World.Resource<asset::Assets<render::Animations>>()->Add(std::move(a));
  }
  // An entity drawing the model at the origin, its player held at keyframe `key`.
  korrin::Entity Spawn(int key) {
    render::AnimationPlayer p;
    p.Animations = set;
    p.PlayOnce("slide");
    p.Seek(float(key) / 60);
    p.Paused = true;
    return app.World.SpawnWith(render::Model3d{model}, p, transform::GlobalTransform{rl::MatrixIdentity()});
  }
  void Frame() { app.Tick(std::chrono::milliseconds(16)); }
  bool Drawn(float x) { return !IsClear(rl::GetImageColor(shot, ScreenX(x), kH / 2)); }

  korrin::App app;
  rl::Image shot;
  asset::Handle<render::Model> model;
  asset::Handle<render::Animations> set;
};

TEST_F(AnimGl, EntitiesSharingAModelShowTheirOwnPoses) {
  Load();
  Spawn(0);
  Spawn(2);
  Frame();
  EXPECT_TRUE(Drawn(-1.5f));
  EXPECT_TRUE(Drawn(1.5f));
  EXPECT_FALSE(Drawn(0));
  // Frames later nothing changed, so nothing is re-posed, and both still show.
  Frame();
  EXPECT_TRUE(Drawn(-1.5f));
  EXPECT_TRUE(Drawn(1.5f));
}

TEST_F(AnimGl, ACustomPoseIsDrawnInsteadOfTheClip) {
  Load();
  auto e = Spawn(0);
  app.World.Get<render::AnimationPlayer>(e).Pose = {anim_fixture::At(0, 0, 0)};
  Frame();
  EXPECT_TRUE(Drawn(0));
  EXPECT_FALSE(Drawn(-1.5f));
  // Back to the clip once the pose is cleared.
  app.World.Get<render::AnimationPlayer>(e).Pose.clear();
  Frame();
  EXPECT_TRUE(Drawn(-1.5f));
  EXPECT_FALSE(Drawn(0));
}

}  // namespace
