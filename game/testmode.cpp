/*
 * Runs the test mode: keyed switches that cycle world settings, a panel that lists them, a typed
 * crowd size and the crowd itself. flipSwitches runs first in each Update frame. It lets the F9
 * editor take its presses out of the key input, toggles the panel and cycles the switches.
 * syncTestNPCs then grows, shrinks or re-anchors the residents' list around the player.
 * drawTestPanel paints the rows from testPanelRows in Render, after the 2D drawing, and Build
 * wires all of this together.
 */
#include "game/testmode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "character/plugin.h"
#include "game/contract_play.h"
#include "game/env/terrain.h"
#include "game/env/weather.h"
#include "game/paper/plates.h"
#include "game/teleport.h"
#include "korrin/render/render.h"
#include "korrin/render/shadow.h"

namespace game {

namespace tf = korrin::transform;

// ---- The switch list ----------------------------------------------------------------------------

void addTestSwitch(testSwitches& list, testSwitch s) {
  // In Build the weather switch comes first and gets F5. A key-0 switch added later gets F6,
  // because the shadow and NPC switches then hold F7 and F8. When every key is held the key stays
  // 0, and flipSwitches skips such a switch.
  if (s.Key == 0) {
    for (int k : testKeys) {
      const bool held =
          std::any_of(list.list.begin(), list.list.end(), [k](const testSwitch& t) { return t.Key == k; });
      if (!held) {
        s.Key = k;
        break;
      }
    }
  }
  list.list.push_back(std::move(s));
}

void addTestSwitch(korrin::App& app, testSwitch s) {
  testSwitches* list = app.World.Resource<testSwitches>();
  // The first switch added creates the resource.
  if (list == nullptr) {
    app.InsertResource(testSwitches{});
    list = app.World.Resource<testSwitches>();
  }
  addTestSwitch(*list, std::move(s));
}

std::string keyName(int k) {
  // The letter key codes equal their ASCII capitals, so char(k) prints the letter.
  if (k >= rl::KEY_F1 && k <= rl::KEY_F12) return "F" + std::to_string(k - 289);
  if (k >= rl::KEY_A && k <= rl::KEY_Z) return std::string(1, char(k));
  return std::to_string(k);
}

testSwitch weatherSwitch() {
  testSwitch s;
  s.Name = "Weather";
  s.Settings = {"As scheduled", "Clear", "Dusty", "Dust storm"};
  s.Get = [](korrin::ecs::World& world) {
    const weather* w = world.Resource<weather>();
    // A forced level below 0 means the schedule. 0 is clear, values below 1 are dusty and 1 or
    // more is a storm, matching the levels used in Set.
    if (w == nullptr || w->forced < 0) return 0;
    if (w->forced == 0) return 1;
    return w->forced < 1 ? 2 : 3;
  };
  s.Set = [](korrin::ecs::World& world, int i) {
    static constexpr std::array<float, 4> levels{-1, 0, 0.45f, 1};
    weather* w = world.Resource<weather>();
    if (w != nullptr && i >= 0 && i < int(levels.size())) w->forced = levels[std::size_t(i)];
  };
  return s;
}

testSwitch shadowSwitch() {
  testSwitch s;
  s.Name = "Shadows";
  s.Settings = {"Full", "Low", "Off"};
  s.Key = rl::KEY_F7;
  s.Get = [](korrin::ecs::World& world) {
    const korrin::render::Shadows* sh = world.Resource<korrin::render::Shadows>();
    // A missing resource or a size of 0 reads as Off; any size below 4096 reads as Low.
    if (sh == nullptr || sh->Size == 0) return 2;
    return sh->Size < 4096 ? 1 : 0;
  };
  s.Set = [](korrin::ecs::World& world, int i) {
    static constexpr std::array<std::int32_t, 3> sizes{4096, 2048, 0};
    korrin::render::Shadows* sh = world.Resource<korrin::render::Shadows>();
    if (sh != nullptr && i >= 0 && i < int(sizes.size())) sh->Size = sizes[std::size_t(i)];
  };
  return s;
}

testSwitch npcSwitch() {
  testSwitch s;
  s.Name = "NPCs";
  s.Settings = {"Off", "On"};
  s.Key = rl::KEY_F8;
  s.Get = [](korrin::ecs::World& world) {
    const testNPCs* n = world.Resource<testNPCs>();
    return n != nullptr && n->enabled ? 1 : 0;
  };
  s.Set = [](korrin::ecs::World& world, int i) {
    if (testNPCs* n = world.Resource<testNPCs>(); n != nullptr) n->enabled = i == 1;
  };
  return s;
}

// ---- The crowd editor ---------------------------------------------------------------------------

void editNPCPopulation(keyInput& k, testNPCs& n, testSwitches& panel) {
  // Every press of the frame acts, in the order made: a slow frame may take F9, the digits (one
  // digit as often as typed) and Enter together. The entry takes the presses from F9 through the
  // key that ends it, or to the frame's end while it stays open; a key pressed in it is let go, as
  // the characters and the vehicles read held keys, so a movement key typed into it never walks.
  // Every press before F9 or after the entry's end keeps its meaning.
  const bool openAll = n.editing;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [from, until) of each entry
  std::size_t from = 0;
  for (std::size_t i = 0; i < k.pressOrder.size(); ++i) {
    const korrin::input::Key key = k.pressOrder[i];
    if (key == testCountKey) {
      // A second F9 inside an open entry keeps the span's start and only clears the digits, so
      // typing restarts within the same span.
      if (!n.editing) from = i;
      n.editing = true;
      n.digits.clear();
      panel.shown = true;
      continue;
    }
    if (!n.editing) continue;
    bool ends = true;
    // F1 ends the entry without saving and hides the panel; the F1 press is inside the span, so it
    // is taken with the rest.
    if (key == testPanelKey) {
      panel.shown = false;
    } else if (key == rl::KEY_ENTER || key == rl::KEY_KP_ENTER) {
      // At most five digits, so the value fits an int before it is clamped.
      if (!n.digits.empty()) n.population = std::clamp(std::stoi(n.digits), 0, maxTestNPCs);
    } else if (key != rl::KEY_ESCAPE) {
      // Any key other than F1, Enter and Escape keeps the entry open.
      ends = false;
    }
    if (ends) {
      n.editing = false;
      // Trace: the presses W, F9, 1, 2, Enter, D give the span [1, 5) and population 12, while W
      // and D stay in the input.
      spans.emplace_back(from, i + 1);
      continue;
    }
    if (key == rl::KEY_BACKSPACE && !n.digits.empty()) n.digits.pop_back();
    // Top-row and keypad digits both type; once five digits are typed, further digits are ignored.
    for (int d = 0; d <= 9 && n.digits.size() < 5; ++d)
      if (key == rl::KEY_ZERO + d || key == rl::KEY_KP_0 + d) n.digits.push_back(char('0' + d));
  }
  // An entry still open at the frame's end takes every press from its F9 onward.
  if (n.editing) spans.emplace_back(from, k.pressOrder.size());
  // A frame wholly in the entry: its releases are the entry's too.
  if (openAll && n.editing) k.justReleased.clear();
  // Spans are taken from the last one back, so taking a later span leaves the indices of the
  // earlier spans pointing at the same presses.
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) k.Take(span->first, span->second);
}

