// Immediate-mode 2D and 3D shapes and textured quads, on the batch of the GL code.
#include <algorithm>
#include <cmath>

#include "korrin/platform/core_internal.h"

namespace rl {

namespace {

using batch::Prim;

// A triangle turned so that it faces the viewer in screen space (y down): back-face culling then
// never drops a shape because of the order its corners happen to come in.
void Tri2(Vector2 a, Vector2 b, Vector2 c) {
  // The sign of this 2D cross product gives the winding of a, b, c. For a=(0,0), b=(1,0), c=(0,1)
  // it is 1*1 - 0*0 = 1, so b and c swap and the corners go out as a, c, b. Callers can therefore
  // pass corners in any order.
  float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (cross > 0) std::swap(b, c);
  batch::Vertex2(a.x, a.y);
  batch::Vertex2(b.x, b.y);
  batch::Vertex2(c.x, c.y);
}

// A triangle turned so that its front faces away from `inside`.
void Tri3(Vector3 a, Vector3 b, Vector3 c, Vector3 inside) {
  // n is the face normal from the corners as given. A negative dot with (a - inside) means n
  // points toward `inside`, so swapping b and c flips it outward.
  Vector3 n = Vector3CrossProduct(Vector3Subtract(b, a), Vector3Subtract(c, a));
  if (Vector3DotProduct(n, Vector3Subtract(a, inside)) < 0) std::swap(b, c);
  batch::Vertex3(a.x, a.y, a.z);
  batch::Vertex3(b.x, b.y, b.z);
  batch::Vertex3(c.x, c.y, c.z);
}

void Line3(Vector3 a, Vector3 b) {
  batch::Vertex3(a.x, a.y, a.z);
  batch::Vertex3(b.x, b.y, b.z);
}

// Corners of a rectangle whose origin point sits at (rec.x, rec.y), rotated about it (degrees):
// top-left, bottom-left, bottom-right, top-right.
void Corners(Rectangle rec, Vector2 origin, float rotation, Vector2 out[4]) {
  // The corner offsets are taken relative to the origin point. For a 10x4 rectangle with origin
  // (5,2) and no rotation, out[0] is (x-5, y-2) and out[2] is (x+5, y+2), so (rec.x, rec.y) ends
  // up at the centre.
  float dx = -origin.x, dy = -origin.y;
  float s = 0, c = 1;
  // With zero rotation, sin and cos stay at exactly 0 and 1, so the corners carry no trigonometric
  // rounding.
  if (rotation != 0) {
    s = std::sin(rotation * DEG2RAD);
    c = std::cos(rotation * DEG2RAD);
  }
  auto at = [&](float lx, float ly) { return Vector2{rec.x + lx * c - ly * s, rec.y + lx * s + ly * c}; };
  out[0] = at(dx, dy);
  out[1] = at(dx, dy + rec.height);
  out[2] = at(dx + rec.width, dy + rec.height);
  out[3] = at(dx + rec.width, dy);
}

// A solid quad with per-corner colours (top-left, bottom-left, bottom-right, top-right).
void RectQuad(Rectangle rec, Vector2 origin, float rotation, const Color col[4]) {
  if (!batch::GlReady()) return;
  Vector2 c[4];
  Corners(rec, origin, rotation, c);
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  // This is the same winding test as Tri2, on corners 0, 1 and 2. Unrotated with positive size, it
  // is 0*h - h*w = -h*w < 0, which picks kFront. A negative width or height flips the sign, and
  // kBack reverses the order.
  float cross = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
  static constexpr int kFront[6] = {0, 1, 2, 0, 2, 3};
  static constexpr int kBack[6] = {0, 2, 1, 0, 3, 2};
  // Colours are indexed by the same corner index, so each corner keeps its colour whichever order
  // is chosen.
  for (int i : (cross > 0 ? kBack : kFront)) {
    batch::Colour(col[i]);
    batch::Vertex2(c[i].x, c[i].y);
  }
  batch::End();
}

// Segments for a smooth circle of the given radius over `degrees` of arc.
int SegmentsFor(float radius, float degrees, int segments) {
  // A caller's count of 4 or more is used as is. Otherwise the count keeps the chord's gap from
  // the arc near half a pixel. For radius 10: err = 0.05, th = acos(2*0.9025 - 1) ≈ 0.636 rad, and
  // a full circle gets ceil(9.88) = 10 segments. Radii up to 0.5 give th = π, and the count is
  // raised to the minimum of 4.
  if (segments >= 4) return segments;
  float err = std::min(0.5f / std::max(radius, 0.5f), 1.0f);
  float th = std::acos(2 * std::pow(1 - err, 2.0f) - 1);
  int n = th > 0 ? static_cast<int>(std::ceil(2 * PI / th * degrees / 360.0f)) : 4;
  return std::max(n, 4);
}

}  // namespace

// ---- 2D -----------------------------------------------------------------------------------------

void DrawPixel(int x, int y, Color color) { DrawRectangle(x, y, 1, 1, color); }

void DrawLine(int startX, int startY, int endX, int endY, Color color) {
  // Adding 0.5 puts both ends on pixel centres.
  DrawLineV({startX + 0.5f, startY + 0.5f}, {endX + 0.5f, endY + 0.5f}, color);
}

void DrawLineV(Vector2 start, Vector2 end, Color color) {
  if (!batch::GlReady()) return;
  batch::Begin(Prim::kLines);
  batch::SetTexture(0);
  batch::Colour(color);
  batch::Vertex2(start.x, start.y);
  batch::Vertex2(end.x, end.y);
  batch::End();
}

void DrawLineEx(Vector2 start, Vector2 end, float thick, Color color) {
  Vector2 d = Vector2Subtract(end, start);
  float len = Vector2Length(d);
  // A zero-length line or a thickness of zero or less draws nothing, since the normal below would
  // divide by zero.
  if (len <= 0 || thick <= 0) return;
  // n is the line's perpendicular at half the thickness. From (0,0) to (10,0) with thick 4, n =
  // (0,2), giving the corners (0,2), (0,-2), (10,-2) and (10,2).
  Vector2 n = {-d.y / len * thick * 0.5f, d.x / len * thick * 0.5f};
  if (!batch::GlReady()) return;
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  Vector2 a = Vector2Add(start, n), b = Vector2Subtract(start, n), c = Vector2Subtract(end, n),
          e = Vector2Add(end, n);
  Tri2(a, b, c);
  Tri2(a, c, e);
  batch::End();
}

void DrawCircle(int centerX, int centerY, float radius, Color color) {
  DrawCircleV({static_cast<float>(centerX), static_cast<float>(centerY)}, radius, color);
}

void DrawCircleV(Vector2 center, float radius, Color color) {
  // Passing 36 makes SegmentsFor return it unchanged, so filled circles use a fixed count whatever
  // their radius.
  DrawCircleSector(center, radius, 0, 360, 36, color);
}

void DrawCircleLines(int centerX, int centerY, float radius, Color color) {
  if (!batch::GlReady()) return;
  batch::Begin(Prim::kLines);
  batch::SetTexture(0);
  batch::Colour(color);
  // Each of the 36 segments emits both its endpoints as a separate line pair, 72 vertices in all.
  const int n = 36;
  for (int i = 0; i < n; ++i) {
    float a0 = 2 * PI * i / n, a1 = 2 * PI * (i + 1) / n;
    batch::Vertex2(centerX + std::cos(a0) * radius, centerY + std::sin(a0) * radius);
    batch::Vertex2(centerX + std::cos(a1) * radius, centerY + std::sin(a1) * radius);
  }
  batch::End();
}

void DrawCircleSector(Vector2 center, float radius, float startAngle, float endAngle, int segments,
                      Color color) {
  if (radius <= 0 || !batch::GlReady()) return;
  // After this swap the sweep always runs from the smaller angle up, so step is never negative.
  if (endAngle < startAngle) std::swap(startAngle, endAngle);
  int n = SegmentsFor(radius, endAngle - startAngle, segments);
  // step is in radians per segment. For 0 to 90 degrees with 9 segments it is 10 degrees
  // converted.
  float step = (endAngle - startAngle) / n * DEG2RAD;
  float a = startAngle * DEG2RAD;
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  for (int i = 0; i < n; ++i, a += step) {
    Vector2 p0{center.x + std::cos(a) * radius, center.y + std::sin(a) * radius};
    Vector2 p1{center.x + std::cos(a + step) * radius, center.y + std::sin(a + step) * radius};
    // The argument order does not matter here, because Tri2 fixes the winding.
    Tri2(center, p1, p0);
  }
  batch::End();
}

void DrawRing(Vector2 center, float innerRadius, float outerRadius, float startAngle, float endAngle,
              int segments, Color color) {
  if (!batch::GlReady()) return;
  // Swapped radii are accepted. The segment count follows the outer radius, since that arc shows
  // coarseness first.
  if (innerRadius > outerRadius) std::swap(innerRadius, outerRadius);
  if (outerRadius <= 0) return;
  if (endAngle < startAngle) std::swap(startAngle, endAngle);
  int n = SegmentsFor(outerRadius, endAngle - startAngle, segments);
  float step = (endAngle - startAngle) / n * DEG2RAD;
  float a = startAngle * DEG2RAD;
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  for (int i = 0; i < n; ++i, a += step) {
    Vector2 o0{center.x + std::cos(a) * outerRadius, center.y + std::sin(a) * outerRadius};
    Vector2 o1{center.x + std::cos(a + step) * outerRadius, center.y + std::sin(a + step) * outerRadius};
    Vector2 i0{center.x + std::cos(a) * innerRadius, center.y + std::sin(a) * innerRadius};
    Vector2 i1{center.x + std::cos(a + step) * innerRadius, center.y + std::sin(a + step) * innerRadius};
    // These two triangles fill the band between the inner and outer arcs for this step.
    Tri2(i0, o0, o1);
    Tri2(i0, o1, i1);
  }
  batch::End();
}

void DrawRectangle(int posX, int posY, int width, int height, Color color) {
  DrawRectanglePro({static_cast<float>(posX), static_cast<float>(posY), static_cast<float>(width),
                    static_cast<float>(height)},
                   {0, 0}, 0, color);
}

void DrawRectangleV(Vector2 position, Vector2 size, Color color) {
  DrawRectanglePro({position.x, position.y, size.x, size.y}, {0, 0}, 0, color);
}

void DrawRectangleRec(Rectangle rec, Color color) { DrawRectanglePro(rec, {0, 0}, 0, color); }

void DrawRectanglePro(Rectangle rec, Vector2 origin, float rotation, Color color) {
  Color c[4] = {color, color, color, color};
  RectQuad(rec, origin, rotation, c);
}

void DrawRectangleGradientEx(Rectangle rec, Color topLeft, Color bottomLeft, Color bottomRight,
                             Color topRight) {
  Color c[4] = {topLeft, bottomLeft, bottomRight, topRight};
  RectQuad(rec, {0, 0}, 0, c);
}

void DrawRectangleLines(int posX, int posY, int width, int height, Color color) {
  DrawRectangleLinesEx({static_cast<float>(posX), static_cast<float>(posY), static_cast<float>(width),
                        static_cast<float>(height)},
                       1, color);
}

void DrawRectangleLinesEx(Rectangle rec, float t, Color color) {
  // If the thickness exceeds either side, it becomes half the shorter side, and never less than
  // zero. For a 10x6 rectangle with t=8, t becomes 3. The top and bottom bands then meet, and the
  // side bands get height 0.
  if (t > rec.width || t > rec.height) t = std::max(std::min(rec.width, rec.height) / 2, 0.0f);
  DrawRectangleRec({rec.x, rec.y, rec.width, t}, color);
  DrawRectangleRec({rec.x, rec.y + rec.height - t, rec.width, t}, color);
  // The side bands start below the top band and stop above the bottom band, so no area is drawn
  // twice.
  DrawRectangleRec({rec.x, rec.y + t, t, rec.height - 2 * t}, color);
  DrawRectangleRec({rec.x + rec.width - t, rec.y + t, t, rec.height - 2 * t}, color);
}

// Unlike the rectangle and circle paths, this emits the corners in the caller's order without
// Tri2.
void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color) {
  if (!batch::GlReady()) return;
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  batch::Vertex2(v1.x, v1.y);
  batch::Vertex2(v2.x, v2.y);
  batch::Vertex2(v3.x, v3.y);
  batch::End();
}

