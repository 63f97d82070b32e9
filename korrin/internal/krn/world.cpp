// Set-up, layers, the world record, stepping, the contact buffer and body operations.
#include "korrin/internal/krn/world.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

namespace krn {

void WarnOnce(std::atomic<bool>& site, const char* what) {
  if (!site.exchange(true)) std::fprintf(stderr, "krn: %s\n", what);
}

namespace {

constexpr float kMaxLinearVelocity = 500.0f;                                      // m/s
constexpr float kMaxAngularVelocity = 0.25f * std::numbers::pi_v<float> * 60.0f;  // rad/s
constexpr float kSleepVelocity = 0.03f;   // m/s any point of a body may still move while at rest
constexpr float kTimeBeforeSleep = 0.5f;  // s at rest before a body sleeps
// Contact points farther apart than this are predictions (continuous collision), not touching (m).
constexpr float kContactDistance = 0.02f;

// Friction combines as the geometric mean, restitution as the larger of the two.
bool CombineMaterials(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                      const btCollisionObjectWrapper* w1, int, int) {
  const btCollisionObject* a = w0->getCollisionObject();
  const btCollisionObject* b = w1->getCollisionObject();
  cp.m_combinedFriction = std::sqrt(a->getFriction() * b->getFriction());
  cp.m_combinedRestitution = std::max(a->getRestitution(), b->getRestitution());
  return true;
}

btQuaternion Rotation(const float* t) {
  btQuaternion q(t[3], t[4], t[5], t[6]);
  float len2 = q.length2();
  if (!(len2 > 0)) return btQuaternion::getIdentity();
  return q / std::sqrt(len2);
}

btTransform TransformOf(const float* t) { return btTransform(Rotation(t), btVector3(t[0], t[1], t[2])); }

void Write(const btVector3& v, float* out) {
  out[0] = v.x();
  out[1] = v.y();
  out[2] = v.z();
}

void WriteTransform(const btTransform& t, float* out) {
  Write(t.getOrigin(), out);
  btQuaternion q = t.getRotation();
  out[3] = q.x();
  out[4] = q.y();
  out[5] = q.z();
  out[6] = q.w();
}

btVector3 Factors(uint32_t dofs, int shift) {
  return btVector3(dofs >> shift & 1 ? 1 : 0, dofs >> (shift + 1) & 1 ? 1 : 0,
                   dofs >> (shift + 2) & 1 ? 1 : 0);
}

void ClampLength(btVector3& v, float max) {
  float len2 = v.length2();
  if (len2 > max * max) v *= max / std::sqrt(len2);
}

std::atomic<bool> warnStep, warnGravity, warnCreate, warnFull, warnSetTransform, warnMove, warnSetVelocity,
    warnForce, warnTorque, warnImpulse, warnAngularImpulse;

btDefaultCollisionConstructionInfo PoolSizes(uint32_t maxBodies) {
  btDefaultCollisionConstructionInfo info;
  int n = int(std::min<uint32_t>(std::max<uint32_t>(maxBodies, 1024), 1u << 20));
  // Room for 2 touching pairs and 4 near pairs per body before Bullet falls back to the heap.
  info.m_defaultMaxPersistentManifoldPoolSize = 2 * n;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 4 * n;
  return info;
}

}  // namespace

bool BodiesMeet(int info1, int info2) {
  if (!KRN_Layers_ShouldCollide(InfoLayer(info1), InfoLayer(info2))) return false;
  bool s1 = InfoSensor(info1), s2 = InfoSensor(info2);
  if (s1 && s2) return false;
  if (InfoMotion(info1) != Motion::Dynamic && InfoMotion(info2) != Motion::Dynamic) return s1 || s2;
  return true;
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
  auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
  return BodiesMeet(a->getUserIndex2(), b->getUserIndex2());
}

// ---- Contact buffer ----

void ContactBuffer::Reserve(size_t n) {
  subs_.reserve(n);
  index_.Reserve(n);
  pairs_.Reserve(n);
  events_.reserve(256);
  removed_.reserve(256);
  scratch_.reserve(256);
}

void ContactBuffer::Add(const SubKey& k, uint32_t scan, const btVector3& point, const btVector3& normal) {
  SubState fresh{.asleep = false, .seen = true, .pending = false, .missed = 0, .scan = scan};
  if (SubState* state = FindSub(k)) {
    bool pending = state->pending;
    *state = fresh;
    state->pending = pending;
    return;
  }
  index_.Insert(k, uint32_t(subs_.size()));
  subs_.push_back(Sub{k, fresh});
  auto [count, added] = pairs_.Insert(PairKey(k.body1, k.body2), 0);
  if ((*count)++ < 1) {
    KRN_ContactEvent e{};
    e.body1 = k.body1;
    e.body2 = k.body2;
    e.kind = KRN_CONTACT_BEGIN;
    Write(point, e.point);
    Write(normal, e.normal);
    events_.push_back(e);
  }
}

std::unique_lock<std::mutex> ContactBuffer::Hold() { return std::unique_lock(mu_); }

void ContactBuffer::Found(const SubKey& k, uint32_t scan, const btVector3& point, const btVector3& normal) {
  SubState* s = FindSub(k);
  const bool counted = scan == pass_;
  if (s && s->frozen) {
    s->frozen = false;  // found by every pass while frozen, so persisting
    s->scan = scan;
    stirred_ = true;
    found_ += counted;
    return;
  }
  if (s && s->scan + 1 == scan) {
    s->scan = scan;  // persisting: nothing to report
    found_ += counted;
    refound_ += counted;
    return;
  }
  if (s && s->scan == scan) return;
  Add(k, scan, point, normal);
  found_ += counted;
  stirred_ = true;
}

void ContactBuffer::Begin(uint32_t scan) {
  pass_ = scan;
  found_ = refound_ = 0;
}

void ContactBuffer::Sweep(uint32_t scan, StillFn still, const void* ctx, bool thawed) {
  // Every sub-contact the pass before found was found again and none may thaw: nothing to do.
  const bool idle = pass_ == scan && lastPass_ + 1 == scan && refound_ == lastFound_ && !thawed;
  lastPass_ = pass_ == scan ? scan : 0;
  lastFound_ = found_;
  if (idle) return;
  EachSub([&](const SubKey& k, SubState& s) {
    if (s.scan + 1 == scan) {
      if (still && still(ctx, k)) {
        // Not looked at, so not missing: its pair's manifold holds it as the last pass found it.
        // Nothing reads `seen` before the step's settlement would have cleared it.
        s.frozen = true;
        s.seen = false;
        return;
      }
      s.pending = true;
      removed_.push_back(k);
    } else if (s.frozen && thawed && !still(ctx, k)) {
      // Its pair moved again and this pass did not find it: the pass before found it.
      s.frozen = false;
      stirred_ = true;
      s.scan = scan - 1;
      s.pending = true;
      removed_.push_back(k);
    }
  });
}

SubState* ContactBuffer::FindSub(const SubKey& k) {
  uint32_t* i = index_.Find(k);
  return i ? &subs_[*i].state : nullptr;
}

void ContactBuffer::Erase(const SubKey& k) {
  uint32_t* found = index_.Find(k);
  if (!found) return;
  uint32_t i = *found;
  index_.Erase(k);
  if (i + 1 != subs_.size()) {
    subs_[i] = subs_.back();
    *index_.Find(subs_[i].key) = i;
  }
  subs_.pop_back();
  uint64_t pk = PairKey(k.body1, k.body2);
  int32_t* count = pairs_.Find(pk);
  if (!count) return;
  if (--*count > 0) return;
  pairs_.Erase(pk);
  KRN_ContactEvent e{};
  e.body1 = k.body1;
  e.body2 = k.body2;
  e.kind = KRN_CONTACT_END;
  events_.push_back(e);
}

void ContactBuffer::Resolve(AsleepFn asleep, const void* ctx) {
  std::lock_guard lock(mu_);
  for (const SubKey& k : removed_) {
    SubState* s = FindSub(k);
    if (!s || !s->pending) continue;  // unknown, or found again after the report
    s->pending = false;
    if (asleep(ctx, k)) {
      s->asleep = true;
      s->missed = 0;
    } else {
      Erase(k);
    }
  }
  const bool work = !removed_.empty() || stirred_ || asleepLive_ > 0;
  removed_.clear();
  scratch_.clear();
  if (!work) return;  // no sub-contact that is not frozen is asleep or seen
  stirred_ = false;
  asleepLive_ = 0;
  EachSub([&](const SubKey& k, SubState& s) {
    // A frozen pair sleeps (a body with mass in it is asleep) and its `seen` is clear: nothing to do.
    if (s.frozen) return;
    if (s.asleep) {
      if (!asleep(ctx, k)) {
        if (s.seen) {
          s.asleep = false;
        } else if (++s.missed > 1) {
          scratch_.push_back(k);
        }
      }
    }
    asleepLive_ += s.asleep;  // those about to go as well: a count too high costs one more pass
    s.seen = false;
  });
  for (const SubKey& k : scratch_) Erase(k);
  scratch_.clear();
}

void ContactBuffer::EndAll(uint32_t body, std::vector<uint32_t>* touched) {
  std::lock_guard lock(mu_);
  scratch_.clear();
  EachSub([&](const SubKey& k, SubState&) {
    if (k.body1 == body || k.body2 == body) scratch_.push_back(k);
  });
  for (const SubKey& k : scratch_) {
    if (touched) touched->push_back(k.body1 == body ? k.body2 : k.body1);
    Erase(k);
  }
  scratch_.clear();
}

void ContactBuffer::RemoveNow(const SubKey& k) {
  std::lock_guard lock(mu_);
  Erase(k);
}

int ContactBuffer::Drain(KRN_ContactEvent* out, int cap) {
  std::lock_guard lock(mu_);
  size_t n = std::min(size_t(std::max(cap, 0)), events_.size() - head_);
  if (!out) n = 0;
  std::copy_n(events_.begin() + std::ptrdiff_t(head_), n, out);
  head_ += n;
  if (head_ == events_.size()) {
    events_.clear();
    head_ = 0;
  }
  return int(n);
}

namespace {

bool BodyAsleep(const KRN_World* w, uint32_t id) {
  const Body* b = w->Find(id);
  return b && b->motion != Motion::Static && !b->rb->isActive();
}

bool KeyAsleep(const void* ctx, const SubKey& k) {
  auto* w = static_cast<const KRN_World*>(ctx);
  return BodyAsleep(w, k.body1) || BodyAsleep(w, k.body2);
}

// Wakes a body, keeping bodies that may not sleep in their never-sleeping state.
void Wake(KRN_World& w, Body& b) {
  if (b.motion == Motion::Static) return;
  b.rb->activate(true);
  if (!b.canSleep) b.rb->forceActivationState(DISABLE_DEACTIVATION);
  NoteAwake(w, b);
}

// Whether the last collision pass left the body's contacts as the pass before left them: a static
// body, or one with mass that slept from the end of the pass before to the end of this one and
// lost no manifold since (Bullet skips a pair when neither body is awake, and a body it wakes stays
// awake to the end of the pass). Every waking outside a step and every lost manifold mark the
// body in the round under way; Bullet's own list at the end of a pass marks the awake ones. Bodies
// Bullet holds as static but that move never count. awakeRound is at least 1.
bool Still(const KRN_World& w, const Body& b) { return b.stirred < w.awakeRound - 1; }

bool ObjectStill(const KRN_World& w, const btCollisionObject* o) {
  return Still(w, w.bodies[uint32_t(o->getUserIndex()) & kMaxBodies]);
}

bool PairStill(const void* ctx, const SubKey& k) {
  auto* w = static_cast<const KRN_World*>(ctx);
  const Body* a = w->Find(k.body1);
  const Body* b = w->Find(k.body2);
  return a && b && Still(*w, *a) && Still(*w, *b);
}

// Records every sub-contact the last collision pass left in Bullet's manifolds. Pairs the pass
// left alone (both bodies still) are skipped: their sub-contacts freeze in the sweep instead, so
// that a world of sleeping bodies costs a glance per manifold.
void ScanContacts(KRN_World& w) {
  uint32_t scan = ++w.scan;
  auto hold = w.contacts.Hold();
  w.contacts.Begin(scan);
  int n = w.dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
    int np = m->getNumContacts();
    if (np == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    // Every body of a manifold is a body of the world (queries release theirs before returning).
    if (ObjectStill(w, o0) && ObjectStill(w, o1)) continue;
    auto id0 = uint32_t(o0->getUserIndex());
    auto id1 = uint32_t(o1->getUserIndex());
    int seen[MANIFOLD_CACHE_SIZE][2];
    int counted = 0;
    for (int j = 0; j < np; ++j) {
      const btManifoldPoint& p = m->getContactPoint(j);
      if (p.getDistance() > kContactDistance) continue;
      bool repeated = false;
      for (int q = 0; q < counted && !repeated; ++q)
        repeated = seen[q][0] == p.m_index0 && seen[q][1] == p.m_index1;
      if (repeated) continue;
      seen[counted][0] = p.m_index0;
      seen[counted][1] = p.m_index1;
      ++counted;
      SubKey k{id0, uint32_t(p.m_index0), id1, uint32_t(p.m_index1)};
      // Bullet's normal lies on body 1 and points at body 0; ours points from body 0 to body 1.
      w.contacts.Found(k, scan, p.getPositionWorldOnA(), -p.m_normalWorldOnB);
    }
  }
  w.contacts.Sweep(scan, PairStill, &w, w.thawed);
  w.thawed = false;
}

// A dynamic body's part of the work before a substep: damping, the velocity caps and its forces.
void Damp(Body& b, float dt) {
  btRigidBody* rb = b.rb;
  if (!rb->isActive()) return;
  if (!b.canSleep && rb->getActivationState() != DISABLE_DEACTIVATION)
    rb->forceActivationState(DISABLE_DEACTIVATION);
  btVector3 v = rb->getLinearVelocity() * std::max(0.0f, 1.0f - b.linearDamping * dt);
  btVector3 a = rb->getAngularVelocity() * std::max(0.0f, 1.0f - b.angularDamping * dt);
  ClampLength(v, kMaxLinearVelocity);
  ClampLength(a, kMaxAngularVelocity);
  rb->setLinearVelocity(v);
  rb->setAngularVelocity(a);
  if (b.hasForce) {
    rb->applyCentralForce(b.force);
    rb->applyTorque(b.torque);
  }
}

// Work before each substep that Bullet does not do the way the interface promises: forces last the
// whole step, damping follows v *= 1 - c dt, velocities are capped, kinematic bodies move by the
// velocity they were given. Only bodies that may be awake are visited: the awake list (dynamic
// bodies with mass) and the bodies Bullet holds as static, which it neither wakes nor lists.
void BeforeSubstep(KRN_World& w, float dt) {
  for (size_t i = 0; i < w.awake.size(); ++i) {
    Body& b = w.bodies[w.awake[i]];
    // A listed slot may since have been freed or taken by a static or massless body.
    if (!b.rb || b.motion != Motion::Dynamic || b.massless) continue;
    Damp(b, dt);
  }
  for (uint32_t slot : w.massless) {
    Body& b = w.bodies[slot];
    btRigidBody* rb = b.rb;
    if (b.motion == Motion::Kinematic) {
      if (b.kinLinear.isZero() && b.kinAngular.isZero()) continue;
      if (!rb->isActive()) Wake(w, b);
      btTransform next;
      btTransformUtil::integrateTransform(rb->getWorldTransform(), b.kinLinear, b.kinAngular, dt, next);
      rb->setWorldTransform(next);
      continue;
    }
    Damp(b, dt);
  }
}

// Bullet derives a kinematic body's velocity from its last move; the interface keeps the one given.
void AfterSubstep(KRN_World& w) {
  for (uint32_t slot : w.massless) {
    Body& b = w.bodies[slot];
    if (b.motion != Motion::Kinematic) continue;
    b.rb->setLinearVelocity(b.kinLinear);
    b.rb->setAngularVelocity(b.kinAngular);
  }
}

void Unlink(KRN_World& w, Body& b) {
  if (b.motion == Motion::Static) return;
  uint32_t i = b.movingIndex;
  uint32_t last = w.moving.back();
  w.moving[i] = last;
  w.bodies[last].movingIndex = i;
  w.moving.pop_back();
  if (!b.massless) return;  // its slot in `awake`, if any, is skipped as gone
  i = b.masslessIndex;
  last = w.massless.back();
  w.massless[i] = last;
  w.bodies[last].masslessIndex = i;
  w.massless.pop_back();
}

}  // namespace

void NoteAwake(KRN_World& w, Body& b) {
  if (b.motion == Motion::Static || b.massless || b.listed == w.awakeRound) return;
  b.listed = w.awakeRound;
  b.stirred = w.awakeRound;
  w.awake.push_back(uint32_t(&b - w.bodies.data()));
  w.thawed = true;  // it may have slept through the pass before
}

namespace {

// A manifold that goes or empties outside its pair's collision pass (or inside one) changes what
// the pair's sleeping bodies touch: the next scan looks at their contacts. Manifolds of queries
// (a probe against a body) name no pair of the world.
void Thaw(KRN_World* w, const btPersistentManifold* m) {
  if (!w || m->getNumContacts() == 0) return;
  for (const btCollisionObject* o : {m->getBody0(), m->getBody1()}) {
    Body* b = w->Find(KRN_BodyID(o->getUserIndex()));
    if (!b || b->rb != o || b->motion == Motion::Static || b->massless) continue;
    b->stirred = w->awakeRound;
    w->thawed = true;
  }
}

}  // namespace

void Dispatcher::releaseManifold(btPersistentManifold* m) {
  Thaw(owner, m);
  btCollisionDispatcher::releaseManifold(m);
}

void Dispatcher::clearManifold(btPersistentManifold* m) {
  Thaw(owner, m);
  btCollisionDispatcher::clearManifold(m);
}

void DynamicsWorld::synchronizeMotionStates() {
  // krn gives its bodies no motion states, so Bullet's own pass would only read every body's
  // activation state here; it is that reading, done once, that lists the awake bodies.
  if (m_synchronizeAllMotionStates) btDiscreteDynamicsWorld::synchronizeMotionStates();
  KRN_World& w = *owner;
  if (++w.awakeRound == 0) {
    for (Body& b : w.bodies) {
      b.listed = 0;
      if (b.stirred != kAlwaysStirred) b.stirred = 0;
    }
    w.awakeRound = 1;
    w.thawed = true;  // who slept through the pass before is no longer known
  }
  w.awake.clear();
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
    btRigidBody* rb = m_nonStaticRigidBodies[i];
    if (!rb->isActive()) continue;
    if (!m_synchronizeAllMotionStates && rb->getMotionState()) synchronizeSingleMotionState(rb);
    // Each is a live krn body with mass, met once here while the list starts afresh: no checks.
    const uint32_t slot = uint32_t(rb->getUserIndex()) & kMaxBodies;
    Body& b = w.bodies[slot];
    if (b.stirred + 1 < w.awakeRound) w.thawed = true;  // woke in this pass, still in the one before
    b.listed = w.awakeRound;
    b.stirred = w.awakeRound;
    w.awake.push_back(slot);
  }
}

}  // namespace krn

