// assetgen: the procedural generator of the asset folder the game reads.
//
// Everything is built in memory from code (no input files), then encoded: skinned people as .glb
// (bodies with every clip, garments on the same skeletons), skin tones as .png and the wardrobe as
// JSON. Output is deterministic: the same program gives the same bytes on every run. Tests may use
// the in-memory models directly. This module does not load anything and has no GPU code.
//
// Frame of every model: metres, +Y up, facing +Z, the figure's left side at +X, origin on the ground
// between the feet. Joint bind rotations are the identity, so a joint's bind is a position only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/platform/types.h"

namespace assetgen {

// ---- Plain data ---------------------------------------------------------------------------------

// Points and directions (metres), texture coordinates ([0, 1]) and rotations (unit quaternions,
// x, y, z, w) are the engine's own maths records. They carry no default values: write {} for zero
// and rl::QuaternionIdentity() for no rotation.
using rl::Quaternion;
using rl::Vector2;
using rl::Vector3;

// An 8-bit RGBA colour.
struct Color {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// One joint of a skeleton: its unique name (<= 31 bytes), its parent's index (-1 for a root, always
// lower than its own index) and its bind position in model space (metres).
struct Joint {
  std::string name;
  int parent = -1;
  Vector3 bind{};
};

// A skeleton in topological order (parents first).
struct Skeleton {
  std::vector<Joint> joints;

  // Index of the joint called `name`, or -1.
  int Find(const std::string& name) const;
};

// One triangle mesh (one glTF primitive). All arrays have one entry per vertex; weights of a vertex
// sum to 1 over its four joints. Static meshes (world pieces) leave `joints` and `weights` empty.
struct Mesh {
  std::string name;
  int material = 0;  // index into Model::materials
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
  std::vector<Vector2> uvs;
  std::vector<std::array<std::uint8_t, 4>> joints;
  std::vector<std::array<float, 4>> weights;
  std::vector<std::uint16_t> indices;  // triangles, counter-clockwise seen from outside
};

// An RGBA8 image, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool opaque = false;  // written as RGB without alpha (the renderer then treats it as shadow-casting)
};

// A material: a base colour, optionally multiplied by an embedded image.
struct Material {
  std::string name;
  Color base;
  int image = -1;           // index into Model::images, or -1
  float roughness = 0.85f;  // [0, 1]
  // Glow: the emission map shows `emissiveImage` scaled by `emissive` (both needed, or no glow).
  Color emissive{0, 0, 0, 255};
  int emissiveImage = -1;  // index into Model::images, or -1
};

// One clip sampled at 60 keyframes per second: keyframe k is at k/60 s. Every keyframe holds the
// local rotation of every joint and the local translation of every joint.
struct Clip {
  std::string name;   // <= 31 bytes
  bool loop = false;  // looping clips end on a keyframe equal to the first; one-shots do not
  std::vector<std::vector<Quaternion>> rotations;  // [keyframe][joint]
  std::vector<std::vector<Vector3>> translations;  // [keyframe][joint]

  // Seconds: (keyframes - 1) / 60.
  float Duration() const;
};

// A whole model file: one skin over `skeleton`, the meshes in order (the wardrobe's mesh indices),
// and the clips (bodies only).
struct Model {
  Skeleton skeleton;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Image> images;
  std::vector<Clip> clips;
};

// One generated file: its path under the asset folder ("characters/man.glb") and its bytes.
struct File {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// ---- People -------------------------------------------------------------------------------------

// The two bodies, in the order of the game's people list.
enum class Body { Man = 0, Woman = 1 };

// Mesh order of every body file; the wardrobe names these indices.
enum BodyMesh : int {
  kEyes = 0,             // face detail (not skin)
  kBrows = 1,            // brows and mouth (not skin)
  kHeadSkin = 2,         // head and neck
  kTorsoSkin = 3,        // region "torso"
  kArmsSkin = 4,         // region "arms"
  kHandsSkin = 5,        // hands and fingers
  kLegsSkin = 6,         // region "legs"
  kFeetSkin = 7,         // region "feet"
  kUnderwearTop = 8,     // underwear "torso"
  kUnderwearBottom = 9,  // underwear "hips"
  kBodyMeshCount = 10,
};

// The skeleton of a body: pelvis, spine_01..03, neck_01, head, clavicles, arms, hands with thumb,
// index, middle and pinky chains of three, thighs, calves, feet and balls.
Skeleton MakeSkeleton(Body body);

// The body model: meshes in BodyMesh order, skin atlas material with the first tone, and every clip.
Model MakeBody(Body body);

// Every clip of the people's clip table, authored for `skeleton` (a skeleton of MakeSkeleton).
std::vector<Clip> MakeClips(const Skeleton& skeleton);

// A skin tone of the shared skin atlas layout.
struct Tone {
  std::string name;  // "Light", ...
  Color skin;        // the base skin colour
};

// The skin tones, in wardrobe order.
const std::vector<Tone>& Tones();

// The skin atlas texture for one tone (the same UV layout for every skin mesh of both bodies).
Image MakeToneImage(const Tone& tone);

// One wardrobe item and how it is made.
struct Garment {
  std::string slot;                 // wardrobe slot key: "face", "hair", "glasses", "mask", "top", "bottom",
                                    // "outfit", "coat" or "shoes"
  std::string name;                 // item name, the same on both bodies
  std::string file;                 // file name under characters/<body>/
  std::vector<std::string> hides;   // body regions hidden while worn
  std::vector<std::string> covers;  // underwear regions hidden while worn
  std::vector<int> skinMeshes;      // meshes of the item that take the skin tone
};

// Every garment of the catalogue, in wardrobe order (per slot, first item first).
const std::vector<Garment>& Garments();

// The model of one garment on one body: skinned to that body's skeleton exactly, no clips.
Model MakeGarment(Body body, const Garment& garment);

// ---- Encoding and output ------------------------------------------------------------------------

// The model as binary glTF (.glb) bytes.
std::vector<std::uint8_t> EncodeGlb(const Model& model);

// The image as PNG bytes.
std::vector<std::uint8_t> EncodePng(const Image& image);

// The wardrobe file's JSON text.
std::string WardrobeJson();

// ---- World -------------------------------------------------------------------------------------

// The world's files: the kit "world/world.json", the layout "world/ravuvido.json" and every piece,
// vehicle, wheel and prop model the kit names (static .glb files sharing one palette texture).
std::vector<File> GenerateWorld();

// Every file of the asset folder: both bodies, their garments and tones, characters/wardrobe.json
// and the world's files, sorted by path.
std::vector<File> Generate();

// Writes the files under `dir` (created when missing); each file is written beside its final name and
// then renamed, so a reader never sees half a file. The error names the failing path.
korrin::Status WriteFolder(const std::string& dir, const std::vector<File>& files);

}  // namespace assetgen
