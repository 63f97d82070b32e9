// Shared between the sources of rl_assets; not part of the module's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/base/read_file.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"

namespace rl {

// The file's extension with its dot, lower-cased ("" when none).
std::string lowerExtension(std::string_view fileName);
// One warning line on standard error, raylib style.
void logWarning(std::string_view text);

korrin::Result<ModelData> loadGltf(std::string_view fileName, LoadTally* tally);
korrin::Result<std::vector<ModelAnimation>> loadGltfAnimations(std::string_view fileName, LoadTally* tally);
korrin::Result<ModelData> loadObj(std::string_view fileName, LoadTally* tally);

}  // namespace rl
