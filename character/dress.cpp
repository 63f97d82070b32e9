// Dressing: outfits into body parts and garment children, and garments posed like their bodies.
#include "character/dress.h"

#include <utility>

namespace character {

namespace render = korrin::render;
namespace asset = korrin::asset;

// Maps each listed mesh to the tone texture; a zero tone yields an empty map, so the meshes keep
// their own textures.
std::unordered_map<int, asset::Handle<render::Texture>> skinned(std::span<const int> meshes,
                                                                asset::Handle<render::Texture> tone) {
  std::unordered_map<int, asset::Handle<render::Texture>> out;
  if (tone.IsZero()) return out;
  for (int m : meshes) out[m] = tone;
  return out;
}

namespace {

// Puts the outfit on one body: skin, tone, hidden meshes, outline, and fresh garment children.
void dressBody(korrin::Commands& cmd, korrin::Entity body, const Outfit& o, State& st, render::Model3d& model,
               render::AnimationPlayer& player, korrin::transform::Transform& tr,
               korrin::Query<korrin::With<Garment>>& garments, korrin::Hierarchy& family,
               const Roster& roster, const Wardrobe& wardrobe) {
  // `Wear` only runs on a skin change, so redressing in the same body does not restart its model
  // and player.
  if (st.skin != o.Body) roster.Wear(st, model, player, tr, o.Body);
  const BodyWardrobe& bw = wardrobe.Bodies[static_cast<std::size_t>(o.Body)];
  asset::Handle<render::Texture> tone;
  // A tone index outside the body's list leaves `tone` zero, and `skinned` then overrides nothing.
  if (o.Tone >= 0 && static_cast<std::size_t>(o.Tone) < bw.Tones.size())
    tone = bw.Tones[static_cast<std::size_t>(o.Tone)].Texture;

  render::ModelParts parts;
  parts.Hidden = bw.hidden(o);
  parts.Texture = skinned(bw.SkinMeshes, tone);
  korrin::EntityCommands self = cmd.Entity(body);
  self.Insert(korrin::C(std::move(parts)));
  if (wardrobe.outline) self.Insert(korrin::C(render::Passes{{wardrobe.outline(bw.unlined())}}));

  // Every existing garment child is despawned before the new ones are spawned, so a redress
  // replaces the whole set.
  family.EachChild(body, [&](korrin::Entity c) {
    if (garments.Contains(c)) cmd.Despawn(c);
  });

  asset::Handle<render::Model> footwear;
  const int shoes = o.Item(Slot::Shoes);
  const auto& shoeItems = bw.Items[static_cast<std::size_t>(Slot::Shoes)];
  if (shoes >= 0 && static_cast<std::size_t>(shoes) < shoeItems.size())
    footwear = shoeItems[static_cast<std::size_t>(shoes)].Model;

  for (const wornItem& w : bw.worn(o)) {
    render::Passes passes;
    if (wardrobe.outline && w.slot != Slot::Hair && w.slot != Slot::Glasses)
      passes.List.push_back(wardrobe.outline(w.item.unlined ? *w.item.unlined : MeshSet{}));
    Garment g;
    g.Slot = w.slot;
    g.skin = w.item.SkinMeshes;
    // Bottoms and one-pieces get the chosen shoes' model, or a zero handle when the shoe index is
    // out of range.
    if (w.slot == Slot::Bottom || w.slot == Slot::OnePiece) g.footwear = footwear;
    render::ModelParts gparts;
    gparts.Texture = skinned(w.item.SkinMeshes, tone);
    // Each garment gets its own player on the body's animation set; `mirrorPose` keeps it on the
    // body's frame.
    render::AnimationPlayer gplayer;
    gplayer.Animations = player.Animations;
    korrin::transform::Transform identity;
    identity.Rotation = {0, 0, 0, 1};
    identity.Scale = {1, 1, 1};
    cmd.Spawn(korrin::C(std::move(passes)), korrin::C(std::move(g)), korrin::C(render::Model3d{w.item.Model}),
              korrin::C(std::move(gparts)), korrin::C(std::move(gplayer)), korrin::C(identity))
        .ChildOf(body);
  }
}

}  // namespace

// Dresses each root's bodies when its outfit differs from the one last applied. An outfit naming a
// body missing from the wardrobe or the roster is not recorded, so it is checked again every
// frame.
void dress(korrin::Commands& cmd, korrin::Query<korrin::NoFilter, Outfit>& outfits, BodyQuery& bodies,
           korrin::Query<korrin::With<Garment>>& garments, korrin::Hierarchy& family,
           korrin::Res<Roster>& roster, korrin::Res<Wardrobe>& wardrobe,
           korrin::Local<dressedOutfits>& applied) {
  dressedOutfits& seen = *applied.Get();
  const Roster& r = *roster.Get();
  const Wardrobe& w = *wardrobe.Get();
  std::size_t counted = 0;
  outfits.Each([&](korrin::Entity root, Outfit* o) {
    ++counted;
    auto it = seen.find(root);
    if (it != seen.end() && it->second == *o) return;
    if (o->Body < 0 || static_cast<std::size_t>(o->Body) >= w.Bodies.size() ||
        static_cast<std::size_t>(o->Body) >= r.Skins.size())
      return;
    seen.insert_or_assign(root, *o);
    family.EachChild(root, [&](korrin::Entity c) {
      auto [st, model, player, tr, ok] = bodies.Get(c);
      if (ok) dressBody(cmd, c, *o, *st, *model, *player, *tr, garments, family, r, w);
    });
  });
  // `seen` holding more entries than roots counted this frame means some roots are gone; only
  // entries for roots still present are kept.
  if (seen.size() > counted) {
    dressedOutfits kept;
    outfits.Each([&](korrin::Entity root, Outfit*) {
      if (auto it = seen.find(root); it != seen.end()) kept.emplace(root, it->second);
    });
    seen = std::move(kept);
  }
}

// Copies each garment's parent body's player whole, then marks the copy paused, so the garment
// shows the body's frame without advancing on its own.
void mirrorPose(korrin::Query<korrin::With<Garment>, render::AnimationPlayer>& garments,
                korrin::Query<korrin::NoFilter, render::AnimationPlayer>& players,
                korrin::Hierarchy& family) {
  garments.Each([&](korrin::Entity g, render::AnimationPlayer* p) {
    auto [parent, has] = family.Parent(g);
    if (!has) return;
    auto [body, ok] = players.Get(parent);
    if (!ok) return;
    *p = *body;
    p->Paused = true;
  });
}

}  // namespace character
