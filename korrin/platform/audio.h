// korrin/platform/audio.h: the rl layer's audio device, sounds and music streams (raylib's names).
//
// One process-wide device on OpenAL Soft; files are decoded with libsndfile (WAV, Ogg Vorbis, FLAC).
// A sound is decoded whole into one buffer; its aliases are extra voices that share that buffer.
// Music is streamed: `UpdateMusicStream`, called on the main thread every frame, refills its queue,
// which holds about three seconds of the recording so that a stream plays through slow frames.
// Only regular files are read: a named pipe or a device is refused at once, with a log line.
// Without a device nothing fails: `IsAudioDeviceReady` is false, loading still decodes (so loaders
// succeed and report bad files), and playback calls do nothing.
// Not here: 3D positional audio, recording, effects, custom stream callbacks.
// Main thread only; OpenAL mixes on its own thread.
#pragma once

namespace rl {

// ---- Plain data ---------------------------------------------------------------------------------

// The playback side of a sound or stream: one OpenAL voice and the format of its data.
struct AudioStream {
  unsigned int source = 0;      // OpenAL source of this voice; 0 without a device
  unsigned int buffer = 0;      // OpenAL buffer of a sound's samples (shared by aliases); 0 for music
  unsigned int sampleRate = 0;  // frames per second (Hz)
  unsigned int sampleSize = 0;  // bits per sample (16)
  unsigned int channels = 0;    // 1 (mono) or 2 (stereo)
};

// A sound decoded whole into memory; also a sound alias (same buffer, its own voice).
struct Sound {
  AudioStream stream;
  unsigned int frameCount = 0;  // sample frames in the sound (per channel)
  bool alias = false;           // made by LoadSoundAlias: unloading it keeps the shared buffer
};

// A music stream read from its file while it plays.
struct Music {
  AudioStream stream;
  unsigned int frameCount = 0;  // sample frames in the whole file
  bool looping = true;          // start again from the beginning at the end of the file
  int ctxType = 0;              // decoder kind (1: libsndfile); 0 for an invalid stream
  void* ctxData = nullptr;      // decoder and queue state, owned by the stream
};

// ---- Device -------------------------------------------------------------------------------------

// Opens the default audio device; on failure logs one line and stays not ready (no crash).
void InitAudioDevice();
// Closes the device; sounds and streams should be unloaded first.
void CloseAudioDevice();
// True while a device is open.
bool IsAudioDeviceReady();
// Scales every voice's volume (linear gain, 0 silent .. 1 full; values above 1 amplify).
void SetMasterVolume(float volume);
// The master volume last set (1 by default).
float GetMasterVolume();

// ---- Sounds -------------------------------------------------------------------------------------

// Decodes a whole sound file (WAV, Ogg, FLAC; mono or stereo). A file that cannot be read (missing,
// not a regular file, not decodable) gives an invalid sound and a log line naming the file.
Sound LoadSound(const char* fileName);
// True when the sound holds decoded samples.
bool IsSoundValid(Sound sound);
// Frees the sound's voice and its samples; unload its aliases first.
void UnloadSound(Sound sound);
// A new voice that plays the same samples as `source` (no copy).
Sound LoadSoundAlias(Sound source);
// Frees an alias's voice; the shared samples stay with the sound.
void UnloadSoundAlias(Sound alias);
// Plays the sound from its beginning (restarting it when it plays already).
void PlaySound(Sound sound);
// Stops the sound.
void StopSound(Sound sound);
// True while the sound plays.
bool IsSoundPlaying(Sound sound);
// Volume of the voice (linear gain, 1 = as recorded).
void SetSoundVolume(Sound sound, float volume);
// Playback rate of the voice (1 = as recorded, 2 = an octave up and twice as fast).
void SetSoundPitch(Sound sound, float pitch);
// Stereo position of the voice: -1 fully left, 0 centre, 1 fully right (clamped).
void SetSoundPan(Sound sound, float pan);

// ---- Music streams ------------------------------------------------------------------------------

// Opens a music file for streaming. A file that cannot be read (as for LoadSound) gives an invalid
// stream and a log line naming the file.
Music LoadMusicStream(const char* fileName);
// True when the stream has a readable file.
bool IsMusicValid(Music music);
// Stops the stream and closes its file.
void UnloadMusicStream(Music music);
// Starts the stream from where it is (the beginning after a stop); does nothing while it plays.
void PlayMusicStream(Music music);
// Stops the stream and rewinds it to the beginning.
void StopMusicStream(Music music);
// Refills the stream's queue; at the end of the file it wraps when `looping`, else the stream stops.
void UpdateMusicStream(Music music);
// True from PlayMusicStream until StopMusicStream or the end of a non-looping stream.
bool IsMusicStreamPlaying(Music music);
// Volume of the stream (linear gain).
void SetMusicVolume(Music music, float volume);
// Playback rate of the stream (1 = as recorded).
void SetMusicPitch(Music music, float pitch);
// Stereo position of the stream: -1 left .. 1 right (clamped).
void SetMusicPan(Music music, float pan);

// ---- Test seam ----------------------------------------------------------------------------------

// Opens OpenAL's loopback device instead of a sound card: stereo 32-bit float at `sampleRate` Hz,
// mixed only when `RenderAudioSamples` asks. False when the loopback extension is missing.
bool InitAudioDeviceLoopback(int sampleRate);
// Mixes `frames` stereo frames of the loopback device into `out` (2 × frames floats, L R L R ...).
void RenderAudioSamples(float* out, int frames);

}  // namespace rl
