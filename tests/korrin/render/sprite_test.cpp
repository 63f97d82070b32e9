// The 2D layer's maths without a display: planar placement, animation stepping, the 2D camera,
// sprite quads, text placement and the draw order.
#include "korrin/render/sprite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "korrin/korrin.h"
#include "korrin/platform/core.h"

namespace {

using namespace korrin::render;
namespace tf = korrin::transform;

constexpr float kEps = 1e-4f;

// Builds a world matrix moved to (x, y, z), turned about the z axis by angleDeg, and scaled by sx
// and sy with z scale left at 1. This gives planar() and camera2D() a known pose to take apart.
rl::Matrix Placed(float x, float y, float z, float angleDeg, float sx, float sy) {
  tf::Transform t = tf::FromXYZ(x, y, z);
  t.Rotation = rl::QuaternionFromAxisAngle({0, 0, 1}, tf::Deg(angleDeg));
  t.Scale = {sx, sy, 1};
  return t.Matrix();
}

// Each case's matrix must split back into the position it was built from (z dropped), its angle
// and its two scales. The last case checks that scale and turn come apart cleanly when they are
// combined.
TEST(Planar, PositionAngleAndScaleComeFromTheWorldMatrix) {
  struct Case {
    const char* what;
    rl::Matrix m;
    rl::Vector2 pos;
    float angleDeg;
    rl::Vector2 scale;
  };
  const Case cases[] = {
      {"identity", rl::MatrixIdentity(), {0, 0}, 0, {1, 1}},
      {"moved, z ignored", Placed(3, -4, 9, 0, 1, 1), {3, -4}, 0, {1, 1}},
      {"turned a quarter", Placed(0, 0, 0, 90, 1, 1), {0, 0}, 90, {1, 1}},
      {"scaled 40 by 10 and turned", Placed(1, 2, 0, 30, 40, 10), {1, 2}, 30, {40, 10}},
  };
  for (const Case& c : cases) {
    Planar p = planar(c.m);
    EXPECT_NEAR(p.position.x, c.pos.x, kEps) << c.what;
    EXPECT_NEAR(p.position.y, c.pos.y, kEps) << c.what;
    // The Planar angle is converted with degrees() before comparing. SpriteQuad below shows the
    // same field taking radians, since π/2 becomes 90.
    EXPECT_NEAR(degrees(p.angle), c.angleDeg, 1e-3) << c.what;
    EXPECT_NEAR(p.scale.x, c.scale.x, kEps) << c.what;
    EXPECT_NEAR(p.scale.y, c.scale.y, kEps) << c.what;
  }
}

// Four 16 × 16 cells side by side in one strip, with cell i at x = 16·i. So a frame index n shows
// as src.x = 16·n.
SpriteAnimation FourFrames(float fps, bool once = false) {
  SpriteAnimation a;
  for (int i = 0; i < 4; ++i) a.Frames.push_back({static_cast<float>(i * 16), 0, 16, 16});
  a.FPS = fps;
  a.Once = once;
  return a;
}

// At 10 fps a frame lasts 0.1 s. Each step below adds that plus 1e-6, so float rounding cannot
// leave elapsed just short of a frame. After frame 3 the index wraps to 0.
TEST(SpriteAnimation, AdvancesOneFramePerStepAndWraps) {
  SpriteAnimation a = FourFrames(10);
  rl::Rectangle src{};
  const int want[] = {1, 2, 3, 0, 1};
  for (int w : want) {
    stepAnimation(a, src, 0.1f + 1e-6f);
    EXPECT_EQ(a.frame, w);
    EXPECT_EQ(src.x, w * 16.0f);
  }
}

// At 10 fps, 0.25 s holds two whole frames (0.2 s), so the frame goes 0 → 2. The leftover 0.05 s
// stays in elapsed for the next step.
TEST(SpriteAnimation, LongFrameSkipsFramesAndCarriesTheRest) {
  SpriteAnimation a = FourFrames(10);
  rl::Rectangle src{};
  stepAnimation(a, src, 0.25f);
  EXPECT_EQ(a.frame, 2);
  EXPECT_NEAR(a.elapsed, 0.05f, 1e-5f);
  EXPECT_EQ(src.x, 32.0f);
}

// Ten steps of 0.15 s would pass the end of four frames several times. With Once the frame stops
// at 3 (src.x 48). A further second of stepping then changes neither the frame nor elapsed.
TEST(SpriteAnimation, OnceStopsOnTheLastFrame) {
  SpriteAnimation a = FourFrames(10, true);
  rl::Rectangle src{};
  for (int i = 0; i < 10; ++i) stepAnimation(a, src, 0.15f);
  EXPECT_EQ(a.frame, 3);
  EXPECT_EQ(src.x, 48.0f);
  float held = a.elapsed;
  stepAnimation(a, src, 1.0f);
  EXPECT_EQ(a.frame, 3);
  EXPECT_EQ(a.elapsed, held);  // nothing gathers once stopped
}

// A zero, negative or NaN rate never advances the frame. The step still writes the current frame's
// cell into src, so frame 2 gives x 32.
TEST(SpriteAnimation, HeldRatesStillWriteTheFrame) {
  struct Case {
    const char* what;
    float fps;
  };
  const Case cases[] = {{"zero", 0}, {"negative", -5}, {"NaN", std::numeric_limits<float>::quiet_NaN()}};
  for (const Case& c : cases) {
    SpriteAnimation a = FourFrames(c.fps);
    a.frame = 2;
    rl::Rectangle src{};
    stepAnimation(a, src, 1.0f);
    EXPECT_EQ(a.frame, 2) << c.what;
    EXPECT_EQ(src.x, 32.0f) << c.what;
  }
}

// With an empty frame list the step writes nothing, so src keeps the values it came in with.
TEST(SpriteAnimation, EmptyFramesLeaveTheSpriteAlone) {
  SpriteAnimation a;
  a.FPS = 10;
  rl::Rectangle src{1, 2, 3, 4};
  stepAnimation(a, src, 1.0f);
  EXPECT_EQ(src.x, 1);
  EXPECT_EQ(src.width, 3);
}

// Frame 3 is out of range once the list shrinks to two entries, so it is pulled back to the last
// index, 1 (x 16). FPS 0 keeps the step itself from advancing.
TEST(SpriteAnimation, ShortenedFramesClampTheFrame) {
  SpriteAnimation a = FourFrames(0);
  a.frame = 3;
  a.Frames.resize(2);
  rl::Rectangle src{};
  stepAnimation(a, src, 0.01f);
  EXPECT_EQ(a.frame, 1);
  EXPECT_EQ(src.x, 16.0f);
}

// A rate so high that stepping frame by frame would take ages (or, at infinity, forever) must
// still return at once with a frame inside the list.
TEST(SpriteAnimation, AbsurdRatesDoNotStallTheFrame) {
  struct Case {
    const char* what;
    float fps;
    std::int32_t startFrame;
  };
  const Case cases[] = {{"a billion frames per second", 1e9f, 0},
                        {"infinite", std::numeric_limits<float>::infinity(), 1},
                        {"frame index from outside", 10, -7}};
  for (const Case& c : cases) {
    SpriteAnimation a = FourFrames(c.fps);
    a.frame = c.startFrame;
    rl::Rectangle src{};
    // Whatever the rate or starting index (even -7), the frame after one step must be a valid
    // index 0..3, and src must show that same cell.
    stepAnimation(a, src, 0.25f);
    EXPECT_GE(a.frame, 0) << c.what;
    EXPECT_LE(a.frame, 3) << c.what;
    EXPECT_EQ(src.x, a.frame * 16.0f) << c.what;
  }
}

// A 320 × 200 screen gives an offset of half its size, (160, 100), so the entity's position lands
// at the screen centre. The camera's rotation is the entity's 30° negated.
TEST(Camera2D, CentresTheEntityAndTurnsAgainstIt) {
  rl::Camera2D c = camera2D(Camera2d{}, Placed(5, 6, 0, 30, 2, 2), 320, 200);
  EXPECT_EQ(c.offset.x, 160);
  EXPECT_EQ(c.offset.y, 100);
  EXPECT_NEAR(c.target.x, 5, kEps);
  EXPECT_NEAR(c.target.y, 6, kEps);
  EXPECT_NEAR(c.rotation, -30, 1e-3);
  EXPECT_EQ(c.zoom, 1);  // zero zoom means 1; the entity's scale is not used
  // A nonzero Zoom passes straight through.
  EXPECT_EQ(camera2D(Camera2d{.Zoom = 3}, rl::MatrixIdentity(), 10, 10).zoom, 3);
}

TEST(SpriteQuad, SizeAnchorFlipAndTint) {
  // A texture 64 wide and 32 high. The textured cases take their default size and source from
  // these two numbers.
  const rl::Texture2D tex{7, 64, 32, 1, 7};
  struct Case {
    const char* what;
    Sprite sprite;
    bool textured;
    Planar place;
    rl::Rectangle dest;
    rl::Vector2 origin;
    rl::Rectangle source;
    rl::Color tint;
  };
  // At (10, 20), unturned, unit scale. Sizes in these cases come from the Sprite alone.
  const Planar unit{{10, 20}, 0, {1, 1}};
  // The origin is the size times (0.5 + anchor). Anchor 0 on 40 × 10 gives (20, 5), anchor -0.5
  // gives (0, 0), and anchor 0.5 on 8 × 4 gives (8, 4). A textured 64 × 32 at scale 2 × 3 becomes
  // 128 × 96. A set Source of 16 × 8 sizes the quad, and the flips negate only the source's width
  // and height.
  const Case cases[] = {
      {"no texture: 1 by 1 times the scale, centred, white",
       Sprite{},
       false,
       {{10, 20}, 0, {40, 10}},
       {10, 20, 40, 10},
       {20, 5},
       {},
       rl::WHITE},
      {"texture: the whole texture at its size times the scale",
       Sprite{},
       true,
       {{0, 0}, 0, {2, 3}},
       {0, 0, 128, 96},
       {64, 48},
       {0, 0, 64, 32},
       rl::WHITE},
      {"top-left anchor puts the corner on the position",
       Sprite{.Color = rl::RED, .Size = {8, 4}, .Anchor = {-0.5f, -0.5f}},
       true,
       unit,
       {10, 20, 8, 4},
       {0, 0},
       {0, 0, 64, 32},
       rl::RED},
      {"bottom-right anchor",
       Sprite{.Size = {8, 4}, .Anchor = {0.5f, 0.5f}},
       false,
       unit,
       {10, 20, 8, 4},
       {8, 4},
       {},
       rl::WHITE},
      {"flips negate the source, not the quad",
       Sprite{.Source = {16, 0, 16, 8}, .FlipX = true, .FlipY = true},
       true,
       unit,
       {10, 20, 16, 8},
       {8, 4},
       {16, 0, -16, -8},
       rl::WHITE},
  };
  for (const Case& c : cases) {
    // A null texture pointer means the sprite is drawn as a plain coloured quad.
    SpriteQuad q = spriteQuad(c.sprite, c.textured ? &tex : nullptr, c.place);
    EXPECT_EQ(q.textured, c.textured) << c.what;
    EXPECT_FLOAT_EQ(q.dest.x, c.dest.x) << c.what;
    EXPECT_FLOAT_EQ(q.dest.y, c.dest.y) << c.what;
    EXPECT_FLOAT_EQ(q.dest.width, c.dest.width) << c.what;
    EXPECT_FLOAT_EQ(q.dest.height, c.dest.height) << c.what;
    EXPECT_FLOAT_EQ(q.origin.x, c.origin.x) << c.what;
    EXPECT_FLOAT_EQ(q.origin.y, c.origin.y) << c.what;
    // The source rectangle is only compared when a texture is drawn.
    if (c.textured) {
      EXPECT_EQ(q.source.x, c.source.x) << c.what;
      EXPECT_EQ(q.source.width, c.source.width) << c.what;
      EXPECT_EQ(q.source.height, c.source.height) << c.what;
    }
    EXPECT_TRUE(rl::ColorIsEqual(q.tint, c.tint)) << c.what;
  }
  SpriteQuad turned = spriteQuad(Sprite{}, nullptr, {{0, 0}, rl::PI / 2, {1, 1}});
  EXPECT_NEAR(turned.rotation, 90, 1e-3);
}

// With no Size and scale (1, 1.5) the font comes out at 30 with spacing 3. The origin is half the
// measured text, so the position marks the text's centre.
TEST(TextDraw, DefaultSizeScaledCentredWhite) {
  Text2d t{.Text = "Hello"};
  TextDraw d = textDraw(t, {{4, 5}, 0, {1, 1.5f}});
  EXPECT_FLOAT_EQ(d.fontSize, 30);
  EXPECT_FLOAT_EQ(d.spacing, 3);
  rl::Vector2 size = rl::MeasureTextEx(rl::GetFontDefault(), "Hello", 30, 3);
  EXPECT_GT(size.x, 0);
  EXPECT_FLOAT_EQ(d.origin.x, size.x / 2);
  EXPECT_FLOAT_EQ(d.origin.y, size.y / 2);
  EXPECT_EQ(d.position.x, 4);
  EXPECT_TRUE(rl::ColorIsEqual(d.color, rl::WHITE));
  EXPECT_TRUE(rl::ColorIsEqual(textDraw(Text2d{.Text = "x", .Color = rl::RED}, {}).color, rl::RED));
}

// The sort ascends in z, so higher z is drawn later and lies on top. NaN keys go before
// everything, and equal keys keep collection order: sprites 1 and 2 and then text 4 at z 1, with
// the z 2 sprite last.
TEST(DrawOrder, BackToFrontStableWithNaNFirst) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Sprite s[4];
  Text2d t[2];
  // Collection order: sprites (z 2, 1, 1, NaN), then texts (z 1, NaN).
  std::vector<drawItem> items = {
      {2, &s[0], nullptr, nullptr, 0},   {1, &s[1], nullptr, nullptr, 1}, {1, &s[2], nullptr, nullptr, 2},
      {nan, &s[3], nullptr, nullptr, 3}, {1, nullptr, &t[0], nullptr, 4}, {nan, nullptr, &t[1], nullptr, 5},
  };
  sortDrawItems(items);
  std::vector<std::uint32_t> order;
  for (const drawItem& i : items) order.push_back(i.seq);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 5, 1, 2, 4, 0}));
}

