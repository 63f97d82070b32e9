// Checks the generated people as the game will read them: a fresh run of the program is read back
// with the engine's own loaders, compared byte for byte with the build's run, and asserted against
// what the characters code looks up (bones, clips, timings, garments, wardrobe).
#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "character/character.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/assets.h"

namespace fs = std::filesystem;

namespace {

// A double-precision point, so sums, projections and distances are not done in float.
struct V3 {
  double x = 0, y = 0, z = 0;
};

// Reads the whole file, and a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every file under `dir`, relative path -> bytes.
std::map<std::string, std::vector<std::uint8_t>> ReadTree(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Keys are generic relative paths with forward slashes, so the fresh tree and the built tree
    // compare by the same names.
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = ReadBytes(e.path());
  }
  return out;
}

// The file as the game reads it: the engine's CPU model and clip loaders.
struct Loaded {
  rl::ModelData data;
  std::vector<rl::ModelAnimation> clips;
};

// Load failures are recorded as test failures but still return, leaving empty data rather than
// stopping the suite.
Loaded Load(const fs::path& p) {
  Loaded l;
  auto d = rl::LoadModelData(p.string());
  EXPECT_TRUE(d.has_value()) << p << ": " << (d ? "" : d.error().Text());
  if (d) l.data = std::move(*d);
  auto c = rl::LoadModelAnimationsData(p.string());
  EXPECT_TRUE(c.has_value()) << p << ": " << (c ? "" : c.error().Text());
  if (c) l.clips = std::move(*c);
  return l;
}

// The glTF as written, for the format-level checks the engine's loader does not keep.
tinygltf::Model LoadRaw(const fs::path& p) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  std::vector<std::uint8_t> bytes = ReadBytes(p);
  // tinygltf takes a 32-bit size here, and the file's folder serves as the base for any external
  // resources it names.
  bool ok = loader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), unsigned(bytes.size()),
                                        p.parent_path().string());
  EXPECT_TRUE(ok) << p << ": " << err;
  return m;
}

// Names are fixed 32-byte arrays that need not end in a terminator, and strnlen stops at 32 so a
// name filling the whole array is still bounded.
std::string NameOf(const char (&name)[32]) { return std::string(name, strnlen(name, 32)); }

// The bones the game looks up by name. A body may carry others, but each of these must be present.
const std::vector<std::string> kBones = {
    "pelvis",      "spine_01",    "spine_02",    "spine_03",    "neck_01",    "head",        "clavicle_l",
    "clavicle_r",  "upperarm_l",  "upperarm_r",  "lowerarm_l",  "lowerarm_r", "hand_l",      "hand_r",
    "thumb_01_l",  "thumb_02_l",  "thumb_03_l",  "thumb_01_r",  "thumb_02_r", "thumb_03_r",  "index_01_l",
    "index_02_l",  "index_03_l",  "index_01_r",  "index_02_r",  "index_03_r", "middle_01_l", "middle_02_l",
    "middle_03_l", "middle_01_r", "middle_02_r", "middle_03_r", "pinky_01_l", "pinky_01_r",  "thigh_l",
    "thigh_r",     "calf_l",      "calf_r",      "foot_l",      "foot_r",     "ball_l",      "ball_r"};

// Clip names with whether each is played looping (and so must close its loop).
const std::vector<std::pair<std::string, bool>> kClips = {
    {"Breathing Idle", true},
    {"Walking", true},
    {"Running", true},
    {"Jumping", false},
    {"Running Jump", false},
    {"Interact", false},
    {"Punching", false},
    {"Punching Mirrored", false},
    {"Picking Up", false},
    {"Traversal_Slide", false},
    {"Roll", false},
    {"Traversal_Ladder", true},
    {"Traversal_Vault", false},
    {"Traversal_Mantle", false},
    {"Traversal_WallKick", false},
    {"Traversal_WallKickRight", false},
    {"Traversal_WallKickFall", true},
    {"Traversal_WallKickFallRight", true},
    {"Traversal_WallLand", false},
    {"Traversal_CrouchIdle", true},
    {"Traversal_StandUp", false},
    {"Traversal_LadderExit", false},
    {"Traversal_Fall", true},
    {"Traversal_StairsUp", true},
    {"Traversal_StairsDown", true},
    {"Driving_Loop", true},
    {"Traversal_CrouchWalk", true},
    {"Sitting_Enter", false},
    {"Sitting_Idle_Loop", true},
    {"Sitting_Exit", false},
    {"Fixing_Kneeling", true},
    {"Idle_Talking_Loop", true},
    {"Dance_Loop", true},
};

// A skeleton as loaded: names, parents and bind positions.
struct Skel {
  std::vector<std::string> names;
  std::vector<int> parent;
  std::vector<V3> bind;
  std::vector<rl::Transform> pose;
  // Linear search by name that returns -1 when the name is absent.
  int Find(const std::string& n) const {
    auto it = std::find(names.begin(), names.end(), n);
    return it == names.end() ? -1 : int(it - names.begin());
  }
};

