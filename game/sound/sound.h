// game/sound/sound.h: the game's sound layer over the engine's audio (part of the sound).
//
// The bank holds every file of the asset folder's "sounds/" directory, loaded once at start: the
// one-shot cues with their numbered variants and the looping streams. A `voice` turns a cue name
// and a world position into one play with volume, pan and pitch as heard from the camera; `loops`
// steers named streams toward a target volume, pitch and pan every frame, starting and stopping
// them as they cross the thresholds. All of it runs on the main thread inside the frame's systems.
// Without an audio device the engine plays nothing and nothing here fails.
//
// With "VELMORA_CUES" set (not empty) cues, loop starts and stops and the bank's counts are logged
// to standard error.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/audio/audio.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/frame.h"

namespace game {

namespace audio = korrin::audio;
namespace asset = korrin::asset;

// ---- Names --------------------------------------------------------------------------------------

// The loops, in the order they are looked for.
inline constexpr std::array<const char*, 14> loopNames = {
    "wind", "storm", "hull_hum",    "dome_air",     "market",       "fountain",     "generator",
    "fans", "tyres", "engine_bike", "engine_trike", "engine_buggy", "engine_rover", "engine_truck"};
// The one-shot cues, in the order they are looked for.
inline constexpr std::array<const char*, 27> hitNames = {
    "step_sand", "step_soil", "step_paving", "step_rug",     "step_grating", "land_loose", "land_hard",
    "slide",     "whoosh",    "cloth",       "thump",        "grab",         "creak",      "clank",
    "bell",      "door",      "crash_metal", "crash_ground", "skid",         "ui_move",    "ui_stamp",
    "ui_back",   "ui_open",   "ui_page",     "ui_mark",      "ui_arrive",    "ui_deny"};

// ---- The bank -----------------------------------------------------------------------------------

// Every sound found at start (resource): a name that found no file has no entry.
struct soundBank {
  std::map<std::string, std::vector<asset::Handle<audio::Sound>>> hits;  // cue -> its variants (>= 1)
  std::map<std::string, asset::Handle<audio::Music>> loops;              // loop -> its stream
};

// Loading functions of the two kinds (the engine's loaders in the game; fakes in tests).
using soundLoadFn = std::function<korrin::Result<asset::Handle<audio::Sound>>(std::string_view)>;
using musicLoadFn = std::function<korrin::Result<asset::Handle<audio::Music>>(std::string_view)>;

// Loads the bank: each loop as "sounds/<name>.wav", else ".ogg"; each cue as one plain file
// ("sounds/<name>.ogg", else ".wav") or, without one, as the numbered variants "<name>_0",
// "<name>_1", ... up to the first missing number.
soundBank loadSounds(const soundLoadFn& hits, const musicLoadFn& tracks);

// The cue key of a one-shot's base path: "sounds/" and a trailing "_<digits>" removed (a "_" at the
// very start of the remainder is kept).
std::string cueKey(std::string_view base);

// ---- Logging and randomness ---------------------------------------------------------------------

// Whether cues are logged: "VELMORA_CUES" set and not empty, read once at program start.
bool logCues();
// Whether a value of "VELMORA_CUES" (null when unset) turns logging on: set and not empty.
bool cuesWanted(const char* value);
// Turns logging on or off and sets where it goes (tests; null means standard error).
void setCueLog(bool on, std::FILE* to = nullptr);
// Writes one log line (a line break is added) when logging is on.
void cueLog(std::string_view line);

// A uniform number in [0, 1) with 24 random bits, from the process-wide source of the cues.
float cueRandom();
// Re-seeds that source (tests).
void seedCueRandom(std::uint32_t seed);

// ---- Hearing ------------------------------------------------------------------------------------

// The ear of a frame.
struct listener {
  rl::Vector3 at{};     // the camera's position
  rl::Vector3 right{};  // unit vector to the ear's right
  bool set = false;     // false when no 3D view is active

  // Gain and pan of a source at `source`: full within `near`, silent from `far`, smooth between;
  // the pan fades to the centre inside `near`. No view: volume 1, pan 0.
  std::pair<float, float> spatial(rl::Vector3 source, float near, float far) const;
};

// The ear of the 3D view.
listener listenerOf(const korrin::render::View3D& view);

// Where the sound goes: the engine's audio in the game, a recorder in tests.
class soundOut {
 public:
  virtual ~soundOut() = default;
  virtual void play(asset::Handle<audio::Sound> sound, audio::Playback playback) = 0;
  virtual void startLoop(asset::Handle<audio::Music> music) = 0;
  virtual void stopLoop(asset::Handle<audio::Music> music) = 0;
  virtual void setLoop(asset::Handle<audio::Music> music, float volume, float pitch, float pan) = 0;
};

// The engine's audio as a `soundOut`.
class audioOut final : public soundOut {
 public:
  explicit audioOut(audio::Audio* au) : au_(au) {}
  void play(asset::Handle<audio::Sound> sound, audio::Playback playback) override;
  void startLoop(asset::Handle<audio::Music> music) override;
  void stopLoop(asset::Handle<audio::Music> music) override;
  void setLoop(asset::Handle<audio::Music> music, float volume, float pitch, float pan) override;

 private:
  audio::Audio* au_;
};

// One frame's way of playing one-shots.
struct voice {
  const soundBank* bank = nullptr;
  soundOut* out = nullptr;
  listener ear;
  float duck = 1;  // applied to positional cues while a menu page is open

  // One variant of the cue, unpositioned; nothing for an unknown cue or volume <= 0.005. A pitch
  // of 0 means 1; the played pitch varies by +-jitter.
  void play(std::string_view cue, float volume, float pan, float pitch, float jitter) const;
  // The cue at a world position, attenuated and panned from the ear, ducked, jitter 0.06.
  void at(std::string_view cue, rl::Vector3 where, float volume, float near, float far, float pitch) const;
};

// One steered loop.
struct loopState {
  bool playing = false;
  float volume = 0;  // smoothed
  float pitch = 1;   // smoothed
  float pan = 0;     // smoothed
};

// The loops one system owns (local state).
struct loops {
  std::map<std::string, loopState> state;  // created on first use

  // Steers one loop toward its targets (a target pitch of 0 means 1); starts it above a target
  // volume of 0.01 and stops it once the target is at most 0.01 and the volume has faded under
  // 0.005. Call every frame for every loop owned. Nothing for a loop without a file.
  void set(const soundBank& bank, soundOut& out, const std::string& name, float volume, float pitch,
           float pan, float dt);
};

// ---- Start ---------------------------------------------------------------------------------------

// The counts line: "sounds: <cues> one-shots, <loops> loops".
std::string countsLine(const soundBank& bank);

}  // namespace game
