// Menu pages and navigation, their keys and the pointer. Painting goes into the recording backend.
#include "game/paper/menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/paper/form.h"
#include "game/paper/paper.h"
#include "game/paper/wardrobe_screen.h"
#include "paper_fixture.h"

namespace {

using game::screen;
using Key = korrin::input::Key;
using namespace papertest;

// ---- Pages and navigation -----------------------------------------------------------------------

TEST(Menu, PageTransitionsFollowTheTable) {
  // One-letter aliases keep each table row on a single line.
  const auto T = screen::titleScreen, P = screen::pauseScreen, Wd = screen::wardrobeScreen,
             C = screen::controlsScreen, Mp = screen::mapScreen, O = screen::offerScreen,
             L = screen::ledgerScreen, I = screen::identityScreen;
  using game::nav;
  // Activates the entry at `focus` of the top page with Enter.
  auto enterOn = [](int focus) {
    // Sets the top page's focus, then sends one Enter. navigate's return value is the quit flag
    // that the row's quit field is checked against.
    return [focus](game::menu& m, const character::Wardrobe& w, character::Outfit& o) {
      m.top().focus = focus;
      return m.navigate(key(&nav::enter), w, o);
    };
  };
  // Taking a pointer to a nav member lets one helper build the input for any single key flag.
  auto press = [](bool nav::*flag) {
    return [flag](game::menu& m, const character::Wardrobe& w, character::Outfit& o) {
      return m.navigate(key(flag), w, o);
    };
  };
  // A page the game does not draw yet stays shut: its key or entry leaves the stack as it was.
  auto opened = [](std::vector<screen> from, screen s) {
    // For a page that is drawn, the expected stack gains it; otherwise it stays the starting
    // stack.
    if (game::pageDrawn(s)) from.push_back(s);
    return from;
  };
  // A starting stack (empty means play, with no page open), one input, the stack expected after
  // it, whether navigate reports quit, the stamp text, and whether acceptContract gets set.
  struct Row {
    const char* name;
    std::vector<screen> from;
    std::function<bool(game::menu&, const character::Wardrobe&, character::Outfit&)> input;
    std::vector<screen> to;
    bool quit = false;
    const char* stamp = "";
    bool accepted = false;
  };
  // "Main menu" from a deep stack leaves only the title, so it replaces the whole stack rather
  // than popping one page. Both Quit rows keep their stack and report quit.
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
    // Every row starts from a fresh menu and outfit, so no state carries from one row into the
    // next.
    game::menu m = menuWith(r.from);
    character::Outfit o;
    bool quit = r.input(m, w, o);
    EXPECT_EQ(stackOf(m), r.to) << r.name;
    EXPECT_EQ(quit, r.quit) << r.name;
    // A missing stamp compares as the empty string, matching the default of rows that expect none.
    EXPECT_EQ(m.stamp ? m.stamp->text : "", r.stamp) << r.name;
    EXPECT_EQ(m.acceptContract, r.accepted) << r.name;
    // Focus is checked only when the input pushed a page.
    if (m.stack.size() > r.from.size()) {
      EXPECT_EQ(m.top().focus, 0) << r.name << ": a pushed page starts at 0";
    }
  }
}

TEST(Menu, LoneTitleAndEmptyStackSurviveBackAndAcceptElsewhereDoesNothing) {
  // Back on a lone title keeps the title, back with no page keeps the stack empty, and accept on
  // the pause page neither acts nor sets acceptContract.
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
  // The failed identity action leaves the stack as it was.
  EXPECT_EQ(stackOf(pause), std::vector<screen>{screen::pauseScreen});
}

TEST(Menu, FocusWrapsAtBothEnds) {
  // A stack, the starting focus, whether Up or Down is pressed, and the focus expected after it.
  struct Row {
    std::vector<screen> stack;
    int from;
    bool up;
    int to;
  };
  // The entry counts behind these rows: the title has 5, pause 6, the wardrobe 13 (12 rows and
  // "Done"), identity 13 and controls 1.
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
  // Each row sends exactly one Up or Down to a fresh menu whose top focus is set first.
  for (const Row& r : rows) {
    game::menu m = menuWith(r.stack);
    m.top().focus = r.from;
    m.navigate(key(r.up ? &game::nav::up : &game::nav::down), w, o);
    EXPECT_EQ(m.top().focus, r.to) << static_cast<int>(r.stack.back()) << " from " << r.from;
  }
  // Up wins over Down.
  game::menu m = menuWith({screen::titleScreen});
  // With both flags set, focus goes from 0 to 4 as for Up alone.
  game::nav both;
  both.up = both.down = true;
  m.navigate(both, w, o);
  EXPECT_EQ(m.top().focus, 4);
  // wrap handles values more than one lap out of range: −11 gives 4 and 10 gives 0.
  EXPECT_EQ(game::wrap(-1, 5), 4);
  EXPECT_EQ(game::wrap(-11, 5), 4);
  EXPECT_EQ(game::wrap(10, 5), 0);
}

