// glTF models, skeletons and clips into rl records, from documents gltf_doc.cpp parses.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korrin/platform/assets.h"
#include "korrin/platform/assets_internal.h"
#include "korrin/platform/gltf_doc.h"

namespace rl {
namespace {

using gltf::Accessor;
using gltf::BufferView;
using gltf::Document;
using gltf::kByte, gltf::kUnsignedByte, gltf::kShort, gltf::kUnsignedShort, gltf::kInt, gltf::kUnsignedInt,
    gltf::kFloat;
using gltf::Node;

using korrin::Errorf;
using korrin::Fail;
using korrin::Result;
using korrin::Status;

// ---- Accessors ----------------------------------------------------------------------------------

// A checked window on an accessor's bytes: every element lies inside its buffer.
struct View {
  const unsigned char* data = nullptr;
  size_t stride = 0;
  size_t count = 0;
  int comps = 0;
  int type = 0;  // gltf::ComponentType
  bool normalized = false;
};

size_t componentSize(int type) {
  switch (type) {
    case kByte:
    case kUnsignedByte:
      return 1;
    case kShort:
    case kUnsignedShort:
      return 2;
    case kInt:
    case kUnsignedInt:
    case kFloat:
      return 4;
    default:
      return 0;
  }
}

class Reader {
 public:
  Reader(const Document& m, std::string_view file) : m_(m), file_(file) {}

  // The accessor `index` as a view of `comps` components each (checked); `what` names it in errors.
  Result<View> view(int index, int comps, std::string_view what) const {
    if (index < 0 || index >= int(m_.accessors.size()))
      return Fail(Errorf("{}: {} names accessor {}, which does not exist", file_, what, index));
    const Accessor& a = m_.accessors[size_t(index)];
    if (a.sparse) return Fail(Errorf("{}: {} uses a sparse accessor, which is not supported", file_, what));
    View v;
    v.comps = a.comps;
    v.type = a.componentType;
    v.count = a.count;
    v.normalized = a.normalized;
    size_t cs = componentSize(a.componentType);
    if (v.comps != comps || a.matrix != (comps == 16) || cs == 0)
      return Fail(Errorf("{}: {} (accessor {}) has {} components of type {}, expected {}", file_, what, index,
                         v.comps, a.componentType, comps));
    if (a.bufferView < 0 || a.bufferView >= int(m_.bufferViews.size()))
      return Fail(Errorf("{}: {} (accessor {}) has no buffer view", file_, what, index));
    const BufferView& bv = m_.bufferViews[size_t(a.bufferView)];
    auto bytes = bufferViewBytes(a.bufferView);
    if (!bytes) return Fail(bytes.error());
    // Every bound below is checked by subtraction or division, never by a sum or product that a
    // count near 2^64 could wrap.
    const size_t elem = cs * size_t(v.comps);
    v.stride = bv.byteStride != 0 ? bv.byteStride : elem;
    auto pastEnd = [&] {
      return Fail(
          Errorf("{}: {} (accessor {}) reaches past the end of its buffer view: the file is truncated "
                 "or malformed",
                 file_, what, index));
    };
    if (v.stride < elem)
      return Fail(Errorf("{}: {} (accessor {}) has a stride of {} bytes for elements of {}", file_, what,
                         index, v.stride, elem));
    if (a.byteOffset > bytes->size()) return pastEnd();
    const size_t room = bytes->size() - a.byteOffset;
    if (v.count > 0 && (room < elem || v.count - 1 > (room - elem) / v.stride)) return pastEnd();
    v.data = bytes->data() + a.byteOffset;
    return v;
  }

  // The bytes of buffer view `index`, checked to lie inside its buffer.
  Result<std::span<const unsigned char>> bufferViewBytes(int index) const {
    if (index < 0 || size_t(index) >= m_.bufferViews.size())
      return Fail(Errorf("{}: buffer view {} does not exist", file_, index));
    const BufferView& bv = m_.bufferViews[size_t(index)];
    if (bv.buffer < 0 || size_t(bv.buffer) >= m_.buffers.size())
      return Fail(
          Errorf("{}: buffer view {} names buffer {}, which does not exist", file_, index, bv.buffer));
    const std::span<const unsigned char> buf = m_.buffers[size_t(bv.buffer)].data;
    if (bv.byteOffset > buf.size() || bv.byteLength > buf.size() - bv.byteOffset)
      return Fail(
          Errorf("{}: buffer view {} reaches past the end of its buffer ({} + {} of {} bytes): the file is "
                 "truncated or malformed",
                 file_, index, bv.byteOffset, bv.byteLength, buf.size()));
    return std::span<const unsigned char>(buf.data() + bv.byteOffset, bv.byteLength);
  }
  const std::string& file() const { return file_; }

