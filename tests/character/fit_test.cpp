// Body shape, footwear capsules and garment cloth fitting: the geometry rules on small fixtures,
// then the generated people (the build's asset folder, read by the engine's CPU loaders).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "character/character.h"
#include "korrin/platform/assets.h"
#include "korrin/render/render.h"

namespace {

namespace fs = std::filesystem;
namespace render = korrin::render;
using character::Slot;
using rl::Vector3;

// ---- Geometry -----------------------------------------------------------------------------------

TEST(BodyShape, PointTriangleDistanceInsideOnEdgesAndDegenerate) {
  const Vector3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    Vector3 p;
    float want;
  };
  const std::vector<Case> cases = {
      {{0.25f, 0.25f, 0}, 0},        // in the plane, inside
      {{0.25f, 0.25f, 0.5f}, 0.5f},  // above the inside
      {{2, 0, 0}, 1},                // beyond corner b
      {{0.5f, -0.3f, 0}, 0.3f},      // beside edge a–b
      {{1, 1, 0}, std::sqrt(0.5f)},  // beside the long edge
  };
  for (const Case& k : cases) EXPECT_NEAR(character::pointTriangleDistance(k.p, a, b, c), k.want, 1e-6f);
  // Collinear corners: only the edges count, so a point off the line keeps its distance to it.
  EXPECT_NEAR(character::pointTriangleDistance({0.5f, 0.2f, 0}, a, b, {2, 0, 0}), 0.2f, 1e-6f);
}

TEST(BodyShape, ClosestOnSegmentClampsAndZeroLengthGivesTheStart) {
  EXPECT_EQ(character::closestOnSegment({5, 1, 0}, {0, 0, 0}, {1, 0, 0}).x, 1);
  EXPECT_EQ(character::closestOnSegment({-5, 1, 0}, {0, 0, 0}, {1, 0, 0}).x, 0);
  EXPECT_NEAR(character::closestOnSegment({0.3f, 1, 0}, {0, 0, 0}, {1, 0, 0}).x, 0.3f, 1e-6f);
  const Vector3 s = character::closestOnSegment({5, 5, 5}, {1, 2, 3}, {1, 2, 3});
  EXPECT_EQ(s.y, 2);
}

TEST(BodyShape, NearIsStrictAndReachesIntoNeighbouringCells) {
  character::bodyShape s;
  const std::array<Vector3, 3> t{Vector3{0, 0, 0}, Vector3{0.1f, 0, 0}, Vector3{0, 0.1f, 0}};
  s.addSurface(t);
  // The triangle spans cells 0..3 on x and y in cell 0 on z.
  EXPECT_TRUE(s.surface.contains({3, 3, 0}));
  EXPECT_FALSE(s.surface.contains({4, 0, 0}));
  EXPECT_TRUE(s.near({0.02f, 0.02f, 0.0199f}, 0.02f));
  EXPECT_FALSE(s.near({0.02f, 0.02f, 0.02f}, 0.02f));   // exactly d away: not near
  EXPECT_TRUE(s.near({0.02f, 0.02f, -0.029f}, 0.03f));  // below, in the cell under
  // A lone vertex in the grid counts too.
  character::bodyShape v;
  v.grid[v.key({1, 1, 1})].push_back({1, 1, 1});
  EXPECT_TRUE(v.near({1.01f, 1, 1}, 0.02f));
  EXPECT_FALSE(v.near({1.03f, 1, 1}, 0.02f));
  // Cell keys round down, negatives included.
  EXPECT_EQ(v.key({-0.01f, 0.029f, 0.03f}), (character::cellKey{-1, 0, 1}));
}

