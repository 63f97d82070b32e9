// Cloth set-up helpers: freedoms from pinned vertices, colliders on the skeleton, the frame's fixed
// steps and a mesh's vertex and triangle lists.
#include "korrin/render/cloth.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korrin/platform/math.h"

namespace korrin::render {

// Vertices at one position are welded into particles: `particle` maps each vertex to its particle
// and `first` maps each particle to one of its vertices. Triangle edges give each particle its
// neighbours, a shortest-path search from the pinned particles gives their distances, and each
// vertex is given its particle's distance scaled by `rate` and capped at `most`.
std::vector<float> ClothFreedom(std::span<const rl::Vector3> vertices, std::span<const int32_t> triangles,
                                const std::vector<bool>& pinned, float rate, float most) {
  std::vector<int32_t> particle, first;
  weldVertices(vertices, particle, first);
  const auto nv = static_cast<int32_t>(vertices.size());

  std::vector<std::vector<int32_t>> neighbours(first.size());
  // A trailing partial triangle is ignored, and a triangle with a corner outside the vertices is
  // skipped whole.
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const int32_t c[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
    if (std::any_of(c, c + 3, [&](int32_t v) { return v < 0 || v >= nv; })) continue;
    for (int k = 0; k < 3; k++) {
      const int32_t a = particle[c[k]], b = particle[c[(k + 1) % 3]];
      // An edge between two vertices welded into one particle would have zero length, so it is
      // skipped.
      if (a == b) continue;
      neighbours[a].push_back(b);
      neighbours[b].push_back(a);
    }
  }

  constexpr float inf = std::numeric_limits<float>::infinity();
  std::vector<float> dist(first.size(), inf);
  distQueue queue;
  const size_t flagged = std::min(pinned.size(), vertices.size());
  for (size_t v = 0; v < flagged; v++) {
    if (!pinned[v]) continue;
    const int32_t p = particle[v];
    // Several pinned vertices that share one particle are queued once.
    if (dist[p] != 0) {
      dist[p] = 0;
      queue.push(p, 0);
    }
  }
  // Shortest paths along the edges from the pinned set.
  while (queue.len() > 0) {
    const auto [p, d] = queue.pop();
    // A queue entry made stale by a shorter path found later is skipped.
    if (d > dist[p]) continue;
    for (const int32_t q : neighbours[p]) {
      const float nd = d + rl::Vector3Distance(vertices[first[p]], vertices[first[q]]);
      if (nd < dist[q]) {
        dist[q] = nd;
        queue.push(q, nd);
      }
    }
  }

  std::vector<float> out(vertices.size(), 0);
  for (size_t v = 0; v < vertices.size(); v++) {
    const float d = dist[particle[v]];
    // Particles that no pinned vertex reaches keep 0. Example: rate 0.5, distance 0.4 and most 0.1
    // give min(0.1, 0.2) = 0.1.
    if (d != inf) out[v] = std::min(most, d * rate);
  }
  return out;
}

clothSchedule clothState::schedule(float dt) {
  constexpr float h = kClothStep;
  if (!std::isfinite(dt) || dt < 0) dt = 0;
  spare += dt;
  const float n = std::trunc(spare / h);
  spare -= n * h;
  // Rounding (or a frame far longer than any step count) may leave the remainder just outside one
  // step; it is never negative and never more than a step.
  spare = std::clamp(spare, 0.0f, h);
  clothSchedule s;
  // Whole steps beyond the cap are dropped, not carried over; only the sub-step remainder stays in
  // `spare`.
  s.steps = n >= kClothMaxSteps ? kClothMaxSteps : static_cast<int>(n);
  s.alpha = spare / h;
  // With dt 0 or no steps to run, t0 and dtFrac stay 0.
  if (dt > 0 && s.steps > 0) {
    s.dtFrac = h / dt;
    s.t0 = 1 - (spare + static_cast<float>(s.steps - 1) * h) / dt;
  }
  return s;
}

std::vector<worldCapsule> placeColliders(std::span<const Capsule> capsules, std::span<const rl::Matrix> bones,
                                         rl::Matrix matrix, float thickness) {
  // The radius scale is the length of the matrix's x column, so a non-uniform scale is judged by x
  // alone.
  const float scale = rl::Vector3Length({matrix.m0, matrix.m1, matrix.m2});
  const auto nb = static_cast<int>(bones.size());
  std::vector<worldCapsule> out;
  out.reserve(capsules.size());
  for (const Capsule& c : capsules) {
    // A capsule with a bone outside the skeleton is skipped, so the output can be shorter than the
    // input and its indices need not line up with it.
    if (c.BoneA < 0 || c.BoneA >= nb || c.BoneB < 0 || c.BoneB >= nb) continue;
    out.push_back({rl::Vector3Transform(rl::Vector3Transform(c.A, bones[c.BoneA]), matrix),
                   rl::Vector3Transform(rl::Vector3Transform(c.B, bones[c.BoneB]), matrix),
                   c.Radius * scale + thickness});
  }
  return out;
}

std::vector<rl::Vector3> meshVertices(const rl::Mesh& mesh) {
  // A trailing incomplete triple of floats is dropped.
  std::vector<rl::Vector3> out(mesh.vertices.size() / 3);
  for (size_t v = 0; v < out.size(); v++) {
    out[v] = {mesh.vertices[3 * v], mesh.vertices[3 * v + 1], mesh.vertices[3 * v + 2]};
  }
  return out;
}

std::vector<int32_t> meshTriangles(const rl::Mesh& mesh) {
  // The corner count comes from triangleCount; indices past it are cut off, and a negative count
  // gives no corners.
  const size_t corners = 3 * static_cast<size_t>(std::max(mesh.triangleCount, 0));
  std::vector<int32_t> out;
  if (!mesh.indices.empty()) {
    const size_t n = std::min(corners, mesh.indices.size());
    out.assign(mesh.indices.begin(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(n));
  } else {
    out.resize(corners);
    for (size_t i = 0; i < corners; i++) out[i] = static_cast<int32_t>(i);
  }
  return out;
}

}  // namespace korrin::render
