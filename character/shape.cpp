// Body shape: the body's surface hashed for nearness tests, and capsules fitted along its bones.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "character/dress.h"
#include "character/limb.h"

namespace character {

namespace render = korrin::render;
using rl::Vector3;

namespace {

constexpr float kDegenerate = 1e-12f;  // squared lengths and determinants below this count as zero
constexpr float kHeadHalf = 0.03f;     // half length of the head capsule's first segment, along Y
constexpr float kPercentile = 0.4f;    // where in the sorted distances a capsule's radius sits

Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 scale(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dist(Vector3 a, Vector3 b) { return std::sqrt(dot(sub(a, b), sub(a, b))); }

// One row of the capsule table: the bone segment, the bones whose points it gathers, whether the
// points are split into left and right, and how many pieces it is cut into.
struct capsuleRow {
  std::string_view from, to;
  // Up to two bones feed points; an empty name marks an unused slot.
  std::array<std::string_view, 2> bones;
  bool split;
  // Number of equal lengths the bone segment is cut into, each with its own capsule; split rows
  // get this many on each side.
  int pieces;
};

// A row whose end bones the skeleton lacks is skipped; a listed source bone that is missing just
// adds no points.
constexpr std::array<capsuleRow, 13> bodyCapsules = {{
    {"pelvis", "spine_02", {"pelvis", "spine_01"}, true, 3},
    {"spine_02", "neck_01", {"spine_02", "spine_03"}, true, 3},
    {"neck_01", "head", {"neck_01", ""}, false, 1},
    {"clavicle_l", "upperarm_l", {"clavicle_l", ""}, false, 1},
    {"clavicle_r", "upperarm_r", {"clavicle_r", ""}, false, 1},
    {"upperarm_l", "lowerarm_l", {"upperarm_l", ""}, false, 3},
    {"upperarm_r", "lowerarm_r", {"upperarm_r", ""}, false, 3},
    {"lowerarm_l", "hand_l", {"lowerarm_l", ""}, false, 3},
    {"lowerarm_r", "hand_r", {"lowerarm_r", ""}, false, 3},
    {"thigh_l", "calf_l", {"thigh_l", ""}, false, 4},
    {"thigh_r", "calf_r", {"thigh_r", ""}, false, 4},
    {"calf_l", "foot_l", {"calf_l", ""}, false, 3},
    {"calf_r", "foot_r", {"calf_r", ""}, false, 3},
}};

// Reads three floats at v*3 without a bounds check; callers keep v below the vertex count and
// check the vertex array holds them.
Vector3 position(const rl::Mesh& m, int v) {
  const std::size_t i = static_cast<std::size_t>(v) * 3;
  return {m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]};
}

}  // namespace

std::size_t cellHash::operator()(const cellKey& k) const {
  // Each coordinate is cast to 32 unsigned bits, so negative cells hash by their bit pattern; each
  // step multiplies by an odd constant and xors in the next coordinate.
  std::uint64_t h = static_cast<std::uint32_t>(k[0]);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k[1]);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k[2]);
  // Folding the high bits down makes the low bits depend on all three coordinates.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

cellKey bodyShape::key(Vector3 p) const {
  // floor, not truncation, puts negative coordinates in the cell below: with a cell of 0.05, x =
  // -0.01 gives -1 while 0.01 gives 0, where truncation would merge both into cell 0.
  return {static_cast<std::int32_t>(std::floor(p.x / cell)),
          static_cast<std::int32_t>(std::floor(p.y / cell)),
          static_cast<std::int32_t>(std::floor(p.z / cell))};
}

void bodyShape::addSurface(const std::array<Vector3, 3>& t) {
  // A triangle is listed in every cell of the box spanned by its corners' cells, so a large
  // triangle fills many cells and a scan of any cell it may cross finds it.
  const cellKey a = key(t[0]), b = key(t[1]), c = key(t[2]);
  cellKey lo, hi;
  for (int i = 0; i < 3; ++i) {
    lo[i] = std::min({a[i], b[i], c[i]});
    hi[i] = std::max({a[i], b[i], c[i]});
  }
  for (std::int32_t x = lo[0]; x <= hi[0]; ++x)
    for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
      for (std::int32_t z = lo[2]; z <= hi[2]; ++z) surface[{x, y, z}].push_back(t);
}

