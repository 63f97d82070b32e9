// The rl audio layer over OpenAL Soft and libsndfile.
#include "korrin/platform/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "korrin/base/base.h"

namespace rl {
namespace {

// The one device of the process, as raylib has one.
struct Device {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool loopback = false;
  float master = 1.0f;
  LPALCRENDERSAMPLESSOFT render = nullptr;
};

Device& device() {
  static Device d;
  return d;
}

bool ready() { return device().context != nullptr; }

// Sound file names come from the asset folder: their control characters are shown escaped.
void warn(const std::string& text) {
  fmt::print(stderr, "WARNING: AUDIO: {}\n", korrin::PrintableLine(text));
}

// Music is refilled only once a frame, so a stream keeps enough queued to play through a frame of a
// second or more: twelve buffers of a quarter of a second each. After a refill at least eleven are
// ahead, 2.75 s of the recording, which lasts a one-second frame even at twice the recorded pitch
// (the engines rev to about 1.9). A stereo stream at 48 kHz holds 576 KiB.
constexpr int kStreamBuffers = 12;
constexpr int kStreamBuffersPerSecond = 4;
// The most frames one stream buffer holds (a quarter second at 192 kHz): a header claiming a huge
// sample rate must not size the buffers; such a stream just keeps less time queued.
constexpr sf_count_t kMaxStreamFrames = 192000 / kStreamBuffersPerSecond;

constexpr int kDecoderSndfile = 1;

// Most frames a sound decodes whole: 10 minutes at 48 kHz, far above any effect the game plays
// (music is streamed), and at most 110 MiB of stereo samples.
constexpr sf_count_t kMaxSoundFrames = sf_count_t{48000} * 60 * 10;

struct MusicState {
  SNDFILE* file = nullptr;  // owns the descriptor it reads
  SF_INFO info{};
  sf_count_t bufferFrames = 0;  // frames per stream buffer
  ALuint buffers[kStreamBuffers] = {};
  bool playing = false;
  bool ended = false;  // the file has no more data for a non-looping stream
  std::vector<short> scratch;
};

ALenum formatOf(unsigned channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// A sound file open for reading: the descriptor until the decoder takes it over, then the decoder
// (closed by closeFile).
struct OpenFile {
  SNDFILE* file = nullptr;
  int fd = -1;
};

void closeFile(OpenFile f) {
  if (f.file != nullptr) sf_close(f.file);
  if (f.fd >= 0) ::close(f.fd);
}

// Opens a sound file for reading; nothing (after a log line naming the file) when it cannot be used.
// Only regular files are read: the file is opened non-blocking, so that a named pipe without a
// writer cannot hold the caller, and checked before the decoder sees it, so that a pipe or a device
// such as /dev/zero cannot feed it without end.
OpenFile openFile(const char* fileName, SF_INFO* info) {
  *info = SF_INFO{};
  if (fileName == nullptr) {
    warn("(null): no file name");
    return {};
  }
  const char* name = fileName;
  OpenFile f;
  f.fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f.fd < 0) {
    warn(fmt::format("{}: {}", name, std::strerror(errno)));
    return {};
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    warn(fmt::format("{}: {}", name, std::strerror(errno)));
    closeFile(f);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    warn(fmt::format("{}: not a regular file", name));
    closeFile(f);
    return {};
  }
  // Reads of a regular file never wait; the flag is cleared only so the decoder sees a plain file.
  const int flags = ::fcntl(f.fd, F_GETFL);
  if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
  // The decoder takes the descriptor over: sf_close closes it, and a failed open closes it at once.
  // libsndfile closes it on a failed open even when told to leave it open, so closing it here after
  // a failure would close it twice, and in a program with threads the second close may hit a file
  // that another thread has just been given the same number for.
  f.file = sf_open_fd(f.fd, SFM_READ, info, SF_TRUE);
  f.fd = -1;
  if (f.file == nullptr) {
    warn(fmt::format("{}: {}", name, sf_strerror(nullptr)));
    return {};
  }
  if (info->channels < 1 || info->channels > 2 || info->samplerate <= 0 || info->frames <= 0) {
    warn(fmt::format("{}: unsupported audio data ({} channels, {} Hz, {} frames)", name, info->channels,
                     info->samplerate, static_cast<long long>(info->frames)));
    closeFile(f);
    return {};
  }
  return f;
}

// A new voice: a source that plays relative to the listener, with no distance fall-off, so that
// only its gain, pitch and pan shape what is heard.
ALuint newSource() {
  if (!ready()) return 0;
  ALuint s = 0;
  alGetError();
  alGenSources(1, &s);
  if (alGetError() != AL_NO_ERROR) return 0;
  alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
  alSource3f(s, AL_POSITION, 0.0f, 0.0f, -1.0f);
  return s;
}

// Places a voice for a stereo position in [-1, 1]. Mono voices sit on a half circle in front of the
// listener (at ±1 fully on one side, so the other channel is silent); stereo voices move both of
// their channel directions toward that side.
void setPan(const AudioStream& s, float pan) {
  if (s.source == 0) return;
  pan = std::clamp(std::isnan(pan) ? 0.0f : pan, -1.0f, 1.0f);
  constexpr float half = std::numbers::pi_v<float> / 2;
  if (s.channels == 2) {
    float left = -half / 3, right = half / 3;  // the default ±30°
    float edge = pan >= 0 ? half : -half;
    float t = std::fabs(pan);
    float angles[2] = {left + (edge - left) * t, right + (edge - right) * t};
    // OpenAL measures these angles counter-clockwise: a positive angle is to the left.
    angles[0] = -angles[0];
    angles[1] = -angles[1];
    alSourcefv(s.source, AL_STEREO_ANGLES, angles);
  } else {
    float a = pan * half;
    alSource3f(s.source, AL_POSITION, std::sin(a), 0.0f, -std::cos(a));
  }
}

MusicState* stateOf(const Music& m) {
  return m.ctxType == kDecoderSndfile ? static_cast<MusicState*>(m.ctxData) : nullptr;
}

// Fills one buffer with the next stretch of the file; wraps to the start when looping. False when
// the file had nothing more to give.
bool fill(MusicState* st, ALuint buffer, const Music& m) {
  const int ch = st->info.channels;
  const sf_count_t want = st->bufferFrames;
  st->scratch.resize(static_cast<size_t>(want) * ch);
  sf_count_t got = 0;
  bool rewound = false;  // a file that yields nothing right after a rewind must not spin here
  while (got < want) {
    sf_count_t n = sf_readf_short(st->file, st->scratch.data() + got * ch, want - got);
    if (n > 0) {
      got += n;
      rewound = false;
      continue;
    }
    if (!m.looping || rewound || sf_seek(st->file, 0, SEEK_SET) < 0) break;
    rewound = true;
  }
  if (got == 0) return false;
  alBufferData(buffer, formatOf(static_cast<unsigned>(ch)), st->scratch.data(),
               static_cast<ALsizei>(got * ch * sizeof(short)), st->info.samplerate);
  return true;
}

void unqueueAll(ALuint source) {
  ALint queued = 0;
  alSourceStop(source);
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  while (queued-- > 0) {
    ALuint b = 0;
    alSourceUnqueueBuffers(source, 1, &b);
  }
}

}  // namespace

// ---- Device -------------------------------------------------------------------------------------

void InitAudioDevice() {
  Device& d = device();
  if (d.context != nullptr) return;
  d.device = alcOpenDevice(nullptr);
  if (d.device == nullptr) {
    warn("no audio device could be opened; sound is off");
    return;
  }
  d.context = alcCreateContext(d.device, nullptr);
  if (d.context == nullptr || alcMakeContextCurrent(d.context) != ALC_TRUE) {
    warn("the audio device has no usable context; sound is off");
    if (d.context != nullptr) alcDestroyContext(d.context);
    alcCloseDevice(d.device);
    d = Device{};
    return;
  }
  d.loopback = false;
  alListenerf(AL_GAIN, d.master);
}

bool InitAudioDeviceLoopback(int sampleRate) {
  Device& d = device();
  if (d.context != nullptr) return false;
  if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return false;
  auto open =
      reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  d.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (open == nullptr || d.render == nullptr) return false;
  d.device = open(nullptr);
  if (d.device == nullptr) return false;
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          sampleRate,
                          0};
  d.context = alcCreateContext(d.device, attrs);
  if (d.context == nullptr || alcMakeContextCurrent(d.context) != ALC_TRUE) {
    if (d.context != nullptr) alcDestroyContext(d.context);
    alcCloseDevice(d.device);
    d = Device{};
    return false;
  }
  d.loopback = true;
  alListenerf(AL_GAIN, d.master);
  return true;
}

