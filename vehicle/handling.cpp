/*
 * Holds named handling presets and turns a vehicle Spec plus a Handling into a physics::Vehicle.
 * Presets are built once into a function-local map that Handlings fills on first use. Geometry
 * helpers derive box corners, bounds, camera distance, headlamp mounts and centre of mass from the
 * chassis boxes and wheel positions. build splits the weight into per-wheel static loads, sizes
 * springs and dampers from a natural frequency, pairs wheels into axles and adds a differential to
 * each driven axle. Seat helpers place riders and their animations relative to the vehicle pose.
 */
#include "vehicle/handling.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korrin/platform/math.h"

namespace vehicle {

namespace physics = korrin::physics;
namespace transform = korrin::transform;
using character::Anim;

namespace {

std::map<std::string, Handling>& table() {
  // A function-local static, filled by init, so the table exists before any caller uses it.
  static std::map<std::string, Handling> t;
  return t;
}

std::shared_ptr<const std::vector<float>> gears(std::vector<float> g) {
  return std::make_shared<const std::vector<float>>(std::move(g));
}

}  // namespace

void init() {
  auto& t = table();
  // Once the map is filled, repeated calls do nothing; Handlings relies on this by calling init on
  // every use.
  if (!t.empty()) return;
  Handling buggy;
  buggy.Mass = 950, buggy.WheelMass = 25, buggy.Torque = 300, buggy.MinRPM = 900, buggy.MaxRPM = 6500;
  // Gear ratios run from first gear down, and each preset keeps MinRPM < ShiftDown < ShiftUp <
  // MaxRPM (buggy: 900 < 2400 < 5200 < 6500).
  buggy.ShiftUp = 5200, buggy.ShiftDown = 2400, buggy.Gears = gears({2.8f, 1.9f, 1.4f, 1.05f, 0.82f});
  buggy.Reverse = 3.0f, buggy.Final = 3.2f, buggy.Bump = 0.24f, buggy.Frequency = 1.35f,
  buggy.Damping = 0.45f;
  buggy.Steer = 0.6f, buggy.RearSteer = 0, buggy.SteerFade = 26, buggy.Brake = 1600, buggy.HandBrake = 3500;
  buggy.AntiRoll = 0, buggy.Grip = 1.15f, buggy.PitchRoll = 1.2217305f, buggy.Caster = 0,
  buggy.Seat = Anim::Drive;
  buggy.Top = 38;

  Handling trike;
  trike.Mass = 380, trike.WheelMass = 14, trike.Torque = 120, trike.MinRPM = 900, trike.MaxRPM = 7000;
  trike.ShiftUp = 6000, trike.ShiftDown = 2600, trike.Gears = gears({2.6f, 1.8f, 1.35f, 1.05f, 0.85f});
  trike.Reverse = 2.6f, trike.Final = 2.6f, trike.Bump = 0.16f, trike.Frequency = 1.6f, trike.Damping = 0.5f;
  trike.Steer = 0.5f, trike.RearSteer = 0, trike.SteerFade = 9, trike.Brake = 700, trike.HandBrake = 1500;
  trike.AntiRoll = 0, trike.Grip = 0.95f, trike.PitchRoll = 0.6981317f, trike.Caster = 0,
  trike.Seat = Anim::Ride;
  trike.Top = 30;

  Handling bike;
  bike.Mass = 230, bike.WheelMass = 10, bike.Torque = 70, bike.MinRPM = 1000, bike.MaxRPM = 8000;
  bike.ShiftUp = 7000, bike.ShiftDown = 3000, bike.Gears = gears({2.27f, 1.63f, 1.3f, 1.09f, 0.96f, 0.88f});
  bike.Reverse = 2.0f, bike.Final = 2.6f, bike.Bump = 0.14f, bike.Frequency = 1.8f, bike.Damping = 0.6f;
  bike.Steer = 0.5f, bike.RearSteer = 0, bike.SteerFade = 14, bike.Brake = 500, bike.HandBrake = 700;
  bike.AntiRoll = 0, bike.Grip = 1.2f, bike.PitchRoll = 0;
  // Spring and damping stay 0 so that the physics plugin supplies its own.
  bike.Lean = std::make_shared<const physics::Lean>(physics::Lean{0.7853981f, 0, 0});
  bike.Caster = 0.5235987f, bike.Seat = Anim::Ride, bike.Top = 36;

  Handling rover;
  rover.Mass = 3600, rover.WheelMass = 45, rover.Torque = 900, rover.MinRPM = 600, rover.MaxRPM = 3600;
  rover.ShiftUp = 2900, rover.ShiftDown = 1400, rover.Gears = gears({3.6f, 2.3f, 1.5f, 1.0f});
  rover.Reverse = 3.8f, rover.Final = 2.7f, rover.Bump = 0.26f, rover.Frequency = 1.15f, rover.Damping = 0.5f;
  // In build, a rear wheel marked Steer gets this negative RearSteer as its MaxSteer.
  rover.Steer = 0.5f, rover.RearSteer = -0.25f, rover.SteerFade = 14, rover.Brake = 5000,
  rover.HandBrake = 8000;
  rover.AntiRoll = 0, rover.Grip = 1.0f, rover.PitchRoll = 0.8726646f, rover.Caster = 0,
  rover.Seat = Anim::Drive;
  rover.Top = 22;

  Handling truck;
  truck.Mass = 9500, truck.WheelMass = 90, truck.Torque = 1800, truck.MinRPM = 600, truck.MaxRPM = 3000;
  truck.ShiftUp = 2400, truck.ShiftDown = 1200, truck.Gears = gears({4.0f, 2.7f, 1.8f, 1.3f, 1.0f});
  truck.Reverse = 4.2f, truck.Final = 2.4f, truck.Bump = 0.24f, truck.Frequency = 1.2f, truck.Damping = 0.5f;
  truck.Steer = 0.45f, truck.RearSteer = 0, truck.SteerFade = 14, truck.Brake = 12000,
  truck.HandBrake = 18000;
  truck.AntiRoll = 0, truck.Grip = 1.0f, truck.PitchRoll = 0.7853981f, truck.Caster = 0,
  truck.Seat = Anim::Drive;
  truck.Top = 24;

  t.emplace("buggy", buggy);
  t.emplace("trike", trike);
  t.emplace("bike", bike);
  t.emplace("rover", rover);
  t.emplace("truck", truck);
}

const std::map<std::string, Handling>& Handlings() {
  init();
  return table();
}

rl::Vector3 vec(const Vec3& v) { return {v[0], v[1], v[2]}; }

rl::Quaternion quat(const Quat4& q) {
  // An all-zero quaternion counts as unset and becomes the identity rather than an invalid
  // rotation.
  if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0) return rl::QuaternionIdentity();
  return {q[0], q[1], q[2], q[3]};
}