 private:
  const Document& m_;
  std::string file_;
};

float readFloat(const View& v, size_t i, int c) {
  const unsigned char* p = v.data + v.stride * i;
  switch (v.type) {
    case kFloat: {
      float f;
      std::memcpy(&f, p + 4 * c, 4);
      return f;
    }
    case kUnsignedByte: {
      float f = p[c];
      return v.normalized ? f / 255.0f : f;
    }
    case kByte: {
      float f = static_cast<signed char>(p[c]);
      return v.normalized ? std::max(f / 127.0f, -1.0f) : f;
    }
    case kUnsignedShort: {
      uint16_t s;
      std::memcpy(&s, p + 2 * c, 2);
      return v.normalized ? s / 65535.0f : float(s);
    }
    case kShort: {
      int16_t s;
      std::memcpy(&s, p + 2 * c, 2);
      return v.normalized ? std::max(s / 32767.0f, -1.0f) : float(s);
    }
    case kUnsignedInt: {
      uint32_t u;
      std::memcpy(&u, p + 4 * c, 4);
      return float(u);
    }
    case kInt: {
      int32_t s;
      std::memcpy(&s, p + 4 * c, 4);
      return float(s);
    }
  }
  return 0;
}

// Every element of the view into out[0 .. count × comps).
void readFloats(const View& v, float* out) {
  const size_t comps = size_t(v.comps);
  if (v.type == kFloat) {
    const size_t row = comps * 4;
    if (v.stride == row) {
      if (v.count > 0) std::memcpy(out, v.data, v.count * row);
      return;
    }
    for (size_t i = 0; i < v.count; ++i) std::memcpy(out + i * comps, v.data + i * v.stride, row);
    return;
  }
  for (size_t i = 0; i < v.count; ++i)
    for (size_t c = 0; c < comps; ++c) out[i * comps + c] = readFloat(v, i, int(c));
}

// An unsigned integer component; negative or float data read as a huge value so range checks fail.
uint32_t readUint(const View& v, size_t i, int c) {
  const unsigned char* p = v.data + v.stride * i;
  switch (v.type) {
    case kUnsignedByte:
      return p[c];
    case kUnsignedShort: {
      uint16_t s;
      std::memcpy(&s, p + 2 * c, 2);
      return s;
    }
    case kUnsignedInt: {
      uint32_t u;
      std::memcpy(&u, p + 4 * c, 4);
      return u;
    }
  }
  return UINT32_MAX;
}

// ---- Nodes --------------------------------------------------------------------------------------

Transform localOf(const Node& n) {
  Transform t{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
  if (n.hasMatrix) {
    MatrixDecompose(MatrixFromFloatV(n.matrix), &t.translation, &t.rotation, &t.scale);
    return t;
  }
  t.translation = {n.translation[0], n.translation[1], n.translation[2]};
  t.rotation = {n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]};
  t.scale = {n.scale[0], n.scale[1], n.scale[2]};
  return t;
}

Matrix localMatrix(const Node& n) {
  if (n.hasMatrix) return MatrixFromFloatV(n.matrix);
  return TransformToMatrix(localOf(n));
}

// Each node's parent (−1 for roots) and an order in which parents come before children.
struct Tree {
  std::vector<int> parent;
  std::vector<int> order;
};

Result<Tree> treeOf(const Document& m, const std::string& file) {
  Tree t;
  const int n = int(m.nodes.size());
  t.parent.assign(n, -1);
  for (int i = 0; i < n; ++i) {
    for (int c : m.of(m.nodes[size_t(i)].children)) {
      if (c < 0 || c >= n) return Fail(Errorf("{}: node {} has child {}, which does not exist", file, i, c));
      if (t.parent[c] != -1 || c == i)
        return Fail(Errorf("{}: node {} has more than one parent: the node hierarchy is malformed", file, c));
      t.parent[c] = i;
    }
  }
  // Each node's depth, every node walked once: a walk up stops at the first node whose depth is
  // known, and the nodes it passed take theirs on the way back. Walking from each node to its root
  // instead costs the square of a chain's length. A walk that meets a node of its own is a cycle.
  constexpr int kUnknown = -1, kOnWalk = -2;
  std::vector<int> depth(n, kUnknown);
  std::vector<int> walk;
  for (int i = 0; i < n; ++i) {
    int p = i;
    while (p != -1 && depth[p] == kUnknown) {
      depth[p] = kOnWalk;
      walk.push_back(p);
      p = t.parent[p];
    }
    if (p != -1 && depth[p] == kOnWalk) return Fail(Errorf("{}: the node hierarchy has a cycle", file));
    int d = p == -1 ? -1 : depth[p];
    for (; !walk.empty(); walk.pop_back()) depth[walk.back()] = ++d;
  }
  // Shallower nodes first, in file order within a depth (a counting sort).
  std::vector<int> start(n + 1, 0);
  for (int i = 0; i < n; ++i) ++start[depth[i] + 1];
  for (int d = 0; d < n; ++d) start[d + 1] += start[d];
  t.order.resize(n);
  for (int i = 0; i < n; ++i) t.order[start[depth[i]]++] = i;
  return t;
}

// A child's model-space transform from its parent's and its own local one.
Transform compose(const Transform& parent, const Transform& local) {
  Transform g;
  g.translation = Vector3Add(
      parent.translation,
      Vector3RotateByQuaternion(Vector3Multiply(parent.scale, local.translation), parent.rotation));
  g.rotation = QuaternionNormalize(QuaternionMultiply(parent.rotation, local.rotation));
  g.scale = Vector3Multiply(parent.scale, local.scale);
  return g;
}

// A name cut to the field. A nameless joint or clip (no "name" in the file) has no characters to
// copy and a null pointer to them, which memcpy may not be given even for no bytes.
void copyName(char (&dst)[32], std::string_view src) {
  std::memset(dst, 0, sizeof dst);
  if (!src.empty()) std::memcpy(dst, src.data(), std::min(src.size(), sizeof dst));
}

// Which loader asks for a parsed file.
enum class Use { model, animations };

using Shared = std::shared_ptr<const Document>;

// Documents whose memory waits for the next parse, so that a character's model and clips, one
// file after another, take no fresh pages from the kernel. One spare is enough for one loader at a
// time, two for a model and clips loaded side by side; a document grown huge by one odd file is
// let go instead of being kept for good.
class Spares {
 public:
  std::unique_ptr<Document> take() {
    {
      std::lock_guard lock(mutex_);
      if (!docs_.empty()) {
        std::unique_ptr<Document> d = std::move(docs_.back());
        docs_.pop_back();
        return d;
      }
    }
    return std::make_unique<Document>();
  }
  void give(Document* doc) {
    std::unique_ptr<Document> d(doc);
    d->clear();
    if (d->retainedBytes() > kMaxKeptBytes) return;
    std::lock_guard lock(mutex_);
    if (docs_.size() < 2) docs_.push_back(std::move(d));
  }

