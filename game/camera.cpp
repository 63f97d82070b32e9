/*
 * Holds the play camera's arithmetic and its ECS systems. The orbit resource keeps yaw, pitch,
 * distance and mouse rest time. steerCamera and steerDriving turn or ease it from the mouse, from
 * walking and from driving, and follow reads it each frame to place every camera around the
 * player's interpolated position. That placement is smoothed exponentially and pulled in by a
 * capsule-swept spring arm. The pure helpers carry the maths so it runs without a world, and
 * hideNearBody then switches the player's body to shadow-only while the active camera is too
 * close.
 */
#include "game/camera.h"

#include <algorithm>
#include <cmath>

#include "game/paper/cursor.h"

namespace game {

namespace {

constexpr float twoPi = 6.283185307179586f;
constexpr rl::Vector3 up{0, 1, 0};

// The share of the remaining gap closed in dt seconds, independent of frame rate. Rate 12 at 60
// fps closes 1 − e^(−0.2) ≈ 18 % per frame, and two such frames close as much as one 30 fps frame.
float smoothing(float rate, float dt) { return 1 - std::exp(-rate * dt); }

}  // namespace

float wrap(float a) {
  // std::remainder returns a value in [−π, π], so only an exact −π needs moving; for example
  // wrap(4) = 4 − 2π ≈ −2.28.
  float r = std::remainder(a, twoPi);
  if (r <= -rl::PI) r += twoPi;
  return r;
}

shot orbit::shot() const {
  // With the default distance, yaw 0 and pitch 0, the eye sits at (0, 0.7, 4.6) relative to the
  // player; positive pitch raises it.
  const float d = distance > 0 ? distance : orbitDistance;
  const rl::Vector3 dir{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  return {dir * d + orbitLook, orbitLook};
}

rl::Vector3 orbit::forward() const { return {-std::sin(yaw), 0, -std::cos(yaw)}; }

void orbit::turn(float dx, float dy) {
  // A zero movement returns before still is reset, so only real mouse movement restarts the rest
  // timers of recenter and chase.
  if (dx == 0 && dy == 0) return;
  yaw = wrap(yaw - turnRate * dx);
  // Pitch is clamped, so movement past a limit is lost rather than stored.
  pitch = std::clamp(pitch + turnRate * dy, pitchMin, pitchMax);
  still = 0;
}

void orbit::recenter(float heading, bool moving, float dt) {
  still += dt;
  // still keeps growing while the player stands, so walking after a long rest recentres at once.
  if (!moving || still < recenterWait) return;
  // Behind the player means yaw = heading + π: the eye direction (sin yaw, cos yaw) is then
  // opposite the facing (sin heading, cos heading).
  const float target = wrap(heading + rl::PI);
  // The gap is wrapped so the swing takes the short way. Walking straight at the camera gives a
  // gap near π, past the limit, so the orbit stays put.
  if (std::abs(wrap(target - yaw)) > recenterLimit) return;
  const float k = smoothing(2, dt);
  yaw = wrap(yaw + wrap(target - yaw) * k);
  pitch = pitch + (pitchRest - pitch) * k;
}

void orbit::chase(float heading, bool moving, float dt) {
  still += dt;
  if (!moving || still < chaseWait) return;
  const float k = smoothing(3, dt);
  // Unlike recenter there is no angle limit, so the chase swings round from any side.
  yaw = wrap(yaw + wrap(heading + rl::PI - yaw) * k);
  pitch = pitch + (chasePitch - pitch) * k;
}

void steerDrivingWith(orbit& o, const drivenView& d, bool pageOpen, float dt) {
  // With no driven vehicle, distance 0 falls back to orbitDistance, and a zero exclude makes
  // follow ignore the player instead.
  if (d.vehicle.IsZero()) {
    o.distance = 0;
    o.exclude = {};
    return;
  }
  o.distance = d.camera;
  o.exclude = d.vehicle;
  // With a page open the vehicle's distance and exclusion still apply; only the chase waits.
  if (pageOpen) return;
  const rl::Vector3 fwd = rl::Vector3RotateByQuaternion({0, 0, 1}, d.pose);
  // Reversing gives a negative speed, which never exceeds chaseSpeed, so backing up or crawling
  // starts no chase.
  o.chase(std::atan2(fwd.x, fwd.z), d.speed > chaseSpeed, dt);
}

shot orbiting(double t) {
  // a sways ±0.6 rad with a period of 2π/0.2 ≈ 31 s; at t = 0 the eye sits 3.4 m out on +z and 0.5
  // m up.
  const double a = 0.6 * std::sin(0.2 * t);
  return {{float(3.4 * std::sin(a)), 0.5f, float(3.4 * std::cos(a))}, {0, 0.15f, 0}};
}

std::pair<rl::Vector3, rl::Vector3> frame(rl::Vector3 eye, rl::Vector3 target, float x, float fovy,
                                          float aspect) {
  const rl::Vector3 d = target - eye;
  // When the view points straight up or down the cross product is zero; len = 1 then leaves right
  // as zero, so nothing shifts and nothing divides by zero.
  rl::Vector3 right = rl::Vector3CrossProduct(d, up);
  float len = rl::Vector3Length(right);
  if (len == 0) len = 1;
  right = right * (1 / len);
  // tan(fovy·π/360) is the tangent of half the vertical field of view, so this is −x times the
  // view's half-width at the target's distance. With fovy 45, a 4 m view, aspect 16/9 and x 0.5
  // that is 0.414 × 4 × 1.78 × 0.5 ≈ 1.47, a shift of −1.47 m.
  const float shift = -x * std::tan(fovy * rl::PI / 360) * rl::Vector3Length(d) * aspect;
  return {eye + right * shift, target + right * shift};
}

rl::Vector3 springArm(const sweepFn& sweep, rl::Vector3 from, rl::Vector3 to) {
  const rl::Vector3 delta = to - from;
  const float length = rl::Vector3Length(delta);
  // Under a millimetre there is nothing to sweep, and the fraction below would divide by almost
  // zero.
  if (length < 0.001f) return to;
  auto [distance, hit] = sweep(from, delta);
  if (!hit) return to;
  // The clamp keeps a hit closer than 0.05 m from pulling the camera behind from. A 4 m arm hit at
  // 3 m stops at 2.95 m, a fraction of 0.7375 of delta.
  const float reach = std::max(distance - 0.05f, 0.0f);
  return from + delta * (reach / length);
}

rl::Vector3 springArm(korrin::physics::Physics& physics, rl::Vector3 from, rl::Vector3 to,
                      korrin::Entity exclude) {
  return springArm(
      [&](rl::Vector3 f, rl::Vector3 d) {
        auto [h, hit] = physics.SweepCapsuleExcluding(f, d, 0.2f, 0.4f, exclude);
        return std::pair<float, bool>{h.Distance, hit};
      },
      from, to);
}

float sideShift(const screens& sc, int width) {
  if (sc.top == screen::none || sc.top == screen::offerScreen || sc.top == screen::ledgerScreen || width <= 0)
    return 0;
  return std::min(sc.panelRight, 0.6f);
}

bool armedScreen(screen top) {
  return top == screen::none || top == screen::mapScreen || top == screen::offerScreen ||
         top == screen::ledgerScreen;
}

std::pair<shot, float> chooseShot(const screens& sc, const orbit& o) {
  // The wardrobe is checked first, so it wins even with the title at the bottom.
  if (sc.top == screen::wardrobeScreen) return {front, 5};
  if (sc.bottom == screen::titleScreen) return {orbiting(sc.titleTime), 5};
  return {o.shot(), 12};
}

placed placeCamera(rl::Vector3 pos, const shot& s, float shift, float fovy, float aspect, float k,
                   rl::Vector3 translation, rl::Vector3& aimAt, bool& aimSet, bool armed,
                   const sweepFn& sweep) {
  auto [eye, look] = frame(pos + s.offset, pos + s.look, shift, fovy, aspect);
  // On the first call the smoothed point starts at the target itself rather than easing in from
  // the origin.
  if (!aimSet) {
    aimAt = look;
    aimSet = true;
  }
  aimAt = aimAt + (look - aimAt) * k;
  placed out;
  // The eye eases from where the camera now stands, so a camera found elsewhere still glides onto
  // the shot.
  out.eye = translation + (eye - translation) * k;
  out.pivot = aimAt;
  if (armed) {
    // The pivot is swept first, from the player to the smoothed look point, and then the eye from
    // that pivot, so neither ends up behind a wall seen from the player.
    out.pivot = springArm(sweep, pos, aimAt);
    out.eye = springArm(sweep, out.pivot, out.eye);
    // Keeps the eye at least 1.15 m above the ground under it; ground at 10 m gives 11.15 m. This
    // runs after the arm, so it can lift an eye that the arm pulled low.
    const float floor = (groundHeight(out.eye.x, out.eye.z) - 0.05f) + 1.2f;
    if (floor > out.eye.y) out.eye.y = floor;
  }
  return out;
}

void clock::InitParam(korrin::ecs::World& world) {
  time.InitParam(world);
  fixed.InitParam(world);
}

void steerCamera(
    korrin::Res<orbit>* o, korrin::StoreAccess* world, korrin::Res<korrin::input::Mouse>* mouse,
    korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
    korrin::Res<character::View>* view, walkers* players,
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Body>>* bodies,
    korrin::Res<korrin::Time>* time) {
  orbit& orb = *o->Get();
  const screen top = screensOf(**world).top;
  // The capture is recorded in the menu; a world without one (a test) captures nothing.
  menu* pages = (*world)->Resource<menu>();
  // held is false without a menu; holdCursor is told whether no page is on top.
  const bool held = pages != nullptr && holdCursor(*pages, top == screen::none);
  const auto* b = buttons->TryGet();
  const bool dragging =
      b != nullptr && (b->Pressed(rl::MOUSE_BUTTON_LEFT) || b->Pressed(rl::MOUSE_BUTTON_RIGHT));
  if (top == screen::none && (held || dragging)) {
    if (const auto* m = mouse->TryGet()) orb.turn(m->Delta.x, m->Delta.y);
  }
  bool moving = false, found = false;
  float heading = 0;
  // Seated players (on a bench or in a vehicle) are not in `players`: nothing recentres while seated.
  players->Each([&](korrin::Entity player, const character::Intent* intent) {
    moving = intent->Move.x != 0 || intent->Move.z != 0;
    bodies->Each([&](korrin::Entity body, const korrin::transform::Transform* tr) {
      // The body is found as a child of the player, and its rotation, not the player's, gives the
      // facing.
      if ((*world)->Parent(body) != player) return;
      const rl::Vector3 fwd = rl::Vector3RotateByQuaternion({0, 0, 1}, tr->Rotation);
      // atan2(x, z) measures from +z like yaw; facing +z gives 0.
      heading = std::atan2(fwd.x, fwd.z);
      found = true;
    });
  });
  if (top == screen::none && found) orb.recenter(heading, moving, time->Get()->DeltaSecs());
  // The forward is handed over every frame, pages open or not, so input always follows the current
  // orbit.
  if (auto* v = view->TryGet()) v->Forward = orb.forward();
}

void follow(korrin::Query2Where<const korrin::transform::Transform, const character::MotionSamples,
                                korrin::With<character::Player>>* players,
            korrin::Query2Where<korrin::transform::Transform, korrin::render::Camera3d>* cameras,
            korrin::StoreAccess* world, clock* clk, korrin::Res<korrin::window::Window>* window,
            korrin::Local<aiming>* aim, korrin::physics::Physics* physics, korrin::Res<orbit>* o) {
  // When Single reports no single player, no camera moves this frame.
  auto [player, tr, samples, ok] = players->Single();
  if (!ok) return;
  const screens sc = screensOf(**world);
  const orbit& orb = *o->Get();
  auto [s, rate] = chooseShot(sc, orb);
  const auto* win = window->TryGet();
  // Without a window the width and height are 0: sideShift returns 0, and height is clamped to 1
  // below, so the aspect is 0.
  const int width = win ? win->Width : 0, height = win ? win->Height : 0;
  const float shift = sideShift(sc, width);
  const float dt = clk->time.Get()->DeltaSecs();
  const float k = smoothing(rate, dt);
  const korrin::FixedTime* ft = clk->fixed.Get();
  // A zero fixed timestep skips Overstep, and the fraction is then 0.
  const float fraction = ft->Timestep.count() > 0 ? ft->Overstep() : 0;
  // Seated (in a vehicle too) the samples stop while the seat moves the root: `Position` then gives
  // the root where it stands, so the camera goes along with the vehicle.
  const rl::Vector3 pos = samples->Position(tr->Translation, fraction);
  // While driving, the arm ignores the vehicle instead of the player.
  const korrin::Entity exclude = orb.exclude.IsZero() ? player : orb.exclude;
  const sweepFn sweep = [&](rl::Vector3 f, rl::Vector3 d) {
    auto [h, hit] = physics->SweepCapsuleExcluding(f, d, 0.2f, 0.4f, exclude);
    return std::pair<float, bool>{h.Distance, hit};
  };
  // One aiming state serves all cameras, so with several of them they share a single smoothed look
  // point.
  aiming& a = *aim->Get();
  const bool armed = armedScreen(sc.top);
  cameras->Each([&](korrin::Entity e, korrin::transform::Transform* cam, korrin::render::Camera3d* c) {
    // A camera whose field of view is unset uses 45°.
    const float fovy = c->Fovy == 0 ? 45 : c->Fovy;
    const float aspect = float(width) / float(std::max(height, 1));
    // Moving the camera along with the player far across the world leaves the look point behind:
    // smoothed from there, the view would turn towards the old place and the spring arm would sweep
    // towards it, pulling the camera in. The look point goes along with the camera instead.
    if (a.set && a.camera == e) a.at = a.at + (cam->Translation - a.eye);
    placed p = placeCamera(pos, s, shift, fovy, aspect, k, cam->Translation, a.at, a.set, armed, sweep);
    cam->Translation = p.eye;
    a.camera = e;
    // Stored so that next frame any difference from cam->Translation shows a move made by
    // something else.
    a.eye = p.eye;
    cam->LookAt(p.pivot, up);
    // Written only when the resource exists; each camera overwrites it, so the last one visited
    // wins.
    if (auto* seen = (*world)->Resource<lookedAt>()) *seen = {p.pivot, true};
  });
}

void steerDriving(korrin::Res<orbit>* o, korrin::Res<menu>* pages, korrin::Res<vehicle::Driving>* driving,
                  korrin::Res<korrin::Time>* time) {
  orbit* view = o->TryGet();
  const vehicle::Driving* d = driving->TryGet();
  const korrin::Time* t = time->TryGet();
  // Any missing resource skips the step and leaves the orbit as it was.
  if (view == nullptr || d == nullptr || t == nullptr) return;
  const drivenView seen{d->Vehicle, d->Camera, d->Pose.Rotation, d->Speed};
  const menu* m = pages->TryGet();
  steerDrivingWith(*view, seen, m != nullptr && m->screen() != screen::none, t->DeltaSecs());
}

}  // namespace game

namespace game {

bool insideNearBody(rl::Vector3 eye, rl::Vector3 centre) {
  // The capsule's core segment runs between its two end spheres' centres.
  const float core = character::CapsuleHeight / 2 - character::CapsuleRadius;
  // Clamping the eye's height to that segment gives the nearest point on it. The distance to that
  // point minus the radius is the distance to the capsule's surface.
  const float y = std::clamp(eye.y, centre.y - core, centre.y + core);
  const float dx = eye.x - centre.x, dy = eye.y - y, dz = eye.z - centre.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) - character::CapsuleRadius < nearBody;
}

void hideNearBody(
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>>* players,
    korrin::Query2Where<const korrin::transform::Transform, const korrin::render::Camera3d>* cameras,
    korrin::Query0Where<korrin::With<character::Body>>* bodies, korrin::Hierarchy* hierarchy,
    korrin::Local<nearBodyState>* state, korrin::Commands* cmd) {
  nearBodyState& st = *state->Get();
  korrin::Entity body{};
  bool near = false;
  auto [player, tr, one] = players->Single();
  if (one) {
    bodies->Each([&](korrin::Entity e) {
      // The first Body whose parent is the player is taken; any later ones are ignored.
      if (body.IsZero() && hierarchy->Parent(e) == std::pair{player, true}) body = e;
    });
    // The active camera: the greatest order, the first among equals.
    const korrin::transform::Transform* eye = nullptr;
    std::int64_t order = 0;
    cameras->Each(
        [&](korrin::Entity, const korrin::transform::Transform* c, const korrin::render::Camera3d* cam) {
          if (eye == nullptr || cam->Order > order) {
            eye = c;
            order = cam->Order;
          }
        });
    // Without a body or a camera nothing counts as near, and any earlier hiding is undone below.
    near = !body.IsZero() && eye != nullptr && insideNearBody(eye->Translation, tr->Translation);
  }
  std::size_t parts = 0;
  if (near) {
    // Counts the body plus every descendant, so a garment put on or off while hidden changes the
    // count and forces a fresh mark.
    parts = 1;
    hierarchy->EachDescendant(body, [&](korrin::Entity) { ++parts; });
  }
  // Commands go out only on a change: the body hidden or shown, or parts dressed on or off meanwhile.
  if (st.body == body && (near ? st.parts == parts : st.body.IsZero())) return;
  auto mark = [&](korrin::Entity root, bool hide) {
    auto apply = [&](korrin::Entity e) {
      if (hide) {
        cmd->Entity(e).Insert(korrin::render::ShadowOnly{});
      } else {
        cmd->Entity(e).Remove<korrin::render::ShadowOnly>();
      }
    };
    apply(root);
    hierarchy->EachDescendant(root, apply);
  };
  // A body that died meanwhile took its marks along.
  if (!st.body.IsZero() && (st.body != body || !near) && bodies->Contains(st.body)) mark(st.body, false);
  // On a parts change the whole tree is marked again, which also covers new parts; nothing is
  // unmarked first because the body did not change.
  if (near) mark(body, true);
  // Away from the body the state is emptied, so no command goes out until the camera comes near
  // again.
  st = near ? nearBodyState{body, parts} : nearBodyState{};
}

}  // namespace game
