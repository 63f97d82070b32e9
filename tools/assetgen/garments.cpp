// Garments: shells lofted from the body's own profiles, so each fits its body, skinned to the same
// skeleton. Loose parts (hems, skirt, coat tails, long hair) stand off the body far enough for cloth.
#include <algorithm>
#include <cmath>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/people.h"

namespace assetgen {
namespace {

Ring LerpRing(const Ring& a, const Ring& b, float t) {
  Ring r;
  r.c = Vector3Lerp(a.c, b.c, t);
  r.u = Vector3Normalize(Vector3Lerp(a.u, b.u, t));
  r.v = Vector3Normalize(Vector3Lerp(a.v, b.v, t));
  r.ru = Lerp(a.ru, b.ru, t), r.rvPos = Lerp(a.rvPos, b.rvPos, t), r.rvNeg = Lerp(a.rvNeg, b.rvNeg, t);
  return r;
}

// The rings between fractional ring indices `from` and `to` (from < to), ends interpolated.
std::vector<Ring> Slice(const std::vector<Ring>& rings, float from, float to) {
  auto at = [&](float f) {
    int i = std::clamp(int(std::floor(f)), 0, int(rings.size()) - 2);
    return LerpRing(rings[std::size_t(i)], rings[std::size_t(i + 1)], f - float(i));
  };
  std::vector<Ring> out{at(from)};
  for (int i = int(std::floor(from)) + 1; float(i) < to; ++i) {
    if (float(i) > from) out.push_back(rings[std::size_t(i)]);
  }
  out.push_back(at(to));
  return out;
}

// Fractional index of the ring at height y in rings ordered by height (either direction).
float IndexAtY(const std::vector<Ring>& rings, float y) {
  for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
    float a = rings[i].c.y, b = rings[i + 1].c.y;
    if ((y - a) * (y - b) <= 0 && a != b) return float(i) + (y - a) / (b - a);
  }
  return (y - rings.front().c.y) * (rings.back().c.y - rings.front().c.y) > 0 ? float(rings.size() - 1)
                                                                              : 0.0f;
}

// A ring continuing `r` along its axis by `dist`, grown by `grow`.
Ring Extend(const Ring& r, const Ring& before, float dist, float grow) {
  Ring e = r;
  e.c = r.c + Vector3Normalize(r.c - before.c) * dist;
  e.ru += grow, e.rvPos += grow, e.rvNeg += grow;
  return e;
}

struct Ctx {
  Body body;
  const Build& b;
  Skeleton s;
  Profiles pr;
};

constexpr UvRect kAll{0, 0, 1, 1};

void AroundThighs(std::vector<Ring>& rings, const Ctx& c, float margin);

// Torso shell from height y0 (hem) to y1, grown, with a loose flared hem `flare` below when > 0.
// With `thighs` > 0 the rings over the hips widen round the thigh tops with that much to spare, and
// the shell follows pelvis and spine alone: the hem of a top pulled along by the thighs stood out
// behind in a hump whenever a leg swung back.
void TorsoShell(MeshBuilder& mb, const Ctx& c, float y0, float y1, float grow, float flare, bool capBottom,
                float thighs = 0) {
  std::vector<Influence> infl = TorsoInfluences(c.s);
  if (thighs > 0)
    std::erase_if(infl, [&](const Influence& i) {
      return i.joint == c.s.Find("thigh_l") || i.joint == c.s.Find("thigh_r");
    });
  mb.SetInfluences(infl);
  std::vector<Ring> rings =
      Grown(Slice(c.pr.torso, IndexAtY(c.pr.torso, y0), IndexAtY(c.pr.torso, y1)), grow);
  if (thighs > 0) {
    // Only the hem's sides and front widen: the back and everything above the hem keep to the
    // body, where they stay pinned instead of trailing behind a walk as loose cloth.
    std::vector<Ring> hem;
    for (const Ring& r : rings)
      if (r.c.y < y0 + 0.01f) hem.push_back(r);
    AroundThighs(hem, c, thighs);
    for (std::size_t i = 0; i < hem.size(); ++i) {
      rings[i].ru = hem[i].ru;
      rings[i].rvPos = hem[i].rvPos;
    }
  }
  if (flare > 0) {
    Ring hem = rings.front();
    hem.c.y -= 0.035f;
    hem.ru += flare, hem.rvPos += flare, hem.rvNeg += flare;
    rings.insert(rings.begin(), hem);
  }
  mb.Tube(rings, 24, kAll, capBottom, false);
}

// Sleeves from the shoulder to `len` metres down the arm (past the wrist when len is large).
void Sleeves(MeshBuilder& mb, const Ctx& c, float len, float grow, float flare) {
  for (int side = 0; side < 2; ++side) {
    mb.SetInfluences(ArmInfluences(c.s, side));
    const auto& arm = c.pr.arm[side];
    // Arm rings sit at these distances from the shoulder joint.
    std::vector<float> at;
    for (const Ring& r : arm)
      at.push_back(Vector3DotProduct(r.c - arm[1].c, Vector3Normalize(arm.back().c - arm[1].c)));
    float idx = float(arm.size() - 1);
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
      if (len >= at[i] && len <= at[i + 1]) idx = float(i) + (len - at[i]) / (at[i + 1] - at[i]);
    }
    std::vector<Ring> rings = Grown(Slice(arm, 0, idx), grow);
    if (flare > 0) rings.push_back(Extend(rings.back(), rings[rings.size() - 2], 0.02f, flare));
    // Closed at the shoulder, so the bare shoulder never shows through the sleeve's open end.
    mb.Tube(rings, 12, kAll, true, false);
  }
}

