// Model loading and CPU skinning.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "korrin/platform/assets.h"

namespace {

// A character-sized model: a 5,000-vertex body skinned to a 64-joint chain with 4 influences per
// vertex, a 512×512 texture and 30 clips of 1.5 s keyed at 30 Hz on every joint.
// The file lives until the program ends (the benchmark function runs several times).
struct TempFile {
  // An empty path marks a file that could not be written, and the destructor then removes nothing.
  std::string path;
  ~TempFile() {
    if (!path.empty()) std::filesystem::remove(path);
  }
};

std::string writeCharacter() {
  // The static is built on the first call only, so every run of the benchmark reuses one file. It
  // is removed when the program exits. The lambda's string becomes the TempFile's path.
  static const TempFile file{[] {
    // Sizes: 50 rings × 100 segments give 5,000 vertices. 46 keys at 30 Hz run from 0 to 45/30 =
    // 1.5 s.
    constexpr int kJoints = 64, kRings = 50, kSegments = 100, kClips = 30, kKeys = 46;
    tinygltf::Model m;
    m.asset.version = "2.0";
    m.buffers.emplace_back();
    // Appends the bytes to the single buffer 0 and opens a view at the buffer's previous end. It
    // adds an accessor over that view and returns the accessor's index, which the attributes,
    // indices, skin and samplers refer to.
    auto add = [&](const void* data, size_t bytes, int compType, int type, size_t count) {
      auto& buf = m.buffers[0].data;
      tinygltf::BufferView bv;
      bv.buffer = 0;
      bv.byteOffset = buf.size();
      bv.byteLength = bytes;
      buf.insert(buf.end(), static_cast<const unsigned char*>(data),
                 static_cast<const unsigned char*>(data) + bytes);
      m.bufferViews.push_back(bv);
      tinygltf::Accessor a;
      a.bufferView = int(m.bufferViews.size() - 1);
      a.componentType = compType;
      a.type = type;
      a.count = count;
      m.accessors.push_back(a);
      return int(m.accessors.size() - 1);
    };
    std::vector<float> pos, nrm, uv, weights, ibm;
    std::vector<uint8_t> joints;
    std::vector<uint16_t> idx;
    const float height = 1.8f;
    // Each ring's height y maps to a joint coordinate jf in [0, 63]. j is clamped to 62 so that j
    // + 1 stays a valid joint, and f is the fraction between j and j + 1. Example: the top ring
    // has y = 1.8, so jf = 63, j = 62 and f = 1.
    for (int r = 0; r < kRings; ++r) {
      float y = height * float(r) / (kRings - 1);
      float jf = y / height * (kJoints - 1);
      int j = std::min(int(jf), kJoints - 2);
      float f = jf - float(j);
      for (int s = 0; s < kSegments; ++s) {
        float a = 2 * std::numbers::pi_v<float> * float(s) / kSegments;
        pos.insert(pos.end(), {0.2f * std::cos(a), y, 0.2f * std::sin(a)});
        nrm.insert(nrm.end(), {std::cos(a), 0, std::sin(a)});
        uv.insert(uv.end(), {float(s) / kSegments, float(r) / (kRings - 1)});
        // The four influences are j-1, j, j+1 and j+2, clamped to [0, 63]. At j = 0 the first two
        // are both joint 0.
        joints.insert(joints.end(), {uint8_t(std::max(j - 1, 0)), uint8_t(j), uint8_t(j + 1),
                                     uint8_t(std::min(j + 2, kJoints - 1))});
        // The weights add up to 0.1 + 0.6(1-f) + 0.6f + 0.2 + 0.1 = 1.0 for any f.
        weights.insert(weights.end(), {0.1f, 0.6f * (1 - f), 0.6f * f + 0.2f, 0.1f});
      }
    }
    // Each pair of adjacent rings gets two triangles per segment. The modulo wraps the last
    // segment back to the first, giving 49 × 100 × 6 = 29,400 indices. The largest index is 4,999,
    // which fits uint16_t.
    for (int r = 0; r + 1 < kRings; ++r)
      for (int s = 0; s < kSegments; ++s) {
        auto v = [&](int rr, int ss) { return uint16_t(rr * kSegments + (ss % kSegments)); };
        idx.insert(idx.end(), {v(r, s), v(r + 1, s), v(r, s + 1), v(r, s + 1), v(r + 1, s), v(r + 1, s + 1)});
      }
    // nv is 5,000, one per three position floats.
    const size_t nv = pos.size() / 3;
    tinygltf::Primitive p;
    // Byte sizes are element counts × 4 for floats, while the joint ids are one byte each.
    p.attributes["POSITION"] =
        add(pos.data(), pos.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, nv);
    p.attributes["NORMAL"] =
        add(nrm.data(), nrm.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, nv);
    p.attributes["TEXCOORD_0"] =
        add(uv.data(), uv.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, nv);
    p.attributes["JOINTS_0"] =
        add(joints.data(), joints.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, nv);
    p.attributes["WEIGHTS_0"] =
        add(weights.data(), weights.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, nv);
    p.indices = add(idx.data(), idx.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                    idx.size());
    // Material 0 is created further down, with the texture as its base colour.
    p.material = 0;
    // This tinygltf writes "mode" even when unset, as -1, which is no primitive mode at all.
    p.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(p);
    m.meshes.push_back(mesh);

    tinygltf::Image img;
    img.width = img.height = 512;
    img.component = 4;
    img.bits = 8;
    img.pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    img.mimeType = "image/png";
    img.image.resize(512 * 512 * 4);
    // Fills every one of the 512 × 512 × 4 = 1,048,576 bytes.
    for (size_t i = 0; i < img.image.size(); ++i) img.image[i] = uint8_t((i * 7) ^ (i >> 9));
    m.images.push_back(img);
    tinygltf::Texture tex;
    tex.source = 0;
    m.textures.push_back(tex);
    tinygltf::Material mat;
    mat.pbrMetallicRoughness.baseColorTexture.index = 0;
    m.materials.push_back(mat);

    tinygltf::Skin skin;
    // Node j has node j+1 as its only child, offset 1.8/63 m upward, so the joints form one
    // vertical chain. Each inverse bind matrix is column-major with -y in its translation column,
    // which undoes the joint's rest height.
    for (int j = 0; j < kJoints; ++j) {
      tinygltf::Node n;
      n.name = "bone_" + std::to_string(j);
      if (j > 0) n.translation = {0, height / (kJoints - 1), 0};
      if (j + 1 < kJoints) n.children = {j + 1};
      m.nodes.push_back(n);
      skin.joints.push_back(j);
      float y = height * float(j) / (kJoints - 1);
      ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1});
    }
    skin.inverseBindMatrices =
        add(ibm.data(), ibm.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, kJoints);
    m.skins.push_back(skin);
    // The body node takes index kJoints (64), so the scene's roots are the chain's first joint and
    // the body.
    tinygltf::Node body;
    body.mesh = 0;
    body.skin = 0;
    m.nodes.push_back(body);
    tinygltf::Scene scene;
    scene.nodes = {0, kJoints};
    m.scenes.push_back(scene);

    // One time accessor is shared by every sampler of every clip.
    std::vector<float> times(kKeys);
    for (int k = 0; k < kKeys; ++k) times[size_t(k)] = float(k) / 30.0f;
    int input =
        add(times.data(), times.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, kKeys);
    for (int c = 0; c < kClips; ++c) {
      tinygltf::Animation anim;
      anim.name = "clip_" + std::to_string(c);
      for (int j = 0; j < kJoints; ++j) {
        std::vector<float> rot;
        for (int k = 0; k < kKeys; ++k) {
          // A rotation about x by a, at most 0.3 rad, stored as the quaternion (sin(a/2), 0, 0,
          // cos(a/2)). This gives 30 clips × 64 channels = 1,920 samplers, each with its own
          // output accessor.
          float a = 0.3f * std::sin(float(k + c + j) * 0.2f);
          rot.insert(rot.end(), {std::sin(a / 2), 0, 0, std::cos(a / 2)});
        }
        tinygltf::AnimationSampler s;
        s.input = input;
        s.output = add(rot.data(), rot.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, kKeys);
        anim.samplers.push_back(s);
        tinygltf::AnimationChannel ch;
        ch.sampler = int(anim.samplers.size() - 1);
        ch.target_node = j;
        ch.target_path = "rotation";
        anim.channels.push_back(ch);
      }
      m.animations.push_back(anim);
    }
    // The process id in the name keeps concurrent runs from sharing one file.
    std::string p2 =
        (std::filesystem::temp_directory_path() / ("render_bench_" + std::to_string(getpid()) + ".glb"))
            .string();
    tinygltf::TinyGLTF io;
    // Written as a binary .glb with images and buffers embedded and no pretty printing. On failure
    // the path is left empty.
    if (!io.WriteGltfSceneToFile(&m, p2, true, true, false, true)) return std::string();
    return p2;
  }()};
  return file.path;
}

