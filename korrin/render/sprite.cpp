// Sprites, text and the 2D world camera: placement, animation stepping, the camera, the draw list.
#include "korrin/render/sprite.h"

#include <algorithm>
#include <cmath>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/frame.h"

namespace korrin::render {

namespace {

// An all-zero colour counts as unset.
bool isZero(rl::Color c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }
rl::Color orWhite(rl::Color c) { return isZero(c) ? rl::WHITE : c; }

}  // namespace

Planar planar(const rl::Matrix& m) {
  // For a matrix rotated 90° and scaled by 2, (m0, m1) is (0, 2): the angle is π/2 and the x scale
  // is 2.
  return {{m.m12, m.m13}, std::atan2(m.m1, m.m0), {std::hypot(m.m0, m.m1), std::hypot(m.m4, m.m5)}};
}

float degrees(float radians) { return radians * 57.29578f; }

void stepAnimation(SpriteAnimation& anim, rl::Rectangle& source, float dt) {
  if (anim.Frames.empty()) return;
  const auto count = static_cast<std::int64_t>(anim.Frames.size());
  const std::int64_t last = count - 1;
  // A frame index written from outside may be anything; every read below stays inside the list.
  std::int64_t frame = std::clamp<std::int64_t>(anim.frame, 0, last);
  // FPS 0 gives an infinite step, a negative FPS gives a negative step, and a NaN FPS gives NaN.
  // The check below treats all of these as paused.
  const float step = 1.0f / anim.FPS;
  // An infinite rate gives a zero step, which no amount of subtraction would ever use up.
  const bool playing = anim.FPS > 0 && std::isfinite(step) && step > 0;
  // A one-shot animation already on its last frame gathers no more time.
  if (playing && !(anim.Once && frame >= last)) {
    anim.elapsed += dt;
    // Step one frame at a time for up to one full cycle; any further whole steps (a huge rate or a
    // long frame) are counted at once so the frame never stalls in this loop.
    for (std::int64_t i = 0; i <= count && anim.elapsed >= step; ++i) {
      anim.elapsed -= step;
      if (frame < last) {
        ++frame;
      } else if (!anim.Once) {
        frame = 0;
      }
    }
    // For example, 4 frames at 1000 fps after a 1 s frame: the loop spends 5 steps, and the
    // remaining ~995 steps are applied here modulo 4.
    if (anim.elapsed >= step) {
      const double steps = std::floor(static_cast<double>(anim.elapsed) / step);
      anim.elapsed =
          static_cast<float>(std::fmod(static_cast<double>(anim.elapsed), static_cast<double>(step)));
      if (anim.Once) {
        frame = last;
      } else {
        frame = static_cast<std::int64_t>(
            std::fmod(static_cast<double>(frame) + steps, static_cast<double>(count)));
      }
    }
  }
  // The clamped index is written back, so an out-of-range value written from outside is corrected.
  anim.frame = static_cast<std::int32_t>(frame);
  source = anim.Frames[static_cast<std::size_t>(frame)];
}

rl::Camera2D camera2D(const Camera2d& cam, const rl::Matrix& m, int width, int height) {
  const Planar p = planar(m);
  // The offset is the screen centre, so the entity's position appears there. Its angle is
  // converted to degrees and negated for raylib.
  return {{static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f},
          p.position,
          -degrees(p.angle),
          cam.Zoom == 0 ? 1.0f : cam.Zoom};
}

SpriteQuad spriteQuad(const Sprite& sprite, const rl::Texture2D* texture, const Planar& place) {
  SpriteQuad q;
  q.tint = orWhite(sprite.Color);
  q.textured = texture != nullptr;
  rl::Rectangle src = sprite.Source;
  // A zero source selects the whole texture, but only when a texture is present.
  if (q.textured && src.width == 0 && src.height == 0) {
    src = {0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
  }
  rl::Vector2 base = sprite.Size;
  if (base.x == 0 && base.y == 0) base = q.textured ? rl::Vector2{src.width, src.height} : rl::Vector2{1, 1};
  const float w = base.x * place.scale.x, h = base.y * place.scale.y;
  q.dest = {place.position.x, place.position.y, w, h};
  // Anchor (0, 0) puts the origin at the quad's centre: for w = 32, that is 16. Anchor (-0.5,
  // -0.5) puts it at (0, 0), the top-left corner.
  q.origin = {(sprite.Anchor.x + 0.5f) * w, (sprite.Anchor.y + 0.5f) * h};
  q.rotation = degrees(place.angle);
  if (q.textured) {
    // A negative source extent makes DrawTexturePro mirror the texels; `dest` is unchanged.
    if (sprite.FlipX) src.width = -src.width;
    if (sprite.FlipY) src.height = -src.height;
    q.source = src;
  }
  return q;
}

void drawQuad(const SpriteQuad& quad, const rl::Texture2D* texture) {
  // A quad marked textured but given no texture falls back to a plain rectangle.
  if (quad.textured && texture != nullptr) {
    rl::DrawTexturePro(*texture, quad.source, quad.dest, quad.origin, quad.rotation, quad.tint);
  } else {
    rl::DrawRectanglePro(quad.dest, quad.origin, quad.rotation, quad.tint);
  }
}

TextDraw textDraw(const Text2d& text, const Planar& place) {
  TextDraw d;
  d.fontSize = (text.Size == 0 ? 20.0f : text.Size) * place.scale.y;
  d.spacing = d.fontSize / 10;
  // The text is measured with the same font, size and spacing used for drawing, so the origin
  // centres it exactly.
  const rl::Vector2 size = rl::MeasureTextEx(rl::GetFontDefault(), text.Text.c_str(), d.fontSize, d.spacing);
  d.position = place.position;
  d.origin = {size.x * 0.5f, size.y * 0.5f};
  d.rotation = degrees(place.angle);
  d.color = orWhite(text.Color);
  return d;
}

void drawText(const Text2d& text, const TextDraw& d) {
  rl::DrawTextPro(rl::GetFontDefault(), text.Text.c_str(), d.position, d.origin, d.rotation, d.fontSize,
                  d.spacing, d.color);
}

void sortDrawItems(std::vector<drawItem>& items) {
  // std::stable_sort takes a scratch buffer from the heap on every call; the collection order kept
  // in `seq` makes the order total, so the in-place sort gives the same result.
  std::sort(items.begin(), items.end(), [](const drawItem& a, const drawItem& b) {
    const bool an = std::isnan(a.z), bn = std::isnan(b.z);
    // A NaN z sorts before any number. Two NaNs fall through to `seq`, as equal z values do.
    if (an != bn) return an;
    if (!an && a.z != b.z) return a.z < b.z;
    return a.seq < b.seq;
  });
}

// ---- Systems ------------------------------------------------------------------------------------

void animateSprites(korrin::Query2Where<SpriteAnimation, Sprite>* anims, korrin::Res<korrin::Time>* time) {
  const float dt = time->Get()->DeltaSecs();
  anims->Each([dt](korrin::Entity, SpriteAnimation* a, Sprite* s) { stepAnimation(*a, s->Source, dt); });
}

void beginCamera2D(korrin::Query2Where<Camera2d, transform::GlobalTransform>* cameras,
                   korrin::Res<View2D>* view) {
  View2D* v = view->Get();
  v->Active = false;
  const Camera2d* best = nullptr;
  const transform::GlobalTransform* where = nullptr;
  cameras->Each([&](korrin::Entity, Camera2d* c, transform::GlobalTransform* g) {
    // The strict comparison keeps the first camera met when orders tie.
    if (best == nullptr || c->Order > best->Order) {
      best = c;
      where = g;
    }
  });
  // With no camera, 2D mode is never opened, `Active` stays false, and `endCamera2D` does nothing.
  if (best == nullptr) return;
  v->Camera = camera2D(*best, where->Matrix, rl::GetScreenWidth(), rl::GetScreenHeight());
  rl::BeginMode2D(v->Camera);
  v->Active = true;
}

void drawSprites(korrin::Query2Where<Sprite, transform::GlobalTransform, visible2D>* sprites,
                 korrin::Query2Where<Text2d, transform::GlobalTransform, visible2D>* texts,
                 korrin::Res<asset::Assets<Texture>>* textures, korrin::Local<drawList>* list) {
  drawList& items = *list->Get();
  items.clear();
  std::uint32_t seq = 0;
  sprites->Each([&](korrin::Entity, Sprite* s, transform::GlobalTransform* g) {
    // Sprites are numbered before texts, so at equal z a sprite is drawn first.
    items.push_back({g->Matrix.m14, s, nullptr, g, seq++});
  });
  texts->Each([&](korrin::Entity, Text2d* t, transform::GlobalTransform* g) {
    items.push_back({g->Matrix.m14, nullptr, t, g, seq++});
  });
  sortDrawItems(items);
  // Without a texture store, every sprite is drawn as a plain rectangle.
  asset::Assets<Texture>* store = textures->TryGet();
  for (const drawItem& item : items) {
    const Planar place = planar(item.g->Matrix);
    if (item.sprite != nullptr) {
      const Texture* tex = store != nullptr ? store->Get(item.sprite->Texture) : nullptr;
      const rl::Texture2D* raw = tex != nullptr ? &tex->Raw : nullptr;
      drawQuad(spriteQuad(*item.sprite, raw, place), raw);
    } else {
      drawText(*item.text, textDraw(*item.text, place));
    }
  }
  // The references die with this run; the storage stays for the next frame.
  items.clear();
}

void endCamera2D(korrin::Res<View2D>* view) {
  // Closes 2D mode only when `beginCamera2D` opened it this frame.
  if (view->Get()->Active) rl::EndMode2D();
}

// ---- Set-up -------------------------------------------------------------------------------------

korrin::ConditionPtr camera2DActive() {
  return korrin::Cond1([](korrin::Res<View2D>* view) {
    // The condition is false while the resource is absent.
    const View2D* v = view->TryGet();
    return v != nullptr && v->Active;
  });
}

void build2D(korrin::App& app) {
  app.InsertResource(View2D{});
  // Animation writes `Sprite::Source` before transforms are propagated.
  app.AddSystems(korrin::PostUpdate, korrin::Fn2<animateSprites>().Before(transform::Propagate));
  app.AddSystems(korrin::Render, korrin::Group(korrin::Fn2<beginCamera2D>().InSet(Begin2D),
                                               korrin::Fn4<drawSprites>().InSet(DrawWorld2D),
                                               korrin::Fn1<endCamera2D>().InSet(End2D)));
}

}  // namespace korrin::render
