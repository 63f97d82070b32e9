// The renderer's logic on the headless backend (no display, no GL): the chain of render sets,
// camera choice, the frame's light values, point-light selection, mesh building, OBJ rewriting.
#include "korrin/render/render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/internal.h"
#include "tests/korrin/base/read_file_cases.h"
#include "tests/korrin/stop.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
using rl::Vector3;

using korrin_test::StopMessage;

// Compares each component within an absolute tolerance, 1e-5 by default; every vector check here
// uses it because positions and colours come out of float matrix and colour arithmetic, where
// exact equality would fail on rounding.
bool Near(Vector3 a, Vector3 b, float tol = 1e-5f) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol;
}

// Formats a vector as "(x, y, z)" so that a failing vector check prints the value it got.
std::string Show(Vector3 v) {
  std::ostringstream s;
  s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
  return s.str();
}

// One headless window for the suite: BeginDrawing needs an open window; GL calls are no-ops.
class RenderFrame : public ::testing::Test {
 protected:
  // The headless backend must be installed before InitWindow so that the window opens on it;
  // messages below warning level are dropped to keep the test output short.
  static void SetUpTestSuite() {
    rl::UseBackend(std::make_shared<rl::HeadlessBackend>());
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::InitWindow(320, 240, "render test");
  }
  // Undoes the suite setup in reverse order: the window closes on the backend that opened it, and
  // only then is the backend cleared.
  static void TearDownTestSuite() {
    rl::CloseWindow();
    rl::UseBackend(nullptr);
  }
  // Cleans up whichever App is current at the end of each test, including one that Reset created.
  void TearDown() override { app->Cleanup(); }

  // A fresh application (the previous one cleaned up).
  void Reset() {
    // The old App is cleaned up before it is replaced, so each case of a table-driven test starts
    // with an empty world and no plugin.
    app->Cleanup();
    app = std::make_unique<korrin::App>();
  }
  // Resources inserted before Build are kept by the plugin; the test of inserted settings below
  // relies on this.
  void Build() { app->AddPlugins(render::Plugin{}); }
  void Frame() { app->Tick(std::chrono::milliseconds(16)); }
  // These dereference the resources without a check, so they are only valid after Build has added
  // the render plugin.
  render::internal::renderer& State() { return *app->World.Resource<render::internal::renderer>(); }
  render::View3D& View() { return *app->World.Resource<render::View3D>(); }
  template <typename... Cs>
  korrin::Entity Spawn(Cs... cs) {
    return app->World.SpawnWith(cs...);
  }
  // A world matrix at `at` looking at `target`.
  static transform::GlobalTransform Looking(Vector3 at, Vector3 target) {
    // Places the matrix at `at`, then turns it toward `target` with transform::Up as up; the
    // camera and sun tests read their forward axis from this.
    return {transform::FromTranslation(at).LookingAt(target, transform::Up).Matrix()};
  }
  static transform::GlobalTransform At(Vector3 at) { return {transform::FromTranslation(at).Matrix()}; }

  std::unique_ptr<korrin::App> app = std::make_unique<korrin::App>();
};

