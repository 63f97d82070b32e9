// Wheeled and motorcycle vehicles: our own controller over a plain dynamic body. Before every
// substep each wheel finds the ground along its suspension, the suspension pushes the body with an
// implicitly integrated spring and damper, the engine and brakes turn the wheels, and tyre friction
// couples wheel spin and body motion, limited by the suspension's push times the friction curve.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "korrin/internal/krn/vehicle_defaults.h"
#include "korrin/internal/krn/world.h"

namespace krn {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kSmallestNormal = 1.1754944e-38f;  // squared lengths at or below this are zero
constexpr float kRpmPerRadS = 60.0f / (2.0f * kPi);
constexpr float kMaxSlopeCos = 0.17364818f;  // cos 80 degrees: ray and sphere wheels ignore walls
constexpr float kMinSupport = 0.1f;          // cosine between a contact normal and the suspension
constexpr float kSweepLead = 0.02f;          // m a wheel sweep must beat the centre ray by
constexpr int kFrictionIterations = 4;
constexpr float kStopBias = 0.2f;  // share of a limit's overshoot corrected per substep
// A shift is undone only once the ground speed has fallen below this share of the speed it was
// made at: a step down after a step up, neutral after the throttle closed in first or reverse.
constexpr float kShiftBack = 0.9f;
constexpr float kStandstill = 1.0f;     // rad/s at a differential's input that count as standing
constexpr float kLeanSmoothing = 0.8f;  // share of the last lean target kept at each substep

std::atomic<bool> warnCreate, warnInput;

// A piecewise linear curve through points (x ascending), flat beyond its ends.
struct Curve {
  std::vector<std::pair<float, float>> points;
  float At(float x) const {
    if (points.empty()) return 0;
    if (x <= points.front().first) return points.front().second;
    for (size_t i = 1; i < points.size(); ++i) {
      auto [x1, y1] = points[i];
      if (x <= x1) {
        auto [x0, y0] = points[i - 1];
        float t = x1 > x0 ? (x - x0) / (x1 - x0) : 1;
        return y0 + t * (y1 - y0);
      }
    }
    return points.back().second;
  }
};

// The tyre curves before grip: friction over slip ratio, and over slip angle in degrees.
const Curve& LongitudinalCurve() {
  static const Curve c{{{0, 0}, {0.06f, 1.2f}, {0.2f, 1.0f}}};
  return c;
}
const Curve& LateralCurve() {
  static const Curve c{{{0, 0}, {3, 1.2f}, {20, 1.0f}}};
  return c;
}
const Curve& TorqueCurve() {
  static const Curve c{{{0, 0.8f}, {0.66f, 1.0f}, {1, 0.8f}}};
  return c;
}

// A copy of a curve with every value multiplied by factor.
Curve Scaled(const Curve& c, float factor) {
  Curve out = c;
  for (auto& p : out.points) p.second *= factor;
  return out;
}

btVector3 Vec(const float* v) { return btVector3(v[0], v[1], v[2]); }

btVector3 UnitOr(const btVector3& v, const btVector3& fallback) {
  float len2 = v.length2();
  return len2 > kSmallestNormal ? v / std::sqrt(len2) : fallback;
}

void Write(const btVector3& v, float* out) {
  out[0] = v.x();
  out[1] = v.y();
  out[2] = v.z();
}

struct Wheel {
  // Settings (body space).
  btVector3 position, suspensionDir, steeringAxis, up, forward;
  btQuaternion modelToWheel;  // turns the wheel model's right and up onto the wheel's axle and up
  float radius = vehicleDefaults.wheel.radius, width = vehicleDefaults.wheel.width;
  float suspensionMin = vehicleDefaults.wheel.suspensionMin,
        suspensionMax = vehicleDefaults.wheel.suspensionMax;
  float preload = 0;
  float frequency = vehicleDefaults.wheel.frequency, damping = vehicleDefaults.wheel.damping;
  bool stiffnessMode = false;
  float maxSteer = 0, maxBrake = 0, maxHandBrake = 0, inertia = vehicleDefaults.wheel.inertia;
  float angularDamping = vehicleDefaults.wheel.angularDamping;
  Curve longitudinal, lateral;

  // State.
  float spin = 0;   // about the axle, rad/s; positive rolls forward
  float angle = 0;  // rolled angle (rad)
  float steer = 0;  // rad about the steering axis
  float suspension = 0;
  bool contact = false;
  const btCollisionObject* ground = nullptr;  // valid during one substep only
  btVector3 point{0, 0, 0}, normal{0, 1, 0};
  float pushed = 0;  // suspension impulse of this substep (N s)
  float torque = 0;  // drive torque of this substep (N m)
  float roll = 0;    // spin that would roll with the ground under the wheel (rad/s)
  // Inertia the spin meets, with the engine's seen through the gears.
  float turning = vehicleDefaults.wheel.inertia;
  float reach = 0;  // suspension length to the ground, not clamped at the bump stop
  float hold = 0;   // brake impulse left over after stopping the wheel (N m s); > 0: locked
};

struct Differential {
  int left = -1, right = -1;
  float ratio = vehicleDefaults.differential.ratio, split = vehicleDefaults.differential.split;
  float torqueRatio = vehicleDefaults.differential.torqueRatio;
  float limitedSlip = vehicleDefaults.differential.limitedSlip;
};

struct Bar {
  int left = 0, right = 0;
  float stiffness = 0;
};

struct Vehicle {
  btVector3 up{0, 1, 0}, forward{0, 0, 1};
  float maxPitchRoll = vehicleDefaults.vehicle.maxPitchRoll;
  bool motorcycle = false;
  int tester = KRN_TEST_CYLINDER;
  float sphereRadius = 0;
  float maxTorque = vehicleDefaults.vehicle.maxTorque, minRPM = vehicleDefaults.vehicle.minRPM;
  float maxRPM = vehicleDefaults.vehicle.maxRPM, engineInertia = vehicleDefaults.vehicle.engineInertia;
  float engineDamping = vehicleDefaults.vehicle.engineDamping;
  std::vector<float> gears;
  float reverse = vehicleDefaults.vehicle.reverseGear, shiftUp = vehicleDefaults.vehicle.shiftUpRPM;
  float shiftDown = vehicleDefaults.vehicle.shiftDownRPM, clutch = vehicleDefaults.vehicle.clutchStrength;
  float switchTime = vehicleDefaults.vehicle.switchTime;
  float limitedSlipRatio = vehicleDefaults.vehicle.limitedSlipRatio;
  float maxLean = vehicleDefaults.vehicle.maxLean, leanSpring = vehicleDefaults.vehicle.leanSpring;
  float leanDamping = vehicleDefaults.vehicle.leanDamping;
  float leanTarget = 0;  // smoothed lean the spring pulls toward (rad; positive: to the right)
  std::vector<Wheel> wheels;
  std::vector<Differential> diffs;
  std::vector<Bar> bars;