float sag(float f) {
  // Static spring sag is g / ω², since k = ω²m gives mg / k = g / ω²; at 1.35 Hz, ω² ≈ 71.9, so
  // sag ≈ 0.136 m.
  const float w = 2 * std::numbers::pi_v<float> * f;
  return 9.81f / (w * w);
}

rl::Vector3 modelRight(bool left) { return left ? rl::Vector3{-1, 0, 0} : rl::Vector3{1, 0, 0}; }

bool anyDriven(const std::vector<WheelSpec>& wheels, std::pair<int, int> is) {
  // An index of -1 marks a missing side, and the bounds test skips it.
  for (int i : {is.first, is.second})
    if (i >= 0 && i < static_cast<int>(wheels.size()) && wheels[static_cast<std::size_t>(i)].Drive)
      return true;
  return false;
}

std::vector<rl::Vector3> corners(const Spec& s) {
  std::vector<rl::Vector3> out;
  out.reserve(s.Chassis.size() * 8);
  for (const Box& b : s.Chassis) {
    const rl::Vector3 half = vec(b.Size) * 0.5f;
    const rl::Quaternion q = quat(b.Rotation);
    for (int k = 0; k < 8; ++k) {
      // Bits 0, 1 and 2 of k pick the sign on x, y and z, giving all 8 corners of a box before
      // rotation and translation.
      const rl::Vector3 local{(k & 1) ? -half.x : half.x, (k & 2) ? -half.y : half.y,
                              (k & 4) ? -half.z : half.z};
      out.push_back(rl::Vector3RotateByQuaternion(local, q) + vec(b.Center));
    }
  }
  return out;
}

