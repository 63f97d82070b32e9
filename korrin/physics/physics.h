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
// Resources: `Settings` (inserted when absent), `simulation` (internal, always replaced). Components a
// game sets: `RigidBody`, `Collider`, `Velocity`, `Material`, `Mass`, `GravityScale`, `Damping`
// and the markers `Sensor`, `LockRotation`, `ContinuousCollision`, `CharacterBody`, and
// `CharacterController` for capsule characters, `Vehicle` and `VehicleInput` for vehicles (the
// plugin writes `VehicleState` back), `Interpolated` for drawing between fixed steps; the plugin
// owns `body` and `character`. Events: `CollisionStarted`, `CollisionEnded`. Character
// controllers and vehicles plug into the same sets (character.cpp, vehicle.cpp).
// Sets: "physics.Prepare" → "physics.Step" → "physics.Writeback" (FixedPostUpdate, as above).
// Needs: nothing; it reads and writes the bodies' `transform::Transform` itself (the transform
// plugin turns them into world matrices).
//
// The plugin's internal records (`simulation`, `body`, the rebuild keys, the body systems) live in
// internal.h, its hooks for characters and vehicles in hooks.h.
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

// The motion kind of a body (component). Not the handle layer's numbering: joltMotion converts.
enum class RigidBody : std::uint8_t {
  Dynamic = 0,    // moved by the simulation
  Static = 1,     // never moves by itself
  Kinematic = 2,  // moved by the game through its transform, pushing dynamic bodies
};
// The motion kinds by their short names (`physics::Static`).
using enum RigidBody;

// Kinds of collider shape; buildShape turns them into the handle layer's shapes.
enum class shapeKind : std::uint8_t {
  shapeBox = 0,
  shapeSphere = 1,
  shapeCapsule = 2,
  shapeCylinder = 3,
  shapeConvexHull = 4,
  shapeMesh = 5,
};
// The shape kinds by their short names (`physics::shapeBox`).
using enum shapeKind;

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
// Zero fields mean the defaults of `krn::vehicleDefaults` (korrin/internal/krn/vehicle_defaults.h);
// lengths are metres in the body's frame. The three lists and `Lean`
// count by identity: assigning a new list (or lean record) rebuilds the vehicle, while the values
// inside a present one are read only when it is built.

// One wheel of a vehicle.
struct Wheel {
  rl::Vector3 Position{};       // attachment point, where the suspension starts (m, body frame)
  float Radius = 0;             // m; 0 means the default
  float Width = 0;              // m; 0 means the default
  float SuspensionMin = 0;      // shortest suspension length (m); below 0 counts as 0
  float SuspensionMax = 0;      // longest (m); not above SuspensionMin: SuspensionMin + the default travel
  float Frequency = 0;          // suspension spring frequency (Hz); 0 means the default
  float Damping = 0;            // suspension damping ratio; 0 means the default
  float Stiffness = 0;          // spring stiffness (N/m); above 0 it replaces Frequency and Damping
  float DampingRate = 0;        // damping with Stiffness (N·s/m); below 0 counts as 0
  float MaxSteer = 0;           // steering angle at full lock (rad) [-π/2, π/2]; 0: does not steer
  float Brake = 0;              // brake torque (N·m); 0 means the default
  float HandBrake = 0;          // hand-brake torque (N·m); 0: no hand brake on this wheel
  float Inertia = 0;            // kg·m²; 0 means the default
  float Grip = 0;               // tyre friction multiplier; 0 means the default
  rl::Vector3 SuspensionDir{};  // the suspension extends along it; zero means -Up
  rl::Vector3 SteeringAxis{};   // zero means Up
  rl::Vector3 ModelRight{};     // right of the wheel's model; zero means Forward × Up
  rl::Vector3 ModelUp{};        // up of the wheel's model; zero means Up
};

// The engine of a vehicle.
struct Engine {
  float MaxTorque = 0;  // N·m; 0 means the default
  float MinRPM = 0;     // idle speed (rev/min); 0 means the default
  float MaxRPM = 0;     // speed limit (rev/min); 0 means the default; at least MinRPM + 1

  bool operator==(const Engine&) const = default;
};

// The automatic gearbox of a vehicle.
struct Transmission {
  // Forward ratios, first gear first (at most 8 used); none or empty: the default gears.
  std::shared_ptr<const std::vector<float>> Gears;
  float Reverse = 0;         // reverse ratio (sign ignored); 0 means the default
  float ShiftUpRPM = 0;      // rev/min; 0 means the default; below MaxRPM
  float ShiftDownRPM = 0;    // rev/min; 0 means the default; below ShiftUpRPM
  float ClutchStrength = 0;  // per second; 0 means the default
};

// A pair of engine-driven wheels.
struct Differential {
  int Left = 0;           // wheel index, -1 none
  int Right = 0;          // wheel index, -1 none
  float Ratio = 0;        // 0 means the default
  float Split = 0;        // share of torque to the left wheel [0, 1]; 0 means the default
  float TorqueRatio = 0;  // share of the engine torque; 0 means an equal share
  float LimitedSlip = 0;  // wheel speed ratio before torque moves to the slower; 0: the default
};

// A bar that resists two wheels' suspensions differing.
struct AntiRollBar {
  int Left = 0;         // wheel index
  int Right = 0;        // wheel index
  float Stiffness = 0;  // N/m; 0 means the default
};

// Lean control of a two-wheeler.
struct Lean {
  float MaxAngle = 0;  // largest lean (rad); 0 means the default
  float Spring = 0;    // N·m/rad; 0 means the default
  float Damping = 0;   // N·m·s/rad; 0 means the default
};

// How wheels find the ground; joltTester converts to the handle layer's.
enum class WheelTester : std::uint8_t {
  TestCylinder = 0,  // a cylinder sweep (any value but the two below)
  TestRay = 1,       // a ray down the suspension
  TestSphere = 2,    // a sphere sweep
};
// The testers by their short names (`physics::TestRay`).
using enum WheelTester;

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

// ---- The physics parameter ----------------------------------------------------------------------

// A hit of a ray or sweep.
struct RayHit {
  korrin::ecs::Entity Entity{};  // whose body was hit (zero for a sweep hit on a body of no entity)
  rl::Vector3 Point{};           // world space
  rl::Vector3 Normal{};          // surface normal at the hit
  float Distance = 0;            // metres along the ray or sweep up to the hit
};

// The simulation resource (internal.h).
struct simulation;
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

  // Binds the simulation resource and the typed component access.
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

  std::shared_ptr<physics::simulation> world_;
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

}  // namespace korrin::physics
