/*
 * Runs one traversal step per character. traverse skips the step when the delta is not positive,
 * physics is paused or controls are off; otherwise it builds a traverseStep per root, takes the
 * last child with a body state and calls stepOne. stepOne ticks the timers and sets facing and
 * direction. It then tries, in turn, crouch handling, a running move (activeStep, then tail when
 * the move ran to its end), a ladder grab, a slide or roll start, an obstacle search and a wall
 * kick. The Traversal record carries the mode and timers between steps, and endTraversal is the
 * common exit to Idle with zero walk.
 */
#include "character/traverse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korrin/platform/math.h"

namespace character {

namespace {

namespace physics = korrin::physics;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float backwards = 2.0944f;  // 120°: input further back than this does not steer a slide

rl::Vector3 add(rl::Vector3 a, rl::Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
rl::Vector3 sub(rl::Vector3 a, rl::Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
rl::Vector3 mul(rl::Vector3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float dot(rl::Vector3 a, rl::Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Horizontal length, ignoring y.
float flat(rl::Vector3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }
// An exact test: direction returns exactly zero for short vectors, and this catches them.
bool zero(rl::Vector3 v) { return v.x == 0 && v.y == 0 && v.z == 0; }
rl::Vector3 lerp(rl::Vector3 a, rl::Vector3 b, float u) { return add(a, mul(sub(b, a), u)); }
constexpr rl::Vector3 down{0, -1, 0};

bool moving(const Intent& in) { return in.Move.x != 0 || in.Move.z != 0; }
bool active(const Traversal& s) { return s.Mode != Anim::Idle; }

void standUp(Traversal& s, physics::CharacterController& cc) {
  s.Mode = Anim::StandUp;
  s.Elapsed = 0;
  s.Duration = standUpTime;
  // Controlled is left as it was; standingUp writes Walk from here on.
  cc.Walk = {};
}

// Every stand and crouch choice below depends on this result.
bool resize(traverseStep& k, float height) { return k.p->ResizeCharacter(k.e, k.cc, k.tr, height); }

void crouchWalk(traverseStep& k) {
  // Sets walk to the unit input direction times 0.8 and swallows the jump, so a crouch never
  // jumps.
  k.cc->Walk = mul(direction(k.in->Move), 0.8f);
  k.in->Jump = false;
}

void startRoll(traverseStep& k) {
  Traversal& s = *k.s;
  s.Mode = Anim::Roll;
  s.Duration = k.cfg->RollTime;
  // A zero RollTime gives zero speed instead of dividing by zero.
  s.Speed = k.cfg->RollTime > 0 ? k.cfg->RollDistance / k.cfg->RollTime : 0;
  s.Direction = k.dir;
  s.Elapsed = 0;
  s.Guard = k.cfg->Guard;
  k.cc->Walk = {};
}

// Slide and roll, active. False when the step ended early.
bool slideOrRoll(traverseStep& k) {
  Traversal& s = *k.s;
  physics::CharacterController& cc = *k.cc;
  const bool slide = s.Mode == Anim::Slide;
  // Leaving the ground ends a slide or roll at once.
  if (!cc.Grounded) {
    endTraversal(s, cc);
    return false;
  }
  if (slide && k.jump) {
    // Walk is saved because endTraversal zeroes it; the jump keeps the slide's horizontal speed.
    const rl::Vector3 walk = cc.Walk;
    cc.Velocity.y = k.c->JumpSpeed;
    s.impulse = true;
    endTraversal(s, cc);
    cc.Walk = {walk.x, 0, walk.z};
    if (k.st != nullptr) refreshLaunch(k.st, &cc, s.Direction);
    s.Guard = k.cfg->Guard;
    return false;
  }
  const bool steering = k.in->Run && moving(*k.in);
  float speed;
  if (slide) {
    // Speed decays linearly from s.Speed to the boost. For example, with Speed 9, RunSpeed 6 and
    // half the slide left, steering gives 6 + 3·0.5 = 7.5, and not steering gives 4.5.
    const float boost = steering ? std::min(k.c->RunSpeed, s.Speed) : 0.0f;
    const float left = s.Duration > 0 ? std::max(0.0f, 1 - s.Elapsed / s.Duration) : 0.0f;
    speed = boost + (s.Speed - boost) * left;
    s.Direction = steerSlide(s.Direction, s.heading, k.in->Move, k.dt);
  } else {
    const float u = s.Duration > 0 ? std::clamp(s.Elapsed / s.Duration, 0.0f, 1.0f) : 1.0f;
    // The profile 12u(1−u)² integrates to 1 over [0, 1], so the roll covers Speed·Duration =
    // RollDistance; it peaks at u = 1/3 at about 1.78 × Speed.
    speed = s.Speed * 12 * u * (1 - u) * (1 - u);
  }
  const float lead = slide ? 0.55f : 0.45f;
  // Sweeps one step's travel plus a lead of 0.55 (slide) or 0.45 (roll) ahead, and any hit ends
  // the move.
  const bool blocked = k.p->SweepCapsuleExcluding(k.tr->Translation, mul(s.Direction, k.dt * speed + lead),
                                                  cc.Radius, cc.Height, k.e)
                           .second;
  if (blocked)
    endTraversal(s, cc);
  else
    cc.Walk = mul(s.Direction, speed);
  const float early = slide ? 0.875f : 0.6f;
  // Running with input after 87.5% of a slide or 60% of a roll leaves the move early when there is
  // room to stand. resize is tested last, so the capsule only grows when everything else holds.
  if (active(s) && steering && s.Elapsed >= early * s.Duration && resize(k, standHeight)) {
    const rl::Vector3 walk = cc.Walk;
    endTraversal(s, cc);
    cc.Walk = walk;  // runs out of the move at its speed
  } else if (s.Elapsed >= s.Duration || !active(s)) {
    if (resize(k, standHeight)) {
      endTraversal(s, cc);
    } else {
      s.Mode = Anim::Crouch;
      cc.Walk = {};
    }
  }
  return true;
}

// Stand-up, active. False when the step ended early.
bool standingUp(traverseStep& k) {
  Traversal& s = *k.s;
  physics::CharacterController& cc = *k.cc;
  const float u = s.Duration > 0 ? std::clamp(s.Elapsed / s.Duration, 0.0f, 1.0f) : 1.0f;
  // Walk eases from 0 to WalkSpeed along the input by smoothstep, so it is half of WalkSpeed at u
  // = 0.5.
  const rl::Vector3 walk = mul(direction(k.in->Move), k.c->WalkSpeed * easeTraversal(u));
  cc.Walk = walk;
  if (k.jump && cc.Grounded) {
    endTraversal(s, cc);
    cc.Walk = walk;
    cc.Velocity.y = k.c->JumpSpeed;
    s.impulse = true;
    if (k.st != nullptr) refreshLaunch(k.st, &cc, k.dir);
    return false;
  }
  // The stand-up ends without endTraversal, so this step's eased Walk stays.
  if (s.Elapsed >= s.Duration) {
    s.Mode = Anim::Idle;
    s.Elapsed = 0;
    cc.Controlled = false;
  }
  return true;
}

// Vault and mantle, active. False when the step ended early.
bool obstacleMove(traverseStep& k) {
  Traversal& s = *k.s;
  physics::CharacterController& cc = *k.cc;
  cc.Controlled = true;
  // Progress is capped at 1, and a zero duration goes straight to the end of the path.
  const float u = s.Duration > 0 ? std::min(1.0f, s.Elapsed / s.Duration) : 1.0f;
  const rl::Vector3 pos = pathPosition(s, u);
  // A path point that is no longer clear ends the move and stops the body.
  if (!clearPath(*k.p, k.e, cc, k.tr->Translation, pos)) {
    endTraversal(s, cc);
    cc.Velocity = {};
    return false;
  }
  // Sets Walk to the displacement to the path point per second of this step.
  cc.Walk = mul(sub(pos, k.tr->Translation), 1 / k.dt);
  if (s.Elapsed >= s.Duration) {
    // Snaps onto End so the last step's rounding leaves no gap.
    k.tr->Translation = s.End;
    endTraversal(s, cc);
    cc.Velocity = {};
  }
  return true;
}

// The wall-kick test and the kick (in the air).
void wallKick(traverseStep& k) {
  Traversal& s = *k.s;
  physics::CharacterController& cc = *k.cc;
  if (cc.Grounded) return;
  // Unless the character has already bounced, the horizontal walk must reach KickMin.
  if (!s.Bounced && flat(cc.Walk) < k.cfg->KickMin) return;
  // The move direction is tried first, then the four world axes; the first usable wall wins.
  const rl::Vector3 candidates[] = {k.dir, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  physics::RayHit wall;
  bool found = false;
  for (rl::Vector3 d : candidates) {
    auto [hit, ok] = k.p->CastRayExcluding(k.tr->Translation, d, k.cfg->WallReach + cc.Radius, k.e);
    // Only static surfaces within about 11.5° of vertical count.
    if (!ok || !k.p->StaticSurface(hit.Entity) || std::abs(hit.Normal.y) > 0.2f) continue;
    // While locked, the same face of the last wall kicked is skipped, so one wall gives one kick
    // until stepOne clears the lock.
    if (s.WallLocked && hit.Entity == s.LastWall && dot(hit.Normal, s.WallNormal) > 0.9f) continue;
    wall = hit;
    found = true;
    break;
  }
  if (!found) return;
  // The hint shows whenever a wall is in reach, whether or not jump is pressed; the kick itself
  // also needs a jump and no guard.
  s.Hint = hintWallKick;
  if (!k.jump || s.Guard > 0) return;
  const rl::Vector3 n = direction({wall.Normal.x, 0, wall.Normal.z});
  const rl::Vector3 v = direction({cc.Walk.x, 0, cc.Walk.z});
  const rl::Vector3 along = sub(v, mul(n, dot(v, n)));
  // Keeps the along-wall part and pushes out by at least 0.35 of the normal. Running straight in
  // (v·n = −1) gives along = 0, so the kick goes straight out along n.
  const rl::Vector3 out = direction(add(along, mul(n, std::max(0.35f, std::abs(dot(v, n))))));
  cc.Walk = mul(out, k.cfg->KickSpeed);
  cc.Velocity.y = k.cfg->KickUp;
  s.Bounced = true;
  s.impulse = true;
  s.LastWall = wall.Entity;
  s.WallNormal = n;
  s.WallPoint = wall.Point;
  s.WallLocked = true;
  s.Guard = k.cfg->Guard;
  s.Kick = kickTime;
  const rl::Vector3 side = dot(along, along) >= 0.01f ? along : k.facing;
  // The sign of the vertical cross product of side and normal picks the mirrored clip; with almost
  // no along-wall motion, facing decides.
  s.KickRight = side.x * n.z - side.z * n.x < 0;
  k.in->Jump = false;
  if (k.st != nullptr) refreshLaunch(k.st, &cc, direction(cc.Walk));
}

// The obstacle search: a hint, a remembered jump and maybe a vault or mantle. True when one started.
bool obstacleSearch(traverseStep& k) {
  Traversal& s = *k.s;
  physics::CharacterController& cc = *k.cc;
  // Only a moving character searches.
  if (!moving(*k.in)) return false;
  const bool air = !cc.Grounded;
  std::pair<Traversal, bool> route{};
  if (air) {
    // In the air, a near-vertical wall at most 60° off the move direction is first tried with the
    // short WallReach.
    auto [hit, ok] = k.p->CastRayExcluding(k.tr->Translation, k.dir, cc.Radius + 2 * k.cfg->WallReach, k.e);
    if (ok && std::abs(hit.Normal.y) <= 0.2f &&
        dot(k.dir, direction({-hit.Normal.x, 0, -hit.Normal.z})) >= 0.5f)
      route = obstacleRoute(*k.p, k.e, cc, k.tr->Translation, k.dir, k.cfg->WallReach);
  }
  if (!route.second) route = obstacleRoute(*k.p, k.e, cc, k.tr->Translation, k.dir, k.cfg->Reach);
  if (!route.second) return false;
  s.Hint = std::string("Space · ") + std::string(String(route.first.Mode));
  // A jump press is held for queueTime, so pressing before reaching the obstacle still starts the
  // move.
  if (k.jump) {
    s.queued = queueTime;
    k.in->Jump = false;
  }
  // On the ground, the route must lie within about 20° of facing.
  const bool aligned = air || dot(route.first.Direction, k.facing) >= 0.94f;
  if (s.queued > 0 && s.Guard == 0 && aligned) {
    // Replaces the whole record, so any field the route left unset takes a default Traversal's
    // value.
    s = route.first;
    s.Guard = k.cfg->Guard;
    cc.Controlled = true;
    cc.Walk = {};
    cc.Velocity = {};
    k.in->Jump = false;
    return true;
  }
  return false;
}

// The move's active step (a move is running). False when it ended early.
bool activeStep(traverseStep& k, Ladders& ladders) {
  Traversal& s = *k.s;
  k.in->Jump = false;
  // Elapsed advances before the branch, so each branch sees the time at the end of this step.
  s.Elapsed += k.dt;
  switch (s.Mode) {
    case Anim::Slide:
    case Anim::Roll:
      return slideOrRoll(k);
    case Anim::StandUp:
      return standingUp(k);
    case Anim::LadderClimb:
    case Anim::LadderEnter:
    case Anim::LadderExit:
      return ladderStep(k, ladders);
    case Anim::Vault:
    case Anim::Mantle:
      return obstacleMove(k);
    default:
      return true;
  }
}

// The tail of every active step that ran to its end: a low capsule that cannot stand crouches, the
// launch is recorded and the body turns toward the move.
void tail(traverseStep& k, korrin::transform::Transform* body) {
  Traversal& s = *k.s;
  if (!active(s)) {
    // A move that ended with a low capsule that cannot grow leaves the character crouching.
    if (k.cc->Height < standHeight && !resize(k, standHeight)) s.Mode = Anim::Crouch;
    if (k.st != nullptr) {
      // The launch is recorded as grounded (aloft false) with the final horizontal walk.
      k.st->launch = {k.cc->Walk.x, 0, k.cc->Walk.z};
      k.st->aloft = false;
    }
  }
  if (body != nullptr && !zero(s.Direction)) {
    const rl::Quaternion want =
        rl::QuaternionFromAxisAngle({0, 1, 0}, std::atan2(s.Direction.x, s.Direction.z));
    // Turns by 10·dt of the remaining angle, capped at all of it: at dt 1/60 that is a sixth per
    // step.
    body->Rotation = rl::QuaternionSlerp(body->Rotation, want, std::min(1.0f, 10 * k.dt));
  }
}

// One character's step.
void stepOne(traverseStep& k, korrin::transform::Transform* body, Ladders& ladders) {
  Traversal& s = *k.s;
  Intent& in = *k.in;
  physics::CharacterController& cc = *k.cc;
  const TraversalConfig& cfg = *k.cfg;
  const float dt = k.dt;

  s.impulse = false;
  // Slide and roll are one-shot intents consumed here whatever branch runs, and the jump is copied
  // into k.jump for the branches.
  const bool roll = in.Roll, crouch = in.Crouch, slide = in.Slide;
  k.jump = in.Jump;
  in.Slide = false;
  in.Roll = false;

  const bool grounded = cc.Grounded;
  // Every timer counts down and stops at zero.
  auto tick = [dt](float& v) { v = std::max(v - dt, 0.0f); };
  tick(s.Guard);
  tick(s.Detach);
  tick(s.Kick);
  tick(s.Land);
  tick(s.queued);
  if (grounded) s.Kick = 0;
  // Landing from a bounce sets the land delay unless the character is running with input.
  if (s.Bounced && grounded) s.Land = in.Run && moving(in) ? 0.0f : cfg.LandDelay;
  if (grounded || active(s)) s.Bounced = false;
  s.Hint.clear();

  k.facing =
      body != nullptr ? rl::Vector3RotateByQuaternion({0, 0, 1}, body->Rotation) : rl::Vector3{0, 0, 1};
  k.dir = direction({in.Move.x, 0, in.Move.z});
  // Without input, the move direction is the facing.
  if (zero(k.dir)) k.dir = direction(k.facing);

  // The wall lock clears on landing, or once the body is more than 0.1 beyond kicking reach from
  // the wall's plane.
  if (s.WallLocked &&
      (grounded || dot(sub(k.tr->Translation, s.WallPoint), s.WallNormal) > cfg.WallReach + cc.Radius + 0.1f))
    s.WallLocked = false;

  // A one-shot body animation blocks new crouches, ladders, slides, rolls, obstacle moves and wall
  // kicks, but not a running move.
  const bool acting = k.st != nullptr && OneShot(k.st->Current);

  if (s.Mode == Anim::Crouch) {
    // Releasing crouch stands up only if the capsule grows; otherwise the character crouch-walks
    // and the hint is shown.
    if (!crouch && resize(k, standHeight)) {
      standUp(s, cc);
    } else {
      crouchWalk(k);
      if (!crouch) s.Hint = hintStand;
      return;
    }
  }
  // A low capsule outside a move that cannot grow is held in a crouch.
  if (!active(s) && cc.Height < standHeight && !resize(k, standHeight)) {
    s.Mode = Anim::Crouch;
    crouchWalk(k);
    return;
  }
  // resize is tested last, so the capsule only shrinks when every other condition holds.
  if (crouch && !active(s) && grounded && !acting && resize(k, cfg.LowHeight)) {
    s.Mode = Anim::Crouch;
    crouchWalk(k);
    return;
  }
  if (active(s)) {
    // A roll may cut into a stand-up once the guard has run out.
    if (s.Mode == Anim::StandUp && roll && grounded && s.Guard == 0 && resize(k, cfg.LowHeight)) {
      k.in->Jump = false;
      startRoll(k);
      return;
    }
    if (activeStep(k, ladders)) tail(k, body);
    return;
  }
  if (acting) return;
  if (s.Detach == 0 && moving(in) && grabLadder(k, ladders)) return;

  // The guard blocks both moves, and a slide also needs running and a horizontal speed of at least
  // SlideMin.
  if (s.Guard == 0 && grounded && (roll || (slide && in.Run && flat(cc.Velocity) >= cfg.SlideMin))) {
    // With no room to shrink, this step does nothing more and the jump stays in the intent.
    if (!resize(k, cfg.LowHeight)) return;
    if (roll) {
      startRoll(k);
    } else {
      s.Mode = Anim::Slide;
      s.Duration = cfg.SlideTime;
      // The slide is never slower than the current speed, and heading is the yaw that steerSlide
      // keeps within 45°.
      s.Speed = std::max(cfg.SlideSpeed, flat(cc.Velocity));
      s.Direction = direction({cc.Velocity.x, 0, cc.Velocity.z});
      s.heading = std::atan2(s.Direction.x, s.Direction.z);
      s.Elapsed = 0;
      s.Guard = cfg.Guard;
      cc.Walk = mul(s.Direction, s.Speed);
    }
    in.Jump = false;
    return;
  }

  // A wall kick is tried only when no vault or mantle started.
  if (obstacleSearch(k)) return;
  wallKick(k);
}

}  // namespace

// ---- Pure functions -----------------------------------------------------------------------------

rl::Vector3 direction(rl::Vector3 v) {
  // A length below 0.01 gives zero rather than a blown-up vector.
  const float sq = dot(v, v);
  if (sq < 0.0001f) return {};
  return mul(v, 1 / std::sqrt(sq));
}

rl::Vector3 steerSlide(rl::Vector3 current, float heading, rl::Vector3 move, float dt) {
  if (move.x == 0 && move.z == 0) return current;
  const float yaw = std::atan2(current.x, current.z);
  const float want = std::atan2(move.x, move.z);
  // Input more than 120° from the current yaw is ignored.
  if (std::abs(wrapAngle(want - yaw)) > backwards) return current;
  const float target = heading + std::clamp(wrapAngle(want - heading), -pi / 4, pi / 4);
  // For example, with heading 0 and input at 90°, the target is 45°, and at dt 1/60 the yaw turns
  // 0.025 rad per step.
  const float turned = yaw + std::clamp(wrapAngle(target - yaw), -1.5f * dt, 1.5f * dt);
  return {std::sin(turned), 0, std::cos(turned)};
}

void refreshLaunch(State* st, const physics::CharacterController* cc, rl::Vector3 dir) {
  st->launch = {cc->Walk.x, 0, cc->Walk.z};
  // Yaw via atan2(x, z): +z is 0 and +x is π/2.
  st->launchYaw = std::atan2(dir.x, dir.z);
  st->aloft = true;
}

// Maps 0 → 0, 0.5 → 0.5 and 1 → 1, flat at both ends.
float easeTraversal(float u) { return u * u * (3 - 2 * u); }

// over sits at Lift's height above End. The body rises until u = 0.4, crosses until 0.85 and drops
// for the rest, so u = 0.6 is 0.2/0.45 ≈ 0.44 of the way across.
rl::Vector3 pathPosition(const Traversal& s, float u) {
  const rl::Vector3 over{s.End.x, s.Lift.y, s.End.z};
  if (u < 0.4f) return lerp(s.Start, s.Lift, u / 0.4f);
  if (u < 0.85f) return lerp(s.Lift, over, (u - 0.4f) / 0.45f);
  return lerp(over, s.End, (u - 0.85f) / 0.15f);
}

rl::Vector3 ladderExitPosition(const Traversal& s, float u) {
  if (!s.ExitTop) return lerp(s.Start, s.End, easeTraversal(std::clamp(u, 0.0f, 1.0f)));
  // The climb point is 0.91 below Lift but not below Start. It is reached at u = 0.4667, Lift at
  // 0.7 and End at 0.9, after which the position holds.
  const rl::Vector3 climb{s.Lift.x, std::max(s.Start.y, s.Lift.y - 0.91f), s.Lift.z};
  if (u < 0.466667f) return lerp(s.Start, climb, u / 0.466667f);
  if (u < 0.7f) return lerp(climb, s.Lift, (u - 0.466667f) / 0.233333f);
  return lerp(s.Lift, s.End, std::min(1.0f, (u - 0.7f) / 0.2f));
}

float traversalTime(const Traversal& s, float step, float overstep) {
  // An overstep of 1 gives Elapsed itself, and an overstep of 0 gives one full step back.
  return s.Elapsed + (overstep - 1) * step;
}

float rollClip(float u) {
  // Interpolates linearly between keys: u = 0.25 lies between (0.1, 0.09) and (0.4, 0.3) and gives
  // 0.195; past the last key the result is 1.
  for (std::size_t i = 0; i + 1 < rollKeys.size(); ++i) {
    const auto [ap, aphase] = rollKeys[i];
    const auto [bp, bphase] = rollKeys[i + 1];
    if (bp >= u) return aphase + (u - ap) * (bphase - aphase) / (bp - ap);
  }
  return 1;
}

bool clearPath(const physics::Physics& p, korrin::Entity e, const physics::CharacterController& cc,
               rl::Vector3 from, rl::Vector3 to) {
  // The destination must be free before the sweep is checked.
  if (p.OverlapCapsuleExcluding(to, cc.Radius, cc.Height, e)) return false;
  return !p.SweepCapsuleExcluding(from, sub(to, from), cc.Radius, cc.Height, e).second;
}

std::pair<Traversal, bool> obstacleRoute(const physics::Physics& p, korrin::Entity e,
                                         const physics::CharacterController& cc, rl::Vector3 center,
                                         rl::Vector3 dir, float reach) {
  const float R = cc.Radius, H = cc.Height;
  const float feet = center.y - H / 2;
  // A ray cast 0.3 above the feet looks for a static face within about 11.5° of vertical.
  auto [hit, ok] = p.CastRayExcluding({center.x, feet + 0.3f, center.z}, dir, reach + R, e);
  if (!ok || !p.StaticSurface(hit.Entity) || std::abs(hit.Normal.y) > 0.2f) return {};
  // A downward ray from 1.9 above the feet, 0.05 past the face, must land on the same entity on a
  // top within about 46° of flat.
  auto [top, topOk] = p.CastRayExcluding(
      {hit.Point.x + 0.05f * dir.x, feet + 1.9f, hit.Point.z + 0.05f * dir.z}, down, 1.9f, e);
  if (!topOk || top.Entity != hit.Entity || top.Normal.y < 0.7f) return {};
  const float height = top.Point.y - feet;
  // The top must lie between 0.35 and 1.8 above the feet.
  if (height < 0.35f || height > 1.8f) return {};

  Traversal r;
  r.Mode = Anim::Mantle;
  r.Duration = mantleTime;
  r.Start = center;
  r.Direction = dir;
  // A mantle ends R + 0.08 past the face, with the capsule center H/2 + 0.04 over the top.
  r.End = {hit.Point.x + dir.x * (R + 0.08f), top.Point.y + H / 2 + 0.04f, hit.Point.z + dir.z * (R + 0.08f)};
  if (height <= 1.0f) {
    // A top no higher than 1.0 is probed every 0.1 from 0.15 for its far edge, and the first gap
    // decides: ground beyond it makes a vault, and no ground keeps the mantle.
    for (float d = 0.15f; d <= 1.05f; d += 0.1f) {
      const rl::Vector3 probe{hit.Point.x + dir.x * d, top.Point.y + 0.1f, hit.Point.z + dir.z * d};
      auto [on, onOk] = p.CastRayExcluding(probe, down, 0.25f, e);
      if (onOk && on.Entity == hit.Entity) continue;
      const rl::Vector3 land{probe.x + dir.x * (R + 0.08f), top.Point.y + 0.1f,
                             probe.z + dir.z * (R + 0.08f)};
      auto [ground, groundOk] = p.CastRayExcluding(land, down, height + 0.3f, e);
      if (groundOk && ground.Normal.y >= 0.7f) {
        r.Mode = Anim::Vault;
        r.Duration = vaultTime;
        r.End = {land.x, ground.Point.y + H / 2 + 0.04f, land.z};
      }
      break;
    }
  }
  // A mantle needs a solid top of the same entity under End.
  if (r.Mode == Anim::Mantle) {
    auto [ledge, ledgeOk] = p.CastRayExcluding({r.End.x, top.Point.y + 0.1f, r.End.z}, down, 0.2f, e);
    if (!ledgeOk || ledge.Entity != hit.Entity || ledge.Normal.y < 0.7f) return {};
  }
  // Lift is straight above Start, clearing the top by 0.08.
  r.Lift = {center.x, top.Point.y + H / 2 + 0.08f, center.z};
  const rl::Vector3 over{r.End.x, r.Lift.y, r.End.z};
  // The rise, the crossing and the drop must each be clear, or there is no route.
  if (!clearPath(p, e, cc, r.Start, r.Lift) || !clearPath(p, e, cc, r.Lift, over) ||
      !clearPath(p, e, cc, over, r.End))
    return {};
  return {r, true};
}

void endTraversal(Traversal& s, physics::CharacterController& cc) {
  s.Mode = Anim::Idle;
  s.Elapsed = 0;
  cc.Controlled = false;
  cc.Walk = {};
}

// ---- System -------------------------------------------------------------------------------------

void traverse(TraversalRoots* q, BodyStates* bodies, Ladders* ladders, korrin::Res<Family>* fam,
              physics::Physics* p, korrin::Res<korrin::Time>* t, korrin::Res<Controls>* controls,
              korrin::Res<physics::Settings>* settings) {
  const float dt = t->Get()->DeltaSecs();
  const physics::Settings* ps = settings->TryGet();
  if (dt <= 0 || (ps != nullptr && ps->Paused) || !controls->Get()->Enabled) return;
  const Family& family = *fam->Get();
  q->Each([&](korrin::Entity e, Character* c, Intent* in, physics::CharacterController* cc,
              korrin::transform::Transform* tr, Traversal* s, TraversalConfig* cfg) {
    traverseStep k{.p = p, .e = e, .c = c, .in = in, .cc = cc, .tr = tr, .s = s, .cfg = cfg, .dt = dt};
    korrin::transform::Transform* body = nullptr;
    // A root with several body children keeps the last one found.
    family.EachChild(e, [&](korrin::Entity child) {
      auto [st, xf, ok] = bodies->Get(child);
      if (!ok) return;
      k.st = st;
      body = xf;
    });
    stepOne(k, body, *ladders);
  });
}

}  // namespace character
