// The default plugin group in one page: one call adds the window, asset, input, transform, render,
// audio and diagnostics plugins; the program then adds its own scene on top. Here: a lit sphere,
// debug lines along the axes, a 2D camera with a sprite and a caption, and the diagnostics panel
// shown from the start (F3 hides and shows it). The third frame is saved next to the program
// (default_plugins.png).
//
//   default_plugins_example             runs until the window is closed
//   default_plugins_example --frames N  stops after N frames
#include "examples/common/example.h"
#include "korrin/defaults/defaults.h"
#include "korrin/diag/diag.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
namespace diag = korrin::diag;

void setup(korrin::Commands* cmd, korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials) {
  auto ball = meshes->Get()->Add(render::Sphere(1));
  auto clay = materials->Get()->Add({{200, 90, 60, 255}, {}, false, {}});
  cmd->Spawn(render::Camera3d{}, transform::FromXYZ(0, 2, 6).LookingAt({0, 0, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1},
             transform::FromXYZ(0, 0, 0).LookingAt({-0.4f, -1, -0.6f}, transform::Up));
  cmd->Spawn(render::Mesh3d{ball}, render::MeshMaterial3d{clay}, transform::FromXYZ(0, 0, 0));

  // The 2D world: its camera centres the screen on the origin; y grows downwards.
  cmd->Spawn(render::Camera2d{}, transform::FromXYZ(0, 0, 0));
  cmd->Spawn(render::Sprite{{}, {40, 120, 200, 255}, {220, 36}, {}, {}, false, false},
             transform::FromXYZ(-440, 300, 0));
  cmd->Spawn(render::Text2d{"korrin defaults", 24, {255, 255, 255, 255}}, transform::FromXYZ(-440, 300, 1));
}

// Debug lines belong to the frame that adds them: draw the axes again every frame.
void axes(korrin::Res<diag::gizmoBuffer>* gizmos) {
  diag::gizmoBuffer& g = *gizmos->Get();
  g.Line3({0, 0, 0}, {2, 0, 0}, rl::RED);
  g.Line3({0, 0, 0}, {0, 2, 0}, rl::GREEN);
  g.Line3({0, 0, 0}, {0, 0, 2}, rl::BLUE);
}

}  // namespace

int main(int argc, char** argv) {
  const example::Options opt = example::Parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    // Present before the group: the diagnostics plugin keeps it, so the panel shows from the start.
    app.InsertResource(diag::Overlay{true});
    korrin::defaults::Config cfg;
    cfg.Window.Title = "default plugins";
    cfg.Window.KeepEscape = true;
    app.AddPlugins(korrin::defaults::Plugins(cfg));
    app.AddSystems(korrin::Startup, korrin::Fn3<setup>());
    app.AddSystems(korrin::Update, korrin::Fn1<axes>());
    example::AddFrameCounter(app, opt.frames, EXAMPLE_SCREENSHOT);
  });
}