TEST(Menu, WardrobeKeysCycleRowsOnlyAndEnterOnAFieldMovesToTheNextField) {
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = menuWith({screen::wardrobeScreen});
  // Row 7 is the Top slot. Its item goes from −1 (none) to 0 on Right and back again on Left.
  m.top().focus = 7;  // Top
  m.navigate(key(&game::nav::right), w, o);
  EXPECT_EQ(o.Item(character::Slot::Top), 0);
  m.navigate(key(&game::nav::left), w, o);
  EXPECT_EQ(o.Item(character::Slot::Top), -1);
  // On a wardrobe row, Enter acts as Right.
  m.navigate(key(&game::nav::enter), w, o);  // Enter on a row cycles forward
  EXPECT_EQ(o.Item(character::Slot::Top), 0);
  // Left/Right on the "Done" entry change neither the outfit nor the stack.
  m.top().focus = 12;  // Left on "Done" does nothing
  character::Outfit before = o;
  m.navigate(key(&game::nav::left), w, o);
  EXPECT_EQ(o, before);
  EXPECT_EQ(stackOf(m), std::vector<screen>{screen::wardrobeScreen});

  game::menu id = menuWith({screen::identityScreen});
  // Focus 3 is the identity page's last field. Enter there goes round to field 0 and does not
  // leave the page.
  id.top().focus = 3;
  id.navigate(key(&game::nav::enter), w, o);
  EXPECT_EQ(id.top().focus, 0);
  EXPECT_EQ(stackOf(id), std::vector<screen>{screen::identityScreen});
}

// The systems of the menu in a small application.
struct Shell {
  // The application whose Update systems the test ticks one frame at a time.
  korrin::App app;
  // Each resource is inserted through korrin::R from a shared_ptr, and the test holds that
  // shared_ptr so it can read and set the resource between ticks.
  std::shared_ptr<game::menu> menu = std::make_shared<game::menu>(game::newMenu());
  std::shared_ptr<korrin::input::ButtonInput<Key>> keys = std::make_shared<korrin::input::ButtonInput<Key>>();
  std::shared_ptr<korrin::input::ButtonInput<korrin::input::MouseButton>> buttons =
      std::make_shared<korrin::input::ButtonInput<korrin::input::MouseButton>>();
  std::shared_ptr<korrin::input::Mouse> mouse = std::make_shared<korrin::input::Mouse>();
  std::shared_ptr<character::Controls> controls = std::make_shared<character::Controls>();
  std::shared_ptr<korrin::physics::Settings> physics = std::make_shared<korrin::physics::Settings>();
  // menuInput does nothing without a player, as WithoutAPlayerNothingHappens shows, so one is
  // spawned in the constructor.
  korrin::ecs::Entity player;

  // A 1150 × 760 window, the size the layoutFor calls in these tests use, so pointer positions
  // taken from those layouts match.
  Shell() {
    korrin::window::Window win;
    win.Width = 1150;
    win.Height = 760;
    app.InsertResource(korrin::R(menu), korrin::R(keys), korrin::R(buttons), korrin::R(mouse),
                       korrin::R(controls), korrin::R(physics), makeWardrobe(), win);
    // The player carries the Outfit that wardrobe input changes.
    player = app.World.SpawnWith(character::Outfit{}, character::Player{});
    app.AddSystems(korrin::Update, korrin::Fn8<game::menuInput>(), korrin::Fn4<game::lockControls>());
  }
  // One frame with `k` just pressed.
  void tap(Key k) {
    // The key is down only for the one Tick. Releasing it and clearing both inputs afterwards
    // gives the next tap a frame with nothing else pressed.
    keys->Press(k);
    app.Tick(std::chrono::milliseconds(16));
    keys->Release(k);
    keys->Clear();
    buttons->Clear();
  }
};

// Records what the identity page hands to its panel.
struct fakePanel : game::identityPanel {
  // The focus passed to each edit call, one entry per typing key received.
  std::vector<int> edits;
  std::vector<game::action> acts;
  // Counts poll calls, so the test can see that the page polled its panel while open.
  int polls = 0;
  void poll() override { ++polls; }
  void edit(const korrin::input::ButtonInput<Key>&, int focus, std::size_t, std::size_t,
            std::size_t) override {
    edits.push_back(focus);
  }
  void act(game::action a) override { acts.push_back(a); }
};

