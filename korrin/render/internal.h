// korrin/render/internal.h: korrin/render internals shared by the module's sources, its tests and
// its benchmark: the renderer's state record with its shader program cache, the shadow map's state
// (bounds caches and the last pass's counts), and the frame and drawing systems the plugin
// registers that work on them. Not part of the module's interface: users include render.h only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/anim.h"
#include "korrin/render/components.h"
#include "korrin/render/draw.h"
#include "korrin/render/frame.h"
#include "korrin/render/mesh.h"
#include "korrin/render/shadow.h"
#include "korrin/transform/transform.h"

namespace korrin::render::internal {

// ---- The shadow map's state ---------------------------------------------------------------------

// A model's bounding sphere in model space.
struct sphere {
  rl::Vector3 center{};
  float radius = 0;  // m
};

// A mesh's bounding sphere in model space, with the upload it was computed from.
struct meshBound {
  sphere bounds;
  bool known = false;          // the mesh had CPU positions to bound; unknown bounds are never culled
  unsigned int vao = 0;        // the mesh's vertex array then
  unsigned int positions = 0;  // its position buffer then
  std::uint64_t revision = 0;  // rl::GetMeshPositionsRevision then
};

// Mesh bounds by handle. An entry stays valid only while the mesh keeps the same vertex array,
// position buffer and positions revision, so a mesh rebuilt in place (re-uploaded, or its
// positions rewritten as the ground's streamed chunks are) is bounded again before it is tested.
struct meshBounds {
  std::unordered_map<asset::Handle<Mesh>, meshBound> byHandle;

  // The bounds of `mesh`, stored under `h`, as of positions revision `revision`; null when the
  // mesh has no CPU positions to bound (such a mesh is always drawn).
  const sphere* of(asset::Handle<Mesh> h, const rl::Mesh& mesh, std::uint64_t revision);
  // Drops the entries of meshes that left `store`, once the table holds twice as many entries as
  // the store has meshes.
  void prune(const asset::Assets<Mesh>& store);
};

// The shadow map state of the renderer.
struct shadowMap {
  rl::RenderTexture2D target{};  // framebuffer and depth texture (no colour texture)
  std::int32_t size = 0;         // texels per side; 0: no map
  bool on = false;               // a map was rendered this frame
  rl::Matrix viewProj{};         // light camera view followed by its projection
  float texel = 0;               // m per texel
  float bias = 0;                // depth units
  std::unordered_map<asset::Handle<Model>, sphere> bounds;  // per model handle, never dropped
  meshBounds meshes;                                        // per mesh handle, checked every use
  std::int64_t draws = 0;                                   // mesh draws the last pass issued into the map
  std::int64_t culled = 0;  // casters (meshes and models) the last pass left out by their bounds
  std::shared_ptr<render::Shader> depth;  // the depth program's sources (key of the program cache)
};

// ---- The renderer's state -----------------------------------------------------------------------

// One compiled shader program.
struct program {
  rl::Shader shader;                          // the raylib program
  std::unordered_map<std::string, int> locs;  // uniform name → location (−1 cached too)
  std::uint64_t frame = 0;                    // renderer frame of the last per-frame uniforms

  // The uniform's location, looked up once.
  int loc(const std::string& name);
};

// One backdrop mesh to draw this frame.
struct backdropDraw {
  std::int32_t order = 0;
  korrin::Entity entity{};
  const Mesh* mesh = nullptr;
  rl::Matrix matrix{};
};

// The renderer's internal state, shared by every render part (resource, replaced by the plugin).
struct renderer {
  bool ready = false;                                // set at start-up; nothing 3D is drawn before
  bool in3D = false;                                 // a 3D camera pass is open
  rl::Material material{};                           // the one material of every draw
  rl::Texture2D defaultTexture{};                    // the 1×1 white texture
  std::shared_ptr<asset::Assets<Texture>> textures;  // the texture store, kept alive if replaced
  std::shared_ptr<render::Shader> shader;            // the main program's Shader
  std::unordered_map<std::shared_ptr<const render::Shader>, program> programs;  // by identity
  int locUnlit = -1;                                                            // "unlit" in the main program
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
  // Wall time spent posing and skinning models (cloth included) in both passes, summed since
  // start-up; benchmarks take the difference over a frame to split skinning from submission.
  std::chrono::nanoseconds posing{0};
  // Raised by the shadow pass every frame: the shadow pass keeps the clip poses it skins for the
  // colour pass of the same frame (`poseSharing`).
  std::uint64_t poseFrame = 0;
  std::vector<posedDraw> draws;         // model draw list of the current pass
  std::vector<backdropDraw> backdrops;  // the backdrop's draw list of the current pass, in order

