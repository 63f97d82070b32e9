// Hostile files through the rl loaders, in process: the faults a probe once found, each as a small
// fixture, then a fixed-seed mutation run over glTF, PNG and sound files. No load may crash or
// throw, and every failure is an error whose text starts with the file's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gltf_fixture.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/audio.h"
#include "korrin/platform/core.h"
#include "tests/korrin/base/read_file_cases.h"
#include "tests/korrin/testing.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using nlohmann::json;

fs::path tempDir() { return korrin_test::TempDir("rl_mutation_test"); }

Bytes readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string writeBytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return p.string();
}

// ---- GLB chunks ---------------------------------------------------------------------------------

struct Glb {
  json doc;
  Bytes bin;
};

std::uint32_t u32At(const Bytes& b, size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void putU32(Bytes& b, std::uint32_t v) {
  unsigned char c[4];
  std::memcpy(c, &v, 4);
  b.insert(b.end(), c, c + 4);
}

std::optional<Glb> unpack(const Bytes& b) {
  if (b.size() < 20 || u32At(b, 16) != 0x4E4F534A) return std::nullopt;
  const size_t jsonLen = u32At(b, 12);
  if (20 + jsonLen > b.size()) return std::nullopt;
  Glb g;
  g.doc = json::parse(b.begin() + 20, b.begin() + 20 + std::ptrdiff_t(jsonLen), nullptr, false);
  if (g.doc.is_discarded()) return std::nullopt;
  const size_t at = 20 + jsonLen;
  if (at + 8 <= b.size()) {
    const size_t binLen = std::min<size_t>(u32At(b, at), b.size() - at - 8);
    g.bin.assign(b.begin() + std::ptrdiff_t(at + 8), b.begin() + std::ptrdiff_t(at + 8 + binLen));
  }
  return g;
}

// A well-formed GLB container around a JSON text and a binary chunk (JSON padded with spaces, BIN
// with zeros), whatever the JSON says.
Bytes packText(std::string text, Bytes bin) {
  while (text.size() % 4 != 0) text += ' ';
  while (bin.size() % 4 != 0) bin.push_back(0);
  Bytes out;
  const size_t total = 12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size());
  putU32(out, 0x46546C67);  // "glTF"
  putU32(out, 2);
  putU32(out, std::uint32_t(total));
  putU32(out, std::uint32_t(text.size()));
  putU32(out, 0x4E4F534A);  // JSON
  out.insert(out.end(), text.begin(), text.end());
  if (!bin.empty()) {
    putU32(out, std::uint32_t(bin.size()));
    putU32(out, 0x004E4942);  // BIN
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}

Bytes pack(const Glb& g) { return packText(g.doc.dump(), g.bin); }

std::string base64(const Bytes& b) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t(b[i]) << 16) |
                            (i + 1 < b.size() ? std::uint32_t(b[i + 1]) << 8 : 0) |
                            (i + 2 < b.size() ? b[i + 2] : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < b.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < b.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The bytes of a PNG of w×h pixels with `channels` channels, made by the platform's own writer.
Bytes pngBytes(int w, int h, int channels) {
  static constexpr int kFormats[] = {
      0, rl::PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, rl::PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA,
      rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8, rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  rl::Image img{};
  img.width = w;
  img.height = h;
  img.mipmaps = 1;
  img.format = kFormats[channels];
  for (int i = 0; i < w * h * channels; ++i) img.data.push_back(static_cast<unsigned char>(i * 37));
  const fs::path p = tempDir() / ("made" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  EXPECT_TRUE(rl::ExportImage(img, p.c_str()).has_value());
  return readBytes(p);
}

void appendFloats(Bytes& bin, std::initializer_list<float> v) {
  for (float f : v) {
    unsigned char c[4];
    std::memcpy(c, &f, 4);
    bin.insert(bin.end(), c, c + 4);
  }
}

// One textured triangle: positions, normals, uvs and 16-bit indices in buffer views 0–3, and a
// material whose base colour is a 2×2 PNG held in buffer view 4.
Glb texturedTriangle() {
  Glb g;
  appendFloats(g.bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});                     // 36 bytes
  appendFloats(g.bin, {0, 0, 1, 0, 0, 1, 0, 0, 1});                     // 36
  appendFloats(g.bin, {0, 0, 1, 0, 0, 1});                              // 24
  for (unsigned char c : {0, 0, 1, 0, 2, 0, 0, 0}) g.bin.push_back(c);  // 3 indices and padding: 8
  const Bytes png = pngBytes(2, 2, 3);
  g.bin.insert(g.bin.end(), png.begin(), png.end());
  g.doc = json::parse(R"({
    "asset": {"version": "2.0"},
    "scene": 0, "scenes": [{"nodes": [0]}],
    "nodes": [{"mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                                "indices": 3, "material": 0}]}],
    "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
    "textures": [{"source": 0}],
    "images": [{"bufferView": 4, "mimeType": "image/png"}],
    "accessors": [
      {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
      {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
      {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
      {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"}],
    "bufferViews": [
      {"buffer": 0, "byteOffset": 0, "byteLength": 36},
      {"buffer": 0, "byteOffset": 36, "byteLength": 36},
      {"buffer": 0, "byteOffset": 72, "byteLength": 24},
      {"buffer": 0, "byteOffset": 96, "byteLength": 6},
      {"buffer": 0, "byteOffset": 104, "byteLength": 0}],
    "buffers": [{"byteLength": 0}]
  })");
  g.doc["bufferViews"][4]["byteLength"] = png.size();
  g.doc["buffers"][0]["byteLength"] = g.bin.size();
  return g;
}

// Error output of the loaders is expected here by the thousand; it is kept out of the test log.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

// "" when r succeeded or failed with an error naming the file; otherwise what was wrong.
template <typename R>
std::string checkNamed(const R& r, const std::string& file) {
  if (r) return "";
  const std::string& text = r.error().Text();
  return text.rfind(file + ": ", 0) == 0 ? "" : "error does not name the file: " + text;
}

// Loads a model file as the game does, model then clips; `failed` tells whether the model failed.
std::string loadModelFile(const std::string& file, bool& failed) {
  auto data = rl::LoadModelData(file);
  failed = !data;
  std::string bad = checkNamed(data, file);
  if (bad.empty()) bad = checkNamed(rl::LoadModelAnimationsData(file), file);
  return bad;
}

// ---- The probe's cases --------------------------------------------------------------------------

TEST(HostileModels, EachProbedFaultIsAnErrorNamingTheFileOrAMissingImage) {
  const fs::path dir = tempDir();
  const Glb base = texturedTriangle();
  {
    const std::string file = writeBytes(dir / "base.glb", pack(base));
    auto data = rl::LoadModelData(file);
    ASSERT_TRUE(data) << data.error().Text();
    EXPECT_EQ(data->images.size(), 1u);
  }
  struct Case {
    std::string name;
    std::function<void(Glb&)> tweak;
    std::string says;  // in the error; "" when the model loads without its image
  };
  const Case cases[] = {
      {"accessor count near 2^63", [](Glb& g) { g.doc["accessors"][0]["count"] = 9223372036854775000ull; },
       "reaches past the end"},
      {"accessor count 2^62 + 1 with a stride that wraps",
       [](Glb& g) {
         g.doc["accessors"][1]["count"] = (1ull << 62) + 1;
         g.doc["bufferViews"][1]["byteStride"] = 4;
       },
       ""},
      {"accessor offset past its view", [](Glb& g) { g.doc["accessors"][0]["byteOffset"] = 40; },
       "reaches past the end"},
      {"index view past its buffer", [](Glb& g) { g.doc["bufferViews"][3]["byteLength"] = 1u << 30; },
       "reaches past the end"},
      {"image view past a short buffer", [](Glb& g) { g.doc["bufferViews"][4]["byteLength"] = 1u << 30; },
       ""},
      {"image view starting past its buffer",
       [](Glb& g) { g.doc["bufferViews"][4]["byteOffset"] = 1u << 30; }, ""},
      {"image URI naming a folder",
       [](Glb& g) {
         g.doc["images"][0].erase("bufferView");
         g.doc["images"][0]["uri"] = ".";
       },
       ""},
      {"image URI naming a device",
       [](Glb& g) {
         g.doc["images"][0].erase("bufferView");
         g.doc["images"][0]["uri"] = "/dev/zero";
       },
       ""},
      {"buffer URI naming a folder", [](Glb& g) { g.doc["buffers"][0]["uri"] = "."; }, "cannot be read"},
      {"buffer URI naming a device", [](Glb& g) { g.doc["buffers"][0]["uri"] = "/dev/zero"; },
       "cannot be read"},
      {"no BIN chunk", [](Glb& g) { g.bin.clear(); }, ""},
      {"an accessor whose last element runs past its view",
       [](Glb& g) { g.doc["accessors"][0]["byteOffset"] = 4; }, "reaches past the end"},
      {"a stride shorter than an element", [](Glb& g) { g.doc["bufferViews"][0]["byteStride"] = 11; },
       "has a stride of 11 bytes for elements of 12"},
      {"an index equal to the vertex count", [](Glb& g) { g.bin[100] = 3; },
       "index 2 is 3, past its 3 vertices"},
      {"a view whose offset and length wrap past 2^64",
       [](Glb& g) {
         g.doc["bufferViews"][3]["byteOffset"] = 18446744073709551615ull;
         g.doc["bufferViews"][3]["byteLength"] = 8;
       },
       "buffer view 3 reaches past the end of its buffer"},
      {"a buffer a byte longer than its BIN chunk",
       [](Glb& g) { g.doc["buffers"][0]["byteLength"] = (g.bin.size() + 3) / 4 * 4 + 1; }, "buffer 0 has"},
      // Only the first buffer may take the BIN chunk.
      {"a second buffer without a URI",
       [](Glb& g) {
         g.doc["buffers"].push_back({{"byteLength", 4}});
       },
       "buffer 1 has no URI; only buffer 0 may take the file's BIN chunk"},
      {"the first buffer by URI and a second without one",
       [](Glb& g) {
         g.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64,AAAA";
         g.doc["buffers"][0]["byteLength"] = 3;
         g.doc["buffers"].push_back({{"byteLength", g.bin.size()}});
         for (json& view : g.doc["bufferViews"]) view["buffer"] = 1;
       },
       "buffer 1 has no URI; only buffer 0 may take the file's BIN chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g = base;
    c.tweak(g);
    const std::string file = writeBytes(dir / "case.glb", pack(g));
    auto data = rl::LoadModelData(file);
    EXPECT_EQ(checkNamed(data, file), "");
    if (data) {
      EXPECT_TRUE(c.says.empty()) << "loaded; expected " << c.says;
      EXPECT_TRUE(data->images.empty()) << "an image was read from outside its file or buffer";
    } else {
      EXPECT_NE(data.error().Text().find(c.says), std::string::npos) << data.error().Text();
    }
  }
  // A byteLength of 0 with a BIN chunk is an error naming the buffer, not a throw from the loader.
  Glb zero = base;
  zero.doc["buffers"][0]["byteLength"] = 0;
  const std::string file = writeBytes(dir / "zero.glb", pack(zero));
  auto data = rl::LoadModelData(file);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().Text(), file + ": buffer 0 has a byteLength of 0");
}

void setU32(Bytes& b, size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A .glb's header and chunks: each length is bounded by the bytes that follow it inside the length
// the header gives, never by the whole file (a JSON chunk as long as the file would read 20 bytes
// past it). Every refusal names the file.
TEST(HostileModels, GlbChunkLengthsAreBoundedByWhatFollowsThem) {
  const fs::path dir = tempDir();
  // The triangle with its buffer as a data URI, so that the JSON chunk ends the file.
  Glb last = texturedTriangle();
  last.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(last.bin);
  last.bin.clear();
  const Bytes jsonOnly = pack(last);
  const Bytes withBin = pack(texturedTriangle());
  const std::uint32_t binAt = 20 + u32At(withBin, 12);
  struct Case {
    std::string name;
    const Bytes* from;
    std::function<void(Bytes&)> tweak;
    std::string says;  // the error after "<file>: "; "" when the model loads
  } cases[] = {
      {"the JSON chunk to the end of the file", &jsonOnly, [](Bytes&) {}, ""},
      {"the JSON chunk one byte past the end", &jsonOnly,
       [](Bytes& b) { setU32(b, 12, std::uint32_t(b.size() - 20 + 1)); },
       "the JSON chunk reaches past the end of the file: the file is truncated"},
      {"the JSON chunk as long as the whole file", &jsonOnly,
       [](Bytes& b) { setU32(b, 12, std::uint32_t(b.size())); },
       "the JSON chunk reaches past the end of the file: the file is truncated"},
      {"the JSON chunk 2^32 - 1 bytes", &jsonOnly, [](Bytes& b) { setU32(b, 12, 0xFFFFFFFF); },
       "the JSON chunk reaches past the end of the file: the file is truncated"},
      {"the JSON chunk past the header's length, inside the file", &jsonOnly,
       [](Bytes& b) {
         setU32(b, 8, std::uint32_t(b.size() - 4));
         b.insert(b.end(), 4, ' ');
       },
       "the JSON chunk reaches past the end of the file: the file is truncated"},
      {"the BIN chunk one byte past the end", &withBin,
       [&](Bytes& b) { setU32(b, binAt, u32At(b, binAt) + 1); },
       "the BIN chunk reaches past the end of the file: the file is truncated"},
      {"the BIN chunk past the header's length, inside the file", &withBin,
       [&](Bytes& b) {
         setU32(b, binAt, u32At(b, binAt) + 8);
         b.insert(b.end(), 8, 0);
       },
       "the BIN chunk reaches past the end of the file: the file is truncated"},
      {"the header claiming a byte more than the file", &withBin,
       [](Bytes& b) { setU32(b, 8, std::uint32_t(b.size() + 1)); }, "the header claims"},
      {"the header claiming 19 bytes", &withBin, [](Bytes& b) { setU32(b, 8, 19); },
       "the header claims too few bytes: the file is malformed"},
      {"version 1", &withBin, [](Bytes& b) { setU32(b, 4, 1); }, ".glb version 1 is not supported (2 is)"},
      {"a BIN chunk first", &withBin, [](Bytes& b) { setU32(b, 16, 0x004E4942); },
       "the first chunk is not JSON: the file is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = *c.from;
    c.tweak(b);
    const std::string file = writeBytes(dir / "chunks.glb", b);
    auto data = rl::LoadModelData(file);
    if (c.says.empty()) {
      ASSERT_TRUE(data) << data.error().Text();
      EXPECT_EQ(data->model.meshes.size(), 1u);
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error().Text().rfind(file + ": " + c.says, 0), 0u) << data.error().Text();
    }
  }
}

// tinygltf reads "extras" recursively: nesting deep enough would overflow the stack, so nesting is
// bounded before parsing; brackets and escaped quotes inside strings do not count.
TEST(HostileModels, DeeplyNestedJsonIsRefusedBeforeParsing) {
  const fs::path dir = tempDir();
  auto nested = [](int depth) {
    return std::string(size_t(depth), '[') + "1" + std::string(size_t(depth), ']');
  };
  // The root object, "nodes" and the node itself hold the extras: 3 levels more.
  struct Case {
    std::string name, extras;
    bool loads;
  } cases[] = {
      {"64 levels in all", nested(61), true},
      {"65 levels in all", nested(62), false},
      {"100000 levels", nested(100000), false},
      {"brackets in a string", "\"" + std::string(1000, '[') + "\\\\\\\"" + std::string(1000, '{') + "\"",
       true},
      // A string ending in an escaped backslash is closed by its quote: what follows it counts,
      // and the next string's brackets do not.
      {"65 levels after a string ending in a backslash", "[\"a\\\\\", " + nested(61) + "]", false},
      {"brackets in a string after one ending in a backslash",
       "[\"a\\\\\", \"" + std::string(100, '[') + "\"]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g = texturedTriangle();
    g.doc["nodes"][0]["extras"] = "EXTRAS";
    std::string text = g.doc.dump();
    text.replace(text.find("\"EXTRAS\""), 8, c.extras);
    const std::string file = writeBytes(dir / "deep.glb", packText(text, g.bin));
    auto data = rl::LoadModelData(file);
    EXPECT_EQ(bool(data), c.loads) << (data ? "" : data.error().Text());
    if (!data) {
      EXPECT_EQ(data.error().Text(), file + ": the JSON nests deeper than 64 levels: the file is malformed");
    }
  }
}

// Exporters often leave joints and clips unnamed: such a file loads, its bones and clips with empty
// names. (A nameless name must not reach memcpy as a null pointer, which the address + undefined-
// behaviour build stops on.)
TEST(HostileModels, NamelessJointsAndClipsLoadWithEmptyNames) {
  const fs::path dir = tempDir();
  const std::string named = fixture::WriteStrip((dir / "named.glb").string());
  std::optional<Glb> g = unpack(readBytes(named));
  ASSERT_TRUE(g);
  for (json& node : g->doc["nodes"]) node.erase("name");
  for (json& clip : g->doc["animations"]) clip.erase("name");
  const std::string file = writeBytes(dir / "nameless.glb", pack(*g));
  auto data = rl::LoadModelData(file);
  ASSERT_TRUE(data) << data.error().Text();
  ASSERT_EQ(data->model.skeleton.bones.size(), 3u);
  for (const rl::BoneInfo& b : data->model.skeleton.bones) EXPECT_EQ(b.name[0], '\0');
  auto clips = rl::LoadModelAnimationsData(file);
  ASSERT_TRUE(clips) << clips.error().Text();
  ASSERT_EQ(clips->size(), 4u);
  for (const rl::ModelAnimation& c : *clips) {
    EXPECT_EQ(c.name[0], '\0');
    EXPECT_EQ(c.bones[2].name[0], '\0');
  }
}

// A chain of nodes, written deepest first (every node's parent comes after it in the file), each
// one 1 m above its parent. The deepest carries the triangle and is the second joint of a skin
// whose first joint is the chain's root; one clip lifts the root from 1 m to 2 m over a second.
Glb chain(int n) {
  Glb g = texturedTriangle();
  json nodes = json::array();
  for (int i = 0; i < n; ++i) {
    json node = {{"translation", {0, 1, 0}}};
    if (i == 0) node["mesh"] = 0;
    if (i > 0) node["children"] = {i - 1};
    nodes.push_back(node);
  }
  g.doc["nodes"] = nodes;
  g.doc["scenes"][0]["nodes"] = {n - 1};
  g.doc["skins"] = json::array({json{{"joints", {n - 1, 0}}}});
  const size_t at = g.bin.size();
  appendFloats(g.bin, {0, 1, 0, 1, 0, 0, 2, 0});  // two times, two translations
  g.doc["buffers"][0]["byteLength"] = g.bin.size();
  g.doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", 8}});
  g.doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at + 8}, {"byteLength", 24}});
  g.doc["accessors"].push_back(
      {{"bufferView", 5}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}});
  g.doc["accessors"].push_back({{"bufferView", 6}, {"componentType", 5126}, {"count", 2}, {"type", "VEC3"}});
  const json sampler = {{"input", 4}, {"output", 5}};
  const json channel = {{"sampler", 0}, {"target", {{"node", n - 1}, {"path", "translation"}}}};
  g.doc["animations"] =
      json::array({json{{"samplers", json::array({sampler})}, {"channels", json::array({channel})}}});
  return g;
}

// Every node's place comes from its parent's, whatever the file order and however long the
// chain; a node hierarchy with a cycle, or a node with two parents, is an error naming the file.
// (Were each node to walk up to its root, a chain of 80,000 nodes would take 17 to 28 s to load.)
TEST(HostileModels, LongChainsOfNodesPoseFromTheirParentsAndCyclesAreRefused) {
  const fs::path dir = tempDir();
  const int n = 5000;
  const std::string file = writeBytes(dir / "chain.glb", pack(chain(n)));
  auto data = rl::LoadModelData(file);
  ASSERT_TRUE(data) << data.error().Text();
  ASSERT_EQ(data->model.meshes.size(), 1u);
  const std::vector<float>& v = data->model.meshes[0].vertices;
  EXPECT_EQ((std::vector<float>{v[0], v[1], v[3], v[4], v[7]}),
            (std::vector<float>{0, float(n), 1, float(n), float(n + 1)}));
  const std::vector<rl::BoneInfo>& bones = data->model.skeleton.bones;
  ASSERT_EQ(bones.size(), 2u);
  EXPECT_EQ(bones[0].parent, -1);
  EXPECT_EQ(bones[1].parent, 0);  // the nearest joint above, 4,998 nodes up
  auto clips = rl::LoadModelAnimationsData(file);
  ASSERT_TRUE(clips) << clips.error().Text();
  ASSERT_EQ(clips->size(), 1u);
  const rl::ModelAnimation& clip = (*clips)[0];
  ASSERT_EQ(clip.keyframeCount, 61);
  EXPECT_FLOAT_EQ(clip.keyframePoses[0][1].translation.y, float(n));
  EXPECT_FLOAT_EQ(clip.keyframePoses[60][1].translation.y, float(n + 1));

  struct Case {
    std::string name;
    std::function<void(json&)> tweak;  // on the chain's nodes
    std::string says;
  } cases[] = {
      {"the root a child of the deepest node", [](json& nodes) { nodes[0]["children"] = {nodes.size() - 1}; },
       "the node hierarchy has a cycle"},
      {"a cycle of two beside the chain",
       [](json& nodes) {
         nodes.push_back({{"children", {nodes.size() + 1}}});
         nodes.push_back({{"children", {nodes.size() - 1}}});
       },
       "the node hierarchy has a cycle"},
      {"a chain hanging from a cycle of two",
       [](json& nodes) {
         nodes.push_back({{"children", {nodes.size() - 1, nodes.size() + 1}}});
         nodes.push_back({{"children", {nodes.size() - 1}}});
       },
       "the node hierarchy has a cycle"},
      {"the root its own child", [](json& nodes) { nodes[49]["children"].push_back(49); },
       "node 49 has more than one parent"},
      {"a node with two parents", [](json& nodes) { nodes[9]["children"].push_back(3); },
       "node 3 has more than one parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g = chain(50);
    c.tweak(g.doc["nodes"]);
    const std::string bad = writeBytes(dir / "cycle.glb", pack(g));
    for (bool clipsToo : {false, true}) {
      const std::string text =
          clipsToo ? rl::LoadModelAnimationsData(bad).error().Text() : rl::LoadModelData(bad).error().Text();
      EXPECT_EQ(text.rfind(bad + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
  }

  // The skin's and the clip's own rules, on a chain of 300.
  auto setFloats = [](Glb& g, size_t view, std::initializer_list<float> v) {
    size_t at = g.doc["bufferViews"][view]["byteOffset"].get<size_t>();
    for (float f : v) std::memcpy(g.bin.data() + std::exchange(at, at + 4), &f, 4);
  };
  auto joints = [](int count) {
    json j = json::array();
    for (int i = 0; i < count; ++i) j.push_back(299 - i);
    return j;
  };
  struct GlbCase {
    std::string name;
    std::function<void(Glb&)> tweak;
    std::string says;  // in the model's or the clips' error; "" when both load
  } skinCases[] = {
      {"256 joints", [&](Glb& g) { g.doc["skins"][0]["joints"] = joints(256); }, ""},
      {"257 joints", [&](Glb& g) { g.doc["skins"][0]["joints"] = joints(257); },
       "the skin has 257 joints; at most 256 are supported"},
      {"a joint listed twice",
       [](Glb& g) {
         g.doc["skins"][0]["joints"] = {299, 0, 299};
       },
       "node 299 is listed twice as a skin joint"},
      {"key times that go back",
       [&](Glb& g) {
         setFloats(g, 5, {1, 0});
       },
       "key times do not increase"},
      {"more outputs than keys", [](Glb& g) { g.doc["accessors"][4]["count"] = 1; },
       "has 2 outputs for 1 keys"},
      {"a clip a second longer than an hour",
       [&](Glb& g) {
         setFloats(g, 5, {0, 3601});
       },
       "lasts 3601 s; at most 3600 s is supported"},
  };
  for (const GlbCase& c : skinCases) {
    SCOPED_TRACE(c.name);
    Glb g = chain(300);
    c.tweak(g);
    const std::string bad = writeBytes(dir / "skin.glb", pack(g));
    auto model = rl::LoadModelData(bad);
    auto clips = rl::LoadModelAnimationsData(bad);
    const std::string text = !model ? model.error().Text() : !clips ? clips.error().Text() : "";
    if (c.says.empty()) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(text.rfind(bad + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
  }
}

// Each keyframe of a clip walks every node of its file twice and samples every channel: a file's
// clips together may cost StartupBudget::FileSampledTransforms such node transforms, posed nodes
// or not (a character with a million empty nodes beside its skeleton is refused, not sampled for
// minutes).
TEST(HostileModels, TheClipsOfAFileSampleABoundedNumberOfTransforms) {
  static_assert(rl::StartupBudget::FileSampledTransforms == 2'000'000);
  const fs::path dir = tempDir();
  // Clips "a", "b", ... of the given keyframe counts (key times 0 and (count − 1) / 60 s), over a
  // chain of `length` nodes followed by `empty` nodes that are no joint and no joint's ancestor.
  auto clips = [](std::initializer_list<int> keyframes, int length = 312, int empty = 0) {
    Glb g = chain(length);
    for (int i = 0; i < empty; ++i) g.doc["nodes"].push_back(json::object());
    json anims = json::array();
    for (int count : keyframes) {
      const size_t at = g.bin.size();
      appendFloats(g.bin, {0, float(count - 1) / 60});
      g.doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", 8}});
      g.doc["accessors"].push_back({{"bufferView", g.doc["bufferViews"].size() - 1},
                                    {"componentType", 5126},
                                    {"count", 2},
                                    {"type", "SCALAR"}});
      const json sampler = {{"input", g.doc["accessors"].size() - 1}, {"output", 5}};
      const json channel = {{"sampler", 0}, {"target", {{"node", length - 1}, {"path", "translation"}}}};
      anims.push_back({{"name", std::string(1, char('a' + anims.size()))},
                       {"samplers", json::array({sampler})},
                       {"channels", json::array({channel})}});
    }
    g.doc["animations"] = anims;
    g.doc["buffers"][0]["byteLength"] = g.bin.size();
    return g;
  };
  // 312 nodes walked twice and one channel: 625 transforms a keyframe, 3,200 keyframes fill the bound.
  const std::string refused =
      "brings the file's clips to {} sampled node transforms ({} keyframes × (2 × {} nodes + 1 channels) "
      "for this clip); at most 2000000 are supported";
  struct Case {
    std::string name;
    Glb glb;
    std::string says;  // after the file's name; "" when the clips load
  } cases[] = {
      {"one clip at the bound", clips({3200}), ""},
      {"one clip a keyframe past it", clips({3201}),
       "animation 0 (\"a\") " + fmt::format(fmt::runtime(refused), 2000625, 3201, 312)},
      {"two clips at the bound", clips({1600, 1600}), ""},
      {"two clips a keyframe past it", clips({1600, 1601}),
       "animation 1 (\"b\") " + fmt::format(fmt::runtime(refused), 2000625, 1601, 312)},
      {"a two-node skeleton beside empty nodes, at the bound", clips({3200}, 2, 310), ""},
      {"one empty node more", clips({3200}, 2, 311),
       "animation 0 (\"a\") " + fmt::format(fmt::runtime(refused), 2006400, 3200, 313)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = writeBytes(dir / "clips.glb", pack(c.glb));
    auto loaded = rl::LoadModelAnimationsData(file);
    if (c.says.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().Text();
      int keyframes = 0;
      for (const rl::ModelAnimation& clip : *loaded) keyframes += clip.keyframeCount;
      EXPECT_EQ(keyframes, 3200);
    } else {
      EXPECT_EQ(loaded ? std::string("the clips load") : loaded.error().Text(), file + ": " + c.says);
    }
  }
}

// Buffers and images by URI: data URIs and files inside the model's folder are read; a URI that
// leaves the folder is refused (the buffer's as an error naming the file, the image's as a missing
// image), even where the file it names exists; a sparse accessor is an error saying so.
TEST(HostileModels, UrisReadOnlyInsideTheModelsFolderAndSparseAccessorsRefused) {
  const fs::path root = tempDir() / "uris";
  const fs::path dir = root / "models";
  fs::create_directories(dir / "sub");
  const Glb base = texturedTriangle();
  const Bytes png = pngBytes(2, 2, 3);
  writeBytes(root / "outside.bin", base.bin);
  writeBytes(dir / "in side.bin", base.bin);
  writeBytes(root / "outside.png", png);
  writeBytes(dir / "sub" / "tex.png", png);
  // Links inside the folder: to files and a folder outside it, and to a file inside it.
  fs::create_symlink(root / "outside.bin", dir / "link.bin");
  fs::create_symlink(root, dir / "up");
  fs::create_symlink("/etc/passwd", dir / "passwd");
  fs::create_symlink(root / "outside.png", dir / "sub" / "link.png");
  fs::create_symlink("in side.bin", dir / "alias.bin");
  fs::create_symlink(dir, root / "linked");
  // A folder beside the model's whose name begins with the model folder's name.
  fs::create_directories(root / "models2");
  writeBytes(root / "models2" / "twin.bin", base.bin);
  fs::create_symlink(root / "models2" / "twin.bin", dir / "twin.bin");
  auto externalBuffer = [](const std::string& uri) {
    return [uri](Glb& g) {
      g.doc["buffers"][0]["uri"] = uri;
      g.bin.clear();
    };
  };
  auto imageUri = [](const std::string& uri) {
    return [uri](Glb& g) {
      g.doc["images"][0].erase("bufferView");
      g.doc["images"][0]["uri"] = uri;
    };
  };
  // The buffer as a data URI: its bytes padded with zeros to a length of 3n + `extra`, the base64
  // text then changed by `edit`.
  auto dataBuffer = [&](size_t extra, std::function<void(std::string&)> edit) {
    Bytes bytes = base.bin;
    while (bytes.size() % 3 != extra) bytes.push_back(0);
    std::string text = base64(bytes);
    edit(text);
    return [text](Glb& g) {
      g.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + text;
      g.bin.clear();
    };
  };
  auto unpadded = [](std::string& t) { t.erase(t.find('=')); };
  struct Case {
    std::string name;
    std::function<void(Glb&)> tweak;
    std::string says;  // in the error; "" when the model loads
    size_t images;     // when it loads
  };
  const Case cases[] = {
      {"a buffer beside the model, percent-encoded", externalBuffer("in%20side.bin"), "", 1},
      {"a buffer through a link to a file beside the model", externalBuffer("alias.bin"), "", 1},
      {"a buffer through a link to a file outside the folder", externalBuffer("link.bin"),
       "leaves the model's folder", 0},
      {"a buffer through a link to a folder outside", externalBuffer("up/outside.bin"),
       "leaves the model's folder", 0},
      {"a buffer through a link to /etc/passwd", externalBuffer("passwd"), "leaves the model's folder", 0},
      {"a buffer through a link into a folder whose name begins with the model folder's",
       externalBuffer("twin.bin"), "leaves the model's folder", 0},
      {"a buffer down and up again inside the folder", externalBuffer("sub/../in%20side.bin"), "", 1},
      {"a buffer whose file is missing", externalBuffer("none.bin"), "cannot be read", 0},
      {"a data URI padded with \"==\"", dataBuffer(1, [](std::string&) {}), "", 1},
      {"a data URI padded with \"=\"", dataBuffer(2, [](std::string&) {}), "", 1},
      {"a data URI of 4n + 2 characters without padding", dataBuffer(1, unpadded), "", 1},
      {"a data URI of 4n + 3 characters without padding", dataBuffer(2, unpadded), "", 1},
      {"a data URI of 4n + 1 characters", dataBuffer(0, [](std::string& t) { t += 'Q'; }),
       "the data URI is not valid base64", 0},
      {"a data URI of 4n + 1 characters and padding", dataBuffer(0, [](std::string& t) { t += "Q=="; }),
       "the data URI is not valid base64", 0},
      {"a data URI with a character outside base64",
       dataBuffer(0, [](std::string& t) { t[t.size() / 2] = '*'; }), "the data URI is not valid base64", 0},
      {"a data URI with padding inside", dataBuffer(0, [](std::string& t) { t[t.size() / 2] = '='; }),
       "the data URI is not valid base64", 0},
      {"a buffer as a data URI",
       [&](Glb& g) {
         g.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(base.bin);
         g.bin.clear();
       },
       "", 1},
      {"a buffer one folder up", externalBuffer("../outside.bin"), "leaves the model's folder", 0},
      {"a buffer up through a subfolder", externalBuffer("sub/../../outside.bin"),
       "leaves the model's folder", 0},
      {"a buffer by absolute path", externalBuffer((root / "outside.bin").string()),
       "leaves the model's folder", 0},
      {"a buffer by file URL", externalBuffer("file://" + (root / "outside.bin").string()),
       "leaves the model's folder", 0},
      {"a data URI that is not base64", externalBuffer("data:application/octet-stream,abc"), "base64", 0},
      {"an image in a subfolder", imageUri("sub/tex.png"), "", 1},
      {"an image as a data URI", imageUri("data:image/png;base64," + base64(png)), "", 1},
      {"an image one folder up", imageUri("../outside.png"), "", 0},
      {"an image by absolute path", imageUri((root / "outside.png").string()), "", 0},
      {"an image through a link to a file outside the folder", imageUri("sub/link.png"), "", 0},
      {"a sparse accessor",
       [](Glb& g) {
         g.doc["accessors"][0]["sparse"] = {{"count", 1},
                                            {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
                                            {"values", {{"bufferView", 0}}}};
       },
       "uses a sparse accessor, which is not supported", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g = base;
    c.tweak(g);
    const std::string file = writeBytes(dir / "case.glb", pack(g));
    auto data = rl::LoadModelData(file);
    if (c.says.empty()) {
      ASSERT_TRUE(data) << data.error().Text();
      EXPECT_EQ(data->images.size(), c.images);
      ASSERT_EQ(data->model.meshes.size(), 1u);
      EXPECT_EQ(data->model.meshes[0].vertices[3], 1.0f);  // the second vertex's x, from the buffer
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error().Text().rfind(file + ": ", 0), 0u) << data.error().Text();
      EXPECT_NE(data.error().Text().find(c.says), std::string::npos) << data.error().Text();
    }
  }
  // The same in a .gltf text file with its buffer beside it.
  Glb g = base;
  externalBuffer("in%20side.bin")(g);
  g.doc["images"][0]["uri"] = "sub/tex.png";
  g.doc["images"][0].erase("bufferView");
  const std::string text = (dir / "model.gltf").string();
  std::ofstream(text, std::ios::trunc) << g.doc.dump();
  auto data = rl::LoadModelData(text);
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->images.size(), 1u);
  // The same file read through a link to its folder: its folder is where the link leads.
  data = rl::LoadModelData((root / "linked" / "model.gltf").string());
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->images.size(), 1u);
  // The same file by its bare name, its folder the working folder: the buffer and the image beside
  // it are read, and a buffer above it is still refused.
  Glb up = base;
  externalBuffer("../outside.bin")(up);
  std::ofstream(dir / "up.gltf", std::ios::trunc) << up.doc.dump();
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  data = rl::LoadModelData("model.gltf");
  auto above = rl::LoadModelData("up.gltf");
  fs::current_path(before);
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->images.size(), 1u);
  ASSERT_EQ(data->model.meshes.size(), 1u);
  EXPECT_EQ(data->model.meshes[0].vertices[3], 1.0f);  // from the buffer
  ASSERT_FALSE(above);
  EXPECT_EQ(above.error().Text(),
            "up.gltf: buffer 0 \"../outside.bin\" cannot be read: the URI leaves the model's folder");
}

// Texture coordinates in each component type a file may use for them, normalised or not, read
// to the same floats.
TEST(HostileModels, TexcoordsReadInEveryComponentType) {
  const fs::path dir = tempDir();
  struct Case {
    int componentType;
    bool normalized;
    Bytes bytes;  // the second vertex's u, v come second
    float u, v;
  } cases[] = {
      {5121, true, {0, 0, 255, 51, 0, 0}, 1.0f, 0.2f},
      {5123, true, {0, 0, 0, 0, 255, 255, 0, 128, 0, 0, 0, 0}, 1.0f, 32768 / 65535.0f},
      {5120, true, {0, 0, 127, 0x81, 0, 0}, 1.0f, -1.0f},
      {5122, true, {0, 0, 0, 0, 0xff, 0x3f, 0x01, 0x80, 0, 0, 0, 0}, 16383 / 32767.0f, -1.0f},
      {5121, false, {0, 0, 3, 7, 0, 0}, 3.0f, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.componentType) + (c.normalized ? " normalized" : ""));
    Glb g = texturedTriangle();
    std::copy(c.bytes.begin(), c.bytes.end(), g.bin.begin() + 72);
    g.doc["accessors"][2]["componentType"] = c.componentType;
    g.doc["accessors"][2]["normalized"] = c.normalized;
    const std::string file = writeBytes(dir / "uv.glb", pack(g));
    auto data = rl::LoadModelData(file);
    ASSERT_TRUE(data) << data.error().Text();
    const std::vector<float>& uv = data->model.meshes[0].texcoords;
    ASSERT_EQ(uv.size(), 6u);
    EXPECT_FLOAT_EQ(uv[2], c.u);
    EXPECT_FLOAT_EQ(uv[3], c.v);
  }
  // An accessor starting inside a view shared with another, with the view's stride: the normals'
  // y and z (0, 1) as texture coordinates.
  Glb g = texturedTriangle();
  g.doc["accessors"][2]["bufferView"] = 1;
  g.doc["accessors"][2]["byteOffset"] = 4;
  g.doc["bufferViews"][1]["byteStride"] = 12;
  auto data = rl::LoadModelData(writeBytes(dir / "shared.glb", pack(g)));
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->model.meshes[0].texcoords, (std::vector<float>{0, 1, 0, 1, 0, 1}));
}

// A file over the loaders' bound is refused before it is read (a sparse file takes no disk).
TEST(HostileModels, AFileOverTheBoundIsRefusedNamingIt) {
  const std::string file = (tempDir() / "huge.glb").string();
  writeBytes(file, pack(texturedTriangle()));
  fs::resize_file(file, (std::uint64_t{256} << 20) + 1);
  for (bool clips : {false, true}) {
    SCOPED_TRACE(clips ? "clips" : "model");
    const std::string text =
        clips ? rl::LoadModelAnimationsData(file).error().Text() : rl::LoadModelData(file).error().Text();
    EXPECT_EQ(text, file + ": the file is larger than 268435456 bytes, the most a loader reads");
  }
  fs::remove(file);
}

// Every loader reads its file through korrin's bounded reader and gives the reader's own text: the
// reader's table of unreadable files, through each entry point and a glTF's external buffer.
TEST(HostileModels, UnreadableFilesGiveTheReadersTextThroughEveryLoader) {
  const fs::path root = fs::canonical(tempDir()) / "unreadable";
  auto textOf = [](const auto& result) { return result ? std::string() : result.error().Text(); };
  struct Loader {
    std::string name, ext;
    std::function<std::string(const std::string&)> error;
  };
  const Loader loaders[] = {
      {"glb model", ".glb", [&](const std::string& f) { return textOf(rl::LoadModelData(f)); }},
      {"glb clips", ".glb", [&](const std::string& f) { return textOf(rl::LoadModelAnimationsData(f)); }},
      {"gltf model", ".gltf", [&](const std::string& f) { return textOf(rl::LoadModelData(f)); }},
      {"obj model", ".obj", [&](const std::string& f) { return textOf(rl::LoadModelData(f)); }},
      {"image", ".png", [&](const std::string& f) { return textOf(rl::LoadImageData(f)); }},
      // raylib's form, behind textures: an empty image after one warning with the reader's text.
      {"image, raylib's form", ".png",
       [&](const std::string& f) {
         testing::internal::CaptureStderr();
         const rl::Image img = rl::LoadImage(f.c_str());
         std::string said = testing::internal::GetCapturedStderr();
         const std::string head = "WARNING: image: ";
         if (!img.data.empty() || !said.starts_with(head) || !said.ends_with("\n")) return "said " + said;
         return said.substr(head.size(), said.size() - head.size() - 1);
       }},
  };
  for (const Loader& l : loaders) {
    const fs::path dir = root / l.name;
    for (const auto& c : read_file_cases::Make(dir, l.ext)) {
      SCOPED_TRACE(l.name + ": " + c.name);
      const std::string file = (dir / c.name).string();
      // Images are read under their own, lower bound (the image budget); the text is the reader's.
      std::string want = c.error;
      if (l.ext == ".png" && c.name == "huge.png")
        want = file + fmt::format(": the file is larger than {} bytes, the most a loader reads",
                                  rl::ImageBudget::FileBytes);
      EXPECT_EQ(read_file_cases::WithoutWaiting(file, [&] { return l.error(file); }), want);
    }
  }
  const fs::path dir = root / "buffer";
  for (const auto& c : read_file_cases::Make(dir, ".bin")) {
    SCOPED_TRACE("buffer: " + c.name);
    Glb g = texturedTriangle();
    g.doc["buffers"][0]["uri"] = c.name;
    g.bin.clear();
    const std::string model = writeBytes(dir / "model.glb", pack(g));
    // The link to /dev/zero is refused before any read: it leads out of the model's folder.
    const std::string why = c.name == "zero.bin" ? "the URI leaves the model's folder" : c.error;
    EXPECT_EQ(read_file_cases::WithoutWaiting(dir / c.name, [&] { return textOf(rl::LoadModelData(model)); }),
              model + ": buffer 0 \"" + c.name + "\" cannot be read: " + why);
  }
  fs::remove_all(root);
}

TEST(HostileModels, ObjMaterialFilesAndTexturesAreReadOnlyFromRegularFiles) {
  const fs::path dir = tempDir() / "obj";
  fs::create_directories(dir);
  std::ofstream(dir / "tex.mtl") << "newmtl red\nKd 1 0 0\nmap_Kd /dev/zero\n";
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    std::string name, text;
    int materials;  // glTF-style count: the default plus those read
  } cases[] = {
      {"mtllib /dev/zero", "mtllib /dev/zero\n" + tri + "f 1 2 3\n", 1},
      {"mtllib a folder", "mtllib .\n" + tri + "f 1 2 3\n", 1},
      {"map_Kd /dev/zero", "mtllib tex.mtl\n" + tri + "usemtl red\nf 1 2 3\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir / "m.obj").string();
    std::ofstream(file, std::ios::trunc) << c.text;
    auto data = rl::LoadModelData(file);
    ASSERT_TRUE(data) << data.error().Text();
    EXPECT_EQ(int(data->model.materials.size()), c.materials);
    EXPECT_TRUE(data->images.empty());
  }
  EXPECT_EQ(rl::LoadModelData("/dev/zero.obj").error().Text(), "/dev/zero.obj: No such file or directory");
  fs::create_directories(dir / "folder.obj");
  EXPECT_EQ(rl::LoadModelData((dir / "folder.obj").string()).error().Text(),
            (dir / "folder.obj").string() + ": Is a directory");
}

// A PNG whose header claims another size; a size past the budget is refused before the header's
// CRC is checked, so the header alone changes (a size within it fails on the CRC or the data).
Bytes pngClaiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = pngBytes(4, 4, 4);
  for (int i = 0; i < 4; ++i) {
    b[16 + size_t(i)] = static_cast<unsigned char>(w >> (24 - 8 * i));
    b[20 + size_t(i)] = static_cast<unsigned char>(h >> (24 - 8 * i));
  }
  return b;
}

TEST(HostileImages, SizesAreBoundedBeforeDecoding) {
  const fs::path dir = tempDir();
  const std::string limit = "at most 8192×8192 are supported";
  struct Case {
    std::uint32_t w, h;
    bool refusedBySize;
  } cases[] = {{12000, 12000, true}, {8193, 1, true}, {1, 8193, true}, {8192, 1, false}, {1, 8192, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}×{}", c.w, c.h));
    const std::string file = writeBytes(dir / "claims.png", pngClaiming(c.w, c.h));
    auto img = rl::LoadImageData(file);
    ASSERT_FALSE(img);  // the data is for 4×4 pixels either way
    EXPECT_EQ(img.error().Text().rfind(file + ": ", 0), 0u) << img.error().Text();
    EXPECT_EQ(img.error().Text().find(limit) != std::string::npos, c.refusedBySize) << img.error().Text();
  }
  EXPECT_EQ(rl::LoadImageData("/dev/zero").error().Text(), "/dev/zero: not a regular file");
  // raylib's form, from memory, goes through the same decoder and keeps the bound.
  const Bytes huge = pngClaiming(12000, 12000);
  EXPECT_TRUE(rl::LoadImageFromMemory(".png", huge.data(), int(huge.size())).data.empty());
}

TEST(HostileSounds, ASoundLongerThanTheBoundIsRefusedNamingTheFileAndTheLimit) {
  // Ten minutes at 48 kHz and one frame more, as silence at 8 kHz: FLAC keeps it small.
  constexpr sf_count_t kFrames = sf_count_t{48000} * 600 + 1;
  const std::string file = (tempDir() / "silence.flac").string();
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const std::vector<short> zeros(1 << 20, 0);
  for (sf_count_t done = 0; done < kFrames;) {
    const sf_count_t n = std::min<sf_count_t>(sf_count_t(zeros.size()), kFrames - done);
    ASSERT_EQ(sf_writef_short(f, zeros.data(), n), n);
    done += n;
  }
  sf_close(f);
  testing::internal::CaptureStderr();
  rl::Sound s = rl::LoadSound(file.c_str());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(rl::IsSoundValid(s));
  EXPECT_NE(said.find(file + ": the sound is longer than 28800000 frames"), std::string::npos) << said;
  rl::UnloadSound(s);
}

// ---- Mutations ----------------------------------------------------------------------------------

// Applies one random byte-level change: flips, an interesting 32-bit value, a truncation or a
// splice of one stretch of the file over another.
Bytes mutateBytes(const Bytes& in, std::mt19937& rng, std::string& how) {
  Bytes b = in;
  auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  switch (rng() % 4) {
    case 0: {
      const int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) b[at(b.size())] = static_cast<unsigned char>(rng());
      how = fmt::format("{} random bytes", flips);
      break;
    }
    case 1: {
      static constexpr std::uint32_t kValues[] = {0,      1,          0x7F,       0x80,       0xFF,
                                                  0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000};
      const std::uint32_t v = kValues[rng() % std::size(kValues)];
      const size_t p = at(b.size() > 4 ? b.size() - 4 : 1) & ~size_t(3);
      std::memcpy(b.data() + p, &v, std::min<size_t>(4, b.size() - p));
      how = fmt::format("{:#x} at {}", v, p);
      break;
    }
    case 2: {
      b.resize(at(b.size()));
      how = fmt::format("cut to {}", b.size());
      break;
    }
    default: {
      const size_t from = at(b.size()), to = at(b.size());
      const size_t n = std::min({size_t(1) + rng() % 256, b.size() - from, b.size() - to});
      std::memmove(b.data() + to, in.data() + from, n);
      how = fmt::format("{} bytes from {} to {}", n, from, to);
      break;
    }
  }
  return b;
}

// Every number or string in a JSON tree, as pointers for changing one.
void leaves(json& j, std::vector<json*>& out) {
  if (j.is_object() || j.is_array()) {
    for (auto& v : j) leaves(v, out);
  } else {
    out.push_back(&j);
  }
}

// Sets one value of the GLB's JSON to a hostile one and packs the file again.
Bytes mutateJson(const Glb& in, std::mt19937& rng, std::string& how) {
  Glb g = in;
  std::vector<json*> all;
  leaves(g.doc, all);
  json* leaf = all[rng() % all.size()];
  static const json kValues[] = {
      0,     -1,   1,   255,         65535, 2147483647, 4294967296ull, 9223372036854775807ull,
      1e300, -0.5, ".", "/dev/zero", "",    nullptr,    json::array(), json::object()};
  const json& v = kValues[rng() % std::size(kValues)];
  how = fmt::format("a leaf {} set to {}", leaf->dump().substr(0, 40), v.dump());
  *leaf = v;
  return pack(g);
}

TEST(Mutation, MutatedModelsImagesAndSoundsNeverCrashAndFailNamingTheFile) {
  const fs::path dir = tempDir() / "mutants";
  fs::create_directories(dir);
  std::mt19937 rng(15);

  struct Seed {
    std::string name;
    Bytes bytes;
    int count;
  };
  std::vector<Seed> models;
  for (const char* name : {"greenman_hat.glb", "greenman_sword.glb"})
    models.push_back({name, readBytes(fs::path(RL_TESTDATA) / name), 500});
  models.push_back({"strip.glb", readBytes(fixture::WriteStrip((tempDir() / "strip.glb").string())), 500});
  models.push_back({"triangle.glb", pack(texturedTriangle()), 700});
  // The large figure costs tens of milliseconds a load: a few mutants only.
  const fs::path robot = fs::path(RL_SHARED_TESTDATA) / "gltf" / "robot.glb";
  if (fs::exists(robot)) models.push_back({"robot.glb", readBytes(robot), 12});
  std::vector<Seed> images = {{"grey.png", pngBytes(7, 5, 1), 150},
                              {"rgb.png", pngBytes(16, 16, 3), 150},
                              {"rgba.png", pngBytes(33, 9, 4), 150}};

  auto soundSeed = [&](const std::string& name, int format, int frames) {
    const std::string path = (tempDir() / name).string();
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[size_t(i)] = short((i * 523) % 20000 - 10000);
    sf_writef_short(f, samples.data(), frames);
    sf_close(f);
    return readBytes(path);
  };
  std::vector<Seed> sounds = {
      {"tone.wav", soundSeed("tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2000), 120},
      {"tone.ogg", soundSeed("tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 4000), 120},
      {"tone.flac", soundSeed("tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2000), 60}};

  // Each mutant gets a fresh name and is removed once loaded: rewriting one file in place makes the
  // file system flush it to disk every time, which costs more than all the loading.
  auto mutantName = [&](const std::string& seed, int i) {
    return (dir / (std::to_string(i) + "-" + seed)).string();
  };
  int loads = 0, failuresNamed = 0;
  std::vector<std::string> wrong;
  auto note = [&](const std::string& bad, const std::string& seed, const std::string& how) {
    ++loads;
    if (!bad.empty() && wrong.size() < 8) wrong.push_back(seed + " (" + how + "): " + bad);
  };
  {
    QuietStderr quiet;
    for (const Seed& s : models) {
      const std::optional<Glb> glb = s.bytes.size() < 400000 ? unpack(s.bytes) : std::nullopt;
      for (int i = 0; i < s.count; ++i) {
        const std::string file = mutantName(s.name, i);
        std::string how;
        writeBytes(file, glb && i % 3 == 0 ? mutateJson(*glb, rng, how) : mutateBytes(s.bytes, rng, how));
        std::string bad;
        try {
          bool failed = false;
          bad = loadModelFile(file, failed);
          failuresNamed += failed ? 1 : 0;
        } catch (const std::exception& e) {
          bad = std::string("threw ") + e.what();
        }
        note(bad, s.name, how);
        fs::remove(file);
      }
    }
    for (const Seed& s : images) {
      for (int i = 0; i < s.count; ++i) {
        const std::string file = mutantName(s.name, i);
        std::string how;
        writeBytes(file, mutateBytes(s.bytes, rng, how));
        note(checkNamed(rl::LoadImageData(file), file), s.name, how);
        fs::remove(file);
      }
    }
    for (const Seed& s : sounds) {
      for (int i = 0; i < s.count; ++i) {
        const std::string file = mutantName(s.name, i);
        std::string how;
        writeBytes(file, mutateBytes(s.bytes, rng, how));
        rl::Sound sound = rl::LoadSound(file.c_str());
        rl::UnloadSound(sound);
        note("", s.name, how);
        fs::remove(file);
      }
    }
  }
  for (const std::string& w : wrong) ADD_FAILURE() << w;
  EXPECT_GT(loads, 2500);
  EXPECT_GT(failuresNamed, 100);  // the mutants do reach the loaders' errors
}

}  // namespace

namespace {

// A PNG whose header is whole and whose image data is damaged (a byte of the first IDAT's data
// flipped): it passes every check made before decoding and fails to decode.
Bytes damagedPng() {
  Bytes png = pngBytes(2, 2, 3);
  png[8 + 25 + 8 + 2] ^= 0xFF;
  return png;
}

// A PNG of w×h pixels of one colour with `channels` channels, made by the platform's own writer.
Bytes flatPng(int w, int h, int channels) {
  static constexpr int kFormats[] = {0, rl::PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, 0, 0,
                                     rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  rl::Image img{Bytes(size_t(w) * size_t(h) * size_t(channels), 200), w, h, 1, kFormats[channels]};
  const fs::path p = tempDir() / "flat.png";
  EXPECT_TRUE(rl::ExportImage(img, p.c_str()).has_value());
  return readBytes(p);
}

}  // namespace

// The images of one model together stay within ModelDecodedBytes: four full-size images fill it
// exactly and are kept; a fifth of one grey pixel, one byte past, is refused from its header
// with one line naming it and the limit, and its material keeps its colour.
TEST(HostileModels, AModelsImagesTogetherStayWithinTheirBudget) {
  static_assert(rl::ImageBudget::ModelDecodedBytes == 4 * rl::ImageBudget::DecodedBytes);
  Glb g = texturedTriangle();
  const std::vector<Bytes> pngs = {flatPng(2048, 2048, 4), flatPng(2048, 2048, 4), flatPng(2048, 2048, 4),
                                   flatPng(2048, 2048, 4), flatPng(1, 1, 1)};
  g.doc["materials"] = json::array();
  g.doc["textures"] = json::array();
  g.doc["images"] = json::array();
  json prims = json::array();
  for (size_t i = 0; i < pngs.size(); ++i) {
    while (g.bin.size() % 4 != 0) g.bin.push_back(0);
    g.doc["bufferViews"].push_back(
        {{"buffer", 0}, {"byteOffset", g.bin.size()}, {"byteLength", pngs[i].size()}});
    g.bin.insert(g.bin.end(), pngs[i].begin(), pngs[i].end());
    g.doc["images"].push_back({{"bufferView", g.doc["bufferViews"].size() - 1}, {"mimeType", "image/png"}});
    g.doc["textures"].push_back({{"source", i}});
    g.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
    json prim = g.doc["meshes"][0]["primitives"][0];
    prim["material"] = i;
    prims.push_back(prim);
  }
  g.doc["meshes"][0]["primitives"] = prims;
  g.doc["buffers"][0]["byteLength"] = g.bin.size();
  const std::string file = writeBytes(tempDir() / "many_images.glb", pack(g));
  testing::internal::CaptureStderr();
  auto data = rl::LoadModelData(file);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->images.size(), 4u);
  EXPECT_EQ(said,
            "WARNING: " + file +
                " image 4: 1×1 pixels would bring the model's images to 67108865 decoded bytes; at most "
                "67108864 are decoded per model; the material keeps its colour\n");
}

// Array items and object members at every depth of a JSON value, counted as the budget counts
// them.
std::uint64_t jsonEntriesOf(const json& j) {
  if (!j.is_structured()) return 0;
  std::uint64_t n = j.size();
  for (const json& v : j) n += jsonEntriesOf(v);
  return n;
}

// The top-level member of a JSON object that holds the most entries (the first of equals), quoted,
// and its entries.
std::pair<std::string, std::uint64_t> widestMemberOf(const json& j) {
  std::pair<std::string, std::uint64_t> widest{"", 0};
  for (const auto& [name, value] : j.items()) {
    if (jsonEntriesOf(value) > widest.second) widest = {"\"" + name + "\"", jsonEntriesOf(value)};
  }
  return widest;
}

// The start-up budget holds over every file a tally is charged with, not per file: what one load of
// each kind costs, taken twice, fills each total exactly; with the total one less, the second file
// is refused before it is read, decoded, parsed or sampled, in one line naming it. Models and
// textures share the image total. A glTF file's JSON is counted before it is parsed, the refusal
// naming the top-level member that holds the most; a file loaded without a tally answers to the
// JSON total alone.
TEST(HostileModels, TheStartupBudgetHoldsOverEveryFileLoaded) {
  const fs::path dir = tempDir() / "startup";
  fs::create_directories(dir);
  const std::string a = writeBytes(dir / "a.glb", pack(texturedTriangle()));
  const std::string b = writeBytes(dir / "b.glb", pack(texturedTriangle()));
  const std::string clipsA = writeBytes(dir / "a_clips.glb", pack(chain(3)));
  const std::string clipsB = writeBytes(dir / "b_clips.glb", pack(chain(3)));
  const std::string texture = writeBytes(dir / "tone.png", pngBytes(2, 2, 3));
  const std::string damaged = writeBytes(dir / "damaged.png", damagedPng());
  // The same model as text with its buffer in a file beside it.
  Glb text = texturedTriangle();
  text.doc["buffers"][0]["uri"] = "ext.bin";
  const std::string bin = writeBytes(dir / "ext.bin", text.bin);
  const std::string gltf = (dir / "ext.gltf").string();
  std::ofstream(gltf) << text.doc.dump();
  const std::uint64_t both = fs::file_size(a) + fs::file_size(gltf) + text.bin.size();
  // A model beside a thousand empty nodes: its "nodes" holds the most entries.
  Glb emptyNodes = texturedTriangle();
  for (int i = 0; i < 1000; ++i) emptyNodes.doc["nodes"].push_back(json::object());
  const std::string nodes = writeBytes(dir / "nodes.glb", pack(emptyNodes));
  const std::uint64_t entries = jsonEntriesOf(texturedTriangle().doc);
  const std::uint64_t nodeEntries = jsonEntriesOf(emptyNodes.doc);
  // A model of two images, the second a file beside it: refused at the second, it gives back its
  // bytes, its JSON entries and its first image.
  Glb twoImages = texturedTriangle();
  twoImages.doc["images"].push_back({{"uri", "tone.png"}});
  twoImages.doc["textures"].push_back({{"source", 1}});
  twoImages.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}});
  const std::string pictures = writeBytes(dir / "pictures.glb", pack(twoImages));
  // The triangle shown by three nodes: each builds its own copy.
  Glb thrice = texturedTriangle();
  thrice.doc["nodes"] = json::parse(R"([{"mesh": 0}, {"mesh": 0}, {"mesh": 0}])");
  const std::string shown = writeBytes(dir / "thrice.glb", pack(thrice));
  ASSERT_EQ(nodeEntries, entries + 1000);
  const std::string parsed =
      "{}: its {} JSON entries ({} in {}) would bring the glTF JSON parsed at start-up to {} entries; at "
      "most {} are parsed";
  using Load = std::function<std::string(rl::LoadTally*)>;
  static constexpr auto textOf = [](const auto& result) {
    return result ? std::string() : result.error().Text();
  };
  auto model = [](const std::string& f) -> Load {
    return [f](rl::LoadTally* t) { return textOf(rl::LoadModelData(f, t)); };
  };
  auto clips = [](const std::string& f) -> Load {
    return [f](rl::LoadTally* t) { return textOf(rl::LoadModelAnimationsData(f, t)); };
  };
  auto image = [](const std::string& f) -> Load {
    return [f](rl::LoadTally* t) { return textOf(rl::LoadImageData(f, t)); };
  };
  ASSERT_NE(image(damaged)(nullptr), "") << "the damaged texture decodes";
  rl::LoadTally one;  // what one model and one file's clips cost
  ASSERT_EQ(model(a)(&one), "");
  ASSERT_EQ(clips(clipsA)(&one), "");
  const std::uint64_t pixels = one.imageBytes, bytes = fs::file_size(b);
  const std::uint64_t sampled = one.sampledTransforms;
  const std::uint64_t mesh = one.meshBytes;
  ASSERT_EQ(mesh, 3u * (3 + 3 + 2) * 4 + 3 * 2);  // positions, normals, texture coordinates; indices
  ASSERT_EQ(pixels, 2u * 2 * 3);
  ASSERT_EQ(sampled, 61u * (2 * 3 + 1));  // 61 keyframes over 3 nodes and one channel
  const std::string images =
      b +
      " image 0: 2×2 pixels would bring the images decoded at start-up to 24 bytes; at most 23 are decoded";
  // The totals: what a test sets, and what is spent of it.
  enum Total { kImages, kRead, kSampled, kEntries, kMeshes };
  std::uint64_t rl::LoadTally::*const limits[] = {
      &rl::LoadTally::maxImageBytes, &rl::LoadTally::maxReadBytes, &rl::LoadTally::maxSampledTransforms,
      &rl::LoadTally::maxJsonEntries, &rl::LoadTally::maxMeshBytes};
  std::uint64_t rl::LoadTally::*const spent[] = {&rl::LoadTally::imageBytes, &rl::LoadTally::readBytes,
                                                 &rl::LoadTally::sampledTransforms,
                                                 &rl::LoadTally::jsonEntries, &rl::LoadTally::meshBytes};
  struct Case {
    std::string name;
    Total total;
    std::uint64_t limit;
    std::vector<Load> loads;
    std::string error;  // of the last load; "" when all load
  } cases[] = {
      {"images of two models at the total", kImages, 2 * pixels, {model(a), model(b)}, ""},
      {"images of two models one byte past", kImages, 2 * pixels - 1, {model(a), model(b)}, images},
      {"a texture and a model's image one byte past",
       kImages,
       2 * pixels - 1,
       {image(texture), model(b)},
       images},
      {"a texture that fails to decode keeps no charge for its pixels",
       kImages,
       2 * pixels,
       {model(a), image(damaged)},
       textOf(rl::LoadImageData(damaged))},
      {"two files read at the total", kRead, 2 * bytes, {model(a), model(b)}, ""},
      {"two files read one byte past",
       kRead,
       2 * bytes - 1,
       {model(a), model(b)},
       fmt::format("{}: its {} bytes would bring the files read at start-up to {} bytes; at most {} are read",
                   b, bytes, 2 * bytes, 2 * bytes - 1)},
      {"a model's buffer file one byte past",
       kRead,
       both - 1,
       {model(a), model(gltf)},
       fmt::format(
           "{}: buffer 0: {}: its {} bytes would bring the files read at start-up to {} bytes; at most "
           "{} are read",
           gltf, fs::canonical(bin).string(), text.bin.size(), both, both - 1)},
      {"a model refused at its second image",
       kImages,
       2 * pixels - 1,
       {model(pictures)},
       pictures + " image 1: 2×2 pixels would bring the images decoded at start-up to 24 bytes; at most 23 "
                  "are decoded"},
      {"the meshes of two models at the total", kMeshes, 2 * mesh, {model(a), model(b)}, ""},
      {"the meshes of two models one byte past",
       kMeshes,
       2 * mesh - 1,
       {model(a), model(b)},
       // The line names the model that built the most before it.
       fmt::format("{}: the meshes of its 1 node would bring the meshes built at start-up to {} bytes; at "
                   "most {} are built, {} of them by {}",
                   b, 2 * mesh, 2 * mesh - 1, mesh, a)},
      {"a mesh shown by three nodes at the total", kMeshes, 3 * mesh, {model(shown)}, ""},
      {"a mesh shown by three nodes one byte past",
       kMeshes,
       3 * mesh - 1,
       {model(shown)},
       fmt::format("{}: the meshes of its 3 nodes would bring the meshes built at start-up to {} bytes; at "
                   "most {} are built",
                   shown, 3 * mesh, 3 * mesh - 1)},
      {"the clips of two files at the total", kSampled, 2 * sampled, {clips(clipsA), clips(clipsB)}, ""},
      {"the clips of two files one past",
       kSampled,
       2 * sampled - 1,
       {clips(clipsA), clips(clipsB)},
       fmt::format("{}: animation 0 (\"\") would bring the clips sampled at start-up to {} node transforms; "
                   "at most {} are sampled",
                   clipsB, 2 * sampled, 2 * sampled - 1)},
      {"the JSON of two files at the total", kEntries, 2 * entries, {model(a), model(b)}, ""},
      {"the JSON of two files one entry past",
       kEntries,
       2 * entries - 1,
       {model(a), model(b)},
       fmt::format(fmt::runtime(parsed), b, entries, widestMemberOf(texturedTriangle().doc).second,
                   widestMemberOf(texturedTriangle().doc).first, 2 * entries, 2 * entries - 1)},
      {"a thousand empty nodes at the total", kEntries, nodeEntries, {model(nodes)}, ""},
      {"a thousand empty nodes one entry past",
       kEntries,
       nodeEntries - 1,
       {model(nodes)},
       fmt::format(fmt::runtime(parsed), nodes, nodeEntries, 1002, "\"nodes\"", nodeEntries,
                   nodeEntries - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rl::LoadTally tally;
    tally.*limits[c.total] = c.limit;
    for (size_t i = 0; i + 1 < c.loads.size(); ++i) ASSERT_EQ(c.loads[i](&tally), "");
    const rl::LoadTally before = tally;
    EXPECT_EQ(c.loads.back()(&tally), c.error);
    // A refused load gives back all it charged, of every total, and leaves who spent them as they
    // were (GiveBackSince restores the whole tally); a file that loads is charged all it cost.
    if (c.error.empty()) {
      EXPECT_EQ(tally.*spent[c.total], c.limit);
      continue;
    }
    for (auto total : spent) EXPECT_EQ(tally.*total, before.*total);
    EXPECT_TRUE(tally == before);
  }
  // A model refused after its file was parsed gives the parse back, and its clips, read next from the
  // same file, are charged for reading and parsing it again.
  rl::LoadTally refused{.maxMeshBytes = 0};
  ASSERT_NE(model(clipsA)(&refused), "");
  EXPECT_EQ(refused.readBytes, 0u);
  ASSERT_EQ(clips(clipsA)(&refused), "");
  EXPECT_EQ(refused.readBytes, fs::file_size(clipsA));
  EXPECT_EQ(refused.jsonEntries, jsonEntriesOf(chain(3).doc));
  // Without a tally: one entry past the JSON total, in empty nodes beside the model.
  static_assert(rl::StartupBudget::JsonEntries == 1'000'000);
  std::string crowded = texturedTriangle().doc.dump();
  const std::uint64_t extra = rl::StartupBudget::JsonEntries + 1 - entries;
  std::string empties;
  for (std::uint64_t i = 0; i < extra; ++i) empties += ",{}";
  const std::string first = "\"nodes\":[{\"mesh\":0}";
  crowded.insert(crowded.find(first) + first.size(), empties);
  const std::string alone = writeBytes(dir / "alone.glb", packText(crowded, texturedTriangle().bin));
  EXPECT_EQ(model(alone)(nullptr),
            fmt::format(fmt::runtime(parsed), alone, rl::StartupBudget::JsonEntries + 1, extra + 2,
                        "\"nodes\"", rl::StartupBudget::JsonEntries + 1, rl::StartupBudget::JsonEntries));
}

// An image named by URI is read only when its file is within the image bound, checked from the
// file's size before a byte is read, and each file once however many images name it (one warning
// for a refused one; one decoded image shared by every material that shows it).
TEST(HostileModels, ImagesNamedByUriAreReadOncePerFileWithinTheImageBound) {
  const fs::path dir = tempDir() / "uri_images";
  fs::create_directories(dir);
  {
    std::ofstream big(dir / "big.png", std::ios::binary | std::ios::trunc);
    const Bytes png = pngBytes(2, 2, 3);
    big.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  fs::resize_file(dir / "big.png", rl::ImageBudget::FileBytes + 1);  // sparse: costs no disk
  writeBytes(dir / "small.png", pngBytes(2, 2, 3));
  auto namingThrice = [&](const std::string& png) {
    Glb g = texturedTriangle();
    g.doc["images"] = json::array();
    g.doc["textures"] = json::array();
    g.doc["materials"] = json::array();
    for (const std::string& uri : {png, "./" + png, png}) {
      g.doc["images"].push_back({{"uri", uri}});
      g.doc["textures"].push_back({{"source", g.doc["images"].size() - 1}});
      g.doc["materials"].push_back(
          {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", g.doc["textures"].size() - 1}}}}}});
    }
    return writeBytes(dir / (png + ".glb"), pack(g));
  };
  const std::string real = fs::canonical(dir).string();
  for (const std::string png : {"big.png", "small.png"}) {
    SCOPED_TRACE(png);
    const std::string file = namingThrice(png);
    rl::LoadTally tally;
    testing::internal::CaptureStderr();
    auto data = rl::LoadModelData(file, &tally);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(data) << data.error().Text();
    if (png == "big.png") {
      EXPECT_EQ(said, "WARNING: " + file + ": image 0 \"big.png\" cannot be read: " + real +
                          "/big.png: the file is larger than 33554432 bytes, the most a loader reads; the "
                          "material keeps its colour\n");
      EXPECT_TRUE(data->images.empty());
      EXPECT_EQ(tally.readBytes, fs::file_size(file));
    } else {
      EXPECT_EQ(said, "");
      EXPECT_EQ(data->images.size(), 1u);
      EXPECT_EQ(data->materialImages.size(), 3u);
      EXPECT_EQ(tally.readBytes, fs::file_size(file) + fs::file_size(dir / "small.png"));
    }
  }
}

// An image whose URI names no file the loader would read is said in one warning with the reason,
// and its material keeps its colour: a URI above the folder, a link out of it, a missing file (the
// system's reason, naming the path).
TEST(HostileModels, AnImageNamingNoFileItReadsSaysWhy) {
  const fs::path dir = tempDir() / "uri_image_why";
  fs::create_directories(dir);
  writeBytes(dir.parent_path() / "outside_why.png", pngBytes(2, 2, 3));
  fs::create_symlink(dir.parent_path() / "outside_why.png", dir / "link.png");
  const struct {
    std::string uri, why;
  } cases[] = {
      {"../outside_why.png", "the URI leaves the model's folder"},
      {"link.png", "the URI leaves the model's folder"},
      {"none.png", (dir / "none.png").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    Glb g = texturedTriangle();
    g.doc["images"][0].erase("bufferView");
    g.doc["images"][0]["uri"] = c.uri;
    const std::string file = writeBytes(dir / "m.glb", pack(g));
    testing::internal::CaptureStderr();
    auto data = rl::LoadModelData(file);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(data) << data.error().Text();
    EXPECT_TRUE(data->images.empty());
    EXPECT_EQ(said, "WARNING: " + file + ": image 0 " + korrin::Quote(c.uri) + " cannot be read: " + c.why +
                        "; the material keeps its colour\n");
  }
}

// An OBJ model's images are held to ModelDecodedBytes together, as a glTF model's: four full-size
// images fill it and are kept; a fifth, of one grey pixel, is refused from its header in one line
// naming it and the limit, and its material keeps its colour.
TEST(HostileModels, AnObjModelsImagesTogetherStayWithinTheirBudget) {
  const fs::path dir = tempDir() / "obj_images";
  fs::create_directories(dir);
  const Bytes full = flatPng(2048, 2048, 4);
  std::string mtl, obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 5; ++i) {
    const std::string png = "t" + std::to_string(i) + ".png";
    writeBytes(dir / png, i < 4 ? full : flatPng(1, 1, 1));
    mtl += fmt::format("newmtl m{}\nKd 1 1 1\nmap_Kd {}\n", i, png);
    obj += fmt::format("usemtl m{}\nf 1 2 3\n", i);
  }
  std::ofstream(dir / "m.mtl") << mtl;
  const std::string file = (dir / "m.obj").string();
  std::ofstream(file) << obj;
  testing::internal::CaptureStderr();
  const auto kept = [&] {
    auto data = rl::LoadModelData(file);
    return data ? int(data->images.size()) : -1;
  }();
  EXPECT_EQ(kept, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: " + file + ": " + (dir / "t4.png").string() +
                ": 1×1 pixels would bring the model's images to 67108865 decoded bytes; at most 67108864 "
                "are decoded per model; the material keeps its colour\n");
}

// A model image whose header passes but whose data fails to decode, in a glTF and an OBJ model
// beside a whole one: the model loads, the damaged image's material keeps its colour and shows no
// image (one warning says so), the whole one is kept, and the start-up tally holds the decoded
// bytes of the kept image only.
TEST(HostileModels, AModelImageThatFailsToDecodeKeepsTheColourAndGivesBackItsCharge) {
  const Bytes damaged = damagedPng(), whole = pngBytes(2, 2, 3);
  ASSERT_TRUE(rl::ReadImageInfo(damaged, "damaged").has_value());
  ASSERT_FALSE(rl::LoadImageDataFromMemory(damaged, "damaged").has_value());
  // The folder's name carries control characters: the warning shows them escaped, on one line.
  const fs::path dir = tempDir() / "damaged\x1b[2J\nimage";
  fs::create_directories(dir);

  // glTF: material 0 shows the damaged picture (buffer view 4), material 1 the whole one (view 5).
  Glb g = texturedTriangle();
  const std::size_t at = g.doc["bufferViews"][4]["byteOffset"].get<std::size_t>();
  std::copy(damaged.begin(), damaged.end(), g.bin.begin() + std::ptrdiff_t(at));
  while (g.bin.size() % 4 != 0) g.bin.push_back(0);
  g.doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", g.bin.size()}, {"byteLength", whole.size()}});
  g.bin.insert(g.bin.end(), whole.begin(), whole.end());
  g.doc["buffers"][0]["byteLength"] = g.bin.size();
  g.doc["images"].push_back({{"bufferView", 5}, {"mimeType", "image/png"}});
  g.doc["textures"].push_back({{"source", 1}});
  g.doc["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {0.2, 0.4, 0.6, 1};
  g.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}});
  json second = g.doc["meshes"][0]["primitives"][0];
  second["material"] = 1;
  g.doc["meshes"][0]["primitives"].push_back(second);
  const std::string gltf = writeBytes(dir / "m.glb", pack(g));

  // OBJ: the same two materials through its material file.
  writeBytes(dir / "damaged.png", damaged);
  writeBytes(dir / "whole.png", whole);
  std::ofstream(dir / "m.mtl")
      << "newmtl a\nKd 0.2 0.4 0.6\nmap_Kd damaged.png\nnewmtl b\nKd 1 1 1\nmap_Kd whole.png\n";
  const std::string obj = (dir / "m.obj").string();
  std::ofstream(obj) << "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\n";

  const rl::Color colour{51, 102, 153, 255};
  for (const std::string& file : {gltf, obj}) {
    SCOPED_TRACE(file);
    rl::LoadTally tally;
    testing::internal::CaptureStderr();
    auto data = rl::LoadModelData(file, &tally);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(data) << data.error().Text();
    ASSERT_EQ(data->model.materials.size(), 3u);  // the default, then the file's two
    const rl::Color kept = data->model.materials[1].maps[rl::MATERIAL_MAP_ALBEDO].color;
    EXPECT_EQ(std::vector<int>({kept.r, kept.g, kept.b, kept.a}),
              std::vector<int>({colour.r, colour.g, colour.b, colour.a}));
    ASSERT_EQ(data->images.size(), 1u);
    ASSERT_EQ(data->materialImages.size(), 1u);
    EXPECT_EQ(data->materialImages[0].material, 2);
    EXPECT_EQ(tally.imageBytes, 2u * 2 * 3);  // the whole image's pixels, none of the damaged one's
    EXPECT_TRUE(said.starts_with("WARNING: ")) << said;
    EXPECT_TRUE(said.ends_with("; the material keeps its colour\n")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_NE(said.find("damaged\\x1b[2J\\nimage"), std::string::npos) << said;
  }
}
