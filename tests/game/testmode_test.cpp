// The test mode: the key assignment, the switches, the crowd editor and the panel's rows; the test
// crowd's placement, growth per frame, truncation, generations and re-anchoring in a headless
// physics world with a roster of stand-in skins.
#include "game/testmode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "character/locomotion.h"
#include "character/plugin.h"
#include "game/contract_play.h"
#include "game/env/terrain.h"
#include "game/env/weather.h"
#include "game/paper/contract.h"
#include "game/paper/draw2d.h"
#include "game/paper/form.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "game/teleport.h"
#include "korrin/render/shadow.h"
#include "tests/vehicle/fixture.h"

namespace game {
namespace {

namespace tf = korrin::transform;
namespace physics = korrin::physics;
using namespace std::chrono_literals;
using korrin::input::Key;

// A switch on key `key` whose setting is kept in `*at`, with `n` settings.
testSwitch counter(const char* name, int key, std::shared_ptr<int> at, int n = 3) {
  testSwitch s;
  s.Name = name;
  s.Key = key;
  for (int i = 0; i < n; ++i) s.Settings.push_back(std::to_string(i));
  s.Get = [at](korrin::ecs::World&) { return *at; };
  s.Set = [at](korrin::ecs::World&, int i) { *at = i; };
  return s;
}

TEST(TestKeys, SwitchesTakeTheFreeKeysInTurnAndAnEighthKeepsNone) {
  testSwitches list;
  addTestSwitch(list, weatherSwitch());
  addTestSwitch(list, shadowSwitch());
  addTestSwitch(list, npcSwitch());
  addTestSwitch(list, testSwitch{"Time of day", {"a"}, 0, {}, {}});
  for (const char* name : {"e", "f", "g", "h"}) addTestSwitch(list, testSwitch{name, {"a"}, 0, {}, {}});
  const std::vector<int> want{rl::KEY_F5,  rl::KEY_F7,  rl::KEY_F8,  rl::KEY_F6,
                              rl::KEY_F10, rl::KEY_F11, rl::KEY_F12, 0};
  ASSERT_EQ(list.list.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list.list[i].Key, want[i]) << list.list[i].Name;
  EXPECT_EQ(keyName(list.list.back().Key), "0");

  // The eighth switch is never cycled: not by key 0's absence, nor by any function key.
  auto at = std::make_shared<int>(0);
  list.list.back() = counter("h", 0, at);
  list.list.back().Key = 0;
  korrin::App app;
  app.InsertResource(std::move(list), korrin::input::NewButtonInput<Key>());
  app.AddSystems(korrin::Update, korrin::Fn3<flipSwitches>());
  auto& keys = *app.World.Resource<keyInput>();
  for (int k = rl::KEY_F1; k <= rl::KEY_F12; ++k) keys.PressAgain(Key(k), 0);
  keys.PressAgain(Key(0), 0);
  app.Tick(16666667ns);
  EXPECT_EQ(*at, 0);
}

TEST(TestKeys, KeyNames) {
  struct Row {
    int key;
    const char* name;
  };
  for (const Row& r : {Row{290, "F1"}, Row{298, "F9"}, Row{301, "F12"}, Row{289, "289"}, Row{302, "302"},
                       Row{65, "A"}, Row{80, "P"}, Row{90, "Z"}, Row{64, "64"}, Row{91, "91"}, Row{0, "0"}})
    EXPECT_EQ(keyName(r.key), r.name) << r.key;
}

// The switch system with the test plugin's switches, a weather, shadows and a crowd.
struct Panel {
  korrin::App app;
  Panel(bool shadows = true) {
    app.InsertResource(korrin::input::NewButtonInput<Key>(), weather{}, testNPCs{}, menu{});
    if (shadows) app.InsertResource(korrin::render::Shadows{4096, 45, 0, 0});
    addTestSwitch(app, weatherSwitch());
    addTestSwitch(app, shadowSwitch());
    addTestSwitch(app, npcSwitch());
    app.World.Resource<testNPCs>()->population = 25;
    app.AddSystems(korrin::Update, korrin::Fn3<flipSwitches>());
  }
  keyInput& keys() { return *app.World.Resource<keyInput>(); }
  testSwitches& sw() { return *app.World.Resource<testSwitches>(); }
  testNPCs& crowd() { return *app.World.Resource<testNPCs>(); }
  // One frame in which these keys went down (and came up again before the next).
  void press(std::initializer_list<int> ks) {
    keys().Clear();
    for (int k : ks) keys().Press(Key(k));
    app.Tick(16666667ns);
    for (int k : ks) keys().Release(Key(k));
  }
  std::string value(const char* name) {
    for (const testRow& r : testPanelRows(app.World, sw()))
      if (r.name == name) return r.value;
    return "(no row)";
  }
};

TEST(TestSwitches, WeatherCyclesAndReadsTheForcedLevel) {
  Panel p;
  const char* cycle[] = {"Clear", "Dusty", "Dust storm", "As scheduled"};
  const float levels[] = {0, 0.45f, 1, -1};
  for (int i = 0; i < 4; ++i) {
    p.press({rl::KEY_F5});
    EXPECT_EQ(p.value("Weather"), cycle[i]);
    EXPECT_EQ(p.app.World.Resource<weather>()->forced, levels[i]);
  }
  struct Row {
    float forced;
    const char* shown;
  };
  for (const Row& r : {Row{-0.5f, "As scheduled"}, Row{0, "Clear"}, Row{0.3f, "Dusty"}, Row{0.999f, "Dusty"},
                       Row{1, "Dust storm"}, Row{2, "Dust storm"}}) {
    p.app.World.Resource<weather>()->forced = r.forced;
    EXPECT_EQ(p.value("Weather"), r.shown) << r.forced;
  }
  p.app.World.RemoveResource(p.app.World.ResourceIdOf<weather>());
  EXPECT_EQ(p.value("Weather"), "As scheduled");
}

TEST(TestSwitches, ShadowsReadTheMapSizeAndCycle) {
  Panel p;
  struct Row {
    int size;
    const char* shown;
  };
  auto& sh = *p.app.World.Resource<korrin::render::Shadows>();
  for (const Row& r :
       {Row{0, "Off"}, Row{1024, "Low"}, Row{4095, "Low"}, Row{4096, "Full"}, Row{8192, "Full"}}) {
    sh.Size = r.size;
    EXPECT_EQ(p.value("Shadows"), r.shown) << r.size;
  }
  sh.Size = 4096;
  for (int want : {2048, 0, 4096}) {
    p.press({rl::KEY_F7});
    EXPECT_EQ(sh.Size, want);
  }
  Panel none(false);
  EXPECT_EQ(none.value("Shadows"), "Off");
  none.press({rl::KEY_F7});
  EXPECT_EQ(none.value("Shadows"), "Off");
  EXPECT_FALSE(none.app.World.Resource<korrin::render::Shadows>() != nullptr);
}

TEST(TestSwitches, NPCsSwitchAndThePanelKeyActWithAPageOpen) {
  Panel p;
  p.app.World.Resource<menu>()->stack.push_back(page{screen::pauseScreen});
  p.press({rl::KEY_F8});
  EXPECT_TRUE(p.crowd().enabled);
  EXPECT_EQ(p.value("NPCs"), "On");
  p.press({rl::KEY_F1});
  EXPECT_TRUE(p.sw().shown);
  p.press({rl::KEY_F9});
  EXPECT_FALSE(p.crowd().editing) << "the editor waits for play or the full map";
  p.press({rl::KEY_F8, rl::KEY_F1});
  EXPECT_FALSE(p.crowd().enabled);
  EXPECT_FALSE(p.sw().shown);
  p.app.World.Resource<menu>()->stack.back().screen = screen::mapScreen;
  p.press({rl::KEY_F9});
  EXPECT_TRUE(p.crowd().editing) << "over the full map";
  EXPECT_TRUE(p.sw().shown);
  p.app.World.RemoveResource(p.app.World.ResourceIdOf<testNPCs>());
  EXPECT_EQ(p.value("NPCs"), "Off");
}

TEST(CrowdEditor, TypedCounts) {
  struct Row {
    const char* what;
    std::vector<int> keys;  // one key a frame after F9
    int population;
    bool oneFrame = false;  // F9 and the keys all in one slow frame, as the window reads them
  };
  const int E = rl::KEY_ENTER, B = rl::KEY_BACKSPACE, K0 = rl::KEY_ZERO, P0 = rl::KEY_KP_0;
  const Row rows[] = {
      {"clamped", {K0 + 9, K0 + 9, K0 + 9, K0 + 9, K0 + 9, E}, 4199},
      {"the largest", {K0 + 4, K0 + 1, K0 + 9, K0 + 9, E}, 4199},
      {"one past the largest", {K0 + 4, K0 + 2, K0 + 0, K0 + 0, E}, 4199},
      {"zero", {K0, E}, 0},
      {"empty entry keeps the count", {E}, 25},
      {"a sixth digit is ignored", {K0, K0, K0 + 1, K0 + 2, K0 + 3, K0 + 4, E}, 123},
      {"backspace", {K0 + 1, K0 + 2, B, K0 + 3, E}, 13},
      {"backspace on nothing", {B, K0 + 7, E}, 7},
      {"keypad digits and enter", {P0 + 5, P0 + 0, rl::KEY_KP_ENTER}, 50},
      {"escape cancels", {K0 + 7, rl::KEY_ESCAPE}, 25},
      {"escape then enter", {K0 + 7, rl::KEY_ESCAPE, E}, 25},
      {"one frame: a digit as often as typed", {K0 + 1, K0 + 1, E}, 11, true},
      {"one frame: digits in the order typed", {K0 + 2, P0 + 1, E}, 21, true},
      {"one frame: backspace where it was typed", {K0 + 1, K0 + 2, B, K0 + 3, E}, 13, true},
  };
  for (const Row& r : rows) {
    Panel p;
    if (r.oneFrame) {
      p.keys().Clear();
      p.keys().PressAgain(Key(rl::KEY_F9), 0);
      for (int k : r.keys) p.keys().PressAgain(Key(k), 0);
      p.app.Tick(16666667ns);
      EXPECT_FALSE(p.crowd().editing) << r.what;
      EXPECT_EQ(p.crowd().population, r.population) << r.what;
      continue;
    }
    p.press({rl::KEY_F9});
    ASSERT_TRUE(p.crowd().editing) << r.what;
    for (int k : r.keys) p.press({k});
    EXPECT_FALSE(p.crowd().editing) << r.what;
    EXPECT_EQ(p.crowd().population, r.population) << r.what;
  }
}

TEST(CrowdEditor, ShowsTheDigitsAndF1EndsEditingAndHidesThePanel) {
  Panel p;
  p.press({rl::KEY_F9});
  EXPECT_TRUE(p.sw().shown);
  EXPECT_EQ(p.value("NPC count"), "_");
  p.press({rl::KEY_ZERO + 4});
  p.press({rl::KEY_KP_0 + 2});
  EXPECT_EQ(p.value("NPC count"), "42_");
  p.press({rl::KEY_F1});
  EXPECT_FALSE(p.crowd().editing);
  EXPECT_FALSE(p.sw().shown);
  EXPECT_EQ(p.crowd().population, 25);
  EXPECT_EQ(p.value("NPC count"), "25 (0 placed)");
}

TEST(CrowdEditor, EveryKeyIsConsumedAndSwitchKeysRestWhileEditing) {
  Panel p;
  auto onP = std::make_shared<int>(0), onR = std::make_shared<int>(0);
  p.sw().list.push_back(counter("p", rl::KEY_P, onP));
  p.sw().list.push_back(counter("r", rl::KEY_R, onR));
  p.press({rl::KEY_F9});
  p.keys().Clear();
  for (int k : {int(rl::KEY_P), int(rl::KEY_R), int(rl::KEY_W), int(rl::KEY_F5), int(rl::KEY_F8)})
    p.keys().Press(Key(k));
  p.keys().Release(Key(rl::KEY_SPACE));
  p.keys().justReleased.insert(Key(rl::KEY_SPACE));
  p.app.Tick(16666667ns);
  EXPECT_TRUE(p.keys().justPressed.empty());
  EXPECT_TRUE(p.keys().justReleased.empty());
  EXPECT_TRUE(p.keys().pressed.empty()) << "held keys are let go too";
  EXPECT_EQ(*onP, 0);
  EXPECT_EQ(*onR, 0);
  EXPECT_EQ(p.app.World.Resource<weather>()->forced, -1);
  EXPECT_FALSE(p.crowd().enabled);
  EXPECT_TRUE(p.crowd().editing);
  for (int k : {int(rl::KEY_P), int(rl::KEY_R), int(rl::KEY_W), int(rl::KEY_F5), int(rl::KEY_F8)})
    p.keys().Release(Key(k));
  // The same presses after editing act.
  p.press({rl::KEY_ESCAPE});
  p.press({rl::KEY_P, rl::KEY_R});
  EXPECT_EQ(*onP, 1);
  EXPECT_EQ(*onR, 1);
  EXPECT_FALSE(p.keys().justPressed.empty()) << "not consumed outside editing";
}

TEST(TestPanel, RowsCountNearCriticalAndDead) {
  Panel p;
  p.app.InsertResource(residents{});
  residents& people = *p.app.World.Resource<residents>();
  for (int i = 0; i < 6; ++i) people.add(resident{});
  people.list[1].health.State = character::LifeState::Critical;
  people.list[2].health.State = character::LifeState::Dead;
  people.list[3].health.State = character::LifeState::Dead;
  people.near = 4;
  auto rows = testPanelRows(p.app.World, p.sw());
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].key, "P");
  EXPECT_EQ(rows[0].value, "to the map's pointer, or the marked spot");
  EXPECT_EQ(rows[4].value, "25 (0 placed)") << "nothing placed: no near count";
  EXPECT_EQ(rows[5].key, "");
  EXPECT_EQ(rows[5].value, "Critical: 1 \u00b7 Dead: 2");
  EXPECT_EQ(rows[6].value, "F9 edits the count; NPCs spawn nearby");
  p.crowd().live = 6;
  EXPECT_EQ(p.value("NPC count"), "25 (6 placed, 4 near)");
  p.crowd().editing = true;
  EXPECT_EQ(testPanelRows(p.app.World, p.sw()).back().value, "Type 0\u20134199; Enter saves; Esc cancels");
  // A setting out of range shows nothing.
  auto at = std::make_shared<int>(7);
  p.sw().list.push_back(counter("x", rl::KEY_X, at));
  EXPECT_EQ(p.value("x"), "");
  p.app.World.RemoveResource(p.app.World.ResourceIdOf<testNPCs>());
  EXPECT_EQ(testPanelRows(p.app.World, p.sw()).size(), 5u) << "no crowd: the teleport and the switches";
}

