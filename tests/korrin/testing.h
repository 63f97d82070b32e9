// Small helpers shared by the framework's tests.
#pragma once

#include <string>
#include <vector>

#include "korrin/korrin.h"

namespace korrin_test {

// The message of the Stop that f throws, or "<no stop>".
template <typename F>
std::string StopMessage(F&& f) {
  try {
    f();
  } catch (const korrin::Stop& s) {
    return s.what();
  }
  return "<no stop>";
}

// A system that appends `name` to `trace` and is named `name`.
inline korrin::SystemConfig Mark(std::vector<std::string>& trace, const std::string& name) {
  return korrin::Fn0([&trace, name] { trace.push_back(name); }).Named(name);
}

}  // namespace korrin_test