// Reading the model and its clips, as the model and animation loaders do for one character file.
void BM_LoadGlb(benchmark::State& state) {
  const std::string path = writeCharacter();
  // Once skipped, the benchmark loop runs no iterations.
  if (path.empty()) state.SkipWithError("the model could not be written");
  for (auto _ : state) {
    auto model = rl::LoadModelData(path);
    auto clips = rl::LoadModelAnimationsData(path);
    // Skipping inside the loop ends the run after the current iteration, so the error text is
    // reported instead of a time.
    if (!model) state.SkipWithError(model.error().Text().c_str());
    if (!clips) state.SkipWithError(clips.error().Text().c_str());
    benchmark::DoNotOptimize(model);
    benchmark::DoNotOptimize(clips);
  }
}
BENCHMARK(BM_LoadGlb)->Unit(benchmark::kMillisecond);

// Minor page faults taken so far by this process.
double minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_minflt);
}

// A model file's model alone, its clips alone, and both in turn as a character is loaded (arg 0, 1,
// 2), with the page faults each iteration takes.
void loadParts(benchmark::State& state, const std::string& path) {
  if (!std::filesystem::exists(path)) state.SkipWithError((path + " is not there").c_str());
  // Faults are taken once before the loop. kAvgIterations divides the difference by the iteration
  // count, so the counter is faults per iteration.
  const double faults = minorFaults();
  for (auto _ : state) {
    // Arg 0 loads the model only, 1 the clips only, and 2 both.
    if (state.range(0) != 1) {
      auto model = rl::LoadModelData(path);
      if (!model) state.SkipWithError(model.error().Text().c_str());
      benchmark::DoNotOptimize(model);
    }
    if (state.range(0) != 0) {
      auto clips = rl::LoadModelAnimationsData(path);
      if (!clips) state.SkipWithError(clips.error().Text().c_str());
      benchmark::DoNotOptimize(clips);
    }
  }
  state.counters["faults"] = benchmark::Counter(minorFaults() - faults, benchmark::Counter::kAvgIterations);
}