// What a pixel shows once the recorded operations are drawn in order over `ground`: rectangles
// blend in by their alpha, a text inks its whole measured box.
rl::Color shownAt(const Recorder& rec, rl::Vector2 at, rl::Color ground) {
  auto blend = [](rl::Color under, rl::Color over) {
    const float a = float(over.a) / 255;
    auto mix = [a](unsigned char u, unsigned char o) {
      return (unsigned char)std::lround(o * a + u * (1 - a));
    };
    return rl::Color{mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b), 255};
  };
  auto inside = [at](rl::Rectangle r) {
    return at.x >= r.x && at.x < r.x + r.width && at.y >= r.y && at.y < r.y + r.height;
  };
  rl::Color c = ground;
  for (const Op& op : rec.ops) {
    if (op.kind == OpKind::Rect && inside(op.r)) c = blend(c, op.colour);
    if (op.kind == OpKind::Text && op.font != nullptr) {
      const rl::Vector2 m =
          rl::MeasureTextEx(*op.font, std::string(rec.textOf(op)).c_str(), op.size, op.spacing);
      if (inside({op.pos.x, op.pos.y, m.x, m.y})) c = blend(c, op.colour);
    }
  }
  return c;
}

// The panel's plate hides the account card's amounts behind its Teleport row. The card is drawn
// first (the HUD), the panel after it; every pixel of the card's texts under the panel shows the
// plate alone, at the window sizes the game is played at.
TEST(TestPanel, HidesTheAccountCardBeneathIt) {
  Panel panel;
  const std::vector<testRow> rows = testPanelRows(panel.app.World, panel.sw());
  uiFonts fonts;
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}, std::pair{1920, 1080}}) {
    Recorder rec;
    const painter p{&fonts, uiScale(w, h, 1), 1, &rec};
    drawAccountSummary(p, w, contracts{});
    const std::size_t card = rec.ops.size();
    paintTestPanel(p, float(w), rows);
    ASSERT_LT(card, rec.ops.size());
    const Op& plate = rec.ops[card];
    ASSERT_EQ(plate.kind, OpKind::Rect);
    int covered = 0;
    for (std::size_t i = 0; i < card; ++i) {
      const Op& op = rec.ops[i];
      if (op.kind != OpKind::Text) continue;
      const std::string text(rec.textOf(op));
      const rl::Vector2 m = rl::MeasureTextEx(*op.font, text.c_str(), op.size, op.spacing);
      const rl::Vector2 mid{op.pos.x + m.x / 2, op.pos.y + m.y / 2};
      if (!(mid.x >= plate.r.x && mid.x < plate.r.x + plate.r.width && mid.y >= plate.r.y &&
            mid.y < plate.r.y + plate.r.height))
        continue;
      ++covered;
      // What the panel itself draws there, over the world without the card.
      Recorder alone;
      const painter q{&fonts, p.s, 1, &alone};
      paintTestPanel(q, float(w), rows);
      const rl::Color world{200, 150, 100, 255};
      const rl::Color with = shownAt(rec, mid, world), without = shownAt(alone, mid, world);
      EXPECT_TRUE(with.r == without.r && with.g == without.g && with.b == without.b)
          << w << "x" << h << ": \"" << text << "\" shows through the panel: (" << int(with.r) << ", "
          << int(with.g) << ", " << int(with.b) << ") where the panel alone is (" << int(without.r) << ", "
          << int(without.g) << ", " << int(without.b) << ")";
    }
    EXPECT_GE(covered, 2) << w << "x" << h << ": the card's amounts lie under the panel";
  }
}

