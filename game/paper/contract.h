// game/paper/contract.h: the delivery contract, the player's account in marks and their paper forms
// (part of the paper interface).
//
// The player arrives owing 2,000 marks for the passage. One contract is on offer at the arrivals
// kiosk of the Pads: carry a sealed filing to the Exchange's registrar counter for 150 marks off
// the debt. `contracts` holds the offer and delivery points (found once in the layout), the state
// and the account; it lives in memory only, so every start begins with no contract and the full
// debt. This header also holds the contract's presentation: the offer form (page 6), the account
// summary and the contract notice of the play screen, and the personal ledger (page 7). The systems
// that run the contract in play are in contract_play.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/paper/form.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "game/places/places.h"
#include "korrin/base/base.h"
#include "world/world.h"

namespace game {

// ---- Plain data ---------------------------------------------------------------------------------

// Where the contract stands.
enum class contractState : std::uint8_t {
  none = 0,       // on offer, not taken
  ongoing = 1,    // accepted, under way
  delivered = 2,  // handed over; final
};

// A contract as offered and, once delivered, as a receipt.
struct contractRecord {
  std::string id, title, poster, objective;
  int pay = 0;         // what delivery credits (marks)
  int debtCredit = 0;  // what delivery actually took off the debt (marks); 0 until delivered
};

// ---- Constants ----------------------------------------------------------------------------------

inline constexpr int passageDebt = 2000;         // the debt every start begins with (marks)
inline constexpr float contractReach = 1.4f;     // reach of the offer and delivery points (m, 3D)
inline constexpr const char* contractKey = "E";  // the key the prompts name
// The kiosk, the counter and where each is looked for: game/places/places.h (the kit check's too).
inline constexpr rl::Color ledgerCredit{49, 91, 74, 255};   // credit ink; the "SETTLED" stamp
inline constexpr rl::Color ledgerDebit{137, 71, 44, 255};   // debt ink
inline constexpr rl::Color ledgerHead{219, 216, 195, 255};  // head and totals bands

// The one contract on offer.
const contractRecord& firstContract();

// ---- The contract --------------------------------------------------------------------------------

// The contract and the player's account (resource; made at start-up, never saved).
struct contracts {
  contractState state = contractState::none;
  int balance = 0;                        // cash (marks); nothing changes it yet
  int debt = passageDebt;                 // what is owed (marks)
  std::optional<contractRecord> ongoing;  // the accepted contract while under way
  std::vector<contractRecord> completed;  // receipts, oldest first
  rl::Vector3 offer{};                    // in front of the arrivals kiosk (m)
  rl::Vector3 delivery{};                 // in front of the registrar counter (m)

  // The prompt for feet at `at`: "Review Ysolde's contract" near the offer while on offer, "Hand
  // over the sealed filing" near the delivery point while under way, else empty.
  std::string prompt(rl::Vector3 at) const;
  // Delivers the ongoing contract from feet at `at` (within reach of the delivery point): credits
  // min(pay, debt) off the debt and files the receipt. False, changing nothing, otherwise.
  bool deliver(rl::Vector3 at);
  // Takes the contract on when it is on offer and none is under way; true when it did.
  bool accept();
};

// The point `front` metres in front of the placement of `piece` horizontally nearest to `near`
// (strictly less than 80 m; ties keep the first in layout order), on the height it stands on.
// Error "first contract: no %s near %v" when none qualifies.
korrin::Result<rl::Vector3> findPlace(const world::Kit& kit, std::span<const world::Placement> placements,
                                      const char* piece, rl::Vector3 near, float front);
// The contract of a layout: the offer in front of the kiosk nearest the arrival point, the delivery
// in front of the counter nearest (0, 0, -4); the error of the first place that cannot be found.
korrin::Result<contracts> newContracts(const world::Kit& kit, std::span<const world::Placement> placements);

// One frame of the contract choice: an accept flag takes the contract on; on the ledger the
// page's receipt offset is held to 0..max(0, receipts - 4); the flag is always cleared. `c` may be
// null (no contract yet).
void chooseContract(menu& m, contracts* c);

// ---- Sums of marks ------------------------------------------------------------------------------

// An amount as written on the forms: plain below 1000, else one group separator ("2,000";
// 1234567 gives "1234,567").
std::string marks(int n);

// ---- The offer form and the play-screen forms ---------------------------------------------------

// The contract form (page 6) in layout `l` with the entry `focus` ticked.
void drawContractOffer(const painter& p, const layout& l, int focus);
// The account summary's rectangle: the clock panel's twin at the right edge, 16 units from it.
rl::Rectangle accountSummaryRect(const painter& p, int width);
// The badge on the account summary's top-left corner while the contract is on offer.
rl::Rectangle accountBadgeRect(const painter& p, int width);
// The account summary: balance and debt in marks, and a badge while the contract is on offer.
void drawAccountSummary(const painter& p, int width, const contracts& c);
// What the contract notice's last line says: "Park outside the Hull; deliver on foot." while
// driving, "Follow the caravan road west to Ravuvido." more than 100 m (horizontally) from the
// delivery point, otherwise "Carrying: sealed arrival filing".
const char* noticeLine(const contracts& c, rl::Vector3 player, bool driving);
// The contract notice's rectangle: under the clock panel, 14 units below it.
rl::Rectangle contractNoticeRect(const painter& p);
// The notice under the clock panel while a contract is under way; returns its rectangle.
rl::Rectangle drawContractNotice(const painter& p, const contracts& c, rl::Vector3 player, bool driving);

// ---- The ledger (page 7) ------------------------------------------------------------------------

// A column of a ruled ledger table.
struct ledgerColumn {
  const char* name = "";  // header text
  float share = 0;        // of the table's width [0, 1]
  align alignment = align::left;
};

// A cell of a ruled ledger table.
struct ledgerCell {
  std::string text;
  std::string note;  // a smaller second line; empty for none
  rl::Color ink{};   // alpha 0: ledger ink
};

// The receipts the journal list shows for n receipts at scroll offset `offset`: the first shown
// (counting from the newest) and how many.
struct receiptWindow {
  int first = 0;
  int shown = 0;
};
receiptWindow receiptsShown(int n, int offset);
// The receipt count text: "1 receipt", "%d receipts", or "%d-%d of %d" when scrolled or over 4.
std::string receiptCount(int n, int offset);

// A ruled table in `r` (design lengths times the painter's scale); `totals` is one cell per
// column or empty; `empty` is written when there are no rows. Rows are not clipped.
void ledgerTable(const painter& p, rl::Rectangle r, std::span<const ledgerColumn> columns,
                 std::span<const std::vector<ledgerCell>> rows, std::span<const ledgerCell> totals,
                 const char* empty);
// The account totals box: balance and debt owed.
void drawLedgerAccount(const painter& p, rl::Rectangle r, const contracts& c);
// One left-aligned line in the box `r`, `offset` units below its top.
void ledgerLine(const painter& p, rl::Rectangle r, const char* text, float offset, float size, weight w,
                rl::Color ink);
// The ledger page: the account, the passage debt, the contract on offer, the one under way and the
// receipts from `offset`. `p` must be at the layout's own scale (l.sc).
void drawContractJournal(const painter& p, const layout& l, const contracts& c, int focus, int offset);

}  // namespace game