using namespace krn;

KRN_World::KRN_World(uint32_t max)
    : config(PoolSizes(max)),
      dispatcher(&config),
      world(&dispatcher, &broadphase, &solver, &config),
      maxBodies(std::min(max, kMaxBodies)) {
  world.owner = this;
  dispatcher.owner = this;
  broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
  world.setGravity(gravity);
  // Static bodies never move on their own: only bodies that moved need their bounds refreshed.
  world.setForceUpdateAllAabbs(false);
  btContactSolverInfo& info = world.getSolverInfo();
  info.m_numIterations = 10;
  info.m_restitutionVelocityThreshold = 1.0f;  // slower impacts do not bounce (m/s)
  contacts.Reserve(2 * std::max<size_t>(maxBodies, 1024));
  moving.reserve(std::min<uint32_t>(maxBodies, 1u << 16));
  awake.reserve(moving.capacity());
}

KRN_World::~KRN_World() {
  dispatcher.owner = nullptr;  // what the bodies' removal releases concerns no later scan
  for (Body& b : bodies) {
    if (!b.rb) continue;
    world.removeRigidBody(b.rb);
    delete b.rb;
    KRN_Shape_Release(b.shape);
  }
}

Body* KRN_World::Find(KRN_BodyID id) {
  uint32_t index = id & kMaxBodies;
  if (id == KRN_INVALID_BODY || index >= bodies.size()) return nullptr;
  Body& b = bodies[index];
  if (!b.rb || b.generation != uint8_t(id >> kIndexBits)) return nullptr;
  return &b;
}

