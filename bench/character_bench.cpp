// Cost of the limb solver's three functions on a 42-bone skeleton shaped like the generated bodies.
#include <benchmark/benchmark.h>

#include <vector>

#include "character/character.h"

namespace {

// A spine with two four-bone arms and two four-bone legs, padded with finger bones to 42.
struct Rig {
  std::vector<rl::BoneInfo> bones;
  std::vector<rl::Transform> pose;
  // Appends one bone under `parent`, posed at `at` with identity rotation and unit scale, and
  // returns its index; bones and pose grow together, so an index names the same bone in both.
  int add(int parent, rl::Vector3 at) {
    rl::BoneInfo b{};
    b.parent = parent;
    bones.push_back(b);
    pose.push_back({at, {0, 0, 0, 1}, {1, 1, 1}});
    return int(bones.size()) - 1;
  }
};

// Bones 0 to 4 form the spine; each side adds four chained arm bones, eight fingers on the last
// arm bone, and four chained leg bones. That makes 5 + 2 × 16 = 37 bones, and the while loop pads
// the rest up to 42.
Rig rig() {
  Rig r;
  int spine = r.add(-1, {0, 1, 0});
  for (int i = 0; i < 4; ++i) spine = r.add(spine, {0, 1.1f + 0.1f * float(i), 0});
  for (float side : {-1.0f, 1.0f}) {
    int arm = spine;
    for (int i = 0; i < 4; ++i) arm = r.add(arm, {side * (0.2f + 0.28f * float(i)), 1.45f, 0});
    for (int f = 0; f < 8; ++f) r.add(arm, {side * 1.1f, 1.45f, 0.01f * float(f)});
    // Starting at 0 hangs each leg from the root rather than from the top of the spine.
    int leg = 0;
    for (int i = 0; i < 4; ++i) leg = r.add(leg, {side * 0.1f, 0.9f - 0.28f * float(i), 0});
  }
  while (r.bones.size() < 42) r.add(5, {0, 1.6f, 0.05f});
  return r;
}

void BM_SolveLimbTwoPlanes(benchmark::State& state) {
  const character::contactPlane planes[] = {{{0, 0, 0.25f}, {0, 0, -1}}, {{0.4f, 0, 0}, {-1, 0, 0}}};
  float jitter = 0;
  for (auto _ : state) {
    // Moves the target's x from 0 up to about 0.1 in 0.001 steps, then back to 0, so successive
    // solves get different inputs.
    jitter = jitter > 0.1f ? 0 : jitter + 0.001f;
    auto r = character::solveLimb({0.2f, 1.45f, 0}, {0.48f, 1.4f, 0.05f}, {0.76f, 1.45f, 0.1f},
                                  {0.5f + jitter, 1.2f, 0.3f}, planes, 0.06f);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SolveLimbTwoPlanes);

void BM_RotateBranch42Bones(benchmark::State& state) {
  Rig r = rig();
  const rl::Quaternion q = rl::QuaternionFromAxisAngle({0, 0, 1}, 0.001f);
  for (auto _ : state) {
    // Bone 6 has 7, 8 and the eight left fingers below it; the pose is never reset, so the small
    // rotations pile up.
    character::rotateBranch(r.pose, r.bones, 6, q);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RotateBranch42Bones);

// One limb bend as the contact and ride rigs do it: solve, three branch rotations.
void BM_BendArm(benchmark::State& state) {
  const Rig start = rig();
  Rig r = start;
  const character::contactPlane wall{{0, 0, 0.25f}, {0, 0, -1}};
  for (auto _ : state) {
    // Resets the pose so every iteration bends the same starting rig.
    r.pose = start.pose;
    const rl::Quaternion r0 = r.pose[8].rotation;
    const auto j = character::solveLimb(r.pose[6].translation, r.pose[7].translation, r.pose[8].translation,
                                        {0.6f, 1.2f, 0.3f}, std::span(&wall, 1), 0.06f);
    // Turns segment 6→7 toward the solved middle; the next call then uses bone 7 and 8 positions
    // already moved by this one.
    character::rotateBranch(
        r.pose, r.bones, 6,
        character::limbRotation(rl::Vector3Subtract(r.pose[7].translation, r.pose[6].translation),
                                rl::Vector3Subtract(j.middle, r.pose[6].translation)));
    character::rotateBranch(
        r.pose, r.bones, 7,
        character::limbRotation(rl::Vector3Subtract(r.pose[8].translation, r.pose[7].translation),
                                rl::Vector3Subtract(j.end, r.pose[7].translation)));
    character::rotateBranch(r.pose, r.bones, 8,
                            rl::QuaternionMultiply(r0, rl::QuaternionInvert(r.pose[8].rotation)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BendArm);

}  // namespace
