/*
 * Keeps a capped pool of dust and spark particles on the CPU and draws them as one mesh of
 * camera-facing quads. The emitters (`puff`, `ring`, `trail`, `wheel`, `sparks`) fill the pool
 * through `add`, which replaces the furthest-aged particle once the pool is full; `stepEffects`
 * sets the wind and moves and ages the particles. `drawEffectsNow` sets up the mesh and shader on
 * first use, then `buildQuads` writes the positions and colours of the visible particles from back
 * to front into buffers sized by `newEffects`, so `newEffects` must make the value before anything
 * draws. The index and texture-coordinate buffers never change after setup, while the position and
 * colour buffers are uploaded again every frame.
 */
#include "game/effects/effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "game/env/maths.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"

namespace game {
namespace {

// A soft disc with no rim, over the platform's default vertex stage (which hands on the quad's
// texture coordinates and colour).
constexpr const char* kFragment = R"(#version 330
in vec2 fragTexCoord;
in vec4 fragColor;
out vec4 finalColor;
void main() {
  float r = length(fragTexCoord * 2.0 - 1.0);
  float a = fragColor.a * pow(1.0 - smoothstep(0.0, 1.0, r), 1.6);
  if (a < 0.01) discard;
  finalColor = vec4(fragColor.rgb, a);
}
)";

// Returns the unit vector, or the zero vector unchanged when the length is zero.
rl::Vector3 normalOr(rl::Vector3 v) {
  float l = rl::Vector3Length(v);
  if (l == 0) l = 1;
  return rl::Vector3Scale(v, 1 / l);
}

// A uniform number in [0, 1) with 24 random bits.
float roll(std::mt19937& r) { return float(r() >> 8) * (1.0f / 16777216.0f); }

// A uniform number in [0, 1) with 64-bit resolution, for the ring's angle offset.
double uniform64(std::mt19937& r) {
  // The first roll is the high part and the second fills in below it; the `min` keeps the result
  // below 1.
  const double hi = double(roll(r)), lo = double(roll(r));
  return std::min(hi + lo / 16777216.0, std::nextafter(1.0, 0.0));
}

// Each axis uniform in [-k, k).
rl::Vector3 jitter(std::mt19937& r, float k) {
  const float a = roll(r), b = roll(r), c = roll(r);
  return {k * (2 * a - 1), k * (2 * b - 1), k * (2 * c - 1)};
}

}  // namespace

bool setUpEffects(effects& fx, const char* vertex, const char* fragment) {
  rl::Mesh& m = fx.mesh;
  // Each quad takes the texture corners (0,1), (1,1), (1,0) and (0,0), and the two triangles b,
  // b+1, b+2 and b, b+2, b+3; the indices are 16-bit, so 4 × `maxParticles` must fit in them.
  m.texcoords.resize(maxParticles * 4 * 2);
  m.indices.resize(maxParticles * 6);
  for (int q = 0; q < maxParticles; ++q) {
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    std::copy(uv, uv + 8, m.texcoords.begin() + q * 8);
    const unsigned short b = static_cast<unsigned short>(4 * q);
    const unsigned short idx[6] = {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                   b, static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)};
    std::copy(idx, idx + 6, m.indices.begin() + q * 6);
  }
  m.vertexCount = maxParticles * 4;
  m.triangleCount = maxParticles * 2;
  // A shader that does not compile comes back as the platform's default shader, a valid program
  // that would draw every particle as a hard square: only its id tells the failure apart.
  rl::Shader sh = rl::LoadShaderFromMemory(vertex, fragment);
  if (!rl::IsShaderValid(sh) || sh.id == rl::LoadShaderDefault().id) {
    fx.failed = true;
    return false;
  }
  // Uploaded as dynamic, because the positions and colours are rewritten every frame.
  rl::UploadMesh(&m, true);
  fx.mat = rl::LoadMaterialDefault();
  fx.mat.shader = sh;
  fx.ready = true;
  return true;
}

