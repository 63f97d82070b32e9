// Meshes built at run time, the engine's mesh upload and unload, texture and model loading.
#include "korrin/render/mesh.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "korrin/base/read_file.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"

namespace korrin::render {

namespace {

// Vertex-array ids of meshes uploaded through UploadMesh and not yet unloaded.
std::vector<unsigned int>& managed() {
  static std::vector<unsigned int> ids;
  return ids;
}

}  // namespace

// ---- Meshes -------------------------------------------------------------------------------------

rl::Mesh NewMesh(const MeshData& data) {
  rl::Mesh m;
  m.vertexCount = static_cast<int>(data.Positions.size());
  m.triangleCount = data.Indices.empty() ? m.vertexCount / 3 : static_cast<int>(data.Indices.size() / 3);
  // Made at their size: a growing array would hold up to twice what it keeps.
  m.vertices.reserve(3 * data.Positions.size());
  m.normals.reserve(3 * data.Normals.size());
  m.texcoords.reserve(2 * data.Texcoords.size());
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

Result<Texture> loadTexture(const std::string& path, rl::LoadTally* tally) {
  // Decoded apart from the upload so that a file that cannot be read fails with its own reason
  // (which rl::LoadTexture only writes to the log) after the fixed text.
  auto image = rl::LoadImageData(path, tally);
  if (!image)
    return Fail(Error::WithCause("could not load the texture: " + image.error().Text(), image.error()));
  rl::Texture2D t = rl::LoadTextureFromImage(*image);
  if (!rl::IsTextureValid(t)) return Fail(Errorf("could not load the texture"));
  filterTexture(t);
  return Texture{t};
}

void unloadTexture(Texture* texture) {
  if (!texture->Borrowed) rl::UnloadTexture(texture->Raw);
}

// ---- Models -------------------------------------------------------------------------------------

Result<Model> loadModel(const std::string& path, rl::LoadTally* tally) {
  // Parsed apart from the upload so that a file that cannot be read fails with its own reason
  // (which rl::LoadModel only writes to the log) after the fixed text.
  Result<rl::ModelData> data = rl::LoadModelData(path, tally);
  if (!data) return Fail(Error::WithCause("could not load the model: " + data.error().Text(), data.error()));
  rl::Model raw = rl::LoadModelFromData(std::move(*data));

  bool ok = !raw.meshes.empty() && !raw.materials.empty() && raw.meshMaterial.size() >= raw.meshes.size();
  for (std::size_t i = 0; ok && i < raw.meshes.size(); ++i) {
    const int mi = raw.meshMaterial[i];
    ok = raw.meshes[i].vboId[rl::MESH_BUFFER_POSITION] != 0 && mi >= 0 &&
         static_cast<std::size_t>(mi) < raw.materials.size();
  }
  if (!ok) {
    rl::UnloadModel(raw);
    return Fail(Errorf("could not load the model"));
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

}  // namespace korrin::render
