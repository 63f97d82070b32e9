// The sources of the lit fragment stage and of the two outline shaders. The lit stage pairs with the
// renderer's built-in lit vertex stage (fragPosition, fragTexCoord, fragColor, fragNormal).
#include <string>

#include "korrin/render/frame.h"
#include "shading/shading.h"

namespace shading {

namespace {

// Uniforms of the lit stage's own, noise and the dither: with the renderer's lit inputs before it
// and its shadow lookup and the roll-off after it, everything the lamp code and the main stage call.
constexpr const char* kHead = R"(uniform vec3 shadowColor;
uniform float softness;
uniform float midBand;
uniform vec3 rimColor;
uniform float rimPower;
uniform float rimThreshold;
uniform vec3 fogColor;
uniform float fogDistance;
uniform float fogEnd;
uniform vec3 groundFill;
uniform float hemisphere;
uniform float exposure;
uniform float knee;
uniform float zoneCount;
uniform vec3 zoneMin[4];
uniform vec3 zoneMax[4];
uniform float zoneBlend[4];
uniform vec3 zoneAmbient[4];
uniform vec3 zoneSun[4];
uniform float veil;
uniform float spotCount;
uniform vec4 spotPos[8];
uniform vec3 spotDir[8];
uniform vec3 spotColor[8];
uniform vec2 spotCone[8];
out vec4 finalColor;

const float bayer4[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0,
                                   3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);

// Whole lattice points are hashed, so the grain stays stable kilometres from the origin.
float hash2(ivec2 q) {
  uint h = uint(q.x) * 1597334677u ^ uint(q.y) * 3812015801u;
  h ^= h >> 16u;
  h *= 2246822519u;
  h ^= h >> 13u;
  return float(h & 16777215u) / 16777215.0;
}

float grainNoise(vec2 p) {
  vec2 c = floor(p);
  vec2 f = p - c;
  vec2 u = f * f * (3.0 - 2.0 * f);
  ivec2 i = ivec2(c);
  float a = hash2(i);
  float b = hash2(i + ivec2(1, 0));
  float d = hash2(i + ivec2(0, 1));
  float e = hash2(i + ivec2(1, 1));
  return mix(mix(a, b, u.x), mix(d, e, u.x), u.y);
}
)";

// After the renderer's sun shadow lookup (shadowTap, sunShadow and their uniforms).
constexpr const char* kTail = R"(
vec3 rollOff(vec3 c) {
  float m = max(c.r, max(c.g, c.b));
  if (knee <= 0.0 || m <= knee) return c;
  float s = 1.0 - knee;
  return c * (knee + s * (1.0 - exp(-(m - knee) / s))) / m;
}
)";

// Partly transparent pixels use ordered dithering. px & 3 picks a cell of a repeating 4×4 tile,
// and the pixel is kept only when alpha reaches that cell's threshold (entry + 0.5) / 16. A
// colDiffuse alpha below 0.999 switches on the ground path, which adds a ripple and two grain
// layers. Each of these fades out as fwidth shows the pattern changing too fast across one pixel.
// Lighting uses one wide step for ground, and for other surfaces an average of two soft steps
// (around 0 and around midBand). Zone weights multiply the three per-axis soft boxes. Beyond
// fogEnd, the fog amount is veil instead of the distance curve.
constexpr const char* kMain = R"(
void main() {
  vec3 p = fragPosition;
  vec4 base = texture(texture0, fragTexCoord) * colDiffuse * fragColor;
  // Partly transparent surfaces show as their share of pixels, so nothing needs sorting.
  if (base.a < 0.96875) {
    ivec2 px = ivec2(gl_FragCoord.xy) & 3;
    if (base.a < (bayer4[px.y * 4 + px.x] + 0.5) / 16.0) discard;
  }
  if (unlit > 0.5) {
    finalColor = vec4(mix(base.rgb, fogColor, veil), 1.0);
    return;
  }
  vec3 n = normalize(fragNormal);
  float facing = dot(n, -lightDir);
  bool smoothGround = colDiffuse.a < 0.999;
  if (smoothGround) {
    vec2 g = p.xz;
    float phase = dot(g, vec2(0.83, 0.55)) * 9.0 + grainNoise(g * 0.45) * 7.0;
    float ripple = sin(phase) * (1.0 - smoothstep(0.12, 0.45, fwidth(phase)));
    float pxSize = length(fwidth(g));
    float grain = 0.0;
    if (pxSize < 0.06) {
      grain = (grainNoise(g * 9.0) - 0.5) * (1.0 - smoothstep(0.02, 0.06, pxSize));
      if (pxSize < 0.02) grain += 0.5 * (grainNoise(g * 23.0) - 0.5) * (1.0 - smoothstep(0.008, 0.02, pxSize));
    }
    float flatness = smoothstep(0.85, 0.98, n.y);
    base.rgb *= 1.0 + 0.05 * ripple * flatness + 0.12 * grain;
  }
  float lit = smoothGround ? smoothstep(-0.25, 0.45, facing)
                           : 0.5 * smoothstep(-softness, softness, facing) +
                                 0.5 * smoothstep(midBand - softness, midBand + softness, facing);
  float visibility = smoothstep(0.25, 0.75, sunShadow(p, n, -lightDir));
  lit *= visibility;
  vec3 fill = hemisphere > 0.5 ? mix(groundFill, ambient, 0.5 + 0.5 * n.y) : ambient;
  vec3 sun = lightColor;
  for (int i = 0; i < 4; i++) {
    if (float(i) >= zoneCount) break;
    vec3 b = vec3(zoneBlend[i]);
    vec3 inside = smoothstep(zoneMin[i], zoneMin[i] + b, p) * (1.0 - smoothstep(zoneMax[i] - b, zoneMax[i], p));
    float w = inside.x * inside.y * inside.z;
    fill = mix(fill, zoneAmbient[i] * (0.8 + 0.2 * n.y), w);
    sun = mix(sun, lightColor * zoneSun[i], w);
  }
  // In shade, cast or turned from the sun, the fill stays, tinted by the shadow colour; partial
  // shade blends towards full light (lit already carries the visibility).
  vec3 light = mix(fill * shadowColor, fill + sun, lit);
  // Lamps are a quarter as strong in full sunlight.
  light += worldLamps(p, n) * (1.0 - 0.75 * lit);
  for (int i = 0; i < 8; i++) {
    if (float(i) >= spotCount) break;
    vec3 from = p - spotPos[i].xyz;
    float d = length(from);
    vec3 dir = from / max(d, 0.0001);
    float cone = smoothstep(spotCone[i].x, spotCone[i].y, dot(dir, spotDir[i]));
    float fall = max(1.0 - d / spotPos[i].w, 0.0);
    light += spotColor[i] * cone * fall * fall * max(dot(n, -dir), 0.0);
  }
  // What glows is lit at least as brightly as it glows.
  light = max(light, emissive);
  float rim = 0.0;
  if (max(rimColor.r, max(rimColor.g, rimColor.b)) > 0.0) {
    float edge = pow(1.0 - max(dot(n, normalize(viewPos - p)), 0.0), rimPower);
    // Flat surfaces get no rim: only where the normal bends across the pixel.
    float rounded = length(fwidth(n)) >= 0.0001 ? 1.0 : 0.0;
    rim = smoothstep(rimThreshold, rimThreshold + softness, edge) * lit * rounded;
  }
  vec3 colour = rollOff(base.rgb * (light + rimColor * rim) * exposure);
  if (fogDistance > 0.0) {
    float d = distance(p, viewPos);
    colour = mix(colour, fogColor, d < fogEnd ? 1.0 - exp(-d / fogDistance) : veil);
  }
  finalColor = vec4(colour, 1.0);
}
)";