rl::Color lit(rl::Color c, rl::Color light, float alpha) {
  // Each channel is scaled from 55% in black light up to full in white light: 200 under a light
  // channel of 0 gives 110.
  auto ch = [](unsigned char v, unsigned char l) {
    return static_cast<unsigned char>(std::min(255.0f, float(v) * (0.55f + 0.45f * float(l) / 255.0f)));
  };
  return {ch(c.r, light.r), ch(c.g, light.g), ch(c.b, light.b),
          static_cast<unsigned char>(255.0f * clamp01(alpha))};
}

effects newEffects() {
  effects fx;
  fx.ps.reserve(maxParticles);
  fx.order.reserve(maxParticles);
  fx.mesh.vertices.assign(maxParticles * 4 * 3, 0.0f);
  fx.mesh.colors.assign(maxParticles * 4 * 4, 0);
  return fx;
}

void effects::add(const particle& p) {
  if (int(ps.size()) < maxParticles) {
    ps.push_back(p);
    return;
  }
  // With the pool full, the new particle takes the slot of the one furthest through its life.
  std::size_t oldest = 0;
  float most = -1;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const float f = ps[i].age / ps[i].life;
    if (f > most) most = f, oldest = i;
  }
  ps[oldest] = p;
}

void effects::puff(rl::Vector3 at, rl::Vector3 vel, float speed, rl::Color light) {
  // The count grows with the speed: speed 4 gives int(2) + 2 = 4 particles.
  const int n = int(0.5f * speed) + 2;
  for (int i = 0; i < n; ++i) {
    particle p;
    p.pos = rl::Vector3Add(at, jitter(random, 0.08f));
    const rl::Vector3 j = jitter(random, 0.35f);
    p.vel = {0.15f * vel.x + j.x, 0.2f + 0.4f * roll(random), 0.15f * vel.z + j.z};
    p.life = 0.9f + 0.6f * roll(random);
    p.floor = at.y - 0.05f;
    p.size0 = 0.1f, p.size1 = 0.45f + 0.25f * clamp01(0.25f * speed);
    p.colour = lit(dustColour, light, 0.4f);
    p.drag = 2.5f, p.fall = -0.05f, p.blown = 0.6f;
    add(p);
  }
}

void effects::ring(rl::Vector3 at, int n, float strength, rl::Color light) {
  const double U = uniform64(random);
  for (int i = 0; i < n; ++i) {
    // The angles are evenly spaced and all shifted by one random offset, so the ring turns as a
    // whole from one burst to the next.
    const double a = 2 * std::numbers::pi * (double(i) + U) / double(n);
    const float s = (1 + roll(random)) * 1.4f * strength;
    particle p;
    p.pos = {at.x, at.y + 0.05f, at.z};
    p.vel = {s * float(std::cos(a)), 0.3f + 0.5f * roll(random) * strength, s * float(std::sin(a))};
    p.life = 1.1f + 0.8f * roll(random);
    p.floor = p.pos.y - 0.05f;
    p.size0 = 0.15f, p.size1 = 0.6f + 0.5f * strength;
    p.colour = lit(dustColour, light, 0.45f);
    p.drag = 2.2f, p.fall = -0.05f, p.blown = 0.7f;
    add(p);
  }
}

void effects::trail(rl::Vector3 at, rl::Vector3 vel, float dt, rl::Color light) {
  // The random term carries the fraction: at dt = 1/60 the frame emits one particle with a chance
  // of about 0.47, and none otherwise.
  const int n = int(28 * dt + roll(random));
  for (int i = 0; i < n; ++i) {
    particle p;
    p.pos = rl::Vector3Add(at, jitter(random, 0.15f));
    const rl::Vector3 j = jitter(random, 0.4f);
    p.vel = {-0.1f * vel.x + j.x, 0.2f + 0.5f * roll(random), -0.1f * vel.z + j.z};
    p.life = 1.0f + 0.6f * roll(random);
    p.floor = at.y - 0.05f;
    p.size0 = 0.15f, p.size1 = 0.7f;
    p.colour = lit(dustColour, light, 0.4f);
    p.drag = 2.0f, p.fall = -0.05f, p.blown = 0.8f;
    add(p);
  }
}

