// The cloth driver: fixed steps per frame, and whole simulations of a small skinned model.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/internal.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace korrin::render {
namespace {

using rl::Vector3;

constexpr float kH = 1.0f / 60.0f;

TEST(ClothSchedule, FramesBecomeAtMostTwoFixedStepsAndCarryTheRest) {
  struct Frame {
    float dt;
    int steps;
    float t0, dtFrac, alpha;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"one step per frame at 60 Hz", {{kH, 1, 1, 1, 0}, {kH, 1, 1, 1, 0}}},
      {"120 Hz: a step every other frame, at the frame's end",
       {{kH / 2, 0, 0, 0, 0.5f}, {kH / 2, 1, 1, 2, 0}}},
      {"a slow frame runs two steps and drops the rest",
       {{0.075f, 2, 1 - 1.5f * kH / 0.075f, kH / 0.075f, 0.5f}}},
      {"50 Hz: steps land short of the frame's end by the carried time",
       {{0.02f, 1, 1 - (0.02f - kH) / 0.02f, kH / 0.02f, 0.2f},
        {0.02f, 1, 1 - (0.04f - 2 * kH) / 0.02f, kH / 0.02f, 0.4f}}},
      {"a frame of 0 or below runs nothing and keeps the clock",
       {{kH / 2, 0, 0, 0, 0.5f}, {0, 0, 0, 0, 0.5f}, {-1, 0, 0, 0, 0.5f}}},
      {"a non-finite frame counts as 0", {{nan, 0, 0, 0, 0}, {kH, 1, 1, 1, 0}}},
      {"a huge frame leaves a clock within one step", {{1e9f, 2, 1, 0, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clothState state;
    for (const Frame& f : c.frames) {
      const clothSchedule s = state.schedule(f.dt);
      EXPECT_EQ(s.steps, f.steps);
      EXPECT_NEAR(s.t0, f.t0, 1e-4f);
      EXPECT_NEAR(s.dtFrac, f.dtFrac, 1e-4f);
      if (f.alpha >= 0) {
        EXPECT_NEAR(s.alpha, f.alpha, 1e-4f);
      }
      EXPECT_TRUE(s.alpha >= 0 && s.alpha <= 1) << s.alpha;
      EXPECT_TRUE(state.spare >= 0 && state.spare <= kH) << state.spare;
    }
  }
}

// ---- A small skinned model ----------------------------------------------------------------------

// Mesh 0: a skinned body triangle on bone 0. Mesh 1: a 4 × 4 skirt sheet (1 m square, in the xy
// plane below y = 0, normals +z), skinned to bone 0, its top row pinned. Mesh 2: an unskinned prop.
// Bones: 0 "root" at the origin, 1 "hip" 1 m up. Clip "idle" holds the bind pose.
constexpr int kSide = 4;

rl::Mesh SkinnedMesh(const std::vector<Vector3>& positions, const std::vector<uint16_t>& indices) {
  rl::Mesh m;
  m.vertexCount = static_cast<int>(positions.size());
  for (const Vector3& p : positions) {
    m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z});
    m.normals.insert(m.normals.end(), {0, 0, 1});
    m.boneIds.insert(m.boneIds.end(), {0, 0, 0, 0});
    m.boneWeights.insert(m.boneWeights.end(), {1, 0, 0, 0});
  }
  m.indices = indices;
  m.triangleCount = static_cast<int>(indices.size() / 3);
  m.boneCount = 2;
  return m;
}

struct Rig {
  Model drawn;  // the model asset; its raylib model is `drawn.Raw`
  Animations set;
  AnimationPlayer player;
  Cloth cloth;
};

Rig MakeRig() {
  Rig r;
  r.drawn.Raw.meshes.push_back(SkinnedMesh({{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}}, {0, 1, 2}));
  std::vector<Vector3> sheet;
  std::vector<uint16_t> tris;
  for (int j = 0; j < kSide; j++)
    for (int i = 0; i < kSide; i++) sheet.push_back({i / 3.0f - 0.5f, -j / 3.0f, 0});
  for (int j = 0; j + 1 < kSide; j++)
    for (int i = 0; i + 1 < kSide; i++) {
      const auto a = static_cast<uint16_t>(j * kSide + i), b = static_cast<uint16_t>(a + 1),
                 c = static_cast<uint16_t>(a + kSide), d = static_cast<uint16_t>(c + 1);
      tris.insert(tris.end(), {a, c, b, b, c, d});
    }
  r.drawn.Raw.meshes.push_back(SkinnedMesh(sheet, tris));
  rl::Mesh prop;
  prop.vertexCount = 3;
  prop.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  prop.triangleCount = 1;
  r.drawn.Raw.meshes.push_back(prop);

  const rl::Transform root{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}, hip{{0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}};
  rl::BoneInfo b0{}, b1{};
  std::strcpy(b0.name, "root");
  b0.parent = -1;
  std::strcpy(b1.name, "hip");
  b1.parent = 0;
  r.drawn.Raw.skeleton.bones = {b0, b1};
  r.drawn.Raw.skeleton.bindPose = {root, hip};

  rl::ModelAnimation idle;
  std::strcpy(idle.name, "idle");
  idle.boneCount = 2;
  idle.keyframeCount = 2;
  idle.bones = r.drawn.Raw.skeleton.bones;
  idle.keyframePoses = {{root, hip}, {root, hip}};
  r.set.Clips.push_back(idle);
  r.set.FrameRate = 60;
  r.player.Play("idle");

  std::vector<float> freedom(sheet.size(), 0.4f);
  for (int i = 0; i < kSide; i++) freedom[i] = 0;
  r.cloth.Meshes[1] = ClothMesh{freedom};
  return r;
}

const std::vector<Vector3>& Drawn(const Rig& r, int mesh) { return r.cloth.state->posed[mesh].positions; }
Vector3 Bind(const rl::Model& m, int mesh, int v) {
  const auto& f = m.meshes[mesh].vertices;
  return {f[3 * v], f[3 * v + 1], f[3 * v + 2]};
}

TEST(ClothSimulate, AtRestTheClothHangsOnItsSkinnedShape) {
  Rig r = MakeRig();
  for (int frame = 0; frame < 30; frame++) {
    ASSERT_TRUE(simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixIdentity(), kH));
  }
  ASSERT_EQ(r.cloth.state->meshes.size(), 1u);
  for (int v = 0; v < kSide * kSide; v++) {
    EXPECT_LT(rl::Vector3Distance(Drawn(r, 1)[v], Bind(r.drawn.Raw, 1, v)), 1e-4f) << v;
    EXPECT_LT(rl::Vector3Distance(r.cloth.state->posed[1].normals[v], {0, 0, 1}), 1e-3f) << v;
  }
  // The body is skinned on the CPU too; the unskinned prop gets no buffers.
  for (int v = 0; v < 3; v++) EXPECT_LT(rl::Vector3Distance(Drawn(r, 0)[v], Bind(r.drawn.Raw, 0, v)), 1e-6f);
  EXPECT_TRUE(Drawn(r, 2).empty());
}

