// Skeletal animation without GL: the per-frame player update over many entities, sampling a 46-bone
// pose with and without a cross-fade, and putting a custom pose on a 5,000-vertex skinned mesh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "korrin/render/anim.h"

namespace {

using namespace korrin::render;

constexpr int kBones = 46;

rl::Transform boneAt(int k, int b) {
  return {{0.01f * float(k), float(b) * 0.1f, 0},
          rl::QuaternionFromAxisAngle({0, 0, 1}, 0.02f * float(k + b)),
          {1, 1, 1}};
}

// A character-sized skeleton: a 46-bone chain and one mesh of `vertices` vertices, each on two bones.
rl::Model character(int vertices) {
  rl::Model m;
  for (int i = 0; i < kBones; ++i) {
    rl::BoneInfo b{};
    std::snprintf(b.name, sizeof b.name, "bone%d", i);
    b.parent = i - 1;
    m.skeleton.bones.push_back(b);
    m.skeleton.bindPose.push_back({{0, float(i) * 0.1f, 0}, {0, 0, 0, 1}, {1, 1, 1}});
  }
  rl::Mesh mesh;
  mesh.vertexCount = vertices;
  for (int v = 0; v < vertices; ++v) {
    const int b = v % kBones;
    mesh.vertices.insert(mesh.vertices.end(), {std::sin(float(v)), float(b) * 0.1f, std::cos(float(v))});
    mesh.normals.insert(mesh.normals.end(), {0, 0, 1});
    mesh.boneIds.insert(mesh.boneIds.end(),
                        {static_cast<unsigned char>(b), static_cast<unsigned char>((b + 1) % kBones), 0, 0});
    mesh.boneWeights.insert(mesh.boneWeights.end(), {0.75f, 0.25f, 0, 0});
  }
  m.meshes.push_back(std::move(mesh));
  return m;
}

// Ten clips of 1.5 s at 60 keyframes/s over the 46 bones.
Animations clips() {
  Animations set;
  set.FrameRate = 60;
  for (int c = 0; c < 10; ++c) {
    rl::ModelAnimation a;
    std::snprintf(a.name, sizeof a.name, "clip%d", c);
    a.boneCount = kBones;
    a.keyframeCount = 91;
    a.bones.resize(kBones);
    for (int k = 0; k < a.keyframeCount; ++k) {
      a.keyframePoses.emplace_back();
      for (int b = 0; b < kBones; ++b) a.keyframePoses.back().push_back(boneAt(k + c, b));
    }
    set.Clips.push_back(std::move(a));
  }
  return set;
}

// One frame of "render.advanceAnimations" over N players (a quarter of them cross-fading).
void BM_AdvancePlayers(benchmark::State& state) {
  korrin::App app;
  app.AddPlugins(korrin::transform::Plugin{});
  buildAnimation(app);
  auto set = app.World.Resource<korrin::asset::Assets<Animations>>()->Add(clips());
  for (int i = 0; i < state.range(0); ++i) {
    AnimationPlayer p;
    p.Animations = set;
    p.Play("clip" + std::to_string(i % 10));
    if (i % 4 == 0) {
      p.Play("clip" + std::to_string((i + 1) % 10));
      p.FadeIn(1e9f);
    }
    app.World.SpawnWith(std::move(p));
  }
  app.Tick(std::chrono::milliseconds(16));
  const auto before = bench::Allocations();
  for (auto _ : state) app.Tick(std::chrono::milliseconds(16));
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AdvancePlayers)->Arg(100)->Arg(1000);

// SamplePose of a 46-bone skeleton into reused storage; arg 1 samples during a cross-fade.
void BM_SamplePose(benchmark::State& state) {
  const rl::Model model = character(0);
  const Animations set = clips();
  AnimationPlayer p;
  p.Play("clip1");
  if (state.range(0) != 0) {
    p.Play("clip2");
    p.FadeIn(1);
    p.fade = 0.5f;
  }
  std::vector<rl::Transform> pose;
  float t = 0;
  pose = p.SamplePose(model, set, std::move(pose));
  const auto before = bench::Allocations();
  for (auto _ : state) {
    p.current.time = t = std::fmod(t + 0.016f, 1.5f);
    pose = p.SamplePose(model, set, std::move(pose));
    benchmark::DoNotOptimize(pose.data());
  }
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_SamplePose)->Arg(0)->Arg(1);

// A custom pose on a 5,000-vertex mesh skinned to the 46 bones (bone matrices, positions, normals).
void BM_ApplyCustomPose(benchmark::State& state) {
  rl::Model model = character(5000);
  const Animations set = clips();
  AnimationPlayer p;
  p.Play("clip3");
  p.current.time = 0.5f;
  const std::vector<rl::Transform> pose = p.SamplePose(model, set);
  poseScratch scratch;
  applyCustomPose(model, pose, scratch);
  const auto before = bench::Allocations();
  for (auto _ : state) {
    applyCustomPose(model, pose, scratch);
    benchmark::DoNotOptimize(scratch.meshes[0].positions.data());
  }
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ApplyCustomPose);

}  // namespace
