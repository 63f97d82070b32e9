// The generated world, looked at: read the kit and the Ravuvido layout from the asset folder, load
// every placed piece with the engine's loaders, put each one straight at its placement (flat ground,
// no physics, no merging) and save screenshots: the pads from the arrival point, Charter Row, the
// Exchange counter, and each vehicle on the parking pads with its wheels where its record puts them.
//
//   town_example [--assets DIR] [--out DIR]
//
// Exits with status 1 when the window cannot open, a file cannot be read, or a shot shows nothing.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"

namespace {

constexpr const char* kVertex = R"(#version 330
in vec3 vertexPosition;
in vec2 vertexTexCoord;
in vec3 vertexNormal;
uniform mat4 mvp;
uniform mat4 matModel;
uniform mat4 matNormal;
out vec3 normal;
out vec2 uv;
out vec3 world;
void main() {
  normal = normalize((matNormal * vec4(vertexNormal, 0.0)).xyz);
  uv = vertexTexCoord;
  world = (matModel * vec4(vertexPosition, 1.0)).xyz;
  gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";

// Warm sun, a violet-tinted sky fill from above, a sand bounce from below, haze with distance.
constexpr const char* kFragment = R"(#version 330
in vec3 normal;
in vec2 uv;
in vec3 world;
uniform sampler2D texture0;
uniform vec4 colDiffuse;
uniform vec3 sunDir;
uniform vec3 eye;
uniform float glow;
uniform float ground;
out vec4 finalColor;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1, 0)), f.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), f.x), f.y);
}
void main() {
  vec3 n = normalize(normal);
  vec4 c = texture(texture0, uv) * colDiffuse;
  if (ground > 0.5) {
    float g = 0.55 * noise(world.xz * 0.35) + 0.3 * noise(world.xz * 1.7) + 0.15 * noise(world.xz * 7.0);
    c.rgb *= 0.88 + 0.2 * g;
  }
  float sun = max(dot(n, -sunDir), 0.0);
  vec3 sky = mix(vec3(0.52, 0.46, 0.56), vec3(0.78, 0.62, 0.5), 0.5 - 0.5 * n.y);
  vec3 light = vec3(1.25, 1.02, 0.82) * sun + sky * 0.62;
  vec3 col = mix(c.rgb * light, c.rgb * 1.15, glow);
  float d = length(world - eye);
  float fog = 1.0 - exp(-d * 0.0045);
  col = mix(col, vec3(0.96, 0.8, 0.59), fog);
  finalColor = vec4(col, 1.0);
}
)";

struct Loaded {
  rl::ModelData data;
  std::vector<rl::Texture2D> textures;
  std::vector<bool> glows;  // per mesh: its material has an emission map
};

struct Scene {
  nlohmann::json kit, layout;
  std::map<std::string, Loaded> models;  // by model path
  rl::Shader shader{};
  int glowLoc = -1, groundLoc = -1;
};

// The model at `path`, uploaded once; `clip` names a clip to pose it in (its first frame).
Loaded& ModelOf(Scene& sc, const std::string& assets, const std::string& path, const char* clip = nullptr) {
  auto it = sc.models.find(path);
  if (it != sc.models.end()) return it->second;
  auto d = rl::LoadModelData(assets + "/" + path);
  if (!d) korrin::Fatal(d.error().Text());
  if (clip != nullptr) {
    auto clips = rl::LoadModelAnimationsData(assets + "/" + path);
    if (!clips) korrin::Fatal(clips.error().Text());
    for (const rl::ModelAnimation& c : *clips) {
      if (std::strncmp(c.name, clip, 32) == 0) rl::PoseModelAnimation(d->model, c, 0);
    }
  }
  Loaded l{std::move(*d), {}, {}};
  for (rl::Mesh& m : l.data.model.meshes) rl::UploadMesh(&m, false);
  for (const rl::Image& im : l.data.images) l.textures.push_back(rl::LoadTextureFromImage(im));
  std::vector<bool> glowMat(l.data.model.materials.size(), false);
  for (const rl::MaterialImage& mi : l.data.materialImages) {
    l.data.model.materials[std::size_t(mi.material)].maps[std::size_t(mi.map)].texture =
        l.textures[std::size_t(mi.image)];
    if (mi.map == rl::MATERIAL_MAP_EMISSION) glowMat[std::size_t(mi.material)] = true;
  }
  for (rl::Material& m : l.data.model.materials) m.shader = sc.shader;
  for (std::size_t i = 0; i < l.data.model.meshes.size(); ++i)
    l.glows.push_back(glowMat[std::size_t(l.data.model.meshMaterial[i])]);
  return sc.models.emplace(path, std::move(l)).first->second;
}

