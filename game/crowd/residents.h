// game/crowd/residents.h: the residents, a crowd of people living around fixed homes (part of the crowd).
//
// Every resident is a light record (feet, looks, health, home, wander target); only the residents
// nearest the player also have a character body that walks through the physics world. Bodies are
// given within 55 m and taken at 65 m, to at most 400 (kept to rank 420) residents, at most 16 new
// bodies a frame. Far residents walk a cheap simulation, one eighth of them a frame; near ones steer
// their bodies through the same intents the player's character uses. The list itself is written by
// the test population only (`add`, `clear`, `truncate`); this module keeps the bodies and the
// wandering.
//
// Resources: `residents` (inserted), `pagesShown` (kept when present; the shell writes it).
// Components: `residentOf` (on a resident's character root).
// Sets: "game.residents" (Update, before "character.Input"): embody → move → steer.
// Needs: the physics plugin and the character plugin (its `Roster` spawns the bodies; the
// residents steer through its `Intent`); all of them wait while `pagesShown` says a page is open.
// Also here: `performancePlugin`, added last by the game, whose build does nothing.
#pragma once

#include <functional>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "character/wardrobe.h"
#include "game/env/shell.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"

namespace game {

// ---- Settings -----------------------------------------------------------------------------------

// Update set of the residents' systems; runs before "character.Input".
inline const char* const residentsSet = "game.residents";

inline constexpr float residentSpawnReach = 55;  // a body is made only below this distance (m)
inline constexpr float residentKeepReach = 65;   // a body is removed at this distance or more (m)
inline constexpr int residentSpawnRanks = 400;   // bodies are made only below this rank
inline constexpr int residentKeepRanks = 420;    // bodies are removed at this rank or beyond
inline constexpr int residentSpawnBudget = 16;   // most bodies made in one frame

// ---- Plain data ---------------------------------------------------------------------------------

// One resident.
struct resident {
  rl::Vector3 feet{};        // its feet (world space); copied from the body while it has one
  int skin = 0;              // index of its skin in `character::Roster`
  character::Outfit outfit;  // what it wears
  character::Health health;  // its life state; copied from the body while it has one
  rl::Vector3 home{};        // the centre of its wandering (world space)
  rl::Vector3 target{};      // where it walks to (world space)
  float left = 0;            // seconds until it picks its next target
  int step = 0;              // how many targets it has picked

  // Advances the wandering by `dt` seconds: when the wait runs out, picks the next point of a
  // 1.5 m circle around home and waits 4 to 8 s (by `index`). A target that `ok` refuses is not
  // taken; an empty `ok` takes every target.
  void think(int index, float dt, const std::function<bool(rl::Vector3)>& ok = {});
};

// One resident within reach, for the distance ranking.
struct rankedResident {
  int index = 0;  // index in `residents::list`
  float far = 0;  // horizontal distance to the player (m)
};

// The crowd (resource).
struct residents {
  std::vector<resident> list;          // written by the test population only
  int near = 0;                        // residents with a body after this frame
  int generation = 0;                  // changed whenever the list is replaced
  std::vector<korrin::Entity> bodies;  // per resident: its body's root, or the zero entity
  std::vector<rankedResident> order;   // scratch: the residents within reach, nearest first
  int slice = 0;                       // which eighth of the far crowd moves this frame [0, 7]

  // Appends one resident.
  void add(const resident& r);
  // Empties the list and starts a new generation (every body goes on the next frame).
  void clear();
  // Keeps the first min(n, size) residents; the generation stays.
  void truncate(int n);
};

// Links a character root to its record (component).
struct residentOf {
  int index = 0;       // index in `residents::list`
  int generation = 0;  // the list's generation when the body was made
};

// ---- Plugins ------------------------------------------------------------------------------------

// Inserts an empty `residents` and registers the chain embody → move → steer in "game.residents",
// ordered before "character.Input".
struct residentsPlugin : korrin::Plugin {
  void Build(korrin::App& app) override;
};

// The game's last plugin; its build does nothing.
struct performancePlugin : korrin::Plugin {
  void Build(korrin::App&) override {}
};

// ---- Systems ------------------------------------------------------------------------------------

using residentRoots =
    korrin::Query3Where<const residentOf, const korrin::transform::Transform, const character::Health>;
using residentControllers = korrin::Query1Where<const korrin::physics::CharacterController>;
using residentPlayers =
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>>;
using residentIntents =
    korrin::Query3Where<const residentOf, character::Intent, const korrin::transform::Transform>;

// Whether a page of the menu is open (no word from the shell counts as none).
bool pageOpen(const pagesShown* p);

// "game.embodyResidents" (Update, first of "game.residents"): links bodies to records, copies
// their feet and health back, removes stale bodies and gives or takes bodies by distance and rank.
void embodyResidents(korrin::Commands* cmd, korrin::Res<residents>* crowd,
                     korrin::Res<character::Roster>* roster, residentRoots* roots,
                     residentControllers* controllers, residentPlayers* players,
                     korrin::Res<pagesShown>* pages);
// "game.moveResidents" (Update, after embody): walks one eighth of the far residents by eight
// frames' worth of time toward their targets at 1.2 m/s.
void moveResidents(korrin::Res<residents>* crowd, korrin::Res<korrin::Time>* time,
                   korrin::Res<pagesShown>* pages);
// "game.steerResidents" (Update, after move): clears every resident body's intent and points the
// healthy ones at their targets, refusing targets whose standing capsule would overlap something.
void steerResidents(residentIntents* bodies, korrin::Res<residents>* crowd, korrin::Res<pagesShown>* pages,
                    korrin::Res<korrin::Time>* time, korrin::physics::Physics* physics);

}  // namespace game
