// Shared between the sources of rl_assets; not part of the module's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
// One image of a model decoded from `bytes` (`name` starts its errors) within the model's image
// budget (`modelBytes`: the decoded bytes of the model's images kept so far, this one's added when
// it is kept) and, when given, the start-up budget. Nullopt after one warning, started by `lead`,
// when its material keeps its colour; an error only when the start-up budget refuses the image,
// which refuses the model.
korrin::Result<std::optional<Image>> decodeModelImage(std::span<const unsigned char> bytes,
                                                      std::string_view lead, std::string_view name,
                                                      std::uint64_t& modelBytes, LoadTally* tally);

korrin::Result<ModelData> loadGltf(std::string_view fileName, LoadTally* tally);
korrin::Result<std::vector<ModelAnimation>> loadGltfAnimations(std::string_view fileName, LoadTally* tally);
korrin::Result<ModelData> loadObj(std::string_view fileName, LoadTally* tally);

}  // namespace rl