// ---- The panel ----------------------------------------------------------------------------------

std::vector<testRow> testPanelRows(korrin::ecs::World& world, const testSwitches& switches) {
  std::vector<testRow> rows;
  rows.push_back({"P", "Teleport", "to the map's pointer, or the marked spot"});
  for (const testSwitch& s : switches.list) {
    // A switch with no Get, or a Get out of range, shows an empty value.
    const int i = s.Get ? s.Get(world) : -1;
    const bool in = i >= 0 && i < int(s.Settings.size());
    rows.push_back({keyName(s.Key), s.Name, in ? s.Settings[std::size_t(i)] : std::string()});
  }
  const testNPCs* n = world.Resource<testNPCs>();
  if (n == nullptr) return rows;
  const residents* people = world.Resource<residents>();
  char value[96];
  // While typing, the value is the digits followed by an underscore cursor. The near count shows
  // only when the residents resource exists and a crowd is placed.
  if (n->editing)
    std::snprintf(value, sizeof value, "%s_", n->digits.c_str());
  else if (people != nullptr && n->live > 0)
    std::snprintf(value, sizeof value, "%d (%d placed, %d near)", n->population, n->live, people->near);
  else
    std::snprintf(value, sizeof value, "%d (%d placed)", n->population, n->live);
  rows.push_back({"F9", "NPC count", value});
  if (people != nullptr) {
    int critical = 0, dead = 0;
    for (const resident& r : people->list) {
      critical += r.health.State == character::LifeState::Critical;
      dead += r.health.State == character::LifeState::Dead;
    }
    std::snprintf(value, sizeof value, "Critical: %d \u00b7 Dead: %d", critical, dead);
    rows.push_back({"", "", value});
  }
  rows.push_back(
      {"", "",
       n->editing ? "Type 0\u20134199; Enter saves; Esc cancels" : "F9 edits the count; NPCs spawn nearby"});
  return rows;
}

