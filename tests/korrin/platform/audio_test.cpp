// rl audio: sounds and music streams played on OpenAL's loopback device and measured in memory.
#include "korrin/platform/audio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/korrin/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

fs::path tempDir() { return korrin_test::TempDir("rl_audio_test"); }

// Writes a 16-bit file of `frames` frames whose sample i of channel c is f(i, c).
std::string writeSound(const std::string& name, int channels, int frames, std::function<float(int, int)> f,
                       int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  std::string path = (tempDir() / name).string();
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> data(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) data[static_cast<size_t>(i) * channels + c] = f(i, c);
  sf_writef_float(file, data.data(), frames);
  sf_close(file);
  return path;
}

float sine(int i, double hz, float amp = 0.5f) {
  return amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / kRate));
}

struct Rendered {
  std::vector<float> left, right;
};

// Mixes `frames` frames of the loopback device; `each` runs between blocks of 1024 frames (the
// main thread's frame, where music is refilled).
Rendered render(int frames, const std::function<void()>& each = {}) {
  Rendered r;
  std::vector<float> block(2 * 1024);
  for (int done = 0; done < frames; done += 1024) {
    if (each) each();
    int n = std::min(1024, frames - done);
    rl::RenderAudioSamples(block.data(), n);
    for (int i = 0; i < n; ++i) {
      r.left.push_back(block[2 * i]);
      r.right.push_back(block[2 * i + 1]);
    }
  }
  return r;
}

// Root mean square of the samples from `from` on (skipping the start-up ramp of the mixer).
double rms(const std::vector<float>& s, size_t from = 2048) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(s.size() - from));
}

int zeroCrossings(const std::vector<float>& s, size_t from = 2048) {
  int n = 0;
  for (size_t i = from + 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

class Loopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(rl::InitAudioDeviceLoopback(kRate)); }
  static void TearDownTestSuite() { rl::CloseAudioDevice(); }
  void SetUp() override {
    ASSERT_TRUE(rl::IsAudioDeviceReady());
    rl::SetMasterVolume(1);
  }
};

// A long mono tone and a long stereo tone, played and measured.
rl::Sound toneSound(int channels) {
  std::string path = writeSound(channels == 1 ? "tone1.wav" : "tone2.wav", channels, kRate,
                                [](int i, int) { return sine(i, 441); });
  rl::Sound s = rl::LoadSound(path.c_str());
  EXPECT_TRUE(rl::IsSoundValid(s));
  return s;
}