// The trace records set names, so the expected lists show both which sets ran and in what order.
TEST_F(RenderFrame, TheTenSetsRunChainedAndDraw3DOnlyWithACamera) {
  Build();
  std::vector<std::string> trace;
  // The sets are listed in reverse of the order they are expected to run in.
  const char* sets[] = {render::End,   render::Draw2D, render::End2D,   render::DrawWorld2D, render::Begin2D,
                        render::End3D, render::Draw3D, render::Begin3D, render::Shadow,      render::Begin};
  for (const char* set : sets) {  // registered backwards: only the chain orders them
    // Each system pushes its own set's name; `set` is captured by value because the loop variable
    // changes on each pass.
    app->AddSystems(korrin::Render, korrin::Fn0([&trace, set] { trace.push_back(set); }).InSet(set));
  }
  // Ordered inside the 3D pass without being in its set: runs even when no pass opened.
  app->AddSystems(
      korrin::Render,
      korrin::Fn0([&trace] { trace.push_back("stars"); }).After(render::Draw3D).Before(render::End3D));
  // With no camera, the system in render.Draw3D is skipped, but Begin3D, End3D and "stars" still
  // run. DrawWorld2D runs in neither frame, and End2D comes before Draw2D.
  Frame();
  EXPECT_EQ(trace, (std::vector<std::string>{"render.Begin", "render.Shadow", "render.Begin3D", "stars",
                                             "render.End3D", "render.Begin2D", "render.End2D",
                                             "render.Draw2D", "render.End"}));
  EXPECT_FALSE(View().Active);
  // The frame counter only advances on frames where a camera pass opened.
  EXPECT_EQ(State().frame, 0u) << "no camera pass, no new frame for the programs";

  trace.clear();
  // One camera is enough for the second frame to add render.Draw3D between Begin3D and "stars".
  Spawn(render::Camera3d{}, Looking({0, 0, 5}, {0, 0, 0}));
  Frame();
  EXPECT_EQ(trace, (std::vector<std::string>{"render.Begin", "render.Shadow", "render.Begin3D",
                                             "render.Draw3D", "stars", "render.End3D", "render.Begin2D",
                                             "render.End2D", "render.Draw2D", "render.End"}));
  EXPECT_TRUE(View().Active);
  EXPECT_FALSE(State().in3D) << "closed by render.endCamera";
  EXPECT_EQ(State().frame, 1u);
}

// With nothing in "render.Draw2D" the frame still ends after 3D drawing registered after the
// renderer (else headlamp lenses would be drawn after EndDrawing and never seen).
TEST_F(RenderFrame, TheChainHoldsWithNoOverlayInDraw2D) {
  // The camera is spawned before the first frame, so the 3D sets are active from the start.
  Build();
  Spawn(render::Camera3d{}, Looking({0, 0, 5}, {0, 0, 0}));
  std::vector<std::string> trace;
  // Only four sets get a system, again registered backwards; the chain must still order them even
  // though Draw2D has nothing in it.
  for (const char* set : {render::End, render::End2D, render::Draw3D, render::Begin}) {
    app->AddSystems(korrin::Render, korrin::Fn0([&trace, set] { trace.push_back(set); }).InSet(set));
  }
  Frame();
  EXPECT_EQ(trace, (std::vector<std::string>{"render.Begin", "render.Draw3D", "render.End2D", "render.End"}));
}

TEST_F(RenderFrame, TheGreatestOrderWinsAndTiesGoToTheFirst) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> orders;
    int want;  // index of the camera that draws
  };
  // Camera i stands at x = i, so the drawing camera's position.x gives its index. For example, in
  // {-2, -5, -1} the greatest order is -1 at index 2; in {1, 7, 7, 2} the first 7, at index 1,
  // beats the later one.
  const Case cases[] = {
      {"order 1 beats order 0", {0, 1}, 1},
      {"order 1 first beats a later 0", {1, 0}, 0},
      {"equal orders: the first", {3, 3}, 0},
      {"negative orders", {-2, -5, -1}, 2},
      {"greatest in the middle, a tie later", {1, 7, 7, 2}, 1},
  };
  for (const Case& c : cases) {
    Reset();
    Build();
    for (std::size_t i = 0; i < c.orders.size(); ++i) {
      Spawn(render::Camera3d{.Order = c.orders[i]}, Looking({static_cast<float>(i), 0, 5}, {0, 0, 0}));
    }
    Frame();
    ASSERT_TRUE(View().Active) << c.name;
    // Comparing the x coordinate identifies which spawned camera the view took its position from.
    EXPECT_FLOAT_EQ(View().Camera.position.x, static_cast<float>(c.want)) << c.name;
  }
}

