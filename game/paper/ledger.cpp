// The personal ledger: ruled tables, the account totals and the contract journal page.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/paper/contract.h"

namespace game {

namespace {

constexpr rl::Color bookEdge{41, 35, 27, 255};
constexpr rl::Color spineShade{103, 91, 65, 25};
constexpr rl::Color marginLine{151, 82, 66, 95};

float rule(const painter& p) { return std::max(1.0f, p.s); }

// A fully transparent ink stands for the default, so cells built with {} draw in ledgerInk.
rl::Color inkOf(const ledgerCell& c) { return c.ink.a == 0 ? ledgerInk : c.ink; }

// A section's name above its rectangle, with a count on the right.
void caption(const painter& p, rl::Rectangle r, const char* name, const std::string& count) {
  // The name sits 32 scaled units above the box. The count is right-aligned in a 160-unit slot at
  // the box's right end.
  const float s = p.s;
  p.text(name, {r.x, r.y - 32 * s}, 18, weight::sansSemi, ledgerInk);
  p.textIn(count.c_str(), {r.x + r.width - 160 * s, r.y - 34 * s, 160 * s, 26 * s}, 11, weight::sans,
           ledgerMuted, align::right);
}

// A line of small muted text under a section.
void footnote(const painter& p, rl::Rectangle r, const char* text) {
  p.textIn(text, r, 12, weight::sans, ledgerMuted, align::left);
}

}  // namespace

// Clamps the scroll offset into [0, n − 4] and shows at most four receipts. n = 7 with offset 5
// gives first 3 and shown 4. n = 2 with offset 3 gives first 0 and shown 2. n = 0 shows none.
receiptWindow receiptsShown(int n, int offset) {
  const int first = std::min(std::max(n - 4, 0), std::max(offset, 0));
  return {first, std::min(n - first, 4)};
}

std::string receiptCount(int n, int offset) {
  const receiptWindow w = receiptsShown(n, offset);
  // Uses the range form once scrolling is possible: n = 7 with offset 1 reads "2-5 of 7".
  // Otherwise the result is "1 receipt", or "0 receipts" when n is 0.
  if (w.first > 0 || n > 4) return fmt::format("{}-{} of {}", w.first + 1, w.first + w.shown, n);
  return n == 1 ? "1 receipt" : fmt::format("{} receipts", n);
}

// Draws a header band of 28 units, body rows of 52 and, only when totals are given, a totals band
// of 30, all scaled by p.s. Columns are filled left to right, and a row shorter than the column
// list leaves the missing cells blank. When p.s matches the layout scale, the journal's 266-unit
// box holds 28 + 4 × 52 + 30 exactly. The debts box holds 28 + 52 + 30, and the available box 28 +
// 52.
void ledgerTable(const painter& p, rl::Rectangle r, std::span<const ledgerColumn> columns,
                 std::span<const std::vector<ledgerCell>> rows, std::span<const ledgerCell> totals,
                 const char* empty) {
  const float s = p.s, t = rule(p);
  const bool hasTotals = !totals.empty();
  const float head = 28 * s, row = 52 * s, band = hasTotals ? 30 * s : 0;
  const float bottom = r.y + r.height;
  p.fill(r, ledgerPaper);
  p.fill({r.x, r.y, r.width, head}, ledgerHead);
  if (hasTotals) p.fill({r.x, bottom - band, r.width, band}, ledgerHead);
  float x = r.x;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ledgerColumn& col = columns[c];
    // Each share is a fraction of the table width. Every column set here sums to 1, so the last
    // column ends at the box's right edge.
    const float w = col.share * r.width;
    p.textIn(col.name, {x + 10 * s, r.y, w - 20 * s, head}, 10, weight::sansSemi, ledgerMuted, col.alignment);
    for (std::size_t j = 0; j < rows.size(); ++j) {
      if (c >= rows[j].size()) continue;
      const ledgerCell& cell = rows[j][c];
      const float top = r.y + head + row * static_cast<float>(j);
      // A cell with a note is split into two lines: the main text at +5 and the muted note at +29
      // within the row.
      if (cell.note.empty()) {
        p.textIn(cell.text.c_str(), {x + 10 * s, top, w - 20 * s, row}, 14, weight::sansSemi, inkOf(cell),
                 col.alignment);
      } else {
        p.textIn(cell.text.c_str(), {x + 10 * s, top + 5 * s, w - 20 * s, 24 * s}, 14, weight::sansSemi,
                 inkOf(cell), col.alignment);
        p.textIn(cell.note.c_str(), {x + 10 * s, top + 29 * s, w - 20 * s, 18 * s}, 11, weight::sans,
                 ledgerMuted, col.alignment);
      }
    }
    if (c < totals.size())
      p.textIn(totals[c].text.c_str(), {x + 10 * s, bottom - 30 * s, w - 20 * s, 30 * s}, 13,
               weight::sansSemi, inkOf(totals[c]), col.alignment);
    // Only each column's left rule is drawn here; the right edge gets its rule after the loop.
    p.fill({x, r.y, t, r.height}, ledgerRule);
    x += w;
  }
  // Rules every 52 units from below the header down to the totals band. This rules empty rows too,
  // so the table keeps its ruled look.
  for (float y = r.y + head; y < bottom - band; y += row) p.fill({r.x, y, r.width, t}, ledgerRule);
  p.fill({r.x, r.y, r.width, t}, ledgerRule);
  p.fill({r.x, bottom - t, r.width, t}, ledgerRule);
  if (hasTotals) {
    p.fill({r.x, bottom - band, r.width, t}, ledgerRule);
    // A double rule, 3 units apart, sets the totals off from the body.
    p.fill({r.x, bottom - band + 3 * s, r.width, t}, ledgerRule);
  }
  p.fill({r.x + r.width - t, r.y, t, r.height}, ledgerRule);
  if (rows.empty()) {
    // Hide the first row's rule and say why the table is empty.
    const rl::Rectangle box{r.x + t, r.y + head + t, r.width - 2 * t, row - t};
    p.fill(box, ledgerPaper);
    p.textIn(empty, {box.x + 10 * s, box.y, box.width - 20 * s, box.height}, 13, weight::sans, ledgerMuted,
             align::left);
  }
}

