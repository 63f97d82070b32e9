// Sprites, text and the 2D world camera.
#include "korrin/render/sprite.h"

namespace korrin::render {

void build2D(korrin::App& app) { app.InsertResource(View2D{}); }

korrin::ConditionPtr camera2DActive() {
  return korrin::Cond1([](korrin::Res<View2D>* view) {
    auto* v = view->TryGet();
    return v != nullptr && v->Active;
  });
}

}  // namespace korrin::render