const Body* KRN_World::Find(KRN_BodyID id) const { return const_cast<KRN_World*>(this)->Find(id); }

extern "C" {

void KRN_Init(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    gDeactivationTime = kTimeBeforeSleep;
    gContactAddedCallback = CombineMaterials;
  });
}

int KRN_Layers_ShouldCollide(int layer1, int layer2) {
  return !(layer1 == KRN_LAYER_NON_MOVING && layer2 == KRN_LAYER_NON_MOVING);
}

int KRN_Layers_BroadPhase(int layer) {
  return layer == KRN_LAYER_NON_MOVING ? KRN_BP_NON_MOVING : KRN_BP_MOVING;
}

KRN_World* KRN_World_New(uint32_t maxBodies) {
  KRN_Init();
  try {
    return new KRN_World(maxBodies);
  } catch (...) {
    std::fputs("krn: out of memory creating a world\n", stderr);
    std::abort();
  }
}

void KRN_World_Delete(KRN_World* w) { delete w; }

int KRN_World_Step(KRN_World* w, float dt, int collisionSteps) {
  if (!w) return 0;
  if (!std::isfinite(dt)) {
    WarnOnce(warnStep, "KRN_World_Step: ignored a non-finite time step");
    return 0;
  }
  if (dt <= 0) return 0;
  int n = collisionSteps > 0 ? collisionSteps : 1;
  float sub = dt / float(n);
  for (int i = 0; i < n; ++i) {
    BeforeSubstep(*w, sub);
    if (w->vehicles) StepVehicles(*w, sub);
    w->world.stepSimulation(sub, 0, sub);
    AfterSubstep(*w);
    ScanContacts(*w);
  }
  w->contacts.Resolve(KeyAsleep, w);
  for (uint32_t slot : w->forced) {
    Body& b = w->bodies[slot];
    b.force.setZero();
    b.torque.setZero();
    b.hasForce = false;
  }
  w->forced.clear();
  return 0;
}

