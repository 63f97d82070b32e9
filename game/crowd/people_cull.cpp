// Culling of people and vehicles.
#include "game/crowd/people_cull.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace tf = korrin::transform;
namespace render = korrin::render;

namespace {

float dist(rl::Vector3 a, rl::Vector3 b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

// The update interval of an unseen, far, middle or near person's controller (fixed steps).
int interval(drawn d, float far) {
  // Any unseen person (drawn 1 or 2) updates every 6 steps whatever the distance. A seen person at
  // distance 30 updates every 3; one within personDetailReach updates every step.
  if (d != 0) return 6;
  if (far > 25) return 3;
  if (far > personDetailReach) return 2;
  return 1;
}

// Takes a component off the entity into `kept` when `on` is false, and puts it back when it is true.
template <typename T>
void keepAside(korrin::Commands& cmd, korrin::Entity e, std::optional<T>& kept, bool on,
               korrin::Query1Where<const T>& query) {
  // Only the first switch-off copies the component aside. While kept holds a copy, further off
  // calls do nothing, so the saved copy is not overwritten.
  if (!on && !kept) {
    auto [c, has] = query.Get(e);
    // An entity without T has nothing to keep, so kept stays empty and a later switch-on does
    // nothing.
    if (!has) return;
    kept = *c;
    cmd.Entity(e).template Remove<T>();
  } else if (on && kept) {
    // Restoring moves the copy back and empties kept, so the next switch-off takes a fresh copy.
    cmd.Entity(e).Insert(std::move(*kept));
    kept.reset();
  }
}
}  // namespace

void crowdView::InitParam(korrin::ecs::World& world) {
  cameras.InitParam(world);
  players.InitParam(world);
  win.InitParam(world);
  passes.InitParam(world);
  cloth.InitParam(world);
  people.InitParam(world);
  moves.InitParam(world);
  hier.InitParam(world);
  fam.InitParam(world);
}

// try_emplace default-constructs the state for an entity met for the first time and otherwise
// returns the existing state unchanged.
personState& peopleCulling::of(korrin::Entity e) { return people.try_emplace(e).first->second; }

void peopleCulling::cast(korrin::Commands& cmd, korrin::Entity e, personState& s, bool casts) {
  // Commands are issued only when the value changes, so an unchanged entity costs no commands.
  if (s.casts == casts) return;
  s.casts = casts;
  if (casts)
    cmd.Entity(e).Remove<render::NotShadowCaster>();
  else
    cmd.Entity(e).Insert(render::NotShadowCaster{});
}

void peopleCulling::outline(korrin::Commands& cmd, korrin::Entity e, personState& s, bool on,
                            korrin::Query1Where<const render::Passes>& passes) {
  keepAside(cmd, e, s.lines, on, passes);
}

void peopleCulling::drape(korrin::Commands& cmd, korrin::Entity e, personState& s, bool on,
                          korrin::Query1Where<const render::Cloth>& cloth) {
  keepAside(cmd, e, s.cloth, on, cloth);
}

bool peopleCulling::wasClothed(korrin::Entity body) const {
  // clothed holds at most six bodies, so the scan is short.
  return std::find(clothed.begin(), clothed.end(), body) != clothed.end();
}

void cullPeople(korrin::Commands* cmd, peopleBodies* bodies, crowdView* crowd,
                korrin::Local<peopleCulling>* state) {
  const std::optional<view> seen = cameraView(crowd->cameras, crowd->win.TryGet());
  // Without a view nothing changes this frame, and no state is forgotten either.
  if (!seen) return;
  const view& v = *seen;
  peopleCulling& pc = *state->Get();
  // The frame number marks every state touched in this pass. The sweep at the end drops any state
  // left unmarked.
  const std::uint64_t frame = ++pc.frame;
  auto [playerRoot, onePlayer] = [&]() -> std::pair<korrin::Entity, bool> {
    auto [e, t, ok] = crowd->players.Single();
    return {e, ok};
  }();
  // A body is the player's when its direct parent is the single player root. If there is no
  // player, or more than one, no body counts as the player's.
  auto isPlayers = [&](korrin::Entity body) {
    if (!onePlayer) return false;
    auto [parent, has] = crowd->hier.Parent(body);
    return has && parent == playerRoot;
  };
  auto centreOf = [](const tf::GlobalTransform& g) {
    const rl::Vector3 t = g.Translation();
    return rl::Vector3{t.x, t.y + personLift, t.z};
  };

  // The cloth ranking: the nearest seen people, with a longer reach for those that have cloth.
  pc.near.clear();
  bodies->Each([&](korrin::Entity e, const tf::GlobalTransform* g, const character::Body*) {
    if (isPlayers(e)) return;
    const rl::Vector3 c = centreOf(*g);
    const float d = dist(v.at, c);
    if (d < (pc.wasClothed(e) ? clothKeep : clothGain) && v.sees(c, personRadius, personSight))
      pc.near.push_back({e, d});
  });
  std::sort(pc.near.begin(), pc.near.end(),
            [](const nearPerson& a, const nearPerson& b) { return a.far < b.far; });
  pc.nextClothed.clear();
  // The four nearest bodies always get cloth. The fifth and sixth keep cloth only if they had it,
  // so a body newly arriving in fifth place waits until one of the first four leaves.
  for (std::size_t k = 0; k < pc.near.size() && k < 6; ++k)
    if (k < 4 || pc.wasClothed(pc.near[k].body)) pc.nextClothed.push_back(pc.near[k].body);
  // After the swap, wasClothed answers from this frame's set. nextClothed becomes scratch space
  // and is cleared next frame.
  std::swap(pc.clothed, pc.nextClothed);

  const character::Family* fam = crowd->fam.TryGet();
  bodies->Each([&](korrin::Entity e, const tf::GlobalTransform* g, const character::Body*) {
    drawn d = 0;
    bool cloth = true, casts = true, distant = false;
    if (!isPlayers(e)) {
      const rl::Vector3 c = centreOf(*g);
      const float far = dist(v.at, c);
      // 0 means seen, 1 means unseen but within personShadowReach, and 2 means unseen beyond it.
      d = v.sees(c, personRadius, personSight) ? 0 : far < personShadowReach ? 1 : 2;
      cloth = pc.wasClothed(e);
      casts = far < personCastReach;
      distant = far > personDetailReach;
      auto [parent, has] = crowd->hier.Parent(e);
      if (has) {
        auto [cc, moved] = crowd->moves.Get(parent);
        const int every = interval(d, far);
        // The controller on the parent is written only when its interval differs from the new one.
        if (moved && cc->Every != every) cc->Every = every;
      }
    }
    personState& s = pc.of(e);
    if (s.distant != distant) {
      s.distant = distant;
      if (distant)
        cmd->Entity(e).Insert(character::Distant{});
      else
        cmd->Entity(e).Remove<character::Distant>();
    }
    // The body's decisions are applied to the body and each descendant. Each descendant keeps its
    // own personState for whatever it set aside.
    auto apply = [&](korrin::Entity x, personState& st) {
      pc.drawn.show(*cmd, x, d);
      pc.cast(*cmd, x, st, casts);
      pc.outline(*cmd, x, st, !distant, crowd->passes);
      pc.drape(*cmd, x, st, cloth, crowd->cloth);
      st.seen = frame;
    };
    apply(e, s);
    // Garments and attachments follow their body.
    if (fam != nullptr) {
      fam->EachDescendant(e, [&](korrin::Entity x) { apply(x, pc.of(x)); });
    } else {
      crowd->hier.EachDescendant(e, [&](korrin::Entity x) { apply(x, pc.of(x)); });
    }
  });

  // Cloth that appeared under a body without cloth this frame goes too.
  crowd->cloth.Each([&](korrin::Entity e, const render::Cloth*) {
    // Only cloth whose parent is a person body not in the clothed set, and which is not under the
    // player, is taken off.
    auto [parent, has] = crowd->hier.Parent(e);
    if (!has || pc.wasClothed(parent)) return;
    if (onePlayer && crowd->hier.Root(e) == playerRoot) return;
    if (!crowd->people.Contains(parent)) return;
    // Kept this frame, so the cloth taken off is still there to put back once the body is near.
    personState& st = pc.of(e);
    pc.drape(*cmd, e, st, false, crowd->cloth);
    st.seen = frame;
  });

  // Entities not decided on this frame (despawned people) are forgotten.
  pc.gone.clear();
  for (const auto& [e, st] : pc.people)
    if (st.seen != frame) pc.gone.push_back(e);
  // Collected first, then erased, because erasing while iterating people would invalidate the
  // loop. drawn's entry is dropped too, so the two maps stay in step.
  for (korrin::Entity e : pc.gone) {
    pc.people.erase(e);
    pc.drawn.states.erase(e);
  }
}

void cullVehicles(korrin::Commands* cmd,
                  korrin::Query2Where<const tf::Transform, const render::Camera3d>* cameras,
                  vehicleModels* shells, wheelModels* wheels,
                  korrin::Res<korrin::asset::Assets<render::Model>>* store,
                  korrin::Res<korrin::window::Window>* window, korrin::Local<culling>* state) {
  const std::optional<view> seen = cameraView(*cameras, window->TryGet());
  if (!seen) return;
  const view& v = *seen;
  culling& c = *state->Get();
  auto* models = store->TryGet();
  // Shells and wheels share one per-entity decision in showModel. models is null when the asset
  // store is absent.
  auto decide = [&](korrin::Entity e, const render::Model3d* m, const tf::GlobalTransform* g) {
    c.showModel(*cmd, v, e, *m, *g, models);
  };
  shells->Each(
      [&](korrin::Entity e, const render::Model3d* m, const tf::GlobalTransform* g) { decide(e, m, g); });
  wheels->Each(
      [&](korrin::Entity e, const render::Model3d* m, const tf::GlobalTransform* g) { decide(e, m, g); });
}

}  // namespace game
