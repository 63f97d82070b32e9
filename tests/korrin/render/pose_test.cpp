// Bone poses as drawn, custom poses, CPU skinning, the drawing hooks and bone attachments.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "korrin/render/anim.h"
#include "korrin/render/components.h"
#include "tests/korrin/render/anim_fixture.h"

using namespace korrin::render;
using anim_fixture::At;
using anim_fixture::Chain;
using anim_fixture::Clip;
using korrin::App;
namespace asset = korrin::asset;
namespace tf = korrin::transform;

namespace {

void ExpectNear(rl::Vector3 a, rl::Vector3 b, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

void ExpectSame(const rl::Transform& a, const rl::Transform& b, const char* what = "") {
  ExpectNear(a.translation, b.translation, what);
  EXPECT_NEAR(a.rotation.x, b.rotation.x, 1e-5f) << what;
  EXPECT_NEAR(a.rotation.y, b.rotation.y, 1e-5f) << what;
  EXPECT_NEAR(a.rotation.z, b.rotation.z, 1e-5f) << what;
  EXPECT_NEAR(a.rotation.w, b.rotation.w, 1e-5f) << what;
  ExpectNear(a.scale, b.scale, what);
}

rl::Transform Turned(int k, int b) {
  return {{float(k), float(b), 0}, rl::QuaternionFromAxisAngle({0, 1, 0}, 0.3f * float(k)), {1, 1, 1}};
}

// A set over a 3-bone chain: "slide" (5 keyframes), "turn" (5 keyframes, rotating), "wide" (4 bones).
Animations ChainSet() {
  Animations set;
  set.Clips = {Clip("slide", 5, 3), Clip("turn", 5, 3, Turned), Clip("wide", 5, 4)};
  return set;
}

// ---- Poses as drawn -------------------------------------------------------------------------------

TEST(BonePose, OnAKeyframeAndOnTheLastOne) {
  rl::Model model = Chain(3);
  Animations set = ChainSet();
  AnimationPlayer p;
  p.Play("slide");
  for (int key : {0, 2, 4}) {
    p.current.time = float(key) / 60;
    // Looping wraps 4 to 0; a one-shot clip shows the last keyframe (toward the first with t = 0).
    for (bool once : {false, true}) {
      p.current.once = once;
      const int shown = once ? key : key % 4;
      ExpectSame(*clipBonePose(model, p, set, 1), At(float(shown), 1, 0), once ? "once" : "loop");
    }
  }
  p.current = {"slide", 1.5f / 60, false};
  ExpectSame(*clipBonePose(model, p, set, 2), At(1.5f, 2, 0), "between keyframes");
}

TEST(BonePose, CrossFadeBlendsAsDrawnThenTheCurrentClipAlone) {
  rl::Model model = Chain(3);
  Animations set = ChainSet();
  AnimationPlayer p;
  p.Play("slide");
  p.current.time = 3.0f / 60;
  p.Play("turn");
  p.FadeIn(0.4f);
  p.current.time = 1.5f / 60;
  p.fade = 0.1f;
  const rl::Transform from = rl::SampleAnimationBone(set.Clips[0], 3, 2, true);
  const rl::Transform to = rl::SampleAnimationBone(set.Clips[1], 1.5f, 2, true);
  ExpectSame(*clipBonePose(model, p, set, 2), rl::TransformMix(from, to, 0.25f), "a quarter in");
  p.Settle();
  ExpectSame(*clipBonePose(model, p, set, 2), rl::SampleAnimationBone(set.Clips[1], 1.5f, 2, false),
             "settled");
  // A faded-out clip that does not fit leaves the current clip alone.
  p.previous.clip = "wide";
  p.fadeLength = 0.4f;
  ExpectSame(*clipBonePose(model, p, set, 2), to, "misfit source");
  // A current clip that does not fit (or is missing) has no pose.
  p.current.clip = "wide";
  EXPECT_FALSE(clipBonePose(model, p, set, 0).has_value());
  p.current.clip = "gone";
  EXPECT_FALSE(clipBonePose(model, p, set, 0).has_value());
}

TEST(BonePose, CustomPoseOfTheRightLengthWins) {
  rl::Model model = Chain(3);
  Animations set = ChainSet();
  AnimationPlayer p;
  p.Play("slide");
  p.Pose = {At(9, 0, 0), At(9, 1, 0), At(9, 2, 0)};
  ExpectSame(*bonePose(model, p, set, 1), At(9, 1, 0), "custom");
  EXPECT_FALSE(bonePose(model, p, set, 3).has_value());  // past the skeleton, no clip bone either
  p.Pose.pop_back();
  ExpectSame(*bonePose(model, p, set, 1), At(0, 1, 0), "wrong length: the clip");
}

TEST(SamplePose, ReusesLargeEnoughStorageAndIgnoresTheCustomPose) {
  constexpr int kBones = 64;
  rl::Model model = Chain(kBones);
  Animations set;
  set.Clips = {Clip("slide", 5, kBones)};
  AnimationPlayer p;
  p.Play("slide");
  p.current.time = 2.0f / 60;
  p.Pose.assign(kBones, At(7, 7, 7));

  std::vector<rl::Transform> small;
  small.reserve(10);
  const rl::Transform* smallData = small.data();
  auto grown = p.SamplePose(model, set, std::move(small));
  EXPECT_EQ(grown.size(), size_t(kBones));
  EXPECT_NE(grown.data(), smallData);

  std::vector<rl::Transform> large;
  large.reserve(100);
  const rl::Transform* largeData = large.data();
  auto cut = p.SamplePose(model, set, std::move(large));
  ASSERT_EQ(cut.size(), size_t(kBones));
  EXPECT_EQ(cut.data(), largeData);
  for (int b : {0, 33, 63}) ExpectSame(cut[size_t(b)], At(2, float(b), 0), "clip pose");

  p.Play("missing");
  std::vector<rl::Transform> keep(3, At(1, 2, 3));
  EXPECT_TRUE(p.SamplePose(model, set, std::move(keep)).empty());
  EXPECT_EQ(keep.size(), 3u);  // untouched
}

// ---- Custom poses and skinning ------------------------------------------------------------------

TEST(ApplyCustomPose, SkinsIntoScratchOrTheMeshArrays) {
  rl::Model model = Chain(3);
  // A fourth vertex with all weights 0 lands at the origin; so does a fifth whose only influence
  // names a bone past the skeleton (such influences are ignored).
  rl::Mesh& mesh = model.meshes[0];
  mesh.vertexCount = 5;
  mesh.vertices.insert(mesh.vertices.end(), {5, 5, 5, 6, 6, 6});
  mesh.normals.insert(mesh.normals.end(), {0, 0, 1, 0, 0, 1});
  mesh.boneIds.insert(mesh.boneIds.end(), {1, 0, 0, 0, 200, 0, 0, 0});
  mesh.boneWeights.insert(mesh.boneWeights.end(), {0, 0, 0, 0, 1, 0, 0, 0});
  const auto quarter = rl::QuaternionFromAxisAngle({0, 1, 0}, rl::PI / 2);
  const std::vector<rl::Transform> pose = {At(1, 0, 0), rl::Transform{{1, 1, 0}, quarter, {1, 1, 1}},
                                           At(1, 2, 0)};

  poseScratch scratch;
  applyCustomPose(model, pose, scratch);
  ASSERT_EQ(scratch.meshes.size(), 1u);
  const posedMesh& pm = scratch.meshes[0];
  ASSERT_EQ(pm.positions.size(), 5u);
  for (int v = 0; v < 3; ++v) ExpectNear(pm.positions[size_t(v)], {1, float(v), 0}, "moved with its bone");
  ExpectNear(pm.positions[3], {0, 0, 0}, "no weights");
  ExpectNear(pm.positions[4], {0, 0, 0}, "bone past the skeleton");
  ExpectNear(pm.normals[0], {0, 0, 1}, "unturned bone");
  ExpectNear(pm.normals[1], {1, 0, 0}, "turned a quarter about y");
  EXPECT_TRUE(mesh.animVertices.empty());

  // A mesh with animated arrays of its own is written in place.
  mesh.animVertices.assign(15, -1);
  mesh.animNormals.assign(15, -1);
  poseScratch other;
  applyCustomPose(model, pose, other);
  EXPECT_TRUE(other.meshes[0].positions.empty());
  EXPECT_FLOAT_EQ(mesh.animVertices[3], 1);
  EXPECT_FLOAT_EQ(mesh.animNormals[3], 1);

  // A pose of the wrong length changes nothing.
  mesh.animVertices.assign(15, -1);
  applyCustomPose(model, std::span(pose).first(2), other);
  EXPECT_FLOAT_EQ(mesh.animVertices[3], -1);
}

// ---- Drawing hooks ------------------------------------------------------------------------------

// A store with one set and one model, and players to pose with.
struct Drawn {
  asset::Assets<Animations> sets;
  asset::Handle<Animations> set = sets.Add(ChainSet());
  Model model{Chain(3), {}};

  AnimationPlayer Player(const char* clip, float time) {
    AnimationPlayer p;
    p.Animations = set;
    p.Play(clip);
    p.current.time = time;
    return p;
  }
};

TEST(PoseModel, AppliesOnlyPosesTheMeshesDoNotShow) {
  Drawn d;
  poseMap posed;
  rl::Mesh& mesh = d.model.Raw.meshes[0];
  AnimationPlayer p = d.Player("slide", 1.0f / 60);
  poseModel(d.model, p, *d.sets.Get(d.set), posed);
  ASSERT_EQ(mesh.animVertices.size(), 9u);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 1);  // vertex 0 at frame 1: x = 1
  ASSERT_TRUE(posed.contains(keyOf(d.model.Raw)));

  // A second entity at the same clip and frame: no update (the marker survives).
  mesh.animVertices[0] = -7;
  AnimationPlayer same = p;
  poseModel(d.model, same, *d.sets.Get(d.set), posed);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], -7);
  // A model loaded in place of a removed one may reuse the mesh array's address: its fresh,
  // unposed meshes are posed although the map holds an equal pose for that address.
  mesh.animVertices.clear();
  poseModel(d.model, same, *d.sets.Get(d.set), posed);
  ASSERT_EQ(mesh.animVertices.size(), 9u);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 1);
  // Another frame: updated.
  AnimationPlayer later = d.Player("slide", 2.0f / 60);
  poseModel(d.model, later, *d.sets.Get(d.set), posed);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 2);

  // A clip that does not fit leaves the meshes and the map as they were.
  mesh.animVertices[0] = -7;
  AnimationPlayer misfit = d.Player("wide", 0);
  poseModel(d.model, misfit, *d.sets.Get(d.set), posed);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], -7);
  EXPECT_EQ(posed.at(keyOf(d.model.Raw)).frame, 2);

  // A custom pose is applied every time and its scratch carries over to clip poses.
  AnimationPlayer custom = p;
  custom.Pose = {At(5, 0, 0), At(5, 1, 0), At(5, 2, 0)};
  poseModel(d.model, custom, *d.sets.Get(d.set), posed);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 5);
  const auto scratch = posed.at(keyOf(d.model.Raw)).scratch;
  ASSERT_NE(scratch, nullptr);
  EXPECT_TRUE(posed.at(keyOf(d.model.Raw)).custom);
  poseModel(d.model, p, *d.sets.Get(d.set), posed);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 1);
  EXPECT_EQ(posed.at(keyOf(d.model.Raw)).scratch, scratch);
}

