// Sampling clips, posing skeletons and CPU skinning.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "korrin/platform/assets.h"

namespace rl {

Transform TransformMix(Transform a, Transform b, float t) {
  return {Vector3Lerp(a.translation, b.translation, t), QuaternionSlerp(a.rotation, b.rotation, t),
          Vector3Lerp(a.scale, b.scale, t)};
}

Matrix TransformToMatrix(Transform t) {
  Matrix m = MatrixMultiply(MatrixScale(t.scale.x, t.scale.y, t.scale.z), QuaternionToMatrix(t.rotation));
  return MatrixMultiply(m, MatrixTranslate(t.translation.x, t.translation.y, t.translation.z));
}

Transform SampleAnimationBone(const ModelAnimation& animation, float frame, int bone, bool ex) {
  const long n = long(animation.keyframePoses.size());
  if (n == 0 || bone < 0 || bone >= animation.boneCount) return Transform{};
  if (!std::isfinite(frame)) frame = 0;
  // The truncated frame may be far outside the clip or negative: wrap it into [0, n) so that no
  // frame number can index past the keyframes.
  long i = long(std::trunc(std::clamp(frame, -1e9f, 1e9f)));
  // Adding n after the first remainder turns C++'s negative remainders into [0, n): with n = 10, k
  // = −3 gives ((−3 % 10) + 10) % 10 = 7.
  auto wrap = [n](long k) { return ((k % n) + n) % n; };
  // The clamp to ±1e9 keeps the truncated value within a long, so the conversion is defined for
  // any finite frame.
  if (ex) i = wrap(i);
  // Clamping stops extrapolation: a negative fraction such as frame −0.5 truncates to 0 and gets t
  // = 0, holding keyframe 0.
  float t = std::clamp(frame - float(i), 0.0f, 1.0f);
  // k2 wraps the last keyframe to the first: with n = 10, k = 9 gives k2 = 0.
  long k = wrap(i), k2 = wrap(k + 1);
  const auto& a = animation.keyframePoses[size_t(k)];
  const auto& b = animation.keyframePoses[size_t(k2)];
  // A keyframe may hold fewer transforms than boneCount, so each of the two is checked on its own.
  if (size_t(bone) >= a.size() || size_t(bone) >= b.size()) return Transform{};
  return TransformMix(a[size_t(bone)], b[size_t(bone)], t);
}

namespace {

// The weighted sums below spell out raymath's Vector3Transform, Vector3Scale and Vector3Add in the
// same order, so results equal the function-call form bit for bit, at a fraction of the cost.
inline void addPoint(float& sx, float& sy, float& sz, const Matrix& m, float x, float y, float z, float w) {
  sx = sx + (m.m0 * x + m.m4 * y + m.m8 * z + m.m12) * w;
  sy = sy + (m.m1 * x + m.m5 * y + m.m9 * z + m.m13) * w;
  sz = sz + (m.m2 * x + m.m6 * y + m.m10 * z + m.m14) * w;
}

// The same with the matrix's translation taken as zero (directions).
inline void addDirection(float& sx, float& sy, float& sz, const Matrix& m, float x, float y, float z,
                         float w) {
  sx = sx + (m.m0 * x + m.m4 * y + m.m8 * z + 0.0f) * w;
  sy = sy + (m.m1 * x + m.m5 * y + m.m9 * z + 0.0f) * w;
  sz = sz + (m.m2 * x + m.m6 * y + m.m10 * z + 0.0f) * w;
}

#if defined(__SSE2__)
// The same sums four lanes wide (x, y, z and an unused lane): every lane takes the scalar form's
// products and sums in the scalar form's order, so the results are the same bits.
struct columns {
  __m128 c0, c1, c2, c3;  // (m0, m1, m2), (m4, m5, m6), (m8, m9, m10), translation or zero
};

// The columns of the first bones; bone ids are bytes, so no slot names a bone past the 256th.
constexpr size_t kMaxColumns = 256;
// Returns how many columns were filled, which skinLanes uses as its bone bound; with `translate`
// false the fourth column is zero, so the same sums skin directions.
size_t columnsOf(std::span<const Matrix> bones, columns* out, bool translate) {
  const size_t n = std::min(bones.size(), kMaxColumns);
  for (size_t b = 0; b < n; ++b) {
    const Matrix& m = bones[b];
    out[b].c0 = _mm_setr_ps(m.m0, m.m1, m.m2, 0);
    out[b].c1 = _mm_setr_ps(m.m4, m.m5, m.m6, 0);
    out[b].c2 = _mm_setr_ps(m.m8, m.m9, m.m10, 0);
    out[b].c3 = translate ? _mm_setr_ps(m.m12, m.m13, m.m14, 0) : _mm_setzero_ps();
  }
  return n;
}

// Slots are summed in order 0..3 into a zero start, as addPoint does. A slot with weight exactly 0
// or an id at or past `count` adds nothing, so a vertex whose slots are all skipped comes out at
// (0, 0, 0).
inline void skinLanes(float* out, float x, float y, float z, const unsigned char* ids, const float* weights,
                      const columns* cols, size_t count) {
  const __m128 vx = _mm_set1_ps(x), vy = _mm_set1_ps(y), vz = _mm_set1_ps(z);
  __m128 sum = _mm_setzero_ps();
  for (int s = 0; s < 4; ++s) {
    const float w = weights[s];
    if (w == 0.0f || size_t(ids[s]) >= count) continue;
    const columns& c = cols[ids[s]];
    const __m128 t = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(c.c0, vx), _mm_mul_ps(c.c1, vy)), _mm_mul_ps(c.c2, vz)), c.c3);
    sum = _mm_add_ps(sum, _mm_mul_ps(t, _mm_set1_ps(w)));
  }
  // _mm_store_ps needs a 16-byte-aligned target.
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, sum);
  // Only three floats are written, so `out` may point into a packed xyz array without touching the
  // next vertex.
  out[0] = lanes[0], out[1] = lanes[1], out[2] = lanes[2];
}
#endif

