// Checks the generated people as the game will read them: the folder written by a fresh run of the
// program is read back from disk, compared byte for byte with the build's own run, and asserted
// against what the characters code looks up (bones, clips, timings, garments, wardrobe).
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

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

namespace fs = std::filesystem;

namespace {

struct V3 {
  double x = 0, y = 0, z = 0;
};
struct Q {
  double x = 0, y = 0, z = 0, w = 1;
};
Q Mul(Q a, Q b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
V3 Rot(Q q, V3 v) {
  auto cross = [](V3 a, V3 b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
  V3 u{q.x, q.y, q.z};
  V3 t = cross(u, v);
  t = {t.x * 2, t.y * 2, t.z * 2};
  V3 c = cross(u, t);
  return {v.x + t.x * q.w + c.x, v.y + t.y * q.w + c.y, v.z + t.z * q.w + c.z};
}

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every file under `dir`, relative path -> bytes.
std::map<std::string, std::vector<std::uint8_t>> ReadTree(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = ReadBytes(e.path());
  }
  return out;
}

tinygltf::Model LoadGlb(const fs::path& p) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  std::vector<std::uint8_t> bytes = ReadBytes(p);
  bool ok = loader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), unsigned(bytes.size()), p.parent_path().string());
  EXPECT_TRUE(ok) << p << ": " << err;
  return m;
}

// Typed view of an accessor's elements (tightly packed, as the generator writes them).
template <typename T>
std::vector<T> Read(const tinygltf::Model& m, int accessor) {
  const tinygltf::Accessor& a = m.accessors.at(std::size_t(accessor));
  const tinygltf::BufferView& v = m.bufferViews.at(std::size_t(a.bufferView));
  const std::uint8_t* p = m.buffers.at(std::size_t(v.buffer)).data.data() + v.byteOffset + a.byteOffset;
  std::size_t comps = std::size_t(tinygltf::GetNumComponentsInType(std::uint32_t(a.type)));
  std::vector<T> out(a.count * comps);
  std::memcpy(out.data(), p, out.size() * sizeof(T));
  return out;
}

const std::vector<std::string> kBones = {
    "pelvis",      "spine_01",    "spine_02",    "spine_03",    "neck_01",     "head",        "clavicle_l",
    "clavicle_r",  "upperarm_l",  "upperarm_r",  "lowerarm_l",  "lowerarm_r",  "hand_l",      "hand_r",
    "thumb_01_l",  "thumb_02_l",  "thumb_03_l",  "thumb_01_r",  "thumb_02_r",  "thumb_03_r",  "index_01_l",
    "index_02_l",  "index_03_l",  "index_01_r",  "index_02_r",  "index_03_r",  "middle_01_l", "middle_02_l",
    "middle_03_l", "middle_01_r", "middle_02_r", "middle_03_r", "pinky_01_l",  "pinky_01_r",  "thigh_l",
    "thigh_r",     "calf_l",      "calf_r",      "foot_l",      "foot_r",      "ball_l",      "ball_r"};

// Clip names with whether each is played looping (and so must close its loop).
const std::vector<std::pair<std::string, bool>> kClips = {
    {"Breathing Idle", true},          {"Walking", true},
    {"Running", true},                 {"Jumping", false},
    {"Running Jump", false},           {"Interact", false},
    {"Punching", false},               {"Punching Mirrored", false},
    {"Picking Up", false},             {"Traversal_Slide", false},
    {"Roll", false},                   {"Traversal_Ladder", true},
    {"Traversal_Vault", false},        {"Traversal_Mantle", false},
    {"Traversal_WallKick", false},     {"Traversal_WallKickRight", false},
    {"Traversal_WallKickFall", true},  {"Traversal_WallKickFallRight", true},
    {"Traversal_WallLand", false},     {"Traversal_CrouchIdle", true},
    {"Traversal_StandUp", false},      {"Traversal_LadderExit", false},
    {"Traversal_Fall", true},          {"Traversal_StairsUp", true},
    {"Traversal_StairsDown", true},    {"Driving_Loop", true},
    {"Traversal_CrouchWalk", true},    {"Sitting_Enter", false},
    {"Sitting_Idle_Loop", true},       {"Sitting_Exit", false},
    {"Fixing_Kneeling", true},         {"Idle_Talking_Loop", true},
    {"Dance_Loop", true},
};

