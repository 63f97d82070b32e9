// A real window (under Xvfb) with the default plugin group in the game's configuration
// (KeepEscape). overlay_check.sh presses F3, F3, Escape and Q with xdotool: the first F3 must show
// the diagnostics panel in the top-right corner, the second hide it, Escape must not close the
// window, and Q ends the loop through AppExit.
#include <cstdio>

#include "korrin/defaults/defaults.h"
#include "korrin/input/input.h"
#include "korrin/render/render.h"

namespace {

// The panel is black at alpha 153 over the frame: a bright background makes it plain.
constexpr rl::Color kBackground{220, 220, 220, 255};

}  // namespace

int main() {
  korrin::App app;
  app.InsertResource(korrin::render::ClearColor{kBackground});  // kept: the renderer inserts only if absent
  korrin::defaults::Config cfg;
  cfg.Window = {"overlay check", 320, 240, -1, true, false, false, false, true};
  app.AddPlugins(korrin::defaults::Plugins(cfg));
  // Registered after the group, so it reads the frame after the panel is drawn, before EndDrawing.
  app.AddSystems(korrin::Render, korrin::Fn0([] {
                                   static int shown = -1;
                                   rl::Image frame = rl::LoadImageFromScreen();
                                   // Inside the panel's 10-pixel margin, where no text goes.
                                   rl::Color c = rl::GetImageColor(frame, frame.width - 14, 14);
                                   rl::UnloadImage(frame);
                                   const int now = c.r < 160 ? 1 : 0;
                                   if (now != shown) {
                                     std::printf("panel %s\n", now ? "shown" : "hidden");
                                     std::fflush(stdout);
                                     shown = now;
                                   }
                                 })
                                     .Named("check.probe")
                                     .InSet(korrin::render::Draw2D));
  app.AddSystems(korrin::Update,
                 korrin::Fn2([](korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys,
                                korrin::Res<korrin::AppExit>* exit) {
                   if (keys->Get()->JustPressed(rl::KEY_ESCAPE)) std::printf("escape\n");
                   if (keys->Get()->JustPressed(rl::KEY_Q)) {
                     std::printf("exit: q\n");
                     exit->Get()->Requested = true;
                   }
                   std::fflush(stdout);
                   // Never hang a test run: give up after a minute.
                   if (rl::GetTime() > 60) korrin::Fatal("overlay check: no Q within a minute");
                 }).Named("check.keys"));
  try {
    app.Run();
  } catch (const korrin::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
  return 0;
}