// The shadow pass keeps the clip poses it skins; a later pass of the same frame puts a kept pose
// back without skinning (a marker in the kept copy shows which), any other frame skins again.
TEST(PoseModel, APassThatKeepsSharesItsSkinningWithinTheFrame) {
  Drawn d;
  poseMap posed;
  rl::Mesh& mesh = d.model.Raw.meshes[0];
  const Animations& set = *d.sets.Get(d.set);
  const AnimationPlayer first = d.Player("slide", 1.0f / 60), second = d.Player("slide", 2.0f / 60);
  poseModel(d.model, first, set, posed, {3, true});
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 1);
  poseModel(d.model, second, set, posed, {3, true});
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 2);
  const auto scratch = posed.at(keyOf(d.model.Raw)).scratch;
  ASSERT_NE(scratch, nullptr);
  ASSERT_EQ(scratch->keptCount, 2u);
  scratch->kept[0].vertices[0][0] = -7;
  scratch->kept[0].bones[0][1].m12 = 42;
  // Frame 3's colour pass: the first pose comes back from the kept copy, bone matrices included.
  poseModel(d.model, first, set, posed, {3, false});
  EXPECT_FLOAT_EQ(mesh.animVertices[0], -7);
  EXPECT_FLOAT_EQ(mesh.boneMatrices[1].m12, 42);
  EXPECT_EQ(posed.at(keyOf(d.model.Raw)).frame, 1);
  // Fresh meshes at the same address do not take the copy.
  poseModel(d.model, second, set, posed, {3, false});
  mesh.animVertices.clear();
  mesh.animNormals.clear();
  poseModel(d.model, first, set, posed, {3, false});
  ASSERT_EQ(mesh.animVertices.size(), 9u);
  EXPECT_FLOAT_EQ(mesh.animVertices[0], 1);
  // Another frame, or no sharing: skinned again.
  for (std::uint64_t frame : {4, 0}) {
    poseModel(d.model, second, set, posed, {frame, false});
    scratch->kept[0].vertices[0][0] = -7;
    poseModel(d.model, first, set, posed, {frame, false});
    EXPECT_FLOAT_EQ(mesh.animVertices[0], 1) << frame;
  }
  // A pass that does not keep leaves the kept poses alone; a keeping pass of a new frame starts
  // them afresh.
  EXPECT_EQ(scratch->keptFrame, 3u);
  EXPECT_EQ(scratch->keptCount, 2u);
  poseModel(d.model, second, set, posed, {5, true});
  EXPECT_EQ(scratch->keptFrame, 5u);
  EXPECT_EQ(scratch->keptCount, 1u);
}

