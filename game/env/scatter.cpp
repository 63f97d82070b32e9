// Scattered props: the seeded generator of a cell, the pose of one prop, and the streamed pool.
#include "game/env/scatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <set>

#include "game/env/maths.h"
#include "game/env/placement.h"
#include "game/env/terrain.h"
#include "game/places/places.h"
#include "korrin/platform/math.h"

namespace game {

namespace tf = korrin::transform;
namespace physics = korrin::physics;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// A xorshift generator; a draw is one step read as a number in [0, 1] with 24-bit resolution.
struct cellRandom {
  std::uint32_t s;
  void step() {
    // Xorshift with shifts 13, 17 and 5; the state alone carries the sequence.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
  }
  float draw() {
    step();
    // The low 24 bits are divided by 2²⁴ − 1, so both 0 and 1 can be drawn.
    return static_cast<float>(s & 0xFFFFFFu) / 16777215.0f;
  }
};

// Cell c starts at c · 40 m, so cell −1 spans −40 … 0.
float cellCorner(int c) { return static_cast<float>(c) * scatterCell; }

tf::Transform parkedAt(std::pair<int, int> cell) {
  // A parked transform sits 1000 m below the cell's corner, with no rotation and unit scale.
  tf::Transform t = tf::FromXYZ(cellCorner(cell.first), -1000, cellCorner(cell.second));
  t.Rotation = {0, 0, 0, 1};
  t.Scale = {1, 1, 1};
  return t;
}

std::pair<tf::Transform, physics::Collider> parkedBody(std::pair<int, int> cell) {
  // A parked body is a 0.1 m cube, so every pooled body entity keeps a collider.
  return {parkedAt(cell), physics::Cuboid(0.1f, 0.1f, 0.1f)};
}

const world::Piece& noPiece() {
  // A function-local static, so the returned reference stays valid for the life of the program.
  static const world::Piece none;
  return none;
}

// A cell of the window in spawn order: dj outer, di inner, each −3 … 3.
std::pair<int, int> windowCell(int ci, int cj, int k) {
  // k runs 0 … 48: k = 0 is (ci − 3, cj − 3), k = 24 is the player's cell and k = 48 is (ci + 3,
  // cj + 3).
  return {ci + k % scatterWindow - scatterWindow / 2, cj + k / scatterWindow - scatterWindow / 2};
}

}  // namespace

const std::array<scatterKind, 5>& scatterKinds() {
  // The weights total 84; only the first kind scales (1.3 … 2.4) and only it grows tufts.
  static const std::array<scatterKind, 5> table{{
      {std::string(scatterPieces[0]), 40, 1.3f, 2.4f},
      {std::string(scatterPieces[1]), 26, 1, 1},
      {std::string(scatterPieces[2]), 10, 1, 1},
      {std::string(scatterPieces[3]), 4, 1, 1},
      {std::string(scatterPieces[4]), 4, 1, 1},
  }};
  return table;
}

const std::vector<scatterNoBody>& scatterNoBodies() {
  static const std::vector<scatterNoBody> circles{{padsAt, 600}};
  return circles;
}

std::vector<scatterThing> scatterIn(int ci, int cj) {
  // Both coordinates are mixed into the seed, and three steps are run before the first draw.
  cellRandom g{(static_cast<std::uint32_t>(ci) * 0x9E3779B1u) ^
               (static_cast<std::uint32_t>(cj) * 0x85EBCA77u)};
  for (int k = 0; k < 3; ++k) g.step();
  const float x0 = cellCorner(ci), z0 = cellCorner(cj);
  // Density comes from noise at the cell's corner, ramped over 0.3 … 0.7; the count is 2 … 8, so
  // density 0.5 gives 3 + 2 = 5.
  const float density = smoothstep(0.3f, 0.7f, fbm(17.0f + x0 / 300.0f, z0 / 300.0f - 5.0f));
  const int count = static_cast<int>(6.0f * density) + 2;
  const auto& kinds = scatterKinds();
  float total = 0;
  for (const scatterKind& k : kinds) total += k.weight;

  std::vector<scatterThing> things;
  // Every candidate has drawn its numbers before it is judged, so a dropped prop never shifts the
  // sequence of the ones after it.
  auto emit = [&](const scatterKind& kind, float x, float z, float yaw, float size) {
    // Candidates after the fourteenth are dropped, but they have still made their draws.
    if (things.size() >= static_cast<std::size_t>(scatterItems)) return;
    if (levelDistance(x, z) < 8) return;
    // Only fixed-scale kinds (minS == maxS) are kept out of the circles.
    if (kind.minS == kind.maxS)
      for (const scatterNoBody& c : scatterNoBodies()) {
        const double d = std::hypot(static_cast<double>(x - c.at.x), static_cast<double>(z - c.at.y));
        if (static_cast<float>(d) < c.radius) return;
      }
    // The scale is minS + size · (maxS − minS): a size of 0.5 for the first kind gives 1.85.
    things.push_back(
        {kind.piece, {x, groundHeight(x, z), z}, yaw, kind.minS + size * (kind.maxS - kind.minS)});
  };
  // Each candidate draws five numbers (x, z, kind, yaw, size), plus fifteen for its tufts when it
  // is the first kind.
  for (int p = 0; p < count; ++p) {
    const float x = g.draw() * scatterCell + x0;
    const float z = g.draw() * scatterCell + z0;
    float pick = g.draw() * total;
    const float yawU = g.draw();
    const float yaw = (yawU + yawU) * pi;
    const float size = g.draw();
    // The last kind is the fallback when pick is not below any remaining weight, as with a draw of
    // exactly 1 (pick 84); pick 50 skips 40, leaves 10, and chooses the second kind (26 > 10).
    const scatterKind* kind = &kinds.back();
    for (const scatterKind& k : kinds) {
      if (k.weight > pick) {
        kind = &k;
        break;
      }
      pick -= k.weight;
    }
    emit(*kind, x, z, yaw, size);
    if (kind->piece != scatterPieces[0]) continue;
    // Three tufts are placed within 1.6 m, each with a scale draw of at most the parent's size
    // draw.
    for (int t = 0; t < 3; ++t) {
      const float au = g.draw();
      const float angle = (au + au) * pi;
      const float r = g.draw() * 1.6f;
      const float tu = g.draw();
      const float tuftYaw = (tu + tu) * pi;
      const float tuftSize = g.draw() * size;
      const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
      const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
      emit(*kind, c * r + x, s * r + z, tuftYaw, tuftSize);
    }
  }
  return things;
}

