// korrin/physics internals shared by the module's sources, its tests and its benchmark: the
// description a vehicle is built from, the records that decide when a body is rebuilt, the body
// component and the simulation resource, and the body systems with the conversions they use.
// Not part of the module's interface: game code uses physics.h only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "korrin/physics/jolt.h"
#include "korrin/physics/physics.h"

namespace korrin::physics {

// ---- Vehicles -----------------------------------------------------------------------------------

// The rebuild key of a vehicle: list identities and lengths, and the plain values.
struct vehicleKey {
  std::shared_ptr<const std::vector<Wheel>> wheels;
  int nWheels = 0;
  std::shared_ptr<const std::vector<Differential>> diffs;
  int nDiffs = 0;
  std::shared_ptr<const std::vector<AntiRollBar>> bars;
  int nBars = 0;
  std::shared_ptr<const std::vector<float>> gears;
  int nGears = 0;
  physics::Engine engine;
  float reverse = 0, shiftUp = 0, shiftDown = 0, clutch = 0;
  rl::Vector3 up{}, forward{};
  float maxPitchRoll = 0;
  std::shared_ptr<const physics::Lean> lean;
  WheelTester tester = TestCylinder;

  friend bool operator==(const vehicleKey& a, const vehicleKey& b);
};

// A vehicle as the simulation takes it: defaults filled in, values clamped.
struct vehicleDescs {
  jolt::VehicleSettings settings;
  std::vector<jolt::WheelSettings> wheels;
  std::vector<jolt::Differential> diffs;
  std::vector<jolt::AntiRollBar> bars;
};
// The simulation's description of v.
vehicleDescs describeVehicle(const Vehicle& v);
// The key of a vehicle description.
vehicleKey vehicleKeyOf(const Vehicle& v);
// Attaches v to the dynamic body id; false when the simulation refused (no wheels, not dynamic).
bool createVehicle(jolt::WorldHandle& w, jolt::BodyID id, const Vehicle& v);
// def when v is exactly zero, else v normalised.
rl::Vector3 dirOr(rl::Vector3 v, rl::Vector3 def);
// def when v is exactly 0, else v.
float orDefault(float v, float def);
// The handle layer's wheel tester of t: the cylinder for any value but ray and sphere.
jolt::WheelTester joltTester(WheelTester t);

// ---- Internal records ---------------------------------------------------------------------------

// The comparable form of a collider: lists by identity (the list object) and length.
struct colliderKey {
  shapeKind kind = shapeBox;
  rl::Vector3 size{};
  rl::Vector3 offset{};
  bool hasOffset = false;
  rl::Vector3 com{};
  bool hasCom = false;
  // Held, not just pointed at, so that a freed list's address cannot come back as "unchanged".
  std::shared_ptr<const std::vector<rl::Vector3>> points;
  int nPoints = 0;
  std::shared_ptr<const std::vector<std::uint32_t>> indices;
  int nIndices = 0;

  friend bool operator==(const colliderKey& a, const colliderKey& b);
};
// The key of a collider.
colliderKey keyOf(const Collider& c);

// The description a body was built from; any difference rebuilds the body. What the per-step
// change check reads of a body without optional components (kind, collider and the presence
// flags) comes first.
struct bodyConfig {
  RigidBody rigidBody = Dynamic;
  bool sensor = false, lock = false, continuous = false, characterBody = false;
  bool hasMaterial = false, hasMass = false, hasGravityScale = false, hasDamping = false;
  bool hasVehicle = false;
  colliderKey collider;
  Material material;
  Mass mass;
  GravityScale gravityScale;
  Damping damping;
  vehicleKey vehicle;

