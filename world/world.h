// world: the world kit (a catalogue of named pieces) and the layouts that say where pieces stand.
//
// Two JSON files, both under the asset root; units are metres, +Y up, colours 0 to 1:
//
//   kit ("world/world.json"):
//     { "pieces": { "<name>": {
//         "model": "world/pieces/hut.glb",   path under the asset root; must load (glTF or OBJ)
//         "kind": "building", "category": "The Hull", "budget": 3,   carried for the game
//         "colliders": [ { "center": [x,y,z], "size": [w,h,l], "rotation": [x,y,z,w] } ],
//         "ladders": [ { "bottom": [3], "top": [3], "facing": [3], "bottomExit": [3],
//                        "topExit": [3], "width": n } ],
//         "lights": [ { "at": [3], "color": [r,g,b], "intensity": n, "range": n } ],
//         "vehicle": { ...vehicle.Spec (vehicle/vehicle.h)... }   absent or null: not a vehicle
//     } } }
//   layout ("world/ravuvido.json"):
//     { "pieces": [ { "piece": "<name>", "at": [x,y,z], "turns": n } ] }
//     The list sits under "pieces"; a bare top-level array is an error. "turns" counts quarter
//     turns about +Y, counter-clockwise seen from above, any integer (negative too).
//
// Decoding rules (both files and the vehicle object):
// - keys match fields by exact name first, otherwise in any letter case ("Model", "MODEL" fill
//   `Model`); of two spellings the later in the document wins; unknown keys are skipped;
// - a missing key leaves the field zero (empty string, 0, empty list, no vehicle); a JSON null
//   leaves it unchanged (so a null piece or placement is a zero one);
// - fixed-length arrays take the first elements and zero the rest: "at": [1, 2] is (1, 2, 0), a
//   five-number "rotation" keeps the first four; so write all three (four) numbers;
// - "turns" and "budget" must be written as whole integers: 1.5, 1.0 and 1e2 are errors;
// - any value of the wrong JSON type is an error.
// A collider's "rotation" is used as written: an omitted rotation is the zero quaternion, which
// collapses map footprints, so always write a unit quaternion ([0, 0, 0, 1] for none). Ladder
// facings are used as written too: give them at unit length.
//
// Errors: a file that cannot be read gives the operating system's message naming the path ("open
// assets/world/world.json: No such file or directory"); a file that does not decode gives
// "<path>: json: <where>: <what>" (`pieces[3].turns: want a whole integer, got 1.5`). At start-up
// `loadKit` stops with "world: " and that text, or with the model loader's own error.
//
// What the rest of the game expects of the content (names, kinds, colliders, vehicles, layout
// geometry) is checked by `velmora-kitcheck FOLDER` (tools/kitcheck/kitcheck.h lists the rules).
//
// Not here: placing pieces and merged placement (the layout is read by whoever places it).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/base/base.h"
#include "korrin/korrin.h"
#include "korrin/render/components.h"
#include "vehicle/vehicle.h"

