// korrin/render: skeletal animation, bone poses and attachments (part of the render module's
// public header; include "korrin/render/render.h").
//
// A model file's clips load into one `Animations` set (an asset). An `AnimationPlayer` on a model
// entity plays one clip of a set at a time, looped or once, with an optional cross-fade from the
// clip it replaced; "render.advanceAnimations" advances every player once per frame in PostUpdate,
// inside "render.Animate" (before "transform.Propagate"), and sends `AnimationFinished` once when a
// one-shot clip reaches its end. A `BoneAttachment` keeps a child entity on a bone of its parent's
// model ("render.attachToBones", after the players). A player's `Pose`, when set, is drawn instead
// of its clips; `SamplePose` hands out the clip pose to start such a pose from.
//
// Subsystems that edit poses order their systems after "render.AdvanceAnimations" and before
// "render.AttachBones". Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/math.h"
#include "korrin/platform/types.h"
#include "korrin/render/components.h"
#include "korrin/render/mesh.h"
#include "korrin/transform/transform.h"

namespace korrin::render {

// ---- System sets ----------------------------------------------------------------------------------

// PostUpdate set of all animation work; runs before "transform.Propagate".
inline const char* const Animate = "render.Animate";
// Inside "render.Animate": the players advance here.
inline const char* const AdvanceAnimations = "render.AdvanceAnimations";
// Inside "render.Animate", after "render.AdvanceAnimations": bone attachments are placed here.
inline const char* const AttachBones = "render.AttachBones";

// Keyframes per second assumed for a set whose `FrameRate` is 0 or below.
inline constexpr float kDefaultFrameRate = 60;

// ---- Animation sets ---------------------------------------------------------------------------------

// The skeletal clips of one model file (asset, loaded by path through `asset::Loader`). The name
// index and the end frames are caches built on first use; the set is used on the main thread only.
struct Animations {
  std::vector<rl::ModelAnimation> Clips;  // the file's clips in file order; owned by the set
  float FrameRate = 0;                    // keyframes per second; 0 or below means 60 (loader sets 60)

  // The index of the clip named `name` (a later clip of the same name wins); nullopt when none.
  std::optional<int> Clip(std::string_view name) const;
  // The clip's length in seconds: max(keyframe count − 1, 0) / frame rate; 0 for a bad index.
  float Duration(int clip) const;

  // `FrameRate`, or 60 when it is 0 or below.
  float frameRate() const;
  // The fractional frame number to show at `time` seconds: held at `end` when `once`, wrapped
  // (truncated remainder) over keyframe count − 1 when looping.
  float frame(int clip, float time, bool once) const;
  // The clip's last shown frame: keyframe count − 2 when its last keyframe repeats the first for
  // every bone (it only closes the loop), otherwise keyframe count − 1.
  float end(int clip) const;
  // True when the clip was made for the model's skeleton (same bone count, at least one keyframe).
  bool fits(const rl::Model& model, int clip) const;

  // Clip name -> index, built on the first `Clip` lookup and never rebuilt.
  struct nameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  mutable std::unordered_map<std::string, int, nameHash, std::equal_to<>> byName;
  mutable bool indexed = false;     // byName has been built
  mutable std::vector<float> ends;  // end frame per clip; rebuilt when its length differs from Clips
};

// The name of a clip: its 32-byte name field up to the first zero byte.
std::string_view ClipName(const rl::ModelAnimation& clip);

// ---- The animation player ---------------------------------------------------------------------------

// One clip being played.
struct playback {
  std::string clip;   // clip name; empty means no clip
  float time = 0;     // seconds into the clip
  bool once = false;  // hold the last frame (true) or loop (false)
};

// Plays one clip of a set at a time on the entity's model (component). Its zero value is a valid
// player with no clip. A driver calls `Play` or `PlayOnce` every frame, followed by `FadeIn`:
// the fade begins only on the frame the clip actually starts.
struct AnimationPlayer {
  asset::Handle<korrin::render::Animations> Animations;  // the set to play from; zero means none
  float Speed = 0;                                       // playback rate; 0 means 1; negative plays backwards
  bool Paused = false;      // while set nothing advances (clip, faded-out clip, fade)
  bool ManualTime = false;  // while set the current clip's time moves only by `Seek`
  // Custom pose: one model-space bone transform per skeleton bone, in skeleton order. When its
  // length equals the drawn model's bone count it is drawn (and followed by attachments) instead
  // of the clips; empty means the clips are drawn.
  std::vector<rl::Transform> Pose;

  playback current;       // the clip playing
  playback previous;      // the clip being faded out
  float fade = 0;         // seconds elapsed in the running cross-fade
  float fadeLength = 0;   // length of the running cross-fade (s); 0 means none
  bool finished = false;  // the current one-shot clip has reached its end
  bool fresh = false;     // the latest Play/PlayOnce started a clip; gates FadeIn

