// Virtual characters: a shape moved through the world by sweeps instead of by the solver. It
// slides along what it meets, climbs slopes up to its maximum angle and steps of a given height,
// sticks to the floor when walking down, reports what it stands on, pushes light dynamic bodies,
// presses its weight onto the body under it, and drags a kinematic inner body along so that
// dynamic bodies and queries meet it.
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "korrin/internal/krn/sweep.h"
#include "korrin/internal/krn/world.h"

namespace krn {
namespace {

constexpr float kMass = 70.0f;                // kg pressed onto the ground and behind pushes
constexpr float kMaxPush = 100.0f;            // N: the most a character pushes a dynamic body
constexpr float kPadding = 0.02f;             // m kept between the character and surfaces
constexpr float kTolerance = 0.001f;          // m of penetration left alone
constexpr float kTouch = kPadding + 0.01f;    // m: contacts this close touch the character
constexpr int kMaxIterations = 5;             // slide sweeps per move
constexpr int kMaxHits = 256;                 // contacts looked at per query
constexpr float kMinTimeRemaining = 0.0001f;  // s: shorter updates do nothing
constexpr float kStickDown = 0.5f;            // m the floor is followed down
constexpr float kMinStepForward = 0.02f;      // m a step climb moves forward at least
constexpr float kStepForwardTest = 0.15f;     // m further ahead a step edge's top is tested
constexpr float kCosStepAngle = 0.258819f;    // cos 75 deg: how square a step must face the walk
constexpr float kSupportNormalY = 0.01f;      // contacts with flatter normals never support
constexpr float kSmall2 = 1e-12f;             // squared lengths at or below this are zero

enum GroundState { kOnGround, kOnSteepGround, kNotSupported, kInAir };

btVector3 Vec(const float* v) { return btVector3(v[0], v[1], v[2]); }

void Write(const btVector3& v, float* out) {
  out[0] = v.x();
  out[1] = v.y();
  out[2] = v.z();
}

btVector3 Horizontal(const btVector3& v) { return btVector3(v.x(), 0, v.z()); }

uint32_t IdOf(const btCollisionObject* o) { return uint32_t(o->getUserIndex()); }

std::atomic<bool> warnNew, warnUpdate, warnPosition, warnVelocity;

// One contact of the character's shape with a body.
struct Contact {
  const btCollisionObject* obj = nullptr;
  uint32_t sub = 0;    // triangle or child index on the body
  btVector3 point;     // on the body (world space)
  btVector3 normal;    // out of the body, towards the character
  float distance = 0;  // negative when sunk in (m)
};

// A contact that reached the contact buffer: {body, sub-shape}.
struct Touch {
  uint32_t body = 0, sub = 0;
  bool operator==(const Touch&) const = default;
};

}  // namespace
}  // namespace krn

struct KRN_Character {
  KRN_World* world = nullptr;
  KRN_Shape* shape = nullptr;                      // one reference held
  const btConvexShape* convex = nullptr;           // what is swept: the shape, or its bounding sphere
  std::unique_ptr<btConvexShape> fallback;         // bounding sphere of a shape that is not convex
  btTransform local = btTransform::getIdentity();  // shape space -> swept shape
  btCollisionObject probe;                         // the shape placed for contact queries
  btCollisionObject triangle;                      // one mesh triangle placed for contact queries
  btVector3 position{0, 0, 0};
  btVector3 velocity{0, 0, 0};
  btVector3 groundNormal{0, 0, 0};
  btVector3 groundVelocity{0, 0, 0};
  btVector3 groundPoint{0, 0, 0};
  const btCollisionObject* groundObj = nullptr;
  int groundState = krn::kInAir;
  float cosMaxSlope = 0.7071068f;
  float supportRadius = 0;
  float lowest = 0;    // height of the shape's lowest point below its origin (m, negative)
  bool clear = false;  // the last ground check found it sunk into nothing where it is
  KRN_BodyID inner = KRN_INVALID_BODY;
  std::vector<krn::Contact> contacts;  // scratch of the last contact query
  // The static-body part of the last ground check, valid at `staticAt` while the world's static
  // epoch is `staticEpoch`: a character that stands where it stood meets the same static bodies.
  std::vector<krn::Contact> statics;
  btVector3 staticAt{0, 0, 0};
  uint64_t staticEpoch = 0;
  bool staticsValid = false;
  std::vector<krn::Touch> touching;  // contacts reported to the buffer and not yet ended
  std::vector<krn::Touch> next;      // scratch
  // The bodies near the update under way: one broadphase query over the region it is likely to
  // reach (the shape's box at its start grown by `reachLo` and `reachHi`) finds them, in the
  // broadphase's own order, for all its sweeps and contact queries (see Query).
  mutable std::vector<btBroadphaseProxy*> near;
  mutable btVector3 nearLo{0, 0, 0}, nearHi{0, 0, 0};
  btVector3 reachLo{0, 0, 0}, reachHi{0, 0, 0};
  bool updating = false;  // an update is under way: the broadphase holds still
  mutable bool nearValid = false;
};

