// System parameters without templates: hierarchy walks, names for messages.
#include <cctype>

#include "korrin/korrin.h"

namespace korrin {

namespace detail {

namespace {

// Letters, digits, '_' and '.' make up a qualified name; the cast to unsigned char keeps isalnum
// defined for negative char values.
bool qualifiedChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// The last two dot-separated parts of a qualified name.
std::string_view innermost(std::string_view q) {
  const std::size_t last = q.rfind('.');
  // A name with no dot is returned whole, and so is one whose last dot is at position 0, where
  // last - 1 would wrap around.
  if (last == std::string_view::npos || last == 0) return q;
  // For example, "a.b.c" gives last = 3 and prev = 1, so the result is "b.c".
  const std::size_t prev = q.rfind('.', last - 1);
  if (prev == std::string_view::npos) return q;
  return q.substr(prev + 1);
}

}  // namespace

std::string shortTypeName(std::string_view demangled) {
  std::string in(demangled);
  for (const std::string_view anon :
       {std::string_view("(anonymous namespace)."), std::string_view("{anonymous}.")}) {
    // Each pass searches from the start again after an erase, so every occurrence of the marker is
    // removed.
    for (std::size_t at = in.find(anon); at != std::string::npos; at = in.find(anon)) {
      in.erase(at, anon.size());
    }
  }
  std::string out;
  out.reserve(in.size());
  // Each run of qualified characters is cut to its last two parts, and other characters pass
  // through unchanged, so "x.y.Foo<x.y.Bar*>" becomes "y.Foo<y.Bar*>".
  for (std::size_t i = 0; i < in.size();) {
    if (!qualifiedChar(in[i])) {
      out += in[i++];
      continue;
    }
    std::size_t j = i;
    while (j < in.size() && qualifiedChar(in[j])) ++j;
    out += innermost(std::string_view(in).substr(i, j - i));
    i = j;
  }
  return out;
}

std::string parseFuncName(std::string_view pretty) {
  // g++: "... [with auto F = korrin::transform::propagate; ...]"; clang: "[F = &ns::f]".
  std::size_t at = pretty.find("F = ");
  // If the signature names no template argument F, the caller gets the generic label "system".
  if (at == std::string_view::npos) return "system";
  at += 4;
  while (at < pretty.size() && (pretty[at] == '&' || pretty[at] == ' ')) ++at;
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = at, i = at;
  for (; i < pretty.size(); ++i) {
    const char c = pretty[i];
    // The depth counter keeps "::", ';' and ']' inside template arguments or parameter lists from
    // splitting or ending the name.
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && (c == ';' || c == ']')) break;
    if (depth == 0 && c == ':' && i + 1 < pretty.size() && pretty[i + 1] == ':') {
      parts.push_back(pretty.substr(start, i - start));
      start = i + 2;
      // This skips the second ':' of the separator.
      ++i;
    }
  }
  parts.push_back(pretty.substr(start, i - start));
  std::erase_if(parts, [](std::string_view p) {
    return p.empty() || p == "{anonymous}" || p == "(anonymous namespace)";
  });
  if (parts.empty()) return "system";
  if (parts.size() == 1) return std::string(parts[0]);
  // For example, "a::b::f" splits into {a, b, f} and becomes "b.f".
  std::string name(parts[parts.size() - 2]);
  name += '.';
  name += parts.back();
  return name;
}

void missingResource(const std::string& typeName) {
  Fatalf("korrin: resource *{} does not exist", shortTypeName(typeName));
}

void noEventRegistry() { Fatal("korrin: events used on a world that was not created by korrin.New"); }

}  // namespace detail

void Hierarchy::InitParam(ecs::World& world) {
  world_ = &world;
  const ecs::ComponentId childOf = ecs::World::ChildOfId();
  // The filter matches entities that hold the ChildOf component, passed as a one-element span.
  children_ = world.RegisterFilter(std::span<const ecs::ComponentId>(&childOf, 1));
}

std::vector<Entity> Hierarchy::Children(Entity parent) const {
  std::vector<Entity> out;
  EachChild(parent, [&](Entity c) { out.push_back(c); });
  return out;
}

Entity Hierarchy::Root(Entity e) const {
  for (;;) {
    const auto [p, ok] = Parent(e);
    // An entity without a parent is its own root.
    if (!ok) return e;
    e = p;
  }
}

}  // namespace korrin
