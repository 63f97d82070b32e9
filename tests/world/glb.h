// A tiny glTF binary for the world tests: one triangle with normals and texture coordinates,
// scaled by `size` metres and shown by `nodes` nodes, written by hand so the tests need no generator.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace worldtest {

inline void WriteTriangleGlb(const std::filesystem::path& path, float size, int nodes = 1) {
  const float positions[9] = {0, 0, 0, size, 0, 0, 0, size, 0};
  const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uvs[6] = {0, 0, 1, 0, 0, 1};
  // The buffer is 96 bytes: 36 for the three positions, 36 for the normals and 24 for the texture
  // coordinates. That matches "byteLength":96 and the view offsets 0, 36 and 72, which are written
  // out by hand below.
  std::vector<char> bin(sizeof positions + sizeof normals + sizeof uvs);
  std::memcpy(bin.data(), positions, sizeof positions);
  std::memcpy(bin.data() + 36, normals, sizeof normals);
  std::memcpy(bin.data() + 72, uvs, sizeof uvs);
  // std::to_string prints six decimals, so a size of 2 gives "2.000000". It becomes the accessor's
  // max x and y. The min of zero only fits when size is not negative.
  const std::string s = std::to_string(size);
  std::string shown;
  // Each node points at mesh 0 and the nodes are joined by commas, but the scene lists only node
  // 0.
  for (int i = 0; i < nodes; ++i) shown += i ? R"(,{"mesh":0})" : R"({"mesh":0})";
  std::string json =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)" + shown +
      "],"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}}]}],)"
      R"("buffers":[{"byteLength":96}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},)"
      R"({"buffer":0,"byteOffset":36,"byteLength":36},{"buffer":0,"byteOffset":72,"byteLength":24}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[)" +
      s + "," + s +
      R"(,0]},{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)"
      R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"}]})";
  while (json.size() % 4 != 0) json += ' ';
  // The JSON chunk has just been padded with spaces to a multiple of 4 bytes. The lambda copies
  // the value's bytes in host order, which matches the little-endian GLB layout only on a
  // little-endian host.
  auto u32 = [](std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  std::string file;
  u32(file, 0x46546C67);  // "glTF"
  u32(file, 2);
  // The total length is the 12-byte header plus two 8-byte chunk headers plus both chunks. The BIN
  // chunk needs no padding because 96 is already a multiple of 4.
  u32(file, std::uint32_t(12 + 8 + json.size() + 8 + bin.size()));
  u32(file, std::uint32_t(json.size()));
  u32(file, 0x4E4F534A);  // "JSON"
  file += json;
  u32(file, std::uint32_t(bin.size()));
  u32(file, 0x004E4942);  // "BIN"
  file.append(bin.data(), bin.size());
  // The folder is made first; otherwise the ofstream would fail to open and write nothing.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << file;
}

// Writes `text` to `path`, making its folder.
inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace worldtest
