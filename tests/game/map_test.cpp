// The world map without a display: the model (footprints, colours, the top sort, the index), the
// frame's projection and clipping, the shared helpers, the full map's input, the destination and
// the map screens painted into the recording backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/contract_play.h"
#include "game/env/placement.h"
#include "game/hud.h"
#include "game/map_systems.h"
#include "game/paper/clock.h"
#include "game/paper/contract.h"
#include "game/paper/maps.h"
#include "game/paper/menu.h"
#include "game/testmode.h"
#include "korrin/korrin.h"
#include "korrin/platform/math.h"
#include "korrin/transform/transform.h"

namespace {

using game::mapFrame;
using game::mark;
using game::worldMap;

bool same(rl::Color a, rl::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// A kit of a few pieces: a 2 × 8 × 4 box ("tall", category "Charter Row"), a low box of an unknown
// category, a 45°-turned box and a piece without colliders.
world::Kit smallKit() {
  world::Kit k;
  world::Piece tall;
  tall.Category = "Charter Row";
  tall.Colliders = {{{0, 4, 0}, {2, 8, 4}, {0, 0, 0, 1}}};
  k.Pieces["tall"] = tall;
  world::Piece low;
  low.Category = "Somewhere else";
  low.Colliders = {{{0, 0.5f, 0}, {1, 1, 1}, {0, 0, 0, 1}}, {{3, 0.5f, 0}, {1, 1, 1}, {0, 0, 0, 1}}};
  k.Pieces["low"] = low;
  world::Piece bare;
  bare.Category = "The Hull";
  k.Pieces["bare"] = bare;
  return k;
}

// ---- The model ----------------------------------------------------------------------------------

TEST(Footprint, TurnsSwapWidthAndDepthAndATurnedBoxGetsItsBoundingRectangle) {
  const world::Collider box{{1, 2, 0}, {2, 4, 6}, {0, 0, 0, 1}};
  const float s = std::sqrt(0.5f);
  const world::Collider turned{{0, 0, 0}, {2, 2, 2}, {0, s, 0, s}};  // 90° about up: still 2 × 2
  const world::Collider diagonal{{0, 0, 0}, {2, 2, 2}, {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}};
  struct row {
    world::Collider c;
    rl::Vector3 at;
    int turns;
    rl::Rectangle want;
    float top;
  } rows[] = {
      {box, {10, 1, 20}, 0, {10, 17, 2, 6}, 5},
      // A quarter turn counter-clockwise seen from above: x → −z, so the centre (1, 0) moves to (0, −1).
      {box, {10, 1, 20}, 1, {7, 18, 6, 2}, 5},
      {turned, {0, 0, 0}, 0, {-1, -1, 2, 2}, 1},
      // 45°: the corners reach √2 from the centre on both axes.
      {diagonal, {0, 0, 0}, 0, {-1.41421f, -1.41421f, 2.82843f, 2.82843f}, 1},
  };
  for (const row& r : rows) {
    const auto [got, top] = game::footprint(r.c, r.at, world::turnOf(r.turns));
    SCOPED_TRACE(r.turns);
    EXPECT_NEAR(got.x, r.want.x, 1e-4);
    EXPECT_NEAR(got.y, r.want.y, 1e-4);
    EXPECT_NEAR(got.width, r.want.width, 1e-4);
    EXPECT_NEAR(got.height, r.want.height, 1e-4);
    EXPECT_NEAR(top, r.top, 1e-4);
  }
}

TEST(Lighten, MovesTowardWhiteTruncatingAndKeepsAlpha) {
  struct row {
    rl::Color c;
    float by;
    rl::Color want;
  } rows[] = {
      {{64, 64, 64, 200}, 0.35f, {130, 130, 130, 200}},  // 64 + 191 × 0.35 = 130.85
      {{64, 100, 255, 255}, 0, {64, 100, 255, 255}},
      {{64, 64, 64, 255}, -0.35f / 8, {55, 55, 55, 255}},  // a top 1 m below zero darkens
      {{10, 20, 30, 255}, -5, {0, 0, 0, 255}},             // far below: clamped at black
      {{0, 128, 254, 7}, 1, {255, 255, 255, 7}},
  };
  for (const row& r : rows) EXPECT_TRUE(same(game::lighten(r.c, r.by), r.want)) << r.by;
}

TEST(WorldMap, BaseRectanglesFirstThenMarksSortedByTopStably) {
  const world::Kit k = smallKit();
  const std::vector<world::Placement> layout = {
      {"tall", {100, 0, 0}, 0},   // top 8: lightened by the full 0.35
      {"nothing", {0, 0, 0}, 0},  // not in the kit
      {"low", {200, 0, 0}, 0},    // two colliders, top 1
      {"bare", {0, 0, 0}, 0},     // no colliders
      {"low", {300, -1, 0}, 0},   // top 0: keeps its colour
      {"tall", {400, 2, 0}, 1},   // top 10: still 0.35
  };
  const worldMap m = game::newWorldMap(k, layout);
  ASSERT_EQ(m.marks.size(), 3u + 6u);
  EXPECT_TRUE(same(m.marks[0].c, game::mapInside));
  EXPECT_FLOAT_EQ(m.marks[0].r.x, -54);
  EXPECT_TRUE(same(m.marks[1].c, game::mapDeck));
  EXPECT_FLOAT_EQ(m.marks[1].r.x, -40);
  EXPECT_TRUE(same(m.marks[2].c, game::mapPads));
  EXPECT_FLOAT_EQ(m.marks[2].r.x, 9776);
  // Tops 0, 0 (placement at y −1), 1, 1, 8, 10: equal tops keep layout and collider order.
  const float xs[] = {299.5f, 302.5f, 199.5f, 202.5f, 99, 398};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.marks[std::size_t(3 + i)].r.x, xs[i], 1e-4) << i;
  EXPECT_TRUE(same(m.marks[3].c, game::mapDefault));                            // unknown category, top 0
  EXPECT_TRUE(same(m.marks[5].c, game::lighten(game::mapDefault, 0.35f / 8)));  // top 1
  EXPECT_TRUE(same(m.marks[7].c, rl::Color{242, 242, 245, 255}));               // Charter Row at top 8
  EXPECT_TRUE(same(m.marks[8].c, m.marks[7].c));
  EXPECT_TRUE(m.indexed);
  EXPECT_NEAR(m.markRadius, std::hypot(44.0f, 50.0f), 1e-3);  // the dome area's half-diagonal
}

TEST(WorldMap, MarksNearFiltersByCellAndKeepsOrderUnlessFilteringWouldNotPay) {
  worldMap m;
  EXPECT_EQ(&m.marksNear({0, 0}, 10), &m.marks);  // never indexed
  // Twenty small marks in the cell at the origin, twenty spread 1000 m apart along x and one
  // 600 m wide mark from 2100 to 2700 (filed under its centre's cell, 2400).
  for (int i = 0; i < 20; ++i) m.marks.push_back({{float(i) * 10, 0, 2, 2}, {}});
  for (int i = 0; i < 20; ++i) m.marks.push_back({{float(i + 1) * 1000, 0, 2, 2}, {}});
  m.marks.push_back({{2100, 0, 600, 2}, {}});
  m.indexMarks();
  EXPECT_NEAR(m.markRadius, std::hypot(300.0f, 1.0f), 1e-3);
  const std::vector<mark>& near = m.marksNear({2000, 0}, 10);
  EXPECT_NE(&near, &m.marks);
  ASSERT_EQ(near.size(), 2u);  // the mark at 2000 and the wide one, whose centre is 400 m away
  EXPECT_FLOAT_EQ(near[0].r.x, 2000);
  EXPECT_FLOAT_EQ(near[1].r.x, 2100);
  // A window covering every occupied cell returns the list itself, and so does one holding a
  // third of the marks or more (the cluster at the origin).
  EXPECT_EQ(&m.marksNear({4500, 0}, 100000), &m.marks);
  EXPECT_EQ(&m.marksNear({4500, 0}, 1e12f), &m.marks);  // more cells than an int counts
  EXPECT_EQ(&m.marksNear({4500, 0}, INFINITY), &m.marks);
  EXPECT_EQ(&m.marksNear({100, 0}, 10), &m.marks);
  const std::vector<mark>& far = m.marksNear({15000, 0}, 10);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_FLOAT_EQ(far[0].r.x, 15000);
}

// ---- Frames -------------------------------------------------------------------------------------

TEST(MapFrame, ScreenAndWorldRoundTripAtThreeZoomsAndAnyUp) {
  const float zooms[] = {0.03f, 1.36f, 16};
  const rl::Vector2 ups[] = {{0, 0}, {0, -1}, {0.6f, 0.8f}, {-1, 0}};
  const rl::Vector2 points[] = {{0, 0}, {9807, -1770.5f}, {-16000, 12000}, {3.25f, -7.5f}};
  for (float z : zooms)
    for (rl::Vector2 up : ups) {
      const mapFrame f{{40, 30, 800, 500}, {120, -40}, z, up};
      for (rl::Vector2 p : points) {
        const rl::Vector2 back = f.toWorld(f.toScreen(p));
        const float tol = 1e-6f * (std::abs(p.x) + std::abs(p.y) + 200) / std::min(z, 1.0f);
        EXPECT_NEAR(back.x, p.x, tol) << z;
        EXPECT_NEAR(back.y, p.y, tol) << z;
      }
    }
  // North up: east to the right, south down; a heading-up frame looking east puts east on top.
  const mapFrame north{{0, 0, 200, 100}, {10, 10}, 2, {0, 0}};
  const rl::Vector2 e = north.toScreen({11, 10}), s = north.toScreen({10, 11});
  EXPECT_FLOAT_EQ(e.x, 102);
  EXPECT_FLOAT_EQ(e.y, 50);
  EXPECT_FLOAT_EQ(s.x, 100);
  EXPECT_FLOAT_EQ(s.y, 52);
  EXPECT_FALSE(north.turned());
  const mapFrame east{{0, 0, 200, 100}, {10, 10}, 2, {1, 0}};
  EXPECT_TRUE(east.turned());
  EXPECT_FLOAT_EQ(east.toScreen({11, 10}).y, 48);
  EXPECT_FLOAT_EQ(east.screenDir({0, 1}).x, 1);  // facing east, south lies to the right
}

TEST(ClipSegment, ClipsAtEveryEdgeAndRejectsWhatMissesTheRectangle) {
  const rl::Rectangle r{10, 20, 100, 50};  // x 10..110, y 20..70
  struct row {
    rl::Vector2 a, b;
    bool ok;
    rl::Vector2 wa, wb;
  } rows[] = {
      {{0, 40}, {50, 40}, true, {10, 40}, {50, 40}},     // enters through the left edge
      {{50, 40}, {200, 40}, true, {50, 40}, {110, 40}},  // leaves through the right edge
      {{60, 0}, {60, 50}, true, {60, 20}, {60, 50}},     // enters through the top
      {{60, 50}, {60, 90}, true, {60, 50}, {60, 70}},    // leaves through the bottom
      {{0, 45}, {120, 45}, true, {10, 45}, {110, 45}},   // crosses both sides
      {{20, 30}, {30, 40}, true, {20, 30}, {30, 40}},    // wholly inside: unchanged
      {{5, 10}, {5, 90}, false, {}, {}},                 // vertical, left of the rectangle
      {{115, 10}, {115, 90}, false, {}, {}},             // vertical, right of it
      {{0, 10}, {200, 10}, false, {}, {}},               // horizontal, above
      {{0, 80}, {200, 80}, false, {}, {}},               // horizontal, below
      {{0, 0}, {30, 5}, false, {}, {}},                  // diagonal past the top-left corner
      {{10, 20}, {10, 20}, true, {10, 20}, {10, 20}},    // a point on the corner
  };
  for (const row& c : rows) {
    const game::clipped got = game::clipSegment(c.a, c.b, r);
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " → " << c.b.x << "," << c.b.y);
    ASSERT_EQ(got.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_NEAR(got.a.x, c.wa.x, 1e-4);
    EXPECT_NEAR(got.a.y, c.wa.y, 1e-4);
    EXPECT_NEAR(got.b.x, c.wb.x, 1e-4);
    EXPECT_NEAR(got.b.y, c.wb.y, 1e-4);
  }
}

// ---- Helpers ------------------------------------------------------------------------------------

TEST(MapHelpers, DistanceAndHeadingTables) {
  const std::pair<float, const char*> distances[] = {
      {0, "0 m"},     {99.4f, "99 m"}, {100, "100 m"},   {125, "130 m"},
      {994, "990 m"}, {995, "1.0 km"}, {1200, "1.2 km"}, {12345, "12.3 km"},
  };
  for (const auto& [m, want] : distances) EXPECT_EQ(game::distance(m), want) << m;
  const std::pair<rl::Vector3, float> headings[] = {
      {{0, 0, -1}, 0},   {{1, 0, 0}, 90},  {{0, 0, 1}, 180},
      {{-1, 0, 0}, 270}, {{1, 5, -1}, 45}, {{-0.0f, 0, -1}, 0},
  };
  for (const auto& [f, want] : headings) {
    const float h = game::heading(f);
    EXPECT_NEAR(h, want, 1e-4);
    EXPECT_FALSE(std::signbit(h));
  }
}

TEST(MapHelpers, EdgePointFacingAndLooking) {
  const rl::Rectangle r{0, 0, 200, 100};
  const rl::Vector2 c = game::edgePoint(r, {0, 0}, 10);
  EXPECT_FLOAT_EQ(c.x, 100);
  EXPECT_FLOAT_EQ(c.y, 50);
  const rl::Vector2 right = game::edgePoint(r, {1, 0}, 10), down = game::edgePoint(r, {0, 1}, 10);
  EXPECT_FLOAT_EQ(right.x, 190);
  EXPECT_FLOAT_EQ(down.y, 90);
  const rl::Vector2 diag = game::edgePoint(r, rl::Vector2Normalize({1, -1}), 0);  // meets the top first
  EXPECT_NEAR(diag.y, 0, 1e-4);
  EXPECT_NEAR(diag.x, 150, 1e-4);

  // No body turn: facing +z (south); a body turned a quarter about up faces east.
  const rl::Vector2 south = game::facingOf({0, 0, 0, 1}, {0, 0, 0, 0});
  EXPECT_NEAR(south.y, 1, 1e-6);
  const rl::Vector2 east = game::facingOf({0, 0, 0, 1}, rl::QuaternionFromAxisAngle({0, 1, 0}, 1.5707964f));
  EXPECT_NEAR(east.x, 1, 1e-6);
  const rl::Vector2 straightUp =
      game::facingOf(rl::QuaternionFromAxisAngle({1, 0, 0}, -1.5707964f), {0, 0, 0, 1});
  EXPECT_FLOAT_EQ(straightUp.y, 1);

  korrin::render::View3D v;
  const rl::Vector3 steered{0, 0, -1};
  EXPECT_FLOAT_EQ(game::looking(&v, steered).z, -1);  // inactive view
  v.Active = true;
  v.Camera.position = {0, 10, 0};
  v.Camera.target = {0, 0, 0};  // straight down
  EXPECT_FLOAT_EQ(game::looking(&v, steered).z, -1);
  v.Camera.target = {3, 10, 4};
  EXPECT_NEAR(game::looking(&v, steered).x, 0.6f, 1e-6);
}

TEST(MapPlayers, ThePlayerFacesAlongItsBodyChildAndSouthWithoutOne) {
  korrin::App app;
  const korrin::Entity player = app.World.SpawnWith(korrin::transform::FromXYZ(3, 1, 4),
                                                    character::MotionSamples{}, character::Player{});
  // A body that is not the player's is never read.
  app.World.SpawnWith(
      korrin::transform::FromXYZ(0, 0, 0).WithRotation(rl::QuaternionFromAxisAngle({0, 1, 0}, -1.5707964f)),
      character::Body{});
  game::playerPose pose;
  app.AddSystems(korrin::Update, korrin::Fn1([&](game::mapPlayers* pl) { pose = pl->player(); }));
  app.Tick(std::chrono::nanoseconds(16'666'667));
  ASSERT_TRUE(pose.ok);
  EXPECT_FLOAT_EQ(pose.at.x, 3);
  EXPECT_FLOAT_EQ(pose.at.y, 4);
  EXPECT_FLOAT_EQ(pose.y, 1);
  EXPECT_FLOAT_EQ(pose.facing.x, 0);
  EXPECT_FLOAT_EQ(pose.facing.y, 1);
  const korrin::Entity body = app.World.SpawnWith(
      korrin::transform::FromXYZ(0, 0, 0).WithRotation(rl::QuaternionFromAxisAngle({0, 1, 0}, 1.5707964f)),
      character::Body{});
  app.World.SetParent(body, player);
  app.Tick(std::chrono::nanoseconds(16'666'667));
  EXPECT_NEAR(pose.facing.x, 1, 1e-6);  // turned a quarter about up: east
  EXPECT_NEAR(pose.facing.y, 0, 1e-6);
}

// What the HUD shows besides the maps, as "game.drawMaps" reads it: the speed panel and the
// headlamp key (with the lamps' state) only while someone drives, the key prompt line's key and
// text, the player's traversal hint, the vehicle's note while it lasts, the injury notice while the player is
// critical or dead, the test panel's rows (the teleport's and one a switch) only while it is shown.
TEST(MapHud, ShownPanelsFollowTheVehicleThePlayersHealthAndTheTestPanel) {
  korrin::App app;
  const korrin::Entity player =
      app.World.SpawnWith(character::Health{}, character::Traversal{}, character::Player{});
  app.InsertResource(vehicle::Driving{});
  app.InsertResource(vehicle::Prompt{});
  game::testSwitches panel;
  panel.list.push_back(game::weatherSwitch());
  app.InsertResource(std::move(panel));
  game::hudShown shown;
  app.AddSystems(korrin::Update, korrin::Fn1([&](game::mapHud* h) { shown = h->shown(); }));
  struct row {
    const char* what;
    bool driving, lamps, shownPanel;
    character::LifeState state;
    const char *key, *text;  // the prompt's
    game::hudShown want;
    const char* hint = "";  // the player's traversal hint
    const char* note = "";  // the vehicle's note
    float noteLeft = 0;     // seconds the note still shows
  };
  using enum character::LifeState;
  const row rows[] = {
      {"nothing", false, false, false, Healthy, "", "", {}},
      {"driving", true, false, false, Healthy, "", "", {.driving = true}},
      {"driving, lamps on", true, true, false, Healthy, "", "", {.driving = true, .headlamps = true}},
      {"critical", false, false, false, Critical, "", "", {.injured = true}},
      {"dead", false, false, false, Dead, "", "", {.injured = true}},
      {"test panel", false, false, true, Healthy, "", "", {.testRows = 2}},
      {"prompt", false, false, false, Healthy, "E", "Get out", {.promptKey = "E", .promptText = "Get out"}},
      {"traversal hint", false, false, false, Healthy, "", "", {.hint = "Space climbs"}, "Space climbs"},
      {"note", false, false, false, Healthy, "", "", {.note = "Locked"}, "", "Locked", 1.5f},
      {"note run out", false, false, false, Healthy, "", "", {}, "", "Locked", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    app.World.Resource<vehicle::Driving>()->Vehicle = r.driving ? player : korrin::Entity{};
    app.World.Resource<vehicle::Driving>()->Headlamps = r.lamps;
    app.World.Resource<vehicle::Prompt>()->Key = r.key;
    app.World.Resource<vehicle::Prompt>()->Text = r.text;
    app.World.Resource<game::testSwitches>()->shown = r.shownPanel;
    app.World.Get<character::Health>(player).State = r.state;
    app.World.Get<character::Traversal>(player).Hint = r.hint;
    app.World.Resource<vehicle::Prompt>()->Note = r.note;
    app.World.Resource<vehicle::Prompt>()->noteLeft = r.noteLeft;
    app.Tick(std::chrono::nanoseconds(16'666'667));
    EXPECT_EQ(shown.driving, r.want.driving);
    EXPECT_EQ(shown.headlamps, r.want.headlamps);
    EXPECT_EQ(shown.injured, r.want.injured);
    EXPECT_EQ(shown.testRows, r.want.testRows);
    EXPECT_EQ(shown.promptKey, r.want.promptKey);
    EXPECT_EQ(shown.promptText, r.want.promptText);
    EXPECT_EQ(shown.hint, r.want.hint);
    EXPECT_EQ(shown.note, r.want.note);
  }
}

// ---- Input --------------------------------------------------------------------------------------

// A 1150 × 760 window at scale 1: the full map is (48, 48, 1054, 664) with its middle at (575, 380).
struct inputFixture {
  worldMap m;
  game::mapState st;
  game::playerPose pl{{9807, -1770}, 0, {0, 1}, true};
  static constexpr int W = 1150, H = 760;

  void frame(game::screen top, game::mapPointer in, float s = 1) {
    game::steerMap(m, st, top, pl, in, s, W, H);
  }
  void open() { frame(game::screen::mapScreen, {}); }
  // A press at `at`, a frame moving by `drag` with the button held, and the release.
  void clickAt(rl::Vector2 at, rl::Vector2 drag = {}) {
    game::mapPointer in;
    in.position = at;
    in.leftPressed = in.leftDown = true;
    frame(game::screen::mapScreen, in);
    in = {};
    in.position = {at.x + drag.x, at.y + drag.y};
    in.delta = drag;
    in.leftDown = true;
    frame(game::screen::mapScreen, in);
    in.delta = {};
    in.leftDown = false;
    in.leftReleased = true;
    frame(game::screen::mapScreen, in);
  }
};

TEST(MapInput, MKeyOpensAndClosesTheMapPageAndEveryOpeningRecentresAndResetsTheZoom) {
  game::menu menu;
  character::Wardrobe w;
  character::Outfit o;
  game::nav m;
  m.mapKey = true;
  menu.navigate(m, w, o);
  EXPECT_EQ(menu.screen(), game::screen::mapScreen);

  inputFixture f;
  f.open();
  EXPECT_FLOAT_EQ(f.m.zoom, game::mapZoomOpen);
  EXPECT_FLOAT_EQ(f.m.at.x, 9807);
  game::mapPointer wheel;
  wheel.position = {575, 380};
  wheel.wheel = 3;
  f.frame(game::screen::mapScreen, wheel);
  f.m.at = {0, 0};
  f.frame(game::screen::mapScreen, {});  // still open: nothing resets
  EXPECT_GT(f.m.zoom, game::mapZoomOpen);
  EXPECT_FLOAT_EQ(f.m.at.x, 0);

  menu.navigate(m, w, o);  // M again closes it
  EXPECT_EQ(menu.screen(), game::screen::none);
  f.frame(menu.screen(), {});
  EXPECT_FALSE(f.st.opened);
  menu.navigate(m, w, o);
  f.frame(menu.screen(), {});
  EXPECT_FLOAT_EQ(f.m.zoom, game::mapZoomOpen);
  EXPECT_FLOAT_EQ(f.m.at.x, 9807);
  game::nav esc;
  esc.back = true;
  menu.navigate(esc, w, o);
  EXPECT_EQ(menu.screen(), game::screen::none);
}

TEST(MapInput, WheelZoomsAboutThePointerWithinTheLimits) {
  inputFixture f;
  f.open();
  struct row {
    float wheel, s;
    float want;  // zoom
  } rows[] = {{1, 1, 0.1f * 1.15f},
              {-2, 1, 0.1f / 1.15f / 1.15f},
              {2, 1.4f, 0.1f * 1.15f * 1.15f},
              {-40, 1, game::mapZoomMin},
              {80, 1, game::mapZoomMax}};
  for (const row& r : rows) {
    f.m.zoom = game::mapZoomOpen;
    f.m.at = {100, 200};
    const game::painter p{nullptr, r.s, 1, nullptr};
    const rl::Vector2 pointer{300, 600};
    const rl::Vector2 under = game::fullMapFrame(p, f.m, f.W, f.H).toWorld(pointer);
    game::mapPointer in;
    in.position = pointer;
    in.wheel = r.wheel;
    f.frame(game::screen::mapScreen, in, r.s);
    EXPECT_NEAR(f.m.zoom, r.want, 1e-6) << r.wheel;
    const rl::Vector2 after = game::fullMapFrame(p, f.m, f.W, f.H).toWorld(pointer);
    EXPECT_NEAR(after.x, under.x, 0.01f) << r.wheel;
    EXPECT_NEAR(after.y, under.y, 0.01f) << r.wheel;
  }
}

TEST(MapInput, DragPansWithEitherButtonOnceAndTheCentreStaysInTheBounds) {
  inputFixture f;
  f.open();
  game::mapPointer in;
  in.leftDown = in.rightDown = true;
  in.delta = {10, -20};
  f.frame(game::screen::mapScreen, in);
  EXPECT_NEAR(f.m.at.x, 9807 - 100, 1e-2);  // 10 px at 0.1 px/m, once although both are held
  EXPECT_NEAR(f.m.at.y, -1770 + 200, 1e-2);
  in.leftDown = false;
  in.delta = {-1e6f, 0};
  f.frame(game::screen::mapScreen, in);
  EXPECT_FLOAT_EQ(f.m.at.x, game::worldSize / 2);
}

TEST(MapInput, ShortPressMarksLongDragDoesNotAndClickingTheMarkClearsIt) {
  inputFixture f;
  f.open();
  f.clickAt({575 + 50, 380});  // 50 px east of the player at 0.1 px/m: 500 m
  ASSERT_TRUE(f.m.marked);
  EXPECT_NEAR(f.m.dest.x, 9807 + 500, 0.1);
  EXPECT_NEAR(f.m.dest.y, -1770, 0.1);
  f.clickAt({575 + 50 + 13, 380});  // within 14 px of the mark: cleared
  EXPECT_FALSE(f.m.marked);
  f.clickAt({575, 380 + 100}, {6, 0});  // moved exactly the slop: still a click
  ASSERT_TRUE(f.m.marked);
  const rl::Vector2 kept = f.m.dest;
  const rl::Vector2 centre = f.m.at;
  f.clickAt({800, 200}, {7, 0});  // a drag: pans, no mark moves
  EXPECT_FLOAT_EQ(f.m.dest.x, kept.x);
  EXPECT_NE(f.m.at.x, centre.x);
  f.clickAt({20, 20});  // outside the map's rectangle
  EXPECT_FLOAT_EQ(f.m.dest.x, kept.x);
  f.clickAt({300, 300});  // 275 px away: moves the mark
  EXPECT_NE(f.m.dest.x, kept.x);
  EXPECT_TRUE(f.m.marked);
}

TEST(MapInput, DestinationClearsOnArrivalEvenWithTheMapClosed) {
  inputFixture f;
  f.m.marked = true;
  f.m.dest = {f.pl.at.x + 6, f.pl.at.y};  // exactly 6 m: not yet
  f.frame(game::screen::none, {});
  EXPECT_TRUE(f.m.marked);
  f.pl.at.x += 0.01f;
  f.frame(game::screen::none, {});
  EXPECT_FALSE(f.m.marked);
  f.m.marked = true;
  f.pl.ok = false;  // no player: nothing is cleared
  f.pl.at = f.m.dest;
  f.frame(game::screen::none, {});
  EXPECT_TRUE(f.m.marked);
}

// ---- The destination ----------------------------------------------------------------------------

TEST(ContractRoute, GoalPerContractStateAndTheOwnMarkFirst) {
  worldMap m;
  const game::contractPoints base{0, {9770, -1770}, {2, 4}};
  struct row {
    std::optional<int> state;  // none: no contract
    bool own;
    bool marked;
    rl::Vector2 dest;
    const char* goal;
  } rows[] = {
      {std::nullopt, false, false, {}, ""},
      {std::nullopt, true, true, {5, 6}, ""},
      {0, false, true, {9770, -1770}, "Arrivals terminal"},
      {1, false, true, {2, 4}, "Exchange delivery"},
      {2, false, false, {}, ""},
      {1, true, true, {5, 6}, ""},
  };
  for (const row& r : rows) {
    m.marked = r.own;
    m.dest = r.own ? rl::Vector2{5, 6} : rl::Vector2{};
    std::optional<game::contractPoints> jobs;
    if (r.state) {
      jobs = base;
      jobs->state = *r.state;
    }
    const game::mapRoute got = game::contractRoute(m, jobs);
    SCOPED_TRACE(r.state.value_or(-1));
    EXPECT_EQ(got.marked, r.marked);
    EXPECT_EQ(got.goal, r.goal);
    if (r.marked) {
      EXPECT_FLOAT_EQ(got.dest.x, r.dest.x);
      EXPECT_FLOAT_EQ(got.dest.y, r.dest.y);
    }
    EXPECT_EQ(m.marked, r.own);  // the map is never changed
  }
}

// ---- Painting -----------------------------------------------------------------------------------

struct paintFixture {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const game::Op& op : rec.ops)
      if (op.kind == game::OpKind::Text) t.emplace_back(rec.textOf(op));
    return t;
  }
  const game::Op* text(std::string_view s) const {
    for (const game::Op& op : rec.ops)
      if (op.kind == game::OpKind::Text && rec.textOf(op) == s) return &op;
    return nullptr;
  }
};

