// glTF/.glb files into flat records over RapidJSON's tree. Nothing here trusts the file: every
// member is checked for its JSON type, every index for its range when it is used, every length
// against the bytes it names.
#include "korrin/platform/gltf_doc.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "korrin/platform/assets_internal.h"

namespace rl::gltf {

using korrin::Errorf;
using korrin::Fail;
using korrin::Status;

using Allocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using Json = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, rapidjson::CrtAllocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, Allocator>;

// The parse's memory. It outlives a parse so that loading a character's model and then its clips,
// file after file, reuses pages already mapped instead of handing them back to the kernel and
// faulting them in again: the file's bytes, the JSON tree (all in one block sized from the last
// parse) and bytes decoded from data URIs or read from files beside the model.
struct Arena {
  std::vector<unsigned char> file;
  std::unique_ptr<char[]> pool;
  std::size_t poolSize = 0;
  std::optional<Allocator> allocator;
  std::optional<Json> json;
  std::vector<std::vector<unsigned char>> owned;
  std::size_t ownedUsed = 0;

  void reset() {
    json.reset();
    if (allocator) {
      // Next time the whole tree fits in the first block.
      const std::size_t used = allocator->Capacity();
      allocator.reset();
      if (used > poolSize) {
        poolSize = used + used / 4;
        pool = std::make_unique_for_overwrite<char[]>(poolSize);
      }
    }
    ownedUsed = 0;
  }
  std::vector<unsigned char>& nextOwned() {
    if (ownedUsed == owned.size()) owned.emplace_back();
    std::vector<unsigned char>& v = owned[ownedUsed++];
    v.clear();
    return v;
  }
};

Document::Document() : arena(std::make_unique<Arena>()) {}
Document::~Document() = default;

void Document::clear() {
  buffers.clear(), bufferViews.clear(), accessors.clear(), nodes.clear(), meshes.clear();
  primitives.clear(), skins.clear(), materials.clear(), textures.clear(), images.clear();
  animations.clear(), channels.clear(), samplers.clear(), ints.clear();
  arena->reset();
}

std::size_t Document::retainedBytes() const {
  std::size_t n = arena->file.capacity() + arena->poolSize;
  for (const auto& v : arena->owned) n += v.capacity();
  return n;
}

std::vector<unsigned char>& fileBytes(Document& doc) { return doc.arena->file; }

namespace {

// What the JSON text holds, found in one pass before it is parsed: whether it nests arrays and
// objects deeper than kMaxJsonDepth, so that RapidJSON's recursive parser (faster than its
// iterative one) can never run out of stack (no glTF file nests that deep), and its entries (array
// items and object members at every depth), which bound what the parsed tree and the records built
// from it take. Strings are skipped whole with memchr, as the parser reads them (a quote after an
// odd number of backslashes does not end one). Text the parser would refuse is counted as it comes.
struct JsonShape {
  bool shallow = true;
  std::uint64_t entries = 0;
  std::string_view widest;  // the top-level member whose value holds the most entries
  std::uint64_t widestEntries = 0;
};

JsonShape shapeOf(std::span<const unsigned char> text) {
  JsonShape shape;
  int depth = 0;
  bool opened = false;  // the last token opened an array or object: what comes next, but a close, is an entry
  bool memberName = false;  // the next string names a top-level member
  std::optional<std::string_view> member;
  std::uint64_t memberFrom = 0;  // entries before the member's value
  auto endMember = [&] {
    if (member && shape.entries - memberFrom > shape.widestEntries) {
      shape.widest = *member;
      shape.widestEntries = shape.entries - memberFrom;
    }
  };
  auto entry = [&] {
    if (depth == 1) endMember();
    ++shape.entries;
    memberName = depth == 1;
  };
  const unsigned char* p = text.data();
  const unsigned char* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p++;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (opened) {
      opened = false;
      if (c != ']' && c != '}') entry();
    }
    if (c == '"') {
      const unsigned char* from = p;
      for (;;) {
        p = static_cast<const unsigned char*>(std::memchr(p, '"', std::size_t(end - p)));
        if (p == nullptr) return shape;  // an open string: the parser reports it
        // A quote ends the string unless an odd number of backslashes stands before it.
        std::size_t slashes = 0;
        while (p - slashes > text.data() && p[-1 - std::ptrdiff_t(slashes)] == '\\') ++slashes;
        ++p;
        if (slashes % 2 == 0) break;
      }
      if (memberName) {
        member = std::string_view(reinterpret_cast<const char*>(from), std::size_t(p - 1 - from));
        memberFrom = shape.entries;
        memberName = false;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        shape.shallow = false;
        return shape;
      }
      opened = true;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',') {
      entry();
    }
  }
  endMember();
  return shape;
}

// Base64 as data URIs carry it; false on any other character or a bad length.
bool decodeBase64(std::string_view text, std::vector<unsigned char>& out) {
  static constexpr auto kTable = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(digits[i])] = static_cast<signed char>(i);
    return t;
  }();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return false;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    const int d = kTable[c];
    if (d < 0) return false;
    acc = (acc << 6) | std::uint32_t(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(acc >> bits));
    }
  }
  return true;
}