  // Driver input and drive state.
  float inForward = 0, inRight = 0, inBrake = 0, inHandBrake = 0;
  float rpm = vehicleDefaults.vehicle.minRPM;
  int gear = 0;
  float switching = 0;  // seconds left of a gear change
  // Ground speeds as they turn the differentials' input (rad/s): at the up-shift into this gear (0:
  // the gear was not shifted up into), and the last time the throttle was open.
  float upAt = 0, openAt = 0;

  float GearRatio() const {
    if (gear > 0) return gears[size_t(gear - 1)];
    if (gear < 0) return reverse;
    return 0;
  }
};

}  // namespace

struct VehicleTable {
  std::unordered_map<KRN_BodyID, Vehicle> byBody;
};

namespace {

Vehicle* FindVehicle(const KRN_World* w, KRN_BodyID body) {
  if (!w || !w->vehicles) return nullptr;
  auto it = w->vehicles->byBody.find(body);
  return it == w->vehicles->byBody.end() ? nullptr : &it->second;
}

void SetLayer(Body& b, int layer) {
  int info = b.rb->getUserIndex2();
  b.rb->setUserIndex2(PackInfo(layer, InfoMotion(info), InfoSensor(info)));
}

// Whether a wheel may stand on an object: not the vehicle itself, not a sensor, not a character.
bool WheelMeets(const btCollisionObject* o, uint32_t self) {
  if (uint32_t(o->getUserIndex()) == self) return false;
  int info = o->getUserIndex2();
  return !InfoSensor(info) && InfoLayer(info) != KRN_LAYER_CHARACTER;
}

struct WheelRay : btCollisionWorld::ClosestRayResultCallback {
  WheelRay(const btVector3& from, const btVector3& to, uint32_t self)
      : ClosestRayResultCallback(from, to), self(self) {
    // The default ray-versus-convex test is off by centimetres on large bodies such as ground
    // slabs; the suspension would feel that as noise.
    m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return WheelMeets(static_cast<const btCollisionObject*>(proxy->m_clientObject), self);
  }
  uint32_t self;
};

struct WheelSweep : btCollisionWorld::ClosestConvexResultCallback {
  WheelSweep(const btVector3& from, const btVector3& to, uint32_t self)
      : ClosestConvexResultCallback(from, to), self(self) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return WheelMeets(static_cast<const btCollisionObject*>(proxy->m_clientObject), self);
  }
  uint32_t self;
};

// Rotation about a unit axis.
btQuaternion About(const btVector3& axis, float angle) { return btQuaternion(axis, angle); }

// Orthonormal basis from a right and an up direction (up is made perpendicular to right).
btMatrix3x3 Basis(const btVector3& right, const btVector3& up) {
  btVector3 r = UnitOr(right, btVector3(-1, 0, 0));
  btVector3 u = UnitOr(up - r * r.dot(up), btVector3(0, 1, 0));
  btVector3 f = r.cross(u);
  return btMatrix3x3(r.x(), u.x(), f.x(), r.y(), u.y(), f.y(), r.z(), u.z(), f.z());
}

// Finds the ground under one wheel; sets contact, suspension length, point and normal.
void CastWheel(KRN_World& w, const Vehicle& v, Wheel& wh, uint32_t self, const btTransform& body,
               const btVector3& worldUp) {
  btVector3 from = body * wh.position;
  btVector3 dir = body.getBasis() * wh.suspensionDir;
  wh.contact = false;
  wh.ground = nullptr;
  wh.suspension = wh.suspensionMax;

  float reach = wh.suspensionMax + wh.radius;
  WheelRay ray(from, from + dir * reach, self);
  w.world.rayTest(from, from + dir * reach, ray);
  float best = 1e30f;
  // Ray and sphere wheels take no ground steeper than 80 degrees; no wheel stands on a surface
  // that faces across its suspension.
  auto supports = [&](const btVector3& n) {
    if (n.dot(-dir) < kMinSupport) return false;
    return v.tester == KRN_TEST_CYLINDER || n.dot(worldUp) >= kMaxSlopeCos;
  };
  if (ray.hasHit() && supports(UnitOr(ray.m_hitNormalWorld, -dir))) {
    best = ray.m_closestHitFraction * reach - wh.radius;
    wh.ground = ray.m_collisionObject;
    wh.point = ray.m_hitPointWorld;
    wh.normal = UnitOr(ray.m_hitNormalWorld, -dir);
  }

  if (v.tester != KRN_TEST_RAY) {
    // A shape sweep catches edges and kerbs the centre ray misses.
    btVector3 start = from, end = from + dir * wh.suspensionMax;
    btQuaternion q = body.getRotation() * About(wh.steeringAxis, wh.steer);
    float lift = 0;
    btCylinderShapeX cylinder(btVector3(std::max(wh.width, 0.01f) * 0.5f, wh.radius, wh.radius));
    btSphereShape sphere(v.sphereRadius);
    btConvexShape* shape = &cylinder;
    if (v.tester == KRN_TEST_SPHERE) {
      shape = &sphere;
      lift = wh.radius - v.sphereRadius;  // the sphere's bottom sits where the wheel's does
      start += dir * lift;
      end += dir * lift;
    }
    // The cylinder's axis lies along the wheel's axle.
    btMatrix3x3 axle = Basis(wh.forward.cross(wh.up), wh.up);
    btQuaternion shapeRot;
    axle.getRotation(shapeRot);
    q = q * shapeRot;
    WheelSweep sweep(start, end, self);
    if (wh.radius > 0.001f) {
      w.world.convexSweepTest(shape, btTransform(q, start), btTransform(q, end), sweep);
    }
    if (sweep.hasHit()) {
      btVector3 n = UnitOr(sweep.m_hitNormalWorld, -dir);
      float len = sweep.m_closestHitFraction * wh.suspensionMax;
      // Sweeps are centimetres unsure: they count where they meet something clearly before the
      // centre ray does (an edge, a kerb), so a wheel on flat ground rests without jitter.
      if (len < best - kSweepLead && supports(n)) {
        best = len;
        wh.ground = sweep.m_hitCollisionObject;
        wh.point = sweep.m_hitPointWorld;
        wh.normal = n;
      }
    }
  }
  if (!wh.ground || best > wh.suspensionMax) {
    wh.ground = nullptr;
    return;
  }
  wh.contact = true;
  wh.reach = best;
  wh.suspension = std::max(best, wh.suspensionMin);
}

