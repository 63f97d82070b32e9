// character/entity.h: the entity model of one character and the module's shared resources (part
// of character).
//
// A character is a root entity moved by the physics character controller (capsule centre at its
// translation), exactly one body child (tag `Body`, drawn, animated, feet at the capsule's bottom)
// and, under the body, one entity per worn garment. The components here are the ones every
// character part shares; each part named beside a field owns its meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korrin/ecs/ecs.h"
#include "korrin/platform/types.h"
#include "korrin/transform/transform.h"

namespace character {

// ---- Animation states ---------------------------------------------------------------------------

// The animation state of a body; values 0 to 34, two values sharing a text where one is the
// mirrored or other-side form of the other.
enum class Anim : std::uint8_t {
  Idle,
  Walk,
  Run,
  Jump,
  RunJump,
  Interact,
  Punch,
  PunchRight,
  PickUp,
  Slide,
  Roll,
  LadderClimb,
  Vault,
  Mantle,
  WallKick,
  WallKickRight,
  WallFall,
  WallFallRight,
  WallLand,
  Crouch,
  StandUp,
  LadderExit,
  LadderEnter,
  Fall,
  StairsUp,
  StairsDown,
  Drive,
  Ride,
  CrouchWalk,
  SitDown,
  Sitting,
  SitUp,
  Fix,
  Talk,
  Dance,
};

// The state's text ("idle", "running jump", …); "unknown" for values above 34.
std::string_view String(Anim a);
// True for the one-shot acts `Interact`, `Punch`, `PunchRight` and `PickUp`.
bool OneShot(Anim a);
// True for `Jump`, `RunJump` and `Fall`.
bool Airborne(Anim a);
// True for the held acts `Fix`, `Talk` and `Dance`.
bool Held(Anim a);

// ---- Resources ----------------------------------------------------------------------------------

// Whether the player's controls are live (resource); the game clears it while a menu is open.
struct Controls {
  bool Enabled = true;  // false stops player input
};

// The camera's view (resource), written by the game every frame.
struct View {
  rl::Vector3 Forward{};  // camera forward in world space; only its horizontal part is used
};

// The children of every entity, rebuilt once per frame by "character.indexFamily" (resource).
// Children spawned or re-parented later in the frame show up on the next frame; children that died
// since are skipped by the walks.
struct Family {
  korrin::ecs::World* world = nullptr;  // the world the index was built from (liveness checks)
  std::unordered_map<korrin::ecs::Entity, std::vector<korrin::ecs::Entity>> kids;  // parent → children

  // Calls fn(child) for every live child of `parent`, in list order.
  template <typename Fn>
  void EachChild(korrin::ecs::Entity parent, Fn&& fn) const {
    auto it = kids.find(parent);
    if (it == kids.end()) return;
    for (korrin::ecs::Entity c : it->second)
      if (alive(c)) fn(c);
  }
  // Calls fn(d) for every live descendant of `parent`, depth first, each before its own children.
  template <typename Fn>
  void EachDescendant(korrin::ecs::Entity parent, Fn&& fn) const {
    EachChild(parent, [&](korrin::ecs::Entity c) {
      fn(c);
      EachDescendant(c, fn);
    });
  }
  // Whether a listed child still lives (every child counts when no world is set).
  bool alive(korrin::ecs::Entity e) const { return world == nullptr || world->IsAlive(e); }
};

// ---- Components of the root ---------------------------------------------------------------------

// What a character wants (component of the root): the player's input or the game's steering.
struct Intent {
  rl::Vector3 Move{};      // desired horizontal direction in world space, length at most 1; Y unused
  bool Run = false;        // run instead of walk while held
  bool Jump = false;       // a jump is requested; set until locomotion consumes it
  bool Slide = false;      // a slide is requested; set until traversal consumes it
  bool Roll = false;       // a roll is requested; set until traversal consumes it
  bool Crouch = false;     // crouch while held
  Anim Act = Anim::Idle;   // one-shot act to perform; `Idle` (0) for none, set until shown
  Anim Hold = Anim::Idle;  // held act shown while standing still; `Idle` (0) for none
};

// A character's life state: every value but `Healthy` keeps it knocked down.
enum class LifeState : std::uint8_t { Healthy, Critical, Dead };

// How hurt a character is (component of the root); zero at spawn.
struct Health {
  LifeState State = LifeState::Healthy;  // the life state
  float ImpactSpeed = 0;                 // speed of the impact that hurt it (m/s), as written
  korrin::ecs::Entity Vehicle;           // the vehicle that hit it, or the zero entity
};

// The last two samples of the capsule's motion (component of the root; private to motion sampling).
// Bodies are drawn between the two, one sampled interval behind the physics.
struct MotionSamples {
  rl::Vector3 previous{};  // capsule centre at the sample before the last (world space)
  rl::Vector3 current{};   // capsule centre at the last sample (world space)
  float height = 0;        // capsule height at the last sample (m); 0 before the first
  int span = 0;            // fixed steps between `previous` and `current`; 0 at spawn
  int since = 0;           // fixed steps since the last sample that moved nothing

