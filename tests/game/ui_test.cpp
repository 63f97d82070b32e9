// The paper interface without a display: pages and navigation, layout, the painter, fonts, stamps,
// the cursor and the wardrobe form. Painting goes into the recording backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/clock.h"
#include "game/cursor.h"
#include "game/fonts.h"
#include "game/form.h"
#include "game/menu.h"
#include "game/paper.h"
#include "game/stamp.h"
#include "game/wardrobe_screen.h"

namespace {

using game::screen;
using Key = korrin::input::Key;

// A wardrobe of one or two bodies: three tones, two looks, three tops, one bottom, one outfit.
character::Wardrobe makeWardrobe(int bodies = 2) {
  // Each body gets the same three tones, six items and two looks, so two-body wardrobes differ
  // only in the name; a loop count above two names every later body "male" as well.
  character::Wardrobe w;
  for (int b = 0; b < bodies; ++b) {
    character::BodyWardrobe body;
    // The Body row shows this name through capitalise, so cycling from the first body to the
    // second reads "Male".
    body.Name = b == 0 ? "female" : "male";
    // Three tones make the Tone row wrap: stepping back from tone 0 lands on tone 2.
    for (const char* t : {"Light", "Medium", "Dark"}) body.Tones.push_back({{}, t, {}});
    auto add = [&](character::Slot s, const char* name) {
      character::Item it;
      it.Name = name;
      // Items live in one vector per slot, indexed by the slot's enum value; Top gets three
      // entries and the other listed slots one each, so Hair has none and its row has nothing to
      // cycle.
      body.Items[static_cast<size_t>(s)].push_back(it);
    };
    add(character::Slot::Top, "top 1");
    add(character::Slot::Top, "top 2");
    add(character::Slot::Top, "top 3");
    add(character::Slot::Bottom, "jeans");
    add(character::Slot::OnePiece, "overall");
    add(character::Slot::Face, "beard");
    // Casual and Work set different wear entries, so cycling the Looks row can tell them apart; an
    // outfit of "top 3" with jeans matches neither and the row reads "Own".
    character::Look casual{"Casual", {}};
    casual.wear[4] = 1;   // top 1
    casual.wear[5] = 1;   // jeans
    casual.wear[6] = -1;  // no overall
    character::Look work{"Work", {}};
    work.wear[6] = 1;  // the overall
    body.Looks = {casual, work};
    w.Bodies.push_back(body);
  }
  return w;
}

// Copies only the screen of each page, bottom to top, so whole stacks can be compared as plain
// vectors in EXPECT_EQ.
std::vector<screen> stackOf(const game::menu& m) {
  std::vector<screen> s;
  for (const game::page& p : m.stack) s.push_back(p.screen);
  return s;
}

// newMenu starts with the title page on its stack; clearing it first lets an empty list stand for
// play with no page open, and each page is pushed through open so it starts like a page the game
// pushes.
game::menu menuWith(std::vector<screen> pages) {
  game::menu m = game::newMenu();
  m.stack.clear();
  for (screen s : pages) m.open(s);
  return m;
}

// Builds a nav value with exactly one flag raised through a pointer to member, so each table row
// can name a single key.
game::nav key(bool game::nav::*flag) {
  game::nav n;
  n.*flag = true;
  return n;
}

// ---- Pages and navigation -----------------------------------------------------------------------

TEST(Menu, PageTransitionsFollowTheTable) {
  // Short names keep each row of the table on one line: from-stack, input, expected stack.
  const auto T = screen::titleScreen, P = screen::pauseScreen, Wd = screen::wardrobeScreen,
             C = screen::controlsScreen, Mp = screen::mapScreen, O = screen::offerScreen,
             L = screen::ledgerScreen, I = screen::identityScreen;
  using game::nav;
  // Activates the entry at `focus` of the top page with Enter.
  auto enterOn = [](int focus) {
    // The closure sets the top page's focus before pressing Enter, so the row tests the entry at
    // that index and not whatever focus the page had.
    return [focus](game::menu& m, const character::Wardrobe& w, character::Outfit& o) {
      m.top().focus = focus;
      return m.navigate(key(&nav::enter), w, o);
    };
  };
  auto press = [](bool nav::*flag) {
    return [flag](game::menu& m, const character::Wardrobe& w, character::Outfit& o) {
      return m.navigate(key(flag), w, o);
    };
  };
  // A page the game does not draw yet stays shut: its key or entry leaves the stack as it was.
  auto opened = [](std::vector<screen> from, screen s) {
    // Rows for the map, ledger and identity pages expect the push only when pageDrawn says the
    // page is drawn, so the table holds either way.
    if (game::pageDrawn(s)) from.push_back(s);
    return from;
  };
  // One transition: the starting stack, the input, and what must follow: the stack, the quit
  // result, the stamp's word and whether a contract was accepted.
  struct Row {
    const char* name;
    std::vector<screen> from;
    std::function<bool(game::menu&, const character::Wardrobe&, character::Outfit&)> input;
    std::vector<screen> to;
    bool quit = false;
    // An empty word means no stamp: the check below compares against "" when the menu has none.
    const char* stamp = "";
    bool accepted = false;
  };
  // Entry indices follow each page's order, e.g. on the title 0 is Play, 1 Wardrobe and 4 Quit;
  // "Main menu" on a pause page drops every page below it, so {pause, controls, pause} becomes the
  // lone title.
  const Row rows[] = {
      {"title: Play", {T}, enterOn(0), {}, false, "ADMITTED"},
      {"title: Escape", {T}, press(&nav::back), {T}},
      {"title: M does not open the map", {T}, press(&nav::mapKey), {T}},
      {"play: Escape", {}, press(&nav::back), {P}},
      {"play: M", {}, press(&nav::mapKey), opened({}, Mp)},
      {"play: J", {}, press(&nav::journalKey), opened({}, L)},
      {"pause: Resume", {P}, enterOn(0), {}},
      {"pause: Escape", {P}, press(&nav::back), {}},
      {"pause: M does nothing", {P}, press(&nav::mapKey), {P}},
      {"title: Wardrobe", {T}, enterOn(1), {T, Wd}},
      {"pause: Controls", {P}, enterOn(2), {P, C}},
      {"pause: Identity", {P}, enterOn(4), opened({P}, I)},
      {"wardrobe: Done", {T, Wd}, enterOn(12), {T}},
      {"controls: Back", {T, C}, enterOn(0), {T}},
      {"identity: Escape", {P, I}, press(&nav::back), {P}},
      {"pause over a deep stack: Main menu", {P, C, P}, enterOn(3), {T}},
      {"map: M", {Mp}, press(&nav::mapKey), {}},
      {"map: Backspace", {Mp}, press(&nav::back), {}},
      {"ledger: J", {L}, press(&nav::journalKey), {}},
      {"ledger: Back", {L}, enterOn(0), {}},
      {"offer: Accept contract", {O}, enterOn(0), {}, false, "FILED", true},
      {"offer: Leave it for now", {O}, enterOn(1), {}},
      {"offer: Escape", {O}, press(&nav::back), {}},
      {"title: Quit", {T}, enterOn(4), {T}, true},
      {"pause: Quit", {P}, enterOn(5), {P}, true},
  };
  character::Wardrobe w = makeWardrobe();
  for (const Row& r : rows) {
    // A fresh menu per row keeps a stamp or an accepted contract from one row out of the next.
    game::menu m = menuWith(r.from);
    character::Outfit o;
    bool quit = r.input(m, w, o);
    EXPECT_EQ(stackOf(m), r.to) << r.name;
    EXPECT_EQ(quit, r.quit) << r.name;
    EXPECT_EQ(m.stamp ? m.stamp->text : "", r.stamp) << r.name;
    EXPECT_EQ(m.acceptContract, r.accepted) << r.name;
    // Only a row whose stack grew has pushed a page, and that page must start on its first entry.
    if (m.stack.size() > r.from.size()) {
      EXPECT_EQ(m.top().focus, 0) << r.name << ": a pushed page starts at 0";
    }
  }
}

// Back never empties a stack holding only the title, and on an empty stack it stays empty; accept
// on a page other than the offer returns false and leaves both the stack and acceptContract alone.
TEST(Menu, LoneTitleAndEmptyStackSurviveBackAndAcceptElsewhereDoesNothing) {
  game::menu m = game::newMenu();
  m.back();
  EXPECT_EQ(stackOf(m), std::vector<screen>{screen::titleScreen});
  game::menu play = menuWith({});
  play.back();
  EXPECT_TRUE(play.stack.empty());
  game::menu pause = menuWith({screen::pauseScreen});
  EXPECT_FALSE(pause.doAction(game::action::accept));
  EXPECT_FALSE(pause.acceptContract);
  EXPECT_EQ(stackOf(pause), std::vector<screen>{screen::pauseScreen});
  // Identity actions without a panel do nothing; opening the page makes the panel when it can.
  EXPECT_FALSE(pause.doAction(game::action::createIdentity));
  EXPECT_EQ(stackOf(pause), std::vector<screen>{screen::pauseScreen});
}

// Each row presses once; the targets show the entry counts: title 5, pause 6, wardrobe 13,
// identity 13 and controls 1.
TEST(Menu, FocusWrapsAtBothEnds) {
  struct Row {
    std::vector<screen> stack;
    int from;
    bool up;
    int to;
  };
  const Row rows[] = {
      {{screen::titleScreen}, 0, true, 4},   // Up on "Play" focuses "Quit"
      {{screen::titleScreen}, 4, false, 0},  // Down on "Quit" focuses "Play"
      {{screen::pauseScreen}, 0, true, 5},
      {{screen::wardrobeScreen}, 0, true, 12},  // Up from row 0 focuses "Done"
      {{screen::wardrobeScreen}, 12, false, 0},
      {{screen::identityScreen}, 12, false, 0},  // 4 fields + 9 entries
      {{screen::identityScreen}, 0, true, 12},
      {{screen::controlsScreen}, 0, true, 0},  // one entry: wraps onto itself
  };
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  // The message names the screen by its enum value and the starting focus, so a failing row can be
  // found.
  for (const Row& r : rows) {
    game::menu m = menuWith(r.stack);
    m.top().focus = r.from;
    m.navigate(key(r.up ? &game::nav::up : &game::nav::down), w, o);
    EXPECT_EQ(m.top().focus, r.to) << static_cast<int>(r.stack.back()) << " from " << r.from;
  }
  // Up wins over Down.
  game::menu m = menuWith({screen::titleScreen});
  game::nav both;
  both.up = both.down = true;
  m.navigate(both, w, o);
  EXPECT_EQ(m.top().focus, 4);
  // wrap gives a non-negative index for any overshoot: -11 is more than two lengths below 0 and
  // still lands on 4, and 10 lands on 0.
  EXPECT_EQ(game::wrap(-1, 5), 4);
  EXPECT_EQ(game::wrap(-11, 5), 4);
  EXPECT_EQ(game::wrap(10, 5), 0);
}

// Focus 7 is the Top row; from an empty outfit Right puts on item 0, Left goes back to -1 (none)
// and Enter cycles forward like Right.
TEST(Menu, WardrobeKeysCycleRowsOnlyAndEnterOnAFieldMovesToTheNextField) {
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = menuWith({screen::wardrobeScreen});
  m.top().focus = 7;  // Top
  m.navigate(key(&game::nav::right), w, o);
  EXPECT_EQ(o.Item(character::Slot::Top), 0);
  m.navigate(key(&game::nav::left), w, o);
  EXPECT_EQ(o.Item(character::Slot::Top), -1);
  m.navigate(key(&game::nav::enter), w, o);  // Enter on a row cycles forward
  EXPECT_EQ(o.Item(character::Slot::Top), 0);
  // Arrow keys on "Done" neither change the outfit nor close the page; only Enter activates it.
  m.top().focus = 12;  // Left on "Done" does nothing
  character::Outfit before = o;
  m.navigate(key(&game::nav::left), w, o);
  EXPECT_EQ(o, before);
  EXPECT_EQ(stackOf(m), std::vector<screen>{screen::wardrobeScreen});

  // On the identity page, Enter on the last of the four fields (index 3) moves focus to field 0
  // instead of activating anything, and the page stays open.
  game::menu id = menuWith({screen::identityScreen});
  id.top().focus = 3;
  id.navigate(key(&game::nav::enter), w, o);
  EXPECT_EQ(id.top().focus, 0);
  EXPECT_EQ(stackOf(id), std::vector<screen>{screen::identityScreen});
}

// The systems of the menu in a small application.
struct Shell {
  // The resources are held through shared pointers, so after a tick the same objects show what the
  // menu systems wrote.
  korrin::App app;
  std::shared_ptr<game::menu> menu = std::make_shared<game::menu>(game::newMenu());
  std::shared_ptr<korrin::input::ButtonInput<Key>> keys = std::make_shared<korrin::input::ButtonInput<Key>>();
  std::shared_ptr<korrin::input::ButtonInput<korrin::input::MouseButton>> buttons =
      std::make_shared<korrin::input::ButtonInput<korrin::input::MouseButton>>();
  std::shared_ptr<korrin::input::Mouse> mouse = std::make_shared<korrin::input::Mouse>();
  std::shared_ptr<character::Controls> controls = std::make_shared<character::Controls>();
  std::shared_ptr<korrin::physics::Settings> physics = std::make_shared<korrin::physics::Settings>();
  korrin::ecs::Entity player;