Skel SkelOf(const rl::Model& m) {
  Skel s;
  // All vectors are filled per bone index, so names, parent and bind stay aligned.
  for (std::size_t i = 0; i < m.skeleton.bones.size(); ++i) {
    s.names.push_back(NameOf(m.skeleton.bones[i].name));
    s.parent.push_back(m.skeleton.bones[i].parent);
    const auto& t = m.skeleton.bindPose[i].translation;
    s.bind.push_back({t.x, t.y, t.z});
  }
  s.pose = m.skeleton.bindPose;
  return s;
}

// Model-space bone positions of a clip, [keyframe][bone].
std::vector<std::vector<V3>> Positions(const rl::ModelAnimation& a) {
  std::vector<std::vector<V3>> out;
  for (const auto& frame : a.keyframePoses) {
    std::vector<V3> f;
    // Only translations are kept, and rotation and scale are dropped.
    for (const auto& t : frame) f.push_back({t.translation.x, t.translation.y, t.translation.z});
    out.push_back(std::move(f));
  }
  return out;
}

// Exact float equality is used. Looping clips must repeat their first keyframe bit for bit, and
// garments must copy the body's bind pose exactly.
bool SameTransform(const rl::Transform& a, const rl::Transform& b) {
  return a.translation.x == b.translation.x && a.translation.y == b.translation.y &&
         a.translation.z == b.translation.z && a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y &&
         a.rotation.z == b.rotation.z && a.rotation.w == b.rotation.w && a.scale.x == b.scale.x &&
         a.scale.y == b.scale.y && a.scale.z == b.scale.z;
}

class AssetFolder : public ::testing::Test {
 protected:
  // Runs the generator once for the whole suite, into a folder named by process id. The folder is
  // removed first so stale files cannot pass the byte comparison. Then it loads both bodies and
  // the wardrobe that every test shares.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("assetgen_test_" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    // The executable and the folder are quoted, so paths with spaces survive the shell.
    std::string cmd = std::string("\"") + ASSETGEN_EXE + "\" \"" + dir_->string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    bodies_ = new std::map<std::string, Loaded>;
    for (const char* b : {"man", "woman"})
      (*bodies_)[b] = Load(*dir_ / "characters" / (std::string(b) + ".glb"));
    loadWardrobe();
  }
  // Removes the generated folder and frees everything allocated in SetUpTestSuite.
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete bodies_;
    delete wardrobe_;
    delete models_;
    delete app_;
  }
  // Reads the fresh folder's wardrobe file the way the game does, with CPU stand-ins for the GPU
  // model and texture loaders (the files are read by the engine's own decoders).
  static void loadWardrobe() {
    // app_ lives for the whole suite, because models_ is initialised against its World and later
    // tests call models_->Get.
    app_ = new korrin::App;
    korrin::asset::Plugin root;
    root.Root = dir_->string();
    app_->AddPlugins(std::move(root));
    // The model loader keeps only the parsed CPU model in Raw, with no upload to the GPU.
    korrin::asset::RegisterLoader<korrin::render::Model>(
        *app_, [](const std::string& full) -> korrin::Result<korrin::render::Model> {
          auto d = rl::LoadModelData(full);
          if (!d) return korrin::Fail(d.error());
          korrin::render::Model m;
          m.Raw = std::move(d->model);
          return m;
        });
    // The image is decoded only to record its width and height, and its pixels are not kept.
    korrin::asset::RegisterLoader<korrin::render::Texture>(
        *app_, [](const std::string& full) -> korrin::Result<korrin::render::Texture> {
          auto im = rl::LoadImageData(full);
          if (!im) return korrin::Fail(im.error());
          korrin::render::Texture t;
          t.Raw.width = im->width;
          t.Raw.height = im->height;
          return t;
        });
    models_ = new korrin::asset::Loader<korrin::render::Model>;
    models_->InitParam(app_->World);
    // textures is local: its results are checked below, before it goes out of scope.
    korrin::asset::Loader<korrin::render::Texture> textures;
    textures.InitParam(app_->World);
    const korrin::asset::Settings settings{dir_->string()};
    // Loads the wardrobe relative to the fresh folder given in Settings. Garments resolve through
    // models_ and tones through textures.
    auto w = character::loadWardrobe("characters/wardrobe.json", kModels, &settings, *models_, textures);
    ASSERT_TRUE(w.has_value()) << w.error().Text();
    wardrobe_ = new character::Wardrobe(std::move(*w));
    for (const auto& body : wardrobe_->Bodies) {
      // Every tone of every body must resolve to a loaded texture.
      for (const auto& tone : body.Tones) ASSERT_NE(textures.Get(tone.Texture), nullptr);
    }
  }
  static fs::path* dir_;
  static std::map<std::string, Loaded>* bodies_;
  static character::Wardrobe* wardrobe_;
  static korrin::App* app_;
  static korrin::asset::Loader<korrin::render::Model>* models_;
  static const std::vector<character::Model> kModels;
};
fs::path* AssetFolder::dir_ = nullptr;
std::map<std::string, Loaded>* AssetFolder::bodies_ = nullptr;
character::Wardrobe* AssetFolder::wardrobe_ = nullptr;
korrin::App* AssetFolder::app_ = nullptr;
korrin::asset::Loader<korrin::render::Model>* AssetFolder::models_ = nullptr;
// Tests index wardrobe_->Bodies in parallel with this list, so its order matters.
const std::vector<character::Model> AssetFolder::kModels = {{"characters/man.glb"}, {"characters/woman.glb"}};