namespace krn {
namespace {

bool Walkable(const KRN_Character& c, const btVector3& n) { return n.y() >= c.cosMaxSlope; }

btTransform At(const KRN_Character& c, const btVector3& pos) {
  // The same as btTransform(identity, pos) * c.local, to the bit, without building a turn.
  return btTransform(c.local.getBasis(), pos + c.local.getOrigin());
}

// Bodies the character meets: every layer, but neither sensors nor its own inner body.
bool Meets(const KRN_Character& c, const btCollisionObject* o) {
  return IdOf(o) != c.inner && !InfoSensor(o->getUserIndex2());
}

// Every body whose broadphase bounds meet the box lo..hi, to `cb`, in the order the broadphase's own
// query gives them: its two trees one after the other, each depth first. During an update nothing
// moves in the broadphase, so the bodies near the update are found once, and a box inside their
// region gets from them exactly what the broadphase would give (a leaf that meets the box meets the
// region, and restricting a depth-first walk keeps the order of what it reaches). A box reaching
// beyond the region asks the broadphase itself.
void Query(const KRN_Character& c, const btVector3& lo, const btVector3& hi, btBroadphaseAabbCallback& cb) {
  btDbvtBroadphase& broadphase = c.world->broadphase;
  if (c.updating && !c.nearValid) {
    struct Near : btBroadphaseAabbCallback {
      bool process(const btBroadphaseProxy* proxy) override {
        out->push_back(const_cast<btBroadphaseProxy*>(proxy));
        return true;
      }
      std::vector<btBroadphaseProxy*>* out = nullptr;
    };
    btVector3 shapeLo, shapeHi;
    c.convex->getAabb(At(c, c.position), shapeLo, shapeHi);
    c.nearLo = shapeLo - c.reachLo;
    c.nearHi = shapeHi + c.reachHi;
    c.near.clear();
    Near near;
    near.out = &c.near;
    broadphase.aabbTest(c.nearLo, c.nearHi, near);
    c.nearValid = true;
  }
  const bool inside = lo.x() >= c.nearLo.x() && lo.y() >= c.nearLo.y() && lo.z() >= c.nearLo.z() &&
                      hi.x() <= c.nearHi.x() && hi.y() <= c.nearHi.y() && hi.z() <= c.nearHi.z();
  if (!c.nearValid || !inside) {
    broadphase.aabbTest(lo, hi, cb);
    return;
  }
  const btDbvtVolume box = btDbvtVolume::FromMM(lo, hi);
  for (btBroadphaseProxy* proxy : c.near)
    if (Intersect(static_cast<btDbvtProxy*>(proxy)->leaf->volume, box)) cb.process(proxy);
}

struct Candidates : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!Meets(*c, o)) return true;
    if (movingOnly && InfoMotion(o->getUserIndex2()) == Motion::Static) return true;
    found.push_back(const_cast<btCollisionObject*>(o));
    return true;
  }
  const KRN_Character* c = nullptr;
  bool movingOnly = false;
  std::vector<btCollisionObject*> found;
};

struct Collector : btCollisionWorld::ContactResultCallback {
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    if (int(out->size()) >= kMaxHits) return 0;
    bool meFirst = w0->getCollisionObject() == me;
    Contact k;
    k.obj = meFirst ? w1->getCollisionObject() : w0->getCollisionObject();
    k.sub = uint32_t(std::max(meFirst ? index1 : index0, 0));
    if (mesh) {  // a lone triangle stands for its mesh
      k.obj = mesh;
      k.sub = triangle;
    }
    k.normal = meFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    k.point = meFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
    k.distance = cp.getDistance();
    if (k.normal.length2() <= kSmall2) return 0;
    k.normal.normalize();
    out->push_back(k);
    return 0;
  }
  const btCollisionObject* me = nullptr;
  std::vector<Contact>* out = nullptr;
  const btCollisionObject* mesh = nullptr;  // set while one triangle of this mesh body is tested
  uint32_t triangle = 0;                    // that triangle's index
};

