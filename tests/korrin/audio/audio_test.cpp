// Audio: voices, playback settings, music streams, master volume, loaders and clean-up, on
// OpenAL's loopback device (nothing is mixed until a test renders samples), plus the no-device path.
#include "korrin/audio/audio.h"

#include <AL/al.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/korrin/testing.h"

namespace {

namespace fs = std::filesystem;
using korrin::App;
using korrin::asset::Assets;
using korrin::asset::Handle;
using korrin::audio::Music;
using korrin::audio::Playback;
using korrin::audio::Sound;
using korrin_test::StopMessage;

constexpr int kRate = 48000;

fs::path tempDir() { return korrin_test::TempDir("korrin_audio_test"); }

// Writes a mono 16-bit PCM WAV file of `frames` frames of a 441 Hz tone; returns its name.
std::string writeTone(const std::string& name, int frames) {
  std::ofstream out(tempDir() / name, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(frames) * 2;
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (int i = 0; i < frames; ++i) {
    u16(static_cast<std::uint16_t>(
        static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 441.0 * i / kRate))));
  }
  return name;
}

// Mixes `frames` frames of the loopback device in blocks of 1024, ticking the app between blocks
// (so music is fed as it would be once per frame).
void render(App& app, int frames) {
  std::vector<float> block(2 * 1024);
  for (int done = 0; done < frames; done += 1024) {
    app.Tick(std::chrono::milliseconds(20));
    rl::RenderAudioSamples(block.data(), std::min(1024, frames - done));
  }
}

float sourceFloat(unsigned source, ALenum what) {
  float f = -100;
  alGetSourcef(source, what, &f);
  return f;
}
int sourceInt(unsigned source, ALenum what) {
  ALint i = -100;
  alGetSourcei(source, what, &i);
  return i;
}
float sourceX(unsigned source) {
  float x = -100, y = 0, z = 0;
  alGetSource3f(source, AL_POSITION, &x, &y, &z);
  return x;
}

korrin::asset::Plugin rootPlugin() {
  korrin::asset::Plugin p;
  p.Root = tempDir().string();
  return p;
}

// An application with the asset and audio plugins on the loopback device, started up.
class AudioTest : public testing::Test {
 protected:
  void SetUp() override {
    if (rl::IsAudioDeviceReady()) rl::CloseAudioDevice();
    ASSERT_TRUE(rl::InitAudioDeviceLoopback(kRate));
    rl::SetMasterVolume(1);
    app.AddPlugins(rootPlugin(), korrin::audio::Plugin{});
    app.Tick({});
    audio.InitParam(app.World);
    sounds.InitParam(app.World);
    tracks.InitParam(app.World);
  }
  void TearDown() override {
    app.Cleanup();
    if (rl::IsAudioDeviceReady()) rl::CloseAudioDevice();
  }
  Sound& sound(Handle<Sound> h) { return *sounds.Get(h); }
  korrin::audio::state& state() { return *app.World.Resource<korrin::audio::state>(); }

  App app;
  korrin::audio::Audio audio;
  korrin::asset::Loader<Sound> sounds;
  korrin::asset::Loader<Music> tracks;
};

TEST_F(AudioTest, PlaybackZerosMeanDefaultsAndPanIsClamped) {
  const auto h = sounds.MustLoad(writeTone("long.wav", kRate));
  struct Case {
    Playback play;
    float gain, pitch, x;  // x: the mono voice's position, sin(pan · 90°)
  } cases[] = {
      {{}, 1, 1, 0},
      {{.Volume = 0.5f, .Pitch = 2, .Pan = 3}, 0.5f, 2, 1},
      {{.Volume = 0.25f, .Pitch = 0.5f, .Pan = -3}, 0.25f, 0.5f, -1},
      {{.Pan = 1.0f / 3}, 1, 1, 0.5f},
  };
  for (const Case& c : cases) {
    rl::StopSound(sound(h).Sound);  // so each play lands on the sound itself
    audio.PlayWith(h, c.play);
    const rl::Sound& v = sound(h).Sound;
    EXPECT_TRUE(rl::IsSoundPlaying(v));
    EXPECT_FLOAT_EQ(sourceFloat(v.stream.source, AL_GAIN), c.gain);
    EXPECT_FLOAT_EQ(sourceFloat(v.stream.source, AL_PITCH), c.pitch);
    EXPECT_NEAR(sourceX(v.stream.source), c.x, 1e-5);
  }
  EXPECT_TRUE(sound(h).voices.empty());
}

