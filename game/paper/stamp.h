// game/paper/stamp.h: rubber stamps on the paper forms and the brass seal (part of the paper interface).
//
// A decision on a form is confirmed by a stamp that slams onto the sheet and shrinks into place;
// when its page has closed, the sheet falls off the bottom of the screen carrying the stamp, and
// when the page is still on top the stamp fades out in place. A stamp lives 1.5 s of frame time.
#pragma once

#include "game/paper/menu.h"
#include "game/paper/paper.h"

namespace game {

inline constexpr rl::Color stampRed{172, 38, 32, 255};
inline constexpr rl::Color stampBlue{36, 62, 138, 255};
inline constexpr rl::Color sealBrass{176, 136, 62, 255};
inline constexpr rl::Color sealDark{110, 80, 32, 255};

// The seal's ring inscription (34 characters; the closing space keeps the ring even).
inline constexpr const char* sealInscription = "REGISTRY OF RAVUVIDO * EXCHANGE * ";

// The Render set of the stamps: after every 2D overlay, before the frame ends.
inline constexpr const char* stampSet = "game.stamp";

// Seconds a stamp is shown.
inline constexpr float stampLife = 1.5f;

// Ages the menu's stamp by dt seconds and draws it on a width × height window; removes it past its life.
void drawStampFrame(menu& m, const painter& p, int width, int height, float dt);

// "game.drawStamps" (Render, set "game.stamp"): the stamp of the frame.
void drawStamps(korrin::Res<menu>* m, korrin::Res<korrin::window::Window>* window,
                korrin::Res<uiFonts>* fonts, korrin::Res<korrin::Time>* time);

// One stamp: `size` in design points, `alpha` 0..1, `onPaper` adds paper-coloured speckle (worn ink).
void drawStampMark(const painter& p, const char* text, rl::Vector2 at, float turn, float size, rl::Color ink,
                   float alpha, bool onPaper);

// The seal centred at `at` (pixels), `radius` in design units; tiers outside 0..5 are clamped.
void drawSeal(const painter& p, rl::Vector2 at, float radius, int tier, const char* name);

}  // namespace game
