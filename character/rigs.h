// character/rigs.h: the contact rig that keeps near bodies out of walls, and the ride rig that puts
// riders' hands on handlebars and feet on pegs (part of character).
//
// Both take the pose a body's animation player would show, reshape it with the two-bone limb
// solver (limb.h) and hand it back to the player as its custom pose, every frame in PostUpdate
// between "render.AdvanceAnimations" and "render.AttachBones". The contact rig slides the whole
// body away from a wall the torso would touch and bends arms and legs so that hands, fingers, feet
// and knees stay clear of it; displacements fade with a time constant of 1/18 s once the wall is
// gone. The ride rig leans the upper body forward until both hands reach the grips and bends the
// limbs onto the grips and pegs of the seat (or onto fixed offsets from the pelvis). Each rig keeps
// its pose storage and scratch lists, so nothing is allocated per frame once it exists.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "character/animation.h"
#include "character/entity.h"
#include "character/limb.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// ---- Shared ---------------------------------------------------------------------------------------

// A bone's name: its 32-byte field up to the first zero byte.
std::string_view boneName(const rl::BoneInfo& b);

// System parameter shared by both rigs: the model and animation stores, the controls and the
// physics settings, each bound when the system is.
struct poseAssets {
  korrin::Res<korrin::asset::Assets<korrin::render::Model>> models;
  korrin::Res<korrin::asset::Assets<korrin::render::Animations>> anims;
  korrin::Res<Controls> controls;
  korrin::Res<korrin::physics::Settings> settings;

  // Binds the four resources in order.
  void InitParam(korrin::ecs::World& world);
};

// ---- Contact rig ----------------------------------------------------------------------------------

// A bone that must stay clear of walls by its radius.
struct contactPoint {
  int bone = 0;      // bone index
  float radius = 0;  // clearance (model units)
};

// An arm or a leg of a contact rig.
struct limbContact {
  int upper = 0, middle = 0, end = 0;  // upper arm or thigh, lower arm or calf, hand or foot
  std::vector<contactPoint> tips;      // bones carried with the end: hand and fingers, foot and ball
  std::vector<contactPoint> probes;    // where rays are cast: the middle joint first, then the tips
  float radius = 0;                    // clearance of the middle joint (model units)
  bool leg = false;                    // the limb is a leg
  rl::Vector3 offset{};                // end bone's displacement kept from the last frame (model space)
};

// The contact rig of one body, built for one model.
struct contactRig {
  korrin::asset::Handle<korrin::render::Model> model;  // the model the bone indices belong to
  std::vector<limbContact> limbs;                      // left arm, left leg, right arm, right leg
  std::vector<rl::Transform> pose;                     // working pose (model space), reused
  std::vector<contactPoint> torso;                     // pelvis, spine, neck and head points
  rl::Vector3 offset{};                                // torso displacement kept (world space, m)
  rl::Vector3 position{};                              // the root's translation when last fitted
  bool positioned = false;                             // `position` has been set
  std::vector<contactPlane> planes;                    // scratch plane list, reused for every limb
  // The player's custom pose is `pose` as this rig installed it (the player holds a copy, so the
  // rig remembers that it installed one and compares contents to see whether it is still there).
  bool installed = false;
};

// The local state of "character.fitPoseToWorld": one rig per near body.
struct contactCache {
  std::unordered_map<korrin::Entity, contactRig> rigs;  // by body entity
};

// Which ray hits count as walls: static, non-sensor surfaces whose normal has |y| ≤ 0.2; on a
// ladder only those at least 0.5 m out from the ladder's bottom along its facing.
struct wallFilter {
  bool ladder = false;   // apply the ladder's distance test
  rl::Vector3 bottom{};  // the ladder's bottom (world space)
  rl::Vector3 facing{};  // the ladder's facing, horizontal and unit length (zero when degenerate)

  // Whether the hit is a wall for the rig.
  bool Accepts(const korrin::physics::Physics& world, const korrin::physics::RayHit& hit) const;
};

// The filter of a climber on ladder `l`.
wallFilter ladderFilter(const Ladder& l);

// The rig for a model: torso points in table order, then for side "l" and "r" the arm and the leg
// whose three bones all exist, with their tips in the model's bone order. Missing bones shrink it.
contactRig makeContactRig(korrin::asset::Handle<korrin::render::Model> model,
                          std::span<const rl::BoneInfo> bones);

// Where the model of a body stands in the world.
struct modelPlacement {
  rl::Matrix matrix;   // model space to world space
  rl::Matrix inverse;  // world space to model space
  rl::Vector3 origin;  // the model's origin in world space
  float scale = 1;     // length of the matrix's first column
};

// The placement for a model-to-world matrix.
modelPlacement placementOf(const rl::Matrix& matrix);

