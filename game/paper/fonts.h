// game/paper/fonts.h: the built-in faces of the paper interface and their font cache (part of the paper
// interface).
//
// Inter (three sans-serif weights) and Courier Prime (two typewriter weights) are built into the
// executable under "fonts/…"; each weight is rasterised at a pixel size on first use, with the
// code points of its glyph set, and kept for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/platform/core.h"

namespace game {

// A face of the interface; the value indexes `fontPaths`.
enum class weight : std::uint8_t {
  sans = 0,           // Inter Regular
  sansSemi = 1,       // Inter SemiBold
  sansBlack = 2,      // Inter Black
  typewriter = 3,     // Courier Prime Regular
  typewriterBold = 4  // Courier Prime Bold
};

// The number of weights (5).
inline constexpr int weightCount = 5;

// The built-in file of each weight, in weight order.
inline constexpr std::array<std::string_view, weightCount> fontPaths = {
    "fonts/Inter-Regular.ttf", "fonts/Inter-SemiBold.ttf", "fonts/Inter-Black.ttf",
    "fonts/CourierPrime-Regular.ttf", "fonts/CourierPrime-Bold.ttf"};

// The bytes of a built-in file ("fonts/…"), or an error naming the path when there is none.
korrin::Result<std::span<const unsigned char>> fontFile(std::string_view path);

// The code points rasterised for a weight (ascending): printable ASCII and Latin-1 without the
// vertical bar and the soft hyphen, bullet and ellipsis; arrows for the sans-serif weights,
// dashes and curly quotation marks for the typewriter weights.
const std::vector<int>& glyphs(weight w);

// A cached font: its weight and raster size in pixels.
struct fontKey {
  weight w = weight::sans;
  int px = 0;
  friend auto operator<=>(const fontKey&, const fontKey&) = default;
};

// The font cache (resource): fonts are loaded on demand and stay for the run.
struct uiFonts {
  std::map<fontKey, rl::Font> loaded;

  // The font of weight `w` rasterised at `px` pixels (at least 6). The reference stays valid for
  // the cache's life. A built-in file that cannot be read stops the program.
  const rl::Font& get(weight w, int px);
};

}  // namespace game
