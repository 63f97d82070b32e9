// Vehicles hitting people: swept capsules before the step, contact events after it, and the
// characters near a moving vehicle's path stepped every fixed step.
#include <algorithm>
#include <cmath>

#include "character/health.h"
#include "korrin/platform/math.h"
#include "vehicle/plugin.h"

namespace vehicle {

rl::Vector3 impactCar::velocityAt(rl::Vector3 p) const {
  return velocity + rl::Vector3CrossProduct(angular, p - at);
}

void impactPeople::InitParam(korrin::ecs::World& w) {
  roots.InitParam(w);
  controllers.InitParam(w);
  health.InitParam(w);
  velocities.InitParam(w);
  seated.InitParam(w);
  knockDown.InitParam(w);
}

// Grades the hit with `rules.condition(hit.speed)`, where level 0 means no injury. A driver's note
// is queued as a deferred command, so the `Driving` and `Prompt` resources are read when commands
// apply. Level 2 shows the fatal text, and any other level shows the critical one.
void applyVehicleImpact(korrin::Commands& cmd, impactPeople& people, const ImpactRules& rules, Entity person,
                        const vehicleImpact& hit) {
  const int level = rules.condition(hit.speed);
  if (level == 0) return;
  // Compares the health state as an integer, so a person already at or past this level is left
  // alone and a weaker second hit changes nothing.
  if (auto [h, ok] = people.health.Get(person); ok && static_cast<int>(h->State) >= level) return;

  const Entity car = hit.vehicle;
  cmd.Queue([car, level](korrin::ecs::World& w) {
    Driving* d = w.Resource<Driving>();
    Prompt* p = w.Resource<Prompt>();
    if (d != nullptr && p != nullptr && d->Vehicle == car)
      p->note(level == 2 ? "Fatal vehicle impact" : "Character critically injured");
  });
  const character::Health health{static_cast<character::LifeState>(level), hit.speed, car};
  // Only characters with a controller are knocked down. They get 60 % of the car's velocity plus
  // an upward push of 0.15 × speed, capped at 3 m/s: 10 m/s gives 1.5, 30 m/s gives 3.
  if (people.controllers.Contains(person)) {
    const rl::Vector3 v = hit.velocity;
    const rl::Vector3 launch{0.6f * v.x, 0.6f * v.y + std::min(0.15f * hit.speed, 3.0f), 0.6f * v.z};
    // A `KnockDown` resource with a set `Fn` replaces the default `character::KnockDown`.
    if (const KnockDown* k = people.knockDown.TryGet(); k != nullptr && k->Fn)
      k->Fn(cmd, person, hit.at, health, launch);
    else
      character::KnockDown(cmd.Entity(person), hit.at, health, launch);
    return;
  }
  // Already down: the health alone; a harder second hit raises it without a new knock-down.
  cmd.Entity(person).Insert(health);
}

}  // namespace vehicle

