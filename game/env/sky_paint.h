// game/env/sky_paint.h: the painted sky textures (part of the environment).
//
// Every sky texture is painted on the CPU: a `surface` gives the colour of each direction on the
// unit sphere and `paintMesh` evaluates it for every texel that the sphere mesh's texture
// coordinates cover, so the texture fits the mesh with no seams. Here too: the upload of painted
// pixels, the 3D value noise and fractal noise every surface is made of, the sun's surface and the
// painters of the six neighbour planets.
//
// Painting is pure and runs on any thread; `uploadTexture` (and so `sphereTexture`) uses the GPU
// and must run on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "korrin/platform/types.h"
#include "korrin/render/mesh.h"

namespace game {

// Size of every sky texture (texels); 4 bytes (R, G, B, A) per texel, rows in texture-coordinate order.
inline constexpr int skyTexW = 512;
inline constexpr int skyTexH = 256;

// The colour of a direction on the unit sphere.
using surface = std::function<rl::Color(rl::Vector3)>;

// w × h × 4 bytes: `f` evaluated at every texel the mesh's triangles cover (in texture space); the
// texels no triangle covers take the nearest covered texel of their row (the left one on a tie),
// or stay transparent black when their row has none.
std::vector<std::uint8_t> paintMesh(const rl::Mesh& mesh, int w, int h, const surface& f);

// The working space of a paint, kept between paints by a painter that paints again and again.
struct paintScratch {
  std::vector<std::uint8_t> covered;
  std::vector<int> left, right;
};
// `paintMesh` into `pixels` (every byte of its w × h × 4 written), working in `scratch`: once both
// have held a paint of this size, a paint allocates nothing.
void paintMeshInto(const rl::Mesh& mesh, int w, int h, const surface& f, std::vector<std::uint8_t>& pixels,
                   paintScratch& scratch);
// The pixels as a bilinear RGBA texture (main thread). An empty buffer is a programming error.
korrin::render::Texture uploadTexture(const std::vector<std::uint8_t>& pixels, int w, int h);
// `uploadTexture` of `paintMesh(mesh, 512, 256, f)`.
korrin::render::Texture sphereTexture(const rl::Mesh& mesh, const surface& f);

// 3D value noise, trilinear between lattice corners, [0, 1].
float valueNoise3(rl::Vector3 p, std::uint32_t seed);
// Four octaves of `valueNoise3` (seeds 7 seed + o, lacunarity 2.03, gain 0.5), [0, 1].
float fbm3(rl::Vector3 p, std::uint32_t seed);
// r, g and b scaled by k and capped at 255; alpha kept.
rl::Color brighten(rl::Color c, float k);

// The sun's surface: limb darkening, granulation and spots. Its pole faces the viewer, so p.y is
// the cosine of the angle from the disc's centre.
rl::Color sunSurface(rl::Vector3 p);
// The painters of the six neighbour planets, by name ("b", "c", "d", "f", "g", "h").
const std::map<std::string, surface>& surfaces();

}  // namespace game
