// The paper cursor.
#include "game/paper/cursor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace game {

namespace {

// The arrow outline in design units, y down: the tip first.
constexpr std::array<rl::Vector2, 7> arrow = {
    {{3, 3}, {3, 29}, {10, 23}, {15, 35}, {20, 33}, {15, 22}, {28, 21}}};

// An even-odd test: each outline edge that crosses the horizontal line through `p` toggles `in`
// when the crossing lies to the right of `p`.
bool inside(rl::Vector2 p) {
  bool in = false;
  for (size_t i = 0; i < arrow.size(); ++i) {
    rl::Vector2 a = arrow[i], b = arrow[(i + 1) % arrow.size()];
    // An edge is used only when its ends lie on opposite sides of `p.y`, so `b.y != a.y` and the
    // division below never divides by zero.
    if ((a.y > p.y) != (b.y > p.y)) {
      float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x > p.x) in = !in;
    }
  }
  return in;
}

// Distance from (x, z) to the segment a–b.
float segmentDistance(rl::Vector2 a, rl::Vector2 b, float x, float z) {
  float dx = b.x - a.x, dz = b.y - a.y;
  float px = x - a.x, pz = z - a.y;
  // `t` is the projection of the point onto the segment, clamped to its ends. Consecutive arrow
  // points, including the last back to the first, all differ, so the denominator is never zero.
  float t = std::clamp((px * dx + pz * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
  return std::hypot(px - dx * t, pz - dz * t);
}

}  // namespace

// Switches the capture only on a change and returns false then. For example, held false and hold
// true disables the cursor and returns false; the same call again returns true.
bool holdCursor(menu& m, bool hold) {
  bool& held = m.pointerHeld;
  if (hold == held) return hold;
  if (hold) {
    rl::DisableCursor();
  } else {
    rl::EnableCursor();
  }
  held = hold;
  return false;
}

// A captured pointer is not shown again when no page is active.
void setPaperCursorHidden(bool active, bool held) {
  if (active) {
    rl::HideCursor();
  } else if (!held) {
    rl::ShowCursor();
  }
}

// The bounds are half-open: x = width counts as outside.
bool paperCursorInside(rl::Vector2 at, int width, int height) {
  return rl::IsCursorOnScreen() && at.x >= 0 && at.x < static_cast<float>(width) && at.y >= 0 &&
         at.y < static_cast<float>(height);
}

std::vector<unsigned char> paperCursorPixels() {
  // Zero-filled, so every pixel not set below is fully transparent.
  std::vector<unsigned char> px(static_cast<size_t>(cursorWidth) * cursorHeight * 4, 0);
  for (int y = 0; y < cursorHeight; ++y) {
    for (int x = 0; x < cursorWidth; ++x) {
      // Samples at the pixel centre converted to design units; pixel (0, 0) becomes (1/6, 1/6).
      rl::Vector2 p{(x + 0.5f) / 3, (y + 0.5f) / 3};
      unsigned char* o = &px[(static_cast<size_t>(y) * cursorWidth + x) * 4];
      auto set = [o](unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
        o[0] = r;
        o[1] = g;
        o[2] = b;
        o[3] = a;
      };
      if (!inside(p)) {
        // The shadow covers points outside the arrow that fall under the arrow shifted 1.8 units
        // down and right, at alpha 70.
        if (inside({p.x - 1.8f, p.y - 1.8f})) set(0, 0, 0, 70);
        continue;
      }
      // This is the distance to the nearest of the seven edges; under 0.8 units the pixel becomes
      // outline ink.
      float d = 1e30f;
      for (size_t i = 0; i < arrow.size(); ++i)
        d = std::min(d, segmentDistance(arrow[i], arrow[(i + 1) % arrow.size()], p.x, p.y));
      // The remaining fill is a darker band where x > 16 and 13 < y < 22. Elsewhere there is a
      // speckle on each 3 × 3 pixel cell whose indices satisfy 13a + 7b ≡ 0 (mod 23), or the plain
      // paper colour.
      if (d < 0.8f) {
        set(46, 48, 43, 255);
      } else if (p.x > 16 && p.y > 13 && p.y < 22) {
        set(211, 195, 160, 255);
      } else if ((13 * (x / 3) + 7 * (y / 3)) % 23 == 0) {
        set(237, 226, 195, 255);
      } else {
        set(246, 237, 211, 255);
      }
    }
  }
  return px;
}

void paintPaperCursor(menu& m, Draw2D& out, rl::Vector2 at, float scale) {
  // The texture is made lazily, and only once a window exists. If loading leaves id 0, it is tried
  // again on the next call.
  if (m.cursor.id == 0 && rl::IsWindowReady()) {
    rl::Image img;
    img.data = paperCursorPixels();
    img.width = cursorWidth;
    img.height = cursorHeight;
    img.mipmaps = 1;
    img.format = rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    m.cursor = rl::LoadTextureFromImage(img);
    if (m.cursor.id != 0) rl::SetTextureFilter(m.cursor, rl::TEXTURE_FILTER_BILINEAR);
  }
  // The hot spot is the arrow tip at (3, 3) design units, hence the 3 × scale shift; the
  // destination is the 36 × 42 design box.
  out.texturePro(m.cursor, {0, 0, static_cast<float>(cursorWidth), static_cast<float>(cursorHeight)},
                 {at.x - 3 * scale, at.y - 3 * scale, 36 * scale, 42 * scale}, {0, 0}, 0, rl::WHITE);
}

void drawPaperCursor(korrin::Res<menu>* menuRes, korrin::Res<korrin::input::Mouse>* mouse,
                     korrin::Res<korrin::window::Window>* windowRes) {
  menu& m = *menuRes->Get();
  bool open = !m.stack.empty();
  // The pointer's visibility is updated on every call, even with no page open, so closing the last
  // page shows it again.
  setPaperCursorHidden(open, m.pointerHeld);
  if (!open) return;
  const korrin::window::Window& w = *windowRes->Get();
  rl::Vector2 at = mouse->Get()->Position;
  if (!paperCursorInside(at, w.Width, w.Height)) return;
  RlDraw2D ink;
  // The arrow is drawn at three quarters of the window's UI scale, and only inside the window.
  paintPaperCursor(m, ink, at, 0.75f * uiScale(w));
}

}  // namespace game