TEST(MenuInput, IdentityPageKeepsTypingKeysForItsFields) {
  Shell sh;
  auto panel = std::make_shared<fakePanel>();
  // The factory hands back the same fakePanel each time, so the test inspects exactly what the
  // page used.
  sh.menu->newIdentityPanel = [panel] { return panel; };
  sh.menu->doAction(game::action::openIdentity);
  // When the identity page is not drawn, the entry leaves the title in place. The test then
  // installs the panel itself and opens the page directly.
  if (!game::pageDrawn(screen::identityScreen)) {
    // Until the identity form is drawn its entry opens nothing; its keys are checked on the page
    // opened directly, with the panel the entry would have made.
    EXPECT_EQ(sh.menu->screen(), screen::titleScreen);
    sh.menu->identity = sh.menu->newIdentityPanel();
    sh.menu->open(screen::identityScreen);
  }
  ASSERT_EQ(sh.menu->screen(), screen::identityScreen);
  // Focus 2 is one of the four text fields (focus 0–3).
  sh.menu->top().focus = 2;
  // These keys would otherwise move focus, open the map or ledger, or go back. On a field they
  // leave the stack and focus alone and go to the panel as edits, nine keys giving nine edits, all
  // at focus 2.
  for (Key k : {rl::KEY_W, rl::KEY_A, rl::KEY_S, rl::KEY_D, rl::KEY_SPACE, rl::KEY_M, rl::KEY_J,
                rl::KEY_BACKSPACE, rl::KEY_KP_ENTER}) {
    sh.tap(k);
    EXPECT_EQ(stackOf(*sh.menu), (std::vector<screen>{screen::titleScreen, screen::identityScreen})) << k;
    EXPECT_EQ(sh.menu->top().focus, 2) << k;
  }
  EXPECT_EQ(panel->edits.size(), 9u);
  EXPECT_EQ(panel->edits.back(), 2);
  // Arrow keys still move between entries: Down from field 2 reaches field 3.
  sh.tap(rl::KEY_DOWN);
  EXPECT_EQ(sh.menu->top().focus, 3);
  sh.tap(rl::KEY_ENTER);  // the fourth field's Enter goes to the first field
  EXPECT_EQ(sh.menu->top().focus, 0);
  // Up from field 0 wraps to the last entry, 12, and Tab from there goes round to 0.
  sh.tap(rl::KEY_UP);
  EXPECT_EQ(sh.menu->top().focus, 12);
  sh.tap(rl::KEY_TAB);
  EXPECT_EQ(sh.menu->top().focus, 0);
  // Enter on this entry reaches the panel as a single createIdentity action.
  sh.menu->top().focus = 4;  // "Create identity"
  sh.tap(rl::KEY_ENTER);
  EXPECT_EQ(panel->acts, std::vector<game::action>{game::action::createIdentity});
  // Escape pops the identity page back to the title.
  sh.tap(rl::KEY_ESCAPE);
  EXPECT_EQ(stackOf(*sh.menu), std::vector<screen>{screen::titleScreen});
  EXPECT_GT(panel->polls, 0);
  EXPECT_EQ(sh.menu->identity, panel);  // the panel stays when its page closes
}

TEST(MenuInput, ControlsAndPhysicsFollowTheStackAndQuitRequestsExit) {
  Shell sh;
  // While any page is open, controls are disabled and physics is paused. orbit advances by the 16
  // ms frame, 0.016.
  sh.tap(rl::KEY_ESCAPE);  // nothing on the lone title
  EXPECT_FALSE(sh.controls->Enabled);
  EXPECT_TRUE(sh.physics->Paused);
  EXPECT_NEAR(sh.menu->orbit, 0.016f, 1e-6f);
  // Play empties the stack, and controls and physics resume on that same tick. orbit stays at
  // 0.016, so it does not advance on the frame the title leaves.
  sh.tap(rl::KEY_ENTER);  // "Play": the stack empties, both resume on that frame
  EXPECT_TRUE(sh.menu->stack.empty());
  EXPECT_TRUE(sh.controls->Enabled);
  EXPECT_FALSE(sh.physics->Paused);
  EXPECT_NEAR(sh.menu->orbit, 0.016f, 1e-6f);  // no sway once the title has gone
  sh.tap(rl::KEY_ESCAPE);
  EXPECT_EQ(sh.menu->screen(), screen::pauseScreen);
  EXPECT_FALSE(sh.controls->Enabled);
  // Up from "Resume" wraps to "Quit", and Enter on it asks the application to exit.
  sh.tap(rl::KEY_UP);  // "Quit" is the last entry
  EXPECT_FALSE(sh.app.ShouldExit());
  sh.tap(rl::KEY_ENTER);
  EXPECT_TRUE(sh.app.ShouldExit());
}

TEST(MenuInput, KeysAndEntriesOfUndrawnPagesLeavePlayRunning) {
  Shell sh;
  sh.tap(rl::KEY_ENTER);  // "Play"
  ASSERT_TRUE(sh.menu->stack.empty());
  // With no page open, M and J open their pages only if those pages are drawn, and the same key
  // shuts them again. Either way play ends with an empty stack and running controls and physics.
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
  // Focus 4 on the pause page is "Identity".
  sh.menu->top().focus = 4;  // "Identity"
  sh.tap(rl::KEY_ENTER);
  std::vector<screen> want{screen::pauseScreen};
  if (game::pageDrawn(screen::identityScreen)) want.push_back(screen::identityScreen);
  EXPECT_EQ(stackOf(*sh.menu), want);
}

