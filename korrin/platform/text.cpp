// Fonts (stb_truetype rasterises, stb_rect_pack packs the atlas), text measurement and drawing.
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "korrin/platform/core_internal.h"

// The built-in font's file, embedded at build time.
extern "C" const unsigned char rl_default_font_data[];
extern "C" const unsigned long rl_default_font_size;

namespace rl {

namespace {

// Pixels around each glyph in the atlas, so bilinear sampling never bleeds into a neighbour.
constexpr int kGlyphPadding = 4;
// Pixel height the built-in font is rasterised at; drawing scales it.
constexpr int kDefaultFontSize = 32;

struct TextState {
  Font defaultFont;
  bool defaultLoaded = false;
  int lineSpacing = 2;
};

TextState& T() {
  static TextState t;
  return t;
}

// The code points of the built-in font: printable ASCII, Latin-1, bullet and ellipsis.
std::vector<int> DefaultCodepoints() {
  std::vector<int> cps;
  for (int c = 0x20; c <= 0x7E; ++c) cps.push_back(c);
  for (int c = 0xA0; c <= 0xFF; ++c) cps.push_back(c);
  cps.push_back(0x2022);
  cps.push_back(0x2026);
  return cps;
}

// Builds the atlas image (white, coverage in alpha) from the glyph bitmaps and fills recs.
Image PackAtlas(std::vector<GlyphInfo>& glyphs, std::vector<Rectangle>& recs) {
  const int n = static_cast<int>(glyphs.size());
  std::vector<stbrp_rect> rects(static_cast<size_t>(n));
  long area = 0;
  for (int i = 0; i < n; ++i) {
    rects[i].id = i;
    rects[i].w = glyphs[i].image.width + 2 * kGlyphPadding;
    rects[i].h = glyphs[i].image.height + 2 * kGlyphPadding;
    area += static_cast<long>(rects[i].w) * rects[i].h;
  }
  int size = 64;
  while (static_cast<long>(size) * size < area) size *= 2;
  for (;; size *= 2) {
    std::vector<stbrp_node> nodes(static_cast<size_t>(size));
    stbrp_context ctx;
    stbrp_init_target(&ctx, size, size, nodes.data(), size);
    for (auto& r : rects) r.was_packed = 0;
    if (stbrp_pack_rects(&ctx, rects.data(), n) == 1) break;
    if (size >= 8192) break;  // cannot happen for sane fonts; the unpacked glyphs stay blank
  }
  Image atlas{std::vector<unsigned char>(static_cast<size_t>(size) * size * 4, 0), size, size, 1,
              PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  for (size_t p = 0; p < atlas.data.size(); p += 4)
    atlas.data[p] = atlas.data[p + 1] = atlas.data[p + 2] = 255;
  recs.assign(static_cast<size_t>(n), Rectangle{0, 0, 0, 0});
  for (const stbrp_rect& r : rects) {
    if (!r.was_packed) continue;
    GlyphInfo& g = glyphs[static_cast<size_t>(r.id)];
    int x0 = r.x + kGlyphPadding, y0 = r.y + kGlyphPadding;
    recs[static_cast<size_t>(r.id)] = {static_cast<float>(x0), static_cast<float>(y0),
                                       static_cast<float>(g.image.width), static_cast<float>(g.image.height)};
    for (int y = 0; y < g.image.height; ++y) {
      for (int x = 0; x < g.image.width; ++x) {
        unsigned char a = g.image.data[static_cast<size_t>(y) * g.image.width + x];
        atlas.data[(static_cast<size_t>(y0 + y) * size + (x0 + x)) * 4 + 3] = a;
      }
    }
  }
  return atlas;
}

}  // namespace

void detail::TextShutdown() {
  TextState& t = T();
  if (t.defaultLoaded && t.defaultFont.texture.id != 0) UnloadTexture(t.defaultFont.texture);
  t.defaultFont = Font{};
  t.defaultLoaded = false;
}

Font LoadFontFromMemory(const char* fileType, const unsigned char* fileData, int dataSize, int fontSize,
                        const int* codepoints, int codepointCount) {
  Font font;
  (void)fileType;  // stb_truetype tells TrueType and OpenType (CFF) data apart by itself
  if (fileData == nullptr || dataSize <= 0 || fontSize <= 0) return font;
  stbtt_fontinfo info;
  int offset = stbtt_GetFontOffsetForIndex(fileData, 0);
  if (offset < 0 || stbtt_InitFont(&info, fileData, offset) == 0) {
    TraceLog(LOG_WARNING, "font: the data is not a TrueType or OpenType font");
    return font;
  }
  std::vector<int> cps;
  if (codepoints != nullptr && codepointCount > 0) {
    cps.assign(codepoints, codepoints + codepointCount);
  } else {
    for (int c = 0x20; c <= 0x7E; ++c) cps.push_back(c);
  }
  float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(fontSize));
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  int ascentPx = static_cast<int>(std::lround(ascent * scale));
  for (int cp : cps) {
    int glyph = stbtt_FindGlyphIndex(&info, cp);
    // A code point the face lacks is left out, so the '?' fallback shows instead of a blank box.
    if (glyph == 0 && cp != ' ') continue;
    GlyphInfo g{};
    g.value = cp;
    int advance = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &lsb);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* bmp = stbtt_GetGlyphBitmap(&info, scale, scale, glyph, &w, &h, &xoff, &yoff);
    // Truncated toward zero at the atlas size: layouts measured against the API we follow expect
    // exactly these widths, and rounding would make every text up to a pixel per glyph wider. A
    // blank glyph (a space) is rounded up instead: truncated, it loses up to half its width at the
    // small sizes of labels (1 px of 1.85 for Inter SemiBold at 9 px), and the words run together.
    const float exact = static_cast<float>(advance) * scale;
    const bool blank = bmp == nullptr || w == 0 || h == 0;
    g.advanceX = blank ? static_cast<int>(std::ceil(exact)) : static_cast<int>(exact);
    g.offsetX = xoff;
    g.offsetY = ascentPx + yoff;
    g.image.width = w;
    g.image.height = h;
    g.image.mipmaps = 1;
    g.image.format = PIXELFORMAT_UNCOMPRESSED_GRAYSCALE;
    if (bmp != nullptr) {
      g.image.data.assign(bmp, bmp + static_cast<size_t>(w) * h);
      stbtt_FreeBitmap(bmp, nullptr);
    }
    font.glyphs.push_back(std::move(g));
  }
  if (font.glyphs.empty()) return font;
  font.baseSize = fontSize;
  font.glyphPadding = kGlyphPadding;
  Image atlas = PackAtlas(font.glyphs, font.recs);
  // Space-like glyphs have no bitmap; their box is their advance, as layout expects.
  for (size_t i = 0; i < font.glyphs.size(); ++i) {
    if (font.recs[i].width == 0) font.recs[i].width = static_cast<float>(font.glyphs[i].advanceX);
    font.glyphs[i].image = Image{};
  }
  font.texture = LoadTextureFromImage(atlas);
  return font;
}