TEST_F(Loopback, PanFullyToOneSideSilencesTheOtherChannel) {
  struct Case {
    int channels;
    float pan;
    bool leftHeard, rightHeard;
  } cases[] = {{1, -1, true, false}, {1, 1, false, true}, {1, 0, true, true}, {1, -3, true, false},
               {2, -1, true, false}, {2, 1, false, true}, {2, 0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, pan " << c.pan);
    rl::Sound s = toneSound(c.channels);
    rl::SetSoundPan(s, c.pan);
    rl::PlaySound(s);
    Rendered r = render(8192);
    rl::StopSound(s);
    rl::UnloadSound(s);
    EXPECT_EQ(rms(r.left) > 0.01, c.leftHeard) << rms(r.left);
    EXPECT_EQ(rms(r.right) > 0.01, c.rightHeard) << rms(r.right);
    if (!c.leftHeard) {
      EXPECT_LT(rms(r.left), 1e-4);
    }
    if (!c.rightHeard) {
      EXPECT_LT(rms(r.right), 1e-4);
    }
  }
}

TEST_F(Loopback, VolumeAndMasterVolumeScaleTheAmplitude) {
  rl::Sound s = toneSound(1);
  rl::PlaySound(s);
  double full = rms(render(8192).left);
  rl::StopSound(s);
  ASSERT_GT(full, 0.05);

  rl::SetSoundVolume(s, 0.5f);
  rl::PlaySound(s);
  EXPECT_NEAR(rms(render(8192).left) / full, 0.5, 0.01);
  rl::StopSound(s);

  rl::SetSoundVolume(s, 1);
  rl::SetMasterVolume(0.5f);
  rl::PlaySound(s);
  EXPECT_NEAR(rms(render(8192).left) / full, 0.5, 0.01);
  rl::StopSound(s);

  rl::SetMasterVolume(0);
  rl::PlaySound(s);
  EXPECT_LT(rms(render(8192).left), 1e-6);
  rl::StopSound(s);
  rl::UnloadSound(s);
}

TEST_F(Loopback, PitchTwoDoublesTheZeroCrossings) {
  rl::Sound s = toneSound(1);
  rl::PlaySound(s);
  int normal = zeroCrossings(render(12288).left);
  rl::StopSound(s);
  rl::SetSoundPitch(s, 2);
  rl::PlaySound(s);
  int doubled = zeroCrossings(render(12288).left);
  rl::StopSound(s);
  rl::UnloadSound(s);
  ASSERT_GT(normal, 100);
  EXPECT_NEAR(double(doubled) / normal, 2.0, 0.03);
}

TEST_F(Loopback, AnAliasPlaysTheSameSamplesOnItsOwnVoice) {
  rl::Sound s = toneSound(1);
  rl::Sound alias = rl::LoadSoundAlias(s);
  EXPECT_EQ(alias.stream.buffer, s.stream.buffer);
  EXPECT_NE(alias.stream.source, s.stream.source);
  rl::PlaySound(s);
  double one = rms(render(4096).left);
  rl::PlaySound(alias);
  EXPECT_TRUE(rl::IsSoundPlaying(s));
  EXPECT_TRUE(rl::IsSoundPlaying(alias));
  rl::PlaySound(s);  // both restart together: twice the amplitude
  EXPECT_NEAR(rms(render(4096).left, 0) / one, 2.0, 0.05);
  rl::UnloadSoundAlias(alias);
  // The sound keeps its samples after its alias is gone.
  rl::PlaySound(s);
  EXPECT_NEAR(rms(render(4096).left) / one, 1.0, 0.05);
  rl::StopSound(s);
  rl::UnloadSound(s);
}

TEST_F(Loopback, ASoundStopsPlayingAtItsEnd) {
  std::string path = writeSound("short.wav", 1, 2400, [](int i, int) { return sine(i, 441); });
  rl::Sound s = rl::LoadSound(path.c_str());
  ASSERT_EQ(s.frameCount, 2400u);
  rl::PlaySound(s);
  EXPECT_TRUE(rl::IsSoundPlaying(s));
  render(4096);
  EXPECT_FALSE(rl::IsSoundPlaying(s));
  rl::UnloadSound(s);
}

TEST_F(Loopback, NonLoopingMusicStopsAtTheEndOfItsFile) {
  // 4 s of tone: longer than the stream's whole queue, so refills are needed.
  const int frames = 4 * kRate;
  std::string path = writeSound(
      "tune.ogg", 1, frames, [](int i, int) { return sine(i, 441); }, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  rl::Music m = rl::LoadMusicStream(path.c_str());
  ASSERT_TRUE(rl::IsMusicValid(m));
  m.looping = false;
  rl::PlayMusicStream(m);
  int heardFrames = 0, stoppedAfter = -1;
  for (int block = 0; block < frames / 1024 + 40 && stoppedAfter < 0; ++block) {
    rl::UpdateMusicStream(m);
    if (!rl::IsMusicStreamPlaying(m)) stoppedAfter = block;
    Rendered r = render(1024);
    if (rms(r.left, 0) > 0.01) heardFrames += 1024;
  }
  EXPECT_GE(stoppedAfter, 0) << "the stream never stopped";
  EXPECT_GE(heardFrames, frames - 2048);
  EXPECT_LT(rms(render(4096).left, 0), 1e-6);
  // Playing it again starts from the beginning.
  rl::PlayMusicStream(m);
  EXPECT_TRUE(rl::IsMusicStreamPlaying(m));
  EXPECT_GT(rms(render(4096, [&] { rl::UpdateMusicStream(m); }).left, 0), 0.05);
  rl::StopMusicStream(m);
  EXPECT_FALSE(rl::IsMusicStreamPlaying(m));
  rl::UnloadMusicStream(m);
}

TEST_F(Loopback, LoopingMusicWrapsToItsBeginning) {
  // 0.1 s per pass: a 5 ms click, then silence. Three passes must give three clicks.
  const int period = kRate / 10;
  std::string path =
      writeSound("click.wav", 1, period, [](int i, int) { return i < 240 ? sine(i, 2000, 0.8f) : 0.0f; });
  rl::Music m = rl::LoadMusicStream(path.c_str());
  ASSERT_TRUE(rl::IsMusicValid(m));
  m.looping = true;
  rl::PlayMusicStream(m);
  Rendered r = render(period * 3 + period / 2, [&] { rl::UpdateMusicStream(m); });
  EXPECT_TRUE(rl::IsMusicStreamPlaying(m));
  // A loud sample more than 10 ms after the previous loud one starts a new click.
  int clicks = 0;
  long lastLoud = -100000;
  for (long i = 0; i < long(r.left.size()); ++i) {
    if (std::fabs(r.left[i]) <= 0.05f) continue;
    if (i - lastLoud > 480) ++clicks;
    lastLoud = i;
  }
  EXPECT_EQ(clicks, 4);
  rl::StopMusicStream(m);
  rl::UnloadMusicStream(m);
}

// Streams are refilled ahead of a slow frame: refilled once a frame from a queue of about a third of
// a second, at one frame a second loops would fall silent for most of every second. A looping stream fed only
// between one-second renders must leave no tenth of a second silent, nor any shorter gap, at the recorded
// pitch and at 1.9 times it (an engine at full revs; a pitch that is no whole multiple of the
// buffers, so that the queue does not happen to end exactly at a refill).
TEST_F(Loopback, LoopingMusicPlaysThroughOneSecondFrames) {
  // 1.3 s of tone: the loop wraps at a point that no buffer boundary shares.
  std::string path = writeSound("hum.wav", 1, kRate * 13 / 10, [](int i, int) { return sine(i, 441); });
  for (float pitch : {1.0f, 1.9f}) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch);
    rl::Music m = rl::LoadMusicStream(path.c_str());
    ASSERT_TRUE(rl::IsMusicValid(m));
    m.looping = true;
    rl::SetMusicPitch(m, pitch);
    rl::PlayMusicStream(m);
    // Silent tenths of a second, and the longest silent stretch, which a gap shorter than a
    // tenth still shows (a sine is near zero for a sample or two at its crossings only).
    constexpr int kTenth = kRate / 10;
    int silent = 0, tenths = 0, run = 0, longest = 0;
    for (int frame = 0; frame < 60; ++frame) {
      rl::UpdateMusicStream(m);
      const Rendered r = render(kRate);
      for (int t = 0; t + kTenth <= kRate; t += kTenth, ++tenths) {
        float peak = 0;
        for (int i = t; i < t + kTenth; ++i) {
          const float a = std::fabs(r.left[size_t(i)]);
          peak = std::max(peak, a);
          run = a < 1e-4f ? run + 1 : 0;
          longest = std::max(longest, run);
        }
        silent += peak < 1e-4f;
      }
    }
    EXPECT_EQ(silent, 0) << "of " << tenths << " tenths of a second";
    EXPECT_LT(longest, kRate / 1000) << "samples in a row silent";
    EXPECT_TRUE(rl::IsMusicStreamPlaying(m));
    rl::StopMusicStream(m);
    rl::UnloadMusicStream(m);
  }
}

