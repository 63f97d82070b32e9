// The rl layer in one page: open a window, draw 2D shapes, text, a texture and a lit 3D cube, and
// save a screenshot of the third frame next to the program (window.png).
//
//   window_example             runs until the window is closed (Escape or the close button)
//   window_example --frames N  stops after N frames
//
// Without a display it stops with "window: cannot open a window: ..." and exits with status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korrin/base/base.h"
#include "korrin/platform/core.h"

namespace {

// A lit shader: the renderer's custom shaders look like this (inputs and matrices come from DrawMesh).
constexpr const char* kVertex = R"(#version 330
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

// Light runs from 0.25 of the tint on faces turned away from the sun up to the full tint where the
// normal points against sunDir. With this sun the top face (0,1,0) gets 0.25 + 0.75 × 0.81 ≈ 0.86.
constexpr const char* kFragment = R"(#version 330
in vec3 normal;
uniform vec4 tint;
uniform vec3 sunDir;
out vec4 finalColor;
void main() {
  float light = 0.25 + 0.75 * max(dot(normalize(normal), -sunDir), 0.0);
  finalColor = vec4(tint.rgb * light, 1.0);
}
)";

// A unit cube mesh with face normals.
rl::Mesh Cube() {
  // Each face gets four corners of its own, so every vertex carries its face's normal (flat
  // shading): 6 × 4 = 24 vertices and 6 × 6 = 36 indices, 12 triangles.
  rl::Mesh m;
  const rl::Vector3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (rl::Vector3 n : normals) {
    // A y-facing normal is parallel to a y up vector and would give a zero cross product, so those
    // two faces start from x instead.
    rl::Vector3 up = std::abs(n.y) > 0.5f ? rl::Vector3{1, 0, 0} : rl::Vector3{0, 1, 0};
    rl::Vector3 right = rl::Vector3CrossProduct(up, n);
    // Recomputing up as n × right makes the three axes perpendicular. For n = (0,0,1) this gives
    // right (1,0,0) and up (0,1,0), and right × up = n, so the corners run counterclockwise seen
    // from outside.
    up = rl::Vector3CrossProduct(n, right);
    // The index of this face's first vertex, taken before its corners are appended.
    auto base = static_cast<unsigned short>(m.vertices.size() / 3);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      // Halving n ± right ± up puts the corners on a cube from −0.5 to 0.5; corner (−1,−1) of the
      // +z face lands at (−0.5,−0.5,0.5).
      rl::Vector3 p = (n + right * c[0] + up * c[1]) * 0.5f;
      m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z});
      m.normals.insert(m.normals.end(), {n.x, n.y, n.z});
    }
    // Two triangles per face: corners 0,1,2 and 0,2,3.
    for (int i : {0, 1, 2, 0, 2, 3}) m.indices.push_back(static_cast<unsigned short>(base + i));
  }
  m.vertexCount = static_cast<int>(m.vertices.size() / 3);
  m.triangleCount = static_cast<int>(m.indices.size() / 3);
  return m;
}

