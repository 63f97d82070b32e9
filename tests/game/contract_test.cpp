// The delivery contract, its forms, the ledger and injuries, without a window: finding the kiosk
// and the counter, reach and prompts, acceptance and delivery, the systems on a small world, the
// forms painted into the recording backend, and recovering a knocked-down player.
#include "game/paper/contract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "character/entity.h"
#include "character/plugin.h"
#include "game/camera.h"
#include "game/contract_play.h"
#include "game/env/terrain.h"
#include "game/setup.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"

namespace {

using game::contractState;
using game::screen;

// Each axis is checked on its own, so a failure names the axis that is off; the default tolerance
// of 1e-4 suits exact placements, and callers pass 1e-3 where a ground height or a camera path is
// involved.
void expectNear(rl::Vector3 got, rl::Vector3 want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// All four channels must match, alpha included, so a colour with the right RGB but a different
// opacity counts as different.
bool sameColour(rl::Color a, rl::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The texts a recorder holds, in drawing order, with their colours.
struct written {
  // An owned copy of the recorded text, so a list built by textsOf stays readable after the
  // recorder is cleared or drawn into again.
  std::string text;
  rl::Color colour;
};
// Keeps only the text operations, in the order they sit in rec.ops, which is the order they were
// painted; rectangles and other operations are dropped.
std::vector<written> textsOf(const game::Recorder& rec) {
  std::vector<written> out;
  for (const game::Op& op : rec.ops)
    if (op.kind == game::OpKind::Text) out.push_back({std::string(rec.textOf(op)), op.colour});
  return out;
}
// Returns the first entry whose text matches exactly, so with duplicates the earliest drawn wins;
// nullptr when none matches. The pointer points into `all` and is valid only while that vector
// lives unchanged.
const written* find(const std::vector<written>& all, const std::string& t) {
  for (const written& w : all)
    if (w.text == t) return &w;
  return nullptr;
}
bool has(const std::vector<written>& all, const std::string& t) { return find(all, t) != nullptr; }

// ---- Finding the kiosk and the counter ----------------------------------------------------------

// The height a piece the kit does not hold stands on: the ground at its origin.
float ground(float x, float z) { return game::groundHeight(x, z); }

// The search centre is (100, 0, 100) and the point taken stands 0.95 m in front of the chosen
// piece. Facing follows the turn count: 0 faces +z, 1 faces +x, 2 faces -z. The height case sits
// 79.9 m away across the ground but 500 m up, and it is still found, so only the horizontal
// distance counts.
TEST(ContractPlaces, NearestWithinEightyMetresTiesKeepTheFirstAndTheFrontFollowsTheTurn) {
  const world::Kit kit;  // no pieces: every placement stands on the ground at its origin
  const rl::Vector3 near{100, 0, 100};
  struct Case {
    const char* name;
    std::vector<world::Placement> layout;
    std::size_t kept;   // the placement whose point is taken
    rl::Vector3 ahead;  // the point's offset from that placement's origin, before the ground
  };
  // In the tie case both pieces stand exactly 30 m from the centre, one along z and one along x,
  // and the first in the layout is kept.
  const Case cases[] = {
      {"the nearer of two", {{"k", {150, 0, 100}, 0}, {"k", {130, 0, 100}, 0}}, 1, {0, 0, 0.95f}},
      {"equal distances keep the first",
       {{"k", {100, 0, 130}, 0}, {"k", {130, 0, 100}, 0}},
       0,
       {0, 0, 0.95f}},
      {"a height does not count", {{"k", {179.9f, 500, 100}, 0}}, 0, {0, 500, 0.95f}},
      {"a quarter turn faces +x", {{"k", {110, 2, 100}, 1}}, 0, {0.95f, 2, 0}},
      {"two quarter turns face -z", {{"k", {110, 0, 100}, 2}}, 0, {0, 0, -0.95f}},
      {"other pieces are ignored", {{"j", {101, 0, 100}, 0}, {"k", {120, 0, 100}, 0}}, 1, {0, 0, 0.95f}},
  };
  for (const Case& c : cases) {
    // Only placements named "k" are considered; the last argument is the distance ahead of the
    // piece at which the returned point stands.
    auto got = game::findPlace(kit, c.layout, "k", near, 0.95f);
    ASSERT_TRUE(got.has_value()) << c.name;
    const world::Placement& p = c.layout[c.kept];
    // The expected point is the placement's x and z with the ground height under its origin, plus
    // the case's offset; for the height case the offset's y of 500 adds on top of the ground.
    expectNear(*got, rl::Vector3{p.At[0], ground(p.At[0], p.At[2]), p.At[2]} + c.ahead, 1e-3f);
  }
}

// 80 m exactly is refused and 79.9 m accepted, so the bound is strict. When both pieces are too
// far the error names the kiosk, so the kiosk is looked for first and the counter only after it is
// found.
TEST(ContractPlaces, EightyMetresOrMoreOrNonePutTheStartUpMessage) {
  const world::Kit kit;
  const std::vector<world::Placement> far = {{"terminal_kiosk", {9807 + 80, 0, -1770.5f}, 0},
                                             {"registrar_counter", {0, 0, -4 - 80.0f}, 0}};
  auto a = game::newContracts(kit, far);
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().Text(), "first contract: no terminal_kiosk near {9807 0 -1770.5}");

  // The kiosk now stands 79.9 m from (9807, 0, -1770.5) and is taken, so the failure moves on to
  // the missing counter.
  const std::vector<world::Placement> noCounter = {{"terminal_kiosk", {9807 + 79.9f, 0, -1770.5f}, 0}};
  auto b = game::newContracts(kit, noCounter);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Text(), "first contract: no registrar_counter near {0 0 -4}");

  // The counter sits 1.5 m from its search centre and the kiosk 6 m from its own, both well inside
  // the 80 m bound.
  const std::vector<world::Placement> both = {{"registrar_counter", {0, 0, -5.5f}, 0},
                                              {"terminal_kiosk", {9801, 0, -1772}, 1}};
  auto c = game::newContracts(kit, both);
  ASSERT_TRUE(c.has_value());
  // A new set of contracts starts with nothing accepted, a debt of 2000, a balance of 0 and no
  // receipts.
  EXPECT_EQ(c->state, contractState::none);
  EXPECT_EQ(c->debt, 2000);
  EXPECT_EQ(c->balance, 0);
  EXPECT_FALSE(c->ongoing.has_value());
  EXPECT_TRUE(c->completed.empty());
  // The kiosk is turned a quarter, so its front faces +x: 9801 + 0.95 = 9801.95; the counter is
  // unturned and faces +z: -5.5 + 0.95 = -4.55.
  expectNear(c->offer, {9801.95f, ground(9801, -1772), -1772}, 1e-3f);
  expectNear(c->delivery, {0, ground(0, -5.5f), -4.55f}, 1e-3f);
}

// ---- Reach, prompts, acceptance, delivery -------------------------------------------------------

game::contracts atOrigin() {
  // Offer at the origin and delivery 50 m along +x keep the reach arithmetic in the tests simple;
  // every other field keeps its default, including the 2000 debt the later tests start from.
  game::contracts c;
  c.offer = {0, 0, 0};
  c.delivery = {50, 0, 0};
  return c;
}

// Reach is inclusive at 1.4 m and measured in 3D: 1.41 m across is out, and 1.5 m straight up is
// out too. With state none only the kiosk prompts, with ongoing only the counter does, and once
// delivered neither does.
TEST(Contract, ReachIsOnePointFourMetresIn3DAndThePromptFollowsTheState) {
  struct Case {
    contractState state;
    rl::Vector3 at;
    const char* want;
  };
  const Case cases[] = {
      {contractState::none, {1.4f, 0, 0}, "Review Ysolde's contract"},
      {contractState::none, {0, 0, -1.4f}, "Review Ysolde's contract"},
      {contractState::none, {1.41f, 0, 0}, ""},
      {contractState::none, {0, 1.5f, 0}, ""},  // on a roof above the kiosk
      {contractState::none, {50, 0, 0}, ""},    // the counter offers nothing before acceptance
      {contractState::ongoing, {0, 0, 0}, ""},
      {contractState::ongoing, {50, 0, 1.4f}, "Hand over the sealed filing"},
      {contractState::ongoing, {50, 0, 1.41f}, ""},
      {contractState::delivered, {0, 0, 0}, ""},
      {contractState::delivered, {50, 0, 0}, ""},
  };
  // Each case starts from a fresh contract and sets only the state; the ongoing contract itself
  // stays empty, so the prompt follows the state alone.
  for (const Case& k : cases) {
    game::contracts c = atOrigin();
    c.state = k.state;
    EXPECT_EQ(c.prompt(k.at), k.want) << int(k.state) << " at " << k.at.x << " " << k.at.y << " " << k.at.z;
  }
}

// The full life of one contract: delivering before accepting fails, a second acceptance is
// refused, 1.41 m from the counter is out of reach, and the successful delivery at 1.4 m moves 150
// off the 2000 debt and files one receipt. Repeated calls afterwards change nothing.
TEST(Contract, DeliveringTwiceCreditsOnceAndOnlyInReachOfTheCounter) {
  game::contracts c = atOrigin();
  EXPECT_FALSE(c.deliver({50, 0, 0}));  // nothing taken yet
  ASSERT_TRUE(c.accept());
  EXPECT_FALSE(c.accept());  // one contract at a time
  EXPECT_EQ(c.state, contractState::ongoing);
  ASSERT_TRUE(c.ongoing.has_value());
  EXPECT_EQ(c.ongoing->id, "PAD-001");
  EXPECT_FALSE(c.deliver({50, 0, 1.41f}));
  EXPECT_EQ(c.state, contractState::ongoing);
  ASSERT_TRUE(c.deliver({50, 0, 1.4f}));
  EXPECT_EQ(c.state, contractState::delivered);
  EXPECT_EQ(c.debt, 1850);
  EXPECT_FALSE(c.ongoing.has_value());
  ASSERT_EQ(c.completed.size(), 1u);
  EXPECT_EQ(c.completed[0].id, "PAD-001");
  EXPECT_EQ(c.completed[0].debtCredit, 150);
  EXPECT_EQ(c.completed[0].pay, 150);
  EXPECT_FALSE(c.deliver({50, 0, 0}));
  EXPECT_FALSE(c.accept());  // delivered is final
  EXPECT_EQ(c.debt, 1850);
  EXPECT_EQ(c.completed.size(), 1u);
}

// The credit is the smaller of 150 and the debt: 2000 gives 150, 100 gives 100 and 0 gives 0, so
// the debt left never goes below zero. Delivering at (50, 0, 0) stands exactly on the counter.
TEST(Contract, TheCreditNeverExceedsTheDebt) {
  for (auto [debt, credit] :
       {std::pair{2000, 150}, std::pair{150, 150}, std::pair{100, 100}, std::pair{0, 0}}) {
    game::contracts c = atOrigin();
    c.debt = debt;
    c.accept();
    ASSERT_TRUE(c.deliver({50, 0, 0}));
    EXPECT_EQ(c.completed[0].debtCredit, credit) << debt;
    EXPECT_EQ(c.debt, debt - credit);
  }
}

// The accept flag always ends cleared, whether or not it led to an acceptance and even when there
// are no contracts at all.
TEST(Contract, TheChoiceTakesTheOfferOnceAndHoldsTheReceiptOffset) {
  // The accept flag: taken on only from state none, cleared in every case, also with no contract.
  for (contractState s : {contractState::none, contractState::ongoing, contractState::delivered}) {
    game::contracts c = atOrigin();
    c.state = s;
    game::menu m = game::newMenu();
    m.acceptContract = true;
    game::chooseContract(m, &c);
    EXPECT_FALSE(m.acceptContract);
    EXPECT_EQ(c.state, s == contractState::none ? contractState::ongoing : s);
    EXPECT_EQ(c.ongoing.has_value(), s == contractState::none);
  }
  game::menu alone = game::newMenu();
  alone.acceptContract = true;
  game::chooseContract(alone, nullptr);
  EXPECT_FALSE(alone.acceptContract);

  // The receipt offset on the ledger: 0..max(0, n - 4).
  struct Case {
    int receipts, offset, want;
  };
  // The offset is clamped to 0 through max(0, n - 4): with 6 receipts, 10 becomes 2 and -3 becomes
  // 0; with 4 or 0 receipts every offset becomes 0.
  for (const Case k :
       {Case{6, 10, 2}, Case{6, 2, 2}, Case{6, 1, 1}, Case{6, -3, 0}, Case{4, 3, 0}, Case{0, 1, 0}}) {
    game::contracts c = atOrigin();
    c.completed.resize(static_cast<std::size_t>(k.receipts));
    game::menu m = game::newMenu();
    // The stack is emptied first so the ledger opened next is the only page and therefore the top
    // one.
    m.stack.clear();
    m.open(screen::ledgerScreen);
    m.top().receipt = k.offset;
    game::chooseContract(m, &c);
    EXPECT_EQ(m.top().receipt, k.want) << k.receipts << " receipts at " << k.offset;
  }
  // Other pages keep theirs.
  game::contracts c = atOrigin();
  game::menu m = game::newMenu();
  m.top().receipt = 5;
  game::chooseContract(m, &c);
  EXPECT_EQ(m.top().receipt, 5);
}

// Only one separator is written, before the last three digits: 1234567 gives "1234,567", and
// negative amounts get none, so -2000 stays "-2000".
TEST(Contract, MarksWriteOneGroupSeparator) {
  for (auto [n, want] : {std::pair{0, "0"}, std::pair{999, "999"}, std::pair{1000, "1,000"},
                         std::pair{1005, "1,005"}, std::pair{1850, "1,850"}, std::pair{-20, "-20"},
                         std::pair{-2000, "-2000"}, std::pair{1234567, "1234,567"}})
    EXPECT_EQ(game::marks(n), want) << n;
}

// ---- The play-screen forms ----------------------------------------------------------------------

TEST(ContractForms, SummaryAndNoticeStandAgainstTheClockAtScaleOneIn1280Pixels) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  const rl::Rectangle r = game::accountSummaryRect(p, 1280);
  // The summary's right edge lands at 1108 + 156 = 1264, which leaves a 16 px margin inside the
  // 1280 px window.
  EXPECT_EQ(r.x, 1108);
  EXPECT_EQ(r.y, 175);
  EXPECT_EQ(r.width, 156);
  EXPECT_EQ(r.height, 50);
  game::contracts c = atOrigin();
  c.accept();
  // The notice is painted for a player standing at the origin on foot, with the contract just
  // accepted.
  const rl::Rectangle n = game::drawContractNotice(p, c, {0, 0, 0}, false);
  EXPECT_EQ(n.x, 16);
  EXPECT_EQ(n.y, 239);
  EXPECT_EQ(n.width, 310);
  EXPECT_EQ(n.height, 102);
  const game::painter big{&fonts, 1.5f, 1, &rec};
  const rl::Rectangle b = game::accountSummaryRect(big, 1920);
  // The margin scales with the painter: 16 × 1.5 = 24, so the right edge lands at 1896.
  EXPECT_FLOAT_EQ(b.x + b.width, 1920 - 16 * 1.5f);
}