// Every file of the fresh run must exist in the build's folder with identical bytes. Files found
// only in the build's folder are not checked.
TEST_F(AssetFolder, TwoRunsGiveIdenticalBytes) {
  auto fresh = ReadTree(*dir_);
  auto built = ReadTree(ASSETGEN_BUILD_ASSETS);
  ASSERT_FALSE(fresh.empty());
  for (const auto& [path, bytes] : fresh) {
    ASSERT_TRUE(built.count(path)) << path << " missing from the build's folder";
    EXPECT_TRUE(built[path] == bytes) << path << " differs between runs";
  }
}

TEST_F(AssetFolder, BodiesCarryEveryBoneInParentFirstOrderWithTheHierarchyRules) {
  for (auto& [name, body] : *bodies_) {
    SCOPED_TRACE(name);
    Skel s = SkelOf(body.data.model);
    ASSERT_FALSE(s.names.empty());
    EXPECT_LE(s.names.size(), 255u);
    for (const auto& b : kBones) EXPECT_GE(s.Find(b), 0) << b;
    for (std::size_t j = 0; j < s.names.size(); ++j) {
      // Names fit 31 characters, so a name plus its terminator fills at most the 32-byte field.
      EXPECT_LE(s.names[j].size(), 31u);
      // Parent-first order: each parent index is lower than its bone's index. For bone 0 this
      // forces a negative parent, which marks the root.
      EXPECT_LT(s.parent[j], int(j)) << s.names[j] << " comes before its parent";
    }
    // Walks the parent chain up to the root. A bone that is not found starts at -1 and gives
    // false.
    auto descends = [&](const std::string& child, const std::string& anc) {
      for (int j = s.Find(child); j >= 0; j = s.parent[std::size_t(j)]) {
        if (s.names[std::size_t(j)] == anc) return true;
      }
      return false;
    };
    // Head and arms must hang below spine_01, and the legs must not.
    for (const char* b : {"head", "hand_l", "hand_r", "upperarm_l", "middle_03_r"})
      EXPECT_TRUE(descends(b, "spine_01")) << b;
    for (const char* b : {"thigh_l", "thigh_r", "foot_l", "ball_r"})
      EXPECT_FALSE(descends(b, "spine_01")) << b;
    for (const char* b : {"thumb_03_l", "index_03_l", "middle_03_l", "pinky_01_l"})
      EXPECT_TRUE(descends(b, "hand_l")) << b;
    // at returns a named bone's bind translation.
    auto at = [&](const std::string& b) { return s.bind[std::size_t(s.Find(b))]; };
    EXPECT_NEAR(at("pelvis").x, 0.0, 1e-6);
    EXPECT_NEAR(at("spine_02").x, 0.0, 1e-6);
    // At bind, each left-side bone has positive X and each right-side bone negative X.
    for (const char* b : {"clavicle", "upperarm", "hand", "thigh", "foot"}) {
      EXPECT_GT(at(std::string(b) + "_l").x, 0.0) << b;
      EXPECT_LT(at(std::string(b) + "_r").x, 0.0) << b;
    }
    for (const char* sx : {"_l", "_r"}) {
      std::string x = sx;
      // The ball of each foot lies more than 5 cm further along +Z than the foot bone.
      EXPECT_GT(at("ball" + x).z, at("foot" + x).z + 0.05);
      // Projects wrist→middle_01 onto the elbow→wrist direction. A positive result puts the finger
      // base beyond the wrist along the forearm.
      V3 wrist = at("hand" + x), elbow = at("lowerarm" + x), mid = at("middle_01" + x);
      V3 along{wrist.x - elbow.x, wrist.y - elbow.y, wrist.z - elbow.z};
      double ahead = (mid.x - wrist.x) * along.x + (mid.y - wrist.y) * along.y + (mid.z - wrist.z) * along.z;
      EXPECT_GT(ahead, 0.0) << "middle_01" << x << " lies behind the wrist";
      // index_01 must sit over 5 mm on the +Z side of middle_01, and pinky_01 over 5 mm on the −Z
      // side.
      EXPECT_GT(at("index_01" + x).z - mid.z, 0.005) << "index_01" << x;
      EXPECT_LT(at("pinky_01" + x).z - mid.z, -0.005) << "pinky_01" << x;
    }
  }
}

