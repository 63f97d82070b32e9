// Reading the wardrobe file. The JSON is decoded in full into plain records first, so a value of
// the wrong type fails before any garment or texture is loaded.
#include "character/wardrobe.h"

#include <algorithm>
#include <limits>

#include "korrin/asset/read_json.h"
#include "korrin/base/read_file.h"

namespace character {

namespace {

using korrin::Error;
using korrin::Fail;
using korrin::Result;
using korrin::asset::Json;

// ---- The file's records -------------------------------------------------------------------------

struct skinFile {
  std::string name, path;
};

struct itemFile {
  std::string name, path;
  std::vector<std::string> hides, covers;
  std::vector<int> skinMeshes;
};

struct lookFile {
  std::string name;
  // Per slot: absent (leave), null (take off) or an item name.
  std::array<std::optional<std::optional<std::string>>, SlotCount> wear;
};

struct bodyFile {
  std::string name, model;
  std::vector<int> skinMeshes, faceMeshes;
  std::map<std::string, std::vector<int>> regions, underwear;
  std::vector<skinFile> skins;
  std::array<std::vector<itemFile>, SlotCount> slots;
  std::vector<lookFile> looks;
};

// ---- A small reader with the field rules of the game's JSON files -------------------------------
// Keys match a field exactly or without regard to ASCII case (the last such key in the document
// wins), unknown keys are skipped, missing fields and nulls stay zero.

Error typeError(const std::string& where, std::string_view want, const Json& got) {
  return korrin::Errorf("json: {}: want {}, got {}", where, want, got.type_name());
}

bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

korrin::Status readString(const Json& v, const std::string& where, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return Fail(typeError(where, "a string", v));
  out = v.get<std::string>();
  return {};
}

korrin::Status readInt(const Json& v, const std::string& where, int& out) {
  if (v.is_null()) return {};
  if (v.is_number_integer()) {
    const bool fits = v.is_number_unsigned()
                          ? v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                          : v.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                v.get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (fits) {
      out = static_cast<int>(v.get<std::int64_t>());
      return {};
    }
    return Fail(korrin::Errorf("json: {}: {} does not fit a mesh index", where, v.dump()));
  }
  return Fail(typeError(where, "an integer", v));
}

// An array decoded element by element with `read`.
template <typename T, typename F>
korrin::Status readArray(const Json& v, const std::string& where, std::vector<T>& out, F read) {
  out.clear();
  if (v.is_null()) return {};
  if (!v.is_array()) return Fail(typeError(where, "an array", v));
  out.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (auto st = read(v[i], fmt::format("{}[{}]", where, i), out[i]); !st) return st;
  }
  return {};
}

korrin::Status readInts(const Json& v, const std::string& where, std::vector<int>& out) {
  return readArray(v, where, out, readInt);
}

korrin::Status readStrings(const Json& v, const std::string& where, std::vector<std::string>& out) {
  return readArray(v, where, out, readString);
}

// An object of name → list of mesh indices; repeated fields merge into the same map.
korrin::Status readIntMap(const Json& v, const std::string& where,
                          std::map<std::string, std::vector<int>>& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return Fail(typeError(where, "an object", v));
  for (const auto& [key, list] : v.items()) {
    if (auto st = readInts(list, fmt::format("{}.{}", where, key), out[key]); !st) return st;
  }
  return {};
}

// The value of the last member named exactly `key` (a document keeps repeated keys; the later one
// wins, as for every other field), or null.
const Json* lastMember(const Json& object, std::string_view key) {
  const Json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) found = &it.value();
  }
  return found;
}

// Checks that `v` is an object (or null) and calls `each(key, value)` for its fields in document
// order, so later keys override earlier ones.
template <typename F>
korrin::Status readObject(const Json& v, const std::string& where, F each) {
  if (v.is_null()) return {};
  if (!v.is_object()) return Fail(typeError(where, "an object", v));
  for (const auto& [key, value] : v.items()) {
    if (auto st = each(key, value); !st) return st;
  }
  return {};
}

korrin::Status readSkin(const Json& v, const std::string& where, skinFile& out) {
  return readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (sameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (sameFolded(key, "path")) return readString(value, where + ".path", out.path);
    return {};
  });
}

korrin::Status readItem(const Json& v, const std::string& where, itemFile& out) {
  return readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (sameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (sameFolded(key, "path")) return readString(value, where + ".path", out.path);
    if (sameFolded(key, "hides")) return readStrings(value, where + ".hides", out.hides);
    if (sameFolded(key, "covers")) return readStrings(value, where + ".covers", out.covers);
    if (sameFolded(key, "skinMeshes")) return readInts(value, where + ".skinMeshes", out.skinMeshes);
    return {};
  });
}

korrin::Status readLook(const Json& v, const std::string& where, lookFile& out) {
  return readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (sameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (!sameFolded(key, "wear")) return {};
    out.wear = {};
    if (value.is_null()) return {};
    if (!value.is_object()) return Fail(typeError(where + ".wear", "an object", value));
    // Slots are found by their exact key; other keys are ignored.
    for (std::size_t s = 0; s < std::size_t(SlotCount); ++s) {
      const Json* it = lastMember(value, slotKeys[s]);
      if (it == nullptr) continue;
      if (it->is_null()) {
        out.wear[s] = std::optional<std::string>();
      } else if (it->is_string()) {
        out.wear[s] = std::optional<std::string>(it->get<std::string>());
      } else {
        return Fail(typeError(fmt::format("{}.wear.{}", where, slotKeys[s]), "a string or null", *it));
      }
    }
    return {};
  });
}

