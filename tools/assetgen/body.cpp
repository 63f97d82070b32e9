// Body proportions, the skeleton, the loft builder and the body meshes.
#include <algorithm>
#include <cmath>
#include <utility>

#include "korrin/base/base.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/people.h"

namespace assetgen {

// Linear scan in joint order, so a duplicated name resolves to its first joint; a name that is not
// there gives -1.
int Skeleton::Find(const std::string& name) const {
  for (std::size_t i = 0; i < joints.size(); ++i) {
    if (joints[i].name == name) return int(i);
  }
  return -1;
}

// The keyframe count is taken from `rotations` alone. With no keyframes, or just one, the duration
// is 0; 61 keyframes give 60/60 = 1.0 s.
float Clip::Duration() const { return rotations.empty() ? 0.0f : float(rotations.size() - 1) / 60.0f; }

// Both builds are function-local statics, built once on first use, and the returned reference
// stays valid for the whole run. The man uses Build's defaults. The woman starts from those
// defaults and overrides only the fields listed; the rest, such as the arm angle, are shared.
const Build& BuildOf(Body body) {
  static const Build man{};
  static const Build woman = [] {
    Build b;
    b.woman = true;
    b.hipX = 0.092f, b.hipY = 0.89f, b.kneeY = 0.495f, b.ankleY = 0.082f;
    b.pelvisY = 0.94f, b.spine1Y = 1.015f, b.spine2Y = 1.13f, b.spine3Y = 1.265f;
    b.neckY = 1.41f, b.headY = 1.495f, b.topY = 1.675f;
    b.clavX = 0.028f, b.clavY = 1.365f, b.shoulderX = 0.158f, b.shoulderY = 1.35f;
    b.upperArm = 0.27f, b.foreArm = 0.24f, b.hand = 0.088f;
    b.headC = {0, 1.55f, 0.012f};
    b.headR = {0.084f, 0.115f, 0.099f};
    return b;
  }();
  return body == Body::Man ? man : woman;
}

// Unit direction of the left arm in the frontal plane (z = 0): out along +X and down by
// `armDownDeg`. For example, 30° gives (0.866, -0.5, 0).
Vector3 ArmDir(const Build& b) {
  return {std::cos(b.armDownDeg * DEG2RAD), -std::sin(b.armDownDeg * DEG2RAD), 0};
}

namespace {

// Side 0 is kept as authored (the figure's left, +X); side 1 negates x to give the right-hand
// copy.
Vector3 Mirror(Vector3 p, int side) { return side == 0 ? p : Vector3{-p.x, p.y, p.z}; }

// Finger layout of the left hand in the hand's frame: offset across the palm (+ towards the thumb)
// and the three segment lengths; the ring finger has no joints of its own.
struct Finger {
  const char* name;  // nullptr for the ring finger
  float across;
  float len[3];
};
// The skeleton skips the ring finger, but MakeBody still builds its mesh. Its vertices are
// therefore weighted by the neighbouring fingers' segments.
constexpr Finger kFingers[] = {
    {"index", 0.026f, {0.040f, 0.025f, 0.021f}},
    {"middle", 0.009f, {0.044f, 0.028f, 0.022f}},
    {nullptr, -0.008f, {0.041f, 0.026f, 0.020f}},
    {"pinky", -0.024f, {0.032f, 0.020f, 0.017f}},
};

// `along` runs down the arm, `across` towards the thumb; the three directions are mutually
// perpendicular.
struct HandFrame {
  Vector3 wrist{}, along{}, across{}, palm{};  // palm: the palm's outward normal
};

// The wrist is the same shoulder point plus the arm direction times the full arm length that
// MakeSkeleton uses, so the hand joint and the hand mesh coincide. `across` is +Z on both sides
// and is not mirrored.
HandFrame HandOf(const Build& b, int side) {
  Vector3 d = ArmDir(b);
  Vector3 sh{b.shoulderX, b.shoulderY, -0.01f};
  HandFrame h;
  h.wrist = Mirror(sh + d * (b.upperArm + b.foreArm), side);
  h.along = Mirror(d, side);
  h.across = {0, 0, 1};
  // Perpendicular to the arm in the frontal plane, pointing down and in: the palm faces the thigh.
  h.palm = Mirror(Vector3{-std::sin(b.armDownDeg * DEG2RAD), -std::cos(b.armDownDeg * DEG2RAD), 0}, side);
  return h;
}

// Mostly forward (`across`), partly down the hand and towards the palm. The three basis vectors
// are orthonormal, so the unnormalised length is about sqrt(0.3025 + 0.5625 + 0.1225) ≈ 0.994 and
// normalising barely changes it.
Vector3 ThumbDir(const HandFrame& h) {
  return Vector3Normalize(h.along * 0.55f + h.across * 0.75f + h.palm * 0.35f);
}
// The thumb root sits 2 cm down the hand, 2.6 cm towards the thumb side and 1 cm palm-ward of the
// wrist.
Vector3 ThumbBase(const HandFrame& h) {
  return h.wrist + h.along * 0.02f + h.across * 0.026f + h.palm * 0.01f;
}
// Shared by the thumb joints and the thumb mesh, so both stay in line.
constexpr float kThumbLen[3] = {0.034f, 0.030f, 0.025f};

// Projects p onto the segment and clamps the parameter to [0, 1]. For a = (0,0,0), b = (0,1,0), p
// = (1,2,0): t = 2 clamps to 1 and the distance to b is 1. A zero-length segment measures from a.
float SegmentDistance(Vector3 p, Vector3 a, Vector3 b) {
  Vector3 ab = b - a;
  float den = Vector3DotProduct(ab, ab);
  float t = den > 1e-12f ? Clamp(Vector3DotProduct(p - a, ab) / den, 0, 1) : 0;
  return Vector3Length(p - (a + ab * t));
}

}  // namespace

// Joints are appended parent-first. Each `add` returns the new index, which the child then uses,
// so a parent index is always lower than its child's. The order is the spine chain, then the left
// arm (clavicle, upper arm, lower arm, hand, thumb, index, middle, pinky), the right arm, and
// finally both legs: 6 + 2×16 + 2×4 = 46 joints.
Skeleton MakeSkeleton(Body body) {
  const Build& b = BuildOf(body);
  Skeleton s;
  auto add = [&](std::string name, int parent, Vector3 p) {
    s.joints.push_back({std::move(name), parent, p});
    return int(s.joints.size() - 1);
  };
  int pelvis = add("pelvis", -1, {0, b.pelvisY, 0});
  int sp1 = add("spine_01", pelvis, {0, b.spine1Y, 0.0f});
  int sp2 = add("spine_02", sp1, {0, b.spine2Y, 0.0f});
  int sp3 = add("spine_03", sp2, {0, b.spine3Y, -0.005f});
  int neck = add("neck_01", sp3, {0, b.neckY, -0.01f});
  add("head", neck, {0, b.headY, 0.0f});
  for (int side = 0; side < 2; ++side) {
    std::string sx = SideSuffix(side);
    Vector3 d = ArmDir(b);
    Vector3 sh{b.shoulderX, b.shoulderY, -0.01f};
    int clav = add("clavicle" + sx, sp3, Mirror({b.clavX, b.clavY, 0.0f}, side));
    int ua = add("upperarm" + sx, clav, Mirror(sh, side));
    int la = add("lowerarm" + sx, ua, Mirror(sh + d * b.upperArm, side));
    HandFrame h = HandOf(b, side);
    int hand = add("hand" + sx, la, h.wrist);
    Vector3 tp = ThumbBase(h), td = ThumbDir(h);
    // Each thumb joint is parented to the previous one. A joint is placed and then `tp` advances,
    // so thumb_03 sits after the first two lengths and the third length is never a joint.
    int parent = hand;
    for (int k = 0; k < 3; ++k) {
      parent = add(fmt::format("thumb_0{}{}", k + 1, sx), parent, tp);
      tp = tp + td * kThumbLen[k];
    }
    // Each finger chain restarts at the hand and begins at the palm's end (`b.hand` down from the
    // wrist), offset across the palm.
    for (const Finger& f : kFingers) {
      if (f.name == nullptr) continue;
      Vector3 p = h.wrist + h.along * b.hand + h.across * f.across;
      parent = hand;
      for (int k = 0; k < 3; ++k) {
        parent = add(fmt::format("{}_0{}{}", f.name, k + 1, sx), parent, p);
        p = p + h.along * f.len[k];
      }
    }
  }
  // The ball joint is at a fixed 2.5 cm height, 13 cm forward, the same for both builds.
  for (int side = 0; side < 2; ++side) {
    std::string sx = SideSuffix(side);
    int th = add("thigh" + sx, pelvis, Mirror({b.hipX, b.hipY, 0}, side));
    int ca = add("calf" + sx, th, Mirror({b.hipX, b.kneeY, 0.01f}, side));
    int ft = add("foot" + sx, ca, Mirror({b.hipX, b.ankleY, 0}, side));
    add("ball" + sx, ft, Mirror({b.hipX, 0.025f, 0.13f}, side));
  }
  return s;
}

// ---- Loft builder -------------------------------------------------------------------------------

MeshBuilder::MeshBuilder(std::string name, int material) {
  mesh_.name = std::move(name);
  mesh_.material = material;
}

// Each influence scores 1/(d² + 1e-4)², where d is the distance to its segment multiplied by
// `bias`, so a bias above 1 weakens that joint. For example, d = 0 scores 1e8, d = 0.01 scores
// 2.5e7 and d = 0.1 scores about 9.8e3, so nearby joints dominate. stable_sort keeps the influence
// order for ties, which keeps the output deterministic.
int MeshBuilder::Vertex(Vector3 p, Vector3 n, Vector2 uv) {
  struct Pick {
    float w;
    int joint;
  };
  std::vector<Pick> picks;
  for (const Influence& f : infl_) {
    float d = SegmentDistance(p, f.a, f.b) * f.bias;
    float q = d * d + 1e-4f;
    picks.push_back({1.0f / (q * q), f.joint});
  }
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.w > b.w; });
  // Only the four strongest joints survive, matching glTF's four joint slots.
  if (picks.size() > 4) picks.resize(4);
  float sum = 0;
  for (const Pick& k : picks) sum += k.w;
  // Tiny weights only blur joints; drop them and share their part among the rest.
  std::array<std::uint8_t, 4> j{};
  std::array<float, 4> w{};
  float kept = 0;
  // The picks are sorted, so the first one under 2% of the top-four sum ends the loop. Slots left
  // unfilled keep joint 0 with weight 0. Dividing by `kept` makes the remaining weights sum to 1.
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (i > 0 && picks[i].w / sum < 0.02f) break;
    j[i] = std::uint8_t(picks[i].joint);
    w[i] = picks[i].w;
    kept += picks[i].w;
  }
  for (float& x : w) x /= kept;
  mesh_.positions.push_back(p);
  mesh_.normals.push_back(Vector3Normalize(n));
  mesh_.uvs.push_back(uv);
  mesh_.joints.push_back(j);
  mesh_.weights.push_back(w);
  return int(mesh_.positions.size() - 1);
}

