#include "game/setup.h"

#include <cstdint>

#include "game/camera.h"
#include "korrin/platform/core.h"

namespace game {

namespace {

namespace render = korrin::render;
namespace physics = korrin::physics;
namespace transform = korrin::transform;

// Side of the flat ground square around the arrival point (m) and of one floor tile (m).
constexpr float groundSide = 400;
constexpr float tileSide = 4;
constexpr int tilesPerSide = 40;  // the tiled part: 160 m around the arrival point

// Upward-facing quads, one per (x0, z0, side) square, at height y around `centre`.
render::MeshData quads(const std::vector<rl::Vector2>& corners, float side, float y) {
  render::MeshData d;
  for (rl::Vector2 c : corners) {
    const auto base = static_cast<std::uint16_t>(d.Positions.size());
    for (rl::Vector2 o : {rl::Vector2{0, 0}, rl::Vector2{0, 1}, rl::Vector2{1, 1}, rl::Vector2{1, 0}}) {
      d.Positions.push_back({c.x + o.x * side, y, c.y + o.y * side});
      d.Normals.push_back({0, 1, 0});
      d.Texcoords.push_back(o);
    }
    for (int k : {0, 1, 2, 0, 2, 3}) d.Indices.push_back(static_cast<std::uint16_t>(base + k));
  }
  return d;
}

}  // namespace

character::Outfit startingOutfit(const character::Wardrobe& w) {
  character::Outfit o;
  if (w.Bodies.empty()) return o;
  for (const startingItem& g : startingGarments) {
    const int item = w.Find(0, g.slot, g.name);
    if (item >= 0) o.Put(g.slot, item);
  }
  return o;
}

rl::Vector3 sunDirection() { return rl::Vector3Normalize({-0.45f, -0.75f, -0.5f}); }

bool returnFallen(transform::Transform& tr, physics::CharacterController& cc, character::Traversal& tv) {
  if (!(tr.Translation.y < fallLimit)) return false;
  tr.Translation = arrival + rl::Vector3{0, 2, 0};
  cc.Velocity = {};
  cc.Walk = {};
  cc.Controlled = false;
  cc.Height = character::CapsuleHeight;
  tv = character::Traversal{};
  return true;
}

void setup(korrin::Commands* cmd, korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials,
           korrin::Res<character::Roster>* roster, korrin::Res<character::Wardrobe>* wardrobe) {
  rl::rlSetClipPlanes(0.2, 20000);

  // The camera starts near the world origin; the camera's smoothing brings it to the player.
  const shot start = orbit{}.shot();
  cmd->Spawn(korrin::C(render::Camera3d{}),
             korrin::C(transform::FromTranslation(start.offset).LookingAt({0, 0, 0}, {0, 1, 0})));

  const rl::Vector3 sun = sunDirection();
  cmd->Spawn(korrin::C(render::DirectionalLight{sunlight, 1.3f}),
             korrin::C(transform::FromXYZ(0, 0, 0).LookingAt(sun, {0, 1, 0})));

  // Flat ground: one collider whose top is at height 0, a sand plane and a tiled floor on it.
  cmd->Spawn(korrin::C(physics::Static), korrin::C(physics::Cuboid(groundSide, 1, groundSide)),
             korrin::C(transform::FromTranslation(arrival - rl::Vector3{0, 0.5f, 0})));
  auto* ms = meshes->Get();
  auto* mats = materials->Get();
  const float h = groundSide / 2;
  auto plane = ms->Add(render::Mesh{render::NewMesh(quads({{-h, -h}}, groundSide, 0))});
  auto sand = mats->Add(render::StandardMaterial{{214, 170, 120, 255}, {}, false, {0, 0, 0, 255}});
  cmd->Spawn(korrin::C(render::Mesh3d{plane}), korrin::C(render::MeshMaterial3d{sand}),
             korrin::C(transform::FromTranslation(arrival)));
  std::vector<rl::Vector2> dark;
  const float t0 = -tileSide * tilesPerSide / 2;
  for (int i = 0; i < tilesPerSide; ++i) {
    for (int j = 0; j < tilesPerSide; ++j) {
      if ((i + j) % 2 == 0) dark.push_back({t0 + float(i) * tileSide, t0 + float(j) * tileSide});
    }
  }
  auto tiles = ms->Add(render::Mesh{render::NewMesh(quads(dark, tileSide, 0.01f))});
  auto paving = mats->Add(render::StandardMaterial{{186, 140, 100, 255}, {}, false, {0, 0, 0, 255}});
  cmd->Spawn(korrin::C(render::Mesh3d{tiles}), korrin::C(render::MeshMaterial3d{paving}),
             korrin::C(transform::FromTranslation(arrival)));

  const character::Wardrobe* w = wardrobe->TryGet();
  roster->Get()->Spawn(*cmd, 0, arrival, korrin::C(character::Player{}),
                       korrin::C(w != nullptr ? startingOutfit(*w) : character::Outfit{}));
}

void respawn(korrin::Query3Where<transform::Transform, physics::CharacterController, character::Traversal,
                                 korrin::With<character::Character>>* characters) {
  characters->Each([](korrin::Entity, transform::Transform* tr, physics::CharacterController* cc,
                      character::Traversal* tv) { returnFallen(*tr, *cc, *tv); });
}

}  // namespace game
