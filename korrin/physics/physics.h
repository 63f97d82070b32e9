// korrin/physics: rigid bodies, collision events and world queries for an application.
//
// The plugin keeps one simulation world (through the handle layer in jolt.h) and one simulation
// body per entity that has a `RigidBody`, a `Collider` and a `transform::Transform`. Each fixed
// step, in FixedPostUpdate, three chained sets run: "physics.Prepare" (bodies created, rebuilt when
// their description changed, removed when their components went; moved transforms and changed
// velocities handed over), "physics.Step" (the world advanced by the fixed timestep) and
// "physics.Writeback" (dynamic bodies' poses and velocities written back, then the contact events
// of the step sent as `CollisionStarted` / `CollisionEnded` naming both entities). Systems that
// ask the simulation directly (forces, sleep, rays, capsule tests) take the `Physics` parameter.
//
// Resources: `Settings` (inserted when absent), `world` (internal, always replaced). Components a
// game sets: `RigidBody`, `Collider`, `Velocity`, `Material`, `Mass`, `GravityScale`, `Damping`
// and the markers `Sensor`, `LockRotation`, `ContinuousCollision`, `CharacterBody`, and
// `CharacterController` for capsule characters, `Vehicle` and `VehicleInput` for vehicles (the
// plugin writes `VehicleState` back), `Interpolated` for drawing between fixed steps; the plugin
// owns `body` and `character`. Events: `CollisionStarted`, `CollisionEnded`. Character
// controllers and vehicles plug into the same sets (character.cpp, vehicle.cpp).
//
// Not here: joints, drawing of shapes. Main thread only; the simulation's own threads live inside
// a step. Failures stop the program with texts beginning "physics: " or "jolt: ".
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korrin/korrin.h"
#include "korrin/physics/jolt.h"
#include "korrin/platform/types.h"
#include "korrin/transform/transform.h"

namespace korrin::physics {

// The three sets of FixedPostUpdate, run in this order.
inline const char* const Prepare = "physics.Prepare";
inline const char* const Step = "physics.Step";
inline const char* const Writeback = "physics.Writeback";

// Bodies a world holds when the plugin's `MaxBodies` is 0 or less.
inline constexpr int DefaultMaxBodies = 10240;

// ---- Settings -----------------------------------------------------------------------------------

// How the world steps (resource); a game may insert its own before adding the plugin.
struct Settings {
  rl::Vector3 Gravity{0, -9.81f, 0};  // m/s², handed over before the first step and after changes
  int Substeps = 1;                   // collision steps per fixed step; below 1 counts as 1
  bool Paused = false;                // no step and no write-back; game changes and contact events still flow
};

// ---- Components ---------------------------------------------------------------------------------

// The motion kind of a body (component).
enum RigidBody : std::uint8_t {
  Dynamic = 0,    // moved by the simulation
  Static = 1,     // never moves by itself
  Kinematic = 2,  // moved by the game through its transform, pushing dynamic bodies
};

// Kinds of collider shape.
enum shapeKind : std::uint8_t {
  shapeBox = 0,
  shapeSphere = 1,
  shapeCapsule = 2,
  shapeCylinder = 3,
  shapeConvexHull = 4,
  shapeMesh = 5,
};

// A body's shape (component); build it with the constructors below. Copies share the point and
// index lists, which are never edited after construction.
struct Collider {
  shapeKind kind = shapeBox;
  rl::Vector3 size{};  // box: half extents; sphere: radius in x; capsule, cylinder: radius, half height
  std::shared_ptr<const std::vector<rl::Vector3>> points;     // hull points or mesh vertices
  std::shared_ptr<const std::vector<std::uint32_t>> indices;  // mesh: three per triangle
  rl::Vector3 offset{};                                       // shape moved in the body's frame (m)
  bool hasOffset = false;
  rl::Vector3 centerOfMass{};  // in the body's frame, after the offset (m)
  bool hasCenterOfMass = false;

