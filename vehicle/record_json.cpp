// The keys of a vehicle's record. "Radius" and "Width" of a wheel have no key of their own in the
// format: they are found by their field names, in any letter case.
#include "vehicle/record_json.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vehicle {

namespace {

using fields::Field;
using fields::Json;
using fields::Path;
using korrin::Status;

constexpr std::array<Field<Box>, 3> boxFields{{
    {"center", [](const Json& v, const Path& p, Box& b) { return fields::ReadFixed(v, p, b.Center); }},
    {"size", [](const Json& v, const Path& p, Box& b) { return fields::ReadFixed(v, p, b.Size); }},
    {"rotation", [](const Json& v, const Path& p, Box& b) { return fields::ReadFixed(v, p, b.Rotation); }},
}};

constexpr std::array<Field<WheelSpec>, 8> wheelFields{{
    {"piece", [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadString(v, p, w.Piece); }},
    {"at", [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadFixed(v, p, w.At); }},
    {"Radius", [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadFloat(v, p, w.Radius); }},
    {"Width", [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadFloat(v, p, w.Width); }},
    {"left", [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadBool(v, p, w.Left); }},
    {"steer", [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadBool(v, p, w.Steer); }},
    {"drive", [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadBool(v, p, w.Drive); }},
    {"handBrake",
     [](const Json& v, const Path& p, WheelSpec& w) { return fields::ReadBool(v, p, w.HandBrake); }},
}};

constexpr std::array<Field<SeatSpec>, 5> seatFields{{
    {"at", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadFixed(v, p, s.At); }},
    {"pose", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadString(v, p, s.Pose); }},
    {"exits", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadPoints(v, p, s.Exits); }},
    {"grips", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadPoints(v, p, s.Grips); }},
    {"pegs", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadPoints(v, p, s.Pegs); }},
}};

constexpr std::array<Field<HeadlampSpec>, 2> headlampFields{{
    {"at", [](const Json& v, const Path& p, HeadlampSpec& h) { return fields::ReadFixed(v, p, h.At); }},
    {"radius",
     [](const Json& v, const Path& p, HeadlampSpec& h) { return fields::ReadFloat(v, p, h.Radius); }},
}};

template <typename S, std::size_t N>
Status record(const Json& v, const Path& p, S& out, const std::array<Field<S>, N>& table) {
  return fields::ReadRecord<S>(v, p, out, std::span<const Field<S>>(table));
}

// A chassis box and a wheel physics can build, refused as read, naming the file, the piece and the
// field (physics would refuse it later as an "invalid shape", naming neither).
Status box(const Json& v, const Path& p, Box& b) {
  if (auto st = record(v, p, b, boxFields); !st) return st;
  if (std::string flaw = chassisFlaw(b); !flaw.empty()) return korrin::Fail(fields::Problem(p, flaw));
  return {};
}
Status wheel(const Json& v, const Path& p, WheelSpec& w) {
  if (auto st = record(v, p, w, wheelFields); !st) return st;
  if (std::string flaw = wheelFlaw(w); !flaw.empty()) return korrin::Fail(fields::Problem(p, flaw));
  return {};
}
Status seat(const Json& v, const Path& p, SeatSpec& s) { return record(v, p, s, seatFields); }
Status headlamp(const Json& v, const Path& p, HeadlampSpec& h) { return record(v, p, h, headlampFields); }

constexpr std::array<Field<Spec>, 7> specFields{{
    {"handling", [](const Json& v, const Path& p, Spec& s) { return fields::ReadString(v, p, s.Handling); }},
    {"centerOfMass",
     [](const Json& v, const Path& p, Spec& s) { return fields::ReadFixed(v, p, s.CenterOfMass); }},
    {"camera", [](const Json& v, const Path& p, Spec& s) { return fields::ReadFloat(v, p, s.Camera); }},
    {"chassis",
     [](const Json& v, const Path& p, Spec& s) { return fields::ReadList<Box>(v, p, s.Chassis, box); }},
    {"wheels", [](const Json& v, const Path& p,
                  Spec& s) { return fields::ReadList<WheelSpec>(v, p, s.Wheels, wheel); }},
    {"seats",
     [](const Json& v, const Path& p, Spec& s) { return fields::ReadList<SeatSpec>(v, p, s.Seats, seat); }},
    {"headlamps", [](const Json& v, const Path& p,
                     Spec& s) { return fields::ReadList<HeadlampSpec>(v, p, s.Headlamps, headlamp); }},
}};