// Widens each ring of a waist shell round the body's thigh tops, with `margin` to spare: the body's
// legs start above the hip joints and bulge past the torso's outline there, and a garment that
// leaves the legs shown (shorts) must still cover them down to where its own legs begin.
void AroundThighs(std::vector<Ring>& rings, const Ctx& c, float margin) {
  for (Ring& r : rings) {
    // The thighs' outline at this height (with the margin), in the ring's own axes.
    std::vector<Vector2> pts;
    for (const auto& leg : c.pr.leg) {
      if (r.c.y > leg.front().c.y || r.c.y < leg.back().c.y) continue;
      const float at = IndexAtY(leg, r.c.y);
      const int i = std::clamp(int(at), 0, int(leg.size()) - 2);
      const Ring l = LerpRing(leg[std::size_t(i)], leg[std::size_t(i + 1)], at - float(i));
      for (int a = 0; a < 24; ++a) {
        const float th = 2 * PI * float(a) / 24, co = std::cos(th), si = std::sin(th);
        const Vector3 p =
            l.c + l.u * ((l.ru + margin) * co) + l.v * (((si >= 0 ? l.rvPos : l.rvNeg) + margin) * si);
        pts.push_back({Vector3DotProduct(p - r.c, r.u), Vector3DotProduct(p - r.c, r.v)});
      }
    }
    // Scaled as a whole, so the seat keeps the torso's shape round the hips.
    float k = 1;
    for (const Vector2& p : pts) {
      const float fu = p.x / r.ru, fv = p.y / (p.y >= 0 ? r.rvPos : r.rvNeg);
      k = std::max(k, std::sqrt(fu * fu + fv * fv));
    }
    r.ru *= k, r.rvPos *= k, r.rvNeg *= k;
  }
}

// Trouser legs from the hip to height `yEnd`, grown, with a flared hem; optional thigh pockets.
void TrouserLegs(MeshBuilder& mb, const Ctx& c, float yEnd, float grow, float flare, bool pockets) {
  for (int side = 0; side < 2; ++side) {
    mb.SetInfluences(LegInfluences(c.s, side, true));
    const auto& leg = c.pr.leg[side];
    // The legs start under the waist's hem so their tops never poke out of a shirt.
    std::vector<Ring> rings = Grown(Slice(leg, IndexAtY(leg, c.b.hipY - 0.05f), IndexAtY(leg, yEnd)), grow);
    // The top hugs the thigh and widens to the full ease 0.12 m down: a leg swung forward lifts
    // the front of its top ring to hip height, and an eased ring there showed through a shirt.
    for (Ring& r : rings) {
      const float shrink = (grow - 0.004f) * (1 - Clamp((c.b.hipY - 0.05f - r.c.y) / 0.2f, 0, 1));
      r.ru -= shrink, r.rvPos -= shrink, r.rvNeg -= shrink;
    }
    if (pockets) {
      for (Ring& r : rings) {
        float y = r.c.y;
        if (y < c.b.hipY - 0.12f && y > c.b.hipY - 0.32f) r.ru += 0.018f;
      }
    }
    if (flare > 0) rings.push_back(Extend(rings.back(), rings[rings.size() - 2], 0.02f, flare));
    mb.Tube(rings, 14, kAll, false, false);
  }
}

