// The animation set-up of the render plugin and the system that keeps attachments on their bones.
#include "korrin/render/anim.h"

#include "korrin/render/components.h"

namespace korrin::render {

namespace {

// Only an offset whose every component is exactly zero counts as absent, rotation w and scale
// included, so an identity offset (scale 1, w 1) is still multiplied in.
bool isZero(const transform::Transform& t) {
  return t.Translation.x == 0 && t.Translation.y == 0 && t.Translation.z == 0 && t.Rotation.x == 0 &&
         t.Rotation.y == 0 && t.Rotation.z == 0 && t.Rotation.w == 0 && t.Scale.x == 0 && t.Scale.y == 0 &&
         t.Scale.z == 0;
}

}  // namespace

void attachToBones(Query<NoFilter, BoneAttachment, transform::Transform>* attached, Hierarchy* hierarchy,
                   Query<NoFilter, Model3d>* models, Query<NoFilter, AnimationPlayer>* players,
                   Res<asset::Assets<Model>>* modelStore, Res<asset::Assets<Animations>>* setStore) {
  // For each attachment, its transform is left unchanged for the frame when the entity has no
  // parent, the parent has no Model3d, the model asset is not loaded, or the bone name is not
  // found.
  attached->Each([&](ecs::Entity e, BoneAttachment* a, transform::Transform* tr) {
    auto [parent, hasParent] = hierarchy->Parent(e);
    if (!hasParent) return;
    auto [m3d, hasModel] = models->Get(parent);
    if (!hasModel) return;
    Model* model = modelStore->Get()->Get(m3d->Model);
    if (model == nullptr) return;
    const rl::Model& raw = model->Raw;
    if (!a->resolve(raw)) return;
    const size_t bone = size_t(a->index);
    // Falls back to the bind pose when no player, set or clip pose applies; an index past the bind
    // pose list falls back to a default rl::Transform.
    rl::Transform pose = bone < raw.skeleton.bindPose.size() ? raw.skeleton.bindPose[bone] : rl::Transform{};
    if (auto [player, hasPlayer] = players->Get(parent); hasPlayer) {
      if (const Animations* set = setStore->Get()->Get(player->Animations)) {
        if (auto p = bonePose(raw, *player, *set, a->index)) pose = *p;
      }
    }
    // The bone's placement relative to the parent, the model's own root transform included; the
    // offset applies first, in the bone's frame.
    rl::Matrix m = rl::MatrixMultiply(poseMatrix(pose), raw.transform);
    if (!isZero(a->Offset)) m = rl::MatrixMultiply(a->Offset.Matrix(), m);
    const transform::Transform placed = transform::GlobalTransform{m}.Decompose();
    tr->Translation = placed.Translation;
    tr->Rotation = placed.Rotation;
    tr->Scale = placed.Scale;
  });
}

void buildAnimation(App& app, std::shared_ptr<rl::LoadTally> tally) {
  // The lambda holds its own copy of the shared tally pointer, so the tally lives as long as the
  // loader; the pointer may be null.
  asset::RegisterLoader<Animations>(
      app, [tally](const std::string& path) { return loadAnimations(path, tally.get()); }, unloadAnimations);
  AddEvent<AnimationFinished>(app);
  // The placed transforms must be ready before Propagate so that world matrices follow the bones
  // within the same frame.
  app.ConfigureSets(PostUpdate, SystemSet(Animate).Before(transform::Propagate));
  // Chaining runs the players before the attachments, so each attachment follows this frame's pose
  // rather than the last frame's.
  app.AddSystems(PostUpdate, Chain(Fn4<&advanceAnimations>().InSet(Animate, AdvanceAnimations),
                                   Fn6<&attachToBones>().InSet(Animate, AttachBones)));
}

}  // namespace korrin::render
