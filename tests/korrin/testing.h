// Small helpers shared by the engine's tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "korrin/korrin.h"
#include "tests/korrin/stop.h"

namespace korrin_test {

// A system that appends `name` to `trace` and is named `name`.
inline korrin::SystemConfig Mark(std::vector<std::string>& trace, const std::string& name) {
  return korrin::Fn0([&trace, name] { trace.push_back(name); }).Named(name);
}

// A folder of its own for this test program's files, "<name>_<pid>" under the system's temporary
// folder: made on first use, removed with everything in it when the program ends.
inline std::filesystem::path TempDir(const std::string& name) {
  struct Dir {
    std::filesystem::path path;
    explicit Dir(const std::string& n)
        : path(std::filesystem::temp_directory_path() / (n + "_" + std::to_string(getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir(name);
  return dir.path;
}

}  // namespace korrin_test