// Slides the rig's pose away from walls the torso points would touch (two passes of three rays
// per point), carrying last frame's displacement faded by e^(−18·dt). True when the pose moved.
bool fitTorso(contactRig& rig, const korrin::physics::Physics& world, korrin::Entity root,
              const wallFilter& filter, const modelPlacement& at, float dt);

// Collects the wall planes (model space) near one limb's probes into `planes`, dropping
// near-duplicates; two ray heights on a ladder, one otherwise.
void collectPlanes(std::vector<contactPlane>& planes, std::span<const rl::Transform> pose,
                   const limbContact& limb, const korrin::physics::Physics& world, korrin::Entity root,
                   const wallFilter& filter, const modelPlacement& at, bool onLadder);

// Bends one limb so its tips end their radius + 0.008 in front of every plane and its middle joint
// keeps its radius + 0.008 clear, carrying last frame's end displacement faded by e^(−18·dt). With
// `keepFoot` the end stays where the animation put it. True when the limb was bent.
bool fitLimb(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, limbContact& limb,
             std::span<const contactPlane> planes, bool keepFoot, float dt);

// The near bodies as the contact rig reads them.
using ContactBodies = korrin::Query4Where<State, korrin::render::Model3d, korrin::render::AnimationPlayer,
                                          korrin::transform::Transform,
                                          korrin::And<korrin::With<Body>, korrin::Without<Distant>>>;
// The roots that stand on their own feet.
using ContactRoots = korrin::Query3Where<const korrin::transform::Transform,
                                         const korrin::physics::CharacterController, const Traversal>;
// The ladders.
using Ladders = korrin::Query1Where<Ladder>;

// "character.fitPoseToWorld" (PostUpdate, in "render.Animate" after the players advanced): fits
// every near body's pose to the walls around it. A root without a controller takes back the rig's
// pose (never another system's); paused controls or physics keep the last fitted pose on screen.
void fitPoseToWorld(ContactBodies* bodies, ContactRoots* roots, korrin::Hierarchy* hierarchy,
                    poseAssets* assets, korrin::physics::Physics* world, korrin::Local<contactCache>* cache,
                    korrin::Res<korrin::Time>* time, Ladders* ladders);

// ---- Ride rig -------------------------------------------------------------------------------------

// Default hand target relative to the pelvis: sideways (times the limb's side), up, forward
// (model units).
inline constexpr rl::Vector3 rideBar{0.3f, -0.1f, 0.68f};
// Default foot target relative to the pelvis, same convention.
inline constexpr rl::Vector3 ridePeg{0.19f, -0.47f, 0.12f};

// An arm or a leg of a ride rig.
struct rideLimb {
  int upper = 0, middle = 0, end = 0;        // the limb's three bones
  float side = 1;                            // +1 left, −1 right
  bool arm = false;                          // the limb is an arm
  int fingers = -1, index = -1, pinky = -1;  // arms: "middle_01_", "index_01_", "pinky_01_"; −1 missing
};

// The ride rig of one body, built for one model.
struct rideRig {
  korrin::render::Model3d model;    // the model the bone indices belong to
  int pelvis = -1;                  // "pelvis", −1 when missing
  int spine = -1;                   // "spine_01", −1 when missing
  std::vector<rideLimb> limbs;      // left arm, left leg, right arm, right leg (those complete)
  std::vector<rl::Transform> pose;  // working pose (model space), reused
};

// The local state of "character.ride".
struct rideCache {
  std::unordered_map<korrin::Entity, rideRig> rigs;  // by body entity; kept after the ride ends
  std::unordered_map<korrin::Entity, bool> posing;   // bodies whose player shows the rider's pose
};

// The rig for a model's bones.
rideRig makeRideRig(const korrin::render::Model3d& model, std::span<const rl::BoneInfo> bones);

// The rotation whose x axis is `along` and whose y axis is `across` made perpendicular to it (z is
// their cross product); nothing when either is too short or they are parallel.
std::optional<rl::Matrix> frame(rl::Vector3 along, rl::Vector3 across);

// Turns an arm's hand about the wrist so the fingers point along fwd − 0.45·up and the index side
// faces the middle of the vehicle; needs the arm's three hand bones. Directions in model space.
void grip(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, const rideLimb& arm,
          rl::Vector3 fwd, rl::Vector3 up, rl::Vector3 left);

// The bodies as the ride rig reads them.
using RideBodies = korrin::Query4Where<State, korrin::render::Model3d, korrin::render::AnimationPlayer,
                                       korrin::transform::Transform, korrin::With<Body>>;
// The seated roots.
using RideSeats = korrin::Query2Where<const Seated, const korrin::transform::Transform>;

// "character.ride" (PostUpdate, in "render.Animate" after the players advanced): poses every
// rider whose skin has no "ride" clip of its own from the "drive" clip; releases the pose on the
// first frame the ride ends.
void ride(RideBodies* bodies, RideSeats* seats, korrin::Hierarchy* hierarchy, poseAssets* assets,
          skins* skins, korrin::Local<rideCache>* cache);

}  // namespace character
