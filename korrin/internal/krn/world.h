// The world record and the contact buffer, shared by the body, step and query sources.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <mutex>
#include <vector>

#include "korrin/internal/krn/detail.h"

namespace krn {

// Motion kinds as simulated (a static sensor is simulated as kinematic).
enum class Motion : uint8_t { Static, Kinematic, Dynamic };

// What the pair filter needs of a body, packed into Bullet's second user index.
inline int PackInfo(int layer, Motion m, bool sensor) {
  return layer | (int(m) << 4) | (sensor ? 1 << 8 : 0);
}
inline int InfoLayer(int info) { return info & 15; }
inline Motion InfoMotion(int info) { return Motion((info >> 4) & 3); }
inline bool InfoSensor(int info) { return (info >> 8) & 1; }

// Whether two bodies may touch at all: layers meet, not two sensors, and a pair without a dynamic
// body only when one of them is a sensor (sensors also detect static and kinematic bodies).
bool BodiesMeet(int info1, int info2);

// One live sub-shape contact: {body1, sub-shape on 1, body2, sub-shape on 2}.
struct SubKey {
  uint32_t body1 = 0, sub1 = 0, body2 = 0, sub2 = 0;
  bool operator==(const SubKey&) const = default;
};
struct SubKeyHash {
  size_t operator()(const SubKey& k) const {
    return size_t(Mix((uint64_t(k.body1) << 32 | k.sub1) ^ Mix(uint64_t(k.body2) << 32 | k.sub2)));
  }
};
struct SubState {
  bool asleep = false;   // reported gone while a body slept; kept
  bool seen = false;     // reported (again) during the current step
  bool pending = false;  // a removal report of it waits in `removed`
  // Its pair's contacts were left as they were by the collision passes since `scan`, which did not
  // look at them: it counts as found by each of those passes (see ContactBuffer::Sweep).
  bool frozen = false;
  int missed = 0;     // steps since its bodies woke without it being reported again
  uint32_t scan = 0;  // last collision pass that found it
};
struct U64Hash {
  size_t operator()(uint64_t k) const { return size_t(Mix(k)); }
};

inline uint64_t PairKey(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
}

// Turns the presence of contacts after every collision pass into one begin and one end event per
// body pair; contacts of sleeping bodies stay. Guarded by one mutex so that listeners on other
// threads may feed it.
class ContactBuffer {
 public:
  // Whether a body of the key sleeps (exists, not static, not active); set by the world.
  using AsleepFn = bool (*)(const void* ctx, const SubKey& k);
  // Whether the current collision pass left the key's pair alone (its contacts are as the pass
  // before left them) and the scan did not look at it; set by the world.
  using StillFn = bool (*)(const void* ctx, const SubKey& k);

  void Reserve(size_t n);
  // Takes the buffer's lock for a collision pass (Found and Sweep expect it held).
  std::unique_lock<std::mutex> Hold();
  // Records a sub-contact found by collision pass `scan`.
  void Found(const SubKey& k, uint32_t scan, const btVector3& point, const btVector3& normal);
  // Reports every sub-contact that pass `scan - 1` found and pass `scan` did not as removed. With
  // `still`, a sub-contact of a pair the pass left alone is not missing but frozen: found by every
  // pass until its pair moves again. `thawed` says that some pair may have moved again since the
  // last sweep: then frozen sub-contacts of pairs no longer still that this pass did not find are
  // reported removed, as the pass after their last finding would have reported them.
  void Sweep(uint32_t scan, StillFn still = nullptr, const void* ctx = nullptr, bool thawed = false);
  // Starts collision pass `scan`: its finds are counted, so that a sweep after a pass that found
  // again everything the pass before found (and thawed nothing) need not look at every sub-contact.
  void Begin(uint32_t scan);
  // Settles the step's removals (end events, sleeping rule); called after every step.
  void Resolve(AsleepFn asleep, const void* ctx);
  // Ends every contact of a body at once; `touched` receives the other bodies.
  void EndAll(uint32_t body, std::vector<uint32_t>* touched);
  // Forgets one sub-contact at once.
  void RemoveNow(const SubKey& k);
  int Drain(KRN_ContactEvent* out, int cap);

 private:
  void Add(const SubKey& k, uint32_t scan, const btVector3& point, const btVector3& normal);
  void Erase(const SubKey& k);

  SubState* FindSub(const SubKey& k);
  template <class F>
  void EachSub(F&& f) {
    for (Sub& s : subs_) f(s.key, s.state);
  }

  // Live sub-contacts sit in one dense array so that the passes over all of them cost what they
  // hold, not what the hash table once grew to; `index_` finds a key's place in it.
  struct Sub {
    SubKey key;
    SubState state;
  };

