// assetgen_preview <out.png> [outfit]: a CPU contact sheet of both bodies in several clips, front and
// side views, for looking at the generated people without a GPU. Not part of the game.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tools/assetgen/assetgen.h"

using namespace assetgen;

namespace {

Vector3 Add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Mul(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// Hamilton product with components stored as x, y, z, w; rotating by the result applies b first,
// then a.
Quaternion QMul(Quaternion a, Quaternion b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Rotates v by a unit quaternion using v + w·t + u×t with t = 2(u×v). For example, q = (0, 0,
// 0.7071, 0.7071), a 90° turn about z, applied to (1,0,0) gives t = (0, 1.414, 0), and the sum
// (1,0,0) + (0,1,0) + (-1,0,0) = (0,1,0).
Vector3 Rot(Quaternion q, Vector3 v) {
  Vector3 u{q.x, q.y, q.z};
  auto cross = [](Vector3 a, Vector3 b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  Vector3 t = Mul(cross(u, v), 2);
  return Add(Add(v, Mul(t, q.w)), cross(u, t));
}

// The world rotation (W) and world position (P) of each joint, indexed in the same order as the
// skeleton's joints.
struct Posed {
  std::vector<Quaternion> W;
  std::vector<Vector3> P;
};

// The frame is the nearest 60 Hz sample, clamped to the clip, so 0.35 s reads frame 21. With no
// clip, every joint keeps an identity rotation and its bind offset from its parent, which gives
// the rest pose. A parent's entry is read while its child is computed, so parents must come before
// their children in the joint list.
Posed PoseOf(const Skeleton& s, const Clip* clip, float seconds) {
  Posed p;
  std::size_t n = s.joints.size();
  p.W.resize(n), p.P.resize(n);
  int k = clip ? std::clamp(int(std::lround(seconds * 60)), 0, int(clip->rotations.size()) - 1) : 0;
  for (std::size_t j = 0; j < n; ++j) {
    int par = s.joints[j].parent;
    // Clip translations are offsets in the parent's space; they are rotated by the parent's world
    // rotation below.
    Quaternion q = clip ? clip->rotations[std::size_t(k)][j] : Quaternion{0, 0, 0, 1};
    Vector3 t = clip ? clip->translations[std::size_t(k)][j]
                     : (par < 0 ? s.joints[j].bind : Sub(s.joints[j].bind, s.joints[std::size_t(par)].bind));
    if (par < 0) {
      p.W[j] = q, p.P[j] = t;
    } else {
      p.W[j] = QMul(p.W[std::size_t(par)], q);
      p.P[j] = Add(p.P[std::size_t(par)], Rot(p.W[std::size_t(par)], t));
    }
  }
  return p;
}

// Row-major pixels with four bytes each, starting as an opaque background colour. Depth starts at
// -1e9, so any drawn point beats it, and a larger z is nearer the viewer.
struct Canvas {
  int w, h;
  std::vector<std::uint8_t> rgba;
  std::vector<float> depth;
  Canvas(int w_, int h_)
      : w(w_), h(h_), rgba(std::size_t(w_ * h_ * 4), 0), depth(std::size_t(w_ * h_), -1e9f) {
    for (int i = 0; i < w * h; ++i) {
      rgba[std::size_t(i * 4)] = 236, rgba[std::size_t(i * 4 + 1)] = 228, rgba[std::size_t(i * 4 + 2)] = 214;
      rgba[std::size_t(i * 4 + 3)] = 255;
    }
  }
};

// Draws a model into the canvas region (ox, oy) with the view's right/up/toward-camera axes.
void Draw(Canvas& c, const Model& m, const Skeleton& body, const Posed& pose, const std::set<int>& hidden,
          int ox, int oy, float scale, Vector3 right, Vector3 up, Vector3 toward, Color tone) {
  (void)body;
  // This light is not normalised; its length is about 1.005, and the division by 1.02 below keeps
  // lit under 1.
  Vector3 light{0.4f, 0.7f, 0.6f};
  for (std::size_t mi = 0; mi < m.meshes.size(); ++mi) {
    if (hidden.count(int(mi))) continue;
    const Mesh& mesh = m.meshes[mi];
    const Material& mat = m.materials[std::size_t(mesh.material)];
    // Textured materials take the caller's skin tone instead of their own base colour.
    Color base = mat.image >= 0 ? tone : mat.base;
    std::vector<Vector3> sp(mesh.positions.size()), sn(mesh.positions.size());
    // Linear blend skinning over up to four influences. Each vertex is taken relative to its
    // joint's bind position, rotated by the joint's world rotation, moved to the joint's world
    // position and weighted. Normals are only rotated here; they are normalised per face further
    // down.
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
      Vector3 acc{}, nacc{};
      for (int k = 0; k < 4; ++k) {
        float w = mesh.weights[v][std::size_t(k)];
        if (w == 0) continue;
        int j = mesh.joints[v][std::size_t(k)];
        Vector3 local = Sub(mesh.positions[v], m.skeleton.joints[std::size_t(j)].bind);
        acc = Add(acc, Mul(Add(pose.P[std::size_t(j)], Rot(pose.W[std::size_t(j)], local)), w));
        nacc = Add(nacc, Mul(Rot(pose.W[std::size_t(j)], mesh.normals[v]), w));
      }
      sp[v] = acc, sn[v] = nacc;
    }
    // Maps a point to screen pixels. With scale 115, a point 1.7 units up the up axis lands 195.5
    // px above oy, because screen y grows downward. The third component is the depth along the
    // toward axis.
    auto proj = [&](Vector3 p) {
      return Vector3{float(ox) + (p.x * right.x + p.y * right.y + p.z * right.z) * scale,
                     float(oy) - (p.x * up.x + p.y * up.y + p.z * up.z) * scale,
                     p.x * toward.x + p.y * toward.y + p.z * toward.z};
    };
    // Indices are read as triples, and any one or two left over at the end are ignored.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      Vector3 a = proj(sp[mesh.indices[t]]), b = proj(sp[mesh.indices[t + 1]]),
              d = proj(sp[mesh.indices[t + 2]]);
      // Twice the signed screen area. Zero-area triangles are skipped along with back faces, which
      // also keeps the divisions below from dividing by zero.
      float area = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
      if (area >= 0) continue;  // back face (screen y points down)
      Vector3 n = Add(Add(sn[mesh.indices[t]], sn[mesh.indices[t + 1]]), sn[mesh.indices[t + 2]]);
      // The face normal is the sum of the three vertex normals. The small epsilon keeps a
      // zero-length sum from dividing by zero.
      float ln = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) + 1e-9f;
      float lit = std::max(0.0f, (n.x * light.x + n.y * light.y + n.z * light.z) / ln / 1.02f);
      // Brightness runs from 0.35 for faces turned away from the light up to just under 1.
      float k = 0.35f + 0.65f * lit;
      // The bounding box is clamped to the canvas, so a triangle entirely off the canvas draws
      // nothing.
      int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, d.x})))),
          x1 = std::min(c.w - 1, int(std::ceil(std::max({a.x, b.x, d.x}))));
      int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, d.y})))),
          y1 = std::min(c.h - 1, int(std::ceil(std::max({a.y, b.y, d.y}))));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          float px = float(x) + 0.5f, py = float(y) + 0.5f;
          // Edge-function barycentric weights for a, b and d at the pixel centre. Dividing by the
          // negative area makes all three non-negative only inside the triangle.
          float w0 = ((b.x - px) * (d.y - py) - (b.y - py) * (d.x - px)) / area;
          float w1 = ((d.x - px) * (a.y - py) - (d.y - py) * (a.x - px)) / area;
          float w2 = 1 - w0 - w1;
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          float z = w0 * a.z + w1 * b.z + w2 * d.z;
          std::size_t i = std::size_t(y * c.w + x);
          // Depth ties keep the earlier pixel, so garments drawn after the body lose where their
          // surface meets the skin exactly.
          if (z <= c.depth[i]) continue;
          c.depth[i] = z;
          // Colour channels are scaled and capped at 255; alpha stays at the 255 set by the
          // canvas.
          c.rgba[i * 4] = std::uint8_t(std::min(255.0f, float(base.r) * k));
          c.rgba[i * 4 + 1] = std::uint8_t(std::min(255.0f, float(base.g) * k));
          c.rgba[i * 4 + 2] = std::uint8_t(std::min(255.0f, float(base.b) * k));
        }
      }
    }
  }
}

}  // namespace

