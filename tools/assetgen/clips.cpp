// The people's clips: every pose is described by a few targets (hands, feet, pelvis, spine angles),
// solved with two-bone limb chains and sampled at 60 keyframes per second.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/people.h"

namespace assetgen {
namespace {

// What a clip needs to know of a skeleton.
struct Rig {
  const Skeleton* s = nullptr;
  int pelvis, spine[3], neck, head, clav[2], ua[2], la[2], hand[2], thigh[2], calf[2], foot[2], ball[2];
  int fingers[2][4][3];   // thumb, index, middle, pinky chains
  Vector3 shoulder[2]{};  // bind upperarm positions
  float armLen = 0;       // shoulder to wrist
  float pelvisY = 0, hipY = 0, hipX = 0, ankleY = 0, legLen = 0;
  float chestY = 0;

  Vector3 Bind(int j) const { return s->joints[std::size_t(j)].bind; }
};

Rig MakeRig(const Skeleton& s) {
  Rig r;
  r.s = &s;
  auto f = [&](const std::string& n) { return s.Find(n); };
  r.pelvis = f("pelvis");
  r.spine[0] = f("spine_01"), r.spine[1] = f("spine_02"), r.spine[2] = f("spine_03");
  r.neck = f("neck_01"), r.head = f("head");
  const char* chains[4] = {"thumb", "index", "middle", "pinky"};
  for (int side = 0; side < 2; ++side) {
    std::string x = SideSuffix(side);
    r.clav[side] = f("clavicle" + x), r.ua[side] = f("upperarm" + x), r.la[side] = f("lowerarm" + x);
    r.hand[side] = f("hand" + x), r.thigh[side] = f("thigh" + x), r.calf[side] = f("calf" + x);
    r.foot[side] = f("foot" + x), r.ball[side] = f("ball" + x);
    for (int c = 0; c < 4; ++c) {
      for (int k = 0; k < 3; ++k)
        r.fingers[side][c][k] = f(std::string(chains[c]) + "_0" + char('1' + k) + x);
    }
    r.shoulder[side] = r.Bind(r.ua[side]);
  }
  r.armLen =
      Vector3Length(r.Bind(r.la[0]) - r.Bind(r.ua[0])) + Vector3Length(r.Bind(r.hand[0]) - r.Bind(r.la[0]));
  r.pelvisY = r.Bind(r.pelvis).y;
  r.hipY = r.Bind(r.thigh[0]).y;
  r.hipX = r.Bind(r.thigh[0]).x;
  r.ankleY = r.Bind(r.foot[0]).y;
  r.legLen = Vector3Length(r.Bind(r.calf[0]) - r.Bind(r.thigh[0])) +
             Vector3Length(r.Bind(r.foot[0]) - r.Bind(r.calf[0]));
  r.chestY = r.Bind(r.spine[2]).y;
  return r;
}

// One pose, in the terms clips are authored in. Angles are degrees; Euler angles are (pitch forward
// about +X, yaw left about +Y, roll about +Z).
struct Pose {
  Vector3 hip{};     // pelvis offset from its bind position (m)
  Vector3 hipRot{};  // pelvis rotation
  Vector3 spine{};   // whole-spine bend, shared by spine_01..03
  Vector3 neck{}, head{};
  Vector3 clav[2]{};
  // Wrist targets: in the bind-pose chest frame (they follow the torso), or in model space with
  // handsWorld. Elbow poles are directions in the same frame.
  Vector3 hand[2]{}, elbow[2]{};
  Vector3 wrist[2]{};              // hand rotation relative to the forearm
  float curl[2] = {0.25f, 0.25f};  // finger bend [0 open, 1 fist]
  bool handsWorld = false;
  // Ankle targets in model space (or in the bind-pose pelvis frame with legsLocal), knee poles,
  // foot pitch (toes down +) and toe bend (down +).
  Vector3 foot[2]{}, knee[2]{};
  float footPitch[2] = {0, 0}, toe[2] = {0, 0};
  bool legsLocal = false;
};

// The neutral standing pose.
Pose Stand(const Rig& r) {
  Pose p;
  for (int side = 0; side < 2; ++side) {
    float sx = side == 0 ? 1.0f : -1.0f;
    Vector3 sh = r.shoulder[side];
    p.hand[side] = {sh.x + sx * 0.035f, sh.y - r.armLen * 0.96f, 0.04f};
    p.elbow[side] = {sx * 0.3f, 0, -1};
    p.foot[side] = {sx * r.hipX * 0.95f, r.ankleY, 0.0f};
    p.knee[side] = {sx * 0.1f, 0, 1};
    p.wrist[side] = {0, 0, 0};
  }
  return p;
}

Pose Mirrored(const Pose& p) {
  Pose m = p;
  auto mx = [](Vector3 v) { return Vector3{-v.x, v.y, v.z}; };
  auto me = [](Vector3 e) { return Vector3{e.x, -e.y, -e.z}; };
  m.hip = mx(p.hip), m.hipRot = me(p.hipRot), m.spine = me(p.spine), m.neck = me(p.neck), m.head = me(p.head);
  for (int side = 0; side < 2; ++side) {
    int o = 1 - side;
    m.clav[side] = me(p.clav[o]);
    m.hand[side] = mx(p.hand[o]), m.elbow[side] = mx(p.elbow[o]), m.wrist[side] = me(p.wrist[o]);
    m.curl[side] = p.curl[o];
    m.foot[side] = mx(p.foot[o]), m.knee[side] = mx(p.knee[o]);
    m.footPitch[side] = p.footPitch[o], m.toe[side] = p.toe[o];
  }
  return m;
}

// Blend of two poses (t in [0, 1]).
Pose Mix(const Pose& a, const Pose& b, float t) {
  Pose m = t < 0.5f ? a : b;
  m.hip = Vector3Lerp(a.hip, b.hip, t), m.hipRot = Vector3Lerp(a.hipRot, b.hipRot, t),
  m.spine = Vector3Lerp(a.spine, b.spine, t);
  m.neck = Vector3Lerp(a.neck, b.neck, t), m.head = Vector3Lerp(a.head, b.head, t);
  for (int i = 0; i < 2; ++i) {
    m.clav[i] = Vector3Lerp(a.clav[i], b.clav[i], t);
    m.hand[i] = Vector3Lerp(a.hand[i], b.hand[i], t), m.elbow[i] = Vector3Lerp(a.elbow[i], b.elbow[i], t);
    m.wrist[i] = Vector3Lerp(a.wrist[i], b.wrist[i], t), m.curl[i] = Lerp(a.curl[i], b.curl[i], t);
    m.foot[i] = Vector3Lerp(a.foot[i], b.foot[i], t), m.knee[i] = Vector3Lerp(a.knee[i], b.knee[i], t);
    m.footPitch[i] = Lerp(a.footPitch[i], b.footPitch[i], t), m.toe[i] = Lerp(a.toe[i], b.toe[i], t);
  }
  return m;
}

Quaternion EulerV(Vector3 e) { return QuaternionFromEuler(e.x * DEG2RAD, e.y * DEG2RAD, e.z * DEG2RAD); }

// Middle joint of a two-bone chain from `a` towards `t` (clamped to reach), bent towards `pole`.
Vector3 SolveMiddle(Vector3 a, Vector3& t, float l1, float l2, Vector3 pole) {
  Vector3 d = t - a;
  float dist = Clamp(Vector3Length(d), std::fabs(l1 - l2) + 1e-3f, l1 + l2 - 1e-4f);
  Vector3 dir = Vector3Length(d) > 1e-6f ? Vector3Normalize(d) : Vector3{0, -1, 0};
  t = a + dir * dist;
  float x = (l1 * l1 - l2 * l2 + dist * dist) / (2 * dist);
  float h = std::sqrt(std::max(l1 * l1 - x * x, 0.0f));
  Vector3 p = pole - dir * Vector3DotProduct(pole, dir);
  if (Vector3DotProduct(p, p) < 1e-8f) p = Vector3CrossProduct(dir, {1, 0, 0});
  return a + dir * x + Vector3Normalize(p) * h;
}

struct Solved {
  std::vector<Quaternion> local;
  std::vector<Vector3> translation;
};

// Local joint rotations and translations of a pose.
Solved Solve(const Rig& r, const Pose& p) {
  const Skeleton& s = *r.s;
  std::size_t n = s.joints.size();
  std::vector<Quaternion> W(n);  // model-space rotations
  std::vector<Vector3> P(n);     // model-space positions
  std::vector<bool> done(n, false);
  Solved out;
  out.local.assign(n, QuaternionIdentity());
  out.translation.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    int par = s.joints[j].parent;
    out.translation[j] = par < 0 ? s.joints[j].bind : s.joints[j].bind - s.joints[std::size_t(par)].bind;
  }
  out.translation[std::size_t(r.pelvis)] = r.Bind(r.pelvis) + p.hip;

