// A render application in a real window (run under Xvfb) whose frames can be grabbed: the fixture
// of the 2D-layer and shadow screenshot tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "korrin/korrin.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "tests/gl_window.h"

namespace render_test {

inline constexpr int kW = 320, kH = 240;

// One window and one application with the transform and render plugins. `Frame` runs one frame
// and returns what was on screen just before it was presented (after the screen overlays). The grab
// also follows "render.End2D": without overlays "render.Draw2D" has no members and orders nothing.
class GlScene : public testing::Test {
 protected:
  void SetUp() override {
    rl::SetConfigFlags(0);
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    gltest::OpenWindow(kW, kH, "render test");
    ASSERT_TRUE(rl::IsWindowReady());
    app = std::make_unique<korrin::App>();
    app->AddPlugins(korrin::transform::Plugin{}, korrin::render::Plugin{});
    app->AddSystems(korrin::Render, korrin::Fn0([this] { shot = rl::LoadImageFromScreen(); })
                                        .Named("test.grab")
                                        .After(korrin::render::End2D, korrin::render::Draw2D)
                                        .Before(korrin::render::End));
  }
  void TearDown() override {
    if (app) app->Cleanup();
    app.reset();
    rl::CloseWindow();
  }

  // One frame of 1/60 s; the screen as it was before presenting.
  const rl::Image& Frame() {
    app->Tick(std::chrono::nanoseconds(16'666'667));
    return shot;
  }

  // A texture in the render texture store (released by the store at clean-up).
  korrin::asset::Handle<korrin::render::Texture> AddTexture(const rl::Image& img) {
    auto* store = app->World.Resource<korrin::asset::Assets<korrin::render::Texture>>();
    return store->Add(korrin::render::Texture{rl::LoadTextureFromImage(img)});
  }

  std::unique_ptr<korrin::App> app;
  rl::Image shot{};
};

// Whether two colours agree within `tol` per channel (alpha ignored).
inline bool Near(rl::Color a, rl::Color b, int tol = 3) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// "(r, g, b)" for messages.
inline std::string Show(rl::Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The mean brightness (r + g + b) / 3 of a pixel.
inline int Brightness(rl::Color c) { return (c.r + c.g + c.b) / 3; }

}  // namespace render_test