TEST(ContractForms, TheSummaryShowsTheDebtInAccentAndTheBadgeOnlyOnOffer) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  game::contracts c = atOrigin();
  game::drawAccountSummary(p, 1280, c);
  auto t = textsOf(rec);
  ASSERT_TRUE(has(t, "0 marks") && has(t, "2,000 marks") && has(t, "Balance") && has(t, "Debt"));
  // While debt remains it is written in the accent colour and the balance in plain text colour;
  // the badge "1" stands for the single offer still waiting.
  EXPECT_TRUE(sameColour(find(t, "2,000 marks")->colour, game::colAccent));
  EXPECT_TRUE(sameColour(find(t, "0 marks")->colour, game::colText));
  ASSERT_TRUE(has(t, "1"));
  EXPECT_TRUE(sameColour(find(t, "1")->colour, game::colOnLight));
  // The badge's accent square sits on the corner.
  bool square = false;
  // Any one rectangle that matches passes: it starts 9 px left of and above the summary's corner
  // at (1108, 175) and is 18 px wide, so it straddles that corner.
  for (const game::Op& op : rec.ops)
    square |= op.kind == game::OpKind::Rect && op.r.x == 1108 - 9 && op.r.y == 175 - 9 && op.r.width == 18 &&
              sameColour(op.colour, game::colAccent);
  EXPECT_TRUE(square);

  // Once the offer is taken the badge is gone; after delivery the debt reads 1,850, and with no
  // debt left nothing at all is drawn in the accent colour.
  c.accept();
  rec.clear();
  game::drawAccountSummary(p, 1280, c);
  EXPECT_FALSE(has(textsOf(rec), "1"));
  c.deliver({50, 0, 0});
  rec.clear();
  game::drawAccountSummary(p, 1280, c);
  EXPECT_TRUE(has(textsOf(rec), "1,850 marks"));
  c.debt = 0;
  rec.clear();
  game::drawAccountSummary(p, 1280, c);
  EXPECT_TRUE(sameColour(find(textsOf(rec), "0 marks")->colour, game::colText));
  for (const written& w : textsOf(rec)) EXPECT_FALSE(sameColour(w.colour, game::colAccent)) << w.text;
}

