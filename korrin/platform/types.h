// korrin/platform/types.h: the plain data records of the rl layer, with raylib's names and fields.
//
// Vectors, matrices, colours and shapes, and the records the GL device, the model loaders and the
// text code exchange (images, textures, shaders, meshes, materials, models, animations, fonts).
// Nothing here touches GL: a record holds CPU data and GL object names (ids); the load/unload
// functions of the rl layer create and free what the ids name.
//
// Ownership: where raylib keeps a pointer and a count, these records keep a std::vector, which
// owns the CPU data; its size is the count (`meshes.size()` is raylib's meshCount). GL ids are
// plain numbers: a copy of a record names the same GL objects, so unload exactly one copy.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rl {

// ---- Maths values -------------------------------------------------------------------------------

// A 2D vector (pixels on screen, or any 2D quantity).
struct Vector2 {
  float x, y;
};

// A 3D vector (metres in world space unless said otherwise).
struct Vector3 {
  float x, y, z;
};

// A 4D vector; also a quaternion.
struct Vector4 {
  float x, y, z, w;
};

// A rotation as (x, y, z, w); all four zero counts as the identity (0, 0, 0, 1).
using Quaternion = Vector4;

// A 4×4 matrix in raylib's field order. The column-vector convention: m0..m3 is the first column
// (image of local x), m4..m7 the second, m8..m11 the third, m12..m14 the translation.
struct Matrix {
  float m0, m4, m8, m12;
  float m1, m5, m9, m13;
  float m2, m6, m10, m14;
  float m3, m7, m11, m15;
};

// An 8-bit RGBA colour (not premultiplied).
struct Color {
  unsigned char r, g, b, a;
};

// An axis-aligned rectangle: top-left corner and size (pixels on screen).
struct Rectangle {
  float x, y, width, height;
};

// A ray: start point and direction (unit length for distances to mean metres).
struct Ray {
  Vector3 position;
  Vector3 direction;
};

// The result of a ray test.
struct RayCollision {
  bool hit;        // whether the ray hit
  float distance;  // along the ray to the hit point
  Vector3 point;   // the hit point
  Vector3 normal;  // surface normal at the hit point
};

// An axis-aligned box.
struct BoundingBox {
  Vector3 min;
  Vector3 max;
};

// Translation, rotation and scale; applied scale first, then rotation, then translation.
struct Transform {
  Vector3 translation;
  Quaternion rotation;
  Vector3 scale;
};

// How a 3D camera projects.
enum CameraProjection : int {
  CAMERA_PERSPECTIVE = 0,
  CAMERA_ORTHOGRAPHIC = 1,
};

// A 3D camera.
struct Camera3D {
  Vector3 position;  // eye position (world)
  Vector3 target;    // point looked at (world)
  Vector3 up;        // up direction (world)
  float fovy;        // perspective: vertical field of view (degrees); orthographic: view height
  int projection;    // CameraProjection
};
using Camera = Camera3D;

// A 2D camera: the world point `target` appears at screen point `offset`, rotated and zoomed.
struct Camera2D {
  Vector2 offset;  // screen point of the target (pixels)
  Vector2 target;  // world point the camera looks at
  float rotation;  // degrees, clockwise on screen
  float zoom;      // 1 = no zoom
};

// ---- Images and textures ------------------------------------------------------------------------

// Pixel layouts of images and textures (raylib's numbering).
enum PixelFormat : int {
  PIXELFORMAT_UNCOMPRESSED_GRAYSCALE = 1,  // 8 bit
  PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA,     // 8+8 bit
  PIXELFORMAT_UNCOMPRESSED_R5G6B5,         // 16 bit
  PIXELFORMAT_UNCOMPRESSED_R8G8B8,         // 24 bit
  PIXELFORMAT_UNCOMPRESSED_R5G5B5A1,       // 16 bit
  PIXELFORMAT_UNCOMPRESSED_R4G4B4A4,       // 16 bit
  PIXELFORMAT_UNCOMPRESSED_R8G8B8A8,       // 32 bit
  PIXELFORMAT_UNCOMPRESSED_R32,            // 32-bit float, one channel
  PIXELFORMAT_UNCOMPRESSED_R32G32B32,      // 32-bit float × 3
  PIXELFORMAT_UNCOMPRESSED_R32G32B32A32,   // 32-bit float × 4
  PIXELFORMAT_UNCOMPRESSED_R16,            // 16-bit float, one channel
  PIXELFORMAT_UNCOMPRESSED_R16G16B16,      // 16-bit float × 3
  PIXELFORMAT_UNCOMPRESSED_R16G16B16A16,   // 16-bit float × 4
};

