// Wavefront OBJ models through tinyobjloader, with polygon faces fanned in memory.
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korrin/base/read_file.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/assets_internal.h"

namespace rl {
namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// Splits text into lines without their ends (a trailing carriage return dropped).
template <typename F>
void eachLine(std::string_view text, F&& f) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Material libraries are found by the whole argument of each mtllib line (names may hold spaces),
// relative to the model's folder unless absolute; tinyobjloader's own splitting is not used.
class MaterialReader final : public tinyobj::MaterialReader {
 public:
  MaterialReader(fs::path folder, std::vector<std::string> libraries, LoadTally* tally)
      : folder_(std::move(folder)), libraries_(std::move(libraries)), tally_(tally) {}

  // Called once per mtllib line (tinyobjloader moves to the next line once this returns true), so
  // each call reads the next remembered library; a missing one is a warning, not a failure.
  bool operator()(const std::string&, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* matMap, std::string* warn, std::string* err) override {
    if (next_ >= libraries_.size()) return true;
    const std::string& lib = libraries_[next_++];
    fs::path p = fs::path(lib).is_absolute() ? fs::path(lib) : folder_ / lib;
    // Read through the bounded reader: a library naming a device or a huge file is a warning too.
    // One past the start-up budget refuses the model (reading stops there).
    if (auto s = ChargeRead(tally_, p.string()); !s) {
      refused = s;
      next_ = libraries_.size();
      return true;
    }
    auto text = korrin::ReadFile(p.string());
    if (!text) {
      *warn += "material library " + text.error().Text() + "\n";
      return true;
    }
    std::istringstream in(std::move(*text));
    tinyobj::LoadMtl(matMap, materials, &in, warn, err);
    if (mtlFolder.empty()) mtlFolder = p.parent_path();
    return true;
  }

  fs::path mtlFolder;
  korrin::Status refused;  // the start-up budget's refusal of a library

 private:
  fs::path folder_;
  std::vector<std::string> libraries_;
  LoadTally* tally_;
  size_t next_ = 0;
};

// The triangles of the faces of `text` once their fans are split: a face of k corners makes k − 2.
// Counted without splitting, so a fan of millions of corners costs nothing before it is charged.
std::uint64_t triangleCount(std::string_view text) {
  std::uint64_t triangles = 0;
  eachLine(text, [&](std::string_view line) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::uint64_t fields = 0;
    bool face = false;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && space(line[i])) ++i;
      const size_t start = i;
      while (i < line.size() && !space(line[i])) ++i;
      if (i == start) break;
      if (fields++ == 0) face = line.substr(start, i - start) == "f";
      if (!face) return;
    }
    if (fields >= 4) triangles += fields - 3;
  });
  return triangles;
}

// What one corner of a triangle builds: its position, normal and texture coordinates, as floats.
constexpr std::uint64_t kCornerBytes = (3 + 3 + 2) * sizeof(float);

Color colorOf(const float* c, float alpha) {
  auto u8 = [](float f) {
    return static_cast<unsigned char>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
  };
  return {u8(c[0]), u8(c[1]), u8(c[2]), u8(alpha)};
}

}  // namespace

std::vector<std::string_view> ObjFields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

void AppendObjFan(std::string& out, std::span<const std::string_view> f) {
  for (size_t k = 2; k + 1 < f.size(); ++k) {
    out += "f ";
    out += f[1];
    out += ' ';
    out += f[k];
    out += ' ';
    out += f[k + 1];
    out += '\n';
  }
}

std::string TriangulateObjText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  eachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> f = ObjFields(line);
    if (f.size() >= 5 && f[0] == "f") {
      AppendObjFan(out, f);
      return;
    }
    out += line;
    out += '\n';
  });
  return out;
}

korrin::Result<ModelData> loadObj(std::string_view fileName, LoadTally* tally) {
  if (auto s = ChargeRead(tally, std::string(fileName)); !s) return korrin::Fail(s.error());
  auto text = korrin::ReadFile(std::string(fileName));
  if (!text) return korrin::Fail(text.error());
  return LoadObjData(*text, fileName, tally);
}

