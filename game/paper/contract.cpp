// The delivery contract: its places in the layout, prompts, acceptance and delivery.
#include "game/paper/contract.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "game/env/placement.h"

namespace game {

const contractRecord& firstContract() {
  // The record is built once on the first call, and the returned reference stays valid for the
  // program's life; `debtCredit` starts at 0.
  static const contractRecord c{"PAD-001",
                                "First filing",
                                "Ysolde Quennet",
                                "Hand over the sealed arrival filing at the Exchange counter.",
                                150,
                                0};
  return c;
}

std::string contracts::prompt(rl::Vector3 at) const {
  // The reach test here includes the boundary (<=), matching `deliver`, which fails only beyond
  // reach; distances are in 3D, so height counts.
  if (state == contractState::none && rl::Vector3Distance(at, offer) <= contractReach)
    return "Review Ysolde's contract";
  if (state == contractState::ongoing && rl::Vector3Distance(at, delivery) <= contractReach)
    return "Hand over the sealed filing";
  return "";
}

bool contracts::deliver(rl::Vector3 at) {
  if (state != contractState::ongoing || !ongoing || rl::Vector3Distance(at, delivery) > contractReach)
    return false;
  state = contractState::delivered;
  // Credit is capped at the remaining debt. With debt 100 and pay 150, the credit is 100 and the
  // debt becomes 0.
  const int credit = std::min(ongoing->pay, debt);
  debt -= credit;
  // The receipt is a copy carrying the actual credit, taken before `ongoing` is cleared.
  contractRecord receipt = *ongoing;
  receipt.debtCredit = credit;
  completed.push_back(std::move(receipt));
  ongoing.reset();
  return true;
}

bool contracts::accept() {
  // A delivered contract never returns to `none`, so it can be accepted only once.
  if (state != contractState::none || ongoing) return false;
  state = contractState::ongoing;
  ongoing = firstContract();
  return true;
}

korrin::Result<rl::Vector3> findPlace(const world::Kit& kit, std::span<const world::Placement> placements,
                                      const char* piece, rl::Vector3 near, float front) {
  const world::Placement* kept = nullptr;
  float best = 0;
  for (const world::Placement& p : placements) {
    if (p.Piece != piece) continue;
    // Distance ignores height. Strict `<` in the best test keeps the first of equal candidates,
    // and `!(d < ...)` also rejects a NaN distance.
    const float d = std::hypot(p.At[0] - near.x, p.At[2] - near.z);
    if (!(d < contractSearch)) continue;
    if (kept == nullptr || d < best) kept = &p, best = d;
  }
  if (kept == nullptr)
    return korrin::Fail(
        korrin::Errorf("first contract: no {} near {{{} {} {}}}", piece, near.x, near.y, near.z));
  // `front` is rotated by the placement's turns, so "in front" follows the piece's facing; the
  // height is what the piece stands on, plus its own y.
  const rl::Vector3 ahead = rl::Vector3RotateByQuaternion({0, 0, front}, world::turnOf(kept->Turns));
  return rl::Vector3{kept->At[0], standOn(kit, *kept) + kept->At[1], kept->At[2]} + ahead;
}

korrin::Result<contracts> newContracts(const world::Kit& kit, std::span<const world::Placement> placements) {
  auto offer = findPlace(kit, placements, kioskPiece, arrival, contractFront);
  // The kiosk is looked up first, and its error returns before the counter is searched.
  if (!offer) return korrin::Fail(offer.error());
  auto delivery = findPlace(kit, placements, counterPiece, counterNear, contractFront);
  if (!delivery) return korrin::Fail(delivery.error());
  contracts c;
  c.offer = *offer;
  c.delivery = *delivery;
  return c;
}

void chooseContract(menu& m, contracts* c) {
  if (c == nullptr) {
    m.acceptContract = false;
    return;
  }
  if (m.acceptContract) c->accept();
  if (m.screen() == screen::ledgerScreen) {
    // The last usable offset is receipts minus 4, floored at 0. Six receipts allow 0..2, and three
    // allow only 0.
    const int last = std::max(0, static_cast<int>(c->completed.size()) - 4);
    m.top().receipt = std::clamp(m.top().receipt, 0, last);
  }
  m.acceptContract = false;
}

std::string marks(int n) {
  // Negative amounts are always below 1000, so -1500 is written plainly as "-1500".
  if (n < 1000) return std::to_string(n);
  return fmt::format("{},{:03d}", n / 1000, n % 1000);
}

}  // namespace game
