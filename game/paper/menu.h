// game/paper/menu.h: the menu pages, their entries and navigation (part of the paper interface).
//
// The game's menus are paper forms stacked as pages: the top page is on the screen and takes the
// input; an empty stack means play. Navigation keys, the pointer and (on the identity page) text
// editing reach the forms; entries open and close pages, start play, quit, accept the contract
// offer and hand identity actions to the identity panel. While a page is open the player's
// controls are off and physics is paused (`lockControls`). Drawing lives in the paper files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "character/entity.h"
#include "character/wardrobe.h"
#include "game/env/shell.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/window/window.h"

namespace game {

// ---- Plain data ---------------------------------------------------------------------------------

// What an entry does.
enum class action : std::uint8_t {
  play = 0,
  resume = 1,
  openWardrobe = 2,
  openControls = 3,
  mainMenu = 4,
  quit = 5,
  back = 6,
  accept = 7,
  openIdentity = 8,
  createIdentity = 9,
  unlockKey = 10,
  connectAccount = 11,
  importKey = 12,
  exportKey = 13,
  saveEmail = 14,
  lockKey = 15,
  saveDisplayName = 16,
};

// One entry of a page.
struct item {
  const char* label = "";  // shown on the form (a literal)
  action act = action::play;
};

// One page of the stack.
struct page {
  game::screen screen = screen::none;
  int focus = 0;    // index of the focused position on the page
  int receipt = 0;  // scroll offset of the ledger's journal; 0 elsewhere
};

// The navigation asked for in one frame.
struct nav {
  bool up = false, down = false, left = false, right = false;
  bool enter = false, back = false, mapKey = false, journalKey = false;
};

// A pointer region of a form.
struct hit {
  rl::Rectangle rect{};  // window pixels
  int focus = 0;         // the focus position it stands for
  int step = 0;          // 0 ordinary; -1 / +1 a wardrobe row's left / right arrow
};

// The rubber stamp being shown (drawn by `drawStamps`).
struct stampMark {
  std::string text;       // the stamp's word
  rl::Color ink{};        // its colour
  game::screen from{};    // the page it was put on
  int focus = -1;         // that page's focus when stamped; -1 when it was not on top
  float turn = 0;         // rotation (degrees)
  float age = 0;          // seconds since stamping
  rl::Vector2 at{};       // centre on the screen (pixels), fixed on the first drawn frame
  rl::Rectangle sheet{};  // the page's sheet when the stamp was placed (pixels)
  bool placed = false;    // `at` and `sheet` are fixed
};

struct painter;
struct layout;

// The identity panel's side of the menu (its form and jobs live with the identity code).
class identityPanel {
 public:
  virtual ~identityPanel() = default;
  // Takes in finished jobs and latency samples; called every frame a player exists.
  virtual void poll() = 0;
  // Types into the field `focus` when it is a field (0..3) and pastes: the editing presses from
  // `from` to before `until` of the frame (`keys.pressOrder`) and the characters typed after press
  // `charsFrom` - 1 and before press `until` (a click between two presses splits them so). A call
  // with `until` past the frame's last press ends the frame: characters it did not take are dropped.
  virtual void edit(const korrin::input::ButtonInput<korrin::input::Key>& keys, int focus, std::size_t from,
                    std::size_t until, std::size_t charsFrom) = 0;
  // Starts action 9..16 when the panel allows it.
  virtual void act(action a) = 0;
  // Whether the panel's account session is open and active (the HUD's connection plate).
  virtual bool connected() const { return false; }
  // The last measured latency (ms); 0 when none.
  virtual double latencyMs() const { return 0; }
  // Draws the identity form in layout l with the focused row `focus`.
  virtual void draw(const painter& p, const layout& l, int focus) const { (void)p, (void)l, (void)focus; }
};

// ---- The menu -----------------------------------------------------------------------------------

// The stack of pages (resource).
struct menu {
  std::vector<page> stack;         // bottom first; empty: play
  float orbit = 0;                 // title camera sway time (s); runs while the title is at the bottom
  bool acceptContract = false;     // set when the offer is accepted; consumed by the contract code
  std::optional<stampMark> stamp;  // the stamp being shown
  std::shared_ptr<identityPanel> identity;  // made when the identity page is first opened
  rl::Texture2D cursor{};                   // the paper cursor texture; id 0 until first drawn
  // The system pointer is captured (locked and hidden by the window layer): held by the camera in
  // play through `holdCursor`.
  bool pointerHeld = false;
  // Makes the identity panel; set by the game's assembly. When empty the identity page opens without one.
  std::function<std::shared_ptr<identityPanel>()> newIdentityPanel;
  // The account summary card in play (pixels) at scale s for a window `width` wide: a click on it
  // or its badge with the pointer free (not captured by the camera) opens the ledger. Drawn by the
  // contract HUD, which sets this; empty: no card.
  std::function<rl::Rectangle(float s, int width)> accountSummaryRect;

