// game/paper/draw2d.h: the 2D drawing the paper interface is made of (part of the paper interface).
//
// Every paper form, stamp and cursor goes through one `Draw2D`: the real backend hands each call to
// the rl layer (GL), the recording backend keeps them as a list of plain operations so layout and
// painting can be checked without a window. The recorder keeps its storage between frames, so a
// steady frame records without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/platform/core.h"

namespace game {

// The drawing calls of the paper interface (raylib's semantics for each).
class Draw2D {
 public:
  virtual ~Draw2D() = default;
  // A filled axis-aligned rectangle (window pixels).
  virtual void rect(rl::Rectangle r, rl::Color c) = 0;
  // A filled rectangle placed with its `origin` at (r.x, r.y), rotated about it (degrees).
  virtual void rectPro(rl::Rectangle r, rl::Vector2 origin, float rotation, rl::Color c) = 0;
  // A filled disc at whole-pixel centre (x, y).
  virtual void circle(int x, int y, float radius, rl::Color c) = 0;
  // A text from `pos` (top-left), `size` the draw size in pixels. `text` is NUL-terminated.
  virtual void text(const rl::Font& font, const char* text, rl::Vector2 pos, float size, float spacing,
                    rl::Color c) = 0;
  // A text placed with `origin` at `pos`, rotated about it (degrees).
  virtual void textPro(const rl::Font& font, const char* text, rl::Vector2 pos, rl::Vector2 origin,
                       float rotation, float size, float spacing, rl::Color c) = 0;
  // A part of a texture drawn into `dst`.
  virtual void texturePro(rl::Texture2D tex, rl::Rectangle src, rl::Rectangle dst, rl::Vector2 origin,
                          float rotation, rl::Color tint) = 0;
  // Drawing is kept inside the window-pixel rectangle (x, y, w, h) until `endScissor`; a backend
  // that cannot restrict drawing ignores both.
  virtual void scissor(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}
  virtual void endScissor() {}
};

// The backend that draws through the rl layer (needs the frame's drawing to be open). It holds
// nothing, so every system that paints makes its own for the length of its run.
class RlDraw2D final : public Draw2D {
 public:
  void rect(rl::Rectangle r, rl::Color c) override;
  void rectPro(rl::Rectangle r, rl::Vector2 origin, float rotation, rl::Color c) override;
  void circle(int x, int y, float radius, rl::Color c) override;
  void text(const rl::Font& font, const char* text, rl::Vector2 pos, float size, float spacing,
            rl::Color c) override;
  void textPro(const rl::Font& font, const char* text, rl::Vector2 pos, rl::Vector2 origin, float rotation,
               float size, float spacing, rl::Color c) override;
  void texturePro(rl::Texture2D tex, rl::Rectangle src, rl::Rectangle dst, rl::Vector2 origin, float rotation,
                  rl::Color tint) override;
  void scissor(int x, int y, int w, int h) override;
  void endScissor() override;
};

// Kinds of recorded operations (a Scissor's area is in `r`).
enum class OpKind : std::uint8_t { Rect, RectPro, Circle, Text, TextPro, Texture, Scissor, EndScissor };

// One recorded call; fields not used by its kind are zero.
struct Op {
  OpKind kind = OpKind::Rect;
  rl::Rectangle r{};               // Rect, RectPro: the rectangle; Texture: the destination
  rl::Rectangle src{};             // Texture: the source
  rl::Vector2 pos{};               // Circle: centre; Text, TextPro: position
  rl::Vector2 origin{};            // RectPro, TextPro, Texture
  float rotation = 0;              // degrees
  float size = 0;                  // Circle: radius; Text: draw size (px)
  float spacing = 0;               // Text: letter spacing (px)
  rl::Color colour{};              // fill, text colour or tint
  const rl::Font* font = nullptr;  // Text: the font drawn with (owned by the font cache)
  unsigned texture = 0;            // Texture: the texture id
  std::size_t textAt = 0;          // Text: offset of the text in the recorder's text store
  std::size_t textLen = 0;         // Text: length in bytes
};

// The recording backend.
class Recorder final : public Draw2D {
 public:
  std::vector<Op> ops;  // in drawing order
  std::string texts;    // the recorded texts, back to back

  // The text of a recorded Text or TextPro operation.
  std::string_view textOf(const Op& op) const {
    return std::string_view(texts).substr(op.textAt, op.textLen);
  }
  // Forgets every operation, keeping the storage.
  void clear() {
    ops.clear();
    texts.clear();
  }

  void rect(rl::Rectangle r, rl::Color c) override;
  void rectPro(rl::Rectangle r, rl::Vector2 origin, float rotation, rl::Color c) override;
  void circle(int x, int y, float radius, rl::Color c) override;
  void text(const rl::Font& font, const char* text, rl::Vector2 pos, float size, float spacing,
            rl::Color c) override;
  void textPro(const rl::Font& font, const char* text, rl::Vector2 pos, rl::Vector2 origin, float rotation,
               float size, float spacing, rl::Color c) override;
  void texturePro(rl::Texture2D tex, rl::Rectangle src, rl::Rectangle dst, rl::Vector2 origin, float rotation,
                  rl::Color tint) override;
  void scissor(int x, int y, int w, int h) override;
  void endScissor() override;
};

}  // namespace game
