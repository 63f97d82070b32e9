// The world kit: every piece's model (buildings, walls, floors, furniture, machines, lamps, props,
// vehicles and wheels), its colliders, ladders, lights and vehicle data, and the kit and layout files.
#include "tools/assetgen/world.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "korrin/base/base.h"

namespace assetgen {
namespace {

using json = nlohmann::ordered_json;

// ---- Kit records ----------------------------------------------------------------------------------

struct Box {
  // The centre and full extents of a collider box in piece space. The adobe_house entry, for
  // example, uses centre y 1.6 and size y 3.2, so its box runs from the ground to the 3.2 m wall
  // top.
  Vector3 center{}, size{};
  float yaw = 0;  // radians about +Y
};
// A climbable span between two points, with the direction the climber faces and the point where
// they step off at each end. GenerateWorld writes the six fields in this order. Only the
// adobe_house_tall entry sets one, and it uses width 0.55 in place of the 0.5 default.
struct Ladder {
  Vector3 bottom{}, top{}, facing{}, bottomExit{}, topExit{};
  float width = 0.5f;
};
// A point light in piece space. Every entry in Pieces gives all four values.
struct Lamp {
  Vector3 at{};
  Vector3 color{1.0f, 0.82f, 0.58f};
  float intensity = 1, range = 12;
};

// One kit entry. Pieces fills it with positional braces, so this field order is the order of every
// add call, and reordering the fields breaks them all. shape draws the model into a fresh Shaper.
// name keys the entry in world.json and, together with folder, gives the path
// world/<folder>/<name>.glb.
struct Def {
  std::string name, folder, kind, category;
  std::function<void(Shaper&)> shape;
  std::vector<Box> colliders;
  std::vector<Ladder> ladders = {};
  std::vector<Lamp> lights = {};
  // A null json value marks a piece that is not a vehicle. GenerateWorld writes the vehicle key
  // only when this value is not null.
  json vehicle = nullptr;
};

// Numbers as the files show them: four decimals, no negative zero.
double N(float x) {
  // Rounds to the nearest ten-thousandth in double. std::round returns -0.0 for small negatives
  // such as -0.00004 (round(-0.4) is -0.0), and -0.0 compares equal to 0, so the test hands back a
  // plain +0.0 and no signed zero reaches the files.
  double r = std::round(double(x) * 10000.0) / 10000.0;
  return r == 0 ? 0.0 : r;
}
// A point or size as a three-element array in x, y, z order, each value rounded by N.
json V(Vector3 v) { return json::array({N(v.x), N(v.y), N(v.z)}); }
// A turn of yaw radians about +Y as an [x, y, z, w] quaternion, [0, sin(yaw/2), 0, cos(yaw/2)].
// The rock_large collider's yaw of 0.6 gives [0, 0.2955, 0, 0.9553]. Zero yaw takes the early
// return and writes the exact identity.
json Q(float yaw) {
  if (yaw == 0) return json::array({0.0, 0.0, 0.0, 1.0});
  return json::array({0.0, N(std::sin(yaw / 2)), 0.0, N(std::cos(yaw / 2))});
}
// ordered_json keeps insertion order, so every collider is written as center, size, rotation.
json BoxJson(const Box& b) { return {{"center", V(b.center)}, {"size", V(b.size)}, {"rotation", Q(b.yaw)}}; }

// Deterministic hash noise in [0, 1).
float Hash(int a, int b = 0, int c = 0) {
  // Each argument is scaled by its own odd constant and the results are summed in uint32, where
  // wrap-around is defined, so negative arguments and large products cause no trouble. The
  // xor-shift and multiply steps then mix high bits into the low ones. The same (a, b, c) always
  // gives the same value, so every generated model comes out the same from run to run.
  std::uint32_t h =
      std::uint32_t(a) * 374761393u + std::uint32_t(b) * 668265263u + std::uint32_t(c) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // Only the low 24 bits are kept, so the float division is exact. The largest result, (2^24 - 1)
  // / 2^24, is held exactly by a float, so the value never rounds up to 1.
  return float(h & 0xffffff) / float(0x1000000);
}

// ---- Building parts ---------------------------------------------------------------------------------

// A plank door with a lintel beam, on the wall plane z = `face` (facing +z), centred on x.
void Door(Shaper& s, float x, float face, float w, float h, int cell) {
  // The leaf is centred at h / 2, so it stands on y = 0 and reaches h. Each later layer's centre
  // sits a little further out from face: frame 0.01, leaf 0.03, lintel 0.06, battens 0.075 and
  // knob 0.09. For Door(s, -1.2, 2.47, 1.0, 2.1, ...) the leaf spans x -1.7 to -0.7, the frame is
  // 0.16 wider and 0.08 taller, and the lintel is centred at y 2.22.
  s.Box({x, h / 2, face + 0.03f}, {w, h, 0.08f}, cell);
  s.Box({x, h / 2, face + 0.01f}, {w + 0.16f, h + 0.08f, 0.04f}, kWoodDark);
  s.Box({x, h + 0.12f, face + 0.06f}, {w + 0.5f, 0.16f, 0.14f}, kWoodDark);
  // The knob sits 32 % of the width right of centre, just below mid-height.
  s.Box({x + w * 0.32f, h * 0.48f, face + 0.09f}, {0.05f, 0.05f, 0.05f}, kMetalDark);
  // Two battens cross the leaf at a quarter and three quarters of its height. They are 6 cm
  // narrower than the leaf, so they stay inside its edges.
  for (float k : {0.25f, 0.75f}) s.Box({x, h * k, face + 0.075f}, {w - 0.06f, 0.06f, 0.02f}, kWoodDark);
}

// A deep window: dark glass set in a wooden frame with a lintel and a sill.
void Window(Shaper& s, float x, float y, float face, float w, float h) {
  // The glass, w by h, is centred at (x, y). Over it go a vertical mullion down the middle, a
  // lintel 0.3 wider whose centre is 0.07 above the glass top, and a sill 0.16 wider just below.
  // As in Door, each layer's centre stands further out from face.
  s.Box({x, y, face + 0.01f}, {w, h, 0.04f}, kWindow);
  s.Box({x, y, face + 0.03f}, {0.05f, h, 0.03f}, kWoodDark);
  s.Box({x, y + h / 2 + 0.07f, face + 0.05f}, {w + 0.3f, 0.12f, 0.12f}, kWoodDark);
  s.Box({x, y - h / 2 - 0.04f, face + 0.06f}, {w + 0.16f, 0.07f, 0.14f}, kWood);
}

// The same parts on the other walls: the frame turned so that `face` lies along +x, -x or -z.
void OnWall(Shaper& s, float yaw, const std::function<void()>& add) {
  // Place with a yaw turns the parts that add draws. Place({}) afterwards returns to the unturned
  // frame, so later parts of the piece are not turned as well. Callers pass a face at the wall's
  // half-span in that frame: AdobeHouse uses 2.95 for its 6 m width with PI / 2 and -PI / 2, and
  // 2.47 for its 5 m length with PI.
  s.Place({}, yaw);
  add();
  s.Place({});
}

// An adobe block: leaning walls, a dark plinth, a parapet round a mud roof and roof beams (vigas)
// through the front wall. Origin at the middle of its base.
void AdobeBlock(Shaper& s, Vector3 base, float w, float l, float h, int tone, bool vigas = true) {
  // The walls come first. Over their foot goes a plinth 8 cm wider and 0.35 m tall, and on top a
  // mud roof slab inset 0.15 m on every side, its top just above h.
  s.Taper(base, w, h, l, 0.06f, tone);
  s.Taper(base, w + 0.08f, 0.35f, l + 0.08f, 0.02f, kAdobeDark);
  float y = base.y + h;
  s.Box(base + Vector3{0, h + 0.01f, 0}, {w - 0.3f, 0.04f, l - 0.3f}, kRoofMud);
  // t is the parapet thickness and ph its height. Each parapet box is centred at h + ph / 2, so it
  // stands on the wall top.
  float t = 0.24f, ph = 0.42f;
  // The parapet's second cell always differs from the wall tone: light adobe walls get plaster,
  // and every other tone gets light adobe.
  int cap = tone == kAdobeLight ? kPlaster : kAdobeLight;
  // The front and back parapets span w - 0.12. The side ones are 2 t shorter, so they fit between
  // those two without overlapping. For w = 6, l = 5, the front and back centres are at z = ±2.32
  // with inner faces at ±2.2, and the side centres are at x = ±2.82 with length 4.4, which ends
  // exactly at z = ±2.2.
  s.Box(base + Vector3{0, h + ph / 2, (l - 0.12f) / 2 - t / 2}, {w - 0.12f, ph, t}, tone, cap);
  s.Box(base + Vector3{0, h + ph / 2, -(l - 0.12f) / 2 + t / 2}, {w - 0.12f, ph, t}, tone, cap);
  s.Box(base + Vector3{(w - 0.12f) / 2 - t / 2, h + ph / 2, 0}, {t, ph, l - 0.12f - 2 * t}, tone, cap);
  s.Box(base + Vector3{-(w - 0.12f) / 2 + t / 2, h + ph / 2, 0}, {t, ph, l - 0.12f - 2 * t}, tone, cap);
  if (vigas) {
    // One roof beam per 1.1 m of width, truncated: w = 6 gives 5 beams and w = 7 gives 6. A block
    // narrower than 1.1 m gets none. Centres are spread evenly at -w/2 + (i + 0.5) w / n.
    int n = int(w / 1.1f);
    for (int i = 0; i < n; ++i) {
      float x = base.x - w / 2 + (float(i) + 0.5f) * w / float(n);
      // Each beam is a six-sided prism 0.3 m below the roof line, running from 0.1 m inside the
      // front wall to 0.38 m outside it.
      s.Prism({x, y - 0.3f, base.z + l / 2 - 0.1f}, {x, y - 0.3f, base.z + l / 2 + 0.38f}, 0.08f, 0.08f, 6,
              kWoodDark);
    }
  }
  // A water spout (canale) through the parapet at one side.
  s.Box(base + Vector3{w / 2 + 0.2f, h + 0.05f, -l / 4}, {0.5f, 0.12f, 0.16f}, kWood);
}

// ---- Building pieces -----------------------------------------------------------------------------

void AdobeHouse(Shaper& s, int tone, int door) {
  // A 6 by 5 by 3.2 m block, matching the single collider both of its table entries give it. The
  // front wall lies at z = 2.5, so the door face is set 3 cm inside it at 2.47, and the front
  // window uses the same face.
  AdobeBlock(s, {}, 6, 5, 3.2f, tone);
  Door(s, -1.2f, 2.5f - 0.03f, 1.0f, 2.1f, door);
  Window(s, 1.3f, 1.7f, 2.47f, 0.8f, 0.8f);
  OnWall(s, PI / 2, [&] { Window(s, 0.6f, 1.7f, 2.95f, 0.7f, 0.7f); });
  OnWall(s, -PI / 2, [&] { Window(s, -0.6f, 1.7f, 2.95f, 0.7f, 0.7f); });
  OnWall(s, PI, [&] { Window(s, 0, 1.8f, 2.47f, 0.6f, 0.5f); });
  // A bench-like ledge beside the door and a pot.
  s.Box({1.3f, 0.25f, 2.75f}, {1.6f, 0.5f, 0.45f}, kAdobeDark, kAdobeLight);
  // An eight-sided pot to the left of the door, narrowing from radius 0.22 to 0.16.
  s.Prism({-2.3f, 0, 2.9f}, {-2.3f, 0.55f, 2.9f}, 0.22f, 0.16f, 8, kMudBrick);
}

void AdobeTall(Shaper& s) {
  // A 7 by 6 m ground block, with a 4 by 4 m upper block standing on its roof at y 3.2, shifted
  // toward -x and -z. The table gives one collider for each block; the upper one is centred at 3.2
  // + 1.4 = 4.6.
  AdobeBlock(s, {}, 7, 6, 3.2f, kAdobe);
  AdobeBlock(s, {-1.3f, 3.2f, -0.9f}, 4, 4, 2.8f, kAdobeLight);
  // Ground-floor front parts use 3 - 0.03 for the 6 m length. The upper window's face, 1.07, is
  // the upper block's front (-0.9 + 2) less 0.03.
  Door(s, -1.6f, 3 - 0.03f, 1.0f, 2.1f, kDoorBlue);
  Window(s, 1.0f, 1.7f, 2.97f, 0.8f, 0.8f);
  Window(s, -1.3f, 4.8f, 1.07f, 0.8f, 0.7f);
  OnWall(s, PI / 2, [&] { Window(s, 0, 1.7f, 3.45f, 0.7f, 0.7f); });
  OnWall(s, -PI / 2, [&] { Window(s, 0.5f, 1.7f, 3.45f, 0.7f, 0.7f); });
  // A ladder up the front to the lower roof.
  float x = 2.4f;
  // Two rails run from the ground at z 3.45 to y 3.9 at z 3.08. The ladder leans 0.37 m back
  // toward the wall over its 3.9 m rise and ends above the 3.2 m roof.
  for (float dx : {-0.25f, 0.25f}) s.Beam({x + dx, 0, 3.45f}, {x + dx, 3.9f, 3.08f}, 0.07f, 0.07f, kWood);
  // Twelve rungs 0.3 m apart, from 0.3 m to 3.6 m. t is each rung's fraction of the rail height,
  // and the same t moves z back along the lean so every rung lands on the rails. Rung 6, for
  // example, has t = 1.8 / 3.9 = 0.4615, so z = 3.45 - 0.1708 = 3.2792.
  for (int i = 1; i <= 12; ++i) {
    float t = float(i) * 0.3f / 3.9f;
    s.Beam({x - 0.27f, 3.9f * t, 3.45f - 0.37f * t}, {x + 0.27f, 3.9f * t, 3.45f - 0.37f * t}, 0.045f, 0.045f,
           kWoodDark);
  }
}

void AdobeShop(Shaper& s) {
  // A rose 6 by 5 by 3.4 m block, with a wide central door and a window on either side, all on the
  // 2.47 front face.
  AdobeBlock(s, {}, 6, 5, 3.4f, kAdobeRose);
  Door(s, 0, 2.47f, 1.4f, 2.2f, kWood);
  Window(s, -1.9f, 1.6f, 2.47f, 0.9f, 0.9f);
  Window(s, 1.9f, 1.6f, 2.47f, 0.9f, 0.9f);
  // Awning on poles over the front.
  for (float x : {-2.8f, 2.8f}) s.Beam({x, 0, 4.2f}, {x, 2.6f, 4.2f}, 0.1f, 0.1f, kWood);
  // Six 1 m strips from x -3 to 3, sloping from y 2.95 at the wall (z 2.5) down to 2.55 at z 4.35,
  // just past the poles at 4.2. Even strips are red and odd ones white.
  for (int i = 0; i < 6; ++i) {
    float x0 = -3 + float(i), x1 = x0 + 1;
    // Each strip is drawn twice, with opposite third arguments, one tilted up and forward and one
    // down and back. This way the awning shows from above and from beneath.
    s.Face({{x0, 2.95f, 2.5f}, {x1, 2.95f, 2.5f}, {x1, 2.55f, 4.35f}, {x0, 2.55f, 4.35f}},
           i % 2 ? kCanvasWhite : kCanvasRed, {0, 1, 0.2f});
    s.Face({{x0, 2.95f, 2.5f}, {x1, 2.95f, 2.5f}, {x1, 2.55f, 4.35f}, {x0, 2.55f, 4.35f}},
           i % 2 ? kCanvasWhite : kCanvasRed, {0, -1, -0.2f});
  }
  s.Box({0, 3.0f, 2.62f}, {2.4f, 0.5f, 0.08f}, kSignYellow);
  // Goods by the door.
  s.Box({-2.2f, 0.3f, 3.0f}, {0.6f, 0.6f, 0.6f}, kWood);
  s.Box({-2.1f, 0.8f, 3.0f}, {0.4f, 0.4f, 0.4f}, kWoodDark);
  s.Prism({2.2f, 0, 3.1f}, {2.2f, 0.7f, 3.1f}, 0.25f, 0.2f, 8, kMudBrick);
}

// A 10 by 7 by 4.2 m block with no roof beams. Its front wall is at z 3.5, so the windows use face
// 3.47 and the entrance frame stands proud of the wall at 3.55.
void ExchangeHall(Shaper& s) {
  AdobeBlock(s, {}, 10, 7, 4.2f, kAdobeLight, false);
  // A stepped entrance frame and a small dome on the roof.
  s.Box({0, 2.4f, 3.55f}, {3.6f, 4.8f, 0.3f}, kPlaster);
  s.Box({0, 1.3f, 3.72f}, {2.0f, 2.6f, 0.06f}, kWindow);
  s.Box({0, 4.95f, 3.6f}, {2.6f, 0.5f, 0.3f}, kPlaster);
  s.Box({0, 4.3f, 3.75f}, {2.2f, 0.45f, 0.06f}, kSignYellow);
  for (float x : {-3.5f, -2.2f, 2.2f, 3.5f}) Window(s, x, 2.2f, 3.47f, 0.7f, 1.2f);
  // Three stacked twelve-sided prisms make the dome, each starting where the last ends. A drum of
  // radius 1.6 runs from the 4.2 m roof to 5.0, a taper narrows to radius 0.9 at 5.9, and a cone
  // closes to radius 0 at 6.3.
  s.Prism({2.5f, 4.2f, -1}, {2.5f, 5.0f, -1}, 1.6f, 1.6f, 12, kPlaster);
  s.Prism({2.5f, 5.0f, -1}, {2.5f, 5.9f, -1}, 1.6f, 0.9f, 12, kPlaster);
  s.Prism({2.5f, 5.9f, -1}, {2.5f, 6.3f, -1}, 0.9f, 0.0f, 12, kPlaster);
}

void PadsOffice(Shaper& s) {
  // The arrivals office: a long plastered block with a shaded front and big windows.
  AdobeBlock(s, {}, 9, 6, 3.6f, kPlaster, false);
  // The block's 6 m length puts its front at z 3, so the door and windows use face 2.97.
  Door(s, 0, 2.97f, 1.6f, 2.3f, kMetalDark);
  for (float x : {-3.0f, -1.7f, 1.7f, 3.0f}) Window(s, x, 1.7f, 2.97f, 0.9f, 1.3f);
  // A blue canopy at y 3.0 reaches from z 2.9 to 5.1 on three poles at z 5. The table's two lights
  // sit under it at y 2.8, z 4.4.
  s.Box({0, 3.0f, 4.0f}, {9.4f, 0.12f, 2.2f}, kCanvasBlue);
  for (float x : {-4.4f, 0.0f, 4.4f}) s.Beam({x, 0, 5.0f}, {x, 3.0f, 5.0f}, 0.12f, 0.12f, kMetalDark);
  s.Box({0, 4.2f, 2.9f}, {4.0f, 0.8f, 0.12f}, kCanvasBlue);
  s.Box({0, 4.2f, 2.97f}, {3.4f, 0.3f, 0.04f}, kPaintWhite);
  // Antenna mast on the roof.
  s.Beam({3.6f, 3.6f, -2}, {3.6f, 7.0f, -2}, 0.08f, 0.08f, kMetal);
  // A small beacon box on the mast top at 7.05, passed the same trailing -1, true as the file's
  // other glow cells.
  s.Box({3.6f, 7.05f, -2}, {0.15f, 0.15f, 0.15f}, kRedLight, -1, true);
}

void Hangar(Shaper& s) {
  // A corrugated shed, open at the front.
  float w = 10, l = 8, h = 4.5f;
  // The back wall is eleven 0.5 m wide panels centred at 1 m steps from x -5 to 5, alternating
  // metal and rust.
  for (int i = 0; i <= 10; ++i) {
    float x = -w / 2 + float(i);
    s.Box({x, h / 2, -l / 2}, {0.5f, h, 0.12f}, i % 2 ? kMetal : kRust);
  }
  // The side walls run the full 8 m length at x = ±5, and the +z front is left open.
  for (float x : {-w / 2, w / 2}) s.Box({x, h / 2, 0}, {0.12f, h, l}, kMetal);
  // The roof is eight 1 m strips at h + 0.5, each overhanging the walls by 0.3 m on both sides,
  // facing up and alternating metal and rust.
  for (int i = 0; i < 8; ++i) {
    float z0 = -l / 2 + float(i), z1 = z0 + 1;
    float y0 = h + 0.5f;
    s.Face({{-w / 2 - 0.3f, y0, z0}, {w / 2 + 0.3f, y0, z0}, {w / 2 + 0.3f, y0, z1}, {-w / 2 - 0.3f, y0, z1}},
           i % 2 ? kMetal : kRust, {0, 1, 0});
  }
  // A dark fascia and two thick posts carry the open front edge at z 4.
  s.Box({0, h + 0.25f, l / 2}, {w + 0.6f, 0.5f, 0.15f}, kMetalDark);
  for (float x : {-w / 2, w / 2}) s.Beam({x, 0, l / 2}, {x, h + 0.5f, l / 2}, 0.25f, 0.25f, kMetalDark);
  // Roof slab seen from below.
  s.Face({{-w / 2 - 0.3f, h + 0.45f, -l / 2},
          {w / 2 + 0.3f, h + 0.45f, -l / 2},
          {w / 2 + 0.3f, h + 0.45f, l / 2},
          {-w / 2 - 0.3f, h + 0.45f, l / 2}},
         kMetalDark, {0, -1, 0});
  // A workbench and drums inside.
  s.Box({-2, 0.45f, -3.3f}, {3, 0.9f, 0.8f}, kWood, kWoodDark);
  // Two upright ten-sided drums of radius 0.3, 0.9 m tall, beside the bench.
  for (float x : {3.0f, 3.7f}) s.Prism({x, 0, -3.2f}, {x, 0.9f, -3.2f}, 0.3f, 0.3f, 10, kCanvasBlue);
}

void DomeWall(Shaper& s) {
  // An 8 m stretch of the town wall: mud brick with courses, buttresses and crenellations.
  float h = 4.6f;
  // A mud-brick core 8.02 m long, 4.6 m tall and 1.2 m deep. The 0.12 passed here is reused by the
  // course bands below.
  s.Taper({0, 0, 0}, 8.02f, h, 1.2f, 0.12f, kMudBrick, kAdobe);
  // Five bands at 0.75 m steps, from 0.75 to 3.75 m. k scales that 0.12 by y / h, so each band
  // narrows on both sides as it rises. At y 3.0, k is 0.0783 and the band is 1.083 m deep instead
  // of 1.24.
  for (int i = 1; i < 6; ++i) {
    float y = float(i) * 0.75f;
    float k = 0.12f * y / h;
    s.Box({0, y, 0}, {8.04f - 2 * k, 0.06f, 1.24f - 2 * k}, kAdobeDark);
  }
  // Buttresses at x = ±3.4, 0.3 m taller than the wall and deeper than it.
  for (float x : {-3.4f, 3.4f}) s.Taper({x, 0, 0}, 1.0f, h + 0.3f, 1.8f, 0.18f, kAdobe, kAdobeLight);
  // Five merlons 0.8 m wide, centred at -3.2, -1.6, 0, 1.6 and 3.2, each rising from the wall top
  // to 5.2 m.
  for (int i = 0; i < 5; ++i) {
    float x = -3.2f + float(i) * 1.6f;
    s.Box({x, h + 0.3f, 0}, {0.8f, 0.6f, 0.9f}, kMudBrick, kAdobe);
  }
}

void DomeGate(Shaper& s) {
  // Two towers and a lintel over a 10 m opening.
  for (float x : {-6.5f, 6.5f}) {
    // Each tower is 3 m square and 7 m tall, so the inner faces stand at x = ±5 and leave the 10 m
    // opening between them. Three merlons run along each top, at x - 1, x and x + 1.
    s.Taper({x, 0, 0}, 3.0f, 7.0f, 3.0f, 0.25f, kAdobe, kAdobeLight);
    for (int i = 0; i < 3; ++i)
      s.Box({x - 1.0f + float(i), 7.2f, 0}, {0.6f, 0.5f, 2.6f}, kAdobe, kAdobeLight);
    // The window face, 1.4, sits 0.1 m inside the tower's 1.5 m half-depth.
    Window(s, x, 4.6f, 1.4f, 0.5f, 0.9f);
    s.Box({x, 3.3f, 1.52f}, {1.4f, 0.16f, 0.2f}, kWoodDark);
  }
  // The lintel is 10.4 m long, reaching 0.2 m into each tower, and spans y 5.2 to 6.8 above the
  // opening, matching its collider.
  s.Box({0, 6.0f, 0}, {10.4f, 1.6f, 1.6f}, kMudBrick, kAdobe);
  // Seven beam ends at 1.5 m steps, from x -4.5 to 4.5, just under the lintel at y 5.2. They run
  // from its front face at z 0.8 out to 1.3.
  for (int i = 0; i < 7; ++i)
    s.Prism({-4.5f + float(i) * 1.5f, 5.2f, 0.8f}, {-4.5f + float(i) * 1.5f, 5.2f, 1.3f}, 0.09f, 0.09f, 6,
            kWoodDark);
  s.Box({0, 6.1f, 0.85f}, {3.0f, 0.6f, 0.08f}, kSignYellow);
}

void HullWall(Shaper& s, bool door) {
  // An 8 m stretch of the grounded hull: plates on ribs, a rail of portholes.
  float h = 10;
  // With a door, two 2.5 m plates centred at x = ±2.75 cover 1.5 to 4 m on each side, and a 5.6 m
  // plate covers 4.4 to 10 m above. This leaves an opening 3 m wide and 4.4 m high, and the
  // hull_wall_door colliders copy these three plates.
  if (door) {
    s.Box({-2.75f, 2.2f, 0}, {2.5f, 4.4f, 0.4f}, kHullPlate);
    s.Box({2.75f, 2.2f, 0}, {2.5f, 4.4f, 0.4f}, kHullPlate);
    s.Box({0, 7.2f, 0}, {8.0f, 5.6f, 0.4f}, kHullPlate);
    s.Box({0, 4.5f, 0.25f}, {3.4f, 0.25f, 0.2f}, kSignYellow);
    // Yellow jambs stand at x = ±1.6, on the plate edges, under a yellow bar at 4.5 m over the
    // opening.
    for (float x : {-1.6f, 1.6f}) s.Box({x, 2.2f, 0.22f}, {0.2f, 4.4f, 0.14f}, kSignYellow);
  } else {
    s.Box({0, h / 2, 0}, {8.0f, h, 0.4f}, kHullPlate);
  }
  // Three horizontal rails at 1.2, 4.6 and 8.6 m, 8.02 m long and a little deeper than the 0.4 m
  // plates.
  for (float y : {1.2f, 4.6f, 8.6f}) s.Box({0, y, 0}, {8.02f, 0.12f, 0.46f}, kMetalDark);
  // Ribs stand at both ends and in the middle. The door version skips the middle one, which would
  // stand in the opening.
  for (float x : {-4.0f, 0.0f, 4.0f}) {
    if (door && x == 0) continue;
    s.Box({x, h / 2, 0}, {0.45f, h, 0.6f}, kRust);
  }
  // Two portholes, each drawn on both faces of the plate, with side picking +z or -z. The dark rim
  // runs from the plate surface at 0.2 out to 0.26, and the glass is a 1 cm disc of smaller radius
  // on top of it.
  for (float x : {-2.0f, 2.0f}) {
    for (float side : {1.0f, -1.0f}) {
      s.Prism({x, 6.3f, side * 0.2f}, {x, 6.3f, side * 0.26f}, 0.42f, 0.42f, 10, kMetalDark);
      s.Prism({x, 6.3f, side * 0.26f}, {x, 6.3f, side * 0.27f}, 0.3f, 0.3f, 10, kGlass);
    }
  }
}

// The plate spans 10.0 to 10.3 m, so it rests on the 10 m top of HullWall. The girders under it
// span 9.5 to 10.0 m.
void HullRoof(Shaper& s) {
  // A roof plate at 10 m on two girders, seen from below as well.
  s.Box({0, 10.15f, 0}, {8.0f, 0.3f, 8.0f}, kHullPlate, kRust);
  for (float z : {-2.0f, 2.0f}) s.Box({0, 9.75f, z}, {8.0f, 0.5f, 0.3f}, kMetalDark);
}

void Floor(Shaper& s, float w, float l, int cell, int line, bool plates) {
  // Top at 0.05 m, 0.5 m deep so no gap shows where the drawn ground sinks.
  s.Box({0, -0.2f, 0}, {w, 0.5f, l}, cell);
  // Plate seams come every 2 m, starting at -w/2 + 2, for as long as x stays below w/2 - 0.1, so
  // the edges get none; w = 8 gives x = -2, 0 and 2. Each seam is a 6 cm strip at y 0.052, 2 mm
  // above the slab top.
  if (plates) {
    for (float x = -w / 2 + 2; x < w / 2 - 0.1f; x += 2)
      s.Face({{x - 0.03f, 0.052f, -l / 2},
              {x + 0.03f, 0.052f, -l / 2},
              {x + 0.03f, 0.052f, l / 2},
              {x - 0.03f, 0.052f, l / 2}},
             line, {0, 1, 0});
  }
}

void PadFloor(Shaper& s) {
  // The same 0.5 m deep slab as Floor, 11 by 8 m, with its top at 0.05.
  s.Box({0, -0.2f, 0}, {11, 0.5f, 8}, kConcrete);
  // Expansion joints and a painted edge line.
  for (float x : {-5.5f, 0.0f})
    s.Face({{x, 0.052f, -4}, {x + 0.06f, 0.052f, -4}, {x + 0.06f, 0.052f, 4}, {x, 0.052f, 4}}, kMetal,
           {0, 1, 0});
  // The painted edge runs along the -z end and is 6 cm wide.
  s.Face({{-5.5f, 0.052f, -4}, {5.5f, 0.052f, -4}, {5.5f, 0.052f, -3.94f}, {-5.5f, 0.052f, -3.94f}}, kMetal,
         {0, 1, 0});
}

void ParkingPad(Shaper& s) {
  // A 0.1 m slab centred on y 0, so its top is at 0.05 and the lines at 0.052 sit just above it.
  s.Box({0, 0.0f, 0}, {8, 0.1f, 8}, kConcrete);
  // Three lines run across the bay and one along its +x side, with two low wheel stops near -x.
  for (float z : {-3.9f, -0.05f, 3.8f})
    s.Face({{-3.6f, 0.052f, z}, {3.6f, 0.052f, z}, {3.6f, 0.052f, z + 0.12f}, {-3.6f, 0.052f, z + 0.12f}},
           kPadLine, {0, 1, 0});
  s.Face({{3.5f, 0.052f, -3.9f}, {3.62f, 0.052f, -3.9f}, {3.62f, 0.052f, 3.9f}, {3.5f, 0.052f, 3.9f}},
         kPadLine, {0, 1, 0});
  for (float z : {-2.0f, 2.0f}) s.Box({-3.4f, 0.15f, z}, {0.3f, 0.2f, 1.4f}, kPadLine);
}

void LandingRing(Shaper& s) {
  // Painted landing circle on the pad floor.
  for (int i = 0; i < 24; ++i) {
    // Each of the 24 segments covers 15 degrees. sin feeds x and cos feeds z, so segment 0 starts
    // on +z.
    float a0 = 2 * PI * float(i) / 24, a1 = 2 * PI * float(i + 1) / 24;
    // This loop runs once, for the single ring radius 5.2; the outer edge r1 lies 0.3 m further
    // out.
    for (float r : {5.2f}) {
      float r1 = r + 0.3f;
      // Segments alternate between pad line and white at y 0.055, above both the pad floor top
      // (0.05) and its joint lines (0.052).
      s.Face({{r * std::sin(a0), 0.055f, r * std::cos(a0)},
              {r1 * std::sin(a0), 0.055f, r1 * std::cos(a0)},
              {r1 * std::sin(a1), 0.055f, r1 * std::cos(a1)},
              {r * std::sin(a1), 0.055f, r * std::cos(a1)}},
             i % 2 ? kPadLine : kPaintWhite, {0, 1, 0});
    }
  }
  // A 4 m cross at the centre. The second arm is 1 mm higher again, so it covers the first where
  // they meet.
  s.Face({{-0.2f, 0.055f, -2}, {0.2f, 0.055f, -2}, {0.2f, 0.055f, 2}, {-0.2f, 0.055f, 2}}, kPadLine,
         {0, 1, 0});
  s.Face({{-2, 0.056f, -0.2f}, {2, 0.056f, -0.2f}, {2, 0.056f, 0.2f}, {-2, 0.056f, 0.2f}}, kPadLine,
         {0, 1, 0});
}

void Drifter(Shaper& s) {
  // The landed drifter: a long hull on four legs, cockpit forward (+z), engines aft, a ramp down.
  float y = 3.4f;
  // The hull axis is at y 3.4. A ten-sided body of radius 2.6 runs from z -9 to 7, a nose tapers
  // to 0.9 at 10.5 while rising 0.3, and a dark stern cap reaches back to -10.2. The hull
  // collider, centred at z -0.5 and 19 m long, spans -10 to 9.
  s.Prism({0, y, -9}, {0, y, 7}, 2.6f, 2.6f, 10, kPaintSand, false);
  s.Prism({0, y, 7}, {0, y + 0.3f, 10.5f}, 2.6f, 0.9f, 10, kPaintSand, false);
  s.Prism({0, y, -9}, {0, y, -10.2f}, 2.6f, 2.0f, 10, kMetalDark);
  s.Box({0, y + 1.2f, 8.6f}, {2.2f, 0.9f, 1.6f}, kGlass);
  s.Box({0, y + 2.7f, -2}, {1.4f, 0.6f, 8}, kPaintOrange);
  // Each side gets an engine pod at x = ±3.4 from z -9.8 to -4, a flared nozzle behind it, a strut
  // back to the hull at 0.6 of that x, and a wing plate.
  for (float x : {-3.4f, 3.4f}) {
    s.Prism({x, y - 0.4f, -9.8f}, {x, y - 0.4f, -4}, 1.1f, 1.1f, 8, kMetal);
    s.Prism({x, y - 0.4f, -10.4f}, {x, y - 0.4f, -9.8f}, 0.8f, 1.1f, 8, kMetalDark);
    s.Beam({x * 0.6f, y - 0.2f, -6}, {x, y - 0.4f, -6}, 0.5f, 0.4f, kMetalDark);
    s.Box({x * 0.9f, y + 0.4f, 0}, {3.2f, 0.25f, 5}, kPaintSand);
  }
  // Four legs run from under the hull at x ±1.6, y 1.9, splaying out to feet at x ±2.6 on the
  // ground, at z -6 and 5.
  for (float x : {-2.0f, 2.0f}) {
    for (float z : {-6.0f, 5.0f}) {
      s.Beam({x * 0.8f, y - 1.5f, z}, {x * 1.3f, 0.25f, z}, 0.3f, 0.3f, kMetalDark);
      s.Prism({x * 1.3f, 0.06f, z}, {x * 1.3f, 0.3f, z}, 0.6f, 0.5f, 8, kMetal);
    }
  }
  // A tail fin, a row of ports along each flank, a mast and the engines' glow.
  s.Face({{0, y + 2.5f, -3}, {0, y + 2.5f, -8.8f}, {0, y + 4.6f, -9.6f}, {0, y + 4.6f, -7.2f}}, kPaintOrange,
         {1, 0, 0});
  // The fin is drawn again facing -x, so it shows from both sides.
  s.Face({{0, y + 2.5f, -3}, {0, y + 2.5f, -8.8f}, {0, y + 4.6f, -9.6f}, {0, y + 4.6f, -7.2f}}, kPaintOrange,
         {-1, 0, 0});
  // Seven ports per flank at 2 m steps from z -6 to 6, set at x ±2.47, just inside the 2.6 hull
  // radius, so they break its surface. Below them runs a long rail on each side.
  for (float side : {1.0f, -1.0f}) {
    for (int i = 0; i < 7; ++i)
      s.Box({side * 2.47f, y + 0.9f, -6 + 2.0f * float(i)}, {0.12f, 0.45f, 0.6f}, kWindow);
    s.Box({side * 2.3f, y - 0.6f, 1}, {0.3f, 0.12f, 13}, kMetalDark);
  }
  // A thin mast standing on the top rail.
  s.Beam({0.6f, y + 3.0f, 3}, {0.6f, y + 4.4f, 3}, 0.05f, 0.05f, kMetal);
  // Glow discs sit just behind each nozzle, from z -10.45 to -10.5.
  for (float x : {-3.4f, 3.4f})
    s.Prism({x, y - 0.4f, -10.45f}, {x, y - 0.4f, -10.5f}, 0.7f, 0.7f, 8, kLampGlow, true, true);
  // Ramp down from the belly, aft.
  s.Face({{-1.2f, y - 2.4f, -5}, {1.2f, y - 2.4f, -5}, {1.2f, 0.06f, -9}, {-1.2f, 0.06f, -9}}, kMetal,
         {0, 1, 0});
  // The ramp's underside. The ramp runs from the belly at y 1.0, z -5, down to the ground at z -9.
  s.Face({{-1.2f, y - 2.4f, -5}, {1.2f, y - 2.4f, -5}, {1.2f, 0.06f, -9}, {-1.2f, 0.06f, -9}}, kMetalDark,
         {0, -1, 0});
  s.Box({0, y - 2.45f, -4.5f}, {2.6f, 0.4f, 1.2f}, kMetalDark);
  // A glowing hatch over the ramp's top. The table's light sits just aft of it at (0, 1.4, -4.5).
  s.Box({0, y - 1.2f, -4.2f}, {2.4f, 2.2f, 0.2f}, kLampGlow, -1, true);
  // Nose lights on either side at z 10, red on +x and screen glow on -x.
  for (float x : {-2.4f, 2.4f})
    s.Box({x, y + 0.2f, 10.0f}, {0.25f, 0.25f, 0.1f}, x > 0 ? kRedLight : kScreenGlow, -1, true);
}

void Container(Shaper& s, int cell) {
  float w = 6, h = 2.6f, d = 2.44f;
  // A 6 by 2.6 by 2.44 m box standing on the ground, matching its collider.
  s.Box({0, h / 2, 0}, {w, h, d}, cell);
  // Fourteen ribs on each long face, from x -2.7 to 2.7 in steps of 5.4 / 13, about 0.415 m. Rust
  // containers get orange ribs; all others get dark metal.
  for (int i = 0; i < 14; ++i) {
    float x = -w / 2 + 0.3f + float(i) * (w - 0.6f) / 13;
    for (float z : {d / 2, -d / 2})
      s.Box({x, h / 2, z}, {0.08f, h - 0.2f, 0.06f}, cell == kRust ? kPaintOrange : kMetalDark);
  }
  // The doors are at the -x end: a dark panel just inside the box's width, with two bars 4 cm
  // proud of it.
  s.Box({-w / 2, h / 2, 0}, {0.06f, h, d - 0.1f}, kMetalDark);
  for (float z : {-0.3f, 0.3f}) s.Box({-w / 2 - 0.04f, h / 2, z}, {0.04f, h - 0.3f, 0.05f}, kMetal);
}

void FuelTank(Shaper& s) {
  // A horizontal twelve-sided shell along x, of radius 1.4 about y 1.7, so it clears the ground by
  // 0.3 m and rests on the two saddles.
  s.Prism({-3, 1.7f, 0}, {3, 1.7f, 0}, 1.4f, 1.4f, 12, kPaintWhite);
  // The end caps narrow from 1.4 to 0.9 over 0.3 m. The sign of x picks +0.3 or -0.3, so each cap
  // points outward.
  for (float x : {-3.1f, 3.1f})
    s.Prism({x, 1.7f, 0}, {x + (x > 0 ? 0.3f : -0.3f), 1.7f, 0}, 1.4f, 0.9f, 12, kPaintWhite);
  for (float x : {-2.0f, 2.0f}) s.Box({x, 0.4f, 0}, {0.4f, 0.8f, 2.4f}, kMetalDark);
  // A red band 6.04 m long and 2.82 m deep, just larger than the 2.8 m shell, so it shows around
  // it.
  s.Box({0, 1.7f, 0}, {6.04f, 0.5f, 2.82f}, kCanvasRed);
  s.Prism({1.5f, 3.0f, 0}, {1.5f, 3.4f, 0}, 0.3f, 0.3f, 8, kMetal);
  s.Beam({-1, 3.0f, 0.4f}, {-1, 0.9f, 1.8f}, 0.12f, 0.12f, kMetalDark);
}

void WaterTank(Shaper& s) {
  // Four legs rise from the corners at ±0.9, leaning inward to 80 % of that at the 2.6 m top,
  // where the tank begins.
  for (float x : {-0.9f, 0.9f}) {
    for (float z : {-0.9f, 0.9f}) s.Beam({x, 0, z}, {x * 0.8f, 2.6f, z * 0.8f}, 0.14f, 0.14f, kWoodDark);
  }
  // The tank body runs from 2.6 to 4.4 m at radius 1.2. A conical roof overhangs to 1.25 and
  // closes to 0.2 at 4.9.
  s.Prism({0, 2.6f, 0}, {0, 4.4f, 0}, 1.2f, 1.2f, 12, kRust);
  s.Prism({0, 4.4f, 0}, {0, 4.9f, 0}, 1.25f, 0.2f, 12, kMetalDark);
}

void Tent(Shaper& s) {
  // The ridge runs along x at height h over the centre line, and the sloping sides come down to z
  // = ±l/2 at y 0.05.
  float w = 4, l = 3, h = 2.3f;
  // Each slope is drawn twice: white facing outward, and yellow with the same vertices and the
  // third argument negated, so the inside shows a different colour.
  s.Face({{-w / 2, 0.05f, l / 2}, {w / 2, 0.05f, l / 2}, {w / 2, h, 0}, {-w / 2, h, 0}}, kCanvasWhite,
         {0, 0.5f, 1});
  s.Face({{-w / 2, 0.05f, -l / 2}, {-w / 2, h, 0}, {w / 2, h, 0}, {w / 2, 0.05f, -l / 2}}, kCanvasWhite,
         {0, 0.5f, -1});
  // The two triangular ends are drawn once each, facing out along -x and +x.
  s.Face({{-w / 2, 0.05f, -l / 2}, {-w / 2, 0.05f, l / 2}, {-w / 2, h, 0}}, kCanvasYellow, {-1, 0, 0});
  s.Face({{w / 2, 0.05f, -l / 2}, {w / 2, h, 0}, {w / 2, 0.05f, l / 2}}, kCanvasYellow, {1, 0, 0});
  s.Face({{-w / 2, 0.05f, l / 2}, {w / 2, 0.05f, l / 2}, {w / 2, h, 0}, {-w / 2, h, 0}}, kCanvasYellow,
         {0, -0.5f, -1});
  s.Face({{-w / 2, 0.05f, -l / 2}, {-w / 2, h, 0}, {w / 2, h, 0}, {w / 2, 0.05f, -l / 2}}, kCanvasYellow,
         {0, -0.5f, 1});
  // The poles stand 0.1 m beyond each end and rise 0.2 above the ridge. The ridge pole runs
  // between them just above it.
  for (float x : {-w / 2 - 0.1f, w / 2 + 0.1f}) s.Beam({x, 0, 0}, {x, h + 0.2f, 0}, 0.07f, 0.07f, kWood);
  s.Beam({-w / 2 - 0.1f, h + 0.05f, 0}, {w / 2 + 0.1f, h + 0.05f, 0}, 0.06f, 0.06f, kWood);
}

void CropBed(Shaper& s) {
  // A raised bed of soil with two rows of leafy crops.
  s.Box({0, 0.15f, 0}, {4.0f, 0.3f, 1.2f}, kWoodDark, kRoofMud);
  for (int i = 0; i < 8; ++i) {
    for (float z : {-0.3f, 0.3f}) {
      // Eight plants per row at 0.5 m steps, from x -1.75 to 1.75, in rows at z ±0.3. Heights run
      // from 0.25 to 0.4 m, and Hash is fed the plant index and the row (z times ten), so the two
      // rows differ. Every third plant, starting with the first, gets the leaf cell.
      float x = -1.75f + float(i) * 0.5f, h = 0.25f + 0.15f * Hash(i, int(z * 10));
      s.Prism({x, 0.3f, z}, {x, 0.3f + h, z}, 0.16f, 0.05f, 5, i % 3 ? kCrop : kLeaf);
    }
  }
}

void Fence(Shaper& s) {
  // A 4 m stretch of post-and-rail fence with slats.
  for (float x : {-2.0f, 0.0f, 2.0f}) s.Box({x, 0.65f, 0}, {0.14f, 1.3f, 0.14f}, kWoodDark);
  // Two rails at 0.45 and 1.05 m run the whole 4 m.
  for (float y : {0.45f, 1.05f}) s.Box({0, y, 0}, {4.0f, 0.1f, 0.06f}, kWood);
  // Fourteen slats at 0.285 m steps, from x -1.85 to about 1.855, set just in front of the rails
  // at z 0.05. Each is centred at top / 2, so it stands on the ground, with a height of 1.1 to 1.2
  // m taken from Hash. Every third slat is dead wood.
  for (int i = 0; i < 14; ++i) {
    float x = -1.85f + float(i) * 0.285f;
    float top = 1.1f + 0.1f * Hash(i, 7);
    s.Box({x, top / 2, 0.05f}, {0.16f, top, 0.03f}, i % 3 ? kWood : kDeadWood);
  }
}

void LowWall(Shaper& s) {
  // A tapered wall 4 by 1.2 by 0.5 m. The cap box spans 1.2 to 1.3 m, which is also the height of
  // the collider.
  s.Taper({}, 4.0f, 1.2f, 0.5f, 0.05f, kAdobe, kAdobeLight);
  s.Box({0, 1.25f, 0}, {4.0f, 0.1f, 0.5f}, kAdobeLight);
}

void LampPost(Shaper& s) {
  // A base, then a thin pole up to 3.6 m and an arm reaching 0.6 m along +z at 3.5. The lantern
  // hangs from the arm: a glowing box from 3.08 to 3.42, a four-sided cap up to 3.62 and a tray
  // beneath. The table's light is at (0, 3.2, 0.6), inside the lantern.
  s.Prism({0, 0, 0}, {0, 0.5f, 0}, 0.22f, 0.16f, 8, kMetalDark);
  s.Prism({0, 0.5f, 0}, {0, 3.6f, 0}, 0.07f, 0.06f, 8, kMetalDark);
  s.Beam({0, 3.5f, 0}, {0, 3.5f, 0.6f}, 0.06f, 0.06f, kMetalDark);
  s.Box({0, 3.25f, 0.6f}, {0.26f, 0.34f, 0.26f}, kLampGlow, -1, true);
  s.Prism({0, 3.42f, 0.6f}, {0, 3.62f, 0.6f}, 0.24f, 0.02f, 4, kMetalDark);
  s.Box({0, 3.07f, 0.6f}, {0.3f, 0.04f, 0.3f}, kMetalDark);
}

void WallLamp(Shaper& s) {
  // The origin is on the wall. The back plate runs from it out to 0.16 m along +z, the glowing
  // shade out to 0.32, and the table's light sits at 0.4, just in front.
  s.Box({0, 0, 0.08f}, {0.2f, 0.3f, 0.16f}, kMetalDark);
  s.Box({0, -0.05f, 0.22f}, {0.22f, 0.26f, 0.2f}, kLampGlow, -1, true);
}

// ---- Furniture and things to use ------------------------------------------------------------------

void StoneBench(Shaper& s) {
  // A seat slab from 0.3 to 0.4 m on two blocks; the collider covers the same 0.4 m height.
  s.Box({0, 0.35f, -0.1f}, {1.8f, 0.1f, 0.5f}, kPaving, kPlaster);
  for (float x : {-0.7f, 0.7f}) s.Box({x, 0.15f, -0.1f}, {0.3f, 0.3f, 0.42f}, kPaving);
}

void WaitingBench(Shaper& s) {
  // The seat is at 0.41 m, with a backrest behind it at z -0.36. Each side has a frame under the
  // seat and a post up the back.
  s.Box({0, 0.41f, -0.1f}, {1.8f, 0.05f, 0.46f}, kCanvasBlue);
  s.Box({0, 0.75f, -0.36f}, {1.8f, 0.5f, 0.05f}, kCanvasBlue);
  for (float x : {-0.8f, 0.8f}) {
    s.Box({x, 0.2f, -0.1f}, {0.06f, 0.4f, 0.4f}, kMetalDark);
    s.Beam({x, 0.41f, -0.34f}, {x, 1.0f, -0.4f}, 0.05f, 0.05f, kMetalDark);
  }
}

void Stool(Shaper& s) {
  // A ten-sided seat from 0.36 to 0.41 m on three legs at 120 degrees. Each leg runs from radius
  // 0.1 under the seat to 0.2 on the ground, so the legs splay outward.
  s.Prism({0, 0.36f, -0.02f}, {0, 0.41f, -0.02f}, 0.2f, 0.2f, 10, kWood);
  for (int i = 0; i < 3; ++i) {
    float a = 2 * PI * float(i) / 3;
    s.Beam({0.1f * std::sin(a), 0.36f, -0.02f + 0.1f * std::cos(a)},
           {0.2f * std::sin(a), 0, -0.02f + 0.2f * std::cos(a)}, 0.04f, 0.04f, kWoodDark);
  }
}

void OfficeChair(Shaper& s) {
  // A seat and back with a post between them, a column, and five feet at 72 degrees reaching out
  // to radius 0.28.
  s.Box({0, 0.42f, -0.05f}, {0.5f, 0.08f, 0.48f}, kBlack);
  s.Box({0, 0.8f, -0.3f}, {0.46f, 0.6f, 0.07f}, kBlack);
  s.Beam({0, 0.42f, -0.3f}, {0, 0.55f, -0.3f}, 0.05f, 0.05f, kMetalDark);
  s.Prism({0, 0.08f, -0.05f}, {0, 0.38f, -0.05f}, 0.03f, 0.03f, 6, kMetal);
  for (int i = 0; i < 5; ++i) {
    float a = 2 * PI * float(i) / 5;
    s.Beam({0, 0.06f, -0.05f}, {0.28f * std::sin(a), 0.04f, -0.05f + 0.28f * std::cos(a)}, 0.04f, 0.03f,
           kMetalDark);
  }
}

void Cot(Shaper& s) {
  // The legs at x ±0.9 and z -0.58 and 0.14 lie 0.36 either side of the mattress centre line at
  // -0.22. The pillow is toward +x and the blanket toward -x.
  s.Box({0, 0.36f, -0.22f}, {1.9f, 0.06f, 0.8f}, kCanvasWhite);
  s.Box({0.65f, 0.42f, -0.22f}, {0.4f, 0.07f, 0.55f}, kPlaster);
  for (float x : {-0.9f, 0.9f}) {
    for (float z : {-0.58f, 0.14f}) s.Beam({x, 0, z}, {x, 0.36f, z}, 0.04f, 0.04f, kMetal);
  }
  s.Box({-0.4f, 0.4f, -0.3f}, {0.9f, 0.03f, 0.72f}, kCanvasBlue);
}

void BunkBed(Shaper& s) {
  // Two decks at 0.4 and 1.55 m, each with a frame, a mattress 0.08 above the frame centre and a
  // pillow toward +x.
  for (float y : {0.4f, 1.55f}) {
    s.Box({0, y - 0.04f, -0.2f}, {2.0f, 0.08f, 0.9f}, kWood);
    s.Box({0, y + 0.04f, -0.2f}, {1.9f, 0.1f, 0.82f}, kCanvasWhite);
    s.Box({0.75f, y + 0.12f, -0.2f}, {0.4f, 0.08f, 0.55f}, kPlaster);
  }
  // Four 2 m corner posts at x ±1 and z -0.62 and 0.22 surround the decks, which are centred at z
  // -0.2. A board runs along the back at 1.75 m.
  for (float x : {-1.0f, 1.0f}) {
    for (float z : {-0.62f, 0.22f}) s.Box({x, 1.0f, z}, {0.08f, 2.0f, 0.08f}, kWoodDark);
  }
  s.Box({0, 1.75f, -0.64f}, {2.0f, 0.2f, 0.05f}, kWoodDark);
}

void FloorBell(Shaper& s) {
  // A bell in a frame. The posts at x ±0.35 rise to a crossbar at 1.9 m. The yellow body runs from
  // 1.25 to 1.75, narrowing from radius 0.28 to 0.12, its crown reaches 1.84, and a hanger joins
  // it to the bar.
  s.Box({0, 0.06f, 0}, {0.7f, 0.12f, 0.7f}, kPaving);
  for (float x : {-0.35f, 0.35f}) s.Beam({x, 0.1f, 0}, {x, 1.9f, 0}, 0.1f, 0.1f, kWoodDark);
  s.Beam({-0.45f, 1.9f, 0}, {0.45f, 1.9f, 0}, 0.12f, 0.12f, kWoodDark);
  s.Prism({0, 1.25f, 0}, {0, 1.75f, 0}, 0.28f, 0.12f, 12, kSignYellow);
  s.Prism({0, 1.75f, 0}, {0, 1.84f, 0}, 0.12f, 0.05f, 8, kSignYellow);
  s.Beam({0, 1.84f, 0}, {0, 1.9f, 0}, 0.04f, 0.04f, kMetalDark);
}

void Rug(Shaper& s, float w, float l) {
  // The base is 2 cm thick, with its top at 0.02. Gold bands 0.15 m wide start 0.15 m in from each
  // end at 0.021, and a diamond of half-width r lies at 0.022, each layer a millimetre above the
  // last.
  s.Box({0, 0.01f, 0}, {w, 0.02f, l}, kRugRed);
  s.Face({{-w / 2 + 0.15f, 0.021f, -l / 2 + 0.15f},
          {w / 2 - 0.15f, 0.021f, -l / 2 + 0.15f},
          {w / 2 - 0.15f, 0.021f, -l / 2 + 0.3f},
          {-w / 2 + 0.15f, 0.021f, -l / 2 + 0.3f}},
         kRugGold, {0, 1, 0});
  s.Face({{-w / 2 + 0.15f, 0.021f, l / 2 - 0.3f},
          {w / 2 - 0.15f, 0.021f, l / 2 - 0.3f},
          {w / 2 - 0.15f, 0.021f, l / 2 - 0.15f},
          {-w / 2 + 0.15f, 0.021f, l / 2 - 0.15f}},
         kRugGold, {0, 1, 0});
  // r is 22 % of the shorter side: the 2 by 3 m rug gets 0.44 and the 1 by 4 m runner gets 0.22.
  float r = std::min(w, l) * 0.22f;
  s.Face({{0, 0.022f, -r}, {r, 0.022f, 0}, {0, 0.022f, r}, {-r, 0.022f, 0}}, kRugGold, {0, 1, 0});
}

void Paving(Shaper& s) {
  // Four tiles, 0.94 m square, on a 1 m grid centred on the origin, leaving 6 cm joints. Heights
  // vary from 0.05 to 0.065 m by Hash, and each tile is centred at half its height so all of them
  // stand on the ground. Neighbouring tiles alternate between paving and concrete.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      float h = 0.05f + 0.015f * Hash(i, j, 3);
      s.Box({-0.5f + float(i), h / 2, -0.5f + float(j)}, {0.94f, h, 0.94f},
            (i + j) % 2 ? kPaving : kConcrete);
    }
  }
}

