#include "game/hud.h"

#include <fmt/format.h>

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

}  // namespace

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
  if (screensOf(**world).top != screenNone) return;
  const float s = 1;
  const float H = float(window->Get()->Height);
  players->Each([&](korrin::Entity, character::Traversal* tv) {
    if (!tv->Hint.empty()) label(tv->Hint, 20 * s, H - 80 * s, 15, colOnLight);
  });
}

void frameRate(korrin::Res<korrin::window::Window>* window) {
  const float s = 1;
  const float H = float(window->Get()->Height);
  const rl::Rectangle r = plate(20 * s, H - 38 * s, fpsText(rl::GetFPS()), colPlate, colMuted);
  // No account session is part of the assembly yet.
  const plateText c = connectionText(false, 0);
  plate(r.x + r.width + 8 * s, r.y, c.text, colPlate, c.colour);
}

}  // namespace game
