// Animation sets, the player's rules and the system that advances players.
#include "korrin/render/anim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/korrin/platform/gltf_fixture.h"
#include "tests/korrin/render/anim_fixture.h"
#include "tests/korrin/testing.h"

using namespace korrin::render;
using anim_fixture::At;
using anim_fixture::Clip;
using korrin::App;
using korrin::Fail;
namespace asset = korrin::asset;

namespace {

// Ticks in these tests are given as whole milliseconds of frame time.
constexpr auto ms(int n) { return std::chrono::milliseconds(n); }

// ---- Animation sets ---------------------------------------------------------------------------------

TEST(Animations, ClipLookupByNameLaterDuplicateWins) {
  Animations set;
  // "walk" sits at indices 0 and 2, so the lookup for it must return 2, the later one. The
  // 32-character name checks that a name of that length is matched whole.
  for (const char* n : {"walk", "run", "walk", "abcdefghijklmnopqrstuvwxyz012345"})
    set.Clips.push_back(Clip(n, 2, 1));
  struct Case {
    std::string name;
    std::optional<int> want;
  } cases[] = {{"walk", 2},
               {"run", 1},
               {"abcdefghijklmnopqrstuvwxyz012345", 3},
               {"swim", std::nullopt},
               {"", std::nullopt}};
  // Unknown names and the empty name give no index instead of a default of 0.
  for (const auto& c : cases) EXPECT_EQ(set.Clip(c.name), c.want) << c.name;
  // The index is built once: a clip added afterwards is not found.
  set.Clips.push_back(Clip("late", 2, 1));
  EXPECT_EQ(set.Clip("late"), std::nullopt);
}

TEST(Animations, DurationFrameRateAndFrames) {
  // A looping clip wraps at keyframe count − 1; a one-shot clip holds its end frame, which skips a
  // last keyframe that only repeats the first.
  auto closing = [](int k, int b) { return At(float(k % 4), float(b), 0); };  // 5 keys: 0 1 2 3 0
  Animations set;
  // The third Clip argument is 2 for every clip here, so only the keyframe counts and poses
  // differ. "closing" ends on a copy of its first pose, and "twin" has two identical keyframes.
  set.Clips = {Clip("open", 5, 2), Clip("closing", 5, 2, closing), Clip("single", 1, 2), Clip("empty", 0, 2),
               Clip("twin", 2, 2, [](int, int b) { return At(0, float(b), 0); })};
  struct Case {
    float rate;
    int clip;
    float time;
    bool once;
    float frame;
  } cases[] = {
      {0, 0, 0.05f, false, 3.0f},                               // 0 means 60 keyframes/s
      {-2, 0, 0.05f, false, 3.0f},                              // so does a negative rate
      {30, 0, 0.05f, false, 1.5f}, {60, 0, 0.1f, false, 2.0f},  // 6 wraps over 4 frames
      {60, 0, 0.1f, true, 4.0f},                                // held at the last keyframe
      {60, 1, 0.1f, true, 3.0f},                                // held one before the closing keyframe
      {60, 1, 0.1f, false, 2.0f},                               // looping ignores that
      {60, 2, 5.0f, true, 0.0f},                                // one keyframe: always frame 0
      {60, 3, 1.0f, false, 0.0f},                               // no keyframes
      {60, 4, 1.0f, true, 1.0f},  // two equal keyframes still end at 1 (needs 3)
  };
  for (const auto& c : cases) {
    set.FrameRate = c.rate;
    // Traced for "open" (5 keyframes): at rate 60 and 0.1 s the raw frame is 6. Looping wraps it
    // over 4 to 2, and once clamps it to 4. At rate 30 and 0.05 s the frame is 1.5, so fractional
    // frames are kept for blending.
    EXPECT_FLOAT_EQ(set.frame(c.clip, c.time, c.once), c.frame) << "rate " << c.rate << " clip " << c.clip;
  }
  set.FrameRate = 0;
  EXPECT_FLOAT_EQ(set.frameRate(), 60);
  // Duration is (keyframes − 1) / rate: (5 − 1) / 60 for "open". The 0 rate falls back to 60 here
  // as well.
  EXPECT_FLOAT_EQ(set.Duration(0), 4.0f / 60);
  EXPECT_FLOAT_EQ(set.Duration(1), 4.0f / 60);  // the closing keyframe still counts
  // With one keyframe or none there is no span to play, and an index past the end (99) also gives
  // 0 instead of failing.
  EXPECT_EQ(set.Duration(2), 0);
  EXPECT_EQ(set.Duration(3), 0);
  EXPECT_EQ(set.Duration(99), 0);
}

TEST(Animations, FitsOnlyTheSameSkeletonWithKeyframes) {
  rl::Model model = anim_fixture::Chain(3);
  Animations set;
  set.Clips = {Clip("ok", 2, 3), Clip("bones", 2, 4), Clip("none", 0, 3)};
  // Only clip 0 fits. Clip 1 differs in its third Clip argument, clip 2 has no keyframes, and
  // index 3 does not exist.
  EXPECT_TRUE(set.fits(model, 0));
  EXPECT_FALSE(set.fits(model, 1));
  EXPECT_FALSE(set.fits(model, 2));
  EXPECT_FALSE(set.fits(model, 3));
}

TEST(Animations, LoadsClipsOfAModelFileAndRefusesAFileWithout) {
  // The process id keeps parallel test runs from sharing one directory.
  const auto dir = std::filesystem::temp_directory_path() / ("anim_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string skinned = fixture::WriteStrip((dir / "strip.glb").string());
  fixture::StripOptions bare;
  bare.withSkin = false;
  // Written without a skin, this file is the one expected to carry no clips.
  const std::string plain = fixture::WriteStrip((dir / "plain.glb").string(), bare);

  auto set = loadAnimations(skinned);
  ASSERT_TRUE(set.has_value()) << set.error().Text();
  EXPECT_EQ(set->FrameRate, 60);
  ASSERT_EQ(set->Clips.size(), 4u);
  EXPECT_EQ(set->Clip("bend"), 0);
  EXPECT_EQ(set->Clip("loop"), 3);
  // "bend" is looked up by name and spans exactly one second at the file's 60 keyframes/s.
  EXPECT_FLOAT_EQ(set->Duration(*set->Clip("bend")), 1.0f);
  // Unloading empties the clip list, so a second unload or a lookup finds nothing.
  unloadAnimations(&*set);
  EXPECT_TRUE(set->Clips.empty());

  auto none = loadAnimations(plain);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "no animations in the file");
  // A file that cannot be read says why, in one line, not that it holds no clips.
  auto missing = loadAnimations((dir / "missing.glb").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().Text().find("missing.glb"), std::string::npos) << missing.error().Text();
  EXPECT_EQ(missing.error().Text().find("no animations"), std::string::npos) << missing.error().Text();

  // Game code loads sets by path through the asset loader the set-up registers.
  App app;
  asset::Plugin assets;
  assets.Root = dir.string();
  app.AddPlugins(assets);
  buildAnimation(app);
  // Both results start as a failure named "not run", so a Startup system that never ran fails the
  // ASSERT with that text.
  korrin::Result<asset::Handle<Animations>> good = Fail(korrin::Error("not run")), bad = good;
  // The loader arrives as the system's parameter, and Tick(ms(0)) runs the Startup stage once.
  app.AddSystems(korrin::Startup, korrin::Fn1([&](asset::Loader<Animations>* l) {
                   good = l->Load("strip.glb");
                   bad = l->Load("plain.glb");
                 }));
  app.Tick(ms(0));
  ASSERT_TRUE(good.has_value()) << good.error().Text();
  EXPECT_EQ(app.World.Resource<asset::Assets<Animations>>()->Get(*good)->Clips.size(), 4u);
  ASSERT_FALSE(bad.has_value());
  // The loader wraps the set's own error with "asset: load <path>: ".
  EXPECT_EQ(bad.error().Text(), "asset: load plain.glb: no animations in the file");
  app.Cleanup();  // releases the clips through the store
  EXPECT_EQ(app.World.Resource<asset::Assets<Animations>>()->Len(), 0);
  std::filesystem::remove_all(dir);
}

// ---- The player's rules -------------------------------------------------------------------------

TEST(AnimationPlayer, PlayAndPlayOnceRestartOnlyWhatChanges) {
  struct Case {
    const char* what;
    bool startOnce;    // the current clip "a" plays once (else loops)
    bool finished;     // ... and has finished
    bool callOnce;     // then PlayOnce (else Play)
    const char* clip;  // with this clip
    bool restarts;
  } cases[] = {
      {"Play of the looping clip", false, false, false, "a", false},
      {"PlayOnce of the one-shot clip", true, false, true, "a", false},
      {"PlayOnce of the finished one-shot clip", true, true, true, "a", false},
      {"PlayOnce of the looping clip", false, false, true, "a", true},
      {"Play of the one-shot clip", true, false, false, "a", true},
      {"Play of another clip", false, false, false, "b", true},
  };
  for (const auto& c : cases) {
    AnimationPlayer p;
    // Each case first starts "a" either as a one-shot or as a loop.
    c.startOnce ? p.PlayOnce("a") : p.Play("a");
    p.current.time = 0.5f;
    // Time and the finished flag are set directly so the second call shows whether it resets them.
    p.finished = c.finished;
    c.callOnce ? p.PlayOnce(c.clip) : p.Play(c.clip);
    // fresh marks a restart, which FadeIn relies on to know that a fade may begin.
    EXPECT_EQ(p.fresh, c.restarts) << c.what;
    EXPECT_EQ(p.Clip(), c.clip) << c.what;
    EXPECT_EQ(p.current.once, c.callOnce) << c.what;
    EXPECT_EQ(p.Time(), c.restarts ? 0.0f : 0.5f) << c.what;
    // Without a restart even a finished one-shot keeps its finished flag and time. PlayOnce of it
    // does not start it over; only Replay does.
    EXPECT_EQ(p.Finished(), c.restarts ? false : c.finished) << c.what;
  }
}

TEST(AnimationPlayer, FadeInOnlyRightAfterAStart) {
  AnimationPlayer p;
  p.Play("a");
  p.FadeIn(0.2f);  // nothing to fade from
  // The first Play has no earlier clip, so FadeIn leaves the length at 0.
  EXPECT_EQ(p.fadeLength, 0);
  p.Play("b");
  p.FadeIn(0.2f);
  // Starting "b" kept "a" as the clip to fade from.
  EXPECT_EQ(p.previous.clip, "a");
  EXPECT_FLOAT_EQ(p.fadeLength, 0.2f);
  p.fade = 0.1f;
  // Playing the current clip again is not a start, so the FadeIn that follows keeps both the old
  // length and the progress made so far.
  p.Play("b");  // already playing: no new fade
  p.FadeIn(0.3f);
  EXPECT_FLOAT_EQ(p.fadeLength, 0.2f);
  EXPECT_FLOAT_EQ(p.fade, 0.1f);
  p.Settle();
  EXPECT_EQ(p.fadeLength, 0);
  EXPECT_EQ(p.fade, 0);
}

TEST(AnimationPlayer, SeekAndReplayClearFinished) {
  AnimationPlayer p;
  p.PlayOnce("a");
  p.current.time = 1;
  p.finished = true;
  // Seeking below 0 clamps to 0, and any seek clears finished, so a one-shot can run to its end
  // again.
  p.Seek(-3);
  EXPECT_EQ(p.Time(), 0);
  EXPECT_FALSE(p.Finished());
  p.finished = true;
  p.Seek(0.25f);
  EXPECT_EQ(p.Time(), 0.25f);
  p.finished = true;
  p.Replay();
  EXPECT_EQ(p.Time(), 0);
  EXPECT_FALSE(p.Finished());
}

TEST(AnimationPlayer, AdvanceClampsOnceAndWrapsLoops) {
  struct Case {
    float time, step, duration;
    bool once;
    float want;
  } cases[] = {
      {0.9f, 0.2f, 1, true, 1},      {0.1f, -0.2f, 1, true, 0},      {0.9f, 0.2f, 1, false, 0.1f},
      {0.1f, -0.2f, 1, false, 0.9f}, {0.5f, 0.2f, 0, false, 0},      {0.5f, 0.2f, -1, false, 0},
      {0.5f, 0.2f, NAN, false, 0},   {0.5f, 2.75f, 1, false, 0.25f},
  };
  // Traced: once, 0.9 + 0.2 clamps to 1 and 0.1 − 0.2 clamps to 0. Looping, 1.1 wraps to 0.1 and
  // −0.1 wraps to 0.9. 0.5 + 2.75 = 3.25 wraps several times to 0.25. A zero, negative or NaN
  // duration gives 0.
  for (const auto& c : cases)
    EXPECT_NEAR(advance(playback{"a", c.time, c.once}, c.step, c.duration), c.want, 1e-6f)
        << c.time << " + " << c.step << " over " << c.duration << (c.once ? " once" : " loop");
}

// ---- The advancing system -----------------------------------------------------------------------

// An app with the animation set-up and a store holding one set of clips ("a": 31 keyframes = 0.5 s,
// "b": 61 keyframes = 1 s, "single": 1 keyframe).
struct Players {
  App app;
  asset::Handle<Animations> set;

