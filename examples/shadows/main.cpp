// Shadows in one page: the render plugin with `render::Shadows` set (a 2048-texel map covering
// 24 m); a sun that slowly circles; a floor; boxes that cast; a card whose texture is cut out by
// alpha, so its shadow has holes; a caster that is never drawn (ShadowOnly); and a box that casts
// nothing (NotShadowCaster). The third frame is saved next to the program (shadows.png).
//
//   shadows_example             runs until the window is closed
//   shadows_example --frames N  stops after N frames
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korrin/korrin.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;

// A box of half size h with outward normals.
render::MeshData Box(rl::Vector3 h) {
  render::MeshData d;
  const rl::Vector3 faces[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (rl::Vector3 n : faces) {
    rl::Vector3 u = std::abs(n.y) > 0.5f ? rl::Vector3{1, 0, 0} : rl::Vector3{0, 1, 0};
    rl::Vector3 r = rl::Vector3CrossProduct(u, n);
    u = rl::Vector3CrossProduct(n, r);
    auto base = static_cast<std::uint16_t>(d.Positions.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      rl::Vector3 p = n + r * c[0] + u * c[1];
      d.Positions.push_back({p.x * h.x, p.y * h.y, p.z * h.z});
      d.Normals.push_back(n);
      d.Texcoords.push_back({(c[0] + 1) / 2, (c[1] + 1) / 2});
    }
    for (int k : {0, 1, 2, 0, 2, 3}) d.Indices.push_back(static_cast<std::uint16_t>(base + k));
  }
  return d;
}

// A checkerboard of 8 × 8 cells whose dark cells are fully transparent.
rl::Image Lattice() {
  rl::Image img = rl::GenImageColor(8, 8, {240, 240, 240, 255});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2 == 1) img.data[static_cast<std::size_t>(y * 8 + x) * 4 + 3] = 0;
  return img;
}

// The sun (component): circles the zenith at `speed` radians per second.
struct Orbit {
  float speed = 0;
  float angle = 0;
};

void setup(korrin::Commands* cmd, korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials,
           korrin::Res<korrin::asset::Assets<render::Texture>>* textures) {
  auto& m = *meshes->Get();
  auto& mat = *materials->Get();
  auto floor = m.Add({render::NewMesh(Box({10, 0.05f, 10}))});
  auto box = m.Add({render::NewMesh(Box({0.5f, 0.5f, 0.5f}))});
  auto pillar = m.Add({render::NewMesh(Box({0.3f, 1.5f, 0.3f}))});
  auto card = m.Add({render::NewMesh(Box({1.2f, 1.2f, 0.02f}))});
  // Nearest sampling keeps the lattice's cells sharp, so the cut-out is sharp too.
  rl::Texture2D lattice = rl::LoadTextureFromImage(Lattice());
  rl::SetTextureFilter(lattice, rl::TEXTURE_FILTER_POINT);
  auto holes = textures->Get()->Add({lattice});

  auto sand = mat.Add({{194, 178, 128, 255}, {}, false, {}});
  auto clay = mat.Add({{200, 90, 60, 255}, {}, false, {}});
  auto slate = mat.Add({{90, 110, 140, 255}, {}, false, {}});
  auto cut = mat.Add({{255, 255, 255, 255}, holes, false, {}});

  cmd->Spawn(render::Camera3d{}, transform::FromXYZ(0, 7, 10).LookingAt({0, 0, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1}, Orbit{0.3f, 0.8f},
             transform::FromXYZ(0, 0, 0));

  cmd->Spawn(render::Mesh3d{floor}, render::MeshMaterial3d{sand}, transform::FromXYZ(0, -0.05f, 0));
  cmd->Spawn(render::Mesh3d{box}, render::MeshMaterial3d{clay}, transform::FromXYZ(-2.5f, 0.5f, 0));
  cmd->Spawn(render::Mesh3d{pillar}, render::MeshMaterial3d{slate}, transform::FromXYZ(2.5f, 1.5f, -1));
  cmd->Spawn(render::Mesh3d{card}, render::MeshMaterial3d{cut}, transform::FromXYZ(0, 1.6f, -1.5f));
  // Casts, but is never seen: a shadow with nothing above it.
  cmd->Spawn(render::Mesh3d{box}, render::ShadowOnly{}, transform::FromXYZ(0, 2.5f, 2));
  // Seen, but casts nothing.
  cmd->Spawn(render::Mesh3d{box}, render::MeshMaterial3d{slate}, render::NotShadowCaster{},
             transform::FromXYZ(3, 0.5f, 2));
}

// Moves the sun around the zenith, 50 degrees above the horizon.
void orbit(korrin::Query2Where<Orbit, transform::Transform>* suns, korrin::Res<korrin::Time>* time) {
  const float dt = time->Get()->DeltaSecs();
  suns->Each([dt](korrin::Entity, Orbit* o, transform::Transform* t) {
    o->angle += o->speed * dt;
    const rl::Vector3 towards{std::cos(o->angle) * 0.64f, -0.77f, std::sin(o->angle) * 0.64f};
    t->LookAt(towards, transform::Up);
  });
}

// Counts frames, saves the third one, and asks to exit after `frames` (0: never).
struct Frames {
  int limit = 0;
  int done = 0;
};

void count(korrin::Res<Frames>* frames, korrin::Res<korrin::AppExit>* exit) {
  Frames& f = *frames->Get();
  if (++f.done == 3) {
    auto saved = rl::TakeScreenshot(EXAMPLE_SCREENSHOT);
    if (saved) std::printf("screenshot: %s\n", EXAMPLE_SCREENSHOT);
  }
  if (f.limit > 0 && f.done >= f.limit) exit->Get()->Requested = true;
}

}  // namespace

int main(int argc, char** argv) {
  Frames frames;
  if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) frames.limit = std::atoi(argv[2]);
  try {
    korrin::App app;
    korrin::window::Plugin window;
    window.Config.Title = "shadows";
    // Settings inserted before the plugin stay: the plugin only adds zero settings when absent.
    app.InsertResource(render::Shadows{.Size = 2048, .Range = 12, .Reach = 0, .Bias = 0},
                       render::ClearColor{{135, 170, 200, 255}});
    app.AddPlugins(window, transform::Plugin{}, render::Plugin{});
    app.InsertResource(frames);
    app.AddSystems(korrin::Startup, korrin::Fn4<setup>());
    app.AddSystems(korrin::Update, korrin::Fn2<orbit>());
    // Screenshots read the back buffer, so this runs inside the frame, before it ends.
    app.AddSystems(korrin::Render, korrin::Fn2<count>().InSet(render::Draw2D));
    app.Run();
  } catch (const korrin::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
  return 0;
}
