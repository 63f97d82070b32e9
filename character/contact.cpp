// The contact rig: near bodies are slid away from walls their torso would touch, and their arms
// and legs bent so hands, fingers, feet and knees stay clear; on ladders only the knees are kept
// clear, of walls well out from the ladder.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "character/rigs.h"

namespace character {

namespace physics = korrin::physics;
namespace render = korrin::render;
namespace transform = korrin::transform;
using rl::Vector3;

namespace {

// Rate of the fade of kept displacements (1/s): a time constant of 1/18 s.
constexpr float fadeRate = 18;
// Extra clearance of torso points (m) and of limb tips and joints (model units).
constexpr float torsoMargin = 0.015f;
constexpr float limbMargin = 0.008f;
// Least distance (m) along a ladder's facing from its bottom at which a wall counts.
constexpr float ladderWallDistance = 0.5f;
// A root that moved further than this between frames (m², squared) starts with no displacement.
constexpr float teleportDistanceSqr = 1.0f;

// One row of the rig's bone table: a bone name and its collision radius, scaled by the model's
// scale for torso rays and compared in model units for limb tips.
struct torsoRow {
  const char* bone;
  float radius;
};
// Torso points in the order they are probed; any bone the model lacks is dropped from the rig, not
// reported.
constexpr std::array<torsoRow, 5> torsoTable{{
    {"pelvis", 0.21f},
    {"spine_02", 0.21f},
    {"spine_03", 0.21f},
    {"neck_01", 0.12f},
    {"head", 0.18f},
}};

// One limb kind: upper, middle and end bone stems completed by "l" or "r", the radius of the
// middle joint, and whether it is a leg (only legs are kept clear on ladders).
struct limbRow {
  const char *upper, *middle, *end;
  float radius;
  bool leg;
  std::array<torsoRow, 5> tips;  // bone stems, completed by the side suffix; unused rows are null
};
// Arm first, then leg; with sides "l" then "r" a full skeleton yields limbs in the order left arm,
// left leg, right arm, right leg.
constexpr std::array<limbRow, 2> limbTable{{
    {"upperarm_",
     "lowerarm_",
     "hand_",
     0.085f,
     false,
     {{{"hand_", 0.055f},
       {"middle_01_", 0.06f},
       {"middle_03_", 0.04f},
       {"index_03_", 0.04f},
       {"thumb_03_", 0.035f}}}},
    {"thigh_", "calf_", "foot_", 0.14f, true, {{{"foot_", 0.085f}, {"ball_", 0.12f}, {}, {}, {}}}},
}};

Vector3 horizontal(Vector3 v) { return {v.x, 0, v.z}; }

// `LadderExit` is deliberately not included here; `fitPoseToWorld` handles it on its own by
// clearing every offset.
bool onLadder(Anim mode) { return mode == Anim::LadderClimb || mode == Anim::LadderEnter; }

}  // namespace

void poseAssets::InitParam(korrin::ecs::World& world) {
  models.InitParam(world);
  anims.InitParam(world);
  controls.InitParam(world);
  settings.InitParam(world);
}

// Only near-vertical static surfaces count as walls: a normal with |y| above 0.2 (floors,
// ceilings, slopes) or a dynamic body is rejected, and on a ladder the hit must also lie at least
// 0.5 m out along the ladder's facing from its bottom.
bool wallFilter::Accepts(const physics::Physics& world, const physics::RayHit& hit) const {
  if (std::fabs(hit.Normal.y) > 0.2f || !world.StaticSurface(hit.Entity)) return false;
  return !ladder || rl::Vector3DotProduct(hit.Point - bottom, facing) >= ladderWallDistance;
}

// The facing is flattened and normalised; a facing with under 0.01 of horizontal length becomes
// zero, so every dot product is 0 < 0.5 and the filter rejects every wall.
wallFilter ladderFilter(const Ladder& l) {
  wallFilter f;
  f.ladder = true;
  f.bottom = l.Bottom;
  const Vector3 flat = horizontal(l.Facing);
  const float len = rl::Vector3Length(flat);
  f.facing = len < 0.01f ? Vector3{} : flat * (1.0f / len);
  return f;
}

// Builds the rig by bone name. With duplicate names `emplace` keeps the first index, and a limb is
// skipped on a side where any of its three bones is missing.
contactRig makeContactRig(korrin::asset::Handle<render::Model> model, std::span<const rl::BoneInfo> bones) {
  contactRig rig;
  rig.model = model;
  std::unordered_map<std::string_view, int> index;
  for (std::size_t i = 0; i < bones.size(); ++i) index.emplace(boneName(bones[i]), static_cast<int>(i));
  auto find = [&](std::string_view name) {
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
  };
  for (const torsoRow& row : torsoTable)
    if (const int b = find(row.bone); b >= 0) rig.torso.push_back({b, row.radius});
  for (const char* side : {"l", "r"}) {
    for (const limbRow& row : limbTable) {
      const int upper = find(std::string(row.upper) + side);
      const int middle = find(std::string(row.middle) + side);
      const int end = find(std::string(row.end) + side);
      if (upper < 0 || middle < 0 || end < 0) continue;
      limbContact limb;
      limb.upper = upper;
      limb.middle = middle;
      limb.end = end;
      limb.radius = row.radius;
      limb.leg = row.leg;
      // Tips come in the model's bone order, not the table's.
      for (std::size_t i = 0; i < bones.size(); ++i) {
        const std::string_view name = boneName(bones[i]);
        for (const torsoRow& tip : row.tips)
          if (tip.bone != nullptr && name == std::string(tip.bone) + side)
            limb.tips.push_back({static_cast<int>(i), tip.radius});
      }
      // Probes are the middle joint (elbow or knee) at the limb radius, then each tip; planes are
      // gathered from all of them, but tips alone drive the end's push.
      limb.probes.push_back({middle, row.radius});
      limb.probes.insert(limb.probes.end(), limb.tips.begin(), limb.tips.end());
      rig.limbs.push_back(std::move(limb));
    }
  }
  return rig;
}

// The scale is the length of the matrix's first column, used as one factor for all radii, e.g. a
// model scaled ×1.5 gets torso rays 1.5 times as long.
modelPlacement placementOf(const rl::Matrix& matrix) {
  modelPlacement at;
  at.matrix = matrix;
  at.inverse = rl::MatrixInvert(matrix);
  at.origin = rl::Vector3Transform({0, 0, 0}, matrix);
  at.scale = std::sqrt(matrix.m0 * matrix.m0 + matrix.m1 * matrix.m1 + matrix.m2 * matrix.m2);
  return at;
}

// Slides the whole pose horizontally away from walls. The kept offset fades first, then two passes
// let a push found at one torso point carry into the points checked after it. Returns true and
// shifts every bone when the offset is at least 1 mm, otherwise clears it.
bool fitTorso(contactRig& rig, const physics::Physics& world, korrin::Entity root, const wallFilter& filter,
              const modelPlacement& at, float dt) {
  // At 60 fps, dt = 1/60 gives k = exp(−0.3) ≈ 0.74, so about a quarter of the previous offset is
  // dropped each frame unless a wall pushes it back.
  const float k = std::exp(-fadeRate * dt);
  Vector3 off = rig.offset * k;
  for (int pass = 0; pass < 2; ++pass) {
    for (const contactPoint& p : rig.torso) {
      Vector3 w = rl::Vector3Transform(rig.pose[std::size_t(p.bone)].translation, at.matrix) + off;
      const Vector3 h = horizontal(w - at.origin);
      const float len = rl::Vector3Length(h);
      // A point within 5 mm of the root's vertical axis has no horizontal direction to cast
      // towards.
      if (len < 0.005f) continue;
      const float r = p.radius * at.scale;
      const Vector3 dir = h * (1.0f / len);
      // Rays are cast from the root's axis at the point's height and 0.6 r above and below, so an
      // edge between the three still catches.
      for (const float height : {0.0f, -0.6f * r, 0.6f * r}) {
        auto [hit, ok] =
            world.CastRayExcluding({at.origin.x, w.y + height, at.origin.z}, dir, 4 * r + len, root);
        if (!ok || !filter.Accepts(world, hit)) continue;
        // Penetration is the radius plus margin minus the point's distance in front of the wall,
        // e.g. r = 0.21 and 0.15 m in front gives 0.21 + 0.015 − 0.15 = 0.075 m of push.
        const float pen = r + torsoMargin - rl::Vector3DotProduct(w - hit.Point, hit.Normal);
        if (pen <= 0) continue;
        off = off + hit.Normal * pen;
        w = w + hit.Normal * pen;
      }
    }
  }
  if (rl::Vector3LengthSqr(off) < 1e-6f) {
    rig.offset = {};
    return false;
  }
  rig.offset = off;
  // The world offset is taken into model space as the difference of two transformed points, so the
  // inverse's translation cancels and only rotation and scale apply.
  const Vector3 d =
      rl::Vector3Transform(at.origin + off, at.inverse) - rl::Vector3Transform(at.origin, at.inverse);
  for (rl::Transform& t : rig.pose) t.translation = t.translation + d;
  return true;
}

// Gathers the wall planes near one limb into `planes`, in model space. On a ladder each probe is
// cast 0.1 m above and below its height instead of once at it.
void collectPlanes(std::vector<contactPlane>& planes, std::span<const rl::Transform> pose,
                   const limbContact& limb, const physics::Physics& world, korrin::Entity root,
                   const wallFilter& filter, const modelPlacement& at, bool ladder) {
  planes.clear();
  static constexpr std::array<float, 1> flat{0};
  static constexpr std::array<float, 2> climbing{-0.1f, 0.1f};
  const std::span<const float> heights =
      ladder ? std::span<const float>(climbing) : std::span<const float>(flat);
  for (const contactPoint& probe : limb.probes) {
    const Vector3 p = rl::Vector3Transform(pose[std::size_t(probe.bone)].translation, at.matrix);
    const Vector3 h = horizontal(p - at.origin);
    const float len = rl::Vector3Length(h);
    if (len < 0.01f) continue;
    const Vector3 dir = h * (1.0f / len);
    for (const float height : heights) {
      auto [hit, ok] = world.CastRayExcluding({at.origin.x, p.y + height, at.origin.z}, dir,
                                              4 * probe.radius * at.scale + len + 0.04f, root);
      if (!ok || !filter.Accepts(world, hit)) continue;
      contactPlane plane;
      // The normal is mapped as the difference of two transformed points, then renormalised, since
      // the inverse may scale it.
      plane.point = rl::Vector3Transform(hit.Point, at.inverse);
      plane.normal =
          rl::Vector3Normalize(rl::Vector3Transform(hit.Point + hit.Normal, at.inverse) - plane.point);
      // A plane within about 5.7° (dot > 0.995) and 2 cm of one already kept is the same wall seen
      // by another probe or height and is dropped.
      bool known = false;
      for (const contactPlane& q : planes)
        known = known || (rl::Vector3DotProduct(q.normal, plane.normal) > 0.995f &&
                          std::fabs(planeDistance(plane.point, q)) < 0.02f);
      if (!known) planes.push_back(plane);
    }
  }
}

// Moves the limb's end so every tip clears every plane, then bends the limb towards it. Four
// passes let pushes from two walls in a corner settle. With `keepFoot` the end stays put, and the
// limb bends only when the middle joint is closer than its clearance.
bool fitLimb(std::span<rl::Transform> pose, std::span<const rl::BoneInfo> bones, limbContact& limb,
             std::span<const contactPlane> planes, bool keepFoot, float dt) {
  const Vector3 e = pose[std::size_t(limb.end)].translation;
  const float k = std::exp(-fadeRate * dt);
  Vector3 target = keepFoot ? e : e + limb.offset * k;
  if (!keepFoot) {
    for (int pass = 0; pass < 4; ++pass) {
      for (const contactPlane& plane : planes) {
        float push = 0;
        for (const contactPoint& tip : limb.tips) {
          // Each tip is carried rigidly with the end, so the push is the largest overlap among the
          // tips against this plane.
          const Vector3 carried = pose[std::size_t(tip.bone)].translation + (target - e);
          push = std::max(push, tip.radius + limbMargin - planeDistance(carried, plane));
        }
        if (push > 0) target = target + plane.normal * push;
      }
    }
  }
  const float clearance = limb.radius + limbMargin;
  // Bending is needed when the end moves more than 1 mm (squared 1e-6) or the middle joint is
  // inside its clearance of some plane.
  bool bend = rl::Vector3LengthSqr(target - e) > 1e-6f;
  for (const contactPlane& plane : planes)
    bend = bend || planeDistance(pose[std::size_t(limb.middle)].translation, plane) < clearance;
  if (!bend) {
    limb.offset = {};
    return false;
  }
  bendLimb(pose, bones, limb.upper, limb.middle, limb.end, target, planes, clearance);
  // The kept offset is where `bendLimb` actually put the end, so next frame fades from the reached
  // position, not the requested one.
  limb.offset = pose[std::size_t(limb.end)].translation - e;
  return true;
}

namespace {

// Whether the player's custom pose is still the one the rig installed.
bool showsRig(const contactRig& rig, const render::AnimationPlayer& player) {
  // Compared byte for byte, so any change another system made to the player's pose counts as not
  // ours.
  return rig.installed && !player.Pose.empty() && player.Pose.size() == rig.pose.size() &&
         std::memcmp(player.Pose.data(), rig.pose.data(), rig.pose.size() * sizeof(rl::Transform)) == 0;
}

void clearOffsets(contactRig& rig) {
  rig.offset = {};
  for (limbContact& limb : rig.limbs) limb.offset = {};
}

}  // namespace

// Each frame, for every body whose root is standing, samples the clip's pose, slides the torso and
// bends the limbs clear of walls, and installs the result as the player's custom pose only when
// something moved. The rigs are cached per body and rebuilt when the body's model changes.
void fitPoseToWorld(ContactBodies* bodies, ContactRoots* roots, korrin::Hierarchy* hierarchy,
                    poseAssets* assets, physics::Physics* world, korrin::Local<contactCache>* cache,
                    korrin::Res<korrin::Time>* time, Ladders* ladders) {
  auto& rigs = cache->Get()->rigs;
  const float dt = time->Get()->DeltaSecs();
  const physics::Settings* ps = assets->settings.TryGet();
  // A disabled control set or paused physics freezes fitting for bodies that already have a pose.
  const bool paused = !assets->controls.Get()->Enabled || (ps != nullptr && ps->Paused);
  auto* models = assets->models.TryGet();
  auto* anims = assets->anims.TryGet();
  bodies->Each([&](korrin::Entity body, State*, render::Model3d* m, render::AnimationPlayer* player,
                   transform::Transform* bodyXf) {
    auto [root, hasRoot] = hierarchy->Parent(body);
    if (!hasRoot) return;
    auto [rootXf, cc, traversal, standing] = roots->Get(root);
    if (!standing) {
      // Seated, riding or down: hand the player back to whoever poses it now.
      if (auto it = rigs.find(body); it != rigs.end()) {
        // The pose is only cleared when it is still the rig's own, so one installed by the new
        // owner is left alone.
        if (showsRig(it->second, *player)) player->Pose.clear();
        it->second.installed = false;
      }
      return;
    }
    const render::Model* model = models != nullptr ? models->Get(m->Model) : nullptr;
    const render::Animations* set = anims != nullptr ? anims->Get(player->Animations) : nullptr;
    if (model == nullptr || set == nullptr) return;
    auto it = rigs.find(body);
    if (it == rigs.end() || it->second.model != m->Model)
      it = rigs.insert_or_assign(body, makeContactRig(m->Model, model->Raw.skeleton.bones)).first;
    contactRig& rig = it->second;

    // A root that jumped more than 1 m since last frame would otherwise drag stale offsets to its
    // new place.
    if (rig.positioned && rl::Vector3DistanceSqr(rig.position, rootXf->Translation) > teleportDistanceSqr)
      clearOffsets(rig);
    rig.position = rootXf->Translation;
    rig.positioned = true;
    // While paused the pose installed last frame stays on the player unchanged.
    if (paused && !rig.pose.empty()) return;

    // A clip that cannot be sampled leaves nothing to fit: only the rig's own pose is taken back,
    // so a pose set by someone else on a body the rig cannot read stays.
    const bool ours = showsRig(rig, *player);
    rig.pose = player->SamplePose(model->Raw, *set, std::move(rig.pose));
    if (ours || !rig.pose.empty()) player->Pose.clear();
    rig.installed = false;
    if (rig.pose.empty()) return;

    // In this library's order, matrices are applied in the order given: model transform, then
    // body, then root.
    const modelPlacement at = placementOf(
        rl::MatrixMultiply(rl::MatrixMultiply(model->Raw.transform, bodyXf->Matrix()), rootXf->Matrix()));
    const bool climbing = onLadder(traversal->Mode);
    if (traversal->Mode == Anim::LadderExit) {
      clearOffsets(rig);
      return;
    }
    wallFilter filter;
    bool fitted = false;
    if (climbing) {
      // When the ladder entity is gone the default filter stays, so plain walls count.
      if (auto [l, isLadder] = ladders->Get(traversal->Ladder); isLadder) filter = ladderFilter(*l);
      rig.offset = {};
    } else {
      fitted = fitTorso(rig, *world, root, filter, at, dt);
    }
    const std::span<const rl::BoneInfo> bones = model->Raw.skeleton.bones;
    for (limbContact& limb : rig.limbs) {
      if (climbing && !limb.leg) {
        limb.offset = {};
        continue;
      }
      collectPlanes(rig.planes, rig.pose, limb, *world, root, filter, at, climbing);
      // `fitLimb` is called before the `||` so every limb is fitted even after an earlier one
      // reported true.
      fitted = fitLimb(rig.pose, bones, limb, rig.planes, climbing, dt) || fitted;
    }
    if (fitted) {
      player->Pose = rig.pose;
      rig.installed = true;
    }
  });
  // Rigs of bodies that left the query are dropped so the cache does not grow with despawned
  // bodies.
  std::erase_if(rigs, [&](const auto& entry) { return !bodies->Contains(entry.first); });
}

}  // namespace character