TEST(AudioFiles, UnreadableFilesGiveInvalidSoundsAndStreams) {
  fs::path dir = tempDir();
  std::ofstream(dir / "garbage.wav") << "RIFF but not really a wave file";
  for (std::string path : {(dir / "garbage.wav").string(), (dir / "missing.ogg").string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(rl::IsSoundValid(rl::LoadSound(path.c_str())));
    EXPECT_FALSE(rl::IsMusicValid(rl::LoadMusicStream(path.c_str())));
  }
}

// Opened by path with no check of its kind, a named pipe in the sound folder would block the
// loader (and the game's start-up) until something wrote to it. A pipe, a link to one and a folder
// must each give an invalid sound and stream at once. Should the loader
// block anyway, the pipe is opened for writing and closed, which lets it read an empty file and
// return, and the test fails instead of hanging.
TEST(AudioFiles, NamedPipesAndFoldersAreRefusedWithoutWaiting) {
  const fs::path dir = tempDir() / "kinds";
  fs::create_directories(dir / "folder.wav");
  const fs::path pipe = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  fs::create_symlink(pipe, dir / "link.ogg");
  for (const fs::path& path : {pipe, dir / "link.ogg", dir / "folder.wav"}) {
    SCOPED_TRACE(path.string());
    std::promise<std::pair<bool, bool>> result;
    auto done = result.get_future();
    testing::internal::CaptureStderr();
    std::jthread load([&] {
      rl::Sound s = rl::LoadSound(path.c_str());
      rl::Music m = rl::LoadMusicStream(path.c_str());
      result.set_value({rl::IsSoundValid(s), rl::IsMusicValid(m)});
    });
    bool blocked = false;
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      blocked = true;
      while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
      }
    }
    load.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(blocked) << "the loader waited for a writer on the pipe";
    const auto [sound, music] = done.get();
    EXPECT_FALSE(sound);
    EXPECT_FALSE(music);
    // One line for each of the two loads, naming the file.
    const std::string line = "WARNING: AUDIO: " + path.string() + ": not a regular file\n";
    EXPECT_EQ(log, line + line);
  }
}

