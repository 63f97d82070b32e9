// korrin/render/sprite.h: sprites, text and the 2D world camera (part of korrin/render).
//
// `build2D`, called by the render plugin's Build, inserts `View2D` and adds "render.animateSprites"
// (PostUpdate, before "transform.Propagate"), "render.beginCamera2D" ("render.Begin2D"),
// "render.drawSprites" ("render.DrawWorld2D", which runs only while `camera2DActive`) and
// "render.endCamera2D" ("render.End2D").
//
// An entity with a `Sprite` (a textured or plain coloured quad) or a `Text2d` (one line of text)
// and a `transform::GlobalTransform` is drawn every frame through the 2D camera of the entity with
// the highest `Camera2d::Order`. Its placement in the plane comes from the world matrix: position
// (m12, m13), angle of the local x axis, and the lengths of the x and y columns as scale. Nothing
// is drawn without a 2D camera. Screen overlays ("render.Draw2D") come after this layer and are
// not affected by its camera.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/components.h"
#include "korrin/render/mesh.h"
#include "korrin/transform/transform.h"

namespace korrin::render {

// ---- Components ---------------------------------------------------------------------------------

// A textured or plain coloured quad in the 2D world (component).
struct Sprite {
  asset::Handle<render::Texture> Texture{};  // zero or stale: a plain rectangle in `Color`
  rl::Color Color{};                         // tint, or fill without a texture; all zero: white
  rl::Vector2 Size{};      // world units before the entity's scale; (0, 0): the source's size, or 1 × 1
  rl::Rectangle Source{};  // texels of the texture to draw; zero width and height: the whole texture
  rl::Vector2 Anchor{};    // the entity's position on the quad, from the centre: (-0.5, -0.5) top-left
  bool FlipX = false;      // mirror the texture left-right (the quad stays in place)
  bool FlipY = false;      // mirror the texture upside down
};

// Flips a `Sprite` through source rectangles at a fixed rate (component; needs a `Sprite`).
struct SpriteAnimation {
  std::vector<rl::Rectangle> Frames;  // source rectangles in playing order; empty: the sprite is left alone
  float FPS = 0;                      // frames per second; 0 or less (or not finite) holds the frame
  bool Once = false;                  // stop on the last frame instead of wrapping to the first
  std::int32_t frame = 0;             // current frame index [0, Frames.size())
  float elapsed = 0;                  // seconds gathered towards the next frame
};

// One line of text in the 2D world, centred on the entity (component).
struct Text2d {
  std::string Text;   // the text (UTF-8; "\n" starts a new line)
  float Size = 0;     // font size before the entity's vertical scale; 0: 20
  rl::Color Color{};  // all zero: white
};

// A 2D world camera placed by its entity: the entity's planar position is the screen centre and its
// angle turns the view (component). The entity's scale is not used.
struct Camera2d {
  float Zoom = 0;          // 0: 1
  std::int64_t Order = 0;  // the highest order is used; on a tie the first one met
};

// ---- Resources ----------------------------------------------------------------------------------

// The 2D camera of this frame (resource, inserted by build2D).
struct View2D {
  rl::Camera2D Camera{};  // the camera used this frame
  bool Active = false;    // a 2D camera was found this frame and 2D mode is open
};

// ---- Placement and drawing maths ----------------------------------------------------------------

// Where a world matrix puts something in the x-y plane.
struct Planar {
  rl::Vector2 position;  // (m12, m13)
  float angle;           // radians: the direction of the local x axis, atan2(m1, m0)
  rl::Vector2 scale;     // lengths of (m0, m1) and (m4, m5)
};
// The planar placement of a world matrix.
Planar planar(const rl::Matrix& m);
// Radians to the degrees handed to raylib (× 57.29578).
float degrees(float radians);

// Advances an animation by dt seconds and writes the current frame to `source`. Frames skipped in
// one update are skipped; a stall-proof fallback covers absurd rates. Nothing with no frames.
void stepAnimation(SpriteAnimation& anim, rl::Rectangle& source, float dt);

// The camera of a `Camera2d` at world matrix `m` on a screen of width × height.
rl::Camera2D camera2D(const Camera2d& cam, const rl::Matrix& m, int width, int height);

// What one sprite draw hands to raylib.
struct SpriteQuad {
  bool textured = false;   // DrawTexturePro when set, else DrawRectanglePro
  rl::Rectangle source{};  // texels, negated for flips (textured only)
  rl::Rectangle dest{};    // (p.x, p.y, w, h)
  rl::Vector2 origin{};    // anchor point inside dest, placed at (p.x, p.y)
  float rotation = 0;      // degrees
  rl::Color tint{};        // tint or fill
};
// The draw of `sprite` at `place` with `texture` (null: none).
SpriteQuad spriteQuad(const Sprite& sprite, const rl::Texture2D* texture, const Planar& place);
// Draws a prepared sprite quad.
void drawQuad(const SpriteQuad& quad, const rl::Texture2D* texture);

// What one text draw hands to raylib.
struct TextDraw {
  float fontSize = 0;      // (Size or 20) × vertical scale
  float spacing = 0;       // fontSize / 10
  rl::Vector2 position{};  // the entity's planar position
  rl::Vector2 origin{};    // half the measured size: the text is centred on its position
  float rotation = 0;      // degrees
  rl::Color color{};       // colour or white
};
// The draw of `text` at `place` with the default font.
TextDraw textDraw(const Text2d& text, const Planar& place);
// Draws prepared text with the default font.
void drawText(const Text2d& text, const TextDraw& draw);

// One entry of the frame's 2D draw list: references into the store, valid for one run only.
struct drawItem {
  float z = 0;                                    // the world translation's z (m14)
  const Sprite* sprite = nullptr;                 // set for a sprite entry
  const Text2d* text = nullptr;                   // set for a text entry
  const transform::GlobalTransform* g = nullptr;  // placement
  std::uint32_t seq = 0;                          // collection order, so an unstable sort stays stable
};
// Orders by z ascending, NaN first (NaNs equal), equal z in collection order (`seq`). Sorts in
// place without allocating.
void sortDrawItems(std::vector<drawItem>& items);

// ---- Set-up and systems -------------------------------------------------------------------------

// The 2D set-up of the render plugin's Build.
void build2D(korrin::App& app);
// Run condition of "render.DrawWorld2D": true while `View2D.Active` is set.
korrin::ConditionPtr camera2DActive();

// The frame's 2D draw list ("render.drawSprites" state): emptied after drawing, capacity kept.
using drawList = std::vector<drawItem>;
// What the 2D layer leaves out.
using visible2D = korrin::Without<Hidden>;

// "render.animateSprites" (PostUpdate): steps every animation by the frame delta.
void animateSprites(korrin::Query2Where<SpriteAnimation, Sprite>* anims, korrin::Res<korrin::Time>* time);
// "render.beginCamera2D": clears `View2D.Active`, picks the camera, opens 2D mode with it.
void beginCamera2D(korrin::Query2Where<Camera2d, transform::GlobalTransform>* cameras,
                   korrin::Res<View2D>* view);
// "render.drawSprites": every visible sprite and text, back to front by world z.
void drawSprites(korrin::Query2Where<Sprite, transform::GlobalTransform, visible2D>* sprites,
                 korrin::Query2Where<Text2d, transform::GlobalTransform, visible2D>* texts,
                 korrin::Res<asset::Assets<Texture>>* textures, korrin::Local<drawList>* list);
// "render.endCamera2D": closes 2D mode when it was opened.
void endCamera2D(korrin::Res<View2D>* view);

}  // namespace korrin::render