void Stall(Shaper& s, int canvas, int goods) {
  // A table under a striped canvas on four poles; the seller's side is -z.
  s.Box({0, 0.85f, 0}, {2.4f, 0.08f, 1.0f}, kWood);
  // A front panel on the customer's +z side, under the table edge.
  s.Box({0, 0.45f, 0.48f}, {2.4f, 0.8f, 0.04f}, kWoodDark);
  // Four poles at x ±1.3, z ±0.7. The front pair (z > 0) is 2.3 m tall and the back pair 2.6, so
  // the canopy slopes down toward the customer.
  for (float x : {-1.3f, 1.3f}) {
    for (float z : {-0.7f, 0.7f}) s.Beam({x, 0, z}, {x, z > 0 ? 2.3f : 2.6f, z}, 0.08f, 0.08f, kWood);
  }
  // Six strips 0.483 m wide start at x -1.45, sloping from 2.65 m at the back to 2.3 at the front,
  // each drawn from above and from below. A valance hangs from the front edge down to 2.05 m with
  // the colours swapped, so its stripes alternate against the roof's.
  for (int i = 0; i < 6; ++i) {
    float x0 = -1.45f + float(i) * 0.483f, x1 = x0 + 0.483f;
    std::vector<Vector3> q = {{x0, 2.65f, -0.85f}, {x1, 2.65f, -0.85f}, {x1, 2.3f, 0.9f}, {x0, 2.3f, 0.9f}};
    s.Face(q, i % 2 ? kCanvasWhite : canvas, {0, 1, 0.2f});
    s.Face(q, i % 2 ? kCanvasWhite : canvas, {0, -1, -0.2f});
    s.Face({{x0, 2.3f, 0.9f}, {x1, 2.3f, 0.9f}, {x1, 2.05f, 0.92f}, {x0, 2.05f, 0.92f}},
           i % 2 ? canvas : kCanvasWhite, {0, 0, 1});
  }
  // Goods along the table: 0 gives pots, 1 gives boxes, and 2 gives boxes whose depth varies by
  // Hash. Any other value leaves the table bare.
  for (int i = 0; i < 5; ++i) {
    float x = -0.95f + float(i) * 0.48f;
    if (goods == 0)
      s.Prism({x, 0.89f, 0.05f}, {x, 1.15f, 0.05f}, 0.13f, 0.09f, 8, i % 2 ? kMudBrick : kCanvasYellow);
    if (goods == 1) s.Box({x, 0.97f, 0.05f}, {0.35f, 0.16f, 0.3f}, i % 2 ? kLeaf : kCanvasYellow);
    if (goods == 2) s.Box({x, 0.95f, 0.0f}, {0.3f, 0.12f, 0.25f + 0.1f * Hash(i, 2)}, i % 2 ? kMetal : kRust);
  }
  // Food stalls (goods 1) also get a box and a pot on the seller's -z side. Every stall gets the
  // crate at x -0.7.
  if (goods == 1) {
    s.Box({0.8f, 0.45f, -0.9f}, {0.7f, 0.9f, 0.6f}, kMetalDark);
    s.Prism({0.8f, 0.9f, -0.9f}, {0.8f, 1.15f, -0.9f}, 0.22f, 0.22f, 10, kMetal);
  }
  s.Box({-0.7f, 0.3f, -0.9f}, {0.6f, 0.6f, 0.5f}, kWood);
}