Bounds bounds(const Spec& s) {
  const std::vector<rl::Vector3> c = corners(s);
  // With no chassis boxes, the bounds keep their defaults.
  if (c.empty()) return {};
  Bounds b{c[0], c[0]};
  for (const rl::Vector3& p : c) {
    b.Min = rl::Vector3Min(b.Min, p);
    b.Max = rl::Vector3Max(b.Max, p);
  }
  return b;
}

float chaseDistance(const Spec& s) {
  if (s.Camera > 0) return s.Camera;
  const Bounds b = bounds(s);
  // Distance grows with height and length, with a floor of 4.5; a box 1.5 high and 4 long gives
  // 2.25 + 4.8 = 7.05.
  return std::max(4.5f, 1.5f * (b.Max.y - b.Min.y) + 1.2f * (b.Max.z - b.Min.z));
}

std::vector<HeadlampSpec> headlampMounts(const Spec& s) {
  if (!s.Headlamps.empty()) return s.Headlamps;
  const Bounds b = bounds(s);
  const float h = b.Max.y - b.Min.y, w = b.Max.x - b.Min.x;
  // The lamp sits 40% up, at most 0.55 above the bottom and never below 0.6; with Min.y 0 and h
  // 1.2, min(0.48, 0.55) = 0.48, which rises to 0.6.
  const float y = std::max(b.Min.y + std::min(0.4f * h, 0.55f), 0.6f);
  const float x = (b.Min.x + b.Max.x) / 2, z = b.Max.z + 0.08f;
  // A "bike" gets one centred lamp at least 0.85 high; anything else gets two lamps at 34% of the
  // width either side, just ahead of the front face.
  if (s.Handling == "bike") return {HeadlampSpec{{x, std::max(y, 0.85f), z}, 0.06f}};
  return {HeadlampSpec{{x + 0.34f * w, y, z}, 0.06f}, HeadlampSpec{{x - 0.34f * w, y, z}, 0.06f}};
}

rl::Vector3 defaultCenterOfMass(const Spec& s) {
  const Bounds b = bounds(s);
  float y = 0;
  // y is the mean wheel height, or 0 with no wheels; x and z are the centres of the chassis
  // bounds.
  for (const WheelSpec& w : s.Wheels) y += w.At[1];
  if (!s.Wheels.empty()) y /= static_cast<float>(s.Wheels.size());
  return {(b.Min.x + b.Max.x) / 2, y, (b.Min.z + b.Max.z) / 2};
}

rl::Vector3 centerOfMass(const Spec& s) {
  const rl::Vector3 c = vec(s.CenterOfMass);
  // An all-zero CenterOfMass counts as unset.
  if (c.x == 0 && c.y == 0 && c.z == 0) return defaultCenterOfMass(s);
  return c;
}

float chassisRadius(const Spec* s) {
  if (s == nullptr) return 3;
  const Bounds b = bounds(*s);
  // Takes the farthest extent on each axis from the origin, so the radius bounds the chassis about
  // the origin; a null spec gives 3.
  const float ex = std::max(-b.Min.x, b.Max.x), ey = std::max(-b.Min.y, b.Max.y),
              ez = std::max(-b.Min.z, b.Max.z);
  return std::sqrt(ex * ex + ey * ey + ez * ez);
}