std::tuple<korrin::asset::Handle<korrin::render::Model>, tf::Transform, scatterBodies> scatterPose(
    const world::Kit& kit, const std::vector<scatterThing>& things, int item, std::pair<int, int> cell) {
  // A spare item shows the first kind's model, parked with its bodies under the cell's corner.
  if (item < 0 || item >= static_cast<int>(things.size())) {
    return {kit.Model(scatterKinds().front().piece), parkedAt(cell),
            [cell](int) { return parkedBody(cell); }};
  }
  const scatterThing& t = things[static_cast<std::size_t>(item)];
  const auto found = kit.Pieces.find(t.piece);
  // A piece missing from the kit falls back to noPiece, which has no colliders.
  const world::Piece& piece = found == kit.Pieces.end() ? noPiece() : found->second;
  const rl::Quaternion rot = rl::QuaternionFromAxisAngle({0, 1, 0}, t.yaw);

  float y = t.at.y;
  // The lowest ground at the prop's origin and at each footprint corner.
  for (const world::Collider& c : piece.Colliders) {
    const rl::Rectangle r = footprint(c, t.at, rot).first;
    y = std::min(y, groundHeight(r.x, r.y));
    y = std::min(y, groundHeight(r.x, r.y + r.height));
    y = std::min(y, groundHeight(r.x + r.width, r.y));
    y = std::min(y, groundHeight(r.x + r.width, r.y + r.height));
  }
  // Sunk a little into the lowest ground under it, more for bigger props, so no edge floats.
  y = y + (-0.05f - 0.08f * t.scale);
  const rl::Vector3 at{t.at.x, y, t.at.z};

  tf::Transform pose = tf::FromXYZ(at.x, at.y, at.z);
  pose.Rotation = rot;
  pose.Scale = {t.scale, t.scale, t.scale};
  // held points into the kit's pieces or at the static noPiece, so the bodies function depends on
  // the kit staying alive.
  const world::Piece* held = &piece;
  scatterBodies bodies = [held, at, rot, cell](int n) -> std::pair<tf::Transform, physics::Collider> {
    // Body indices beyond the piece's colliders stay parked, so pooled bodies of pieces with fewer
    // than two colliders are unused.
    if (n < 0 || n >= static_cast<int>(held->Colliders.size())) return parkedBody(cell);
    const world::Collider& c = held->Colliders[static_cast<std::size_t>(n)];
    const auto [centre, rotation] = world::In(c, at, rot);
    tf::Transform bt = tf::FromXYZ(centre.x, centre.y, centre.z);
    bt.Rotation = rotation;
    bt.Scale = {1, 1, 1};
    return {bt, physics::Cuboid(c.Size[0], c.Size[1], c.Size[2])};
  };
  return {piece.model, pose, std::move(bodies)};
}

