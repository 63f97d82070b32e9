// shading: the game's look. Replaces the renderer's lit program with the game's own: two soft light
// bands (a smooth ramp for the ground), a shadow tint, a sky/ground hemisphere fill, up to four light
// zones, fixed world lamps compiled into the program, up to eight spotlights gathered each frame, a
// rim light, exposure with a highlight roll-off, distance haze with a storm veil, a dithered cut-out
// for partly transparent materials and sand grain on the ground. Also the character outline shaders.
//
// Resources: `korrin::render::Shader` (replaced by the lit program), `Haze` (replaced).
// Components: `SpotLight`. Sets: none; "shading.gatherSpots" (PostUpdate, after
// "transform.Propagate"), "shading.updateOutlinePixel" (Update), "shading.applyHaze" (PostUpdate).
// Needs: the engine's defaults (the renderer whose program it replaces, the cameras and world
// matrices the spotlights are gathered by).
//
// Not here: where lamps come from (the game reads them from the layout before the application is
// built), the weather that writes `Haze`, the headlamps that own spotlights.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "korrin/korrin.h"
#include "korrin/platform/types.h"
#include "korrin/render/components.h"
#include "korrin/transform/transform.h"

namespace shading {

namespace render = korrin::render;

// A shader's uniform table: name → 1 to 4 floats.
using Uniforms = std::unordered_map<std::string, std::vector<float>>;

// ---- Plain data ---------------------------------------------------------------------------------

// An axis-aligned box with its own fill and sun (light zone), world space.
struct Zone {
  rl::Vector3 Min{};     // world corner (m)
  rl::Vector3 Max{};     // world corner (m)
  float Blend = 0;       // soft margin inside each face (m); below 0.01 counts as 0.01
  rl::Color Ambient{};   // the zone's fill colour
  float Brightness = 0;  // factor on Ambient
  rl::Color Sun{};       // factor on the sun's colour inside the zone
};

// A fixed world lamp, compiled into the lit program.
struct Lamp {
  rl::Vector3 At{};            // world position (m)
  render::PointLight Light{};  // colour, intensity (0 means 1), range (m; 0 or less: dropped)
};

// Distance haze (resource); the weather writes it, "shading.applyHaze" sends it every frame.
struct Haze {
  rl::Color Color{};   // haze colour
  float Distance = 0;  // m at which haze is 1 − 1/e of the way; 0: no haze
  float End = 0;       // m beyond which the haze formula stops (the sky is out there)
  float Veil = 0;      // [0, 1] share of the haze colour over what lies beyond End and unlit surfaces
};

// The material colour that selects the smooth ground path (alpha below 0.999 once in 0..1).
inline constexpr rl::Color Smooth{255, 255, 255, 254};

// A cone light along the entity's world forward axis (component).
struct SpotLight {
  rl::Color Color{};     // light colour
  float Intensity = 0;   // factor on Color; 0 or less: off
  float Range = 0;       // reach (m); 0 or less: off
  float Inner = 0;       // half angle of the fully lit core (degrees)
  float Outer = 0;       // half angle of the cone's edge (degrees)
  bool Enabled = false;  // whether the light shines
  int Priority = 0;      // higher first when more than eight qualify
};

// ---- The plugin ---------------------------------------------------------------------------------

// Configuration of the lit program. Colours are 8-bit RGBA.
struct Plugin : korrin::Plugin {
  rl::Color ShadowColor{};     // tint of the fill light in shade
  float Softness = 0;          // half width of each band's soft edge (cosine units); rim edge too
  float MidBand = 0;           // cosine of the light angle where the full-light band is centred
  rl::Color RimColor{};        // rim light colour; black turns the rim off
  float RimPower = 0;          // exponent of the rim's fall-off
  float RimThreshold = 0;      // rim strength at which the rim starts
  rl::Color OutlineColor{};    // multiplied into outlined surfaces' texture colour
  float OutlineWidth = 0;      // outline width (pixels)
  rl::Color FogColor{};        // initial haze colour
  float FogDistance = 0;       // initial haze distance (m); 0: no haze
  float FogEnd = 0;            // initial haze end (m)
  rl::Color GroundFill{};      // light off the ground for downward faces; all four zero: off
  float GroundBrightness = 0;  // factor on GroundFill
  float Exposure = 0;          // factor on the final colour; 0 means 1
  float Knee = 0;              // brightness above which colours roll off; 0 or less: none
  std::vector<Zone> Zones;     // light zones; only the first four are used
  std::vector<Lamp> Lamps;     // fixed world lamps, compiled in at Build

  // Inserts the lit program and the haze, fills the outline table, registers the three systems.
  void Build(korrin::App& app) override;
};

// The outline shader for meshes with normals (package value; its uniforms are kept current).
const std::shared_ptr<render::Shader>& Outline();
// The outline shader for boxes (pushed along the sign of each position component).
const std::shared_ptr<render::Shader>& BoxOutline();
// The outline pass the character plugin draws: front faces culled, the given meshes skipped.
render::Pass OutlinePass(std::unordered_map<int, bool> skip);

// ---- Lit program pieces (exposed for tests and tools) --------------------------------------------

// The lit uniform table the plugin starts from ("veil" and "spotCount" at 0).
Uniforms litUniforms(const Plugin& p);
// The outline uniform table ("outlineColor", "reach", fog); "pixel" is set every frame.
Uniforms outlineUniforms(const Plugin& p);
// The whole lit fragment stage (no version line): fixed head, lamp code, main stage.
std::string litFragment(std::span<const Lamp> lamps);

// ---- Fixed lamps ---------------------------------------------------------------------------------

// A 1024 m grouping cell; cells are centred on multiples of 1024 m.
struct cell {
  int x = 0, z = 0;
};
// The cell of a world position (halves away from zero).
cell cellOf(rl::Vector3 at);

// One cell's lamps in the grouped list and the bounds of their reach.
struct lampGroup {
  rl::Vector3 min{}, max{};
  int start = 0, count = 0;
};

// Lamps grouped by cell, cells ascending by x then z, input order kept within a cell.
struct groupedLamps {
  std::vector<Lamp> lamps;
  std::vector<lampGroup> groups;
};
// Drops lamps of range 0 or less and groups the rest.
groupedLamps groupLamps(std::span<const Lamp> lamps);
// GLSL constants and the `worldLamps(pos, n)` function for the lamps; independent of the C locale.
std::string lampGLSL(std::span<const Lamp> lamps);

// ---- Spotlights ----------------------------------------------------------------------------------

// One spotlight chosen for this frame.
struct spot {
  SpotLight light;
  korrin::transform::GlobalTransform pose;
  float distance = 0;  // m from the chosen camera
};

// The at most eight spotlights that matter most seen from `eye`, in the order they are sent.
// `lights` is in query order.
void chooseSpots(rl::Vector3 eye, std::span<const spot> lights, std::vector<spot>& out);

// The scratch lists of spotlight gathering, kept between frames so a steady frame allocates nothing.
struct spotScratch {
  std::vector<spot> all, chosen;
};

// Writes "spotCount" and the chosen lights' uniforms into the lit table (PostUpdate).
void gatherSpots(korrin::Query2Where<SpotLight, korrin::transform::GlobalTransform>* spots,
                 korrin::Query2Where<render::Camera3d, korrin::transform::GlobalTransform>* cameras,
                 korrin::Res<render::Shader>* shader, korrin::Local<spotScratch>* scratch);
// Sends the haze to the lit and outline tables (PostUpdate).
void applyHaze(korrin::Res<Haze>* haze, korrin::Res<render::Shader>* shader);

}  // namespace shading
