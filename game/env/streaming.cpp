// Terrain streaming: spawning the three layers, following the player, re-sinking far tiles.
#include "game/env/streaming.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

#include "game/env/terrain.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "shading/shading.h"

namespace game {

namespace tf = korrin::transform;

namespace {

// Runs fn(i) for i in [0, n) on the hardware's threads; every result depends on i alone, so the
// output is the same whatever the interleaving.
template <typename Fn>
void parallelFor(int n, Fn&& fn) {
  // hardware_concurrency may report 0, so there is always at least one worker and never more
  // workers than items; n ≤ 0 runs nothing.
  const int workers = std::max(1, std::min(n, static_cast<int>(std::thread::hardware_concurrency())));
  // The shared counter hands out each index exactly once, whichever thread takes it.
  std::atomic<int> next{0};
  {
    // The jthreads join when this block ends, so parallelFor returns only after every fn(i) is
    // done; the calling thread works as one of the workers.
    std::vector<std::jthread> pool;
    for (int w = 1; w < workers; ++w)
      pool.emplace_back([&] {
        for (int i; (i = next.fetch_add(1)) < n;) fn(i);
      });
    for (int i; (i = next.fetch_add(1)) < n;) fn(i);
  }
}

// A square of ground made on a worker: its reshaped plane and its painted texels.
struct made {
  rl::Mesh mesh;
  rl::Image image;
  std::vector<float> heights;
};

// Runs on worker threads and builds only CPU-side mesh data and an image; every GPU upload waits
// for `store`.
made makeSquare(float cx, float cz, float size, int cells, int texels, const sinkFn& sink) {
  made m;
  m.mesh = rl::GenMeshPlaneData(size, size, cells, cells);
  // The sampled heights are kept so far tiles can be re-sunk later without sampling the ground
  // again.
  const auto samples = reshape(m.mesh, cx, cz, size, cells, drawnHeight, sink);
  m.heights.reserve(samples.size());
  for (const terrainSample& s : samples) m.heights.push_back(s.height);
  m.image = paintImage(cx, cz, size, texels);
  return m;
}

// Uploads a made square and adds its texture, material and mesh to the stores, in that order.
std::tuple<asset::Handle<render::Mesh>, asset::Handle<render::StandardMaterial>,
           asset::Handle<render::Texture>>
store(made& m, asset::Assets<render::Mesh>& meshes, asset::Assets<render::StandardMaterial>& mats,
      asset::Assets<render::Texture>& textures) {
  // The texture is uploaded first because the material needs its handle.
  rl::Texture2D t = rl::LoadTextureFromImage(m.image);
  rl::SetTextureFilter(t, rl::TEXTURE_FILTER_BILINEAR);
  const auto tex = textures.Add(render::Texture{t});
  const auto mat = mats.Add(render::StandardMaterial{shading::Smooth, tex, false, {0, 0, 0, 255}});
  // Uploaded as dynamic, so `resink` can later rewrite the vertex buffer in place.
  rl::UploadMesh(&m.mesh, /*dynamic=*/true);
  // m.mesh is moved from; the store holds the mesh from here on.
  const auto mesh = meshes.Add(render::Mesh{std::move(m.mesh)});
  return {mesh, mat, tex};
}

// Cell 0 is centred at 128 and cell −1 at −128.
float centreOf(int c) { return (static_cast<float>(c) + 0.5f) * chunkSize; }

}  // namespace

std::pair<int, int> chunkCellOf(float x, float z) {
  // Flooring rather than truncating puts negative coordinates in the right cell: x = −1 gives cell
  // −1, and x = 255.9 gives cell 0.
  auto cell = [](float v) { return static_cast<int>(std::floor(static_cast<double>(v * 0.00390625f))); };
  return {cell(x), cell(z)};
}

rl::Rectangle nearSquare(int ci, int cj) {
  // The square starts three cells before the player's cell and spans 7 · 256 = 1792 m.
  return {static_cast<float>(ci - 3) * chunkSize, static_cast<float>(cj - 3) * chunkSize, 1792, 1792};
}

sinkFn sinkUnder(rl::Rectangle r) {
  return [r](float x, float z) {
    // The comparisons are strict, so points exactly on the edge are not sunk.
    return x > r.x && x < r.x + r.width && z > r.y && z < r.y + r.height ? tileSink : 0.0f;
  };
}

bool covered(const terrain& t, float x, float z) {
  // Edges of the 3 × 3 collider cells, pulled 24 m inwards; for ci = 0 this gives x in (−232,
  // 488).
  const float x0 = static_cast<float>(t.ci - 1) * chunkSize + 24,
              x1 = static_cast<float>(t.ci + 2) * chunkSize - 24;
  const float z0 = static_cast<float>(t.cj - 1) * chunkSize + 24,
              z1 = static_cast<float>(t.cj + 2) * chunkSize - 24;
  return x0 < x && x < x1 && z0 < z && z < z1;
}

void terrain::retarget() {
  // The 49 cells of the 7 × 7 square around the player's cell.
  std::set<std::pair<int, int>> wanted;
  for (int dj = -3; dj <= 3; ++dj)
    for (int di = -3; di <= 3; ++di) wanted.insert({ci + di, cj + dj});
  std::vector<int> free;
  for (int s = 0; s < static_cast<int>(chunks.size()); ++s) {
    // A slot that already shows a wanted cell keeps it, and the cell is removed so it cannot be
    // handed out a second time.
    if (auto it = wanted.find({chunks[s].ci, chunks[s].cj}); it != wanted.end()) {
      wanted.erase(it);
    } else {
      free.push_back(s);
    }
  }
  auto cell = wanted.begin();
  // Free slots take the remaining cells in the set's order, sorted by ci and then cj. With 49
  // slots holding distinct cells, the two counts match.
  for (int s : free) {
    if (cell == wanted.end()) break;
    chunks[s].ci = cell->first;
    chunks[s].cj = cell->second;
    ++cell;
  }
  // pending is rebuilt from scratch, so a slot retargeted twice appears once. A slot whose target
  // returned to the cell it was built for drops out.
  pending.clear();
  for (int s = 0; s < static_cast<int>(chunks.size()); ++s)
    if (chunks[s].bi != chunks[s].ci || chunks[s].bj != chunks[s].cj) pending.push_back(s);
  // The ring is the Chebyshev distance from the player's cell; ring 0 is the player's own chunk.
  auto ring = [this](int s) { return std::max(std::abs(chunks[s].ci - ci), std::abs(chunks[s].cj - cj)); };
  std::stable_sort(pending.begin(), pending.end(), [&](int a, int b) { return ring(a) < ring(b); });
}

void terrain::resink(rl::Rectangle old, asset::Assets<render::Mesh>& meshes) {
  // Tiles that touch the old square are raised back (sink 0 outside the new square), and tiles
  // that touch the new square are sunk.
  const rl::Rectangle now = nearSquare(ci, cj);
  const sinkFn sink = sinkUnder(now);
  // Far tiles are 2048 m squares, so each one reaches 1024 m from its centre.
  auto overlaps = [](const tileSlot& t, rl::Rectangle r) {
    return t.cx + 1024 > r.x && r.x + r.width > t.cx - 1024 && t.cz + 1024 > r.y &&
           r.y + r.height > t.cz - 1024;
  };
  for (tileSlot& t : tiles) {
    if (!overlaps(t, now) && !overlaps(t, old)) continue;
    render::Mesh* m = meshes.Get(t.mesh);
    if (m == nullptr) continue;
    // Vertex heights are written from the stored heights plus the new sink, with no fresh terrain
    // sampling.
    writeTileHeights(m->Raw.vertices, t.cx, t.cz, tileSize, tileCells, t.heights, sink);
    // The whole vertex buffer is re-uploaded at 12 bytes a vertex.
    rl::UpdateMeshBuffer(m->Raw, 0, m->Raw.vertices.data(), m->Raw.vertexCount * 12, 0);
  }
}

terrain spawnTerrain(korrin::Commands& commands, asset::Assets<render::Mesh>& meshes,
                     asset::Assets<render::StandardMaterial>& mats, asset::Assets<render::Texture>& textures,
                     rl::Vector3 at) {
  terrain t;
  // The cell is set first because the sink and every chunk's cell depend on it.
  std::tie(t.ci, t.cj) = chunkCellOf(at.x, at.z);
  const sinkFn sink = sinkUnder(nearSquare(t.ci, t.cj));

  // Far tiles: z outer, x inner, centres every 2048 m from −15360.
  std::vector<std::pair<float, float>> centres;
  // Sixteen centres along each axis, from −15360 to 15360; with their ±1024 m reach they cover
  // −16384 to 16384.
  for (float tz = -15360; tz < 16384; tz += tileSize)
    for (float tx = -15360; tx < 16384; tx += tileSize) centres.push_back({tx, tz});
  // Results are stored by index, so stores and entities follow the order of `centres` whatever the
  // thread timing.
  std::vector<made> tiles(centres.size());
  parallelFor(static_cast<int>(centres.size()), [&](int i) {
    tiles[i] = makeSquare(centres[i].first, centres[i].second, tileSize, tileCells, tileTexels, sink);
  });
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    auto [mesh, mat, tex] = store(tiles[i], meshes, mats, textures);
    const auto [tx, tz] = centres[i];
    commands.Spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{mat}, tf::FromXYZ(tx, 0, tz), terrainTile{},
                   render::NotShadowCaster{});
    t.tiles.push_back({tx, tz, mesh, std::move(tiles[i].heights)});
  }

  // Near chunks: dj outer, di inner.
  std::vector<made> chunks(49);
  parallelFor(49, [&](int s) {
    // Slot s sits at offset (s % 7 − 3, s / 7 − 3): slot 0 is the corner (−3, −3), slot 24 is the
    // player's cell and slot 48 is (+3, +3).
    const int ci = t.ci + s % 7 - 3, cj = t.cj + s / 7 - 3;
    // Near chunks are never sunk; only far tiles are.
    chunks[s] = makeSquare(centreOf(ci), centreOf(cj), chunkSize, chunkCells, chunkTexels, noSink);
  });
  for (int s = 0; s < 49; ++s) {
    const int ci = t.ci + s % 7 - 3, cj = t.cj + s / 7 - 3;
    auto [mesh, mat, tex] = store(chunks[s], meshes, mats, textures);
    commands.Spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{mat},
                   tf::FromXYZ(centreOf(ci), 0, centreOf(cj)), terrainChunk{s}, render::NotShadowCaster{});
    // At spawn the built cell equals the target cell, so no slot is stale and pending stays empty.
    t.chunks.push_back({ci, cj, ci, cj, mesh, mat, tex});
  }

  // Colliders under the player.
  std::vector<korrin::physics::Collider> colliders(terrainBodies);
  parallelFor(terrainBodies,
              [&](int k) { colliders[k] = chunkCollider(t.ci + k % 3 - 1, t.cj + k / 3 - 1); });
  for (int k = 0; k < terrainBodies; ++k) {
    const int bi = t.ci + k % 3 - 1, bj = t.cj + k / 3 - 1;
    commands.Spawn(tf::FromXYZ(centreOf(bi), 0, centreOf(bj)), korrin::physics::Static,
                   std::move(colliders[k]), terrainBody{k});
    t.bodies.push_back({bi, bj});
  }
  return t;
}