// A model that shows one mesh both skinned and plainly (as a glTF file showing it from a skinned
// node and a plain one loads): the skinned copy alone is posed; the plain copy, which has no
// animated arrays, neither makes an unchanged pose skin again nor keeps a pose kept by the shadow
// pass from being put back.
TEST(PoseModel, AMeshShownSkinnedAndPlainlyPosesItsSkinnedCopyAlone) {
  Drawn d;
  rl::Mesh plain = d.model.Raw.meshes[0];
  plain.boneIds.clear();
  plain.boneWeights.clear();
  plain.boneCount = 0;
  d.model.Raw.meshes.push_back(plain);
  d.model.Raw.meshMaterial.push_back(0);
  rl::Mesh& skinned = d.model.Raw.meshes[0];
  const rl::Mesh& copy = d.model.Raw.meshes[1];
  poseMap posed;
  const Animations& set = *d.sets.Get(d.set);
  const AnimationPlayer first = d.Player("slide", 1.0f / 60), second = d.Player("slide", 2.0f / 60);
  poseModel(d.model, first, set, posed, {3, true});
  ASSERT_EQ(skinned.animVertices.size(), 9u);
  EXPECT_FLOAT_EQ(skinned.animVertices[0], 1);
  EXPECT_TRUE(copy.animVertices.empty());
  EXPECT_FLOAT_EQ(copy.vertices[0], 0);
  // The same pose again: nothing is skinned (the marker survives).
  skinned.animVertices[0] = -7;
  poseModel(d.model, first, set, posed);
  EXPECT_FLOAT_EQ(skinned.animVertices[0], -7);
  // The shadow pass kept both poses of frame 3; its colour pass puts the first back from the copy.
  poseModel(d.model, second, set, posed, {3, true});
  EXPECT_FLOAT_EQ(skinned.animVertices[0], 2);
  const auto scratch = posed.at(keyOf(d.model.Raw)).scratch;
  ASSERT_NE(scratch, nullptr);
  ASSERT_EQ(scratch->keptCount, 2u);
  scratch->kept[0].vertices[0][0] = -9;
  poseModel(d.model, first, set, posed, {3, false});
  EXPECT_FLOAT_EQ(skinned.animVertices[0], -9);
  EXPECT_TRUE(copy.animVertices.empty());
}

