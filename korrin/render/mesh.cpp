// Meshes built at run time, the engine's mesh upload and unload, texture and model loading, and
// the OBJ rewriting that turns faces of six or more corners into triangle fans.
#include "korrin/render/mesh.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"

namespace korrin::render {

namespace {

// Vertex-array ids of meshes uploaded through UploadMesh and not yet unloaded.
std::vector<unsigned int>& managed() {
  static std::vector<unsigned int> ids;
  return ids;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// `folder` joined with `name`, cleaned of ".", ".." and doubled separators.
std::string joinClean(std::string_view folder, std::string_view name) {
  std::string joined = std::string(folder) + "/" + std::string(name);
  const bool rooted = !joined.empty() && joined.front() == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= joined.size()) {
    std::size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string part = joined.substr(i, j - i);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  return out.empty() ? "." : out;
}

bool endsWithObj(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".obj";
}

// A new empty file from a mkstemps pattern ending in ".obj"; the path, or an error.
Result<std::string> makeTemp(const std::string& pattern, int& fd) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = mkstemps(name.data(), 4);
  if (fd < 0) return Fail(Errorf("create {}: {}", pattern, std::strerror(errno)));
  return std::string(name.data());
}

}  // namespace

// ---- Meshes -------------------------------------------------------------------------------------

rl::Mesh NewMesh(const MeshData& data) {
  rl::Mesh m;
  m.vertexCount = static_cast<int>(data.Positions.size());
  m.triangleCount = data.Indices.empty() ? m.vertexCount / 3 : static_cast<int>(data.Indices.size() / 3);
  for (const rl::Vector3& p : data.Positions) m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z});
  for (const rl::Vector3& n : data.Normals) m.normals.insert(m.normals.end(), {n.x, n.y, n.z});
  for (const rl::Vector2& t : data.Texcoords) m.texcoords.insert(m.texcoords.end(), {t.x, t.y});
  m.indices.assign(data.Indices.begin(), data.Indices.end());
  UploadMesh(m, false);
  return m;
}

Mesh Sphere(float radius) { return Mesh{rl::GenMeshSphere(radius, 32, 32)}; }

void UploadMesh(rl::Mesh& mesh, bool dynamic) {
  if (mesh.vaoId != 0) {
    rl::TraceLog(rl::LOG_WARNING,
                 fmt::format("VAO: [ID {}] Trying to re-load an already loaded mesh", mesh.vaoId));
    return;
  }
  rl::UploadMesh(&mesh, dynamic);
  if (mesh.vaoId != 0) managed().push_back(mesh.vaoId);
}

void UnloadMesh(rl::Mesh& mesh) {
  auto& ids = managed();
  if (mesh.vaoId != 0 && std::find(ids.begin(), ids.end(), mesh.vaoId) != ids.end()) {
    // Only the GPU objects go; the CPU arrays stay with their owner.
    rl::Mesh gpu;
    gpu.vaoId = mesh.vaoId;
    gpu.vboId = mesh.vboId;
    rl::UnloadMesh(&gpu);
    std::erase(ids, mesh.vaoId);
    mesh.vaoId = 0;
    mesh.vboId = {};
    return;
  }
  rl::UnloadMesh(&mesh);
}

bool meshManaged(unsigned int vaoId) {
  const auto& ids = managed();
  return vaoId != 0 && std::find(ids.begin(), ids.end(), vaoId) != ids.end();
}

// ---- Textures -----------------------------------------------------------------------------------

void filterTexture(rl::Texture2D& texture) {
  if (texture.width <= 1 || texture.height <= 1) return;
  rl::GenTextureMipmaps(&texture);
  rl::SetTextureFilter(texture, rl::TEXTURE_FILTER_TRILINEAR);
}

Result<Texture> loadTexture(const std::string& path) {
  rl::Texture2D t = rl::LoadTexture(path.c_str());
  if (!rl::IsTextureValid(t)) return Fail(Errorf("raylib could not load the texture"));
  filterTexture(t);
  return Texture{t};
}

void unloadTexture(Texture* texture) {
  if (!texture->Borrowed) rl::UnloadTexture(texture->Raw);
}

// ---- Models -------------------------------------------------------------------------------------