TEST_F(AssetFolder, BodiesAreHumanSizedSkinnedMeshesWithinTheLimits) {
  for (auto& [name, body] : *bodies_) {
    SCOPED_TRACE(name);
    const rl::Model& m = body.data.model;
    Skel s = SkelOf(m);
    // Exactly ten meshes per body, because other tests pick meshes by index.
    ASSERT_EQ(m.meshes.size(), 10u);
    std::size_t total = 0;
    // top starts below and bottom above any real height, so the first vertex replaces both. left
    // starts at 0 and can only grow.
    double top = -1, bottom = 1, left = 0;
    std::set<std::string> dominant;
    for (std::size_t mi = 0; mi < m.meshes.size(); ++mi) {
      const rl::Mesh& mesh = m.meshes[mi];
      std::size_t nv = std::size_t(mesh.vertexCount);
      // Fewer than 65536 vertices per mesh, so every index fits the 16-bit type checked in another
      // test.
      EXPECT_LT(nv, 65536u);
      total += nv;
      // Four bone weights and two UV floats per vertex.
      ASSERT_EQ(mesh.boneWeights.size(), nv * 4) << "mesh " << mi << " is not skinned";
      ASSERT_EQ(mesh.texcoords.size(), nv * 2) << "mesh " << mi << " has no UVs";
      for (std::size_t v = 0; v < nv; ++v) {
        top = std::max(top, double(mesh.vertices[v * 3 + 1]));
        bottom = std::min(bottom, double(mesh.vertices[v * 3 + 1]));
        const float* w = &mesh.boneWeights[v * 4];
        // A vertex's four weights must sum to 1 within 1e-4.
        ASSERT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-4f) << "mesh " << mi << " vertex " << v;
        // The dominant bone is the slot with the largest weight, and on a tie max_element takes
        // the first.
        int best = int(std::max_element(w, w + 4) - w);
        int bone = mesh.boneIds[v * 4 + std::size_t(best)];
        ASSERT_LT(std::size_t(bone), s.names.size());
        dominant.insert(s.names[std::size_t(bone)]);
        // Mesh 5's vertices led by hand_l must reach past x = 0.3 to show the left hand on +X.
        if (mi == 5 && bone == s.Find("hand_l")) left = std::max(left, double(mesh.vertices[v * 3]));
      }
    }
    // 3000 to 6000 vertices over all ten meshes. The height is between 1.65 and 1.80 m, with the
    // lowest vertex at y = 0 within 1 cm.
    EXPECT_GE(total, 3000u);
    EXPECT_LE(total, 6000u);
    EXPECT_GT(top, 1.65);
    EXPECT_LT(top, 1.80);
    EXPECT_NEAR(bottom, 0.0, 0.01);
    EXPECT_GT(left, 0.3) << "the left hand is not on +X";
    // The body capsules gather vertices by their dominant bone: every capsule bone needs some.
    for (const char* b : {"pelvis", "spine_01", "spine_02", "spine_03", "neck_01", "head", "clavicle_l",
                          "upperarm_r", "lowerarm_l", "hand_r", "thigh_l", "calf_r", "foot_l", "ball_r"}) {
      EXPECT_TRUE(dominant.count(b)) << "no vertex follows " << b;
    }
    // The skin meshes share the tone texture: one material with an image.
    EXPECT_FALSE(body.data.images.empty());
  }
}

