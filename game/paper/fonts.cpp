// The built-in font files and the font cache.
#include "game/paper/fonts.h"

#include <algorithm>

#include "korrin/base/base.h"

// The five faces, embedded at build time.
extern "C" const unsigned char game_font_inter_regular_data[];
extern "C" const unsigned long game_font_inter_regular_size;
extern "C" const unsigned char game_font_inter_semibold_data[];
extern "C" const unsigned long game_font_inter_semibold_size;
extern "C" const unsigned char game_font_inter_black_data[];
extern "C" const unsigned long game_font_inter_black_size;
extern "C" const unsigned char game_font_courier_regular_data[];
extern "C" const unsigned long game_font_courier_regular_size;
extern "C" const unsigned char game_font_courier_bold_data[];
extern "C" const unsigned long game_font_courier_bold_size;

namespace game {

// Looks the path up by exact match in a table paired with `fontPaths` in weight order. A path with
// no match gives an error naming it instead of bytes.
korrin::Result<std::span<const unsigned char>> fontFile(std::string_view path) {
  struct file {
    std::string_view path;
    const unsigned char* data;
    unsigned long size;
  };
  const file files[] = {
      {fontPaths[0], game_font_inter_regular_data, game_font_inter_regular_size},
      {fontPaths[1], game_font_inter_semibold_data, game_font_inter_semibold_size},
      {fontPaths[2], game_font_inter_black_data, game_font_inter_black_size},
      {fontPaths[3], game_font_courier_regular_data, game_font_courier_regular_size},
      {fontPaths[4], game_font_courier_bold_data, game_font_courier_bold_size},
  };
  for (const file& f : files)
    if (f.path == path) return std::span<const unsigned char>(f.data, f.size);
  return std::unexpected(korrin::Error(fmt::format("open {}: file does not exist", path)));
}

const std::vector<int>& glyphs(weight w) {
  // The glyph sets are built once, on the first call. Each weight has 94 ASCII and 95 Latin-1
  // points, plus 4 arrows or 7 punctuation marks, plus bullet and ellipsis: 195 for the sans
  // weights and 198 for the typewriter weights.
  static const std::array<std::vector<int>, weightCount> sets = [] {
    std::array<std::vector<int>, weightCount> s;
    for (int k = 0; k < weightCount; ++k) {
      std::vector<int>& cps = s[static_cast<size_t>(k)];
      for (int c = 0x20; c <= 0x7E; ++c)
        if (c != 0x7C) cps.push_back(c);
      for (int c = 0xA0; c <= 0xFF; ++c)
        if (c != 0xAD) cps.push_back(c);
      // Weights 0–2 are the sans-serif faces.
      if (k <= 2) {
        for (int c = 0x2190; c <= 0x2193; ++c) cps.push_back(c);
      } else {
        for (int c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D}) cps.push_back(c);
      }
      cps.push_back(0x2022);
      cps.push_back(0x2026);
      // The bullet and ellipsis are pushed after the arrows, which sort above them, so sorting is
      // needed to keep each set ascending.
      std::sort(cps.begin(), cps.end());
    }
    return s;
  }();
  return sets[static_cast<size_t>(w)];
}

const rl::Font& uiFonts::get(weight w, int px) {
  // Sizes below 6 are raised to 6, so a request for 4 pixels and one for 6 share a cache entry.
  px = std::max(px, 6);
  fontKey key{w, px};
  if (auto it = loaded.find(key); it != loaded.end()) return it->second;
  std::string_view path = fontPaths[static_cast<size_t>(w)];
  auto data = fontFile(path);
  // A built-in file that cannot be found ends the program instead of returning.
  if (!data) korrin::Fatal(data.error().Text());
  const std::vector<int>& cps = glyphs(w);
  rl::Font font = rl::LoadFontFromMemory(".ttf", data->data(), static_cast<int>(data->size()), px, cps.data(),
                                         static_cast<int>(cps.size()));
  // The bilinear filter is set only when a texture was actually created.
  if (font.texture.id != 0) rl::SetTextureFilter(font.texture, rl::TEXTURE_FILTER_BILINEAR);
  // The key is known to be absent here; references into the `std::map` stay valid when later
  // entries are inserted.
  return loaded.emplace(key, std::move(font)).first->second;
}

}  // namespace game
