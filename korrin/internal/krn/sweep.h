// Sweeps against triangle meshes with a separating-axis test before the narrow phase, and the contact test
// of a shape against a mesh skipped where no triangle can come near it. Shared by the character
// mover and the world queries; internal to krn.
#pragma once

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>

namespace krn {

// Metres kept beyond a mesh's margin before a triangle counts as clear of a shape.
inline constexpr float kPlaneSlack = 0.01f;

// The point of triangle t nearest to p.
inline btVector3 NearestOnTriangle(const btVector3& p, const btVector3* t) {
  const btVector3 ab = t[1] - t[0], ac = t[2] - t[0], ap = p - t[0];
  const float d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0 && d2 <= 0) return t[0];
  const btVector3 bp = p - t[1];
  const float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return t[1];
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return t[0] + ab * (d1 / (d1 - d3));
  const btVector3 cp = p - t[2];
  const float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return t[2];
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return t[0] + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return t[1] + (t[2] - t[1]) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float denom = 1.0f / (va + vb + vc);
  return t[0] + ab * (vb * denom) + ac * (vc * denom);
}

// Closest points of segments p0-p1 and q0-q1: on return p0 + (p1 - p0) * s and q0 + (q1 - q0) * t.
inline void SegmentClosest(const btVector3& p0, const btVector3& p1, const btVector3& q0, const btVector3& q1,
                           float& s, float& t) {
  const btVector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const float a = d1.length2(), e = d2.length2(), f = d2.dot(r);
  s = 0, t = 0;
  if (a <= 1e-12f && e <= 1e-12f) return;
  if (a <= 1e-12f) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = d1.dot(r);
    if (e <= 1e-12f) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = d1.dot(d2), denom = a * e - b * b;
      s = denom > 1e-12f ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
}

// Squared distance between segments p0-p1 and q0-q1.
inline float SegmentDistance2(const btVector3& p0, const btVector3& p1, const btVector3& q0,
                              const btVector3& q1) {
  float s, t;
  SegmentClosest(p0, p1, q0, q1, s, t);
  return ((p0 + (p1 - p0) * s) - (q0 + (q1 - q0) * t)).length2();
}

// Closest points of segment p0-p1 (onSegment) and triangle t (onTriangle), and their squared
// distance; 0 with both at the crossing when the segment passes through the triangle.
inline float SegmentTriangleClosest(const btVector3& p0, const btVector3& p1, const btVector3* t,
                                    const btVector3& unitNormal, btVector3& onSegment,
                                    btVector3& onTriangle) {
  const float s0 = unitNormal.dot(p0 - t[0]), s1 = unitNormal.dot(p1 - t[0]);
  if ((s0 <= 0 && s1 >= 0) || (s0 >= 0 && s1 <= 0)) {
    const float span = s0 - s1;
    const btVector3 x = std::fabs(span) > 1e-12f ? p0 + (p1 - p0) * (s0 / span) : p0;
    const btVector3 y = NearestOnTriangle(x, t);
    if ((y - x).length2() <= 1e-12f) {
      onSegment = onTriangle = x;
      return 0;
    }
  }
  onSegment = p0;
  onTriangle = NearestOnTriangle(p0, t);
  float best = (onTriangle - p0).length2();
  if (const btVector3 q = NearestOnTriangle(p1, t); (q - p1).length2() < best) {
    best = (q - p1).length2();
    onSegment = p1;
    onTriangle = q;
  }
  for (int i = 0; i < 3; ++i) {
    const btVector3& a = t[i];
    const btVector3& b = t[(i + 1) % 3];
    float u, v;
    SegmentClosest(p0, p1, a, b, u, v);
    const btVector3 x = p0 + (p1 - p0) * u, y = a + (b - a) * v;
    if (const float d2 = (x - y).length2(); d2 < best) {
      best = d2;
      onSegment = x;
      onTriangle = y;
    }
  }
  return best;
}

// What a capsule sweep against one triangle found: the fraction of the motion at first touch, the
// contact normal (unit, from the triangle towards the capsule) and the touching point on the
// triangle's margin.
struct TriangleHit {
  float fraction = 1;
  btVector3 normal{0, 0, 0}, point{0, 0, 0};
};

