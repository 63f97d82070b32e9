// Reading the wardrobe file. The JSON is decoded in full into plain records first, so a value of
// the wrong type fails before any garment or texture is loaded; the file's budget (`budget` in
// character/wardrobe.h) is checked while it is parsed, so a list past its limit is refused at its
// first entry past it, before the rest is built.
#include "character/wardrobe.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <span>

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
// Keys match a field exactly or without regard to ASCII case (a field named twice in one object is
// refused as the file is parsed), unknown keys are skipped, missing fields and nulls stay zero.

Error typeError(const std::string& where, std::string_view want, const Json& got) {
  return korrin::Errorf("json: {}: want {}, got {}", where, want, got.type_name());
}

using korrin::SameFolded;

// Names and keys as error lines show them (the one rule of every line).
using korrin::Shown;
using korrin::ShownKey;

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

// A list of records (bodies, skins, items, looks): a null in it is no entry, refused as any value of
// the wrong type (read as an empty record, a skin or item would give the loaders the asset folder).
template <typename T, typename F>
korrin::Status readRecords(const Json& v, const std::string& where, std::vector<T>& out, F read) {
  return readArray(v, where, out, [&](const Json& e, const std::string& at, T& x) -> korrin::Status {
    if (e.is_null()) return Fail(typeError(at, "an object", e));
    return read(e, at, x);
  });
}

// A skin or an item names the file it loads: without one the loaders would be given the asset folder.
korrin::Status needsPath(const std::string& where, const std::string& path) {
  if (!path.empty()) return {};
  return Fail(korrin::Errorf("json: {}: \"path\" is missing or empty", where));
}

korrin::Status readInts(const Json& v, const std::string& where, std::vector<int>& out) {
  return readArray(v, where, out, readInt);
}

korrin::Status readStrings(const Json& v, const std::string& where, std::vector<std::string>& out) {
  return readArray(v, where, out, readString);
}

// An object of name → list of mesh indices.
korrin::Status readIntMap(const Json& v, const std::string& where,
                          std::map<std::string, std::vector<int>>& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return Fail(typeError(where, "an object", v));
  for (const auto& [key, list] : v.items()) {
    if (auto st = readInts(list, fmt::format("{}.{}", where, ShownKey(key)), out[key]); !st) return st;
  }
  return {};
}

// Checks that `v` is an object (or null) and calls `each(key, value)` for its fields in document
// order (no field is named twice: that is refused as the file is parsed).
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
  auto st = readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (SameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (SameFolded(key, "path")) return readString(value, where + ".path", out.path);
    return {};
  });
  if (!st) return st;
  return needsPath(where, out.path);
}

korrin::Status readItem(const Json& v, const std::string& where, itemFile& out) {
  auto st = readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (SameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (SameFolded(key, "path")) return readString(value, where + ".path", out.path);
    if (SameFolded(key, "hides")) return readStrings(value, where + ".hides", out.hides);
    if (SameFolded(key, "covers")) return readStrings(value, where + ".covers", out.covers);
    if (SameFolded(key, "skinMeshes")) return readInts(value, where + ".skinMeshes", out.skinMeshes);
    return {};
  });
  if (!st) return st;
  return needsPath(where, out.path);
}

