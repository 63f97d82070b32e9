// examples/common: what every example shares, so that each main() reads as its subject alone: the
// command line (--frames N, --assets DIR), a frame counter that saves screenshots and ends the run,
// and a wrapper that builds and runs the application and reports a stop.
#pragma once

#include <functional>
#include <string>

#include "korrin/korrin.h"
#include "korrin/render/render.h"

namespace example {

// The command line every example understands.
struct Options {
  int frames = 0;                 // stop after this many frames; 0: run until the window closes
  std::string assets = "assets";  // the asset folder (examples that load files)
};

// Reads "--frames N" and "--assets DIR" in any order; anything else is ignored.
Options Parse(int argc, char** argv);

// Adds "example.count" to the set "render.Draw2D" (inside the frame, so the back buffer is still
// there): the frame is saved to `screenshot` on the third frame and every 300th, and AppExit is
// requested after `frames` frames (0: never). Add it after the plugins, so it reads the frame after
// everything else of that set has drawn.
void AddFrameCounter(korrin::App& app, int frames, std::string screenshot);

// A box centred on the origin, of full width (x), height (y) and length (z) in metres, with
// outward normals and texture coordinates 0..1 on every face.
korrin::render::MeshData Box(float width, float height, float length);

// Makes an application, lets `build` assemble it and runs it. A stop is printed to standard error
// and gives exit status 1; otherwise 0.
int Run(const std::function<void(korrin::App&)>& build);

}  // namespace example