  Players() {
    app.AddPlugins(korrin::transform::Plugin{});
    buildAnimation(app);
    Animations a;
    a.Clips = {Clip("a", 31, 1), Clip("b", 61, 1), Clip("single", 1, 1)};
    // The store gives back the handle that Spawn hands to players without one.
    set = store().Add(std::move(a));
  }
  asset::Assets<Animations>& store() { return *app.World.Resource<asset::Assets<Animations>>(); }
  korrin::Entity Spawn(AnimationPlayer p) {
    // A zero handle means "not set", so tests can pass a bare player or a handle of their own.
    if (p.Animations.IsZero()) p.Animations = set;
    return app.World.SpawnWith(std::move(p));
  }
  AnimationPlayer& Get(korrin::Entity e) { return app.World.Get<AnimationPlayer>(e); }
  // Every finish event still stored.
  std::vector<AnimationFinished> Finished() {
    auto* ev = app.World.Resource<korrin::Events<AnimationFinished>>();
    // Events sit in two buffers, older then newer, and are gathered in that order. An event stays
    // visible for a limited number of ticks and then ages out.
    std::vector<AnimationFinished> all(ev->older);
    all.insert(all.end(), ev->newer.begin(), ev->newer.end());
    return all;
  }
};

TEST(AdvanceAnimations, OneShotFinishesOnceAndHolds) {
  Players w;
  AnimationPlayer p;
  p.PlayOnce("a");
  auto e = w.Spawn(p);
  w.app.Tick(ms(200));
  w.app.Tick(ms(200));
  // At 0.4 s of the 0.5 s clip it has not finished.
  EXPECT_FALSE(w.Get(e).Finished());
  EXPECT_TRUE(w.Finished().empty());
  w.app.Tick(ms(200));
  EXPECT_TRUE(w.Get(e).Finished());
  // The third 200 ms tick would reach 0.6 s; the one-shot clamps to its 0.5 s end and sends
  // exactly one finish event.
  EXPECT_FLOAT_EQ(w.Get(e).Time(), 0.5f);
  auto events = w.Finished();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, e);
  EXPECT_EQ(events[0].Clip, "a");
  for (int i = 0; i < 3; ++i) w.app.Tick(ms(200));
  EXPECT_TRUE(w.Finished().empty());  // aged out, and none sent again
  // Replay starts it over and it finishes again.
  w.Get(e).Replay();
  // 0.6 s after Replay passes the end again, giving a second single event.
  for (int i = 0; i < 3; ++i) w.app.Tick(ms(200));
  EXPECT_EQ(w.Finished().size(), 1u);
}