// The threshold is 100 m across the ground from the delivery point at x 50: 150 is exactly 100 m
// and still counts as carrying, while 150.01 switches to the directions. Driving overrides
// distance entirely.
TEST(ContractForms, TheNoticeLineFollowsDrivingAndDistance) {
  game::contracts c = atOrigin();  // delivery at (50, 0, 0)
  EXPECT_STREQ(game::noticeLine(c, {150, 0, 0}, false), "Carrying: sealed arrival filing");
  EXPECT_STREQ(game::noticeLine(c, {150, 500, 0}, false), "Carrying: sealed arrival filing");  // horizontal
  EXPECT_STREQ(game::noticeLine(c, {150.01f, 0, 0}, false), "Follow the caravan road west to Ravuvido.");
  EXPECT_STREQ(game::noticeLine(c, {50, 0, 0}, true), "Park outside the Hull; deliver on foot.");
  EXPECT_STREQ(game::noticeLine(c, {9000, 0, 0}, true), "Park outside the Hull; deliver on foot.");
}

TEST(ContractForms, TheOfferFormWritesItsTermsAndChoices) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  const game::layout l = game::layoutFor(screen::offerScreen, 1280, 720, 1);
  // A panel starting at x 370 in a 1280 px window is 540 px wide if centred, which is the width
  // the column arithmetic below assumes.
  EXPECT_EQ(l.panel.x, 370);
  EXPECT_EQ(l.panel.y, 70);
  game::drawForm(p, l, screen::offerScreen, 1);
  const auto t = textsOf(rec);
  for (const char* want :
       {"THE EXCHANGE  •  CONTRACT FOR FILING", "PAD-001", "First filing",
        "Day labour • posted at Patience arrivals, the Pads",
        "“Welcome. Your passage is on my books: 2,000 marks.",
        "Deliver this filing, and I will credit the first 150.”", "The work", "Pay", "150 marks off the debt",
        "Bond", "Deadline", "Penalty on default", "None", "Poster", "Y. Quennet", "Licence: Unlisted and up",
        "Accept contract", "Leave it for now"})
    EXPECT_TRUE(has(t, want)) << want;
  // The fields stand in two columns and two rows under the header.
  const game::Op* pay = nullptr;
  const game::Op* penalty = nullptr;
  for (const game::Op& op : rec.ops) {
    if (op.kind != game::OpKind::Text) continue;
    if (rec.textOf(op) == "Pay") pay = &op;
    if (rec.textOf(op) == "Penalty on default") penalty = &op;
  }
  ASSERT_TRUE(pay && penalty);
  // (540 - 56 - 16) / 2 = 234, and adding the 16 gives 250 px between the left edges of the two
  // columns.
  const float col = (540 - 56 - 16) / 2.0f;
  EXPECT_NEAR(penalty->pos.x - pay->pos.x, col + 16, 1);
  // "Penalty on default" stands at least 40 px below "Pay", so it is in the second row, not the
  // first.
  EXPECT_GT(penalty->pos.y, pay->pos.y + 40);
}

