// game/env/ground.h: what the renderer and the physics make of the height field (part of the
// environment): the ground's colour, painted ground textures, sampled heights and normals, plane
// meshes reshaped to follow the ground, and the triangle-mesh collider of a 256 m chunk. No state:
// streaming decides which squares exist and when they are rebuilt.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "korrin/physics/physics.h"
#include "korrin/platform/types.h"

namespace game {

// The ground at one grid point.
struct terrainSample {
  float height = 0;      // m
  rl::Vector3 normal{};  // unit length
};

// A height function of (x, z): `drawnHeight` for drawn ground, `walkHeight` for colliders.
using heightFn = float (*)(float x, float z);
// How many metres to lower the drawn ground at a world point.
using sinkFn = std::function<float(float x, float z)>;

// The sink of the near chunks: none.
float noSink(float x, float z);

// The ground's colour at (x, z), alpha 255.
rl::Color groundColour(float x, float z);
// The texels of a square of side `size` centred on (cx, cz): row j covers z upwards from the
// square's smaller-z edge, column i covers x; R8G8B8A8, one mipmap.
rl::Image paintImage(float cx, float cz, float size, int texels);
// paintImage loaded on the GPU with bilinear filtering.
rl::Texture2D paint(float cx, float cz, float size, int texels);

// (cells + 1)² samples of the square, row by row along z, x fastest; normals are central
// differences over two steps, so they are continuous across neighbouring squares.
std::vector<terrainSample> sampleTerrain(float cx, float cz, float size, int cells, heightFn height);
// Rewrites the plane mesh's heights (0.05 m below the samples, lowered by the sink) and normals
// from the samples, without uploading; returns the samples.
std::vector<terrainSample> reshape(rl::Mesh& mesh, float cx, float cz, float size, int cells, heightFn height,
                                   const sinkFn& sink);
// reshape, then uploads positions and normals into the mesh's existing buffers.
std::vector<terrainSample> shape(rl::Mesh& mesh, float cx, float cz, float size, int cells, heightFn height,
                                 const sinkFn& sink);
// Rewrites only the heights of a vertex array from stored heights; the caller uploads.
void writeTileHeights(std::vector<float>& vertices, float cx, float cz, float size, int cells,
                      const std::vector<float>& heights, const sinkFn& sink);
// The points ((cells + 1)², 0.05 m below the height) and up-facing triangles of a grid.
void grid(float cx, float cz, float size, int cells, heightFn height, std::vector<rl::Vector3>& points,
          std::vector<std::uint32_t>& indices);
// The collider of chunk (ci, cj): a 64 × 64 grid of the 256 m square, 0.05 m below `walkHeight`,
// x and z relative to the chunk's centre, y absolute.
korrin::physics::Collider chunkCollider(int ci, int cj);

}  // namespace game
