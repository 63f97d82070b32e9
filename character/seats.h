// character/seats.h: sitting down and standing up (part of character).
//
// A character sits by losing its controller and gaining `Seated` (where its body goes and which
// state it shows there); it stands by getting a fresh controller at given feet and a one-frame
// `rising` marker with its heading. `Sit` and `Stand` only queue commands. The seat system keeps
// every seated root on its seat, plays its seat clip (paused while the game or the controls are),
// hides or shows the body, and turns a risen body to its heading on the next frame.
#pragma once

#include "character/animation.h"
#include "character/entity.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// Length (s) of the cross-fade into a seat clip or back to idle.
inline constexpr float seatFade = 0.3f;

// Queues seating root `e`: its controller and `rising` go, `s`, a cleared intent and a cleared
// traversal come. A root already seated just takes the new `Seated`.
void Sit(korrin::Commands& cmd, korrin::Entity e, Seated s);
// Queues standing root `e` up with its feet at `feet` (world space) facing `yaw` (rad): `Seated`
// goes; a standard controller, the transform at the capsule centre, a cleared intent and traversal
// and `rising` come.
void Stand(korrin::Commands& cmd, korrin::Entity e, rl::Vector3 feet, float yaw);
// Queues hiding (`visible` false) or showing the body and everything below it.
void show(korrin::Commands& cmd, const korrin::Hierarchy& hierarchy, korrin::Entity body, bool visible);

// The bodies as the seat system writes them.
using SeatBodies = korrin::Query3Where<korrin::transform::Transform, State, korrin::render::AnimationPlayer,
                                       korrin::With<Body>>;
// The seated roots.
using SeatedRoots = korrin::Query2Where<Seated, korrin::transform::Transform>;
// The roots that stood up since the last run.
using RisingRoots = korrin::Query2Where<rising, korrin::transform::Transform>;

// "character.sit" (Update, first of "character.Act").
void sit(SeatBodies* bodies, SeatedRoots* seated, RisingRoots* risen, korrin::Hierarchy* hierarchy,
         skins* skins, korrin::Res<Controls>* controls, korrin::Res<korrin::physics::Settings>* physics,
         korrin::Commands* cmd);

}  // namespace character
