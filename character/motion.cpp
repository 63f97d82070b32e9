/*
 * Smooths each character's drawn body between the physics steps that moved its capsule. `remember`
 * runs once per fixed step and counts unstepped steps in `since`; `Position` and `Speed` read the
 * two samples and the interval `span` it leaves. `presentMotion` turns the result into each body's
 * offset from its root, `indexFamily` rebuilds the parent-to-children lists, and `lockstep` drives
 * distant bodies' players from the clock.
 */
#include "character/motion.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace character {

void MotionSamples::remember(rl::Vector3 position, float newHeight, bool stepped) {
  if (!stepped) {
    ++since;
    return;
  }
  // A height change moves the capsule centre by half the difference. Shifting the old sample by
  // that amount before it becomes `previous` keeps the change from showing as a vertical glide.
  // The first sample, at height 0, is not shifted.
  if (height > 0) current.y += (newHeight - height) * 0.5f;
  previous = current;
  current = position;
  height = newHeight;
  // Number of fixed steps between the two samples, for example 3 after two unstepped steps.
  span = since + 1;
  since = 0;
}

rl::Vector3 MotionSamples::Position(rl::Vector3 present, float alpha) const {
  // A root moved since the last sample, or moved over 1 m between samples, is drawn where it is
  // rather than interpolated.
  if (present.x != current.x || present.y != current.y || present.z != current.z) return present;
  const rl::Vector3 d{current.x - previous.x, current.y - previous.y, current.z - previous.z};
  if (d.x * d.x + d.y * d.y + d.z * d.z > 1) return present;
  // Fraction of the interval elapsed, e.g. span 2, since 1, alpha 0.5 gives 0.75.
  const float f =
      std::clamp((alpha + static_cast<float>(since)) / static_cast<float>(std::max(span, 1)), 0.0f, 1.0f);
  return {previous.x + d.x * f, previous.y + d.y * f, previous.z + d.z * f};
}

float MotionSamples::Speed(float dt) const {
  if (dt <= 0) return 0;
  const float dx = current.x - previous.x, dz = current.z - previous.z;
  return std::sqrt(dx * dx + dz * dz) / (dt * static_cast<float>(std::max(span, 1)));
}

void rememberMotion(SampledRoots* roots) {
  roots->Each([](korrin::Entity, const korrin::transform::Transform* xf, MotionSamples* m,
                 const korrin::physics::CharacterController* cc) {
    m->remember(xf->Translation, cc->Height, cc->Stepped || cc->Every <= 1);
  });
}

void presentMotion(BodyTransforms* bodies, PresentedRoots* roots, korrin::Hierarchy* hierarchy,
                   korrin::Res<korrin::FixedTime>* fixed) {
  const float alpha = fixed->Get()->Overstep();
  bodies->Each([&](korrin::Entity body, korrin::transform::Transform* xf) {
    auto [root, hasRoot] = hierarchy->Parent(body);
    if (!hasRoot) return;
    auto [rootXf, m, cc, ok] = roots->Get(root);
    if (!ok) return;
    const rl::Vector3 at = rootXf->Translation;
    const rl::Vector3 p = m->Position(at, alpha);
    // The offset is relative to the root's real position, lowered by half the height so the feet
    // sit at the capsule bottom.
    xf->Translation = {p.x - at.x, p.y - at.y - cc->Height / 2, p.z - at.z};
  });
}

void indexFamily(korrin::StoreAccess* world, korrin::Res<Family>* family, korrin::Local<familyIndex>* index) {
  korrin::ecs::World& w = **world;
  familyIndex& ix = *index->Get();
  if (!ix.made) {
    const korrin::ecs::ComponentId child = korrin::ecs::World::ChildOfId();
    ix.children = w.RegisterFilter(std::span(&child, 1));
    ix.made = true;
  }
  Family& fam = *family->Get();
  fam.world = &w;
  // Lists are emptied rather than erased so their storage is reused; lists still empty afterwards
  // are dropped below.
  for (auto& [parent, kids] : fam.kids) kids.clear();
  korrin::ecs::Cursor c = w.Open(ix.children);
  while (c.NextTable()) {
    const korrin::Entity* es = c.TableEntities();
    for (std::size_t i = 0; i < c.TableSize(); ++i) fam.kids[w.Parent(es[i])].push_back(es[i]);
  }
  c.Close();
  std::erase_if(fam.kids, [](const auto& kv) { return kv.second.empty(); });
}

void lockstep(DistantBodies* bodies, korrin::Res<korrin::Time>* time) {
  const float t = static_cast<float>(static_cast<double>(time->Get()->elapsed.count()) / 1e9);
  bodies->Each([&](korrin::Entity e, korrin::render::AnimationPlayer* p, State* st) {
    if (st->downed) return;
    // Never negative, even when the phase offset would put the time before the clip start.
    p->current.time = std::max(0.0f, t + lockstepPhases[e.index % 2]);
    p->finished = false;
    p->fade = 0;
    p->fadeLength = 0;
    p->Pose.clear();
  });
}

}  // namespace character
