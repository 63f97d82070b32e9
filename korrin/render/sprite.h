// korrin/render/sprite.h: sprites, text and the 2D world camera (part of korrin/render).
//
// `build2D`, called by the render plugin's Build, sets up the 2D layer that runs in
// "render.Begin2D", "render.DrawWorld2D" and "render.End2D".
#pragma once

#include "korrin/korrin.h"
#include "korrin/platform/types.h"

namespace korrin::render {

// The 2D world camera of this frame (resource).
struct View2D {
  rl::Camera2D Camera{};  // the camera used this frame
  bool Active = false;    // a 2D camera was found this frame and 2D mode is open
};

// The 2D set-up of the render plugin's Build.
void build2D(korrin::App& app);
// Run condition of "render.DrawWorld2D": true while `View2D.Active` is set.
korrin::ConditionPtr camera2DActive();

}  // namespace korrin::render
