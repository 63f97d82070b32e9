// Bone poses: sampling a player's skeleton as drawn, custom poses and CPU skinning.
#include <algorithm>
#include <cstring>

#include "korrin/platform/core.h"
#include "korrin/render/anim.h"

namespace korrin::render {

namespace {

// The index of the player's clip when it names a clip of the set that fits the model.
std::optional<int> fitting(const rl::Model& model, const Animations& set, const playback& p) {
  if (p.clip.empty()) return std::nullopt;
  auto i = set.Clip(p.clip);
  if (!i || !set.fits(model, *i)) return std::nullopt;
  return i;
}

int boneCount(const rl::Model& model) { return int(model.skeleton.bones.size()); }

}  // namespace

namespace {

// Where a player's clips are sampled: the current clip and frame, and the faded-out clip with its
// frame and the blend while a fade runs (prev < 0 when none).
struct sampling {
  const rl::ModelAnimation* cur = nullptr;
  float frame = 0;
  const rl::ModelAnimation* prev = nullptr;
  float prevFrame = 0;
  float blend = 0;

  rl::Transform bone(int b) const {
    if (prev == nullptr) return sample(*cur, frame, b, false);
    // The two-clip form, as the blended draw samples it.
    return mix(sample(*prev, prevFrame, b, true), sample(*cur, frame, b, true), blend);
  }
};

std::optional<sampling> samplingOf(const rl::Model& model, const AnimationPlayer& player,
                                   const Animations& set) {
  auto cur = fitting(model, set, player.current);
  if (!cur) return std::nullopt;
  sampling s;
  s.cur = &set.Clips[size_t(*cur)];
  s.frame = set.frame(*cur, player.current.time, player.current.once);
  if (player.fadeLength > 0) {
    if (auto prev = fitting(model, set, player.previous)) {
      s.prev = &set.Clips[size_t(*prev)];
      s.prevFrame = set.frame(*prev, player.previous.time, player.previous.once);
      s.blend = std::min(player.fade / player.fadeLength, 1.0f);
    }
  }
  return s;
}

}  // namespace

std::optional<rl::Transform> clipBonePose(const rl::Model& model, const AnimationPlayer& player,
                                          const Animations& set, int bone) {
  if (bone < 0 || bone >= boneCount(model)) return std::nullopt;
  auto s = samplingOf(model, player, set);
  if (!s) return std::nullopt;
  return s->bone(bone);
}

std::optional<rl::Transform> bonePose(const rl::Model& model, const AnimationPlayer& player,
                                      const Animations& set, int bone) {
  const int n = boneCount(model);
  if (int(player.Pose.size()) == n && bone >= 0 && bone < n) return player.Pose[size_t(bone)];
  return clipBonePose(model, player, set, bone);
}

std::vector<rl::Transform> AnimationPlayer::SamplePose(const rl::Model& model,
                                                       const korrin::render::Animations& set,
                                                       std::vector<rl::Transform>&& dst) const {
  auto s = samplingOf(model, *this, set);
  if (!s) return {};
  const size_t n = model.skeleton.bones.size();
  std::vector<rl::Transform> out = std::move(dst);
  if (out.capacity() >= n) {
    out.resize(n);
  } else {
    out = std::vector<rl::Transform>(n);
  }
  for (size_t b = 0; b < n; ++b) out[b] = s->bone(int(b));
  return out;
}

void applyCustomPose(rl::Model& model, std::span<const rl::Transform> pose, poseScratch& scratch) {
  const size_t n = model.skeleton.bones.size();
  if (pose.size() != n || n == 0 || model.skeleton.bindPose.size() != n) return;
  // The model's bone matrices live in its skinned meshes (each holds the same list).
  std::vector<rl::Matrix>* bones = nullptr;
  for (rl::Mesh& mesh : model.meshes) {
    if (mesh.boneIds.empty() || mesh.boneWeights.empty()) continue;
    mesh.boneMatrices.resize(n);
    if (bones == nullptr) {
      const std::span<const rl::Matrix> inverse = rl::InverseBindMatrices(model.skeleton);
      for (size_t i = 0; i < n; ++i)
        mesh.boneMatrices[i] = rl::MatrixMultiply(inverse[i], poseMatrix(pose[i]));
      bones = &mesh.boneMatrices;
    } else {
      std::copy(bones->begin(), bones->end(), mesh.boneMatrices.begin());
    }
  }
  if (bones == nullptr) return;
  const std::span<const rl::Matrix> matrices(*bones);

  if (scratch.meshes.size() != model.meshes.size())
    scratch.meshes = std::vector<posedMesh>(model.meshes.size());
  for (size_t k = 0; k < model.meshes.size(); ++k) {
    rl::Mesh& mesh = model.meshes[k];
    const size_t vc = size_t(std::max(mesh.vertexCount, 0));
    if (vc == 0 || mesh.boneIds.size() < vc * 4 || mesh.boneWeights.size() < vc * 4) continue;
    posedMesh& pm = scratch.meshes[k];

    // Positions go to the mesh's own animated array when it has one, else to the scratch.
    std::span<rl::Vector3> out;
    if (mesh.animVertices.size() == vc * 3) {
      out = std::span<rl::Vector3>(reinterpret_cast<rl::Vector3*>(mesh.animVertices.data()), vc);
    } else {
      if (pm.positions.size() != vc) pm.positions.assign(vc, rl::Vector3{});
      out = pm.positions;
    }
    if (mesh.vertices.size() >= vc * 3) {
      skin(out, mesh.vertices, mesh.boneIds, mesh.boneWeights, matrices);
    } else {
      std::fill(out.begin(), out.end(), rl::Vector3{});
    }
    rl::UpdateMeshBuffer(mesh, rl::MESH_BUFFER_POSITION, out.data(), int(vc * sizeof(rl::Vector3)), 0);

    if (mesh.normals.size() < vc * 3) continue;
    std::span<rl::Vector3> normals;
    if (mesh.animNormals.size() == vc * 3) {
      normals = std::span<rl::Vector3>(reinterpret_cast<rl::Vector3*>(mesh.animNormals.data()), vc);
    } else {
      if (pm.normals.size() != vc) pm.normals.assign(vc, rl::Vector3{});
      normals = pm.normals;
    }
    for (size_t v = 0; v < vc; ++v) {
      const rl::Vector3 nv{mesh.normals[v * 3], mesh.normals[v * 3 + 1], mesh.normals[v * 3 + 2]};
      normals[v] =
          rl::Vector3Normalize(skinNormal(nv, &mesh.boneIds[v * 4], &mesh.boneWeights[v * 4], matrices));
    }
    rl::UpdateMeshBuffer(mesh, rl::MESH_BUFFER_NORMAL, normals.data(), int(vc * sizeof(rl::Vector3)), 0);
  }
}

// ---- Attachments ----------------------------------------------------------------------------------

bool BoneAttachment::resolve(const rl::Model& model) {
  const auto& table = model.skeleton.bones;
  const int count = int(table.size());
  const rl::BoneInfo* bones = count > 0 ? table.data() : nullptr;
  auto nameOf = [](const rl::BoneInfo& b) {
    return std::string_view(b.name, strnlen(b.name, sizeof b.name));
  };
  // The cached bone is also checked by name: a model loaded in place of a removed one can reuse
  // the old bone table's address with other bones in it.
  if (count > 0 && resolved == Bone && skeleton == bones && index >= 0 && index < count &&
      nameOf(table[size_t(index)]) == Bone)
    return true;
  for (int i = 0; i < count; ++i) {
    if (nameOf(table[size_t(i)]) == Bone) {
      index = i;
      resolved = Bone;
      skeleton = bones;
      return true;
    }
  }
  return false;
}

}  // namespace korrin::render
