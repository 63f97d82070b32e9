// game/effects/effects.h: short-lived dust and spark particles (part of the effects).
//
// Dust kicked up by feet, rolls and slides, rings of landings and crashes, wheel dust and sparks
// live in one pool of at most 2048 particles; when it is full a new particle replaces the one
// nearest the end of its life. The cues spawn them; `moveEffects` moves them with drag, gravity or
// buoyancy and the wind; `drawEffects` draws all of them in one call as camera-facing soft discs,
// sorted back to front, from buffers allocated once (only the quads needed are uploaded).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "game/env/dust.h"
#include "game/env/maths.h"
#include "game/env/terrain.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/frame.h"

namespace game {

inline constexpr int maxParticles = 2048;

struct particle {
  rl::Vector3 pos{};
  rl::Vector3 vel{};           // m/s
  float age = 0, life = 1;     // s
  float floor = 0;             // lowest height of the quad's lower edge
  float size0 = 0, size1 = 0;  // half-size at birth and at death (m)
  rl::Color colour{};          // alpha: peak opacity
  float drag = 0;              // per second
  float fall = 0;              // downward acceleration (m/s²); negative rises
  float blown = 0;             // 0..1: how strongly the wind carries it
};

struct drawOrder {
  int i = 0;        // particle index
  float depth = 0;  // distance along the view direction
};

// The pool and its one dynamic mesh (resource).
struct effects {
  std::vector<particle> ps;  // room for 2048
  rl::Vector3 wind{};        // m/s
  rl::Mesh mesh;             // its `vertices` (verts) and `colors` (cols) are the quad buffers
  rl::Material mat{};
  bool ready = false, failed = false;
  int drawn = 0;  // quads drawn last frame
  std::vector<drawOrder> order;
  std::mt19937 random{std::random_device{}()};  // the spawners' source; tests seed it

  // The quad buffers: 2048 quads × 4 corners × 3 floats, and × 4 bytes.
  std::vector<float>& verts() { return mesh.vertices; }
  std::vector<unsigned char>& cols() { return mesh.colors; }

  // Spawners; `light` is the light colour at the spot (sparks are not tinted).
  void puff(rl::Vector3 at, rl::Vector3 vel, float speed, rl::Color light);
  void ring(rl::Vector3 at, int n, float strength, rl::Color light);
  void trail(rl::Vector3 at, rl::Vector3 vel, float dt, rl::Color light);
  void wheel(rl::Vector3 at, rl::Vector3 vel, float k, rl::Color light);
  void sparks(rl::Vector3 at, rl::Vector3 normal, int n);

  // Adds one particle, replacing the one with the largest age / life when the pool is full.
  void add(const particle& p);
  // Ages, removes and moves the particles (order kept).
  void step(float dt);
  // Writes this frame's quads (sorted, farthest first) for a camera and zeroes the quads left over
  // from last frame; returns (quads written, quads to upload).
  std::pair<int, int> buildQuads(const rl::Camera3D& camera);
};

// An empty pool with its buffers allocated.
effects newEffects();

// Tinted dust colour: each channel scaled by 0.55 + 0.45 × light / 255 (at most 255), alpha
// 255 × alpha.
rl::Color lit(rl::Color c, rl::Color light, float alpha);

// Sets the wind from the storm level (0..1) and steps the particles by dt (the Update system's body).
void stepEffects(effects& fx, float storm, float dt);
// The one-time GPU set-up with the given particle shader sources (null: the platform's default
// stage): uploads the quad mesh, gives the material the shader and sets `ready`. A shader that does not
// compile sets `failed` instead and returns false. `drawEffectsNow` runs it with the particle shader on its
// first draw.
bool setUpEffects(effects& fx, const char* vertex, const char* fragment);
// Draws every particle in one call when the 3D view is active; sets up the mesh and shader on
// first use and never draws again if the shader does not compile (the Render system's body).
void drawEffectsNow(effects& fx, const korrin::render::View3D& view);

}  // namespace game
