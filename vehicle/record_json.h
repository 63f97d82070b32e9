// vehicle/record_json.h: decoding a vehicle's record with the world files' reader (internal:
// include it from .cpp files only).
#pragma once

#include <span>

#include "vehicle/json_fields.h"
#include "vehicle/vehicle.h"

namespace vehicle {

// Decodes the JSON object `v` (found at `at`) into `out` with the world files' rules; a null
// leaves `out` unchanged.
korrin::Status DecodeRecord(const fields::Json& v, const fields::Path& at, Spec& out);

// The record's part of the kit's checks as it is parsed (`korrin::asset::JsonCheck`), `at`
// leading from the record (found at `record`) down to a value just completed: an entry of a
// list ("chassis", "wheels", "seats", "headlamps", a seat's "exits", "grips", "pegs") past its
// budget (`vehicle::budget`) is refused, "json: <list>: more than <n> wheels in a vehicle", and so is
// one that can never be what its list holds, by the rules that decode it.
korrin::Status CheckRecordValue(std::span<const korrin::asset::JsonStep> at, const fields::Path& record,
                                const fields::Json& v);
// Whether the value `at` leads to from the record is one a field reads (`korrin::asset::JsonKeep`):
// false under a key no field reads, which is then never built.
bool KeepsRecordValue(std::span<const korrin::asset::JsonStep> at);

}  // namespace vehicle
