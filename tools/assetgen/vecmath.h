// Small vector and quaternion helpers private to the generator.
#pragma once

#include <cmath>

#include "tools/assetgen/assetgen.h"

namespace assetgen {

inline constexpr float kPi = 3.14159265358979323846f;

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) {
  float l = Length(a);
  return l > 1e-12f ? a * (1.0f / l) : Vec3{};
}
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
inline float Lerpf(float a, float b, float t) { return a + (b - a) * t; }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Smooth 0..1 ramp of t over [a, b].
inline float Smooth(float a, float b, float t) {
  float u = Clamp((t - a) / (b - a), 0, 1);
  return u * u * (3 - 2 * u);
}
inline float Rad(float deg) { return deg * kPi / 180.0f; }

inline Quat operator*(Quat a, Quat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat Conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Quat NormalizeQ(Quat q) {
  float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (l < 1e-12f) return Quat{};
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}
inline Quat AxisAngle(Vec3 axis, float radians) {
  Vec3 a = Normalize(axis);
  float s = std::sin(radians * 0.5f);
  return {a.x * s, a.y * s, a.z * s, std::cos(radians * 0.5f)};
}
inline Vec3 Rotate(Quat q, Vec3 v) {
  Vec3 u{q.x, q.y, q.z};
  Vec3 t = Cross(u, v) * 2.0f;
  return v + t * q.w + Cross(u, t);
}
// Rotation by the Euler angles (degrees) applied X first, then Y, then Z (about the parent's axes).
inline Quat Euler(float xDeg, float yDeg, float zDeg) {
  return AxisAngle({0, 0, 1}, Rad(zDeg)) * AxisAngle({0, 1, 0}, Rad(yDeg)) * AxisAngle({1, 0, 0}, Rad(xDeg));
}
// The shortest rotation taking direction `from` onto direction `to`.
inline Quat FromTo(Vec3 from, Vec3 to) {
  Vec3 a = Normalize(from), b = Normalize(to);
  float d = Dot(a, b);
  if (d > 0.999999f) return Quat{};
  if (d < -0.999999f) {
    Vec3 axis = Cross(a, {1, 0, 0});
    if (Dot(axis, axis) < 1e-6f) axis = Cross(a, {0, 1, 0});
    return AxisAngle(axis, kPi);
  }
  Vec3 c = Cross(a, b);
  return NormalizeQ({c.x, c.y, c.z, 1 + d});
}
// Spherical blend between two rotations.
inline Quat Slerp(Quat a, Quat b, float t) {
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  if (d > 0.9995f) {
    return NormalizeQ({Lerpf(a.x, b.x, t), Lerpf(a.y, b.y, t), Lerpf(a.z, b.z, t), Lerpf(a.w, b.w, t)});
  }
  float th = std::acos(d), s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

}  // namespace assetgen
