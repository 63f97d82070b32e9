// The expect language: a dotted path into the state and a comparison with a value, as `expect`,
// `wait` and `remember` write them.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace harness {

// The value at `path` in `root`: object keys and array items by number, split by '.'; null for
// none.
const nlohmann::json* lookup(const nlohmann::json& root, const std::string& path);

// Whether `got` compares to `want` by `op` (== != < <= > >= in). Numbers compare as numbers, with
// a tolerance of 1e-4 for == and !=; anything else as its text (a string's own, other values
// their JSON), `want` without surrounding quotes; "in" takes choices split by '|'. An unknown
// operator, or a number compared to what is not one, does not hold.
bool compare(const nlohmann::json& got, const std::string& op, const std::string& want);

// PATH OP VALUE as a script writes it.
struct expectation {
  std::string path, op, want;

  // Whether the state's value at `path` is there and compares.
  bool holds(const nlohmann::json& state) const;
  // The state's value at `path` as JSON text, or "nothing", for the report.
  std::string got(const nlohmann::json& state) const;
};

}  // namespace harness
