// The drawing side of animation: which pose each drawn model shows, grouping equal poses, and
// applying a pose to a model's meshes only when it differs from the one they show.
#include <algorithm>
#include <cmath>
#include <functional>

#include "korrin/platform/core.h"
#include "korrin/render/anim.h"
#include "korrin/render/draw.h"

namespace korrin::render {

std::optional<appliedPose> clipPose(const rl::Model& model, const AnimationPlayer& player,
                                    const Animations& set) {
  if (player.current.clip.empty()) return std::nullopt;
  auto cur = set.Clip(player.current.clip);
  if (!cur || !set.fits(model, *cur)) return std::nullopt;
  appliedPose pose;
  pose.anims = player.Animations;
  pose.cur = *cur;
  pose.frame = set.frame(*cur, player.current.time, player.current.once);
  if (player.fadeLength > 0 && !player.previous.clip.empty()) {
    auto prev = set.Clip(player.previous.clip);
    if (prev && set.fits(model, *prev)) {
      pose.prev = *prev;
      pose.prevFrame = set.frame(*prev, player.previous.time, player.previous.once);
      pose.blend = std::min(player.fade / player.fadeLength, 1.0f);
    }
  }
  return pose;
}

posedDraw poseDraw(ecs::Entity entity, Model& model, rl::Matrix matrix, Query1Where<AnimationPlayer>& players,
                   asset::Assets<Animations>* sets) {
  posedDraw d{entity, &model, matrix, {}, false, 0};
  auto [player, ok] = players.Get(entity);
  if (!ok || !player->Pose.empty() || sets == nullptr) return d;
  const Animations* set = sets->Get(player->Animations);
  if (set == nullptr) return d;
  if (auto pose = clipPose(model.Raw, *player, *set)) {
    d.pose = *pose;
    d.clip = true;
  }
  return d;
}

namespace {

// -1, 0 or 1; a NaN sorts before every number and equal to another NaN.
int compareFloat(float a, float b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na && nb ? 0 : (na ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

template <typename T>
int compareValue(const T& a, const T& b) {
  return std::less<T>{}(a, b) ? -1 : (std::less<T>{}(b, a) ? 1 : 0);
}

int comparePose(const posedDraw& x, const posedDraw& y) {
  if (x.clip != y.clip) return x.clip ? 1 : -1;
  if (!x.clip) return 0;
  if (int c = compareValue(keyOf(x.model->Raw), keyOf(y.model->Raw))) return c;
  const auto& a = x.pose;
  const auto& b = y.pose;
  if (int c = compareValue(a.anims.index, b.anims.index)) return c;
  if (int c = compareValue(a.anims.generation, b.anims.generation)) return c;
  if (int c = compareValue(a.cur, b.cur)) return c;
  if (int c = compareFloat(a.frame, b.frame)) return c;
  if (int c = compareValue(a.prev, b.prev)) return c;
  if (int c = compareFloat(a.prevFrame, b.prevFrame)) return c;
  return compareFloat(a.blend, b.blend);
}

// Whether every skinned mesh holds clip-posed vertices. A model loaded in place of a removed one
// can reuse its mesh array's address, and so its entry in the last-pose map; its fresh meshes are
// still unposed and must not be taken to show that entry's pose.
bool posedOnce(const rl::Model& model) {
  for (const rl::Mesh& m : model.meshes) {
    const size_t vc = size_t(std::max(m.vertexCount, 0));
    const bool skinnable = vc > 0 && m.boneIds.size() >= vc * 4 && m.boneWeights.size() >= vc * 4 &&
                           m.vertices.size() >= vc * 3;  // the meshes clip posing writes
    if (skinnable && m.animVertices.empty()) return false;
  }
  return true;
}

}  // namespace

void byPose(std::vector<posedDraw>& draws) {
  // Stable through the draws' first places; an in-place sort, since a stable sort takes a buffer
  // of draws from the heap on every pass.
  for (std::size_t i = 0; i < draws.size(); ++i) draws[i].order = i;
  std::sort(draws.begin(), draws.end(), [](const posedDraw& x, const posedDraw& y) {
    const int c = comparePose(x, y);
    return c != 0 ? c < 0 : x.order < y.order;
  });
}

namespace {

// The kept skinning of `pose` in the scratch's frame, or null.
keptPose* keptFor(poseScratch& scratch, const appliedPose& pose, std::uint64_t frame) {
  if (scratch.keptFrame != frame) return nullptr;
  for (std::size_t i = 0; i < scratch.keptCount; ++i) {
    appliedPose p = scratch.kept[i].pose;
    p.scratch = pose.scratch;
    if (p == pose) return &scratch.kept[i];
  }
  return nullptr;
}

// Puts the kept arrays back into the meshes; false (nothing changed) when the meshes no longer
// match them.
bool restore(rl::Model& model, const keptPose& k) {
  if (k.vertices.size() != model.meshes.size()) return false;
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const rl::Mesh& mesh = model.meshes[m];
    if (mesh.animVertices.size() != k.vertices[m].size() || mesh.animNormals.size() != k.normals[m].size() ||
        mesh.boneMatrices.size() != k.bones[m].size())
      return false;
  }
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    rl::Mesh& mesh = model.meshes[m];
    std::copy(k.vertices[m].begin(), k.vertices[m].end(), mesh.animVertices.begin());
    std::copy(k.normals[m].begin(), k.normals[m].end(), mesh.animNormals.begin());
    std::copy(k.bones[m].begin(), k.bones[m].end(), mesh.boneMatrices.begin());
  }
  return true;
}

// Keeps the meshes' animated arrays as the skinning of `pose` in `frame`, reusing the storage of
// entries from earlier frames.
void keep(poseScratch& scratch, const rl::Model& model, const appliedPose& pose, std::uint64_t frame) {
  if (scratch.keptFrame != frame) {
    scratch.keptFrame = frame;
    scratch.keptCount = 0;
  }
  if (scratch.keptCount == scratch.kept.size()) scratch.kept.emplace_back();
  keptPose& k = scratch.kept[scratch.keptCount++];
  k.pose = pose;
  k.pose.scratch.reset();
  k.vertices.resize(model.meshes.size());
  k.normals.resize(model.meshes.size());
  k.bones.resize(model.meshes.size());
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const rl::Mesh& mesh = model.meshes[m];
    k.vertices[m].assign(mesh.animVertices.begin(), mesh.animVertices.end());
    k.normals[m].assign(mesh.animNormals.begin(), mesh.animNormals.end());
    k.bones[m].assign(mesh.boneMatrices.begin(), mesh.boneMatrices.end());
  }
}

}  // namespace