void Draw(Scene& sc, const Loaded& l, rl::Matrix at) {
  const rl::Model& m = l.data.model;
  for (std::size_t i = 0; i < m.meshes.size(); ++i) {
    float g = l.glows[i] ? 1.0f : 0.0f;
    rl::SetShaderValue(sc.shader, sc.glowLoc, &g, rl::SHADER_UNIFORM_FLOAT);
    rl::DrawMesh(m.meshes[i], m.materials[std::size_t(m.meshMaterial[i])], at);
  }
}

rl::Vector3 Vec(const nlohmann::json& a) { return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()}; }

// A vehicle's body and its wheels (right wheels turned half a revolution about up, as the game does),
// and a driver in the driving clip on a "drive" seat, to show the seat fits the figure.
void DrawVehicle(Scene& sc, const std::string& assets, const nlohmann::json& piece, rl::Matrix at) {
  Draw(sc, ModelOf(sc, assets, piece["model"]), at);
  const nlohmann::json& seat = piece["vehicle"]["seats"][0];
  if (seat["pose"] == "drive") {
    rl::Vector3 s = Vec(seat["at"]);
    Draw(sc, ModelOf(sc, assets, "characters/man.glb", "Driving_Loop"),
         rl::MatrixMultiply(rl::MatrixTranslate(s.x, s.y, s.z), at));
  }
  for (const auto& w : piece["vehicle"]["wheels"]) {
    const nlohmann::json& wp = sc.kit["pieces"][w["piece"].get<std::string>()];
    rl::Vector3 p = Vec(w["at"]);
    rl::Matrix local = w["left"].get<bool>() ? rl::MatrixIdentity() : rl::MatrixRotateY(rl::PI);
    local = rl::MatrixMultiply(local, rl::MatrixTranslate(p.x, p.y, p.z));
    Draw(sc, ModelOf(sc, assets, wp["model"]), rl::MatrixMultiply(local, at));
  }
}

void DrawWorld(Scene& sc, const std::string& assets, rl::Vector3 eye, float reach) {
  for (const auto& p : sc.layout["pieces"]) {
    rl::Vector3 a = Vec(p["at"]);
    if (std::hypot(a.x - eye.x, a.z - eye.z) > reach) continue;
    const nlohmann::json& piece = sc.kit["pieces"][p["piece"].get<std::string>()];
    rl::Matrix at = rl::MatrixMultiply(rl::MatrixRotateY(float(p["turns"].get<int>()) * rl::PI / 2),
                                       rl::MatrixTranslate(a.x, a.y, a.z));
    if (piece.contains("vehicle")) {
      DrawVehicle(sc, assets, piece, at);
    } else {
      Draw(sc, ModelOf(sc, assets, piece["model"]), at);
    }
  }
}

// Share of the screenshot's pixels that differ from the sky colour.
float Covered(const std::string& file, rl::Color sky) {
  rl::Image im = rl::LoadImage(file.c_str());
  if (!rl::IsImageValid(im)) return 0;
  int n = 0;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      rl::Color c = rl::GetImageColor(im, x, y);
      if (std::abs(c.r - sky.r) + std::abs(c.g - sky.g) + std::abs(c.b - sky.b) > 30) ++n;
    }
  }
  float share = float(n) / float(im.width * im.height);
  rl::UnloadImage(im);
  return share;
}