  // The window is the 1150 × 760 size at which uiScale gives 1, so rectangles here match the
  // layouts computed at scale 1.
  Shell() {
    korrin::window::Window win;
    win.Width = 1150;
    win.Height = 760;
    app.InsertResource(korrin::R(menu), korrin::R(keys), korrin::R(buttons), korrin::R(mouse),
                       korrin::R(controls), korrin::R(physics), makeWardrobe(), win);
    // The player entity carries an Outfit; removing it stops menuInput from acting, as
    // WithoutAPlayerNothingHappens shows.
    player = app.World.SpawnWith(character::Outfit{}, character::Player{});
    // menuInput and lockControls both run on every Update tick; lockControls is what turns
    // controls and physics on and off with the stack.
    app.AddSystems(korrin::Update, korrin::Fn8<game::menuInput>(), korrin::Fn4<game::lockControls>());
  }
  // One frame with `k` just pressed.
  void tap(Key k) {
    keys->Press(k);
    app.Tick(std::chrono::milliseconds(16));
    keys->Release(k);
    keys->Clear();
    buttons->Clear();
  }
};

// Records what the identity page hands to its panel.
struct fakePanel : game::identityPanel {
  std::vector<int> edits;
  std::vector<game::action> acts;
  int polls = 0;
  void poll() override { ++polls; }
  void edit(const korrin::input::ButtonInput<Key>&, int focus) override { edits.push_back(focus); }
  void act(game::action a) override { acts.push_back(a); }
};

// Focus 2 is one of the four text fields: while it has focus, keys that move, open the map or
// ledger, go back or press keypad Enter must reach the panel as edits instead of steering the
// menu.
TEST(MenuInput, IdentityPageKeepsTypingKeysForItsFields) {
  Shell sh;
  auto panel = std::make_shared<fakePanel>();
  sh.menu->newIdentityPanel = [panel] { return panel; };
  sh.menu->doAction(game::action::openIdentity);
  // Here the entry has left the title on top, so the page is pushed by hand with a panel made as
  // the entry would make it.
  if (!game::pageDrawn(screen::identityScreen)) {
    // Until the identity form is drawn its entry opens nothing; its keys are checked on the page
    // opened directly, with the panel the entry would have made.
    EXPECT_EQ(sh.menu->screen(), screen::titleScreen);
    sh.menu->identity = sh.menu->newIdentityPanel();
    sh.menu->open(screen::identityScreen);
  }
  ASSERT_EQ(sh.menu->screen(), screen::identityScreen);
  sh.menu->top().focus = 2;
  // Nine keys, so the panel must record nine edits, each for focus 2.
  for (Key k : {rl::KEY_W, rl::KEY_A, rl::KEY_S, rl::KEY_D, rl::KEY_SPACE, rl::KEY_M, rl::KEY_J,
                rl::KEY_BACKSPACE, rl::KEY_KP_ENTER}) {
    sh.tap(k);
    EXPECT_EQ(stackOf(*sh.menu), (std::vector<screen>{screen::titleScreen, screen::identityScreen})) << k;
    EXPECT_EQ(sh.menu->top().focus, 2) << k;
  }
  EXPECT_EQ(panel->edits.size(), 9u);
  EXPECT_EQ(panel->edits.back(), 2);
  // Down, Enter on the fourth field, Up from 0 and Tab from the last entry (12) walk focus 3, 0,
  // 12, 0, so Tab wraps like Down.
  sh.tap(rl::KEY_DOWN);
  EXPECT_EQ(sh.menu->top().focus, 3);
  sh.tap(rl::KEY_ENTER);  // the fourth field's Enter goes to the first field
  EXPECT_EQ(sh.menu->top().focus, 0);
  sh.tap(rl::KEY_UP);
  EXPECT_EQ(sh.menu->top().focus, 12);
  sh.tap(rl::KEY_TAB);
  EXPECT_EQ(sh.menu->top().focus, 0);
  // Index 4 is the first entry after the four fields; Enter there reaches the panel as
  // createIdentity instead of editing.
  sh.menu->top().focus = 4;  // "Create identity"
  sh.tap(rl::KEY_ENTER);
  EXPECT_EQ(panel->acts, std::vector<game::action>{game::action::createIdentity});
  // Escape still closes the page even though typing keys do not; the panel has been polled on the
  // frames while it was open and stays on the menu afterwards.
  sh.tap(rl::KEY_ESCAPE);
  EXPECT_EQ(stackOf(*sh.menu), std::vector<screen>{screen::titleScreen});
  EXPECT_GT(panel->polls, 0);
  EXPECT_EQ(sh.menu->identity, panel);  // the panel stays when its page closes
}

// On the title, controls are off and physics paused; orbit grows by the frame's 0.016 s while the
// title shows and stops growing once it has gone.
TEST(MenuInput, ControlsAndPhysicsFollowTheStackAndQuitRequestsExit) {
  Shell sh;
  sh.tap(rl::KEY_ESCAPE);  // nothing on the lone title
  EXPECT_FALSE(sh.controls->Enabled);
  EXPECT_TRUE(sh.physics->Paused);
  EXPECT_NEAR(sh.menu->orbit, 0.016f, 1e-6f);
  // The first frame without pages already resumes controls and physics, so no frame of play runs
  // locked.
  sh.tap(rl::KEY_ENTER);  // "Play": the stack empties, both resume on that frame
  EXPECT_TRUE(sh.menu->stack.empty());
  EXPECT_TRUE(sh.controls->Enabled);
  EXPECT_FALSE(sh.physics->Paused);
  EXPECT_NEAR(sh.menu->orbit, 0.016f, 1e-6f);  // no sway once the title has gone
  sh.tap(rl::KEY_ESCAPE);
  EXPECT_EQ(sh.menu->screen(), screen::pauseScreen);
  EXPECT_FALSE(sh.controls->Enabled);
  // Up from entry 0 wraps to the pause page's last entry, Quit; exit is only requested on Enter.
  sh.tap(rl::KEY_UP);  // "Quit" is the last entry
  EXPECT_FALSE(sh.app.ShouldExit());
  sh.tap(rl::KEY_ENTER);
  EXPECT_TRUE(sh.app.ShouldExit());
}

// Whether or not the map and ledger pages are drawn, after their keys (and a second press to close
// a drawn one) the stack must be empty and play must keep running.
TEST(MenuInput, KeysAndEntriesOfUndrawnPagesLeavePlayRunning) {
  Shell sh;
  sh.tap(rl::KEY_ENTER);  // "Play"
  ASSERT_TRUE(sh.menu->stack.empty());
  for (auto [k, s] : {std::pair{rl::KEY_M, screen::mapScreen}, std::pair{rl::KEY_J, screen::ledgerScreen}}) {
    sh.tap(k);
    if (game::pageDrawn(s)) {
      EXPECT_EQ(sh.menu->screen(), s) << k;
      sh.tap(k);  // the same key closes it
    }
    EXPECT_TRUE(sh.menu->stack.empty()) << k;
    EXPECT_TRUE(sh.controls->Enabled) << k;  // play goes on: controls and physics run
    EXPECT_FALSE(sh.physics->Paused) << k;
  }
  sh.tap(rl::KEY_ESCAPE);
  // Index 4 on the pause page is "Identity"; the stack grows only when that page is drawn.
  sh.menu->top().focus = 4;  // "Identity"
  sh.tap(rl::KEY_ENTER);
  std::vector<screen> want{screen::pauseScreen};
  if (game::pageDrawn(screen::identityScreen)) want.push_back(screen::identityScreen);
  EXPECT_EQ(stackOf(*sh.menu), want);
}

// With the player despawned, Down on the title does not move focus, so the menu input does
// nothing.
TEST(MenuInput, WithoutAPlayerNothingHappens) {
  Shell sh;
  sh.app.World.Despawn(sh.player);
  sh.tap(rl::KEY_DOWN);
  EXPECT_EQ(sh.menu->top().focus, 0);
}

// With width 1150 and s 1 the card spans x 850..1130 and y 20..110; the click at (845, 15) lies 5
// px left of and above that corner yet is expected to open the ledger when it is drawn.
TEST(MenuInput, AccountCardClickOpensTheLedgerWhoseJournalScrollsWithTheWheel) {
  Shell sh;
  sh.menu->stack.clear();
  sh.menu->accountSummaryRect = [](float s, int width) {
    return rl::Rectangle{width - 300 * s, 20 * s, 280 * s, 90 * s};
  };
  auto click = [&](rl::Vector2 at) {
    sh.mouse->Position = at;
    sh.buttons->Press(rl::MOUSE_BUTTON_LEFT);
    sh.app.Tick(std::chrono::milliseconds(16));
    sh.buttons->Release(rl::MOUSE_BUTTON_LEFT);
    sh.buttons->Clear();
  };
  // A click away from the card opens nothing while playing.
  click({700, 400});  // the world: nothing
  EXPECT_TRUE(sh.menu->stack.empty());
  click({1150 - 300 - 5, 20 - 5});  // the badge over the card's corner
  if (game::pageDrawn(screen::ledgerScreen)) {
    EXPECT_EQ(sh.menu->screen(), screen::ledgerScreen);
    sh.tap(rl::KEY_J);
  }
  EXPECT_TRUE(sh.menu->stack.empty());  // an undrawn ledger is never opened

  // The ledger is pushed directly so the wheel can be checked whether or not pageDrawn allows it;
  // receipt on the top page is the journal's scroll position.
  sh.menu->open(screen::ledgerScreen);
  game::layout l = game::layoutFor(screen::ledgerScreen, 1150, 760, 1);
  auto wheel = [&](rl::Vector2 at, float w) {
    sh.mouse->Position = at;
    sh.mouse->Wheel = w;
    sh.app.Tick(std::chrono::milliseconds(16));
    sh.mouse->Wheel = 0;
    return sh.menu->top().receipt;
  };
  // A point 10 px inside the second row rectangle counts as inside the journal list; the first row
  // rectangle does not.
  rl::Vector2 inList{l.rows[1].x + 10, l.rows[1].y + 10};
  // Wheel up is positive and lowers receipt, stopping at 0; from 1 a wheel of -2 reaches only 2,
  // and a wheel over row 0 leaves it unchanged.
  EXPECT_EQ(wheel(inList, 1), 0);  // up at the top stays at 0
  EXPECT_EQ(wheel(inList, -1), 1);
  EXPECT_EQ(wheel(inList, -2), 2);
  EXPECT_EQ(wheel({l.rows[0].x + 10, l.rows[0].y + 10}, -1), 2);  // outside the journal
  EXPECT_EQ(wheel(inList, 1), 1);
}

// point takes the hit list, the pointer, whether the mouse moved and whether it clicked, then the
// wardrobe and outfit; it returns false when nothing happened.
TEST(MenuPointer, HoverMovesFocusOnlyWhenTheMouseMoved) {
  game::layout l = game::layoutFor(screen::titleScreen, 1150, 760, 1);
  auto hits = l.hits(screen::titleScreen);
  rl::Vector2 overControls{l.buttons[2].x + 100, l.buttons[2].y + 25};
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = game::newMenu();
  m.top().focus = 4;  // the keyboard chose "Quit"
  // A still pointer over an entry leaves the keyboard's choice alone; focus follows only once
  // moved is true.
  EXPECT_FALSE(m.point(hits, overControls, false, false, w, o));
  EXPECT_EQ(m.top().focus, 4);
  m.point(hits, overControls, true, false, w, o);
  EXPECT_EQ(m.top().focus, 2);
  EXPECT_EQ(stackOf(m), std::vector<screen>{screen::titleScreen});
  // Moving and clicking outside every entry neither refocuses nor activates anything.
  m.point(hits, {5, 5}, true, true, w, o);  // outside every entry
  EXPECT_EQ(m.top().focus, 2);
  // A click over an entry activates it even without movement, pushing the controls page.
  m.point(hits, overControls, false, true, w, o);  // a click activates
  EXPECT_EQ(stackOf(m), (std::vector<screen>{screen::titleScreen, screen::controlsScreen}));
  // With no page open there is nothing to hit: point returns false and opens nothing.
  game::menu play = menuWith({});
  EXPECT_FALSE(play.point(hits, overControls, true, true, w, o));
  EXPECT_TRUE(play.stack.empty());
}

// The hit list holds a row, a left arrow and a right arrow for each of the 12 rows, plus "Done".
TEST(MenuPointer, WardrobeArrowClickChangesTheRowAndARowClickOnlyFocuses) {
  game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, 760, 1);
  auto hits = l.hits(screen::wardrobeScreen);
  ASSERT_EQ(hits.size(), 12u * 3 + 1);
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = menuWith({screen::wardrobeScreen});
  auto centre = [](rl::Rectangle r) { return rl::Vector2{r.x + r.width / 2, r.y + r.height / 2}; };
  // The right arrow of "Top" (row 7) lies inside the row too: the arrow is tried first.
  ASSERT_TRUE(rl::CheckCollisionPointRec(centre(l.right[7]), l.rows[7]));
  // Since the arrow lies inside its row, a click on it changes the outfit only because arrow
  // rectangles are checked before row rectangles.
  m.point(hits, centre(l.right[7]), false, true, w, o);
  EXPECT_EQ(m.top().focus, 7);
  EXPECT_EQ(o.Item(character::Slot::Top), 0);
  m.point(hits, centre(l.left[7]), false, true, w, o);
  EXPECT_EQ(o.Item(character::Slot::Top), -1);
  character::Outfit before = o;
  // A click on a row outside its arrows only moves focus and leaves the outfit as it was.
  m.point(hits, {l.rows[3].x + 20, l.rows[3].y + 10}, false, true, w, o);  // the label part of "Face"
  EXPECT_EQ(m.top().focus, 3);
  EXPECT_EQ(o, before);
  m.point(hits, centre(l.buttons[0]), false, true, w, o);  // "Done"
  EXPECT_TRUE(m.stack.empty());
}