// Sweeps a capsule (core segment a0-a1 grown by radius) by delta against triangle t grown by
// margin, all in one space. The same advancement the convex sweep makes, step after step by the
// gap over the closing speed until the gap is under a millimetre, but on the exact distance of
// segment and triangle in place of a convex-hull search: the same answer to within that
// millimetre, at a fraction of the work.
enum class SweepAnswer {
  Hit,      // hit holds the first touch
  Miss,     // no touch within the motion, or moving away from the triangle
  Unknown,  // degenerate triangle, or the core already through it: no single way out to report
};
inline SweepAnswer SweepCapsuleTriangle(const btVector3& a0, const btVector3& a1, const btVector3& delta,
                                        const btVector3* t, float radius, float margin,
                                        float allowedPenetration, TriangleHit& hit) {
  constexpr float kTolerance = 0.001f;  // the convex sweep's own stopping gap
  constexpr int kMaxSteps = 64;
  btVector3 face = (t[1] - t[0]).cross(t[2] - t[0]);
  const float face2 = face.length2();
  if (face2 <= 1e-12f) return SweepAnswer::Unknown;
  face /= std::sqrt(face2);
  btVector3 n, onTriangle;
  // The gap between the grown shapes with the core moved by shift; n the way out from the triangle.
  // Negative for the core through the triangle (no direction to go by).
  auto gapAt = [&](const btVector3& shift) {
    btVector3 onSegment;
    const float d = std::sqrt(SegmentTriangleClosest(a0 + shift, a1 + shift, t, face, onSegment, onTriangle));
    if (d <= 1e-5f) return -1.0f;
    n = (onSegment - onTriangle) / d;
    return d - radius - margin + allowedPenetration;
  };
  float gap = gapAt(btVector3(0, 0, 0));
  if (gap == -1.0f) return SweepAnswer::Unknown;
  if (-delta.dot(n) <= SIMD_EPSILON) return SweepAnswer::Miss;
  float lambda = 0, last = 0;
  for (int steps = 0; gap > kTolerance; ++steps) {
    const float closing = -delta.dot(n);
    if (closing <= SIMD_EPSILON) return SweepAnswer::Miss;
    lambda += gap / closing;
    if (lambda > 1 || lambda < 0 || lambda <= last || steps >= kMaxSteps) return SweepAnswer::Miss;
    last = lambda;
    gap = gapAt(delta * lambda);
    if (gap == -1.0f) return SweepAnswer::Unknown;
  }
  hit.fraction = lambda;
  hit.normal = n;
  hit.point = onTriangle + n * margin;
  return SweepAnswer::Hit;
}

// Distance between segment p0-p1 and triangle t (0 when they cross): the nearest pair has an end
// of the segment or an edge of the triangle in it, unless the segment passes through.
inline float SegmentTriangleDistance(const btVector3& p0, const btVector3& p1, const btVector3* t,
                                     const btVector3& unitNormal) {
  const float s0 = unitNormal.dot(p0 - t[0]), s1 = unitNormal.dot(p1 - t[0]);
  if ((s0 <= 0 && s1 >= 0) || (s0 >= 0 && s1 <= 0)) {
    const float span = s0 - s1;
    const btVector3 x = std::fabs(span) > 1e-12f ? p0 + (p1 - p0) * (s0 / span) : p0;
    if ((NearestOnTriangle(x, t) - x).length2() <= 1e-12f) return 0;
  }
  float best = std::min((NearestOnTriangle(p0, t) - p0).length2(), (NearestOnTriangle(p1, t) - p1).length2());
  for (int i = 0; i < 3; ++i) best = std::min(best, SegmentDistance2(p0, p1, t[i], t[(i + 1) % 3]));
  return std::sqrt(best);
}

