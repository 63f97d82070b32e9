// korrin/asset/read_file.h: the whole text of a file, for the loaders that decode a file of their own
// (the wardrobe, the world's kit and layout). Internal: include it from .cpp files only.
#pragma once

#include <string>

#include "korrin/base/base.h"

namespace korrin::asset {

// The whole file, or the operating system's error naming the path ("open <path>: <reason>", with
// the std::error_code as its detail).
Result<std::string> readFile(const std::string& path);

}  // namespace korrin::asset
