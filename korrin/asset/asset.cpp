/*
 * Supplies the asset module's out-of-line parts: the plugin that publishes the asset root, the
 * lexical path cleaning and joining that loaders key shared copies by, and two helpers, one
 * stopping the program when a type has no loader and one turning a failed stat into an error.
 */
#include "korrin/asset/asset.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace korrin::asset {

namespace {
constexpr std::string_view kDefaultRoot = "assets";
}

void Plugin::Build(App& app) {
  app.InsertResource(Settings{Root.empty() ? std::string(kDefaultRoot) : Root});
}

// For example "a/./b//../../../c" drops "." and the empty element, cancels b and a, keeps the
// third ".." and gives "../c"; "/../x" gives "/x".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t dotdots = 0;  // leading ".." elements of a relative path, which nothing can cancel
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view elem = path.substr(at, end - at);
    at = end + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // Only elements after the leading ".." run can be cancelled; a leading ".." is dropped at
      // the root.
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string resolvePath(std::string_view root, std::string_view cleaned) {
  // An absolute cleaned path ignores the root entirely.
  if (!cleaned.empty() && cleaned.front() == '/') return std::string(cleaned);
  std::string joined(root.empty() ? kDefaultRoot : root);
  joined += '/';
  joined += cleaned;
  return cleanPath(joined);
}

namespace detail {

void noLoader(const std::string& typeName) {
  Fatalf("asset: no loader registered for {}; add the plugin that provides it",
         korrin::detail::shortTypeName(typeName));
}

std::optional<Error> statError(const std::string& full) {
  struct stat info {};
  // Returns nothing when stat succeeds; errno is read right after the failing call, before
  // anything can change it.
  if (::stat(full.c_str(), &info) == 0) return std::nullopt;
  const std::error_code ec(errno, std::generic_category());
  return Error::WithDetail(fmt::format("stat {}: {}", Printable(full), ec.message()), ec);
}

}  // namespace detail

}  // namespace korrin::asset
