// The vehicle specification's keys. "Radius" and "Width" of a wheel have no key of their own in the
// format: they are found by their field names, in any letter case.
#include "vehicle/spec_json.h"

#include <array>

namespace vehicle {

namespace {

using fields::Field;
using fields::Json;
using fields::Path;
using korrin::Status;

// Keys of a chassis box, each read into one fixed-size array of the Box; this table is the only
// place a key is tied to its member.
constexpr std::array<Field<Box>, 3> boxFields{{
    {"center", [](const Json& v, const Path& p, Box& b) { return fields::ReadFixed(v, p, b.Center); }},
    {"size", [](const Json& v, const Path& p, Box& b) { return fields::ReadFixed(v, p, b.Size); }},
    {"rotation", [](const Json& v, const Path& p, Box& b) { return fields::ReadFixed(v, p, b.Rotation); }},
}};

// The wheel's keys: "Radius" and "Width" are spelled as the field names, while every other key
// here starts lower case.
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

// A seat's three point lists are each read by ReadPoints into a vector of Vec3, kept in the file's
// order, which is the order the fields' comments rely on (exits tried in order, left hand and foot
// first).
constexpr std::array<Field<SeatSpec>, 5> seatFields{{
    {"at", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadFixed(v, p, s.At); }},
    {"pose", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadString(v, p, s.Pose); }},
    {"exits", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadPoints(v, p, s.Exits); }},
    {"grips", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadPoints(v, p, s.Grips); }},
    {"pegs", [](const Json& v, const Path& p, SeatSpec& s) { return fields::ReadPoints(v, p, s.Pegs); }},
}};

// A headlamp has only a position and a lens radius; a radius of 0 or less is still read as
// written.
constexpr std::array<Field<HeadlampSpec>, 2> headlampFields{{
    {"at", [](const Json& v, const Path& p, HeadlampSpec& h) { return fields::ReadFixed(v, p, h.At); }},
    {"radius",
     [](const Json& v, const Path& p, HeadlampSpec& h) { return fields::ReadFloat(v, p, h.Radius); }},
}};

// Turns any fixed-size table into the span ReadRecord takes, so one helper serves Box, WheelSpec,
// SeatSpec, HeadlampSpec and Spec; N is deduced from each table's declared size.
template <typename S, std::size_t N>
Status record(const Json& v, const Path& p, S& out, const std::array<Field<S>, N>& table) {
  // The explicit S keeps the span's element type Field<S>, matching the table.
  return fields::ReadRecord<S>(v, p, out, std::span<const Field<S>>(table));
}

// Element readers for the lists in specFields; each decodes one entry as its own record and checks
// no sizes or reach.
Status box(const Json& v, const Path& p, Box& b) { return record(v, p, b, boxFields); }
Status wheel(const Json& v, const Path& p, WheelSpec& w) { return record(v, p, w, wheelFields); }
Status seat(const Json& v, const Path& p, SeatSpec& s) { return record(v, p, s, seatFields); }
Status headlamp(const Json& v, const Path& p, HeadlampSpec& h) { return record(v, p, h, headlampFields); }

// Defined after the element readers above, which the list keys pass to ReadList: every "chassis"
// entry goes through box, every "wheels" entry through wheel, and so on.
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

}  // namespace

// Decodes the whole object through specFields, nesting down the list readers to each box, wheel,
// seat and headlamp.
Status DecodeSpec(const Json& v, const Path& at, Spec& out) { return record(v, at, out, specFields); }

}  // namespace vehicle
