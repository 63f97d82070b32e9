// The renderer drawing real frames in a window (run under Xvfb): lit scenes, cameras, materials,
// custom programs and passes, parts and markers, checked on pixels read back before EndDrawing;
// mesh, texture and model loading on a live GL device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korrin/diag/diag.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/internal.h"
#include "korrin/render/render.h"
#include "tests/gl_window.h"
#include "tests/korrin/platform/gltf_fixture.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
namespace asset = korrin::asset;
using rl::Color;
using rl::Vector3;

constexpr int kW = 320, kH = 240;
const Color kClear{24, 24, 28, 255};

bool Near(Color a, Color b, int tol = 3) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
std::string Show(Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A box of the given half size around the origin with outward normals and texture coordinates.
render::MeshData Box(float h = 1) {
  render::MeshData d;
  const Vector3 faces[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (const Vector3& n : faces) {
    Vector3 u = std::fabs(n.y) > 0.5f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    Vector3 r = rl::Vector3CrossProduct(u, n);
    u = rl::Vector3CrossProduct(n, r);
    auto base = static_cast<std::uint16_t>(d.Positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      d.Positions.push_back(rl::Vector3Scale(rl::Vector3Add(n, rl::Vector3Add(r * c[0], u * c[1])), h));
      d.Normals.push_back(n);
      d.Texcoords.push_back({(c[0] + 1) / 2, (c[1] + 1) / 2});
    }
    for (int k : {0, 1, 2, 0, 2, 3}) d.Indices.push_back(static_cast<std::uint16_t>(base + k));
  }
  return d;
}

// A quad in the z = 0 plane facing +z, centred on (x, 0), side 2h.
rl::Mesh Quad(float x, float h) {
  rl::Mesh m;
  const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& p : c) {
    m.vertices.insert(m.vertices.end(), {x + p[0] * h, p[1] * h, 0});
    m.normals.insert(m.normals.end(), {0, 0, 1});
    m.texcoords.insert(m.texcoords.end(), {(p[0] + 1) / 2, (p[1] + 1) / 2});
  }
  m.indices = {0, 1, 2, 0, 2, 3};
  m.vertexCount = 4;
  m.triangleCount = 2;
  rl::UploadMesh(&m, false);
  return m;
}

// One window for the suite; each test builds its own application on it.
class RenderGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rl::SetConfigFlags(0);
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    gltest::OpenWindow(kW, kH, "render gl test");
  }
  static void TearDownTestSuite() { rl::CloseWindow(); }
  void SetUp() override { Reset(); }
  void TearDown() override {
    if (app) app->Cleanup();
  }

  // A fresh application; `before` runs before the render plugin is added (settings). Without
  // `grab` nothing is read back before EndDrawing and "render.Draw2D" is left empty.
  void Reset(const std::function<void(korrin::App&)>& before = nullptr, bool grab = true) {
    if (app) app->Cleanup();
    app = std::make_unique<korrin::App>();
    if (before) before(*app);
    app->AddPlugins(render::Plugin{});
    // The frame is read back last thing before EndDrawing.
    if (grab) {
      app->AddSystems(korrin::Render,
                      korrin::Fn0([this] { shot = rl::LoadImageFromScreen(); }).InSet(render::Draw2D));
    }
  }
  void Frame() { app->Tick(std::chrono::milliseconds(16)); }
  Color Pixel(int x, int y) const { return rl::GetImageColor(shot, x, y); }
  render::internal::renderer& State() { return *app->World.Resource<render::internal::renderer>(); }
  template <typename T>
  asset::Assets<T>& Store() {
    return *app->World.Resource<asset::Assets<T>>();
  }
  template <typename... Cs>
  korrin::Entity Spawn(Cs... cs) {
    return app->World.SpawnWith(cs...);
  }
  static transform::GlobalTransform Looking(Vector3 at, Vector3 target) {
    return {transform::FromTranslation(at).LookingAt(target, transform::Up).Matrix()};
  }
  static transform::GlobalTransform At(Vector3 at) { return {transform::FromTranslation(at).Matrix()}; }

  // The usual scene: a camera 5 m in front of the origin; a sun shining along −z.
  void Camera(render::Camera3d cam = {}, Vector3 at = {0, 0, 5}) {
    Spawn(cam, Looking(at, {at.x, at.y, at.z - 1}));
  }
  void Sun(Color c, float brightness = 0) {
    Spawn(render::DirectionalLight{c, brightness}, Looking({0, 0, 0}, {0, 0, -1}));
  }
  asset::Handle<render::Mesh> BoxMesh(float h = 1) {
    return Store<render::Mesh>().Add({render::NewMesh(Box(h))});
  }
  asset::Handle<render::StandardMaterial> Material(render::StandardMaterial m) {
    return Store<render::StandardMaterial>().Add(m);
  }
  asset::Handle<render::Texture> SolidTexture(Color c) {
    return Store<render::Texture>().Add({rl::LoadTextureFromImage(rl::GenImageColor(2, 2, c))});
  }
  // Quads side by side (x = −1.5, 0, 1.5; half size 0.5), each with its own white material.
  asset::Handle<render::Model> Quads(int n) {
    render::Model m;
    for (int i = 0; i < n; ++i) {
      m.Raw.meshes.push_back(Quad(-1.5f + 1.5f * static_cast<float>(i), 0.5f));
      m.Raw.materials.push_back(rl::LoadMaterialDefault());
      m.Raw.meshMaterial.push_back(i);
    }
    return Store<render::Model>().Add(std::move(m));
  }
  // Screen x of world x on the z = 0 plane seen from the usual camera.
  static int ScreenX(float x) {
    return static_cast<int>(kW / 2 + x / (5 * 0.41421356f * kW / kH) * (kW / 2));
  }

  std::unique_ptr<korrin::App> app;
  rl::Image shot;
};