// ---- The crowd ----------------------------------------------------------------------------------

TEST(TestCrowd, SitesAndOutfits) {
  const rl::Vector3 a{10, 3, -20};
  for (int s : {0, 1, 2, 100, 4198}) {
    const rl::Vector3 p = npcSite(a, s);
    const double r = 8 + 1.4 * std::sqrt(double(s));
    EXPECT_NEAR(std::hypot(p.x - a.x, p.z - a.z), r, 1e-3) << s;
    EXPECT_NEAR(std::atan2(p.z - a.z, p.x - a.x), std::remainder(s * 2.399963229728653, 2 * M_PI), 1e-4) << s;
    EXPECT_EQ(p.y, 3);
  }
  character::Wardrobe w;
  w.Bodies.resize(2);
  auto& b = w.Bodies[1];
  b.Tones.resize(3);
  b.Items[std::size_t(character::Slot::Hair)].resize(2);
  b.Items[std::size_t(character::Slot::Top)].resize(3);
  b.Items[std::size_t(character::Slot::Shoes)].resize(4);
  b.Items[std::size_t(character::Slot::Coat)].resize(2);
  const character::Outfit o = npcOutfit(w, 1, 5);
  EXPECT_EQ(o.Body, 1);
  EXPECT_EQ(o.Tone, 2);
  EXPECT_EQ(o.Item(character::Slot::Hair), 1);
  EXPECT_EQ(o.Item(character::Slot::Top), 2);
  EXPECT_EQ(o.Item(character::Slot::Bottom), -1) << "no items for the slot";
  EXPECT_EQ(o.Item(character::Slot::Shoes), 1);
  EXPECT_EQ(o.Item(character::Slot::Coat), -1) << "only hair, top, bottom and shoes";
  const character::Outfit bare = npcOutfit(w, 0, 5);
  EXPECT_EQ(bare.Tone, 0) << "a body without tones";
  const character::Outfit none = npcOutfit(w, 2, 5);
  EXPECT_EQ(none.Body, 2);
  EXPECT_EQ(none.Item(character::Slot::Hair), -1);
}