btRigidBody* Movable(const btCollisionObject* o) {
  btRigidBody* rb = const_cast<btRigidBody*>(btRigidBody::upcast(o));
  return rb && rb->getInvMass() > 0 ? rb : nullptr;
}

btVector3 VelocityAt(const btCollisionObject* o, const btVector3& p) {
  const btRigidBody* rb = btRigidBody::upcast(o);
  if (!rb) return btVector3(0, 0, 0);
  return rb->getVelocityInLocalPoint(p - rb->getCenterOfMassPosition());
}

// Chassis velocity relative to the ground at p, with the chassis' gravity of this substep: the
// wheel impulses then leave a vehicle at rest exactly at rest, on slopes too. The ground is taken
// as supported (whatever it rests on cancels its gravity).
btVector3 Relative(const btRigidBody* chassis, const btCollisionObject* ground, const btVector3& p,
                   float dt) {
  return VelocityAt(chassis, p) + chassis->getGravity() * dt - VelocityAt(ground, p);
}

// Inverse effective mass of the chassis and the ground together at p along unit direction d.
float InvMassAlong(btRigidBody* chassis, btRigidBody* ground, const btVector3& p, const btVector3& d) {
  float k = chassis->computeImpulseDenominator(p, d);
  if (ground) k += ground->computeImpulseDenominator(p, d);
  return k;
}

// Applies impulse i at p to the chassis and -i to the ground.
void Push(btRigidBody* chassis, btRigidBody* ground, const btVector3& p, const btVector3& i) {
  chassis->applyImpulse(i, p - chassis->getCenterOfMassPosition());
  if (ground) {
    ground->applyImpulse(-i, p - ground->getCenterOfMassPosition());
    ground->activate(true);
  }
}

// Engine and gearbox: decides the gear, the engine speed and each wheel's drive torque.
void Drive(Vehicle& v, float dt) {
  for (Wheel& wh : v.wheels) {
    wh.torque = 0;
    wh.turning = wh.inertia;
  }
  float throttle = std::fabs(v.inForward);
  if (v.inForward > 0 && v.gear <= 0) {
    v.gear = 1;
    v.upAt = 0;
  } else if (v.inForward < 0 && v.gear >= 0) {
    v.gear = -1;
    v.upAt = 0;
  }
  if (v.switching > 0) v.switching = std::max(0.0f, v.switching - dt);

  // The engine turns with the fastest driven axle through the gear. `road` is what turns the gear's
  // input with the driven wheels rolling with the ground, without the spin the drive adds (rad/s).
  float ratio = v.GearRatio();
  float wheelRpm = 0, road = 0;
  bool driven = false;
  for (const Differential& d : v.diffs) {
    float sum = 0, roll = 0;
    int n = 0;
    for (int i : {d.left, d.right}) {
      if (i < 0) continue;
      sum += v.wheels[size_t(i)].spin;
      roll += v.wheels[size_t(i)].roll;
      ++n;
    }
    if (n == 0) continue;
    driven = true;
    wheelRpm = std::max(wheelRpm, std::fabs(sum / float(n) * ratio * d.ratio) * kRpmPerRadS);
    road = std::max(road, std::fabs(roll / float(n) * d.ratio));
  }
  if (throttle > 0) v.openAt = road;
  // In gear the clutch ties the engine to the wheels; in neutral it revs freely with the throttle.
  bool inGear = driven && ratio != 0;
  float target = inGear ? std::max(wheelRpm, v.minRPM) : (throttle > 0 ? v.maxRPM : v.minRPM);
  float follow = inGear ? v.clutch : 1.0f / std::max(v.engineInertia, 0.01f);
  v.rpm += (target - v.rpm) * std::min(1.0f, std::max(follow, 0.0f) * dt);
  v.rpm = std::clamp(v.rpm, v.minRPM, v.maxRPM);

  // Automatic shifting between forward gears, never into a gear that would shift straight back.
  // Wheels spinning under the drive can take the engine past the shift-up speed well below the
  // ground speed that would; the next gear then lands under its shift-down speed once the spin
  // has gone with the drive during the change. So a step down also waits until the ground speed
  // has fallen clearly below the one the step up was made at. Below the shift-down speed the box
  // steps down whether or not the throttle is open, and with it closed it steps out of first (or
  // reverse) into neutral once the vehicle has slowed clearly since the throttle closed: a
  // vehicle that coasted or was braked to a stop in a high gear would otherwise show that gear
  // standing and, on the throttle, step down one dead switch time per gear before it moved; and
  // a drive cut at a top speed would step out and back in at that speed, again and again.
  int n = int(v.gears.size());
  const bool released = throttle <= 0 && road <= v.openAt * kShiftBack + kStandstill;
  if (v.gear > 0 && v.switching <= 0) {
    float now = v.gears[size_t(v.gear - 1)];
    if (throttle > 0 && v.rpm > v.shiftUp && v.gear < n &&
        v.rpm * v.gears[size_t(v.gear)] / now > v.shiftDown) {
      ++v.gear;
      v.switching = v.switchTime;
      v.upAt = road;
    } else if (v.rpm < v.shiftDown && v.gear > 1 && (v.upAt <= 0 || road <= v.upAt * kShiftBack) &&
               std::max(wheelRpm, v.minRPM) * v.gears[size_t(v.gear - 2)] / now < v.shiftUp) {
      --v.gear;
      v.switching = v.switchTime;
      v.upAt = 0;
    } else if (v.rpm < v.shiftDown && v.gear == 1 && released) {
      v.gear = 0;  // nothing to engage: the next throttle takes first at once
    }
  } else if (v.gear < 0 && v.switching <= 0 && released && v.rpm < v.shiftDown) {
    v.gear = 0;
  }
  if (!inGear || throttle <= 0 || v.switching > 0 || wheelRpm >= v.maxRPM) return;

  float engine = throttle * v.maxTorque * TorqueCurve().At(v.rpm / v.maxRPM);
  // Torque moves from a differential that outruns the others past the limited-slip ratio.
  std::vector<float> share(v.diffs.size());
  float slowest = 1e30f;
  for (size_t k = 0; k < v.diffs.size(); ++k) {
    const Differential& d = v.diffs[k];
    share[k] = d.torqueRatio;
    float s = 0;
    int c = 0;
    for (int i : {d.left, d.right})
      if (i >= 0) {
        s += std::fabs(v.wheels[size_t(i)].spin);
        ++c;
      }
    if (c) slowest = std::min(slowest, s / float(c));
  }
  for (size_t k = 0; k < v.diffs.size() && slowest > 0.5f; ++k) {
    const Differential& d = v.diffs[k];
    float s = 0;
    int c = 0;
    for (int i : {d.left, d.right})
      if (i >= 0) {
        s += std::fabs(v.wheels[size_t(i)].spin);
        ++c;
      }
    if (!c) continue;
    float over = s / float(c) / slowest;
    if (over > v.limitedSlipRatio && v.limitedSlipRatio >= 1) share[k] *= v.limitedSlipRatio / over;
  }
  for (size_t k = 0; k < v.diffs.size(); ++k) {
    const Differential& d = v.diffs[k];
    float t = engine * ratio * d.ratio * share[k];
    // The clutch is closed: a driven wheel spins up only together with the engine.
    float engineSeen = std::max(v.engineInertia, 0.0f) * ratio * ratio * d.ratio * d.ratio;
    if (d.left < 0 || d.right < 0) {
      int i = d.left >= 0 ? d.left : d.right;
      if (i >= 0) {
        v.wheels[size_t(i)].torque += t;
        v.wheels[size_t(i)].turning += engineSeen;
      }
      continue;
    }
    float l = std::clamp(d.split, 0.0f, 1.0f), r = 1 - l;
    float wl = std::fabs(v.wheels[size_t(d.left)].spin);
    float wr = std::fabs(v.wheels[size_t(d.right)].spin);
    float lo = std::min(wl, wr), hi = std::max(wl, wr);
    if (d.limitedSlip >= 1 && lo > 0.5f && hi / lo > d.limitedSlip) {
      // The faster wheel keeps only what the limited-slip ratio allows.
      float cut = d.limitedSlip / (hi / lo);
      if (wl > wr) {
        l *= cut;
      } else {
        r *= cut;
      }
      float sum = l + r;
      l /= sum;
      r /= sum;
    }
    v.wheels[size_t(d.left)].torque += t * l;
    v.wheels[size_t(d.right)].torque += t * r;
    v.wheels[size_t(d.left)].turning += engineSeen * 0.5f;
    v.wheels[size_t(d.right)].turning += engineSeen * 0.5f;
  }
}