  std::mutex mu_;
  std::vector<KRN_ContactEvent> events_;
  size_t head_ = 0;
  std::vector<Sub> subs_;
  FlatMap<SubKey, uint32_t, SubKeyHash> index_;
  FlatMap<uint64_t, int32_t, U64Hash> pairs_;
  std::vector<SubKey> removed_;
  std::vector<SubKey> scratch_;
  uint32_t pass_ = 0;       // the pass whose finds are counted (see Begin)
  uint32_t found_ = 0;      // sub-contacts pass_ found
  uint32_t refound_ = 0;    // of them, those the pass before found too
  uint32_t lastPass_ = 0;   // the pass before, when its finds were counted
  uint32_t lastFound_ = 0;  // sub-contacts it found
  // Whether the settlement has work among the sub-contacts that are not frozen: one may be
  // reported gone while asleep (`asleep`), or was added (`seen`) or unfrozen since the last one.
  uint32_t asleepLive_ = 0;  // not frozen and reported gone while asleep, at the last settlement
  bool stirred_ = false;     // added or unfrozen since the last settlement
};

// One body slot. `rb` is null while the slot is free.
struct Body {
  btRigidBody* rb = nullptr;
  KRN_Shape* shape = nullptr;
  btTransform frame = btTransform::getIdentity();  // body origin -> simulated frame
  btTransform frameInv = btTransform::getIdentity();
  btVector3 force{0, 0, 0}, torque{0, 0, 0};
  btVector3 kinLinear{0, 0, 0}, kinAngular{0, 0, 0};  // velocity a kinematic body keeps
  btVector3 linearFactor{1, 1, 1}, angularFactor{1, 1, 1};
  float linearDamping = 0, angularDamping = 0;
  float gravityFactor = 1;
  uint64_t userData = 0;
  uint32_t movingIndex = 0;    // position in World::moving
  uint32_t masslessIndex = 0;  // position in World::massless (bodies listed there)
  uint32_t listed = 0;         // the World::awakeRound whose list holds the slot
  // The last World::awakeRound in which the body's contacts may have changed: while it is older
  // than the round before the current one, a collision pass leaves them alone (see Still in
  // world.cpp). 0 for static bodies, the largest value for those Bullet holds as static.
  uint32_t stirred = 0;
  uint8_t generation = 0;
  Motion motion = Motion::Static;
  bool canSleep = true;
  bool hasForce = false;
  bool massless = false;  // moving, but held by Bullet as static: listed in World::massless
};

// Body::stirred of bodies Bullet holds as static but that move: their contacts are always looked at.
inline constexpr uint32_t kAlwaysStirred = 0xFFFFFFFFu;

// Bodies past this index would collide with the invalid id's bit pattern.
inline constexpr uint32_t kIndexBits = 23;
inline constexpr uint32_t kMaxBodies = (1u << kIndexBits) - 1;

inline KRN_BodyID MakeId(uint32_t index, uint8_t generation) {
  return (uint32_t(generation) << kIndexBits) | index;
}

// The world's vehicles (vehicle.cpp): created with the first vehicle, stepped before every substep,
// and dropped with the body that carries them.
struct VehicleTable;
void StepVehicles(KRN_World& w, float dt);
void RemoveVehicle(KRN_World& w, KRN_BodyID body);

// The contact solver, with one rule Bullet lacks: against a body on the character layer a vehicle
// counts as infinitely heavy, so it pushes such bodies and is never pushed by them.
class ContactSolver : public btSequentialImpulseConstraintSolver {
 protected:
  void convertContacts(btPersistentManifold** manifolds, int n, const btContactSolverInfo& info) override;
};

// Bullet's dispatcher, telling the world when a manifold goes or is emptied outside the collision
// pass of its pair (the broadphase dropping the pair of a teleported sleeping body, say): the next
// scan must look at its bodies' contacts, asleep or not.
class Dispatcher : public btCollisionDispatcher {
 public:
  using btCollisionDispatcher::btCollisionDispatcher;
  KRN_World* owner = nullptr;
  void releaseManifold(btPersistentManifold* m) override;
  void clearManifold(btPersistentManifold* m) override;
};

// Bullet's world, with its pass over the awake bodies at the end of every step put to use.
class DynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  KRN_World* owner = nullptr;
  // Bullet calls this at the end of every step, with the activation states final for that step;
  // it lists the awake bodies with mass in the owner.
  void synchronizeMotionStates() override;
};

// Lists a body as possibly awake; every path that wakes a body outside Bullet's step calls it.
void NoteAwake(KRN_World& w, Body& b);

// Lets only pairs of bodies that meet reach the narrow phase.
struct PairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

}  // namespace krn

struct alignas(64) KRN_World {
  explicit KRN_World(uint32_t maxBodies);
  ~KRN_World();

  krn::Body* Find(KRN_BodyID id);
  const krn::Body* Find(KRN_BodyID id) const;
  KRN_BodyID IdOf(const krn::Body& b) const {
    return krn::MakeId(uint32_t(&b - bodies.data()), b.generation);
  }

  krn::PairFilter filter;
  btDefaultCollisionConfiguration config;
  krn::Dispatcher dispatcher;
  btDbvtBroadphase broadphase;
  krn::ContactSolver solver;
  krn::DynamicsWorld world;
  krn::ContactBuffer contacts;
  std::vector<krn::Body> bodies;
  std::vector<uint32_t> freeSlots;
  std::vector<uint32_t> moving;  // slots of kinematic and dynamic bodies
  // Slots of the dynamic bodies awake after the last step and of those woken since (each once;
  // some may have fallen asleep or gone since), so that finding the awake bodies costs what is
  // awake rather than what exists. Bullet's own pass lists them at the end of a step.
  std::vector<uint32_t> awake;
  uint32_t awakeRound = 1;  // advanced whenever `awake` is listed afresh (never 0)
  // Set whenever a body may have woken since the pass before or a manifold went (see
  // ContactBuffer::Sweep); cleared by every scan of the contacts.
  bool thawed = false;
  // Slots of the kinematic and dynamic bodies Bullet holds as static (no mass: every kinematic
  // body, and a dynamic one of a shape without volume): its step neither visits nor wakes them.
  std::vector<uint32_t> massless;
  std::vector<uint32_t> touched;
  std::vector<uint32_t> forced;  // slots given a force or torque since the last step (some twice)
  uint32_t maxBodies = 0;
  uint32_t live = 0;
  uint32_t scan = 1;  // collision passes so far
  // Advanced whenever a static body appears, goes or is moved: what a query found among static
  // bodies stays true while it holds the same value.
  uint64_t staticEpoch = 0;
  btVector3 gravity{0, -9.81f, 0};
  std::shared_ptr<krn::VehicleTable> vehicles;  // null until the first vehicle
};