// The crowd system in a headless physics world: a roster of two stand-in skins, a wardrobe with one
// dressed body, and the player standing on the ground at (x0, z0).
struct Crowd {
  korrin::App app;
  korrin::Entity player;
  static constexpr float x0 = 40, z0 = -30;

  Crowd() {
    app.AddPlugins(tf::Plugin{}, physics::Plugin{});
    character::Roster roster;
    roster.Skins.resize(2);
    character::Wardrobe w;
    w.Bodies.resize(2);
    w.Bodies[1].Tones.resize(2);
    w.Bodies[1].Items[std::size_t(character::Slot::Top)].resize(3);
    app.InsertResource(std::move(roster), std::move(w), residents{}, menu{}, testNPCs{});
    player = app.World.SpawnWith(tf::FromXYZ(x0, walkHeight(x0, z0) + 0.9f, z0), character::Player{});
    app.AddSystems(korrin::Update, korrin::Fn7<syncTestNPCs>());
  }
  testNPCs& crowd() { return *app.World.Resource<testNPCs>(); }
  residents& people() { return *app.World.Resource<residents>(); }
  void want(int n) {
    crowd().enabled = true;
    crowd().population = n;
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) app.Tick(16666667ns);
  }
  void movePlayer(float x, float z) {
    app.World.TryGet<tf::Transform>(player)->Translation = {x, walkHeight(x, z) + 0.9f, z};
  }
  korrin::Entity box(rl::Vector3 centre, rl::Vector3 size) {
    return app.World.SpawnWith(tf::FromXYZ(centre.x, centre.y, centre.z), physics::Static,
                               physics::Cuboid(size.x, size.y, size.z));
  }
};