TEST(PoseModel, BlendsTheFadedOutClip) {
  Drawn d;
  poseMap posed;
  AnimationPlayer p = d.Player("slide", 4.0f / 60);
  p.Play("turn");
  p.FadeIn(1);
  p.fade = 0.5f;
  auto pose = clipPose(d.model.Raw, p, *d.sets.Get(d.set));
  ASSERT_TRUE(pose.has_value());
  EXPECT_EQ(pose->prev, 0);
  EXPECT_EQ(pose->cur, 1);
  EXPECT_FLOAT_EQ(pose->prevFrame, 0);  // looping "slide" wraps 4 to 0
  EXPECT_FLOAT_EQ(pose->blend, 0.5f);
  poseModel(d.model, p, *d.sets.Get(d.set), posed);
  // Vertex 0 halfway between "slide" at frame 0 (x 0) and "turn" at frame 0 (x 0).
  EXPECT_NEAR(d.model.Raw.meshes[0].animVertices[0], 0, 1e-6f);
}

TEST(ByPose, UnposedFirstThenEqualPosesTogether) {
  Drawn d;
  Model other{Chain(3), {}};
  auto clipDraw = [](int id, Model* m, int cur, float frame) {
    posedDraw r;
    r.entity = korrin::Entity{std::uint32_t(id), 1};
    r.model = m;
    r.clip = true;
    r.pose.cur = cur;
    r.pose.frame = frame;
    return r;
  };
  auto plain = [](int id, Model* m) {
    posedDraw r;
    r.entity = korrin::Entity{std::uint32_t(id), 1};
    r.model = m;
    return r;
  };
  Model* lo = keyOf(d.model.Raw) < keyOf(other.Raw) ? &d.model : &other;
  Model* hi = lo == &d.model ? &other : &d.model;
  std::vector<posedDraw> draws = {clipDraw(1, hi, 0, 2),   clipDraw(2, lo, 0, 3),  plain(3, hi),
                                  clipDraw(4, lo, 0, NAN), clipDraw(5, hi, 0, 2),  plain(6, lo),
                                  clipDraw(7, lo, 0, 3),   clipDraw(8, lo, 0, NAN)};
  byPose(draws);
  std::vector<std::uint32_t> order;
  for (const auto& r : draws) order.push_back(r.entity.index);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 6, 4, 8, 2, 7, 1, 5}));
}

