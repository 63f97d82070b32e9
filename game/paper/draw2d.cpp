// The rl backend and the recorder of the paper interface's drawing.
#include "game/paper/draw2d.h"

#include <cstring>

namespace game {

// The rl backend forwards each call unchanged.
void RlDraw2D::rect(rl::Rectangle r, rl::Color c) { rl::DrawRectangleRec(r, c); }

void RlDraw2D::rectPro(rl::Rectangle r, rl::Vector2 origin, float rotation, rl::Color c) {
  rl::DrawRectanglePro(r, origin, rotation, c);
}

void RlDraw2D::circle(int x, int y, float radius, rl::Color c) { rl::DrawCircle(x, y, radius, c); }

void RlDraw2D::text(const rl::Font& font, const char* text, rl::Vector2 pos, float size, float spacing,
                    rl::Color c) {
  rl::DrawTextEx(font, text, pos, size, spacing, c);
}

void RlDraw2D::textPro(const rl::Font& font, const char* text, rl::Vector2 pos, rl::Vector2 origin,
                       float rotation, float size, float spacing, rl::Color c) {
  rl::DrawTextPro(font, text, pos, origin, rotation, size, spacing, c);
}

void RlDraw2D::texturePro(rl::Texture2D tex, rl::Rectangle src, rl::Rectangle dst, rl::Vector2 origin,
                          float rotation, rl::Color tint) {
  rl::DrawTexturePro(tex, src, dst, origin, rotation, tint);
}

// The scissor calls must be paired, with `endScissor` closing the mode that `scissor` opened.
void RlDraw2D::scissor(int x, int y, int w, int h) { rl::BeginScissorMode(x, y, w, h); }

void RlDraw2D::endScissor() { rl::EndScissorMode(); }

// Each recording method sets only the fields its kind uses, leaving the rest at their zero
// defaults, and appends one operation.
void Recorder::rect(rl::Rectangle r, rl::Color c) {
  Op op;
  op.kind = OpKind::Rect;
  op.r = r;
  op.colour = c;
  ops.push_back(op);
}

void Recorder::rectPro(rl::Rectangle r, rl::Vector2 origin, float rotation, rl::Color c) {
  Op op;
  op.kind = OpKind::RectPro;
  op.r = r;
  op.origin = origin;
  op.rotation = rotation;
  op.colour = c;
  ops.push_back(op);
}

void Recorder::circle(int x, int y, float radius, rl::Color c) {
  Op op;
  op.kind = OpKind::Circle;
  // The integer centre is stored as floats, and the radius goes in `size`.
  op.pos = {static_cast<float>(x), static_cast<float>(y)};
  op.size = radius;
  op.colour = c;
  ops.push_back(op);
}

void Recorder::text(const rl::Font& font, const char* text, rl::Vector2 pos, float size, float spacing,
                    rl::Color c) {
  // Reuses `textPro` with zero origin and rotation, then relabels the operation it just appended.
  // This relies on `textPro` pushing exactly one operation.
  textPro(font, text, pos, {0, 0}, 0, size, spacing, c);
  ops.back().kind = OpKind::Text;
}

void Recorder::textPro(const rl::Font& font, const char* text, rl::Vector2 pos, rl::Vector2 origin,
                       float rotation, float size, float spacing, rl::Color c) {
  Op op;
  op.kind = OpKind::TextPro;
  // Only a pointer to the font is kept, so the font must outlive the recording.
  op.font = &font;
  op.pos = pos;
  op.origin = origin;
  op.rotation = rotation;
  op.size = size;
  op.spacing = spacing;
  op.colour = c;
  // The text is copied into the shared store with no terminator; `textAt` and `textLen` let
  // `textOf` slice it back out. `text` must be NUL-terminated for `strlen`.
  op.textAt = texts.size();
  op.textLen = std::strlen(text);
  texts.append(text, op.textLen);
  ops.push_back(op);
}

void Recorder::texturePro(rl::Texture2D tex, rl::Rectangle src, rl::Rectangle dst, rl::Vector2 origin,
                          float rotation, rl::Color tint) {
  Op op;
  op.kind = OpKind::Texture;
  // Only the texture's id is recorded, not the texture itself.
  op.texture = tex.id;
  op.src = src;
  op.r = dst;
  op.origin = origin;
  op.rotation = rotation;
  op.colour = tint;
  ops.push_back(op);
}

void Recorder::scissor(int x, int y, int w, int h) {
  Op op;
  op.kind = OpKind::Scissor;
  // The integer scissor area is stored as floats in `r`.
  op.r = {float(x), float(y), float(w), float(h)};
  ops.push_back(op);
}

void Recorder::endScissor() {
  Op op;
  op.kind = OpKind::EndScissor;
  ops.push_back(op);
}

}  // namespace game
