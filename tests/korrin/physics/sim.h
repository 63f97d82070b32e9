// The physics suites' fixture: an application with the physics plugin, stepped one fixed step per
// Step(), with short ways into the plugin's records and the handle layer behind them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "korrin/internal/krn/world.h"
#include "korrin/physics/hooks.h"
#include "korrin/physics/internal.h"
#include "korrin/physics/physics.h"

namespace korrin_test {

struct Sim {
  korrin::App app;
  // maxBodies <= 0 keeps the plugin's default limit.
  explicit Sim(int maxBodies = 0) {
    korrin::physics::Plugin p;
    p.MaxBodies = maxBodies;
    app.AddPlugins(p);
  }
  ~Sim() { app.Cleanup(); }

  korrin::ecs::World& w() { return app.World; }
  korrin::physics::simulation& res() { return *app.World.Resource<korrin::physics::simulation>(); }
  KRN_World* krn() { return res().jolt->get(); }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) app.Tick(app.World.Resource<korrin::FixedTime>()->Timestep);
  }

  // A static floor `size` m square whose top is at y = 0.
  korrin::Entity Ground(float size = 100) {
    return w().SpawnWith(korrin::physics::Static, korrin::physics::Cuboid(size, 1, size),
                         korrin::transform::FromXYZ(0, -0.5f, 0));
  }
  korrin::Entity Box(korrin::physics::RigidBody rb, korrin::transform::Transform t, float size = 1) {
    return w().SpawnWith(rb, korrin::physics::Cuboid(size, size, size), t);
  }
  // A standing person whose feet are at y (capsule 1.8 m, radius 0.3).
  korrin::Entity Person(float x, float y, float z,
                        korrin::physics::CharacterController cc = {0.3f, 1.8f, 0, 0.3f}) {
    return w().SpawnWith(cc, korrin::transform::FromXYZ(x, y + 0.92f, z));
  }
  korrin::physics::CharacterController& Cc(korrin::Entity e) {
    return w().Get<korrin::physics::CharacterController>(e);
  }

  // Reads go through the const world: they must not count as the game writing (change detection).
  korrin::physics::jolt::BodyID Id(korrin::Entity e) {
    return std::as_const(w()).Get<korrin::physics::body>(e).id;
  }
  korrin::physics::jolt::BodyID Inner(korrin::Entity e) {
    return w().Get<korrin::physics::character>(e).body;
  }
  bool Exists(korrin::physics::jolt::BodyID id) { return krn()->Find(id) != nullptr; }
  rl::Vector3 At(korrin::Entity e) {
    return std::as_const(w()).Get<korrin::transform::Transform>(e).Translation;
  }

  // Steps once and runs f with a bound Physics parameter in that frame's Update.
  void WithPhysics(std::function<void(korrin::physics::Physics&)> f) {
    if (!hooked) {
      app.AddSystems(korrin::Update, korrin::Fn1([this](korrin::physics::Physics* p) {
                       if (pending) pending(*p);
                       pending = nullptr;
                     }));
      hooked = true;
    }
    pending = std::move(f);
    Step();
    EXPECT_EQ(pending, nullptr);
  }
  std::function<void(korrin::physics::Physics&)> pending;
  bool hooked = false;
};

}  // namespace korrin_test