Font LoadFontEx(const char* fileName, int fontSize, const int* codepoints, int codepointCount) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    TraceLog(LOG_WARNING, fmt::format("font: cannot read {}", korrin::Quote(fileName ? fileName : "")));
    return Font{};
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadFontFromMemory(".ttf", data.data(), static_cast<int>(data.size()), fontSize, codepoints,
                            codepointCount);
}

bool IsFontValid(const Font& font) { return font.baseSize > 0 && !font.glyphs.empty(); }

void UnloadFont(Font font) {
  if (font.texture.id != 0 && font.texture.id != T().defaultFont.texture.id) UnloadTexture(font.texture);
}

const Font& GetFontDefault() {
  TextState& t = T();
  // Reload when a GL context appeared after a headless first use, so the atlas exists.
  bool wantTexture = batch::GlReady() && t.defaultFont.texture.id == 0;
  if (!t.defaultLoaded || wantTexture) {
    std::vector<int> cps = DefaultCodepoints();
    t.defaultFont = LoadFontFromMemory(".otf", rl_default_font_data, static_cast<int>(rl_default_font_size),
                                       kDefaultFontSize, cps.data(), static_cast<int>(cps.size()));
    if (t.defaultFont.texture.id != 0) SetTextureFilter(t.defaultFont.texture, TEXTURE_FILTER_BILINEAR);
    t.defaultLoaded = true;
  }
  return t.defaultFont;
}

void SetTextLineSpacing(int spacing) { T().lineSpacing = spacing; }