korrin::Status readLook(const Json& v, const std::string& where, lookFile& out) {
  return readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (SameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (!SameFolded(key, "wear")) return {};
    out.wear = {};
    if (value.is_null()) return {};
    if (!value.is_object()) return Fail(typeError(where + ".wear", "an object", value));
    // Slots are found by their exact key (one named twice is refused as parsed); other keys are
    // ignored.
    for (std::size_t s = 0; s < std::size_t(SlotCount); ++s) {
      const auto it = value.find(slotKeys[s]);
      if (it == value.end()) continue;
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
    const auto it = v.find(slotKeys[s]);
    if (it == v.end()) continue;
    if (auto st = readRecords(*it, fmt::format("{}.{}", where, slotKeys[s]), out[s], readItem); !st)
      return st;
  }
  return {};
}

korrin::Status readBody(const Json& v, const std::string& where, bodyFile& out) {
  return readObject(v, where, [&](const std::string& key, const Json& value) -> korrin::Status {
    if (SameFolded(key, "name")) return readString(value, where + ".name", out.name);
    if (SameFolded(key, "model")) return readString(value, where + ".model", out.model);
    if (SameFolded(key, "skinMeshes")) return readInts(value, where + ".skinMeshes", out.skinMeshes);
    if (SameFolded(key, "faceMeshes")) return readInts(value, where + ".faceMeshes", out.faceMeshes);
    if (SameFolded(key, "regions")) return readIntMap(value, where + ".regions", out.regions);
    if (SameFolded(key, "underwear")) return readIntMap(value, where + ".underwear", out.underwear);
    if (SameFolded(key, "skins")) return readRecords(value, where + ".skins", out.skins, readSkin);
    if (SameFolded(key, "slots")) return readSlots(value, where + ".slots", out.slots);
    if (SameFolded(key, "looks")) return readRecords(value, where + ".looks", out.looks, readLook);
    return {};
  });
}

// ---- Entries checked while the file is parsed ---------------------------------------------------
// Each list's entries are counted as they are parsed and each name's bytes as it completes, so a
// file of millions of entries is refused at the first one past its budget before the rest is built
// into the document and into records. Values under keys no field reads are not built at all.

using korrin::asset::JsonStep;
namespace limit = character::budget;

bool named(const JsonStep& s, std::string_view field) { return !s.element && SameFolded(s.key, field); }

bool namedAny(const JsonStep& s, std::initializer_list<std::string_view> fields) {
  return std::any_of(fields.begin(), fields.end(), [&](std::string_view f) { return named(s, f); });
}

bool isSlotKey(const JsonStep& s) {
  return !s.element && std::find(slotKeys.begin(), slotKeys.end(), s.key) != slotKeys.end();
}

constexpr std::array<std::string_view, 9> bodyFields = {
    "name", "model", "skinMeshes", "faceMeshes", "regions", "underwear", "skins", "slots", "looks"};
constexpr std::array<std::string_view, 2> skinFields = {"name", "path"};
constexpr std::array<std::string_view, 5> itemFields = {"name", "path", "hides", "covers", "skinMeshes"};
constexpr std::array<std::string_view, 2> lookFields = {"name", "wear"};

bool isMap(const JsonStep& s) { return namedAny(s, {"regions", "underwear"}); }

// The place the first `n` steps lead to, in the words of the decoder's errors ("bodies[0].skins"):
// fields by their own names, a region by its key.
std::string whereOf(std::span<const JsonStep> at, std::size_t n) {
  static constexpr std::array<std::string_view, 14> names = {
      "bodies", "name",  "model", "skinMeshes", "faceMeshes", "regions", "underwear",
      "skins",  "slots", "looks", "path",       "hides",      "covers",  "wear"};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const JsonStep& s = at[i];
    if (s.element) {
      out += fmt::format("[{}]", s.index);
      continue;
    }
    std::string key = ShownKey(s.key);
    if (!(i == 3 && isMap(at[2]))) {
      for (std::string_view f : names)
        if (SameFolded(s.key, f)) key = std::string(f);
    }
    out += (out.empty() ? "" : ".") + key;
  }
  return out;
}

korrin::Status tooMany(std::span<const JsonStep> at, std::size_t list, std::size_t most,
                       std::string_view what) {
  return Fail(korrin::Errorf("json: {}: more than {} {}", whereOf(at, list), most, what));
}

// What a string at `at` is, for its line when it is too long.
std::string_view textKind(std::span<const JsonStep> at) {
  const JsonStep& last = at.back();
  if (named(last, "name")) return "a name";
  if (named(last, "model") || named(last, "path")) return "a path";
  if (at.size() == 6 && named(at[4], "wear")) return "an item name";
  if (at.size() == 7 && at.back().element) return "a region name";
  return "a string";
}

// One entry of a list of mesh indices: counted, and an index the outline pass could build up to.
korrin::Status meshEntry(std::span<const JsonStep> at, const Json& v) {
  if (at.back().index >= limit::MeshIndices)
    return tooMany(at, at.size() - 1, limit::MeshIndices, "mesh indices in a list");
  // An index beyond an int is left to the decoder, which names it as such.
  if (v.is_number_integer() &&
      (v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                              : v.get<std::int64_t>() <= std::numeric_limits<int>::max())) {
    const std::int64_t i = v.get<std::int64_t>();
    if (i >= limit::Meshes)
      return Fail(korrin::Errorf("json: {}: mesh index {}, more than {}", whereOf(at, at.size()), i,
                                 limit::Meshes - 1));
  }
  return {};
}