TEST(AdvanceAnimations, SpeedScalesTheClip) {
  struct Case {
    const char* what;
    float speed;
    bool once;
    // Traced from 0.2 s: speed 0 acts as 1, giving 0.3. Speed 2 gives 0.4. Speed −3 loops 0.2 −
    // 0.3 = −0.1 round to 0.9, while the one-shot stops at 0 without counting as finished.
    float want;  // time after 0.1 s, from 0.2 s into "b"
    bool finishes;
  } cases[] = {
      {"0 is normal speed", 0, false, 0.3f, false},
      {"2 runs twice as fast", 2, false, 0.4f, false},
      {"-1 loops backwards", -3, false, 0.9f, false},
      {"-1 one-shot stops at 0", -3, true, 0.0f, false},
  };
  for (const auto& c : cases) {
    Players w;
    AnimationPlayer p;
    c.once ? p.PlayOnce("b") : p.Play("b");
    p.Speed = c.speed;
    p.current.time = 0.2f;
    auto e = w.Spawn(p);
    w.app.Tick(ms(100));
    EXPECT_NEAR(w.Get(e).Time(), c.want, 1e-5f) << c.what;
    EXPECT_EQ(w.Get(e).Finished(), c.finishes) << c.what;
  }
}

TEST(AdvanceAnimations, OneKeyframeClipFinishesOnFirstAdvance) {
  Players w;
  AnimationPlayer p;
  p.PlayOnce("single");
  // With duration 0 the one-shot is at its end whatever the direction.
  p.Speed = -1;  // even backwards: its duration is 0
  auto e = w.Spawn(p);
  w.app.Tick(ms(16));
  EXPECT_TRUE(w.Get(e).Finished());
  EXPECT_EQ(w.Get(e).Time(), 0);
  EXPECT_EQ(w.Finished().size(), 1u);
}