namespace vehicle {

// Clears the impact memory first on every step, even when paused, so `impactContacts` only ever
// sees this step's cars and people; when paused no cars are recorded. Only dynamic bodies count as
// cars.
void runOver(korrin::Commands* cmd, MovingVehicles* vehicles, impactPeople* people, physics::Physics* ph,
             korrin::Res<ImpactRules>* rules, korrin::Res<impactMemory>* memory,
             korrin::Res<physics::Settings>* settings, korrin::Res<korrin::Time>* time) {
  impactMemory& mem = *memory->Get();
  mem.cars.clear();
  mem.people.clear();
  mem.hits.clear();
  if (const physics::Settings* ps = settings->TryGet(); ps != nullptr && ps->Paused) return;
  vehicles->Each([&](Entity e, const Drivable* d, const physics::RigidBody* rb,
                     const transform::Transform* tr, const physics::Velocity* v) {
    if (*rb != physics::Dynamic) return;
    mem.cars[e] = {tr->Translation, v->Linear, v->Angular, d->Driver, chassisRadius(d->Spec.get())};
  });
  if (mem.cars.empty()) return;
  const ImpactRules& r = *rules->Get();
  const float dt = time->Get()->DeltaSecs();

  // Dead and seated people are skipped. The others have their velocity recorded for
  // `impactContacts`: controller velocity first, else physics velocity, else zero. Only people
  // with a controller are swept.
  people->roots.Each([&](Entity person, const transform::Transform* ptr) {
    if (auto [h, ok] = people->health.Get(person); ok && h->State == character::LifeState::Dead) return;
    if (people->seated.Contains(person)) return;
    rl::Vector3 pv{};
    auto [cc, hasCc] = people->controllers.Get(person);
    if (hasCc) {
      pv = cc->Velocity;
    } else if (auto [vel, hasVel] = people->velocities.Get(person); hasVel) {
      pv = vel->Linear;
    }
    mem.people[person] = pv;
    if (!hasCc) return;
    const float radius = cc->Radius > 0 ? cc->Radius : 0.3f;
    // Keeps the capsule's height above its diameter, so a zero or small height still makes a valid
    // capsule.
    const float height = std::max(cc->Height, 2 * radius + 0.01f);
    const rl::Vector3 p = ptr->Translation;
    for (const auto& [car, c] : mem.cars) {
      if (person == c.driver) continue;
      const rl::Vector3 cv = c.velocityAt(p);
      // Both the car's speed at the person and the speed relative to the person must reach
      // `CriticalSpeed`.
      if (rl::Vector3Length(cv) < r.CriticalSpeed) continue;
      const rl::Vector3 rel = cv - pv;
      const float relLen = rl::Vector3Length(rel);
      if (relLen < r.CriticalSpeed) continue;
      // A cheap distance test before sweeping: half the height, plus the chassis radius, plus the
      // distance closed this step, plus 0.05 m.
      if (rl::Vector3Distance(p, c.at) > 0.5f * height + c.radius + dt * relLen + 0.05f) continue;
      // Sweeps the capsule backward along the relative motion for `dt` plus 0.04 m more. At 10 m/s
      // and `dt` 1/60 s that is about 0.0207 s, or 0.207 m. The start is lifted 0.025 m.
      const rl::Vector3 delta = -rel * (dt + 0.04f / std::max(relLen, 0.001f));
      auto [hit, ok] =
          ph->SweepCapsuleExcluding(p + rl::Vector3{0, 0.025f, 0}, delta, radius, height, person);
      // Only counts the sweep when the first thing it hits is this car.
      if (!ok || hit.Entity != car) continue;
      const float speed = std::max(0.0f, rl::Vector3DotProduct(hit.Normal, rel));
      if (r.condition(speed) == 0) continue;
      // Keeps one hit per person, the fastest over all cars, and applies it after the loop.
      if (auto it = mem.hits.find(person); it != mem.hits.end() && it->second.speed >= speed) continue;
      mem.hits[person] = {car, speed, cv, *ptr};
    }
  });
  for (const auto& [person, hit] : mem.hits) applyVehicleImpact(*cmd, *people, r, person, hit);
}

// Turns contacts that started this step into hits, using the memory `runOver` filled. When the car
// is `B` the normal is negated to match the car-first case. People not recorded by `runOver`
// (dead, seated) are skipped.
void impactContacts(korrin::EventReader<physics::CollisionStarted>* events, impactPeople* people,
                    korrin::Res<impactMemory>* memory, korrin::Res<ImpactRules>* rules,
                    korrin::Commands* cmd) {
  impactMemory& mem = *memory->Get();
  const ImpactRules& r = *rules->Get();
  for (const physics::CollisionStarted& ev : events->Read()) {
    Entity car, person;
    rl::Vector3 n;
    if (mem.cars.contains(ev.A)) {
      car = ev.A, person = ev.B, n = ev.Normal;
    } else if (mem.cars.contains(ev.B)) {
      car = ev.B, person = ev.A, n = -ev.Normal;
    } else {
      continue;
    }
    const impactCar& c = mem.cars.at(car);
    if (person == c.driver) continue;
    auto pv = mem.people.find(person);
    if (pv == mem.people.end()) continue;
    auto [ptr, isRoot] = people->roots.Get(person);
    if (!isRoot) continue;
    const rl::Vector3 cv = c.velocityAt(ev.Point);
    if (rl::Vector3Length(cv) < r.CriticalSpeed) continue;
    const float speed = std::max(0.0f, rl::Vector3DotProduct(n, cv - pv->second));
    applyVehicleImpact(*cmd, *people, r, person, {car, speed, cv, *ptr});
  }
}

// Tests the distance from `p` to the segment the car covers over `Every + 1` steps, with a
// negative `dt` treated as 0. For example, `Every` 3 at `dt` 0.02 s gives 0.08 s, which is 1.6 m
// at 20 m/s. The reach adds 2 m to the larger of radius and half height, plus the chassis radius.
bool pedestrianInReach(const movingChassis& car, rl::Vector3 p, const physics::CharacterController& cc,
                       float dt) {
  const float horizon = static_cast<float>(cc.Every + 1) * std::max(dt, 0.0f);
  const rl::Vector3 d = car.velocity * horizon;
  const rl::Vector3 q = p - car.at;
  const float dd = rl::Vector3LengthSqr(d);
  const float t = dd == 0 ? 0 : std::clamp(rl::Vector3DotProduct(q, d) / dd, 0.0f, 1.0f);
  const float reach = std::max(cc.Radius, 0.5f * cc.Height) + car.radius + 2.0f;
  return rl::Vector3LengthSqr(q - d * t) <= reach * reach;
}

// Characters that step less often (`Every` > 1) and are within reach of any moving car are set to
// step every time. Their old value goes into `st.every`, and `restorePedestrianSteps` must run
// afterwards to put it back.
void preparePedestrians(
    korrin::Query2Where<physics::CharacterController, const transform::Transform>* characters,
    MovingVehicles* vehicles, korrin::Res<pedestrianPhysics>* state, korrin::Res<korrin::Time>* time) {
  pedestrianPhysics& st = *state->Get();
  st.cars.clear();
  vehicles->Each([&](Entity, const Drivable* d, const physics::RigidBody* rb, const transform::Transform* tr,
                     const physics::Velocity* v) {
    if (*rb == physics::Dynamic)
      st.cars.push_back({tr->Translation, v->Linear, chassisRadius(d->Spec.get())});
  });
  if (st.cars.empty()) return;
  const float dt = time->Get()->DeltaSecs();
  characters->Each([&](Entity e, physics::CharacterController* cc, const transform::Transform* tr) {
    if (cc->Every <= 1) return;
    for (const movingChassis& car : st.cars) {
      if (!pedestrianInReach(car, tr->Translation, *cc, dt)) continue;
      st.every[e] = cc->Every;
      cc->Every = 1;
      return;
    }
  });
}

void restorePedestrianSteps(korrin::Query1Where<physics::CharacterController>* characters,
                            korrin::Res<pedestrianPhysics>* state) {
  pedestrianPhysics& st = *state->Get();
  // Restores only entities that still have a controller. The map is then cleared, so the next step
  // starts empty.
  for (const auto& [e, every] : st.every)
    if (auto [cc, ok] = characters->Get(e); ok) cc->Every = every;
  st.every.clear();
}

}  // namespace vehicle