TEST_F(RenderFrame, TheCameraFollowsItsWorldMatrixAndProjection) {
  struct Case {
    const char* name;
    render::Camera3d cam;
    float fovy;
    int projection;
  };
  // A Fovy of 0 becomes 45 in perspective. An orthographic camera passes Fovy through unchanged as
  // the view height.
  const Case cases[] = {
      {"Fovy 0 means 45", {}, 45, rl::CAMERA_PERSPECTIVE},
      {"Fovy 30", {.Fovy = 30}, 30, rl::CAMERA_PERSPECTIVE},
      {"orthographic keeps Fovy as the view height",
       {.Fovy = 4, .Orthographic = true},
       4,
       rl::CAMERA_ORTHOGRAPHIC},
  };
  for (const Case& c : cases) {
    Reset();
    Build();
    // At (1, 2, 3), looking straight down -z toward (1, 2, -7).
    Spawn(c.cam, Looking({1, 2, 3}, {1, 2, -7}));
    Frame();
    const rl::Camera3D& got = View().Camera;
    EXPECT_FLOAT_EQ(got.fovy, c.fovy) << c.name;
    EXPECT_EQ(got.projection, c.projection) << c.name;
    EXPECT_TRUE(Near(got.position, {1, 2, 3})) << c.name;
    // The target is the position plus one unit of forward: (1, 2, 3) + (0, 0, -1) = (1, 2, 2).
    EXPECT_TRUE(Near(got.target, {1, 2, 2})) << c.name << ": one metre along the forward axis";
    EXPECT_TRUE(Near(got.up, {0, 1, 0})) << c.name;
    // The renderer's viewPos follows the camera's world position, not just the rl camera.
    EXPECT_TRUE(Near(State().viewPos, {1, 2, 3})) << c.name;
    // The window is 320 by 240, so a point on the view axis lands at (160, 120) in both
    // projections.
    const rl::Vector2 ahead = View().WorldToScreen({1, 2, -7});
    EXPECT_NEAR(ahead.x, 160, 1e-3) << c.name << ": a point straight ahead is at the screen's centre";
    EXPECT_NEAR(ahead.y, 120, 1e-3) << c.name;
  }
}

TEST_F(RenderFrame, SunAndAmbientGiveTheFrameLightValues) {
  struct Case {
    const char* name;
    bool sun;
    render::DirectionalLight light;
    render::AmbientLight ambient;
    Vector3 dir, colour, amb;
  };
  // With no sun, the frame's light points straight down with black colour.
  const Vector3 down{0, -1, 0};
  // Colours are divided by 255: 51 gives 0.2. A sun brightness of 0 counts as 1, but an ambient
  // brightness of 0 gives black. A default-constructed AmbientLight gives 0.25 grey. Ambient (255,
  // 0, 51) at 0.5 gives (0.5, 0, 0.1).
  const Case cases[] = {
      {"no sun: straight down and black", false, {}, {}, down, {0, 0, 0}, {0.25f, 0.25f, 0.25f}},
      {"brightness 0 shines at full colour",
       true,
       {{255, 51, 0, 255}, 0},
       {},
       {0, 0, -1},
       {1, 0.2f, 0},
       {0.25f, 0.25f, 0.25f}},
      {"brightness 2 doubles",
       true,
       {{255, 51, 0, 255}, 2},
       {},
       {0, 0, -1},
       {2, 0.4f, 0},
       {0.25f, 0.25f, 0.25f}},
      {"ambient brightness 0 is black", false, {}, {{255, 255, 255, 255}, 0}, down, {0, 0, 0}, {0, 0, 0}},
      {"ambient colour times brightness",
       false,
       {},
       {{255, 0, 51, 255}, 0.5f},
       down,
       {0, 0, 0},
       {0.5f, 0, 0.1f}},
  };
  for (const Case& c : cases) {
    Reset();
    // The ambient is inserted before Build, so the plugin keeps this value rather than its own.
    app->InsertResource(c.ambient);
    Build();
    Spawn(render::Camera3d{}, Looking({0, 0, 5}, {0, 0, 0}));
    // The sun looks from (0, 10, 0) toward -z, and the expected light direction is that forward
    // axis, (0, 0, -1).
    if (c.sun) Spawn(c.light, Looking({0, 10, 0}, {0, 10, -1}));
    Frame();
    EXPECT_TRUE(Near(State().lightDir, c.dir)) << c.name << ": " << Show(State().lightDir);
    EXPECT_TRUE(Near(State().lightColor, c.colour)) << c.name << ": " << Show(State().lightColor);
    EXPECT_TRUE(Near(State().ambient, c.amb)) << c.name << ": " << Show(State().ambient);
  }
}