TEST(BodyShape, CapsulePercentileShiftAndPieces) {
  // One point: the segment moves onto it and the radius is 0.
  auto one = character::fitCapsule({0, 0, 0}, {0, 1, 0}, std::vector<Vector3>{{0.2f, 0.5f, 0}});
  ASSERT_TRUE(one);
  EXPECT_NEAR(one->A.x, 0.2f, 1e-6f);
  EXPECT_NEAR(one->Radius, 0, 1e-6f);
  EXPECT_FALSE(character::fitCapsule({0, 0, 0}, {0, 1, 0}, {}));
  // Eleven points at distances 0.01 .. 0.11 on both sides (mean offset zero): the 5th smallest.
  std::vector<Vector3> pts;
  for (int i = 1; i <= 11; ++i) pts.push_back({(i % 2 ? 1.f : -1.f) * 0.01f * float(i), 0.5f, 0});
  // The mean offset is the one odd point left over: (0.01 - 0.02 + ... + 0.11) = 0.06 / 11.
  auto eleven = character::fitCapsule({0, 0, 0}, {0, 1, 0}, pts);
  ASSERT_TRUE(eleven);
  std::vector<float> d;
  for (const Vector3& p : pts) d.push_back(std::fabs(p.x - eleven->A.x));
  std::sort(d.begin(), d.end());
  EXPECT_NEAR(eleven->Radius, d[4], 1e-6f);
  // Pieces: points split along the segment, the last piece ends on `to`; empty pieces give nothing.
  auto pieces = character::fitPieces({0, 0, 0}, {0, 3, 0},
                                     std::vector<Vector3>{{0, 0.5f, 0}, {0, 2.5f, 0}, {0, 9, 0}}, 3, 4, 7);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].BoneA, 4);
  EXPECT_EQ(pieces[0].BoneB, 4);
  EXPECT_EQ(pieces[1].BoneB, 7);
  // The point past the end joins the last piece and pulls its segment along the axis by the mean offset.
  EXPECT_NEAR(pieces[1].A.y, 2 + 3, 1e-6f);
  // A zero-length bone puts everything in the first piece.
  auto flat = character::fitPieces({0, 1, 0}, {0, 1, 0}, std::vector<Vector3>{{0, 0, 0}, {0, 5, 0}}, 3, 1, 2);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].BoneB, 1);
}