TEST(ClothSimulate, MovingClothTrailsWithinItsFreedomAndAJumpRestartsIt) {
  Rig r = MakeRig();
  // Walk along +x at 0.3 m per frame: the pinned top row follows exactly, the hem trails behind
  // (drawn one step late, so the lag shows from the third frame).
  for (int frame = 0; frame < 3; frame++) {
    ASSERT_TRUE(simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixTranslate(0.3f * frame, 0, 0), kH));
  }
  const int hem = kSide * (kSide - 1);
  EXPECT_LT(rl::Vector3Distance(Drawn(r, 1)[0], Bind(r.drawn.Raw, 1, 0)), 1e-6f);
  const float lag = Bind(r.drawn.Raw, 1, hem).x - Drawn(r, 1)[hem].x;
  EXPECT_GT(lag, 0.05f);
  EXPECT_LE(rl::Vector3Distance(Drawn(r, 1)[hem], Bind(r.drawn.Raw, 1, hem)), 0.4f + 1e-5f);

  // A jump of more than 1 m puts the cloth straight back on its skinned shape.
  ASSERT_TRUE(simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixTranslate(3, 0, 0), kH));
  EXPECT_LT(rl::Vector3Distance(Drawn(r, 1)[hem], Bind(r.drawn.Raw, 1, hem)), 1e-5f);
}

TEST(ClothSimulate, AFrameOfZeroRunsNoStepAndRedrawsTheLastOffsets) {
  Rig r = MakeRig();
  simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixIdentity(), kH);
  simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixTranslate(0.3f, 0, 0), kH);
  const std::vector<Vector3> pos = r.cloth.state->meshes.at(1).pos;
  const std::vector<Vector3> drawn = Drawn(r, 1);
  ASSERT_TRUE(simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixTranslate(0.3f, 0, 0), 0));
  EXPECT_EQ(std::memcmp(pos.data(), r.cloth.state->meshes.at(1).pos.data(), pos.size() * sizeof(Vector3)), 0);
  for (size_t v = 0; v < drawn.size(); v++)
    EXPECT_LT(rl::Vector3Distance(Drawn(r, 1)[v], drawn[v]), 1e-6f) << v;
}

TEST(ClothSimulate, UnusableMeshesAndCapsulesAreIgnoredAndMeshesAreReadOnce) {
  Rig r = MakeRig();
  r.cloth.Meshes[-1] = ClothMesh{{1}};
  r.cloth.Meshes[2] = ClothMesh{{1}};                        // the unskinned prop
  r.cloth.Meshes[7] = ClothMesh{{1}};                        // no such mesh
  r.cloth.Colliders = {{{0, 0, 0}, {0, 1, 0}, 0, 9, 0.1f}};  // no bone 9
  // A mesh whose bone arrays stop short of its vertices is not skinned (it would be read past
  // their end).
  rl::Mesh torn = r.drawn.Raw.meshes[0];
  torn.boneWeights.resize(4);
  r.drawn.Raw.meshes.push_back(torn);
  r.cloth.Meshes[3] = ClothMesh{{1, 1, 1}};
  ASSERT_TRUE(simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixIdentity(), kH));
  EXPECT_TRUE(r.cloth.state->posed[3].positions.empty());
  ASSERT_EQ(r.cloth.state->meshes.size(), 2u);  // the skirt, and the torn mesh that never steps
  EXPECT_TRUE(r.cloth.state->meshes.contains(1) && r.cloth.state->meshes.contains(3));
  r.cloth.Meshes[0] = ClothMesh{{1, 1, 1}};
  ASSERT_TRUE(simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixIdentity(), kH));
  EXPECT_EQ(r.cloth.state->meshes.size(), 2u);
}