void RenderAudioSamples(float* out, int frames) {
  Device& d = device();
  if (!d.loopback || d.context == nullptr) {
    std::fill(out, out + 2 * static_cast<size_t>(std::max(frames, 0)), 0.0f);
    return;
  }
  d.render(d.device, out, frames);
}

void CloseAudioDevice() {
  Device& d = device();
  if (d.context == nullptr) return;
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(d.context);
  alcCloseDevice(d.device);
  float master = d.master;
  d = Device{};
  d.master = master;
}

bool IsAudioDeviceReady() { return ready(); }

void SetMasterVolume(float volume) {
  device().master = volume;
  if (ready()) alListenerf(AL_GAIN, std::max(volume, 0.0f));
}

float GetMasterVolume() { return device().master; }

// ---- Sounds -------------------------------------------------------------------------------------

Sound LoadSound(const char* fileName) {
  Sound s;
  SF_INFO info;
  const OpenFile opened = openFile(fileName, &info);
  if (opened.file == nullptr) return s;
  SNDFILE* f = opened.file;
  // The header's frame count is not trusted (a FLAC header may claim 2^36 frames for a tiny
  // file): samples are read in blocks until the data ends, up to kMaxSoundFrames (a small file of
  // compressed silence may decode to an hour) and what one OpenAL buffer takes.
  const sf_count_t ch = info.channels;
  const sf_count_t maxFrames = std::min(
      kMaxSoundFrames, std::numeric_limits<ALsizei>::max() / (ch * static_cast<sf_count_t>(sizeof(short))));
  constexpr sf_count_t kBlock = 1 << 16;
  std::vector<short> samples;
  samples.reserve(static_cast<size_t>(std::min(info.frames, kBlock * 64) * ch));
  sf_count_t got = 0;
  bool tooLong = false;
  for (;;) {
    const sf_count_t want = std::min(kBlock, maxFrames + 1 - got);
    samples.resize(static_cast<size_t>((got + want) * ch));
    const sf_count_t n = sf_readf_short(f, samples.data() + got * ch, want);
    if (n <= 0) break;
    got += n;
    if (got > maxFrames) {
      tooLong = true;
      break;
    }
  }
  closeFile(opened);
  if (tooLong) {
    warn(
        fmt::format("{}: the sound is longer than {} frames ({} minutes at 48 kHz), the most a sound holds; "
                    "stream it as music",
                    fileName, maxFrames, kMaxSoundFrames / (48000 * 60)));
    return s;
  }
  if (got <= 0) {
    warn(fmt::format("{}: no audio data could be decoded", fileName));
    return s;
  }
  s.frameCount = static_cast<unsigned>(got);
  s.stream.sampleRate = static_cast<unsigned>(info.samplerate);
  s.stream.sampleSize = 16;
  s.stream.channels = static_cast<unsigned>(info.channels);
  if (!ready()) return s;  // decoded and valid; silent until a device exists
  alGetError();
  alGenBuffers(1, &s.stream.buffer);
  alBufferData(s.stream.buffer, formatOf(s.stream.channels), samples.data(),
               static_cast<ALsizei>(got * info.channels * sizeof(short)), info.samplerate);
  if (alGetError() != AL_NO_ERROR) {
    warn(fmt::format("{}: the audio device refused the sound data", fileName));
    alDeleteBuffers(1, &s.stream.buffer);
    s.stream.buffer = 0;
    return s;
  }
  s.stream.source = newSource();
  if (s.stream.source != 0) alSourcei(s.stream.source, AL_BUFFER, static_cast<ALint>(s.stream.buffer));
  return s;
}