// ---- The ledger ---------------------------------------------------------------------------------

TEST(Ledger, ReceiptWindowAndCountText) {
  struct Case {
    int n, offset, first, shown;
    const char* count;
  };
  // At most four receipts are shown. Up to four, the count reads "N receipts" ("1 receipt" for
  // one); beyond four it reads the shown range, one-based, of the total: 6 receipts at offset 10
  // clamp to a first index of 2 and read "3-6 of 6".
  for (const Case k :
       {Case{0, 0, 0, 0, "0 receipts"}, Case{1, 0, 0, 1, "1 receipt"}, Case{4, 0, 0, 4, "4 receipts"},
        Case{4, 3, 0, 4, "4 receipts"}, Case{5, 0, 0, 4, "1-4 of 5"}, Case{5, 1, 1, 4, "2-5 of 5"},
        Case{6, 10, 2, 4, "3-6 of 6"}, Case{6, -1, 0, 4, "1-4 of 6"}}) {
    // first is the zero-based index where the window starts and shown is how many rows it holds.
    const game::receiptWindow w = game::receiptsShown(k.n, k.offset);
    EXPECT_EQ(w.first, k.first) << k.n << "@" << k.offset;
    EXPECT_EQ(w.shown, k.shown) << k.n << "@" << k.offset;
    EXPECT_EQ(game::receiptCount(k.n, k.offset), k.count);
  }
}

// Paints the ledger of `c` at scale 1 in a 1280 × 720 window (its own scale then is 720 / 712 ≥ 1).
std::vector<written> ledgerTexts(const game::contracts& c, int offset, game::Recorder& rec,
                                 game::uiFonts& fonts) {
  // The recorder is cleared on every call, so the texts returned belong to this one painting only.
  rec.clear();
  const game::layout l = game::layoutFor(screen::ledgerScreen, 1280, 720, 1);
  // The painter takes the layout's own scale l.sc rather than 1, so the journal is drawn at the
  // scale the layout chose.
  game::drawContractJournal(game::painter{&fonts, l.sc, 1, &rec}, l, c, 0, offset);
  return textsOf(rec);
}

TEST(Ledger, TheJournalShowsEachStateOfTheContract) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::contracts c = atOrigin();
  // Before acceptance the waiting offer appears as one notice, pointing the reader at the
  // terminal.
  auto t = ledgerTexts(c, 0, rec, fonts);
  for (const char* want :
       {"PERSONAL LEDGER • UNLISTED", "Account book", "ACCOUNT TOTALS • MARKS", "2,000", "1 notice",
        "Arrivals terminal", "The Pads", "Visit the terminal to read the terms and accept.",
        "No ongoing contract", "0 / 1 active", "0 receipts", "No completed contracts yet.",
        "All amounts in marks", "Back"})
    EXPECT_TRUE(has(t, want)) << want;
  EXPECT_FALSE(has(t, "No contract notifications."));

  // After acceptance the notice count drops to zero and the contract shows as one of one active.
  c.accept();
  t = ledgerTexts(c, 0, rec, fonts);
  for (const char* want :
       {"0 notices", "No contract notifications.", "1 / 1 active", "First filing", "PAD-001 • Ysolde Quennet",
        "Hand over the sealed arrival filing at the Exchange counter.",
        "Pay: 150 marks to debt • E to hand over"})
    EXPECT_TRUE(has(t, want)) << want;
  EXPECT_FALSE(has(t, "Visit the terminal to read the terms and accept."));

  // After delivery the 150 repaid is in credit colour and the 1,850 still owed in debit colour.
  c.deliver({50, 0, 0});
  t = ledgerTexts(c, 0, rec, fonts);
  EXPECT_TRUE(has(t, "1 receipt"));
  EXPECT_TRUE(has(t, "Delivered"));
  EXPECT_TRUE(sameColour(find(t, "150")->colour, game::ledgerCredit));
  EXPECT_TRUE(sameColour(find(t, "1,850")->colour, game::ledgerDebit));

  // A debt above the passage shows nothing repaid, never a negative amount.
  c.debt = 2500;
  // Repaid is the 2000 passage minus the current debt, floored at zero: 2000 - 2500 would be -500
  // and is written as 0.
  t = ledgerTexts(c, 0, rec, fonts);
  EXPECT_TRUE(has(t, "0"));
  for (const written& w : t) EXPECT_NE(w.text, "-500");
}