void KRN_World_SetGravity(KRN_World* w, const float g[3]) {
  if (!w || !g) return;
  if (!Finite(g, 3)) {
    WarnOnce(warnGravity, "KRN_World_SetGravity: ignored a non-finite gravity");
    return;
  }
  w->gravity = btVector3(g[0], g[1], g[2]);
  w->world.setGravity(w->gravity);
  for (uint32_t slot : w->moving) {
    Body& b = w->bodies[slot];
    if (b.motion == Motion::Dynamic) b.rb->setGravity(w->gravity * b.gravityFactor);
  }
}

void KRN_World_GetGravity(const KRN_World* w, float out[3]) {
  if (!out) return;
  Write(w ? w->gravity : btVector3(0, 0, 0), out);
}

int KRN_World_DrainContacts(KRN_World* w, KRN_ContactEvent* out, int cap) {
  if (!w) return 0;
  return w->contacts.Drain(out, cap);
}

int KRN_World_ActiveBodies(const KRN_World* w, KRN_BodyID* out, int cap) {
  if (!w) return 0;
  int n = 0;
  auto put = [&](const Body& b) {
    if (out && n < cap) out[n] = w->IdOf(b);
    ++n;
  };
  // A listed slot may since have been freed or taken by a static or massless body (those are
  // listed apart), so each is checked afresh.
  for (uint32_t slot : w->awake) {
    const Body& b = w->bodies[slot];
    if (b.rb && b.motion != Motion::Static && !b.massless && b.rb->isActive()) put(b);
  }
  for (uint32_t slot : w->massless) {
    const Body& b = w->bodies[slot];
    if (b.rb->isActive()) put(b);
  }
  return n;
}