  // A copy moved by offset (m) in the body's frame.
  Collider WithOffset(rl::Vector3 offset) const;
  // A copy whose centre of mass lies at `at` (m, body frame), whatever the offset.
  Collider WithCenterOfMass(rl::Vector3 at) const;
};

// Box of full width (x), height (y) and length (z), metres.
Collider Cuboid(float width, float height, float length);
// Upright capsule of radius and full height (caps included; at least 2 × radius + 0.002), metres.
Collider Capsule(float radius, float height);
// Upright cylinder of radius and full height, metres.
Collider Cylinder(float radius, float height);
// Convex hull of a copy of the points (body frame, metres); no points stops at body creation.
Collider ConvexHull(const std::vector<rl::Vector3>& points);
// Triangle mesh from copies of the vertices and indices (three per triangle).
Collider TriMesh(const std::vector<rl::Vector3>& vertices, const std::vector<std::uint32_t>& indices);

// Velocity of a dynamic body (component): written by the game to set it, by the plugin to report it.
struct Velocity {
  rl::Vector3 Linear{};   // m/s, world space
  rl::Vector3 Angular{};  // rad/s, world space
};

// Surface material (component).
struct Material {
  float Friction = 0;     // combined between two bodies as the geometric mean
  float Restitution = 0;  // bounciness [0, 1]

  bool operator==(const Material&) const = default;
};

// A body's mass (component).
struct Mass {
  float Value = 0;  // kg; 0 or less follows from the shape

  bool operator==(const Mass&) const = default;
};

// Factor on the world's gravity for one body (component).
struct GravityScale {
  float Value = 0;  // 1 is normal gravity, 0 none

  bool operator==(const GravityScale&) const = default;
};

// Velocity damping (component).
struct Damping {
  float Linear = 0;   // per second
  float Angular = 0;  // per second

  bool operator==(const Damping&) const = default;
};

// Marker: the body reports contacts but is not solid.
struct Sensor {};
// Marker: the body cannot rotate.
struct LockRotation {};
// Marker: continuous collision detection guards the body against tunnelling.
struct ContinuousCollision {};
// Marker: the body is placed on the character object layer.
struct CharacterBody {};

// ---- Character controllers ----------------------------------------------------------------------

// Capsule radius of a controller whose `Radius` is 0 or less (m).
inline constexpr float DefaultCharacterRadius = 0.3f;
// Steepest walkable slope of a controller whose `MaxSlope` is 0 or less (radians, π/4).
inline constexpr float DefaultMaxSlope = 0.7853982f;

// An upright capsule character moved by the simulation (component, with a `transform::Transform`
// whose translation is the capsule centre). The game sets the first six fields and `Every`, and
// may overwrite `Velocity.y` to jump; the plugin writes the rest after each step that moved it.
// Changing `Radius`, `Height` or `MaxSlope` rebuilds the character at the current translation.
struct CharacterController {
  float Radius = 0;            // m; 0 or less means 0.3
  float Height = 0;            // m, caps included; raised to at least 2 × radius + 0.01
  float MaxSlope = 0;          // radians; 0 or less means π/4
  float StepHeight = 0;        // m of step climbed in a normal update
  rl::Vector3 Walk{};          // desired velocity (m/s); y only counts when Controlled
  bool Controlled = false;     // moves by Walk exactly: no gravity, steps or floor sticking
  rl::Vector3 Velocity{};      // m/s as last read back; a positive y counts as airborne
  bool Grounded = false;       // read back: stands on walkable ground
  rl::Vector3 GroundNormal{};  // read back: normal of the ground under it
  int Every = 0;               // moved only every Every-th fixed step; 1 or less means every step
  bool Stepped = false;        // written by the plugin: moved in the current fixed step
};

// ---- Events -------------------------------------------------------------------------------------

// Two bodies began touching (event). Which side is A is not meaningful.
struct CollisionStarted {
  Entity A;              // one side
  Entity B;              // the other side
  rl::Vector3 Point{};   // a contact point of the first touch, world space
  rl::Vector3 Normal{};  // the contact normal of the first touch, from A towards B