TEST(MapDrawing, UprightMarksAreClippedAndAtLeastOnePixelAndUpZeroIsNorth) {
  paintFixture f;
  worldMap m;
  m.marks = {{{0, 0, 0.2f, 10}, {1, 2, 3, 255}},
             {{-100, -5, 95, 10}, {4, 5, 6, 255}},
             {{5000, 0, 10, 10}, {7, 8, 9, 255}}};
  m.indexMarks();
  const mapFrame f1{{100, 100, 200, 100}, {0, 0}, 2, {0, 0}};
  f1.draw(f.p, m);
  const std::vector<game::Op> first = f.rec.ops;
  ASSERT_EQ(first.size(), 3u);  // background, the thin mark, the clipped wide mark; the far one dropped
  EXPECT_TRUE(same(first[0].colour, game::mapFringe));
  EXPECT_FLOAT_EQ(first[1].r.width, 1);  // 0.4 px raised to 1
  EXPECT_FLOAT_EQ(first[1].r.x, 200);
  EXPECT_FLOAT_EQ(first[2].r.x, 100);  // clipped at the frame's left edge
  EXPECT_FLOAT_EQ(first[2].r.width, 100 - 10);
  f.rec.clear();
  mapFrame{{100, 100, 200, 100}, {0, 0}, 2, {0, -1}}.draw(f.p, m);
  ASSERT_EQ(f.rec.ops.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_FLOAT_EQ(f.rec.ops[i].r.x, first[i].r.x);
}

TEST(MapDrawing, LabelsNeedTheirDotOnScreenAndSeatsWin) {
  paintFixture f;
  const float sizes[3] = {20, 14, 14};
  // Around Ravuvido at 1 px/m: "Ravuvido" (a seat at the origin) overlaps "The Exchange" (2, 4).
  mapFrame{{0, 0, 800, 600}, {0, 0}, 1, {0, 0}}.drawLabels(f.p, sizes);
  EXPECT_NE(f.text("Ravuvido"), nullptr);
  EXPECT_EQ(f.text("The Exchange"), nullptr);
  EXPECT_NE(f.text("Charter Row"), nullptr);
  EXPECT_EQ(f.text("The Pads"), nullptr);  // its dot is far off the frame
  // Shadow first, then the text in its colour.
  int at = -1;
  for (int i = 0; i < int(f.rec.ops.size()); ++i)
    if (f.rec.ops[std::size_t(i)].kind == game::OpKind::Text &&
        f.rec.textOf(f.rec.ops[std::size_t(i)]) == "Ravuvido") {
      at = i;
      break;
    }
  ASSERT_GE(at, 1);
  EXPECT_TRUE(same(f.rec.ops[std::size_t(at)].colour, game::mapShadow));
  EXPECT_TRUE(same(f.rec.ops[std::size_t(at) + 1].colour, game::colText));
  EXPECT_FLOAT_EQ(f.rec.ops[std::size_t(at)].pos.x, f.rec.ops[std::size_t(at) + 1].pos.x + 1);
}

TEST(MapDrawing, RouteIsClippedAndAnOffFrameDestinationIsPinnedInside) {
  paintFixture f;
  const mapFrame fr{{0, 0, 200, 100}, {0, 0}, 1, {0, 0}};
  fr.drawRoute(f.p, {{1000, 0}, false, {}}, {0, 0}, 2, 10);
  EXPECT_TRUE(f.rec.ops.empty());
  fr.drawRoute(f.p, {{1000, 0}, true, {}}, {0, 0}, 2, 10);
  ASSERT_EQ(f.rec.ops.size(), 4u);               // the line and the diamond's three squares
  EXPECT_NEAR(f.rec.ops[0].r.width, 100, 1e-3);  // from the middle to the right edge
  EXPECT_EQ(f.rec.ops[0].colour.a, 150);
  EXPECT_NEAR(f.rec.ops[1].r.x, 190, 1e-4);  // pinned 10 px inside the right edge
  EXPECT_NEAR(f.rec.ops[1].r.y, 50, 1e-4);
}

TEST(MapScreens, CompassLabelsTicksAndAPinnedDestination) {
  paintFixture f;
  const rl::Vector2 behind{0, 10};  // due south of the player while looking north-east
  game::drawCompass(f.p, 45, 1000, &behind);
  const game::Op* n = f.text("N");
  const game::Op* e = f.text("E");
  const game::Op* ne = f.text("NE");
  ASSERT_TRUE(n && e && ne);
  EXPECT_EQ(f.text("S"), nullptr);   // 135° off: not shown
  EXPECT_EQ(f.text("NW"), nullptr);  // 90° off: beyond ±86°
  EXPECT_TRUE(same(n->colour, game::colAccent));
  EXPECT_TRUE(same(e->colour, game::colText));
  EXPECT_TRUE(same(ne->colour, game::colMuted));
  EXPECT_GT(e->size, ne->size);
  EXPECT_NE(f.text("045"), nullptr);
  // The destination, 135° to the right, is pinned at 84°: x = 500 + 84 × 420 / 180 = 696.
  bool pinned = false;
  for (const game::Op& op : f.rec.ops)
    if (op.kind == game::OpKind::RectPro && same(op.colour, game::colDest))
      pinned = std::abs(op.r.x - 696) < 1e-3;
  EXPECT_TRUE(pinned);
  f.rec.clear();
  game::drawCompass(f.p, 359.7f, 1000, nullptr);
  EXPECT_NE(f.text("360"), nullptr);
}

TEST(MapScreens, MinimapDrawsInsideItsScissorAndFullMapNamesTheGoal) {
  paintFixture f;
  worldMap m = game::newWorldMap(smallKit(), {{"tall", {9807, 0, -1760}, 0}});
  game::drawMinimap(f.p, m, {}, {9807, -1770}, {0, 1}, {0, -1});
  ASSERT_GT(f.rec.ops.size(), 3u);
  EXPECT_TRUE(same(f.rec.ops[0].colour, game::colPanel));
  EXPECT_EQ(f.rec.ops[1].kind, game::OpKind::Scissor);
  EXPECT_FLOAT_EQ(f.rec.ops[1].r.width, 150);
  EXPECT_NE(f.text("N"), nullptr);

  f.rec.clear();
  m.zoom = 0.1f;
  m.at = {9807, -1770};
  game::drawFullMap(f.p, m, {{9807, -570}, true, "Arrivals terminal"}, {9807, -1770}, {0, 1}, 1150, 760,
                    nullptr);
  EXPECT_NE(f.text("The Fringe"), nullptr);
  EXPECT_NE(f.text("Arrivals terminal: 1.2 km"), nullptr);
  f.rec.clear();
  game::drawFullMap(f.p, m, {{9807, -570}, true, {}}, {9807, -1770}, {0, 1}, 1150, 760, nullptr);
  EXPECT_NE(f.text("Destination: 1.2 km"), nullptr);
  f.rec.clear();
  game::drawFullMap(f.p, m, {}, {9807, -1770}, {0, 1}, 1150, 760, nullptr);
  for (const std::string& t : f.texts()) EXPECT_EQ(t.find(':'), std::string::npos) << t;
}

TEST(MapScreens, DestinationBehindTheCameraSitsOnTheLowerEdge) {
  paintFixture f;
  korrin::render::View3D v;
  v.Active = true;
  v.Camera.position = {0, 2, 0};
  v.Camera.target = {0, 2, -1};  // looking north
  v.Camera.up = {0, 1, 0};
  v.Camera.fovy = 45;
  game::drawDestination(f.p, &v, {3, 50}, {0, 0}, 0, 800, 600);  // 50 m south: behind
  const game::Op* mk = nullptr;
  for (const game::Op& op : f.rec.ops)
    if (op.kind == game::OpKind::RectPro && same(op.colour, game::colDest)) mk = &op;
  ASSERT_NE(mk, nullptr);
  EXPECT_NEAR(mk->r.y, 600 - 40, 1e-3);  // on the lower edge, 40 px in
  EXPECT_NE(f.text("50 m"), nullptr);
  f.rec.clear();
  game::drawDestination(f.p, &v, {0, -50}, {0, 0}, 0, 800, 600);  // ahead, on screen
  for (const game::Op& op : f.rec.ops)
    if (op.kind == game::OpKind::RectPro && same(op.colour, game::colDest)) mk = &op;
  EXPECT_NEAR(mk->r.x, 400, 1);
  EXPECT_NEAR(mk->r.y, 300, 60);  // 2 m above the ground seen from 2 m up: near the middle, not pinned
}

// The destination diamond keeps off the minimap's labels (no "Drifter m◆rket"). With the destination on or
// just above each label around the arrival, no label drawn on the minimap meets the diamond's square, at the
// scales of 1280 x 720 and 960 x 540; the labels away from the diamond are still drawn.
TEST(MapScreens, MinimapLabelsKeepClearOfTheDestination) {
  worldMap m = game::newWorldMap(smallKit(), {});
  const rl::Vector2 at{9800, -1780};
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}}) {
    paintFixture f;
    f.p.s = game::uiScale(w, h, 1);
    for (const game::label& l : game::places()) {
      if (std::hypot(l.at.x - at.x, l.at.y - at.y) > 45) continue;
      for (const rl::Vector2 off :
           {rl::Vector2{0, 0}, rl::Vector2{0, -5}, rl::Vector2{0, -8}, rl::Vector2{6, -6}}) {
        SCOPED_TRACE(std::string(l.name) + " " + std::to_string(w) + "x" + std::to_string(h));
        f.rec.clear();
        const game::mapRoute route{{l.at.x + off.x, l.at.y + off.y}, true, {}};
        game::drawMinimap(f.p, m, route, at, {0, -1}, {0, -1});
        const game::Op* mk = nullptr;
        for (const game::Op& op : f.rec.ops)
          if (op.kind == game::OpKind::RectPro && same(op.colour, game::colDest)) mk = &op;
        ASSERT_NE(mk, nullptr);
        const rl::Rectangle box = game::destMarkBox({mk->r.x, mk->r.y}, mk->r.width);
        // The north marker: the last plain rectangle drawn, under its "N".
        rl::Rectangle nbox{};
        for (const game::Op& op : f.rec.ops)
          if (op.kind == game::OpKind::Rect) nbox = op.r;
        ASSERT_NEAR(nbox.width, 16 * f.p.s, 1e-3f);
        int labels = 0;
        for (const game::Op& op : f.rec.ops) {
          if (op.kind != game::OpKind::Text) continue;
          const std::string text(f.rec.textOf(op));
          bool place = false;
          for (const game::label& q : game::places()) place = place || q.name == text;
          if (!place) continue;
          ++labels;
          const rl::Vector2 size = rl::MeasureTextEx(*op.font, text.c_str(), op.size, op.spacing);
          EXPECT_FALSE(rl::CheckCollisionRecs({op.pos.x, op.pos.y, size.x, size.y}, box))
              << "\"" << text << "\" under the diamond at (" << mk->r.x << ", " << mk->r.y << ")";
          EXPECT_FALSE(rl::CheckCollisionRecs({op.pos.x, op.pos.y, size.x, size.y}, nbox))
              << "\"" << text << "\" under the north marker";
        }
        EXPECT_GE(labels, 2) << "the labels away from the diamond are drawn";
      }
    }
  }
}