// Indices are narrowed to 16 bits here. Finish aborts any mesh with more than 65535 vertices, so a
// wrapped index never reaches a model.
void MeshBuilder::Triangle(int a, int b, int c) {
  mesh_.indices.push_back(std::uint16_t(a));
  mesh_.indices.push_back(std::uint16_t(b));
  mesh_.indices.push_back(std::uint16_t(c));
}

// Each ring gets `sides + 1` vertices. The last one repeats the first position (j % sides) but
// with u = x1, so the texture seam has its own UVs. Rows map v linearly from y0 to y1, so at least
// two rings are expected.
void MeshBuilder::Tube(const std::vector<Ring>& rings, int sides, UvRect uv, bool capStart, bool capEnd) {
  int base = int(mesh_.positions.size());
  int n = int(rings.size());
  for (int i = 0; i < n; ++i) {
    const Ring& r = rings[i];
    for (int j = 0; j <= sides; ++j) {
      float th = 2 * PI * float(j % sides) / float(sides);
      float c = std::cos(th), s = std::sin(th);
      // The half-ellipse on the `v` (front) side uses rvPos and the other half uses rvNeg. The
      // normal is the gradient of that ellipse, c/ru·u + s/rv·v, and Vertex normalises it.
      float rv = s >= 0 ? r.rvPos : r.rvNeg;
      Vector3 p = r.c + r.u * (r.ru * c) + r.v * (rv * s);
      Vector3 nn = r.u * (c / std::max(r.ru, 1e-4f)) + r.v * (s / std::max(rv, 1e-4f));
      Vertex(p, nn,
             {Lerp(uv.x0, uv.x1, float(j) / float(sides)), Lerp(uv.y0, uv.y1, float(i) / float(n - 1))});
    }
  }
  // Each quad between two rings becomes two triangles; Finish corrects the winding afterwards.
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = 0; j < sides; ++j) {
      int a = base + i * (sides + 1) + j, b = a + 1, c = a + sides + 1, d = c + 1;
      Triangle(a, b, d);
      Triangle(a, d, c);
    }
  }
  // The cap is a fan from a centre vertex pushed out along the tube's end direction by half the
  // ring's smallest radius, giving a shallow dome. It uses the seam duplicate so the fan closes.
  auto cap = [&](int ring, Vector3 out) {
    const Ring& r = rings[ring];
    float k = 0.5f * std::min(r.ru, std::min(r.rvPos, r.rvNeg));
    int c = Vertex(r.c + out * k, out, {Lerp(uv.x0, uv.x1, 0.5f), ring == 0 ? uv.y0 : uv.y1});
    int first = base + ring * (sides + 1);
    for (int j = 0; j < sides; ++j) Triangle(c, first + j, first + j + 1);
  };
  // The outward direction points from the second ring to the first, or from the second-last ring
  // to the last; a single ring gets no cap.
  if (capStart && n > 1) cap(0, Vector3Normalize(rings[0].c - rings[1].c));
  if (capEnd && n > 1) cap(n - 1, Vector3Normalize(rings[n - 1].c - rings[n - 2].c));
}

