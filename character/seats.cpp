/*
 * Carries out sitting and standing. Sit and Stand only queue component changes on a root, and the
 * sit system applies their effect to the root's body child. For a seated root it pins the root to
 * the seat each frame, clears the body's local pose and motion state, and starts the seat clip
 * only when the state changes. For a rising root it runs once: it turns the body to the stored
 * yaw, fades back to idle, unhides it and removes the marker.
 */
#include "character/seats.h"

namespace character {

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;

// Plays a seat clip looping; a clip that replaced another fades over `seatFade` from its start.
void playSeat(render::AnimationPlayer& p, const Clip& clip) {
  play(p, clip, false);
  // Only a clip that replaced another gets the fade, restarted from 0 so it runs the whole
  // seatFade.
  if (p.fresh && !p.previous.clip.empty()) {
    p.fade = 0;
    p.fadeLength = seatFade;
  }
}

}  // namespace

void Sit(korrin::Commands& cmd, korrin::Entity e, Seated s) {
  // Removing rising as well keeps the sit system from turning a root that sits again before its
  // stand-up was handled.
  cmd.Entity(e).Remove<korrin::physics::CharacterController, rising>().Insert(
      korrin::C(std::move(s)), korrin::C(Intent{}), korrin::C(Traversal{}));
}

void Stand(korrin::Commands& cmd, korrin::Entity e, rl::Vector3 feet, float yaw) {
  korrin::physics::CharacterController cc;
  cc.Radius = CapsuleRadius;
  cc.Height = CapsuleHeight;
  cc.StepHeight = CapsuleStep;
  // The transform goes at the capsule centre, half a capsule above the feet: feet at y 2 put it at
  // 2.9.
  cmd.Entity(e).Remove<Seated>().Insert(
      korrin::C(cc), korrin::C(transform::FromTranslation({feet.x, feet.y + CapsuleHeight / 2, feet.z})),
      korrin::C(Intent{}), korrin::C(Traversal{}), korrin::C(rising{yaw}));
}

void show(korrin::Commands& cmd, const korrin::Hierarchy& hierarchy, korrin::Entity body, bool visible) {
  auto apply = [&](korrin::Entity e) {
    if (visible)
      cmd.Entity(e).Remove<render::Hidden>();
    else
      cmd.Entity(e).Insert(render::Hidden{});
  };
  apply(body);
  hierarchy.EachDescendant(body, apply);
}

void sit(SeatBodies* bodies, SeatedRoots* seated, RisingRoots* risen, korrin::Hierarchy* hierarchy,
         skins* skins, korrin::Res<Controls>* controls, korrin::Res<korrin::physics::Settings>* physics,
         korrin::Commands* cmd) {
  const bool enabled = controls->Get()->Enabled;
  const korrin::physics::Settings* ps = physics->TryGet();
  // Without physics settings the simulation counts as running.
  const bool simPaused = ps != nullptr && ps->Paused;
  const float half = CapsuleHeight / 2;
  bodies->Each([&](korrin::Entity body, transform::Transform* xf, State* st, render::AnimationPlayer* p) {
    auto [root, hasRoot] = hierarchy->Parent(body);
    if (!hasRoot) return;
    if (auto [s, rootXf, isSeated] = seated->Get(root); isSeated) {
      // The half-height offset is turned by the seat's rotation, so on a tilted seat the capsule
      // centre lies along the seat's up axis.
      const rl::Vector3 up = rl::Vector3RotateByQuaternion({0, half, 0}, s->Pose.Rotation);
      rootXf->Translation = {s->Pose.Translation.x + up.x, s->Pose.Translation.y + up.y,
                             s->Pose.Translation.z + up.z};
      rootXf->Rotation = s->Pose.Rotation;
      // The body sits half a capsule below the root, which puts its feet on the seat pose.
      xf->Translation = {0, -half, 0};
      xf->Rotation = {0, 0, 0, 1};
      // Motion state is cleared so a later stand-up does not resume a jump, turn or stairs walk.
      st->turn = 0;
      st->air = 0;
      st->aloft = false;
      st->stairs = 0;
      st->stairsLeft = 0;
      p->ManualTime = false;
      p->Speed = 1;
      // Only a change of state starts a clip; replaying every frame would restart it.
      if (st->Current != s->Anim) {
        st->Current = s->Anim;
        const skinClips& sk = skins->of(st->skin);
        Anim shown = s->Anim;
        // A Ride state shows the Drive clip when the skin has no ride clip of its own.
        if (shown == Anim::Ride && !sk.states[static_cast<std::size_t>(Anim::Ride)].has) shown = Anim::Drive;
        if (static_cast<std::size_t>(shown) < animCount)
          playSeat(*p, sk.states[static_cast<std::size_t>(shown)].clip);
      }
      // Recomputed every frame so pausing and resuming take effect at once.
      p->Paused = !enabled || simPaused;
      // Compared with the body's last applied flag so hide or show commands are queued only on
      // change.
      if (st->hidden != s->Hidden) {
        st->hidden = s->Hidden;
        show(*cmd, *hierarchy, body, !s->Hidden);
      }
      return;
    }
    if (auto [r, rootXf, isRising] = risen->Get(root); isRising) {
      // The root's rotation is cleared and the heading goes onto the body, so the capsule stays
      // upright while the body faces yaw.
      rootXf->Rotation = {0, 0, 0, 1};
      xf->Translation = {0, -half, 0};
      xf->Rotation = rl::QuaternionFromAxisAngle(transform::Up, r->yaw);
      st->Current = Anim::Idle;
      playSeat(*p, skins->of(st->skin).clip(Anim::Idle));
      if (st->hidden) {
        st->hidden = false;
        show(*cmd, *hierarchy, body, true);
      }
      // Removing the marker makes this branch run once per stand-up.
      cmd->Entity(root).Remove<rising>();
    }
  });
}

}  // namespace character