TEST_F(AudioTest, OverlappingPlaysUseAtMostEightVoicesThenRestartTheSound) {
  const auto h = sounds.MustLoad(writeTone("second.wav", kRate));
  for (int play = 1; play <= 8; ++play) {
    audio.PlayWith(h, {});
    EXPECT_EQ(sound(h).voices.size(), static_cast<std::size_t>(play - 1));
  }
  for (const rl::Sound& v : sound(h).voices) EXPECT_TRUE(rl::IsSoundPlaying(v));
  render(app, 4800);  // 0.1 s in, all eight still playing
  EXPECT_GT(sourceInt(sound(h).Sound.stream.source, AL_SAMPLE_OFFSET), 0);
  audio.PlayWith(h, {});
  EXPECT_EQ(sound(h).voices.size(), 7u);
  EXPECT_EQ(sourceInt(sound(h).Sound.stream.source, AL_SAMPLE_OFFSET), 0);  // restarted

  render(app, kRate + 8192);  // every voice reaches its end
  audio.PlayWith(h, {});      // the sound itself first
  EXPECT_TRUE(rl::IsSoundPlaying(sound(h).Sound));
  for (const rl::Sound& v : sound(h).voices) EXPECT_FALSE(rl::IsSoundPlaying(v));
  audio.PlayWith(h, {});  // then the oldest idle extra voice
  EXPECT_TRUE(rl::IsSoundPlaying(sound(h).voices[0]));
  EXPECT_FALSE(rl::IsSoundPlaying(sound(h).voices[1]));
  EXPECT_EQ(sound(h).voices.size(), 7u);
}

TEST_F(AudioTest, ZeroOrStaleHandlesDoNothing) {
  const auto h = sounds.MustLoad(writeTone("gone.wav", 4800));
  Assets<Sound>& store = *app.World.Resource<Assets<Sound>>();
  store.Remove(h);
  audio.PlayWith({}, {});
  audio.PlayWith(h, {});
  const auto m = tracks.MustLoad(writeTone("gone-music.wav", 4800));
  app.World.Resource<Assets<Music>>()->Remove(m);
  for (const Handle<Music> dead : {Handle<Music>{}, m}) {
    audio.PlayMusic(dead, true);
    audio.SetMusicVolume(dead, 0.5f);
    audio.SetMusicPitch(dead, 2);
    audio.SetMusicPan(dead, 1);
    EXPECT_TRUE(state().music.empty());
    state().music.insert(dead);
    audio.StopMusic(dead);  // still forgets the handle
    EXPECT_TRUE(state().music.empty());
  }
}

TEST_F(AudioTest, RemovingASoundUnloadsEveryVoice) {
  const auto h = sounds.MustLoad(writeTone("voices.wav", kRate));
  for (int i = 0; i < 3; ++i) audio.PlayWith(h, {});
  std::vector<unsigned> sources = {sound(h).Sound.stream.source};
  for (const rl::Sound& v : sound(h).voices) sources.push_back(v.stream.source);
  ASSERT_EQ(sources.size(), 3u);
  app.World.Resource<Assets<Sound>>()->Remove(h);
  for (unsigned s : sources) EXPECT_FALSE(alIsSource(s)) << s;
}

