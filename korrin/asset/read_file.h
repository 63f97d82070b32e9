// korrin/asset/read_file.h: the whole text of a file, for the loaders that decode a file of their own
// (the wardrobe, the world's kit and layout). Internal: include it from .cpp files only.
#pragma once

#include <cstdint>
#include <string>

#include "korrin/base/base.h"

namespace korrin::asset {

// Largest file the game's own readers take (bytes), the same bound as the model and image loaders.
inline constexpr std::uint64_t MaxReadBytes = std::uint64_t{256} << 20;

// The whole text of a regular file of at most MaxReadBytes. A missing or unreadable file gives the
// operating system's error naming the path ("open <path>: <reason>", with the std::error_code as
// its detail); a folder gives "read <path>: Is a directory"; a FIFO, a device or a socket gives
// "read <path>: not a regular file" at once (the file is opened without waiting for a writer) and
// a larger file "read <path>: larger than <MaxReadBytes> bytes".
Result<std::string> readFile(const std::string& path);

}  // namespace korrin::asset
