/*
 * Drives each character body's animation player from its root's motion, input and traversal state,
 * once per frame. The skins parameter resolves a skin's clip names to indices and durations in the
 * loaded animation set, caching them per roster. animate reads those clips and hands traversal
 * moves and wall kicks to animateTraversal. Otherwise it picks a state with pickAnim and the
 * stairs, hold and action rules, starts it with play, then sets the player's speed or time for
 * that state. The helpers above animate read no world state.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "character/animation.h"
#include "character/traverse.h"

namespace character {

namespace {

namespace render = korrin::render;

// The wall-kick states and their falls (14 to 17).
bool kicking(Anim a) { return a >= Anim::WallKick && a <= Anim::WallFallRight; }

// Treats the count as nanoseconds and divides through double before narrowing, so 16'666'667 gives
// about 0.0167 s.
float seconds(korrin::Duration d) { return static_cast<float>(static_cast<double>(d.count()) / 1e9); }

}  // namespace

// ---- Clips resolved per skin --------------------------------------------------------------------

void skins::InitParam(korrin::ecs::World& world) {
  // Both parameters must be set up before `of` or `duration` reads them.
  roster.InitParam(world);
  anims.InitParam(world);
}

const skinClips& skins::of(int skin) {
  const Roster* r = roster.Get();
  // The cache is keyed by the roster's address. When a different Roster appears, every entry is
  // reset to not ready, sized to its skins. Callers must pass a skin below Skins.size(), since
  // nothing here checks it.
  if (r != cachedFor) {
    cache.assign(r->Skins.size(), skinClips{});
    cachedFor = r;
  }
  skinClips& sc = cache[static_cast<std::size_t>(skin)];
  if (sc.ready) return sc;
  const Skin& s = r->Skins[static_cast<std::size_t>(skin)];
  auto* store = anims.TryGet();
  const render::Animations* set = store != nullptr ? store->Get(s.Anims) : nullptr;
  for (std::size_t i = 0; i < animCount; ++i) {
    stateClip& st = sc.states[i];
    const Anim a = static_cast<Anim>(i);
    st.clip = s.clip(a);
    st.has = s.Has(a);
    st.index = -1;
    st.duration = 0;
    // A state whose clip name is empty or missing from the set keeps index -1 and duration 0,
    // which released and the stairs case treat as having no clip.
    if (set != nullptr && !st.clip.Name.empty()) {
      if (auto idx = set->Clip(st.clip.Name)) {
        st.index = *idx;
        st.duration = set->Duration(*idx);
      }
    }
  }
  // An entry is marked ready only once the animation set was found. Entries resolved before the
  // set loads are therefore rebuilt on the next call.
  sc.ready = set != nullptr;
  return sc;
}

// Looks a clip up by name, bypassing the cache. A missing roster, store or set, an out-of-range
// skin or an unknown name each give {0, false}.
std::pair<float, bool> skins::duration(int skin, std::string_view name) const {
  const Roster* r = roster.TryGet();
  auto* store = anims.TryGet();
  if (r == nullptr || store == nullptr || skin < 0 || skin >= static_cast<int>(r->Skins.size()))
    return {0, false};
  const render::Animations* set = store->Get(r->Skins[static_cast<std::size_t>(skin)].Anims);
  if (set == nullptr) return {0, false};
  auto idx = set->Clip(name);
  if (!idx) return {0, false};
  return {set->Duration(*idx), true};
}

bool skins::released(int skin, const render::AnimationPlayer& p, Anim current) {
  const stateClip& sc = of(skin).of(current);
  float d = sc.duration;
  bool found = sc.index >= 0;
  // When the player runs a clip other than the state's own, that clip's duration is looked up by
  // name instead.
  if (p.Clip() != sc.clip.Name) std::tie(d, found) = duration(skin, p.Clip());
  // For example, with releasePoint 0.6 a 1.5 s clip releases from time 0.9. A clip that cannot be
  // found never releases.
  return found && p.Time() >= releasePoint * d;
}

// Lists each distinct clip name the table asks for that the set lacks, in table order. Empty names
// are skipped.
std::vector<std::string> missingClips(const ClipTable& table, const render::Animations& set) {
  std::vector<std::string> out;
  for (const auto& [a, clip] : table) {
    if (clip.Name.empty() || set.Clip(clip.Name)) continue;
    if (std::find(out.begin(), out.end(), clip.Name) == out.end()) out.push_back(clip.Name);
  }
  return out;
}

// ---- Pure functions -----------------------------------------------------------------------------

void play(render::AnimationPlayer& p, const Clip& clip, bool once) {
  // Unpausing first lets a player frozen at a jump's Land mark move again.
  p.Paused = false;
  if (once) {
    // The same one-shot clip restarts in place with no new fade. A different one-shot fades in
    // over 0.1 s, and looping clips over 0.2 s.
    if (p.Clip() == clip.Name) {
      p.Replay();
    } else {
      p.PlayOnce(clip.Name);
      p.FadeIn(0.1f);
    }
  } else {
    p.Play(clip.Name);
    p.FadeIn(0.2f);
  }
  // A clip with a start offset is moved there after the fade is set up.
  if (clip.Start > 0) p.Seek(clip.Start);
}

// In the air, an airborne state is kept. On the ground, a running one-shot wins while acting. Then
// speed above movingSpeed runs past the midpoint of walk and run speed: with WalkSpeed 2 and
// RunSpeed 6, 4.5 runs and 3.5 walks.
Anim pickAnim(const motion& m, const Character& c, Anim current, bool acting) {
  if (!m.Grounded) {
    if (Airborne(current)) return current;
    return m.Speed > movingSpeed ? Anim::RunJump : Anim::Jump;
  }
  if (OneShot(current) && acting) return current;
  if (m.Speed > movingSpeed) return m.Speed > (c.WalkSpeed + c.RunSpeed) / 2 ? Anim::Run : Anim::Walk;
  if (m.Resuming || m.Pivoting) return Anim::Walk;
  return Anim::Idle;
}

bool canAct(const motion& m, bool busy) { return m.Grounded && !busy; }

Anim action(const State& st, Anim act, const skinClips& skin) {
  if (act == Anim::Punch && st.rightPunch && skin.has(Anim::PunchRight)) return Anim::PunchRight;
  return act;
}

std::int8_t onStairs(rl::Vector3 normal, rl::Vector3 velocity) {
  // The slope is the normal's angle from up, and 18° to 50° counts as stairs once horizontal speed
  // reaches stairsSpeed. On ground rising toward +x, normal.x is negative, so moving +x gives a
  // negative dot and 1 (up).
  const float slope = std::acos(std::clamp(normal.y, -1.0f, 1.0f));
  constexpr float pi = std::numbers::pi_v<float>;
  if (slope >= pi / 10 && slope <= 5 * pi / 18 &&
      std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z) >= stairsSpeed)
    return normal.x * velocity.x + normal.z * velocity.z < 0 ? 1 : -1;
  return 0;
}

Anim stairsAnim(std::int8_t dir) {
  if (dir == 1) return Anim::StairsUp;
  if (dir == -1) return Anim::StairsDown;
  return Anim::Idle;
}

float stairPhase(float y, bool up, float step) {
  // Maps height to a phase in [0,1): height over stairsCycle, negated going down, shifted by step.
  // With y at 1.25 cycles and step 0.5, u is 1.75 and the phase 0.75.
  float u = y / stairsCycle;
  if (!up) u = -u;
  u += step;
  return u - std::floor(u);
}

float airSpeed(const Clip& clip, float jumpSpeed, float g) {
  // Fits the clip's Start-to-Land span to the jump's time in the air, 2·jumpSpeed/g. A 0.8 s span
  // at 5 m/s under 10 m/s² (1 s aloft) plays at 0.8, clamped to 0.25..2. Bad inputs play at 1.
  if (clip.Land <= clip.Start || jumpSpeed <= 0 || g <= 0) return 1;
  return std::clamp((clip.Land - clip.Start) / (2 * jumpSpeed / g), 0.25f, 2.0f);
}

// ---- System -------------------------------------------------------------------------------------

void animate(BodyPlayers* bodies, AnimatedRoots* roots, korrin::Hierarchy* hierarchy, skins* skins,
             korrin::Res<korrin::physics::Settings>* physics, korrin::Res<korrin::Time>* time,
             korrin::Res<Controls>* controls, korrin::Res<korrin::FixedTime>* fixed) {
  const korrin::physics::Settings* ps = physics->TryGet();
  // Gravity y is negated so g is positive. Without physics settings it is 9.81.
  const float g = ps != nullptr ? -ps->Gravity.y : 9.81f;
  const bool simPaused = ps != nullptr && ps->Paused;
  const float dt = time->Get()->DeltaSecs();
  const bool enabled = controls->Get()->Enabled;
  const korrin::FixedTime& ft = *fixed->Get();
  const float step = seconds(ft.Timestep);
  // The fixed-step overstep, passed to the motion's interpolated Position in the stairs case.
  const float alpha = ft.Overstep();

  bodies->Each([&](korrin::Entity body, State* st, render::AnimationPlayer* p) {
    // Skips bodies with no parent root, and roots lacking any queried component.
    auto [root, hasRoot] = hierarchy->Parent(body);
    if (!hasRoot) return;
    auto [c, in, cc, tr, m, rootXf, ok] = roots->Get(root);
    if (!ok) return;
    const skinClips& sk = skins->of(st->skin);
    auto clipOf = [&](Anim a) -> const Clip& { return sk.clip(a); };
    auto has = [&](Anim a) { return sk.has(a); };
    // Manual time is cleared every frame, and only the stairs case sets it again.
    p->ManualTime = false;

    // A traversal move or a wall kick times its own clip.
    if (tr->Mode != Anim::Idle || tr->Kick > 0) {
      animateTraversal(*st, *p, sk, *in, *cc, *tr, *m, ft, dt, !enabled || simPaused);
      return;
    }

    // A kick that has ended in the air falls on the side it kicked, and any pending action is
    // dropped.
    if (!cc->Grounded && tr->Kick == 0 && kicking(st->Current)) {
      p->Paused = !enabled || simPaused;
      if (p->Paused) return;
      const Anim want = st->Current == Anim::WallKickRight || st->Current == Anim::WallFallRight
                            ? Anim::WallFallRight
                            : Anim::WallFall;
      if (want != st->Current) {
        st->Current = want;
        play(*p, clipOf(want), false);
        p->FadeIn(0.2f);
      }
      in->Act = Anim::Idle;
      p->Speed = 1;
      return;
    }

    st->air = cc->Grounded ? 0 : st->air + dt;
    // Coyote time: for coyoteTime after leaving the ground while not rising, and always when
    // controls are off, the body counts as grounded for choosing clips.
    const bool grounded = !enabled || cc->Grounded || (st->air < coyoteTime && cc->Velocity.y <= 0);
    const float speed = std::min(std::sqrt(cc->Velocity.x * cc->Velocity.x + cc->Velocity.z * cc->Velocity.z),
                                 m->Speed(step));
    const bool moving = in->Move.x != 0 || in->Move.z != 0;

    // Touching down from a kick plays WallLand, unless the player is running with move input.
    if (kicking(st->Current) && cc->Grounded && has(Anim::WallLand) && !(in->Run && moving)) {
      st->Current = Anim::WallLand;
      play(*p, clipOf(Anim::WallLand), true);
      p->FadeIn(0.08f);
    }
    // WallLand holds until it finishes unless the player moves while tr->Land is not positive.
    if (st->Current == Anim::WallLand && grounded && !p->Finished() && (!moving || tr->Land > 0)) {
      p->Speed = 1;
      return;
    }

    bool acting = OneShot(st->Current) && !p->Finished();
    // Moving cuts a one-shot short once it passes its release point.
    if (acting && moving && skins->released(st->skin, *p, st->Current)) acting = false;
    if (in->Act != Anim::Idle) {
      // busy ignores that release, so a new action still waits for the current one-shot to finish.
      const bool busy = OneShot(st->Current) && !p->Finished();
      const Anim act = action(*st, in->Act, sk);
      if (canAct({.Grounded = grounded}, busy) && has(act)) {
        st->Current = act;
        play(*p, clipOf(act), true);
        if (speed > movingSpeed) p->FadeIn(0.2f);
        // Punches alternate. After Punch, rightPunch is true, so action picks PunchRight next;
        // after PunchRight it is false again.
        if (act == Anim::Punch || act == Anim::PunchRight) st->rightPunch = act == Anim::Punch;
        acting = true;
      }
      // The input's action is consumed whether or not it started.
      in->Act = Anim::Idle;
    }
    // Leaving a one-shot by moving sets resume, during which pickAnim plays Walk even below
    // movingSpeed.
    if (OneShot(st->Current) && !acting && moving) st->resume = resumeTime;
    st->resume = std::max(st->resume - dt, 0.0f);
    const bool resuming = moving && st->resume > 0;
    const bool pivoting = moving && std::abs(st->turn) > pivotRate;

    const std::int8_t dir = onStairs(cc->GroundNormal, cc->Velocity);
    // Stairs stay set for stairsHold after the last stairs contact, so short gaps do not switch
    // the clip back and forth.
    if (cc->Grounded && dir != 0) {
      st->stairs = dir;
      st->stairsLeft = stairsHold;
    } else {
      st->stairsLeft = std::max(st->stairsLeft - dt, 0.0f);
      if (st->stairsLeft == 0) st->stairs = 0;
    }

    Anim want = pickAnim({grounded, speed, resuming, pivoting}, *c, st->Current, acting);
    // Stairs clips replace only Walk and Run, and Hold replaces only Idle, each only if the skin
    // has the clip.
    if (st->stairs != 0 && has(stairsAnim(st->stairs)) && (want == Anim::Walk || want == Anim::Run))
      want = stairsAnim(st->stairs);
    if (want == Anim::Idle && Held(in->Hold) && has(in->Hold)) want = in->Hold;

    if (want != st->Current) {
      // landing and fromMove must be read before Current changes.
      const bool landing = Airborne(st->Current) && grounded;
      const bool fromMove = st->Current == Anim::Roll || st->Current == Anim::Slide;
      st->Current = want;
      const Clip& cl = clipOf(want);
      // Only a non-looping airborne clip plays once.
      play(*p, cl, Airborne(want) && !cl.Loop);
      if (landing) p->FadeIn(0.12f);
      if (fromMove && want == Anim::Run) {
        const stateClip& run = sk.of(Anim::Run);
        // Coming out of a roll or slide into Run starts a quarter of the way into the run clip.
        if (run.index >= 0) p->Seek(0.25f * run.duration);
      }
    }

    switch (st->Current) {
      case Anim::Walk:
        // Clip rate follows ground speed: 3 at WalkSpeed 2 gives 1.5, within 0.6..1.6.
        p->Speed = std::clamp(speed / c->WalkSpeed, 0.6f, 1.6f);
        break;
      case Anim::Run:
        p->Speed = std::clamp(speed / c->RunSpeed, 0.7f, 1.4f);
        break;
      case Anim::Jump:
      case Anim::RunJump: {
        const Clip& cl = clipOf(st->Current);
        // A hold clip is pinned to its start frame every frame.
        if (cl.Hold) {
          p->Seek(cl.Start);
          break;
        }
        if (cl.Loop) {
          p->Speed = 1;
          break;
        }
        p->Speed = airSpeed(cl, c->JumpSpeed, g);
        // Past the Land mark the jump gives way to Fall, or freezes if the skin has no Fall clip.
        if (cl.Land > 0 && p->Time() >= cl.Land) {
          if (has(Anim::Fall)) {
            st->Current = Anim::Fall;
            play(*p, clipOf(Anim::Fall), false);
            p->FadeIn(0.3f);
          } else {
            p->Paused = true;
          }
        }
        break;
      }
      case Anim::StairsUp:
      case Anim::StairsDown: {
        const stateClip& sc = sk.of(st->Current);
        if (sc.index < 0) break;
        // Clip time follows foot height, not the clock: the interpolated root position minus half
        // the height. Backward clips use the up phase.
        const float y = m->Position(rootXf->Translation, alpha).y - cc->Height / 2;
        p->ManualTime = true;
        p->Seek(stairPhase(y, st->Current == Anim::StairsUp || sc.clip.Backward, sc.clip.Step) * sc.duration);
        break;
      }
      default:
        p->Speed = 1;
        break;
    }
  });
}

}  // namespace character