// `ay` is the polar axis: t = 0 is the +ay pole and t = 1 the -ay pole. Longitude starts on `az`.
void MeshBuilder::Ellipsoid(Vector3 c, Vector3 ax, Vector3 ay, Vector3 az, Vector3 r, int sides, int stacks,
                            UvRect uv) {
  Patch(
      sides, stacks, uv,
      [&](float s, float t) {
        float lon = 2 * PI * s, col = PI * t;
        // Keep the seam and the poles exact so the patch closes.
        float sl = s >= 1 ? 0 : std::sin(lon), cl = s >= 1 ? 1 : std::cos(lon);
        float sc = t <= 0 || t >= 1 ? 0 : std::sin(col);
        float cc = t <= 0 ? 1 : (t >= 1 ? -1 : std::cos(col));
        return c + ax * (r.x * sc * sl) + ay * (r.y * cc) + az * (r.z * sc * cl);
      },
      false);
  // The patch's normal at the poles is degenerate: use the radial direction there.
  std::size_t n = std::size_t((sides + 1) * (stacks + 1));
  // The last (sides+1)×(stacks+1) vertices are treated as this patch's grid. Each normal becomes
  // the implicit ellipsoid's gradient, with the offset projected onto each axis and divided by
  // that radius squared, which is exact while ax, ay and az are orthonormal. At a pole this gives
  // ±ay.
  for (std::size_t i = mesh_.normals.size() - n; i < mesh_.normals.size(); ++i) {
    Vector3 d = mesh_.positions[i] - c;
    Vector3 local{Vector3DotProduct(d, ax) / (r.x * r.x), Vector3DotProduct(d, ay) / (r.y * r.y),
                  Vector3DotProduct(d, az) / (r.z * r.z)};
    mesh_.normals[i] = Vector3Normalize(ax * local.x + ay * local.y + az * local.z);
  }
}

// Past 65535 vertices, 16-bit indices cannot address the mesh, so generation stops with the mesh's
// name.
Mesh MeshBuilder::Finish() {
  if (mesh_.positions.size() > 65535)
    korrin::Fatalf("assetgen: mesh {} has {} vertices", mesh_.name, mesh_.positions.size());
  auto& ix = mesh_.indices;
  // Each triangle's face normal is compared with the sum of its three vertex normals and flipped
  // when they disagree. Outward vertex normals therefore decide the winding, giving
  // counter-clockwise seen from outside.
  for (std::size_t t = 0; t + 2 < ix.size(); t += 3) {
    Vector3 a = mesh_.positions[ix[t]], b = mesh_.positions[ix[t + 1]], c = mesh_.positions[ix[t + 2]];
    Vector3 fn = Vector3CrossProduct(b - a, c - a);
    Vector3 vn = mesh_.normals[ix[t]] + mesh_.normals[ix[t + 1]] + mesh_.normals[ix[t + 2]];
    if (Vector3DotProduct(fn, vn) < 0) std::swap(ix[t + 1], ix[t + 2]);
  }
  // Drop triangles that collapsed to a point or a line (pole and seam fans).
  std::vector<std::uint16_t> kept;
  kept.reserve(ix.size());
  // A cross product shorter than 1e-10 means an area under 5e-11 m². Those triangles come from
  // pole rows and closed seams.
  for (std::size_t t = 0; t + 2 < ix.size(); t += 3) {
    Vector3 a = mesh_.positions[ix[t]], b = mesh_.positions[ix[t + 1]], c = mesh_.positions[ix[t + 2]];
    if (Vector3Length(Vector3CrossProduct(b - a, c - a)) < 1e-10f) continue;
    kept.insert(kept.end(), {ix[t], ix[t + 1], ix[t + 2]});
  }
  ix = std::move(kept);
  // mesh_ is moved out, so the builder is left holding a moved-from mesh after this call.
  return std::move(mesh_);
}

// Gram-Schmidt: v is `front` with its component along the axis removed, and u = v × axis. For axis
// +Y and front +Z, v = (0,0,1) and u = (0,0,1) × (0,1,0) = (-1,0,0). The front radius rvPos
// therefore lies on the `front` side.
Ring MakeRing(Vector3 c, Vector3 axis, Vector3 front, float ru, float rvPos, float rvNeg) {
  Vector3 a = Vector3Normalize(axis);
  Vector3 v = Vector3Normalize(front - a * Vector3DotProduct(front, a));
  Vector3 u = Vector3Normalize(Vector3CrossProduct(v, a));
  return {c, u, v, ru, rvPos, rvNeg};
}

// The rings are taken by value, so the caller's profile is untouched. All three radii grow by the
// same amount; the underwear uses 4 mm.
std::vector<Ring> Grown(std::vector<Ring> rings, float grow) {
  for (Ring& r : rings) {
    r.ru += grow;
    r.rvPos += grow;
    r.rvNeg += grow;
  }
  return rings;
}