nlohmann::json ReadJson(const std::string& path) {
  std::ifstream in(path);
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded()) korrin::Fatalf("town: cannot read {}", path);
  return j;
}

int Run(const std::string& assets, const std::string& out) {
  rl::SetConfigFlags(rl::FLAG_MSAA_4X_HINT);
  rl::SetTraceLogLevel(rl::LOG_WARNING);
  rl::InitWindow(1280, 720, "town example");
  Scene sc;
  sc.kit = ReadJson(assets + "/world/world.json");
  sc.layout = ReadJson(assets + "/world/ravuvido.json");
  sc.shader = rl::LoadShaderFromMemory(kVertex, kFragment);
  sc.glowLoc = rl::GetShaderLocation(sc.shader, "glow");
  sc.groundLoc = rl::GetShaderLocation(sc.shader, "ground");
  const rl::Vector3 sun = rl::Vector3Normalize({-0.55f, -0.62f, -0.42f});
  rl::SetShaderValue(sc.shader, rl::GetShaderLocation(sc.shader, "sunDir"), &sun, rl::SHADER_UNIFORM_VEC3);
  int eyeLoc = rl::GetShaderLocation(sc.shader, "eye");
  rl::rlSetClipPlanes(0.2, 4000);

  // The ground: one large plane of sand, shaded with noise by the shader.
  rl::Mesh plane = rl::GenMeshPlane(2000, 2000, 1, 1);
  rl::Material sand = rl::LoadMaterialDefault();
  sand.shader = sc.shader;
  sand.maps[rl::MATERIAL_MAP_ALBEDO].color = {214, 176, 128, 255};
  rl::Mesh road = rl::GenMeshPlane(1, 1, 1, 1);
  rl::Material roadMat = sand;
  roadMat.maps[rl::MATERIAL_MAP_ALBEDO].color = {186, 150, 112, 255};

  const rl::Color sky{238, 196, 150, 255};
  struct Shot {
    std::string file;
    rl::Vector3 eye, target;
    float fovy = 55;
  };
  std::vector<Shot> shots = {
      {"town_arrival.png", {9813, 2.6f, -1767.5f}, {9790, 1.3f, -1776}},
      {"town_pads_overview.png", {9835, 24, -1750}, {9796, 0, -1795}},
      {"town_charter_row.png", {31, 2.2f, -36}, {0, 2.5f, -36.5f}},
      {"town_gate.png", {0, 3.0f, 70}, {0, 3.5f, 40}},
      {"town_exchange.png", {-3.5f, 1.8f, 3.5f}, {0.5f, 1.0f, -6}},
      {"town_overview.png", {60, 55, 70}, {-10, 0, -8}, 50},
      {"town_hold.png", {-1470, 40, 12090}, {-1510, 0, 11990}, 55},
      {"town_haven.png", {-6470, 14, -6470}, {-6512, 0, -6508}, 50},
  };
  // Each vehicle, from the front-left quarter, where the layout parks it.
  for (const auto& p : sc.layout["pieces"]) {
    const nlohmann::json& piece = sc.kit["pieces"][p["piece"].get<std::string>()];
    if (!piece.contains("vehicle")) continue;
    rl::Vector3 a = Vec(p["at"]);
    // The vehicles face +x on the pads: look at them from ahead and to their left, from a distance
    // that suits their length.
    float length = 0;
    for (const auto& c : piece["vehicle"]["chassis"]) {
      rl::Vector3 at = Vec(c["center"]), size = Vec(c["size"]);
      length = std::max(length, std::fabs(at.z) + size.z / 2);
    }
    float d = 2.2f * length + 1.5f;
    shots.push_back({"vehicle_" + p["piece"].get<std::string>() + ".png",
                     {a.x + 0.75f * d, 0.45f * d + 0.6f, a.z - 0.62f * d},
                     {a.x, 0.7f, a.z},
                     45});
  }

  // The small pieces side by side, away from the town, for a look at each one.
  std::vector<std::pair<std::string, rl::Vector3>> sheet;
  for (const auto& [name, piece] : sc.kit["pieces"].items()) {
    std::string kind = piece["kind"];
    if (piece.contains("vehicle") || kind == "floor" || kind == "building" || kind == "wall" ||
        kind == "ship" || kind == "roof" || kind == "marking" || kind == "tank" || kind == "container" ||
        name == "wind_turbine")
      continue;
    int i = int(sheet.size());
    sheet.push_back({name, {float(i % 8) * 3.2f, 0, -3000 - float(i / 8) * 3.6f}});
  }
  shots.push_back({"town_kit.png", {11, 9, -2986}, {11, 0, -3008}, 50});

  int status = 0;
  for (const Shot& shot : shots) {
    std::string file = out + "/" + shot.file;
    rl::Camera3D cam{shot.eye, shot.target, {0, 1, 0}, shot.fovy, rl::CAMERA_PERSPECTIVE};
    rl::SetShaderValue(sc.shader, eyeLoc, &shot.eye, rl::SHADER_UNIFORM_VEC3);
    for (int frame = 0; frame < 3; ++frame) {
      rl::BeginDrawing();
      rl::ClearBackground(sky);
      rl::BeginMode3D(cam);
      float one = 1, zero = 0;
      rl::SetShaderValue(sc.shader, sc.groundLoc, &one, rl::SHADER_UNIFORM_FLOAT);
      rl::SetShaderValue(sc.shader, sc.glowLoc, &zero, rl::SHADER_UNIFORM_FLOAT);
      rl::DrawMesh(plane, sand, rl::MatrixTranslate(shot.eye.x, -0.01f, shot.eye.z));
      // The caravan road's two ends (the game paints it into the ground).
      rl::DrawMesh(road, roadMat,
                   rl::MatrixMultiply(rl::MatrixScale(10, 1, 46), rl::MatrixTranslate(0, 0.0f, 67)));
      float dx = 9772 - 8300, dz = -1772 + 1500;
      float len = std::hypot(dx, dz);
      rl::DrawMesh(road, roadMat,
                   rl::MatrixMultiply(
                       rl::MatrixMultiply(rl::MatrixScale(10, 1, len), rl::MatrixRotateY(std::atan2(dx, dz))),
                       rl::MatrixTranslate((9772 + 8300) / 2.0f, 0.0f, (-1772 - 1500) / 2.0f)));
      rl::SetShaderValue(sc.shader, sc.groundLoc, &zero, rl::SHADER_UNIFORM_FLOAT);
      DrawWorld(sc, assets, shot.eye, 600);
      for (const auto& [name, at] : sheet) {
        if (std::hypot(at.x - shot.eye.x, at.z - shot.eye.z) > 100) continue;
        Draw(sc, ModelOf(sc, assets, sc.kit["pieces"][name]["model"]), rl::MatrixTranslate(at.x, at.y, at.z));
      }
      rl::EndMode3D();
      if (frame == 2) {
        auto saved = rl::TakeScreenshot(file.c_str());
        if (!saved) korrin::Fatal(saved.error().Text());
        std::printf("screenshot: %s\n", file.c_str());
      }
      rl::EndDrawing();
    }
    float share = Covered(file, sky);
    if (share < 0.05f) {
      std::fprintf(stderr, "town: %s shows almost nothing (%.1f%% of the pixels)\n", file.c_str(),
                   share * 100);
      status = 1;
    }
  }
  for (auto& [path, l] : sc.models) {
    for (rl::Mesh& m : l.data.model.meshes) rl::UnloadMesh(&m);
    for (rl::Texture2D& t : l.textures) rl::UnloadTexture(t);
  }
  rl::UnloadMesh(&plane);
  rl::UnloadMesh(&road);
  rl::UnloadShader(sc.shader);
  rl::CloseWindow();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets = "assets", out = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--assets") == 0) assets = argv[i + 1];
    if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
  }
  try {
    return Run(assets, out);
  } catch (const korrin::Stop& stop) {
    rl::CloseWindow();
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
}