TEST(AdvanceAnimations, PausedFreezesAllManualTimeOnlyTheClip) {
  Players w;
  AnimationPlayer p;
  p.Play("a");
  p.Play("b");
  p.FadeIn(1);
  p.Paused = true;
  auto paused = w.Spawn(p);
  p.Paused = false;
  p.ManualTime = true;
  // p is copied, so this player has the same pending fade from "a" to "b".
  auto manual = w.Spawn(p);
  w.app.Tick(ms(100));
  EXPECT_EQ(w.Get(paused).Time(), 0);
  EXPECT_EQ(w.Get(paused).previous.time, 0);
  EXPECT_EQ(w.Get(paused).fade, 0);
  EXPECT_EQ(w.Get(manual).Time(), 0);
  EXPECT_NEAR(w.Get(manual).previous.time, 0.1f, 1e-6f);
  // ManualTime freezes only the current clip's time; the fading clip and the fade itself still
  // advance by the 0.1 s frame. Paused freezes all three.
  EXPECT_NEAR(w.Get(manual).fade, 0.1f, 1e-6f);
  // Under ManualTime the finish check runs against the time set by Seek.
  w.Get(manual).PlayOnce("a");
  w.Get(manual).Seek(0.5f);
  w.app.Tick(ms(16));
  // The seek to 0.5 s puts the one-shot at the end of "a", and the next tick reports the finish.
  EXPECT_TRUE(w.Get(manual).Finished());
  EXPECT_EQ(w.Finished().size(), 1u);
}

