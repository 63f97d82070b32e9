// character/dress.h: dressing, garment cloth, footwear fitting and body shape (part of character).
//
// `dress` turns each root's `Outfit` into what is drawn: the body model, the skin tone, the body
// meshes garments hide, the outline pass, and one garment child of the body per worn item.
// `mirrorPose` gives every garment its body's final pose of the frame. `clothe` fits each new
// garment of the five cloth slots once: which of its vertices stay on the skin and how far the
// others may swing, with capsules on the body's bones (and along the tops of the shoes worn) for the
// renderer's cloth to collide with. Fitting works in the bind-pose model space shared by body,
// garments and shoes, and is cached per model (and per garment, body, shoes and slot).
//
// Not here: what cloth does with the fit (korrin/render/cloth.h), the wardrobe itself (wardrobe.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "character/wardrobe.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/render/cloth.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace character {

// ---- Components ---------------------------------------------------------------------------------

// One worn item drawn in its body's pose (component of a garment, a child of the body).
struct Garment {
  character::Slot Slot = character::Slot::Face;           // the slot of the worn item
  std::vector<int> skin;                                  // the item's meshes that show skin
  korrin::asset::Handle<korrin::render::Model> footwear;  // worn shoes (`Bottom`, `OnePiece`); zero otherwise
};

// The garment has been through cloth fitting, with or without cloth (tag).
struct clothed {};

// On a character root: its garments never become cloth (tag; they are still tagged `clothed`).
struct Rigid {};

// ---- Cloth parameters ---------------------------------------------------------------------------

// How one slot's garments become cloth (model units, bind pose).
struct clothKind {
  float Touching = 0;   // a vertex closer than this to the body's surface is pinned
  float Rate = 0;       // freedom gained per unit of edge distance from the nearest pinned vertex
  float Most = 0;       // the largest freedom distance gives
  float Stiffness = 0;  // handed to the renderer's cloth
  float Damping = 0;    // handed to the renderer's cloth
  float Bending = 0;    // handed to the renderer's cloth
  float Support = 0;    // > 0: vertices within this height below their mesh's top are pinned
};

// The cloth parameters of `s`; nothing for the slots that never become cloth (`Face`, `Glasses`,
// `Mask`, `Shoes`, or a value outside the nine).
std::optional<clothKind> clothKindOf(Slot s);

// ---- Body shape ---------------------------------------------------------------------------------

// A cell of the body's spatial hash (x, y, z cell numbers).
using cellKey = std::array<std::int32_t, 3>;
struct cellHash {
  std::size_t operator()(const cellKey& k) const;
};

// A body model's surface for nearness tests and its collision capsules (bind pose, model space).
struct bodyShape {
  std::vector<korrin::render::Capsule> capsules;  // fitted along the skeleton, head capsule last
  std::unordered_map<cellKey, std::vector<rl::Vector3>, cellHash> grid;  // vertices by cell
  float cell = 0.03f;                                                    // cell size
  std::unordered_map<cellKey, std::vector<std::array<rl::Vector3, 3>>, cellHash>
      surface;  // triangles by cell

  // The cell of `p`: each coordinate / `cell`, rounded down.
  cellKey key(rl::Vector3 p) const;
  // True when some body triangle or vertex lies closer than `d` to `p` (strictly).
  bool near(rl::Vector3 p, float d) const;
  // Enters the triangle in every cell of its bounding box of cells.
  void addSurface(const std::array<rl::Vector3, 3>& t);
};

// The shape of a body model: its vertices and triangles hashed, its capsules fitted.
bodyShape newBodyShape(const rl::Model& model);
// Distance from `p` to the triangle (a, b, c); only the edges count for a degenerate triangle.
float pointTriangleDistance(rl::Vector3 p, rl::Vector3 a, rl::Vector3 b, rl::Vector3 c);
// The closest point to `p` of the segment a–b (a itself for a segment of no length).
rl::Vector3 closestOnSegment(rl::Vector3 p, rl::Vector3 a, rl::Vector3 b);
// Every triangle corner of the mesh: its indices widened, or 0, 1, 2, … without indices.
std::vector<std::int32_t> triangles(const rl::Mesh& mesh);
// The positions of every vertex by its dominant bone (the largest of its four weights, earliest on
// a tie); meshes without positions, bone indices or weights add nothing.
std::unordered_map<int, std::vector<rl::Vector3>> pointsByBone(const rl::Model& model);
// The body's capsules from its points per dominant bone, along the skeleton's named bones.
std::vector<korrin::render::Capsule> fitCapsules(
    const rl::Model& model, const std::unordered_map<int, std::vector<rl::Vector3>>& points);
