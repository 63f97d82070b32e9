// Sprites and text in one page: an application with the window, transform and render plugins; a
// 2D camera; plain quads stacked by depth; a four-frame sprite sheet made in memory and played at
// 8 frames per second, once as drawn and once mirrored; a spinning quad anchored at its corner;
// and a caption. The third frame is saved next to the program (sprites.png).
//
//   sprites_example             runs until the window is closed
//   sprites_example --frames N  stops after N frames

#include "examples/common/example.h"
#include "korrin/korrin.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;

// A strip of four 16 × 16 frames: a bar that climbs from the bottom, one step per frame.
rl::Image Sheet() {
  rl::Image img = rl::GenImageColor(64, 16, rl::BLANK);
  for (int f = 0; f < 4; ++f) {
    for (int y = 16 - 4 * (f + 1); y < 16; ++y) {
      for (int x = f * 16 + 2; x < f * 16 + 10; ++x) {
        const rl::Color c{255, static_cast<unsigned char>(80 + 50 * f), 40, 255};
        std::memcpy(&img.data[static_cast<std::size_t>(y * 64 + x) * 4], &c, 4);
      }
    }
  }
  return img;
}

// A spinning marker (component).
struct Spin {
  float speed = 0;  // radians per second
};

// Start-up: the sheet goes into the texture store; entities get its handle.
void setup(korrin::Commands* cmd, korrin::Res<korrin::asset::Assets<render::Texture>>* textures) {
  auto sheet = textures->Get()->Add({rl::LoadTextureFromImage(Sheet())});

  // The view: world (0, 0) at the screen centre, everything drawn twice as large.
  cmd->Spawn(render::Camera2d{.Zoom = 2, .Order = 0}, transform::FromXYZ(0, 0, 0));

  // Three quads: z decides what covers what, not the order they were made in.
  cmd->Spawn(render::Sprite{.Color = {230, 41, 55, 255}, .Size = {60, 60}}, transform::FromXYZ(-150, -40, 3));
  cmd->Spawn(render::Sprite{.Color = {0, 121, 241, 255}, .Size = {60, 60}}, transform::FromXYZ(-130, -20, 1));
  cmd->Spawn(render::Sprite{.Color = {0, 228, 48, 255}, .Size = {60, 60}}, transform::FromXYZ(-110, 0, 2));

  // The sheet played at 8 frames per second, as drawn and mirrored.
  render::SpriteAnimation play;
  play.Frames = {{0, 0, 16, 16}, {16, 0, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 16}};
  play.FPS = 8;
  cmd->Spawn(render::Sprite{.Texture = sheet, .Size = {48, 48}}, play, transform::FromXYZ(0, -20, 0));
  cmd->Spawn(render::Sprite{.Texture = sheet, .Size = {48, 48}, .FlipX = true}, play,
             transform::FromXYZ(60, -20, 0));

  // Anchored at its top-left corner, so it turns about that corner.
  cmd->Spawn(render::Sprite{.Color = {253, 249, 0, 255}, .Size = {40, 10}, .Anchor = {-0.5f, -0.5f}}, Spin{2},
             transform::FromXYZ(140, -20, 0));

  cmd->Spawn(render::Text2d{.Text = "sprites", .Size = 24, .Color = {}}, transform::FromXYZ(0, 60, 5));
}

// Turns every spinning entity about the z axis.
void spin(korrin::Query2Where<Spin, transform::Transform>* spinners, korrin::Res<korrin::Time>* time) {
  const float dt = time->Get()->DeltaSecs();
  spinners->Each([dt](korrin::Entity, Spin* s, transform::Transform* t) {
    t->Rotation =
        rl::QuaternionMultiply(rl::QuaternionFromAxisAngle({0, 0, 1}, s->speed * dt),
                               rl::QuaternionIsZero(t->Rotation) ? rl::QuaternionIdentity() : t->Rotation);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const example::Options opt = example::Parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    korrin::window::Plugin window;
    window.Config.Title = "sprites";
    app.AddPlugins(window, transform::Plugin{}, render::Plugin{});
    app.AddSystems(korrin::Startup, korrin::Fn2<setup>());
    app.AddSystems(korrin::Update, korrin::Fn2<spin>());
    example::AddFrameCounter(app, opt.frames, EXAMPLE_SCREENSHOT);
  });
}
