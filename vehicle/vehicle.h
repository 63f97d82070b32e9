// vehicle: drivable vehicles of the world kit.
//
// What is here: the vehicle's record (`Spec`) that a kit piece carries under its "vehicle" key,
// in the vehicle's own frame (origin at the model's origin, +Y up, +Z forward, +X the vehicle's
// left; metres). The world files' reader decodes it (world.h gives the rules); nothing here reads
// files or touches the GPU. The handling table and build arithmetic are in handling.h; spawning,
// driving, presentation, parking, tyres and impacts on people in plugin.h.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vehicle {

// ---- Plain data ---------------------------------------------------------------------------------

// Three numbers as written in the file: a point or a size (m), vehicle frame.
using Vec3 = std::array<float, 3>;
// Four numbers as written in the file: a quaternion x, y, z, w; all four zero means no rotation.
using Quat4 = std::array<float, 4>;

// One collision box of the body. JSON: "center", "size", "rotation".
struct Box {
  Vec3 Center{};     // box centre (m)
  Vec3 Size{};       // full edge lengths along the box axes (m)
  Quat4 Rotation{};  // x, y, z, w; all zero: no rotation
};

// One wheel; its index in `Spec::Wheels` is the wheel's index everywhere else.
// JSON: "piece", "at", "Radius"/"Width" (any letter case), "left", "steer", "drive", "handBrake".
struct WheelSpec {
  std::string Piece;       // kit piece whose model is drawn for this wheel
  Vec3 At{};               // wheel centre at rest (m)
  float Radius = 0;        // wheel radius (m)
  float Width = 0;         // wheel width (m)
  bool Left = false;       // on the vehicle's left side (+X)
  bool Steer = false;      // steers
  bool Drive = false;      // driven by the engine
  bool HandBrake = false;  // held by the hand brake
};

// One seat; only the first is used (the driver's). JSON: "at", "pose", "exits", "grips", "pegs".
struct SeatSpec {
  Vec3 At{};                // where the rider's body origin goes (m)
  std::string Pose;         // "ride", "drive" or "inside"
  std::vector<Vec3> Exits;  // get-out points, tried in order (m)
  std::vector<Vec3> Grips;  // hand points, left hand first (m)
  std::vector<Vec3> Pegs;   // foot points, left foot first (m)
};

// One headlamp mount. JSON: "at", "radius".
struct HeadlampSpec {
  Vec3 At{};         // lamp centre (m)
  float Radius = 0;  // lens radius (m); 0 or less is drawn as 0.06
};

// A drivable vehicle's shape. JSON keys: "handling", "centerOfMass", "camera", "chassis", "wheels",
// "seats", "headlamps"; every key optional.
struct Spec {
  std::string Handling;           // name of the handling row ("buggy", "trike", "bike", "rover", "truck")
  Vec3 CenterOfMass{};            // (m); all zero: derived from the chassis and wheels
  float Camera = 0;               // chase camera distance (m); 0 or less: derived
  std::vector<Box> Chassis;       // at least one to spawn
  std::vector<WheelSpec> Wheels;  // at least one to spawn
  std::vector<SeatSpec> Seats;    // at least one to spawn
  std::vector<HeadlampSpec> Headlamps;  // empty: derived mounts
};

// The names of the built-in handling rows (vehicle/handling.h fills one row for each), which a
// vehicle's "handling" names; the kit check holds a kit to them.
inline constexpr std::array<std::string_view, 5> HandlingNames{"buggy", "trike", "bike", "rover", "truck"};

// What keeps physics from building a chassis box, or makes it no vehicle's: "has a number that is
// not finite", "size [0, 1, 1] is not positive" or "reaches 28.284271 m from the vehicle's origin,
// more than 20" (budget::Reach, measured at the box's corners as its rotation turns them); empty for
// a sound one. Refused by the kit reader, said by the kit check.
std::string chassisFlaw(const Box& b);
// What keeps physics from building a wheel, or makes it no vehicle's: "radius 0 and width 0.3 must
// be positive", "radius 3 and width 0.3 must be at most 2 and 2 m" (budget::WheelRadius,
// budget::WheelWidth) (or a number that is not finite); empty for a sound one. Refused by the kit
// reader, said by the kit check.
std::string wheelFlaw(const WheelSpec& w);
// Each position of the vehicle past budget::Reach of its origin along an axis, as a line naming the
// value by its key: "wheels[0].at: reaches 1e+30 m from the vehicle's origin, more than 20". Wheel
// mounts, seats and their exits, grips and pegs, the centre of mass, the chase camera's distance and
// each headlamp (its lens' edge: position and radius) are measured; numbers print in full, so a value
// past the limit never reads as the limit. Empty for a vehicle within reach.
std::vector<std::string> reachFlaws(const Spec& s);

// The most entries of each list of a vehicle's record, counted as the kit is read, and the sizes a
// vehicle may have, checked as each box and wheel is read (world/budget.h holds the rest of the
// kit's budget). The shipped vehicles have at most 2 boxes, 6 wheels, 1 seat, 2 headlamps and 2 of
// each point list; their largest wheel is 0.55 m across its radius and 0.4 m wide, and their chassis
// reach at most 3.6 m from their origins.
namespace budget {
inline constexpr std::size_t Chassis = 16;
inline constexpr std::size_t Wheels = 16;
inline constexpr std::size_t Seats = 8;
inline constexpr std::size_t Headlamps = 8;
inline constexpr std::size_t SeatPoints = 8;  // exits, grips and pegs of one seat, each
// Sizes (m): a wheel's radius and width, and how far any part of a vehicle reaches from its origin
// along any one axis: a chassis box's corners as turned, and every position of the record
// (reachFlaws). Past these a vehicle is no vehicle the game's handling, camera or parking can serve,
// however consistent its numbers: a seat's only exit 1e30 m away keeps its rider aboard, wheels
// 1e30 m apart never move the body.
inline constexpr float WheelRadius = 2;
inline constexpr float WheelWidth = 2;
inline constexpr float Reach = 20;
}  // namespace budget

}  // namespace vehicle