bool bodyShape::near(Vector3 p, float d) const {
  // The negated test also turns away a NaN distance.
  if (!(d > 0)) return false;  // nothing is closer than no distance
  const float d2 = d * d;
  const cellKey k = key(p);
  // Cells within r of p's cell cover every point within d: with d 0.12 and a cell of 0.05, r is 3,
  // so a 7 by 7 by 7 block is scanned.
  const std::int32_t r = static_cast<std::int32_t>(std::ceil(d / cell));
  for (std::int32_t x = k[0] - r; x <= k[0] + r; ++x)
    for (std::int32_t y = k[1] - r; y <= k[1] + r; ++y)
      for (std::int32_t z = k[2] - r; z <= k[2] + r; ++z) {
        const cellKey c{x, y, z};
        if (auto s = surface.find(c); s != surface.end()) {
          for (const auto& t : s->second) {
            // A triangle whose box lies d or more away on one axis cannot be nearer than d.
            if (std::min({t[0].x, t[1].x, t[2].x}) - p.x >= d ||
                p.x - std::max({t[0].x, t[1].x, t[2].x}) >= d ||
                std::min({t[0].y, t[1].y, t[2].y}) - p.y >= d ||
                p.y - std::max({t[0].y, t[1].y, t[2].y}) >= d ||
                std::min({t[0].z, t[1].z, t[2].z}) - p.z >= d ||
                p.z - std::max({t[0].z, t[1].z, t[2].z}) >= d)
              continue;
            // A triangle listed in several scanned cells may be tested more than once; the answer
            // does not change.
            if (pointTriangleDistance(p, t[0], t[1], t[2]) < d) return true;
          }
        }
        // Bare vertices are tested too, by squared distance against d2, which avoids a square
        // root.
        if (auto g = grid.find(c); g != grid.end()) {
          for (const Vector3& v : g->second)
            if (dot(sub(p, v), sub(p, v)) < d2) return true;
        }
      }
  return false;
}

Vector3 closestOnSegment(Vector3 p, Vector3 a, Vector3 b) {
  const Vector3 ab = sub(b, a);
  const float l = dot(ab, ab);
  // A zero-length segment is its own closest point, which also avoids dividing by zero.
  if (l < kDegenerate) return a;
  // t is the projection's fraction along a→b, clamped so points beyond an end map to that end.
  const float t = std::clamp(dot(sub(p, a), ab) / l, 0.0f, 1.0f);
  return add(a, scale(ab, t));
}

float pointTriangleDistance(Vector3 p, Vector3 a, Vector3 b, Vector3 c) {
  const Vector3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  // Solves for the barycentric weights v and w of p's projection onto the triangle's plane.
  const float d00 = dot(ab, ab), d01 = dot(ab, ac), d11 = dot(ac, ac), d20 = dot(ap, ab), d21 = dot(ap, ac);
  const float den = d00 * d11 - d01 * d01;
  // A near-zero determinant means a degenerate triangle with no plane, so only its edges are
  // measured.
  if (den > kDegenerate) {
    const float v = (d11 * d20 - d01 * d21) / den;
    const float w = (d00 * d21 - d01 * d20) / den;
    // Inside the triangle (both weights non-negative, sum at most 1) the distance is to the
    // projected point.
    if (v >= 0 && w >= 0 && v + w <= 1) return dist(p, add(a, add(scale(ab, v), scale(ac, w))));
  }
  // Outside the triangle the nearest point lies on an edge, so the least of the three edge
  // distances is taken.
  return std::min({dist(p, closestOnSegment(p, a, b)), dist(p, closestOnSegment(p, b, c)),
                   dist(p, closestOnSegment(p, c, a))});
}

