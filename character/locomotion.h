// character/locomotion.h: the player's keys, walking and jumping, and facing (part of character).
//
// `playerInput` turns the keyboard into the player's `Intent` in the camera's horizontal frame.
// `locomote` (fixed step) turns every character's intent into its controller's walk velocity:
// ground movement follows the body's facing (a stride turned at most 50° toward the input), speed
// changes ease exponentially with an acceleration cap, air control stays near the take-off heading,
// and jumps start here. `face` (every frame) turns each body toward its movement with a turn rate
// that accelerates, tops out lower at speed and stays near the take-off heading in the air.
// Angles are radians; yaw is about world up, 0 facing +Z, π/2 facing +X (yaw of (x, z) = atan2(x, z)).
#pragma once

#include "character/entity.h"
#include "character/roster.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"

namespace character {

// ---- Pure functions -----------------------------------------------------------------------------

// `dir` (input frame: −z forward, +x right) turned into the horizontal frame of `forward`; `dir`
// unchanged when `forward` has no horizontal part (below 1e-6).
rl::Vector3 relative(rl::Vector3 dir, rl::Vector3 forward);
// `v` moved toward `want`: exponentially at `rate` (1/s; none when ≤ 0), by at most `most` × dt
// (m/s), snapping to `want` within 0.02.
rl::Vector3 ease(rl::Vector3 v, rl::Vector3 want, float rate, float most, float dt);
// `v` moved toward `want` by at most `step`.
rl::Vector3 approach(rl::Vector3 v, rl::Vector3 want, float step);
// The air target from the take-off walk velocity `launch` and the ground target `want`: none after
// a standing take-off (< 0.1 m/s), the take-off velocity without input, else at most the take-off
// speed bent by at most 10°, and half the take-off speed on its heading when steering back.
rl::Vector3 airborne(rl::Vector3 launch, rl::Vector3 want);

// A stride: the direction the character moves and the share of the wanted speed [0.08, 1].
struct Stride {
  rl::Vector3 direction{};  // unit, horizontal
  float share = 0;          // 1 straight ahead, 0.31 at a right angle, 0.08 straight behind
};
// The stride of a body facing `yaw` asked to move along `move`: the facing turned at most 50°
// toward the input.
Stride stride(float yaw, rl::Vector3 move);
// `a`, or the largest finite float when `a` ≤ 0 (unlimited).
float accel(float a);

// A yaw with its turn rate.
struct Turn {
  float yaw = 0;   // rad
  float rate = 0;  // rad/s, signed
};
// One frame of turning from `yaw` at `rate` toward `target`, with top rate `top` and acceleration
// `accel` (rad/s²): the rate never exceeds what still stops at the target, a turn of almost half a
// circle keeps its direction, and arriving resets the rate to 0.
Turn turnToward(float yaw, float rate, float target, float top, float accel, float dt);
// The top turn rate at horizontal `speed` (m/s): `TurnSpeed`, down to 45 % of it at `RunSpeed`.
float turnRate(const Character& c, float speed);
// `v` moved toward `want` by at most `step`.
float toward(float v, float want, float step);
// The angle wrapped into (−π, π].
float wrapAngle(float a);
// The yaw of a rotation: the heading it turns +Z to.
float yawOf(rl::Quaternion q);

// ---- Systems ------------------------------------------------------------------------------------

// The player's roots.
using PlayerIntents = korrin::Query1Where<Intent, korrin::With<Player>>;
// The character roots as locomotion, facing and animation read them.
using Movers = korrin::Query4Where<Character, Intent, korrin::physics::CharacterController, Traversal>;
// The bodies with their state and local transform.
using BodyStates = korrin::Query2Where<State, korrin::transform::Transform, korrin::With<Body>>;

// "character.playerInput" (Update, in "character.Input"): the keys into every player's intent;
// all zero while controls are disabled.
void playerInput(PlayerIntents* players, korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys,
                 korrin::Res<Controls>* controls, korrin::Res<View>* view);
// "character.locomote" (FixedUpdate, after "character.traverse"): intent into each controller's
// walk velocity and jumps. Roots in a traversal move are left to it.
void locomote(Movers* roots, BodyStates* bodies, korrin::Res<Family>* family,
              korrin::Res<korrin::Time>* time);
// "character.face" (Update, in "character.Act", after "character.clothe"): turns each body toward
// its movement.
void face(BodyStates* bodies, Movers* roots, korrin::Hierarchy* hierarchy, korrin::Res<korrin::Time>* time,
          korrin::Res<Controls>* controls);

}  // namespace character