int GetCodepoint(const char* text, int* size) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  *size = 1;
  if (s[0] < 0x80) return s[0];
  auto cont = [&](int i) { return (s[i] & 0xC0) == 0x80; };
  if ((s[0] & 0xE0) == 0xC0 && cont(1)) {
    *size = 2;
    return ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
  }
  if ((s[0] & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    *size = 3;
    return ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  }
  if ((s[0] & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    *size = 4;
    return ((s[0] & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  }
  return '?';
}

int GetGlyphIndex(const Font& font, int codepoint) {
  // Glyph lists are usually runs of consecutive code points: try the run's position first.
  if (!font.glyphs.empty()) {
    long guess = static_cast<long>(codepoint) - font.glyphs[0].value;
    if (guess >= 0 && guess < static_cast<long>(font.glyphs.size()) &&
        font.glyphs[static_cast<size_t>(guess)].value == codepoint)
      return static_cast<int>(guess);
  }
  int fallback = -1;
  for (size_t i = 0; i < font.glyphs.size(); ++i) {
    if (font.glyphs[i].value == codepoint) return static_cast<int>(i);
    if (font.glyphs[i].value == '?') fallback = static_cast<int>(i);
  }
  return fallback >= 0 ? fallback : 0;
}

namespace {

// Pen advance of a glyph in font pixels.
float Advance(const Font& font, int index) {
  const GlyphInfo& g = font.glyphs[static_cast<size_t>(index)];
  return g.advanceX != 0 ? static_cast<float>(g.advanceX)
                         : font.recs[static_cast<size_t>(index)].width + g.offsetX;
}

}  // namespace

Vector2 MeasureTextEx(const Font& font, const char* text, float fontSize, float spacing) {
  if (text == nullptr || *text == 0 || font.baseSize <= 0 || font.glyphs.empty()) return {0, 0};
  float scale = fontSize / static_cast<float>(font.baseSize);
  // The widest line in font pixels and the largest glyph count of any line: the spacing is added
  // once, for the most glyphs, to the widest line (the two need not be the same line).
  float widest = 0, width = 0;
  int mostGlyphs = 0, glyphsInLine = 0, lines = 1;
  for (const char* p = text; *p != 0;) {
    int n = 1;
    int cp = GetCodepoint(p, &n);
    p += n;
    if (cp == '\n') {
      widest = std::max(widest, width);
      width = 0;
      glyphsInLine = 0;
      ++lines;
      continue;
    }
    width += Advance(font, GetGlyphIndex(font, cp));
    mostGlyphs = std::max(mostGlyphs, ++glyphsInLine);
  }
  widest = std::max(widest, width);
  float gaps = static_cast<float>(std::max(mostGlyphs - 1, 0)) * spacing;
  float height = lines * fontSize + static_cast<float>((lines - 1) * T().lineSpacing);
  return {widest * scale + gaps, height};
}

int MeasureText(const char* text, int fontSize) {
  if (text == nullptr || *text == 0) return 0;
  fontSize = std::max(fontSize, 10);
  int spacing = fontSize / 10;
  return static_cast<int>(
      MeasureTextEx(GetFontDefault(), text, static_cast<float>(fontSize), static_cast<float>(spacing)).x);
}

void DrawTextCodepoint(const Font& font, int codepoint, Vector2 position, float fontSize, Color tint) {
  if (font.baseSize <= 0 || font.glyphs.empty()) return;
  int i = GetGlyphIndex(font, codepoint);
  float scale = fontSize / static_cast<float>(font.baseSize);
  const GlyphInfo& g = font.glyphs[static_cast<size_t>(i)];
  const Rectangle& r = font.recs[static_cast<size_t>(i)];
  float pad = static_cast<float>(font.glyphPadding);
  Rectangle dst{position.x + (g.offsetX - pad) * scale, position.y + (g.offsetY - pad) * scale,
                (r.width + 2 * pad) * scale, (r.height + 2 * pad) * scale};
  Rectangle src{r.x - pad, r.y - pad, r.width + 2 * pad, r.height + 2 * pad};
  DrawTexturePro(font.texture, src, dst, {0, 0}, 0, tint);
}

void DrawTextEx(const Font& font, const char* text, Vector2 position, float fontSize, float spacing,
                Color tint) {
  if (text == nullptr || font.baseSize <= 0 || font.glyphs.empty()) return;
  float scale = fontSize / static_cast<float>(font.baseSize);
  float x = 0, y = 0;
  for (const char* p = text; *p != 0;) {
    int n = 1;
    int cp = GetCodepoint(p, &n);
    p += n;
    if (cp == '\n') {
      y += fontSize + static_cast<float>(T().lineSpacing);
      x = 0;
      continue;
    }
    int i = GetGlyphIndex(font, cp);
    if (cp != ' ' && cp != '\t')
      DrawTextCodepoint(font, cp, {position.x + x, position.y + y}, fontSize, tint);
    x += Advance(font, i) * scale + spacing;
  }
}

void DrawTextPro(const Font& font, const char* text, Vector2 position, Vector2 origin, float rotation,
                 float fontSize, float spacing, Color tint) {
  rlPushMatrix();
  rlTranslatef(position.x, position.y, 0);
  rlRotatef(rotation, 0, 0, 1);
  rlTranslatef(-origin.x, -origin.y, 0);
  DrawTextEx(font, text, {0, 0}, fontSize, spacing, tint);
  rlPopMatrix();
}

void DrawText(const char* text, int posX, int posY, int fontSize, Color color) {
  if (text == nullptr) return;
  fontSize = std::max(fontSize, 10);
  int spacing = fontSize / 10;
  DrawTextEx(GetFontDefault(), text, {static_cast<float>(posX), static_cast<float>(posY)},
             static_cast<float>(fontSize), static_cast<float>(spacing), color);
}

}  // namespace rl
