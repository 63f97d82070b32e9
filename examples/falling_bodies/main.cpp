// The physics plugin in one page: the default plugins plus `physics.Plugin`; a static floor and a
// column of boxes and balls that fall, collide and settle. Each body is an entity with a
// `RigidBody`, a `Collider` and a transform, drawn by the renderer from the same transform.
// Collision starts are counted in the diagnostics panel. The last frame is saved next to the
// program (falling_bodies.png) on the third frame and every 300th.
//
//   falling_bodies_example             runs until the window is closed
//   falling_bodies_example --frames N  stops after N frames
#include <string>

#include "examples/common/example.h"
#include "korrin/defaults/defaults.h"
#include "korrin/diag/diag.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
namespace physics = korrin::physics;

void setup(korrin::Commands* cmd, korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials) {
  auto& m = *meshes->Get();
  auto& mat = *materials->Get();
  auto floorMesh = m.Add({render::NewMesh(example::Box(12, 0.2f, 12))});
  auto boxMesh = m.Add({render::NewMesh(example::Box(0.8f, 0.8f, 0.8f))});
  auto ballMesh = m.Add(render::Sphere(0.4f));
  auto sand = mat.Add({{194, 178, 128, 255}, {}, false, {}});
  auto clay = mat.Add({{200, 90, 60, 255}, {}, false, {}});
  auto teal = mat.Add({{40, 160, 150, 255}, {}, false, {}});

  cmd->Spawn(render::Camera3d{}, transform::FromXYZ(0, 4, 10).LookingAt({0, 1.5f, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1},
             transform::FromXYZ(0, 0, 0).LookingAt({-0.4f, -1, -0.6f}, transform::Up));
  cmd->Spawn(physics::Static, physics::Cuboid(12, 0.2f, 12), render::Mesh3d{floorMesh},
             render::MeshMaterial3d{sand}, transform::FromXYZ(0, -0.1f, 0));
  for (int i = 0; i < 8; ++i) {
    // A slight sideways offset per level, so the column topples instead of balancing.
    const float x = 0.15f * static_cast<float>(i % 3) - 0.15f;
    const float y = 1 + 1.1f * static_cast<float>(i);
    if (i % 2 == 0) {
      cmd->Spawn(physics::Dynamic, physics::Cuboid(0.8f, 0.8f, 0.8f), physics::Material{0.6f, 0.1f},
                 render::Mesh3d{boxMesh}, render::MeshMaterial3d{clay}, transform::FromXYZ(x, y, 0));
    } else {
      physics::Collider ball;
      ball.kind = physics::shapeSphere;
      ball.size = {0.4f, 0, 0};
      cmd->Spawn(physics::Dynamic, ball, physics::Material{0.4f, 0.5f}, render::Mesh3d{ballMesh},
                 render::MeshMaterial3d{teal}, transform::FromXYZ(x, y, 0));
    }
  }
}

// Counts collision starts into a statistic of the diagnostics panel.
void countHits(korrin::EventReader<physics::CollisionStarted>* hits, korrin::Res<korrin::diag::Stats>* stats,
               korrin::Local<int>* total) {
  for (const physics::CollisionStarted& h : hits->Read()) {
    (void)h;
    ++*total->Get();
  }
  stats->Get()->Set("hits", std::to_string(*total->Get()));
}

}  // namespace

int main(int argc, char** argv) {
  const example::Options opt = example::Parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    // Shadows are off unless the game sets them: a 2048-texel map over a 20 m square.
    app.InsertResource(korrin::diag::Overlay{true}, render::Shadows{2048, 10, 0, 0});
    korrin::defaults::Config cfg;
    cfg.Window.Title = "falling bodies";
    app.AddPlugins(korrin::defaults::Plugins(cfg), physics::Plugin{});
    app.AddSystems(korrin::Startup, korrin::Fn3<setup>());
    app.AddSystems(korrin::Update, korrin::Fn3<countHits>());
    example::AddFrameCounter(app, opt.frames, EXAMPLE_SCREENSHOT);
  });
}
