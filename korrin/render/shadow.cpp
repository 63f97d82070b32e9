// The sun's shadow map: its pass and the renderer's shadow uniforms.
#include "korrin/render/shadow.h"

#include "korrin/platform/core.h"
#include "korrin/render/frame.h"

namespace korrin::render {

namespace {
void drawShadows(korrin::Res<renderer>* r) {
  if (auto* state = r->TryGet()) state->shadow.on = false;
}
}  // namespace

korrin::SystemConfig drawShadowsSystem() { return korrin::Fn1<drawShadows>().Named("render.drawShadows"); }

bool renderer::loadShadow(std::int32_t) { return false; }

void renderer::freeShadow() {
  shadow.target = {};
  shadow.size = 0;
  shadow.on = false;
}

void renderer::sendShadow(render::program& p) {
  int at = p.loc("shadowParams");
  if (at < 0) return;
  const float off[4] = {0, 0, 0, 0};
  rl::SetShaderValue(p.shader, at, off, rl::SHADER_UNIFORM_VEC4);
}

}  // namespace korrin::render