bool IsSoundValid(Sound sound) {
  return sound.frameCount > 0 && sound.stream.channels > 0 && sound.stream.sampleRate > 0;
}

void UnloadSound(Sound sound) {
  if (!ready()) return;
  if (sound.stream.source != 0) {
    alSourceStop(sound.stream.source);
    alDeleteSources(1, &sound.stream.source);
  }
  if (!sound.alias && sound.stream.buffer != 0) alDeleteBuffers(1, &sound.stream.buffer);
}

Sound LoadSoundAlias(Sound source) {
  Sound a = source;
  a.alias = true;
  a.stream.source = 0;
  if (source.stream.buffer == 0) return a;
  a.stream.source = newSource();
  if (a.stream.source != 0) alSourcei(a.stream.source, AL_BUFFER, static_cast<ALint>(a.stream.buffer));
  return a;
}

void UnloadSoundAlias(Sound alias) {
  if (!ready() || alias.stream.source == 0) return;
  alSourceStop(alias.stream.source);
  alDeleteSources(1, &alias.stream.source);
}

void PlaySound(Sound sound) {
  if (ready() && sound.stream.source != 0) alSourcePlay(sound.stream.source);
}

void StopSound(Sound sound) {
  if (ready() && sound.stream.source != 0) alSourceStop(sound.stream.source);
}