  auto place = [&](int j, Quaternion w) {
    int par = s.joints[std::size_t(j)].parent;
    if (par < 0) {
      P[std::size_t(j)] = out.translation[std::size_t(j)];
    } else {
      P[std::size_t(j)] =
          P[std::size_t(par)] +
          Vector3RotateByQuaternion(s.joints[std::size_t(j)].bind - r.Bind(par), W[std::size_t(par)]);
    }
    W[std::size_t(j)] = QuaternionNormalize(w);
    done[std::size_t(j)] = true;
  };
  auto withLocal = [&](int j, Quaternion l) {
    place(j, QuaternionMultiply(W[std::size_t(s.joints[std::size_t(j)].parent)], l));
  };
  // Direction of bone j (towards `child`) in the bind pose, carried by rotation w.
  auto carried = [&](int j, int child, Quaternion w) {
    return Vector3RotateByQuaternion(r.Bind(child) - r.Bind(j), w);
  };

  place(r.pelvis, EulerV(p.hipRot));
  Vector3 third = p.spine * (1.0f / 3.0f);
  for (int k = 0; k < 3; ++k) withLocal(r.spine[k], EulerV(third));
  withLocal(r.neck, EulerV(p.neck));
  withLocal(r.head, EulerV(p.head));
  // The chest frame maps bind-pose points to where the posed chest carries them.
  int chest = r.spine[2];
  auto chestPoint = [&](Vector3 v) {
    return P[std::size_t(chest)] + Vector3RotateByQuaternion(v - r.Bind(chest), W[std::size_t(chest)]);
  };
  auto pelvisPoint = [&](Vector3 v) {
    return P[std::size_t(r.pelvis)] +
           Vector3RotateByQuaternion(v - r.Bind(r.pelvis), W[std::size_t(r.pelvis)]);
  };

