// korrin/transform: local transforms, world matrices and their propagation down the hierarchy.
//
// Every placed entity carries a `Transform` (translation, rotation, scale relative to its parent,
// or to the world for a root). The plugin gives each such entity a `GlobalTransform` (its world
// matrix) and recomputes all world matrices in the set "transform.Propagate", once in PostStartup
// and then every frame in PostUpdate. A child's world matrix is raylib's
// MatrixMultiply(child local, parent world): the child's own transform first, the parent's after.
// Also here: the small transform maths the rest of the program uses.
//
// Resources: none. Components: `Transform` (the game's), `GlobalTransform` (given by the plugin).
// Sets: "transform.Propagate" (PostStartup, and PostUpdate every frame):
// "transform.addGlobalTransforms" → "transform.propagate".
// Needs: nothing.
//
// Not here: interpolation, animation, cameras. Systems that move things write `Transform` before
// "transform.Propagate"; readers of world positions run after it.
#pragma once

#include "korrin/korrin.h"
#include "korrin/platform/math.h"

namespace korrin::transform {

// World axes: right (1, 0, 0), up (0, 1, 0) and forward (0, 0, −1).
inline constexpr rl::Vector3 Right{1, 0, 0};
inline constexpr rl::Vector3 Up{0, 1, 0};
inline constexpr rl::Vector3 Forward{0, 0, -1};

// The set that transform propagation runs in (PostStartup and PostUpdate).
inline const char* const Propagate = "transform.Propagate";

// Position, rotation and scale relative to the parent (component). A rotation of four zeros
// counts as the identity, so a zero-initialised transform has no rotation (but zero scale).
struct Transform {
  rl::Vector3 Translation{};  // metres
  rl::Quaternion Rotation{};  // (x, y, z, w)
  rl::Vector3 Scale{};        // per axis

  // A copy with scale (s, s, s).
  Transform WithScale(float s) const;
  // A copy with rotation q.
  Transform WithRotation(rl::Quaternion q) const;
  // Turns the rotation so that the forward axis points from Translation at target, with the
  // local up as close to `up` as possible; a target at the position gives the identity.
  void LookAt(rl::Vector3 target, rl::Vector3 up);
  // A copy on which LookAt(target, up) was applied.
  Transform LookingAt(rl::Vector3 target, rl::Vector3 up) const;
  // The world forward axis rotated by the rotation.
  rl::Vector3 Forward() const;
  // The local matrix: scale, then rotation, then translation.
  rl::Matrix Matrix() const;
};

// The world matrix (component), kept current by transform propagation.
struct GlobalTransform {
  rl::Matrix Matrix{};  // raylib layout; m12, m13, m14 hold the translation

  // The world position (m12, m13, m14).
  rl::Vector3 Translation() const;
  // The normalised negated third column (zero for a zero column).
  rl::Vector3 Forward() const;
  // The normalised second column.
  rl::Vector3 Up() const;
  // Translation, rotation and scale of the matrix (raylib's MatrixDecompose).
  Transform Decompose() const;
};

// A transform at v with unit scale and the identity rotation.
Transform FromTranslation(rl::Vector3 v);
// FromTranslation of (x, y, z).
Transform FromXYZ(float x, float y, float z);
// Degrees to radians in 32-bit floats (degrees × π, then / 180).
float Deg(float degrees);

// Adds the propagation systems to PostStartup and PostUpdate, in "transform.Propagate".
struct Plugin : korrin::Plugin {
  // Registers "transform.addGlobalTransforms" and, chained after it, "transform.propagate".
  void Build(korrin::App& app) override;
};

}  // namespace korrin::transform
