// The shading plugin: the lit program and its uniform table, the haze, the outline tables, and the
// per-frame systems that keep them current.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "korrin/platform/core.h"
#include "shading/shading.h"

namespace shading {

namespace {

// Only zone indices 0 to 3 are written, and "zoneCount" never exceeds this.
constexpr std::size_t kMaxZones = 4;
// `chooseSpots` keeps at most this many lights, and `spotNames` has one set of four names per
// index below it.
constexpr std::size_t kMaxSpots = 8;
// Lights farther than their range plus this from the camera are not even sorted (m).
constexpr float kSpotMargin = 80.0f;

// Maps each 8-bit channel to 0..1 and then scales it, dropping alpha; for example, 255 with scale
// 2 gives 2.0.
std::vector<float> rgb(rl::Color c, float scale = 1.0f) {
  return {c.r / 255.0f * scale, c.g / 255.0f * scale, c.b / 255.0f * scale};
}
std::vector<float> vec3(rl::Vector3 v) { return {v.x, v.y, v.z}; }

// The uniform names of each spotlight slot, made once: "spotPos[i]", "spotDir[i]", "spotColor[i]",
// "spotCone[i]".
const std::array<std::array<std::string, 4>, kMaxSpots>& spotNames() {
  // This function-local static is built once, on the first call, and then reused, so the per-frame
  // spot loop formats no strings.
  static const auto names = [] {
    std::array<std::array<std::string, 4>, kMaxSpots> n;
    for (std::size_t i = 0; i < kMaxSpots; ++i)
      n[i] = {fmt::format("spotPos[{}]", i), fmt::format("spotDir[{}]", i), fmt::format("spotColor[{}]", i),
              fmt::format("spotCone[{}]", i)};
    return n;
  }();
  return names;
}

// Writes only the three fog keys. The veil goes to the lit table alone, in `applyHaze`.
void sendHaze(Uniforms& table, const Haze& h) {
  table["fogColor"] = rgb(h.Color);
  table["fogDistance"] = {h.Distance};
  table["fogEnd"] = {h.End};
}

}  // namespace

// Zones past the fourth are ignored. The table gets "zoneCount", and per-index keys for the used
// zones only.
Uniforms litUniforms(const Plugin& p) {
  Uniforms u;
  const std::size_t zones = std::min(p.Zones.size(), kMaxZones);
  for (std::size_t i = 0; i < zones; ++i) {
    const Zone& z = p.Zones[i];
    u[fmt::format("zoneMin[{}]", i)] = vec3(z.Min);
    u[fmt::format("zoneMax[{}]", i)] = vec3(z.Max);
    // Blend is floored at 0.01, so a zone with Blend 0 sends 0.01.
    u[fmt::format("zoneBlend[{}]", i)] = {std::max(z.Blend, 0.01f)};
    u[fmt::format("zoneAmbient[{}]", i)] = rgb(z.Ambient, z.Brightness);
    u[fmt::format("zoneSun[{}]", i)] = rgb(z.Sun);
  }
  u["shadowColor"] = rgb(p.ShadowColor);
  u["softness"] = {p.Softness};
  u["midBand"] = {p.MidBand};
  u["rimColor"] = rgb(p.RimColor);
  u["rimPower"] = {p.RimPower};
  u["rimThreshold"] = {p.RimThreshold};
  u["fogColor"] = rgb(p.FogColor);
  u["fogDistance"] = {p.FogDistance};
  u["fogEnd"] = {p.FogEnd};
  u["groundFill"] = rgb(p.GroundFill, p.GroundBrightness);
  const rl::Color g = p.GroundFill;
  // Alpha counts too: a GroundFill of {0,0,0,1} still sends hemisphere 1.
  u["hemisphere"] = {(g.r | g.g | g.b | g.a) != 0 ? 1.0f : 0.0f};
  // An Exposure of 0 is sent as 1, so an unset plugin does not blacken the image.
  u["exposure"] = {p.Exposure == 0 ? 1.0f : p.Exposure};
  u["knee"] = {p.Knee};
  u["zoneCount"] = {static_cast<float>(zones)};
  // Both start at 0; `applyHaze` and `gatherSpots` overwrite them every frame.
  u["veil"] = {0.0f};
  u["spotCount"] = {0.0f};
  return u;
}

Uniforms outlineUniforms(const Plugin& p) {
  Uniforms u;
  u["outlineColor"] = rgb(p.OutlineColor);
  u["reach"] = {7.0f};
  // Veil is 0 because `sendHaze` writes only the fog keys.
  sendHaze(u, Haze{p.FogColor, p.FogDistance, p.FogEnd, 0});
  return u;
}

void Plugin::Build(korrin::App& app) {
  render::Shader lit;
  lit.Fragment = litFragment(Lamps);
  lit.Uniforms = litUniforms(*this);
  app.InsertResource(std::move(lit));
  app.InsertResource(Haze{FogColor, FogDistance, FogEnd, 0});
  // Running after propagation means the spotlight and camera world poses include this frame's
  // moves.
  app.AddSystems(korrin::PostUpdate, korrin::Fn4<&gatherSpots>().After(korrin::transform::Propagate));

  // Both outline shaders read one table; each holds its own copy, kept equal by the systems below.
  const Uniforms outline = outlineUniforms(*this);
  Outline()->Uniforms = outline;
  BoxOutline()->Uniforms = outline;

  // The width is copied into the lambda, so the system does not refer back to the plugin.
  const float width = OutlineWidth;
  app.AddSystems(korrin::Update, korrin::Fn0([width] {
                                   const int w = rl::GetRenderWidth(), h = rl::GetRenderHeight();
                                   if (w <= 0 || h <= 0) return;  // minimised: keep the last width
                                   // The width becomes clip-space units: a 3-pixel width at
                                   // 1920×1080 gives {0.003125, 0.00556}.
                                   const std::vector<float> pixel{2 * width / w, 2 * width / h};
                                   Outline()->Uniforms["pixel"] = pixel;
                                   BoxOutline()->Uniforms["pixel"] = pixel;
                                 }).Named("shading.updateOutlinePixel"));
  app.AddSystems(korrin::PostUpdate, korrin::Fn2<&applyHaze>());
}

// With no Haze resource, nothing is sent. With no lit shader, the two outline tables are still
// updated.
void applyHaze(korrin::Res<Haze>* haze, korrin::Res<render::Shader>* shader) {
  const Haze* h = haze->TryGet();
  if (h == nullptr) return;
  if (render::Shader* lit = shader->TryGet()) {
    sendHaze(lit->Uniforms, *h);
    lit->Uniforms["veil"] = {h->Veil};
  }
  sendHaze(Outline()->Uniforms, *h);
  sendHaze(BoxOutline()->Uniforms, *h);
}

// The list is kept sorted by insertion. Lights that are disabled, or whose range or intensity is
// not above 0, are skipped; the `!(x > 0)` form also rejects NaN.
void chooseSpots(rl::Vector3 eye, std::span<const spot> lights, std::vector<spot>& out) {
  out.clear();
  // Only the best eight survive, so keep them sorted as they come: a light goes before the first
  // kept one it strictly beats, which keeps query order among equals without a stable sort's buffer.
  auto beats = [](const spot& a, const spot& b) {
    if (a.light.Priority != b.light.Priority) return a.light.Priority > b.light.Priority;
    return a.distance < b.distance;
  };
  for (const spot& s : lights) {
    const SpotLight& l = s.light;
    if (!l.Enabled || !(l.Range > 0) || !(l.Intensity > 0)) continue;
    const rl::Vector3 at = s.pose.Translation();
    const float d = std::sqrt((at.x - eye.x) * (at.x - eye.x) + (at.y - eye.y) * (at.y - eye.y) +
                              (at.z - eye.z) * (at.z - eye.z));
    // A light with Range 20 is kept while its distance is under 100 m.
    if (!(d < l.Range + kSpotMargin)) continue;
    spot kept = s;
    kept.distance = d;
    std::size_t slot = 0;
    while (slot < out.size() && !beats(kept, out[slot])) ++slot;
    // A slot of 8 means it beats none of the eight kept lights, so it is dropped.
    if (slot >= kMaxSpots) continue;
    // The weakest light is removed before inserting, so `out` never exceeds eight.
    if (out.size() == kMaxSpots) out.pop_back();
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(slot), kept);
  }
}

