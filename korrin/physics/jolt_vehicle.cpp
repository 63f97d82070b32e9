// The handle layer's vehicle calls: description records handed to the interface as they are,
// wheel states and status decoded from its float arrays.
#include <algorithm>
#include <bit>
#include <cstddef>

#include "korrin/physics/jolt.h"

namespace korrin::physics::jolt {

// The twins must be the interface records byte for byte: lists of them cross without conversion.
static_assert(sizeof(WheelSettings) == sizeof(KRN_WheelDesc));
// Together with the size checks, these offsets catch any field added, dropped or resized ahead of
// them, so a layout mismatch stops the build instead of scrambling values handed to the interface.
static_assert(offsetof(WheelSettings, Radius) == offsetof(KRN_WheelDesc, radius));
static_assert(offsetof(WheelSettings, Stiffness) == offsetof(KRN_WheelDesc, stiffness));
static_assert(sizeof(VehicleSettings) == sizeof(KRN_VehicleDesc));
static_assert(offsetof(VehicleSettings, Gears) == offsetof(KRN_VehicleDesc, gears));
static_assert(offsetof(VehicleSettings, LeanDamping) == offsetof(KRN_VehicleDesc, leanDamping));
static_assert(sizeof(Differential) == sizeof(KRN_Differential));
static_assert(offsetof(Differential, LimitedSlip) == offsetof(KRN_Differential, limitedSlip));
static_assert(sizeof(AntiRollBar) == sizeof(KRN_AntiRollBar));
static_assert(offsetof(AntiRollBar, Stiffness) == offsetof(KRN_AntiRollBar, stiffness));

namespace {

// Wheels read with one call; vehicles with more need a second.
constexpr int kWheelsAtOnce = 8;

// std::bit_cast needs equal sizes and trivially copyable types; the static_asserts above are what
// allow each record to be taken as its twin in one copy instead of field by field.
template <typename To, typename From>
To copied(const From& from) {
  return std::bit_cast<To>(from);
}

}  // namespace

// The interface fills its own record with defaults, which is then returned bit for bit as the
// handle layer's type; the two functions below work the same way.
VehicleSettings DefaultVehicleSettings() {
  KRN_VehicleDesc d;
  KRN_VehicleDesc_Default(&d);
  return copied<VehicleSettings>(d);
}

WheelSettings DefaultWheelSettings() {
  KRN_WheelDesc d;
  KRN_WheelDesc_Default(&d);
  return copied<WheelSettings>(d);
}

Differential DefaultDifferential() {
  KRN_Differential d;
  KRN_Differential_Default(&d);
  return copied<Differential>(d);
}

std::vector<WheelState>& wheelStates(const float* f, int n, std::vector<WheelState>& buf) {
  // Only complete groups are read: with n = 2 × wheelStateFloats + 3, two states are appended and
  // the last 3 floats are ignored; n of 0 or less appends nothing.
  for (int i = 0; i + wheelStateFloats <= n; i += wheelStateFloats) {
    const float* w = f + i;
    // The first 7 floats of a group are the pose, followed by spin, steer, suspension length and a
    // contact flag where any non-zero value counts as touching.
    buf.push_back(WheelState{transformOf(w), w[7], w[8], w[9], w[10] != 0});
  }
  return buf;
}

bool WorldHandle::CreateVehicle(BodyID body, const VehicleSettings& s,
                                const std::vector<WheelSettings>& wheels,
                                const std::vector<Differential>& diffs,
                                const std::vector<AntiRollBar>& bars) {
  // No wheels means false without calling the interface.
  if (wheels.empty()) return false;
  // The settings go into a local interface record so its address can be passed, while the lists
  // are reinterpreted in place; an empty differential or bar list is passed as null with count 0.
  const KRN_VehicleDesc d = copied<KRN_VehicleDesc>(s);
  return KRN_Vehicle_Create(w_, body, &d, reinterpret_cast<const KRN_WheelDesc*>(wheels.data()),
                            int(wheels.size()),
                            diffs.empty() ? nullptr : reinterpret_cast<const KRN_Differential*>(diffs.data()),
                            int(diffs.size()),
                            bars.empty() ? nullptr : reinterpret_cast<const KRN_AntiRollBar*>(bars.data()),
                            int(bars.size())) != 0;
}

void WorldHandle::SetVehicleInput(BodyID body, float forward, float right, float brake, float handBrake) {
  KRN_Vehicle_SetInput(w_, body, forward, right, brake, handBrake);
}

std::vector<WheelState>& WorldHandle::VehicleWheels(BodyID body, std::vector<WheelState>& buf) {
  // The first call reads up to kWheelsAtOnce wheels into this stack buffer and returns the
  // vehicle's total wheel count.
  float first[kWheelsAtOnce * wheelStateFloats];
  const int n = KRN_Vehicle_GetWheels(w_, body, first, kWheelsAtOnce);
  if (n <= kWheelsAtOnce) return wheelStates(first, n * wheelStateFloats, buf);
  // Only a larger count reaches here: a second call reads every wheel into a heap buffer sized for
  // all n.
  std::vector<float> all(std::size_t(n) * wheelStateFloats);
  const int again = KRN_Vehicle_GetWheels(w_, body, all.data(), n);
  // The returned count is clamped to n because the buffer holds only n wheels' floats.
  return wheelStates(all.data(), std::min(again, n) * wheelStateFloats, buf);
}

jolt::VehicleStatus WorldHandle::VehicleStatus(BodyID body) {
  // Zeroed so that any slot the interface leaves unwritten reads as 0.
  float s[4] = {0, 0, 0, 0};
  KRN_Vehicle_GetStatus(w_, body, s);
  // Gear and touching count arrive as floats and are truncated to int.
  return {s[0], int(s[1]), s[2], int(s[3])};
}

}  // namespace korrin::physics::jolt
