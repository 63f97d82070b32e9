// game/paper/wardrobe_screen.h: the wardrobe form "FORM W-1" (part of the paper interface).
//
// Twelve rows (body, skin, look and the nine garment slots) each cycle the player's outfit through
// the wardrobe's choices for the current body, one step at a time, while the player's figure turns
// to face the camera beside the form.
#pragma once

#include <string>
#include <utility>

#include "character/wardrobe.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "korrin/transform/transform.h"

namespace game {

// Rows of the wardrobe form (its focus positions 0..11).
inline constexpr int wardrobeRows = 12;

// o changed by one step (+1 or -1) along `row`; rows with nothing to cycle leave it unchanged.
character::Outfit cycleRow(const character::Wardrobe& w, const character::Outfit& o, int row, int step);

// The label and value shown on `row` for outfit o.
std::pair<std::string, std::string> rowText(const character::Wardrobe& w, const character::Outfit& o,
                                            int row);

// text with its first byte in upper case.
std::string capitalise(std::string text);

// Draws the wardrobe form in layout l with the focused position `focus`.
void drawWardrobe(const painter& p, const layout& l, int focus, const character::Wardrobe& w,
                  const character::Outfit& o);

// "game.faceCamera": while the wardrobe is on top or the title is at the bottom, the player's
// figure turns toward its root's forward direction at 8 per second.
void faceCamera(korrin::Res<menu>* m,
                korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Body>>* bodies,
                korrin::Query0Where<korrin::With<character::Player>>* players, korrin::Hierarchy* family,
                korrin::Res<korrin::Time>* time);

}  // namespace game
