/*
 * Draws the clock panel. `clockRect` derives the panel's rectangle from the painter's scale alone.
 * `partOfDay` and `weatherWords` turn the sun direction and storm level into labels with colours.
 * `paintClock` lays out the time, the two labels and the 24-cell hour strip inside that rectangle.
 * `drawClock` gathers the window, fonts, daylight and weather resources, and skips the frame while
 * a page is open or a required resource is missing.
 */
#include "game/paper/clock.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace game {

rl::Rectangle clockRect(const painter& p) {
  const float s = p.s;
  // The frame width never drops below 1 px. At s = 1, b is 3 and the rectangle is {13, 175, 156,
  // 50}.
  const float b = std::max(1.0f, 3 * s);  // the minimap frame's width
  return {16 * s - b, 16 * s + 150 * s + b + 6 * s, 150 * s + 2 * b, 50 * s};
}

const char* partOfDay(rl::Vector3 sun, double hour) {
  // Night is tested first, so a high night factor wins over any dusk value.
  if (nightAt(sun) >= 0.5f) return "Night";
  const float dusk = duskAt(sun);
  if (dusk >= 0.35f && hour < 12) return "Dawn";
  if (dusk >= 0.35f) return "Dusk";
  return "Day";
}

std::pair<const char*, rl::Color> weatherWords(float storm) {
  // The thresholds run from strongest down. Storm 0.7 gives "Dust storm", 0.3 gives "Dusty", and
  // 0.1 gives "Clear".
  if (storm >= 0.6f) return {"Dust storm", colDustStorm};
  if (storm >= 0.15f) return {"Dusty", colAccent};
  return {"Clear", colMuted};
}

void paintClock(const painter& p, worldTime now, rl::Vector3 sun, float storm) {
  const float s = p.s;
  const rl::Rectangle r = clockRect(p);
  p.fill(r, colPanel);
  const double hour = hourOf(now);
  // `std::chrono::floor` rounds toward the earlier day, so the remainder stays within one day even
  // for times before the epoch.
  const std::chrono::hh_mm_ss<std::chrono::nanoseconds> hms(now - std::chrono::floor<std::chrono::days>(now));
  const std::string time = fmt::format("{:02d}:{:02d}", int(hms.hours().count()), int(hms.minutes().count()));
  p.textIn(time.c_str(), {r.x + 10 * s, r.y + 4 * s, 0.55f * r.width, r.height - 12 * s}, 24,
           weight::sansSemi, colText, align::left);
  p.textIn(partOfDay(sun, hour), {r.x + 0.5f * r.width, r.y + 5 * s, 0.5f * r.width - 10 * s, 17 * s}, 12,
           weight::sansSemi, colText, align::right);
  const auto [words, colour] = weatherWords(storm);
  p.textIn(words, {r.x + 0.5f * r.width, r.y + 22 * s, 0.5f * r.width - 10 * s, 17 * s}, 12, weight::sansSemi,
           colour, align::right);
  const float strip = r.width - 20 * s, cell = strip / 24, top = r.y + r.height - 8 * s;
  const float thick = std::max(2.0f, 3 * s);
  const auto& colours = dayStrip();
  for (int i = 0; i < 24; ++i)
    p.fill({r.x + 10 * s + float(i) * cell, top, cell + 1, thick}, colours[std::size_t(i)]);
  // The marker's left edge sits at hour/24 of the strip, shifted back by half its width. At s = 1
  // and hour 18, the strip is 136 px, so the marker starts 101 px past the strip's left end and is
  // 2 px wide.
  p.fill({r.x + 10 * s + float(hour / 24) * strip - std::max(1.0f, s), top - 3 * s, std::max(2.0f, 2 * s),
          thick + 6 * s},
         colText);
}

void drawClock(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
               korrin::Res<daylight>* day, korrin::Res<weather>* w) {
  if (const menu* pages = m->TryGet(); pages != nullptr && pages->screen() != screen::none) return;
  const korrin::window::Window* win = window->TryGet();
  uiFonts* f = fonts->TryGet();
  const daylight* d = day->TryGet();
  if (win == nullptr || f == nullptr || d == nullptr) return;
  // Weather is optional; without it the storm level is 0, which reads "Clear".
  const weather* wx = w->TryGet();
  RlDraw2D ink;
  paintClock(newPainter(*f, *win, ink), d->now(), d->sun, wx != nullptr ? wx->storm : 0.0f);
}

}  // namespace game