void Crate(Shaper& s) {
  // A 0.8 m cube with two dark bands at 0.1 and 0.7 m and a third across the middle, each 2 cm
  // proud of the sides.
  s.Box({0, 0.4f, 0}, {0.8f, 0.8f, 0.8f}, kWood);
  for (float y : {0.1f, 0.7f}) s.Box({0, y, 0}, {0.84f, 0.1f, 0.84f}, kWoodDark);
  s.Box({0, 0.4f, 0}, {0.84f, 0.6f, 0.1f}, kWoodDark);
}

void Barrel(Shaper& s) {
  // A 0.9 m drum of radius 0.3, with two hoops 1.5 cm larger so they stand out from it.
  s.Prism({0, 0, 0}, {0, 0.9f, 0}, 0.3f, 0.3f, 10, kCanvasBlue);
  for (float y : {0.2f, 0.7f}) s.Prism({0, y, 0}, {0, y + 0.05f, 0}, 0.315f, 0.315f, 10, kMetalDark);
}

void Fountain(Shaper& s) {
  // An octagonal basin of radius 2 rises to 0.55 m. Its water disc, from 0.5 to 0.52 at radius
  // 1.8, stays below the rim. Above are a column, a bowl flaring from 0.3 to 0.8 between 1.6 and
  // 1.85 m, water just under the bowl's top, and a spout.
  s.Prism({0, 0, 0}, {0, 0.55f, 0}, 2.0f, 2.0f, 8, kPaving, true);
  s.Prism({0, 0.5f, 0}, {0, 0.52f, 0}, 1.8f, 1.8f, 8, kWater, true);
  s.Prism({0, 0.5f, 0}, {0, 1.6f, 0}, 0.25f, 0.2f, 8, kPaving);
  s.Prism({0, 1.6f, 0}, {0, 1.85f, 0}, 0.3f, 0.8f, 8, kPaving);
  s.Prism({0, 1.83f, 0}, {0, 1.85f, 0}, 0.7f, 0.7f, 8, kWater);
  s.Prism({0, 1.85f, 0}, {0, 2.3f, 0}, 0.1f, 0.05f, 6, kPaving);
}

