// The cloth driver of the colour pass. Bone poses (the drawn pose of every bone) are not available
// yet, so no cloth is simulated: the drawing poses cloth models the ordinary way.
#include "korrin/render/cloth.h"

namespace korrin::render {

bool simulate(Cloth&, Model&, const AnimationPlayer&, const Animations&, const rl::Matrix&, float) { return false; }

}  // namespace korrin::render
