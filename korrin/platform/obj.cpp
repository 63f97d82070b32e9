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

// Calls f with each line of text without its end. A line ends at LF, CR or CR LF, as
// tinyobjloader ends them; every reading of an OBJ text here goes through this one splitter.
template <typename F>
void eachLine(std::string_view text, F&& f) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first field of a line (white space is " \t\n\v\f\r", wider than tinyobjloader's " \t").
std::string_view firstField(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && space(line[i])) ++i;
  size_t j = i;
  while (j < line.size() && !space(line[j])) ++j;
  return line.substr(i, j - i);
}

// The whole argument of an mtllib line (names may hold spaces); empty when it names none.
std::string_view libraryOf(std::string_view line) { return trim(trim(line).substr(6)); }

// What the parser is given for the `index`th library: a name of its own (the reader knows the
// real one), so that it calls the reader once for each line, whatever names repeat or hold spaces.
std::string libraryLine(size_t index) { return fmt::format("mtllib {}\n", index); }

// What a line gives the parser: a face (fanned into triangles), a vertex, normal or texture
// coordinate, a material use or library, or nothing (lines, points, groups, tags and the rest
// are not used, and some of them, a tag line above all, make the parser build far more than their
// bytes).
enum class Kind { none, face, point, kept };

Kind kindOf(std::string_view first) {
  if (first == "f") return Kind::face;
  if (first == "v" || first == "vn" || first == "vt") return Kind::point;
  if (first.starts_with("usemtl") || first == "mtllib") return Kind::kept;
  return Kind::none;
}

// Calls face(first, k, k + 1) for each triangle of the fan of a face line's corners (fields after
// "f"), and nothing for a face of fewer than three corners.
template <typename F>
void eachTriangle(std::string_view line, F&& face) {
  std::string_view first, previous;
  size_t corners = 0;
  size_t i = 0;
  bool skippedF = false;
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i == start) break;
    const std::string_view field = line.substr(start, i - start);
    if (!skippedF) {
      skippedF = true;
      continue;
    }
    if (corners == 0) first = field;
    if (corners >= 2) face(first, previous, field);
    previous = field;
    ++corners;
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

// What the parser is given and builds for `text`, counted without building any of it, so that a
// fan of millions of corners costs nothing before it is charged.
struct ObjScan {
  std::uint64_t triangles = 0;   // of the faces once fanned: a face of k corners makes k − 2
  std::uint64_t points = 0;      // vertex, normal and texture coordinate lines
  std::uint64_t parserText = 0;  // bytes of ObjParserText(text)
  std::vector<std::string> libraries;
};

ObjScan scan(std::string_view text) {
  ObjScan out;
  eachLine(text, [&](std::string_view line) {
    const std::string_view first = firstField(line);
    switch (kindOf(first)) {
      case Kind::face:
        eachTriangle(line, [&](std::string_view a, std::string_view b, std::string_view c) {
          ++out.triangles;
          out.parserText += 2 + a.size() + 1 + b.size() + 1 + c.size() + 1;  // "f a b c\n"
        });
        return;
      case Kind::point:
        ++out.points;
        break;
      case Kind::kept:
        if (first == "mtllib") {
          const std::string_view name = libraryOf(line);
          if (name.empty()) return;
          out.parserText += libraryLine(out.libraries.size()).size();
          out.libraries.emplace_back(name);
          return;
        }
        break;
      case Kind::none:
        return;
    }
    out.parserText += line.size() + 1;
  });
  return out;
}

// What one corner of a triangle builds: its position, normal and texture coordinates, as floats.
constexpr std::uint64_t kCornerBytes = (3 + 3 + 2) * sizeof(float);
// What the parser holds for each triangle of its text, at most, while it parses: the face's record
// in a list that doubles as it grows (32 bytes, up to twice that held) and its three corners in a
// block of their own (48 bytes); then the triangle in the shape's arrays (45 bytes: three corners
// of 12, its corner count, material and smoothing group), up to three times that while they grow,
// or twice that and the shape's copy returned. Measured: 178 to 210 bytes a triangle.
constexpr std::uint64_t kParsedTriangleBytes = 2 * 32 + 48 + 3 * 45;
// The same for a vertex, normal or texture coordinate line: at most three floats and a colour of
// three more, in lists that grow (three times that while one moves).
constexpr std::uint64_t kParsedPointBytes = 3 * 6 * sizeof(float);

Color colorOf(const float* c, float alpha) {
  auto u8 = [](float f) {
    return static_cast<unsigned char>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
  };
  return {u8(c[0]), u8(c[1]), u8(c[2]), u8(alpha)};
}

}  // namespace

