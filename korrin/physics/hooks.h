// Where character controllers and vehicles plug into the physics plugin (internal).
//
// The plugin's systems and its Build, Cleanup and `Physics` parameter call these; character.cpp and
// vehicle.cpp define them. Until controllers and vehicles exist, each hook does nothing: the four
// character systems and the three vehicle systems are registered under their names and do no work.
#pragma once

#include "korrin/physics/physics.h"

namespace korrin::physics {

// ---- Character controllers (character.cpp) ------------------------------------------------------

// "physics.rebuildCharacters": rebuilds characters whose radius, height or slope changed.
SystemConfig rebuildCharactersSystem();
// "physics.createCharacters": creates a character for every controller that lacks one.
SystemConfig createCharactersSystem();
// "physics.moveCharacters": hands walking velocity and gravity over and moves the characters.
SystemConfig moveCharactersSystem();
// "physics.pullCharacters": writes positions, velocities and ground state back.
SystemConfig pullCharactersSystem();

// The third pass of "physics.removeStale": characters whose controller went (system parameter).
struct staleCharacters {
  ecs::World* store = nullptr;
  ecs::FilterId filter = 0;

  // Registers what the pass looks at.
  void InitParam(ecs::World& w);
  // Queues one removal of the character component per entity found.
  void Queue(Commands& cmd);
};

// Typed access to an entity's character (part of the `Physics` parameter).
struct characterAccess {
  ecs::World* store = nullptr;
  ecs::ComponentId character = 0;

  // Binds the component id.
  void InitParam(ecs::World& w);
  // The inner body of e's character and true; false when e has none (stops when e is not alive).
  std::pair<jolt::BodyID, bool> InnerBody(Entity e) const;
};

// Installs the two character removal observers (entity and component removal).
void observeCharacters(ecs::World& store, const std::shared_ptr<world>& self);
// Deletes every entity's character (clean-up, before the world goes).
void closeCharacters(ecs::World& store);

// ---- Vehicles (vehicle.cpp) ---------------------------------------------------------------------

// "physics.pushVehicles": hands the driver's input to the simulation.
SystemConfig pushVehiclesSystem();
// "physics.pullInterpolated": records the last two fixed-step transforms.
SystemConfig pullInterpolatedSystem();
// "physics.pullVehicles": reads wheel states and engine status back.
SystemConfig pullVehiclesSystem();

// Vehicle description access of the body systems (part of `optional`).
struct vehicleAccess {
  ecs::World* store = nullptr;
  ecs::ComponentId vehicle = 0;

  // Binds the component id.
  void InitParam(ecs::World& w);
  // The key of e's vehicle and true; false when e has none.
  std::pair<vehicleKey, bool> Key(Entity e) const;
  // Attaches e's vehicle to the dynamic body id; true when the simulation accepted it.
  bool Attach(jolt::World& w, jolt::BodyID id, Entity e) const;
};

// Interpolated-transform access of "physics.pushChanges" (system parameter).
struct interpolatedAccess {
  ecs::World* store = nullptr;
  ecs::ComponentId interpolated = 0;

  // Binds the component id.
  void InitParam(ecs::World& w);
  // Marks e's interpolated transform (if any) so that its next record does not blend across a jump.
  void Snap(Entity e);
};

}  // namespace korrin::physics