  // The top page's kind, `none` for an empty stack.
  game::screen screen() const;
  // The top page (the stack must not be empty).
  page& top() { return stack.back(); }
  // Pushes page s with focus 0.
  void open(game::screen s);
  // Pops the top page, except a lone title page.
  void back();
  // The bottom page is the title form.
  bool onTitle() const;
  // Focus positions of the top page: its entries, plus 12 wardrobe rows or 4 identity fields.
  int choices() const;
  // Performs an entry's action; true when the program is to quit.
  bool doAction(action a);
  // Activates the top page's focused position; `o` (the player's outfit) may change.
  bool press(const character::Wardrobe& w, character::Outfit& o);
  // Applies one frame's navigation; true to quit.
  bool navigate(const nav& n, const character::Wardrobe& w, character::Outfit& o);
  // Applies the pointer: hover (when moved) and click over the first hit containing `pos`.
  bool point(const std::vector<hit>& hits, rl::Vector2 pos, bool moved, bool clicked,
             const character::Wardrobe& w, character::Outfit& o);
  // Starts a stamp, replacing any still showing.
  void stampOn(std::string_view text, rl::Color ink, game::screen from);
};

// ---- Functions ----------------------------------------------------------------------------------

// A menu holding the title page alone.
menu newMenu();

// The entries of a page kind, in order (none for kinds without entries).
std::vector<item> items(screen s);

// The number of entries of a page kind (as `items(s).size()`, without building the list).
int itemCount(screen s);

// The entries of a page kind as a view of the built-in table (no list is made).
std::span<const item> itemsOf(screen s);

// i brought into 0..n-1, also for negative i (n > 0).
int wrap(int i, int n);

// The pages whose paper the form painter draws: title, pause, controls and offer.
bool paperForm(screen s);

// Whether the game draws page kind s. A key or entry never opens a page that would draw nothing:
// play would stop under an empty screen. Each page's own drawing flips its row when it lands.
bool pageDrawn(screen s);

// The navigation keys just pressed this frame.
nav readNav(const korrin::input::ButtonInput<korrin::input::Key>& keys);

// "game.menuInput": keys, pointer and text editing to the top page, once per frame.
void menuInput(korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys,
               korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
               korrin::Res<korrin::input::Mouse>* mouse, korrin::Res<menu>* m,
               korrin::Query1Where<character::Outfit, korrin::With<character::Player>>* players,
               korrin::Res<character::Wardrobe>* wardrobe, korrin::Res<korrin::window::Window>* window,
               korrin::Res<korrin::AppExit>* exit);

// "game.lockControls": player controls off and physics paused while a page is open.
void lockControls(korrin::Res<menu>* m, korrin::Res<character::Controls>* controls,
                  korrin::Res<korrin::Time>* time, korrin::Res<korrin::physics::Settings>* physics);

}  // namespace game