TEST_F(RenderFrame, SettingsInsertedFirstAreKeptAndStateIsReplaced) {
  // A renderer state marked ready and a View3D marked active are inserted to show that Build
  // replaces both. The settings resources, by contrast, survive.
  render::internal::renderer stale;
  stale.ready = true;
  app->InsertResource(render::ClearColor{{1, 2, 3, 255}},
                      render::Shadows{.Size = 512, .Range = 0, .Reach = 0, .Bias = 0}, std::move(stale),
                      render::View3D{.Camera = {}, .Active = true});
  // The Shader resource is held through shared ownership; the World hands back the same object,
  // not a copy.
  auto shader = std::make_shared<render::Shader>();
  shader->Fragment = "custom";
  app->InsertResource(shader);
  Build();
  EXPECT_EQ(app->World.Resource<render::ClearColor>()->Color.b, 3);
  EXPECT_EQ(app->World.Resource<render::Shadows>()->Size, 512);
  EXPECT_EQ(app->World.Resource<render::Shader>(), shader.get());
  // AmbientLight was not inserted, so this is the plugin's default brightness of 0.25.
  EXPECT_FLOAT_EQ(app->World.Resource<render::AmbientLight>()->Brightness, 0.25f);
  EXPECT_EQ(app->World.Resource<render::ClearColor>()->Color.r, 1);
  // Build replaced the stale state; readiness only comes back after the first frame.
  EXPECT_FALSE(State().ready);
  EXPECT_FALSE(View().Active);
  Frame();
  EXPECT_TRUE(State().ready);
  EXPECT_EQ(State().shader, shader) << "the main program is the Shader resource's, by identity";
  // Asking for a program with a null Shader stops with this exact text, which StopMessage
  // captures.
  EXPECT_EQ(StopMessage([&] { State().cachedProgram(nullptr); }),
            "render: a program was asked for a null Shader; give every Pass a Shader or leave it out");
}

// A light's score here is its distance from the eye minus its reach; lower scores come first, and
// at most the given count is kept.
TEST(PointLights, SelectionKeepsTheNearestAndFadesThoseNearTheCut) {
  const Vector3 eye{0, 0, 0};
  const Vector3 white{1, 1, 1};
  // Nine lights exactly 20 m away with reach 10: equal scores.
  const Vector3 at20[9] = {{20, 0, 0},  {-20, 0, 0}, {0, 20, 0},  {0, -20, 0}, {0, 0, 20},
                           {0, 0, -20}, {12, 16, 0}, {16, 12, 0}, {0, 12, 16}};
  std::vector<render::pointLight> ring;
  // Red runs from 1 to 9 so that the lights differ; only positions and the faded colour are
  // checked.
  for (int i = 0; i < 9; ++i) ring.push_back({at20[i], {static_cast<float>(i + 1), 1, 1}, 10});

  // The first eight in gathering order stay, all faded to black at the cut.
  auto nine = render::selectLights(eye, ring, 8);
  // All nine score 20 - 10 = 10, and so does the first one dropped. Each kept light is therefore 0
  // ahead of the cut and fades to black, and ties keep gathering order.
  ASSERT_EQ(nine.size(), 8u);
  for (std::size_t i = 0; i < nine.size(); ++i) {
    EXPECT_TRUE(Near(nine[i].position, at20[i])) << i;
    EXPECT_TRUE(Near(nine[i].color, {0, 0, 0})) << i;
  }

  // The eighth scores 2 below the ninth: half its colour; one 4 or more ahead of the cut: full.
  std::vector<render::pointLight> ls;
  for (int i = 0; i < 7; ++i)
    ls.push_back({{0, 0, 10 + 0.5f * static_cast<float>(i)}, white, 4});  // scores 6..9
  ls.push_back({{0, 0, 20}, white, 4});                                   // score 16
  ls.push_back({{0, 0, 22}, white, 4});                                   // score 18: the first dropped
  // A light with reach 0 is dropped before counting, so ten lights become nine candidates and
  // eight are kept.
  ls.push_back({{0, 0, 500}, white, 0});                                  // reach 0: never selected
  auto got = render::selectLights(eye, ls, 8);
  ASSERT_EQ(got.size(), 8u);
  // The cut is 18, the score of the first light dropped. The eighth, at 16, is 2 below it and
  // keeps 2 / 4 = half its colour. A light 4 or more below the cut keeps full colour.
  EXPECT_TRUE(Near(got[7].color, {0.5f, 0.5f, 0.5f})) << Show(got[7].color);
  EXPECT_TRUE(Near(got[0].color, white)) << "score 6 is 12 ahead of the cut";
  EXPECT_TRUE(Near(got[6].color, white)) << "score 9 is 9 ahead of the cut";

  // Eight or fewer after dropping: unchanged, sorted by score, stable.
  std::vector<render::pointLight> few = {{{0, 0, 30}, {1, 0, 0}, 5},
                                         {{0, 0, -30}, {0, 1, 0}, 5},
                                         {{0, 0, 1}, {0, 0, 1}, 5},
                                         {{0, 0, 9}, white, -1}};
  auto sorted = render::selectLights(eye, few, 8);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_TRUE(Near(sorted[0].color, {0, 0, 1})) << "inside its sphere: negative score first";
  EXPECT_TRUE(Near(sorted[1].color, {1, 0, 0}));
  EXPECT_TRUE(Near(sorted[2].color, {0, 1, 0}));
  // A limit of 0 keeps nothing, even when candidates exist.
  EXPECT_TRUE(render::selectLights(eye, few, 0).empty());
}