  // Loops the clip; when it already loops as the current clip only `fresh` is cleared.
  void Play(std::string_view clip);
  // Plays the clip once; when it is already the current one-shot clip (finished or not) only
  // `fresh` is cleared.
  void PlayOnce(std::string_view clip);
  // Starts a cross-fade of `seconds` from the previous clip, only right after a clip started.
  void FadeIn(float seconds);
  // Ends any cross-fade at once.
  void Settle();
  // Back to the start of the current clip; clears `finished`.
  void Replay();
  // The current clip's time = max(seconds, 0); clears `finished`.
  void Seek(float seconds);
  // The current clip's name (empty when idle).
  const std::string& Clip() const { return current.clip; }
  // The current clip's time (s).
  float Time() const { return current.time; }
  // True once the current one-shot clip has reached its end.
  bool Finished() const { return finished; }

  // The skeleton the renderer would draw from the clips now (ignoring `Pose`), one model-space
  // transform per bone, cross-fade included. Reuses `dst`'s storage when its capacity suffices.
  // Empty (and `dst` untouched) when the current clip is missing or does not fit the model.
  std::vector<rl::Transform> SamplePose(const rl::Model& model, const korrin::render::Animations& set,
                                        std::vector<rl::Transform>&& dst = {}) const;

  // Makes `clip` current from time 0 (see the player's rules on what becomes `previous`).
  void start(std::string_view clip, bool once);
};

// Sent once when a one-shot clip reaches its end (event).
struct AnimationFinished {
  ecs::Entity Entity;  // whose player finished
  std::string Clip;    // the clip that finished
};

// ---- Bone attachments ---------------------------------------------------------------------------

// Keeps this entity (a child of an entity with a `Model3d`) on a bone of the parent's model: its
// `transform::Transform` is overwritten every frame the bone is found. Set only `Bone` and `Offset`.
struct BoneAttachment {
  std::string Bone;             // bone name, matched exactly (case-sensitive)
  transform::Transform Offset;  // extra placement in the bone's frame; all zeros means none

  int index = -1;                          // cached bone index
  std::string resolved;                    // the `Bone` value the cache was made for
  const rl::BoneInfo* skeleton = nullptr;  // the bone table the cache was made for (identity)

  // Finds `Bone` in the model's skeleton (searching only when the cache is stale); true when found.
  bool resolve(const rl::Model& model);
};

// ==== Module-internal: shared with model drawing, the shadow pass and cloth ======================

// ---- Posing buffers -------------------------------------------------------------------------------

// CPU skinning output of one mesh, used where the mesh has no animated arrays of its own.
struct posedMesh {
  std::vector<rl::Vector3> positions;  // one per vertex
  std::vector<rl::Vector3> normals;    // one per vertex
};

// One clip pose skinned by a pass that keeps its skinning (`poseSharing`): the animated arrays of
// every mesh of the model, for a later pass of the same frame to upload without skinning again.
struct keptPose;

// Skinning buffers of one model's meshes, kept from frame to frame.
struct poseScratch {
  std::vector<posedMesh> meshes;  // one per mesh of the model
  std::vector<keptPose> kept;     // clip poses kept in frame `keptFrame`; the first `keptCount` are live
  std::size_t keptCount = 0;
  std::uint64_t keptFrame = 0;
};

// A pose that has been, or is to be, applied to a model's meshes. Equal when every field is equal
// (the scratch and the set by identity).
struct appliedPose {
  bool custom = false;                   // a custom pose rather than a clip pose
  std::shared_ptr<poseScratch> scratch;  // CPU skinning buffers of these meshes; carried over
  asset::Handle<Animations> anims;       // the set the clips come from (its identity)
  int cur = 0;                           // current clip index
  int prev = -1;                         // faded-out clip index; -1 means no blend
  float frame = 0;                       // frame number in the current clip
  float prevFrame = 0;                   // frame number in the faded-out clip
  float blend = 0;                       // [0, 1]: share of the current clip

