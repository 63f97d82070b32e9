// The contract form, the account summary and the contract notice.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/paper/clock.h"
#include "game/paper/contract.h"
#include "game/paper/stamp.h"

namespace game {

// Lays out the offer form inside `l.panel`, with every length in design units times `p.s`. Rows
// below the header are placed relative to `top`, which `formHeader` returns. The screen's choices
// are drawn last through `paperChoices`, so they sit over the form and receive `focus`.
void drawContractOffer(const painter& p, const layout& l, int focus) {
  const float s = p.s;
  const rl::Rectangle& P = l.panel;
  const float hx = l.heading.x, hy = l.heading.y;
  // `inner` is the usable width and `col` splits it into two columns with a 16-unit gutter; for
  // example, with s = 1 and a 656-pixel panel, inner = 600 and col = 292.
  const float inner = P.width - 56 * s;
  const float col = (inner - 16 * s) / 2;
  p.paper(P);
  const float top = p.formHeader({hx, hy, inner, 90 * s}, "THE EXCHANGE  •  CONTRACT FOR FILING", "PAD-001",
                                 "First filing", 30);
  p.textIn("Day labour • posted at Patience arrivals, the Pads", {hx, top, inner, 18 * s}, 12,
           weight::sansSemi, ledgerMuted, align::left);
  // The registrar's own words, set off by a bar.
  p.fill({hx, top + 28 * s, std::max(2.0f, 2 * s), 48 * s}, ledgerRule);
  p.textIn("“Welcome. Your passage is on my books: 2,000 marks.",
           {hx + 14 * s, top + 28 * s, inner - 14 * s, 22 * s}, 15, weight::typewriter, ledgerInk,
           align::left);
  p.textIn("Deliver this filing, and I will credit the first 150.”",
           {hx + 14 * s, top + 52 * s, inner - 14 * s, 22 * s}, 15, weight::typewriter, ledgerInk,
           align::left);
  p.textIn("The work", {hx, top + 90 * s, inner, 14 * s}, 10, weight::sansSemi, ledgerMuted, align::left);
  p.textIn("Carry a sealed arrival filing from the Pads to Ravuvido, and", {hx, top + 104 * s, inner, 20 * s},
           14, weight::typewriter, ledgerInk, align::left);
  p.textIn("hand it over at the marked Registrar counter.", {hx, top + 124 * s, inner, 20 * s}, 14,
           weight::typewriter, ledgerInk, align::left);
  static constexpr const char* fields[4][2] = {{"Pay", "150 marks off the debt"},
                                               {"Bond", "None"},
                                               {"Deadline", "None"},
                                               {"Penalty on default", "None"}};
  // The four fields fill a 2 × 2 grid: `i % 2` picks the column and `i / 2` the row. For example,
  // i = 3 lands at x = hx + col + 16s and y = top + 200s.
  for (int i = 0; i < 4; ++i) {
    const float column = static_cast<float>(i % 2), row = static_cast<float>(i / 2);
    p.field({hx + column * (col + 16 * s), top + (156 + 44 * row) * s, col, 38 * s}, fields[i][0],
            fields[i][1]);
  }
  // `low` is the signature row, set below the second row of fields.
  const float low = top + 252 * s;
  p.textIn("Poster", {hx, low, col, 14 * s}, 10, weight::sansSemi, ledgerMuted, align::left);
  p.textIn("Y. Quennet", {hx + 6 * s, low + 12 * s, col, 26 * s}, 22, weight::typewriterBold, tickInk,
           align::left);
  // The signature rule spans 80% of a column and is at least 1 pixel thick.
  p.fill({hx, low + 40 * s, 0.8f * col, std::max(1.0f, s)}, ledgerInk);
  p.textIn("Licence: Unlisted and up", {hx + col + 16 * s, low + 6 * s, col - 70 * s, 30 * s}, 12,
           weight::typewriter, ledgerMuted, align::left);
  // The seal is centred 30 units in from the right edge of the inner width, level with the
  // signature row.
  drawSeal(p, {hx + inner - 30 * s, low + 22 * s}, 28, 0, "UNLISTED");
  paperChoices(p, l, screen::offerScreen, focus);
}

// The summary has the clock's size and top edge, pushed against the window's right edge with a
// 16-unit margin; for example, width 1280, s = 1 and a 200-pixel clock give x = 1064.
rl::Rectangle accountSummaryRect(const painter& p, int width) {
  const rl::Rectangle c = clockRect(p);
  return {static_cast<float>(width) - 16 * p.s - c.width, c.y, c.width, c.height};
}

// A 20-unit square centred on the summary's top-left corner.
rl::Rectangle accountBadgeRect(const painter& p, int width) {
  const rl::Rectangle r = accountSummaryRect(p, width);
  return {r.x - 10 * p.s, r.y - 10 * p.s, 20 * p.s, 20 * p.s};
}

void drawAccountSummary(const painter& p, int width, const contracts& c) {
  const float s = p.s;
  const rl::Rectangle r = accountSummaryRect(p, width);
  p.fill(r, colPanel);
  const struct {
    const char* label;
    int amount;
    bool debt;
  } rows[2] = {{"Balance", c.balance, false}, {"Debt", c.debt, true}};
  for (int i = 0; i < 2; ++i) {
    // The rows start 4 units below the top and are 23 units apart.
    const float y = r.y + (4 + 23 * static_cast<float>(i)) * s;
    p.textIn(rows[i].label, {r.x + 10 * s, y, 46 * s, 19 * s}, 11, weight::sansSemi, colMuted, align::left);
    const std::string amount = marks(rows[i].amount) + " marks";
    // Only a debt above zero takes the accent colour; the balance, and a debt of zero or less, use
    // the plain text colour.
    const rl::Color ink = rows[i].debt && rows[i].amount > 0 ? colAccent : colText;
    p.textIn(amount.c_str(), {r.x + 58 * s, y, r.width - 68 * s, 19 * s}, 14, weight::sansSemi, ink,
             align::right);
  }
  // The badge is drawn only while no contract is in any state.
  if (c.state != contractState::none) return;
  // One contract on offer: a badge on the summary's top-left corner.
  p.fill(accountBadgeRect(p, width), colPanel);
  p.fill({r.x - 9 * s, r.y - 9 * s, 18 * s, 18 * s}, colAccent);
  p.textIn("1", {r.x - 9 * s, r.y - 9 * s, 18 * s, 18 * s}, 12, weight::sansSemi, colOnLight, align::centre);
}

// Being in the vehicle wins over distance. The distance is measured on x and z only, so height is
// ignored; for example, an offset of (60, 80) gives exactly 100, which is not over the limit, so
// the carrying line is shown.
const char* noticeLine(const contracts& c, rl::Vector3 player, bool driving) {
  if (driving) return "Park outside the Hull; deliver on foot.";
  if (std::hypot(player.x - c.delivery.x, player.z - c.delivery.z) > 100)
    return "Follow the caravan road west to Ravuvido.";
  return "Carrying: sealed arrival filing";
}

rl::Rectangle contractNoticeRect(const painter& p) {
  const rl::Rectangle clock = clockRect(p);
  // The notice sits 14 units below the clock, 16 units from the left, and is 310 × 102 units in
  // size.
  return {16 * p.s, clock.y + clock.height + 14 * p.s, 310 * p.s, 102 * p.s};
}

rl::Rectangle drawContractNotice(const painter& p, const contracts& c, rl::Vector3 player, bool driving) {
  const float s = p.s;
  const rl::Rectangle r = contractNoticeRect(p);
  const float y = r.y;
  p.fill(r, colPanel);
  // With no ongoing contract, the title line draws an empty string.
  const char* title = c.ongoing ? c.ongoing->title.c_str() : "";
  p.textIn(title, {30 * s, y + 12 * s, 282 * s, 24 * s}, 19, weight::sansSemi, colAccent, align::left);
  p.textIn("Accepted • deliver to the Exchange", {30 * s, y + 42 * s, 282 * s, 24 * s}, 14, weight::sansSemi,
           colText, align::left);
  p.textIn(noticeLine(c, player, driving), {30 * s, y + 68 * s, 282 * s, 24 * s}, 14, weight::sansSemi,
           colMuted, align::left);
  // Returns the same rectangle `contractNoticeRect` gives, i.e. the area it filled.
  return r;
}

}  // namespace game