TEST_F(RenderFrame, PointLightsAreGatheredAroundTheCamera) {
  Build();
  // The camera is at the origin, so each light's score is its distance minus its range.
  Spawn(render::Camera3d{}, Looking({0, 0, 0}, {0, 0, -1}));
  // Red scores 3 - 5 = -2 and green 1 - 5 = -4, so green comes first; the colour is the unit
  // colour times the intensity.
  Spawn(render::PointLight{{255, 0, 0, 255}, 0, 5}, At({0, 0, -3}));     // intensity 0 means 1
  Spawn(render::PointLight{{0, 255, 0, 255}, 2, 5}, At({0, 0, -1}));     // nearer: first
  Spawn(render::PointLight{{0, 0, 255, 255}, 1, 0}, At({0, 0, -0.5f}));  // range 0: gathered, never selected
  Frame();
  // Every PointLight entity is gathered, including the one with range 0, but only two pass
  // selection.
  ASSERT_EQ(State().allLights.size(), 3u);
  ASSERT_EQ(State().lights.size(), 2u);
  // The green light at intensity 2 gives (0, 2, 0); red at intensity 0 is counted as 1.
  EXPECT_TRUE(Near(State().lights[0].color, {0, 2, 0}));
  EXPECT_TRUE(Near(State().lights[0].position, {0, 0, -1}));
  EXPECT_TRUE(Near(State().lights[1].color, {1, 0, 0}));
  EXPECT_FLOAT_EQ(State().lights[1].reach, 5);
}

