// The handle layer between the physics plugin and the flat `KRN_` interface (internal).
//
// Three handle types own one interface object each (`WorldHandle`, `Shape`, `Character`); value types mirror
// the interface records; every operation calls one `KRN_` function, converting vectors (3 floats), transforms
// (7 floats) and flags (0/1) on the way and turning null results into `errShape` and a non-zero step result
// into `errOverflow`. No array handed to the interface is kept after the call.
//
// Not here: anything the plugin decides (defaults of components, change detection). Main thread
// only; never called concurrently on one world.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/internal/krn/krn.h"
#include "korrin/internal/krn/vehicle_defaults.h"
#include "korrin/platform/types.h"

namespace korrin::physics::jolt {

// ---- Values -------------------------------------------------------------------------------------

// A body id as the interface issues it.
using BodyID = std::uint32_t;
// No body (all 32 bits set).
inline constexpr BodyID InvalidBody = 0xFFFFFFFFu;

// Motion kinds of `BodySettings::Motion` (the interface's numbering).
enum class Motion : int {
  Static = KRN_STATIC,
  Kinematic = KRN_KINEMATIC,
  Dynamic = KRN_DYNAMIC,
};
// The motion kinds by their short names (`jolt::Static`).
using enum Motion;
// The interface's number of a motion kind: the one conversion at the interface.
constexpr int krnMotion(Motion m) { return static_cast<int>(m); }

// Degrees of freedom of `BodySettings::AllowedDOFs`.
inline constexpr std::uint32_t TranslationX = 1;
inline constexpr std::uint32_t TranslationY = 2;
inline constexpr std::uint32_t TranslationZ = 4;
inline constexpr std::uint32_t RotationX = 8;
inline constexpr std::uint32_t RotationY = 16;
inline constexpr std::uint32_t RotationZ = 32;
inline constexpr std::uint32_t AllDOFs = 63;

// Entries of a world's contact buffer: the batch size of one drain call.
inline constexpr int ContactBatch = 256;

// Position and rotation of a body origin, world space; crosses the interface as 7 floats.
struct Transform {
  rl::Vector3 Position{};     // metres
  rl::Quaternion Rotation{};  // (x, y, z, w), passed as given (not normalised)

