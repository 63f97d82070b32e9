// korrin/window: the application's one desktop window and the loop that drives frames.
//
// Resources: `Window` (inserted, with the configuration after defaults). Components: none.
// Sets: none; "window.update" runs in First (size, resize, focus, close request).
// The plugin also replaces the application's runner with the windowed loop: open the window,
// `Update` until `AppExit` is requested, then the application's clean-up and only then close the
// window (also when a stop leaves the loop), so plugins can free GPU objects while the context exists.
// Needs: nothing (`AppExit` is the application's own).
//
// Not here: drawing (the render plugin begins and ends each frame; ending it polls the input
// events), input state (korrin/input). One window per program, on the main thread.
#pragma once

#include <string>

#include "korrin/korrin.h"

namespace korrin::window {

// ---- Settings -----------------------------------------------------------------------------------

// How the window opens. Zero values mean defaults.
struct Config {
  std::string Title;        // title bar text; empty: "Korrin"
  int Width = 0;            // screen units; 0 or less: 1280
  int Height = 0;           // screen units; 0 or less: 720
  int TargetFPS = 0;        // frame cap; 0: 60; negative: no cap (vsync alone paces)
  bool VSync = false;       // wait for the display's vertical refresh
  bool Resizable = false;   // the user may resize the window
  bool HighDPI = false;     // high-resolution back buffer on dense displays
  bool MSAA = false;        // four-sample multisampling
  bool KeepEscape = false;  // Escape does not ask the window to close
};

// The configuration with defaults applied (title, size, frame rate); the switches unchanged.
Config WithDefaults(Config config);
// The raylib configuration flags of the switches (resizable 0x4, high DPI 0x2000, vsync 0x40,
// MSAA 0x20).
unsigned int Flags(const Config& config);

// ---- Resources ----------------------------------------------------------------------------------

// The window's state this frame (resource), refreshed first thing every frame.
struct Window {
  int Width = 0;         // screen units; the configured size until the first frame
  int Height = 0;        // screen units
  bool Resized = false;  // the size differs from the previous frame's
  bool Focused = false;  // the window has the input focus
  float Scale = 1;       // always 1
  std::string title;     // the title the window opened with
  Config cfg;            // the configuration after defaults
};

// ---- Plugin -------------------------------------------------------------------------------------

// Adds the window: resource `Window`, system "window.update" in First, the windowed runner.
struct Plugin : korrin::Plugin {
  window::Config Config;  // applied with defaults at Build

  void Build(korrin::App& app) override;
};

// ---- Functions ----------------------------------------------------------------------------------

// The "window.update" system: size, resize and focus from the window; sets AppExit.Requested when
// the window was asked to close (the flag is never cleared here).
void updateWindow(korrin::Res<Window>* window, korrin::Res<korrin::AppExit>* exit);
// Opens the window with the configuration (flags, warning-level logging, size and title, exit key,
// frame cap). Stops with "window: cannot open a window: ..." when it cannot.
void open(const Config& config);
// The windowed loop: open, update until exit is requested, clean up, close.
void run(korrin::App& app, const Config& config);

}  // namespace korrin::window
