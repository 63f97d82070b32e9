// Vehicles in one page: a four-wheeled car made of components (`RigidBody`, `Collider`, `Mass`,
// `Vehicle` with its wheels and a driven rear axle, `VehicleInput`, `VehicleState`) on a floor with
// a few crates to hit. Arrow keys or WASD drive it (Space brakes); with no key held it drives in a
// circle by itself. Its wheels are drawn where the simulation last put them, and the camera
// follows. The third frame and every 300th are saved next to the program (driving.png).
//
//   driving_example             runs until the window is closed
//   driving_example --frames N  stops after N frames
#include <cmath>
#include <memory>
#include <vector>

#include "examples/common/example.h"
#include "korrin/defaults/defaults.h"
#include "korrin/input/input.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
namespace physics = korrin::physics;
namespace input = korrin::input;

// Marks the car, and each drawn wheel with the index of the simulated wheel it shows.
struct Car {};
struct WheelView {
  int index = 0;
};
// Marks the camera that follows the car.
struct Chase {};

physics::Vehicle CarDescription() {
  std::vector<physics::Wheel> wheels(4);
  const rl::Vector3 at[4] = {
      {0.8f, -0.1f, 1.4f}, {-0.8f, -0.1f, 1.4f}, {0.8f, -0.1f, -1.4f}, {-0.8f, -0.1f, -1.4f}};
  for (int i = 0; i < 4; ++i) {
    wheels[i].Position = at[i];
    wheels[i].SuspensionMin = 0.3f;
    wheels[i].SuspensionMax = 0.5f;
    wheels[i].MaxSteer = i < 2 ? 0.6f : 0;  // the front pair steers
  }
  physics::Vehicle v;
  v.Wheels = std::make_shared<const std::vector<physics::Wheel>>(wheels);
  // The rear pair is driven.
  v.Differentials =
      std::make_shared<const std::vector<physics::Differential>>(std::vector<physics::Differential>{{2, 3}});
  return v;
}

void setup(korrin::Commands* cmd, korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials) {
  auto& m = *meshes->Get();
  auto& mat = *materials->Get();
  auto ground = m.Add({render::NewMesh(example::Box(80, 0.2f, 80))});
  auto body = m.Add({render::NewMesh(example::Box(1.8f, 0.6f, 4))});
  auto crate = m.Add({render::NewMesh(example::Box(1, 1, 1))});
  auto wheel = m.Add(render::Sphere(0.3f));
  auto sand = mat.Add({{194, 178, 128, 255}, {}, false, {}});
  auto paint = mat.Add({{30, 110, 190, 255}, {}, false, {}});
  auto wood = mat.Add({{150, 100, 60, 255}, {}, false, {}});
  auto rubber = mat.Add({{30, 30, 30, 255}, {}, false, {}});

  cmd->Spawn(render::Camera3d{}, Chase{}, transform::FromXYZ(0, 4, -9).LookingAt({0, 0, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1},
             transform::FromXYZ(0, 0, 0).LookingAt({-0.4f, -1, -0.6f}, transform::Up));
  cmd->Spawn(physics::Static, physics::Cuboid(80, 0.2f, 80), render::Mesh3d{ground},
             render::MeshMaterial3d{sand}, transform::FromXYZ(0, -0.1f, 0));
  for (int i = 0; i < 6; ++i) {
    const float a = static_cast<float>(i) * 1.047f;
    cmd->Spawn(physics::Dynamic, physics::Cuboid(1, 1, 1), render::Mesh3d{crate},
               render::MeshMaterial3d{wood}, transform::FromXYZ(9 * std::cos(a), 0.5f, 9 * std::sin(a) + 9));
  }
  cmd->Spawn(Car{}, physics::Dynamic, physics::Cuboid(1.8f, 0.6f, 4), physics::Mass{1500}, CarDescription(),
             physics::VehicleInput{}, physics::VehicleState{}, render::Mesh3d{body},
             render::MeshMaterial3d{paint}, transform::FromXYZ(0, 0.8f, 0));
  for (int i = 0; i < 4; ++i) {
    cmd->Spawn(WheelView{i}, render::Mesh3d{wheel}, render::MeshMaterial3d{rubber},
               transform::FromXYZ(0, -10, 0));
  }
}

// The keys, or a circle when none is held.
void drive(korrin::Res<input::ButtonInput<input::Key>>* keys,
           korrin::Query1Where<physics::VehicleInput, korrin::With<Car>>* cars) {
  const input::ButtonInput<input::Key>& k = *keys->Get();
  auto held = [&](input::Key a, input::Key b) { return k.Pressed(a) || k.Pressed(b); };
  physics::VehicleInput in;
  in.Forward = (held(rl::KEY_UP, rl::KEY_W) ? 1.0f : 0.0f) - (held(rl::KEY_DOWN, rl::KEY_S) ? 1.0f : 0.0f);
  in.Right = (held(rl::KEY_RIGHT, rl::KEY_D) ? 1.0f : 0.0f) - (held(rl::KEY_LEFT, rl::KEY_A) ? 1.0f : 0.0f);
  in.Brake = k.Pressed(rl::KEY_SPACE) ? 1.0f : 0.0f;
  if (k.pressed.empty()) in = {0.6f, 0.5f, 0, 0};
  cars->Each([&](korrin::Entity, physics::VehicleInput* v) { *v = in; });
}

// Puts each drawn wheel where its simulated wheel is, and the camera behind the car.
void present(korrin::Query2Where<physics::VehicleState, transform::Transform, korrin::With<Car>>* cars,
             korrin::Query2Where<WheelView, transform::Transform>* wheels,
             korrin::Query1Where<transform::Transform, korrin::With<Chase>>* cameras) {
  cars->Each([&](korrin::Entity, physics::VehicleState* state, transform::Transform* car) {
    const rl::Matrix carWorld = car->Matrix();
    wheels->Each([&](korrin::Entity, WheelView* view, transform::Transform* t) {
      if (view->index >= static_cast<int>(state->Wheels.size())) return;
      const rl::Matrix local = state->Wheels[view->index].Transform.Matrix();
      const rl::Vector3 at = rl::Vector3Transform({0, 0, 0}, rl::MatrixMultiply(local, carWorld));
      *t = transform::FromTranslation(at);
      t->Rotation = car->Rotation;
      t->Scale = {0.5f, 1, 1};  // a ball squashed along the axle reads as a tyre
    });
    const rl::Vector3 behind = rl::Vector3Transform({0, 3, -8}, carWorld);
    cameras->Each([&](korrin::Entity, transform::Transform* cam) {
      *cam = transform::FromTranslation(behind).LookingAt(car->Translation, transform::Up);
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  const example::Options opt = example::Parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    app.InsertResource(render::Shadows{2048, 20, 0, 0}, render::ClearColor{{150, 180, 205, 255}});
    korrin::defaults::Config cfg;
    cfg.Window.Title = "driving";
    app.AddPlugins(korrin::defaults::Plugins(cfg), physics::Plugin{});
    app.AddSystems(korrin::Startup, korrin::Fn3<setup>());
    app.AddSystems(korrin::Update, korrin::Fn2<drive>(), korrin::Fn3<present>());
    example::AddFrameCounter(app, opt.frames, EXAMPLE_SCREENSHOT);
  });
}