bool finite(std::span<const float> xs) {
  return std::all_of(xs.begin(), xs.end(), [](float x) { return std::isfinite(x); });
}

// One list of the record: its key, the most entries it holds and how an entry is checked.
struct list {
  std::string_view key;
  std::size_t most;
  std::string_view what;  // "<most> <what>" in the refusal
  Status (*entry)(const Json& v, const Path& p);
};

template <typename T, Status (*Element)(const Json&, const Path&, T&)>
Status entryOf(const Json& v, const Path& p) {
  T scratch;
  return fields::ReadElement(v, p, scratch, Element);
}

Status pointEntry(const Json& v, const Path& p) {
  std::array<float, 3> scratch{};
  return fields::ReadElement<std::array<float, 3>>(
      v, p, scratch,
      [](const Json& e, const Path& q, std::array<float, 3>& x) { return fields::ReadFixed(e, q, x); },
      "an array of 3 numbers");
}

constexpr std::array<list, 4> specLists{{
    {"chassis", budget::Chassis, "chassis boxes in a vehicle", entryOf<Box, box>},
    {"wheels", budget::Wheels, "wheels in a vehicle", entryOf<WheelSpec, wheel>},
    {"seats", budget::Seats, "seats in a vehicle", entryOf<SeatSpec, seat>},
    {"headlamps", budget::Headlamps, "headlamps in a vehicle", entryOf<HeadlampSpec, headlamp>},
}};

constexpr std::array<list, 3> seatLists{{
    {"exits", budget::SeatPoints, "exits in a seat", pointEntry},
    {"grips", budget::SeatPoints, "grips in a seat", pointEntry},
    {"pegs", budget::SeatPoints, "pegs in a seat", pointEntry},
}};

template <std::size_t N>
const list* listOf(const std::array<list, N>& lists, const korrin::asset::JsonStep& s) {
  if (s.element) return nullptr;
  for (const list& l : lists)
    if (korrin::SameFolded(l.key, s.key)) return &l;
  return nullptr;
}

template <typename S, std::size_t N>
bool knows(const std::array<Field<S>, N>& table, const korrin::asset::JsonStep& s) {
  return s.element || fields::FieldOf(std::span<const Field<S>>(table), s.key) != nullptr;
}

// An entry of `l` at `at` (its index in the list): past the budget, or not what the list holds.
Status listEntry(const list& l, const korrin::asset::JsonStep& at, const Path& listPath, const Json& v) {
  if (at.index >= l.most)
    return korrin::Fail(fields::Problem(listPath, fmt::format("more than {} {}", l.most, l.what)));
  return l.entry(v, listPath.At(at.index));
}

// "reaches 20.000002 m from the vehicle's origin, more than 20", or empty within reach. Both numbers
// print in their shortest exact form, so a value past the limit never reads as equal to it.
std::string pastReach(float reach) {
  if (!(reach > budget::Reach)) return {};
  return fmt::format("reaches {} m from the vehicle's origin, more than {}", reach, budget::Reach);
}

// How far a point lies from the origin along its furthest axis.
float pointReach(const Vec3& p) { return std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}); }

// How far the box's furthest corner lies along any axis, the box turned by its rotation (made unit;
// all zero: none): along axis i that is |centre_i| + Σ_j |R_ij| · size_j / 2. Worked in double, so
// the turn of a box whose unturned corners sit at the limit does not push it past by a rounding.
float boxReach(const Box& b) {
  double x = b.Rotation[0], y = b.Rotation[1], z = b.Rotation[2], w = b.Rotation[3];
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n == 0) {
    w = 1;
  } else {
    x /= n, y /= n, z /= n, w /= n;
  }
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  double reach = 0;
  for (int i = 0; i < 3; ++i) {
    double along = std::fabs(double(b.Center[std::size_t(i)]));
    for (int j = 0; j < 3; ++j) along += std::fabs(r[i][j]) * double(b.Size[std::size_t(j)]) / 2;
    reach = std::max(reach, along);
  }
  return static_cast<float>(reach);
}

}  // namespace

