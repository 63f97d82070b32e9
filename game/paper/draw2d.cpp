// The rl backend and the recorder of the paper interface's drawing.
#include "game/paper/draw2d.h"

#include <cstring>

namespace game {

namespace {

class rlBackend final : public Draw2D {
 public:
  void rect(rl::Rectangle r, rl::Color c) override { rl::DrawRectangleRec(r, c); }
  void rectPro(rl::Rectangle r, rl::Vector2 origin, float rotation, rl::Color c) override {
    rl::DrawRectanglePro(r, origin, rotation, c);
  }
  void circle(int x, int y, float radius, rl::Color c) override { rl::DrawCircle(x, y, radius, c); }
  void text(const rl::Font& font, const char* text, rl::Vector2 pos, float size, float spacing,
            rl::Color c) override {
    rl::DrawTextEx(font, text, pos, size, spacing, c);
  }
  void textPro(const rl::Font& font, const char* text, rl::Vector2 pos, rl::Vector2 origin, float rotation,
               float size, float spacing, rl::Color c) override {
    rl::DrawTextPro(font, text, pos, origin, rotation, size, spacing, c);
  }
  void texturePro(rl::Texture2D tex, rl::Rectangle src, rl::Rectangle dst, rl::Vector2 origin, float rotation,
                  rl::Color tint) override {
    rl::DrawTexturePro(tex, src, dst, origin, rotation, tint);
  }
  void scissor(int x, int y, int w, int h) override { rl::BeginScissorMode(x, y, w, h); }
  void endScissor() override { rl::EndScissorMode(); }
};

}  // namespace

Draw2D& rlDraw2D() {
  static rlBackend backend;
  return backend;
}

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
  op.pos = {static_cast<float>(x), static_cast<float>(y)};
  op.size = radius;
  op.colour = c;
  ops.push_back(op);
}

void Recorder::text(const rl::Font& font, const char* text, rl::Vector2 pos, float size, float spacing,
                    rl::Color c) {
  textPro(font, text, pos, {0, 0}, 0, size, spacing, c);
  ops.back().kind = OpKind::Text;
}

void Recorder::textPro(const rl::Font& font, const char* text, rl::Vector2 pos, rl::Vector2 origin,
                       float rotation, float size, float spacing, rl::Color c) {
  Op op;
  op.kind = OpKind::TextPro;
  op.font = &font;
  op.pos = pos;
  op.origin = origin;
  op.rotation = rotation;
  op.size = size;
  op.spacing = spacing;
  op.colour = c;
  op.textAt = texts.size();
  op.textLen = std::strlen(text);
  texts.append(text, op.textLen);
  ops.push_back(op);
}

void Recorder::texturePro(rl::Texture2D tex, rl::Rectangle src, rl::Rectangle dst, rl::Vector2 origin,
                          float rotation, rl::Color tint) {
  Op op;
  op.kind = OpKind::Texture;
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
  op.r = {float(x), float(y), float(w), float(h)};
  ops.push_back(op);
}

void Recorder::endScissor() {
  Op op;
  op.kind = OpKind::EndScissor;
  ops.push_back(op);
}

}  // namespace game
