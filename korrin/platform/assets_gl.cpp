// The GPU side of models and generated meshes, over rl_core's device.
#include <vector>

#include "korrin/platform/assets.h"
#include "korrin/platform/assets_internal.h"
#include "korrin/platform/core.h"

namespace rl {
namespace {

// This test decides both which meshes get dynamic buffers on upload and which ones posing
// rewrites.
bool skinned(const Mesh& mesh) { return !mesh.boneWeights.empty() && !mesh.boneIds.empty(); }

// Rewrites the posed positions and normals of every uploaded skinned mesh.
void uploadPose(Model& model) {
  for (const Mesh& mesh : model.meshes) {
    // Meshes never uploaded (vaoId 0) are skipped; an empty animated array, from a mesh never
    // posed, leaves that buffer holding its uploaded data.
    if (mesh.vaoId == 0 || !skinned(mesh)) continue;
    if (!mesh.animVertices.empty())
      UpdateMeshBuffer(mesh, MESH_BUFFER_POSITION, mesh.animVertices.data(),
                       int(mesh.animVertices.size() * sizeof(float)), 0);
    if (!mesh.animNormals.empty())
      UpdateMeshBuffer(mesh, MESH_BUFFER_NORMAL, mesh.animNormals.data(),
                       int(mesh.animNormals.size() * sizeof(float)), 0);
  }
}

}  // namespace

Model LoadModelFromData(ModelData data) {
  // Each material takes the default shader and albedo texture first, so parsed images set after
  // this override the default while maps without an image keep it.
  Model model = std::move(data.model);
  // Materials start as the default material, as raylib's do; then the parsed colours and images.
  const Material base = LoadMaterialDefault();
  for (Material& m : model.materials) {
    m.shader = base.shader;
    m.maps[MATERIAL_MAP_ALBEDO].texture = base.maps[MATERIAL_MAP_ALBEDO].texture;
  }
  std::vector<Texture2D> textures;
  textures.reserve(data.images.size());
  // Textures share the index of their images; a texture that failed to load (id 0) is never
  // assigned, so the map keeps what it had.
  for (const Image& image : data.images) textures.push_back(LoadTextureFromImage(image));
  for (const MaterialImage& use : data.materialImages) {
    // Entries naming a material, map or image out of range are skipped.
    if (use.material < 0 || size_t(use.material) >= model.materials.size() || use.map < 0 ||
        use.map >= MAX_MATERIAL_MAPS || use.image < 0 || size_t(use.image) >= textures.size())
      continue;
    if (textures[size_t(use.image)].id != 0)
      model.materials[size_t(use.material)].maps[size_t(use.map)].texture = textures[size_t(use.image)];
  }
  // Skinned meshes get dynamic buffers: posing rewrites their positions and normals.
  for (Mesh& mesh : model.meshes) UploadMesh(&mesh, skinned(mesh));
  return model;
}

Model LoadModel(const char* fileName) {
  // A null name is passed on as an empty name.
  auto data = LoadModelData(fileName == nullptr ? "" : fileName);
  if (!data) {
    logWarning(data.error().Text());
    return Model{};
  }
  return LoadModelFromData(std::move(*data));
}

void UnloadModel(Model& model) {
  for (Mesh& mesh : model.meshes) UnloadMesh(&mesh);
  // Resetting to an empty Model drops the materials; the textures they showed are not freed here.
  model = Model{};
}

void UploadModelPose(Model& model) { uploadPose(model); }

void UpdateModelAnimation(Model& model, const ModelAnimation& animation, float frame) {
  // Checking here as well keeps uploadPose from rewriting buffers when the clip does not fit the
  // model.
  if (!IsModelAnimationValid(model, animation)) return;
  PoseModelAnimation(model, animation, frame);
  uploadPose(model);
}

void UpdateModelAnimationEx(Model& model, const ModelAnimation& a, float frameA, const ModelAnimation& b,
                            float frameB, float blend) {
  if (!IsModelAnimationValid(model, a) || !IsModelAnimationValid(model, b)) return;
  PoseModelAnimationEx(model, a, frameA, b, frameB, blend);
  uploadPose(model);
}

Mesh GenMeshPlane(float width, float length, int resX, int resZ) {
  Mesh mesh = GenMeshPlaneData(width, length, resX, resZ);
  // A generator that produced no vertices returns its mesh without an upload.
  if (mesh.vertexCount > 0) UploadMesh(&mesh, false);
  return mesh;
}

Mesh GenMeshSphere(float radius, int rings, int slices) {
  Mesh mesh = GenMeshSphereData(radius, rings, slices);
  if (mesh.vertexCount > 0) UploadMesh(&mesh, false);
  return mesh;
}

}  // namespace rl
