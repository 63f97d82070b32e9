/*
 * Bends a sampled skeleton pose so a two-bone limb reaches a target while its middle joint stays
 * clear of obstacle planes. `solveLimb` finds new middle and end positions geometrically.
 * `limbRotation` turns each bone's old direction into its new one. `rotateBranch` applies that
 * turn to a bone and every bone below it, working in model space. `bendLimb` chains them in a
 * fixed order, solve, turn the upper branch, re-read the joints, turn the middle branch, then
 * restore the end bone's rotation, because each turn moves the joints the next step measures.
 */
#include "character/limb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

namespace character {

using rl::Quaternion;
using rl::Vector3;

// `strnlen` stops at the end of the fixed-size name field, so a name that fills the field with no
// zero byte is still cut at the field's length.
std::string_view boneName(const rl::BoneInfo& b) {
  return std::string_view(b.name, strnlen(b.name, sizeof b.name));
}

float planeDistance(Vector3 x, const contactPlane& plane) {
  return rl::Vector3DotProduct(rl::Vector3Subtract(x, plane.point), plane.normal);
}

// This is the two-circle intersection. `a` is how far along `dir` the circle of possible middle
// joints is centred, and `h` is its radius. For example, with u = l = 0.3 and d = 0.4, `reach` is
// 0.4, `a` = (0.09 − 0.09 + 0.16) / 0.8 = 0.2 and `h` = √(0.09 − 0.04) ≈ 0.224.
limbJoints solveLimb(Vector3 start, Vector3 middle, Vector3 end, Vector3 target,
                     std::span<const contactPlane> planes, float radius) {
  const float u = rl::Vector3Distance(middle, start);
  const float l = rl::Vector3Distance(end, middle);
  const float d = rl::Vector3Distance(target, start);
  if (u < 0.001f || l < 0.001f || d < 0.001f) return {middle, end};

  const Vector3 dir = rl::Vector3Scale(rl::Vector3Subtract(target, start), 1.0f / d);
  // Never further than the straightened limb nor closer than the folded one: both would put the
  // middle joint on the line and leave the bend undefined.
  float reach = std::min(d, u + l - 0.0001f);
  reach = std::max(reach, std::fabs(u - l) + 0.0001f);

  const float a = (u * u - l * l + reach * reach) / (2.0f * reach);
  // Clamping at zero keeps rounding from taking the root of a tiny negative number when the reach
  // sits at either limit.
  const float h = std::sqrt(std::max(u * u - a * a, 0.0f));
  const Vector3 centre = rl::Vector3Add(start, rl::Vector3Scale(dir, a));

  // The animated bend picks the pole; a straight limb falls back to a fixed side.
  Vector3 p = rl::Vector3Subtract(middle, centre);
  // Projects the animated middle joint onto the plane perpendicular to `dir`; this gives the side
  // the animation already bends towards.
  p = rl::Vector3Subtract(p, rl::Vector3Scale(dir, rl::Vector3DotProduct(p, dir)));
  if (rl::Vector3LengthSqr(p) < 1e-6f) {
    // A straight animated limb gives no side, so a perpendicular is taken from the z axis, or from
    // the x axis when `dir` lies along z.
    p = rl::Vector3CrossProduct(dir, {0, 0, 1});
    if (rl::Vector3LengthSqr(p) < 1e-6f) p = rl::Vector3CrossProduct(dir, {1, 0, 0});
  }
  p = rl::Vector3Normalize(p);
  const Vector3 q = rl::Vector3CrossProduct(dir, p);

  Vector3 best = middle;
  float bestCost = std::numeric_limits<float>::max();
  // Samples are 7.5° apart. A candidate 2 cm inside `radius` of a plane adds 10000 × 0.0004 = 4 to
  // its cost, which outweighs a 0.3 m move from the animated joint (0.09). Clearance therefore
  // wins over likeness.
  constexpr int kSteps = 48;
  for (int i = 0; i < kSteps; ++i) {
    const double angle = 2.0 * std::numbers::pi * double(i) / double(kSteps);
    const float c = static_cast<float>(std::cos(angle));
    const float s = static_cast<float>(std::sin(angle));
    const Vector3 candidate = rl::Vector3Add(
        centre, rl::Vector3Scale(rl::Vector3Add(rl::Vector3Scale(p, c), rl::Vector3Scale(q, s)), h));
    float cost = rl::Vector3DistanceSqr(middle, candidate);
    for (const contactPlane& plane : planes) {
      const float inside = std::max(0.0f, radius - planeDistance(candidate, plane));
      cost += 10000.0f * inside * inside;
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = candidate;
    }
  }
  // The end lands at the clamped reach along `dir`, so it falls short of a target beyond the
  // straightened limb.
  return {best, rl::Vector3Add(start, rl::Vector3Scale(dir, reach))};
}

Quaternion limbRotation(Vector3 from, Vector3 to) {
  if (rl::Vector3LengthSqr(from) < 1e-6f || rl::Vector3LengthSqr(to) < 1e-6f) return {0, 0, 0, 1};
  from = rl::Vector3Normalize(from);
  to = rl::Vector3Normalize(to);
  // Below −0.9999 the two directions are almost opposite, and the half-way quaternion built from
  // them loses its axis.
  if (rl::Vector3DotProduct(from, to) >= -0.9999f) return rl::QuaternionFromVector3ToVector3(from, to);
  // Opposite directions: the half-way construction has no axis, so pick one perpendicular to both.
  Vector3 axis = rl::Vector3CrossProduct(from, {0, 1, 0});
  if (rl::Vector3LengthSqr(axis) < 1e-6f) axis = rl::Vector3CrossProduct(from, {1, 0, 0});
  return rl::QuaternionFromAxisAngle(rl::Vector3Normalize(axis), std::numbers::pi_v<float>);
}

// Each bone walks its parent chain up to the root, so the cost is the pose size times the chain
// depth.
void rotateBranch(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, int root,
                  Quaternion rotation) {
  if (root < 0 || static_cast<std::size_t>(root) >= pose.size()) return;
  const float len = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                              rotation.w * rotation.w);
  if (len == 0.0f) return;  // the zero quaternion is the identity
  rotation = rl::QuaternionNormalize(rotation);
  const Vector3 pivot = pose[std::size_t(root)].translation;
  const int count = static_cast<int>(bones.size());
  for (std::size_t i = 0; i < pose.size(); ++i) {
    // Walk up at most `count` steps, so a parent loop that never meets the root ends the walk.
    int j = static_cast<int>(i);
    bool inBranch = false;
    // The walk allows `count` + 1 steps. A chain with a cycle that never meets `root` therefore
    // stops instead of looping.
    for (int steps = 0; steps <= count; ++steps) {
      if (j == root) {
        inBranch = true;
        break;
      }
      if (j < 0 || j >= count) break;
      const int parent = bones[std::size_t(j)].parent;
      // A bone that is its own parent ends the walk. A negative parent, such as −1 for a root
      // bone, ends it on the next pass through the range check.
      if (parent == j) break;
      j = parent;
    }
    if (!inBranch) continue;
    rl::Transform& t = pose[i];
    t.translation = rl::Vector3Add(
        pivot, rl::Vector3RotateByQuaternion(rl::Vector3Subtract(t.translation, pivot), rotation));
    t.rotation = rl::QuaternionMultiply(rotation, t.rotation);
  }
}