// The contacts of the probe with mesh body o, as a contact test of the two would find them within
// `reach`: each triangle the mesh's own test would look at, tested alone, except those a
// separating axis keeps further than `reach` from the shape (their contacts are too far to count,
// and they are most of the triangles beside and under a walker).
void CollectMesh(KRN_Character& c, const btCollisionObject* o, float reach, Collector& cb) {
  struct Triangles : btTriangleCallback {
    void processTriangle(btVector3* t, int, int index) override {
      if (!TestTriangleAgainstAabb2(t, lo, hi)) return;
      if (ClearOfTriangle(*c->convex, basis, origin, origin, t, clearance)) return;
      btTriangleShape tri(t[0], t[1], t[2]);
      tri.setMargin(margin);
      c->triangle.setCollisionShape(&tri);
      cb->triangle = uint32_t(std::max(index, 0));
      c->world->world.contactPairTest(&c->probe, &c->triangle, *cb);
    }
    KRN_Character* c = nullptr;
    Collector* cb = nullptr;
    btMatrix3x3 basis;
    btVector3 origin, lo, hi;
    float margin = 0, clearance = 0;
  };
  auto* mesh = static_cast<const btConcaveShape*>(o->getCollisionShape());
  btTransform local = o->getWorldTransform().inverse() * c.probe.getWorldTransform();
  Triangles tris;
  tris.c = &c;
  tris.cb = &cb;
  tris.basis = local.getBasis();
  tris.origin = local.getOrigin();
  tris.margin = mesh->getMargin();
  tris.clearance = tris.margin + reach + kPlaneSlack;
  // The box the mesh's own contact test looks in: the shape's, grown by margin and reach.
  c.convex->getAabb(local, tris.lo, tris.hi);
  btVector3 extra(tris.margin + reach, tris.margin + reach, tris.margin + reach);
  tris.lo -= extra;
  tris.hi += extra;
  c.triangle.setWorldTransform(o->getWorldTransform());
  cb.mesh = o;
  mesh->processAllTriangles(&tris, tris.lo, tris.hi);
  cb.mesh = nullptr;
  c.triangle.setCollisionShape(nullptr);
}

// Every contact of the shape at `pos` closer than `reach`, into c.contacts; with `movingOnly`,
// contacts with static bodies are left out.
void Collect(KRN_Character& c, const btVector3& pos, float reach, bool movingOnly = false) {
  c.contacts.clear();
  btTransform t = At(c, pos);
  c.probe.setWorldTransform(t);
  btVector3 lo, hi;
  c.convex->getAabb(t, lo, hi);
  btVector3 margin(reach, reach, reach);
  thread_local Candidates cand;
  cand.c = &c;
  cand.movingOnly = movingOnly;
  cand.found.clear();
  Query(c, lo - margin, hi + margin, cand);
  Collector cb;
  cb.m_closestDistanceThreshold = reach;
  cb.me = &c.probe;
  cb.out = &c.contacts;
  for (btCollisionObject* o : cand.found) {
    if (IsMesh(o)) {
      CollectMesh(c, o, reach, cb);
    } else {
      c.world->world.contactPairTest(&c.probe, o, cb);
    }
  }
}

// The first surface the shape meets moving from `from` by `delta` that it moves into.
struct Sweep : btCollisionWorld::ConvexResultCallback {
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!Meets(*c, o)) return false;
    // Triangle meshes are swept here, at the point in the walk where the world would sweep them.
    if (IsMesh(o)) {
      SweepMesh(c->convex, from, to, o, *const_cast<Sweep*>(this));
      return false;
    }
    return true;
  }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    btVector3 n = normalInWorld ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.length2() <= kSmall2) return m_closestHitFraction;
    n.normalize();
    // Surfaces it only grazes or leaves do not stop it; keep every hit coming so that a grazing
    // one does not hide the one behind it.
    if (dir.dot(n) < -1e-4f && (!hit || r.m_hitFraction < fraction)) {
      hit = r.m_hitCollisionObject;
      fraction = r.m_hitFraction;
      normal = n;
      point = r.m_hitPointLocal;
    }
    return m_closestHitFraction;
  }
  const KRN_Character* c = nullptr;
  btTransform from, to;    // the shape at both ends of the motion
  btVector3 dir{0, 0, 0};  // unit direction of the motion
  const btCollisionObject* hit = nullptr;
  float fraction = 1;
  btVector3 normal{0, 0, 0}, point{0, 0, 0};
};

