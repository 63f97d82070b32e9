/*
 * Collects the usable spots of every placed piece into a map of 8 m grid cells, finds the nearest
 * one in reach of the player's feet, and runs the seat's timing and the interact prompt. The plain
 * functions (newUses, near, seatStep, usePrompt, byVehicle) work on plain data, and the two
 * systems feed them from queries and resources. useThings runs first each frame: it steps the seat
 * or applies a press, and records `sitting`, `face` and `rings` in the shared `uses` resource.
 * offerUse then turns the body to `face` and clears it. It fills the prompt only if the prompt is
 * still empty.
 */
#include "game/uses.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "character/seats.h"
#include "korrin/platform/math.h"

namespace game {

namespace {

// Uses floor rather than truncation, so negative coordinates get cells of their own. For example,
// x = -0.5 gives cell -1, not 0, and (10, y, -3) gives (1, -1).
std::pair<int, int> cellOf(rl::Vector3 p) {
  return {int(std::floor(p.x / useCell)), int(std::floor(p.z / useCell))};
}

// Rotates about +Y by `yaw` radians; a yaw of 0 leaves `v` unchanged.
rl::Vector3 turnedBy(rl::Vector3 v, float yaw) {
  return rl::Vector3RotateByQuaternion(v, rl::QuaternionFromAxisAngle({0, 1, 0}, yaw));
}

}  // namespace

uses newUses(std::span<const spotPlacement> placed) {
  uses u;
  const auto& table = useSpots();
  for (const spotPlacement& p : placed) {
    auto row = table.find(p.piece);
    // Pieces missing from the table add no spots.
    if (row == table.end()) continue;
    // Converts quarter turns to radians, so turns = 3 gives 3π/2.
    const float turn = float(p.turns) * rl::PI / 2;
    for (const useSpot& s : row->second) {
      // The spot's offset turns with the piece before it is added to the placement point, and its
      // facing gets the same turn. For example, an offset of (0, 0, 1) on a piece turned once
      // lands at the placement plus (1, 0, 0).
      placedSpot ps{p.piece, s.kind, p.at + turnedBy(s.at, turn), s.facing + turn};
      // The cell comes from the spot's world position, so a spot can fall in a different cell from
      // its piece's origin.
      u.cells[cellOf(ps.at)].push_back(std::move(ps));
    }
  }
  return u;
}

std::pair<placedSpot, bool> uses::near(rl::Vector3 feet) const {
  // Starting from the reach means only spots strictly closer than 1.4 m can be found.
  float best = useReach;
  const placedSpot* found = nullptr;
  const auto [ci, cj] = cellOf(feet);
  for (int di = -1; di <= 1; ++di) {
    for (int dj = -1; dj <= 1; ++dj) {
      auto cell = cells.find({ci + di, cj + dj});
      if (cell == cells.end()) continue;
      for (const placedSpot& s : cell->second) {
        rl::Vector3 test = s.at;
        // A seat is measured from the point in front of it along its facing, which is where the
        // player stands. The returned spot keeps the seat's own position.
        if (s.kind == useKind::useSit) test = test + turnedBy({0, 0, seatApproach}, s.facing);
        const float dy = test.y - feet.y;
        // For example, with feet at y = 0, a spot at y = 1.0 is skipped because it is above 0.9.
        if (dy < useBelow || dy > useAbove) continue;
        const float d = std::hypot(test.x - feet.x, test.z - feet.z);
        // The strict comparison keeps the first spot on ties, in cell-scan order and then layout
        // order.
        if (d < best) {
          best = d;
          found = &s;
        }
      }
    }
  }
  // When nothing is in reach, the result is a default spot paired with false.
  if (found == nullptr) return {placedSpot{}, false};
  return {*found, true};
}

rl::Vector3 standUpAt(const placedSpot& s) { return s.at + turnedBy({0, 0, standUpOffset}, s.facing); }

bool byVehicle(std::span<const parkedVehicle> cars, rl::Vector3 feet) {
  for (const parkedVehicle& c : cars) {
    if (!c.driven && rl::Vector3Distance(c.at, feet) < vehicleReach) return true;
  }
  return false;
}

// The get-up countdown is checked first, then the sitting-down phase. `since` keeps growing the
// whole time.
seatFrame seatStep(uses& u, float dt, bool interact, bool moving) {
  seatFrame f;
  u.since += dt;
  if (u.gettingUp > 0) {
    u.gettingUp -= dt;
    f.anim = character::Anim::SitUp;
    // The stand fires only in the frame the countdown crosses zero. For example, 0.02 s left with
    // dt 0.016 leaves 0.004 and still SitUp; the next frame reaches -0.012 and stands.
    if (u.gettingUp <= 0 && u.sitting) {
      f.stand = true;
      f.standAt = standUpAt(*u.sitting);
      f.facing = u.sitting->facing;
      u.gettingUp = 0;
      u.sitting.reset();
    }
    return f;
  }
  // Presses and movement are ignored during the first 1.3 s.
  if (u.since < sitTime) {
    f.anim = character::Anim::SitDown;
    return f;
  }
  f.anim = character::Anim::Sitting;
  // This frame still shows Sitting; SitUp starts with the next frame.
  if (interact || moving) u.gettingUp = getUpTime;
  return f;
}

std::string_view offerText(useKind k) {
  switch (k) {
    case useKind::useSit:
      return "Sit down";
    case useKind::useRepair:
      return "Work on it";
    case useKind::useRing:
      return "Ring the bell";
  }
  // Returns an empty string for any value outside the three listed kinds.
  return "";
}

promptLine usePrompt(const uses& u, bool working, bool vehicleNear, rl::Vector3 feet) {
  if (u.sitting) {
    // No prompt is shown while sitting down or getting up.
    if (u.gettingUp <= 0 && u.since >= sitTime) return {"E", "Get up"};
    return {};
  }
  if (working) return {"Move", "Stop working"};
  // A nearby vehicle hides the spot offers and leaves the prompt to the vehicle.
  if (vehicleNear) return {};
  auto [s, found] = u.near(feet);
  if (!found) return {};
  return {"E", std::string(offerText(s.kind))};
}

}  // namespace game