  // The other side and true when e is A or B (index and generation); zero and false otherwise.
  std::pair<Entity, bool> Involves(Entity e) const;
};

// Two bodies stopped touching (event), also because one of them was removed.
struct CollisionEnded {
  Entity A;  // one side
  Entity B;  // the other side
};

// The other of a and b when e is one of them.
std::pair<Entity, bool> otherOf(Entity a, Entity b, Entity e);

// ---- Vehicles -----------------------------------------------------------------------------------
//
// A dynamic body whose entity has a `Vehicle` carries wheels, an engine and a gearbox in the
// simulation. The game writes `VehicleInput`; each fixed step the plugin reads `VehicleState` back.
// Zero fields mean defaults; lengths are metres in the body's frame. The three lists and `Lean`
// count by identity: assigning a new list (or lean record) rebuilds the vehicle, while the values
// inside a present one are read only when it is built.

// One wheel of a vehicle.
struct Wheel {
  rl::Vector3 Position{};       // attachment point, where the suspension starts (m, body frame)
  float Radius = 0;             // m; 0 means 0.3
  float Width = 0;              // m; 0 means 0.1
  float SuspensionMin = 0;      // shortest suspension length (m); below 0 counts as 0
  float SuspensionMax = 0;      // longest (m); not above SuspensionMin means SuspensionMin + 0.2
  float Frequency = 0;          // suspension spring frequency (Hz); 0 means 1.5
  float Damping = 0;            // suspension damping ratio; 0 means 0.5
  float Stiffness = 0;          // spring stiffness (N/m); above 0 it replaces Frequency and Damping
  float DampingRate = 0;        // damping with Stiffness (N·s/m); below 0 counts as 0
  float MaxSteer = 0;           // steering angle at full lock (rad) [-π/2, π/2]; 0: does not steer
  float Brake = 0;              // brake torque (N·m); 0 means 1500
  float HandBrake = 0;          // hand-brake torque (N·m); 0: no hand brake on this wheel
  float Inertia = 0;            // kg·m²; 0 means 0.9
  float Grip = 0;               // tyre friction multiplier; 0 means 1
  rl::Vector3 SuspensionDir{};  // the suspension extends along it; zero means -Up
  rl::Vector3 SteeringAxis{};   // zero means Up
  rl::Vector3 ModelRight{};     // right of the wheel's model; zero means Forward × Up
  rl::Vector3 ModelUp{};        // up of the wheel's model; zero means Up
};

// The engine of a vehicle.
struct Engine {
  float MaxTorque = 0;  // N·m; 0 means 500
  float MinRPM = 0;     // idle speed (rev/min); 0 means 1000
  float MaxRPM = 0;     // speed limit (rev/min); 0 means 6000; at least MinRPM + 1

  bool operator==(const Engine&) const = default;
};

// The automatic gearbox of a vehicle.
struct Transmission {
  // Forward ratios, first gear first (at most 8 used); none or empty: 2.66, 1.78, 1.3, 1.0, 0.74.
  std::shared_ptr<const std::vector<float>> Gears;
  float Reverse = 0;         // reverse ratio (sign ignored); 0 means 2.9
  float ShiftUpRPM = 0;      // rev/min; 0 means 4000; below MaxRPM
  float ShiftDownRPM = 0;    // rev/min; 0 means 2000; below ShiftUpRPM
  float ClutchStrength = 0;  // per second; 0 means 10
};

// A pair of engine-driven wheels.
struct Differential {
  int Left = 0;           // wheel index, -1 none
  int Right = 0;          // wheel index, -1 none
  float Ratio = 0;        // 0 means 3.42
  float Split = 0;        // share of torque to the left wheel [0, 1]; 0 means 0.5
  float TorqueRatio = 0;  // share of the engine torque; 0 means an equal share
  float LimitedSlip = 0;  // wheel speed ratio before torque moves to the slower; 0 means 1.4
};

// A bar that resists two wheels' suspensions differing.
struct AntiRollBar {
  int Left = 0;         // wheel index
  int Right = 0;        // wheel index
  float Stiffness = 0;  // N/m; 0 means 1000
};

// Lean control of a two-wheeler.
struct Lean {
  float MaxAngle = 0;  // largest lean (rad); 0 means π/4
  float Spring = 0;    // N·m/rad; 0 means 5000
  float Damping = 0;   // N·m·s/rad; 0 means 1000
};

// How wheels find the ground.
enum WheelTester : std::uint8_t {
  TestCylinder = 0,  // a cylinder sweep (any value but the two below)
  TestRay = 1,       // a ray down the suspension
  TestSphere = 2,    // a sphere sweep
};

// Makes a dynamic body a vehicle (component).
struct Vehicle {
  std::shared_ptr<const std::vector<Wheel>> Wheels;  // in wheel index order; none or empty: no vehicle
  physics::Engine Engine;
  physics::Transmission Transmission;
  std::shared_ptr<const std::vector<Differential>> Differentials;  // driven wheel pairs
  std::shared_ptr<const std::vector<AntiRollBar>> AntiRollBars;
  rl::Vector3 Up{};                           // body frame; zero means (0, 1, 0)
  rl::Vector3 Forward{};                      // body frame; zero means (0, 0, 1)
  float MaxPitchRoll = 0;                     // largest tilt from the world's up (rad); 0 or less: no limit
  std::shared_ptr<const physics::Lean> Lean;  // present: a motorcycle
  WheelTester Tester = TestCylinder;
};

// The driver's input (component, written by the game, passed on unchanged).
struct VehicleInput {
  float Forward = 0;    // throttle [-1, 1]; negative reverses
  float Right = 0;      // steering [-1, 1]
  float Brake = 0;      // [0, 1]
  float HandBrake = 0;  // [0, 1]
};

// One wheel as last simulated.
struct WheelState {
  transform::Transform Transform{};  // the wheel model in the body's frame; scale (1, 1, 1)
  float Spin = 0;                    // about the axle (rad/s)
  float Steer = 0;                   // steering angle (rad)
  float Suspension = 0;              // suspension length (m)
  bool Contact = false;              // touches the ground
};

// The simulated vehicle (component, written every fixed step that is not paused).
struct VehicleState {
  std::vector<WheelState> Wheels;  // in wheel order
  float RPM = 0;                   // engine speed (rev/min)
  int Gear = 0;                    // negative reverse, 0 neutral
  float Speed = 0;                 // along the vehicle's forward (m/s)
  int Touching = 0;                // wheels in contact
};

// The last two fixed-step transforms of an entity (component), for drawing between steps.
struct Interpolated {
  transform::Transform Previous{};  // at the step before the last
  transform::Transform Current{};   // at the last step
  bool ready = false;               // a transform has been recorded
  bool snap = false;                // the next record starts afresh (the body was teleported)