 private:
  static constexpr size_t kMaxKeptBytes = size_t{64} << 20;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Document>> docs_;
};

Spares& spares() {
  static Spares* s = new Spares;  // never destroyed: documents may be released during exit
  return *s;
}

// Keeps the last parsed file for the other loader: a character's model and its clips come from one
// file, read one right after the other, and parsing is nearly all of the cost. An entry serves
// only the other loader and only once, and only while the file on disk is the one parsed (same
// path, device, inode, size and modification time), so repeated loads of one kind still read the
// file as it is now. Loaders may run on several threads.
class DocumentCache {
 public:
  Shared take(const std::string& path, const korrin::FileIdentity& id, Use use) {
    std::lock_guard lock(mutex_);
    if (!doc_ || path_ != path || !(id_ == id) || storedBy_ == use) return nullptr;
    return std::move(doc_);
  }
  void keep(const std::string& path, const korrin::FileIdentity& id, Use use, Shared doc) {
    std::lock_guard lock(mutex_);
    path_ = path, id_ = id, storedBy_ = use, doc_ = std::move(doc);
  }
  // Lets go of the file at `path`: a load of it failed, and gave back what reading it was charged, so
  // the other loader reads it again and is charged for it.
  void forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (path_ == path) doc_.reset();
  }

 private:
  std::mutex mutex_;
  std::string path_;
  korrin::FileIdentity id_;
  Use storedBy_ = Use::model;
  Shared doc_;
};

DocumentCache& documentCache() {
  static DocumentCache* cache = new DocumentCache;  // never destroyed, as the spares it returns to
  return *cache;
}

Result<Shared> readFile(std::string_view fileName, Use use, LoadTally* tally) {
  std::string file(fileName);
  std::string ext = lowerExtension(file);
  if (ext != ".glb" && ext != ".gltf") return Fail(Errorf("{}: not a glTF file (.glb or .gltf)", file));
  if (const auto now = korrin::IdentityOf(file)) {
    if (Shared doc = documentCache().take(file, *now, use)) return doc;
  }
  korrin::FileIdentity id;
  std::shared_ptr<Document> doc(spares().take().release(), [](Document* d) { spares().give(d); });
  if (auto s = ReadCharged(file, fileBytes(*doc), tally, korrin::MaxReadBytes, &id); !s)
    return Fail(s.error());
  if (auto s = parseDocument(file, ext == ".glb", *doc, tally); !s) return Fail(s.error());
  // Kept only when the other loader has something to read in it.
  if (use == Use::model ? !doc->animations.empty() && !doc->skins.empty() : !doc->meshes.empty())
    documentCache().keep(file, id, use, doc);
  return Shared(std::move(doc));
}

// ---- Skeleton -----------------------------------------------------------------------------------

struct Skeleton {
  int skin = -1;
  std::vector<int> joints;      // node of each bone
  std::vector<int> boneOfNode;  // bone of each node, −1 for non-joints
};

Result<Skeleton> skeletonOf(const Document& m, const Tree& tree, const Reader& rd, ModelSkeleton* out) {
  Skeleton s;
  s.boneOfNode.assign(m.nodes.size(), -1);
  if (m.skins.empty()) return s;
  s.skin = 0;
  const gltf::Skin& skin = m.skins[0];
  const std::span<const int> joints = m.of(skin.joints);
  const int n = int(joints.size());
  if (n > 256)
    return Fail(
        Errorf("{}: the skin has {} joints; at most 256 are supported (8-bit bone indices)", rd.file(), n));
  for (int b = 0; b < n; ++b) {
    int node = joints[size_t(b)];
    if (node < 0 || node >= int(m.nodes.size()))
      return Fail(Errorf("{}: skin joint {} names node {}, which does not exist", rd.file(), b, node));
    if (s.boneOfNode[node] != -1)
      return Fail(Errorf("{}: node {} is listed twice as a skin joint", rd.file(), node));
    s.joints.push_back(node);
    s.boneOfNode[node] = b;
  }
  std::vector<Matrix> ibm(n, MatrixIdentity());
  if (skin.inverseBindMatrices >= 0) {
    auto v = rd.view(skin.inverseBindMatrices, 16, "the skin's inverse bind matrices");
    if (!v) return Fail(v.error());
    if (v->count < size_t(n))
      return Fail(Errorf("{}: the skin has {} inverse bind matrices for {} joints", rd.file(), v->count, n));
    for (int b = 0; b < n; ++b) {
      float f[16];
      for (int c = 0; c < 16; ++c) f[c] = readFloat(*v, b, c);
      ibm[b] = MatrixFromFloatV(f);
    }
  }
  // The nearest joint above each node, parents first, so that a joint deep in a long chain of
  // nodes does not walk the chain.
  std::vector<int> boneAbove(m.nodes.size(), -1);
  for (int i : tree.order) {
    const int p = tree.parent[i];
    if (p != -1) boneAbove[i] = s.boneOfNode[p] != -1 ? s.boneOfNode[p] : boneAbove[p];
  }
  out->bones.resize(n);
  out->bindPose.resize(n);
  for (int b = 0; b < n; ++b) {
    BoneInfo& info = out->bones[b];
    copyName(info.name, m.nodes[s.joints[b]].name);
    info.parent = boneAbove[s.joints[b]];
    Transform& t = out->bindPose[b];
    MatrixDecompose(MatrixInvert(ibm[b]), &t.translation, &t.rotation, &t.scale);
  }
  return s;
}

// ---- Meshes -------------------------------------------------------------------------------------

Matrix normalMatrix(const Matrix& m) {
  Matrix n = MatrixTranspose(MatrixInvert(m));
  n.m12 = n.m13 = n.m14 = 0;
  return n;
}

Status readPrimitive(const Document& m, const gltf::Primitive& prim, const Reader& rd, int meshIndex,
                     int primIndex, const Matrix* bake, const Skeleton& skel,
                     const std::vector<int>* jointMap, Mesh& mesh) {
  std::string what = fmt::format("mesh {} primitive {}", meshIndex, primIndex);
  auto attr = [&](gltf::Attribute a) { return prim.attributes[a]; };
  int pos = attr(gltf::kPosition);
  if (pos < 0) return Fail(Errorf("{}: {} has no POSITION attribute", rd.file(), what));
  auto pv = rd.view(pos, 3, what + " POSITION");
  if (!pv) return Fail(pv.error());
  const size_t n = pv->count;
  if (prim.indices >= 0 && n > size_t(kMaxIndexedVertices))
    return Fail(Errorf("{}: {} has {} vertices; an indexed mesh may have at most {} (16-bit indices)",
                       rd.file(), what, n, kMaxIndexedVertices));
  if (n > size_t(INT32_MAX / 4)) return Fail(Errorf("{}: {} has too many vertices ({})", rd.file(), what, n));
  mesh.vertexCount = int(n);
  mesh.vertices.resize(n * 3);
  readFloats(*pv, mesh.vertices.data());

  auto sameCount = [&](const View& v, const char* name) -> Status {
    if (v.count != n)
      return Fail(Errorf("{}: {} has {} {} entries for {} vertices", rd.file(), what, v.count, name, n));
    return {};
  };
  if (int a = attr(gltf::kNormal); a >= 0) {
    auto v = rd.view(a, 3, what + " NORMAL");
    if (!v) return Fail(v.error());
    if (auto s = sameCount(*v, "NORMAL"); !s) return s;
    mesh.normals.resize(n * 3);
    readFloats(*v, mesh.normals.data());
  }
  if (int a = attr(gltf::kTexcoord0); a >= 0) {
    auto v = rd.view(a, 2, what + " TEXCOORD_0");
    if (!v) return Fail(v.error());
    if (auto s = sameCount(*v, "TEXCOORD_0"); !s) return s;
    mesh.texcoords.resize(n * 2);
    readFloats(*v, mesh.texcoords.data());
  }
  if (int a = attr(gltf::kColor0); a >= 0) {
    int comps = size_t(a) < m.accessors.size() && m.accessors[size_t(a)].comps == 3 ? 3 : 4;
    auto v = rd.view(a, comps, what + " COLOR_0");
    if (!v) return Fail(v.error());
    if (auto s = sameCount(*v, "COLOR_0"); !s) return s;
    View cv = *v;
    cv.normalized = true;  // colours are normalised whatever the flag says
    mesh.colors.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 4; ++c) {
        float f = c < comps ? readFloat(cv, i, c) : 1.0f;
        mesh.colors[i * 4 + c] = static_cast<unsigned char>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
      }
    }
  }
  int joints = attr(gltf::kJoints0), weights = attr(gltf::kWeights0);
  if (joints >= 0 && weights >= 0 && jointMap != nullptr) {
    auto jv = rd.view(joints, 4, what + " JOINTS_0");
    if (!jv) return Fail(jv.error());
    auto wv = rd.view(weights, 4, what + " WEIGHTS_0");
    if (!wv) return Fail(wv.error());
    if (auto s = sameCount(*jv, "JOINTS_0"); !s) return s;
    if (auto s = sameCount(*wv, "WEIGHTS_0"); !s) return s;
    const size_t bones = jointMap->size();
    mesh.boneIds.resize(n * 4);
    mesh.boneWeights.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 4; ++c) {
        float w = readFloat(*wv, i, c);
        uint32_t j = readUint(*jv, i, c);
        if (j >= bones) {
          // An unused slot may carry any index; one with weight is an error.
          if (w == 0.0f) {
            j = 0;
          } else {
            return Fail(Errorf("{}: {} vertex {} uses joint {}, past the skeleton's {} bones", rd.file(),
                               what, i, j, bones));
          }
        }
        mesh.boneIds[i * 4 + c] = static_cast<unsigned char>((*jointMap)[j]);
        mesh.boneWeights[i * 4 + c] = w;
      }
    }
    mesh.boneCount = int(skel.joints.size());
  } else if (bake != nullptr) {
    for (size_t i = 0; i < n; ++i) {
      Vector3 p =
          Vector3Transform({mesh.vertices[i * 3], mesh.vertices[i * 3 + 1], mesh.vertices[i * 3 + 2]}, *bake);
      mesh.vertices[i * 3] = p.x, mesh.vertices[i * 3 + 1] = p.y, mesh.vertices[i * 3 + 2] = p.z;
    }
    if (!mesh.normals.empty()) {
      Matrix nm = normalMatrix(*bake);
      for (size_t i = 0; i < n; ++i) {
        Vector3 v = Vector3Normalize(
            Vector3Transform({mesh.normals[i * 3], mesh.normals[i * 3 + 1], mesh.normals[i * 3 + 2]}, nm));
        mesh.normals[i * 3] = v.x, mesh.normals[i * 3 + 1] = v.y, mesh.normals[i * 3 + 2] = v.z;
      }
    }
  }
  if (prim.indices >= 0) {
    auto iv = rd.view(prim.indices, 1, what + " indices");
    if (!iv) return Fail(iv.error());
    if (iv->count % 3 != 0)
      return Fail(
          Errorf("{}: {} has {} indices, not a whole number of triangles", rd.file(), what, iv->count));
    mesh.indices.resize(iv->count);
    for (size_t i = 0; i < iv->count; ++i) {
      uint32_t k = readUint(*iv, i, 0);
      if (k >= n)
        return Fail(Errorf("{}: {} index {} is {}, past its {} vertices", rd.file(), what, i, k, n));
      mesh.indices[i] = static_cast<unsigned short>(k);
    }
    mesh.triangleCount = int(iv->count / 3);
  } else {
    mesh.triangleCount = int(n / 3);
  }
  return {};
}

