// A real window (under Xvfb) with the window and input plugins in the game's configuration
// (KeepEscape). keys_check.sh presses Escape, F3 and Q with xdotool: each must arrive as a
// just-pressed key, Escape must not close the window, and Q ends the loop through AppExit.
#include <cstdio>

#include "korrin/input/input.h"
#include "korrin/window/window.h"

int main() {
  korrin::App app;
  korrin::window::Plugin window;
  window.Config = {"keys check", 320, 240, -1, true, true, true, true, true};
  app.AddPlugins(window, korrin::input::Plugin{});
  // The render plugin's frame, reduced to what the loop needs: begin, clear, end (which polls).
  app.AddSystems(korrin::Render, korrin::Fn0([] {
                                   rl::BeginDrawing();
                                   rl::ClearBackground(rl::DARKGRAY);
                                   rl::EndDrawing();
                                 }).Named("check.frame"));
  app.AddSystems(korrin::Update,
                 korrin::Fn2([](korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys,
                                korrin::Res<korrin::AppExit>* exit) {
                   for (korrin::input::Key k : {rl::KEY_ESCAPE, rl::KEY_F3, rl::KEY_Q}) {
                     if (keys->Get()->JustPressed(k)) std::printf("just pressed %d\n", static_cast<int>(k));
                   }
                   std::fflush(stdout);
                   if (keys->Get()->JustPressed(rl::KEY_Q)) {
                     std::printf("exit: q\n");
                     exit->Get()->Requested = true;
                   }
                   // Never hang a test run: give up after a minute.
                   if (rl::GetTime() > 60) korrin::Fatal("keys check: no Q within a minute");
                 }).Named("check.keys"));
  try {
    app.Run();
  } catch (const korrin::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
  return 0;
}