  for (int side = 0; side < 2; ++side) {
    withLocal(r.clav[side], EulerV(p.clav[side]));
    int ua = r.ua[side], la = r.la[side], hd = r.hand[side];
    place(ua, W[std::size_t(r.clav[side])]);  // position first; rotation set below
    Vector3 S = P[std::size_t(ua)];
    Vector3 T = p.handsWorld ? p.hand[side] : chestPoint(p.hand[side]);
    Vector3 pole =
        p.handsWorld ? p.elbow[side] : Vector3RotateByQuaternion(p.elbow[side], W[std::size_t(chest)]);
    float l1 = Vector3Length(r.Bind(la) - r.Bind(ua)), l2 = Vector3Length(r.Bind(hd) - r.Bind(la));
    Vector3 E = SolveMiddle(S, T, l1, l2, pole);
    Quaternion wc = W[std::size_t(r.clav[side])];
    Quaternion wua = QuaternionMultiply(FromTo(carried(ua, la, wc), E - S), wc);
    place(ua, wua);
    Quaternion wla = QuaternionMultiply(FromTo(carried(la, hd, wua), T - E), wua);
    place(la, wla);
    place(hd, QuaternionMultiply(wla, EulerV(p.wrist[side])));
    // Fingers bend towards the palm about the axis across the knuckles.
    Vector3 along = Vector3Normalize(r.Bind(r.fingers[side][2][0]) - r.Bind(hd));
    Vector3 palm = side == 0 ? Vector3{-0.64f, -0.77f, 0} : Vector3{0.64f, -0.77f, 0};
    Vector3 axis = Vector3Normalize(Vector3CrossProduct(along, palm));
    for (int c = 0; c < 4; ++c) {
      float amount = c == 0 ? 0.5f : 1.0f;
      for (int k = 0; k < 3; ++k) {
        float deg = p.curl[side] * amount * (k == 0 ? 65.0f : 80.0f);
        withLocal(r.fingers[side][c][k], QuaternionFromAxisAngle(axis, deg * DEG2RAD));
      }
    }
  }
  for (int side = 0; side < 2; ++side) {
    int th = r.thigh[side], ca = r.calf[side], ft = r.foot[side], bl = r.ball[side];
    place(th, W[std::size_t(r.pelvis)]);
    Vector3 H = P[std::size_t(th)];
    Vector3 T = p.legsLocal ? pelvisPoint(p.foot[side]) : p.foot[side];
    Vector3 pole =
        p.legsLocal ? Vector3RotateByQuaternion(p.knee[side], W[std::size_t(r.pelvis)]) : p.knee[side];
    float l1 = Vector3Length(r.Bind(ca) - r.Bind(th)), l2 = Vector3Length(r.Bind(ft) - r.Bind(ca));
    Vector3 K = SolveMiddle(H, T, l1, l2, pole);
    Quaternion wp = W[std::size_t(r.pelvis)];
    Quaternion wth = QuaternionMultiply(FromTo(carried(th, ca, wp), K - H), wp);
    place(th, wth);
    Quaternion wca = QuaternionMultiply(FromTo(carried(ca, ft, wth), T - K), wth);
    place(ca, wca);
    Quaternion base = p.legsLocal ? wp : QuaternionIdentity();
    // Feet keep the body's heading (yaw) but take their own pitch.
    if (!p.legsLocal) {
      Vector3 fwd = Vector3RotateByQuaternion({0, 0, 1}, wp);
      float yaw = std::atan2(fwd.x, fwd.z);
      base = QuaternionFromAxisAngle({0, 1, 0}, yaw * 0.5f);
    }
    Quaternion wf = QuaternionMultiply(base, QuaternionFromAxisAngle({1, 0, 0}, p.footPitch[side] * DEG2RAD));
    place(ft, wf);
    place(bl, QuaternionMultiply(wf, QuaternionFromAxisAngle({1, 0, 0}, p.toe[side] * DEG2RAD)));
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (!done[j]) korrin::Fatalf("assetgen: joint {} was not posed", s.joints[j].name);
    int par = s.joints[j].parent;
    out.local[j] =
        par < 0 ? W[j] : QuaternionNormalize(QuaternionMultiply(QuaternionInvert(W[std::size_t(par)]), W[j]));
  }
  return out;
}

using PoseFn = std::function<Pose(float u, float seconds)>;

// Samples `frames` keyframes of a pose function over phase u in [0, 1]. A looping clip's last
// keyframe is a copy of its first, so the loop closes exactly.
Clip Sample(const Rig& r, std::string name, int frames, bool loop, const PoseFn& fn) {
  Clip c;
  c.name = std::move(name);
  c.loop = loop;
  for (int k = 0; k < frames; ++k) {
    if (loop && k == frames - 1) {
      c.rotations.push_back(c.rotations.front());
      c.translations.push_back(c.translations.front());
      break;
    }
    float u = float(k) / float(frames - 1);
    Solved sv = Solve(r, fn(u, float(k) / 60.0f));
    if (!c.rotations.empty()) {
      // Keep each joint's quaternion on the same side as the previous key so blends take the short way.
      for (std::size_t j = 0; j < sv.local.size(); ++j) {
        Quaternion a = c.rotations.back()[j], &b = sv.local[j];
        if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = {-b.x, -b.y, -b.z, -b.w};
      }
    }
    c.rotations.push_back(std::move(sv.local));
    c.translations.push_back(std::move(sv.translation));
  }
  return c;
}

Clip MirrorClip(const Rig& r, std::string name, int frames, bool loop, const PoseFn& fn) {
  return Sample(r, std::move(name), frames, loop, [&](float u, float t) { return Mirrored(fn(u, t)); });
}

float Wave(float u, float cycles, float phase = 0) { return std::sin(2 * PI * (u * cycles + phase)); }

// A foot of a gait cycle at phase `ph` [0, 1): planted for the first `stance` of the cycle while it
// slides from `front` to `back` (z, relative to the model), then swung forward with `lift`.
struct FootAt {
  float z, y, pitch;
};
FootAt Gait(float ph, float stance, float front, float back, float lift, float rise = 0) {
  ph = ph - std::floor(ph);
  FootAt f{};
  if (ph < stance) {
    float q = ph / stance;
    f.z = Lerp(front, back, q);
    f.y = rise * (0.5f - q);
    // Heel strike (toes up), flat, then heel off before the swing.
    f.pitch = Lerp(-14, 0, Smooth(0, 0.2f, q)) + 28 * Smooth(0.6f, 1.0f, q);
    f.y += 0.05f * Smooth(0.65f, 1.0f, q);
  } else {
    float q = (ph - stance) / (1 - stance);
    float e = Smooth(0, 1, q);
    f.z = Lerp(back, front, e);
    f.y = rise * (-0.5f + e) + lift * std::sin(PI * std::pow(q, 0.8f)) + 0.05f * (1 - Smooth(0, 0.3f, q));
    f.pitch = Lerp(28, -14, Smooth(0.1f, 0.9f, q));
  }
  return f;
}

struct GaitSpec {
  float stance, front, back, lift, rise, bob, lean, armSwing, elbowBend, width;
};

Pose GaitPose(const Rig& r, float u, const GaitSpec& g) {
  Pose p = Stand(r);
  for (int side = 0; side < 2; ++side) {
    float ph = u + (side == 0 ? 0.0f : 0.5f);
    FootAt f = Gait(ph, g.stance, g.front, g.back, g.lift, g.rise);
    float sx = side == 0 ? 1.0f : -1.0f;
    p.foot[side] = {sx * r.hipX * g.width, r.ankleY + f.y, f.z};
    p.footPitch[side] = f.pitch;
    p.toe[side] = -std::max(0.0f, f.pitch - 8) * 0.8f;
    // Arms swing against the legs: the left hand is back while the left foot is ahead.
    float swing = -std::cos(2 * PI * (u + (side == 0 ? 0.0f : 0.5f)));
    Vector3 sh = r.shoulder[side];
    float reach = r.armLen * (0.96f - g.elbowBend * 0.3f);
    float a = g.armSwing * DEG2RAD * swing;
    p.hand[side] = {sh.x + sx * 0.03f, sh.y - reach * std::cos(a), 0.04f + reach * std::sin(a)};
    if (g.elbowBend > 0) {
      p.hand[side].z += g.elbowBend * 0.08f;
      p.hand[side].y += g.elbowBend * 0.16f;
    }
    p.curl[side] = 0.3f + g.elbowBend * 0.4f;
  }
  // Lowest as a foot lands (phase 0 and 0.5), highest mid-stance.
  p.hip = {0, -g.bob * 0.5f - g.bob * 0.5f * std::cos(4 * PI * u) - 0.045f, 0};
  p.hip.x = 0.015f * Wave(u, 1, 0.25f);
  p.hipRot = {g.lean * 0.4f, 6 * Wave(u, 1, 0.25f), 3 * Wave(u, 1)};
  p.spine = {g.lean * 0.6f, -10 * Wave(u, 1, 0.25f), -2 * Wave(u, 1)};
  p.head = {0, 4 * Wave(u, 1, 0.25f), 0};
  return p;
}

// Deep crouch, the head under 0.9 m.
Pose Crouch(const Rig& r, float breath) {
  Pose p = Stand(r);
  p.hip = {0, 0.32f - r.pelvisY + 0.01f * breath, -0.06f};
  p.hipRot = {26, 0, 0};
  p.spine = {40 + 2 * breath, 0, 0};
  p.neck = {-20, 0, 0};
  p.head = {-22, 0, 0};
  p.foot[0] = {r.hipX * 1.3f, r.ankleY, 0.14f};
  p.foot[1] = {-r.hipX * 1.3f, r.ankleY + 0.03f, -0.16f};
  p.footPitch[1] = 35, p.toe[1] = -35;
  p.knee[0] = {0.4f, 0, 1}, p.knee[1] = {-0.3f, 0, 1};
  for (int side = 0; side < 2; ++side) {
    float sx = side == 0 ? 1.0f : -1.0f;
    Vector3 sh = r.shoulder[side];
    p.hand[side] = {sh.x * 0.8f, sh.y - 0.38f, 0.28f + 0.01f * breath};
    p.curl[side] = 0.45f;
    p.elbow[side] = {sx * 0.6f, -0.3f, -0.4f};
  }
  return p;
}

// Seated on a seat at the origin (seat surface about 0.45 m up), feet on the ground ahead.
Pose Seated(const Rig& r, float seatY, float breath) {
  Pose p = Stand(r);
  p.hip = {0, seatY + 0.085f - r.pelvisY + 0.003f * breath, -0.02f};
  p.hipRot = {-8, 0, 0};
  p.spine = {4 + 1.5f * breath, 0, 0};
  p.head = {4, 0, 0};
  float kneeZ = Vector3Length(r.Bind(r.calf[0]) - r.Bind(r.thigh[0]));
  for (int side = 0; side < 2; ++side) {
    float sx = side == 0 ? 1.0f : -1.0f;
    p.foot[side] = {sx * r.hipX * 1.1f, r.ankleY, kneeZ + 0.03f};
    p.knee[side] = {sx * 0.1f, 1, 0.3f};
    Vector3 sh = r.shoulder[side];
    p.hand[side] = {sh.x * 0.75f, sh.y - 0.43f, 0.30f};
    p.elbow[side] = {sx * 0.5f, 0, -1};
    p.wrist[side] = {0, 0, 0};
    p.curl[side] = 0.35f;
  }
  return p;
}

// Climbing a ladder in front (+Z): one cycle lifts the body two rungs (0.6 m at 0.3 m spacing).
Pose LadderPose(const Rig& r, float u) {
  Pose p = Stand(r);
  p.handsWorld = true;
  p.hip = {0, -0.06f, -0.02f};
  p.spine = {-4, 0, 0};
  p.head = {-10, 0, 0};
  float rungBase = 0.09f;
  for (int side = 0; side < 2; ++side) {
    float sx = side == 0 ? 1.0f : -1.0f;
    // Feet: left planted for the first half while its rung sinks, then swung up two rungs.
    float ph = u + (side == 0 ? 0.0f : 0.5f);
    ph -= std::floor(ph);
    float fy, fz = 0.11f, lift = 0;
    if (ph < 0.5f) {
      fy = rungBase + 0.07f - 0.6f * ph;
    } else {
      float q = (ph - 0.5f) / 0.5f;
      fy = rungBase + 0.07f - 0.3f + 0.6f * Smooth(0, 1, q);
      lift = std::sin(PI * q);
      fz -= 0.08f * lift;
    }
    p.foot[side] = {sx * 0.11f, fy, fz};
    p.footPitch[side] = 10 - 15 * lift;
    p.knee[side] = {sx * 0.3f, 0.2f, 1};
    // Hands: the left hand holds while the right foot does.
    float hp = ph + 0.5f;
    hp -= std::floor(hp);
    float hy, hz = 0.30f, hl = 0;
    float top = r.shoulder[0].y + 0.16f;
    if (hp < 0.5f) {
      hy = top - 0.6f * hp;
    } else {
      float q = (hp - 0.5f) / 0.5f;
      hy = top - 0.3f + 0.6f * Smooth(0, 1, q);
      hl = std::sin(PI * q);
      hz -= 0.07f * hl;
    }
    p.hand[side] = {sx * 0.2f, hy, hz};
    p.elbow[side] = {sx * 1, -0.6f, -0.2f};
    p.wrist[side] = {0, 0, 0};
    p.curl[side] = 0.8f - 0.5f * hl;
  }
  return p;
}

// Airborne with limbs loose; `k` in [0, 1] sways them.
Pose Airborne(const Rig& r, float k) {
  Pose p = Stand(r);
  p.hip = {0, 0.02f, 0};
  p.spine = {6, 0, 0};
  for (int side = 0; side < 2; ++side) {
    float sx = side == 0 ? 1.0f : -1.0f;
    float w = std::sin(2 * PI * (k + side * 0.5f));
    Vector3 sh = r.shoulder[side];
    p.hand[side] = {sh.x + sx * 0.32f, sh.y + 0.05f + 0.08f * w, 0.05f + 0.06f * w};
    p.elbow[side] = {sx * 0.2f, -1, -0.3f};
    p.curl[side] = 0.2f;
    p.foot[side] = {sx * r.hipX * 1.2f, r.ankleY + 0.10f + 0.05f * w, 0.05f - 0.12f * w};
    p.footPitch[side] = 25;
    p.toe[side] = 10;
  }
  return p;
}

// Piecewise blend through (time, pose) keys with smooth steps.
Pose Through(const std::vector<std::pair<float, Pose>>& keys, float t) {
  if (t <= keys.front().first) return keys.front().second;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (t <= keys[i + 1].first)
      return Mix(keys[i].second, keys[i + 1].second, Smooth(keys[i].first, keys[i + 1].first, t));
  }
  return keys.back().second;
}

}  // namespace