TEST(TestCrowd, GrowsByABatchAFrameDressedAndOnTheGround) {
  Crowd c;
  c.want(300);
  c.tick();
  EXPECT_EQ(c.crowd().live, 256);
  EXPECT_EQ(c.people().list.size(), 256u);
  c.tick();
  EXPECT_EQ(c.crowd().live, 300);
  c.tick();
  ASSERT_EQ(c.people().list.size(), 300u);
  const rl::Vector3 anchor{Crowd::x0, walkHeight(Crowd::x0, Crowd::z0) + 0.9f, Crowd::z0};
  for (int i : {0, 1, 2, 255, 256, 299}) {
    const resident& r = c.people().list[std::size_t(i)];
    const rl::Vector3 site = npcSite(anchor, i);
    EXPECT_EQ(r.feet.x, site.x) << i;
    EXPECT_EQ(r.feet.z, site.z) << i;
    EXPECT_EQ(r.feet.y, walkHeight(site.x, site.z)) << i;
    EXPECT_EQ(r.home.x, r.feet.x);
    EXPECT_EQ(r.target.z, r.feet.z);
    EXPECT_EQ(r.skin, i % 2) << i;
    EXPECT_EQ(r.outfit, npcOutfit(*c.app.World.Resource<character::Wardrobe>(), i % 2, i)) << i;
    EXPECT_EQ(r.left, float(i % 7)) << i;
    EXPECT_EQ(r.step, 0);
  }
}

TEST(TestCrowd, TruncationKeepsTheGenerationAndSwitchingOffClears) {
  Crowd c;
  c.want(25);
  c.tick();
  ASSERT_EQ(c.crowd().live, 25);
  const int gen = c.people().generation;
  const rl::Vector3 ninth = c.people().list[9].feet;
  c.crowd().population = 10;
  c.tick();
  EXPECT_EQ(c.crowd().live, 10);
  ASSERT_EQ(c.people().list.size(), 10u);
  EXPECT_EQ(c.people().list[9].feet.x, ninth.x);
  EXPECT_EQ(c.people().generation, gen);
  c.crowd().population = 12;
  c.tick();
  EXPECT_EQ(c.people().list.size(), 12u) << "grows again from the next site";
  EXPECT_EQ(c.people().list[10].feet.x, npcSite(c.crowd().anchor, 25).x);
  c.crowd().enabled = false;
  c.tick();
  EXPECT_EQ(c.crowd().live, 0);
  EXPECT_EQ(c.crowd().site, 0);
  EXPECT_TRUE(c.people().list.empty());
  EXPECT_EQ(c.people().generation, gen + 1);
  c.tick();
  EXPECT_EQ(c.people().generation, gen + 1) << "an empty crowd is not cleared again";
  c.crowd().enabled = true;
  c.crowd().population = 99999;
  c.tick(17);
  EXPECT_EQ(c.crowd().live, maxTestNPCs) << "clamped to the largest crowd";
}

TEST(TestCrowd, AnOpenPagePausesGrowthButNotRemoval) {
  Crowd c;
  c.app.World.Resource<menu>()->stack.push_back(page{screen::pauseScreen});
  c.want(25);
  c.tick();
  EXPECT_EQ(c.crowd().live, 0);
  c.app.World.Resource<menu>()->stack.clear();
  c.tick();
  EXPECT_EQ(c.crowd().live, 25);
  c.app.World.Resource<menu>()->stack.push_back(page{screen::mapScreen});
  c.crowd().population = 5;
  c.tick();
  EXPECT_EQ(c.crowd().live, 5);
  c.crowd().population = 0;
  c.tick();
  EXPECT_EQ(c.crowd().live, 0);
  EXPECT_TRUE(c.people().list.empty());
}