TEST_F(AssetFolder, FilesUseSixteenBitIndicesAndOnePrimitivePerMesh) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(*dir_)) {
    if (e.path().extension() == ".glb") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  // At least 20 .glb files, sorted so that failures appear in a stable order.
  ASSERT_GE(files.size(), 20u);
  for (const auto& f : files) {
    tinygltf::Model g = LoadRaw(f);
    for (const auto& mesh : g.meshes) {
      ASSERT_EQ(mesh.primitives.size(), 1u) << f << " " << mesh.name;
      const auto& p = mesh.primitives[0];
      // Indices are unsigned 16-bit.
      EXPECT_EQ(g.accessors[std::size_t(p.indices)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
          << f;
      // People are skinned; world pieces are static (the merger takes only unskinned models).
      bool person = fs::relative(f, *dir_).generic_string().starts_with("characters/");
      ASSERT_EQ(p.attributes.count("JOINTS_0"), person ? 1u : 0u) << f;
      if (person) {
        // Joint indices are stored as unsigned bytes, so they can address at most 256 bones.
        EXPECT_EQ(g.accessors[std::size_t(p.attributes.at("JOINTS_0"))].componentType,
                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
            << f;
      }
    }
  }
}

TEST_F(AssetFolder, EveryClipIsPresentWithItsTimingAndLoopRule) {
  for (auto& [name, body] : *bodies_) {
    SCOPED_TRACE(name);
    Skel s = SkelOf(body.data.model);
    std::map<std::string, const rl::ModelAnimation*> byName;
    // Clips are keyed by name, so a duplicate name collapses into one entry and fails the count
    // below.
    for (const auto& a : body.clips) byName[NameOf(a.name)] = &a;
    EXPECT_EQ(byName.size(), kClips.size());
    int pelvis = s.Find("pelvis");
    for (const auto& [clip, loops] : kClips) {
      SCOPED_TRACE(clip);
      ASSERT_TRUE(byName.count(clip));
      const rl::ModelAnimation& a = *byName[clip];
      EXPECT_TRUE(rl::IsModelAnimationValid(body.data.model, a));
      ASSERT_GE(a.keyframeCount, 3);
      // closes holds only if every bone's last transform equals its first exactly. It must match
      // the loop flag in kClips both ways.
      bool closes = true;
      for (int b = 0; b < a.boneCount; ++b) {
        closes = closes && SameTransform(a.keyframePoses.front()[std::size_t(b)],
                                         a.keyframePoses.back()[std::size_t(b)]);
      }
      EXPECT_EQ(closes, loops) << (loops ? "a looping clip must end on its first keyframe"
                                         : "a one-shot clip must not end on its first keyframe");
      // In place: the pelvis keeps over the origin, except while sitting down or getting up.
      if (clip == "Sitting_Enter" || clip == "Sitting_Exit") continue;
      double drift = 0;
      // drift is the pelvis's largest horizontal (X, Z) distance from the origin over all
      // keyframes.
      for (const auto& f : Positions(a))
        drift = std::max(drift, std::hypot(f[std::size_t(pelvis)].x, f[std::size_t(pelvis)].z));
      EXPECT_LT(drift, 0.25) << "pelvis drifts";
    }
    // Duration assumes 60 keyframes per second, and n keyframes span n − 1 intervals. For example,
    // 121 keyframes give exactly 2.0 s.
    auto duration = [&](const std::string& c) { return double(byName[c]->keyframeCount - 1) / 60.0; };
    EXPECT_GE(duration("Breathing Idle"), 2.0);
    EXPECT_GE(duration("Jumping"), 1.05 + 0.1);
    EXPECT_GE(duration("Running Jump"), 0.62 + 0.1);
    EXPECT_GE(duration("Sitting_Enter"), 1.3);
    EXPECT_GE(duration("Sitting_Exit"), 1.03);
  }
}

TEST_F(AssetFolder, ClipsHaveTheShapesTheMovesRelyOn) {
  for (auto& [name, body] : *bodies_) {
    SCOPED_TRACE(name);
    Skel s = SkelOf(body.data.model);
    std::map<std::string, std::vector<std::vector<V3>>> tr;
    for (const auto& a : body.clips) tr[NameOf(a.name)] = Positions(a);
    int pelvis = s.Find("pelvis"), head = s.Find("head"), neck = s.Find("neck_01");
    // Footsteps: each foot rises more than 6 cm above its low point.
    for (const char* c :
         {"Walking", "Running", "Traversal_CrouchWalk", "Traversal_StairsUp", "Traversal_StairsDown"}) {
      for (const char* f : {"foot_l", "foot_r"}) {
        // lo and hi track the foot's lowest and highest y over the clip, and their gap must exceed
        // 6 cm.
        double lo = 1e9, hi = -1e9;
        for (const auto& fr : tr.at(c))
          lo = std::min(lo, fr[std::size_t(s.Find(f))].y), hi = std::max(hi, fr[std::size_t(s.Find(f))].y);
        EXPECT_GT(hi - lo, 0.06) << c << " " << f;
      }
    }
    // Low moves fit the 0.9 m capsule: the crown (about 0.19 m beyond the head bone, along the
    // neck) keeps under about 0.95 m.
    for (const char* c : {"Traversal_CrouchIdle", "Traversal_CrouchWalk", "Traversal_Slide", "Roll"}) {
      double top = 0;
      for (const auto& fr : tr.at(c)) {
        V3 h = fr[std::size_t(head)], n = fr[std::size_t(neck)];
        // The crown point lies 0.19 m past the head bone along the neck-to-head direction. Only
        // its height is needed, so only the y share dy / l is added.
        double dx = h.x - n.x, dy = h.y - n.y, dz = h.z - n.z, l = std::sqrt(dx * dx + dy * dy + dz * dz);
        top = std::max(top, h.y + dy / l * 0.19);
      }
      EXPECT_LT(top, 0.96) << c;
    }
    // Sitting down starts standing about 0.45 m ahead and ends seated over the origin; getting up
    // ends standing about 0.55 m ahead.
    const auto& enter = tr.at("Sitting_Enter");
    EXPECT_NEAR(enter.front()[std::size_t(pelvis)].z, 0.45, 0.05);
    EXPECT_NEAR(enter.back()[std::size_t(pelvis)].z, 0.0, 0.08);
    EXPECT_NEAR(enter.back()[std::size_t(pelvis)].y, 0.47, 0.08);
    const auto& exit = tr.at("Sitting_Exit");
    EXPECT_NEAR(exit.back()[std::size_t(pelvis)].z, 0.55, 0.05);
    EXPECT_GT(exit.back()[std::size_t(pelvis)].y, 0.85);
    // The bottom of a ladder shows only the exit's last frame: it must be standing upright.
    const auto& last = tr.at("Traversal_LadderExit").back();
    EXPECT_NEAR(last[std::size_t(pelvis)].y, s.bind[std::size_t(pelvis)].y, 0.02);
    EXPECT_GT(last[std::size_t(head)].y, s.bind[std::size_t(head)].y - 0.03);
    // Mirrored clips use the other side.
    auto peak = [&](const char* c, const char* b) {
      double best = -1e9;
      for (const auto& fr : tr.at(c)) best = std::max(best, fr[std::size_t(s.Find(b))].z);
      return best;
    };
    // The punching hand must reach at least 15 cm further than the other hand.
    EXPECT_GT(peak("Punching", "hand_r"), peak("Punching", "hand_l") + 0.15);
    EXPECT_GT(peak("Punching Mirrored", "hand_l"), peak("Punching Mirrored", "hand_r") + 0.15);
  }
}

TEST_F(AssetFolder, GarmentsUseTheirBodysSkeletonExactly) {
  ASSERT_NE(wardrobe_, nullptr);
  for (std::size_t b = 0; b < kModels.size(); ++b) {
    const std::string model = kModels[b].Path;
    SCOPED_TRACE(model);
    // The body is found by the model file's stem, so "characters/man.glb" maps to the bodies_ key
    // "man".
    const rl::Model& bm = bodies_->at(fs::path(model).stem().string()).data.model;
    Skel bs = SkelOf(bm);
    for (const auto& items : wardrobe_->Bodies[b].Items) {
      for (const auto& item : items) {
        SCOPED_TRACE(item.Name);
        // Garment models were loaded through models_ when the wardrobe loaded. Null means one of
        // them did not resolve.
        const auto* g = models_->Get(item.Model);
        ASSERT_NE(g, nullptr);
        Skel gs = SkelOf(g->Raw);
        // Names and parents must match in order, and then every bind transform must match exactly.
        EXPECT_EQ(gs.names, bs.names);
        EXPECT_EQ(gs.parent, bs.parent);
        ASSERT_EQ(gs.pose.size(), bs.pose.size());
        for (std::size_t j = 0; j < gs.pose.size(); ++j)
          EXPECT_TRUE(SameTransform(gs.pose[j], bs.pose[j])) << gs.names[j];
        // The body's clips fit the garment (same bone count), as the garment's player needs.
        EXPECT_TRUE(
            rl::IsModelAnimationValid(g->Raw, bodies_->at(fs::path(model).stem().string()).clips.front()));
        std::size_t total = 0;
        for (const auto& mesh : g->Raw.meshes) {
          EXPECT_EQ(mesh.boneWeights.size(), std::size_t(mesh.vertexCount) * 4) << "garment mesh not skinned";
          total += std::size_t(mesh.vertexCount);
        }
        // 100 to 3000 vertices over all of a garment's meshes.
        EXPECT_GT(total, 100u);
        EXPECT_LE(total, 3000u);
      }
    }
  }
}

// Cloth pins garment vertices near the body (2 cm; hair 2.5 cm, coats 3 cm): the loose parts of
// these items must stand further off, or they never move.
TEST_F(AssetFolder, LooseGarmentPartsStandOffTheBody) {
  // Each pattern's {} is replaced by the body's name. The number is the pin distance for that
  // garment.
  const std::vector<std::pair<std::string, double>> loose = {{"characters/{}/hair_long.glb", 0.025},
                                                             {"characters/{}/top_tshirt.glb", 0.02},
                                                             {"characters/{}/bottom_skirt.glb", 0.02},
                                                             {"characters/{}/coat_long.glb", 0.03}};
  for (const char* body : {"man", "woman"}) {
    const rl::Model& bm = bodies_->at(body).data.model;
    std::vector<V3> skin;
    // Meshes 2 to 7 of the body are the skin measured against here.
    for (int mi : {2, 3, 4, 5, 6, 7}) {
      const auto& v = bm.meshes[std::size_t(mi)].vertices;
      // Vertices are packed as x, y, z, and the i + 2 < size bound skips a trailing partial
      // triple.
      for (std::size_t i = 0; i + 2 < v.size(); i += 3) skin.push_back({v[i], v[i + 1], v[i + 2]});
    }
    for (const auto& [pattern, pin] : loose) {
      std::string path = pattern;
      path.replace(path.find("{}"), 2, body);
      SCOPED_TRACE(path);
      auto g = rl::LoadModelData((*dir_ / path).string());
      ASSERT_TRUE(g.has_value());
      std::size_t far = 0, total = 0;
      for (const auto& mesh : g->model.meshes) {
        for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3, ++total) {
          // Brute-force search for the nearest skin vertex, comparing squared distances and taking
          // one square root at the end.
          double best = 1e9;
          for (const V3& p : skin) {
            double dx = p.x - mesh.vertices[i], dy = p.y - mesh.vertices[i + 1],
                   dz = p.z - mesh.vertices[i + 2];
            best = std::min(best, dx * dx + dy * dy + dz * dz);
          }
          // A vertex is loose when its nearest skin vertex is more than pin + 1 cm away, for
          // example 3.5 cm for long hair.
          if (std::sqrt(best) > pin + 0.01) ++far;
        }
      }
      // More than 5% of the garment's vertices must be loose. With no vertices the ratio is 0/0,
      // and the comparison fails.
      EXPECT_GT(double(far) / double(total), 0.05) << far << " of " << total << " vertices are loose";
    }
  }
}

// The crown of the head and the hair caps face outward, normals and winding both: a cap lofted the
// wrong way round was lit from behind, so faces looked dark in game.
TEST_F(AssetFolder, HeadsAndHairCapsFaceOutward) {
  auto check = [](const rl::Mesh& mesh, const std::string& what) {
    SCOPED_TRACE(what);
    const auto& v = mesh.vertices;
    auto at = [&](std::size_t i) { return V3{v[i * 3], v[i * 3 + 1], v[i * 3 + 2]}; };
    double top = -1e9;
    for (std::size_t i = 0; i < v.size() / 3; ++i) top = std::max(top, at(i).y);
    // The crown: the top 8 cm, above the ears; its centre about a head's half height below the top.
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (std::size_t i = 0; i < v.size() / 3; ++i) {
      // Only vertices within 8 cm of the highest point take part.
      if (at(i).y < top - 0.08) continue;
      lo[0] = std::min(lo[0], at(i).x), hi[0] = std::max(hi[0], at(i).x);
      lo[1] = std::min(lo[1], at(i).z), hi[1] = std::max(hi[1], at(i).z);
    }
    // The reference centre sits 12 cm below the top, in the middle of the crown band's X and Z
    // extent.
    const V3 c{(lo[0] + hi[0]) / 2, top - 0.12, (lo[1] + hi[1]) / 2};
    std::size_t in = 0, out = 0, tris = 0, inward = 0;
    for (std::size_t i = 0; i < v.size() / 3; ++i) {
      const V3 p = at(i);
      if (p.y < top - 0.08) continue;
      // The dot product of the normal with the direction from the centre counts as out when
      // positive, and as in when zero or negative.
      const double d = mesh.normals[i * 3] * (p.x - c.x) + mesh.normals[i * 3 + 1] * (p.y - c.y) +
                       mesh.normals[i * 3 + 2] * (p.z - c.z);
      ++(d > 0 ? out : in);
    }
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const V3 a = at(mesh.indices[t]), b = at(mesh.indices[t + 1]), e = at(mesh.indices[t + 2]);
      // A triangle counts only if all three of its corners lie in the crown band.
      if (std::min({a.y, b.y, e.y}) < top - 0.08) continue;
      const V3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{e.x - a.x, e.y - a.y, e.z - a.z};
      // (b − a) × (e − a) is the front-face normal for counter-clockwise winding.
      const V3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
      ++tris;
      // Measured against corner a's offset from the centre: a negative result means the triangle
      // faces inward.
      if (n.x * (a.x - c.x) + n.y * (a.y - c.y) + n.z * (a.z - c.z) < 0) ++inward;
    }
    // More than 50 normals and 50 triangles are required, so an empty band cannot pass with zero
    // inward counts.
    EXPECT_GT(out, 50u);
    EXPECT_EQ(in, 0u) << in << " of " << in + out << " crown normals point into the head";
    EXPECT_GT(tris, 50u);
    EXPECT_EQ(inward, 0u) << inward << " of " << tris << " crown triangles are wound inward";
  };
  for (const char* body : {"man", "woman"}) {
    // Mesh 2 is the body's head, and each hair file's first mesh is its cap.
    check(bodies_->at(body).data.model.meshes[2], std::string(body) + " head");
    for (const char* hair : {"hair_short.glb", "hair_long.glb", "hair_ponytail.glb"}) {
      auto g = rl::LoadModelData((*dir_ / "characters" / body / hair).string());
      ASSERT_TRUE(g.has_value());
      check(g->model.meshes[0], std::string(body) + " " + hair);
    }
  }
}

// The share of a mesh's triangles whose front side (counter-clockwise, as GL culls) faces away
// from the centre of its vertices.
double OutwardShare(const rl::Mesh& m) {
  const std::size_t n = m.vertices.size() / 3;
  V3 c;
  // The centre is the plain mean of all vertex positions.
  for (std::size_t i = 0; i < n; ++i) {
    c.x += m.vertices[3 * i] / double(n);
    c.y += m.vertices[3 * i + 1] / double(n);
    c.z += m.vertices[3 * i + 2] / double(n);
  }
  auto at = [&](std::size_t i) {
    return V3{m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]};
  };
  std::size_t out = 0, total = 0;
  // total counts every whole triangle, and a trailing partial triple is skipped.
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3, ++total) {
    const V3 a = at(m.indices[t]), b = at(m.indices[t + 1]), d = at(m.indices[t + 2]);
    const V3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{d.x - a.x, d.y - a.y, d.z - a.z};
    const V3 nrm{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // g runs from the centre to the triangle's centroid. The triangle faces out when its normal
    // has a positive component along g.
    const V3 g{(a.x + b.x + d.x) / 3 - c.x, (a.y + b.y + d.y) / 3 - c.y, (a.z + b.z + d.z) / 3 - c.z};
    if (nrm.x * g.x + nrm.y * g.y + nrm.z * g.z > 0) ++out;
  }
  // Gives 0 when there are no triangles.
  return total == 0 ? 0 : double(out) / double(total);
}

