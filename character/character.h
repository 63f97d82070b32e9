// character: people of the game: bodies, what they wear and how their limbs bend.
//
// The module turns a physics capsule into a dressed, animated person. This header is the contents
// page; each part lives in its own header:
//   wardrobe.h  the wardrobe file (bodies, skin tones, garments per slot, preset looks), outfits and
//               the operations that change them
//   limb.h      the two-bone limb solver that bends a sampled pose towards a target
//
// Not here yet: the character plugin, roster, locomotion, animation choice and dressing systems.
#pragma once

#include "character/limb.h"
#include "character/wardrobe.h"