TEST(BodyShape, TrianglesWidenIndicesCountWithoutAndStopAtAShortList) {
  rl::Mesh m;
  m.vertexCount = 6;
  m.triangleCount = 2;
  EXPECT_EQ(character::triangles(m), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
  m.indices = {5, 4, 3, 2, 1, 0, 9, 9, 9};  // more indices than the triangle count asks for
  EXPECT_EQ(character::triangles(m), (std::vector<std::int32_t>{5, 4, 3, 2, 1, 0}));
  m.indices = {5, 4, 3, 2};  // a list shorter than the count is read to its end, never past it
  EXPECT_EQ(character::triangles(m), (std::vector<std::int32_t>{5, 4, 3, 2}));
  // A triangle naming a vertex outside its mesh is left out of the surface instead of read past.
  m.vertices = {0, 0, 0, 0.01f, 0, 0, 0, 0.01f, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  m.indices = {0, 1, 2, 0, 1, 40};
  rl::Model model;
  model.meshes = {m};
  const character::bodyShape s = character::newBodyShape(model);
  std::size_t entered = 0;
  for (auto& [k, ts] : s.surface) entered += ts.size();
  EXPECT_EQ(entered, 1u);
  EXPECT_TRUE(s.capsules.empty());  // no bone weights: no points for capsules
  EXPECT_EQ(s.grid.size(), 2u);     // but every vertex is hashed
}

// ---- Footwear -----------------------------------------------------------------------------------

TEST(Footwear, ClearanceValues) {
  const std::vector<render::Capsule> caps = {{{0, 0, 0}, {0, 0, 1}, 0, 0, 0.05f}};
  struct Case {
    float x;  // distance of the point from the axis
    float want;
  };
  const std::vector<Case> cases = {
      {0.05f, 0.025f},  // on the surface
      {0.07f, 0.015f},  // 0.02 outside: raised to the least
      {0.06f, 0.015f},  // 0.01 outside: 0.015
      {0.04f, 0.035f},  // 0.01 inside
      {0.0f, 0.075f},   // on the axis
      {0.075f, 0},      // 0.025 outside: none
      {0.2f, 0},        // far
  };
  for (const Case& c : cases)
    EXPECT_NEAR(character::cuffClearance({c.x, 0, 0.5f}, caps), c.want, 1e-6f) << c.x;
  const std::vector<render::Capsule> wide = {{{0, 0, 0}, {0, 0, 1}, 0, 0, 0.3f}};
  EXPECT_NEAR(character::cuffClearance({0.1f, 0, 0.5f}, wide), 0.1f, 1e-6f);  // 0.2 inside: capped
  EXPECT_EQ(character::cuffClearance({0, 0, 0}, {}), 0);
  // The largest offer wins.
  const std::vector<render::Capsule> two = {caps[0], {{0.1f, 0, 0}, {0.1f, 0, 1}, 0, 0, 0.05f}};
  EXPECT_NEAR(character::cuffClearance({0.05f, 0, 0.5f}, two), 0.025f, 1e-6f);
}

TEST(Footwear, BandsRadiiAndFlatBones) {
  // Twelve points over Z 0..1: bands of two points each give nothing.
  std::vector<Vector3> sparse;
  for (int i = 0; i < 12; ++i) sparse.push_back({0, 0, float(i) / 11});
  EXPECT_TRUE(character::fitShoeUpper(sparse, 3).empty());
  // All at one Z: one band; equal X gives the least radius; the top touches the highest point.
  const std::vector<Vector3> flat = {{0.1f, 0.0f, 0.5f}, {0.1f, 0.04f, 0.5f}, {0.1f, 0.02f, 0.5f}};
  auto one = character::fitShoeUpper(flat, 3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].Radius, 0.008f, 1e-7f);
  EXPECT_NEAR(one[0].A.y + one[0].Radius, 0.04f, 1e-7f);
  EXPECT_EQ(one[0].BoneA, 3);
  EXPECT_EQ(one[0].BoneB, 3);
  // Points across the width in band 0 (a lone point far along Z has a band of its own): radius half
  // the width, axis in the middle, running between the band's own Z ends.
  const std::vector<Vector3> band = {
      {-0.04f, 0.1f, 0.0f}, {0.04f, 0.08f, 0.01f}, {0.0f, 0.09f, 0.02f}, {0, 0, 1}};
  auto w = character::fitShoeUpper(band, 0);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NEAR(w[0].Radius, 0.04f, 1e-7f);
  EXPECT_NEAR(w[0].A.x, 0, 1e-7f);
  EXPECT_NEAR(w[0].A.y, 0.06f, 1e-7f);
  EXPECT_EQ(w[0].A.z, 0);
  EXPECT_EQ(w[0].B.z, 0.02f);
}

// ---- Generated people ---------------------------------------------------------------------------

struct People : ::testing::Test {
  static rl::Model load(const std::string& rel) {
    auto d = rl::LoadModelData((fs::path(ASSETGEN_BUILD_ASSETS) / rel).string());
    EXPECT_TRUE(d.has_value()) << rel;
    return d ? std::move(d->model) : rl::Model{};
  }
  static const rl::Model& model(const std::string& rel) {
    static std::map<std::string, rl::Model> cache;
    auto it = cache.find(rel);
    if (it == cache.end()) it = cache.emplace(rel, load(rel)).first;
    return it->second;
  }
  static const character::bodyShape& man() {
    static const character::bodyShape s = character::newBodyShape(model("characters/man.glb"));
    return s;
  }
};

TEST_F(People, BodyCapsulesFollowTheTableAndLoseTheTrunkWithoutSpine02) {
  const rl::Model& body = model("characters/man.glb");
  const auto& caps = man().capsules;
  EXPECT_GT(caps.size(), 30u);
  EXPECT_LE(caps.size(), 42u);
  int head = -1;
  for (std::size_t i = 0; i < body.skeleton.bones.size(); ++i)
    if (std::string(body.skeleton.bones[i].name) == "head") head = int(i);
  ASSERT_GE(head, 0);
  EXPECT_EQ(caps.back().BoneA, head);
  EXPECT_EQ(caps.back().BoneB, head);
  for (const auto& c : caps) {
    EXPECT_GT(c.Radius, 0.01f);
    EXPECT_LT(c.Radius, 0.25f);
  }
  // The same body with its spine_02 renamed loses the two trunk rows (up to twelve capsules) only.
  rl::Model cut = body;
  for (auto& b : cut.skeleton.bones)
    if (std::string(b.name) == "spine_02") std::strcpy(b.name, "spine_xx");
  const auto lost = character::newBodyShape(cut).capsules;
  EXPECT_LT(lost.size(), caps.size());
  EXPECT_GE(lost.size() + 12, caps.size());
  EXPECT_EQ(lost.back().BoneA, head);
  // Its limbs are the same capsules: the last capsule of the table before the head is the right calf's.
  EXPECT_EQ(lost[lost.size() - 2].Radius, caps[caps.size() - 2].Radius);
}

TEST_F(People, BodyShapeIsNearItsOwnSkinAndNotFarFromIt) {
  const rl::Model& body = model("characters/man.glb");
  const rl::Mesh& torso = body.meshes[3];
  const Vector3 p{torso.vertices[0], torso.vertices[1], torso.vertices[2]};
  EXPECT_TRUE(man().near(p, 0.001f));
  EXPECT_FALSE(man().near({p.x, p.y, p.z + 0.5f}, 0.03f));
  EXPECT_FALSE(man().near({0, 1.2f, 0.6f}, 0.03f));
}

// The vertices of the garment mesh and their freedoms.
std::vector<std::pair<Vector3, float>> freedoms(const rl::Mesh& m, const character::clothFit& fit, int i) {
  std::vector<std::pair<Vector3, float>> out;
  const auto it = fit.find(i);
  for (int v = 0; v < m.vertexCount; ++v)
    out.push_back({{m.vertices[v * 3], m.vertices[v * 3 + 1], m.vertices[v * 3 + 2]},
                   it == fit.end() ? 0.f : it->second.Freedom.at(std::size_t(v))});
  return out;
}

// The positions on the open edges of a mesh (edges of a single triangle), positions shared by
// seams counting once.
std::vector<Vector3> openEdges(const rl::Mesh& m) {
  auto at = [&](int v) { return Vector3{m.vertices[v * 3], m.vertices[v * 3 + 1], m.vertices[v * 3 + 2]}; };
  auto id = [&](int v) {
    const Vector3 p = at(v);
    return std::tuple(std::lround(p.x * 1e4f), std::lround(p.y * 1e4f), std::lround(p.z * 1e4f));
  };
  using key = std::tuple<long, long, long>;
  std::map<std::pair<key, key>, int> edges;
  std::map<key, Vector3> where;
  const auto tri = character::triangles(m);
  for (std::size_t i = 0; i + 2 < tri.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      const int a = tri[i + std::size_t(k)], b = tri[i + std::size_t((k + 1) % 3)];
      key ka = id(a), kb = id(b);
      where[ka] = at(a);
      where[kb] = at(b);
      ++edges[std::minmax(ka, kb)];
    }
  std::vector<Vector3> out;
  for (auto& [e, n] : edges)
    if (n == 1) {
      out.push_back(where[e.first]);
      out.push_back(where[e.second]);
    }
  return out;
}

// A T-shirt hangs from the shoulders: chest, back, shoulders and collar stay on the skin; only its
// hems swing: the lower hem and the rims of the sleeves.
TEST_F(People, TShirtIsFreeOnlyAtItsHem) {
  const rl::Model& tee = model("characters/man/top_tshirt.glb");
  const auto fit = character::fitCloth(tee, man(), *character::clothKindOf(Slot::Top), {}, {});
  ASSERT_FALSE(fit.empty());
  for (auto& [i, mesh] : fit) {
    const rl::Mesh& m = tee.meshes[std::size_t(i)];
    const auto vs = freedoms(m, fit, i);
    float lo = 1e9f, hi = -1e9f;
    for (auto& [p, f] : vs) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
    std::vector<Vector3> hems;  // open edges below the collar
    for (const Vector3& p : openEdges(m))
      if (p.y < hi - 0.06f) hems.push_back(p);
    ASSERT_FALSE(hems.empty());
    int low = 0, high = 0;
    for (auto& [p, f] : vs) {
      EXPECT_LE(f, 0.08f);
      if (f <= 0) continue;
      float d = 1e9f;
      for (const Vector3& h : hems) d = std::min(d, std::hypot(p.x - h.x, p.y - h.y, p.z - h.z));
      EXPECT_LT(d, 0.06f) << "free vertex away from the hems at " << p.x << " " << p.y << " " << p.z;
      (p.y < lo + 0.05f ? low : high)++;
    }
    EXPECT_GT(low, 8) << "the lower hem of mesh " << i << " does not swing";
    // The chest and back are pinned: nothing free between the hem and the armpits inside the sides.
    for (auto& [p, f] : vs) {
      if (p.y > lo + 0.1f && std::fabs(p.x) < 0.15f) {
        EXPECT_EQ(f, 0) << p.x << " " << p.y;
      }
    }
  }
}

TEST_F(People, TrousersOverShoesGetClearanceAndOtherShoesFitAgain) {
  const rl::Model& cargo = model("characters/man/bottom_cargo.glb");
  const auto kind = *character::clothKindOf(Slot::Bottom);
  const auto trainers = character::footwearCapsules(model("characters/man/shoes_trainers.glb"));
  const auto boots = character::footwearCapsules(model("characters/man/shoes_boots.glb"));
  ASSERT_FALSE(trainers.empty());
  ASSERT_FALSE(boots.empty());
  for (const auto& c : trainers) EXPECT_LT(c.A.y, 0.25f);  // along the shoe tops, near the ground
  const auto bare = character::fitCloth(cargo, man(), kind, {}, {});
  const auto shod = character::fitCloth(cargo, man(), kind, {}, trainers);
  int cleared = 0;
  for (std::size_t i = 0; i < cargo.meshes.size(); ++i) {
    for (auto& [p, f] : freedoms(cargo.meshes[i], shod, int(i))) {
      const float c = character::cuffClearance(p, trainers);
      if (c > 0) {
        ++cleared;
        EXPECT_GE(f, c);
        EXPECT_GE(c, 0.015f);
        EXPECT_LE(c, 0.1f);
      }
    }
  }
  EXPECT_GT(cleared, 0) << "no trouser vertex came near the shoes";
  // Clearance frees the cuffs: more free vertices than without shoes.
  auto countFree = [&](const character::clothFit& fit) {
    int n = 0;
    for (auto& [i, m] : fit)
      n += int(std::count_if(m.Freedom.begin(), m.Freedom.end(), [](float f) { return f > 0; }));
    return n;
  };
  EXPECT_GT(countFree(shod), countFree(bare));
  const auto booted = character::fitCloth(cargo, man(), kind, {}, boots);
  EXPECT_NE(countFree(booted), countFree(shod));
}

TEST_F(People, SkinMeshesUnskinnedMeshesAndFullyTouchingMeshesAreLeftOut) {
  const rl::Model& tee = model("characters/man/top_tshirt.glb");
  const auto kind = *character::clothKindOf(Slot::Top);
  const auto all = character::fitCloth(tee, man(), kind, {}, {});
  ASSERT_FALSE(all.empty());
  std::vector<int> skin;
  for (auto& [i, m] : all) skin.push_back(i);
  EXPECT_TRUE(character::fitCloth(tee, man(), kind, skin, {}).empty());
  rl::Model bare = tee;
  for (auto& m : bare.meshes) m.boneWeights.clear();
  EXPECT_TRUE(character::fitCloth(bare, man(), kind, {}, {}).empty());
  // A kind that pins everything (touching reach beyond the whole shirt) gives no cloth.
  auto all_pinned = kind;
  all_pinned.Support = 10;
  EXPECT_TRUE(character::fitCloth(tee, man(), all_pinned, {}, {}).empty());
  // Nothing pins (no support, no reach): unreachable vertices stay at 0, so no cloth either.
  auto none = kind;
  none.Support = 0;
  none.Touching = 0;
  EXPECT_TRUE(character::fitCloth(tee, man(), none, {}, {}).empty());
  // A shoe model without weights gives no capsules.
  rl::Model shoe = model("characters/man/shoes_trainers.glb");
  for (auto& m : shoe.meshes) m.boneWeights.clear();
  EXPECT_TRUE(character::footwearCapsules(shoe).empty());
}

TEST(ClothKinds, FiveSlotsBecomeClothAndFourNever) {
  for (Slot s : {Slot::Hair, Slot::Top, Slot::Bottom, Slot::OnePiece, Slot::Coat})
    EXPECT_TRUE(character::clothKindOf(s));
  for (Slot s : {Slot::Face, Slot::Glasses, Slot::Mask, Slot::Shoes, Slot(9)})
    EXPECT_FALSE(character::clothKindOf(s));
  EXPECT_EQ(character::clothKindOf(Slot::Coat)->Touching, 0.03f);
  EXPECT_EQ(character::clothKindOf(Slot::Bottom)->Support, 0);
}

}  // namespace