void paintTestPanel(const painter& p, float width, const std::vector<testRow>& rows) {
  const float s = p.s;
  const rl::Rectangle panel = testPanelRect(p, int(width), rows.size());
  // The top is fixed at 170 px down, scaled; only x comes from the rectangle.
  const float x0 = panel.x, y0 = 170 * s;
  // The HUD plate's colour without its see-through: the panel lies over the account card and the
  // full map, whose texts would otherwise show between its rows.
  p.fill(panel, {colPanel.r, colPanel.g, colPanel.b, 255});
  p.text("Testing", {x0 + 14 * s, y0 + 10 * s}, 15, weight::sansSemi, colAccent);
  float y = y0 + 36 * s;
  for (const testRow& r : rows) {
    if (!r.key.empty()) {
      const float kw = p.keycap(r.key.c_str(), {x0 + 14 * s, y}, 13);
      // The name column starts at least 34 px (scaled) past the keycap's left edge, pushed right
      // by wider keycaps, plus a 10 px gap.
      const float nameX = x0 + 14 * s + std::max(kw, 34 * s) + 10 * s;
      p.text(r.name.c_str(), {nameX, y + 4 * s}, 14, weight::sansSemi, colMuted);
      // The value starts 80 px right of the name and ends 14 px inside the panel's 420 px width.
      p.textIn(r.value.c_str(), {nameX + 80 * s, y, x0 + 420 * s - nameX - 94 * s, 24 * s}, 14,
               weight::sansSemi, colText, align::left);
    } else {
      // A row without a key spans the panel with a 14 px margin on each side.
      p.textIn(r.value.c_str(), {x0 + 14 * s, y, 420 * s - 28 * s, 24 * s}, 13, weight::sansSemi, colMuted,
               align::left);
    }
    y += 30 * s;
  }
}

// ---- The crowd ----------------------------------------------------------------------------------

rl::Vector3 npcSite(rl::Vector3 anchor, int site) {
  // The angle step is the golden angle in radians. Site 100 lies 8 + 1.4·10 = 22 m out, and the
  // 120 m reach of syncTestNPCs is passed after site 6400, where 1.4·80 = 112.
  const double angle = double(site) * 2.399963229728653;
  const double r = 8 + 1.4 * std::sqrt(double(site));
  return {float(anchor.x + std::cos(angle) * r), anchor.y, float(anchor.z + std::sin(angle) * r)};
}

