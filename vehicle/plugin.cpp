/*
 * Spawns parked vehicles and runs them each frame: the driver's keys, getting in and out, the
 * presented pose, parking, tyre bodies and headlamps. The Update chain runs steer, offer, present
 * and tyres in that order. steer clears `Prompt` and gathers the frame's E presses into
 * `seatPresses`; offer then sees only the presses steer left. A vehicle is Static while parked:
 * offer makes it Dynamic, steer or a lost driver leaves it braked, and settle turns it Static
 * again. tyres adds or removes static wheel bodies as that flag changes, and present rewrites
 * `Driving` for the game every frame.
 */
#include "vehicle/plugin.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>

#include "character/plugin.h"
#include "character/seats.h"
#include "korrin/platform/math.h"

namespace vehicle {

namespace input = korrin::input;
using character::Anim;

// ---- Resources ----------------------------------------------------------------------------------

int ImpactRules::condition(float speed) const {
  // Lethal is tested first, so a speed past both limits reports 2. With the defaults, 9 m/s gives
  // 2, 5 m/s gives 1 and 2 m/s gives 0.
  if (speed >= LethalSpeed) return 2;
  if (speed >= CriticalSpeed) return 1;
  return 0;
}

void Prompt::note(std::string text) {
  Note = std::move(text);
  // noteLeft is in seconds; steer takes dt off it at the end of each frame, so the note shows for
  // about 2 s.
  noteLeft = 2;
}

std::string Prompt::Noting() const { return noteLeft > 0 ? Note : std::string(); }

// ---- Spawning -----------------------------------------------------------------------------------

void spawnHeadlamps(korrin::ChildBuilder& shell, const vehicle::Spec& spec) {
  // One child per mount, aimed along the shell's +Z and tipped down 0.1 per metre. `headlampLight`
  // starts each lamp dark until updateHeadlamps lights it.
  for (const HeadlampSpec& m : headlampMounts(spec)) {
    const rl::Vector3 at = vec(m.At);
    shell.Spawn(Headlamp{m.Radius},
                transform::FromTranslation(at).LookingAt(at + rl::Vector3{0, -0.1f, 1}, transform::Up),
                headlampLight());
  }
}

korrin::Result<korrin::EntityCommands> Spawn(korrin::Commands& cmd, const std::string& name,
                                             std::shared_ptr<const vehicle::Spec> spec,
                                             korrin::asset::Handle<korrin::render::Model> body,
                                             const WheelModels& wheelModel, const Look& look,
                                             rl::Vector3 position, rl::Quaternion rotation) {
  // A null spec is read as a default-constructed Spec, so the checks below run without
  // dereferencing null; `d.Spec` still stores the null pointer.
  const vehicle::Spec empty;
  const vehicle::Spec& s = spec ? *spec : empty;
  const auto& table = Handlings();
  // Both failures return before `cmd.Spawn`, so a bad spec queues nothing.
  auto row = table.find(s.Handling);
  if (row == table.end())
    return korrin::Fail(korrin::Error(
        fmt::format("vehicle {}: no handling {}", korrin::Printable(name), korrin::Quote(s.Handling))));
  if (s.Wheels.empty() || s.Chassis.empty() || s.Seats.empty())
    return korrin::Fail(
        korrin::Error(fmt::format("vehicle {} needs wheels, a chassis and a seat", korrin::Printable(name))));

  const transform::Transform pose{position, rotation, {1, 1, 1}};
  // The same centre of mass feeds the hull and `build`, so the collision body and the physics
  // vehicle agree.
  const rl::Vector3 com = centerOfMass(s);
  Drivable d;
  d.Name = name;
  d.Spec = spec;
  d.Handling = row->second;
  d.Home = pose;
  physics::VehicleInput in;
  // A new vehicle holds its handbrake fully on, the fourth value of the input that steer writes.
  in.HandBrake = 1;
  // The root starts Static (parked); offer switches it to Dynamic when someone gets in.
  korrin::EntityCommands root = cmd.Spawn(
      korrin::C(std::move(d)), korrin::C(pose), korrin::C(physics::Static),
      korrin::C(physics::ConvexHull(corners(s)).WithCenterOfMass(com)),
      korrin::C(physics::Mass{row->second.Mass}), korrin::C(physics::ContinuousCollision{}),
      korrin::C(physics::Material{0.4f, 0}), korrin::C(build(s, row->second, com)), korrin::C(in),
      korrin::C(physics::VehicleState{}), korrin::C(physics::Velocity{}), korrin::C(physics::Interpolated{}));
  root.WithChildren([&](korrin::ChildBuilder& kids) {
    // The shell starts at zero offset; present rewrites its transform every frame to the
    // interpolated offset.
    korrin::EntityCommands shell = kids.Spawn(Shell{}, transform::FromTranslation({0, 0, 0}));
    // Without `look`, the children get no model components.
    if (look) look(shell, body);
    shell.WithChildren([&](korrin::ChildBuilder& parts) {
      spawnHeadlamps(parts, s);
      for (std::size_t i = 0; i < s.Wheels.size(); ++i) {
        // The WheelOf index is the wheel's position in `s.Wheels`, which present uses to pick that
        // wheel's entry in VehicleState.
        korrin::EntityCommands w = parts.Spawn(WheelOf{static_cast<int>(i)}, parkedWheel(s.Wheels[i]));
        // Without a `wheelModel` function, an empty model handle is passed to `look`.
        if (look)
          look(w,
               wheelModel ? wheelModel(s.Wheels[i].Piece) : korrin::asset::Handle<korrin::render::Model>{});
      }
    });
  });
  return root;
}

// ---- Driving ------------------------------------------------------------------------------------

std::pair<float, float> throttle(float t, float v, float top) {
  // Pushing against motion faster than 1.5 m/s brakes instead: t=1 at v=-3 gives {0,1}.
  if ((t > 0 && v < -1.5f) || (t < 0 && v > 1.5f)) return {0, 1};
  // Past the cap the car coasts: t=1 at v=21 with top=20 gives {0,0}; a top of 0 disables the
  // forward cap, and reverse is capped at 9 m/s.
  if ((t > 0 && top > 0 && v > top) || (t < 0 && v < -9)) return {0, 0};
  return {t, 0};
}

float steerTarget(float r, float v, float fade) {
  // Steering fades with speed: with fade=10 at v=20, r becomes r/3. A fade of 0 or less leaves
  // full lock.
  if (fade > 0) r = r / (std::fabs(v) / fade + 1);
  return r;
}

float steerToward(float steer, float target, float dt) {
  // Returning to centre or reversing is quicker than steering out.
  const float rate = (target == 0 || target * steer < 0 ? 4.0f : 2.5f) * dt;
  // Snapping once within one step lands exactly on the target without overshooting it.
  if (std::fabs(target - steer) <= rate) return target;
  return steer + (target > steer ? rate : -rate);
}

namespace {

struct KeyState {
  // Null when no keyboard resource exists; every query then reads as not held, with zero presses.
  input::ButtonInput<input::Key>* k = nullptr;
  bool held(input::Key a) const { return k != nullptr && k->Pressed(a); }
  bool held(input::Key a, input::Key b) const { return held(a) || held(b); }
  // How often a was pressed this frame.
  int presses(input::Key a) const { return k != nullptr ? k->Presses(a) : 0; }
};

bool controlsEnabled(korrin::Res<character::Controls>* controls) {
  const character::Controls* c = controls->TryGet();
  // A missing Controls resource counts as enabled.
  return c == nullptr || c->Enabled;
}

// How far across the seat of a free vehicle lies from feet, or nothing when it is out of reach
// (2.5 m across, 1 m below to 2 m above) or the vehicle is driven or has no seat.
std::optional<float> seatReach(const Drivable& d, const transform::Transform& tr, rl::Vector3 feet) {
  // Only `Seats[0]` is ever used for getting in.
  if (d.Driver != Entity{} || !d.Spec || d.Spec->Seats.empty()) return std::nullopt;
  const rl::Vector3 s = seatPose(tr, d.Spec->Seats[0]).Translation;
  const float dy = s.y - feet.y;
  if (dy < -1 || dy > 2) return std::nullopt;
  // Only the horizontal distance counts: a seat at (1, 0.5, 1) from feet at the origin is about
  // 1.41 m away, inside reach.
  const float dist = std::sqrt((s.x - feet.x) * (s.x - feet.x) + (s.z - feet.z) * (s.z - feet.z));
  if (dist >= 2.5f) return std::nullopt;
  return dist;
}

}  // namespace

void steer(SteerVehicles* vehicles, SeatedQ* seated, physics::Physics* ph, Keys* keys,
           korrin::Res<seatPresses>* presses, korrin::Res<character::Controls>* controls,
           korrin::Res<korrin::Time>* time, korrin::Res<Prompt>* prompt, korrin::Commands* cmd) {
  const float dt = time->Get()->DeltaSecs();
  Prompt& pr = *prompt->Get();
  // steer runs first in the chain, so the prompt starts empty and later systems add to it.
  pr.Key.clear();
  pr.Text.clear();
  const KeyState k{keys->TryGet()};
  const bool enabled = controlsEnabled(controls);
  // The presses left from earlier frames act first; what nothing acts on this frame is spent.
  seatPresses& seat = *presses->Get();
  // Carried presses come first: 1 waiting plus 2 new gives now=3.
  seat.now = seat.waiting + k.presses(rl::KEY_E);
  // Only a successful get-in or get-out writes `waiting` again, so any press left unacted is gone
  // by the next frame.
  seat.waiting = 0;
  std::optional<rl::Vector3> stood;  // where the driver gets out this frame

  vehicles->Each([&](Entity e, Drivable* d, physics::VehicleInput* in, physics::VehicleState* st,
                     transform::Transform* tr, physics::Velocity* vel) {
    if (d->Driver == Entity{}) return;
    // The driver is no longer seated: the vehicle is released with no throttle and the handbrake
    // on, and settle parks it later.
    if (!seated->Contains(d->Driver)) {
      d->Driver = {};
      *in = {0, 0, 0, 1};
      return;
    }
    // With controls disabled, the last input written stays in force.
    if (!enabled) return;
    const float v = st->Speed;
    float t = 0;
    // Reverse wins when both S/Down and W/Up are held.
    if (k.held(rl::KEY_S, rl::KEY_DOWN))
      t = -1;
    else if (k.held(rl::KEY_W, rl::KEY_UP))
      t = 1;
    const auto [forward, brake] = throttle(t, v, d->Handling.Top);
    // Right minus left: holding both gives 0.
    const float r =
        (k.held(rl::KEY_D, rl::KEY_RIGHT) ? 1.0f : 0.0f) - (k.held(rl::KEY_A, rl::KEY_LEFT) ? 1.0f : 0.0f);
    d->steer = steerToward(d->steer, steerTarget(r, v, d->Handling.SteerFade), dt);
    *in = {forward, d->steer, brake, k.held(rl::KEY_SPACE) ? 1.0f : 0.0f};

    const rl::Vector3 up = rl::Vector3RotateByQuaternion({0, 1, 0}, tr->Rotation);
    // An up vector with y under 0.35 counts as tipped over.
    if (up.y < 0.35f) {
      d->upset += dt;
    } else {
      d->upset = 0;
      d->righting = 0;
    }
    // After 1 s tipped the R prompt shows. Holding R for 1 s lifts the car 1.5 m, keeps only its
    // yaw and stops it; releasing R restarts the count.
    if (d->upset > 1.0f) {
      pr.Key = "R";
      pr.Text = "Hold to right the " + d->Name;
      d->righting = k.held(rl::KEY_R) ? d->righting + dt : 0;
      if (d->righting >= 1.0f) {
        tr->Translation.y += 1.5f;
        tr->Rotation = rl::QuaternionFromAxisAngle(transform::Up, yawOf(tr->Rotation));
        *vel = {};
        d->upset = 0;
        d->righting = 0;
      }
    }
    // A vehicle that falls below y=-40 goes back to its spawn pose 1 m up, stopped.
    if (tr->Translation.y < -40) {
      tr->Translation = d->Home.Translation + rl::Vector3{0, 1, 0};
      tr->Rotation = d->Home.Rotation;
      *vel = {};
    }
    // The righting prompt takes precedence; the 4 m/s limit matches the get-out check below.
    if (pr.Key.empty() && std::fabs(v) <= 4) {
      pr.Key = "E";
      pr.Text = "Get out";
    }
    if (seat.now == 0) return;
    // Each press that cannot get out is spent, as it would be a frame apart.
    const int pressed = std::exchange(seat.now, 0);
    // Too fast: every remaining press of this frame is spent, and a note shows.
    if (std::fabs(v) > 4) {
      pr.note("Slow down to get out");
      return;
    }
    if (d->Spec && !d->Spec->Seats.empty()) {
      // Exits are tried in order. Each is probed by a ray from 1.5 m above the exit, 4 m down,
      // ignoring the vehicle; an exit is rejected on steep ground (normal y under 0.6) or if a 0.3
      // m by 1.8 m capsule overlaps something there.
      for (const Vec3& exit : d->Spec->Seats[0].Exits) {
        const rl::Vector3 p = tr->Translation + rl::Vector3RotateByQuaternion(vec(exit), tr->Rotation);
        auto [hit, ok] = ph->CastRayExcluding(p + rl::Vector3{0, 1.5f, 0}, {0, -1, 0}, 4, e);
        if (!ok || hit.Normal.y < 0.6f) continue;
        if (ph->OverlapCapsuleExcluding(hit.Point + rl::Vector3{0, 0.92f, 0}, 0.3f, 1.8f, e)) continue;
        character::Stand(*cmd, d->Driver, hit.Point, yawOf(tr->Rotation));
        // Standing lands at the frame's end: the frame's other presses act from the next.
        seat.waiting = pressed - 1;
        stood = hit.Point;
        d->Driver = {};
        d->still = 0;
        d->steer = 0;
        *in = {0, 0, 1, 1};
        return;
      }
    }
    // Reached when every exit failed or the spec has no seat.
    pr.note("No room to get out here");
  });
  // The vehicle just left now has no driver, so it too can be offered.
  if (stood) {
    // The frame shows the driver standing: E next gets into the nearest free vehicle, if any.
    pr.Key.clear();
    pr.Text.clear();
    float best = 0;
    vehicles->Each([&](Entity, Drivable* d, physics::VehicleInput*, physics::VehicleState*,
                       transform::Transform* tr, physics::Velocity*) {
      const std::optional<float> reach = seatReach(*d, *tr, *stood);
      // The first vehicle in reach sets `best`; after that only a strictly nearer one replaces it.
      if (!reach || (!pr.Key.empty() && *reach >= best)) return;
      best = *reach;
      pr.Key = "E";
      pr.Text = "Drive the " + d->Name;
    });
  }
  // This is the only place `noteLeft` runs down.
  if (pr.noteLeft > 0) pr.noteLeft -= dt;
}

void offer(Players* players, ParkedVehicles* vehicles, korrin::Res<seatPresses>* presses,
           korrin::Res<character::Controls>* controls, korrin::Res<Prompt>* prompt,
           korrin::Res<Driving>* driving, korrin::Res<physics::Settings>* settings, korrin::Commands* cmd) {
  auto [player, intent, cc, trav, ptr, one] = players->Single();
  // Getting in needs exactly one player, who is grounded and idle, with controls enabled.
  if (!one || !cc->Grounded || trav->Mode != Anim::Idle || !controlsEnabled(controls)) return;
  if (const physics::Settings* s = settings->TryGet(); s != nullptr && s->Paused) return;
  // Feet sit half the controller's height below its centre.
  const rl::Vector3 feet = ptr->Translation - rl::Vector3{0, cc->Height * 0.5f, 0};

  Entity best{};
  // Starting at 2.5 matches seatReach's limit; ties keep the vehicle found first.
  float bestD = 2.5f;
  vehicles->Each([&](Entity e, Drivable* d, physics::RigidBody*, const transform::Transform* tr) {
    const std::optional<float> reach = seatReach(*d, *tr, feet);
    if (reach && *reach < bestD) {
      bestD = *reach;
      best = e;
    }
  });
  if (best == Entity{}) return;
  auto [d, rb, tr, ok] = vehicles->Get(best);
  Prompt& pr = *prompt->Get();
  pr.Key = "E";
  pr.Text = "Drive the " + d->Name;
  seatPresses& e = *presses->Get();
  // Without a press, only the prompt is shown.
  if (e.now == 0) return;
  // Sitting lands at the frame's end: the frame's other presses act from the next, and the frame
  // shows the player seated, where E gets out.
  e.waiting = std::exchange(e.now, 0) - 1;
  pr.Text = "Get out";

  intent->Act = Anim::Idle;
  // `Seats[0]` exists, because seatReach returns nothing for a vehicle without seats.
  const SeatSpec& seat = d->Spec->Seats[0];
  character::Seated s;
  s.Seat = best;
  s.Pose = seatPose(*tr, seat);
  s.Anim = seatAnim(seat, d->Handling);
  s.Hidden = seat.Pose == "inside";
  s.Hands = reach(seat, seat.Grips);
  s.Feet = reach(seat, seat.Pegs);
  character::Sit(*cmd, player, std::move(s));
  d->Driver = player;
  d->still = 0;
  d->upset = 0;
  d->righting = 0;
  *rb = physics::Dynamic;
  driving->Get()->Vehicle = best;
}

// ---- Presentation, parking, tyres ---------------------------------------------------------------

void present(PresentVehicles* vehicles, Shells* shells, WheelModelsQ* wheels, SeatedQ* seated,
             korrin::Res<character::Family>* family, korrin::Res<korrin::FixedTime>* fixed,
             korrin::Res<Driving>* driving, korrin::Res<physics::Settings>* settings) {
  const physics::Settings* ps = settings->TryGet();
  const korrin::FixedTime* ft = fixed->TryGet();
  // While paused, alpha is 1 (the latest pose); otherwise it is the fixed-step overstep, or 0
  // without FixedTime.
  const float alpha = (ps != nullptr && ps->Paused) ? 1.0f : (ft != nullptr ? ft->Overstep() : 0.0f);
  Driving& drv = *driving->Get();
  // Cleared every frame and set again only below for a vehicle with a driver; if several have
  // drivers, the last one visited wins.
  drv.Vehicle = {};
  const character::Family* fam = family->TryGet();

  vehicles->Each([&](Entity e, const Drivable* d, const transform::Transform* tr,
                     const physics::RigidBody* rb, const physics::Interpolated* interp,
                     const physics::VehicleState* st) {
    const bool dynamic = *rb == physics::Dynamic;
    // Until a fixed step has recorded a pose the blend holds zeros: the root's own pose is the truth.
    const transform::Transform pose = dynamic && interp->ready ? interp->At(alpha) : *tr;
    if (fam != nullptr) {
      const rl::Quaternion inv = rl::QuaternionInvert(tr->Rotation);
      fam->EachChild(e, [&](Entity c) {
        auto [shellTr, isShell] = shells->Get(c);
        if (!isShell) return;
        // The shell's offset is the interpolated pose expressed in the root's current frame, so
        // the shell's world pose equals the interpolated pose.
        shellTr->Translation = rl::Vector3RotateByQuaternion(pose.Translation - tr->Translation, inv);
        shellTr->Rotation = rl::QuaternionMultiply(inv, pose.Rotation);
        // Wheel models move only on dynamic vehicles with wheel states; parked ones keep their
        // last transform.
        if (!dynamic || st->Wheels.empty()) return;
        fam->EachChild(c, [&](Entity w) {
          auto [of, wtr, isWheel] = wheels->Get(w);
          // Indexes outside the state's wheel list are skipped.
          if (!isWheel || of->Index < 0 || of->Index >= static_cast<int>(st->Wheels.size())) return;
          *wtr = st->Wheels[static_cast<std::size_t>(of->Index)].Transform;
        });
      });
    }
    if (d->Driver == Entity{}) return;
    if (auto [s, ok] = seated->Get(d->Driver); ok && s->Seat == e && d->Spec && !d->Spec->Seats.empty())
      s->Pose = seatPose(pose, d->Spec->Seats[0]);
    drv.Vehicle = e;
    drv.Name = d->Name;
    drv.Pose = pose;
    // Without a spec, the chase camera sits 4.5 m back.
    drv.Camera = d->Spec ? chaseDistance(*d->Spec) : 4.5f;
    drv.Speed = st->Speed;
    drv.Gear = st->Gear;
    // updateHeadlamps, which runs in PostUpdate, overwrites this with the real value.
    drv.Headlamps = false;
  });
}

void settle(SettleVehicles* vehicles, korrin::Res<Ground>* ground, korrin::Res<physics::Settings>* settings,
            korrin::Res<korrin::Time>* time) {
  // While paused, the stillness timers do not advance.
  if (const physics::Settings* ps = settings->TryGet(); ps != nullptr && ps->Paused) return;
  const float dt = time->Get()->DeltaSecs();
  const Ground* g = ground->TryGet();
  // No Ground resource, or no Covered function, means covered everywhere.
  auto covered = [g](float x, float z) { return g == nullptr || !g->Covered || g->Covered(x, z); };
  vehicles->Each([&](Entity, Drivable* d, physics::RigidBody* rb, physics::VehicleInput* in,
                     const physics::VehicleState* st, const transform::Transform* tr) {
    // Only driverless, dynamic vehicles are settled.
    if (d->Driver != Entity{} || *rb != physics::Dynamic) return;
    *in = {0, 0, 1, 1};
    // The timer counts while speed stays under 0.3 m/s and restarts above it.
    d->still = std::fabs(st->Speed) < 0.3f ? d->still + dt : 0;
    // Parks after 1.5 s still, or at once when the ground under it is not covered.
    if (d->still > 1.5f || !covered(tr->Translation.x, tr->Translation.z)) {
      *rb = physics::Static;
      d->still = 0;
    }
  });
}

void tyres(TyreVehicles* vehicles, korrin::Query1Where<Tyre>* tyreBodies, korrin::Commands* cmd) {
  vehicles->Each([&](Entity e, Drivable* d, const physics::RigidBody* rb, const transform::Transform* tr,
                     const physics::VehicleState* st) {
    const bool parked = *rb == physics::Static;
    // `tyred` ensures tyres are spawned once per parking.
    if (parked && !d->tyred) {
      // The tyre pose is the vehicle's rotation turned a quarter turn about its local Z axis.
      const rl::Quaternion rot = rl::QuaternionMultiply(
          tr->Rotation, rl::QuaternionFromAxisAngle({0, 0, 1}, std::numbers::pi_v<float> / 2));
      if (d->Spec) {
        for (std::size_t i = 0; i < d->Spec->Wheels.size(); ++i) {
          const WheelSpec& w = d->Spec->Wheels[i];
          // Uses the wheel's last simulated position when there is one; a never-driven vehicle has
          // no wheel states and uses the spec's mount.
          const rl::Vector3 local = i < st->Wheels.size() ? st->Wheels[i].Transform.Translation : vec(w.At);
          // Each tyre is a top-level static cylinder holding its vehicle's entity.
          cmd->Spawn(
              Tyre{e},
              transform::Transform{
                  tr->Translation + rl::Vector3RotateByQuaternion(local, tr->Rotation), rot, {1, 1, 1}},
              physics::Static, physics::Cylinder(w.Radius, w.Width));
        }
      }
      d->tyred = true;
    } else if (!parked && d->tyred) {
      // Every tyre body is scanned; the ones naming this vehicle are despawned.
      tyreBodies->Each([&](Entity t, Tyre* of) {
        if (of->Of == e) cmd->Despawn(t);
      });
      d->tyred = false;
    }
  });
}

// ---- Headlamps ----------------------------------------------------------------------------------

shading::SpotLight headlampLight() {
  shading::SpotLight l;
  l.Color = headlampColor;
  l.Intensity = 5;
  l.Range = 55;
  l.Inner = 16;
  l.Outer = 28;
  // Dark at spawn; updateHeadlamps decides each frame.
  l.Enabled = false;
  l.Priority = 0;
  return l;
}

std::pair<headlampMode, bool> headlampState(headlampMode mode, bool night, bool driven) {
  // Forcing the lamps off lasts only while someone drives; forced on outlasts the driver.
  if (!driven && mode == headlampsOff) mode = headlampsAutomatic;
  switch (mode) {
    case headlampsOn:
      return {mode, true};
    case headlampsAutomatic:
      return {mode, night && driven};
    // Reached only by forced off while driven, which stays unlit.
    default:
      return {mode, false};
  }
}

void toggleHeadlamps(Drivable& d) {
  // The mode is set to match the new state, so headlampState keeps it on the next frame.
  d.lightsMode = d.Headlamps ? headlampsOff : headlampsOn;
  d.Headlamps = !d.Headlamps;
}

std::array<lampSphere, 2> lampSpheres(const Headlamp& lamp, const shading::SpotLight& light,
                                      const transform::GlobalTransform& pose) {
  // A lamp with no positive radius is drawn at 0.06 m.
  const float r = lamp.Radius > 0 ? lamp.Radius : 0.06f;
  const rl::Vector3 p = pose.Translation();
  const rl::Vector3 f = pose.Forward();
  const rl::Color lens = light.Enabled ? headlampColor : rl::Color{45, 45, 40, 255};
  // The housing sits r behind the lens and is 1.3 times larger, so it shows as a dark rim.
  return {lampSphere{p - f * r, 1.3f * r, rl::Color{25, 25, 23, 255}}, lampSphere{p, r, lens}};
}

void updateHeadlamps(korrin::Query1Where<Drivable>* vehicles, HeadlampLights* lamps,
                     korrin::Hierarchy* hierarchy, korrin::Res<LightCycle>* cycle, Keys* keys,
                     korrin::Res<character::Controls>* controls, korrin::Res<Driving>* driving) {
  const LightCycle* lc = cycle->TryGet();
  // Without a LightCycle resource it is always day.
  const bool night = lc != nullptr && lc->Night;
  Driving* drv = driving->TryGet();
  const Entity driven = drv != nullptr ? drv->Vehicle : Entity{};
  const KeyState k{keys->TryGet()};
  // Each press toggles, as presses a frame apart would.
  const int flips = controlsEnabled(controls) ? k.presses(rl::KEY_H) : 0;

  vehicles->Each([&](Entity e, Drivable* d) {
    // Every vehicle's state is recomputed before the driven one's toggles. At night, a driven
    // automatic vehicle is lit; one H sets mode off and unlit.
    std::tie(d->lightsMode, d->Headlamps) = headlampState(d->lightsMode, night, d->Driver != Entity{});
    // Only the driven vehicle reacts to H.
    if (e != driven || driven == Entity{}) return;
    for (int i = 0; i < flips; ++i) toggleHeadlamps(*d);
    // `drv` is not null here, because `driven` is non-zero only when Driving exists.
    drv->Headlamps = d->Headlamps;
  });

  lamps->Each([&](Entity e, Headlamp*, shading::SpotLight* l) {
    // Each lamp is dark by default; it lights only when it sits under a shell whose parent is a
    // Drivable.
    l->Enabled = false;
    l->Priority = 0;
    auto [shell, hasShell] = hierarchy->Parent(e);
    if (!hasShell) return;
    auto [root, hasRoot] = hierarchy->Parent(shell);
    if (!hasRoot) return;
    auto [d, isVehicle] = vehicles->Get(root);
    if (!isVehicle) return;
    l->Enabled = d->Headlamps;
    // The driven vehicle's lamps get priority 1.
    if (root == driven && driven != Entity{}) l->Priority = 1;
  });
}

void drawHeadlamps(DrawnHeadlamps* lamps, Cameras3d* cameras, korrin::Res<korrin::window::Window>* window,
                   korrin::Hierarchy* hierarchy, korrin::Query1Where<korrin::render::Hidden>* hidden,
                   korrin::Query1Where<korrin::render::ShadowOnly>* shadowOnly) {
  // Without a window, nothing is drawn.
  if (window->TryGet() == nullptr) return;
  auto [cam, camera, camPose, one] = cameras->Single();
  // Drawing needs exactly one 3D camera.
  if (!one) return;
  const rl::Vector3 eye = camPose->Translation();
  lamps->Each([&](Entity e, Headlamp* lamp, shading::SpotLight* light, transform::GlobalTransform* pose) {
    // The game culls a vehicle by marking its shell; its lamps go with it.
    auto [shell, hasShell] = hierarchy->Parent(e);
    if (!hasShell || hidden->Contains(shell) || shadowOnly->Contains(shell)) return;
    // Lamps more than 150 m from the camera are not drawn.
    if (rl::Vector3Distance(pose->Translation(), eye) > 150) return;
    for (const lampSphere& s : lampSpheres(*lamp, *light, *pose)) rl::DrawSphere(s.at, s.radius, s.color);
  });
}

// ---- Plugin -------------------------------------------------------------------------------------

void Plugin::Build(korrin::App& app) {
  init();
  // InsertResource sets these outright; InitResource on the next line keeps a copy the game
  // inserted first.
  app.InsertResource(Prompt{}, Driving{}, LightCycle{}, pedestrianPhysics{}, seatPresses{});
  app.InitResource(ImpactRules{}, KnockDown{});
  app.InsertResource(impactMemory{});
  // The order matters: steer clears the prompt and takes the presses before offer; present runs
  // after both, so `Driving` reflects a get-in in the same frame.
  app.AddSystems(korrin::Update, korrin::Chain(korrin::FnN<9, &steer>(), korrin::Fn8<&offer>(),
                                               korrin::Fn8<&present>(), korrin::Fn3<&tyres>())
                                     .After(korrin::SystemSet(character::Input))
                                     .Before(korrin::SystemSet(character::Act)));
  app.AddSystems(korrin::FixedUpdate, korrin::Fn4<&settle>());
  // runOver runs before physics preparation; pedestrian steps are widened between Prepare and Step
  // and restored after Writeback.
  app.AddSystems(korrin::FixedPostUpdate, korrin::Fn8<&runOver>().Before(korrin::SystemSet(physics::Prepare)),
                 korrin::Fn4<&preparePedestrians>()
                     .After(korrin::SystemSet(physics::Prepare))
                     .Before(korrin::SystemSet(physics::Step)),
                 korrin::Fn2<&restorePedestrianSteps>().After(korrin::SystemSet(physics::Writeback)),
                 korrin::Fn5<&impactContacts>().After(korrin::SystemSet(physics::Writeback)));
  // Runs before transform propagation, in PostUpdate.
  app.AddSystems(korrin::PostUpdate,
                 korrin::Fn7<&updateHeadlamps>().Before(korrin::SystemSet(transform::Propagate)));
  app.AddSystems(korrin::Render, korrin::Fn6<&drawHeadlamps>().InSet(korrin::render::Draw3D));
}

}  // namespace vehicle
