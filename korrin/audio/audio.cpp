/*
 * Plays sounds and music through the audio backend, with both kinds kept in asset stores whose
 * release functions free the backend's resources. Plugin::Build inserts the state and settings,
 * registers the two loaders, opens the device at PreStartup and runs update at PostUpdate. Audio
 * resolves the state and both stores in InitParam; PlayWith spreads overlapping plays of one sound
 * over the sound and up to seven aliases, and PlayMusic records each track it starts in the state.
 * Each frame update applies the master volume when it changed and feeds every recorded stream,
 * dropping those that were removed or have stopped.
 */
#include "korrin/audio/audio.h"

#include <algorithm>
#include <cmath>

namespace korrin::audio {

namespace {

// Every voice a sound may play on at once: the sound itself and this many aliases.
constexpr std::size_t kMaxExtraVoices = 7;

// NaN is mapped to the centre explicitly, since clamping it would leave NaN; any other value is
// held to -1..1.
float clampPan(float pan) { return std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f); }

// The voice for the next play: the sound when idle, else the oldest idle alias, else a new alias
// while there is room, else the sound itself (which then restarts).
rl::Sound& chooseVoice(Sound& s) {
  // With the sound and all seven aliases busy, the ninth overlapping play restarts the sound
  // itself, cutting it off.
  if (!rl::IsSoundPlaying(s.Sound)) return s.Sound;
  for (rl::Sound& v : s.voices) {
    if (!rl::IsSoundPlaying(v)) return v;
  }
  if (s.voices.size() < kMaxExtraVoices) return s.voices.emplace_back(rl::LoadSoundAlias(s.Sound));
  return s.Sound;
}

}  // namespace

// ---- Audio --------------------------------------------------------------------------------------

void Audio::InitParam(ecs::World& world) {
  state_ = std::static_pointer_cast<audio::state>(world.SharedResource(world.ResourceIdOf<audio::state>()));
  if (state_ == nullptr) Fatal("audio: Audio used without audio.Plugin");
  sounds_ = std::static_pointer_cast<asset::Assets<Sound>>(
      world.SharedResource(world.ResourceIdOf<asset::Assets<Sound>>()));
  tracks_ = std::static_pointer_cast<asset::Assets<Music>>(
      world.SharedResource(world.ResourceIdOf<asset::Assets<Music>>()));
  // The plugin registers both stores with the state; a world that has one without the others was
  // assembled by hand and is as unusable as one without the plugin.
  if (sounds_ == nullptr || tracks_ == nullptr) Fatal("audio: Audio used without audio.Plugin");
}

void Audio::PlayWith(asset::Handle<Sound> handle, Playback playback) {
  Sound* s = sounds_->Get(handle);
  // An unknown or stale handle, or no open device, plays nothing and reports nothing.
  if (s == nullptr || !rl::IsAudioDeviceReady()) return;
  rl::Sound& voice = chooseVoice(*s);
  // Zero volume or pitch is read as unset: a default Playback plays at volume 1, pitch 1, centred,
  // so this call cannot mute a sound.
  rl::SetSoundVolume(voice, playback.Volume == 0 ? 1.0f : playback.Volume);
  rl::SetSoundPitch(voice, playback.Pitch == 0 ? 1.0f : playback.Pitch);
  rl::SetSoundPan(voice, clampPan(playback.Pan));
  rl::PlaySound(voice);
}

void Audio::PlayMusic(asset::Handle<Music> handle, bool loop) {
  Music* m = tracks_->Get(handle);
  if (m == nullptr || !rl::IsAudioDeviceReady()) return;
  m->Music.looping = loop;
  // Stopping first makes every call restart the track from its beginning.
  rl::StopMusicStream(m->Music);
  rl::PlayMusicStream(m->Music);
  // Only recorded tracks are fed by update; without this the stream would not advance.
  state_->music.insert(handle);
}

void Audio::StopMusic(asset::Handle<Music> handle) {
  if (Music* m = tracks_->Get(handle)) rl::StopMusicStream(m->Music);
  // The record is dropped even when the track is gone from the store.
  state_->music.erase(handle);
}

void Audio::SetMusicVolume(asset::Handle<Music> handle, float volume) {
  // Unlike pitch, the volume is passed through unchanged, so 0 mutes.
  if (Music* m = tracks_->Get(handle)) rl::SetMusicVolume(m->Music, volume);
}

void Audio::SetMusicPitch(asset::Handle<Music> handle, float pitch) {
  if (Music* m = tracks_->Get(handle)) rl::SetMusicPitch(m->Music, pitch == 0 ? 1.0f : pitch);
}

void Audio::SetMusicPan(asset::Handle<Music> handle, float pan) {
  if (Music* m = tracks_->Get(handle)) rl::SetMusicPan(m->Music, clampPan(pan));
}

// ---- Plugin -------------------------------------------------------------------------------------

void Plugin::Build(App& app) {
  app.InsertResource(audio::state{});
  app.InitResource(Settings{});
  asset::RegisterLoader<Sound>(app, loadSound, unloadSound);
  asset::RegisterLoader<Music>(app, loadMusic, unloadMusic);
  // Opening at PreStartup comes before any startup system can play.
  app.AddSystems(PreStartup, Fn0<openDevice>().Named("audio.open"));
  app.AddSystems(PostUpdate, Fn3<update>().Named("audio.update"));
}

void Plugin::Cleanup(App&) {
  if (rl::IsAudioDeviceReady()) rl::CloseAudioDevice();
}

// ---- Loaders ------------------------------------------------------------------------------------

Result<Sound> loadSound(const std::string& path) {
  rl::Sound s = rl::LoadSound(path.c_str());
  // The message carries no path; Loader::Load wraps it with one.
  if (!rl::IsSoundValid(s)) return Fail(Error("could not load the sound"));
  return Sound{.Sound = s, .voices = {}};
}

void unloadSound(Sound* sound) {
  // Aliases are released before the sound they were made from.
  for (const rl::Sound& v : sound->voices) rl::UnloadSoundAlias(v);
  sound->voices.clear();
  rl::UnloadSound(sound->Sound);
}

Result<Music> loadMusic(const std::string& path) {
  rl::Music m = rl::LoadMusicStream(path.c_str());
  if (!rl::IsMusicValid(m)) return Fail(Error("could not load the music"));
  return Music{.Music = m};
}

void unloadMusic(Music* music) {
  rl::StopMusicStream(music->Music);
  rl::UnloadMusicStream(music->Music);
}

// ---- Systems ------------------------------------------------------------------------------------

void openDevice() {
  if (!rl::IsAudioDeviceReady()) rl::InitAudioDevice();
}

void update(Res<audio::state>* state, Res<Settings>* settings, Res<asset::Assets<Music>>* tracks) {
  audio::state* st = state->Get();
  const float volume = settings->Get()->Volume;
  // The backend's master volume is set only when the setting changes, with the last value applied
  // cached in the state.
  if (volume != st->volume) {
    rl::SetMasterVolume(volume);
    st->volume = volume;
  }
  asset::Assets<Music>* store = tracks->Get();
  for (auto it = st->music.begin(); it != st->music.end();) {
    Music* m = store->Get(*it);
    // A track removed from the store drops out of the record here, so no released stream is fed.
    if (m == nullptr) {
      it = st->music.erase(it);
      continue;
    }
    rl::UpdateMusicStream(m->Music);
    // A track that stopped, having ended without looping or been stopped, is dropped too; erase
    // returns the next position, so no iterator is used after erasing.
    it = rl::IsMusicStreamPlaying(m->Music) ? std::next(it) : st->music.erase(it);
  }
}

}  // namespace korrin::audio
