// A third-party check: a CC0 skinned figure loads, and our loader, sampler and skinning report what
// testdata/reference.json records for it (the behaviour the engine's design assumes).
//
// One deliberate difference: our last keyframe is sampled exactly at the clip's end, so a clip whose
// file data closes its loop ends on a key equal to its first (the loop-closure rule of the animation
// player depends on it). The reference's last keyframes were sampled elsewhere (its 1_idle, closed in
// the file, does not end on its first pose), so they are not compared; the closure is checked instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "korrin/platform/assets.h"

namespace {

using nlohmann::json;

const std::string kDir = RL_TESTDATA;
constexpr float kBind = 1e-4f;  // bind data and poses at whole keyframes
constexpr float kSkin = 1e-3f;  // skinned positions and normals

void near3(rl::Vector3 got, const json& want, float tol) {
  EXPECT_NEAR(got.x, want[0].get<float>(), tol);
  EXPECT_NEAR(got.y, want[1].get<float>(), tol);
  EXPECT_NEAR(got.z, want[2].get<float>(), tol);
}

// q and −q are the same rotation.
void nearRotation(rl::Quaternion got, const json& want, size_t at, float tol) {
  float w[4];
  for (int i = 0; i < 4; ++i) w[i] = want[at + size_t(i)].get<float>();
  float sign = got.x * w[0] + got.y * w[1] + got.z * w[2] + got.w * w[3] < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(sign * got.x, w[0], tol);
  EXPECT_NEAR(sign * got.y, w[1], tol);
  EXPECT_NEAR(sign * got.z, w[2], tol);
  EXPECT_NEAR(sign * got.w, w[3], tol);
}

class Greenman : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(kDir + "/reference.json");
    ASSERT_TRUE(in) << kDir;
    ref = json::parse(in)["greenman.glb"];
    auto data = rl::LoadModelData(kDir + "/greenman.glb");
    ASSERT_TRUE(data) << data.error().Text();
    model = std::move(data->model);
    auto c = rl::LoadModelAnimationsData(kDir + "/greenman.glb");
    ASSERT_TRUE(c) << c.error().Text();
    clips = std::move(*c);
  }
  json ref;
  rl::Model model;
  std::vector<rl::ModelAnimation> clips;
};

TEST_F(Greenman, MeshesMaterialsAndBoundsMatchTheReference) {
  ASSERT_EQ(model.meshes.size(), ref["meshCount"].get<size_t>());
  EXPECT_EQ(model.materials.size(), ref["materialCount"].get<size_t>());
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    SCOPED_TRACE(i);
    const json& r = ref["meshes"][i];
    const rl::Mesh& m = model.meshes[i];
    EXPECT_EQ(m.vertexCount, r["vertexCount"].get<int>());
    EXPECT_EQ(m.triangleCount, r["triangleCount"].get<int>());
    EXPECT_EQ(!m.indices.empty(), r["indexed"].get<bool>());
    EXPECT_EQ(!m.boneWeights.empty(), r["skinned"].get<bool>());
    EXPECT_EQ(model.meshMaterial[i], r["material"].get<int>());
    near3({m.vertices[0], m.vertices[1], m.vertices[2]}, r["first"], kBind);
  }
  rl::BoundingBox box = rl::GetModelBoundingBox(model);
  near3(box.min, ref["bbox"]["min"], kBind);
  near3(box.max, ref["bbox"]["max"], kBind);
}

TEST_F(Greenman, BonesAndBindPoseMatchTheReference) {
  ASSERT_EQ(model.skeleton.bones.size(), ref["boneCount"].get<size_t>());
  for (size_t b = 0; b < model.skeleton.bones.size(); ++b) {
    const json& r = ref["bones"][b];
    SCOPED_TRACE(r["name"].get<std::string>());
    EXPECT_EQ(std::string(model.skeleton.bones[b].name, strnlen(model.skeleton.bones[b].name, 32)),
              r["name"].get<std::string>());
    EXPECT_EQ(model.skeleton.bones[b].parent, r["parent"].get<int>());
    const rl::Transform& t = model.skeleton.bindPose[b];
    near3(t.translation, r["bindT"], kBind);
    nearRotation(t.rotation, r["bindR"], 0, kBind);
    near3(t.scale, r["bindS"], kBind);
  }
}

