// The renderer's frame: begin and end, the active camera, the frame's lights and the program cache.
#include "korrin/render/frame.h"

#include <algorithm>
#include <array>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "korrin/render/internal.h"

namespace korrin::render {

using namespace internal;

namespace {

// Converts colour bytes to [0, 1] and multiplies by scale. For example, (255, 128, 0) at scale 2
// gives (2, 1.004, 0).
rl::Vector3 colourOf(rl::Color c, float scale) {
  return {c.r / 255.0f * scale, c.g / 255.0f * scale, c.b / 255.0f * scale};
}

void sendVec3(program& p, const std::string& name, rl::Vector3 v) {
  const float data[3] = {v.x, v.y, v.z};
  // A location of −1 from loc is passed straight on; nothing here checks it.
  rl::SetShaderValue(p.shader, p.loc(name), data, rl::SHADER_UNIFORM_VEC3);
}

}  // namespace

// ---- View ---------------------------------------------------------------------------------------

rl::Vector2 View3D::WorldToScreen(rl::Vector3 point) const { return rl::GetWorldToScreen(point, Camera); }

// ---- Programs -----------------------------------------------------------------------------------

int internal::program::loc(const std::string& name) {
  // Misses are cached too, as −1, so a uniform the program lacks is looked up from GL only once.
  if (auto it = locs.find(name); it != locs.end()) return it->second;
  int at = rl::GetShaderLocation(shader, name.c_str());
  locs.emplace(name, at);
  return at;
}

// Programs are keyed by shared_ptr identity. The same Shader object compiles once even if its
// sources change later, while two objects with equal sources compile separately. A null Shader is
// fatal.
program& internal::renderer::cachedProgram(const std::shared_ptr<render::Shader>& s) {
  if (s == nullptr)
    korrin::Fatal("render: a program was asked for a null Shader; give every Pass a Shader or leave it out");
  if (auto it = programs.find(s); it != programs.end()) return it->second;
  // Empty sources fall back to the built-ins. The version line is always prepended, so sources of
  // a program's own must not carry one.
  const std::string vs = "#version 330\n" + (s->Vertex.empty() ? builtinVertex() : s->Vertex);
  const std::string fs = "#version 330\n" + (s->Fragment.empty() ? builtinFragment() : s->Fragment);
  program p;
  p.shader = rl::LoadShaderFromMemory(vs.c_str(), fs.c_str());
  return programs.emplace(s, std::move(p)).first->second;
}

rl::Shader internal::renderer::use(const std::shared_ptr<render::Shader>& s) {
  program& p = cachedProgram(s);
  // Per-frame uniforms go to each program once per renderer frame. Because beginCamera raises
  // frame, the first use after each camera pass refreshes the lights, shadow and eye values.
  if (p.frame != frame) {
    p.frame = frame;
    sendVec3(p, "lightDir", lightDir);
    sendVec3(p, "lightColor", lightColor);
    sendVec3(p, "ambient", ambient);
    sendVec3(p, "viewPos", viewPos);
    sendLights(p);
    sendShadow(p);
  }
  // The Shader's own uniforms are sent on every call. A list of 1–4 floats picks FLOAT through
  // VEC4 by adding size − 1; for example, 3 values give FLOAT + 2, which is VEC3. Empty lists,
  // longer lists and unknown names are skipped.
  for (const auto& [name, values] : s->Uniforms) {
    int at = p.loc(name);
    if (at < 0 || values.empty() || values.size() > 4) continue;
    rl::SetShaderValue(p.shader, at, values.data(),
                       rl::SHADER_UNIFORM_FLOAT + static_cast<int>(values.size()) - 1);
  }
  return p.shader;
}

// ---- Lights -------------------------------------------------------------------------------------

void selectLightsInto(rl::Vector3 eye, std::span<const pointLight> lights, int n,
                      std::vector<pointLight>& out, std::vector<scored>& scratch) {
  // Both vectors are cleared, so the output holds only this call's result.
  scratch.clear();
  out.clear();
  for (const pointLight& l : lights) {
    // Written as !(reach > 0) so that NaN reach is dropped along with zero and negative reach.
    if (!(l.reach > 0)) continue;
    // The score is distance minus reach. A light 10 m away with reach 4 scores 6, and the score is
    // negative when the eye is inside the reach.
    scratch.push_back({l, rl::Vector3Distance(eye, l.position) - l.reach});
  }
  std::stable_sort(scratch.begin(), scratch.end(),
                   [](const scored& a, const scored& b) { return a.score < b.score; });
  // When n ≤ 0, keep is 0, so either the empty list returns at once or the loop below adds
  // nothing.
  const std::size_t keep = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (scratch.size() <= keep) {
    for (const scored& s : scratch) out.push_back(s.light);
    return;
  }
  // Lights near the cut fade out instead of popping when they trade places with the first dropped.
  const float cut = scratch[keep].score;
  for (std::size_t i = 0; i < keep; ++i) {
    pointLight l = scratch[i].light;
    l.color = rl::Vector3Scale(l.color, std::min((cut - scratch[i].score) * 0.25f, 1.0f));
    out.push_back(l);
  }
}

// An allocating wrapper around selectLightsInto with fresh buffers.
std::vector<pointLight> selectLights(rl::Vector3 eye, std::span<const pointLight> lights, int n) {
  std::vector<pointLight> out;
  std::vector<scored> scratch;
  selectLightsInto(eye, lights, n, out, scratch);
  return out;
}

void internal::renderer::gatherLights(rl::Vector3 eye,
                                      korrin::Query2Where<PointLight, transform::GlobalTransform>& points) {
  allLights.clear();
  points.Each([&](korrin::Entity, PointLight* l, transform::GlobalTransform* g) {
    // An Intensity of 0 is treated as 1.
    float intensity = l->Intensity == 0 ? 1.0f : l->Intensity;
    allLights.push_back({g->Translation(), colourOf(l->Color, intensity), l->Range});
  });
  // The selection fills `lights` and reuses `scoring` as scratch across frames.
  selectLightsInto(eye, allLights, kMaxPointLights, lights, scoring);
}

void internal::renderer::sendLights(program& p) {
  int count = p.loc("pointCount");
  // A program without "pointCount" receives no point-light uniforms at all, not even "pointPos" or
  // "pointColor".
  if (count < 0) return;
  // The arrays are zero-filled and all kMaxPointLights slots are always sent, so unused slots read
  // as zero. Each slot's w component carries the reach.
  std::array<float, 4 * kMaxPointLights> pos{};
  std::array<float, 3 * kMaxPointLights> col{};
  const std::size_t n = std::min<std::size_t>(lights.size(), kMaxPointLights);
  for (std::size_t i = 0; i < n; ++i) {
    const pointLight& l = lights[i];
    pos[4 * i] = l.position.x;
    pos[4 * i + 1] = l.position.y;
    pos[4 * i + 2] = l.position.z;
    pos[4 * i + 3] = l.reach;
    col[3 * i] = l.color.x;
    col[3 * i + 1] = l.color.y;
    col[3 * i + 2] = l.color.z;
  }
  const float value = static_cast<float>(n);
  rl::SetShaderValue(p.shader, count, &value, rl::SHADER_UNIFORM_FLOAT);
  if (int at = p.loc("pointPos"); at >= 0)
    rl::SetShaderValueV(p.shader, at, pos.data(), rl::SHADER_UNIFORM_VEC4, kMaxPointLights);
  if (int at = p.loc("pointColor"); at >= 0)
    rl::SetShaderValueV(p.shader, at, col.data(), rl::SHADER_UNIFORM_VEC3, kMaxPointLights);
}

// ---- Materials ----------------------------------------------------------------------------------

void internal::renderer::apply(const StandardMaterial& m) {
  rl::MaterialMap& albedo = material.maps[rl::MATERIAL_MAP_ALBEDO];
  albedo.color = m.BaseColor;
  // The albedo resets to the default white texture on every call, so an earlier material's texture
  // never carries over. A texture is looked up only when a store is held.
  albedo.texture = defaultTexture;
  if (textures != nullptr) {
    if (const Texture* t = textures->Get(m.Texture)) albedo.texture = t->Raw;
  }
  const float unlit = m.Unlit ? 1.0f : 0.0f;
  rl::SetShaderValue(material.shader, locUnlit, &unlit, rl::SHADER_UNIFORM_FLOAT);
  setEmissive(colourOf(m.Emissive, 1));
}

void internal::renderer::setEmissive(rl::Vector3 c) {
  // Equal colours are not re-sent. When "emissive" is missing, the cached value is left unchanged
  // as well.
  if (c.x == emissive.x && c.y == emissive.y && c.z == emissive.z) return;
  if (locEmissive < 0) return;
  emissive = c;
  const float data[3] = {c.x, c.y, c.z};
  rl::SetShaderValue(material.shader, locEmissive, data, rl::SHADER_UNIFORM_VEC3);
}

// ---- Cameras and the sun ------------------------------------------------------------------------

cameraPick activeCamera(korrin::Query2Where<Camera3d, transform::GlobalTransform>& cameras) {
  cameraPick pick;
  cameras.Each([&](korrin::Entity, Camera3d* c, transform::GlobalTransform* g) {
    // The strict > keeps the first camera met among those with equal Order.
    if (!pick.found || c->Order > pick.camera.Order) pick = {*c, *g, true};
  });
  return pick;
}

lightPick firstLight(korrin::Query2Where<DirectionalLight, transform::GlobalTransform>& lights) {
  lightPick pick;
  auto it = lights.Iter();
  // Only the first entity is read, and the iterator is closed early only after one was found.
  if (it.Next()) {
    auto [l, g] = it.Components();
    pick = {it.Current(), *l, *g, true};
    it.Close();
  }
  return pick;
}

korrin::ConditionPtr cameraActive() {
  return korrin::Cond1([](korrin::Res<renderer>* r) {
    // Reports false when no renderer resource exists.
    const renderer* state = r->TryGet();
    return state != nullptr && state->in3D;
  });
}

// ---- Systems ------------------------------------------------------------------------------------

void internal::initRenderer(korrin::Res<renderer>* r, korrin::Res<asset::Assets<Texture>>* textures,
                            korrin::StoreAccess* world) {
  renderer& state = *r->Get();
  // Held, not pointed at: a store replaced later must not leave the renderer reading freed slots.
  if (textures->TryGet() != nullptr) {
    // The texture store is held only if one exists at start-up; otherwise apply never looks up
    // textures.
    state.textures = std::static_pointer_cast<asset::Assets<Texture>>(
        (*world)->SharedResource((*world)->ResourceIdOf<asset::Assets<Texture>>()));
  }
  // The world's Shader resource supplies the main program's sources. Without one, a default Shader
  // is used, and its empty sources compile the built-ins.
  state.shader = std::static_pointer_cast<Shader>((*world)->SharedResource((*world)->ResourceIdOf<Shader>()));
  if (state.shader == nullptr) state.shader = std::make_shared<Shader>();
  program& p = state.cachedProgram(state.shader);
  state.material = rl::LoadMaterialDefault();
  state.material.shader = p.shader;
  // The default material's albedo texture is kept so that apply can restore it.
  state.defaultTexture = state.material.maps[rl::MATERIAL_MAP_ALBEDO].texture;
  state.locUnlit = p.loc("unlit");
  state.locEmissive = p.loc("emissive");
  // beginCamera opens no 3D pass until this is set.
  state.ready = true;
}

void beginFrame(korrin::Res<ClearColor>* clear) {
  rl::BeginDrawing();
  rl::ClearBackground(clear->Get()->Color);
}

void internal::beginCamera(korrin::Res<renderer>* r, korrin::Res<View3D>* view,
                           korrin::Res<AmbientLight>* ambient,
                           korrin::Query2Where<Camera3d, transform::GlobalTransform>* cameras,
                           korrin::Query2Where<DirectionalLight, transform::GlobalTransform>* suns,
                           korrin::Query2Where<PointLight, transform::GlobalTransform>* points) {
  renderer& state = *r->Get();
  View3D& v = *view->Get();
  // Both flags are reset first, so a frame with no camera, or before init, leaves the 3D pass
  // closed.
  state.in3D = false;
  v.Active = false;
  cameraPick cam = activeCamera(*cameras);
  if (!cam.found || !state.ready) return;

  // A sun with Brightness 0 counts as 1. With no sun, the light points straight down with black
  // colour.
  if (lightPick sun = firstLight(*suns); sun.found) {
    state.lightDir = sun.global.Forward();
    state.lightColor = colourOf(sun.light.Color, sun.light.Brightness == 0 ? 1.0f : sun.light.Brightness);
  } else {
    state.lightDir = {0, -1, 0};
    state.lightColor = {0, 0, 0};
  }
  const AmbientLight& amb = *ambient->Get();
  state.ambient = colourOf(amb.Color, amb.Brightness);
  // The frame counter is raised before any use, which forces every program to take fresh per-frame
  // uniforms on its first use this frame.
  state.frame++;
  state.viewPos = cam.global.Translation();
  state.gatherLights(state.viewPos, *points);
  // The main program receives this frame's uniforms before any draw.
  state.use(state.shader);

  rl::Camera3D c{};
  c.position = state.viewPos;
  // The target sits one unit ahead along the camera's forward axis.
  c.target = rl::Vector3Add(c.position, cam.global.Forward());
  c.up = cam.global.Up();
  // A Fovy of 0 means 45 degrees.
  c.fovy = cam.camera.Fovy == 0 ? 45.0f : cam.camera.Fovy;
  c.projection = cam.camera.Orthographic ? rl::CAMERA_ORTHOGRAPHIC : rl::CAMERA_PERSPECTIVE;
  rl::BeginMode3D(c);
  state.in3D = true;
  v.Camera = c;
  v.Active = true;
}

void internal::endCamera(korrin::Res<renderer>* r) {
  renderer& state = *r->Get();
  // EndMode3D is called only when beginCamera actually opened a pass.
  if (!state.in3D) return;
  rl::EndMode3D();
  state.in3D = false;
}

void endFrame() { rl::EndDrawing(); }

}  // namespace korrin::render