korrin::Status wardrobeEntry(std::span<const JsonStep> at, const Json& v) {
  if (v.is_string() && !at.empty() && v.get_ref<const std::string&>().size() > limit::Text)
    return Fail(korrin::Errorf("json: {}: {} of {} bytes, more than {}", whereOf(at, at.size()), textKind(at),
                               v.get_ref<const std::string&>().size(), limit::Text));
  if (at.size() < 2 || !named(at[0], "bodies") || !at[1].element) return {};
  if (at.size() == 2) {
    if (at[1].index >= limit::Bodies) return tooMany(at, 1, limit::Bodies, "bodies in a wardrobe");
    return {};
  }
  if (at.size() < 4) return {};
  const JsonStep &field = at[2], &entry = at[3];
  if (at.size() == 4) {
    if (entry.element && namedAny(field, {"skinMeshes", "faceMeshes"})) return meshEntry(at, v);
    if (entry.element && named(field, "skins") && entry.index >= limit::Skins)
      return tooMany(at, 3, limit::Skins, "skins in a body");
    if (entry.element && named(field, "looks") && entry.index >= limit::Looks)
      return tooMany(at, 3, limit::Looks, "looks in a body");
    if (!entry.element && isMap(field)) {
      if (entry.index >= limit::Regions)
        return tooMany(at, 3, limit::Regions,
                       named(field, "regions") ? "regions in a body" : "underwear regions in a body");
      if (entry.key.size() > limit::Text)
        return Fail(korrin::Errorf("json: {}: a region name of {} bytes, more than {}", whereOf(at, 4),
                                   entry.key.size(), limit::Text));
    }
    return {};
  }
  if (at.size() == 5 && at[4].element) {
    if (isMap(field) && !entry.element) return meshEntry(at, v);
    if (named(field, "slots") && isSlotKey(entry) && at[4].index >= limit::Items)
      return tooMany(at, 4, limit::Items, "items in a slot");
    return {};
  }
  if (at.size() == 7 && named(field, "slots") && isSlotKey(entry) && at[4].element && at[6].element) {
    if (named(at[5], "skinMeshes")) return meshEntry(at, v);
    if (namedAny(at[5], {"hides", "covers"}) && at[6].index >= limit::Regions)
      return tooMany(at, 6, limit::Regions, "region names in a list");
  }
  return {};
}

bool knows(std::span<const std::string_view> fields, const JsonStep& s) {
  return s.element ||
         std::any_of(fields.begin(), fields.end(), [&](std::string_view f) { return SameFolded(s.key, f); });
}

// Whether a value is built: not under a key the reader skips (the slots and a look's wear take
// exact slot keys only).
bool wardrobeKeeps(std::span<const JsonStep> at) {
  if (at.size() == 1) return named(at[0], "bodies");
  if (!named(at[0], "bodies") || !at[1].element || at.size() == 2) return true;
  if (at.size() == 3) return knows(bodyFields, at[2]);
  const JsonStep& field = at[2];
  if (named(field, "slots")) {
    if (at.size() == 4) return at[3].element || isSlotKey(at[3]);
    if (at.size() == 6 && at[4].element) return knows(itemFields, at[5]);
    return true;
  }
  if (at.size() == 5 && at[3].element) {
    if (named(field, "skins")) return knows(skinFields, at[4]);
    if (named(field, "looks")) return knows(lookFields, at[4]);
  }
  if (at.size() == 6 && named(field, "looks") && at[3].element && named(at[4], "wear"))
    return at[5].element || isSlotKey(at[5]);
  return true;
}

// Keys matched exactly rather than in any letter case: region and underwear names, and the slot
// keys of "slots" and of a look's "wear".
bool exactKey(std::span<const JsonStep> at) {
  if (at.size() < 4 || !named(at[0], "bodies") || !at[1].element || at.back().element) return false;
  if (at.size() == 4) return isMap(at[2]) || named(at[2], "slots");
  return at.size() == 6 && named(at[2], "looks") && named(at[4], "wear");
}

// A member named twice in one object: of two "regions" both were read, past the budget of one; of
// two spellings of any other field the later replaced the earlier.
korrin::Status unrepeated(korrin::asset::MemberKeys& keys, std::span<const JsonStep> at) {
  using Match = korrin::asset::MemberKeys::Match;
  const std::string* earlier = keys.Repeated(at, exactKey(at) ? Match::Exact : Match::Folded);
  if (earlier == nullptr) return {};
  return Fail(korrin::Errorf("json: {}: the member {} is named twice in one object", whereOf(at, at.size()),
                             Shown(*earlier)));
}

Result<std::vector<bodyFile>> parseWardrobe(const std::string& text) {
  korrin::asset::MemberKeys keys;
  auto check = [&](std::span<const JsonStep> at, const Json& v) -> korrin::Status {
    if (auto st = wardrobeEntry(at, v); !st) return st;
    return unrepeated(keys, at);
  };
  auto doc = korrin::asset::ParseJSON(text, check, wardrobeKeeps);
  if (!doc) return Fail(doc.error());
  std::vector<bodyFile> bodies;
  auto st =
      readObject(doc->Root(), "wardrobe", [&](const std::string& key, const Json& value) -> korrin::Status {
        if (SameFolded(key, "bodies")) return readRecords(value, "bodies", bodies, readBody);
        return {};
      });
  if (!st) return Fail(st.error());
  // A wardrobe without bodies would let the game start with nothing for anyone to wear.
  if (bodies.empty()) return Fail(Error("json: bodies: the wardrobe lists no bodies"));
  return bodies;
}