void KRN_BodySettings_Default(KRN_BodySettings* s) {
  if (!s) return;
  *s = KRN_BodySettings{};
  s->motion = KRN_DYNAMIC;
  s->transform[6] = 1;
  s->allowSleeping = 1;
  s->allowedDOFs = KRN_DOF_ALL;
  s->friction = 0.5f;
  s->linearDamping = 0.05f;
  s->angularDamping = 0.05f;
  s->gravityFactor = 1;
}

KRN_BodyID KRN_Body_Create(KRN_World* w, const KRN_BodySettings* s) {
  if (!w || !s || !s->shape) return KRN_INVALID_BODY;
  float scalars[] = {s->friction,       s->restitution,   s->linearDamping,
                     s->angularDamping, s->gravityFactor, s->mass};
  if (!Finite(s->transform, 7) || !Finite(s->linearVelocity, 3) || !Finite(s->angularVelocity, 3) ||
      !Finite(scalars, 6)) {
    WarnOnce(warnCreate, "KRN_Body_Create: ignored settings with a non-finite number");
    return KRN_INVALID_BODY;
  }
  if (w->live >= w->maxBodies) {
    WarnOnce(warnFull, "KRN_Body_Create: the world is full; raise its body limit");
    return KRN_INVALID_BODY;
  }
  KRN_Shape* shape = s->shape;
  bool sensor = s->sensor != 0;
  Motion motion = s->motion == KRN_STATIC      ? (sensor ? Motion::Kinematic : Motion::Static)
                  : s->motion == KRN_KINEMATIC ? Motion::Kinematic
                                               : Motion::Dynamic;
  int layer = motion == Motion::Static ? KRN_LAYER_NON_MOVING
              : s->character           ? KRN_LAYER_CHARACTER
                                       : KRN_LAYER_MOVING;
  uint32_t index;
  try {
    if (!w->freeSlots.empty()) {
      index = w->freeSlots.back();
      w->freeSlots.pop_back();
    } else {
      index = uint32_t(w->bodies.size());
      w->bodies.emplace_back();
    }
  } catch (...) {
    return KRN_INVALID_BODY;
  }
  Body& b = w->bodies[index];
  b.shape = shape;
  b.motion = motion;
  b.userData = s->userData;
  b.linearDamping = std::max(0.0f, s->linearDamping);
  b.angularDamping = std::max(0.0f, s->angularDamping);
  b.gravityFactor = s->gravityFactor;
  b.linearFactor = Factors(s->allowedDOFs & 63, 0);
  b.angularFactor = Factors(s->allowedDOFs & 63, 3);
  b.canSleep = s->allowSleeping && !sensor;
  b.force.setZero();
  b.torque.setZero();
  b.hasForce = false;
  b.massless = false;
  b.kinLinear.setZero();
  b.kinAngular.setZero();

  btCollisionShape* simulated = shape->geom.get();
  b.frame.setIdentity();
  if (motion != Motion::Static) {
    b.frame = shape->frame;
    simulated = shape->forMovingBody();
  }
  b.frameInv = b.frame.inverse();

  btScalar mass = 0;
  btVector3 inertia(0, 0, 0);
  if (motion == Motion::Dynamic) {
    double volume = shape->mass.volume;
    mass = btScalar(s->mass > 0 ? s->mass : kDensity * volume);
    // The inertia follows the shape, scaled to the body's mass.
    inertia = shape->principal * btScalar(volume > 0 ? mass / volume : 0);
  }
  btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, simulated, inertia);
  info.m_startWorldTransform = TransformOf(s->transform) * b.frame;
  info.m_friction = std::max(0.0f, s->friction);
  info.m_restitution = std::max(0.0f, s->restitution);
  info.m_linearDamping = 0;
  info.m_angularDamping = 0;
  info.m_linearSleepingThreshold = kSleepVelocity;
  info.m_angularSleepingThreshold = kSleepVelocity / std::max(shape->outerRadius, 0.01f);
  btRigidBody* rb = nullptr;
  try {
    rb = new btRigidBody(info);
  } catch (...) {
    w->freeSlots.push_back(index);
    return KRN_INVALID_BODY;
  }
  shape->refs.fetch_add(1);
  b.rb = rb;
  KRN_BodyID id = w->IdOf(b);
  rb->setUserIndex(int(id));
  rb->setUserIndex2(PackInfo(layer, motion, sensor));
  int flags = rb->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (motion == Motion::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  if (sensor) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  rb->setCollisionFlags(flags);
  rb->setFlags(BT_DISABLE_WORLD_GRAVITY);  // per-body gravity; no gyroscopic force
  rb->setLinearFactor(b.linearFactor);
  rb->setAngularFactor(b.angularFactor);
  if (s->continuous && motion == Motion::Dynamic && shape->innerRadius > 0) {
    rb->setCcdMotionThreshold(shape->innerRadius * 0.5f);
    rb->setCcdSweptSphereRadius(shape->innerRadius * 0.9f);
  }
  btVector3 lin(s->linearVelocity[0], s->linearVelocity[1], s->linearVelocity[2]);
  btVector3 ang(s->angularVelocity[0], s->angularVelocity[1], s->angularVelocity[2]);
  if (motion == Motion::Kinematic) {
    b.kinLinear = lin;
    b.kinAngular = ang;
  }
  if (motion != Motion::Static) {
    rb->setLinearVelocity(lin * b.linearFactor);
    rb->setAngularVelocity(ang * b.angularFactor);
  }
  w->world.addRigidBody(rb);
  if (motion == Motion::Dynamic) rb->setGravity(w->gravity * b.gravityFactor);
  if (motion == Motion::Static) {
    ++w->staticEpoch;
    rb->forceActivationState(ISLAND_SLEEPING);  // never active; its bounds change only by teleport
  } else {
    rb->forceActivationState(b.canSleep ? ACTIVE_TAG : DISABLE_DEACTIVATION);
    b.movingIndex = uint32_t(w->moving.size());
    w->moving.push_back(index);
    b.massless = rb->isStaticObject();
    if (b.massless) {
      b.masslessIndex = uint32_t(w->massless.size());
      w->massless.push_back(index);
    }
    NoteAwake(*w, b);
  }
  b.stirred = motion == Motion::Static ? 0 : b.massless ? kAlwaysStirred : w->awakeRound;
  ++w->live;
  return id;
}

