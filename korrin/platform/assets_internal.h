// Shared between the sources of rl_assets; not part of the module's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/platform/assets.h"

namespace rl {

// The file's extension with its dot, lower-cased ("" when none).
std::string lowerExtension(std::string_view fileName);
// One warning line on standard error, raylib style.
void logWarning(std::string_view text);

// Largest file a loader reads whole (bytes): far above any shipped asset, so that a path naming a
// huge file fails with an error instead of filling memory.
inline constexpr std::uint64_t kMaxAssetFileBytes = std::uint64_t{256} << 20;
// The bytes of a regular file of at most kMaxAssetFileBytes. Devices, FIFOs and folders are refused
// before any read, so a path such as /dev/zero can neither block nor stream forever; every error
// starts with the file's name.
// When `identity` is given it receives what tells this version of the file from a later one.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedNs = 0;  // last modification (ns since the epoch)
  bool operator==(const FileIdentity&) const = default;
};
korrin::Result<std::vector<unsigned char>> readAssetFile(std::string_view fileName,
                                                         FileIdentity* identity = nullptr);
// The same into `data`, whose memory is reused (kept for the next file when it is large enough).
korrin::Status readAssetFileInto(std::string_view fileName, std::vector<unsigned char>& data,
                                 FileIdentity* identity = nullptr);

korrin::Result<ModelData> loadGltf(std::string_view fileName);
korrin::Result<std::vector<ModelAnimation>> loadGltfAnimations(std::string_view fileName);
korrin::Result<ModelData> loadObj(std::string_view fileName);

}  // namespace rl
