// Cloth on skinned meshes: the per-draw step.
#include "korrin/render/cloth.h"

namespace korrin::render {

bool simulate(Cloth&, Model&, AnimationPlayer&, Animations&, const rl::Matrix&, float) { return false; }

}  // namespace korrin::render
