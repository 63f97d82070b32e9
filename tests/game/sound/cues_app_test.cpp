// The cue plugin in an application without a window: getting onto a vehicle, its engine loop, a
// crash against something that is not the ground, and getting off, heard through the cue log
// (OpenAL's null device: nothing is heard, everything is logged); and the town's ambience heard
// on OpenAL's loopback device, rendered into memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "game/env/placement.h"
#include "game/sound/cues.h"
#include "korrin/asset/asset.h"
#include "korrin/audio/audio.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/audio.h"
#include "tests/game/sound/log_capture.h"
#include "tests/korrin/testing.h"
#include "world/world.h"

namespace {

using namespace game;
namespace physics = korrin::physics;

using game_test::logCapture;

TEST(CuesApp, GettingOnDrivingCrashingAndGettingOff) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  logCapture log;
  auto app = korrin::New();
  korrin::asset::Plugin assets;
  assets.Root = ASSETGEN_BUILD_ASSETS;
  app->AddPlugins(std::move(assets), korrin::audio::Plugin{}, physics::Plugin{}, cuesPlugin{});
  *app->World.Resource<cueLog>() = log.log;
  app->InsertResource(vehicle::Driving{});
  app->Startup();
  EXPECT_NE(log.text().find("sounds: 27 one-shots, 14 loops\n"), std::string::npos) << log.text();

