// korrin/asset/read_json.h: the one JSON reader of the game's own files (the world kit and layouts,
// the vehicles' records inside the kit, the wardrobe). Internal: include it from .cpp files
// only, it brings in nlohmann-json.
//
// The document keeps its objects' keys in document order, repeated keys included; the readers
// refuse a member named twice in one object as it is parsed (`MemberKeys`). Building it costs time and
// memory in proportion to the text: an object's key is appended, never looked up. Nesting deeper
// than MaxJsonDepth, and a number too large for a double, are errors that name the place in the
// document, never exceptions.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/base/base.h"

namespace korrin::asset {

// The document of the game's own files.
using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects accepted, the bound the glTF reader keeps too.
inline constexpr int MaxJsonDepth = 64;

// A parsed document. It frees its values from the leaves up: the library's own destructor first
// moves every member of a container into a list of its own, which for one array of millions of
// values briefly needed twice the memory the array holds.
class Document {
 public:
  explicit Document(Json root) : root_(std::move(root)) {}
  Document(Document&& other) noexcept : root_(std::move(other.root_)) {}
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // The document's top value.
  const Json& Root() const { return root_; }

 private:
  Json root_;
};

// One step from a container down to a value in it: an object member's key or an array element's
// index.
struct JsonStep {
  std::string_view key;   // the member's key as written (members only)
  std::size_t index = 0;  // the element's index, or the member's position among its object's members
  bool element = false;   // an array element rather than an object member
};

// Looks at a value as soon as it is complete (a container when it closes), given the steps from the
// document's top down to it (none for the document itself). An error stops the parse and is its
// error, so a reader can refuse an entry that can never be what its list holds before the rest of
// a long list is built.
using JsonCheck = std::function<Status(std::span<const JsonStep> at, const Json& value)>;

// Says, as a value begins, whether the reader wants it built: false for a value no reader would
// look at (one under a key no field reads), which is then parsed for its syntax but never built,
// and no check sees it or anything inside it. `at` leads to the value, as for a check.
using JsonKeep = std::function<bool(std::span<const JsonStep> at)>;

// The keys of the members a check has been given, to find a member named twice in one object: a
// check sees every built member of an object in document order, the first with index 0, so the
// members of one object are those at the same depth since its member of index 0.
class MemberKeys {
 public:
  // How two keys name the same member: exactly (names in a table), or without regard to ASCII
  // letter case (fields, which readers match so).
  enum class Match { Exact, Folded };
  // For the member value `at` leads to, just completed: the key of an earlier member of the same
  // object that names it too, or null. Its key is remembered for the members after it. Values that
  // are array elements are not members and give null.
  const std::string* Repeated(std::span<const JsonStep> at, Match match);

 private:
  std::vector<std::vector<std::string>> keys_;  // by depth: the keys of the object being read there
};

// The parsed document, or an error without the file's name (callers add it):
// "json: invalid syntax at line L, column C" (1-based; the column counts bytes),
// "json: <where>: nested deeper than 64 levels" or "json: <where>: the number <text> is out of
// range", where <where> names the value ("pieces.hut.colliders[0]", ["quoted"] for a key that is
// no plain name); a number at the top level reads "json: the number <text> is out of range";
// or the error of `check`, when given, as it returned it. With `keep` given, values it declines
// are left out of the document (their members and elements too).
Result<Document> ParseJSON(std::string_view text, const JsonCheck& check = {}, const JsonKeep& keep = {});

}  // namespace korrin::asset
