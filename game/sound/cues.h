// game/sound/cues.h: the sound cues and the particle systems of the game (part of the sound).
//
// `cuesPlugin` loads the sound bank at start and runs, every frame after the characters have
// acted: the ambience beds and positional loops, the body and foot cues of every character, the
// engine, tyre, skid and crash sound of the driven vehicle, the interface sounds of the paper
// menus, then the particles; the particles are drawn inside the 3D pass.
//
// The rules are plain functions of plain data below; the systems apply them to the world.
//
// Resources: `soundBank`, `soundscape`, `effects` (inserted); `cueInputs` (a clear day, no map
// mark), the cue log `cueLog` (as "VELMORA_CUES" asks), the cues' random source `cueRandom` and
// `pagesShown` (each kept when the app already has one). Events: `bellRung` (registered here).
// Components: `foot` (a child of every body, attached to a foot bone by "game.footCues").
// Sets: "game.effects" (Render, after "render.Draw3D", before "render.End3D"): "game.drawEffects".
// "game.startSounds" runs in Startup, added before the shell's `setup` and so run before it;
// Update, after "character.Act", chained: "game.ambience" → "game.bodyCues" → "game.footCues" →
// "game.driveCues" → "game.uiCues" → "game.moveEffects".
// Needs: the engine's defaults (audio loaders, the asset root, the 3D view), the physics and
// character plugins, the world's `Kit` (for the soundscape), the vehicles' `Driving` and `Prompt`,
// and the weather plugin's `weather` (without it the storm heard is `cueInputs.storm`). The shell
// writes `pagesShown`, sends `bellRung` and copies the map's mark into `cueInputs`.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "character/wardrobe.h"
#include "game/effects/effects.h"
#include "game/env/shell.h"
#include "game/env/streaming.h"
#include "game/sound/sound.h"
#include "game/sound/soundscape.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/frame.h"
#include "korrin/transform/transform.h"
#include "vehicle/plugin.h"
#include "world/world.h"

namespace game {

// ---- Inputs from other parts of the game ----------------------------------------------------------

// What the cues read from the sky and the world map (resource; written by those systems).
struct cueInputs {
  float storm = 0;           // the weather's storm level, 0 (clear) .. 1
  rl::Color sun = sunlight;  // the plain sunlight colour
  bool marked = false;       // the world map has a destination mark
  rl::Vector2 dest{};        // the mark's position
};

// ---- The ears -----------------------------------------------------------------------------------

// What every cue system hears with (system parameter bundle).
struct ears {
  korrin::Res<soundBank> bank;
  korrin::Res<soundscape> scape;
  korrin::Res<korrin::render::View3D> view;
  korrin::Res<pagesShown> pages;
  korrin::Res<korrin::Time> clock;
  korrin::Res<cueLog> log;
  korrin::Res<cueRandom> dice;
  audio::Audio au;
  audioOut out{&au};

  void InitParam(korrin::ecs::World& world);
  // The 3D view is active this frame.
  bool active() const;
  // A menu page other than play is on top.
  bool pageOpen() const;
  // This frame's voice: bank, audio, ear, the app's log and random source; ducked to 0.4 while a
  // page is open.
  game::voice voice();
  // The frame's delta (s).
  float dt() const;
};

// ---- Body cues ----------------------------------------------------------------------------------

// One sound to play: cue, volume, pitch.
struct cuePlay {
  std::string cue;
  float volume = 0, pitch = 1;
  bool operator==(const cuePlay&) const = default;
};

// The step cue and pitch factor of a footing.
std::pair<const char*, float> stepCue(footing f);
// The cues of entering a state (in order); empty for states that play nothing.
std::vector<cuePlay> entryCues(character::Anim state);
// A landing after a fall whose peak downward speed was `fall`: nothing up to 2.5 m/s; the step cue
// and "land_loose" (sand, soil) or "land_hard"; with the ring's particle count and strength (0
// when no ring).
struct landing {
  std::vector<cuePlay> plays;
  int ring = 0;
  float strength = 0;
};
landing landingOf(float fall, footing f);

// One body as `bodyCues` remembers it.
struct bodyMemory {
  character::Anim anim = character::Anim::Idle;
  bool grounded = false;
  float fall = 0;   // largest downward speed while airborne (m/s)
  float clank = 0;  // seconds to the next clank while working
};

// A foot marker (component).
struct foot {
  float h = 0;    // height above the character's feet last frame
  float low = 0;  // tracked low point
  float since = 0;
  bool lifted = false;
  bool ready = false;