std::vector<Clip> MakeClips(const Skeleton& skeleton) {
  Rig r = MakeRig(skeleton);
  std::vector<Clip> clips;
  const Pose stand = Stand(r);
  auto add = [&](Clip c) { clips.push_back(std::move(c)); };

  add(Sample(r, "Breathing Idle", 181, true, [&](float u, float) {
    Pose p = stand;
    float b = Wave(u, 3);
    p.spine = {-1.2f * b, 1.5f * Wave(u, 1), 0};
    p.hip = {0.012f * Wave(u, 1), -0.006f + 0.003f * b, 0};
    p.hipRot = {0, 0, 1.2f * Wave(u, 1)};
    // Chin up: the neck rises from a forward-sloping upper back, so an unturned head looked down.
    p.neck = {-5, 0, 0};
    p.head = {-4 + 2 * Wave(u, 1, 0.3f), 6 * Wave(u, 1, 0.1f), 0};
    p.clav[0] = {0, 0, 1.5f * b}, p.clav[1] = {0, 0, -1.5f * b};
    for (int side = 0; side < 2; ++side) p.hand[side].z += 0.01f * b;
    p.foot[0].x += 0.02f, p.foot[1].x -= 0.02f;
    return p;
  }));
  // 1.6 m/s: 0.8 s per cycle is 1.28 m; a foot is planted for 56% of it and slides 0.717 m.
  add(Sample(r, "Walking", 49, true, [&](float u, float) {
    return GaitPose(r, u, {0.56f, 0.32f, -0.397f, 0.11f, 0, 0.02f, 4, 22, 0.05f, 0.9f});
  }));
  // 4.6 m/s: 0.667 s per cycle is 3.07 m; a foot is planted for 26% of it and slides 0.80 m.
  add(Sample(r, "Running", 41, true, [&](float u, float) {
    Pose p = GaitPose(r, u, {0.26f, 0.33f, -0.467f, 0.30f, 0, 0.06f, 14, 48, 0.9f, 0.8f});
    p.hip.y -= 0.03f;
    return p;
  }));

  // Jump: crouch, take off at 0.65 s, airborne to the landing frame at 1.05 s, recover by 1.4 s.
  {
    Pose crouch = stand;
    crouch.hip = {0, -0.2f, -0.04f};
    crouch.hipRot = {18, 0, 0};
    crouch.spine = {14, 0, 0};
    for (int side = 0; side < 2; ++side) {
      crouch.hand[side] = {r.shoulder[side].x * 1.1f, r.shoulder[side].y - 0.5f, -0.22f};
      crouch.knee[side].x *= 2;
    }
    Pose takeoff = stand;
    takeoff.hip = {0, 0.03f, 0};
    takeoff.spine = {-4, 0, 0};
    for (int side = 0; side < 2; ++side) {
      takeoff.hand[side] = {r.shoulder[side].x * 1.3f, r.shoulder[side].y + 0.25f, 0.2f};
      takeoff.footPitch[side] = 40, takeoff.toe[side] = 10;
      takeoff.foot[side].y += 0.06f;
    }
    Pose air = Airborne(r, 0.25f);
    air.foot[0].y += 0.12f, air.foot[1].y += 0.12f;
    Pose land = crouch;
    land.hip.y = -0.17f;
    for (int side = 0; side < 2; ++side)
      land.hand[side] = {r.shoulder[side].x * 1.6f, r.shoulder[side].y - 0.35f, 0.2f};
    Pose settle = stand;
    settle.hip.y = -0.02f;
    settle.spine = {3, 0, 0};
    add(Sample(r, "Jumping", 85, false, [=](float, float t) {
      return Through(
          {{0.0f, stand}, {0.42f, crouch}, {0.65f, takeoff}, {0.85f, air}, {1.05f, land}, {1.4f, settle}}, t);
    }));
    Pose push = GaitPose(r, 0.45f, {0.26f, 0.33f, -0.467f, 0.30f, 0, 0.06f, 14, 48, 0.9f, 0.8f});
    Pose leap = push;
    leap.hip.y = 0.0f;
    leap.foot[0] = {r.hipX, r.ankleY + 0.35f, 0.35f}, leap.footPitch[0] = 0;
    leap.foot[1] = {-r.hipX, r.ankleY + 0.25f, -0.45f}, leap.footPitch[1] = 40;
    leap.hand[0] = {r.shoulder[0].x + 0.05f, r.shoulder[0].y - 0.35f, -0.25f};
    leap.hand[1] = {r.shoulder[1].x - 0.05f, r.shoulder[1].y - 0.15f, 0.35f};
    Pose rland = GaitPose(r, 0.02f, {0.26f, 0.33f, -0.467f, 0.30f, 0, 0.06f, 14, 48, 0.9f, 0.8f});
    rland.hip.y -= 0.1f;
    Pose rgo = GaitPose(r, 0.15f, {0.26f, 0.33f, -0.467f, 0.30f, 0, 0.06f, 14, 48, 0.9f, 0.8f});
    add(Sample(r, "Running Jump", 55, false, [=](float, float t) {
      return Through(
          {{0.0f, push}, {0.13f, Mix(push, leap, 0.3f)}, {0.38f, leap}, {0.62f, rland}, {0.9f, rgo}}, t);
    }));
  }

  add(Sample(r, "Interact", 73, false, [&](float, float t) {
    Pose reach = stand;
    reach.spine = {8, -8, 0};
    reach.head = {10, -6, 0};
    reach.hand[1] = {-0.08f, r.shoulder[1].y - 0.12f, 0.48f};
    reach.elbow[1] = {-1, -0.5f, 0};
    reach.curl[1] = 0.1f;
    Pose press = reach;
    press.hand[1].z += 0.05f;
    press.curl[1] = 0.5f;
    Pose end = stand;
    end.head = {4, -3, 0};
    return Through({{0.0f, stand}, {0.4f, reach}, {0.55f, press}, {0.75f, reach}, {1.2f, end}}, t);
  }));

  // A right jab from a guard; the mirrored clip throws it with the left.
  PoseFn punch = [&](float, float t) {
    Pose guard = stand;
    guard.hip = {0, -0.04f, 0};
    guard.spine = {6, 10, 0};
    for (int side = 0; side < 2; ++side) {
      float sx = side == 0 ? 1.0f : -1.0f;
      guard.hand[side] = {sx * 0.12f, r.shoulder[side].y - 0.05f, 0.24f};
      guard.elbow[side] = {sx * 0.4f, -1, 0};
      guard.curl[side] = 1;
    }
    guard.foot[0].z = 0.12f, guard.foot[1].z = -0.12f;
    guard.footPitch[1] = 10;
    Pose hit = guard;
    hit.spine = {4, -18, 0};
    hit.hipRot = {0, -8, 0};
    hit.hand[1] = {-0.04f, r.shoulder[1].y + 0.02f, r.armLen + 0.12f};
    hit.elbow[1] = {-1, 0, 0};
    Pose after = guard;
    after.hand[0].y -= 0.06f, after.hand[1].y -= 0.08f;
    return Through({{0.0f, guard}, {0.18f, guard}, {0.32f, hit}, {0.45f, hit}, {0.8f, after}}, t);
  };
  add(Sample(r, "Punching", 49, false, punch));
  add(MirrorClip(r, "Punching Mirrored", 49, false, punch));

  add(Sample(r, "Picking Up", 91, false, [&](float, float t) {
    Pose down = stand;
    down.hip = {0, -0.40f, -0.12f};
    down.hipRot = {28, 0, 0};
    down.spine = {30, -6, 0};
    down.head = {-10, 0, 0};
    down.foot[0].z = 0.08f, down.foot[1].z = -0.05f;
    down.knee[0].x = 0.4f, down.knee[1].x = -0.4f;
    down.hand[1] = {-0.12f, 0.06f, 0.40f};
    down.handsWorld = false;
    Pose grab = down;
    grab.curl[1] = 0.9f;
    Pose up = stand;
    up.hand[1] = {-0.16f, r.shoulder[1].y - 0.40f, 0.22f};
    up.curl[1] = 0.9f;
    // The hand target of the low poses is in model space; convert it to the chest frame by keeping
    // it in model space for those keys.
    auto low = [&](Pose p) {
      p.handsWorld = true;
      p.hand[0] = {r.shoulder[0].x + 0.05f, 0.50f, 0.18f};
      p.elbow[0] = {1, 0, -0.5f};
      p.elbow[1] = {-1, 0, -0.5f};
      return p;
    };
    Pose standW = stand;
    standW.handsWorld = true;
    Pose upW = up;
    upW.handsWorld = true;
    return Through({{0.0f, standW}, {0.55f, low(down)}, {0.8f, low(grab)}, {1.5f, upW}}, t);
  }));

  add(Sample(r, "Traversal_Slide", 49, false, [&](float, float t) {
    Pose s = stand;
    s.hip = {0, 0.26f - r.pelvisY, 0.05f};
    s.hipRot = {-56, 0, 0};
    s.spine = {14, 0, 0};
    s.neck = {10, 0, 0};
    s.head = {20, 0, 0};
    s.foot[0] = {r.hipX, r.ankleY + 0.02f, 0.75f};
    s.footPitch[0] = -10;
    s.foot[1] = {-r.hipX * 2.0f, r.ankleY, 0.12f};
    s.knee[1] = {-1, 0.6f, 0.3f};
    s.handsWorld = true;
    s.hand[0] = {0.34f, 0.10f, -0.22f};
    s.elbow[0] = {1, 0, -1};
    s.hand[1] = {-0.30f, 0.45f, 0.35f};
    s.elbow[1] = {-1, -0.5f, 0};
    // Dropping in from a run: already low, legs still apart, leaning back less.
    Pose in2 = s;
    in2.hip.y += 0.02f;
    in2.hipRot.x = -50;
    in2.spine.x = 16;
    in2.foot[0] = {r.hipX, r.ankleY + 0.05f, 0.45f};
    in2.foot[1] = {-r.hipX, r.ankleY, -0.10f};
    in2.hand[1] = {-0.30f, 0.55f, 0.25f};
    Pose out = s;
    out.hip.y += 0.03f;
    out.hipRot.x = -48;
    return Through({{0.0f, in2}, {0.15f, s}, {0.6f, s}, {0.8f, out}}, t);
  }));

  // Forward roll: the tucked body turns a full circle about its middle, which stays 0.38 m up.
  add(Sample(r, "Roll", 61, false, [&](float u, float) {
    float turn = 360 * Smooth(0.08f, 0.88f, u);
    Pose p = stand;
    p.legsLocal = true;
    Vector3 ball{0, 0.42f, 0.1f};
    Vector3 toPelvis{0, -0.06f, -0.13f};
    Quaternion q = QuaternionFromAxisAngle({1, 0, 0}, turn * DEG2RAD);
    Vector3 pel = ball + Vector3RotateByQuaternion(toPelvis, q);
    // Coming out of the roll the body unfolds into a low crouch.
    float open = Smooth(0.85f, 1.0f, u);
    pel.y += 0.10f * open;
    p.hip = pel - r.Bind(r.pelvis);
    p.hipRot = {turn + 25 * (1 - open) + 12 * open, 0, 0};
    p.spine = {62 - 27 * open, 0, 0};
    p.neck = {25, 0, 0};
    p.head = {20 - 25 * open, 0, 0};
    for (int side = 0; side < 2; ++side) {
      float sx = side == 0 ? 1.0f : -1.0f;
      p.foot[side] = {sx * r.hipX * 1.1f, r.hipY - 0.30f - 0.12f * open, -0.04f + 0.12f * open};
      p.knee[side] = {sx * 0.2f, 0.6f, 1};
      p.footPitch[side] = 30;
      p.hand[side] = {sx * 0.14f, r.shoulder[side].y - 0.50f, 0.32f};
      p.elbow[side] = {sx * 0.5f, -0.5f, -0.5f};
    }
    return p;
  }));

  add(Sample(r, "Traversal_Ladder", 61, true, [&](float u, float) { return LadderPose(r, u); }));

  // Vault: 0-0.4 up with the hands reaching the top, 0.4-0.85 across on the hands, 0.85-1 down.
  add(Sample(r, "Traversal_Vault", 61, false, [&](float, float t) {
    Pose reach = stand;
    reach.handsWorld = true;
    reach.spine = {20, 0, 0};
    reach.hand[0] = {0.18f, 0.95f, 0.40f}, reach.hand[1] = {-0.18f, 0.95f, 0.40f};
    reach.elbow[0] = {1, 0, -1}, reach.elbow[1] = {-1, 0, -1};
    reach.foot[1].z = -0.2f, reach.footPitch[1] = 30;
    Pose up = reach;
    up.hip = {0, 0.05f, 0};
    up.hand[0] = {0.16f, 0.72f, 0.25f}, up.hand[1] = {-0.16f, 0.72f, 0.25f};
    up.foot[0] = {r.hipX, 0.45f, 0.25f}, up.foot[1] = {-r.hipX, 0.40f, 0.2f};
    up.footPitch[0] = up.footPitch[1] = 20;
    Pose across = up;
    across.hipRot = {0, 25, -20};
    across.hand[0] = {0.12f, 0.70f, 0.05f}, across.hand[1] = {-0.20f, 0.70f, 0.05f};
    across.foot[0] = {0.50f, 0.55f, 0.25f}, across.foot[1] = {0.40f, 0.45f, 0.25f};
    across.knee[0] = across.knee[1] = {0.3f, 0, 1};
    Pose down = stand;
    down.handsWorld = true;  // upright, so the chest frame and model space agree
    down.hip.y = -0.12f;
    down.hand[0].y += 0.25f, down.hand[1].y += 0.25f;
    return Through(
        {{0.0f, reach}, {0.4f, up}, {0.62f, across}, {0.85f, Mix(across, down, 0.6f)}, {1.0f, down}}, t);
  }));

  // Mantle: hands on a high ledge, pull up, knee over, stand.
  add(Sample(r, "Traversal_Mantle", 49, false, [&](float, float t) {
    Pose hang = stand;
    hang.handsWorld = true;
    hang.hand[0] = {0.2f, 1.95f, 0.30f}, hang.hand[1] = {-0.2f, 1.95f, 0.30f};
    hang.elbow[0] = {1, 0, -0.5f}, hang.elbow[1] = {-1, 0, -0.5f};
    hang.curl[0] = hang.curl[1] = 0.8f;
    hang.foot[0].z = 0.1f, hang.foot[1].z = 0.05f;
    hang.footPitch[0] = hang.footPitch[1] = 25;
    Pose pull = hang;
    pull.spine = {20, 0, 0};
    pull.hand[0] = {0.2f, 1.10f, 0.30f}, pull.hand[1] = {-0.2f, 1.10f, 0.30f};
    pull.foot[0] = {r.hipX, 0.50f, 0.30f};
    pull.footPitch[0] = 0;
    Pose top = pull;
    top.hand[0] = {0.22f, 0.80f, 0.20f}, top.hand[1] = {-0.22f, 0.80f, 0.20f};
    top.hip = {0, -0.10f, 0.05f};
    top.foot[0] = {r.hipX, r.ankleY + 0.05f, 0.25f};
    top.foot[1] = {-r.hipX, 0.30f, -0.05f};
    Pose end = stand;
    end.hip.y = -0.03f;
    end.handsWorld = true;
    return Through({{0.0f, hang}, {0.32f, pull}, {0.62f, top}, {0.8f, end}}, t);
  }));

  // Wall kick: the left foot pushes off a wall on the left while the body springs away to the right.
  PoseFn kick = [&](float, float t) {
    Pose a = Airborne(r, 0.0f);
    a.hipRot = {0, 0, -8};
    a.foot[0] = {0.28f, 0.35f, 0.05f};
    a.footPitch[0] = -10;
    a.knee[0] = {1, 0.3f, 0.3f};
    Pose b = a;
    b.hipRot = {0, 0, -18};
    b.spine = {0, 0, -10};
    b.foot[0] = {0.55f, 0.40f, 0.0f};
    b.hand[0] = {r.shoulder[0].x + 0.15f, r.shoulder[0].y + 0.3f, 0.1f};
    b.hand[1] = {r.shoulder[1].x - 0.35f, r.shoulder[1].y - 0.05f, 0.1f};
    return Through({{0.0f, a}, {0.2667f, b}}, t);
  };
  add(Sample(r, "Traversal_WallKick", 17, false, kick));
  add(MirrorClip(r, "Traversal_WallKickRight", 17, false, kick));
  PoseFn kickFall = [&](float u, float) {
    Pose p = Airborne(r, u);
    p.hipRot = {0, 0, -10 + 3 * Wave(u, 1)};
    p.spine = {4, 0, -6};
    return p;
  };
  add(Sample(r, "Traversal_WallKickFall", 41, true, kickFall));
  add(MirrorClip(r, "Traversal_WallKickFallRight", 41, true, kickFall));
  add(Sample(r, "Traversal_WallLand", 31, false, [&](float, float t) {
    Pose air = Airborne(r, 0.25f);
    Pose low = Crouch(r, 0);
    low.hip.y = -0.30f;
    low.hipRot.x = 14, low.spine.x = 20, low.head.x = 0, low.neck.x = -5;
    Pose end = stand;
    end.hip.y = -0.02f;
    return Through({{0.0f, air}, {0.1f, low}, {0.5f, end}}, t);
  }));
  add(Sample(r, "Traversal_CrouchIdle", 121, true, [&](float u, float) {
    Pose p = Crouch(r, Wave(u, 2));
    p.head.y = 8 * Wave(u, 1);
    return p;
  }));
  // Crouch walk: one cycle per 1.13 m walked; a foot is planted for 60% of it and slides 0.678 m.
  add(Sample(r, "Traversal_CrouchWalk", 85, true, [&](float u, float) {
    Pose p = GaitPose(r, u, {0.6f, 0.30f, -0.378f, 0.09f, 0, 0.015f, 0, 12, 0.3f, 1.2f});
    p.hip.y = 0.34f - r.pelvisY + (p.hip.y + 0.045f) * 0.5f;
    p.hip.z = -0.04f;
    p.hipRot.x = 26;
    p.spine.x = 40;
    p.neck = {-18, 0, 0};
    p.head = {-18, p.head.y, 0};
    for (int side = 0; side < 2; ++side) {
      float sx = side == 0 ? 1.0f : -1.0f;
      p.knee[side] = {sx * 0.5f, 0, 1};
      p.hand[side].z += 0.12f;
      p.hand[side].y += 0.08f;
      p.elbow[side] = {sx * 0.6f, -0.3f, -0.5f};
    }
    return p;
  }));
  add(Sample(r, "Traversal_StandUp", 17, false,
             [&](float, float t) { return Mix(Crouch(r, 0), stand, Smooth(0, 0.2667f, t)); }));

  // Ladder exit at the top: climb 0-0.467, pull up over the top 0.467-0.7, step over 0.7-0.9, then
  // stand. The last frame is the neutral standing pose (the bottom exit shows only that frame).
  add(Sample(r, "Traversal_LadderExit", 181, false, [&](float u, float) {
    if (u < 0.467f) return LadderPose(r, 1.52f * u / 0.467f);
    Pose climb = LadderPose(r, 1.52f);
    Pose pull = stand;
    pull.handsWorld = true;
    pull.spine = {30, 0, 0};
    pull.hip = {0, -0.05f, 0};
    pull.hand[0] = {0.22f, 0.75f, 0.28f}, pull.hand[1] = {-0.22f, 0.75f, 0.28f};
    pull.elbow[0] = {1, 0, -1}, pull.elbow[1] = {-1, 0, -1};
    pull.foot[0] = {r.hipX, 0.35f, 0.12f}, pull.foot[1] = {-r.hipX, r.ankleY + 0.05f, -0.05f};
    pull.footPitch[1] = 30;
    Pose step = pull;
    step.spine = {12, 0, 0};
    step.hand[0] = {0.25f, 0.85f, 0.1f}, step.hand[1] = {-0.25f, 0.85f, 0.1f};
    step.foot[0] = {r.hipX, r.ankleY, 0.15f};
    step.foot[1] = {-r.hipX, 0.30f, 0.25f};
    // Standing upright, the chest frame is model space: the same targets serve in world mode.
    Pose standHands = stand;
    standHands.handsWorld = true;
    if (u < 0.7f) return Mix(climb, pull, Smooth(0.467f, 0.7f, u));
    if (u < 0.9f) return Mix(pull, step, Smooth(0.7f, 0.9f, u));
    return Mix(step, standHands, Smooth(0.9f, 1.0f, u));
  }));
  add(Sample(r, "Traversal_Fall", 61, true, [&](float u, float) {
    Pose p = Airborne(r, u);
    p.spine = {8 + 3 * Wave(u, 2), 0, 0};
    p.head = {-8, 0, 0};
    return p;
  }));
  // Stairs: one cycle is two steps and 0.6 m of height.
  add(Sample(r, "Traversal_StairsUp", 49, true, [&](float u, float) {
    Pose p = GaitPose(r, u, {0.6f, 0.26f, -0.26f, 0.08f, 0.30f, 0.015f, 10, 14, 0.1f, 0.9f});
    for (int side = 0; side < 2; ++side) p.knee[side] = {side == 0 ? 0.1f : -0.1f, 0.2f, 1};
    return p;
  }));
  add(Sample(r, "Traversal_StairsDown", 49, true, [&](float u, float) {
    Pose p = GaitPose(r, u, {0.6f, 0.26f, -0.26f, 0.08f, -0.30f, 0.015f, -2, 14, 0.1f, 0.9f});
    p.hip.y -= 0.03f;
    return p;
  }));
  add(Sample(r, "Driving_Loop", 121, true, [&](float u, float) {
    Pose p = Seated(r, 0.0f, Wave(u, 2));
    p.hipRot = {-14, 0, 0};
    p.spine = {2, 0, 0};
    p.handsWorld = true;
    float steer = 6 * Wave(u, 1) * DEG2RAD;
    Vector3 wheel{0, r.shoulder[0].y - r.pelvisY + 0.085f - 0.05f, 0.42f};
    for (int side = 0; side < 2; ++side) {
      float a = (side == 0 ? 1.0f : -1.0f) * 60 * DEG2RAD + steer;
      p.hand[side] = wheel + Vector3{0.17f * std::sin(a), 0.17f * std::cos(a), -0.02f};
      p.elbow[side] = {side == 0 ? 1.0f : -1.0f, -1, -0.3f};
      p.curl[side] = 0.75f;
      p.foot[side] = {(side == 0 ? 1.0f : -1.0f) * 0.13f, -0.36f, 0.55f};
      p.footPitch[side] = -20;
      p.knee[side] = {(side == 0 ? 0.2f : -0.2f), 1, 0.3f};
    }
    p.head = {0, 5 * Wave(u, 1, 0.2f), 0};
    return p;
  }));
  // Sitting down onto a seat at the origin: starts standing 0.45 m ahead, ends seated.
  {
    const float seatY = 0.40f;  // seat surface; the pelvis rests about 0.085 m above it
    Pose ahead = stand;
    ahead.hip.z = 0.45f;
    for (int side = 0; side < 2; ++side) ahead.foot[side].z = 0.45f;
    Pose lower = ahead;
    lower.hip = {0, -0.25f, 0.25f};
    lower.hipRot = {30, 0, 0};
    lower.spine = {20, 0, 0};
    // The neck and head turn back against the lean, so the face stays on the seat ahead.
    lower.neck = {-24, 0, 0};
    lower.head = {-20, 0, 0};
    for (int side = 0; side < 2; ++side) lower.hand[side].z += 0.15f;
    Pose seated = Seated(r, seatY, 0);
    add(Sample(r, "Sitting_Enter", 85, false, [=](float, float t) {
      return Through(
          {{0.0f, ahead}, {0.2f, ahead}, {0.75f, lower}, {1.15f, seated}, {1.4f, Seated(r, seatY, 0.5f)}}, t);
    }));
    add(Sample(r, "Sitting_Idle_Loop", 181, true, [=](float u, float) {
      Pose p = Seated(r, seatY, Wave(u, 3));
      p.head = {4, 8 * Wave(u, 1), 0};
      return p;
    }));
    Pose up = stand;
    up.hip.z = 0.55f;
    for (int side = 0; side < 2; ++side) up.foot[side].z = 0.55f;
    Pose rise = lower;
    rise.hip.z = 0.35f;
    for (int side = 0; side < 2; ++side) rise.foot[side].z = 0.5f;
    add(Sample(r, "Sitting_Exit", 67, false, [=](float, float t) {
      return Through({{0.0f, seated}, {0.25f, Mix(seated, rise, 0.4f)}, {0.6f, rise}, {1.1f, up}}, t);
    }));
  }
  add(Sample(r, "Fixing_Kneeling", 121, true, [&](float u, float) {
    Pose p = stand;
    p.hip = {0, 0.50f - r.pelvisY, -0.05f};
    p.hipRot = {10, 0, 0};
    p.spine = {22 + 3 * Wave(u, 2), 0, 0};
    p.head = {15, 0, 0};
    p.foot[0] = {r.hipX * 1.2f, r.ankleY, 0.32f};
    p.knee[0] = {0.2f, 0, 1};
    p.foot[1] = {-r.hipX, 0.10f, -0.38f};
    p.knee[1] = {-0.1f, -1, 0.2f};
    p.footPitch[1] = 70, p.toe[1] = -50;
    p.handsWorld = true;
    for (int side = 0; side < 2; ++side) {
      float sx = side == 0 ? 1.0f : -1.0f;
      float w = Wave(u, 2, side * 0.25f);
      p.hand[side] = {sx * 0.12f + 0.03f * w, 0.30f + 0.04f * Wave(u, 2, 0.25f + side * 0.25f), 0.48f};
      p.elbow[side] = {sx, -0.5f, -0.4f};
      p.curl[side] = 0.8f;
    }
    return p;
  }));
  add(Sample(r, "Idle_Talking_Loop", 151, true, [&](float u, float) {
    Pose p = stand;
    p.spine = {-1 * Wave(u, 2), 4 * Wave(u, 1), 0};
    p.head = {5 * Wave(u, 3), 8 * Wave(u, 1, 0.2f), 2 * Wave(u, 1)};
    p.hip = {0.01f * Wave(u, 1), -0.005f, 0};
    for (int side = 0; side < 2; ++side) {
      float sx = side == 0 ? 1.0f : -1.0f;
      float g = std::max(0.0f, Wave(u, 2, side * 0.3f));
      Vector3 sh = r.shoulder[side];
      p.hand[side] = {sh.x * 0.8f + sx * 0.08f * g, sh.y - 0.38f + 0.10f * g, 0.25f + 0.08f * g};
      p.elbow[side] = {sx * 0.6f, -0.5f, -1};
      p.wrist[side] = {0, 0, sx * -20 * g};
      p.curl[side] = 0.2f;
    }
    return p;
  }));
  add(Sample(r, "Dance_Loop", 97, true, [&](float u, float) {
    Pose p = stand;
    float bounce = std::fabs(Wave(u, 2));
    p.hip = {0.06f * Wave(u, 1), -0.07f + 0.05f * bounce, 0};
    p.hipRot = {0, 10 * Wave(u, 1), 8 * Wave(u, 1)};
    p.spine = {4, -14 * Wave(u, 1), -6 * Wave(u, 1)};
    p.head = {6 * Wave(u, 4), 0, 0};
    for (int side = 0; side < 2; ++side) {
      float sx = side == 0 ? 1.0f : -1.0f;
      float w = Wave(u, 2, side * 0.5f);
      Vector3 sh = r.shoulder[side];
      p.hand[side] = {sh.x + sx * 0.15f, sh.y + 0.05f + 0.25f * w, 0.20f};
      p.elbow[side] = {sx, -0.6f, 0};
      p.curl[side] = 0.6f;
      float step = std::max(0.0f, Wave(u, 1, side * 0.5f));
      p.foot[side] = {sx * (r.hipX * 1.3f + 0.06f * step), r.ankleY + 0.08f * step * step, 0.03f};
      p.footPitch[side] = 20 * step;
      p.knee[side] = {sx * 0.4f, 0, 1};
    }
    return p;
  }));
  return clips;
}

}  // namespace assetgen
