// Standing the layout on the ground, and the layout's fixed lamps.
#include "game/env/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/env/terrain.h"
#include "korrin/platform/math.h"

namespace game {

// All eight corners of the box are placed by world::In and rotated, keeping the x/z bounds and the
// highest y; an unrotated 2 × 1 × 4 box centred at (10, 0, 5) gives the rectangle (9, 3, 2, 4) and
// a top of 0.5.
std::pair<rl::Rectangle, float> footprint(const world::Collider& c, rl::Vector3 at, rl::Quaternion turn) {
  const auto [centre, rotation] = world::In(c, at, turn);
  constexpr float inf = std::numeric_limits<float>::infinity();
  float minX = inf, minZ = inf, maxX = -inf, maxZ = -inf, top = -inf;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f})
      for (float sz : {-1.0f, 1.0f}) {
        const rl::Vector3 half{c.Size[0] * sx * 0.5f, c.Size[1] * sy * 0.5f, c.Size[2] * sz * 0.5f};
        const rl::Vector3 r = rl::Vector3RotateByQuaternion(half, rotation);
        const rl::Vector3 corner{centre.x + r.x, centre.y + r.y, centre.z + r.z};
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minZ = std::min(minZ, corner.z);
        maxZ = std::max(maxZ, corner.z);
        top = std::max(top, corner.y);
      }
  return {{minX, minZ, maxX - minX, maxZ - minZ}, top};
}

// The result is the lowest of the ground at the origin and at the four corners of each collider's
// footprint; an unknown piece keeps the origin height.
float standOn(const world::Kit& kit, const world::Placement& p) {
  float h = groundHeight(p.At[0], p.At[2]);
  auto it = kit.Pieces.find(p.Piece);
  if (it == kit.Pieces.end()) return h;
  const rl::Quaternion turn = world::turnOf(p.Turns);
  const rl::Vector3 at{p.At[0], p.At[1], p.At[2]};
  for (const world::Collider& c : it->second.Colliders) {
    const rl::Rectangle r = footprint(c, at, turn).first;
    for (const rl::Vector2 corner :
         {rl::Vector2{r.x, r.y}, rl::Vector2{r.x, r.y + r.height}, rl::Vector2{r.x + r.width, r.y},
          rl::Vector2{r.x + r.width, r.y + r.height}})
      h = std::min(h, groundHeight(corner.x, corner.y));
  }
  return h;
}

korrin::Status spawnOnTerrain(korrin::Commands& commands, const world::Kit& kit,
                              const std::vector<world::Placement>& placements, world::Stores stores) {
  // The placements are const, so copies carry the raised heights; each own y stays as an offset
  // above the ground.
  std::vector<world::Placement> copies = placements;
  for (world::Placement& p : copies) p.At[1] += standOn(kit, p);
  return kit.PlaceMerged(commands, copies, stores);
}

// Loads the kit and the layout, checks the counts, then walks the placements; the first failure is
// returned and no lamps are given.
korrin::Result<std::vector<shading::Lamp>> fixedLamps(std::string_view root) {
  auto kit = world::Load(root, "world/world.json");
  if (!kit) return korrin::Fail(kit.error());
  auto layout = world::Layout(root, "world/ravuvido.json");
  if (!layout) return korrin::Fail(layout.error());
  // Read first thing at start-up: a layout that would build more lamps or bodies than the game
  // holds stops it here, before any is built.
  if (auto st = world::CheckPlaced(*kit, *layout, world::joinPath(root, "world/ravuvido.json")); !st)
    return korrin::Fail(st.error());
  std::vector<shading::Lamp> lamps;
  for (std::size_t i = 0; i < layout->size(); ++i) {
    const world::Placement& p = (*layout)[i];
    auto it = kit->Pieces.find(p.Piece);
    // Start-up stops on this, so it names the file and the placement as well as the piece.
    if (it == kit->Pieces.end())
      return korrin::Fail(korrin::Wrapf(korrin::Errorf("world: no piece {}", korrin::Shown(p.Piece)),
                                        "{}: pieces[{}]", world::joinPath(root, "world/ravuvido.json"), i));
    const world::Piece& piece = it->second;
    // Pieces without lights and vehicles are skipped, so only fixed lights become lamps.
    if (piece.Lights.empty() || piece.Vehicle) continue;
    // The lamp is raised by the same standOn as spawnOnTerrain uses, so lamps line up with the
    // placed pieces.
    const rl::Vector3 at{p.At[0], p.At[1] + standOn(*kit, p), p.At[2]};
    const rl::Quaternion turn = world::turnOf(p.Turns);
    for (const world::Light& l : piece.Lights) {
      const auto [light, position] = world::In(l, at, turn);
      lamps.push_back({position, light});
    }
  }
  return lamps;
}

}  // namespace game
