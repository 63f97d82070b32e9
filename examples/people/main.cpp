// The generated people in one page: load both bodies and their starting outfit from the asset
// folder with the engine's loaders, pose them from their own clips (CPU skinning), draw them lit,
// and save three screenshots: mid-walk (people_walk.png), mid-sit (people_sit.png) and the faces
// close up (people_faces.png).
//
//   people_example [--assets DIR] [--out DIR]
//
// Exits with status 1 when the window cannot open, a file cannot be read, or a shot shows no figure.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"

namespace {

// Passes the normal, transformed by matNormal, and the texture coordinates through to the fragment
// stage.
constexpr const char* kVertex = R"(#version 330
in vec3 vertexPosition;
in vec2 vertexTexCoord;
in vec3 vertexNormal;
uniform mat4 mvp;
uniform mat4 matNormal;
out vec3 normal;
out vec2 uv;
void main() {
  normal = normalize((matNormal * vec4(vertexNormal, 0.0)).xyz);
  uv = vertexTexCoord;
  gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";

// The light factor is 0.4 plus 0.6 times the facing term. A surface facing the sun gets 1.0, and
// one facing away keeps 0.4. Alpha is always written as 1.
constexpr const char* kFragment = R"(#version 330
in vec3 normal;
in vec2 uv;
uniform sampler2D texture0;
uniform vec4 colDiffuse;
uniform vec3 sunDir;
out vec4 finalColor;
void main() {
  float light = 0.4 + 0.6 * max(dot(normalize(normal), -sunDir), 0.0);
  vec4 c = texture(texture0, uv) * colDiffuse;
  finalColor = vec4(c.rgb * light, 1.0);
}
)";

// One loaded, posed and uploaded model with the meshes it must not draw.
struct Piece {
  rl::ModelData data;
  // Indices of meshes DrawPiece skips. Run fills this for a body from the hides and covers of the
  // garments it wears.
  std::set<int> hidden;
  // Textures made from the model's images. Materials point into this list, and FreePiece unloads
  // it.
  std::vector<rl::Texture2D> textures;
};

// Poses the model at the given frame of the clip before the meshes are uploaded, so the uploaded
// vertices are the posed ones. A null clip leaves the model unposed.
korrin::Result<Piece> LoadPiece(const std::string& path, const rl::ModelAnimation* clip, float frame,
                                rl::Shader shader) {
  auto d = rl::LoadModelData(path);
  if (!d) return korrin::Fail(d.error());
  Piece p{std::move(*d), {}, {}};
  if (clip != nullptr) rl::PoseModelAnimation(p.data.model, *clip, frame);
  for (rl::Mesh& m : p.data.model.meshes) rl::UploadMesh(&m, false);
  for (const rl::Image& im : p.data.images) p.textures.push_back(rl::LoadTextureFromImage(im));
  // Every image is turned into a texture first, because these links name textures by their index
  // in p.textures.
  for (const rl::MaterialImage& mi : p.data.materialImages) {
    p.data.model.materials[std::size_t(mi.material)].maps[std::size_t(mi.map)].texture =
        p.textures[std::size_t(mi.image)];
  }
  // All materials share one shader, owned by Run and unloaded there once, after every piece is
  // freed.
  for (rl::Material& m : p.data.model.materials) m.shader = shader;
  return p;
}

void DrawPiece(const Piece& p, rl::Matrix at) {
  const rl::Model& m = p.data.model;
  for (std::size_t i = 0; i < m.meshes.size(); ++i) {
    if (p.hidden.count(int(i))) continue;
    rl::DrawMesh(m.meshes[i], m.materials[std::size_t(m.meshMaterial[i])], at);
  }
}

// Frees only what LoadPiece uploaded. The shared shader stays loaded.
void FreePiece(Piece& p) {
  for (rl::Mesh& m : p.data.model.meshes) rl::UnloadMesh(&m);
  for (rl::Texture2D& t : p.textures) rl::UnloadTexture(t);
}

// Share of the screenshot's pixels that differ from the background colour.
float Covered(const std::string& file, rl::Color background) {
  rl::Image im = rl::LoadImage(file.c_str());
  if (!rl::IsImageValid(im)) return 0;
  int n = 0;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      rl::Color c = rl::GetImageColor(im, x, y);
      // A pixel counts as covered when its red, green and blue differences sum to more than 30.
      // For example, (240,224,210) against the background differs by 8 and counts as background.
      if (std::abs(c.r - background.r) + std::abs(c.g - background.g) + std::abs(c.b - background.b) > 30)
        ++n;
    }
  }
  float share = float(n) / float(im.width * im.height);
  rl::UnloadImage(im);
  return share;
}