// The identity page has four field hits and nine entry hits, and the first entry's hit carries
// focus 4, right after the fields.
TEST(MenuPointer, IdentityFieldClickOnlyFocuses) {
  game::layout l = game::layoutFor(screen::identityScreen, 1150, 760, 1);
  auto hits = l.hits(screen::identityScreen);
  ASSERT_EQ(hits.size(), 4u + 9);
  EXPECT_EQ(hits[4].focus, 4);
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = menuWith({screen::pauseScreen, screen::identityScreen});
  // A click on a field only focuses it; a click on entry 8, "Back", pops the identity page and
  // leaves pause on top.
  m.point(hits, {l.rows[3].x + 5, l.rows[3].y + 5}, false, true, w, o);
  EXPECT_EQ(m.top().focus, 3);
  m.point(hits, {l.buttons[8].x + 5, l.buttons[8].y + 5}, false, true, w, o);  // "Back"
  EXPECT_EQ(stackOf(m), std::vector<screen>{screen::pauseScreen});
}

// ---- Layout -------------------------------------------------------------------------------------

void expectRect(rl::Rectangle got, rl::Rectangle want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
  EXPECT_NEAR(got.width, want.width, 1e-3f) << what;
  EXPECT_NEAR(got.height, want.height, 1e-3f) << what;
}