// The path a relative URI names inside `folder`, percent-decoded; nullopt when the URI leaves the
// folder (absolute, a scheme, or more ".." than folders above it) or decodes to a NUL.
std::optional<std::string> pathInFolder(std::string_view uri, const std::string& folder) {
  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      c = static_cast<char>(std::stoi(std::string(uri.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
    if (c == '\0' || c == '\\') return std::nullopt;
    path += c;
  }
  if (path.empty() || path.front() == '/') return std::nullopt;
  // A scheme ("http:", "file:") names no file of ours.
  if (const std::size_t colon = path.find(':'); colon != std::string::npos && path.find('/') > colon)
    return std::nullopt;
  int depth = 0;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view part(path.data() + start, slash - start);
    if (part == "..") {
      if (--depth < 0) return std::nullopt;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return folder.empty() ? path : folder + "/" + path;
}

// The absolute path with every link followed and no "." or ".." left; nullopt when some part of it
// does not exist.
std::optional<std::string> resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real == nullptr) return std::nullopt;
  return std::string(real.get());
}

// The file a URI (not a data URI) names, as it is read: the path every link resolves to, which must
// lie inside the model's folder. Nullopt with `why` said otherwise.
std::optional<std::string> fileOfUri(std::string_view uri, const std::string& file, std::string& why) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  const auto path = pathInFolder(uri, folder);
  if (!path) {
    why = "the URI leaves the model's folder";
    return std::nullopt;
  }
  // The text stays inside the folder, but a link inside it may point anywhere: the file is read by
  // the path every link resolves to, and only when that lies under the folder's own resolved path.
  const auto real = resolvedPath(*path);
  if (!real) {
    std::vector<unsigned char> none;
    auto s = korrin::ReadFileInto(*path, none);  // for the system's reason, which names the path
    why = s ? "the file cannot be resolved" : s.error().Text();
    return std::nullopt;
  }
  const auto realFolder = resolvedPath(folder.empty() ? "." : folder);
  if (!realFolder || !real->starts_with(realFolder->ends_with('/') ? *realFolder : *realFolder + "/")) {
    why = "the URI leaves the model's folder";
    return std::nullopt;
  }
  return real;
}

// A data URI's bytes into `out`; false with `why` said when it holds none.
bool dataUriBytes(std::string_view uri, std::vector<unsigned char>& out, std::string& why) {
  const std::size_t comma = uri.find(',');
  if (comma == std::string_view::npos || !uri.substr(0, comma).ends_with(";base64")) {
    why = "a data URI must be base64";
    return false;
  }
  if (!decodeBase64(uri.substr(comma + 1), out)) {
    why = "the data URI is not valid base64";
    return false;
  }
  return true;
}