// Texture sampling filters.
enum TextureFilter : int {
  TEXTURE_FILTER_POINT = 0,
  TEXTURE_FILTER_BILINEAR,
  TEXTURE_FILTER_TRILINEAR,
  TEXTURE_FILTER_ANISOTROPIC_4X,
  TEXTURE_FILTER_ANISOTROPIC_8X,
  TEXTURE_FILTER_ANISOTROPIC_16X,
};

// Texture addressing outside [0, 1].
enum TextureWrap : int {
  TEXTURE_WRAP_REPEAT = 0,
  TEXTURE_WRAP_CLAMP,
  TEXTURE_WRAP_MIRROR_REPEAT,
  TEXTURE_WRAP_MIRROR_CLAMP,
};

// Colour blending modes.
enum BlendMode : int {
  BLEND_ALPHA = 0,          // src·a + dst·(1 − a)
  BLEND_ADDITIVE,           // src·a + dst
  BLEND_MULTIPLIED,         // src·dst
  BLEND_ADD_COLORS,         // src + dst
  BLEND_SUBTRACT_COLORS,    // src − dst
  BLEND_ALPHA_PREMULTIPLY,  // src + dst·(1 − a)
};

// An image in CPU memory; pixel rows top to bottom. `data` holds mipmaps levels one after another.
struct Image {
  std::vector<unsigned char> data;  // pixel bytes in `format`
  int width;                        // pixels
  int height;                       // pixels
  int mipmaps;                      // levels in data (1 = base only)
  int format;                       // PixelFormat
};

// A GL texture; id 0 means none.
struct Texture {
  unsigned int id;  // GL texture name
  int width;        // pixels
  int height;       // pixels
  int mipmaps;      // levels (1 = base only)
  int format;       // PixelFormat
};
using Texture2D = Texture;

// A framebuffer with a colour texture and a depth attachment (a texture when sampled later).
struct RenderTexture {
  unsigned int id;  // GL framebuffer name
  Texture texture;  // colour attachment (id 0 for a depth-only target)
  Texture depth;    // depth attachment
};
using RenderTexture2D = RenderTexture;

// ---- Shaders and materials ----------------------------------------------------------------------

// Slots of a shader's location table (raylib's numbering).
enum ShaderLocationIndex : int {
  SHADER_LOC_VERTEX_POSITION = 0,
  SHADER_LOC_VERTEX_TEXCOORD01,
  SHADER_LOC_VERTEX_TEXCOORD02,
  SHADER_LOC_VERTEX_NORMAL,
  SHADER_LOC_VERTEX_TANGENT,
  SHADER_LOC_VERTEX_COLOR,
  SHADER_LOC_MATRIX_MVP,
  SHADER_LOC_MATRIX_VIEW,
  SHADER_LOC_MATRIX_PROJECTION,
  SHADER_LOC_MATRIX_MODEL,
  SHADER_LOC_MATRIX_NORMAL,
  SHADER_LOC_VECTOR_VIEW,
  SHADER_LOC_COLOR_DIFFUSE,
  SHADER_LOC_COLOR_SPECULAR,
  SHADER_LOC_COLOR_AMBIENT,
  SHADER_LOC_MAP_ALBEDO,
  SHADER_LOC_MAP_METALNESS,
  SHADER_LOC_MAP_NORMAL,
  SHADER_LOC_MAP_ROUGHNESS,
  SHADER_LOC_MAP_OCCLUSION,
  SHADER_LOC_MAP_EMISSION,
  SHADER_LOC_MAP_HEIGHT,
  SHADER_LOC_MAP_CUBEMAP,
  SHADER_LOC_MAP_IRRADIANCE,
  SHADER_LOC_MAP_PREFILTER,
  SHADER_LOC_MAP_BRDF,
  SHADER_LOC_VERTEX_BONEIDS,
  SHADER_LOC_VERTEX_BONEWEIGHTS,
  SHADER_LOC_BONE_MATRICES,
};
inline constexpr int SHADER_LOC_MAP_DIFFUSE = SHADER_LOC_MAP_ALBEDO;
inline constexpr int SHADER_LOC_MAP_SPECULAR = SHADER_LOC_MAP_METALNESS;
// Size of a shader's location table.
inline constexpr int MAX_SHADER_LOCATIONS = 32;