  // Records one fixed step: a new sample when `stepped` (the physics moved the capsule), else one
  // more step since the last. A resized capsule keeps its feet, so the stored sample moves by half
  // the height change and the interpolation shows no jump.
  void remember(rl::Vector3 position, float newHeight, bool stepped);
  // The capsule centre to draw (world space) at overstep `alpha` [0, 1] of the fixed step;
  // `present` is the root's translation now. A root moved outside the fixed step (teleported,
  // seated) or one that jumped more than 1 m in one interval is drawn where it is.
  rl::Vector3 Position(rl::Vector3 present, float alpha) const;
  // Horizontal speed over the last sampled interval (m/s); `dt` is the fixed step (s); 0 when
  // `dt` is not positive.
  float Speed(float dt) const;
};

// The current traversal move (component of the root); the zero value is no move.
struct Traversal {
  Anim Mode = Anim::Idle;        // the move; `Idle` for none
  float Elapsed = 0;             // seconds into the move
  float Duration = 0;            // length of a timed move (s)
  float Guard = 0;               // cool-down (s); most moves start only at 0
  float Detach = 0;              // ladder cool-down (s); no ladder is grabbed above 0
  rl::Vector3 Direction{};       // unit direction of the move
  float Speed = 0;               // base speed of a slide or roll (m/s)
  rl::Vector3 Start{};           // path start (capsule centre)
  rl::Vector3 Lift{};            // path corner (raised position)
  rl::Vector3 End{};             // path end (capsule centre)
  korrin::ecs::Entity Ladder;    // the ladder climbed, entered or left
  korrin::ecs::Entity LastWall;  // the wall of the last wall kick
  rl::Vector3 WallNormal{};      // horizontal unit normal of that wall
  rl::Vector3 WallPoint{};       // where the kick's ray hit that wall
  bool WallLocked = false;       // the last wall may not be kicked again
  float Kick = 0;                // wall-kick timer (s), counting down
  bool KickRight = false;        // the kick goes off the right-hand side
  bool Bounced = false;          // airborne after a wall kick
  float Land = 0;                // seconds left of the landing pause after a bounce
  bool impulse = false;          // this step launched the character upward
  float queued = 0;              // seconds left of a remembered jump press
  std::string Hint;              // text for the player this step; empty for none
  float Phase = 0;               // ladder climbing phase (cycles)
};

// Marks the player's root (tag).
struct Player {};

// Where a seated character sits (component of the root while seated; the root has no controller
// then). Written by `Sit`; the caller may change it at any time and the seat system follows.
struct Seated {
  korrin::ecs::Entity Seat;           // the seat's owner (a vehicle), or the zero entity
  korrin::transform::Transform Pose;  // world place of the body's origin; rotation = seated heading
  character::Anim Anim{};             // the state shown while seated ("sit down", "drive", …)
  bool Hidden = false;                // the body and its garments are not drawn
  std::vector<rl::Vector3> Hands;     // hand targets in the seat's frame: left, right; may be empty
  std::vector<rl::Vector3> Feet;      // foot targets in the seat's frame: left, right; may be empty
};

// Marks a root for the one frame after it stood up (component of the root).
struct rising {
  float yaw = 0;  // heading the body takes about up (rad)
};

// ---- Components of the body ---------------------------------------------------------------------

// Marks a character's body entity, the root's only drawn child (tag).
struct Body {};

// Marks a far-away body that is animated in lockstep (tag; set and cleared by the game).
struct Distant {};

// The body's animation and presentation state (component of the body); zero but `skin` at spawn.
struct State {
  Anim Current = Anim::Idle;  // the animation state the body shows
  bool downed = false;        // the body shows a ragdoll pose
  int skin = 0;               // index of the body's skin in `Roster::Skins`
  float air = 0;              // time since the controller last reported ground (s)
  float turn = 0;             // current turn rate (rad/s, signed)
  float resume = 0;           // time left that a standing body keeps its walk clip (s)
  std::int8_t stairs = 0;     // +1 climbing stairs, −1 descending, 0 none
  float stairsLeft = 0;       // how much longer `stairs` holds without fresh contact (s)
  bool rightPunch = false;    // the next punch uses the mirrored punch
  float crouchPhase = 0;      // crouch-walk cycle phase [0, 1)
  float crouchIdle = 0;       // time within the crouch idle clip (s)
  bool hidden = false;        // the body and its garments are hidden
  bool aloft = false;         // the controller was airborne at the previous fixed step
  rl::Vector3 launch{};       // horizontal walk velocity when the character left the ground (m/s)
  float launchYaw = 0;        // the body's yaw at that moment (rad)
};

}  // namespace character
