// character/traverse.h: traversal moves and their animation timing (part of character).
//
// `traverse` runs once per fixed step before locomotion for every character root: crouching and
// standing up, slides and rolls, vaults and mantles over obstacles found with rays, wall kicks in
// the air and ladders. While a move runs it drives the controller itself (locomotion stands aside),
// resizes the capsule, consumes the one-shot intents and writes a hint for the player.
// `animateTraversal` times the clip of a body in a move from the move's own progress.
#pragma once

#include <array>
#include <utility>

#include "character/animation.h"
#include "character/entity.h"
#include "character/locomotion.h"
#include "character/roster.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// ---- Tuning -------------------------------------------------------------------------------------

inline constexpr float standHeight = 1.8f;        // capsule height of a standing character (m)
inline constexpr float kickTime = 0.26666668f;    // length of the wall-kick timer (s)
inline constexpr float queueTime = 0.8f;          // how long a jump press waits for an obstacle move (s)
inline constexpr float vaultTime = 1.0f;          // vault duration (s)
inline constexpr float mantleTime = 0.8f;         // mantle duration (s)
inline constexpr float standUpTime = 0.28f;       // stand-up duration (s)
inline constexpr float ladderEnterTime = 0.35f;   // ladder entry duration (s)
inline constexpr float ladderTopTime = 3.0f;      // exit over the top of a ladder (s)
inline constexpr float ladderBottomTime = 0.35f;  // exit at the bottom of a ladder (s)

// (move progress, clip phase) keys of the roll: the clip runs slower than the move at first.
inline constexpr std::array<std::pair<float, float>, 5> rollKeys{
    {{0, 0}, {0.1f, 0.09f}, {0.4f, 0.3f}, {0.55f, 0.55f}, {1, 1}}};

// The hints shown to the player.
inline constexpr const char* hintStand = "Move out to stand";
inline constexpr const char* hintWallKick = "Space · wall kick";
inline constexpr const char* hintLadder = "W/S climb · Space jump off";
inline constexpr const char* hintExitBlocked = "Exit blocked · Space jump off";

// ---- Pure functions -----------------------------------------------------------------------------

// `v` scaled to length 1, or zero when its squared length is below 0.0001.
rl::Vector3 direction(rl::Vector3 v);
// The slide's new direction: input pointing more than 120° away from `current` does not steer, the
// slide never turns more than 45° from `heading` (its starting yaw) and turns at most 1.5 rad/s.
rl::Vector3 steerSlide(rl::Vector3 current, float heading, rl::Vector3 move, float dt);
// Records a launch for the jump animation: the walk's horizontal part and the yaw of `dir`.
void refreshLaunch(State* st, const korrin::physics::CharacterController* cc, rl::Vector3 dir);
// Smoothstep u·u·(3 − 2u).
float easeTraversal(float u);
// The point of a vault or mantle route at progress u: up to `Lift`, across, down onto `End`.
rl::Vector3 pathPosition(const Traversal& s, float u);
// The point of a ladder exit at progress u (eased at the bottom; climb, rise and step over at the
// top, holding at `End` for the last 0.3 of 3 s).
rl::Vector3 ladderExitPosition(const Traversal& s, float u);
// The move's time at this frame: `Elapsed` shifted back one fixed `step` and forward by the
// overstep fraction `overstep`.
float traversalTime(const Traversal& s, float step, float overstep);
// The roll clip's phase [0, 1] at roll progress u [0, 1].
float rollClip(float u);

// ---- Queries ------------------------------------------------------------------------------------

// True when the capsule of `cc` fits at `to` and sweeps from `from` to `to` without a hit.
bool clearPath(const korrin::physics::Physics& p, korrin::Entity e,
               const korrin::physics::CharacterController& cc, rl::Vector3 from, rl::Vector3 to);
// A vault or mantle route for a capsule at `center` walking along `dir` (unit, horizontal) with
// probes reaching `reach` beyond its radius; false when there is none.
std::pair<Traversal, bool> obstacleRoute(const korrin::physics::Physics& p, korrin::Entity e,
                                         const korrin::physics::CharacterController& cc, rl::Vector3 center,
                                         rl::Vector3 dir, float reach);

// ---- Systems ------------------------------------------------------------------------------------

// The character roots as traversal reads them.
using TraversalRoots = korrin::Query6Where<Character, Intent, korrin::physics::CharacterController,
                                           korrin::transform::Transform, Traversal, TraversalConfig>;
// The ladders.
using Ladders = korrin::Query1Where<Ladder>;

// "character.traverse" (FixedUpdate, before "character.locomote"): one step of every character's
// traversal. Does nothing while the step is empty, physics is paused or controls are disabled.
void traverse(TraversalRoots* q, BodyStates* bodies, Ladders* ladders, korrin::Res<Family>* fam,
              korrin::physics::Physics* p, korrin::Res<korrin::Time>* t, korrin::Res<Controls>* controls,
              korrin::Res<korrin::physics::Settings>* settings);

// One character's step as the move branches see it.
struct traverseStep {
  korrin::physics::Physics* p = nullptr;
  korrin::Entity e;
  Character* c = nullptr;
  Intent* in = nullptr;
  korrin::physics::CharacterController* cc = nullptr;
  korrin::transform::Transform* tr = nullptr;
  Traversal* s = nullptr;
  const TraversalConfig* cfg = nullptr;
  State* st = nullptr;  // the body's state; null without a body
  rl::Vector3 facing{};
  rl::Vector3 dir{};
  bool jump = false;
  float dt = 0;
};

// Ends the move: no mode, no elapsed time, the controller back to locomotion with zero walk.
void endTraversal(Traversal& s, korrin::physics::CharacterController& cc);
// Tries every ladder in reach of the character; true when one was grabbed.
bool grabLadder(traverseStep& k, Ladders& ladders);
// One active step of `LadderEnter`, `LadderClimb` or `LadderExit`; false when the step ended early
// (the tail is skipped).
bool ladderStep(traverseStep& k, Ladders& ladders);

// Times the clip of a body whose root is in a move or a wall kick (called by `animate`).
void animateTraversal(State& st, korrin::render::AnimationPlayer& p, const skinClips& sk, Intent& in,
                      const korrin::physics::CharacterController& cc, const Traversal& tr,
                      const MotionSamples& m, const korrin::FixedTime& fixed, float frameDelta, bool frozen);

}  // namespace character