// `lon` turns about Y from +Z (the face's midline), and `col` runs from the crown (0) to the chin
// (π). Below the equator k rises from 0 to 1: width shrinks by up to 32%, the front depth by 8%
// and the back depth by 45%. At col = 3π/4 (k = 0.5) the width is scaled by 0.84. `grow` pushes
// the already-narrowed point outward from headC.
Vector3 HeadPoint(const Build& b, float lon, float col, float grow) {
  float sc = std::sin(col), cc = std::cos(col);
  float x = b.headR.x * sc * std::sin(lon), y = b.headR.y * cc, z = b.headR.z * sc * std::cos(lon);
  if (col > PI / 2) {
    // Below the cranium's equator the head narrows into jaw and chin, and the back into the neck.
    float k = (col - PI / 2) / (PI / 2);
    x *= 1 - 0.32f * k;
    z *= std::cos(lon) > 0 ? 1 - 0.08f * k : 1 - 0.45f * k;
  }
  Vector3 p{x, y, z};
  Vector3 dir = Vector3Normalize(p);
  return b.headC + p + dir * grow;
}

// ---- Profiles -----------------------------------------------------------------------------------

Profiles MakeProfiles(Body body, const Skeleton& s) {
  const Build& b = BuildOf(body);
  Profiles pr;
  // y: height; rx: half-width; rzF/rzB: front and back depth; zc: centre offset in z.
  struct T {
    float y, rx, rzF, rzB, zc;
  };
  static const std::vector<T> manTorso = {
      {0.835f, 0.085f, 0.060f, 0.070f, 0.0f},    {0.88f, 0.150f, 0.090f, 0.105f, 0.0f},
      {0.95f, 0.168f, 0.100f, 0.118f, -0.005f},  {1.03f, 0.156f, 0.100f, 0.104f, 0.0f},
      {1.12f, 0.154f, 0.106f, 0.100f, 0.0f},     {1.22f, 0.168f, 0.120f, 0.100f, 0.005f},
      {1.31f, 0.178f, 0.115f, 0.100f, 0.0f},     {1.37f, 0.180f, 0.098f, 0.090f, -0.005f},
      {1.425f, 0.148f, 0.074f, 0.072f, -0.01f},  {1.462f, 0.085f, 0.056f, 0.058f, -0.012f},
      {1.485f, 0.048f, 0.044f, 0.046f, -0.008f},
  };
  static const std::vector<T> womanTorso = {
      {0.81f, 0.085f, 0.060f, 0.070f, 0.0f},    {0.855f, 0.162f, 0.090f, 0.115f, 0.0f},
      {0.92f, 0.178f, 0.095f, 0.125f, -0.005f}, {1.00f, 0.145f, 0.085f, 0.096f, 0.0f},
      {1.08f, 0.133f, 0.085f, 0.086f, 0.0f},    {1.16f, 0.148f, 0.122f, 0.090f, 0.005f},
      {1.22f, 0.156f, 0.135f, 0.092f, 0.005f},  {1.28f, 0.158f, 0.105f, 0.092f, 0.0f},
      {1.32f, 0.160f, 0.088f, 0.082f, -0.005f}, {1.372f, 0.132f, 0.066f, 0.064f, -0.01f},
      {1.41f, 0.072f, 0.048f, 0.050f, -0.012f}, {1.432f, 0.042f, 0.038f, 0.040f, -0.008f},
  };
  // Axis +Y and front +Z give u = -X and v = +Z, so rzF is the front radius (rvPos) and rzB the
  // back.
  for (const T& t : b.woman ? womanTorso : manTorso) {
    pr.torso.push_back(MakeRing({0, t.y, t.zc}, {0, 1, 0}, {0, 0, 1}, t.rx, t.rzF, t.rzB));
    pr.torsoY.push_back(t.y);
  }
  // Three neck rings rise from 8 cm below the neck joint to 7.5 cm below the head centre, with the
  // front radius shrinking by 20% at the top.
  float nr = b.woman ? 0.044f : 0.051f;
  for (float k : {0.0f, 0.5f, 1.0f}) {
    // The top ring stays behind the jaw, so the neck never shows through the chin.
    float y = Lerp(b.neckY - 0.08f, b.headC.y - 0.075f, k);
    pr.neck.push_back(
        MakeRing({0, y, Lerp(-0.01f, -0.016f, k)}, {0, 1, 0}, {0, 0, 1}, nr, nr * (1 - 0.2f * k), nr));
  }
  float armK = b.woman ? 0.86f : 1.0f;
  float legK = b.woman ? 0.97f : 1.0f;
  for (int side = 0; side < 2; ++side) {
    // Distances along the arm start at the upper-arm joint. The first ring, at -0.05, sits inside
    // the shoulder; the last, at U + F, is the wrist that HandOf uses.
    const Vector3 ua = s.joints[s.Find(std::string("upperarm") + SideSuffix(side))].bind;
    Vector3 d = Mirror(ArmDir(b), side);
    struct A {
      float t, ru, rv;
    };
    float U = b.upperArm, F = b.foreArm;
    const A arm[] = {{-0.05f, 0.050f, 0.054f},    {0.0f, 0.052f, 0.055f}, {0.10f, 0.046f, 0.048f},
                     {0.21f, 0.040f, 0.041f},     {U, 0.036f, 0.037f},    {U + 0.07f, 0.039f, 0.041f},
                     {U + 0.16f, 0.031f, 0.033f}, {U + F, 0.019f, 0.027f}};
    for (const A& a : arm) {
      pr.arm[side].push_back(MakeRing(ua + d * a.t, d, {0, 0, 1}, a.ru * armK, a.rv * armK, a.rv * armK));
    }
    struct L {
      float y, rx, rzF, rzB;
    };
    const L leg[] = {{b.hipY + 0.03f, 0.088f, 0.085f, 0.092f},  {b.hipY - 0.06f, 0.084f, 0.080f, 0.086f},
                     {b.hipY - 0.20f, 0.067f, 0.068f, 0.070f},  {b.kneeY + 0.07f, 0.052f, 0.055f, 0.052f},
                     {b.kneeY, 0.049f, 0.052f, 0.048f},         {b.kneeY - 0.10f, 0.049f, 0.047f, 0.062f},
                     {b.kneeY - 0.25f, 0.037f, 0.039f, 0.044f}, {b.ankleY + 0.04f, 0.031f, 0.032f, 0.034f},
                     {b.ankleY - 0.01f, 0.029f, 0.030f, 0.031f}};
    float x = b.hipX;
    for (const L& l : leg) {
      // Thighs lean slightly inwards at the top so the crotch closes.
      float xx = l.y > b.hipY - 0.1f ? x * 0.92f : x;
      pr.leg[side].push_back(MakeRing(Mirror({xx, l.y, 0.005f}, side), {0, -1, 0}, {0, 0, 1}, l.rx * legK,
                                      l.rzF * legK, l.rzB * legK));
    }
    // Foot rings run along +Z with front +Y, so `up` is rvPos (above) and `down` rvNeg (below).
    // The woman's foot scales its z positions and radii by 0.93 but keeps the centre heights.
    struct F2 {
      float z, yc, rx, up, down;
    };
    const F2 foot[] = {{-0.065f, 0.045f, 0.030f, 0.030f, 0.040f}, {-0.035f, 0.050f, 0.037f, 0.036f, 0.048f},
                       {0.02f, 0.050f, 0.040f, 0.036f, 0.047f},   {0.08f, 0.036f, 0.045f, 0.026f, 0.034f},
                       {0.13f, 0.025f, 0.047f, 0.017f, 0.022f},   {0.175f, 0.020f, 0.037f, 0.012f, 0.016f}};
    for (const F2& f : foot) {
      float k = b.woman ? 0.93f : 1.0f;
      pr.foot[side].push_back(
          MakeRing(Mirror({x, f.yc, f.z * k}, side), {0, 0, 1}, {0, 1, 0}, f.rx * k, f.up * k, f.down * k));
    }
  }
  // Midway rings round off the lofts between the authored sections.
  auto refine = [](std::vector<Ring>& rings) {
    std::vector<Ring> out;
    for (std::size_t i = 0; i < rings.size(); ++i) {
      out.push_back(rings[i]);
      if (i + 1 == rings.size()) break;
      const Ring &a = rings[i], &b = rings[i + 1];
      Ring m;
      m.c = Vector3Lerp(a.c, b.c, 0.5f);
      m.u = Vector3Normalize(a.u + b.u), m.v = Vector3Normalize(a.v + b.v);
      m.ru = (a.ru + b.ru) * 0.5f, m.rvPos = (a.rvPos + b.rvPos) * 0.5f, m.rvNeg = (a.rvNeg + b.rvNeg) * 0.5f;
      out.push_back(m);
    }
    rings = std::move(out);
  };
  refine(pr.torso);
  // torsoY is rebuilt from the ring centres so that it keeps one entry per refined ring; the
  // underwear filters depend on that.
  pr.torsoY.clear();
  for (const Ring& r : pr.torso) pr.torsoY.push_back(r.c.y);
  for (int side = 0; side < 2; ++side) {
    refine(pr.arm[side]);
    refine(pr.leg[side]);
  }
  return pr;
}