void drawLedgerAccount(const painter& p, rl::Rectangle r, const contracts& c) {
  const float s = p.s, t = rule(p);
  p.textIn("ACCOUNT TOTALS • MARKS", {r.x, r.y, r.width, 20 * s}, 10, weight::sansSemi, ledgerMuted,
           align::left);
  const struct {
    const char* label;
    int amount;
    rl::Color ink;
  } halves[2] = {{"Balance", c.balance, ledgerInk}, {"Debt owed", c.debt, ledgerDebit}};
  for (int i = 0; i < 2; ++i) {
    // The box is split into two equal halves, balance on the left and debt on the right, with
    // amounts right-aligned under their labels.
    const float x = r.x + static_cast<float>(i) * r.width / 2, w = r.width / 2;
    p.textIn(halves[i].label, {x + 12 * s, r.y + 29 * s, w - 24 * s, 20 * s}, 11, weight::sans, ledgerMuted,
             align::left);
    const std::string amount = marks(halves[i].amount);
    p.textIn(amount.c_str(), {x + 12 * s, r.y + 52 * s, w - 24 * s, 34 * s}, 26, weight::sansSemi,
             halves[i].ink, align::right);
  }
  // The rightmost rule is moved in by one thickness so it lies inside the box.
  for (float x : {r.x, r.x + r.width / 2, r.x + r.width - t})
    p.fill({x, r.y + 29 * s, t, 62 * s}, ledgerRule);
  p.fill({r.x, r.y + 29 * s, r.width, t}, ledgerRule);
  p.fill({r.x, r.y + 91 * s, r.width, t}, ledgerRule);
}

