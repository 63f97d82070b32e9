/*
 * Unit tests for the rl math layer, each built from worked numbers whose expected results can be
 * traced by hand. The file covers matrix memory layout and multiplication order, quaternion and
 * matrix conversions and decomposition, slerp and look rotations, and degenerate input such as
 * zero vectors, zero quaternions and collapsed scales. It also covers scalar and colour helpers,
 * 2D and 3D collision, model bounds and camera projection. The shared helpers compare with an
 * absolute tolerance, and rotations are compared up to the sign of the quaternion.
 */
#include "korrin/platform/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace rl;

// Default absolute tolerance; composed or inverted matrices pass a looser 1e-4 where rounding
// accumulates.
constexpr float kTol = 1e-5f;

void ExpectVec(Vector3 got, Vector3 want, float tol = kTol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Compares through MatrixToFloatV, whose index i is field mi, so a failure names the field as "m"
// followed by i.
void ExpectMat(Matrix got, Matrix want, float tol = kTol) {
  auto g = MatrixToFloatV(got), w = MatrixToFloatV(want);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(g[i], w[i], tol) << "m" << i;
}

// Same rotation: q and −q are equal.
void ExpectSameRotation(Quaternion got, Quaternion want, float tol = kTol) {
  // The 4D dot product picks the hemisphere: for got (0,0,0,1) and want (0,0,0,-1) the dot is −1,
  // so want is flipped and the two match.
  float sign = Vector4DotProduct(got, want) < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(got.x, sign * want.x, tol);
  EXPECT_NEAR(got.y, sign * want.y, tol);
  EXPECT_NEAR(got.z, sign * want.z, tol);
  EXPECT_NEAR(got.w, sign * want.w, tol);
}

// Determinant of the upper-left 3×3 as the triple product of its first three columns; a negative
// value means the matrix mirrors space.
float Det3(Matrix m) {
  return Vector3DotProduct({m.m0, m.m1, m.m2}, Vector3CrossProduct({m.m4, m.m5, m.m6}, {m.m8, m.m9, m.m10}));
}

// Because MatrixMultiply applies its first argument first, a point is scaled, then rotated, then
// translated: the order MatrixDecompose is expected to undo.
Matrix Compose(Vector3 t, Quaternion r, Vector3 s) {
  return MatrixMultiply(MatrixMultiply(MatrixScale(s.x, s.y, s.z), QuaternionToMatrix(r)),
                        MatrixTranslate(t.x, t.y, t.z));
}

TEST(Matrix, FieldOrderPutsTranslationInM12ToM14AndColumnsFirst) {
  Matrix t = MatrixTranslate(1, 2, 3);
  EXPECT_EQ(t.m12, 1);
  EXPECT_EQ(t.m13, 2);
  EXPECT_EQ(t.m14, 3);
  auto f = MatrixToFloatV(t);
  EXPECT_EQ(f[12], 1);
  EXPECT_EQ(f[13], 2);
  EXPECT_EQ(f[14], 3);
  // The aggregate is laid out row by row of the column-vector matrix (m0, m4, m8, m12, m1, ...).
  Matrix a{0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  // The aggregate stores m0=0, m4=4, m8=8, m12=12, m1=1 and so on, so every field mi holds i and
  // the flat array must read 0..15 in order.
  auto v = MatrixToFloatV(a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], static_cast<float>(i));
  ExpectMat(MatrixFromFloatV(v.data()), a, 0);
}

TEST(Matrix, MultiplyAppliesTheFirstArgumentFirst) {
  struct Case {
    const char* name;
    Matrix a, b;
    Vector3 point, want;
  };
  // Traces: origin moved to (1,0,0) then turned 90° about z lands on (0,1,0); turning first leaves
  // the origin fixed, so only the translation shows; (1,1,1) scaled to (2,3,4) then shifted gives
  // (3,4,5).
  const Case cases[] = {
      {"translate then rotate z 90", MatrixTranslate(1, 0, 0), MatrixRotateZ(PI / 2), {0, 0, 0}, {0, 1, 0}},
      {"rotate z 90 then translate", MatrixRotateZ(PI / 2), MatrixTranslate(1, 0, 0), {0, 0, 0}, {1, 0, 0}},
      {"scale then translate", MatrixScale(2, 3, 4), MatrixTranslate(1, 1, 1), {1, 1, 1}, {3, 4, 5}},
      {"translate then scale", MatrixTranslate(1, 1, 1), MatrixScale(2, 3, 4), {1, 1, 1}, {4, 6, 8}},
      {"rotate y 90 then rotate x 90", MatrixRotateY(PI / 2), MatrixRotateX(PI / 2), {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m = MatrixMultiply(c.a, c.b);
    ExpectVec(Vector3Transform(c.point, m), c.want);
    // The product must equal applying a and then b one after the other.
    ExpectVec(Vector3Transform(Vector3Transform(c.point, c.a), c.b), c.want);
  }
}

TEST(Matrix, InvertUndoesAndDeterminantMatches) {
  // Rotation has determinant 1 and translation leaves it unchanged, so the determinant is the
  // product of the scales: 2 · 0.5 · −3 = −3.
  Matrix m = Compose({1, -2, 3}, QuaternionFromAxisAngle({1, 2, 3}, 0.7f), {2, 0.5f, -3});
  ExpectMat(MatrixMultiply(m, MatrixInvert(m)), MatrixIdentity(), 1e-5f);
  EXPECT_NEAR(MatrixDeterminant(m), 2 * 0.5f * -3, 1e-4f);
  EXPECT_NEAR(MatrixDeterminant(MatrixTranspose(m)), MatrixDeterminant(m), 1e-4f);
}

TEST(Quaternion, ToMatrixGoldenValues) {
  struct Case {
    Vector3 axis;
    float angle;
    Vector3 in, out;
  };
  // Right-handed golden values: 90° about y takes +x to −z, 90° about z takes +x to +y.
  const Case cases[] = {
      {{0, 1, 0}, PI / 2, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, PI / 2, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, PI / 2, {0, 1, 0}, {0, 0, 1}},
      {{1, 0, 0}, PI, {0, 1, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    Quaternion q = QuaternionFromAxisAngle(c.axis, c.angle);
    ExpectVec(Vector3Transform(c.in, QuaternionToMatrix(q)), c.out);
    ExpectVec(Vector3RotateByQuaternion(c.in, q), c.out);
  }
  // Hamilton product: rotating by a·b rotates by b first.
  Quaternion a = QuaternionFromAxisAngle({0, 0, 1}, PI / 2), b = QuaternionFromAxisAngle({0, 1, 0}, PI / 2);
  // For a·b, b turns +x about y to (0,0,−1), which a leaves fixed about z. For b·a, a first gives
  // (0,1,0), which b leaves fixed.
  ExpectVec(Vector3RotateByQuaternion({1, 0, 0}, QuaternionMultiply(a, b)), {0, 0, -1});
  ExpectVec(Vector3RotateByQuaternion({1, 0, 0}, QuaternionMultiply(b, a)), {0, 1, 0});
}

TEST(Quaternion, ZeroCountsAsIdentity) {
  // Signed zeros must also count as zero, while a w of 1e-30 must not, so QuaternionIsZero uses no
  // epsilon.
  Quaternion zero{0, 0, 0, 0}, negZero{-0.0f, 0, -0.0f, 0};
  ExpectMat(QuaternionToMatrix(zero), MatrixIdentity(), 0);
  ExpectMat(QuaternionToMatrix(negZero), MatrixIdentity(), 0);
  ExpectVec(Vector3RotateByQuaternion({0, 0, -1}, zero), {0, 0, -1}, 0);
  EXPECT_TRUE(QuaternionIsZero(negZero));
  EXPECT_FALSE(QuaternionIsZero({0, 0, 0, 1e-30f}));
}

TEST(Quaternion, MatrixRoundTripsOnEveryBranch) {
  // Rotations chosen so each of w, x, y, z is the largest component once, plus negative w.
  const Quaternion cases[] = {
      QuaternionIdentity(),
      QuaternionFromAxisAngle({1, 0, 0}, 3.0f),
      QuaternionFromAxisAngle({0, 1, 0}, 3.0f),
      QuaternionFromAxisAngle({0, 0, 1}, 3.0f),
      QuaternionFromAxisAngle({1, 2, 3}, 1.2f),
      QuaternionNormalize({0.3f, -0.5f, 0.1f, -0.8f}),
      QuaternionFromAxisAngle({0, 1, 0}, PI),
  };
  for (Quaternion q : cases) {
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    Quaternion back = QuaternionFromMatrix(QuaternionToMatrix(q));
    ExpectSameRotation(back, q);
    EXPECT_NEAR(QuaternionLength(back), 1.0f, kTol);
    ExpectMat(QuaternionToMatrix(back), QuaternionToMatrix(q));
  }
}

TEST(MatrixDecompose, RecoversTranslationRotationScale) {
  struct Case {
    const char* name;
    Vector3 t;
    Quaternion r;
    Vector3 s;
  };
  // "mirrored x" gives a negative scale, which decomposition must return on x along with the same
  // rotation.
  const Case cases[] = {
      {"identity", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
      {"general", {1, -2, 3}, QuaternionFromAxisAngle({1, 2, 3}, 0.9f), {2, 0.5f, 3}},
      {"half turn", {0, 5, 0}, QuaternionFromAxisAngle({0, 1, 0}, PI), {1, 1, 1}},
      {"mirrored x", {4, 0, 0}, QuaternionFromAxisAngle({0, 0, 1}, 0.4f), {-2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 t, s;
    Quaternion r;
    MatrixDecompose(Compose(c.t, c.r, c.s), &t, &r, &s);
    ExpectVec(t, c.t);
    ExpectVec(s, c.s);
    ExpectSameRotation(r, c.r);
  }
}

TEST(MatrixDecompose, NegativeDeterminantKeepsAProperRotationAndRecomposes) {
  // Mirrors along y and z in various ways: the determinant is negative, the column lengths are the
  // absolute scales, and recomposition gives the matrix back.
  const Vector3 scales[] = {{1, -1, 1}, {2, 3, -4}, {-1, -1, -1}, {-0.5f, 2, 2}};
  Quaternion rot = QuaternionFromAxisAngle({0.3f, 1, -0.2f}, 2.1f);
  for (Vector3 sc : scales) {
    SCOPED_TRACE(testing::Message() << sc.x << " " << sc.y << " " << sc.z);
    Matrix m = Compose({1, 2, 3}, rot, sc);
    ASSERT_LT(Det3(m), 0);
    Vector3 t, s;
    Quaternion r;
    MatrixDecompose(m, &t, &r, &s);
    EXPECT_LT(s.x, 0);
    EXPECT_NEAR(std::fabs(s.x), std::fabs(sc.x), kTol);
    EXPECT_NEAR(s.y, std::fabs(sc.y), kTol);
    EXPECT_NEAR(s.z, std::fabs(sc.z), kTol);
    EXPECT_NEAR(QuaternionLength(r), 1, kTol);
    EXPECT_GT(Det3(QuaternionToMatrix(r)), 0);
    ExpectMat(Compose(t, r, s), m, 1e-4f);
  }
}

TEST(MatrixDecompose, CollapsedAxisStillGivesAUnitRotation) {
  // Zero scales make columns vanish. The scales must still come back exactly and the rotation must
  // stay unit length. The rotation itself is compared only for (0,1,1).
  const Vector3 scales[] = {{0, 1, 1}, {1, 0, 2}, {0, 0, 3}, {0, 0, 0}};
  Quaternion rot = QuaternionFromAxisAngle({0, 1, 0}, 0.5f);
  for (Vector3 sc : scales) {
    Vector3 t, s;
    Quaternion r;
    MatrixDecompose(Compose({0, 0, 0}, rot, sc), &t, &r, &s);
    EXPECT_NEAR(QuaternionLength(r), 1, kTol);
    ExpectVec(s, sc);
    if (sc.x == 0 && sc.y != 0) ExpectSameRotation(r, rot);
  }
}

TEST(Quaternion, SlerpReturnsTheEndsExactly) {
  Quaternion a = QuaternionFromAxisAngle({0, 1, 0}, 0.3f);
  // At t = 0 and t = 1 the inputs come back bit for bit. This holds for a b in the opposite
  // hemisphere, which is not negated, and for an unnormalised b.
  const Quaternion ends[] = {
      QuaternionFromAxisAngle({0, 1, 0}, 2.0f),
      Vector4Scale(QuaternionFromAxisAngle({1, 0, 0}, 1.0f), -1),  // opposite hemisphere
      a,                                                           // equal ends
      {0, 0, 0, 1},
      {0.1f, 0.2f, 0.3f, 0.9f},  // not normalised: still returned as given
  };
  for (Quaternion b : ends) {
    Quaternion at0 = QuaternionSlerp(a, b, 0), at1 = QuaternionSlerp(a, b, 1);
    EXPECT_EQ(at0.x, a.x);
    EXPECT_EQ(at0.y, a.y);
    EXPECT_EQ(at0.z, a.z);
    EXPECT_EQ(at0.w, a.w);
    EXPECT_EQ(at1.x, b.x);
    EXPECT_EQ(at1.y, b.y);
    EXPECT_EQ(at1.z, b.z);
    EXPECT_EQ(at1.w, b.w);
  }
  // Halfway between 0.3 rad and 2.0 rad about y is 1.15 rad; the short arc is taken for −b.
  ExpectSameRotation(QuaternionSlerp(a, ends[0], 0.5f), QuaternionFromAxisAngle({0, 1, 0}, 1.15f));
  // Identity and −(1 rad about z) lie in opposite hemispheres; taking the short arc gives half of
  // 1 rad, 0.5 rad.
  Quaternion mid =
      QuaternionSlerp(QuaternionIdentity(), Vector4Scale(QuaternionFromAxisAngle({0, 0, 1}, 1.0f), -1), 0.5f);
  ExpectSameRotation(mid, QuaternionFromAxisAngle({0, 0, 1}, 0.5f));
}

TEST(Quaternion, LookRotationPointsForwardAndFallsBack) {
  struct Case {
    const char* name;
    Vector3 dir, up;
    Vector3 wantForward, wantUp;
  };
  // Rotating the forward axis (0,0,−1) must give the normalised direction, and rotating (0,1,0)
  // must give the resulting up, whatever the direction's length.
  const Case cases[] = {
      {"ahead", {0, 0, -5}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}},
      {"behind", {0, 0, 2}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}},
      {"right", {3, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
      // Straight up or down: up is parallel, (0, 0, 1) becomes the reference.
      {"straight up", {0, 4, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}},
      {"straight down", {0, -4, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
      // Along z with up along z: both earlier references fail, (1, 0, 0) is used.
      {"along z, up z", {0, 0, -1}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion q = QuaternionLookRotation(c.dir, c.up);
    EXPECT_NEAR(QuaternionLength(q), 1, kTol);
    ExpectVec(Vector3RotateByQuaternion({0, 0, -1}, q), c.wantForward);
    ExpectVec(Vector3RotateByQuaternion({0, 1, 0}, q), c.wantUp);
  }
  // A direction this short yields exactly the identity quaternion.
  Quaternion same = QuaternionLookRotation({0, 0, 1e-7f}, {0, 1, 0});
  EXPECT_EQ(same.x, 0);
  EXPECT_EQ(same.y, 0);
  EXPECT_EQ(same.z, 0);
  EXPECT_EQ(same.w, 1);
}

TEST(Quaternion, FromVector3ToVector3RotatesOneOntoTheOther) {
  // The third pair is equal vectors, which must map onto themselves.
  const Vector3 pairs[][2] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0.6f, 0, 0.8f}}, {{0, 1, 0}, {0, 1, 0}}};
  for (auto& p : pairs)
    ExpectVec(Vector3RotateByQuaternion(p[0], QuaternionFromVector3ToVector3(p[0], p[1])), p[1]);
}

TEST(Vector, NormalizingZeroGivesZero) {
  Vector3 z3 = Vector3Normalize({0, 0, 0});
  EXPECT_EQ(z3.x, 0);
  EXPECT_EQ(z3.y, 0);
  EXPECT_EQ(z3.z, 0);
  Vector2 z2 = Vector2Normalize({0, 0});
  EXPECT_EQ(z2.x, 0);
  EXPECT_EQ(z2.y, 0);
  Quaternion z4 = QuaternionNormalize({0, 0, 0, 0});
  EXPECT_TRUE(QuaternionIsZero(z4));
  ExpectVec(Vector3Normalize({3, 0, 4}), {0.6f, 0, 0.8f});
}

TEST(Scalar, ClampLerpRemapWrap) {
  EXPECT_EQ(Clamp(5, 0, 1), 1);
  EXPECT_EQ(Clamp(-5, 0, 1), 0);
  EXPECT_EQ(Lerp(2, 4, 0.25f), 2.5f);
  // 5 is halfway across [0,10], so it maps halfway across [100,200], giving 150. Wrap brings 370
  // down and −10 up into [0,360).
  EXPECT_EQ(Remap(5, 0, 10, 100, 200), 150);
  EXPECT_NEAR(Wrap(370, 0, 360), 10, kTol);
  EXPECT_NEAR(Wrap(-10, 0, 360), 350, kTol);
}

TEST(Colour, FadeAndNamedColours) {
  // 0.6 · 255 = 153. Alpha factors clamp, so 2.0 gives 255 and −1 gives 0.
  EXPECT_EQ(Fade(BLACK, 0.6f).a, 153);
  EXPECT_EQ(Fade(RED, 2.0f).a, 255);
  EXPECT_EQ(ColorAlpha(WHITE, -1).a, 0);
  EXPECT_TRUE(ColorIsEqual(RAYWHITE, Color{245, 245, 245, 255}));
  // GetColor and ColorToInt round-trip RED through the same packed 32-bit value.
  EXPECT_TRUE(ColorIsEqual(GetColor(0xE62937FF), RED));
  EXPECT_EQ(static_cast<unsigned>(ColorToInt(RED)), 0xE62937FFu);
  Vector3 hsv = ColorToHSV({255, 0, 0, 255});
  ExpectVec(hsv, {0, 1, 1});
  EXPECT_TRUE(ColorIsEqual(ColorFromHSV(120, 1, 1), Color{0, 255, 0, 255}));
  // Halfway from 0 to 255 is 127.5, which lands on 127.
  EXPECT_TRUE(ColorIsEqual(ColorLerp(BLACK, WHITE, 0.5f), Color{127, 127, 127, 255}));
}

TEST(Collision2D, PointRecEdgesAndOverlap) {
  // The rectangle spans x 10..40 and y 20..60. The left and top edges are inside, the right and
  // bottom edges are outside, as (40,30) and (20,60) show.
  Rectangle r{10, 20, 30, 40};
  struct Case {
    Vector2 p;
    bool in;
  };
  const Case cases[] = {
      {{10, 20}, true}, {{39.9f, 59.9f}, true}, {{40, 30}, false}, {{20, 60}, false}, {{9.9f, 30}, false}};
  for (const Case& c : cases) EXPECT_EQ(CheckCollisionPointRec(c.p, r), c.in) << c.p.x << "," << c.p.y;
  // The overlap of x 10..40 with 30..130 and y 20..60 with 50..150 is the 10×10 square at (30,50).
  // Disjoint rectangles give zero width.
  Rectangle o = GetCollisionRec(r, {30, 50, 100, 100});
  EXPECT_EQ(o.x, 30);
  EXPECT_EQ(o.y, 50);
  EXPECT_EQ(o.width, 10);
  EXPECT_EQ(o.height, 10);
  EXPECT_EQ(GetCollisionRec(r, {100, 100, 1, 1}).width, 0);
}

TEST(Collision3D, RaysAgainstSphereBoxTriangle) {
  // The ray starts at z = 10 heading −z. It meets the radius-2 sphere at z = 2 (distance 8), the
  // box face at z = 1 (distance 9) and the triangle's plane z = 0 (distance 10).
  Ray ray{{0, 0, 10}, {0, 0, -1}};
  RayCollision s = GetRayCollisionSphere(ray, {0, 0, 0}, 2);
  ASSERT_TRUE(s.hit);
  EXPECT_NEAR(s.distance, 8, kTol);
  ExpectVec(s.normal, {0, 0, 1});
  RayCollision b = GetRayCollisionBox(ray, {{-1, -1, -1}, {1, 1, 1}});
  ASSERT_TRUE(b.hit);
  EXPECT_NEAR(b.distance, 9, kTol);
  ExpectVec(b.normal, {0, 0, 1});
  RayCollision t = GetRayCollisionTriangle(ray, {-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
  ASSERT_TRUE(t.hit);
  EXPECT_NEAR(t.distance, 10, kTol);
  // A ray pointing away from the sphere, or one offset to x = 5 beside the box, must miss.
  EXPECT_FALSE(GetRayCollisionSphere({{0, 0, 10}, {0, 0, 1}}, {0, 0, 0}, 2).hit);
  EXPECT_FALSE(GetRayCollisionBox({{5, 0, 10}, {0, 0, -1}}, {{-1, -1, -1}, {1, 1, 1}}).hit);
}

TEST(Bounds, ModelBoxGoesThroughTheModelTransformCorners) {
  Model model;
  Mesh mesh;
  mesh.vertexCount = 2;
  mesh.vertices = {-1, 0, 0, 1, 2, 0.5f};
  model.meshes.push_back(mesh);
  // 90° about y sends (−1,0,0) to (0,0,1) and (1,2,0.5) to (0.5,2,−1). After the shift by 10 in x,
  // the box is (10,0,−1)..(10.5,2,1). A model with no meshes gives a zero box.
  model.transform = MatrixMultiply(MatrixRotateY(PI / 2), MatrixTranslate(10, 0, 0));
  BoundingBox b = GetModelBoundingBox(model);
  ExpectVec(b.min, {10, 0, -1});
  ExpectVec(b.max, {10.5f, 2, 1});
  BoundingBox none = GetModelBoundingBox(Model{});
  ExpectVec(none.min, {0, 0, 0}, 0);
}

TEST(Camera, WorldToScreenPutsTheTargetAtTheCentre) {
  // The camera sits at z = 10 looking at the origin, so the origin projects to the centre
  // (640,360) of a 1280×720 screen. The ray back through that centre points along −z.
  Camera cam{{0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 45, CAMERA_PERSPECTIVE};
  Vector2 c = GetWorldToScreenEx({0, 0, 0}, cam, 1280, 720);
  EXPECT_NEAR(c.x, 640, 1e-3f);
  EXPECT_NEAR(c.y, 360, 1e-3f);
  // Up in the world is up on the screen (smaller y); right is right.
  EXPECT_LT(GetWorldToScreenEx({0, 1, 0}, cam, 1280, 720).y, 360);
  EXPECT_GT(GetWorldToScreenEx({1, 0, 0}, cam, 1280, 720).x, 640);
  Ray r = GetScreenToWorldRayEx({640, 360}, cam, 1280, 720);
  ExpectVec(r.direction, {0, 0, -1}, 1e-4f);
  // (11,10) lies 1 unit right of the target (10,10). At zoom 2 that is 2 pixels right of the
  // offset (100,50), so it lands at (102,50), and the inverse maps it back.
  Camera2D cam2{{100, 50}, {10, 10}, 0, 2};
  Vector2 s = GetWorldToScreen2D({11, 10}, cam2);
  EXPECT_NEAR(s.x, 102, kTol);
  EXPECT_NEAR(s.y, 50, kTol);
  Vector2 w = GetScreenToWorld2D(s, cam2);
  EXPECT_NEAR(w.x, 11, kTol);
}

}  // namespace