TEST(AdvanceAnimations, FadeRunsOnFrameTimeAndEnds) {
  Players w;
  AnimationPlayer p;
  p.Play("a");
  p.Play("b");
  p.FadeIn(0.2f);
  p.Speed = 2;
  auto e = w.Spawn(p);
  w.app.Tick(ms(100));
  // The fade counts real frame time, 0.1 s, while both clips run at Speed 2 and move 0.2 s.
  EXPECT_NEAR(w.Get(e).fade, 0.1f, 1e-6f);
  EXPECT_NEAR(w.Get(e).Time(), 0.2f, 1e-6f);
  EXPECT_NEAR(w.Get(e).previous.time, 0.2f, 1e-6f);
  w.app.Tick(ms(100));
  EXPECT_EQ(w.Get(e).fadeLength, 0);  // over after 0.2 s of frame time
  EXPECT_EQ(w.Get(e).fade, 0);
  EXPECT_EQ(w.Get(e).previous.clip, "a");  // kept, no longer used
}

TEST(AdvanceAnimations, NewFadeEarlyInAFadeKeepsItsSource) {
  struct Case {
    int afterMs;
    const char* from;
  } cases[] = {{50, "a"}, {150, "b"}};
  for (const auto& c : cases) {
    Players w;
    AnimationPlayer p;
    p.Play("a");
    auto e = w.Spawn(p);
    w.app.Tick(ms(100));
    w.Get(e).Play("b");
    w.Get(e).FadeIn(0.2f);
    w.app.Tick(ms(c.afterMs));
    w.Get(e).Play("single");
    w.Get(e).FadeIn(0.2f);
    EXPECT_EQ(w.Get(e).previous.clip, c.from) << c.afterMs;
    // The new fade's length replaces the old one either way.
    EXPECT_FLOAT_EQ(w.Get(e).fadeLength, 0.2f);
  }
}

