// The character systems whose behaviour has not landed yet. Each is registered in its final place
// so that the schedules already have their shape; each body stays empty until its behaviour lands.
#include "character/hooks.h"

namespace character {

void fitPoseToWorld() {}  // filled by the contact rig; until then poses are not fitted to walls
void ride() {}            // filled by the ride rig; until then riders are not posed

}  // namespace character