Result<Model> loadModel(const std::string& path) {
  std::string file = path;
  std::function<void()> remove;
  if (endsWithObj(path)) {
    auto copy = rewriteObj(path);
    if (!copy) return Fail(copy.error());
    file = copy->path;
    remove = std::move(copy->remove);
  }
  // Parsed apart from the upload so that a file that cannot be read fails with its own reason
  // (which rl::LoadModel only writes to the log) after the fixed text.
  auto data = rl::LoadModelData(file);
  if (remove) remove();
  if (!data) {
    // An OBJ file is read from its rewritten copy; the reason names the file the caller gave.
    std::string why = data.error().Text();
    if (file != path) {
      for (std::size_t at = why.find(file); at != std::string::npos; at = why.find(file, at + path.size()))
        why.replace(at, file.size(), path);
    }
    return Fail(Error::WithCause("raylib could not load the model: " + why, data.error()));
  }
  rl::Model raw = rl::LoadModelFromData(std::move(*data));

  bool ok = !raw.meshes.empty() && !raw.materials.empty() && raw.meshMaterial.size() >= raw.meshes.size();
  for (std::size_t i = 0; ok && i < raw.meshes.size(); ++i) {
    const int mi = raw.meshMaterial[i];
    ok = raw.meshes[i].vboId[rl::MESH_BUFFER_POSITION] != 0 && mi >= 0 &&
         static_cast<std::size_t>(mi) < raw.materials.size();
  }
  if (!ok) {
    rl::UnloadModel(raw);
    return Fail(Errorf("raylib could not load the model"));
  }

  Model model{std::move(raw), {}};
  const unsigned int defaultId = rl::GetTextureDefault().id;
  std::unordered_set<unsigned int> seen;
  for (rl::Material& m : model.Raw.materials) {
    for (rl::MaterialMap& map : m.maps) {
      const unsigned int id = map.texture.id;
      if (id == 0 || id == defaultId || !seen.insert(id).second) continue;
      filterTexture(map.texture);
      model.ownTextures.push_back(map.texture);
    }
  }
  return model;
}

void unloadModel(Model* model) {
  rl::UnloadModel(model->Raw);
  for (const rl::Texture2D& t : model->ownTextures) rl::UnloadTexture(t);
}

// ---- OBJ rewriting ------------------------------------------------------------------------------

Result<std::string> rewriteObjText(std::string_view text, std::string_view folder, bool* changed) {
  constexpr std::size_t kMaxLine = 16u << 20;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::vector<std::string> mtllibs;
  bool fanned = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > kMaxLine) return Fail(Errorf("obj: a line is longer than 16 MiB"));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> f = rl::ObjFields(line);
    if (!f.empty() && f[0] == "f" && f.size() >= 7) {
      rl::AppendObjFan(out, f);
      fanned = true;
      continue;
    }
    if (f.size() >= 2 && f[0] == "mtllib") mtllibs.emplace_back(line);
    out += line;
    out += '\n';
  }
  if (changed != nullptr) *changed = fanned;
  if (!fanned) return std::string(text);

  for (const std::string& line : mtllibs) {
    std::string_view arg = trim(line);
    arg.remove_prefix(std::string_view("mtllib").size());
    arg = trim(arg);
    if (!arg.empty() && arg.front() == '/') continue;
    std::string joined = joinClean(folder, arg);
    std::replace(joined.begin(), joined.end(), '\\', '/');
    const std::string from = line + "\n";
    if (std::size_t pos = out.find(from); pos != std::string::npos)
      out.replace(pos, from.size(), "mtllib " + joined + "\n");
  }
  return out;
}

Result<objCopy> rewriteObj(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(Errorf("open {}: {}", path, std::strerror(errno)));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(Errorf("read {}: {}", path, std::strerror(errno)));

  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  bool changed = false;
  auto rewritten = rewriteObjText(text, folder, &changed);
  if (!rewritten) return Fail(Wrapf(rewritten.error(), "{}", path));
  if (!changed) return objCopy{path, {}};

  int fd = -1;
  auto temp = makeTemp(folder + "/.korrin-XXXXXX.obj", fd);
  if (!temp) {
    std::error_code ec;
    std::string tmpdir = std::filesystem::temp_directory_path(ec).string();
    if (ec) tmpdir = "/tmp";
    temp = makeTemp(tmpdir + "/korrin-XXXXXX.obj", fd);
    if (!temp) return Fail(temp.error());
  }
  const std::string& data = *rewritten;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = Errorf("write {}: {}", *temp, std::strerror(errno));
      ::close(fd);
      ::unlink(temp->c_str());
      return Fail(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    Error err = Errorf("close {}: {}", *temp, std::strerror(errno));
    ::unlink(temp->c_str());
    return Fail(err);
  }
  std::string copy = *temp;
  return objCopy{copy, [copy] { ::unlink(copy.c_str()); }};
}

}  // namespace korrin::render
