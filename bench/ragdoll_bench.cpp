// Cost of one fixed step of one moving ragdoll on the real physics: the capsule's rolling resistance
// (three ground rays) and the rig's two sub-steps (eight constraint passes with one sweep per free
// point each, then one ground sweep per free point). The rig is launched sideways along the ground
// and put back to its launch every 30 steps, so it never rests. Also the per-frame pose of one rig.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "character/health.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/transform/transform.h"

namespace {

namespace physics = korrin::physics;
namespace transform = korrin::transform;

// A standing person's joints (model space, feet at 0), bone name, parent and position.
struct boneSpec {
  const char* name;
  int parent;
  rl::Vector3 at;
};
const std::vector<boneSpec> person = {
    {"pelvis", -1, {0, 1.0f, 0}},         {"spine_03", 0, {0, 1.35f, 0}},
    {"neck_01", 1, {0, 1.5f, 0}},         {"head", 2, {0, 1.62f, 0}},
    {"upperarm_l", 1, {0.2f, 1.45f, 0}},  {"lowerarm_l", 4, {0.2f, 1.17f, 0}},
    {"hand_l", 5, {0.2f, 0.92f, 0}},      {"middle_03_l", 6, {0.2f, 0.8f, 0}},
    {"upperarm_r", 1, {-0.2f, 1.45f, 0}}, {"lowerarm_r", 8, {-0.2f, 1.17f, 0}},
    {"hand_r", 9, {-0.2f, 0.92f, 0}},     {"middle_03_r", 10, {-0.2f, 0.8f, 0}},
    {"thigh_l", 0, {0.1f, 0.95f, 0}},     {"calf_l", 12, {0.1f, 0.5f, 0}},
    {"foot_l", 13, {0.1f, 0.08f, 0}},     {"ball_l", 14, {0.1f, 0.02f, 0.12f}},
    {"thigh_r", 0, {-0.1f, 0.95f, 0}},    {"calf_r", 16, {-0.1f, 0.5f, 0}},
    {"foot_r", 17, {-0.1f, 0.08f, 0}},    {"ball_r", 18, {-0.1f, 0.02f, 0.12f}},
};

void BM_RagdollFixedStep(benchmark::State& state) {
  korrin::App app;
  app.AddPlugins(transform::Plugin{}, physics::Plugin{});
  app.World.SpawnWith(physics::Static, physics::Cuboid(100, 1, 100), transform::FromXYZ(0, -0.5f, 0));
  const transform::Transform at = transform::FromXYZ(0, 0.25f, 0);
  const korrin::Entity e = app.World.SpawnWith(physics::Dynamic, physics::Capsule(0.2f, 0.65f), at,
                                               physics::Mass{70}, physics::Velocity{});
  app.Tick(app.World.Resource<korrin::FixedTime>()->Timestep);

  std::vector<rl::BoneInfo> bones;
  std::vector<rl::Transform> pose;
  for (const boneSpec& b : person) {
    rl::BoneInfo info{};
    std::snprintf(info.name, sizeof info.name, "%s", b.name);
    info.parent = b.parent;
    bones.push_back(info);
    // Lying along x just above the ground.
    pose.push_back({{b.at.y - 0.9f, 0.3f + b.at.x, b.at.z}, {0, 0, 0, 1}, {1, 1, 1}});
  }
  const auto launched = character::newRagdollRig(bones, pose, at.Matrix(), at, {6, 1, 0});
  character::Ragdoll r;
  r.rig = launched;
  physics::Physics world;
  world.InitParam(app.World);
  const physics::Velocity v{{2, 0, 0}, {0, 0, 1}};
  const physics::Mass m{70};
  const float dt = 1.0f / 60;
  int n = 0;
  for (auto _ : state) {
    if (++n % 30 == 0) r.rig = launched;
    character::resistRagdollRolling(e, at, v, m, {0, -9.81f, 0}, world, r, dt);
    r.rig->step(at, {0, -9.81f, 0}, dt, [&](rl::Vector3 from, rl::Vector3 delta, float radius) {
      return world.SweepCapsuleExcluding(from, delta, radius, 2 * radius + 0.002f, e);
    });
    benchmark::DoNotOptimize(r.rig->points.data());
  }
  app.Cleanup();
}
BENCHMARK(BM_RagdollFixedStep);

// Cost of turning a rig into a skeleton pose once per frame (13 bone links on the 20-bone stand-in).
void BM_RagdollPose(benchmark::State& state) {
  std::vector<rl::BoneInfo> bones;
  std::vector<rl::Transform> pose;
  for (const boneSpec& b : person) {
    rl::BoneInfo info{};
    std::snprintf(info.name, sizeof info.name, "%s", b.name);
    info.parent = b.parent;
    bones.push_back(info);
    pose.push_back({b.at, {0, 0, 0, 1}, {1, 1, 1}});
  }
  const transform::Transform at = transform::FromXYZ(0, 0, 0);
  auto rig = character::newRagdollRig(bones, pose, at.Matrix(), at, {2, 0, 0});
  for (int i = 0; i < 10; ++i) rig->step(at, {0, -9.81f, 0}, 1.0f / 60, {});
  const rl::Matrix m = rl::MatrixIdentity();
  for (auto _ : state) benchmark::DoNotOptimize(rig->pose(m, 0.5f).data());
}
BENCHMARK(BM_RagdollPose);

}  // namespace