bool Cast(const KRN_Character& c, const btVector3& from, const btVector3& delta, Sweep& s) {
  float len2 = delta.length2();
  if (len2 <= kSmall2) return false;
  s.c = &c;
  s.dir = delta / std::sqrt(len2);
  s.from = At(c, from);
  s.to = At(c, from + delta);
  // As the world's convex sweep does, less its walk of the broadphase along a fat ray: one box
  // query over both ends' boxes finds every body the shape can meet (and a few it cannot, which
  // the narrow sweep then misses), at a fraction of the ray walk's cost.
  struct Bodies : btBroadphaseAabbCallback {
    bool process(const btBroadphaseProxy* proxy) override {
      auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
      if (s->needsCollision(o->getBroadphaseHandle())) {
        btCollisionWorld::objectQuerySingle(convex, s->from, s->to, o, o->getCollisionShape(),
                                            o->getWorldTransform(), *s, 0);
      }
      return true;
    }
    const btConvexShape* convex = nullptr;
    Sweep* s = nullptr;
  };
  Bodies bodies;
  bodies.convex = c.convex;
  bodies.s = &s;
  btVector3 lo, hi, lo2, hi2;
  c.convex->getAabb(s.from, lo, hi);
  c.convex->getAabb(s.to, lo2, hi2);
  lo.setMin(lo2);
  hi.setMax(hi2);
  Query(c, lo, hi, bodies);
  return s.hit != nullptr;
}

// How far along a sweep the shape may go and still keep the padding from the surface it hit.
float Allowed(const Sweep& s, float length) {
  float cos = std::max(-s.dir.dot(s.normal), 0.05f);
  return std::max(0.0f, s.fraction * length - kPadding / cos);
}

// Removes the part of d that runs into a surface of normal n. A surface too steep to walk acts as
// a vertical wall for motion along the ground, so sliding never climbs it; what falls onto it
// slides down its face.
btVector3 Clip(const KRN_Character& c, const btVector3& d, const btVector3& n) {
  if (n.y() > 0 && !Walkable(c, n)) {
    btVector3 nh = Horizontal(n);
    if (nh.length2() > kSmall2) {
      nh.normalize();
      btVector3 h = Horizontal(d);
      float into = h.dot(nh);
      if (into < 0) h -= nh * into;
      btVector3 v(0, std::min(d.y(), 0.0f), 0);
      v -= n * v.dot(n);
      btVector3 out = h + v;
      if (d.y() > 0) out.setY(out.y() + d.y());
      return out;
    }
  }
  float into = d.dot(n);
  return into < 0 ? d - n * into : d;
}

struct Hit {
  const btCollisionObject* obj;
  btVector3 normal, point;
};

// Moves `pos` by `delta`, sliding along what it meets; clips `vel` like the motion when given.
void Slide(const KRN_Character& c, btVector3& pos, btVector3 delta, btVector3* vel, std::vector<Hit>* hits) {
  btVector3 prev(0, 0, 0);
  bool hasPrev = false;
  for (int i = 0; i < kMaxIterations; ++i) {
    float len2 = delta.length2();
    if (len2 <= 1e-10f) break;
    Sweep s;
    if (!Cast(c, pos, delta, s)) {
      pos += delta;
      break;
    }
    float len = std::sqrt(len2);
    float go = Allowed(s, len);
    pos += s.dir * go;
    if (hits) hits->push_back(Hit{s.hit, s.normal, s.point});
    btVector3 rest = s.dir * (len - go);
    rest = Clip(c, rest, s.normal);
    if (vel) *vel = Clip(c, *vel, s.normal);
    // In a crease the motion follows the line where the two surfaces meet.
    if (hasPrev && rest.dot(prev) < 0) {
      btVector3 crease = prev.cross(s.normal);
      if (crease.length2() > kSmall2) {
        crease.normalize();
        rest = crease * rest.dot(crease);
        if (vel) *vel = crease * vel->dot(crease);
      } else {
        rest.setZero();
      }
    }
    prev = s.normal;
    hasPrev = true;
    delta = rest;
  }
}