void gatherSpots(korrin::Query2Where<SpotLight, korrin::transform::GlobalTransform>* spots,
                 korrin::Query2Where<render::Camera3d, korrin::transform::GlobalTransform>* cameras,
                 korrin::Res<render::Shader>* shader, korrin::Local<spotScratch>* scratch) {
  render::Shader* lit = shader->TryGet();
  if (lit == nullptr) return;
  // This is reset first, so an early return below leaves "spotCount" at 0.
  lit->Uniforms["spotCount"] = {0.0f};

  bool found = false;
  std::int64_t order = 0;
  rl::Vector3 eye{};
  // The camera with the highest Order gives the eye. On equal Orders, the first one visited is
  // kept, because of `<=`.
  cameras->Each([&](korrin::Entity, render::Camera3d* c, korrin::transform::GlobalTransform* g) {
    if (found && c->Order <= order) return;
    found = true;
    order = c->Order;
    eye = g->Translation();
  });
  if (!found) return;

  // These lists persist between frames, and `clear` keeps their capacity.
  std::vector<spot>& all = scratch->Get()->all;
  std::vector<spot>& chosen = scratch->Get()->chosen;
  all.clear();
  spots->Each([&](korrin::Entity, SpotLight* l, korrin::transform::GlobalTransform* g) {
    // Distance is a placeholder here; `chooseSpots` fills it in.
    all.push_back(spot{*l, *g, 0});
  });
  chooseSpots(eye, all, chosen);

  constexpr float kPi = std::numbers::pi_v<float>;
  const auto& names = spotNames();
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const spot& s = chosen[i];
    const rl::Vector3 at = s.pose.Translation();
    const rl::Vector3 dir = s.pose.Forward();
    const float k = s.light.Intensity;
    // `chosen` holds at most eight lights, so `i` always indexes a valid entry of `names`.
    lit->Uniforms[names[i][0]] = {at.x, at.y, at.z, s.light.Range};
    lit->Uniforms[names[i][1]] = {dir.x, dir.y, dir.z};
    lit->Uniforms[names[i][2]] = {s.light.Color.r / 255.0f * k, s.light.Color.g / 255.0f * k,
                                  s.light.Color.b / 255.0f * k};
    // Half angles are converted from degrees to radians and sent as cosines. Outer 30 gives 0.866
    // and Inner 20 gives 0.940, so the core's cosine is the larger.
    lit->Uniforms[names[i][3]] = {std::cos(s.light.Outer * kPi / 180.0f),
                                  std::cos(s.light.Inner * kPi / 180.0f)};
  }
  // Only the first `chosen.size()` slots were written this frame.
  lit->Uniforms["spotCount"] = {static_cast<float>(chosen.size())};
}

}  // namespace shading
