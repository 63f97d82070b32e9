// Where character controllers and vehicles plug into the physics plugin (internal).
//
// The plugin's systems and its Build, Cleanup and `Physics` parameter call these; character.cpp and
// vehicle.cpp define them. Until vehicles exist, each vehicle hook does nothing: the three vehicle
// systems are registered under their names and do no work.
#pragma once

#include "korrin/physics/internal.h"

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

// A controller's values as they were when its character was built, before defaults.
struct characterConfig {
  float radius = 0;    // `Radius`
  float height = 0;    // `Height`
  float maxSlope = 0;  // `MaxSlope`
};
// The config of a controller.
characterConfig characterConfigOf(const CharacterController& cc);

// The entity's virtual character (component, owned by the plugin; present exactly while the
// character exists). Removing it deletes the character.
struct character {
  std::shared_ptr<jolt::Character> c;     // the handle; emptied when the character is deleted
  jolt::BodyID body = jolt::InvalidBody;  // the inner body, named in `simulation::entities`
  characterConfig config;                 // what it was built from
  std::uint32_t turn = 0;                 // step counter for `Every` (wraps); 0 until first moved
  float owed = 0;                         // simulated time not yet applied (s)
};

// The third pass of "physics.removeStale": characters whose controller went (system parameter).
struct staleCharacters {
  Query0Where<And<With<character>, Without<CharacterController>>> noController;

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
void observeCharacters(ecs::World& store, const std::shared_ptr<simulation>& self);
// Deletes every entity's character (clean-up, before the world goes).
void closeCharacters(ecs::World& store);

// ---- Vehicles (vehicle.cpp) ---------------------------------------------------------------------

// "physics.pushVehicles": hands the driver's input to the simulation.
SystemConfig pushVehiclesSystem();
// "physics.pullInterpolated": records the last two fixed-step transforms.
SystemConfig pullInterpolatedSystem();
// "physics.pullVehicles": reads wheel states and engine status back.
SystemConfig pullVehiclesSystem();

// Vehicle description access of the body systems (part of `bodyConfigAccess`).
struct vehicleAccess {
  ecs::World* store = nullptr;
  ecs::ComponentId vehicle = 0;

  // Binds the component id.
  void InitParam(ecs::World& w);
  // The key of e's vehicle and true; false when e has none.
  std::pair<vehicleKey, bool> Key(Entity e) const;
  // Attaches e's vehicle to the dynamic body id; true when the simulation accepted it.
  bool Attach(jolt::WorldHandle& w, jolt::BodyID id, Entity e) const;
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
