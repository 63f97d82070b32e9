// Skeletal animation: set-up and the drawing hooks of posed models.
#include "korrin/render/anim.h"

namespace korrin::render {

void buildAnimation(korrin::App& app) { asset::Register<Animations>(app); }

posedDraw poseDraw(korrin::Entity entity, Model& model, rl::Matrix matrix,
                   korrin::Query1Where<AnimationPlayer>&, asset::Assets<Animations>*) {
  posedDraw d;
  d.entity = entity;
  d.model = &model;
  d.matrix = matrix;
  return d;
}

void byPose(std::vector<posedDraw>&) {}

void poseModel(Model&, AnimationPlayer&, Animations&, poseMap&) {}

}  // namespace korrin::render