TEST(Ledger, ScrolledReceiptsShowTheirWindowAndTheTotalOfAll) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::contracts c = atOrigin();
  c.state = contractState::delivered;
  // The last number, 10 + i, is the one the totals sum: 10 + 11 + 12 + 13 + 14 + 15 = 75, whereas
  // the 100 column would give 600.
  for (int i = 0; i < 6; ++i)
    c.completed.push_back({"R-" + std::to_string(i), "Job " + std::to_string(i), "Payer", "", 100, 10 + i});
  // Offset 10 clamps to 2. The rows are listed newest first (R-5 down to R-0), so the window
  // starting at index 2 holds R-3 down to R-0.
  auto t = ledgerTexts(c, 10, rec, fonts);
  EXPECT_TRUE(has(t, "3-6 of 6"));
  EXPECT_TRUE(has(t, "75"));  // 10 + 11 + ... + 15: every receipt, not only those shown
  EXPECT_TRUE(has(t, "All amounts in marks • Scroll receipts to browse"));
  // Newest first from the window's start: R-3 down to R-0.
  std::vector<std::string> refs;
  for (const written& w : t)
    if (w.text.rfind("R-", 0) == 0) refs.push_back(w.text);
  EXPECT_EQ(refs, (std::vector<std::string>{"R-3", "R-2", "R-1", "R-0"}));
  t = ledgerTexts(c, 0, rec, fonts);
  refs.clear();
  for (const written& w : t)
    if (w.text.rfind("R-", 0) == 0) refs.push_back(w.text);
  EXPECT_EQ(refs, (std::vector<std::string>{"R-5", "R-4", "R-3", "R-2"}));

  // Shrinking to four drops the newest two receipts; with everything fitting, the footer loses its
  // scrolling hint.
  c.completed.resize(4);
  t = ledgerTexts(c, 0, rec, fonts);
  EXPECT_TRUE(has(t, "4 receipts"));
  EXPECT_TRUE(has(t, "All amounts in marks"));
  // The fifth receipt is a copy of the first, so a duplicate is enough to make the list overflow
  // and bring back the range text and the hint.
  c.completed.resize(5, c.completed[0]);
  t = ledgerTexts(c, 0, rec, fonts);
  EXPECT_TRUE(has(t, "1-4 of 5"));
  EXPECT_TRUE(has(t, "All amounts in marks • Scroll receipts to browse"));
}

TEST(Ledger, TablesLeaveMissingCellsBlankAndSayWhenEmpty) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  const game::ledgerColumn cols[] = {{"A", 0.5f, game::align::left}, {"B", 0.5f, game::align::right}};
  // One row holding a single cell, with an empty second string and a default colour, for a table
  // of two columns.
  const std::vector<std::vector<game::ledgerCell>> rows = {{{"only a", "", {}}}};
  // The last argument is the text written only when there are no rows at all.
  game::ledgerTable(p, {0, 0, 400, 200}, cols, rows, {}, "nothing");
  auto t = textsOf(rec);
  EXPECT_EQ(t.size(), 3u);                                              // two headers and the one cell
  EXPECT_TRUE(sameColour(find(t, "only a")->colour, game::ledgerInk));  // transparent ink: ledger ink
  EXPECT_FALSE(has(t, "nothing"));

  rec.clear();
  game::ledgerTable(p, {0, 0, 400, 200}, cols, {}, {}, "nothing");
  t = textsOf(rec);
  ASSERT_TRUE(has(t, "nothing"));
  // The empty-table text is drawn in the muted ledger colour.
  EXPECT_TRUE(sameColour(find(t, "nothing")->colour, game::ledgerMuted));
}

// Every contract form, the summary, the notice, the journal and an injury notice are painted into
// one recorder, so the whole set of strings they draw is checked at once.
TEST(Ledger, EveryGlyphTheContractFormsDrawIsInItsFace) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  game::contracts c = atOrigin();
  game::drawForm(p, game::layoutFor(screen::offerScreen, 1280, 720, 1), screen::offerScreen, 0);
  game::drawAccountSummary(p, 1280, c);
  c.accept();
  game::drawContractNotice(p, c, {}, false);
  const game::layout l = game::layoutFor(screen::ledgerScreen, 1280, 720, 1);
  game::drawContractJournal(p, l, c, 0, 0);
  character::Health h{character::LifeState::Critical, 20, {}};
  game::drawInjuryNotice(p, 1280, 720, h);
  int texts = 0;
  for (const game::Op& op : rec.ops) {
    if (op.kind != game::OpKind::Text) continue;
    ++texts;
    const std::string t(rec.textOf(op));
    // Each UTF-8 codepoint is decoded in turn, and i moves on by the number of bytes the decoder
    // consumed; n starts at 1 so a decoder that leaves it untouched still advances.
    for (size_t i = 0; i < t.size();) {
      int n = 1;
      const int cp = rl::GetCodepoint(t.c_str() + i, &n);
      i += static_cast<size_t>(n);
      // A codepoint missing from the font maps to some other glyph, whose value then differs from
      // the codepoint being looked up.
      EXPECT_EQ(op.font->glyphs[static_cast<size_t>(rl::GetGlyphIndex(*op.font, cp))].value, cp)
          << "U+" << std::hex << cp << " in \"" << t << "\"";
    }
  }
  // More than 60 texts guards against the check passing with almost nothing drawn.
  EXPECT_GT(texts, 60);
}

// ---- The contract's systems on a small world ----------------------------------------------------

// One player on foot, the contract with its offer at the origin and its delivery at (50, 0, 0), a
// menu in play, the prompt and the vehicles' driving state, with the contract's systems.
struct ContractWorld {
  korrin::App app;
  korrin::Entity player;

