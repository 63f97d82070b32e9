// The sun's shadow map: the light camera that follows the viewer, the map's life, the pass that
// draws the casters' depth, and the uniforms every program receives.
#include "korrin/render/shadow.h"

#include <algorithm>
#include <cmath>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/draw.h"
#include "korrin/render/frame.h"
#include "korrin/render/internal.h"

namespace korrin::render {

using namespace internal;

// The depth program's fragment stage: it multiplies the texture, `colDiffuse` and vertex colour
// just as a lit draw would, and discards texels under half alpha so cut-out surfaces cast cut-out
// shadows. The written colour does not matter, because the map's framebuffer has only a depth
// attachment.
const char* const shadowDepthFragment =
    "in vec2 fragTexCoord;\n"
    "in vec4 fragColor;\n"
    "uniform sampler2D texture0;\n"
    "uniform vec4 colDiffuse;\n"
    "out vec4 finalColor;\n"
    "void main() {\n"
    "  vec4 base = texture(texture0, fragTexCoord) * colDiffuse * fragColor;\n"
    "  if (base.a < 0.5) discard;\n"
    "  finalColor = vec4(1.0);\n"
    "}\n";

// Any field that is zero, negative or NaN fails its `> 0` test and takes the default. With all
// defaults: range 50, reach 200, width 100, far 300, depthBias 0.03 / 299 ≈ 0.0001.
shadowFrame frameFor(const Shadows& s) {
  shadowFrame f;
  f.range = s.Range > 0 ? s.Range : 50.0f;
  f.reach = s.Reach > 0 ? s.Reach : 4 * f.range;
  f.bias = s.Bias > 0 ? s.Bias : 0.03f;
  f.width = 2 * f.range;
  f.nearPlane = 1;
  f.farPlane = f.reach + f.width;
  // This converts metres into depth-buffer units by dividing by the depth span, far − near, where
  // near is 1.
  f.depthBias = f.bias / (f.farPlane - 1);
  return f;
}

// Projects the offset from the focus onto the square's two unit axes and ignores the light
// direction. With half 50 and radius 2, an offset of 51 along `right` passes, because 51 ≤ 52.
bool shadowView::sees(rl::Vector3 center, float radius) const {
  const rl::Vector3 v = rl::Vector3Subtract(center, focus);
  return std::fabs(rl::Vector3DotProduct(v, right)) <= half + radius &&
         std::fabs(rl::Vector3DotProduct(v, up)) <= half + radius;
}

// The extra test looks only along `toward`. A centre on the sun's side has a negative dot product,
// so it always passes. A centre more than `beyond + radius` past the focus is cut.
bool shadowView::casts(rl::Vector3 center, float radius) const {
  return sees(center, radius) &&
         rl::Vector3DotProduct(rl::Vector3Subtract(center, focus), toward) <= beyond + radius;
}

// ---- Mesh bounds --------------------------------------------------------------------------------

const internal::sphere* internal::meshBounds::of(asset::Handle<Mesh> h, const rl::Mesh& mesh,
                                                 std::uint64_t revision) {
  // Entries are keyed by handle. Bounds are rebuilt when the entry is new, or when the VAO id,
  // position buffer id or revision differs from the stored one, so a reuploaded or edited mesh
  // gets new bounds.
  const unsigned int positions = mesh.vboId[rl::MESH_BUFFER_POSITION];
  auto [it, fresh] = byHandle.try_emplace(h);
  meshBound& b = it->second;
  if (fresh || b.vao != mesh.vaoId || b.positions != positions || b.revision != revision) {
    // The upload draws the skinned copy when there is one, so that is what is bounded.
    const std::vector<float>& xyz = mesh.animVertices.empty() ? mesh.vertices : mesh.animVertices;
    // `n` is capped by both the array's whole triples and `vertexCount`, and a negative count
    // counts as 0. Bounds are `known` only when there is at least one vertex and the array holds
    // every counted vertex.
    const std::size_t n =
        std::min<std::size_t>(xyz.size() / 3, static_cast<std::size_t>(std::max(mesh.vertexCount, 0)));
    // The entry is reset and stamped with the current keys, so later calls skip the loop until one
    // of them changes.
    b = {{}, n > 0 && n == static_cast<std::size_t>(mesh.vertexCount), mesh.vaoId, positions, revision};
    if (b.known) {
      rl::Vector3 lo{xyz[0], xyz[1], xyz[2]}, hi = lo;
      for (std::size_t i = 1; i < n; ++i) {
        const rl::Vector3 p{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        lo = rl::Vector3Min(lo, p);
        hi = rl::Vector3Max(hi, p);
      }
      // The sphere encloses the axis-aligned box. For lo (0,0,0) and hi (2,2,1), the centre is
      // (1,1,0.5) and the radius is half the diagonal, 1.5.
      b.bounds = {rl::Vector3Scale(rl::Vector3Add(lo, hi), 0.5f), rl::Vector3Distance(lo, hi) * 0.5f};
    }
  }
  // Unknown bounds give null, and the caller then draws the mesh without culling it.
  return b.known ? &b.bounds : nullptr;
}

void internal::meshBounds::prune(const asset::Assets<Mesh>& store) {
  // The erase pass runs only after the cache outgrows twice the store plus 16 entries, so it does
  // not scan every frame. It drops handles the store no longer holds.
  if (static_cast<std::int64_t>(byHandle.size()) <= 2 * store.Len() + 16) return;
  std::erase_if(byHandle, [&](const auto& entry) { return !store.Contains(entry.first); });
}

shadowView placeShadow(rl::Vector3 eye, rl::Vector3 forward, rl::Vector3 dir, float half, float reach,
                       std::int32_t size) {
  const rl::Vector3 d = rl::Vector3Normalize(dir);
  rl::Vector3 ahead{forward.x, 0, forward.z};
  // A viewer looking straight up or down has almost no horizontal forward. `ahead` then stays near
  // zero, and the square centres on the eye.
  if (rl::Vector3Length(ahead) > 0.0001f) ahead = rl::Vector3Normalize(ahead);
  // Most of what the viewer sees lies ahead, so the square is pushed half its half side forward.
  const rl::Vector3 centre = rl::Vector3Add(eye, rl::Vector3Scale(ahead, half * 0.5f));
  // When the sun is nearly vertical, a world-up reference would be almost parallel to the light
  // and its cross product would collapse, so z is used instead.
  const rl::Vector3 refUp = std::fabs(d.y) > 0.99f ? rl::Vector3{0, 0, 1} : rl::Vector3{0, 1, 0};
  const rl::Vector3 back = rl::Vector3Negate(d);
  const rl::Vector3 right = rl::Vector3Normalize(rl::Vector3CrossProduct(refUp, back));
  // `back` and `right` are orthogonal unit vectors, so `up` is already unit length.
  const rl::Vector3 up = rl::Vector3CrossProduct(back, right);

  // Moving the light camera in whole texels keeps every texel's footprint fixed in the light
  // plane, so shadow edges do not crawl while the viewer walks.
  const double t = 2.0 * half / size;
  const double s = rl::Vector3DotProduct(centre, right), u = rl::Vector3DotProduct(centre, up);
  // Snaps the centre's coordinates on the two square axes down to whole texels. Doubles keep the
  // division accurate far from the origin.
  const double s2 = std::floor(s / t) * t, u2 = std::floor(u / t) * t;
  // Moves the centre only within the light plane; its depth along the light is unchanged.
  const rl::Vector3 focus =
      rl::Vector3Add(centre, rl::Vector3Add(rl::Vector3Scale(right, static_cast<float>(s2 - s)),
                                            rl::Vector3Scale(up, static_cast<float>(u2 - u))));

  shadowView v;
  // The camera sits `reach` metres back along the light from the snapped focus.
  v.camera.position = rl::Vector3Subtract(focus, rl::Vector3Scale(d, reach));
  v.camera.target = focus;
  v.camera.up = refUp;
  // For a raylib orthographic camera, `fovy` is the view's height in world units, so this covers
  // the full 2 × half side.
  v.camera.fovy = 2 * half;
  v.camera.projection = rl::CAMERA_ORTHOGRAPHIC;
  v.focus = focus;
  v.right = right;
  v.up = up;
  v.half = half;
  v.toward = d;
  // The far plane of `frameFor` lies at reach + 2 × range from the camera, which is 2 × half past
  // the focus. This holds only when the same range and reach are passed here, as `drawShadows`
  // does.
  v.beyond = 2 * half;
  return v;
}

// ---- The map's life and uniforms ----------------------------------------------------------------

bool internal::renderer::loadShadow(std::int32_t size) {
  const unsigned int fbo = rl::rlLoadFramebuffer();
  if (fbo == 0) return false;
  // A depth texture is the only attachment. If the framebuffer is incomplete, both objects are
  // released and `shadow` is left untouched.
  const unsigned int depth = rl::rlLoadTextureDepth(size, size, false);
  rl::rlFramebufferAttach(fbo, depth, rl::RL_ATTACHMENT_DEPTH, rl::RL_ATTACHMENT_TEXTURE2D, 0);
  if (!rl::rlFramebufferComplete(fbo)) {
    if (depth != 0) rl::rlUnloadTexture(depth);
    rl::rlUnloadFramebuffer(fbo);
    return false;
  }
  // The colour texture has id 0; only the depth texture is real.
  shadow.target = {fbo, {0, size, size, 1, 0}, {depth, size, size, 1, 0}};
  shadow.size = size;
  return true;
}

void internal::renderer::freeShadow() {
  // Size 0 means no map is loaded, so repeated calls do nothing.
  if (shadow.size == 0) return;
  // Unbinds the map from its unit before deleting it, then makes unit 0 active again.
  rl::rlActiveTextureSlot(ShadowUnit);
  rl::rlDisableTexture();
  rl::rlActiveTextureSlot(0);
  rl::rlUnloadTexture(shadow.target.depth.id);
  rl::rlUnloadFramebuffer(shadow.target.id);
  shadow.target = {};
  shadow.size = 0;
  shadow.on = false;
}

void internal::renderer::sendShadow(program& p) {
  const int params = p.loc("shadowParams");
  // A program that does not declare `shadowParams` is skipped entirely.
  if (params < 0) return;
  if (!shadow.on) {
    const float off[4] = {0, 0, 0, 0};
    rl::SetShaderValue(p.shader, params, off, rl::SHADER_UNIFORM_VEC4);
    return;
  }
  // x is 1 while the map is valid and 0 when it is off. y is one texel in texture coordinates
  // (1/2048 on a 2048 map), z is a texel's world size and w is the depth bias.
  const float on[4] = {1, 1.0f / static_cast<float>(shadow.size), shadow.texel, shadow.bias};
  rl::SetShaderValue(p.shader, params, on, rl::SHADER_UNIFORM_VEC4);
  if (const int at = p.loc("lightSpace"); at >= 0) rl::SetShaderValueMatrix(p.shader, at, shadow.viewProj);
  if (const int at = p.loc("shadowMap"); at >= 0) {
    // A sampler uniform takes the texture unit index as an int.
    const int unit = ShadowUnit;
    rl::SetShaderValue(p.shader, at, &unit, rl::SHADER_UNIFORM_INT);
  }
}

// ---- The pass -----------------------------------------------------------------------------------

void shadowCasters::InitParam(ecs::World& world) {
  meshes.InitParam(world);
  models.InitParam(world);
  materials.InitParam(world);
  players.InitParam(world);
  parts.InitParam(world);
  meshStore.InitParam(world);
  modelStore.InitParam(world);
  animStore.InitParam(world);
}

namespace {

// The model's bounding sphere in model space, computed once per handle.
const sphere& boundsOf(shadowMap& map, asset::Handle<Model> h, const Model& model) {
  // Computed on first use for a handle and never refreshed afterwards.
  auto it = map.bounds.find(h);
  if (it == map.bounds.end()) {
    const rl::BoundingBox box = rl::GetModelBoundingBox(model.Raw);
    const sphere s{rl::Vector3Scale(rl::Vector3Add(box.min, box.max), 0.5f),
                   rl::Vector3Distance(box.min, box.max) * 0.5f};
    it = map.bounds.emplace(h, s).first;
  }
  return it->second;
}

// The largest length among the matrix's three axis columns: a sphere's radius grows by this.
float largestScale(const rl::Matrix& m) {
  // Using the longest axis keeps the sphere enclosing under non-uniform scale. For scale (1, 3,
  // 2), the radius is tripled.
  return std::max({rl::Vector3Length({m.m0, m.m1, m.m2}), rl::Vector3Length({m.m4, m.m5, m.m6}),
                   rl::Vector3Length({m.m8, m.m9, m.m10})});
}

// Parts that are absent, or mapped to false, are drawn.
bool hiddenPart(const ModelParts* parts, int i) {
  if (parts == nullptr) return false;
  auto it = parts->Hidden.find(i);
  return it != parts->Hidden.end() && it->second;
}

void drawCasters(renderer& r, const shadowView& view, shadowCasters& casters,
                 asset::Assets<StandardMaterial>& materials, rl::Shader depth) {
  asset::Assets<Mesh>* meshStore = casters.meshStore.TryGet();
  asset::Assets<Model>* modelStore = casters.modelStore.TryGet();
  asset::Assets<Animations>* sets = casters.animStore.TryGet();

  if (meshStore != nullptr) {
    // Pruning runs before the loop, so handles of removed meshes leave the cache.
    r.shadow.meshes.prune(*meshStore);
    casters.meshes.Each([&](korrin::Entity e, Mesh3d* m, transform::GlobalTransform* g) {
      const Mesh* mesh = meshStore->Get(m->Mesh);
      if (mesh == nullptr) return;
      const sphere* b = r.shadow.meshes.of(m->Mesh, mesh->Raw, rl::GetMeshPositionsRevision(mesh->Raw));
      if (b != nullptr &&
          !view.casts(rl::Vector3Transform(b->center, g->Matrix), b->radius * largestScale(g->Matrix))) {
        ++r.shadow.culled;
        return;
      }
      // The material's texture and colour feed the depth program's alpha test.
      const StandardMaterial* mat = materialFor(e, casters.materials, materials);
      r.apply(mat != nullptr ? *mat : kDefaultMaterial);
      // Only the copy's shader field is replaced, so `r.material` keeps its own shader for later
      // draws.
      rl::Material withDepth = r.material;
      withDepth.shader = depth;
      rl::DrawMesh(mesh->Raw, withDepth, g->Matrix);
      ++r.shadow.draws;
    });
  }
  if (modelStore == nullptr) return;

  // `r.draws` is a reused buffer and is emptied before collecting this pass's models.
  r.draws.clear();
  casters.models.Each([&](korrin::Entity e, Model3d* m, transform::GlobalTransform* g) {
    Model* model = modelStore->Get(m->Model);
    if (model == nullptr) return;
    // The model's own transform applies first, then the entity's world matrix.
    const rl::Matrix matrix = rl::MatrixMultiply(model->Raw.transform, g->Matrix);
    const sphere& b = boundsOf(r.shadow, m->Model, *model);
    if (!view.casts(rl::Vector3Transform(b.center, matrix), b.radius * largestScale(matrix))) {
      ++r.shadow.culled;
      return;
    }
    r.draws.push_back(poseDraw(e, *model, matrix, casters.players, sets));
  });
  byPose(r.draws);

  for (const posedDraw& d : r.draws) {
    Model& model = *d.model;
    // Only an entity with a player whose animation set is loaded is posed. The time this takes is
    // added to `r.posing`.
    if (auto [player, has] = casters.players.Get(d.entity); has && sets != nullptr) {
      if (Animations* set = sets->Get(player->Animations)) {
        const auto t0 = std::chrono::steady_clock::now();
        poseModel(model, *player, *set, r.posed, {r.poseFrame, true});
        r.posing += std::chrono::steady_clock::now() - t0;
      }
    }
    const StandardMaterial* over = materialFor(d.entity, casters.materials, materials);
    // An entity's material overrides every mesh of the model. Without one, each mesh uses the
    // model's own material.
    if (over != nullptr) r.apply(*over);
    const auto [parts, hasParts] = casters.parts.Get(d.entity);
    const ModelParts* modelParts = hasParts ? parts : nullptr;
    for (std::size_t i = 0; i < model.Raw.meshes.size(); ++i) {
      const int index = static_cast<int>(i);
      if (hiddenPart(modelParts, index)) continue;
      // A mesh with no material of its own uses the last applied material.
      rl::Material m = r.material;
      // A missing `meshMaterial` entry maps to one past the end, which fails the bounds check
      // below.
      const std::size_t which = i < model.Raw.meshMaterial.size()
                                    ? static_cast<std::size_t>(model.Raw.meshMaterial[i])
                                    : model.Raw.materials.size();
      if (over == nullptr && which < model.Raw.materials.size()) {
        m = model.Raw.materials[which];
        // A replacement texture changes only this draw (the copy), never the model's material.
        if (modelParts != nullptr && r.textures != nullptr) {
          if (auto it = modelParts->Texture.find(index); it != modelParts->Texture.end()) {
            if (const Texture* t = r.textures->Get(it->second))
              m.maps[rl::MATERIAL_MAP_ALBEDO].texture = t->Raw;
          }
        }
      }
      m.shader = depth;
      rl::DrawMesh(model.Raw.meshes[i], m, d.matrix);
      ++r.shadow.draws;
    }
  }
}

void drawShadows(korrin::Res<renderer>* res, korrin::Res<Shadows>* settingsRes,
                 korrin::Query2Where<Camera3d, transform::GlobalTransform>* cameras,
                 korrin::Query2Where<DirectionalLight, transform::GlobalTransform>* suns,
                 korrin::Res<asset::Assets<StandardMaterial>>* materials, shadowCasters* casters) {
  renderer& r = *res->Get();
  // The counter advances on every run, including runs that return early.
  ++r.poseFrame;
  shadowMap& map = r.shadow;
  // The map starts each frame off. An early return therefore makes `sendShadow` send the off
  // state, even though the map stays loaded.
  map.on = false;
  map.draws = 0;
  map.culled = 0;
  const Shadows* settings = settingsRes->TryGet();
  // With no settings, or a size below 1, the map is freed rather than kept.
  if (!r.ready || settings == nullptr || settings->Size < 1) {
    r.freeShadow();
    return;
  }
  const cameraPick cam = activeCamera(*cameras);
  if (!cam.found) return;
  const lightPick sun = firstLight(*suns);
  if (!sun.found) return;
  // A changed size reallocates the map. If that fails, `map.size` is left at 0, so the next frame
  // tries again.
  if (settings->Size != map.size) {
    r.freeShadow();
    if (!r.loadShadow(settings->Size)) return;  // tried again next frame
  }
  const shadowFrame f = frameFor(*settings);
  const shadowView view = placeShadow(cam.global.Translation(), cam.global.Forward(), sun.global.Forward(),
                                      f.range, f.reach, settings->Size);
  // The depth program is created once and kept on the map. Later frames take its compiled shader
  // from the renderer's cache.
  if (map.depth == nullptr)
    map.depth = std::make_shared<render::Shader>(render::Shader{{}, shadowDepthFragment, {}});
  const rl::Shader depth = r.cachedProgram(map.depth).shader;

  // The map must not be bound for reading while it is written.
  rl::rlActiveTextureSlot(ShadowUnit);
  rl::rlDisableTexture();
  rl::rlActiveTextureSlot(0);
  // The clip planes are global state, so they are saved here and restored after the pass, leaving
  // the camera passes unaffected.
  const double nearWas = rl::rlGetCullDistanceNear(), farWas = rl::rlGetCullDistanceFar();
  rl::rlSetClipPlanes(f.nearPlane, f.farPlane);
  rl::BeginTextureMode(map.target);
  // This also clears the depth attachment to its far value, so untouched texels cast nothing.
  rl::ClearBackground(rl::WHITE);
  rl::BeginMode3D(view.camera);
  // Read inside the light camera's 3D mode, so it holds the light's view and projection. It is
  // sent as `lightSpace`.
  map.viewProj = rl::MatrixMultiply(rl::GetMatrixModelview(), rl::GetMatrixProjection());
  drawCasters(r, view, *casters, *materials->Get(), depth);
  rl::EndMode3D();
  rl::EndTextureMode();
  rl::rlSetClipPlanes(nearWas, farWas);

  rl::rlActiveTextureSlot(ShadowUnit);
  // Binds the finished map on its unit for the lit programs that run later.
  rl::rlEnableTexture(map.target.depth.id);
  rl::rlActiveTextureSlot(0);
  map.on = true;
  // For example, a range of 50 on a 2048 map gives 100 / 2048 m per texel.
  map.texel = f.width / static_cast<float>(settings->Size);
  map.bias = f.depthBias;
}

}  // namespace

korrin::SystemConfig drawShadowsSystem() { return korrin::Fn6<drawShadows>().Named("render.drawShadows"); }

}  // namespace korrin::render
