// The paper interface on its own: the menu pages of the game over a painted backdrop, driven by
// the keyboard and the mouse exactly as in the game (the menu's input and control-lock systems,
// the stamps and the paper cursor), without the world. The game draws its pages through the
// shell's screens; this example has a small stand-in for that drawing.
//
//   paper_forms_example             runs until "Quit" is chosen or the window is closed
//   paper_forms_example --frames N  stops after N frames
//
// Each change of page or focus is printed ("page 1 focus 0"), so a script can follow along.

#include <cstdio>

#include "examples/common/example.h"
#include "game/paper/cursor.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "game/paper/stamp.h"
#include "game/paper/wardrobe_screen.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/render/render.h"
#include "korrin/window/window.h"

namespace {

// A wardrobe with a few choices to cycle through.
character::Wardrobe sampleWardrobe() {
  character::Wardrobe w;
  for (const char* name : {"female", "male"}) {
    character::BodyWardrobe b;
    b.Name = name;
    for (const char* t : {"Light", "Olive", "Deep"}) b.Tones.push_back({{}, t, {}});
    auto add = [&](character::Slot s, const char* item) {
      character::Item it;
      it.Name = item;
      b.Items[static_cast<size_t>(s)].push_back(it);
    };
    add(character::Slot::Hair, "Short crop");
    add(character::Slot::Hair, "Braid");
    add(character::Slot::Top, "Canvas shirt");
    add(character::Slot::Top, "Knit jumper");
    add(character::Slot::Bottom, "Work trousers");
    add(character::Slot::OnePiece, "Overall");
    add(character::Slot::Coat, "Dust coat");
    add(character::Slot::Shoes, "Boots");
    character::Look courier{"Courier", {}};
    courier.wear[4] = 1;
    courier.wear[5] = 1;
    b.Looks.push_back(courier);
    w.Bodies.push_back(b);
  }
  return w;
}

// The stand-in for the game's world and page drawing: a sky over the ground, the veil of each
// page and the page itself.
void drawPages(korrin::Res<game::menu>* menuRes, korrin::Res<game::uiFonts>* fonts,
               korrin::Res<korrin::window::Window>* windowRes,
               korrin::Query1Where<character::Outfit, korrin::With<character::Player>>* players,
               korrin::Res<character::Wardrobe>* wardrobe) {
  const korrin::window::Window& win = *windowRes->Get();
  const auto W = static_cast<float>(win.Width), H = static_cast<float>(win.Height);
  rl::DrawRectangleGradientEx({0, 0, W, H * 0.6f}, {92, 120, 150, 255}, {196, 170, 140, 255},
                              {206, 178, 146, 255}, {100, 128, 158, 255});
  rl::DrawRectangleGradientEx({0, H * 0.6f, W, H * 0.4f}, {150, 112, 80, 255}, {96, 70, 50, 255},
                              {96, 70, 50, 255}, {150, 112, 80, 255});
  game::menu& m = *menuRes->Get();
  game::RlDraw2D ink;
  game::painter p = game::newPainter(*fonts->Get(), win, ink);
  game::screen s = m.screen();
  if (s == game::screen::none) {
    p.text("In play: Escape opens the pause form", {20 * p.s, H - 80 * p.s}, 15, game::weight::sansSemi,
           game::colOnLight);
    return;
  }
  game::layout l = game::layoutFor(s, win.Width, win.Height, p.s);
  int focus = m.top().focus;
  switch (s) {
    case game::screen::titleScreen:
      p.shade(std::min(W, l.panel.x + l.panel.width + 260 * p.s), H, 230);
      game::drawForm(p, l, s, focus);
      if (m.orbit < 1)
        p.fill({0, 0, W, H}, rl::Color{0, 0, 0, static_cast<unsigned char>((1 - m.orbit) * 255)});
      break;
    case game::screen::pauseScreen:
    case game::screen::controlsScreen:
      p.fill({0, 0, W, H}, rl::Color{0, 0, 0, 110});
      game::drawForm(p, l, s, focus);
      break;
    case game::screen::wardrobeScreen: {
      auto [player, outfit, found] = players->Single();
      (void)player;
      if (found) game::drawWardrobe(p, l, focus, *wardrobe->Get(), *outfit);
      break;
    }
    default:
      // The map, offer, ledger and identity pages are drawn by their own parts of the game.
      p.fill({0, 0, W, H}, rl::Color{0, 0, 0, 140});
      p.paper(l.panel.width > 0 ? l.panel : rl::Rectangle{W / 4, H / 4, W / 2, H / 2});
      break;
  }
}

// Prints the page and focus whenever they change.
void report(korrin::Res<game::menu>* menuRes, korrin::Local<std::pair<int, int>>* last) {
  const game::menu& m = *menuRes->Get();
  std::pair<int, int> now{static_cast<int>(m.screen()), m.stack.empty() ? 0 : m.stack.back().focus};
  if (now == *last->Get()) return;
  *last->Get() = now;
  std::printf("page %d focus %d\n", now.first, now.second);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const example::Options opt = example::Parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    korrin::window::Plugin window;
    window.Config.Title = "paper forms";
    window.Config.KeepEscape = true;  // Escape belongs to the forms
    app.AddPlugins(window, korrin::input::Plugin{}, korrin::render::Plugin{});
    app.InsertResource(game::newMenu(), game::uiFonts{}, sampleWardrobe(), character::Controls{},
                       korrin::physics::Settings{});
    app.World.SpawnWith(character::Outfit{}, character::Player{});
    app.AddSystems(korrin::Update, korrin::Chain(korrin::Fn8<game::menuInput>().Named("game.menuInput"),
                                                 korrin::Fn4<game::lockControls>().Named("game.lockControls"),
                                                 korrin::Fn2<report>()));
    app.AddSystems(korrin::Render, korrin::Chain(korrin::Fn5<drawPages>(), korrin::Fn4<game::drawStamps>(),
                                                 korrin::Fn3<game::drawPaperCursor>())
                                       .InSet(korrin::render::Draw2D));
    example::AddFrameCounter(app, opt.frames, EXAMPLE_SCREENSHOT);
  });
}
