// korrin/render/mesh.h: meshes, textures, models and materials as assets (part of korrin/render).
//
// Meshes built from vertex lists at run time, textures and models loaded from files, and the
// engine's wrappers of mesh upload and unload, through which every mesh upload and unload of the
// program passes. The render plugin registers the stores and loaders (render.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/base/base.h"
#include "korrin/platform/core.h"
#include "korrin/platform/types.h"

namespace korrin::render {

// ---- Plain data ---------------------------------------------------------------------------------

// Vertex lists for `NewMesh`. Normals and texture coordinates, when given, have one entry per
// position; indices, when given, come in threes.
struct MeshData {
  std::vector<rl::Vector3> Positions;  // model space (m)
  std::vector<rl::Vector3> Normals;    // unit length; empty: none
  std::vector<rl::Vector2> Texcoords;  // [0, 1]; empty: none
  std::vector<std::uint16_t> Indices;  // triangles; empty: every three positions make one
};

// ---- Assets -------------------------------------------------------------------------------------

// One uploaded mesh (asset of the mesh store; removal unloads it through `UnloadMesh`).
struct Mesh {
  rl::Mesh Raw;  // the raylib mesh, uploaded
};

// One GPU texture (asset of the texture store, loaded by path; removal unloads it).
struct Texture {
  rl::Texture2D Raw{};    // the raylib texture
  bool Borrowed = false;  // the GPU texture belongs to another asset (a model): removal frees nothing
};

// One loaded model (asset of the model store, loaded by path; removal unloads the model, then the
// textures it owns).
struct Model {
  rl::Model Raw;                           // meshes, materials, skeleton
  std::vector<rl::Texture2D> ownTextures;  // textures found in its materials, released with it
};

// Surface of a mesh or model (asset of the material store).
struct StandardMaterial {
  rl::Color BaseColor{};                   // albedo tint (alpha below 0.5 after texturing is cut out)
  asset::Handle<render::Texture> Texture;  // albedo texture; zero: none (white)
  bool Unlit = false;                      // output the base colour, unlit
  rl::Color Emissive{};                    // floor on the light (alpha ignored)
};

// The material of an entity without a usable one: white, no texture, lit, black emissive.
inline const StandardMaterial kDefaultMaterial{{255, 255, 255, 255}, {}, false, {0, 0, 0, 255}};

// ---- Building meshes ----------------------------------------------------------------------------

// A mesh with copies of the lists, uploaded with static buffers through `UploadMesh`; triangle
// count = indices / 3, or positions / 3 without indices. Callers store it in the mesh store.
rl::Mesh NewMesh(const MeshData& data);
// A UV sphere of `radius` (m), 32 rings by 32 slices, uploaded.
Mesh Sphere(float radius);

// The engine's mesh upload: logs "VAO: [ID %d] Trying to re-load an already loaded mesh" and does
// nothing for a mesh that already has a vertex array; otherwise uploads it and registers it as
// program-managed.
void UploadMesh(rl::Mesh& mesh, bool dynamic);
// The engine's mesh unload: a program-managed mesh loses only its GPU objects (its CPU arrays are
// kept); any other mesh is unloaded entirely (GPU and CPU).
void UnloadMesh(rl::Mesh& mesh);
// Whether the vertex array id was uploaded through `UploadMesh` and not yet unloaded (for tests).
bool meshManaged(unsigned int vaoId);

// ---- Textures and models ------------------------------------------------------------------------

// Loads an image file (through the bounded reader, rl::LoadImageData) as a texture, mipmapped and
// trilinear unless 1 texel wide or tall. Error: "could not load the texture", followed by
// ": " and the reader's reason (which starts with the path) when the file could not be read or
// decoded. With a tally, the file and its pixels are charged to the start-up budget first.
Result<Texture> loadTexture(const std::string& path, rl::LoadTally* tally = nullptr);
// The texture store's release: unloads the texture.
void unloadTexture(Texture* texture);
// Mipmaps and trilinear filtering for a texture wider and taller than 1 texel; others unchanged.
void filterTexture(rl::Texture2D& texture);

// Loads a model file (OBJ files read once through the bounded reader and parsed from that text),
// filters and collects the textures it owns. Error: "could not load the model", followed by
// ": " and the reader's reason when the file could not be parsed; an OBJ file's reading error as it
// is. With a tally, what it reads and decodes is charged to the start-up budget first.
Result<Model> loadModel(const std::string& path, rl::LoadTally* tally = nullptr);
// The model store's release: unloads the model, then each owned texture in list order.
void unloadModel(Model* model);

}  // namespace korrin::render