// What a recorded op covers: a text measured in its font, a square turned 45° (the marks draw
// no other turned shape) about its centre, a rectangle as itself.
rl::Rectangle coverOf(const paintFixture& f, const game::Op& op) {
  if (op.kind == game::OpKind::Text) {
    const rl::Vector2 m =
        rl::MeasureTextEx(*op.font, std::string(f.rec.textOf(op)).c_str(), op.size, op.spacing);
    return {op.pos.x, op.pos.y, m.x, m.y};
  }
  if (op.kind == game::OpKind::RectPro) {
    const float half = op.r.width * 0.70710678f;
    return {op.r.x - half, op.r.y - half, 2 * half, 2 * half};
  }
  return op.r;
}

// The place labels among the recorded texts, with what each covers.
std::vector<std::pair<std::string, rl::Rectangle>> placeLabels(const paintFixture& f) {
  std::vector<std::pair<std::string, rl::Rectangle>> out;
  for (const game::Op& op : f.rec.ops) {
    if (op.kind != game::OpKind::Text) continue;
    const std::string text(f.rec.textOf(op));
    for (const game::label& q : game::places())
      if (q.name == text) {
        out.emplace_back(text, coverOf(f, op));
        break;
      }
  }
  return out;
}

// What each HUD panel draws in a w x h window (at f's scale) with the contract in `state` and the
// shell's panels of `shown`: the minimap, the clock, the compass, the plates, the account summary,
// the contract notice (none while the contract is on offer), the speed panel, the injury notice,
// the test panel, the key prompt line and the headlamp key (each none while not shown).
const char* const panelNames[] = {"minimap",         "clock",           "compass",      "plates",
                                  "account summary", "contract notice", "speed panel",  "injury notice",
                                  "test panel",      "prompt line",     "headlamp key", "traversal hint",
                                  "vehicle note"};
