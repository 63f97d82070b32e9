// The colour pass: meshes and models with their materials, parts and extra passes.
#include "korrin/render/draw.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/internal.h"

namespace korrin::render {

using namespace internal;

namespace {

// An index counts as marked only when it is present and maps to true; a missing index and an
// explicit false entry read the same.
bool marked(const std::unordered_map<int, bool>& set, int i) {
  auto it = set.find(i);
  return it != set.end() && it->second;
}

// One draw of every mesh of a posed model with `shader`, leaving out hidden and skipped meshes.
void drawModelPass(renderer& st, const posedDraw& d, const ModelParts* parts, const StandardMaterial* over,
                   rl::Shader shader, const std::unordered_map<int, bool>* skip,
                   asset::Assets<Texture>* textures) {
  // With an override, apply sets the albedo, unlit and emissive values. Without one, only "unlit"
  // is reset to 0 on the main program, because each mesh then draws with the model's own material
  // and sets its emissive below.
  if (over != nullptr) {
    st.apply(*over);
  } else {
    const float lit = 0;
    rl::SetShaderValue(st.material.shader, st.locUnlit, &lit, rl::SHADER_UNIFORM_FLOAT);
  }
  const rl::Model& raw = d.model->Raw;
  // setEmissive always writes to the main program, so per-mesh emissive is sent only when this
  // pass draws with that program. Extra passes skip it.
  const bool mainShader = shader.id == st.material.shader.id;
  for (std::size_t k = 0; k < raw.meshes.size(); ++k) {
    const int i = static_cast<int>(k);
    // Mesh index i is left out when the entity's parts hide it or when this pass's skip list marks
    // it.
    if ((parts != nullptr && marked(parts->Hidden, i)) || (skip != nullptr && marked(*skip, i))) continue;
    // With an override, every mesh uses the shared material with only its shader swapped for this
    // pass, so the model's own materials and part textures are ignored.
    if (over != nullptr) {
      rl::Material m = st.material;
      m.shader = shader;
      rl::DrawMesh(raw.meshes[k], m, d.matrix);
      continue;
    }
    // A mesh with no material index, or an index outside the model's materials, is skipped rather
    // than drawn with a default.
    if (k >= raw.meshMaterial.size()) continue;
    const int mi = raw.meshMaterial[k];
    if (mi < 0 || static_cast<std::size_t>(mi) >= raw.materials.size()) continue;
    // A copy, so a part's texture replaces the albedo for this draw only.
    rl::Material m = raw.materials[static_cast<std::size_t>(mi)];
    if (mainShader) st.setEmissive(materialEmissive(m));
    m.shader = shader;
    if (parts != nullptr && textures != nullptr) {
      if (auto it = parts->Texture.find(i); it != parts->Texture.end()) {
        if (const Texture* t = textures->Get(it->second)) m.maps[rl::MATERIAL_MAP_ALBEDO].texture = t->Raw;
      }
    }
    rl::DrawMesh(raw.meshes[k], m, d.matrix);
  }
}

}  // namespace

// Each field registers its access with the world in declaration order.
void modelParts::InitParam(ecs::World& world) {
  parts.InitParam(world);
  cloth.InitParam(world);
  passes.InitParam(world);
  textures.InitParam(world);
  time.InitParam(world);
}

const StandardMaterial* materialFor(korrin::Entity e, korrin::Query1Where<MeshMaterial3d>& materials,
                                    asset::Assets<StandardMaterial>& store) {
  // Returns null when the entity has no MeshMaterial3d or its handle is zero. Otherwise the store
  // lookup decides, and it may also return null.
  auto [m, ok] = materials.Get(e);
  if (!ok || m->Material.IsZero()) return nullptr;
  return store.Get(m->Material);
}

rl::Vector3 materialEmissive(const rl::Material& material) {
  const rl::MaterialMap& map = material.maps[rl::MATERIAL_MAP_EMISSION];
  // A colour alone gives black; the emission map needs a texture. For example, colour (255, 128,
  // 0) with a texture gives (1, 0.502, 0).
  if (map.texture.id == 0) return {0, 0, 0};
  return {map.color.r / 255.0f, map.color.g / 255.0f, map.color.b / 255.0f};
}

std::function<void()> routeSkinnedNormals(Model& model) {
  // The skinning update writes normals through slot 3, where uploads keep vertex colours.
  std::vector<std::pair<std::size_t, unsigned int>> saved;
  // Only meshes with animated normals, bone weights and an uploaded normal buffer are rerouted.
  // Each one's colour-slot id is saved before it is overwritten with the normal buffer id.
  for (std::size_t i = 0; i < model.Raw.meshes.size(); ++i) {
    rl::Mesh& m = model.Raw.meshes[i];
    if (m.animNormals.empty() || m.boneWeights.empty() || m.vboId[rl::MESH_BUFFER_NORMAL] == 0) continue;
    saved.emplace_back(i, m.vboId[rl::MESH_BUFFER_COLOR]);
    m.vboId[rl::MESH_BUFFER_COLOR] = m.vboId[rl::MESH_BUFFER_NORMAL];
  }
  // The closure holds the model by reference and indexes the same mesh slots. The model and its
  // mesh array must therefore still exist, unshrunk, when it runs.
  return [&model, saved = std::move(saved)] {
    for (const auto& [i, id] : saved) model.Raw.meshes[i].vboId[rl::MESH_BUFFER_COLOR] = id;
  };
}

void internal::drawBackdrops(
    korrin::Res<renderer>* r, korrin::Res<asset::Assets<Mesh>>* meshes,
    korrin::Res<asset::Assets<StandardMaterial>>* materials,
    korrin::Query3Where<Mesh3d, transform::GlobalTransform, Backdrop, colourFilter>* items,
    korrin::Query1Where<MeshMaterial3d>* overrides) {
  renderer& st = *r->Get();
  // Nothing is drawn without an open 3D pass.
  if (!st.in3D) return;
  asset::Assets<Mesh>& store = *meshes->Get();
  asset::Assets<StandardMaterial>& mats = *materials->Get();
  // The list lives on the renderer and is cleared, not reallocated, on each call.
  st.backdrops.clear();
  items->Each([&](korrin::Entity e, Mesh3d* item, transform::GlobalTransform* g, Backdrop* b) {
    if (const Mesh* mesh = store.Get(item->Mesh)) st.backdrops.push_back({b->Order, e, mesh, g->Matrix});
  });
  if (st.backdrops.empty()) return;
  // A stable sort keeps query order among backdrops with equal Order.
  std::stable_sort(st.backdrops.begin(), st.backdrops.end(),
                   [](const backdropDraw& a, const backdropDraw& b) { return a.order < b.order; });
  // Depth testing always passes here, so each backdrop covers the ones sorted before it whatever
  // their depth. LEQUAL is set again after the loop for later draws.
  rl::rlSetDepthFunc(rl::RL_DEPTH_ALWAYS);
  for (const backdropDraw& d : st.backdrops) {
    const StandardMaterial* m = materialFor(d.entity, *overrides, mats);
    st.apply(m != nullptr ? *m : kDefaultMaterial);
    rl::DrawMesh(d.mesh->Raw, st.material, d.matrix);
  }
  rl::rlSetDepthFunc(rl::RL_DEPTH_LEQUAL);
}

void internal::drawMeshes(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Mesh>>* meshes,
                          korrin::Res<asset::Assets<StandardMaterial>>* materials,
                          korrin::Query2Where<Mesh3d, transform::GlobalTransform,
                                              korrin::And<colourFilter, korrin::Without<Backdrop>>>* items,
                          korrin::Query1Where<MeshMaterial3d>* overrides,
                          korrin::Query1Where<Passes>* passes) {
  renderer& st = *r->Get();
  asset::Assets<Mesh>& store = *meshes->Get();
  asset::Assets<StandardMaterial>& mats = *materials->Get();
  items->Each([&](korrin::Entity e, Mesh3d* item, transform::GlobalTransform* g) {
    const Mesh* mesh = store.Get(item->Mesh);
    if (mesh == nullptr) return;
    const StandardMaterial* m = materialFor(e, *overrides, mats);
    // Meshes without a live override draw with kDefaultMaterial.
    st.apply(m != nullptr ? *m : kDefaultMaterial);
    rl::DrawMesh(mesh->Raw, st.material, g->Matrix);
    auto [extra, has] = passes->Get(e);
    if (!has) return;
    for (const Pass& p : extra->List) {
      // A plain mesh has a single part, index 0. Marking 0 in a pass's Skip therefore drops that
      // whole pass for this mesh.
      if (p.Shader == nullptr || marked(p.Skip, 0)) continue;
      // Front-face culling is switched on for this pass only and set back to back-face culling
      // right after the draw.
      if (p.CullFront) rl::rlSetCullFace(rl::RL_CULL_FACE_FRONT);
      // A copy is used so that swapping the shader does not change the shared material the next
      // entity draws with.
      rl::Material copy = st.material;
      copy.shader = st.use(p.Shader);
      rl::DrawMesh(mesh->Raw, copy, g->Matrix);
      if (p.CullFront) rl::rlSetCullFace(rl::RL_CULL_FACE_BACK);
    }
  });
}

void internal::drawModels(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Model>>* models,
                          korrin::Res<asset::Assets<StandardMaterial>>* materials,
                          korrin::Query2Where<Model3d, transform::GlobalTransform, colourFilter>* items,
                          korrin::Query1Where<MeshMaterial3d>* overrides,
                          korrin::Query1Where<AnimationPlayer>* players,
                          korrin::Res<asset::Assets<Animations>>* sets, modelParts* extras) {
  renderer& st = *r->Get();
  asset::Assets<Model>& store = *models->Get();
  asset::Assets<StandardMaterial>& mats = *materials->Get();
  // The animation store, texture store and Time are all optional. Without Time, cloth simulates
  // with dt 0.
  asset::Assets<Animations>* anims = sets->TryGet();
  asset::Assets<Texture>* textures = extras->textures.TryGet();
  const korrin::Time* time = extras->time.TryGet();
  const float dt = time != nullptr ? time->DeltaSecs() : 0.0f;

  st.draws.clear();
  items->Each([&](korrin::Entity e, Model3d* item, transform::GlobalTransform* g) {
    Model* model = store.Get(item->Model);
    if (model == nullptr) return;
    // raylib's MatrixMultiply(a, b) applies a first, so the model's own transform is applied
    // before the entity's global transform.
    st.draws.push_back(
        poseDraw(e, *model, rl::MatrixMultiply(model->Raw.transform, g->Matrix), *players, anims));
  });
  // The whole draw list is gathered and reordered by byPose before anything is posed or drawn.
  byPose(st.draws);

  for (const posedDraw& d : st.draws) {
    auto [player, hasPlayer] = players->Get(d.entity);
    Animations* set = hasPlayer && anims != nullptr ? anims->Get(player->Animations) : nullptr;
    // Posing happens only when the entity has a player whose Animations handle resolves in a
    // present store.
    if (set != nullptr) {
      const auto t0 = std::chrono::steady_clock::now();
      auto [cloth, hasCloth] = extras->cloth.Get(d.entity);
      // When cloth simulation reports that it wrote the meshes, the mesh array's entry is dropped
      // from the pose map. The meshes now hold the cloth result, not a recorded pose.
      if (hasCloth && simulate(*cloth, *d.model, *player, *set, d.matrix, dt)) {
        st.posed.erase(d.model->Raw.meshes.data());
      } else {
        poseModel(*d.model, *player, *set, st.posed, {st.poseFrame, false});
      }
      // Time spent on cloth and posing is added to the renderer's running total.
      st.posing += std::chrono::steady_clock::now() - t0;
    }
    auto [parts, hasParts] = extras->parts.Get(d.entity);
    const StandardMaterial* over = materialFor(d.entity, *overrides, mats);
    // The main draw uses the shared material's shader and no skip list.
    drawModelPass(st, d, hasParts ? parts : nullptr, over, st.material.shader, nullptr, textures);
    auto [extra, hasPasses] = extras->passes.Get(d.entity);
    if (!hasPasses) continue;
    for (const Pass& p : extra->List) {
      if (p.Shader == nullptr) continue;
      if (p.CullFront) rl::rlSetCullFace(rl::RL_CULL_FACE_FRONT);
      // Here p.Skip indexes the model's meshes one by one, unlike the whole-pass index-0 check
      // that plain meshes use.
      drawModelPass(st, d, hasParts ? parts : nullptr, over, st.use(p.Shader), &p.Skip, textures);
      if (p.CullFront) rl::rlSetCullFace(rl::RL_CULL_FACE_BACK);
    }
  }
}

}  // namespace korrin::render
