// korrin/render/frame.h: the renderer's frame: the render sets, the active camera, the lights of
// the frame and the built-in shader sources (part of korrin/render). The renderer's own state and
// its program cache are internal (internal.h).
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
// The head every lit fragment stage starts with: the built-in vertex stage's outputs (fragPosition,
// fragTexCoord, fragColor, fragNormal) and the uniforms the renderer sets on every lit draw
// ("texture0", "colDiffuse", "lightDir", "lightColor", "ambient", "viewPos", "unlit", "emissive").
// A stage that includes it must not declare those itself.
const std::string& litInputsGLSL();

// ---- Systems ------------------------------------------------------------------------------------

// "render.beginFrame": BeginDrawing and clear to ClearColor.
void beginFrame(korrin::Res<ClearColor>* clear);
// "render.endFrame": EndDrawing.
void endFrame();

}  // namespace korrin::render
