// character/motion.h: motion samples, body presentation, the family index and distant lockstep
// (part of character).
//
// The physics moves capsules on the fixed step, possibly only every n-th step, while frames come at
// any rate. `rememberMotion` records each root's last two stepped positions (`MotionSamples`) and
// `presentMotion` draws each body between them at the frame's point in time, one sampled interval
// behind the physics. `indexFamily` lists every entity's children once per frame (`Family`), so
// systems walk children without a query; `lockstep` animates far bodies (`Distant`) cheaply at the
// application clock in one of two phases, with no cross-fade and no custom pose.
#pragma once

#include <array>

#include "character/entity.h"
#include "character/roster.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// Clock offsets (s) of the two lockstep phases; a distant body takes the one of its entity index
// modulo 2.
inline constexpr std::array<float, 2> lockstepPhases = {0, 0.53f};

// The roots that are sampled: translation, samples and controller of every character.
using SampledRoots = korrin::Query3Where<const korrin::transform::Transform, MotionSamples,
                                         const korrin::physics::CharacterController, korrin::With<Character>>;
// The roots that place their bodies.
using PresentedRoots = korrin::Query3Where<const korrin::transform::Transform, const MotionSamples,
                                           const korrin::physics::CharacterController>;
// The bodies' local transforms.
using BodyTransforms = korrin::Query1Where<korrin::transform::Transform, korrin::With<Body>>;
// The distant bodies.
using DistantBodies = korrin::Query2Where<korrin::render::AnimationPlayer, State,
                                          korrin::And<korrin::With<Body>, korrin::With<Distant>>>;

// "character.rememberMotion" (FixedPostUpdate, after "physics.Writeback"): one sample per root per
// fixed step; a controller not moved in this step (its `Every`) only counts the step.
void rememberMotion(SampledRoots* roots);
// "character.presentMotion" (PostUpdate, before "render.Animate" and "transform.Propagate"): each
// body's local translation from its root's interpolated capsule centre, feet at the capsule bottom.
void presentMotion(BodyTransforms* bodies, PresentedRoots* roots, korrin::Hierarchy* hierarchy,
                   korrin::Res<korrin::FixedTime>* fixed);

// Local state of `indexFamily`: the filter of all children, made on the first run.
struct familyIndex {
  korrin::ecs::FilterId children = 0;  // entities with a parent
  bool made = false;                   // the filter exists
};
// "character.indexFamily" (PreUpdate): rebuilds `Family` from the parent relation, reusing the
// lists' storage; a parent whose last child is gone loses its key.
void indexFamily(korrin::StoreAccess* world, korrin::Res<Family>* family, korrin::Local<familyIndex>* index);
// "character.lockstep" (PostUpdate, in "render.Animate" after the players advanced): every distant
// body that is not downed shows its clip at the application clock plus its phase.
void lockstep(DistantBodies* bodies, korrin::Res<korrin::Time>* time);

}  // namespace character
