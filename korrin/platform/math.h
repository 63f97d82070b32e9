// korrin/platform/math.h: the rl layer's maths, with raylib's names, field orders and conventions.
//
// Vectors, quaternions (x, y, z, w), matrices (raylib's m0..m15 layout: m12, m13, m14 hold the
// translation and the columns m0..m2, m4..m6, m8..m10 are the images of the local axes), colours,
// rectangles, rays, bounding boxes and the collision tests the engine uses. Everything here is a
// pure function on values: no GL, no window, no allocation.
//
// Conventions shared by every function below:
// - `MatrixMultiply(a, b)` applies a first, then b (a point p becomes b·(a·p)).
// - Normalising a zero-length vector gives the zero vector back, never NaN.
// - A quaternion whose four components are all zero (−0 included) counts as the identity where a
//   rotation is read (`QuaternionToMatrix`, `Vector3RotateByQuaternion`).
// - Angles are radians unless a name or comment says degrees.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>

#include "korrin/platform/types.h"

namespace rl {

// ---- Constants ----------------------------------------------------------------------------------

inline constexpr float PI = std::numbers::pi_v<float>;  // π as a 32-bit float
inline constexpr float DEG2RAD = PI / 180.0f;           // degrees → radians factor
inline constexpr float RAD2DEG = 180.0f / PI;           // radians → degrees factor
inline constexpr float EPSILON = 0.000001f;             // raymath's tolerance for near-equal floats

// The named colours of raylib's palette.
inline constexpr Color LIGHTGRAY{200, 200, 200, 255};
inline constexpr Color GRAY{130, 130, 130, 255};
inline constexpr Color DARKGRAY{80, 80, 80, 255};
inline constexpr Color YELLOW{253, 249, 0, 255};
inline constexpr Color GOLD{255, 203, 0, 255};
inline constexpr Color ORANGE{255, 161, 0, 255};
inline constexpr Color PINK{255, 109, 194, 255};
inline constexpr Color RED{230, 41, 55, 255};
inline constexpr Color MAROON{190, 33, 55, 255};
inline constexpr Color GREEN{0, 228, 48, 255};
inline constexpr Color LIME{0, 158, 47, 255};
inline constexpr Color DARKGREEN{0, 117, 44, 255};
inline constexpr Color SKYBLUE{102, 191, 255, 255};
inline constexpr Color BLUE{0, 121, 241, 255};
inline constexpr Color DARKBLUE{0, 82, 172, 255};
inline constexpr Color PURPLE{200, 122, 255, 255};
inline constexpr Color VIOLET{135, 60, 190, 255};
inline constexpr Color DARKPURPLE{112, 31, 126, 255};
inline constexpr Color BEIGE{211, 176, 131, 255};
inline constexpr Color BROWN{127, 106, 79, 255};
inline constexpr Color DARKBROWN{76, 63, 47, 255};
inline constexpr Color WHITE{255, 255, 255, 255};
inline constexpr Color BLACK{0, 0, 0, 255};
inline constexpr Color BLANK{0, 0, 0, 0};  // fully transparent black
inline constexpr Color MAGENTA{255, 0, 255, 255};
inline constexpr Color RAYWHITE{245, 245, 245, 255};

// ---- Scalars ------------------------------------------------------------------------------------

// value limited to [min, max] (min wins when the range is empty).
float Clamp(float value, float min, float max);
// start + amount·(end − start); amount is not limited.
float Lerp(float start, float end, float amount);
// Where value lies in [start, end], as a fraction (not limited).
float Normalize(float value, float start, float end);
// value mapped from [inputStart, inputEnd] to [outputStart, outputEnd] (not limited).
float Remap(float value, float inputStart, float inputEnd, float outputStart, float outputEnd);
// value wrapped into [min, max) by whole periods.
float Wrap(float value, float min, float max);
// 1 when x and y differ by at most EPSILON scaled by their magnitude, else 0.
int FloatEquals(float x, float y);

// ---- Vector2 ------------------------------------------------------------------------------------

Vector2 Vector2Zero();
Vector2 Vector2One();
Vector2 Vector2Add(Vector2 a, Vector2 b);
Vector2 Vector2AddValue(Vector2 v, float add);
Vector2 Vector2Subtract(Vector2 a, Vector2 b);
Vector2 Vector2SubtractValue(Vector2 v, float sub);
float Vector2Length(Vector2 v);
float Vector2LengthSqr(Vector2 v);
float Vector2DotProduct(Vector2 a, Vector2 b);
float Vector2Distance(Vector2 a, Vector2 b);
float Vector2DistanceSqr(Vector2 a, Vector2 b);
// Signed angle from a to b (radians, counter-clockwise positive).
float Vector2Angle(Vector2 a, Vector2 b);
Vector2 Vector2Scale(Vector2 v, float scale);
Vector2 Vector2Multiply(Vector2 a, Vector2 b);
Vector2 Vector2Negate(Vector2 v);
Vector2 Vector2Divide(Vector2 a, Vector2 b);
// Unit vector along v; the zero vector stays zero.
Vector2 Vector2Normalize(Vector2 v);
// v as a point transformed by mat (z = 0, w = 1).
Vector2 Vector2Transform(Vector2 v, Matrix mat);
Vector2 Vector2Lerp(Vector2 a, Vector2 b, float amount);
// v rotated counter-clockwise by angle (radians).
Vector2 Vector2Rotate(Vector2 v, float angle);
// v moved toward target by at most maxDistance.
Vector2 Vector2MoveTowards(Vector2 v, Vector2 target, float maxDistance);
Vector2 Vector2Clamp(Vector2 v, Vector2 min, Vector2 max);
int Vector2Equals(Vector2 a, Vector2 b);

// ---- Vector3 ------------------------------------------------------------------------------------

Vector3 Vector3Zero();
Vector3 Vector3One();
Vector3 Vector3Add(Vector3 a, Vector3 b);
Vector3 Vector3AddValue(Vector3 v, float add);
Vector3 Vector3Subtract(Vector3 a, Vector3 b);
Vector3 Vector3SubtractValue(Vector3 v, float sub);
Vector3 Vector3Scale(Vector3 v, float scalar);
Vector3 Vector3Multiply(Vector3 a, Vector3 b);
Vector3 Vector3CrossProduct(Vector3 a, Vector3 b);
// A vector perpendicular to v (any one).
Vector3 Vector3Perpendicular(Vector3 v);
float Vector3Length(Vector3 v);
float Vector3LengthSqr(Vector3 v);
float Vector3DotProduct(Vector3 a, Vector3 b);
float Vector3Distance(Vector3 a, Vector3 b);
float Vector3DistanceSqr(Vector3 a, Vector3 b);
// Unsigned angle between a and b (radians, [0, π]).
float Vector3Angle(Vector3 a, Vector3 b);
Vector3 Vector3Negate(Vector3 v);
Vector3 Vector3Divide(Vector3 a, Vector3 b);
// Unit vector along v; the zero vector stays zero.
Vector3 Vector3Normalize(Vector3 v);
// The part of a along b (b must not be zero).
Vector3 Vector3Project(Vector3 a, Vector3 b);
// The part of a perpendicular to b (b must not be zero).
Vector3 Vector3Reject(Vector3 a, Vector3 b);
// Gram–Schmidt: normalises *v1 and makes *v2 a unit vector perpendicular to it.
void Vector3OrthoNormalize(Vector3* v1, Vector3* v2);
// v as a point transformed by mat: (m0 x + m4 y + m8 z + m12, ...).
Vector3 Vector3Transform(Vector3 v, Matrix mat);
// v rotated by q (the zero quaternion counts as the identity; q need not be normalised).
Vector3 Vector3RotateByQuaternion(Vector3 v, Quaternion q);
// v rotated about axis (any length but zero) by angle (radians, right-handed).
Vector3 Vector3RotateByAxisAngle(Vector3 v, Vector3 axis, float angle);
// v moved toward target by at most maxDistance.
Vector3 Vector3MoveTowards(Vector3 v, Vector3 target, float maxDistance);
Vector3 Vector3Lerp(Vector3 a, Vector3 b, float amount);
// v reflected about a plane with unit normal.
Vector3 Vector3Reflect(Vector3 v, Vector3 normal);
Vector3 Vector3Min(Vector3 a, Vector3 b);
Vector3 Vector3Max(Vector3 a, Vector3 b);
// Barycentric coordinates (u, v, w) of p in the triangle (a, b, c).
Vector3 Vector3Barycenter(Vector3 p, Vector3 a, Vector3 b, Vector3 c);
// A screen-space point (x, y in [0, 1] depth z) back into world space through the inverse of
// view·projection.
Vector3 Vector3Unproject(Vector3 source, Matrix projection, Matrix view);
Vector3 Vector3Invert(Vector3 v);
Vector3 Vector3Clamp(Vector3 v, Vector3 min, Vector3 max);
int Vector3Equals(Vector3 a, Vector3 b);

// ---- Vector4 ------------------------------------------------------------------------------------

Vector4 Vector4Zero();
Vector4 Vector4One();
Vector4 Vector4Add(Vector4 a, Vector4 b);
Vector4 Vector4Subtract(Vector4 a, Vector4 b);
Vector4 Vector4Scale(Vector4 v, float scale);
float Vector4Length(Vector4 v);
float Vector4LengthSqr(Vector4 v);
float Vector4DotProduct(Vector4 a, Vector4 b);
// Unit vector along v; the zero vector stays zero.
Vector4 Vector4Normalize(Vector4 v);
Vector4 Vector4Lerp(Vector4 a, Vector4 b, float amount);
int Vector4Equals(Vector4 a, Vector4 b);

// ---- Matrix -------------------------------------------------------------------------------------

// The 3×3 determinant is enough for a rotation-scale test; this is the full 4×4 one.
float MatrixDeterminant(Matrix mat);
float MatrixTrace(Matrix mat);
Matrix MatrixTranspose(Matrix mat);
// The inverse; a singular matrix gives non-finite values (callers pass invertible matrices).
Matrix MatrixInvert(Matrix mat);
Matrix MatrixIdentity();
Matrix MatrixAdd(Matrix a, Matrix b);
Matrix MatrixSubtract(Matrix a, Matrix b);
// The matrix that applies left first, then right (raylib's order: right·left in column algebra).
Matrix MatrixMultiply(Matrix left, Matrix right);
Matrix MatrixTranslate(float x, float y, float z);
// Rotation about axis (normalised here) by angle (radians, right-handed).
Matrix MatrixRotate(Vector3 axis, float angle);
Matrix MatrixRotateX(float angle);
Matrix MatrixRotateY(float angle);
Matrix MatrixRotateZ(float angle);
// Rotations about x, then y, then z by angle.x, angle.y, angle.z (radians).
Matrix MatrixRotateXYZ(Vector3 angle);
Matrix MatrixScale(float x, float y, float z);
// Perspective projection from planes (left, right, bottom, top at the near plane).
Matrix MatrixFrustum(double left, double right, double bottom, double top, double nearPlane, double farPlane);
// Perspective projection; fovY is the full vertical field of view in radians.
Matrix MatrixPerspective(double fovY, double aspect, double nearPlane, double farPlane);
Matrix MatrixOrtho(double left, double right, double bottom, double top, double nearPlane, double farPlane);
// The view matrix of a camera at eye looking at target with the given up (world → view).
Matrix MatrixLookAt(Vector3 eye, Vector3 target, Vector3 up);
// The 16 floats in column order (m0, m1, ..., m15), as GL takes them.
std::array<float, 16> MatrixToFloatV(Matrix mat);
// The matrix from 16 floats in column order (m0, m1, ..., m15).
Matrix MatrixFromFloatV(const float* v);
// Splits mat into translation, rotation and scale so that scale, then rotation, then translation
// gives mat back (for matrices without shear). Scale is the length of each axis column; when the
// matrix mirrors (negative determinant) the x scale is made negative so the rotation stays proper.
// An axis of zero length is rebuilt from the other two so the rotation stays a valid unit
// quaternion.
void MatrixDecompose(Matrix mat, Vector3* translation, Quaternion* rotation, Vector3* scale);

// ---- Quaternion ---------------------------------------------------------------------------------

// True when all four components equal zero (−0 counts as 0): the engine reads it as the identity.
bool QuaternionIsZero(Quaternion q);
Quaternion QuaternionAdd(Quaternion a, Quaternion b);
Quaternion QuaternionAddValue(Quaternion q, float add);
Quaternion QuaternionSubtract(Quaternion a, Quaternion b);
Quaternion QuaternionSubtractValue(Quaternion q, float sub);
Quaternion QuaternionIdentity();
float QuaternionLength(Quaternion q);
// Unit quaternion along q; the zero quaternion stays zero.
Quaternion QuaternionNormalize(Quaternion q);
Quaternion QuaternionInvert(Quaternion q);
// The Hamilton product a·b: rotating by the result rotates by b first, then by a.
Quaternion QuaternionMultiply(Quaternion a, Quaternion b);
Quaternion QuaternionScale(Quaternion q, float mul);
Quaternion QuaternionDivide(Quaternion a, Quaternion b);
Quaternion QuaternionLerp(Quaternion a, Quaternion b, float amount);
// Normalised linear interpolation.
Quaternion QuaternionNlerp(Quaternion a, Quaternion b, float amount);
// Spherical interpolation along the shorter arc. amount 0 returns a and amount 1 returns b exactly
// (component for component, sign included); in between the result is a unit quaternion.
Quaternion QuaternionSlerp(Quaternion a, Quaternion b, float amount);
// The shortest rotation that takes unit vector from onto unit vector to.
Quaternion QuaternionFromVector3ToVector3(Vector3 from, Vector3 to);
// The rotation of the upper 3×3 of mat (which must be a pure rotation); the result is normalised.
Quaternion QuaternionFromMatrix(Matrix mat);
// The rotation matrix of q (not normalised here; the zero quaternion gives the identity).
Matrix QuaternionToMatrix(Quaternion q);
// Rotation about axis (normalised here) by angle (radians).
Quaternion QuaternionFromAxisAngle(Vector3 axis, float angle);
// Axis (unit) and angle (radians) of q.
void QuaternionToAxisAngle(Quaternion q, Vector3* outAxis, float* outAngle);
// From Euler angles (radians): pitch about x, yaw about y, roll about z.
Quaternion QuaternionFromEuler(float pitch, float yaw, float roll);
// Euler angles (radians) (x = roll about x, y = pitch about y, z = yaw about z) of q.
Vector3 QuaternionToEuler(Quaternion q);
// q's components transformed by mat as a 4-vector.
Quaternion QuaternionTransform(Quaternion q, Matrix mat);
int QuaternionEquals(Quaternion p, Quaternion q);

// The engine's look rotation (not a raylib function): the rotation whose local −z points along dir,
// with its local +y as close to up as possible. A dir shorter than 1e-6 gives the identity; when up
// is parallel to dir, (0, 0, 1) and then (1, 0, 0) serve as the up reference instead.
Quaternion QuaternionLookRotation(Vector3 dir, Vector3 up);

// ---- Colour -------------------------------------------------------------------------------------

// color with its alpha replaced by alpha (clamped to [0, 1]) × 255, truncated.
Color Fade(Color color, float alpha);
// Same as Fade.
Color ColorAlpha(Color color, float alpha);
// 0xRRGGBBAA as an int.
int ColorToInt(Color color);
// The colour of a 0xRRGGBBAA value.
Color GetColor(unsigned int hexValue);
// Components / 255 as (r, g, b, a) in [0, 1].
Vector4 ColorNormalize(Color color);
// Components in [0, 1] × 255, truncated.
Color ColorFromNormalized(Vector4 normalized);
// Hue (degrees [0, 360)), saturation and value ([0, 1]).
Vector3 ColorToHSV(Color color);
// The opaque colour of hue (degrees), saturation and value ([0, 1]).
Color ColorFromHSV(float hue, float saturation, float value);
// color multiplied component-wise by tint.
Color ColorTint(Color color, Color tint);
// Brighter toward white (factor > 0) or darker toward black (factor < 0); factor in [−1, 1].
Color ColorBrightness(Color color, float factor);
// src blended over dst with src's alpha, then multiplied by tint.
Color ColorAlphaBlend(Color dst, Color src, Color tint);
// Per-component linear interpolation, factor clamped to [0, 1].
Color ColorLerp(Color a, Color b, float factor);
bool ColorIsEqual(Color a, Color b);

// ---- Rectangles and 2D collision ----------------------------------------------------------------

bool CheckCollisionRecs(Rectangle a, Rectangle b);
bool CheckCollisionCircles(Vector2 center1, float radius1, Vector2 center2, float radius2);
bool CheckCollisionCircleRec(Vector2 center, float radius, Rectangle rec);
// True when point lies inside rec (left and top edges included, right and bottom excluded).
bool CheckCollisionPointRec(Vector2 point, Rectangle rec);
bool CheckCollisionPointCircle(Vector2 point, Vector2 center, float radius);
bool CheckCollisionPointTriangle(Vector2 point, Vector2 p1, Vector2 p2, Vector2 p3);
// The overlap of two rectangles; a zero rectangle when they do not overlap.
Rectangle GetCollisionRec(Rectangle a, Rectangle b);

// ---- 3D collision -------------------------------------------------------------------------------

bool CheckCollisionSpheres(Vector3 center1, float radius1, Vector3 center2, float radius2);
bool CheckCollisionBoxes(BoundingBox box1, BoundingBox box2);
bool CheckCollisionBoxSphere(BoundingBox box, Vector3 center, float radius);
// The nearest hit of ray on the sphere (a ray starting inside hits the far side, normal inward).
RayCollision GetRayCollisionSphere(Ray ray, Vector3 center, float radius);
RayCollision GetRayCollisionBox(Ray ray, BoundingBox box);
// Möller–Trumbore; both faces hit.
RayCollision GetRayCollisionTriangle(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3);
RayCollision GetRayCollisionQuad(Ray ray, Vector3 p1, Vector3 p2, Vector3 p3, Vector3 p4);
// The nearest hit on the mesh's triangles (CPU arrays), each vertex transformed by transform.
RayCollision GetRayCollisionMesh(Ray ray, const Mesh& mesh, Matrix transform);

// ---- Bounds and cameras -------------------------------------------------------------------------

// The box around the mesh's CPU vertices; a zero box for a mesh without vertices.
BoundingBox GetMeshBoundingBox(const Mesh& mesh);
// The box around every mesh of the model, taken through the model's own transform (all eight
// corners, so a rotating transform still gives a box that holds the model); zero without meshes.
BoundingBox GetModelBoundingBox(const Model& model);
// The camera's view matrix (world → view).
Matrix GetCameraMatrix(Camera camera);
// Near and far clip distances of the 3D projection until the program sets its own (m).
inline constexpr double RL_CULL_DISTANCE_NEAR = 0.05;
inline constexpr double RL_CULL_DISTANCE_FAR = 4000.0;
// The camera's projection for a viewport of the given aspect (width / height): perspective with
// fovy in degrees, or orthographic with fovy as the view's height in world units.
Matrix GetCameraProjection(Camera camera, float aspect, double nearPlane = RL_CULL_DISTANCE_NEAR,
                           double farPlane = RL_CULL_DISTANCE_FAR);
// A 2D camera's matrix (world → screen).
Matrix GetCameraMatrix2D(Camera2D camera);
// The screen position (pixels, origin top-left) of a world point seen through camera in a
// viewport of width × height.
Vector2 GetWorldToScreenEx(Vector3 position, Camera camera, int width, int height);
// The ray from the camera through a screen position (pixels) of a width × height viewport.
Ray GetScreenToWorldRayEx(Vector2 position, Camera camera, int width, int height);
// Screen position of a 2D world point.
Vector2 GetWorldToScreen2D(Vector2 position, Camera2D camera);
// World position of a 2D screen point.
Vector2 GetScreenToWorld2D(Vector2 position, Camera2D camera);

// ---- Operators (for readable maths in engine code) ----------------------------------------------

inline Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
inline Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
inline Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator*(float s, Vector3 a) { return {a.x * s, a.y * s, a.z * s}; }

}  // namespace rl