// The file `real` (as fileOfUri gave it) into `out` when it holds at most `limit` bytes, its size
// charged to `tally` (when given) before it is read. False with `why` said otherwise; `charge`
// (when given) receives the tally's answer, an error when it refuses the file.
bool readUriFile(const std::string& real, std::vector<unsigned char>& out, std::string& why,
                 std::uint64_t limit, LoadTally* tally, korrin::Status* charge) {
  if (auto s = ChargeRead(tally, real, limit); !s) {
    why = s.error().Text();
    if (charge != nullptr) *charge = s;
    return false;
  }
  if (auto s = korrin::ReadFileInto(real, out, nullptr, limit); !s) {
    why = s.error().Text();
    return false;
  }
  return true;
}

// The bytes a URI names into `out`: a data URI's, or a regular file's inside the model's folder
// (readUriFile). False with `why` said otherwise.
bool resolveUri(std::string_view uri, const std::string& file, std::vector<unsigned char>& out,
                std::string& why, std::uint64_t limit, LoadTally* tally, korrin::Status* charge) {
  out.clear();
  if (uri.starts_with("data:")) return dataUriBytes(uri, out, why);
  const auto real = fileOfUri(uri, file, why);
  return real && readUriFile(*real, out, why, limit, tally, charge);
}

class Parser {
 public:
  Parser(const std::string& file, Document& doc, LoadTally* tally) : file_(file), doc_(doc), tally_(tally) {}

  Status parse(bool binary) {
    Arena& arena = *doc_.arena;
    // The JSON is parsed in place (its strings stay where they are), ended by a NUL written after it.
    arena.file.push_back(0);
    std::span<const unsigned char> bytes(arena.file.data(), arena.file.size() - 1);
    std::span<const unsigned char> json = bytes, bin;
    bool hasBin = false;
    if (binary) {
      if (auto s = chunks(bytes, json, bin, hasBin); !s) return s;
    }
    const JsonShape shape = shapeOf(json);
    if (!shape.shallow)
      return Fail(
          Errorf("{}: the JSON nests deeper than {} levels: the file is malformed", file_, kMaxJsonDepth));
    // Charged before the tree is built; a file loaded alone answers to the start-up budget alone.
    LoadTally alone;
    if (auto s = (tally_ != nullptr ? *tally_ : alone)
                     .Parse(fmt::format("{}: its {} JSON entries ({} in {})", file_, shape.entries,
                                        shape.widestEntries, korrin::Shown(shape.widest)),
                            shape.entries);
        !s)
      return s;
    // A first guess at the tree's size from the text's; after a parse the block fits the tree.
    if (arena.poolSize < json.size() * 3 + 4096) {
      arena.poolSize = json.size() * 3 + 4096;
      arena.pool = std::make_unique_for_overwrite<char[]>(arena.poolSize);
    }
    arena.allocator.emplace(arena.pool.get(), arena.poolSize);
    arena.json.emplace(&*arena.allocator);
    Json& root = *arena.json;
    char* text = reinterpret_cast<char*>(arena.file.data() + (json.data() - arena.file.data()));
    text[json.size()] = '\0';
    root.ParseInsitu<rapidjson::kParseDefaultFlags>(text);
    if (root.HasParseError())
      return Fail(Errorf("{}: the JSON is malformed at byte {}: {}", file_, root.GetErrorOffset(),
                         rapidjson::GetParseError_En(root.GetParseError())));
    if (!root.IsObject()) return Fail(Errorf("{}: the JSON is not an object: not a glTF file", file_));
    if (auto s =
            each(root, "buffers", [&](const Value& v, std::size_t i) { return buffer(v, i, bin, hasBin); });
        !s)
      return s;
    if (auto s = each(root, "bufferViews", [&](const Value& v, std::size_t i) { return bufferView(v, i); });
        !s)
      return s;
    if (auto s = each(root, "accessors", [&](const Value& v, std::size_t i) { return accessor(v, i); }); !s)
      return s;
    if (auto s = each(root, "nodes", [&](const Value& v, std::size_t i) { return node(v, i); }); !s) return s;
    if (auto s = each(root, "meshes", [&](const Value& v, std::size_t i) { return mesh(v, i); }); !s)
      return s;
    if (auto s = each(root, "skins", [&](const Value& v, std::size_t i) { return skin(v, i); }); !s) return s;
    if (auto s = each(root, "materials", [&](const Value& v, std::size_t i) { return material(v, i); }); !s)
      return s;
    if (auto s = each(root, "textures",
                      [&](const Value& v, std::size_t i) {
                        Texture& t = doc_.textures.emplace_back();
                        return index(v, "source", t.source, "texture", i);
                      });
        !s)
      return s;
    if (auto s = each(root, "images", [&](const Value& v, std::size_t i) { return image(v, i); }); !s)
      return s;
    return each(root, "animations", [&](const Value& v, std::size_t i) { return animation(v, i); });
  }