TEST(PoseDraw, ClipPoseOnlyForPlayersWithoutCustomPose) {
  Drawn d;
  App app;
  auto plainEntity = app.World.SpawnWith(Model3d{});
  auto playing = app.World.SpawnWith(d.Player("slide", 1.0f / 60));
  AnimationPlayer customP = d.Player("slide", 0);
  customP.Pose = {At(0, 0, 0)};
  auto custom = app.World.SpawnWith(customP);
  AnimationPlayer staleP = d.Player("slide", 0);
  staleP.Animations.generation = 9;
  auto stale = app.World.SpawnWith(staleP);

  korrin::Query1Where<AnimationPlayer> players;
  players.InitParam(app.World);
  const rl::Matrix m = rl::MatrixTranslate(1, 2, 3);
  EXPECT_FALSE(poseDraw(plainEntity, d.model, m, players, &d.sets).clip);
  EXPECT_FALSE(poseDraw(custom, d.model, m, players, &d.sets).clip);
  EXPECT_FALSE(poseDraw(stale, d.model, m, players, &d.sets).clip);
  posedDraw r = poseDraw(playing, d.model, m, players, &d.sets);
  EXPECT_TRUE(r.clip);
  EXPECT_EQ(r.model, &d.model);
  EXPECT_FLOAT_EQ(r.matrix.m12, 1);
  EXPECT_EQ(r.pose.anims, d.set);
  EXPECT_FLOAT_EQ(r.pose.frame, 1);
}