// Whether a convex shape, turned by `basis` (shape space -> mesh space) and with its origin moved
// in a straight line from `from` to `to` (mesh space), stays more than `clearance` away from
// triangle t (mesh space) all the way, shown by a separating axis: the triangle's normal (the
// shape stays on one side of its plane) or one of its edges' outward normals in that plane (the
// shape stays beyond that edge). Sound but not exhaustive: an answer of false may still miss.
// Degenerate triangles are never clear.
inline bool ClearOfTriangle(const btConvexShape& shape, const btMatrix3x3& basis, const btVector3& from,
                            const btVector3& to, const btVector3* t, float clearance) {
  btVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
  float len2 = n.length2();
  if (len2 <= 1e-12f) return false;
  n /= std::sqrt(len2);
  float d = n.dot(t[0]);
  if (shape.getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
    // A capsule is its core segment grown by its radius: first the plane, then its distance to
    // the triangle itself, known exactly; along the motion that distance changes no faster than
    // the motion, so the middle of the path less half the path's length bounds it from below.
    const auto& capsule = static_cast<const btCapsuleShape&>(shape);
    btVector3 axis(0, 0, 0);
    axis[capsule.getUpAxis()] = capsule.getHalfHeight();
    axis = basis * axis;
    const float reach = std::fabs(n.dot(axis)) + capsule.getRadius();
    const float a = n.dot(from) - d, b = n.dot(to) - d;
    if (std::min(a, b) - reach > clearance || std::max(a, b) + reach < -clearance) return true;
    const btVector3 mid = (from + to) * 0.5f;
    const float gap = SegmentTriangleDistance(mid - axis, mid + axis, t, n) - capsule.getRadius() -
                      0.5f * (to - from).length();
    return gap > clearance;
  }
  // Lowest and highest points of the shape along n, relative to its origin (margin included).
  btVector3 low = basis * shape.localGetSupportingVertex(-n * basis);
  btVector3 high = basis * shape.localGetSupportingVertex(n * basis);
  float below = std::min(n.dot(from + low), n.dot(to + low)) - d;
  float above = std::max(n.dot(from + high), n.dot(to + high)) - d;
  if (below > clearance || above < -clearance) return true;
  // Near the plane: a triangle beside the shape's path (most of a terrain's under a walker) is
  // still clear when the shape stays beyond one of its edges.
  for (int i = 0; i < 3; ++i) {
    const btVector3& a = t[i];
    const btVector3& b = t[(i + 1) % 3];
    btVector3 out = (b - a).cross(n);
    float out2 = out.length2();
    if (out2 <= 1e-12f) continue;
    out /= std::sqrt(out2);
    if (out.dot(t[(i + 2) % 3] - a) > 0) out = -out;  // away from the third corner
    btVector3 near = basis * shape.localGetSupportingVertex(-out * basis);
    float beyond = std::min(out.dot(from + near), out.dot(to + near)) - out.dot(a);
    if (beyond > clearance) return true;
  }
  return false;
}

// The triangles of a mesh met by a sweep, each first tested for a separating axis: one the shape
// stays clear of over the whole motion cannot be touched and skips the narrow sweep. The rest go
// on exactly as in the world's own mesh sweep.
struct MeshSweep : btTriangleConvexcastCallback {
  MeshSweep(const btConvexShape* shape, const btTransform& from, const btTransform& to,
            const btTransform& meshToWorld, float margin, btCollisionWorld::ConvexResultCallback* out,
            const btCollisionObject* obj)
      : btTriangleConvexcastCallback(shape, from, to, meshToWorld, margin), out(out), obj(obj) {
    btTransform toMesh = meshToWorld.inverse();
    fromLocal = toMesh * from.getOrigin();
    toLocal = toMesh * to.getOrigin();
    basis = toMesh.getBasis() * from.getBasis();
    // A capsule (or sphere) is a segment grown by its radius; one that keeps its turn through the
    // motion is swept exactly here rather than by the general convex cast.
    const int type = shape->getShapeType();
    if ((type == CAPSULE_SHAPE_PROXYTYPE || type == SPHERE_SHAPE_PROXYTYPE) &&
        from.getBasis() == to.getBasis()) {
      round = true;
      if (type == CAPSULE_SHAPE_PROXYTYPE) {
        const auto* capsule = static_cast<const btCapsuleShape*>(shape);
        btVector3 half(0, 0, 0);
        half[capsule->getUpAxis()] = capsule->getHalfHeight();
        axis = basis * half;
        radius = capsule->getRadius();
      } else {
        radius = static_cast<const btSphereShape*>(shape)->getRadius();
      }
    }
  }

  void processTriangle(btVector3* t, int part, int index) override {
    if (!round) {
      if (!ClearOfTriangle(*m_convexShape, basis, fromLocal, toLocal, t,
                           m_triangleCollisionMargin + kPlaneSlack))
        btTriangleConvexcastCallback::processTriangle(t, part, index);
      return;
    }
    // The exact sweep answers a triangle beside the path in its first distance, as the culling's
    // own distance would: only the plane's side is worth asking first.
    if (PlaneClear(t)) return;
    // Capsules and spheres that do not turn: the exact sweep, in mesh space.
    TriangleHit hit;
    const SweepAnswer answer =
        SweepCapsuleTriangle(fromLocal - axis, fromLocal + axis, toLocal - fromLocal, t, radius,
                             m_triangleCollisionMargin, m_allowedPenetration, hit);
    if (answer == SweepAnswer::Unknown) {
      btTriangleConvexcastCallback::processTriangle(t, part, index);
      return;
    }
    if (answer == SweepAnswer::Miss) return;
    if (hit.fraction < m_hitFraction) {
      reportHit(m_triangleToWorld.getBasis() * hit.normal, m_triangleToWorld * hit.point, hit.fraction, part,
                index);
    }
  }