std::vector<std::int32_t> triangles(const rl::Mesh& mesh) {
  // A negative triangleCount counts as zero.
  const std::size_t n = static_cast<std::size_t>(std::max(mesh.triangleCount, 0)) * 3;
  std::vector<std::int32_t> out;
  out.reserve(n);
  // Indexed meshes copy at most 3·triangleCount indices, fewer if the index array is shorter;
  // unindexed meshes number corners 0, 1, 2, …, so each run of three vertices is a triangle.
  if (!mesh.indices.empty()) {
    for (std::size_t i = 0; i < n && i < mesh.indices.size(); ++i) out.push_back(mesh.indices[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::int32_t>(i));
  }
  return out;
}

std::unordered_map<int, std::vector<Vector3>> pointsByBone(const rl::Model& model) {
  std::unordered_map<int, std::vector<Vector3>> out;
  for (const rl::Mesh& m : model.meshes) {
    const std::size_t n = static_cast<std::size_t>(std::max(m.vertexCount, 0));
    // Meshes whose arrays are shorter than vertexCount needs (3 floats, 4 ids and 4 weights per
    // vertex) are skipped whole.
    if (m.vertices.size() < n * 3 || m.boneIds.size() < n * 4 || m.boneWeights.size() < n * 4 || n == 0)
      continue;
    for (std::size_t v = 0; v < n; ++v) {
      // Each vertex goes to its single heaviest bone; the strict comparison gives ties to the
      // earlier slot.
      int best = 0;
      for (int j = 1; j < 4; ++j)
        if (m.boneWeights[v * 4 + static_cast<std::size_t>(j)] >
            m.boneWeights[v * 4 + static_cast<std::size_t>(best)])
          best = j;
      out[m.boneIds[v * 4 + static_cast<std::size_t>(best)]].push_back(position(m, static_cast<int>(v)));
    }
  }
  return out;
}

bodyShape newBodyShape(const rl::Model& model) {
  bodyShape s;
  for (const rl::Mesh& m : model.meshes) {
    const std::size_t n = static_cast<std::size_t>(std::max(m.vertexCount, 0));
    if (n == 0 || m.vertices.size() < n * 3) continue;
    const std::vector<std::int32_t> corners = triangles(m);
    // The i + 2 bound drops a trailing partial triangle; a negative corner index turns into a huge
    // unsigned value and fails the bound below as well.
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
      // A corner outside the mesh would read past its vertices: such a triangle is skipped.
      if (static_cast<std::size_t>(corners[i]) >= n || static_cast<std::size_t>(corners[i + 1]) >= n ||
          static_cast<std::size_t>(corners[i + 2]) >= n)
        continue;
      s.addSurface({position(m, corners[i]), position(m, corners[i + 1]), position(m, corners[i + 2])});
    }
    // Every vertex also goes into the point grid, including vertices no triangle uses.
    for (std::size_t v = 0; v < n; ++v) {
      const Vector3 p = position(m, static_cast<int>(v));
      s.grid[s.key(p)].push_back(p);
    }
  }
  s.capsules = fitCapsules(model, pointsByBone(model));
  return s;
}

std::optional<render::Capsule> fitCapsule(Vector3 a, Vector3 b, std::span<const Vector3> points) {
  // A bone group with no points yields no capsule.
  if (points.empty()) return std::nullopt;
  Vector3 mean{};
  // The segment is shifted by the mean offset from each point to its nearest spot on the segment,
  // which moves it into the middle of the flesh around an off-centre bone.
  for (const Vector3& p : points) mean = add(mean, sub(p, closestOnSegment(p, a, b)));
  mean = scale(mean, 1.0f / static_cast<float>(points.size()));
  a = add(a, mean);
  b = add(b, mean);
  std::vector<float> d;
  d.reserve(points.size());
  // Distances are measured again from the shifted segment.
  for (const Vector3& p : points) d.push_back(dist(p, closestOnSegment(p, a, b)));
  std::sort(d.begin(), d.end());
  render::Capsule c;
  c.A = a;
  c.B = b;
  // The radius is taken 40% of the way through the sorted distances, so a few far vertices do not
  // inflate it: 11 points give index 4, and one point gives index 0.
  c.Radius = d[static_cast<std::size_t>(kPercentile * static_cast<float>(d.size() - 1))];
  return c;
}