// The bytes (MeshBytesOf) of the arrays readPrimitive makes for the triangles of mesh `index`,
// skinned or baked. A skinned copy is counted with what posing adds to it (its posed positions and
// normals, and a matrix for each of the model's `bones`), not at a plain copy's cost. A primitive
// whose accessors do not hold counts 0: readPrimitive refuses it.
std::uint64_t meshBytes(const Document& m, const Reader& rd, int index, bool skinned, std::uint64_t bones) {
  std::uint64_t total = 0;
  for (const gltf::Primitive& prim : m.primitivesOf(m.meshes[size_t(index)])) {
    if (prim.mode != 4) continue;
    auto attr = [&](gltf::Attribute a) { return prim.attributes[a]; };
    if (attr(gltf::kPosition) < 0) continue;
    const Result<View> pv = rd.view(attr(gltf::kPosition), 3, "POSITION");
    if (!pv) continue;
    std::uint64_t perVertex = 3 * sizeof(float);
    if (attr(gltf::kNormal) >= 0) perVertex += 3 * sizeof(float);
    if (attr(gltf::kTexcoord0) >= 0) perVertex += 2 * sizeof(float);
    if (attr(gltf::kColor0) >= 0) perVertex += 4;
    std::uint64_t posed = 0;  // the bone matrices of a skinned copy
    if (skinned && attr(gltf::kJoints0) >= 0 && attr(gltf::kWeights0) >= 0) {
      perVertex += 4 + 4 * sizeof(float) + 3 * sizeof(float);
      if (attr(gltf::kNormal) >= 0) perVertex += 3 * sizeof(float);
      posed = MeshBytesOf(bones, sizeof(Matrix), 0);
    }
    std::uint64_t indices = 0;
    if (prim.indices >= 0) {
      auto iv = rd.view(prim.indices, 1, "indices");
      if (!iv) continue;
      indices = iv->count;
    }
    total += std::min(MeshBytesOf(pv->count, perVertex, indices), ~total);  // saturating
    total += std::min(posed, ~total);
  }
  return total;
}

