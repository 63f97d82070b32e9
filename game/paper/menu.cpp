// Menu pages, entries, actions and navigation.
#include "game/paper/menu.h"

#include <algorithm>

#include "game/paper/cursor.h"
#include "game/paper/form.h"
#include "game/paper/paper.h"
#include "game/paper/stamp.h"
#include "game/paper/wardrobe_screen.h"

namespace game {

namespace {

using korrin::input::Key;

// The entries of every page kind, by kind.
std::span<const item> entriesOf(screen s) {
  static constexpr item title[] = {{"Play", action::play},
                                   {"Wardrobe", action::openWardrobe},
                                   {"Controls", action::openControls},
                                   {"Identity", action::openIdentity},
                                   {"Quit", action::quit}};
  static constexpr item pause[] = {{"Resume", action::resume},         {"Wardrobe", action::openWardrobe},
                                   {"Controls", action::openControls}, {"Main menu", action::mainMenu},
                                   {"Identity", action::openIdentity}, {"Quit", action::quit}};
  static constexpr item done[] = {{"Done", action::back}};
  static constexpr item back[] = {{"Back", action::back}};
  static constexpr item offer[] = {{"Accept contract", action::accept}, {"Leave it for now", action::back}};
  static constexpr item identity[] = {{"Create identity", action::createIdentity},
                                      {"Unlock key", action::unlockKey},
                                      {"Connect account", action::connectAccount},
                                      {"Lock key", action::lockKey},
                                      {"Import key", action::importKey},
                                      {"Export key", action::exportKey},
                                      {"Save email", action::saveEmail},
                                      {"Save display name", action::saveDisplayName},
                                      {"Back", action::back}};
  switch (s) {
    case screen::titleScreen:
      return title;
    case screen::pauseScreen:
      return pause;
    case screen::wardrobeScreen:
      return done;
    case screen::controlsScreen:
      return back;
    case screen::offerScreen:
      return offer;
    case screen::ledgerScreen:
      return back;
    case screen::identityScreen:
      return identity;
    default:
      return {};
  }
}

// Focus positions before the entries: the wardrobe's rows, the identity form's fields.
int leading(screen s) {
  if (s == screen::wardrobeScreen) return wardrobeRows;
  if (s == screen::identityScreen) return 4;
  return 0;
}

}  // namespace

menu newMenu() {
  menu m;
  m.stack.push_back(page{screen::titleScreen, 0, 0});
  return m;
}

std::vector<item> items(screen s) {
  std::span<const item> e = entriesOf(s);
  return {e.begin(), e.end()};
}

std::span<const item> itemsOf(screen s) { return entriesOf(s); }

int itemCount(screen s) { return static_cast<int>(entriesOf(s).size()); }

int wrap(int i, int n) { return ((i % n) + n) % n; }

bool paperForm(screen s) {
  return s == screen::titleScreen || s == screen::pauseScreen || s == screen::controlsScreen ||
         s == screen::offerScreen;
}

bool pageDrawn(screen s) {
  // Every page the keys and entries open now draws; a page added without its drawing is listed
  // here as false until it does.
  (void)s;
  return true;
}

screen menu::screen() const { return stack.empty() ? screen::none : stack.back().screen; }

void menu::open(game::screen s) { stack.push_back(page{s, 0, 0}); }

void menu::back() {
  if (stack.empty()) return;
  if (stack.size() == 1 && stack.front().screen == screen::titleScreen) return;
  stack.pop_back();
}

bool menu::onTitle() const { return !stack.empty() && stack.front().screen == screen::titleScreen; }

int menu::choices() const {
  game::screen s = screen();
  return itemCount(s) + leading(s);
}

bool menu::doAction(action a) {
  game::screen current = screen();
  switch (a) {
    case action::play:
      stampOn("ADMITTED", stampBlue, current);
      stack.clear();
      return false;
    case action::resume:
    case action::back:
      back();
      return false;
    case action::openWardrobe:
      open(screen::wardrobeScreen);
      return false;
    case action::openControls:
      open(screen::controlsScreen);
      return false;
    case action::mainMenu:
      stack.assign(1, page{screen::titleScreen, 0, 0});
      return false;
    case action::quit:
      return true;
    case action::accept:
      if (current == screen::offerScreen) {
        acceptContract = true;
        stampOn("FILED", stampRed, screen::offerScreen);
        back();
      }
      return false;
    case action::openIdentity:
      if (!pageDrawn(screen::identityScreen)) return false;
      if (!identity && newIdentityPanel) identity = newIdentityPanel();
      open(screen::identityScreen);
      return false;
    default:
      if (a >= action::createIdentity && a <= action::saveDisplayName && identity) identity->act(a);
      return false;
  }
}

bool menu::press(const character::Wardrobe& w, character::Outfit& o) {
  if (stack.empty()) return false;
  page& p = top();
  int lead = leading(p.screen);
  if (p.focus < lead) {
    if (p.screen == screen::wardrobeScreen) {
      o = cycleRow(w, o, p.focus, +1);
    } else {
      p.focus = (p.focus + 1) % 4;  // Enter on a field goes to the next field
    }
    return false;
  }
  std::span<const item> e = entriesOf(p.screen);
  int i = p.focus - lead;
  if (i < 0 || i >= static_cast<int>(e.size())) return false;
  return doAction(e[static_cast<size_t>(i)].act);
}

nav readNav(const korrin::input::ButtonInput<Key>& keys) {
  nav n;
  n.up = keys.AnyJustPressed({rl::KEY_UP, rl::KEY_W});
  n.down = keys.AnyJustPressed({rl::KEY_DOWN, rl::KEY_S});
  n.left = keys.AnyJustPressed({rl::KEY_LEFT, rl::KEY_A});
  n.right = keys.AnyJustPressed({rl::KEY_RIGHT, rl::KEY_D});
  n.enter = keys.AnyJustPressed({rl::KEY_ENTER, rl::KEY_KP_ENTER, rl::KEY_SPACE});
  n.back = keys.AnyJustPressed({rl::KEY_ESCAPE, rl::KEY_BACKSPACE});
  n.mapKey = keys.JustPressed(rl::KEY_M);
  n.journalKey = keys.JustPressed(rl::KEY_J);
  return n;
}

bool menu::navigate(const nav& n, const character::Wardrobe& w, character::Outfit& o) {
  game::screen s = screen();
  if (s == screen::none) {
    if (n.back) {
      open(screen::pauseScreen);
    } else if (n.mapKey && pageDrawn(screen::mapScreen)) {
      open(screen::mapScreen);
    } else if (n.journalKey && pageDrawn(screen::ledgerScreen)) {
      open(screen::ledgerScreen);
    }
    return false;
  }
  if (s == screen::mapScreen) {
    if (n.mapKey || n.back) back();
    return false;
  }
  if (s == screen::ledgerScreen && n.journalKey) {
    back();
    return false;
  }
  if (n.back) {
    back();
    return false;
  }
  page& p = top();
  int c = choices();
  if (c > 0 && n.up) {
    p.focus = wrap(p.focus - 1, c);
    return false;
  }
  if (c > 0 && n.down) {
    p.focus = wrap(p.focus + 1, c);
    return false;
  }
  if ((n.left || n.right) && s == screen::wardrobeScreen && p.focus < wardrobeRows) {
    o = cycleRow(w, o, p.focus, n.left ? -1 : +1);
    return false;
  }
  if (n.enter) return press(w, o);
  return false;
}

bool menu::point(const std::vector<hit>& hits, rl::Vector2 pos, bool moved, bool clicked,
                 const character::Wardrobe& w, character::Outfit& o) {
  if (stack.empty()) return false;
  const hit* h = nullptr;
  for (const hit& c : hits) {
    if (rl::CheckCollisionPointRec(pos, c.rect)) {
      h = &c;
      break;
    }
  }
  if (h == nullptr) return false;
  page& p = top();
  if (moved || clicked) p.focus = h->focus;
  if (!clicked) return false;
  if (h->step != 0) {
    o = cycleRow(w, o, h->focus, h->step);
    return false;
  }
  // Clicking a wardrobe row or an identity field only focuses it.
  if (p.screen == screen::wardrobeScreen && p.focus < wardrobeRows) return false;
  if (p.screen == screen::identityScreen && p.focus < 4) return false;
  return press(w, o);
}

void menuInput(korrin::Res<korrin::input::ButtonInput<Key>>* keysRes,
               korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttonsRes,
               korrin::Res<korrin::input::Mouse>* mouseRes, korrin::Res<menu>* menuRes,
               korrin::Query1Where<character::Outfit, korrin::With<character::Player>>* players,
               korrin::Res<character::Wardrobe>* wardrobeRes, korrin::Res<korrin::window::Window>* windowRes,
               korrin::Res<korrin::AppExit>* exitRes) {
  auto [player, outfit, found] = players->Single();
  (void)player;
  if (!found) return;
  const auto& keys = *keysRes->Get();
  const auto& buttons = *buttonsRes->Get();
  korrin::input::Mouse& mouse = *mouseRes->Get();
  menu& m = *menuRes->Get();
  const character::Wardrobe& wardrobe = *wardrobeRes->Get();
  const korrin::window::Window& window = *windowRes->Get();

  if (m.identity) m.identity->poll();
  // Every key press and click of the frame acts, in the order made: a slow frame may take several,
  // and each acts on the page the ones before it left. The identity fields take the characters and
  // editing keys typed before each press or click that moves the focus or leaves the page, into the
  // field focused at that moment; those typed on another page are no text.
  bool quit = false;
  std::size_t typedFrom = 0;  // the first editing press not yet handed to the fields
  std::size_t charsFrom = 0;  // characters typed after this many presses are not yet handed
  // Types what came before the press `until` (or a click made after `until` presses) into the
  // field focused now.
  auto type = [&](std::size_t until) {
    if (m.identity && m.screen() == screen::identityScreen)
      m.identity->edit(keys, m.top().focus, typedFrom, until, charsFrom);
  };
  // The frame's left clicks, each with the number of key presses made before it.
  std::vector<std::size_t> clickPlaces;
  for (std::size_t i = 0; i < buttons.pressOrder.size(); ++i)
    if (buttons.pressOrder[i] == rl::MOUSE_BUTTON_LEFT)
      clickPlaces.push_back(i < buttons.pressPlaces.size() ? buttons.pressPlaces[i] : 0);
  std::size_t clicksRead = 0;
  float s = uiScale(window);
  // The pointer moved and the wheel turned once this frame: the first pass reads them.
  bool pointerRead = false;
  auto point = [&](bool clicked) {
    const bool first = !pointerRead;
    pointerRead = true;
    // A captured pointer is hidden and lies wherever the camera's mouse movements took it: a click
    // in play then says nothing about the card, so the card answers only a free pointer.
    if (m.stack.empty() && clicked && !m.pointerHeld && m.accountSummaryRect &&
        pageDrawn(screen::ledgerScreen)) {
      rl::Rectangle r = m.accountSummaryRect(s, window.Width);
      rl::Rectangle badge{r.x - 9 * s, r.y - 9 * s, 18 * s, 18 * s};
      if (rl::CheckCollisionPointRec(mouse.Position, r) || rl::CheckCollisionPointRec(mouse.Position, badge))
        m.open(screen::ledgerScreen);
    }
    if (m.stack.empty()) return false;
    game::screen sc = m.screen();
    layout l = layoutFor(sc, window.Width, window.Height, s);
    if (first && sc == screen::ledgerScreen && l.rows.size() > 1 &&
        rl::CheckCollisionPointRec(mouse.Position, l.rows[1])) {
      if (mouse.Wheel < 0) {
        m.top().receipt += 1;
      } else if (mouse.Wheel > 0) {
        m.top().receipt = std::max(0, m.top().receipt - 1);
      }
    }
    const bool moved = first && (mouse.Delta.x != 0 || mouse.Delta.y != 0);
    return m.point(l.hits(sc), mouse.Position, moved, clicked, wardrobe, *outfit);
  };
  // The clicks made before the press `until` (every one left, past the frame's last press).
  auto clicksBefore = [&](std::size_t until) {
    for (; clicksRead < clickPlaces.size() && clickPlaces[clicksRead] <= until && !quit; ++clicksRead) {
      const std::size_t place = clickPlaces[clicksRead];
      type(place);
      typedFrom = std::max(typedFrom, place);
      charsFrom = std::max(charsFrom, place + 1);
      quit = point(true);
    }
  };
  for (std::size_t i = 0; i < keys.pressOrder.size() && !quit; ++i) {
    clicksBefore(i);
    if (quit) break;
    const Key k = keys.pressOrder[i];
    nav n;
    if (m.screen() == screen::identityScreen) {
      // Letters, digits, Space and Backspace belong to the text fields here.
      n.up = k == rl::KEY_UP;
      n.down = k == rl::KEY_DOWN;
      n.enter = k == rl::KEY_ENTER;
      n.back = k == rl::KEY_ESCAPE;
      if (n.up || n.down || n.enter || n.back || k == rl::KEY_TAB) {
        type(i);
        typedFrom = charsFrom = i + 1;
      }
      if (k == rl::KEY_TAB) m.top().focus = wrap(m.top().focus + 1, m.choices());
    } else {
      typedFrom = charsFrom = i + 1;
      korrin::input::ButtonInput<Key> one;
      one.Press(k);
      n = readNav(one);
    }
    quit = m.navigate(n, wardrobe, *outfit);
  }
  if (!quit) clicksBefore(keys.pressOrder.size());
  // The rest of the frame's typing, also when the page is gone: the panel lets go of it.
  if (m.identity)
    m.identity->edit(keys, m.screen() == screen::identityScreen ? m.top().focus : -1, typedFrom,
                     keys.pressOrder.size() + 1, charsFrom);
  // With no click, the pointer's move and wheel still act.
  if (!quit && !pointerRead) quit = point(false);
  if (quit) exitRes->Get()->Requested = true;
}

void lockControls(korrin::Res<menu>* menuRes, korrin::Res<character::Controls>* controls,
                  korrin::Res<korrin::Time>* time, korrin::Res<korrin::physics::Settings>* physics) {
  menu& m = *menuRes->Get();
  bool enabled = m.stack.empty();
  controls->Get()->Enabled = enabled;
  physics->Get()->Paused = !enabled;
  if (m.onTitle()) m.orbit += time->Get()->DeltaSecs();
}

}  // namespace game
