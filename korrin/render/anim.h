// korrin/render/anim.h: skeletal animation sets, the animation player and posing of drawn models
// (part of korrin/render).
//
// Set-up (`buildAnimation`, called by the render plugin's Build): the animation store and loader,
// the `AnimationFinished` event and the PostUpdate systems in "render.Animate". Drawing hooks:
// `poseDraw`, `byPose` and `poseModel`, called by the colour and shadow passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/mesh.h"

namespace korrin::render {

// The PostUpdate set of animation and pose work, before "transform.Propagate".
inline const char* const Animate = "render.Animate";
// Inside "render.Animate": players advance here.
inline const char* const AdvanceAnimations = "render.AdvanceAnimations";
// Inside "render.Animate", after "render.AdvanceAnimations": bone attachments follow here.
inline const char* const AttachBones = "render.AttachBones";

// The skeletal clips of one model file (asset, loaded by path).
struct Animations {
  std::vector<rl::ModelAnimation> Clips;        // file order
  float FrameRate = 0;                          // keyframes per second; 0 or less means 60
  std::unordered_map<std::string, int> byName;  // clip name → index, built on first lookup
  std::vector<float> ends;                      // end frame per clip, built on first need
};

// One clip being played.
struct playback {
  std::string clip;   // empty: no clip
  float time = 0;     // seconds into the clip
  bool once = false;  // hold the last frame instead of looping
};

// Plays and cross-fades clips of an animation set on the entity's model (component).
struct AnimationPlayer {
  asset::Handle<render::Animations> Animations;  // zero: none
  float Speed = 0;                               // playback rate; 0 means 1
  bool Paused = false;                           // nothing advances
  bool ManualTime = false;                       // the current clip's time is set by its owner only
  std::vector<rl::Transform> Pose;               // custom model-space pose, one per bone; empty: the clips
  playback current;                              // the clip playing
  playback previous;                             // the clip being faded out
  float fade = 0;                                // seconds into the running cross-fade
  float fadeLength = 0;                          // seconds; 0: no cross-fade
  bool finished = false;                         // the one-shot clip reached its end
  bool fresh = false;                            // the latest Play/PlayOnce started a clip
};

// Sent once when a one-shot clip reaches its end (event).
struct AnimationFinished {
  korrin::Entity Entity;  // whose player finished
  std::string Clip;       // the clip that finished
};

// CPU skinning buffers of one model's meshes, kept for custom poses.
struct poseScratch;

// A pose applied (or to be applied) to a model's meshes. Equal when all fields are equal.
struct appliedPose {
  bool custom = false;                   // a custom pose rather than a clip pose
  std::shared_ptr<poseScratch> scratch;  // skinning buffers carried between poses
  const Animations* anims = nullptr;     // the set the clips come from
  std::int64_t cur = 0;                  // current clip index
  std::int64_t prev = -1;                // faded-out clip index; −1: no blend
  float frame = 0;                       // frame in the current clip
  float prevFrame = 0;                   // frame in the faded-out clip
  float blend = 0;                       // [0, 1]: share of the current clip
};

// The key of the last-pose map: a model's mesh array (all entities drawing one model share it).
using poseKey = const rl::Mesh*;
// The pose last applied to each model's meshes.
using poseMap = std::unordered_map<poseKey, appliedPose>;

// One model to draw in a pass.
struct posedDraw {
  korrin::Entity entity;   // the drawn entity
  Model* model = nullptr;  // the stored model
  rl::Matrix matrix{};     // model transform followed by the entity's world matrix
  appliedPose pose;        // its clip pose, when `clip` is set
  bool clip = false;       // `pose` holds a clip pose
};

// The animation set-up of the render plugin's Build.
void buildAnimation(korrin::App& app);
// The draw record of one model draw, with its clip pose when the entity has a clip-playing player.
posedDraw poseDraw(korrin::Entity entity, Model& model, rl::Matrix matrix,
                   korrin::Query1Where<AnimationPlayer>& players, asset::Assets<Animations>* sets);
// Orders draws so that equal poses of one model come together (stable).
void byPose(std::vector<posedDraw>& draws);
// Applies the player's pose to the model's meshes unless `posed` shows they already have it.
void poseModel(Model& model, AnimationPlayer& player, Animations& set, poseMap& posed);

}  // namespace korrin::render