inline Vector3 skinDirection(Vector3 n, const unsigned char* ids, const float* weights, const Matrix* bones,
                             size_t count) {
  float sx = 0, sy = 0, sz = 0;
  for (int s = 0; s < 4; ++s) {
    const float w = weights[s];
    if (w == 0.0f || size_t(ids[s]) >= count) continue;
    addDirection(sx, sy, sz, bones[ids[s]], n.x, n.y, n.z, w);
  }
  return {sx, sy, sz};
}

}  // namespace

std::span<const Matrix> InverseBindMatrices(ModelSkeleton& skeleton) {
  const std::vector<Transform>& bind = skeleton.bindPose;
  // The cache is reused only when the stored copy of the bind pose has the bind pose's length and
  // matches it byte for byte, and inverseBind has one matrix per bone. A cleared inverseBind is
  // therefore rebuilt, and an empty bind pose with empty caches counts as unchanged.
  const bool same =
      skeleton.invertedPose.size() == bind.size() && skeleton.inverseBind.size() == bind.size() &&
      (bind.empty() ||
       std::memcmp(skeleton.invertedPose.data(), bind.data(), bind.size() * sizeof(Transform)) == 0);
  if (!same) {
    skeleton.inverseBind.resize(bind.size());
    for (size_t i = 0; i < bind.size(); ++i)
      skeleton.inverseBind[i] = MatrixInvert(TransformToMatrix(bind[i]));
    // The bind pose is stored only after every inversion, so invertedPose always describes what
    // inverseBind holds.
    skeleton.invertedPose = bind;
  }
  return skeleton.inverseBind;
}

void SkinVertices(std::span<float> out, std::span<const float> vertices, std::span<const unsigned char> ids,
                  std::span<const float> weights, std::span<const Matrix> bones) {
  // Vertices are bounded by the shortest span: out 30 floats, vertices 30, ids 36 and weights 40
  // give min(10, 10, 9, 10) = 9 vertices, and the rest of `out` is left untouched.
  const size_t n = std::min({out.size() / 3, vertices.size() / 3, ids.size() / 4, weights.size() / 4});
#if defined(__SSE2__)
  // The column table lives on the stack: 256 entries of four 16-byte lanes, 16 KiB.
  columns cols[kMaxColumns];
  const size_t nc = columnsOf(bones, cols, true);
  for (size_t v = 0; v < n; ++v)
    skinLanes(&out[v * 3], vertices[v * 3], vertices[v * 3 + 1], vertices[v * 3 + 2], &ids[v * 4],
              &weights[v * 4], cols, nc);
#else
  // The scalar path bounds ids by bones.size() alone, with no 256-column limit.
  const size_t nb = bones.size();
  const Matrix* b = bones.data();
  for (size_t v = 0; v < n; ++v) {
    const float x = vertices[v * 3], y = vertices[v * 3 + 1], z = vertices[v * 3 + 2];
    float sx = 0, sy = 0, sz = 0;
    for (size_t s = 0; s < 4; ++s) {
      const float w = weights[v * 4 + s];
      const unsigned id = ids[v * 4 + s];
      if (w == 0.0f || id >= nb) continue;
      addPoint(sx, sy, sz, b[id], x, y, z, w);
    }
    out[v * 3] = sx, out[v * 3 + 1] = sy, out[v * 3 + 2] = sz;
  }
#endif
}

Vector3 SkinNormal(Vector3 normal, const unsigned char* ids, const float* weights,
                   std::span<const Matrix> bones) {
  return skinDirection(normal, ids, weights, bones.data(), bones.size());
}