constexpr std::size_t injuryPanel = 7;
std::vector<std::vector<rl::Rectangle>> hudDrawn(paintFixture& f, worldMap& m, int w, int h,
                                                 game::contractState state, const game::hudShown& shown) {
  game::contracts deal;
  deal.state = state;
  if (state == game::contractState::ongoing) deal.ongoing = game::firstContract();
  const game::worldTime noon{std::chrono::hours(12)};
  std::vector<std::vector<rl::Rectangle>> panels;
  const game::drivingReadout car{true, 12.5f, 2, "Hauler", true};
  const std::vector<game::testRow> rows(shown.testRows, {"F5", "Weather", "Storm"});
  vehicle::Prompt prompt;
  prompt.Key = shown.promptKey;
  prompt.Text = shown.promptText;
  const std::string connection = game::connectionText(false, 0).text;
  for (std::size_t i = 0; i < std::size(panelNames); ++i) {
    f.rec.clear();
    if (i == 0) game::drawMinimap(f.p, m, {}, {9800, -1780}, {0, -1}, {0, -1});
    if (i == 1) game::paintClock(f.p, noon, game::sunAt(noon), 0.6f);
    if (i == 2) game::drawCompass(f.p, 0, w, nullptr);
    if (i == 3) game::drawConnectionHUD(f.p, h, false, 0);
    if (i == 4) game::drawAccountSummary(f.p, w, deal);
    if (i == 5 && deal.ongoing) game::drawContractNotice(f.p, deal, {}, false);
    if (i == 6 && shown.driving) game::drawDriving(f.p, {}, {}, 0, car, w, h);
    if (i == 7 && shown.injured) game::drawInjuryNotice(f.p, w, h, {character::LifeState::Critical, 14, {}});
    if (i == 8 && !rows.empty()) game::paintTestPanel(f.p, float(w), rows);
    if (i == 9) game::drawPlayHud(f.p, {}, prompt, vehicle::Driving{}, connection, w, h);
    if (i == 10 && shown.driving) game::drawHeadlampKey(f.p, h, connection, shown.headlamps);
    if (i == 11) game::drawPlayHud(f.p, shown.hint, {}, vehicle::Driving{}, connection, w, h);
    if (i == 12) {
      // The note alone: the prompt line it stands over, drawn first, is panel 9's.
      game::drawPlayHud(f.p, {}, prompt, vehicle::Driving{}, connection, w, h);
      const auto line = std::ptrdiff_t(f.rec.ops.size());
      f.rec.clear();
      vehicle::Prompt both = prompt;
      both.Note = shown.note;
      both.noteLeft = shown.note.empty() ? 0 : 1;
      game::drawPlayHud(f.p, {}, both, vehicle::Driving{}, connection, w, h);
      f.rec.ops.erase(f.rec.ops.begin(), f.rec.ops.begin() + line);
    }
    panels.emplace_back();
    for (const game::Op& op : f.rec.ops)
      if (op.kind == game::OpKind::Rect || op.kind == game::OpKind::Text)
        panels.back().push_back(coverOf(f, op));
  }
  return panels;
}