void streamTerrain(
    korrin::Commands* commands, korrin::Res<terrain>* res,
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>>* player,
    korrin::Query2Where<korrin::transform::Transform, terrainChunk>* chunks,
    korrin::Query2Where<korrin::transform::Transform, terrainBody>* bodies,
    korrin::Res<asset::Assets<render::Mesh>>* meshes,
    korrin::Res<asset::Assets<render::StandardMaterial>>* mats,
    korrin::Res<asset::Assets<render::Texture>>* textures) {
  terrain* t = res->TryGet();
  // Streaming needs exactly one player.
  if (t == nullptr || player->Count() != 1) return;
  rl::Vector3 at{};
  player->Each([&](korrin::Entity, const tf::Transform* p) { at = p->Translation; });

  const auto [ci, cj] = chunkCellOf(at.x, at.z);
  if (ci != t->ci || cj != t->cj) {
    // The old square is captured before the cell changes, because `resink` needs both squares.
    const rl::Rectangle old = nearSquare(t->ci, t->cj);
    t->ci = ci;
    t->cj = cj;
    t->retarget();
    if (auto* m = meshes->TryGet()) t->resink(old, *m);
    bodies->Each([&](korrin::Entity e, tf::Transform* tr, terrainBody* b) {
      // Each body keeps its fixed offset from the player's cell. A body already holding its cell
      // is skipped, so only the row or column that left is rebuilt.
      const int bi = t->ci + b->slot % 3 - 1, bj = t->cj + b->slot / 3 - 1;
      bodySlot& slot = t->bodies[static_cast<std::size_t>(b->slot)];
      if (slot.ci == bi && slot.cj == bj) return;
      slot = {bi, bj};
      tr->Translation = {centreOf(bi), 0, centreOf(bj)};
      // The transform moves now; the new collider is inserted when the commands are applied.
      commands->Entity(e).Insert(chunkCollider(bi, bj));
    });
  }

  if (t->pending.empty()) return;
  auto* meshStore = meshes->TryGet();
  auto* matStore = mats->TryGet();
  auto* texStore = textures->TryGet();
  if (meshStore == nullptr || matStore == nullptr || texStore == nullptr) return;
  // At most two rebuilds a frame, taken from the front of pending, which is the nearest ring
  // first.
  const std::size_t n = std::min<std::size_t>(2, t->pending.size());
  // The slots are copied out before they are erased from pending.
  const std::vector<int> rebuild(t->pending.begin(), t->pending.begin() + static_cast<std::ptrdiff_t>(n));
  t->pending.erase(t->pending.begin(), t->pending.begin() + static_cast<std::ptrdiff_t>(n));
  chunks->Each([&](korrin::Entity, tf::Transform* tr, terrainChunk* c) {
    if (std::find(rebuild.begin(), rebuild.end(), c->slot) == rebuild.end()) return;
    chunkSlot& slot = t->chunks[static_cast<std::size_t>(c->slot)];
    // The slot is marked as built for its target before the work starts.
    slot.bi = slot.ci;
    slot.bj = slot.cj;
    const float cx = centreOf(slot.ci), cz = centreOf(slot.cj);
    if (render::Mesh* m = meshStore->Get(slot.mesh))
      shape(m->Raw, cx, cz, chunkSize, chunkCells, drawnHeight, noSink);
    // The new texture is added and assigned to the material before the old one is removed, so the
    // material never refers to a removed texture.
    const auto tex = texStore->Add(render::Texture{paint(cx, cz, chunkSize, chunkTexels)});
    if (render::StandardMaterial* mat = matStore->Get(slot.mat)) mat->Texture = tex;
    const auto old = slot.tex;
    slot.tex = tex;
    texStore->Remove(old);
    tr->Translation = {cx, 0, cz};
  });
}

// The test is installed once; after that `Covered` is already set and this returns early.
void coverGround(korrin::Res<terrain>* t, korrin::Res<vehicle::Ground>* ground) {
  terrain* live = t->TryGet();
  vehicle::Ground* g = ground->TryGet();
  if (live == nullptr || g == nullptr || g->Covered) return;
  // The resource lives as long as the application, so the test reads its current cell each call.
  g->Covered = [live](float x, float z) { return covered(*live, x, z); };
}

}  // namespace game
