// The maps' systems: the maps drawn clear of the shell's panels, and the full map's input
// (`steerMap` on the world's input, with the mark heard by the interface cues).
#include "game/map_systems.h"

#include "game/contract_play.h"
#include "game/hud.h"
#include "game/paper/plates.h"
#include "game/sound/cues.h"
#include "game/testmode.h"
#include "vehicle/plugin.h"

namespace game {

void mapInput(korrin::Res<menu>* m, korrin::Res<worldMap>* map, korrin::Res<korrin::input::Mouse>* mouse,
              korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
              korrin::Res<korrin::window::Window>* window, mapPlayers* players, korrin::Local<mapState>* st,
              korrin::Res<cueInputs>* cues) {
  worldMap* wm = map->TryGet();
  if (wm == nullptr) return;
  const menu* pages = m->TryGet();
  // A missing menu counts as no page open, so `steerMap` is told `screen::none`.
  const screen top = pages == nullptr ? screen::none : pages->screen();
  mapPointer in;
  // Without a mouse or button resource, those pointer fields keep the values `mapPointer` starts
  // with.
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
  // The window is read with `Get` rather than `TryGet`, so unlike the other resources here its
  // absence is not checked.
  const korrin::window::Window& win = *window->Get();
  steerMap(*wm, *st->Get(), top, players->player(), in, uiScale(win), win.Width, win.Height);
  // The interface cues hear a mark set or cleared (arrival included) through their inputs.
  if (cueInputs* ci = cues->TryGet()) {
    // The mark is copied after steering on every frame, so the cue inputs hold this frame's state
    // even when nothing changed.
    ci->marked = wm->marked;
    ci->dest = wm->dest;
  }
}

void mapHud::InitParam(korrin::ecs::World& w) {
  jobs.InitParam(w);
  players.InitParam(w);
  walkers.InitParam(w);
}

hudShown mapHud::shown() {
  korrin::ecs::World& w = *jobs.world;
  std::string hint;
  // With several player traversals, the last one visited sets the hint; with none, the hint stays
  // empty.
  walkers.Each([&](korrin::Entity, character::Traversal* tv) { hint = tv->Hint; });
  const vehicle::Driving* d = w.Resource<vehicle::Driving>();
  const vehicle::Prompt* pr = w.Resource<vehicle::Prompt>();
  // A missing `Prompt` or `Driving` resource is replaced by a default-constructed one rather than
  // skipping the HUD state.
  hudShown out =
      playHudShown(hint, pr != nullptr ? *pr : vehicle::Prompt{}, d != nullptr ? *d : vehicle::Driving{});
  auto [player, health, ok] = players.Single();
  // The injury notice counts only when the single-player query reports success.
  out.injured = ok && injuryShown(*health);
  out.testRows = shownTestRows(w, w.Resource<testSwitches>()).size();
  return out;
}

void paintMaps(const painter& p, worldMap& wm, const playerPose& pl,
               const std::optional<contractPoints>& points, const menu* pages,
               const korrin::render::View3D* v, const character::View* steered, const hudShown& shown,
               fullMapCache* cache, int width, int height) {
  const mapRoute route = contractRoute(wm, points);
  // Any open page hides the minimap, marker and compass; only the map page draws the full map, and
  // other pages draw nothing here.
  if (const screen top = pages == nullptr ? screen::none : pages->screen(); top != screen::none) {
    if (top == screen::mapScreen) drawFullMap(p, wm, route, pl.at, pl.facing, width, height, cache);
    return;
  }
  // With no steered view, the fallback forward direction is (0, 0, -1).
  const rl::Vector3 look = looking(v, steered == nullptr ? rl::Vector3{0, 0, -1} : steered->Forward);
  if (route.marked) {
    // The HUD panels are measured only when there is a marker to keep clear of them.
    const std::vector<rl::Rectangle> panels =
        hudPanels(p, width, height, points, connectionOf(pages).text, shown);
    drawDestination(p, v, route.dest, pl.at, pl.y, width, height, panels);
  }
  drawMinimap(p, wm, route, pl.at, pl.facing, {look.x, look.z});
  // The offset is taken in the horizontal plane (x and z in map coordinates). A destination at
  // (10, 5) and player at (4, 1) give (6, 4), which the compass receives only while a mark is set.
  const rl::Vector2 off{route.dest.x - pl.at.x, route.dest.y - pl.at.y};
  drawCompass(p, heading(look), width, route.marked ? &off : nullptr);
}

void drawMaps(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
              korrin::Res<worldMap>* map, korrin::Res<character::View>* view, mapPlayers* players,
              mapHud* hud, korrin::Local<fullMapCache>* cache) {
  worldMap* wm = map->TryGet();
  if (wm == nullptr) return;
  const playerPose pl = players->player();
  // Nothing is drawn until a player pose is found.
  if (!pl.ok) return;
  const korrin::window::Window& win = *window->Get();
  RlDraw2D ink;
  paintMaps(newPainter(*fonts->Get(), win, ink), *wm, pl, hud->jobs.points(), m->TryGet(),
            players->view.TryGet(), view->TryGet(), hud->shown(), cache->Get(), win.Width, win.Height);
}

}  // namespace game
