// vehicle/handling.h: the handling table and the arithmetic that turns a vehicle's record into
// the physics vehicle (part of vehicle).
//
// A vehicle is its `Spec` (shape, vehicle frame: +Y up, +Z forward, left wheels at +X) plus one row
// of `Handlings()` chosen by name (mass, engine, gearbox, suspension tuning, steering, brakes,
// grip). `build` gives the `physics::Vehicle`; the small helpers (corners, bounds, chase distance,
// lamp mounts, wheel loads, axles, seat poses) are shared by spawning, driving and presentation.
// Everything here is pure: no world, no GL.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/types.h"
#include "korrin/transform/transform.h"
#include "vehicle/vehicle.h"

namespace vehicle {

// ---- Handling -----------------------------------------------------------------------------------

// One row of the handling table; copied by value, its gear list and lean record are shared.
struct Handling {
  float Mass = 0;                                   // kg; also the body's mass
  float WheelMass = 0;                              // kg per wheel (wheel inertia)
  float Torque = 0;                                 // engine maximum torque (N·m)
  float MinRPM = 0;                                 // engine idle speed (rev/min)
  float MaxRPM = 0;                                 // engine speed limit (rev/min)
  float ShiftUp = 0;                                // automatic gearbox shifts up here (rev/min)
  float ShiftDown = 0;                              // and down here (rev/min)
  std::shared_ptr<const std::vector<float>> Gears;  // forward ratios, first gear first
  float Reverse = 0;                                // reverse ratio (positive)
  float Final = 0;                                  // differential ratio of every driven axle
  float Bump = 0;       // suspension compression travel from rest to the bump stop (m)
  float Frequency = 0;  // suspension natural frequency (Hz)
  float Damping = 0;    // suspension damping ratio (1 = critical)
  float Steer = 0;      // full-lock angle of steering front wheels (rad)
  float RearSteer = 0;  // full-lock angle of steering rear wheels (rad; negative: against the front)
  float SteerFade = 0;  // speed scale of steering reduction (m/s); 0: no reduction
  float Brake = 0;      // brake strength of every wheel
  float HandBrake = 0;  // hand-brake strength of the wheels marked handBrake
  float AntiRoll = 0;   // anti-roll bar stiffness; 0: no bars
  float Grip = 0;       // tyre grip of every wheel
  float PitchRoll = 0;  // largest pitch or roll (rad); 0: no limit
  std::shared_ptr<const korrin::physics::Lean> Lean;  // present only for a motorcycle
  float Caster = 0;                                   // front suspension caster (rad); 0: vertical
  character::Anim Seat = character::Anim::Idle;       // rider's state when the seat's pose names none
  float Top = 0;  // top speed (m/s): above it the throttle is cut; 0: no limit
};

// The built-in handling table ("buggy", "trike", "bike", "rover", "truck"), filled on first use and
// read-only afterwards.
const std::map<std::string, Handling>& Handlings();
// Fills the handling table (idempotent; `Handlings` calls it).
void init();

// ---- Small helpers ------------------------------------------------------------------------------

// Three file numbers as a vector.
rl::Vector3 vec(const Vec3& v);
// Four file numbers as a quaternion; all zero gives the identity.
rl::Quaternion quat(const Quat4& q);
// Static sag (m) of a spring of natural frequency f (Hz) under its own load: 9.81 / (2πf)².
float sag(float f);
// Right axis of a wheel model: (-1, 0, 0) for a left wheel, (1, 0, 0) otherwise.
rl::Vector3 modelRight(bool left);
// Whether an index of `is` that is 0 or more names a driven wheel.
bool anyDriven(const std::vector<WheelSpec>& wheels, std::pair<int, int> is);

// ---- Geometry of a vehicle record ---------------------------------------------------------------

// Axis-aligned box (vehicle frame, m).
struct Bounds {
  rl::Vector3 Min{};
  rl::Vector3 Max{};
};

// The eight corners of every chassis box, box by box (vehicle frame).
std::vector<rl::Vector3> corners(const Spec& s);
// The box around all corners; the zero box without chassis boxes.
Bounds bounds(const Spec& s);
// Chase camera distance (m): Camera when positive, else derived from the bounds (at least 4.5).
float chaseDistance(const Spec& s);
// The lamp mounts: the Spec's own, or two (one for a "bike") derived from the bounds.
std::vector<HeadlampSpec> headlampMounts(const Spec& s);
// Centre of mass when the Spec gives none: bounds middle in x and z, mean wheel height in y.
rl::Vector3 defaultCenterOfMass(const Spec& s);
// The record's centre of mass, or the default when all three components are exactly zero.
rl::Vector3 centerOfMass(const Spec& s);
// Radius of a sphere about the vehicle origin holding the chassis (m); 3 for no record.
float chassisRadius(const Spec* s);

// ---- Build arithmetic ---------------------------------------------------------------------------

// Static load on every wheel (N), in wheel order, for the mass (kg) at the centre of mass; each
// wheel carries at least 10 % of an equal share.
std::vector<float> loads(const std::vector<WheelSpec>& wheels, float mass, rl::Vector3 com);
// Axles as (left, right) wheel index pairs, -1 where a side has none; partners are on the other
// side within 0.25 m in z.
std::vector<std::pair<int, int>> axles(const std::vector<WheelSpec>& wheels);
// The physics vehicle of a vehicle record with a handling row and centre of mass (the collider's too).
korrin::physics::Vehicle build(const Spec& s, Handling h, rl::Vector3 com);

// ---- Seats and wheel models ---------------------------------------------------------------------

// World pose of a seat on a vehicle at `pose`: its At carried by the pose, the vehicle's rotation.
korrin::transform::Transform seatPose(const korrin::transform::Transform& pose, const SeatSpec& seat);
// Heading (rad) of a rotation: atan2(f.x, f.z) of its forward axis.
float yawOf(rl::Quaternion q);
// The rider's state on a seat: "ride" → Ride, "drive" and "inside" → Drive, else the row's Seat
// (Drive when none).
character::Anim seatAnim(const SeatSpec& seat, const Handling& h);
// Each point minus the seat's At (seat-relative hand or foot targets).
std::vector<rl::Vector3> reach(const SeatSpec& seat, const std::vector<Vec3>& points);
// Local transform of a wheel model while parked: At, unit scale, half a turn about up unless left.
korrin::transform::Transform parkedWheel(const WheelSpec& w);

}  // namespace vehicle