// A skirt-like cone from the hips down to `yEnd`, widening to `rx`, `rz` (coat tails, skirts).
void Cone(MeshBuilder& mb, const Ctx& c, float yTop, float yEnd, float grow, float rx, float rz) {
  Vector3 p = c.s.joints[std::size_t(c.s.Find("pelvis"))].bind;
  std::vector<Influence> infl = {{c.s.Find("pelvis"), p, Vector3{0, yEnd, 0}, 1.0f},
                                 {c.s.Find("thigh_l"), c.s.joints[std::size_t(c.s.Find("thigh_l"))].bind,
                                  c.s.joints[std::size_t(c.s.Find("calf_l"))].bind, 1.3f},
                                 {c.s.Find("thigh_r"), c.s.joints[std::size_t(c.s.Find("thigh_r"))].bind,
                                  c.s.joints[std::size_t(c.s.Find("calf_r"))].bind, 1.3f}};
  mb.SetInfluences(infl);
  Ring top =
      Grown(Slice(c.pr.torso, IndexAtY(c.pr.torso, yTop), IndexAtY(c.pr.torso, yTop) + 0.01f), grow).front();
  std::vector<Ring> rings{top};
  for (int k = 1; k <= 4; ++k) {
    float t = float(k) / 4.0f;
    Ring r = top;
    r.c.y = Lerp(yTop, yEnd, t);
    float e = std::sqrt(t);
    r.ru = Lerp(top.ru, rx, e), r.rvPos = Lerp(top.rvPos, rz, e), r.rvNeg = Lerp(top.rvNeg, rz + 0.02f, e);
    rings.push_back(r);
  }
  std::reverse(rings.begin(), rings.end());
  mb.Tube(rings, 28, kAll, false, false);
}

// Hair cap over the cranium down to a hairline that is high at the front and low at the back.
void HairCap(MeshBuilder& mb, const Ctx& c, float grow, float back) {
  mb.SetInfluences(HeadInfluences(c.s));
  mb.Patch(
      28, 9, kAll,
      [&](float s, float t) {
        // Falling from the back, as on the head: normals outward, the seam out of sight.
        float lon = PI - 2 * PI * (s >= 1 ? 0 : s);
        float f = std::pow((std::cos(lon) + 1) * 0.5f, 1.5f);
        float colMax = Lerp(back * PI, 0.30f * PI, f);
        // The sides come down over the ears a little.
        colMax += 0.06f * PI * std::pow(std::sin(lon), 2.0f) * (1 - f);
        return HeadPoint(c.b, lon, colMax * t, grow + 0.004f * (1 - t));
      },
      false);
}

void Footwear(Model& m, const Ctx& c, Color upper, Color sole, float collarTop) {
  m.materials = {{"upper", upper, -1, 0.6f}, {"sole", sole, -1, 0.9f}};
  MeshBuilder up("upper", 0), so("sole", 1);
  for (int side = 0; side < 2; ++side) {
    std::vector<Ring> rings = c.pr.foot[side];
    for (Ring& r : rings) r.ru += 0.011f, r.rvPos += 0.012f, r.rvNeg += 0.002f;
    // Lengthen slightly at both ends so the toes and heel are covered.
    rings.front().c.z -= 0.012f, rings.back().c.z += 0.014f;
    up.SetInfluences(FootInfluences(c.s, side));
    up.Tube(rings, 14, kAll, true, true);
    // Collar round the ankle.
    const auto& leg = c.pr.leg[side];
    std::vector<Ring> collar = Grown(Slice(leg, IndexAtY(leg, collarTop), float(leg.size() - 1)), 0.012f);
    std::vector<Influence> ci = FootInfluences(c.s, side);
    if (collarTop < 0.15f) ci.erase(ci.begin());  // low shoes follow the foot alone
    up.SetInfluences(ci);
    up.Tube(collar, 14, kAll, false, false);
    so.SetInfluences(FootInfluences(c.s, side));
    std::vector<Ring> sr;
    for (const Ring& r : c.pr.foot[side]) {
      Ring q = MakeRing({r.c.x, 0.011f, r.c.z}, {0, 0, 1}, {0, 1, 0}, r.ru + 0.014f, 0.011f, 0.011f);
      sr.push_back(q);
    }
    sr.front().c.z -= 0.016f, sr.back().c.z += 0.018f;
    so.Tube(sr, 14, kAll, true, true);
  }
  m.meshes.push_back(up.Finish());
  m.meshes.push_back(so.Finish());
}