TEST(Meshes, NewMeshCountsAndCopiesTheLists) {
  struct Case {
    const char* name;
    int positions, normals, texcoords, indices;
    int vertexCount, triangleCount;
  };
  // Without indices the triangle count is positions / 3, rounded down (7 gives 2). With indices it
  // is indices / 3, and vertexCount stays the position count.
  const Case cases[] = {
      {"six positions, no indices", 6, 6, 6, 0, 6, 2},
      {"four positions, six indices", 4, 4, 0, 6, 4, 2},
      {"seven positions, no indices: whole triangles only", 7, 0, 0, 0, 7, 2},
      {"nothing", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    render::MeshData d;
    for (int i = 0; i < c.positions; ++i) d.Positions.push_back({static_cast<float>(i), 1, 2});
    for (int i = 0; i < c.normals; ++i) d.Normals.push_back({0, 1, 0});
    for (int i = 0; i < c.texcoords; ++i) d.Texcoords.push_back({0.5f, 0.25f});
    // Six indices cycle 0, 1, 2, 3, 0, 1, staying below the four positions.
    for (int i = 0; i < c.indices; ++i) d.Indices.push_back(static_cast<std::uint16_t>(i % 4));
    rl::Mesh m = render::NewMesh(d);
    // Clearing the source after NewMesh shows the mesh holds its own copy, since vertices[3] is
    // still read below.
    d.Positions.clear();  // the mesh keeps its own copy
    EXPECT_EQ(m.vertexCount, c.vertexCount) << c.name;
    EXPECT_EQ(m.triangleCount, c.triangleCount) << c.name;
    // Positions and normals take three floats each and texcoords two; an empty list gives an empty
    // array.
    EXPECT_EQ(m.vertices.size(), static_cast<std::size_t>(3 * c.positions)) << c.name;
    EXPECT_EQ(m.normals.size(), static_cast<std::size_t>(3 * c.normals))
        << c.name << ": empty list, no array";
    EXPECT_EQ(m.texcoords.size(), static_cast<std::size_t>(2 * c.texcoords)) << c.name;
    EXPECT_EQ(m.indices.size(), static_cast<std::size_t>(c.indices)) << c.name;
    if (c.positions > 1) {
      // vertices[3] is the x of the second position, which was pushed as 1.
      EXPECT_FLOAT_EQ(m.vertices[3], 1) << c.name;
    }
  }
}

TEST(SkinnedNormals, RoutingPointsSlotThreeAtTheNormalsAndRestores) {
  render::Model model;
  // Builds a mesh with or without skinned normals and bone weights, and with given normal and
  // colour buffer ids.
  auto mesh = [](bool animNormals, bool weights, unsigned int normals, unsigned int colours) {
    rl::Mesh m;
    if (animNormals) m.animNormals = {0, 0, 1};
    if (weights) m.boneWeights = {1, 0, 0, 0};
    m.vboId[rl::MESH_BUFFER_NORMAL] = normals;
    m.vboId[rl::MESH_BUFFER_COLOR] = colours;
    return m;
  };
  // Only meshes with skinned normals, bone weights and a nonzero normal buffer are routed.
  model.Raw.meshes.push_back(mesh(true, true, 5, 9));    // routed
  model.Raw.meshes.push_back(mesh(false, true, 6, 10));  // no skinned normals
  model.Raw.meshes.push_back(mesh(true, false, 7, 11));  // no bone weights
  model.Raw.meshes.push_back(mesh(true, true, 0, 12));   // no normal buffer
  model.Raw.meshes.push_back(mesh(true, true, 8, 0));    // routed; slot 3 was empty
  auto restore = render::routeSkinnedNormals(model);
  // While routed, meshes 0 and 4 have their colour slot set to their normal buffer ids, 5 and 8;
  // the rest keep their colour ids.
  const unsigned int during[] = {5, 10, 11, 12, 8};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(model.Raw.meshes[i].vboId[rl::MESH_BUFFER_COLOR], during[i]) << i;
  // The returned closure puts back every original colour id, including the 0 that mesh 4 had.
  restore();
  const unsigned int after[] = {9, 10, 11, 12, 0};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(model.Raw.meshes[i].vboId[rl::MESH_BUFFER_COLOR], after[i]) << i;
}

// The OBJ reader turns each face into a fan of triangles around its first corner, once: a hexagon
// gives four triangles, a quad two, a triangle one, in file order, and a relative material library
// is found beside the model.
TEST(Obj, FacesAreFannedOnceAroundTheirFirstCorner) {
  // The process id keeps the folder separate from another test run using the same temporary
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("render_obj_fan_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "hex.mtl") << "newmtl red\nKd 1 0 0\n";
  // The three face lines test a CRLF ending, a doubled space and a final line with no newline;
  // they fan into 4 + 2 + 1 = 7 triangles.
  std::ofstream(dir / "hex.obj") << "mtllib hex.mtl\nusemtl red\n"
                                    "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 2 0\nv -1 1 0\n"
                                    "f 1 2 3 4 5 6\r\nf  1 2 3 4\nf 1 2 3";
  auto data = rl::LoadModelData((dir / "hex.obj").string());
  // The folder is removed right after loading; the checks below use only the returned data.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(data.has_value()) << data.error().Text();
  const rl::Model& model = data->model;
  const rl::Mesh* red = nullptr;
  // The mesh is found by its material's albedo, which Kd 1 0 0 should make (255, 0, 0).
  for (std::size_t i = 0; i < model.meshes.size(); ++i) {
    const rl::Color c =
        model.materials[std::size_t(model.meshMaterial[i])].maps[rl::MATERIAL_MAP_ALBEDO].color;
    if (c.r == 255 && c.g == 0 && c.b == 0) red = &model.meshes[i];
  }
  ASSERT_NE(red, nullptr) << "the material library beside the model was not found";
  // Corners of each triangle, as vertex numbers of the file (1-based).
  const int fans[][3] = {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 6}, {1, 2, 3}, {1, 3, 4}, {1, 2, 3}};
  ASSERT_EQ(red->triangleCount, 7);
  // The x and y of the file's six vertices, in file order; z is 0 for all of them.
  const float at[][2] = {{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}};
  auto corner = [&](int t, int k) {
    // Handles both indexed and unindexed meshes: without indices, triangle t's corners are
    // vertices 3t to 3t + 2.
    const int v = red->indices.empty() ? t * 3 + k : red->indices[std::size_t(t * 3 + k)];
    return std::pair(red->vertices[std::size_t(v) * 3], red->vertices[std::size_t(v) * 3 + 1]);
  };
  for (int t = 0; t < 7; ++t)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(corner(t, k), std::pair(at[fans[t][k] - 1][0], at[fans[t][k] - 1][1])) << t << "," << k;
}

// Textures and OBJ models are read through the bounded reader: a FIFO (which would wait for a
// writer), /dev/zero (which would never end), a folder, a huge or a missing file fails at once with
// the reader's text, which names the file, after the loader's own as for every model.
TEST(Obj, TexturesAndObjModelsReadOnlyRegularFiles) {
  const auto root =
      std::filesystem::temp_directory_path() / ("render_unreadable_" + std::to_string(::getpid()));
  // Gives an empty string on success and the error text on failure, so a load that unexpectedly
  // succeeds shows as a mismatch.
  auto textOf = [](const auto& result) { return result ? std::string() : result.error().Text(); };
  struct Loader {
    // The expected text is this prefix followed by the case's error text, which names the file.
    std::string name, ext, prefix;  // the loader's own text before the reader's
    std::function<std::string(const std::string&)> error;
  };
  const Loader loaders[] = {
      {"texture", ".png",
       "could not load the texture: ", [&](const std::string& f) { return textOf(render::loadTexture(f)); }},
      {"obj model", ".obj",
       "could not load the model: ", [&](const std::string& f) { return textOf(render::loadModel(f)); }},
  };
  for (const Loader& l : loaders) {
    const auto dir = root / l.name;
    // Make creates, under dir, one file per unreadable case with the given extension, each with
    // the error text the reader is expected to give.
    for (const auto& c : read_file_cases::Make(dir, l.ext)) {
      SCOPED_TRACE(l.name + ": " + c.name);
      const std::string file = (dir / c.name).string();
      // Textures are read under the image budget's own, lower bound; the text is the reader's.
      std::string want = l.prefix + c.error;
      // For a texture, the huge case reports the lower ImageBudget::FileBytes bound instead of the
      // reader's usual bound.
      if (l.ext == ".png" && c.name == "huge.png")
        want = l.prefix + file + ": the file is larger than " + std::to_string(rl::ImageBudget::FileBytes) +
               " bytes, the most a loader reads";
      // The load runs inside read_file_cases::WithoutWaiting, and the whole error text is
      // compared.
      EXPECT_EQ(read_file_cases::WithoutWaiting(file, [&] { return l.error(file); }), want);
    }
  }
  // Removes the case folders for both loaders once all cases have run.
  std::filesystem::remove_all(root);
}

}  // namespace
