// The identity form ("FORM I-1").
#include <algorithm>
#include <string>

#include "game/identity_panel/identity_panel.h"
#include "game/paper/stamp.h"

namespace game {

namespace {

constexpr rl::Color focusFill{225, 219, 194, 255};
constexpr rl::Color greyedOut{250, 245, 232, 145};

constexpr const char* fieldLabels[4] = {"KEY PASSPHRASE", "KEY FILE (IMPORT / EXPORT)",
                                        "OPTIONAL CONTACT EMAIL",
                                        "DISPLAY NAME (ANY NAME; DOES NOT HAVE TO BE UNIQUE)"};

// The passphrase as one dot per character, at most 32.
std::string dots(const std::string& secret) {
  std::size_t n = 0;
  for (char c : secret)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  std::string out;
  for (std::size_t i = 0; i < n && i < 32; ++i) out += "•";
  return out;
}

}  // namespace

std::string statusOf(const identityPanelImpl& panel) {
  // A damaged key file is there: "No identity saved" would contradict the message naming it.
  if (panel.damaged()) return std::string(damagedStatus);
  const std::string id = identity::BackupID(panel.backup);
  return id.empty() ? "No identity saved" : id;
}

void drawIdentity(const painter& p, const layout& l, int focus, const identityPanelImpl& panel) {
  const rl::Rectangle& sheet = l.panel;
  p.paper(sheet);
  p.formHeader({sheet.x + p.px(28), sheet.y + p.px(28), sheet.width - p.px(56), p.px(100)},
               "THE EXCHANGE · RAVUVIDO", "FORM I-1", "Your identity", 28);

  const std::string status = std::string(panel.state()) + " · " + statusOf(panel);
  p.textIn(status.c_str(), l.account, 12, weight::typewriter, ledgerInk, align::left);

  for (std::size_t i = 0; i < l.rows.size() && i < 4; ++i) {
    const rl::Rectangle row = l.rows[i];
    if (focus == static_cast<int>(i)) p.fill(row, focusFill);
    std::string value = i == 0 ? dots(panel.fields[0]) : panel.fields[i];
    if (value.empty()) value = "—";
    p.field(inset(row, p.px(8), 0), fieldLabels[i], value.c_str());
  }

  std::span<const item> entries = itemsOf(screen::identityScreen);
  for (std::size_t i = 0; i < entries.size() && i < l.buttons.size(); ++i) {
    p.tickChoice(l.buttons[i], entries[i].label, focus == 4 + static_cast<int>(i));
    if (!panel.enabled(entries[i].act)) p.fill(l.buttons[i], greyedOut);
  }

  // The message wraps rather than shrinks, since it may name a file and say what to do with it. A
  // one-line message sits in the hint line; each further line moves the note down one step, down
  // to 4 units above the sheet's bottom, and lines past that are left out.
  const float f = p.font(12, weight::typewriter).size;
  const float top = l.hint.y + (l.hint.height - f) / 2;
  const float sheetBottom = sheet.y + sheet.height;
  const rl::Rectangle room{l.hint.x, top, l.hint.width, sheetBottom - p.px(4) - p.px(56) - l.hint.y + f};
  const float bottom =
      p.paragraph(panel.message.c_str(), room, 12, weight::typewriter, panel.failed ? stampRed : ledgerMuted);
  rl::Rectangle note = l.hint;
  note.y += p.px(28) + std::max(0.0f, bottom - (top + f));
  p.textIn("Only your private key controls this account. Losing every backup means losing access.", note, 11,
           weight::typewriter, ledgerMuted, align::left);
}

}  // namespace game
