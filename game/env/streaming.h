// game/env/streaming.h: the three layers of ground kept around the player (part of the
// environment): 256 coarse far tiles over a 32,768 m square, a 7 × 7 square of detailed 256 m
// chunks that follows the player (rebuilt nearest first, at most two a frame), and a 3 × 3 square
// of triangle-mesh colliders under the player (moved at once). Far tiles under the detailed square
// are sunk 8 m so they never show through it.
#pragma once

#include <utility>
#include <vector>

#include "character/entity.h"
#include "game/env/ground.h"
#include "korrin/korrin.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "vehicle/plugin.h"

namespace game {

namespace asset = korrin::asset;
namespace render = korrin::render;

inline constexpr float chunkSize = 256;  // m
inline constexpr int chunkCells = 64;    // quads a side (4 m)
inline constexpr int chunkTexels = 128;  // texels a side (2 m)
inline constexpr float tileSize = 2048;  // m
inline constexpr int tileCells = 64;     // quads a side (32 m)
inline constexpr int tileTexels = 64;    // texels a side (32 m)
inline constexpr float tileSink = 8;     // m far tiles sink under the detailed square
// Bodies of the ground under the player: one collider chunk each of the 3 × 3 around it, kept
// while the player moves (the layout's budget of bodies leaves room for them).
inline constexpr int terrainBodies = 9;

// One near chunk: the cell it should show and the cell it was last built for (stale when they
// differ), with its mesh, material and current texture.
struct chunkSlot {
  int ci = 0, cj = 0;
  int bi = 0, bj = 0;
  asset::Handle<render::Mesh> mesh;
  asset::Handle<render::StandardMaterial> mat;
  asset::Handle<render::Texture> tex;
};
// One collider square: the cell whose collider the body holds.
struct bodySlot {
  int ci = 0, cj = 0;
};
// One far tile: its centre, mesh and drawn heights (65 × 65, row by row along z), kept so it can
// be re-sunk without sampling the ground again.
struct tileSlot {
  float cx = 0, cz = 0;
  asset::Handle<render::Mesh> mesh;
  std::vector<float> heights;
};

// The ground around the player (resource, inserted by the world set-up).
struct terrain {
  int ci = 0, cj = 0;             // the player's current cell
  std::vector<chunkSlot> chunks;  // 49 near chunks
  std::vector<bodySlot> bodies;   // 9 collider squares
  std::vector<tileSlot> tiles;    // 256 far tiles
  std::vector<int> pending;       // stale chunk slots, nearest ring first

  // Hands the cells that left the 7 × 7 square to the slots that fell out of it and lists every
  // stale slot in `pending`, nearest ring first.
  void retarget();
  // Re-sinks the far tiles touching the new near square or `old`, and uploads their positions.
  void resink(rl::Rectangle old, asset::Assets<render::Mesh>& meshes);
};

// Components of the terrain's entities.
struct terrainChunk {
  int slot = 0;
};
struct terrainBody {
  int slot = 0;
};
struct terrainTile {};

// The chunk cell of a world point: floor(x / 256), floor(z / 256).
std::pair<int, int> chunkCellOf(float x, float z);
// The 7 × 7 chunks around a cell.
rl::Rectangle nearSquare(int ci, int cj);
// 8 m strictly inside the rectangle, 0 elsewhere.
sinkFn sinkUnder(rl::Rectangle r);
// Whether ground collision lies under (x, z): the 768 m collider square shrunk by 24 m.
bool covered(const terrain& t, float x, float z);

// Spawns the far tiles, near chunks and collider bodies around `at` and returns the resource.
// The ground is sampled and painted on worker threads; uploads stay on the calling thread.
terrain spawnTerrain(korrin::Commands& commands, asset::Assets<render::Mesh>& meshes,
                     asset::Assets<render::StandardMaterial>& mats, asset::Assets<render::Texture>& textures,
                     rl::Vector3 at);

// Follows the player: retargets chunks and colliders on a change of cell, rebuilds at most two
// stale chunks a frame (Update).
void streamTerrain(
    korrin::Commands* commands, korrin::Res<terrain>* t,
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>>* player,
    korrin::Query2Where<korrin::transform::Transform, terrainChunk>* chunks,
    korrin::Query2Where<korrin::transform::Transform, terrainBody>* bodies,
    korrin::Res<asset::Assets<render::Mesh>>* meshes,
    korrin::Res<asset::Assets<render::StandardMaterial>>* mats,
    korrin::Res<asset::Assets<render::Texture>>* textures);

// Installs `vehicle::Ground::Covered` once: a test of the live collider square (Update).
void coverGround(korrin::Res<terrain>* t, korrin::Res<vehicle::Ground>* ground);

}  // namespace game