// The destination marker of `dest` (30 m from the player, the player 5000 m up) seen by camera v,
// drawn against `against`: the rectangles of what it draws, and its centre.
std::pair<std::vector<rl::Rectangle>, rl::Vector2> markerDrawn(paintFixture& f,
                                                               const korrin::render::View3D& v,
                                                               rl::Vector2 dest, int w, int h,
                                                               std::span<const rl::Rectangle> against) {
  f.rec.clear();
  game::drawDestination(f.p, &v, dest, {dest.x + 30, dest.y}, 5000, w, h, against);
  std::vector<rl::Rectangle> drawn;
  rl::Vector2 at{};
  for (const game::Op& op : f.rec.ops) {
    drawn.push_back(coverOf(f, op));
    if (op.kind == game::OpKind::RectPro) at = {op.r.x, op.r.y};
  }
  EXPECT_NE(f.text("30 m"), nullptr);
  return {drawn, at};
}

// Whether any of `drawn`, grown by `grow` pixels each way, meets any of `panel`.
bool meets(const std::vector<rl::Rectangle>& drawn, const std::vector<rl::Rectangle>& panel, float grow) {
  for (const rl::Rectangle& d : drawn)
    for (const rl::Rectangle& r : panel)
      if (rl::CheckCollisionRecs(game::inset(d, -grow, -grow), r)) return true;
  return false;
}