  friend bool operator==(const bodyConfig& a, const bodyConfig& b);
};

// The entity's simulation body (component, owned by the plugin; present exactly while the body
// exists). Removing it destroys the body.
// What every step reads comes first, the description (read only to spot changes) last, so that
// the per-step passes over all bodies touch as few cache lines as they can.
struct body {
  jolt::BodyID id = jolt::InvalidBody;  // the simulation body
  bool vehicle = false;                 // a vehicle constraint is attached
  // Asleep at the last write-back and handed nothing since: the simulation still holds exactly
  // the transform and velocity written back then, so the next write-back may skip the body.
  // While false, the entity is listed in simulation::unsettled.
  bool settled = false;
  std::uint32_t pulled = 0;              // the write-back (simulation::pulls) that last read the body
  transform::Transform lastTransform{};  // the transform as last exchanged with the simulation
  Velocity lastVelocity{};               // the velocity as last exchanged
  bodyConfig config;                     // what it was built from
};

// The plugin's simulation state: the world handle and its bookkeeping (internal resource, one per
// application).
struct simulation {
  std::unique_ptr<jolt::WorldHandle> jolt;            // empty after clean-up
  std::unordered_map<jolt::BodyID, Entity> entities;  // owner of every body and character body
  std::vector<jolt::Contact> contacts;                // this step's drained events (storage reused)
  std::vector<jolt::BodyID> removed;                  // bodies gone since the last collision pass
  std::unordered_map<Entity, Velocity> carry;         // velocity kept across a rebuild
  rl::Vector3 gravity{};                              // last gravity handed to the simulation
  bool gravSet = false;                               // gravity was handed over at least once
  std::vector<jolt::WheelState> wheels;               // vehicle wheel states read back (storage reused)
  // The write-back reads only bodies awake after the step and those listed here: not settled
  // (new, handed something by the game, or awake at the last write-back). Dead or changed
  // entities in it are skipped.
  std::vector<Entity> unsettled;
  std::vector<Entity> pulling;       // scratch of the write-back
  std::vector<jolt::BodyID> active;  // scratch: awake bodies after the step
  std::uint32_t pulls = 0;           // write-backs so far
  // Store change marks (ecs::World::ChangeMark) of the last rebuildChanged and pushChanges: each
  // visits only what may have changed since.
  std::uint64_t rebuildMark = 0, pushMark = 0;

  // Installs the removal observers that free simulation objects; `self` is this resource.
  static void observe(ecs::World& store, std::shared_ptr<simulation> self);
};

// ---- Synchronisation ----------------------------------------------------------------------------

// Access of the body systems to the components a body's description reads (RigidBody, Collider
// and the optional ones): builds and compares `bodyConfig`s; bound once per system.
struct bodyConfigAccess {
  ecs::World* store = nullptr;
  ecs::ComponentId sensor = 0, material = 0, mass = 0, gravityScale = 0, damping = 0, lock = 0,
                   continuous = 0, characterBody = 0, velocity = 0;
  ecs::FilterId plain = 0;  // entities with none of the optional components (most bodies)
  std::unique_ptr<vehicleAccess> vehicles;

  bodyConfigAccess();
  ~bodyConfigAccess();
  bodyConfigAccess(bodyConfigAccess&&) noexcept;
  bodyConfigAccess& operator=(bodyConfigAccess&&) noexcept;
  // Binds the component ids.
  void InitParam(ecs::World& w);
  // The current description of e's body (stops when e is not alive).
  bodyConfig config(Entity e, const RigidBody* rb, const Collider* col) const;
  // Whether config(e, rb, col) == had, for a `had` that config built (stops when e is not alive).
  bool unchanged(Entity e, const RigidBody* rb, const Collider* col, const bodyConfig& had) const;
};

// The simulation shape of a collider, offset and centre of mass applied; errShape on refusal.
Result<jolt::Shape> buildShape(const Collider* col);
// The transform as the simulation takes it: translation and rotation as they are; no scale.
jolt::Transform joltTransform(const transform::Transform& t);
// The handle layer's motion kind of rb: static, kinematic, else dynamic.
jolt::Motion joltMotion(RigidBody rb);

// The systems, in their order (the plugin names them "physics.<name>").
void rebuildChanged(Query3Where<const body, const RigidBody, const Collider>* q, bodyConfigAccess* opt,
                    Res<simulation>* w, Commands* cmd);
void removeStaleBodies(Query0Where<And<With<body>, Without<RigidBody>>>* noRigidBody,
                       Query0Where<And<With<body>, Without<Collider>>>* noCollider, staleCharacters* chars,
                       Commands* cmd);
void createBodies(Query3Where<const RigidBody, const Collider, const transform::Transform, Without<body>>* q,
                  bodyConfigAccess* opt, Res<simulation>* w, Commands* cmd);
void pushChanges(Query3Where<body, const RigidBody, const transform::Transform>* q,
                 Query1Where<const Velocity>* velocities, interpolatedAccess* interpolated,
                 Res<simulation>* w, Res<Time>* time);
void step(Res<simulation>* w, Res<Settings>* settings, Res<Time>* time);
void pullBodies(Query3Where<body, const RigidBody, transform::Transform>* q,
                Query1Where<Velocity>* velocities, Res<simulation>* w, Res<Settings>* settings);
void sendCollisions(Res<simulation>* w, EventWriter<CollisionStarted>* started,
                    EventWriter<CollisionEnded>* ended);

}  // namespace korrin::physics