// Charges the meshes of every node that shows one, each node its own copy, to `tally` (a model
// loaded without one answers to the start-up budget alone), before any array is made.
Status chargeMeshes(const Document& m, const Reader& rd, std::uint64_t bones, LoadTally* tally) {
  std::vector<std::uint64_t> known(m.meshes.size() * 2, ~std::uint64_t{0});  // by mesh, baked then skinned
  std::uint64_t bytes = 0;
  size_t nodes = 0;
  for (const Node& node : m.nodes) {
    if (node.mesh < 0 || node.mesh >= int(m.meshes.size())) continue;
    std::uint64_t& cost = known[size_t(node.mesh) * 2 + (node.skin >= 0 ? 1 : 0)];
    if (cost == ~std::uint64_t{0}) cost = meshBytes(m, rd, node.mesh, node.skin >= 0, bones);
    bytes += std::min(cost, ~bytes);
    ++nodes;
  }
  LoadTally alone;
  return (tally != nullptr ? *tally : alone)
      .Build(rd.file(),
             fmt::format("{}: the meshes of its {} {}", rd.file(), nodes, nodes == 1 ? "node" : "nodes"),
             bytes);
}

Color colorOf(const float* f, bool alpha) {
  auto c = [&](int i) {
    // NaN reads as 0.
    const double v = std::isnan(f[i]) ? 0.0 : double(f[i]);
    return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  return {c(0), c(1), c(2), alpha ? c(3) : static_cast<unsigned char>(255)};
}

}  // namespace

// ---- Loading ------------------------------------------------------------------------------------

Result<ModelData> loadGltf(std::string_view fileName, LoadTally* tally) {
  auto file = readFile(fileName, Use::model, tally);
  if (!file) return Fail(file.error());
  auto model = gltf::modelOf(**file, fileName, tally);
  if (!model) documentCache().forget(std::string(fileName));
  return model;
}

