// Our glTF reader against tinygltf: every generated .glb and the third-party test files are parsed
// by both; tinygltf's parse is turned into the same records and run through the same loaders, so
// any difference in the vertex, index, bone or keyframe arrays is a difference in reading the file.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "korrin/platform/assets.h"
#include "korrin/platform/gltf_doc.h"

namespace {

namespace fs = std::filesystem;
namespace gltf = rl::gltf;

// Scalar components per element of a tinygltf accessor type; MAT2 counts as 4 like VEC4, and an
// unlisted type yields 0.
int componentsOf(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
      return 4;
    case TINYGLTF_TYPE_MAT3:
      return 9;
    case TINYGLTF_TYPE_MAT4:
      return 16;
  }
  return 0;
}

// Copies only when the source holds exactly n values; an empty tinygltf field (a node without
// rotation, say) leaves both `to` and `found` as they were, so the record keeps its defaults and
// its has-flag stays false.
void copyFloats(const std::vector<double>& from, float* to, size_t n, bool& found) {
  if (from.size() != n) return;
  for (size_t i = 0; i < n; ++i) to[i] = float(from[i]);
  found = true;
}

// Appends v to the document's shared int pool and returns where it starts and its length; with 5
// ints already pooled and children {2, 3} the range is {5, 2}, and an empty vector gives a
// zero-count range.
gltf::Range pool(gltf::Document& d, const std::vector<int>& v) {
  gltf::Range r{std::uint32_t(d.ints.size()), std::uint32_t(v.size())};
  d.ints.insert(d.ints.end(), v.begin(), v.end());
  return r;
}

// tinygltf's parse as our records; `m` must outlive the document.
void fromTinygltf(const tinygltf::Model& m, gltf::Document& d) {
  // Each array is pushed in tinygltf's order, so every glTF index in the records still points at
  // the same item.
  for (const auto& b : m.buffers) d.buffers.push_back({b.data});
  for (const auto& bv : m.bufferViews)
    d.bufferViews.push_back({bv.buffer, bv.byteOffset, bv.byteLength, bv.byteStride});
  for (const auto& a : m.accessors) {
    gltf::Accessor r;
    r.bufferView = a.bufferView;
    r.byteOffset = a.byteOffset;
    r.componentType = a.componentType;
    r.comps = componentsOf(a.type);
    // MAT2 keeps comps 4 like VEC4, so only this flag tells a matrix accessor from a vector one.
    r.matrix = a.type == TINYGLTF_TYPE_MAT2 || a.type == TINYGLTF_TYPE_MAT3 || a.type == TINYGLTF_TYPE_MAT4;
    r.count = a.count;
    r.normalized = a.normalized;
    r.sparse = a.sparse.isSparse;
    d.accessors.push_back(r);
  }
  for (const auto& n : m.nodes) {
    gltf::Node r;
    r.name = n.name;
    r.mesh = n.mesh;
    r.skin = n.skin;
    r.children = pool(d, n.children);
    copyFloats(n.matrix, r.matrix, 16, r.hasMatrix);
    copyFloats(n.translation, r.translation, 3, r.hasTranslation);
    copyFloats(n.rotation, r.rotation, 4, r.hasRotation);
    copyFloats(n.scale, r.scale, 3, r.hasScale);
    d.nodes.push_back(r);
  }
  // Slot k of a primitive's attributes is filled from the attribute named kNames[k]; other
  // attributes such as TEXCOORD_1 are dropped and absent ones keep the Primitive's default.
  static const char* kNames[gltf::kAttributeCount] = {"POSITION", "NORMAL",   "TEXCOORD_0",
                                                      "COLOR_0",  "JOINTS_0", "WEIGHTS_0"};
  for (const auto& mesh : m.meshes) {
    gltf::Mesh r;
    // Primitives of every mesh share one flat array; each mesh keeps its first index and count, so
    // a mesh following one with two primitives gets first = 2.
    r.primitives.first = std::uint32_t(d.primitives.size());
    for (const auto& p : mesh.primitives) {
      gltf::Primitive q;
      for (int k = 0; k < gltf::kAttributeCount; ++k) {
        auto it = p.attributes.find(kNames[k]);
        if (it != p.attributes.end()) q.attributes[k] = it->second;
      }
      q.indices = p.indices;
      q.material = p.material;
      // tinygltf reports an omitted mode as -1, which is read as glTF's default of 4, triangles.
      q.mode = p.mode == -1 ? 4 : p.mode;
      d.primitives.push_back(q);
    }
    r.primitives.count = std::uint32_t(mesh.primitives.size());
    d.meshes.push_back(r);
  }
  for (const auto& s : m.skins) d.skins.push_back({pool(d, s.joints), s.inverseBindMatrices});
  for (const auto& mat : m.materials) {
    gltf::Material r;
    bool found = false;
    // A colour array of the wrong length leaves the Material's default factor.
    copyFloats(mat.pbrMetallicRoughness.baseColorFactor, r.baseColorFactor, 4, found);
    r.metallicFactor = float(mat.pbrMetallicRoughness.metallicFactor);
    r.roughnessFactor = float(mat.pbrMetallicRoughness.roughnessFactor);
    copyFloats(mat.emissiveFactor, r.emissiveFactor, 3, found);
    r.baseColorTexture = mat.pbrMetallicRoughness.baseColorTexture.index;
    r.emissiveTexture = mat.emissiveTexture.index;
    d.materials.push_back(r);
  }
  for (const auto& t : m.textures) d.textures.push_back({t.source});
  for (const auto& img : m.images) d.images.push_back({img.bufferView, img.uri});
  for (const auto& a : m.animations) {
    gltf::Animation r;
    r.name = a.name;
    r.samplers.first = std::uint32_t(d.samplers.size());
    for (const auto& s : a.samplers) {
      // Interpolation starts as linear; any string other than STEP or CUBICSPLINE stays linear.
      gltf::Sampler q{s.input, s.output, gltf::kLinear};
      if (s.interpolation == "STEP") q.interpolation = gltf::kStep;
      if (s.interpolation == "CUBICSPLINE") q.interpolation = gltf::kCubicSpline;
      d.samplers.push_back(q);
    }
    r.samplers.count = std::uint32_t(a.samplers.size());
    r.channels.first = std::uint32_t(d.channels.size());
    for (const auto& c : a.channels) {
      // Paths other than translation, rotation and scale, such as weights, stay kOtherPath.
      gltf::Channel q{c.sampler, c.target_node, gltf::kOtherPath};
      if (c.target_path == "translation") q.path = gltf::kTranslation;
      if (c.target_path == "rotation") q.path = gltf::kRotation;
      if (c.target_path == "scale") q.path = gltf::kScale;
      d.channels.push_back(q);
    }
    r.channels.count = std::uint32_t(a.channels.size());
    d.animations.push_back(r);
  }
}

