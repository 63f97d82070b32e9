// The cue systems and the plugin: the rules of cues.cpp applied to the world.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "character/plugin.h"
#include "game/env/maths.h"
#include "game/env/terrain.h"
#include "game/env/weather.h"
#include "game/sound/cues.h"
#include "korrin/platform/math.h"
#include "korrin/render/anim.h"

namespace game {
namespace {

namespace physics = korrin::physics;
namespace transform = korrin::transform;
using korrin::Entity;

// The vehicles as the drive cues see them (system parameter bundle).
struct cars {
  // Looked up by entity with `Get`, whose last element tells whether the entity has every listed
  // component.
  korrin::Query5Where<const vehicle::Drivable, const physics::VehicleInput, const physics::VehicleState,
                      const transform::Transform, const physics::Velocity>
      q;
  // Used only through `Contains` to tell terrain collisions from collisions with other bodies.
  korrin::Query1Where<const terrainBody> terrain;
  // Collision-start events, read each frame by `driveCues` and cleared there while on foot.
  korrin::EventReader<physics::CollisionStarted> hits;

  // Each member must be bound to the world before the system first runs.
  void InitParam(korrin::ecs::World& w) {
    q.InitParam(w);
    terrain.InitParam(w);
    hits.InitParam(w);
  }
};

using bodyMemories = std::map<Entity, bodyMemory>;

// ---- Ambience -----------------------------------------------------------------------------------

// The storm level the cues hear: the weather's own once the sky runs, else what the inputs say (a
// world without weather, as in tests).
float stormHeard(const cueInputs* in, const weather* wx) {
  // Weather takes precedence over the inputs; with neither present the storm is 0. The clamp makes
  // an input of 1.4 heard as 1.
  const float s = wx ? wx->storm : in ? in->storm : 0.0f;
  return std::clamp(s, 0.0f, 1.0f);
}

// Steers the ambient loops, held in this system's own `loops`: the beds from place, storm and
// speed, and each point source from its nearest instance in the soundscape.
void ambience(ears* e, korrin::Res<cueInputs>* in, korrin::Res<vehicle::Driving>* driving,
              korrin::Local<loops>* state, korrin::Res<weather>* wx) {
  // Without an active 3D view no loop is steered this frame, so the loops keep their last
  // settings.
  if (!e->active()) return;
  const listener ear = listenerOf(*e->view.Get());
  const float dt = e->dt();
  const bool page = e->pageOpen();
  // Point sources play at 0.55, or 0.22 while a menu page is open.
  const float base = 0.55f * (page ? 0.4f : 1.0f);
  const float storm = stormHeard(in->TryGet(), wx->TryGet());
  const vehicle::Driving* d = driving->TryGet();
  const float speed = d ? std::fabs(d->Speed) : 0.0f;
  // `beds[i]` pairs with `bedLoops[i]` by index.
  const std::array<float, 4> beds = bedTargets(placesAt(ear.at), storm, speed, page);
  const soundBank& bank = *e->bank.Get();
  for (std::size_t i = 0; i < bedLoops.size(); ++i)
    state->Get()->set(bank, e->out, e->log.TryGet(), bedLoops[i], beds[i], 1, 0, dt);
  const soundscape& scape = *e->scape.Get();
  // Each source loop comes with its near and far distances; only the instance nearest the ear is
  // heard, and one that is not found is left unsteered.
  for (const auto& [loop, range] : sourceRange()) {
    auto [at, dist, found] = scape.nearest(loop, ear.at);
    if (!found) continue;
    // Gain and pan come from the ear over that source's range, then are scaled by `base`.
    auto [g, pan] = ear.spatial(at, range.first, range.second);
    state->Get()->set(bank, e->out, e->log.TryGet(), loop, g * base, 1, pan, dt);
  }
}

// ---- Body cues ----------------------------------------------------------------------------------

void bodyCues(ears* e, crowd* c, korrin::Res<effects>* fx, korrin::EventReader<bellRung>* bells,
              korrin::Local<bodyMemories>* memory) {
  if (!e->active()) return;
  const voice v = e->voice();
  const soundscape& scape = *e->scape.Get();
  const float dt = e->dt();
  // Each bell event plays the bell at its fixed spot, audible up to 120 away, and only when the
  // scape has a bell.
  for ([[maybe_unused]] const bellRung rung : bells->Read()) {
    if (scape.hasBell) v.at("bell", scape.bell, 1, 10, 120, 1);
  }
  bodyMemories& mem = *memory->Get();
  // Collects the bodies seen this frame so memories of bodies that are gone are dropped at the
  // end.
  std::set<Entity> seen;
  effects* pool = fx->TryGet();
  c->each([&](Entity root, const physics::CharacterController& cc, rl::Vector3 feet, Entity body,
              const character::State& st) {
    seen.insert(body);
    auto [it, fresh] = mem.try_emplace(body);
    bodyMemory& m = it->second;
    // A new body starts from its current animation and ground state, so its first frame fires no
    // entry cue and no landing.
    if (fresh) m = {st.Current, cc.Grounded, 0, 0};
    const rl::Vector3 cueAt{feet.x, feet.y + 1, feet.z};
    const float vy = cc.Velocity.y;
    // Keeps the fastest downward speed of the whole fall: falling at 6 and then at 4 keeps 6.
    if (!cc.Grounded && vy < 0) m.fall = std::max(m.fall, -vy);
    // Leaving the ground upward faster than 1 without being controlled plays a cloth cue.
    if (m.grounded && !cc.Grounded && vy > 1 && !cc.Controlled) v.at("cloth", cueAt, 0.5f, 3, 28, 1);
    // A landing plays only after a fall faster than 2.5; `landingOf` picks the cues and the ring
    // from the fall speed and the footing.
    if (!m.grounded && cc.Grounded && !cc.Controlled && m.fall > 2.5f) {
      const footing f = c->underfoot(scape, root, feet);
      const landing l = landingOf(m.fall, f);
      for (const cuePlay& p : l.plays) v.at(p.cue, cueAt, p.volume, 3, 28, p.pitch);
      if (l.ring > 0 && pool) pool->ring(feet, l.ring, l.strength, lightAt(cueAt));
    }
    // Reset after the landing check, so the landing still reads the fall.
    if (cc.Grounded) m.fall = 0;
    // An animation change plays that animation's entry cues once; entering Fix arms the first
    // clank 0.4 s later.
    if (st.Current != m.anim) {
      for (const cuePlay& p : entryCues(st.Current)) v.at(p.cue, cueAt, p.volume, 3, 28, p.pitch);
      if (st.Current == character::Anim::Fix) m.clank = 0.4f;
    }
    // Sliding or rolling on sand or soil leaves a trail when the effects pool exists.
    if ((st.Current == character::Anim::Slide || st.Current == character::Anim::Roll) && cc.Grounded &&
        pool) {
      const footing f = c->underfoot(scape, root, feet);
      if (f == footing::sand || f == footing::soil) pool->trail(feet, cc.Velocity, dt, lightAt(cueAt));
    }
    if (st.Current == character::Anim::Fix) {
      m.clank -= dt;
      if (m.clank <= 0) {
        v.at("clank", cueAt, 0.5f, 3, 28, 1);
        // The next clank comes 0.7 to 1.8 s later; without a random source it comes after 1.25 s.
        m.clank = 0.7f + 1.1f * (v.dice ? v.dice->next() : 0.5f);
      }
    }
    // Stored for the next frame's edge checks on animation and ground contact.
    m.anim = st.Current;
    m.grounded = cc.Grounded;
  });
  // Drops the memories of bodies not seen this frame.
  std::erase_if(mem, [&](const auto& kv) { return !seen.contains(kv.first); });
}

// ---- Foot cues ----------------------------------------------------------------------------------

void footCues(ears* e, crowd* c, korrin::Query2Where<foot, const transform::GlobalTransform>* feetQ,
              korrin::Res<effects>* fx, korrin::Commands* cmd, korrin::Local<std::set<Entity>>* given) {
  // Unlike the other cue systems this one does not stop on an inactive view: feet are still
  // spawned and sampled, and only the sound and dust are skipped.
  const voice v = e->voice();
  const soundscape& scape = *e->scape.Get();
  const float dt = e->dt();
  const bool active = e->active();
  effects* pool = fx->TryGet();
  const character::Family* fam = c->fam.TryGet();
  c->each([&](Entity root, const physics::CharacterController& cc, rl::Vector3 feet, Entity body,
              const character::State& st) {
    // The first time a body is seen, one foot entity is attached to each foot bone as its child,
    // and the body is skipped for this frame.
    if (given->Get()->insert(body).second) {
      for (const char* bone : footBones) {
        korrin::render::BoneAttachment at;
        at.Bone = bone;
        at.Offset = {};
        cmd->Spawn(foot{}, transform::Transform{{}, rl::QuaternionIdentity(), {1, 1, 1}}, std::move(at))
            .ChildOf(body);
      }
      return;
    }
    if (!fam) return;
    // Steps sound only on the ground, while not controlled, and in animations that allow them.
    const bool allowed = cc.Grounded && !cc.Controlled && stepsAllowed(st.Current);
    // Horizontal speed only; vertical motion does not count.
    const float speed = std::sqrt(cc.Velocity.x * cc.Velocity.x + cc.Velocity.z * cc.Velocity.z);
    fam->EachChild(body, [&](Entity child) {
      auto [f, g, ok] = feetQ->Get(child);
      if (!ok) return;
      const rl::Vector3 p = g->Translation();
      // Every foot is sampled each frame with its height above the feet, even when steps are not
      // allowed, so its state keeps up; a step counts only when `sample` returns true.
      if (!f->sample(p.y - feet.y, dt)) return;
      // Below 0.3 of horizontal speed no step plays.
      if (!allowed || speed <= 0.3f || !active) return;
      const footing ground = c->underfoot(scape, root, feet);
      auto [cue, factor] = stepCue(ground);
      // The step volume takes the speed and whether the body is shorter than 1.5.
      v.at(cue, p, stepVolume(speed, cc.Height < 1.5f), 3, 28, factor);
      // Dust puffs only on sand or soil and only outside the dome walls.
      if ((ground == footing::sand || ground == footing::soil) && rectDistance(domeWalls, p.x, p.z) > 0 &&
          pool)
        pool->puff(p, cc.Velocity, speed, lightAt(p));
    });
  });
}

// ---- Drive cues ---------------------------------------------------------------------------------

void driveCues(ears* e, korrin::Res<vehicle::Driving>* driving, cars* cs, korrin::Res<effects>* fx,
               korrin::Local<driveMemory>* memory) {
  driveMemory& m = *memory->Get();
  const voice v = e->voice();
  const float dt = e->dt();
  const bool page = e->pageOpen();
  const soundBank& bank = *e->bank.Get();
  const soundscape& scape = *e->scape.Get();
  effects* pool = fx->TryGet();
  // The shift, skid and crash cooldowns count down toward zero and never below it.
  m.shift = std::max(0.0f, m.shift - dt), m.skid = std::max(0.0f, m.skid - dt),
  m.crash = std::max(0.0f, m.crash - dt);
  const vehicle::Driving* d = driving->TryGet();
  const Entity now = d ? d->Vehicle : Entity{};
  // Entering or leaving a vehicle: the cue plays at the new vehicle, or at the old one when
  // leaving. The gear is re-noted and the dust counters are cleared.
  if (now != m.vehicle) {
    const Entity which = now != Entity{} ? now : m.vehicle;
    auto [dr, in, vs, tr, vel, ok] = cs->q.Get(which);
    if (ok) {
      // The driving seat gets a door sound; any other seat gets cloth.
      if (dr->Handling.Seat == character::Anim::Drive)
        v.at("door", tr->Translation, 0.9f, 4, 30, 1);
      else
        v.at("cloth", tr->Translation, 0.7f, 4, 30, 1);
    }
    m.vehicle = now;
    m.gear = d ? d->Gear : 0;
    m.dust.clear();
  }
  auto [dr, in, vs, tr, vel, ok] = cs->q.Get(now);
  // On foot, or in a vehicle outside the query, the engine and tyre loops fade out. On foot the
  // collision events are discarded so old hits do not play on the next entry.
  if (now == Entity{} || !ok) {
    for (const char* name : engineLoops) m.loop.set(bank, e->out, e->log.TryGet(), name, 0, 0, 0, dt);
    m.loop.set(bank, e->out, e->log.TryGet(), "tyres", 0, 0, 0, dt);
    if (now == Entity{}) cs->hits.Clear();
    return;
  }
  noteGear(m, vs->Gear);
  // Without a spec the handling name is empty.
  const std::string handling = dr->Spec ? dr->Spec->Handling : std::string();
  const engineVoice& es = engineSound(handling);
  auto [pitch, volume] =
      engineTarget(es, vs->RPM, dr->Handling.MinRPM, dr->Handling.MaxRPM, in->Forward, m.shift, page);
  // Only the loop of this engine's voice gets volume and the others fade toward 0, so changing
  // vehicles crossfades the engines.
  for (const char* name : engineLoops)
    m.loop.set(bank, e->out, e->log.TryGet(), name, std::string_view(name) == es.loop ? volume : 0, pitch, 0,
               dt);
  const rl::Vector3 at = tr->Translation;
  const int wheels = int(vs->Wheels.size());
  // The share of wheels touching the ground, e.g. 3 of 4 gives 0.75; a car with no wheels divides
  // by 1.
  const float grip = float(vs->Touching) / float(std::max(wheels, 1));
  auto [tv, tp] = tyreTarget(scape.surfaceAt(at, false), vs->Speed, vs->Touching, wheels, page);
  m.loop.set(bank, e->out, e->log.TryGet(), "tyres", tv, tp, 0, dt);
  // `side` is the sideways speed along the car's right axis.
  const rl::Vector3 right = rl::Vector3RotateByQuaternion({1, 0, 0}, tr->Rotation);
  const float side = rl::Vector3DotProduct(right, vel->Linear);
  if (float sv = skidVolume(m.skid, grip, side, in->HandBrake, vs->Speed); sv > 0) {
    v.at("skid", at, sv, 3, 40, 1);
    // A skid holds off repeats for 1.2 s through `m.skid`, which goes back into `skidVolume`.
    m.skid = 1.2f;
  }
  // The per-wheel dust counters are resized whenever the wheel count changes.
  if (m.dust.size() != vs->Wheels.size()) m.dust.assign(vs->Wheels.size(), 0.0f);
  const std::vector<vehicle::WheelSpec>* specs = dr->Spec ? &dr->Spec->Wheels : nullptr;
  for (std::size_t i = 0; i < vs->Wheels.size(); ++i) {
    const physics::WheelState& w = vs->Wheels[i];
    if (!w.Contact || !specs || i >= specs->size()) continue;
    // A radius of 0 counts as 1.
    const float radius = (*specs)[i].Radius != 0 ? (*specs)[i].Radius : 1.0f;
    // The contact point is the wheel's offset rotated into the world, added to the car's position,
    // then lowered by 0.8 of the radius.
    const rl::Vector3 contact = rl::Vector3Add(
        rl::Vector3Add(at, rl::Vector3RotateByQuaternion(w.Transform.Translation, tr->Rotation)),
        {0, -0.8f * radius, 0});
    const footing f = scape.surfaceAt(contact, false);
    if (f != footing::sand && f != footing::soil) continue;
    // The larger of car speed and rim speed over 10, clamped: a car at 4 with a rim at 7 gives k =
    // 0.7, and below 0.1 no dust is made.
    const float k = clamp01(std::max(std::fabs(vs->Speed), std::fabs(w.Spin * radius)) / 10);
    if (k < 0.1f) continue;
    // Emits 18 * k puffs per second: at k 0.5 and 60 fps the counter gains 0.15 a frame, so about
    // one puff every 7 frames.
    m.dust[i] += 18 * k * dt;
    while (m.dust[i] >= 1) {
      m.dust[i] -= 1;
      if (pool) pool->wheel(contact, vel->Linear, k, lightAt(contact));
    }
  }
  for (const physics::CollisionStarted& ev : cs->hits.Read()) {
    auto [other, involved] = ev.Involves(now);
    // After a crash, further hits are ignored for 0.3 s.
    if (!involved || m.crash > 0) continue;
    // Only the velocity along the contact normal counts as impact.
    const float impact = std::fabs(rl::Vector3DotProduct(vel->Linear, ev.Normal));
    auto [cv, c] = crashOf(impact);
    if (cv == 0) continue;
    m.crash = 0.3f;
    // Terrain hits ring the ground; other hits sound metallic, lower in pitch by up to 0.15 * c,
    // with sparks above an impact of 7.
    if (cs->terrain.Contains(other)) {
      v.at("crash_ground", ev.Point, cv, 4, 60, 1);
      if (pool) pool->ring(ev.Point, 10 + int(std::floor(20 * c)), c + 0.8f, lightAt(ev.Point));
    } else {
      v.at("crash_metal", ev.Point, cv, 4, 60, 1 - 0.15f * c);
      if (impact > 7 && pool) pool->sparks(ev.Point, ev.Normal, 12 + int(std::floor(24 * c)));
    }
  }
}

// ---- Interface cues -----------------------------------------------------------------------------

void uiCues(ears* e, korrin::Query1Where<const character::Outfit, korrin::With<character::Player>>* player,
            korrin::Res<cueInputs>* in, korrin::Res<vehicle::Prompt>* prompt,
            korrin::Local<uiMemory>* memory) {
  // Builds this frame's snapshot for `uiStep` from the player's outfit, the pages, the inputs and
  // a prompt note still showing.
  uiNow now;
  auto [who, outfit, found] = player->Single();
  if (found) now.outfit = *outfit;
  if (const pagesShown* p = e->pages.TryGet())
    now.depth = p->depth, now.top = int(p->top), now.focus = p->focus;
  if (const cueInputs* ci = in->TryGet()) now.marked = ci->marked, now.dest = ci->dest;
  if (const vehicle::Prompt* p = prompt->TryGet(); p && p->noteLeft > 0) now.note = p->Note;
  const voice v = e->voice();
  // Interface cues play unpositioned and unducked, with pitch jitter 0.03.
  for (const cuePlay& p : uiStep(*memory->Get(), now)) v.play(p.cue, p.volume, 0, p.pitch, 0.03f);
}

// ---- Particles ----------------------------------------------------------------------------------

void moveEffects(korrin::Res<effects>* fx, korrin::Res<cueInputs>* in, korrin::Res<korrin::Time>* clock,
                 korrin::Res<weather>* wx) {
  // Without a clock the effects step with a dt of 0.
  effects* pool = fx->TryGet();
  if (!pool) return;
  const korrin::Time* t = clock->TryGet();
  stepEffects(*pool, stormHeard(in->TryGet(), wx->TryGet()), t ? t->DeltaSecs() : 0.0f);
}

// Draws only when both the effects pool and a view exist; it runs in the "game.effects" set.
void drawEffects(korrin::Res<effects>* fx, korrin::Res<korrin::render::View3D>* view) {
  effects* pool = fx->TryGet();
  const korrin::render::View3D* v = view->TryGet();
  if (pool && v) drawEffectsNow(*pool, *v);
}

}  // namespace

// ---- Ears and crowd -----------------------------------------------------------------------------

void ears::InitParam(korrin::ecs::World& world) {
  bank.InitParam(world);
  scape.InitParam(world);
  view.InitParam(world);
  pages.InitParam(world);
  clock.InitParam(world);
  log.InitParam(world);
  dice.InitParam(world);
  au.InitParam(world);
}

// False without a 3D view.
bool ears::active() const {
  const korrin::render::View3D* v = view.TryGet();
  return v && v->Active;
}

bool ears::pageOpen() const {
  const pagesShown* p = pages.TryGet();
  return p && p->open();
}

// Built fresh for each call. Without a view the ear stays unset, which gives volume 1 and pan 0;
// without a random source the voice plays nothing.
game::voice ears::voice() {
  game::voice v;
  v.bank = bank.TryGet();
  v.out = &out;
  if (const korrin::render::View3D* vw = view.TryGet()) v.ear = listenerOf(*vw);
  v.duck = pageOpen() ? 0.4f : 1.0f;
  v.dice = dice.TryGet();
  v.log = log.TryGet();
  return v;
}

// Without a clock the elapsed time is 0.
float ears::dt() const {
  const korrin::Time* t = clock.TryGet();
  return t ? t->DeltaSecs() : 0.0f;
}

void crowd::InitParam(korrin::ecs::World& world) {
  roots.InitParam(world);
  bodies.InitParam(world);
  fam.InitParam(world);
  terrain.InitParam(world);
  phys.InitParam(world);
}

// Calls `fn` for each child of each character root that has a character state, with the root's
// controller and feet. Example: centre y 2 and height 1.8 give feet at y 1.1. Nothing runs without
// a `Family`.
template <typename Fn>
void crowd::each(Fn&& fn) {
  const character::Family* f = fam.TryGet();
  if (!f) return;
  roots.Each([&](Entity root, const transform::Transform* tr, const physics::CharacterController* cc,
                 const character::Traversal*) {
    const rl::Vector3 feet{tr->Translation.x, tr->Translation.y - cc->Height * 0.5f, tr->Translation.z};
    f->EachChild(root, [&](Entity child) {
      auto [st, ok] = bodies.Get(child);
      if (ok) fn(root, *cc, feet, child, *st);
    });
  });
}

// Casts a ray from 0.3 above the feet downward for 0.8, ignoring the root itself. The character
// stands on kit when the ray hits anything that is not terrain.
footing crowd::underfoot(const soundscape& scape, Entity root, rl::Vector3 feet) const {
  auto [hit, found] = phys.CastRayExcluding({feet.x, feet.y + 0.3f, feet.z}, {0, -1, 0}, 0.8f, root);
  const bool onKit = found && !terrain.Contains(hit.Entity);
  return scape.surfaceAt(feet, onKit);
}

// ---- Start --------------------------------------------------------------------------------------

void startSounds(korrin::Res<soundBank>* bank, korrin::Res<soundscape>* scape, korrin::Res<world::Kit>* kit,
                 asset::Loader<audio::Sound>* hits, asset::Loader<audio::Music>* tracks,
                 korrin::Res<asset::Settings>* root, korrin::Res<cueLog>* log) {
  // The bank is loaded and logged first. The soundscape is replaced only when both the kit and the
  // layout exist; otherwise it stays as inserted.
  soundBank loaded = loadSounds([&](std::string_view p) { return hits->Load(p); },
                                [&](std::string_view p) { return tracks->Load(p); });
  if (const cueLog* l = log->TryGet(); l && l->on) l->write(countsLine(loaded));
  *bank->Get() = std::move(loaded);
  const asset::Settings* s = root->TryGet();
  const world::Kit* k = kit->TryGet();
  if (!k) return;
  // The layout path is resolved against the settings root, or against an empty root without
  // settings.
  auto layout = world::Layout(s ? s->Root : std::string(), "world/ravuvido.json");
  if (!layout) return;
  *scape->Get() = newSoundscape(*k, *layout);
}

// ---- Plugin -------------------------------------------------------------------------------------

void cuesPlugin::Build(korrin::App& app) {
  app.InsertResource(soundBank{});
  app.InsertResource(soundscape{});
  app.InsertResource(newEffects());
  app.InitResource(cueInputs{});
  // Kept when the app brings its own (a test capturing the log or seeding the source).
  app.InitResource(cueLogOfEnvironment(), cueRandom{});
  app.InitResource(pagesShown{});
  korrin::AddEvent<bellRung>(app);
  // The effects set sits between Draw3D and End3D, so particles draw inside the 3D pass.
  app.ConfigureSets(
      korrin::Render,
      korrin::SystemSet("game.effects").After(korrin::render::Draw3D).Before(korrin::render::End3D));
  app.AddSystems(korrin::Startup, korrin::Fn7<startSounds>().Named("game.startSounds"));
  // Chained in this order after `character::Act`, so the cues read this frame's character states.
  app.AddSystems(korrin::Update, korrin::Chain(korrin::Fn5<ambience>().Named("game.ambience"),
                                               korrin::Fn5<bodyCues>().Named("game.bodyCues"),
                                               korrin::Fn6<footCues>().Named("game.footCues"),
                                               korrin::Fn5<driveCues>().Named("game.driveCues"),
                                               korrin::Fn5<uiCues>().Named("game.uiCues"),
                                               korrin::Fn4<moveEffects>().Named("game.moveEffects"))
                                     .After(character::Act));
  app.AddSystems(korrin::Render, korrin::Fn2<drawEffects>().Named("game.drawEffects").InSet("game.effects"));
}

}  // namespace game