korrin::Result<ModelData> LoadObjData(std::string_view text, std::string_view fileName, LoadTally* tally) {
  const std::string file(fileName);

  std::vector<std::string> libraries;
  eachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> f = ObjFields(line);
    if (f.size() >= 2 && f[0] == "mtllib") libraries.emplace_back(trim(trim(line).substr(6)));
  });

  // Every corner of every triangle is a vertex of its own: charged before the fans are split.
  const std::uint64_t count = triangleCount(text);
  LoadTally alone;
  if (auto s = (tally != nullptr ? *tally : alone)
                   .Build(fmt::format("{}: its {} {}", file, count, count == 1 ? "triangle" : "triangles"),
                          MeshBytesOf(3 * count, kCornerBytes, 0));
      !s)
    return korrin::Fail(s.error());
  std::istringstream triangles(TriangulateObjText(text));
  MaterialReader reader(fs::path(file).parent_path(), libraries, tally);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  bool parsed = false;
  try {
    parsed = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &triangles, &reader, true, false);
  } catch (const std::exception& e) {
    err = e.what();
  }
  if (!reader.refused) return korrin::Fail(reader.refused.error());
  if (!parsed) {
    while (!err.empty() && err.back() == '\n') err.pop_back();
    return korrin::Fail(korrin::Errorf("{}: {}", file, err.empty() ? "the file could not be parsed" : err));
  }
  if (!warn.empty()) {
    while (!warn.empty() && warn.back() == '\n') warn.pop_back();
    logWarning(fmt::format("{}: {}", file, warn));
  }

  ModelData out;
  Model& model = out.model;
  model.materials.resize(materials.size() + 1);
  for (Material& m : model.materials) {
    m.maps[MATERIAL_MAP_ALBEDO].color = WHITE;
    m.maps[MATERIAL_MAP_METALNESS].color = WHITE;
  }
  std::map<std::string, int> images;
  std::uint64_t imageBytes = 0;  // decoded bytes of the images kept so far
  // An error only when the start-up budget refuses an image, which refuses the model.
  auto useImage = [&](int material, int map, const std::string& name) -> korrin::Status {
    if (name.empty()) return {};
    auto it = images.find(name);
    if (it == images.end()) {
      fs::path folder = reader.mtlFolder.empty() ? fs::path(file).parent_path() : reader.mtlFolder;
      fs::path p = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
      std::vector<unsigned char> bytes;
      if (auto s = ChargeRead(tally, p.string(), ImageBudget::FileBytes); !s) return s;
      int index = -1;
      if (auto read = korrin::ReadFileInto(p.string(), bytes, nullptr, ImageBudget::FileBytes); !read) {
        logWarning(fmt::format("{}: {}; the material keeps its colour", file, read.error().Text()));
      } else {
        auto img = decodeModelImage(bytes, file + ": ", p.string(), imageBytes, tally);
        if (!img) return korrin::Fail(img.error());
        if (*img) {
          index = int(out.images.size());
          out.images.push_back(std::move(**img));
        }
      }
      it = images.emplace(name, index).first;
    }
    if (it->second >= 0) out.materialImages.push_back({material, map, it->second});
    return {};
  };
  for (size_t i = 0; i < materials.size(); ++i) {
    const tinyobj::material_t& mt = materials[i];
    Material& m = model.materials[i + 1];
    m.maps[MATERIAL_MAP_ALBEDO].color = colorOf(mt.diffuse, mt.dissolve);
    m.maps[MATERIAL_MAP_EMISSION].color = colorOf(mt.emission, 1.0f);
    if (auto s = useImage(int(i + 1), MATERIAL_MAP_ALBEDO, mt.diffuse_texname); !s)
      return korrin::Fail(s.error());
    if (auto s = useImage(int(i + 1), MATERIAL_MAP_EMISSION, mt.emissive_texname); !s)
      return korrin::Fail(s.error());
  }

  // One mesh per material in material order, each a plain triangle list.
  const size_t nv = attrib.vertices.size() / 3, nn = attrib.normals.size() / 3,
               nt = attrib.texcoords.size() / 2;
  std::vector<Mesh> byMaterial(model.materials.size());
  for (const tinyobj::shape_t& shape : shapes) {
    const auto& idx = shape.mesh.indices;
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      if (shape.mesh.num_face_vertices[f] != 3 || 3 * f + 2 >= idx.size()) continue;
      int mid = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
      Mesh& mesh = byMaterial[mid >= 0 && size_t(mid) < materials.size() ? size_t(mid) + 1 : 0];
      for (int c = 0; c < 3; ++c) {
        const tinyobj::index_t& ix = idx[3 * f + size_t(c)];
        if (ix.vertex_index < 0 || size_t(ix.vertex_index) >= nv)
          return korrin::Fail(
              korrin::Errorf("{}: a face names vertex {}, which does not exist", file, ix.vertex_index + 1));
        for (int k = 0; k < 3; ++k)
          mesh.vertices.push_back(attrib.vertices[size_t(ix.vertex_index) * 3 + size_t(k)]);
        bool hasN = ix.normal_index >= 0 && size_t(ix.normal_index) < nn;
        for (int k = 0; k < 3; ++k)
          mesh.normals.push_back(hasN ? attrib.normals[size_t(ix.normal_index) * 3 + size_t(k)]
                                      : (k == 1 ? 1.0f : 0.0f));
        bool hasT = ix.texcoord_index >= 0 && size_t(ix.texcoord_index) < nt;
        // OBJ counts v from the bottom of the image; our images run top to bottom.
        mesh.texcoords.push_back(hasT ? attrib.texcoords[size_t(ix.texcoord_index) * 2] : 0.0f);
        mesh.texcoords.push_back(hasT ? 1.0f - attrib.texcoords[size_t(ix.texcoord_index) * 2 + 1] : 0.0f);
      }
    }
  }
  for (size_t m = 0; m < byMaterial.size(); ++m) {
    Mesh& mesh = byMaterial[m];
    if (mesh.vertices.empty()) continue;
    mesh.vertexCount = int(mesh.vertices.size() / 3);
    mesh.triangleCount = mesh.vertexCount / 3;
    if (nn == 0) mesh.normals.clear();
    if (nt == 0) mesh.texcoords.clear();
    model.meshes.push_back(std::move(mesh));
    model.meshMaterial.push_back(int(m));
  }
  if (model.meshes.empty()) return korrin::Fail(korrin::Errorf("{}: the file has no faces", file));
  return out;
}

}  // namespace rl