TEST_F(AudioTest, PlayMusicRestartsAPlayingStream) {
  // 1 s: four stream buffers of a quarter second (12,000 frames) each.
  const auto m = tracks.MustLoad(writeTone("short-music.wav", kRate));
  const unsigned source = tracks.Get(m)->Music.stream.source;
  audio.PlayMusic(m, false);
  std::vector<float> block(2 * 15000);
  rl::RenderAudioSamples(block.data(), 15000);  // the first buffer is used up (no refill yet)
  EXPECT_EQ(sourceInt(source, AL_BUFFERS_PROCESSED), 1);
  audio.PlayMusic(m, false);
  EXPECT_EQ(sourceInt(source, AL_BUFFERS_PROCESSED), 0);
  EXPECT_EQ(sourceInt(source, AL_SAMPLE_OFFSET), 0);
  EXPECT_TRUE(rl::IsMusicStreamPlaying(tracks.Get(m)->Music));
}

TEST_F(AudioTest, FinishedStreamsLeaveTheSetLoopingOnesStay) {
  const auto once = tracks.MustLoad(writeTone("once.wav", 9600));
  const auto loop = tracks.MustLoad(writeTone("loop.wav", 9600));
  audio.PlayMusic(once, false);
  audio.PlayMusic(loop, true);
  EXPECT_EQ(state().music.size(), 2u);
  render(app, 4 * 9600);
  EXPECT_FALSE(state().music.contains(once));
  EXPECT_TRUE(state().music.contains(loop));
  EXPECT_TRUE(rl::IsMusicStreamPlaying(tracks.Get(loop)->Music));
  audio.StopMusic(loop);
  EXPECT_TRUE(state().music.empty());
  EXPECT_FALSE(rl::IsMusicStreamPlaying(tracks.Get(loop)->Music));
}

TEST_F(AudioTest, RemovedStreamIsStoppedAndDroppedAtTheNextUpdate) {
  const auto m = tracks.MustLoad(writeTone("removed.wav", kRate));
  audio.PlayMusic(m, true);
  const unsigned source = tracks.Get(m)->Music.stream.source;
  app.World.Resource<Assets<Music>>()->Remove(m);
  EXPECT_FALSE(alIsSource(source));
  EXPECT_TRUE(state().music.contains(m));
  app.Tick({});
  EXPECT_TRUE(state().music.empty());
}

TEST_F(AudioTest, MusicSettingsApplyWithTheirOwnZeroRules) {
  const auto m = tracks.MustLoad(writeTone("settings.wav", kRate));
  const unsigned source = tracks.Get(m)->Music.stream.source;
  audio.SetMusicVolume(m, 0);  // silences, unlike a play's volume 0
  EXPECT_FLOAT_EQ(sourceFloat(source, AL_GAIN), 0);
  audio.SetMusicPitch(m, 2);
  EXPECT_FLOAT_EQ(sourceFloat(source, AL_PITCH), 2);
  audio.SetMusicPitch(m, 0);  // means 1
  EXPECT_FLOAT_EQ(sourceFloat(source, AL_PITCH), 1);
  audio.SetMusicPan(m, -3);
  EXPECT_NEAR(sourceX(source), -1, 1e-5);
  EXPECT_TRUE(state().music.empty());  // none of these starts feeding
}

TEST_F(AudioTest, MasterVolumeIsAppliedOnChangeOnly) {
  // The first update applied 1 (the state starts at -1).
  EXPECT_FLOAT_EQ(rl::GetMasterVolume(), 1);
  EXPECT_FLOAT_EQ(state().volume, 1);
  app.World.Resource<korrin::audio::Settings>()->Volume = 0.4f;
  app.Tick({});
  EXPECT_FLOAT_EQ(rl::GetMasterVolume(), 0.4f);
  rl::SetMasterVolume(0.9f);  // behind the plugin's back
  app.Tick({});
  EXPECT_FLOAT_EQ(rl::GetMasterVolume(), 0.9f);  // the setting did not change, so nothing was called
}

