// The diagnostics overlay's state, text and layout, and the gizmo buffer (no display).
#include "korrin/diag/diag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using korrin::diag::Overlay;
using korrin::input::ButtonInput;
using korrin::input::Key;

template <typename T>
T* Get(korrin::App& app) {
  return static_cast<T*>(app.World.Resource(app.World.ResourceIdOf<T>()));
}

// 8 pixels per byte: a stand-in for the font.
int FakeMeasure(const std::string& s) { return 8 * static_cast<int>(s.size()); }

TEST(OverlayText, FourFixedLinesThenSortedStatistics) {
  korrin::diag::frameTimes ft;
  korrin::diag::Stats stats;
  korrin::diag::overlayLines(ft, 0.020f, 50, 12, 3, stats);
  std::vector<std::string> want = {"fps       50", "frame     20.00 ms", "entities  12", "gizmos    3"};
  EXPECT_EQ(ft.lines, want);
  // Later frames move 5 % of the way toward the new time.
  korrin::diag::overlayLines(ft, 0.040f, 25, 12, 3, stats);
  EXPECT_EQ(ft.lines[1], "frame     21.00 ms");
  stats.Set("zeta", "1");
  stats.Set("alpha", "2");
  stats.Set("averylongname", "3");
  korrin::diag::overlayLines(ft, 0.040f, 25, 12, 3, stats);
  ASSERT_EQ(ft.lines.size(), 7u);
  EXPECT_EQ(ft.lines[4], "alpha     2");
  EXPECT_EQ(ft.lines[5], "averylongname 3");  // not cut: pushes its text right
  EXPECT_EQ(ft.lines[6], "zeta      1");
}

TEST(OverlayLayout, WidestLineEndsTwentyPixelsFromTheRightEdge) {
  std::vector<std::string> lines = {"fps       60", "frame     16.67 ms", "entities  0", "gizmos    0"};
  korrin::diag::OverlayLayout l = korrin::diag::layoutOverlay(lines, 1280, FakeMeasure);
  const float maxW = 8 * 18;  // "frame     16.67 ms"
  EXPECT_EQ(l.panel.x, 1280 - maxW - 30);
  EXPECT_EQ(l.panel.y, 10);
  EXPECT_EQ(l.panel.width, maxW + 20);
  EXPECT_EQ(l.panel.height, 104);  // 22 × 4 + 16
  ASSERT_EQ(l.origins.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.origins[i].x, 1280 - maxW - 20);
    EXPECT_EQ(l.origins[i].y, 20 + 22 * i);
  }
  EXPECT_EQ(l.origins[1].x + maxW, 1280 - 20);
  EXPECT_EQ(l.panel.x + l.panel.width, 1280 - 10);
}

// An app with manual input (code presses keys) and the diagnostics plugin.
struct Fixture {
  korrin::App app;
  Key key = rl::KEY_NULL;  // pressed (or released) in the next frame's PreUpdate, once
  bool release = false;

  explicit Fixture(korrin::diag::Plugin plugin) {
    app.InsertResource(korrin::input::Settings{true});
    app.AddPlugins(korrin::input::Plugin{}, plugin);
    app.AddSystems(korrin::PreUpdate, korrin::Fn1([this](korrin::Res<ButtonInput<Key>>* keys) {
                                        if (key == rl::KEY_NULL) return;
                                        release ? keys->Get()->Release(key) : keys->Get()->Press(key);
                                        key = rl::KEY_NULL;
                                      }).After(korrin::input::Sample));
  }
  // One frame of 10 ms in which `k` is pressed (or released) after the PreUpdate clear.
  void Frame(Key k = rl::KEY_NULL, bool up = false) {
    key = k;
    release = up;
    app.Tick(10ms);
  }
  bool Visible() { return Get<Overlay>(app)->Visible; }
};

TEST(OverlayToggle, F3ByDefaultAnotherKeyWhenSetHoldingTogglesOnce) {
  Fixture f(korrin::diag::Plugin{});
  f.Frame();
  EXPECT_FALSE(f.Visible());
  f.Frame(rl::KEY_F3);
  EXPECT_TRUE(f.Visible());
  f.Frame(rl::KEY_F3);  // still held: not just pressed again
  f.Frame();
  EXPECT_TRUE(f.Visible());
  f.Frame(rl::KEY_F3, true);
  f.Frame(rl::KEY_F3);
  EXPECT_FALSE(f.Visible());

  korrin::diag::Plugin p;
  p.ToggleKey = rl::KEY_F1;
  Fixture g(p);
  g.Frame(rl::KEY_F3);
  EXPECT_FALSE(g.Visible());
  g.Frame(rl::KEY_F1);
  EXPECT_TRUE(g.Visible());
}

// F3 pressed several times in one slow frame, read through the window's queue as the game reads
// it: the overlay toggles once for each press, as presses a frame apart would.
TEST(OverlayToggle, EachPressOfOneSlowFrameTogglesIt) {
  for (int presses = 1; presses <= 4; ++presses) {
    auto backend = std::make_shared<rl::HeadlessBackend>();
    rl::UseBackend(backend);
    rl::InitWindow(64, 64, "test");
    korrin::App app;
    app.AddPlugins(korrin::input::Plugin{}, korrin::diag::Plugin{});
    for (int i = 0; i < presses; ++i) {
      backend->KeyDown(rl::KEY_F3);
      backend->KeyUp(rl::KEY_F3);
    }
    app.Tick(10ms);
    EXPECT_EQ(Get<Overlay>(app)->Visible, presses % 2 == 1) << presses << " presses";
    rl::CloseWindow();
    rl::UseBackend(nullptr);
  }
}

TEST(OverlayToggle, ShowOverlayAndAnOverlayInsertedBeforeThePlugin) {
  korrin::diag::Plugin shown;
  shown.ShowOverlay = true;
  Fixture f(shown);
  EXPECT_TRUE(f.Visible());

  korrin::App app;
  app.InsertResource(Overlay{false});
  app.AddPlugins(korrin::input::Plugin{}, shown);
  EXPECT_FALSE(Get<Overlay>(app)->Visible);  // the application's own stays
}

TEST(Gizmos, CountBothLayersAndClearEachAtItsStart) {
  Fixture f(korrin::diag::Plugin{});
  auto* g = Get<korrin::diag::gizmoBuffer>(f.app);
  f.Frame();
  g->Line3({0, 0, 0}, {1, 0, 0}, rl::RED);
  g->Line2({0, 0}, {1, 1}, rl::RED);
  g->Line3({0, 0, 0}, {0, 1, 0}, rl::RED, korrin::diag::Layer::Fixed);
  EXPECT_EQ(g->count(), 3u);
  // 10 ms have accumulated: a frame of 0 ms runs no fixed step, so the fixed layer's line survives
  // and the frame's go.
  f.app.Tick(0ms);
  EXPECT_EQ(g->count(), 1u);
  f.app.Tick(10ms);  // 20 ms accumulated: a fixed step runs and empties its layer
  EXPECT_EQ(g->count(), 0u);
  EXPECT_GE(g->frame.lines3.capacity(), 1u);  // storage kept
}

}  // namespace