void Kiosk(Shaper& s) {
  // The terminal kiosk: a booth with a glowing screen facing +z; the front face stays 0.3 m from
  // the origin so the offer point 0.95 m ahead is clear.
  s.Box({0, 0.05f, -0.2f}, {1.3f, 0.1f, 0.9f}, kConcrete);
  // The body's front is at -0.25 + 0.4 = 0.15. The keypad ledge, centred at 0.22 and 0.16 deep,
  // reaches out to 0.30.
  s.Box({0, 1.05f, -0.25f}, {1.1f, 1.9f, 0.8f}, kPaintOrange);
  s.Box({0, 1.35f, 0.16f}, {0.8f, 0.55f, 0.04f}, kScreenGlow, -1, true);
  // The bezel is larger than the screen and sits 1 cm further back, so it shows as a border.
  s.Box({0, 1.35f, 0.15f}, {0.92f, 0.67f, 0.03f}, kBlack);
  s.Box({0, 0.95f, 0.22f}, {0.7f, 0.06f, 0.16f}, kMetalDark);
  // A 1.5 by 1.3 m roof at 2.35 m over the booth, with a glowing sign under its front edge.
  s.Box({0, 2.35f, -0.25f}, {1.5f, 0.12f, 1.3f}, kMetalDark);
  s.Box({0, 2.15f, 0.16f}, {1.0f, 0.28f, 0.04f}, kSignYellow, -1, true);
  s.Box({0.3f, 0.6f, 0.16f}, {0.2f, 0.08f, 0.04f}, kBlack);
}

void Counter(Shaper& s) {
  // The registrar's counter: the public side faces +z; the front face is 0.35 m from the origin.
  s.Box({0, 0.5f, 0}, {2.2f, 1.0f, 0.6f}, kWood);
  // The top overhangs the 0.6 m body, reaching z 0.37 at the front. Three panels dress the public
  // face at 0.31.
  s.Box({0, 1.03f, 0.02f}, {2.4f, 0.06f, 0.7f}, kWoodDark);
  for (float x : {-0.7f, 0.0f, 0.7f}) s.Box({x, 0.5f, 0.31f}, {0.55f, 0.8f, 0.02f}, kWoodDark);
  s.Box({-0.6f, 1.08f, 0.1f}, {0.3f, 0.04f, 0.22f}, kPaintWhite);
  s.Box({0.5f, 1.12f, -0.05f}, {0.2f, 0.12f, 0.2f}, kCanvasRed);
  // The registrar's stool and a sign on a post behind the counter.
  s.Prism({0, 0, -0.8f}, {0, 0.6f, -0.8f}, 0.18f, 0.18f, 8, kWoodDark);
  // A post at x 1.0 behind the counter holds the sign at 2.1 m.
  s.Beam({1.0f, 0, -0.4f}, {1.0f, 2.2f, -0.4f}, 0.08f, 0.08f, kWoodDark);
  s.Box({1.0f, 2.1f, -0.38f}, {1.0f, 0.4f, 0.06f}, kSignYellow);
}

// ---- Machines (repair spots: the user stands in front, +z) ----------------------------------------

