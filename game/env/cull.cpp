// Culling of static models and of the ground's pieces.
#include "game/env/cull.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korrin/platform/math.h"

namespace game {

namespace tf = korrin::transform;

namespace {

// Plain dot product; `sees` uses it to project the offset to a sphere onto the view's ahead, right
// and up axes.
float dot(rl::Vector3 a, rl::Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// An all-zero quaternion is read as the identity, because rotating by it would turn ahead and up
// into zero vectors and `sees` would then accept every sphere inside the distance limit.
rl::Quaternion rotationOf(const tf::Transform& t) {
  const rl::Quaternion q = t.Rotation;
  return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0 ? rl::Quaternion{0, 0, 0, 1} : q;
}

// The draw distance grows with the square of the radius. A 2 m sphere gets 160 + 100 = 260 m and a
// 10 m one 2660 m; the 12000 m cap is reached at a radius of about 21.8 m.
float farFor(float r) { return std::min(160.0f + (25.0f * r) * r, 12000.0f); }

}  // namespace

std::optional<view> cameraView(korrin::Query2Where<const tf::Transform, const render::Camera3d>& cameras,
                               const korrin::window::Window* window) {
  // With no camera or with several there is no single view, so callers leave every state as it
  // was.
  if (cameras.Count() != 1) return std::nullopt;
  tf::Transform eye;
  render::Camera3d cam;
  // The count was checked to be 1, so this runs exactly once.
  cameras.Each([&](korrin::Entity, const tf::Transform* t, const render::Camera3d* c) {
    eye = *t;
    cam = *c;
  });
  return viewFrom(eye, cam, window ? *window : korrin::window::Window{});
}

view viewFrom(const tf::Transform& eye, const render::Camera3d& cam, const korrin::window::Window& ww) {
  view v;
  // A zero vertical field of view falls back to 45°.
  const float fov = cam.Fovy == 0 ? 45.0f : cam.Fovy;
  const rl::Quaternion q = rotationOf(eye);
  v.ahead = rl::Vector3RotateByQuaternion({0, 0, -1}, q);
  v.up = rl::Vector3RotateByQuaternion({0, 1, 0}, q);
  // The half-angle tangent for a field of view in degrees; 60° gives tan 30° ≈ 0.577.
  v.tanV = static_cast<float>(std::tan(static_cast<double>(fov) * std::numbers::pi / 360.0));
  // The height is clamped to 1 so a zero-sized window cannot divide by zero.
  v.aspect = static_cast<float>(ww.Width) / std::max(static_cast<float>(ww.Height), 1.0f);
  const rl::Vector3 a = v.ahead, u = v.up;
  // The cross product ahead × up. With ahead -Z and up +Y this gives right +X.
  v.right = {a.y * u.z - a.z * u.y, a.z * u.x - a.x * u.z, a.x * u.y - a.y * u.x};
  v.tanH = v.aspect * v.tanV;
  // These are 1 / cos of the half-angles. They scale the radius so it can be compared with the
  // unnormalised side-plane distances in `sees`.
  v.edgeH = std::sqrt(v.tanH * v.tanH + 1);
  v.edgeV = std::sqrt(v.tanV * v.tanV + 1);
  v.at = eye.Translation;
  return v;
}

bool view::sees(rl::Vector3 c, float r, float far) const {
  const rl::Vector3 d{c.x - at.x, c.y - at.y, c.z - at.z};
  // Squared distances avoid a square root. The sphere is out once its centre is farther than far +
  // r.
  if (d.x * d.x + d.y * d.y + d.z * d.z > (far + r) * (far + r)) return false;
  const float z = dot(ahead, d);
  // The whole sphere lies behind the plane through the camera.
  if (-r > z) return false;
  float th = tanH, eh = edgeH, ev = edgeV;
  // A view not made by `viewFrom` leaves the derived fields zero, so they are computed here.
  if (ev == 0) {
    th = aspect * tanV;
    eh = std::sqrt(th * th + 1);
    ev = std::sqrt(tanV * tanV + 1);
  }
  const float x = dot(right, d);
  // Side-plane test. With tanH 1, z 10, x 12 and r 1, 12 − 10 = 2 exceeds √2 ≈ 1.41, so the sphere
  // is culled.
  if (std::fabs(x) - th * z > eh * r) return false;
  const float y = dot(up, d);
  return ev * r >= std::fabs(y) - tanV * z;
}

void culling::show(korrin::Commands& commands, korrin::Entity e, drawn d) {
  // An entity seen for the first time is recorded as drawn normally (0), which matches carrying no
  // marker.
  auto [it, fresh] = states.try_emplace(e, 0);
  const drawn prev = it->second;
  if (prev == d) return;
  it->second = d;
  auto cmd = commands.Entity(e);
  // The previous marker is removed before the new one is inserted, so an entity never keeps both.
  if (prev == 1) cmd.Remove<render::ShadowOnly>();
  if (prev == 2) cmd.Remove<render::Hidden>();
  if (d == 1) cmd.Insert(render::ShadowOnly{});
  if (d == 2) cmd.Insert(render::Hidden{});
}

void culling::showModel(korrin::Commands& commands, const view& v, korrin::Entity e, const render::Model3d& m,
                        const tf::GlobalTransform& g, const asset::Assets<render::Model>* store) {
  // Generation in the high 32 bits and index in the low 32 bits, so a reused index with a new
  // generation gets its own bounds.
  const std::uint64_t key = (static_cast<std::uint64_t>(m.Model.generation) << 32) | m.Model.index;
  auto it = bounds.find(key);
  if (it == bounds.end()) {
    const render::Model* model = store ? store->Get(m.Model) : nullptr;
    // An unloaded model returns before `show`, so its entity keeps whatever state it already had.
    if (model == nullptr) return;
    const rl::BoundingBox b = rl::GetModelBoundingBox(model->Raw);
    const rl::Vector3 mid{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
    const rl::Vector3 ext{b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
    // The radius is half the box diagonal, so the sphere encloses the whole box.
    it = bounds.emplace(key, sphere{mid, std::sqrt(dot(ext, ext)) * 0.5f}).first;
  }
  const rl::Vector3 centre = rl::Vector3Transform(it->second.center, g.Matrix);
  const float r = it->second.radius;
  // Hidden unless one of the tests below promotes it.
  drawn state = 2;
  if (v.sees(centre, r, farFor(r))) {
    state = 0;
  } else {
    const rl::Vector3 d{v.at.x - centre.x, v.at.y - centre.y, v.at.z - centre.z};
    // Out of view but within 90 m plus the radius, the model still draws into the shadow map.
    if (dot(d, d) < (90 + r) * (90 + r)) state = 1;
  }
  show(commands, e, state);
}

void cull(
    korrin::Commands* commands, korrin::Query2Where<const tf::Transform, const render::Camera3d>* cameras,
    korrin::Query2Where<
        render::Model3d, tf::GlobalTransform,
        korrin::And<korrin::Without<render::AnimationPlayer>, korrin::Without<korrin::ChildOf>>>* models,
    korrin::Res<asset::Assets<render::Model>>* store, korrin::Res<korrin::window::Window>* window,
    korrin::Local<culling>* local, korrin::Query2Where<const tf::Transform, const terrainTile>* tiles,
    korrin::Query2Where<const tf::Transform, const terrainChunk>* chunks) {
  const std::optional<view> seen = cameraView(*cameras, window->TryGet());
  if (!seen) return;
  const view& v = *seen;
  culling& c = *local->Get();
  auto* modelStore = store->TryGet();

  models->Each([&](korrin::Entity e, render::Model3d* m, tf::GlobalTransform* g) {
    c.showModel(*commands, v, e, *m, *g, modelStore);
  });
  tiles->Each([&](korrin::Entity e, const tf::Transform* t, const terrainTile*) {
    const rl::Vector3 p{t->Translation.x, t->Translation.y + 40, t->Translation.z};
    // Each tile is tested as a 1536 m sphere centred 40 m above its origin, out to 20000 m. Tiles
    // are either drawn or hidden, never shadow-only.
    c.show(*commands, e, v.sees(p, 1536, 20000) ? 0 : 2);
  });
  chunks->Each([&](korrin::Entity e, const tf::Transform* t, const terrainChunk*) {
    const rl::Vector3 p{t->Translation.x, t->Translation.y + 60, t->Translation.z};
    c.show(*commands, e, v.sees(p, 230.4f, 20000) ? 0 : 2);
  });
}

void cullMerged(korrin::Commands* commands,
                korrin::Query2Where<const tf::Transform, const render::Camera3d>* cameras,
                korrin::Res<korrin::window::Window>* window,
                korrin::Query2Where<world::Merged, tf::GlobalTransform>* merged,
                korrin::Local<culling>* local) {
  const std::optional<view> seen = cameraView(*cameras, window->TryGet());
  if (!seen) return;
  const view& v = *seen;
  culling& c = *local->Get();
  merged->Each([&](korrin::Entity e, world::Merged* m, tf::GlobalTransform* g) {
    const rl::Vector3 t = g->Translation();
    const rl::Vector3 centre{m->Center.x + t.x, m->Center.y + t.y, m->Center.z + t.z};
    const rl::Vector3 d{v.at.x - centre.x, v.at.y - centre.y, v.at.z - centre.z};
    const float dist2 = dot(d, d);
    const float near2 = (90 + m->Radius) * (90 + m->Radius);
    drawn state = 2;
    // A shadow copy ignores the frustum: it is drawn only within the near distance and hidden
    // beyond.
    if (m->Shadow) {
      state = near2 > dist2 ? 0 : 2;
    } else if (v.sees(centre, m->Radius, farFor(m->Piece))) {
      state = 0;
    } else if (m->Casts && near2 > dist2) {
      state = 1;
    }
    c.show(*commands, e, state);
  });
}

}  // namespace game