  // Previous blended towards Current by alpha (clamped to [0, 1]); slerp for the rotation.
  transform::Transform At(float alpha) const;
};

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
  std::uint8_t tester = 0;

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
bool createVehicle(jolt::World& w, jolt::BodyID id, const Vehicle& v);
// def when v is exactly zero, else v normalised.
rl::Vector3 dirOr(rl::Vector3 v, rl::Vector3 def);
// def when v is exactly 0, else v.
float orDefault(float v, float def);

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
  // While false, the entity is listed in world::unsettled.
  bool settled = false;
  std::uint32_t pulled = 0;              // the write-back (world::pulls) that last read the body
  transform::Transform lastTransform{};  // the transform as last exchanged with the simulation
  Velocity lastVelocity{};               // the velocity as last exchanged
  bodyConfig config;                     // what it was built from
};

using joltWorld = jolt::World;

// The simulation world and its bookkeeping (internal resource, one per application).
struct world {
  std::unique_ptr<joltWorld> jolt;                    // empty after clean-up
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
  static void observe(ecs::World& store, std::shared_ptr<world> self);
};

// ---- The physics parameter ----------------------------------------------------------------------

// A hit of a ray or sweep.
struct RayHit {
  korrin::ecs::Entity Entity{};  // whose body was hit (zero for a sweep hit on a body of no entity)
  rl::Vector3 Point{};           // world space
  rl::Vector3 Normal{};          // surface normal at the hit
  float Distance = 0;            // metres along the ray or sweep up to the hit
};

// Hooks of character controllers and vehicles (hooks.h, filled in by character.cpp, vehicle.cpp).
struct characterAccess;
struct staleCharacters;
struct vehicleAccess;
struct interpolatedAccess;

// System parameter: acts on and asks the simulation directly. Binding stops with "physics:
// Physics used without physics.Plugin" when the plugin is missing; an entity that is not alive
// stops the program, one without a body reports nothing, false or a miss.
class Physics {
 public:
  Physics();
  ~Physics();
  Physics(Physics&&) noexcept;
  Physics& operator=(Physics&&) noexcept;

