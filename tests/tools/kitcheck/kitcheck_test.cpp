// The kit check: a small town that keeps every rule, then one broken rule at a time, each giving
// exactly its own line; and a folder read from disk through the game's decoding and the rl loaders.
#include "tools/kitcheck/kitcheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/places/places.h"
#include "tests/korrin/testing.h"
#include "tests/world/glb.h"

namespace {

using kitcheck::Folder;
using world::Collider;
using world::Piece;
using world::Placement;

Collider unitBox(float w, float h, float d, float z = 0) {
  return Collider{{0, h / 2, z}, {w, h, d}, {0, 0, 0, 1}};
}

// Every piece made here shares one model path, so one entry in Folder::models covers them all. The
// default is a single unit box. The Fringe pieces pass an empty list and so block nothing.
Piece plain(std::string category = "The Hull", std::vector<Collider> colliders = {unitBox(1, 1, 1)}) {
  Piece p;
  p.Model = "world/thing.glb";
  p.Kind = "thing";
  p.Category = std::move(category);
  p.Colliders = std::move(colliders);
  return p;
}

// The handling name is also the suffix of the wheel piece name, so each vehicle needs a matching
// "wheel_<handling>" entry in the kit. The wheel centre height of 0.35 equals its radius, so the
// tyre just touches the ground. The headlamp at z = 1.9 lies ahead of the wheels' middle at z =
// 1.3.
Piece car(const std::string& handling, const std::string& pose) {
  Piece p = plain("Vehicles", {unitBox(2, 1.5f, 4)});
  p.Model = "world/car.glb";
  auto s = std::make_shared<vehicle::Spec>();
  s->Handling = handling;
  s->Chassis = {{{0, 0.8f, 0}, {1.8f, 0.8f, 3.6f}, {0, 0, 0, 1}}};
  vehicle::WheelSpec w;
  w.Piece = "wheel_" + handling;
  w.At = {0.8f, 0.35f, 1.3f};
  w.Radius = 0.35f;
  w.Width = 0.25f;
  w.Left = true;
  w.Steer = true;
  w.Drive = true;
  // The right wheel copies every field of the left one and then flips only x and the side mark.
  // The pair therefore lines up exactly, well within the 0.25 m partner tolerance the wheel cases
  // test.
  vehicle::WheelSpec right = w;
  right.At[0] = -0.8f;
  right.Left = false;
  s->Wheels = {w, right};
  s->Headlamps = {{{0.5f, 0.8f, 1.9f}, 0.06f}};
  vehicle::SeatSpec seat;
  seat.Pose = pose;
  seat.Exits = {{1.5f, 0, 0}};
  // Only a "ride" seat gets grips and pegs; "drive" and "inside" seats leave both empty.
  if (pose == "ride") seat.Grips = seat.Pegs = {{0.2f, 1, 0.5f}, {-0.2f, 1, 0.5f}};
  s->Seats = {seat};
  p.Vehicle = std::move(s);
  return p;
}

// A town that keeps every rule: every looked-up piece, floors over both floored rectangles, a
// placement at every map label, the sound sources, the kiosk and counter with clear fronts, and the
// five vehicles parked away from both.
Folder town() {
  Folder f;
  // These facts are shared by both model paths. A radius of 1 keeps every piece small enough to
  // merge; the "big" case later raises it to 8.5 to push every piece out of merging.
  kitcheck::ModelFacts fine;
  fine.meshes = 1;
  fine.vertices = 120;
  fine.largestMesh = 120;
  fine.radius = 1;
  fine.looks = {"o:palette"};
  f.models["world/thing.glb"] = fine;
  f.models["world/car.glb"] = fine;

  auto& k = f.kit.Pieces;
  // Each name here is a piece the check looks up by name, so erasing one gives a "kit: no piece"
  // line, as in the office_chair case.
  for (const char* name :
       {"rock_small",    "rock_large",      "dead_tree",       "quiver_tree",   "stone_bench",
        "waiting_bench", "stool",           "office_chair",    "cot",           "bunk_bed",
        "air_scrubber",  "air_fan",         "generator",       "pump_unit",     "valve_station",
        "junction_box",  "electronics_box", "control_console", "power_conduit", "wind_turbine",
        "floor_bell",    "hull_vent",       "fountain",        "market_stall",  "food_stall",
        "parts_stall"})
    k[name] = plain();
  // Pieces with no colliders: the rugs placed at map labels block no stand point or clearance
  // test.
  for (const char* name : {"dry_brush", "rug", "rug_runner", "charter_paving"})
    k[name] = plain("The Fringe", {});
  // The floor tile: one 8 by 0.1 by 8 box centred on the origin. A grid of these fills each
  // floored rectangle.
  k["deck"] = plain("Hull decks", {Collider{{0, 0, 0}, {8, 0.1f, 8}, {0, 0, 0, 1}}});
  // With a depth of 1 the offer point in front of the kiosk stays clear. The "kiosk front too
  // deep" case deepens the box to 1.4, and the collider then reaches that point.
  k["terminal_kiosk"] = plain("The Pads", {unitBox(1.2f, 2.2f, 1)});
  k["registrar_counter"] = plain("The Exchange", {unitBox(2, 1.1f, 0.6f)});
  k["lamp_post"] = plain("The Pads", {unitBox(0.2f, 3, 0.2f)});
  // One light at the top of the post with range 12. Only a light of positive range counts as a
  // lamp.
  k["lamp_post"].Lights = {{{0, 3, 0}, {1, 0.8f, 0.6f}, 1, 12}};
  // The name of each vehicle is also its handling name. Each pose chooses the seat kind car()
  // builds.
  for (auto [name, pose] : {std::pair{"buggy", "drive"},
                            {"trike", "ride"},
                            {"bike", "ride"},
                            {"rover", "inside"},
                            {"truck", "inside"}}) {
    k[name] = car(name, pose);
    // Each vehicle's wheel piece has no colliders. Placing one in the layout is itself a problem,
    // as the "wheel placed" case shows.
    k[std::string("wheel_") + name] = plain("Vehicles", {});
  }

  // Appends a placement at ground height y = 0. The map's second coordinate goes into z.
  auto put = [&](std::string piece, float x, float z, int turns = 0) {
    f.layout.push_back(Placement{std::move(piece), {x, 0, z}, turns});
  };
  // Tiles 8 m apart with x from -36 to 4 (6 tiles) and z from -8 to 16 (4 tiles). Each tile
  // reaches 4 m either side, so together they cover x -40..8 and z -12..20. That is the floored
  // rectangle (-40, -12, 48, 32): 48 × 32 = 1536 points at 1 m spacing, 64 per tile. Those are the
  // counts the missing-tile case reports.
  for (float x = -36; x <= 4; x += 8)
    for (float z = -8; z <= 16; z += 8) put("deck", x, z);
  // The second floored area uses 6 by 8 tiles, covering x 9776..9824 and z -1830..-1766. It holds
  // the kiosk at (9800, -1790) and the arrival point (9807, -1770.5).
  for (float x = 9780; x <= 9820; x += 8)
    for (float z = -1826; z <= -1770; z += 8) put("deck", x, z);
  // The maps' own table of places: the check reads that one, not a copy of it.
  for (const game::label& l : game::places())
    if (l.tier != game::tier::route) put("rug", l.at.x, l.at.y);
  // These props stand in a row at z = -200, 10 m apart from x = -200, away from both floored
  // areas. The stool is 13th (i = 12), so it lands at x = -80, which the wall case relies on.
  int i = 0;
  for (const char* name :
       {"rug_runner", "floor_bell", "charter_paving", "generator", "pump_unit", "air_scrubber", "air_fan",
        "hull_vent", "fountain", "market_stall", "food_stall", "parts_stall", "stool"})
    put(name, -200 + 10 * float(i++), -200);
  put("terminal_kiosk", 9800, -1790);
  // With the counter at (0, 2), the low-roof case places its delivery point at (0, 1.05), 0.95 m
  // toward −z.
  put("registrar_counter", 0, 2, 2);  // turned to face −z
  put("lamp_post", 9790, -1780);
  i = 0;
  // The vehicles park at x = 9770 with z = -1800, -1794, …, -1776, each turned once. That is about
  // 30 m from the kiosk, far outside the 4.5 m rule the "vehicle parked at the kiosk" case breaks.
  for (const char* name : {"buggy", "trike", "bike", "rover", "truck"})
    put(name, 9770, -1800 + 6 * float(i++), 1);
  return f;
}

// Shorthand for the problem lines alone, in the order the check gives them.
std::vector<std::string> problems(const Folder& f) { return kitcheck::Check(f).problems; }

TEST(KitCheck, ATownThatKeepsEveryRuleHasNoProblemsAndItsCounts) {
  const Folder f = town();
  const kitcheck::Report r = kitcheck::Check(f);
  EXPECT_EQ(r.problems, std::vector<std::string>{});
  // Every kit entry counts as a piece, wheel pieces included.
  EXPECT_EQ(r.counts.pieces, int(f.kit.Pieces.size()));
  EXPECT_EQ(r.counts.vehicles, 5);
  EXPECT_EQ(r.counts.placements, int(f.layout.size()));
  EXPECT_EQ(r.counts.placedVehicles, 5);
  // The vehicles are placed one by one; every other placement is mergeable.
  EXPECT_EQ(r.counts.individual, 5);  // the vehicles
  EXPECT_EQ(r.counts.mergeable, int(f.layout.size()) - 5);
  EXPECT_EQ(r.counts.lamps, 1);
  EXPECT_EQ(r.counts.maxDraws, 2);  // one look and the shadow mesh
  // Summary writes the counts in words; this checks the vehicle and lamp parts together.
  EXPECT_NE(kitcheck::Summary(r.counts).find("5 vehicles; 1 lamps"), std::string::npos);
  // The lamps are the game's own count: a light of no range is no lamp. Past the budget the layout
  // is refused as it is read (the budget table), not here.
  Folder lit = town();
  auto& lights = lit.kit.Pieces["lamp_post"].Lights;
  // 600 copies of the working light, then a 601st whose range is 0. The count stays at 600 because
  // the zero-range light is not a lamp.
  lights.resize(600, lights[0]);
  lights.push_back(lights[0]);
  lights.back().Range = 0;
  EXPECT_EQ(kitcheck::Check(lit).counts.lamps, 600);

  // Pieces too big to merge are counted and named.
  Folder big = town();
  // Every non-vehicle piece uses thing.glb, so a radius of 8.5 stops all of them merging. Vehicles
  // are individual anyway, which makes individual equal the whole layout. The summary lists the
  // pieces in name order (air_fan, air_scrubber, …).
  big.models["world/thing.glb"].radius = 8.5f;
  const kitcheck::Counts c = kitcheck::Check(big).counts;
  EXPECT_EQ(c.mergeable, 0);
  EXPECT_EQ(c.individual, int(big.layout.size()));
  EXPECT_EQ(c.individualPieces.count("deck"), 1u);
  EXPECT_NE(
      kitcheck::Summary(c).find("placed one by one besides vehicles (too big, too many vertices or skinned): "
                                "air_fan, air_scrubber, charter_paving, deck, "),
      std::string::npos);
}

// A named change to the town and the exact problem lines it must give, in order, with no others.
struct Mutation {
  std::string name;
  // The change gets a fresh town and edits it in place.
  std::function<void(Folder&)> change;
  std::string line;  // the lines it gives, separated by newlines
};

// Returns the index of the first placement of the piece, or 0 if there is none, which is the first
// deck tile. Each piece looked up here is placed in town().
std::size_t find(const Folder& f, const std::string& piece) {
  for (std::size_t i = 0; i < f.layout.size(); ++i)
    if (f.layout[i].Piece == piece) return i;
  return 0;
}

TEST(KitCheck, EachBrokenRuleGivesItsOwnLine) {
  const Folder base = town();
  // The indices come from one town and are reused against each fresh town(). This holds because
  // town() builds the same layout in the same order every time.
  const std::size_t kiosk = find(base, "terminal_kiosk"), counter = find(base, "registrar_counter");
  const std::size_t buggy = find(base, "buggy"), stool = find(base, "stool");
  const std::vector<Mutation> cases = {
      {"wheel piece removed", [](Folder& f) { f.kit.Pieces.erase("wheel_buggy"); },
       R"(vehicle "buggy": wheels[0].piece: names no piece "wheel_buggy")"},
      {"kiosk 100 m away", [&](Folder& f) { f.layout[kiosk].At[0] += 100; },
       "first contract: no terminal_kiosk near {9807 0 -1770.5}"},
      {"counter 80 m away",
       [&](Folder& f) {
         // The registrar counter is expected near {0 0 -4}; at (0, 2) it is 6 m off and passes, at
         // (80, -4) it is 80 m off and fails.
         f.layout[counter].At = {80, 0, -4};
       },
       "first contract: no registrar_counter near {0 0 -4}"},
      {"collider with a zero rotation",
       [](Folder& f) {
         // An all-zero quaternion gives a line of its own that suggests the identity quaternion.
         f.kit.Pieces["generator"].Colliders[0].Rotation = {0, 0, 0, 0};
       },
       R"(piece "generator": collider 0 rotation [0, 0, 0, 0] is zero (write [0, 0, 0, 1] for none))"},
      {"collider with a long rotation",
       [](Folder& f) {
         // {0, 0, 1, 1} has length √2 ≈ 1.41, so it is refused as not unit.
         f.kit.Pieces["stool"].Colliders[0].Rotation = {0, 0, 1, 1};
       },
       R"(piece "stool": collider 0 rotation [0, 0, 1, 1] is not a unit quaternion)"},
      {"kiosk front too deep",
       [](Folder& f) { f.kit.Pieces["terminal_kiosk"].Colliders[0] = unitBox(1.2f, 2.2f, 1.4f); },
       fmt::format(
           "placement {0} (terminal_kiosk): the offer point (9800.00, -1789.05) is blocked by a collider of "
           "placement {0} (terminal_kiosk) (keep 0.3 m clear, 2 m over it)",
           kiosk)},
      {"low roof over the delivery point",
       [](Folder& f) {
         // A slab at local height 1.9 to 2.0 spanning local z 0.8..1.2. The counter's two turns
         // map local +z to world −z, so with the counter at z = 2 the slab covers world z
         // 0.8..1.2. That includes the delivery point at z = 1.05, within the 2 m kept clear over
         // it.
         f.kit.Pieces["registrar_counter"].Colliders.push_back(
             Collider{{0, 1.95f, 1}, {2, 0.1f, 0.4f}, {0, 0, 0, 1}});
       },
       fmt::format(
           "placement {0} (registrar_counter): the delivery point (-0.00, 1.05) is blocked by a collider of "
           "placement {0} (registrar_counter) (keep 0.3 m clear, 2 m over it)",
           counter)},
      {"vehicle parked at the kiosk",
       [&](Folder& f) {
         // The buggy moves to (9803, -1789). That is dx = 3 and dz = 0.05 from the offer point
         // (9800, -1789.05), about 3.00 m, inside the 4.5 m vehicles must keep.
         f.layout[buggy].At = {9803, 0, -1789};
       },
       fmt::format(
           "placement {} (terminal_kiosk): the offer point (9800.00, -1789.05): placement {} (buggy) stands "
           "3.00 m away (keep vehicles more than 4.5 m away)",
           kiosk, buggy)},
      {"stool against a wall",
       [&](Folder& f) {
         // A wall 4 m wide and 0.4 m deep. The next line places it at the stool's x and z =
         // -199.5, so the seat's stand point (-80, -199.5) falls inside it.
         f.kit.Pieces["wall"] = plain("The Hull", {unitBox(4, 3, 0.4f)});
         // Appended last, so its index equals base.layout.size(), which the expected line names.
         f.layout.push_back(Placement{"wall", {f.layout[stool].At[0], 0, -199.5f}, 0});
       },
       fmt::format(
           "placement {} (stool): seat 0 stand point (-80.00, -199.50) is inside a collider of placement {} "
           "(wall)",
           stool, base.layout.size())},
      {"arrival point in a crate",
       [](Folder& f) {
         // A plain unit box: 1 m wide, so it reaches 0.5 m either side of its centre.
         f.kit.Pieces["crate"] = plain();
         // The crate spans x 9807.1..9808.1. A 0.5 m clearance around the arrival point at x =
         // 9807 reaches 9807.5, so the two overlap.
         f.layout.push_back(Placement{"crate", {9807.6f, 0, -1770.5f}, 0});
       },
       fmt::format("arrival point (9807, -1770.5) is blocked by a collider of placement {} (crate) (keep 0.5 "
                   "m clear, "
                   "2 m over it)",
                   base.layout.size())},
      {"a deck tile missing", [](Folder& f) { f.layout.erase(f.layout.begin()); },
       "floored rectangle (-40, -12, 48, 32): 64 of 1536 points have no floor collider (the drawn ground "
       "sinks there), "
       "first at (-39.5, -11.5)"},
      {"nothing at the scrap cairn",
       [](Folder& f) {
         // Moves the rug at this label 40 m along z, beyond the 30 m the label allows.
         for (Placement& p : f.layout)
           if (p.At[0] == -1291 && p.At[2] == 7600) p.At[2] = 7640;
       },
       R"(place "Scrap cairn" (-1291, 7600): no placement within 30 m of its map label)"},
      {"unknown handling",
       [](Folder& f) {
         // Adds a vehicle whose handling name is unknown. The matching wheel piece is added on the
         // next line so that only the handling line appears.
         f.kit.Pieces["cart"] = car("car", "drive");
         f.kit.Pieces["wheel_car"] = plain("Vehicles", {});
       },
       R"(vehicle "cart": handling: no handling "car")"},
      {"vehicle without seats",
       [](Folder& f) {
         // Builds an edited copy of the Spec and swaps it in; the Spec the piece held before is
         // left unchanged.
         auto s = std::make_shared<vehicle::Spec>(*f.kit.Pieces["bike"].Vehicle);
         s->Seats.clear();
         f.kit.Pieces["bike"].Vehicle = s;
       },
       R"(vehicle "bike": seats: no seat (a vehicle needs one))"},
      {"floating wheel",
       [](Folder& f) {
         auto s = std::make_shared<vehicle::Spec>(*f.kit.Pieces["trike"].Vehicle);
         // A centre height of 0.5 against a radius of 0.35: the tyre would float 0.15 m.
         s->Wheels[0].At[1] = 0.5f;
         f.kit.Pieces["trike"].Vehicle = s;
       },
       R"(vehicle "trike": wheels[0]: centre height 0.5 differs from its radius 0.35 (the tyre floats or sinks))"},
      {"wheel on the wrong side",
       [](Folder& f) {
         auto s = std::make_shared<vehicle::Spec>(*f.kit.Pieces["rover"].Vehicle);
         // Marks the wheel at x = -0.8 as left as well. Sides are judged by +x being left, so this
         // wheel alone gets the side line.
         s->Wheels[1].Left = true;
         f.kit.Pieces["rover"].Vehicle = s;
       },
       // Sides pair by the mark, so the mislabelled wheel also leaves both without a partner.
       "vehicle \"rover\": wheels[0]: no partner on the other side within 0.25 m\n"
       "vehicle \"rover\": wheels[1].left: at x = -0.8 it is marked left (the vehicle's left is +x)\n"
       "vehicle \"rover\": wheels[1]: no partner on the other side within 0.25 m"},
      {"wheel without partner",
       [](Folder& f) {
         auto s = std::make_shared<vehicle::Spec>(*f.kit.Pieces["rover"].Vehicle);
         // Moves wheel 1 from z 1.3 to 1.0. The 0.3 m gap is more than the 0.25 m tolerance, so
         // neither wheel finds a partner.
         s->Wheels[1].At[2] = 1.0f;
         f.kit.Pieces["rover"].Vehicle = s;
       },
       "vehicle \"rover\": wheels[0]: no partner on the other side within 0.25 m\n"
       "vehicle \"rover\": wheels[1]: no partner on the other side within 0.25 m"},
      {"no driven wheel",
       [](Folder& f) {
         auto s = std::make_shared<vehicle::Spec>(*f.kit.Pieces["truck"].Vehicle);
         // With every Drive flag cleared, the vehicle cannot move under power; this gives one line
         // for the whole wheel list.
         for (auto& w : s->Wheels) w.Drive = false;
         f.kit.Pieces["truck"].Vehicle = s;
       },
       R"(vehicle "truck": wheels: no wheel drives)"},
      {"headlamp at the back",
       [](Folder& f) {
         auto s = std::make_shared<vehicle::Spec>(*f.kit.Pieces["buggy"].Vehicle);
         // z = -1.9 is behind the wheels' middle at 1.3, and the front is +z.
         s->Headlamps[0].At[2] = -1.9f;
         f.kit.Pieces["buggy"].Vehicle = s;
       },
       R"(vehicle "buggy": headlamps[0].at: behind the middle of the wheels (the front is +z))"},
      {"a rock with three colliders",
       [](Folder& f) { f.kit.Pieces["rock_large"].Colliders.resize(3, unitBox(1, 1, 1)); },
       R"(piece "rock_large": 3 colliders, but a scattered prop gets bodies for its first 2 only)"},
      {"light without range", [](Folder& f) { f.kit.Pieces["lamp_post"].Lights[0].Range = 0; },
       R"(piece "lamp_post": light 0 range 0 is not positive (dropped))"},
      {"ladder facing not unit",
       [](Folder& f) {
         // The third vector {0, 0, 2} is the facing; its length of 2 is what the expected line
         // refuses.
         f.kit.Pieces["rug"].Ladders = {{{0, 0, 0}, {0, 3, 0}, {0, 0, 2}, {0, 0, 1}, {0, 3, -1}, 0.5f}};
       },
       R"(piece "rug": ladder 0 facing [0, 0, 2] is not of unit length)"},
      {"grey category", [](Folder& f) { f.kit.Pieces["fountain"].Category = "Plaza"; },
       R"(piece "fountain": category "Plaza" is not a map category (drawn grey))"},
      {"looked-up piece missing", [](Folder& f) { f.kit.Pieces.erase("office_chair"); },
       R"(kit: no piece "office_chair" (seat))"},
      {"sound source not placed",
       [](Folder& f) { std::erase_if(f.layout, [](const Placement& p) { return p.Piece == "fountain"; }); },
       R"(layout: no "fountain" placed (the soundscape looks for it))"},
      {"unknown placement",
       [](Folder& f) {
         // A piece the kit does not hold, placed away from every floored area and prop so this is
         // the only line.
         f.layout.push_back(Placement{"ghost", {500, 0, 500}, 0});
       },
       fmt::format(R"(placement {}: no piece "ghost")", base.layout.size())},
      {"wheel placed",
       [](Folder& f) {
         // A wheel piece placed on its own; wheels are drawn only by their vehicles.
         f.layout.push_back(Placement{"wheel_bike", {500, 0, 500}, 0});
       },
       fmt::format("placement {} (wheel_bike): a wheel piece is placed (wheels are drawn by their vehicles)",
                   base.layout.size())},
      {"a model with flaws", [](Folder& f) { f.models["world/car.glb"].flaws = {"mesh 0 has no normals"}; },
       R"(piece "bike": model "world/car.glb": mesh 0 has no normals)"},
      {"a wall across the caravan road",
       [](Folder& f) {
         // A Fringe wall, so that its category passes and only its position on the caravan road
         // gives a line.
         f.kit.Pieces["wall"] = plain("The Fringe", {unitBox(4, 3, 0.4f)});
         f.layout.push_back(Placement{"wall", {1000, 0, 167}, 0});
       },
       fmt::format("placement {} (wall) stands across the caravan road at (1000.0, 167.0)",
                   base.layout.size())},
  };
  // Each case starts from a fresh town, so changes never carry over from one case to the next.
  for (const Mutation& m : cases) {
    SCOPED_TRACE(m.name);
    Folder f = town();
    m.change(f);
    std::vector<std::string> want;
    // Splits m.line at each newline. at starts each piece, and next is the following '\n' or npos,
    // in which case the piece runs to the end. A case with no newline gives a single expected
    // line.
    for (std::size_t at = 0, next = 0; next != std::string::npos; at = next + 1) {
      next = m.line.find('\n', at);
      want.push_back(m.line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    }
    // Compares whole vectors, so both order and absence of extra lines are checked.
    EXPECT_EQ(problems(f), want);
  }
}

// The check reads the game's own tables: every place the maps label (routes aside) wants a
// placement, and every category the map colours is a category (a copy of the labels could lack
// one the map shows).
TEST(KitCheck, JudgesByTheGamesOwnPlacesAndCategories) {
  Folder f = town();
  // With an empty layout, every label but the routes has nothing near it.
  f.layout.clear();
  std::vector<std::string> unplaced;
  for (const std::string& line : problems(f))
    if (line.starts_with("place ")) unplaced.push_back(line);
  std::vector<std::string> want;
  for (const game::label& l : game::places()) {
    if (l.tier == game::tier::route) continue;
    // Builds each expected line from the same label table: seat-tier labels allow 150 m, all other
    // tiers 30 m.
    want.push_back(fmt::format("place {} ({:g}, {:g}): no placement within {:g} m of its map label",
                               korrin::Quote(l.name), l.at.x, l.at.y,
                               l.tier == game::tier::seat ? 150.0f : 30.0f));
  }
  EXPECT_EQ(unplaced, want);
  // 26 labels that are not routes.
  EXPECT_EQ(want.size(), 26u);

  // Each category the map colours, set on one piece, gives no problem.
  for (const game::mapCategory& c : game::mapCategories()) {
    Folder one = town();
    one.kit.Pieces["stool"].Category = std::string(c.name);
    EXPECT_EQ(problems(one), std::vector<std::string>{}) << c.name;
  }
  Folder other = town();
  // A name that only starts with a category is refused, so a category must match as a whole name.
  other.kit.Pieces["stool"].Category = "The Hull bazaar";
  EXPECT_EQ(problems(other),
            std::vector<std::string>{
                R"(piece "stool": category "The Hull bazaar" is not a map category (drawn grey))"});
}

TEST(KitCheck, ReadsAFolderThroughTheGameDecodingAndTheModelLoaders) {
  // A fresh folder for each run, so files left from an earlier run are not read.
  const auto root = korrin_test::TempDir("kitcheck") / "assets";
  // A single triangle at size 20. The test below checks that this gives 3 vertices and a radius of
  // 20·√2/2 ≈ 14.14 m.
  worldtest::WriteTriangleGlb(root / "world/hut.glb", 20);
  // The "ghost" piece names a model file that is never written, so loading the folder must fail.
  worldtest::WriteText(root / "world/world.json", R"({"pieces": {
    "hut": {"model": "world/hut.glb", "kind": "building", "category": "The Hull", "colliders": [
      {"center": [0, 1, 0], "size": [2, 2, 2], "rotation": [0, 0, 0, 1]}]},
    "ghost": {"model": "world/none.glb", "kind": "x", "category": "The Hull"}}})");
  worldtest::WriteText(root / "world/ravuvido.json",
                       R"({"pieces": [{"piece": "hut", "at": [0, 0, 0], "turns": 0}]})");
  // A model that cannot be loaded stops the kit check as it stops the game, in the asset loader's line.
  auto ghost = kitcheck::LoadFolder(root.string());
  ASSERT_FALSE(ghost.has_value());
  // The error carries the asset loader's prefix and, checked next, the full path it tried.
  EXPECT_TRUE(ghost.error().Text().starts_with("asset: load world/none.glb: ")) << ghost.error().Text();
  EXPECT_NE(ghost.error().Text().find((root / "world/none.glb").string()), std::string::npos);
  // Rewritten without the ghost, so that the same folder now loads.
  worldtest::WriteText(root / "world/world.json", R"({"pieces": {
    "hut": {"model": "world/hut.glb", "kind": "building", "category": "The Hull", "colliders": [
      {"center": [0, 1, 0], "size": [2, 2, 2], "rotation": [0, 0, 0, 1]}]}}})");
  auto folder = kitcheck::LoadFolder(root.string());
  ASSERT_TRUE(folder.has_value()) << folder.error().Text();
  // Only models that pieces name are read, so there is a single entry.
  ASSERT_EQ(folder->models.size(), 1u);
  const kitcheck::ModelFacts& hut = folder->models.at("world/hut.glb");
  EXPECT_EQ(hut.vertices, 3);
  EXPECT_NEAR(hut.radius, 20 * std::sqrt(2.0f) / 2, 1e-4);
  EXPECT_EQ(hut.flaws, std::vector<std::string>{});
  const kitcheck::Report r = kitcheck::Check(*folder);
  EXPECT_EQ(r.counts.individual, 1);  // 28 m across: too big to merge

  // A top-level array is refused, and the error names the file.
  worldtest::WriteText(root / "world/ravuvido.json", R"([])");
  auto bad = kitcheck::LoadFolder(root.string());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            (root / "world/ravuvido.json").string() + ": json: want an object, got array");
  // A null entry is no placement: the error names the file and the entry.
  worldtest::WriteText(root / "world/ravuvido.json",
                       R"({"pieces": [{"piece": "hut", "at": [0, 0, 0], "turns": 0}, null]})");
  // A null inside the pieces array is refused with its index.
  bad = kitcheck::LoadFolder(root.string());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            (root / "world/ravuvido.json").string() + ": json: pieces[1]: want an object, got null");
  // An empty folder argument is refused as such, not read as the working folder and blamed on the
  // first file missing there ("game: characters/man.glb: no such file").
  auto none = kitcheck::LoadFolder("");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "kitcheck: the folder is an empty path");
}

}  // namespace
