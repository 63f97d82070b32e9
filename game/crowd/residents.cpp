// The residents: their records, their bodies by distance and rank, and their wandering.
#include "game/crowd/residents.h"

#include <algorithm>
#include <cmath>

#include "character/health.h"
#include "character/plugin.h"
#include "game/env/scatter.h"
#include "game/env/streaming.h"
#include "world/budget.h"

// The layout's budget of bodies leaves room for these: the scattered props' pool (two bodies a prop),
// the residents' bodies, the player's and the ground's collider chunks.
static_assert(std::size_t(game::scatterSlots) * game::scatterItems * 2 +
                  std::size_t(game::residentKeepRanks) + 1 + std::size_t(game::terrainBodies) <=
              world::budget::OtherBodies);

namespace game {

namespace tf = korrin::transform;

namespace {

// Sorts a NaN distance first, so the order is strict and weak even then.
bool nearer(const rankedResident& a, const rankedResident& b) {
  // A NaN distance sorts before every number and two NaNs count as equal, so `std::sort` keeps a
  // strict weak order even when a distance is NaN; all other distances sort ascending.
  if (std::isnan(a.far)) return !std::isnan(b.far);
  return !std::isnan(b.far) && a.far < b.far;
}

bool healthy(const character::Health& h) { return h.State == character::LifeState::Healthy; }

}  // namespace

// Called by `moveResidents` for residents without a body and by `steerResidents` for those with
// one, so each resident's wandering advances from only one place per frame.
void resident::think(int index, float dt, const std::function<bool(rl::Vector3)>& ok) {
  left -= dt;
  if (left > 0) return;
  ++step;
  // The wait depends only on the index: index 7 waits 4 + 7 % 5 = 6 s.
  left = static_cast<float>(4 + index % 5);
  // The angle moves on by three times the constant per pick and is offset by the index, so
  // neighbouring residents do not pick the same points.
  const double angle = (3.0 * step + index) * 2.399963229728653;
  const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
  const rl::Vector3 candidate{home.x + c * 1.5f, home.y, home.z + s * 1.5f};
  // A refused candidate still uses up the pick: `step` and `left` have already moved on, the old
  // target stays, and the next try comes only after the new wait.
  if (ok && !ok(candidate)) return;
  target = candidate;
}

void residents::add(const resident& r) { list.push_back(r); }

// The new generation makes `embodyResidents` despawn every body whose `residentOf` carries the old
// one.
void residents::clear() {
  list.clear();
  ++generation;
}

// A negative count empties the list, and a larger count never grows it; bodies whose index falls
// past the end are despawned by the range check in `embodyResidents`.
void residents::truncate(int n) {
  if (n < 0) n = 0;
  if (static_cast<std::size_t>(n) < list.size()) list.resize(static_cast<std::size_t>(n));
}

bool pageOpen(const pagesShown* p) { return p != nullptr && p->open(); }

void residentsPlugin::Build(korrin::App& app) {
  app.InsertResource(residents{});
  app.InitResource(pagesShown{});
  app.AddSystems(korrin::Update, korrin::Chain(korrin::Fn7<embodyResidents>(), korrin::Fn3<moveResidents>(),
                                               korrin::Fn5<steerResidents>())
                                     .InSet(residentsSet));
  app.ConfigureSets(korrin::Update, korrin::SystemSet(residentsSet).Before(character::Input));
}

void embodyResidents(korrin::Commands* cmd, korrin::Res<residents>* crowd,
                     korrin::Res<character::Roster>* roster, residentRoots* roots,
                     residentControllers* controllers, residentPlayers* players,
                     korrin::Res<pagesShown>* pages) {
  residents& r = *crowd->Get();
  // The body table is rebuilt from nothing every frame by scanning the roots, so a body that is
  // despawned elsewhere just leaves a zero entity.
  r.bodies.assign(r.list.size(), korrin::Entity{});
  roots->Each(
      [&](korrin::Entity e, const residentOf* of, const tf::Transform* t, const character::Health* h) {
        // A root is kept only if it has the current generation, an index in range, and is the
        // first to claim that index; a second root with the same index is despawned.
        const bool mine = of->generation == r.generation && of->index >= 0 &&
                          static_cast<std::size_t>(of->index) < r.list.size() &&
                          r.bodies[static_cast<std::size_t>(of->index)] == korrin::Entity{};
        if (!mine) {
          cmd->Despawn(e);
          return;
        }
        auto [cc, has] = controllers->Get(e);
        // The feet lie half the controller height below the root, or 0.3 m below it when there is
        // no controller.
        const float half = has ? 0.5f * cc->Height : 0.3f;
        resident& rec = r.list[static_cast<std::size_t>(of->index)];
        r.bodies[static_cast<std::size_t>(of->index)] = e;
        rec.feet = {t->Translation.x, t->Translation.y - half, t->Translation.z};
        rec.health = *h;
      });

  const character::Roster* ro = roster->TryGet();
  auto countBodies = [&] {
    return static_cast<int>(std::count_if(r.bodies.begin(), r.bodies.end(),
                                          [](korrin::Entity e) { return e != korrin::Entity{}; }));
  };
  // Without exactly one player, without a roster with skins, or while a page is open, no body is
  // given or taken; `near` just counts the bodies linked above.
  if (players->Count() != 1 || ro == nullptr || ro->Skins.empty() || pageOpen(pages->TryGet())) {
    r.near = countBodies();
    return;
  }
  rl::Vector3 player{};
  players->Each([&](korrin::Entity, const tf::Transform* t) { player = t->Translation; });

  r.order.clear();
  for (std::size_t i = 0; i < r.list.size(); ++i) {
    const rl::Vector3 f = r.list[i].feet;
    // Only the horizontal distance counts, worked out in double.
    const float d = static_cast<float>(std::hypot(static_cast<double>(f.x) - static_cast<double>(player.x),
                                                  static_cast<double>(f.z) - static_cast<double>(player.z)));
    // At 65 m or beyond the body goes at once and the resident is not ranked at all.
    if (d < residentKeepReach) {
      r.order.push_back({static_cast<int>(i), d});
    } else if (r.bodies[i] != korrin::Entity{}) {
      cmd->Despawn(r.bodies[i]);
      r.bodies[i] = korrin::Entity{};
    }
  }
  std::sort(r.order.begin(), r.order.end(), nearer);

  int near = 0, spawned = 0;
  for (std::size_t k = 0; k < r.order.size(); ++k) {
    const rankedResident ranked = r.order[k];
    const auto i = static_cast<std::size_t>(ranked.index);
    const korrin::Entity e = r.bodies[i];
    // The gaps between the spawn and keep limits (55 and 65 m, ranks 400 and 420) stop bodies
    // coming and going at the edge: a resident at rank 410 keeps its body but does not get a new
    // one.
    if (e != korrin::Entity{} && k < residentKeepRanks) {
      ++near;
    } else if (e != korrin::Entity{}) {
      cmd->Despawn(e);
      r.bodies[i] = korrin::Entity{};
    } else if (k < residentSpawnRanks && ranked.far < residentSpawnReach && spawned < residentSpawnBudget) {
      const resident& rec = r.list[i];
      // The body is placed 0.05 m above the recorded feet.
      korrin::EntityCommands root = ro->Spawn(*cmd, rec.skin, {rec.feet.x, rec.feet.y + 0.05f, rec.feet.z},
                                              rec.outfit, residentOf{ranked.index, r.generation});
      // A resident that was not healthy comes back lying down, 0.3 m up and turned a quarter turn
      // about x, with its stored health.
      if (!healthy(rec.health)) {
        // Lying on its back where it was left, as it was when its body went away.
        const tf::Transform lying = tf::FromXYZ(rec.feet.x, rec.feet.y + 0.3f, rec.feet.z)
                                        .WithRotation(rl::QuaternionFromAxisAngle({1, 0, 0}, -rl::PI / 2));
        character::KnockDown(root, lying, rec.health, {0, 0, 0});
      }
      // A body spawned this frame counts in `near` even though it is linked to its record only on
      // the next frame.
      ++near;
      ++spawned;
    }
  }
  r.near = near;
}

void moveResidents(korrin::Res<residents>* crowd, korrin::Res<korrin::Time>* time,
                   korrin::Res<pagesShown>* pages) {
  residents& r = *crowd->Get();
  if (pageOpen(pages->TryGet()) || r.list.empty()) return;
  // Each resident is visited once every eight frames, so it moves by eight frames' worth of time.
  const float dt8 = 8 * time->Get()->DeltaSecs();
  r.slice = (r.slice + 1) % 8;
  for (std::size_t i = static_cast<std::size_t>(r.slice); i < r.list.size(); i += 8) {
    // Residents with a body are walked by `steerResidents` instead; the size check guards a body
    // table that is shorter than the list.
    if (i < r.bodies.size() && r.bodies[i] != korrin::Entity{}) continue;
    resident& rec = r.list[i];
    if (!healthy(rec.health)) continue;
    // No `ok` here, so every target is taken.
    rec.think(static_cast<int>(i), dt8);
    const float dx = rec.target.x - rec.feet.x, dz = rec.target.z - rec.feet.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    if (dist > 0.25f) {
      // The step is capped at the remaining distance, so the feet never overshoot: at 60 fps `dt8`
      // is about 0.133 s, which gives a step of 0.16 m.
      const float f = std::min(1.2f * dt8 / dist, 1.0f);
      rec.feet.x += dx * f;
      rec.feet.z += dz * f;
    }
  }
}

void steerResidents(residentIntents* bodies, korrin::Res<residents>* crowd, korrin::Res<pagesShown>* pages,
                    korrin::Res<korrin::Time>* time, korrin::physics::Physics* physics) {
  residents& r = *crowd->Get();
  const bool paused = pageOpen(pages->TryGet());
  const float dt = time->Get()->DeltaSecs();
  bodies->Each([&](korrin::Entity e, const residentOf* of, character::Intent* in, const tf::Transform* t) {
    *in = character::Intent{};
    if (paused || of->generation != r.generation || of->index < 0 ||
        static_cast<std::size_t>(of->index) >= r.list.size())
      return;
    resident& rec = r.list[static_cast<std::size_t>(of->index)];
    if (!healthy(rec.health)) return;
    // A standing capsule at the candidate that touches anything but this body refuses it.
    rec.think(of->index, dt, [physics, e](rl::Vector3 p) {
      // The capsule is centred 0.95 m above the candidate feet, and the body itself is left out so
      // it cannot block its own target.
      return !physics->OverlapCapsuleExcluding({p.x, p.y + 0.95f, p.z}, 0.35f, 1.8f, e);
    });
    // This uses the body's own position, not the record's feet, and within 0.25 m of the target
    // `Move` stays zero.
    const float dx = rec.target.x - t->Translation.x, dz = rec.target.z - t->Translation.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    if (dist > 0.25f) {
      const float k = 1 / dist;
      in->Move = {dx * k, 0, dz * k};
    }
  });
}

}  // namespace game
