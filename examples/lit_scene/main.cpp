// The renderer in one page: an application with the window, transform and render plugins; a
// camera, a sun, ambient light and two point lights; a floor, boxes with materials (lit, unlit,
// emissive) and a sphere drawn again by an outline pass. The third frame is saved next to the
// program (lit_scene.png).
//
//   lit_scene_example             runs until the window is closed
//   lit_scene_example --frames N  stops after N frames
#include <cmath>
#include <memory>

#include "examples/common/example.h"
#include "korrin/korrin.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;

// Start-up: meshes and materials go into their stores; entities get handles.
void setup(korrin::Commands* cmd, korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials) {
  auto& m = *meshes->Get();
  auto& mat = *materials->Get();
  auto floor = m.Add({render::NewMesh(example::Box(12, 0.1f, 12))});
  auto box = m.Add({render::NewMesh(example::Box(1, 1, 1))});
  auto sphere = m.Add(render::Sphere(0.6f));
  auto sand = mat.Add({{194, 178, 128, 255}, {}, false, {}});
  auto clay = mat.Add({{200, 90, 60, 255}, {}, false, {}});
  auto sign = mat.Add({{40, 200, 255, 255}, {}, true, {}});                      // unlit: its colour as is
  auto lamp = mat.Add({{255, 240, 200, 255}, {}, false, {230, 210, 160, 255}});  // never darker than this

  cmd->Spawn(render::Camera3d{}, transform::FromXYZ(0, 3, 8).LookingAt({0, 0.5f, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1},
             transform::FromXYZ(0, 0, 0).LookingAt({-0.4f, -1, -0.6f}, transform::Up));
  cmd->Spawn(render::PointLight{{255, 120, 40, 255}, 2, 4}, transform::FromXYZ(-2, 1, 1));
  cmd->Spawn(render::PointLight{{60, 120, 255, 255}, 2, 4}, transform::FromXYZ(2, 1, 1));

  cmd->Spawn(render::Mesh3d{floor}, render::MeshMaterial3d{sand}, transform::FromXYZ(0, -0.05f, 0));
  cmd->Spawn(render::Mesh3d{box}, render::MeshMaterial3d{clay}, transform::FromXYZ(-1.5f, 0.5f, 0));
  cmd->Spawn(render::Mesh3d{box}, render::MeshMaterial3d{sign}, transform::FromXYZ(0, 0.5f, -1.5f));
  cmd->Spawn(render::Mesh3d{box}, render::MeshMaterial3d{lamp}, transform::FromXYZ(1.5f, 0.5f, 0));

  // An outline: the sphere drawn again, inflated, with front faces culled, in flat black.
  auto outline = std::make_shared<render::Shader>();
  outline->Vertex =
      "in vec3 vertexPosition; in vec3 vertexNormal; uniform mat4 mvp; uniform float width;\n"
      "void main() { gl_Position = mvp * vec4(vertexPosition + vertexNormal * width, 1.0); }\n";
  outline->Fragment = "out vec4 finalColor; void main() { finalColor = vec4(0.0, 0.0, 0.0, 1.0); }\n";
  outline->Uniforms["width"] = {0.05f};
  cmd->Spawn(render::Mesh3d{sphere}, transform::FromXYZ(0, 0.6f, 1.5f),
             render::Passes{{{outline, true, {}}}});
}

}  // namespace

int main(int argc, char** argv) {
  const example::Options opt = example::Parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    korrin::window::Plugin window;
    window.Config.Title = "lit scene";
    app.AddPlugins(window, transform::Plugin{}, render::Plugin{});
    app.InsertResource(render::ClearColor{{135, 170, 200, 255}});
    app.AddSystems(korrin::Startup, korrin::Fn3<setup>());
    example::AddFrameCounter(app, opt.frames, EXAMPLE_SCREENSHOT);
  });
}
