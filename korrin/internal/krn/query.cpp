// World queries: ray cast, capsule overlap and capsule sweep, each able to skip one body.
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>

#include "korrin/internal/krn/sweep.h"
#include "korrin/internal/krn/world.h"

namespace krn {
namespace {

constexpr float kSmallestNormal = 1.1754944e-38f;  // squared lengths at or below this are zero
constexpr float kOverlapDepth = 0.005f;            // sinking deeper than this is an overlap (m)
constexpr float kInward = -0.0001f;                // dot(delta, normal) below this moves inward
constexpr float kTouching = 0.001f;                // start contacts this close count as hits (m)

std::atomic<bool> warnRay, warnOverlap, warnSweep;

bool IsSensor(const btCollisionObject* o) { return InfoSensor(o->getUserIndex2()); }
uint32_t IdOf(const btCollisionObject* o) { return uint32_t(o->getUserIndex()); }

btVector3 Vec(const float* v) { return btVector3(v[0], v[1], v[2]); }

void Write(const btVector3& v, float* out) {
  out[0] = v.x();
  out[1] = v.y();
  out[2] = v.z();
}

btVector3 Unit(btVector3 v, const btVector3& fallback) {
  float len2 = v.length2();
  return len2 > kSmallestNormal ? v / std::sqrt(len2) : fallback;
}

// Whether the solid parts of a shape (convex pieces, also inside compounds) hold a point; `out`
// receives the direction from the point to the nearest surface.
bool Holds(const btCollisionShape* shape, const btTransform& at, const btVector3& point, btVector3& out) {
  if (shape->isConvex()) {
    btGjkEpaSolver2::sResults res;
    auto* convex = static_cast<const btConvexShape*>(shape);
    if (btGjkEpaSolver2::SignedDistance(point, 0, convex, at, res) >= 0) return false;
    out = res.witnesses[0] - point;
    return true;
  }
  if (shape->isCompound()) {
    auto* c = static_cast<const btCompoundShape*>(shape);
    for (int i = 0; i < c->getNumChildShapes(); ++i)
      if (Holds(c->getChildShape(i), at * c->getChildTransform(i), point, out)) return true;
  }
  return false;
}

// Finds a body whose convex volume holds the point: a ray starting there hits it at once.
struct InsideCallback : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (IdOf(o) == ignore) return true;
    if (!Holds(o->getCollisionShape(), o->getWorldTransform(), point, normal)) return true;
    hit = o;
    return false;
  }
  btVector3 point;
  uint32_t ignore = KRN_INVALID_BODY;
  const btCollisionObject* hit = nullptr;
  btVector3 normal{0, 0, 0};
};

// Bullet does not treat convex bodies as solid for rays. Every body whose bounds the ray crosses
// passes through needsCollision, so that is where a body holding the ray's start is found.
struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to, uint32_t ignore)
      : ClosestRayResultCallback(from, to), ignore(ignore) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (IdOf(o) == ignore) return false;
    if (!inside && TestAabbAgainstAabb2(proxy->m_aabbMin, proxy->m_aabbMax, m_rayFromWorld, m_rayFromWorld) &&
        Holds(o->getCollisionShape(), o->getWorldTransform(), m_rayFromWorld, insideNormal))
      inside = o;
    return true;
  }
  uint32_t ignore;
  mutable const btCollisionObject* inside = nullptr;
  mutable btVector3 insideNormal{0, 0, 0};
};

struct CapsuleOverlap : btCollisionWorld::ContactResultCallback {
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return IdOf(o) != ignore && !IsSensor(o);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int) override {
    if (!visit) return 0;
    bool meFirst = w0->getCollisionObject() == me;
    const btCollisionObject* other = meFirst ? w1->getCollisionObject() : w0->getCollisionObject();
    // Direction that moves the capsule out of the body, and the contact point on the body.
    btVector3 n = meFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    btVector3 p = meFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
    visit(this, other, cp.getDistance(), n, p);
    return 0;
  }
  uint32_t ignore = KRN_INVALID_BODY;
  const btCollisionObject* me = nullptr;
  void (*visit)(CapsuleOverlap*, const btCollisionObject*, float, const btVector3&,
                const btVector3&) = nullptr;
  bool overlap = false;
  // Sweep bookkeeping.
  btVector3 delta{0, 0, 0};
  const btCollisionObject* first = nullptr;
  btVector3 firstNormal{0, 0, 0}, firstPoint{0, 0, 0};
};

