// The rl layer's maths. Matrices are handled through their column-order float arrays where that
// keeps the index arithmetic readable: a[c*4 + r] is row r of column c (raylib's m(c*4 + r)).
#include "korrin/platform/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rl {

namespace {

using M16 = std::array<float, 16>;

// Plain three-component dot product, used by the vector, matrix and collision code below wherever
// a Vector3 dot is needed.
float Dot3(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Reads rows 0–2 of column c, the basis vector that column carries, and ignores row 3; for c = 3
// this is the translation.
Vector3 Col(const M16& a, int c) { return {a[c * 4 + 0], a[c * 4 + 1], a[c * 4 + 2]}; }

// Writes rows 0–2 of column c and leaves row 3 as it was, so callers start from a zeroed array and
// set a[15] themselves to get an affine matrix.
void SetCol(M16& a, int c, Vector3 v) {
  a[c * 4 + 0] = v.x;
  a[c * 4 + 1] = v.y;
  a[c * 4 + 2] = v.z;
}

}  // namespace

// ---- Scalars ------------------------------------------------------------------------------------

float Clamp(float value, float min, float max) {
  // If min exceeds max the second test wins, so Clamp(5, 10, 0) gives 0; a NaN value fails both
  // comparisons and comes back as NaN.
  float r = value < min ? min : value;
  return r > max ? max : r;
}
// amount is not clamped, so Lerp(0, 10, 1.5) extrapolates to 15.
float Lerp(float start, float end, float amount) { return start + amount * (end - start); }
// Inverse of Lerp: Normalize(15, 10, 20) = 0.5, and values outside [start, end] map outside [0,
// 1].
float Normalize(float value, float start, float end) { return (value - start) / (end - start); }
// Normalises into the input range, then scales into the output range, without clamping: Remap(5,
// 0, 10, 100, 200) = 0.5 · 100 + 100 = 150.
float Remap(float value, float inputStart, float inputEnd, float outputStart, float outputEnd) {
  return (value - inputStart) / (inputEnd - inputStart) * (outputEnd - outputStart) + outputStart;
}
// Subtracts whole periods so the result lands in [min, max): Wrap(370, 0, 360) = 370 −
// 360·floor(1.03) = 10, and Wrap(−10, 0, 360) = −10 − 360·floor(−0.03) = 350.
float Wrap(float value, float min, float max) {
  return value - (max - min) * std::floor((value - min) / (max - min));
}
// The tolerance is EPSILON scaled by the larger magnitude but never below EPSILON itself, so the
// test is absolute for values within ±1 and relative beyond; the int result is 1 for equal, 0
// otherwise.
int FloatEquals(float x, float y) {
  return std::fabs(x - y) <= EPSILON * std::max(1.0f, std::max(std::fabs(x), std::fabs(y)));
}

// ---- Vector2 ------------------------------------------------------------------------------------

Vector2 Vector2Zero() { return {0, 0}; }
Vector2 Vector2One() { return {1, 1}; }
Vector2 Vector2Add(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Vector2AddValue(Vector2 v, float add) { return {v.x + add, v.y + add}; }
Vector2 Vector2Subtract(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Vector2SubtractValue(Vector2 v, float sub) { return {v.x - sub, v.y - sub}; }
float Vector2Length(Vector2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float Vector2LengthSqr(Vector2 v) { return v.x * v.x + v.y * v.y; }
float Vector2DotProduct(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
float Vector2Distance(Vector2 a, Vector2 b) { return Vector2Length(Vector2Subtract(a, b)); }
float Vector2DistanceSqr(Vector2 a, Vector2 b) { return Vector2LengthSqr(Vector2Subtract(a, b)); }
// atan2 of the 2D cross product and the dot product gives the signed angle that turns a onto b, in
// (−π, π], positive for a counter-clockwise turn in a y-up frame; a = (1, 0), b = (0, 1) gives
// atan2(1, 0) = π/2.
float Vector2Angle(Vector2 a, Vector2 b) { return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y); }
Vector2 Vector2Scale(Vector2 v, float scale) { return {v.x * scale, v.y * scale}; }
Vector2 Vector2Multiply(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
Vector2 Vector2Negate(Vector2 v) { return {-v.x, -v.y}; }
Vector2 Vector2Divide(Vector2 a, Vector2 b) { return {a.x / b.x, a.y / b.y}; }
// A zero vector has no direction and is returned unchanged rather than divided by zero.
Vector2 Vector2Normalize(Vector2 v) {
  float len = Vector2Length(v);
  if (len > 0) return {v.x / len, v.y / len};
  return v;
}
// Applies the upper-left 2×2 block and the translation m12, m13, treating v as a point at z = 0
// with w = 1; no perspective divide is done.
Vector2 Vector2Transform(Vector2 v, Matrix m) {
  return {m.m0 * v.x + m.m4 * v.y + m.m12, m.m1 * v.x + m.m5 * v.y + m.m13};
}
Vector2 Vector2Lerp(Vector2 a, Vector2 b, float t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }
// angle is in radians; a positive angle turns counter-clockwise in a y-up frame, so (1, 0) turned
// by π/2 gives (0, 1) up to rounding.
Vector2 Vector2Rotate(Vector2 v, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
// Snaps to target once it is within maxDistance, otherwise steps exactly maxDistance along the
// unit direction: from (0, 0) towards (3, 4) with 2 gives (1.2, 1.6). A negative maxDistance skips
// the snap and moves away from target. Because sq == 0 is tested first, dist is never zero in the
// division.
Vector2 Vector2MoveTowards(Vector2 v, Vector2 target, float maxDistance) {
  Vector2 d = Vector2Subtract(target, v);
  float sq = Vector2LengthSqr(d);
  if (sq == 0 || (maxDistance >= 0 && sq <= maxDistance * maxDistance)) return target;
  float dist = std::sqrt(sq);
  return {v.x + d.x / dist * maxDistance, v.y + d.y / dist * maxDistance};
}
// max is applied last, so on an axis where min exceeds max the result takes max.
Vector2 Vector2Clamp(Vector2 v, Vector2 min, Vector2 max) {
  return {std::min(max.x, std::max(min.x, v.x)), std::min(max.y, std::max(min.y, v.y))};
}
int Vector2Equals(Vector2 a, Vector2 b) { return FloatEquals(a.x, b.x) && FloatEquals(a.y, b.y); }

// ---- Vector3 ------------------------------------------------------------------------------------

Vector3 Vector3Zero() { return {0, 0, 0}; }
Vector3 Vector3One() { return {1, 1, 1}; }
Vector3 Vector3Add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Vector3AddValue(Vector3 v, float add) { return {v.x + add, v.y + add, v.z + add}; }
Vector3 Vector3Subtract(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Vector3SubtractValue(Vector3 v, float sub) { return {v.x - sub, v.y - sub, v.z - sub}; }
Vector3 Vector3Scale(Vector3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
Vector3 Vector3Multiply(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vector3 Vector3CrossProduct(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 Vector3Perpendicular(Vector3 v) {
  // Cross with the cardinal axis least aligned with v.
  float min = std::fabs(v.x);
  Vector3 axis{1, 0, 0};
  // Strict comparisons let x win ties. For v = (0, 0, 1), x and y tie at 0, so x is chosen and the
  // result is (0,0,1)×(1,0,0) = (0, 1, 0). The result is not normalised and is zero only for a
  // zero v.
  if (std::fabs(v.y) < min) {
    min = std::fabs(v.y);
    axis = {0, 1, 0};
  }
  if (std::fabs(v.z) < min) axis = {0, 0, 1};
  return Vector3CrossProduct(v, axis);
}
// Length and LengthSqr share Dot3; the squared form avoids the sqrt where only comparisons are
// needed.
float Vector3Length(Vector3 v) { return std::sqrt(Dot3(v, v)); }
float Vector3LengthSqr(Vector3 v) { return Dot3(v, v); }
float Vector3DotProduct(Vector3 a, Vector3 b) { return Dot3(a, b); }
float Vector3Distance(Vector3 a, Vector3 b) { return Vector3Length(Vector3Subtract(a, b)); }
float Vector3DistanceSqr(Vector3 a, Vector3 b) { return Vector3LengthSqr(Vector3Subtract(a, b)); }
// atan2 of |a×b| and a·b gives the unsigned angle in [0, π] without normalising either vector, and
// it stays accurate near 0 and π, where acos of a normalised dot product loses precision.
float Vector3Angle(Vector3 a, Vector3 b) {
  return std::atan2(Vector3Length(Vector3CrossProduct(a, b)), Dot3(a, b));
}
Vector3 Vector3Negate(Vector3 v) { return {-v.x, -v.y, -v.z}; }
Vector3 Vector3Divide(Vector3 a, Vector3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
// A zero length returns v, which is then the zero vector; otherwise one reciprocal is multiplied
// into all three components.
Vector3 Vector3Normalize(Vector3 v) {
  float len = Vector3Length(v);
  if (len != 0) {
    float inv = 1.0f / len;
    return {v.x * inv, v.y * inv, v.z * inv};
  }
  return v;
}
// Component of a along b: b scaled by (a·b)/(b·b), so b need not be unit. For a = (2, 3, 0) and b
// = (0, 2, 0) this gives (0, 3, 0), and Vector3Reject leaves (2, 0, 0).
Vector3 Vector3Project(Vector3 a, Vector3 b) { return Vector3Scale(b, Dot3(a, b) / Dot3(b, b)); }
Vector3 Vector3Reject(Vector3 a, Vector3 b) { return Vector3Subtract(a, Vector3Project(a, b)); }
// Gram–Schmidt by cross products: v1 is normalised, vn is the unit normal of the plane of v1 and
// v2, and vn×v1 is a unit vector in that plane, perpendicular to v1 and on v2's side. Both
// pointers are dereferenced and must be non-null.
void Vector3OrthoNormalize(Vector3* v1, Vector3* v2) {
  *v1 = Vector3Normalize(*v1);
  Vector3 vn = Vector3Normalize(Vector3CrossProduct(*v1, *v2));
  *v2 = Vector3CrossProduct(vn, *v1);
}
// Transforms a point with w = 1: the translation m12–m14 is added and the bottom row is ignored.
// Projective matrices need QuaternionTransform and a divide, as in Vector3Unproject.
Vector3 Vector3Transform(Vector3 v, Matrix m) {
  return {m.m0 * v.x + m.m4 * v.y + m.m8 * v.z + m.m12, m.m1 * v.x + m.m5 * v.y + m.m9 * v.z + m.m13,
          m.m2 * v.x + m.m6 * v.y + m.m10 * v.z + m.m14};
}
// A zero quaternion returns v unchanged. The three rows are the rotation matrix of q v q*,
// expanded so that no matrix is built. q is expected to be unit, because a non-unit q also scales
// v by its squared length.
Vector3 Vector3RotateByQuaternion(Vector3 v, Quaternion q) {
  if (QuaternionIsZero(q)) return v;
  float x = q.x, y = q.y, z = q.z, w = q.w;
  return {
      v.x * (x * x + w * w - y * y - z * z) + v.y * (2 * x * y - 2 * w * z) + v.z * (2 * x * z + 2 * w * y),
      v.x * (2 * w * z + 2 * x * y) + v.y * (w * w - x * x + y * y - z * z) + v.z * (-2 * w * x + 2 * y * z),
      v.x * (-2 * w * y + 2 * x * z) + v.y * (2 * w * x + 2 * y * z) + v.z * (w * w - x * x - y * y + z * z),
  };
}
// angle is in radians; a zero axis yields the identity quaternion, so v comes back unchanged.
Vector3 Vector3RotateByAxisAngle(Vector3 v, Vector3 axis, float angle) {
  return Vector3RotateByQuaternion(v, QuaternionFromAxisAngle(axis, angle));
}
// Same rule as Vector2MoveTowards: snap when the target is within reach, otherwise take a step of
// exactly maxDistance along the unit direction.
Vector3 Vector3MoveTowards(Vector3 v, Vector3 target, float maxDistance) {
  Vector3 d = Vector3Subtract(target, v);
  float sq = Vector3LengthSqr(d);
  if (sq == 0 || (maxDistance >= 0 && sq <= maxDistance * maxDistance)) return target;
  float dist = std::sqrt(sq);
  return Vector3Add(v, Vector3Scale(d, maxDistance / dist));
}
Vector3 Vector3Lerp(Vector3 a, Vector3 b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
// n should be unit: twice v's projection on n is subtracted, so v = (1, −1, 0) with n = (0, 1, 0)
// gives (1, 1, 0).
Vector3 Vector3Reflect(Vector3 v, Vector3 n) { return Vector3Subtract(v, Vector3Scale(n, 2 * Dot3(v, n))); }
Vector3 Vector3Min(Vector3 a, Vector3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vector3 Vector3Max(Vector3 a, Vector3 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
// Returns weights (u, v, w) for a, b, c such that u·a + v·b + w·c is p projected into the
// triangle's plane; they sum to 1 by construction. For p = b, v2 equals v0, so y = (d11·d00 −
// d01²)/denom = 1 and z = 0, giving (0, 1, 0).
Vector3 Vector3Barycenter(Vector3 p, Vector3 a, Vector3 b, Vector3 c) {
  Vector3 v0 = Vector3Subtract(b, a), v1 = Vector3Subtract(c, a), v2 = Vector3Subtract(p, a);
  float d00 = Dot3(v0, v0), d01 = Dot3(v0, v1), d11 = Dot3(v1, v1), d20 = Dot3(v2, v0), d21 = Dot3(v2, v1);
  float denom = d00 * d11 - d01 * d01;
  float y = (d11 * d20 - d01 * d21) / denom;
  float z = (d00 * d21 - d01 * d20) / denom;
  return {1.0f - (z + y), y, z};
}
// MatrixMultiply(view, projection) is projection·view, with the view acting first. Its inverse
// takes the NDC point source back to world space, and dividing by the homogeneous w removes the
// perspective scaling.
Vector3 Vector3Unproject(Vector3 source, Matrix projection, Matrix view) {
  Matrix inv = MatrixInvert(MatrixMultiply(view, projection));
  Quaternion q = QuaternionTransform({source.x, source.y, source.z, 1.0f}, inv);
  return {q.x / q.w, q.y / q.w, q.z / q.w};
}
// Component-wise reciprocal: (2, 4, 0.5) gives (0.5, 0.25, 2).
Vector3 Vector3Invert(Vector3 v) { return {1.0f / v.x, 1.0f / v.y, 1.0f / v.z}; }
Vector3 Vector3Clamp(Vector3 v, Vector3 min, Vector3 max) {
  return {std::min(max.x, std::max(min.x, v.x)), std::min(max.y, std::max(min.y, v.y)),
          std::min(max.z, std::max(min.z, v.z))};
}
int Vector3Equals(Vector3 a, Vector3 b) {
  return FloatEquals(a.x, b.x) && FloatEquals(a.y, b.y) && FloatEquals(a.z, b.z);
}

// ---- Vector4 ------------------------------------------------------------------------------------

Vector4 Vector4Zero() { return {0, 0, 0, 0}; }
Vector4 Vector4One() { return {1, 1, 1, 1}; }
Vector4 Vector4Add(Vector4 a, Vector4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector4 Vector4Subtract(Vector4 a, Vector4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vector4 Vector4Scale(Vector4 v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
float Vector4DotProduct(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
float Vector4LengthSqr(Vector4 v) { return Vector4DotProduct(v, v); }
float Vector4Length(Vector4 v) { return std::sqrt(Vector4LengthSqr(v)); }
// A zero vector is returned as it is, avoiding the division by zero.
Vector4 Vector4Normalize(Vector4 v) {
  float len = Vector4Length(v);
  if (len > 0) return Vector4Scale(v, 1.0f / len);
  return v;
}
Vector4 Vector4Lerp(Vector4 a, Vector4 b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)};
}
int Vector4Equals(Vector4 a, Vector4 b) {
  return FloatEquals(a.x, b.x) && FloatEquals(a.y, b.y) && FloatEquals(a.z, b.z) && FloatEquals(a.w, b.w);
}

// ---- Matrix -------------------------------------------------------------------------------------

std::array<float, 16> MatrixToFloatV(Matrix m) {
  // Fields are listed by name from m0 to m15, so index i holds mi and, in the file's layout, a[c*4
  // + r] is row r of column c.
  return {m.m0, m.m1, m.m2,  m.m3,  m.m4,  m.m5,  m.m6,  m.m7,
          m.m8, m.m9, m.m10, m.m11, m.m12, m.m13, m.m14, m.m15};
}

// Reads 16 consecutive floats in the order MatrixToFloatV writes them, so the two round-trip; v
// must point to at least 16 floats.
Matrix MatrixFromFloatV(const float* v) {
  Matrix m;
  m.m0 = v[0], m.m1 = v[1], m.m2 = v[2], m.m3 = v[3];
  m.m4 = v[4], m.m5 = v[5], m.m6 = v[6], m.m7 = v[7];
  m.m8 = v[8], m.m9 = v[9], m.m10 = v[10], m.m11 = v[11];
  m.m12 = v[12], m.m13 = v[13], m.m14 = v[14], m.m15 = v[15];
  return m;
}

namespace {

// The 2×2 minors of a column-major matrix that both the determinant and the inverse are built
// from (Laplace expansion): s of the first two rows, c of the last two.
struct Minors {
  // s0…s5 are the 2×2 determinants of rows 0 and 1 over the column pairs (0,1), (0,2), (0,3),
  // (1,2), (1,3), (2,3). c5…c0 are those of rows 2 and 3 over the same pairs, with c5 for (2,3)
  // down to c0 for (0,1).
  float s0, s1, s2, s3, s4, s5;
  float c0, c1, c2, c3, c4, c5;
  // Each upper minor is paired with the lower minor on the complementary columns, e.g. s0 (columns
  // 0,1) with c5 (columns 2,3), with alternating signs. For the identity only s0 and c5 are
  // non-zero and both are 1, so the determinant is 1.
  float Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

Minors minorsOf(const M16& a) {
  // at(r, c) reads row r of column c, so the minors below can be written in ordinary row-column
  // notation.
  auto at = [&](int r, int c) { return a[c * 4 + r]; };
  Minors m;
  m.s0 = at(0, 0) * at(1, 1) - at(1, 0) * at(0, 1);
  m.s1 = at(0, 0) * at(1, 2) - at(1, 0) * at(0, 2);
  m.s2 = at(0, 0) * at(1, 3) - at(1, 0) * at(0, 3);
  m.s3 = at(0, 1) * at(1, 2) - at(1, 1) * at(0, 2);
  m.s4 = at(0, 1) * at(1, 3) - at(1, 1) * at(0, 3);
  m.s5 = at(0, 2) * at(1, 3) - at(1, 2) * at(0, 3);
  m.c5 = at(2, 2) * at(3, 3) - at(3, 2) * at(2, 3);
  m.c4 = at(2, 1) * at(3, 3) - at(3, 1) * at(2, 3);
  m.c3 = at(2, 1) * at(3, 2) - at(3, 1) * at(2, 2);
  m.c2 = at(2, 0) * at(3, 3) - at(3, 0) * at(2, 3);
  m.c1 = at(2, 0) * at(3, 2) - at(3, 0) * at(2, 2);
  m.c0 = at(2, 0) * at(3, 1) - at(3, 0) * at(2, 1);
  return m;
}

}  // namespace

// Uses the same twelve minors that MatrixInvert builds its cofactors from.
float MatrixDeterminant(Matrix mat) { return minorsOf(MatrixToFloatV(mat)).Determinant(); }

// Sum of the diagonal m0, m5, m10 and m15, including the projective element.
float MatrixTrace(Matrix m) { return m.m0 + m.m5 + m.m10 + m.m15; }

Matrix MatrixTranspose(Matrix m) {
  // t at row r, column c receives a's element at row c, column r, which swaps rows and columns.
  M16 a = MatrixToFloatV(m), t{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[c * 4 + r] = a[r * 4 + c];
  return MatrixFromFloatV(t.data());
}

// Adjugate over determinant: each b[r][c] is a cofactor built from the shared minors and scaled by
// 1/det. The input must be invertible. For the identity, det is 1 and b comes out as the identity.
Matrix MatrixInvert(Matrix mat) {
  M16 a = MatrixToFloatV(mat);
  auto at = [&](int r, int c) { return a[c * 4 + r]; };
  const Minors m = minorsOf(a);
  const auto [s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5] = m;
  float inv = 1.0f / m.Determinant();
  // b is kept row-first for readability and is copied into column order below.
  float b[4][4];  // b[r][c]
  b[0][0] = (at(1, 1) * c5 - at(1, 2) * c4 + at(1, 3) * c3) * inv;
  b[0][1] = (-at(0, 1) * c5 + at(0, 2) * c4 - at(0, 3) * c3) * inv;
  b[0][2] = (at(3, 1) * s5 - at(3, 2) * s4 + at(3, 3) * s3) * inv;
  b[0][3] = (-at(2, 1) * s5 + at(2, 2) * s4 - at(2, 3) * s3) * inv;
  b[1][0] = (-at(1, 0) * c5 + at(1, 2) * c2 - at(1, 3) * c1) * inv;
  b[1][1] = (at(0, 0) * c5 - at(0, 2) * c2 + at(0, 3) * c1) * inv;
  b[1][2] = (-at(3, 0) * s5 + at(3, 2) * s2 - at(3, 3) * s1) * inv;
  b[1][3] = (at(2, 0) * s5 - at(2, 2) * s2 + at(2, 3) * s1) * inv;
  b[2][0] = (at(1, 0) * c4 - at(1, 1) * c2 + at(1, 3) * c0) * inv;
  b[2][1] = (-at(0, 0) * c4 + at(0, 1) * c2 - at(0, 3) * c0) * inv;
  b[2][2] = (at(3, 0) * s4 - at(3, 1) * s2 + at(3, 3) * s0) * inv;
  b[2][3] = (-at(2, 0) * s4 + at(2, 1) * s2 - at(2, 3) * s0) * inv;
  b[3][0] = (-at(1, 0) * c3 + at(1, 1) * c1 - at(1, 2) * c0) * inv;
  b[3][1] = (at(0, 0) * c3 - at(0, 1) * c1 + at(0, 2) * c0) * inv;
  b[3][2] = (-at(3, 0) * s3 + at(3, 1) * s1 - at(3, 2) * s0) * inv;
  b[3][3] = (at(2, 0) * s3 - at(2, 1) * s1 + at(2, 2) * s0) * inv;
  M16 out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = b[r][c];
  return MatrixFromFloatV(out.data());
}

// The ones sit at positions 0, 5, 10 and 15 of the initializer. These form the diagonal whatever
// order the fields are declared in, because the identity is its own transpose.
Matrix MatrixIdentity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix MatrixAdd(Matrix a, Matrix b) {
  M16 x = MatrixToFloatV(a), y = MatrixToFloatV(b);
  for (int i = 0; i < 16; ++i) x[i] += y[i];
  return MatrixFromFloatV(x.data());
}

Matrix MatrixSubtract(Matrix a, Matrix b) {
  M16 x = MatrixToFloatV(a), y = MatrixToFloatV(b);
  for (int i = 0; i < 16; ++i) x[i] -= y[i];
  return MatrixFromFloatV(x.data());
}

// Each output element at row `row` of column c is right's row `row` dotted with left's column c.
// MatrixMultiply(MatrixScale(2,2,2), MatrixTranslate(1,0,0)) maps (1,0,0) to (3,0,0): it is scaled
// to 2 and then moved by 1.
Matrix MatrixMultiply(Matrix left, Matrix right) {
  // Column algebra: result = right · left, so left acts on a point first.
  M16 l = MatrixToFloatV(left), r = MatrixToFloatV(right), out{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += r[k * 4 + row] * l[c * 4 + k];
      out[c * 4 + row] = s;
    }
  return MatrixFromFloatV(out.data());
}

// The translation sits in column 3 (m12, m13, m14), which Vector3Transform adds to every point.
Matrix MatrixTranslate(float x, float y, float z) {
  Matrix m = MatrixIdentity();
  m.m12 = x, m.m13 = y, m.m14 = z;
  return m;
}

// Rotation matrix about an arbitrary axis, in column order. The axis is normalised first, so its
// length does not matter. angle is in radians and turns right-handed about the axis.
Matrix MatrixRotate(Vector3 axis, float angle) {
  Vector3 a = Vector3Normalize(axis);
  float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
  Matrix m = MatrixIdentity();
  m.m0 = a.x * a.x * t + c;
  m.m1 = a.y * a.x * t + a.z * s;
  m.m2 = a.z * a.x * t - a.y * s;
  m.m4 = a.x * a.y * t - a.z * s;
  m.m5 = a.y * a.y * t + c;
  m.m6 = a.z * a.y * t + a.x * s;
  m.m8 = a.x * a.z * t + a.y * s;
  m.m9 = a.y * a.z * t - a.x * s;
  m.m10 = a.z * a.z * t + c;
  return m;
}

// Column 1 becomes (0, c, s) and column 2 becomes (0, −s, c), so y′ = c·y − s·z and z′ = s·y +
// c·z, a right-handed turn about X.
Matrix MatrixRotateX(float angle) {
  Matrix m = MatrixIdentity();
  float c = std::cos(angle), s = std::sin(angle);
  m.m5 = c, m.m6 = s, m.m9 = -s, m.m10 = c;
  return m;
}

// Column 0 becomes (c, 0, −s) and column 2 becomes (s, 0, c), so x′ = c·x + s·z and z′ = −s·x +
// c·z.
Matrix MatrixRotateY(float angle) {
  Matrix m = MatrixIdentity();
  float c = std::cos(angle), s = std::sin(angle);
  m.m0 = c, m.m2 = -s, m.m8 = s, m.m10 = c;
  return m;
}

Matrix MatrixRotateZ(float angle) {
  Matrix m = MatrixIdentity();
  float c = std::cos(angle), s = std::sin(angle);
  m.m0 = c, m.m1 = s, m.m4 = -s, m.m5 = c;
  return m;
}

// Given MatrixMultiply's order, the inner call yields Y·X and the outer call Z·(Y·X), so a point
// is turned about X first, then Y, then Z.
Matrix MatrixRotateXYZ(Vector3 angle) {
  return MatrixMultiply(MatrixMultiply(MatrixRotateX(angle.x), MatrixRotateY(angle.y)),
                        MatrixRotateZ(angle.z));
}

Matrix MatrixScale(float x, float y, float z) {
  Matrix m = MatrixIdentity();
  m.m0 = x, m.m5 = y, m.m10 = z;
  return m;
}

// OpenGL-style clip matrix, computed in double and narrowed to float. Eye-space z = −near maps to
// NDC −1 and z = −far to +1. m11 = −1 makes clip w equal −z, so the perspective divide shrinks
// distant points.
Matrix MatrixFrustum(double left, double right, double bottom, double top, double nearPlane,
                     double farPlane) {
  double rl = right - left, tb = top - bottom, fn = farPlane - nearPlane;
  Matrix m{};
  m.m0 = static_cast<float>(nearPlane * 2.0 / rl);
  m.m5 = static_cast<float>(nearPlane * 2.0 / tb);
  m.m8 = static_cast<float>((right + left) / rl);
  m.m9 = static_cast<float>((top + bottom) / tb);
  m.m10 = static_cast<float>(-(farPlane + nearPlane) / fn);
  m.m11 = -1.0f;
  m.m14 = static_cast<float>(-(farPlane * nearPlane * 2.0) / fn);
  return m;
}

// fovY is the full vertical angle in radians. The near plane's half height is near·tan(fovY/2) and
// its half width follows from aspect: fovY = π/2, near 1 and aspect 16/9 give top 1 and right ≈
// 1.78.
Matrix MatrixPerspective(double fovY, double aspect, double nearPlane, double farPlane) {
  double top = nearPlane * std::tan(fovY * 0.5);
  double right = top * aspect;
  return MatrixFrustum(-right, right, -top, top, nearPlane, farPlane);
}

// Maps the eye-space box [left, right] × [bottom, top] × [−near, −far] linearly onto the NDC cube.
// z is negated, so farther points get larger depth: z = −near gives −1 and z = −far gives +1.
Matrix MatrixOrtho(double left, double right, double bottom, double top, double nearPlane, double farPlane) {
  double rl = right - left, tb = top - bottom, fn = farPlane - nearPlane;
  Matrix m = MatrixIdentity();
  m.m0 = static_cast<float>(2.0 / rl);
  m.m5 = static_cast<float>(2.0 / tb);
  m.m10 = static_cast<float>(-2.0 / fn);
  m.m12 = static_cast<float>(-(left + right) / rl);
  m.m13 = static_cast<float>(-(top + bottom) / tb);
  m.m14 = static_cast<float>(-(farPlane + nearPlane) / fn);
  return m;
}

// vz points from target to eye, so the camera looks down its own −Z. vx = up × vz is its right and
// vy its true up. up must not be parallel to the view direction, or vx and vy come out zero.
Matrix MatrixLookAt(Vector3 eye, Vector3 target, Vector3 up) {
  Vector3 vz = Vector3Normalize(Vector3Subtract(eye, target));
  Vector3 vx = Vector3Normalize(Vector3CrossProduct(up, vz));
  Vector3 vy = Vector3CrossProduct(vz, vx);
  Matrix m = MatrixIdentity();
  // Rows of the rotation are the camera axes; the translation moves the eye to the origin.
  m.m0 = vx.x, m.m4 = vx.y, m.m8 = vx.z, m.m12 = -Dot3(vx, eye);
  m.m1 = vy.x, m.m5 = vy.y, m.m9 = vy.z, m.m13 = -Dot3(vy, eye);
  m.m2 = vz.x, m.m6 = vz.y, m.m10 = vz.z, m.m14 = -Dot3(vz, eye);
  return m;
}

// The translation is read straight from column 3, and the scale is each basis column's length. The
// rotation is built from the columns divided by those signed lengths, and any collapsed axis is
// rebuilt from the surviving ones. All three pointers are written and must be non-null.
void MatrixDecompose(Matrix mat, Vector3* translation, Quaternion* rotation, Vector3* scale) {
  M16 a = MatrixToFloatV(mat);
  *translation = {mat.m12, mat.m13, mat.m14};
  Vector3 cols[3] = {Col(a, 0), Col(a, 1), Col(a, 2)};
  float len[3] = {Vector3Length(cols[0]), Vector3Length(cols[1]), Vector3Length(cols[2])};
  // A mirroring matrix has a negative determinant; no rotation can express that, so one scale
  // takes the sign (x by convention) and its column flips with it.
  float det = Dot3(cols[0], Vector3CrossProduct(cols[1], cols[2]));
  if (det < 0) len[0] = -len[0];
  *scale = {len[0], len[1], len[2]};

  // A column shorter than kTiny counts as collapsed and gives no direction; fabs is needed because
  // len[0] may be negative. Dividing by a negative len[0] flips column 0, so the basis stays
  // right-handed.
  constexpr float kTiny = 1e-12f;
  Vector3 u[3];
  bool ok[3];
  for (int i = 0; i < 3; ++i) {
    ok[i] = std::fabs(len[i]) > kTiny;
    u[i] = ok[i] ? Vector3Scale(cols[i], 1.0f / len[i]) : Vector3{0, 0, 0};
  }
  int good = ok[0] + ok[1] + ok[2];
  if (good == 3) {
    // nothing to rebuild
  } else if (good == 2) {
    // One collapsed axis: the other two fix it (right-handed).
    if (!ok[0]) u[0] = Vector3Normalize(Vector3CrossProduct(u[1], u[2]));
    if (!ok[1]) u[1] = Vector3Normalize(Vector3CrossProduct(u[2], u[0]));
    if (!ok[2]) u[2] = Vector3Normalize(Vector3CrossProduct(u[0], u[1]));
  } else if (good == 1) {
    // Only axis i survives, so a perpendicular unit vector and the cross product complete the
    // basis. They are placed cyclically so that u[i]×u[i+1] = u[i+2]. With only y = (0,1,0)
    // surviving, p = (0,0,−1) goes to u[2] and q = (−1,0,0) to u[0].
    int i = ok[0] ? 0 : (ok[1] ? 1 : 2);
    Vector3 p = Vector3Normalize(Vector3Perpendicular(u[i]));
    Vector3 q = Vector3CrossProduct(u[i], p);
    u[(i + 1) % 3] = p;
    u[(i + 2) % 3] = q;
  } else {
    // Every axis is collapsed and no direction is left, so the rotation falls back to the
    // identity.
    u[0] = {1, 0, 0}, u[1] = {0, 1, 0}, u[2] = {0, 0, 1};
  }
  // The basis goes into the columns of an otherwise zero matrix with r[15] = 1, and
  // QuaternionFromMatrix reads only its upper 3×3.
  M16 r{};
  SetCol(r, 0, u[0]);
  SetCol(r, 1, u[1]);
  SetCol(r, 2, u[2]);
  r[15] = 1;
  *rotation = QuaternionFromMatrix(MatrixFromFloatV(r.data()));
}

// ---- Quaternion ---------------------------------------------------------------------------------

bool QuaternionIsZero(Quaternion q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0; }
// Quaternion operations that match 4-vector arithmetic reuse the Vector4 functions directly.
Quaternion QuaternionAdd(Quaternion a, Quaternion b) { return Vector4Add(a, b); }
Quaternion QuaternionAddValue(Quaternion q, float v) { return {q.x + v, q.y + v, q.z + v, q.w + v}; }
Quaternion QuaternionSubtract(Quaternion a, Quaternion b) { return Vector4Subtract(a, b); }
Quaternion QuaternionSubtractValue(Quaternion q, float v) { return {q.x - v, q.y - v, q.z - v, q.w - v}; }
Quaternion QuaternionIdentity() { return {0, 0, 0, 1}; }
float QuaternionLength(Quaternion q) { return Vector4Length(q); }
Quaternion QuaternionNormalize(Quaternion q) { return Vector4Normalize(q); }
// The conjugate is divided by the squared length, so a unit q gives its conjugate; a zero q is
// returned unchanged.
Quaternion QuaternionInvert(Quaternion q) {
  float sq = Vector4LengthSqr(q);
  if (sq == 0) return q;
  float inv = 1.0f / sq;
  return {-q.x * inv, -q.y * inv, -q.z * inv, q.w * inv};
}
// Hamilton product a·b. Because Vector3RotateByQuaternion computes q v q*, rotating by the result
// applies b first and then a.
Quaternion QuaternionMultiply(Quaternion a, Quaternion b) {
  return {
      a.x * b.w + a.w * b.x + a.y * b.z - a.z * b.y,
      a.y * b.w + a.w * b.y + a.z * b.x - a.x * b.z,
      a.z * b.w + a.w * b.z + a.x * b.y - a.y * b.x,
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
  };
}
Quaternion QuaternionScale(Quaternion q, float mul) { return Vector4Scale(q, mul); }
// Component-wise division, not multiplication by an inverse quaternion.
Quaternion QuaternionDivide(Quaternion a, Quaternion b) {
  return {a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w};
}
// A plain component lerp, whose result between the ends is generally not unit length; Nlerp below
// normalises it.
Quaternion QuaternionLerp(Quaternion a, Quaternion b, float t) { return Vector4Lerp(a, b, t); }
Quaternion QuaternionNlerp(Quaternion a, Quaternion b, float t) {
  return QuaternionNormalize(Vector4Lerp(a, b, t));
}

// Inputs are expected to be unit. When the dot is negative, b is negated so that the shorter arc
// is taken. Above 0.95 (half-angle under about 18°) the sine ratios lose precision and Nlerp is
// used; otherwise the sin-weighted blend is returned.
Quaternion QuaternionSlerp(Quaternion a, Quaternion b, float t) {
  // The ends are returned as given so that an animation holding its first or last keyframe shows
  // exactly that keyframe, not a re-normalised or sign-flipped copy of it.
  if (t == 0.0f) return a;
  if (t == 1.0f) return b;
  float cosHalf = Vector4DotProduct(a, b);
  Quaternion end = b;
  if (cosHalf < 0) {  // take the shorter arc
    end = Vector4Scale(b, -1.0f);
    cosHalf = -cosHalf;
  }
  // A dot of 1 or more means a and the chosen end coincide, so a is returned; this also keeps acos
  // below within its domain.
  if (cosHalf >= 1.0f) return a;
  if (cosHalf > 0.95f) return QuaternionNlerp(a, end, t);
  float half = std::acos(cosHalf);
  float sinHalf = std::sqrt(1.0f - cosHalf * cosHalf);
  if (std::fabs(sinHalf) < EPSILON) return Vector4Scale(Vector4Add(a, end), 0.5f);
  float ra = std::sin((1 - t) * half) / sinHalf;
  float rb = std::sin(t * half) / sinHalf;
  return Vector4Add(Vector4Scale(a, ra), Vector4Scale(end, rb));
}

// from and to are expected to be unit. (from×to, 1 + cos θ) equals 2cos(θ/2)·(sin(θ/2)·axis,
// cos(θ/2)), so normalising it gives the rotation by θ. From (1,0,0) to (0,1,0) this gives
// (0,0,1,1), which normalises to (0, 0, 0.707, 0.707), a quarter turn about Z.
Quaternion QuaternionFromVector3ToVector3(Vector3 from, Vector3 to) {
  float c = Dot3(from, to);
  Vector3 x = Vector3CrossProduct(from, to);
  // Half-way quaternion: (axis·sinθ, 1 + cosθ) normalised.
  return QuaternionNormalize({x.x, x.y, x.z, 1.0f + c});
}

// Only the upper 3×3 is read. For a unit rotation each f equals 4·(component)² − 1, so bv = sqrt(f
// + 1)/2 is the largest component's magnitude, and mult = 1/(4·bv) recovers the other components
// from off-diagonal sums and differences. For the identity, fw = 3 wins, bv = 1 and q = (0, 0, 0,
// 1).
Quaternion QuaternionFromMatrix(Matrix m) {
  // Pick the largest of w, x, y, z from the trace combinations so the division is well conditioned.
  float fw = m.m0 + m.m5 + m.m10;
  float fx = m.m0 - m.m5 - m.m10;
  float fy = m.m5 - m.m0 - m.m10;
  float fz = m.m10 - m.m0 - m.m5;
  int big = 0;
  float fb = fw;
  if (fx > fb) fb = fx, big = 1;
  if (fy > fb) fb = fy, big = 2;
  if (fz > fb) fb = fz, big = 3;
  float bv = std::sqrt(fb + 1.0f) * 0.5f;
  float mult = 0.25f / bv;
  Quaternion q{};
  switch (big) {
    case 0:
      q = {(m.m6 - m.m9) * mult, (m.m8 - m.m2) * mult, (m.m1 - m.m4) * mult, bv};
      break;
    case 1:
      q = {bv, (m.m1 + m.m4) * mult, (m.m8 + m.m2) * mult, (m.m6 - m.m9) * mult};
      break;
    case 2:
      q = {(m.m1 + m.m4) * mult, bv, (m.m6 + m.m9) * mult, (m.m8 - m.m2) * mult};
      break;
    default:
      q = {(m.m8 + m.m2) * mult, (m.m6 + m.m9) * mult, bv, (m.m1 - m.m4) * mult};
      break;
  }
  return QuaternionNormalize(q);
}

// The unit-quaternion rotation matrix is written into the column-major fields, e.g. m1 = 2(xy +
// wz) is row 1 of column 0, and the translation stays zero. A zero quaternion gives the identity.
// Other quaternions are not normalised first.
Matrix QuaternionToMatrix(Quaternion q) {
  Matrix m = MatrixIdentity();
  if (QuaternionIsZero(q)) return m;
  float a2 = q.x * q.x, b2 = q.y * q.y, c2 = q.z * q.z;
  float ac = q.x * q.z, ab = q.x * q.y, bc = q.y * q.z;
  float ad = q.w * q.x, bd = q.w * q.y, cd = q.w * q.z;
  m.m0 = 1 - 2 * (b2 + c2);
  m.m1 = 2 * (ab + cd);
  m.m2 = 2 * (ac - bd);
  m.m4 = 2 * (ab - cd);
  m.m5 = 1 - 2 * (a2 + c2);
  m.m6 = 2 * (bc + ad);
  m.m8 = 2 * (ac + bd);
  m.m9 = 2 * (bc - ad);
  m.m10 = 1 - 2 * (a2 + b2);
  return m;
}

// angle is in radians, and a zero-length axis gives the identity. With axis (0, 0, 2) and angle π,
// the axis normalises to (0, 0, 1) and the result is about (0, 0, 1, 0).
Quaternion QuaternionFromAxisAngle(Vector3 axis, float angle) {
  if (Vector3Length(axis) == 0) return QuaternionIdentity();
  Vector3 a = Vector3Normalize(axis);
  float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
  return QuaternionNormalize({a.x * s, a.y * s, a.z * s, c});
}

// q is normalised only when |w| exceeds 1, the case that would put acos outside its domain. The
// angle lies in [0, 2π], and den = sin(angle/2) is the length the axis is divided by. Both
// pointers must be non-null.
void QuaternionToAxisAngle(Quaternion q, Vector3* outAxis, float* outAngle) {
  if (std::fabs(q.w) > 1.0f) q = QuaternionNormalize(q);
  float angle = 2.0f * std::acos(q.w);
  float den = std::sqrt(1.0f - q.w * q.w);
  if (den > EPSILON)
    *outAxis = {q.x / den, q.y / den, q.z / den};
  else
    *outAxis = {1, 0, 0};  // no rotation: any axis will do
  *outAngle = angle;
}

// pitch, yaw and roll are in radians about X, Y and Z. The cosines and sines of their half-angles
// are combined into the product of the three single-axis quaternions.
Quaternion QuaternionFromEuler(float pitch, float yaw, float roll) {
  float x0 = std::cos(pitch * 0.5f), x1 = std::sin(pitch * 0.5f);
  float y0 = std::cos(yaw * 0.5f), y1 = std::sin(yaw * 0.5f);
  float z0 = std::cos(roll * 0.5f), z1 = std::sin(roll * 0.5f);
  return {x1 * y0 * z0 - x0 * y1 * z1, x0 * y1 * z0 + x1 * y0 * z1, x0 * y0 * z1 - x1 * y1 * z0,
          x0 * y0 * z0 + x1 * y1 * z1};
}

// Returns the angles about X, Y and Z in radians. The Y term is clamped to [−1, 1] so that
// rounding near ±90° cannot push asin out of its domain.
Vector3 QuaternionToEuler(Quaternion q) {
  float x0 = 2.0f * (q.w * q.x + q.y * q.z), x1 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  float y0 = Clamp(2.0f * (q.w * q.y - q.z * q.x), -1.0f, 1.0f);
  float z0 = 2.0f * (q.w * q.z + q.x * q.y), z1 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  return {std::atan2(x0, x1), std::asin(y0), std::atan2(z0, z1)};
}

// Multiplies q, as a homogeneous 4-vector, by the full matrix including the bottom row; it does
// not rotate anything. Vector3Unproject and GetWorldToScreenEx use it for points that carry a w.
Quaternion QuaternionTransform(Quaternion q, Matrix m) {
  return {m.m0 * q.x + m.m4 * q.y + m.m8 * q.z + m.m12 * q.w,
          m.m1 * q.x + m.m5 * q.y + m.m9 * q.z + m.m13 * q.w,
          m.m2 * q.x + m.m6 * q.y + m.m10 * q.z + m.m14 * q.w,
          m.m3 * q.x + m.m7 * q.y + m.m11 * q.z + m.m15 * q.w};
}

// Both comparisons use FloatEquals' tolerance on each component.
int QuaternionEquals(Quaternion p, Quaternion q) {
  // q and −q are the same rotation.
  return Vector4Equals(p, q) || Vector4Equals(p, Vector4Scale(q, -1.0f));
}

// Builds a basis whose local +Z is −dir, so the rotated object's −Z faces dir; r = up × f becomes
// local X and u = f × r local Y. A dir whose squared length is under 1e-12 gives the identity.
Quaternion QuaternionLookRotation(Vector3 dir, Vector3 up) {
  constexpr float kEps = 1e-12f;
  if (Vector3LengthSqr(dir) < kEps) return QuaternionIdentity();
  Vector3 f = Vector3Normalize(Vector3Negate(dir));
  Vector3 r = Vector3CrossProduct(up, f);
  // When up is parallel to dir, world Z and then world X are tried as the up reference; the two
  // cannot both be parallel to f, so a right vector is found.
  if (Vector3LengthSqr(r) < kEps) {
    r = Vector3CrossProduct({0, 0, 1}, f);
    if (Vector3LengthSqr(r) < kEps) r = Vector3CrossProduct({1, 0, 0}, f);
  }
  r = Vector3Normalize(r);
  Vector3 u = Vector3CrossProduct(f, r);
  M16 a{};
  SetCol(a, 0, r);
  SetCol(a, 1, u);
  SetCol(a, 2, f);
  a[15] = 1;
  return QuaternionNormalize(QuaternionFromMatrix(MatrixFromFloatV(a.data())));
}

// ---- Colour -------------------------------------------------------------------------------------

namespace {
// Clamps to [0, 255] and then truncates, so 255.9 becomes 255 and −3 becomes 0.
unsigned char ToByte(float v) { return static_cast<unsigned char>(Clamp(v, 0.0f, 255.0f)); }
}  // namespace

// alpha is clamped to [0, 1] and truncated after scaling, so 0.5 gives 127, not 128.
Color Fade(Color color, float alpha) {
  alpha = Clamp(alpha, 0.0f, 1.0f);
  return {color.r, color.g, color.b, static_cast<unsigned char>(alpha * 255.0f)};
}
Color ColorAlpha(Color color, float alpha) { return Fade(color, alpha); }
// Packs r into the top byte down to a in the lowest: {255, 0, 0, 255} has the bit pattern
// 0xFF0000FF. GetColor unpacks the same layout.
int ColorToInt(Color c) {
  return static_cast<int>((static_cast<unsigned>(c.r) << 24) | (static_cast<unsigned>(c.g) << 16) |
                          (static_cast<unsigned>(c.b) << 8) | static_cast<unsigned>(c.a));
}
// Each shift brings one byte to the bottom, and the cast keeps only that byte: 0xFF8000FF gives r
// 255, g 128, b 0, a 255.
Color GetColor(unsigned int hex) {
  return {static_cast<unsigned char>(hex >> 24), static_cast<unsigned char>(hex >> 16),
          static_cast<unsigned char>(hex >> 8), static_cast<unsigned char>(hex)};
}
Vector4 ColorNormalize(Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
// Components are scaled back to 0–255 and clamped by ToByte, so values outside [0, 1] saturate.
Color ColorFromNormalized(Vector4 n) {
  return {ToByte(n.x * 255.0f), ToByte(n.y * 255.0f), ToByte(n.z * 255.0f), ToByte(n.w * 255.0f)};
}
// Hue is in degrees in [0, 360); saturation and value are in [0, 1]. Greys and black keep hue and
// saturation at 0. Red (255, 0, 0) gives hue 0. Blue (0, 0, 255) takes the last branch, 4 + 0 = 4,
// times 60, giving 240.
Vector3 ColorToHSV(Color color) {
  Vector4 n = ColorNormalize(color);
  float mn = std::min({n.x, n.y, n.z}), mx = std::max({n.x, n.y, n.z});
  float delta = mx - mn;
  Vector3 hsv{0, 0, mx};
  if (delta < 0.00001f || mx <= 0) return hsv;
  hsv.y = delta / mx;
  if (n.x >= mx)
    hsv.x = (n.y - n.z) / delta;
  else if (n.y >= mx)
    hsv.x = 2.0f + (n.z - n.x) / delta;
  else
    hsv.x = 4.0f + (n.x - n.y) / delta;
  hsv.x *= 60.0f;
  if (hsv.x < 0) hsv.x += 360.0f;
  return hsv;
}
// hue is in degrees, and s and v are in [0, 1]. Channel n uses k = (n + hue/60) mod 6 and t =
// clamp(min(k, 4 − k), 0, 1). For hue 0 and s = v = 1, red has k = 5, t = 0, giving 255; green (k
// = 3) and blue (k = 1) have t = 1, giving 0. Alpha is always 255.
Color ColorFromHSV(float hue, float s, float v) {
  auto channel = [&](float n) {
    float k = std::fmod(n + hue / 60.0f, 6.0f);
    float t = std::max(0.0f, std::min({k, 4.0f - k, 1.0f}));
    return static_cast<unsigned char>((v - v * s * t) * 255.0f);
  };
  return {channel(5), channel(3), channel(1), 255};
}
// Per-channel integer multiply: 200 tinted by 128 gives 200·128/255 = 100, truncated.
Color ColorTint(Color c, Color t) {
  auto mul = [](unsigned char a, unsigned char b) { return static_cast<unsigned char>(a * b / 255); };
  return {mul(c.r, t.r), mul(c.g, t.g), mul(c.b, t.b), mul(c.a, t.a)};
}
// factor is clamped to [−1, 1]. Negative factors scale towards black and positive ones move
// towards white. A channel of 100 gives 155·0.5 + 100 = 177 with 0.5, and 50 with −0.5. Alpha is
// kept.
Color ColorBrightness(Color color, float factor) {
  factor = Clamp(factor, -1.0f, 1.0f);
  auto ch = [&](unsigned char v) {
    float f = v;
    f = factor < 0 ? f * (1.0f + factor) : (255.0f - f) * factor + f;
    return static_cast<unsigned char>(f);
  };
  return {ch(color.r), ch(color.g), ch(color.b), color.a};
}
// src is tinted first and then composited over dst: outA = sa + da(1 − sa), and each channel is
// the alpha-weighted mix divided by outA. A fully transparent src keeps dst's colour channels;
// when both are transparent the result is {0, 0, 0, 0}.
Color ColorAlphaBlend(Color dst, Color src, Color tint) {
  src = ColorTint(src, tint);
  float sa = src.a / 255.0f, da = dst.a / 255.0f;
  float outA = sa + da * (1.0f - sa);
  if (outA <= 0) return {0, 0, 0, 0};
  auto ch = [&](unsigned char s, unsigned char d) { return ToByte((s * sa + d * da * (1.0f - sa)) / outA); };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), ToByte(outA * 255.0f)};
}
// f is clamped and the channels are truncated, so halfway between 0 and 255 gives 127.
Color ColorLerp(Color a, Color b, float f) {
  f = Clamp(f, 0.0f, 1.0f);
  auto ch = [&](unsigned char x, unsigned char y) {
    return static_cast<unsigned char>((1.0f - f) * x + f * y);
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}
bool ColorIsEqual(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// ---- Rectangles and 2D collision ----------------------------------------------------------------

bool CheckCollisionRecs(Rectangle a, Rectangle b) {
  // The comparisons are strict, so rectangles that only share an edge do not collide: for
  // {0,0,10,10} and {10,0,5,5}, the test 0 + 10 > 10 fails.
  return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}
bool CheckCollisionCircles(Vector2 c1, float r1, Vector2 c2, float r2) {
  // Touching circles count as colliding, and squared distances avoid a sqrt.
  return Vector2DistanceSqr(c1, c2) <= (r1 + r2) * (r1 + r2);
}
bool CheckCollisionCircleRec(Vector2 c, float radius, Rectangle rec) {
  // The centre is clamped into the rectangle to find its nearest point; a centre inside gives
  // distance 0 and always collides.
  float nx = Clamp(c.x, rec.x, rec.x + rec.width);
  float ny = Clamp(c.y, rec.y, rec.y + rec.height);
  float dx = c.x - nx, dy = c.y - ny;
  return dx * dx + dy * dy <= radius * radius;
}
bool CheckCollisionPointRec(Vector2 p, Rectangle r) {
  // The test is half-open: the left and top edges are inside and the right and bottom edges are
  // not, so two adjacent rectangles never both contain a point.
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}
bool CheckCollisionPointCircle(Vector2 p, Vector2 c, float radius) {
  return Vector2DistanceSqr(p, c) <= radius * radius;
}
bool CheckCollisionPointTriangle(Vector2 p, Vector2 p1, Vector2 p2, Vector2 p3) {
  // a, b and c are p's barycentric weights, and either winding works because d's sign divides out.
  // The strict tests leave points on edges and corners outside.
  float d = (p2.y - p3.y) * (p1.x - p3.x) + (p3.x - p2.x) * (p1.y - p3.y);
  float a = ((p2.y - p3.y) * (p.x - p3.x) + (p3.x - p2.x) * (p.y - p3.y)) / d;
  float b = ((p3.y - p1.y) * (p.x - p3.x) + (p1.x - p3.x) * (p.y - p3.y)) / d;
  float c = 1.0f - a - b;
  return a > 0 && b > 0 && c > 0;
}
Rectangle GetCollisionRec(Rectangle a, Rectangle b) {
  // Without overlap the result is an empty rectangle at the origin; otherwise it is the overlap of
  // the two spans on each axis.
  if (!CheckCollisionRecs(a, b)) return {0, 0, 0, 0};
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// ---- 3D collision -------------------------------------------------------------------------------

bool CheckCollisionSpheres(Vector3 c1, float r1, Vector3 c2, float r2) {
  return Vector3DistanceSqr(c1, c2) <= (r1 + r2) * (r1 + r2);
}
bool CheckCollisionBoxes(BoundingBox a, BoundingBox b) {
  // The comparisons are inclusive, so boxes that only share a face collide, unlike in
  // CheckCollisionRecs.
  return a.max.x >= b.min.x && a.min.x <= b.max.x && a.max.y >= b.min.y && a.min.y <= b.max.y &&
         a.max.z >= b.min.z && a.min.z <= b.max.z;
}
bool CheckCollisionBoxSphere(BoundingBox box, Vector3 c, float r) {
  // c is clamped into the box to find its nearest point; a centre inside gives distance 0.
  Vector3 n = Vector3Clamp(c, box.min, box.max);
  return Vector3DistanceSqr(n, c) <= r * r;
}

// ray.direction is expected to be unit, because along is used as a distance. disc is r² minus the
// centre's squared distance from the ray's line. From inside, the exit root is taken and the
// normal is flipped inward. For a ray from the origin along +x and a sphere at (5,0,0) with radius
// 1: along 5, disc 1, t 4, point (4,0,0), normal (−1,0,0).
RayCollision GetRayCollisionSphere(Ray ray, Vector3 center, float radius) {
  RayCollision hit{};
  Vector3 toCenter = Vector3Subtract(center, ray.position);
  float along = Dot3(toCenter, ray.direction);
  float d2 = Vector3LengthSqr(toCenter);
  float disc = radius * radius - (d2 - along * along);
  if (disc < 0) return hit;
  float root = std::sqrt(disc);
  bool inside = d2 < radius * radius;
  float t = inside ? along + root : along - root;
  // For a ray starting outside, a negative near root means the sphere lies behind it.
  if (t < 0) return hit;
  hit.hit = true;
  hit.distance = t;
  hit.point = Vector3Add(ray.position, Vector3Scale(ray.direction, t));
  hit.normal = Vector3Normalize(Vector3Subtract(hit.point, center));
  if (inside) hit.normal = Vector3Negate(hit.normal);
  return hit;
}

// Slab method: each axis narrows [tmin, tmax] to the parameters at which the ray lies between that
// axis's two planes. A zero direction component cannot leave its slab, so an origin outside that
// slab misses. From inside, the exit at tmax is reported; tmax < 0 means the box is behind.
RayCollision GetRayCollisionBox(Ray ray, BoundingBox box) {
  RayCollision hit{};
  float tmin = -std::numeric_limits<float>::infinity(), tmax = std::numeric_limits<float>::infinity();
  const float o[3] = {ray.position.x, ray.position.y, ray.position.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float lo[3] = {box.min.x, box.min.y, box.min.z};
  const float hi[3] = {box.max.x, box.max.y, box.max.z};
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    if (o[i] < lo[i] || o[i] > hi[i]) inside = false;
    if (d[i] == 0) {
      if (o[i] < lo[i] || o[i] > hi[i]) return hit;
      continue;
    }
    float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
  }
  if (tmax < tmin || tmax < 0) return hit;
  float t = inside ? tmax : tmin;
  hit.hit = true;
  hit.distance = t;
  hit.point = Vector3Add(ray.position, Vector3Scale(ray.direction, t));
  // The face hit is the one the point lies on most exactly, relative to the box's half size.
  Vector3 c = Vector3Scale(Vector3Add(box.min, box.max), 0.5f);
  Vector3 h = Vector3Scale(Vector3Subtract(box.max, box.min), 0.5f);
  Vector3 p = Vector3Subtract(hit.point, c);
  // An axis of zero thickness gets 0 here and is never picked. For box (0,0,0)–(2,2,2) hit at
  // (0,1,1): p = (−1,0,0), rel = (−1,0,0), normal (−1,0,0).
  float rel[3] = {h.x > 0 ? p.x / h.x : 0, h.y > 0 ? p.y / h.y : 0, h.z > 0 ? p.z / h.z : 0};
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(rel[i]) > std::fabs(rel[axis])) axis = i;
  float n[3] = {0, 0, 0};
  n[axis] = rel[axis] >= 0 ? 1.0f : -1.0f;
  hit.normal = {n[0], n[1], n[2]};
  if (inside) hit.normal = Vector3Negate(hit.normal);
  return hit;
}

// Möller–Trumbore: a det near zero means the ray is parallel to the plane. u and v are barycentric
// and must stay inside the triangle, and t must exceed EPSILON so hits at or behind the origin are
// dropped. The normal follows the winding, e1 × e2, and is not turned to face the ray.
RayCollision GetRayCollisionTriangle(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3) {
  RayCollision hit{};
  Vector3 e1 = Vector3Subtract(p2, p1), e2 = Vector3Subtract(p3, p1);
  Vector3 p = Vector3CrossProduct(ray.direction, e2);
  float det = Dot3(e1, p);
  if (det > -EPSILON && det < EPSILON) return hit;
  float inv = 1.0f / det;
  Vector3 tv = Vector3Subtract(ray.position, p1);
  float u = Dot3(tv, p) * inv;
  if (u < 0 || u > 1) return hit;
  Vector3 q = Vector3CrossProduct(tv, e1);
  float v = Dot3(ray.direction, q) * inv;
  if (v < 0 || u + v > 1) return hit;
  float t = Dot3(e2, q) * inv;
  if (t <= EPSILON) return hit;
  hit.hit = true;
  hit.distance = t;
  hit.normal = Vector3Normalize(Vector3CrossProduct(e1, e2));
  hit.point = Vector3Add(ray.position, Vector3Scale(ray.direction, t));
  return hit;
}

RayCollision GetRayCollisionQuad(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3, Vector3 p4) {
  // The quad is split along the p2–p4 diagonal into (p1, p2, p4) and (p2, p3, p4); the second
  // triangle is tried only if the first misses.
  RayCollision hit = GetRayCollisionTriangle(ray, p1, p2, p4);
  if (!hit.hit) hit = GetRayCollisionTriangle(ray, p2, p3, p4);
  return hit;
}

// Each vertex is transformed as it is used, and the nearest hit over all triangles is kept. With
// indices, the loop stops early if fewer than 3·triangleCount indices exist, and triangles
// referencing past the vertex array are skipped. Without indices, vertices are taken three per
// triangle in order.
RayCollision GetRayCollisionMesh(Ray ray, const Mesh& mesh, Matrix transform) {
  RayCollision best{};
  if (mesh.vertices.empty()) return best;
  const int tris = mesh.triangleCount;
  // Reads three consecutive floats per vertex from the flat vertices array.
  auto vertex = [&](int i) {
    return Vector3Transform({mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]},
                            transform);
  };
  for (int t = 0; t < tris; ++t) {
    int i0, i1, i2;
    if (!mesh.indices.empty()) {
      if (static_cast<size_t>(3 * t + 2) >= mesh.indices.size()) break;
      i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1], i2 = mesh.indices[3 * t + 2];
    } else {
      i0 = 3 * t, i1 = 3 * t + 1, i2 = 3 * t + 2;
    }
    int n = static_cast<int>(mesh.vertices.size() / 3);
    if (i0 >= n || i1 >= n || i2 >= n) continue;
    RayCollision h = GetRayCollisionTriangle(ray, vertex(i0), vertex(i1), vertex(i2));
    if (h.hit && (!best.hit || h.distance < best.distance)) best = h;
  }
  return best;
}

// ---- Bounds and cameras -------------------------------------------------------------------------

BoundingBox GetMeshBoundingBox(const Mesh& mesh) {
  BoundingBox b{};
  // Only vertices present both in the float array and within vertexCount are scanned, and a
  // negative vertexCount counts as 0. With none, the zero box at the origin is returned.
  size_t n = std::min(mesh.vertices.size() / 3, static_cast<size_t>(std::max(mesh.vertexCount, 0)));
  if (n == 0) return b;
  b.min = b.max = {mesh.vertices[0], mesh.vertices[1], mesh.vertices[2]};
  for (size_t i = 1; i < n; ++i) {
    Vector3 v{mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]};
    b.min = Vector3Min(b.min, v);
    b.max = Vector3Max(b.max, v);
  }
  return b;
}

BoundingBox GetModelBoundingBox(const Model& model) {
  BoundingBox b{};
  if (model.meshes.empty()) return b;
  b = GetMeshBoundingBox(model.meshes[0]);
  for (size_t i = 1; i < model.meshes.size(); ++i) {
    BoundingBox m = GetMeshBoundingBox(model.meshes[i]);
    b.min = Vector3Min(b.min, m.min);
    b.max = Vector3Max(b.max, m.max);
  }
  BoundingBox out{};
  for (int c = 0; c < 8; ++c) {
    // Bits 0, 1 and 2 of c choose max or min on x, y and z, so each corner is visited once.
    Vector3 corner{(c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z};
    Vector3 p = Vector3Transform(corner, model.transform);
    if (c == 0) {
      out.min = out.max = p;
    } else {
      out.min = Vector3Min(out.min, p);
      out.max = Vector3Max(out.max, p);
    }
  }
  return out;
}

Matrix GetCameraMatrix(Camera camera) { return MatrixLookAt(camera.position, camera.target, camera.up); }

// For orthographic cameras, fovy is the full view height in world units. For perspective cameras
// it is the vertical angle in degrees, converted to radians here.
Matrix GetCameraProjection(Camera camera, float aspect, double nearPlane, double farPlane) {
  if (camera.projection == CAMERA_ORTHOGRAPHIC) {
    double top = camera.fovy / 2.0, right = top * aspect;
    return MatrixOrtho(-right, right, -top, top, nearPlane, farPlane);
  }
  return MatrixPerspective(camera.fovy * DEG2RAD, aspect, nearPlane, farPlane);
}

Matrix GetCameraMatrix2D(Camera2D camera) {
  // Move the target to the origin, scale, rotate, then move to the screen offset.
  Matrix origin = MatrixTranslate(-camera.target.x, -camera.target.y, 0);
  Matrix rotation = MatrixRotate({0, 0, 1}, camera.rotation * DEG2RAD);
  Matrix scale = MatrixScale(camera.zoom, camera.zoom, 1);
  Matrix offset = MatrixTranslate(camera.offset.x, camera.offset.y, 0);
  // MatrixMultiply(scale, rotation) is rotation·scale. With target (100, 50), offset (400, 300),
  // zoom 2 and no rotation, world (100, 50) maps to screen (400, 300) and (110, 50) to (420, 300).
  return MatrixMultiply(MatrixMultiply(origin, MatrixMultiply(scale, rotation)), offset);
}

// The point goes through the view and then the projection as a homogeneous vector and is divided
// by w into NDC. NDC [−1, 1] then maps to pixels with y flipped, so NDC (0, 0) lands at (width/2,
// height/2).
Vector2 GetWorldToScreenEx(Vector3 position, Camera camera, int width, int height) {
  Matrix proj = GetCameraProjection(camera, static_cast<float>(width) / static_cast<float>(height));
  Matrix view = GetCameraMatrix(camera);
  Quaternion w = QuaternionTransform({position.x, position.y, position.z, 1}, view);
  w = QuaternionTransform(w, proj);
  Vector3 ndc{w.x / w.w, w.y / w.w, w.z / w.w};
  return {(ndc.x + 1.0f) / 2.0f * static_cast<float>(width),
          (-ndc.y + 1.0f) / 2.0f * static_cast<float>(height)};
}

// Pixels map to NDC with y flipped, so pixel (0, 0) becomes (−1, 1). Perspective rays start at the
// camera and point along the line between the unprojected points at NDC depths 0 and 1.
// Orthographic rays start at the near plane (NDC z = −1) under the pixel and run parallel to the
// view axis.
Ray GetScreenToWorldRayEx(Vector2 position, Camera camera, int width, int height) {
  float x = (2.0f * position.x) / static_cast<float>(width) - 1.0f;
  float y = 1.0f - (2.0f * position.y) / static_cast<float>(height);
  Matrix proj = GetCameraProjection(camera, static_cast<float>(width) / static_cast<float>(height));
  Matrix view = GetCameraMatrix(camera);
  Vector3 nearP = Vector3Unproject({x, y, 0}, proj, view);
  Vector3 farP = Vector3Unproject({x, y, 1}, proj, view);
  Ray ray{};
  if (camera.projection == CAMERA_ORTHOGRAPHIC) {
    ray.position = Vector3Unproject({x, y, -1}, proj, view);
    ray.direction = Vector3Normalize(Vector3Subtract(camera.target, camera.position));
  } else {
    ray.position = camera.position;
    ray.direction = Vector3Normalize(Vector3Subtract(farP, nearP));
  }
  return ray;
}

Vector2 GetWorldToScreen2D(Vector2 position, Camera2D camera) {
  return Vector2Transform(position, GetCameraMatrix2D(camera));
}

// Runs through the inverted camera matrix, so it undoes GetWorldToScreen2D: with the camera from
// GetCameraMatrix2D's example, screen (420, 300) maps back to world (110, 50).
Vector2 GetScreenToWorld2D(Vector2 position, Camera2D camera) {
  return Vector2Transform(position, MatrixInvert(GetCameraMatrix2D(camera)));
}

}  // namespace rl