// ---- Attachments --------------------------------------------------------------------------------

TEST(BoneAttachment, ResolveSearchesOnlyWhenTheCacheIsStale) {
  rl::Model a = Chain(3), b = Chain(4);
  BoneAttachment att;
  att.Bone = "b2";
  ASSERT_TRUE(att.resolve(a));
  EXPECT_EQ(att.index, 2);
  // The same bone table with other bones in it (a model loaded where a removed one lived): the
  // cached index no longer names the bone, so the table is searched again.
  std::swap(a.skeleton.bones[1].name, a.skeleton.bones[2].name);
  EXPECT_TRUE(att.resolve(a));
  EXPECT_EQ(att.index, 1);
  EXPECT_TRUE(att.resolve(b));  // another bone table: searched again
  EXPECT_EQ(att.index, 2);
  att.Bone = "b3";
  EXPECT_TRUE(att.resolve(b));
  EXPECT_EQ(att.index, 3);
  att.Bone = "B3";  // names match exactly
  EXPECT_FALSE(att.resolve(b));
  EXPECT_EQ(att.index, 3);  // a failed search keeps the old cache
  EXPECT_EQ(att.resolved, "b3");
}

// An app with transforms, the animation set-up, a model store and a set store; the model's own
// transform lifts it by 10 along z.
struct Attached {
  App app;
  asset::Handle<Model> model;
  asset::Handle<Animations> set;

  Attached() {
    app.AddPlugins(tf::Plugin{});
    asset::Register<Model>(app);
    buildAnimation(app);
    Model m{Chain(3), {}};
    m.Raw.transform = rl::MatrixTranslate(0, 0, 10);
    model = app.World.Resource<asset::Assets<Model>>()->Add(std::move(m));
    set = app.World.Resource<asset::Assets<Animations>>()->Add(ChainSet());
  }
  korrin::Entity Parent(bool withModel = true) {
    auto e = app.World.SpawnWith(tf::FromXYZ(100, 0, 0));
    if (withModel) app.World.InsertWith(e, Model3d{model});
    return e;
  }
  korrin::Entity Child(korrin::Entity parent, const char* bone, tf::Transform offset = {}) {
    const tf::Transform start = tf::FromXYZ(-1, -1, -1);
    BoneAttachment a;
    a.Bone = bone;
    a.Offset = offset;
    if (parent.IsZero()) return app.World.SpawnWith(a, start);
    return app.World.SpawnChildWith(parent, a, start);
  }
  rl::Vector3 Local(korrin::Entity e) { return app.World.Get<tf::Transform>(e).Translation; }
  rl::Vector3 World(korrin::Entity e) { return app.World.Get<tf::GlobalTransform>(e).Translation(); }
  void Tick() { app.Tick(std::chrono::milliseconds(16)); }
};

TEST(AttachToBones, FollowsTheBindPoseWithoutAPlayer) {
  Attached w;
  auto parent = w.Parent();
  auto zero = w.Child(parent, "b2");
  auto identity = w.Child(parent, "b2", tf::FromXYZ(0, 0, 0));
  auto lifted = w.Child(parent, "b2", tf::FromXYZ(0, 0.5f, 0));
  w.Tick();
  ExpectNear(w.Local(zero), {0, 2, 10}, "bind pose, model transform");
  ExpectNear(w.Local(identity), {0, 2, 10}, "identity offset = no offset");
  ExpectNear(w.Local(lifted), {0, 2.5f, 10}, "offset in the bone's frame");
  EXPECT_FLOAT_EQ(w.app.World.Get<tf::Transform>(zero).Scale.x, 1);
  ExpectNear(w.World(zero), {100, 2, 10}, "propagated under the parent");
}

