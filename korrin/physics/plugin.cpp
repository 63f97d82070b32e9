// The plugin: world resource, settings, events, removal observers, sets and systems; clean-up.
#include "korrin/physics/hooks.h"

namespace korrin::physics {

namespace {

// What every removal of a body (component or whole entity) does.
void forgetBody(simulation& w, jolt::BodyID id) {
  // When the world handle is missing or reports Empty, as it does once Cleanup has closed it, the
  // body is not destroyed, but its id is still queued so that sendCollisions can drop its entity
  // mapping.
  if (w.jolt != nullptr && !w.jolt->Empty()) w.jolt->DestroyBody(id);
  // The id keeps naming its entity until the next collision pass, which reports the contacts that
  // ended with it.
  w.removed.push_back(id);
}

}  // namespace

// Each observer lambda holds its own copy of the shared pointer, so the simulation lives as long
// as the observers are kept.
void simulation::observe(ecs::World& store, std::shared_ptr<simulation> self) {
  // Despawning the whole entity and removing only its body component both end in forgetBody.
  store.Observe<body>(ecs::Removal::Entity,
                      [self](ecs::World&, Entity, body* b) { forgetBody(*self, b->id); });
  store.Observe<body>(ecs::Removal::Component,
                      [self](ecs::World&, Entity, body* b) { forgetBody(*self, b->id); });
  observeCharacters(store, self);
}

void Plugin::Build(App& app) {
  auto w = std::make_shared<simulation>();
  // A MaxBodies of zero or below falls back to DefaultMaxBodies.
  w->jolt = jolt::NewWorld(MaxBodies > 0 ? MaxBodies : DefaultMaxBodies);
  // The same simulation object is inserted as a resource and handed to the observers below, so
  // systems and observers share one entity map and one removed list.
  app.InsertResource(R(w));
  app.InitResource(Settings{});
  AddEvent<CollisionStarted>(app);
  AddEvent<CollisionEnded>(app);
  simulation::observe(app.World, w);

  // Inside FixedPostUpdate the order is Prepare, then Step, then Writeback.
  app.ConfigureSets(FixedPostUpdate, SystemSet(Step).After(Prepare), SystemSet(Writeback).After(Step));
  // Chain keeps each list in order. Stale bodies go before new ones are created, bodies before
  // characters, and pushes come just before the step. Read-back follows the step, and
  // sendCollisions runs last, so the ids removed this frame are still mapped while their ended
  // contacts are reported.
  app.AddSystems(
      FixedPostUpdate,
      Chain(Fn4<rebuildChanged>().Named("physics.rebuildChanged"),
            Fn4<removeStaleBodies>().Named("physics.removeStale"),
            Fn4<createBodies>().Named("physics.createBodies"),
            rebuildCharactersSystem().Named("physics.rebuildCharacters"),
            createCharactersSystem().Named("physics.createCharacters"),
            Fn5<pushChanges>().Named("physics.pushChanges"),
            pushVehiclesSystem().Named("physics.pushVehicles"))
          .InSet(Prepare),
      Chain(moveCharactersSystem().Named("physics.moveCharacters"), Fn3<step>().Named("physics.step"))
          .InSet(Step),
      Chain(Fn4<pullBodies>().Named("physics.pullBodies"),
            pullInterpolatedSystem().Named("physics.pullInterpolated"),
            pullVehiclesSystem().Named("physics.pullVehicles"),
            pullCharactersSystem().Named("physics.pullCharacters"),
            Fn3<sendCollisions>().Named("physics.sendCollisions"))
          .InSet(Writeback));
}

void Plugin::Cleanup(App& app) {
  simulation* w = app.World.Resource<simulation>();
  // Cleanup does nothing if there is no simulation resource or its world is missing or already
  // empty.
  if (w == nullptr || w->jolt == nullptr || w->jolt->Empty()) return;
  // Characters hold objects of the world: they go first.
  closeCharacters(app.World);
  w->jolt->Close();
}

// ---- Events -------------------------------------------------------------------------------------

std::pair<Entity, bool> otherOf(Entity a, Entity b, Entity e) {
  // If A and B are both e, the first test wins and e itself comes back. An entity that is neither
  // gives a default Entity and false.
  if (a == e) return {b, true};
  if (b == e) return {a, true};
  return {Entity{}, false};
}

std::pair<Entity, bool> CollisionStarted::Involves(Entity e) const { return otherOf(A, B, e); }

// ---- Colliders ----------------------------------------------------------------------------------

Collider Collider::WithOffset(rl::Vector3 at) const {
  // The builders copy the collider and change only the copy, so one base collider can give several
  // variants.
  Collider c = *this;
  c.offset = at;
  c.hasOffset = true;
  return c;
}

Collider Collider::WithCenterOfMass(rl::Vector3 at) const {
  Collider c = *this;
  c.centerOfMass = at;
  c.hasCenterOfMass = true;
  return c;
}

Collider Cuboid(float width, float height, float length) {
  Collider c;
  c.kind = shapeBox;
  // The box is stored as half extents: Cuboid(2, 4, 6) gives size {1, 2, 3}.
  c.size = {width * 0.5f, height * 0.5f, length * 0.5f};
  return c;
}

Collider Capsule(float radius, float height) {
  Collider c;
  c.kind = shapeCapsule;
  // y is the half-height of the straight part, not below 0.001. Radius 0.5 and height 2 give {0.5,
  // 0.5, 0}, while radius 1 and height 1 would give 0 and is raised to 0.001.
  c.size = {radius, std::max(height * 0.5f - radius, 0.001f), 0};
  return c;
}

Collider Cylinder(float radius, float height) {
  Collider c;
  c.kind = shapeCylinder;
  // The cylinder is stored as its radius and half its height.
  c.size = {radius, height * 0.5f, 0};
  return c;
}

Collider ConvexHull(const std::vector<rl::Vector3>& points) {
  Collider c;
  c.kind = shapeConvexHull;
  // The points are copied once into a shared const vector, so copies of the Collider share that
  // list instead of copying it again.
  c.points = std::make_shared<const std::vector<rl::Vector3>>(points);
  return c;
}

Collider TriMesh(const std::vector<rl::Vector3>& vertices, const std::vector<std::uint32_t>& indices) {
  Collider c;
  c.kind = shapeMesh;
  c.points = std::make_shared<const std::vector<rl::Vector3>>(vertices);
  c.indices = std::make_shared<const std::vector<std::uint32_t>>(indices);
  return c;
}

}  // namespace korrin::physics