  // The cached program of a Shader value, compiled on first request (empty sources: built-in).
  program& cachedProgram(const std::shared_ptr<render::Shader>& shader);
  // Makes sure the program exists, sends the per-frame uniforms once per frame and the Shader's
  // own uniforms on every call; the raylib shader to draw with.
  rl::Shader use(const std::shared_ptr<render::Shader>& shader);
  // Fills `allLights` from every point light and selects `lights` around `eye`.
  void gatherLights(rl::Vector3 eye, korrin::Query2Where<PointLight, transform::GlobalTransform>& points);
  // Sends "pointCount", "pointPos" and "pointColor" (nothing without "pointCount").
  void sendLights(program& p);
  // Writes a material into the shared material and the main program.
  void apply(const StandardMaterial& material);
  // Sends "emissive" to the main program when it differs from the last value sent.
  void setEmissive(rl::Vector3 colour);
  // Allocates a shadow map of size × size texels; false when the device refuses.
  bool loadShadow(std::int32_t size);
  // Frees the shadow map, if one exists.
  void freeShadow();
  // Sends "shadowParams", "lightSpace" and "shadowMap" to a program.
  void sendShadow(program& p);
};

// ---- Systems the plugin registers ---------------------------------------------------------------

// "render.init" (PreStartup): main program, shared material, default texture; sets `ready`.
void initRenderer(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Texture>>* textures,
                  korrin::StoreAccess* world);
// "render.beginCamera": lights of the frame and the active camera's 3D pass.
void beginCamera(korrin::Res<renderer>* r, korrin::Res<View3D>* view, korrin::Res<AmbientLight>* ambient,
                 korrin::Query2Where<Camera3d, transform::GlobalTransform>* cameras,
                 korrin::Query2Where<DirectionalLight, transform::GlobalTransform>* suns,
                 korrin::Query2Where<PointLight, transform::GlobalTransform>* points);
// "render.endCamera": closes the 3D pass when one is open.
void endCamera(korrin::Res<renderer>* r);
// "render.drawBackdrops" (after "render.beginCamera"): the visible Backdrop meshes with their
// materials, by Order, each drawn over the ones before; nothing without an open 3D pass.
void drawBackdrops(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Mesh>>* meshes,
                   korrin::Res<asset::Assets<StandardMaterial>>* materials,
                   korrin::Query3Where<Mesh3d, transform::GlobalTransform, Backdrop, colourFilter>* items,
                   korrin::Query1Where<MeshMaterial3d>* overrides);
// "render.drawMeshes": every visible Mesh3d but the backdrop's with its material, then its passes.
void drawMeshes(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Mesh>>* meshes,
                korrin::Res<asset::Assets<StandardMaterial>>* materials,
                korrin::Query2Where<Mesh3d, transform::GlobalTransform,
                                    korrin::And<colourFilter, korrin::Without<Backdrop>>>* items,
                korrin::Query1Where<MeshMaterial3d>* overrides, korrin::Query1Where<Passes>* passes);
// "render.drawModels": every visible Model3d posed, with parts, override material and passes.
void drawModels(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Model>>* models,
                korrin::Res<asset::Assets<StandardMaterial>>* materials,
                korrin::Query2Where<Model3d, transform::GlobalTransform, colourFilter>* items,
                korrin::Query1Where<MeshMaterial3d>* overrides, korrin::Query1Where<AnimationPlayer>* players,
                korrin::Res<asset::Assets<Animations>>* sets, modelParts* extras);

}  // namespace korrin::render::internal
