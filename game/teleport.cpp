/*
 * Moves the player, or the car being driven, to a map point chosen with the teleport key, and
 * shifts every camera along. teleport takes the point from the route mark in play or from the
 * pointer over the full map, clamps it to the map's bounds and hands it to moveTo. moveTo asks
 * landing for the resting height, clears the motion and moves the cameras. movers and screenInput
 * bundle the queries and resources these need as system parameters.
 */
#include "game/teleport.h"

#include <algorithm>
#include <cmath>

#include "game/env/terrain.h"
#include "game/paper/paper.h"
#include "korrin/platform/math.h"

namespace game {

namespace tf = korrin::transform;

void movers::InitParam(korrin::ecs::World& world) {
  players.InitParam(world);
  cars.InitParam(world);
  cameras.InitParam(world);
  driving.InitParam(world);
  orbit.InitParam(world);
}

void screenInput::InitParam(korrin::ecs::World& world) {
  keys.InitParam(world);
  mouse.InitParam(world);
  win.InitParam(world);
  fonts.InitParam(world);
}

rl::Vector3 landing(const korrin::physics::Physics& p, rl::Vector2 at, korrin::Entity exclude) {
  const float ground = walkHeight(at.x, at.y);
  const rl::Vector3 open{at.x, ground, at.y};
  // A ray from 3000 m straight down over 6000 m finds the highest thing at that point. A top
  // within 0.2 m of the walking height counts as the ground itself.
  const auto [down, hit] = p.CastRayExcluding({at.x, 3000, at.y}, {0, -1, 0}, 6000, exclude);
  if (!hit || down.Point.y <= ground + 0.2f) return open;
  const rl::Vector3 top{at.x, down.Point.y, at.y};
  // A capsule 1.8 m tall with radius 0.3, centred 0.95 m up, stands in for a body on the ground;
  // an overlap means the ground spot lies inside something.
  if (p.OverlapCapsuleExcluding({at.x, ground + 0.95f, at.y}, 0.3f, 1.8f, exclude)) return top;
  const auto [up, low] = p.CastRayExcluding({at.x, ground + 0.1f, at.y}, {0, 1, 0}, 1.9f, exclude);
  // Anything less than 1.9 m above the ground leaves no head room, so the body lands on top; a
  // higher roof leaves the ground spot usable.
  if (low && up.Distance < 1.9f) return top;
  return open;
}

void moveTo(movers& mv, const korrin::physics::Physics& p, rl::Vector2 to) {
  rl::Vector3 from{};
  const vehicle::Driving* d = mv.driving.TryGet();
  if (d != nullptr && d->Vehicle != korrin::Entity{}) {
    auto [t, v, ok] = mv.cars.Get(d->Vehicle);
    if (!ok) return;
    from = t->Translation;
    const rl::Vector3 l = landing(p, to, d->Vehicle);
    t->Translation = {l.x, l.y + 0.4f, l.z};
    const rl::Vector3 f = rl::Vector3RotateByQuaternion({0, 0, 1}, t->Rotation);
    // Keeps only the heading of the old forward vector, so the car lands level, with no pitch or
    // roll.
    t->Rotation = rl::QuaternionFromAxisAngle(tf::Up, std::atan2(f.x, f.z));
    v->Linear = v->Angular = {0, 0, 0};
  } else {
    auto [e, t, c, tr, ok] = mv.players.Single();
    if (!ok) return;
    from = t->Translation;
    const rl::Vector3 l = landing(p, to, e);
    // The transform is the body's centre, so it sits half the height plus 0.05 m above the
    // landing.
    t->Translation = {l.x, l.y + 0.5f * c->Height + 0.05f, l.z};
    c->Walk = c->Velocity = {0, 0, 0};
    *tr = character::Traversal{};
  }
  mv.cameras.Each([&](korrin::Entity, tf::Transform* cam) {
    cam->Translation.x += to.x - from.x;
    cam->Translation.z += to.y - from.z;
    // The expression is ground - 0.05 + 1.2, so a camera never ends lower than 1.15 m above the
    // ground.
    cam->Translation.y =
        std::max(cam->Translation.y, groundHeight(cam->Translation.x, cam->Translation.z) - 0.05f + 1.2f);
  });
  if (game::orbit* o = mv.orbit.TryGet()) o->still = 0;
}

void teleport(screenInput* in, korrin::Res<menu>* m, korrin::Res<worldMap>* map, movers* mv,
              korrin::physics::Physics* physics, mapContracts* jobs) {
  const auto* keys = in->keys.TryGet();
  // A second press of the frame goes to the same spot: one acts.
  if (keys == nullptr || keys->Presses(korrin::input::Key(teleportKey)) == 0) return;
  const worldMap* wm = map->TryGet();
  if (wm == nullptr) return;
  menu* pages = m->TryGet();
  const screen top = pages == nullptr ? screen::none : pages->screen();
  rl::Vector2 to{};
  if (top == screen::none) {
    const mapRoute r = contractRoute(*wm, jobs->points());
    if (!r.marked) return;
    to = r.dest;
  } else if (top == screen::mapScreen) {
    const korrin::window::Window* win = in->win.TryGet();
    if (win == nullptr) return;
    // The scale depends on the window alone, so a stand-in font cache serves when there is none.
    uiFonts none;
    uiFonts* fonts = in->fonts.TryGet();
    RlDraw2D ink;
    const mapFrame f =
        fullMapFrame(newPainter(fonts != nullptr ? *fonts : none, *win, ink), *wm, win->Width, win->Height);
    const korrin::input::Mouse* mouse = in->mouse.TryGet();
    const rl::Vector2 at = mouse != nullptr ? mouse->Position : rl::Vector2{};
    if (!rl::CheckCollisionPointRec(at, f.screen)) return;
    to = f.toWorld(at);
    // Closes the full map once the point is taken.
    pages->back();
  } else {
    return;
  }
  // A zero width means the map has no bounds; otherwise each axis is clamped to the rectangle.
  if (wm->bounds.width > 0) {
    to.x = std::min(std::max(to.x, wm->bounds.x), wm->bounds.x + wm->bounds.width);
    to.y = std::min(std::max(to.y, wm->bounds.y), wm->bounds.y + wm->bounds.height);
  }
  moveTo(*mv, *physics, to);
}

}  // namespace game
