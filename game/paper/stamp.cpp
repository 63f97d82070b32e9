// Stamps and the seal.
#include "game/paper/stamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "game/env/terrain.h"

namespace game {

namespace {

// Smoothstep: it maps 0, 0.5 and 1 to themselves, with flat ends. Every caller clamps t into [0,
// 1] first.
float smooth(float t) { return t * t * (3 - 2 * t); }

constexpr float pi = std::numbers::pi_v<float>;

}  // namespace

// Replaces any running stamp. The focus is kept only when the top of the stack is the screen being
// stamped, otherwise it is -1. The tilt depends only on the text's length and the screen, so the
// same stamp on the same screen always tilts alike.
void menu::stampOn(std::string_view text, rl::Color ink, game::screen from) {
  stampMark st;
  st.text = std::string(text);
  st.ink = ink;
  st.from = from;
  st.focus = (!stack.empty() && stack.back().screen == from) ? stack.back().focus : -1;
  st.turn = -8 + 6 * lattice(static_cast<std::int32_t>(text.size()), static_cast<std::int32_t>(from), 1443);
  stamp = std::move(st);
}

void drawStampFrame(menu& m, const painter& p, int width, int height, float dt) {
  if (!m.stamp) return;
  stampMark& st = *m.stamp;
  st.age += dt;
  if (st.age > stampLife) {
    m.stamp.reset();
    return;
  }
  // The sheet and the mark's place are fixed once, from the first frame's window size and scale,
  // at the panel's centre across and 0.4 of its height down.
  if (!st.placed) {
    layout l = layoutFor(st.from, width, height, p.s);
    st.sheet = l.panel;
    st.at = {l.panel.x + 0.5f * l.panel.width, l.panel.y + 0.4f * l.panel.height};
    st.placed = true;
  }
  // s1 rises from 0 to 1 over the first 0.14 s. This shrinks the mark from 46 × 1.7 = 78.2 points
  // down to 46, as if it were pressed onto the paper.
  float s1 = smooth(std::clamp(st.age / 0.14f, 0.0f, 1.0f));
  float size = 46 * (1 + 0.7f * (1 - s1));
  // While the source screen is still showing, the mark fades out between 1.05 s and 1.5 s and the
  // sheet stays put.
  if (m.screen() == st.from) {
    float t2 = std::clamp((st.age - 1.05f) / 0.45f, 0.0f, 1.0f);
    drawStampMark(p, st.text.c_str(), st.at, st.turn, size, st.ink, s1 * (1 - smooth(t2)), true);
    return;
  }
  // Otherwise the sheet falls from 0.54 s to 1.5 s. At q = 1, dy carries its top 40 units below
  // the window's bottom; at q = 0.5 it has moved a quarter of that distance.
  float q = smooth(std::clamp((st.age - 0.54f) / 0.96f, 0.0f, 1.0f));
  float dy = q * q * (static_cast<float>(height) - st.sheet.y + 40 * p.s);
  // Paper forms are redrawn with their content and focus; other screens show a blank sheet.
  if (paperForm(st.from)) {
    drawForm(p, layoutFor(st.from, width, height, p.s).down(dy), st.from, st.focus);
  } else {
    p.paper({st.sheet.x, st.sheet.y + dy, st.sheet.width, st.sheet.height});
  }
  drawStampMark(p, st.text.c_str(), {st.at.x, st.at.y + dy}, st.turn, size, st.ink, s1, true);
}

void drawStamps(korrin::Res<menu>* m, korrin::Res<korrin::window::Window>* window,
                korrin::Res<uiFonts>* fonts, korrin::Res<korrin::Time>* time) {
  menu& mm = *m->Get();
  if (!mm.stamp) return;
  const korrin::window::Window& w = *window->Get();
  RlDraw2D ink;
  // A fresh painter and draw target are made each frame, and the frame's delta time advances the
  // stamp's age.
  drawStampFrame(mm, newPainter(*fonts->Get(), w, ink), w.Width, w.Height, time->Get()->DeltaSecs());
}

void drawStampMark(const painter& p, const char* text, rl::Vector2 at, float turn, float size, rl::Color ink,
                   float alpha, bool onPaper) {
  sizedFont f = p.font(size, weight::sansBlack);
  // Letter spacing is 8 % of the drawn font size.
  float sp = 0.08f * f.size;
  rl::Vector2 m = rl::MeasureTextEx(*f.font, text, f.size, sp);
  // The box adds 0.45 of the size on each side across and 0.225 above and below, in pixels.
  float w = m.x + 0.9f * size * p.s, h = m.y + 0.45f * size * p.s;
  // The frame's alpha is the ink's alpha × alpha × 0.9.
  rl::Color frame{ink.r, ink.g, ink.b, static_cast<unsigned char>(static_cast<int>(ink.a * alpha * 0.9f))};
  auto bar = [&](float x0, float y0, float x1, float y1) {
    // A bar given in the stamp's axes relative to `at`: placing its origin at minus its offset
    // turns it about the stamp's centre.
    p.out->rectPro({at.x, at.y, x1 - x0, y1 - y0}, {-x0, -y0}, turn, frame);
  };
  // There are two borders: an outer one 0.11 of the size thick at the edge, and an inner one 0.05
  // thick set 0.16 in.
  for (auto [in, t] :
       {std::pair{0.0f, 0.11f * size * p.s}, std::pair{0.16f * size * p.s, 0.05f * size * p.s}}) {
    float hw = w / 2 - in, hh = h / 2 - in;
    bar(-hw, -hh, hw, -hh + t);
    bar(-hw, hh - t, hw, hh);
    bar(-hw, -hh, -hw + t, hh);
    bar(hw - t, -hh, hw, hh);
  }
  // The origin at half the measured text turns the text about `at`.
  p.out->textPro(*f.font, text, at, {m.x / 2, m.y / 2}, turn, f.size, sp, frame);
  if (!onPaper) return;
  // One speck is drawn per 9 × 9-unit area of the box.
  int n = static_cast<int>(w * h / ((9 * p.s) * (9 * p.s)));
  // Speck offsets are rotated by the same turn, so they stay inside the tilted box.
  float c = std::cos(turn * pi / 180), s = std::sin(turn * pi / 180);
  auto speckA = static_cast<unsigned char>(static_cast<int>(200 * alpha));
  for (int i = 0; i < n; ++i) {
    float dx = (lattice(i, 4, 22441) - 0.5f) * w;
    float dy = (lattice(i, 5, 22441) - 0.5f) * h;
    float side = std::max(1.0f, (1.5f * lattice(i, 6, 22441) + 1) * p.s);
    // Paper-coloured specks knock holes through the ink to give a worn print.
    p.fill({at.x + c * dx - s * dy, at.y + s * dx + c * dy, side, side},
           rl::Color{ledgerPaper.r, ledgerPaper.g, ledgerPaper.b, speckA});
  }
}

void drawSeal(const painter& p, rl::Vector2 at, float radius, int tier, const char* name) {
  static constexpr const char* numerals[] = {"0", "I", "II", "III", "IV", "V"};
  float R = radius * p.s;
  // A soft shadow is offset 1.5 units right and 2 units down, then dark and brass rings alternate
  // inwards.
  p.circle(at.x + 1.5f * p.s, at.y + 2 * p.s, R, rl::Color{0, 0, 0, 70});
  p.circle(at.x, at.y, R, sealDark);
  p.circle(at.x, at.y, 0.94f * R, sealBrass);
  p.circle(at.x, at.y, 0.66f * R, sealDark);
  p.circle(at.x, at.y, 0.62f * R, sealBrass);
  sizedFont f = p.font(0.17f * radius, weight::sansBlack);
  const int n = static_cast<int>(std::strlen(sealInscription));
  for (int k = 0; k < n; ++k) {
    // Characters are spaced evenly from the top, on a circle of 0.8 R. Each is turned by its angle
    // plus 90° so that it stands along the ring.
    float a = 2 * pi * static_cast<float>(k) / static_cast<float>(n) - pi / 2;
    char one[2] = {sealInscription[k], 0};
    p.out->textPro(*f.font, one, {at.x + 0.8f * R * std::cos(a), at.y + 0.8f * R * std::sin(a)},
                   {0.3f * f.size, 0.5f * f.size}, a * 180 / pi + 90, f.size, 0, sealDark);
  }
  // The tier is clamped to 0–5 so that it always indexes the numeral table.
  p.textIn(numerals[std::clamp(tier, 0, 5)], {at.x - R, at.y - 0.56f * R, 2 * R, 0.8f * R}, 0.62f * radius,
           weight::sansBlack, sealDark, align::centre);
  // The name goes in a narrow band just below the centre, inside the inner brass disc.
  p.textIn(name, {at.x - 0.62f * R, at.y + 0.16f * R, 1.24f * R, 0.3f * R}, 0.2f * radius, weight::sansBlack,
           sealDark, align::centre);
}

}  // namespace game
