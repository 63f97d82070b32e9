// character/health.h: health, knock-down and revival, and the ragdoll rig of a downed body (part
// of character).
//
// A hurt character loses its controller and becomes a small dynamic capsule that tumbles and comes
// to rest; its body is posed by a rig of Verlet points at the head, arms and legs that hangs off
// the capsule. `KnockDown` and `Revive` only queue commands. The rig is built lazily by
// "character.poseDowned" from the body's pose, stepped by "character.stepRagdolls" in the fixed
// step and turned into a skeleton pose once per frame.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/types.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// Marks the root of a knocked-down character (tag).
struct Downed {};

// One Verlet point of a ragdoll rig (world space).
struct ragdollPoint {
  int bone = 0;            // the bone the point sits on
  rl::Vector3 position{};  // now
  rl::Vector3 previous{};  // one sub-step ago
  rl::Vector3 drawn{};     // at the start of the last step (interpolation)
  rl::Vector3 local{};     // in the root's frame at creation (anchors follow it)
  float radius = 0;        // collision radius (m)
  float weight = 0;        // 0: anchored to the root body; 1: free
};

// A distance link between two points of a rig.
struct ragdollLink {
  int a = 0, b = 0;        // point indices
  float min = 0, max = 0;  // allowed distance range (m)
  bool bone = false;       // the link orients the bone of point `a` in the pose
};

// Tests a point's motion (from, delta, radius) against the world: the first hit and true, or false.
using ragdollSweep = std::function<std::pair<korrin::physics::RayHit, bool>(rl::Vector3, rl::Vector3, float)>;

// The points and links that pose a downed body.
struct ragdollRig {
  std::vector<rl::BoneInfo> bones;     // copy of the model's bones
  std::vector<rl::Transform> rest;     // the pose the rig was built from (model space)
  std::vector<rl::Transform> scratch;  // the pose `pose` returns, rebuilt on every call
  std::vector<ragdollPoint> points;    // the rig's points
  std::vector<ragdollLink> links;      // in creation order
  // Per link: the bones its rotation turns (point a's bone and all below it), found once at
  // creation so posing walks no skeleton.
  std::vector<std::vector<int>> branch;
  korrin::transform::Transform root;  // the root's transform at the end of the last step
  float stepTime = 1.0f / 120;        // length of the last sub-step (s)

  // Satisfies one link: a free point takes the whole correction, an anchor never moves.
  void constrain(const ragdollLink& link);
  // Advances the rig to the root's new transform over dt seconds (sub-steps of at most 1/120 s);
  // an empty sweep collides nothing.
  void step(const korrin::transform::Transform& root, rl::Vector3 gravity, float dt,
            const ragdollSweep& sweep);
  // The skeleton pose (model space) for the model-to-world matrix, alpha [0, 1] of the way through
  // the last step.
  const std::vector<rl::Transform>& pose(const rl::Matrix& matrix, float alpha);
};

// The rig for a skeleton and a model-space pose of it; none when there are no bones or the pose
// has another length. Bones the rig names but the skeleton lacks are skipped.
std::optional<ragdollRig> newRagdollRig(const std::vector<rl::BoneInfo>& bones,
                                        const std::vector<rl::Transform>& pose, const rl::Matrix& matrix,
                                        const korrin::transform::Transform& root, rl::Vector3 velocity);

// The ragdoll of a downed root (component).
struct Ragdoll {
  rl::Vector3 velocity{};         // the root's velocity at the knock-down
  std::optional<ragdollRig> rig;  // absent until the body is first posed
  float quiet = 0;                // seconds the resting rig has been still
  float groundQuiet = 0;          // seconds the capsule has been still on flat ground
};

// Spin (rad/s) a knocked-down body gets for a launch velocity: the top turns back against the
// travel, at most 5 rad/s; (0.8, 0, 0.3) when the velocity is (nearly) horizontal zero.
rl::Vector3 knockDownSpin(rl::Vector3 velocity);

// Queues knocking down the root behind `root`: placed at `at`, storing `health` unchanged, launched
// with `velocity` (m/s).
void KnockDown(korrin::EntityCommands root, const korrin::transform::Transform& at, Health health,
               rl::Vector3 velocity);
// Queues standing `e` up with its feet at `feet`, healthy, under a fresh controller.
void Revive(korrin::Commands* cmd, korrin::Entity e, rl::Vector3 feet);

// The capsule's rolling and sliding resistance on flat static ground; puts a body that stayed
// still there for 0.35 s to sleep.
void resistRagdollRolling(korrin::Entity e, const korrin::transform::Transform& at,
                          const korrin::physics::Velocity& velocity, const korrin::physics::Mass& mass,
                          rl::Vector3 gravity, korrin::physics::Physics& world, Ragdoll& ragdoll, float dt);

using HurtRoots = korrin::Query2Where<const Health, const korrin::transform::Transform,
                                      korrin::And<korrin::With<Character>, korrin::Without<Downed>>>;
using ControllerQ = korrin::Query1Where<const korrin::physics::CharacterController>;
using VelocityQ = korrin::Query1Where<const korrin::physics::Velocity>;
using DownedIntents = korrin::Query1Where<Intent, korrin::With<Downed>>;
using DownedBodies = korrin::Query4Where<State, korrin::render::Model3d, korrin::render::AnimationPlayer,
                                         korrin::transform::Transform, korrin::With<Body>>;
using DownedRoots = korrin::Query2Where<Ragdoll, const korrin::transform::Transform, korrin::With<Downed>>;
using RagdollRoots = korrin::Query4Where<Ragdoll, const korrin::transform::Transform,
                                         const korrin::physics::Velocity, const korrin::physics::Mass>;

// "character.fallIncapacitated" (FixedPostUpdate, before "physics.Prepare").
void fallIncapacitated(HurtRoots* q, ControllerQ* controllers, VelocityQ* velocities, korrin::Commands* cmd);
// "character.stopDowned" (Update, between `Input` and `Act`).
void stopDowned(DownedIntents* q);
// "character.poseDowned" (PostUpdate, before "render.Animate").
void poseDowned(DownedBodies* bodies, DownedRoots* down,
                korrin::Res<korrin::asset::Assets<korrin::render::Model>>* models,
                korrin::Res<korrin::asset::Assets<korrin::render::Animations>>* anims,
                korrin::Hierarchy* hier, korrin::Res<korrin::FixedTime>* fixed, korrin::Commands* cmd);
// "character.stepRagdolls" (FixedPostUpdate, after "physics.Writeback").
void stepRagdolls(RagdollRoots* q, korrin::physics::Physics* world,
                  korrin::Res<korrin::physics::Settings>* settings, korrin::Res<korrin::Time>* clock);

}  // namespace character