// Pushes the shape out of whatever it sinks into.
void Recover(KRN_Character& c) {
  // Static bodies stay where they were: when the last update left the character clear of them
  // here, only moving bodies can have come into it since.
  Collect(c, c.position, kTolerance, c.clear);
  btVector3 push(0, 0, 0);
  std::sort(c.contacts.begin(), c.contacts.end(),
            [](const Contact& a, const Contact& b) { return a.distance < b.distance; });
  for (const Contact& k : c.contacts) {
    float need = -k.distance - kTolerance - push.dot(k.normal);
    if (need > 0) push += k.normal * need;
  }
  c.position += push;
}

bool Static(const btCollisionObject* o) { return InfoMotion(o->getUserIndex2()) == Motion::Static; }

bool SamePlace(const btVector3& a, const btVector3& b) {
  return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
}

// The contacts within touching reach at the current position, into c.contacts. Where the last
// ground check stood at this very place and no static body changed since, its static contacts
// are taken over and only moving bodies are asked.
void CollectGround(KRN_Character& c) {
  if (c.staticsValid && c.staticEpoch == c.world->staticEpoch && SamePlace(c.staticAt, c.position)) {
    Collect(c, c.position, kTouch, true);
    if (c.contacts.size() + c.statics.size() <= size_t(kMaxHits)) {
      c.contacts.insert(c.contacts.end(), c.statics.begin(), c.statics.end());
      return;
    }
  }
  Collect(c, c.position, kTouch);
  c.statics.clear();
  for (const Contact& k : c.contacts)
    if (Static(k.obj)) c.statics.push_back(k);
  // A full buffer may have left static contacts out: nothing to take over then.
  c.staticsValid = c.contacts.size() < size_t(kMaxHits);
  c.staticAt = c.position;
  c.staticEpoch = c.world->staticEpoch;
}

// Finds the ground state from the contacts at the current position.
void FindGround(KRN_Character& c) {
  CollectGround(c);
  const Contact* best = nullptr;
  bool any = false, walk = false;
  c.clear = true;
  for (const Contact& k : c.contacts) {
    if (k.distance < -kTolerance) c.clear = false;
    if (k.distance > kTouch) continue;
    any = true;
    bool supports = k.normal.y() > kSupportNormalY && k.point.y() - c.position.y() < c.supportRadius;
    if (!supports) continue;
    bool w = Walkable(c, k.normal);
    if (!best || (w && !walk) || (w == walk && k.normal.y() > best->normal.y())) {
      best = &k;
      walk = w;
    }
  }
  c.groundObj = nullptr;
  c.groundNormal.setZero();
  c.groundVelocity.setZero();
  c.groundPoint.setZero();
  if (!best) {
    c.groundState = any ? kNotSupported : kInAir;
    return;
  }
  c.groundState = walk ? kOnGround : kOnSteepGround;
  c.groundObj = best->obj;
  c.groundNormal = best->normal;
  c.groundPoint = best->point;
  if (const Body* b = c.world->Find(IdOf(best->obj))) {
    btVector3 lin(0, 0, 0), ang(0, 0, 0);
    if (b->motion == Motion::Kinematic) {
      lin = b->kinLinear;
      ang = b->kinAngular;
    } else if (b->motion == Motion::Dynamic) {
      lin = b->rb->getLinearVelocity();
      ang = b->rb->getAngularVelocity();
    }
    c.groundVelocity = lin + ang.cross(best->point - b->rb->getCenterOfMassPosition());
  }
}

