// game/env/cull.h: which static models, merged meshes and pieces of ground are drawn (part of the
// environment). Each frame a sphere-against-frustum test with a distance limit that grows with the
// object's size decides whether an object is drawn, drawn only into the shadow map, or hidden; the
// decision becomes the renderer's `ShadowOnly` / `Hidden` markers, changed only when it changes,
// since each marker change moves the entity between tables.
#pragma once

#include <optional>
#include <unordered_map>

#include "game/env/streaming.h"
#include "korrin/korrin.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "world/world.h"

namespace game {

// A camera frustum without a near plane; the side planes pass through the camera.
struct view {
  rl::Vector3 at{};     // camera position
  rl::Vector3 ahead{};  // unit forward
  rl::Vector3 up{};     // camera up
  rl::Vector3 right{};  // ahead × up
  float tanV = 0;       // tangent of half the vertical field of view
  float aspect = 0;     // width over height
  float tanH = 0;       // aspect × tanV
  float edgeH = 0;      // sqrt(tanH² + 1)
  float edgeV = 0;      // sqrt(tanV² + 1); 0: the three are derived when tested

  // Whether a sphere may be visible within `far` (m) of the camera.
  bool sees(rl::Vector3 center, float radius, float far) const;
};

struct sphere {
  rl::Vector3 center{};
  float radius = 0;
};

// 0 drawn normally, 1 shadow only, 2 hidden.
using drawn = int;

// Per-system culling state: model bounds by handle, and each entity's current state (absent:
// drawn normally). Entries are added, never removed.
struct culling {
  std::unordered_map<std::uint64_t, sphere> bounds;
  std::unordered_map<korrin::Entity, drawn> states;

  // Applies a state to an entity: markers are queued only when its state changes.
  void show(korrin::Commands& commands, korrin::Entity e, drawn d);

  // Decides a model's state from its bounds (read once per model handle) and the view: drawn within
  // the distance its size allows, shadow only within the shadow map's reach, hidden beyond. A model
  // not loaded yet keeps the state it has.
  void showModel(korrin::Commands& commands, const view& v, korrin::Entity e, const render::Model3d& m,
                 const korrin::transform::GlobalTransform& g, const asset::Assets<render::Model>* store);
};

// The view of the one camera on `window` (a zero-sized window when none), or nothing when there is
// no camera or several.
std::optional<view> cameraView(
    korrin::Query2Where<const korrin::transform::Transform, const render::Camera3d>& cameras,
    const korrin::window::Window* window);

// The view of a camera placed by `eye`, for a window of `ww`'s size.
view viewFrom(const korrin::transform::Transform& eye, const render::Camera3d& cam,
              const korrin::window::Window& ww);

// Culls static models (not animated, without a parent), far tiles and near chunks (Update).
void cull(korrin::Commands* commands,
          korrin::Query2Where<const korrin::transform::Transform, const render::Camera3d>* cameras,
          korrin::Query2Where<render::Model3d, korrin::transform::GlobalTransform,
                              korrin::And<korrin::Without<render::AnimationPlayer>,
                                          korrin::Without<korrin::ChildOf>>>* models,
          korrin::Res<asset::Assets<render::Model>>* store, korrin::Res<korrin::window::Window>* window,
          korrin::Local<culling>* state,
          korrin::Query2Where<const korrin::transform::Transform, const terrainTile>* tiles,
          korrin::Query2Where<const korrin::transform::Transform, const terrainChunk>* chunks);

// Culls merged meshes: a cell's shadow copy exists only within reach of the shadow map; a visible
// mesh disappears at the distance its largest piece would (Update, after `cull`).
void cullMerged(korrin::Commands* commands,
                korrin::Query2Where<const korrin::transform::Transform, const render::Camera3d>* cameras,
                korrin::Res<korrin::window::Window>* window,
                korrin::Query2Where<world::Merged, korrin::transform::GlobalTransform>* merged,
                korrin::Local<culling>* state);

}  // namespace game
