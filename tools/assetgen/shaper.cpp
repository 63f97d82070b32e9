// The flat-shaded static mesh builder and the palette texture the world's models share.
#include <algorithm>
#include <cmath>

#include "korrin/base/base.h"
#include "tools/assetgen/world.h"

namespace assetgen {
namespace {

// The palette is a kCells × kCells grid of cells, so the image is 64 texels square and cell
// indices run row by row from 0 to 63.
constexpr int kCells = 8;   // palette cells per row and column
constexpr int kCellPx = 8;  // texels per cell side: mip level 3 still holds one texel per cell

// Palette colours, in Pal order.
constexpr Color kPalette[kPalCount] = {
    {222, 190, 146, 255},  // adobe light
    {204, 164, 118, 255},  // adobe
    {168, 126, 90, 255},   // adobe dark
    {178, 112, 78, 255},   // mud brick
    {234, 220, 194, 255},  // plaster
    {92, 64, 44, 255},     // wood dark
    {146, 106, 68, 255},   // wood
    {62, 104, 138, 255},   // door blue
    {54, 124, 114, 255},   // door teal
    {38, 34, 42, 255},     // window
    {132, 132, 128, 255},  // metal
    {72, 74, 78, 255},     // metal dark
    {150, 84, 52, 255},    // rust
    {184, 72, 52, 255},    // canvas red
    {222, 172, 74, 255},   // canvas yellow
    {78, 112, 162, 255},   // canvas blue
    {36, 34, 34, 255},     // tyre
    {186, 186, 180, 255},  // hub
    {96, 128, 148, 255},   // glass
    {255, 222, 150, 255},  // lamp glow
    {196, 176, 146, 255},  // paving
    {152, 52, 42, 255},    // rug red
    {212, 164, 82, 255},   // rug gold
    {110, 140, 120, 255},  // leaf
    {190, 160, 110, 255},  // trunk
    {150, 140, 130, 255},  // dead wood
    {160, 130, 90, 255},   // brush
    {120, 80, 64, 255},    // rock
    {214, 112, 44, 255},   // paint orange
    {96, 116, 74, 255},    // paint green
    {204, 174, 116, 255},  // paint sand
    {84, 52, 40, 255},     // leather
    {156, 136, 114, 255},  // deck
    {190, 174, 148, 255},  // concrete
    {72, 132, 162, 255},   // water
    {222, 48, 34, 255},    // red light
    {232, 192, 64, 255},   // sign yellow
    {26, 26, 30, 255},     // black
    {214, 156, 128, 255},  // adobe rose
    {176, 140, 100, 255},  // roof mud
    {236, 234, 226, 255},  // paint white
    {150, 230, 200, 255},  // screen glow
    {226, 216, 196, 255},  // canvas white
    {150, 110, 90, 255},   // rock light
    {236, 200, 80, 255},   // pad line
    {118, 112, 104, 255},  // hull plate
    {116, 150, 72, 255},   // crop
};

// Returns the UV centre of a cell. Cell 10 is column 2, row 1, which gives (2.5/8, 1.5/8) =
// (0.3125, 0.1875). Sampling the centre rather than an edge keeps the lookup inside the cell's own
// colour.
Vector2 CellUv(int cell) {
  return {(float(cell % kCells) + 0.5f) / float(kCells), (float(cell / kCells) + 0.5f) / float(kCells)};
}

// Appends a convex polygon as a triangle fan around its first corner. Every vertex gets the same
// flat normal and the same cell UV, so each face is flat-shaded in one palette colour. A quad
// gives triangles (0,1,2) and (0,2,3). Fewer than three corners add vertices but no triangle.
void AddFace(Mesh& m, const std::vector<Vector3>& p, Vector3 n, int cell) {
  // Indices are 16-bit, so generation stops before any vertex index would pass 65535.
  if (m.positions.size() + p.size() > 65535) korrin::Fatalf("assetgen: static mesh outgrew 16-bit indices");
  auto base = std::uint16_t(m.positions.size());
  Vector2 uv = CellUv(cell);
  for (Vector3 q : p) {
    m.positions.push_back(q);
    m.normals.push_back(n);
    m.uvs.push_back(uv);
  }
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    m.indices.insert(m.indices.end(), {base, std::uint16_t(base + i), std::uint16_t(base + i + 1)});
  }
}

}  // namespace

// Sets the transform used by every later face: a yaw about +Y, then the offset. Faces already
// added keep the transform they were built with, so call this before each placed part.
void Shaper::Place(Vector3 off, float yaw) {
  off_ = off;
  rot_ = QuaternionFromAxisAngle({0, 1, 0}, yaw);
}