// Each row gives the window, the scale handed in, the sheet and first entry expected in pixels,
// and the scale the layout reports; a form may report a smaller scale than it was given.
TEST(Layout, FormsStandWhereTheirDesignPutsThemAtEveryScale) {
  struct Row {
    const char* what;
    screen s;
    int width, height;
    float sc;
    rl::Rectangle panel, first;  // the sheet and the first entry
    float layoutScale;
  };
  // At scale 1 the title's first entry sits 128 units below the sheet top (260 − 132); at 1.6 that
  // is 24 + 128 = 152 units, or 243.2 px.
  const Row rows[] = {
      // 496 high, centred: top (760 - 496) / 2 = 132.
      {"title 1150x760 @1", screen::titleScreen, 1150, 760, 1, {80, 132, 340, 496}, {80, 260, 340, 50}, 1},
      // At 1.6 the design window is 1150 × 475: top stops at 24 units and the form runs past the edge.
      {"title 1840x760 @1.6",
       screen::titleScreen,
       1840,
       760,
       1.6f,
       {128, 38.4f, 544, 793.6f},
       {128, 243.2f, 544, 80},
       1.6f},
      {"pause 1150x760 @1", screen::pauseScreen, 1150, 760, 1, {48, 139, 340, 482}, {76, 243, 284, 50}, 1},
      {"pause 805x532 @0.7",
       screen::pauseScreen,
       805,
       532,
       0.7f,
       {33.6f, 97.3f, 238, 337.4f},
       {53.2f, 170.1f, 198.8f, 35},
       0.7f},
      // 15 lines: 33·15 + 60 + 142 = 697 high, top (760 - 697) / 2 = 31.5.
      {"controls 1150x760 @1",
       screen::controlsScreen,
       1150,
       760,
       1,
       {48, 31.5f, 500, 697},
       {76, 650.5f, 444, 50},
       1},
      {"offer 1150x760 @1", screen::offerScreen, 1150, 760, 1, {305, 90, 540, 580}, {333, 532, 484, 50}, 1},
      {"offer 400x760 @1 never left of 16",
       screen::offerScreen,
       400,
       760,
       1,
       {16, 90, 540, 580},
       {44, 532, 484, 50},
       1},
      // The ledger shrinks below 1072 × 712 of its own: scale min(1, 900 / 1072, 760 / 712).
      {"ledger 900x760 @1",
       screen::ledgerScreen,
       900,
       760,
       1,
       {(900 / (900 / 1072.0f) - 1040) / 2 * (900 / 1072.0f),
        (760 / (900 / 1072.0f) - 680) / 2 * (900 / 1072.0f), 1040 * (900 / 1072.0f), 680 * (900 / 1072.0f)},
       {(1072 - 1040) / 2.0f * (900 / 1072.0f) + 832 * (900 / 1072.0f),
        ((760 / (900 / 1072.0f) - 680) / 2 + 602) * (900 / 1072.0f), 180 * (900 / 1072.0f),
        50 * (900 / 1072.0f)},
       900 / 1072.0f},
      {"identity 1150x760 @1",
       screen::identityScreen,
       1150,
       760,
       1,
       {(1150 * 792 / 760.0f - 760) / 2 * (760 / 792.0f),
        0.0f * (760 / 792.0f) + (792 - 760) / 2.0f * (760 / 792.0f), 760 * (760 / 792.0f),
        760 * (760 / 792.0f)},
       {((1150 * 792 / 760.0f - 760) / 2 + 28) * (760 / 792.0f), ((792 - 760) / 2.0f + 408) * (760 / 792.0f),
        342 * (760 / 792.0f), 42 * (760 / 792.0f)},
       760 / 792.0f},
  };
  // Beyond the rectangles every form must lay out exactly as many entry rectangles as itemCount
  // reports for it.
  for (const Row& r : rows) {
    game::layout l = game::layoutFor(r.s, r.width, r.height, r.sc);
    EXPECT_NEAR(l.sc, r.layoutScale, 1e-6f) << r.what;
    expectRect(l.panel, r.panel, std::string(r.what) + " panel");
    ASSERT_FALSE(l.buttons.empty()) << r.what;
    expectRect(l.buttons[0], r.first, std::string(r.what) + " first entry");
    EXPECT_EQ(l.buttons.size(), static_cast<size_t>(game::itemCount(r.s))) << r.what;
  }
  EXPECT_EQ(game::layoutFor(screen::controlsScreen, 1150, 760, 1).rows.size(), 15u);
  game::layout id = game::layoutFor(screen::identityScreen, 1150, 760, 1);
  // "Back" is 704 units wide, twice the 342 of entry 7 plus 20.
  EXPECT_NEAR(id.buttons[8].width, 704 * id.sc, 1e-3f);  // "Back" spans the fifth line
  EXPECT_NEAR(id.buttons[7].width, 342 * id.sc, 1e-3f);
  // The map has no form: its layout keeps the given scale but has no entries and an empty sheet.
  game::layout map = game::layoutFor(screen::mapScreen, 1150, 760, 1.2f);
  EXPECT_EQ(map.sc, 1.2f);
  EXPECT_TRUE(map.buttons.empty());
  EXPECT_EQ(map.panel.width, 0);
}