  btScalar reportHit(const btVector3& normal, const btVector3& point, btScalar fraction, int part,
                     int index) override {
    if (fraction > out->m_closestHitFraction) return fraction;
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = part;
    info.m_triangleIndex = index;
    btCollisionWorld::LocalConvexResult r(obj, &info, normal, point, fraction);
    return out->addSingleResult(r, true);
  }

  // Whether the round shape stays on one side of t's plane, clear of it, all the way.
  bool PlaneClear(const btVector3* t) const {
    btVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    const float len2 = n.length2();
    if (len2 <= 1e-12f) return false;
    n /= std::sqrt(len2);
    const float d = n.dot(t[0]), reach = std::fabs(n.dot(axis)) + radius,
                clearance = m_triangleCollisionMargin + kPlaneSlack;
    const float a = n.dot(fromLocal) - d, b = n.dot(toLocal) - d;
    return std::min(a, b) - reach > clearance || std::max(a, b) + reach < -clearance;
  }

  btCollisionWorld::ConvexResultCallback* out;
  const btCollisionObject* obj;
  btVector3 fromLocal, toLocal;  // the shape's origin at both ends, in mesh space
  btMatrix3x3 basis;             // shape space -> mesh space
  bool round = false;            // swept by SweepCapsuleTriangle
  btVector3 axis{0, 0, 0};       // half the capsule's core, mesh space (zero for a sphere)
  float radius = 0;
};

// Whether o is a triangle mesh that SweepMesh handles.
inline bool IsMesh(const btCollisionObject* o) {
  return o->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

// Sweeps `shape` from `from` to `to` (world space) against the mesh body o into `out`, as
// btCollisionWorld::convexSweepTest does for a mesh body, with the separating-axis test in front.
inline void SweepMesh(const btConvexShape* shape, const btTransform& from, const btTransform& to,
                      const btCollisionObject* o, btCollisionWorld::ConvexResultCallback& out) {
  auto* mesh = static_cast<btBvhTriangleMeshShape*>(const_cast<btCollisionShape*>(o->getCollisionShape()));
  const btTransform& meshToWorld = o->getWorldTransform();
  MeshSweep cb(shape, from, to, meshToWorld, mesh->getMargin(), &out, o);
  cb.m_hitFraction = out.m_closestHitFraction;
  cb.m_allowedPenetration = 0;
  btVector3 lo, hi;
  shape->getAabb(btTransform(meshToWorld.inverse().getBasis() * to.getBasis()), lo, hi);
  // The box around the shape's box at both ends holds every triangle the mesh's own cast walks to
  // (and a few beside the path, which the sweep then misses); walking the tree for a box costs
  // far less than walking it along a fat ray.
  btVector3 start = cb.fromLocal, end = cb.toLocal;
  start.setMin(cb.toLocal);
  end.setMax(cb.fromLocal);
  mesh->processAllTriangles(&cb, start + lo, end + hi);
}

// Whether any triangle of the mesh body o near the shape placed at `at` (world space) may come
// within `reach` of the shape (plus the mesh's margin and some slack): only then can a contact
// test against the mesh report a contact that close.
inline bool MeshNear(const btConvexShape& shape, const btTransform& at, const btCollisionObject* o,
                     float reach) {
  struct Near : btTriangleCallback {
    void processTriangle(btVector3* t, int, int) override {
      if (!found && !ClearOfTriangle(*shape, basis, origin, origin, t, clearance)) found = true;
    }
    const btConvexShape* shape = nullptr;
    btMatrix3x3 basis;
    btVector3 origin;
    float clearance = 0;
    bool found = false;
  };
  auto* mesh = static_cast<const btConcaveShape*>(o->getCollisionShape());
  btTransform local = o->getWorldTransform().inverse() * at;
  Near cb;
  cb.shape = &shape;
  cb.basis = local.getBasis();
  cb.origin = local.getOrigin();
  cb.clearance = mesh->getMargin() + reach + kPlaneSlack;
  btVector3 lo, hi;
  shape.getAabb(local, lo, hi);
  // Wider than any box the contact test itself looks in (its margin plus breaking distance).
  btVector3 grow(cb.clearance + 0.1f, cb.clearance + 0.1f, cb.clearance + 0.1f);
  mesh->processAllTriangles(&cb, lo - grow, hi + grow);
  return cb.found;
}

}  // namespace krn
