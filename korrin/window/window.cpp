/*
 * Sets up the desktop window: the plugin applies defaults to its config, inserts the Window
 * resource, registers updateWindow in First and replaces the app's runner with run. run opens the
 * window through open, calls Update until the app should exit, then always runs Cleanup before
 * CloseWindow, also when an exception leaves the loop (which is rethrown).
 */
#include "korrin/window/window.h"

#include "korrin/platform/core.h"

namespace korrin::window {

// Only a TargetFPS of exactly 0 is replaced, so a negative value survives and open then sets no
// frame cap.
Config WithDefaults(Config c) {
  if (c.Title.empty()) c.Title = "Korrin";
  if (c.Width <= 0) c.Width = 1280;
  if (c.Height <= 0) c.Height = 720;
  if (c.TargetFPS == 0) c.TargetFPS = 60;
  return c;
}

unsigned int Flags(const Config& c) {
  unsigned int flags = 0;
  if (c.Resizable) flags |= rl::FLAG_WINDOW_RESIZABLE;
  if (c.HighDPI) flags |= rl::FLAG_WINDOW_HIGHDPI;
  if (c.VSync) flags |= rl::FLAG_VSYNC_HINT;
  if (c.MSAA) flags |= rl::FLAG_MSAA_4X_HINT;
  return flags;
}

void updateWindow(korrin::Res<Window>* window, korrin::Res<korrin::AppExit>* exit) {
  Window* w = window->Get();
  w->Scale = 1;
  int width = rl::GetScreenWidth(), height = rl::GetScreenHeight();
  // Compares against the previous frame's stored size; on the first frame that is the configured
  // size.
  w->Resized = width != w->Width || height != w->Height;
  w->Width = width;
  w->Height = height;
  w->Focused = rl::IsWindowFocused();
  if (rl::WindowShouldClose()) exit->Get()->Requested = true;
}

void open(const Config& config) {
  rl::SetConfigFlags(Flags(config));
  rl::SetTraceLogLevel(rl::LOG_WARNING);
  rl::InitWindow(config.Width, config.Height, config.Title.c_str());
  // With KEY_NULL as the exit key, no key makes WindowShouldClose report a close request.
  if (config.KeepEscape) rl::SetExitKey(rl::KEY_NULL);
  if (config.TargetFPS > 0) rl::SetTargetFPS(config.TargetFPS);
}

void run(korrin::App& app, const Config& config) {
  try {
    open(config);
    while (!app.ShouldExit()) app.Update();
  } catch (...) {
    app.Cleanup();
    rl::CloseWindow();
    throw;
  }
  app.Cleanup();
  rl::CloseWindow();
}

void Plugin::Build(korrin::App& app) {
  window::Config cfg = WithDefaults(this->Config);
  app.InsertResource(Window{cfg.Width, cfg.Height, false, false, 1, cfg.Title, cfg});
  app.AddSystems(korrin::First, korrin::Fn2<updateWindow>().Named("window.update"));
  app.SetRunner([cfg](korrin::App& a) { run(a, cfg); });
}

}  // namespace korrin::window
