// The ragdoll rig: Verlet points on the head, arm and leg joints, joined by distance links and
// anchored to the downed capsule, colliding with the world through small capsule sweeps; and the
// capsule's own rolling resistance so a body on flat ground comes to rest and sleeps.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "character/health.h"
#include "character/limb.h"

namespace character {

namespace physics = korrin::physics;
namespace transform = korrin::transform;
using rl::Vector3;

namespace {

// Longest substep: step cuts each frame into ceil(dt / rigStep) equal substeps, so a 1/60 s frame
// runs two substeps of 1/120 s.
constexpr float rigStep = 1.0f / 120;
// Passes per substep. Each pass applies every link and then sweeps every free point against the
// world.
constexpr int iterations = 8;
constexpr float restDelay = 0.35f;  // seconds of stillness before sleeping, and again before freezing

// One joint of a chain: the bone's name and the radius its point sweeps with.
struct chainBone {
  const char* name;
  float radius;
};
// Up to four bones, of which only the first `count` are used; the head chain leaves two entries
// empty.
struct chain {
  std::array<chainBone, 4> bones;
  int count;
};

// Head, left arm, right arm, left leg, right leg. Each chain's first bone is pinned to the
// capsule, and this order sets the order of points and links.
constexpr std::array<chain, 5> chains{{
    {{{{"neck_01", 0.065f}, {"head", 0.13f}, {}, {}}}, 2},
    {{{{"upperarm_l", 0.065f}, {"lowerarm_l", 0.065f}, {"hand_l", 0.065f}, {"middle_03_l", 0.065f}}}, 4},
    {{{{"upperarm_r", 0.065f}, {"lowerarm_r", 0.065f}, {"hand_r", 0.065f}, {"middle_03_r", 0.065f}}}, 4},
    {{{{"thigh_l", 0.085f}, {"calf_l", 0.065f}, {"foot_l", 0.065f}, {"ball_l", 0.065f}}}, 4},
    {{{{"thigh_r", 0.085f}, {"calf_r", 0.065f}, {"foot_r", 0.065f}, {"ball_r", 0.065f}}}, 4},
}};

// The lower-leg bones, whose points start with 1.25 times the body's velocity.
bool fastStart(std::string_view name) {
  return name == "calf_l" || name == "calf_r" || name == "foot_l" || name == "foot_r" || name == "ball_l" ||
         name == "ball_r";
}

// Translation is lerped and rotation slerped by u from a to b; every other field is taken from b.
transform::Transform between(const transform::Transform& a, const transform::Transform& b, float u) {
  transform::Transform t = b;
  t.Translation = rl::Vector3Lerp(a.Translation, b.Translation, u);
  t.Rotation = rl::QuaternionSlerp(a.Rotation, b.Rotation, u);
  return t;
}

}  // namespace

// Builds points from the chain bones the skeleton has, placed in world space through `matrix` and
// also stored relative to the root. Returns nothing when there are no bones or the pose size does
// not match them.
std::optional<ragdollRig> newRagdollRig(const std::vector<rl::BoneInfo>& bones,
                                        const std::vector<rl::Transform>& pose, const rl::Matrix& matrix,
                                        const transform::Transform& root, Vector3 velocity) {
  if (bones.empty() || pose.size() != bones.size()) return std::nullopt;
  ragdollRig rig;
  rig.bones = bones;
  rig.rest = pose;
  rig.scratch = pose;
  rig.root = root;
  std::unordered_map<std::string, int> index;
  // Names are cut at the first zero byte of their fixed field; when a name repeats, the last index
  // wins.
  for (std::size_t i = 0; i < bones.size(); ++i)
    index[std::string(bones[i].name, strnlen(bones[i].name, sizeof bones[i].name))] = static_cast<int>(i);
  const rl::Matrix toRoot = rl::MatrixInvert(root.Matrix());
  for (const chain& c : chains) {
    const int first = static_cast<int>(rig.points.size());
    for (int k = 0; k < c.count; ++k) {
      auto it = index.find(c.bones[k].name);
      if (it == index.end()) continue;
      ragdollPoint p;
      p.bone = it->second;
      p.position = p.previous = p.drawn = rl::Vector3Transform(pose[p.bone].translation, matrix);
      // The point in the root's frame, which step uses to place the point while it is pinned.
      p.local = rl::Vector3Transform(p.position, toRoot);
      p.radius = c.bones[k].radius;
      // Only the chain's own first bone holds to the capsule: when it is missing, the rest of the
      // chain hangs free rather than pinning a lower joint in its place.
      p.weight = k == 0 ? 0.0f : 1.0f;
      rig.points.push_back(p);
      const int n = static_cast<int>(rig.points.size());
      // Consecutive found points of one chain get a link whose min and max both equal their
      // current distance, which keeps the bone length. A skipped bone is bridged by linking the
      // points on either side of it.
      if (n - first >= 2) {
        const float d = rl::Vector3Distance(rig.points[n - 2].position, rig.points[n - 1].position);
        rig.links.push_back({n - 2, n - 1, d, d, true});
      }
    }
    // A bend limit from the chain's first point to its third that is tied to no bone. Its max is
    // 0.995 of the two lengths, so the joint never locks straight. Its min is 0.28 of them, or
    // their difference plus 0.01 if larger. For l1 = 0.3 and l2 = 0.25 the range is 0.154 to
    // 0.547.
    if (static_cast<int>(rig.points.size()) - first >= 3) {
      const float l1 = rl::Vector3Distance(rig.points[first].position, rig.points[first + 1].position);
      const float l2 = rl::Vector3Distance(rig.points[first + 1].position, rig.points[first + 2].position);
      rig.links.push_back({first, first + 2, std::max(std::fabs(l1 - l2) + 0.01f, 0.28f * (l1 + l2)),
                           0.995f * (l1 + l2), false});
    }
  }
  // The bones each link turns: the same branch the limb solver's rotation walks, looked up once.
  rig.branch.resize(rig.links.size());
  const int count = static_cast<int>(bones.size());
  // For each bone link, collects every bone whose parent walk reaches the link's top bone, that
  // bone included. The walk stops at a self-parented bone, at an index outside the skeleton, or
  // after count steps, so a cyclic parent table cannot hang it.
  for (std::size_t l = 0; l < rig.links.size(); ++l) {
    if (!rig.links[l].bone) continue;
    const int top = rig.points[rig.links[l].a].bone;
    for (int i = 0; i < count; ++i) {
      int j = i;
      for (int steps = 0; steps <= count && j >= 0 && j < count; ++steps) {
        if (j == top) {
          rig.branch[l].push_back(i);
          break;
        }
        if (bones[j].parent == j) break;
        j = bones[j].parent;
      }
    }
  }
  // stepTime holds the length of the latest substep; step divides by it to rescale stored velocity
  // when the substep length changes.
  rig.stepTime = rigStep;
  for (ragdollPoint& p : rig.points) {
    const std::string_view name(rig.bones[p.bone].name, strnlen(rig.bones[p.bone].name, 32));
    const Vector3 v = fastStart(name) ? rl::Vector3Scale(velocity, 1.25f) : velocity;
    // Previous sits one rigStep behind along v, which step reads back as that starting velocity.
    p.previous = rl::Vector3Subtract(p.position, rl::Vector3Scale(v, rig.stepTime));
  }
  return rig;
}

void ragdollRig::constrain(const ragdollLink& link) {
  ragdollPoint& a = points[link.a];
  ragdollPoint& b = points[link.b];
  const Vector3 delta = rl::Vector3Subtract(b.position, a.position);
  const float dist = rl::Vector3Length(delta);
  const float total = a.weight + b.weight;
  if (dist < 0.000001f || total == 0) return;
  const float target = std::max(link.min, std::min(dist, link.max));
  const float corr = (dist - target) / (total * dist);
  a.position = rl::Vector3Add(a.position, rl::Vector3Scale(delta, corr * a.weight));
  b.position = rl::Vector3Subtract(b.position, rl::Vector3Scale(delta, corr * b.weight));
}

// Moves the rig by dt while the root goes from its stored transform to `to`. drawn keeps the
// positions from before the call so pose can blend between the two.
void ragdollRig::step(const transform::Transform& to, Vector3 gravity, float dt, const ragdollSweep& sweep) {
  if (dt <= 0) return;
  for (ragdollPoint& p : points) p.drawn = p.position;
  // The small epsilon stops float error from adding a substep: dt = 1/60 gives 2 substeps and dt =
  // 0.05 gives 6.
  const int n = std::max(1, static_cast<int>(std::ceil(dt / rigStep - 1e-4f)));
  const float h = dt / static_cast<float>(n);
  // Velocity kept per substep, about 0.983 at h = 1/120 s.
  const float decay = std::exp(-2 * h);
  for (int k = 1; k <= n; ++k) {
    // The root at the end of substep k, so pinned points follow the capsule in even steps through
    // the frame.
    const rl::Matrix at = between(root, to, static_cast<float>(k) / static_cast<float>(n)).Matrix();
    for (ragdollPoint& p : points) {
      // Pinned points are placed rather than integrated, and previous is set equal so they carry
      // no velocity.
      if (p.weight == 0) {
        p.position = p.previous = rl::Vector3Transform(p.local, at);
        continue;
      }
      // The Verlet velocity of the last substep, rescaled by h / stepTime to this substep's length
      // and damped.
      const Vector3 v = rl::Vector3Scale(rl::Vector3Subtract(p.position, p.previous), decay * (h / stepTime));
      p.previous = p.position;
      p.position = rl::Vector3Add(p.position, rl::Vector3Add(v, rl::Vector3Scale(gravity, h * h)));
    }
    // Links come first, then each free point is swept from its previous position to its new one.
    // On a hit it stops at the hit fraction plus 2 mm out along the normal, so a link cannot pull
    // it through geometry. Hit distances beyond the move are clamped to the move.
    for (int it = 0; it < iterations; ++it) {
      for (const ragdollLink& l : links) constrain(l);
      if (!sweep) continue;
      for (ragdollPoint& p : points) {
        if (p.weight == 0) continue;
        const Vector3 d = rl::Vector3Subtract(p.position, p.previous);
        const float len = rl::Vector3Length(d);
        if (len <= 0.000001f) continue;
        auto [hit, ok] = sweep(p.previous, d, p.radius);
        if (!ok) continue;
        const float f = std::clamp(hit.Distance / len, 0.0f, 1.0f);
        p.position = rl::Vector3Add(rl::Vector3Add(p.previous, rl::Vector3Scale(d, f)),
                                    rl::Vector3Scale(hit.Normal, 0.002f));
      }
    }
    // A probe 8 mm down finds points resting on something. The velocity component into the surface
    // is dropped, an outward one stays, and 65% of the rest is kept, acting as friction.
    if (sweep) {
      for (ragdollPoint& p : points) {
        if (p.weight == 0) continue;
        auto [hit, ok] = sweep(p.position, {0, -0.008f, 0}, p.radius);
        if (!ok) continue;
        const Vector3 v = rl::Vector3Subtract(p.position, p.previous);
        const Vector3 vt = rl::Vector3Subtract(
            v, rl::Vector3Scale(hit.Normal, std::min(0.0f, rl::Vector3DotProduct(hit.Normal, v))));
        p.previous = rl::Vector3Subtract(p.position, rl::Vector3Scale(vt, 0.65f));
      }
    }
    stepTime = h;
  }
  // The stored root becomes `to`, which is where the next call's interpolation starts.
  root = to;
}

// Rebuilds the bone pose from the rest pose: for each bone link in order, the branch under its top
// bone is turned toward the two points as seen in model space. alpha blends free points from drawn
// to position, while pinned points use position. The returned reference is the rig's own buffer,
// rewritten by the next call.
const std::vector<rl::Transform>& ragdollRig::pose(const rl::Matrix& matrix, float alpha) {
  scratch = rest;
  const rl::Matrix inv = rl::MatrixInvert(matrix);
  const float u = std::clamp(alpha, 0.0f, 1.0f);
  auto shown = [&](const ragdollPoint& p) {
    const Vector3 w =
        p.weight == 0
            ? p.position
            : rl::Vector3Add(p.drawn, rl::Vector3Scale(rl::Vector3Subtract(p.position, p.drawn), u));
    return rl::Vector3Transform(w, inv);
  };
  for (std::size_t li = 0; li < links.size(); ++li) {
    const ragdollLink& l = links[li];
    if (!l.bone) continue;
    const ragdollPoint& a = points[l.a];
    const ragdollPoint& b = points[l.b];
    // Read from scratch, which earlier links have already turned, so each link measures from where
    // its parents left the pose.
    const Vector3 restDir = rl::Vector3Subtract(scratch[b.bone].translation, scratch[a.bone].translation);
    const Vector3 pa = shown(a), pb = shown(b);
    const rl::Quaternion q = rl::QuaternionNormalize(limbRotation(restDir, rl::Vector3Subtract(pb, pa)));
    if (li >= branch.size()) {  // a rig put together by hand has no branch lists
      rotateBranch(scratch, bones, a.bone, q);
      continue;
    }
    // Branch bones are rotated about the top bone's translation, both position and orientation, in
    // model space.
    const Vector3 pivot = scratch[a.bone].translation;
    for (int k : branch[li]) {
      rl::Transform& t = scratch[k];
      t.translation =
          rl::Vector3Add(pivot, rl::Vector3RotateByQuaternion(rl::Vector3Subtract(t.translation, pivot), q));
      t.rotation = rl::QuaternionMultiply(q, t.rotation);
    }
  }
  return scratch;
}

// Brakes a downed capsule lying on static ground. It first looks for ground under the capsule,
// then counts quiet time toward sleep, then applies a damping force and torque.
void resistRagdollRolling(korrin::Entity e, const transform::Transform& at, const physics::Velocity& velocity,
                          const physics::Mass& mass, Vector3 gravity, physics::Physics& world, Ragdoll& r,
                          float dt) {
  // The quiet timer is cleared here and set again only when the body is grounded, lying down and
  // nearly still, so any early return restarts the count.
  const float gq = r.groundQuiet;
  r.groundQuiet = 0;
  const Vector3 axis = rl::Vector3RotateByQuaternion({0, 1, 0}, at.Rotation);
  const Vector3 centre = rl::Vector3Add(at.Translation, rl::Vector3Scale(axis, 0.12f));
  physics::RayHit ground;
  bool found = false;
  // Rays are cast from the centre, then 0.125 either way along the axis. The first hit on a static
  // surface with normal y ≥ 0.82 and a vertical gap ≤ 0.215 counts as the ground.
  for (float along : {0.0f, 0.125f, -0.125f}) {
    auto [hit, ok] = world.CastRayExcluding(rl::Vector3Add(centre, rl::Vector3Scale(axis, along)), {0, -1, 0},
                                            0.268293f, e);
    if (ok && hit.Normal.y >= 0.82f && hit.Distance * hit.Normal.y <= 0.215f &&
        world.StaticSurface(hit.Entity)) {
      ground = hit;
      found = true;
      break;
    }
  }
  if (!found) return;
  const Vector3 nrm = ground.Normal;
  // An axis more than about 20° out of the ground plane means the capsule is not lying down.
  if (std::fabs(rl::Vector3DotProduct(nrm, axis)) > 0.35f) return;
  const float vn = rl::Vector3DotProduct(velocity.Linear, nrm);
  // A body moving away from the ground at more than 0.5 m/s is left alone.
  if (vn > 0.5f) return;
  const Vector3 vt = rl::Vector3Subtract(velocity.Linear, rl::Vector3Scale(nrm, vn));
  const float lin2 = rl::Vector3LengthSqr(velocity.Linear);
  const float ang2 = rl::Vector3LengthSqr(velocity.Angular);
  // Quiet means under 0.08 m/s and 0.2 rad/s. After restDelay of quiet the body is put to sleep
  // and gets no force this frame.
  if (lin2 < 0.0064f && ang2 < 0.04f) {
    r.groundQuiet = gq + dt;
    if (r.groundQuiet >= restDelay) {
      world.Sleep(e);
      return;
    }
  }
  // A damping of 8 per second times mass works against the tangential velocity: a 70 kg body
  // sliding at 0.5 m/s gets 280 N back.
  const float k = -8 * mass.Value;
  Vector3 force = rl::Vector3Scale(vt, k);
  // When slow (under 0.3 m/s and 1.5 rad/s), gravity's component along the ground is also
  // cancelled, so the body does not creep down a slope.
  if (rl::Vector3LengthSqr(vt) < 0.09f && ang2 < 2.25f) {
    const Vector3 downhill =
        rl::Vector3Subtract(gravity, rl::Vector3Scale(nrm, rl::Vector3DotProduct(gravity, nrm)));
    force = rl::Vector3Subtract(force, rl::Vector3Scale(downhill, mass.Value));
  }
  world.AddForce(e, force);
  // Torque against the spin, at 0.04 of the linear factor.
  world.AddTorque(e, rl::Vector3Scale(velocity.Angular, 0.04f * k));
}

// Runs each frame with gravity from the physics settings, or −9.81 m/s² when there are none;
// nothing runs while physics is paused.
void stepRagdolls(RagdollRoots* q, physics::Physics* world, korrin::Res<physics::Settings>* settings,
                  korrin::Res<korrin::Time>* clock) {
  const physics::Settings* ps = settings->TryGet();
  if (ps != nullptr && ps->Paused) return;
  const Vector3 gravity = ps != nullptr ? ps->Gravity : Vector3{0, -9.81f, 0};
  const float dt = clock->Get()->DeltaSecs();
  q->Each([&](korrin::Entity e, Ragdoll* r, const transform::Transform* at, const physics::Velocity* v,
              const physics::Mass* m) {
    // An awake body resets the rig's quiet time and gets rolling resistance. That call may put the
    // body to sleep, which is why sleep is checked again.
    bool asleep = world->Asleep(e);
    if (!asleep) {
      r->quiet = 0;
      resistRagdollRolling(e, *at, *v, *m, gravity, *world, *r, dt);
      asleep = world->Asleep(e);
    }
    if (!r->rig) return;
    // A sleeping body keeps stepping its rig until the points have stayed still for restDelay;
    // after that the rig is no longer stepped.
    if (asleep && r->quiet >= restDelay) return;
    ragdollRig& rig = *r->rig;
    rig.step(*at, gravity, dt, [&](Vector3 from, Vector3 delta, float radius) {
      // Each point sweeps a capsule sized from its radius and excludes the body's own entity.
      return world->SweepCapsuleExcluding(from, delta, radius, 2 * radius + 0.002f, e);
    });
    if (!asleep) return;
    for (const ragdollPoint& p : rig.points) {
      // Any point that moved more than 4 mm this frame (0.000016 is that squared) restarts the
      // quiet time.
      if (rl::Vector3DistanceSqr(p.drawn, p.position) > 0.000016f) {
        r->quiet = 0;
        return;
      }
    }
    r->quiet += dt;
    // Once quiet long enough, previous and drawn are set to position, so the frozen rig has no
    // velocity and no blend.
    if (r->quiet >= restDelay)
      for (ragdollPoint& p : rig.points) p.previous = p.drawn = p.position;
  });
}

}  // namespace character