TEST(TestCrowd, ReanchorsBeyond128Metres) {
  Crowd c;
  c.want(25);
  c.tick();
  const int gen = c.people().generation;
  c.movePlayer(Crowd::x0 + 127, Crowd::z0);
  c.tick();
  EXPECT_EQ(c.crowd().live, 25) << "127 m away";
  EXPECT_EQ(c.people().generation, gen);
  c.movePlayer(Crowd::x0, Crowd::z0 + 129);
  c.tick();
  EXPECT_EQ(c.crowd().live, 0) << "129 m away: cleared this frame";
  EXPECT_EQ(c.people().generation, gen + 1);
  c.tick();
  EXPECT_EQ(c.crowd().live, 25) << "placed afresh the next frame";
  EXPECT_EQ(c.crowd().anchor.z, Crowd::z0 + 129);
  EXPECT_NEAR(std::hypot(c.people().list[0].feet.x - Crowd::x0, c.people().list[0].feet.z - Crowd::z0 - 129),
              8, 1e-3);
}

TEST(TestCrowd, SkipsSitesInsideWallsAndStandsOnDecks) {
  Crowd c;
  const rl::Vector3 anchor{Crowd::x0, walkHeight(Crowd::x0, Crowd::z0) + 0.9f, Crowd::z0};
  const rl::Vector3 s0 = npcSite(anchor, 0), s1 = npcSite(anchor, 1);
  const float g0 = walkHeight(s0.x, s0.z), g1 = walkHeight(s1.x, s1.z);
  c.box({s0.x, g0 + 1.5f, s0.z}, {0.5f, 3, 0.5f});  // a wall through site 0
  c.box({s1.x, g1 + 0.25f, s1.z}, {2, 0.5f, 2});    // a deck 0.5 m high under site 1
  c.tick();                                         // the bodies come into being
  c.want(2);
  c.tick();
  ASSERT_EQ(c.people().list.size(), 2u);
  EXPECT_EQ(c.people().list[0].feet.x, s1.x) << "site 0 is skipped";
  EXPECT_NEAR(c.people().list[0].feet.y, g1 + 0.5f, 1e-3) << "on the deck";
  EXPECT_EQ(c.people().list[1].feet.x, npcSite(anchor, 2).x);
  EXPECT_EQ(c.crowd().site, 3);
}

TEST(TestCrowd, NothingWithoutAPlayerOrSkins) {
  Crowd c;
  c.app.World.Despawn(c.player);
  c.want(5);
  c.tick();
  EXPECT_EQ(c.crowd().live, 0);
  Crowd d;
  d.app.World.Resource<character::Roster>()->Skins.clear();
  d.want(5);
  d.tick();
  EXPECT_EQ(d.crowd().live, 0);
}

// The test mode and the injuries registered as the game registers them (the injury plugin first),
// with the characters' input in its set, and a player who could walk, teleport and be recovered.
// A frame runs the Update schedule only: nothing is drawn. Keys are sampled as a device does: a
// press lands in the held and the just-pressed sets, and a held key stays held until let go.
struct Typing {
  korrin::App app;
  korrin::Entity player;

  Typing() {
    app.AddPlugins(tf::Plugin{}, physics::Plugin{}, injuryPlugin{}, testPlugin{});
    app.AddSystems(korrin::Update, korrin::Fn4<&character::playerInput>().InSet(character::Input));
    worldMap wm;
    wm.marked = true;  // P in play goes to the own mark
    wm.dest = {40, -25};
    app.InsertResource(std::move(wm), menu{}, korrin::input::NewButtonInput<Key>(), korrin::input::Mouse{},
                       vehicle::Driving{}, orbit{}, character::Controls{}, character::View{{0, 0, -1}});
    physics::CharacterController c;
    c.Height = 1.8f;
    player = app.World.SpawnWith(tf::FromXYZ(0, walkHeight(0, 0) + 0.95f, 0), c, character::Traversal{},
                                 character::Intent{}, character::Health{}, character::Player{});
    app.Startup();
  }
  keyInput& keys() { return *app.World.Resource<keyInput>(); }
  void frame(std::initializer_list<int> down = {}) {
    keys().Clear();
    for (int k : down) keys().Press(Key(k));
    app.RunSchedule(korrin::Update);
  }
  void letGo(int k) { keys().Release(Key(k)); }
  rl::Vector3 at() { return app.World.Get<tf::Transform>(player).Translation; }
  character::Intent& intent() { return app.World.Get<character::Intent>(player); }
  character::LifeState state() { return app.World.Get<character::Health>(player).State; }
};

