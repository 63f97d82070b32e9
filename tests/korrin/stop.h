// The message of a fatal stop, for tests of any module from the base up.
#pragma once

#include <string>

#include "korrin/base/base.h"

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

}  // namespace korrin_test