TEST(MenuInput, EveryPressOfASlowFrameMovesTheFocus) {
  // The window and input as the game has them, with a headless window whose frames come slowly:
  // five presses of Down land in two frames, Enter right behind them.
  auto backend = std::make_shared<rl::HeadlessBackend>();
  // Sends rl calls to the headless backend for the length of this run. It is reset to nullptr
  // afterwards so later tests do not share it.
  rl::UseBackend(backend);
  int frame = 0;
  // onPoll runs once per frame's input poll and reads the counter that the Last-stage system
  // advances. Events pushed at frame n therefore arrive during frame n + 1.
  backend->onPoll = [&frame](rl::HeadlessBackend& b) {
    auto tap = [&b](int k) {
      b.KeyDown(k);
      b.KeyUp(k);
    };
    if (frame == 1) {
      tap(rl::KEY_DOWN);
      tap(rl::KEY_DOWN);
    }
    if (frame == 2) {
      for (int i = 0; i < 3; ++i) tap(rl::KEY_DOWN);
      tap(rl::KEY_ENTER);
    }
    // Without this, a menu that never quits would keep the app running.
    if (frame == 20) b.CloseButton();  // in case the menu never quits
  };
  korrin::App app;
  korrin::window::Plugin window;
  window.Config.TargetFPS = -1;
  app.AddPlugins(window, korrin::input::Plugin{});
  auto menu = std::make_shared<game::menu>(menuWith({screen::pauseScreen}));
  app.InsertResource(korrin::R(menu), makeWardrobe());
  app.World.SpawnWith(character::Outfit{}, character::Player{});
  app.AddSystems(korrin::Update, korrin::Fn8<game::menuInput>());
  // Ends each frame with an empty draw and counts it, which drives the script in onPoll.
  app.AddSystems(korrin::Last, korrin::Fn0([&frame] {
                                 ++frame;
                                 rl::BeginDrawing();
                                 rl::EndDrawing();
                               }).Named("test.frame"));
  app.Run();
  rl::UseBackend(nullptr);
  // Resume, Wardrobe, Controls, Main menu, Identity, Quit: five moves reach Quit.
  EXPECT_EQ(menu->top().focus, 5);
  EXPECT_LT(frame, 20);  // Quit asked the game to end
  EXPECT_EQ(stackOf(*menu), std::vector<screen>{screen::pauseScreen});
}

TEST(MenuInput, WithoutAPlayerNothingHappens) {
  Shell sh;
  // With the player gone, a Down press leaves focus at 0.
  sh.app.World.Despawn(sh.player);
  sh.tap(rl::KEY_DOWN);
  EXPECT_EQ(sh.menu->top().focus, 0);
}

TEST(MenuInput, AccountCardClickOpensTheLedgerWhoseJournalScrollsWithTheWheel) {
  Shell sh;
  sh.menu->stack.clear();
  // The card rectangle depends on the scale and window width: at 1150 wide and scale 1 it is 850,
  // 20, 280 × 90.
  sh.menu->accountSummaryRect = [](float s, int width) {
    return rl::Rectangle{width - 300 * s, 20 * s, 280 * s, 90 * s};
  };
  // Holds the left button for exactly one tick at `at`.
  auto click = [&](rl::Vector2 at) {
    sh.mouse->Position = at;
    sh.buttons->Press(rl::MOUSE_BUTTON_LEFT);
    sh.app.Tick(std::chrono::milliseconds(16));
    sh.buttons->Release(rl::MOUSE_BUTTON_LEFT);
    sh.buttons->Clear();
  };
  click({700, 400});  // the world: nothing
  EXPECT_TRUE(sh.menu->stack.empty());
  // This point lies 5 units left of and above the card rectangle, yet it is expected to open the
  // ledger when that page is drawn.
  click({1150 - 300 - 5, 20 - 5});  // the badge over the card's corner
  if (game::pageDrawn(screen::ledgerScreen)) {
    EXPECT_EQ(sh.menu->screen(), screen::ledgerScreen);
    sh.tap(rl::KEY_J);
  }
  EXPECT_TRUE(sh.menu->stack.empty());  // an undrawn ledger is never opened

  // The ledger is opened directly here, whether or not the account card could open it.
  sh.menu->open(screen::ledgerScreen);
  game::layout l = game::layoutFor(screen::ledgerScreen, 1150, 760, 1);
  // Sets the wheel for one tick and returns the top page's receipt, which is the journal's scroll
  // position.
  auto wheel = [&](rl::Vector2 at, float w) {
    sh.mouse->Position = at;
    sh.mouse->Wheel = w;
    sh.app.Tick(std::chrono::milliseconds(16));
    sh.mouse->Wheel = 0;
    return sh.menu->top().receipt;
  };
  // A point inside rows[1], the journal list. Wheel turns only scroll it while the pointer is
  // there.
  rl::Vector2 inList{l.rows[1].x + 10, l.rows[1].y + 10};
  // A positive wheel scrolls up and stops at 0. Negative turns move down, one step each here, even
  // for −2.
  EXPECT_EQ(wheel(inList, 1), 0);  // up at the top stays at 0
  EXPECT_EQ(wheel(inList, -1), 1);
  EXPECT_EQ(wheel(inList, -2), 2);
  // A point inside rows[0] is outside the journal, so the wheel leaves the position at 2.
  EXPECT_EQ(wheel({l.rows[0].x + 10, l.rows[0].y + 10}, -1), 2);  // outside the journal
  EXPECT_EQ(wheel(inList, 1), 1);
}