std::vector<render::Capsule> fitPieces(Vector3 a, Vector3 b, std::span<const Vector3> points, int n, int from,
                                       int to) {
  // Fewer than one piece counts as one.
  if (n < 1) n = 1;
  const Vector3 ab = sub(b, a);
  const float l = dot(ab, ab);
  std::vector<std::vector<Vector3>> pieces(static_cast<std::size_t>(n));
  for (const Vector3& p : points) {
    int i = 0;
    // A degenerate segment puts every point in piece 0.
    if (l > kDegenerate) {
      const float t = dot(sub(p, a), ab) / l * static_cast<float>(n);
      // t is the position along the segment in piece lengths; the float clamp keeps the int cast
      // in range and the int clamp sends overshoot to the end pieces: with n 3, halfway gives 1.5
      // → piece 1, past b gives 3 → piece 2, behind a gives -1 → piece 0.
      i = std::clamp(static_cast<int>(std::clamp(t, -1.0f, static_cast<float>(n))), 0, n - 1);
    }
    pieces[static_cast<std::size_t>(i)].push_back(p);
  }
  std::vector<render::Capsule> out;
  for (int i = 0; i < n; ++i) {
    const float t0 = static_cast<float>(i) / static_cast<float>(n),
                t1 = static_cast<float>(i + 1) / static_cast<float>(n);
    auto c = fitCapsule(add(a, scale(ab, t0)), add(a, scale(ab, t1)), pieces[static_cast<std::size_t>(i)]);
    // An empty piece is dropped, so a row can give fewer capsules than pieces.
    if (!c) continue;
    c->BoneA = from;
    // Only the last piece reaches the far bone; earlier pieces are tied to the first bone at both
    // ends.
    c->BoneB = i == n - 1 ? to : from;
    out.push_back(*c);
  }
  return out;
}

std::vector<render::Capsule> fitCapsules(const rl::Model& model,
                                         const std::unordered_map<int, std::vector<Vector3>>& points) {
  const auto& bones = model.skeleton.bones;
  std::unordered_map<std::string_view, int> index;
  // A repeated bone name keeps the last index.
  for (std::size_t i = 0; i < bones.size(); ++i) index[boneName(bones[i])] = static_cast<int>(i);
  auto bind = [&](int b) {
    // A bone with no bind-pose entry is placed at the origin.
    return static_cast<std::size_t>(b) < model.skeleton.bindPose.size()
               ? model.skeleton.bindPose[static_cast<std::size_t>(b)].translation
               : Vector3{};
  };
  // Static so the reference returned for a bone without points stays valid after the lambda
  // returns.
  static const std::vector<Vector3> none;
  auto of = [&](int b) -> const std::vector<Vector3>& {
    auto it = points.find(b);
    return it == points.end() ? none : it->second;
  };

  std::vector<render::Capsule> out;
  for (const capsuleRow& row : bodyCapsules) {
    auto f = index.find(row.from), t = index.find(row.to);
    if (f == index.end() || t == index.end()) continue;
    std::vector<Vector3> gathered;
    for (std::string_view name : row.bones) {
      if (name.empty()) continue;
      if (auto b = index.find(name); b != index.end()) {
        const auto& ps = of(b->second);
        gathered.insert(gathered.end(), ps.begin(), ps.end());
      }
    }
    // The segment joins the two end bones' bind-pose translations.
    const Vector3 a = bind(f->second), b = bind(t->second);
    auto fit = [&](std::span<const Vector3> group) {
      for (const render::Capsule& c : fitPieces(a, b, group, row.pieces, f->second, t->second))
        out.push_back(c);
    };
    if (row.split) {
      // Left and right halves of the trunk each get their own column of capsules.
      std::vector<Vector3> below, rest;
      // Points with x below the first bone's x form one group and all others, ties included, the
      // second; each group is fitted to the same segment, which fitCapsule then shifts toward that
      // group.
      for (const Vector3& p : gathered) (p.x < a.x ? below : rest).push_back(p);
      fit(below);
      fit(rest);
    } else {
      fit(gathered);
    }
  }
  if (auto h = index.find("head"); h != index.end()) {
    const auto& ps = of(h->second);
    if (!ps.empty()) {
      Vector3 c{};
      for (const Vector3& p : ps) c = add(c, p);
      c = scale(c, 1.0f / static_cast<float>(ps.size()));
      // The head gets one vertical capsule 2·kHeadHalf long, centred on the mean of its points and
      // then shifted and sized like the others, with both ends tied to the head bone.
      if (auto cap = fitCapsule(sub(c, {0, kHeadHalf, 0}), add(c, {0, kHeadHalf, 0}), ps)) {
        cap->BoneA = cap->BoneB = h->second;
        out.push_back(*cap);
      }
    }
  }
  return out;
}

}  // namespace character
