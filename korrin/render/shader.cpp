// The built-in lit programs: sun with filtered shadow, ambient, up to eight point lights, alpha
// cut-out, unlit and emissive materials; the sun's shadow lookup is shared with programs that
// replace the built-in fragment stage.
#include <string>

#include "korrin/render/frame.h"

namespace korrin::render {

const std::string& builtinVertex() {
  // Built on the first call as a function-local static, so every caller shares one string and the
  // returned reference stays valid for the rest of the program. The normal goes through matNormal
  // with w = 0, so translation drops out, and it is normalized again.
  static const std::string source = R"(in vec3 vertexPosition;
in vec2 vertexTexCoord;
in vec3 vertexNormal;
in vec4 vertexColor;
uniform mat4 mvp;
uniform mat4 matModel;
uniform mat4 matNormal;
out vec3 fragPosition;
out vec2 fragTexCoord;
out vec4 fragColor;
out vec3 fragNormal;
void main() {
  fragPosition = vec3(matModel * vec4(vertexPosition, 1.0));
  fragTexCoord = vertexTexCoord;
  fragColor = vertexColor;
  fragNormal = normalize(vec3(matNormal * vec4(vertexNormal, 0.0)));
  gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";
  return source;
}

// Returns the shadow functions as text, so a program that includes it must not declare
// shadowParams, lightSpace or shadowMap again. shadowParams.x below 0.5 turns shadows off. y is
// the texel step in map coordinates, z the push along the normal and w the depth bias. Four taps
// half a texel apart, each one bilinear over four texels, give sixteen comparisons.
const std::string& sunShadowGLSL() {
  // Worked edge fade: at edge 0.9, smoothstep(0.8, 1.0, 0.9) is 0.5, so the result lies halfway
  // between the filtered value and fully lit.
  static const std::string source = R"(uniform vec4 shadowParams;
uniform mat4 lightSpace;
uniform sampler2D shadowMap;

// One bilinear comparison of depth z around uv: four texel centres, blended by position.
float shadowTap(vec2 uv, float z) {
  float t = shadowParams.y;
  vec2 st = uv / t - 0.5;
  vec2 f = fract(st);
  vec2 b = (floor(st) + 0.5) * t;
  float s00 = z <= texture(shadowMap, b).r ? 1.0 : 0.0;
  float s10 = z <= texture(shadowMap, b + vec2(t, 0.0)).r ? 1.0 : 0.0;
  float s01 = z <= texture(shadowMap, b + vec2(0.0, t)).r ? 1.0 : 0.0;
  float s11 = z <= texture(shadowMap, b + vec2(t, t)).r ? 1.0 : 0.0;
  return mix(mix(s00, s10, f.x), mix(s01, s11, f.x), f.y);
}

// 1 where the sun reaches p, 0 in full shadow; fades out over the outer fifth of the map.
float sunShadow(vec3 p, vec3 n, vec3 toLight) {
  if (shadowParams.x < 0.5) return 1.0;
  float facing = clamp(dot(n, toLight), 0.0, 1.0);
  // Pushed off the surface by one texel when facing the light, up to three when turned away.
  vec3 q = p + n * shadowParams.z * (1.0 + 2.0 * (1.0 - facing));
  vec4 ls = lightSpace * vec4(q, 1.0);
  vec3 c = ls.xyz / ls.w * 0.5 + 0.5;
  float edge = max(abs(2.0 * c.x - 1.0), abs(2.0 * c.y - 1.0));
  if (edge >= 1.0 || c.z >= 1.0) return 1.0;
  float z = c.z - shadowParams.w;
  float h = 0.5 * shadowParams.y;
  float lit = shadowTap(c.xy + vec2(-h, -h), z) + shadowTap(c.xy + vec2(h, -h), z) +
              shadowTap(c.xy + vec2(-h, h), z) + shadowTap(c.xy + vec2(h, h), z);
  return mix(lit / 4.0, 1.0, smoothstep(0.8, 1.0, edge));
}
)";
  return source;
}

const std::string& litInputsGLSL() {
  // These input names must match the outputs of builtinVertex, because the stages link by name.
  static const std::string source = R"(in vec3 fragPosition;
in vec2 fragTexCoord;
in vec4 fragColor;
in vec3 fragNormal;
uniform sampler2D texture0;
uniform vec4 colDiffuse;
uniform vec3 lightDir;
uniform vec3 lightColor;
uniform vec3 ambient;
uniform vec3 viewPos;
uniform float unlit;
uniform vec3 emissive;
)";
  return source;
}

// The pieces are joined in this order because GLSL needs uniforms and functions declared before
// main uses them: the lit inputs, then the point-light uniforms, then the sun shadow, then main.
const std::string& builtinFragment() {
  // Point lights stop at the first index not below pointCount, up to eight. pointPos.w is the
  // light's reach. For example, at half the reach fall is 0.5, so the light is scaled by 0.25
  // before facing.
  static const std::string source = litInputsGLSL() + R"(uniform float pointCount;
uniform vec4 pointPos[8];
uniform vec3 pointColor[8];
out vec4 finalColor;
)" + sunShadowGLSL() + R"(
void main() {
  vec4 base = texture(texture0, fragTexCoord) * colDiffuse * fragColor;
  // Draws are not sorted, so cut-outs (hair cards, eyebrows) are alpha-tested, not blended.
  if (base.a < 0.5) discard;
  if (unlit > 0.5) {
    finalColor = base;
    return;
  }
  vec3 n = normalize(fragNormal);
  vec3 L = -lightDir;
  float diffuse = max(dot(n, L), 0.0) * sunShadow(fragPosition, n, L);
  vec3 points = vec3(0.0);
  for (int i = 0; i < 8; i++) {
    if (float(i) >= pointCount) break;
    vec3 v = pointPos[i].xyz - fragPosition;
    float d = length(v);
    float fall = max(1.0 - d / pointPos[i].w, 0.0);
    points += pointColor[i] * fall * fall * max(dot(n, v / max(d, 0.0001)), 0.0);
  }
  // Emissive is a floor on the light, not an addition.
  vec3 light = max(ambient + lightColor * diffuse + points, emissive);
  finalColor = vec4(base.rgb * light, base.a);
}
)";
  return source;
}

}  // namespace korrin::render