// A marker drawn with and without panels to keep clear of.
struct markerCase {
  std::vector<rl::Rectangle> raw;  // drawn against nothing
  rl::Vector2 rawAt{};
  std::vector<rl::Rectangle> drawn;  // drawn against the HUD's panels
  rl::Vector2 at{};
};

// Checks a marker case against what each panel draws (`panels`, counted in `met` where the marker's
// own place meets them) and the rectangles it keeps clear of (`kept`): the drawn marker meets
// nothing a panel draws; where its own place met a panel or a kept rectangle, it stopped just past
// one (within 2 pixels); elsewhere it stayed on its place. Returns whether it had to move.
bool expectClear(const markerCase& c, const std::vector<std::vector<rl::Rectangle>>& panels,
                 const std::vector<rl::Rectangle>& kept, std::vector<int>& met) {
  // What it keeps clear of is a little more than the ink.
  bool onPanel = meets(c.raw, kept, 0);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (meets(c.raw, panels[i], 0)) {
      ++met[i];
      onPanel = true;
    }
    EXPECT_FALSE(meets(c.drawn, panels[i], 0))
        << panelNames[i] << " under the marker at (" << c.at.x << ", " << c.at.y << ")";
  }
  if (onPanel) {
    EXPECT_TRUE(meets(c.drawn, kept, 2))
        << "moved farther than past a panel, to (" << c.at.x << ", " << c.at.y << ")";
  } else {
    EXPECT_FLOAT_EQ(c.at.x, c.rawAt.x);
    EXPECT_FLOAT_EQ(c.at.y, c.rawAt.y);
  }
  return onPanel;
}

// Every panel (but an empty one: not shown in that layout; and the injury notice, which stands
// away from every edge, unless `inView`) was met somewhere.
void expectAllMet(const std::vector<std::vector<rl::Rectangle>>& panels, const std::vector<int>& met,
                  bool inView) {
  for (std::size_t i = 0; i < panels.size(); ++i)
    if (!panels[i].empty() && (inView || i != injuryPanel)) {
      EXPECT_GT(met[i], 0) << panelNames[i] << " is met nowhere";
    }
}

// One HUD layout of the marker tests: a window size, what each panel draws there, the rectangles the
// marker is given to keep clear of, and how often each panel was met.
struct hudLayout {
  int w = 0, h = 0;
  std::vector<std::vector<rl::Rectangle>> panels;
  std::vector<rl::Rectangle> kept;
  std::vector<int> met;
};

// Runs `check` at the HUD tests' two window sizes, at f's scale for each, with the contract on
// offer (the summary's badge) while the player lies injured on foot by a vehicle (the key prompt
// line), and with the contract under way (the notice) while the player drives with the lamps off
// (the longer text) and the test panel shown; then every panel must have
// been met (the injury notice only with `inView`). Every rectangle kept clear of meets what a shown
// panel draws, so that none is kept clear of while hidden.
template <typename Check>
void forEachHudLayout(paintFixture& f, worldMap& m, bool inView, Check&& check) {
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}}) {
    f.p.s = game::uiScale(w, h, 1);
    for (const game::contractState state : {game::contractState::none, game::contractState::ongoing}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " contract state " +
                   std::to_string(int(state)));
      const bool ongoing = state == game::contractState::ongoing;
      game::hudShown shown{ongoing, !ongoing, ongoing ? 8u : 0u};
      if (!ongoing) {
        shown.promptKey = "E";
        shown.promptText = "Drive the Hauler";
      } else {
        shown.hint = "Space climbs the ledge";
      }
      shown.note = "The Hauler is locked";
      hudLayout l{w,
                  h,
                  hudDrawn(f, m, w, h, state, shown),
                  game::hudPanels(f.p, w, h, game::contractPoints{int(state), {}, {}},
                                  game::connectionText(false, 0).text, shown),
                  {}};
      for (const rl::Rectangle& r : l.kept) {
        bool drawn = false;
        for (const std::vector<rl::Rectangle>& panel : l.panels) drawn = drawn || meets({r}, panel, 0);
        EXPECT_TRUE(drawn) << "kept clear of (" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
                           << "), where no panel is drawn";
      }
      l.met.assign(l.panels.size(), 0);
      check(l);
      expectAllMet(l.panels, l.met, inView);
    }
  }
}

// A camera looking north from (0, y, 0).
korrin::render::View3D northFrom(float y) {
  korrin::render::View3D v;
  v.Active = true;
  v.Camera.position = {0, y, 0};
  v.Camera.target = {0, y, -1};
  v.Camera.up = {0, 1, 0};
  v.Camera.fovy = 45;
  return v;
}

