// Placing pieces one by one, and merged placement of whole layouts.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "vehicle/plugin.h"
#include "world/budget.h"
#include "world/world.h"

// Compilation fails unless the layout's body budget equals the physics world's default body
// capacity, so changing one without the other is caught at build time.
static_assert(world::budget::PhysicsBodies == std::size_t(korrin::physics::DefaultMaxBodies),
              "the layout's budget of bodies is counted against the physics world's capacity");

namespace world {

namespace render = korrin::render;
namespace physics = korrin::physics;
namespace tf = korrin::transform;
using korrin::asset::Handle;

namespace {

// Copies the three numbers as written into a vector, with no conversion of units or axes.
rl::Vector3 vec(const Vec3& v) { return {v[0], v[1], v[2]}; }
rl::Vector3 add(rl::Vector3 a, rl::Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Clamps a 0-to-1 colour component, scales it to a byte and rounds it: 0.5 gives 127.5 and so 128,
// 1.2 clamps to 255, and -0.1 clamps to 0.
unsigned char channel(float c) {
  const float clamped = std::clamp(c, 0.0f, 1.0f);
  return static_cast<unsigned char>(std::round(clamped * 255.0f));
}

// Builds a transform of unit scale; merged and individually placed pieces are never scaled.
tf::Transform placed(rl::Vector3 at, rl::Quaternion turn) {
  tf::Transform t;
  t.Translation = at;
  t.Rotation = turn;
  t.Scale = {1, 1, 1};
  return t;
}

// What a merged mesh looks like.
struct look {
  // Texture id 0 marks an untextured look; it also keeps such meshes out of the texture wrapping
  // later on.
  unsigned int texture = 0;
  // White and fully opaque by default, which is what a mesh with no material gets.
  rl::Color color{255, 255, 255, 255};
  // Zero, including alpha, unless the material has an emission texture.
  rl::Color emissive{0, 0, 0, 0};
};

// Takes the albedo texture and colour. The emissive colour is taken only when the emission map
// holds a texture, so an emission colour without a texture leaves the look unlit.
look paint(const rl::Material* m) {
  look l;
  if (m == nullptr) return l;
  const rl::MaterialMap& albedo = m->maps[rl::MATERIAL_MAP_ALBEDO];
  l.texture = albedo.texture.id;
  l.color = albedo.color;
  const rl::MaterialMap& emission = m->maps[rl::MATERIAL_MAP_EMISSION];
  if (emission.texture.id != 0) l.emissive = emission.color;
  return l;
}

// The buckets are ordered by cell, then texture id, then emissive red, green and blue. The base
// colour and the alphas only break ties: they take no part in the order, but a bucket is one
// whole look, so two looks that differ in colour alone must not share a bucket (and a colour).
struct mergeKey {
  int cx = 0, cz = 0;
  look l;
  // Every field is in the tuple, so std::map treats two keys as one bucket only when the cell and
  // every look component match.
  auto tied() const {
    return std::tie(cx, cz, l.texture, l.emissive.r, l.emissive.g, l.emissive.b, l.color.r, l.color.g,
                    l.color.b, l.color.a, l.emissive.a);
  }
  bool operator<(const mergeKey& o) const { return tied() < o.tied(); }
};

// Accumulates the meshes of one bucket, or of one cell's shadow copy. A planning pass fills
// `sizes` and a build pass fills `meshes`; both must make the same sequence of `add` calls, so
// that the k-th planned size matches the k-th built mesh.
struct merging {
  std::vector<render::MeshData> meshes;
  // The vertices and indices of each mesh, found by a first pass over the layout that builds
  // nothing, so that each array is made at its size (a growing one holds up to twice what it keeps).
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  // The albedo texture of the first mesh that created the bucket; later meshes share its id
  // through the key.
  rl::Texture2D texture{};
  // The largest model radius merged into this bucket.
  float piece = 0;
  // True when the bucket's texture may hold alpha, so the bucket casts its own shadow instead of
  // relying on the cell's shadow mesh.
  bool casts = false;

  // Appends a source mesh placed by `place`, turned by `turn`; only positions and indices when
  // `shape` (a shadow mesh). When `planning`, only counts what it would append.
  template <typename Place>
  void add(const rl::Mesh& src, Place&& place, rl::Quaternion turn, bool shape, bool planning) {
    const std::size_t n = static_cast<std::size_t>(src.vertexCount);
    // Checked in both passes, so skipped meshes are skipped consistently and the planned sizes
    // stay aligned with the built meshes.
    if (!mergesMesh(src)) return;
    // With indices, the count is triangleCount × 3 capped at the index array's size; for example,
    // 10 triangles and 27 indices give 27, and a negative triangleCount gives 0. Without indices
    // it is one per vertex.
    const std::size_t count =
        src.indices.empty()
            ? n
            : std::min(static_cast<std::size_t>(std::max(src.triangleCount, 0)) * 3, src.indices.size());
    if (planning) {
      // Opens a new planned mesh when this one would pass the limit; for example, 65000 vertices
      // already counted plus 1000 more starts a new entry. This is the same test as the build pass
      // uses.
      if (sizes.empty() || sizes.back().first + n > kMaxMergedVertices) sizes.emplace_back(0, 0);
      sizes.back().first += n;
      sizes.back().second += count;
      return;
    }
    if (meshes.empty() || meshes.back().Positions.size() + n > kMaxMergedVertices) {
      render::MeshData& next = meshes.emplace_back();
      // Reserves only when the plan has an entry for this mesh. Shadow meshes never get normals or
      // texture coordinates, so nothing is reserved for those.
      if (meshes.size() <= sizes.size()) {
        const auto [vertices, indices] = sizes[meshes.size() - 1];
        next.Positions.reserve(vertices);
        if (!shape) next.Normals.reserve(vertices), next.Texcoords.reserve(vertices);
        next.Indices.reserve(indices);
      }
    }
    render::MeshData& d = meshes.back();
    // The offset of this source mesh's vertices in the merged arrays; with 400 vertices already
    // present, source index 5 becomes 405.
    const auto base = static_cast<std::uint16_t>(d.Positions.size());
    // Positions go through `place`: rotated by the turn, then moved relative to the cell origin.
    for (std::size_t v = 0; v < n; ++v)
      d.Positions.push_back(
          place(rl::Vector3{src.vertices[3 * v], src.vertices[3 * v + 1], src.vertices[3 * v + 2]}));
    if (!shape) {
      for (std::size_t v = 0; v < n; ++v) {
        // Normals are only rotated. When the normal or texcoord arrays are too short, zeros are
        // written per vertex, so the arrays stay parallel to the positions.
        if (src.normals.size() >= 3 * n) {
          d.Normals.push_back(rl::Vector3RotateByQuaternion(
              {src.normals[3 * v], src.normals[3 * v + 1], src.normals[3 * v + 2]}, turn));
        } else {
          d.Normals.push_back({0, 0, 0});
        }
        if (src.texcoords.size() >= 2 * n) {
          d.Texcoords.push_back({src.texcoords[2 * v], src.texcoords[2 * v + 1]});
        } else {
          d.Texcoords.push_back({0, 0});
        }
      }
    }
    if (!src.indices.empty()) {
      for (std::size_t i = 0; i < count; ++i)
        d.Indices.push_back(static_cast<std::uint16_t>(src.indices[i] + base));
    } else {
      // A mesh without indices is drawn as its vertices in order, one index each.
      for (std::size_t v = 0; v < n; ++v) d.Indices.push_back(static_cast<std::uint16_t>(base + v));
    }
  }
};

// Builds the culling data from the axis-aligned box of the positions. For a box spanning 2 × 2 ×
// 1, the radius is sqrt(9) × 0.5 = 1.5. Empty data gives centre 0 and radius 0.
Merged mergedOf(const render::MeshData& d, float piece, bool shadow, bool casts) {
  rl::Vector3 lo{0, 0, 0}, hi{0, 0, 0};
  for (std::size_t i = 0; i < d.Positions.size(); ++i) {
    const rl::Vector3 p = d.Positions[i];
    if (i == 0) {
      lo = hi = p;
      continue;
    }
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const rl::Vector3 ext{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  return {{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f},
          std::sqrt(ext.x * ext.x + ext.y * ext.y + ext.z * ext.z) * 0.5f,
          piece,
          shadow,
          casts};
}

}  // namespace

// ---- Frames ---------------------------------------------------------------------------------------

std::pair<rl::Vector3, rl::Quaternion> In(const Collider& c, rl::Vector3 at, rl::Quaternion turn) {
  const rl::Quaternion own{c.Rotation[0], c.Rotation[1], c.Rotation[2], c.Rotation[3]};
  // The turn is multiplied on the left, so the collider's own rotation is applied first and the
  // placement's turn after it; the centre is rotated, then moved to `at`.
  return {add(at, rl::Vector3RotateByQuaternion(vec(c.Center), turn)), rl::QuaternionMultiply(turn, own)};
}

character::Ladder In(const Ladder& l, rl::Vector3 at, rl::Quaternion turn) {
  auto point = [&](const Vec3& p) { return add(at, rl::Vector3RotateByQuaternion(vec(p), turn)); };
  character::Ladder out;
  out.Bottom = point(l.Bottom);
  out.Top = point(l.Top);
  out.Facing = rl::Vector3RotateByQuaternion(vec(l.Facing), turn);
  out.BottomExit = point(l.BottomExit);
  out.TopExit = point(l.TopExit);
  out.Width = l.Width;
  // Rung spacing is not read from the kit and is left at 0.
  out.RungSpacing = 0;
  return out;
}

std::pair<render::PointLight, rl::Vector3> In(const Light& l, rl::Vector3 at, rl::Quaternion turn) {
  render::PointLight p;
  // Alpha is always 255; only red, green and blue come from the kit.
  p.Color = {channel(l.Color[0]), channel(l.Color[1]), channel(l.Color[2]), 255};
  p.Intensity = l.Intensity;
  p.Range = l.Range;
  return {p, add(at, rl::Vector3RotateByQuaternion(vec(l.At), turn))};
}

std::pair<int, int> cellOf(rl::Vector3 at) {
  // 0.03125 is 1/32, and `floor` keeps negative positions in the lower cell: x = -0.5 gives cell
  // -1, and x = 40 gives cell 1.
  return {static_cast<int>(std::floor(static_cast<double>(at.x) * 0.03125)),
          static_cast<int>(std::floor(static_cast<double>(at.z) * 0.03125))};
}

rl::Vector3 cellOrigin(std::pair<int, int> c) {
  // The centre of the cell: cell 1 gives 48, and cell -1 gives -16.
  return {(static_cast<float>(c.first) + 0.5f) * 32.0f, 0, (static_cast<float>(c.second) + 0.5f) * 32.0f};
}

// Only the two alpha-less formats named here count as opaque; every other format is treated as
// possibly see-through.
bool opaque(const rl::Texture2D& t) {
  // A material without an albedo image holds the device's 1×1 white texture: RGBA in format, but
  // no texture as far as transparency goes.
  return t.id == 0 || t.id == rl::GetTextureDefault().id || t.format == rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8 ||
         t.format == rl::PIXELFORMAT_UNCOMPRESSED_R5G6B5;
}

// ---- Placing ------------------------------------------------------------------------------------

Handle<render::Model> Kit::Model(const std::string& name) const {
  auto it = Pieces.find(name);
  // An unknown name yields the default handle rather than an error.
  return it == Pieces.end() ? Handle<render::Model>{} : it->second.model;
}

void Kit::look(korrin::EntityCommands& e, Handle<render::Model> model) const {
  e.Insert(render::Model3d{model});
  // Called with an empty set, so the outline pass skips no mesh.
  if (outline) e.Insert(render::Passes{{outline(MeshSet{})}});
}

void Kit::placeParts(korrin::Commands& cmd, const Piece& piece, rl::Vector3 at, rl::Quaternion turn) const {
  for (const Collider& c : piece.Colliders) {
    const auto [centre, rotation] = In(c, at, turn);
    tf::Transform t = placed(centre, rotation);
    // The collider's full sizes are passed to `Cuboid`, one static body per collider.
    cmd.Spawn(t, physics::Static, physics::Cuboid(c.Size[0], c.Size[1], c.Size[2]));
  }
  for (const Ladder& l : piece.Ladders) cmd.Spawn(In(l, at, turn));
  for (const Light& l : piece.Lights) {
    const auto [light, position] = In(l, at, turn);
    cmd.Spawn(light, tf::FromTranslation(position));
  }
}

korrin::Status Kit::Place(korrin::Commands& cmd, const Placement& p) const {
  auto it = Pieces.find(p.Piece);
  if (it == Pieces.end()) return korrin::Fail(korrin::Errorf("world: no piece {}", korrin::Shown(p.Piece)));
  const Piece& piece = it->second;
  const rl::Quaternion turn = turnOf(p.Turns);
  const rl::Vector3 at = vec(p.At);
  // A vehicle piece is spawned whole by `vehicle::Spawn`, with this kit's model lookup and look
  // passed in; its colliders, ladders and lights are not placed here, and a spawn error is
  // returned as it is.
  if (piece.Vehicle) {
    auto spawned = vehicle::Spawn(
        cmd, p.Piece, piece.Vehicle, piece.model, [this](const std::string& n) { return Model(n); },
        [this](korrin::EntityCommands& e, Handle<render::Model> m) { look(e, m); }, at, turn);
    if (!spawned) return korrin::Fail(spawned.error());
    return {};
  }
  // This does what `look` does, but spawns with the placement's transform in the same command.
  korrin::EntityCommands e = cmd.Spawn(render::Model3d{piece.model}, placed(at, turn));
  if (outline) e.Insert(render::Passes{{outline(MeshSet{})}});
  placeParts(cmd, piece, at, turn);
  return {};
}

korrin::Status Kit::PlaceMerged(korrin::Commands& cmd, const std::vector<Placement>& layout,
                                Stores stores) const {
  // Caches `mergeable` per model, so each model is measured once across charging and both passes.
  std::unordered_map<std::uint64_t, std::pair<float, bool>> verdicts;  // by model handle
  std::map<mergeKey, merging> buckets;
  std::map<std::pair<int, int>, merging> shadows;
  // Vehicles, and all pieces when there is no model store, yield null and are placed one by one.
  auto modelOf = [&](const Piece& piece) -> const render::Model* {
    return !piece.Vehicle && stores.Models != nullptr ? stores.Models->Get(piece.model) : nullptr;
  };
  auto verdictOf = [&](const Piece& piece, const render::Model& model) {
    // Packs generation and index into one key: generation 2 with index 7 gives 0x0000000200000007.
    const std::uint64_t key = (static_cast<std::uint64_t>(piece.model.generation) << 32) | piece.model.index;
    auto v = verdicts.find(key);
    if (v == verdicts.end()) v = verdicts.emplace(key, mergeable(model.Raw)).first;
    return v->second;
  };

  // What the merged placements build, charged before any is: each copies its piece.
  std::unordered_map<const render::Model*, std::uint64_t> costs;
  // A local tally is used when the caller gives none, so the charge answers to the start-up budget
  // alone.
  rl::LoadTally alone;
  // A refused charge returns before any entity is queued.
  if (auto st = chargeMerged(stores.Tally != nullptr ? *stores.Tally : alone, layout,
                             [&](const Placement& p) -> std::uint64_t {
                               auto it = Pieces.find(p.Piece);
                               const render::Model* model =
                                   it == Pieces.end() ? nullptr : modelOf(it->second);
                               // Unknown pieces, vehicles and unmergeable models cost nothing;
                               // each mergeable model's bytes are computed once and charged for
                               // every placement of it.
                               if (model == nullptr || !verdictOf(it->second, *model).second) return 0;
                               auto [cost, fresh] = costs.try_emplace(model, 0);
                               if (fresh) cost->second = mergedBytes(model->Raw);
                               return cost->second;
                             });
      !st)
    return st;

  // A merged placement's meshes into their buckets; when `planning`, only their sizes.
  auto merge = [&](const Placement& p, const rl::Model& raw, float radius, bool planning) {
    const rl::Quaternion turn = turnOf(p.Turns);
    const rl::Vector3 at = vec(p.At);
    // Vertices are stored relative to the cell's centre, which becomes the entity's translation.
    // For `at` (40, 1, -3): cell (1, -1), origin (48, 0, -16), offset (-8, 1, 13).
    const auto cell = cellOf(at);
    const rl::Vector3 origin = cellOrigin(cell);
    const rl::Vector3 offset{at.x - origin.x, at.y - origin.y, at.z - origin.z};
    auto place = [&](rl::Vector3 q) { return add(rl::Vector3RotateByQuaternion(q, turn), offset); };
    for (std::size_t m = 0; m < raw.meshes.size(); ++m) {
      // A missing or out-of-range material index becomes a null material, and so the plain white
      // look.
      const int mi = m < raw.meshMaterial.size() ? raw.meshMaterial[m] : -1;
      const rl::Material* mat = mi >= 0 && static_cast<std::size_t>(mi) < raw.materials.size()
                                    ? &raw.materials[static_cast<std::size_t>(mi)]
                                    : nullptr;
      // A mesh naming no material of its model has no maps at all: plain white and untextured, not
      // a zeroed map whose alpha would hide it while its shadow copy still casts.
      const world::look l = paint(mat);
      const rl::Texture2D tex = mat ? mat->maps[rl::MATERIAL_MAP_ALBEDO].texture : rl::Texture2D{};
      // The texture and `casts` are set only when the bucket is created.
      auto [b, fresh] = buckets.try_emplace(mergeKey{cell.first, cell.second, l});
      if (fresh) {
        b->second.texture = tex;
        b->second.casts = !opaque(tex);
      }
      b->second.piece = std::max(b->second.piece, radius);
      b->second.add(raw.meshes[m], place, turn, false, planning);
      // Only opaque geometry joins the cell's shadow copy.
      if (opaque(tex)) {
        merging& s = shadows[cell];
        s.piece = std::max(s.piece, radius);
        s.add(raw.meshes[m], place, turn, true, planning);
      }
    }
  };
  // The planning pass skips unknown pieces silently; the building pass below reports them.
  for (const Placement& p : layout) {
    auto it = Pieces.find(p.Piece);
    const render::Model* model = it == Pieces.end() ? nullptr : modelOf(it->second);
    if (model == nullptr) continue;
    const auto [radius, ok] = verdictOf(it->second, *model);
    if (ok) merge(p, model->Raw, radius, true);
  }

  // An error here returns after the commands for earlier placements have already been queued.
  for (const Placement& p : layout) {
    auto it = Pieces.find(p.Piece);
    if (it == Pieces.end()) return korrin::Fail(korrin::Errorf("world: no piece {}", korrin::Shown(p.Piece)));
    const Piece& piece = it->second;
    const render::Model* model = modelOf(piece);
    if (model == nullptr) {
      if (auto st = Place(cmd, p); !st) return st;
      continue;
    }
    const auto [radius, ok] = verdictOf(piece, *model);
    if (!ok) {
      if (auto st = Place(cmd, p); !st) return st;
      continue;
    }
    // Colliders, ladders and lights are always spawned as separate entities, even when the model
    // is merged.
    placeParts(cmd, piece, vec(p.At), turnOf(p.Turns));
    merge(p, model->Raw, radius, false);
  }

  // Returns when nothing was merged, so no material or mesh asset is created.
  if (buckets.empty() && shadows.empty()) return {};
  // One texture asset per GPU texture id, shared by every bucket that shows it.
  std::unordered_map<unsigned int, Handle<render::Texture>> wrapped;  // one asset per GPU texture
  for (auto& [key, b] : buckets) {
    Handle<render::Texture> tex;
    // An untextured look, or the lack of a texture store, leaves the material with the default
    // handle.
    if (key.l.texture != 0 && stores.Textures != nullptr) {
      auto [w, fresh] = wrapped.try_emplace(key.l.texture);
      // The model or, for a kit's shared image, the texture store owns the GPU texture; this asset
      // only borrows it, so removing it frees nothing.
      if (fresh) w->second = stores.Textures->Add(render::Texture{b.texture, true});
      tex = w->second;
    }
    // Each bucket gets its own material asset, shared by all of its mesh chunks.
    const auto mat = stores.Materials->Add(render::StandardMaterial{key.l.color, tex, false, key.l.emissive});
    const rl::Vector3 origin = cellOrigin({key.cx, key.cz});
    // Each merged array is freed once its mesh is made: the layout's meshes are held once, not twice.
    for (render::MeshData& d : b.meshes) {
      const auto mesh = stores.Meshes->Add(render::Mesh{render::NewMesh(d)});
      korrin::EntityCommands e = cmd.Spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{mat},
                                           tf::FromTranslation(origin), mergedOf(d, b.piece, false, b.casts));
      // An opaque bucket casts no shadow itself; the cell's shadow-only mesh casts for it.
      if (!b.casts) e.Insert(render::NotShadowCaster{});
      // Releases the merged arrays as soon as the GPU mesh exists.
      d = {};
    }
  }
  for (auto& [cell, s] : shadows) {
    const rl::Vector3 origin = cellOrigin(cell);
    for (render::MeshData& d : s.meshes) {
      const auto mesh = stores.Meshes->Add(render::Mesh{render::NewMesh(d)});
      // Shadow copies get no material; `ShadowOnly` marks them, and they always cast.
      cmd.Spawn(render::Mesh3d{mesh}, tf::FromTranslation(origin), mergedOf(d, s.piece, true, true),
                render::ShadowOnly{});
      d = {};
    }
  }
  return {};
}

}  // namespace world