namespace game {

void clearPrompt(korrin::Res<prompt>* p, korrin::Res<korrin::Time>* time) {
  prompt* pr = p->TryGet();
  if (pr == nullptr) return;
  pr->Key.clear();
  pr->Text.clear();
  // The note counts down only while it is positive, so it can end up to one frame below zero.
  if (pr->noteLeft > 0) pr->noteLeft -= time->Get()->DeltaSecs();
}

namespace {

bool drives(korrin::Res<vehicle::Driving>* driving) {
  const vehicle::Driving* d = driving->TryGet();
  return d != nullptr && d->Active();
}

}  // namespace

bool byVehicle(useVehicles& cars, rl::Vector3 feet) {
  std::vector<parkedVehicle> near;
  cars.Each([&](korrin::Entity, const vehicle::Drivable* d, const korrin::transform::Transform* tr) {
    // A vehicle counts as driven when its Driver is not the zero entity.
    near.push_back({tr->Translation, !d->Driver.IsZero()});
  });
  return byVehicle(near, feet);
}

void useThings(usePlayers* players, seatedPlayers* seated, useVehicles* cars, korrin::Res<uses>* spots,
               korrin::Res<character::Controls>* controls, korrin::Res<vehicle::Driving>* driving,
               korrin::Res<korrin::Time>* time, korrin::Commands* cmd, korrin::EventWriter<bellRung>* bells,
               korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys) {
  uses* u = spots->TryGet();
  if (u == nullptr) return;
  // The presses of E at a bell from earlier frames ring before this frame's own; whatever returns
  // before ringing spends them.
  const int rings = std::exchange(u->rings, 0);
  if (const auto* c = controls->TryGet(); c != nullptr && !c->Enabled) return;
  if (drives(driving)) return;

  if (u->sitting) {
    korrin::Entity who;
    character::Seated* seat = nullptr;
    character::Intent* intent = nullptr;
    // If several entities match, the last one wins.
    seated->Each([&](korrin::Entity e, character::Seated* s, character::Intent* in) {
      who = e;
      seat = s;
      intent = in;
    });
    if (seat == nullptr || !seat->Seat.IsZero()) {
      // Gone, or taken to another seat (a vehicle's): the bench no longer holds the player.
      u->sitting.reset();
      u->gettingUp = 0;
      return;
    }
    // Once a frame is right: a second press a frame later meets the sitting down or the getting up
    // (over a second each, longer than any frame) and does nothing.
    const bool interact = intent->Act == character::Anim::Interact;
    const bool moving = intent->Move.x != 0 || intent->Move.z != 0;
    const seatFrame f = seatStep(*u, time->Get()->DeltaSecs(), interact, moving);
    seat->Anim = f.anim;
    if (f.stand) character::Stand(*cmd, who, f.standAt, f.facing);
    // Consumes the press so the character does not also act on it.
    intent->Act = character::Anim::Idle;
    return;
  }

  auto [player, intent, tr, cc, tv, ok] = players->Single();
  if (!ok || !cc->Grounded || tv->Mode != character::Anim::Idle) return;
  const bool pressed = intent->Act == character::Anim::Interact;
  // Bell presses carried over from earlier frames can ring without a new press this frame.
  if (!pressed && rings == 0) return;
  // The feet are the controller's centre lowered by half its height.
  const rl::Vector3 feet = tr->Translation - rl::Vector3{0, cc->Height / 2, 0};
  if (byVehicle(*cars, feet)) return;  // the vehicle takes the press
  auto [s, found] = u->near(feet);
  if (!found) return;  // the character's own interact applies
  // Carried presses only ring bells. Near a seat or work spot they do nothing and are dropped.
  if (!pressed && s.kind != useKind::useRing) return;
  intent->Act = character::Anim::Idle;
  // Sitting down and kneeling to work take one press: a second press a frame later meets the
  // sitting down (see above) or the work already held. Each press rings a bell.
  switch (s.kind) {
    case useKind::useSit: {
      u->sitting = s;
      u->since = 0;
      u->gettingUp = 0;
      character::Seated seat;
      seat.Pose.Translation = s.at;
      seat.Pose.Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, s.facing);
      seat.Pose.Scale = {1, 1, 1};
      seat.Anim = character::Anim::SitDown;
      character::Sit(*cmd, player, std::move(seat));
      break;
    }
    case useKind::useRepair:
      intent->Hold = character::Anim::Fix;
      u->face = s.facing;
      break;
    case useKind::useRing: {
      // Setting Interact again lets the character play its own interact for the ring.
      intent->Act = character::Anim::Interact;
      u->face = s.facing;
      bells->Send({s.at});
      const auto* k = keys->TryGet();
      // Counts this frame's E presses, at least one when pressed. For example, with no carried
      // presses and three presses this frame, rings becomes 2: one bell rings now and one in each
      // of the next two frames.
      const int own = pressed ? std::max(1, k != nullptr ? k->Presses(rl::KEY_E) : 1) : 0;
      u->rings = rings + own - 1;
      break;
    }
  }
}

