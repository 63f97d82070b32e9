// korrin/render: the renderer. Turns the entity-component world into one frame of raylib drawing.
//
// Resources: `ClearColor`, `AmbientLight`, `Shader`, `Shadows` (kept when present, so a game's own
// settings win), `renderer`, `View3D`, `View2D` (replaced); the stores of `Mesh`,
// `StandardMaterial`, `Texture`, `Model` and `Animations`, the last three with path loaders.
// Components: `Model3d`, `Mesh3d`, `Backdrop`, `MeshMaterial3d`, `Camera3d`, `DirectionalLight`,
// `PointLight`, `Passes`, `ModelParts`, `Hidden`, `NotShadowCaster`, `ShadowOnly`,
// `AnimationPlayer`, `Cloth` and the 2D ones (sprite.h).
// Sets: the chain of ten named sets in Render that every drawing system of the program is ordered
// against:
//   "render.Begin" → "render.Shadow" → "render.Begin3D" → "render.Draw3D" → "render.End3D" →
//   "render.Begin2D" → "render.DrawWorld2D" → "render.End2D" → "render.Draw2D" → "render.End";
// "render.Animate" in PostUpdate (the players advance, then parts attach to bones), before
// "transform.Propagate", as is the sprites' animation. "render.init" runs in PreStartup.
// Needs: the window (an open GL context by PreStartup), the asset plugin's root for the loaders,
// and the transform plugin's `GlobalTransform` for everything drawn.
//
// Each frame: begin drawing and clear; the sun's shadow map; the 3D pass of the active camera with
// the built-in lit shader (sun, ambient, up to eight point lights): the backdrop's meshes in their
// own order, then meshes and skinned, animated models with cloth; the 2D world camera with sprites
// and text; screen overlays; end drawing.
//
// Parts, in the order a reader meets them:
//   mesh.h       meshes, textures, models, materials as assets; mesh upload/unload
//   components.h components and settings resources (cameras, lights, passes, markers)
//   anim.h       animation sets, the animation player, posing of drawn models
//   cloth.h      cloth on skinned meshes
//   shadow.h     the sun's shadow map and its settings
//   sprite.h     sprites, text and the 2D world camera
//   frame.h      the frame, the active camera, lights, the shader program cache
//   draw.h       mesh and model drawing
//   internal.h   not for users: the renderer's state, its program cache, the shadow map's state
//
// Not here: windows and input (korrin/window, korrin/input), transforms (korrin/transform),
// asset stores themselves (korrin/asset). Everything runs on the main thread.
#pragma once

#include "korrin/korrin.h"
#include "korrin/render/anim.h"
#include "korrin/render/cloth.h"
#include "korrin/render/components.h"
#include "korrin/render/draw.h"
#include "korrin/render/frame.h"
#include "korrin/render/mesh.h"
#include "korrin/render/shadow.h"
#include "korrin/render/sprite.h"

namespace korrin::render {

// The start-up budget the app's texture, model and clip loaders spend together (resource, inserted
// by the plugin), for what is built from what they load: the world charges its merged meshes to it.
struct LoadBudget {
  std::shared_ptr<rl::LoadTally> Tally;
};

// The renderer (its resources, components and sets are listed at the top of this file).
struct Plugin : korrin::Plugin, korrin::PluginCleaner {
  // The start-up budget the app's texture, model and clip loaders spend together (its limits;
  // rl::StartupBudget's unless a test sets smaller ones).
  rl::LoadTally Budget;

  // Registers stores, loaders, resources, sets and systems, then the 2D and animation set-ups.
  void Build(korrin::App& app) override;
  // Frees the shadow map, the shared material and every cached program (stores are cleared before).
  void Cleanup(korrin::App& app) override;
};

}  // namespace korrin::render