void poseModel(Model& asset, const AnimationPlayer& player, const Animations& set, poseMap& posed,
               poseSharing sharing) {
  rl::Model& model = asset.Raw;
  const poseKey key = keyOf(model);
  if (!player.Pose.empty() && player.Pose.size() == model.skeleton.bones.size()) {
    std::shared_ptr<poseScratch> scratch;
    if (auto it = posed.find(key); it != posed.end()) scratch = it->second.scratch;
    if (scratch == nullptr) scratch = std::make_shared<poseScratch>();
    applyCustomPose(model, player.Pose, *scratch);
    appliedPose applied;
    applied.custom = true;
    applied.scratch = std::move(scratch);
    posed.insert_or_assign(key, std::move(applied));
    return;
  }
  auto pose = clipPose(model, player, set);
  if (!pose) return;
  if (auto it = posed.find(key); it != posed.end()) {
    pose->scratch = it->second.scratch;
    if (it->second == *pose && posedOnce(model)) return;  // the meshes already show this pose
  }
  if (sharing.frame != 0 && pose->scratch == nullptr) pose->scratch = std::make_shared<poseScratch>();
  posed.insert_or_assign(key, *pose);
  const std::function<void()> routed = routeSkinnedNormals(asset);
  keptPose* kept = sharing.frame != 0 ? keptFor(*pose->scratch, *pose, sharing.frame) : nullptr;
  if (kept != nullptr && posedOnce(model) && restore(model, *kept)) {
    rl::UploadModelPose(model);
  } else {
    if (pose->prev >= 0) {
      rl::UpdateModelAnimationEx(model, set.Clips[size_t(pose->prev)], pose->prevFrame,
                                 set.Clips[size_t(pose->cur)], pose->frame, pose->blend);
    } else {
      rl::UpdateModelAnimation(model, set.Clips[size_t(pose->cur)], pose->frame);
    }
    if (sharing.keep && sharing.frame != 0) keep(*pose->scratch, model, *pose, sharing.frame);
  }
  if (routed) routed();
}

}  // namespace korrin::render
