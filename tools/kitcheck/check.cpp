// The rules of the kit check. Geometry works on axis-aligned footprints of the placed boxes (exact
// for boxes turned by quarter turns, a little generous for others), looked up through an 8 m grid.
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <set>
#include <unordered_map>

#include "character/wardrobe.h"
#include "game/people/people.h"
#include "game/places/places.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/math.h"
#include "korrin/render/anim.h"
#include "tools/kitcheck/kitcheck.h"

namespace kitcheck {

namespace {

using world::Placement;

// Names and paths in the lines are quoted and cut to a readable length, as the game's errors show them.
using korrin::Shown;
using world::Vec3;

// ---- Tables of names and places the game looks up -----------------------------------------------

struct needed {
  std::string name;
  std::string why;
};

// Every piece another part of the game looks up by name, with what for: the rows of the game's own
// tables (usable spots, pieces placed for sound, handling names), not copies of them.
const std::vector<needed>& neededPieces() {
  static const std::vector<needed> table = [] {
    std::vector<needed> t;
    auto add = [&](std::string_view name, std::string_view why) {
      for (needed& n : t) {
        if (n.name != name) continue;
        if (n.why.find(why) == std::string::npos) n.why += " and " + std::string(why);
        return;
      }
      t.push_back({std::string(name), std::string(why)});
    };
    for (std::string_view prop : game::scatterPieces) add(prop, "scattered prop");
    for (const auto& [name, spots] : game::useSpots()) {
      for (const game::useSpot& spot : spots)
        add(name, spot.kind == game::useKind::useSit      ? "seat"
                  : spot.kind == game::useKind::useRepair ? "work spot"
                                                          : "bell");
    }
    for (const game::soundPiece& p : game::soundPieces)
      add(p.piece, p.loop.empty() ? "footing" : "sound source");
    add(game::kioskPiece, "contract offer");
    add(game::counterPiece, "contract delivery");
    for (std::string_view h : vehicle::HandlingNames) add(h, "vehicle");
    return t;
  }();
  return table;
}

// The map's labels that name a place lie within this much of a placement (the route names label
// roads, not places).
constexpr float kSpotReach = 30, kSeatReach = 150;

constexpr Vec3 kArrival{game::arrival.x, game::arrival.y, game::arrival.z};
constexpr Vec3 kCounterNear{game::counterNear.x, game::counterNear.y, game::counterNear.z};
constexpr float kVehicleReach = 4.5f, kArrivalVehicle = 2.5f;

// ---- Small maths --------------------------------------------------------------------------------

rl::Vector3 v3(const Vec3& a) { return {a[0], a[1], a[2]}; }
bool finite(std::span<const float> xs) {
  return std::all_of(xs.begin(), xs.end(), [](float x) { return std::isfinite(x); });
}
float length(std::span<const float> xs) {
  double s = 0;
  for (float x : xs) s += double(x) * x;
  return float(std::sqrt(s));
}
bool unit(std::span<const float> xs) { return finite(xs) && std::fabs(length(xs) - 1) <= 1e-3f; }

std::string numbers(std::span<const float> xs) {
  std::string s = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) s += fmt::format("{}{:g}", i ? ", " : "", xs[i]);
  return s + "]";
}

// A direction about up by `yaw` (radians, measured like turns): (0, 0, 1) turned.
rl::Vector3 ahead(float yaw, float by) { return {std::sin(yaw) * by, 0, std::cos(yaw) * by}; }

std::string place(std::size_t i, const Placement& p) { return fmt::format("placement {} ({})", i, p.Piece); }

float horizontal(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

// ---- Placed boxes -------------------------------------------------------------------------------

struct box {
  std::size_t placement;
  float minX, maxX, minY, maxY, minZ, maxZ;

  bool contains(float x, float z) const { return x >= minX && x <= maxX && z >= minZ && z <= maxZ; }
  bool inside(float x, float z) const { return x > minX && x < maxX && z > minZ && z < maxZ; }
  float distance(float x, float z) const {
    const float dx = std::max({minX - x, 0.0f, x - maxX});
    const float dz = std::max({minZ - z, 0.0f, z - maxZ});
    return std::hypot(dx, dz);
  }
  bool overlaps(float low, float high) const { return maxY > low && minY < high; }
};

box placedBox(std::size_t index, const world::Collider& c, const Placement& p) {
  const rl::Quaternion turn = world::turnOf(p.Turns);
  rl::Quaternion own = {c.Rotation[0], c.Rotation[1], c.Rotation[2], c.Rotation[3]};
  own = rl::QuaternionIsZero(own) ? rl::QuaternionIdentity() : rl::QuaternionNormalize(own);
  const rl::Quaternion q = rl::QuaternionMultiply(turn, own);
  const rl::Vector3 centre = rl::Vector3Add(v3(p.At), rl::Vector3RotateByQuaternion(v3(c.Center), turn));
  box b{index, 1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
  for (int k = 0; k < 8; ++k) {
    const rl::Vector3 local{c.Size[0] * ((k & 1) ? -0.5f : 0.5f), c.Size[1] * ((k & 2) ? -0.5f : 0.5f),
                            c.Size[2] * ((k & 4) ? -0.5f : 0.5f)};
    const rl::Vector3 w = rl::Vector3Add(centre, rl::Vector3RotateByQuaternion(local, q));
    b.minX = std::min(b.minX, w.x), b.maxX = std::max(b.maxX, w.x);
    b.minY = std::min(b.minY, w.y), b.maxY = std::max(b.maxY, w.y);
    b.minZ = std::min(b.minZ, w.z), b.maxZ = std::max(b.maxZ, w.z);
  }
  return b;
}

// Every box collider of every placed non-vehicle piece (vehicles' colliders are not placed), with
// a grid of 8 m cells for lookups.
class boxes {
 public:
  boxes(const world::Kit& kit, const std::vector<Placement>& layout) {
    for (std::size_t i = 0; i < layout.size(); ++i) {
      auto it = kit.Pieces.find(layout[i].Piece);
      if (it == kit.Pieces.end() || it->second.Vehicle != nullptr || !finite(layout[i].At)) continue;
      for (const world::Collider& c : it->second.Colliders) {
        if (!finite(c.Center) || !finite(c.Size) || !finite(c.Rotation)) continue;
        const box b = placedBox(i, c, layout[i]);
        const int n = int(all_.size());
        all_.push_back(b);
        const long x0 = cell(b.minX), x1 = cell(b.maxX), z0 = cell(b.minZ), z1 = cell(b.maxZ);
        if ((x1 - x0 + 1) * (z1 - z0 + 1) > 4096) {
          huge_.push_back(n);
          continue;
        }
        for (long cx = x0; cx <= x1; ++cx)
          for (long cz = z0; cz <= z1; ++cz) grid_[key(cx, cz)].push_back(n);
      }
    }
  }

  // Calls f for each box whose footprint may come within `reach` of (x, z); each box once.
  template <typename F>
  void near(float x, float z, float reach, F&& f) const {
    seen_.clear();
    for (long cx = cell(x - reach); cx <= cell(x + reach); ++cx) {
      for (long cz = cell(z - reach); cz <= cell(z + reach); ++cz) {
        auto it = grid_.find(key(cx, cz));
        if (it == grid_.end()) continue;
        for (int n : it->second)
          if (seen_.insert(n).second) f(all_[std::size_t(n)]);
      }
    }
    for (int n : huge_) f(all_[std::size_t(n)]);
  }
  const std::vector<box>& all() const { return all_; }

 private:
  // Clamped, so that absurd sizes stay within the integer range.
  static long cell(float v) {
    return std::isfinite(v) ? long(std::clamp(std::floor(double(v) / 8), -1e9, 1e9)) : 0;
  }
  static std::int64_t key(long cx, long cz) {
    return (std::int64_t(cx) << 32) ^ std::int64_t(std::uint32_t(cz));
  }

  std::vector<box> all_;
  std::vector<int> huge_;
  std::unordered_map<std::int64_t, std::vector<int>> grid_;
  mutable std::set<int> seen_;
};

// The first box (in layout order) that stands in a person's way at (x, base, z), between 0.2 and
// 1.85 m up: within `clear` metres horizontally, or, with `clear` 0, around the point; or a box over
// the point lower than 2 m.
const box* inTheWay(const boxes& all, float x, float base, float z, float clear) {
  const box* first = nullptr;
  all.near(x, z, clear + 1, [&](const box& b) {
    const bool beside =
        (clear > 0 ? b.distance(x, z) <= clear : b.inside(x, z)) && b.overlaps(base + 0.2f, base + 1.85f);
    const bool over = b.inside(x, z) && b.overlaps(base + 0.2f, base + 2.0f);
    if ((beside || over) && (first == nullptr || b.placement < first->placement)) first = &b;
  });
  return first;
}

// ---- The rules ----------------------------------------------------------------------------------

struct checker {
  const Folder& f;
  Report r;
  std::set<std::string> wheelPieces;
  std::vector<std::size_t> vehicles;  // placements of vehicle pieces

  void problem(std::string line) { r.problems.push_back(std::move(line)); }

  const world::Piece* piece(std::string_view name) const {
    auto it = f.kit.Pieces.find(std::string(name));
    return it == f.kit.Pieces.end() ? nullptr : &it->second;
  }

  void pieces() {
    std::set<std::string> modelReported;
    for (const auto& [name, p] : f.kit.Pieces) {
      const std::string who = "piece " + Shown(name);
      // Every piece names a model that loaded: LoadFolder stops at the first that does not.
      if (auto m = f.models.find(p.Model); m != f.models.end() && modelReported.insert(p.Model).second) {
        for (const std::string& flaw : m->second.flaws)
          problem(fmt::format("{}: model {}: {}", who, Shown(p.Model), flaw));
      }
      if (p.Kind.empty()) problem(who + ": no kind");
      const auto& categories = game::mapCategories();
      if (std::none_of(categories.begin(), categories.end(),
                       [&](const game::mapCategory& c) { return c.name == p.Category; }))
        problem(fmt::format("{}: category {} is not a map category (drawn grey)", who, Shown(p.Category)));
      if (p.Budget < 0) problem(fmt::format("{}: budget {} is negative", who, p.Budget));
      for (std::size_t i = 0; i < p.Colliders.size(); ++i) {
        const world::Collider& c = p.Colliders[i];
        // What physics cannot build is the kit reader's own rule, in its words.
        if (const std::string flaw = world::colliderFlaw(c); !flaw.empty())
          problem(fmt::format("{}: collider {} {}", who, i, flaw));
        else if (!unit(c.Rotation))
          problem(fmt::format("{}: collider {} rotation {} is not a unit quaternion", who, i,
                              numbers(c.Rotation)));
      }
      for (std::size_t i = 0; i < p.Ladders.size(); ++i) {
        const world::Ladder& l = p.Ladders[i];
        if (!finite(l.Bottom) || !finite(l.Top) || !finite(l.BottomExit) || !finite(l.TopExit) ||
            !std::isfinite(l.Width))
          problem(fmt::format("{}: ladder {} has a number that is not finite", who, i));
        if (!unit(l.Facing))
          problem(fmt::format("{}: ladder {} facing {} is not of unit length", who, i, numbers(l.Facing)));
        if (const std::string flaw = world::ladderFlaw(l); !flaw.empty())
          problem(fmt::format("{}: ladder {} {}", who, i, flaw));
      }
      for (std::size_t i = 0; i < p.Lights.size(); ++i) {
        const world::Light& l = p.Lights[i];
        if (!finite(l.At) || !finite(l.Color) || !std::isfinite(l.Intensity) || !std::isfinite(l.Range))
          problem(fmt::format("{}: light {} has a number that is not finite", who, i));
        if (!(l.Range > 0))
          problem(fmt::format("{}: light {} range {:g} is not positive (dropped)", who, i, l.Range));
        if (std::any_of(l.Color.begin(), l.Color.end(), [](float c) { return !(c >= 0 && c <= 1); }))
          problem(fmt::format("{}: light {} colour {} is outside 0 to 1", who, i, numbers(l.Color)));
        if (l.Intensity < 0) problem(fmt::format("{}: light {} intensity is negative", who, i));
      }
      if (p.Vehicle != nullptr) vehicle(name, p);
    }
  }

  void vehicle(const std::string& name, const world::Piece& p) {
    const vehicle::Spec& s = *p.Vehicle;
    const std::string who = "vehicle " + Shown(name);
    if (p.Colliders.empty()) problem(who + ": no footprint collider (the map and the ground height use it)");
    if (p.Category != "Vehicles")
      problem(fmt::format("{}: category {}, want \"Vehicles\"", who, Shown(p.Category)));
    // What physics cannot build is refused by the kit reader; in its words here too.
    for (std::size_t i = 0; i < s.Chassis.size(); ++i)
      if (std::string flaw = vehicle::chassisFlaw(s.Chassis[i]); !flaw.empty())
        problem(fmt::format("{}: chassis[{}]: {}", who, i, flaw));
    for (std::size_t i = 0; i < s.Wheels.size(); ++i) {
      wheelPieces.insert(s.Wheels[i].Piece);
      if (std::string flaw = vehicle::wheelFlaw(s.Wheels[i]); !flaw.empty())
        problem(fmt::format("{}: wheels[{}]: {}", who, i, flaw));
    }
    // The game's own rule of a vehicle it can spawn and drive, which its start-up refuses.
    for (const std::string& line : world::vehicleFlaws(f.kit, s)) problem(who + ": " + line);
  }

  void names() {
    for (const needed& n : neededPieces()) {
      if (piece(n.name) == nullptr) problem(fmt::format("kit: no piece {} ({})", Shown(n.name), n.why));
    }
    for (std::string_view h : vehicle::HandlingNames) {
      bool found = false;
      for (const auto& [name, p] : f.kit.Pieces)
        found = found || (p.Vehicle != nullptr && p.Vehicle->Handling == h);
      if (!found) problem(fmt::format("kit: no vehicle with handling {}", Shown(h)));
    }
    const std::string_view brushName = game::scatterPieces.front();
    if (const world::Piece* brush = piece(brushName); brush != nullptr && !brush->Colliders.empty())
      problem(fmt::format("piece {}: has colliders, but brush is walked through", Shown(brushName)));
    for (std::string_view prop : std::span(game::scatterPieces).subspan(1)) {
      const world::Piece* p = piece(prop);
      if (p != nullptr && p->Colliders.empty())
        problem(fmt::format("piece {}: no collider (scattered props stand in the way)", Shown(prop)));
      if (p != nullptr && p->Colliders.size() > 2)
        problem(fmt::format("piece {}: {} colliders, but a scattered prop gets bodies for its first 2 only",
                            Shown(prop), p->Colliders.size()));
    }
  }

  void layout() {
    std::map<std::string_view, int> placed;
    for (std::size_t i = 0; i < f.layout.size(); ++i) {
      const Placement& p = f.layout[i];
      const world::Piece* pc = piece(p.Piece);
      if (pc == nullptr) {
        problem(fmt::format("placement {}: no piece {}", i, Shown(p.Piece)));
        continue;
      }
      ++placed[p.Piece];
      if (!finite(p.At)) problem(place(i, p) + ": position is not finite");
      if (pc->Vehicle != nullptr) vehicles.push_back(i);
      if (wheelPieces.count(p.Piece) != 0)
        problem(place(i, p) + ": a wheel piece is placed (wheels are drawn by their vehicles)");
    }
    for (const game::soundPiece& sp : game::soundPieces) {
      if (placed[sp.piece] == 0 && piece(sp.piece) != nullptr)
        problem(fmt::format("layout: no {} placed (the soundscape looks for it)", Shown(sp.piece)));
    }
  }

  // Vehicles whose position lies within `reach` of (x, z), as lines about `what`.
  void vehiclesNear(float x, float z, float reach, const std::string& what) {
    for (std::size_t v : vehicles) {
      const Placement& p = f.layout[v];
      const float d = horizontal(p.At[0], p.At[2], x, z);
      if (d <= reach)
        problem(fmt::format("{}: {} stands {:.2f} m away (keep vehicles more than {:g} m away)", what,
                            place(v, p), d, reach));
    }
  }

  void blocked(const boxes& all, float x, float base, float z, float clear, const std::string& what) {
    const box* b = inTheWay(all, x, base, z, clear);
    if (b == nullptr) return;
    const std::string other = place(b->placement, f.layout[b->placement]);
    if (clear > 0)
      problem(fmt::format("{} is blocked by a collider of {} (keep {:g} m clear, 2 m over it)", what, other,
                          clear));
    else
      problem(fmt::format("{} is inside a collider of {}", what, other));
  }

  void contract(const boxes& all, std::string_view name, const Vec3& near, std::string_view point) {
    const Placement* kept = nullptr;
    std::size_t keptIndex = 0;
    float best = game::contractSearch;
    for (std::size_t i = 0; i < f.layout.size(); ++i) {
      const Placement& p = f.layout[i];
      if (p.Piece != name) continue;
      const float d = horizontal(p.At[0], p.At[2], near[0], near[2]);
      if (d < best) best = d, kept = &p, keptIndex = i;
    }
    if (kept == nullptr) {
      problem(fmt::format("first contract: no {} near {{{} {} {}}}", name, near[0], near[1], near[2]));
      return;
    }
    const rl::Vector3 front =
        rl::Vector3RotateByQuaternion({0, 0, game::contractFront}, world::turnOf(kept->Turns));
    const float x = kept->At[0] + front.x, z = kept->At[2] + front.z;
    const std::string what = fmt::format("{}: the {} ({:.2f}, {:.2f})", place(keptIndex, *kept), point, x, z);
    blocked(all, x, kept->At[1], z, 0.3f, what);
    vehiclesNear(x, z, kVehicleReach, what);
  }

  void uses(const boxes& all) {
    for (std::size_t i = 0; i < f.layout.size(); ++i) {
      const Placement& p = f.layout[i];
      const auto& rows = game::useSpots();
      auto row = rows.find(p.Piece);
      if (row == rows.end() || piece(p.Piece) == nullptr) continue;
      const rl::Quaternion turn = world::turnOf(p.Turns);
      for (std::size_t s = 0; s < row->second.size(); ++s) {
        const game::useSpot& spot = row->second[s];
        rl::Vector3 at = rl::Vector3Add(v3(p.At), rl::Vector3RotateByQuaternion(spot.at, turn));
        const float facing = spot.facing + float(p.Turns) * std::numbers::pi_v<float> * 0.5f;
        if (spot.kind == game::useKind::useSit) at = rl::Vector3Add(at, ahead(facing, game::seatApproach));
        const char* kind = spot.kind == game::useKind::useSit      ? "seat"
                           : spot.kind == game::useKind::useRepair ? "work spot"
                                                                   : "bell";
        const std::string what =
            fmt::format("{}: {} {} stand point ({:.2f}, {:.2f})", place(i, p), kind, s, at.x, at.z);
        blocked(all, at.x, p.At[1], at.z, 0, what);
        vehiclesNear(at.x, at.z, kVehicleReach, what);
      }
    }
  }

  void arrival(const boxes& all) {
    const std::string what = fmt::format("arrival point ({:g}, {:g})", kArrival[0], kArrival[2]);
    blocked(all, kArrival[0], kArrival[1], kArrival[2], 0.5f, what);
    vehiclesNear(kArrival[0], kArrival[2], kArrivalVehicle, what);
  }

  void floors(const boxes& all) {
    for (const rl::Rectangle& rc : game::floored()) {
      int missing = 0, total = 0;
      float fx = 0, fz = 0;
      for (float x = rc.x + 0.5f; x < rc.x + rc.width; x += 1) {
        for (float z = rc.y + 0.5f; z < rc.y + rc.height; z += 1) {
          ++total;
          bool covered = false;
          all.near(x, z, 0, [&](const box& b) {
            covered = covered || (b.contains(x, z) && b.minY <= 0.3f && b.maxY >= -0.1f);
          });
          if (!covered && missing++ == 0) fx = x, fz = z;
        }
      }
      if (missing > 0)
        problem(
            fmt::format("floored rectangle ({:g}, {:g}, {:g}, {:g}): {} of {} points have no floor collider "
                        "(the drawn ground sinks there), first at ({:g}, {:g})",
                        rc.x, rc.y, rc.width, rc.height, missing, total, fx, fz));
    }
  }

  void labels() {
    for (const game::label& l : game::places()) {
      if (l.tier == game::tier::route) continue;
      const float reach = l.tier == game::tier::seat ? kSeatReach : kSpotReach;
      bool found = false;
      for (const Placement& p : f.layout) {
        if (horizontal(p.At[0], p.At[2], l.at.x, l.at.y) <= reach) {
          found = true;
          break;
        }
      }
      if (!found)
        problem(fmt::format("place {} ({:g}, {:g}): no placement within {:g} m of its map label",
                            Shown(l.name), l.at.x, l.at.y, reach));
    }
  }

  // A standing box across the inner lane of a road (1 m inside its edges) out in the open, off the
  // settlements' flat grounds where roads end in squares.
  void roadsClear(const boxes& all) {
    for (const game::road& rd : game::roads()) {
      const float lane = rd.half - 1;
      for (const box& b : all.all()) {
        if (!b.overlaps(0.3f, 2.5f)) continue;
        const float cx = (b.minX + b.maxX) / 2, cz = (b.minZ + b.maxZ) / 2;
        bool plaza = false;
        for (const rl::Rectangle& rc : game::level())
          plaza = plaza || (cx >= rc.x && cx <= rc.x + rc.width && cz >= rc.y && cz <= rc.y + rc.height);
        if (plaza) continue;
        for (std::size_t k = 1; k < rd.points.size(); ++k) {
          if (segmentMeetsBox(rd.points[k - 1], rd.points[k], b, lane)) {
            problem(fmt::format("{} stands across the {} at ({:.1f}, {:.1f})",
                                place(b.placement, f.layout[b.placement]), rd.name, cx, cz));
            break;
          }
        }
      }
    }
  }

  static float pointSegment(float px, float pz, rl::Vector2 a, rl::Vector2 b) {
    const float dx = b.x - a.x, dz = b.y - a.y;
    const float t = std::clamp(((px - a.x) * dx + (pz - a.y) * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
    return std::hypot(px - a.x - dx * t, pz - a.y - dz * t);
  }
  // Whether the segment (x, z points) comes within `reach` of the box's footprint.
  static bool segmentMeetsBox(rl::Vector2 a, rl::Vector2 b, const box& x, float reach) {
    if (x.distance(a.x, a.y) <= reach || x.distance(b.x, b.y) <= reach) return true;
    for (float px : {x.minX, x.maxX})
      for (float pz : {x.minZ, x.maxZ})
        if (pointSegment(px, pz, a, b) <= reach) return true;
    // The segment may cross the box between its corners: clip it against the box.
    float t0 = 0, t1 = 1;
    const float d[2] = {b.x - a.x, b.y - a.y}, from[2] = {a.x, a.y};
    const float lo[2] = {x.minX, x.minZ}, hi[2] = {x.maxX, x.maxZ};
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0) {
        if (from[k] < lo[k] || from[k] > hi[k]) return false;
        continue;
      }
      float ta = (lo[k] - from[k]) / d[k], tb = (hi[k] - from[k]) / d[k];
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta), t1 = std::min(t1, tb);
      if (t0 > t1) return false;
    }
    return true;
  }

  // The fixed lamps the layout builds, by the game's own count. A layout past its budget of lamps,
  // bodies or ladders is refused as it is read (`LoadFolder`, as the game's start-up refuses it).
  void lamps() { r.counts.lamps = int(world::countPlaced(f.kit, f.layout).lamps); }

  void counts() {
    Counts& c = r.counts;
    c.pieces = int(f.kit.Pieces.size());
    for (const auto& [name, p] : f.kit.Pieces) c.vehicles += p.Vehicle != nullptr ? 1 : 0;
    c.placements = int(f.layout.size());
    c.placedVehicles = int(vehicles.size());
    std::map<std::pair<long, long>, std::set<std::string>> cells;
    for (const Placement& p : f.layout) {
      const world::Piece* pc = piece(p.Piece);
      if (pc == nullptr) continue;
      auto m = f.models.find(pc->Model);
      const bool merges = pc->Vehicle == nullptr && m != f.models.end() && !m->second.skinned &&
                          m->second.vertices > 0 && m->second.vertices <= 5000 && m->second.radius <= 8;
      if (!merges) {
        ++c.individual;
        if (pc->Vehicle == nullptr) c.individualPieces.insert(p.Piece);
        continue;
      }
      ++c.mergeable;
      auto& looks =
          cells[{long(std::floor(double(p.At[0]) * 0.03125)), long(std::floor(double(p.At[2]) * 0.03125))}];
      for (const std::string& look : m->second.looks) {
        looks.insert(look);
        if (look.starts_with("o:")) looks.insert("shadow");
      }
    }
    c.cells = int(cells.size());
    long total = 0;
    for (const auto& [cell, looks] : cells) {
      c.maxDraws = std::max(c.maxDraws, int(looks.size()));
      total += long(looks.size());
    }
    c.meanDraws = cells.empty() ? 0 : double(total) / double(cells.size());
  }
};

// The game's start-up loaders over the CPU half of the model, texture and clip loaders, all
// charging one start-up budget, in the asset loader's words ("asset: load <path>: could not load
// the model: ..."): one copy per path, so a model loaded twice is charged once. Each model's facts
// are kept by its full path.
class startup {
 public:
  startup(const std::string& root, rl::LoadTally& tally) : tally_(tally) {
    namespace asset = korrin::asset;
    namespace render = korrin::render;
    app_.InsertResource(asset::Settings{root});
    asset::RegisterLoader<render::Model>(
        app_, [this](const std::string& path) -> korrin::Result<render::Model> {
          auto data = rl::LoadModelData(path, &tally_);
          if (!data)
            return korrin::Fail(
                korrin::Error::WithCause("could not load the model: " + data.error().Text(), data.error()));
          facts_[path] = factsOf(path, *data);
          render::Model model;
          model.Raw = std::move(data->model);
          return model;
        });
    asset::RegisterLoader<render::Texture>(
        app_, [this](const std::string& path) -> korrin::Result<render::Texture> {
          auto image = rl::LoadImageData(path, &tally_);
          if (!image)
            return korrin::Fail(korrin::Error::WithCause(
                "could not load the texture: " + image.error().Text(), image.error()));
          return render::Texture{};
        });
    asset::RegisterLoader<render::Animations>(
        app_, [this](const std::string& path) { return render::loadAnimations(path, &tally_); });
    models.InitParam(app_.World);
    clips.InitParam(app_.World);
    textures.InitParam(app_.World);
  }

  // The facts of the model loaded from the full path `path`.
  const ModelFacts& facts(const std::string& path) const { return facts_.at(path); }

  korrin::asset::Loader<korrin::render::Model> models;
  korrin::asset::Loader<korrin::render::Animations> clips;
  korrin::asset::Loader<korrin::render::Texture> textures;

 private:
  korrin::App app_;
  rl::LoadTally& tally_;
  std::map<std::string, ModelFacts> facts_;
};

// Whether the folder holds any of the people's files: a kit on its own is judged without them.
bool hasPeople(const std::string& root) {
  namespace asset = korrin::asset;
  auto present = [&](std::string_view file) {
    std::error_code ec;
    return std::filesystem::exists(asset::resolvePath(root, asset::cleanPath(file)), ec);
  };
  const std::vector<character::Model>& people = game::people();
  return present(game::wardrobeFile) ||
         std::any_of(people.begin(), people.end(),
                     [&](const character::Model& m) { return present(m.Path); });
}

// What the game's start-up loads before the kit's models: each people model and its clips, then the
// wardrobe's skins and garments (the character plugin's start-up system, which runs before the
// world's), by the game's own wardrobe reader. A refusal is the line the game stops with.
korrin::Status loadPeople(const std::string& root, startup& loaders) {
  const korrin::asset::Settings settings{root};
  const std::vector<character::Model>& people = game::people();
  for (const character::Model& m : people) {
    if (auto h = loaders.models.Load(m.Path); !h) return korrin::Fail(h.error());
    if (auto h = loaders.clips.Load(m.Path); !h) return korrin::Fail(h.error());
  }
  auto wardrobe =
      character::loadWardrobe(game::wardrobeFile, people, &settings, loaders.models, loaders.textures);
  if (!wardrobe) return korrin::Fail(korrin::Errorf("character: {}", wardrobe.error().Text()));
  return {};
}

}  // namespace

ModelFacts factsOf(const std::string& path, const rl::ModelData& data) {
  ModelFacts facts;
  const rl::Model& m = data.model;
  if (world::mergeable(m).second) facts.mergedBytes = world::mergedBytes(m);
  facts.meshes = int(m.meshes.size());
  if (m.meshes.empty()) facts.flaws.push_back("has no meshes");
  const rl::Matrix id{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (std::memcmp(&m.transform, &id, sizeof id) != 0)
    facts.flaws.push_back("its transform is not the identity");
  auto imageOf = [&](int material, int map) -> const rl::Image* {
    for (const rl::MaterialImage& mi : data.materialImages)
      if (mi.material == material && mi.map == map && mi.image >= 0 &&
          std::size_t(mi.image) < data.images.size())
        return &data.images[std::size_t(mi.image)];
    return nullptr;
  };
  for (std::size_t i = 0; i < m.meshes.size(); ++i) {
    const rl::Mesh& mesh = m.meshes[i];
    facts.vertices += mesh.vertexCount;
    facts.largestMesh = std::max(facts.largestMesh, mesh.vertexCount);
    facts.skinned = facts.skinned || mesh.boneCount > 0;
    if (mesh.vertexCount > rl::kMaxIndexedVertices)
      facts.flaws.push_back(fmt::format("mesh {} has {} vertices (65,535 at most)", i, mesh.vertexCount));
    if (mesh.normals.empty()) facts.flaws.push_back(fmt::format("mesh {} has no normals", i));
    if (mesh.texcoords.empty()) facts.flaws.push_back(fmt::format("mesh {} has no texture coordinates", i));
    if (!mesh.colors.empty())
      facts.flaws.push_back(fmt::format("mesh {} has vertex colours (merging drops them)", i));
    const int mi = i < m.meshMaterial.size() ? m.meshMaterial[i] : 0;
    if (mi < 0 || std::size_t(mi) >= m.materials.size()) {
      facts.looks.push_back("o:none");
      continue;
    }
    const rl::Material& mat = m.materials[std::size_t(mi)];
    const rl::Color albedo = mat.maps[rl::MATERIAL_MAP_ALBEDO].color;
    const rl::Color glow = mat.maps[rl::MATERIAL_MAP_EMISSION].color;
    if (albedo.a < 255)
      facts.flaws.push_back(fmt::format(
          "mesh {} base colour alpha {} is below 255 (switches to the sand lighting)", i, int(albedo.a)));
    const rl::Image* glowImage = imageOf(mi, rl::MATERIAL_MAP_EMISSION);
    if ((glow.r != 0 || glow.g != 0 || glow.b != 0) && glowImage == nullptr)
      facts.flaws.push_back(fmt::format("mesh {} glows without an emission texture (drawn black)", i));
    const rl::Image* image = imageOf(mi, rl::MATERIAL_MAP_ALBEDO);
    const bool opaque = image == nullptr || image->format == rl::PIXELFORMAT_UNCOMPRESSED_R8G8B8 ||
                        image->format == rl::PIXELFORMAT_UNCOMPRESSED_R5G6B5;
    // Every model upload makes its own GPU textures, so a textured look is the model's own.
    facts.looks.push_back(fmt::format("{}:{}#{}:{},{},{},{}:{},{},{}", opaque ? "o" : "t", image ? path : "",
                                      image ? image - data.images.data() : -1, albedo.r, albedo.g, albedo.b,
                                      albedo.a, glowImage ? glow.r : 0, glowImage ? glow.g : 0,
                                      glowImage ? glow.b : 0));
  }
  if (!m.meshes.empty()) {
    const rl::BoundingBox b = rl::GetModelBoundingBox(m);
    facts.radius = rl::Vector3Length(rl::Vector3Subtract(b.max, b.min)) * 0.5f;
  }
  return facts;
}

namespace {

korrin::Result<Folder> loadFolder(const std::string& root, rl::LoadTally& budget) {
  Folder f;
  // The game checks that its people's files are there before it reads anything else.
  const bool people = hasPeople(root);
  if (people) {
    if (auto st = game::checkAssets(root); !st) return korrin::Fail(st.error());
  }
  auto kit = world::Load(root, "world/world.json");
  if (!kit) return korrin::Fail(kit.error());
  f.kit = std::move(*kit);
  const std::string layoutPath = world::joinPath(root, "world/ravuvido.json");
  auto layout = world::Layout(root, "world/ravuvido.json");
  if (!layout) return korrin::Fail(layout.error());
  f.layout = std::move(*layout);
  // Refused as the game refuses it at start-up, before any model is read.
  if (auto st = world::CheckPlaced(f.kit, f.layout, layoutPath); !st) return korrin::Fail(st.error());
  // The people come first at start-up, through the same budget.
  startup loaders(root, budget);
  if (people) {
    if (auto st = loadPeople(root, loaders); !st) return korrin::Fail(st.error());
  }
  // Every piece's model in the kit's order, as the game's start-up loads them: the first that
  // cannot be loaded stops it.
  for (const auto& [name, piece] : f.kit.Pieces) {
    if (auto st = world::PieceModel(world::joinPath(root, "world/world.json"), name, piece); !st)
      return korrin::Fail(st.error());
    if (auto h = loaders.models.Load(piece.Model); !h) return korrin::Fail(h.error());
    f.models[piece.Model] =
        loaders.facts(korrin::asset::resolvePath(root, korrin::asset::cleanPath(piece.Model)));
  }
  // Then the layout's merged placements, before any is built.
  if (auto st = world::chargeMerged(budget, f.layout,
                                    [&](const Placement& p) -> std::uint64_t {
                                      auto it = f.kit.Pieces.find(p.Piece);
                                      if (it == f.kit.Pieces.end() || it->second.Vehicle != nullptr) return 0;
                                      return f.models.at(it->second.Model).mergedBytes;
                                    });
      !st)
    return korrin::Fail(korrin::Errorf("{}: {}", layoutPath, st.error().Text()));
  return f;
}

}  // namespace

korrin::Result<Folder> LoadFolder(const std::string& root, rl::LoadTally budget) {
  if (root.empty()) return korrin::Fail(korrin::Error("kitcheck: the folder is an empty path"));
  auto f = loadFolder(root, budget);
  // The line as the game prints it (korrin::Fatal), escaped by the one rule.
  if (!f) return korrin::Fail(korrin::Error(korrin::PrintableLine(f.error().Text())));
  return f;
}

Report Check(const Folder& folder) {
  checker c{folder, {}, {}, {}};
  c.pieces();
  c.names();
  c.layout();
  const boxes all(folder.kit, folder.layout);
  c.contract(all, game::kioskPiece, kArrival, "offer point");
  c.contract(all, game::counterPiece, kCounterNear, "delivery point");
  c.uses(all);
  c.arrival(all);
  c.floors(all);
  c.labels();
  c.roadsClear(all);
  c.lamps();
  c.counts();
  return std::move(c.r);
}

std::string Summary(const Counts& c) {
  std::string alone;
  if (!c.individualPieces.empty())
    alone = fmt::format("placed one by one besides vehicles (too big, too many vertices or skinned): {}\n",
                        fmt::join(c.individualPieces, ", "));
  return alone.insert(
      0, fmt::format("kit: {} pieces, {} vehicles\n"
                     "layout: {} placements: {} mergeable, {} individual; {} vehicles; {} lamps\n"
                     "merged draws per 32 m cell: {} cells, at most {}, {:.1f} on average\n",
                     c.pieces, c.vehicles, c.placements, c.mergeable, c.individual, c.placedVehicles, c.lamps,
                     c.cells, c.maxDraws, c.meanDraws));
}

}  // namespace kitcheck