TEST(MenuPointer, HoverMovesFocusOnlyWhenTheMouseMoved) {
  game::layout l = game::layoutFor(screen::titleScreen, 1150, 760, 1);
  // The hit rectangles of the title entries, in the same 1150 × 760 layout as the pointer
  // positions.
  auto hits = l.hits(screen::titleScreen);
  rl::Vector2 overControls{l.buttons[2].x + 100, l.buttons[2].y + 25};
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = game::newMenu();
  m.top().focus = 4;  // the keyboard chose "Quit"
  // The third argument says the mouse moved and the fourth that it clicked. Resting over an entry
  // without moving keeps the keyboard's focus.
  EXPECT_FALSE(m.point(hits, overControls, false, false, w, o));
  EXPECT_EQ(m.top().focus, 4);
  m.point(hits, overControls, true, false, w, o);
  EXPECT_EQ(m.top().focus, 2);
  EXPECT_EQ(stackOf(m), std::vector<screen>{screen::titleScreen});
  // A move outside every entry keeps the last focus.
  m.point(hits, {5, 5}, true, true, w, o);  // outside every entry
  EXPECT_EQ(m.top().focus, 2);
  // A click activates the entry under the pointer even without movement: Controls opens.
  m.point(hits, overControls, false, true, w, o);  // a click activates
  EXPECT_EQ(stackOf(m), (std::vector<screen>{screen::titleScreen, screen::controlsScreen}));
  game::menu play = menuWith({});
  // With no page open the pointer does nothing and point returns false.
  EXPECT_FALSE(play.point(hits, overControls, true, true, w, o));
  EXPECT_TRUE(play.stack.empty());
}

TEST(MenuPointer, WardrobeArrowClickChangesTheRowAndARowClickOnlyFocuses) {
  game::layout l = game::layoutFor(screen::wardrobeScreen, 1150, 760, 1);
  auto hits = l.hits(screen::wardrobeScreen);
  // Each wardrobe row gives three hits (row, left arrow, right arrow), plus one for "Done".
  ASSERT_EQ(hits.size(), 12u * 3 + 1);
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = menuWith({screen::wardrobeScreen});
  auto centre = [](rl::Rectangle r) { return rl::Vector2{r.x + r.width / 2, r.y + r.height / 2}; };
  // The right arrow of "Top" (row 7) lies inside the row too: the arrow is tried first.
  ASSERT_TRUE(rl::CheckCollisionPointRec(centre(l.right[7]), l.rows[7]));
  // The right arrow's hit wins over the row around it: focus moves to the row and the item goes
  // from −1 to 0.
  m.point(hits, centre(l.right[7]), false, true, w, o);
  EXPECT_EQ(m.top().focus, 7);
  EXPECT_EQ(o.Item(character::Slot::Top), 0);
  m.point(hits, centre(l.left[7]), false, true, w, o);
  EXPECT_EQ(o.Item(character::Slot::Top), -1);
  character::Outfit before = o;
  // A click on the row outside its arrows moves focus to it and leaves the outfit unchanged.
  m.point(hits, {l.rows[3].x + 20, l.rows[3].y + 10}, false, true, w, o);  // the label part of "Face"
  EXPECT_EQ(m.top().focus, 3);
  EXPECT_EQ(o, before);
  // "Done" on a wardrobe opened alone leaves an empty stack.
  m.point(hits, centre(l.buttons[0]), false, true, w, o);  // "Done"
  EXPECT_TRUE(m.stack.empty());
}

TEST(MenuPointer, IdentityFieldClickOnlyFocuses) {
  game::layout l = game::layoutFor(screen::identityScreen, 1150, 760, 1);
  auto hits = l.hits(screen::identityScreen);
  // Four field hits and nine entry hits, numbered so that hits[4] is focus 4, the first entry
  // after the fields.
  ASSERT_EQ(hits.size(), 4u + 9);
  EXPECT_EQ(hits[4].focus, 4);
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  game::menu m = menuWith({screen::pauseScreen, screen::identityScreen});
  // A click on a field only focuses it.
  m.point(hits, {l.rows[3].x + 5, l.rows[3].y + 5}, false, true, w, o);
  EXPECT_EQ(m.top().focus, 3);
  // "Back" pops the identity page to the pause page below.
  m.point(hits, {l.buttons[8].x + 5, l.buttons[8].y + 5}, false, true, w, o);  // "Back"
  EXPECT_EQ(stackOf(m), std::vector<screen>{screen::pauseScreen});
}

}  // namespace

