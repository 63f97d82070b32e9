// game/people/people.h: the people the game loads at start-up, one copy for the game and for the kit
// check (`velmora-kitcheck`), which loads them as the game does before the kit's models: everything
// loaded at start-up shares one budget, so a kit is judged after what comes before it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "character/roster.h"
#include "korrin/base/base.h"

namespace game {

// The clip of every animation state in the people model files (34 rows; riding has none).
const character::ClipTable& makehuman();
// The two people models, man then woman, both at scale 1 with the `makehuman` clips.
const std::vector<character::Model>& people();
// The wardrobe file of the people models, relative to the asset folder.
inline constexpr std::string_view wardrobeFile = "characters/wardrobe.json";
// The people and wardrobe files start-up checks before reading anything, relative to the asset
// folder (the world kit and layout are read next, and their readers name a missing file).
const std::vector<std::string>& requiredFiles();
// Checks that every required file exists under `root`; the error names the first missing path. The
// kit check says the same of a folder holding any of them.
korrin::Status checkAssets(const std::string& root);

}  // namespace game