void effects::wheel(rl::Vector3 at, rl::Vector3 vel, float k, rl::Color light) {
  particle p;
  p.pos = rl::Vector3Add(at, jitter(random, 0.2f));
  const rl::Vector3 j = jitter(random, 0.8f);
  p.vel = {-0.08f * vel.x + j.x, 0.4f + 1.2f * k * roll(random), -0.08f * vel.z + j.z};
  p.life = 1.4f + 1.2f * k * roll(random);
  p.floor = at.y - 0.05f;
  p.size0 = 0.25f, p.size1 = 0.8f + 1.8f * k;
  p.colour = lit(dustColour, light, 0.18f + 0.27f * k);
  p.drag = 1.6f, p.fall = -0.08f, p.blown = 1.0f;
  add(p);
}

void effects::sparks(rl::Vector3 at, rl::Vector3 normal, int n) {
  // The sparks fly against the normal; a zero normal leaves only the jitter.
  const rl::Vector3 d = rl::Vector3Negate(normalOr(normal));
  for (int i = 0; i < n; ++i) {
    const float s = 2 + 4 * roll(random);
    particle p;
    p.pos = at;
    p.vel = rl::Vector3Add(rl::Vector3Scale(d, s), jitter(random, 3));
    p.vel.y += 1.5f * roll(random);
    p.life = 0.25f + 0.35f * roll(random);
    p.floor = at.y - 0.05f;
    p.size0 = 0.05f, p.size1 = 0.015f;
    p.colour = {255, 214, 140, 255};
    p.drag = 0.6f, p.fall = 9.8f, p.blown = 0;
    add(p);
  }
}

void effects::step(float dt) {
  std::size_t keep = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    // Dead particles are skipped and the live ones are packed down in place, keeping their order.
    particle p = ps[i];
    p.age += dt;
    if (p.age >= p.life) continue;
    // Drag decays the speed exponentially, so the result does not depend on the frame length: drag
    // 2 over 0.5 s keeps e^-1, about 37%.
    const double k = std::exp(-double(p.drag) * double(dt));
    const float kf = float(k);
    rl::Vector3 v = rl::Vector3Scale(p.vel, kf);
    // The velocity then moves toward the wind by the share that drag took away, scaled by `blown`;
    // `blown` 0, as for sparks, ignores the wind.
    v = rl::Vector3Add(v, rl::Vector3Scale(rl::Vector3Subtract(wind, v), (1 - kf) * p.blown));
    // A positive `fall` pulls down, and the negative value used for dust makes it rise slowly.
    v.y -= p.fall * dt;
    p.pos = rl::Vector3Add(p.pos, rl::Vector3Scale(v, dt));
    p.vel = v;
    ps[keep++] = p;
  }
  ps.resize(keep);
}