// The first difference between two arrays, or "" (floats within a few units in the last place of
// the JSON's decimal numbers, which the two parsers may round differently).
template <typename T>
std::string firstDifference(const std::vector<T>& ours, const std::vector<T>& theirs,
                            const std::string& what) {
  // A length mismatch is reported before any element, e.g. "vertices: 18 entries against 12".
  if (ours.size() != theirs.size())
    return what + ": " + std::to_string(ours.size()) + " entries against " + std::to_string(theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    bool same;
    if constexpr (std::is_floating_point_v<T>) {
      // Relative tolerance with an absolute floor: against 100 a difference up to 1e-3 passes,
      // against 0.001 only up to 1e-5.
      same = std::fabs(ours[i] - theirs[i]) <= 1e-5f * std::max(1.0f, std::fabs(theirs[i]));
    } else {
      same = ours[i] == theirs[i];
    }
    if (!same)
      return what + " [" + std::to_string(i) + "]: " + std::to_string(double(ours[i])) + " against " +
             std::to_string(double(theirs[i]));
  }
  // The empty string means no difference, which each EXPECT_EQ below compares against.
  return "";
}

// Ten floats per transform in a fixed order (translation xyz, rotation xyzw, scale xyz), so in a
// reported index i the bone is i / 10 and the component i % 10.
std::vector<float> flatten(const std::vector<rl::Transform>& ts) {
  std::vector<float> out;
  for (const rl::Transform& t : ts)
    out.insert(out.end(), {t.translation.x, t.translation.y, t.translation.z, t.rotation.x, t.rotation.y,
                           t.rotation.z, t.rotation.w, t.scale.x, t.scale.y, t.scale.z});
  return out;
}

