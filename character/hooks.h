// character/hooks.h: the systems the plugin registers, by the behaviour they carry (part of
// character). Each is named after its function ("character.locomote"); the plugin fixes their
// schedules and order. Systems whose behaviour is not built yet are empty and say so.
#pragma once

namespace character {

// Rebuilds `Family` from the parent relation (PreUpdate).
void indexFamily();
// Runs traversal moves: slide, roll, crouch, ladders, vault, mantle, wall kicks (FixedUpdate).
void traverse();
// Turns intent into each controller's desired walk and jumps (FixedUpdate, after traverse).
void locomote();
// Samples each root's capsule motion (FixedPostUpdate, after "physics.Writeback").
void rememberMotion();
// Knocks down characters that are no longer healthy (FixedPostUpdate, before "physics.Prepare").
void fallIncapacitated();
// Steps the ragdolls of downed characters (FixedPostUpdate, after "physics.Writeback").
void stepRagdolls();
// Stops the movement of downed characters (Update, between `Input` and `Act`).
void stopDowned();
// Reads the keyboard into the player's intent (Update, in `Input`).
void playerInput();
// Seats and unseats people (Update, in `Act`, first).
void sit();
// Turns bodies toward their movement (Update, in `Act`, after clothe).
void face();
// Chooses and plays each body's clip (Update, in `Act`, after face).
void animate();
// Poses the bodies of downed characters (PostUpdate, before "render.Animate").
void poseDowned();
// Places each body between the last two motion samples (PostUpdate, before "render.Animate").
void presentMotion();
// Keeps near bodies clear of walls (PostUpdate, inside "render.Animate").
void fitPoseToWorld();
// Poses riders on vehicles (PostUpdate, inside "render.Animate").
void ride();
// Animates distant bodies in lockstep (PostUpdate, inside "render.Animate").
void lockstep();

}  // namespace character
