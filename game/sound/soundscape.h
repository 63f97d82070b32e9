// game/sound/soundscape.h: what the sound and dust cues ask about a place (part of the sound).
//
// The soundscape is built once from the settlement's layout: where paved plazas, rugs, the floor
// bell and the noise sources (generators, fans, the fountain, market stalls) stand. With the
// terrain's own rules it tells which kind of ground lies under a point. The light zones (the dome
// and, inside it, the hull) tell how far indoors a point is and which colour its light has.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/env/weather.h"  // sunlight: the plain sunlight colour, the light outside both zones
#include "korrin/platform/types.h"
#include "shading/shading.h"
#include "world/world.h"

namespace game {

// Kinds of ground under the feet.
enum class footing : std::uint8_t {
  sand = 0,
  soil = 1,
  paving = 2,
  grating = 3,  // any collider of a world-kit piece
  rug = 4,
  rock = 5,  // the canyon's floor
};

// The ambience loop of each noise-making piece.
const std::map<std::string, std::string>& sourceLoops();

// Where things that sound stand (resource; empty until the bank's start-up fills it).
struct soundscape {
  std::map<std::pair<int, int>, std::vector<rl::Vector2>> paved;  // 2 m cell -> (x, z) of paving pieces
  std::vector<rl::Vector3> rugs;                                  // rug positions
  std::map<std::string, std::vector<rl::Vector3>> sources;        // loop -> its source positions
  rl::Vector3 bell{};                                             // the floor bell
  bool hasBell = false;

  // Whether a paving piece lies within 1 m of (x, z) on both axes.
  bool onPaving(float x, float z) const;
  // The source of that loop nearest to p (3D distance): position, distance, found.
  std::tuple<rl::Vector3, float, bool> nearest(const std::string& loop, rl::Vector3 p) const;
  // The ground under the feet; `onKit`: a world-kit collider was found under them. First match:
  // rug, kit (grating), floored rectangle or paving (paving), road or inside the dome (soil),
  // canyon (rock), else sand.
  footing surfaceAt(rl::Vector3 feet, bool onKit) const;
};

// The soundscape of a layout: rugs, the bell (2 m above where it stands), paving (by 2 m cell)
// and the noise sources (1 m above where they stand). `standOn` is the height a placement stands
// at on the ground.
soundscape newSoundscape(const world::Kit& kit, const std::vector<world::Placement>& placements);

// Whereabouts of a point: shares that sum to 1.
struct whereabouts {
  float outside = 1, dome = 0, hull = 0;
};

// How far inside a zone's box a point is: 1 at least Blend inside every face, 0 at and outside
// the faces, smooth between.
float zoneWeight(const shading::Zone& zone, rl::Vector3 p);
// Outside, under the dome or in the hull (the hull, inside the dome, takes precedence).
whereabouts placesAt(rl::Vector3 p);
// The light colour at p: `sun` mixed toward each zone's ambient colour by its weight (dome, then
// hull). The default is the plain sunlight.
rl::Color lightAt(rl::Vector3 p, rl::Color sun = sunlight);

}  // namespace game