void offerUse(usePlayers* players,
              korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Body>>* bodies,
              korrin::Hierarchy* family, useVehicles* cars, korrin::Res<uses>* spots,
              korrin::Res<character::Controls>* controls, korrin::Res<prompt>* shown,
              korrin::Res<vehicle::Driving>* driving) {
  uses* u = spots->TryGet();
  prompt* pr = shown->TryGet();
  if (u == nullptr || pr == nullptr) return;
  auto [player, intent, tr, cc, tv, ok] = players->Single();
  if (ok && u->face) {
    const rl::Quaternion turn = rl::QuaternionFromAxisAngle({0, 1, 0}, *u->face);
    // Only children that carry a Body take the turn.
    for (korrin::Entity child : family->Children(player)) {
      if (auto [t, isBody] = bodies->Get(child); isBody) t->Rotation = turn;
    }
    u->face.reset();
  }
  if (!pr->Key.empty()) return;
  if (const auto* c = controls->TryGet(); c != nullptr && !c->Enabled) return;
  if (drives(driving)) return;
  // While seated the player has no controller and so is not in `players`.
  if (!u->sitting && (!ok || !cc->Grounded)) return;
  // While seated the feet stay at zero; usePrompt does not read them then, because the seated case
  // returns first.
  const rl::Vector3 feet = ok ? tr->Translation - rl::Vector3{0, cc->Height / 2, 0} : rl::Vector3{};
  const bool vehicleNear = ok && !u->sitting && byVehicle(*cars, feet);
  // The player counts as working while their intent holds Fix.
  const promptLine line = usePrompt(*u, ok && intent->Hold == character::Anim::Fix, vehicleNear, feet);
  pr->Key = line.key;
  pr->Text = line.text;
}

}  // namespace game