TEST_F(AudioTest, UnreadableFilesFailWithTheRaylibTexts) {
  std::ofstream(tempDir() / "garbage.wav") << "RIFF but not really a wave file";
  auto s = sounds.Load("garbage.wav");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "asset: load garbage.wav: could not load the sound");
  auto m = tracks.Load("./garbage.wav");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Text(), "asset: load garbage.wav: could not load the music");
}

// Descriptors closed that were not open, counted over the whole process: every call of close(2),
// the decoder's included, passes through here. A descriptor closed twice shows up as one; in a
// program with threads its second close may hit a file another thread has just opened.
std::atomic<int> badCloses{0};

}  // namespace

extern "C" int close(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
  const int result = real(fd);
  if (result != 0 && errno == EBADF) ++badCloses;
  return result;
}

namespace {

// The descriptors this process holds open (the listing's own descriptor included, the same on
// every count).
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every file a sound or a stream reads is given back, once: hundreds of loads and removals, played
// or not, good files and bad ones, with the device and without, leave the process holding the
// descriptors it held before, and close none twice. While streams are loaded each holds its file,
// so the count sees them.
TEST_F(AudioTest, LoadedAndRemovedFilesGiveTheirDescriptorsBack) {
  constexpr int kFiles = 25, kRounds = 8;  // 200 sounds and 200 streams with a device, as many without
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back(writeTone("fd-" + std::to_string(i) + ".wav", 4800));
  std::ofstream(tempDir() / "fd-garbage.wav") << "RIFF but not really a wave file";
  fs::create_directories(tempDir() / "fd-folder.wav");
  const std::vector<std::string> bad = {"fd-garbage.wav", "fd-folder.wav", "fd-missing.wav"};
  Assets<Sound>& soundStore = *app.World.Resource<Assets<Sound>>();
  Assets<Music>& musicStore = *app.World.Resource<Assets<Music>>();
  for (const bool device : {true, false}) {
    SCOPED_TRACE(device ? "with a device" : "without a device");
    if (!device) rl::CloseAudioDevice();
    const int before = openDescriptors();
    badCloses = 0;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<Handle<Sound>> loadedSounds;
      std::vector<Handle<Music>> loadedTracks;
      for (const std::string& name : names) {
        loadedSounds.push_back(sounds.MustLoad(name));
        loadedTracks.push_back(tracks.MustLoad(name));
      }
      for (const std::string& name : bad) {
        EXPECT_FALSE(sounds.Load(name)) << name;
        EXPECT_FALSE(tracks.Load(name)) << name;
      }
      audio.PlayWith(loadedSounds[0], {});
      audio.PlayWith(loadedSounds[0], {});  // an alias too
      audio.PlayMusic(loadedTracks[0], true);
      app.Tick({});
      ASSERT_GE(openDescriptors(), before + kFiles) << "round " << round;
      for (const Handle<Sound> h : loadedSounds) soundStore.Remove(h);
      for (const Handle<Music> h : loadedTracks) musicStore.Remove(h);
      app.Tick({});
      ASSERT_EQ(openDescriptors(), before) << "round " << round;
      ASSERT_EQ(badCloses, 0) << "descriptors closed twice, round " << round;
    }
  }
}

