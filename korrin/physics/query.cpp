// The `Physics` system parameter: forces, sleep and world queries by entity.
#include <cmath>

#include "korrin/physics/hooks.h"

namespace korrin::physics {

namespace {

float length(rl::Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

Physics::Physics() = default;
Physics::~Physics() = default;
Physics::Physics(Physics&&) noexcept = default;
Physics& Physics::operator=(Physics&&) noexcept = default;

void Physics::InitParam(ecs::World& store) {
  // This looks up the simulation that Plugin::Build inserted. Without the plugin this is fatal, so
  // every other method may use world_ without a null check.
  auto shared = std::static_pointer_cast<physics::simulation>(
      store.SharedResource(store.ResourceIdOf<physics::simulation>()));
  if (shared == nullptr) Fatal("physics: Physics used without physics.Plugin");
  world_ = std::move(shared);
  store_ = &store;
  // Component ids are cached here so that each per-entity lookup is a single TryGet.
  bodies_ = store.ComponentIdOf<body>();
  velocities_ = store.ComponentIdOf<Velocity>();
  // The character access lets queries that exclude an entity skip a character's inner body.
  chars_ = std::make_unique<characterAccess>();
  chars_->InitParam(store);
}

std::pair<jolt::BodyID, bool> Physics::id(Entity e) const {
  // as_const selects the read-only TryGet overload. An entity without a body gives {0, false}.
  const auto* b = static_cast<const body*>(std::as_const(*store_).TryGet(e, bodies_));
  if (b == nullptr) return {0, false};
  return {b->id, true};
}

// The body component takes precedence, then a character's inner body. InvalidBody means the cast
// excludes nothing.
jolt::BodyID Physics::ignoredBody(Entity e) const {
  if (auto [b, ok] = id(e); ok) return b;
  if (auto [inner, ok] = chars_->InnerBody(e); ok) return inner;
  return jolt::InvalidBody;
}

void Physics::AddForce(Entity e, rl::Vector3 force) {
  // Forces and torques sent to an entity without a body are dropped without notice.
  if (auto [b, ok] = id(e); ok) world_->jolt->AddForce(b, force);
}

void Physics::AddTorque(Entity e, rl::Vector3 torque) {
  if (auto [b, ok] = id(e); ok) world_->jolt->AddTorque(b, torque);
}

void Physics::Sleep(Entity e) {
  auto* b = static_cast<body*>(store_->TryGet(e, bodies_));
  // Only Dynamic bodies can be put to sleep; other kinds and entities without a body are ignored.
  if (b == nullptr || b->config.rigidBody != Dynamic) return;
  world_->jolt->Deactivate(b->id);
  // Otherwise the next pushChanges would hand the old velocity back and wake the body.
  b->lastVelocity = Velocity{};
  // The Velocity component, if there is one, is cleared as well.
  if (auto* v = static_cast<Velocity*>(store_->TryGet(e, velocities_))) *v = Velocity{};
}

bool Physics::Asleep(Entity e) const {
  auto [b, ok] = id(e);
  // An entity without a body never counts as asleep.
  return ok && !world_->jolt->IsActive(b);
}

std::pair<RayHit, bool> Physics::cast(rl::Vector3 origin, rl::Vector3 direction, float maxDistance,
                                      jolt::BodyID ignore) const {
  const float len = length(direction);
  if (len == 0) return {RayHit{}, false};
  // The direction is rescaled so the ray is exactly maxDistance long. Direction (0, 2, 0) with
  // maxDistance 10 gives k = 5 and ray (0, 10, 0).
  const float k = maxDistance / len;
  const rl::Vector3 ray{direction.x * k, direction.y * k, direction.z * k};
  auto [hit, ok] = world_->jolt->CastRay(origin, ray, ignore);
  if (!ok) return {RayHit{}, false};
  // A hit on a body that maps to no entity counts as no hit at all.
  auto owner = world_->entities.find(hit.Body);
  if (owner == world_->entities.end()) return {RayHit{}, false};
  // Fraction is measured along the whole ray, so fraction 0.25 with maxDistance 10 reports
  // distance 2.5.
  return {RayHit{owner->second, hit.Point, hit.Normal, hit.Fraction * maxDistance}, true};
}

std::pair<RayHit, bool> Physics::CastRay(rl::Vector3 origin, rl::Vector3 direction, float maxDistance) const {
  return cast(origin, direction, maxDistance, jolt::InvalidBody);
}

std::pair<RayHit, bool> Physics::CastRayExcluding(rl::Vector3 origin, rl::Vector3 direction,
                                                  float maxDistance, Entity exclude) const {
  return cast(origin, direction, maxDistance, ignoredBody(exclude));
}

bool Physics::OverlapCapsuleExcluding(rl::Vector3 center, float radius, float height, Entity exclude) const {
  // A capsule with no cylinder part cannot be asked about; it counts as blocked.
  if (radius <= 0 || 2 * radius >= height) return true;
  return world_->jolt->OverlapCapsule(center, radius, height, ignoredBody(exclude));
}

std::pair<RayHit, bool> Physics::SweepCapsuleExcluding(rl::Vector3 center, rl::Vector3 delta, float radius,
                                                       float height, Entity exclude) const {
  const float len = length(delta);
  if (len == 0) return {RayHit{}, false};
  // The sweep uses delta as given, so the reported distance is fraction times its length: delta of
  // length 4 with fraction 0.5 gives 2.
  auto [hit, ok] = world_->jolt->SweepCapsule(center, delta, radius, height, ignoredBody(exclude));
  if (!ok) return {RayHit{}, false};
  // Unlike a ray, a sweep reports a hit on a body of no entity: it still blocks the move.
  Entity who{};
  if (auto owner = world_->entities.find(hit.Body); owner != world_->entities.end()) who = owner->second;
  return {RayHit{who, hit.Point, hit.Normal, hit.Fraction * len}, true};
}

bool Physics::StaticSurface(Entity e) const {
  const auto* b = static_cast<const body*>(std::as_const(*store_).TryGet(e, bodies_));
  // Sensors never count as a surface, even when they are static.
  return b != nullptr && b->config.rigidBody == Static && !b->config.sensor;
}

}  // namespace korrin::physics