struct CapsuleSweep : btCollisionWorld::ConvexResultCallback {
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (IdOf(o) == ignore || IsSensor(o)) return false;
    // Triangle meshes are swept here, at the point in the walk where the world would sweep them.
    if (IsMesh(o)) {
      SweepMesh(shape, from, to, o, *const_cast<CapsuleSweep*>(this));
      return false;
    }
    return true;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    n = Unit(n, btVector3(0, -1, 0));
    // A hit counts when the sweep moves into the surface; grazing contacts do not stop it.
    if (delta.dot(n) < kInward && (!best || r.m_hitFraction < fraction)) {
      best = r.m_hitCollisionObject;
      fraction = r.m_hitFraction;
      normal = n;
      point = r.m_hitPointLocal;
    }
    return m_closestHitFraction;  // keep every hit coming: a grazing one must not hide the rest
  }
  uint32_t ignore = KRN_INVALID_BODY;
  const btConvexShape* shape = nullptr;
  btTransform from, to;
  btVector3 delta{0, 0, 0};
  const btCollisionObject* best = nullptr;
  float fraction = 1;
  btVector3 normal{0, 0, 0}, point{0, 0, 0};
};

// The start contacts of a sweep: the bodies whose bounds meet the capsule's, in the order the
// world's own contact test takes them, each tested as that test would; a mesh only where one of
// its triangles can come within touching distance, since only such contacts count at the start.
struct StartContacts : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (touching->first || IdOf(o) == touching->ignore || IsSensor(o)) return true;
    if (IsMesh(o) && !MeshNear(*capsule, probe->getWorldTransform(), o, kTouching)) return true;
    world->contactPairTest(probe, o, *touching);
    return true;
  }
  btCollisionWorld* world = nullptr;
  btCollisionObject* probe = nullptr;
  const btConvexShape* capsule = nullptr;
  CapsuleOverlap* touching = nullptr;
};

// The query capsule: total height `height`, cylinder half-height at least 1 mm.
btCapsuleShape QueryCapsule(float radius, float height) {
  return btCapsuleShape(radius, 2 * std::max(0.001f, height * 0.5f - radius));
}

}  // namespace
}  // namespace krn

using namespace krn;