// Same as Place, but takes an arbitrary rotation.
void Shaper::Orient(Vector3 off, Quaternion q) {
  off_ = off;
  rot_ = q;
}

// Transforms the corners and the outward hint, then derives the face normal. If the normal
// disagrees with `out`, the winding is flipped, so callers may list corners in either order.
void Shaper::Face(const std::vector<Vector3>& corners, int cell, Vector3 out, bool glow) {
  std::vector<Vector3> p;
  for (Vector3 c : corners) p.push_back(Vector3RotateByQuaternion(c, rot_) + off_);
  out = Vector3RotateByQuaternion(out, rot_);
  // Newell's normal: robust for any planar polygon, zero only when the polygon has no area.
  Vector3 n{};
  for (std::size_t i = 0; i < p.size(); ++i) {
    Vector3 a = p[i], b = p[(i + 1) % p.size()];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  // Collinear or repeated corners enclose no area, so the face is dropped rather than given an
  // undefined normal.
  if (Vector3Length(n) < 1e-7f) return;
  n = Vector3Normalize(n);
  // Reversing the corners turns the fan's winding so that it matches the flipped normal.
  if (Vector3DotProduct(n, out) < 0) {
    std::reverse(p.begin(), p.end());
    n = -n;
  }
  // Glowing faces collect in a separate mesh, which Finish gives the emissive material.
  AddFace(glow ? glow_ : body_, p, n, cell);
}

// Builds a box centred on c with full sizes s, before the transform. `top` picks another cell for
// the +Y face; a negative value keeps `cell`.
void Shaper::Box(Vector3 c, Vector3 s, int cell, int top, bool glow) {
  Vector3 h = s * 0.5f;
  auto P = [&](float x, float y, float z) { return c + Vector3{h.x * x, h.y * y, h.z * z}; };
  Face({P(1, -1, -1), P(1, 1, -1), P(1, 1, 1), P(1, -1, 1)}, cell, {1, 0, 0}, glow);
  Face({P(-1, -1, -1), P(-1, -1, 1), P(-1, 1, 1), P(-1, 1, -1)}, cell, {-1, 0, 0}, glow);
  Face({P(-1, 1, -1), P(-1, 1, 1), P(1, 1, 1), P(1, 1, -1)}, top < 0 ? cell : top, {0, 1, 0}, glow);
  Face({P(-1, -1, -1), P(1, -1, -1), P(1, -1, 1), P(-1, -1, 1)}, cell, {0, -1, 0}, glow);
  Face({P(-1, -1, 1), P(1, -1, 1), P(1, 1, 1), P(-1, 1, 1)}, cell, {0, 0, 1}, glow);
  Face({P(-1, -1, -1), P(-1, 1, -1), P(1, 1, -1), P(1, -1, -1)}, cell, {0, 0, -1}, glow);
}

// Builds a frustum on base centre b: base w by l, height h, with the top inset by k on each side
// and the base left open. For w = 2, l = 4 and k = 0.5, the top is 1 by 3. A k larger than half a
// side makes that top side cross over.
void Shaper::Taper(Vector3 b, float w, float h, float l, float k, int cell, int top) {
  float x0 = w / 2, z0 = l / 2, x1 = w / 2 - k, z1 = l / 2 - k;
  auto B = [&](float sx, float sz) { return b + Vector3{sx * x0, 0, sz * z0}; };
  auto T = [&](float sx, float sz) { return b + Vector3{sx * x1, h, sz * z1}; };
  Face({B(1, -1), B(1, 1), T(1, 1), T(1, -1)}, cell, {1, 0, 0});
  Face({B(-1, -1), T(-1, -1), T(-1, 1), B(-1, 1)}, cell, {-1, 0, 0});
  Face({B(-1, 1), B(1, 1), T(1, 1), T(-1, 1)}, cell, {0, 0, 1});
  Face({B(-1, -1), T(-1, -1), T(1, -1), B(1, -1)}, cell, {0, 0, -1});
  Face({T(-1, -1), T(-1, 1), T(1, 1), T(1, -1)}, top < 0 ? cell : top, {0, 1, 0});
}

// Builds a prism or frustum from a to b with `sides` flat sides and end radii ra and rb. A radius
// of zero or less collapses that end to a point, so the sides become triangles. Corners sit at
// half-step angles: with 4 sides they fall at 45°, 135° and so on, so the faces point along ±u and
// ±v.
void Shaper::Prism(Vector3 a, Vector3 b, float ra, float rb, int sides, int cell, bool caps, bool glow) {
  Vector3 axis = Vector3Normalize(b - a);
  // Switching the reference to +X when the axis is nearly vertical avoids a near-zero cross
  // product.
  Vector3 ref = std::fabs(axis.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
  Vector3 u = Vector3Normalize(Vector3CrossProduct(axis, ref));
  Vector3 v = Vector3CrossProduct(axis, u);
  auto dir = [&](int i) {
    float t = 2 * PI * (float(i) + 0.5f) / float(sides);
    return u * std::cos(t) + v * std::sin(t);
  };
  std::vector<Vector3> capA, capB;
  for (int i = 0; i < sides; ++i) {
    Vector3 d0 = dir(i), d1 = dir(i + 1);
    // The mid-direction of the side serves only as the outward hint that orients its winding.
    Vector3 mid = Vector3Normalize(d0 + d1);
    std::vector<Vector3> q = {a + d0 * ra, a + d1 * ra, b + d1 * rb, b + d0 * rb};
    if (rb <= 0) q = {a + d0 * ra, a + d1 * ra, b};
    if (ra <= 0) q = {a, b + d1 * rb, b + d0 * rb};
    Face(q, cell, mid, glow);
    capA.push_back(a + d0 * ra);
    capB.push_back(b + d0 * rb);
  }
  // Only an end with a real radius gets a cap; a pointed end has nothing to close.
  if (caps && ra > 0) Face(capA, cell, -axis, glow);
  if (caps && rb > 0) Face(capB, cell, axis, glow);
}

// Builds a rectangular bar of width w and height h from a to b. u and v are half-extent vectors
// that span the cross-section, so P(e, ±1, ±1) are its four corners.
void Shaper::Beam(Vector3 a, Vector3 b, float w, float h, int cell) {
  Vector3 axis = Vector3Normalize(b - a);
  Vector3 ref = std::fabs(axis.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
  Vector3 u = Vector3Normalize(Vector3CrossProduct(ref, axis)) * (w / 2);
  Vector3 v = Vector3Normalize(Vector3CrossProduct(axis, u)) * (h / 2);
  auto P = [&](Vector3 e, float su, float sv) { return e + u * su + v * sv; };
  Face({P(a, 1, 1), P(b, 1, 1), P(b, 1, -1), P(a, 1, -1)}, cell, u);
  Face({P(a, -1, 1), P(a, -1, -1), P(b, -1, -1), P(b, -1, 1)}, cell, -u);
  Face({P(a, 1, 1), P(a, -1, 1), P(b, -1, 1), P(b, 1, 1)}, cell, v);
  Face({P(a, 1, -1), P(b, 1, -1), P(b, -1, -1), P(a, -1, -1)}, cell, -v);
  Face({P(a, 1, 1), P(a, 1, -1), P(a, -1, -1), P(a, -1, 1)}, cell, -axis);
  Face({P(b, 1, 1), P(b, -1, 1), P(b, -1, -1), P(b, 1, -1)}, cell, axis);
}

// Packs the faces into one model. The palette is image 0 and material 0. A glow material 1 and a
// glow mesh are added only when glowing faces exist, and they reuse image 0 for emission, so each
// lamp emits its own cell colour.
Model Shaper::Finish() const {
  Model m;
  m.images.push_back(PaletteImage());
  m.materials.push_back({"palette", {255, 255, 255, 255}, 0, 0.9f});
  Mesh body = body_;
  body.name = "body";
  body.material = 0;
  m.meshes.push_back(std::move(body));
  if (!glow_.positions.empty()) {
    // Lamps and screens glow in their own palette colour (an emission floor, not an addition).
    Material glow{"glow", {255, 255, 255, 255}, 0, 0.5f};
    glow.emissive = {255, 255, 255, 255};
    glow.emissiveImage = 0;
    m.materials.push_back(glow);
    Mesh g = glow_;
    g.name = "glow";
    g.material = 1;
    m.meshes.push_back(std::move(g));
  }
  return m;
}

// Builds the 64 by 64 palette texture. Each kCellPx square holds one palette colour, in row-major
// cell order. Cells past kPalCount are magenta. Alpha stays at 255 from the initial fill.
Image PaletteImage() {
  Image im;
  im.width = im.height = kCells * kCellPx;
  im.opaque = true;
  im.rgba.assign(std::size_t(im.width * im.height * 4), 255);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      // Texel (20, 9) lies in cell (9/8)·8 + 20/8 = 8 + 2 = 10.
      int cell = (y / kCellPx) * kCells + x / kCellPx;
      Color c = cell < kPalCount ? kPalette[cell] : Color{255, 0, 255, 255};
      std::uint8_t* p = &im.rgba[std::size_t((y * im.width + x) * 4)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  return im;
}

}  // namespace assetgen
