// The map screens' systems: the player and the contract as the maps read them, the input and the
// drawing of every frame.
#include "game/paper/contract.h"
#include "game/paper/maps.h"
#include "game/sound/cues.h"

namespace game {

// ---- Systems ------------------------------------------------------------------------------------

void mapPlayers::InitParam(korrin::ecs::World& world) {
  roots.InitParam(world);
  bodies.InitParam(world);
  hier.InitParam(world);
  view.InitParam(world);
}

playerPose mapPlayers::player() {
  auto [e, tr, samples, ok] = roots.Single();
  (void)samples;
  if (!ok) return {};
  playerPose pose{{tr->Translation.x, tr->Translation.z}, tr->Translation.y, {0, 1}, true};
  const rl::Quaternion root = tr->Rotation;
  bodies.Each([&](korrin::Entity b, korrin::transform::Transform* bt) {
    const auto [parent, has] = hier.Parent(b);
    if (has && parent == e) pose.facing = facingOf(root, bt->Rotation);
  });
  return pose;
}

void mapInput(korrin::Res<menu>* m, korrin::Res<worldMap>* map, korrin::Res<korrin::input::Mouse>* mouse,
              korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
              korrin::Res<korrin::window::Window>* window, mapPlayers* players, korrin::Local<mapState>* st,
              korrin::Res<cueInputs>* cues) {
  worldMap* wm = map->TryGet();
  if (wm == nullptr) return;
  const menu* pages = m->TryGet();
  const screen top = pages == nullptr ? screen::none : pages->screen();
  mapPointer in;
  if (const korrin::input::Mouse* ms = mouse->TryGet()) {
    in.position = ms->Position;
    in.delta = ms->Delta;
    in.wheel = ms->Wheel;
  }
  if (const auto* b = buttons->TryGet()) {
    in.leftDown = b->Pressed(rl::MOUSE_BUTTON_LEFT);
    in.rightDown = b->Pressed(rl::MOUSE_BUTTON_RIGHT);
    in.leftPressed = b->JustPressed(rl::MOUSE_BUTTON_LEFT);
    in.leftReleased = b->JustReleased(rl::MOUSE_BUTTON_LEFT);
  }
  const korrin::window::Window& win = *window->Get();
  steerMap(*wm, *st->Get(), top, players->player(), in, uiScale(win), win.Width, win.Height);
  // The interface cues hear a mark set or cleared (arrival included) through their inputs.
  if (cueInputs* ci = cues->TryGet()) {
    ci->marked = wm->marked;
    ci->dest = wm->dest;
  }
}

void drawMaps(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
              korrin::Res<worldMap>* map, korrin::Res<character::View>* view, mapPlayers* players,
              mapContracts* jobs, korrin::Local<fullMapCache>* cache) {
  worldMap* wm = map->TryGet();
  if (wm == nullptr) return;
  const playerPose pl = players->player();
  if (!pl.ok) return;
  const korrin::window::Window& win = *window->Get();
  RlDraw2D ink;
  const painter p = newPainter(*fonts->Get(), win, ink);
  const mapRoute route = contractRoute(*wm, jobs->points());
  const menu* pages = m->TryGet();
  if (const screen top = pages == nullptr ? screen::none : pages->screen(); top != screen::none) {
    if (top == screen::mapScreen)
      drawFullMap(p, *wm, route, pl.at, pl.facing, win.Width, win.Height, cache->Get());
    return;
  }
  const korrin::render::View3D* v = players->view.TryGet();
  const character::View* steered = view->TryGet();
  const rl::Vector3 look = looking(v, steered == nullptr ? rl::Vector3{0, 0, -1} : steered->Forward);
  if (route.marked) drawDestination(p, v, route.dest, pl.at, pl.y, win.Width, win.Height);
  drawMinimap(p, *wm, route, pl.at, pl.facing, {look.x, look.z});
  const rl::Vector2 off{route.dest.x - pl.at.x, route.dest.y - pl.at.y};
  drawCompass(p, heading(look), win.Width, route.marked ? &off : nullptr);
}

// Before the contract exists (the world holds no `contracts`), the maps show the player's own mark
// alone.
void mapContracts::InitParam(korrin::ecs::World& w) { world = &w; }

std::optional<contractPoints> mapContracts::points() const {
  const contracts* c = world->Resource<contracts>();
  if (c == nullptr) return std::nullopt;
  return contractPoints{static_cast<int>(c->state), {c->offer.x, c->offer.z}, {c->delivery.x, c->delivery.z}};
}

}  // namespace game