  auto spec = std::make_shared<vehicle::Spec>();
  spec->Handling = "truck";
  spec->Wheels.resize(4);
  vehicle::Drivable d;
  d.Spec = spec;
  d.Handling.MinRPM = 800, d.Handling.MaxRPM = 3000;
  d.Handling.Seat = character::Anim::Drive;
  physics::VehicleState state;
  state.Wheels.resize(4);
  state.RPM = 800, state.Gear = 1, state.Touching = 4, state.Speed = 8;
  korrin::transform::Transform pose{{10, 0, 0}, rl::QuaternionIdentity(), {1, 1, 1}};
  korrin::Entity truck;
  {
    korrin::ecs::World& w = app->World;
    truck = w.SpawnWith(std::move(d), physics::VehicleInput{1, 0, 0, 0}, std::move(state), pose,
                        physics::Velocity{{0, 0, 8}, {}});
  }
  auto frame = [&] { app->Tick(std::chrono::milliseconds(16)); };
  frame();
  app->World.Resource<vehicle::Driving>()->Vehicle = truck;
  for (int i = 0; i < 10; ++i) frame();
  std::string text = log.text();
  EXPECT_NE(text.find("cue door volume"), std::string::npos) << "an enclosed seat: a door" << text;
  EXPECT_NE(text.find("loop engine_truck on\n"), std::string::npos) << text;
  EXPECT_NE(text.find("loop tyres on\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("loop engine_bike on"), std::string::npos) << "only the handling's engine";

  // A hard crash against a wall (not a terrain body): metal, once within 0.3 s.
  korrin::Entity wall = app->World.SpawnWith(pose);
  for (int k = 0; k < 2; ++k)
    app->World.Resource<korrin::Events<physics::CollisionStarted>>()->Send(
        {truck, wall, {10, 1, 2}, {0, 0, 1}});
  frame();
  text = log.text();
  // 8 m/s into the wall: c = 0.46, volume 0.73, times 0.8 for a positional cue (no view: no distance).
  const std::size_t metal = text.find("cue crash_metal volume 0.58");
  ASSERT_NE(metal, std::string::npos) << text;
  EXPECT_EQ(text.find("cue crash_metal", metal + 1), std::string::npos) << "no second crash within 0.3 s";
  EXPECT_EQ(app->World.Resource<effects>()->ps.size(), std::size_t(12 + 11)) << "sparks above 7 m/s";

  // Getting off: the door again, and the loops fade out and stop.
  app->World.Resource<vehicle::Driving>()->Vehicle = {};
  for (int i = 0; i < 120; ++i) frame();
  text = log.text();
  EXPECT_NE(text.find("cue door volume", text.find("cue door volume") + 1), std::string::npos) << text;
  EXPECT_NE(text.find("loop engine_truck off\n"), std::string::npos) << text;
  EXPECT_NE(text.find("loop tyres off\n"), std::string::npos) << text;
  app->Cleanup();
}

// Two apps in one process each log into their own cue log and draw from their own random source:
// the first app's log sees its own start alone, the second's nothing while it is off, and a log or
// source set up in one app is not the other's.
TEST(CuesApp, TwoAppsKeepTheirOwnLogAndRandomSource) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  logCapture logA, logB;
  auto make = [] {
    auto app = korrin::New();
    korrin::asset::Plugin assets;
    assets.Root = ASSETGEN_BUILD_ASSETS;
    app->AddPlugins(std::move(assets), korrin::audio::Plugin{}, physics::Plugin{}, cuesPlugin{});
    return app;
  };
  auto a = make();
  auto b = make();
  *a->World.Resource<cueLog>() = logA.log;
  *b->World.Resource<cueLog>() = cueLog{false, logB.f};
  a->Startup();
  b->Startup();
  EXPECT_EQ(logA.text(), "sounds: 27 one-shots, 14 loops\n") << "one start, the first app's own";
  EXPECT_EQ(logB.text(), "") << "the second app's log is off";

  b->World.Resource<cueLog>()->on = true;
  b->World.Resource<cueLog>()->write("b");
  EXPECT_EQ(logA.text(), "sounds: 27 one-shots, 14 loops\n");
  EXPECT_EQ(logB.text(), "b\n");

  cueRandom& ra = *a->World.Resource<cueRandom>();
  cueRandom& rb = *b->World.Resource<cueRandom>();
  ra.source.seed(11);
  rb.source.seed(11);
  const float first = ra.next();
  for (int i = 0; i < 10; ++i) (void)ra.next();
  EXPECT_EQ(rb.next(), first) << "the second app's source is not advanced by the first's draws";
  a->Cleanup();
  b->Cleanup();
}

// Music streams must be refilled ahead of a slow frame: refilled once a frame from a third of a
// second of queue, at one frame a second the town's loops would be silent for most of every second.
// Two minutes of the ambience at
// the market nearest the arrival point, one frame a second, rendered in between: no tenth of a
// second may be silent.
TEST(CuesApp, TownAmbienceKeepsPlayingAtOneFrameASecond) {
  constexpr int kRate = 48000;
  if (rl::IsAudioDeviceReady()) rl::CloseAudioDevice();
  ASSERT_TRUE(rl::InitAudioDeviceLoopback(kRate));
  logCapture log;
  auto app = korrin::New();
  korrin::asset::Plugin assets;
  assets.Root = ASSETGEN_BUILD_ASSETS;
  app->AddPlugins(std::move(assets), korrin::audio::Plugin{}, physics::Plugin{}, cuesPlugin{});
  *app->World.Resource<cueLog>() = log.log;
  auto kit = world::Load(ASSETGEN_BUILD_ASSETS, "world/world.json");
  ASSERT_TRUE(kit) << kit.error().Text();
  app->InsertResource(std::move(*kit));
  app->Startup();
  auto [market, dist, found] = app->World.Resource<soundscape>()->nearest("market", arrival);
  ASSERT_TRUE(found);
  korrin::render::View3D view;
  view.Camera.position = {market.x + 2, market.y + 0.5f, market.z};
  view.Camera.target = market;
  view.Camera.up = {0, 1, 0};
  view.Active = true;
  app->InsertResource(view);

  constexpr int kTenth = kRate / 10;
  std::vector<float> second(2 * kRate);
  int silent = 0, tenths = 0;
  for (int frame = 0; frame < 120; ++frame) {
    app->Tick(std::chrono::seconds(1));
    rl::RenderAudioSamples(second.data(), kRate);
    for (int t = 0; t < kRate; t += kTenth, ++tenths) {
      float peak = 0;
      for (int i = 2 * t; i < 2 * (t + kTenth); ++i) peak = std::max(peak, std::fabs(second[size_t(i)]));
      silent += peak < 1e-4f;
    }
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("loop market on\n"), std::string::npos) << text;
  EXPECT_NE(text.find("loop wind on\n"), std::string::npos) << text;  // the market stands outside
  EXPECT_EQ(silent, 0) << "silent tenths of a second, of " << tenths;
  app->Cleanup();
  EXPECT_FALSE(rl::IsAudioDeviceReady());
}

// A named pipe in the sound folder must not hang the start-up, the loader waiting for a writer.
// In a copy of the asset folder's sounds where "wind.wav" is a pipe, the start must go
// on at once with one warning naming the file, every other sound loaded and only the wind missing.
// Should the loader block anyway, the pipe is opened for writing and closed, which lets it read an
// empty file and return, and the test fails instead of hanging.
TEST(CuesApp, ANamedPipeInTheSoundFolderIsSkippedWithOneWarning) {
  namespace fs = std::filesystem;
  setenv("ALSOFT_DRIVERS", "null", 0);
  const fs::path root = korrin_test::TempDir("env_sound_app_test") / "assets";
  fs::create_directories(root / "sounds");
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(ASSETGEN_BUILD_ASSETS) / "sounds"))
    if (e.path().filename() != "wind.wav")
      fs::create_symlink(e.path(), root / "sounds" / e.path().filename());
  const fs::path pipe = root / "sounds" / "wind.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);

  logCapture log;
  auto app = korrin::New();
  korrin::asset::Plugin assets;
  assets.Root = root.string();
  app->AddPlugins(std::move(assets), korrin::audio::Plugin{}, physics::Plugin{}, cuesPlugin{});
  *app->World.Resource<cueLog>() = log.log;
  testing::internal::CaptureStderr();
  std::promise<void> started;
  auto done = started.get_future();
  std::jthread start([&] {
    app->Startup();
    started.set_value();
  });
  bool blocked = false;
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    blocked = true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
  }
  start.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(blocked) << "the start waited for a writer on the pipe";
  std::string warnings;
  for (std::size_t at = err.find("WARNING"); at != std::string::npos; at = err.find("WARNING", at + 1))
    warnings += err.substr(at, err.find('\n', at) + 1 - at);
  EXPECT_EQ(warnings, "WARNING: AUDIO: " + pipe.string() + ": not a regular file\n");
  EXPECT_NE(log.text().find("sounds: 27 one-shots, 13 loops\n"), std::string::npos) << log.text();
  const soundBank& bank = *app->World.Resource<soundBank>();
  EXPECT_FALSE(bank.loops.contains("wind"));
  EXPECT_TRUE(bank.loops.contains("storm"));
  app->Cleanup();
}

}  // namespace
