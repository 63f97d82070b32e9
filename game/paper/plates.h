// game/paper/plates.h: the frame-rate and connection plates' texts and rectangles, and the
// rectangles of the shell's other play panels (part of the paper interface).
//
// The shell draws the plates in the bottom-left corner over every page (game/hud.h), and in play
// the speed panel, the key prompt line, the traversal hint, the vehicle's note, the headlamp key,
// the injury notice and the test panel
// (game/hud.h, game/contract_play.h, game/testmode.h); their places live here so that what is
// drawn beside them in play (the destination marker) can keep clear.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "game/paper/paper.h"
#include "korrin/platform/types.h"

namespace game {

// "Headlamps on" or "Headlamps off".
std::string_view headlampText(bool on);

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

// The speed panel shown while driving: 130 × 84 units, 20 units in from the bottom-right corner.
rl::Rectangle drivingPanelRect(const painter& p, int width, int height);
// The key prompt line: the key cap of `key` (14 points) 20 units in and 84 units above the
// bottom, and `text` (15 points, with its one-pixel shadow) 8 units right of it, 4 units lower.
rl::Rectangle promptLineRect(const painter& p, int height, const std::string& key, const std::string& text);
// The headlamp key shown while driving: the "H" key cap (13 points) 38 units above the bottom and
// `headlampText(on)` (13 points) 8 units right of it, 4 units lower. The key stands 130 units from
// the left, or 12 units right of the connection plate (for its text `connection`) where that
// reaches further, so that the plates, drawn after it, never cover it.
rl::Rectangle headlampKeyRect(const painter& p, int height, const std::string& connection, bool on);
// The traversal hint: `hint` (15 points) 20 units in and 80 units above the bottom.
rl::Rectangle hintRect(const painter& p, int height, const std::string& hint);
// The vehicle's note (15 points, with its one-pixel shadow) 20 units in and 80 units above the
// bottom, or 30 units higher over the key prompt line (`prompted`).
rl::Rectangle noteRect(const painter& p, int height, const std::string& note, bool prompted);
// The injury notice: 380 × 116 units, centred across, its top at 0.3 of the height.
rl::Rectangle injuryNoticeRect(const painter& p, int width, int height);
// The test panel of `rows` rows at the right edge: 420 units wide, 14 units in, from over the
// account card's badge down to 30 units a row below its title.
rl::Rectangle testPanelRect(const painter& p, int width, std::size_t rows);

}  // namespace game