  // The 7 floats (position, then rotation).
  std::array<float, 7> array() const;
};
// The transform of 7 interface floats.
Transform transformOf(const float t[7]);

class Shape;

// Body description; start from `DefaultBodySettings`.
struct BodySettings {
  jolt::Shape* Shape = nullptr;         // the body's shape; the body takes its own reference
  jolt::Transform Transform{};          // initial pose
  rl::Vector3 LinearVelocity{};         // m/s
  rl::Vector3 AngularVelocity{};        // rad/s
  jolt::Motion Motion = Dynamic;        // Static, Kinematic or Dynamic
  bool Sensor = false;                  // reports contacts, is not solid
  bool AllowSleeping = true;            // may fall asleep at rest
  bool Continuous = false;              // continuous collision detection
  bool Character = false;               // on the character object layer
  std::uint32_t AllowedDOFs = AllDOFs;  // bit set of the DOF constants
  float Friction = 0;                   // combined as the geometric mean
  float Restitution = 0;                // [0, 1]
  float LinearDamping = 0;              // per second
  float AngularDamping = 0;             // per second
  float GravityFactor = 1;              // multiplier of the world's gravity
  float Mass = 0;                       // kg; 0 or less follows from the shape
};

// One begin or end of touching between two bodies.
struct Contact {
  BodyID Body1 = InvalidBody;  // one body
  BodyID Body2 = InvalidBody;  // the other
  bool Began = false;          // true for a begin, false for an end
  rl::Vector3 Point{};         // world-space contact point (zero in an end)
  rl::Vector3 Normal{};        // world-space normal from Body1 towards Body2 (zero in an end)
};

// A ray or sweep hit.
struct RayHit {
  BodyID Body = InvalidBody;  // the body hit
  float Fraction = 0;         // 0 at the start of the ray or sweep, 1 at its end
  rl::Vector3 Point{};        // world space
  rl::Vector3 Normal{};       // world-space unit surface normal
};

// "jolt: invalid shape": the interface refused a shape description.
const Error& errShape();
// "jolt: physics update overflowed its buffers; raise the world's body limit".
const Error& errOverflow();

// ---- Vehicles -----------------------------------------------------------------------------------

// Controllers of `VehicleSettings::Controller`.
inline constexpr std::int32_t Wheeled = KRN_WHEELED;
inline constexpr std::int32_t Motorcycle = KRN_MOTORCYCLE;
// Wheel collision tests of `VehicleSettings::Tester` (the interface's numbering and width: the
// settings cross the interface as they are).
enum class WheelTester : std::int32_t {
  TestCylinder = KRN_TEST_CYLINDER,
  TestRay = KRN_TEST_RAY,
  TestSphere = KRN_TEST_SPHERE,
};
// The testers by their short names (`jolt::TestRay`).
using enum WheelTester;
// Floats of one wheel's state as the interface writes it.
inline constexpr int wheelStateFloats = KRN_WHEEL_FLOATS;

// One wheel (the interface's KRN_WheelDesc field for field); vectors in body space.
struct WheelSettings {
  rl::Vector3 Position{};        // attachment point, where the suspension starts (m)
  rl::Vector3 SuspensionDir{};   // direction the suspension extends in
  rl::Vector3 SteeringAxis{};    // axis the wheel steers about
  rl::Vector3 WheelUp{};         // the wheel's up
  rl::Vector3 WheelForward{};    // the wheel's forward
  rl::Vector3 ModelRight{};      // right of the wheel's model, for reading poses back
  rl::Vector3 ModelUp{};         // up of the wheel's model, for reading poses back
  float Radius = 0;              // m
  float Width = 0;               // m
  float SuspensionMin = 0;       // shortest suspension length (m)
  float SuspensionMax = 0;       // longest suspension length (m)
  float Preload = 0;             // extra spring compression (m)
  float Frequency = 0;           // Hz, or N/m when Stiffness is set
  float Damping = 0;             // damping ratio, or N·s/m when Stiffness is set
  float MaxSteer = 0;            // rad
  float MaxBrakeTorque = 0;      // N·m
  float MaxHandBrakeTorque = 0;  // N·m
  float Inertia = 0;             // kg·m²
  float AngularDamping = 0;      // per second
  float LongitudinalGrip = 0;    // friction multiplier along the tyre
  float LateralGrip = 0;         // friction multiplier across the tyre
  std::int32_t Stiffness = 0;    // non-zero: Frequency and Damping are N/m and N·s/m
};

// The vehicle (the interface's KRN_VehicleDesc field for field).
struct VehicleSettings {
  rl::Vector3 Up{};                   // body space
  rl::Vector3 Forward{};              // body space
  float MaxPitchRoll = 0;             // rad
  std::int32_t Controller = 0;        // Wheeled or Motorcycle
  WheelTester Tester = TestCylinder;  // TestCylinder, TestRay or TestSphere
  float MaxTorque = 0;                // N·m
  float MinRPM = 0;                   // rev/min
  float MaxRPM = 0;                   // rev/min
  float EngineInertia = 0;            // kg·m²
  float EngineDamping = 0;            // per second
  std::array<float, 8> Gears{};       // forward ratios, first gear first
  std::int32_t NumGears = 0;          // how many of Gears are used
  float ReverseGear = 0;              // reverse ratio
  float ShiftUpRPM = 0;               // rev/min
  float ShiftDownRPM = 0;             // rev/min
  float ClutchStrength = 0;           // per second
  float SwitchTime = 0;               // s
  float LimitedSlipRatio = 0;         // between differentials
  float MaxLean = 0;                  // motorcycle: rad
  float LeanSpring = 0;               // motorcycle: N·m/rad
  float LeanDamping = 0;              // motorcycle: N·m·s/rad
};

// An engine-driven wheel pair (the interface's KRN_Differential field for field).
struct Differential {
  std::int32_t Left = 0;   // wheel index, -1 none
  std::int32_t Right = 0;  // wheel index, -1 none
  float Ratio = 0;         // differential ratio
  float Split = 0;         // share of its torque to the left wheel [0, 1]
  float TorqueRatio = 0;   // its share of the engine torque [0, 1]
  float LimitedSlip = 0;   // largest wheel speed ratio before torque moves
};

// An anti-roll bar (the interface's KRN_AntiRollBar field for field).
struct AntiRollBar {
  std::int32_t Left = 0;   // wheel index
  std::int32_t Right = 0;  // wheel index
  float Stiffness = 0;     // N/m
};

// One wheel's state, body space.
struct WheelState {
  jolt::Transform Transform{};  // pose of the wheel model
  float Spin = 0;               // about the axle (rad/s)
  float Steer = 0;              // rad
  float Suspension = 0;         // suspension length (m)
  bool Contact = false;         // touches something
};

// Engine and motion of a vehicle.
struct VehicleStatus {
  float RPM = 0;     // engine speed (rev/min)
  int Gear = 0;      // negative reverse, 0 neutral
  float Speed = 0;   // along the vehicle's forward (m/s)
  int Touching = 0;  // wheels in contact
};

// The interface's vehicle defaults.
VehicleSettings DefaultVehicleSettings();
// The interface's wheel defaults.
WheelSettings DefaultWheelSettings();
// The interface's differential defaults.
Differential DefaultDifferential();
// Appends one WheelState per complete group of wheelStateFloats floats of f (n floats) to buf.
std::vector<WheelState>& wheelStates(const float* f, int n, std::vector<WheelState>& buf);

// ---- Handles ------------------------------------------------------------------------------------

// A collision shape handle: owns one interface reference. Move-only; releasing twice is harmless.
class Shape {
 public:
  Shape() = default;
  explicit Shape(KRN_Shape* s) : s_(s) {}
  Shape(Shape&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Shape& operator=(Shape&& o) noexcept;
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
  ~Shape() { Release(); }

  // This shape moved by offset (m); a new handle, the receiver stays valid.
  Result<Shape> Offset(rl::Vector3 offset) const;
  // This shape with its centre of mass moved by offset (m); a new handle.
  Result<Shape> OffsetCenterOfMass(rl::Vector3 offset) const;
  // The centre of mass in the shape's own space (m).
  rl::Vector3 CenterOfMass() const;
  // Drops the reference; nothing for an empty handle; empties it.
  void Release();
  // The interface object, or null for an empty handle.
  KRN_Shape* get() const { return s_; }

 private:
  KRN_Shape* s_ = nullptr;
};

// Box of half extents (m).
Result<Shape> NewBox(rl::Vector3 halfExtents);
// Sphere of radius (m).
Result<Shape> NewSphere(float radius);
// Upright capsule: cylinder part of half length halfHeight plus two caps of radius (m).
Result<Shape> NewCapsule(float halfHeight, float radius);
// Upright cylinder (m).
Result<Shape> NewCylinder(float halfHeight, float radius);
// Convex hull of the points; no points → errShape without asking the interface.
Result<Shape> NewConvexHull(const std::vector<rl::Vector3>& points);
// Triangle mesh, three indices per triangle (a trailing partial triangle is ignored); no vertices
// or fewer than 3 indices → errShape without asking the interface.
Result<Shape> NewMesh(const std::vector<rl::Vector3>& vertices, const std::vector<std::uint32_t>& indices);

// The interface's body defaults around shape, with the pose, velocities, flags and mass cleared.
BodySettings DefaultBodySettings(Shape* shape);

// A virtual character handle: owns one interface character, which must go before its world.
// Move-only; closing twice is harmless; the destructor closes it too.
class Character {
 public:
  explicit Character(KRN_Character* c) : c_(c) {}
  Character(Character&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  Character& operator=(Character&& o) noexcept;
  Character(const Character&) = delete;
  Character& operator=(const Character&) = delete;
  ~Character() { Close(); }

  // Deletes the character and its inner body; nothing for an empty handle; empties it.
  void Close();
  // Walks by the velocity for dt seconds, climbing steps up to stepUp (m).
  void Update(float dt, float stepUp);
  // Moves by the velocity for dt seconds, nothing more.
  void UpdateControlled(float dt);
  // Position of the capsule centre (m, world space).
  rl::Vector3 Position() const;
  // Teleports the character and its inner body.
  void SetPosition(rl::Vector3 p);
  // Linear velocity (m/s) as the last update left it.
  rl::Vector3 Velocity() const;
  // Linear velocity (m/s) for the next update.
  void SetVelocity(rl::Vector3 v);
  // Velocity of the ground under it (m/s).
  rl::Vector3 GroundVelocity() const;
  // Normal of the ground under it (zero when it stands on nothing).
  rl::Vector3 GroundNormal() const;
  // Whether it stands on something, walkable or not.
  bool Supported() const;
  // The inner body, or InvalidBody when the world had no room for it.
  BodyID InnerBody() const;
  // The interface object, or null once closed.
  KRN_Character* get() const { return c_; }

 private:
  KRN_Character* c_ = nullptr;
};

// A simulation world handle with its contact buffer. Closing twice is harmless; the destructor
// closes it too, so a world never outlives its handle.
class WorldHandle {
 public:
  WorldHandle(const WorldHandle&) = delete;
  WorldHandle& operator=(const WorldHandle&) = delete;
  ~WorldHandle() { Close(); }