// Climbs a step in the way: up, forward, down onto walkable ground. Leaves `pos` alone and
// answers false when there is no step to climb.
bool ClimbStep(const KRN_Character& c, btVector3& pos, const btVector3& forward, float stepUp) {
  Sweep up;
  btVector3 rise(0, stepUp, 0);
  float h = Cast(c, pos, rise, up) ? Allowed(up, stepUp) : stepUp;
  if (h < kTolerance) return false;
  btVector3 top = pos + btVector3(0, h, 0);
  btVector3 ahead = top;
  thread_local std::vector<Hit> hits;
  hits.clear();
  Slide(c, ahead, forward, nullptr, &hits);
  btVector3 dir = forward.normalized();
  if ((ahead - top).dot(dir) < kTolerance) return false;
  // Still meeting something above the raised feet that faces the walk: the step is too high.
  float feet = top.y() + c.lowest;
  for (const Hit& k : hits) {
    btVector3 nh = Horizontal(k.normal);
    if (k.point.y() > feet + kTouch && nh.length2() > kSmall2 && -nh.normalized().dot(dir) >= kCosStepAngle)
      return false;
  }
  btVector3 drop(0, -h, 0);
  Sweep down;
  if (!Cast(c, ahead, drop, down)) return false;  // nothing under it: not a step
  btVector3 landing = ahead + btVector3(0, -Allowed(down, h), 0);
  if (!Walkable(c, down.normal)) {
    // The rounded bottom rests on the step's edge: step on a little further, where the floor is
    // walkable, or not at all.
    Sweep block, test;
    btVector3 further = ahead + dir * kStepForwardTest;
    if (Cast(c, ahead, dir * kStepForwardTest, block)) return false;
    if (!Cast(c, further, drop, test) || !Walkable(c, test.normal)) return false;
    landing = further + btVector3(0, -Allowed(test, h), 0);
  }
  if (landing.y() <= pos.y() + kTolerance) return false;
  pos = landing;
  return true;
}

void PushBody(KRN_World& w, const Hit& hit, const btVector3& vel, float dt) {
  Body* b = w.Find(IdOf(hit.obj));
  if (!b || b->motion != Motion::Dynamic) return;
  // A virtual character never pushes a vehicle.
  if (InfoLayer(hit.obj->getUserIndex2()) == KRN_LAYER_VEHICLE) return;
  float into = -vel.dot(hit.normal);
  if (into <= 0) return;
  float impulse = std::min(kMass * into, kMaxPush * dt);
  b->rb->activate(true);
  NoteAwake(w, *b);
  b->rb->applyImpulse(-hit.normal * impulse, hit.point - b->rb->getCenterOfMassPosition());
}

// Reports the contacts with static and kinematic bodies that began or ended in this update;
// contacts with dynamic bodies reach the buffer through the inner body in the world step.
void Report(KRN_Character& c) {
  if (c.inner == KRN_INVALID_BODY) return;
  c.next.clear();
  ContactBuffer& buf = c.world->contacts;
  {
    auto hold = buf.Hold();
    for (const Contact& k : c.contacts) {
      if (k.distance > kTouch) continue;
      const Body* b = c.world->Find(IdOf(k.obj));
      if (!b || b->motion == Motion::Dynamic || InfoSensor(k.obj->getUserIndex2())) continue;
      Touch t{IdOf(k.obj), k.sub};
      if (std::find(c.next.begin(), c.next.end(), t) != c.next.end()) continue;
      c.next.push_back(t);
      // Pass 0 is one that no world step ever runs, so the step's sweep of stale contacts
      // leaves these alone: they end only here.
      buf.Found(SubKey{c.inner, 0, t.body, t.sub}, 0, k.point, k.normal);
    }
  }
  for (const Touch& t : c.touching)
    if (std::find(c.next.begin(), c.next.end(), t) == c.next.end())
      buf.RemoveNow(SubKey{c.inner, 0, t.body, t.sub});
  c.touching.swap(c.next);
}

// Puts the inner body where the character is. Its previous place stays the body's last place, so
// the next world step sees it move there and solves against that speed.
void DragInner(KRN_Character& c, bool teleport) {
  Body* b = c.world->Find(c.inner);
  if (!b) return;
  btTransform to = btTransform(btQuaternion::getIdentity(), c.position) * b->frame;
  b->rb->setWorldTransform(to);
  if (teleport) b->rb->setInterpolationWorldTransform(to);
  c.world->world.updateSingleAabb(b->rb);
}

// The region an update is likely to reach beyond the shape's box at its start: the slide by its
// motion `delta` and the contact queries around where it ends; on the ground, also a step climbed
// (up by `stepUp`, on ahead) and the floor followed down by `stickDown`. Whatever reaches further
// asks the broadphase itself.
void Reach(KRN_Character& c, const btVector3& delta, bool grounded, float stepUp, float stickDown) {
  constexpr float kSlack = 0.01f;  // m: the shape's box rounds a little differently elsewhere
  const float len = delta.length();
  const float r = len + kTouch + kSlack;
  float side = r, up = r, down = r;
  if (grounded && stepUp > 0 && Horizontal(delta).length2() > kSmall2) {
    up += stepUp;
    side += 2 * len + kMinStepForward + kStepForwardTest;  // the climb's walk on, and its test ahead
  }
  if (grounded) down += stickDown;
  c.reachLo = btVector3(side, down, side);
  c.reachHi = btVector3(side, up, side);
}

