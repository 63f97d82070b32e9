// korrin/render/frame.h: the renderer's frame, the active camera, the lights of the frame and the
// shader program cache (part of korrin/render).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/anim.h"
#include "korrin/render/components.h"
#include "korrin/render/mesh.h"
#include "korrin/render/shadow.h"
#include "korrin/transform/transform.h"

namespace korrin::render {

// ---- The render sets, chained in this order in the Render schedule ------------------------------

inline const char* const Begin = "render.Begin";              // drawing opened, frame cleared
inline const char* const Shadow = "render.Shadow";            // the shadow pass
inline const char* const Begin3D = "render.Begin3D";          // the 3D camera pass opens
inline const char* const Draw3D = "render.Draw3D";            // inside the 3D pass (only when open)
inline const char* const End3D = "render.End3D";              // the 3D pass closes
inline const char* const Begin2D = "render.Begin2D";          // the 2D world camera opens
inline const char* const DrawWorld2D = "render.DrawWorld2D";  // inside the 2D world camera
inline const char* const End2D = "render.End2D";              // the 2D world camera closes
inline const char* const Draw2D = "render.Draw2D";            // screen-space overlays
inline const char* const End = "render.End";                  // drawing ends

// At most this many point lights reach a program.
inline constexpr int kMaxPointLights = 8;

// ---- Frame state --------------------------------------------------------------------------------

// The 3D camera of the current frame (resource), valid once "render.Begin3D" has run.
struct View3D {
  rl::Camera3D Camera{};  // the camera this frame's 3D pass used
  bool Active = false;    // a 3D pass opened this frame

  // Screen position (pixels) of a world point seen through `Camera`.
  rl::Vector2 WorldToScreen(rl::Vector3 point) const;
};

// A point light gathered for the frame.
struct pointLight {
  rl::Vector3 position{};  // world (m)
  rl::Vector3 color{};     // linear [0, 1] × intensity
  float reach = 0;         // m
};

// A point light with its selection score (distance from the eye minus reach, m).
struct scored {
  pointLight light;
  float score = 0;
};

// One compiled shader program.
struct program {
  rl::Shader shader;                          // the raylib program
  std::unordered_map<std::string, int> locs;  // uniform name → location (−1 cached too)
  std::uint64_t frame = 0;                    // renderer frame of the last per-frame uniforms

  // The uniform's location, looked up once.
  int loc(const std::string& name);
};

// The renderer's internal state, shared by every render part (resource, replaced by the plugin).
struct renderer {
  bool ready = false;                                // set at start-up; nothing 3D is drawn before
  bool in3D = false;                                 // a 3D camera pass is open
  rl::Material material{};                           // the one material of every draw
  rl::Texture2D defaultTexture{};                    // the 1×1 white texture
  std::shared_ptr<asset::Assets<Texture>> textures;  // the texture store, kept alive if replaced
  std::shared_ptr<render::Shader> shader;            // the main program's Shader
  std::unordered_map<std::shared_ptr<const render::Shader>, render::program> programs;  // by identity
  int locUnlit = -1;                  // "unlit" in the main program
  int locEmissive = -1;               // "emissive" in the main program
  rl::Vector3 emissive{};             // last emissive colour sent to the main program
  rl::Vector3 lightDir{0, -1, 0};     // direction sunlight travels
  rl::Vector3 lightColor{};           // sun colour × brightness
  rl::Vector3 ambient{};              // ambient colour × brightness
  rl::Vector3 viewPos{};              // eye (world)
  std::uint64_t frame = 0;            // raised once per camera pass
  std::vector<pointLight> allLights;  // gathered this frame
  std::vector<pointLight> lights;     // selected (at most kMaxPointLights)
  std::vector<scored> scoring;        // selection scratch, reused
  shadowMap shadow;                   // the sun's shadow map
  poseMap posed;                      // pose last applied per model mesh array
  std::vector<posedDraw> draws;       // model draw list of the current pass