std::pair<int, int> effects::buildQuads(const rl::Camera3D& camera) {
  const rl::Vector3 eye = camera.position;
  const rl::Vector3 ahead = normalOr(rl::Vector3Subtract(camera.target, camera.position));
  const rl::Vector3 right = normalOr(rl::Vector3CrossProduct(ahead, camera.up));
  // The right and up vectors are built from the view direction, so every quad faces the camera.
  const rl::Vector3 up = rl::Vector3CrossProduct(right, ahead);
  order.clear();
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const float depth = rl::Vector3DotProduct(rl::Vector3Subtract(ps[i].pos, eye), ahead);
    // Particles less than 0.2 m in front of the eye, or behind it, are not drawn.
    if (depth >= 0.2f) order.push_back({int(i), depth});
  }
  // Sorted farthest first, so the alpha blending stacks correctly.
  std::sort(order.begin(), order.end(),
            [](const drawOrder& a, const drawOrder& b) { return a.depth > b.depth; });
  float* v = mesh.vertices.data();
  unsigned char* c = mesh.colors.data();
  int n = 0;
  for (const drawOrder& o : order) {
    const particle& p = ps[std::size_t(o.i)];
    const float t = p.age / p.life;
    const float size = p.size0 + (p.size1 - p.size0) * t;
    // The centre is lifted so the bottom edge of the quad stays at or above the particle's floor.
    const rl::Vector3 centre{p.pos.x, std::max(p.pos.y, p.floor + std::fabs(up.y) * size), p.pos.z};
    const rl::Vector3 R = rl::Vector3Scale(right, size), U = rl::Vector3Scale(up, size);
    const rl::Vector3 corners[4] = {rl::Vector3Subtract(rl::Vector3Subtract(centre, R), U),
                                    rl::Vector3Subtract(rl::Vector3Add(centre, R), U),
                                    rl::Vector3Add(rl::Vector3Add(centre, R), U),
                                    rl::Vector3Add(rl::Vector3Subtract(centre, R), U)};
    float* q = v + n * 12;
    for (int k = 0; k < 4; ++k)
      q[3 * k] = corners[k].x, q[3 * k + 1] = corners[k].y, q[3 * k + 2] = corners[k].z;
    // The alpha fades in over the first 12% of the life, fades out from 45% to the end, and fades
    // away as the particle comes within 1.5 to 6 m of the camera.
    const float a = float(p.colour.a) * smoothstep(0, 0.12f, t) * (1 - smoothstep(0.45f, 1, t)) *
                    smoothstep(1.5f, 6, o.depth);
    unsigned char* qc = c + n * 16;
    for (int k = 0; k < 4; ++k)
      qc[4 * k] = p.colour.r, qc[4 * k + 1] = p.colour.g, qc[4 * k + 2] = p.colour.b,
             qc[4 * k + 3] = static_cast<unsigned char>(a);
    ++n;
  }
  // Quads that were drawn last frame but not this one are set to zero size, so they vanish from
  // the buffer.
  for (int q = n; q < std::min(drawn, maxParticles); ++q) std::fill(v + q * 12, v + q * 12 + 12, 0.0f);
  // `m` covers those zeroed quads too, so the upload overwrites them; `drawn` remembers `n` for
  // the next frame.
  const int m = std::max(n, drawn);
  drawn = n;
  return {n, m};
}

void stepEffects(effects& fx, float storm, float dt) {
  // The wind speed runs from 0.4 m/s at storm 0 to 6 m/s at storm 1.
  fx.wind = rl::Vector3Scale(normalOr(dustWind), 0.4f + 5.6f * storm);
  fx.step(dt);
}

void drawEffectsNow(effects& fx, const korrin::render::View3D& view) {
  // A frame with no particles still runs while last frame drew some, so their quads get cleared.
  if (!view.Active || fx.failed || (fx.ps.empty() && fx.drawn == 0)) return;
  // A null vertex stage takes the platform's default one; a failed setup sets `failed`, and it is
  // never tried again.
  if (!fx.ready && !setUpEffects(fx, nullptr, kFragment)) return;
  const auto [n, m] = fx.buildQuads(view.Camera);
  if (m > 0) {
    // The positions are 12 floats of 4 bytes a quad, and the colours are 16 bytes a quad.
    rl::UpdateMeshBuffer(fx.mesh, rl::MESH_BUFFER_POSITION, fx.mesh.vertices.data(), m * 12 * 4, 0);
    rl::UpdateMeshBuffer(fx.mesh, rl::MESH_BUFFER_COLOR, fx.mesh.colors.data(), m * 16, 0);
  }
  if (n > 0) {
    // Only the live quads are drawn, and then the counts go back to the full mesh size set up in
    // `setUpEffects`.
    fx.mesh.vertexCount = 4 * n, fx.mesh.triangleCount = 2 * n;
    rl::DrawMesh(fx.mesh, fx.mat, rl::MatrixIdentity());
    fx.mesh.vertexCount = 4 * maxParticles, fx.mesh.triangleCount = 2 * maxParticles;
  }
}

}  // namespace game
