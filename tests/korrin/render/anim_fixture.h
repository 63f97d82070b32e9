// In-memory skeletons, skinned meshes and clips for the animation and pose tests (no files, no GL).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "korrin/platform/types.h"

namespace anim_fixture {

inline rl::Transform At(float x, float y, float z) { return {{x, y, z}, {0, 0, 0, 1}, {1, 1, 1}}; }

// A chain of `bones` bones ("b0", "b1", ...; bone i rests at (0, i, 0), parent i − 1) and one skinned
// mesh with one vertex on each bone (weight 1, normal +z).
inline rl::Model Chain(int bones) {
  rl::Model m;
  for (int i = 0; i < bones; ++i) {
    rl::BoneInfo b{};
    std::snprintf(b.name, sizeof b.name, "b%d", i);
    b.parent = i - 1;
    m.skeleton.bones.push_back(b);
    m.skeleton.bindPose.push_back(At(0, float(i), 0));
  }
  rl::Mesh mesh;
  mesh.vertexCount = bones;
  mesh.boneCount = bones;
  for (int i = 0; i < bones; ++i) {
    mesh.vertices.insert(mesh.vertices.end(), {0, float(i), 0});
    mesh.normals.insert(mesh.normals.end(), {0, 0, 1});
    mesh.boneIds.insert(mesh.boneIds.end(), {static_cast<unsigned char>(i), 0, 0, 0});
    mesh.boneWeights.insert(mesh.boneWeights.end(), {1, 0, 0, 0});
  }
  m.meshes.push_back(std::move(mesh));
  m.materials.resize(1);
  m.meshMaterial.push_back(0);
  return m;
}

// Bone b at keyframe k of the default clip: moved to (k, b, 0).
inline rl::Transform Slide(int k, int b) { return At(float(k), float(b), 0); }

// A clip of `keys` keyframes over `bones` bones, each keyframe made by `pose(k, b)`.
inline rl::ModelAnimation Clip(const std::string& name, int keys, int bones,
                               const std::function<rl::Transform(int, int)>& pose = Slide) {
  rl::ModelAnimation c;
  std::memcpy(c.name, name.data(), std::min(name.size(), sizeof c.name));
  c.boneCount = bones;
  c.keyframeCount = keys;
  c.bones.resize(size_t(bones));
  for (int k = 0; k < keys; ++k) {
    c.keyframePoses.emplace_back();
    for (int b = 0; b < bones; ++b) c.keyframePoses.back().push_back(pose(k, b));
  }
  return c;
}

}  // namespace anim_fixture