 private:
  // The JSON and BIN chunks of a .glb.
  Status chunks(std::span<const unsigned char> bytes, std::span<const unsigned char>& json,
                std::span<const unsigned char>& bin, bool& hasBin) const {
    auto u32 = [&](std::size_t at) {
      std::uint32_t v;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0)
      return Fail(Errorf("{}: not a .glb file (no glTF header)", file_));
    if (u32(4) != 2) return Fail(Errorf("{}: .glb version {} is not supported (2 is)", file_, u32(4)));
    if (u32(8) > bytes.size())
      return Fail(Errorf("{}: the header claims {} bytes but the file has {}: the file is truncated", file_,
                         u32(8), bytes.size()));
    bytes = bytes.first(u32(8));
    if (bytes.size() < 20)
      return Fail(Errorf("{}: the header claims too few bytes: the file is malformed", file_));
    const std::size_t jsonLength = u32(12);
    if (u32(16) != 0x4E4F534A)
      return Fail(Errorf("{}: the first chunk is not JSON: the file is malformed", file_));
    if (jsonLength > bytes.size() - 20)
      return Fail(
          Errorf("{}: the JSON chunk reaches past the end of the file: the file is truncated", file_));
    json = bytes.subspan(20, jsonLength);
    const std::size_t next = 20 + jsonLength;
    if (bytes.size() - next >= 8) {
      const std::size_t binLength = u32(next);
      if (u32(next + 4) == 0x004E4942) {
        if (binLength > bytes.size() - next - 8)
          return Fail(
              Errorf("{}: the BIN chunk reaches past the end of the file: the file is truncated", file_));
        bin = bytes.subspan(next + 8, binLength);
        hasBin = true;
      }
    }
    return {};
  }

  template <typename F>
  Status each(const Value& root, const char* key, F&& f) {
    const auto it = root.FindMember(key);
    if (it == root.MemberEnd()) return {};
    if (!it->value.IsArray()) return Fail(Errorf("{}: \"{}\" is not an array", file_, key));
    std::size_t i = 0;
    for (const Value& v : it->value.GetArray()) {
      if (!v.IsObject()) return Fail(Errorf("{}: {} entry {} is not an object", file_, key, i));
      if (auto s = f(v, i); !s) return s;
      ++i;
    }
    return {};
  }

  static const Value* find(const Value& obj, const char* key) {
    const auto it = obj.FindMember(key);
    return it == obj.MemberEnd() ? nullptr : &it->value;
  }

  Status wrong(const char* what, std::size_t i, const char* key, const char* expected) const {
    return Fail(Errorf("{}: {} {} has a \"{}\" that is not {}", file_, what, i, key, expected));
  }