// The entries for one model add up to its lists: counted together before anything is loaded. An
// entry whose model is no file at all (a typo) is refused, naming the body models, since skipping it
// would leave a body bare without a word; one for a model a program does not load (a file of the
// folder) is skipped.
korrin::Status checkModels(const std::vector<bodyFile>& file, std::span<const Model> models,
                           const std::string& root) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    const std::string& model = file[i].model;
    if (std::any_of(models.begin(), models.end(), [&](const Model& m) { return m.Path == model; })) continue;
    std::error_code ec;
    if (!model.empty() && std::filesystem::is_regular_file(
                              korrin::asset::resolvePath(root, korrin::asset::cleanPath(model)), ec))
      continue;
    std::string known;
    for (const Model& m : models) known += (known.empty() ? "" : ", ") + Shown(m.Path);
    return Fail(korrin::Errorf("json: bodies[{}].model: {} names no model file (the body models are {})", i,
                               Shown(model), known));
  }
  for (const Model& model : models) {
    std::size_t skins = 0, looks = 0;
    std::array<std::size_t, SlotCount> items{};
    for (const bodyFile& entry : file) {
      if (entry.model != model.Path) continue;
      skins += entry.skins.size();
      looks += entry.looks.size();
      for (std::size_t s = 0; s < std::size_t(SlotCount); ++s) items[s] += entry.slots[s].size();
    }
    auto over = [&](std::size_t most, std::string_view what) {
      return Fail(korrin::Errorf("bodies of {}: more than {} {}", Shown(model.Path), most, what));
    };
    if (skins > budget::Skins) return over(budget::Skins, "skins in a body");
    for (std::size_t n : items)
      if (n > budget::Items) return over(budget::Items, "items in a slot");
    if (looks > budget::Looks) return over(budget::Looks, "looks in a body");
  }
  return {};
}

}  // namespace

Result<Wardrobe> loadWardrobe(std::string_view path, std::span<const Model> models,
                              const korrin::asset::Settings* settings,
                              korrin::asset::Loader<korrin::render::Model>& modelLoader,
                              korrin::asset::Loader<korrin::render::Texture>& textureLoader) {
  const std::string root = settings == nullptr || settings->Root.empty() ? "assets" : settings->Root;
  auto text = korrin::ReadFile(korrin::asset::cleanPath(root + "/" + std::string(path)), budget::Bytes);
  if (!text) return Fail(text.error());
  auto file = parseWardrobe(*text);
  if (!file) return Fail(korrin::Wrapf(file.error(), "{}", path));
  if (auto st = checkModels(*file, models, root); !st) return Fail(korrin::Wrapf(st.error(), "{}", path));

  Wardrobe w;
  w.Bodies.resize(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    BodyWardrobe& body = w.Bodies[i];
    for (std::size_t e = 0; e < file->size(); ++e) {
      const bodyFile& entry = (*file)[e];
      if (entry.model != models[i].Path) continue;
      body.AssetID = assetref::ForPath(entry.model);
      body.Name = entry.name;
      body.SkinMeshes = entry.skinMeshes;
      body.Regions = entry.regions;
      body.Underwear = entry.underwear;
      body.FaceMeshes = entry.faceMeshes;
      for (std::size_t k = 0; k < entry.skins.size(); ++k) {
        const skinFile& skin = entry.skins[k];
        auto texture = textureLoader.Load(skin.path);
        if (!texture)
          return Fail(korrin::Wrapf(texture.error(), "{}: bodies[{}].skins[{}].path", path, e, k));
        body.Tones.push_back({assetref::ForPath(skin.path), skin.name, *texture});
      }
      for (std::size_t s = 0; s < std::size_t(SlotCount); ++s) {
        for (std::size_t k = 0; k < entry.slots[s].size(); ++k) {
          const itemFile& f = entry.slots[s][k];
          auto model = modelLoader.Load(f.path);
          if (!model)
            return Fail(
                korrin::Wrapf(model.error(), "{}: bodies[{}].slots.{}[{}].path", path, e, slotKeys[s], k));
          Item item{assetref::ForPath(f.path), f.name, *model, f.hides, f.covers, f.skinMeshes, std::nullopt};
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
            return Fail(korrin::Errorf("{}: {}'s {} look wears {}, which it hasn't got", path,
                                       ShownKey(body.Name), ShownKey(f.name), Shown(*name)));
          look.wear[s] = found + 1;
        }
        body.Looks.push_back(std::move(look));
      }
    }
  }
  return w;
}

}  // namespace character