  // The menu stack is emptied so no page is up and the player starts in play. The Update chain
  // runs clearPrompt, contractChoice and contractThings in that order, and offerContract runs
  // afterwards in PostUpdate.
  explicit ContractWorld(rl::Vector3 feet) {
    game::menu m = game::newMenu();
    m.stack.clear();
    app.InsertResource(atOrigin(), std::move(m), game::prompt{}, vehicle::Driving{}, character::Controls{},
                       game::uses{}, korrin::physics::Settings{});
    app.AddSystems(korrin::Update,
                   korrin::Chain(korrin::Fn2<game::clearPrompt>(), korrin::Fn2<game::contractChoice>(),
                                 korrin::Fn3<game::contractThings>()));
    app.AddSystems(korrin::PostUpdate, korrin::Fn3<game::offerContract>());
    korrin::physics::CharacterController cc;
    cc.Height = 1.8f;
    cc.Grounded = true;
    // The transform sits 0.9 m above the given feet, which is half the controller's 1.8 m height,
    // so `feet` names the soles and the transform the body's centre.
    player = app.World.SpawnWith(character::Intent{},
                                 korrin::transform::FromTranslation(feet + rl::Vector3{0, 0.9f, 0}), cc,
                                 character::Traversal{}, character::Player{});
  }
  // One frame of 16,666,667 ns, about 1/60 s.
  void step() { app.Tick(std::chrono::nanoseconds(16'666'667)); }
  // Sets the act the characters' input would set when the interact key is pressed.
  void press() { app.World.Get<character::Intent>(player).Act = character::Anim::Interact; }
  game::contracts& deal() { return *app.World.Resource<game::contracts>(); }
  game::menu& pages() { return *app.World.Resource<game::menu>(); }
  const game::prompt& shown() { return *app.World.Resource<game::prompt>(); }
};

TEST(ContractSystems, KioskOfferAcceptCounterDeliveryAndTheLedgerStamped) {
  ContractWorld w({1.4f, 0, 0});
  // Standing exactly 1.4 m from the kiosk is within reach, so the prompt shows after a single
  // frame.
  w.step();
  EXPECT_EQ(w.shown().Key, "E");
  EXPECT_EQ(w.shown().Text, "Review Ysolde's contract");
  w.press();
  w.step();
  EXPECT_EQ(w.pages().screen(), screen::offerScreen);
  // Taking the press consumes it: the act drops back to Idle, the controls are disabled and
  // physics is paused under the offer form.
  EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Act, character::Anim::Idle);
  EXPECT_FALSE(w.app.World.Resource<character::Controls>()->Enabled);
  EXPECT_TRUE(w.app.World.Resource<korrin::physics::Settings>()->Paused);

  // "Accept contract": the flag is taken in the next Update.
  character::Wardrobe wardrobe;
  character::Outfit outfit;
  // press returns false, sets the accept flag and closes the form; the flag is taken by
  // contractChoice in the next Update.
  EXPECT_FALSE(w.pages().press(wardrobe, outfit));
  EXPECT_TRUE(w.pages().acceptContract);
  EXPECT_EQ(w.pages().screen(), screen::none);
  w.step();
  EXPECT_FALSE(w.pages().acceptContract);
  EXPECT_EQ(w.deal().state, contractState::ongoing);

  // Controls and physics are switched back on here by hand so the press at the counter can be
  // taken.
  w.app.World.Resource<character::Controls>()->Enabled = true;
  w.app.World.Resource<korrin::physics::Settings>()->Paused = false;
  // A centre at y 0.9 puts the feet at y 0, and z 1.4 places them exactly at the edge of the
  // counter's reach.
  w.app.World.Get<korrin::transform::Transform>(w.player).Translation = {50, 0.9f, 1.4f};
  w.step();
  EXPECT_EQ(w.shown().Text, "Hand over the sealed filing");
  w.press();
  w.step();
  // Delivery settles the contract, opens the ledger and stamps it "SETTLED" in the credit colour
  // for that ledger page.
  EXPECT_EQ(w.deal().state, contractState::delivered);
  EXPECT_EQ(w.deal().debt, 1850);
  EXPECT_EQ(w.pages().screen(), screen::ledgerScreen);
  ASSERT_TRUE(w.pages().stamp.has_value());
  EXPECT_EQ(w.pages().stamp->text, "SETTLED");
  EXPECT_TRUE(sameColour(w.pages().stamp->ink, game::ledgerCredit));
  EXPECT_EQ(w.pages().stamp->from, screen::ledgerScreen);
}

TEST(ContractSystems, OutOfReachAVehicleNearbyOrASeatLeaveThePressAlone) {
  {
    // 1.41 m is just out of reach: the Interact act is left in place rather than consumed, no
    // prompt appears and the controls stay on.
    ContractWorld w({1.41f, 0, 0});
    w.press();
    w.step();
    EXPECT_EQ(w.pages().screen(), screen::none);
    EXPECT_EQ(w.app.World.Get<character::Intent>(w.player).Act, character::Anim::Interact);
    EXPECT_EQ(w.shown().Key, "");
    EXPECT_TRUE(w.app.World.Resource<character::Controls>()->Enabled);
  }
  {
    ContractWorld w({0, 0, 0});
    // A drivable vehicle 4 m away is enough for the contract to leave both the press and the
    // prompt alone.
    w.app.World.SpawnWith(vehicle::Drivable{}, korrin::transform::FromXYZ(4, 0, 0));
    w.press();
    w.step();
    EXPECT_EQ(w.pages().screen(), screen::none);
    EXPECT_EQ(w.shown().Key, "");
  }
  {
    ContractWorld w({0, 0, 0});
    // Any sitting spot, even a default one, counts as seated.
    w.app.World.Resource<game::uses>()->sitting = game::placedSpot{};
    w.press();
    w.step();
    EXPECT_EQ(w.pages().screen(), screen::none);
    EXPECT_EQ(w.shown().Key, "");
  }
  {
    // Working at a spot: the press and the prompt belong to the work.
    ContractWorld w({0, 0, 0});
    w.app.World.Get<character::Intent>(w.player).Hold = character::Anim::Fix;
    w.press();
    w.step();
    EXPECT_EQ(w.pages().screen(), screen::none);
    EXPECT_EQ(w.shown().Key, "");
  }
  {
    // The vehicles' prompt of this frame wins over the contract's.
    ContractWorld w({0, 0, 0});
    w.app.AddSystems(korrin::Update, korrin::Fn1([](korrin::Res<game::prompt>* p) {
                       p->Get()->Key = "R";
                       p->Get()->Text = "Hold to right the buggy";
                     }));
    w.step();
    EXPECT_EQ(w.shown().Text, "Hold to right the buggy");
  }
  {
    // Controls off (a page just closed in this frame, say): no offer form from the press.
    ContractWorld w({0, 0, 0});
    // Controls are switched off before the press is given.
    w.app.World.Resource<character::Controls>()->Enabled = false;
    w.press();
    w.step();
    EXPECT_EQ(w.pages().screen(), screen::none);
  }
}

