#include "examples/common/example.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korrin/platform/core.h"
#include "korrin/render/render.h"

namespace example {

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) o.frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--assets") == 0) o.assets = argv[i + 1];
  }
  return o;
}

void AddFrameCounter(korrin::App& app, int frames, std::string screenshot) {
  app.AddSystems(korrin::Render,
                 korrin::Fn1([frames, screenshot = std::move(screenshot), done = 0](
                                 korrin::Res<korrin::AppExit>* exit) mutable {
                   ++done;
                   if ((done == 3 || done % 300 == 0) && rl::TakeScreenshot(screenshot.c_str())) {
                     std::printf("screenshot: %s\n", screenshot.c_str());
                   }
                   if (frames > 0 && done >= frames) exit->Get()->Requested = true;
                 })
                     .Named("example.count")
                     .InSet(korrin::render::Draw2D));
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
