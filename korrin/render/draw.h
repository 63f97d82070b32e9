// korrin/render/draw.h: mesh and model drawing in the colour pass (part of korrin/render).
#pragma once

#include <functional>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/render/anim.h"
#include "korrin/render/cloth.h"
#include "korrin/render/components.h"
#include "korrin/render/frame.h"
#include "korrin/render/mesh.h"
#include "korrin/transform/transform.h"

namespace korrin::render {

// What the colour pass leaves out.
using colourFilter = korrin::And<korrin::Without<Hidden>, korrin::Without<ShadowOnly>>;

// The per-entity extras of "render.drawModels" (one system parameter).
struct modelParts {
  korrin::Query1Where<ModelParts> parts;
  korrin::Query1Where<Cloth> cloth;
  korrin::Query1Where<Passes> passes;
  korrin::Res<asset::Assets<Texture>> textures;
  korrin::Res<korrin::Time> time;

  // Binds every field in order.
  void InitParam(ecs::World& world);
};

// The entity's material, or null: none when it has no MeshMaterial3d or its handle is not live.
const StandardMaterial* materialFor(korrin::Entity e, korrin::Query1Where<MeshMaterial3d>& materials,
                                    asset::Assets<StandardMaterial>& store);
// Emissive colour of a model material: its emission map's colour / 255 when that map has a texture,
// else black.
rl::Vector3 materialEmissive(const rl::Material& material);

// Points buffer slot 3 of every skinned mesh of the model at its normal buffer (slot 2) for the
// skinning update; the returned operation puts the old ids back.
std::function<void()> routeSkinnedNormals(Model& model);

}  // namespace korrin::render
