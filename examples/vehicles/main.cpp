// Vehicles in play: the generated man beside the generated buggy on open ground. A scripted driver
// walks him to the buggy, gets in with E, switches the headlamps on with H, drives 20 m, steers
// right, brakes, gets out and waits until the buggy parks; each step prints one trace line
// ("entered", "distance", "exited", "parked"). A screenshot is saved while driving, one once parked
// and one from in front of the parked buggy, whose lamps stay on after the driver left.
//
//   vehicles_example --assets DIR [--out DIR] [--size WIDTHxHEIGHT] [--msaa on|off]
//
// The window is 960 x 540 with four samples per pixel unless --size and --msaa say otherwise: the
// suite checks the trace, not the picture, and draws a small window with one sample.
//
// Runs at a fixed frame delta of 1/60 s. Exits with status 1 when a step does not happen in time.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "character/character.h"
#include "examples/common/example.h"
#include "korrin/defaults/defaults.h"
#include "korrin/input/input.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "vehicle/plugin.h"
#include "world/world.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
namespace physics = korrin::physics;
namespace input = korrin::input;
using character::Anim;

struct Options {
  std::string assets = "assets";
  std::string out = ".";
  int width = 960, height = 540;  // the window's size
  bool msaa = true;               // four samples per pixel
};

// The clips the generated man carries that this run shows.
character::ClipTable clips() {
  return {{Anim::Idle, {.Name = "Breathing Idle"}},
          {Anim::Walk, {.Name = "Walking"}},
          {Anim::Run, {.Name = "Running"}},
          {Anim::Drive, {.Name = "Driving_Loop"}},
          {Anim::Fall, {.Name = "Traversal_Fall"}}};
}

struct Follow {};

// The scripted driver's progress (resource).
struct Run {
  std::string out;
  int phase = 0;       // 0 walk, 1 drive, 2 steer, 3 brake, 4 get out, 5 wait to park, 6 done
  bool front = false;  // the camera looks at the parked buggy's front
  int frame = 0;
  int since = 0;  // frames in the phase
  korrin::Entity car;
  rl::Vector3 start{};
  bool failed = false;
};

