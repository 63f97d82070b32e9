// Sweeps against triangle meshes with a plane test before the narrow phase, and the contact test
// of a shape against a mesh skipped where no triangle can come near it. Shared by the character
// mover and the world queries; internal to krn.
#pragma once

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>

namespace krn {

// Metres kept beyond a mesh's margin before a triangle's plane counts as clear of a shape.
inline constexpr float kPlaneSlack = 0.01f;

// Whether a convex shape, turned by `basis` (shape space -> mesh space) and with its origin moved
// in a straight line from `from` to `to` (mesh space), stays more than `clearance` on one side of
// the plane of triangle t (mesh space) all the way. Degenerate triangles are never clear.
inline bool ClearOfPlane(const btConvexShape& shape, const btMatrix3x3& basis, const btVector3& from,
                         const btVector3& to, const btVector3* t, float clearance) {
  btVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
  float len2 = n.length2();
  if (len2 <= 1e-12f) return false;
  n /= std::sqrt(len2);
  float d = n.dot(t[0]);
  // Lowest and highest points of the shape along n, relative to its origin (margin included).
  btVector3 low = basis * shape.localGetSupportingVertex(-n * basis);
  btVector3 high = basis * shape.localGetSupportingVertex(n * basis);
  float below = std::min(n.dot(from + low), n.dot(to + low)) - d;
  float above = std::max(n.dot(from + high), n.dot(to + high)) - d;
  return below > clearance || above < -clearance;
}

// The triangles of a mesh met by a sweep, each first tested against its plane: one whose plane the
// shape stays clear of over the whole motion cannot be touched and skips the narrow sweep. The
// rest go on exactly as in the world's own mesh sweep.
struct MeshSweep : btTriangleConvexcastCallback {
  MeshSweep(const btConvexShape* shape, const btTransform& from, const btTransform& to,
            const btTransform& meshToWorld, float margin, btCollisionWorld::ConvexResultCallback* out,
            const btCollisionObject* obj)
      : btTriangleConvexcastCallback(shape, from, to, meshToWorld, margin), out(out), obj(obj) {
    btTransform toMesh = meshToWorld.inverse();
    fromLocal = toMesh * from.getOrigin();
    toLocal = toMesh * to.getOrigin();
    basis = toMesh.getBasis() * from.getBasis();
  }

  void processTriangle(btVector3* t, int part, int index) override {
    if (ClearOfPlane(*m_convexShape, basis, fromLocal, toLocal, t, m_triangleCollisionMargin + kPlaneSlack))
      return;
    btTriangleConvexcastCallback::processTriangle(t, part, index);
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

  btCollisionWorld::ConvexResultCallback* out;
  const btCollisionObject* obj;
  btVector3 fromLocal, toLocal;  // the shape's origin at both ends, in mesh space
  btMatrix3x3 basis;             // shape space -> mesh space
};

// Whether o is a triangle mesh that SweepMesh handles.
inline bool IsMesh(const btCollisionObject* o) {
  return o->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

// Sweeps `shape` from `from` to `to` (world space) against the mesh body o into `out`, as
// btCollisionWorld::convexSweepTest does for a mesh body, with the plane test in front.
inline void SweepMesh(const btConvexShape* shape, const btTransform& from, const btTransform& to,
                      const btCollisionObject* o, btCollisionWorld::ConvexResultCallback& out) {
  auto* mesh = static_cast<btBvhTriangleMeshShape*>(const_cast<btCollisionShape*>(o->getCollisionShape()));
  const btTransform& meshToWorld = o->getWorldTransform();
  MeshSweep cb(shape, from, to, meshToWorld, mesh->getMargin(), &out, o);
  cb.m_hitFraction = out.m_closestHitFraction;
  cb.m_allowedPenetration = 0;
  btVector3 lo, hi;
  shape->getAabb(btTransform(meshToWorld.inverse().getBasis() * to.getBasis()), lo, hi);
  mesh->performConvexcast(&cb, cb.fromLocal, cb.toLocal, lo, hi);
}

// Whether any triangle of the mesh body o near the shape placed at `at` (world space) has a plane
// the shape comes within `reach` of (plus the mesh's margin and some slack): only then can a
// contact test against the mesh report a contact that close.
inline bool MeshNear(const btConvexShape& shape, const btTransform& at, const btCollisionObject* o,
                     float reach) {
  struct Near : btTriangleCallback {
    void processTriangle(btVector3* t, int, int) override {
      if (!found && !ClearOfPlane(*shape, basis, origin, origin, t, clearance)) found = true;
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