void DrawTriangleLines(Vector2 v1, Vector2 v2, Vector2 v3, Color color) {
  DrawLineV(v1, v2, color);
  DrawLineV(v2, v3, color);
  DrawLineV(v3, v1, color);
}

void DrawTexture(Texture2D texture, int posX, int posY, Color tint) {
  DrawTextureV(texture, {static_cast<float>(posX), static_cast<float>(posY)}, tint);
}

void DrawTextureV(Texture2D texture, Vector2 position, Color tint) {
  // The source is the whole texture.
  DrawTextureRec(texture, {0, 0, static_cast<float>(texture.width), static_cast<float>(texture.height)},
                 position, tint);
}

void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint) {
  // The destination size uses the absolute source size. Negative source sizes then mirror the
  // image without moving or resizing it.
  DrawTexturePro(texture, source, {position.x, position.y, std::fabs(source.width), std::fabs(source.height)},
                 {0, 0}, 0, tint);
}

void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation,
                    Color tint) {
  // Texture id 0 is also what untextured shapes pass to SetTexture, so it is treated as nothing to
  // draw.
  if (texture.id == 0 || !batch::GlReady()) return;
  float tw = static_cast<float>(texture.width), th = static_cast<float>(texture.height);
  if (tw <= 0 || th <= 0) return;
  bool flipX = false;
  // A horizontal flip is applied later by swapping u0 and u1, after the width is made positive.
  if (source.width < 0) {
    flipX = true;
    source.width = -source.width;
  }
  // A negative height reads the rows bottom-up: start at the far edge and walk back.
  if (source.height < 0) source.y -= source.height;
  // Negative destination sizes are dropped; mirroring comes only from the source rectangle.
  if (dest.width < 0) dest.width = -dest.width;
  if (dest.height < 0) dest.height = -dest.height;
  Vector2 c[4];
  Corners(dest, origin, rotation, c);
  float u0 = source.x / tw, u1 = (source.x + source.width) / tw;
  if (flipX) std::swap(u0, u1);
  float v0 = source.y / th, v1 = (source.y + source.height) / th;
  // The UV corners follow the order Corners returns: top-left, bottom-left, bottom-right,
  // top-right.
  Vector2 uv[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
  batch::Begin(Prim::kQuads);
  batch::SetTexture(texture.id);
  batch::Colour(tint);
  // The same winding test as RectQuad. kBack keeps corner 0 and reverses the rest, and each UV
  // travels with its corner.
  float cross = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
  static constexpr int kFront[4] = {0, 1, 2, 3};
  static constexpr int kBack[4] = {0, 3, 2, 1};
  for (int i : (cross > 0 ? kBack : kFront)) {
    batch::TexCoord(uv[i].x, uv[i].y);
    batch::Vertex2(c[i].x, c[i].y);
  }
  batch::End();
  // Texture 0 and texcoord (0,0) are left current, so later untextured draws do not inherit this
  // quad's texture or last UV.
  batch::SetTexture(0);
  batch::TexCoord(0, 0);
}

// ---- 3D -----------------------------------------------------------------------------------------

void DrawLine3D(Vector3 startPos, Vector3 endPos, Color color) {
  if (!batch::GlReady()) return;
  batch::Begin(Prim::kLines);
  batch::SetTexture(0);
  batch::Colour(color);
  Line3(startPos, endPos);
  batch::End();
}

void DrawTriangle3D(Vector3 v1, Vector3 v2, Vector3 v3, Color color) {
  if (!batch::GlReady()) return;
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  batch::Vertex3(v1.x, v1.y, v1.z);
  batch::Vertex3(v2.x, v2.y, v2.z);
  batch::Vertex3(v3.x, v3.y, v3.z);
  batch::End();
}

// The sizes are full extents; DrawCubeV halves them around the centre.
void DrawCube(Vector3 position, float width, float height, float length, Color color) {
  DrawCubeV(position, {width, height, length}, color);
}

void DrawCubeV(Vector3 p, Vector3 size, Color color) {
  if (!batch::GlReady()) return;
  // at() scales each ±1 sign by the half extent, so the table below lists corners as signs only.
  float x = size.x / 2, y = size.y / 2, z = size.z / 2;
  auto at = [&](float sx, float sy, float sz) { return Vector3{p.x + sx * x, p.y + sy * y, p.z + sz * z}; };
  // Each face as two triangles; Tri3 turns them to face outward.
  const int faces[6][4][3] = {
      {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
      {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
      {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
  };
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  // Six faces of two triangles each make 12 triangles. Each is turned away from the cube centre p.
  for (const auto& f : faces) {
    Vector3 v[4];
    for (int i = 0; i < 4; ++i) v[i] = at(f[i][0], f[i][1], f[i][2]);
    Tri3(v[0], v[1], v[2], p);
    Tri3(v[0], v[2], v[3], p);
  }
  batch::End();
}

void DrawCubeWires(Vector3 p, float width, float height, float length, Color color) {
  Vector3 h{width / 2, height / 2, length / 2};
  // The box runs from p - h to p + h, one half extent each way.
  DrawBoundingBox({Vector3Subtract(p, h), Vector3Add(p, h)}, color);
}

void DrawSphere(Vector3 centerPos, float radius, Color color) {
  DrawSphereEx(centerPos, radius, 16, 16, color);
}

void DrawSphereEx(Vector3 c, float radius, int rings, int slices, Color color) {
  // Fewer than 1 ring or 3 slices draws nothing.
  if (!batch::GlReady() || rings < 1 || slices < 3) return;
  auto at = [&](int ring, int slice) {
    // Dividing by rings+1 puts ring 0 at the south pole and ring rings+1 at the north pole. With
    // 16 rings there are 17 bands.
    float lat = PI * ring / (rings + 1) - PI / 2;  // −π/2 .. π/2
    // Slice number `slices` lands at 2π, the same meridian as slice 0, which closes the seam.
    float lon = 2 * PI * slice / slices;
    return Vector3{c.x + radius * std::cos(lat) * std::sin(lon), c.y + radius * std::sin(lat),
                   c.z + radius * std::cos(lat) * std::cos(lon)};
  };
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  for (int r = 0; r <= rings; ++r) {
    for (int s = 0; s < slices; ++s) {
      Vector3 a = at(r, s), b = at(r, s + 1), d = at(r + 1, s), e = at(r + 1, s + 1);
      // At r = 0, a and b are both the south pole, so this triangle would be degenerate and is
      // skipped.
      if (r > 0) Tri3(a, b, e, c);
      // At r = rings, d and e are both the north pole, so this triangle is skipped.
      if (r < rings) Tri3(a, e, d, c);
    }
  }
  batch::End();
}

void DrawGrid(int slices, float spacing) {
  if (!batch::GlReady()) return;
  // Integer halving makes odd and even counts alike draw an odd number of lines each way. Both 10
  // and 11 give half = 5, which is 11 lines from -5 to 5.
  int half = slices / 2;
  batch::Begin(Prim::kLines);
  batch::SetTexture(0);
  for (int i = -half; i <= half; ++i) {
    // The centre lines on each axis are darker than the rest.
    batch::Colour(i == 0 ? Color{128, 128, 128, 255} : Color{192, 192, 192, 255});
    Line3({i * spacing, 0, -half * spacing}, {i * spacing, 0, half * spacing});
    Line3({-half * spacing, 0, i * spacing}, {half * spacing, 0, i * spacing});
  }
  batch::End();
}

void DrawPlane(Vector3 c, Vector2 size, Color color) {
  if (!batch::GlReady()) return;
  float x = size.x / 2, z = size.y / 2;
  // A point one unit below the centre makes Tri3 turn both triangles to face +y.
  Vector3 below{c.x, c.y - 1, c.z};
  batch::Begin(Prim::kTriangles);
  batch::SetTexture(0);
  batch::Colour(color);
  Vector3 a{c.x - x, c.y, c.z - z}, b{c.x - x, c.y, c.z + z}, d{c.x + x, c.y, c.z + z},
      e{c.x + x, c.y, c.z - z};
  Tri3(a, b, d, below);
  Tri3(a, d, e, below);
  batch::End();
}

void DrawBoundingBox(BoundingBox box, Color color) {
  if (!batch::GlReady()) return;
  Vector3 lo = box.min, hi = box.max;
  // Bits 0, 1 and 2 of i select the max or min of x, y and z, so i from 0 to 7 covers all eight
  // corners.
  auto v = [&](int i) {
    return Vector3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
  };
  batch::Begin(Prim::kLines);
  batch::SetTexture(0);
  batch::Colour(color);
  for (int i = 0; i < 8; ++i) {
    for (int bit : {1, 2, 4}) {
      // Joining each corner only to neighbours whose bit it lacks draws each of the 12 edges
      // exactly once.
      if (!(i & bit)) Line3(v(i), v(i | bit));
    }
  }
  batch::End();
}

}  // namespace rl