  // An index into another array (−1 when absent); a range check comes where it is used.
  Status index(const Value& obj, const char* key, int& out, const char* what, std::size_t i) const {
    const Value* v = find(obj, key);
    if (v == nullptr) return {};
    if (!v->IsUint() || v->GetUint() > std::uint32_t(INT32_MAX)) return wrong(what, i, key, "an index");
    out = int(v->GetUint());
    return {};
  }
  Status size(const Value& obj, const char* key, std::size_t& out, const char* what, std::size_t i,
              bool required) const {
    const Value* v = find(obj, key);
    if (v == nullptr) return required ? wrong(what, i, key, "given") : Status{};
    if (!v->IsUint64()) return wrong(what, i, key, "a whole number");
    out = std::size_t(v->GetUint64());
    return {};
  }
  Status number(const Value& obj, const char* key, float& out, const char* what, std::size_t i) const {
    const Value* v = find(obj, key);
    if (v == nullptr) return {};
    if (!v->IsNumber()) return wrong(what, i, key, "a number");
    out = float(v->GetDouble());
    return {};
  }
  Status numbers(const Value& obj, const char* key, float* out, unsigned n, bool& found, const char* what,
                 std::size_t i) const {
    const Value* v = find(obj, key);
    if (v == nullptr) return {};
    if (!v->IsArray() || v->Size() != n) return wrong(what, i, key, "an array of the right length");
    for (unsigned k = 0; k < n; ++k) {
      if (!(*v)[k].IsNumber()) return wrong(what, i, key, "an array of numbers");
      out[k] = float((*v)[k].GetDouble());
    }
    found = true;
    return {};
  }
  Status string(const Value& obj, const char* key, std::string_view& out, const char* what,
                std::size_t i) const {
    const Value* v = find(obj, key);
    if (v == nullptr) return {};
    if (!v->IsString()) return wrong(what, i, key, "a string");
    out = std::string_view(v->GetString(), v->GetStringLength());
    return {};
  }
  // An array of indices into the shared pool.
  Status indices(const Value& obj, const char* key, Range& out, const char* what, std::size_t i,
                 bool required) {
    const Value* v = find(obj, key);
    if (v == nullptr) return required ? wrong(what, i, key, "given") : Status{};
    if (!v->IsArray()) return wrong(what, i, key, "an array of indices");
    out.first = std::uint32_t(doc_.ints.size());
    for (const Value& e : v->GetArray()) {
      if (!e.IsUint() || e.GetUint() > std::uint32_t(INT32_MAX))
        return wrong(what, i, key, "an array of indices");
      doc_.ints.push_back(int(e.GetUint()));
    }
    out.count = std::uint32_t(doc_.ints.size() - out.first);
    return {};
  }
  // {"index": n} as materials name textures.
  Status textureRef(const Value& obj, const char* key, int& out, std::size_t i) const {
    const Value* v = find(obj, key);
    if (v == nullptr) return {};
    if (!v->IsObject()) return wrong("material", i, key, "an object");
    return index(*v, "index", out, "material", i);
  }

  Status buffer(const Value& v, std::size_t i, std::span<const unsigned char> bin, bool hasBin) {
    Buffer& b = doc_.buffers.emplace_back();
    std::size_t length = 0;
    if (auto s = size(v, "byteLength", length, "buffer", i, true); !s) return s;
    if (length == 0) return Fail(Errorf("{}: buffer {} has a byteLength of 0", file_, i));
    std::string_view uri;
    if (auto s = string(v, "uri", uri, "buffer", i); !s) return s;
    std::span<const unsigned char> data;
    if (uri.empty()) {
      if (i != 0)
        return Fail(
            Errorf("{}: buffer {} has no URI; only buffer 0 may take the file's BIN chunk", file_, i));
      if (!hasBin)
        return Fail(Errorf("{}: buffer {} has no URI and the file has no BIN chunk for it", file_, i));
      data = bin;
    } else {
      std::string why;
      std::vector<unsigned char>& got = doc_.arena->nextOwned();
      Status charge;
      if (!resolveUri(uri, file_, got, why, korrin::MaxReadBytes, tally_, &charge))
        return Fail(charge ? Errorf("{}: buffer {} {} cannot be read: {}", file_, i, korrin::Shown(uri), why)
                           : Errorf("{}: buffer {}: {}", file_, i, why));
      data = got;
    }
    if (length > data.size())
      return Fail(Errorf("{}: buffer {} has {} bytes of the {} it claims: the file is truncated or malformed",
                         file_, i, data.size(), length));
    b.data = data.first(length);
    return {};
  }

