// world: the world kit (a catalogue of named pieces) and the layouts that say where pieces stand.
//
// Resources: `Kit` (queued by "world.loadKit", PreStartup, after the people: "character.Load").
// Components: none. Sets: none.
// Needs: the engine's defaults (the asset root, the model loader and the texture store).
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
//   `Model`); a field given twice in one object, in any two spellings, is an error naming the
//   second ("json: Pieces: the member "pieces" is named twice in one object"), and so is a piece
//   name given twice; unknown keys are skipped;
// - a missing key leaves the field zero (empty string, 0, empty list, no vehicle); a JSON null
//   leaves it unchanged (so a null piece is a zero one), except as an element of a list;
// - every list element must be what its list holds, or the file is refused naming its place
//   ("pieces[3]"), as soon as that element is parsed: a layout entry is a placement object that
//   names a piece; a collider, ladder or light an object (never null); a collider a box physics
//   can build: every size above zero and a rotation other than the zero quaternion (`colliderFlaw`);
//   a ladder has a width and its top above its bottom (`ladderFlaw`); a light of no range is read
//   (the lamps drop it);
// - fixed-length arrays take the first elements and zero the rest: "at": [1, 2] is (1, 2, 0), a
//   five-number "rotation" keeps the first four; so write all three (four) numbers;
// - "turns" and "budget" must be written as whole integers: 1.5, 1.0 and 1e2 are errors;
// - any value of the wrong JSON type is an error.
// A collider's "rotation" is used as written (not normalised), so write a unit quaternion ([0, 0, 0,
// 1] for none); an omitted one is the zero quaternion, which is refused. Ladder facings are used as
// written too: give them at unit length.
//
// Errors: a file that cannot be read gives the operating system's message naming the path ("open
// assets/world/world.json: No such file or directory"); a file that does not decode gives
// "<path>: json: <where>: <what>" (`pieces[3].turns: want a whole integer, got 1.5`). At start-up
// `loadKit` stops with "world: " and that text, or with the model loader's own error.
//
// What the rest of the game expects of the content (names, kinds, colliders, vehicles, layout
// geometry) is checked by `velmora-kitcheck FOLDER` (tools/kitcheck/kitcheck.h lists the rules).
//
// Placing: `Kit::Place` puts one placement into the world (its model, a static box per collider,
// a ladder per ladder, a point light per light; a vehicle piece through `vehicle::Spawn`); `Kit::PlaceMerged`
// places a whole layout, baking small static pieces into one mesh per 32 m cell and look, with one
// shadow-only mesh per cell for opaque geometry.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "character/entity.h"
#include "korrin/asset/asset.h"
#include "korrin/base/base.h"
#include "korrin/korrin.h"
#include "korrin/render/components.h"
#include "vehicle/vehicle.h"

namespace rl {
struct LoadTally;
}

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

// Adds what shows a model to an entity: `Model3d` and, with an outline, the outline `Passes`.
using LookFunc = std::function<void(korrin::EntityCommands&, korrin::asset::Handle<korrin::render::Model>)>;
// A piece name's loaded model; the zero handle for a name the kit does not hold.
using ModelLookup = std::function<korrin::asset::Handle<korrin::render::Model>(const std::string&)>;
// The asset stores merged placement writes to. `Models` absent: every piece is placed one by one.
struct Stores {
  korrin::asset::Assets<korrin::render::Model>* Models = nullptr;
  korrin::asset::Assets<korrin::render::Mesh>* Meshes = nullptr;
  korrin::asset::Assets<korrin::render::StandardMaterial>* Materials = nullptr;
  korrin::asset::Assets<korrin::render::Texture>* Textures = nullptr;
  // The start-up budget the merged meshes are charged to; absent: they answer to
  // rl::StartupBudget alone.
  rl::LoadTally* Tally = nullptr;
};

struct Placement;

// The world kit (resource; one per application, built at start-up and never changed).
struct Kit {
  std::map<std::string, Piece> Pieces;  // "pieces": piece name → piece
  std::string root;                     // asset root the kit was loaded from (not in the file)
  OutlineFunc outline;                  // the plugin's `Outline` (not in the file)
  // The distinct images the kit's models show, one GPU texture each, owned by the texture store
  // (not in the file). Empty when the kit was loaded without a texture store or without GL.
  std::vector<korrin::asset::Handle<korrin::render::Texture>> textures;

