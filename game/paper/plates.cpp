// The frame-rate and connection plates' texts and rectangles, and the shell's other play panels'
// rectangles.
#include "game/paper/plates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "game/paper/contract.h"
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

namespace {

// A key cap of `key` at `at` and `text` 8 units right of it and 4 below its top, on whole pixels
// as the painter draws texts (`shadow`: pixels its shadow reaches further right and down).
rl::Rectangle keyLineRect(const painter& p, rl::Vector2 at, const char* key, float keySize,
                          const std::string& text, float size, float shadow) {
  const rl::Vector2 cap = p.keycapSize(key, keySize);
  const rl::Vector2 m = p.measure(text.c_str(), size, weight::sansSemi);
  const float right = std::round(at.x + cap.x + p.px(8)) + m.x + shadow;
  const float bottom = std::max(at.y + cap.y, std::round(at.y + p.px(4)) + m.y + shadow);
  return {at.x, at.y, right - at.x, bottom - at.y};
}

}  // namespace

std::string_view headlampText(bool on) { return on ? "Headlamps on" : "Headlamps off"; }

rl::Rectangle promptLineRect(const painter& p, int height, const std::string& key, const std::string& text) {
  return keyLineRect(p, {p.px(20), float(height) - p.px(84)}, key.c_str(), 14, text, 15, 1);
}

rl::Rectangle hintRect(const painter& p, int height, const std::string& hint) {
  const rl::Vector2 m = p.measure(hint.c_str(), 15, weight::sansSemi);
  return {std::round(p.px(20)), std::round(float(height) - p.px(80)), m.x, m.y};
}

rl::Rectangle noteRect(const painter& p, int height, const std::string& note, bool prompted) {
  const float base = float(height) - p.px(prompted ? 114 : 84);
  const rl::Vector2 m = p.measure(note.c_str(), 15, weight::sansSemi);
  return {std::round(p.px(20)), std::round(base + p.px(4)), m.x + 1, m.y + 1};
}

rl::Rectangle headlampKeyRect(const painter& p, int height, const std::string& connection, bool on) {
  const rl::Rectangle plates = connectionRect(p, height, connection);
  const float x = std::max(p.px(130), plates.x + plates.width + p.px(12));
  return keyLineRect(p, {x, float(height) - p.px(38)}, "H", 13, std::string(headlampText(on)), 13, 0);
}

rl::Rectangle drivingPanelRect(const painter& p, int width, int height) {
  return {float(width) - p.px(150), float(height) - p.px(104), p.px(130), p.px(84)};
}

rl::Rectangle injuryNoticeRect(const painter& p, int width, int height) {
  return {0.5f * (float(width) - p.px(380)), 0.3f * float(height), p.px(380), p.px(116)};
}

rl::Rectangle testPanelRect(const painter& p, int width, std::size_t rows) {
  const float y0 = p.px(170);
  // The plate also reaches up over the card's offer badge, which stands 10 units above the card.
  const float top = std::min(y0, accountSummaryRect(p, width).y - p.px(10));
  return {float(width) - p.px(434), top, p.px(420), y0 - top + float(rows) * p.px(30) + p.px(40)};
}

}  // namespace game
