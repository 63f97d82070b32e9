// vehicle/json_fields.h: the reader of the world files (internal: include it from .cpp files only,
// it brings in nlohmann-json).
//
// The kit, the layout and the vehicle records they carry share one set of decoding rules:
// - a key matches a field by its exact name first, otherwise without regard to ASCII letter case;
//   a field named twice in one object, in any two spellings, is an error (`Unrepeated`), and so is
//   an entry of a table of names (the kit's pieces) named twice;
// - keys that match no field are skipped, whatever their value;
// - a missing key leaves the field zero, a JSON null leaves it unchanged, except as an element of
//   a list, where it is refused;
// - a fixed-length array takes the JSON array's first elements, zeroes the rest when the JSON array
//   is shorter and ignores extra elements (unread, so not checked);
// - a value of the wrong JSON type is an error, and so is a number that is not written as a whole
//   integer where an integer is expected (no fraction, no exponent) or that does not fit the field.
// Errors read "json: <where>: <what>", where <where> names the value (`pieces["hut"].colliders[0]`).
// This lives with the vehicle's record because the vehicle module sits below the world
// module, which uses it too.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/asset/read_json.h"
#include "korrin/base/base.h"

namespace vehicle::fields {

// Keeps the document's key order (repeated keys included; the readers refuse them as parsed).
using Json = korrin::asset::Json;
using korrin::Status;

// Names and keys as error lines show them (the one rule of every line).
using korrin::Shown;

// Where a value sits in the document: a chain of links that lives on the stack of the readers.
struct Path {
  enum Kind { Root, Key, Index, Entry };
  const Path* parent = nullptr;
  Kind kind = Root;
  std::string_view key;   // Key, Entry
  std::size_t index = 0;  // Index

  // The value under object key `k`.
  Path Field(std::string_view k) const { return {this, Key, k, 0}; }
  // Element `i` of an array.
  Path At(std::size_t i) const { return {this, Index, {}, i}; }
  // The entry named `k` of a table whose keys are names (shown quoted).
  Path Named(std::string_view k) const { return {this, Entry, k, 0}; }

  // "pieces[\"hut\"].colliders[0].rotation"; empty for the document itself.
  std::string Text() const {
    std::string up = parent != nullptr ? parent->Text() : std::string();
    switch (kind) {
      case Root:
        return up;
      case Key: {
        const std::string k = korrin::ShownKey(key);
        return up.empty() ? k : up + "." + k;
      }
      case Index:
        return fmt::format("{}[{}]", up, index);
      case Entry:
        return fmt::format("{}[{}]", up, Shown(key));
    }
    return up;
  }
};

// "json: <where>: <what>", or "json: <what>" for the document itself.
inline korrin::Error Problem(const Path& at, std::string_view what) {
  const std::string where = at.Text();
  return korrin::Error(where.empty() ? fmt::format("json: {}", what)
                                     : fmt::format("json: {}: {}", where, what));
}

// "want <want>, got <JSON type>".
inline korrin::Error WrongType(const Path& at, std::string_view want, const Json& got) {
  return Problem(at, fmt::format("want {}, got {}", want, got.type_name()));
}

// ---- Scalars ------------------------------------------------------------------------------------

inline Status ReadString(const Json& v, const Path& at, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return korrin::Fail(WrongType(at, "a string", v));
  out = v.get_ref<const std::string&>();
  return {};
}

inline Status ReadBool(const Json& v, const Path& at, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return korrin::Fail(WrongType(at, "true or false", v));
  out = v.get<bool>();
  return {};
}

// A 32-bit float; a number beyond its range is an error.
inline Status ReadFloat(const Json& v, const Path& at, float& out) {
  if (v.is_null()) return {};
  if (!v.is_number()) return korrin::Fail(WrongType(at, "a number", v));
  const double d = v.get<double>();
  if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
    return korrin::Fail(Problem(at, fmt::format("{} does not fit a 32-bit float", v.dump())));
  out = static_cast<float>(d);
  return {};
}

// A whole number written without fraction or exponent that fits an int.
inline Status ReadInt(const Json& v, const Path& at, int& out) {
  if (v.is_null()) return {};
  if (!v.is_number()) return korrin::Fail(WrongType(at, "an integer", v));
  if (!v.is_number_integer())
    return korrin::Fail(Problem(at, fmt::format("want a whole integer, got {}", v.dump())));
  const bool fits = v.is_number_unsigned()
                        ? v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                        : v.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                              v.get<std::int64_t>() <= std::numeric_limits<int>::max();
  if (!fits) return korrin::Fail(Problem(at, fmt::format("{} does not fit an integer", v.dump())));
  out = static_cast<int>(v.get<std::int64_t>());
  return {};
}

// ---- Arrays -------------------------------------------------------------------------------------

// N numbers: the first N elements, zeros after a shorter array, extra elements unread.
template <std::size_t N>
Status ReadFixed(const Json& v, const Path& at, std::array<float, N>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return korrin::Fail(WrongType(at, fmt::format("an array of {} numbers", N), v));
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= v.size()) {
      out[i] = 0;
      continue;
    }
    if (auto st = ReadFloat(v[i], at.At(i), out[i]); !st) return st;
  }
  return {};
}

