// A headless application with the transform, physics and vehicle plugins, the family index, key
// state and controls (no window, no GL), and helpers to spawn vehicles and a player.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "character/motion.h"
#include "character/roster.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/math.h"
#include "korrin/transform/transform.h"
#include "vehicle/plugin.h"

namespace vtest {

namespace physics = korrin::physics;
namespace transform = korrin::transform;
using korrin::Entity;
using Keys = korrin::input::ButtonInput<korrin::input::Key>;

// A small four-wheeled car of the "buggy" row: rear drive, front steering, exits at both sides.
inline vehicle::Spec Car(std::string handling = "buggy") {
  vehicle::Spec s;
  s.Handling = std::move(handling);
  s.Chassis.push_back({{0, 0.85f, 0.1f}, {1.8f, 0.7f, 3.9f}, {}});
  for (float z : {1.25f, -1.15f})
    for (bool left : {true, false})
      s.Wheels.push_back(
          {"wheel", {left ? 0.92f : -0.92f, 0.38f, z}, 0.38f, 0.28f, left, z > 0, z < 0, z < 0});
  vehicle::SeatSpec seat;
  seat.At = {0.3f, 0.72f, -0.2f};
  seat.Pose = "drive";
  seat.Exits = {{1.7f, 0, -0.2f}, {-1.7f, 0, -0.2f}};
  s.Seats.push_back(seat);
  return s;
}

struct Game {
  korrin::App app;
  std::deque<std::string> labels;  // schedule labels outlive their use

  Game() {
    app.AddPlugins(transform::Plugin{}, physics::Plugin{});
    app.InsertResource(Keys{}, character::Controls{}, character::Family{});
    app.AddSystems(korrin::PreUpdate, korrin::Fn3<&character::indexFamily>());
    app.AddPlugins(vehicle::Plugin{});
  }
  ~Game() { app.Cleanup(); }

  korrin::ecs::World& w() { return app.World; }
  template <typename T>
  T& Get(Entity e) {
    return app.World.Get<T>(e);
  }
  template <typename T>
  T* Res() {
    return app.World.Resource<T>();
  }
  float dt() const { return 1.0f / 60; }
  // Frames of one fixed step each; the just-pressed keys count for the first frame only.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      app.Tick(app.World.Resource<korrin::FixedTime>()->Timestep);
      Res<Keys>()->Clear();
    }
  }
  void Press(korrin::input::Key k) { Res<Keys>()->Press(k); }
  void Release(korrin::input::Key k) { Res<Keys>()->Release(k); }
  void Pause(bool p) { Res<physics::Settings>()->Paused = p; }

  // Runs fn(commands) once as a system of a schedule of its own (its commands are applied).
  void WithCommands(std::function<void(korrin::Commands&)> fn) {
    labels.push_back("test.commands" + std::to_string(labels.size()));
    app.AddSystems(korrin::ScheduleName(labels.back()),
                   korrin::Fn1([fn](korrin::Commands* cmd) { fn(*cmd); }));
    app.RunSchedule(korrin::ScheduleName(labels.back()));
  }
  // A schedule of its own holding `system`.
  korrin::ScheduleName Alone(korrin::SystemConfig system) {
    labels.push_back("test.alone" + std::to_string(labels.size()));
    app.AddSystems(korrin::ScheduleName(labels.back()), std::move(system));
    return korrin::ScheduleName(labels.back());
  }

  // Calls fn(entity, T*) for every entity with a T.
  template <typename T>
  void Each(std::function<void(Entity, T*)> fn) {
    labels.push_back("test.each" + std::to_string(labels.size()));
    app.AddSystems(korrin::ScheduleName(labels.back()), korrin::Fn1([fn](korrin::Query1Where<T>* q) {
                     q->Each([&](Entity e, T* t) { fn(e, t); });
                   }));
    app.RunSchedule(korrin::ScheduleName(labels.back()));
  }
  // The entities with a T, in store order.
  template <typename T>
  std::vector<Entity> All() {
    std::vector<Entity> out;
    Each<T>([&](Entity e, T*) { out.push_back(e); });
    return out;
  }

  // Ground: a wide static box with its top at y = 0.
  Entity Ground() {
    Entity g = w().SpawnWith(physics::Static, physics::Cuboid(600, 1, 600), transform::FromXYZ(0, -0.5f, 0));
    w().InsertWith(g, physics::Material{1, 0});
    return g;
  }
  // A vehicle spawned through `vehicle::Spawn` (its commands applied).
  Entity Vehicle(vehicle::Spec s, rl::Vector3 at = {0, 0, 0}, rl::Quaternion rot = {0, 0, 0, 1},
                 std::string name = "buggy") {
    Entity out{};
    auto spec = std::make_shared<const vehicle::Spec>(std::move(s));
    WithCommands([&](korrin::Commands& cmd) {
      auto r = vehicle::Spawn(cmd, name, spec, {}, {}, {}, at, rot);
      EXPECT_TRUE(r.has_value());
    });
    Each<vehicle::Drivable>([&](Entity e, vehicle::Drivable* d) {
      if (d->Spec == spec) out = e;
    });
    return out;
  }
  // The player: a standard character root with its feet at `feet`.
  Entity Player(rl::Vector3 feet) {
    physics::CharacterController cc;
    cc.Radius = 0.3f;
    cc.Height = 1.8f;
    cc.StepHeight = 0.3f;
    return w().SpawnWith(character::Player{}, character::Intent{}, character::Traversal{}, cc,
                         character::Character{}, transform::FromXYZ(feet.x, feet.y + 0.9f, feet.z));
  }
  // A stand-in driver: seated in `v` and named its driver; the body is made dynamic.
  Entity SeatDriver(Entity v) {
    character::Seated s;
    s.Seat = v;
    Entity d = w().SpawnWith(s, character::Character{});
    Get<vehicle::Drivable>(v).Driver = d;
    Get<physics::RigidBody>(v) = physics::Dynamic;
    return d;
  }
};

// The up axis of a rotation.
inline rl::Vector3 UpOf(rl::Quaternion q) { return rl::Vector3RotateByQuaternion({0, 1, 0}, q); }

}  // namespace vtest
