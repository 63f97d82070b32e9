/*
 * Turns key input into movement for walking characters. `playerInput` writes each player root's
 * `Intent` from the keyboard in the camera's frame. `locomote` reads that intent to ease the
 * controller's `Walk` velocity, narrow turns into strides, limit air control and start jumps.
 * `face` turns the body child toward the move. `locomote` records `aloft`, `launch` and
 * `launchYaw` in the body's `State`, and `face` reads `aloft` and `launchYaw` from it. `face`
 * keeps `turn`, the body's turning rate, from frame to frame. Both skip roots whose `Traversal` is
 * busy.
 */
#include "character/locomotion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "korrin/platform/math.h"

namespace character {

namespace {

namespace physics = korrin::physics;
namespace input = korrin::input;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float strideLimit = 0.87266463f;  // 50°: how far a stride turns away from the facing
constexpr float airBend = 0.17453292f;      // 10°: how far air control bends the take-off heading

float length(rl::Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float flatLength(rl::Vector3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }
rl::Vector3 scaled(rl::Vector3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
rl::Vector3 plus(rl::Vector3 a, rl::Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
rl::Vector3 minus(rl::Vector3 a, rl::Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

// Input uses −z as forward. For example, with the camera looking along (1, 0, 0), W's (0, 0, −1)
// becomes f × 1 + right × 0 = (1, 0, 0).
rl::Vector3 relative(rl::Vector3 dir, rl::Vector3 forward) {
  rl::Vector3 f{forward.x, 0, forward.z};
  const float n = length(f);
  // A camera looking straight up or down has no flat forward, so the input is passed through
  // unrotated.
  if (n < 1e-6f) return dir;
  f = scaled(f, 1 / n);
  const rl::Vector3 right{-f.z, 0, f.x};
  return plus(scaled(f, -dir.z), scaled(right, dir.x));
}

// This is an exponential approach capped at `most` m/s² and snapped once within 2 cm/s. For
// example, with a gap of 4, rate 10 and dt 1/60, the exponential step is 0.1535 × 4 ≈ 0.61. A
// `most` of 20 caps that at 0.33.
rl::Vector3 ease(rl::Vector3 v, rl::Vector3 want, float rate, float most, float dt) {
  const rl::Vector3 d = minus(want, v);
  const float n = length(d);
  if (n <= 0.02f) return want;
  float step = most * dt;
  // A rate of zero or less leaves only the linear cap.
  if (rate > 0) step = std::min((1 - std::exp(-rate * dt)) * n, step);
  step = std::min(step, n);
  return plus(v, scaled(d, step / n));
}

rl::Vector3 approach(rl::Vector3 v, rl::Vector3 want, float step) {
  const rl::Vector3 d = minus(want, v);
  const float n = length(d);
  if (n > step) return plus(v, scaled(d, step / n));
  return want;
}

// Air control. A launch slower than 0.1 m/s gives no air movement. Speed never exceeds the launch
// speed. No input keeps the launch as it is. Steering more than 90° away halves the speed along
// the launch heading, and otherwise the heading bends at most 10°.
rl::Vector3 airborne(rl::Vector3 launch, rl::Vector3 want) {
  const float ls = length(launch), ws = length(want);
  if (ls < 0.1f) return {};
  float s = std::min(ws, ls);
  if (s == 0) return launch;
  const float a = std::atan2(launch.x, launch.z);
  float d = wrapAngle(std::atan2(want.x, want.z) - a);
  if (std::abs(d) > pi / 2) {
    s = 0.5f * ls;
    d = 0;
  }
  d = std::clamp(d, -airBend, airBend);
  return {std::sin(a + d) * s, 0, std::cos(a + d) * s};
}

// For example, moving 90° off the facing gives a stride turned 50°, with h = 0.5 and share 0.92 ×
// 0.25 + 0.08 = 0.31. Straight ahead gives a share of 1, and straight back gives 0.08.
Stride stride(float yaw, rl::Vector3 move) {
  const float d = wrapAngle(std::atan2(move.x, move.z) - yaw);
  const float a = yaw + std::clamp(d, -strideLimit, strideLimit);
  const float h = (1 + std::cos(d)) / 2;
  return {{std::sin(a), 0, std::cos(a)}, 0.92f * h * h + 0.08f};
}

// Zero or negative acceleration means no limit, so changes happen at once.
float accel(float a) { return a <= 0 ? std::numeric_limits<float>::max() : a; }

// The target rate is the braking speed √(2·accel·|d|), so the turn slows to stop on target. For
// example, d = 0.5 rad at accel 20 gives 4.47 rad/s, capped at `top`. A step that would overshoot
// snaps to the target with the rate at zero.
Turn turnToward(float yaw, float rate, float target, float top, float accel, float dt) {
  float d = wrapAngle(target - yaw);
  if (d == 0 && rate == 0) return {yaw, rate};
  // Near a half turn, the sign of `d` can flip from frame to frame. Keeping the way the body
  // already spins stops it from reversing.
  if (std::abs(d) > pi - 0.001f && rate != 0 && (d < 0) != (rate < 0)) d = -d;
  float v = std::min(top, std::sqrt(2 * accel * std::abs(d)));
  if (d < 0) v = -v;
  rate = toward(rate, v, accel * dt);
  const float step = rate * dt;
  if (((step > 0 && d > 0) || (step < 0 && d < 0)) && std::abs(step) >= std::abs(d)) return {target, 0};
  return {yaw + step, rate};
}

// The turn rate falls from the full `TurnSpeed` at rest to 45% of it at run speed. At half run
// speed it is 1 − 0.275 = 72.5%.
float turnRate(const Character& c, float speed) {
  if (c.RunSpeed <= 0) return c.TurnSpeed;
  return c.TurnSpeed * (1 - 0.55f * std::clamp(speed / c.RunSpeed, 0.0f, 1.0f));
}

float toward(float v, float want, float step) {
  if (std::abs(want - v) > step) return want > v ? v + step : v - step;
  return want;
}

// `std::remainder` returns [−π, π], and −π is moved to π, so the result lies in (−π, π].
float wrapAngle(float a) {
  float r = std::remainder(a, 2 * pi);
  if (r <= -pi) r += 2 * pi;
  return r;
}

// Yaw is measured from +z toward +x, the same convention `atan2(x, z)` uses for moves.
float yawOf(rl::Quaternion q) {
  const rl::Vector3 f = rl::Vector3RotateByQuaternion({0, 0, 1}, q);
  return std::atan2(f.x, f.z);
}

void playerInput(PlayerIntents* players, korrin::Res<input::ButtonInput<input::Key>>* keys,
                 korrin::Res<Controls>* controls, korrin::Res<View>* view) {
  // With controls disabled, every player intent is cleared each frame, so nothing acts on stale
  // input.
  if (!controls->Get()->Enabled) {
    players->Each([](korrin::Entity, Intent* in) { *in = Intent{}; });
    return;
  }
  const input::ButtonInput<input::Key>* k = keys->TryGet();
  if (k == nullptr) return;  // no input plugin: the intents stay as the game wrote them
  auto held = [&](input::Key a, input::Key b) { return k->Pressed(a) || k->Pressed(b); };
  auto pressed = [&](input::Key a) { return k->JustPressed(a); };

  // Opposite keys held together cancel to zero.
  float x = held(rl::KEY_A, rl::KEY_LEFT) ? -1.0f : 0.0f;
  if (held(rl::KEY_D, rl::KEY_RIGHT)) x += 1;
  float z = held(rl::KEY_W, rl::KEY_UP) ? -1.0f : 0.0f;
  if (held(rl::KEY_S, rl::KEY_DOWN)) z += 1;
  rl::Vector3 move{};
  if (x != 0 || z != 0) {
    // Diagonals are normalised, so (1, −1) becomes (0.707, −0.707) and runs no faster than a
    // straight move.
    const float n = std::sqrt(x * x + z * z);
    move = relative({x / n, 0, z / n}, view->Get()->Forward);
  }

  // The frame's presses in the order made, each as a press a frame apart would act:
  // - an act (E interact, F punch, Q pick up) once a frame: a second press a frame later meets the
  //   first act's clip playing and does nothing, so the first made acts. A use of E whose every
  //   press acts counts the frame's presses itself;
  // - a held act toggles on each press (T talk, G dance; another replaces it), and any other act, a
  //   jump, roll, slide or crouch press ends it; movement ends it only in a frame without a toggle.
  Anim act = Anim::Idle;
  bool toggled = false;
  std::vector<Anim> holds;  // the hold after each press that changes it, from the frame's start
  // Replays the frame's hold changes. Idle clears the hold, the same hold toggles it off, and
  // another hold replaces it. For example, starting from Talk, [Talk, Dance] gives Idle, then
  // Dance.
  auto holdAfter = [&](Anim start) {
    Anim h = start;
    for (Anim step : holds) h = step == Anim::Idle ? Anim::Idle : (h == step ? Anim::Idle : step);
    return h;
  };
  for (input::Key key : k->pressOrder) {
    Anim pressedAct = Anim::Idle;
    if (key == rl::KEY_E)
      pressedAct = Anim::Interact;
    else if (key == rl::KEY_F)
      pressedAct = Anim::Punch;
    else if (key == rl::KEY_Q)
      pressedAct = Anim::PickUp;
    // Only the frame's first act press is kept.
    if (pressedAct != Anim::Idle && act == Anim::Idle) act = pressedAct;
    if (key == rl::KEY_T || key == rl::KEY_G) {
      holds.push_back(key == rl::KEY_T ? Anim::Talk : Anim::Dance);
      toggled = true;
    } else if (pressedAct != Anim::Idle || key == rl::KEY_SPACE || key == rl::KEY_R || key == rl::KEY_C ||
               key == rl::KEY_LEFT_CONTROL || key == rl::KEY_RIGHT_CONTROL) {
      holds.push_back(Anim::Idle);
    }
  }

  const bool slide = pressed(rl::KEY_LEFT_CONTROL) || pressed(rl::KEY_RIGHT_CONTROL);
  const bool roll = pressed(rl::KEY_R);
  const bool jump = pressed(rl::KEY_SPACE);
  const bool moving = move.x != 0 || move.z != 0;
  // Crouch follows the held key, while slide, roll and jump need a fresh press.
  const bool crouch = k->Pressed(rl::KEY_C);
  const bool run = held(rl::KEY_LEFT_SHIFT, rl::KEY_RIGHT_SHIFT);

  players->Each([&](korrin::Entity, Intent* in) {
    in->Hold = holdAfter(in->Hold);
    if (moving && !toggled) in->Hold = Anim::Idle;
    in->Move = move;
    // Slide and roll are ORed, and jump is only ever set, so a press not yet consumed survives
    // into this frame.
    in->Slide = in->Slide || slide;
    in->Roll = in->Roll || roll;
    in->Crouch = crouch;
    in->Run = run;
    if (jump) in->Jump = true;
    if (act != Anim::Idle) in->Act = act;
  });
}

void locomote(Movers* roots, BodyStates* bodies, korrin::Res<Family>* family,
              korrin::Res<korrin::Time>* time) {
  const float dt = time->Get()->DeltaSecs();
  const Family& fam = *family->Get();
  roots->Each(
      [&](korrin::Entity root, Character* c, Intent* in, physics::CharacterController* cc, Traversal* tr) {
        // A traversal or an impulse owns the controller. The jump press is dropped so it does not
        // fire once the traversal ends.
        if (tr->Mode != Anim::Idle || tr->impulse) {
          in->Jump = false;
          return;
        }
        rl::Vector3 wish{in->Move.x, 0, in->Move.z};
        const float wishLength = length(wish);
        if (wishLength > 1) wish = scaled(wish, 1 / wishLength);
        // Run speed also applies in the air, so `airborne` can keep a walking launch's speed.
        float speed = in->Run || !cc->Grounded ? c->RunSpeed : c->WalkSpeed;

        State* body = nullptr;
        bool acting = false;
        fam.EachChild(root, [&](korrin::Entity child) {
          auto [st, xf, ok] = bodies->Get(child);
          if (!ok) return;
          body = st;
          acting = OneShot(st->Current);
          // The launch is recorded on the first frame off the ground only, so air control always
          // bends the take-off velocity.
          if (!cc->Grounded && !st->aloft) {
            st->launch = {cc->Walk.x, 0, cc->Walk.z};
            st->launchYaw = yawOf(xf->Rotation);
          }
          st->aloft = !cc->Grounded;
          const float n = length(wish);
          // Strides shape only grounded movement; in the air `airborne` limits the heading
          // instead.
          if (n > 0 && cc->Grounded) {
            const Stride s = stride(yawOf(xf->Rotation), wish);
            wish = scaled(s.direction, s.share * n);
          }
        });
        // On stairs, speed is capped at 1.8 m/s when running and 0.9 m/s otherwise.
        if (body != nullptr && body->stairs != 0 && cc->Grounded)
          speed = std::min(speed, in->Run ? 1.8f : 0.9f);

        rl::Vector3 want = scaled(wish, speed);
        if (tr->Land > 0) want = {};
        // A bounce leaves `Walk` untouched.
        if (!tr->Bounced) {
          if (body != nullptr && body->aloft) {
            cc->Walk = approach(cc->Walk, airborne(body->launch, want), 2 * dt);
          } else if (acting) {
            cc->Walk = ease(cc->Walk, {}, 2 * c->Ease, 2 * accel(c->Accel), dt);
          } else {
            // Slowing down eases at twice the rate and acceleration of speeding up.
            const float k = length(cc->Walk) > length(want) ? 2.0f : 1.0f;
            cc->Walk = ease(cc->Walk, want, c->Ease * k, accel(c->Accel) * k, dt);
          }
        }
        // Jump is cleared every frame whether or not it fired, so a press made in the air or
        // during an act is not kept for later.
        if (in->Jump && cc->Grounded && !acting) cc->Velocity.y = c->JumpSpeed;
        in->Jump = false;
      });
}

void face(BodyStates* bodies, Movers* roots, korrin::Hierarchy* hierarchy, korrin::Res<korrin::Time>* time,
          korrin::Res<Controls>* controls) {
  const float dt = time->Get()->DeltaSecs();
  const bool enabled = controls->Get()->Enabled;
  bodies->Each([&](korrin::Entity body, State* st, korrin::transform::Transform* xf) {
    auto [root, hasRoot] = hierarchy->Parent(body);
    if (!hasRoot) return;
    auto [c, in, cc, tr, ok] = roots->Get(root);
    if (!ok) return;
    if (tr->Mode != Anim::Idle) {
      st->turn = 0;
      return;
    }
    // During a kick the body swings toward the launch yaw at 28 per second, but only while
    // controls are enabled.
    if (tr->Kick > 0) {
      st->turn = 0;
      if (enabled)
        xf->Rotation = rl::QuaternionSlerp(
            xf->Rotation, rl::QuaternionFromAxisAngle({0, 1, 0}, st->launchYaw), std::min(28 * dt, 1.0f));
      return;
    }
    if (tr->Bounced) {
      st->turn = 0;
      return;
    }
    float yaw = yawOf(xf->Rotation);
    // Without a move, or during a one-shot clip, the body keeps turning while its rate decays to
    // zero.
    if ((in->Move.x == 0 && in->Move.z == 0) || OneShot(st->Current)) {
      if (st->turn == 0) return;
      st->turn = toward(st->turn, 0, accel(c->TurnAccel) * dt);
      yaw += st->turn * dt;
    } else {
      const float top = turnRate(*c, flatLength(cc->Walk));
      float target = std::atan2(in->Move.x, in->Move.z);
      // In the air the facing target stays within 10° of the launch yaw, the same bend `airborne`
      // allows the velocity.
      if (st->aloft)
        target = st->launchYaw + std::clamp(wrapAngle(target - st->launchYaw), -airBend, airBend);
      const Turn t = turnToward(yaw, st->turn, target, top, accel(c->TurnAccel), dt);
      yaw = t.yaw;
      st->turn = t.rate;
    }
    xf->Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, yaw);
  });
}

}  // namespace character