TEST(Layout, WardrobeRowsShrinkOnShortWindows) {
  struct Row {
    int height;
    float sc, rowHeight, arrow;
  };
  // room = H − 60 − 180: 552 or more gives 46-unit rows; below, room / 12 but not under 34.
  const Row rows[] = {
      {792, 1, 46, 34}, {791, 1, 45.916f, 34}, {600, 1, 34, 26}, {760, 1, 43.333f, 34}, {1280, 1.6f, 46, 34}};
  for (const Row& r : rows) {
    game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, r.height, r.sc);
    ASSERT_EQ(l.rows.size(), 12u);
    EXPECT_NEAR((l.rows[1].y - l.rows[0].y) / r.sc, r.rowHeight, 1e-2f) << r.height;
    EXPECT_NEAR(l.left[0].width / r.sc, r.arrow, 1e-2f) << r.height;
    // However tall the rows, the right arrow's right edge stays at 424 units.
    EXPECT_NEAR(l.right[0].x + l.right[0].width, 424 * r.sc, 1e-2f) << r.height;
  }
}

// down shifts every rectangle by the same amount and down(0) changes nothing; the ledger checks
// its hint rectangle, which the wardrobe layout is not shown using.
TEST(Layout, DownMovesEveryRectangle) {
  game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, 760, 1);
  game::layout same = l.down(0);
  game::layout d = l.down(30);
  EXPECT_EQ(same.panel.y, l.panel.y);
  EXPECT_EQ(d.panel.y, l.panel.y + 30);
  EXPECT_EQ(d.heading.y, l.heading.y + 30);
  for (size_t i = 0; i < l.rows.size(); ++i) {
    EXPECT_EQ(d.rows[i].y, l.rows[i].y + 30);
    EXPECT_EQ(d.left[i].y, l.left[i].y + 30);
    EXPECT_EQ(d.right[i].y, l.right[i].y + 30);
  }
  EXPECT_EQ(d.buttons[0].y, l.buttons[0].y + 30);
  game::layout ledger = game::layoutFor(screen::ledgerScreen, 1150, 760, 1).down(10);
  EXPECT_EQ(ledger.hint.y, game::layoutFor(screen::ledgerScreen, 1150, 760, 1).hint.y + 10);
}

// ---- Painter and fonts --------------------------------------------------------------------------

TEST(Painter, UiScaleFollowsTheReferenceWindow) {
  struct Row {
    int w, h;
    float d, want;
  };
  // The table shows: 2300 × 1520 at density 1 gives 1.6, 640 × 400 gives 0.7, 1150 × 1520 gives 1,
  // so the narrower ratio wins; a density of 0 or −3 acts as 1, and density 2 at 2300 × 1520 gives
  // 2.
  const Row rows[] = {{1150, 760, 1, 1}, {2300, 1520, 1, 1.6f}, {640, 400, 1, 0.7f},   {2300, 1520, 2, 2},
                      {1150, 760, 0, 1}, {1150, 1520, 1, 1},    {1725, 1140, 1, 1.5f}, {1150, 760, -3, 1}};
  for (const Row& r : rows)
    EXPECT_FLOAT_EQ(game::uiScale(r.w, r.h, r.d), r.want) << r.w << "x" << r.h << " d " << r.d;
}

TEST(Layout, ClockPanelHangsUnderTheFramedMinimap) {
  // The frame is 3 units wide but never under one pixel; the panel is as wide as the framed map.
  struct Row {
    float s;
    rl::Rectangle want;
  };
  // Every row fits x = 16s − f, width = 150s + 2f, y = 172s + f and height = 50s with frame f =
  // max(3s, 1); at 0.3, f is 1 and not 0.9, so the width is 45 + 2 = 47.
  const Row rows[] = {{1, {13, 175, 156, 50}},
                      {0.7f, {9.1f, 122.5f, 109.2f, 35}},
                      {2, {26, 350, 312, 100}},
                      {0.3f, {3.8f, 52.6f, 47, 15}}};
  for (const Row& r : rows) {
    game::painter p;
    p.s = r.s;
    const rl::Rectangle got = game::clockRect(p);
    EXPECT_NEAR(got.x, r.want.x, 1e-4) << "s " << r.s;
    EXPECT_NEAR(got.y, r.want.y, 1e-4) << "s " << r.s;
    EXPECT_NEAR(got.width, r.want.width, 1e-4) << "s " << r.s;
    EXPECT_NEAR(got.height, r.want.height, 1e-4) << "s " << r.s;
  }
}

TEST(Painter, FontSizesAreQuantisedAndNeverBelowSix) {
  // Raster size is the point size times the DPI (below 1 taken as 1), rounded up to a step that
  // grows with size: 17 → 18, 33 → 36, 65 → 72, while 14, 18 and 64 stay.
  EXPECT_EQ(game::rasterSize(std::round(14 * 1.3f), 1.5f), 28);  // f 18 → 27 → step 2
  EXPECT_EQ(game::rasterSize(18, 1), 18);
  EXPECT_EQ(game::rasterSize(14, 1), 14);
  EXPECT_EQ(game::rasterSize(33, 1), 36);  // step 4 above 32
  EXPECT_EQ(game::rasterSize(65, 1), 72);  // step 8 above 64
  EXPECT_EQ(game::rasterSize(64, 1), 64);
  EXPECT_EQ(game::rasterSize(17, 0.5f), 18);  // a DPI below 1 counts as 1

  game::uiFonts fonts;
  // The painter holds the fonts, the UI scale 1.3, the DPI 1.5 and no recorder; font() scales the
  // size (14 × 1.3 ≈ 18) and loads the face at rasterSize(18, 1.5) = 28.
  game::painter p{&fonts, 1.3f, 1.5f, nullptr};
  game::sizedFont f = p.font(14, game::weight::typewriter);
  EXPECT_EQ(f.size, 18);
  EXPECT_EQ(f.font->baseSize, 28);
  // Sizes below six load at six, so sizes 2 and 6 share one cached font object.
  EXPECT_EQ(fonts.get(game::weight::sans, 3).baseSize, 6);
  EXPECT_EQ(&fonts.get(game::weight::sans, 2), &fonts.get(game::weight::sans, 6));  // one font per key
}