void Update(KRN_Character& c, float dt, const btVector3& gravity, float stickDown, float stepUp) {
  if (!(dt >= kMinTimeRemaining)) return;
  struct Updating {
    explicit Updating(KRN_Character& c) : c(c) {
      c.updating = true;
      c.nearValid = false;
    }
    ~Updating() {
      c.updating = false;
      c.nearValid = false;
    }
    KRN_Character& c;
  } updating(c);
  int before = c.groundState;
  Reach(c, c.velocity * dt, before == kOnGround, stepUp, stickDown);
  Recover(c);
  btVector3 start = c.position;
  btVector3 vel = c.velocity;
  btVector3 delta = vel * dt;
  thread_local std::vector<Hit> hits;
  hits.clear();
  Slide(c, c.position, delta, &vel, &hits);

  // A step in the way: the walk was stopped by something too steep that faces it.
  btVector3 walk = Horizontal(delta);
  if (stepUp > 0 && before == kOnGround && walk.length2() > kSmall2) {
    btVector3 dir = walk.normalized();
    bool blocked = false;
    for (const Hit& h : hits) {
      btVector3 nh = Horizontal(h.normal);
      if (Walkable(c, h.normal) || nh.length2() <= kSmall2) continue;
      if (-nh.normalized().dot(dir) >= kCosStepAngle) blocked = true;
    }
    if (blocked) {
      float done = (c.position - start).dot(dir);
      float left = std::max(walk.length() - done, kMinStepForward);
      if (ClimbStep(c, c.position, dir * left, stepUp)) {
        vel.setX(c.velocity.x());
        vel.setZ(c.velocity.z());
      }
    }
  }

  FindGround(c);
  // Walking down a slope or off a low ledge: follow the floor rather than take off.
  // Off an edge the drop first meets the rounded rim and slides down past it.
  if (stickDown > 0 && before == kOnGround && c.groundState != kOnGround && vel.y() <= 1e-4f) {
    btVector3 kept = c.position;
    btVector3 drop(0, -stickDown, 0);
    for (int i = 0; i < kMaxIterations && drop.length2() > 1e-10f; ++i) {
      Sweep s;
      if (!Cast(c, c.position, drop, s)) {
        c.position += drop;
        break;
      }
      float len = drop.length();
      float go = Allowed(s, len);
      c.position += s.dir * go;
      if (Walkable(c, s.normal)) break;
      drop = Clip(c, s.dir * (len - go), s.normal);
    }
    FindGround(c);
    if (c.groundState != kOnGround) {
      c.position = kept;
      FindGround(c);
    }
  }
  c.velocity = vel;

  // The character's weight rests on a dynamic body it stands on.
  if (c.groundObj && (c.groundState == kOnGround || c.groundState == kOnSteepGround) &&
      gravity.length2() > 0) {
    Body* b = c.world->Find(IdOf(c.groundObj));
    if (b && b->motion == Motion::Dynamic && InfoLayer(c.groundObj->getUserIndex2()) != KRN_LAYER_VEHICLE) {
      b->rb->activate(true);
      NoteAwake(*c.world, *b);
      b->rb->applyImpulse(gravity * (kMass * dt), c.groundPoint - b->rb->getCenterOfMassPosition());
    }
  }
  for (const Hit& h : hits) PushBody(*c.world, h, delta / dt, dt);
  Report(c);
  DragInner(c, false);
}

bool CheckCharacter(const KRN_Character* c) { return c && c->world; }

}  // namespace
}  // namespace krn

using namespace krn;