// argv[1] is the PNG path. Each later argument is either a garment name or --more, which switches
// to the second shot list.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: assetgen_preview <out.png> [garment name]...\n");
    return 2;
  }
  std::vector<std::string> wear;
  bool more = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--more")
      more = true;
    else
      wear.push_back(argv[i]);
  }
  // With no garment named, this default outfit is worn.
  if (wear.empty()) wear = {"Short", "T-shirt", "Cargo pants", "White trainers"};
  // Pairs of clip name and time in seconds. Each list has sixteen entries, filling two rows of
  // eight tiles per body.
  const std::vector<std::pair<std::string, float>> moreShots = {{"Interact", 0.5f},
                                                                {"Picking Up", 0.7f},
                                                                {"Traversal_Vault", 0.3f},
                                                                {"Traversal_Vault", 0.6f},
                                                                {"Traversal_Mantle", 0.2f},
                                                                {"Traversal_Mantle", 0.5f},
                                                                {"Traversal_WallKick", 0.26f},
                                                                {"Traversal_WallKickFall", 0.3f},
                                                                {"Traversal_WallLand", 0.15f},
                                                                {"Traversal_LadderExit", 1.6f},
                                                                {"Traversal_LadderExit", 2.4f},
                                                                {"Traversal_Fall", 0.3f},
                                                                {"Traversal_StairsUp", 0.2f},
                                                                {"Traversal_StairsDown", 0.2f},
                                                                {"Running Jump", 0.35f},
                                                                {"Traversal_CrouchWalk", 0.3f}};
  const std::vector<std::pair<std::string, float>> baseShots = {{"", 0},
                                                                {"Breathing Idle", 0},
                                                                {"Walking", 0.2f},
                                                                {"Walking", 0.6f},
                                                                {"Running", 0.15f},
                                                                {"Jumping", 1.05f},
                                                                {"Traversal_Slide", 0.4f},
                                                                {"Roll", 0.5f},
                                                                {"Traversal_CrouchIdle", 0},
                                                                {"Traversal_Ladder", 0.3f},
                                                                {"Sitting_Enter", 0.0f},
                                                                {"Sitting_Idle_Loop", 0},
                                                                {"Driving_Loop", 0},
                                                                {"Fixing_Kneeling", 0},
                                                                {"Punching", 0.35f},
                                                                {"Dance_Loop", 0.4f}};
  // Each body uses two tile rows, giving four rows for the two bodies.
  const auto& shots = more ? moreShots : baseShots;
  const int tileW = 150, tileH = 230;
  const float scale = 115;
  // Each shot tile is two views side by side, so the canvas is 150·2·8 = 2400 by 230·4 = 920 px.
  Canvas canvas(tileW * 2 * 8, tileH * 4);
  for (int body = 0; body < 2; ++body) {
    Model bm = MakeBody(Body(body));
    std::vector<Model> garments;
    std::set<int> hidden;
    // Only garments whose name exactly matches an entry in wear are built and drawn.
    for (const Garment& g : Garments()) {
      if (std::find(wear.begin(), wear.end(), g.name) == wear.end()) continue;
      garments.push_back(MakeGarment(Body(body), g));
      std::map<std::string, int> regions = {
          {"torso", kTorsoSkin}, {"arms", kArmsSkin}, {"legs", kLegsSkin}, {"feet", kFeetSkin}};
      // Skin regions a garment hides, and the underwear parts it replaces, are collected as body
      // mesh indices to leave out. A face garment also hides the eyes and brows.
      for (const auto& h : g.hides) hidden.insert(regions[h]);
      if (g.slot == "top" || g.slot == "outfit") hidden.insert(kUnderwearTop);
      for (const auto& cv : g.covers) hidden.insert(cv == "hips" ? kUnderwearBottom : kUnderwearTop);
      if (g.slot == "face") hidden.insert({kEyes, kBrows});
    }
    for (std::size_t s = 0; s < shots.size(); ++s) {
      // A name that matches no clip on the body leaves clip null, which draws the rest pose. If
      // several clips match, the last one wins.
      const Clip* clip = nullptr;
      for (const Clip& c : bm.clips) {
        if (c.name == shots[s].first) clip = &c;
      }
      Posed pose = PoseOf(bm.skeleton, clip, shots[s].second);
      // The column is s mod 8 and the row is body·2 + s/8. For example, s = 9 on body 1 gives tx =
      // 300 and ty = 690.
      int tx = int(s % 8) * tileW * 2, ty = (body * 2 + int(s / 8)) * tileH;
      for (int view = 0; view < 2; ++view) {
        // View 0 looks at the front, with +x to the right and +z toward the viewer. View 1 looks
        // from the +x side, with -z to the right.
        Vector3 right = view == 0 ? Vector3{1, 0, 0} : Vector3{0, 0, -1};
        Vector3 toward = view == 0 ? Vector3{0, 0, 1} : Vector3{1, 0, 0};
        int ox = tx + view * tileW + tileW / 2, oy = ty + tileH - 12;
        Color tone = Tones()[std::size_t(body * 2)].skin;
        Draw(canvas, bm, bm.skeleton, pose, hidden, ox, oy, scale, right, {0, 1, 0}, toward, tone);
        // Garments are posed with the body's pose but skinned against their own model's bind
        // positions. Nothing is hidden on them.
        for (const Model& g : garments)
          Draw(canvas, g, bm.skeleton, pose, {}, ox, oy, scale, right, {0, 1, 0}, toward, tone);
      }
    }
  }
  // The finished canvas is encoded as a PNG and written to argv[1].
  Image im{canvas.w, canvas.h, canvas.rgba};
  std::vector<std::uint8_t> png = EncodePng(im);
  std::ofstream(argv[1], std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  return 0;
}
