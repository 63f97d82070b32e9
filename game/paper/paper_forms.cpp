// The title form, the pause form and the controls card.
#include <algorithm>

#include "game/paper/contract.h"
#include "game/paper/paper.h"
#include "game/paper/stamp.h"

namespace game {

namespace {

// Issuer line printed at the head of every form drawn here.
constexpr const char* issuer = "THE EXCHANGE  •  RAVUVIDO";

}  // namespace

// The table is a function-local static built once, and a reference to the same array is returned
// on every call. An entry with one key leaves keys[1] null, and that null is what stops the
// key-cap loop in drawForm.
const binding (&bindings())[bindingCount] {
  static constexpr binding table[bindingCount] = {
      {{"WASD", "Arrows"}, "Walk"},
      {{"Mouse"}, "Look around"},
      {{"M / J"}, "Map / debt and contract journal"},
      {{"Shift"}, "Run"},
      {{"Space"}, "Jump / vault / mantle / wall kick"},
      {{"Ctrl"}, "Slide while running"},
      {{"C"}, "Crouch (hold)"},
      {{"R"}, "Roll"},
      {{"W / S"}, "Climb ladder (move toward to attach)"},
      {{"E"}, "Interact"},
      {{"H"}, "Vehicle headlamps on / off"},
      {{"F"}, "Punch"},
      {{"Q"}, "Pick up"},
      {{"T / G"}, "Talk / dance"},
      {{"Esc"}, "Menu"},
  };
  return table;
}

void drawForm(const painter& pen, const layout& l, screen s, int focus) {
  // The form is painted at its layout's own scale, which may be below the painter's.
  painter p = pen;
  // A layout scale of zero or less keeps the painter's own scale.
  if (l.sc > 0) p.s = l.sc;
  const float k = p.s;
  const rl::Rectangle& panel = l.panel;
  switch (s) {
    case screen::titleScreen: {
      // Negative insets grow the sheet, so it reaches 26 units beyond the panel across and 24
      // units beyond it down.
      p.paper(inset(panel, -26 * k, -24 * k));
      // b is the y just below the 100-unit header band, where the subtitle line starts.
      float b = p.formHeader({panel.x, panel.y, panel.width, 100 * k}, issuer, "FORM A-1", "Velmora", 40);
      p.textIn("Arrival registration • the Red, 88 AL", {panel.x, b, panel.width, 20 * k}, 13,
               weight::typewriter, ledgerMuted, align::left);
      paperChoices(p, l, s, focus);
      // Without buttons there is no last row to hang the seal and licence lines from.
      if (l.buttons.empty()) return;
      const rl::Rectangle& last = l.buttons[l.buttons.size() - 1];
      // B is the bottom of the last button. The seal's centre sits 42 units below it and 34 units
      // in from the panel's right edge.
      float B = last.y + last.height;
      drawSeal(p, {panel.x + panel.width - 34 * k, B + 42 * k}, 30, 0, "UNLISTED");
      // The text width stops 80 units short of the right edge, so it ends before the seal, which
      // reaches 64 units in (34 + radius 30).
      p.textIn("Licence held", {panel.x, B + 30 * k, panel.width - 80 * k, 16 * k}, 10, weight::sansSemi,
               ledgerMuted, align::left);
      p.textIn("Unlisted • tier 0", {panel.x, B + 46 * k, panel.width - 80 * k, 20 * k}, 15,
               weight::typewriter, ledgerInk, align::left);
      return;
    }
    case screen::pauseScreen:
    case screen::controlsScreen: {
      bool pause = s == screen::pauseScreen;
      p.paper(inset(panel, -10 * k, -4 * k));
      // The header runs from the heading's x to 28 units short of the panel's right edge.
      p.formHeader({l.heading.x, l.heading.y, panel.x + panel.width - 28 * k - l.heading.x, 76 * k}, issuer,
                   pause ? "FORM P-2" : "CARD C-1", pause ? "Paused" : "Controls", 24);
      if (!pause) {
        const auto& lines = bindings();
        // Rows beyond the table, and table lines beyond the layout's rows, are both skipped.
        for (size_t i = 0; i < l.rows.size() && i < static_cast<size_t>(bindingCount); ++i) {
          const rl::Rectangle& r = l.rows[i];
          float cursor = r.x;
          for (int j = 0; j < 2 && lines[i].keys[j] != nullptr; ++j) {
            if (j > 0) {
              p.textIn("or", {cursor, r.y, 24 * k, r.height}, 13, weight::typewriter, ledgerMuted,
                       align::centre);
              cursor += 24 * k;
            }
            // The cap is dropped by half of (row height − 23.8 units); a 30-unit row puts it 3.1
            // units down. The cursor then moves on by the cap's width plus a 4-unit gap.
            cursor += p.keycap(lines[i].keys[j], {cursor, r.y + (r.height - 23.8f * k) / 2}, 14) + 4 * k;
          }
          // Descriptions start in a fixed column 178 units in, whatever the key caps' widths.
          p.textIn(lines[i].description, {r.x + 178 * k, r.y, r.width - 178 * k, r.height}, 14,
                   weight::typewriter, ledgerInk, align::left);
          // The rule is at least one pixel tall even when the scale is below 1.
          p.fill({r.x, r.y + r.height - std::max(1.0f, k), r.width, std::max(1.0f, k)}, ledgerRule);
        }
      }
      paperChoices(p, l, s, focus);
      return;
    }
    case screen::offerScreen:
      drawContractOffer(p, l, focus);
      return;
    default:
      return;
  }
}

}  // namespace game
