/*
 * Answers the shell's questions about the menu's page stack and paints the page on top of it.
 * `screensOf` reads the top and bottom pages, the title clock and, through the top page's layout,
 * the right edge of its panel. The `World` overload looks up the `menu` and window resources and
 * falls back to an empty result, or to a zero-sized window. `showPages` copies the stack's depth,
 * top page and focus into `pagesShown` through `shownOf`. `drawMenus` builds one painter and
 * layout per frame, picks a veil for the top page and hands both to that page's drawer.
 */
#include "game/screens.h"

#include <algorithm>

#include "game/paper/form.h"
#include "game/paper/paper.h"
#include "game/paper/wardrobe_screen.h"
#include "korrin/window/window.h"

namespace game {

screens screensOf(const menu& m, int width, int height, float dpi) {
  screens sc;
  sc.top = m.screen();
  // The top comes from `m.screen()`, while the bottom is the first entry of the stack, so with one
  // page open both are the same screen.
  sc.bottom = m.stack.empty() ? screen::none : m.stack.front().screen;
  sc.titleTime = m.orbit;
  // `panelRight` stays 0 when no page is open or the size is not positive, as when the world has
  // no window and passes 0 × 0.
  if (sc.top != screen::none && width > 0 && height > 0) {
    const layout l = layoutFor(sc.top, width, height, uiScale(width, height, dpi));
    // For example, a panel at x = 100 and 400 px wide on a 1000 px window gives 0.5.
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

pagesShown shownOf(const menu& m) {
  if (m.stack.empty()) return {};
  // The stack size is the depth and its last entry is the top page; the emptiness check above is
  // what makes `back()` valid here.
  return {int(m.stack.size()), m.stack.back().screen, m.stack.back().focus};
}

void showPages(korrin::Res<menu>* m, korrin::Res<pagesShown>* shown) {
  const menu* pages = m->TryGet();
  pagesShown* out = shown->TryGet();
  // Nothing is written without a `pagesShown` resource; without a menu it is reset to the empty
  // value.
  if (out != nullptr) *out = pages != nullptr ? shownOf(*pages) : pagesShown{};
}

void drawMenus(korrin::Res<menu>* m, korrin::Res<uiFonts>* fonts, korrin::Res<korrin::window::Window>* window,
               korrin::Query1Where<character::Outfit, korrin::With<character::Player>>* players,
               korrin::Res<character::Wardrobe>* wardrobe, korrin::Res<contracts>* deal) {
  const menu& pages = *m->Get();
  const screen s = pages.screen();
  if (s == screen::none) return;
  const korrin::window::Window& win = *window->Get();
  RlDraw2D ink;
  const painter p = newPainter(*fonts->Get(), win, ink);
  const layout l = layoutFor(s, win.Width, win.Height, p.s);
  const int focus = pages.stack.back().focus;
  const float W = float(win.Width), H = float(win.Height);
  switch (s) {
    case screen::titleScreen:
      // The shade reaches 260 scaled pixels past the panel's right edge, cut at the window width,
      // at alpha 230.
      p.shade(std::min(W, l.panel.x + l.panel.width + p.px(260)), H, 230);
      drawForm(p, l, s, focus);
      // The game opens black; the title fades in over its first second (later returns show no fade).
      if (pages.orbit < 1)
        p.fill({0, 0, W, H}, {0, 0, 0, static_cast<unsigned char>(int((1 - pages.orbit) * 255))});
      break;
    case screen::pauseScreen:
    case screen::controlsScreen:
      p.fill({0, 0, W, H}, {0, 0, 0, 110});
      drawForm(p, l, s, focus);
      break;
    case screen::wardrobeScreen: {
      // The wardrobe is drawn only when the query reports a player and a wardrobe resource exists;
      // otherwise the page shows nothing at all.
      auto [player, outfit, found] = players->Single();
      if (found && wardrobe->TryGet() != nullptr) drawWardrobe(p, l, focus, *wardrobe->Get(), *outfit);
      break;
    }
    case screen::offerScreen:
      if (deal->TryGet() == nullptr) break;
      p.fill({0, 0, W, H}, {0, 0, 0, 120});
      drawForm(p, l, s, focus);
      break;
    case screen::ledgerScreen: {
      const contracts* c = deal->TryGet();
      if (c == nullptr) break;
      p.fill({0, 0, W, H}, {0, 0, 0, 140});
      painter book = p;
      book.s = l.sc;  // the ledger shrinks below the form scale on small windows
      drawContractJournal(book, l, *c, focus, pages.stack.back().receipt);
      break;
    }
    case screen::identityScreen:
      p.fill({0, 0, W, H}, {0, 0, 0, 140});
      if (pages.identity) pages.identity->draw(p, l, focus);
      break;
    default:
      // The full map is drawn by its own system.
      break;
  }
}

}  // namespace game