// The edge marker of an off-screen destination ("◆ 30 m") keeps off the clock panel under the
// minimap and every other HUD panel. Swept round the whole window edge at the HUD tests' two window sizes,
// with the contract on offer (the summary's badge) and under way (the notice): wherever the
// marker's place meets what a HUD panel draws, the drawn marker (diamond, distance and their
// shadows) meets nothing any panel draws, stays on the edge and stops just past a panel; elsewhere
// it stays where it was. Every panel is met by some bearing.
TEST(MapScreens, EdgeMarkerKeepsClearOfTheHudPanels) {
  paintFixture f;
  worldMap m = game::newWorldMap(smallKit(), {});
  forEachHudLayout(f, m, false, [&](hudLayout& l) {
    const int w = l.w, h = l.h;
    const float s = f.p.s;
    const rl::Rectangle edge = game::inset({0, 0, float(w), float(h)}, 40 * s, 40 * s);
    const rl::Rectangle compass = game::compassRect(f.p, w);
    // The camera looks north from high up; the destination, 1 m ahead, lies 1 km away across the
    // view at `deg` degrees anticlockwise from the right: far off-screen in that direction.
    for (float deg = 0; deg < 360; deg += 0.5f) {
      const float a = deg * 0.017453292f;
      const korrin::render::View3D v = northFrom(5001 + 1000 * std::sin(a));
      const rl::Vector2 dest{1000 * std::cos(a), -1};
      auto draw = [&](std::span<const rl::Rectangle> against) {
        return markerDrawn(f, v, dest, w, h, against);
      };
      const auto [raw, rawAt] = draw({});
      const auto [drawn, at] = draw(l.kept);
      SCOPED_TRACE(deg);
      const bool moved = expectClear({raw, rawAt, drawn, at}, l.panels, l.kept, l.met);
      const bool onEdge = std::abs(at.x - edge.x) < 1e-3f || std::abs(at.x - edge.x - edge.width) < 1e-3f ||
                          std::abs(at.y - edge.y) < 1e-3f || std::abs(at.y - edge.y - edge.height) < 1e-3f;
      EXPECT_TRUE(onEdge) << "at (" << at.x << ", " << at.y << ")";
      // Along the upper edge the compass is left by its nearer end.
      if (moved && std::abs(rawAt.y - edge.y) < 1e-3f && rawAt.x > compass.x &&
          rawAt.x < compass.x + compass.width && std::abs(rawAt.x - float(w) / 2) > 1) {
        EXPECT_EQ(at.x < rawAt.x, rawAt.x < float(w) / 2) << "from " << rawAt.x << " to " << at.x;
      }
    }
  });
}

// Seen while walking away from the destination at dusk: the marker of a destination in view,
// where the minimap and the clock hide the ground, was drawn over the clock ("Dusk 21 m"). With
// the destination seen on a grid over the window, at the HUD tests' two window sizes: the drawn
// marker meets nothing any panel draws and, where its own place met one, it moved along one
// line to just past a panel; elsewhere it stays on its place. Every panel is met somewhere.
TEST(MapScreens, MarkerInViewKeepsClearOfTheHudPanels) {
  paintFixture f;
  worldMap m = game::newWorldMap(smallKit(), {});
  const float t = std::tan(22.5f * 0.017453292f), depth = 50;
  forEachHudLayout(f, m, true, [&](hudLayout& l) {
    const int w = l.w, h = l.h;
    const float pad = 40 * f.p.s;
    // The destination 50 m ahead of a camera looking north, placed to be seen at (x, y).
    for (float y = pad + 1; y < float(h) - pad; y += 16)
      for (float x = pad + 1; x < float(w) - pad; x += 16) {
        const korrin::render::View3D v = northFrom(5001 - (1 - 2 * y / float(h)) * depth * t);
        const rl::Vector2 dest{(2 * x / float(w) - 1) * depth * t * float(w) / float(h), -depth};
        const auto [raw, rawAt] = markerDrawn(f, v, dest, w, h, {});
        ASSERT_NEAR(rawAt.x, x, 0.5f);
        ASSERT_NEAR(rawAt.y, y, 0.5f);
        const auto [drawn, at] = markerDrawn(f, v, dest, w, h, l.kept);
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        expectClear({raw, rawAt, drawn, at}, l.panels, l.kept, l.met);
        EXPECT_TRUE(at.x == rawAt.x || at.y == rawAt.y)
            << "moved off its lines, to (" << at.x << ", " << at.y << ")";
      }
  });
}

// The full map, painted from its cached picture, keeps the destination diamond off its place
// labels. With the destination on or just above each label around the arrival, no label the
// full map draws meets the diamond's square, at the scales of 1280 x 720 and 960 x 540; the labels
// away from the diamond are still drawn.
TEST(MapScreens, FullMapLabelsKeepClearOfTheDestination) {
  worldMap m = game::newWorldMap(smallKit(), {});
  const rl::Vector2 at{9800, -1780};
  m.at = at;
  m.zoom = 2;
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}}) {
    paintFixture f;
    f.p.s = game::uiScale(w, h, 1);
    const float reach = 150 / f.p.s;  // within the map's frame at 2 px/m
    int cases = 0;
    for (const game::label& l : game::places()) {
      if (std::abs(l.at.x - at.x) > reach || std::abs(l.at.y - at.y) > reach * 0.5f) continue;
      for (const rl::Vector2 off : {rl::Vector2{0, 0}, rl::Vector2{0, -4}, rl::Vector2{3, -3}}) {
        SCOPED_TRACE(std::string(l.name) + " " + std::to_string(w) + "x" + std::to_string(h));
        f.rec.clear();
        game::drawFullMap(f.p, m, {{l.at.x + off.x, l.at.y + off.y}, true, {}}, at, {0, -1}, w, h, nullptr);
        const game::Op* mk = nullptr;
        for (const game::Op& op : f.rec.ops)
          if (op.kind == game::OpKind::RectPro && same(op.colour, game::colDest)) mk = &op;
        ASSERT_NE(mk, nullptr);
        const rl::Rectangle box = game::destMarkBox({mk->r.x, mk->r.y}, mk->r.width);
        const auto labels = placeLabels(f);
        for (const auto& [text, cover] : labels)
          EXPECT_FALSE(rl::CheckCollisionRecs(cover, box))
              << "\"" << text << "\" under the diamond at (" << mk->r.x << ", " << mk->r.y << ")";
        EXPECT_GE(labels.size(), 2u) << "the labels away from the diamond are drawn";
        ++cases;
      }
    }
    EXPECT_GE(cases, 9);
  }
}

// The window sizes the marks are checked at.
const std::pair<int, int> markSizes[] = {{1280, 720}, {960, 540}, {1920, 1080}, {1150, 760}};

// The destination diamond's outer square among the recorded ops after `from` (its shadow, drawn
// first): what it covers and its centre; width 0 when none is drawn.
std::pair<rl::Rectangle, rl::Vector2> diamondAfter(const paintFixture& f, std::size_t from = 0) {
  for (std::size_t i = from; i < f.rec.ops.size(); ++i) {
    const game::Op& op = f.rec.ops[i];
    if (op.kind == game::OpKind::RectPro && same(op.colour, game::destShadow))
      return {coverOf(f, op), {op.r.x, op.r.y}};
  }
  return {};
}

// Standing at the terminal with the destination behind, the mark pinned at the compass strip's end
// sat on the "S". For every bearing and destination (2° steps) at four window sizes, the mark meets
// no direction name; where its own place (the destination's bearing, pinned at ±84°) is a little
// clear of every name it stands there, and elsewhere it moves along the strip no farther than past
// one name.
TEST(MapScreens, CompassMarkKeepsClearOfTheDirectionNames) {
  static constexpr const char* names[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  for (const auto& [w, h] : markSizes) {
    paintFixture f;
    f.p.s = game::uiScale(w, h, 1);
    const float s = f.p.s;
    const rl::Rectangle strip = game::compassRect(f.p, w);
    const float cx = strip.x + strip.width / 2, perDeg = strip.width / game::compassSpan;
    int moved = 0;
    // Odd bearings of the destination against even ones of the view: never exactly behind.
    for (float bearing = 0; bearing < 360; bearing += 2)
      for (float to = 1; to < 360; to += 2) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " bearing " + std::to_string(bearing) +
                     " destination " + std::to_string(to));
        const float a = to * 0.017453292f;
        const rl::Vector2 dest{100 * std::sin(a), -100 * std::cos(a)};
        f.rec.clear();
        game::drawCompass(f.p, bearing, w, &dest);
        const auto [mark, at] = diamondAfter(f);
        ASSERT_GT(mark.width, 0);
        float off = std::remainder(to - bearing, 360.0f);
        off = std::clamp(off, -84.0f, 84.0f);
        // Its own place, with a little room round it.
        const rl::Rectangle own =
            game::inset(game::destMarkBox({cx + off * perDeg, at.y}, 9 * s), -3 * s, -3 * s);
        bool ownMeets = false;
        for (const game::Op& op : f.rec.ops) {
          if (op.kind != game::OpKind::Text) continue;
          const std::string text(f.rec.textOf(op));
          if (std::find(std::begin(names), std::end(names), text) == std::end(names)) continue;
          const rl::Rectangle name = coverOf(f, op);
          ASSERT_FALSE(rl::CheckCollisionRecs(mark, name))
              << "the mark at " << at.x << " on \"" << text << "\"";
          ownMeets = ownMeets || rl::CheckCollisionRecs(own, name);
        }
        if (!ownMeets) {
          ASSERT_NEAR(at.x, cx + off * perDeg, 1e-3f) << "moved though clear of the names";
        } else {
          ++moved;
          ASSERT_LE(std::abs(at.x - (cx + off * perDeg)), 48 * s);
          ASSERT_LE(std::abs(at.x - cx), 84 * perDeg + 1e-3f);
        }
      }
    EXPECT_GT(moved, 0);
  }
}

