// The cloth driver of the colour pass: pose the skeleton, skin every skinned mesh on the CPU, step
// the cloth meshes at the fixed rate and write the drawn positions and normals back.
#include <cmath>
#include <memory>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/anim.h"
#include "korrin/render/cloth.h"
#include "korrin/render/mesh.h"

namespace korrin::render {

bool poseBones(clothState& state, const rl::Model& model, const AnimationPlayer& player,
               const Animations& set) {
  // The skeleton needs at least one bone and a bind pose for every bone; otherwise nothing is
  // written.
  const size_t n = model.skeleton.bones.size();
  if (n == 0 || model.skeleton.bindPose.size() < n) return false;
  // The matrices are reallocated only when the bone count changes. A later failure leaves earlier
  // bones already overwritten with this pose.
  if (state.bones.size() != n) state.bones.assign(n, rl::MatrixIdentity());
  for (size_t b = 0; b < n; b++) {
    const auto pose = bonePose(model, player, set, static_cast<int>(b));
    if (!pose) return false;
    // With raylib's MatrixMultiply order, the inverse bind transform is applied first and then the
    // posed one. A bind-pose vertex is thus carried into bone space and out again to its posed
    // place.
    state.bones[b] =
        rl::MatrixMultiply(rl::MatrixInvert(poseMatrix(model.skeleton.bindPose[b])), poseMatrix(*pose));
  }
  return true;
}

namespace {

// A setting, or its default when exactly zero.
float orDefault(float value, float fallback) { return value == 0 ? fallback : value; }

// The mesh's vertex count when it carries everything CPU skinning reads; 0 otherwise.
size_t skinnedVertices(const rl::Mesh& mesh) {
  const size_t n = mesh.vertices.size() / 3;
  // CPU skinning reads four bone ids and four weights for every vertex, so shorter arrays exclude
  // the mesh.
  if (n == 0 || mesh.boneIds.size() < 4 * n || mesh.boneWeights.size() < 4 * n) return 0;
  return n;
}

}  // namespace

bool simulate(Cloth& cloth, Model& drawn, const AnimationPlayer& player, const Animations& set,
              const rl::Matrix& matrix, float dt) {
  rl::Model& model = drawn.Raw;
  // Cloth meshes are built only on the first call. Entries with an out-of-range index or a mesh
  // without bone weights are skipped, and later edits to `Meshes` are not read.
  if (!cloth.state) {
    cloth.state = std::make_shared<clothState>();
    const auto meshCount = static_cast<int>(model.meshes.size());
    for (const auto& [k, settings] : cloth.Meshes) {
      if (k < 0 || k >= meshCount || model.meshes[k].boneWeights.empty()) continue;
      const rl::Mesh& mesh = model.meshes[k];
      cloth.state->meshes.emplace(k, newClothMesh(meshVertices(mesh), meshTriangles(mesh), settings.Freedom));
    }
  }
  clothState& state = *cloth.state;
  if (!poseBones(state, model, player, set)) return false;

  // A model origin that moves more than kClothJump between calls snaps the cloth back to the skin
  // further down.
  const rl::Vector3 origin = rl::Vector3Transform({0, 0, 0}, matrix);
  const float moved = rl::Vector3Distance(origin, state.origin);
  state.origin = origin;

  const bool anyGravity = cloth.Gravity.x != 0 || cloth.Gravity.y != 0 || cloth.Gravity.z != 0;
  // Only an all-zero gravity vector selects the default; any nonzero component keeps the whole
  // vector.
  const rl::Vector3 gravity = anyGravity ? cloth.Gravity : kClothGravity;
  const float damping = orDefault(cloth.Damping, kClothDamping);
  const float stiffness = orDefault(cloth.Stiffness, kClothStiffness);
  const float bending = orDefault(cloth.Bending, kClothBending);
  const float thickness = orDefault(cloth.Thickness, kClothThickness);

  const std::vector<worldCapsule> colliders = placeColliders(cloth.Colliders, state.bones, matrix, thickness);
  const clothSchedule sched = state.schedule(dt);
  // Clearing the translation leaves a matrix that only rotates and scales, fit for normals; they
  // are normalized after the transform.
  rl::Matrix rotation = matrix;
  rotation.m12 = rotation.m13 = rotation.m14 = 0;
  // The simulation works in world space, and the vertex buffers are drawn through `matrix`, so
  // drawn positions are mapped back with its inverse.
  const rl::Matrix inverse = rl::MatrixInvert(matrix);

  if (state.posed.size() != model.meshes.size()) state.posed.resize(model.meshes.size());
  for (size_t k = 0; k < model.meshes.size(); k++) {
    rl::Mesh& mesh = model.meshes[k];
    const size_t n = skinnedVertices(mesh);
    if (n == 0) continue;
    posedMesh& pm = state.posed[k];
    const bool hasNormals = mesh.normals.size() >= 3 * n;
    // Buffers are reallocated only when the vertex count changes, and normals only when the mesh
    // has them at that moment. The size check on the next normals line guards against a mismatch.
    if (pm.positions.size() != n) {
      pm.positions.assign(n, rl::Vector3{});
      if (hasNormals) pm.normals.assign(n, rl::Vector3{});
    }
    skin(pm.positions, mesh.vertices, mesh.boneIds, mesh.boneWeights, state.bones);
    const bool normals = hasNormals && pm.normals.size() == n;
    if (normals) {
      for (size_t v = 0; v < n; v++) {
        const rl::Vector3 bind{mesh.normals[3 * v], mesh.normals[3 * v + 1], mesh.normals[3 * v + 2]};
        pm.normals[v] = rl::Vector3Normalize(
            skinNormal(bind, &mesh.boneIds[4 * v], &mesh.boneWeights[4 * v], state.bones));
      }
    }

    auto found = state.meshes.find(static_cast<int>(k));
    // A cloth mesh built for another vertex count (the model's mesh was replaced) is left alone.
    if (found != state.meshes.end() && found->second.particle.size() == n) {
      clothMesh& c = found->second;
      // The previous frame's targets are kept beside the new ones, so step and targetAt can be
      // given a frame fraction `t` within this frame.
      c.lastTarget = c.target;
      for (size_t p = 0; p < c.first.size(); p++)
        c.target[p] = rl::Vector3Transform(pm.positions[c.first[p]], matrix);
      if (normals) {
        for (const int32_t p : c.free)
          c.normal[p] = rl::Vector3Normalize(rl::Vector3Transform(pm.normals[c.first[p]], rotation));
      }
      // On the first simulation, or after a jump, particles are set onto the skin with no velocity
      // or drawn offset, so the cloth does not swing in from a stale place.
      if (!c.started || moved > kClothJump) {
        c.pos = c.target;
        c.prev = c.target;
        c.lastTarget = c.target;
        std::fill(c.drawPrev.begin(), c.drawPrev.end(), rl::Vector3{});
        std::fill(c.drawOffset.begin(), c.drawOffset.end(), rl::Vector3{});
        c.started = true;
      }
      c.reach(colliders);
      for (int s = 0; s < sched.steps; s++) {
        // With the schedule example above, the two steps run at t ≈ 0.417 and ≈ 0.833.
        const float t = sched.t0 + static_cast<float>(s) * sched.dtFrac;
        // The offsets from before each step are saved, so the draw can blend the last two steps by
        // `alpha`.
        c.drawPrev = c.drawOffset;
        c.step(kClothStep, t, gravity, 1 - damping, stiffness, bending, colliders);
        for (const int32_t p : c.free) c.drawOffset[p] = c.pos[p] - c.targetAt(p, t);
      }
      if (normals) c.surfaceNormals(c.poseNormal, pm.positions);
      for (size_t i = 0; i < c.free.size(); i++) {
        c.drawPosition[c.free[i]] =
            rl::Vector3Transform(c.drawNear(static_cast<int32_t>(i), sched.alpha, colliders), inverse);
      }
      // Vertices whose particle has zero freedom keep their skinned position; only free ones take
      // the simulated one.
      for (size_t v = 0; v < n; v++) {
        const int32_t p = c.particle[v];
        if (c.freedom[p] > 0) pm.positions[v] = c.drawPosition[p];
      }
      if (normals) c.deformNormals(pm.positions, pm.normals);
    }

    // Every skinned mesh is uploaded, cloth or not. In raylib's buffer order, 0 holds positions
    // and 2 holds normals.
    rl::UpdateMeshBuffer(mesh, 0, pm.positions.data(), static_cast<int>(n * sizeof(rl::Vector3)), 0);
    if (normals)
      rl::UpdateMeshBuffer(mesh, 2, pm.normals.data(), static_cast<int>(n * sizeof(rl::Vector3)), 0);
  }
  // The caller must now forget the model's last applied pose, because the meshes hold this
  // entity's pose.
  return true;
}

}  // namespace korrin::render
