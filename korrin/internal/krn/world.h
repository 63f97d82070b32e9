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
  int missed = 0;        // steps since its bodies woke without it being reported again
  uint32_t scan = 0;     // last collision pass that found it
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

  void Reserve(size_t n);
  // Takes the buffer's lock for a collision pass (Found and Sweep expect it held).
  std::unique_lock<std::mutex> Hold();
  // Records a sub-contact found by collision pass `scan`.
  void Found(const SubKey& k, uint32_t scan, const btVector3& point, const btVector3& normal);
  // Reports every sub-contact that pass `scan - 1` found and pass `scan` did not as removed.
  void Sweep(uint32_t scan);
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
  uint8_t generation = 0;
  Motion motion = Motion::Static;
  bool canSleep = true;
  bool hasForce = false;
  bool massless = false;  // moving, but held by Bullet as static: listed in World::massless
};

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
  btCollisionDispatcher dispatcher;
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
  // Slots of the kinematic and dynamic bodies Bullet holds as static (no mass: every kinematic
  // body, and a dynamic one of a shape without volume): its step neither visits nor wakes them.
  std::vector<uint32_t> massless;
  std::vector<uint32_t> touched;
  uint32_t maxBodies = 0;
  uint32_t live = 0;
  uint32_t scan = 1;  // collision passes so far
  // Advanced whenever a static body appears, goes or is moved: what a query found among static
  // bodies stays true while it holds the same value.
  uint64_t staticEpoch = 0;
  btVector3 gravity{0, -9.81f, 0};
  std::shared_ptr<krn::VehicleTable> vehicles;  // null until the first vehicle
};