std::vector<float> loads(const std::vector<WheelSpec>& wheels, float mass, rl::Vector3 com) {
  std::vector<float> out;
  if (wheels.empty()) return out;
  const float n = static_cast<float>(wheels.size());
  const float W = mass * 9.81f;
  float mx = 0, mz = 0;
  for (const WheelSpec& w : wheels) mx += w.At[0], mz += w.At[2];
  mx /= n, mz /= n;
  float sx = 0, sz = 0;
  for (const WheelSpec& w : wheels) {
    sx += (w.At[0] - mx) * (w.At[0] - mx);
    sz += (w.At[2] - mz) * (w.At[2] - mz);
  }
  // Loads shift linearly so the weight's moment matches the centre of mass. With wheels at z = ±1
  // and com.z = 0.5, sz = 2 and kz = W/4, so the front carries 0.75W and the rear 0.25W. Below
  // 0.0001 of spread, such as wheels in a line along x, that axis gets no shift, which avoids a
  // division by zero.
  const float kx = sx > 0.0001f ? W * (com.x - mx) / sx : 0;
  const float kz = sz > 0.0001f ? W * (com.z - mz) / sz : 0;
  out.reserve(wheels.size());
  for (const WheelSpec& w : wheels)
    out.push_back(std::max(W / n + (w.At[0] - mx) * kx + (w.At[2] - mz) * kz, 0.1f * W / n));
  return out;
}

// Pairs each wheel with the first unused wheel of the other side whose z lies within 0.25; first
// holds left and second right, and an unmatched wheel leaves -1 on the other side.
std::vector<std::pair<int, int>> axles(const std::vector<WheelSpec>& wheels) {
  std::vector<std::pair<int, int>> out;
  std::vector<bool> used(wheels.size(), false);
  for (std::size_t i = 0; i < wheels.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    std::pair<int, int> pair{-1, -1};
    (wheels[i].Left ? pair.first : pair.second) = static_cast<int>(i);
    for (std::size_t j = i + 1; j < wheels.size(); ++j) {
      if (used[j] || wheels[j].Left == wheels[i].Left) continue;
      if (std::fabs(wheels[j].At[2] - wheels[i].At[2]) >= 0.25f) continue;
      (wheels[j].Left ? pair.first : pair.second) = static_cast<int>(j);
      used[j] = true;
      break;
    }
    out.push_back(pair);
  }
  return out;
}

