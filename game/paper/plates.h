// game/paper/plates.h: the frame-rate and connection plates' texts and rectangles (part of the paper
// interface).
//
// The shell draws the plates in the bottom-left corner over every page (game/hud.h); their places
// live here so that what is drawn beside them in play (the destination marker) can keep clear.
#pragma once

#include <string>

#include "game/paper/paper.h"
#include "korrin/platform/types.h"

namespace game {

// The plates' fill and the connection plate's two colours; the text colours are the painter's
// (paper.h).
inline constexpr rl::Color colPlate{16, 13, 11, 150};
inline constexpr rl::Color colDisconnected{226, 151, 129, 255};
inline constexpr rl::Color colConnected{161, 208, 164, 255};

// "%d FPS".
std::string fpsText(int fps);
// A plate's text and colour.
struct plateText {
  std::string text;
  rl::Color colour{};
};
// The connection plate: "Disconnected" without an active session; "Connected" with one, followed
// by " · %d ms" (rounded) once a positive latency has been measured.
plateText connectionText(bool active, double latencyMs);

// The frame-rate plate's rectangle in a window `height` pixels tall.
rl::Rectangle frameRateRect(const painter& p, int height);
// The connection plate's rectangle beside the frame-rate plate, for its text.
rl::Rectangle connectionRect(const painter& p, int height, const std::string& text);

}  // namespace game