Vector3 FaceAt(const Build& b, float x, float y, float out) {
  float col = std::acos(Clamp((y - b.headC.y) / b.headR.y, -1, 1));
  float r = b.headR.x * std::sin(col);
  float lon = std::asin(Clamp(x / std::max(r, 1e-3f), -1, 1));
  return HeadPoint(b, lon, col, out);
}

// A thin tube along a path (glasses rims, mouth lines).
void Wire(MeshBuilder& mb, const std::vector<Vector3>& path, float radius, bool closed) {
  std::vector<Ring> rings;
  std::size_t n = path.size();
  for (std::size_t i = 0; i < n + (closed ? 1 : 0); ++i) {
    Vector3 p = path[i % n];
    Vector3 prev = path[(i + n - 1) % n], next = path[(i + 1) % n];
    if (!closed && i == 0) prev = p;
    if (!closed && i == n - 1) next = p;
    Vector3 axis = next - prev;
    Vector3 front = std::fabs(Vector3Normalize(axis).y) > 0.9f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
    rings.push_back(MakeRing(p, axis, front, radius, radius, radius));
  }
  mb.Tube(rings, 6, kAll, !closed, !closed);
}

}  // namespace

const std::vector<Garment>& Garments() {
  static const std::vector<Garment> g = {
      {"face", "Smile", "face_smile.glb", {}, {}, {}},
      {"hair", "Short", "hair_short.glb", {}, {}, {}},
      {"hair", "Long", "hair_long.glb", {}, {}, {}},
      {"hair", "Ponytail", "hair_ponytail.glb", {}, {}, {}},
      {"glasses", "Round glasses", "glasses_round.glb", {}, {}, {}},
      {"mask", "Cloth mask", "mask_cloth.glb", {}, {}, {}},
      {"top", "T-shirt", "top_tshirt.glb", {"torso"}, {}, {}},
      {"top", "Tank top", "top_tank.glb", {}, {}, {}},
      {"top", "Hoodie", "top_hoodie.glb", {"torso", "arms"}, {}, {}},
      {"bottom", "Cargo pants", "bottom_cargo.glb", {"legs"}, {"hips"}, {}},
      {"bottom", "Shorts", "bottom_shorts.glb", {}, {"hips"}, {}},
      {"bottom", "Skirt", "bottom_skirt.glb", {}, {"hips"}, {}},
      {"outfit", "Coveralls", "outfit_coveralls.glb", {"torso", "arms", "legs"}, {"hips"}, {}},
      {"coat", "Long coat", "coat_long.glb", {"torso", "arms"}, {}, {}},
      {"shoes", "White trainers", "shoes_trainers.glb", {"feet"}, {}, {}},
      {"shoes", "Boots", "shoes_boots.glb", {"feet"}, {}, {}},
      {"shoes", "Black shoes", "shoes_black.glb", {"feet"}, {}, {}},
  };
  return g;
}

