// game/paper/form.h: where every paper form stands on the window, and its pointer regions (part of the paper
// interface).
//
// `layoutFor` places a page from its kind, the window size and the form scale; the drawing, the
// pointer hits, the falling stamp sheet and the camera all take the same layout, computed afresh
// every frame. Forms are designed in units of a 1150 × 760 reference window and scaled as a whole.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "game/paper/menu.h"

namespace game {

// The number of key binding lines of the controls card.
inline constexpr int bindingCount = 15;
// The room the frame-rate and connection plates take at the window's bottom, with a gap above
// them (design units at the form scale): the plates stand 38 units above the bottom edge.
inline constexpr float hudPlateRoom = 46;

// A short list of rectangles held in place, so a layout made every frame allocates nothing.
struct rectList {
  static constexpr std::size_t capacity = 16;  // more than any form's entries, rows or arrows
  std::array<rl::Rectangle, capacity> items{};
  std::size_t count = 0;

  // Appends r; a list already full stops the program (a form with more than 16 parts).
  void push_back(rl::Rectangle r);
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const rl::Rectangle& operator[](std::size_t i) const { return items[i]; }
  rl::Rectangle& operator[](std::size_t i) { return items[i]; }
  const rl::Rectangle* begin() const { return items.data(); }
  const rl::Rectangle* end() const { return items.data() + count; }
};

// A placed form; every rectangle is (x, y, width, height) in window pixels. Lists a page does not
// use are empty and rectangles it does not use are zero.
struct layout {
  float sc = 0;               // design unit to pixels
  rl::Rectangle panel{};      // the sheet
  rl::Vector2 heading{};      // top-left of the form header
  rectList buttons;           // one per entry, in entry order
  rectList rows;              // wardrobe rows, binding lines, identity fields or ledger lists
  rectList left;              // wardrobe rows' left arrows
  rectList right;             // wardrobe rows' right arrows
  rl::Rectangle hint{};       // hint or status line (ledger, identity)
  rl::Rectangle account{};    // ledger account box; identity account line
  rl::Rectangle debts{};      // ledger
  rl::Rectangle available{};  // ledger

  // A copy moved down by dy pixels (new lists).
  layout down(float dy) const;
  // The pointer regions of page s, in the order they are tried.
  std::vector<hit> hits(screen s) const;
};

// The layout of page kind s on a window of width × height pixels at form scale sc.
layout layoutFor(screen s, int width, int height, float sc);

}  // namespace game