  friend bool operator==(const appliedPose&, const appliedPose&) = default;
};

struct keptPose {
  appliedPose pose;                            // the clip pose (no scratch)
  std::vector<std::vector<float>> vertices;    // per mesh: its `animVertices` in that pose
  std::vector<std::vector<float>> normals;     // per mesh: its `animNormals` in that pose
  std::vector<std::vector<rl::Matrix>> bones;  // per mesh: its `boneMatrices` in that pose
};

// How a pass shares skinning with the frame's other passes: the frame's number (0 shares nothing),
// and whether this pass keeps the clip poses it skins for a later pass of that frame. A pass that
// does not keep still takes what an earlier pass of the frame kept.
struct poseSharing {
  std::uint64_t frame = 0;
  bool keep = false;
};

// The key of the last-pose map: a model's mesh array (identity), shared by every entity drawing
// that model asset.
using poseKey = const rl::Mesh*;
// The pose last applied to each model's meshes.
using poseMap = std::unordered_map<poseKey, appliedPose>;
// The key of a model.
inline poseKey keyOf(const rl::Model& model) { return model.meshes.data(); }

// ---- Loading and set-up ---------------------------------------------------------------------------

// Loads the clips of a model file (frame rate 60): the reader's error when the file cannot be read
// as clips (missing, past a bound, not glTF), or "no animations in the file" when it holds none.
Result<Animations> loadAnimations(const std::string& path, rl::LoadTally* tally = nullptr);
// Frees the clips of a set leaving its store.
void unloadAnimations(Animations* set);
// Registers the set's loader, the finish event, "render.Animate" before "transform.Propagate" and
// the chained systems "render.advanceAnimations" and "render.attachToBones"; called by the render
// plugin's Build.
void buildAnimation(App& app, std::shared_ptr<rl::LoadTally> tally = nullptr);

// ---- Playing ------------------------------------------------------------------------------------

// A playback's time after `step` seconds: clamped to [0, duration] when one-shot, wrapped into
// [0, duration) when looping (0 when the duration is not positive).
float advance(const playback& p, float step, float duration);

// The system "render.advanceAnimations".
void advanceAnimations(Query<NoFilter, AnimationPlayer>* players, Res<asset::Assets<Animations>>* sets,
                       Res<korrin::Time>* time, EventWriter<AnimationFinished>* finished);

// The system "render.attachToBones".
void attachToBones(Query<NoFilter, BoneAttachment, transform::Transform>* attached, Hierarchy* hierarchy,
                   Query<NoFilter, Model3d>* models, Query<NoFilter, AnimationPlayer>* players,
                   Res<asset::Assets<Model>>* modelStore, Res<asset::Assets<Animations>>* setStore);

// ---- Sampling and posing --------------------------------------------------------------------------

// One bone of a clip at a fractional frame: the truncated keyframe blended toward the next (the
// last wraps to the first); `ex` wraps the keyframe into the clip first (the two-clip form).
inline rl::Transform sample(const rl::ModelAnimation& clip, float frame, int bone, bool ex) {
  return rl::SampleAnimationBone(clip, frame, bone, ex);
}
// a toward b by t: translation and scale linearly, rotation by slerp.
inline rl::Transform mix(rl::Transform a, rl::Transform b, float t) { return rl::TransformMix(a, b, t); }
// The matrix that scales, then rotates, then translates by t.
inline rl::Matrix poseMatrix(rl::Transform t) { return rl::TransformToMatrix(t); }

// The clip pose of one bone (cross-fade included), as drawn; nullopt when the current clip is
// missing or does not fit the model, or the bone is not in the skeleton.
std::optional<rl::Transform> clipBonePose(const rl::Model& model, const AnimationPlayer& player,
                                          const Animations& set, int bone);
// The bone's drawn pose: the player's custom `Pose` when it has exactly the model's bone count
// (and the bone is inside it), otherwise `clipBonePose`.
std::optional<rl::Transform> bonePose(const rl::Model& model, const AnimationPlayer& player,
                                      const Animations& set, int bone);

// Skins bind positions: for every vertex the weighted sum of its bone matrices applied to it
// (weights not normalised; all-zero weights land at the origin; bone ids past `bones` ignored).
inline void skin(std::span<rl::Vector3> out, std::span<const float> vertices,
                 std::span<const unsigned char> ids, std::span<const float> weights,
                 std::span<const rl::Matrix> bones) {
  rl::SkinVertices(std::span<float>(reinterpret_cast<float*>(out.data()), out.size() * 3), vertices, ids,
                   weights, bones);
}
// One normal skinned the same way with translations dropped (not normalised).
inline rl::Vector3 skinNormal(rl::Vector3 n, const unsigned char* ids, const float* weights,
                              std::span<const rl::Matrix> bones) {
  return rl::SkinNormal(n, ids, weights, bones);
}

// Puts a custom pose on the model's meshes: bone matrices, CPU skinning into the meshes' animated
// arrays (or the scratch's buffers), and uploads to vertex buffers 0 and 2. Nothing when the pose
// length differs from the bone count.
void applyCustomPose(rl::Model& model, std::span<const rl::Transform> pose, poseScratch& scratch);

// ---- Drawing hooks ------------------------------------------------------------------------------

// The clip pose the player shows on the model; nullopt when its clip is missing or does not fit.
std::optional<appliedPose> clipPose(const rl::Model& model, const AnimationPlayer& player,
                                    const Animations& set);

// One model to draw in a pass.
struct posedDraw {
  ecs::Entity entity;      // the drawn entity
  Model* model = nullptr;  // the stored model (its mesh array is the pose key)
  rl::Matrix matrix{};     // model transform followed by the entity's world matrix
  appliedPose pose;        // its clip pose, when `clip` is set
  bool clip = false;       // `pose` holds a clip pose
  std::size_t order = 0;   // scratch of `byPose`: the draw's place before sorting
};

// The draw record of one model: with the clip pose when the entity's player has no custom pose and
// its set is live.
posedDraw poseDraw(ecs::Entity entity, Model& model, rl::Matrix matrix, Query1Where<AnimationPlayer>& players,
                   asset::Assets<Animations>* sets);
// Orders draws (stably) so that draws without a clip pose come first and equal poses of one model
// come together.
void byPose(std::vector<posedDraw>& draws);
// Applies the player's pose (custom or clip) to the model's meshes unless `posed` says they already
// show it; updates `posed`.
void poseModel(Model& model, const AnimationPlayer& player, const Animations& set, poseMap& posed,
               poseSharing sharing = {});

}  // namespace korrin::render
