// Animation sets, the player's state machine and the system that advances players.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korrin/render/anim.h"

namespace korrin::render {

// ---- Animation sets -------------------------------------------------------------------------------

std::string_view ClipName(const rl::ModelAnimation& clip) {
  // The name is a fixed-size char array, so strnlen stops at the array's size and a name that
  // fills the array without a terminator stays in bounds.
  return std::string_view(clip.name, strnlen(clip.name, sizeof clip.name));
}

// The name index is built on the first lookup and reused after that. With duplicate clip names,
// insert_or_assign keeps the later clip's index.
std::optional<int> Animations::Clip(std::string_view name) const {
  if (!indexed) {
    byName.clear();
    byName.reserve(Clips.size());
    for (size_t i = 0; i < Clips.size(); ++i)
      byName.insert_or_assign(std::string(ClipName(Clips[i])), int(i));
    indexed = true;
  }
  auto it = byName.find(name);
  if (it == byName.end()) return std::nullopt;
  return it->second;
}

namespace {

bool valid(const Animations& set, int clip) { return clip >= 0 && size_t(clip) < set.Clips.size(); }

// Keyframes to the last one; the span a looping clip wraps over.
int frames(const rl::ModelAnimation& clip) { return std::max(clip.keyframeCount - 1, 0); }

// Every component is compared with exact float equality, so a pose that differs only by rounding
// does not count as the same, and a NaN component never matches.
bool sameTransform(const rl::Transform& a, const rl::Transform& b) {
  return a.translation.x == b.translation.x && a.translation.y == b.translation.y &&
         a.translation.z == b.translation.z && a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y &&
         a.rotation.z == b.rotation.z && a.rotation.w == b.rotation.w && a.scale.x == b.scale.x &&
         a.scale.y == b.scale.y && a.scale.z == b.scale.z;
}

// The end frame of one clip (see Animations::end).
float endFrame(const rl::ModelAnimation& clip) {
  const int n = clip.keyframeCount;
  const auto& poses = clip.keyframePoses;
  // With at least three keyframes, a last keyframe equal to the first on every bone repeats the
  // start. A play-once clip then ends one frame earlier: 10 such keyframes give an end of 8,
  // otherwise 9.
  if (n >= 3 && poses.size() >= size_t(n) && clip.boneCount >= 1) {
    const auto& first = poses.front();
    const auto& last = poses[size_t(n - 1)];
    const size_t bones = size_t(clip.boneCount);
    bool closes = first.size() >= bones && last.size() >= bones;
    for (size_t b = 0; closes && b < bones; ++b) closes = sameTransform(first[b], last[b]);
    if (closes) return float(n - 2);
  }
  return float(frames(clip));
}

// Truncated remainder in double precision, rounded to 32 bits.
float remainder(float x, float y) { return float(std::fmod(double(x), double(y))); }

}  // namespace

// The length in seconds is the keyframe span over the rate: 31 keyframes at 30 fps give 30 / 30 =
// 1 s. An invalid clip gives 0.
float Animations::Duration(int clip) const {
  if (!valid(*this, clip)) return 0;
  return float(frames(Clips[size_t(clip)])) / frameRate();
}

float Animations::frameRate() const { return FrameRate > 0 ? FrameRate : kDefaultFrameRate; }

// End frames are cached and rebuilt only when the clip count no longer matches the cache's size.
float Animations::end(int clip) const {
  if (ends.size() != Clips.size()) {
    ends.resize(Clips.size());
    for (size_t i = 0; i < Clips.size(); ++i) ends[i] = endFrame(Clips[i]);
  }
  return valid(*this, clip) ? ends[size_t(clip)] : 0;
}

// A play-once clip clamps only upward, to its end frame. A looping clip wraps with truncated fmod:
// 1.25 s at 30 fps over 30 frames gives 37.5, which becomes 7.5. A negative time gives a negative
// frame.
float Animations::frame(int clip, float time, bool once) const {
  if (!valid(*this, clip)) return 0;
  const int n = frames(Clips[size_t(clip)]);
  if (n == 0) return 0;
  const float f = time * frameRate();
  if (once) return std::min(f, end(clip));
  return remainder(f, float(n));
}

bool Animations::fits(const rl::Model& model, int clip) const {
  return valid(*this, clip) && rl::IsModelAnimationValid(model, Clips[size_t(clip)]);
}

Result<Animations> loadAnimations(const std::string& path, rl::LoadTally* tally) {
  Animations set;
  // The reader's own error (a clip past its bound, a file that is no glTF) is the one line said:
  // raylib's form would log it and then report a file without clips.
  auto clips = rl::LoadModelAnimationsData(path, tally);
  // The reader's own error is passed on unchanged. A file that reads but holds no clips becomes a
  // separate error.
  if (!clips) return Fail(clips.error());
  set.Clips = std::move(*clips);
  if (set.Clips.empty()) return Fail(Error("no animations in the file"));
  set.FrameRate = kDefaultFrameRate;
  return set;
}

void unloadAnimations(Animations* set) {
  if (set != nullptr && !set->Clips.empty()) rl::UnloadModelAnimations(set->Clips);
}

// ---- The player -----------------------------------------------------------------------------------

void AnimationPlayer::start(std::string_view clip, bool once) {
  // A fade cut off before its middle keeps its source: the clip that was barely shown is dropped.
  const bool earlyInFade = fadeLength > 0 && fade < 0.5f * fadeLength;
  // Example: with fadeLength 0.4 and fade 0.1 the fade is early, so `previous` stays as the older
  // source and only `current` is replaced.
  if (!earlyInFade && !current.clip.empty()) previous = current;
  current = playback{std::string(clip), 0, once};
  fade = 0;
  fadeLength = 0;
  finished = false;
  // `fresh` lets a FadeIn that follows this start take effect; Play and PlayOnce clear it when
  // they keep the running clip.
  fresh = true;
}

void AnimationPlayer::Play(std::string_view clip) {
  // Asking for the looping clip already playing keeps its time. Switching the same clip between
  // looping and once restarts it.
  if (current.clip == clip && !current.once) {
    fresh = false;
    return;
  }
  start(clip, false);
}

void AnimationPlayer::PlayOnce(std::string_view clip) {
  if (current.clip == clip && current.once) {
    fresh = false;
    return;
  }
  start(clip, true);
}

void AnimationPlayer::FadeIn(float seconds) {
  // Only a start that has just happened and has a previous clip can fade; otherwise the call does
  // nothing.
  if (!fresh || previous.clip.empty()) return;
  fade = 0;
  fadeLength = seconds;
}

void AnimationPlayer::Settle() {
  fade = 0;
  fadeLength = 0;
}

void AnimationPlayer::Replay() {
  // Clearing `finished` lets advanceAnimations send AnimationFinished again once the clip reaches
  // its end.
  current.time = 0;
  finished = false;
}

void AnimationPlayer::Seek(float seconds) {
  current.time = std::max(seconds, 0.0f);
  finished = false;
}

// Play-once time clamps to [0, duration]. Looping time wraps into [0, duration): 0.9 + 0.3 over 1
// gives 0.2, and 0.1 − 0.3 gives −0.2 + 1 = 0.8. A zero or NaN duration gives 0.
float advance(const playback& p, float step, float duration) {
  const float t = p.time + step;
  if (p.once) return std::max(std::min(t, duration), 0.0f);
  if (!(duration > 0)) return 0;
  float r = remainder(t, duration);
  if (r < 0) r += duration;
  return r;
}

void advanceAnimations(Query<NoFilter, AnimationPlayer>* players, Res<asset::Assets<Animations>>* sets,
                       Res<korrin::Time>* time, EventWriter<AnimationFinished>* finished) {
  asset::Assets<Animations>& store = *sets->Get();
  const float dt = time->Get()->DeltaSecs();
  players->Each([&](ecs::Entity e, AnimationPlayer* p) {
    const Animations* set = store.Get(p->Animations);
    if (set == nullptr || p->Paused || p->current.clip.empty()) return;
    // A Speed of 0 means normal speed, and a negative Speed runs time backward.
    const float step = p->Speed != 0 ? dt * p->Speed : dt;
    if (auto i = set->Clip(p->current.clip)) {
      const float duration = set->Duration(*i);
      // With ManualTime the time is not advanced, but reaching the end is still checked and
      // reported.
      if (!p->ManualTime) p->current.time = advance(p->current, step, duration);
      // The event is sent once per run of a play-once clip. A clip with zero duration finishes on
      // its first update.
      if (p->current.once && !p->finished && p->current.time >= duration) {
        p->finished = true;
        finished->Send(AnimationFinished{e, p->current.clip});
      }
    }
    // The fade still advances when the current clip's name is not found in the set.
    if (p->fadeLength > 0) {
      if (auto j = set->Clip(p->previous.clip))
        p->previous.time = advance(p->previous, step, set->Duration(*j));
      // The fade runs on frame time: a faster player blends over the same wall-clock length.
      p->fade += dt;
      // When the fade completes, both fields are reset, so only `current` is drawn from then on.
      if (p->fade >= p->fadeLength) {
        p->fade = 0;
        p->fadeLength = 0;
      }
    }
  });
}

}  // namespace korrin::render
