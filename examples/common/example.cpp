/*
 * Shared example plumbing. Parse turns the command line into Options, and Run builds an App
 * through the caller's function and maps a korrin::Stop to status 1. AddFrameCounter adds a
 * render-stage system that saves screenshots and can request exit. Box builds cuboid mesh data.
 */
#include "examples/common/example.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korrin/platform/core.h"
#include "korrin/render/render.h"

namespace example {

Options Parse(int argc, char** argv) {
  Options o;
  // Arguments are read in pairs, so an unknown flag also skips the token after it. A final flag
  // without a value is dropped, and a non-number after --frames gives 0, which means run forever.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) o.frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--assets") == 0) o.assets = argv[i + 1];
  }
  return o;
}

void AddFrameCounter(korrin::App& app, int frames, std::string screenshot) {
  app.AddSystems(korrin::Render,
                 korrin::Fn1([frames, screenshot = std::move(screenshot),
                              done = 0](korrin::Res<korrin::AppExit>* exit) mutable {
                   ++done;
                   if ((done == 3 || done % 300 == 0) && rl::TakeScreenshot(screenshot.c_str())) {
                     std::printf("screenshot: %s\n", screenshot.c_str());
                   }
                   if (frames > 0 && done >= frames) exit->Get()->Requested = true;
                 })
                     .Named("example.count")
                     .InSet(korrin::render::Draw2D));
}

korrin::render::MeshData Box(float width, float height, float length) {
  korrin::render::MeshData d;
  const rl::Vector3 half{width / 2, height / 2, length / 2};
  const rl::Vector3 faces[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (rl::Vector3 n : faces) {
    // For the top and bottom faces the helper axis starts as x, because crossing y with a normal
    // along y would give a zero vector.
    rl::Vector3 u = n.y != 0 ? rl::Vector3{1, 0, 0} : rl::Vector3{0, 1, 0};
    const rl::Vector3 r = rl::Vector3CrossProduct(u, n);
    u = rl::Vector3CrossProduct(n, r);
    const auto base = static_cast<std::uint16_t>(d.Positions.size());
    for (const rl::Vector2 c :
         {rl::Vector2{-1, -1}, rl::Vector2{1, -1}, rl::Vector2{1, 1}, rl::Vector2{-1, 1}}) {
      // For the +z face r is +x and u is +y, so corner (-1,-1) becomes (-1,-1,1) before scaling by
      // half, and indices 0,1,2 run anticlockwise seen from outside.
      const rl::Vector3 p = n + r * c.x + u * c.y;
      d.Positions.push_back({p.x * half.x, p.y * half.y, p.z * half.z});
      d.Normals.push_back(n);
      d.Texcoords.push_back({(c.x + 1) / 2, (c.y + 1) / 2});
    }
    for (int k : {0, 1, 2, 0, 2, 3}) d.Indices.push_back(static_cast<std::uint16_t>(base + k));
  }
  return d;
}

int Run(const std::function<void(korrin::App&)>& build) {
  try {
    korrin::App app;
    build(app);
    app.Run();
  } catch (const korrin::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
  return 0;
}

}  // namespace example