// The 2D set-up in an application without a window: camera choice and animation each frame.
class Layer2D : public testing::Test {
 protected:
  void SetUp() override {
    app.AddPlugins(tf::Plugin{});
    build2D(app);
  }
  // Turns the given seconds into the app's Duration and runs one tick, so the systems see exactly
  // that much elapsed time.
  void Step(double secs) {
    app.Tick(std::chrono::duration_cast<korrin::Duration>(std::chrono::duration<double>(secs)));
  }
  // The resource the 2D set-up fills on each tick from the chosen camera.
  const View2D& View() { return *app.World.Resource<View2D>(); }

  korrin::App app;
};

// The highest Order wins. Of two cameras at Order 2, the one spawned first is chosen (target x 1,
// not 2). A later Order 3 camera takes over, while an Order 1 camera changes nothing.
TEST_F(Layer2D, CameraWithTheHighestOrderWinsAndTiesGoToTheFirst) {
  Step(0.01);
  EXPECT_FALSE(View().Active);  // no camera yet

  app.World.SpawnWith(Camera2d{.Order = 2}, tf::FromXYZ(1, 0, 0));
  app.World.SpawnWith(Camera2d{.Order = 2}, tf::FromXYZ(2, 0, 0));
  Step(0.01);
  EXPECT_TRUE(View().Active);
  EXPECT_EQ(View().Camera.target.x, 1);

  app.World.SpawnWith(Camera2d{.Order = 3}, tf::FromXYZ(3, 0, 0));
  app.World.SpawnWith(Camera2d{.Order = 1}, tf::FromXYZ(4, 0, 0));
  Step(0.01);
  EXPECT_EQ(View().Camera.target.x, 3);
}

// One 0.25 s tick at 10 fps moves the animation to frame 2. It also writes that cell into the
// entity's Sprite Source (x 32), matching a direct stepAnimation call.
TEST_F(Layer2D, AnimationsAdvanceWithTheFrameClock) {
  korrin::Entity e = app.World.SpawnWith(Sprite{}, FourFrames(10), tf::FromXYZ(0, 0, 0));
  Step(0.25);
  EXPECT_EQ(app.World.Get<SpriteAnimation>(e).frame, 2);
  EXPECT_EQ(app.World.Get<Sprite>(e).Source.x, 32.0f);
}

}  // namespace
