// rl assets on a real GL device (run under Xvfb): uploads, shared textures and posed buffers on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "tests/gl_window.h"

namespace {

using namespace rl;

// The window size also bounds the pixel scan and the clamped screen box below.
constexpr int kW = 320, kH = 240;
// The camera sits 5 m back at a height of 1.2 m and looks at (0, 1, 0) with a 45° perspective.
const Camera3D kCamera{{0, 1.2f, 5}, {0, 1, 0}, {0, 1, 0}, 45, CAMERA_PERSPECTIVE};

class AssetsGl : public ::testing::Test {
 protected:
  // Runs once per suite, so every test shares one window and one GL context.
  static void SetUpTestSuite() {
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(0);
    gltest::OpenWindow(kW, kH, "rl assets gl test");
  }
  static void TearDownTestSuite() { CloseWindow(); }
  // Stops each test at once if the window failed to open, before any GL call.
  void SetUp() override { ASSERT_TRUE(IsWindowReady()); }
};

// One frame of the model; the back buffer before it is shown.
Image drawFrame(const Model& model) {
  BeginDrawing();
  ClearBackground(BLACK);
  BeginMode3D(kCamera);
  for (size_t i = 0; i < model.meshes.size(); ++i)
    DrawMesh(model.meshes[i], model.materials[size_t(model.meshMaterial[i])], MatrixIdentity());
  EndMode3D();
  Image shot = LoadImageFromScreen();
  EndDrawing();
  return shot;
}

TEST_F(AssetsGl, AnUploadedSkinnedModelShowsTheClipsPoseOnScreen) {
  Model model = LoadModel(RL_TESTDATA "/greenman.glb");
  ASSERT_EQ(model.meshes.size(), 1u);
  for (const Mesh& m : model.meshes) {
    EXPECT_NE(m.vaoId, 0u);
    EXPECT_NE(m.vboId[MESH_BUFFER_POSITION], 0u);
  }
  // The default material shows the default texture; the figure's material its own image.
  const unsigned defaultId = GetTextureDefault().id;
  EXPECT_EQ(model.materials[0].maps[MATERIAL_MAP_ALBEDO].texture.id, defaultId);
  const Texture2D skin = model.materials[1].maps[MATERIAL_MAP_ALBEDO].texture;
  EXPECT_NE(skin.id, 0u);
  EXPECT_NE(skin.id, defaultId);
  EXPECT_TRUE(IsTextureValid(skin));

  std::vector<ModelAnimation> clips = LoadModelAnimations(RL_TESTDATA "/greenman.glb");
  ASSERT_EQ(clips.size(), 4u);
  // Frames 0 and 25 of clip 3 are the two poses compared on screen.
  UpdateModelAnimation(model, clips[3], 0);
  Image a = drawFrame(model);
  UpdateModelAnimation(model, clips[3], 25);
  Image b = drawFrame(model);
  ASSERT_TRUE(IsImageValid(a) && IsImageValid(b));

  // The model's box on screen: pixels inside change between the poses, pixels far outside do not.
  BoundingBox box = GetModelBoundingBox(model);
  int x0 = kW, y0 = kH, x1 = 0, y1 = 0;
  // Bits 0, 1 and 2 of c pick min or max in x, y and z, which covers all 8 corners of the box.
  for (int c = 0; c < 8; ++c) {
    Vector3 p{(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
              (c & 4) ? box.max.z : box.min.z};
    Vector2 s = GetWorldToScreen(p, kCamera);
    x0 = std::min(x0, int(s.x)), y0 = std::min(y0, int(s.y)), x1 = std::max(x1, int(s.x)),
    y1 = std::max(y1, int(s.y));
  }
  // A 10-pixel margin, clamped to the window, keeps the moving limbs inside the compared region.
  x0 = std::clamp(x0 - 10, 0, kW - 1), x1 = std::clamp(x1 + 10, 0, kW - 1);
  y0 = std::clamp(y0 - 10, 0, kH - 1), y1 = std::clamp(y1 + 10, 0, kH - 1);
  int changed = 0, drawn = 0;
  // Only RGB is compared; alpha is ignored.
  auto same = [](Color p, Color q) { return p.r == q.r && p.g == q.g && p.b == q.b; };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      Color p = GetImageColor(a, x, y), q = GetImageColor(b, x, y);
      bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      if (!inside) {
        EXPECT_TRUE(same(p, q)) << x << "," << y;
        continue;
      }
      changed += !same(p, q);
      drawn += !same(p, BLACK);
    }
  }
  EXPECT_GT(drawn, 500) << "the figure is not on screen";
  EXPECT_GT(changed, 100) << "the two poses look the same";

  UnloadTexture(skin);
  UnloadModel(model);
  // The check expects UnloadModel to leave the model's mesh list empty.
  EXPECT_TRUE(model.meshes.empty());
}

TEST_F(AssetsGl, GeneratedMeshesAreUploaded) {
  // A 64×64 plane is indexed, so its index buffer must have been uploaded too.
  Mesh plane = GenMeshPlane(256, 256, 64, 64);
  Mesh sphere = GenMeshSphere(1, 32, 32);
  EXPECT_NE(plane.vaoId, 0u);
  EXPECT_NE(plane.vboId[MESH_BUFFER_INDICES], 0u);
  EXPECT_NE(sphere.vaoId, 0u);
  UnloadMesh(&plane);
  UnloadMesh(&sphere);
}

}  // namespace