korrin::Status readSlots(const Json& v, const std::string& where,
                         std::array<std::vector<itemFile>, SlotCount>& out) {
  out = {};
  if (v.is_null()) return {};
  if (!v.is_object()) return Fail(typeError(where, "an object", v));
  for (std::size_t s = 0; s < std::size_t(SlotCount); ++s) {
    const Json* it = lastMember(v, slotKeys[s]);
    if (it == nullptr) continue;
    if (auto st = readArray(*it, fmt::format("{}.{}", where, slotKeys[s]), out[s], readItem); !st) return st;
  }
  return {};
}

korrin::Status readBody(const Json& v, const std::string& where, bodyFile& out) {
  return readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (sameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (sameFolded(key, "model")) return readString(value, where + ".model", out.model);
    if (sameFolded(key, "skinMeshes")) return readInts(value, where + ".skinMeshes", out.skinMeshes);
    if (sameFolded(key, "faceMeshes")) return readInts(value, where + ".faceMeshes", out.faceMeshes);
    if (sameFolded(key, "regions")) return readIntMap(value, where + ".regions", out.regions);
    if (sameFolded(key, "underwear")) return readIntMap(value, where + ".underwear", out.underwear);
    if (sameFolded(key, "skins")) return readArray(value, where + ".skins", out.skins, readSkin);
    if (sameFolded(key, "slots")) return readSlots(value, where + ".slots", out.slots);
    if (sameFolded(key, "looks")) return readArray(value, where + ".looks", out.looks, readLook);
    return {};
  });
}

Result<std::vector<bodyFile>> parseWardrobe(const std::string& text) {
  auto doc = korrin::asset::ParseJSON(text);
  if (!doc) return Fail(doc.error());
  std::vector<bodyFile> bodies;
  auto st =
      readObject(doc->Root(), "wardrobe", [&](const std::string& key, const Json& value) -> korrin::Status {
        if (sameFolded(key, "bodies")) return readArray(value, "bodies", bodies, readBody);
        return {};
      });
  if (!st) return Fail(st.error());
  // A wardrobe without bodies would let the game start with nothing for anyone to wear.
  if (bodies.empty()) return Fail(Error("json: bodies: the wardrobe lists no bodies"));
  return bodies;
}

}  // namespace

Result<Wardrobe> loadWardrobe(std::string_view path, std::span<const Model> models,
                              const korrin::asset::Settings* settings,
                              korrin::asset::Loader<korrin::render::Model>& modelLoader,
                              korrin::asset::Loader<korrin::render::Texture>& textureLoader) {
  const std::string root = settings == nullptr || settings->Root.empty() ? "assets" : settings->Root;
  auto text = korrin::ReadFile(korrin::asset::cleanPath(root + "/" + std::string(path)));
  if (!text) return Fail(text.error());
  auto file = parseWardrobe(*text);
  if (!file) return Fail(korrin::Wrapf(file.error(), "{}", path));

  Wardrobe w;
  w.Bodies.resize(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    BodyWardrobe& body = w.Bodies[i];
    for (const bodyFile& entry : *file) {
      if (entry.model != models[i].Path) continue;
      body.AssetID = assetref::ForPath(entry.model);
      body.Name = entry.name;
      body.SkinMeshes = entry.skinMeshes;
      body.Regions = entry.regions;
      body.Underwear = entry.underwear;
      body.FaceMeshes = entry.faceMeshes;
      for (const skinFile& skin : entry.skins)
        body.Tones.push_back({assetref::ForPath(skin.path), skin.name, textureLoader.MustLoad(skin.path)});
      for (std::size_t s = 0; s < std::size_t(SlotCount); ++s) {
        for (const itemFile& f : entry.slots[s]) {
          Item item{assetref::ForPath(f.path),
                    f.name,
                    modelLoader.MustLoad(f.path),
                    f.hides,
                    f.covers,
                    f.skinMeshes,
                    std::nullopt};
          if (static_cast<Slot>(s) == Slot::Face) {
            item.unlined.emplace();
            if (const auto* m = modelLoader.Get(item.Model)) {
              for (int mesh = 0; mesh < static_cast<int>(m->Raw.meshes.size()); ++mesh) {
                const bool skin =
                    std::find(f.skinMeshes.begin(), f.skinMeshes.end(), mesh) != f.skinMeshes.end();
                (*item.unlined)[mesh] = !skin;
              }
            }
          }
          body.Items[s].push_back(std::move(item));
        }
      }
      for (const lookFile& f : entry.looks) {
        Look look{f.name, {}};
        for (std::size_t s = 0; s < std::size_t(SlotCount); ++s) {
          if (!f.wear[s].has_value()) continue;
          const std::optional<std::string>& name = *f.wear[s];
          if (!name.has_value()) {
            look.wear[s] = -1;
            continue;
          }
          const int found = w.Find(static_cast<int>(i), static_cast<Slot>(s), *name);
          if (found < 0)
            return Fail(korrin::Errorf("{}: {}'s {} look wears {}, which it hasn't got", path, body.Name,
                                       f.name, korrin::Quote(*name)));
          look.wear[s] = found + 1;
        }
        body.Looks.push_back(std::move(look));
      }
    }
  }
  return w;
}

}  // namespace character
