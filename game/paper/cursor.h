// game/paper/cursor.h: the paper arrow drawn as the pointer over open forms, and the capture switch of
// the system pointer (part of the paper interface).
//
// While a page is open the system pointer is hidden and a paper arrow with an ink outline, a
// shadow and a faint fibre pattern is drawn at the mouse; in play the camera captures the pointer.
// The arrow is built in code once, at three times its design resolution, and kept in the menu.
#pragma once

#include <vector>

#include "game/paper/menu.h"
#include "game/paper/paper.h"

namespace game {

// Width and height of the arrow image (pixels): three times its 36 × 42 design box.
inline constexpr int cursorWidth = 108;
inline constexpr int cursorHeight = 126;

// Captures (true) or releases the system pointer when that differs from the menu's record of it
// (`menu::pointerHeld`, which it keeps); true only when `hold` is true and the pointer was already
// captured before the call.
bool holdCursor(menu& m, bool hold);

// Hides the system pointer while `active`; otherwise shows it unless it is captured (`held`).
void setPaperCursorHidden(bool active, bool held);

// The pointer is on the window and `at` lies inside width × height.
bool paperCursorInside(rl::Vector2 at, int width, int height);

// The arrow image: 108 × 126 RGBA pixels, rows top first.
std::vector<unsigned char> paperCursorPixels();

// Draws the arrow through `out` with its hot spot at `at`, `scale` pixels per design unit; makes
// the menu's texture on first use (a texture with id 0 is drawn as it is in headless runs).
void paintPaperCursor(menu& m, Draw2D& out, rl::Vector2 at, float scale);

// "game.drawPaperCursor" (Render, last of the shell's chain in "render.Draw2D").
void drawPaperCursor(korrin::Res<menu>* m, korrin::Res<korrin::input::Mouse>* mouse,
                     korrin::Res<korrin::window::Window>* window);

}  // namespace game