// The menu as the game runs it, on a headless window whose every frame is slow: `script` delivers
// the events that arrive during frame n + 1 at the end of frame n. Runs until the menu quits or 20
// frames have passed; returns the frames run.
int runSlowly(game::menu& m, std::function<void(int, rl::HeadlessBackend&)> script,
              character::Outfit* outfit = nullptr) {
  auto backend = std::make_shared<rl::HeadlessBackend>();
  rl::UseBackend(backend);
  int frame = 0;
  // The script sees the frame number at each poll. Frame 20 closes the window so a menu that never
  // quits still ends the run.
  backend->onPoll = [&frame, script](rl::HeadlessBackend& b) {
    script(frame, b);
    if (frame == 20) b.CloseButton();
  };
  korrin::App app;
  korrin::window::Plugin window;
  window.Config.TargetFPS = -1;
  app.AddPlugins(window, korrin::input::Plugin{});
  // The menu is moved into the app as a resource and moved back into `m` once Run returns, so the
  // caller sees the state it ended in.
  auto menu = std::make_shared<game::menu>(std::move(m));
  app.InsertResource(korrin::R(menu), makeWardrobe());
  const korrin::Entity player = app.World.SpawnWith(character::Outfit{}, character::Player{});
  app.AddSystems(korrin::Update, korrin::Fn8<game::menuInput>());
  app.AddSystems(korrin::Last, korrin::Fn0([&frame] {
                                 ++frame;
                                 rl::BeginDrawing();
                                 rl::EndDrawing();
                               }).Named("test.frame"));
  app.Run();
  rl::UseBackend(nullptr);
  m = std::move(*menu);
  // The outfit is read from the player entity, where the wardrobe input wrote it.
  if (outfit != nullptr) *outfit = app.World.Get<character::Outfit>(player);
  return frame;
}

