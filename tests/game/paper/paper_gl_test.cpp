// The paper forms drawn in a real window (run under Xvfb): the title, pause, controls and wardrobe
// pages and a falling stamp, each saved as a screenshot in the build folder and probed for paper,
// ink and the veil.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "game/paper/cursor.h"
#include "game/paper/form.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "game/paper/stamp.h"
#include "game/paper/wardrobe_screen.h"

namespace {

using game::screen;

constexpr int kW = 1280, kH = 720;

// A wardrobe with a few named choices so the rows read as they would in the game.
character::Wardrobe sampleWardrobe() {
  character::Wardrobe w;
  character::BodyWardrobe b;
  b.Name = "female";
  for (const char* t : {"Light", "Olive", "Deep"}) b.Tones.push_back({{}, t, {}});
  auto add = [&](character::Slot s, const char* name) {
    character::Item it;
    it.Name = name;
    b.Items[static_cast<size_t>(s)].push_back(it);
  };
  add(character::Slot::Hair, "Short crop");
  add(character::Slot::Top, "Canvas shirt");
  add(character::Slot::Bottom, "Work trousers");
  add(character::Slot::Coat, "Dust coat");
  add(character::Slot::Shoes, "Boots");
  character::Look l{"Courier", {}};
  l.wear[4] = 1;
  l.wear[5] = 1;
  b.Looks.push_back(l);
  w.Bodies.push_back(b);
  return w;
}

// A stand-in for the world behind the forms: sky over ground.
void backdrop() {
  rl::DrawRectangleGradientEx({0, 0, kW, kH * 0.6f}, {92, 120, 150, 255}, {196, 170, 140, 255},
                              {206, 178, 146, 255}, {100, 128, 158, 255});
  rl::DrawRectangleGradientEx({0, kH * 0.6f, kW, kH * 0.4f}, {150, 112, 80, 255}, {96, 70, 50, 255},
                              {96, 70, 50, 255}, {150, 112, 80, 255});
}

struct Forms : ::testing::Test {
  static void SetUpTestSuite() {
    rl::SetConfigFlags(0);
    rl::InitWindow(kW, kH, "paper forms");
  }
  static void TearDownTestSuite() {
    fonts.reset();
    rl::CloseWindow();
  }
  static inline std::unique_ptr<game::uiFonts> fonts;
  game::RlDraw2D gl;  // this test's drawing through the rl layer

  game::painter painter() {
    if (!fonts) fonts = std::make_unique<game::uiFonts>();
    return game::painter{fonts.get(), game::uiScale(kW, kH, 1), rl::GetWindowScaleDPI().x, &gl};
  }

  // Draws `paint` over the backdrop for two frames, saves the second and returns it.
  rl::Image shoot(const std::string& name, const std::function<void()>& paint) {
    std::string path = std::string(VELMORA_TEST_OUT) + "/" + name + ".png";
    for (int frame = 0; frame < 2; ++frame) {
      rl::BeginDrawing();
      rl::ClearBackground(rl::BLACK);
      backdrop();
      paint();
      if (frame == 1) {
        auto shot = rl::TakeScreenshot(path.c_str());
        EXPECT_TRUE(shot.has_value()) << shot.error().Text();
      }
      rl::EndDrawing();
    }
    return rl::LoadImage(path.c_str());
  }

  // Counts paper-coloured and dark ink pixels inside r of the image.
  static std::pair<int, int> paperAndInk(const rl::Image& img, rl::Rectangle r) {
    int paper = 0, ink = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height) && y < img.height; y += 2) {
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width) && x < img.width; x += 2) {
        rl::Color c = rl::GetImageColor(img, x, y);
        if (std::abs(c.r - 236) < 14 && std::abs(c.g - 227) < 14 && std::abs(c.b - 207) < 14) ++paper;
        if (c.r < 90 && c.g < 90 && c.b < 90) ++ink;
      }
    }
    return {paper, ink};
  }
};

TEST_F(Forms, TitlePauseControlsAndWardrobeReadAsPaperForms) {
  ASSERT_TRUE(rl::IsWindowReady());
  game::painter p = painter();
  struct Page {
    const char* name;
    screen s;
    int focus;
  };
  character::Wardrobe w = sampleWardrobe();
  character::Outfit o = w.Wear(character::Outfit{}, 0);
  o.Put(character::Slot::Hair, 0);
  game::menu m = game::newMenu();
  for (const Page& page :
       {Page{"form_title", screen::titleScreen, 0}, Page{"form_pause", screen::pauseScreen, 1},
        Page{"form_controls", screen::controlsScreen, 0}, Page{"form_wardrobe", screen::wardrobeScreen, 7}}) {
    game::layout l = game::layoutFor(page.s, kW, kH, p.s);
    rl::Image img = shoot(page.name, [&] {
      if (page.s == screen::titleScreen) {
        p.shade(std::min(static_cast<float>(kW), l.panel.x + l.panel.width + 260 * p.s), kH, 230);
      } else if (page.s != screen::wardrobeScreen) {
        p.fill({0, 0, kW, kH}, rl::Color{0, 0, 0, 110});
      }
      if (page.s == screen::wardrobeScreen) {
        game::drawWardrobe(p, l, page.focus, w, o);
      } else {
        game::drawForm(p, l, page.s, page.focus);
      }
      if (page.s == screen::pauseScreen) {
        const rl::Rectangle& b = l.buttons[3];
        game::paintPaperCursor(m, gl, {b.x + 120 * p.s, b.y + 30 * p.s}, 0.75f * p.s);
      }
    });
    ASSERT_TRUE(rl::IsImageValid(img)) << page.name;
    auto [paper, ink] = paperAndInk(img, l.panel);
    float samples = (l.panel.width / 2) * (l.panel.height / 2);
    EXPECT_GT(paper, samples * 0.5f) << page.name << ": the sheet is paper";
    EXPECT_GT(ink, samples * 0.01f) << page.name << ": with writing on it";
    // Outside the sheet the backdrop shows (darkened by the veils).
    auto [paperOut, inkOut] = paperAndInk(img, {l.panel.x + l.panel.width + 80, 0, 200, kH});
    EXPECT_EQ(paperOut, 0) << page.name;
    (void)inkOut;
  }
  EXPECT_NE(m.cursor.id, 0u);  // the arrow's texture was made on first use
  rl::UnloadTexture(m.cursor);
}

TEST_F(Forms, PlayStampsTheTitleSheetWhichFalls) {
  game::painter p = painter();
  game::menu m = game::newMenu();
  m.doAction(game::action::play);
  game::layout l = game::layoutFor(screen::titleScreen, kW, kH, p.s);
  m.stamp->age = 0.8f;  // resting done, falling: drawn at age 0.9
  rl::Image img = shoot("form_stamp_falling", [&] {
    game::menu copy = m;
    game::drawStampFrame(copy, p, kW, kH, 0.1f);
  });
  ASSERT_TRUE(rl::IsImageValid(img));
  // The sheet has moved down: its old top is backdrop, the stamp's blue is on the sheet below.
  auto [paperTop, inkTop] = paperAndInk(img, {l.panel.x, l.panel.y, l.panel.width, 40});
  EXPECT_EQ(paperTop, 0);
  (void)inkTop;
  int blue = 0;
  for (int y = 0; y < img.height; y += 2)
    for (int x = 0; x < img.width / 2; x += 2) {
      rl::Color c = rl::GetImageColor(img, x, y);
      blue += c.b > c.r + 40 && c.b > 100;
    }
  EXPECT_GT(blue, 200);
}

}  // namespace