TEST_F(AudioTest, CleanupEmptiesTheStoresBeforeClosingTheDevice) {
  // Each store's cleanup stands right after the audio plugin, so it runs first at clean-up.
  const auto& plugins = app.Plugins();
  ASSERT_EQ(plugins.size(), 4u);
  EXPECT_NE(dynamic_cast<korrin::audio::Plugin*>(plugins[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<korrin::asset::cleanupPlugin<Sound>*>(plugins[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<korrin::asset::cleanupPlugin<Music>*>(plugins[3].get()), nullptr);
  const auto h = sounds.MustLoad(writeTone("exit.wav", kRate));
  audio.PlayWith(h, {});
  audio.PlayWith(h, {});
  audio.PlayMusic(tracks.MustLoad(writeTone("exit-music.wav", kRate)), true);
  app.Cleanup();
  EXPECT_FALSE(rl::IsAudioDeviceReady());
  EXPECT_EQ(app.World.Resource<Assets<Sound>>()->Len(), 0);
  EXPECT_EQ(app.World.Resource<Assets<Music>>()->Len(), 0);
}

TEST(AudioPlugin, SettingsInsertedFirstAreKept) {
  App app;
  app.InsertResource(korrin::audio::Settings{.Volume = 0.3f});
  app.AddPlugins(korrin::audio::Plugin{});
  EXPECT_FLOAT_EQ(app.World.Resource<korrin::audio::Settings>()->Volume, 0.3f);
  EXPECT_FLOAT_EQ(app.World.Resource<korrin::audio::state>()->volume, -1);
}

TEST(AudioPlugin, AudioWithoutThePluginStops) {
  App app;
  app.AddPlugins(korrin::asset::Plugin{});
  app.AddSystems(korrin::Startup, korrin::Fn1([](korrin::audio::Audio*) {}));
  EXPECT_EQ(StopMessage([&] { app.Tick({}); }), "audio: Audio used without audio.Plugin");
  // A loader of sounds without the plugin names the type.
  App other;
  other.AddSystems(korrin::Startup, korrin::Fn1([](korrin::asset::Loader<Sound>*) {}));
  EXPECT_EQ(StopMessage([&] { other.Tick({}); }),
            "asset: no loader registered for audio.Sound; add the plugin that provides it");
}

TEST(AudioPlugin, PlayBeforeTheDeviceIsReadyDoesNothing) {
  if (rl::IsAudioDeviceReady()) rl::CloseAudioDevice();
  App app;
  app.AddPlugins(rootPlugin(), korrin::audio::Plugin{});
  korrin::asset::Loader<Sound> sounds;
  sounds.InitParam(app.World);
  korrin::audio::Audio audio;
  audio.InitParam(app.World);
  const auto h = sounds.MustLoad(writeTone("early.wav", 4800));  // decodes without a device
  for (int i = 0; i < 3; ++i) audio.PlayWith(h, {});
  EXPECT_TRUE(sounds.Get(h)->voices.empty());
  EXPECT_FALSE(rl::IsSoundPlaying(sounds.Get(h)->Sound));
  app.Cleanup();
}

// Runs only in the ctest entry that hides every OpenAL backend: the device cannot open, and a
// whole application still loads, plays (silently), updates and cleans up.
TEST(NoDevice, ApplicationRunsSilently) {
  const char* drivers = std::getenv("ALSOFT_DRIVERS");
  if (drivers == nullptr || std::string(drivers) != "no-such-backend") {
    GTEST_SKIP() << "needs ALSOFT_DRIVERS=no-such-backend";
  }
  App app;
  app.AddPlugins(rootPlugin(), korrin::audio::Plugin{});
  Handle<Sound> sound;
  Handle<Music> music;
  app.AddSystems(korrin::Startup, korrin::Fn3([&](korrin::asset::Loader<Sound>* s,
                                                  korrin::asset::Loader<Music>* m, korrin::audio::Audio* a) {
                   sound = s->MustLoad(writeTone("quiet.wav", 4800));
                   music = m->MustLoad(writeTone("quiet-music.wav", 4800));
                   a->PlayWith(sound, {.Volume = 2, .Pan = 1});
                   a->PlayMusic(music, true);
                   a->SetMusicVolume(music, 0.5f);
                 }));
  app.Tick({});
  app.Tick(std::chrono::milliseconds(16));
  EXPECT_FALSE(rl::IsAudioDeviceReady());
  EXPECT_TRUE(app.World.Resource<korrin::audio::state>()->music.empty());
  EXPECT_TRUE(app.World.Resource<Assets<Sound>>()->Get(sound)->voices.empty());
  app.Cleanup();
  EXPECT_EQ(app.World.Resource<Assets<Sound>>()->Len(), 0);
}

}  // namespace