  // Deletes the world with every body; nothing for an empty handle; empties it.
  void Close();
  // Whether the handle holds no world (closed).
  bool Empty() const { return w_ == nullptr; }
  // The interface object, or null once closed.
  KRN_World* get() const { return w_; }

  // Advances by dt seconds in collisionSteps steps; errOverflow when a cache overflowed.
  Status Step(float dt, int collisionSteps);
  // The world's gravity (m/s²).
  void SetGravity(rl::Vector3 g);
  // Appends every queued contact event to buf, batch by batch, and returns it.
  std::vector<Contact>& DrainContacts(std::vector<Contact>& buf);
  // Closest hit along origin .. origin + dir (dir is the whole ray), past body ignore.
  std::pair<RayHit, bool> CastRay(rl::Vector3 origin, rl::Vector3 dir, BodyID ignore);
  // Whether an upright capsule (full height, caps included) overlaps any body but ignore.
  bool OverlapCapsule(rl::Vector3 center, float radius, float height, BodyID ignore);
  // First hit of that capsule moved by delta, past ignore.
  std::pair<RayHit, bool> SweepCapsule(rl::Vector3 center, rl::Vector3 delta, float radius, float height,
                                       BodyID ignore);

  // Creates a body; InvalidBody when the world is full (unchecked).
  BodyID CreateBody(const BodySettings& s);
  // Removes a body; a stale id does nothing.
  void DestroyBody(BodyID id);
  // The body origin's pose.
  jolt::Transform Transform(BodyID id) const;
  // Teleports the body, waking it when activate is set.
  void SetTransform(BodyID id, const jolt::Transform& t, bool activate);
  // Moves a kinematic body towards t over dt seconds.
  void MoveKinematic(BodyID id, const jolt::Transform& t, float dt);
  // Linear (m/s) and angular (rad/s) velocity.
  std::pair<rl::Vector3, rl::Vector3> Velocity(BodyID id) const;
  // Sets both velocities (and wakes the body).
  void SetVelocity(BodyID id, rl::Vector3 linear, rl::Vector3 angular);
  // Force (N) over the next step.
  void AddForce(BodyID id, rl::Vector3 f);
  // Torque (N·m) over the next step.
  void AddTorque(BodyID id, rl::Vector3 t);
  // Whether the body is awake.
  bool IsActive(BodyID id) const;
  // Fills buf with the ids of every awake body (kinematic and dynamic), in no particular order,
  // and returns it.
  std::vector<BodyID>& ActiveBodies(std::vector<BodyID>& buf) const;
  // Puts the body to sleep.
  void Deactivate(BodyID id);
  // Attaches a vehicle to a dynamic body; false when there are no wheels or the interface refused.
  bool CreateVehicle(BodyID body, const VehicleSettings& s, const std::vector<WheelSettings>& wheels,
                     const std::vector<Differential>& diffs, const std::vector<AntiRollBar>& bars);
  // The driver's input: forward [-1, 1], right [-1, 1], brake and hand brake [0, 1].
  void SetVehicleInput(BodyID body, float forward, float right, float brake, float handBrake);
  // Appends the state of every wheel of the body's vehicle to buf and returns it.
  std::vector<WheelState>& VehicleWheels(BodyID body, std::vector<WheelState>& buf);
  // Engine speed, gear, speed and touching wheels; zeros without a vehicle.
  jolt::VehicleStatus VehicleStatus(BodyID body);
  // A virtual character of shape at position (m), walking slopes up to maxSlope (radians),
  // supported by contacts below supportRadius (m) above its position; wrapped unchecked.
  std::shared_ptr<Character> NewCharacter(Shape* shape, rl::Vector3 position, float maxSlope,
                                          float supportRadius);

 private:
  friend std::unique_ptr<WorldHandle> NewWorld(int maxBodies);
  explicit WorldHandle(KRN_World* w);

  KRN_World* w_ = nullptr;
  std::unique_ptr<KRN_ContactEvent[]> contacts_;  // ContactBatch entries, reused by every drain
};

// A world for maxBodies bodies (passed as unsigned 32-bit).
std::unique_ptr<WorldHandle> NewWorld(int maxBodies);

}  // namespace korrin::physics::jolt