TEST_F(Greenman, ClipsAndPosesAtWholeKeyframesMatchTheReference) {
  ASSERT_EQ(clips.size(), ref["clips"].size());
  for (size_t c = 0; c < clips.size(); ++c) {
    const json& r = ref["clips"][c];
    const rl::ModelAnimation& clip = clips[c];
    SCOPED_TRACE(r["name"].get<std::string>());
    EXPECT_EQ(std::string(clip.name, strnlen(clip.name, 32)), r["name"].get<std::string>());
    EXPECT_EQ(clip.keyframeCount, r["keyframeCount"].get<int>());
    EXPECT_EQ(clip.boneCount, r["boneCount"].get<int>());
    for (const json& pose : r["poses"]) {
      int frame = pose["frame"].get<int>();
      ASSERT_LT(frame, clip.keyframeCount);
      if (frame == clip.keyframeCount - 1) continue;
      SCOPED_TRACE(frame);
      for (size_t b = 0; b < pose["t"].size(); ++b) {
        SCOPED_TRACE(b);
        const json& t = pose["t"][b];
        const rl::Transform& got = clip.keyframePoses[size_t(frame)][b];
        near3(got.translation, t, kBind);
        nearRotation(got.rotation, t, 3, kBind);
      }
    }
  }
}

TEST_F(Greenman, ClipsClosedInTheFileEndOnTheirFirstPose) {
  // 0_pose and 1_idle have equal first and last keys on every channel; 2_move and 3_attack do not.
  for (size_t c : {0, 1}) {
    SCOPED_TRACE(c);
    const auto& first = clips[c].keyframePoses.front();
    const auto& last = clips[c].keyframePoses.back();
    EXPECT_EQ(std::memcmp(first.data(), last.data(), first.size() * sizeof(rl::Transform)), 0);
  }
}

TEST_F(Greenman, SkinnedPositionsAndNormalsMatchTheReferenceAtWholeAndFractionalFrames) {
  for (size_t c = 0; c < clips.size(); ++c) {
    const json& r = ref["clips"][c];
    SCOPED_TRACE(r["name"].get<std::string>());
    for (const json& s : r["skinned"]) {
      float frame = s["frame"].get<float>();
      if (frame >= float(clips[c].keyframeCount - 1)) continue;
      SCOPED_TRACE(testing::Message() << "frame " << frame << " vertex " << s["vertex"]);
      rl::PoseModelAnimation(model, clips[c], frame);
      const rl::Mesh& m = model.meshes[s["mesh"].get<size_t>()];
      size_t v = s["vertex"].get<size_t>();
      ASSERT_LT(v * 3 + 2, m.animVertices.size());
      near3({m.animVertices[v * 3], m.animVertices[v * 3 + 1], m.animVertices[v * 3 + 2]}, s["position"],
            kSkin);
      near3({m.animNormals[v * 3], m.animNormals[v * 3 + 1], m.animNormals[v * 3 + 2]}, s["normal"], kSkin);
    }
  }
}

// The figure's props (hat, sword, shield for its sockets) are static models: one textured mesh
// each, no skeleton and so no clips.
TEST(GreenmanProps, LoadAsStaticTexturedModels) {
  for (const char* name : {"greenman_hat.glb", "greenman_sword.glb", "greenman_shield.glb"}) {
    SCOPED_TRACE(name);
    const std::string path = kDir + "/" + name;
    auto data = rl::LoadModelData(path);
    ASSERT_TRUE(data) << data.error().Text();
    ASSERT_EQ(data->model.meshes.size(), 1u);
    EXPECT_GT(data->model.meshes[0].vertexCount, 0);
    EXPECT_TRUE(data->model.meshes[0].boneIds.empty());
    EXPECT_EQ(data->model.meshMaterial[0], 1);
    EXPECT_TRUE(data->model.skeleton.bones.empty());
    auto clips = rl::LoadModelAnimationsData(path);
    ASSERT_TRUE(clips) << clips.error().Text();
    EXPECT_TRUE(clips->empty());
  }
}

}  // namespace
