// character: people of the game: bodies, what they wear and how their limbs bend.
//
// The module turns a physics capsule into a dressed, animated person. This header is the contents
// page; each part lives in its own header:
//   wardrobe.h  the wardrobe file (bodies, skin tones, garments per slot, preset looks), outfits and
//               the operations that change them
//   limb.h      the two-bone limb solver that bends a sampled pose towards a target
//   entity.h    the entity model (root, body, garments), animation states, intent, body state and
//               the shared resources `Controls`, `View` and `Family`
//   roster.h    clip tables, the plugin's model list entries, skins, default tuning and the
//               `Roster` that spawns characters
//   plugin.h    the character plugin, its start-up loader and the sets "character.Input" and
//               "character.Act"
//   dress.h     dressing, garment cloth fitting, footwear fitting and body shape
//   hooks.h     the systems the plugin registers, in their schedules
//
// Not here yet: locomotion and animation choice (their systems are empty).
#pragma once

#include "character/dress.h"
#include "character/entity.h"
#include "character/hooks.h"
#include "character/limb.h"
#include "character/plugin.h"
#include "character/roster.h"
#include "character/wardrobe.h"