 private:
  // The members of `v` that `on` knows, in one pass (a search per member would cost more than the
  // parse on files with thousands of accessors); `on` gets the name and the value.
  template <typename F>
  static Status members(const Value& v, F&& on) {
    for (const auto& m : v.GetObject()) {
      if (auto s = on(std::string_view(m.name.GetString(), m.name.GetStringLength()), m.value); !s) return s;
    }
    return {};
  }

  Status bufferView(const Value& v, std::size_t i) {
    BufferView& bv = doc_.bufferViews.emplace_back();
    bool hasBuffer = false, hasLength = false;
    auto whole = [&](const Value& x, const char* key, std::size_t& out) -> Status {
      if (!x.IsUint64()) return wrong("buffer view", i, key, "a whole number");
      out = std::size_t(x.GetUint64());
      return {};
    };
    if (auto s = members(v,
                         [&](std::string_view name, const Value& x) -> Status {
                           if (name == "buffer") {
                             if (!x.IsUint() || x.GetUint() > std::uint32_t(INT32_MAX))
                               return wrong("buffer view", i, "buffer", "an index");
                             bv.buffer = int(x.GetUint());
                             hasBuffer = true;
                           } else if (name == "byteOffset") {
                             return whole(x, "byteOffset", bv.byteOffset);
                           } else if (name == "byteLength") {
                             hasLength = true;
                             return whole(x, "byteLength", bv.byteLength);
                           } else if (name == "byteStride") {
                             return whole(x, "byteStride", bv.byteStride);
                           }
                           return {};
                         });
        !s)
      return s;
    if (!hasBuffer) return wrong("buffer view", i, "buffer", "given");
    if (!hasLength) return wrong("buffer view", i, "byteLength", "given");
    return {};
  }

