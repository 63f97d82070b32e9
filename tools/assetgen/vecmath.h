// The engine maths the generator uses, plus the two helpers rl_math has no equivalent for.
#pragma once

#include "korrin/platform/math.h"
#include "tools/assetgen/assetgen.h"

namespace assetgen {

using rl::Clamp;
using rl::DEG2RAD;
using rl::Lerp;
using rl::PI;
using rl::QuaternionFromAxisAngle;
using rl::QuaternionFromEuler;
using rl::QuaternionFromVector3ToVector3;
using rl::QuaternionIdentity;
using rl::QuaternionInvert;
using rl::QuaternionMultiply;
using rl::QuaternionNormalize;
using rl::Vector3CrossProduct;
using rl::Vector3DotProduct;
using rl::Vector3Length;
using rl::Vector3Lerp;
using rl::Vector3Normalize;
using rl::Vector3RotateByQuaternion;
using rl::operator+;
using rl::operator-;
using rl::operator*;

// Smooth 0..1 ramp of t over [a, b] (the Hermite smoothstep; rl_math has no such easing).
inline float Smooth(float a, float b, float t) {
  float u = Clamp((t - a) / (b - a), 0, 1);
  return u * u * (3 - 2 * u);
}

// The shortest rotation taking direction `from` onto direction `to` (any lengths but zero). Kept
// apart from rl's QuaternionFromVector3ToVector3, which expects unit vectors and has no answer for
// opposite ones: here those turn half a revolution about an axis perpendicular to `from`.
inline Quaternion FromTo(Vector3 from, Vector3 to) {
  Vector3 a = Vector3Normalize(from), b = Vector3Normalize(to);
  float d = Vector3DotProduct(a, b);
  if (d > 0.999999f) return QuaternionIdentity();
  if (d < -0.999999f) {
    Vector3 axis = Vector3CrossProduct(a, {1, 0, 0});
    if (Vector3DotProduct(axis, axis) < 1e-6f) axis = Vector3CrossProduct(a, {0, 1, 0});
    return QuaternionFromAxisAngle(axis, PI);
  }
  return QuaternionFromVector3ToVector3(a, b);
}

}  // namespace assetgen
