// The sun's shadow in a real window (run under Xvfb): a ball over a white floor, lit from above by
// the built-in lit shader. Where its shadow falls the floor is dark; with no map it is lit; markers
// decide who casts and who is drawn.
#include <gtest/gtest.h>

#include "gl_scene.h"
#include "korrin/render/internal.h"

namespace {

using namespace render_test;
namespace render = korrin::render;
namespace tf = korrin::transform;

// A square of side 2 × half at height y, facing up, as two triangles; u runs along x.
render::Mesh Square(float half, float y) {
  render::MeshData d;
  d.Positions = {{-half, y, -half}, {-half, y, half}, {half, y, half}, {half, y, -half}};
  d.Normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  d.Texcoords = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  d.Indices = {0, 1, 2, 0, 2, 3};
  return render::Mesh{render::NewMesh(d)};
}

class Shadow3D : public GlScene {
 protected:
  void SetUp() override {
    GlScene::SetUp();
    auto& w = app->World;
    auto* meshes = w.Resource<korrin::asset::Assets<render::Mesh>>();
    floor = w.SpawnWith(render::Mesh3d{meshes->Add(Square(20, 0))}, tf::FromXYZ(0, 0, 0));
    ball = meshes->Add(render::Sphere(1));
    render::StandardMaterial m = render::kDefaultMaterial;
    m.BaseColor = {255, 0, 0, 255};
    red = w.Resource<korrin::asset::Assets<render::StandardMaterial>>()->Add(m);
    camera = w.SpawnWith(render::Camera3d{}, tf::FromXYZ(0, 10, 8).LookingAt({0, 0, 0}, tf::Up));
    // Almost straight down, so the ball's shadow lies around the origin.
    sun = w.SpawnWith(render::DirectionalLight{.Color = rl::WHITE},
                      tf::FromXYZ(0, 10, 0).LookingAt({0, 0, 0.01f}, tf::Up));
  }

  korrin::Entity SpawnBall() {
    return app->World.SpawnWith(render::Mesh3d{ball}, render::MeshMaterial3d{red}, tf::FromXYZ(0, 3, 0));
  }
  render::Shadows& Settings() { return *app->World.Resource<render::Shadows>(); }
  render::internal::shadowMap& Map() { return app->World.Resource<render::internal::renderer>()->shadow; }

  // The screen pixel of a world point, as the last frame's camera saw it.
  rl::Color At(const rl::Image& s, rl::Vector3 p) {
    rl::Vector2 v = app->World.Resource<render::View3D>()->WorldToScreen(p);
    return rl::GetImageColor(s, static_cast<int>(v.x), static_cast<int>(v.y));
  }

  korrin::Entity floor, camera, sun;
  korrin::asset::Handle<render::Mesh> ball;
  korrin::asset::Handle<render::StandardMaterial> red;
};

bool Reddish(rl::Color c) { return c.r > 2 * c.g + 20 && c.r > 2 * c.b + 20; }

TEST_F(Shadow3D, MarkersAndSizeDecideShadowAndColour) {
  enum Marker { None, ShadowOnly, NotShadowCaster, Hidden };
  struct Case {
    const char* what;
    int size;
    Marker marker;
    bool shadow;  // the floor under the ball is dark
    bool drawn;   // the ball shows (red)
  };
  const Case cases[] = {
      {"a map of 1024 texels", 1024, None, true, true},
      {"size 0: no shadows", 0, None, false, true},
      {"ShadowOnly casts without being drawn", 1024, ShadowOnly, true, false},
      {"NotShadowCaster is drawn without a shadow", 1024, NotShadowCaster, false, true},
      {"Hidden neither casts nor shows", 1024, Hidden, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    korrin::Entity b = SpawnBall();
    if (c.marker == ShadowOnly) app->World.InsertWith(b, render::ShadowOnly{});
    if (c.marker == NotShadowCaster) app->World.InsertWith(b, render::NotShadowCaster{});
    if (c.marker == Hidden) app->World.InsertWith(b, render::Hidden{});
    Settings().Size = c.size;
    Frame();
    const rl::Image& s = Frame();
    EXPECT_EQ(Map().on, c.size > 0);
    EXPECT_EQ(Map().size, c.size);
    // Floor points: under the ball, and 5 m aside in the open.
    rl::Color under = At(s, {0, 0, 0}), open = At(s, {5, 0, 2});
    EXPECT_GT(Brightness(open), 200) << Show(open);
    if (c.shadow) {
      EXPECT_LT(Brightness(under), 110) << Show(under);
    } else {
      EXPECT_GT(Brightness(under), 200) << Show(under);
    }
    // The ball's upper side, seen from the camera.
    rl::Color top = At(s, {0, 3.9f, 0.4f});
    EXPECT_EQ(Reddish(top), c.drawn) << Show(top);
    app->World.Despawn(b);
  }
}

TEST_F(Shadow3D, MapFollowsSizeAndOutlivesAMissingCamera) {
  SpawnBall();
  Frame();
  EXPECT_EQ(Map().size, 0);  // all-zero settings: no map
  EXPECT_FALSE(Map().on);

  Settings().Size = 1024;
  Frame();
  EXPECT_EQ(Map().size, 1024);
  EXPECT_EQ(Map().target.depth.width, 1024);
  Settings().Size = 2048;
  Frame();
  EXPECT_EQ(Map().size, 2048);
  EXPECT_TRUE(Map().on);
  EXPECT_FLOAT_EQ(Map().texel, 100.0f / 2048);
  EXPECT_FLOAT_EQ(Map().bias, 0.03f / 299);

  // No camera: no shadows this frame, but the map stays allocated.
  app->World.Remove<render::Camera3d>(camera);
  Frame();
  EXPECT_FALSE(Map().on);
  EXPECT_EQ(Map().size, 2048);

  Settings().Size = 0;
  Frame();
  EXPECT_EQ(Map().size, 0);
}

// The depth program is alpha-tested: a card whose left half is transparent shades the floor only
// under its right half. (ShadowOnly keeps the card itself out of the picture.)
TEST_F(Shadow3D, TransparentTexelsCastNoShadow) {
  rl::Image img = rl::GenImageColor(2, 1, rl::WHITE);
  img.data[3] = 0;  // the left texel's alpha
  render::StandardMaterial m = render::kDefaultMaterial;
  m.Texture = AddTexture(img);
  auto& w = app->World;
  auto card = w.Resource<korrin::asset::Assets<render::Mesh>>()->Add(Square(2, 0));
  auto mat = w.Resource<korrin::asset::Assets<render::StandardMaterial>>()->Add(m);
  w.SpawnWith(render::Mesh3d{card}, render::MeshMaterial3d{mat}, render::ShadowOnly{}, tf::FromXYZ(0, 3, 0));
  Settings().Size = 1024;
  Frame();
  const rl::Image& s = Frame();
  rl::Color left = At(s, {-1, 0, 0}), right = At(s, {1, 0, 0});
  EXPECT_GT(Brightness(left), 200) << Show(left);
  EXPECT_LT(Brightness(right), 110) << Show(right);
}

// Models cast through the same pass (posed, bounds-tested); a mesh hidden by ModelParts casts
// nothing.
TEST_F(Shadow3D, ModelCastersHonourHiddenParts) {
  rl::Model raw;
  raw.meshes.push_back(render::Sphere(1).Raw);
  raw.materials.push_back(rl::LoadMaterialDefault());
  raw.meshMaterial = {0};
  auto model = app->World.Resource<korrin::asset::Assets<render::Model>>()->Add(render::Model{raw, {}});
  Settings().Size = 1024;
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "mesh 0 hidden" : "whole model");
    korrin::Entity e =
        app->World.SpawnWith(render::Model3d{model}, render::ShadowOnly{}, tf::FromXYZ(0, 3, 0));
    if (hidden) app->World.InsertWith(e, render::ModelParts{.Hidden = {{0, true}}, .Texture = {}});
    Frame();
    const rl::Image& s = Frame();
    rl::Color under = At(s, {0, 0, 0});
    if (hidden) {
      EXPECT_GT(Brightness(under), 200) << Show(under);
    } else {
      EXPECT_LT(Brightness(under), 110) << Show(under);
    }
    app->World.Despawn(e);
  }
}

