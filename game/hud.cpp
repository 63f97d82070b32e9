#include "game/hud.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "game/screens.h"
#include "korrin/platform/core.h"

namespace game {

namespace {

// Text drawn with a one-pixel shadow; the stand-in for the painter's text until it joins.
void label(const std::string& text, float x, float y, float size, rl::Color colour) {
  const int px = int(std::lround(size));
  rl::DrawText(text.c_str(), int(x) + 1, int(y) + 1, px, {0, 0, 0, 110});
  rl::DrawText(text.c_str(), int(x), int(y), px, colour);
}

// A filled plate with its text centred; returns the plate's rectangle.
rl::Rectangle plate(float x, float y, const std::string& text, rl::Color fill, rl::Color colour) {
  const float s = 1;
  const int px = 13;
  const float w = float(rl::MeasureText(text.c_str(), px)) + 18 * s;
  const rl::Rectangle r{x, y, w, 24 * s};
  rl::DrawRectangle(int(r.x), int(r.y), int(r.width), int(r.height), fill);
  rl::DrawText(text.c_str(), int(r.x + 9 * s), int(r.y + (r.height - float(px)) / 2), px, colour);
  return r;
}

// A key cap with its label; returns its width.
float keycap(const std::string& key, float x, float y, float size) {
  const float s = 1;
  const int px = int(std::lround(size));
  const float w = std::max(float(rl::MeasureText(key.c_str(), px)) + 12 * s, 1.7f * size);
  rl::DrawRectangle(int(x), int(y), int(w), int(1.7f * size), colPanel);
  rl::DrawText(key.c_str(), int(x + (w - float(rl::MeasureText(key.c_str(), px))) / 2),
               int(y + (1.7f * size - size) / 2), px, colAccent);
  return w;
}

}  // namespace

void drawDriving(const promptLine& prompt, const std::string& note, float noteTimer, const drivingReadout& d,
                 int width, int height) {
  const float s = 1;
  const float W = float(width), H = float(height);
  float base = H - 84 * s;
  if (!prompt.key.empty()) {
    const float w = keycap(prompt.key, 20 * s, base, 14);
    label(prompt.text, 20 * s + w + 8 * s, base + 4 * s, 15, colText);
    base -= 30 * s;
  }
  if (noteTimer > 0 && !note.empty()) label(note, 20 * s, base + 4 * s, 15, colAccent);
  if (!d.driving) return;
  const float x0 = W - 150 * s, y0 = H - 104 * s;
  rl::DrawRectangle(int(x0), int(y0), int(130 * s), int(84 * s), colPanel);
  rl::DrawText(speedText(d.speed).c_str(), int(x0 + 14 * s), int(y0 + 8 * s), 38, colText);
  const std::string gear = gearText(d.gear, d.speed);
  rl::DrawText(gear.c_str(), int(x0 + 116 * s) - rl::MeasureText(gear.c_str(), 22), int(y0 + 8 * s), 22,
               colAccent);
  rl::DrawText(("km/h · " + d.name).c_str(), int(x0 + 14 * s), int(y0 + 54 * s), 12, colMuted);
  const float w = keycap("H", 130 * s, H - 38 * s, 13);
  label(d.headlamps ? "Headlamps on" : "Headlamps off", 130 * s + w + 8 * s, H - 34 * s, 13, colText);
}

std::string fpsText(int fps) { return fmt::format("{} FPS", fps); }

plateText connectionText(bool active, double latencyMs) {
  if (!active) return {"Disconnected", colDisconnected};
  if (latencyMs <= 0) return {"Connected", colConnected};
  return {fmt::format("Connected · {} ms", std::llround(latencyMs)), colConnected};
}

std::string speedText(float speed) { return fmt::format("{:.0f}", std::abs(double(speed)) * 3.6); }

std::string gearText(int gear, float speed) {
  if (gear < 0) return "R";
  if (gear == 0) return std::abs(speed) < 0.5f ? "N" : "";
  return std::to_string(gear);
}

void hud(korrin::Res<korrin::window::Window>* window, korrin::World* world,
         korrin::Query1Where<character::Traversal, korrin::With<character::Player>>* players) {
  if (screensOf(**world).top != screen::none) return;
  const float s = 1;
  const float H = float(window->Get()->Height);
  players->Each([&](korrin::Entity, character::Traversal* tv) {
    if (!tv->Hint.empty()) label(tv->Hint, 20 * s, H - 80 * s, 15, colOnLight);
  });
  // The key prompt and the driving state come from the vehicles once they are part of the game.
  drawDriving({}, "", 0, {}, window->Get()->Width, window->Get()->Height);
}

rl::Rectangle frameRateRect(int height) {
  const float s = 1;
  const std::string text = fpsText(rl::GetFPS());
  return {20 * s, float(height) - 38 * s, float(rl::MeasureText(text.c_str(), 13)) + 18 * s, 24 * s};
}

rl::Rectangle drawFrameRate(int height) {
  const rl::Rectangle r = frameRateRect(height);
  return plate(r.x, r.y, fpsText(rl::GetFPS()), colPlate, colMuted);
}

void drawConnectionHUD(int height, bool active, double latencyMs) {
  const float s = 1;
  const rl::Rectangle r = drawFrameRate(height);
  const plateText c = connectionText(active, latencyMs);
  plate(r.x + r.width + 8 * s, r.y, c.text, colPlate, c.colour);
}

void frameRate(korrin::Res<korrin::window::Window>* window) {
  // No account session is part of the assembly yet.
  drawConnectionHUD(window->Get()->Height, false, 0);
}

}  // namespace game