extern "C" {

int KRN_World_CastRay(KRN_World* w, const float origin[3], const float dir[3], KRN_BodyID ignore,
                      KRN_RayHit* out) {
  if (!w || !origin || !dir || !out) return 0;
  if (!Finite(origin, 3) || !Finite(dir, 3)) {
    WarnOnce(warnRay, "KRN_World_CastRay: ignored a non-finite ray");
    return 0;
  }
  btVector3 from = Vec(origin), d = Vec(dir);
  btVector3 away = Unit(-d, btVector3(0, -1, 0));

  if (d.length2() <= kSmallestNormal) {
    // No direction to travel: only a body holding the point is hit.
    InsideCallback inside;
    inside.point = from;
    inside.ignore = ignore;
    w->broadphase.aabbTest(from, from, inside);
    if (!inside.hit) return 0;
    out->body = IdOf(inside.hit);
    out->fraction = 0;
    Write(from, out->point);
    Write(Unit(inside.normal, away), out->normal);
    return 1;
  }

  RayCallback cb(from, from + d, ignore);
  w->world.rayTest(from, from + d, cb);
  if (cb.inside) {
    // Convex bodies are solid: a ray that starts inside one hits it at the start.
    out->body = IdOf(cb.inside);
    out->fraction = 0;
    Write(from, out->point);
    Write(Unit(cb.insideNormal, away), out->normal);
    return 1;
  }
  if (!cb.hasHit()) return 0;
  out->body = IdOf(cb.m_collisionObject);
  out->fraction = cb.m_closestHitFraction;
  Write(from + cb.m_closestHitFraction * d, out->point);
  Write(Unit(cb.m_hitNormalWorld, away), out->normal);
  return 1;
}

int KRN_World_OverlapCapsule(KRN_World* w, const float center[3], float radius, float height,
                             KRN_BodyID ignore) {
  if (!w || !center) return 0;
  if (!Finite(center, 3) || !std::isfinite(radius) || !std::isfinite(height)) {
    WarnOnce(warnOverlap, "KRN_World_OverlapCapsule: ignored a non-finite capsule");
    return 0;
  }
  if (!(radius > 0)) return 0;
  btCapsuleShape capsule = QueryCapsule(radius, height);
  btCollisionObject probe;
  probe.setCollisionShape(&capsule);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), Vec(center)));
  CapsuleOverlap cb;
  cb.ignore = ignore;
  cb.me = &probe;
  cb.visit = [](CapsuleOverlap* c, const btCollisionObject*, float distance, const btVector3&,
                const btVector3&) {
    if (-distance > kOverlapDepth) c->overlap = true;
  };
  w->world.contactTest(&probe, cb);
  return cb.overlap ? 1 : 0;
}

int KRN_World_SweepCapsule(KRN_World* w, const float center[3], const float delta[3], float radius,
                           float height, KRN_BodyID ignore, KRN_RayHit* out) {
  if (!w || !center || !delta || !out) return 0;
  if (!Finite(center, 3) || !Finite(delta, 3) || !std::isfinite(radius) || !std::isfinite(height)) {
    WarnOnce(warnSweep, "KRN_World_SweepCapsule: ignored a non-finite capsule or motion");
    return 0;
  }
  if (!(radius > 0)) return 0;
  btCapsuleShape capsule = QueryCapsule(radius, height);
  btVector3 from = Vec(center), d = Vec(delta);
  btTransform start(btQuaternion::getIdentity(), from);

  // Bodies the capsule already touches are hit at the start, if it sinks into them or moves in.
  btCollisionObject probe;
  probe.setCollisionShape(&capsule);
  probe.setWorldTransform(start);
  CapsuleOverlap touching;
  touching.ignore = ignore;
  touching.me = &probe;
  touching.delta = d;
  touching.visit = [](CapsuleOverlap* c, const btCollisionObject* other, float distance,
                      const btVector3& normal, const btVector3& point) {
    if (c->first || distance > kTouching) return;
    btVector3 n = Unit(normal, btVector3(0, -1, 0));
    if (-distance > kOverlapDepth || c->delta.dot(n) < kInward) {
      c->first = other;
      c->firstNormal = n;
      c->firstPoint = point;
    }
  };
  StartContacts near;
  near.world = &w->world;
  near.probe = &probe;
  near.capsule = &capsule;
  near.touching = &touching;
  btVector3 lo, hi;
  capsule.getAabb(probe.getWorldTransform(), lo, hi);
  w->broadphase.aabbTest(lo, hi, near);
  if (touching.first) {
    out->body = IdOf(touching.first);
    out->fraction = 0;
    Write(touching.firstPoint, out->point);
    Write(touching.firstNormal, out->normal);
    return 1;
  }
  if (d.length2() <= kSmallestNormal) return 0;

  CapsuleSweep cb;
  cb.ignore = ignore;
  cb.delta = d;
  cb.shape = &capsule;
  cb.from = start;
  cb.to = btTransform(btQuaternion::getIdentity(), from + d);
  w->world.convexSweepTest(&capsule, cb.from, cb.to, cb);
  if (!cb.best) return 0;
  out->body = IdOf(cb.best);
  out->fraction = cb.fraction;
  Write(cb.point, out->point);
  Write(cb.normal, out->normal);
  return 1;
}

}  // extern "C"
