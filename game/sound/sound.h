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
#include <random>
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

// Whether a value of "VELMORA_CUES" (null when unset) turns logging on: set and not empty.
bool cuesWanted(const char* value);

// Where the cue log goes (resource of the app, inserted by the cue plugin). Each app has its own,
// so a test captures the log of its own app and no other.
struct cueLog {
  bool on = false;
  std::FILE* to = nullptr;  // null: standard error

  // Writes one line (a line break is added) when on.
  void write(std::string_view line) const;
};
// The log "VELMORA_CUES" asks for: on, to standard error, when set and not empty. The cue plugin
// reads it once, when it is added at start.
cueLog cueLogOfEnvironment();

// The random source of the cues (resource of the app, inserted by the cue plugin): seeded from the
// system's random device; a test seeds its own.
struct cueRandom {
  std::mt19937 source{std::random_device{}()};

  // A uniform number in [0, 1) with 24 random bits.
  float next();
};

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
  float duck = 1;               // applied to positional cues while a menu page is open
  cueRandom* dice = nullptr;    // varies the pitch and picks the variant; nothing plays without it
  const cueLog* log = nullptr;  // null: nothing logged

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
  // 0.005. Call every frame for every loop owned. Nothing for a loop without a file. Starts and
  // stops are logged to `log` (null: not logged).
  void set(const soundBank& bank, soundOut& out, const cueLog* log, const std::string& name, float volume,
           float pitch, float pan, float dt);
};

// ---- Start ---------------------------------------------------------------------------------------

// The counts line: "sounds: <cues> one-shots, <loops> loops".
std::string countsLine(const soundBank& bank);

}  // namespace game
