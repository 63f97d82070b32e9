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
//   locomotion.h  the player's keys, walking, jumping and facing
//   animation.h   animation choice and playback, and the clips resolved per skin
//   motion.h      motion samples and body presentation, the family index, distant lockstep
//   seats.h       sitting down and standing up
//   dress.h       dressing, garment cloth fitting, footwear fitting and body shape
//   health.h      health, knock-down and revival, and the ragdoll rig of downed bodies
//   rigs.h        the contact rig that keeps near bodies out of walls and the ride rig that puts
//                 riders on handlebars and pegs
#pragma once

#include "character/animation.h"
#include "character/dress.h"
#include "character/entity.h"
#include "character/health.h"
#include "character/limb.h"
#include "character/locomotion.h"
#include "character/motion.h"
#include "character/plugin.h"
#include "character/rigs.h"
#include "character/roster.h"
#include "character/seats.h"
#include "character/traverse.h"
#include "character/wardrobe.h"