  // Binds the world resource and the typed component access.
  void InitParam(ecs::World& store);
  // Adds a force (N) over the next step to the entity's body.
  void AddForce(Entity e, rl::Vector3 force);
  // Adds a torque (N·m) over the next step to the entity's body.
  void AddTorque(Entity e, rl::Vector3 torque);
  // Puts a dynamic body to sleep and zeroes its velocity (and its `Velocity`).
  void Sleep(Entity e);
  // Whether the entity's body sleeps; false without a body.
  bool Asleep(Entity e) const;
  // First hit along direction (any length) up to maxDistance (m); a zero direction misses.
  std::pair<RayHit, bool> CastRay(rl::Vector3 origin, rl::Vector3 direction, float maxDistance) const;
  // As CastRay, ignoring the body (or character body) of `exclude`.
  std::pair<RayHit, bool> CastRayExcluding(rl::Vector3 origin, rl::Vector3 direction, float maxDistance,
                                           Entity exclude) const;
  // Whether an upright capsule (centre, radius, full height, m) overlaps a body other than
  // exclude's; a degenerate capsule (radius ≤ 0 or 2 × radius ≥ height) counts as blocked.
  bool OverlapCapsuleExcluding(rl::Vector3 center, float radius, float height, Entity exclude) const;
  // First hit of that capsule moved by delta (m), ignoring exclude; a zero delta misses.
  std::pair<RayHit, bool> SweepCapsuleExcluding(rl::Vector3 center, rl::Vector3 delta, float radius,
                                                float height, Entity exclude) const;
  // Whether the entity has a static, non-sensor body.
  bool StaticSurface(Entity e) const;
  // Sets a controller's full height (m) with the capsule's base kept where it is, only when the
  // new capsule overlaps nothing but e itself; false (nothing changed) otherwise or when
  // 2 × cc->Radius ≥ height. The character is rebuilt at the next fixed step.
  bool ResizeCharacter(Entity e, CharacterController* cc, transform::Transform* tr, float height);

 private:
  std::pair<jolt::BodyID, bool> id(Entity e) const;
  jolt::BodyID ignoredBody(Entity e) const;
  std::pair<RayHit, bool> cast(rl::Vector3 origin, rl::Vector3 direction, float maxDistance,
                               jolt::BodyID ignore) const;

  std::shared_ptr<physics::world> world_;
  ecs::World* store_ = nullptr;
  ecs::ComponentId bodies_ = 0;
  ecs::ComponentId velocities_ = 0;
  std::unique_ptr<characterAccess> chars_;
};

// ---- Plugin -------------------------------------------------------------------------------------

// The simulation world, its settings, the collision events, the removal observers and the
// fourteen systems of the three sets in FixedPostUpdate.
struct Plugin : korrin::Plugin, korrin::PluginCleaner {
  int MaxBodies = 0;  // most bodies the world holds; 0 or less means 10240

  // Creates the world and registers everything.
  void Build(App& app) override;
  // Deletes the characters, then the world; a second call does nothing.
  void Cleanup(App& app) override;
};

// ---- Internal pieces of the synchronisation ---------------------------------------------------

// Component access of the body systems, bound once per system.
struct optional {
  ecs::World* store = nullptr;
  ecs::ComponentId sensor = 0, material = 0, mass = 0, gravityScale = 0, damping = 0, lock = 0,
                   continuous = 0, characterBody = 0, velocity = 0;
  ecs::FilterId plain = 0;  // entities with none of the optional components (most bodies)
  std::unique_ptr<vehicleAccess> vehicles;

  optional();
  ~optional();
  optional(optional&&) noexcept;
  optional& operator=(optional&&) noexcept;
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

// The systems, in their order (the plugin names them "physics.<name>").
void rebuildChanged(Query3Where<const body, const RigidBody, const Collider>* q, optional* opt, Res<world>* w,
                    Commands* cmd);
void removeStaleBodies(Query0Where<And<With<body>, Without<RigidBody>>>* noRigidBody,
                       Query0Where<And<With<body>, Without<Collider>>>* noCollider, staleCharacters* chars,
                       Commands* cmd);
void createBodies(Query3Where<RigidBody, Collider, transform::Transform, Without<body>>* q, optional* opt,
                  Res<world>* w, Commands* cmd);
void pushChanges(Query3Where<body, const RigidBody, const transform::Transform>* q,
                 Query1Where<const Velocity>* velocities, interpolatedAccess* interpolated, Res<world>* w,
                 Res<Time>* time);
void step(Res<world>* w, Res<Settings>* settings, Res<Time>* time);
void pullBodies(Query3Where<body, RigidBody, transform::Transform>* q, Query1Where<Velocity>* velocities,
                Res<world>* w, Res<Settings>* settings);
void sendCollisions(Res<world>* w, EventWriter<CollisionStarted>* started,
                    EventWriter<CollisionEnded>* ended);

}  // namespace korrin::physics