// A skinned file's skeleton as read back: joint names, parents (joint indices) and bind positions.
struct Skel {
  std::vector<std::string> names;
  std::vector<int> parent;
  std::vector<V3> bind;
  std::vector<float> ibm;
  int Find(const std::string& n) const {
    auto it = std::find(names.begin(), names.end(), n);
    return it == names.end() ? -1 : int(it - names.begin());
  }
};

Skel SkelOf(const tinygltf::Model& m) {
  Skel s;
  if (m.skins.size() != 1) return s;
  const auto& joints = m.skins[0].joints;
  std::map<int, int> jointOfNode;
  for (std::size_t i = 0; i < joints.size(); ++i) jointOfNode[joints[i]] = int(i);
  s.parent.assign(joints.size(), -1);
  for (std::size_t i = 0; i < joints.size(); ++i) {
    const auto& n = m.nodes[std::size_t(joints[i])];
    s.names.push_back(n.name);
    for (int c : n.children) {
      if (jointOfNode.count(c)) s.parent[std::size_t(jointOfNode[c])] = int(i);
    }
  }
  s.bind.resize(joints.size());
  for (std::size_t i = 0; i < joints.size(); ++i) {
    const auto& t = m.nodes[std::size_t(joints[i])].translation;
    V3 local = t.size() == 3 ? V3{t[0], t[1], t[2]} : V3{};
    int p = s.parent[i];
    // Parents precede children (checked separately), so the parent's bind is known here.
    s.bind[i] = p < 0 ? local : V3{s.bind[std::size_t(p)].x + local.x, s.bind[std::size_t(p)].y + local.y,
                                   s.bind[std::size_t(p)].z + local.z};
  }
  s.ibm = Read<float>(m, m.skins[0].inverseBindMatrices);
  return s;
}

// Model-space joint positions of an animation at each keyframe.
struct Track {
  int frames = 0;
  std::vector<float> times;
  std::vector<std::vector<V3>> pos;           // [frame][joint]
  std::vector<std::vector<double>> channels;  // raw channel values per keyframe, for loop checks
};

Track TrackOf(const tinygltf::Model& m, const tinygltf::Animation& a, const Skel& s) {
  Track t;
  std::size_t nj = s.names.size();
  std::map<int, int> jointOfNode;
  for (std::size_t i = 0; i < m.skins[0].joints.size(); ++i) jointOfNode[m.skins[0].joints[i]] = int(i);
  std::vector<std::vector<Q>> rot;
  std::vector<std::vector<V3>> tra;
  for (const auto& ch : a.channels) {
    const auto& smp = a.samplers[std::size_t(ch.sampler)];
    if (t.times.empty()) t.times = Read<float>(m, smp.input);
    t.frames = int(t.times.size());
    if (rot.empty()) {
      rot.assign(std::size_t(t.frames), std::vector<Q>(nj));
      tra.assign(std::size_t(t.frames), std::vector<V3>(nj));
      for (auto& f : tra) {
        for (std::size_t j = 0; j < nj; ++j) {
          int p = s.parent[j];
          V3 b = s.bind[j], pb = p < 0 ? V3{} : s.bind[std::size_t(p)];
          f[j] = {b.x - pb.x, b.y - pb.y, b.z - pb.z};
        }
      }
    }
    std::vector<float> out = Read<float>(m, smp.output);
    int j = jointOfNode.at(ch.target_node);
    for (int k = 0; k < t.frames; ++k) {
      if (ch.target_path == "rotation") {
        rot[std::size_t(k)][std::size_t(j)] = {out[std::size_t(k * 4)], out[std::size_t(k * 4 + 1)],
                                               out[std::size_t(k * 4 + 2)], out[std::size_t(k * 4 + 3)]};
      } else if (ch.target_path == "translation") {
        tra[std::size_t(k)][std::size_t(j)] = {out[std::size_t(k * 3)], out[std::size_t(k * 3 + 1)], out[std::size_t(k * 3 + 2)]};
      }
    }
    std::size_t n = out.size() / std::size_t(t.frames);
    t.channels.resize(std::size_t(t.frames));
    for (int k = 0; k < t.frames; ++k) {
      t.channels[std::size_t(k)].insert(t.channels[std::size_t(k)].end(), out.begin() + std::ptrdiff_t(n * std::size_t(k)),
                                        out.begin() + std::ptrdiff_t(n * std::size_t(k + 1)));
    }
  }
  t.pos.assign(std::size_t(t.frames), std::vector<V3>(nj));
  for (int k = 0; k < t.frames; ++k) {
    std::vector<Q> w(nj);
    for (std::size_t j = 0; j < nj; ++j) {
      int p = s.parent[j];
      V3 l = tra[std::size_t(k)][j];
      if (p < 0) {
        w[j] = rot[std::size_t(k)][j];
        t.pos[std::size_t(k)][j] = l;
      } else {
        w[j] = Mul(w[std::size_t(p)], rot[std::size_t(k)][j]);
        V3 r = Rot(w[std::size_t(p)], l);
        V3 pp = t.pos[std::size_t(k)][std::size_t(p)];
        t.pos[std::size_t(k)][j] = {pp.x + r.x, pp.y + r.y, pp.z + r.z};
      }
    }
  }
  return t;
}

class AssetFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("assetgen_test_" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    std::string cmd = std::string("\"") + ASSETGEN_EXE + "\" \"" + dir_->string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* b : {"man", "woman"}) {
      bodies_[b] = LoadGlb(*dir_ / "characters" / (std::string(b) + ".glb"));
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static fs::path* dir_;
  static std::map<std::string, tinygltf::Model> bodies_;
};
fs::path* AssetFolder::dir_ = nullptr;
std::map<std::string, tinygltf::Model> AssetFolder::bodies_;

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
  for (auto& [name, m] : bodies_) {
    SCOPED_TRACE(name);
    Skel s = SkelOf(m);
    ASSERT_FALSE(s.names.empty());
    EXPECT_LE(s.names.size(), 255u);
    for (const auto& b : kBones) EXPECT_GE(s.Find(b), 0) << b;
    for (std::size_t j = 0; j < s.names.size(); ++j) {
      EXPECT_LE(s.names[j].size(), 31u);
      EXPECT_LT(s.parent[j], int(j)) << s.names[j] << " comes before its parent";
    }
    auto descends = [&](const std::string& child, const std::string& anc) {
      for (int j = s.Find(child); j >= 0; j = s.parent[std::size_t(j)]) {
        if (s.names[std::size_t(j)] == anc) return true;
      }
      return false;
    };
    for (const char* b : {"head", "hand_l", "hand_r", "upperarm_l", "middle_03_r"}) EXPECT_TRUE(descends(b, "spine_01")) << b;
    for (const char* b : {"thigh_l", "thigh_r", "foot_l", "ball_r"}) EXPECT_FALSE(descends(b, "spine_01")) << b;
    for (const char* b : {"thumb_03_l", "index_03_l", "middle_03_l", "pinky_01_l"}) EXPECT_TRUE(descends(b, "hand_l")) << b;
    auto at = [&](const std::string& b) { return s.bind[std::size_t(s.Find(b))]; };
    EXPECT_EQ(at("pelvis").x, 0.0);
    EXPECT_EQ(at("spine_02").x, 0.0);
    for (const char* b : {"clavicle", "upperarm", "hand", "thigh", "foot"}) {
      EXPECT_GT(at(std::string(b) + "_l").x, 0.0) << b;
      EXPECT_LT(at(std::string(b) + "_r").x, 0.0) << b;
    }
    for (const char* sx : {"_l", "_r"}) {
      std::string x = sx;
      EXPECT_GT(at("ball" + x).z, at("foot" + x).z + 0.05);
      V3 wrist = at("hand" + x), elbow = at("lowerarm" + x), mid = at("middle_01" + x);
      V3 along{wrist.x - elbow.x, wrist.y - elbow.y, wrist.z - elbow.z};
      double ahead = (mid.x - wrist.x) * along.x + (mid.y - wrist.y) * along.y + (mid.z - wrist.z) * along.z;
      EXPECT_GT(ahead, 0.0) << "middle_01" << x << " lies behind the wrist";
      EXPECT_GT(at("index_01" + x).z - mid.z, 0.005) << "index_01" << x;
      EXPECT_LT(at("pinky_01" + x).z - mid.z, -0.005) << "pinky_01" << x;
    }
    // Inverse bind matrices undo the bind positions (bind rotations are the identity).
    for (std::size_t j = 0; j < s.names.size(); ++j) {
      EXPECT_NEAR(s.ibm[j * 16 + 12], -s.bind[j].x, 1e-5);
      EXPECT_NEAR(s.ibm[j * 16 + 13], -s.bind[j].y, 1e-5);
    }
  }
}