// The CC0 robot of the shared test data (432 KB of JSON).
void BM_LoadGlbRobot(benchmark::State& state) { loadParts(state, RENDER_BENCH_TESTDATA "/gltf/robot.glb"); }
BENCHMARK(BM_LoadGlbRobot)->ArgName("part")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The people's bodies from the build's asset folder (arg 1: 0 man, 1 woman).
void BM_LoadGlbBody(benchmark::State& state) {
  // The second argument chooses the file, and the first the part, as in loadParts.
  loadParts(state, std::string(RENDER_BENCH_ASSETS "/characters/") + (state.range(1) == 0 ? "man" : "woman") +
                       ".glb");
}
BENCHMARK(BM_LoadGlbBody)
    ->ArgNames({"part", "body"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A chain of n nodes, each the only child of the one before, in a .gltf with its buffer beside it:
// the last node carries a triangle and is the second joint of a skin whose first is the root, which
// a one-second clip moves. 80,000 nodes make 1.7 MB of JSON. Written once per length.
std::string writeChain(int n) {
  struct Dir {
    // One folder per process. Dir's destructor removes it with every chain file at program exit,
    // ignoring errors.
    std::string path = std::filesystem::temp_directory_path() / ("chain_bench_" + std::to_string(getpid()));
    std::map<int, std::string> files;
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Dir folder;
  const std::string& dir = folder.path;
  // Paths are cached per length, so each length is written only once.
  if (folder.files.contains(n)) return folder.files[n];
  std::filesystem::create_directories(dir);
  // 17 floats = 68 bytes, split 36/8/24 as the three buffer views below: 9 floats for the
  // triangle, 2 for the key times and 6 for two translations.
  std::vector<float> bin = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  {
    // chain.bin is rewritten with the same contents for each new length.
    std::ofstream out(dir + "/chain.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size() * sizeof(float)));
  }
  // Doubled braces are literal JSON braces. The single {} receives n-1, the last node's index, as
  // the skin's second joint.
  std::string text = fmt::format(
      R"({{"asset": {{"version": "2.0"}}, "buffers": [{{"uri": "chain.bin", "byteLength": 68}}],
"bufferViews": [{{"buffer": 0, "byteOffset": 0, "byteLength": 36}}, {{"buffer": 0, "byteOffset": 36, "byteLength": 8}},
                {{"buffer": 0, "byteOffset": 44, "byteLength": 24}}],
"accessors": [{{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}},
              {{"bufferView": 1, "componentType": 5126, "count": 2, "type": "SCALAR"}},
              {{"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC3"}}],
"meshes": [{{"primitives": [{{"attributes": {{"POSITION": 0}}}}]}}],
"skins": [{{"joints": [0, {}]}}],
"animations": [{{"samplers": [{{"input": 1, "output": 2}}],
                 "channels": [{{"sampler": 0, "target": {{"node": 0, "path": "translation"}}}}]}}],
"nodes": [)",
      n - 1);
  // Nodes 0 to n-2 each name the next one as their child, followed by a comma. Example for n = 3:
  // {"children":[1]},{"children":[2]},{"mesh":0}.
  for (int i = 0; i + 1 < n; ++i) text += fmt::format(R"({{"children":[{}]}},)", i + 1);
  // Closes the node list with the last node, which holds the mesh, and then the document.
  text += R"({"mesh":0}]})";
  const std::string path = dir + "/chain" + std::to_string(n) + ".gltf";
  // The temporary stream is flushed and closed at the end of this statement, before the path is
  // returned.
  std::ofstream(path) << text;
  return folder.files[n] = path;
}

// Loading a model and its clips from a long chain of nodes (arg: nodes).
void BM_LoadGltfChain(benchmark::State& state) {
  // The file is written outside the timed loop.
  const std::string path = writeChain(int(state.range(0)));
  for (auto _ : state) {
    auto model = rl::LoadModelData(path);
    auto clips = rl::LoadModelAnimationsData(path);
    if (!model) state.SkipWithError(model.error().Text().c_str());
    if (!clips) state.SkipWithError(clips.error().Text().c_str());
    benchmark::DoNotOptimize(model);
    benchmark::DoNotOptimize(clips);
  }
}
BENCHMARK(BM_LoadGltfChain)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

// Posing a skinned mesh of n vertices with 4 influences each over 64 bones: bone matrices, positions
// and normals.
void BM_SkinMesh(benchmark::State& state) {
  const int n = int(state.range(0)), bones = 64;
  rl::Model model;
  model.skeleton.bones.resize(bones);
  model.skeleton.bindPose.assign(bones, rl::Transform{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
  rl::Mesh mesh;
  mesh.vertexCount = n;
  for (int v = 0; v < n; ++v) {
    // Vertices lie on a grid 100 wide with 1 cm spacing.
    mesh.vertices.insert(mesh.vertices.end(), {float(v % 100) * 0.01f, float(v / 100) * 0.01f, 0.1f});
    mesh.normals.insert(mesh.normals.end(), {0, 0, 1});
    // The slots take bones (v + 7s) % 64. Since 7s stays below 21, the four ids of one vertex are
    // always distinct. The weights add up to 1.0.
    for (int s = 0; s < 4; ++s) mesh.boneIds.push_back(static_cast<unsigned char>((v + s * 7) % bones));
    mesh.boneWeights.insert(mesh.boneWeights.end(), {0.4f, 0.3f, 0.2f, 0.1f});
  }
  model.meshes.push_back(std::move(mesh));
  std::vector<rl::Transform> pose(bones);
  for (int b = 0; b < bones; ++b)
    pose[size_t(b)] = {{0.01f * b, 0, 0}, rl::QuaternionFromAxisAngle({0, 1, 0}, 0.02f * b), {1, 1, 1}};
  for (auto _ : state) {
    rl::PoseModel(model, pose);
    benchmark::DoNotOptimize(model.meshes[0].animVertices.data());
  }
  // Counting one item per vertex makes the reported rate vertices per second.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SkinMesh)->Arg(15000)->Unit(benchmark::kMicrosecond);

}  // namespace