// Casters are culled to the light's volume, not to the camera's view: a ball behind the camera
// but between the sun and the floor still shades the floor in view, while balls far beside the
// light's square issue no draw into the map.
TEST_F(Shadow3D, CastersAreCulledToTheLightNotTheCamera) {
  auto& w = app->World;
  // A sun slanting down from +x: a ball at (20, 20, 0) shades the origin and stands behind the camera.
  w.InsertWith(sun, tf::FromXYZ(20, 20, 0).LookingAt({0, 0, 0}, tf::Up));
  Settings().Size = 1024;
  Frame();
  const rl::Color bare = At(Frame(), {0, 0, 0});
  EXPECT_GT(Brightness(bare), 150) << Show(bare);
  const std::int64_t floorOnly = Map().draws;
  EXPECT_EQ(floorOnly, 1);

  korrin::Entity behind =
      w.SpawnWith(render::Mesh3d{ball}, render::MeshMaterial3d{red}, tf::FromXYZ(20, 20, 0));
  for (int i = 0; i < 5; ++i)  // 150 m and more across the light from the square
    w.SpawnWith(render::Mesh3d{ball}, tf::FromXYZ(0, 3, 150.0f + 10.0f * static_cast<float>(i)));
  Frame();
  const rl::Image& s = Frame();
  EXPECT_EQ(Map().draws, floorOnly + 1);  // the ball behind the camera only
  EXPECT_EQ(Map().culled, 5);
  const rl::Color under = At(s, {0, 0, 0}), open = At(s, {5, 0, 2});
  EXPECT_LT(Brightness(under), 110) << Show(under);
  EXPECT_GT(Brightness(open), 150) << Show(open);
  // The ball is out of the camera's view: nothing red on screen.
  int red = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) red += Reddish(rl::GetImageColor(s, x, y)) ? 1 : 0;
  EXPECT_EQ(red, 0);
  w.Despawn(behind);
}

// The position stamp the bounds cache relies on: new on every write of positions, and only then.
TEST_F(Shadow3D, PositionsRevisionChangesOnlyWhenPositionsAreWritten) {
  rl::Mesh m = Square(1, 0).Raw;
  const std::uint64_t first = rl::GetMeshPositionsRevision(m);
  EXPECT_NE(first, 0u);
  rl::UpdateMeshBuffer(m, rl::MESH_BUFFER_NORMAL, m.normals.data(), 12 * 4, 0);
  EXPECT_EQ(rl::GetMeshPositionsRevision(m), first);
  rl::UpdateMeshBuffer(m, rl::MESH_BUFFER_POSITION, m.vertices.data(), 12 * 4, 0);
  const std::uint64_t second = rl::GetMeshPositionsRevision(m);
  EXPECT_GT(second, first);
  rl::Mesh copy = m;
  rl::UnloadMesh(&m);
  EXPECT_EQ(rl::GetMeshPositionsRevision(copy), 0u);
}

}  // namespace