// The outline pushes back faces out along a direction by a fixed width on screen (up to depth 7).
std::string outlineVertex(const char* direction) {
  // The direction is a GLSL expression spliced into the source. Projecting it gives a clip-space
  // offset, and multiplying by clip.w keeps the width constant in pixels after the perspective
  // divide; once the depth exceeds reach, the width shrinks. A direction with no screen-space
  // component leaves the vertex unmoved.
  return std::string(R"(in vec3 vertexPosition;
in vec2 vertexTexCoord;
in vec3 vertexNormal;
uniform mat4 mvp;
uniform vec2 pixel;
uniform float reach;
out vec2 fragTexCoord;
out float fragDepth;
void main() {
  vec4 clip = mvp * vec4(vertexPosition, 1.0);
  fragTexCoord = vertexTexCoord;
  fragDepth = clip.w;
  vec3 direction = )") +
         direction + R"(;
  vec2 along = (mvp * vec4(direction, 0.0)).xy / pixel;
  if (length(along) > 0.00001) clip.xy += normalize(along) * pixel * min(clip.w, reach);
  gl_Position = clip;
}
)";
}

// Texels with alpha below 0.5 are discarded, so cut-out parts get no outline. Fog uses the
// clip-space w from the vertex stage and is applied only nearer than fogEnd; beyond it, the
// outline keeps its plain colour.
constexpr const char* kOutlineFragment = R"(in vec2 fragTexCoord;
in float fragDepth;
uniform sampler2D texture0;
uniform vec4 colDiffuse;
uniform vec3 outlineColor;
uniform vec3 fogColor;
uniform float fogDistance;
uniform float fogEnd;
out vec4 finalColor;
void main() {
  vec4 base = texture(texture0, fragTexCoord) * colDiffuse;
  if (base.a < 0.5) discard;
  vec3 colour = base.rgb * outlineColor;
  if (fogDistance > 0.0 && fragDepth < fogEnd) colour = mix(colour, fogColor, 1.0 - exp(-fragDepth / fogDistance));
  finalColor = vec4(colour, 1.0);
}
)";

}  // namespace

// The order matters because GLSL needs each function and uniform declared before it is used: the
// renderer's inputs, then noise and uniforms, then the shadow lookup, then the roll-off, then the
// lamp code, and main last, which calls all of them. Each call builds a new string from the given
// lamps.
std::string litFragment(std::span<const Lamp> lamps) {
  return render::litInputsGLSL() + kHead + render::sunShadowGLSL() + kTail + lampGLSL(lamps) + kMain;
}

// The function-local static is built on the first call; every call returns the same shared shader,
// which pushes vertices along their normals.
const std::shared_ptr<render::Shader>& Outline() {
  static const auto shader =
      std::make_shared<render::Shader>(render::Shader{outlineVertex("vertexNormal"), kOutlineFragment, {}});
  return shader;
}

// Pushes each vertex along the signs of its position instead of its normal, so each vertex of a
// box centred on the model origin moves straight out from its corner's octant.
const std::shared_ptr<render::Shader>& BoxOutline() {
  static const auto shader = std::make_shared<render::Shader>(
      render::Shader{outlineVertex("sign(vertexPosition)"), kOutlineFragment, {}});
  return shader;
}

// Always uses the normal-based Outline shader; the skip map is moved into the pass.
render::Pass OutlinePass(std::unordered_map<int, bool> skip) {
  return render::Pass{Outline(), true, std::move(skip)};
}

}  // namespace shading
