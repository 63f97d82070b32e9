// Generated meshes: CPU arrays only (the GPU part uploads them).
#include <algorithm>
#include <cmath>

#include "korrin/platform/assets.h"
#include "korrin/platform/assets_internal.h"

namespace rl {

Mesh GenMeshPlaneData(float width, float length, int resX, int resZ) {
  Mesh mesh;
  // Each count is raised to at least one cell, so zero or negative resolutions still give a single
  // quad of four vertices and two triangles.
  resX = std::max(resX, 1);
  resZ = std::max(resZ, 1);
  const long cols = long(resX) + 1, rows = long(resZ) + 1;
  // The grid's vertex count is checked before any array is filled; a grid too large gets a warning
  // and an empty mesh.
  if (cols * rows > kMaxIndexedVertices) {
    logWarning(fmt::format("GenMeshPlane: {} × {} cells need more than {} vertices", resX, resZ,
                           kMaxIndexedVertices));
    return mesh;
  }
  mesh.vertexCount = int(cols * rows);
  mesh.triangleCount = 2 * resX * resZ;
  mesh.vertices.reserve(size_t(mesh.vertexCount) * 3);
  mesh.normals.reserve(size_t(mesh.vertexCount) * 3);
  mesh.texcoords.reserve(size_t(mesh.vertexCount) * 2);
  for (long z = 0; z < rows; ++z) {
    const float v = float(z) / float(resZ);
    for (long x = 0; x < cols; ++x) {
      const float u = float(x) / float(resX);
      // u and v run from 0 to 1, so the plane is centred on the origin: with resX = 2, u is 0, 0.5
      // and 1 and x is -width/2, 0 and width/2.
      mesh.vertices.insert(mesh.vertices.end(), {(u - 0.5f) * width, 0.0f, (v - 0.5f) * length});
      mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, 0.0f});
      mesh.texcoords.insert(mesh.texcoords.end(), {u, v});
    }
  }
  mesh.indices.reserve(size_t(mesh.triangleCount) * 3);
  for (long z = 0; z < resZ; ++z) {
    for (long x = 0; x < resX; ++x) {
      // Vertices are stored row by row, so for resX = 1 (cols = 2) cell 0 has i = 0, right = 1, up
      // = 2 and diag = 3.
      const auto i = static_cast<unsigned short>(x + z * cols);
      const auto right = static_cast<unsigned short>(i + 1), up = static_cast<unsigned short>(i + cols),
                 diag = static_cast<unsigned short>(i + cols + 1);
      // Counter-clockwise seen from +y, so the faces look up.
      mesh.indices.insert(mesh.indices.end(), {up, right, i, up, diag, right});
    }
  }
  return mesh;
}

Mesh GenMeshSphereData(float radius, int rings, int slices) {
  Mesh mesh;
  // At least two rings and three slices, so the sphere always has an equator row and a closed loop
  // around y.
  rings = std::max(rings, 2);
  slices = std::max(slices, 3);
  // One extra column and row: the column at j = slices repeats j = 0's position with u = 1, so
  // textures wrap without a jump at the seam.
  const long cols = long(slices) + 1, rows = long(rings) + 1;
  if (cols * rows > kMaxIndexedVertices) {
    logWarning(fmt::format("GenMeshSphere: {} rings × {} slices need more than {} vertices", rings, slices,
                           kMaxIndexedVertices));
    return mesh;
  }
  mesh.vertexCount = int(cols * rows);
  // Every pole row holds cols copies of one point, so the triangles next to a pole have two
  // corners in the same place.
  mesh.triangleCount = 2 * rings * slices;
  for (long i = 0; i < rows; ++i) {
    const double phi = PI * double(i) / rings;  // 0 at the top (+y)
    for (long j = 0; j < cols; ++j) {
      const double theta = 2 * PI * double(j) / slices;
      const float nx = float(std::sin(phi) * std::cos(theta)), ny = float(std::cos(phi)),
                  nz = float(std::sin(phi) * std::sin(theta));
      mesh.vertices.insert(mesh.vertices.end(), {nx * radius, ny * radius, nz * radius});
      mesh.normals.insert(mesh.normals.end(), {nx, ny, nz});
      mesh.texcoords.insert(mesh.texcoords.end(), {float(j) / float(slices), float(i) / float(rings)});
    }
  }
  for (long i = 0; i < rings; ++i) {
    for (long j = 0; j < slices; ++j) {
      const auto a = static_cast<unsigned short>(i * cols + j);
      const auto b = static_cast<unsigned short>(a + cols), c = static_cast<unsigned short>(a + 1),
                 d = static_cast<unsigned short>(a + cols + 1);
      // Counter-clockwise seen from outside.
      mesh.indices.insert(mesh.indices.end(), {a, c, b, c, d, b});
    }
  }
  return mesh;
}

}  // namespace rl