void KRN_Body_Destroy(KRN_World* w, KRN_BodyID id) {
  if (!w) return;
  Body* b = w->Find(id);
  if (!b) return;
  if (b->motion == Motion::Static) ++w->staticEpoch;
  RemoveVehicle(*w, id);
  w->touched.clear();
  w->contacts.EndAll(id, &w->touched);
  w->world.removeRigidBody(b->rb);
  delete b->rb;
  b->rb = nullptr;
  KRN_Shape_Release(b->shape);
  b->shape = nullptr;
  Unlink(*w, *b);
  ++b->generation;
  --w->live;
  w->freeSlots.push_back(uint32_t(b - w->bodies.data()));
  // What rested on the body must not hang in the air asleep.
  for (uint32_t other : w->touched)
    if (Body* o = w->Find(other)) Wake(*w, *o);
}

void KRN_Body_GetTransform(const KRN_World* w, KRN_BodyID id, float out[7]) {
  if (!out) return;
  const Body* b = w ? w->Find(id) : nullptr;
  btTransform t = b ? b->rb->getWorldTransform() * b->frameInv : btTransform::getIdentity();
  WriteTransform(t, out);
}

void KRN_Body_SetTransform(KRN_World* w, KRN_BodyID id, const float t[7], int activate) {
  if (!w || !t) return;
  if (!Finite(t, 7)) {
    WarnOnce(warnSetTransform, "KRN_Body_SetTransform: ignored a non-finite transform");
    return;
  }
  Body* b = w->Find(id);
  if (!b) return;
  btTransform to = TransformOf(t) * b->frame;
  if (b->motion == Motion::Static) ++w->staticEpoch;
  b->rb->setWorldTransform(to);
  b->rb->setInterpolationWorldTransform(to);
  if (b->motion == Motion::Dynamic) b->rb->updateInertiaTensor();
  w->world.updateSingleAabb(b->rb);
  if (activate) Wake(*w, *b);
}

