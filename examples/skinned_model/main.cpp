// A skinned model in one page: read a glTF figure and its clips, upload it, play a clip by posing
// the model every frame, and draw it. Screenshots of frames 5 and 30 go next to the program
// (skinned-5.png, skinned-30.png); the program fails when they do not differ where the figure is.
//
//   skinned_model_example [--frames N] [--clip NAME] [model.glb]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korrin/base/base.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"

namespace {

// Pixels that differ between two screenshots inside a screen rectangle.
int changedPixels(const rl::Image& a, const rl::Image& b, rl::Rectangle r) {
  int n = 0;
  for (int y = std::max(0, int(r.y)); y < std::min(a.height, int(r.y + r.height)); ++y)
    for (int x = std::max(0, int(r.x)); x < std::min(a.width, int(r.x + r.width)); ++x) {
      rl::Color p = rl::GetImageColor(a, x, y), q = rl::GetImageColor(b, x, y);
      n += p.r != q.r || p.g != q.g || p.b != q.b;
    }
  return n;
}

int Run(const char* path, const std::string& clipName, int frames) {
  rl::SetTraceLogLevel(rl::LOG_WARNING);
  rl::SetConfigFlags(rl::FLAG_MSAA_4X_HINT | rl::FLAG_VSYNC_HINT);
  rl::InitWindow(960, 540, "rl skinned model example");
  rl::SetTargetFPS(60);

  // The CPU parse reports bad files with a reason; the upload needs the window's GL context.
  auto data = rl::LoadModelData(path);
  if (!data) korrin::Fatal(data.error().Text());
  rl::Model model = rl::LoadModelFromData(std::move(*data));
  std::vector<rl::ModelAnimation> clips = rl::LoadModelAnimations(path);
  const rl::ModelAnimation* clip = nullptr;
  for (const auto& c : clips)
    if (std::string(c.name, strnlen(c.name, 32)) == clipName) clip = &c;
  if (clip == nullptr) korrin::Fatalf("{}: no clip {:?}", path, clipName);

  rl::Camera3D camera{{2.5f, 2.2f, 4.5f}, {0, 0.9f, 0}, {0, 1, 0}, 45, rl::CAMERA_PERSPECTIVE};
  rl::Image shots[2];
  const int shotFrames[2] = {5, 30};
  rl::Rectangle region{};
  int frame = 0;
  while (!rl::WindowShouldClose() && (frames <= 0 || frame < frames)) {
    // Clips hold 60 keyframes per second: one keyframe per frame here, looping.
    float key = float(frame % std::max(clip->keyframeCount - 1, 1));
    rl::UpdateModelAnimation(model, *clip, key);

    rl::BeginDrawing();
    rl::ClearBackground(rl::RAYWHITE);
    rl::BeginMode3D(camera);
    rl::DrawGrid(10, 0.5f);
    for (size_t i = 0; i < model.meshes.size(); ++i)
      rl::DrawMesh(model.meshes[i], model.materials[size_t(model.meshMaterial[i])], model.transform);
    rl::EndMode3D();
    rl::DrawText(fmt::format("{} keyframe {:.0f} / {}", clipName, key, clip->keyframeCount - 1).c_str(), 20,
                 20, 20, rl::DARKGRAY);

    // The figure's bind-pose box on screen, widened for the motion.
    rl::BoundingBox box = rl::GetModelBoundingBox(model);
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int c = 0; c < 8; ++c) {
      rl::Vector2 s = rl::GetWorldToScreen(
          {(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y, (c & 4) ? box.max.z : box.min.z},
          camera);
      x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
    }
    region = {x0 - 20, y0 - 20, x1 - x0 + 40, y1 - y0 + 40};
    for (int k = 0; k < 2; ++k) {
      if (frame != shotFrames[k]) continue;
      shots[k] = rl::LoadImageFromScreen();
      std::string file = fmt::format("{}/skinned-{}.png", EXAMPLE_OUT, shotFrames[k]);
      if (auto saved = rl::ExportImage(shots[k], file.c_str()); saved) {
        std::printf("screenshot: %s\n", file.c_str());
      } else {
        std::fprintf(stderr, "%s\n", saved.error().Text().c_str());
      }
    }
    rl::EndDrawing();
    ++frame;
  }

  int status = 0;
  if (rl::IsImageValid(shots[0]) && rl::IsImageValid(shots[1])) {
    int changed = changedPixels(shots[0], shots[1], region);
    std::printf("pixels changed in the figure's region between the two poses: %d\n", changed);
    if (changed < 100) {
      std::fprintf(stderr, "skinned model example: the two poses look the same\n");
      status = 1;
    }
  }
  // The model does not own its textures (raylib's rule): free each one once.
  for (rl::Material& m : model.materials)
    for (rl::MaterialMap& map : m.maps)
      if (map.texture.id != 0 && map.texture.id != rl::GetTextureDefault().id) {
        rl::UnloadTexture(map.texture);
        // Maps sharing the texture must not free it again.
        for (rl::Material& other : model.materials)
          for (rl::MaterialMap& o : other.maps)
            if (&o != &map && o.texture.id == map.texture.id) o.texture.id = 0;
        map.texture.id = 0;
      }
  rl::UnloadModel(model);
  rl::CloseWindow();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 0;
  std::string clip = "2_move";
  const char* path = EXAMPLE_MODEL;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--clip") == 0 && i + 1 < argc) {
      clip = argv[++i];
    } else {
      path = argv[i];
    }
  }
  try {
    return Run(path, clip, frames);
  } catch (const korrin::Stop& stop) {
    rl::CloseWindow();
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
}
