// The rules of the cues: plain functions of plain data.
#include "game/sound/cues.h"

#include <algorithm>
#include <cmath>

#include "game/env/maths.h"

namespace game {
namespace {}  // namespace

// ---- Body cues ----------------------------------------------------------------------------------

std::pair<const char*, float> stepCue(footing f) {
  // Rock has no cue of its own: it reuses the paving step at 0.85 of its pitch.
  switch (f) {
    case footing::sand:
      return {"step_sand", 1};
    case footing::soil:
      return {"step_soil", 1};
    case footing::paving:
      return {"step_paving", 1};
    case footing::grating:
      return {"step_grating", 1};
    case footing::rug:
      return {"step_rug", 1};
    case footing::rock:
      return {"step_paving", 0.85f};
  }
  // Reached only for a value outside the listed footings; it falls back to sand.
  return {"step_sand", 1};
}

// Each entry is {cue, volume, pitch}, played in list order; most states list one or two sounds.
std::vector<cuePlay> entryCues(character::Anim state) {
  using character::Anim;
  switch (state) {
    case Anim::Interact:
    case Anim::PickUp:
      return {{"cloth", 0.4f, 1.1f}};
    case Anim::Punch:
    case Anim::PunchRight:
      return {{"whoosh", 0.45f, 1.25f}};
    case Anim::Slide:
      return {{"slide", 0.8f, 1}};
    case Anim::Roll:
      return {{"whoosh", 0.5f, 0.8f}, {"cloth", 0.6f, 0.9f}};
    case Anim::Vault:
    case Anim::Mantle:
    case Anim::LadderEnter:
      return {{"grab", 0.7f, 1}, {"cloth", 0.4f, 1}};
    case Anim::WallKick:
    case Anim::WallKickRight:
      return {{"thump", 0.7f, 1}, {"cloth", 0.5f, 1.1f}};
    case Anim::SitDown:
      return {{"creak", 0.5f, 1}};
    case Anim::SitUp:
      return {{"creak", 0.35f, 0.9f}};
    default:
      return {};
  }
}

landing landingOf(float fall, footing f) {
  landing l;
  // Falls up to 2.5 m/s are silent; above 8.5 m/s the strength `t` saturates at 1.
  if (fall <= 2.5f) return l;
  const float t = clamp01((fall - 2.5f) / 6);
  auto [cue, factor] = stepCue(f);
  // For example, a fall of 5.5 m/s gives t = 0.5, so the step plays at volume 0.8 and pitch 0.9 ×
  // the footing's factor.
  l.plays.push_back({cue, 0.6f + 0.4f * t, 0.9f * factor});
  if (f == footing::sand || f == footing::soil) {
    l.plays.push_back({"land_loose", 0.3f + 0.6f * t, 1});
    // With t = 0.5 on sand this gives a ring of 8 + 8 = 16 particles at strength 1.0; hard ground
    // leaves ring and strength at 0.
    l.ring = 8 + int(std::floor(16 * t));
    l.strength = 0.6f + 0.8f * t;
  } else {
    l.plays.push_back({"land_hard", 0.25f + 0.6f * t, 1});
  }
  return l;
}

bool foot::sample(float height, float dt) {
  // `since` runs on every call, including frames that reset the tracking, so the 0.22 s gap is
  // measured from the last counted step.
  since += dt;
  if (!ready) {
    // The first sample only seeds the height and the low point and never counts a step.
    h = low = height;
    ready = true;
    return false;
  }
  // A jump of the foot against the feet of more than half a metre in one frame is a teleport (a
  // respawn, a warp, leaving a seat) seen through last frame's bone position, not a step: start
  // the tracking afresh. Kept, the low point would lie metres off and creep back at 5 cm/s,
  // silencing the feet for a minute or more.
  if (std::fabs(height - h) > footJump) {
    h = low = height;
    lifted = false;
    return false;
  }
  // The low point follows any drop at once but rises by only 5 cm per second, so it settles on the
  // foot's planted height.
  low = std::min(height, low + 0.05f * dt);
  if (height > low + 0.06f) lifted = true;
  h = height;
  // A step needs a lift of more than 6 cm above the low point and then a return to within 3.5 cm
  // of it. For example, with low = 0, a foot at 0.1 then 0.03 counts one step if 0.22 s have
  // passed since the last.
  if (lifted && height <= low + 0.035f) {
    lifted = false;
    if (since >= 0.22f) {
      since = 0;
      return true;
    }
  }
  return false;
}

bool stepsAllowed(character::Anim state) {
  using character::Anim;
  switch (state) {
    case Anim::Idle:
    case Anim::Walk:
    case Anim::Run:
    case Anim::Crouch:
    case Anim::StandUp:
    case Anim::StairsUp:
    case Anim::StairsDown:
    case Anim::CrouchWalk:
      return true;
    default:
      return false;
  }
}

float stepVolume(float speed, bool crouched) {
  // Volume is 0.35 at 1 m/s and below and rises to 0.85 at 5 m/s and above; at 3 m/s it is 0.6,
  // and crouched 0.3.
  const float v = 0.35f + 0.5f * clamp01((speed - 1) * 0.25f);
  return crouched ? v * 0.5f : v;
}

// ---- Interface cues -----------------------------------------------------------------------------

std::vector<cuePlay> uiStep(uiMemory& m, const uiNow& now) {
  std::vector<cuePlay> out;
  // The first call only records the frame, so opening the game plays no interface sound.
  if (m.set) {
    const uiNow& was = m.last;
    // Only one navigation cue sounds per frame, chosen in this order: deeper, shallower, a
    // different top page, then a focus move.
    if (now.depth > was.depth) {
      out.push_back(now.top == int(screen::mapScreen) ? cuePlay{"ui_open", 0.4f, 1}
                                                      : cuePlay{"ui_page", 0.35f, 1});
    } else if (now.depth < was.depth) {
      // Closing the last page stamps, while stepping back to a lower page plays "ui_back".
      out.push_back(now.depth == 0 ? cuePlay{"ui_stamp", 0.45f, 1} : cuePlay{"ui_back", 0.3f, 1});
    } else if (now.top != was.top) {
      out.push_back({"ui_stamp", 0.45f, 1});
    } else if (now.focus != was.focus) {
      out.push_back({"ui_move", 0.3f, 1});
    }
    // An outfit change sounds only while the wardrobe page is on top.
    if (!(now.outfit == was.outfit) && now.top == int(screen::wardrobeScreen))
      out.push_back({"cloth", 0.45f, 1});
    if (now.marked && (!was.marked || now.dest.x != was.dest.x || now.dest.y != was.dest.y)) {
      out.push_back({"ui_mark", 0.4f, 1});
    } else if (was.marked && !now.marked) {
      // A mark that disappears while the map is on top was removed; anywhere else it is taken as
      // an arrival.
      out.push_back(now.top == int(screen::mapScreen) ? cuePlay{"ui_mark", 0.3f, 1}
                                                      : cuePlay{"ui_arrive", 0.4f, 1});
    }
    // A note sounds only when it is non-empty and differs from last frame's, so a note held over
    // many frames plays once.
    if (!now.note.empty() && now.note != was.note) out.push_back({"ui_deny", 0.35f, 1});
  }
  m.last = now;
  m.set = true;
  return out;
}

// ---- Engine and tyres ---------------------------------------------------------------------------

const engineVoice& engineSound(const std::string& handling) {
  // The table is built once on first use; an unknown handling name gets the "buggy" entry.
  static const std::map<std::string, engineVoice> table = {
      {"bike", {"engine_bike", 0.9f, 2.1f, 0.4f, 0.55f}},
      {"trike", {"engine_trike", 0.85f, 1.9f, 0.45f, 0.5f}},
      {"buggy", {"engine_buggy", 0.8f, 1.8f, 0.45f, 0.5f}},
      {"rover", {"engine_rover", 0.6f, 1.5f, 0.5f, 0.35f}},
      {"truck", {"engine_truck", 0.75f, 1.45f, 0.6f, 0.4f}},
  };
  auto it = table.find(handling);
  return it != table.end() ? it->second : table.at("buggy");
}

std::pair<float, float> engineTarget(const engineVoice& es, float rpm, float minRPM, float maxRPM,
                                     float forward, float shift, bool pageOpen) {
  // The RPM share is clamped to 0..1, and the divisor is at least 1 so a range with max ≤ min
  // cannot divide by zero.
  const float r = clamp01((rpm - minRPM) / std::max(maxRPM - minRPM, 1.0f));
  // Pitch runs from `es.pitch` at r = 0 to `es.pitch` × `rev` at r = 1 (bike: 0.9 × 2.1 = 1.89). A
  // full 0.18 s `shift` lowers it by 12%.
  const float pitch = es.pitch * (1 + (es.rev - 1) * r) * (1 - 0.12f * shift / 0.18f);
  const float volume =
      pageOpen ? 0 : 0.8f * (es.idle + es.throttling * clamp01(std::fabs(forward)) + 0.1f * r);
  return {pitch, volume};
}

std::pair<float, float> tyreTarget(footing f, float speed, int touching, int wheels, bool pageOpen) {
  // Volume saturates at 18 m/s and pitch at 25 m/s. Grip is the share of touching wheels, with at
  // least 1 in the divisor.
  const float s = clamp01(std::fabs(speed) / 18);
  const float grip = float(touching) / float(std::max(wheels, 1));
  float volume = 0.64f * s * grip;
  // For example, 9 m/s with all wheels down on sand gives 0.64 × 0.5 = 0.32, and 0.16 on hard
  // ground.
  if (f != footing::sand && f != footing::soil) volume *= 0.5f;
  if (pageOpen) volume = 0;
  return {volume, 0.8f + 0.5f * clamp01(std::fabs(speed) / 25)};
}

float skidVolume(float cooldown, float grip, float side, float handBrake, float speed) {
  // There is no skid during the cooldown or when 40% or fewer of the wheels grip.
  if (cooldown > 0 || grip <= 0.4f) return 0;
  if (!(std::fabs(side) > 3.5f || (handBrake > 0.5f && std::fabs(speed) > 6))) return 0;
  // A skid needs a sideways speed above 3.5 m/s, or the hand brake on above 6 m/s. Volume runs
  // from 0.5 to 0.9 as the sideways speed reaches 10 m/s.
  return 0.5f + 0.4f * clamp01(std::fabs(side) / 10);
}

std::pair<float, float> crashOf(float impact) {
  if (impact < 2.5f) return {0, 0};
  // For example, an impact of 8.5 m/s gives c = 0.5 and volume 0.75; from 14.5 m/s on, c is 1.
  const float c = clamp01((impact - 2.5f) / 12);
  return {0.5f + 0.5f * c, c};
}

// ---- Ambience -----------------------------------------------------------------------------------

const std::map<std::string, std::pair<float, float>>& sourceRange() {
  static const std::map<std::string, std::pair<float, float>> table = {
      {"generator", {3, 24}}, {"fans", {3, 18}}, {"fountain", {2, 22}}, {"market", {5, 32}}};
  return table;
}

std::array<float, 4> bedTargets(whereabouts w, float storm, float speed, bool pageOpen) {
  // The results follow the order of `bedLoops`. An open page ducks every bed to 40% of 0.55.
  const float base = 0.55f * (pageOpen ? 0.4f : 1.0f);
  const float g = clamp01(std::fabs(speed) / 25);
  return {base * (0.75f + 0.5f * g) * ((1 - 0.7f * storm) * w.outside + 0.12f * w.dome),
          base * storm * (w.outside + 0.3f * w.dome + 0.1f * w.hull), base * (w.hull + 0.12f * w.dome),
          base * (0.55f * w.dome + 0.2f * w.hull)};
}

void noteGear(driveMemory& m, int gear) {
  // Shifting into or out of neutral starts no dip, but the gear is recorded on every call.
  if (gear != m.gear && gear != 0 && m.gear != 0) m.shift = 0.18f;
  m.gear = gear;
}

}  // namespace game
