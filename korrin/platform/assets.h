// korrin/platform/assets.h: models, skeletons, animations, images and generated meshes of the rl layer.
//
// Everything is split into a CPU part (no GL: parse, sample, pose, skin) and a GPU part (upload and
// buffer rewrites over rl_core), so tests and tools load, pose and skin models without a GL context.
//
// glTF (.glb, .gltf) is read by the layer's own reader over RapidJSON, OBJ with tinyobjloader,
// images with rl_core's one image decoder (LoadImageData, core.h). What a parsed model holds, in a
// fixed order:
// - Meshes: one per triangle primitive, walking the nodes in file order and each node's mesh's
//   primitives in order. A mesh's material is the glTF material index + 1; 0 is the default material.
// - Materials: 0 the default (white albedo); glTF material i at i + 1 with map 0 (albedo) = base
//   colour factor and texture, map 5 (emission) = emissive factor (alpha 255) and texture. One image
//   serves every map that names it (textures are shared per image on upload). An image file named
//   by URI is read once per model however many images name it, and only when its size is within
//   ImageBudget::FileBytes.
// - Vertex data: positions, normals, UV set 0, colour set 0 (as 8-bit RGBA), joints and weights set 0.
//   Meshes without a skin have their node's world transform baked into positions and normals.
// - Skeleton: the first skin's joints in order; names cut at 32 bytes; a bone's parent is its
//   nearest ancestor that is a joint (−1 when none); the bind pose is each joint's model-space
//   placement (the inverse of its inverse bind matrix; non-joint ancestors included).
// - Clips: one per glTF animation, sampled at 60 keyframes per second from 0 to the clip's end, the
//   last keyframe taken exactly at the end; each keyframe holds every bone's model-space transform.
//   A file without a skin has no clips. A clip may last at most an hour, and the clips of one file
//   may sample at most StartupBudget::FileSampledTransforms node transforms (keyframes × twice the
//   file's nodes and the channels, summed over the clips): past that the file is refused naming
//   the clip.
// Loaders given a LoadTally (core.h) charge what they read, decode, parse and sample to it first and
// refuse, naming the model, what would cross the start-up budget. A glTF file's JSON entries are
// counted before it is parsed; one loaded without a tally may hold StartupBudget::JsonEntries.
// Bounds (GetModelBoundingBox) are rl_math's. Bad input (unreadable, truncated or malformed files, joint
// indices past the skeleton, indexed primitives of more than 65,535 vertices) is an error whose text starts
// with the file name.
//
// Posing follows raylib: a bone's matrix is inverse(bind pose matrix) × pose matrix; skinned meshes
// are skinned on the CPU into `animVertices` and `animNormals` (the GPU part then rewrites vertex
// buffers 0 and 2). Not here: morph targets, tangents, more than 4 influences, sparse accessors.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/platform/types.h"