int Run(const std::string& assets, const std::string& out) {
  // Config flags take effect only when set before InitWindow, and the shader needs the window's
  // context, so this order is fixed.
  rl::SetConfigFlags(rl::FLAG_MSAA_4X_HINT);
  rl::SetTraceLogLevel(rl::LOG_WARNING);
  rl::InitWindow(960, 600, "people example");
  rl::Shader shader = rl::LoadShaderFromMemory(kVertex, kFragment);
  const rl::Vector3 sun = rl::Vector3Normalize({-0.5f, -0.8f, -0.6f});
  rl::SetShaderValue(shader, rl::GetShaderLocation(shader, "sunDir"), &sun, rl::SHADER_UNIFORM_VEC3);

  std::ifstream in(assets + "/characters/wardrobe.json");
  // Parsing without exceptions returns a discarded value on bad or missing JSON, which is checked
  // just below.
  nlohmann::json wardrobe = nlohmann::json::parse(in, nullptr, false);
  if (wardrobe.is_discarded()) korrin::Fatalf("people: cannot read {}/characters/wardrobe.json", assets);
  // The player's starting outfit, by slot key and item name.
  const std::vector<std::pair<std::string, std::string>> outfit = {
      {"hair", "Short"}, {"top", "T-shirt"}, {"bottom", "Cargo pants"}, {"shoes", "White trainers"}};
  // Used both to clear each frame and by Covered, so the coverage test depends on the two
  // matching.
  const rl::Color background{232, 224, 210, 255};
  const rl::Camera3D camera{{2.0f, 1.45f, 3.6f}, {0, 0.85f, 0}, {0, 1, 0}, 38, rl::CAMERA_PERSPECTIVE};
  struct Shot {
    const char* file;
    const char* clip;
    float phase;  // of the clip's length
    rl::Camera3D camera;
  };
  // A close look at the faces from the front, beside the whole figures.
  const rl::Camera3D faces{{0.2f, 1.6f, 2.2f}, {0, 1.5f, 0}, {0, 1, 0}, 30, rl::CAMERA_PERSPECTIVE};
  // A shot that shows almost nothing sets status 1, but the remaining shots still run.
  int status = 0;
  for (Shot shot : {Shot{"people_walk.png", "Walking", 0.25f, camera},
                    Shot{"people_sit.png", "Sitting_Enter", 0.6f, camera},
                    Shot{"people_faces.png", "Breathing Idle", 0.0f, faces}}) {
    std::vector<Piece> pieces;
    std::vector<float> offsets;
    // Every shot reloads and poses every piece from scratch. The first body stands at x = -0.55,
    // and each later one at 0.55.
    for (std::size_t b = 0; b < wardrobe["bodies"].size(); ++b) {
      const auto& body = wardrobe["bodies"][b];
      std::string model = assets + "/" + body["model"].get<std::string>();
      auto clips = rl::LoadModelAnimationsData(model);
      if (!clips) korrin::Fatal(clips.error().Text());
      const rl::ModelAnimation* clip = nullptr;
      for (const auto& c : *clips) {
        // Clip names are compared over at most 32 characters, and the last match wins.
        if (std::strncmp(c.name, shot.clip, 32) == 0) clip = &c;
      }
      if (clip == nullptr) korrin::Fatalf("people: {} has no clip {:?}", model, shot.clip);
      // Phase is a share of the clip. For example, 0.25 of a 41-keyframe clip gives frame 10.
      float frame = shot.phase * float(clip->keyframeCount - 1);
      auto bodyPiece = LoadPiece(model, clip, frame, shader);
      if (!bodyPiece) korrin::Fatal(bodyPiece.error().Text());
      float x = b == 0 ? -0.55f : 0.55f;
      // For each outfit slot, the first item with the wanted name is loaded with the body's clip
      // and frame, so the garment follows the pose. A slot with no match adds nothing.
      for (const auto& [slot, name] : outfit) {
        for (const auto& item : body["slots"][slot]) {
          if (item["name"] != name) continue;
          auto g = LoadPiece(assets + "/" + item["path"].get<std::string>(), clip, frame, shader);
          if (!g) korrin::Fatal(g.error().Text());
          // Region names in hides map to body mesh indices, and covers name underwear groups. Both
          // are hidden on the body.
          for (const auto& h : item["hides"]) {
            for (int i : body["regions"][h.get<std::string>()]) bodyPiece->hidden.insert(i);
          }
          for (const auto& c : item["covers"]) {
            for (int i : body["underwear"][c.get<std::string>()]) bodyPiece->hidden.insert(i);
          }
          if (slot == "top") {
            for (int i : body["underwear"]["torso"]) bodyPiece->hidden.insert(i);
          }
          // Garments are pushed before their body. Offsets runs parallel to pieces, so both must
          // be pushed together.
          pieces.push_back(std::move(*g));
          offsets.push_back(x);
          break;
        }
      }
      pieces.push_back(std::move(*bodyPiece));
      offsets.push_back(x);
    }
    std::string file = out + "/" + shot.file;
    for (int frame = 0; frame < 3; ++frame) {
      rl::BeginDrawing();
      rl::ClearBackground(background);
      rl::BeginMode3D(shot.camera);
      rl::DrawGrid(8, 0.5f);
      for (std::size_t i = 0; i < pieces.size(); ++i)
        DrawPiece(pieces[i], rl::MatrixTranslate(offsets[i], 0, 0));
      rl::EndMode3D();
      rl::DrawText(shot.clip, 20, 20, 20, rl::DARKGRAY);
      // The screenshot is taken before EndDrawing, while this frame's drawing is still in the
      // buffer.
      if (frame == 2) {
        auto saved = rl::TakeScreenshot(file.c_str());
        if (!saved) korrin::Fatal(saved.error().Text());
        std::printf("screenshot: %s\n", file.c_str());
      }
      rl::EndDrawing();
    }
    // The pieces are freed before Covered, which reads the saved file back from disk and needs no
    // GPU data.
    for (Piece& p : pieces) FreePiece(p);
    float share = Covered(file, background);
    // Fewer than 3% covered pixels fails the shot. In a 960 by 600 image that is 17280 pixels.
    if (share < 0.03f) {
      std::fprintf(stderr, "people: %s shows almost nothing (%.1f%% of the pixels)\n", file.c_str(),
                   share * 100);
      status = 1;
    }
  }
  rl::UnloadShader(shader);
  rl::CloseWindow();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets = "assets", out = ".";
  // Arguments are read in pairs, as in example::Parse. A trailing flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--assets") == 0) assets = argv[i + 1];
    if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
  }
  // A korrin::Stop from Run closes the window before its message goes to standard error, and the
  // exit status is 1.
  try {
    return Run(assets, out);
  } catch (const korrin::Stop& stop) {
    rl::CloseWindow();
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
}