// Wound inside out, the head and the hair caps would lose the back of the head to back-face
// culling, and a body walking away from the camera would show its face through it, as if it faced
// the camera. Closed shells must show their outside (ears and nostrils, small shells of their
// own, make up most of the rest). The face looks along +Z, the way a body of yaw 0 faces.
TEST_F(AssetFolder, HeadsAndHairCapsShowTheirOutsideAndFacesLookAlongPlusZ) {
  for (const char* body : {"man", "woman"}) {
    SCOPED_TRACE(body);
    const rl::Model& bm = bodies_->at(body).data.model;
    ASSERT_GT(bm.meshes.size(), 2u);
    // The head must have over 85% of its triangles facing out, and the torso over 95%.
    EXPECT_GT(OutwardShare(bm.meshes[2]), 0.85) << "the head";
    EXPECT_GT(OutwardShare(bm.meshes[3]), 0.95) << "the torso";
    auto meanZ = [](const rl::Mesh& m) {
      double z = 0;
      // Starting at index 2 and stepping by 3 visits every z coordinate.
      for (std::size_t i = 2; i < m.vertices.size(); i += 3) z += m.vertices[i];
      return z / double(m.vertices.size() / 3);
    };
    // Mesh 0's mean z must exceed the head's by more than 5 cm.
    EXPECT_GT(meanZ(bm.meshes[0]), meanZ(bm.meshes[2]) + 0.05) << "the eyes lie on the head's +Z side";
    // Only these two hair files are measured here, and hair_long is left out.
    for (const char* hair : {"hair_short.glb", "hair_ponytail.glb"}) {
      auto g = rl::LoadModelData((*dir_ / "characters" / body / hair).string());
      ASSERT_TRUE(g.has_value()) << hair;
      ASSERT_FALSE(g->model.meshes.empty()) << hair;
      EXPECT_GT(OutwardShare(g->model.meshes[0]), 0.85) << hair;
    }
  }
}