void Grille(Shaper& s, Vector3 c, float w, float h, float face) {
  // Six slats, each h / 12 tall on an h / 6 pitch, so slats and gaps are equal; the first is
  // centred h / 12 above the bottom edge c.y - h / 2. Callers pass face just in front of the
  // machine's front panel, 0.46 for bodies 0.9 m deep.
  for (int i = 0; i < 6; ++i)
    s.Box({c.x, c.y - h / 2 + (float(i) + 0.5f) * h / 6, face}, {w, h / 12, 0.03f}, kMetalDark);
}

void AirScrubber(Shaper& s) {
  // A 1.2 by 2.0 by 0.9 m cabinet with its front at 0.45. A grille sits just in front, a stack on
  // top and a small red indicator in a lower corner.
  s.Box({0, 1.0f, 0}, {1.2f, 2.0f, 0.9f}, kMetal, kMetalDark);
  Grille(s, {0, 1.2f, 0}, 0.9f, 1.0f, 0.46f);
  s.Prism({0, 2.0f, 0}, {0, 2.6f, 0}, 0.22f, 0.22f, 8, kMetalDark);
  s.Box({0.4f, 0.3f, 0.46f}, {0.2f, 0.2f, 0.02f}, kRedLight, -1, true);
}

void AirFan(Shaper& s) {
  s.Box({0, 0.9f, -0.1f}, {1.6f, 1.8f, 0.4f}, kMetal);
  // A ring of radius 0.7 runs from the housing front at z 0.1 out to 0.14. Four blades at right
  // angles, offset by 0.3 rad, are each 0.62 long so they stay inside the ring, with a hub at the
  // centre.
  s.Prism({0, 1.0f, 0.1f}, {0, 1.0f, 0.14f}, 0.7f, 0.7f, 12, kMetalDark);
  for (int i = 0; i < 4; ++i) {
    float a = PI / 2 * float(i) + 0.3f;
    s.Beam({0, 1.0f, 0.16f}, {0.62f * std::sin(a), 1.0f + 0.62f * std::cos(a), 0.16f}, 0.16f, 0.02f, kMetal);
  }
  s.Prism({0, 1.0f, 0.15f}, {0, 1.0f, 0.22f}, 0.12f, 0.12f, 8, kMetal);
}

void Generator(Shaper& s) {
  // A skid, then a green body with its front at 0.45. A grille covers the left half of the front,
  // a panel with a lit indicator the right, and an exhaust pipe rises at the back.
  s.Box({0, 0.1f, 0}, {1.8f, 0.2f, 1.1f}, kMetalDark);
  s.Box({0, 0.65f, 0}, {1.6f, 0.9f, 0.9f}, kPaintGreen, kPaintGreen);
  Grille(s, {-0.45f, 0.65f, 0}, 0.5f, 0.6f, 0.46f);
  s.Box({0.4f, 0.75f, 0.46f}, {0.4f, 0.3f, 0.03f}, kMetalDark);
  s.Box({0.3f, 0.8f, 0.48f}, {0.08f, 0.08f, 0.02f}, kScreenGlow, -1, true);
  s.Prism({-0.6f, 1.1f, -0.2f}, {-0.6f, 1.9f, -0.2f}, 0.08f, 0.08f, 6, kRust);
}

void PumpUnit(Shaper& s) {
  // An upright tank set back by 0.1, with a motor box in front on the +z side, an outlet pipe
  // along -x and a cap on top.
  s.Prism({0, 0, -0.1f}, {0, 1.4f, -0.1f}, 0.55f, 0.55f, 12, kCanvasBlue);
  s.Box({0, 0.35f, 0.45f}, {0.6f, 0.7f, 0.3f}, kMetalDark);
  s.Prism({-0.6f, 0.9f, -0.1f}, {-1.2f, 0.9f, -0.1f}, 0.1f, 0.1f, 8, kMetal);
  s.Prism({0, 1.4f, -0.1f}, {0, 1.6f, -0.1f}, 0.3f, 0.15f, 8, kMetal);
}

void ValveStation(Shaper& s) {
  // A rust pipe along x at 0.7 m on two risers at x ±0.5. Each riser carries a stem and a red
  // handwheel at about 1.05 m.
  s.Prism({-1.2f, 0.7f, 0}, {1.2f, 0.7f, 0}, 0.12f, 0.12f, 8, kRust);
  for (float x : {-0.5f, 0.5f}) {
    s.Prism({x, 0, 0}, {x, 0.7f, 0}, 0.1f, 0.1f, 8, kRust);
    s.Prism({x, 0.7f, 0}, {x, 1.05f, 0}, 0.04f, 0.04f, 6, kMetal);
    s.Prism({x, 1.05f, 0}, {x, 1.08f, 0}, 0.2f, 0.2f, 8, kCanvasRed);
  }
}

void JunctionBox(Shaper& s) {
  // A post up to 1.6 m, with a yellow box on its +z face, a metal cover 1 cm proud of the box, and
  // a cable rising to 2.2 m.
  s.Beam({0, 0, 0}, {0, 1.6f, 0}, 0.1f, 0.1f, kMetalDark);
  s.Box({0, 1.1f, 0.12f}, {0.5f, 0.6f, 0.16f}, kSignYellow);
  s.Box({0, 1.1f, 0.21f}, {0.42f, 0.5f, 0.02f}, kMetal);
  s.Prism({0, 1.4f, 0.12f}, {0, 2.2f, 0.12f}, 0.03f, 0.03f, 6, kBlack);
}

void ElectronicsBox(Shaper& s) {
  s.Box({0, 0.8f, 0}, {0.8f, 1.6f, 0.5f}, kMetal);
  // Four indicators in a row at 0.13 m steps, alternating between red and screen glow, above a
  // dark panel on the front at z 0.26.
  for (int i = 0; i < 4; ++i)
    s.Box({-0.2f + 0.13f * float(i), 1.3f, 0.26f}, {0.06f, 0.06f, 0.02f}, i % 2 ? kScreenGlow : kRedLight, -1,
          true);
  s.Box({0, 0.7f, 0.26f}, {0.6f, 0.8f, 0.02f}, kMetalDark);
}

void ControlConsole(Shaper& s) {
  s.Box({0, 0.45f, 0}, {1.4f, 0.9f, 0.6f}, kMetalDark);
  // A sloped desk top rises from the front edge at 0.9 m (z 0.3) to 1.1 m at the back, with a
  // screen on a black board at the back, facing +z.
  s.Face({{-0.7f, 0.9f, 0.3f}, {0.7f, 0.9f, 0.3f}, {0.7f, 1.1f, -0.3f}, {-0.7f, 1.1f, -0.3f}}, kMetal,
         {0, 1, 0.3f});
  s.Box({0, 1.35f, -0.25f}, {1.2f, 0.5f, 0.1f}, kBlack);
  s.Box({0, 1.35f, -0.19f}, {1.05f, 0.4f, 0.02f}, kScreenGlow, -1, true);
}

void PowerConduit(Shaper& s) {
  // A 4 m pipe along x at 0.5 m on two supports, with a yellow box over its middle.
  s.Prism({-2, 0.5f, 0}, {2, 0.5f, 0}, 0.2f, 0.2f, 10, kMetalDark);
  for (float x : {-1.5f, 1.5f}) s.Box({x, 0.2f, 0}, {0.2f, 0.4f, 0.5f}, kMetal);
  s.Box({0, 0.55f, 0.05f}, {0.6f, 0.6f, 0.4f}, kSignYellow);
}

void WindTurbine(Shaper& s) {
  // A base cabinet and a tower tapering from 0.8 to 9.0 m carry a nacelle, a spinner pointing
  // along +z, and three 2.6 m blades at 120 degrees, offset by 0.4 rad. The colliders cover only
  // the base and the tower up to 9.0 m.
  s.Box({0, 0.4f, -0.1f}, {1.0f, 0.8f, 0.8f}, kMetal);
  s.Box({0, 0.5f, 0.31f}, {0.6f, 0.4f, 0.02f}, kMetalDark);
  s.Prism({0, 0.8f, -0.1f}, {0, 9.0f, -0.1f}, 0.2f, 0.12f, 8, kPaintWhite);
  s.Box({0, 9.1f, -0.2f}, {0.4f, 0.4f, 0.9f}, kPaintWhite);
  s.Prism({0, 9.1f, 0.25f}, {0, 9.1f, 0.45f}, 0.15f, 0.05f, 8, kPaintWhite);
  for (int i = 0; i < 3; ++i) {
    float a = 2 * PI * float(i) / 3 + 0.4f;
    s.Beam({0, 9.1f, 0.32f}, {2.6f * std::sin(a), 9.1f + 2.6f * std::cos(a), 0.32f}, 0.22f, 0.04f,
           kPaintWhite);
  }
  // A tail vane behind the nacelle, drawn facing +x and again facing -x.
  s.Face({{0, 9.2f, -0.6f}, {0, 9.6f, -1.4f}, {0, 8.9f, -1.4f}}, kPaintOrange, {1, 0, 0});
  s.Face({{0, 9.2f, -0.6f}, {0, 9.6f, -1.4f}, {0, 8.9f, -1.4f}}, kPaintOrange, {-1, 0, 0});
}

void HullVent(Shaper& s) {
  // A box vent with a round cap and four dark slats across its top at 0.23 m steps.
  s.Box({0, 0.5f, 0}, {1.2f, 1.0f, 1.2f}, kMetalDark);
  s.Prism({0, 1.0f, 0}, {0, 1.1f, 0}, 0.5f, 0.5f, 12, kMetal);
  for (int i = 0; i < 4; ++i) s.Box({0, 1.12f, -0.35f + 0.23f * float(i)}, {0.9f, 0.03f, 0.06f}, kBlack);
}

// ---- Scattered props ------------------------------------------------------------------------------

float ValueNoise(Vector3 p, int seed) {
  // Value noise: Hash values on the integer lattice are blended across the cell holding p, first
  // along x, then y, then z. L eases with the same 3t^2 - 2t^3 curve as Smooth in vecmath.h, so
  // the result stays in [0, 1) like Hash but varies smoothly. At an integer point the fractions
  // are zero and the corner value comes back unchanged.
  int x0 = int(std::floor(p.x)), y0 = int(std::floor(p.y)), z0 = int(std::floor(p.z));
  float fx = p.x - float(x0), fy = p.y - float(y0), fz = p.z - float(z0);
  // seed shifts the x lattice by 101 per seed, so rock seeds 1 and 2 read different lattice
  // values.
  auto h = [&](int i, int j, int k) { return Hash(x0 + i + seed * 101, y0 + j, z0 + k); };
  auto L = [](float a, float b, float t) { return a + (b - a) * t * t * (3 - 2 * t); };
  return L(L(L(h(0, 0, 0), h(1, 0, 0), fx), L(h(0, 1, 0), h(1, 1, 0), fx), fy),
           L(L(h(0, 0, 1), h(1, 0, 1), fx), L(h(0, 1, 1), h(1, 1, 1), fx), fy), fz);
}

