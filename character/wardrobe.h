// character/wardrobe.h: the wardrobe file and outfits (part of character).
//
// The wardrobe is the catalogue of what a character can wear: per body model its skin meshes, body
// regions, underwear and bare-face meshes, its skin tones, the garments of each of nine slots and
// named preset looks. `loadWardrobe` reads it from a JSON file at start-up; an `Outfit` on each
// character root names the body, the tone and the garment worn per slot, and changes only through
// the operations below. Wrong indices in an outfit are tolerated everywhere: such entries are simply
// not worn or not toned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assetref/assetref.h"
#include "character/roster.h"
#include "korrin/asset/asset.h"
#include "korrin/base/base.h"
#include "korrin/render/components.h"
#include "korrin/render/mesh.h"

namespace character {

// ---- Plain data ---------------------------------------------------------------------------------

// A garment slot, also the index into every per-slot array. `OnePiece` (shown as "Outfit") holds
// whole-body garments and excludes `Top` and `Bottom`.
enum class Slot : std::uint8_t { Face, Hair, Glasses, Mask, Top, Bottom, OnePiece, Coat, Shoes };

// The number of slots (9).
inline constexpr int SlotCount = 9;

// The slot's display name ("Face" … "Shoes"; "Outfit" for `OnePiece`), "?" for any other value.
std::string_view String(Slot s);

// The key of each slot in the wardrobe file, in slot order ("face" … "shoes"; "outfit").
inline constexpr std::array<std::string_view, SlotCount> slotKeys = {
    "face", "hair", "glasses", "mask", "top", "bottom", "outfit", "coat", "shoes"};

// A set of mesh indices, in the form the render passes and model parts take (index → flag).
using MeshSet = std::unordered_map<int, bool>;

// One skin tone of a body.
struct Tone {
  assetref::ID AssetID;                                    // identifier of the texture path
  std::string Name;                                        // display name
  korrin::asset::Handle<korrin::render::Texture> Texture;  // the loaded skin texture
};

// One garment, skinned to the same skeleton as its body.
struct Item {
  assetref::ID AssetID;                                // identifier of the model path
  std::string Name;                                    // display name; lookups take the first match
  korrin::asset::Handle<korrin::render::Model> Model;  // the loaded garment model
  std::vector<std::string> Hides;                      // body `Regions` hidden while worn
  std::vector<std::string> Covers;                     // `Underwear` regions hidden while worn
  std::vector<int> SkinMeshes;                         // garment meshes that show skin (never cloth)
  std::optional<MeshSet> unlined;                      // meshes the outline pass skips; `Face` items only
};

// A preset look: per slot 0 leaves the slot unchanged, −1 takes it off, n > 0 puts on item n − 1.
struct Look {
  std::string Name;                   // display name
  std::array<int, SlotCount> wear{};  // one entry per slot, in slot order
};

// What a character wears (component on a character root). The zero outfit wears nothing.
struct Outfit {
  int Body = 0;  // index into `Wardrobe::Bodies`
  int Tone = 0;  // index into that body's `Tones`; outside the list means no tone texture

  // Wears item `item` (index into the slot's items) in `s`. A `OnePiece` item takes off `Top` and
  // `Bottom`; a `Top` or `Bottom` item takes off `OnePiece`. A slot outside the nine is ignored.
  void Put(Slot s, int item);
  // Takes off whatever is worn in `s`.
  void Remove(Slot s);
  // The item index worn in `s`, −1 when nothing is (or `s` is not one of the nine).
  int Item(Slot s) const;

  // Same body, tone and worn items (dressing redoes a character when this turns false).
  friend bool operator==(const Outfit&, const Outfit&) = default;

 private:
  friend struct Wardrobe;
  std::array<int, SlotCount> wear{};  // per slot: 0 nothing, n > 0 item n − 1
};

// One worn garment with its slot (what dressing builds garment entities from).
struct wornItem {
  Slot slot = Slot::Face;  // the slot it is worn in
  Item item;               // a copy of the wardrobe's item
};

// ---- Main types ---------------------------------------------------------------------------------

// The wardrobe of one body model.
struct BodyWardrobe {
  assetref::ID AssetID;                               // identifier of the body's model path
  std::string Name;                                   // display name
  std::vector<int> SkinMeshes;                        // body meshes that take the skin tone texture
  std::map<std::string, std::vector<int>> Regions;    // named body mesh groups a garment can hide
  std::map<std::string, std::vector<int>> Underwear;  // named underwear meshes; "torso" goes under tops
  std::vector<int> FaceMeshes;                        // the bare face; hidden while a `Face` item is worn
  std::vector<character::Tone> Tones;                 // skin tones, in file order
  std::array<std::vector<character::Item>, SlotCount> Items;  // garments per slot, in file order
  std::vector<character::Look> Looks;                         // preset looks, in file order