// ---- Injuries -----------------------------------------------------------------------------------

TEST(Injury, TextsForEachStateAndTheImpactSpeed) {
  EXPECT_STREQ(game::injuryTitle(character::LifeState::Critical), "Critical condition");
  EXPECT_STREQ(game::injuryTitle(character::LifeState::Dead), "Dead");
  EXPECT_STREQ(game::injuryAction(character::LifeState::Critical), "Emergency recovery at the Pads");
  EXPECT_STREQ(game::injuryAction(character::LifeState::Dead), "Respawn at the Pads");
  // Speeds are given in m/s: 20 × 3.6 = 72 km/h, and 2.9 × 3.6 = 10.44 is written as 10.
  EXPECT_EQ(game::injuryDetail(20), "Vehicle impact · 72 km/h");
  EXPECT_EQ(game::injuryDetail(2.9f), "Vehicle impact · 10 km/h");

  game::uiFonts fonts;
  game::Recorder rec;
  const rl::Rectangle r = game::drawInjuryNotice(game::painter{&fonts, 1, 1, &rec}, 1280, 720,
                                                 {character::LifeState::Dead, 20, {}});
  // (1280 - 380) / 2 = 450 centres the notice, and 720 × 0.3 = 216.
  EXPECT_EQ(r.x, 450);        // centred
  EXPECT_FLOAT_EQ(r.y, 216);  // 30 % of the height
  EXPECT_EQ(r.width, 380);
  EXPECT_EQ(r.height, 116);
  const auto t = textsOf(rec);
  EXPECT_TRUE(has(t, "Dead") && has(t, "R") && has(t, "Respawn at the Pads"));
}

// A knocked-down player (health `state`), a camera 3 m behind it, the key input with R just pressed
// and a system after the recovery that records the keys the characters' input would see.
struct InjuryWorld {
  korrin::App app;
  korrin::Entity player, camera;
  // sawPressed starts at -1, so a value of 0 afterwards shows the watching system really ran.
  bool sawR = false;
  int sawPressed = -1;

  // recoverPlayer runs before the characters' input set and the watcher after it, so the watcher
  // sees the keys as the characters' input would. The camera stands (0, 2, 3) from the player's
  // (100, 3, 200).
  explicit InjuryWorld(character::LifeState state) {
    game::menu m = game::newMenu();
    m.stack.clear();
    auto keys = korrin::input::NewButtonInput<korrin::input::Key>();
    keys.Press(korrin::input::Key(rl::KEY_R));
    // W is pressed as well, so a count of 0 shows every press of the frame is withheld, not only
    // R.
    keys.Press(korrin::input::Key(rl::KEY_W));
    app.InsertResource(std::move(m), std::move(keys), korrin::physics::Settings{});
    // The recovery alone: the notice needs a real window.
    app.AddSystems(korrin::Update,
                   korrin::Fn5<game::recoverPlayer>().Before(korrin::SystemSet(character::Input)));
    app.AddSystems(korrin::Update,
                   korrin::Fn1([this](korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* k) {
                     sawR = k->Get()->JustPressed(rl::KEY_R);
                     sawPressed = static_cast<int>(k->Get()->justPressed.size());
                   }).After(korrin::SystemSet(character::Input)));
    // The input set is configured so the Before and After orderings above have a set to refer to.
    app.ConfigureSets(korrin::Update, korrin::SystemSet(character::Input));
    player = app.World.SpawnWith(character::Health{state, 9, {}}, korrin::transform::FromXYZ(100, 3, 200),
                                 character::Player{});
    camera = app.World.SpawnWith(korrin::render::Camera3d{}, korrin::transform::FromXYZ(100, 5, 203));
  }
  void step() { app.Tick(std::chrono::nanoseconds(16'666'667)); }
  rl::Vector3 at(korrin::Entity e) { return app.World.Get<korrin::transform::Transform>(e).Translation; }
};

TEST(Injury, RStandsTheDownedPlayerUpAtThePadsCarryingTheCamera) {
  // The Critical and Dead states must both recover the same way.
  for (character::LifeState s : {character::LifeState::Critical, character::LifeState::Dead}) {
    InjuryWorld w(s);
    w.step();
    EXPECT_EQ(w.app.World.Get<character::Health>(w.player).State, character::LifeState::Healthy);
    // The recovered feet are 5 cm above the arrival point, and the transform stands 0.9 m above
    // them.
    const rl::Vector3 feet = game::arrival + rl::Vector3{0, 0.05f, 0};
    expectNear(w.at(w.player), feet + rl::Vector3{0, 0.9f, 0});
    // A character controller is added on recovery, which the downed body did not have.
    EXPECT_TRUE(w.app.World.Has<korrin::physics::CharacterController>(w.player));
    // The camera keeps its offset to the body's centre: (0, 2, 3) from (100, 3, 200).
    expectNear(w.at(w.camera), feet + rl::Vector3{0, 0.9f, 0} + rl::Vector3{0, 2, 3}, 1e-3f);
    EXPECT_FALSE(w.sawR);
    EXPECT_EQ(w.sawPressed, 0);  // no key press of this frame reaches the characters
  }
}

