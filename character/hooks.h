// character/hooks.h: the systems the plugin registers whose behaviour arrives with later parts of
// the module (part of character). Each is named after its function ("character.traverse") and
// already sits in its final schedule and order, so the schedules keep their shape; each stays empty
// until the behaviour named beside it lands. The systems that work are declared with their
// behaviour (locomotion.h, animation.h, motion.h, seats.h).
#pragma once

namespace character {

// Dresses bodies from their outfits (Update, in `Act`, after sit).
void dress();
// Fits cloth to new garments (Update, in `Act`, after dress; only while cloth is enabled).
void clothe();
// Keeps near bodies clear of walls (PostUpdate, inside "render.Animate").
void fitPoseToWorld();
// Poses riders on vehicles (PostUpdate, inside "render.Animate").
void ride();
// Copies body poses onto garments (PostUpdate, after "render.Animate").
void mirrorPose();

}  // namespace character
