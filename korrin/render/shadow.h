// korrin/render/shadow.h: the sun's shadow map (part of korrin/render).
//
// One square depth map follows the active camera: an orthographic light camera looks along the
// sun's direction at a square pushed a little ahead of the viewer, moving in whole map texels so
// the texel grid stays put while the viewer moves. "render.drawShadows", alone in "render.Shadow",
// renders every caster's depth with an alpha-tested program and leaves the map bound on texture
// unit 10. The renderer sends the map's uniforms to every program it uses ("shadowParams",
// "lightSpace", "shadowMap") and frees the map at clean-up; the map's state is internal (internal.h).
// Casters: visible `Mesh3d` and `Model3d` entities without `NotShadowCaster` (`ShadowOnly` ones
// included). Casters whose bounding sphere lies wholly outside the light's volume are skipped
// (`shadowView::casts`): beside the covered square, or past the far end of the map's depth range.
// Toward the sun nothing is skipped: a caster up there still throws its shadow onto the square.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/anim.h"
#include "korrin/render/components.h"
#include "korrin/render/mesh.h"
#include "korrin/transform/transform.h"

namespace korrin::render {

// ---- Settings -----------------------------------------------------------------------------------

// Shadow settings (resource, inserted with zero fields only when absent).
struct Shadows {
  std::int32_t Size = 0;  // texels per side; below 1: no shadows
  float Range = 0;        // half the covered square's side (m); 0 or less: 50
  float Reach = 0;        // from the square's centre back to the light camera (m); 0 or less: 4 × Range
  float Bias = 0;         // depth bias (m); 0 or less: 0.03
};

// The texture unit the shadow map stays bound on for the lit shader.
inline constexpr int ShadowUnit = 10;

// ---- Light camera maths -------------------------------------------------------------------------

// The settings with defaults applied, and the depth range they give.
struct shadowFrame {
  float range = 0;      // half side (m)
  float reach = 0;      // light camera distance behind the square's centre (m)
  float bias = 0;       // depth bias (m)
  float width = 0;      // 2 × range (m)
  float nearPlane = 1;  // (m)
  float farPlane = 0;   // reach + width (m)
  float depthBias = 0;  // bias in depth units: bias / (far − 1)
};
// The effective values of `s`.
shadowFrame frameFor(const Shadows& s);

// Where the light camera sits and what it covers.
struct shadowView {
  rl::Camera3D camera{};  // orthographic, fovy = 2 × half, up = the reference up
  rl::Vector3 focus{};    // centre of the covered square (snapped to the texel grid)
  rl::Vector3 right{};    // unit axis of the square
  rl::Vector3 up{};       // unit axis of the square
  float half = 0;         // half the side (m)
  rl::Vector3 toward{};   // unit direction the light travels
  float beyond = 0;       // how far past the focus along the light the map's depth range ends (m)

  // Whether a sphere overlaps the covered square seen along the light (no test along the light).
  bool sees(rl::Vector3 center, float radius) const;
  // Whether a sphere may cast into the map: it overlaps the square seen along the light and does
  // not lie wholly past the far end of the depth range. Nothing is cut on the sun's side.
  bool casts(rl::Vector3 center, float radius) const;
};

// Places the light camera for a viewer at `eye` looking along `forward`, with the sun shining
// along `dir`, over a square of half side `half`, `reach` metres back, for a map of `size` ≥ 1
// texels. The depth range is `frameFor`'s: it ends 2 × `half` past the focus.
shadowView placeShadow(rl::Vector3 eye, rl::Vector3 forward, rl::Vector3 dir, float half, float reach,
                       std::int32_t size);

// The fragment source of the depth program: texels whose albedo × colour alpha is below 0.5 cast
// nothing, the rest write depth.
extern const char* const shadowDepthFragment;

// ---- The shadow pass ----------------------------------------------------------------------------

// What the shadow pass leaves out.
using casterFilter = korrin::And<korrin::Without<Hidden>, korrin::Without<NotShadowCaster>>;

// The casters of "render.drawShadows" and what drawing them needs (one system parameter).
struct shadowCasters {
  korrin::Query2Where<Mesh3d, transform::GlobalTransform, casterFilter> meshes;
  korrin::Query2Where<Model3d, transform::GlobalTransform, casterFilter> models;
  korrin::Query1Where<MeshMaterial3d> materials;
  korrin::Query1Where<AnimationPlayer> players;
  korrin::Query1Where<ModelParts> parts;
  korrin::Res<asset::Assets<Mesh>> meshStore;
  korrin::Res<asset::Assets<Model>> modelStore;
  korrin::Res<asset::Assets<Animations>> animStore;

  // Binds every field in order.
  void InitParam(ecs::World& world);
};

// The configured "render.drawShadows" system, before it is put into "render.Shadow".
korrin::SystemConfig drawShadowsSystem();

}  // namespace korrin::render
