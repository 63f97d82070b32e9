// korrin/render/cloth_solver.h: the particle cloth of one simulated mesh (module-internal).
//
// A skinned mesh simulated as cloth becomes a `clothMesh`: one particle per distinct vertex
// position, following the mesh's skinned shape (its "target") but free to lag behind it by up to the
// particle's freedom, swing under gravity, keep its edge lengths, resist folding, stay on the outer
// side of the skin and be pushed out of capsule colliders. The solver is position based (Verlet
// integration plus projected constraints, Gauss-Seidel in list order) and works in world space at a
// fixed step the cloth driver chooses. Plain arrays only: no rendering, no entity store.
//
// The driver fills `target`, `lastTarget` and `normal`, resets `pos`, `prev`, `lastTarget`,
// `drawPrev`, `drawOffset` and `started`, keeps `drawPrev`/`drawOffset` current around each step and
// writes `drawPosition`. Per-particle lists are indexed by particle; `near`, `nearEnd` and `within`
// by position in `free` (the free index).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "korrin/platform/math.h"
#include "korrin/platform/types.h"

namespace korrin::render {

// Constraint iterations per step.
inline constexpr int kClothIterations = 6;
// Extra reach around every particle when looking for near colliders (world units).
inline constexpr float kClothReachMargin = 0.03f;
// Lengths below this count as zero for constraint pairs and push-out (world units).
inline constexpr float kClothDegenerateLength = 1e-6f;
// Squared segment lengths below this make a capsule a sphere (world units²).
inline constexpr float kClothDegenerateSegment = 1e-12f;

// A collider in world space: a segment swept by a sphere.
struct worldCapsule {
  rl::Vector3 a;     // one end of the axis (world)
  rl::Vector3 b;     // other end of the axis (world)
  float radius = 0;  // world units
};

// A collider near the cloth as a whole this frame, with its axis-aligned bounds.
struct closeCapsule {
  int32_t index = 0;  // position in the frame's collider list
  rl::Vector3 a;      // axis end (world)
  rl::Vector3 b;      // axis end (world)
  float radius = 0;   // world units
  rl::Vector3 lo;     // min of a and b minus radius
  rl::Vector3 hi;     // max of a and b plus radius
};

// Two particles of a constraint, lower index first.
struct particlePair {
  int32_t a = 0;
  int32_t b = 0;
};

// The simulated state of one cloth mesh. Topology (`particle` to `free`, `triangles`) is fixed at
// creation; everything else is refreshed per frame or per step. Every list is allocated once.
struct clothMesh {
  std::vector<int32_t> particle;          // per vertex: its particle
  std::vector<int32_t> first;             // per particle: lowest vertex at its position
  std::vector<float> freedom;             // per particle: largest drift from the target (world units); 0 pins
  std::vector<particlePair> edges;        // distance constraints along triangle edges with a free end
  std::vector<particlePair> bends;        // constraints between corners opposite a shared edge
  std::vector<float> edgeLength;          // per edge: rest length, refreshed every step
  std::vector<float> bendLength;          // per bend: rest length, refreshed every step
  std::vector<rl::Vector3> stepTarget;    // per particle: target at the current step's time (world)
  std::vector<rl::Vector3> drawPosition;  // per particle: drawn position of free particles (mesh space)
  std::vector<rl::Quaternion> rotations;  // per particle: skinned → drawn surface normal rotation
  std::vector<int32_t> free;              // particles with freedom > 0, ascending
  std::vector<rl::Vector3> drawPrev;    // per particle: offset from the target after the step before the last
  std::vector<rl::Vector3> drawOffset;  // per particle: offset from the target after the last step
  std::vector<int32_t> triangles;       // triangle corners as particles (−1: corner names no vertex)
  std::vector<rl::Vector3> poseNormal;  // per particle: summed face normal of the skinned surface
  std::vector<rl::Vector3> drawNormal;  // per particle: summed face normal of the drawn surface
  std::vector<rl::Vector3> pos;         // per particle: simulated position (world)
  std::vector<rl::Vector3> prev;        // per particle: simulated position one step earlier (world)
  std::vector<rl::Vector3> target;      // per particle: skinned position this frame (world)
  std::vector<rl::Vector3> lastTarget;  // per particle: skinned position last frame (world)
  std::vector<rl::Vector3> normal;      // per particle: unit skinned normal of free particles, or zero
  std::vector<int32_t> near;            // per free particle: runs of near collider indices, concatenated
  std::vector<int32_t> nearEnd;         // per free particle: end of its run in `near`
  std::vector<float> within;            // per free particle: reach radius this frame (world units)
  std::vector<closeCapsule> close;      // colliders near the cloth as a whole this frame
  bool started = false;                 // positions have been initialised from the targets