// Types of SetShaderValue data.
enum ShaderUniformDataType : int {
  SHADER_UNIFORM_FLOAT = 0,
  SHADER_UNIFORM_VEC2,
  SHADER_UNIFORM_VEC3,
  SHADER_UNIFORM_VEC4,
  SHADER_UNIFORM_INT,
  SHADER_UNIFORM_IVEC2,
  SHADER_UNIFORM_IVEC3,
  SHADER_UNIFORM_IVEC4,
  SHADER_UNIFORM_SAMPLER2D,
};

// A location table with every slot unset (−1).
inline constexpr std::array<int, MAX_SHADER_LOCATIONS> kNoShaderLocations = [] {
  std::array<int, MAX_SHADER_LOCATIONS> a{};
  for (int& v : a) v = -1;
  return a;
}();

// A linked GL program and its location table; id 0 means none. The table is a value: set the
// locations before copying the shader into materials.
struct Shader {
  unsigned int id = 0;                                              // GL program name
  std::array<int, MAX_SHADER_LOCATIONS> locs = kNoShaderLocations;  // ShaderLocationIndex → location
};

// Texture slots of a material (raylib's numbering).
enum MaterialMapIndex : int {
  MATERIAL_MAP_ALBEDO = 0,
  MATERIAL_MAP_METALNESS,
  MATERIAL_MAP_NORMAL,
  MATERIAL_MAP_ROUGHNESS,
  MATERIAL_MAP_OCCLUSION,
  MATERIAL_MAP_EMISSION,
  MATERIAL_MAP_HEIGHT,
  MATERIAL_MAP_CUBEMAP,
  MATERIAL_MAP_IRRADIANCE,
  MATERIAL_MAP_PREFILTER,
  MATERIAL_MAP_BRDF,
};
inline constexpr int MATERIAL_MAP_DIFFUSE = MATERIAL_MAP_ALBEDO;
inline constexpr int MATERIAL_MAP_SPECULAR = MATERIAL_MAP_METALNESS;
// Number of maps a material has.
inline constexpr int MAX_MATERIAL_MAPS = 12;

// One texture slot of a material.
struct MaterialMap {
  Texture2D texture;  // id 0: none (the default white texture when drawn)
  Color color;        // tint; the albedo colour / 255 is "colDiffuse"
  float value;        // a scalar for the slot (metalness, roughness, ...)
};

// A shader and its texture slots.
struct Material {
  Shader shader;
  std::array<MaterialMap, MAX_MATERIAL_MAPS> maps{};  // indexed by MaterialMapIndex
  std::array<float, 4> params{};                      // free parameters for custom shaders
};

// ---- Meshes, models, animations -----------------------------------------------------------------

// GL buffer slots of a mesh, which are also the default vertex attribute locations.
enum MeshBufferIndex : int {
  MESH_BUFFER_POSITION = 0,  // vertices, vec3
  MESH_BUFFER_TEXCOORD,      // texcoords, vec2
  MESH_BUFFER_NORMAL,        // normals, vec3
  MESH_BUFFER_COLOR,         // colors, 4 × u8 normalised
  MESH_BUFFER_TANGENT,       // tangents, vec4
  MESH_BUFFER_TEXCOORD2,     // texcoords2, vec2
  MESH_BUFFER_INDICES,       // indices (element buffer, not an attribute)
  MESH_BUFFER_BONEIDS,       // boneIds, 4 × u8
  MESH_BUFFER_BONEWEIGHTS,   // boneWeights, vec4
  MAX_MESH_VERTEX_BUFFERS,
};