  // The cached program of a Shader value, compiled on first request (empty sources: built-in).
  render::program& program(const std::shared_ptr<render::Shader>& shader);
  // Makes sure the program exists, sends the per-frame uniforms once per frame and the Shader's
  // own uniforms on every call; the raylib shader to draw with.
  rl::Shader use(const std::shared_ptr<render::Shader>& shader);
  // Fills `allLights` from every point light and selects `lights` around `eye`.
  void gatherLights(rl::Vector3 eye, korrin::Query2Where<PointLight, transform::GlobalTransform>& points);
  // Sends "pointCount", "pointPos" and "pointColor" (nothing without "pointCount").
  void sendLights(render::program& p);
  // Writes a material into the shared material and the main program.
  void apply(const StandardMaterial& material);
  // Sends "emissive" to the main program when it differs from the last value sent.
  void setEmissive(rl::Vector3 colour);
  // Allocates a shadow map of size × size texels; false when the device refuses.
  bool loadShadow(std::int32_t size);
  // Frees the shadow map, if one exists.
  void freeShadow();
  // Sends "shadowParams", "lightSpace" and "shadowMap" to a program.
  void sendShadow(render::program& p);
};

// ---- Functions ----------------------------------------------------------------------------------

// The camera with the greatest Order (the first met among equals).
struct cameraPick {
  Camera3d camera;
  transform::GlobalTransform global;
  bool found = false;
};
cameraPick activeCamera(korrin::Query2Where<Camera3d, transform::GlobalTransform>& cameras);

// The first directional light in query order.
struct lightPick {
  korrin::Entity entity;
  DirectionalLight light;
  transform::GlobalTransform global;
  bool found = false;
};
lightPick firstLight(korrin::Query2Where<DirectionalLight, transform::GlobalTransform>& lights);

// At most n lights nearest the eye by distance minus reach (reach ≤ 0 dropped, stable order);
// lights within 4 m of score of the cut are dimmed toward black at the cut.
std::vector<pointLight> selectLights(rl::Vector3 eye, std::span<const pointLight> lights, int n);
// The same into `out`, with `scratch` reused.
void selectLightsInto(rl::Vector3 eye, std::span<const pointLight> lights, int n,
                      std::vector<pointLight>& out, std::vector<scored>& scratch);

// Run condition of "render.Draw3D": true while a 3D camera pass is open.
korrin::ConditionPtr cameraActive();

// The built-in lit vertex and fragment sources (no version line).
const std::string& builtinVertex();
const std::string& builtinFragment();
// The built-in fragment stage's sun shadow lookup, for fragment stages of their own: declares the
// uniforms "shadowParams", "lightSpace" and "shadowMap" (the renderer sets them) and defines
// `shadowTap(uv, z)` and `sunShadow(p, n, toLight)`, 1 where the sun reaches world point p, 0 in
// full shadow. A stage that includes it must not declare those uniforms or names itself.
const std::string& sunShadowGLSL();

// ---- Systems ------------------------------------------------------------------------------------

// "render.init" (PreStartup): main program, shared material, default texture; sets `ready`.
void initRenderer(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Texture>>* textures,
                  korrin::StoreAccess* world);
// "render.beginFrame": BeginDrawing and clear to ClearColor.
void beginFrame(korrin::Res<ClearColor>* clear);
// "render.beginCamera": lights of the frame and the active camera's 3D pass.
void beginCamera(korrin::Res<renderer>* r, korrin::Res<View3D>* view, korrin::Res<AmbientLight>* ambient,
                 korrin::Query2Where<Camera3d, transform::GlobalTransform>* cameras,
                 korrin::Query2Where<DirectionalLight, transform::GlobalTransform>* suns,
                 korrin::Query2Where<PointLight, transform::GlobalTransform>* points);
// "render.endCamera": closes the 3D pass when one is open.
void endCamera(korrin::Res<renderer>* r);
// "render.endFrame": EndDrawing.
void endFrame();

}  // namespace korrin::render
