// Cost of the contact rig for one near body in one frame, as "character.fitPoseToWorld" does it:
// sample the clip into the rig's pose, slide the torso (up to 30 rays), collect each limb's planes
// (one ray per probe) and bend the limbs that need it, then hand the pose to the player. A stand-in
// person of 42 bones, with all the rig's bones, stands either with its left side against a wall
// (the torso slides, the left arm and leg bend) or in the open (rays only).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "character/rigs.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace physics = korrin::physics;
namespace render = korrin::render;
namespace transform = korrin::transform;
using rl::Vector3;

struct boneSpec {
  std::string name;
  int parent;
  Vector3 at;
};

// A standing person (feet at 0, facing +Z, left +X), moved 0.15 m to the left.
std::vector<boneSpec> person() {
  std::vector<boneSpec> b = {{"pelvis", -1, {0, 1.0f, 0}},   {"spine_01", 0, {0, 1.1f, 0}},
                             {"spine_02", 1, {0, 1.22f, 0}}, {"spine_03", 2, {0, 1.35f, 0}},
                             {"neck_01", 3, {0, 1.5f, 0}},   {"head", 4, {0, 1.62f, 0}}};
  for (const char* side : {"l", "r"}) {
    const float s = side[0] == 'l' ? 1.0f : -1.0f;
    const int top = int(b.size());
    auto add = [&](const std::string& stem, int parent, Vector3 at) {
      b.push_back({stem + side, parent, at});
    };
    add("upperarm_", 3, {0.2f * s, 1.45f, 0});
    add("lowerarm_", top, {0.2f * s, 1.15f, 0});
    add("hand_", top + 1, {0.2f * s, 0.87f, 0});
    for (const char* f : {"thumb_0", "index_0", "middle_0", "ring_0", "pinky_0"}) {
      int parent = top + 2;
      for (int k = 1; k <= 3; ++k) {
        add(std::string(f) + std::to_string(k) + "_", parent, {0.2f * s, 0.87f - 0.03f * float(k), 0.01f});
        parent = int(b.size()) - 1;
      }
    }
    const int leg = int(b.size());
    add("thigh_", 0, {0.1f * s, 0.95f, 0});
    add("calf_", leg, {0.1f * s, 0.5f, 0});
    add("foot_", leg + 1, {0.1f * s, 0.08f, 0});
    add("ball_", leg + 2, {0.1f * s, 0.02f, 0.12f});
  }
  return b;
}

void contactFrame(benchmark::State& state, bool wall) {
  korrin::App app;
  app.AddPlugins(transform::Plugin{}, physics::Plugin{});
  app.World.SpawnWith(physics::Static, physics::Cuboid(100, 1, 100), transform::FromXYZ(0, -0.5f, 0));
  if (wall)
    app.World.SpawnWith(physics::Static, physics::Cuboid(1, 3, 3), transform::FromXYZ(0.82f, 1.5f, 0));
  const korrin::Entity root = app.World.SpawnWith(transform::FromXYZ(0, 0.9f, 0));
  app.Tick(app.World.Resource<korrin::FixedTime>()->Timestep);

  render::Model model;
  std::vector<rl::Transform> pose;
  for (const boneSpec& b : person()) {
    rl::BoneInfo info{};
    std::snprintf(info.name, sizeof info.name, "%s", b.name.c_str());
    info.parent = b.parent;
    model.Raw.skeleton.bones.push_back(info);
    pose.push_back({{b.at.x + 0.15f, b.at.y, b.at.z}, {0, 0, 0, 1}, {1, 1, 1}});
  }
  model.Raw.skeleton.bindPose = pose;
  render::Animations set;
  rl::ModelAnimation clip;
  std::snprintf(clip.name, sizeof clip.name, "Idle");
  clip.boneCount = int(pose.size());
  clip.keyframeCount = 2;
  clip.bones = model.Raw.skeleton.bones;
  clip.keyframePoses = {pose, pose};
  set.Clips.push_back(clip);
  render::AnimationPlayer player;
  player.Play("Idle");

  physics::Physics world;
  world.InitParam(app.World);
  character::contactRig rig = character::makeContactRig({}, model.Raw.skeleton.bones);
  const character::wallFilter filter;
  const character::modelPlacement at = character::placementOf(
      rl::MatrixMultiply(transform::FromXYZ(0, -0.9f, 0).Matrix(), transform::FromXYZ(0, 0.9f, 0).Matrix()));
  const float dt = 1.0f / 60;
  int fitted = 0;
  auto frame = [&] {
    rig.pose = player.SamplePose(model.Raw, set, std::move(rig.pose));
    player.Pose.clear();
    bool any = character::fitTorso(rig, world, root, filter, at, dt);
    for (character::limbContact& limb : rig.limbs) {
      character::collectPlanes(rig.planes, rig.pose, limb, world, root, filter, at, false);
      any = character::fitLimb(rig.pose, model.Raw.skeleton.bones, limb, rig.planes, false, dt) || any;
    }
    if (any) player.Pose = rig.pose;
    fitted += any ? 1 : 0;
  };
  frame();  // the rig's storage grows once
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(player.Pose.data());
  }
  bench::ReportAllocations(state, before);
  state.counters["fitted"] = benchmark::Counter(double(fitted), benchmark::Counter::kAvgIterations);
  app.Cleanup();
}

void BM_ContactRigAgainstAWall(benchmark::State& state) { contactFrame(state, true); }
BENCHMARK(BM_ContactRigAgainstAWall);

void BM_ContactRigInTheOpen(benchmark::State& state) { contactFrame(state, false); }
BENCHMARK(BM_ContactRigInTheOpen);

}  // namespace
