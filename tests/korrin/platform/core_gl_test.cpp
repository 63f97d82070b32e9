// Draws a known scene in a real window (run under Xvfb) and checks pixels of its screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "korrin/platform/core.h"
#include "tests/gl_window.h"

namespace {

using namespace rl;

constexpr int kW = 320, kH = 240;
const Color kBackground{20, 20, 20, 255};

// A cube of side 2 around the origin with outward normals (24 vertices, 36 indices).
Mesh CubeMesh() {
  Mesh m;
  const float faces[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (const auto& n : faces) {
    Vector3 nz{n[0], n[1], n[2]};
    Vector3 u = std::fabs(nz.y) > 0.5f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    Vector3 r = Vector3CrossProduct(u, nz);  // right, so (r, u, n) is right-handed
    u = Vector3CrossProduct(nz, r);
    unsigned short base = static_cast<unsigned short>(m.vertices.size() / 3);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      Vector3 p = Vector3Add(nz, Vector3Add(Vector3Scale(r, c[0]), Vector3Scale(u, c[1])));
      m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z});
      m.normals.insert(m.normals.end(), {nz.x, nz.y, nz.z});
      m.texcoords.insert(m.texcoords.end(), {(c[0] + 1) / 2, (c[1] + 1) / 2});
    }
    m.indices.insert(m.indices.end(),
                     {base, static_cast<unsigned short>(base + 1), static_cast<unsigned short>(base + 2),
                      base, static_cast<unsigned short>(base + 2), static_cast<unsigned short>(base + 3)});
  }
  m.vertexCount = static_cast<int>(m.vertices.size() / 3);
  m.triangleCount = static_cast<int>(m.indices.size() / 3);
  return m;
}

constexpr const char* kLitVs = R"(#version 330
in vec3 vertexPosition;
in vec3 vertexNormal;
uniform mat4 mvp;
uniform mat4 matNormal;
out vec3 normal;
void main() {
  normal = normalize((matNormal * vec4(vertexNormal, 0.0)).xyz);
  gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";

constexpr const char* kLitFs = R"(#version 330
in vec3 normal;
uniform vec4 lightColor;
uniform vec3 lightDir;
out vec4 finalColor;
void main() {
  float lit = max(dot(normalize(normal), -lightDir), 0.0);
  finalColor = vec4(lightColor.rgb * lit, 1.0);
}
)";

