// vehicle/spec_json.h: decoding a vehicle specification with the world files' reader (internal:
// include it from .cpp files only).
#pragma once

#include <span>

#include "vehicle/json_fields.h"
#include "vehicle/vehicle.h"

namespace vehicle {

// Decodes the JSON object `v` (found at `at`) into `out` with the world files' rules; a null
// leaves `out` unchanged.
korrin::Status DecodeSpec(const fields::Json& v, const fields::Path& at, Spec& out);

// The specification's part of the kit's checks as it is parsed (`korrin::asset::JsonCheck`), `at`
// leading from the specification (found at `spec`) down to a value just completed: an entry of a
// list ("chassis", "wheels", "seats", "headlamps", a seat's "exits", "grips", "pegs") past its
// budget (`vehicle::budget`) is refused, "json: <list>: more than <n> wheels in a vehicle", and so is
// one that can never be what its list holds, by the rules that decode it.
korrin::Status CheckSpecValue(std::span<const korrin::asset::JsonStep> at, const fields::Path& spec,
                              const fields::Json& v);
// Whether the value `at` leads to from the specification is one a field reads (`korrin::asset::JsonKeep`):
// false under a key no field reads, which is then never built.
bool KeepsSpecValue(std::span<const korrin::asset::JsonStep> at);

}  // namespace vehicle