  // Places one placement; "world: no piece %q" for a name the kit does not hold.
  korrin::Status Place(korrin::Commands& cmd, const Placement& p) const;
  // Places a layout, merging small static pieces per 32 m cell and look.
  korrin::Status PlaceMerged(korrin::Commands& cmd, const std::vector<Placement>& layout,
                             Stores stores) const;
  // A piece's loaded model; the zero handle when the kit has no such piece.
  korrin::asset::Handle<korrin::render::Model> Model(const std::string& name) const;
  // Spawns a piece's colliders, ladders and lights as separate root entities.
  void placeParts(korrin::Commands& cmd, const Piece& piece, rl::Vector3 at, rl::Quaternion turn) const;
  // Adds what shows a model to an entity (`Model3d`, then the outline pass when the kit has one).
  void look(korrin::EntityCommands& e, korrin::asset::Handle<korrin::render::Model> model) const;
};

// One entry of a layout.
struct Placement {
  std::string Piece;  // "piece": name of a kit piece
  Vec3 At{};          // "at": world position of the piece's origin (m)
  int Turns = 0;      // "turns": quarter turns about +Y, counter-clockwise seen from above
};

// What keeps physics from building a collider: "has a number that is not finite", "size [0, 1,
// 1] is not positive" or "rotation [0, 0, 0, 0] is zero (write [0, 0, 0, 1] for none)"; empty for
// a sound one. The kit reader refuses such a collider with this text, and the kit check says it too.
std::string colliderFlaw(const Collider& c);
// What keeps a ladder from being climbed: "has no width" or "top is not above its bottom"; empty
// for a sound one. Refused by the kit reader, said by the kit check.
std::string ladderFlaw(const Ladder& l);
// The rotation of a placement: quarter turns about up, angle float(turns) × 3.14159274 × 0.5.
rl::Quaternion turnOf(int turns);
// A collider in a placement's frame: centre and rotation (turn × the collider's own, as written).
std::pair<rl::Vector3, rl::Quaternion> In(const Collider& c, rl::Vector3 at, rl::Quaternion turn);
// A ladder in a placement's frame (points moved and turned, the facing only turned).
character::Ladder In(const Ladder& l, rl::Vector3 at, rl::Quaternion turn);
// A light in a placement's frame: the point light (colour bytes clamped and rounded) and position.
std::pair<korrin::render::PointLight, rl::Vector3> In(const Light& l, rl::Vector3 at, rl::Quaternion turn);

// Merged meshes (component): culling data of one baked mesh.
struct Merged {
  rl::Vector3 Center{};  // bounding-box centre, relative to the entity's translation (m)
  float Radius = 0;      // half the bounding box's diagonal (m)
  float Piece = 0;       // largest model radius among the merged pieces (m)
  bool Shadow = false;   // the cell's shadow-only copy
  bool Casts = false;    // the mesh casts its own shadow
};

// The merge cell of a world position: floor(x / 32), floor(z / 32).
std::pair<int, int> cellOf(rl::Vector3 at);
// The centre of a merge cell at height 0.
rl::Vector3 cellOrigin(std::pair<int, int> cell);
// Whether a model merges, and its radius: no skinned mesh, every mesh with vertices, at most 5,000
// vertices in all, radius at most 8 m.
std::pair<float, bool> mergeable(const rl::Model& model);
// Most vertices of one merged mesh (16-bit indices); a source mesh of more is not merged.
inline constexpr std::size_t kMaxMergedVertices = 65535;
// Whether merged placement copies `mesh`: it has vertices, no more than kMaxMergedVertices, and
// positions for all of them.
bool mergesMesh(const rl::Mesh& mesh);
// The bytes (rl::MeshBytesOf) one merged placement of `model` builds: of each mesh merged, its
// positions, normals, texture coordinates and indices, and its shadow copy's positions and
// indices (counted for every mesh, though a see-through one casts its own shadow instead).
std::uint64_t mergedBytes(const rl::Model& model);
// Charges what the merged placements of `layout` build to `tally` (the start-up budget's meshes)
// before any is built: `bytesOf` says what one placement builds (mergedBytes of its piece's model;
// 0 when it is not merged). The refusal, "its <n> merged placements with their shadow copies would
// bring the meshes built at start-up to ...", is said after the layout's path by the game's
// start-up and the kit check alike.
korrin::Status chargeMerged(rl::LoadTally& tally, const std::vector<Placement>& layout,
                            const std::function<std::uint64_t(const Placement&)>& bytesOf);
// Whether a texture is sure to be opaque: none (id 0 or the device's default white texture), or
// a format without alpha.
bool opaque(const rl::Texture2D& texture);

// ---- Reading the files (no GL) ------------------------------------------------------------------

