/*
 * Wraps the KRN_ C interface in C++ types. Vectors and transforms become float arrays on the way
 * in and come back the same way. A null shape from the interface becomes an errShape failure.
 * `Shape` and `WorldHandle` own their raw handles and release them at most once. World methods
 * pass `w_` straight to the interface. `DrainContacts` and `ActiveBodies` fill vectors the caller
 * owns, so their storage is reused from step to step.
 */
#include "korrin/physics/jolt.h"

#include <algorithm>

namespace korrin::physics::jolt {

namespace {

// Gives a vector as three contiguous floats; `.data()` stays valid only for the caller's statement
// scope, which is all the interface calls below need.
std::array<float, 3> arr(rl::Vector3 v) { return {v.x, v.y, v.z}; }
rl::Vector3 vec(const float v[3]) { return {v[0], v[1], v[2]}; }
// The interface takes flags as ints, so true is sent as 1 and false as 0.
int cbool(bool b) { return b ? 1 : 0; }

// The interface reports a refused shape as null; turning that into errShape makes every shape
// constructor return a Result the caller must check.
Result<Shape> wrap(KRN_Shape* s) {
  if (s == nullptr) return Fail(errShape());
  return Shape(s);
}

}  // namespace

// Seven floats in the order position x, y, z then rotation x, y, z, w; transformOf reads back the
// same layout.
std::array<float, 7> Transform::array() const {
  return {Position.x, Position.y, Position.z, Rotation.x, Rotation.y, Rotation.z, Rotation.w};
}

Transform transformOf(const float t[7]) { return {{t[0], t[1], t[2]}, {t[3], t[4], t[5], t[6]}}; }

// Built on first use and returned by reference on every call, so all invalid-shape failures share
// one error object.
const Error& errShape() {
  static const Error e = Error::Sentinel("jolt: invalid shape");
  return e;
}

// Returned by Step whenever the interface's step reports a nonzero result.
const Error& errOverflow() {
  static const Error e =
      Error::Sentinel("jolt: physics update overflowed its buffers; raise the world's body limit");
  return e;
}

// ---- Shapes -------------------------------------------------------------------------------------

Shape& Shape::operator=(Shape&& o) noexcept {
  // Without the self check, moving a shape into itself would release it and leave the handle
  // empty.
  if (this != &o) {
    Release();
    s_ = std::exchange(o.s_, nullptr);
  }
  return *this;
}

Result<Shape> Shape::Offset(rl::Vector3 offset) const {
  const auto o = arr(offset);
  return wrap(KRN_Shape_Offset(s_, o.data()));
}

Result<Shape> Shape::OffsetCenterOfMass(rl::Vector3 offset) const {
  const auto o = arr(offset);
  return wrap(KRN_Shape_OffsetCenterOfMass(s_, o.data()));
}

// A shape with no handle reports the origin instead of calling the interface.
rl::Vector3 Shape::CenterOfMass() const {
  float c[3] = {0, 0, 0};
  if (s_ != nullptr) KRN_Shape_GetCenterOfMass(s_, c);
  return vec(c);
}

// Calling this again is a no-op, which the move assignment and repeated clean-up depend on.
void Shape::Release() {
  if (s_ == nullptr) return;
  KRN_Shape_Release(s_);
  s_ = nullptr;
}

Result<Shape> NewBox(rl::Vector3 halfExtents) {
  const auto h = arr(halfExtents);
  return wrap(KRN_Shape_Box(h.data()));
}

Result<Shape> NewSphere(float radius) { return wrap(KRN_Shape_Sphere(radius)); }

Result<Shape> NewCapsule(float halfHeight, float radius) {
  return wrap(KRN_Shape_Capsule(halfHeight, radius));
}

Result<Shape> NewCylinder(float halfHeight, float radius) {
  return wrap(KRN_Shape_Cylinder(halfHeight, radius));
}

// rl::Vector3 is three packed floats, so a list of them is the interface's float array as it is.
static_assert(sizeof(rl::Vector3) == 3 * sizeof(float));

Result<Shape> NewConvexHull(const std::vector<rl::Vector3>& points) {
  // An empty list is refused here because `&points[0]` does not exist for it.
  if (points.empty()) return Fail(errShape());
  return wrap(KRN_Shape_ConvexHull(&points[0].x, int(points.size())));
}

Result<Shape> NewMesh(const std::vector<rl::Vector3>& vertices, const std::vector<std::uint32_t>& indices) {
  // A mesh needs at least one triangle. The count passed is `indices.size() / 3`, so leftover
  // indices are dropped: 7 indices give 2 triangles.
  if (vertices.empty() || indices.size() < 3) return Fail(errShape());
  return wrap(KRN_Shape_Mesh(&vertices[0].x, int(vertices.size()), indices.data(), int(indices.size() / 3)));
}

// ---- Bodies -------------------------------------------------------------------------------------

BodySettings DefaultBodySettings(Shape* shape) {
  // Takes the interface's defaults for motion, sleeping, DOFs, friction and damping. The transform
  // is identity: origin with quaternion w = 1.
  KRN_BodySettings d;
  KRN_BodySettings_Default(&d);
  BodySettings s;
  s.Shape = shape;
  s.Transform = {{0, 0, 0}, {0, 0, 0, 1}};
  s.Motion = Motion(d.motion);
  s.AllowSleeping = d.allowSleeping != 0;
  s.AllowedDOFs = d.allowedDOFs;
  s.Friction = d.friction;
  s.Restitution = d.restitution;
  s.LinearDamping = d.linearDamping;
  s.AngularDamping = d.angularDamping;
  s.GravityFactor = d.gravityFactor;
  return s;
}

// ---- World --------------------------------------------------------------------------------------

std::unique_ptr<WorldHandle> NewWorld(int maxBodies) {
  // The caller owns the handle; the constructor also allocates the contact batch buffer.
  return std::unique_ptr<WorldHandle>(new WorldHandle(KRN_World_New(static_cast<std::uint32_t>(maxBodies))));
}

// `contacts_` holds one batch of ContactBatch events, reused by every DrainContacts call.
WorldHandle::WorldHandle(KRN_World* w) : w_(w), contacts_(new KRN_ContactEvent[ContactBatch]) {}

void WorldHandle::Close() {
  // A second Close does nothing, so clean-up may call it more than once.
  if (w_ == nullptr) return;
  KRN_World_Delete(w_);
  w_ = nullptr;
}

Status WorldHandle::Step(float dt, int collisionSteps) {
  if (KRN_World_Step(w_, dt, collisionSteps) != 0) return Fail(errOverflow());
  return {};
}

void WorldHandle::SetGravity(rl::Vector3 g) {
  const auto a = arr(g);
  KRN_World_SetGravity(w_, a.data());
}

std::vector<Contact>& WorldHandle::DrainContacts(std::vector<Contact>& buf) {
  for (;;) {
    // A full batch may mean more events wait, so the loop asks again; a shorter batch ends it. If
    // exactly ContactBatch events were queued, the next call returns 0 and stops the loop. Events
    // are appended to `buf`, which this never clears.
    const int n = KRN_World_DrainContacts(w_, contacts_.get(), ContactBatch);
    for (int i = 0; i < n; ++i) {
      const KRN_ContactEvent& e = contacts_[i];
      buf.push_back({e.body1, e.body2, e.kind == KRN_CONTACT_BEGIN, vec(e.point), vec(e.normal)});
    }
    if (n != ContactBatch) return buf;
  }
}

namespace {
RayHit hitOf(const KRN_RayHit& h) { return {h.body, h.fraction, vec(h.point), vec(h.normal)}; }
}  // namespace

std::pair<RayHit, bool> WorldHandle::CastRay(rl::Vector3 origin, rl::Vector3 dir, BodyID ignore) {
  const auto o = arr(origin), d = arr(dir);
  KRN_RayHit h{};
  // A zero result means nothing was hit; the pair then holds a default RayHit and false.
  if (KRN_World_CastRay(w_, o.data(), d.data(), ignore, &h) == 0) return {RayHit{}, false};
  return {hitOf(h), true};
}

bool WorldHandle::OverlapCapsule(rl::Vector3 center, float radius, float height, BodyID ignore) {
  const auto c = arr(center);
  return KRN_World_OverlapCapsule(w_, c.data(), radius, height, ignore) != 0;
}

std::pair<RayHit, bool> WorldHandle::SweepCapsule(rl::Vector3 center, rl::Vector3 delta, float radius,
                                                  float height, BodyID ignore) {
  const auto c = arr(center), d = arr(delta);
  KRN_RayHit h{};
  if (KRN_World_SweepCapsule(w_, c.data(), d.data(), radius, height, ignore, &h) == 0)
    return {RayHit{}, false};
  return {hitOf(h), true};
}

BodyID WorldHandle::CreateBody(const BodySettings& s) {
  // Interface fields this layer does not set (the user data among them) keep their defaults.
  KRN_BodySettings k;
  // Every field starts at the interface's default, and only the ones below are overwritten.
  KRN_BodySettings_Default(&k);
  // A missing shape is passed on as null.
  k.shape = s.Shape != nullptr ? s.Shape->get() : nullptr;
  const auto t = s.Transform.array();
  std::copy(t.begin(), t.end(), k.transform);
  const auto lv = arr(s.LinearVelocity), av = arr(s.AngularVelocity);
  std::copy(lv.begin(), lv.end(), k.linearVelocity);
  std::copy(av.begin(), av.end(), k.angularVelocity);
  k.motion = krnMotion(s.Motion);
  k.sensor = cbool(s.Sensor);
  k.allowSleeping = cbool(s.AllowSleeping);
  k.continuous = cbool(s.Continuous);
  k.character = cbool(s.Character);
  k.allowedDOFs = s.AllowedDOFs;
  k.friction = s.Friction;
  k.restitution = s.Restitution;
  k.linearDamping = s.LinearDamping;
  k.angularDamping = s.AngularDamping;
  k.gravityFactor = s.GravityFactor;
  k.mass = s.Mass;
  return KRN_Body_Create(w_, &k);
}

void WorldHandle::DestroyBody(BodyID id) { KRN_Body_Destroy(w_, id); }

Transform WorldHandle::Transform(BodyID id) const {
  float t[7];
  KRN_Body_GetTransform(w_, id, t);
  return transformOf(t);
}

void WorldHandle::SetTransform(BodyID id, const jolt::Transform& t, bool activate) {
  const auto a = t.array();
  KRN_Body_SetTransform(w_, id, a.data(), cbool(activate));
}

void WorldHandle::MoveKinematic(BodyID id, const jolt::Transform& t, float dt) {
  const auto a = t.array();
  KRN_Body_MoveKinematic(w_, id, a.data(), dt);
}

std::pair<rl::Vector3, rl::Vector3> WorldHandle::Velocity(BodyID id) const {
  // Six floats, linear then angular; `vec(v)` and `vec(v + 3)` split them.
  float v[6] = {0, 0, 0, 0, 0, 0};
  KRN_Body_GetVelocity(w_, id, v);
  return {vec(v), vec(v + 3)};
}

void WorldHandle::SetVelocity(BodyID id, rl::Vector3 linear, rl::Vector3 angular) {
  const float v[6] = {linear.x, linear.y, linear.z, angular.x, angular.y, angular.z};
  KRN_Body_SetVelocity(w_, id, v);
}

void WorldHandle::AddForce(BodyID id, rl::Vector3 f) {
  const auto a = arr(f);
  KRN_Body_AddForce(w_, id, a.data());
}

void WorldHandle::AddTorque(BodyID id, rl::Vector3 t) {
  const auto a = arr(t);
  KRN_Body_AddTorque(w_, id, a.data());
}

bool WorldHandle::IsActive(BodyID id) const { return KRN_Body_IsActive(w_, id) != 0; }

std::vector<BodyID>& WorldHandle::ActiveBodies(std::vector<BodyID>& buf) const {
  // The list is as long as what was awake last time: usually right, and nothing to fill.
  int n = KRN_World_ActiveBodies(w_, buf.data(), int(buf.size()));
  // The interface returns the full count even when the buffer is too small. For example, a
  // 10-entry buffer with 14 bodies awake returns 14, so the buffer grows to 14 and the call is
  // repeated.
  if (n > int(buf.size())) {
    buf.resize(std::size_t(n));
    n = KRN_World_ActiveBodies(w_, buf.data(), n);
  }
  // Trims the buffer when fewer bodies are awake than last time, so its size is always the count
  // just read.
  buf.resize(std::size_t(n));
  return buf;
}

void WorldHandle::Deactivate(BodyID id) { KRN_Body_Deactivate(w_, id); }

}  // namespace korrin::physics::jolt
