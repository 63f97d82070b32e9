// The particle cloth solver: building a cloth mesh, the broad phase, the fixed step and the drawn
// positions and normals.
#include "korrin/render/cloth_solver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace korrin::render {

using rl::Vector3;

namespace {

// The solver's inner loops call these once per particle and iteration: kept inline here, with the
// same arithmetic as raymath's out-of-line versions.
inline float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Takes the square root of the dot with itself, so a zero vector has length 0. The callers below
// guard any division by this length themselves.
inline float length(Vector3 v) { return std::sqrt(dot(v, v)); }
inline Vector3 cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vector3 vmin(Vector3 a, Vector3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
inline Vector3 vmax(Vector3 a, Vector3 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
inline Vector3 addValue(Vector3 v, float s) { return {v.x + s, v.y + s, v.z + s}; }
// True when x lies outside the box [lo − grow, hi + grow] on some axis.
inline bool outsideBox(Vector3 x, Vector3 lo, Vector3 hi, float grow) {
  return lo.x - grow > x.x || x.x > hi.x + grow || lo.y - grow > x.y || x.y > hi.y + grow ||
         lo.z - grow > x.z || x.z > hi.z + grow;
}

// Exact-position key of the particle map: coordinates compare with float ==, so −0 meets +0 and a
// NaN coordinate never meets anything (such a vertex gets a particle of its own).
struct positionKey {
  Vector3 v;
  bool operator==(const positionKey& o) const { return v.x == o.v.x && v.y == o.v.y && v.z == o.v.z; }
};
struct positionHash {
  // Both zeros map to 0 so that −0 and +0, which compare equal in positionKey, also hash equal. A
  // NaN coordinate still hashes, but its key never compares equal to anything.
  static uint32_t bits(float f) { return f == 0.0f ? 0u : std::bit_cast<uint32_t>(f); }
  size_t operator()(const positionKey& k) const {
    uint64_t h = bits(k.v.x);
    // Each step multiplies the running value by a large odd constant and XORs in the next
    // coordinate's bits. The final shift on the return line folds high bits into the low ones that
    // the buckets use.
    h = h * 0x9E3779B97F4A7C15ull ^ bits(k.v.y);
    h = h * 0x9E3779B97F4A7C15ull ^ bits(k.v.z);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

inline uint64_t pairKey(int32_t a, int32_t b) {
  // Going through uint32_t keeps a negative index from sign-extending into the high half. For
  // example, pairKey(2, 5) is 0x0000000200000005, and pairKey(5, 2) is a different key.
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

}  // namespace

void weldVertices(std::span<const Vector3> vertices, std::vector<int32_t>& particle,
                  std::vector<int32_t>& first) {
  std::unordered_map<positionKey, int32_t, positionHash> byPosition;
  byPosition.reserve(vertices.size());
  particle.resize(vertices.size());
  first.clear();
  for (size_t v = 0; v < vertices.size(); v++) {
    // The candidate value is the next particle number, first.size(), and it is stored only for a
    // new position. For vertices at positions A, B, A, this gives particle = [0, 1, 0] and first =
    // [0, 1].
    auto [it, fresh] = byPosition.try_emplace(positionKey{vertices[v]}, static_cast<int32_t>(first.size()));
    if (fresh) first.push_back(static_cast<int32_t>(v));
    particle[v] = it->second;
  }
}

clothMesh newClothMesh(std::span<const Vector3> vertices, std::span<const int32_t> triangles,
                       std::span<const float> freedom) {
  clothMesh m;
  const auto nv = static_cast<int32_t>(vertices.size());

  // Particles: one per distinct position, holding the largest freedom of its vertices.
  weldVertices(vertices, m.particle, m.first);
  const auto np = m.first.size();
  m.freedom.assign(np, 0);
  for (int32_t v = 0; v < nv; v++) {
    const int32_t p = m.particle[v];
    // Vertices past the end of freedom add nothing, so their particle keeps 0 unless another
    // vertex raises it. Negative entries never lower a particle below 0.
    if (static_cast<size_t>(v) < freedom.size() && freedom[v] > m.freedom[p]) m.freedom[p] = freedom[v];
  }
  auto isFree = [&](int32_t p) { return m.freedom[p] > 0; };
  auto cornerOk = [&](int32_t v) { return v >= 0 && v < nv; };

  // Constraints: edges with a free end, and a bend across every shared edge whose two opposite
  // corners are not both pinned.
  std::unordered_map<uint64_t, int32_t> opposite;
  std::unordered_set<uint64_t> edgeSeen, bendSeen;
  // The t + 2 bound stops before a trailing incomplete triangle, so 7 indices give two triangles.
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    if (!cornerOk(triangles[t]) || !cornerOk(triangles[t + 1]) || !cornerOk(triangles[t + 2])) continue;
    const int32_t corner[3] = {m.particle[triangles[t]], m.particle[triangles[t + 1]],
                               m.particle[triangles[t + 2]]};
    for (int k = 0; k < 3; k++) {
      int32_t a = corner[k], b = corner[(k + 1) % 3];
      const int32_t o = corner[(k + 2) % 3];
      // Two corners welded into one particle make a zero-length edge, which gets no constraint and
      // no bend.
      if (a == b) continue;
      // Ordering the ends gives each undirected edge one key whatever the triangle's winding.
      if (a > b) std::swap(a, b);
      const uint64_t key = pairKey(a, b);
      // The first triangle on an edge stores its opposite corner. Later triangles on that edge
      // pair their opposite with that stored one, since try_emplace never replaces it, so a third
      // triangle also bends against the first.
      auto [it, fresh] = opposite.try_emplace(key, o);
      // Opposite corners that are the same particle get no bend. This is the case when two
      // triangles share all three particles.
      if (!fresh && it->second != o && (isFree(it->second) || isFree(o))) {
        const int32_t lo = std::min(it->second, o), hi = std::max(it->second, o);
        if (bendSeen.insert(pairKey(lo, hi)).second) m.bends.push_back({lo, hi});
      }
      // edgeSeen keeps the edge that both neighbouring triangles report from being added twice.
      if ((isFree(a) || isFree(b)) && edgeSeen.insert(key).second) m.edges.push_back({a, b});
    }
  }

  for (size_t p = 0; p < np; p++) {
    if (m.freedom[p] > 0) m.free.push_back(static_cast<int32_t>(p));
  }
  m.triangles.resize(triangles.size());
  for (size_t t = 0; t < triangles.size(); t++) {
    // Corners are mapped one by one, so a bad corner becomes −1 and surfaceNormals skips that
    // whole triangle.
    m.triangles[t] = cornerOk(triangles[t]) ? m.particle[triangles[t]] : -1;
  }

  m.edgeLength.assign(m.edges.size(), 0);
  m.bendLength.assign(m.bends.size(), 0);
  for (auto* list : {&m.stepTarget, &m.drawPosition, &m.drawPrev, &m.drawOffset, &m.poseNormal, &m.drawNormal,
                     &m.pos, &m.prev, &m.target, &m.lastTarget, &m.normal}) {
    list->assign(np, Vector3{0, 0, 0});
  }
  // The rotations start as all-zero quaternions, not the identity. deformNormals writes them for
  // free particles only.
  m.rotations.assign(np, rl::Quaternion{0, 0, 0, 0});
  return m;
}

Vector3 clothMesh::targetAt(int32_t p, float t) const {
  // Interpolates linearly, so t = 0.25 lies a quarter of the way from lastTarget to target.
  return lastTarget[p] + (target[p] - lastTarget[p]) * t;
}

void clothMesh::reach(std::span<const worldCapsule> colliders) {
  near.clear();
  // collide treats a nearEnd whose size differs from free's as "reach has not run yet". The lists
  // are sized here only then.
  if (nearEnd.size() != free.size()) {
    nearEnd.assign(free.size(), 0);
    within.assign(free.size(), 0);
  }
  if (free.empty()) return;

  // How far each particle can be from where its target was, and the box around the whole cloth.
  constexpr float inf = std::numeric_limits<float>::infinity();
  float span = 0;
  Vector3 boxLo{inf, inf, inf}, boxHi{-inf, -inf, -inf};
  for (size_t i = 0; i < free.size(); i++) {
    const int32_t p = free[i];
    // This is how far the particle could be from last frame's target. For example, a target moved
    // by 0.1 plus a freedom of 0.2 and the margin of 0.03 gives 0.33.
    within[i] = length(target[p] - lastTarget[p]) + freedom[p] + kClothReachMargin;
    span = std::max(span, within[i]);
    boxLo = vmin(boxLo, target[p]);
    boxHi = vmax(boxHi, target[p]);
  }

  close.clear();
  for (size_t j = 0; j < colliders.size(); j++) {
    const worldCapsule& c = colliders[j];
    // Growing the capsule by the largest reach of any particle makes this whole-cloth cull
    // conservative. No capsule a particle could touch is dropped.
    const float r = c.radius + span;
    const Vector3 lo = vmin(c.a, c.b), hi = vmax(c.a, c.b);
    if (lo.x - r > boxHi.x || lo.y - r > boxHi.y || lo.z - r > boxHi.z) continue;
    if (hi.x + r < boxLo.x || hi.y + r < boxLo.y || hi.z + r < boxLo.z) continue;
    close.push_back(
        {static_cast<int32_t>(j), c.a, c.b, c.radius, addValue(lo, -c.radius), addValue(hi, c.radius)});
  }

  for (size_t i = 0; i < free.size(); i++) {
    const Vector3 x = target[free[i]];
    const float w = within[i];
    for (const closeCapsule& e : close) {
      // The cheap box test runs before the exact segment distance.
      if (outsideBox(x, e.lo, e.hi, w)) continue;
      const Vector3 d = x - closestOnSegment(x, e.a, e.b);
      const float r = e.radius + w;
      if (dot(d, d) < r * r) near.push_back(e.index);
    }
    // The runs are stored as prefix ends: particle i's colliders are near[nearEnd[i−1] ..
    // nearEnd[i]), starting at 0 for i = 0.
    nearEnd[i] = static_cast<int32_t>(near.size());
  }
}

void clothMesh::step(float h, float t, Vector3 gravity, float keep, float stiffness, float bending,
                     std::span<const worldCapsule> colliders) {
  const size_t np = first.size();
  // Pinned particles get a step target too, because keepAllApart reads a pinned end from
  // stepTarget.
  for (size_t p = 0; p < np; p++) stepTarget[p] = targetAt(static_cast<int32_t>(p), t);
  // Rest lengths follow the animated shape, so stretching poses do not fight the constraints.
  for (size_t i = 0; i < edges.size(); i++)
    edgeLength[i] = length(stepTarget[edges[i].b] - stepTarget[edges[i].a]);
  for (size_t i = 0; i < bends.size(); i++)
    bendLength[i] = length(stepTarget[bends[i].b] - stepTarget[bends[i].a]);

  // The anchor sits off the target by exactly what makes the pull cancel gravity, so cloth at rest
  // hangs on its targets instead of sagging below them. With no pull at all there is nothing to
  // cancel (and the shift would divide by zero).
  const Vector3 g = gravity * (h * h);
  // At rest, with pos = prev = T, the next position is T + g, and the pull gives T + g(1 − s) +
  // shift·s. This equals T exactly when shift = g(s − 1)/s. For example, s = 0.5 gives shift = −g.
  const Vector3 shift = stiffness != 0 ? g * ((stiffness - 1) / stiffness) : Vector3{0, 0, 0};
  for (const int32_t p : free) {
    // The velocity is the last step's displacement, scaled by keep, so keep = 1 means no damping.
    const Vector3 velocity = (pos[p] - prev[p]) * keep;
    const Vector3 next = pos[p] + velocity + g;
    const Vector3 anchor = stepTarget[p] + shift;
    // prev must be saved before pos is overwritten.
    prev[p] = pos[p];
    pos[p] = next + (anchor - next) * stiffness;
  }

  for (int it = 0; it < kClothIterations; it++) {
    // Edges correct at full strength and bends scaled by bending. The per-particle limits and
    // collisions then run last in each iteration, so they have the final say.
    keepAllApart(edges, edgeLength, 1);
    keepAllApart(bends, bendLength, bending);
    for (size_t i = 0; i < free.size(); i++) {
      const int32_t p = free[i];
      const Vector3 x = stepTarget[p];
      Vector3 d = pos[p] - x;
      const float len = length(d);
      // Clamps the offset onto the freedom sphere. For example, a freedom of 0.1 with an offset
      // length of 0.4 scales d by 0.25.
      if (len > freedom[p]) d = d * (freedom[p] / len);
      const float behind = dot(normal[p], d);
      // Removes only a negative component along the normal, which projects the offset onto the
      // skin's tangent plane. A zero normal leaves d unchanged.
      if (behind < 0) d = d - normal[p] * behind;
      // collide takes the free index i, not the particle p, because the near runs are stored per
      // free index.
      pos[p] = collide(static_cast<int32_t>(i), x + d, x, colliders);
    }
  }
}

void clothMesh::keepAllApart(std::span<const particlePair> pairs, std::span<const float> rest, float k) {
  // Taking the smaller size means mismatched lists never read past either one.
  const size_t n = std::min(pairs.size(), rest.size());
  for (size_t i = 0; i < n; i++) {
    const auto [a, b] = pairs[i];
    const bool freeA = freedom[a] > 0, freeB = freedom[b] > 0;
    if (!freeA && !freeB) continue;
    // A pinned end is measured where the skin puts it, and never moves.
    const Vector3 pa = freeA ? pos[a] : stepTarget[a];
    const Vector3 pb = freeB ? pos[b] : stepTarget[b];
    const Vector3 d = pb - pa;
    const float len = length(d);
    // Coincident ends have no direction to correct along, so they are left as they are.
    if (len < kClothDegenerateLength) continue;
    // For example, len 1.2, rest 1 and k 1 give c = 0.2/1.2. When both ends are free, halving c
    // moves each end 0.1 inward, which closes the 0.2 stretch.
    float c = (len - rest[i]) * k / len;
    if (freeA && freeB) {
      c /= 2;
      pos[a] = pa + d * c;
      pos[b] = pb - d * c;
    } else if (freeA) {
      pos[a] = pa + d * c;
    } else {
      pos[b] = pb - d * c;
    }
  }
}

Vector3 clothMesh::collide(int32_t i, Vector3 x, Vector3 target,
                           std::span<const worldCapsule> colliders) const {
  // Before the first reach, every collider is tested.
  if (nearEnd.size() != free.size()) {
    for (const worldCapsule& c : colliders) x = pushOut(x, target, c);
    return x;
  }
  // A free index past nearEnd's bounds is not checked here.
  const int32_t begin = i == 0 ? 0 : nearEnd[i - 1];
  for (int32_t k = begin; k < nearEnd[i]; k++) {
    // The run was gathered against this frame's list; an index past a shorter list names nothing.
    const auto j = static_cast<size_t>(near[k]);
    if (j < colliders.size()) x = pushOut(x, target, colliders[j]);
  }
  return x;
}

Vector3 pushOut(Vector3 x, Vector3 target, const worldCapsule& capsule) {
  const float r = capsule.radius;
  const Vector3 lo = addValue(vmin(capsule.a, capsule.b), -r), hi = addValue(vmax(capsule.a, capsule.b), r);
  // Points outside the capsule's box cannot be inside it.
  if (outsideBox(x, lo, hi, 0)) return x;
  const Vector3 c = closestOnSegment(x, capsule.a, capsule.b);
  const Vector3 d = x - c;
  const float d2 = dot(d, d);
  // A point outside the capsule or on its surface is returned unchanged.
  if (d2 >= r * r) return x;
  const float len = std::sqrt(d2);
  // Projects radially onto the surface. For example, r = 0.5 and a point 0.2 from the axis end up
  // 0.5 from c along the same direction.
  if (len >= kClothDegenerateLength) return c + d * (r / len);
  // On the axis there is no outward direction: go toward where the skin puts the particle.
  const Vector3 e = target - c;
  const float elen = length(e);
  if (elen < kClothDegenerateLength) return x;
  return c + e * (r / elen);
}

Vector3 closestOnSegment(Vector3 p, Vector3 a, Vector3 b) {
  const Vector3 ab = b - a;
  const float l2 = dot(ab, ab);
  // A near-zero segment is treated as a sphere at a.
  if (l2 < kClothDegenerateSegment) return a;
  // The projection parameter is clamped, so points beyond an end snap to that end.
  const float s = std::clamp(dot(p - a, ab) / l2, 0.0f, 1.0f);
  return a + ab * s;
}

Vector3 clothMesh::drawnOffset(int32_t p, float alpha) const {
  // Blends between the offsets of the last two steps, then applies the same freedom clamp and skin
  // test as step.
  Vector3 o = drawPrev[p] + (drawOffset[p] - drawPrev[p]) * alpha;
  const float len = length(o);
  if (len > freedom[p]) o = o * (freedom[p] / len);
  const float behind = dot(normal[p], o);
  if (behind < 0) o = o - normal[p] * behind;
  return o;
}

Vector3 clothMesh::drawNear(int32_t i, float alpha, std::span<const worldCapsule> colliders) const {
  const int32_t p = free[i];
  // The offset rides on this frame's target rather than stepTarget, so the drawn cloth follows the
  // current skin.
  return collide(i, target[p] + drawnOffset(p, alpha), target[p], colliders);
}

void clothMesh::surfaceNormals(std::span<Vector3> out, std::span<const Vector3> positions) const {
  std::fill(out.begin(), out.end(), Vector3{0, 0, 0});
  const auto np = static_cast<int32_t>(std::min(out.size(), first.size()));
  // A corner counts only if its particle is in range of out and its first vertex has a position.
  auto ok = [&](int32_t p) { return p >= 0 && p < np && static_cast<size_t>(first[p]) < positions.size(); };
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const int32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
    if (!ok(a) || !ok(b) || !ok(c)) continue;
    const Vector3 pa = positions[first[a]];
    // The cross product's length is twice the triangle's area, so larger faces weigh more. Its
    // direction follows the corner winding.
    const Vector3 n = cross(positions[first[b]] - pa, positions[first[c]] - pa);
    out[a] = out[a] + n;
    out[b] = out[b] + n;
    out[c] = out[c] + n;
  }
}

void clothMesh::deformNormals(std::span<const Vector3> positions, std::span<Vector3> normals) {
  surfaceNormals(drawNormal, positions);
  for (const int32_t p : free) {
    // The identity is the default when either summed normal is too short to normalise.
    rotations[p] = rl::Quaternion{0, 0, 0, 1};
    if (dot(poseNormal[p], poseNormal[p]) >= kClothDegenerateSegment &&
        dot(drawNormal[p], drawNormal[p]) >= kClothDegenerateSegment) {
      rotations[p] = rl::QuaternionFromVector3ToVector3(rl::Vector3Normalize(poseNormal[p]),
                                                        rl::Vector3Normalize(drawNormal[p]));
    }
  }
  const size_t n = std::min(normals.size(), particle.size());
  for (size_t v = 0; v < n; v++) {
    const int32_t p = particle[v];
    // Only vertices of free particles turn. Each is renormalised after the rotation.
    if (freedom[p] > 0)
      normals[v] = rl::Vector3Normalize(rl::Vector3RotateByQuaternion(normals[v], rotations[p]));
  }
}

void distQueue::push(int32_t particle, float distance) {
  p.push_back(particle);
  d.push_back(distance);
  // Sifts the new entry up from the last slot.
  size_t i = p.size() - 1;
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    // Using a negated < means equal distances stop the climb, and so does a NaN distance.
    if (!(d[i] < d[parent])) break;
    std::swap(p[i], p[parent]);
    std::swap(d[i], d[parent]);
    i = parent;
  }
}

std::pair<int32_t, float> distQueue::pop() {
  // Returns the sentinel on an empty queue, leaving the lists untouched.
  if (p.empty()) return {-1, std::numeric_limits<float>::infinity()};
  const std::pair<int32_t, float> top{p[0], d[0]};
  // The last entry moves to the root and sifts down. With one entry left, this writes onto itself
  // before both lists shrink to empty.
  p[0] = p.back();
  d[0] = d.back();
  p.pop_back();
  d.pop_back();
  const size_t n = p.size();
  size_t i = 0;
  for (;;) {
    const size_t left = 2 * i + 1, right = left + 1;
    if (left >= n) break;
    // Picks the smaller child, with the left one on ties. The root then moves only if that child
    // is strictly smaller.
    const size_t child = right < n && d[right] < d[left] ? right : left;
    if (!(d[child] < d[i])) break;
    std::swap(p[i], p[child]);
    std::swap(d[i], d[child]);
    i = child;
  }
  return top;
}

}  // namespace korrin::render
