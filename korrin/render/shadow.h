// korrin/render/shadow.h: the sun's shadow map (part of korrin/render).
//
// "render.drawShadows", alone in "render.Shadow", renders every shadow caster's depth into one
// square map that follows the active camera and leaves it bound for the lit shader. The renderer
// sends the map's uniforms to every program it uses (`renderer::sendShadow`) and frees the map at
// clean-up (`renderer::freeShadow`).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/mesh.h"

namespace korrin::render {

// Shadow settings (resource, inserted with zero fields only when absent).
struct Shadows {
  std::int32_t Size = 0;  // texels per side; below 1: no shadows
  float Range = 0;        // half the covered square's side (m); 0 or less: 50
  float Reach = 0;        // from the square's centre back to the light camera (m); 0 or less: 4 × Range
  float Bias = 0;         // depth bias (m); 0 or less: 0.03
};

// A model's bounding sphere in model space.
struct sphere {
  rl::Vector3 center{};
  float radius = 0;  // m
};

// The shadow map state of the renderer.
struct shadowMap {
  rl::RenderTexture2D target{};                             // framebuffer and depth texture
  std::int32_t size = 0;                                    // texels per side; 0: no map
  bool on = false;                                          // a map was rendered this frame
  rl::Matrix viewProj{};                                    // light camera view followed by its projection
  float texel = 0;                                          // m per texel
  float bias = 0;                                           // depth units
  std::unordered_map<asset::Handle<Model>, sphere> bounds;  // per model handle
};

// The configured "render.drawShadows" system, before it is put into "render.Shadow".
korrin::SystemConfig drawShadowsSystem();

}  // namespace korrin::render