// While the editor has the keys, typing P does not teleport, R does not recover and a held W does
// not walk: the editor takes the keys before the teleport and the recovery run, and empties the
// held keys as well as the presses.
TEST(CrowdEditor, WhileTypingPRAndHeldMovementKeysDoNothing) {
  Typing t;
  t.frame({rl::KEY_F9});
  ASSERT_TRUE(t.app.World.Resource<testNPCs>()->editing);
  const rl::Vector3 start = t.at();
  t.frame({rl::KEY_P});
  t.letGo(rl::KEY_P);
  EXPECT_EQ(t.at().x, start.x) << "P teleported";
  t.frame({rl::KEY_W, rl::KEY_LEFT_SHIFT});
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(t.intent().Move.z, 0) << "frame " << i << ": the held W walks";
    EXPECT_FALSE(t.intent().Run) << "frame " << i;
    t.frame();
  }
  t.letGo(rl::KEY_W);
  t.letGo(rl::KEY_LEFT_SHIFT);
  t.app.World.Get<character::Health>(t.player).State = character::LifeState::Critical;
  t.frame({rl::KEY_R});
  t.letGo(rl::KEY_R);
  EXPECT_EQ(t.state(), character::LifeState::Critical) << "R recovered";
  EXPECT_EQ(t.at().x, start.x);
  EXPECT_TRUE(t.app.World.Resource<testNPCs>()->editing);

  // Typing over, the same keys act.
  t.frame({rl::KEY_ESCAPE});
  t.letGo(rl::KEY_ESCAPE);
  t.frame({rl::KEY_R});
  t.letGo(rl::KEY_R);
  EXPECT_EQ(t.state(), character::LifeState::Healthy);
  t.frame({rl::KEY_P});
  t.letGo(rl::KEY_P);
  EXPECT_EQ(t.at().x, 40);
  t.frame({rl::KEY_W});
  EXPECT_LT(t.intent().Move.z, 0);
}

// The panel covers the account card whole, its offer badge included: every rectangle the card
// draws lies inside the panel's plate, at the window sizes the game is played at.
TEST(TestPanel, CoversTheAccountCardsBadge) {
  Panel panel;
  const std::vector<testRow> rows = testPanelRows(panel.app.World, panel.sw());
  uiFonts fonts;
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}, std::pair{1920, 1080}}) {
    Recorder rec;
    const painter p{&fonts, uiScale(w, h, 1), 1, &rec};
    drawAccountSummary(p, w, contracts{});  // a contract on offer: the badge is drawn
    const std::size_t card = rec.ops.size();
    paintTestPanel(p, float(w), rows);
    ASSERT_LT(card, rec.ops.size());
    const rl::Rectangle plate = rec.ops[card].r;
    int rects = 0;
    for (std::size_t i = 0; i < card; ++i) {
      const Op& op = rec.ops[i];
      if (op.kind != OpKind::Rect) continue;
      ++rects;
      EXPECT_TRUE(op.r.x >= plate.x && op.r.y >= plate.y && op.r.x + op.r.width <= plate.x + plate.width &&
                  op.r.y + op.r.height <= plate.y + plate.height)
          << w << "x" << h << ": the card's (" << op.r.x << ", " << op.r.y << ", " << op.r.width << ", "
          << op.r.height << ") passes the plate (" << plate.x << ", " << plate.y << ", " << plate.width
          << ", " << plate.height << ")";
    }
    EXPECT_GE(rects, 3) << "the card and its badge";
    // The plate reaches up over the card and ends 10 units under its last row's 24-unit box (the
    // rows stand every 30 units from 206).
    EXPECT_NEAR(plate.y + plate.height, (210 + 30 * float(rows.size())) * p.s, 0.5f) << w << "x" << h;
    // The rows stand at their own places: the title 10 units below 170.
    bool title = false;
    for (std::size_t i = card; i < rec.ops.size(); ++i)
      if (rec.ops[i].kind == OpKind::Text && rec.textOf(rec.ops[i]) == "Testing") {
        title = true;
        EXPECT_NEAR(rec.ops[i].pos.y, std::round(180 * p.s), 1.0f) << w << "x" << h;
      }
    EXPECT_TRUE(title);
  }
}