Result<ModelData> gltf::modelOf(const Document& m, std::string_view fileName, LoadTally* tally) {
  Reader rd(m, fileName);
  auto tree = treeOf(m, rd.file());
  if (!tree) return Fail(tree.error());

  ModelData out;
  Model& model = out.model;
  auto skel = skeletonOf(m, *tree, rd, &model.skeleton);
  if (!skel) return Fail(skel.error());

  // Node world matrices, for baking static meshes.
  std::vector<Matrix> world(m.nodes.size(), MatrixIdentity());
  for (int i : tree->order) {
    Matrix local = localMatrix(m.nodes[i]);
    world[i] = tree->parent[i] == -1 ? local : MatrixMultiply(local, world[tree->parent[i]]);
  }

  // Every node copies the whole mesh it names: what all of them build is charged before anything is.
  if (auto s = chargeMeshes(m, rd, model.skeleton.bones.size(), tally); !s) return Fail(s.error());

  // Materials: 0 is the default, glTF material i is i + 1.
  model.materials.resize(m.materials.size() + 1);
  for (rl::Material& mat : model.materials) {
    mat.maps[MATERIAL_MAP_ALBEDO].color = WHITE;
    mat.maps[MATERIAL_MAP_METALNESS].color = WHITE;
  }
  auto imageOf = [&](int texture) -> int {
    if (texture < 0 || texture >= int(m.textures.size())) return -1;
    int source = m.textures[size_t(texture)].source;
    return source >= 0 && source < int(m.images.size()) ? source : -1;
  };
  std::vector<int> imageUse(m.images.size(), -1);  // image → index in out.images, −2 for none
  std::map<std::string, int> useOfFile;            // the same for a file named by URI, read once
  std::uint64_t imageBytes = 0;                    // decoded bytes of the images kept so far
  // The image's index in out.images, or −2 when its material keeps its colour (said in one warning);
  // an error only when the start-up budget refuses it, which refuses the model. For an image named
  // by URI, `file` and `why` are what gltf::imageFile gave.
  auto decodeImage = [&](int image, const std::optional<std::string>& file, std::string why) -> Result<int> {
    const gltf::Image& img = m.images[size_t(image)];
    const std::string imageName = fmt::format("{} image {}", rd.file(), image);
    std::span<const unsigned char> bytes;
    std::vector<unsigned char> read;
    if (img.bufferView < 0) {
      Status charge;
      if (!file || !gltf::imageBytes(m, image, *file, read, why, tally, &charge)) {
        if (!charge) return Fail(Errorf("{}: {}", imageName, why));
        logWarning(fmt::format("{}: image {} {} cannot be read: {}; the material keeps its colour", rd.file(),
                               image, korrin::Shown(img.uri), why));
        return -2;
      }
      bytes = read;
    } else {
      auto view = rd.bufferViewBytes(img.bufferView);
      if (!view) {
        logWarning(fmt::format("{}; the material keeps its colour", view.error().Text()));
        return -2;
      }
      bytes = *view;
    }
    auto decoded = decodeModelImage(bytes, "", imageName, imageBytes, tally);
    if (!decoded) return Fail(decoded.error());
    if (!*decoded) return -2;
    out.images.push_back(std::move(**decoded));
    return int(out.images.size()) - 1;
  };
  auto useImage = [&](int material, int map, int image) -> Status {
    if (image < 0) return {};
    if (imageUse[image] == -1) {
      // Image indices naming one file share its one read (or its one refusal); the file is found
      // once, and read by the path it is known by.
      std::string why;
      const std::optional<std::string> file =
          m.images[size_t(image)].bufferView < 0 ? gltf::imageFile(m, rd.file(), image, why) : std::string();
      const bool named = file && !file->empty();
      if (auto known = named ? useOfFile.find(*file) : useOfFile.end(); known != useOfFile.end()) {
        imageUse[image] = known->second;
      } else {
        auto use = decodeImage(image, file, why);
        if (!use) return Fail(use.error());
        imageUse[image] = *use;
        if (named) useOfFile.emplace(*file, *use);
      }
    }
    if (imageUse[image] >= 0) out.materialImages.push_back({material, map, imageUse[image]});
    return {};
  };
  for (size_t i = 0; i < m.materials.size(); ++i) {
    const gltf::Material& gm = m.materials[i];
    rl::Material& mat = model.materials[i + 1];
    mat.maps[MATERIAL_MAP_ALBEDO].color = colorOf(gm.baseColorFactor, true);
    mat.maps[MATERIAL_MAP_METALNESS].value = gm.metallicFactor;
    mat.maps[MATERIAL_MAP_ROUGHNESS].value = gm.roughnessFactor;
    mat.maps[MATERIAL_MAP_EMISSION].color = colorOf(gm.emissiveFactor, false);
    if (auto s = useImage(int(i + 1), MATERIAL_MAP_ALBEDO, imageOf(gm.baseColorTexture)); !s)
      return Fail(s.error());
    if (auto s = useImage(int(i + 1), MATERIAL_MAP_EMISSION, imageOf(gm.emissiveTexture)); !s)
      return Fail(s.error());
  }

  // Joint maps for meshes skinned to another skin: its joint j → our bone of the same node.
  std::vector<std::vector<int>> jointMaps(m.skins.size());
  for (size_t s = 0; s < m.skins.size(); ++s) {
    for (int node : m.of(m.skins[s].joints)) {
      int bone = node >= 0 && node < int(m.nodes.size()) ? skel->boneOfNode[node] : -1;
      jointMaps[s].push_back(bone);
    }
  }

  for (size_t ni = 0; ni < m.nodes.size(); ++ni) {
    const Node& node = m.nodes[ni];
    if (node.mesh < 0) continue;
    if (node.mesh >= int(m.meshes.size()))
      return Fail(Errorf("{}: node {} names mesh {}, which does not exist", rd.file(), ni, node.mesh));
    const std::vector<int>* jointMap = nullptr;
    if (node.skin >= 0) {
      if (node.skin >= int(m.skins.size()))
        return Fail(Errorf("{}: node {} names skin {}, which does not exist", rd.file(), ni, node.skin));
      const std::vector<int>& map = jointMaps[node.skin];
      for (size_t j = 0; j < map.size(); ++j)
        if (map[j] < 0)
          return Fail(Errorf("{}: skin {} joint {} is not a joint of the model's skeleton (skin 0)",
                             rd.file(), node.skin, j));
      jointMap = &map;
    }
    const std::span<const gltf::Primitive> prims = m.primitivesOf(m.meshes[size_t(node.mesh)]);
    for (size_t pi = 0; pi < prims.size(); ++pi) {
      const gltf::Primitive& prim = prims[pi];
      if (prim.mode != 4) continue;  // triangles only
      rl::Mesh mesh;
      const Matrix* bake = jointMap == nullptr ? &world[ni] : nullptr;
      if (auto s = readPrimitive(m, prim, rd, node.mesh, int(pi), bake, *skel, jointMap, mesh); !s)
        return Fail(s.error());
      int material = prim.material >= 0 && prim.material < int(m.materials.size()) ? prim.material + 1 : 0;
      model.meshes.push_back(std::move(mesh));
      model.meshMaterial.push_back(material);
    }
  }
  if (model.meshes.empty()) return Fail(Errorf("{}: the file has no triangle meshes", rd.file()));
  return out;
}