TEST(AdvanceAnimations, MissingClipOrSetIsLeftAlone) {
  Players w;
  AnimationPlayer p;
  p.Play("a");
  p.PlayOnce("nope");
  p.FadeIn(1);
  auto missingClip = w.Spawn(p);
  AnimationPlayer q;
  q.PlayOnce("a");
  // A bumped generation makes the handle resolve to nothing, as it would after the set was freed.
  q.Animations = asset::Handle<Animations>{w.set.index, w.set.generation + 1};  // stale
  auto staleSet = w.Spawn(q);
  w.app.Tick(ms(600));
  // "nope" is not in the set, so the current clip neither moves nor finishes.
  EXPECT_EQ(w.Get(missingClip).Time(), 0);
  EXPECT_FALSE(w.Get(missingClip).Finished());
  EXPECT_NEAR(w.Get(missingClip).previous.time, 0.25f, 1e-5f);  // the fade still runs
  EXPECT_NEAR(w.Get(missingClip).fade, 0.25f, 1e-5f);           // a frame is clamped to 250 ms
  EXPECT_EQ(w.Get(staleSet).Time(), 0);
  EXPECT_FALSE(w.Get(staleSet).Finished());
  // Neither player sends a finish event.
  EXPECT_TRUE(w.Finished().empty());
}

TEST(AdvanceAnimations, SystemNamesCleanupAndAMissingStore) {
  Players w;
  // Cleanup frees every set in the store.
  w.app.Cleanup();
  EXPECT_EQ(w.store().Len(), 0);

  EXPECT_EQ(korrin::Fn4<&advanceAnimations>().Name(), "render.advanceAnimations");
  EXPECT_EQ(korrin::Fn6<&attachToBones>().Name(), "render.attachToBones");
  App bare;
  bare.AddSystems(korrin::PostUpdate, korrin::Fn4<&advanceAnimations>());
  // An app without the animation set-up lacks the resources this system asks for, so its first
  // tick stops with a "does not exist" message.
  EXPECT_NE(korrin_test::StopMessage([&] { bare.Tick(ms(16)); }).find("does not exist"), std::string::npos);
}

}  // namespace
