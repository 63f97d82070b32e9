// The delivery contract as the maps read it. The contract's resource is not part of the game yet:
// until it is, there is no contract and the maps show the player's own mark alone.
#include "game/maps.h"

namespace game {

void mapContracts::InitParam(korrin::ecs::World& w) { world = &w; }

std::optional<contractPoints> mapContracts::points() const { return std::nullopt; }

}  // namespace game
