// Vehicles and interpolated transforms in the physics plugin: the hooks of hooks.h. Until vehicles
// exist the systems do nothing and no body carries a vehicle.
#include "korrin/physics/hooks.h"

namespace korrin::physics {

namespace {
void noVehicles() {}
}  // namespace

SystemConfig pushVehiclesSystem() { return Fn0<noVehicles>(); }
SystemConfig pullInterpolatedSystem() { return Fn0<noVehicles>(); }
SystemConfig pullVehiclesSystem() { return Fn0<noVehicles>(); }

void vehicleAccess::InitParam(ecs::World& w) { store = &w; }
std::pair<vehicleKey, bool> vehicleAccess::Key(Entity) const { return {vehicleKey{}, false}; }
bool vehicleAccess::Attach(jolt::World&, jolt::BodyID, Entity) const { return false; }

void interpolatedAccess::InitParam(ecs::World& w) { store = &w; }
void interpolatedAccess::Snap(Entity) {}

}  // namespace korrin::physics
