// Rigid bodies: creation from components, rebuilds on change, removal of stale bodies, and the
// exchange of transforms and velocities with the simulation around each step.
#include <array>
#include <cmath>

#include "korrin/physics/hooks.h"

namespace korrin::physics {

namespace {

// Exact comparison; a NaN never equals anything, so it always counts as a change.
bool same(rl::Vector3 a, rl::Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same(rl::Quaternion a, rl::Quaternion b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool same(const Velocity& a, const Velocity& b) {
  return same(a.Linear, b.Linear) && same(a.Angular, b.Angular);
}

rl::Vector3 minus(rl::Vector3 a, rl::Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Replaces shape by wrap(shape), releasing the inner handle either way.
template <typename F>
Result<jolt::Shape> rewrap(Result<jolt::Shape> shape, F&& wrap) {
  if (!shape) return shape;
  Result<jolt::Shape> outer = wrap(*shape);
  shape->Release();
  return outer;
}

}  // namespace

bool operator==(const colliderKey& a, const colliderKey& b) {
  return a.kind == b.kind && same(a.size, b.size) && same(a.offset, b.offset) && a.hasOffset == b.hasOffset &&
         same(a.com, b.com) && a.hasCom == b.hasCom && a.points == b.points && a.nPoints == b.nPoints &&
         a.indices == b.indices && a.nIndices == b.nIndices;
}

colliderKey keyOf(const Collider& c) {
  colliderKey k;
  k.kind = c.kind;
  k.size = c.size;
  k.offset = c.offset;
  k.hasOffset = c.hasOffset;
  k.com = c.centerOfMass;
  k.hasCom = c.hasCenterOfMass;
  // An empty list has no identity: every empty list is the same.
  if (c.points != nullptr && !c.points->empty()) {
    k.points = c.points;
    k.nPoints = int(c.points->size());
  }
  if (c.indices != nullptr && !c.indices->empty()) {
    k.indices = c.indices;
    k.nIndices = int(c.indices->size());
  }
  return k;
}

bool operator==(const bodyConfig& a, const bodyConfig& b) {
  return a.rigidBody == b.rigidBody && a.collider == b.collider && a.sensor == b.sensor && a.lock == b.lock &&
         a.continuous == b.continuous && a.characterBody == b.characterBody && a.material == b.material &&
         a.mass == b.mass && a.gravityScale == b.gravityScale && a.damping == b.damping &&
         a.hasMaterial == b.hasMaterial && a.hasMass == b.hasMass && a.hasGravityScale == b.hasGravityScale &&
         a.hasDamping == b.hasDamping && a.vehicle == b.vehicle && a.hasVehicle == b.hasVehicle;
}

// ---- Component access ---------------------------------------------------------------------------

bodyConfigAccess::bodyConfigAccess() = default;
bodyConfigAccess::~bodyConfigAccess() = default;
bodyConfigAccess::bodyConfigAccess(bodyConfigAccess&&) noexcept = default;
bodyConfigAccess& bodyConfigAccess::operator=(bodyConfigAccess&&) noexcept = default;

void bodyConfigAccess::InitParam(ecs::World& w) {
  store = &w;
  sensor = w.ComponentIdOf<Sensor>();
  material = w.ComponentIdOf<Material>();
  mass = w.ComponentIdOf<Mass>();
  gravityScale = w.ComponentIdOf<GravityScale>();
  damping = w.ComponentIdOf<Damping>();
  lock = w.ComponentIdOf<LockRotation>();
  continuous = w.ComponentIdOf<ContinuousCollision>();
  characterBody = w.ComponentIdOf<CharacterBody>();
  velocity = w.ComponentIdOf<Velocity>();
  vehicles = std::make_unique<vehicleAccess>();
  vehicles->InitParam(w);
  const std::array<ecs::ComponentId, 9> all{sensor, material,   mass,          gravityScale,     damping,
                                            lock,   continuous, characterBody, vehicles->vehicle};
  plain = w.RegisterFilter({}, all);
}

bodyConfig bodyConfigAccess::config(Entity e, const RigidBody* rb, const Collider* col) const {
  bodyConfig c;
  c.rigidBody = *rb;
  c.collider = keyOf(*col);
  // One look at the entity's table answers every optional component at once in the usual case.
  if (store->Matches(plain, e)) return c;
  c.sensor = store->Has(e, sensor);
  c.lock = store->Has(e, lock);
  c.continuous = store->Has(e, continuous);
  c.characterBody = store->Has(e, characterBody);
  if (auto* m = static_cast<const Material*>(std::as_const(*store).TryGet(e, material))) {
    c.material = *m;
    c.hasMaterial = true;
  }
  if (auto* m = static_cast<const Mass*>(std::as_const(*store).TryGet(e, mass))) {
    c.mass = *m;
    c.hasMass = true;
  }
  if (auto* g = static_cast<const GravityScale*>(std::as_const(*store).TryGet(e, gravityScale))) {
    c.gravityScale = *g;
    c.hasGravityScale = true;
  }
  if (auto* d = static_cast<const Damping*>(std::as_const(*store).TryGet(e, damping))) {
    c.damping = *d;
    c.hasDamping = true;
  }
  std::tie(c.vehicle, c.hasVehicle) = vehicles->Key(e);
  return c;
}

// Whether keyOf(c) == k, without taking shares of the lists.
bool sameKey(const Collider& c, const colliderKey& k) {
  const bool points = c.points != nullptr && !c.points->empty();
  const bool indices = c.indices != nullptr && !c.indices->empty();
  return c.kind == k.kind && same(c.size, k.size) && same(c.offset, k.offset) && c.hasOffset == k.hasOffset &&
         same(c.centerOfMass, k.com) && c.hasCenterOfMass == k.hasCom &&
         (points ? k.points == c.points && k.nPoints == int(c.points->size())
                 : k.points == nullptr && k.nPoints == 0) &&
         (indices ? k.indices == c.indices && k.nIndices == int(c.indices->size())
                  : k.indices == nullptr && k.nIndices == 0);
}

bool bodyConfigAccess::unchanged(Entity e, const RigidBody* rb, const Collider* col,
                                 const bodyConfig& had) const {
  if (!(*rb == had.rigidBody) || !sameKey(*col, had.collider)) return false;
  // A description that config built without any optional component holds their defaults, so for
  // an entity that still has none of them the two agree.
  const bool hadPlain = !had.sensor && !had.lock && !had.continuous && !had.characterBody &&
                        !had.hasMaterial && !had.hasMass && !had.hasGravityScale && !had.hasDamping &&
                        !had.hasVehicle;
  if (hadPlain && store->Matches(plain, e)) return true;
  return config(e, rb, col) == had;
}

// ---- Shapes -------------------------------------------------------------------------------------

jolt::Motion joltMotion(RigidBody rb) {
  return rb == Static ? jolt::Static : rb == Kinematic ? jolt::Kinematic : jolt::Dynamic;
}

Result<jolt::Shape> buildShape(const Collider* col) {
  static const std::vector<rl::Vector3> noPoints;
  static const std::vector<std::uint32_t> noIndices;
  const auto& points = col->points != nullptr ? *col->points : noPoints;
  const auto& indices = col->indices != nullptr ? *col->indices : noIndices;
  Result<jolt::Shape> shape = Fail(jolt::errShape());
  switch (col->kind) {
    case shapeBox:
      shape = jolt::NewBox(col->size);
      break;
    case shapeSphere:
      shape = jolt::NewSphere(col->size.x);
      break;
    case shapeCapsule:
      shape = jolt::NewCapsule(col->size.y, col->size.x);
      break;
    case shapeCylinder:
      shape = jolt::NewCylinder(col->size.y, col->size.x);
      break;
    case shapeConvexHull:
      shape = jolt::NewConvexHull(points);
      break;
    case shapeMesh:
      shape = jolt::NewMesh(points, indices);
      break;
  }
  if (col->hasOffset) {
    shape = rewrap(std::move(shape), [&](const jolt::Shape& s) { return s.Offset(col->offset); });
  }
  if (col->hasCenterOfMass) {
    shape = rewrap(std::move(shape), [&](const jolt::Shape& s) {
      return s.OffsetCenterOfMass(minus(col->centerOfMass, s.CenterOfMass()));
    });
  }
  return shape;
}

jolt::Transform joltTransform(const transform::Transform& t) { return {t.Translation, t.Rotation}; }

namespace {

// The game handed the body something: the next write-back reads it whether it sleeps or not.
void unsettle(simulation& pw, Entity e, body& b) {
  if (b.settled) pw.unsettled.push_back(e);
  b.settled = false;
}

}  // namespace

// ---- Systems ------------------------------------------------------------------------------------

void rebuildChanged(Query3Where<const body, const RigidBody, const Collider>* q, bodyConfigAccess* opt,
                    Res<simulation>* w, Commands* cmd) {
  simulation& pw = *w->Get();
  // Only bodies whose description may have changed since the last run: one of the components it
  // is built from written, or an optional one added or removed (a change of the entity's set).
  const std::uint64_t since = pw.rebuildMark;
  pw.rebuildMark = q->ChangeMark();
  const std::array<ecs::ComponentId, 11> from{
      q->IdOf<RigidBody>(),  q->IdOf<Collider>(), opt->sensor, opt->material,   opt->mass,
      opt->gravityScale,     opt->damping,        opt->lock,   opt->continuous, opt->characterBody,
      opt->vehicles->vehicle};
  auto never = [](const body*, const RigidBody*, const Collider*) { return false; };
  q->EachChanged(since, from, never, [&](Entity e, const body* b, const RigidBody* rb, const Collider* col) {
    if (opt->unchanged(e, rb, col, b->config)) return;
    // Without a Velocity component the game cannot restate the velocity: keep the simulated one.
    if (!opt->store->Has(e, opt->velocity)) {
      auto [linear, angular] = pw.jolt->Velocity(b->id);
      pw.carry[e] = Velocity{linear, angular};
    }
    // The observer destroys the body when this is applied; createBodies builds the new one.
    cmd->Entity(e).Remove<body>();
  });
}

void removeStaleBodies(Query0Where<And<With<body>, Without<RigidBody>>>* noRigidBody,
                       Query0Where<And<With<body>, Without<Collider>>>* noCollider, staleCharacters* chars,
                       Commands* cmd) {
  noRigidBody->Each([&](Entity e) { cmd->Entity(e).Remove<body>(); });
  noCollider->Each([&](Entity e) { cmd->Entity(e).Remove<body>(); });
  chars->Queue(*cmd);
}

void createBodies(Query3Where<const RigidBody, const Collider, const transform::Transform, Without<body>>* q,
                  bodyConfigAccess* opt, Res<simulation>* w, Commands* cmd) {
  simulation& pw = *w->Get();
  q->Each([&](Entity e, const RigidBody* rb, const Collider* col, const transform::Transform* tr) {
    bodyConfig cfg = opt->config(e, rb, col);
    Result<jolt::Shape> shape = buildShape(col);
    if (!shape) Fatalf("physics: entity {}: {}", e, shape.error().Text());

    jolt::BodySettings s = jolt::DefaultBodySettings(&*shape);
    s.Transform = joltTransform(*tr);
    s.Motion = joltMotion(*rb);
    s.Sensor = cfg.sensor;
    s.Continuous = cfg.continuous;
    s.Character = cfg.characterBody;
    if (cfg.lock) s.AllowedDOFs = jolt::TranslationX | jolt::TranslationY | jolt::TranslationZ;
    if (cfg.hasMaterial) {
      s.Friction = cfg.material.Friction;
      s.Restitution = cfg.material.Restitution;
    }
    if (cfg.hasMass) s.Mass = cfg.mass.Value;
    if (cfg.hasGravityScale) s.GravityFactor = cfg.gravityScale.Value;
    if (cfg.hasDamping) {
      s.LinearDamping = cfg.damping.Linear;
      s.AngularDamping = cfg.damping.Angular;
    }

    Velocity v{};
    auto carried = pw.carry.find(e);
    if (auto* given = static_cast<Velocity*>(opt->store->TryGet(e, opt->velocity))) {
      v = *given;
    } else if (carried != pw.carry.end()) {
      v = carried->second;
    }
    if (carried != pw.carry.end()) pw.carry.erase(carried);
    s.LinearVelocity = v.Linear;
    s.AngularVelocity = v.Angular;

    const jolt::BodyID id = pw.jolt->CreateBody(s);
    shape->Release();  // the body holds its own reference
    pw.entities[id] = e;

    body b{.id = id, .lastTransform = *tr, .lastVelocity = v, .config = std::move(cfg)};
    pw.unsettled.push_back(e);
    if (b.config.hasVehicle && s.Motion == jolt::Dynamic) b.vehicle = opt->vehicles->Attach(*pw.jolt, id, e);
    cmd->Entity(e).Insert(C(std::move(b)));
  });
}

void pushChanges(Query3Where<body, const RigidBody, const transform::Transform>* q,
                 Query1Where<const Velocity>* velocities, interpolatedAccess* interpolated,
                 Res<simulation>* w, Res<Time>* time) {
  simulation& pw = *w->Get();
  const float dt = time->Get()->DeltaSecs();
  // Only bodies the game may have handed something since the last run, and every kinematic one.
  const std::uint64_t since = pw.pushMark;
  pw.pushMark = q->ChangeMark();
  const std::array<ecs::ComponentId, 3> handed{q->IdOf<transform::Transform>(), q->IdOf<Velocity>(),
                                               q->IdOf<RigidBody>()};
  auto kinematic = [](const body*, const RigidBody* rb, const transform::Transform*) {
    return *rb == Kinematic;
  };
  auto push = [&](Entity e, body* b, const RigidBody* rb, const transform::Transform* tr) {
    const bool moved = !same(tr->Translation, b->lastTransform.Translation) ||
                       !same(tr->Rotation, b->lastTransform.Rotation);
    if (*rb == Kinematic) {
      // Every step, so that a kinematic body that stops also stops pushing.
      pw.jolt->MoveKinematic(b->id, joltTransform(*tr), dt);
    } else if (moved) {
      pw.jolt->SetTransform(b->id, joltTransform(*tr), true);
      interpolated->Snap(e);
      unsettle(pw, e, *b);
    }
    b->lastTransform = *tr;
    if (*rb != Dynamic) return;
    auto [v, ok] = velocities->Get(e);
    if (ok && !same(*v, b->lastVelocity)) {
      pw.jolt->SetVelocity(b->id, v->Linear, v->Angular);
      b->lastVelocity = *v;
      unsettle(pw, e, *b);
    }
  };
  q->EachChanged(since, handed, kinematic, push);
}

void pullBodies(Query3Where<body, const RigidBody, transform::Transform>* q,
                Query1Where<Velocity>* velocities, Res<simulation>* w, Res<Settings>* settings) {
  if (settings->Get()->Paused) return;
  simulation& pw = *w->Get();
  // A body that slept through the step since the last write-back, untouched by the game, still
  // holds what that write-back read: reading it again would write the same numbers. So only the
  // bodies awake now and the unsettled ones are read, without walking the sleeping rest.
  ++pw.pulls;
  pw.pulling.swap(pw.unsettled);
  pw.unsettled.clear();
  for (jolt::BodyID id : pw.jolt->ActiveBodies(pw.active)) {
    if (auto it = pw.entities.find(id); it != pw.entities.end()) pw.pulling.push_back(it->second);
  }
  for (Entity e : pw.pulling) {
    auto [b, rb, tr, ok] = q->Get(e);
    if (!ok || *rb != Dynamic || b->pulled == pw.pulls) continue;
    b->pulled = pw.pulls;
    // Vehicles never count as asleep: their constraint acts on the body outside of this
    // bookkeeping.
    const bool asleep = !b->vehicle && !pw.jolt->IsActive(b->id);
    b->settled = asleep;
    if (!asleep) pw.unsettled.push_back(e);
    const jolt::Transform t = pw.jolt->Transform(b->id);
    tr->Translation = t.Position;
    tr->Rotation = t.Rotation;
    b->lastTransform = *tr;
    auto [v, hasVelocity] = velocities->Get(e);
    if (hasVelocity) {
      auto [linear, angular] = pw.jolt->Velocity(b->id);
      *v = Velocity{linear, angular};
      b->lastVelocity = *v;
    }
  }
}

}  // namespace korrin::physics