namespace {

// Bone matrices from the pose, then every skinned mesh skinned into its animated arrays. Normals are
// blended like positions; `normalize` then makes them unit length.
void poseModel(Model& model, std::span<const Transform> pose, bool normalize) {
  const size_t n = model.skeleton.bones.size();
  if (n == 0 || pose.size() != n || model.skeleton.bindPose.size() != n) return;
  // Bone matrices are computed for the first skinned mesh only and copied into each later one;
  // `first` stays valid because no mesh is added or removed in the loop.
  std::vector<Matrix>* first = nullptr;
  for (Mesh& mesh : model.meshes) {
    // A negative vertexCount counts as 0, so the mesh is skipped.
    const size_t vc = size_t(std::max(mesh.vertexCount, 0));
    // Meshes without 4 ids and 4 weights per vertex, or without positions, keep their animated
    // arrays from the last pose; meshes with no bone data are skipped here.
    if (vc == 0 || mesh.boneIds.size() < vc * 4 || mesh.boneWeights.size() < vc * 4 ||
        mesh.vertices.size() < vc * 3)
      continue;
    mesh.boneMatrices.resize(n);
    if (first == nullptr) {
      const std::span<const Matrix> inverse = InverseBindMatrices(model.skeleton);
      for (size_t i = 0; i < n; ++i)
        mesh.boneMatrices[i] = MatrixMultiply(inverse[i], TransformToMatrix(pose[i]));
      first = &mesh.boneMatrices;
    } else {
      std::copy(first->begin(), first->end(), mesh.boneMatrices.begin());
    }
    const std::span<const Matrix> bones(mesh.boneMatrices);
    // The checks above make SkinVertices' bound equal vc, so every vertex of animVertices is
    // written.
    mesh.animVertices.resize(vc * 3);
    SkinVertices(mesh.animVertices, mesh.vertices, mesh.boneIds, mesh.boneWeights, bones);
    // A mesh without normals gets no animNormals update.
    if (mesh.normals.size() >= vc * 3) {
      mesh.animNormals.resize(vc * 3);
#if defined(__SSE2__)
      columns cols[kMaxColumns];
      const size_t nc = columnsOf(bones, cols, false);
      for (size_t v = 0; v < vc; ++v) {
        float* out = &mesh.animNormals[v * 3];
        skinLanes(out, mesh.normals[v * 3], mesh.normals[v * 3 + 1], mesh.normals[v * 3 + 2],
                  &mesh.boneIds[v * 4], &mesh.boneWeights[v * 4], cols, nc);
        if (normalize) {
          const Vector3 nn = Vector3Normalize({out[0], out[1], out[2]});
          out[0] = nn.x, out[1] = nn.y, out[2] = nn.z;
        }
      }
#else
      for (size_t v = 0; v < vc; ++v) {
        Vector3 nn =
            skinDirection({mesh.normals[v * 3], mesh.normals[v * 3 + 1], mesh.normals[v * 3 + 2]},
                          &mesh.boneIds[v * 4], &mesh.boneWeights[v * 4], bones.data(), bones.size());
        if (normalize) nn = Vector3Normalize(nn);
        mesh.animNormals[v * 3] = nn.x, mesh.animNormals[v * 3 + 1] = nn.y,
                             mesh.animNormals[v * 3 + 2] = nn.z;
      }
#endif
    }
  }
}

}  // namespace

void PoseModel(Model& model, std::span<const Transform> pose) { poseModel(model, pose, true); }

// The clip must also hold exactly keyframeCount keyframes, so the sampling calls never meet an
// empty clip.
bool IsModelAnimationValid(const Model& model, const ModelAnimation& animation) {
  return animation.boneCount == int(model.skeleton.bones.size()) && animation.keyframeCount >= 1 &&
         animation.keyframePoses.size() == size_t(animation.keyframeCount);
}

void PoseModelAnimation(Model& model, const ModelAnimation& animation, float frame) {
  if (!IsModelAnimationValid(model, animation)) return;
  std::vector<Transform> pose(model.skeleton.bones.size());
  // The plain form does not wrap the keyframe index before computing the blend factor.
  for (size_t b = 0; b < pose.size(); ++b) pose[b] = SampleAnimationBone(animation, frame, int(b), false);
  poseModel(model, pose, false);
}

void PoseModelAnimationEx(Model& model, const ModelAnimation& a, float frameA, const ModelAnimation& b,
                          float frameB, float blend) {
  if (!IsModelAnimationValid(model, a) || !IsModelAnimationValid(model, b)) return;
  std::vector<Transform> pose(model.skeleton.bones.size());
  for (size_t i = 0; i < pose.size(); ++i)
    pose[i] = TransformMix(SampleAnimationBone(a, frameA, int(i), true),
                           SampleAnimationBone(b, frameB, int(i), true), blend);
  poseModel(model, pose, false);
}

}  // namespace rl