TEST(MenuInput, EveryPressOfOneSlowFrameActsInTheOrderMade) {
  auto taps = [](std::vector<Key> keys) {
    return [keys](int n, rl::HeadlessBackend& b) {
      // Every key is pushed at frame 1's poll, so all of them arrive together in frame 2.
      if (n != 1) return;
      for (Key k : keys) {
        b.KeyDown(k);
        b.KeyUp(k);
      }
    };
  };
  struct Case {
    const char* name;
    std::vector<screen> from;
    std::vector<Key> keys;  // all in frame 2
    bool quits;
    std::vector<screen> stack;
    int focus;
  };
  // The title has five entries: itemCount − 1 is "Quit". Six Downs are 6 mod 5 = 1, and eleven are
  // 11 mod 5 = 1, both "Wardrobe". In the Backspace row, the first Backspace returns to the pause
  // page, two Downs reach Controls, and the final Backspace leaves pause focused at 2.
  const Case cases[] = {
      {"Up then Return on the title: Quit",
       {screen::titleScreen},
       {rl::KEY_UP, rl::KEY_ENTER},
       true,
       {screen::titleScreen},
       static_cast<int>(game::itemCount(screen::titleScreen)) - 1},
      {"Up, Return, Down on the title: Quit, and the press after it does not undo it",
       {screen::titleScreen},
       {rl::KEY_UP, rl::KEY_ENTER, rl::KEY_DOWN},
       true,
       {screen::titleScreen},
       static_cast<int>(game::itemCount(screen::titleScreen)) - 1},
      {"six Downs then Return on the title (Play, Wardrobe, Controls, Identity, Quit, wrapping): the "
       "Wardrobe opens",
       {screen::titleScreen},
       {rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_ENTER},
       false,
       {screen::titleScreen, screen::wardrobeScreen},
       0},
      {"eleven Downs then Return on the title: the Wardrobe opens",
       {screen::titleScreen},
       {rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN,
        rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_ENTER},
       false,
       {screen::titleScreen, screen::wardrobeScreen},
       0},
      {"Down, Down, Return on the pause form: Controls opens",
       {screen::pauseScreen},
       {rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_ENTER},
       false,
       {screen::pauseScreen, screen::controlsScreen},
       0},
      {"Down then Up: back where it was",
       {screen::titleScreen},
       {rl::KEY_DOWN, rl::KEY_UP},
       false,
       {screen::titleScreen},
       0},
      {"Backspace, Down, Down, Return, Backspace: each on the page the one before left",
       {screen::pauseScreen, screen::controlsScreen},
       {rl::KEY_BACKSPACE, rl::KEY_DOWN, rl::KEY_DOWN, rl::KEY_ENTER, rl::KEY_BACKSPACE},
       false,
       {screen::pauseScreen},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::menu m = menuWith(c.from);
    int frames = runSlowly(m, taps(c.keys));
    // Finishing before frame 20 means the menu asked the game to end, rather than the safeguard
    // closing it.
    EXPECT_EQ(frames < 20, c.quits);
    EXPECT_EQ(stackOf(m), c.stack);
    EXPECT_EQ(m.top().focus, c.focus);
  }
}

// A player at under a frame a second clicks again before the first click shows: every click made
// at one place in one frame acts, in the order made, on the page the clicks before it left.
TEST(MenuInput, EveryClickOfOneSlowFrameActsInTheOrderMade) {
  // Layouts at 1280 × 720 with the game's own uiScale, so the click points land where the game
  // puts the entries at that size.
  const game::layout wardrobe =
      game::layoutFor(screen::wardrobeScreen, 1280, 720, game::uiScale(1280, 720, 1));
  const game::layout title = game::layoutFor(screen::titleScreen, 1280, 720, game::uiScale(1280, 720, 1));
  auto centre = [](rl::Rectangle r) { return rl::Vector2{r.x + r.width / 2, r.y + r.height / 2}; };
  // One move, then n press-and-release pairs at the same place, all at frame 1's poll.
  auto clicks = [](rl::Vector2 at, int n) {
    return [at, n](int frame, rl::HeadlessBackend& b) {
      if (frame != 1) return;
      b.MouseMove(at);
      for (int i = 0; i < n; ++i) {
        b.MouseDown(rl::MOUSE_BUTTON_LEFT);
        b.MouseUp(rl::MOUSE_BUTTON_LEFT);
      }
    };
  };
  struct Case {
    const char* name;
    std::vector<screen> from;
    rl::Vector2 at;
    int n;
    std::vector<screen> stack;
    int top;  // the Top slot's item after (-1: none)
  };
  // Right twice takes Top from −1 to 0 to 1. On Controls, the second click lands on the Controls
  // page at the same spot, so the page is pushed only once and the outfit stays at −1.
  const Case cases[] = {
      {"the Top's right arrow clicked twice",
       {screen::wardrobeScreen},
       centre(wardrobe.right[7]),
       2,
       {screen::wardrobeScreen},
       1},
      {"the Top's left arrow clicked three times: round past none to the first",
       {screen::wardrobeScreen},
       centre(wardrobe.left[7]),
       3,
       {screen::wardrobeScreen},
       0},
      {"Controls clicked twice: opened once, the second click falls on the Controls page",
       {screen::titleScreen},
       centre(title.buttons[2]),
       2,
       {screen::titleScreen, screen::controlsScreen},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::menu m = menuWith(c.from);
    character::Outfit o;
    runSlowly(m, clicks(c.at, c.n), &o);
    EXPECT_EQ(stackOf(m), c.stack);
    EXPECT_EQ(o.Item(character::Slot::Top), c.top);
  }
}

// Keys and clicks of one slow frame act in the order made, each on the page the ones before it left.
TEST(MenuInput, KeysAndClicksOfOneSlowFrameActInTheOrderMade) {
  const game::layout title = game::layoutFor(screen::titleScreen, 1280, 720, game::uiScale(1280, 720, 1));
  // The centre of the title's "Controls" entry.
  const rl::Vector2 controls{title.buttons[2].x + title.buttons[2].width / 2,
                             title.buttons[2].y + title.buttons[2].height / 2};
  auto click = [controls](rl::HeadlessBackend& b) {
    b.MouseMove(controls);
    b.MouseDown(rl::MOUSE_BUTTON_LEFT);
    b.MouseUp(rl::MOUSE_BUTTON_LEFT);
  };
  auto tap = [](rl::HeadlessBackend& b, Key k) {
    b.KeyDown(k);
    b.KeyUp(k);
  };
  struct Case {
    const char* name;
    std::function<void(rl::HeadlessBackend&)> events;  // all in frame 2
    std::vector<screen> stack;
  };
  // A Backspace on the lone title does nothing, so the click after it still opens Controls. In the
  // third case Return re-opens Controls, so the title's focus is the clicked entry, not the one
  // Down chose.
  const Case cases[] = {
      {"a click on \"Controls\", then Backspace: back on the title",
       [&](rl::HeadlessBackend& b) {
         click(b);
         tap(b, rl::KEY_BACKSPACE);
       },
       {screen::titleScreen}},
      {"Backspace, then a click on \"Controls\": the Controls page",
       [&](rl::HeadlessBackend& b) {
         tap(b, rl::KEY_BACKSPACE);
         click(b);
       },
       {screen::titleScreen, screen::controlsScreen}},
      {"Down, a click on \"Controls\", Backspace, Return: Return acts on the title's focus",
       [&](rl::HeadlessBackend& b) {
         tap(b, rl::KEY_DOWN);
         click(b);
         tap(b, rl::KEY_BACKSPACE);
         tap(b, rl::KEY_ENTER);
       },
       {screen::titleScreen, screen::controlsScreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::menu m = menuWith({screen::titleScreen});
    // All of a case's events are pushed at frame 1's poll, arriving together in frame 2.
    runSlowly(m, [&c](int n, rl::HeadlessBackend& b) {
      if (n == 1) c.events(b);
    });
    EXPECT_EQ(stackOf(m), c.stack);
  }
}

// Keys and clicks of one slow frame, clicks at several places among them, act as they would a
// frame apart: a key never overtakes a click made before it, also past the frame's 1,024 presses.
TEST(MenuInput, KeysAndClicksAtSeveralPlacesInOneSlowFrameActAsAFrameApart) {
  // One scale for both layouts, so a click on the Controls page's "Back" uses the rectangle the
  // game draws there.
  const float sc = game::uiScale(1280, 720, 1);
  const game::layout title = game::layoutFor(screen::titleScreen, 1280, 720, sc);
  const game::layout controls = game::layoutFor(screen::controlsScreen, 1280, 720, sc);
  auto centre = [](rl::Rectangle r) { return rl::Vector2{r.x + r.width / 2, r.y + r.height / 2}; };
  using Step = std::function<void(rl::HeadlessBackend&)>;
  auto click = [](rl::Vector2 at) -> Step {
    return [at](rl::HeadlessBackend& b) {
      b.MouseMove(at);
      b.MouseDown(rl::MOUSE_BUTTON_LEFT);
      b.MouseUp(rl::MOUSE_BUTTON_LEFT);
    };
  };
  auto taps = [](Key k, int n = 1) -> Step {
    return [k, n](rl::HeadlessBackend& b) {
      for (int i = 0; i < n; ++i) {
        b.KeyDown(k);
        b.KeyUp(k);
      }
    };
  };
  const Step onControls = click(centre(title.buttons[2])), onWardrobe = click(centre(title.buttons[1]));
  // The Controls page's last entry; the controls page has a single entry.
  const Step onBack = click(centre(controls.buttons[controls.buttons.size() - 1]));  // its page's last
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<screen> stack;
    int focus;  // of the top page
  };
  // In the first case the click leaves title focus at 2, so Down gives 3. With 1,029 Downs (1029
  // mod 5 = 4) then Up, focus is 3, yet the later click still opens the Wardrobe. When Up comes
  // after that click, it wraps the Wardrobe's focus from 0 to its last entry, written −1.
  const Case cases[] = {
      {"a click on \"Controls\", a click on its page's \"Back\", Down: the title's fourth entry",
       {onControls, onBack, taps(rl::KEY_DOWN)},
       {screen::titleScreen},
       3},
      {"Down, a click on \"Controls\", Backspace: back on the title at the entry clicked",
       {taps(rl::KEY_DOWN), onControls, taps(rl::KEY_BACKSPACE)},
       {screen::titleScreen},
       2},
      {"a click on \"Controls\", Backspace, a click on \"Wardrobe\": the Wardrobe",
       {onControls, taps(rl::KEY_BACKSPACE), onWardrobe},
       {screen::titleScreen, screen::wardrobeScreen},
       0},
      {"a click on \"Controls\", Backspace, a click on \"Controls\" again: the Controls page",
       {onControls, taps(rl::KEY_BACKSPACE), onControls},
       {screen::titleScreen, screen::controlsScreen},
       0},
      {"1,029 Downs, Up, a click on \"Wardrobe\": the Wardrobe, its first row",
       {taps(rl::KEY_DOWN, 1029), taps(rl::KEY_UP), onWardrobe},
       {screen::titleScreen, screen::wardrobeScreen},
       0},
      {"1,029 Downs, a click on \"Wardrobe\", Up: the Wardrobe, its last entry",
       {taps(rl::KEY_DOWN, 1029), onWardrobe, taps(rl::KEY_UP)},
       {screen::titleScreen, screen::wardrobeScreen},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice: once with every step in one frame, and once with step i pushed at poll
    // i + 1, one frame apart. Both runs must end alike.
    for (const bool apart : {false, true}) {
      game::menu m = menuWith({screen::titleScreen});
      runSlowly(m, [&c, apart](int n, rl::HeadlessBackend& b) {
        for (std::size_t i = 0; i < c.steps.size(); ++i)
          if (n == (apart ? int(i) + 1 : 1)) c.steps[i](b);
      });
      EXPECT_EQ(stackOf(m), c.stack) << (apart ? "a frame apart" : "in one frame");
      // A negative expected focus counts back from the top page's number of choices.
      EXPECT_EQ(m.top().focus, c.focus < 0 ? m.choices() + c.focus : c.focus)
          << (apart ? "a frame apart" : "in one frame");
    }
  }
}