void ledgerLine(const painter& p, rl::Rectangle r, const char* text, float offset, float size, weight w,
                rl::Color ink) {
  const float s = p.s;
  // Offset and size are in design units. The line's box is 6 units taller than the type and inset
  // 12 units on each side.
  p.textIn(text, {r.x + 12 * s, r.y + offset * s, r.width - 24 * s, (size + 6) * s}, size, w, ink,
           align::left);
}

// Needs rows[0] (the ongoing contract) and rows[1] (the journal), as the ledger layout provides.
// With fewer rows, only the bare book is painted.
void drawContractJournal(const painter& p, const layout& l, const contracts& c, int focus, int offset) {
  const float s = p.s, t = rule(p);
  const rl::Rectangle& P = l.panel;
  // A dark edge 5 units wide shows around the page, and a 12-unit shaded spine runs down its
  // middle.
  p.fill(inset(P, -5 * s, -5 * s), bookEdge);
  p.fill(P, ledgerPaper);
  p.fill({P.x + P.width / 2 - 6 * s, P.y, 12 * s, P.height}, spineShade);
  if (l.rows.size() < 2) return;
  const rl::Rectangle& ongoingBox = l.rows[0];
  const rl::Rectangle& journal = l.rows[1];
  // Margin lines run 8 units left of each page column, from 150 units below the panel top to 40
  // above its bottom.
  for (float x : {l.debts.x - 8 * s, journal.x - 8 * s})
    p.fill({x, P.y + 150 * s, t, P.height - 190 * s}, marginLine);

  const float hx = l.heading.x, hy = l.heading.y;
  p.text("PERSONAL LEDGER • UNLISTED", {hx, hy}, 10, weight::sansSemi, ledgerMuted);
  p.text("Account book", {hx, hy + 27 * s}, 32, weight::sansBlack, ledgerInk);
  p.text("Debts owed and work on record.", {hx, hy + 78 * s}, 14, weight::sans, ledgerMuted);

  drawLedgerAccount(p, l.account, c);

  // The passage debt and what has been repaid of it.
  {
    const rl::Rectangle& r = l.debts;
    caption(p, r, "Debts owed", "Marks");
    static constexpr ledgerColumn columns[] = {{"CREDITOR / DEBT", 0.40f, align::left},
                                               {"ORIGINAL", 0.20f, align::right},
                                               {"REPAID", 0.18f, align::right},
                                               {"DUE", 0.22f, align::right}};
    // What has been repaid is the passage debt minus the current debt, never shown below zero.
    const std::string repaid = marks(std::max(passageDebt - c.debt, 0));
    const std::vector<std::vector<ledgerCell>> rows = {{{"Ysolde Quennet", "Passage on Patience", {}},
                                                        {marks(passageDebt), "", {}},
                                                        {repaid, "", ledgerCredit},
                                                        {marks(c.debt), "", ledgerDebit}}};
    const ledgerCell totals[] = {{"Total", "", {}},
                                 {marks(passageDebt), "", {}},
                                 {repaid, "", ledgerCredit},
                                 {marks(c.debt), "", ledgerDebit}};
    // This table always has one row, so its empty message is never drawn.
    ledgerTable(p, r, columns, rows, totals, "");
    footnote(p, {r.x, r.y + r.height + 12 * s, r.width, 22 * s}, "Work credits repay the passage debt.");
  }

  // The contract on offer at the arrivals terminal.
  {
    const rl::Rectangle& r = l.available;
    // One notice exists only while no contract has been taken.
    const int n = c.state == contractState::none ? 1 : 0;
    caption(p, r, "Available contracts", n == 1 ? std::string("1 notice") : fmt::format("{} notices", n));
    static constexpr ledgerColumn columns[] = {{"TERMINAL / LOCATION", 0.75f, align::left},
                                               {"AVAILABLE", 0.25f, align::right}};
    std::vector<std::vector<ledgerCell>> rows;
    if (n > 0) rows.push_back({{"Arrivals terminal", "The Pads", {}}, {std::to_string(n), "", ledgerCredit}});
    ledgerTable(p, r, columns, rows, {}, "No contract notifications.");
    if (n > 0)
      footnote(p, {r.x, r.y + r.height + 10 * s, r.width, 20 * s},
               "Visit the terminal to read the terms and accept.");
  }

  // The contract under way.
  {
    const rl::Rectangle& r = ongoingBox;
    caption(p, r, "Ongoing contract", c.ongoing ? "1 / 1 active" : "0 / 1 active");
    p.fill(r, ledgerHead);
    if (c.ongoing) {
      const contractRecord& k = *c.ongoing;
      ledgerLine(p, r, k.title.c_str(), 9, 18, weight::sansSemi, ledgerInk);
      ledgerLine(p, r, (k.id + " • " + k.poster).c_str(), 30, 11, weight::sans, ledgerMuted);
      ledgerLine(p, r, k.objective.c_str(), 50, 13, weight::sans, ledgerInk);
      ledgerLine(p, r, fmt::format("Pay: {} marks to debt • E to hand over", marks(k.pay)).c_str(), 73, 12,
                 weight::sansSemi, ledgerCredit);
    } else {
      ledgerLine(p, r, "No ongoing contract", 17, 17, weight::sansSemi, ledgerInk);
      ledgerLine(p, r, "One contract at a time.", 50, 12, weight::sans, ledgerMuted);
    }
  }

  // The receipts, newest first, four at a time.
  const int n = static_cast<int>(c.completed.size());
  {
    const rl::Rectangle& r = journal;
    const receiptWindow w = receiptsShown(n, offset);
    caption(p, r, "Completed contracts", receiptCount(n, offset));
    static constexpr ledgerColumn columns[] = {{"REF.", 0.15f, align::left},
                                               {"CONTRACT / PAYER", 0.43f, align::left},
                                               {"DEBT CREDIT", 0.23f, align::right},
                                               {"STATUS", 0.19f, align::left}};
    std::vector<std::vector<ledgerCell>> rows;
    for (int k = 0; k < w.shown; ++k) {
      // Newest first: the last receipt is shown at the top. With n = 7 and first = 3, indices 3,
      // 2, 1, 0 are shown; with first = 0, indices 6, 5, 4, 3.
      const contractRecord& rec = c.completed[static_cast<std::size_t>(n - 1 - w.first - k)];
      rows.push_back({{rec.id, "", {}},
                      {rec.title, rec.poster, {}},
                      {marks(rec.debtCredit), "", ledgerCredit},
                      {"Delivered", "", ledgerCredit}});
    }
    int credited = 0;
    // The total covers every receipt, not just the four shown.
    for (const contractRecord& rec : c.completed) credited += rec.debtCredit;
    const ledgerCell totals[] = {
        {"", "", {}}, {"Total credited", "", {}}, {marks(credited), "", ledgerCredit}, {"", "", {}}};
    ledgerTable(p, r, columns, rows, totals, "No completed contracts yet.");
    footnote(p, {r.x, r.y + r.height + 12 * s, r.width, 22 * s},
             "Receipt credits reduce debt; they do not add cash.");
  }

  const std::string hint =
      n > 4 ? "All amounts in marks • Scroll receipts to browse" : "All amounts in marks";
  p.textIn(hint.c_str(), l.hint, 12, weight::sans, ledgerMuted, align::left);

  const std::span<const item> entries = itemsOf(screen::ledgerScreen);
  // Stops at whichever is shorter, the entries or the laid-out buttons. The focused one is drawn
  // with its colours swapped.
  for (std::size_t i = 0; i < entries.size() && i < l.buttons.size(); ++i) {
    const rl::Rectangle& b = l.buttons[i];
    const bool hot = static_cast<int>(i) == focus;
    p.fill(b, hot ? ledgerInk : ledgerHead);
    p.textIn(entries[i].label, {b.x + 20 * s, b.y, b.width - 40 * s, b.height}, 17, weight::sansSemi,
             hot ? ledgerPaper : ledgerInk, align::left);
  }
}

}  // namespace game