// Scrolled so that the player was out of view, the full map's pinned mark sat on its title "The
// Fringe". With the destination far off in every direction (1° steps), and in view on a grid over
// the title's corner, at four window sizes: the mark meets neither the title nor the destination
// line under it; pinned, it stays on the map's inner edge; in view and a little clear of them, it
// stands on the destination.
TEST(MapScreens, FullMapMarkKeepsClearOfTheTitle) {
  worldMap m = game::newWorldMap(smallKit(), {});
  m.at = {9800, -1780};
  m.zoom = game::mapZoomOpen;
  const rl::Vector2 player{9000, 9000};  // out of view
  for (const auto& [w, h] : markSizes) {
    paintFixture f;
    f.p.s = game::uiScale(w, h, 1);
    const float s = f.p.s;
    const mapFrame fr = game::fullMapFrame(f.p, m, w, h);
    const rl::Rectangle inner = game::inset(fr.screen, 16 * s, 16 * s);
    std::vector<rl::Vector2> dests;
    for (float deg = 0; deg < 360; deg += 1) {
      const float a = deg * 0.017453292f;
      dests.push_back({m.at.x + 1e5f * std::cos(a), m.at.y + 1e5f * std::sin(a)});
    }
    for (float y = inner.y; y < inner.y + 90 * s; y += 6 * s)
      for (float x = inner.x; x < inner.x + 260 * s; x += 6 * s) dests.push_back(fr.toWorld({x, y}));
    int onTitle = 0;
    for (const rl::Vector2 d : dests) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " destination " + std::to_string(d.x) +
                   ", " + std::to_string(d.y));
      f.rec.clear();
      game::drawFullMap(f.p, m, {d, true, {}}, player, {0, 1}, w, h, nullptr);
      const auto [mark, at] = diamondAfter(f);
      ASSERT_GT(mark.width, 0);
      std::vector<rl::Rectangle> texts;
      for (const game::Op& op : f.rec.ops)
        if (op.kind == game::OpKind::Text &&
            (f.rec.textOf(op) == "The Fringe" || f.rec.textOf(op).starts_with("Destination: ")))
          texts.push_back(coverOf(f, op));
      ASSERT_EQ(texts.size(), 2u);
      for (const rl::Rectangle& t : texts)
        ASSERT_FALSE(rl::CheckCollisionRecs(mark, t)) << "at " << at.x << ", " << at.y;
      const rl::Vector2 q = fr.toScreen(d);
      if (!game::within(fr.screen, q, 16 * s)) {
        const bool onEdge =
            std::abs(at.x - inner.x) < 1e-3f || std::abs(at.x - inner.x - inner.width) < 1e-3f ||
            std::abs(at.y - inner.y) < 1e-3f || std::abs(at.y - inner.y - inner.height) < 1e-3f;
        EXPECT_TRUE(onEdge) << "at " << at.x << ", " << at.y;
      }
      // Its own place, with a little room round it.
      const rl::Rectangle own =
          game::inset(game::destMarkBox(fr.routeMark({d, true, {}}, 16 * s).first, 16 * s), -5 * s, -5 * s);
      if (rl::CheckCollisionRecs(own, texts[0]) || rl::CheckCollisionRecs(own, texts[1])) {
        ++onTitle;
      } else if (game::within(fr.screen, q, 16 * s)) {
        EXPECT_NEAR(at.x, q.x, 1e-3f) << "moved though clear of the title";
        EXPECT_NEAR(at.y, q.y, 1e-3f) << "moved though clear of the title";
      }
    }
    EXPECT_GT(onTitle, 20) << "the destinations put the mark on the title";
  }
}

// What the player arrow drawn among the recorded ops covers: its disc and its four strokes.
rl::Rectangle arrowOf(const paintFixture& f) {
  rl::Rectangle box{};
  bool seen = false;
  auto add = [&](rl::Rectangle r) {
    if (!seen) {
      box = r;
      seen = true;
      return;
    }
    const float x1 = std::max(box.x + box.width, r.x + r.width),
                y1 = std::max(box.y + box.height, r.y + r.height);
    box.x = std::min(box.x, r.x);
    box.y = std::min(box.y, r.y);
    box.width = x1 - box.x;
    box.height = y1 - box.y;
  };
  for (const game::Op& op : f.rec.ops) {
    if (op.kind == game::OpKind::Circle && same(op.colour, game::youDisc)) {
      add({op.pos.x - op.size, op.pos.y - op.size, 2 * op.size, 2 * op.size});
    } else if (op.kind == game::OpKind::RectPro && same(op.colour, game::colAccent)) {
      // A stroke: from (x, y) along its rotation for its width, its height thick.
      const float a = op.rotation * 0.017453292f, t = op.r.height / 2;
      const rl::Vector2 b{op.r.x + op.r.width * std::cos(a), op.r.y + op.r.width * std::sin(a)};
      add({std::min(op.r.x, b.x) - t, std::min(op.r.y, b.y) - t, std::abs(b.x - op.r.x) + 2 * t,
           std::abs(b.y - op.r.y) + 2 * t});
    }
  }
  return box;
}

// At the arrival "Drifter market" was crossed by the route line and the player's arrow and ran on
// into "The Pads". With the player on a grid around the arrival and the pads, facing and looking
// eight ways, a destination beyond, at four window sizes: no label meets the player's arrow, two
// labels (shadows included) keep a gap between them, and the route's line is drawn under every
// label.
TEST(MapScreens, MinimapLabelsKeepClearOfEachOtherTheRouteAndThePlayer) {
  worldMap m = game::newWorldMap(smallKit(), {});
  const rl::Color routeLine{game::colDest.r, game::colDest.g, game::colDest.b, 150};
  for (const auto& [w, h] : markSizes) {
    paintFixture f;
    f.p.s = game::uiScale(w, h, 1);
    const float s = f.p.s;
    int shown = 0;
    for (float y = -1810; y <= -1760; y += 5)
      for (float x = 9790; x <= 9815; x += 5)
        for (int k = 0; k < 8; ++k) {
          const float a = float(k) * 0.7853982f;
          const rl::Vector2 dir{std::sin(a), -std::cos(a)};
          const rl::Vector2 at{x, y};
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + ", " +
                       std::to_string(y) + " way " + std::to_string(k));
          f.rec.clear();
          // The destination 80 m behind the player: the route runs back across the labels.
          const game::mapRoute route{{x - 80 * dir.x, y - 80 * dir.y}, true, {}};
          game::drawMinimap(f.p, m, route, at, dir, dir);
          const rl::Rectangle arrow = arrowOf(f);
          ASSERT_GT(arrow.width, 0);
          std::map<std::string, rl::Rectangle> labels;
          std::size_t firstLabel = f.rec.ops.size(), lastLine = 0;
          for (std::size_t i = 0; i < f.rec.ops.size(); ++i) {
            const game::Op& op = f.rec.ops[i];
            if (op.kind == game::OpKind::RectPro && same(op.colour, routeLine)) lastLine = i;
          }
          for (const auto& [text, cover] : placeLabels(f)) {
            auto [it, fresh] = labels.emplace(text, cover);
            if (!fresh) {  // the text over its shadow: both together
              rl::Rectangle& b = it->second;
              const float x1 = std::max(b.x + b.width, cover.x + cover.width);
              const float y1 = std::max(b.y + b.height, cover.y + cover.height);
              b = {std::min(b.x, cover.x), std::min(b.y, cover.y), x1 - std::min(b.x, cover.x),
                   y1 - std::min(b.y, cover.y)};
            }
          }
          for (std::size_t i = 0; i < f.rec.ops.size(); ++i)
            if (f.rec.ops[i].kind == game::OpKind::Text &&
                labels.contains(std::string(f.rec.textOf(f.rec.ops[i])))) {
              firstLabel = std::min(firstLabel, i);
            }
          ASSERT_GT(lastLine, 0u) << "no route line";
          if (!labels.empty()) {
            EXPECT_LT(lastLine, firstLabel) << "a label drawn under the route line";
          }
          for (const auto& [text, cover] : labels) {
            EXPECT_FALSE(rl::CheckCollisionRecs(cover, arrow))
                << "\"" << text << "\" under the player's arrow";
            for (const auto& [other, next] : labels)
              if (text < other) {
                EXPECT_FALSE(rl::CheckCollisionRecs(game::inset(cover, -1.5f * s, -1.5f * s),
                                                    game::inset(next, -1.5f * s, -1.5f * s)))
                    << "\"" << text << "\" runs into \"" << other << "\"";
              }
          }
          shown += !labels.empty();
        }
    EXPECT_GT(shown, 0) << "no label shown anywhere";
  }
}

}  // namespace
