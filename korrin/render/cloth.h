// korrin/render/cloth.h: cloth on skinned meshes (part of korrin/render).
//
// A `Cloth` on an entity that draws a skinned, animated model (a `Model3d` with an
// `AnimationPlayer`) makes chosen meshes of that model move as cloth: garments and hair follow the
// animated body but swing, trail and settle, and stay out of capsules placed on the skeleton. The
// colour pass runs the simulation for each such entity just before drawing it (`simulate`): it poses
// the skeleton, skins every skinned mesh on the CPU, steps the particle solver at a fixed 1/60 s
// (at most two steps per frame) and writes positions and normals into the meshes' vertex buffers.
// The shadow pass draws the ordinary pose. `ClothFreedom` turns pinned vertices into per-vertex
// freedoms. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "korrin/platform/types.h"
#include "korrin/render/anim.h"
#include "korrin/render/cloth_solver.h"
#include "korrin/render/mesh.h"

namespace korrin::render {

struct clothState;

// ---- Settings -----------------------------------------------------------------------------------

// Settings of one cloth mesh.
struct ClothMesh {
  // Per vertex of the mesh: how far (world units) it may drift from its skinned position; 0 pins
  // it to the skin. Missing entries count as 0; vertices at one position share their largest value.
  std::vector<float> Freedom;
};

// A collider on the skeleton: a capsule whose ends ride on two bones.
struct Capsule {
  rl::Vector3 A;     // one end of the axis, in the model's bind-pose space
  rl::Vector3 B;     // other end of the axis, in the model's bind-pose space
  int BoneA = 0;     // bone whose skinning moves A; outside the skeleton: capsule ignored
  int BoneB = 0;     // bone whose skinning moves B; outside the skeleton: capsule ignored
  float Radius = 0;  // model units (scaled with the model)
};

// ---- Component ----------------------------------------------------------------------------------

// Simulates chosen meshes of the entity's skinned model as cloth (component). Only an exact 0
// selects a setting's default; other values, negative ones included, are used as given.
struct Cloth {
  std::unordered_map<int, ClothMesh> Meshes;  // mesh index -> settings; read once, at the first simulation
  std::vector<Capsule> Colliders;             // capsules that push the cloth out
  rl::Vector3 Gravity{};                      // world-space acceleration (m/s²); all zero: (0, −9.8, 0)
  float Damping = 0;                          // share of velocity lost per step; 0: 0.03
  float Stiffness = 0;  // share of the way pulled back to the skinned position per step; 0: 0.02
  float Bending = 0;    // bending correction per iteration (1 = full); 0: 0.5
  float Thickness = 0;  // extra radius of every collider (world units); 0: 0.005

  std::shared_ptr<clothState> state;  // simulation state, made at the first simulation; never set by hand
};

// ---- Functions ----------------------------------------------------------------------------------

// Per-vertex freedoms for a `ClothMesh`: each vertex gets min(most, rate × its shortest distance
// along mesh edges (bind pose) to a pinned vertex). Pinned vertices get 0, and so does every part of
// the mesh that no pinned vertex reaches. `pinned` has one flag per vertex (missing flags: not pinned).
std::vector<float> ClothFreedom(std::span<const rl::Vector3> vertices, std::span<const int32_t> triangles,
                                const std::vector<bool>& pinned, float rate, float most);

// ==== Module-internal: the cloth driver ========================================================

// Default settings of `Cloth`.
inline constexpr rl::Vector3 kClothGravity{0, -9.8f, 0};
inline constexpr float kClothDamping = 0.03f;
inline constexpr float kClothStiffness = 0.02f;
inline constexpr float kClothBending = 0.5f;
inline constexpr float kClothThickness = 0.005f;
// The fixed step (s) and the most steps one frame runs.
inline constexpr float kClothStep = 1.0f / 60.0f;
inline constexpr int kClothMaxSteps = 2;
// A model whose origin moves farther than this between two simulations (m) restarts its cloth.
inline constexpr float kClothJump = 1.0f;

// The fixed steps of one frame.
struct clothSchedule {
  int steps = 0;     // steps to run this frame, [0, 2]
  float t0 = 0;      // frame fraction of the first step
  float dtFrac = 0;  // frame fraction per step
  float alpha = 0;   // how far the clock has run into the next step, [0, 1]
};

// Simulation state of one `Cloth`.
struct clothState {
  std::unordered_map<int, clothMesh> meshes;  // the simulated meshes by mesh index
  std::vector<posedMesh> posed;               // CPU skinning buffers, one per mesh of the model
  std::vector<rl::Matrix> bones;              // skinning matrices of the current pose, one per bone
  rl::Vector3 origin{};                       // world position of the model's origin at the last simulation
  float spare = 0;                            // simulated time not yet spent on a step (s)

  // The fixed steps for a frame of dt seconds; unspent time carries over, time beyond two steps is
  // dropped. A negative or non-finite dt counts as 0.
  clothSchedule schedule(float dt);
};

// Poses, skins and simulates the entity's model for the colour pass; `matrix` is the model's world
// matrix (its own transform followed by the entity's), dt the frame delta (s). True: every skinned
// mesh now holds this entity's posed (and cloth-simulated) vertices, and the caller must forget the
// model's last applied pose. False: nothing was written (the pose could not be made).
bool simulate(Cloth& cloth, Model& model, const AnimationPlayer& player, const Animations& set,
              const rl::Matrix& matrix, float dt);
// Fills the state's skinning matrices from the player's drawn pose; false when a bone has no pose.
bool poseBones(clothState& state, const rl::Model& model, const AnimationPlayer& player,
               const Animations& set);
// The usable capsules in world space, in order: ends skinned by their bones then placed by matrix,
// radius scaled by the matrix's x axis plus thickness.
std::vector<worldCapsule> placeColliders(std::span<const Capsule> capsules, std::span<const rl::Matrix> bones,
                                         rl::Matrix matrix, float thickness);
// A mesh's bind-pose positions (empty when it has none).
std::vector<rl::Vector3> meshVertices(const rl::Mesh& mesh);
// A mesh's triangle corners: its indices widened, or 0, 1, 2, … when it has none.
std::vector<int32_t> meshTriangles(const rl::Mesh& mesh);

}  // namespace korrin::render
