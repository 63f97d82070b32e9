// The cue rules as plain functions: ground under the feet, light zones, the foot detector, landings,
// state entries, interface transitions, engine, tyres, skids, crashes and the ambience beds.
#include "game/sound/cues.h"

#include <gtest/gtest.h>

#include "game/env/terrain.h"
#include "game/env/zones.h"

namespace {

using namespace game;
using character::Anim;

// A point of open sand: off roads, outside the dome and far from the canyon.
rl::Vector3 openSand() {
  // Walks east along z = 3000 in 250 m steps from x = 2000 and returns the first point more than 5
  // m from any road with no canyon there; y is left at 0, so callers that need the ground height
  // look it up themselves.
  for (float x = 2000; x < 20000; x += 250)
    if (roadDistance(x, 3000).first > 5 && canyon(x, 3000) == 0) return {x, 0, 3000};
  // The failure is non-fatal, so the caller goes on with the origin and its own expectations then
  // fail as well.
  ADD_FAILURE() << "no open sand found";
  return {};
}

// The second argument of surfaceAt is the kit-collider flag; on open sand it alone turns sand into
// grating.
TEST(Soundscape, GroundUnderTheFeet) {
  soundscape s;
  const rl::Vector3 sand = openSand();
  EXPECT_EQ(s.surfaceAt(sand, false), footing::sand);
  EXPECT_EQ(s.surfaceAt(sand, true), footing::grating) << "a kit collider under the feet";
  // Paving pieces count within 1 m on both axes, bounds included.
  s.paved[{int(std::floor(sand.x / 2)), int(std::floor(sand.z / 2))}].push_back({sand.x, sand.z});
  // The piece was filed under the 2 m cell floor(x/2), floor(z/2); this point lies exactly 1 m off
  // on both axes, the inclusive limit, and still reads as paving.
  EXPECT_EQ(s.surfaceAt({sand.x + 1.0f, 0, sand.z - 1.0f}, false), footing::paving);
  // Each axis is checked on its own: 1.01 m along x alone, with z matching, already falls back to
  // sand.
  EXPECT_EQ(s.surfaceAt({sand.x + 1.01f, 0, sand.z}, false), footing::sand);
  EXPECT_EQ(s.surfaceAt({sand.x, 0, sand.z + 1.01f}, false), footing::sand);
  // A paving piece in the neighbouring cell is found too.
  EXPECT_EQ(s.surfaceAt({sand.x - 0.9f, 0, sand.z + 0.9f}, false), footing::paving);
  // A rug wins over everything within 1.2 m and 0.5 m of height.
  s.rugs.push_back({sand.x + 1.19f, 0.49f, sand.z});
  // The rug lies 1.19 m away horizontally and 0.49 m above, just inside both limits, so it beats
  // the collider's grating.
  EXPECT_EQ(s.surfaceAt(sand, true), footing::rug);
  EXPECT_EQ(s.surfaceAt({sand.x, -0.02f, sand.z}, true), footing::grating) << "0.51 m below the rug";
  EXPECT_EQ(s.surfaceAt({sand.x - 0.02f, 0, sand.z}, true), footing::grating) << "1.21 m away";
  // The floored rectangles, edges included; inside the dome off paving: soil.
  soundscape empty;
  // A soundscape with no pieces at all still reports paving inside the floored rectangles, so
  // these answers come from fixed areas, not from the layout.
  EXPECT_EQ(empty.surfaceAt({-40, 0, -12}, false), footing::paving);
  EXPECT_EQ(empty.surfaceAt({8, 0, 20}, false), footing::paving);
  // This point is under the dome but in no rectangle, so it reads as soil.
  EXPECT_EQ(empty.surfaceAt({20, 0, 30}, false), footing::soil);
  // The expectation follows the road test at the haven point: soil where the road distance is 0 or
  // less, rock otherwise.
  EXPECT_EQ(empty.surfaceAt({havenAt.x, 0, havenAt.y}, false),
            roadDistance(havenAt.x, havenAt.y).first <= 0 ? footing::soil : footing::rock);
}

TEST(Soundscape, BuiltFromTheLayout) {
  // The kit is left empty, so only the placements below drive newSoundscape.
  world::Kit kit;
  const rl::Vector3 sand = openSand();
  std::vector<world::Placement> layout = {
      {"rug", {1, 0, 2}, 0},
      {"floor_bell", {sand.x, 0.5f, sand.z}, 0},
      {"charter_paving", {-3, 0, 5}, 0},
      {"generator", {sand.x, 0, sand.z}, 1},
      {"food_stall", {4, 0, 4}, 0},
      {"market_stall", {40, 0, 4}, 0},
      {"bench", {0, 0, 0}, 0},
  };
  // The bench is placed too but must produce no entry in any list.
  soundscape s = newSoundscape(kit, layout);
  ASSERT_EQ(s.rugs.size(), 1u);
  EXPECT_EQ(s.rugs[0].z, 2);
  ASSERT_TRUE(s.hasBell);
  const float ground = groundHeight(sand.x, sand.z);
  // The bell is expected 2 m above its placed height of 0.5 plus the ground height at that spot.
  EXPECT_NEAR(s.bell.y, 0.5f + ground + 2, 1e-4);
  // The paving piece at (-3, 5) falls in cell (floor(-1.5), floor(2.5)) = (-2, 2).
  EXPECT_EQ(s.paved[std::make_pair(-2, 2)].size(), 1u);
  ASSERT_EQ(s.sources["generator"].size(), 1u);
  // Placed at y 0, the generator's source is expected 1 m above the ground there.
  EXPECT_NEAR(s.sources["generator"][0].y, ground + 1, 1e-4);
  // Both the food stall and the market stall feed the single "market" list.
  EXPECT_EQ(s.sources["market"].size(), 2u);
  EXPECT_EQ(s.sources.size(), 2u) << "the bench makes no sound";
  // Using the height of the second market source puts the query level with the stall at x 40, so
  // the expected distance is exactly the 10 m along x.
  const float y = s.sources["market"][1].y;
  auto [at, d, found] = s.nearest("market", {30, y, 4});
  ASSERT_TRUE(found);
  EXPECT_EQ(at.x, 40);
  EXPECT_NEAR(d, 10, 1e-4);
  // An unknown name yields found = false rather than an error.
  EXPECT_FALSE(std::get<2>(s.nearest("fans", {0, 0, 0})));
}

TEST(Zones, WeightsWhereaboutsAndLight) {
  // The first zone from lightZones is the dome used for all weight checks below.
  const shading::Zone& dome = lightZones()[0];
  EXPECT_EQ(zoneWeight(dome, {-54, 10, 0}), 0) << "on the face";
  EXPECT_EQ(zoneWeight(dome, {-51, -2, -53}), 1) << "3 m inside every near face";
  EXPECT_EQ(zoneWeight(dome, {31, 27, 41}), 1) << "3 m inside every far face";
  EXPECT_EQ(zoneWeight(dome, {100, 10, 0}), 0);
  // The face is at x = -54 and full weight starts 3 m in at -51, so -52.5 is 1.5 of 3 m, giving
  // 0.5.
  EXPECT_NEAR(zoneWeight(dome, {-52.5f, 10, 0}), 0.5f, 1e-6) << "half-way through the margin";
  // placesAt splits a point into hull, dome and outside shares; this point counts wholly as hull.
  const whereabouts hull = placesAt({-38.5f, -3.5f, -10.5f});
  EXPECT_EQ(hull.hull, 1);
  EXPECT_EQ(hull.dome, 0);
  EXPECT_EQ(hull.outside, 0);
  const whereabouts under = placesAt({20, 5, 30});
  EXPECT_EQ(under.dome, 1);
  EXPECT_EQ(under.outside, 0);
  const whereabouts out = placesAt({500, 0, 500});
  EXPECT_EQ(out.outside, 1);
  // Far outside every zone the outdoor colour is expected.
  const rl::Color far = lightAt({500, 0, 500});
  EXPECT_EQ(far.r, 255);
  EXPECT_EQ(far.g, 182);
  EXPECT_EQ(far.b, 128);
  EXPECT_EQ(far.a, 255);
  const rl::Color in = lightAt({-20, 3, 5});
  EXPECT_EQ(in.r, 255);
  EXPECT_EQ(in.g, 186);
  EXPECT_EQ(in.b, 130) << "deep in the hull: the hull's ambient colour";
}

TEST(FootCues, DetectorCountsLiftAndSet) {
  // Each height sample below stands for one 60 Hz frame.
  const float dt = 1.0f / 60;
  struct stepCase {
    const char* what;
    std::vector<float> heights;  // one per frame
    int steps;
    float since = 1;  // seconds since the last step before the first frame
  };
  std::vector<stepCase> cases = {
      {"a 5 cm rise and back", {0, 0.05f, 0.05f, 0}, 0},
      {"a 7 cm rise, back within 3.5 cm", {0, 0.07f, 0.03f}, 1},
      {"a 7 cm rise, back only to 4 cm", {0, 0.07f, 0.04f}, 0},
      {"a 7 cm rise and back, 0.05 s after the last step", {0, 0.07f, 0.0f}, 0, 0},
      // A teleport mid-stride (the foot lifted, then seen 3 m below or above through last frame's
      // bone) is no step, whichever way the feet jumped.
      {"a lifted foot seen 3 m lower", {0, 0.1f, -3.2f}, 0},
      {"a lifted foot seen 3 m higher, then back", {0, 0.1f, 3.2f, 0.0f}, 0},
  };
  // Two steps 0.2 s apart count once; 0.25 s apart count twice (the first sample is the baseline).
  std::vector<float> quick{0}, slow{0};
  // After the baseline, the foot is up for 14 frames, sets at index 14, rises for 11 and sets
  // again at 26: 12 frames, 0.2 s, after the first.
  for (int i = 0; i < 30; ++i) quick.push_back(i < 14 ? 0.2f : i < 15 ? 0.0f : i < 26 ? 0.2f : 0.0f);
  cases.push_back({"a second step 0.2 s after the first", quick, 1, 0});
  // Here the second set comes at index 29, 15 frames or 0.25 s after the first, which is enough
  // for it to count.
  for (int i = 0; i < 36; ++i) slow.push_back(i < 14 ? 0.2f : i < 15 ? 0.0f : i < 29 ? 0.2f : 0.0f);
  cases.push_back({"a second step 0.25 s after the first", slow, 2, 0});
  for (const stepCase& c : cases) {
    foot f;
    f.since = c.since;
    int steps = 0;
    // sample returns the number of steps detected in that frame, so the sum counts steps over the
    // sequence.
    for (float h : c.heights) steps += f.sample(h, dt);
    EXPECT_EQ(steps, c.steps) << c.what;
  }
  // A teleport (the foot seen 3 m off for one frame) restarts the tracking instead of leaving the
  // low point metres away: the next step counts as usual.
  foot t;
  t.since = 1;
  int steps = 0;
  // Frames are 0.15 s apart here, so the gap between the two steps is no reason for dropping
  // either.
  for (float h : {0.0f, 0.1f, 0.0f, -3.2f, 0.0f, 0.1f, 0.0f}) steps += t.sample(h, 0.15f);
  EXPECT_EQ(steps, 2);
  EXPECT_NEAR(t.low, 0, 0.01f);
  // The low point creeps up at 5 cm/s.
  foot f;
  // One second with the foot at 0.5 m raises the low point from 0 by only 5 cm.
  f.sample(0, 1);
  f.sample(0.5f, 1);
  EXPECT_NEAR(f.low, 0.05f, 1e-6);
  // Speed 1 gives 0.35 and 5 gives 0.85; 9 with the flag gives half of 0.85, so the volume stops
  // growing by speed 5 and the flag halves it.
  EXPECT_EQ(stepVolume(1, false), 0.35f);
  EXPECT_EQ(stepVolume(5, false), 0.85f);
  EXPECT_EQ(stepVolume(9, true), 0.425f);
  EXPECT_EQ(stepVolume(1, true), 0.175f);
  EXPECT_TRUE(stepsAllowed(Anim::CrouchWalk));
  EXPECT_FALSE(stepsAllowed(Anim::Slide));
  EXPECT_FALSE(stepsAllowed(Anim::Drive));
}

// Cue names must match exactly; volume and pitch are compared within a few float ulps.
void expectPlay(const cuePlay& got, const cuePlay& want) {
  EXPECT_EQ(got.cue, want.cue);
  EXPECT_FLOAT_EQ(got.volume, want.volume) << want.cue;
  EXPECT_FLOAT_EQ(got.pitch, want.pitch) << want.cue;
}

TEST(BodyCues, LandingsAndStateEntries) {
  // A fall speed of 2.5 on sand plays nothing.
  EXPECT_TRUE(landingOf(2.5f, footing::sand).plays.empty());
  const landing hard = landingOf(8.5f, footing::sand);
  ASSERT_EQ(hard.plays.size(), 2u);
  // A hard landing plays the surface's step cue lowered to pitch 0.9, then a landing cue chosen by
  // the footing.
  expectPlay(hard.plays[0], {"step_sand", 1.0f, 0.9f});
  expectPlay(hard.plays[1], {"land_loose", 0.9f, 1});
  EXPECT_EQ(hard.ring, 24);
  EXPECT_FLOAT_EQ(hard.strength, 1.4f);
  const landing rug = landingOf(5.5f, footing::rug);
  ASSERT_EQ(rug.plays.size(), 2u);
  EXPECT_EQ(rug.plays[0].cue, "step_rug");
  EXPECT_FLOAT_EQ(rug.plays[0].pitch, 0.9f);
  EXPECT_FLOAT_EQ(rug.plays[0].volume, 0.8f);
  expectPlay(rug.plays[1], {"land_hard", 0.55f, 1});
  EXPECT_EQ(rug.ring, 0);
  const landing rock = landingOf(20, footing::rock);
  EXPECT_EQ(rock.plays[0].cue, "step_paving");
  // Rock borrows the paving step and lowers its pitch by a further 0.85.
  EXPECT_FLOAT_EQ(rock.plays[0].pitch, 0.9f * 0.85f);
  EXPECT_EQ(landingOf(3.7f, footing::soil).ring, 8 + 3);
  const std::vector<cuePlay> roll = {{"whoosh", 0.5f, 0.8f}, {"cloth", 0.6f, 0.9f}};
  // cuePlay vectors are compared element by element with operator==.
  EXPECT_EQ(entryCues(Anim::Roll), roll);
  EXPECT_EQ(entryCues(Anim::WallKick), entryCues(Anim::WallKickRight));
  EXPECT_EQ(entryCues(Anim::WallKick)[0].cue, "thump");
  EXPECT_EQ(entryCues(Anim::LadderEnter)[0].cue, "grab");
  EXPECT_EQ(entryCues(Anim::SitUp), (std::vector<cuePlay>{{"creak", 0.35f, 0.9f}}));
  EXPECT_TRUE(entryCues(Anim::Fix).empty());
  EXPECT_TRUE(entryCues(Anim::Walk).empty());
}

// Builds a UI state with only depth, top and focus set; every other field keeps its default.
uiNow ui(int depth, int top, int focus) {
  uiNow u;
  u.depth = depth, u.top = top, u.focus = focus;
  return u;
}

TEST(UiCues, PagesOutfitMarksAndNotes) {
  uiMemory m;
  // Every call runs uiStep against the shared memory m and formats each cue as its name plus its
  // volume in rounded percent, so 0.45 reads "ui_stamp 45"; the expectations therefore depend on
  // running in this order.
  auto step = [&](uiNow now) {
    std::vector<std::string> cues;
    for (const cuePlay& p : uiStep(m, now))
      cues.push_back(p.cue + " " + std::to_string(std::lround(p.volume * 100)));
    return cues;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(step(ui(1, 1, 0)), V{}) << "the first frame only records";
  EXPECT_EQ(step(ui(0, 0, 0)), V{"ui_stamp 45"}) << "the last page closes";
  EXPECT_EQ(step(ui(1, 2, 0)), V{"ui_page 35"}) << "the pause page";
  EXPECT_EQ(step(ui(1, 2, 1)), V{"ui_move 30"});
  // Going one level deeper plays ui_open, and returning to depth 1 plays ui_back.
  EXPECT_EQ(step(ui(2, 5, 0)), V{"ui_open 40"}) << "the full map from the pause page";
  EXPECT_EQ(step(ui(1, 2, 1)), V{"ui_back 30"});
  EXPECT_EQ(step(ui(1, 3, 0)), V{"ui_stamp 45"}) << "a different form at the same depth";
  uiNow dressed = ui(1, 3, 0);
  dressed.outfit.Body = 1;
  EXPECT_EQ(step(dressed), V{"cloth 45"}) << "changed in the wardrobe";
  uiNow elsewhere = ui(0, 0, 0);
  elsewhere.outfit.Body = 0;
  EXPECT_EQ(step(elsewhere), V{"ui_stamp 45"}) << "outfit changed outside the wardrobe: no cloth";
  uiNow marked = ui(0, 0, 0);
  marked.marked = true, marked.dest = {3, 4};
  EXPECT_EQ(step(marked), V{"ui_mark 40"});
  // An unchanged mark plays nothing again.
  EXPECT_EQ(step(marked), V{});
  marked.dest = {5, 4};
  EXPECT_EQ(step(marked), V{"ui_mark 40"}) << "the mark moved east";
  marked.dest = {5, 9};
  EXPECT_EQ(step(marked), V{"ui_mark 40"}) << "the mark moved due north";
  EXPECT_EQ(step(ui(0, 0, 0)), V{"ui_arrive 40"}) << "cleared in play: arrived";
  uiNow onMap = ui(1, 5, 0);
  onMap.marked = true;
  // This step only records the mark as set while on the map; its cues are not checked.
  step(onMap);
  onMap.marked = false;
  EXPECT_EQ(step(onMap), V{"ui_mark 30"}) << "cleared on the map";
  uiNow note = ui(1, 5, 0);
  note.note = "Too far";
  EXPECT_EQ(step(note), V{"ui_deny 35"});
  // A note plays once; repeating it in the next frame is silent.
  EXPECT_EQ(step(note), V{}) << "the same note once";
}

TEST(DriveCues, AGearChangeDipsTheEngineOnlyWhenTheGearChanges) {
  // Boarded in first; each frame the dip has run out before the gear is noted.
  struct Row {
    int gear;
    bool dip;
    const char* what;
  };
  const Row rows[] = {
      {1, false, "first held"},    {2, true, "up to second"},      {2, false, "second held"},
      {2, false, "still second"},  {0, false, "into neutral"},     {1, false, "out of neutral"},
      {3, true, "first to third"}, {-1, true, "third to reverse"}, {-1, false, "reverse held"}};
  driveMemory m;
  m.gear = 1;
  for (const Row& r : rows) {
    // Resetting shift before each row means only this row's noteGear can set it, so shift > 0
    // shows a dip for this change alone.
    m.shift = 0;
    noteGear(m, r.gear);
    EXPECT_EQ(m.shift > 0, r.dip) << r.what;
  }
}

TEST(DriveCues, EngineTyresSkidAndCrashNumbers) {
  const engineVoice& bike = engineSound("bike");
  // With the arguments voice, rpm, min and max rpm, a fourth value, the shift timer and the page
  // flag, the first result climbs from 0.9 at minimum rpm to 0.9 × 2.1 at maximum.
  EXPECT_FLOAT_EQ(engineTarget(bike, 1000, 1000, 9000, 0, 0, false).first, 0.9f);
  EXPECT_FLOAT_EQ(engineTarget(bike, 9000, 1000, 9000, 0, 0, false).first, 0.9f * 2.1f);
  EXPECT_FLOAT_EQ(engineTarget(bike, 9000, 1000, 9000, 0, 0.18f, false).first, 0.9f * 2.1f * 0.88f)
      << "12 % down right after a change";
  // Halving the shift timer from 0.18 to 0.09 halves the dip from 12 % to 6 %.
  EXPECT_FLOAT_EQ(engineTarget(bike, 9000, 1000, 9000, 0, 0.09f, false).first, 0.9f * 2.1f * 0.94f);
  EXPECT_FLOAT_EQ(engineTarget(engineSound("truck"), 800, 800, 3000, 0, 0, false).second, 0.48f);
  EXPECT_FLOAT_EQ(engineTarget(engineSound("truck"), 3000, 800, 3000, -2, 0, false).second,
                  0.8f * (0.6f + 0.4f + 0.1f));
  EXPECT_EQ(engineTarget(engineSound("truck"), 800, 800, 3000, 1, 0, true).second, 0) << "a page is open";
  EXPECT_STREQ(engineSound("hovercraft").loop, "engine_buggy");
  // Equal minimum and maximum rpm must not divide by zero; the result stays at the base 0.9.
  EXPECT_FLOAT_EQ(engineTarget(bike, 5, 10, 10, 0, 0, false).first, 0.9f) << "no range: no division by zero";
  // Tyres: half as loud off loose ground; scaled by grip.
  const auto sand = tyreTarget(footing::sand, 9, 4, 4, false),
             paving = tyreTarget(footing::paving, 9, 4, 4, false);
  // Loose sand gives 0.32 and paving half that, 0.16.
  EXPECT_FLOAT_EQ(sand.first, 0.32f);
  EXPECT_FLOAT_EQ(paving.first, 0.16f);
  EXPECT_FLOAT_EQ(tyreTarget(footing::soil, -36, 2, 4, false).first, 0.32f);
  EXPECT_FLOAT_EQ(tyreTarget(footing::soil, 25, 2, 4, false).second, 1.3f);
  EXPECT_FLOAT_EQ(tyreTarget(footing::soil, 0, 2, 0, false).second, 0.8f);
  EXPECT_EQ(tyreTarget(footing::soil, 9, 4, 4, true).first, 0);
  // Skids.
  EXPECT_FLOAT_EQ(skidVolume(0, 1, 5, 0, 10), 0.7f);
  EXPECT_EQ(skidVolume(0.1f, 1, 5, 0, 10), 0) << "within 1.2 s of the last";
  EXPECT_EQ(skidVolume(0, 0.4f, 5, 0, 10), 0) << "too little grip";
  EXPECT_EQ(skidVolume(0, 1, 3.5f, 0, 10), 0);
  // With zero grip loss time and a large third argument the skid volume reaches 0.9.
  EXPECT_FLOAT_EQ(skidVolume(0, 1, -20, 0, 0), 0.9f);
  EXPECT_FLOAT_EQ(skidVolume(0, 1, 0, 0.6f, -7), 0.5f) << "hand brake at speed";
  EXPECT_EQ(skidVolume(0, 1, 0, 0.6f, 6), 0);
  // Crashes.
  EXPECT_EQ(crashOf(2.4f).first, 0);
  EXPECT_FLOAT_EQ(crashOf(2.5f).first, 0.5f);
  // The first value tops out at 1 by 14.5, while the second is only 0.5 at 8.5 and reaches 1 by
  // 30.
  EXPECT_FLOAT_EQ(crashOf(14.5f).first, 1);
  EXPECT_FLOAT_EQ(crashOf(30).second, 1);
  EXPECT_FLOAT_EQ(crashOf(8.5f).second, 0.5f);
}

TEST(Ambience, BedTargetsAndSourceRanges) {
  struct row {
    const char* what;
    whereabouts at;
    float storm, speed;
    bool page;
    std::array<float, 4> want;  // wind, storm, hull_hum, dome_air
  };
  // Each whereabouts is given as outside, dome and hull shares, in the order the descriptions name
  // them.
  const row rows[] = {
      {"outside, clear, still", {1, 0, 0}, 0, 0, false, {0.4125f, 0, 0, 0}},
      {"outside, full storm, fast", {1, 0, 0}, 1, 30, false, {0.20625f, 0.55f, 0, 0}},
      {"deep in the hull, half storm", {0, 0, 1}, 0.5f, 0, false, {0, 0.0275f, 0.55f, 0.11f}},
      {"under the dome", {0, 1, 0}, 0, 0, false, {0.55f * 0.75f * 0.12f, 0, 0.55f * 0.12f, 0.55f * 0.55f}},
      {"outside with a page open", {1, 0, 0}, 0, 0, true, {0.4125f * 0.4f, 0, 0, 0}},
  };
  for (const row& r : rows) {
    const auto got = bedTargets(r.at, r.storm, r.speed, r.page);
    // The index picks the bed loop name from bedLoops for the failure message.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], r.want[i], 1e-6) << r.what << " " << bedLoops[i];
  }
  // A generator 3 m away is heard at the full base volume; 24 m away it is silent.
  const auto [near, far] = sourceRange().at("generator");
  // A listener at the origin facing +x.
  listener ear{{0, 0, 0}, {1, 0, 0}, true};
  EXPECT_EQ(ear.spatial({0, 0, 3}, near, far).first, 1);
  // A source at the listener's own position is heard at volume 1 with a second value of 0.
  EXPECT_EQ(ear.spatial({0, 0, 0}, near, far), (std::pair<float, float>{1, 0}));
  EXPECT_EQ(ear.spatial({24, 0, 0}, near, far).first, 0);
  EXPECT_EQ(sourceRange().size(), 4u);
  // The market is full volume within 5 m and fades out by 32 m.
  EXPECT_EQ(sourceRange().at("market"), (std::pair<float, float>{5, 32}));
}

}  // namespace
