// Knock-down and revival: the root swaps its controller for a small tumbling capsule and back; the
// body's animation player is frozen and fed from the ragdoll rig while the root is down.
#include "character/health.h"

#include <cmath>

#include "character/seats.h"

namespace character {

namespace physics = korrin::physics;
namespace render = korrin::render;
namespace transform = korrin::transform;

namespace {

// The largest knock-down spin in rad/s. `knockDownSpin` scales any longer spin down to this
// length.
constexpr float maxSpin = 5.0f;
constexpr float spinFactor = 0.65f;

}  // namespace

// The spin axis is the horizontal velocity turned a quarter turn, times 0.65; vertical speed plays
// no part. For example, (0, 0, 4) gives (−2.6, 0, 0), which is kept. (10, 0, 0) gives (0, 0, 6.5),
// which is scaled to (0, 0, 5).
rl::Vector3 knockDownSpin(rl::Vector3 velocity) {
  rl::Vector3 spin{-spinFactor * velocity.z, 0, spinFactor * velocity.x};
  const float len2 = spin.x * spin.x + spin.z * spin.z;
  // A squared length under 0.01 means under about 0.154 m/s of horizontal speed. Such bodies,
  // including ones dropping straight down, still get a fixed tumble.
  if (len2 < 0.01f) return {0.8f, 0, 0.3f};
  const float len = std::sqrt(len2);
  if (len > maxSpin) spin = rl::Vector3Scale(spin, maxSpin / len);
  return spin;
}

void KnockDown(korrin::EntityCommands root, const transform::Transform& at, Health health,
               rl::Vector3 velocity) {
  const rl::Vector3 spin = knockDownSpin(velocity);
  Ragdoll r;
  r.velocity = velocity;
  // The dynamic capsule now moves the root, so the controller goes. The fresh `Intent` and
  // `Traversal` drop any pending move or traversal state. The ragdoll starts with no rig;
  // `poseDowned` builds it later.
  root.Remove<physics::CharacterController, Seated, rising>().Insert(
      korrin::C(health), korrin::C(Downed{}), korrin::C(std::move(r)), korrin::C(at), korrin::C(Intent{}),
      korrin::C(Traversal{}), korrin::C(physics::Dynamic),
      korrin::C(physics::Capsule(0.2f, 0.65f).WithOffset({0, 0.12f, 0})), korrin::C(physics::CharacterBody{}),
      korrin::C(physics::Mass{70}), korrin::C(physics::Material{0.6f, 0}),
      korrin::C(physics::Damping{0.4f, 0.8f}), korrin::C(physics::ContinuousCollision{}),
      korrin::C(physics::Velocity{velocity, spin}));
}

void Revive(korrin::Commands* cmd, korrin::Entity e, rl::Vector3 feet) {
  // The controller's position is the capsule centre, so the feet are lifted by half the height. If
  // `CapsuleHeight` were 1.8, feet at y 0 would give y 0.9.
  const rl::Vector3 centre{feet.x, feet.y + CapsuleHeight / 2, feet.z};
  physics::CharacterController cc;
  cc.Radius = CapsuleRadius;
  cc.Height = CapsuleHeight;
  cc.StepHeight = CapsuleStep;
  // Previous and current samples are both set to the centre, so the first sample shows no movement
  // from the downed spot to the standing one.
  MotionSamples samples;
  samples.previous = centre;
  samples.current = centre;
  samples.height = CapsuleHeight;
  cmd->Entity(e)
      .Remove<Downed, Ragdoll, physics::RigidBody, physics::Collider, physics::CharacterBody, physics::Mass,
              physics::Material, physics::Damping, physics::ContinuousCollision, physics::Velocity>()
      .Insert(korrin::C(Health{}), korrin::C(Intent{}), korrin::C(Traversal{}), korrin::C(cc),
              korrin::C(transform::FromTranslation(centre)), korrin::C(samples));
}

void fallIncapacitated(HurtRoots* q, ControllerQ* controllers, VelocityQ* velocities, korrin::Commands* cmd) {
  q->Each([&](korrin::Entity e, const Health* h, const transform::Transform* at) {
    // The query already excludes downed roots, so once the queued commands apply, a root is not
    // knocked down twice.
    if (h->State == LifeState::Healthy) return;
    rl::Vector3 velocity{};
    // The root's velocity comes from the controller when it has one, otherwise from a physics
    // velocity, otherwise it is zero.
    if (auto [cc, has] = controllers->Get(e); has)
      velocity = cc->Velocity;
    else if (auto [v, hasV] = velocities->Get(e); hasV)
      velocity = v->Linear;
    KnockDown(cmd->Entity(e), *at, *h, velocity);
  });
}

void stopDowned(DownedIntents* q) {
  // Cleared every frame, so any move, jump or act written for a downed root never reaches it.
  q->Each([](korrin::Entity, Intent* in) { *in = Intent{}; });
}

void poseDowned(DownedBodies* bodies, DownedRoots* down,
                korrin::Res<korrin::asset::Assets<render::Model>>* models,
                korrin::Res<korrin::asset::Assets<render::Animations>>* anims, korrin::Hierarchy* hier,
                korrin::Res<korrin::FixedTime>* fixed, korrin::Commands* cmd) {
  const korrin::FixedTime* ft = fixed->TryGet();
  // The overstep is the fraction of the next fixed step already elapsed. The rig uses it to
  // interpolate between its fixed steps, and it is 0 when there is no fixed clock.
  const float alpha = ft != nullptr ? ft->Overstep() : 0.0f;
  bodies->Each([&](korrin::Entity b, State* st, render::Model3d* m, render::AnimationPlayer* ap,
                   transform::Transform* bt) {
    auto [parent, hasParent] = hier->Parent(b);
    if (!hasParent) return;
    if (auto [r, rt, isDown] = down->Get(parent); isDown) {
      st->downed = true;
      if (st->hidden) {
        st->hidden = false;
        show(*cmd, *hier, b, true);
      }
      ap->Paused = true;
      ap->ManualTime = true;
      const render::Model* model = models->TryGet() ? models->Get()->Get(m->Model) : nullptr;
      // With no model asset loaded yet, the player stays frozen and the rig is built on a later
      // frame.
      if (model == nullptr) return;
      // Combines the model's own transform, the body's and the root's into the model-to-world
      // matrix that both building and posing the rig need.
      const rl::Matrix matrix =
          rl::MatrixMultiply(rl::MatrixMultiply(model->Raw.transform, bt->Matrix()), rt->Matrix());
      // The rig is built once, from the playing pose, then a sampled animation, then the bind
      // pose. If `newRagdollRig` returns none, the build is tried again every frame.
      if (!r->rig) {
        std::vector<rl::Transform> pose = ap->Pose;
        if (pose.empty() && anims->TryGet() != nullptr) {
          if (const render::Animations* set = anims->Get()->Get(ap->Animations))
            pose = ap->SamplePose(model->Raw, *set);
        }
        if (pose.empty()) pose = model->Raw.skeleton.bindPose;
        r->rig = newRagdollRig(model->Raw.skeleton.bones, pose, matrix, *rt, r->velocity);
      }
      if (r->rig) ap->Pose = r->rig->pose(matrix, alpha);
      return;
    }
    // Leaving the downed state resets the body's `State` except its clip and skin, hands the pose
    // back to the animation, and stands the body upright.
    if (st->downed) {
      *st = State{.Current = st->Current, .skin = st->skin};
      ap->Pose.clear();
      ap->Paused = false;
      ap->ManualTime = false;
      bt->Rotation = {0, 0, 0, 1};
    }
  });
}

}  // namespace character
