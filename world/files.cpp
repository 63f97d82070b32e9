// Reading the kit and layout files. A document is decoded in full into fresh records before the
// target is touched, so a failing file leaves nothing half-read behind.
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "korrin/base/read_file.h"
#include "korrin/platform/core.h"
#include "korrin/platform/math.h"
#include "vehicle/json_fields.h"
#include "vehicle/record_json.h"
#include "world/budget.h"
#include "world/world.h"

namespace world {

namespace {

using korrin::Error;
using korrin::Fail;
using korrin::Result;
using korrin::Status;
using korrin::asset::JsonStep;
using vehicle::fields::Field;
using vehicle::fields::Json;
using vehicle::fields::Path;
namespace fields = vehicle::fields;
namespace budget = world::budget;

template <typename S, std::size_t N>
Status record(const Json& v, const Path& p, S& out, const std::array<Field<S>, N>& table) {
  return fields::ReadRecord<S>(v, p, out, std::span<const Field<S>>(table));
}

bool finite(std::span<const float> xs) {
  return std::all_of(xs.begin(), xs.end(), [](float x) { return std::isfinite(x); });
}

// ---- Kit records --------------------------------------------------------------------------------

constexpr std::array<Field<Collider>, 3> colliderFields{{
    {"center", [](const Json& v, const Path& p, Collider& c) { return fields::ReadFixed(v, p, c.Center); }},
    {"size", [](const Json& v, const Path& p, Collider& c) { return fields::ReadFixed(v, p, c.Size); }},
    {"rotation",
     [](const Json& v, const Path& p, Collider& c) { return fields::ReadFixed(v, p, c.Rotation); }},
}};

constexpr std::array<Field<Ladder>, 6> ladderFields{{
    {"bottom", [](const Json& v, const Path& p, Ladder& l) { return fields::ReadFixed(v, p, l.Bottom); }},
    {"top", [](const Json& v, const Path& p, Ladder& l) { return fields::ReadFixed(v, p, l.Top); }},
    {"facing", [](const Json& v, const Path& p, Ladder& l) { return fields::ReadFixed(v, p, l.Facing); }},
    {"bottomExit",
     [](const Json& v, const Path& p, Ladder& l) { return fields::ReadFixed(v, p, l.BottomExit); }},
    {"topExit", [](const Json& v, const Path& p, Ladder& l) { return fields::ReadFixed(v, p, l.TopExit); }},
    {"width", [](const Json& v, const Path& p, Ladder& l) { return fields::ReadFloat(v, p, l.Width); }},
}};

constexpr std::array<Field<Light>, 4> lightFields{{
    {"at", [](const Json& v, const Path& p, Light& l) { return fields::ReadFixed(v, p, l.At); }},
    {"color", [](const Json& v, const Path& p, Light& l) { return fields::ReadFixed(v, p, l.Color); }},
    {"intensity",
     [](const Json& v, const Path& p, Light& l) { return fields::ReadFloat(v, p, l.Intensity); }},
    {"range", [](const Json& v, const Path& p, Light& l) { return fields::ReadFloat(v, p, l.Range); }},
}};

// A collider is a box physics can build; one that is not would stop the start-up later, naming
// neither the file nor the piece.
Status collider(const Json& v, const Path& p, Collider& c) {
  if (auto st = record(v, p, c, colliderFields); !st) return st;
  if (std::string flaw = colliderFlaw(c); !flaw.empty()) return Fail(fields::Problem(p, flaw));
  return {};
}
// A ladder one can climb; anything less can be no ladder of the world.
Status ladder(const Json& v, const Path& p, Ladder& l) {
  if (auto st = record(v, p, l, ladderFields); !st) return st;
  if (std::string flaw = ladderFlaw(l); !flaw.empty()) return Fail(fields::Problem(p, flaw));
  return {};
}
// A light of no range is a lamp switched off, which the lamps drop without a word: it is read, not refused.
Status light(const Json& v, const Path& p, Light& l) { return record(v, p, l, lightFields); }

// A null leaves the vehicle as it is; an object is decoded over the present one (or a zero one).
Status readVehicle(const Json& v, const Path& p, Piece& piece) {
  if (v.is_null()) return {};
  auto spec = piece.Vehicle != nullptr ? std::make_shared<vehicle::Spec>(*piece.Vehicle)
                                       : std::make_shared<vehicle::Spec>();
  if (auto st = vehicle::DecodeRecord(v, p, *spec); !st) return st;
  piece.Vehicle = std::move(spec);
  return {};
}

constexpr std::array<Field<Piece>, 8> pieceFields{{
    {"model", [](const Json& v, const Path& p, Piece& x) { return fields::ReadString(v, p, x.Model); }},
    {"kind", [](const Json& v, const Path& p, Piece& x) { return fields::ReadString(v, p, x.Kind); }},
    {"category", [](const Json& v, const Path& p, Piece& x) { return fields::ReadString(v, p, x.Category); }},
    {"budget", [](const Json& v, const Path& p, Piece& x) { return fields::ReadInt(v, p, x.Budget); }},
    {"colliders", [](const Json& v, const Path& p,
                     Piece& x) { return fields::ReadList<Collider>(v, p, x.Colliders, collider); }},
    {"ladders", [](const Json& v, const Path& p,
                   Piece& x) { return fields::ReadList<Ladder>(v, p, x.Ladders, ladder); }},
    {"lights",
     [](const Json& v, const Path& p, Piece& x) { return fields::ReadList<Light>(v, p, x.Lights, light); }},
    {"vehicle", readVehicle},
}};

// The "pieces" table: names are matched exactly (a name given twice is refused as parsed); each
// entry is decoded into a fresh piece.
Status readPieces(const Json& v, const Path& p, Kit& kit) {
  if (v.is_null()) return {};
  if (!v.is_object()) return Fail(fields::WrongType(p, "an object of pieces", v));
  std::map<std::string, Piece> read;
  for (auto it = v.begin(); it != v.end(); ++it) {
    Piece piece;
    if (auto st = record(it.value(), p.Named(it.key()), piece, pieceFields); !st) return st;
    read.insert_or_assign(it.key(), std::move(piece));
  }
  for (auto& [name, piece] : read) kit.Pieces.insert_or_assign(name, std::move(piece));
  return {};
}

constexpr std::array<Field<Kit>, 1> kitFields{{{"pieces", readPieces}}};

// ---- Layout records -----------------------------------------------------------------------------

constexpr std::array<Field<Placement>, 3> placementFields{{
    {"piece", [](const Json& v, const Path& p, Placement& x) { return fields::ReadString(v, p, x.Piece); }},
    {"at", [](const Json& v, const Path& p, Placement& x) { return fields::ReadFixed(v, p, x.At); }},
    {"turns", [](const Json& v, const Path& p, Placement& x) { return fields::ReadInt(v, p, x.Turns); }},
}};

// A layout entry is a placement object that names a piece: anything else can never be placed.
Status placement(const Json& v, const Path& p, Placement& x) {
  if (!v.is_object()) return Fail(fields::WrongType(p, "an object", v));
  if (auto st = record(v, p, x, placementFields); !st) return st;
  if (x.Piece.empty()) return Fail(fields::Problem(p, "\"piece\" is missing or empty"));
  return {};
}

Status placements(const Json& v, const Path& p, std::vector<Placement>& out) {
  return fields::ReadList<Placement>(v, p, out, placement);
}

struct layoutFile {
  std::vector<Placement> pieces;
};

constexpr std::array<Field<layoutFile>, 1> layoutFields{{
    {"pieces", [](const Json& v, const Path& p, layoutFile& f) { return placements(v, p, f.pieces); }},
}};

// ---- Entries checked while the file is parsed -----------------------------------------------------
// A list's entries are counted and checked by the rules that decode them as soon as each is parsed,
// so a file of millions of entries, or of entries that cannot be what their list holds ("{}"
// placements, null colliders), is refused at the first entry past its budget (world/budget.h) or
// the first bad one, before the rest is built into a document and into records. Values under keys
// no field reads are not built at all.

bool named(const JsonStep& s, std::string_view field) {
  return !s.element && korrin::SameFolded(s.key, field);
}

template <typename S, std::size_t N>
bool knows(const std::array<Field<S>, N>& table, const JsonStep& s) {
  return s.element || fields::FieldOf(std::span<const Field<S>>(table), s.key) != nullptr;
}

Status tooMany(const Path& list, std::size_t most, std::string_view what) {
  return Fail(fields::Problem(list, fmt::format("more than {} {}", most, what)));
}

// A name or path of more bytes than any the kit holds.
Status tooLong(const Path& at, std::string_view text, std::string_view what) {
  if (text.size() <= budget::Text) return {};
  return Fail(
      fields::Problem(at, fmt::format("{} of {} bytes, more than {}", what, text.size(), budget::Text)));
}

// Layout: pieces[i].
Status layoutEntry(std::span<const JsonStep> at, const Json& v) {
  if (at.size() != 2 || !named(at[0], "pieces") || !at[1].element) return {};
  const Path top, list = top.Field(at[0].key), entry = list.At(at[1].index);
  if (at[1].index >= budget::Placements) return tooMany(list, budget::Placements, "placements in a layout");
  Placement scratch;
  if (auto st = fields::ReadElement(v, entry, scratch, placement); !st) return st;
  return tooLong(entry.Field("piece"), scratch.Piece, "a piece name");
}

bool layoutKeeps(std::span<const JsonStep> at) {
  if (at.size() == 1) return named(at[0], "pieces");
  if (at.size() == 3 && at[1].element) return knows(placementFields, at[2]);
  return true;
}

template <typename T>
Status kitElement(const Json& v, const Path& p, Status (*element)(const Json&, const Path&, T&)) {
  T scratch;
  return fields::ReadElement(v, p, scratch, element);
}

// A piece's lists: key, budget, what the refusal calls its entries, and the rule of an entry.
struct pieceList {
  std::string_view key;
  std::size_t most;
  std::string_view what;
  Status (*entry)(const Json& v, const Path& p);
};

constexpr std::array<pieceList, 3> pieceLists{{
    {"colliders", budget::Colliders, "colliders in a piece",
     [](const Json& v, const Path& p) { return kitElement(v, p, collider); }},
    {"ladders", budget::Ladders, "ladders in a piece",
     [](const Json& v, const Path& p) { return kitElement(v, p, ladder); }},
    {"lights", budget::Lights, "lights in a piece",
     [](const Json& v, const Path& p) { return kitElement(v, p, light); }},
}};

const pieceList* listOf(const JsonStep& s) {
  for (const pieceList& l : pieceLists)
    if (named(s, l.key)) return &l;
  return nullptr;
}

// Kit: the pieces (counted, names bounded), each piece's "model", its colliders, ladders and lights
// (counted, each checked), and its vehicle's lists (vehicle::CheckRecordValue).
Status kitEntry(std::span<const JsonStep> at, const Json& v) {
  if (at.size() < 2 || !named(at[0], "pieces") || at[1].element) return {};
  const Path top, table = top.Field(at[0].key), piece = table.Named(at[1].key);
  if (at.size() == 2) {
    if (at[1].index >= budget::Pieces) return tooMany(table, budget::Pieces, "pieces in a kit");
    return tooLong(piece, at[1].key, "a piece name");
  }
  if (at.size() == 3 && named(at[2], "model") && v.is_string())
    return tooLong(piece.Field(at[2].key), v.get_ref<const std::string&>(), "a model path");
  if (at.size() >= 4 && named(at[2], "vehicle"))
    return vehicle::CheckRecordValue(at.subspan(3), piece.Field(at[2].key), v);
  if (at.size() != 4 || !at[3].element) return {};
  const pieceList* l = listOf(at[2]);
  if (l == nullptr) return {};
  const Path list = piece.Field(at[2].key);
  if (at[3].index >= l->most) return tooMany(list, l->most, l->what);
  return l->entry(v, list.At(at[3].index));
}

bool kitKeeps(std::span<const JsonStep> at) {
  if (at.size() == 1) return named(at[0], "pieces");
  if (at.size() == 2 || at[1].element) return true;
  if (at.size() == 3) return knows(pieceFields, at[2]);
  if (named(at[2], "vehicle")) return vehicle::KeepsRecordValue(at.subspan(3));
  if (at.size() == 5 && at[3].element) {
    if (named(at[2], "colliders")) return knows(colliderFields, at[4]);
    if (named(at[2], "ladders")) return knows(ladderFields, at[4]);
    if (named(at[2], "lights")) return knows(lightFields, at[4]);
  }
  return true;
}

}  // namespace

std::string colliderFlaw(const Collider& c) {
  if (!finite(c.Center) || !finite(c.Size) || !finite(c.Rotation)) return "has a number that is not finite";
  if (!(c.Size[0] > 0 && c.Size[1] > 0 && c.Size[2] > 0))
    return fmt::format("size [{:g}] is not positive", fmt::join(c.Size, ", "));
  if (c.Rotation == Quat4{})
    return fmt::format("rotation [{:g}] is zero (write [0, 0, 0, 1] for none)", fmt::join(c.Rotation, ", "));
  return {};
}

std::string ladderFlaw(const Ladder& l) {
  if (!(l.Width > 0)) return "has no width";
  if (!(l.Top[1] > l.Bottom[1])) return "top is not above its bottom";
  return {};
}

// ---- Files --------------------------------------------------------------------------------------

std::string joinPath(std::string_view root, std::string_view path) {
  if (root.empty() && path.empty()) return "";
  if (root.empty()) return korrin::asset::cleanPath(path);
  if (path.empty()) return korrin::asset::cleanPath(root);
  std::string joined(root);
  joined += '/';
  joined += path;
  return korrin::asset::cleanPath(joined);
}

namespace {

Status decodeKitDocument(const Json& doc, const std::string& path, Kit& target) {
  Kit read;
  if (auto st = record(doc, Path{}, read, kitFields); !st) return Fail(korrin::Wrapf(st.error(), "{}", path));
  for (auto& [name, piece] : read.Pieces) target.Pieces.insert_or_assign(name, std::move(piece));
  return {};
}

Status decodeLayoutDocument(const Json& doc, const std::string& path, std::vector<Placement>& target) {
  layoutFile read;
  read.pieces = target;
  if (auto st = record(doc, Path{}, read, layoutFields); !st)
    return Fail(korrin::Wrapf(st.error(), "{}", path));
  target = std::move(read.pieces);
  return {};
}

// One file kind: its bytes, the check of its entries, which values are built and which objects are
// tables of names.
struct fileKind {
  std::uint64_t bytes;
  korrin::Status (*check)(std::span<const JsonStep> at, const Json& v);
  bool (*keeps)(std::span<const JsonStep> at);
  fields::IsTable table;
};

// The kit's "pieces" is the one table: its entries are pieces by name, matched exactly.
bool kitTable(std::span<const JsonStep> at) {
  return at.size() == 2 && named(at[0], "pieces") && !at[1].element;
}
bool noTable(std::span<const JsonStep>) { return false; }

constexpr fileKind kitKind{budget::KitBytes, kitEntry, kitKeeps, kitTable};
constexpr fileKind layoutKind{budget::LayoutBytes, layoutEntry, layoutKeeps, noTable};

Result<korrin::asset::Document> parse(std::string_view text, const std::string& path, const fileKind& kind) {
  if (text.size() > kind.bytes)
    return Fail(
        korrin::Errorf("{}: {} bytes, more than {}, the most the file holds", path, text.size(), kind.bytes));
  korrin::asset::MemberKeys keys;
  auto check = [&](std::span<const JsonStep> at, const Json& v) -> Status {
    if (auto st = kind.check(at, v); !st) return st;
    return fields::Unrepeated(keys, at, kind.table);
  };
  auto doc = fields::Parse(text, check, kind.keeps);
  if (!doc) return Fail(korrin::Wrapf(doc.error(), "{}", path));
  return doc;
}

// The file's document; its text is gone by the time the caller decodes it, so a large file is not
// held twice. A file past its bytes is refused before it is read.
Result<korrin::asset::Document> readDocument(const std::string& path, const fileKind& kind) {
  auto text = korrin::ReadFile(path, kind.bytes);
  if (!text) return Fail(text.error());
  return parse(*text, path, kind);
}

}  // namespace

Status decodeKit(std::string_view text, const std::string& path, Kit& target) {
  auto doc = parse(text, path, kitKind);
  if (!doc) return Fail(doc.error());
  return decodeKitDocument(doc->Root(), path, target);
}

Status decodeLayout(std::string_view text, const std::string& path, std::vector<Placement>& target) {
  auto doc = parse(text, path, layoutKind);
  if (!doc) return Fail(doc.error());
  return decodeLayoutDocument(doc->Root(), path, target);
}

Status readJSON(const std::string& path, Kit& target) {
  auto doc = readDocument(path, kitKind);
  if (!doc) return Fail(doc.error());
  return decodeKitDocument(doc->Root(), path, target);
}

Status readJSON(const std::string& path, std::vector<Placement>& target) {
  auto doc = readDocument(path, layoutKind);
  if (!doc) return Fail(doc.error());
  return decodeLayoutDocument(doc->Root(), path, target);
}

Placed countPlaced(const Kit& kit, const std::vector<Placement>& layout) {
  Placed n;
  for (const Placement& p : layout) {
    auto it = kit.Pieces.find(p.Piece);
    if (it == kit.Pieces.end()) continue;
    const Piece& piece = it->second;
    if (piece.Vehicle != nullptr) {
      n.bodies += 1 + piece.Vehicle->Wheels.size();
      continue;
    }
    n.bodies += piece.Colliders.size();
    n.ladders += piece.Ladders.size();
    for (const Light& l : piece.Lights) n.lamps += l.Range > 0 ? 1 : 0;
  }
  return n;
}

std::vector<std::string> overBudget(const Placed& n) {
  std::vector<std::string> lines;
  if (n.lamps > budget::Lamps)
    lines.push_back(fmt::format("{} fixed lamps, more than {} (each is a constant of the lit shader)",
                                n.lamps, budget::Lamps));
  if (n.bodies > budget::Bodies)
    lines.push_back(
        fmt::format("{} physics bodies, more than {} (the physics world holds {}, {} of them for "
                    "props and people)",
                    n.bodies, budget::Bodies, budget::PhysicsBodies, budget::OtherBodies));
  if (n.ladders > budget::PlacedLadders)
    lines.push_back(fmt::format("{} ladders, more than {}", n.ladders, budget::PlacedLadders));
  return lines;
}

Status PieceModel(const std::string& kitPath, const std::string& name, const Piece& piece) {
  // The loader would read the asset root itself ("asset: load ."), which names neither the piece
  // nor the file.
  if (piece.Model.empty())
    return Fail(
        korrin::Errorf("world: {}: pieces[{}]: \"model\" is missing or empty", kitPath, korrin::Shown(name)));
  return {};
}

// ---- Merged placement ---------------------------------------------------------------------------

std::pair<float, bool> mergeable(const rl::Model& model) {
  std::size_t total = 0;
  bool any = false;
  rl::Vector3 lo{}, hi{};
  for (const rl::Mesh& m : model.meshes) {
    if (m.vertices.empty() || m.boneCount > 0) return {0, false};
    total += static_cast<std::size_t>(m.vertexCount);
    if (total > 5000) return {0, false};
    for (int v = 0; v < m.vertexCount && 3 * static_cast<std::size_t>(v) + 2 < m.vertices.size(); ++v) {
      const rl::Vector3 p{m.vertices[3 * v], m.vertices[3 * v + 1], m.vertices[3 * v + 2]};
      if (!any) {
        lo = hi = p;
        any = true;
        continue;
      }
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  const rl::Vector3 e{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  const float radius = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) * 0.5f;
  return {radius, total > 0 && radius <= 8.0f};
}

bool mergesMesh(const rl::Mesh& mesh) {
  const auto n = static_cast<std::size_t>(mesh.vertexCount);
  return n > 0 && n <= kMaxMergedVertices && mesh.vertices.size() >= 3 * n;
}

std::uint64_t mergedBytes(const rl::Model& model) {
  std::uint64_t bytes = 0;
  for (const rl::Mesh& m : model.meshes) {
    if (!mergesMesh(m)) continue;
    const auto n = static_cast<std::uint64_t>(m.vertexCount);
    const std::uint64_t indices =
        m.indices.empty()
            ? n
            : std::min<std::uint64_t>(std::uint64_t(std::max(m.triangleCount, 0)) * 3, m.indices.size());
    // Positions, normals and texture coordinates; then the shadow copy's positions.
    bytes += std::min(rl::MeshBytesOf(n, 8 * sizeof(float), indices), ~bytes);
    bytes += std::min(rl::MeshBytesOf(n, 3 * sizeof(float), indices), ~bytes);
  }
  return bytes;
}

Status chargeMerged(rl::LoadTally& tally, const std::vector<Placement>& layout,
                    const std::function<std::uint64_t(const Placement&)>& bytesOf) {
  std::size_t placements = 0;
  std::uint64_t bytes = 0;
  for (const Placement& p : layout) {
    const std::uint64_t each = bytesOf(p);
    if (each == 0) continue;
    bytes += std::min(each, ~bytes);  // saturating
    ++placements;
  }
  return tally.Build("the layout's merged placements",
                     fmt::format("its {} merged {} with their shadow copies", placements,
                                 placements == 1 ? "placement" : "placements"),
                     bytes);
}

Status CheckPlaced(const Kit& kit, const std::vector<Placement>& layout, const std::string& layoutPath) {
  const std::vector<std::string> over = overBudget(countPlaced(kit, layout));
  if (over.empty()) return {};
  return Fail(korrin::Errorf("{}: {}", layoutPath, over.front()));
}

namespace {

bool unit(std::span<const float> xs) {
  double sum = 0;
  for (float x : xs) sum += double(x) * x;
  return finite(xs) && std::fabs(std::sqrt(sum) - 1) <= 1e-3;
}
std::string numbers(std::span<const float> xs) { return fmt::format("[{:g}]", fmt::join(xs, ", ")); }

}  // namespace

std::vector<std::string> vehicleFlaws(const Kit& kit, const vehicle::Spec& s) {
  std::vector<std::string> lines;
  auto flaw = [&](std::string line) { lines.push_back(std::move(line)); };
  if (std::find(vehicle::HandlingNames.begin(), vehicle::HandlingNames.end(), s.Handling) ==
      vehicle::HandlingNames.end())
    flaw(fmt::format("handling: no handling {}", korrin::Shown(s.Handling)));
  if (s.Chassis.empty()) flaw("chassis: no chassis box (a vehicle needs one)");
  if (s.Wheels.empty()) flaw("wheels: no wheel (a vehicle needs one)");
  if (s.Seats.empty()) flaw("seats: no seat (a vehicle needs one)");
  // A position out of reach is said before what it would otherwise seem to be (a wheel 1e30 m off
  // would first read as one with no partner).
  for (std::string& line : vehicle::reachFlaws(s)) flaw(std::move(line));
  for (std::size_t i = 0; i < s.Chassis.size(); ++i) {
    const vehicle::Box& b = s.Chassis[i];
    if (b.Rotation != vehicle::Quat4{} && vehicle::chassisFlaw(b).empty() && !unit(b.Rotation))
      flaw(fmt::format("chassis[{}].rotation: {} is not a unit quaternion", i, numbers(b.Rotation)));
  }
  float meanZ = 0;
  bool drives = false, steers = false;
  for (std::size_t i = 0; i < s.Wheels.size(); ++i) {
    const vehicle::WheelSpec& w = s.Wheels[i];
    drives = drives || w.Drive;
    steers = steers || w.Steer;
    meanZ += w.At[2] / float(s.Wheels.size());
    // A missing or wrong wheel piece is said once, at the first wheel that names it.
    const bool said = std::any_of(s.Wheels.begin(), s.Wheels.begin() + std::ptrdiff_t(i),
                                  [&](const vehicle::WheelSpec& o) { return o.Piece == w.Piece; });
    auto it = kit.Pieces.find(w.Piece);
    if (!said && it == kit.Pieces.end())
      flaw(fmt::format("wheels[{}].piece: names no piece {}", i, korrin::Shown(w.Piece)));
    else if (!said && it->second.Vehicle != nullptr)
      flaw(fmt::format("wheels[{}].piece: names the vehicle {}", i, korrin::Shown(w.Piece)));
    if (vehicle::wheelFlaw(w).empty() && std::fabs(w.At[1] - w.Radius) > 0.05f)
      flaw(fmt::format(
          "wheels[{}]: centre height {:g} differs from its radius {:g} (the tyre floats or sinks)", i,
          w.At[1], w.Radius));
  }
  if (!s.Wheels.empty() && !drives) flaw("wheels: no wheel drives");
  if (!s.Wheels.empty() && !steers) flaw("wheels: no wheel steers");
  for (std::size_t i = 0; i < s.Wheels.size(); ++i) {
    const vehicle::WheelSpec& w = s.Wheels[i];
    if (std::fabs(w.At[0]) <= 0.1f) continue;  // on the centre line: an axle of its own
    if ((w.At[0] > 0) != w.Left)
      flaw(fmt::format("wheels[{}].left: at x = {:g} it is marked {} (the vehicle's left is +x)", i, w.At[0],
                       w.Left ? "left" : "right"));
    bool partner = false;
    for (std::size_t j = 0; j < s.Wheels.size(); ++j)
      partner =
          partner || (j != i && s.Wheels[j].Left != w.Left && std::fabs(s.Wheels[j].At[2] - w.At[2]) < 0.25f);
    if (!partner) flaw(fmt::format("wheels[{}]: no partner on the other side within 0.25 m", i));
  }
  for (std::size_t i = 0; i < s.Headlamps.size(); ++i) {
    const vehicle::HeadlampSpec& h = s.Headlamps[i];
    if (!finite(h.At) || !std::isfinite(h.Radius) || h.Radius < 0)
      flaw(fmt::format("headlamps[{}]: a position or radius that is not finite, or a negative radius", i));
    else if (!s.Wheels.empty() && h.At[2] <= meanZ)
      flaw(fmt::format("headlamps[{}].at: behind the middle of the wheels (the front is +z)", i));
  }
  if (!s.Seats.empty()) {
    const vehicle::SeatSpec& seat = s.Seats[0];
    if (seat.Pose != "ride" && seat.Pose != "drive" && seat.Pose != "inside")
      flaw(fmt::format("seats[0].pose: {} is not \"ride\", \"drive\" or \"inside\"",
                       korrin::Shown(seat.Pose)));
    if (seat.Exits.empty()) flaw("seats[0].exits: no exit");
    if (seat.Pose == "ride" && (seat.Grips.size() < 2 || seat.Pegs.size() < 2))
      flaw("seats[0]: rides without two grips and two pegs");
  }
  return lines;
}

Result<Kit> Load(std::string_view root, std::string_view path) {
  Kit kit;
  kit.root = std::string(root);
  const std::string file = joinPath(root, path);
  if (auto st = readJSON(file, kit); !st) return Fail(st.error());
  // A vehicle the game cannot spawn or drive is refused as the kit is read, naming the kit's file and
  // the piece, before the world is built on it or a player boards it; the kit check says the same
  // lines.
  for (const auto& [name, piece] : kit.Pieces) {
    if (piece.Vehicle == nullptr) continue;
    const std::vector<std::string> flaws = vehicleFlaws(kit, *piece.Vehicle);
    if (!flaws.empty())
      return Fail(
          korrin::Errorf("{}: json: pieces[{}].vehicle.{}", file, korrin::Shown(name), flaws.front()));
  }
  return kit;
}

Result<std::vector<Placement>> Layout(std::string_view root, std::string_view path) {
  std::vector<Placement> placed;
  if (auto st = readJSON(joinPath(root, path), placed); !st) return Fail(st.error());
  return placed;
}

// A placement's quarter turns belong to the file's data; the checker and the world both turn by it.
rl::Quaternion turnOf(int turns) {
  return rl::QuaternionFromAxisAngle({0, 1, 0}, static_cast<float>(turns) * std::numbers::pi_v<float> * 0.5f);
}

}  // namespace world