// ---- Influences ---------------------------------------------------------------------------------

namespace {

// These helpers index with Find's result directly, so every name passed must be a joint of `s`.
Vector3 At(const Skeleton& s, const std::string& name) { return s.joints[s.Find(name)].bind; }
Influence Seg(const Skeleton& s, const std::string& from, const std::string& to, float bias = 1) {
  return {s.Find(from), At(s, from), At(s, to), bias};
}
Influence SegTo(const Skeleton& s, const std::string& from, Vector3 to, float bias = 1) {
  return {s.Find(from), At(s, from), to, bias};
}

}  // namespace

// The pelvis segment runs from 10 cm below to 3 cm above the pelvis joint, and spine_03 stops 5 cm
// short of the neck. Limb biases above 1 stretch distances: with the thigh's 1.9, a vertex 5 cm
// away counts as 9.5 cm, so limbs only claim torso vertices right next to them.
std::vector<Influence> TorsoInfluences(const Skeleton& s) {
  Vector3 p = At(s, "pelvis");
  std::vector<Influence> v = {
      {s.Find("pelvis"), p - Vector3{0, 0.10f, 0}, p + Vector3{0, 0.03f, 0}, 1},
      Seg(s, "spine_01", "spine_02", 1),
      Seg(s, "spine_02", "spine_03", 1),
      {s.Find("spine_03"), At(s, "spine_03"), At(s, "neck_01") - Vector3{0, 0.05f, 0}, 1},
      Seg(s, "neck_01", "head", 1.2f),
      Seg(s, "clavicle_l", "upperarm_l", 1.1f),
      Seg(s, "clavicle_r", "upperarm_r", 1.1f),
      Seg(s, "upperarm_l", "lowerarm_l", 1.6f),
      Seg(s, "upperarm_r", "lowerarm_r", 1.6f),
      Seg(s, "thigh_l", "calf_l", 1.9f),
      Seg(s, "thigh_r", "calf_r", 1.9f),
  };
  return v;
}

// The head segment reaches 17 cm up through the cranium, while spine_03 is weakened by 1.2 so it
// only takes the neck base.
std::vector<Influence> HeadInfluences(const Skeleton& s) {
  Vector3 h = At(s, "head");
  return {Seg(s, "neck_01", "head", 1),
          {s.Find("head"), h, h + Vector3{0, 0.17f, 0}, 1},
          {s.Find("spine_03"), At(s, "spine_03"), At(s, "neck_01") - Vector3{0, 0.04f, 0}, 1.2f}};
}

std::vector<Influence> ArmInfluences(const Skeleton& s, int side) {
  std::string x = SideSuffix(side);
  return {Seg(s, "clavicle" + x, "upperarm" + x, 1.3f), Seg(s, "upperarm" + x, "lowerarm" + x),
          Seg(s, "lowerarm" + x, "hand" + x), SegTo(s, "hand" + x, At(s, "middle_01" + x))};
}

// A last segment (k = 3) extends past its joint by 0.9 times the step from _02 to _03. For the
// thumb that is 0.9 × 0.030 = 0.027 m, which covers the fingertip.
std::vector<Influence> HandInfluences(const Skeleton& s, int side) {
  std::string x = SideSuffix(side);
  std::vector<Influence> v = {Seg(s, "lowerarm" + x, "hand" + x, 1.5f),
                              SegTo(s, "hand" + x, At(s, "middle_01" + x))};
  for (const char* f : {"thumb", "index", "middle", "pinky"}) {
    for (int k = 1; k <= 3; ++k) {
      std::string n = fmt::format("{}_0{}{}", f, k, x);
      Vector3 a = At(s, n);
      Vector3 b = k < 3 ? At(s, fmt::format("{}_0{}{}", f, k + 1, x))
                        : a + (a - At(s, fmt::format("{}_02{}", f, x))) * 0.9f;
      v.push_back({s.Find(n), a, b, k == 1 ? 1.1f : 1.0f});
    }
  }
  return v;
}