// A triangle mesh: CPU arrays (empty when absent) and its GL objects once uploaded.
struct Mesh {
  int vertexCount = 0;    // vertices
  int triangleCount = 0;  // triangles (indices.size() / 3 when indexed, else vertexCount / 3)

  std::vector<float> vertices;          // 3 per vertex (model space)
  std::vector<float> texcoords;         // 2 per vertex
  std::vector<float> texcoords2;        // 2 per vertex
  std::vector<float> normals;           // 3 per vertex
  std::vector<float> tangents;          // 4 per vertex (w = handedness)
  std::vector<unsigned char> colors;    // 4 per vertex (RGBA)
  std::vector<unsigned short> indices;  // 3 per triangle

  // Skinning: the CPU-skinned copies, bone slots and the current bone matrices.
  std::vector<float> animVertices;     // 3 per vertex
  std::vector<float> animNormals;      // 3 per vertex
  std::vector<unsigned char> boneIds;  // 4 per vertex (bone index per slot)
  std::vector<float> boneWeights;      // 4 per vertex
  std::vector<Matrix> boneMatrices;    // one per bone (bind pose to current pose)
  int boneCount = 0;                   // bones the mesh is skinned to

  unsigned int vaoId = 0;                                     // GL vertex array; 0 = not uploaded
  std::array<unsigned int, MAX_MESH_VERTEX_BUFFERS> vboId{};  // GL buffers by MeshBufferIndex
};

// A bone of a skeleton.
struct BoneInfo {
  char name[32];  // zero-terminated unless all 32 bytes are used
  int parent;     // index of the parent bone, −1 for a root
};

// A model's skeleton: bones and their rest placement (model space).
struct ModelSkeleton {
  std::vector<BoneInfo> bones;
  std::vector<Transform> bindPose;  // one per bone
  // Kept by InverseBindMatrices: the bind pose it last inverted and the inverted matrices.
  std::vector<Transform> invertedPose{};
  std::vector<Matrix> inverseBind{};
};

// Meshes with materials and an optional skeleton.
struct Model {
  Matrix transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // applied before any
                                                                     // entity transform
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<int> meshMaterial;  // material index per mesh
  ModelSkeleton skeleton;
};

// One skeletal clip: per keyframe, the model-space transform of every bone.
struct ModelAnimation {
  char name[32] = {};                                 // zero-terminated unless all 32 bytes are used
  int boneCount = 0;                                  // bones per keyframe (== bones.size())
  int keyframeCount = 0;                              // keyframes (== keyframePoses.size())
  std::vector<BoneInfo> bones;                        // the skeleton the clip was made for
  std::vector<std::vector<Transform>> keyframePoses;  // [keyframe][bone]
};

// ---- Fonts --------------------------------------------------------------------------------------

// One glyph of a font.
struct GlyphInfo {
  int value;     // Unicode code point
  int offsetX;   // pixels from the pen to the glyph image's left edge
  int offsetY;   // pixels from the line top to the glyph image's top edge
  int advanceX;  // pen advance (pixels); 0 means use the atlas rectangle's width
  Image image;   // the glyph's greyscale-alpha bitmap (may be empty once packed)
};

// A bitmap font: an atlas texture and the rectangle and metrics of each glyph.
struct Font {
  int baseSize = 0;               // pixel height the atlas was rasterised at
  int glyphPadding = 0;           // pixels of padding around each glyph in the atlas
  Texture2D texture{};            // the atlas
  std::vector<Rectangle> recs;    // atlas rectangle per glyph
  std::vector<GlyphInfo> glyphs;  // metrics per glyph (same order as recs)
};

}  // namespace rl