// The wardrobe as the character plugin loads it (loading already fails on a look that names a
// missing item, and stops on a garment or tone file that does not load).
TEST_F(AssetFolder, WardrobeLoadsThroughTheCharacterLoaderWithEverySlotAndLook) {
  using character::Slot;
  ASSERT_NE(wardrobe_, nullptr);
  const character::Wardrobe& w = *wardrobe_;
  ASSERT_EQ(w.Bodies.size(), 2u);
  for (std::size_t b = 0; b < w.Bodies.size(); ++b) {
    const character::BodyWardrobe& body = w.Bodies[b];
    SCOPED_TRACE(kModels[b].Path);
    EXPECT_FALSE(body.Name.empty());  // the file had an entry for this model
    EXPECT_EQ(body.AssetID, assetref::ForPath(kModels[b].Path));
    ASSERT_FALSE(body.Tones.empty());
    for (const auto& t : body.Tones) EXPECT_FALSE(t.Name.empty());

    // Every mesh index names a mesh of the body model.
    const std::size_t meshCount =
        bodies_->at(fs::path(kModels[b].Path).stem().string()).data.model.meshes.size();
    // Gathers every mesh index the wardrobe names (skin, face, regions and underwear) into one
    // set, so each is range-checked once.
    std::set<int> meshes(body.SkinMeshes.begin(), body.SkinMeshes.end());
    meshes.insert(body.FaceMeshes.begin(), body.FaceMeshes.end());
    for (const auto* groups : {&body.Regions, &body.Underwear}) {
      for (const auto& [region, list] : *groups) meshes.insert(list.begin(), list.end());
    }
    for (int i : meshes) {
      EXPECT_GE(i, 0);
      EXPECT_LT(std::size_t(i), meshCount);
    }
    ASSERT_TRUE(body.Underwear.contains("torso"));
    // Torso underwear is exactly mesh 8.
    EXPECT_EQ(body.Underwear.at("torso"), std::vector<int>{8});

    // Hair, Top, Bottom and Shoes each need at least two items, and every other slot at least one.
    for (int s = 0; s < character::SlotCount; ++s) {
      const Slot slot = Slot(s);
      SCOPED_TRACE(character::String(slot));
      const bool two = slot == Slot::Hair || slot == Slot::Top || slot == Slot::Bottom || slot == Slot::Shoes;
      EXPECT_GE(body.Items[std::size_t(s)].size(), two ? 2u : 1u);
      for (const auto& item : body.Items[std::size_t(s)]) {
        EXPECT_NE(models_->Get(item.Model), nullptr) << item.Name;
        // Every region an item hides must exist in Regions, and every part it covers must exist in
        // Underwear.
        for (const auto& h : item.Hides) EXPECT_TRUE(body.Regions.contains(h)) << item.Name << " hides " << h;
        for (const auto& c : item.Covers)
          EXPECT_TRUE(body.Underwear.contains(c)) << item.Name << " covers " << c;
        // Only Face items carry an unlined value.
        EXPECT_EQ(item.unlined.has_value(), slot == Slot::Face) << item.Name;
      }
    }
    for (auto [slot, name] :
         {std::pair{Slot::Hair, "Short"}, std::pair{Slot::Top, "T-shirt"},
          std::pair{Slot::Bottom, "Cargo pants"}, std::pair{Slot::Shoes, "White trainers"}})
      EXPECT_GE(w.Find(int(b), slot, name), 0) << name;

    // Each look, worn from bare, is recognised as itself: no look shadows a later one.
    ASSERT_FALSE(body.Looks.empty());
    // Starting from an outfit with only the body set, wearing look l and asking LookOf must give
    // back l.
    for (std::size_t l = 0; l < body.Looks.size(); ++l) {
      character::Outfit bare;
      bare.Body = int(b);
      EXPECT_EQ(w.LookOf(w.Wear(bare, int(l))), int(l)) << body.Looks[l].Name;
    }
  }
}

}  // namespace
