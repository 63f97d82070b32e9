// korrin/render/cloth.h: cloth simulation of chosen skinned meshes of a model (part of
// korrin/render).
#pragma once

#include "korrin/platform/types.h"
#include "korrin/render/anim.h"
#include "korrin/render/mesh.h"

namespace korrin::render {

// Cloth simulation of chosen meshes of the entity's model (component).
struct Cloth {};

// Steps the cloth of one drawn model; true when the step wrote the model's vertices itself (the
// model is then not posed again in this pass). `matrix` is the draw matrix, `dt` seconds.
bool simulate(Cloth& cloth, Model& model, AnimationPlayer& player, Animations& set, const rl::Matrix& matrix,
              float dt);

}  // namespace korrin::render
