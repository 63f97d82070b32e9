// character/hooks.h: the systems the plugin registers whose behaviour arrives with later parts of
// the module (part of character). Each is named after its function ("character.traverse") and
// already sits in its final schedule and order, so the schedules keep their shape; each stays empty
// until the behaviour named beside it lands. The systems that work are declared with their
// behaviour (locomotion.h, animation.h, motion.h, seats.h, dress.h, health.h).
#pragma once

namespace character {

// Keeps near bodies clear of walls (PostUpdate, inside "render.Animate").
void fitPoseToWorld();
// Poses riders on vehicles (PostUpdate, inside "render.Animate").
void ride();

}  // namespace character
