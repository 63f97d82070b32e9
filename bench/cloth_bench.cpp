// The cloth solver's cost on a garment-sized mesh: a skirt (a tube of 48 × 40 vertices with a seam,
// about 2k particles) pinned at its waist, swaying around four capsules (hips and legs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "korrin/platform/math.h"
#include "korrin/render/render.h"

namespace {

using korrin::render::clothMesh;
using korrin::render::worldCapsule;
using rl::Vector3;

constexpr int kAround = 48, kDown = 40;
constexpr float kStep = 1.0f / 60.0f;

struct Skirt {
  std::vector<Vector3> vertices;
  std::vector<int32_t> triangles;
  clothMesh mesh;
  std::vector<worldCapsule> colliders;
  int frame = 0;
};

// The tube repeats its first column as its last (a texture seam), so the welded particle count is
// kAround × kDown.
Skirt MakeSkirt() {
  Skirt s;
  for (int j = 0; j < kDown; j++) {
    const float radius = 0.16f + 0.004f * j;
    for (int i = 0; i <= kAround; i++) {
      const float a = 2 * rl::PI * static_cast<float>(i % kAround) / kAround;
      s.vertices.push_back({radius * std::cos(a), 1.0f - 0.012f * j, radius * std::sin(a)});
    }
  }
  const int row = kAround + 1;
  for (int j = 0; j + 1 < kDown; j++)
    for (int i = 0; i < kAround; i++) {
      const int a = j * row + i, b = a + 1, c = a + row, d = c + 1;
      s.triangles.insert(s.triangles.end(), {a, c, b, b, c, d});
    }
  std::vector<bool> pinned(s.vertices.size(), false);
  for (int i = 0; i <= kAround; i++) pinned[i] = true;
  const std::vector<float> freedom =
      korrin::render::ClothFreedom(s.vertices, s.triangles, pinned, 0.5f, 0.15f);
  s.mesh = korrin::render::newClothMesh(s.vertices, s.triangles, freedom);
  clothMesh& m = s.mesh;
  for (size_t p = 0; p < m.first.size(); p++) {
    m.target[p] = m.lastTarget[p] = m.pos[p] = m.prev[p] = s.vertices[m.first[p]];
    const Vector3 out{m.target[p].x, 0, m.target[p].z};
    if (m.freedom[p] > 0) m.normal[p] = rl::Vector3Normalize(out);
  }
  m.started = true;
  return s;
}

// Moves the body one frame: targets sway, capsules follow (hips, two thighs, two shins).
void Advance(Skirt& s) {
  const float t = static_cast<float>(s.frame++) * kStep;
  const Vector3 sway{0.05f * std::sin(t * 4), 0.02f * std::sin(t * 8), 0.05f * std::cos(t * 3)};
  clothMesh& m = s.mesh;
  m.lastTarget = m.target;
  for (size_t p = 0; p < m.first.size(); p++) m.target[p] = s.vertices[m.first[p]] + sway;
  const float stride = 0.25f * std::sin(t * 5);
  s.colliders = {
      {Vector3{-0.08f, 0.95f, 0} + sway, Vector3{0.08f, 0.95f, 0} + sway, 0.14f},
      {Vector3{-0.08f, 0.9f, 0} + sway, Vector3{-0.08f, 0.5f, stride} + sway, 0.09f},
      {Vector3{0.08f, 0.9f, 0} + sway, Vector3{0.08f, 0.5f, -stride} + sway, 0.09f},
      {Vector3{-0.08f, 0.5f, stride} + sway, Vector3{-0.08f, 0.1f, stride} + sway, 0.06f},
      {Vector3{0.08f, 0.5f, -stride} + sway, Vector3{0.08f, 0.1f, -stride} + sway, 0.06f},
  };
}

// One fixed step (after the frame's broad phase), the solver's unit of cost.
void BM_ClothStep(benchmark::State& state) {
  Skirt s = MakeSkirt();
  for (auto _ : state) {
    state.PauseTiming();
    Advance(s);
    s.mesh.reach(s.colliders);
    state.ResumeTiming();
    s.mesh.step(kStep, 1, {0, -9.8f, 0}, 0.97f, 0.02f, 0.5f, s.colliders);
  }
  state.counters["particles"] = static_cast<double>(s.mesh.first.size());
  state.counters["edges"] = static_cast<double>(s.mesh.edges.size());
  state.counters["bends"] = static_cast<double>(s.mesh.bends.size());
}
BENCHMARK(BM_ClothStep)->Unit(benchmark::kMicrosecond);

// A whole frame of the driver's solver work: broad phase, two steps and the drawn positions.
void BM_ClothFrame(benchmark::State& state) {
  Skirt s = MakeSkirt();
  for (auto _ : state) {
    Advance(s);
    clothMesh& m = s.mesh;
    m.reach(s.colliders);
    for (int k = 0; k < 2; k++) {
      const float t = 0.5f * static_cast<float>(k + 1);
      m.drawPrev = m.drawOffset;
      m.step(kStep, t, {0, -9.8f, 0}, 0.97f, 0.02f, 0.5f, s.colliders);
      for (const int32_t p : m.free) m.drawOffset[p] = m.pos[p] - m.targetAt(p, t);
    }
    for (size_t i = 0; i < m.free.size(); i++)
      m.drawPosition[m.free[i]] = m.drawNear(static_cast<int32_t>(i), 0.5f, s.colliders);
    benchmark::DoNotOptimize(m.drawPosition.data());
  }
}
BENCHMARK(BM_ClothFrame)->Unit(benchmark::kMicrosecond);

// The whole per-draw cloth work of one entity: pose two bones, skin the skirt on the CPU, broad
// phase, one fixed step per 60 Hz frame, drawn positions and normals (no GL upload: no window).
void BM_ClothSimulate(benchmark::State& state) {
  const Skirt s = MakeSkirt();
  korrin::render::Model drawn;
  rl::Mesh mesh;
  mesh.vertexCount = static_cast<int>(s.vertices.size());
  for (const Vector3& v : s.vertices) {
    mesh.vertices.insert(mesh.vertices.end(), {v.x, v.y, v.z});
    const Vector3 n = rl::Vector3Normalize({v.x, 0, v.z});
    mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
    mesh.boneIds.insert(mesh.boneIds.end(), {0, 1, 0, 0});
    mesh.boneWeights.insert(mesh.boneWeights.end(), {0.5f, 0.5f, 0, 0});
  }
  for (const int32_t t : s.triangles) mesh.indices.push_back(static_cast<unsigned short>(t));
  mesh.triangleCount = static_cast<int>(s.triangles.size() / 3);
  drawn.Raw.meshes.push_back(mesh);
  const rl::Transform hips{{0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}}, spine{{0, 1.3f, 0}, {0, 0, 0, 1}, {1, 1, 1}};
  rl::BoneInfo b0{"hips", -1}, b1{"spine", 0};
  drawn.Raw.skeleton.bones = {b0, b1};
  drawn.Raw.skeleton.bindPose = {hips, spine};

  korrin::render::Animations set;
  rl::ModelAnimation walk{};
  std::snprintf(walk.name, sizeof walk.name, "walk");
  walk.boneCount = 2;
  walk.bones = drawn.Raw.skeleton.bones;
  for (int k = 0; k < 60; k++) {
    const float a = 2 * rl::PI * static_cast<float>(k) / 60;
    rl::Transform h = hips, sp = spine;
    h.translation.y += 0.03f * std::sin(2 * a);
    h.rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, 0.2f * std::sin(a));
    sp.rotation = h.rotation;
    walk.keyframePoses.push_back({h, sp});
  }
  walk.keyframeCount = 60;
  set.Clips.push_back(walk);
  set.FrameRate = 60;
  korrin::render::AnimationPlayer player;
  player.Play("walk");

  korrin::render::Cloth cloth;
  std::vector<bool> pinned(s.vertices.size(), false);
  for (int i = 0; i <= kAround; i++) pinned[i] = true;
  cloth.Meshes[0] = {korrin::render::ClothFreedom(s.vertices, s.triangles, pinned, 0.5f, 0.15f)};
  cloth.Colliders = {{{-0.08f, 0.95f, 0}, {0.08f, 0.95f, 0}, 0, 0, 0.14f},
                     {{-0.08f, 0.9f, 0}, {-0.08f, 0.5f, 0}, 0, 0, 0.09f},
                     {{0.08f, 0.9f, 0}, {0.08f, 0.5f, 0}, 0, 0, 0.09f}};
  int frame = 0;
  for (auto _ : state) {
    player.Seek(static_cast<float>(frame % 60) * kStep);
    const rl::Matrix at = rl::MatrixTranslate(0.02f * static_cast<float>(frame % 100), 0, 0);
    benchmark::DoNotOptimize(korrin::render::simulate(cloth, drawn, player, set, at, kStep));
    frame++;
  }
}
BENCHMARK(BM_ClothSimulate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