// Keeps the body's tilt from the world's up within maxAngle with a stiff angular stop.
void LimitTilt(btRigidBody* rb, const btVector3& bodyUp, const btVector3& worldUp, float maxAngle, float dt) {
  float c = std::clamp(bodyUp.dot(worldUp), -1.0f, 1.0f);
  float angle = std::acos(c);
  if (angle <= maxAngle) return;
  btVector3 axis = bodyUp.cross(worldUp);  // turning about it brings the body up back
  if (axis.length2() <= 1e-12f) axis = btVector3(1, 0, 0).cross(worldUp);
  axis.normalize();
  float denom = axis.dot(rb->getInvInertiaTensorWorld() * axis);
  if (!(denom > 0)) return;
  float want = kStopBias * (angle - maxAngle) / dt;
  float have = rb->getAngularVelocity().dot(axis);
  if (have >= want) return;
  rb->applyTorqueImpulse(axis * ((want - have) / denom));
}

// The yaw rate (rad/s about the vehicle's up; positive turns toward its left) that the wheels'
// steering asks for at a forward speed: the front-most and the rear-most wheels' steered headings
// over the wheel base.
float SteeredYawRate(const Vehicle& v, float speed) {
  const Wheel* front = nullptr;
  const Wheel* rear = nullptr;
  for (const Wheel& wh : v.wheels) {
    float z = wh.position.dot(v.forward);
    if (!front || z > front->position.dot(v.forward)) front = &wh;
    if (!rear || z < rear->position.dot(v.forward)) rear = &wh;
  }
  if (!front || front == rear) return 0;
  float base = (front->position - rear->position).dot(v.forward);
  if (!(base > 0.01f)) return 0;
  btVector3 left = v.up.cross(v.forward);
  auto slope = [&](const Wheel& wh) {
    btVector3 heading = btMatrix3x3(About(wh.steeringAxis, wh.steer)) * wh.forward;
    float ahead = heading.dot(v.forward);
    return ahead > 0.05f ? heading.dot(left) / ahead : 0.0f;
  };
  return speed * (slope(*front) - slope(*rear)) / base;
}

// Motorcycle: a spring about the forward axis leans the body into the turn its steering asks for.
// The lean follows the steering, not the turn the body is taking: a body rolling about its centre
// of mass drags its tyres sideways and yaws a little, and a lean sought from that yaw fed the roll
// again, a loop whose gain grows with speed (on the road it swerved and fell past 75 km/h with no
// steering at all). The target is smoothed from substep to substep (the kit's smoothing factor).
void Lean(Vehicle& v, btRigidBody* rb, const btVector3& bodyUp, const btVector3& bodyForward,
          const btVector3& worldUp, float gravity, float dt) {
  btVector3 side = bodyForward.cross(worldUp);
  if (side.length2() < 1e-6f) return;
  side.normalize();
  btVector3 axis = UnitOr(bodyForward - worldUp * worldUp.dot(bodyForward), bodyForward);
  float lean = std::atan2(bodyUp.dot(side), bodyUp.dot(worldUp));
  float speed = rb->getLinearVelocity().dot(bodyForward);
  float wanted = -std::atan2(speed * SteeredYawRate(v, speed), std::max(gravity, 0.1f));
  v.leanTarget = kLeanSmoothing * v.leanTarget + (1 - kLeanSmoothing) * wanted;
  float target = std::clamp(v.leanTarget, -v.maxLean, v.maxLean);
  float invI = axis.dot(rb->getInvInertiaTensorWorld() * axis);
  if (!(invI > 0)) return;
  float k = std::max(v.leanSpring, 0.0f), c = std::max(v.leanDamping, 0.0f);
  float rate = rb->getAngularVelocity().dot(axis);
  // Implicit spring-damper: stable at any stiffness.
  float soft = dt * (k * dt + c);
  float impulse = -dt * (k * (lean - target) + (k * dt + c) * rate) / (1 + soft * invI);
  rb->applyTorqueImpulse(axis * impulse);
  // Never past the largest lean.
  float past = std::fabs(lean) - v.maxLean;
  if (past > 0) {
    float dir = lean > 0 ? -1.0f : 1.0f;  // the turn that reduces the lean
    float want = kStopBias * past / dt;
    float have = rb->getAngularVelocity().dot(axis) * dir;
    if (have < want) rb->applyTorqueImpulse(axis * (dir * (want - have) / invI));
  }
}

