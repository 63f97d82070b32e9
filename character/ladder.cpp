// Ladders: grabbing one while walking into it, climbing, jumping off and leaving at either end.
#include <algorithm>
#include <cmath>

#include "character/traverse.h"

namespace character {

namespace {

namespace physics = korrin::physics;

constexpr float defaultSpacing = 0.3f;  // rung spacing of a ladder that gives none (m)
constexpr float rungOffset = 0.21f;     // feet height along the ladder at climbing phase 0 (m)
constexpr float climbAccel = 4.5f;      // m/s² toward the climbing speed
constexpr float exitDetach = 0.5f;      // no grab for this long after an exit or a blocked path (s)
constexpr float jumpDetach = 0.4f;      // no grab for this long after jumping off (s)

rl::Vector3 add(rl::Vector3 a, rl::Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
rl::Vector3 sub(rl::Vector3 a, rl::Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
rl::Vector3 mul(rl::Vector3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float dot(rl::Vector3 a, rl::Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(rl::Vector3 v) { return std::sqrt(dot(v, v)); }

float spacingOf(const Ladder& l) { return l.RungSpacing > 0 ? l.RungSpacing : defaultSpacing; }

// The ladder's line as the climber sees it.
struct line {
  rl::Vector3 up;
  float length;
  explicit line(const Ladder& l)
      : up(direction(sub(l.Top, l.Bottom))), length(character::length(sub(l.Top, l.Bottom))) {}
  float along(const Ladder& l, rl::Vector3 p) const { return dot(sub(p, l.Bottom), up); }
};

rl::Vector3 feetOf(const traverseStep& k) {
  return {k.tr->Translation.x, k.tr->Translation.y - k.cc->Height / 2, k.tr->Translation.z};
}

// The climb input [−1, 1], positive up: moving toward the ladder climbs, away from it descends.
// The move is in the camera's frame, so W climbs and S descends whenever the camera looks at the
// climber's back, wherever the ladder faces.
float climbInput(const Intent& in, const Ladder& l) {
  return std::clamp(in.Move.x * l.Facing.x + in.Move.z * l.Facing.z, -1.0f, 1.0f);
}

// Entry and exit, active. False when the step ended early.
bool enterOrExit(traverseStep& k) {
  Traversal& s = *k.s;
  physics::CharacterController& cc = *k.cc;
  cc.Controlled = true;
  const float u = s.Duration > 0 ? s.Elapsed / s.Duration : 1.0f;
  const rl::Vector3 pos =
      s.Mode == Anim::LadderEnter
          ? add(s.Start, mul(sub(s.End, s.Start), easeTraversal(std::clamp(u, 0.0f, 1.0f))))
          : ladderExitPosition(s, u);
  if (!clearPath(*k.p, k.e, cc, k.tr->Translation, pos)) {
    endTraversal(s, cc);
    cc.Velocity = {};
    s.Detach = exitDetach;
    return false;
  }
  cc.Walk = mul(sub(pos, k.tr->Translation), 1 / k.dt);
  if (s.Elapsed >= s.Duration) {
    k.tr->Translation = s.End;
    cc.Walk = {};
    cc.Velocity = {};
    if (s.Mode == Anim::LadderEnter) {
      s.Mode = Anim::LadderClimb;
      s.Elapsed = 0;
    } else {
      endTraversal(s, cc);
      s.Detach = exitDetach;
      if (k.st != nullptr) {
        k.st->air = 0;
        k.st->aloft = false;
      }
    }
  }
  return true;
}

// Climbing, active. False when the step ended early.
bool climb(traverseStep& k, Ladders& ladders) {
  Traversal& s = *k.s;
  physics::CharacterController& cc = *k.cc;
  s.Hint = hintLadder;
  auto [l, ok] = ladders.Get(s.Ladder);
  if (!ok) {
    endTraversal(s, cc);
    return false;
  }
  if (k.jump) {
    endTraversal(s, cc);
    s.Detach = jumpDetach;
    cc.Walk = mul(l->Facing, -k.cfg->KickSpeed);
    cc.Velocity.y = k.cfg->KickUp;
    s.impulse = true;
    if (k.st != nullptr) refreshLaunch(k.st, &cc, mul(l->Facing, -1));
    return false;
  }
  const line ln(*l);
  const float w = climbInput(*k.in, *l) * k.cfg->LadderSpeed;
  float speed = 0;
  if (w != 0) speed = cc.Walk.y + std::clamp(w - cc.Walk.y, -climbAccel * k.dt, climbAccel * k.dt);
  cc.Controlled = true;
  cc.Walk = mul(ln.up, speed);
  const float a = ln.along(*l, feetOf(k));
  const float spacing = spacingOf(*l);
  s.RungSpacing = spacing;
  s.Phase = (a - rungOffset) / (2 * spacing);

  const bool atTop = a >= std::max(0.0f, ln.length + 0.02f - 0.91f - 0.84f) && speed > 0;
  const bool atBottom = a <= 0.02f && speed < 0;
  if (!atTop && !atBottom) return true;
  Traversal exit;
  const rl::Vector3 to = atTop ? l->TopExit : l->BottomExit;
  exit.End = {to.x, to.y + cc.Height / 2, to.z};
  exit.Start = k.tr->Translation;
  exit.Lift = {exit.Start.x, exit.End.y, exit.Start.z};
  exit.Mode = Anim::LadderExit;
  exit.Duration = atTop ? ladderTopTime : ladderBottomTime;
  exit.Direction = l->Facing;
  exit.ExitTop = atTop;
  exit.Ladder = s.Ladder;
  if (clearPath(*k.p, k.e, cc, exit.Start, exit.Lift) && clearPath(*k.p, k.e, cc, exit.Lift, exit.End)) {
    s = exit;
    cc.Walk = {};
    cc.Velocity = {};
  } else {
    cc.Walk = {};
    s.Hint = hintExitBlocked;
  }
  return true;
}

}  // namespace

bool grabLadder(traverseStep& k, Ladders& ladders) {
  bool grabbed = false;
  const rl::Vector3 move = direction({k.in->Move.x, 0, k.in->Move.z});
  ladders.Each([&](korrin::Entity ladder, Ladder* l) {
    if (grabbed || dot(move, l->Facing) < 0.5f) return;
    // Far ladders are dropped on a distance from the ladder's middle before any line arithmetic.
    const rl::Vector3 feet = feetOf(k);
    const rl::Vector3 mid = mul(add(l->Bottom, l->Top), 0.5f);
    const rl::Vector3 half = mul(sub(l->Top, l->Bottom), 0.5f);
    const float span =
        std::sqrt(dot(half, half)) + 0.2f + std::max(l->Width / 2, k.cfg->LadderReach) + k.cfg->LadderReach;
    const rl::Vector3 off = sub(feet, mid);
    if (dot(off, off) > span * span) return;
    const line ln(*l);
    const float a = ln.along(*l, feet);
    if (a < -0.2f || a > ln.length + 0.2f) return;
    const rl::Vector3 closest = add(l->Bottom, mul(ln.up, std::clamp(a, 0.0f, ln.length)));
    const rl::Vector3 offset = sub(feet, closest);
    const float depth = dot(offset, l->Facing);
    const float side = length(sub(offset, mul(l->Facing, depth)));
    if (std::abs(depth) > k.cfg->LadderReach || side > std::max(l->Width / 2, k.cfg->LadderReach)) return;
    const rl::Vector3 entry = add(closest, {0, k.cc->Height / 2 + 0.02f, 0});
    if (!clearPath(*k.p, k.e, *k.cc, k.tr->Translation, entry)) return;
    Traversal& s = *k.s;
    s.Start = k.tr->Translation;
    s.End = entry;
    s.Mode = Anim::LadderEnter;
    s.Elapsed = 0;
    s.Duration = ladderEnterTime;
    s.Ladder = ladder;
    s.RungSpacing = spacingOf(*l);
    s.Phase = (a - rungOffset) / (2 * s.RungSpacing);
    s.Direction = l->Facing;
    k.cc->Controlled = true;
    k.cc->Walk = {};
    k.cc->Velocity = {};
    k.in->Jump = false;
    grabbed = true;
  });
  return grabbed;
}

bool ladderStep(traverseStep& k, Ladders& ladders) {
  if (k.s->Mode == Anim::LadderClimb) return climb(k, ladders);
  return enterOrExit(k);
}

}  // namespace character