bool IsSoundPlaying(Sound sound) {
  if (!ready() || sound.stream.source == 0) return false;
  ALint state = 0;
  alGetSourcei(sound.stream.source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void SetSoundVolume(Sound sound, float volume) {
  if (ready() && sound.stream.source != 0) alSourcef(sound.stream.source, AL_GAIN, std::max(volume, 0.0f));
}

void SetSoundPitch(Sound sound, float pitch) {
  if (ready() && sound.stream.source != 0 && pitch > 0) alSourcef(sound.stream.source, AL_PITCH, pitch);
}

void SetSoundPan(Sound sound, float pan) {
  if (ready()) setPan(sound.stream, pan);
}

// ---- Music streams ------------------------------------------------------------------------------

Music LoadMusicStream(const char* fileName) {
  Music m;
  auto* st = new MusicState;
  const OpenFile opened = openFile(fileName, &st->info);
  if (opened.file == nullptr) {
    delete st;
    return m;
  }
  st->file = opened.file;
  st->bufferFrames =
      std::clamp<sf_count_t>(st->info.samplerate / kStreamBuffersPerSecond, 1, kMaxStreamFrames);
  m.ctxType = kDecoderSndfile;
  m.ctxData = st;
  m.frameCount = static_cast<unsigned>(st->info.frames);
  m.stream.sampleRate = static_cast<unsigned>(st->info.samplerate);
  m.stream.sampleSize = 16;
  m.stream.channels = static_cast<unsigned>(st->info.channels);
  if (ready()) {
    alGenBuffers(kStreamBuffers, st->buffers);
    m.stream.source = newSource();
  }
  return m;
}

bool IsMusicValid(Music music) { return stateOf(music) != nullptr && music.frameCount > 0; }

void UnloadMusicStream(Music music) {
  MusicState* st = stateOf(music);
  if (st == nullptr) return;
  if (ready()) {
    // The buffers exist even when no source was left for the stream at load.
    if (music.stream.source != 0) {
      unqueueAll(music.stream.source);
      alDeleteSources(1, &music.stream.source);
    }
    alDeleteBuffers(kStreamBuffers, st->buffers);
  }
  closeFile({.file = st->file});
  delete st;
}

void PlayMusicStream(Music music) {
  MusicState* st = stateOf(music);
  if (st == nullptr || st->playing || !ready() || music.stream.source == 0) return;
  st->ended = false;
  int queued = 0;
  for (ALuint b : st->buffers) {
    if (!fill(st, b, music)) break;
    alSourceQueueBuffers(music.stream.source, 1, &b);
    ++queued;
  }
  if (queued == 0) return;
  alSourcePlay(music.stream.source);
  st->playing = true;
}

void StopMusicStream(Music music) {
  MusicState* st = stateOf(music);
  if (st == nullptr) return;
  if (ready() && music.stream.source != 0) unqueueAll(music.stream.source);
  sf_seek(st->file, 0, SEEK_SET);
  st->playing = false;
  st->ended = false;
}

void UpdateMusicStream(Music music) {
  MusicState* st = stateOf(music);
  if (st == nullptr || !st->playing || !ready() || music.stream.source == 0) return;
  const ALuint src = music.stream.source;
  ALint processed = 0;
  alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0) {
    ALuint b = 0;
    alSourceUnqueueBuffers(src, 1, &b);
    if (st->ended) continue;
    if (fill(st, b, music)) {
      alSourceQueueBuffers(src, 1, &b);
    } else {
      st->ended = true;
    }
  }
  ALint state = 0, queued = 0;
  alGetSourcei(src, AL_SOURCE_STATE, &state);
  alGetSourcei(src, AL_BUFFERS_QUEUED, &queued);
  if (state != AL_PLAYING) {
    if (queued > 0) {
      alSourcePlay(src);  // the queue ran dry between refills: carry on
    } else {
      st->playing = false;  // the end of a non-looping stream
      sf_seek(st->file, 0, SEEK_SET);
      st->ended = false;
    }
  }
}

bool IsMusicStreamPlaying(Music music) {
  MusicState* st = stateOf(music);
  return st != nullptr && st->playing;
}

void SetMusicVolume(Music music, float volume) {
  if (ready() && music.stream.source != 0) alSourcef(music.stream.source, AL_GAIN, std::max(volume, 0.0f));
}

void SetMusicPitch(Music music, float pitch) {
  if (ready() && music.stream.source != 0 && pitch > 0) alSourcef(music.stream.source, AL_PITCH, pitch);
}

void SetMusicPan(Music music, float pan) {
  if (ready()) setPan(music.stream, pan);
}

}  // namespace rl