void StepVehicle(KRN_World& w, KRN_BodyID id, Vehicle& v, float dt) {
  Body* b = w.Find(id);
  if (!b || !b->rb->isActive()) return;
  btRigidBody* rb = b->rb;
  btTransform body = rb->getWorldTransform() * b->frameInv;
  const btMatrix3x3& R = body.getBasis();
  btVector3 worldUp = UnitOr(-w.gravity, btVector3(0, 1, 0));
  float g = w.gravity.length();

  // Steering and ground.
  for (Wheel& wh : v.wheels) {
    wh.steer = -std::clamp(v.inRight, -1.0f, 1.0f) * wh.maxSteer;
    CastWheel(w, v, wh, id, body, worldUp);
    // A wheel lifted off the ground (a driven one, under the drive's torque) counts as rolling
    // with the body over the ground.
    btVector3 along = R * (btMatrix3x3(About(wh.steeringAxis, wh.steer)) * wh.forward);
    btVector3 rel = wh.contact ? VelocityAt(rb, wh.point) - VelocityAt(wh.ground, wh.point)
                               : VelocityAt(rb, body * wh.position);
    wh.roll = wh.radius > 0 ? rel.dot(along) / wh.radius : wh.spin;
  }
  Drive(v, dt);

  // Wheel spin: drive torque, damping, brakes.
  for (Wheel& wh : v.wheels) {
    wh.spin += wh.torque * dt / wh.turning;
    wh.spin *= std::max(0.0f, 1.0f - wh.angularDamping * dt);
    float brake = (v.inBrake * wh.maxBrake + v.inHandBrake * wh.maxHandBrake) * dt;
    float stop = std::fabs(wh.spin) * wh.turning;
    wh.hold = 0;
    if (brake > 0 && brake >= stop) {
      // The wheel stops, and what is left of the brake holds it against the ground.
      wh.spin = 0;
      wh.hold = brake - stop;
    } else {
      wh.spin -= std::copysign(brake / wh.turning, wh.spin);
    }
  }

  // Suspension.
  for (Wheel& wh : v.wheels) {
    wh.pushed = 0;
    if (!wh.contact) continue;
    btRigidBody* ground = Movable(wh.ground);
    // The ground pushes along its normal; the fork takes the rest of a slanted suspension's load.
    const btVector3& axis = wh.normal;
    // The spring is sized by the chassis alone: a loose body under a wheel usually rests on
    // something else, which holds it up against the push it gets back.
    float inv = InvMassAlong(rb, nullptr, wh.point, axis);
    if (!(inv > 0)) continue;
    float rel = Relative(rb, wh.ground, wh.point, dt).dot(axis);
    float k = wh.frequency, c = wh.damping;
    if (!wh.stiffnessMode) {
      float omega = 2 * kPi * wh.frequency;
      float mass = 1 / inv;
      k = mass * omega * omega;
      c = 2 * mass * wh.damping * omega;
    }
    k = std::max(k, 0.0f);
    c = std::max(c, 0.0f);
    float stretch = wh.suspension - wh.suspensionMax - wh.preload;  // negative: compressed
    float soft = dt * (k * dt + c);
    float impulse = -dt * (k * stretch + (k * dt + c) * rel) / (1 + soft * inv);
    // Bump stop: below the shortest length the suspension is rigid.
    float raw = 0;
    if (wh.reach < wh.suspensionMin) {
      float want = kStopBias * (wh.suspensionMin - wh.reach) / dt;
      raw = std::max(0.0f, (want - rel) / inv - impulse);
    }
    impulse = std::max(0.0f, impulse + raw);
    wh.pushed = impulse;
    Push(rb, ground, wh.point, axis * impulse);
  }

  // Anti-roll bars move push from the more stretched wheel to the more compressed one.
  for (const Bar& bar : v.bars) {
    Wheel& l = v.wheels[size_t(bar.left)];
    Wheel& r = v.wheels[size_t(bar.right)];
    if (!l.contact || !r.contact) continue;
    float f = bar.stiffness * (r.suspension - l.suspension) * dt;  // > 0: left more compressed
    Push(rb, Movable(l.ground), l.point, l.normal * f);
    Push(rb, Movable(r.ground), r.point, r.normal * -f);
  }

  // Tyre friction: along the tyre it ties wheel spin to ground speed, across it stops sliding; each
  // at most the suspension's push times its own curve's friction (with the ground's, as their
  // geometric mean).
  struct Frame {
    btVector3 along, across;
    btRigidBody* ground;
    float maxAlong, maxAcross, accAlong, accAcross, invAlong, invAcross;
  };
  Frame frames[16];
  std::vector<Frame> many;
  Frame* fr = frames;
  if (v.wheels.size() > 16) {
    many.resize(v.wheels.size());
    fr = many.data();
  }
  for (size_t i = 0; i < v.wheels.size(); ++i) {
    Wheel& wh = v.wheels[i];
    Frame& f = fr[i];
    f = Frame{};
    if (!wh.contact || wh.pushed <= 0) continue;
    btVector3 steered = btMatrix3x3(About(wh.steeringAxis, wh.steer)) * wh.forward;
    btVector3 fwd = R * steered;
    const btVector3& n = wh.normal;
    f.along = UnitOr(fwd - n * n.dot(fwd), btVector3(0, 0, 0));
    if (f.along.isZero()) continue;
    f.across = n.cross(f.along);
    f.ground = Movable(wh.ground);
    btVector3 rel = Relative(rb, wh.ground, wh.point, dt);
    float vAlong = rel.dot(f.along), vAcross = rel.dot(f.across);
    float slipRatio = std::fabs(wh.spin * wh.radius - vAlong) / std::max(std::fabs(vAlong), 1e-3f);
    float slipAngle = std::atan2(std::fabs(vAcross), std::fabs(vAlong)) * (180.0f / kPi);
    float surface = wh.ground ? std::max(0.0f, wh.ground->getFriction()) : 1.0f;
    f.maxAlong = std::sqrt(std::max(0.0f, wh.longitudinal.At(slipRatio)) * surface) * wh.pushed;
    f.maxAcross = std::sqrt(std::max(0.0f, wh.lateral.At(slipAngle)) * surface) * wh.pushed;
    f.invAlong = InvMassAlong(rb, f.ground, wh.point, f.along);
    if (wh.hold > 0) {
      // A braked wheel cannot turn: it grips with no more than the brake holds.
      f.maxAlong = std::min(f.maxAlong, wh.radius > 0 ? wh.hold / wh.radius : 0.0f);
    } else {
      f.invAlong += wh.radius * wh.radius / wh.turning;
    }
    f.invAcross = InvMassAlong(rb, f.ground, wh.point, f.across);
  }
  for (int it = 0; it < kFrictionIterations; ++it) {
    for (size_t i = 0; i < v.wheels.size(); ++i) {
      Wheel& wh = v.wheels[i];
      Frame& f = fr[i];
      if (f.maxAlong <= 0 && f.maxAcross <= 0) continue;
      btVector3 rel = Relative(rb, wh.ground, wh.point, dt);
      float along = f.accAlong, across = f.accAcross;
      if (f.invAlong > 0) along -= (rel.dot(f.along) - wh.spin * wh.radius) / f.invAlong;
      if (f.invAcross > 0) across -= rel.dot(f.across) / f.invAcross;
      // Along and across each hold up to their own limit, as the kit's tyres do. A shared ellipse
      // left a wheel spinning under full throttle (first gear on the road's friction) almost no
      // side grip: the buggy spun out of a 0.15 s steering tap, the trike crept off its heading.
      along = std::clamp(along, -f.maxAlong, f.maxAlong);
      across = std::clamp(across, -f.maxAcross, f.maxAcross);
      float dAlong = along - f.accAlong, dAcross = across - f.accAcross;
      f.accAlong = along;
      f.accAcross = across;
      Push(rb, f.ground, wh.point, f.along * dAlong + f.across * dAcross);
      if (wh.hold <= 0) wh.spin -= dAlong * wh.radius / wh.turning;
    }
  }

  btVector3 bodyUp = R * v.up, bodyForward = R * v.forward;
  if (v.motorcycle) Lean(v, rb, bodyUp, bodyForward, worldUp, g, dt);
  if (v.maxPitchRoll < kPi) LimitTilt(rb, bodyUp, worldUp, std::max(v.maxPitchRoll, 0.0f), dt);

  for (Wheel& wh : v.wheels) {
    wh.angle = std::remainder(wh.angle + wh.spin * dt, 2 * kPi);
    wh.ground = nullptr;
  }
}

