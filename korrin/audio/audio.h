// korrin/audio: sound and music playback.
//
// The plugin opens the audio device in PreStartup, applies the master volume and feeds music
// streams every frame in PostUpdate, and registers the stores and path loaders of `Sound` and
// `Music`; systems play through the `Audio` parameter with handles. Overlapping plays of one sound
// use extra voices (aliases sharing the sound's samples), at most eight voices per sound. Without
// a device everything loads and nothing plays; nothing fails.
//
// Resources: `Settings` (inserted when absent), `state` (always replaced), the stores of `Sound`
// and `Music` with their loaders. Components: none. Sets: none; "audio.open" (PreStartup),
// "audio.update" (PostUpdate). At clean-up the stores are emptied (every voice, sound and stream
// unloaded) before the device closes.
// Needs: nothing (the loaders read the asset plugin's `Settings` when it is there).
//
// Not here: positional audio, effects, recording. Main thread only; the device mixes on its own.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/audio.h"

namespace korrin::audio {

// ---- Settings -----------------------------------------------------------------------------------

// Master volume (resource); applied in the PostUpdate after it changes.
struct Settings {
  float Volume = 1.0f;  // linear gain, 0 silent .. 1 full
};

// ---- Assets -------------------------------------------------------------------------------------

// A sound file decoded whole (asset); the sound is also its first voice.
struct Sound {
  rl::Sound Sound;                // the loaded sound and first voice
  std::vector<rl::Sound> voices;  // extra voices (aliases), in order of creation; at most 7
};

// A music file streamed while it plays (asset).
struct Music {
  rl::Music Music;  // the stream; its looping flag is set by PlayMusic
};

// ---- Runtime state ------------------------------------------------------------------------------

// The streams being fed and the master volume applied (internal resource).
struct state {
  std::unordered_set<asset::Handle<Music>> music;  // started by PlayMusic, not yet seen stopped
  float volume = -1;                               // last applied master volume; -1 before the first
};

// How one play of a sound sounds; zeros mean the defaults.
struct Playback {
  float Volume = 0;  // linear gain; 0 means 1
  float Pitch = 0;   // playback rate; 0 means 1
  float Pan = 0;     // stereo position, clamped to [-1 left, 1 right]; 0 is the centre
};

// System parameter: plays sounds and controls music streams by handle. A zero or stale handle
// does nothing; so does playing without a device. Binding stops with "audio: Audio used without
// audio.Plugin" when the plugin is missing.
class Audio {
 public:
  // Binds the state and the two stores.
  void InitParam(ecs::World& world);
  // Plays the sound once on a free voice (a new one while fewer than 8 exist, else the sound itself
  // restarts).
  void PlayWith(asset::Handle<Sound> sound, Playback playback);
  // Starts the stream from its beginning (restarting it if it plays), looping or not.
  void PlayMusic(asset::Handle<Music> music, bool loop);
  // Stops the stream; the handle stops being fed in any case.
  void StopMusic(asset::Handle<Music> music);
  // The stream's volume (linear gain; 0 silences it).
  void SetMusicVolume(asset::Handle<Music> music, float volume);
  // The stream's playback rate; 0 means 1.
  void SetMusicPitch(asset::Handle<Music> music, float pitch);
  // The stream's stereo position, clamped to [-1, 1].
  void SetMusicPan(asset::Handle<Music> music, float pan);

 private:
  std::shared_ptr<audio::state> state_;
  std::shared_ptr<asset::Assets<Sound>> sounds_;
  std::shared_ptr<asset::Assets<Music>> tracks_;
};

// ---- Plugin -------------------------------------------------------------------------------------

// The audio device, the sound and music stores with their loaders, and the per-frame update.
struct Plugin : korrin::Plugin, korrin::PluginCleaner {
  // Resources, loaders (stores right after this plugin) and the two systems.
  void Build(App& app) override;
  // Closes the device if it is open; the stores were emptied just before.
  void Cleanup(App& app) override;
};

// ---- Functions ----------------------------------------------------------------------------------

// Load function of `Sound`: the whole file decoded; "could not load the sound" on failure.
Result<Sound> loadSound(const std::string& path);
// Release callback of `Sound`: extra voices in order, then the sound.
void unloadSound(Sound* sound);
// Load function of `Music`: the file opened for streaming; "could not load the music".
Result<Music> loadMusic(const std::string& path);
// Release callback of `Music`: stops and unloads the stream.
void unloadMusic(Music* music);

// The "audio.open" system: opens the device unless one is ready.
void openDevice();
// The "audio.update" system: applies a changed master volume and feeds the started streams,
// dropping those removed or no longer playing.
void update(Res<audio::state>* state, Res<Settings>* settings, Res<asset::Assets<Music>>* tracks);

}  // namespace korrin::audio