// One element of a list into `out`, a fresh zero value. A list holds its values, not placeholders:
// a null element is refused ("want <want>, got null") like any other value of the wrong type.
template <typename T>
Status ReadElement(const Json& v, const Path& at, T& out, Status (*element)(const Json&, const Path&, T&),
                   std::string_view want = "an object") {
  if (v.is_null()) return korrin::Fail(WrongType(at, want, v));
  return element(v, at, out);
}

// A list, element by element into fresh zero values (`ReadElement`).
template <typename T>
Status ReadList(const Json& v, const Path& at, std::vector<T>& out,
                Status (*element)(const Json&, const Path&, T&), std::string_view want = "an object") {
  if (v.is_null()) return {};
  if (!v.is_array()) return korrin::Fail(WrongType(at, "an array", v));
  std::vector<T> fresh(v.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (auto st = ReadElement(v[i], at.At(i), fresh[i], element, want); !st) return st;
  }
  out = std::move(fresh);
  return {};
}

// A list of points of three numbers.
inline Status ReadPoints(const Json& v, const Path& at, std::vector<std::array<float, 3>>& out) {
  return ReadList<std::array<float, 3>>(
      v, at, out, [](const Json& e, const Path& p, std::array<float, 3>& x) { return ReadFixed(e, p, x); },
      "an array of 3 numbers");
}

// ---- Records ------------------------------------------------------------------------------------

// One field of a record S: its exact key and how its value is read into the record.
template <typename S>
struct Field {
  std::string_view name;
  Status (*read)(const Json& v, const Path& at, S& out);
};

// The field a key fills: exact name first, then any letter case; null when none.
template <typename S>
const Field<S>* FieldOf(std::span<const Field<S>> fields, std::string_view key) {
  for (const Field<S>& f : fields) {
    if (f.name == key) return &f;
  }
  for (const Field<S>& f : fields) {
    if (korrin::SameFolded(f.name, key)) return &f;
  }
  return nullptr;
}

// An object into the record's fields, key by key in document order.
template <typename S>
Status ReadRecord(const Json& v, const Path& at, S& out, std::span<const Field<S>> fields) {
  if (v.is_null()) return {};
  if (!v.is_object()) return korrin::Fail(WrongType(at, "an object", v));
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Field<S>* f = FieldOf(fields, it.key());
    if (f == nullptr) continue;
    if (auto st = f->read(it.value(), at.Field(it.key()), out); !st) return st;
  }
  return {};
}

// ---- Repeated members ---------------------------------------------------------------------------

// Whether the last of the steps leads to an entry of a table whose keys are names (matched exactly,
// shown quoted as `Path::Named`) rather than to a field (matched in any letter case).
using IsTable = bool (*)(std::span<const korrin::asset::JsonStep> at);

// Refuses the member `at` leads to when an earlier member of its object names it too (`keys` has
// seen every member before it): "json: <where>: the member "<earlier key>" is named twice in one
// object". Of two spellings of one field neither would be read whole: the later replaced the
// earlier, or a table's entries added up past its budget.
inline Status Unrepeated(korrin::asset::MemberKeys& keys, std::span<const korrin::asset::JsonStep> at,
                         IsTable table) {
  using Match = korrin::asset::MemberKeys::Match;
  const std::string* earlier = keys.Repeated(at, table(at) ? Match::Exact : Match::Folded);
  if (earlier == nullptr) return {};
  std::vector<Path> chain;
  chain.reserve(at.size() + 1);
  chain.emplace_back();
  for (std::size_t i = 0; i < at.size(); ++i) {
    const Path& up = chain.back();
    if (at[i].element)
      chain.push_back(up.At(at[i].index));
    else
      chain.push_back(table(at.first(i + 1)) ? up.Named(at[i].key) : up.Field(at[i].key));
  }
  return korrin::Fail(
      Problem(chain.back(), fmt::format("the member {} is named twice in one object", Shown(*earlier))));
}

// ---- Documents ----------------------------------------------------------------------------------

// The parsed document (the game files' one reader: bounded depth, numbers within a double), or
// "json: invalid syntax at line L, column C" (1-based, bytes) and the reader's other errors.
// `check`, when given, sees every value as soon as it is complete (`korrin::asset::JsonCheck`);
// `keep`, when given, says which values are built at all (`korrin::asset::JsonKeep`).
inline korrin::Result<korrin::asset::Document> Parse(std::string_view text,
                                                     const korrin::asset::JsonCheck& check = {},
                                                     const korrin::asset::JsonKeep& keep = {}) {
  return korrin::asset::ParseJSON(text, check, keep);
}

}  // namespace vehicle::fields