  // The target of particle p at fraction t ∈ [0, 1] of the way from last frame's to this frame's.
  rl::Vector3 targetAt(int32_t p, float t) const;
  // Broad phase, once per frame before the steps: fills `within`, `close`, `near` and `nearEnd`.
  void reach(std::span<const worldCapsule> colliders);
  // One fixed step of length h (s) at frame fraction t: integrate, then 6 constraint iterations.
  // keep = 1 − damping (velocity share kept); stiffness ∈ (0, 1] pulls toward the target (0: no pull);
  // bending scales the bend corrections (1 = full).
  void step(float h, float t, rl::Vector3 gravity, float keep, float stiffness, float bending,
            std::span<const worldCapsule> colliders);
  // One Gauss-Seidel pass over the pairs toward their rest lengths, correction share k.
  void keepAllApart(std::span<const particlePair> pairs, std::span<const float> rest, float k);
  // Position x of free particle i after being pushed out of its near colliders (all colliders
  // before the first `reach`).
  rl::Vector3 collide(int32_t i, rl::Vector3 x, rl::Vector3 target,
                      std::span<const worldCapsule> colliders) const;
  // The simulated offset of particle p between the last two steps (alpha ∈ [0, 1]), within its
  // freedom and never behind the skin.
  rl::Vector3 drawnOffset(int32_t p, float alpha) const;
  // The world position to draw free particle i at: this frame's target plus its drawn offset, pushed
  // out of colliders.
  rl::Vector3 drawNear(int32_t i, float alpha, std::span<const worldCapsule> colliders) const;
  // out[p] = sum of the area-weighted face normals around p, from vertex positions (one per vertex).
  void surfaceNormals(std::span<rl::Vector3> out, std::span<const rl::Vector3> positions) const;
  // Rotates the normals of free vertices in place by how each particle's surface normal turned
  // from the skinned (`poseNormal`) to the drawn surface (`positions`).
  void deformNormals(std::span<const rl::Vector3> positions, std::span<rl::Vector3> normals);
};

// The particles of a mesh: per vertex its particle, and per particle its first (lowest) vertex.
// Vertices at exactly equal positions (float ==, so −0 meets +0 and NaN meets nothing) share one.
void weldVertices(std::span<const rl::Vector3> vertices, std::vector<int32_t>& particle,
                  std::vector<int32_t>& first);
// A cloth mesh from bind-pose vertex positions, triangle corners (three per triangle; a trailing
// incomplete triangle is ignored) and per-vertex freedom (may be shorter; missing entries are 0).
// Vertices at exactly equal positions share one particle, which takes their largest freedom.
// A triangle with a corner that names no vertex (negative or past the end) is ignored.
clothMesh newClothMesh(std::span<const rl::Vector3> vertices, std::span<const int32_t> triangles,
                       std::span<const float> freedom);
// Position x pushed radially onto the surface of the capsule when inside it; a point on the axis
// goes out toward target, or stays when the target is on the axis too.
rl::Vector3 pushOut(rl::Vector3 x, rl::Vector3 target, const worldCapsule& capsule);
// The point of segment ab closest to p (a when the segment is degenerate).
rl::Vector3 closestOnSegment(rl::Vector3 p, rl::Vector3 a, rl::Vector3 b);

// The min-heap on distance that spreads freedom from pinned vertices: a complete tree in two
// parallel lists. Ties keep the earlier entry on top (moves happen only on strictly smaller).
struct distQueue {
  std::vector<int32_t> p;  // particles
  std::vector<float> d;    // their distances (world units)

  // Adds particle at distance.
  void push(int32_t particle, float distance);
  // Takes the entry of smallest distance; (−1, +infinity) when the queue is empty.
  std::pair<int32_t, float> pop();
  // Entries waiting.
  int len() const { return static_cast<int>(p.size()); }
};

}  // namespace korrin::render
