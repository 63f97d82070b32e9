// Vehicles and interpolated transforms in the physics plugin: the vehicle description turned into
// the simulation's, the rebuild key, the input and read-back systems, and the two-step record of
// transforms that drawing blends between.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "korrin/physics/hooks.h"
#include "korrin/platform/math.h"

namespace korrin::physics {

namespace {

// This is used only to clamp wheel steering to plus or minus a quarter turn.
constexpr float kPi = std::numbers::pi_v<float>;

// Exact comparison; a NaN never equals anything, so it always counts as a change.
bool same(rl::Vector3 a, rl::Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool isZero(rl::Vector3 v) { return v.x == 0 && v.y == 0 && v.z == 0; }

rl::Vector3 cross(rl::Vector3 a, rl::Vector3 b) {
  // Standard cross product a × b.
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

rl::Vector3 neg(rl::Vector3 v) { return {-v.x, -v.y, -v.z}; }

// A list's identity and length for the key; an empty list has none.
template <typename T>
std::pair<std::shared_ptr<const std::vector<T>>, int> identity(
    const std::shared_ptr<const std::vector<T>>& list) {
  // The key compares lists by pointer and size, not by content. A null list and an empty one give
  // the same key, while a new list with equal contents counts as a change.
  if (list == nullptr || list->empty()) return {nullptr, 0};
  return {list, int(list->size())};
}

// A zero rotation counts as the identity.
rl::Quaternion rotationOf(rl::Quaternion q) {
  // A default all-zero quaternion would make the slerp in At meaningless, so it is read as no
  // rotation.
  if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) return {0, 0, 0, 1};
  return q;
}

void pushVehicles(Query2Where<body, VehicleInput>* q, Res<simulation>* w) {
  simulation& pw = *w->Get();
  q->Each([&](Entity, body* b, VehicleInput* in) {
    // Entities whose body was built without a vehicle are skipped.
    if (!b->vehicle) return;
    pw.jolt->SetVehicleInput(b->id, in->Forward, in->Right, in->Brake, in->HandBrake);
  });
}

void pullVehicles(Query2Where<body, VehicleState>* q, Res<simulation>* w, Res<Settings>* settings) {
  // While paused, VehicleState keeps the values from the last unpaused step.
  if (settings->Get()->Paused) return;
  simulation& pw = *w->Get();
  q->Each([&](Entity, body* b, VehicleState* st) {
    if (!b->vehicle) return;
    // pw.wheels is a scratch buffer reused for every vehicle. It is cleared first because
    // VehicleWheels appends to it.
    pw.wheels.clear();
    pw.jolt->VehicleWheels(b->id, pw.wheels);
    st->Wheels.clear();
    for (const jolt::WheelState& ws : pw.wheels) {
      transform::Transform t;
      t.Translation = ws.Transform.Position;
      t.Rotation = ws.Transform.Rotation;
      // Wheel transforms carry no scale, so it is fixed at 1.
      t.Scale = {1, 1, 1};
      st->Wheels.push_back(WheelState{t, ws.Spin, ws.Steer, ws.Suspension, ws.Contact});
    }
    const jolt::VehicleStatus s = pw.jolt->VehicleStatus(b->id);
    st->RPM = s.RPM;
    st->Gear = s.Gear;
    st->Speed = s.Speed;
    st->Touching = s.Touching;
  });
}

void pullInterpolated(Query2Where<Interpolated, const transform::Transform>* q, Res<Settings>* settings) {
  if (settings->Get()->Paused) return;
  q->Each([&](Entity, Interpolated* ip, const transform::Transform* tr) {
    // A first record, or one after a teleport, does not blend from the old pose.
    ip->Previous = ip->ready && !ip->snap ? ip->Current : *tr;
    ip->Current = *tr;
    ip->ready = true;
    ip->snap = false;
  });
}

}  // namespace

// ---- Description --------------------------------------------------------------------------------

float orDefault(float v, float def) { return v == 0 ? def : v; }

jolt::WheelTester joltTester(WheelTester t) {
  // Any value other than TestRay or TestSphere selects the cylinder tester.
  return t == TestRay ? jolt::TestRay : t == TestSphere ? jolt::TestSphere : jolt::TestCylinder;
}

rl::Vector3 dirOr(rl::Vector3 v, rl::Vector3 def) {
  // A zero vector takes the default; any other vector is normalised, so (0, 2, 0) becomes (0, 1,
  // 0).
  if (isZero(v)) return def;
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A vector too small for its squared length to register gives len 0. It is then returned as
  // given rather than divided by zero.
  if (len == 0) len = 1;
  return {v.x / len, v.y / len, v.z / len};
}

bool operator==(const vehicleKey& a, const vehicleKey& b) {
  // The vehicle is rebuilt only when this key changes. Lists compare by identity and size through
  // identity(), the directions through same(), and everything else with ==.
  return a.wheels == b.wheels && a.nWheels == b.nWheels && a.diffs == b.diffs && a.nDiffs == b.nDiffs &&
         a.bars == b.bars && a.nBars == b.nBars && a.gears == b.gears && a.nGears == b.nGears &&
         a.engine == b.engine && a.reverse == b.reverse && a.shiftUp == b.shiftUp &&
         a.shiftDown == b.shiftDown && a.clutch == b.clutch && same(a.up, b.up) &&
         same(a.forward, b.forward) && a.maxPitchRoll == b.maxPitchRoll && a.lean == b.lean &&
         a.tester == b.tester;
}

vehicleKey vehicleKeyOf(const Vehicle& v) {
  vehicleKey k;
  std::tie(k.wheels, k.nWheels) = identity(v.Wheels);
  std::tie(k.diffs, k.nDiffs) = identity(v.Differentials);
  std::tie(k.bars, k.nBars) = identity(v.AntiRollBars);
  std::tie(k.gears, k.nGears) = identity(v.Transmission.Gears);
  k.engine = v.Engine;
  k.reverse = v.Transmission.Reverse;
  k.shiftUp = v.Transmission.ShiftUpRPM;
  k.shiftDown = v.Transmission.ShiftDownRPM;
  k.clutch = v.Transmission.ClutchStrength;
  k.up = v.Up;
  k.forward = v.Forward;
  k.maxPitchRoll = v.MaxPitchRoll;
  k.lean = v.Lean;
  k.tester = v.Tester;
  return k;
}

vehicleDescs describeVehicle(const Vehicle& v) {
  vehicleDescs out;
  // With both defaults, right = forward × up = (0, 0, 1) × (0, 1, 0) = (-1, 0, 0).
  const rl::Vector3 up = dirOr(v.Up, {0, 1, 0});
  const rl::Vector3 forward = dirOr(v.Forward, {0, 0, 1});
  const rl::Vector3 right = cross(forward, up);

  const krn::VehicleBodyDefaults& vd = krn::vehicleDefaults.vehicle;
  jolt::VehicleSettings& d = out.settings;
  // The description starts from the library defaults, and only the fields set below are
  // overridden.
  d = jolt::DefaultVehicleSettings();
  d.Up = up;
  d.Forward = forward;
  // Unlike orDefault, a negative MaxPitchRoll also falls back to the default.
  d.MaxPitchRoll = v.MaxPitchRoll > 0 ? v.MaxPitchRoll : vd.maxPitchRoll;
  d.Tester = joltTester(v.Tester);

  d.MaxTorque = orDefault(v.Engine.MaxTorque, vd.maxTorque);
  d.MinRPM = orDefault(v.Engine.MinRPM, vd.minRPM);
  // The RPM limits are forced into order MinRPM < MaxRPM, ShiftUp ≤ MaxRPM - 1 and ShiftDown ≤
  // ShiftUp - 1. MinRPM 1000 with MaxRPM 800 gives MaxRPM 1001, which caps ShiftUp at 1000 and
  // ShiftDown at 999.
  d.MaxRPM = std::max(orDefault(v.Engine.MaxRPM, vd.maxRPM), d.MinRPM + 1);

  const Transmission& tr = v.Transmission;
  if (tr.Gears != nullptr && !tr.Gears->empty()) {
    // At most 8 gears are copied and the rest are ignored. Clearing d.Gears first leaves unused
    // slots at zero, and with no gears given the library's default gear set stays.
    const int n = std::min(int(tr.Gears->size()), 8);
    d.Gears = {};
    std::copy_n(tr.Gears->begin(), n, d.Gears.begin());
    d.NumGears = n;
  }
  // The reverse ratio is always negative: 3 and -3 both become -3. Zero takes the default ratio,
  // also made negative.
  d.ReverseGear = -std::fabs(orDefault(tr.Reverse, vd.reverseGear));
  d.ShiftUpRPM = std::min(orDefault(tr.ShiftUpRPM, vd.shiftUpRPM), d.MaxRPM - 1);
  d.ShiftDownRPM = std::min(orDefault(tr.ShiftDownRPM, vd.shiftDownRPM), d.ShiftUpRPM - 1);
  d.ClutchStrength = orDefault(tr.ClutchStrength, vd.clutchStrength);

  // Having a Lean switches the controller to the motorcycle kind.
  if (v.Lean != nullptr) {
    d.Controller = jolt::Motorcycle;
    d.MaxLean = orDefault(v.Lean->MaxAngle, vd.maxLean);
    d.LeanSpring = orDefault(v.Lean->Spring, vd.leanSpring);
    d.LeanDamping = orDefault(v.Lean->Damping, vd.leanDamping);
  }

  const krn::WheelDefaults& wd = krn::vehicleDefaults.wheel;
  std::vector<jolt::WheelSettings>& wheels = out.wheels;
  if (v.Wheels != nullptr) {
    wheels.reserve(v.Wheels->size());
    for (const Wheel& in : *v.Wheels) {
      jolt::WheelSettings s = jolt::DefaultWheelSettings();
      s.Position = in.Position;
      // By default the suspension points down, opposite to up.
      s.SuspensionDir = dirOr(in.SuspensionDir, neg(up));
      s.SteeringAxis = dirOr(in.SteeringAxis, up);
      s.WheelUp = up;
      s.WheelForward = forward;
      s.ModelRight = dirOr(in.ModelRight, right);
      s.ModelUp = dirOr(in.ModelUp, up);
      s.Radius = orDefault(in.Radius, wd.radius);
      s.Width = orDefault(in.Width, wd.width);
      // SuspensionMin is not below 0. SuspensionMax must exceed it, otherwise the default travel
      // is added: min 0.1 with max 0 gives 0.1 plus the travel.
      s.SuspensionMin = std::max(in.SuspensionMin, 0.0f);
      s.SuspensionMax =
          in.SuspensionMax > s.SuspensionMin ? in.SuspensionMax : s.SuspensionMin + wd.suspensionTravel;
      s.Preload = 0;
      // A positive Stiffness selects the other spring mode. The Stiffness field is set to 1, the
      // given value goes into Frequency, and DampingRate (not below 0) becomes Damping. Otherwise
      // Frequency and Damping come from the wheel or the defaults.
      if (in.Stiffness > 0) {
        s.Stiffness = 1;
        s.Frequency = in.Stiffness;
        s.Damping = std::max(in.DampingRate, 0.0f);
      } else {
        s.Frequency = orDefault(in.Frequency, wd.frequency);
        s.Damping = orDefault(in.Damping, wd.damping);
      }
      s.MaxSteer = std::clamp(in.MaxSteer, -kPi / 2, kPi / 2);
      s.MaxBrakeTorque = orDefault(in.Brake, wd.maxBrakeTorque);
      // The hand brake has no default: zero or below means no hand-brake torque on that wheel.
      s.MaxHandBrakeTorque = std::max(in.HandBrake, 0.0f);
      s.Inertia = orDefault(in.Inertia, wd.inertia);
      // One grip value sets both the longitudinal and the lateral grip.
      s.LongitudinalGrip = s.LateralGrip = orDefault(in.Grip, wd.grip);
      wheels.push_back(s);
    }
  }

  const krn::DifferentialDefaults& dd = krn::vehicleDefaults.differential;
  std::vector<jolt::Differential>& diffs = out.diffs;
  if (v.Differentials != nullptr) {
    // Without its own TorqueRatio, each differential gets an equal share: with 2 differentials
    // each gets 0.5.
    const float share = v.Differentials->empty() ? 1 : 1.0f / float(v.Differentials->size());
    for (const Differential& in : *v.Differentials) {
      jolt::Differential x = jolt::DefaultDifferential();
      x.Left = std::int32_t(in.Left);
      x.Right = std::int32_t(in.Right);
      x.Ratio = orDefault(in.Ratio, dd.ratio);
      x.Split = orDefault(in.Split, dd.split);
      x.TorqueRatio = orDefault(in.TorqueRatio, share);
      x.LimitedSlip = orDefault(in.LimitedSlip, dd.limitedSlip);
      diffs.push_back(x);
    }
  }

  std::vector<jolt::AntiRollBar>& bars = out.bars;
  if (v.AntiRollBars != nullptr) {
    for (const AntiRollBar& in : *v.AntiRollBars) {
      // Each bar keeps its wheel indices and takes the default stiffness when its own is zero.
      bars.push_back({std::int32_t(in.Left), std::int32_t(in.Right),
                      orDefault(in.Stiffness, krn::vehicleDefaults.antiRollBar.stiffness)});
    }
  }
  return out;
}

bool createVehicle(jolt::WorldHandle& w, jolt::BodyID id, const Vehicle& v) {
  const vehicleDescs d = describeVehicle(v);
  // The result is the library's own; false means the vehicle was not attached.
  return w.CreateVehicle(id, d.settings, d.wheels, d.diffs, d.bars);
}

// ---- Interpolation ------------------------------------------------------------------------------

transform::Transform Interpolated::At(float alpha) const {
  // Alpha is clamped, so values outside 0 to 1 hold at one pose. Alpha 0.25 gives a pose a quarter
  // of the way from Previous to Current.
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  transform::Transform t;
  t.Translation = rl::Vector3Lerp(Previous.Translation, Current.Translation, a);
  t.Rotation = rl::QuaternionSlerp(rotationOf(Previous.Rotation), rotationOf(Current.Rotation), a);
  t.Scale = rl::Vector3Lerp(Previous.Scale, Current.Scale, a);
  return t;
}

// ---- Hooks --------------------------------------------------------------------------------------

SystemConfig pushVehiclesSystem() { return Fn2<pushVehicles>(); }
// The N in FnN matches the system function's parameter count.
SystemConfig pullInterpolatedSystem() { return Fn2<pullInterpolated>(); }
SystemConfig pullVehiclesSystem() { return Fn3<pullVehicles>(); }

void vehicleAccess::InitParam(ecs::World& w) {
  store = &w;
  vehicle = w.ComponentIdOf<Vehicle>();
}

// Without a Vehicle component this returns false and a default key.
std::pair<vehicleKey, bool> vehicleAccess::Key(Entity e) const {
  auto* v = static_cast<const Vehicle*>(std::as_const(*store).TryGet(e, vehicle));
  if (v == nullptr) return {vehicleKey{}, false};
  return {vehicleKeyOf(*v), true};
}

bool vehicleAccess::Attach(jolt::WorldHandle& w, jolt::BodyID id, Entity e) const {
  auto* v = static_cast<const Vehicle*>(std::as_const(*store).TryGet(e, vehicle));
  // False both when the entity has no Vehicle and when the library fails to create one.
  return v != nullptr && createVehicle(w, id, *v);
}

void interpolatedAccess::InitParam(ecs::World& w) {
  store = &w;
  interpolated = w.ComponentIdOf<Interpolated>();
}

void interpolatedAccess::Snap(Entity e) {
  // The flag makes the next pullInterpolated start from the new pose instead of blending from the
  // old one. Entities without Interpolated are ignored.
  if (auto* ip = static_cast<Interpolated*>(store->TryGet(e, interpolated))) ip->snap = true;
}

}  // namespace korrin::physics