// The decode buffer grows with what the file holds, not with the header's frame count: a FLAC file
// whose STREAMINFO claims 2^36 frames would ask for 128 GiB and die in the allocator.
TEST(AudioFiles, AHeaderClaimingMoreFramesThanTheFileHoldsDecodesWhatIsThere) {
  std::string path = writeSound(
      "liar.flac", 1, 4800, [](int i, int) { return sine(i, 441); }, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  {
    // STREAMINFO follows "fLaC" and its 4-byte block header; its last 36 bits of the first 18
    // bytes are the total sample count.
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    char head[26];
    io.read(head, sizeof head);
    ASSERT_EQ(std::string(head, 4), "fLaC");
    head[8 + 13] = static_cast<char>((head[8 + 13] & 0xF0) | 0x0F);
    for (int i = 14; i < 18; ++i) head[8 + i] = static_cast<char>(0xFF);
    io.seekp(0);
    io.write(head, sizeof head);
  }
  rl::Sound s = rl::LoadSound(path.c_str());
  EXPECT_TRUE(rl::IsSoundValid(s));
  EXPECT_EQ(s.frameCount, 4800u);
  rl::UnloadSound(s);
}

// Runs only in the ctest entry that hides every OpenAL backend.
TEST(NoDevice, NoDeviceMeansNotReadyAndSilentNoOps) {
  const char* drivers = std::getenv("ALSOFT_DRIVERS");
  if (drivers == nullptr || std::string(drivers) != "no-such-backend")
    GTEST_SKIP() << "needs ALSOFT_DRIVERS=no-such-backend";
  rl::InitAudioDevice();
  EXPECT_FALSE(rl::IsAudioDeviceReady());
  std::string path = writeSound("quiet.wav", 1, 480, [](int i, int) { return sine(i, 441); });
  rl::Sound s = rl::LoadSound(path.c_str());
  EXPECT_TRUE(rl::IsSoundValid(s));  // decoded, so loaders still report bad files and accept good ones
  rl::Sound alias = rl::LoadSoundAlias(s);
  rl::SetSoundPan(s, 1);
  rl::PlaySound(s);
  rl::PlaySound(alias);
  EXPECT_FALSE(rl::IsSoundPlaying(s));
  rl::Music m = rl::LoadMusicStream(path.c_str());
  EXPECT_TRUE(rl::IsMusicValid(m));
  rl::PlayMusicStream(m);
  rl::UpdateMusicStream(m);
  EXPECT_FALSE(rl::IsMusicStreamPlaying(m));
  rl::SetMasterVolume(0.5f);
  rl::UnloadMusicStream(m);
  rl::UnloadSoundAlias(alias);
  rl::UnloadSound(s);
  rl::CloseAudioDevice();
}

}  // namespace