TEST(Fonts, EveryFaceHoldsItsGlyphSet) {
  game::uiFonts fonts;
  // A codepoint is present when GetGlyphIndex finds a glyph whose value equals it; any other
  // result means the font fell back to another glyph.
  for (int k = 0; k < game::weightCount; ++k) {
    auto w = static_cast<game::weight>(k);
    const rl::Font& f = fonts.get(w, 20);
    std::vector<int> missing;
    for (int cp : game::glyphs(w))
      if (f.glyphs[static_cast<size_t>(rl::GetGlyphIndex(f, cp))].value != cp) missing.push_back(cp);
    // Courier Prime has no micro sign; it is drawn as the fallback glyph.
    EXPECT_EQ(missing, k >= 3 ? std::vector<int>{0xB5} : std::vector<int>{}) << "weight " << k;
    const auto& set = game::glyphs(w);
    auto has = [&](int cp) { return std::find(set.begin(), set.end(), cp) != set.end(); };
    // The vertical bar and the soft hyphen are in no face's set, while the bullet and ellipsis are
    // in each.
    EXPECT_FALSE(has('|'));
    EXPECT_FALSE(has(0xAD));
    EXPECT_TRUE(has(0x2022) && has(0x2026));
    EXPECT_EQ(has(0x2013), k >= 3);  // en dash: typewriter only
    EXPECT_EQ(has(0x201C), k >= 3);
    EXPECT_EQ(has(0x2190), k <= 2);  // left arrow: sans-serif only
  }
  // A path with no file gives no value instead of failing.
  EXPECT_FALSE(game::fontFile("fonts/Missing.ttf").has_value());
}

// Paints the four forms into a recorder.
void paintForms(game::Recorder& rec, game::uiFonts& fonts, float s, int width, int height) {
  game::painter p{&fonts, s, 1, &rec};
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  o.Put(character::Slot::Top, 2);
  for (screen sc : {screen::titleScreen, screen::pauseScreen, screen::controlsScreen})
    game::drawForm(p, game::layoutFor(sc, width, height, s), sc, 1);
  game::drawWardrobe(p, game::layoutFor(screen::wardrobeScreen, width, height, s), 7, w, o);
  game::drawStampMark(p, "ADMITTED", {300, 300}, -5, 46, game::stampBlue, 1, true);
}

// Every string the forms draw is decoded codepoint by codepoint and each codepoint must map to a
// glyph of the font that drew it, so a character outside a face's glyph set fails here.
TEST(Fonts, EveryGlyphTheFormsDrawIsInItsFace) {
  game::uiFonts fonts;
  game::Recorder rec;
  paintForms(rec, fonts, 1, 1150, 760);
  std::set<std::string> seen;
  int texts = 0;
  for (const game::Op& op : rec.ops) {
    if (op.kind != game::OpKind::Text && op.kind != game::OpKind::TextPro) continue;
    ++texts;
    std::string t(rec.textOf(op));
    seen.insert(t);
    for (size_t i = 0; i < t.size();) {
      int n = 1;
      int cp = rl::GetCodepoint(t.c_str() + i, &n);
      i += static_cast<size_t>(n);
      EXPECT_EQ(op.font->glyphs[static_cast<size_t>(rl::GetGlyphIndex(*op.font, cp))].value, cp)
          << "U+" << std::hex << cp << " in \"" << t << "\"";
    }
  }
  // More than a hundred text draws show the forms were painted in full, not just their headings.
  EXPECT_GT(texts, 100);
  for (const char* t : {"THE EXCHANGE  •  RAVUVIDO",
                        "FORM A-1",
                        "Velmora",
                        "Arrival registration • the Red, 88 AL",
                        "Unlisted • tier 0",
                        "FORM P-2",
                        "Paused",
                        "CARD C-1",
                        "Controls",
                        "or",
                        "WASD",
                        "Arrows",
                        "Jump / vault / mantle / wall kick",
                        "FORM W-1",
                        "TOP",
                        "FACE",
                        "top 3",
                        "Standard",
                        "ADMITTED",
                        "UNLISTED",
                        "0"})
    EXPECT_TRUE(seen.contains(t)) << t;  // labels in capitals, values as they are
}

// A text too wide for its 40 px box drops to size 9 and, still too wide, spills out the way its
// alignment points: left keeps x 100, centre gives 100 + (40 − w) / 2, right 140 − w, each
// rounded.
TEST(Painter, TextInShrinksToNineAndOverflowsByItsAlignment) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  const char* longText = "A very long text that never fits into a narrow box";
  rl::Rectangle box{100, 50, 40, 20};
  float nine = p.measure(longText, 9, game::weight::sans).x;
  for (auto [a, x] :
       {std::pair{game::align::left, 100.0f}, std::pair{game::align::centre, 100 + (40 - nine) / 2},
        std::pair{game::align::right, 140 - nine}}) {
    rec.clear();
    p.textIn(longText, box, 16, game::weight::sans, game::ledgerInk, a);
    ASSERT_EQ(rec.ops.size(), 1u);
    EXPECT_EQ(rec.ops[0].size, 9);
    EXPECT_EQ(rec.ops[0].pos.x, std::round(x));
  }
  // A text that fits keeps its size and is centred vertically.
  rec.clear();
  // A short text keeps its 16 points and its top lands at half the box's spare height, rounded:
  // (40 − h) / 2.
  p.textIn("Go", {0, 0, 200, 40}, 16, game::weight::sans, game::ledgerInk, game::align::left);
  EXPECT_EQ(rec.ops[0].size, 16);
  EXPECT_EQ(rec.ops[0].pos.y, std::round((40 - p.measure("Go", 16, game::weight::sans).y) / 2));
}

// keycap returns the cap's width; at scale 1.25 a narrow key gives exactly 1.7 × 14 × 1.25 =
// 29.75.
TEST(Painter, KeyCapsAreNeverNarrowerThanTallAndShortSheetsHaveNoHoles) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1.25f, 1, &rec};
  // A narrow key is square; "M" of these faces is 10 px at 14 points, so its cap is 24 × 23.8.
  EXPECT_FLOAT_EQ(p.keycap("I", {0, 0}, 14), 1.7f * 14 * 1.25f);
  EXPECT_GT(p.keycap("WASD", {0, 0}, 14), 1.7f * 14 * 1.25f);
  // Holes are counted as the circles paper() draws: a sheet of 200 px (160 units at 1.25) gets
  // two, one pixel shorter gets none.
  auto holes = [&](float h) {
    rec.clear();
    p.paper({0, 0, 300, h});
    int n = 0;
    for (const game::Op& op : rec.ops) n += op.kind == game::OpKind::Circle;
    return n;
  };
  EXPECT_EQ(holes(160 * 1.25f), 2);
  EXPECT_EQ(holes(160 * 1.25f - 1), 0);
  // The grain is the same every frame.
  rec.clear();
  p.paper({10, 10, 300, 300});
  std::vector<game::Op> first = rec.ops;
  rec.clear();
  p.paper({10, 10, 300, 300});
  ASSERT_EQ(first.size(), rec.ops.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].r.x, rec.ops[i].r.x);
}

// ---- Stamps -------------------------------------------------------------------------------------

// The alpha of the stamp's word in one frame, -1 when no word was drawn; `dy` the y of its centre.
struct stampFrame {
  int alpha = -1;
  float y = 0;
  float panelY = 0;  // y of the first rectangle (the falling sheet's shadow, or none)
  size_t ops = 0;
};