void KRN_Body_MoveKinematic(KRN_World* w, KRN_BodyID id, const float t[7], float dt) {
  if (!w || !t) return;
  if (!Finite(t, 7) || !std::isfinite(dt)) {
    WarnOnce(warnMove, "KRN_Body_MoveKinematic: ignored a non-finite transform or time");
    return;
  }
  Body* b = w->Find(id);
  if (!b || b->motion != Motion::Kinematic || !(dt > 0)) return;
  btTransform to = TransformOf(t) * b->frame;
  btTransformUtil::calculateVelocity(b->rb->getWorldTransform(), to, dt, b->kinLinear, b->kinAngular);
  b->rb->setLinearVelocity(b->kinLinear);
  b->rb->setAngularVelocity(b->kinAngular);
  Wake(*w, *b);
}

void KRN_Body_GetVelocity(const KRN_World* w, KRN_BodyID id, float out[6]) {
  if (!out) return;
  const Body* b = w ? w->Find(id) : nullptr;
  btVector3 lin(0, 0, 0), ang(0, 0, 0);
  if (b && b->motion == Motion::Kinematic) {
    lin = b->kinLinear;
    ang = b->kinAngular;
  } else if (b && b->motion == Motion::Dynamic) {
    lin = b->rb->getLinearVelocity();
    ang = b->rb->getAngularVelocity();
  }
  Write(lin, out);
  Write(ang, out + 3);
}