// Both call sites in MakeBody pass true, adding a weaker pelvis (bias 1.5) so the hips bend with
// the body.
std::vector<Influence> LegInfluences(const Skeleton& s, int side, bool withPelvis) {
  std::string x = SideSuffix(side);
  std::vector<Influence> v = {Seg(s, "thigh" + x, "calf" + x), Seg(s, "calf" + x, "foot" + x),
                              Seg(s, "foot" + x, "ball" + x, 1.4f)};
  if (withPelvis) {
    Vector3 p = At(s, "pelvis");
    v.push_back({s.Find("pelvis"), p - Vector3{0, 0.10f, 0}, p + Vector3{0, 0.03f, 0}, 1.5f});
  }
  return v;
}

std::vector<Influence> FootInfluences(const Skeleton& s, int side) {
  std::string x = SideSuffix(side);
  // The ball segment reaches 6 cm forward of the ball joint to hold the toes.
  Vector3 ball = At(s, "ball" + x);
  return {Seg(s, "calf" + x, "foot" + x, 1.6f), Seg(s, "foot" + x, "ball" + x),
          SegTo(s, "ball" + x, ball + Vector3{0, 0, 0.06f})};
}

// ---- Tones --------------------------------------------------------------------------------------

const std::vector<Tone>& Tones() {
  // Built once; index 0 ("Light") is the tone MakeBody embeds.
  static const std::vector<Tone> tones = {
      {"Light", {236, 196, 170, 255}},
      {"Medium", {206, 156, 118, 255}},
      {"Tan", {170, 116, 80, 255}},
      {"Dark", {108, 70, 48, 255}},
  };
  return tones;
}

// Colour depends only on the row: four vertical bands of 32 rows, each scaled by k between 0.92 at
// mid-band and 1.0 at its edges. Row 16 gives cellV ≈ 0.516 and k ≈ 0.920, so Light's red becomes
// 236 × 0.92 ≈ 217. Every column of a row is the same.
Image MakeToneImage(const Tone& tone) {
  Image im;
  im.width = im.height = 128;
  im.rgba.resize(std::size_t(im.width * im.height * 4));
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      float v = (float(y) + 0.5f) / float(im.height);
      // A soft shading band along each atlas cell keeps large skin areas from looking flat.
      float cellV = std::fmod(v * 4.0f, 1.0f);
      float k = 0.96f + 0.04f * std::cos(cellV * 2 * PI);
      std::uint8_t* p = &im.rgba[std::size_t((y * im.width + x) * 4)];
      p[0] = std::uint8_t(std::min(255.0f, float(tone.skin.r) * k));
      p[1] = std::uint8_t(std::min(255.0f, float(tone.skin.g) * k));
      p[2] = std::uint8_t(std::min(255.0f, float(tone.skin.b) * k));
      p[3] = 255;
    }
  }
  return im;
}

// ---- The body -----------------------------------------------------------------------------------

