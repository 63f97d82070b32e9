// A parsed glTF/.glb file as rl_assets reads it: flat records over RapidJSON's tree, with the
// file's bytes, its buffers and the JSON tree in memory the document keeps. Internal to rl_assets
// (and its tests, which compare it with another parser).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/platform/assets.h"

namespace rl::gltf {

// Component types as glTF numbers them.
enum ComponentType : int {
  kByte = 5120,
  kUnsignedByte = 5121,
  kShort = 5122,
  kUnsignedShort = 5123,
  kInt = 5124,
  kUnsignedInt = 5125,
  kFloat = 5126,
};

// A run of entries in one of the document's shared pools.
struct Range {
  std::uint32_t first = 0, count = 0;
};

struct Buffer {
  std::span<const unsigned char> data;  // byteLength bytes
};
struct BufferView {
  int buffer = -1;
  std::size_t byteOffset = 0, byteLength = 0, byteStride = 0;  // stride 0: tightly packed
};
struct Accessor {
  int bufferView = -1;
  std::size_t byteOffset = 0;
  int componentType = 0;
  int comps = 0;  // 1 SCALAR, 2 VEC2, 3 VEC3, 4 VEC4, 4 MAT2, 9 MAT3, 16 MAT4
  bool matrix = false;
  std::size_t count = 0;
  bool normalized = false;
  bool sparse = false;
};
struct Node {
  std::string_view name;
  int mesh = -1, skin = -1;
  Range children;  // in ints
  bool hasMatrix = false, hasTranslation = false, hasRotation = false, hasScale = false;
  float matrix[16] = {};
  float translation[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
  float scale[3] = {1, 1, 1};
};
// Attributes the loaders read; −1 where a primitive has none.
enum Attribute { kPosition, kNormal, kTexcoord0, kColor0, kJoints0, kWeights0, kAttributeCount };
struct Primitive {
  int attributes[kAttributeCount] = {-1, -1, -1, -1, -1, -1};
  int indices = -1, material = -1;
  int mode = 4;  // triangles
};
struct Mesh {
  Range primitives;
};
struct Skin {
  Range joints;  // in ints
  int inverseBindMatrices = -1;
};
struct Material {
  float baseColorFactor[4] = {1, 1, 1, 1};
  float metallicFactor = 1, roughnessFactor = 1;
  float emissiveFactor[3] = {0, 0, 0};
  int baseColorTexture = -1, emissiveTexture = -1;
};
struct Texture {
  int source = -1;
};
struct Image {
  int bufferView = -1;
  std::string_view uri;  // a data URI or a file inside the model's folder, when no buffer view
};
enum Path { kTranslation, kRotation, kScale, kOtherPath };
enum Interpolation { kLinear, kStep, kCubicSpline };
struct Channel {
  int sampler = -1, node = -1;
  Path path = kOtherPath;
};
struct Sampler {
  int input = -1, output = -1;
  Interpolation interpolation = kLinear;
};
struct Animation {
  std::string_view name;
  Range channels, samplers;
};

struct Arena;  // the parse's memory (file bytes, JSON tree), kept for the next parse

struct Document {
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::vector<Buffer> buffers;
  std::vector<BufferView> bufferViews;
  std::vector<Accessor> accessors;
  std::vector<Node> nodes;
  std::vector<Mesh> meshes;
  std::vector<Primitive> primitives;
  std::vector<Skin> skins;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<Image> images;
  std::vector<Animation> animations;
  std::vector<Channel> channels;
  std::vector<Sampler> samplers;
  std::vector<int> ints;

  std::span<const int> of(Range r) const { return {ints.data() + r.first, r.count}; }
  std::span<const Primitive> primitivesOf(const Mesh& m) const {
    return {primitives.data() + m.primitives.first, m.primitives.count};
  }
  std::span<const Channel> channelsOf(const Animation& a) const {
    return {channels.data() + a.channels.first, a.channels.count};
  }
  std::span<const Sampler> samplersOf(const Animation& a) const {
    return {samplers.data() + a.samplers.first, a.samplers.count};
  }

  // Empties the records, keeping their memory and the arena's.
  void clear();
  // Memory held for the next parse (bytes).
  std::size_t retainedBytes() const;

  std::unique_ptr<Arena> arena;
};

// Deepest nesting of JSON arrays and objects accepted.
inline constexpr int kMaxJsonDepth = 64;

// Where the file's bytes go before parseDocument reads them.
std::vector<unsigned char>& fileBytes(Document& doc);
// Reads the file whose bytes are in fileBytes(doc) into `doc`: the JSON of a .gltf or the chunks of
// a .glb, then buffers named by URI, which must be data URIs or files inside the model's folder
// (each file's size charged to `tally`, when given, before it is read). Every error names the file.
korrin::Status parseDocument(const std::string& file, bool binary, Document& doc, LoadTally* tally = nullptr);

// The file image `image` names by URI, with every link followed: the path imageBytes reads, and the
// one that tells which images name the same file; "" for a data URI. Nullopt with `why` when the URI
// names no file it would read.
std::optional<std::string> imageFile(const Document& doc, const std::string& file, int image,
                                     std::string& why);
// The bytes of image `image`, named by URI, into `out`, `real` being what imageFile gave for it: a
// file's only when it holds at most ImageBudget::FileBytes, checked (and charged to `tally`, when
// given) before it is read. False with `why` when there are none; `charge` (when given) receives
// the tally's answer, an error when it refuses the file.
bool imageBytes(const Document& doc, int image, const std::string& real, std::vector<unsigned char>& out,
                std::string& why, LoadTally* tally = nullptr, korrin::Status* charge = nullptr);

// The loaders over a parsed document (what loadGltf and loadGltfAnimations do after parsing), each
// charging `tally` when given.
korrin::Result<ModelData> modelOf(const Document& doc, std::string_view file, LoadTally* tally = nullptr);
korrin::Result<std::vector<ModelAnimation>> clipsOf(const Document& doc, std::string_view file,
                                                    LoadTally* tally = nullptr);

}  // namespace rl::gltf