bool FiniteWheel(const KRN_WheelDesc& s) {
  float f[] = {s.radius,    s.width,          s.suspensionMin,    s.suspensionMax,  s.preload,
               s.frequency, s.damping,        s.maxSteer,         s.maxBrakeTorque, s.maxHandBrakeTorque,
               s.inertia,   s.angularDamping, s.longitudinalGrip, s.lateralGrip};
  return Finite(s.position, 3) && Finite(s.suspensionDir, 3) && Finite(s.steeringAxis, 3) &&
         Finite(s.wheelUp, 3) && Finite(s.wheelForward, 3) && Finite(s.modelRight, 3) &&
         Finite(s.modelUp, 3) && Finite(f, int(std::size(f)));
}

bool FiniteVehicle(const KRN_VehicleDesc& d) {
  float f[] = {d.maxPitchRoll,  d.maxTorque,        d.minRPM,     d.maxRPM,       d.engineInertia,
               d.engineDamping, d.reverseGear,      d.shiftUpRPM, d.shiftDownRPM, d.clutchStrength,
               d.switchTime,    d.limitedSlipRatio, d.maxLean,    d.leanSpring,   d.leanDamping};
  return Finite(d.up, 3) && Finite(d.forward, 3) && Finite(d.gears, 8) && Finite(f, int(std::size(f)));
}

}  // namespace

namespace {

// Which side of a vehicle-versus-character contact is the vehicle: 1 for body 0, 2 for body 1.
int VehicleSide(const btCollisionObject* a, const btCollisionObject* b) {
  int la = InfoLayer(a->getUserIndex2()), lb = InfoLayer(b->getUserIndex2());
  if (la == KRN_LAYER_VEHICLE && lb == KRN_LAYER_CHARACTER) return 1;
  if (lb == KRN_LAYER_VEHICLE && la == KRN_LAYER_CHARACTER) return 2;
  return 0;
}

// Takes the vehicle's side out of one solver row: its velocity still enters the row's target, but
// the row's impulses no longer move it, and the row's mass is the other body's alone.
void HoldSide(btSolverConstraint& c, const btSolverBody& vehicle, bool first) {
  btVector3& normal = first ? c.m_contactNormal1 : c.m_contactNormal2;
  btVector3& cross = first ? c.m_relpos1CrossNormal : c.m_relpos2CrossNormal;
  btVector3& angular = first ? c.m_angularComponentA : c.m_angularComponentB;
  float inv = vehicle.m_originalBody ? vehicle.m_originalBody->getInvMass() : 0.0f;
  float own = inv * normal.length2() + angular.dot(cross);
  float before = c.m_jacDiagABInv > 0 ? 1 / c.m_jacDiagABInv : 0;
  float after = before - own;
  float scale = after > 1e-9f && before > 0 ? before / after : 0;
  c.m_jacDiagABInv = after > 1e-9f ? 1 / after : 0;
  c.m_rhs *= scale;
  c.m_rhsPenetration *= scale;
  c.m_cfm *= scale;
  normal.setZero();
  cross.setZero();
  angular.setZero();
}

void HoldPool(btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies) {
  for (int i = 0; i < rows.size(); ++i) {
    btSolverConstraint& c = rows[i];
    const btSolverBody& a = bodies[c.m_solverBodyIdA];
    const btSolverBody& b = bodies[c.m_solverBodyIdB];
    if (!a.m_originalBody || !b.m_originalBody) continue;
    int side = VehicleSide(a.m_originalBody, b.m_originalBody);
    if (side == 1) HoldSide(c, a, true);
    if (side == 2) HoldSide(c, b, false);
  }
}

}  // namespace