physics::Vehicle build(const Spec& s, Handling h, rl::Vector3 com) {
  physics::Vehicle v;
  v.Engine = {h.Torque, h.MinRPM, h.MaxRPM};
  v.Transmission.Gears = h.Gears;
  v.Transmission.Reverse = h.Reverse;
  v.Transmission.ShiftUpRPM = h.ShiftUp;
  v.Transmission.ShiftDownRPM = h.ShiftDown;
  v.MaxPitchRoll = h.PitchRoll;
  v.Lean = h.Lean;

  float zbar = 0;
  // zbar is the mean wheel z; wheels ahead of it count as front for caster and steering.
  for (const WheelSpec& w : s.Wheels) zbar += w.At[2];
  if (!s.Wheels.empty()) zbar /= static_cast<float>(s.Wheels.size());
  const float travel = h.Bump + 0.05f;
  const std::vector<float> load = loads(s.Wheels, h.Mass, com);
  const double omega = 2 * std::numbers::pi * static_cast<double>(h.Frequency);

  std::vector<physics::Wheel> wheels;
  wheels.reserve(s.Wheels.size());
  for (std::size_t i = 0; i < s.Wheels.size(); ++i) {
    const WheelSpec& ws = s.Wheels[i];
    const bool front = ws.At[2] > zbar;
    physics::Wheel w;
    // k = ω²m with m = load / g, and damping is 2ζ√(km). A buggy wheel at 950·9.81/4 ≈ 2330 N has
    // m ≈ 237.5 and ω² ≈ 71.95, giving k ≈ 17088 and damping ≈ 0.9·2014.5 ≈ 1813.
    const double k = omega * omega * static_cast<double>(load[i]) / 9.81;
    w.Stiffness = static_cast<float>(k);
    w.DampingRate = static_cast<float>(2 * static_cast<double>(h.Damping) * std::sqrt(load[i] * k / 9.81));
    rl::Vector3 d{0, -1, 0};
    // Caster tilts only the front suspension direction toward +z by the caster angle; every other
    // wheel pushes straight down.
    if (h.Caster != 0 && front) d = {0, -std::cos(h.Caster), std::sin(h.Caster)};
    w.SuspensionDir = d;
    w.SteeringAxis = -d;
    // The mount sits travel above the wheel's spec point against the suspension direction; with d
    // = (0,-1,0) it is At raised by travel.
    w.Position = vec(ws.At) - d * travel;
    w.Radius = ws.Radius;
    w.Width = ws.Width;
    w.SuspensionMin = 0.05f;
    // Suspension length ranges from 0.05 up to the static sag plus travel.
    w.SuspensionMax = sag(h.Frequency) + travel;
    w.MaxSteer = ws.Steer ? (front ? h.Steer : h.RearSteer) : 0;
    w.Brake = h.Brake;
    w.HandBrake = ws.HandBrake ? h.HandBrake : 0;
    // Inertia of a solid disc, ½mr².
    w.Inertia = 0.5f * h.WheelMass * ws.Radius * ws.Radius;
    w.Grip = h.Grip;
    w.ModelRight = modelRight(ws.Left);
    wheels.push_back(w);
  }
  v.Wheels = std::make_shared<const std::vector<physics::Wheel>>(std::move(wheels));

  std::vector<physics::Differential> diffs;
  std::vector<physics::AntiRollBar> bars;
  for (const auto& pair : axles(s.Wheels)) {
    if (anyDriven(s.Wheels, pair)) diffs.push_back({pair.first, pair.second, h.Final, 0, 0, 0});
    // An anti-roll bar needs AntiRoll > 0 and both sides present; every preset shown sets AntiRoll
    // to 0.
    if (h.AntiRoll > 0 && pair.first >= 0 && pair.second >= 0)
      bars.push_back({pair.first, pair.second, h.AntiRoll});
  }
  v.Differentials = std::make_shared<const std::vector<physics::Differential>>(std::move(diffs));
  v.AntiRollBars = std::make_shared<const std::vector<physics::AntiRollBar>>(std::move(bars));
  return v;
}

transform::Transform seatPose(const transform::Transform& pose, const SeatSpec& seat) {
  // The seat offset is rotated by the vehicle's rotation and added to its translation, with unit
  // scale.
  return {pose.Translation + rl::Vector3RotateByQuaternion(vec(seat.At), pose.Rotation),
          pose.Rotation,
          {1, 1, 1}};
}

float yawOf(rl::Quaternion q) {
  // Yaw is the heading of +z after rotation: the identity gives 0 and a heading of +x gives π/2.
  const rl::Vector3 f = rl::Vector3RotateByQuaternion({0, 0, 1}, q);
  return std::atan2(f.x, f.z);
}

Anim seatAnim(const SeatSpec& seat, const Handling& h) {
  if (seat.Pose == "ride") return Anim::Ride;
  if (seat.Pose == "drive" || seat.Pose == "inside") return Anim::Drive;
  // An explicit pose wins; otherwise the handling's Seat is used, and Idle falls back to Drive.
  return h.Seat != Anim::Idle ? h.Seat : Anim::Drive;
}

std::vector<rl::Vector3> reach(const SeatSpec& seat, const std::vector<Vec3>& points) {
  std::vector<rl::Vector3> out;
  out.reserve(points.size());
  // Makes each reach point relative to the seat.
  for (const Vec3& p : points) out.push_back(vec(p) - vec(seat.At));
  return out;
}

transform::Transform parkedWheel(const WheelSpec& w) {
  // Right wheels are turned half a turn about transform::Up; left wheels stay unrotated.
  const rl::Quaternion r = w.Left ? rl::QuaternionIdentity()
                                  : rl::QuaternionFromAxisAngle(transform::Up, std::numbers::pi_v<float>);
  return {vec(w.At), r, {1, 1, 1}};
}

}  // namespace vehicle
