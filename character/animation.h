// character/animation.h: animation choice and playback (part of character).
//
// `animate` decides once per frame which state (`Anim`) every body shows, starts that state's clip
// with the cross-fade the transition calls for and sets its rate or time: walk and run follow the
// measured speed, jumps stretch over the ballistic flight, stairs follow the feet's height, one-shot
// acts can be cut short by movement after 70 % and the mirrored punch alternates with the plain one.
// `skins` is the system parameter that resolves each skin's clips once (clip, index and duration per
// state), so no frame looks a clip up by name; the seat system uses it too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// ---- Tuning -------------------------------------------------------------------------------------

inline constexpr float coyoteTime = 0.12f;   // s grounded for animation after leaving the ground, not rising
inline constexpr float movingSpeed = 0.3f;   // m/s above which a body walks, runs or takes a running jump
inline constexpr float resumeTime = 0.3f;    // s of walk after movement cut an act short
inline constexpr float pivotRate = 1.0f;     // rad/s turn rate above which a moving body walks
inline constexpr float stairsHold = 0.15f;   // s the stairs state outlives the last stairs contact
inline constexpr float stairsSpeed = 0.3f;   // m/s least horizontal speed that counts as stairs
inline constexpr float stairsCycle = 0.6f;   // m of height per cycle of a stairs clip
inline constexpr float releasePoint = 0.7f;  // share of an act after which movement may cut it

// ---- Clips resolved per skin --------------------------------------------------------------------

// Number of animation states.
inline constexpr std::size_t animCount = 35;

// How one skin shows one state, resolved once.
struct stateClip {
  Clip clip;           // `Skin::clip`, fallbacks included
  bool has = false;    // `Skin::Has`: the skin's own table names a clip
  int index = -1;      // the clip's index in the skin's animation set; -1 when the file lacks it
  float duration = 0;  // the clip's length (s) when `index` ≥ 0
};

// The resolved states of one skin.
struct skinClips {
  std::array<stateClip, animCount> states;  // by state value
  bool ready = false;                       // built against a loaded animation set

  // The resolved state `a`; a value above 34 resolves as the skin's clip lookup does: to idle,
  // without a clip of its own.
  const stateClip& of(Anim a) const {
    const auto i = static_cast<std::size_t>(a);
    return i < animCount ? states[i] : unknown();
  }
  // The clip showing `a`, fallbacks included.
  const Clip& clip(Anim a) const {
    return static_cast<std::size_t>(a) < animCount ? of(a).clip : states[0].clip;
  }
  // Whether the skin's own table names a clip for `a`.
  bool has(Anim a) const { return of(a).has; }

 private:
  static const stateClip& unknown() {
    static const stateClip none;
    return none;
  }
};

// System parameter: the roster's skins and the animation store, with each skin's clips resolved on
// first use (again when the roster is replaced).
struct skins {
  korrin::Res<Roster> roster;
  korrin::Res<korrin::asset::Assets<korrin::render::Animations>> anims;
  std::vector<skinClips> cache;       // by skin index
  const Roster* cachedFor = nullptr;  // the roster the cache was built from (identity)

  // Binds both resources.
  void InitParam(korrin::ecs::World& world);
  // The resolved clips of skin `skin` (a valid index).
  const skinClips& of(int skin);
  // The length (s) of the named clip in the skin's animation file and true; false when the file is
  // not loaded or lacks the clip. Looks the name up: for the per-frame path use `of`.
  std::pair<float, bool> duration(int skin, std::string_view name) const;
  // The player's current clip has played at least 70 % of its length (`current` is the state the
  // body shows, whose clip the player normally plays).
  bool released(int skin, const korrin::render::AnimationPlayer& p, Anim current);
};

// ---- Pure functions -----------------------------------------------------------------------------

// What the animation choice knows of a body's movement this frame.
struct motion {
  bool Grounded = false;  // grounded for animation (coyote time included)
  float Speed = 0;        // measured horizontal speed (m/s)
  bool Resuming = false;  // walk shown after an act was cut short
  bool Pivoting = false;  // turning faster than the pivot rate while moving
};

// Starts `clip` on the player, once or looping, unpaused, with the default cross-fade (0.1 s once,
// 0.2 s looping); a once-clip already current is replayed; seeks to the clip's `Start` when above 0.
void play(korrin::render::AnimationPlayer& p, const Clip& clip, bool once);
// The ground or air state for a motion: airborne states hold in the air, acts hold while acting,
// then run, walk (also while resuming or pivoting) or idle.
Anim pickAnim(const motion& m, const Character& c, Anim current, bool acting);
// Whether an act may start: grounded for animation and not busy with another.
bool canAct(const motion& m, bool busy);
// The act to show for a requested act: `Punch` becomes `PunchRight` when `rightPunch` is set and
// the skin has its own clip for it.
Anim action(const State& st, Anim act, const skinClips& skin);
// +1 moving uphill, −1 downhill on ground sloped 18° to 50° at 0.3 m/s or more; 0 otherwise.
std::int8_t onStairs(rl::Vector3 normal, rl::Vector3 velocity);
// `StairsUp` for +1, `StairsDown` for −1, `Idle` (none) otherwise.
Anim stairsAnim(std::int8_t dir);
// The stairs clip's phase [0, 1) at feet height `y` (m): one cycle per 0.6 m, offset by `step`.
float stairPhase(float y, bool up, float step);
// The rate that makes a jump clip's airborne part last the flight of a jump of `jumpSpeed` (m/s)
// under gravity `g` (m/s², positive), clamped to [0.25, 2]; 1 when either is not positive or the
// clip has no airborne part.
float airSpeed(const Clip& clip, float jumpSpeed, float g);

// ---- System -------------------------------------------------------------------------------------

// The character roots as the animation choice reads them.
using AnimatedRoots = korrin::Query6Where<Character, Intent, korrin::physics::CharacterController, Traversal,
                                          MotionSamples, korrin::transform::Transform>;
// The bodies with their state and player.
using BodyPlayers = korrin::Query2Where<State, korrin::render::AnimationPlayer, korrin::With<Body>>;

// "character.animate" (Update, last of "character.Act"): chooses and plays every body's clip.
// Bodies whose root has no controller (seated, downed) are left to their own systems.
void animate(BodyPlayers* bodies, AnimatedRoots* roots, korrin::Hierarchy* hierarchy, skins* skins,
             korrin::Res<korrin::physics::Settings>* physics, korrin::Res<korrin::Time>* time,
             korrin::Res<Controls>* controls, korrin::Res<korrin::FixedTime>* fixed);

// The distinct clip names of `table` that `set` lacks, in table order. The loader warns once per
// name: the states keep the name and show no clip of their own.
std::vector<std::string> missingClips(const ClipTable& table, const korrin::render::Animations& set);

}  // namespace character
