// game/paper/clock.h: the clock panel under the minimap (part of the paper interface).
//
// A small dark panel with the world's time of day (hours and minutes, UTC), the part of the day
// and the weather in words, and a strip of 24 coloured cells, one per hour, with a marker at the
// current time. Drawn only while no menu page is open. Its rectangle is the anchor that the
// account summary and the contract notice place themselves against, so it is a pure function of
// the frame's painter.
#pragma once

#include "game/env/daylight.h"
#include "game/env/weather.h"
#include "game/paper/fonts.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "korrin/korrin.h"
#include "korrin/window/window.h"

namespace game {

// The dust-storm colour of the weather line.
inline constexpr rl::Color colDustStorm{255, 120, 72, 255};

// The clock panel's rectangle in window pixels: exactly as wide as the framed minimap and 6 design
// units below the frame.
rl::Rectangle clockRect(const painter& p);
// "Night" (night factor 0.5 or more), "Dawn" (dusk 0.35 or more before noon), "Dusk" (dusk 0.35
// or more) or "Day", for a sun direction and the hour of the day.
const char* partOfDay(rl::Vector3 sun, double hour);
// The weather in words for a storm level and its colour: "Dust storm" from 0.6, "Dusty" from
// 0.15, else "Clear".
std::pair<const char*, rl::Color> weatherWords(float storm);

// The panel for a time of day, drawn with `p`.
void paintClock(const painter& p, worldTime now, rl::Vector3 sun, float storm);

// "game.drawClock" (Render, in "render.Draw2D"): the panel, while no menu page is open.
void drawClock(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
               korrin::Res<daylight>* day, korrin::Res<weather>* w);

}  // namespace game
