// character/limb.h: the two-bone limb solver (part of character).
//
// Pure functions that bend a sampled pose: `solveLimb` places the middle joint (elbow, knee) and
// the end joint (wrist, ankle) of a two-bone limb so the end reaches a target while the middle
// joint keeps clear of contact planes; `limbRotation` turns one bone direction into another;
// `rotateBranch` turns a bone and everything below it about the bone's position. They keep no
// state and allocate nothing.
//
// A caller bends a limb in this order: keep the end bone's rotation R0; solve; rotate the upper
// bone's branch by limbRotation(middle − start, m′ − start); read the joints again and rotate the
// middle bone's branch by limbRotation(end − middle, e′ − middle); finally rotate the end bone's
// branch by R0 × inverse(its current rotation) so the hand or foot keeps its animated orientation.
#pragma once

#include <span>
#include <string_view>

#include "korrin/platform/math.h"
#include "korrin/platform/types.h"

namespace character {

// An obstacle plane in model space; its positive side (along `normal`) is free.
struct contactPlane {
  rl::Vector3 point;   // a point on the plane (model space, m)
  rl::Vector3 normal;  // unit normal pointing to the free side
};

// The new joint positions of a solved limb (model space, m).
struct limbJoints {
  rl::Vector3 middle;  // elbow or knee
  rl::Vector3 end;     // wrist or ankle
};

// A bone's name: its 32-byte field up to the first zero byte.
std::string_view boneName(const rl::BoneInfo& b);

// The signed distance of `x` from the plane (m): positive on the free side.
float planeDistance(rl::Vector3 x, const contactPlane& plane);

// The middle and end positions that bring the limb from `start` (shoulder or hip) towards `target`,
// with the end clamped between the folded and the straightened reach, and the bend chosen among 48
// positions on the circle of possible middle joints as the one nearest the animated `middle` while
// keeping `radius` (m, ≥ 0) clear of every plane. Returns (middle, end) unchanged when a bone or
// the distance to the target is shorter than 1 mm.
limbJoints solveLimb(rl::Vector3 start, rl::Vector3 middle, rl::Vector3 end, rl::Vector3 target,
                     std::span<const contactPlane> planes, float radius);

// The shortest rotation turning direction `from` into direction `to` (any lengths); a half turn
// about a perpendicular axis for opposite directions; the identity when either is nearly zero.
rl::Quaternion limbRotation(rl::Vector3 from, rl::Vector3 to);

// Bends the limb upper → middle → end of `pose` so the end reaches towards `target`, the middle
// joint keeping `radius` clear of the planes, and gives the end bone back the model-space
// orientation the pose had: solve, turn the upper branch, turn the middle branch, turn the end back.
void bendLimb(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, int upper, int middle,
              int end, rl::Vector3 target, std::span<const contactPlane> planes, float radius);

// Rotates bone `root` and all its descendants (by the parents in `bones`) about `root`'s position
// by `rotation` (normalised; a zero quaternion counts as the identity), in place. The rotation is
// applied after each bone's own, in model space; scales are kept. A root outside the pose changes
// nothing, and a parent chain that loops or leaves the bone list never joins the branch.
void rotateBranch(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, int root,
                  rl::Quaternion rotation);

}  // namespace character
