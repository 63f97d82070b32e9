// Shared internals of the people generator: body proportions, the loft mesh builder and skin weights.
#pragma once

#include <string>
#include <vector>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/vecmath.h"

namespace assetgen {

// Proportions of one body (metres, model space of the bind pose).
struct Build {
  bool woman = false;
  float hipX = 0.095f, hipY = 0.92f;  // thigh joints
  float kneeY = 0.51f, ankleY = 0.085f;
  float pelvisY = 0.97f, spine1Y = 1.05f, spine2Y = 1.17f, spine3Y = 1.31f;
  float neckY = 1.46f, headY = 1.55f, topY = 1.736f;
  float clavX = 0.03f, clavY = 1.41f, shoulderX = 0.175f, shoulderY = 1.395f;
  float upperArm = 0.285f, foreArm = 0.255f;
  float armDownDeg = 40;  // bind A-pose: arms this far below horizontal
  float hand = 0.095f;    // wrist to knuckles
  // Head ellipsoid (cranium) centre and radii.
  Vector3 headC{0, 1.603f, 0.012f};
  Vector3 headR{0.089f, 0.121f, 0.104f};
};

// The proportions of a body.
const Build& BuildOf(Body body);

// Unit direction of the left arm in the bind pose (the right arm mirrors x).
Vector3 ArmDir(const Build& b);

// A bone segment that pulls skin: vertices weight by their distance to [a, b] times `bias`.
struct Influence {
  int joint = 0;
  Vector3 a{}, b{};
  float bias = 1;
};

// One cross-section of a loft: centre, two unit axes and radii (`rvPos` on the +v side, `rvNeg` on
// the -v side, so fronts and backs can differ).
struct Ring {
  Vector3 c{}, u{}, v{};
  float ru = 0, rvPos = 0, rvNeg = 0;
};

// A rectangle of the UV atlas.
struct UvRect {
  float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

// Builds one skinned mesh from lofts and ellipsoids; weights come from the current influences.
class MeshBuilder {
 public:
  explicit MeshBuilder(std::string name, int material);

  // Influences for the vertices added next.
  void SetInfluences(std::vector<Influence> influences) { infl_ = std::move(influences); }
  // A closed loft through `rings` with `sides` vertices around; optional caps close the ends.
  void Tube(const std::vector<Ring>& rings, int sides, UvRect uv, bool capStart, bool capEnd);
  // An ellipsoid with centre, three axes (unit) and radii along them.
  void Ellipsoid(Vector3 c, Vector3 ax, Vector3 ay, Vector3 az, Vector3 r, int sides, int stacks, UvRect uv);
  // A grid patch: point(s, t) for s, t in [0, 1], facing along ∂point/∂s × ∂point/∂t; both sides
  // shown when `twoSided`.
  template <typename F>
  void Patch(int ns, int nt, UvRect uv, F point, bool twoSided);
  // Adds a vertex (normal outward) and returns its index.
  int Vertex(Vector3 p, Vector3 n, Vector2 uv);
  // Adds a triangle; its winding is set from the vertex normals when finishing.
  void Triangle(int a, int b, int c);
  // Fixes triangle winding against the normals and returns the mesh. Stops when the mesh outgrows
  // 16-bit indices (a generator bug, not an input error).
  Mesh Finish();

 private:
  Mesh mesh_;
  std::vector<Influence> infl_;
};

// Ring helper: rings perpendicular to `axis`, with `front` giving the v direction.
Ring MakeRing(Vector3 c, Vector3 axis, Vector3 front, float ru, float rvPos, float rvNeg);

// Point on the (cranium) head ellipsoid scaled by 1 + grow, at longitude `lon` (0 = front, +pi/2 =
// left) and colatitude `col` (0 = top).
Vector3 HeadPoint(const Build& b, float lon, float col, float grow);
// The mesh-building profiles of the body, shared by the body meshes and the garments.
struct Profiles {
  std::vector<Ring> torso;    // crotch to neck base
  std::vector<Ring> neck;     // inside the collar to under the jaw
  std::vector<Ring> arm[2];   // [0] left, [1] right: shoulder to wrist
  std::vector<Ring> leg[2];   // hip to ankle
  std::vector<Ring> foot[2];  // heel to toe
  std::vector<float> torsoY;  // heights of the torso rings
};

// The profiles of one body.
Profiles MakeProfiles(Body body, const Skeleton& s);

// Influences of body areas (side 0 left, 1 right).
std::vector<Influence> TorsoInfluences(const Skeleton& s);
std::vector<Influence> HeadInfluences(const Skeleton& s);
std::vector<Influence> ArmInfluences(const Skeleton& s, int side);
std::vector<Influence> HandInfluences(const Skeleton& s, int side);
std::vector<Influence> LegInfluences(const Skeleton& s, int side, bool withPelvis);
std::vector<Influence> FootInfluences(const Skeleton& s, int side);

// Rings scaled outward by `grow` metres (radii) and optionally with extra growth per ring.
std::vector<Ring> Grown(std::vector<Ring> rings, float grow);

// "_l" or "_r".
inline const char* SideSuffix(int side) { return side == 0 ? "_l" : "_r"; }

template <typename F>
void MeshBuilder::Patch(int ns, int nt, UvRect uv, F point, bool twoSided) {
  auto at = [&](int i, int j) { return point(float(i) / float(ns), float(j) / float(nt)); };
  for (int side = 0; side < (twoSided ? 2 : 1); ++side) {
    int base = int(mesh_.positions.size());
    for (int j = 0; j <= nt; ++j) {
      for (int i = 0; i <= ns; ++i) {
        Vector3 p = at(i, j);
        Vector3 ds = at(i < ns ? i + 1 : i, j) - at(i > 0 ? i - 1 : i, j);
        Vector3 dt = at(i, j < nt ? j + 1 : j) - at(i, j > 0 ? j - 1 : j);
        Vector3 n = Vector3CrossProduct(ds, dt);
        if (Vector3Length(n) < 1e-9f) {
          // A pole row (every s gives the same point): take the ring next to it for the tangent.
          int jn = j < nt ? j + 1 : j - 1;
          Vector3 dsn = at(i < ns ? i + 1 : i, jn) - at(i > 0 ? i - 1 : i, jn);
          n = Vector3CrossProduct(dsn, dt);
        }
        n = Vector3Normalize(n);
        if (side == 1) n = -n;
        Vertex(p, n, {Lerp(uv.x0, uv.x1, float(i) / float(ns)), Lerp(uv.y0, uv.y1, float(j) / float(nt))});
      }
    }
    for (int j = 0; j < nt; ++j) {
      for (int i = 0; i < ns; ++i) {
        int a = base + j * (ns + 1) + i, b2 = a + 1, c = a + ns + 1, d = c + 1;
        Triangle(a, b2, d);
        Triangle(a, d, c);
      }
    }
  }
}

}  // namespace assetgen