// ---- Clips --------------------------------------------------------------------------------------

namespace {

// One sampler read into plain arrays.
struct Track {
  int node = -1;
  int path = 0;           // 0 translation, 1 rotation, 2 scale
  int interpolation = 0;  // 0 linear, 1 step, 2 cubic spline
  std::vector<float> times;
  std::vector<float> values;  // comps per key (3 per key for cubic: in-tangent, value, out-tangent)
  int comps = 3;
  size_t cursor = 0;  // where sampling last found its key
};

Result<Track> trackOf(const Document& m, std::span<const gltf::Sampler> samplers, const gltf::Channel& ch,
                      const Reader& rd, size_t ai) {
  Track t;
  t.node = ch.node;
  if (ch.path == gltf::kTranslation) {
    t.path = 0;
  } else if (ch.path == gltf::kRotation) {
    t.path = 1, t.comps = 4;
  } else if (ch.path == gltf::kScale) {
    t.path = 2;
  } else {
    t.node = -1;  // morph weights: not supported, ignored
    return t;
  }
  if (ch.sampler < 0 || ch.sampler >= int(samplers.size()))
    return Fail(Errorf("{}: animation {} has a channel with sampler {}, which does not exist", rd.file(), ai,
                       ch.sampler));
  if (t.node < 0 || t.node >= int(m.nodes.size()))
    return Fail(Errorf("{}: animation {} targets node {}, which does not exist", rd.file(), ai, t.node));
  const gltf::Sampler& s = samplers[size_t(ch.sampler)];
  t.interpolation = s.interpolation == gltf::kStep ? 1 : s.interpolation == gltf::kCubicSpline ? 2 : 0;
  std::string what = fmt::format("animation {} sampler {}", ai, ch.sampler);
  auto in = rd.view(s.input, 1, what + " input");
  if (!in) return Fail(in.error());
  auto out = rd.view(s.output, t.comps, what + " output");
  if (!out) return Fail(out.error());
  size_t keys = in->count;
  size_t per = t.interpolation == 2 ? 3 : 1;
  if (keys == 0) return Fail(Errorf("{}: {} has no keys", rd.file(), what));
  if (out->count != keys * per)
    return Fail(Errorf("{}: {} has {} outputs for {} keys", rd.file(), what, out->count, keys));
  t.times.resize(keys);
  for (size_t i = 0; i < keys; ++i) {
    t.times[i] = readFloat(*in, i, 0);
    if (!std::isfinite(t.times[i]) || (i > 0 && t.times[i] < t.times[i - 1]))
      return Fail(Errorf("{}: {} key times do not increase", rd.file(), what));
  }
  t.values.resize(out->count * t.comps);
  readFloats(*out, t.values.data());
  return t;
}

// The track's value at time `time` (seconds) into v[0..comps).
// Times must not decrease from one call to the next: the track's cursor only moves on.
void sampleTrack(Track& t, float time, float* v) {
  const size_t keys = t.times.size();
  const int c = t.comps;
  const size_t per = t.interpolation == 2 ? 3 : 1;
  auto value = [&](size_t k) { return &t.values[(k * per + (per == 3 ? 1 : 0)) * c]; };
  if (keys == 1 || time <= t.times[0]) {
    std::copy_n(value(0), c, v);
    return;
  }
  if (time >= t.times[keys - 1]) {
    std::copy_n(value(keys - 1), c, v);
    return;
  }
  // The last key at or before `time`.
  while (t.cursor + 1 < keys && t.times[t.cursor + 1] <= time) ++t.cursor;
  const size_t k = t.cursor;
  const float t0 = t.times[k], t1 = t.times[k + 1];
  const float dt = t1 - t0;
  const float u = dt > 0 ? (time - t0) / dt : 0.0f;
  if (t.interpolation == 1) {
    std::copy_n(value(k), c, v);
    return;
  }
  if (t.interpolation == 2) {
    const float* p0 = value(k);
    const float* m0 = &t.values[(k * 3 + 2) * c];  // out-tangent of k
    const float* p1 = value(k + 1);
    const float* m1 = &t.values[((k + 1) * 3) * c];  // in-tangent of k + 1
    float u2 = u * u, u3 = u2 * u;
    float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    for (int i = 0; i < c; ++i) v[i] = h00 * p0[i] + h10 * dt * m0[i] + h01 * p1[i] + h11 * dt * m1[i];
    if (t.path == 1) {
      Quaternion q = QuaternionNormalize({v[0], v[1], v[2], v[3]});
      v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
    }
    return;
  }
  const float* a = value(k);
  const float* b = value(k + 1);
  if (t.path == 1) {
    Quaternion q = QuaternionSlerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, u);
    v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
    return;
  }
  for (int i = 0; i < c; ++i) v[i] = a[i] + (b[i] - a[i]) * u;
}

}  // namespace