  // The items `o` wears that exist in this body's lists, in slot order (others are skipped).
  std::vector<wornItem> worn(const Outfit& o) const;
  // The body meshes hidden under what `o` wears (all flags true).
  MeshSet hidden(const Outfit& o) const;
  // Body meshes below the largest skin or underwear index that are neither (all flags true): the
  // outline pass skips them.
  MeshSet unlined() const;
};

// Everything characters can wear (resource).
struct Wardrobe {
  std::vector<BodyWardrobe> Bodies;  // one per model of the plugin's list, in the same order
  // Builds the outline pass that skips the given meshes; set by the character plugin, may be empty.
  std::function<korrin::render::Pass(const MeshSet&)> outline;

  // The index of the first item of `body`'s slot `s` named `name`, or −1. Stops when `body` is not
  // an index of `Bodies`.
  int Find(int body, Slot s, std::string_view name) const;
  // `o` with look `look` of its body applied: first the look's removals, then its items in slot
  // order through `Outfit::Put`. Stops when the body or the look index is out of range.
  Outfit Wear(Outfit o, int look) const;
  // An outfit for `body` that keeps `o`'s tone (lowered to the new body's last) and the items whose
  // names the new body also has in the same slot. Stops when `body` is out of range.
  Outfit Rebody(const Outfit& o, int body) const;
  // The index of the first look of `o`'s body that `o` satisfies, or −1. Stops when `o.Body` is out
  // of range.
  int LookOf(const Outfit& o) const;
};

// ---- Budget -------------------------------------------------------------------------------------
// What the wardrobe file may ask of the game, stated once. `loadWardrobe` refuses a file past any of
// these as it is parsed: a list at its first entry past its limit, before the rest is built. The
// lists of all the entries for one body model are counted together before any garment or tone is
// loaded. Each refusal is one line: "<file>: json: <where>: more than <limit> <what>" or
// "<file>: <what>".
//
// The figures sit far above the shipped file (12 KB: 2 bodies; per body 4 skins, 5 looks, slots of
// 1-3 items, 4 regions, 6 skin meshes) and below what hurts: a tone is an image of up to 16 MiB
// decoded (rl::ImageBudget), so a body's 8 tones are at most 128 MiB; every garment is a model
// loaded at start-up (tones and every model's images together: rl::StartupBudget); the outline
// pass builds one entry per mesh index below the largest one.
namespace budget {
inline constexpr std::uint64_t Bytes = std::uint64_t{1} << 20;  // the file
inline constexpr std::size_t Bodies = 16;                       // entries of "bodies"
inline constexpr std::size_t Skins = 8;                         // skin tones of one body model
inline constexpr std::size_t Items = 16;                        // garments in one slot of one body model
inline constexpr std::size_t Looks = 32;                        // preset looks of one body model
// Members of "regions" and of "underwear"; names in an item's "hides" and "covers".
inline constexpr std::size_t Regions = 64;
inline constexpr std::size_t MeshIndices = 256;  // entries of one list of mesh indices
inline constexpr int Meshes = 1024;              // a mesh index is below it
inline constexpr std::size_t Text = 1024;        // bytes of a name, a path or a region name
}  // namespace budget

// ---- Loading ------------------------------------------------------------------------------------

// Reads the wardrobe file at `path` (relative to the asset root: `settings->Root`, or "assets" when
// `settings` is null or its root is empty) into one body per entry of `models`, in order. Garment
// models and tone textures are loaded with `modelLoader` and `textureLoader`. Errors: the read error
// (naming the full path; a file over `budget::Bytes` is not read), "<path>: <JSON error>" for bad
// JSON, a value of the wrong type, a list past its `budget`, a member named twice in one object, a
// null entry of a list, a skin or item without a "path", or a body entry whose "model" is none of
// `models` and no file under the root; "<path>: bodies of "<model>": more than <limit> <what>" for the
// entries of one model together; "<path>: bodies[i].skins[k].path: <loader's error>" (or
// "slots.<slot>[k].path") for a tone or garment that cannot be loaded; and "<path>: <body>'s <look> look
// wears "<item>", which it hasn't got" (names cut to a readable length). The caller stops start-up with
// "character: " + text.
korrin::Result<Wardrobe> loadWardrobe(std::string_view path, std::span<const Model> models,
                                      const korrin::asset::Settings* settings,
                                      korrin::asset::Loader<korrin::render::Model>& modelLoader,
                                      korrin::asset::Loader<korrin::render::Texture>& textureLoader);

}  // namespace character