// Draws one stamp frame after advancing the stamp by dt and returns the last "ADMITTED" word found
// with its alpha and y; the menu is changed, so successive calls step through the stamp's life.
stampFrame frameAt(game::menu& m, game::uiFonts& fonts, float dt) {
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  game::drawStampFrame(m, p, 1150, 760, dt);
  stampFrame f;
  f.ops = rec.ops.size();
  for (const game::Op& op : rec.ops) {
    if (op.kind == game::OpKind::TextPro && rec.textOf(op) == "ADMITTED") {
      f.alpha = op.colour.a;
      f.y = op.pos.y;
    }
  }
  if (!rec.ops.empty()) f.panelY = rec.ops[0].r.y;
  return f;
}

// The tilt comes from the word and the page, not the colour, and lies between −8 and −2; focus
// records 0 when the stamped page was on top and −1 when it was not.
TEST(Stamps, TiltDependsOnWordAndPage) {
  game::menu a = game::newMenu(), b = game::newMenu();
  a.stampOn("ADMITTED", game::stampBlue, screen::titleScreen);
  b.stampOn("ADMITTED", game::stampRed, screen::titleScreen);
  EXPECT_EQ(a.stamp->turn, b.stamp->turn);
  EXPECT_GE(a.stamp->turn, -8);
  EXPECT_LE(a.stamp->turn, -2);
  EXPECT_EQ(a.stamp->focus, 0);  // the title was on top
  b.stampOn("FILED", game::stampRed, screen::offerScreen);
  EXPECT_EQ(b.stamp->text, "FILED");  // replaced
  EXPECT_EQ(b.stamp->focus, -1);      // the offer was not on top
}

// Play stamps the title and closes it, so the stamp belongs to a page that is no longer shown.
TEST(Stamps, AStampOnAClosedPageRestsThenFallsAndIsGoneAfterItsLife) {
  game::uiFonts fonts;
  game::menu m = game::newMenu();
  m.top().focus = 0;
  m.doAction(game::action::play);  // "ADMITTED" on the title, which closes
  ASSERT_TRUE(m.stamp);
  stampFrame f0 = frameAt(m, fonts, 0.016f);
  game::layout l = game::layoutFor(screen::titleScreen, 1150, 760, 1);
  // The word's centre sits 40% of the way down the title sheet.
  EXPECT_NEAR(f0.y, l.panel.y + 0.4f * l.panel.height, 1e-3f);
  EXPECT_LT(f0.alpha, 40);                             // slamming in
  // The ages add up across calls: 0.016, 0.5, 1.0, 1.49 and 1.51; by 1.51 the stamp is cleared
  // from the menu and the frame draws nothing.
  stampFrame rest = frameAt(m, fonts, 0.5f - 0.016f);  // age 0.5: still resting
  EXPECT_NEAR(rest.y, f0.y, 1e-3f);
  // Alpha stays at 255 × 0.9 = 229 from resting through the fall.
  EXPECT_EQ(rest.alpha, static_cast<int>(255 * 0.9f));  // full while falling: no fade
  stampFrame fall = frameAt(m, fonts, 0.5f);            // age 1.0
  EXPECT_GT(fall.y, f0.y + 50);
  EXPECT_EQ(fall.alpha, rest.alpha);
  stampFrame end = frameAt(m, fonts, 0.49f);  // age 1.49: nearly out of the window
  EXPECT_GT(end.y, 700);
  EXPECT_TRUE(m.stamp);
  stampFrame gone = frameAt(m, fonts, 0.02f);  // age 1.51
  EXPECT_FALSE(m.stamp);
  EXPECT_EQ(gone.ops, 0u);
}

// dt 1.0 puts each stamp into its fall; op 1 is the falling sheet, more than 50 px below where its
// page stood.
TEST(Stamps, APageTheFormPainterDoesNotDrawFallsAsABlankSheet) {
  game::uiFonts fonts;
  auto textsWhileFalling = [&](screen from) {
    game::menu m = game::newMenu();  // the title is on top, so `from` has closed
    m.stampOn("ADMITTED", game::stampBlue, from);
    game::Recorder rec;
    game::painter p{&fonts, 1, 1, &rec};
    game::drawStampFrame(m, p, 1150, 760, 1.0f);
    int texts = 0;
    for (const game::Op& op : rec.ops)
      texts += op.kind == game::OpKind::Text || op.kind == game::OpKind::TextPro;
    game::layout l = game::layoutFor(from, 1150, 760, 1);
    EXPECT_GT(rec.ops[1].r.y, l.panel.y + 50) << "the sheet has fallen";
    return texts;
  };
  EXPECT_EQ(textsWhileFalling(screen::wardrobeScreen), 1);  // the stamp's word alone
  EXPECT_EQ(textsWhileFalling(screen::ledgerScreen), 1);
  // Wardrobe and ledger sheets fall blank with only the stamp's word, while the pause form falls
  // with its text: three header lines, six entries and the word.
  EXPECT_EQ(textsWhileFalling(screen::pauseScreen), 10);  // header (3), six entries and the stamp
}

// A stamp on the page still on top never falls: it is at 229 at age 1, fades between 1.0 and 1.5,
// and is at most 1 by age 1.499, all at the same y.
TEST(Stamps, AStampOnTheTopPageFadesInPlace) {
  game::uiFonts fonts;
  game::menu m = menuWith({screen::ledgerScreen});
  m.stampOn("ADMITTED", game::stampRed, screen::ledgerScreen);
  stampFrame a = frameAt(m, fonts, 1.0f);
  EXPECT_EQ(a.alpha, static_cast<int>(255 * 0.9f));
  stampFrame b = frameAt(m, fonts, 0.25f);  // age 1.25: fading
  EXPECT_LT(b.alpha, a.alpha);
  EXPECT_GT(b.alpha, 0);
  EXPECT_EQ(b.y, a.y);  // nothing falls
  stampFrame c = frameAt(m, fonts, 0.249f);
  EXPECT_LE(c.alpha, 1);
}

TEST(Stamps, SealNumeralsAreClamped) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  // Tiers are drawn as Roman numerals held to 0..5: 7 shows V, −1 shows 0.
  auto numeral = [&](int tier) {
    rec.clear();
    game::drawSeal(p, {100, 100}, 30, tier, "UNLISTED");
    // The inscription's 34 characters, then the numeral, then the name.
    return std::string(rec.textOf(rec.ops[rec.ops.size() - 2]));
  };
  EXPECT_EQ(numeral(7), "V");
  EXPECT_EQ(numeral(-1), "0");
  EXPECT_EQ(numeral(3), "III");
}

// ---- Cursor -------------------------------------------------------------------------------------