TEST_F(RenderGl, ALitBoxShowsSunAndAmbient) {
  struct Case {
    const char* name;
    bool sun;
    float brightness;
    render::AmbientLight ambient;
    Color want;
  };
  const Case cases[] = {
      {"sun of brightness 0 shines at full colour, plus ambient", true, 0, {}, {255, 64, 64, 255}},
      {"half a sun", true, 0.5f, {}, {191, 64, 64, 255}},
      {"no sun: ambient only", false, 0, {}, {64, 64, 64, 255}},
      {"no sun, ambient brightness 0: black, not the clear colour",
       false,
       0,
       {{255, 255, 255, 255}, 0},
       {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    Reset([&](korrin::App& a) { a.InsertResource(c.ambient); });
    Camera();
    if (c.sun) Sun({255, 0, 0, 255}, c.brightness);
    Spawn(render::Mesh3d{BoxMesh()}, At({0, 0, 0}));
    Frame();
    EXPECT_TRUE(Near(Pixel(160, 120), c.want)) << c.name << ": " << Show(Pixel(160, 120));
    EXPECT_TRUE(Near(Pixel(5, 5), kClear)) << c.name;
  }
}

// The renderer finds the texture store afresh: with a pointer to the one it found at start-up, a
// store replaced afterwards would be read after it was freed by the next textured draw.
TEST_F(RenderGl, ATextureStoreReplacedAfterStartUpIsNotReadAfterItIsFreed) {
  Camera();
  Frame();
  app->InsertResource(std::make_shared<asset::Assets<render::Texture>>(render::unloadTexture));
  const auto red = SolidTexture({255, 0, 0, 255});
  Spawn(render::Mesh3d{BoxMesh()}, render::MeshMaterial3d{Material({{200, 200, 200, 255}, red, true, {}})},
        At({0, 0, 0}));
  Frame();
  EXPECT_FALSE(Near(Pixel(160, 120), kClear)) << Show(Pixel(160, 120));
}

TEST_F(RenderGl, CamerasChooseByOrderAndProject) {
  struct Case {
    const char* name;
    std::vector<std::pair<render::Camera3d, Vector3>> cameras;  // camera and its position (looking along −z)
    std::vector<std::pair<int, bool>> rows;                     // screen row on the centre column: box seen?
  };
  const Case cases[] = {
      {"order 1 (looking at the box) beats order 0 (looking past it)",
       {{{.Order = 0}, {20, 0, 5}}, {{.Order = 1}, {0, 0, 5}}},
       {{120, true}}},
      {"order 1 looking past the box beats order 0",
       {{{.Order = 1}, {20, 0, 5}}, {{.Order = 0}, {0, 0, 5}}},
       {{120, false}}},
      {"equal orders: the first draws",
       {{{.Order = 2}, {0, 0, 5}}, {{.Order = 2}, {20, 0, 5}}},
       {{120, true}}},
      {"Fovy 0 draws with 45 degrees: the box spans 120 ± 72", {{{}, {0, 0, 5}}}, {{60, true}, {35, false}}},
      {"Fovy 90 shows less of the box", {{{.Fovy = 90}, {0, 0, 5}}}, {{60, false}, {95, true}}},
      {"orthographic: Fovy is the view height, whatever the distance",
       {{{.Fovy = 4, .Orthographic = true}, {0, 0, 20}}},
       {{65, true}, {50, false}}},
  };
  for (const Case& c : cases) {
    Reset([](korrin::App& a) { a.InsertResource(render::AmbientLight{{255, 255, 255, 255}, 1}); });
    for (const auto& [cam, at] : c.cameras) Camera(cam, at);
    Spawn(render::Mesh3d{BoxMesh()}, At({0, 0, 0}));
    Frame();
    for (const auto& [y, seen] : c.rows) {
      Color got = Pixel(160, y);
      EXPECT_EQ(Near(got, {255, 255, 255, 255}), seen) << c.name << " at row " << y << ": " << Show(got);
      if (!seen) {
        EXPECT_TRUE(Near(got, kClear)) << c.name << " at row " << y << ": " << Show(got);
      }
    }
  }
}

TEST_F(RenderGl, MaterialsAndPointLightsShadeTheBox) {
  struct Case {
    const char* name;
    render::StandardMaterial material;
    bool useMaterial;     // attach MeshMaterial3d
    bool removeMaterial;  // remove it from the store before drawing
    bool texture;         // material texture: a red 2×2
    bool sun;             // a white sun along −z
    float lightAt;        // > 0: a white point light of reach 10 at (0, 0, lightAt); no ambient
    Color want;
  };
  const Color white{255, 255, 255, 255};
  const Case cases[] = {
      {"unlit outputs its base colour",
       {{200, 100, 50, 255}, {}, true, {}},
       true,
       false,
       false,
       true,
       0,
       {200, 100, 50, 255}},
      {"emissive is a floor on the light",
       {white, {}, false, {51, 51, 51, 255}},
       true,
       false,
       false,
       false,
       -1,
       {51, 51, 51, 255}},
      {"emissive never darkens", {white, {}, false, {51, 51, 51, 255}}, true, false, false, true, -1, white},
      {"alpha 0.49 is cut out, also unlit",
       {{255, 255, 255, 125}, {}, true, {}},
       true,
       false,
       false,
       false,
       0,
       kClear},
      {"alpha 0.51 stays (blended over the clear colour)",
       {{255, 255, 255, 130}, {}, true, {}},
       true,
       false,
       false,
       false,
       0,
       {142, 142, 144, 255}},
      {"no MeshMaterial3d: white, lit", {}, false, false, false, true, 0, white},
      {"a removed material: white", {{0, 0, 255, 255}, {}, true, {}}, true, true, false, true, 0, white},
      {"the material's texture", {white, {}, true, {}}, true, false, true, false, 0, {255, 0, 0, 255}},
      {"a point light 5 m away of reach 10: a quarter",
       {white, {}, false, {}},
       true,
       false,
       false,
       false,
       6,
       {64, 64, 64, 255}},
      {"a point light at its reach: nothing",
       {white, {}, false, {}},
       true,
       false,
       false,
       false,
       11,
       {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    const float ambient = c.lightAt != 0 ? 0.0f : 0.25f;
    Reset([&](korrin::App& a) { a.InsertResource(render::AmbientLight{{255, 255, 255, 255}, ambient}); });
    Camera();
    if (c.sun) Sun({255, 255, 255, 255}, 1);
    if (c.lightAt > 0) Spawn(render::PointLight{{255, 255, 255, 255}, 0, 10}, At({0, 0, c.lightAt}));
    render::StandardMaterial m = c.material;
    if (c.texture) m.Texture = SolidTexture({255, 0, 0, 255});
    auto handle = Material(m);
    korrin::Entity e = Spawn(render::Mesh3d{BoxMesh()}, At({0, 0, 0}));
    if (c.useMaterial) app->World.InsertWith(e, render::MeshMaterial3d{handle});
    if (c.removeMaterial) Store<render::StandardMaterial>().Remove(handle);
    Frame();
    EXPECT_TRUE(Near(Pixel(160, 120), c.want)) << c.name << ": " << Show(Pixel(160, 120));
  }
}

TEST_F(RenderGl, ProgramsAreCachedByShaderIdentity) {
  Frame();  // start-up compiles the main program
  auto a = std::make_shared<render::Shader>();
  a->Fragment = "out vec4 finalColor; void main() { finalColor = vec4(1.0); }";
  auto twin = std::make_shared<render::Shader>(*a);
  render::internal::program& pa = State().cachedProgram(a);
  EXPECT_NE(pa.shader.id, 0u);
  EXPECT_NE(pa.shader.id, rl::LoadShaderDefault().id)
      << "a fragment-only Shader compiles with the built-in vertex stage";
  EXPECT_EQ(&State().cachedProgram(a), &pa);
  EXPECT_NE(State().cachedProgram(twin).shader.id, pa.shader.id)
      << "equal sources, another Shader: another program";
  const unsigned int id = pa.shader.id;
  a->Fragment = "this would not compile";
  EXPECT_EQ(State().cachedProgram(a).shader.id, id) << "sources changed after first use: not recompiled";
  EXPECT_EQ(State().cachedProgram(State().shader).shader.id, State().material.shader.id);
  EXPECT_GE(State().locUnlit, 0);
  EXPECT_GE(State().locEmissive, 0);
  EXPECT_EQ(pa.loc("nothing"), -1);
  EXPECT_EQ(pa.locs.count("nothing"), 1u) << "a missing uniform is cached as −1";

  // Clean-up gives the material its default texture back and forgets every program.
  auto tex = SolidTexture({255, 0, 0, 255});
  render::StandardMaterial m = render::kDefaultMaterial;
  m.Texture = tex;
  State().apply(m);
  EXPECT_EQ(State().material.maps[rl::MATERIAL_MAP_ALBEDO].texture.id,
            Store<render::Texture>().Get(tex)->Raw.id);
  app->Cleanup();
  EXPECT_FALSE(State().ready);
  EXPECT_TRUE(State().programs.empty());
  EXPECT_EQ(State().material.maps[rl::MATERIAL_MAP_ALBEDO].texture.id, State().defaultTexture.id);
  EXPECT_EQ(Store<render::Texture>().Len(), 0) << "stores are emptied first";
}

TEST_F(RenderGl, ModelMeshesSendTheirOwnEmissiveColour) {
  Reset([](korrin::App& a) { a.InsertResource(render::AmbientLight{{255, 255, 255, 255}, 0}); });
  Camera();
  auto model = Quads(3);
  auto& mats = Store<render::Model>().Get(model)->Raw.materials;
  // Mesh 0 glows; mesh 1 has an emission colour but no emission texture (black); mesh 2 glows again.
  mats[0].maps[rl::MATERIAL_MAP_EMISSION] = {rl::GetTextureDefault(), {102, 51, 0, 255}, 0};
  mats[1].maps[rl::MATERIAL_MAP_EMISSION] = {{}, {255, 255, 255, 255}, 0};
  mats[2].maps[rl::MATERIAL_MAP_EMISSION] = {rl::GetTextureDefault(), {0, 51, 102, 255}, 0};
  Spawn(render::Model3d{model}, At({0, 0, 0}));
  Frame();
  EXPECT_TRUE(Near(Pixel(ScreenX(-1.5f), 120), {102, 51, 0, 255})) << Show(Pixel(ScreenX(-1.5f), 120));
  EXPECT_TRUE(Near(Pixel(ScreenX(0), 120), {0, 0, 0, 255})) << Show(Pixel(ScreenX(0), 120));
  EXPECT_TRUE(Near(Pixel(ScreenX(1.5f), 120), {0, 51, 102, 255})) << Show(Pixel(ScreenX(1.5f), 120));
}

TEST_F(RenderGl, PassesGetFrameUniformsAndTheirOwnOfOneToFourValues) {
  auto own = std::make_shared<render::Shader>();
  own->Fragment = R"(uniform vec3 three; uniform vec4 five; uniform float none; out vec4 finalColor;
void main() { finalColor = vec4(three + five.rgb + vec3(none), 1.0); })";
  own->Uniforms = {{"three", {0.2f, 0.4f, 0.6f}}, {"five", {1, 1, 1, 1, 1}}, {"none", {}}};
  auto frame = std::make_shared<render::Shader>();
  frame->Fragment = R"(uniform vec3 lightColor; uniform vec3 ambient; out vec4 finalColor;
void main() { finalColor = vec4(lightColor.r, ambient.g, 0.0, 1.0); })";
  Camera();
  Sun({128, 0, 0, 255}, 1);
  korrin::Entity left = Spawn(render::Mesh3d{BoxMesh(0.5f)}, At({-1.2f, 0, 0}));
  korrin::Entity right = Spawn(render::Mesh3d{BoxMesh(0.5f)}, At({1.2f, 0, 0}));
  app->World.InsertWith(left, render::Passes{{{own, false, {}}}});
  app->World.InsertWith(right, render::Passes{{{frame, false, {}}}});
  for (int i = 0; i < 2; ++i) {  // the second frame sends the per-frame values again
    Frame();
    EXPECT_TRUE(Near(Pixel(ScreenX(-1.2f), 120), {51, 102, 153, 255}))
        << i << ": " << Show(Pixel(ScreenX(-1.2f), 120));
    EXPECT_TRUE(Near(Pixel(ScreenX(1.2f), 120), {128, 64, 0, 255}))
        << i << ": " << Show(Pixel(ScreenX(1.2f), 120));
  }
}

TEST_F(RenderGl, MarkersPassesAndPartsDecideWhatIsDrawn) {
  Reset([](korrin::App& a) { a.InsertResource(render::AmbientLight{{255, 255, 255, 255}, 1}); });
  Camera();
  const Color white{255, 255, 255, 255}, green{0, 255, 0, 255}, red{255, 0, 0, 255};
  auto flat = std::make_shared<render::Shader>();
  flat->Fragment = "out vec4 finalColor; void main() { finalColor = vec4(0.0, 1.0, 0.0, 1.0); }";
  // Inflated by 30 %, front faces culled: an outline around the box, the box itself left alone.
  auto outline = std::make_shared<render::Shader>();
  outline->Vertex =
      "in vec3 vertexPosition; uniform mat4 mvp; void main() { gl_Position = mvp * vec4(vertexPosition * "
      "1.3, 1.0); }";
  outline->Fragment = flat->Fragment;

  // Upper row (y = 1.2): meshes. Hidden, ShadowOnly, NotShadowCaster, a mesh pass skipped by index 0.
  auto small = BoxMesh(0.3f);
  Spawn(render::Mesh3d{small}, At({-1.8f, 1.2f, 0}), render::Hidden{});
  Spawn(render::Mesh3d{small}, At({-0.6f, 1.2f, 0}), render::ShadowOnly{});
  Spawn(render::Mesh3d{small}, At({0.6f, 1.2f, 0}), render::NotShadowCaster{});
  Spawn(render::Mesh3d{small}, At({1.8f, 1.2f, 0}),
        render::Passes{{{flat, false, {{0, true}}}, {nullptr, false, {}}}});
  // Centre: the outline pass.
  Spawn(render::Mesh3d{BoxMesh(0.5f)}, At({0, -0.2f, 0}), render::Passes{{{outline, true, {}}}});
  // Lower row (y = −1.5): one model of three quads; the pass skips mesh 2, the parts hide mesh 1.
  render::ModelParts parts;
  parts.Hidden[1] = true;
  Spawn(render::Model3d{Quads(3)}, At({0, -1.5f, 0}), parts, render::Passes{{{flat, false, {{2, true}}}}});
  Frame();

  const int upper = 120 - static_cast<int>(1.2f / 2.0711f * 120),
            lower = 120 + static_cast<int>(1.5f / 2.0711f * 120);
  struct Probe {
    const char* what;
    int x, y;
    Color want;
  };
  const Probe probes[] = {
      {"Hidden is not drawn", ScreenX(-1.8f), upper, kClear},
      {"ShadowOnly is not drawn in colour", ScreenX(-0.6f), upper, kClear},
      {"NotShadowCaster is drawn", ScreenX(0.6f), upper, white},
      {"a mesh pass whose Skip holds 0 is left out; a null Shader is ignored", ScreenX(1.8f), upper, white},
      {"the box under its outline", 160, 120 + static_cast<int>(0.2f / 2.0711f * 120), white},
      {"the outline around it", ScreenX(0.58f), 120 + static_cast<int>(0.2f / 2.0711f * 120), green},
      {"mesh 0 drawn by the pass", ScreenX(-1.5f), lower, green},
      {"mesh 1 hidden by the parts in every pass", ScreenX(0), lower, kClear},
      {"mesh 2 skipped by the pass only", ScreenX(1.5f), lower, white},
  };
  for (const Probe& p : probes) {
    EXPECT_TRUE(Near(Pixel(p.x, p.y), p.want))
        << p.what << " at (" << p.x << ", " << p.y << "): " << Show(Pixel(p.x, p.y));
  }
  (void)red;
}

// A sky at the far plane: the depth buffer cannot order layers a few hundred metres apart at
// 19 km, so the backdrop is drawn in its own order. Here each layer is placed nearer than the one
// it must lie under, so the depth alone would show the wrong one at every pixel.
TEST_F(RenderGl, TheBackdropDrawsInItsOwnOrderUnderEverythingElse) {
  const double nearWas = rl::rlGetCullDistanceNear(), farWas = rl::rlGetCullDistanceFar();
  rl::rlSetClipPlanes(0.2, 20000);
  const Color grey{90, 90, 90, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  auto unlit = [&](Color c) { return render::MeshMaterial3d{Material({c, {}, true, {}})}; };
  for (bool hidePlanet : {false, true}) {
    Reset();
    Camera(render::Camera3d{2}, {0, 0, 0});  // 2°: the sun fills the view, the planet ±36 px
    // Spawned top layer first, so the store's order is the reverse of the drawing order.
    const korrin::Entity planet = Spawn(render::Mesh3d{BoxMesh(100)}, At({0, 0, -19300}), unlit(green),
                                        render::Backdrop{2});  // face at 19.2 km
    if (hidePlanet) app->World.InsertWith(planet, render::Hidden{});
    Spawn(render::Mesh3d{BoxMesh(1500)}, At({0, 0, -19600}), unlit(red), render::Backdrop{1});   // 18.1 km
    Spawn(render::Mesh3d{BoxMesh(4800)}, At({0, 0, -19800}), unlit(grey), render::Backdrop{0});  // 15 km
    // Ordinary meshes: one behind the sun's face, one well in front of the whole backdrop.
    Spawn(render::Mesh3d{BoxMesh(50)}, At({300, 0, -19000}), unlit(blue));
    Spawn(render::Mesh3d{BoxMesh(1)}, At({-5, 0, -300}), unlit(blue));
    Frame();
    struct Probe {
      const char* what;
      int x, y;
      Color want;
    };
    const Probe probes[] = {
        {"the planet over the sun, though the sun's face is nearer", 160, 120, hidePlanet ? red : green},
        {"the sun over the dome, though the dome's face is nearer", 100, 120, red},
        {"a mesh behind the sun's face stays hidden: the backdrop writes its depth", 269, 120, red},
        {"a mesh in front of the backdrop lies over it", 45, 120, blue},
    };
    for (const Probe& p : probes) {
      EXPECT_TRUE(Near(Pixel(p.x, p.y), p.want))
          << p.what << (hidePlanet ? " (planet hidden)" : "") << " at (" << p.x << ", " << p.y
          << "): " << Show(Pixel(p.x, p.y));
    }
  }
  rl::rlSetClipPlanes(nearWas, farWas);
}

TEST_F(RenderGl, PartTexturesAndOverrideMaterialsApplyPerEntity) {
  Reset([](korrin::App& a) { a.InsertResource(render::AmbientLight{{255, 255, 255, 255}, 1}); });
  Camera();
  auto model = Quads(2);  // meshes at x = −1.5 and 0 of the entity
  auto red = SolidTexture({255, 0, 0, 255});
  render::ModelParts parts;
  parts.Texture[0] = red;
  parts.Texture[1] = asset::Handle<render::Texture>{7, 9};  // stale: the model's own texture
  Spawn(render::Model3d{model}, At({0, 1.2f, 0}), parts);   // upper row: parts
  Spawn(render::Model3d{model}, At({0, 0, 0}));             // middle row: same model, no parts
  auto blue = Material({{0, 0, 255, 255}, {}, true, {}});
  Spawn(render::Model3d{model}, At({0, -1.2f, 0}), parts, render::MeshMaterial3d{blue});  // lower: override
  Frame();
  const int upper = 120 - static_cast<int>(1.2f / 2.0711f * 120),
            lower = 120 + static_cast<int>(1.2f / 2.0711f * 120);
  EXPECT_TRUE(Near(Pixel(ScreenX(-1.5f), upper), {255, 0, 0, 255})) << Show(Pixel(ScreenX(-1.5f), upper));
  EXPECT_TRUE(Near(Pixel(ScreenX(0), upper), {255, 255, 255, 255})) << Show(Pixel(ScreenX(0), upper));
  EXPECT_TRUE(Near(Pixel(ScreenX(-1.5f), 120), {255, 255, 255, 255}))
      << "the model's own material is unchanged";
  EXPECT_TRUE(Near(Pixel(ScreenX(-1.5f), lower), {0, 0, 255, 255})) << "override wins over part textures";
  EXPECT_TRUE(Near(Pixel(ScreenX(0), lower), {0, 0, 255, 255}));
  EXPECT_EQ(Store<render::Model>().Get(model)->Raw.materials[0].maps[rl::MATERIAL_MAP_ALBEDO].texture.id,
            rl::GetTextureDefault().id);

  // A mesh naming a material the model lacks is left out instead of reading past the list.
  Store<render::Model>().Get(model)->Raw.meshMaterial[1] = 5;
  Frame();
  EXPECT_TRUE(Near(Pixel(ScreenX(0), 120), kClear)) << Show(Pixel(ScreenX(0), 120));
  EXPECT_TRUE(Near(Pixel(ScreenX(-1.5f), 120), {255, 255, 255, 255}));
}

TEST_F(RenderGl, MeshUploadAndUnloadWrappers) {
  rl::Mesh m = render::NewMesh(Box());
  ASSERT_NE(m.vaoId, 0u);
  EXPECT_TRUE(render::meshManaged(m.vaoId));
  const unsigned int vao = m.vaoId;
  testing::internal::CaptureStderr();
  render::UploadMesh(m, false);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("VAO: [ID " + std::to_string(vao) + "] Trying to re-load an already loaded mesh"),
            std::string::npos)
      << log;
  EXPECT_EQ(m.vaoId, vao);
  render::UnloadMesh(m);
  EXPECT_FALSE(render::meshManaged(vao));
  EXPECT_EQ(m.vertices.size(), 72u) << "a program-managed mesh keeps its vertex arrays";

  render::Mesh sphere = render::Sphere(1);
  ASSERT_NE(sphere.Raw.vaoId, 0u);
  EXPECT_FALSE(render::meshManaged(sphere.Raw.vaoId));
  render::UnloadMesh(sphere.Raw);
  EXPECT_TRUE(sphere.Raw.vertices.empty()) << "a mesh raylib made is freed entirely";
}

TEST_F(RenderGl, TexturesAndModelsLoadFromFiles) {
  const auto dir = std::filesystem::temp_directory_path() / ("render_gl_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string thin = (dir / "thin.png").string(), square = (dir / "square.png").string();
  ASSERT_TRUE(rl::ExportImage(rl::GenImageColor(1, 64, rl::RED), thin.c_str()).has_value());
  ASSERT_TRUE(rl::ExportImage(rl::GenImageColor(64, 64, rl::RED), square.c_str()).has_value());

  auto t1 = render::loadTexture(thin);
  ASSERT_TRUE(t1.has_value());
  EXPECT_EQ(t1->Raw.mipmaps, 1) << "1 texel wide: left as it is";
  auto t2 = render::loadTexture(square);
  ASSERT_TRUE(t2.has_value());
  EXPECT_EQ(t2->Raw.mipmaps, 7);
  render::unloadTexture(&*t1);
  render::unloadTexture(&*t2);
  auto none = render::loadTexture((dir / "none.png").string());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(),
            "could not load the texture: " + (dir / "none.png").string() + ": No such file or directory");

  // An upper-case OBJ with a hexagon and a material library beside it: rewritten in memory, its
  // material found whether the model is named by its full path or from the working folder.
  const std::string hex = (dir / "hex.OBJ").string();
  std::ofstream(dir / "hex.mtl") << "newmtl red\nKd 1 0 0\n";
  std::ofstream(hex) << "mtllib hex.mtl\nv 1 0 0\nv 0.5 0.87 0\nv -0.5 0.87 0\nv -1 0 0\nv -0.5 -0.87 0\n"
                        "v 0.5 -0.87 0\nusemtl red\nf 1 2 3 4 5 6\n";
  const auto before = std::filesystem::current_path();
  for (const std::string& path : {hex, dir.filename().string() + "/hex.OBJ"}) {
    SCOPED_TRACE(path);
    std::filesystem::current_path(dir.parent_path());
    auto model = render::loadModel(path);
    std::filesystem::current_path(before);
    ASSERT_TRUE(model.has_value()) << model.error().Text();
    ASSERT_EQ(model->Raw.meshes.size(), 1u);
    EXPECT_EQ(model->Raw.meshes[0].triangleCount, 4);
    ASSERT_EQ(model->Raw.materials.size(), 2u);
    const rl::Color red = model->Raw.materials[1].maps[rl::MATERIAL_MAP_ALBEDO].color;
    EXPECT_EQ((std::vector<int>{red.r, red.g, red.b}), (std::vector<int>{255, 0, 0}));
    render::unloadModel(&*model);
  }

  // One image on two maps of a material is owned once; the textures are filtered.
  const std::string strip = (dir / "strip.glb").string();
  fixture::WriteStrip(strip);
  auto glb = render::loadModel(strip);
  ASSERT_TRUE(glb.has_value()) << glb.error().Text();
  EXPECT_EQ(glb->ownTextures.size(), 2u);
  for (const rl::Texture2D& t : glb->ownTextures) EXPECT_GT(t.mipmaps, 1);
  render::unloadModel(&*glb);

  std::ofstream(dir / "junk.glb") << "not a model";
  auto junk = render::loadModel((dir / "junk.glb").string());
  ASSERT_FALSE(junk.has_value());
  // The error carries the reason (not only an earlier warning).
  EXPECT_TRUE(
      junk.error().Text().starts_with("could not load the model: " + (dir / "junk.glb").string() + ": "))
      << junk.error().Text();
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The texture and model loaders of one app spend one start-up budget: a texture's pixels count
// against a model's images, so with room for one image the model showing a second is refused in one
// line naming it.
TEST_F(RenderGl, TheLoadersOfOneAppSpendOneStartupBudget) {
  const auto dir = std::filesystem::temp_directory_path() / ("render_budget_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string tone = (dir / "tone.png").string(), obj = (dir / "m.obj").string();
  ASSERT_TRUE(rl::ExportImage(rl::GenImageColor(2, 2, rl::RED), tone.c_str()));  // 16 bytes decoded
  std::ofstream(dir / "m.mtl") << "newmtl red\nKd 1 0 0\nmap_Kd tone.png\n";
  std::ofstream(obj) << "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
  for (std::uint64_t room : {32, 31}) {
    SCOPED_TRACE(room);
    app->Cleanup();
    app = std::make_unique<korrin::App>();
    render::Plugin plugin;
    plugin.Budget.maxImageBytes = room;
    app->AddPlugins(plugin);
    asset::Loader<render::Texture> textures;
    textures.InitParam(app->World);
    asset::Loader<render::Model> models;
    models.InitParam(app->World);
    auto texture = textures.Load(tone);
    ASSERT_TRUE(texture) << texture.error().Text();
    auto model = models.Load(obj);
    EXPECT_EQ(model ? std::string() : model.error().Text(),
              room == 32
                  ? ""
                  : "asset: load " + obj + ": could not load the model: " + obj + ": " + tone +
                        ": 2×2 pixels would bring the images decoded at start-up to 32 bytes; at most 31 "
                        "are decoded");
  }
  std::filesystem::remove_all(dir);
}

TEST_F(RenderGl, DiagnosticsDrawGizmosInTheCameraPassAndTheOverlayOnTop) {
  korrin::diag::Plugin diagnostics;  // added after the renderer, as the default group does
  diagnostics.ShowOverlay = true;
  app->AddPlugins(diagnostics);
  // The panel is drawn by a system of "render.Draw2D" registered after the fixture's read-back:
  // read the frame again after it.
  app->AddSystems(korrin::Render,
                  korrin::Fn0([this] { shot = rl::LoadImageFromScreen(); }).InSet(render::Draw2D));
  Camera();
  app->AddSystems(korrin::Update, korrin::Fn1([](korrin::Res<korrin::diag::gizmoBuffer>* b) {
                    b->Get()->Line3({-3, 0, 0}, {3, 0, 0}, rl::RED);
                  }));
  Frame();
  EXPECT_TRUE(Near(Pixel(40, 120), rl::RED)) << "the 3D line: " << Show(Pixel(40, 120));
  EXPECT_TRUE(Near(Pixel(kW - 14, 14), {10, 10, 11, 255}))
      << "the panel darkens the frame: " << Show(Pixel(kW - 14, 14));
  EXPECT_TRUE(Near(Pixel(5, 5), kClear));
}

}  // namespace

namespace {

// With nothing in "render.Draw2D" the frame still ends after 3D drawing registered after the
// renderer, so shapes drawn there (the vehicles' headlamp lenses) reach the screen.
TEST_F(RenderGl, ShapesDrawnInTheCameraPassShowWithNoOverlay) {
  // The read-back is a member of "render.End" registered before the renderer: the earliest member,
  // it runs right before EndDrawing once the chain holds, and first of all when it does not.
  Reset(
      [this](korrin::App& a) {
        a.AddSystems(korrin::Render,
                     korrin::Fn0([this] { shot = rl::LoadImageFromScreen(); }).InSet(render::End));
      },
      false);
  Camera();
  app->AddSystems(korrin::Render, korrin::Fn0([] {
                                    rl::DrawCube({-1.5f, 0, 0}, 1, 1, 1, rl::RED);
                                    rl::DrawSphere({1.5f, 0, 0}, 0.5f, rl::GREEN);
                                  }).InSet(render::Draw3D));
  Frame();
  struct Probe {
    const char* what;
    int x, y;
    Color want;
  };
  const Probe probes[] = {{"cube", ScreenX(-1.5f), kH / 2, rl::RED},
                          {"sphere", ScreenX(1.5f), kH / 2, rl::GREEN},
                          {"between", kW / 2, kH / 2, kClear}};
  for (const Probe& p : probes)
    EXPECT_TRUE(Near(Pixel(p.x, p.y), p.want)) << p.what << ": " << Show(Pixel(p.x, p.y));
}

// The backdrop is drawn from this frame's visible entities only (one hidden since the last frame is
// gone), and after it the depth test is the device's own again: of a surface drawn twice at one
// depth, the later drawing shows (LEQUAL), with a backdrop as without one. The window is shared by
// the suite, so the first frame already follows the earlier tests' backdrops.
TEST_F(RenderGl, EachFrameDrawsItsOwnBackdropAndRestoresTheDepthTest) {
  const double nearWas = rl::rlGetCullDistanceNear(), farWas = rl::rlGetCullDistanceFar();
  rl::rlSetClipPlanes(0.2, 20000);
  const Color grey{90, 90, 90, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  auto unlit = [&](Color c) { return render::MeshMaterial3d{Material({c, {}, true, {}})}; };
  Reset();
  Camera(render::Camera3d{2}, {0, 0, 0});
  Spawn(render::Mesh3d{BoxMesh(1)}, At({-5, 0, -300}), unlit(red));
  Spawn(render::Mesh3d{BoxMesh(1)}, At({-5, 0, -300}), unlit(blue));
  Frame();
  const Color twice = Pixel(45, 120);
  ASSERT_TRUE(Near(twice, blue)) << "the first drawing kept its place: " << Show(twice);

  const korrin::Entity planet =
      Spawn(render::Mesh3d{BoxMesh(100)}, At({0, 0, -19300}), unlit(green), render::Backdrop{1});
  Spawn(render::Mesh3d{BoxMesh(1500)}, At({0, 0, -19600}), unlit(grey), render::Backdrop{0});
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "planet hidden since the last frame" : "planet shown");
    if (hidden) app->World.InsertWith(planet, render::Hidden{});
    Frame();
    EXPECT_TRUE(Near(Pixel(160, 120), hidden ? grey : green)) << Show(Pixel(160, 120));
    EXPECT_TRUE(Near(Pixel(45, 120), twice)) << Show(Pixel(45, 120)) << " against " << Show(twice);
  }
  rl::rlSetClipPlanes(nearWas, farWas);
}

}  // namespace
