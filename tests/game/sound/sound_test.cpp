// The sound layer without a device: the bank's selection of files through an injected loader,
// the ear's volume and pan, one-shots and their log line, and the loops' life cycle.
#include "game/sound/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "tests/game/sound/log_capture.h"

namespace {

using namespace game;
using korrin::asset::Handle;

// A folder of files: each present path loads as its own handle (index = position in the list + 1).
struct fakeFolder {
  // Paths present in the folder; a file's handle index is its position here plus one, so index 0
  // never names a file.
  std::vector<std::string> files;
  // Every path asked for, found or not, in the order asked; the tests read this order.
  std::vector<std::string> tried{};

  template <typename T>
  korrin::Result<Handle<T>> load(std::string_view path) {
    tried.emplace_back(path);
    for (std::size_t i = 0; i < files.size(); ++i)
      if (files[i] == path) return Handle<T>{std::uint32_t(i + 1), 1};
    return korrin::Fail(korrin::Errorf("asset: load {}: no such file", path));
  }
  // Builds the bank through two loaders that both route to this folder's `load`, one typed for
  // one-shots and one for loops.
  soundBank bank() {
    return loadSounds([&](std::string_view p) { return load<audio::Sound>(p); },
                      [&](std::string_view p) { return load<audio::Music>(p); });
  }
  // Turns a handle back into its path; `at` throws on index 0 or an index past the list.
  std::string at(Handle<audio::Sound> h) const { return files.at(h.index - 1); }
  std::string at(Handle<audio::Music> h) const { return files.at(h.index - 1); }
};

// Records what would be played.
struct recorder : soundOut {
  // One call to `play`: the handle's index and the playback it was given.
  struct played {
    std::uint32_t sound;
    audio::Playback pb;
  };
  std::vector<played> plays;
  std::vector<std::string> events;  // "start 3", "stop 3"
  // The last volume, pitch and pan set per loop index; each `setLoop` overwrites the entry.
  std::map<std::uint32_t, std::array<float, 3>> loopSet;
  void play(Handle<audio::Sound> s, audio::Playback pb) override { plays.push_back({s.index, pb}); }
  void startLoop(Handle<audio::Music> m) override { events.push_back("start " + std::to_string(m.index)); }
  void stopLoop(Handle<audio::Music> m) override { events.push_back("stop " + std::to_string(m.index)); }
  void setLoop(Handle<audio::Music> m, float v, float p, float pan) override {
    loopSet[m.index] = {v, p, pan};
  }
};

using game_test::logCapture;

// Traced: step_sand has a plain .ogg, so it takes one file; step_soil has _0 but no _1, so _2 is
// never reached; skid has _0 to _2; bell has both formats. That gives 4 one-shot keys and, for the
// loops, wind and storm.
TEST(SoundBank, PlainFilesWinOverNumberedOnesAndNumberingStopsAtAGap) {
  fakeFolder dir{{"sounds/step_sand.ogg", "sounds/step_sand_0.wav", "sounds/step_soil_0.wav",
                  "sounds/step_soil_2.wav", "sounds/skid_0.ogg", "sounds/skid_1.wav", "sounds/skid_2.ogg",
                  "sounds/bell.wav", "sounds/bell.ogg", "sounds/wind.ogg", "sounds/wind.wav",
                  "sounds/storm.ogg", "sounds/ui_stamp_3.wav"}};
  soundBank b = dir.bank();
  ASSERT_EQ(b.hits["step_sand"].size(), 1u);
  EXPECT_EQ(dir.at(b.hits["step_sand"][0]), "sounds/step_sand.ogg");
  ASSERT_EQ(b.hits["step_soil"].size(), 1u) << "numbering stops at the missing 1";
  EXPECT_EQ(dir.at(b.hits["step_soil"][0]), "sounds/step_soil_0.wav");
  ASSERT_EQ(b.hits["skid"].size(), 3u);
  EXPECT_EQ(dir.at(b.hits["skid"][1]), "sounds/skid_1.wav");
  EXPECT_EQ(dir.at(b.hits["bell"][0]), "sounds/bell.ogg") << "a one-shot prefers Ogg";
  EXPECT_EQ(dir.at(b.loops["wind"]), "sounds/wind.wav") << "a loop prefers WAV";
  EXPECT_EQ(dir.at(b.loops["storm"]), "sounds/storm.ogg");
  EXPECT_FALSE(b.hits.contains("ui_stamp")) << "no plain file and no _0";
  EXPECT_FALSE(b.loops.contains("market"));
  EXPECT_EQ(countsLine(b), "sounds: 4 one-shots, 2 loops");
  // The order of attempts: loops in table order, .wav then .ogg; a plain one-shot stops the search.
  EXPECT_EQ(dir.tried[0], "sounds/wind.wav");
  EXPECT_EQ(dir.tried[1], "sounds/storm.wav");
  EXPECT_EQ(dir.tried[2], "sounds/storm.ogg");
  // The one-shots' order is not checked, only which paths were never asked for.
  const std::set<std::string> tried(dir.tried.begin(), dir.tried.end());
  EXPECT_FALSE(tried.contains("sounds/step_sand_0.ogg"));
  EXPECT_FALSE(tried.contains("sounds/step_soil_3.ogg"));
}

TEST(SoundBank, CueKeys) {
  // Only a trailing `_` plus digits with something before it is cut: `_3` keeps its digits, `a_`
  // has none, `a_1b` is not all digits, and `x_0_1` loses only the last group.
  const std::pair<const char*, const char*> cases[] = {{"sounds/step_sand_12", "step_sand"},
                                                       {"sounds/step_sand", "step_sand"},
                                                       {"sounds/_3", "_3"},
                                                       {"sounds/a_", "a_"},
                                                       {"sounds/a_1b", "a_1b"},
                                                       {"sounds/engine_bike", "engine_bike"},
                                                       {"sounds/x_0_1", "x_0"}};
  for (auto [in, out] : cases) EXPECT_EQ(cueKey(in), out) << in;
}

// Only a null or empty value turns the log off; "0" still turns it on.
TEST(SoundBank, EmptyCueVariableDoesNotLog) {
  EXPECT_FALSE(cuesWanted(nullptr));
  EXPECT_FALSE(cuesWanted(""));
  EXPECT_TRUE(cuesWanted("1"));
  EXPECT_TRUE(cuesWanted("0"));
}

// A camera looking down -z with +y up has +x as its right, which the rows below rely on.
TEST(Listener, VolumeAndPanByDistanceAndSide) {
  korrin::render::View3D view;
  view.Camera.position = {0, 0, 0};
  view.Camera.target = {0, 0, -1};
  view.Camera.up = {0, 1, 0};
  view.Active = true;
  const listener ear = listenerOf(view);
  EXPECT_NEAR(ear.right.x, 1, 1e-6);
  struct row {
    rl::Vector3 at;
    float volume, pan;
  };
  // near 3, far 24.
  const row rows[] = {
      {{0, 0, 0}, 1, 0},           // on the ear: full, centred
      {{3, 0, 0}, 1, 0.7f},        // at near on the right: full, panned fully
      {{-3, 0, 0}, 1, -0.7f},      // on the left
      {{1.5f, 0, 0}, 1, 0.35f},    // inside near the pan fades (u = 0.5: 0.5)
      {{0, 0, -13.5f}, 0.25f, 0},  // half-way: s = 0.5, (1 - s)^2
      {{24, 0, 0}, 0, 0},          // at far: silent
      {{0, 0, 30}, 0, 0},          // beyond
      {{0.005f, 0, 0}, 1, 0},      // within 1 cm: no pan
  };
  // Pan is 0.7 at or beyond near and scales with distance inside it (1.5 / 3 = 0.5 gives 0.35);
  // volume is (1 - s)^2 with s = (13.5 - 3) / (24 - 3) = 0.5, giving 0.25.
  for (const row& r : rows) {
    auto [v, pan] = ear.spatial(r.at, 3, 24);
    EXPECT_NEAR(v, r.volume, 1e-5) << r.at.x << "," << r.at.z;
    EXPECT_NEAR(pan, r.pan, 1e-5) << r.at.x << "," << r.at.z;
  }
  // A default listener has no view: every position gives full volume and a centred pan.
  listener none;
  auto [v, pan] = none.spatial({100, 0, 0}, 3, 24);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(pan, 0);
}

TEST(Voice, PlaysOneVariantLogsTheRequestAndClampsTheVolume) {
  fakeFolder dir{{"sounds/cloth.wav", "sounds/step_rug_0.wav", "sounds/step_rug_1.wav"}};
  soundBank b = dir.bank();
  recorder out;
  logCapture log;
  cueRandom dice;
  dice.source.seed(7);
  // The fields in order: bank, output, listener (none here), master volume 1, random source, log.
  voice v{&b, &out, {}, 1, &dice, &log.log};
  // Neither call plays or logs: a volume of 0.005 is too quiet, and "nothing" is not in the bank.
  v.play("cloth", 0.005f, 0, 1, 0);
  v.play("nothing", 1, 0, 1, 0);
  EXPECT_TRUE(out.plays.empty());
  // The playback clamps volume 3 to 1, but the log line keeps the requested 3.00.
  v.play("cloth", 3, -0.25f, 0, 0);
  ASSERT_EQ(out.plays.size(), 1u);
  EXPECT_EQ(out.plays[0].pb.Volume, 1);
  EXPECT_EQ(out.plays[0].pb.Pitch, 1) << "pitch 0 means 1";
  EXPECT_EQ(out.plays[0].pb.Pan, -0.25f);
  EXPECT_EQ(log.text(), "cue cloth volume 3.00 pan -0.25 pitch 1.00\n");
  std::set<std::uint32_t> picked;
  // With a spread of 0.06, each pitch stays within 0.06 of 1; 200 draws make missing a variant
  // very unlikely.
  for (int i = 0; i < 200; ++i) {
    v.play("step_rug", 0.5f, 0, 1, 0.06f);
    EXPECT_NEAR(out.plays.back().pb.Pitch, 1, 0.06f + 1e-6);
    picked.insert(out.plays.back().sound);
  }
  EXPECT_EQ(picked.size(), 2u) << "both variants are chosen";
}

// Each app has its own random source: a voice's draws never advance another's. Two sources seeded
// alike give the same first pitch however much the other has played (with one source for the
// process, the second voice would draw where the first left off).
TEST(Voice, TwoRandomSourcesDrawIndependently) {
  fakeFolder dir{{"sounds/cloth.wav"}};
  soundBank b = dir.bank();
  recorder outA, outB;
  cueRandom diceA, diceB;
  diceA.source.seed(7);
  diceB.source.seed(7);
  // The voices are const; their draws advance the random source they point to, not the voice.
  const voice a{&b, &outA, {}, 1, &diceA};
  const voice bv{&b, &outB, {}, 1, &diceB};
  for (int i = 0; i < 50; ++i) a.play("cloth", 1, 0, 1, 0.06f);
  bv.play("cloth", 1, 0, 1, 0.06f);
  ASSERT_EQ(outB.plays.size(), 1u);
  // Both sources seeded 7, so B's first pitch equals A's first and not A's second, whatever A drew
  // meanwhile.
  EXPECT_EQ(outB.plays[0].pb.Pitch, outA.plays[0].pb.Pitch);
  EXPECT_NE(outB.plays[0].pb.Pitch, outA.plays[1].pb.Pitch);
}

TEST(Voice, PositionalCuesAreAttenuatedPannedAndDucked) {
  fakeFolder dir{{"sounds/thump.wav"}};
  soundBank b = dir.bank();
  recorder out;
  cueRandom dice;
  // A listener at the origin, +x to its right, active; master volume 0.4.
  voice v{&b, &out, {{0, 0, 0}, {1, 0, 0}, true}, 0.4f, &dice};
  // At near (3 m) the spatial volume is 1, so the expected 0.32 is the requested 1 times 0.8 times
  // the master 0.4; the blind case below gives 0.5 × 0.8 × 1 = 0.4 in the same way.
  v.at("thump", {3, 0, 0}, 1, 3, 28, 1);
  ASSERT_EQ(out.plays.size(), 1u);
  EXPECT_NEAR(out.plays[0].pb.Volume, 0.8f * 0.4f, 1e-6);
  EXPECT_NEAR(out.plays[0].pb.Pan, 0.7f, 1e-6);
  EXPECT_NEAR(out.plays[0].pb.Pitch, 1, 0.06f + 1e-6);
  // At far the volume is 0 and the cue is dropped, not played silently.
  v.at("thump", {28, 0, 0}, 1, 3, 28, 1);
  EXPECT_EQ(out.plays.size(), 1u) << "at far: silent";
  // No view: full volume and centred.
  voice blind{&b, &out, {}, 1, &dice};
  blind.at("thump", {500, 0, 0}, 0.5f, 3, 28, 1);
  EXPECT_NEAR(out.plays.back().pb.Volume, 0.4f, 1e-6);
  EXPECT_EQ(out.plays.back().pb.Pan, 0);
}

TEST(Loops, FadeInStartOnceFadeOutStopOnceAndLog) {
  fakeFolder dir{{"sounds/wind.wav"}};
  soundBank b = dir.bank();
  recorder out;
  loops l;
  logCapture log;
  const float dt = 1.0f / 60;
  // A cue with no file never gets a state entry.
  l.set(b, out, &log.log, "storm", 1, 1, 0, dt);
  EXPECT_FALSE(l.state.contains("storm")) << "no file: no state";
  // The state still eases toward 0.01 (to 0.01k), which is why the next volume has a 0.01k(1 - k)
  // term.
  l.set(b, out, &log.log, "wind", 0.01f, 1, 0, dt);
  EXPECT_TRUE(out.events.empty()) << "a target of 0.01 does not start it";
  l.set(b, out, &log.log, "wind", 0.5f, 2, 0.3f, dt);
  ASSERT_EQ(out.events, std::vector<std::string>{"start 1"});
  // Easing rate per frame: with dt = 1/60, k = 1 - e^-0.05 ≈ 0.0488.
  const float k = 1 - std::exp(-3 * dt);
  EXPECT_NEAR(l.state["wind"].volume, 0.5f * k + 0.01f * k * (1 - k), 1e-6);
  // Pitch moves by 4k ≈ 0.195 of its gap, so 1 to about 1.195 toward 2.
  EXPECT_NEAR(l.state["wind"].pitch, 1 + (2 - 1) * 4 * k, 1e-5) << "pitch follows four times faster";
  // Index 2 is the pan, eased from 0 by k: 0.3k ≈ 0.0146.
  EXPECT_NEAR(out.loopSet[1][2], 0.3f * k, 1e-6);
  // 120 frames are 2 s, six time constants, leaving the volume within about 0.25% of 0.5.
  for (int i = 0; i < 120; ++i) l.set(b, out, &log.log, "wind", 0.5f, 1, 0, dt);
  EXPECT_EQ(out.events.size(), 1u) << "started once";
  EXPECT_NEAR(l.state["wind"].volume, 0.5f, 0.01f);
  int frames = 0;
  // The cap of 1000 frames ends the loop even if the loop never stops.
  while (l.state["wind"].playing && frames < 1000) {
    l.set(b, out, &log.log, "wind", 0, 0, 0, dt);
    ++frames;
  }
  // From 0.5 down below 0.005 with a time constant of 1/3 s: ln(100) / 3 s, about 92 frames.
  EXPECT_NEAR(frames, 93, 3);
  // Further calls with target 0 issue no second stop, and the volume rests at exactly 0.
  for (int i = 0; i < 10; ++i) l.set(b, out, &log.log, "wind", 0, 0, 0, dt);
  EXPECT_EQ(out.events, (std::vector<std::string>{"start 1", "stop 1"}));
  EXPECT_EQ(l.state["wind"].volume, 0);
  // The log writes one line at the start and one at the stop, nothing per frame.
  EXPECT_EQ(log.text(), "loop wind on\nloop wind off\n");
}

}  // namespace