// Every press of one slow frame acts as presses a frame apart would; the count entry takes the
// presses from F9 through the key that ends it, and every other press keeps its meaning.
TEST(TestKeys, EveryPressOfOneSlowFrameActsAndTheEntryTakesOnlyItsOwn) {
  const int F1 = rl::KEY_F1, F5 = rl::KEY_F5, F9 = rl::KEY_F9, E = rl::KEY_ENTER, W = rl::KEY_W,
            K1 = rl::KEY_ONE, K2 = rl::KEY_TWO;
  struct Row {
    const char* what;
    std::vector<int> keys;   // pressed in this order in one frame (each held down after)
    const char* weather;     // the Weather row after
    bool shown;              // the panel after
    int population;          // the crowd's size after
    std::vector<int> walks;  // the keys still held and just pressed for the systems after
  };
  const Row rows[] = {
      {"F5 twice: two steps of the weather", {F5, F5}, "Dusty", false, 25, {F5}},
      {"F5 three times", {F5, F5, F5}, "Dust storm", false, 25, {F5}},
      {"F1 twice: the panel shown and hidden again", {F1, F1}, "As scheduled", false, 25, {F1}},
      {"F9 1 2 Enter, then W: 12 residents, and W walks", {F9, K1, K2, E, W}, "As scheduled", true, 12, {W}},
      {"W, then F9 1 Enter: W keeps its press", {W, F9, K1, E}, "As scheduled", true, 1, {W}},
      {"F9 2 Enter, then F5: the weather steps", {F9, K2, E, F5}, "Clear", true, 2, {F5}},
      {"F9 1, F9 again, 2 Enter: the second F9 starts the count over",
       {F9, K1, F9, K2, E},
       "As scheduled",
       true,
       2,
       {}},
      {"F9 1 F1, then F1: the entry's F1 hides the panel, the next shows it",
       {F9, K1, F1, F1},
       "As scheduled",
       true,
       25,
       {F1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Panel p;
    p.keys().Clear();
    for (int k : r.keys) p.keys().PressAgain(Key(k), 0);
    p.app.Tick(16666667ns);
    EXPECT_EQ(p.value("Weather"), r.weather);
    EXPECT_EQ(p.sw().shown, r.shown);
    EXPECT_EQ(p.crowd().population, r.population);
    EXPECT_FALSE(p.crowd().editing);
    std::vector<int> held;
    for (int k : r.keys)
      if (p.keys().Pressed(Key(k)) && p.keys().JustPressed(Key(k)) &&
          std::find(held.begin(), held.end(), k) == held.end())
        held.push_back(k);
    EXPECT_EQ(held, r.walks);
  }
}

// A player standing on the ground with a car 2 m to its side, within reach of E; returns the car.
korrin::Entity besideACar(vtest::Game& g) {
  g.Ground();
  const korrin::Entity p = g.Player({0, 0, 0});
  g.Get<physics::CharacterController>(p).Every = 1 << 20;
  g.Step(2);
  g.Get<tf::Transform>(p).Translation = {0, 0.9f, 0};
  g.Get<physics::CharacterController>(p).Grounded = true;
  g.app.World.InsertWith(p, character::Outfit{});
  return g.Vehicle(vtest::Car(), {2.0f, 0, 0});
}

// E E F9 in one slow frame acts as the presses a frame apart: the player gets in, out a frame
// later, and the count entry opens. The second E waits in the vehicle's own count, where the entry
// that F9 opens cannot take it.
TEST(TestKeys, EEThenF9InOneFrameGetsInThenOutAndOpensTheEntry) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "a frame apart" : "in one frame");
    vtest::Game g;
    const korrin::Entity v = besideACar(g);
    g.app.InsertResource(testNPCs{}, menu{});
    addTestSwitch(g.app, npcSwitch());
    g.app.AddSystems(korrin::Update, korrin::Fn3<flipSwitches>());
    g.Step();
    const int presses[] = {rl::KEY_E, rl::KEY_E, rl::KEY_F9};
    std::vector<bool> driving;
    for (int f = 0; f < 4; ++f) {
      for (int i = 0; i < 3; ++i)
        if (apart ? i == f : f == 0) g.Res<vtest::Keys>()->PressAgain(Key(presses[i]), 0);
      g.Step();
      for (int k : presses) g.Release(Key(k));
      driving.push_back(g.Get<vehicle::Drivable>(v).Driver != korrin::Entity{});
    }
    EXPECT_EQ(driving, (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(g.Res<testNPCs>()->editing);
  }
}

// E E beside a vehicle, then in the next frame Backspace and a click on "Controls" with the Controls
// page over the title: the Controls page, as a frame apart. The second E waits in the vehicle's own
// count, so the key state holds no press the window did not make and the click falls after the
// Backspace it was made after.
TEST(TestKeys, EEThenAMenuClickInTheNextFrameFallsWhereItWasMade) {
  vtest::Game g;
  const korrin::Entity v = besideACar(g);
  korrin::window::Window win;
  win.Width = 1280;
  win.Height = 720;
  using Buttons = korrin::input::ButtonInput<korrin::input::MouseButton>;
  g.app.InsertResource(menu{}, Buttons{}, korrin::input::Mouse{}, character::Wardrobe{}, win);
  g.app.AddSystems(korrin::Update, korrin::Fn8<menuInput>());
  g.Step();
  g.Res<vtest::Keys>()->PressAgain(rl::KEY_E, 0);
  g.Res<vtest::Keys>()->PressAgain(rl::KEY_E, 0);
  g.Step();
  g.Release(rl::KEY_E);
  ASSERT_NE(g.Get<vehicle::Drivable>(v).Driver, korrin::Entity{});
  menu& m = *g.Res<menu>();
  m.open(screen::titleScreen);
  m.open(screen::controlsScreen);
  const layout title = layoutFor(screen::titleScreen, 1280, 720, uiScale(1280, 720, 1));
  g.Res<korrin::input::Mouse>()->Position = {title.buttons[2].x + 5, title.buttons[2].y + 5};
  g.Res<vtest::Keys>()->PressAgain(rl::KEY_BACKSPACE, 0);
  g.Res<Buttons>()->PressAgain(rl::MOUSE_BUTTON_LEFT, 0, 1);  // after the frame's one key press
  g.Step();
  EXPECT_EQ(m.screen(), screen::controlsScreen);
}

}  // namespace
}  // namespace game
