// The people's part of the asset folder: file list, wardrobe file and writing to disk.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/sounds.h"

namespace assetgen {
namespace {

// Indexed by the same 0 or 1 that Generate casts to Body, so each name must sit at the index of
// the body it labels; it names both the folder and the model file.
constexpr const char* kBodyNames[2] = {"man", "woman"};
// The order of these keys sets the order of the "slots" object in the wardrobe file, because
// ordered_json keeps insertion order.
constexpr const char* kSlotKeys[9] = {"face",   "hair",   "glasses", "mask", "top",
                                      "bottom", "outfit", "coat",    "shoes"};

// The cast to unsigned char keeps std::tolower defined for bytes above 127, which a signed char
// would pass as negative.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A tone named "Dark" on body 0 gives "characters/man/tone_dark.png"; garment paths below keep the
// garment's file name as written.
std::string TonePath(int body, const Tone& t) {
  return std::string("characters/") + kBodyNames[body] + "/tone_" + Lower(t.name) + ".png";
}
std::string GarmentPath(int body, const Garment& g) {
  return std::string("characters/") + kBodyNames[body] + "/" + g.file;
}

// A preset look: slot key -> item name, or null to take the slot off.
struct LookSpec {
  const char* name;
  // Only slots listed here are written to the look's "wear" object.
  std::vector<std::pair<const char*, const char*>> wear;  // nullptr item = null
};

const std::vector<LookSpec>& Looks() {
  static const std::vector<LookSpec> looks = {
      {"Courier",
       {{"hair", "Short"},
        {"top", "T-shirt"},
        {"bottom", "Cargo pants"},
        {"shoes", "White trainers"},
        {"outfit", nullptr},
        {"coat", nullptr}}},
      {"Mechanic", {{"outfit", "Coveralls"}, {"shoes", "Boots"}, {"coat", nullptr}, {"glasses", nullptr}}},
      {"Winter",
       {{"top", "Hoodie"},
        {"bottom", "Cargo pants"},
        {"coat", "Long coat"},
        {"shoes", "Boots"},
        {"outfit", nullptr}}},
      {"Summer",
       {{"top", "Tank top"},
        {"bottom", "Shorts"},
        {"shoes", "Black shoes"},
        {"coat", nullptr},
        {"outfit", nullptr},
        {"glasses", "Round glasses"}}},
      {"Incognito", {{"glasses", "Round glasses"}, {"mask", "Cloth mask"}, {"hair", "Ponytail"}}},
  };
  return looks;
}

}  // namespace

// Garments are grouped by matching their slot string against each key, so a garment whose slot is
// not in kSlotKeys never reaches the file.
std::string WardrobeJson() {
  using json = nlohmann::ordered_json;
  json bodies = json::array();
  for (int body = 0; body < 2; ++body) {
    json b;
    b["name"] = kBodyNames[body];
    b["model"] = std::string("characters/") + kBodyNames[body] + ".glb";
    b["skinMeshes"] = {kHeadSkin, kTorsoSkin, kArmsSkin, kHandsSkin, kLegsSkin, kFeetSkin};
    b["regions"] = {
        {"torso", {kTorsoSkin}}, {"arms", {kArmsSkin}}, {"legs", {kLegsSkin}}, {"feet", {kFeetSkin}}};
    b["faceMeshes"] = {kEyes, kBrows};
    b["underwear"] = {{"torso", {kUnderwearTop}}, {"hips", {kUnderwearBottom}}};
    json skins = json::array();
    for (const Tone& t : Tones()) skins.push_back({{"name", t.name}, {"path", TonePath(body, t)}});
    b["skins"] = skins;
    json slots = json::object();
    for (const char* key : kSlotKeys) {
      json items = json::array();
      for (const Garment& g : Garments()) {
        if (g.slot != key) continue;
        items.push_back({{"name", g.name},
                         {"path", GarmentPath(body, g)},
                         {"hides", g.hides},
                         {"covers", g.covers},
                         {"skinMeshes", g.skinMeshes}});
      }
      // A key with no matching garment is left out of "slots" entirely, not written as an empty
      // list.
      if (!items.empty()) slots[key] = items;
    }
    b["slots"] = slots;
    json looks = json::array();
    for (const LookSpec& l : Looks()) {
      json wear = json::object();
      // A nullptr item becomes JSON null; a real name is written as a string.
      for (const auto& [slot, item] : l.wear) wear[slot] = item == nullptr ? json(nullptr) : json(item);
      looks.push_back({{"name", l.name}, {"wear", wear}});
    }
    b["looks"] = looks;
    bodies.push_back(b);
  }
  json root;
  root["bodies"] = bodies;
  // Two-space indents plus a trailing newline.
  return root.dump(2) + "\n";
}

// Each body contributes its model, one image per tone and one model per garment; the wardrobe,
// world and sound files follow, and everything is returned as in-memory bytes with nothing written
// yet.
std::vector<File> Generate() {
  std::vector<File> files;
  for (int body = 0; body < 2; ++body) {
    Body which = Body(body);
    files.push_back({std::string("characters/") + kBodyNames[body] + ".glb", EncodeGlb(MakeBody(which))});
    for (const Tone& t : Tones()) files.push_back({TonePath(body, t), EncodePng(MakeToneImage(t))});
    for (const Garment& g : Garments())
      files.push_back({GarmentPath(body, g), EncodeGlb(MakeGarment(which, g))});
  }
  std::string w = WardrobeJson();
  files.push_back({"characters/wardrobe.json", std::vector<std::uint8_t>(w.begin(), w.end())});
  for (File& f : GenerateWorld()) files.push_back(std::move(f));
  for (File& f : GenerateSounds()) files.push_back(std::move(f));
  // Sorting by path makes the list's order independent of generation order; std::sort is not
  // stable, so files sharing a path would come out in no set order.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

// Stops at the first failure, leaving files already written in place; an empty status means every
// file was written.
korrin::Status WriteFolder(const std::string& dir, const std::vector<File>& files) {
  namespace fs = std::filesystem;
  for (const File& f : files) {
    fs::path path = fs::path(dir) / f.path;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
      return korrin::Fail(
          korrin::Errorf("assetgen: create {}: {}", path.parent_path().string(), ec.message()));
    // Writing to "<path>.tmp" and renaming afterwards means a half-written file never appears
    // under the final name.
    fs::path tmp = path;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
      // Closing before the check lets a failed flush on close show up in the stream state.
      out.close();
      if (!out) {
        fs::remove(tmp, ec);
        return korrin::Fail(korrin::Errorf("assetgen: write {}: {}", tmp.string(), std::strerror(errno)));
      }
    }
    // std::filesystem::rename replaces an existing regular file at the destination, so rerunning
    // overwrites earlier output.
    fs::rename(tmp, path, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return korrin::Fail(korrin::Errorf("assetgen: rename {}: {}", path.string(), ec.message()));
    }
  }
  return {};
}

}  // namespace assetgen
