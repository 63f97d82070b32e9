#include "game/setup.h"

#include <cstdint>

#include "game/camera.h"
#include "game/env/daylight.h"
#include "game/env/placement.h"
#include "game/env/sky.h"
#include "game/env/streaming.h"
#include "game/env/terrain.h"
#include "game/paper/contract.h"
#include "game/paper/worldmap.h"
#include "game/uses.h"
#include "korrin/platform/core.h"

namespace game {

namespace {

namespace render = korrin::render;
namespace physics = korrin::physics;
namespace transform = korrin::transform;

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

rl::Vector3 sunDirection(rl::Vector3 sun) { return rl::Vector3Normalize(-sun); }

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

void setup(korrin::Commands* cmd, korrin::StoreAccess* world, korrin::Res<character::Roster>* roster,
           korrin::Res<character::Wardrobe>* wardrobe) {
  rl::rlSetClipPlanes(0.2, 20000);

  // The camera starts near the world origin; the camera's smoothing brings it to the player.
  const shot start = orbit{}.shot();
  cmd->Spawn(korrin::C(render::Camera3d{}),
             korrin::C(transform::FromTranslation(start.offset).LookingAt({0, 0, 0}, {0, 1, 0})));

  // The sun of the weather plugin's daylight, which keeps the sky mesh for the dome's repaints; a
  // world without one (no weather) gets the sun of now.
  auto& w = **world;
  daylight* day = w.Resource<daylight>();
  const rl::Vector3 sunNow = day != nullptr ? day->sun : newDaylight().sun;
  cmd->Spawn(korrin::C(render::DirectionalLight{sunlight, 1.3f}),
             korrin::C(transform::FromXYZ(0, 0, 0).LookingAt(sunDirection(sunNow), {0, 1, 0})));

  // The ground streams around the player from here on; the layout stands on it.
  world::Stores stores{w.Resource<korrin::asset::Assets<render::Model>>(),
                       w.Resource<korrin::asset::Assets<render::Mesh>>(),
                       w.Resource<korrin::asset::Assets<render::StandardMaterial>>(),
                       w.Resource<korrin::asset::Assets<render::Texture>>()};
  if (const render::LoadBudget* budget = w.Resource<render::LoadBudget>()) stores.Tally = budget->Tally.get();
  std::shared_ptr<const rl::Mesh> skyMesh =
      spawnSky(*cmd, *stores.Meshes, *stores.Materials, *stores.Textures, sunNow);
  if (day != nullptr) day->mesh = std::move(skyMesh);
  cmd->InsertResource(spawnTerrain(*cmd, *stores.Meshes, *stores.Materials, *stores.Textures, arrival));
  std::vector<spotPlacement> spots;
  if (const world::Kit* kit = w.Resource<world::Kit>()) {
    const korrin::asset::Settings* settings = w.Resource<korrin::asset::Settings>();
    const std::string root = settings == nullptr || settings->Root.empty() ? "assets" : settings->Root;
    auto layout = world::Layout(root, "world/ravuvido.json");
    if (!layout) korrin::Fatal(layout.error().Text());
    // Never a world without its floors: a layout the physics world cannot hold stops here.
    if (auto st = world::CheckPlaced(*kit, *layout, world::joinPath(root, "world/ravuvido.json")); !st)
      korrin::Fatal(st.error().Text());
    if (auto st = spawnOnTerrain(*cmd, *kit, *layout, stores); !st)
      korrin::Fatal(korrin::Wrapf(st.error(), "{}", world::joinPath(root, "world/ravuvido.json")).Text());
    // The map is drawn from the layout as written, before any placement is lifted onto the ground.
    cmd->InsertResource(newWorldMap(*kit, *layout));
    // The usable spots of the placed pieces, at the height each piece stands on.
    for (const world::Placement& p : *layout)
      spots.push_back({p.Piece, {p.At[0], standOn(*kit, p) + p.At[1], p.At[2]}, p.Turns});
    cmd->InsertResource(newUses(spots));
    // The contract's kiosk and counter come from the same layout; without them there is no game.
    auto deal = newContracts(*kit, *layout);
    if (!deal) korrin::Fatal(deal.error().Text());
    cmd->InsertResource(std::move(*deal));
  } else {
    cmd->InsertResource(newUses(spots));
  }

  const character::Wardrobe* wr = wardrobe->TryGet();
  roster->Get()->Spawn(*cmd, 0, arrival, korrin::C(character::Player{}),
                       korrin::C(wr != nullptr ? startingOutfit(*wr) : character::Outfit{}));
}

void respawn(korrin::Query3Where<transform::Transform, physics::CharacterController, character::Traversal,
                                 korrin::With<character::Character>>* characters) {
  characters->Each([](korrin::Entity, transform::Transform* tr, physics::CharacterController* cc,
                      character::Traversal* tv) { returnFallen(*tr, *cc, *tv); });
}

}  // namespace game