void streamScatter(korrin::Commands* commands, korrin::Res<scatter>* res, korrin::Res<world::Kit>* kitRes,
                   korrin::Query1Where<const tf::Transform, korrin::With<character::Player>>* player,
                   korrin::Query3Where<tf::Transform, korrin::render::Model3d, scatterModel>* models,
                   korrin::Query2Where<tf::Transform, scatterBody>* bodies) {
  scatter* sc = res->TryGet();
  const world::Kit* kit = kitRes->TryGet();
  // Runs only with both resources and exactly one player.
  if (sc == nullptr || kit == nullptr || player->Count() != 1) return;
  rl::Vector3 at{};
  player->Each([&](korrin::Entity, const tf::Transform* p) { at = p->Translation; });
  // floor sends negative positions to negative cells: x = −1 is in cell −1.
  auto cellOf = [](float v) { return static_cast<int>(std::floor(static_cast<double>(v / scatterCell))); };
  const int ci = cellOf(at.x), cj = cellOf(at.z);

  // The first run builds the whole pool: 49 slots × 14 items gives 686 model entities and 1372
  // static bodies.
  if (!sc->made) {
    sc->ci = ci;
    sc->cj = cj;
    sc->made = true;
    sc->slots.clear();
    for (int k = 0; k < scatterSlots; ++k) sc->slots.push_back(windowCell(ci, cj, k));
    for (int s = 0; s < scatterSlots; ++s) {
      const auto cell = sc->slots[static_cast<std::size_t>(s)];
      const std::vector<scatterThing> things = scatterIn(cell.first, cell.second);
      for (int item = 0; item < scatterItems; ++item) {
        auto [model, pose, shapes] = scatterPose(*kit, things, item, cell);
        commands->Spawn(korrin::render::Model3d{model}, pose, scatterModel{s, item});
        for (int n = 0; n < 2; ++n) {
          auto [bt, collider] = shapes(n);
          commands->Spawn(bt, physics::Static, std::move(collider), scatterBody{s, item, n});
        }
      }
    }
    // Returns here; later frames compare the player's cell with the stored one.
    return;
  }
  // Nothing is done while the player stays in the same cell.
  if (ci == sc->ci && cj == sc->cj) return;

  sc->ci = ci;
  sc->cj = cj;
  // wanted is the new window; kept holds the slots already showing a wanted cell; free holds the
  // rest.
  std::set<std::pair<int, int>> wanted, kept;
  for (int k = 0; k < scatterSlots; ++k) wanted.insert(windowCell(ci, cj, k));
  std::vector<int> free;
  for (int s = 0; s < static_cast<int>(sc->slots.size()); ++s) {
    if (wanted.contains(sc->slots[static_cast<std::size_t>(s)]))
      kept.insert(sc->slots[static_cast<std::size_t>(s)]);
    else
      free.push_back(s);
  }
  std::vector<std::optional<std::vector<scatterThing>>> changed(sc->slots.size());
  std::size_t nextFree = 0;
  // Cells that entered the window take the free slots in spawn order: a one-cell step frees 7
  // slots, and a jump of seven cells or more frees all 49.
  for (int k = 0; k < scatterSlots && nextFree < free.size(); ++k) {
    const auto cell = windowCell(ci, cj, k);
    if (kept.contains(cell)) continue;
    const int s = free[nextFree++];
    sc->slots[static_cast<std::size_t>(s)] = cell;
    changed[static_cast<std::size_t>(s)] = scatterIn(cell.first, cell.second);
  }
  if (nextFree == 0) return;

  // Each changed item is posed once; its model and both bodies read the same pose.
  using shown = std::tuple<korrin::asset::Handle<korrin::render::Model>, tf::Transform, scatterBodies>;
  // Each changed slot is posed once for all 14 items; unchanged slots keep an empty list.
  std::vector<std::vector<shown>> poses(sc->slots.size());
  for (std::size_t s = 0; s < changed.size(); ++s) {
    if (!changed[s]) continue;
    for (int item = 0; item < scatterItems; ++item)
      poses[s].push_back(scatterPose(*kit, *changed[s], item, sc->slots[s]));
  }
  // Returns null for unchanged slots or out-of-range indices, so those entities are left as they
  // are.
  auto posed = [&](int slot, int item) -> const shown* {
    if (slot < 0 || slot >= static_cast<int>(poses.size()) || item < 0 || item >= scatterItems)
      return nullptr;
    const auto& p = poses[static_cast<std::size_t>(slot)];
    return p.empty() ? nullptr : &p[static_cast<std::size_t>(item)];
  };
  models->Each([&](korrin::Entity, tf::Transform* tr, korrin::render::Model3d* m, scatterModel* sm) {
    const shown* p = posed(sm->slot, sm->item);
    if (p == nullptr) return;
    m->Model = std::get<0>(*p);
    *tr = std::get<1>(*p);
  });
  bodies->Each([&](korrin::Entity e, tf::Transform* tr, scatterBody* sb) {
    const shown* p = posed(sb->slot, sb->item);
    if (p == nullptr) return;
    // The transform is written directly, while the new collider goes in through commands.
    auto [bt, collider] = std::get<2>(*p)(sb->n);
    *tr = bt;
    commands->Entity(e).Insert(std::move(collider));
  });
}

}  // namespace game