TEST(AttachToBones, FollowsTheDrawnBone) {
  Attached w;
  auto parent = w.Parent();
  AnimationPlayer p;
  p.Animations = w.set;
  p.Play("turn");
  p.current.time = 2.0f / 60 - 0.016f;  // one 16 ms frame before keyframe 2
  w.app.World.InsertWith(parent, p);
  auto child = w.Child(parent, "b1", tf::FromXYZ(0, 0, 1));
  w.Tick();
  // Keyframe 2 of "turn": bone 1 at (2, 1, 0) turned 0.6 rad about y; the offset turns with it.
  const float s = std::sin(0.6f), c = std::cos(0.6f);
  ExpectNear(w.Local(child), {2 + s, 1, 10 + c}, "clip bone");

  // Following a custom pose; then a cross-fade exactly as drawn.
  AnimationPlayer& player = w.app.World.Get<AnimationPlayer>(parent);
  player.Pose = {At(0, 0, 0), At(3, 3, 3), At(0, 0, 0)};
  w.Tick();
  ExpectNear(w.Local(child), {3, 3, 14}, "custom pose");
  player.Pose.clear();
  player.Play("slide");
  player.FadeIn(1);
  w.Tick();
  const Animations& set = *w.app.World.Resource<asset::Assets<Animations>>()->Get(w.set);
  const rl::Model& raw = w.app.World.Resource<asset::Assets<Model>>()->Get(w.model)->Raw;
  ASSERT_GT(player.fadeLength, 0);
  const rl::Transform bone = *clipBonePose(raw, player, set, 1);
  const rl::Matrix want =
      rl::MatrixMultiply(tf::FromXYZ(0, 0, 1).Matrix(), rl::MatrixMultiply(poseMatrix(bone), raw.transform));
  ExpectNear(w.Local(child), {want.m12, want.m13, want.m14}, "blended bone");
  EXPECT_GT(std::fabs(want.m12 - (2 + s)), 0.01f);  // not the faded-out clip alone
}

TEST(AttachToBones, FollowsPoseEditsMadeBetweenAdvancingAndAttaching) {
  // A subsystem that edits poses runs after the players advance and before attachments.
  Attached w;
  auto parent = w.Parent();
  AnimationPlayer p;
  p.Animations = w.set;
  p.Play("slide");
  w.app.World.InsertWith(parent, p);
  auto child = w.Child(parent, "b2");
  float seen = -1;
  w.app.AddSystems(korrin::PostUpdate, korrin::Fn3([&](korrin::Query1Where<AnimationPlayer>* players,
                                                       korrin::Res<asset::Assets<Model>>* models,
                                                       korrin::Res<asset::Assets<Animations>>* sets) {
                                         players->Each([&](korrin::Entity, AnimationPlayer* pl) {
                                           seen = pl->Time();
                                           const rl::Model& raw = models->Get()->Get(w.model)->Raw;
                                           pl->Pose = pl->SamplePose(raw, *sets->Get()->Get(pl->Animations),
                                                                     std::move(pl->Pose));
                                           pl->Pose[2].translation.z += 1;  // lift the last bone
                                         });
                                       })
                                           .After(AdvanceAnimations)
                                           .Before(AttachBones));
  w.app.Tick(std::chrono::milliseconds(50));
  EXPECT_FLOAT_EQ(seen, 0.05f);
  ExpectNear(w.Local(child), {3, 2, 11}, "frame 3 of slide, lifted");
}

TEST(AttachToBones, SkipsWhatItCannotPlace) {
  Attached w;
  auto noParent = w.Child({}, "b1");
  auto noModel = w.Child(w.Parent(false), "b1");
  auto noBone = w.Child(w.Parent(), "hand");
  auto parent = w.Parent();
  w.app.World.Get<Model3d>(parent).Model.generation += 1;  // stale
  auto unloaded = w.Child(parent, "b1");
  w.Tick();
  for (auto e : {noParent, noModel, noBone, unloaded}) ExpectNear(w.Local(e), {-1, -1, -1}, "unchanged");
}

}  // namespace