std::string ObjParserText(std::string_view text) {
  std::string out;
  out.reserve(scan(text).parserText);
  size_t libraries = 0;
  eachLine(text, [&](std::string_view line) {
    const std::string_view first = firstField(line);
    switch (kindOf(first)) {
      case Kind::face:
        eachTriangle(line, [&](std::string_view a, std::string_view b, std::string_view c) {
          out += "f ";
          out += a;
          out += ' ';
          out += b;
          out += ' ';
          out += c;
          out += '\n';
        });
        return;
      case Kind::kept:
        if (first == "mtllib") {
          if (!libraryOf(line).empty()) out += libraryLine(libraries++);
          return;
        }
        [[fallthrough]];
      case Kind::point:
        out += line;
        out += '\n';
        return;
      case Kind::none:
        return;
    }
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
  LoadTally alone;
  LoadTally& charged = tally != nullptr ? *tally : alone;

  // Every corner of every triangle is a vertex of its own, built while the parser's arrays are still
  // held; they and the text given to the parser, made first, are charged with them before any is
  // made, and given back once freed.
  const ObjScan counted = scan(text);
  auto sum = [](std::uint64_t a, std::uint64_t b) { return a + std::min(b, ~a); };  // saturating
  const std::uint64_t kept = MeshBytesOf(3 * counted.triangles, kCornerBytes, 0);
  const std::uint64_t onTheWay =
      sum(sum(counted.parserText, MeshBytesOf(counted.triangles, kParsedTriangleBytes, 0)),
          MeshBytesOf(counted.points, kParsedPointBytes, 0));
  if (auto s = charged.Build(file,
                             fmt::format("{}: its {} {}", file, counted.triangles,
                                         counted.triangles == 1 ? "triangle" : "triangles"),
                             sum(kept, onTheWay));
      !s)
    return korrin::Fail(s.error());

  MaterialReader reader(fs::path(file).parent_path(), counted.libraries, tally);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  bool parsed = false;
  {
    // The parser reads exactly the text counted; it is freed once parsed.
    std::istringstream triangles(ObjParserText(text));
    try {
      parsed = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &triangles, &reader, true, false);
    } catch (const std::exception& e) {
      err = e.what();
    }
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

  // One mesh per material in material order, each a plain triangle list, its arrays made at their
  // size (a growing list would hold up to twice what it keeps).
  const size_t nv = attrib.vertices.size() / 3, nn = attrib.normals.size() / 3,
               nt = attrib.texcoords.size() / 2;
  auto materialOf = [&](const tinyobj::shape_t& shape, size_t f) {
    const int mid = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
    return mid >= 0 && size_t(mid) < materials.size() ? size_t(mid) + 1 : 0;
  };
  auto isTriangle = [](const tinyobj::shape_t& shape, size_t f) {
    return shape.mesh.num_face_vertices[f] == 3 && 3 * f + 2 < shape.mesh.indices.size();
  };
  std::vector<size_t> triangles(model.materials.size());
  for (const tinyobj::shape_t& shape : shapes)
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f)
      if (isTriangle(shape, f)) ++triangles[materialOf(shape, f)];
  std::vector<Mesh> byMaterial(model.materials.size());
  for (size_t m = 0; m < byMaterial.size(); ++m) {
    byMaterial[m].vertices.reserve(9 * triangles[m]);
    if (nn > 0) byMaterial[m].normals.reserve(9 * triangles[m]);
    if (nt > 0) byMaterial[m].texcoords.reserve(6 * triangles[m]);
  }
  for (const tinyobj::shape_t& shape : shapes) {
    const auto& idx = shape.mesh.indices;
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      if (!isTriangle(shape, f)) continue;
      Mesh& mesh = byMaterial[materialOf(shape, f)];
      for (int c = 0; c < 3; ++c) {
        const tinyobj::index_t& ix = idx[3 * f + size_t(c)];
        if (ix.vertex_index < 0 || size_t(ix.vertex_index) >= nv)
          return korrin::Fail(
              korrin::Errorf("{}: a face names vertex {}, which does not exist", file, ix.vertex_index + 1));
        for (int k = 0; k < 3; ++k)
          mesh.vertices.push_back(attrib.vertices[size_t(ix.vertex_index) * 3 + size_t(k)]);
        if (nn > 0) {
          bool hasN = ix.normal_index >= 0 && size_t(ix.normal_index) < nn;
          for (int k = 0; k < 3; ++k)
            mesh.normals.push_back(hasN ? attrib.normals[size_t(ix.normal_index) * 3 + size_t(k)]
                                        : (k == 1 ? 1.0f : 0.0f));
        }
        if (nt > 0) {
          bool hasT = ix.texcoord_index >= 0 && size_t(ix.texcoord_index) < nt;
          // OBJ counts v from the bottom of the image; our images run top to bottom.
          mesh.texcoords.push_back(hasT ? attrib.texcoords[size_t(ix.texcoord_index) * 2] : 0.0f);
          mesh.texcoords.push_back(hasT ? 1.0f - attrib.texcoords[size_t(ix.texcoord_index) * 2 + 1] : 0.0f);
        }
      }
    }
  }
  // The parser's arrays go before the meshes are kept; their charge with them.
  shapes = {};
  attrib = {};
  charged.Unbuild(onTheWay);
  for (size_t m = 0; m < byMaterial.size(); ++m) {
    Mesh& mesh = byMaterial[m];
    if (mesh.vertices.empty()) continue;
    mesh.vertexCount = int(mesh.vertices.size() / 3);
    mesh.triangleCount = mesh.vertexCount / 3;
    model.meshes.push_back(std::move(mesh));
    model.meshMaterial.push_back(int(m));
  }
  if (model.meshes.empty()) return korrin::Fail(korrin::Errorf("{}: the file has no faces", file));
  return out;
}

}  // namespace rl
