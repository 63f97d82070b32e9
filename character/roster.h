// character/roster.h: animation states, clip tables, skins and the roster that spawns characters
// (part of character).
//
// A skin is one glTF model with its clips, a table binding animation states to clip names and a
// body scale. `Roster` holds the skins loaded at start-up and builds the root and body entities of
// one character with their default tuning; `Roster::Wear` moves a body to another skin.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// ---- Plain data ---------------------------------------------------------------------------------

// How one skin shows one animation state.
struct Clip {
  std::string Name;       // clip name in the model's file; empty means the entry gives no clip
  float Start = 0;        // clip time (s) each start seeks to when above 0; a jump's take-off
  float Land = 0;         // jump clips: clip time (s) where the airborne part ends; 0 means none
  bool Hold = false;      // jump clips: freeze the pose at `Start` for the whole flight
  bool Loop = false;      // airborne clips: loop at normal rate instead of playing once
  float Step = 0;         // stairs clips: phase offset (cycles) added to the height-driven phase
  bool Backward = false;  // stairs-down clip: the phase follows height as it does going up
};

// The clips of one model, by animation state.
using ClipTable = std::map<Anim, Clip>;

// One entry of the plugin's model list; its index is the skin index and the wardrobe body index.
struct Model {
  std::string Path;   // glTF file relative to the asset root; mesh and clips are both read from it
  ClipTable Clips{};  // the model's clip table
  float Scale = 0;    // uniform body scale; 0 means fit the model to a height of 1.75 m
};

// Movement and turning tuning (component of the root).
struct Character {
  float WalkSpeed = 0;  // walking speed (m/s)
  float RunSpeed = 0;   // running speed, also the target speed while airborne (m/s)
  float JumpSpeed = 0;  // vertical take-off speed of a jump (m/s)
  float Ease = 0;       // rate of the walk velocity's exponential approach to its target (1/s)
  float Accel = 0;      // largest change of the walk velocity (m/s²); 0 or less is unlimited
  float TurnSpeed = 0;  // top turn rate of the body (rad/s)
  float TurnAccel = 0;  // turn acceleration (rad/s²); 0 or less is unlimited
};

// Traversal move tuning (component of the root); lengths in m, speeds in m/s, times in s.
struct TraversalConfig {
  float LowHeight = 0;     // obstacle height below which a move goes over rather than up (m)
  float SlideMin = 0;      // least speed that starts a slide (m/s)
  float SlideSpeed = 0;    // slide speed (m/s)
  float SlideTime = 0;     // slide length (s)
  float RollDistance = 0;  // roll length (m)
  float RollTime = 0;      // roll length (s)
  float LadderSpeed = 0;   // climbing speed (m/s)
  float KickSpeed = 0;     // horizontal speed off a wall kick (m/s)
  float KickUp = 0;        // vertical speed off a wall kick (m/s)
  float Guard = 0;         // cool-down between moves (s)
  float KickMin = 0;       // least speed for a wall kick (m/s)
  float LandDelay = 0;     // pause after landing from a bounce (s)
  float Reach = 0;         // obstacle probe reach (m)
  float LadderReach = 0;   // ladder probe reach (m)
  float WallReach = 0;     // wall probe reach (m)
};

// ---- Skins and the roster -----------------------------------------------------------------------

// A loaded model (element of `Roster::Skins`).
struct Skin {
  korrin::asset::Handle<korrin::render::Model> Model;       // the body model
  korrin::asset::Handle<korrin::render::Animations> Anims;  // the clips of the same file
  std::shared_ptr<const ClipTable> Clips;                   // the model's table, shared, never written
  float Scale = 1;                                          // resolved uniform scale, never 0

  // Whether the skin's own table names a clip for `a` (no fallbacks).
  bool Has(Anim a) const;
  // The clip showing `a`: the table's entry, else the nearest plain state's (running jump, right
  // and fall variants), else the idle entry; a clip with an empty name when there is none.
  Clip clip(Anim a) const;
};

// The loaded skins and the spawning of characters (resource).
struct Roster {
  std::vector<Skin> Skins;  // in the order of the plugin's models

  // Queues one character standing with its feet at `feet` (world space): the root with the
  // standard components then `extra` in order, and its body child. `skin` wraps into the skin
  // list, negative values included. Stops when the roster has no skin. Returns the root's handle.
  template <typename... Extra>
  korrin::EntityCommands Spawn(korrin::Commands& cmd, int skin, rl::Vector3 feet, Extra&&... extra) const;

  // Moves a body to skin `skin` (an index of `Skins`; stops otherwise): idle state, the skin's
  // model, a fresh player looping its idle clip, scale set; translation and rotation kept.
  void Wear(State& st, korrin::render::Model3d& m, korrin::render::AnimationPlayer& p,
            korrin::transform::Transform& tr, int skin) const;

  // The skin index `skin` wraps to; stops when the roster is empty.
  int wrap(int skin) const;
  // The body's player for a new character of skin `s`: idle looping at a random time in [0, 2) s.
  korrin::render::AnimationPlayer newPlayer(int s) const;
};

// ---- Free functions -----------------------------------------------------------------------------

// The default movement tuning.
Character Default();
// The default traversal tuning.
TraversalConfig DefaultTraversal();

// Capsule of a standing character: height (m), radius (m) and step height (m).
inline constexpr float CapsuleHeight = 1.8f;
inline constexpr float CapsuleRadius = 0.3f;
inline constexpr float CapsuleStep = 0.3f;

// ---- Template definitions -----------------------------------------------------------------------

template <typename... Extra>
korrin::EntityCommands Roster::Spawn(korrin::Commands& cmd, int skin, rl::Vector3 feet,
                                     Extra&&... extra) const {
  const int s = wrap(skin);
  const Skin& sk = Skins[static_cast<std::size_t>(s)];
  const rl::Vector3 centre{feet.x, feet.y + CapsuleHeight / 2, feet.z};
  MotionSamples samples;
  samples.previous = centre;
  samples.current = centre;
  samples.height = CapsuleHeight;
  korrin::physics::CharacterController cc;
  cc.Radius = CapsuleRadius;
  cc.Height = CapsuleHeight;
  cc.StepHeight = CapsuleStep;
  State st;
  st.skin = s;
  korrin::EntityCommands root =
      cmd.Spawn(korrin::C(Default()), korrin::C(Health{}), korrin::C(samples), korrin::C(Intent{}),
                korrin::C(Traversal{}), korrin::C(DefaultTraversal()), korrin::C(cc),
                korrin::C(korrin::transform::FromTranslation(centre)), std::forward<Extra>(extra)...);
  root.WithChild(korrin::C(Body{}), korrin::C(st), korrin::C(korrin::render::Model3d{sk.Model}),
                 korrin::C(newPlayer(s)),
                 korrin::C(korrin::transform::FromXYZ(0, -CapsuleHeight / 2, 0).WithScale(sk.Scale)));
  return root;
}

}  // namespace character
