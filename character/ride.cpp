// The ride rig: a rider whose skin has no "ride" clip shows the "drive" clip reshaped onto the
// vehicle: the upper body leans forward until the hands reach the grips, the arms bend onto the
// grips with the hands holding the bar, the legs bend onto the pegs.
#include <cmath>
#include <string>
#include <unordered_map>

#include "character/rigs.h"

namespace character {

namespace render = korrin::render;
namespace transform = korrin::transform;
using rl::Vector3;

namespace {

// The lean trials (rad): from 12° in steps of 2° up to 55°, the last resort.
constexpr float leanFirst = 0.20944f;
constexpr float leanStep = 0.034907f;
constexpr float leanMost = 0.959931f;
// How far of its full length an arm may be asked to reach at a lean.
constexpr float reachShare = 0.96f;
// The wrist stops this far behind the grip (model units) so the palm lies on the bar.
constexpr float palm = 0.07f;
// Grips and pegs are raised along up by these (model units): hands rest on top of the bar,
// ankles above the peg.
constexpr float gripLift = 0.035f;
constexpr float pegLift = 0.08f;

}  // namespace

// Indexes bone names, where the first of a repeated name wins. It then collects left then right,
// arm before leg, keeping only limbs whose three bones exist. pelvis and spine stay −1 when
// missing, and an arm's finger bones may be −1.
rideRig makeRideRig(const render::Model3d& model, std::span<const rl::BoneInfo> bones) {
  rideRig rig;
  rig.model = model;
  std::unordered_map<std::string_view, int> index;
  for (std::size_t i = 0; i < bones.size(); ++i) index.emplace(boneName(bones[i]), static_cast<int>(i));
  auto find = [&](const std::string& name) {
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
  };
  rig.pelvis = find("pelvis");
  rig.spine = find("spine_01");
  for (const auto& [side, sign] : {std::pair{"l", 1.0f}, std::pair{"r", -1.0f}}) {
    for (const bool arm : {true, false}) {
      rideLimb limb;
      limb.side = sign;
      limb.arm = arm;
      limb.upper = find(std::string(arm ? "upperarm_" : "thigh_") + side);
      limb.middle = find(std::string(arm ? "lowerarm_" : "calf_") + side);
      limb.end = find(std::string(arm ? "hand_" : "foot_") + side);
      if (limb.upper < 0 || limb.middle < 0 || limb.end < 0) continue;
      if (arm) {
        limb.fingers = find(std::string("middle_01_") + side);
        limb.index = find(std::string("index_01_") + side);
        limb.pinky = find(std::string("pinky_01_") + side);
      }
      rig.limbs.push_back(limb);
    }
  }
  return rig;
}

// The first three columns are along, the perpendicular part of across, and their cross product.
// Since a and c are unit and perpendicular, b is unit too. For along (1,0,0) and across (1,1,0)
// the result is the identity.
std::optional<rl::Matrix> frame(Vector3 along, Vector3 across) {
  if (rl::Vector3LengthSqr(along) < 1e-8f) return std::nullopt;
  const Vector3 a = rl::Vector3Normalize(along);
  Vector3 c = across - a * rl::Vector3DotProduct(across, a);
  if (rl::Vector3LengthSqr(c) < 1e-8f) return std::nullopt;
  c = rl::Vector3Normalize(c);
  const Vector3 b = rl::Vector3CrossProduct(a, c);
  rl::Matrix m = rl::MatrixIdentity();
  m.m0 = a.x, m.m1 = a.y, m.m2 = a.z;
  m.m4 = c.x, m.m5 = c.y, m.m6 = c.z;
  m.m8 = b.x, m.m9 = b.y, m.m10 = b.z;
  return m;
}

void grip(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, const rideLimb& arm,
          Vector3 fwd, Vector3 up, Vector3 left) {
  // Without all three finger bones, the hand keeps its sampled orientation.
  if (arm.fingers < 0 || arm.index < 0 || arm.pinky < 0) return;
  auto at = [&](int bone) { return pose[std::size_t(bone)].translation; };
  // The hand's frame as posed: wrist to middle-finger base, and pinky base to index base.
  const auto current = frame(at(arm.fingers) - at(arm.end), at(arm.index) - at(arm.pinky));
  // For the left arm (side +1) across is −left, so the index side turns inward toward the vehicle.
  const auto wanted = frame(rl::Vector3Normalize(fwd - up * 0.45f), left * -arm.side);
  if (!current || !wanted) return;
  // wanted · current⁻¹ carries the current frame onto the wanted one and is applied to the branch
  // under the hand.
  const rl::Quaternion q = rl::QuaternionMultiply(rl::QuaternionFromMatrix(*wanted),
                                                  rl::QuaternionInvert(rl::QuaternionFromMatrix(*current)));
  rotateBranch(pose, bones, arm.end, q);
}

namespace {

// The rider's pose from the sampled one: lean, then bend every limb onto its target.
void poseRider(rideRig& rig, std::span<const rl::BoneInfo> bones, const Seated& seat,
               const rl::Matrix& inverse) {
  // Works on the sampled pose in place; inverse takes world space to model space.
  std::vector<rl::Transform>& pose = rig.pose;
  const Vector3 zero = rl::Vector3Transform({0, 0, 0}, inverse);
  auto point = [&](Vector3 p) {
    return rl::Vector3Transform(seat.Pose.Translation + rl::Vector3RotateByQuaternion(p, seat.Pose.Rotation),
                                inverse);
  };
  // Subtracting the transformed origin leaves only the matrix's rotation and scale acting on the
  // direction, and normalising removes the scale.
  auto direction = [&](Vector3 v) {
    return rl::Vector3Normalize(
        rl::Vector3Transform(rl::Vector3RotateByQuaternion(v, seat.Pose.Rotation), inverse) - zero);
  };
  const Vector3 up = direction({0, 1, 0});
  const Vector3 fwd = direction({0, 0, 1});
  // up × fwd: with the seat's y up and z forward, this is the seat's +x.
  const Vector3 left = rl::Vector3Normalize(rl::Vector3CrossProduct(up, fwd));
  const Vector3 pelvis = pose[std::size_t(rig.pelvis)].translation;

  // A limb's target is the seat's hand or foot for its side (slot 0 left, 1 right) raised by the
  // lift, or else the pelvis offset. A right hand with no seat hands lands at pelvis − 0.3·left −
  // 0.1·up + 0.61·fwd after the palm step back.
  auto target = [&](const rideLimb& limb) {
    const Vector3 offset = limb.arm ? rideBar : ridePeg;
    const std::vector<Vector3>& list = limb.arm ? seat.Hands : seat.Feet;
    const std::size_t slot = limb.side > 0 ? 0 : 1;
    Vector3 t = slot < list.size() ? point(list[slot]) + up * (limb.arm ? gripLift : pegLift)
                                   : pelvis + left * (limb.side * offset.x) + up * offset.y + fwd * offset.z;
    if (limb.arm) t = t - fwd * palm;
    return t;
  };

  // Tries leans from leanFirst until every arm's shoulder, turned with the spine about the left
  // axis, is within reachShare of the arm's length from its target. If no angle passes, leanMost
  // is used, and a rig with no arms takes the first trial.
  if (rig.spine >= 0) {
    const Vector3 s = pose[std::size_t(rig.spine)].translation;
    float chosen = leanMost;
    for (float angle = leanFirst; angle <= leanMost; angle += leanStep) {
      const rl::Quaternion q = rl::QuaternionFromAxisAngle(left, angle);
      bool good = true;
      for (const rideLimb& limb : rig.limbs) {
        if (!limb.arm) continue;
        const Vector3 shoulder = pose[std::size_t(limb.upper)].translation;
        // Arm length comes from the sampled pose; the lean is rigid, so it leaves the length
        // unchanged.
        const float length = rl::Vector3Distance(shoulder, pose[std::size_t(limb.middle)].translation) +
                             rl::Vector3Distance(pose[std::size_t(limb.middle)].translation,
                                                 pose[std::size_t(limb.end)].translation);
        const Vector3 leaned = s + rl::Vector3RotateByQuaternion(shoulder - s, q);
        good = good && rl::Vector3Distance(leaned, target(limb)) <= reachShare * length;
      }
      if (good) {
        chosen = angle;
        break;
      }
    }
    rotateBranch(pose, bones, rig.spine, rl::QuaternionFromAxisAngle(left, chosen));
  }
  // Bending comes after the lean, so arms reach from the leaned shoulders, and grip reads the hand
  // after the bend.
  for (const rideLimb& limb : rig.limbs) {
    bendLimb(pose, bones, limb.upper, limb.middle, limb.end, target(limb), {}, 0);
    if (limb.arm) grip(pose, bones, limb, fwd, up, left);
  }
}

}  // namespace

// A body is riding when its parent is seated with the ride anim, the body's state is in it, and
// its skin has no ride clip of its own.
void ride(RideBodies* bodies, RideSeats* seats, korrin::Hierarchy* hierarchy, poseAssets* assets,
          skins* skins, korrin::Local<rideCache>* cache) {
  rideCache& c = *cache->Get();
  auto* models = assets->models.TryGet();
  auto* anims = assets->anims.TryGet();
  bodies->Each([&](korrin::Entity body, State* st, render::Model3d* m, render::AnimationPlayer* player,
                   transform::Transform* bodyXf) {
    auto [root, hasRoot] = hierarchy->Parent(body);
    const Seated* seat = nullptr;
    const transform::Transform* rootXf = nullptr;
    if (hasRoot) {
      if (auto [s, xf, isSeated] = seats->Get(root); isSeated) {
        seat = s;
        rootXf = xf;
      }
    }
    const bool riding = seat != nullptr && seat->Anim == Anim::Ride && st->Current == Anim::Ride &&
                        !skins->of(st->skin).has(Anim::Ride);
    if (!riding) {
      // Clears the player's pose only if this system had set it.
      if (c.posing.erase(body) > 0) player->Pose.clear();
      return;
    }
    const render::Model* model = models != nullptr ? models->Get(m->Model) : nullptr;
    const render::Animations* set = anims != nullptr ? anims->Get(player->Animations) : nullptr;
    // When assets are missing, the player's pose is left as it was.
    if (model == nullptr || set == nullptr) return;
    auto it = c.rigs.find(body);
    // The rig is rebuilt for a new body or when the body's model handle changes.
    if (it == c.rigs.end() || it->second.model.Model != m->Model)
      it = c.rigs.insert_or_assign(body, makeRideRig(*m, model->Raw.skeleton.bones)).first;
    rideRig& rig = it->second;
    if (rig.pelvis < 0) return;
    // Samples into the rig's own storage, moved in and back, so the buffer is reused each frame.
    rig.pose = player->SamplePose(model->Raw, *set, std::move(rig.pose));
    if (rig.pose.empty()) return;
    const rl::Matrix matrix =
        rl::MatrixMultiply(rl::MatrixMultiply(model->Raw.transform, bodyXf->Matrix()), rootXf->Matrix());
    poseRider(rig, model->Raw.skeleton.bones, *seat, rl::MatrixInvert(matrix));
    player->Pose = rig.pose;
    c.posing[body] = true;
  });
}

}  // namespace character
