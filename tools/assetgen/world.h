// Shared internals of the world generator: the flat-shaded static mesh builder over the palette
// texture, and the town layout.
#pragma once

#include <string>
#include <vector>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/vecmath.h"

namespace assetgen {

// Cells of the palette texture (8 × 8 cells of 8 × 8 texels); a face takes one cell's colour.
enum Pal : int {
  kAdobeLight,
  kAdobe,
  kAdobeDark,
  kMudBrick,
  kPlaster,
  kWoodDark,
  kWood,
  kDoorBlue,
  kDoorTeal,
  kWindow,
  kMetal,
  kMetalDark,
  kRust,
  kCanvasRed,
  kCanvasYellow,
  kCanvasBlue,
  kTyre,
  kHub,
  kGlass,
  kLampGlow,
  kPaving,
  kRugRed,
  kRugGold,
  kLeaf,
  kTrunk,
  kDeadWood,
  kBrush,
  kRock,
  kPaintOrange,
  kPaintGreen,
  kPaintSand,
  kLeather,
  kDeck,
  kConcrete,
  kWater,
  kRedLight,
  kSignYellow,
  kBlack,
  kAdobeRose,
  kRoofMud,
  kPaintWhite,
  kScreenGlow,
  kCanvasWhite,
  kRockLight,
  kPadLine,
  kHullPlate,
  kCrop,
  kPalCount,
};

// Builds one static model from flat-shaded faces. Everything added goes through the current frame
// (a turn and an offset), so parts can be authored in their own coordinates.
class Shaper {
 public:
  // The frame of what is added next: turned by `yaw` (radians about +Y), then moved by `off`.
  void Place(Vector3 off, float yaw = 0);
  // The frame of what is added next as a rotation and an offset.
  void Orient(Vector3 off, Quaternion q);
  // A flat polygon (3 or more corners in order); `out` says which side is its front.
  void Face(const std::vector<Vector3>& corners, int cell, Vector3 out, bool glow = false);
  // An axis-aligned box (in the current frame); `top` colours the +y face (-1: same as the rest).
  void Box(Vector3 center, Vector3 size, int cell, int top = -1, bool glow = false);
  // A box whose top is `shrink` metres narrower on every side than its base (adobe walls lean in).
  void Taper(Vector3 base, float width, float height, float length, float shrink, int cell, int top = -1);
  // A prism (cylinder or cone with `sides` flat sides) from `a` (radius ra) to `b` (radius rb).
  void Prism(Vector3 a, Vector3 b, float ra, float rb, int sides, int cell, bool caps = true,
             bool glow = false);
  // A box between two points with the given cross-section (beams, rails, struts).
  void Beam(Vector3 a, Vector3 b, float w, float h, int cell);
  // Vertices so far (both meshes).
  int Vertices() const { return int(body_.positions.size() + glow_.positions.size()); }
  // The model: mesh "body" (palette) and, when anything glows, mesh "glow" (palette, emissive).
  Model Finish() const;

 private:
  Mesh body_, glow_;
  Quaternion rot_{0, 0, 0, 1};
  Vector3 off_{};
};

// The palette texture (RGB, opaque).
Image PaletteImage();

// One placement of a layout: piece name, position (y above the ground) and quarter turns.
struct Placed {
  std::string piece;
  Vector3 at{};
  int turns = 0;
};

// The Ravuvido layout, in file order.
std::vector<Placed> TownLayout();

}  // namespace assetgen