void ContactSolver::convertContacts(btPersistentManifold** manifolds, int n,
                                    const btContactSolverInfo& info) {
  bool any = false;
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = manifolds[i];
    if (!VehicleSide(m->getBody0(), m->getBody1())) continue;
    any = true;
    // Last step's impulses would be applied to both sides before the rows are changed.
    for (int j = 0; j < m->getNumContacts(); ++j) {
      btManifoldPoint& p = m->getContactPoint(j);
      p.m_appliedImpulse = 0;
      p.m_appliedImpulseLateral1 = 0;
      p.m_appliedImpulseLateral2 = 0;
    }
  }
  btSequentialImpulseConstraintSolver::convertContacts(manifolds, n, info);
  if (!any) return;
  HoldPool(m_tmpSolverContactConstraintPool, m_tmpSolverBodyPool);
  HoldPool(m_tmpSolverContactFrictionConstraintPool, m_tmpSolverBodyPool);
  HoldPool(m_tmpSolverContactRollingFrictionConstraintPool, m_tmpSolverBodyPool);
}

void StepVehicles(KRN_World& w, float dt) {
  for (auto& [id, v] : w.vehicles->byBody) StepVehicle(w, id, v, dt);
}

void RemoveVehicle(KRN_World& w, KRN_BodyID body) {
  if (!w.vehicles || !w.vehicles->byBody.erase(body)) return;
  if (Body* b = w.Find(body)) SetLayer(*b, KRN_LAYER_MOVING);
}

}  // namespace krn

using namespace krn;