namespace {

// Atlas cells of the skin texture, shared by bodies and garment skin.
constexpr UvRect kHeadUv{0, 0, 0.5f, 0.5f}, kTorsoUv{0.5f, 0, 1, 0.5f},
    kArmUv[2] = {{0, 0.5f, 0.25f, 0.75f}, {0.25f, 0.5f, 0.5f, 0.75f}},
    kHandUv[2] = {{0.5f, 0.5f, 0.625f, 0.75f}, {0.625f, 0.5f, 0.75f, 0.75f}},
    kLegUv[2] = {{0, 0.75f, 0.25f, 1}, {0.25f, 0.75f, 0.5f, 1}},
    kFootUv[2] = {{0.5f, 0.75f, 0.625f, 1}, {0.625f, 0.75f, 0.75f, 1}};

// Material indices, in the order MakeBody fills `m.materials`.
enum Mat { kSkinMat = 0, kEyeMat = 1, kFeatureMat = 2, kUnderwearMat = 3 };

// The neck tube is open at both ends, inside the head's lower band. The head patch uses the full
// head cell.
void Head(MeshBuilder& mb, const Build& b, const Skeleton& s, const Profiles& pr) {
  mb.SetInfluences(HeadInfluences(s));
  mb.Tube(pr.neck, 12, {0.0f, 0.45f, 0.5f, 0.5f}, false, false);
  mb.Patch(
      28, 16, kHeadUv, [&](float u, float t) { return HeadPoint(b, HeadLon(u), PI * t, 0); }, false);
  // Nose: a wedge on the face's midline with two nostril wings.
  float noseY = b.headC.y - 0.03f;
  // Nose height mapped to a colatitude on the head's ellipse. For the woman (headR.y = 0.115),
  // acos(-0.03/0.115) ≈ 1.835 rad, just below the equator, so the jaw narrowing applies. The root
  // sits 6 mm inside the surface.
  Vector3 root = HeadPoint(b, 0, std::acos((noseY - b.headC.y) / b.headR.y), -0.006f);
  mb.Tube({MakeRing(root + Vector3{0, 0.028f, -0.004f}, {0, -0.5f, 1}, {0, 1, 0}, 0.009f, 0.007f, 0.011f),
           MakeRing(root + Vector3{0, 0.006f, 0.011f}, {0, -0.5f, 1}, {0, 1, 0}, 0.012f, 0.010f, 0.010f),
           MakeRing(root + Vector3{0, -0.008f, 0.017f}, {0, -0.5f, 1}, {0, 1, 0}, 0.012f, 0.010f, 0.008f)},
          6, {0.2f, 0.2f, 0.3f, 0.3f}, false, true);
  for (float side : {1.0f, -1.0f}) {
    mb.Ellipsoid(root + Vector3{side * 0.011f, -0.010f, 0.009f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                 {0.008f, 0.007f, 0.008f}, 6, 4, {0.2f, 0.2f, 0.3f, 0.3f});
  }
  // Ears.
  for (int side = 0; side < 2; ++side) {
    // The ears are placed at the head's side, 2 mm beyond headR.x.
    Vector3 c = b.headC + Vector3{(side == 0 ? 1.0f : -1.0f) * (b.headR.x + 0.002f), -0.012f, -0.008f};
    mb.Ellipsoid(c, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.008f, 0.028f, 0.018f}, 8, 5,
                 {0.05f, 0.3f, 0.1f, 0.35f});
  }
}

// Cells of the face palette (4 × 4 cells of 4 texels): the colours of eyes, brows and lips.
enum FaceCell { kSclera, kIris, kIrisGreen, kPupil, kBrow, kLash, kLip, kLipDark, kLipWoman, kFaceCells };

// A cell's index is row × 4 + column. The nine colours fill cells 0–8 and the rest stay white,
// while alpha stays 255 from `assign`.
Image FaceImage() {
  static const Color colours[kFaceCells] = {{238, 234, 226, 255}, {92, 60, 38, 255},  {70, 104, 80, 255},
                                            {16, 14, 16, 255},    {54, 38, 30, 255},  {34, 26, 26, 255},
                                            {176, 96, 88, 255},   {128, 62, 58, 255}, {184, 82, 86, 255}};
  Image im;
  im.width = im.height = 16;
  im.rgba.assign(16 * 16 * 4, 255);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int cell = (y / 4) * 4 + x / 4;
      Color c = cell < kFaceCells ? colours[cell] : Color{255, 255, 255, 255};
      std::uint8_t* p = &im.rgba[std::size_t((y * 16 + x) * 4)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  return im;
}

// The texture coordinates of a face palette cell's centre (a degenerate rectangle).
UvRect FaceCellUv(int cell) {
  float u = (float(cell % 4) + 0.5f) / 4, v = (float(cell / 4) + 0.5f) / 4;
  return {u, v, u, v};
}

// Where a point of the face sits on the head surface (x across, y height), pushed out by `out`.
Vector3 FacePoint(const Build& b, float x, float y, float out) {
  float col = std::acos(Clamp((y - b.headC.y) / b.headR.y, -1, 1));
  float r = b.headR.x * std::sin(col);
  float lon = std::asin(Clamp(x / std::max(r, 1e-3f), -1, 1));
  return HeadPoint(b, lon, col, out);
}

}  // namespace

// Meshes are pushed in BodyMesh order, one Finish per block. Image 0 is the skin atlas and image 1
// the face palette. Skin uses image 0, eyes and features use image 1, and underwear is an
// untextured base colour; the fourth value is roughness.
Model MakeBody(Body body) {
  const Build& b = BuildOf(body);
  Model m;
  m.skeleton = MakeSkeleton(body);
  const Skeleton& s = m.skeleton;
  Profiles pr = MakeProfiles(body, s);
  m.images.push_back(MakeToneImage(Tones()[0]));
  m.images.push_back(FaceImage());
  m.materials = {{"skin", {255, 255, 255, 255}, 0, 0.7f},
                 {"eyes", {255, 255, 255, 255}, 1, 0.3f},
                 {"features", {255, 255, 255, 255}, 1, 0.9f},
                 {"underwear", b.woman ? Color{196, 120, 142, 255} : Color{84, 96, 122, 255}, -1, 0.9f}};

  // 0 eyes: white, iris and pupil, each a flattened ellipsoid in its face palette colour
  {
    // A single head influence gives every eye vertex weight 1 on the head, so the eyes move
    // rigidly with it.
    MeshBuilder mb("eyes", kEyeMat);
    mb.SetInfluences({{s.Find("head"), s.joints[s.Find("head")].bind,
                       s.joints[s.Find("head")].bind + Vector3{0, 0.1f, 0}, 1}});
    // The eyes sit at 38% of the head half-width, their centres 6 mm under the surface, so only
    // the front of each white shows. Iris and pupil are pushed forward in z just past the white's
    // front.
    float ex = b.headR.x * 0.38f, ey = b.headC.y + 0.004f;
    for (float x : {ex, -ex}) {
      Vector3 c = FacePoint(b, x, ey, -0.006f);
      mb.Ellipsoid(c, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.0135f, 0.0092f, 0.0075f}, 10, 6,
                   FaceCellUv(kSclera));
      mb.Ellipsoid(c + Vector3{x * 0.02f, -0.0005f, 0.0058f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                   {0.0062f, 0.0068f, 0.0026f}, 8, 4, FaceCellUv(b.woman ? kIrisGreen : kIris));
      mb.Ellipsoid(c + Vector3{x * 0.022f, -0.0005f, 0.0078f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                   {0.003f, 0.0033f, 0.0012f}, 6, 3, FaceCellUv(kPupil));
    }
    m.meshes.push_back(mb.Finish());
  }
  // 1 brows, lash lines and lips
  {
    MeshBuilder mb("brows", kFeatureMat);
    Vector3 hb = s.joints[s.Find("head")].bind;
    mb.SetInfluences({{s.Find("head"), hb, hb + Vector3{0, 0.1f, 0}, 1}});
    float bx = b.headR.x * 0.40f, by = b.headC.y + 0.03f;
    for (float x : {bx, -bx}) {
      // Brows slope down towards the temples.
      Vector3 c = FacePoint(b, x, by, -0.002f);
      // For the left brow (x > 0) the axis tips to -y going outward, and to +y for the right brow.
      // cross(+Z, ax) stays perpendicular in the frontal plane, keeping the axes orthonormal for
      // Ellipsoid's normals.
      Vector3 ax = Vector3Normalize({1, x > 0 ? -0.18f : 0.18f, 0});
      mb.Ellipsoid(c, ax, Vector3Normalize(Vector3CrossProduct({0, 0, 1}, ax)), {0, 0, 1},
                   {0.019f, b.woman ? 0.0032f : 0.0048f, 0.0045f}, 8, 4, FaceCellUv(kBrow));
      // A lash line sits over each eye at the same x, 8.5 mm above the eye centre.
      Vector3 lid = FacePoint(b, b.headR.x * 0.38f * (x > 0 ? 1.0f : -1.0f), b.headC.y + 0.0125f, -0.004f);
      mb.Ellipsoid(lid, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.0145f, 0.0022f, 0.0042f}, 8, 3,
                   FaceCellUv(kLash));
    }
    // The mouth is 6.8 cm below the head centre: a dark upper lip and a lower lip whose colour
    // depends on the body.
    float my = b.headC.y - 0.068f;
    mb.Ellipsoid(FacePoint(b, 0, my + 0.004f, -0.004f), {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                 {0.021f, 0.0042f, 0.0062f}, 8, 4, FaceCellUv(kLipDark));
    mb.Ellipsoid(FacePoint(b, 0, my - 0.0045f, -0.004f), {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                 {0.018f, 0.0058f, 0.0068f}, 8, 4, FaceCellUv(b.woman ? kLipWoman : kLip));
    m.meshes.push_back(mb.Finish());
  }
  // 2 head skin
  {
    MeshBuilder mb("head", kSkinMat);
    Head(mb, b, s, pr);
    m.meshes.push_back(mb.Finish());
  }
  // 3 torso
  {
    MeshBuilder mb("torso", kSkinMat);
    mb.SetInfluences(TorsoInfluences(s));
    // The torso is capped at both ends, closing crotch and neck base under the other pieces.
    mb.Tube(pr.torso, 32, kTorsoUv, true, true);
    m.meshes.push_back(mb.Finish());
  }
  // 4 arms
  {
    MeshBuilder mb("arms", kSkinMat);
    for (int side = 0; side < 2; ++side) {
      // Influences are reset before each side's Tube, because Vertex weights against whatever set
      // is current.
      mb.SetInfluences(ArmInfluences(s, side));
      mb.Tube(pr.arm[side], 16, kArmUv[side], true, false);
    }
    m.meshes.push_back(mb.Finish());
  }
  // 5 hands
  {
    MeshBuilder mb("hands", kSkinMat);
    for (int side = 0; side < 2; ++side) {
      mb.SetInfluences(HandInfluences(s, side));
      HandFrame h = HandOf(b, side);
      float k = b.woman ? 0.92f : 1.0f;
      std::vector<Ring> palm;
      struct P {
        float t, w, back, front;
      };
      for (P p : {P{-0.012f, 0.022f, 0.016f, 0.016f}, P{0.03f, 0.035f, 0.016f, 0.018f},
                  P{0.07f, 0.040f, 0.014f, 0.016f}, P{b.hand + 0.004f, 0.039f, 0.010f, 0.011f}}) {
        // Axis `along` and front -palm make `back` the radius on the back of the hand.
        palm.push_back(MakeRing(h.wrist + h.along * p.t, h.along, -h.palm, p.w * k, p.back * k, p.front * k));
      }
      UvRect uv = kHandUv[side];
      mb.Tube(palm, 10, uv, false, true);
      // The ring finger is built here too. Each finger starts 6 mm before the palm's end, and its
      // first segment is 6 mm longer, so its tip matches the joint lengths; radii shrink by 10%
      // per ring.
      for (const Finger& f : kFingers) {
        Vector3 p = h.wrist + h.along * (b.hand - 0.006f) + h.across * (f.across * k);
        std::vector<Ring> rings;
        float r = 0.0095f * k;
        rings.push_back(MakeRing(p, h.along, -h.palm, r, r * 0.9f, r * 0.9f));
        for (int seg = 0; seg < 3; ++seg) {
          p = p + h.along * (f.len[seg] + (seg == 0 ? 0.006f : 0.0f));
          r *= 0.9f;
          rings.push_back(MakeRing(p, h.along, -h.palm, r, r * 0.9f, r * 0.9f));
        }
        mb.Tube(rings, 6, uv, false, true);
      }
      // The thumb starts 1 cm behind ThumbBase, inside the palm, and its radius shrinks by 12% per
      // segment.
      Vector3 tp = ThumbBase(h), td = ThumbDir(h);
      std::vector<Ring> thumb;
      float r = 0.012f * k;
      thumb.push_back(MakeRing(tp - td * 0.01f, td, -h.palm, r, r, r));
      for (int seg = 0; seg < 3; ++seg) {
        tp = tp + td * kThumbLen[seg];
        r *= 0.88f;
        thumb.push_back(MakeRing(tp, td, -h.palm, r, r * 0.9f, r * 0.9f));
      }
      mb.Tube(thumb, 6, uv, false, true);
    }
    m.meshes.push_back(mb.Finish());
  }
  // 6 legs
  {
    MeshBuilder mb("legs", kSkinMat);
    for (int side = 0; side < 2; ++side) {
      mb.SetInfluences(LegInfluences(s, side, true));
      // The leg tube is open at the hip, inside the torso, and capped at the ankle.
      mb.Tube(pr.leg[side], 18, kLegUv[side], false, true);
    }
    m.meshes.push_back(mb.Finish());
  }
  // 7 feet
  {
    MeshBuilder mb("feet", kSkinMat);
    for (int side = 0; side < 2; ++side) {
      mb.SetInfluences(FootInfluences(s, side));
      mb.Tube(pr.foot[side], 14, kFootUv[side], true, true);
    }
    m.meshes.push_back(mb.Finish());
  }
  // 8 underwear top: a singlet, or a bra band
  {
    // Keeps only refined torso rings inside a height band. For the woman (1.15–1.29) that is y =
    // 1.16, 1.19, 1.22, 1.25, 1.28; the man's band (1.0–1.41) holds ten rings. The rings grow 4 mm
    // past the skin.
    MeshBuilder mb("underwear_top", kUnderwearMat);
    mb.SetInfluences(TorsoInfluences(s));
    std::vector<Ring> rings;
    for (std::size_t i = 0; i < pr.torso.size(); ++i) {
      float y = pr.torsoY[i];
      bool keep = b.woman ? (y >= 1.15f && y <= 1.29f) : (y >= 1.0f && y <= 1.41f);
      if (keep) rings.push_back(pr.torso[i]);
    }
    mb.Tube(Grown(rings, 0.004f), 24, {0, 0, 1, 1}, false, false);
    m.meshes.push_back(mb.Finish());
  }
  // 9 underwear bottom: briefs
  {
    MeshBuilder mb("underwear_bottom", kUnderwearMat);
    mb.SetInfluences(TorsoInfluences(s));
    std::vector<Ring> rings;
    for (std::size_t i = 0; i < pr.torso.size(); ++i) {
      // Rings at or below the pelvis plus 1 cm. For the woman (≤ 0.95) that is 0.81–0.92, five
      // rings, capped at the bottom only.
      if (pr.torsoY[i] <= b.pelvisY + 0.01f) rings.push_back(pr.torso[i]);
    }
    mb.Tube(Grown(rings, 0.004f), 24, {0, 0, 1, 1}, true, false);
    for (int side = 0; side < 2; ++side) {
      mb.SetInfluences(LegInfluences(s, side, true));
      // The cuff takes each leg's first two refined rings, with the second moved 60% of the way
      // from the top ring. With refined rings at hipY + 0.03 and hipY − 0.015, that ends at hipY +
      // 0.003.
      std::vector<Ring> cuff(pr.leg[side].begin(), pr.leg[side].begin() + 2);
      cuff[1].c = Vector3Lerp(cuff[0].c, cuff[1].c, 0.6f);
      mb.Tube(Grown(cuff, 0.004f), 14, {0, 0, 1, 1}, false, false);
    }
    m.meshes.push_back(mb.Finish());
  }
  // The clips are authored for this exact skeleton, so their joint order matches.
  m.clips = MakeClips(s);
  return m;
}

}  // namespace assetgen
