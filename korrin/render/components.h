// korrin/render/components.h: the components and settings resources every render part shares
// (part of korrin/render).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/platform/types.h"
#include "korrin/render/mesh.h"

namespace korrin::render {

// ---- Settings resources (inserted by the plugin only when absent) -------------------------------

// The colour every frame starts from (resource).
struct ClearColor {
  rl::Color Color{24, 24, 28, 255};
};

// Light that reaches every surface (resource): colour / 255 × brightness.
struct AmbientLight {
  rl::Color Color{255, 255, 255, 255};
  float Brightness = 0.25f;  // 0 means none (black)
};

// A shader program's sources and its own uniforms. The resource of this type is the main lit
// program; passes share other values by pointer. The program cache is keyed by the value's
// identity, so changing sources after first use does not recompile.
struct Shader {
  std::string Vertex;    // GLSL body without a version line; empty: the built-in lit vertex stage
  std::string Fragment;  // likewise for the fragment stage
  std::unordered_map<std::string, std::vector<float>> Uniforms;  // sent on every use; 1..4 values
};

// ---- Components ---------------------------------------------------------------------------------

// A model to draw at the entity's world matrix.
struct Model3d {
  asset::Handle<render::Model> Model;
};

// A single mesh to draw at the entity's world matrix.
struct Mesh3d {
  asset::Handle<render::Mesh> Mesh;
};

// A mesh drawn as part of the backdrop (a sky's dome and bodies): before every other mesh and model
// of the colour pass, lowest `Order` first, each over what was drawn before it whatever the depth
// buffer holds. Near the far plane the depth buffer cannot tell layers tens of metres apart; the
// order can. The depth a backdrop writes still hides it behind everything nearer drawn later.
// Meant for Mesh3d entities; a Model3d draws as usual.
struct Backdrop {
  std::int32_t Order = 0;  // lower first; equal orders keep the store's order
};

// A material replacing the entity's own materials.
struct MeshMaterial3d {
  asset::Handle<StandardMaterial> Material;
};

// A 3D camera placed by the entity's world matrix; the one with the greatest `Order` draws.
struct Camera3d {
  float Fovy = 0;             // degrees (perspective; 0 means 45) or view height in m (orthographic)
  bool Orthographic = false;  // orthographic instead of perspective projection
  std::int64_t Order = 0;     // the greatest wins; ties go to the first in query order
};

// The sun: shines along the entity's world forward axis.
struct DirectionalLight {
  rl::Color Color{};
  float Brightness = 0;  // multiplier; 0 means 1
};

// A point light at the entity's world position.
struct PointLight {
  rl::Color Color{};
  float Intensity = 0;  // multiplier; 0 means 1
  float Range = 0;      // reach (m); 0 or less: never lights anything
};

// One extra draw of a mesh or model with another shader.
struct Pass {
  std::shared_ptr<render::Shader> Shader;  // null: the pass is ignored
  bool CullFront = false;                  // cull front faces instead of back faces
  std::unordered_map<int, bool> Skip;      // mesh indices this pass leaves out
};

// Extra draws of the entity's mesh or model, in list order.
struct Passes {
  std::vector<Pass> List;
};

// Per-mesh hiding and texture replacement of one model entity.
struct ModelParts {
  std::unordered_map<int, bool> Hidden;                             // mesh index → hidden
  std::unordered_map<int, asset::Handle<render::Texture>> Texture;  // mesh index → albedo texture
};

// Marker: drawn in no pass and casts no shadow.
struct Hidden {};
// Marker: drawn, but left out of the shadow pass.
struct NotShadowCaster {};
// Marker: left out of the colour pass, still casts a shadow.
struct ShadowOnly {};

}  // namespace korrin::render