bool Near(Color a, Color b, int tol = 2) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::string Show(Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

bool Bright(Color c) { return c.r > 100 && c.g > 100 && c.b > 100; }

TEST(GlScene, ScreenshotShowsTheKnownScene) {
  SetConfigFlags(0);
  SetTraceLogLevel(LOG_WARNING);
  gltest::OpenWindow(kW, kH, "rl gl test");
  ASSERT_TRUE(IsWindowReady());
  // The screenshot is compared at draw coordinates, so the render size must equal the requested
  // width; a scaled framebuffer would shift every probe below.
  ASSERT_EQ(GetRenderWidth(), kW);

  // A 2×2 texture: top row red, green; bottom row blue, white.
  Image img = GenImageColor(2, 2, WHITE);
  const Color px[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  // Each Color is copied as four bytes at offset 4·i, which assumes GenImageColor gave a tightly
  // packed 8-bit RGBA buffer in row-major order.
  for (int i = 0; i < 4; ++i) std::memcpy(&img.data[static_cast<size_t>(i) * 4], &px[i], 4);
  Texture2D tex = LoadTextureFromImage(img);
  ASSERT_TRUE(IsTextureValid(tex));

  Shader lit = LoadShaderFromMemory(kLitVs, kLitFs);
  // A shader that fails to compile comes back with the default program's id, so an unequal id
  // shows the lit program was built.
  ASSERT_NE(lit.id, LoadShaderDefault().id);
  int colourLoc = GetShaderLocation(lit, "lightColor");
  int dirLoc = GetShaderLocation(lit, "lightDir");
  ASSERT_GE(colourLoc, 0);
  const float green[4] = {0, 1, 0, 1};
  // The light points down −z, from the camera toward the origin, so the front face (normal 0,0,1)
  // gets dot = 1 and full lightColor.
  const float dir[3] = {0, 0, -1};
  SetShaderValue(lit, colourLoc, green, SHADER_UNIFORM_VEC4);
  SetShaderValue(lit, dirLoc, dir, SHADER_UNIFORM_VEC3);
  Mesh cube = CubeMesh();
  UploadMesh(&cube, false);
  ASSERT_NE(cube.vaoId, 0u);
  Material mat = LoadMaterialDefault();
  mat.shader = lit;

  // A depth-only target, put together as a shadow map is.
  unsigned int fbo = rlLoadFramebuffer();
  unsigned int depth = rlLoadTextureDepth(64, 64, false);
  ASSERT_NE(fbo, 0u);
  ASSERT_NE(depth, 0u);
  rlFramebufferAttach(fbo, depth, RL_ATTACHMENT_DEPTH, RL_ATTACHMENT_TEXTURE2D, 0);
  EXPECT_TRUE(rlFramebufferComplete(fbo));
  // Only the depth texture is attached to fbo, so the colour slot carries id 0 and the shadow pass
  // writes depth alone.
  RenderTexture2D shadow{fbo, {0, 64, 64, 1, 0}, {depth, 64, 64, 1, 0}};

  // A colour target drawn later to the screen (upside down, as render textures are).
  RenderTexture2D target = LoadRenderTexture(32, 32);
  ASSERT_TRUE(IsRenderTextureValid(target));

  Font font = GetFontDefault();
  const char* text = "Hi";
  const Vector2 textAt{12, 190};
  const float textSize = 36;
  Vector2 box = MeasureTextEx(font, text, textSize, 2);

  // The camera is 4 units from the front face at z = 1. With fovy 45, half the view height there
  // is 4·tan(22.5°) ≈ 1.66, so the cube's half side of 1 spans about 72 of the 120 half-height
  // pixels. The centre (160,120) therefore lands well inside the front face.
  Camera3D cam{{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 45, CAMERA_PERSPECTIVE};
  std::string path = std::string(VELMORA_TEST_OUT) + "/core_gl_test.png";
  // Frames with render targets, scissors and a screen read-back ask the X server nothing.
  const std::uint64_t queries = DisplayQueries();
  for (int frame = 0; frame < 2; ++frame) {
    BeginDrawing();
    BeginTextureMode(shadow);
    ClearBackground(WHITE);
    BeginMode3D(cam);
    DrawMesh(cube, mat, MatrixIdentity());
    EndMode3D();
    EndTextureMode();

    BeginTextureMode(target);
    ClearBackground(BLUE);
    DrawRectangle(0, 0, 32, 8, YELLOW);  // top strip of the target
    EndTextureMode();

    ClearBackground(kBackground);
    BeginMode3D(cam);
    DrawMesh(cube, mat, MatrixIdentity());
    EndMode3D();
    DrawRectangle(10, 10, 40, 30, RED);
    // A negative source width samples right to left, so the left half shows green and the right
    // half red. The destination spans x 250..290, y 10..50, so the probes at x 260 and 280 fall on
    // opposite halves.
    DrawTexturePro(tex, {0, 0, -2, 2}, {250, 10, 40, 40}, {0, 0}, 0, WHITE);    // mirrored left-right
    DrawTexturePro(tex, {0, 0, 2, -2}, {250, 60, 40, 40}, {0, 0}, 0, WHITE);    // upside down
    // Origin {10,10} is the centre of the 20×20 destination, so it turns 90° about (40,110) and
    // still covers x 30..50, y 100..120. Turned clockwise, the top-left red moves top-right (probe
    // 45,105) and the bottom-left blue moves top-left (probe 35,105).
    DrawTexturePro(tex, {0, 0, 2, 2}, {40, 110, 20, 20}, {10, 10}, 90, WHITE);  // rotated about its centre
    DrawTexturePro(target.texture, {0, 0, 32, -32}, {270, 150, 32, 32}, {0, 0}, 0, WHITE);
    DrawTextEx(font, text, textAt, textSize, 2, WHITE);
    if (frame == 1) {
      // The read-back happens before EndDrawing, on the second pass, after the whole scene has
      // been issued.
      auto shot = TakeScreenshot(path.c_str());
      ASSERT_TRUE(shot.has_value()) << shot.error().Text();
    }
    EndDrawing();
  }

  EXPECT_EQ(DisplayQueries(), queries);

  Image s = LoadImage(path.c_str());
  ASSERT_TRUE(IsImageValid(s));
  ASSERT_EQ(s.width, kW);
  ASSERT_EQ(s.height, kH);
  struct Probe {
    const char* what;
    int x, y;
    Color want;
  };
  // The red rectangle covers x 10..49, so x = 52 is two pixels past its right edge and must show
  // the background.
  const Probe probes[] = {
      {"background", 5, 5, kBackground},
      {"red rectangle", 30, 25, RED},
      {"just outside the red rectangle", 52, 25, kBackground},
      {"mirrored quad, top-left shows green", 260, 20, {0, 255, 0, 255}},
      {"mirrored quad, top-right shows red", 280, 20, {255, 0, 0, 255}},
      {"mirrored quad, bottom-left shows white", 260, 40, {255, 255, 255, 255}},
      {"upside-down quad, top-left shows blue", 260, 70, {0, 0, 255, 255}},
      {"upside-down quad, bottom-right shows green", 280, 90, {0, 255, 0, 255}},
      {"rotated quad: 90° clockwise puts red top-right", 45, 105, {255, 0, 0, 255}},
      {"rotated quad: and blue top-left", 35, 105, {0, 0, 255, 255}},
      {"render texture keeps its top strip on top", 285, 152, YELLOW},
      {"render texture body", 285, 175, BLUE},
      {"lit cube front face", 160, 120, {0, 255, 0, 255}},
  };
  for (const Probe& p : probes) {
    Color got = GetImageColor(s, p.x, p.y);
    EXPECT_TRUE(Near(got, p.want)) << p.what << " at (" << p.x << ", " << p.y << "): " << Show(got)
                                   << " want " << Show(p.want);
  }
  // Text: bright pixels inside the measured box, none in a band around it.
  int inside = 0, outside = 0;
  for (int y = static_cast<int>(textAt.y) - 6; y < static_cast<int>(textAt.y + box.y) + 6; ++y) {
    for (int x = static_cast<int>(textAt.x) - 6; x < static_cast<int>(textAt.x + box.x) + 6; ++x) {
      bool in = x >= textAt.x && x < textAt.x + box.x && y >= textAt.y && y < textAt.y + box.y;
      if (Bright(GetImageColor(s, x, y))) (in ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 50);
  // Bright requires all channels above 100, so the pure red, green and blue shapes never count.
  // Only white or near-white text pixels can land in the band.
  EXPECT_EQ(outside, 0);

  UnloadRenderTexture(target);
  UnloadRenderTexture(shadow);
  UnloadMesh(&cube);
  UnloadShader(lit);
  UnloadTexture(tex);
  CloseWindow();
}

TEST(GlDevice, MipmapsAndFailedShaders) {
  SetConfigFlags(FLAG_MSAA_4X_HINT);
  gltest::OpenWindow(64, 64, "rl gl device");
  Texture2D t = LoadTextureFromImage(GenImageColor(16, 8, RED));
  GenTextureMipmaps(&t);
  // A 16×8 texture halves per level (16×8, 8×4, 4×2, 2×1, 1×1), which gives five mip levels
  // including the base.
  EXPECT_EQ(t.mipmaps, 5);
  SetTextureFilter(t, TEXTURE_FILTER_TRILINEAR);
  UnloadTexture(t);
  // A shader that does not compile falls back to the default program.
  Shader broken = LoadShaderFromMemory(nullptr, "#version 330\nthis is not glsl");
  EXPECT_EQ(broken.id, LoadShaderDefault().id);
  UnloadShader(broken);  // never frees the default program
  BeginDrawing();
  ClearBackground(BLACK);
  DrawRectangle(0, 0, 64, 64, RED);
  // The read happens before EndDrawing, while the frame's red rectangle is still in the back
  // buffer.
  Image shot = LoadImageFromScreen();
  EndDrawing();
  EXPECT_TRUE(ColorIsEqual(GetImageColor(shot, 32, 32), RED));
  CloseWindow();
}

}  // namespace
