// Form layout and pointer regions.
#include "game/paper/form.h"

#include <algorithm>

#include "game/paper/wardrobe_screen.h"

namespace game {

namespace {

// Design units to pixels.
rl::Rectangle px(float x, float y, float w, float h, float k) { return {x * k, y * k, w * k, h * k}; }

rl::Rectangle below(rl::Rectangle r, float dy) { return {r.x, r.y + dy, r.width, r.height}; }

rectList below(const rectList& rs, float dy) {
  rectList out;
  for (const rl::Rectangle& r : rs) out.push_back(below(r, dy));
  return out;
}

}  // namespace

void rectList::push_back(rl::Rectangle r) {
  if (count == capacity) korrin::Fatal("game: a form layout holds at most 16 rectangles per list");
  items[count++] = r;
}

// Picks the scale k first, then places every part in design units and converts each with px at
// that one k. The ledger caps k so its 1040 × 680 panel plus 16 units on each side (1072 × 712)
// fits the window. The identity page caps k so its 760 × 760 panel plus the same margin (792 ×
// 792) fits. For example, a 1000 × 700 window at sc 1 gives a ledger k of min(1, 0.933, 0.983) =
// 0.933.
layout layoutFor(screen s, int width, int height, float sc) {
  layout l;
  float k = sc;
  if (s == screen::ledgerScreen) k = std::min({sc, width / 1072.0f, height / 712.0f});
  if (s == screen::identityScreen) k = std::min({sc, width / 792.0f, height / 792.0f});
  // The controls card is taller than the room above the frame-rate plates on a 16:9 window: it
  // shrinks until it ends above them, with 24 units to spare at its top and bottom.
  const float controlsHeight = 33.0f * bindingCount + 60.0f * itemCount(screen::controlsScreen) + 142;
  // Pixels left above the plates, measured at sc rather than k. On a very short window this is
  // zero or less, and then the controls and wardrobe keep k = sc.
  const float aboveHud = float(height) - hudPlateRoom * sc;
  // Fits the card plus 24 units above and below into the room above the plates. With two entries
  // the card is 495 + 120 + 142 = 757 units. On a 720-pixel window at sc 1, aboveHud is 674 and k
  // = 674 / 805 ≈ 0.837.
  if (s == screen::controlsScreen && aboveHud > 0) k = std::min(sc, aboveHud / (controlsHeight + 48));
  // The wardrobe ends above them too: its rows give up room first, down to 34 units, then it shrinks.
  const float wardrobeLeast = wardrobeRows * 34.0f + 60.0f * itemCount(screen::wardrobeScreen) + 132;
  // Uses the least wardrobe height, with every row at 34 units, so k drops only once the rows can
  // shrink no further.
  if (s == screen::wardrobeScreen && aboveHud > 0) k = std::min(sc, aboveHud / (wardrobeLeast + 48));
  l.sc = k;
  // The window measured in design units at the final k, used to centre panels.
  float W = width / k, H = height / k;
  int n = itemCount(s);
  // Entry buttons are 50 units tall on a 60-unit pitch, leaving a 10-unit gap, and run down from
  // y0 in entry order.
  auto buttonsAt = [&](float x, float y0, float w) {
    for (int i = 0; i < n; ++i) l.buttons.push_back(px(x, y0 + 60.0f * i, w, 50, k));
  };
  switch (s) {
    case screen::titleScreen: {
      // The panel is centred vertically but never starts less than 24 units from the top.
      float h = 60.0f * n + 196, top = std::max(24.0f, (H - h) / 2);
      l.panel = px(80, top, 340, h, k);
      l.heading = {80 * k, top * k};
      buttonsAt(80, top + 128, 340);
      break;
    }
    case screen::pauseScreen: {
      float h = 60.0f * n + 122, top = std::max(24.0f, (H - h) / 2);
      l.panel = px(48, top, 340, h, k);
      l.heading = {76 * k, (top + 28) * k};
      buttonsAt(76, top + 104, 284);
      break;
    }
    case screen::wardrobeScreen: {
      // The height to fill is the room above the plates in design units, or the whole window when
      // there is no such room.
      const float free = aboveHud > 0 ? aboveHud / k : H;
      float room = free - 60.0f * n - 180;
      // A full row is 46 units and needs 552 = 12 × 46 units. With less room the row height is
      // room / 12, but never below 34.
      float rh = room >= 552 ? 46.0f : std::max(34.0f, room / 12);
      // The arrow squares are at most 34 units and always 8 less than the row height.
      float a = std::min(34.0f, rh - 8);
      float h = 12 * rh + 60.0f * n + 132, top = std::max(24.0f, (free - h) / 2);
      l.panel = px(48, top, 400, h, k);
      l.heading = {76 * k, (top + 28) * k};
      for (int i = 0; i < wardrobeRows; ++i) {
        float y = top + 104 + i * rh;
        l.rows.push_back(px(66, y, 364, rh - 4, k));
        // Centres the arrows in the row's visible height (rh − 4).
        float ay = y + (rh - a) / 2 - 2;
        l.left.push_back(px(184, ay, a, a, k));
        l.right.push_back(px(424 - a, ay, a, a, k));
      }
      buttonsAt(76, top + 114 + 12 * rh, 344);
      break;
    }
    case screen::controlsScreen: {
      float b = bindingCount;
      // Centres the card in the room above the plates. When there is no such room, (0 − h) / 2 is
      // negative, so top falls back to 24.
      float h = controlsHeight, top = std::max(24.0f, (std::max(aboveHud, 0.0f) / k - h) / 2);
      l.panel = px(48, top, 500, h, k);
      l.heading = {76 * k, (top + 28) * k};
      for (int i = 0; i < bindingCount; ++i) l.rows.push_back(px(76, top + 104 + 33.0f * i, 444, 33, k));
      // The binding lines end at top + 104 + 33b, so the buttons begin 20 units below the last
      // one.
      buttonsAt(76, top + 124 + 33 * b, 444);
      break;
    }
    case screen::offerScreen: {
      float x = std::max(16.0f, (W - 540) / 2), top = std::max(24.0f, (H - 580) / 2);
      l.panel = px(x, top, 540, 580, k);
      l.heading = {(x + 28) * k, (top + 28) * k};
      // Buttons count up from the bottom: the last one ends at top + 552, which is 28 units above
      // the panel's 580-unit bottom.
      buttonsAt(x + 28, top + 562 - 60.0f * n, 484);
      break;
    }
    case screen::ledgerScreen: {
      // Unclamped, since the cap on k in this case keeps the panel inside the window.
      float x = (W - 1040) / 2, y = (H - 680) / 2;
      l.panel = px(x, y, 1040, 680, k);
      l.heading = {(x + 28) * k, (y + 28) * k};
      l.account = px(x + 548, y + 28, 464, 108, k);
      l.debts = px(x + 28, y + 174, 464, 110, k);
      l.available = px(x + 28, y + 358, 464, 80, k);
      l.rows.push_back(px(x + 28, y + 514, 464, 96, k));
      l.rows.push_back(px(x + 548, y + 194, 464, 266, k));
      l.hint = px(x + 28, y + 602, 784, 50, k);
      for (int i = 0; i < n; ++i) l.buttons.push_back(px(x + 832, y + 602 + 60.0f * i, 180, 50, k));
      break;
    }
    case screen::identityScreen: {
      float x = (W - 760) / 2, y = (H - 760) / 2;
      l.panel = px(x, y, 760, 760, k);
      l.account = px(x + 28, y + 126, 704, 30, k);
      for (int i = 0; i < 4; ++i) l.rows.push_back(px(x + 28, y + 170 + 54.0f * i, 704, 48, k));
      for (int i = 0; i < n; ++i) {
        int c = i % 2, line = i / 2;
        float w = (i == n - 1 && n % 2 == 1) ? 704 : 342;
        l.buttons.push_back(px(x + 28 + 352.0f * c, y + 408 + 48.0f * line, w, 42, k));
      }
      l.hint = px(x + 28, y + 668, 704, 28, k);
      break;
    }
    default:
      break;
  }
  return l;
}

// Shifts every rectangle, including the zero-sized unused ones, and keeps sc as it is.
layout layout::down(float dy) const {
  layout l;
  l.sc = sc;
  l.panel = below(panel, dy);
  l.heading = {heading.x, heading.y + dy};
  l.buttons = below(buttons, dy);
  l.rows = below(rows, dy);
  l.left = below(left, dy);
  l.right = below(right, dy);
  l.hint = below(hint, dy);
  l.account = below(account, dy);
  l.debts = below(debts, dy);
  l.available = below(available, dy);
  return l;
}

// Rows are numbered from 0 and buttons continue after them. In the wardrobe, each row yields its
// left arrow (−1), its right arrow (+1), then the row itself (0), so the arrows are tried before
// the row they sit on. Buttons start at wardrobeRows there, at 4 on the identity page, and at 0
// elsewhere; for example, identity buttons are 4, 5 and so on.
std::vector<hit> layout::hits(screen s) const {
  std::vector<hit> out;
  int start = 0;
  if (s == screen::wardrobeScreen) {
    for (size_t i = 0; i < rows.size() && i < left.size() && i < right.size(); ++i) {
      int f = static_cast<int>(i);
      out.push_back({left[i], f, -1});
      out.push_back({right[i], f, +1});
      out.push_back({rows[i], f, 0});
    }
    start = wardrobeRows;
  } else if (s == screen::identityScreen) {
    for (size_t i = 0; i < rows.size(); ++i) out.push_back({rows[i], static_cast<int>(i), 0});
    start = 4;
  }
  for (size_t i = 0; i < buttons.size(); ++i) out.push_back({buttons[i], start + static_cast<int>(i), 0});
  return out;
}

}  // namespace game