void setup(korrin::Commands* cmd, korrin::Res<character::Roster>* roster,
           korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials,
           korrin::asset::Loader<render::Model>* models, korrin::Res<korrin::asset::Settings>* settings,
           korrin::Res<Run>* run) {
  auto& m = *meshes->Get();
  auto& mat = *materials->Get();
  auto ground = m.Add({render::NewMesh(example::Box(300, 0.2f, 300))});
  auto sand = mat.Add({{196, 170, 128, 255}, {}, false, {}});
  cmd->Spawn(render::Camera3d{}, Follow{},
             transform::FromXYZ(0, 2.5f, -5).LookingAt({0, 1, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1},
             transform::FromXYZ(0, 0, 0).LookingAt({-0.4f, -1, 0.5f}, transform::Up));
  auto g = cmd->Spawn(physics::Static, physics::Cuboid(300, 0.2f, 300), render::Mesh3d{ground},
                      render::MeshMaterial3d{sand}, transform::FromXYZ(0, -0.1f, 0));
  g.Insert(physics::Material{1, 0});
  // Posts along the road, so the motion reads.
  auto post = m.Add({render::NewMesh(example::Box(0.3f, 1.5f, 0.3f))});
  auto paint = mat.Add({{180, 70, 50, 255}, {}, false, {}});
  for (int i = 0; i < 12; ++i)
    cmd->Spawn(render::Mesh3d{post}, render::MeshMaterial3d{paint},
               transform::FromXYZ(i % 2 == 0 ? 6.0f : -4.0f, 0.75f, static_cast<float>(i) * 6));

  const std::string root = settings->Get()->Root;
  auto kit = world::Load(root, "world/world.json");
  if (!kit) korrin::Fatalf("vehicles: {}", kit.error().Text());
  const world::Piece& buggy = kit->Pieces.at("buggy");
  auto body = models->MustLoad(buggy.Model);
  const std::map<std::string, world::Piece> pieces = kit->Pieces;
  vehicle::WheelModels wheels = [&](const std::string& piece) {
    return models->MustLoad(pieces.at(piece).Model);
  };
  vehicle::Look look = [](korrin::EntityCommands& e, korrin::asset::Handle<render::Model> h) {
    e.Insert(render::Model3d{h});
  };
  auto spawned = vehicle::Spawn(*cmd, "buggy", buggy.Vehicle, body, wheels, look, {1.9f, 0, 4}, {0, 0, 0, 1});
  if (!spawned) korrin::Fatalf("vehicles: {}", spawned.error().Text());
  roster->Get()->Spawn(*cmd, 0, {0, 0, 0}, korrin::C(character::Player{}));
  (void)run;
}

// The scripted driver: writes keys right after sampling, by phase.
void script(korrin::Res<Run>* r, korrin::Res<input::ButtonInput<input::Key>>* keys,
            korrin::Res<vehicle::Prompt>* prompt, korrin::Res<vehicle::Driving>* driving,
            korrin::Query3Where<vehicle::Drivable, physics::RigidBody, transform::Transform>* cars,
            korrin::Query1Where<physics::CharacterController, korrin::With<character::Player>>* players,
            korrin::Res<korrin::AppExit>* exit) {
  Run& run = *r->Get();
  input::ButtonInput<input::Key>& k = *keys->Get();
  k.Release(rl::KEY_E);
  k.Release(rl::KEY_H);
  ++run.frame;
  ++run.since;
  auto next = [&](int phase) {
    run.phase = phase;
    run.since = 0;
  };
  auto fail = [&](const char* what) {
    std::printf("vehicles: %s did not happen in time (frame %d)\n", what, run.frame);
    run.failed = true;
    exit->Get()->Requested = true;
  };
  const vehicle::Driving& d = *driving->Get();
  switch (run.phase) {
    case 0:  // walk forward until the buggy is offered, then get in
      if (run.frame < 30) return;
      k.Press(rl::KEY_W);
      if (prompt->Get()->Text == "Drive the buggy") {
        k.Release(rl::KEY_W);
        k.Press(rl::KEY_E);
        next(1);
      } else if (run.since > 600) {
        fail("walking to the buggy");
      }
      return;
    case 1:  // entered: drive 20 m
      if (run.since == 1) {
        if (!d.Active()) return fail("getting in");
        run.car = d.Vehicle;
        run.start = d.Pose.Translation;
        std::printf("entered: frame %d\n", run.frame);
        k.Press(rl::KEY_H);  // lamps forced on: they stay on after getting out
      }
      if (run.since < 20) return;  // a moment seated first
      k.Press(rl::KEY_W);
      if (rl::Vector3Distance(d.Pose.Translation, run.start) >= 20) {
        std::printf("distance: %.1f m at frame %d, %.1f m/s\n",
                    rl::Vector3Distance(d.Pose.Translation, run.start), run.frame, d.Speed);
        k.Press(rl::KEY_D);
        next(2);
      } else if (run.since > 900) {
        fail("driving 20 m");
      }
      return;
    case 2:  // steer right for a second; a screenshot on the way
      if (run.since == 30) {
        const std::string shot = run.out + "/vehicles_driving.png";
        rl::TakeScreenshot(shot.c_str());
        std::printf("screenshot: %s (speed %.1f m/s, gear %d)\n", shot.c_str(), d.Speed, d.Gear);
      }
      if (run.since >= 60) {
        k.Release(rl::KEY_D);
        k.Release(rl::KEY_W);
        k.Press(rl::KEY_S);
        std::printf("steered: heading %.2f rad\n", vehicle::yawOf(d.Pose.Rotation));
        next(3);
      }
      return;
    case 3:  // brake to a crawl
      if (std::fabs(d.Speed) < 1.0f) {
        k.Release(rl::KEY_S);
        k.Press(rl::KEY_E);
        next(4);
      } else if (run.since > 600) {
        fail("braking");
      }
      return;
    case 4:  // out
      if (run.since == 2) {
        auto [who, cc, standing] = players->Single();
        (void)who;
        (void)cc;
        if (d.Active() || !standing) return fail("getting out");
        std::printf("exited: frame %d\n", run.frame);
        next(5);
      }
      return;
    case 5:  // parked
      if (auto [dr, rb, tr, ok] = cars->Get(run.car); ok && *rb == physics::Static) {
        std::printf("parked: frame %d, %.1f s after getting out, %.1f m from the start\n", run.frame,
                    run.since / 60.0f, rl::Vector3Distance(tr->Translation, run.start));
        next(6);
      } else if (run.since > 300) {
        fail("parking");
      }
      return;
    default:
      if (run.since == 30) {
        const std::string shot = run.out + "/vehicles_parked.png";
        rl::TakeScreenshot(shot.c_str());
        std::printf("screenshot: %s\n", shot.c_str());
        run.front = true;
      }
      if (run.since == 40) {
        const std::string shot = run.out + "/vehicles_lamps.png";
        rl::TakeScreenshot(shot.c_str());
        auto [car, rb, tr, ok] = cars->Get(run.car);
        (void)rb;
        (void)tr;
        std::printf("screenshot: %s (lamps %s)\n", shot.c_str(), ok && car->Headlamps ? "on" : "off");
        exit->Get()->Requested = true;
      }
  }
}

// Chase camera behind the driven vehicle, or over the player's shoulder on foot.
void follow(korrin::Query2Where<transform::Transform, character::MotionSamples,
                                korrin::With<character::Player>>* players,
            korrin::Query1Where<transform::Transform, korrin::With<Follow>>* cameras,
            korrin::Res<korrin::FixedTime>* fixed, korrin::Res<character::View>* view,
            korrin::Res<vehicle::Driving>* driving, korrin::Res<Run>* run,
            korrin::Query1Where<transform::Transform, korrin::With<vehicle::Drivable>>* cars) {
  const vehicle::Driving& d = *driving->Get();
  rl::Vector3 target{}, eye{};
  if (auto [car, ok] = cars->Get(run->Get()->car); run->Get()->front && ok) {
    // In front of the buggy, a little to its left, looking back at its lamps.
    const rl::Vector3 f = rl::Vector3RotateByQuaternion({0, 0, 1}, car->Rotation);
    const rl::Vector3 side = rl::Vector3RotateByQuaternion({1, 0, 0}, car->Rotation);
    target = car->Translation + rl::Vector3{0, 0.7f, 0};
    eye = target + f * 5.0f + side * 1.5f + rl::Vector3{0, 0.8f, 0};
  } else if (d.Active()) {
    const rl::Vector3 f = rl::Vector3RotateByQuaternion({0, 0, 1}, d.Pose.Rotation);
    target = d.Pose.Translation + rl::Vector3{0, 1.2f, 0};
    eye = target - rl::Vector3{f.x, 0, f.z} * d.Camera + rl::Vector3{0, 1.4f, 0};
  } else {
    players->Each([&](korrin::Entity, transform::Transform* xf, character::MotionSamples* m) {
      const rl::Vector3 c = m->Position(xf->Translation, fixed->Get()->Overstep());
      target = {c.x, c.y + 0.3f, c.z};
      eye = {c.x - 1.5f, c.y + 1.3f, c.z - 4.5f};
    });
  }
  cameras->Each([&](korrin::Entity, transform::Transform* cam) {
    *cam = transform::FromTranslation(eye).LookingAt(target, transform::Up);
  });
  view->Get()->Forward = {0, 0, 1};
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--assets")) opt.assets = argv[i + 1];
    if (!std::strcmp(argv[i], "--out")) opt.out = argv[i + 1];
    if (!std::strcmp(argv[i], "--size") && (std::sscanf(argv[i + 1], "%dx%d", &opt.width, &opt.height) != 2 ||
                                            opt.width < 64 || opt.height < 64)) {
      std::fprintf(stderr, "vehicles: --size wants WIDTHxHEIGHT of at least 64x64, got %s\n", argv[i + 1]);
      return 2;
    }
    if (!std::strcmp(argv[i], "--msaa")) {
      if (std::strcmp(argv[i + 1], "on") != 0 && std::strcmp(argv[i + 1], "off") != 0) {
        std::fprintf(stderr, "vehicles: --msaa wants on or off, got %s\n", argv[i + 1]);
        return 2;
      }
      opt.msaa = !std::strcmp(argv[i + 1], "on");
    }
  }
  bool failed = false;
  const int rc = example::Run([&](korrin::App& app) {
    app.InsertResource(render::Shadows{2048, 30, 0, 0}, render::ClearColor{{150, 180, 205, 255}});
    korrin::defaults::Config cfg;
    cfg.Window.Title = "vehicles";
    cfg.Window.MSAA = opt.msaa;
    cfg.Window.Width = opt.width;
    cfg.Window.Height = opt.height;
    cfg.Window.TargetFPS = -1;
    cfg.AssetRoot = opt.assets;
    character::Plugin people;
    people.Models = {{"characters/man.glb", clips(), 1}};
    app.AddPlugins(korrin::defaults::Plugins(cfg), physics::Plugin{}, std::move(people), vehicle::Plugin{});
    Run run;
    run.out = opt.out;
    auto shared = std::make_shared<Run>(run);
    app.InsertResource(korrin::R(shared), input::Settings{.Manual = true});
    app.AddSystems(korrin::Startup, korrin::Fn7<setup>());
    app.AddSystems(korrin::PreUpdate, korrin::Fn7<script>().After(input::Sample));
    app.AddSystems(korrin::Update, korrin::Fn7<follow>().Before(character::Input));
    const auto dt = std::chrono::nanoseconds(16'666'667);
    app.SetRunner([dt, shared, &failed](korrin::App& a) {
      try {
        korrin::window::open(a.World.Resource<korrin::window::Window>()->cfg);
        while (!a.ShouldExit()) a.Tick(dt);
      } catch (...) {
        a.Cleanup();
        rl::CloseWindow();
        throw;
      }
      failed = shared->failed || shared->phase != 6;
      a.Cleanup();
      rl::CloseWindow();
    });
  });
  return rc != 0 ? rc : (failed ? 1 : 0);
}