namespace rl {

// ---- Constants and plain data -------------------------------------------------------------------

// Keyframes per second of every clip the loaders make.
inline constexpr int kAnimationKeyframeRate = 60;
// Most vertices an indexed mesh may have: its indices are 16-bit.
inline constexpr int kMaxIndexedVertices = 65535;

// One material map of a parsed model that shows an image of `ModelData::images`.
struct MaterialImage {
  int material = 0;  // index into model.materials
  int map = 0;       // MaterialMapIndex
  int image = 0;     // index into ModelData::images
};

// A model read from its file with no GPU work done: meshes not uploaded, texture ids 0, and the
// decoded images the materials will show once uploaded.
struct ModelData {
  Model model;
  std::vector<Image> images;                  // decoded once per file image
  std::vector<MaterialImage> materialImages;  // which map shows which image
};

// ---- Loading (CPU) ------------------------------------------------------------------------------

// Reads a .glb, .gltf or .obj file (extension in any case) into CPU data.
korrin::Result<ModelData> LoadModelData(std::string_view fileName, LoadTally* tally = nullptr);
// The skeletal clips of a glTF file, in file order; empty when the file has no skin or no animation.
korrin::Result<std::vector<ModelAnimation>> LoadModelAnimationsData(std::string_view fileName,
                                                                    LoadTally* tally = nullptr);
// raylib's form: the clips of a file, empty (after one log line naming the file) when it cannot be read.
std::vector<ModelAnimation> LoadModelAnimations(const char* fileName);
// Frees clips (they own their data; this empties the list).
void UnloadModelAnimations(std::vector<ModelAnimation>& animations);
// True when the clip was made for this skeleton: same bone count and at least one keyframe.
bool IsModelAnimationValid(const Model& model, const ModelAnimation& animation);

// An OBJ model from its text, as LoadModelData reads the file `fileName` holding it: the name starts
// errors and warnings, and material libraries and textures are found from its folder.
korrin::Result<ModelData> LoadObjData(std::string_view text, std::string_view fileName,
                                      LoadTally* tally = nullptr);
// The text the OBJ parser is given for `text`, whose lines end at LF, CR or CR LF: every face as a
// fan of triangles around its first corner ("f a b c", corner tokens copied unchanged; a face of
// fewer than three corners dropped), the vertex, normal, texture coordinate and usemtl lines as
// they are, each mtllib line naming a library as "mtllib <its index>" (the loader's reader knows
// the name); nothing else. Line ends become "\n". Its faces are exactly the triangles the loader
// charges.
std::string ObjParserText(std::string_view text);

// ---- Sampling, posing and skinning (CPU) --------------------------------------------------------

// a blended toward b by t: translation and scale linearly, rotation by QuaternionSlerp.
Transform TransformMix(Transform a, Transform b, float t);
// The matrix that scales, then rotates, then translates by t.
Matrix TransformToMatrix(Transform t);
// A bone's transform at a fractional keyframe: keyframe i = trunc(frame) blended toward the next
// (the last wraps to the first) by frame − i clamped to [0, 1]. `ex` first wraps i into the clip
// (raylib's two-clip form); the plain form is raylib's single-clip form. Zero transform for a clip
// without keyframes or a bone outside it.
Transform SampleAnimationBone(const ModelAnimation& animation, float frame, int bone, bool ex);
// For every vertex: the sum over its 4 slots with weight ≠ 0 of weight × its bone matrix applied to
// the bind position. `out` and `vertices` hold 3 floats per vertex; ids and weights 4 per vertex.
// Slots whose id is not below bones.size() are skipped.
void SkinVertices(std::span<float> out, std::span<const float> vertices, std::span<const unsigned char> ids,
                  std::span<const float> weights, std::span<const Matrix> bones);
// One normal skinned the same way with translations dropped (not normalised).
Vector3 SkinNormal(Vector3 normal, const unsigned char* ids, const float* weights,
                   std::span<const Matrix> bones);
// inverse(TransformToMatrix(bind pose)) of every bone, inverted again only when the bind pose
// differs from the one last inverted (compared bit for bit), so posing does not invert every bone of
// every pose.
std::span<const Matrix> InverseBindMatrices(ModelSkeleton& skeleton);
// Puts the model into `pose` (one model-space transform per bone), as custom poses are drawn: bone
// matrices (inverse(bind pose matrix) × pose matrix, into each skinned mesh's `boneMatrices`), then
// every skinned mesh skinned into its `animVertices` and unit-length `animNormals`. Does nothing when
// the pose length differs from the bone count.
void PoseModel(Model& model, std::span<const Transform> pose);
// The model posed at a fractional keyframe of one clip (plain sampling), as raylib's clip update does
// it: like PoseModel, except that blended normals are left as blended (not renormalised). Nothing
// when the clip does not fit the model.
void PoseModelAnimation(Model& model, const ModelAnimation& animation, float frame);
// The model posed in a blend of two clips: blend 0 shows a at frameA, 1 shows b at frameB (both
// sampled in the wrapping form); normals as in PoseModelAnimation.
void PoseModelAnimationEx(Model& model, const ModelAnimation& a, float frameA, const ModelAnimation& b,
                          float frameB, float blend);

// ---- Generated meshes (CPU) ---------------------------------------------------------------------

// A flat grid on y = 0 centred on the origin: (resX + 1) × (resZ + 1) vertices row by row along z,
// x fastest; u runs 0..1 along x and v 0..1 along z; normals +y; triangles face +y.
Mesh GenMeshPlaneData(float width, float length, int resX, int resZ);
// A UV sphere of `rings` bands and `slices` segments, indexed, with outward normals.
Mesh GenMeshSphereData(float radius, int rings, int slices);

// ---- GPU (rl_core's device; needs an open window) ------------------------------------------------

// Uploads a parsed model: every mesh (skinned ones with dynamic buffers, which posing rewrites), one
// texture per image shared by every map that shows it, the default shader, and the default texture
// on albedo maps without an image. Textures are not released by UnloadModel: their owner frees them.
Model LoadModelFromData(ModelData data);
// Reads and uploads a model file; a model without meshes (after one log line naming the file) when
// the file cannot be read.
Model LoadModel(const char* fileName);
// Frees the model's meshes (GPU and CPU) and its material list; leaves textures alone.
void UnloadModel(Model& model);
// Poses the model at a fractional keyframe (PoseModelAnimation) and rewrites vertex buffers 0
// (positions) and 2 (normals) of its uploaded skinned meshes. Nothing when the clip does not fit.
void UpdateModelAnimation(Model& model, const ModelAnimation& animation, float frame);
// Rewrites vertex buffers 0 and 2 of the model's uploaded skinned meshes from their animated
// arrays, as the two updates do after posing.
void UploadModelPose(Model& model);
// The same for a blend of two clips (PoseModelAnimationEx): blend 0 shows a, 1 shows b.
void UpdateModelAnimationEx(Model& model, const ModelAnimation& a, float frameA, const ModelAnimation& b,
                            float frameB, float blend);
// GenMeshPlaneData, uploaded with static buffers.
Mesh GenMeshPlane(float width, float length, int resX, int resZ);
// GenMeshSphereData, uploaded with static buffers.
Mesh GenMeshSphere(float radius, int rings, int slices);

}  // namespace rl
