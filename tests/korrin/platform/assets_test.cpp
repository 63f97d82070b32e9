// rl assets without GL: glTF parse, skeletons, clips, posing and skinning, OBJ, images, generated meshes.
#include "korrin/platform/assets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gltf_fixture.h"
#include "tests/korrin/testing.h"

namespace {

namespace fs = std::filesystem;
using rl::Transform;
using rl::Vector3;

fs::path tempDir() { return korrin_test::TempDir("rl_assets_test"); }

std::string strip(const std::string& name = "strip.glb", const fixture::StripOptions& o = {}) {
  return fixture::WriteStrip((tempDir() / name).string(), o);
}

void expectNear(Vector3 got, Vector3 want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

Vector3 vertex(const std::vector<float>& v, int i) {
  return {v[size_t(i) * 3], v[size_t(i) * 3 + 1], v[size_t(i) * 3 + 2]};
}

std::string name32(const char (&n)[32]) { return std::string(n, strnlen(n, 32)); }

// ---- glTF models --------------------------------------------------------------------------------

TEST(Gltf, MeshesComeOnePerPrimitiveInNodeOrderWithMaterialsShiftedByOne) {
  for (const char* file : {"strip.glb", "strip.gltf"}) {
    SCOPED_TRACE(file);
    auto data = rl::LoadModelData(strip(file));
    ASSERT_TRUE(data) << data.error().Text();
    const rl::Model& m = data->model;
    ASSERT_EQ(m.meshes.size(), 3u);
    EXPECT_EQ(m.meshMaterial, (std::vector<int>{0, 2, 1}));
    ASSERT_EQ(m.materials.size(), 3u);
    auto rgba = [](rl::Color c) { return std::vector<int>{c.r, c.g, c.b, c.a}; };
    EXPECT_EQ(rgba(m.materials[0].maps[rl::MATERIAL_MAP_ALBEDO].color),
              (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(rgba(m.materials[1].maps[rl::MATERIAL_MAP_ALBEDO].color),
              (std::vector<int>{255, 128, 64, 255}));
    EXPECT_EQ(rgba(m.materials[2].maps[rl::MATERIAL_MAP_EMISSION].color),
              (std::vector<int>{255, 128, 0, 255}));

    // One image per file image, in the pixel format of its channels; the glow image serves two maps.
    ASSERT_EQ(data->images.size(), 2u);
    EXPECT_EQ(data->images[0].format, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8);
    EXPECT_EQ(data->images[0].data.size(), 2u * 2 * 3);
    EXPECT_EQ(data->images[1].format, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    EXPECT_EQ(data->images[1].data.size(), 2u * 2 * 4);
    ASSERT_EQ(data->materialImages.size(), 3u);
    auto use = [&](int i) {
      const rl::MaterialImage& u = data->materialImages[size_t(i)];
      return std::vector<int>{u.material, u.map, u.image};
    };
    EXPECT_EQ(use(0), (std::vector<int>{1, rl::MATERIAL_MAP_ALBEDO, 0}));
    EXPECT_EQ(use(1), (std::vector<int>{2, rl::MATERIAL_MAP_ALBEDO, 1}));
    EXPECT_EQ(use(2), (std::vector<int>{2, rl::MATERIAL_MAP_EMISSION, 1}));
  }
}

TEST(Gltf, StaticNodeTransformsAreBakedAndSkinnedMeshesKeepTheirBindPositions) {
  auto data = rl::LoadModelData(strip());
  ASSERT_TRUE(data) << data.error().Text();
  const rl::Model& m = data->model;
  // The prop sits under a 2× holder, moved (0, 0, 5) and turned 90° about +y.
  const rl::Mesh& prop = m.meshes[0];
  EXPECT_TRUE(prop.boneIds.empty());
  expectNear(vertex(prop.vertices, 0), {0, 0, 8});
  expectNear(vertex(prop.vertices, 1), {0, 2, 10});
  expectNear(vertex(prop.vertices, 2), {2, 0, 10});
  expectNear(vertex(prop.normals, 0), {0, 0, -1});
  // The strip is skinned: its positions are its bind positions, untouched by node transforms.
  const rl::Mesh& s = m.meshes[2];
  EXPECT_EQ(s.vertexCount, 6);
  EXPECT_EQ(s.triangleCount, 4);
  EXPECT_EQ(s.boneIds.size(), 24u);
  EXPECT_EQ(s.boneCount, 3);
  expectNear(vertex(s.vertices, 0), {0.5f, 0, 0});
  expectNear(vertex(s.vertices, 5), {1.5f, 2, 0});

  rl::BoundingBox box = rl::GetModelBoundingBox(m);
  expectNear(box.min, {0, 0, 0});
  expectNear(box.max, {2, 2, 10});
}

// One mesh shown by a skinned node and by a plain one: each node gets its own copy, the skinned one
// with its bone arrays at its bind positions, the plain one baked at its node with none, so posing
// moves the skinned copy alone; the load is charged for exactly the two copies built.
TEST(Gltf, AMeshShownSkinnedAndPlainGetsASkinnedCopyAndABakedOne) {
  fixture::StripOptions o;
  o.plainCopy = true;
  const std::string file = strip("copy.glb", o);
  rl::LoadTally tally;
  auto data = rl::LoadModelData(file, &tally);
  ASSERT_TRUE(data) << data.error().Text();
  rl::Model& m = data->model;
  ASSERT_EQ(m.meshes.size(), 4u);
  EXPECT_EQ(m.meshMaterial, (std::vector<int>{0, 2, 1, 1}));
  const rl::Mesh &skinned = m.meshes[2], &plain = m.meshes[3];
  EXPECT_EQ(skinned.boneIds.size(), 24u);
  EXPECT_EQ(skinned.boneCount, 3);
  expectNear(vertex(skinned.vertices, 5), {1.5f, 2, 0});
  EXPECT_TRUE(plain.boneIds.empty());
  EXPECT_TRUE(plain.boneWeights.empty());
  EXPECT_EQ(plain.boneCount, 0);
  EXPECT_EQ(plain.triangleCount, 4);
  for (int v = 0; v < 6; ++v) {
    const Vector3 bind = vertex(skinned.vertices, v);
    expectNear(vertex(plain.vertices, v), {bind.x, bind.y, bind.z + 3});
  }
  // Position, normal, and for the skinned copy four bone indices, four weights and the posed position
  // and normal, with a matrix for each of the 3 bones; 12 indices each.
  const std::uint64_t want = 2 * rl::MeshBytesOf(3, 24, 0) + rl::MeshBytesOf(6, 24 + 4 + 16 + 24, 12) +
                             rl::MeshBytesOf(3, sizeof(rl::Matrix), 0) + rl::MeshBytesOf(6, 24, 12);
  EXPECT_EQ(tally.meshBytes, want);

  auto clips = rl::LoadModelAnimationsData(file);
  ASSERT_TRUE(clips) << clips.error().Text();
  const rl::ModelAnimation* bend = nullptr;
  for (const rl::ModelAnimation& c : *clips)
    if (name32(c.name) == "bend") bend = &c;
  ASSERT_NE(bend, nullptr);
  rl::PoseModelAnimation(m, *bend, 60);
  ASSERT_EQ(skinned.animVertices.size(), 18u);
  expectNear(vertex(skinned.animVertices, 4), {0, 0.5f, 0});  // on the tip: carried and turned
  EXPECT_TRUE(plain.animVertices.empty());
  expectNear(vertex(plain.vertices, 4), {0.5f, 2, 3});
}

TEST(Gltf, SkeletonHasCutNamesNearestJointParentsAndBindPoseFromInverseBindMatrices) {
  auto data = rl::LoadModelData(strip());
  ASSERT_TRUE(data) << data.error().Text();
  const rl::ModelSkeleton& sk = data->model.skeleton;
  ASSERT_EQ(sk.bones.size(), 3u);
  EXPECT_EQ(name32(sk.bones[0].name), "root");
  // 32 bytes of the 37-byte name, with no room left for a terminator.
  EXPECT_EQ(std::string(sk.bones[1].name, 32),
            std::string("joint_one_with_a_name_longer_than_32b").substr(0, 32));
  EXPECT_EQ(name32(sk.bones[2].name), "tip");
  // The armature above the root is no joint: the root has no parent bone.
  EXPECT_EQ(sk.bones[0].parent, -1);
  EXPECT_EQ(sk.bones[1].parent, 0);
  EXPECT_EQ(sk.bones[2].parent, 1);
  for (int b = 0; b < 3; ++b) {
    expectNear(sk.bindPose[size_t(b)].translation, {1, float(b), 0});
    EXPECT_NEAR(sk.bindPose[size_t(b)].rotation.w, 1, 1e-6);
    expectNear(sk.bindPose[size_t(b)].scale, {1, 1, 1});
  }
}

TEST(Gltf, BadInputIsAnErrorNamingTheFile) {
  fs::path dir = tempDir();
  // A truncated copy of a good file and a file of noise.
  std::string good = strip("good.glb");
  std::string cut = (dir / "cut.glb").string();
  fs::copy_file(good, cut, fs::copy_options::overwrite_existing);
  fs::resize_file(cut, fs::file_size(cut) * 6 / 10);
  std::string noise = (dir / "noise.glb").string();
  std::ofstream(noise) << "glTF, or so it says";
  fixture::StripOptions badJoint;
  badJoint.badJoint = 3;
  fixture::StripOptions big;
  big.extraVertices = 65536;
  fixture::StripOptions overlong;
  overlong.overlongAccessor = true;

  struct Case {
    std::string file;
    std::string says;
  } cases[] = {
      {cut, ""},
      {noise, ""},
      {(dir / "missing.glb").string(), ""},
      {(dir / "model.fbx").string(), "unsupported model format"},
      {strip("badjoint.glb", badJoint), "uses joint 3, past the skeleton's 3 bones"},
      {strip("big.glb", big), "has 65536 vertices; an indexed mesh may have at most 65535"},
      {strip("overlong.glb", overlong), "reaches past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto data = rl::LoadModelData(c.file);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().Text().rfind(c.file + ": ", 0), 0u) << data.error().Text();
    EXPECT_NE(data.error().Text().find(c.says), std::string::npos) << data.error().Text();
  }
  // At the limit an indexed primitive still loads.
  big.extraVertices = 65535;
  auto atLimit = rl::LoadModelData(strip("limit.glb", big));
  ASSERT_TRUE(atLimit) << atLimit.error().Text();
  EXPECT_EQ(atLimit->model.meshes[2].vertexCount, 65535);
  // Clip loading reports the same errors, and refuses a key time that would ask for millions of keys.
  fixture::StripOptions endless;
  endless.loopEnd = 1e9f;
  for (const std::string& file : {cut, strip("endless.glb", endless)}) {
    SCOPED_TRACE(file);
    auto clips = rl::LoadModelAnimationsData(file);
    ASSERT_FALSE(clips);
    EXPECT_EQ(clips.error().Text().rfind(file + ": ", 0), 0u) << clips.error().Text();
  }
}

// ---- Clips --------------------------------------------------------------------------------------

class StripClips : public ::testing::Test {
 protected:
  void SetUp() override {
    auto data = rl::LoadModelData(strip());
    ASSERT_TRUE(data) << data.error().Text();
    model = std::move(data->model);
    auto c = rl::LoadModelAnimationsData(strip());
    ASSERT_TRUE(c) << c.error().Text();
    clips = std::move(*c);
    ASSERT_EQ(clips.size(), 4u);
  }
  const rl::ModelAnimation& clip(const std::string& name) {
    for (const auto& c : clips)
      if (name32(c.name) == name) return c;
    ADD_FAILURE() << "no clip " << name;
    return clips[0];
  }
  rl::Model model;
  std::vector<rl::ModelAnimation> clips;
};

TEST_F(StripClips, KeyframeCountsFollowSixtyPerSecondWithTheLastKeyAtTheEnd) {
  struct Case {
    const char* name;
    int keys;
  } cases[] = {{"bend", 61}, {"lift", 31}, {"ease", 61}, {"loop", 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rl::ModelAnimation& a = clip(c.name);
    EXPECT_EQ(a.keyframeCount, c.keys);
    EXPECT_EQ(a.boneCount, 3);
    EXPECT_EQ(a.keyframePoses.size(), size_t(c.keys));
    EXPECT_TRUE(rl::IsModelAnimationValid(model, a));
  }
}

TEST_F(StripClips, ModelSpacePosesAtKeyTimesMatchEachInterpolationMode) {
  const float s45 = std::sqrt(0.5f);
  struct Case {
    const char* clip;
    int key, bone;
    Vector3 at;
  } cases[] = {
      // Linear rotation of joint 1: the tip swings about it.
      {"bend", 0, 2, {1, 2, 0}},
      {"bend", 30, 2, {1 - s45, 1 + s45, 0}},
      {"bend", 60, 2, {0, 1, 0}},
      // Step: the old value up to the key, the new one exactly at it; the tip (no channel) follows.
      {"lift", 29, 1, {1, 1, 0}},
      {"lift", 30, 1, {1, 2, 0}},
      {"lift", 30, 2, {1, 3, 0}},
      // Cubic spline with flat tangents: 3u² − 2u³.
      {"ease", 15, 0, {1.15625f, 0, 0}},
      {"ease", 30, 0, {1.5f, 0, 0}},
      {"ease", 60, 0, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clip << " key " << c.key << " bone " << c.bone);
    expectNear(clip(c.clip).keyframePoses[size_t(c.key)][size_t(c.bone)].translation, c.at);
  }
  rl::Quaternion r = clip("bend").keyframePoses[60][1].rotation;
  EXPECT_NEAR(std::fabs(r.z), s45, 1e-6);
  EXPECT_NEAR(std::fabs(r.w), s45, 1e-6);
}

TEST_F(StripClips, ALoopingClipsLastKeyEqualsItsFirstAndOneKeySamplersAreConstant) {
  const rl::ModelAnimation& loop = clip("loop");
  const auto& first = loop.keyframePoses.front();
  const auto& last = loop.keyframePoses.back();
  EXPECT_EQ(std::memcmp(first.data(), last.data(), first.size() * sizeof(Transform)), 0);
  expectNear(loop.keyframePoses[30][0].translation, {1, 1, 0}, 1e-2f);  // near the top at 0.5 s
  for (const auto& pose : loop.keyframePoses) expectNear(pose[2].scale, {2, 2, 2});
  // A joint with no channel keeps its rest pose.
  expectNear(loop.keyframePoses[10][1].translation, {1, 1 + loop.keyframePoses[10][0].translation.y, 0});
}

TEST_F(StripClips, SkinningPlacesVerticesOnTheirPosedBones) {
  const rl::ModelAnimation& bend = clip("bend");
  rl::PoseModelAnimation(model, bend, 60);
  const rl::Mesh& s = model.meshes[2];
  ASSERT_EQ(s.animVertices.size(), 18u);
  expectNear(vertex(s.animVertices, 0), {0.5f, 0, 0});  // on the root: unmoved
  expectNear(vertex(s.animVertices, 2), {1, 0.5f, 0});  // on joint 1: turned 90° about it
  expectNear(vertex(s.animVertices, 4), {0, 0.5f, 0});  // on the tip: carried and turned
  expectNear(vertex(s.animNormals, 4), {0, 0, 1});
  // The static prop has no skinning data and is left alone.
  EXPECT_TRUE(model.meshes[0].animVertices.empty());

  // Blends: 0 shows the first clip, 1 the second.
  rl::PoseModelAnimationEx(model, bend, 60, clip("lift"), 30, 0);
  expectNear(vertex(s.animVertices, 4), {0, 0.5f, 0});
  rl::PoseModelAnimationEx(model, bend, 60, clip("lift"), 30, 1);
  expectNear(vertex(s.animVertices, 4), {0.5f, 3, 0});
}

TEST_F(StripClips, SamplingInterpolatesWrapsAndNeverReadsOutsideTheClip) {
  const rl::ModelAnimation& bend = clip("bend");
  // On a keyframe: that keyframe; on the last: the last itself (t = 0 toward the first).
  Transform k30 = rl::SampleAnimationBone(bend, 30, 1, false);
  EXPECT_EQ(std::memcmp(&k30, &bend.keyframePoses[30][1], sizeof(Transform)), 0);
  Transform k60 = rl::SampleAnimationBone(bend, 60, 1, false);
  EXPECT_EQ(std::memcmp(&k60, &bend.keyframePoses[60][1], sizeof(Transform)), 0);
  // Halfway between keys 59 and 60 and past the end in both forms: finite values, no crash.
  for (float f : {59.5f, 61.5f, 1000.25f, -3.5f, NAN, INFINITY}) {
    for (bool ex : {false, true}) {
      Transform t = rl::SampleAnimationBone(bend, f, 2, ex);
      EXPECT_TRUE(std::isfinite(t.translation.x) && std::isfinite(t.rotation.w)) << f;
    }
  }
  EXPECT_EQ(rl::SampleAnimationBone(bend, 1, 7, false).scale.x, 0);  // no such bone
}

TEST(Skinning, AVertexWithAllWeightsZeroLandsAtTheOrigin) {
  std::vector<float> bind{3, 4, 5}, out(3, 9.0f);
  std::vector<unsigned char> ids{0, 1, 0, 0};
  std::vector<float> weights{0, 0, 0, 0};
  std::vector<rl::Matrix> bones{rl::MatrixTranslate(1, 2, 3), rl::MatrixIdentity()};
  rl::SkinVertices(out, bind, ids, weights, bones);
  expectNear(vertex(out, 0), {0, 0, 0});
  // Half on a moved bone, half on a still one; a slot naming a missing bone is skipped.
  weights = {0.5f, 0.5f, 0, 0};
  ids = {0, 1, 9, 9};
  rl::SkinVertices(out, bind, ids, weights, bones);
  expectNear(vertex(out, 0), {3.5f, 5, 6.5f});
}

// Posing skins normals four lanes wide: the results must equal SkinNormal's scalar sums bit for bit,
// renormalised by PoseModel and left as blended by the clip form.
TEST(Skinning, PosedNormalsEqualTheScalarSumsBitForBit) {
  rl::Model model;
  const int bones = 4, verts = 40;
  model.skeleton.bones.resize(bones, rl::BoneInfo{"b", -1});
  std::vector<Transform> pose;
  for (int b = 0; b < bones; ++b) {
    model.skeleton.bindPose.push_back({{0, 0.5f * b, 0}, rl::QuaternionFromEuler(0.1f * b, 0, 0), {1, 1, 1}});
    pose.push_back(
        {{0.2f * b, 0.4f * b, -0.1f}, rl::QuaternionFromEuler(0.3f, 0.2f * b, -0.4f), {1, 1.1f, 1}});
  }
  rl::Mesh mesh;
  mesh.vertexCount = verts;
  for (int v = 0; v < verts; ++v) {
    mesh.vertices.insert(mesh.vertices.end(), {0.1f * v, 1.7f - 0.03f * v, 0.2f});
    mesh.normals.insert(mesh.normals.end(), {0.3f, -0.8f + 0.04f * v, 0.5f});
    // Slot 2 names a bone outside the skeleton on every third vertex; slot 3 weighs nothing on odd ones.
    mesh.boneIds.insert(mesh.boneIds.end(),
                        {static_cast<unsigned char>(v % bones), static_cast<unsigned char>((v + 1) % bones),
                         static_cast<unsigned char>(v % 3 == 0 ? 200 : 2), 3});
    mesh.boneWeights.insert(mesh.boneWeights.end(), {0.5f, 0.3f, 0.15f, v % 2 == 0 ? 0.05f : 0.0f});
  }
  model.meshes.push_back(mesh);
  rl::ModelAnimation clip;
  clip.boneCount = bones;
  clip.keyframeCount = 1;
  clip.keyframePoses = {pose};
  for (const bool renormalised : {true, false}) {
    SCOPED_TRACE(renormalised ? "PoseModel" : "PoseModelAnimation");
    if (renormalised)
      rl::PoseModel(model, pose);
    else
      rl::PoseModelAnimation(model, clip, 0);
    const rl::Mesh& m = model.meshes[0];
    ASSERT_EQ(m.animNormals.size(), std::size_t(verts * 3));
    for (int v = 0; v < verts; ++v) {
      Vector3 want = rl::SkinNormal(vertex(m.normals, v), &m.boneIds[std::size_t(v * 4)],
                                    &m.boneWeights[std::size_t(v * 4)], m.boneMatrices);
      if (renormalised) want = rl::Vector3Normalize(want);
      const Vector3 got = vertex(m.animNormals, v);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << v;
    }
  }
}

// The inverted bind matrices equal a fresh inversion bit for bit, and are made again whenever the bind
// pose changes, even to another pose of the same length, or to a longer or empty one.
TEST(Skinning, InverseBindMatricesFollowTheBindPose) {
  auto bindOf = [](float k, int n) {
    std::vector<Transform> pose;
    for (int b = 0; b < n; ++b)
      pose.push_back({{0.1f * b, k, -0.3f * b}, rl::QuaternionFromEuler(0.2f * b, k, 0.1f), {1, 1 + k, 1}});
    return pose;
  };
  auto expectFresh = [](rl::ModelSkeleton& sk) {
    const std::span<const rl::Matrix> got = rl::InverseBindMatrices(sk);
    ASSERT_EQ(got.size(), sk.bindPose.size());
    for (std::size_t b = 0; b < got.size(); ++b) {
      const rl::Matrix want = rl::MatrixInvert(rl::TransformToMatrix(sk.bindPose[b]));
      EXPECT_EQ(std::memcmp(&got[b], &want, sizeof want), 0) << b;
    }
  };
  rl::ModelSkeleton sk;
  for (const auto& [k, n] :
       std::vector<std::pair<float, int>>{{0.5f, 3}, {0.5f, 3}, {0.7f, 3}, {0.7f, 5}, {0, 0}}) {
    SCOPED_TRACE(testing::Message() << "k " << k << ", " << n << " bones");
    sk.bindPose = bindOf(k, n);
    expectFresh(sk);
  }
  // One bone edited in place.
  sk.bindPose = bindOf(0.5f, 4);
  expectFresh(sk);
  sk.bindPose[2].translation.y += 1;
  expectFresh(sk);
}

// The render side's skinning is defined as a sum of weighted Vector3Transform results: the fast
// loops must give exactly those numbers.
TEST(Skinning, EqualsTheWeightedSumOfTransformsBitForBit) {
  std::vector<rl::Matrix> bones;
  for (int b = 0; b < 5; ++b)
    bones.push_back(rl::MatrixMultiply(rl::MatrixRotateXYZ({0.3f * b, 0.7f, -0.2f * b}),
                                       rl::MatrixTranslate(0.1f * b, -1, 2)));
  std::vector<float> bind, out(3 * 50);
  std::vector<unsigned char> ids;
  std::vector<float> weights;
  for (int v = 0; v < 50; ++v) {
    bind.insert(bind.end(), {0.37f * v, -1.3f + 0.01f * v, 2.9f - 0.11f * v});
    for (int s = 0; s < 4; ++s) ids.push_back(static_cast<unsigned char>((v + s) % 5));
    weights.insert(weights.end(), {0.41f, 0.29f, v % 3 == 0 ? 0.0f : 0.17f, 0.13f});
  }
  rl::SkinVertices(out, bind, ids, weights, bones);
  for (int v = 0; v < 50; ++v) {
    Vector3 p = vertex(bind, v), sum{0, 0, 0}, nsum{0, 0, 0};
    for (int s = 0; s < 4; ++s) {
      float w = weights[size_t(v * 4 + s)];
      if (w == 0) continue;
      rl::Matrix m = bones[ids[size_t(v * 4 + s)]];
      sum = rl::Vector3Add(sum, rl::Vector3Scale(rl::Vector3Transform(p, m), w));
      m.m12 = m.m13 = m.m14 = 0;
      nsum = rl::Vector3Add(nsum, rl::Vector3Scale(rl::Vector3Transform(p, m), w));
    }
    Vector3 got = vertex(out, v);
    EXPECT_EQ(std::memcmp(&got, &sum, sizeof got), 0) << v;
    Vector3 n = rl::SkinNormal(p, &ids[size_t(v * 4)], &weights[size_t(v * 4)], bones);
    EXPECT_EQ(std::memcmp(&n, &nsum, sizeof n), 0) << v;
  }
}

TEST(Gltf, AFileWithoutASkinHasNoClips) {
  fixture::StripOptions o;
  o.withSkin = false;
  auto clips = rl::LoadModelAnimationsData(strip("noskin.glb", o));
  ASSERT_TRUE(clips) << clips.error().Text();
  EXPECT_TRUE(clips->empty());
  EXPECT_TRUE(rl::LoadModelAnimations((tempDir() / "missing.glb").string().c_str()).empty());
}

// The model and clip loaders share one parse of a file between them, but never a stale one: a file
// changed in between (a new size, or the same size with a later modification time) is read again,
// and one loader called twice reads the file twice.
TEST(Gltf, AModelAndItsClipsShareAParseOnlyOfTheSameFile) {
  auto loopKeys = [](const std::vector<rl::ModelAnimation>& clips) {
    for (const auto& c : clips)
      if (name32(c.name) == "loop") return c.keyframeCount;
    return -1;
  };
  const std::string file = strip("shared.glb");
  fixture::StripOptions longer;
  longer.loopEnd = 1.99f;  // same size, one more second of "loop"
  fixture::StripOptions noSkin;
  noSkin.withSkin = false;

  ASSERT_TRUE(rl::LoadModelData(file));
  auto clips = rl::LoadModelAnimationsData(file);  // from the shared parse
  ASSERT_TRUE(clips) << clips.error().Text();
  EXPECT_EQ(loopKeys(*clips), 61);

  ASSERT_TRUE(rl::LoadModelData(file));
  const auto before = fs::last_write_time(file);
  const auto size = fs::file_size(file);
  fixture::WriteStrip(file, longer);
  ASSERT_EQ(fs::file_size(file), size);
  fs::last_write_time(file, before + std::chrono::seconds(1));
  clips = rl::LoadModelAnimationsData(file);
  ASSERT_TRUE(clips) << clips.error().Text();
  EXPECT_EQ(loopKeys(*clips), 121);

  ASSERT_TRUE(rl::LoadModelData(file));
  fixture::WriteStrip(file, noSkin);
  clips = rl::LoadModelAnimationsData(file);
  ASSERT_TRUE(clips) << clips.error().Text();
  EXPECT_TRUE(clips->empty());

  // Clips twice: the second call reads the file as it is now.
  fixture::WriteStrip(file);
  ASSERT_EQ(loopKeys(*rl::LoadModelAnimationsData(file)), 61);
  fixture::WriteStrip(file, longer);
  fs::last_write_time(file, before + std::chrono::seconds(2));
  EXPECT_EQ(loopKeys(*rl::LoadModelAnimationsData(file)), 121);
}

// ---- OBJ ----------------------------------------------------------------------------------------

TEST(Obj, TheParserIsGivenEveryFaceAsAFanAndOnlyTheLinesThatAreUsed) {
  EXPECT_EQ(rl::ObjParserText("f 1/1/1 2/2/2 3/3/3 4/4/4 5/5/5 6/6/6\r\n"),
            "f 1/1/1 2/2/2 3/3/3\nf 1/1/1 3/3/3 4/4/4\nf 1/1/1 4/4/4 5/5/5\nf 1/1/1 5/5/5 6/6/6\n");
  EXPECT_EQ(rl::ObjParserText("v 1 2 3\nvn 0 1 0\rvt 0 1\r\nf 1 2 3\nmtllib my materials.mtl\nusemtl red"),
            "v 1 2 3\nvn 0 1 0\nvt 0 1\nf 1 2 3\nmtllib 0\nusemtl red\n");
  // Corners are fields of any white space; a face of fewer than three, and the lines the loader does
  // not use (comments, groups, lines, points, tags, which can make the parser build far more than
  // their bytes), are not given.
  EXPECT_EQ(rl::ObjParserText("f\t1 2\v3\f4\nf 1 2\n# c\ng g\no o\nl 1 2\np 1\nt a 8192/8192/8192\ns 1\n"
                              "mtllib \n"),
            "f 1 2 3\nf 1 3 4\n");
}

// An OBJ text in every form of line end: what the loader counts and charges before the parser runs
// is what is built, and one total refuses every form with the same line.
TEST(Obj, EveryLineEndCountsTheTrianglesTheParserBuilds) {
  const std::string lf = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 1 2\nf 3 2 1\n";
  auto ended = [&](std::string_view end) {
    std::string out;
    for (char c : lf) out += c == '\n' ? std::string(end) : std::string(1, c);
    return out;
  };
  const struct {
    std::string name;
    std::string text;
    std::uint64_t triangles;
  } forms[] = {
      {"LF", lf, 4},
      {"CR", ended("\r"), 4},
      {"CR LF", ended("\r\n"), 4},
      {"every end at once", "v 0 0 0\rv 1 0 0\r\nv 0 1 0\nf 1 2 3 1 2\r\rf 3 2 1", 4},
      // Before, one line to the counter and two to the parser.
      {"faces after a CR inside a comment of an LF file",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\n# a note\rf 1 2 3 1 2\rf 3 2 1\n", 4},
      // Before, one triangle to the counter, two to the parser (which reads a lone vertical tab as a
      // corner: its number parser skips white space).
      {"a vertical tab between corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \v 3\n", 1},
  };
  constexpr std::uint64_t perTriangle = 3 * (3 + 3 + 2) * sizeof(float);
  rl::LoadTally twin;
  ASSERT_TRUE(rl::LoadObjData(lf, "fan.obj", &twin));
  rl::LoadTally justUnder{.maxMeshBytes = twin.meshPeak - 1};
  const std::string refusal = rl::LoadObjData(lf, "fan.obj", &justUnder).error().Text();
  EXPECT_EQ(refusal, fmt::format("fan.obj: its 4 triangles would bring the meshes built at start-up to {} "
                                 "bytes; at most {} are built",
                                 twin.meshPeak, twin.meshPeak - 1));
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    rl::LoadTally tally;
    auto data = rl::LoadObjData(form.text, "fan.obj", &tally);
    ASSERT_TRUE(data) << data.error().Text();
    std::uint64_t built = 0;
    for (const rl::Mesh& m : data->model.meshes) built += std::uint64_t(m.triangleCount);
    EXPECT_EQ(built, form.triangles);
    EXPECT_EQ(tally.meshBytes, built * perTriangle);  // counted as built, charged before
    if (form.triangles != 4) continue;
    rl::LoadTally under{.maxMeshBytes = twin.meshPeak - 1};
    auto refused = rl::LoadObjData(form.text, "fan.obj", &under);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), refusal);
  }
}

// The copies an OBJ load makes on the way (the text given to the parser and the parser's arrays) are
// charged with its meshes before any is made, and given back once freed: the peak is held to the
// total, and what stays charged is what is kept.
TEST(Obj, ThePeakOfALoadIsChargedAndTheCopiesOnTheWayGivenBack) {
  std::string fan = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  for (int i = 0; i < 1000; ++i) fan += fmt::format(" {}", i % 3 + 1);
  fan += "\n";
  constexpr std::uint64_t kept = 998 * 3 * (3 + 3 + 2) * sizeof(float);
  rl::LoadTally tally;
  ASSERT_TRUE(rl::LoadObjData(fan, "fan.obj", &tally));
  EXPECT_EQ(tally.meshBytes, kept);
  // On the way: the parser's text, 8 bytes a triangle, and its arrays, 178 or more (measured).
  EXPECT_GE(tally.meshPeak - kept, 998u * (8 + 178));
  rl::LoadTally exact{.maxMeshBytes = tally.meshPeak};
  EXPECT_TRUE(rl::LoadObjData(fan, "fan.obj", &exact));
  EXPECT_EQ(exact.meshBytes, kept);
  rl::LoadTally under{.maxMeshBytes = tally.meshPeak - 1};
  EXPECT_FALSE(rl::LoadObjData(fan, "fan.obj", &under));
  EXPECT_EQ(under.meshBytes, 0u);
}

// The bytes a model's meshes hold, each array at its size.
std::uint64_t heldBytes(const rl::Model& m) {
  std::uint64_t bytes = 0;
  for (const rl::Mesh& mesh : m.meshes)
    bytes += sizeof(float) * (mesh.vertices.size() + mesh.texcoords.size() + mesh.texcoords2.size() +
                              mesh.normals.size() + mesh.tangents.size() + mesh.animVertices.size() +
                              mesh.animNormals.size() + mesh.boneWeights.size()) +
             mesh.colors.size() + mesh.boneIds.size() + sizeof(unsigned short) * mesh.indices.size() +
             sizeof(rl::Matrix) * mesh.boneMatrices.size();
  return bytes;
}

// A skinned copy of a mesh is charged what it holds once posed (its posed positions and normals, a
// matrix per bone), not a plain copy's cost; the plain meshes beside it what they hold.
TEST(Gltf, EachSkinnedAndPlainCopyIsChargedWhatItHoldsOncePosed) {
  const std::string file = strip("charged.glb");
  rl::LoadTally tally;
  auto data = rl::LoadModelData(file, &tally);
  ASSERT_TRUE(data) << data.error().Text();
  auto clips = rl::LoadModelAnimationsData(file);
  ASSERT_TRUE(clips && !clips->empty());
  rl::Model& m = data->model;
  const std::uint64_t plain = heldBytes(m);
  rl::PoseModelAnimation(m, clips->front(), 0);
  EXPECT_GT(heldBytes(m), plain);
  EXPECT_EQ(tally.meshBytes, heldBytes(m));
}

TEST(Obj, QuadsAndHexagonsLoadWithAMaterialFileWhoseNameHasASpace) {
  fs::path dir = tempDir() / "obj";
  fs::create_directories(dir);
  std::ofstream(dir / "my materials.mtl") << "newmtl red\nKd 1 0 0\nKe 0 0.5 0\n";
  // A missing library before the real one: a warning, and the next line's library still loads.
  std::ofstream(dir / "SHAPES.OBJ") << "mtllib not there.mtl\n"
                                       "mtllib my materials.mtl\r\n"
                                       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                       "v 10 0 0\nv 11 0 0\nv 12 1 0\nv 11 2 0\nv 10 2 0\nv 9 1 0\n"
                                       "vt 0 0\nvt 1 1\n"
                                       "f 1/1 2/2 3/1 4/2\n"
                                       "usemtl red\n"
                                       "f 5 6 7 8 9 10\n";
  auto before = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  auto data = rl::LoadModelData((dir / "SHAPES.OBJ").string());
  ASSERT_TRUE(data) << data.error().Text();
  // Nothing was written beside the model.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), before);

  const rl::Model& m = data->model;
  ASSERT_EQ(m.meshes.size(), 2u);
  EXPECT_EQ(m.meshMaterial, (std::vector<int>{0, 1}));
  ASSERT_EQ(m.materials.size(), 2u);
  rl::Color red = m.materials[1].maps[rl::MATERIAL_MAP_ALBEDO].color;
  EXPECT_EQ((std::vector<int>{red.r, red.g, red.b, red.a}), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(m.materials[1].maps[rl::MATERIAL_MAP_EMISSION].color.g, 128);

  const rl::Mesh& quad = m.meshes[0];
  EXPECT_EQ(quad.vertexCount, 6);
  EXPECT_EQ(quad.triangleCount, 2);
  expectNear(vertex(quad.vertices, 4), {1, 1, 0});
  EXPECT_FLOAT_EQ(quad.texcoords[3], 0);  // v flipped: vt 1 1 becomes (1, 0)

  const rl::Mesh& hex = m.meshes[1];
  EXPECT_EQ(hex.triangleCount, 4);
  const int fan[4][3] = {{5, 6, 7}, {5, 7, 8}, {5, 8, 9}, {5, 9, 10}};
  const Vector3 corners[] = {{},         {0, 0, 0},  {1, 0, 0},  {1, 1, 0},  {0, 1, 0}, {10, 0, 0},
                             {11, 0, 0}, {12, 1, 0}, {11, 2, 0}, {10, 2, 0}, {9, 1, 0}};
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < 3; ++c) expectNear(vertex(hex.vertices, t * 3 + c), corners[fan[t][c]]);
}

// ---- Generated meshes ---------------------------------------------------------------------------

Vector3 faceNormal(const rl::Mesh& m, size_t tri) {
  Vector3 a = vertex(m.vertices, m.indices[tri * 3]), b = vertex(m.vertices, m.indices[tri * 3 + 1]),
          c = vertex(m.vertices, m.indices[tri * 3 + 2]);
  return rl::Vector3CrossProduct(rl::Vector3Subtract(b, a), rl::Vector3Subtract(c, a));
}

TEST(GenMesh, APlaneRunsRowByRowAlongZWithXFastestAndFacesUp) {
  rl::Mesh p = rl::GenMeshPlaneData(2, 4, 2, 2);
  EXPECT_EQ(p.vertexCount, 9);
  EXPECT_EQ(p.triangleCount, 8);
  EXPECT_EQ(p.indices.size(), 24u);
  expectNear(vertex(p.vertices, 0), {-1, 0, -2});
  expectNear(vertex(p.vertices, 1), {0, 0, -2});
  expectNear(vertex(p.vertices, 3), {-1, 0, 0});
  expectNear(vertex(p.vertices, 8), {1, 0, 2});
  EXPECT_FLOAT_EQ(p.texcoords[16], 1);
  EXPECT_FLOAT_EQ(p.texcoords[17], 1);
  for (size_t t = 0; t < 8; ++t) {
    Vector3 n = faceNormal(p, t);
    EXPECT_GT(n.y, 0);
    EXPECT_NEAR(n.x, 0, 1e-6);
  }
  // Terrain-sized planes fit 16-bit indices.
  EXPECT_EQ(rl::GenMeshPlaneData(256, 256, 64, 64).vertexCount, 65 * 65);
}

TEST(GenMesh, ASphereHasUnitNormalsAndOutwardFaces) {
  rl::Mesh s = rl::GenMeshSphereData(2, 32, 32);
  EXPECT_EQ(size_t(s.triangleCount) * 3, s.indices.size());
  for (int v = 0; v < s.vertexCount; ++v) {
    EXPECT_NEAR(rl::Vector3Length(vertex(s.vertices, v)), 2, 1e-5);
    EXPECT_NEAR(rl::Vector3Length(vertex(s.normals, v)), 1, 1e-5);
  }
  for (size_t t = 0; t < size_t(s.triangleCount); ++t) {
    Vector3 n = faceNormal(s, t);
    if (rl::Vector3Length(n) < 1e-6f) continue;  // the pole rows' degenerate triangles
    EXPECT_GT(rl::Vector3DotProduct(n, vertex(s.vertices, s.indices[t * 3])), 0) << t;
  }
}

}  // namespace