TEST(Injury, RDoesNothingUprightUnderAPageOrWhilePaused) {
  {
    InjuryWorld w(character::LifeState::Healthy);
    // Upright, R is not taken: the player stays where it was and the press reaches the watcher.
    w.step();
    expectNear(w.at(w.player), {100, 3, 200});
    EXPECT_TRUE(w.sawR);  // the press is left to the characters' input
  }
  {
    InjuryWorld w(character::LifeState::Critical);
    // Under a page the downed player stays downed and the camera is not carried.
    w.app.World.Resource<game::menu>()->open(screen::pauseScreen);
    w.step();
    EXPECT_EQ(w.app.World.Get<character::Health>(w.player).State, character::LifeState::Critical);
    expectNear(w.at(w.camera), {100, 5, 203});
  }
  {
    InjuryWorld w(character::LifeState::Critical);
    // With physics paused R does nothing either.
    w.app.World.Resource<korrin::physics::Settings>()->Paused = true;
    w.step();
    EXPECT_EQ(w.app.World.Get<character::Health>(w.player).State, character::LifeState::Critical);
  }
}

// A player knocked down about 400 m west of the Pads, the play camera settled on it by its own
// systems, and a floor at the Pads; the recovery and the camera run in the game's order.
struct FarRecovery {
  korrin::App app;
  korrin::Entity player, camera;

  FarRecovery() {
    namespace tf = korrin::transform;
    // The transform and physics plugins are real here, so the floor below is a collider the
    // recovered body can stand on.
    app.AddPlugins(tf::Plugin{}, korrin::physics::Plugin{});
    game::menu m = game::newMenu();
    m.stack.clear();
    app.InsertResource(std::move(m), korrin::input::NewButtonInput<korrin::input::Key>(), game::orbit{},
                       game::lookedAt{}, character::View{}, vehicle::Driving{});
    // 400 m west of the arrival point and 6 m to its south, far enough that a look point left
    // behind would be obvious.
    const float x = game::arrival.x - 400, z = game::arrival.z + 6;
    // Lying on the ground: the downed body's root sits low, as a ragdoll's does.
    player = app.World.SpawnWith(character::Health{character::LifeState::Critical, 12, {}},
                                 tf::FromXYZ(x, game::walkHeight(x, z) + 0.25f, z),
                                 character::MotionSamples{}, character::Intent{}, character::Player{});
    camera =
        app.World.SpawnWith(korrin::render::Camera3d{}, tf::FromXYZ(x, game::walkHeight(x, z) + 3, z + 5));
    const rl::Vector3 pads = game::recoveryFeet();
    // The floor is 1 m thick with its centre 0.5 m below the walk height at the Pads, so its top
    // lies at that walk height.
    app.World.SpawnWith(tf::FromXYZ(pads.x, game::walkHeight(pads.x, pads.z) - 0.5f, pads.z),
                        korrin::physics::Static, korrin::physics::Cuboid(40, 1, 40));
    // Chained in the game's order: recovery first, then the camera steering, the driving steering
    // and the follow that smooths the look point.
    app.AddSystems(korrin::Update,
                   korrin::Chain(korrin::Fn5<game::recoverPlayer>(), korrin::Fn8<game::steerCamera>(),
                                 korrin::Fn4<game::steerDriving>(), korrin::Fn8<game::follow>()));
  }
  // Clearing the key input after each tick keeps an R press put in before one step from being seen
  // again in the steps that follow.
  void step() {
    app.Tick(std::chrono::nanoseconds(16'666'667));
    app.World.Resource<korrin::input::ButtonInput<korrin::input::Key>>()->Clear();
  }
  rl::Vector3 at(korrin::Entity e) { return app.World.Get<korrin::transform::Transform>(e).Translation; }
  // The camera relative to the point it orbits, 0.7 m above the player's root.
  rl::Vector3 offset() { return at(camera) - (at(player) + game::orbitLook); }
  // The point the camera currently looks at, as smoothed by follow.
  rl::Vector3 target() { return app.World.Resource<game::lookedAt>()->at; }
};

// The recovery carries the look point `follow` smooths along with the camera: left behind, it
// would have the camera look back at a point hundreds of metres away for the next frames, the
// spring arm sweeping towards it and pulling the camera in before it flew back to the player.
TEST(Injury, FarFromThePadsTheCameraKeepsItsDistanceAndBearingThroughTheRecovery) {
  FarRecovery w;
  // 120 frames, about two seconds, let the camera settle at the orbit distance behind the body.
  for (int i = 0; i < 120; ++i) w.step();  // the camera settles behind the body lying there
  const rl::Vector3 before = w.offset();
  ASSERT_NEAR(rl::Vector3Length(before), game::orbitDistance, 0.05f);
  // The bearing is the horizontal angle of the camera around the look point, measured from +z
  // towards +x.
  const float bearing = std::atan2(before.x, before.z);

  w.app.World.Resource<korrin::input::ButtonInput<korrin::input::Key>>()->Press(
      korrin::input::Key(rl::KEY_R));
  // For each of the next 60 frames the player must already be recovered within 2 m of the Pads,
  // with the camera's distance within 0.1 m, its bearing within 0.02 rad, its look point within
  // 0.1 m of the player's and the camera kept more than 4 m from that point.
  for (int i = 1; i <= 60; ++i) {
    w.step();
    ASSERT_EQ(w.app.World.Get<character::Health>(w.player).State, character::LifeState::Healthy);
    ASSERT_LT(rl::Vector3Distance(w.at(w.player), game::recoveryFeet()), 2) << "frame " << i;
    const rl::Vector3 now = w.offset();
    EXPECT_NEAR(rl::Vector3Length(now), rl::Vector3Length(before), 0.1f) << "frame " << i;
    EXPECT_NEAR(std::atan2(now.x, now.z), bearing, 0.02f) << "frame " << i;
    const rl::Vector3 look = w.at(w.player) + game::orbitLook;
    EXPECT_LT(rl::Vector3Distance(w.target(), look), 0.1f) << "frame " << i << ": the camera looks away";
    EXPECT_GT(rl::Vector3Distance(w.at(w.camera), w.target()), 4) << "frame " << i;
  }
}

}  // namespace