TEST(Cursor, ArrowPixelsAndPlacement) {
  std::vector<unsigned char> px = game::paperCursorPixels();
  ASSERT_EQ(px.size(), 108u * 126 * 4);
  auto at = [&](int x, int y) {
    const unsigned char* p = &px[(static_cast<size_t>(y) * 108 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(at(9, 9), (std::vector<int>{46, 48, 43, 255}));       // just inside the tip: outline ink
  EXPECT_EQ(at(20, 40), (std::vector<int>{246, 237, 211, 255}));  // plain paper
  EXPECT_EQ(at(60, 60), (std::vector<int>{211, 195, 160, 255}));  // the darker band
  int shadow = 0;
  // The shadow is the pixels with alpha exactly 70; more than a hundred must exist.
  for (size_t i = 3; i < px.size(); i += 4) shadow += px[i] == 70;
  EXPECT_GT(shadow, 100);  // the shadow shows down and right of the arrow

  game::menu m = game::newMenu();
  game::Recorder rec;
  // At scale 0.75 the arrow is drawn at 108 × 0.75 / 3 = 27 by 126 × 0.75 / 3 = 31.5, moved up and
  // left by 3 × 0.75 = 2.25 from the pointer, with the whole image as its source.
  game::paintPaperCursor(m, rec, {100, 200}, 0.75f);
  ASSERT_EQ(rec.ops.size(), 1u);
  expectRect(rec.ops[0].r, {97.75f, 197.75f, 27, 31.5f}, "arrow at scale 0.75");
  expectRect(rec.ops[0].src, {0, 0, 108, 126}, "whole image");
}

// holdCursor keeps state between calls, so the order here matters: a capture reports false on the
// frame it changes and true after, and while captured setPaperCursorHidden(false) does not show
// the pointer.
TEST(Cursor, CaptureChangesReportFalseOnTheirFrame) {
  EXPECT_FALSE(game::holdCursor(false));  // released at start
  EXPECT_FALSE(game::holdCursor(true));   // the frame the last page closes
  EXPECT_TRUE(game::holdCursor(true));    // the frames after
  EXPECT_TRUE(rl::IsCursorHidden());
  game::setPaperCursorHidden(false);  // no page: the captured pointer stays hidden
  EXPECT_TRUE(rl::IsCursorHidden());
  EXPECT_FALSE(game::holdCursor(false));  // a page opens
  game::setPaperCursorHidden(true);       // and the paper arrow stands in for the pointer
  EXPECT_TRUE(rl::IsCursorHidden());
  game::setPaperCursorHidden(false);
  EXPECT_FALSE(rl::IsCursorHidden());
  EXPECT_FALSE(game::holdCursor(false));
}

// ---- Wardrobe -----------------------------------------------------------------------------------

TEST(Wardrobe, RowsCycleTheirChoices) {
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  std::vector<std::string> tops;
  for (int i = 0; i < 5; ++i) {
    o = game::cycleRow(w, o, 7, +1);
    tops.push_back(game::rowText(w, o, 7).second);
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"top 1", "top 2", "top 3", "None", "top 1"}));
  o.Put(character::Slot::OnePiece, 0);
  // Top and overall exclude each other: choosing either takes the other off.
  o = game::cycleRow(w, o, 7, +1);  // a top takes off the overall
  EXPECT_EQ(o.Item(character::Slot::OnePiece), -1);
  o = game::cycleRow(w, o, 9, -1);  // the overall (stepping back from none) takes off the top
  EXPECT_EQ(o.Item(character::Slot::OnePiece), 0);
  EXPECT_EQ(o.Item(character::Slot::Top), -1);

  // Looks: from no match forward to the first, backward to the last; from a match to the next.
  character::Outfit own;
  own.Put(character::Slot::Top, 2);
  own.Put(character::Slot::Bottom, 0);
  EXPECT_EQ(game::rowText(w, own, 2).second, "Own");
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, own, 2, +1), 2).second, "Casual");
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, own, 2, -1), 2).second, "Work");
  character::Outfit casual = game::cycleRow(w, own, 2, +1);
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, casual, 2, +1), 2).second, "Work");
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, casual, 2, -1), 2).second, "Work");

  // Skin wraps; the body moves to the other body and back; one body never changes.
  character::Outfit t;
  // Tone 0 stepped back wraps to 2; the body row moves to body 1, whose name reads "Male".
  EXPECT_EQ(game::cycleRow(w, t, 1, -1).Tone, 2);
  EXPECT_EQ(game::cycleRow(w, t, 0, +1).Body, 1);
  EXPECT_EQ(game::rowText(w, game::cycleRow(w, t, 0, +1), 0).second, "Male");
  character::Wardrobe one = makeWardrobe(1);
  // With a single body the body row returns the outfit unchanged in both directions.
  EXPECT_EQ(game::cycleRow(one, t, 0, +1), t);
  EXPECT_EQ(game::cycleRow(one, t, 0, -1), t);
  // Rows with nothing to cycle leave the outfit alone.
  EXPECT_EQ(game::cycleRow(w, t, 4, +1), t);  // no hair items
}

TEST(Wardrobe, RowTextsForEmptyAndOutOfRangeValues) {
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  // A default outfit reads "Standard" on Face and "None" on Top, and row 9 is labelled "Outfit".
  EXPECT_EQ(game::rowText(w, o, 3), (std::pair<std::string, std::string>{"Face", "Standard"}));
  EXPECT_EQ(game::rowText(w, o, 7), (std::pair<std::string, std::string>{"Top", "None"}));
  EXPECT_EQ(game::rowText(w, o, 9).first, "Outfit");
  // A tone past the three the body has shows "-", and a hair item the body lacks shows "None"
  // instead of failing.
  o.Tone = 7;
  EXPECT_EQ(game::rowText(w, o, 1).second, "-");
  o.Put(character::Slot::Hair, 4);  // an item the body does not have
  EXPECT_EQ(game::rowText(w, o, 4).second, "None");
  EXPECT_EQ(game::capitalise("female"), "Female");
  EXPECT_EQ(game::capitalise(""), "");
}

// With focus 5, exactly one highlighter rectangle is drawn, 18% of the way down row 5, and exactly
// one value is drawn in the bold typewriter face: that row's "None".
TEST(Wardrobe, FocusedRowIsHighlightedAndBold) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, 760, 1);
  game::drawWardrobe(p, l, 5, w, o);
  const rl::Font* bold = &fonts.get(game::weight::typewriterBold, 16);
  int highlights = 0, boldValues = 0;
  for (const game::Op& op : rec.ops) {
    // Highlighter rectangles are picked out by their alpha and red matching the highlighter
    // colour.
    if (op.kind == game::OpKind::Rect && op.colour.a == game::highlighter.a &&
        op.colour.r == game::highlighter.r) {
      ++highlights;
      EXPECT_NEAR(op.r.y, l.rows[5].y + 0.18f * l.rows[5].height, 1e-3f);
    }
    if (op.kind == game::OpKind::Text && op.font == bold) {
      ++boldValues;
      EXPECT_EQ(rec.textOf(op), "None");  // the value of "Glasses"
    }
  }
  EXPECT_EQ(highlights, 1);
  EXPECT_EQ(boldValues, 1);
}

TEST(Wardrobe, TheFigureTurnsToFaceForwardOnTheWardrobeAndTitleOnly) {
  korrin::App app;
  auto m = std::make_shared<game::menu>(game::newMenu());
  app.InsertResource(korrin::R(m));
  // Only the Body under the player's root is turned; a Body without a player parent keeps its
  // rotation.
  korrin::ecs::Entity root = app.World.SpawnWith(character::Player{});
  korrin::transform::Transform turned;
  turned.Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, 2.0f);
  korrin::ecs::Entity body = app.World.SpawnChildWith(root, character::Body{}, turned);
  korrin::ecs::Entity other = app.World.SpawnWith(character::Body{}, turned);  // not the player's
  app.AddSystems(korrin::Update, korrin::Fn5<game::faceCamera>());
  // The turn angle is 2 acos(|w|) of the rotation quaternion, with |w| capped at 1 so rounding
  // cannot push acos out of its domain.
  auto angle = [&](korrin::ecs::Entity e) {
    return 2 * std::acos(std::min(1.0f, std::abs(app.World.Get<korrin::transform::Transform>(e).Rotation.w)));
  };
  // The step blends by k = 8 × dt, so 62.5 ms gives 0.5 and halves the 2-radian turn to 1.
  app.Tick(std::chrono::microseconds(62500));  // k = 8 × 0.0625 = 0.5: half way
  EXPECT_NEAR(angle(body), 1.0f, 1e-3f);
  EXPECT_NEAR(angle(other), 2.0f, 1e-3f);
  for (int i = 0; i < 30; ++i) app.Tick(std::chrono::milliseconds(16));  // about half a second
  EXPECT_LT(angle(body), 0.05f);
  // With the pause page on top, the reset rotation stays at 2 radians: the figure turns only while
  // the wardrobe or the title shows.
  m->stack = {game::page{screen::pauseScreen, 0, 0}};  // the pause form: no turning
  app.World.Get<korrin::transform::Transform>(body).Rotation = turned.Rotation;
  app.Tick(std::chrono::milliseconds(50));
  EXPECT_NEAR(angle(body), 2.0f, 1e-3f);
}

}  // namespace