// Any of the three folders that does not exist is skipped; sorting keeps the order of files, and
// of failures, the same from run to run.
std::vector<std::string> filesToCompare() {
  std::vector<std::string> files;
  for (const fs::path& dir :
       {fs::path(ASSETGEN_BUILD_ASSETS), fs::path(RL_TESTDATA), fs::path(RL_SHARED_TESTDATA)}) {
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && (e.path().extension() == ".glb" || e.path().extension() == ".gltf"))
        files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(GltfReader, ReadsEveryGeneratedAndSharedFileAsTinygltfDoes) {
  const std::vector<std::string> files = filesToCompare();
  // Requiring more than 20 files keeps the test from passing with nothing to compare.
  ASSERT_GT(files.size(), 20u) << "the generated asset folder is missing";
  int withClips = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    tinygltf::Model tm;
    tinygltf::TinyGLTF io;
    std::string err, warn;
    // The extension chooses tinygltf's binary or JSON loader.
    const bool binary = file.ends_with(".glb");
    ASSERT_TRUE(binary ? io.LoadBinaryFromFile(&tm, &err, &warn, file)
                       : io.LoadASCIIFromFile(&tm, &err, &warn, file))
        << err;
    gltf::Document theirs;
    fromTinygltf(tm, theirs);

    auto ours = rl::LoadModelData(file);
    auto expected = gltf::modelOf(theirs, file);
    // Both results are checked before being dereferenced, with the loader's error text as the
    // message.
    ASSERT_TRUE(ours) << ours.error().Text();
    ASSERT_TRUE(expected) << expected.error().Text();
    const rl::Model& a = ours->model;
    const rl::Model& b = expected->model;
    // An assertion, since the loop below indexes both mesh arrays by a's size.
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    EXPECT_EQ(a.meshMaterial, b.meshMaterial);
    EXPECT_EQ(ours->images.size(), expected->images.size());
    for (size_t i = 0; i < a.meshes.size(); ++i) {
      SCOPED_TRACE("mesh " + std::to_string(i));
      const rl::Mesh& x = a.meshes[i];
      const rl::Mesh& y = b.meshes[i];
      EXPECT_EQ(firstDifference(x.vertices, y.vertices, "vertices"), "");
      EXPECT_EQ(firstDifference(x.normals, y.normals, "normals"), "");
      EXPECT_EQ(firstDifference(x.texcoords, y.texcoords, "texcoords"), "");
      EXPECT_EQ(firstDifference(x.colors, y.colors, "colours"), "");
      EXPECT_EQ(firstDifference(x.indices, y.indices, "indices"), "");
      EXPECT_EQ(firstDifference(x.boneIds, y.boneIds, "bone ids"), "");
      EXPECT_EQ(firstDifference(x.boneWeights, y.boneWeights, "bone weights"), "");
    }
    ASSERT_EQ(a.skeleton.bones.size(), b.skeleton.bones.size());
    for (size_t i = 0; i < a.skeleton.bones.size(); ++i) {
      // Names are compared as full 32-char arrays, including bytes after the terminator, so both
      // loaders must fill the unused tail alike.
      EXPECT_EQ(std::string(a.skeleton.bones[i].name, 32), std::string(b.skeleton.bones[i].name, 32));
      EXPECT_EQ(a.skeleton.bones[i].parent, b.skeleton.bones[i].parent);
    }
    EXPECT_EQ(firstDifference(flatten(a.skeleton.bindPose), flatten(b.skeleton.bindPose), "bind pose"), "");

    auto ourClips = rl::LoadModelAnimationsData(file);
    auto theirClips = gltf::clipsOf(theirs, file);
    ASSERT_TRUE(ourClips) << ourClips.error().Text();
    ASSERT_TRUE(theirClips) << theirClips.error().Text();
    ASSERT_EQ(ourClips->size(), theirClips->size());
    // Counts files with at least one clip, for the final check.
    withClips += ourClips->empty() ? 0 : 1;
    for (size_t c = 0; c < ourClips->size(); ++c) {
      const rl::ModelAnimation& x = (*ourClips)[c];
      const rl::ModelAnimation& y = (*theirClips)[c];
      SCOPED_TRACE(std::string("clip ") + x.name);
      EXPECT_EQ(std::string(x.name, 32), std::string(y.name, 32));
      EXPECT_EQ(x.boneCount, y.boneCount);
      // An assertion, since the loop indexes both keyframe arrays by x's count.
      ASSERT_EQ(x.keyframeCount, y.keyframeCount);
      for (int k = 0; k < x.keyframeCount; ++k) {
        const std::string d =
            firstDifference(flatten(x.keyframePoses[size_t(k)]), flatten(y.keyframePoses[size_t(k)]),
                            "keyframe " + std::to_string(k));
        EXPECT_EQ(d, "");
        // Stops at a clip's first differing keyframe, so one wrong clip reports once instead of
        // for every later frame.
        if (!d.empty()) break;
      }
    }
  }
  // The people's bodies, the figure and the robot at least carry clips.
  EXPECT_GE(withClips, 3);
}

}  // namespace