character::Outfit npcOutfit(const character::Wardrobe& w, int body, int index) {
  character::Outfit o;
  o.Body = body;
  // An unknown body leaves every field but Body at its default.
  if (body < 0 || body >= int(w.Bodies.size())) return o;
  const character::BodyWardrobe& b = w.Bodies[std::size_t(body)];
  if (!b.Tones.empty()) o.Tone = index % int(b.Tones.size());
  for (character::Slot s :
       {character::Slot::Hair, character::Slot::Top, character::Slot::Bottom, character::Slot::Shoes}) {
    const auto& items = b.Items[std::size_t(s)];
    // Each slot picks its item as index modulo that slot's item count.
    if (!items.empty()) o.Put(s, index % int(items.size()));
  }
  return o;
}

namespace {

float flat(rl::Vector3 a, rl::Vector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

void syncTestNPCs(korrin::Res<testNPCs>* crowd, korrin::Res<residents>* people,
                  korrin::Res<character::Roster>* roster, korrin::Res<character::Wardrobe>* wardrobe,
                  npcPlayers* players, korrin::physics::Physics* physics, korrin::Res<menu>* pages) {
  testNPCs* n = crowd->TryGet();
  residents* list = people->TryGet();
  if (n == nullptr || list == nullptr) return;
  int want = n->enabled ? std::clamp(n->population, 0, maxTestNPCs) : 0;
  bool havePlayer = false;
  korrin::Entity player{};
  rl::Vector3 at{};
  // The player counts only when exactly one exists; with none or several, no residents are added.
  if (players->Count() == 1) {
    players->Each([&](korrin::Entity e, const tf::Transform* t) {
      player = e;
      at = t->Translation;
    });
    havePlayer = true;
  }
  // A player more than 128 m (flat distance) from the anchor clears the crowd this frame. The next
  // frame finds live at 0, re-anchors at the player and refills the crowd around them.
  if (havePlayer && n->live > 0 && flat(at, n->anchor) > npcReanchor) want = 0;
  if (want == 0) {
    if (n->live > 0) list->clear();
    n->live = 0;
    n->site = 0;
    return;
  }
  if (n->live > want) {
    // Shrinking drops residents from the end down to the wanted count.
    list->truncate(want);
    n->live = want;
  }
  const character::Roster* ro = roster->TryGet();
  const character::Wardrobe* wr = wardrobe->TryGet();
  const menu* m = pages->TryGet();
  const bool pageOpen = m != nullptr && m->screen() != screen::none;
  // Adding waits while a page is open or the roster, wardrobe or skins are missing; the shrinking
  // above still happens.
  if (!havePlayer || pageOpen || ro == nullptr || wr == nullptr || ro->Skins.empty()) return;
  if (n->live == 0) {
    n->anchor = at;
    n->site = 0;
  }
  const int skins = int(ro->Skins.size());
  // At most 256 residents are added and 4096 sites tried per frame, so a crowd of 4199 takes at
  // least 17 frames to fill.
  for (int added = 0, tried = 0; n->live < want && added < npcBatch && tried < npcTries; ++tried) {
    const rl::Vector3 p = npcSite(n->anchor, n->site);
    // The site advances even when the try fails, so a blocked spot is never tried twice for the
    // same anchor.
    n->site += 1;
    if (flat(p, n->anchor) > npcSpiralReach) break;
    float h = walkHeight(p.x, p.z);
    // Residents stand on decks and floors above the ground, found from just above the player.
    const auto [hit, ok] = physics->CastRayExcluding({p.x, at.y + 1, p.z}, {0, -1, 0}, 5, player);
    // The ray starts 1 m above the player and runs 5 m down. Only a surface whose normal has y
    // above 0.7, and which lies above the walking height, lifts the feet.
    if (ok && hit.Normal.y > 0.7f && hit.Point.y > h) h = hit.Point.y;
    // A spot where a body-sized capsule would overlap something is skipped, and the try still
    // counts.
    if (physics->OverlapCapsuleExcluding({p.x, h + 0.95f, p.z}, 0.35f, 1.8f, player)) continue;
    const int index = n->live;
    resident r;
    r.feet = r.home = r.target = {p.x, h, p.z};
    r.skin = index % skins;
    // The skin index is passed as the wardrobe body.
    r.outfit = npcOutfit(*wr, r.skin, index);
    r.left = float(index % 7);
    list->add(r);
    n->live += 1;
    ++added;
  }
}

// ---- Systems ------------------------------------------------------------------------------------

void flipSwitches(korrin::Res<keyInput>* keys, korrin::Res<testSwitches>* switches,
                  korrin::StoreAccess* world) {
  testSwitches* sw = switches->TryGet();
  keyInput* k = keys->TryGet();
  if (sw == nullptr || k == nullptr) return;
  testNPCs* n = (*world)->Resource<testNPCs>();
  const menu* m = (*world)->Resource<menu>();
  // The editor runs while typing, or when no page is open, or when only the full map is open.
  if (n != nullptr &&
      (n->editing || m == nullptr || m->screen() == screen::none || m->screen() == screen::mapScreen))
    editNPCPopulation(*k, *n, *sw);
  // Each press acts, as presses a frame apart would.
  for (int i = k->Presses(korrin::input::Key(testPanelKey)); i > 0; --i) sw->shown = !sw->shown;
  for (testSwitch& s : sw->list) {
    if (s.Key == 0 || s.Settings.empty() || !s.Get || !s.Set) continue;
    // Each press sets the setting after the current one, wrapping around: Shadows at Off (2) goes
    // to (2 + 1) % 3 = 0, Full.
    for (int i = k->Presses(korrin::input::Key(s.Key)); i > 0; --i)
      s.Set(**world, (s.Get(**world) + 1) % int(s.Settings.size()));
  }
}

std::vector<testRow> shownTestRows(korrin::ecs::World& world, const testSwitches* switches) {
  // A missing resource or a hidden panel gives no rows, which drawTestPanel takes as nothing to
  // draw.
  if (switches == nullptr || !switches->shown) return {};
  return testPanelRows(world, *switches);
}

void drawTestPanel(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts,
                   korrin::Res<testSwitches>* switches, korrin::Res<menu>* m, korrin::StoreAccess* world) {
  const std::vector<testRow> rows = shownTestRows(**world, switches->TryGet());
  if (rows.empty()) return;
  // Any page other than the full map hides the panel.
  if (const menu* pages = m->TryGet();
      pages != nullptr && pages->screen() != screen::none && pages->screen() != screen::mapScreen)
    return;
  const korrin::window::Window* win = window->TryGet();
  uiFonts* f = fonts->TryGet();
  if (win == nullptr || f == nullptr) return;
  RlDraw2D ink;
  paintTestPanel(newPainter(*f, *win, ink), float(win->Width), rows);
}

// ---- Plugin -------------------------------------------------------------------------------------

void testPlugin::Build(korrin::App& app) {
  testNPCs crowd;
  // enabled stays false, so the crowd is off until the NPCs switch turns it on.
  crowd.population = 25;
  app.InsertResource(std::move(crowd));
  addTestSwitch(app, weatherSwitch());
  addTestSwitch(app, shadowSwitch());
  addTestSwitch(app, npcSwitch());
  // Kept in a variable so that flipSwitches can be ordered before this same system.
  korrin::SystemConfig teleporter = korrin::Fn6<teleport>().Named("game.teleport").Before(character::Input);
  app.AddSystems(korrin::Update, teleporter);
  // The number editor takes this frame's keys while typing, so it runs before every system that
  // acts on a key ahead of the characters' input: the teleport (P) and the recovery (R).
  app.AddSystems(
      korrin::Update,
      korrin::Chain(korrin::Fn3<flipSwitches>().Named("game.flipSwitches").Before(teleporter, recoverySet),
                    korrin::Fn7<syncTestNPCs>().Named("game.syncTestNPCs"))
          .Before(residentsSet));
  // The panel lies over the HUD's plates and the full map, which are drawn in "render.Draw2D".
  app.ConfigureSets(
      korrin::Render,
      korrin::SystemSet(testPanelSet).After(korrin::render::Draw2D).Before(korrin::render::End));
  app.AddSystems(korrin::Render, korrin::Fn5<drawTestPanel>().InSet(testPanelSet));
}

}  // namespace game