  // One frame's sample: the foot at height h above the feet; true when a step is counted.
  bool sample(float height, float dt);
};

inline constexpr std::array<const char*, 2> footBones = {"foot_l", "foot_r"};
// The largest change of a foot's height against the feet in one frame that is still a movement of
// the foot (m); a larger one restarts the tracking.
inline constexpr float footJump = 0.5f;

// Whether a state lets the feet sound.
bool stepsAllowed(character::Anim state);
// The volume of a step at a horizontal speed; halved when crouched.
float stepVolume(float speed, bool crouched);

// ---- Interface cues -----------------------------------------------------------------------------

// What the interface shows in one frame.
struct uiNow {
  int depth = 0;
  int top = 0;  // the top page's screen, 0 when none
  int focus = 0;
  character::Outfit outfit{};
  bool marked = false;
  rl::Vector2 dest{};
  std::string note;
};
// What `uiCues` remembers.
struct uiMemory {
  uiNow last;
  bool set = false;
};
// The interface cues of one frame (recording it).
std::vector<cuePlay> uiStep(uiMemory& m, const uiNow& now);

// ---- Engine and tyres ---------------------------------------------------------------------------

struct engineVoice {
  const char* loop;
  float pitch, rev, idle, throttling;
};
// The engine voice of a handling name ("buggy" for an unknown name).
const engineVoice& engineSound(const std::string& handling);
inline constexpr std::array<const char*, 5> engineLoops = {"engine_bike", "engine_trike", "engine_buggy",
                                                           "engine_rover", "engine_truck"};
// Target pitch and volume of the engine loop.
std::pair<float, float> engineTarget(const engineVoice& es, float rpm, float minRPM, float maxRPM,
                                     float forward, float shift, bool pageOpen);
// Target volume and pitch of the tyre loop.
std::pair<float, float> tyreTarget(footing f, float speed, int touching, int wheels, bool pageOpen);
// The skid's volume when one sounds (0 otherwise); `side` is the sideways speed.
float skidVolume(float cooldown, float grip, float side, float handBrake, float speed);
// A crash at an impact speed along the normal: (volume, c); volume 0 below 2.5 m/s.
std::pair<float, float> crashOf(float impact);

// What `driveCues` remembers.
struct driveMemory {
  korrin::Entity vehicle{};
  int gear = 0;
  float shift = 0, skid = 0, crash = 0;
  std::vector<float> dust;
  loops loop;
};
// Notes the driven gear of this frame: a change from one gear to another (neutral aside) starts the
// engine's 0.18 s pitch dip.
void noteGear(driveMemory& m, int gear);

// ---- Ambience -----------------------------------------------------------------------------------

// Audible range of each positional source loop: near, far (m).
const std::map<std::string, std::pair<float, float>>& sourceRange();
// Target volumes of the four bed loops ("wind", "storm", "hull_hum", "dome_air").
std::array<float, 4> bedTargets(whereabouts w, float storm, float speed, bool pageOpen);
inline constexpr std::array<const char*, 4> bedLoops = {"wind", "storm", "hull_hum", "dome_air"};

// ---- Systems ------------------------------------------------------------------------------------

// The characters as the cues see them (system parameter bundle).
struct crowd {
  korrin::Query3Where<const korrin::transform::Transform, const korrin::physics::CharacterController,
                      const character::Traversal, korrin::With<character::Character>>
      roots;
  korrin::Query1Where<const character::State, korrin::With<character::Body>> bodies;
  korrin::Res<character::Family> fam;
  korrin::Query1Where<const terrainBody> terrain;
  korrin::physics::Physics phys;

  void InitParam(korrin::ecs::World& world);
  // fn(root, transform, controller, feet, body, state) for every body of every character.
  template <typename Fn>
  void each(Fn&& fn);
  // The ground under a character's feet (one ray down, its own body ignored).
  footing underfoot(const soundscape& scape, korrin::Entity root, rl::Vector3 feet) const;
};

// The bank, the soundscape and the bank's counts in the cue log at start (Startup).
void startSounds(korrin::Res<soundBank>* bank, korrin::Res<soundscape>* scape, korrin::Res<world::Kit>* kit,
                 asset::Loader<audio::Sound>* hits, asset::Loader<audio::Music>* tracks,
                 korrin::Res<asset::Settings>* root, korrin::Res<cueLog>* log);

// The sound-cue plugin: resources, the start-up and the systems.
struct cuesPlugin : korrin::Plugin {
  void Build(korrin::App& app) override;
};

}  // namespace game
