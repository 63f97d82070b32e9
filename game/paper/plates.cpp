// The frame-rate and connection plates' texts and rectangles.
#include "game/paper/plates.h"

#include <fmt/format.h>

#include <cmath>

#include "korrin/platform/core.h"

namespace game {

std::string fpsText(int fps) { return fmt::format("{} FPS", fps); }

plateText connectionText(bool active, double latencyMs) {
  if (!active) return {"Disconnected", colDisconnected};
  if (latencyMs <= 0) return {"Connected", colConnected};
  return {fmt::format("Connected · {} ms", std::llround(latencyMs)), colConnected};
}

rl::Rectangle frameRateRect(const painter& p, int height) {
  const std::string text = fpsText(rl::GetFPS());
  return {p.px(20), float(height) - p.px(38), p.measure(text.c_str(), 13, weight::sansSemi).x + p.px(18),
          p.px(24)};
}

rl::Rectangle connectionRect(const painter& p, int height, const std::string& text) {
  const rl::Rectangle r = frameRateRect(p, height);
  return {r.x + r.width + p.px(8), r.y, p.measure(text.c_str(), 13, weight::sansSemi).x + p.px(18), r.height};
}

}  // namespace game
