/*
 * Loads the sound bank through injected loader functions, gives cues their gain and pan as heard
 * from the camera, plays one-shots and steers looping streams every frame. A `voice` looks a cue
 * up in the bank, varies its pitch, picks a variant with the shared `cueRandom` and hands the
 * result to a `soundOut`. `loops::set` keeps a smoothed volume, pitch and pan per loop name and
 * starts or stops the stream as its targets cross the thresholds. Every log line goes through the
 * app's `cueLog`, so nothing is written while it is off.
 */
#include "game/sound/sound.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "korrin/platform/math.h"

namespace game {
namespace {

// A zero vector keeps a length of 1 and comes back as zero rather than dividing by zero.
rl::Vector3 normalOr(rl::Vector3 v) {
  float l = rl::Vector3Length(v);
  if (l == 0) l = 1;
  return rl::Vector3Scale(v, 1 / l);
}

// A one-shot attempt on a base path: ".ogg" first, then ".wav".
bool attempt(const soundLoadFn& hits, soundBank& bank, const std::string& base) {
  // The first extension that loads wins; the handle is stored under `cueKey`, so "step_sand_0" and
  // "step_sand_1" land under the same key "step_sand".
  for (const char* ext : {".ogg", ".wav"}) {
    auto h = hits(base + ext);
    if (!h) continue;
    bank.hits[cueKey(base)].push_back(*h);
    return true;
  }
  return false;
}

}  // namespace

// ---- The bank -----------------------------------------------------------------------------------

std::string cueKey(std::string_view base) {
  // Example: "sounds/step_sand_12" gives "step_sand"; "sounds/step_sand" keeps "sand" because it
  // is not digits; "_7" stays whole because its "_" is at index 0.
  std::string key(base);
  if (key.starts_with("sounds/")) key.erase(0, 7);
  const std::size_t us = key.rfind('_');
  if (us != std::string::npos && us > 0 && us + 1 < key.size() &&
      std::all_of(key.begin() + std::ptrdiff_t(us) + 1, key.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    key.erase(us);
  return key;
}

soundBank loadSounds(const soundLoadFn& hits, const musicLoadFn& tracks) {
  soundBank bank;
  // Loops try ".wav" first, the reverse of the one-shot order in `attempt`.
  for (const char* name : loopNames)
    for (const char* ext : {".wav", ".ogg"}) {
      auto h = tracks(std::string("sounds/") + name + ext);
      if (!h) continue;
      bank.loops[name] = *h;
      break;
    }
  for (const char* name : hitNames) {
    const std::string base = std::string("sounds/") + name;
    if (attempt(hits, bank, base)) continue;
    // Numbered variants are tried only when no plain file exists, and counting stops at the first
    // missing number, so a gap hides every variant after it.
    for (int i = 0; attempt(hits, bank, fmt::format("{}_{}", base, i)); ++i) {
    }
  }
  return bank;
}

std::string countsLine(const soundBank& bank) {
  return fmt::format("sounds: {} one-shots, {} loops", bank.hits.size(), bank.loops.size());
}

// ---- Logging and randomness ---------------------------------------------------------------------

bool cuesWanted(const char* value) { return value != nullptr && *value != 0; }

void cueLog::write(std::string_view line) const {
  if (!on) return;
  // Each line is flushed at once, so the log stays complete even if the program stops abruptly.
  std::FILE* f = to ? to : stderr;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

cueLog cueLogOfEnvironment() { return {cuesWanted(std::getenv("VELMORA_CUES")), nullptr}; }

// Keeps the top 24 of the generator's 32 bits and divides by 2^24, so the result is at most 1 -
// 2^-24 and never reaches 1.
float cueRandom::next() { return float(source() >> 8) * (1.0f / 16777216.0f); }

// ---- Hearing ------------------------------------------------------------------------------------

listener listenerOf(const korrin::render::View3D& view) {
  const rl::Camera3D& c = view.Camera;
  // The right vector is forward crossed with the camera's up, normalised; a degenerate camera
  // gives a zero vector and so pan 0.
  const rl::Vector3 forward = normalOr(rl::Vector3Subtract(c.target, c.position));
  return {c.position, normalOr(rl::Vector3CrossProduct(forward, c.up)), view.Active};
}

std::pair<float, float> listener::spatial(rl::Vector3 source, float near, float far) const {
  if (!set) return {1, 0};
  const rl::Vector3 d = rl::Vector3Subtract(source, at);
  const float dist = rl::Vector3Length(d);
  if (dist >= far) return {0, 0};
  // Smoothstep from `near` to `far`, then squared. Example: near 3, far 28, distance 15.5 gives t
  // 0.5, s 0.5 and volume 0.25.
  const float t = std::clamp((dist - near) / (far - near), 0.0f, 1.0f);
  const float s = t * t * (3 - 2 * t);
  const float volume = (1 - s) * (1 - s);
  float pan = 0;
  if (dist > 0.01f) {
    // The pan is at most 0.7 of the sideways cosine and eases in with distance up to `near`; a
    // source closer than 0.01 stays centred.
    const float u = std::clamp(dist / near, 0.0f, 1.0f);
    pan = 0.7f * (rl::Vector3DotProduct(right, d) / dist) * u * u * (3 - 2 * u);
  }
  return {volume, pan};
}

void audioOut::play(asset::Handle<audio::Sound> sound, audio::Playback playback) {
  au_->PlayWith(sound, playback);
}
void audioOut::startLoop(asset::Handle<audio::Music> music) { au_->PlayMusic(music, true); }
void audioOut::stopLoop(asset::Handle<audio::Music> music) { au_->StopMusic(music); }
void audioOut::setLoop(asset::Handle<audio::Music> music, float volume, float pitch, float pan) {
  au_->SetMusicVolume(music, volume);
  au_->SetMusicPitch(music, pitch);
  au_->SetMusicPan(music, pan);
}

void voice::play(std::string_view cue, float volume, float pan, float pitch, float jitter) const {
  if (!bank || !out || !dice) return;
  auto it = bank->hits.find(std::string(cue));
  if (it == bank->hits.end() || it->second.empty() || volume <= 0.005f) return;
  const float p = pitch == 0 ? 1 : pitch;
  // Example: jitter 0.06 spreads pitch 1 uniformly over 0.94 to 1.06.
  const float played = p * (1 + jitter * (2 * dice->next() - 1));
  if (log && log->on)
    log->write(fmt::format("cue {} volume {:.2f} pan {:.2f} pitch {:.2f}", cue, volume, pan, played));
  const std::vector<asset::Handle<audio::Sound>>& v = it->second;
  // The index floor(r * n) is capped at n - 1 in case the product rounds up to n.
  const std::size_t pick = std::min(v.size() - 1, std::size_t(dice->next() * float(v.size())));
  out->play(v[pick], {std::min(volume, 1.0f), played, pan});
}

void voice::at(std::string_view cue, rl::Vector3 where, float volume, float near, float far,
               float pitch) const {
  auto [v, pan] = ear.spatial(where, near, far);
  // Positional cues get 0.8 headroom and the menu duck; `play` itself never applies `duck`.
  play(cue, volume * v * 0.8f * duck, pan, pitch, 0.06f);
}

void loops::set(const soundBank& bank, soundOut& out, const cueLog* log, const std::string& name,
                float volume, float pitch, float pan, float dt) {
  auto it = bank.loops.find(name);
  if (it == bank.loops.end()) return;
  loopState& s = state[name];
  // Frame-rate independent easing: at 60 fps k is about 0.049; pitch moves four times faster,
  // capped at a full step.
  const float k = 1 - std::exp(-3 * dt);
  const float target = pitch == 0 ? 1 : pitch;
  s.volume += (volume - s.volume) * k;
  s.pitch += (target - s.pitch) * std::min(4 * k, 1.0f);
  s.pan += (pan - s.pan) * k;
  // Starting tests the target, not the smoothed volume, so a loop starts on the first frame it is
  // asked for and then fades in.
  if (!s.playing && volume > 0.01f) {
    out.startLoop(it->second);
    s.playing = true;
    if (log && log->on) log->write(fmt::format("loop {} on", name));
  }
  // Stopping needs a silent target and a faded volume; otherwise a loop would be cut off while
  // still audible.
  if (s.playing && volume <= 0.01f && s.volume < 0.005f) {
    if (log && log->on) log->write(fmt::format("loop {} off", name));
    out.stopLoop(it->second);
    s.playing = false;
    s.volume = 0;
    return;
  }
  // The stream volume is capped at 1, but the smoothed value itself is left as it is.
  if (s.playing) out.setLoop(it->second, std::min(s.volume, 1.0f), s.pitch, s.pan);
}

}  // namespace game