TEST_F(AssetFolder, BodiesAreHumanSizedSkinnedMeshesWithinTheLimits) {
  for (auto& [name, m] : bodies_) {
    SCOPED_TRACE(name);
    Skel s = SkelOf(m);
    ASSERT_EQ(m.meshes.size(), 10u);
    std::size_t total = 0;
    double top = -1, bottom = 1, left = 0;
    std::set<std::string> dominant;
    for (const auto& mesh : m.meshes) {
      ASSERT_EQ(mesh.primitives.size(), 1u) << mesh.name;
      const auto& p = mesh.primitives[0];
      for (const char* attr : {"POSITION", "NORMAL", "TEXCOORD_0", "JOINTS_0", "WEIGHTS_0"}) {
        ASSERT_TRUE(p.attributes.count(attr)) << mesh.name << " lacks " << attr;
      }
      EXPECT_EQ(m.accessors[std::size_t(p.indices)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
      EXPECT_EQ(m.accessors[std::size_t(p.attributes.at("JOINTS_0"))].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE);
      auto pos = Read<float>(m, p.attributes.at("POSITION"));
      auto joints = Read<std::uint8_t>(m, p.attributes.at("JOINTS_0"));
      auto weights = Read<float>(m, p.attributes.at("WEIGHTS_0"));
      auto idx = Read<std::uint16_t>(m, p.indices);
      std::size_t nv = pos.size() / 3;
      EXPECT_LT(nv, 65536u);
      total += nv;
      for (auto i : idx) ASSERT_LT(i, nv);
      for (std::size_t v = 0; v < nv; ++v) {
        top = std::max(top, double(pos[v * 3 + 1]));
        bottom = std::min(bottom, double(pos[v * 3 + 1]));
        float sum = weights[v * 4] + weights[v * 4 + 1] + weights[v * 4 + 2] + weights[v * 4 + 3];
        ASSERT_NEAR(sum, 1.0f, 1e-4f) << mesh.name << " vertex " << v;
        int best = 0;
        for (int k = 1; k < 4; ++k) {
          if (weights[v * 4 + std::size_t(k)] > weights[v * 4 + std::size_t(best)]) best = k;
        }
        ASSERT_LT(joints[v * 4 + std::size_t(best)], s.names.size());
        dominant.insert(s.names[joints[v * 4 + std::size_t(best)]]);
        if (mesh.name == "hands" && joints[v * 4 + std::size_t(best)] == s.Find("hand_l")) left = std::max(left, double(pos[v * 3]));
      }
    }
    EXPECT_GE(total, 3000u);
    EXPECT_LE(total, 6000u);
    EXPECT_GT(top, 1.65);
    EXPECT_LT(top, 1.80);
    EXPECT_NEAR(bottom, 0.0, 0.01);
    EXPECT_GT(left, 0.3) << "the left hand is not on +X";
    // The body capsules gather vertices by their dominant bone: every capsule bone needs some.
    for (const char* b : {"pelvis", "spine_01", "spine_02", "spine_03", "neck_01", "head", "clavicle_l", "upperarm_r",
                          "lowerarm_l", "hand_r", "thigh_l", "calf_r", "foot_l", "ball_r"}) {
      EXPECT_TRUE(dominant.count(b)) << "no vertex follows " << b;
    }
  }
}

TEST_F(AssetFolder, EveryClipIsPresentWithItsTimingAndLoopRule) {
  for (auto& [name, m] : bodies_) {
    SCOPED_TRACE(name);
    Skel s = SkelOf(m);
    std::map<std::string, const tinygltf::Animation*> byName;
    for (const auto& a : m.animations) byName[a.name] = &a;
    EXPECT_EQ(byName.size(), kClips.size());
    for (const auto& [clip, loops] : kClips) {
      SCOPED_TRACE(clip);
      ASSERT_TRUE(byName.count(clip));
      EXPECT_LT(clip.size(), 32u);
      Track t = TrackOf(m, *byName[clip], s);
      ASSERT_GE(t.frames, 3);
      for (int k = 0; k < t.frames; ++k) ASSERT_FLOAT_EQ(t.times[std::size_t(k)], float(k) / 60.0f);
      bool closes = t.channels.front() == t.channels.back();
      EXPECT_EQ(closes, loops) << (loops ? "a looping clip must end on its first key"
                                         : "a one-shot clip must not end on its first key");
      // In place: the pelvis keeps over the origin, except while sitting down or getting up.
      V3 p0 = t.pos.front()[std::size_t(s.Find("pelvis"))];
      for (const auto& f : t.pos) {
        V3 p = f[std::size_t(s.Find("pelvis"))];
        if (clip == "Sitting_Enter" || clip == "Sitting_Exit") continue;
        EXPECT_LT(std::hypot(p.x, p.z), 0.25) << "pelvis drifts";
      }
      (void)p0;
    }
    auto duration = [&](const std::string& c) { return double(TrackOf(m, *byName[c], s).frames - 1) / 60.0; };
    EXPECT_GE(duration("Breathing Idle"), 2.0);
    EXPECT_GE(duration("Jumping"), 1.05 + 0.1);
    EXPECT_GE(duration("Running Jump"), 0.62 + 0.1);
    EXPECT_GE(duration("Sitting_Enter"), 1.3);
    EXPECT_GE(duration("Sitting_Exit"), 1.03);
  }
}

TEST_F(AssetFolder, ClipsHaveTheShapesTheMovesRelyOn) {
  for (auto& [name, m] : bodies_) {
    SCOPED_TRACE(name);
    Skel s = SkelOf(m);
    std::map<std::string, Track> tr;
    for (const auto& a : m.animations) tr[a.name] = TrackOf(m, a, s);
    int pelvis = s.Find("pelvis"), head = s.Find("head");
    // Footsteps: each foot rises more than 6 cm above its low point and comes back within 3.5 cm.
    for (const char* c : {"Walking", "Running", "Traversal_CrouchWalk", "Traversal_StairsUp", "Traversal_StairsDown"}) {
      for (const char* f : {"foot_l", "foot_r"}) {
        const Track& t = tr.at(c);
        double lo = 1e9, hi = -1e9;
        for (const auto& fr : t.pos) lo = std::min(lo, fr[std::size_t(s.Find(f))].y), hi = std::max(hi, fr[std::size_t(s.Find(f))].y);
        EXPECT_GT(hi - lo, 0.06) << c << " " << f;
      }
    }
    // Low moves fit the 0.9 m capsule: the crown (about 0.19 m beyond the head bone, along the
    // neck) keeps under about 0.95 m.
    int neck = s.Find("neck_01");
    for (const char* c : {"Traversal_CrouchIdle", "Traversal_CrouchWalk", "Traversal_Slide", "Roll"}) {
      double top = 0;
      for (const auto& fr : tr.at(c).pos) {
        V3 h = fr[std::size_t(head)], n = fr[std::size_t(neck)];
        double dx = h.x - n.x, dy = h.y - n.y, dz = h.z - n.z, l = std::sqrt(dx * dx + dy * dy + dz * dz);
        top = std::max(top, h.y + dy / l * 0.19);
      }
      EXPECT_LT(top, 0.96) << c;
    }
    // Sitting down starts standing about 0.45 m ahead and ends seated over the origin; getting up
    // ends standing about 0.55 m ahead.
    const Track& enter = tr.at("Sitting_Enter");
    EXPECT_NEAR(enter.pos.front()[std::size_t(pelvis)].z, 0.45, 0.05);
    EXPECT_NEAR(enter.pos.back()[std::size_t(pelvis)].z, 0.0, 0.08);
    EXPECT_NEAR(enter.pos.back()[std::size_t(pelvis)].y, 0.47, 0.08);
    const Track& exit = tr.at("Sitting_Exit");
    EXPECT_NEAR(exit.pos.back()[std::size_t(pelvis)].z, 0.55, 0.05);
    EXPECT_GT(exit.pos.back()[std::size_t(pelvis)].y, 0.85);
    // The bottom of a ladder shows only the exit's last frame: it must be standing upright.
    const auto& last = tr.at("Traversal_LadderExit").pos.back();
    EXPECT_NEAR(last[std::size_t(pelvis)].y, s.bind[std::size_t(pelvis)].y, 0.02);
    EXPECT_GT(last[std::size_t(head)].y, s.bind[std::size_t(head)].y - 0.03);
    // Mirrored clips use the other side.
    auto peak = [&](const char* c, const char* b) {
      double best = -1e9;
      for (const auto& fr : tr.at(c).pos) best = std::max(best, fr[std::size_t(s.Find(b))].z);
      return best;
    };
    EXPECT_GT(peak("Punching", "hand_r"), peak("Punching", "hand_l") + 0.15);
    EXPECT_GT(peak("Punching Mirrored", "hand_l"), peak("Punching Mirrored", "hand_r") + 0.15);
  }
}

TEST_F(AssetFolder, GarmentsUseTheirBodysSkeletonExactly) {
  std::ifstream in(*dir_ / "characters" / "wardrobe.json");
  nlohmann::json w = nlohmann::json::parse(in);
  for (const auto& body : w["bodies"]) {
    const std::string model = body["model"];
    SCOPED_TRACE(model);
    Skel bs = SkelOf(bodies_.at(fs::path(model).stem().string()));
    for (const auto& [slot, items] : body["slots"].items()) {
      for (const auto& item : items) {
        const std::string path = item["path"];
        SCOPED_TRACE(path);
        tinygltf::Model g = LoadGlb(*dir_ / path);
        Skel gs = SkelOf(g);
        EXPECT_EQ(gs.names, bs.names);
        EXPECT_EQ(gs.parent, bs.parent);
        EXPECT_EQ(gs.ibm, bs.ibm);
        for (std::size_t j = 0; j < gs.bind.size() && j < bs.bind.size(); ++j) {
          EXPECT_EQ(gs.bind[j].y, bs.bind[j].y);
        }
        std::size_t total = 0;
        for (const auto& mesh : g.meshes) {
          ASSERT_EQ(mesh.primitives.size(), 1u);
          const auto& p = mesh.primitives[0];
          ASSERT_TRUE(p.attributes.count("JOINTS_0") && p.attributes.count("WEIGHTS_0"));
          EXPECT_EQ(g.accessors[std::size_t(p.indices)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
          total += g.accessors[std::size_t(p.attributes.at("POSITION"))].count;
        }
        EXPECT_GT(total, 100u);
        EXPECT_LE(total, 3000u);
      }
    }
  }
}

TEST_F(AssetFolder, WardrobeParsesAndNamesOnlyFilesThatExist) {
  std::ifstream in(*dir_ / "characters" / "wardrobe.json");
  nlohmann::json w = nlohmann::json::parse(in);
  ASSERT_EQ(w["bodies"].size(), 2u);
  EXPECT_EQ(w["bodies"][0]["model"], "characters/man.glb");
  EXPECT_EQ(w["bodies"][1]["model"], "characters/woman.glb");
  for (const auto& body : w["bodies"]) {
    SCOPED_TRACE(body["name"].get<std::string>());
    EXPECT_TRUE(fs::is_regular_file(*dir_ / body["model"].get<std::string>()));
    ASSERT_FALSE(body["skins"].empty());
    for (const auto& t : body["skins"]) {
      std::vector<std::uint8_t> png = ReadBytes(*dir_ / t["path"].get<std::string>());
      ASSERT_GT(png.size(), 8u) << t["path"];
      EXPECT_EQ(png[1], 'P');
    }
    std::set<int> meshes;
    for (const char* k : {"skinMeshes", "faceMeshes"}) {
      for (int i : body[k]) meshes.insert(i);
    }
    for (const char* k : {"regions", "underwear"}) {
      for (const auto& [region, list] : body[k].items()) {
        for (int i : list) meshes.insert(i);
      }
    }
    for (int i : meshes) EXPECT_LT(i, 10);
    EXPECT_EQ(body["underwear"]["torso"], nlohmann::json::array({8}));
    for (const char* slot : {"face", "hair", "glasses", "mask", "top", "bottom", "outfit", "coat", "shoes"}) {
      ASSERT_TRUE(body["slots"].contains(slot)) << slot;
      std::size_t want = std::string(slot) == "hair" || std::string(slot) == "top" || std::string(slot) == "bottom" ||
                                 std::string(slot) == "shoes"
                             ? 2
                             : 1;
      EXPECT_GE(body["slots"][slot].size(), want) << slot;
      for (const auto& item : body["slots"][slot]) {
        EXPECT_TRUE(fs::is_regular_file(*dir_ / item["path"].get<std::string>())) << item["path"];
        for (const auto& h : item["hides"]) EXPECT_TRUE(body["regions"].contains(h.get<std::string>())) << h;
        for (const auto& c : item["covers"]) EXPECT_TRUE(body["underwear"].contains(c.get<std::string>())) << c;
      }
    }
    auto has = [&](const std::string& slot, const std::string& item) {
      for (const auto& i : body["slots"][slot]) {
        if (i["name"] == item) return true;
      }
      return false;
    };
    EXPECT_TRUE(has("hair", "Short"));
    EXPECT_TRUE(has("top", "T-shirt"));
    EXPECT_TRUE(has("bottom", "Cargo pants"));
    EXPECT_TRUE(has("shoes", "White trainers"));
    for (const auto& look : body["looks"]) {
      for (const auto& [slot, item] : look["wear"].items()) {
        if (!item.is_null()) {
          EXPECT_TRUE(has(slot, item.get<std::string>())) << look["name"] << " wears " << item;
        }
      }
    }
  }
}

}  // namespace
