// vehicle/spec_json.h: decoding a vehicle specification with the world files' reader (internal:
// include it from .cpp files only).
#pragma once

#include "vehicle/json_fields.h"
#include "vehicle/vehicle.h"

namespace vehicle {

// Decodes the JSON object `v` (found at `at`) into `out` with the world files' rules; a null
// leaves `out` unchanged.
korrin::Status DecodeSpec(const fields::Json& v, const fields::Path& at, Spec& out);

}  // namespace vehicle