TEST(ClothSimulate, WithoutAUsablePoseNothingIsWritten) {
  Rig r = MakeRig();
  r.player.Play("missing");
  EXPECT_FALSE(simulate(r.cloth, r.drawn, r.player, r.set, rl::MatrixIdentity(), kH));
  ASSERT_TRUE(r.cloth.state);
  EXPECT_TRUE(r.cloth.state->posed.empty());
}

TEST(ClothSimulate, CapsulesOnTheSkeletonPushTheClothOut) {
  Rig r = MakeRig();
  // A horizontal capsule on the hip bone through the sheet's middle rows (bind-pose space); the
  // model is drawn at half size, so the radius shrinks with it.
  r.cloth.Colliders = {{{-1, -0.5f, 0.05f}, {1, -0.5f, 0.05f}, 1, 1, 0.4f}};
  const rl::Matrix half = rl::MatrixScale(0.5f, 0.5f, 0.5f);
  for (int frame = 0; frame < 20; frame++) ASSERT_TRUE(simulate(r.cloth, r.drawn, r.player, r.set, half, kH));
  const std::vector<worldCapsule> world =
      placeColliders(r.cloth.Colliders, r.cloth.state->bones, half, kClothThickness);
  ASSERT_EQ(world.size(), 1u);
  EXPECT_NEAR(world[0].radius, 0.205f, 1e-6f);
  int pushed = 0;
  for (int v = kSide; v < kSide * kSide; v++) {
    const Vector3 x = rl::Vector3Transform(Drawn(r, 1)[v], half);
    const float d = rl::Vector3Distance(x, closestOnSegment(x, world[0].a, world[0].b));
    EXPECT_GE(d, world[0].radius - 1e-4f) << v;
    pushed += rl::Vector3Distance(Drawn(r, 1)[v], Bind(r.drawn.Raw, 1, v)) > 0.01f;
  }
  EXPECT_GT(pushed, 0);
}

// The colour pass runs the cloth of every drawn entity that has one (headless backend: GL calls do
// nothing, so the frame's CPU work is what shows).
class ClothFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rl::UseBackend(std::make_shared<rl::HeadlessBackend>());
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::InitWindow(320, 240, "cloth test");
  }
  static void TearDownTestSuite() {
    rl::CloseWindow();
    rl::UseBackend(nullptr);
  }
  void TearDown() override { app.Cleanup(); }

  korrin::App app;
};

TEST_F(ClothFrame, TheColourPassSimulatesClothAndForgetsTheModelsLastPose) {
  app.AddPlugins(Plugin{});
  app.World.SpawnWith(Camera3d{}, transform::GlobalTransform{transform::FromXYZ(0, 0, 5).Matrix()});
  Rig r = MakeRig();
  r.drawn.Raw.materials = {rl::LoadMaterialDefault()};
  r.drawn.Raw.meshMaterial = {0, 0, 0};
  const rl::Mesh* key = nullptr;
  {
    auto model = app.World.Resource<asset::Assets<Model>>()->Add(std::move(r.drawn));
    key = app.World.Resource<asset::Assets<Model>>()->Get(model)->Raw.meshes.data();
    r.player.Animations = app.World.Resource<asset::Assets<Animations>>()->Add(std::move(r.set));
    const korrin::Entity e = app.World.SpawnWith(Model3d{model}, r.player, r.cloth,
                                                 transform::GlobalTransform{rl::MatrixIdentity()});
    for (int frame = 0; frame < 4; frame++) {
      app.World.Get<transform::GlobalTransform>(e).Matrix = rl::MatrixTranslate(0.3f * frame, 0, 0);
      app.Tick(std::chrono::milliseconds(17));
    }
    const Cloth& cloth = app.World.Get<Cloth>(e);
    ASSERT_TRUE(cloth.state);
    ASSERT_EQ(cloth.state->meshes.size(), 1u);
    const clothMesh& skirt = cloth.state->meshes.at(1);
    EXPECT_TRUE(skirt.started);
    // The hem trails the walk; the pinned waist does not.
    EXPECT_GT(skirt.target[12].x - skirt.pos[12].x, 0.05f);
    ASSERT_EQ(cloth.state->posed[1].positions.size(), 16u);
    EXPECT_LT(rl::Vector3Distance(cloth.state->posed[1].positions[0], {-0.5f, 0, 0}), 1e-6f);
  }
  EXPECT_FALSE(app.World.Resource<internal::renderer>()->posed.contains(key))
      << "the cloth wrote the vertices, so the next plain draw must pose the model again";
}

}  // namespace
}  // namespace korrin::render