// Up to `n` capsules along a–b, each over the points of its stretch; the last ends on bone `to`.
std::vector<korrin::render::Capsule> fitPieces(rl::Vector3 a, rl::Vector3 b,
                                               std::span<const rl::Vector3> points, int n, int from, int to);
// A capsule around the points along a–b (shifted onto their mean offset, radius at the 40th
// percentile of their distances); nothing without points.
std::optional<korrin::render::Capsule> fitCapsule(rl::Vector3 a, rl::Vector3 b,
                                                  std::span<const rl::Vector3> points);

// ---- Footwear -----------------------------------------------------------------------------------

// Capsules along the top of each bone's part of a shoe model, by bone then band.
std::vector<korrin::render::Capsule> footwearCapsules(const rl::Model& shoe);
// Up to six capsules lying along the top of one bone's points, one per band of model Z.
std::vector<korrin::render::Capsule> fitShoeUpper(std::span<const rl::Vector3> points, int bone);
// The room a garment vertex at `p` gets above the shoes: 0 when no capsule is near, else in
// [0.015, 0.1].
float cuffClearance(rl::Vector3 p, std::span<const korrin::render::Capsule> shoes);

// ---- Cloth fitting ------------------------------------------------------------------------------

// One fitted garment: mesh index → its freedoms (only meshes with some freedom).
using clothFit = std::unordered_map<int, korrin::render::ClothMesh>;

// The cloth of a garment model on a body: skin meshes and unskinned meshes are left out; vertices
// touching the body (or near the top when the kind supports) are pinned, except those near the
// shoes, which get at least their clearance.
clothFit fitCloth(const rl::Model& garment, const bodyShape& body, const clothKind& kind,
                  std::span<const int> skin, std::span<const korrin::render::Capsule> shoes);
// One pinned flag per vertex of one mesh.
std::vector<bool> clothPins(std::span<const rl::Vector3> vertices, const bodyShape& body,
                            const clothKind& kind);

// ---- Systems ------------------------------------------------------------------------------------

// The roots already dressed, with the outfit they were dressed in ("character.dress"'s memory).
using dressedOutfits = std::unordered_map<korrin::Entity, Outfit>;

// What cloth fitting has computed so far ("character.clothe"'s memory); lives as long as the app.
struct clothCache {
  struct key {
    korrin::asset::Handle<korrin::render::Model> garment, body, footwear;
    Slot slot = Slot::Face;
    friend bool operator==(const key&, const key&) = default;
  };
  struct keyHash {
    std::size_t operator()(const key& k) const;
  };
  std::unordered_map<key, clothFit, keyHash> fits;
  std::unordered_map<korrin::asset::Handle<korrin::render::Model>, bodyShape> bodies;
  std::unordered_map<korrin::asset::Handle<korrin::render::Model>, std::vector<korrin::render::Capsule>>
      shoes;
};

using BodyQuery = korrin::Query<korrin::With<Body>, State, korrin::render::Model3d,
                                korrin::render::AnimationPlayer, korrin::transform::Transform>;

// Dresses every root whose outfit changed since it was last dressed (Update, in `Act`, after sit).
void dress(korrin::Commands& cmd, korrin::Query<korrin::NoFilter, Outfit>& outfits, BodyQuery& bodies,
           korrin::Query<korrin::With<Garment>>& garments, korrin::Hierarchy& family,
           korrin::Res<Roster>& roster, korrin::Res<Wardrobe>& wardrobe,
           korrin::Local<dressedOutfits>& applied);

// Fits cloth to garments not yet fitted (Update, in `Act`, after dress; only while cloth is on).
void clothe(korrin::Commands& cmd,
            korrin::Query<korrin::Without<clothed>, Garment, korrin::render::Model3d>& fresh,
            korrin::Query<korrin::NoFilter, korrin::render::Model3d>& drawn,
            korrin::Query<korrin::NoFilter, Rigid>& rigid, korrin::Hierarchy& family,
            korrin::Res<korrin::asset::Assets<korrin::render::Model>>& models,
            korrin::Local<clothCache>& cache);

// Makes every garment's player a paused copy of its parent's (PostUpdate, after "render.Animate").
void mirrorPose(korrin::Query<korrin::With<Garment>, korrin::render::AnimationPlayer>& garments,
                korrin::Query<korrin::NoFilter, korrin::render::AnimationPlayer>& players,
                korrin::Hierarchy& family);

// The tone rule: every listed mesh maps to `tone`; empty when `tone` is the zero handle.
std::unordered_map<int, korrin::asset::Handle<korrin::render::Texture>> skinned(
    std::span<const int> meshes, korrin::asset::Handle<korrin::render::Texture> tone);

}  // namespace character