Model MakeGarment(Body body, const Garment& garment) {
  Ctx c{body, BuildOf(body), MakeSkeleton(body), {}};
  c.pr = MakeProfiles(body, c.s);
  const Build& b = c.b;
  Model m;
  m.skeleton = c.s;
  const std::string& f = garment.file;
  auto one = [&](const char* name, Color col) {
    m.materials = {{name, col, -1, 0.9f}};
    return MeshBuilder(name, 0);
  };
  float neckTop = c.pr.torsoY[c.pr.torsoY.size() - 3];  // the ring at the base of the neck
  // A crew neck: the torso's last rings close round the neck, so no opening shows the inside of
  // the shirt between collar, neck and shoulders.
  float collarTop = c.pr.torsoY.back() - 0.005f;
  if (f == "face_smile.glb") {
    m.materials = {{"eyes", {28, 24, 26, 255}, -1, 0.3f}, {"features", {74, 46, 36, 255}, -1, 0.9f}};
    MeshBuilder eyes("eyes", 0), lines("features", 1);
    Vector3 hb = c.s.joints[std::size_t(c.s.Find("head"))].bind;
    std::vector<Influence> head = {{c.s.Find("head"), hb, hb + Vector3{0, 0.1f, 0}, 1}};
    eyes.SetInfluences(head);
    lines.SetInfluences(head);
    float ex = b.headR.x * 0.40f;
    for (float x : {ex, -ex}) {
      // Smiling eyes: narrow, slightly raised.
      eyes.Ellipsoid(FaceAt(b, x, b.headC.y + 0.004f, -0.005f), {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                     {0.012f, 0.007f, 0.008f}, 10, 6, kAll);
      std::vector<Vector3> brow;
      for (int k = 0; k <= 4; ++k) {
        float t = float(k) / 4 - 0.5f;
        brow.push_back(FaceAt(b, x + t * 0.034f, b.headC.y + 0.031f + 0.006f * (0.25f - t * t) * 4, 0.002f));
      }
      Wire(lines, brow, 0.0035f, false);
    }
    std::vector<Vector3> mouth;
    for (int k = 0; k <= 6; ++k) {
      float t = float(k) / 6 - 0.5f;
      mouth.push_back(FaceAt(b, t * 0.05f, b.headC.y - 0.066f + 0.03f * t * t, 0.001f));
    }
    Wire(lines, mouth, 0.0035f, false);
    m.meshes.push_back(eyes.Finish());
    m.meshes.push_back(lines.Finish());
  } else if (f == "hair_short.glb") {
    MeshBuilder mb = one("hair", {58, 40, 28, 255});
    HairCap(mb, c, 0.011f, 0.60f);
    m.meshes.push_back(mb.Finish());
  } else if (f == "hair_long.glb") {
    MeshBuilder mb = one("hair", {92, 58, 32, 255});
    HairCap(mb, c, 0.013f, 0.62f);
    // A sheet hanging down the back, standing off the shoulders and back so it can swing.
    mb.SetInfluences({{c.s.Find("head"), b.headC, b.headC + Vector3{0, 0.1f, 0}, 1},
                      {c.s.Find("neck_01"), c.s.joints[std::size_t(c.s.Find("neck_01"))].bind, b.headC, 1.2f},
                      {c.s.Find("spine_03"), c.s.joints[std::size_t(c.s.Find("spine_03"))].bind,
                       c.s.joints[std::size_t(c.s.Find("neck_01"))].bind, 1.5f}});
    mb.Patch(
        12, 8, kAll,
        [&](float s, float t) {
          float lon = PI * Lerp(0.62f, 1.38f, s);
          Vector3 top = HeadPoint(b, lon, 0.58f * PI, 0.013f);
          float bottomY = b.shoulderY - 0.14f;
          Vector3 bottom{top.x * 1.5f, bottomY, -0.17f + 0.02f * std::fabs(std::cos(lon))};
          Vector3 p = Vector3Lerp(top, bottom, t);
          p.z -= 0.03f * std::sin(PI * t);
          return p;
        },
        true);
    m.meshes.push_back(mb.Finish());
  } else if (f == "hair_ponytail.glb") {
    MeshBuilder mb = one("hair", {40, 30, 24, 255});
    HairCap(mb, c, 0.011f, 0.60f);
    mb.SetInfluences({{c.s.Find("head"), b.headC, b.headC + Vector3{0, 0.1f, 0}, 1}});
    Vector3 root = b.headC + Vector3{0, -0.005f, -(b.headR.z + 0.02f)};
    std::vector<Ring> tail;
    for (int k = 0; k <= 5; ++k) {
      float t = float(k) / 5.0f;
      Vector3 p = root + Vector3{0, -0.26f * t, -0.05f * std::sin(t * PI * 0.5f) - 0.01f * t};
      float r = Lerp(0.026f, 0.010f, t) + 0.008f * std::sin(PI * t);
      tail.push_back(MakeRing(p, {0, -1, -0.3f}, {0, 0, -1}, r, r, r));
    }
    tail.front().c = tail.front().c + Vector3{0, 0.0f, 0.015f};
    mb.Tube(tail, 10, kAll, true, true);
    m.meshes.push_back(mb.Finish());
  } else if (f == "glasses_round.glb") {
    MeshBuilder mb = one("frame", {22, 22, 26, 255});
    Vector3 hb = c.s.joints[std::size_t(c.s.Find("head"))].bind;
    mb.SetInfluences({{c.s.Find("head"), hb, hb + Vector3{0, 0.1f, 0}, 1}});
    float ex = b.headR.x * 0.40f, ey = b.headC.y + 0.002f;
    for (float x : {ex, -ex}) {
      Vector3 cen = FaceAt(b, x, ey, 0.012f);
      std::vector<Vector3> rim;
      for (int k = 0; k < 14; ++k) {
        float a = 2 * PI * float(k) / 14;
        rim.push_back(cen + Vector3{0.019f * std::cos(a), 0.017f * std::sin(a), 0});
      }
      Wire(mb, rim, 0.0022f, true);
      // Temple arm back to the ear.
      float sx = x > 0 ? 1.0f : -1.0f;
      Vector3 hinge = cen + Vector3{sx * 0.019f, 0.004f, 0};
      Vector3 ear{sx * (b.headR.x + 0.006f), ey - 0.005f, b.headC.z - 0.01f};
      Wire(mb, {hinge, Vector3Lerp(hinge, ear, 0.5f) + Vector3{sx * 0.012f, 0, 0}, ear}, 0.002f, false);
    }
    Vector3 l = FaceAt(b, ex, ey, 0.012f), r = FaceAt(b, -ex, ey, 0.012f);
    Wire(mb,
         {l - Vector3{0.019f, -0.004f, 0}, Vector3{0, ey + 0.006f, std::max(l.z, r.z) + 0.004f},
          r + Vector3{0.019f, 0.004f, 0}},
         0.002f, false);
    m.meshes.push_back(mb.Finish());
  } else if (f == "mask_cloth.glb") {
    MeshBuilder mb = one("mask", {150, 186, 210, 255});
    Vector3 hb = c.s.joints[std::size_t(c.s.Find("head"))].bind;
    mb.SetInfluences({{c.s.Find("head"), hb, hb + Vector3{0, 0.1f, 0}, 1}});
    mb.Patch(
        12, 6, kAll,
        [&](float s, float t) {
          float lon = PI * Lerp(-0.42f, 0.42f, s);
          float col = PI * Lerp(0.54f, 0.86f, t);
          float bulge = 0.012f * std::cos(lon) * std::sin(PI * t);
          return HeadPoint(b, lon, col, 0.008f + bulge);
        },
        true);
    m.meshes.push_back(mb.Finish());
  } else if (f == "top_tshirt.glb") {
    MeshBuilder mb = one("cotton", {64, 112, 168, 255});
    // Down past the hip joints, so a leg swung forward stays under it; a small flare at the hem and
    // sleeves, which swing as cloth without standing off the back in a hump or out as fins.
    // It hangs over the thigh tops, which bulge past the hips and, swung forward, through a shirt
    // that follows the torso alone.
    TorsoShell(mb, c, b.pelvisY - 0.065f, collarTop, 0.017f, 0.012f, false, 0.05f);
    Sleeves(mb, c, 0.13f, 0.014f, 0.012f);
    m.meshes.push_back(mb.Finish());
  } else if (f == "top_tank.glb") {
    MeshBuilder mb = one("cotton", {226, 226, 218, 255});
    // Loose enough to hang over a bottom's waistband (0.013 m off the torso), close enough to stay
    // pinned; at 0.009 m the shorts' waistband showed over it and its flared hem through them.
    TorsoShell(mb, c, b.pelvisY - 0.04f, c.pr.torsoY[c.pr.torsoY.size() - 5], 0.016f, 0.028f, false);
    m.meshes.push_back(mb.Finish());
  } else if (f == "top_hoodie.glb") {
    MeshBuilder mb = one("fleece", {96, 104, 92, 255});
    TorsoShell(mb, c, b.pelvisY - 0.08f, collarTop, 0.02f, 0.015f, false, 0.055f);
    Sleeves(mb, c, 1.0f, 0.018f, 0.012f);
    // The hood lies folded behind the neck.
    Vector3 n = c.s.joints[std::size_t(c.s.Find("neck_01"))].bind;
    mb.SetInfluences({{c.s.Find("spine_03"), c.s.joints[std::size_t(c.s.Find("spine_03"))].bind, n, 1},
                      {c.s.Find("neck_01"), n, n + Vector3{0, 0.08f, 0}, 1.3f}});
    mb.Ellipsoid(n + Vector3{0, -0.03f, -0.105f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.12f, 0.07f, 0.05f}, 14,
                 7, kAll);
    m.meshes.push_back(mb.Finish());
  } else if (f == "bottom_cargo.glb") {
    MeshBuilder mb = one("canvas", {122, 112, 78, 255});
    TorsoShell(mb, c, c.pr.torsoY[0], b.pelvisY + 0.01f, 0.013f, 0, true);
    TrouserLegs(mb, c, b.ankleY + 0.01f, 0.02f, 0.012f, true);
    m.meshes.push_back(mb.Finish());
  } else if (f == "bottom_shorts.glb") {
    MeshBuilder mb = one("denim", {58, 74, 104, 255});
    // The body's legs stay shown, so the seat reaches round their tops: a plain torso shell left
    // the hips' skin showing between the waistband and the shorts' legs.
    mb.SetInfluences(TorsoInfluences(c.s));
    std::vector<Ring> seat = Grown(Slice(c.pr.torso, 0, IndexAtY(c.pr.torso, b.pelvisY + 0.01f)), 0.013f);
    AroundThighs(seat, c, 0.002f);
    mb.Tube(seat, 24, kAll, true, false);
    TrouserLegs(mb, c, b.kneeY + 0.13f, 0.016f, 0.03f, false);
    m.meshes.push_back(mb.Finish());
  } else if (f == "bottom_skirt.glb") {
    MeshBuilder mb = one("skirt", {150, 48, 62, 255});
    TorsoShell(mb, c, b.pelvisY - 0.07f, b.pelvisY + 0.035f, 0.012f, 0, false);
    Cone(mb, c, b.pelvisY - 0.06f, b.kneeY + 0.02f, 0.014f, 0.25f, 0.20f);
    m.meshes.push_back(mb.Finish());
  } else if (f == "outfit_coveralls.glb") {
    MeshBuilder mb = one("canvas", {206, 112, 40, 255});
    TorsoShell(mb, c, c.pr.torsoY[0], collarTop, 0.02f, 0, true);
    Sleeves(mb, c, 1.0f, 0.02f, 0.01f);
    TrouserLegs(mb, c, b.ankleY + 0.01f, 0.024f, 0.012f, true);
    m.meshes.push_back(mb.Finish());
  } else if (f == "coat_long.glb") {
    MeshBuilder mb = one("wool", {72, 62, 54, 255});
    TorsoShell(mb, c, b.pelvisY - 0.06f, neckTop, 0.032f, 0, false);
    Sleeves(mb, c, 1.0f, 0.03f, 0.015f);
    Cone(mb, c, b.pelvisY - 0.055f, b.kneeY - 0.06f, 0.032f, 0.26f, 0.21f);
    // A standing collar.
    mb.SetInfluences(TorsoInfluences(c.s));
    Ring top =
        Grown(Slice(c.pr.torso, IndexAtY(c.pr.torso, neckTop), IndexAtY(c.pr.torso, neckTop) + 0.01f), 0.03f)
            .front();
    Ring up = top;
    up.c.y += 0.06f;
    up.ru -= 0.03f, up.rvPos -= 0.005f, up.rvNeg -= 0.005f;
    mb.Tube({top, up}, 24, kAll, false, false);
    m.meshes.push_back(mb.Finish());
  } else if (f == "shoes_trainers.glb") {
    Footwear(m, c, {238, 238, 234, 255}, {160, 160, 168, 255}, b.ankleY + 0.035f);
  } else if (f == "shoes_boots.glb") {
    Footwear(m, c, {96, 62, 36, 255}, {40, 30, 24, 255}, b.ankleY + 0.14f);
  } else if (f == "shoes_black.glb") {
    Footwear(m, c, {28, 28, 32, 255}, {18, 18, 20, 255}, b.ankleY + 0.02f);
  } else {
    korrin::Fatalf("assetgen: no recipe for garment file {}", f);
  }
  return m;
}

}  // namespace assetgen