// The end bone's animated rotation is saved before any turn, so the last turn can restore it.
void bendLimb(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, int upper, int middle,
              int end, Vector3 target, std::span<const contactPlane> planes, float radius) {
  const Quaternion animated = pose[std::size_t(end)].rotation;
  const Vector3 start = pose[std::size_t(upper)].translation;
  const limbJoints to = solveLimb(start, pose[std::size_t(middle)].translation,
                                  pose[std::size_t(end)].translation, target, planes, radius);
  rotateBranch(pose, bones, upper,
               limbRotation(rl::Vector3Subtract(pose[std::size_t(middle)].translation, start),
                            rl::Vector3Subtract(to.middle, start)));
  // The middle joint is read again here, because turning the upper branch has just moved it and
  // the bones below it.
  const Vector3 mid = pose[std::size_t(middle)].translation;
  rotateBranch(pose, bones, middle,
               limbRotation(rl::Vector3Subtract(pose[std::size_t(end)].translation, mid),
                            rl::Vector3Subtract(to.end, mid)));
  // Undoes whatever the two branch turns added to the end bone's rotation, leaving the hand or
  // foot oriented as animated.
  rotateBranch(pose, bones, end,
               rl::QuaternionMultiply(animated, rl::QuaternionInvert(pose[std::size_t(end)].rotation)));
}

}  // namespace character
