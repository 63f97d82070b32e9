// Garment cloth fitting and footwear fitting: which garment vertices swing, how far, and what they
// collide with.
#include <algorithm>
#include <cmath>
#include <utility>

#include "character/dress.h"

namespace character {

namespace render = korrin::render;
namespace asset = korrin::asset;
using rl::Vector3;

namespace {

constexpr int kBands = 6;                // bands along model Z per shoe bone
constexpr int kBandPoints = 3;           // fewest points that make a band's capsule
// Keeps the division in the band index finite when every point shares one Z; all points then land
// in band 0.
constexpr float kSpanFloor = 0.000001f;  // smallest Z span of a bone's points
constexpr float kShoeRadius = 0.008f;    // smallest shoe capsule radius
// Together with the two limits below, used by `cuffClearance`: only capsules whose surface is
// closer than this reach give clearance.
constexpr float kReach = 0.025f;         // clearance reach beyond a capsule's surface
constexpr float kClearLeast = 0.015f;    // smallest clearance given
constexpr float kClearMost = 0.1f;       // largest clearance given

float dist(Vector3 a, Vector3 b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

// Reads three floats per vertex; a negative vertex count gives an empty list, and vertices past
// the end of the float buffer stay at the zero vector.
std::vector<Vector3> positions(const rl::Mesh& m) {
  std::vector<Vector3> out(static_cast<std::size_t>(std::max(m.vertexCount, 0)));
  for (std::size_t v = 0; v < out.size() && v * 3 + 2 < m.vertices.size(); ++v)
    out[v] = {m.vertices[v * 3], m.vertices[v * 3 + 1], m.vertices[v * 3 + 2]};
  return out;
}

}  // namespace

// Each kind lists, in field order: Touching, Rate, Most, Stiffness, Damping, Bending, Support.
// `Top` and `OnePiece` share values; `Hair` and `Bottom` have Support 0, so only body contact pins
// them.
std::optional<clothKind> clothKindOf(Slot s) {
  switch (s) {
    case Slot::Hair:
      return clothKind{0.025f, 0.5f, 0.15f, 0.035f, 0.08f, 0.35f, 0};
    case Slot::Top:
      return clothKind{0.02f, 0.3f, 0.08f, 0.045f, 0.12f, 0.6f, 0.1f};
    case Slot::Bottom:
      return clothKind{0.02f, 0.25f, 0.05f, 0.06f, 0.16f, 0.75f, 0};
    case Slot::OnePiece:
      return clothKind{0.02f, 0.3f, 0.08f, 0.045f, 0.12f, 0.6f, 0.1f};
    case Slot::Coat:
      return clothKind{0.03f, 0.3f, 0.12f, 0.04f, 0.12f, 0.55f, 0.1f};
    default:
      return std::nullopt;
  }
}

// ---- Footwear -----------------------------------------------------------------------------------

std::vector<render::Capsule> fitShoeUpper(std::span<const Vector3> points, int bone) {
  std::vector<render::Capsule> out;
  if (points.empty()) return out;
  float lo = points[0].z, hi = points[0].z;
  for (const Vector3& p : points) {
    lo = std::min(lo, p.z);
    hi = std::max(hi, p.z);
  }
  // The Z range is split into six equal bands; the span is the whole range of this bone's points.
  const float span = std::max(hi - lo, kSpanFloor);
  struct band {
    int n = 0;
    float minX = 0, maxX = 0, maxY = 0, minZ = 0, maxZ = 0;
  };
  std::array<band, kBands> bands{};
  for (const Vector3& p : points) {
    // Example: lo 0, span 0.12, p.z 0.05 gives 0.05 / 0.12 × 6 = 2.5, so band 2; the point at hi
    // gives 6, clamped to band 5.
    const int i = std::min(static_cast<int>((p.z - lo) / span * kBands), kBands - 1);
    band& b = bands[static_cast<std::size_t>(i)];
    // The band's first point sets all its extents; later points only widen them.
    if (b.n++ == 0) {
      b.minX = b.maxX = p.x;
      b.maxY = p.y;
      b.minZ = b.maxZ = p.z;
      continue;
    }
    b.minX = std::min(b.minX, p.x);
    b.maxX = std::max(b.maxX, p.x);
    b.maxY = std::max(b.maxY, p.y);
    b.minZ = std::min(b.minZ, p.z);
    b.maxZ = std::max(b.maxZ, p.z);
  }
  for (const band& b : bands) {
    // Bands with fewer than three points make no capsule, so a bone can yield fewer than six.
    if (b.n < kBandPoints) continue;
    render::Capsule c;
    // The radius is half the band's X width, at least 0.008, and the capsule runs along Z with its
    // top at the band's highest Y. Example: X from −0.04 to 0.04 and maxY 0.1 give radius 0.04 at
    // y 0.06.
    c.Radius = std::max((b.maxX - b.minX) * 0.5f, kShoeRadius);
    const float x = (b.minX + b.maxX) * 0.5f, y = b.maxY - c.Radius;
    c.A = {x, y, b.minZ};
    c.B = {x, y, b.maxZ};
    c.BoneA = c.BoneB = bone;
    out.push_back(c);
  }
  return out;
}

std::vector<render::Capsule> footwearCapsules(const rl::Model& shoe) {
  const auto points = pointsByBone(shoe);
  std::vector<render::Capsule> out;
  const int bones = static_cast<int>(shoe.skeleton.bones.size());
  // Bones are walked in index order, so capsules come grouped by bone, then by band; points under
  // bone indices outside the skeleton are ignored.
  for (int b = 0; b < bones; ++b) {
    auto it = points.find(b);
    if (it == points.end()) continue;
    for (const render::Capsule& c : fitShoeUpper(it->second, b)) out.push_back(c);
  }
  return out;
}

float cuffClearance(Vector3 p, std::span<const render::Capsule> shoes) {
  float best = 0;
  for (const render::Capsule& c : shoes) {
    // Distance from `p` to the capsule's surface; negative inside it.
    const float d = dist(p, closestOnSegment(p, c.A, c.B)) - c.Radius;
    // Example: d 0.005 gives 0.02; d 0.02 gives 0.005, raised to 0.015; d −0.1 gives 0.125, capped
    // at 0.1. The largest over all capsules wins, and d ≥ 0.025 gives nothing.
    if (d < kReach) best = std::max(best, std::min(std::max(kReach - d, kClearLeast), kClearMost));
  }
  return best;
}

// ---- Cloth fitting ------------------------------------------------------------------------------

std::vector<bool> clothPins(std::span<const Vector3> vertices, const bodyShape& body, const clothKind& kind) {
  std::vector<bool> pinned(vertices.size(), false);
  if (vertices.empty()) return pinned;
  float top = vertices[0].y;
  for (const Vector3& v : vertices) top = std::max(top, v.y);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const Vector3& v = vertices[i];
    // Example with Support 0.1 and top 1.5: every vertex at y ≥ 1.4 is pinned, as is any vertex
    // strictly closer than Touching to the body.
    pinned[i] = (kind.Support > 0 && v.y >= top - kind.Support) || body.near(v, kind.Touching);
  }
  return pinned;
}

clothFit fitCloth(const rl::Model& garment, const bodyShape& body, const clothKind& kind,
                  std::span<const int> skin, std::span<const render::Capsule> shoes) {
  clothFit fit;
  for (std::size_t i = 0; i < garment.meshes.size(); ++i) {
    const rl::Mesh& m = garment.meshes[i];
    if (std::find(skin.begin(), skin.end(), static_cast<int>(i)) != skin.end()) continue;
    // Meshes without bone weights or vertices cannot follow the pose, so they never become cloth.
    if (m.boneWeights.empty() || m.vertexCount <= 0) continue;
    const std::vector<Vector3> vertices = positions(m);
    std::vector<bool> pinned = clothPins(vertices, body, kind);
    std::vector<float> clear(vertices.size(), 0);
    for (std::size_t v = 0; v < vertices.size(); ++v) {
      clear[v] = cuffClearance(vertices[v], shoes);
      // A vertex near the shoes is freed even if it touches the body, so it can rise over them.
      if (clear[v] > 0) pinned[v] = false;
    }
    std::vector<float> freedom = render::ClothFreedom(vertices, triangles(m), pinned, kind.Rate, kind.Most);
    bool any = false;
    for (std::size_t v = 0; v < freedom.size(); ++v) {
      // The freedom is raised to at least the shoe clearance; the bound guards against a freedom
      // list longer than the vertex list.
      if (v < clear.size()) freedom[v] = std::max(freedom[v], clear[v]);
      any = any || freedom[v] > 0;
    }
    // Only meshes with some freedom are kept; a fully pinned garment gives an empty fit.
    if (any) fit[static_cast<int>(i)] = render::ClothMesh{std::move(freedom)};
  }
  return fit;
}

// ---- The system ---------------------------------------------------------------------------------

std::size_t clothCache::keyHash::operator()(const key& k) const {
  // Combines the four fields by repeated multiply-by-31 and add.
  std::hash<asset::Handle<render::Model>> h;
  std::size_t s = h(k.garment);
  s = s * 31 + h(k.body);
  s = s * 31 + h(k.footwear);
  return s * 31 + static_cast<std::size_t>(k.slot);
}

void clothe(korrin::Commands& cmd, korrin::Query<korrin::Without<clothed>, Garment, render::Model3d>& fresh,
            korrin::Query<korrin::NoFilter, render::Model3d>& drawn,
            korrin::Query<korrin::NoFilter, Rigid>& rigid, korrin::Hierarchy& family,
            korrin::Res<asset::Assets<render::Model>>& models, korrin::Local<clothCache>& local) {
  // Without the model store nothing is tagged, so every garment is tried again on a later run.
  asset::Assets<render::Model>* store = models.TryGet();
  if (!store) return;
  clothCache& cache = *local.Get();
  // Results are collected during the walk and inserted afterwards, so the query is not changed
  // while it is iterated.
  struct job {
    korrin::Entity e;
    std::optional<render::Cloth> cloth;
  };
  std::vector<job> jobs;
  fresh.Each([&](korrin::Entity e, Garment* g, render::Model3d* gm) {
    const std::optional<clothKind> kind = clothKindOf(g->Slot);
    auto [body, hasParent] = family.Parent(e);
    // An unparented garment, an undrawn body or an unloaded model returns with no job: the garment
    // stays untagged and is retried later.
    if (!hasParent) return;
    auto [bm, drawnBody] = drawn.Get(body);
    if (!drawnBody) return;
    const render::Model* garmentModel = store->Get(gm->Model);
    const render::Model* bodyModel = store->Get(bm->Model);
    if (!garmentModel || !bodyModel) return;
    // Non-cloth slots and garments under a `Rigid` root are tagged `clothed` without cloth and so
    // are never visited again.
    if (!kind || rigid.Contains(family.Root(e))) {
      jobs.push_back({e, std::nullopt});
      return;
    }
    // The body's hash and capsules are built once per body model and reused for every garment on
    // it.
    auto shape = cache.bodies.find(bm->Model);
    if (shape == cache.bodies.end())
      shape = cache.bodies.emplace(bm->Model, newBodyShape(bodyModel->Raw)).first;
    static const std::vector<render::Capsule> noShoes;
    const std::vector<render::Capsule>* shoes = &noShoes;
    if (!g->footwear.IsZero()) {
      const render::Model* shoeModel = store->Get(g->footwear);
      // A shoe model not yet loaded defers the whole garment to a later run.
      if (!shoeModel) return;
      auto s = cache.shoes.find(g->footwear);
      if (s == cache.shoes.end())
        s = cache.shoes.emplace(g->footwear, footwearCapsules(shoeModel->Raw)).first;
      shoes = &s->second;
    }
    // Footwear and slot are part of the key because the same garment on other shoes or in another
    // slot fits differently.
    const clothCache::key k{gm->Model, bm->Model, g->footwear, g->Slot};
    auto fit = cache.fits.find(k);
    if (fit == cache.fits.end())
      fit = cache.fits.emplace(k, fitCloth(garmentModel->Raw, shape->second, *kind, g->skin, *shoes)).first;
    if (fit->second.empty()) {
      jobs.push_back({e, std::nullopt});
      return;
    }
    render::Cloth c;
    c.Meshes = fit->second;
    // Colliders are the body's capsules followed by the shoe capsules.
    c.Colliders = shape->second.capsules;
    c.Colliders.insert(c.Colliders.end(), shoes->begin(), shoes->end());
    c.Damping = kind->Damping;
    c.Stiffness = kind->Stiffness;
    c.Bending = kind->Bending;
    jobs.push_back({e, std::move(c)});
  });
  for (job& j : jobs) {
    if (j.cloth)
      cmd.Entity(j.e).Insert(korrin::C(clothed{}), korrin::C(std::move(*j.cloth)));
    else
      cmd.Entity(j.e).Insert(korrin::C(clothed{}));
  }
}

}  // namespace character
