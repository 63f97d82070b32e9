#include "game/screens.h"

#include "game/form.h"
#include "game/paper.h"
#include "korrin/window/window.h"

namespace game {

screens screensOf(const menu& m, int width, int height, float dpi) {
  screens sc;
  sc.top = m.screen();
  sc.bottom = m.stack.empty() ? screen::none : m.stack.front().screen;
  sc.titleTime = m.orbit;
  if (sc.top != screen::none && width > 0 && height > 0) {
    const layout l = layoutFor(sc.top, width, height, uiScale(width, height, dpi));
    sc.panelRight = (l.panel.x + l.panel.width) / float(width);
  }
  return sc;
}

screens screensOf(korrin::ecs::World& world) {
  const menu* m = world.Resource<menu>();
  if (m == nullptr) return screens{};
  const auto* w = world.Resource<korrin::window::Window>();
  if (w == nullptr) return screensOf(*m, 0, 0, 1);
  return screensOf(*m, w->Width, w->Height, w->Scale);
}

}  // namespace game
