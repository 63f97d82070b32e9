/*
 * Draws the play-time HUD and the frame-rate and connection plates through a painter. The `hud`
 * system gathers the player's traversal hint, the shown prompt and the driving state, and uses
 * empty defaults when a resource is missing. It passes them through `drawPlayHud` to `drawDriving`
 * and `drawHeadlampKey`, and draws nothing while a page is on screen. `frameRate` draws the
 * frame-rate plate and then places the connection plate after it, so the second plate's position
 * depends on the first one's measured width. The text helpers decide what is written, the *Rect
 * layout functions decide where, and the painter does the drawing.
 */
#include "game/hud.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "korrin/platform/core.h"

namespace game {

namespace {

// The shadow under HUD texts over the world.
constexpr rl::Color textShadow{0, 0, 0, 110};

// A text with a one-pixel shadow.
void shadowed(const painter& p, const std::string& text, rl::Vector2 at, float size, rl::Color colour) {
  // The shadow is drawn first, offset by one pixel, so the coloured text sits on top of it.
  p.text(text.c_str(), {at.x + 1, at.y + 1}, size, weight::sansSemi, textShadow);
  p.text(text.c_str(), at, size, weight::sansSemi, colour);
}

// A filled plate at (x, y) with its text centred; returns the plate's rectangle.
rl::Rectangle plate(const painter& p, float x, float y, const std::string& text, rl::Color colour) {
  // Width is the text measured at 13 px plus 18 scaled px of padding; height is a fixed 24 scaled
  // px.
  const rl::Rectangle r{x, y, p.measure(text.c_str(), 13, weight::sansSemi).x + p.px(18), p.px(24)};
  p.fill(r, colPlate);
  p.textIn(text.c_str(), r, 13, weight::sansSemi, colour, align::centre);
  return r;
}

}  // namespace

void drawDriving(const painter& p, const promptLine& prompt, const std::string& note, float noteTimer,
                 const drivingReadout& d, int width, int height) {
  if (!prompt.key.empty()) {
    // The prompt is shown only when it has a key; the text starts 8 px after the keycap's returned
    // width.
    const rl::Rectangle r = promptLineRect(p, height, prompt.key, prompt.text);
    const float w = p.keycap(prompt.key.c_str(), {r.x, r.y}, 14);
    shadowed(p, prompt.text, {r.x + w + p.px(8), r.y + p.px(4)}, 15, colText);
  }
  if (noteTimer > 0 && !note.empty()) {
    // The note's rectangle is told whether a prompt is shown, so its placement can take that line
    // into account.
    const rl::Rectangle r = noteRect(p, height, note, !prompt.key.empty());
    shadowed(p, note, {r.x, r.y}, 15, colAccent);
  }
  if (!d.driving) return;
  const rl::Rectangle panel = drivingPanelRect(p, width, height);
  const float x0 = panel.x, y0 = panel.y;
  p.fill(panel, colPanel);
  p.textIn(speedText(d.speed).c_str(), {x0 + p.px(14), y0 + p.px(8), p.px(76), p.px(46)}, 38,
           weight::sansSemi, colText, align::left);
  p.textIn(gearText(d.gear).c_str(), {x0 + p.px(86), y0 + p.px(8), p.px(30), p.px(46)}, 22, weight::sansSemi,
           colAccent, align::right);
  p.textIn(("km/h · " + d.name).c_str(), {x0 + p.px(14), y0 + p.px(54), p.px(102), p.px(20)}, 12,
           weight::sansSemi, colMuted, align::left);
}

// m/s are turned into km/h and the absolute value is used, so reversing also reads positive: −10
// m/s shows "36".
std::string speedText(float speed) { return fmt::format("{:.0f}", std::abs(double(speed)) * 3.6); }

std::string gearText(int gear) {
  if (gear < 0) return "R";
  if (gear == 0) return "N";
  return std::to_string(gear);
}

drivingReadout readoutOf(const vehicle::Driving& d) {
  // An inactive vehicle yields the default readout, whose `driving` flag is false, so
  // `drawDriving` skips the panel.
  if (!d.Active()) return {};
  return {true, d.Speed, d.Gear, d.Name, d.Headlamps};
}

hudShown playHudShown(const std::string& hint, const prompt& shown, const vehicle::Driving& driving) {
  hudShown out;
  out.driving = driving.Active();
  out.headlamps = out.driving && driving.Headlamps;
  out.promptKey = shown.Key;
  out.promptText = shown.Text;
  out.hint = hint;
  // The note is copied only while its timer runs; otherwise it stays empty.
  if (shown.noteLeft > 0) out.note = shown.Note;
  return out;
}

void drawPlayHud(const painter& p, const std::string& hint, const prompt& shown,
                 const vehicle::Driving& driving, const std::string& connection, int width, int height) {
  const hudShown s = playHudShown(hint, shown, driving);
  if (!s.hint.empty()) {
    const rl::Rectangle r = hintRect(p, height, s.hint);
    p.text(s.hint.c_str(), {r.x, r.y}, 15, weight::sansSemi, colOnLight);
  }
  // An empty note passes a timer of 0, so `drawDriving` skips it either way.
  drawDriving(p, {s.promptKey, s.promptText}, s.note, s.note.empty() ? 0 : shown.noteLeft, readoutOf(driving),
              width, height);
  if (s.driving) drawHeadlampKey(p, height, connection, s.headlamps);
}

void drawHeadlampKey(const painter& p, int height, const std::string& connection, bool on) {
  const rl::Rectangle r = headlampKeyRect(p, height, connection, on);
  const float w = p.keycap("H", {r.x, r.y}, 13);
  p.text(std::string(headlampText(on)).c_str(), {r.x + w + p.px(8), r.y + p.px(4)}, 13, weight::sansSemi,
         colText);
}

void hud(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
         korrin::Query1Where<character::Traversal, korrin::With<character::Player>>* players,
         korrin::Res<prompt>* shown, korrin::Res<vehicle::Driving>* driving) {
  // Any open page hides the whole play HUD.
  if (const menu* pages = m->TryGet(); pages != nullptr && pages->screen() != screen::none) return;
  const korrin::window::Window& win = *window->Get();
  RlDraw2D ink;
  const painter p = newPainter(*fonts->Get(), win, ink);
  std::string hint;
  // If several players match, the last one visited supplies the hint.
  players->Each([&](korrin::Entity, character::Traversal* tv) { hint = tv->Hint; });
  const prompt* pr = shown->TryGet();
  const vehicle::Driving* d = driving->TryGet();
  drawPlayHud(p, hint, pr != nullptr ? *pr : prompt{}, d != nullptr ? *d : vehicle::Driving{},
              connectionOf(m->TryGet()).text, win.Width, win.Height);
}

plateText connectionOf(const menu* m) {
  const identityPanel* panel = m != nullptr ? m->identity.get() : nullptr;
  const bool active = panel != nullptr && panel->connected();
  // Latency is read only from a connected panel; otherwise 0 is passed.
  return connectionText(active, active ? panel->latencyMs() : 0);
}

rl::Rectangle drawFrameRate(const painter& p, int height) {
  const rl::Rectangle r = frameRateRect(p, height);
  return plate(p, r.x, r.y, fpsText(rl::GetFPS()), colMuted);
}

void drawConnectionHUD(const painter& p, int height, bool active, double latencyMs) {
  drawConnectionHUD(p, height, connectionText(active, latencyMs));
}

void drawConnectionHUD(const painter& p, int height, const plateText& c) {
  const rl::Rectangle r = drawFrameRate(p, height);
  // The connection plate sits 8 scaled px to the right of the frame-rate plate, on the same row.
  plate(p, r.x + r.width + p.px(8), r.y, c.text, c.colour);
}

void frameRate(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts,
               korrin::Res<menu>* m) {
  RlDraw2D ink;
  drawConnectionHUD(newPainter(*fonts->Get(), *window->Get(), ink), window->Get()->Height,
                    connectionOf(m->TryGet()));
}

}  // namespace game