  Status accessor(const Value& v, std::size_t i) {
    Accessor& a = doc_.accessors.emplace_back();
    bool hasType = false, hasCount = false;
    a.componentType = -1;
    if (auto s = members(v,
                         [&](std::string_view name, const Value& x) -> Status {
                           if (name == "bufferView") {
                             if (!x.IsUint() || x.GetUint() > std::uint32_t(INT32_MAX))
                               return wrong("accessor", i, "bufferView", "an index");
                             a.bufferView = int(x.GetUint());
                           } else if (name == "byteOffset") {
                             if (!x.IsUint64()) return wrong("accessor", i, "byteOffset", "a whole number");
                             a.byteOffset = std::size_t(x.GetUint64());
                           } else if (name == "componentType") {
                             if (!x.IsInt()) return wrong("accessor", i, "componentType", "a component type");
                             a.componentType = x.GetInt();
                           } else if (name == "count") {
                             if (!x.IsUint64()) return wrong("accessor", i, "count", "a whole number");
                             a.count = std::size_t(x.GetUint64());
                             hasCount = true;
                           } else if (name == "normalized") {
                             if (!x.IsBool()) return wrong("accessor", i, "normalized", "true or false");
                             a.normalized = x.GetBool();
                           } else if (name == "type") {
                             if (!x.IsString()) return wrong("accessor", i, "type", "an accessor type");
                             const std::string_view type(x.GetString(), x.GetStringLength());
                             static constexpr std::pair<std::string_view, int> kTypes[] = {
                                 {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                                 {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
                             for (const auto& [n, comps] : kTypes) {
                               if (type == n) {
                                 a.comps = comps;
                                 a.matrix = n.starts_with("MAT");
                               }
                             }
                             hasType = true;
                           } else if (name == "sparse") {
                             a.sparse = true;
                           }
                           return {};
                         });
        !s)
      return s;
    if (a.componentType == -1) return wrong("accessor", i, "componentType", "given");
    if (!hasCount) return wrong("accessor", i, "count", "given");
    if (!hasType || a.comps == 0) return wrong("accessor", i, "type", "an accessor type");
    return {};
  }

  Status node(const Value& v, std::size_t i) {
    Node& n = doc_.nodes.emplace_back();
    if (auto s = string(v, "name", n.name, "node", i); !s) return s;
    if (auto s = index(v, "mesh", n.mesh, "node", i); !s) return s;
    if (auto s = index(v, "skin", n.skin, "node", i); !s) return s;
    if (auto s = indices(v, "children", n.children, "node", i, false); !s) return s;
    if (auto s = numbers(v, "matrix", n.matrix, 16, n.hasMatrix, "node", i); !s) return s;
    if (auto s = numbers(v, "translation", n.translation, 3, n.hasTranslation, "node", i); !s) return s;
    if (auto s = numbers(v, "rotation", n.rotation, 4, n.hasRotation, "node", i); !s) return s;
    return numbers(v, "scale", n.scale, 3, n.hasScale, "node", i);
  }

  Status mesh(const Value& v, std::size_t i) {
    Mesh& m = doc_.meshes.emplace_back();
    m.primitives.first = std::uint32_t(doc_.primitives.size());
    const Value* prims = find(v, "primitives");
    if (prims == nullptr || !prims->IsArray()) return wrong("mesh", i, "primitives", "an array");
    for (const Value& p : prims->GetArray()) {
      if (!p.IsObject()) return wrong("mesh", i, "primitives", "an array of objects");
      Primitive& prim = doc_.primitives.emplace_back();
      const Value* attrs = find(p, "attributes");
      if (attrs == nullptr || !attrs->IsObject()) return wrong("mesh", i, "attributes", "an object");
      static constexpr std::string_view kNames[kAttributeCount] = {"POSITION", "NORMAL",   "TEXCOORD_0",
                                                                   "COLOR_0",  "JOINTS_0", "WEIGHTS_0"};
      for (const auto& member : attrs->GetObject()) {
        const std::string_view name(member.name.GetString(), member.name.GetStringLength());
        for (int k = 0; k < kAttributeCount; ++k) {
          if (name != kNames[k]) continue;
          if (!member.value.IsUint() || member.value.GetUint() > std::uint32_t(INT32_MAX))
            return wrong("mesh", i, kNames[k].data(), "an index");
          prim.attributes[k] = int(member.value.GetUint());
        }
      }
      if (auto s = index(p, "indices", prim.indices, "mesh", i); !s) return s;
      if (auto s = index(p, "material", prim.material, "mesh", i); !s) return s;
      if (auto s = index(p, "mode", prim.mode, "mesh", i); !s) return s;
    }
    m.primitives.count = std::uint32_t(doc_.primitives.size() - m.primitives.first);
    return {};
  }

  Status skin(const Value& v, std::size_t i) {
    Skin& s = doc_.skins.emplace_back();
    if (auto st = indices(v, "joints", s.joints, "skin", i, true); !st) return st;
    return index(v, "inverseBindMatrices", s.inverseBindMatrices, "skin", i);
  }

  Status material(const Value& v, std::size_t i) {
    Material& m = doc_.materials.emplace_back();
    bool found = false;
    if (const Value* pbr = find(v, "pbrMetallicRoughness")) {
      if (!pbr->IsObject()) return wrong("material", i, "pbrMetallicRoughness", "an object");
      if (auto s = numbers(*pbr, "baseColorFactor", m.baseColorFactor, 4, found, "material", i); !s) return s;
      if (auto s = number(*pbr, "metallicFactor", m.metallicFactor, "material", i); !s) return s;
      if (auto s = number(*pbr, "roughnessFactor", m.roughnessFactor, "material", i); !s) return s;
      if (auto s = textureRef(*pbr, "baseColorTexture", m.baseColorTexture, i); !s) return s;
    }
    if (auto s = numbers(v, "emissiveFactor", m.emissiveFactor, 3, found, "material", i); !s) return s;
    return textureRef(v, "emissiveTexture", m.emissiveTexture, i);
  }

  Status image(const Value& v, std::size_t i) {
    Image& img = doc_.images.emplace_back();
    if (auto s = index(v, "bufferView", img.bufferView, "image", i); !s) return s;
    return string(v, "uri", img.uri, "image", i);
  }

  Status animation(const Value& v, std::size_t i) {
    Animation& a = doc_.animations.emplace_back();
    if (auto s = string(v, "name", a.name, "animation", i); !s) return s;
    a.samplers.first = std::uint32_t(doc_.samplers.size());
    const Value* samplers = find(v, "samplers");
    if (samplers == nullptr || !samplers->IsArray()) return wrong("animation", i, "samplers", "an array");
    for (const Value& s : samplers->GetArray()) {
      if (!s.IsObject()) return wrong("animation", i, "samplers", "an array of objects");
      Sampler& sm = doc_.samplers.emplace_back();
      if (!find(s, "input") || !find(s, "output")) return wrong("animation", i, "samplers", "complete");
      if (auto st = index(s, "input", sm.input, "animation", i); !st) return st;
      if (auto st = index(s, "output", sm.output, "animation", i); !st) return st;
      std::string_view interpolation;
      if (auto st = string(s, "interpolation", interpolation, "animation", i); !st) return st;
      if (interpolation == "STEP") sm.interpolation = kStep;
      if (interpolation == "CUBICSPLINE") sm.interpolation = kCubicSpline;
    }
    a.samplers.count = std::uint32_t(doc_.samplers.size() - a.samplers.first);
    a.channels.first = std::uint32_t(doc_.channels.size());
    const Value* channels = find(v, "channels");
    if (channels == nullptr || !channels->IsArray()) return wrong("animation", i, "channels", "an array");
    for (const Value& c : channels->GetArray()) {
      if (!c.IsObject()) return wrong("animation", i, "channels", "an array of objects");
      Channel& ch = doc_.channels.emplace_back();
      if (!find(c, "sampler")) return wrong("animation", i, "sampler", "given");
      if (auto st = index(c, "sampler", ch.sampler, "animation", i); !st) return st;
      const Value* target = find(c, "target");
      if (target == nullptr || !target->IsObject()) return wrong("animation", i, "target", "an object");
      if (auto st = index(*target, "node", ch.node, "animation", i); !st) return st;
      std::string_view path;
      if (auto st = string(*target, "path", path, "animation", i); !st) return st;
      ch.path = path == "translation" ? kTranslation
                : path == "rotation"  ? kRotation
                : path == "scale"     ? kScale
                                      : kOtherPath;
    }
    a.channels.count = std::uint32_t(doc_.channels.size() - a.channels.first);
    return {};
  }

  const std::string& file_;
  Document& doc_;
  LoadTally* tally_;
};

}  // namespace

korrin::Status parseDocument(const std::string& file, bool binary, Document& doc, LoadTally* tally) {
  return Parser(file, doc, tally).parse(binary);
}

std::optional<std::string> imageFile(const Document& doc, const std::string& file, int image,
                                     std::string& why) {
  const std::string_view uri = doc.images[std::size_t(image)].uri;
  if (uri.starts_with("data:")) return std::string();
  return fileOfUri(uri, file, why);
}

bool imageBytes(const Document& doc, int image, const std::string& real, std::vector<unsigned char>& out,
                std::string& why, LoadTally* tally, korrin::Status* charge) {
  out.clear();
  if (real.empty()) return dataUriBytes(doc.images[std::size_t(image)].uri, out, why);
  return readUriFile(real, out, why, ImageBudget::FileBytes, tally, charge);
}

}  // namespace rl::gltf
