// The sound bank of the asset folder ("sounds/"): every loop and one-shot the game's cues name,
// synthesised from code (noise, filters, envelopes and small physical models) with fixed seeds, so
// the same program writes the same bytes on every run. Positional sounds are mono; loops are
// seamless (the tail is cross-faded into the head, periodic parts have whole cycles in the loop).
// Most files are 16-bit PCM WAV; a few are Ogg/Vorbis so the game's Ogg path is used too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korrin/base/base.h"
#include "tools/assetgen/assetgen.h"

namespace assetgen {

// One sound of the bank, described.
struct SoundRecipe {
  const char* name;  // the cue or loop name
  bool loop;         // a music stream that loops
  int variants;      // 0: one plain file "name.ext"; n: files "name_0" .. "name_{n-1}"
  bool ogg;          // written as Ogg/Vorbis instead of WAV
  const char* what;  // what it is made of, in one line
};

// Every sound of the bank, loops first, in the order of the game's name tables.
const std::vector<SoundRecipe>& SoundRecipes();

// One synthesised file, before encoding.
struct SoundClip {
  std::string file;            // path under the asset folder, "sounds/step_sand_0.wav"
  const SoundRecipe* recipe;   // the sound it is a variant of
  int rate = 44100;            // sample rate (Hz)
  std::vector<float> samples;  // mono, in [-1, 1]
};

// Synthesises every file of the bank.
std::vector<SoundClip> MakeSounds();

// A clip encoded as its file's bytes (WAV 16-bit PCM or Ogg/Vorbis, by the recipe); the Ogg stream
// serial is fixed so the bytes do not depend on the clock.
korrin::Result<std::vector<std::uint8_t>> EncodeSound(const SoundClip& clip);

// The encoded files of the bank.
std::vector<File> GenerateSounds();

// The firing frequency (the fundamental, Hz) of an engine loop at its own pitch; 0 for other names.
float EngineFiring(const std::string& loop);

}  // namespace assetgen