extern "C" {

KRN_Character* KRN_Character_New(KRN_World* w, KRN_Shape* shape, const float position[3], float maxSlope,
                                 float supportRadius) {
  if (!w || !shape || !position) return nullptr;
  if (!Finite(position, 3) || !std::isfinite(maxSlope) || !std::isfinite(supportRadius)) {
    WarnOnce(warnNew, "KRN_Character_New: ignored a non-finite position or setting");
    return nullptr;
  }
  auto* c = new (std::nothrow) KRN_Character;
  if (!c) return nullptr;
  c->world = w;
  c->shape = shape;
  shape->refs.fetch_add(1);
  if (shape->geom->isConvex()) {
    c->convex = static_cast<const btConvexShape*>(shape->geom.get());
  } else {
    // Sweeps need a convex shape: a mesh character moves as its bounding sphere.
    c->fallback = std::make_unique<btSphereShape>(std::max(shape->outerRadius, 0.01f));
    c->convex = c->fallback.get();
    c->local = shape->frame;
  }
  c->probe.setCollisionShape(const_cast<btConvexShape*>(c->convex));
  btVector3 lo, hi;
  c->convex->getAabb(c->local, lo, hi);
  c->lowest = lo.y();
  c->position = Vec(position);
  // Room for a crowded spot up front, so that updates do not allocate.
  constexpr size_t kRoom = 64;
  c->contacts.reserve(kRoom);
  c->statics.reserve(kRoom);
  c->touching.reserve(kRoom);
  c->next.reserve(kRoom);
  c->near.reserve(kRoom);
  c->cosMaxSlope = std::cos(maxSlope);
  c->supportRadius = supportRadius;

  KRN_BodySettings s;
  KRN_BodySettings_Default(&s);
  s.shape = shape;
  s.transform[0] = position[0];
  s.transform[1] = position[1];
  s.transform[2] = position[2];
  s.motion = KRN_KINEMATIC;
  s.character = 1;
  s.allowSleeping = 0;
  c->inner = KRN_Body_Create(w, &s);
  return c;
}

void KRN_Character_Delete(KRN_Character* c) {
  if (!c) return;
  if (c->inner != KRN_INVALID_BODY) {
    c->world->contacts.EndAll(c->inner, nullptr);
    KRN_Body_Destroy(c->world, c->inner);
  }
  KRN_Shape_Release(c->shape);
  delete c;
}

void KRN_Character_Update(KRN_Character* c, float dt, float stepUp) {
  if (!CheckCharacter(c)) return;
  if (!std::isfinite(dt) || !std::isfinite(stepUp)) {
    WarnOnce(warnUpdate, "KRN_Character_Update: ignored a non-finite time or step height");
    return;
  }
  Update(*c, dt, c->world->gravity, kStickDown, stepUp);
}

void KRN_Character_UpdateControlled(KRN_Character* c, float dt) {
  if (!CheckCharacter(c)) return;
  if (!std::isfinite(dt)) {
    WarnOnce(warnUpdate, "KRN_Character_Update: ignored a non-finite time or step height");
    return;
  }
  Update(*c, dt, btVector3(0, 0, 0), 0, 0);
}

void KRN_Character_GetPosition(const KRN_Character* c, float out[3]) {
  if (!out) return;
  Write(c ? c->position : btVector3(0, 0, 0), out);
}

void KRN_Character_SetPosition(KRN_Character* c, const float p[3]) {
  if (!CheckCharacter(c) || !p) return;
  if (!Finite(p, 3)) {
    WarnOnce(warnPosition, "KRN_Character_SetPosition: ignored a non-finite position");
    return;
  }
  c->position = Vec(p);
  c->clear = false;
  DragInner(*c, true);
}

void KRN_Character_GetVelocity(const KRN_Character* c, float out[3]) {
  if (!out) return;
  Write(c ? c->velocity : btVector3(0, 0, 0), out);
}

void KRN_Character_SetVelocity(KRN_Character* c, const float v[3]) {
  if (!CheckCharacter(c) || !v) return;
  if (!Finite(v, 3)) {
    WarnOnce(warnVelocity, "KRN_Character_SetVelocity: ignored a non-finite velocity");
    return;
  }
  c->velocity = Vec(v);
}

void KRN_Character_GetGroundVelocity(const KRN_Character* c, float out[3]) {
  if (!out) return;
  Write(c ? c->groundVelocity : btVector3(0, 0, 0), out);
}

void KRN_Character_GetGroundNormal(const KRN_Character* c, float out[3]) {
  if (!out) return;
  Write(c ? c->groundNormal : btVector3(0, 0, 0), out);
}

int KRN_Character_IsSupported(const KRN_Character* c) {
  return c && (c->groundState == kOnGround || c->groundState == kOnSteepGround) ? 1 : 0;
}

KRN_BodyID KRN_Character_InnerBody(const KRN_Character* c) { return c ? c->inner : KRN_INVALID_BODY; }

}  // extern "C"