void KRN_Body_SetVelocity(KRN_World* w, KRN_BodyID id, const float v[6]) {
  if (!w || !v) return;
  if (!Finite(v, 6)) {
    WarnOnce(warnSetVelocity, "KRN_Body_SetVelocity: ignored a non-finite velocity");
    return;
  }
  Body* b = w->Find(id);
  if (!b || b->motion == Motion::Static) return;
  btVector3 lin = btVector3(v[0], v[1], v[2]) * b->linearFactor;
  btVector3 ang = btVector3(v[3], v[4], v[5]) * b->angularFactor;
  if (b->motion == Motion::Kinematic) {
    b->kinLinear = lin;
    b->kinAngular = ang;
  }
  b->rb->setLinearVelocity(lin);
  b->rb->setAngularVelocity(ang);
  Wake(*w, *b);
}

namespace {

Body* DynamicBody(KRN_World* w, KRN_BodyID id, const float* v, std::atomic<bool>& warn, const char* what) {
  if (!w || !v) return nullptr;
  if (!Finite(v, 3)) {
    WarnOnce(warn, what);
    return nullptr;
  }
  Body* b = w->Find(id);
  return b && b->motion == Motion::Dynamic ? b : nullptr;
}

}  // namespace

void KRN_Body_AddForce(KRN_World* w, KRN_BodyID id, const float f[3]) {
  Body* b = DynamicBody(w, id, f, warnForce, "KRN_Body_AddForce: ignored a non-finite force");
  if (!b) return;
  if (!b->hasForce) w->forced.push_back(uint32_t(b - w->bodies.data()));
  b->force += btVector3(f[0], f[1], f[2]);
  b->hasForce = true;
  Wake(*w, *b);
}

void KRN_Body_AddTorque(KRN_World* w, KRN_BodyID id, const float t[3]) {
  Body* b = DynamicBody(w, id, t, warnTorque, "KRN_Body_AddTorque: ignored a non-finite torque");
  if (!b) return;
  if (!b->hasForce) w->forced.push_back(uint32_t(b - w->bodies.data()));
  b->torque += btVector3(t[0], t[1], t[2]);
  b->hasForce = true;
  Wake(*w, *b);
}

void KRN_Body_AddImpulse(KRN_World* w, KRN_BodyID id, const float i[3]) {
  Body* b = DynamicBody(w, id, i, warnImpulse, "KRN_Body_AddImpulse: ignored a non-finite impulse");
  if (!b) return;
  b->rb->applyCentralImpulse(btVector3(i[0], i[1], i[2]));
  Wake(*w, *b);
}

void KRN_Body_AddAngularImpulse(KRN_World* w, KRN_BodyID id, const float i[3]) {
  Body* b =
      DynamicBody(w, id, i, warnAngularImpulse, "KRN_Body_AddAngularImpulse: ignored a non-finite impulse");
  if (!b) return;
  b->rb->applyTorqueImpulse(btVector3(i[0], i[1], i[2]));
  Wake(*w, *b);
}

int KRN_Body_IsActive(const KRN_World* w, KRN_BodyID id) {
  const Body* b = w ? w->Find(id) : nullptr;
  return b && b->motion != Motion::Static && b->rb->isActive() ? 1 : 0;
}

void KRN_Body_Activate(KRN_World* w, KRN_BodyID id) {
  Body* b = w ? w->Find(id) : nullptr;
  if (b) Wake(*w, *b);
}

void KRN_Body_Deactivate(KRN_World* w, KRN_BodyID id) {
  Body* b = w ? w->Find(id) : nullptr;
  if (!b || b->motion == Motion::Static) return;
  b->rb->setLinearVelocity(btVector3(0, 0, 0));
  b->rb->setAngularVelocity(btVector3(0, 0, 0));
  b->kinLinear.setZero();
  b->kinAngular.setZero();
  b->rb->forceActivationState(ISLAND_SLEEPING);
}

}  // extern "C"
