// A night scene through the game's lit program: a parked vehicle with its lamps forced on lights
// the ground ahead of it and leaves the ground behind it dark; its lenses glow.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../korrin/render/gl_scene.h"
#include "character/entity.h"
#include "character/roster.h"
#include "korrin/input/input.h"
#include "korrin/physics/physics.h"
#include "shading/shading.h"
#include "vehicle/plugin.h"

namespace {

using namespace render_test;
namespace render = korrin::render;
namespace tf = korrin::transform;

render::Mesh Floor() {
  render::MeshData d;
  const float h = 60;
  d.Positions = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
  d.Normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  d.Texcoords = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  d.Indices = {0, 1, 2, 0, 2, 3};
  return render::Mesh{render::NewMesh(d)};
}

// A small car: two lamps derived from its chassis at its front (+z).
vehicle::Spec Car() {
  vehicle::Spec s;
  s.Handling = "buggy";
  s.Chassis.push_back({{0, 0.85f, 0.1f}, {1.8f, 0.7f, 3.9f}, {}});
  for (float z : {1.25f, -1.15f})
    for (bool left : {true, false})
      s.Wheels.push_back(
          {"wheel", {left ? 0.92f : -0.92f, 0.38f, z}, 0.38f, 0.28f, left, z > 0, z < 0, z < 0});
  vehicle::SeatSpec seat;
  seat.At = {0.3f, 0.72f, -0.2f};
  seat.Pose = "drive";
  s.Seats.push_back(seat);
  return s;
}

// Mean brightness of a 9×9 block around the screen point of a world position.
int Probe(const rl::Image& img, const rl::Camera& cam, rl::Vector3 at) {
  const rl::Vector2 p = rl::GetWorldToScreenEx(at, cam, kW, kH);
  if (p.x < 4 || p.y < 4 || p.x > kW - 5 || p.y > kH - 5) {
    ADD_FAILURE() << "probe off screen at (" << p.x << ", " << p.y << ")";
    return 0;
  }
  int sum = 0;
  for (int y = int(p.y) - 4; y <= int(p.y) + 4; ++y)
    for (int x = int(p.x) - 4; x <= int(p.x) + 4; ++x) sum += Brightness(rl::GetImageColor(img, x, y));
  return sum / 81;
}

// A dark floor at night, one camera from `eye` at `look`, and one parked car at the origin facing
// +z whose lamps are forced on.
class NightLamps : public GlScene {
 protected:
  void Scene(rl::Vector3 eye, rl::Vector3 look) {
    shading::Plugin p;
    p.Softness = 0.05f;
    p.MidBand = 0.6f;
    app->AddPlugins(p, korrin::physics::Plugin{});
    auto& w = app->World;
    app->InsertResource(korrin::input::ButtonInput<korrin::input::Key>{}, character::Controls{},
                        character::Family{}, korrin::window::Window{});
    app->AddPlugins(vehicle::Plugin{});
    w.Resource<render::Shadows>()->Size = 0;
    *w.Resource<render::ClearColor>() = {{0, 0, 0, 255}};
    *w.Resource<render::AmbientLight>() = {{60, 70, 110, 255}, 0.15f};
    w.Resource<vehicle::LightCycle>()->Night = true;
    auto* meshes = w.Resource<korrin::asset::Assets<render::Mesh>>();
    w.SpawnWith(render::Mesh3d{meshes->Add(Floor())}, tf::FromXYZ(0, 0, 0));
    w.SpawnWith(render::Camera3d{}, tf::FromTranslation(eye).LookingAt(look, tf::Up));
    cam = {eye, look, {0, 1, 0}, 45, rl::CAMERA_PERSPECTIVE};

    // Spawned through the command queue of a one-off schedule, as the world kit does.
    auto spec = std::make_shared<const vehicle::Spec>(Car());
    bool spawned = false;
    app->AddSystems(
        korrin::ScheduleName("test.spawn"), korrin::Fn1([&](korrin::Commands* cmd) {
          spawned = vehicle::Spawn(*cmd, "buggy", spec, {}, {}, {}, {0, 0, 0}, {0, 0, 0, 1}).has_value();
        }));
    app->RunSchedule(korrin::ScheduleName("test.spawn"));
    ASSERT_TRUE(spawned);
    Mode(vehicle::headlampsOn);
    ASSERT_NE(v, korrin::Entity{});
  }
  // Sets the car's lamp mode.
  void Mode(vehicle::headlampMode m) {
    app->AddSystems(korrin::ScheduleName("test.mode" + std::to_string(runs)),
                    korrin::Fn1([this, m](korrin::Query1Where<vehicle::Drivable>* q) {
                      q->Each([&](korrin::Entity e, vehicle::Drivable* d) {
                        v = e;
                        d->lightsMode = m;
                      });
                    }));
    app->RunSchedule(korrin::ScheduleName("test.mode" + std::to_string(runs++)));
  }
  korrin::Entity v{};
  rl::Camera cam{};
  int runs = 0;
};

TEST_F(NightLamps, TheConeAheadIsBrighterThanTheGroundBehind) {
  Scene({-3, 9, -16}, {0, 0, 2});
  auto& w = app->World;
  Frame();
  const rl::Image& img = Frame();
  ASSERT_TRUE(w.Get<vehicle::Drivable>(v).Headlamps);
  rl::ExportImage(img, (std::string(VELMORA_TEST_OUT) + "/headlamps_night.png").c_str());

  const int ahead = Probe(img, cam, {0, 0, 8});
  const int behind = Probe(img, cam, {0, 0, -5});
  const int aside = Probe(img, cam, {-8, 0, 6});  // outside the cone, level with it
  EXPECT_GT(ahead, behind + 60) << ahead << " vs " << behind;
  EXPECT_GT(ahead, aside + 60) << ahead << " vs " << aside;

  // Lamps off (automatic, nobody drives): the cone's ground falls back to the night's fill.
  Mode(vehicle::headlampsAutomatic);
  Frame();
  const int aheadOff = Probe(Frame(), cam, {0, 0, 8});
  EXPECT_LT(aheadOff + 60, ahead) << aheadOff << " vs " << ahead;
  std::printf("night probes: ahead %d, behind %d, aside %d; lamps off: ahead %d\n", ahead, behind, aside,
              aheadOff);
  EXPECT_LT(aheadOff, behind + 5) << aheadOff << " vs " << behind;
}

}  // namespace