// A displaced icosphere (subdivision 2), flattened in y, sitting on the ground.
void Rock(Shaper& s, float radius, float amount, float squash, int seed) {
  // t is the golden ratio. The twelve points (±1, ±t, 0) and their cyclic shifts are the corners
  // of an icosahedron, and f lists its twenty faces.
  const float t = (1 + std::sqrt(5.0f)) / 2;
  std::vector<Vector3> v = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                       {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                       {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                       {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  // The corners are pushed onto the unit sphere before any subdivision.
  for (Vector3& p : v) p = Vector3Normalize(p);
  // Two rounds of splitting each triangle into four. The 20 faces become 80 and then 320, and the
  // 12 vertices become 42 and then 162.
  for (int level = 0; level < 2; ++level) {
    std::vector<std::array<int, 3>> g;
    std::map<std::pair<int, int>, int> mids;
    // Returns the vertex halfway along an edge, pushed out onto the sphere. The key is the sorted
    // index pair, so the two triangles sharing an edge get one new vertex between them. mids is
    // new each round because each round has new edges.
    auto mid = [&](int a, int b) {
      auto key = std::minmax(a, b);
      auto it = mids.find(key);
      if (it != mids.end()) return it->second;
      v.push_back(Vector3Normalize(v[std::size_t(a)] + v[std::size_t(b)]));
      return mids[key] = int(v.size() - 1);
    };
    for (auto [a, b, c] : f) {
      int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      // Three corner triangles each keep one parent vertex with its two edge midpoints, and the
      // middle triangle joins the three midpoints, all wound the same way as the parent.
      g.insert(g.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    // f is replaced only after the round has read all of it.
    f = std::move(g);
  }
  std::vector<Vector3> p;
  for (Vector3 d : v) {
    // n is the noise at the vertex direction, mapped from [0, 1) to [-1, 1), and the radius
    // becomes radius (1 + amount n). With rock_small's radius 0.45 and amount 0.25, that lies
    // between about 0.34 and 0.56 before y is squashed.
    float n = ValueNoise(d * 1.8f + Vector3{3, 5, 7}, seed) * 2 - 1;
    Vector3 q = d * (radius * (1 + amount * n));
    q.y *= squash;
    p.push_back(q);
  }
  // low starts at 0 and ends as the most negative y. Lifting by 0.8 of it leaves a fifth of the
  // depth below ground: a rock reaching -0.3 is lifted 0.24, so its bottom sits at -0.06.
  float low = 0;
  for (Vector3 q : p) low = std::min(low, q.y);
  for (Vector3& q : p) q.y -= low * 0.8f;
  for (std::size_t i = 0; i < f.size(); ++i) {
    auto [a, b, c] = f[i];
    // The third argument points from (0, -0.2 low, 0) on the y axis toward the face centre, which
    // leads outward on the roughly round rock. About 30 % of faces, picked by Hash, get the light
    // rock cell.
    Vector3 centre = (p[std::size_t(a)] + p[std::size_t(b)] + p[std::size_t(c)]) * (1.0f / 3);
    s.Face({p[std::size_t(a)], p[std::size_t(b)], p[std::size_t(c)]},
           Hash(int(i), seed) < 0.3f ? kRockLight : kRock, centre - Vector3{0, -low * 0.2f, 0});
  }
}

void DryBrush(Shaper& s) {
  for (int i = 0; i < 16; ++i) {
    // Sixteen stems, each taking from Hash a yaw anywhere on the circle, a tilt of 20 to 60
    // degrees from vertical and a length of 0.35 to 0.6 m.
    float yaw = 2 * PI * Hash(i, 1), tilt = (20 + 40 * Hash(i, 2)) * DEG2RAD,
          len = 0.35f + 0.25f * Hash(i, 3);
    // dir tips the vertical by tilt toward yaw. The base sits 4 cm out from the origin in the same
    // direction, so the stems fan out from a small ring.
    Vector3 dir{std::sin(tilt) * std::sin(yaw), std::cos(tilt), std::sin(tilt) * std::cos(yaw)};
    Vector3 base{0.04f * std::sin(yaw), 0, 0.04f * std::cos(yaw)};
    // Three-sided cones that close to a point. About half use the brush cell.
    s.Prism(base, base + dir * len, 0.012f, 0.0f, 3, Hash(i, 4) < 0.5f ? kBrush : kDeadWood, true);
  }
}

void DeadTree(Shaper& s) {
  // A trunk leans from the origin to top. The four branches start on that line at heights 1.5,
  // 1.93, 2.37 and 2.8, since top scaled by y / 3 lies on it at height y.
  Vector3 top{0.25f, 3.0f, 0.1f};
  s.Prism({0, 0, 0}, top, 0.15f, 0.07f, 8, kDeadWood);
  for (int i = 0; i < 4; ++i) {
    float y = 1.5f + 1.3f * float(i) / 3, yaw = 2 * PI * Hash(i, 11) + float(i) * 1.7f;
    Vector3 a = top * (y / 3.0f);
    float len = 1.0f + 0.5f * Hash(i, 12);
    // Each branch reaches 0.8 of its 1 to 1.5 m length outward along yaw and 0.6 upward. yaw mixes
    // Hash with 1.7 rad per branch, and the base radius thins by 5 mm per branch.
    Vector3 b = a + Vector3{std::sin(yaw) * len * 0.8f, len * 0.6f, std::cos(yaw) * len * 0.8f};
    s.Prism(a, b, 0.07f - 0.005f * float(i), 0.015f, 6, kDeadWood);
  }
}

void QuiverTree(Shaper& s) {
  // A trunk to the fork at 1.6 m, then three limbs at 120 degrees, each splitting in two at ±0.5
  // rad. Each of the six tips carries ten leaf spikes, 60 in all.
  Vector3 fork{0, 1.6f, 0};
  s.Prism({0, 0, 0}, fork, 0.35f, 0.25f, 8, kTrunk);
  for (int i = 0; i < 3; ++i) {
    float yaw = 2 * PI * float(i) / 3 + 0.3f;
    Vector3 f2 = fork + Vector3{0.45f * std::sin(yaw), 0.5f, 0.45f * std::cos(yaw)};
    s.Prism(fork, f2, 0.2f, 0.14f, 6, kTrunk);
    for (int j = 0; j < 2; ++j) {
      float y2 = yaw + (j ? 0.5f : -0.5f);
      Vector3 tip = f2 + Vector3{0.35f * std::sin(y2), 0.4f, 0.35f * std::cos(y2)};
      s.Prism(f2, tip, 0.12f, 0.09f, 6, kTrunk);
      // The spikes spread around the tip, with Hash jittering their angle and giving an upward
      // lean of 0.2 to 0.7 before normalising. Each spike is a 0.45 m three-sided cone closing to
      // a point.
      for (int k = 0; k < 10; ++k) {
        float a = 2 * PI * float(k) / 10 + Hash(i, j, k);
        float up = 0.2f + 0.5f * Hash(k, i, j);
        Vector3 d = Vector3Normalize({std::sin(a), up, std::cos(a)});
        s.Prism(tip, tip + d * 0.45f, 0.04f, 0.0f, 3, kLeaf);
      }
    }
  }
}

// ---- Vehicles ---------------------------------------------------------------------------------------

// A left wheel: axle along x, outer face (+x) with hub and spokes, knobbly tread that shows spin.
void Wheel(Shaper& s, float r, float w, int spokes) {
  // The tyre core has radius 0.92 r across the full width. Each tread block is centred 0.94 r out
  // and is 0.12 r deep, so its outer face lies exactly at r.
  s.Prism({-w / 2, 0, 0}, {w / 2, 0, 0}, r * 0.92f, r * 0.92f, 16, kTyre);
  // Sixteen blocks at half-step angles, each turned about the x axle by Orient. Odd and even
  // blocks sit 0.15 w either side of centre, giving a staggered tread. Place({}) after the loop
  // clears the rotation before the hub is drawn.
  for (int i = 0; i < 16; ++i) {
    float a = 2 * PI * (float(i) + 0.5f) / 16;
    Quaternion q = QuaternionFromAxisAngle({1, 0, 0}, a);
    s.Orient({0, 0, 0}, q);
    s.Box({(i % 2 ? 0.15f : -0.15f) * w, r * 0.94f, 0}, {w * 0.6f, r * 0.12f, r * 0.3f}, kTyre);
  }
  s.Place({});
  // A hub disc on the outer +x face, then spokes in the y-z plane out to 0.55 r, a cap, and a
  // plain inner disc on the -x face.
  s.Prism({w / 2, 0, 0}, {w / 2 + 0.02f, 0, 0}, r * 0.6f, r * 0.6f, 12, kHub);
  for (int i = 0; i < spokes; ++i) {
    float a = 2 * PI * float(i) / float(spokes);
    s.Beam({w / 2 + 0.03f, 0, 0}, {w / 2 + 0.03f, r * 0.55f * std::cos(a), r * 0.55f * std::sin(a)},
           r * 0.12f, 0.03f, kMetalDark);
  }
  s.Prism({w / 2 + 0.02f, 0, 0}, {w / 2 + 0.08f, 0, 0}, r * 0.18f, r * 0.12f, 8, kMetalDark);
  s.Prism({-w / 2 - 0.01f, 0, 0}, {-w / 2, 0, 0}, r * 0.5f, r * 0.5f, 12, kHub);
}

void Seat(Shaper& s, Vector3 at, float w, int cell) {
  // at is the top of the seat cushion. The cushion lies just below it, and the 0.6 m back rises
  // behind it.
  s.Box(at + Vector3{0, -0.05f, -0.05f}, {w, 0.1f, 0.5f}, cell);
  s.Box(at + Vector3{0, 0.3f, -0.32f}, {w, 0.6f, 0.1f}, cell);
}

void BuggyBody(Shaper& s) {
  // Tube-frame dune buggy: open cockpit, roll cage, engine at the back, spare wheel.
  s.Box({0, 0.36f, 0.05f}, {1.3f, 0.2f, 3.2f}, kMetalDark);
  s.Face({{-0.8f, 0.7f, 1.3f}, {0.8f, 0.7f, 1.3f}, {0.7f, 0.85f, 1.95f}, {-0.7f, 0.85f, 1.95f}}, kPaintOrange,
         {0, 1, 0.3f});
  // A hood over the front axle, with a bumper across its front.
  s.Box({0, 0.75f, 1.5f}, {1.5f, 0.3f, 0.9f}, kPaintOrange);
  s.Box({0, 0.65f, 2.0f}, {1.2f, 0.2f, 0.2f}, kMetalDark);
  // Each side gets upper and lower body rails, the rear and front legs of the roll cage, and
  // fenders over the front (z 1.25) and rear (z -1.15) wheels, matching the wheel positions in the
  // vehicle data.
  for (float x : {-0.72f, 0.72f}) {
    s.Box({x, 0.85f, 0.1f}, {0.08f, 0.3f, 2.0f}, kPaintOrange);
    s.Box({x * 0.95f, 0.58f, 0.1f}, {0.06f, 0.36f, 2.2f}, kPaintOrange);
    s.Beam({x * 0.9f, 0.5f, -0.7f}, {x * 0.8f, 1.95f, -0.45f}, 0.06f, 0.06f, kMetal);
    s.Beam({x * 0.9f, 0.9f, 1.0f}, {x * 0.8f, 1.92f, 0.35f}, 0.06f, 0.06f, kMetal);
    s.Box({x * 1.18f, 0.85f, 1.25f}, {0.36f, 0.06f, 0.7f}, kPaintOrange);
    s.Box({x * 1.18f, 0.85f, -1.15f}, {0.36f, 0.06f, 0.7f}, kPaintOrange);
  }
  // The top rails join the front hoop at z 0.35 and the rear hoop at -0.45.
  s.Beam({-0.58f, 1.92f, 0.35f}, {0.58f, 1.92f, 0.35f}, 0.06f, 0.06f, kMetal);
  s.Beam({-0.58f, 1.95f, -0.45f}, {0.58f, 1.95f, -0.45f}, 0.06f, 0.06f, kMetal);
  for (float x : {-0.58f, 0.58f}) s.Beam({x, 1.92f, 0.35f}, {x, 1.95f, -0.45f}, 0.06f, 0.06f, kMetal);
  // The driver's seat is on the +x (left) side, at the drive seat's point in the vehicle data.
  // Beside it are a plain cushion, and in front of it the steering column and wheel.
  Seat(s, {0.3f, 0.82f, -0.2f}, 0.5f, kLeather);
  s.Box({-0.3f, 0.77f, -0.25f}, {0.45f, 0.1f, 0.45f}, kLeather);
  s.Beam({0.3f, 0.85f, 0.62f}, {0.3f, 1.24f, 0.27f}, 0.04f, 0.04f, kMetalDark);
  s.Prism({0.3f, 1.27f, 0.25f}, {0.3f, 1.3f, 0.21f}, 0.17f, 0.17f, 10, kBlack);
  // An engine box at the back with two exhaust pipes, and an upright spare wheel along x above it.
  s.Box({0, 0.85f, -1.25f}, {1.0f, 0.5f, 0.8f}, kMetalDark, kMetal);
  for (float x : {-0.25f, 0.25f}) s.Prism({x, 0.8f, -1.6f}, {x, 0.85f, -1.8f}, 0.06f, 0.06f, 6, kRust);
  s.Prism({-0.2f, 1.3f, -1.2f}, {0.2f, 1.3f, -1.2f}, 0.32f, 0.32f, 12, kTyre);
  // The headlamp boxes' fronts are at z 2.145, close to the headlamp points at 2.15.
  for (float x : {-0.5f, 0.5f}) s.Box({x, 0.8f, 2.12f}, {0.2f, 0.14f, 0.05f}, kLampGlow, -1, true);
}

// The rider sits upright: the tank is narrow and ahead of the seat so the knees pass beside it, the
// footboards lie outside the frame, and the bars sweep back to grips within reach.
void TrikeBody(Shaper& s) {
  // The frame spine, and a fork from near the front axle (the front wheel is at z 1.1) up to the
  // bars at 1.05 m.
  s.Beam({0, 0.55f, 1.0f}, {0, 0.65f, -0.6f}, 0.16f, 0.16f, kMetalDark);
  s.Beam({0, 0.35f, 1.1f}, {0, 1.05f, 0.75f}, 0.07f, 0.07f, kMetal);
  s.Beam({-0.3f, 1.05f, 0.72f}, {0.3f, 1.05f, 0.72f}, 0.05f, 0.05f, kMetalDark);
  // Each bar sweeps back to x 0.36, then its grip runs out to 0.46. The vehicle data's grips, at
  // ±0.42, z 0.49, lie on these.
  for (float x : {-1.0f, 1.0f}) {
    s.Beam({x * 0.3f, 1.05f, 0.72f}, {x * 0.36f, 1.08f, 0.5f}, 0.04f, 0.04f, kMetalDark);
    s.Beam({x * 0.36f, 1.08f, 0.5f}, {x * 0.46f, 1.08f, 0.48f}, 0.045f, 0.045f, kBlack);
  }
  s.Box({0, 0.85f, 0.8f}, {0.3f, 0.25f, 0.2f}, kPaintGreen);
  s.Box({0, 0.78f, 0.42f}, {0.26f, 0.24f, 0.5f}, kPaintGreen);
  // The seat top is at 0.82 over z -0.35, against the seat point (0, 0.82, -0.3) in the vehicle
  // data.
  s.Box({0, 0.75f, -0.35f}, {0.45f, 0.14f, 0.7f}, kLeather);
  s.Box({0, 0.62f, -0.75f}, {1.3f, 0.3f, 0.8f}, kPaintGreen, kMetalDark);
  // The rear axle tube spans x ±0.62 at y 0.36, z -0.6, the rear wheel centres in the vehicle
  // data. The footboards at x ±0.3 are where its pegs sit.
  s.Prism({-0.62f, 0.36f, -0.6f}, {0.62f, 0.36f, -0.6f}, 0.06f, 0.06f, 6, kMetalDark);
  for (float x : {-0.3f, 0.3f}) s.Box({x, 0.35f, 0.05f}, {0.16f, 0.04f, 0.3f}, kMetalDark);
  for (float x : {-0.6f, 0.6f}) s.Box({x, 0.78f, -0.6f}, {0.3f, 0.05f, 0.85f}, kPaintGreen);
  // The headlamp's front is at 0.945, and a yellow box sits on top of the rear body.
  s.Box({0, 0.95f, 0.92f}, {0.16f, 0.14f, 0.05f}, kLampGlow, -1, true);
  s.Box({0, 1.0f, -0.72f}, {0.7f, 0.3f, 0.5f}, kCanvasYellow);
}

void BikeBody(Shaper& s) {
  // A fork from the front axle (z 0.75, y 0.35) up to the bars, a frame tube down and back, an
  // engine rail, and a swing arm ending near the rear axle at z -0.72.
  s.Beam({0, 0.35f, 0.75f}, {0, 1.0f, 0.55f}, 0.06f, 0.06f, kMetal);
  s.Beam({0, 0.95f, 0.55f}, {0, 0.6f, -0.3f}, 0.08f, 0.08f, kPaintOrange);
  s.Beam({0, 0.45f, 0.35f}, {0, 0.45f, -0.4f}, 0.08f, 0.08f, kMetalDark);
  s.Beam({0, 0.45f, -0.3f}, {0, 0.35f, -0.7f}, 0.05f, 0.05f, kMetal);
  s.Box({0, 0.88f, 0.2f}, {0.3f, 0.22f, 0.45f}, kPaintOrange);
  // The seat top is at 0.87, the bars at 1.02 m span ±0.34 with the grips at ±0.32, and the
  // headlamp's front is at 0.70.
  s.Box({0, 0.82f, -0.32f}, {0.26f, 0.1f, 0.6f}, kLeather);
  s.Box({0, 0.5f, 0.05f}, {0.26f, 0.28f, 0.4f}, kMetalDark);
  s.Beam({-0.34f, 1.02f, 0.55f}, {0.34f, 1.02f, 0.55f}, 0.04f, 0.04f, kMetalDark);
  s.Box({0, 0.95f, 0.66f}, {0.14f, 0.14f, 0.08f}, kLampGlow, -1, true);
  s.Beam({0.12f, 0.4f, -0.2f}, {0.12f, 0.5f, -0.75f}, 0.06f, 0.06f, kRust);
  s.Box({0, 0.72f, -0.72f}, {0.2f, 0.05f, 0.3f}, kPaintOrange);
}

void RoverBody(Shaper& s) {
  // An enclosed expedition rover: boxy cab with big windows, roof rack, light bar.
  s.Box({0, 0.75f, 0}, {1.8f, 0.4f, 4.0f}, kMetalDark);
  s.Box({0, 1.25f, 0.1f}, {2.0f, 0.7f, 4.3f}, kPaintSand);
  s.Taper({0, 1.6f, -0.3f}, 1.9f, 0.8f, 3.2f, 0.12f, kPaintSand, kPaintWhite);
  // Side windows at x ±0.97, just outside the cabin's 0.95 half-width, and wheel arches at z ±1.45
  // over the wheel centres in the vehicle data.
  for (float x : {-0.97f, 0.97f}) {
    s.Box({x, 1.98f, 0.3f}, {0.04f, 0.5f, 1.0f}, kGlass);
    s.Box({x, 1.98f, -0.9f}, {0.04f, 0.5f, 1.2f}, kGlass);
    s.Box({x * 1.06f, 1.28f, 1.45f}, {0.2f, 0.2f, 1.1f}, kMetalDark);
    s.Box({x * 1.06f, 1.28f, -1.45f}, {0.2f, 0.2f, 1.1f}, kMetalDark);
  }
  s.Face({{-0.86f, 1.62f, 1.3f}, {0.86f, 1.62f, 1.3f}, {0.8f, 2.3f, 1.0f}, {-0.8f, 2.3f, 1.0f}}, kGlass,
         {0, 0.4f, 1});
  s.Box({0, 1.25f, 2.27f}, {1.6f, 0.3f, 0.1f}, kMetalDark);
  s.Box({0, 0.8f, 2.2f}, {2.0f, 0.2f, 0.3f}, kMetalDark);
  // The headlamp fronts are at z 2.325, beside the headlamp points at 2.33.
  for (float x : {-0.7f, 0.7f}) s.Box({x, 1.28f, 2.3f}, {0.3f, 0.18f, 0.05f}, kLampGlow, -1, true);
  s.Box({0, 2.45f, -0.3f}, {1.6f, 0.08f, 2.6f}, kMetalDark);
  s.Box({0.2f, 2.65f, -0.6f}, {0.9f, 0.3f, 1.2f}, kCanvasBlue);
  // A spare wheel on the back, its axle along z.
  s.Prism({0, 1.5f, -2.2f}, {0, 1.5f, -2.45f}, 0.45f, 0.45f, 12, kTyre);
  s.Beam({0.8f, 2.3f, 1.0f}, {0.8f, 3.0f, 0.9f}, 0.03f, 0.03f, kBlack);
}

void TruckBody(Shaper& s) {
  // A six-wheel hauler: cab forward, flatbed with cargo behind.
  s.Box({0, 0.95f, 0}, {1.2f, 0.35f, 6.8f}, kMetalDark);
  // The cab runs from 1.0 to 2.5 m over the front axle at z 2.3, with a tapered roof, a windscreen
  // and side windows. The first chassis box in the vehicle data covers this span.
  s.Box({0, 1.75f, 2.4f}, {2.3f, 1.5f, 1.9f}, kPaintOrange);
  s.Taper({0, 2.5f, 2.35f}, 2.3f, 0.65f, 1.8f, 0.1f, kPaintOrange, kPaintWhite);
  s.Face({{-1.05f, 2.05f, 3.36f}, {1.05f, 2.05f, 3.36f}, {1.0f, 2.95f, 3.27f}, {-1.0f, 2.95f, 3.27f}}, kGlass,
         {0, 0.1f, 1});
  for (float x : {-1.16f, 1.16f}) s.Box({x, 2.55f, 2.5f}, {0.04f, 0.6f, 0.9f}, kGlass);
  s.Box({0, 1.35f, 3.4f}, {2.0f, 0.7f, 0.1f}, kMetalDark);
  for (float x : {-0.8f, 0.8f}) s.Box({x, 1.5f, 3.42f}, {0.3f, 0.2f, 0.05f}, kLampGlow, -1, true);
  s.Box({0, 0.9f, 3.45f}, {2.3f, 0.3f, 0.2f}, kMetal);
  // On each side, a short rail runs under the cab and a long one under the bed.
  for (float x : {-1.2f, 1.2f}) {
    s.Box({x, 1.25f, 2.4f}, {0.12f, 0.12f, 1.4f}, kMetalDark);
    s.Box({x, 1.25f, -1.85f}, {0.12f, 0.1f, 2.3f}, kMetalDark);
  }
  // A wooden bed 4.6 m long, from z -3.5 to 1.1, with its top at 1.35, side boards and a tailgate
  // at -3.47.
  s.Box({0, 1.25f, -1.2f}, {2.4f, 0.2f, 4.6f}, kWood);
  for (float x : {-1.17f, 1.17f}) s.Box({x, 1.6f, -1.2f}, {0.06f, 0.5f, 4.6f}, kPaintOrange);
  s.Box({0, 1.6f, -3.47f}, {2.4f, 0.5f, 0.06f}, kPaintOrange);
}

void TruckCargo(Shaper& s) {
  // A canvas bale, a crate and a drum all stand on the bed top at 1.35. The two thin poles reach
  // above the cab roof.
  s.Box({0, 1.95f, -0.5f}, {1.8f, 1.2f, 1.6f}, kCanvasBlue);
  s.Box({0.3f, 1.75f, -2.3f}, {1.2f, 0.8f, 1.4f}, kWood);
  s.Prism({-0.6f, 1.35f, -2.4f}, {-0.6f, 2.25f, -2.4f}, 0.3f, 0.3f, 10, kRust);
  s.Prism({0, 3.2f, 1.5f}, {0, 3.6f, 1.5f}, 0.06f, 0.06f, 6, kMetal);
  s.Prism({-0.7f, 1.2f, 1.2f}, {-0.7f, 3.3f, 1.4f}, 0.07f, 0.07f, 6, kMetal);
}

json WheelJson(const std::string& piece, Vector3 at, float r, float w, bool left, bool steer, bool drive,
               bool hb) {
  // One wheel record. piece names the wheel model, at is the axle centre, and the left, steer,
  // drive and handBrake flags say what the wheel does. The keys keep this order in the file.
  return {{"piece", piece}, {"at", V(at)},    {"radius", N(r)}, {"width", N(w)},
          {"left", left},   {"steer", steer}, {"drive", drive}, {"handBrake", hb}};
}

// ---- The piece table --------------------------------------------------------------------------------

Box B(Vector3 c, Vector3 s, float yaw = 0) { return {c, s, yaw}; }

std::vector<Def> Pieces() {
  // Builds the whole kit in a fixed order, which is also the order of the .glb files GenerateWorld
  // emits and of the keys in world.json.
  std::vector<Def> d;
  // Takes each Def by value and moves it into the vector.
  auto add = [&](Def def) { d.push_back(std::move(def)); };
  // Slightly different from the Lamp default colour. Every light in the table except the kiosk's
  // uses it.
  const Vector3 warm{1.0f, 0.8f, 0.55f};

  // Floors and ground pieces.
  add({"hull_floor",
       "pieces",
       "floor",
       "Hull decks",
       [](Shaper& s) { Floor(s, 8, 8, kDeck, kMetalDark, true); },
       {B({0, -0.2f, 0}, {8, 0.5f, 8})}});
  // The floor colliders copy the slab their shape draws, centred at -0.2 so its top is at 0.05.
  add({"pad_floor", "pieces", "floor", "The Pads", PadFloor, {B({0, -0.2f, 0}, {11, 0.5f, 8})}});
  add({"parking_pad", "pieces", "floor", "The Pads", ParkingPad, {B({0, 0, 0}, {8, 0.1f, 8})}});
  // Markings, paving and rugs get an empty collider list.
  add({"landing_ring", "pieces", "marking", "The Pads", LandingRing, {}});
  add({"charter_paving", "pieces", "floor", "Charter Row", Paving, {}});
  add({"rug", "pieces", "rug", "The Hull market", [](Shaper& s) { Rug(s, 2.0f, 3.0f); }, {}});
  add({"rug_runner", "pieces", "rug", "The Hull market", [](Shaper& s) { Rug(s, 1.0f, 4.0f); }, {}});

  // Buildings and walls.
  add({"adobe_house",
       "pieces",
       "building",
       "Charter Row",
       [](Shaper& s) { AdobeHouse(s, kAdobe, kDoorBlue); },
       {B({0, 1.6f, 0}, {6, 3.2f, 5})}});
  add({"adobe_house_rose",
       "pieces",
       "building",
       "Charter Row",
       [](Shaper& s) { AdobeHouse(s, kAdobeRose, kDoorTeal); },
       {B({0, 1.6f, 0}, {6, 3.2f, 5})}});
  // The ladder has its bottom on the ground at z 3.4, in front of the rails, and its top at the
  // 3.2 m roof line, facing -z toward the wall. The bottom exit steps 0.6 m out to z 4.0. The top
  // exit lands on the roof at z 2.4, behind the front parapet, whose inner face is at 2.7.
  add({"adobe_house_tall",
       "pieces",
       "building",
       "Charter Row",
       AdobeTall,
       {B({0, 1.6f, 0}, {7, 3.2f, 6}), B({-1.3f, 4.6f, -0.9f}, {4, 2.8f, 4})},
       {{{2.4f, 0, 3.4f}, {2.4f, 3.2f, 3.1f}, {0, 0, -1}, {2.4f, 0, 4.0f}, {2.4f, 3.2f, 2.4f}, 0.55f}}});
  add({"adobe_shop", "pieces", "building", "The Hull market", AdobeShop, {B({0, 1.7f, 0}, {6, 3.4f, 5})}});
  add({"exchange_hall",
       "pieces",
       "building",
       "The Exchange",
       ExchangeHall,
       {B({0, 2.1f, 0}, {10, 4.2f, 7})}});
  // Lamp entries are {at, color, intensity, range}. Both lights hang under the canopy.
  add({"pads_office",
       "pieces",
       "building",
       "The Pads",
       PadsOffice,
       {B({0, 1.8f, 0}, {9, 3.6f, 6})},
       {},
       {{{-2.2f, 2.8f, 4.4f}, warm, 1, 10}, {{2.2f, 2.8f, 4.4f}, warm, 1, 10}}});
  // Three wall colliders and a roof box; the +z front is left open, as in the model.
  add({"hangar",
       "pieces",
       "building",
       "The Pads",
       Hangar,
       {B({0, 2.25f, -4}, {10, 4.5f, 0.3f}), B({-5, 2.25f, 0}, {0.3f, 4.5f, 8}),
        B({5, 2.25f, 0}, {0.3f, 4.5f, 8}), B({0, 4.75f, 0}, {10.6f, 0.5f, 8})}});
  add({"dome_wall", "pieces", "wall", "Domes and gate", DomeWall, {B({0, 2.3f, 0}, {8, 4.6f, 1.2f})}});
  // The two tower boxes and the lintel leave the 10 m opening clear up to 5.2 m.
  add({"dome_gate",
       "pieces",
       "wall",
       "Domes and gate",
       DomeGate,
       {B({-6.5f, 3.5f, 0}, {3, 7, 3}), B({6.5f, 3.5f, 0}, {3, 7, 3}), B({0, 6.0f, 0}, {10.4f, 1.6f, 1.6f})},
       {},
       {{{-6.5f, 4.0f, 2.0f}, warm, 1, 14}, {{6.5f, 4.0f, 2.0f}, warm, 1, 14}}});
  add({"hull_wall",
       "pieces",
       "wall",
       "The Hull",
       [](Shaper& s) { HullWall(s, false); },
       {B({0, 5, 0}, {8, 10, 0.4f})}});
  // The three plate boxes leave the door opening free, 3 m wide and 4.4 m high.
  add({"hull_wall_door",
       "pieces",
       "wall",
       "The Hull",
       [](Shaper& s) { HullWall(s, true); },
       {B({-2.75f, 2.2f, 0}, {2.5f, 4.4f, 0.4f}), B({2.75f, 2.2f, 0}, {2.5f, 4.4f, 0.4f}),
        B({0, 7.2f, 0}, {8, 5.6f, 0.4f})}});
  add({"hull_roof", "pieces", "roof", "The Hull", HullRoof, {B({0, 10.15f, 0}, {8, 0.3f, 8})}});
  add({"fence", "pieces", "fence", "The Fringe", Fence, {B({0, 0.65f, 0}, {4, 1.3f, 0.2f})}});
  add({"crop_bed", "pieces", "farm", "The Fringe", CropBed, {B({0, 0.15f, 0}, {4.0f, 0.3f, 1.2f})}});
  add({"low_wall", "pieces", "wall", "Charter Row", LowWall, {B({0, 0.65f, 0}, {4, 1.3f, 0.5f})}});
  add({"container",
       "pieces",
       "container",
       "The Pads",
       [](Shaper& s) { Container(s, kRust); },
       {B({0, 1.3f, 0}, {6, 2.6f, 2.44f})}});
  add({"container_blue",
       "pieces",
       "container",
       "The Pads",
       [](Shaper& s) { Container(s, kCanvasBlue); },
       {B({0, 1.3f, 0}, {6, 2.6f, 2.44f})}});
  add({"fuel_tank", "pieces", "tank", "The Pads", FuelTank, {B({0, 1.55f, 0}, {6.6f, 3.1f, 2.8f})}});
  add({"water_tank", "pieces", "tank", "The Fringe", WaterTank, {B({0, 2.45f, 0}, {2.4f, 4.9f, 2.4f})}});
  add({"tent", "pieces", "building", "The Fringe", Tent, {B({0, 1.1f, 0}, {4, 2.2f, 3})}});
  // One long hull box and one box per engine pod. The light sits by the glowing hatch above the
  // ramp.
  add({"drifter",
       "pieces",
       "ship",
       "The Pads",
       Drifter,
       {B({0, 3.4f, -0.5f}, {5.2f, 5.0f, 19}), B({3.4f, 3.0f, -7}, {2.2f, 2.2f, 6.4f}),
        B({-3.4f, 3.0f, -7}, {2.2f, 2.2f, 6.4f})},
       {},
       {{{0, 1.4f, -4.5f}, warm, 1.2f, 12}}});

  // Lamps.
  add({"lamp_post",
       "pieces",
       "lamp",
       "The Fringe",
       LampPost,
       {B({0, 1.8f, 0}, {0.3f, 3.6f, 0.3f})},
       {},
       {{{0, 3.2f, 0.6f}, warm, 1, 14}}});
  // No collider; the light is 0.4 m out from the wall, in front of the shade.
  add({"wall_lamp", "pieces", "lamp", "The Hull", WallLamp, {}, {}, {{{0, -0.1f, 0.4f}, warm, 1, 10}}});

  // The contract's kiosk and counter.
  add({"terminal_kiosk",
       "pieces",
       "kiosk",
       "The Pads",
       Kiosk,
       {B({0, 1.05f, -0.25f}, {1.1f, 2.1f, 0.8f})},
       {},
       {{{0, 2.0f, 0.5f}, {0.7f, 1.0f, 0.9f}, 0.8f, 5}}});
  add({"registrar_counter",
       "pieces",
       "counter",
       "The Exchange",
       Counter,
       {B({0, 0.53f, 0}, {2.4f, 1.06f, 0.7f})}});

  // Seats.
  add({"stone_bench",
       "pieces",
       "seat",
       "Charter Row",
       StoneBench,
       {B({0, 0.2f, -0.1f}, {1.8f, 0.4f, 0.5f})}});
  add({"waiting_bench",
       "pieces",
       "seat",
       "The Pads",
       WaitingBench,
       {B({0, 0.22f, -0.1f}, {1.8f, 0.44f, 0.46f})}});
  // Stools and office chairs get no collider.
  add({"stool", "pieces", "seat", "The Hull market", Stool, {}});
  add({"office_chair", "pieces", "seat", "The Exchange", OfficeChair, {}});
  add({"cot", "pieces", "bed", "Hull decks", Cot, {B({0, 0.2f, -0.22f}, {1.9f, 0.4f, 0.8f})}});
  add({"bunk_bed", "pieces", "bed", "Hull decks", BunkBed, {B({0, 1.0f, -0.2f}, {2.1f, 2.0f, 0.95f})}});

  // Machines.
  add({"air_scrubber", "pieces", "machine", "The Hull", AirScrubber, {B({0, 1.0f, 0}, {1.2f, 2.0f, 0.9f})}});
  add({"air_fan", "pieces", "machine", "The Hull", AirFan, {B({0, 0.9f, -0.05f}, {1.6f, 1.8f, 0.5f})}});
  add({"generator", "pieces", "machine", "Hull decks", Generator, {B({0, 0.55f, 0}, {1.8f, 1.1f, 1.1f})}});
  add({"pump_unit", "pieces", "machine", "The Fringe", PumpUnit, {B({0, 0.8f, -0.1f}, {1.1f, 1.6f, 1.1f})}});
  add({"valve_station",
       "pieces",
       "machine",
       "Hull decks",
       ValveStation,
       {B({0, 0.55f, 0}, {2.4f, 1.1f, 0.4f})}});
  add({"junction_box",
       "pieces",
       "machine",
       "Hull decks",
       JunctionBox,
       {B({0, 0.8f, 0.05f}, {0.5f, 1.6f, 0.3f})}});
  add({"electronics_box",
       "pieces",
       "machine",
       "The Exchange",
       ElectronicsBox,
       {B({0, 0.8f, 0}, {0.8f, 1.6f, 0.5f})}});
  add({"control_console",
       "pieces",
       "machine",
       "The Pads",
       ControlConsole,
       {B({0, 0.7f, -0.05f}, {1.4f, 1.4f, 0.7f})}});
  add({"power_conduit", "pieces", "machine", "Hull decks", PowerConduit, {B({0, 0.4f, 0}, {4, 0.8f, 0.5f})}});
  // The colliders cover the base cabinet and the tower up to 9 m; the blades have none.
  add({"wind_turbine",
       "pieces",
       "machine",
       "The Fringe",
       WindTurbine,
       {B({0, 0.4f, -0.1f}, {1.0f, 0.8f, 0.8f}), B({0, 4.9f, -0.1f}, {0.4f, 8.2f, 0.4f})}});
  add({"hull_vent", "pieces", "machine", "The Hull", HullVent, {B({0, 0.55f, 0}, {1.2f, 1.1f, 1.2f})}});
  add({"floor_bell", "pieces", "bell", "The Hull market", FloorBell, {B({0, 0.95f, 0}, {1.0f, 1.9f, 0.2f})}});

  // Stalls and things around them.
  add({"market_stall",
       "pieces",
       "stall",
       "The Hull market",
       [](Shaper& s) { Stall(s, kCanvasRed, 0); },
       {B({0, 0.45f, 0}, {2.4f, 0.9f, 1.0f})}});
  add({"food_stall",
       "pieces",
       "stall",
       "The Hull market",
       [](Shaper& s) { Stall(s, kCanvasYellow, 1); },
       {B({0, 0.45f, 0}, {2.4f, 0.9f, 1.0f})}});
  add({"parts_stall",
       "pieces",
       "stall",
       "The Hull market",
       [](Shaper& s) { Stall(s, kCanvasBlue, 2); },
       {B({0, 0.45f, 0}, {2.4f, 0.9f, 1.0f})}});
  add({"fountain", "pieces", "fountain", "The Exchange", Fountain, {B({0, 0.28f, 0}, {3.8f, 0.55f, 3.8f})}});
  add({"crate", "pieces", "prop", "The Fringe", Crate, {B({0, 0.4f, 0}, {0.8f, 0.8f, 0.8f})}});
  add({"barrel", "pieces", "prop", "The Fringe", Barrel, {B({0, 0.45f, 0}, {0.6f, 0.9f, 0.6f})}});

  // Scattered props (placed by the terrain, not the layout).
  add({"dry_brush", "props", "scatter", "The Fringe", DryBrush, {}});
  add({"rock_small",
       "props",
       "scatter",
       "The Fringe",
       [](Shaper& s) { Rock(s, 0.45f, 0.25f, 0.6f, 1); },
       {B({0, 0.12f, 0}, {0.8f, 0.25f, 0.8f})}});
  // The large rock has a second collider turned 0.6 rad about +Y.
  add({"rock_large",
       "props",
       "scatter",
       "The Fringe",
       [](Shaper& s) { Rock(s, 1.8f, 0.3f, 0.7f, 2); },
       {B({0, 0.9f, 0}, {2.6f, 1.8f, 2.6f}), B({0.3f, 0.6f, 0.2f}, {3.0f, 1.1f, 1.8f}, 0.6f)}});
  add({"dead_tree", "props", "scatter", "The Fringe", DeadTree, {B({0, 1.5f, 0}, {0.35f, 3, 0.35f})}});
  add({"quiver_tree", "props", "scatter", "The Fringe", QuiverTree, {B({0, 1.25f, 0}, {0.7f, 2.5f, 0.7f})}});

  // Wheels (left wheels; never placed).
  struct W {
    const char* name;
    float r, w;
    int spokes;
  };
  // Six wheel models, written to the wheels folder. The vehicles below name them in their wheel
  // records.
  for (W w : {W{"wheel_buggy", 0.38f, 0.28f, 5}, W{"wheel_trike_front", 0.33f, 0.14f, 6},
              W{"wheel_trike_rear", 0.36f, 0.22f, 5}, W{"wheel_bike", 0.34f, 0.12f, 8},
              W{"wheel_rover", 0.5f, 0.36f, 6}, W{"wheel_truck", 0.55f, 0.4f, 8}}) {
    // The lambda copies w, so r, w and spokes are still there when GenerateWorld calls shape, long
    // after this loop has ended.
    add({w.name, "wheels", "wheel", "Vehicles", [w](Shaper& s) { Wheel(s, w.r, w.w, w.spokes); }, {}});
  }

  // Vehicles: +z forward, +x left, origin on the ground between the wheels.
  {
    // The chassis box in the vehicle data is the same box as the collider.
    json v = {{"handling", "buggy"},
              {"chassis", json::array({BoxJson(B({0, 0.75f, 0.1f}, {1.8f, 0.9f, 3.9f}))})}};
    json wheels = json::array();
    // Four wheels in the order front-left, front-right, rear-left, rear-right. Left wheels sit at
    // +x, and each axle is at y = radius so the tyre touches the ground. The front wheels (z > 0)
    // steer, and the rear ones drive and hold the hand brake.
    for (float z : {1.25f, -1.15f}) {
      for (bool left : {true, false}) {
        wheels.push_back(WheelJson("wheel_buggy", {left ? 0.92f : -0.92f, 0.38f, z}, 0.38f, 0.28f, left,
                                   z > 0, z < 0, z < 0));
      }
    }
    v["wheels"] = wheels;
    // The drive seat at the point where BuggyBody places its seat, with exits 1.7 m out on either
    // side at ground level.
    v["seats"] = json::array({{{"pose", "drive"},
                               {"at", V({0.3f, 0.82f, -0.2f})},
                               {"exits", json::array({V({1.7f, 0, -0.2f}), V({-1.7f, 0, -0.2f})})}}});
    // The headlamp points sit just in front of the lamp boxes, each with a 7 cm radius.
    v["headlamps"] = json::array({{{"at", V({0.5f, 0.8f, 2.15f})}, {"radius", 0.07}},
                                  {{"at", V({-0.5f, 0.8f, 2.15f})}, {"radius", 0.07}}});
    // Positional fields: the colliders, then empty ladders and lights, then the vehicle data.
    add({"buggy",
         "vehicles",
         "vehicle",
         "Vehicles",
         BuggyBody,
         {B({0, 0.75f, 0.1f}, {1.8f, 0.9f, 3.9f})},
         {},
         {},
         v});
  }
  {
    json v = {{"handling", "trike"},
              {"chassis", json::array({BoxJson(B({0, 0.7f, 0.1f}, {1.3f, 0.6f, 2.2f}))})}};
    // One steering front wheel on the centre line, not flagged left, and two rear wheels at x
    // ±0.62 that drive and hold the hand brake.
    v["wheels"] = json::array(
        {WheelJson("wheel_trike_front", {0, 0.33f, 1.1f}, 0.33f, 0.14f, false, true, false, false),
         WheelJson("wheel_trike_rear", {0.62f, 0.36f, -0.6f}, 0.36f, 0.22f, true, false, true, true),
         WheelJson("wheel_trike_rear", {-0.62f, 0.36f, -0.6f}, 0.36f, 0.22f, false, false, true, true)});
    v["seats"] = json::array({{{"pose", "ride"},
                               {"at", V({0, 0.82f, -0.3f})},
                               {"exits", json::array({V({1.3f, 0, -0.2f}), V({-1.3f, 0, -0.2f})})},
                               {"grips", json::array({V({0.42f, 1.08f, 0.49f}), V({-0.42f, 1.08f, 0.49f})})},
                               {"pegs", json::array({V({0.3f, 0.38f, 0.05f}), V({-0.3f, 0.38f, 0.05f})})}}});
    v["headlamps"] = json::array({{{"at", V({0, 0.95f, 0.95f})}, {"radius", 0.07}}});
    add({"trike",
         "vehicles",
         "vehicle",
         "Vehicles",
         TrikeBody,
         {B({0, 0.7f, 0.1f}, {1.3f, 0.6f, 2.2f})},
         {},
         {},
         v});
  }
  {
    json v = {{"handling", "bike"}, {"chassis", json::array({BoxJson(B({0, 0.7f, 0}, {0.4f, 0.6f, 1.8f}))})}};
    // Both wheels sit on the centre line. The front one steers and the rear one drives and brakes.
    v["wheels"] =
        json::array({WheelJson("wheel_bike", {0, 0.34f, 0.75f}, 0.34f, 0.12f, false, true, false, false),
                     WheelJson("wheel_bike", {0, 0.34f, -0.72f}, 0.34f, 0.12f, false, false, true, true)});
    v["seats"] = json::array({{{"pose", "ride"},
                               {"at", V({0, 0.86f, -0.3f})},
                               {"exits", json::array({V({1.0f, 0, -0.2f}), V({-1.0f, 0, -0.2f})})},
                               {"grips", json::array({V({0.32f, 1.02f, 0.55f}), V({-0.32f, 1.02f, 0.55f})})},
                               {"pegs", json::array({V({0.2f, 0.36f, 0.0f}), V({-0.2f, 0.36f, 0.0f})})}}});
    v["headlamps"] = json::array({{{"at", V({0, 0.95f, 0.7f})}, {"radius", 0.07}}});
    add({"bike",
         "vehicles",
         "vehicle",
         "Vehicles",
         BikeBody,
         {B({0, 0.7f, 0}, {0.4f, 0.6f, 1.8f})},
         {},
         {},
         v});
  }
  {
    json v = {{"handling", "rover"},
              {"chassis", json::array({BoxJson(B({0, 1.45f, 0.1f}, {2.1f, 1.8f, 4.4f}))})}};
    json wheels = json::array();
    // All four rover wheels steer and drive, and only the rear pair (z < 0) hold the hand brake.
    for (float z : {1.45f, -1.45f}) {
      for (bool left : {true, false})
        wheels.push_back(
            WheelJson("wheel_rover", {left ? 1.1f : -1.1f, 0.5f, z}, 0.5f, 0.36f, left, true, true, z < 0));
    }
    v["wheels"] = wheels;
    v["seats"] = json::array({{{"pose", "inside"},
                               {"at", V({0.45f, 1.2f, 0.4f})},
                               {"exits", json::array({V({1.9f, 0, 0.4f}), V({-1.9f, 0, 0.4f})})}}});
    v["headlamps"] = json::array({{{"at", V({0.7f, 1.28f, 2.33f})}, {"radius", 0.09}},
                                  {{"at", V({-0.7f, 1.28f, 2.33f})}, {"radius", 0.09}}});
    add({"rover",
         "vehicles",
         "vehicle",
         "Vehicles",
         RoverBody,
         {B({0, 1.45f, 0.1f}, {2.1f, 1.8f, 4.4f})},
         {},
         {},
         v});
  }
  {
    // Two chassis boxes, the cab and the bed, which reappear below as the two colliders.
    json v = {{"handling", "truck"},
              {"chassis", json::array({BoxJson(B({0, 2.05f, 2.4f}, {2.4f, 2.2f, 2.0f})),
                                       BoxJson(B({0, 1.45f, -1.2f}, {2.4f, 1.0f, 4.8f}))})}};
    json wheels = json::array();
    // Three axles at z 2.3, -1.0 and -2.3, two wheels each, six records in all. The front axle
    // steers, and the two rear ones drive and brake.
    for (float z : {2.3f, -1.0f, -2.3f}) {
      for (bool left : {true, false})
        wheels.push_back(WheelJson("wheel_truck", {left ? 1.05f : -1.05f, 0.55f, z}, 0.55f, 0.4f, left, z > 0,
                                   z < 0, z < 0));
    }
    v["wheels"] = wheels;
    v["seats"] = json::array({{{"pose", "inside"},
                               {"at", V({0.55f, 1.7f, 2.4f})},
                               {"exits", json::array({V({2.0f, 0, 2.4f}), V({-2.0f, 0, 2.4f})})}}});
    v["headlamps"] = json::array({{{"at", V({0.8f, 1.5f, 3.46f})}, {"radius", 0.1}},
                                  {{"at", V({-0.8f, 1.5f, 3.46f})}, {"radius", 0.1}}});
    add({"truck",
         "vehicles",
         "vehicle",
         "Vehicles",
         [](Shaper& s) {
           // Body and cargo are drawn into one Shaper, so the truck is a single model.
           TruckBody(s);
           TruckCargo(s);
         },
         {B({0, 2.05f, 2.4f}, {2.4f, 2.2f, 2.0f}), B({0, 1.45f, -1.2f}, {2.4f, 1.0f, 4.8f})},
         {},
         {},
         v});
  }
  return d;
}

// JSON text with one key per line, but arrays of plain values (points, sizes, quaternions) on one
// line, so the files read and compare well.
void Pretty(const json& j, int indent, std::string& out) {
  // True when no element is an object or an array; an empty array counts as flat.
  auto flat = [](const json& a) {
    for (const json& x : a) {
      if (x.is_structured()) return false;
    }
    return true;
  };
  // Children are indented one space per nesting level: their lines use indent + 1, and the closing
  // bracket uses indent.
  std::string pad(std::size_t(indent + 1), ' ');
  // An object goes on one line when its compact dump is under 110 characters and every value is a
  // scalar or a flat array. A collider record qualifies; a piece entry, which holds arrays of
  // objects, does not.
  bool small = j.is_object() && j.dump().size() < 110;
  for (const auto& [key, value] : j.items())
    small = small && (!value.is_structured() || (value.is_array() && flat(value)));
  // Empty objects skip both object branches and empty arrays fall through to the flat one, so they
  // print as {} and [].
  if (small && !j.empty()) {
    out += "{";
    std::size_t i = 0;
    for (const auto& [key, value] : j.items()) {
      // Keys are dumped through json, so they come out quoted and escaped.
      out += (i++ ? ", " : "") + json(key).dump() + ": ";
      Pretty(value, indent + 1, out);
    }
    out += "}";
  } else if (j.is_object() && !j.empty()) {
    out += "{\n";
    std::size_t i = 0;
    for (const auto& [key, value] : j.items()) {
      out += pad + json(key).dump() + ": ";
      Pretty(value, indent + 1, out);
      // A comma follows every member except the last.
      out += ++i < j.size() ? ",\n" : "\n";
    }
    out += std::string(std::size_t(indent), ' ') + "}";
  } else if (j.is_array() && !j.empty() && !flat(j)) {
    out += "[\n";
    for (std::size_t i = 0; i < j.size(); ++i) {
      out += pad;
      Pretty(j[i], indent + 1, out);
      out += i + 1 < j.size() ? ",\n" : "\n";
    }
    out += std::string(std::size_t(indent), ' ') + "]";
  } else if (j.is_array()) {
    out += "[";
    for (std::size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + j[i].dump();
    out += "]";
  } else {
    // Scalars use nlohmann's own dump.
    out += j.dump();
  }
}

std::vector<std::uint8_t> JsonBytes(const json& j) {
  // The text ends with a newline and is returned as raw bytes.
  std::string s;
  Pretty(j, 0, s);
  s += "\n";
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

}  // namespace

std::vector<File> GenerateWorld() {
  // For each Def in table order, the shape is drawn into a fresh Shaper, the finished model is
  // written as a .glb, and its entry is added to the kit. The kit file comes after all the models,
  // followed by the town layout file.
  std::vector<File> files;
  json pieces = json::object();
  for (const Def& def : Pieces()) {
    Shaper s;
    def.shape(s);
    // The model path serves both as the output file's name and as the model value in its kit
    // entry.
    std::string model = "world/" + def.folder + "/" + def.name + ".glb";
    files.push_back({model, EncodeGlb(s.Finish())});
    json p;
    p["model"] = model;
    p["kind"] = def.kind;
    p["category"] = def.category;
    // budget records the Shaper's vertex count, read after Finish.
    p["budget"] = s.Vertices();
    // Colliders, ladders and lights are always written, as empty arrays when the Def has none.
    json cols = json::array();
    for (const Box& b : def.colliders) cols.push_back(BoxJson(b));
    p["colliders"] = cols;
    json ladders = json::array();
    for (const Ladder& l : def.ladders) {
      ladders.push_back({{"bottom", V(l.bottom)},
                         {"top", V(l.top)},
                         {"facing", V(l.facing)},
                         {"bottomExit", V(l.bottomExit)},
                         {"topExit", V(l.topExit)},
                         {"width", N(l.width)}});
    }
    p["ladders"] = ladders;
    json lights = json::array();
    for (const Lamp& l : def.lights) {
      lights.push_back(
          {{"at", V(l.at)}, {"color", V(l.color)}, {"intensity", N(l.intensity)}, {"range", N(l.range)}});
    }
    p["lights"] = lights;
    // Only vehicles carry a vehicle key.
    if (!def.vehicle.is_null()) p["vehicle"] = def.vehicle;
    // Entries are keyed by name, so a repeated name would replace the earlier entry, while both
    // model files stay in the list.
    pieces[def.name] = p;
  }
  json kit;
  kit["pieces"] = pieces;
  files.push_back({"world/world.json", JsonBytes(kit)});

  json placed = json::array();
  // Each placement from TownLayout becomes {piece, at, turns}, with at rounded through V and turns
  // written as given.
  for (const Placed& p : TownLayout())
    placed.push_back({{"piece", p.piece}, {"at", V(p.at)}, {"turns", p.turns}});
  json layout;
  layout["pieces"] = placed;
  files.push_back({"world/ravuvido.json", JsonBytes(layout)});
  return files;
}

}  // namespace assetgen