namespace world {

// ---- Plain data ---------------------------------------------------------------------------------

using Vec3 = std::array<float, 3>;   // three numbers as written: a point, size or colour
using Quat4 = std::array<float, 4>;  // four numbers as written: a quaternion x, y, z, w

// A static box of a piece, piece space. JSON: "center", "size", "rotation".
struct Collider {
  Vec3 Center{};     // box centre (m)
  Vec3 Size{};       // full edge lengths (m); the physics box gets half of each
  Quat4 Rotation{};  // x, y, z, w, used as written (not normalised)
};

// A climbable ladder of a piece, piece space.
// JSON: "bottom", "top", "facing", "bottomExit", "topExit", "width".
struct Ladder {
  Vec3 Bottom{};      // foot of the ladder (m)
  Vec3 Top{};         // top of the ladder (m)
  Vec3 Facing{};      // direction a climber faces, toward the ladder; unit length, not normalised
  Vec3 BottomExit{};  // where a climber leaves at the bottom (m)
  Vec3 TopExit{};     // where a climber leaves at the top (m)
  float Width = 0;    // ladder width (m)
};

// A point light of a piece, piece space. JSON: "at", "color", "intensity", "range".
struct Light {
  Vec3 At{};            // position (m)
  Vec3 Color{};         // red, green, blue [0, 1]
  float Intensity = 0;  // brightness factor
  float Range = 0;      // reach (m)
};

// One entry of the kit's "pieces" table; the table key is the piece's name.
struct Piece {
  std::string Model;                             // "model": path of the model under the asset root
  std::string Kind;                              // "kind": carried for the game, unread here
  std::string Category;                          // "category": world-map colour key, unread here
  int Budget = 0;                                // "budget": carried for the game, unread here
  std::vector<Collider> Colliders;               // "colliders"
  std::vector<Ladder> Ladders;                   // "ladders"
  std::vector<Light> Lights;                     // "lights"
  std::shared_ptr<const vehicle::Spec> Vehicle;  // "vehicle": set for a drivable vehicle
  korrin::asset::Handle<korrin::render::Model>
      model;  // the loaded model (not in the file); zero until loaded
};

// A set of mesh indices (index → true) an outline pass skips.
using MeshSet = std::unordered_map<int, bool>;
// Builds the outline pass of an individually placed piece from the meshes to skip.
using OutlineFunc = std::function<korrin::render::Pass(const MeshSet&)>;

// The world kit (resource; one per application, built at start-up and never changed).
struct Kit {
  std::map<std::string, Piece> Pieces;  // "pieces": piece name → piece
  std::string root;                     // asset root the kit was loaded from (not in the file)
  OutlineFunc outline;                  // the plugin's `Outline` (not in the file)
};

// One entry of a layout.
struct Placement {
  std::string Piece;  // "piece": name of a kit piece
  Vec3 At{};          // "at": world position of the piece's origin (m)
  int Turns = 0;      // "turns": quarter turns about +Y, counter-clockwise seen from above
};

// ---- Reading the files (no GL) ------------------------------------------------------------------

// A new kit with `root` set, read from root joined with `path`; no kit on any error.
korrin::Result<Kit> Load(std::string_view root, std::string_view path);
// The placements of the layout at root joined with `path`.
korrin::Result<std::vector<Placement>> Layout(std::string_view root, std::string_view path);
// Reads the whole file and decodes it into the kit (its "pieces" join those present). A read
// failure is the operating system's error naming the path; a decoding failure "<path>: <error>".
korrin::Status readJSON(const std::string& path, Kit& target);
// As above for a layout file, whose placements replace `target`.
korrin::Status readJSON(const std::string& path, std::vector<Placement>& target);
// The same decoding from text in memory; `path` only names the source in errors.
korrin::Status decodeKit(std::string_view text, const std::string& path, Kit& target);
korrin::Status decodeLayout(std::string_view text, const std::string& path, std::vector<Placement>& target);
// root joined with path and cleaned ("assets" + "world/world.json" → "assets/world/world.json").
std::string joinPath(std::string_view root, std::string_view path);

// ---- Plugin -------------------------------------------------------------------------------------

// Loads the kit once at start-up and publishes it as the `Kit` resource.
// Adds one PreStartup system, "world.loadKit"; inserts nothing itself.
struct Plugin : korrin::Plugin {
  std::string Manifest;  // kit file relative to the asset root; the game passes "world/world.json"
  OutlineFunc Outline;   // set: individually placed pieces get this outline pass; the game leaves it unset

  // Registers `loadKit`.
  void Build(korrin::App& app) override;
};

// The start-up loader: reads the kit from the asset root (`settings` absent or empty: "assets"),
// loads every piece's model through `models` (vehicles and unused pieces included), copies the
// outline and queues the kit as the `Kit` resource. A kit that cannot be read stops the program
// with "world: <error>"; a model that cannot be loaded with the loader's error.
void loadKit(const Plugin& config, korrin::Commands& cmd,
             korrin::asset::Loader<korrin::render::Model>& models,
             korrin::Res<korrin::asset::Settings>& settings);

}  // namespace world
