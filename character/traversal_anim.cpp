// The clip timing of bodies in a traversal move: the clip time follows the move's own progress,
// shown one fixed step back plus the overstep, where the motion samples draw the body.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "character/traverse.h"

namespace character {

namespace {

// The cross-fade a move's state starts with; the last matching rule wins.
float crossFade(Anim mode, bool fromCrouch, const Traversal& tr) {
  // Starts at 0.22, and later rules override earlier ones: a StandUp from a crouch gets 0.25
  // rather than 0.08, and a ladder exit at the top keeps 0.22.
  float f = 0.22f;
  if (mode == Anim::Slide || mode == Anim::Roll) f = 0.09f;
  if (mode == Anim::WallKick || mode == Anim::WallKickRight) f = 0.07f;
  if (mode == Anim::StandUp) f = 0.08f;
  if (mode == Anim::StandUp && fromCrouch) f = 0.25f;
  if (mode == Anim::LadderExit && !tr.ExitTop) f = 0.12f;
  if (mode == Anim::LadderClimb) f = 0.12f;
  return f;
}

// These are the modes whose time below wraps around the clip length, and play receives the
// negation of this.
bool looping(Anim mode) {
  return mode == Anim::LadderClimb || mode == Anim::LadderEnter || mode == Anim::Crouch ||
         mode == Anim::CrouchWalk;
}

// Clamps t into [0, duration] before dividing, so a time just before the start gives 0; callers
// check that the duration is positive first.
float fraction(float t, float duration) { return std::clamp(t, 0.0f, duration) / duration; }

}  // namespace

void animateTraversal(State& st, korrin::render::AnimationPlayer& p, const skinClips& sk, Intent& in,
                      const korrin::physics::CharacterController& cc, const Traversal& tr,
                      const MotionSamples& m, const korrin::FixedTime& fixed, float frameDelta, bool frozen) {
  if (frozen) {
    p.Paused = true;
    return;
  }
  p.Paused = false;
  p.ManualTime = true;
  Anim mode = tr.Mode;
  // An Idle mode here means the root is in a wall kick, and the kick's side picks the mirrored
  // clip.
  if (mode == Anim::Idle) mode = tr.KickRight ? Anim::WallKickRight : Anim::WallKick;
  const float step = static_cast<float>(std::chrono::duration<double>(fixed.Timestep).count());
  const float sampleSpeed = m.Speed(step);
  // A crouch moving faster than 0.3 in the motion samples shows the crouch-walk clip, but only
  // when the skin has one.
  if (mode == Anim::Crouch && sampleSpeed > 0.3f && sk.has(Anim::CrouchWalk)) mode = Anim::CrouchWalk;
  if (mode != st.Current) {
    // This is read before Current is overwritten, because the fade length depends on the state
    // being left.
    const bool fromCrouch = st.Current == Anim::Crouch || st.Current == Anim::CrouchWalk;
    st.Current = mode;
    play(p, sk.clip(mode), !looping(mode));
    p.FadeIn(crossFade(mode, fromCrouch, tr));
  }
  in.Act = Anim::Idle;
  st.turn = 0;
  p.Speed = 1;

  const stateClip& sc = sk.of(mode);
  // A negative index means the skin lacks this clip, so nothing is sought.
  if (sc.index < 0) return;
  const float d = sc.duration;
  const float o = step > 0 ? fixed.Overstep() : 0.0f;
  // The time is shown one step behind: Elapsed 0.5, step 1/60 and overstep 0.25 give 0.5 − 0.0125
  // = 0.4875.
  const float t = traversalTime(tr, step, o);
  float time = 0;
  switch (mode) {
    case Anim::Roll:
      if (tr.Duration <= 0) return;
      time = rollClip(std::clamp(fraction(t, tr.Duration), 0.0f, 1.0f)) * d;
      break;
    case Anim::LadderClimb: {
      const float spacing = std::max(tr.RungSpacing, 0.01f);
      // Extrapolates the stored phase by the overstep; one full clip cycle covers two rung
      // spacings of climb.
      const float phase = tr.Phase + o * cc.Walk.y * step / (2 * spacing);
      time = (phase - std::floor(phase)) * d;
      break;
    }
    case Anim::WallKick:
    case Anim::WallKickRight:
      // Kick counts down from kickTime, so kickTime − Kick is the time since the kick, shifted
      // back the same way as traversalTime.
      time = std::clamp((kickTime - tr.Kick + (o - 1) * step) / kickTime, 0.0f, 1.0f) * d;
      break;
    case Anim::Crouch:
      // Crouch idle and crouch walk advance by frame time rather than by the move's clock, and
      // wrap at the clip end.
      st.crouchIdle = d > 0 ? std::fmod(st.crouchIdle + frameDelta, d) : 0.0f;
      time = st.crouchIdle;
      break;
    case Anim::CrouchWalk:
      // Gives one clip cycle per 1.13 of sampled travel.
      st.crouchPhase += sampleSpeed * frameDelta / 1.13f;
      st.crouchPhase -= std::floor(st.crouchPhase);
      time = st.crouchPhase * d;
      break;
    case Anim::LadderEnter:
      time = (tr.Phase - std::floor(tr.Phase)) * d;
      break;
    case Anim::LadderExit:
      if (!tr.ExitTop) {
        // An exit at the bottom holds the clip's last frame.
        time = d;
      } else {
        if (tr.Duration <= 0) return;
        time = fraction(t, tr.Duration) * d;
      }
      break;
    default:
      if (tr.Duration <= 0) return;
      time = fraction(t, tr.Duration) * d;
      break;
  }
  p.Seek(time);
}

}  // namespace character
