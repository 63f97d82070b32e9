/*
 * Evaluates the expect language against the state. lookup walks a dotted path through objects and
 * arrays, and compare applies an operator to the value found there. expectation ties the two, so
 * that a script's check either holds or reports what was at its path.
 */
#include "tools/harness/expect.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

namespace harness {

using json = nlohmann::json;

const json* lookup(const json& root, const std::string& path) {
  const json* at = &root;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '.')) {
    // Arrays are tried first, so "wheels.0" takes item 0, while a key such as "speed" into an
    // array fails below.
    if (at->is_array()) {
      char* end = nullptr;
      const long i = std::strtol(part.c_str(), &end, 10);
      // The whole part must parse as an in-range index: "2x" leaves end on 'x', and "-1" or an
      // index past the last item gives null.
      if (*end != 0 || i < 0 || std::size_t(i) >= at->size()) return nullptr;
      at = &(*at)[std::size_t(i)];
    } else if (at->is_object() && at->contains(part)) {
      at = &(*at)[part];
    } else {
      return nullptr;
    }
  }
  return at;
}

bool compare(const json& got, const std::string& op, const std::string& want) {
  if (got.is_number()) {
    char* end = nullptr;
    const double w = std::strtod(want.c_str(), &end);
    // A number never compares with text: want "fast" leaves end on 'f', so every operator fails.
    if (*end != 0) return false;
    const double g = got.get<double>();
    if (op == "==") return std::abs(g - w) <= 1e-4;
    if (op == "!=") return std::abs(g - w) > 1e-4;
    if (op == "<") return g < w;
    if (op == "<=") return g <= w;
    if (op == ">") return g > w;
    if (op == ">=") return g >= w;
    return false;
  }
  // Strings compare by their content, other values by their JSON, so true reads as "true" and null
  // as "null".
  std::string text = got.is_string() ? got.get<std::string>() : got.dump();
  std::string w = want;
  // Want "\"idle\"" and want "idle" both match the string idle.
  if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
  if (op == "==") return text == w;
  if (op == "!=") return text != w;
  if (op == "in") {
    std::stringstream choices(w);
    std::string c;
    // With want "idle|walk", a value of walk holds; a number never gets here, so "in" on a number
    // fails.
    while (std::getline(choices, c, '|')) {
      if (c == text) return true;
    }
  }
  return false;
}

bool expectation::holds(const json& state) const {
  const json* at = lookup(state, path);
  return at != nullptr && compare(*at, op, want);
}

std::string expectation::got(const json& state) const {
  const json* at = lookup(state, path);
  return at != nullptr ? at->dump() : "nothing";
}

}  // namespace harness