std::string chassisFlaw(const Box& b) {
  if (!finite(b.Center) || !finite(b.Size) || !finite(b.Rotation)) return "has a number that is not finite";
  if (!(b.Size[0] > 0 && b.Size[1] > 0 && b.Size[2] > 0))
    return fmt::format("size [{:g}] is not positive", fmt::join(b.Size, ", "));
  return pastReach(boxReach(b));
}

std::string wheelFlaw(const WheelSpec& w) {
  if (!finite(w.At) || !std::isfinite(w.Radius) || !std::isfinite(w.Width))
    return "has a number that is not finite";
  if (!(w.Radius > 0) || !(w.Width > 0))
    return fmt::format("radius {:g} and width {:g} must be positive", w.Radius, w.Width);
  if (w.Radius > budget::WheelRadius || w.Width > budget::WheelWidth)
    return fmt::format("radius {} and width {} must be at most {} and {} m", w.Radius, w.Width,
                       budget::WheelRadius, budget::WheelWidth);
  return {};
}

std::vector<std::string> reachFlaws(const Spec& s) {
  std::vector<std::string> lines;
  auto measure = [&](std::string where, float reach) {
    if (std::string flaw = pastReach(reach); !flaw.empty()) lines.push_back(where + ": " + flaw);
  };
  measure("centerOfMass", pointReach(s.CenterOfMass));
  measure("camera", s.Camera);
  for (std::size_t i = 0; i < s.Wheels.size(); ++i)
    measure(fmt::format("wheels[{}].at", i), pointReach(s.Wheels[i].At));
  for (std::size_t i = 0; i < s.Seats.size(); ++i) {
    const SeatSpec& seat = s.Seats[i];
    measure(fmt::format("seats[{}].at", i), pointReach(seat.At));
    const std::pair<std::string_view, const std::vector<Vec3>*> points[] = {
        {"exits", &seat.Exits}, {"grips", &seat.Grips}, {"pegs", &seat.Pegs}};
    for (const auto& [key, list] : points)
      for (std::size_t j = 0; j < list->size(); ++j)
        measure(fmt::format("seats[{}].{}[{}]", i, key, j), pointReach((*list)[j]));
  }
  // A lens reaches as far as its edge; a radius of 0 or less is drawn at a few centimetres.
  for (std::size_t i = 0; i < s.Headlamps.size(); ++i)
    measure(fmt::format("headlamps[{}]", i),
            pointReach(s.Headlamps[i].At) + std::max(s.Headlamps[i].Radius, 0.0f));
  return lines;
}

Status DecodeRecord(const Json& v, const Path& at, Spec& out) { return record(v, at, out, specFields); }

bool KeepsRecordValue(std::span<const korrin::asset::JsonStep> at) {
  if (at.empty()) return true;
  if (at.size() == 1) return knows(specFields, at[0]);
  const list* l = listOf(specLists, at[0]);
  if (l == nullptr || !at[1].element) return true;  // a value of the wrong type: refused as decoded
  if (at.size() == 3) {
    if (l->key == "chassis") return knows(boxFields, at[2]);
    if (l->key == "wheels") return knows(wheelFields, at[2]);
    if (l->key == "seats") return knows(seatFields, at[2]);
    return knows(headlampFields, at[2]);
  }
  return true;
}

Status CheckRecordValue(std::span<const korrin::asset::JsonStep> at, const Path& record, const Json& v) {
  if (at.size() < 2 || !at[1].element) return {};
  const list* l = listOf(specLists, at[0]);
  if (l == nullptr) return {};
  const Path listPath = record.Field(at[0].key);
  if (at.size() == 2) return listEntry(*l, at[1], listPath, v);
  if (at.size() != 4 || l->key != "seats" || !at[3].element) return {};
  const list* points = listOf(seatLists, at[2]);
  if (points == nullptr) return {};
  const Path seatPath = listPath.At(at[1].index), pointsPath = seatPath.Field(at[2].key);
  return listEntry(*points, at[3], pointsPath, v);
}

}  // namespace vehicle
