// The vehicle defaults, stated once: the interface's KRN_WheelDesc_Default, KRN_VehicleDesc_Default
// and KRN_Differential_Default fill them in, and the physics plugin puts them in place of a
// vehicle component's zero fields. C++ only; not part of the C interface.
#pragma once

#include <array>
#include <numbers>

namespace krn {

// A wheel's defaults.
struct WheelDefaults {
  float radius = 0.3f;              // m
  float width = 0.1f;               // m
  float suspensionMin = 0.3f;       // shortest suspension length (m)
  float suspensionMax = 0.5f;       // longest suspension length (m)
  float suspensionTravel = 0.2f;    // longest above shortest when the plugin is given no longest (m)
  float frequency = 1.5f;           // suspension spring frequency (Hz)
  float damping = 0.5f;             // suspension damping ratio
  float maxSteer = 1.2217305f;      // steering angle at full lock (rad, 70 degrees)
  float maxBrakeTorque = 1500;      // N m
  float maxHandBrakeTorque = 4000;  // N m
  float inertia = 0.9f;             // about the axle (kg m^2)
  float angularDamping = 0.2f;      // per second
  float grip = 1;                   // tyre friction multiplier, along and across
};

// A vehicle's engine, gearbox and lean defaults.
struct VehicleBodyDefaults {
  float maxPitchRoll = std::numbers::pi_v<float>;               // largest tilt (rad); pi: no limit
  float maxTorque = 500;                                        // engine torque (N m)
  float minRPM = 1000;                                          // idle engine speed (rev/min)
  float maxRPM = 6000;                                          // engine speed limit (rev/min)
  float engineInertia = 0.5f;                                   // kg m^2
  float engineDamping = 0.2f;                                   // per second
  std::array<float, 5> gears{2.66f, 1.78f, 1.3f, 1.0f, 0.74f};  // forward ratios, first gear first
  float reverseGear = -2.9f;                                    // reverse ratio (its sign is ignored)
  float shiftUpRPM = 4000;                                      // rev/min
  float shiftDownRPM = 2000;                                    // rev/min
  float clutchStrength = 10;                                    // per second
  float switchTime = 0.5f;                                      // s without drive in a gear change
  float limitedSlipRatio = 1.4f;                                // between differentials
  float maxLean = 0.7853982f;                                   // motorcycle: largest lean (rad, 45 degrees)
  float leanSpring = 5000;                                      // motorcycle: N m/rad
  float leanDamping = 1000;                                     // motorcycle: N m s/rad
};

// A differential's defaults.
struct DifferentialDefaults {
  float ratio = 3.42f;       // differential ratio
  float split = 0.5f;        // share of its torque to the left wheel
  float torqueRatio = 1;     // share of the engine torque (the only differential)
  float limitedSlip = 1.4f;  // wheel speed ratio before torque moves to the slower
};

// An anti-roll bar's defaults.
struct AntiRollBarDefaults {
  float stiffness = 1000;  // N/m (the plugin's; the interface takes what it is given)
};

// Every vehicle default.
struct VehicleDefaults {
  WheelDefaults wheel;
  VehicleBodyDefaults vehicle;
  DifferentialDefaults differential;
  AntiRollBarDefaults antiRollBar;
};

// The one table of vehicle defaults.
inline constexpr VehicleDefaults vehicleDefaults{};

}  // namespace krn