int Run(int frames) {
  rl::SetConfigFlags(rl::FLAG_WINDOW_RESIZABLE | rl::FLAG_VSYNC_HINT | rl::FLAG_MSAA_4X_HINT);
  rl::SetTraceLogLevel(rl::LOG_WARNING);
  rl::InitWindow(1280, 720, "rl window example");
  rl::SetTargetFPS(60);

  rl::Mesh cube = Cube();
  rl::UploadMesh(&cube, false);
  rl::Material material = rl::LoadMaterialDefault();
  material.shader = rl::LoadShaderFromMemory(kVertex, kFragment);
  // The tint and the sun never change, so their uniforms are set once here and not every frame.
  const float tint[4] = {0.9f, 0.55f, 0.2f, 1};
  const rl::Vector3 sun = rl::Vector3Normalize({-0.4f, -1, -0.6f});
  rl::SetShaderValue(material.shader, rl::GetShaderLocation(material.shader, "tint"), tint,
                     rl::SHADER_UNIFORM_VEC4);
  rl::SetShaderValue(material.shader, rl::GetShaderLocation(material.shader, "sunDir"), &sun,
                     rl::SHADER_UNIFORM_VEC3);

  rl::Image checker = rl::GenImageColor(8, 8, rl::WHITE);
  // Cells where x + y is odd are painted, which makes a checkerboard. The byte offset assumes 4
  // bytes per pixel, so cell (1,0) starts at byte 4.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2) std::memcpy(&checker.data[static_cast<size_t>(y * 8 + x) * 4], &rl::DARKBLUE, 4);
  rl::Texture2D texture = rl::LoadTextureFromImage(checker);

  rl::Camera3D camera{{3, 2.5f, 4}, {0, 0, 0}, {0, 1, 0}, 45, rl::CAMERA_PERSPECTIVE};
  const rl::Font& font = rl::GetFontDefault();
  int frame = 0;
  // A frames count of zero or less, the default, means no limit; closing the window ends the loop
  // either way.
  while (!rl::WindowShouldClose() && (frames <= 0 || frame < frames)) {
    float t = static_cast<float>(rl::GetTime());
    rl::BeginDrawing();
    rl::ClearBackground(rl::RAYWHITE);

    rl::BeginMode3D(camera);
    rl::DrawGrid(10, 1);
    // The cube spans −0.5 to 0.5, so lifting it by 0.5 puts its bottom on the grid. A turn about Y
    // and a shift along Y commute, so the matrix order does not change the result. It turns at 0.5
    // rad per second.
    rl::DrawMesh(cube, material,
                 rl::MatrixMultiply(rl::MatrixRotateY(t * 0.5f), rl::MatrixTranslate(0, 0.5f, 0)));
    rl::DrawSphere({-2, 0.5f, 0}, 0.5f, rl::SKYBLUE);
    rl::DrawLine3D({0, 0, 0}, {0, 2, 0}, rl::RED);
    rl::EndMode3D();

    rl::DrawRectangle(20, 20, 200, 60, rl::RED);
    rl::DrawRectanglePro({360, 60, 120, 40}, {60, 20}, 30, rl::GOLD);
    rl::DrawCircle(560, 60, 40, rl::DARKGREEN);
    rl::DrawTexturePro(texture, {0, 0, 8, -8}, {640, 20, 80, 80}, {0, 0}, 0, rl::WHITE);
    const char* title = "Velmora: the rl layer\ntwo lines of text";
    // Measuring with the same font, size 28 and spacing 1 as DrawTextEx makes the grey outline fit
    // both lines of text.
    rl::Vector2 size = rl::MeasureTextEx(font, title, 28, 1);
    rl::DrawRectangleLines(20, 620, static_cast<int>(size.x), static_cast<int>(size.y), rl::GRAY);
    rl::DrawTextEx(font, title, {20, 620}, 28, 1, rl::DARKGRAY);
    rl::DrawText(("fps " + std::to_string(rl::GetFPS())).c_str(), 1180, 20, 18, rl::BLACK);

    // frame counts the frames drawn, so the screenshot is taken exactly once, during the third
    // frame and before EndDrawing.
    if (++frame == 3) {
      auto saved = rl::TakeScreenshot(EXAMPLE_SCREENSHOT);
      if (saved)
        std::printf("screenshot: %s\n", EXAMPLE_SCREENSHOT);
      else
        std::fprintf(stderr, "%s\n", saved.error().Text().c_str());
    }
    rl::EndDrawing();
  }

  // Resources are released before CloseWindow, while the window still exists.
  rl::UnloadTexture(texture);
  rl::UnloadShader(material.shader);
  rl::UnloadMesh(&cube);
  rl::CloseWindow();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0;
  // i + 1 < argc keeps argv[i + 1] in range, so a trailing --frames with no value is ignored. A
  // later --frames wins, and a non-numeric value reads as 0, which means no limit.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
  try {
    return Run(frames);
  } catch (const korrin::Stop& stop) {
    rl::CloseWindow();
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
}
