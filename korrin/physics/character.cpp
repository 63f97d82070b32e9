// Character controllers in the physics plugin: the hooks of hooks.h. Until controllers exist the
// systems do nothing and no entity has a character.
#include "korrin/physics/hooks.h"

namespace korrin::physics {

namespace {
void noCharacters() {}
}  // namespace

SystemConfig rebuildCharactersSystem() { return Fn0<noCharacters>(); }
SystemConfig createCharactersSystem() { return Fn0<noCharacters>(); }
SystemConfig moveCharactersSystem() { return Fn0<noCharacters>(); }
SystemConfig pullCharactersSystem() { return Fn0<noCharacters>(); }

void staleCharacters::InitParam(ecs::World& w) { store = &w; }
void staleCharacters::Queue(Commands&) {}

void characterAccess::InitParam(ecs::World& w) { store = &w; }
std::pair<jolt::BodyID, bool> characterAccess::InnerBody(Entity) const { return {jolt::InvalidBody, false}; }

void observeCharacters(ecs::World&, const std::shared_ptr<world>&) {}
void closeCharacters(ecs::World&) {}

}  // namespace korrin::physics