extern "C" {

void KRN_WheelDesc_Default(KRN_WheelDesc* out) {
  if (!out) return;
  const krn::WheelDefaults& d = krn::vehicleDefaults.wheel;
  *out = KRN_WheelDesc{};
  out->suspensionDir[1] = -1;
  out->steeringAxis[1] = 1;
  out->wheelUp[1] = 1;
  out->wheelForward[2] = 1;
  out->modelRight[0] = -1;
  out->modelUp[1] = 1;
  out->radius = d.radius;
  out->width = d.width;
  out->suspensionMin = d.suspensionMin;
  out->suspensionMax = d.suspensionMax;
  out->frequency = d.frequency;
  out->damping = d.damping;
  out->maxSteer = d.maxSteer;
  out->maxBrakeTorque = d.maxBrakeTorque;
  out->maxHandBrakeTorque = d.maxHandBrakeTorque;
  out->inertia = d.inertia;
  out->angularDamping = d.angularDamping;
  out->longitudinalGrip = d.grip;
  out->lateralGrip = d.grip;
}

void KRN_VehicleDesc_Default(KRN_VehicleDesc* out) {
  if (!out) return;
  const krn::VehicleBodyDefaults& d = krn::vehicleDefaults.vehicle;
  *out = KRN_VehicleDesc{};
  out->up[1] = 1;
  out->forward[2] = 1;
  out->maxPitchRoll = d.maxPitchRoll;
  out->controller = KRN_WHEELED;
  out->tester = KRN_TEST_CYLINDER;
  out->maxTorque = d.maxTorque;
  out->minRPM = d.minRPM;
  out->maxRPM = d.maxRPM;
  out->engineInertia = d.engineInertia;
  out->engineDamping = d.engineDamping;
  std::copy(d.gears.begin(), d.gears.end(), out->gears);
  out->numGears = int32_t(d.gears.size());
  out->reverseGear = d.reverseGear;
  out->shiftUpRPM = d.shiftUpRPM;
  out->shiftDownRPM = d.shiftDownRPM;
  out->clutchStrength = d.clutchStrength;
  out->switchTime = d.switchTime;
  out->limitedSlipRatio = d.limitedSlipRatio;
  out->maxLean = d.maxLean;
  out->leanSpring = d.leanSpring;
  out->leanDamping = d.leanDamping;
}

void KRN_Differential_Default(KRN_Differential* out) {
  if (!out) return;
  const krn::DifferentialDefaults& d = krn::vehicleDefaults.differential;
  *out = KRN_Differential{-1, -1, d.ratio, d.split, d.torqueRatio, d.limitedSlip};
}

int KRN_Vehicle_Create(KRN_World* w, KRN_BodyID body, const KRN_VehicleDesc* d, const KRN_WheelDesc* wheels,
                       int numWheels, const KRN_Differential* diffs, int numDiffs,
                       const KRN_AntiRollBar* bars, int numBars) {
  if (!w || !d || FindVehicle(w, body) || numWheels < 1 || !wheels) return 0;
  if (numDiffs > 0 && !diffs) numDiffs = 0;
  if (numBars > 0 && !bars) numBars = 0;
  bool finite = FiniteVehicle(*d);
  for (int i = 0; i < numWheels && finite; ++i) finite = FiniteWheel(wheels[i]);
  for (int i = 0; i < numDiffs && finite; ++i) {
    float f[] = {diffs[i].ratio, diffs[i].split, diffs[i].torqueRatio, diffs[i].limitedSlip};
    finite = Finite(f, 4);
  }
  for (int i = 0; i < numBars && finite; ++i) finite = std::isfinite(bars[i].stiffness);
  if (!finite) {
    WarnOnce(warnCreate, "KRN_Vehicle_Create: refused a description with a non-finite number");
    return 0;
  }
  if (body == KRN_INVALID_BODY) return 0;
  Body* b = w->Find(body);
  if (!b || b->motion != Motion::Dynamic) return 0;

  Vehicle v;
  v.up = UnitOr(Vec(d->up), btVector3(0, 1, 0));
  v.forward = UnitOr(Vec(d->forward), btVector3(0, 0, 1));
  v.maxPitchRoll = d->maxPitchRoll;
  v.motorcycle = d->controller == KRN_MOTORCYCLE;
  v.tester = d->tester == KRN_TEST_RAY || d->tester == KRN_TEST_SPHERE ? d->tester : KRN_TEST_CYLINDER;
  v.maxTorque = std::max(d->maxTorque, 0.0f);
  v.minRPM = std::max(d->minRPM, 0.0f);
  v.maxRPM = std::max(d->maxRPM, v.minRPM + 1);
  v.engineInertia = d->engineInertia;
  v.engineDamping = d->engineDamping;
  int gears = std::min(d->numGears, 8);
  if (gears > 0) {
    v.gears.assign(d->gears, d->gears + gears);
  } else {
    v.gears = {1.0f};
  }
  v.reverse = -std::fabs(d->reverseGear);
  v.shiftUp = d->shiftUpRPM;
  v.shiftDown = d->shiftDownRPM;
  v.clutch = d->clutchStrength;
  v.switchTime = std::max(d->switchTime, 0.0f);
  v.limitedSlipRatio = d->limitedSlipRatio;
  v.maxLean = std::max(d->maxLean, 0.0f);
  v.leanSpring = d->leanSpring;
  v.leanDamping = d->leanDamping;
  v.rpm = v.minRPM;

  v.wheels.resize(size_t(numWheels));
  float sphere = 1e30f;
  for (int i = 0; i < numWheels; ++i) {
    const KRN_WheelDesc& s = wheels[i];
    Wheel& wh = v.wheels[size_t(i)];
    wh.position = Vec(s.position);
    wh.suspensionDir = UnitOr(Vec(s.suspensionDir), -v.up);
    wh.steeringAxis = UnitOr(Vec(s.steeringAxis), v.up);
    wh.up = UnitOr(Vec(s.wheelUp), v.up);
    wh.forward = UnitOr(Vec(s.wheelForward), v.forward);
    // A wheel needs some size and inertia: a zero would divide by zero in the tyre model.
    wh.radius = std::max(s.radius, 0.0f);
    wh.width = std::max(s.width, 0.0f);
    wh.suspensionMin = std::max(s.suspensionMin, 0.0f);
    wh.suspensionMax = std::max(s.suspensionMax, wh.suspensionMin);
    wh.preload = s.preload;
    wh.stiffnessMode = s.stiffness != 0;
    wh.frequency = s.frequency;
    wh.damping = s.damping;
    wh.maxSteer = s.maxSteer;
    wh.maxBrake = std::max(s.maxBrakeTorque, 0.0f);
    wh.maxHandBrake = std::max(s.maxHandBrakeTorque, 0.0f);
    wh.inertia = std::max(s.inertia, 1e-3f);
    wh.angularDamping = std::max(s.angularDamping, 0.0f);
    wh.longitudinal = Scaled(LongitudinalCurve(), s.longitudinalGrip);
    wh.lateral = Scaled(LateralCurve(), s.lateralGrip);
    wh.suspension = wh.suspensionMax;
    btVector3 right = UnitOr(Vec(s.modelRight), btVector3(-1, 0, 0));
    btVector3 up = UnitOr(Vec(s.modelUp), btVector3(0, 1, 0));
    btMatrix3x3 wheelBasis = Basis(wh.forward.cross(wh.up), wh.up);
    btMatrix3x3 modelBasis = Basis(right, up);
    (wheelBasis * modelBasis.transpose()).getRotation(wh.modelToWheel);
    sphere = std::min(sphere, 0.5f * wh.width);
  }
  v.sphereRadius = std::max(sphere, 0.001f);

  for (int i = 0; i < numDiffs; ++i) {
    const KRN_Differential& s = diffs[i];
    Differential& x = v.diffs.emplace_back();
    // Indices past the last wheel name no wheel; other negatives too (they cannot be followed).
    x.left = s.left >= 0 && s.left < numWheels ? s.left : -1;
    x.right = s.right >= 0 && s.right < numWheels ? s.right : -1;
    x.ratio = s.ratio;
    x.split = s.split;
    x.torqueRatio = s.torqueRatio;
    x.limitedSlip = s.limitedSlip;
  }
  for (int i = 0; i < numBars; ++i) {
    const KRN_AntiRollBar& s = bars[i];
    if (s.left < 0 || s.left >= numWheels || s.right < 0 || s.right >= numWheels) continue;
    v.bars.push_back(Bar{s.left, s.right, s.stiffness});
  }

  if (!w->vehicles) w->vehicles = std::make_shared<VehicleTable>();
  w->vehicles->byBody.emplace(body, std::move(v));
  SetLayer(*b, KRN_LAYER_VEHICLE);
  return 1;
}

void KRN_Vehicle_Destroy(KRN_World* w, KRN_BodyID body) {
  if (w) RemoveVehicle(*w, body);
}

void KRN_Vehicle_SetInput(KRN_World* w, KRN_BodyID body, float forward, float right, float brake,
                          float handBrake) {
  Vehicle* v = FindVehicle(w, body);
  if (!v) return;
  float in[] = {forward, right, brake, handBrake};
  if (!Finite(in, 4)) {
    WarnOnce(warnInput, "KRN_Vehicle_SetInput: ignored a non-finite input");
    return;
  }
  v->inForward = std::clamp(forward, -1.0f, 1.0f);
  v->inRight = std::clamp(right, -1.0f, 1.0f);
  v->inBrake = std::clamp(brake, 0.0f, 1.0f);
  v->inHandBrake = std::clamp(handBrake, 0.0f, 1.0f);
  if (forward != 0 || right != 0 || brake != 0 || handBrake != 0) KRN_Body_Activate(w, body);
}

int KRN_Vehicle_GetWheels(const KRN_World* w, KRN_BodyID body, float* out, int cap) {
  const Vehicle* v = FindVehicle(w, body);
  if (!v) return 0;
  int n = int(v->wheels.size());
  if (!out) cap = 0;
  for (int i = 0; i < std::min(cap, n); ++i) {
    const Wheel& wh = v->wheels[size_t(i)];
    float* o = out + KRN_WHEEL_FLOATS * i;
    btVector3 axle = UnitOr(wh.forward.cross(wh.up), btVector3(-1, 0, 0));
    btQuaternion q = About(wh.steeringAxis, wh.steer) * About(-axle, wh.angle) * wh.modelToWheel;
    Write(wh.position + wh.suspensionDir * wh.suspension, o);
    o[3] = q.x();
    o[4] = q.y();
    o[5] = q.z();
    o[6] = q.w();
    o[7] = wh.spin;
    o[8] = wh.steer;
    o[9] = wh.suspension;
    o[10] = wh.contact ? 1.0f : 0.0f;
  }
  return n;
}

void KRN_Vehicle_GetStatus(const KRN_World* w, KRN_BodyID body, float out[4]) {
  if (!out) return;
  out[0] = out[1] = out[2] = out[3] = 0;
  const Vehicle* v = FindVehicle(w, body);
  const Body* b = v ? w->Find(body) : nullptr;
  if (!b) return;
  out[0] = v->rpm;
  out[1] = float(v->gear);
  btVector3 forward = b->rb->getWorldTransform().getBasis() * b->frameInv.getBasis() * v->forward;
  out[2] = forward.dot(b->rb->getLinearVelocity());
  int touching = 0;
  for (const Wheel& wh : v->wheels) touching += wh.contact;
  out[3] = float(touching);
}

}  // extern "C"