// What keeps a vehicle of the kit from being spawned and driven, one line each, "<field>: <what>"
// with the field as the vehicle's JSON names it ("handling: no handling "car"", "seats: no seat (a
// vehicle needs one)", "wheels[0].piece: names no piece "x""): an unknown handling; no chassis
// box, wheel or seat; a position past 20 m of the vehicle's origin ("seats[0].exits[0]: reaches
// 1e+30 m from the vehicle's origin, more than 20", vehicle::reachFlaws), said before the rest; a
// chassis rotation that is not of unit length; a wheel piece the kit lacks
// or that is a vehicle; a wheel whose centre height is not its radius; no driven or no steering
// wheel; a wheel marked on the wrong side or without a partner across; a headlamp not finite or
// behind the middle of the wheels; a first seat of an unknown pose, without an exit, or riding
// without two grips and two pegs. Empty for a sound vehicle. `Load` refuses a kit with any, and
// the kit check lists them all.
std::vector<std::string> vehicleFlaws(const Kit& kit, const vehicle::Spec& s);
// A new kit with `root` set, read from root joined with `path`; no kit on any error, nor when a
// vehicle has a flaw (`vehicleFlaws`): "<path>: json: pieces["<name>"].vehicle.<first line>".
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
// What a layout builds from the kit, counted before anything is built (placements naming no piece
// of the kit are not counted).
struct Placed {
  std::size_t lamps = 0;    // lights of a range above 0 of placed non-vehicle pieces
  std::size_t bodies = 0;   // colliders of placed non-vehicle pieces; a vehicle's body and its wheels
  std::size_t ladders = 0;  // ladders of placed non-vehicle pieces
};
Placed countPlaced(const Kit& kit, const std::vector<Placement>& layout);
// The budgets (world/budget.h) the counts break, one line each, in this order: "<n> fixed lamps, more
// than 512 (each is a constant of the lit shader)", "<n> physics bodies, more than 8192 (the physics
// world holds 10240, 2048 of them for props and people)", "<n> ladders, more than 1024".
std::vector<std::string> overBudget(const Placed& counts);
// The first broken budget as "<layoutPath>: <line>"; checked by the game's start-up before the
// layout's lamps and bodies are built, and by the kit check.
korrin::Status CheckPlaced(const Kit& kit, const std::vector<Placement>& layout,
                           const std::string& layoutPath);
// What keeps a piece's model from being loaded at start-up before the loader is asked: no "model"
// ("world: <kitPath>: pieces["hut"]: "model" is missing or empty"). The game's start-up stops on
// it, and the kit check with it.
korrin::Status PieceModel(const std::string& kitPath, const std::string& name, const Piece& piece);
// root joined with path and cleaned ("assets" + "world/world.json" → "assets/world/world.json").
std::string joinPath(std::string_view root, std::string_view path);

// ---- Plugin -------------------------------------------------------------------------------------

// Loads the kit once at start-up and publishes it as the `Kit` resource.
// Adds one PreStartup system, "world.loadKit", after the people's loader (`character::Load`), whose
// start-up budget the kit shares; inserts nothing itself.
struct Plugin : korrin::Plugin {
  std::string Manifest;  // kit file relative to the asset root; the game passes "world/world.json"
  OutlineFunc Outline;   // set: individually placed pieces get this outline pass; the game leaves it unset

  // Registers `loadKit`.
  void Build(korrin::App& app) override;
};

// The start-up loader: reads the kit from the asset root (`settings` absent or empty: "assets"),
// loads every piece's model through `models` (vehicles and unused pieces included), shares their
// identical images through `textures` (null: every model keeps its own), copies the outline and
// queues the kit as the `Kit` resource. A kit that cannot be read stops the program with
// "world: <error>"; a model that cannot be loaded with the loader's error.
void loadKit(const Plugin& config, korrin::Commands& cmd,
             korrin::asset::Loader<korrin::render::Model>& models,
             korrin::Res<korrin::asset::Settings>& settings,
             korrin::asset::Assets<korrin::render::Texture>* textures = nullptr);

// Gives the models one GPU texture per distinct image: every texture a model owns is read back and
// compared by content (pixels, size, format) with those seen before; the first of each content
// moves into `store` as an owning asset, later copies are freed and the models' materials point at
// the first. Afterwards the models own none of these textures (removing a model frees none of
// them); the store does, so its assets must outlive the models' use. Textures that cannot be read
// back stay the model's own. Returns the new assets, in the order their contents were first met.
std::vector<korrin::asset::Handle<korrin::render::Texture>> shareImages(
    const std::vector<korrin::render::Model*>& models, korrin::asset::Assets<korrin::render::Texture>& store);

}  // namespace world