// Longest clip accepted: an hour at 60 keyframes per second.
constexpr float kMaxClipSeconds = 3600;

Result<std::vector<ModelAnimation>> loadGltfAnimations(std::string_view fileName, LoadTally* tally) {
  auto file = readFile(fileName, Use::animations, tally);
  if (!file) return Fail(file.error());
  auto clips = gltf::clipsOf(**file, fileName, tally);
  if (!clips) documentCache().forget(std::string(fileName));
  return clips;
}

Result<std::vector<ModelAnimation>> gltf::clipsOf(const Document& m, std::string_view fileName,
                                                  LoadTally* tally) {
  Reader rd(m, fileName);
  auto tree = treeOf(m, rd.file());
  if (!tree) return Fail(tree.error());
  ModelSkeleton skeleton;
  auto skel = skeletonOf(m, *tree, rd, &skeleton);
  if (!skel) return Fail(skel.error());
  std::vector<ModelAnimation> clips;
  if (skel->skin < 0) return clips;

  std::vector<Transform> rest(m.nodes.size());
  for (size_t i = 0; i < m.nodes.size(); ++i) rest[i] = localOf(m.nodes[i]);
  // Only joints and their ancestors matter for the pose.
  std::vector<char> needed(m.nodes.size(), 0);
  for (int node : skel->joints)
    for (int p = node; p != -1 && !needed[p]; p = tree->parent[p]) needed[p] = 1;
  std::uint64_t sampled = 0;  // by the clips so far

  for (size_t ai = 0; ai < m.animations.size(); ++ai) {
    const gltf::Animation& anim = m.animations[ai];
    std::vector<Track> tracks;
    float duration = 0;
    for (const gltf::Channel& ch : m.channelsOf(anim)) {
      auto t = trackOf(m, m.samplersOf(anim), ch, rd, ai);
      if (!t) return Fail(t.error());
      if (t->node < 0) continue;
      duration = std::max(duration, t->times.back());
      tracks.push_back(std::move(*t));
    }
    // A broken time far in the future would ask for millions of keyframes: refuse it.
    if (duration > kMaxClipSeconds)
      return Fail(Errorf("{}: animation {} lasts {} s; at most {} s is supported", rd.file(), ai, duration,
                         kMaxClipSeconds));
    // Keys every 1/60 s from 0; the last one exactly at the end so a closed loop closes exactly.
    // The small allowance keeps a duration that is a whole number of frames in float from adding a key.
    int steps = std::max(0, int(std::ceil(double(duration) * kAnimationKeyframeRate - 1e-3)));
    ModelAnimation clip;
    copyName(clip.name, anim.name);
    // What a keyframe walks: every node twice (the rest pose, then parents first), posed or not,
    // and every channel.
    const std::uint64_t perKeyframe = 2 * std::uint64_t(m.nodes.size()) + tracks.size();
    const std::uint64_t clipCost = std::uint64_t(steps + 1) * perKeyframe;
    sampled += clipCost;
    if (sampled > StartupBudget::FileSampledTransforms)
      return Fail(
          Errorf("{}: animation {} ({}) brings the file's clips to {} sampled node transforms ({} "
                 "keyframes × (2 × {} nodes + {} channels) for this clip); at most {} are supported",
                 rd.file(), ai, korrin::Quote(clip.name), sampled, steps + 1, m.nodes.size(), tracks.size(),
                 StartupBudget::FileSampledTransforms));
    if (tally != nullptr) {
      if (auto s = tally->Sample(
              fmt::format("{}: animation {} ({})", rd.file(), ai, korrin::Quote(clip.name)), clipCost);
          !s)
        return Fail(s.error());
    }
    clip.boneCount = int(skel->joints.size());
    clip.keyframeCount = steps + 1;
    clip.bones = skeleton.bones;
    clip.keyframePoses.resize(size_t(clip.keyframeCount));
    std::vector<Transform> local(m.nodes.size()), global(m.nodes.size());
    for (int k = 0; k <= steps; ++k) {
      float time = k == steps ? duration : float(k) / kAnimationKeyframeRate;
      for (size_t i = 0; i < m.nodes.size(); ++i)
        if (needed[i]) local[i] = rest[i];
      for (Track& t : tracks) {
        if (!needed[t.node]) continue;
        float v[4] = {0, 0, 0, 1};
        sampleTrack(t, time, v);
        Transform& l = local[t.node];
        if (t.path == 0) {
          l.translation = {v[0], v[1], v[2]};
        } else if (t.path == 1) {
          l.rotation = {v[0], v[1], v[2], v[3]};
        } else {
          l.scale = {v[0], v[1], v[2]};
        }
      }
      for (int i : tree->order) {
        if (!needed[i]) continue;
        global[i] = tree->parent[i] == -1 ? local[i] : compose(global[tree->parent[i]], local[i]);
        if (tree->parent[i] == -1) global[i].rotation = QuaternionNormalize(global[i].rotation);
      }
      std::vector<Transform>& pose = clip.keyframePoses[size_t(k)];
      pose.resize(skel->joints.size());
      for (size_t b = 0; b < skel->joints.size(); ++b) pose[b] = global[skel->joints[b]];
    }
    clips.push_back(std::move(clip));
  }
  return clips;
}

}  // namespace rl
