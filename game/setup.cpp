#include "game/setup.h"

#include <cstdint>

#include "game/camera.h"
#include "game/env/streaming.h"
#include "game/env/terrain.h"
#include "game/uses.h"
#include "korrin/platform/core.h"

namespace game {

namespace {

namespace render = korrin::render;
namespace physics = korrin::physics;
namespace transform = korrin::transform;

// Side of one paving tile (m).
constexpr float tileSide = 4;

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
           korrin::Res<korrin::asset::Assets<render::Texture>>* textures,
           korrin::Res<character::Roster>* roster, korrin::Res<character::Wardrobe>* wardrobe) {
  rl::rlSetClipPlanes(0.2, 20000);

  // The camera starts near the world origin; the camera's smoothing brings it to the player.
  const shot start = orbit{}.shot();
  cmd->Spawn(korrin::C(render::Camera3d{}),
             korrin::C(transform::FromTranslation(start.offset).LookingAt({0, 0, 0}, {0, 1, 0})));

  const rl::Vector3 sun = sunDirection();
  cmd->Spawn(korrin::C(render::DirectionalLight{sunlight, 1.3f}),
             korrin::C(transform::FromXYZ(0, 0, 0).LookingAt(sun, {0, 1, 0})));

  // The ground streams around the player from here on.
  auto* ms = meshes->Get();
  auto* mats = materials->Get();
  cmd->InsertResource(spawnTerrain(*cmd, *ms, *mats, *textures->Get(), arrival));
  // The usable spots of the placed pieces; no piece is placed until the layout is.
  cmd->InsertResource(newUses({}));

  // The landing pad's paving stands in for the layout's floor piece over the floored rectangle
  // there, until the layout is placed: the drawn ground sinks out of sight under it.
  const rl::Rectangle pad = floored()[1];
  std::vector<rl::Vector2> dark, light;
  for (float x = pad.x; x < pad.x + pad.width; x += tileSide) {
    for (float z = pad.y; z < pad.y + pad.height; z += tileSide) {
      const int parity = static_cast<int>((x - pad.x) / tileSide + (z - pad.y) / tileSide) % 2;
      (parity == 0 ? dark : light).push_back({x - arrival.x, z - arrival.z});
    }
  }
  auto paving = mats->Add(render::StandardMaterial{{186, 140, 100, 255}, {}, false, {0, 0, 0, 255}});
  auto stone = mats->Add(render::StandardMaterial{{204, 162, 118, 255}, {}, false, {0, 0, 0, 255}});
  const float floorY = walkHeight(arrival.x, arrival.z) - 0.05f;
  cmd->Spawn(korrin::C(render::Mesh3d{ms->Add(render::Mesh{render::NewMesh(quads(dark, tileSide, 0))})}),
             korrin::C(render::MeshMaterial3d{paving}),
             korrin::C(transform::FromXYZ(arrival.x, floorY, arrival.z)));
  cmd->Spawn(korrin::C(render::Mesh3d{ms->Add(render::Mesh{render::NewMesh(quads(light, tileSide, 0))})}),
             korrin::C(render::MeshMaterial3d{stone}),
             korrin::C(transform::FromXYZ(arrival.x, floorY, arrival.z)));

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
