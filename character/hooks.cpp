// The character systems whose behaviour is not built yet. Each is registered in its final place so
// that the schedules already have their shape; each body stays empty until its behaviour lands.
#include "character/hooks.h"

namespace character {

void indexFamily() {}        // stub: does nothing yet; the family index is not built
void traverse() {}           // stub: does nothing yet; no traversal move runs
void locomote() {}           // stub: does nothing yet; controllers keep their walk
void rememberMotion() {}     // stub: does nothing yet; motion samples stay as spawned
void fallIncapacitated() {}  // stub: does nothing yet; nobody is knocked down
void stepRagdolls() {}       // stub: does nothing yet; no ragdoll is stepped
void stopDowned() {}         // stub: does nothing yet; downed characters are not stopped
void playerInput() {}        // stub: does nothing yet; the keyboard is not read
void sit() {}                // stub: does nothing yet; nobody is seated
void face() {}               // stub: does nothing yet; bodies keep their rotation
void animate() {}            // stub: does nothing yet; bodies keep their idle clip
void poseDowned() {}         // stub: does nothing yet; no ragdoll pose is shown
void presentMotion() {}      // stub: does nothing yet; bodies stay at their spawn offset
void fitPoseToWorld() {}     // stub: does nothing yet; poses are not fitted to walls
void ride() {}               // stub: does nothing yet; riders are not posed
void lockstep() {}           // stub: does nothing yet; distant bodies animate as near ones

}  // namespace character
