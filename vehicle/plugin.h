// vehicle/plugin.h: vehicles in the world (part of vehicle).
//
// `Spawn` turns a kit piece's vehicle into a parked vehicle: a root body carrying the physics
// vehicle, a body-model child (`Shell`) and, under the shell, headlamp children then wheel-model
// children.
//
// Resources: `Prompt`, `Driving`, `LightCycle`, `impactMemory`, `pedestrianPhysics`, `seatPresses`
// (inserted);
// `ImpactRules` and `KnockDown` (kept when the game inserted them first); `Ground` is the game's
// (absent: covered everywhere).
// Components: `Drivable` (root), `Shell`, `WheelOf` and `Headlamp` (the shell and its children),
// `Tyre` (a parked vehicle's static wheel bodies).
// Sets: none of its own. The systems:
//   Update (after "character.Input", before "character.Act"), chained: steer (the driver's keys,
//     righting, the fall reset, getting out), offer (getting in), present (interpolated shell,
//     wheel models, rider, `Driving`), tyres (static wheel bodies of parked vehicles);
//   FixedUpdate: settle (driverless vehicles braked, then parked);
//   FixedPostUpdate: runOver (before "physics.Prepare"), preparePedestrians (between Prepare and
//     Step), restorePedestrianSteps and impactContacts (after "physics.Writeback");
//   PostUpdate: updateHeadlamps (before "transform.Propagate": modes, night, the H key, the
//     lamps' spotlights);
//   Render: drawHeadlamps (in "render.Draw3D": housing and lens spheres of near, shown lamps).
// Needs: the engine's defaults, the physics plugin (vehicles, its sets), the character plugin (its
// sets, `Controls`, the characters it seats) and shading's `SpotLight` for the lamps. The game sets
// `Ground` and `LightCycle.Night` and reads `Driving` and `Prompt`. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "character/entity.h"
#include "character/roster.h"
#include "korrin/asset/asset.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "shading/shading.h"
#include "vehicle/handling.h"
#include "vehicle/vehicle.h"

namespace vehicle {

using korrin::Entity;
namespace physics = korrin::physics;
namespace transform = korrin::transform;

// ---- Settings -----------------------------------------------------------------------------------

// Impact speeds that hurt people (resource; the plugin keeps one the game inserted first).
struct ImpactRules {
  float CriticalSpeed = 2.7777777f;  // m/s (10 km/h): knocked down, critically injured
  float LethalSpeed = 8.333333f;     // m/s (30 km/h): killed

  // 2 (Dead) at or above LethalSpeed, else 1 (Critical) at or above CriticalSpeed, else 0.
  int condition(float speed) const;
};

// ---- Components ---------------------------------------------------------------------------------

// Headlamp mode of a vehicle: automatic (lit at night while driven), forced off, forced on.
enum headlampMode : std::uint8_t { headlampsAutomatic = 0, headlampsOff = 1, headlampsOn = 2 };

// A drivable vehicle (component of the root).
struct Drivable {
  std::string Name;                              // shown in prompts
  std::shared_ptr<const vehicle::Spec> Spec;     // the kit piece's spec, shared, never changed
  vehicle::Handling Handling;                    // copy of the handling row
  Entity Driver;                                 // seated driver; zero when none
  transform::Transform Home;                     // spawn pose; the fall reset returns here
  bool Headlamps = false;                        // lamps lit
  headlampMode lightsMode = headlampsAutomatic;  // headlamp mode
  float steer = 0;                               // smoothed steering input [-1, 1]
  float still = 0;                               // seconds a driverless vehicle has been nearly still
  float upset = 0;                               // seconds tipped over
  float righting = 0;                            // seconds the righting key has been held
  bool tyred = false;                            // tyre bodies exist
};

// Marks the child that shows the vehicle body; its transform carries the presentation offset.
struct Shell {};
// A wheel-model child of the shell: the wheel's index in the Spec.
struct WheelOf {
  int Index = 0;
};
// A static wheel body of a parked vehicle (top-level entity).
struct Tyre {
  Entity Of;  // the vehicle
};
// A headlamp child of the shell; it carries the lamp's `shading::SpotLight`.
struct Headlamp {
  float Radius = 0;  // lens radius (m)
};

// The headlamps' light and a lit lens.
inline constexpr rl::Color headlampColor{255, 240, 204, 255};

// ---- Resources ----------------------------------------------------------------------------------

// The vehicle the player drives, refreshed every frame by `present`.
struct Driving {
  Entity Vehicle;             // zero when nobody drives
  std::string Name;           // the vehicle's name
  transform::Transform Pose;  // presented pose
  float Camera = 0;           // chase camera distance (m)
  float Speed = 0;            // m/s, signed (negative backwards)
  int Gear = 0;               // negative reverse, 0 neutral
  bool Headlamps = false;     // lamps lit

  // Whether someone drives.
  bool Active() const { return Vehicle != Entity{}; }
};

// The HUD's key prompt: `Key` and `Text` are cleared every frame by `steer` and set again by
// whichever system offers something; a note shows for 2 s.
struct Prompt {
  std::string Key;     // key label ("E"), empty for none
  std::string Text;    // what the key does
  std::string Note;    // a short message
  float noteLeft = 0;  // seconds the note still shows

  // Shows `text` as the note for 2 s.
  void note(std::string text);
  // The note while it shows, else the empty string.
  std::string Noting() const;
};

// The presses of E the seat systems have yet to act on (resource). Getting in or out lands at the
// frame's end, so of the presses of one frame the first acts in it and each other in a frame of
// its own after it, before that frame's own presses, as presses a frame apart would; a press that
// meets nothing to do is spent. Only the seat systems read it.
struct seatPresses {
  int waiting = 0;  // from earlier frames
  int now = 0;      // to act on in this frame: the waiting ones, then the frame's own
};

// Whether ground collision exists under a point (resource set by the game); a missing resource or
// function counts as covered everywhere.
struct Ground {
  std::function<bool(float x, float z)> Covered;
};

// The day cycle's night flag (resource set by the game), read by the headlamps.
struct LightCycle {
  bool Night = false;
};

// How a hurt person is knocked down (resource, optional): `Fn` gets the person's pose, health and
// launch velocity (m/s). Without it the character module's own knock-down runs (launch and spin).
struct KnockDown {
  std::function<void(korrin::Commands&, Entity person, const transform::Transform& at,
                     character::Health health, rl::Vector3 launch)>
      Fn;
};

// A moving vehicle of this step, as the impact systems see it.
struct impactCar {
  rl::Vector3 at{};        // body position
  rl::Vector3 velocity{};  // m/s
  rl::Vector3 angular{};   // rad/s
  Entity driver;
  float radius = 0;  // chassisRadius

  // Velocity of the body at world point p.
  rl::Vector3 velocityAt(rl::Vector3 p) const;
};

// A pending hit on a person.
struct vehicleImpact {
  Entity vehicle;
  float speed = 0;            // impact speed (m/s)
  rl::Vector3 velocity{};     // the vehicle's velocity at the person
  transform::Transform at{};  // the person's transform when hit
};

// The impact systems' state of one fixed step (resource).
struct impactMemory {
  std::unordered_map<Entity, impactCar> cars;
  std::unordered_map<Entity, rl::Vector3> people;
  std::unordered_map<Entity, vehicleImpact> hits;
};

// A moving chassis for pedestrian stepping.
struct movingChassis {
  rl::Vector3 at{};
  rl::Vector3 velocity{};
  float radius = 0;
};

// Characters stepped every step near moving vehicles (resource): their saved `Every`.
struct pedestrianPhysics {
  std::unordered_map<Entity, int> every;
  std::vector<movingChassis> cars;
};

// ---- Spawning -----------------------------------------------------------------------------------

// Inserts the components that show a model on a new entity (the world kit passes its own).
using Look = std::function<void(korrin::EntityCommands&, korrin::asset::Handle<korrin::render::Model>)>;
// The model of a wheel piece, by piece name.
using WheelModels = std::function<korrin::asset::Handle<korrin::render::Model>(const std::string&)>;

// Queues a parked vehicle named `name` at `position` / `rotation`. Fails, creating nothing, with
// "vehicle <name>: no handling <"handling">" or "vehicle <name> needs wheels, a chassis and a seat".
korrin::Result<korrin::EntityCommands> Spawn(korrin::Commands& cmd, const std::string& name,
                                             std::shared_ptr<const vehicle::Spec> spec,
                                             korrin::asset::Handle<korrin::render::Model> body,
                                             const WheelModels& wheelModel, const Look& look,
                                             rl::Vector3 position, rl::Quaternion rotation);
// Queues one headlamp child per mount of `headlampMounts`, in order: the lens radius, a pose at
// the mount looking ahead and 0.1 m down per metre, and a dark `headlampLight`.
void spawnHeadlamps(korrin::ChildBuilder& shell, const vehicle::Spec& spec);

// ---- Plugin -------------------------------------------------------------------------------------

// The vehicle resources and systems.
struct Plugin : korrin::Plugin {
  // Inserts the resources and registers every system.
  void Build(korrin::App& app) override;
};

// ---- Systems ------------------------------------------------------------------------------------

using Keys = korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>;
using SteerVehicles = korrin::Query5Where<Drivable, physics::VehicleInput, physics::VehicleState,
                                          transform::Transform, physics::Velocity>;
using Players =
    korrin::Query4Where<character::Intent, const physics::CharacterController, const character::Traversal,
                        const transform::Transform, korrin::With<character::Player>>;
using ParkedVehicles = korrin::Query3Where<Drivable, physics::RigidBody, const transform::Transform>;
using PresentVehicles =
    korrin::Query5Where<const Drivable, const transform::Transform, const physics::RigidBody,
                        const physics::Interpolated, const physics::VehicleState>;
using Shells = korrin::Query1Where<transform::Transform, korrin::With<Shell>>;
using WheelModelsQ = korrin::Query2Where<WheelOf, transform::Transform>;
using SeatedQ = korrin::Query1Where<character::Seated>;
using SettleVehicles = korrin::Query5Where<Drivable, physics::RigidBody, physics::VehicleInput,
                                           const physics::VehicleState, const transform::Transform>;
using TyreVehicles = korrin::Query4Where<Drivable, const physics::RigidBody, const transform::Transform,
                                         const physics::VehicleState>;
using MovingVehicles = korrin::Query4Where<const Drivable, const physics::RigidBody,
                                           const transform::Transform, const physics::Velocity>;

// The people the impact systems look at (one system parameter).
struct impactPeople {
  korrin::Query1Where<const transform::Transform, korrin::With<character::Character>> roots;
  korrin::Query1Where<const physics::CharacterController> controllers;
  korrin::Query1Where<const character::Health> health;
  korrin::Query1Where<const physics::Velocity> velocities;
  korrin::Query1Where<character::Seated> seated;
  korrin::Res<KnockDown> knockDown;  // the knock-down seam

  // Binds the five queries and the seam.
  void InitParam(korrin::ecs::World& w);
};

// The player's keys into the driven vehicle; righting, the fall reset, getting out. Takes the frame's
// presses of E into `seatPresses`; the prompt names what E does next, also in the frame the driver
// gets out (the nearest free vehicle's "Drive the <name>" where the driver stands).
void steer(SteerVehicles* vehicles, SeatedQ* seated, physics::Physics* ph, Keys* keys,
           korrin::Res<seatPresses>* presses, korrin::Res<character::Controls>* controls,
           korrin::Res<korrin::Time>* time, korrin::Res<Prompt>* prompt, korrin::Commands* cmd);
// Offers the nearest free vehicle and seats the player in it on E (a press of `seatPresses`); in
// the frame the player sits the prompt says "Get out".
void offer(Players* players, ParkedVehicles* vehicles, korrin::Res<seatPresses>* presses,
           korrin::Res<character::Controls>* controls, korrin::Res<Prompt>* prompt,
           korrin::Res<Driving>* driving, korrin::Res<physics::Settings>* settings, korrin::Commands* cmd);
// Shows vehicles at their interpolated pose, wheels at their states, riders on their seats;
// publishes `Driving`.
void present(PresentVehicles* vehicles, Shells* shells, WheelModelsQ* wheels, SeatedQ* seated,
             korrin::Res<character::Family>* family, korrin::Res<korrin::FixedTime>* fixed,
             korrin::Res<Driving>* driving, korrin::Res<physics::Settings>* settings);
// Gives parked vehicles static tyre bodies and takes them away when they move again.
void tyres(TyreVehicles* vehicles, korrin::Query1Where<Tyre>* tyreBodies, korrin::Commands* cmd);
// Brakes driverless vehicles and parks them once still for 1.5 s or off covered ground.
void settle(SettleVehicles* vehicles, korrin::Res<Ground>* ground, korrin::Res<physics::Settings>* settings,
            korrin::Res<korrin::Time>* time);
// Sweeps upright people against moving vehicles and applies the hardest hit on each.
void runOver(korrin::Commands* cmd, MovingVehicles* vehicles, impactPeople* people, physics::Physics* ph,
             korrin::Res<ImpactRules>* rules, korrin::Res<impactMemory>* memory,
             korrin::Res<physics::Settings>* settings, korrin::Res<korrin::Time>* time);
// Turns the step's contacts between recorded vehicles and people into hits.
void impactContacts(korrin::EventReader<physics::CollisionStarted>* events, impactPeople* people,
                    korrin::Res<impactMemory>* memory, korrin::Res<ImpactRules>* rules,
                    korrin::Commands* cmd);
// Makes characters near a moving vehicle's path take part in every physics step.
void preparePedestrians(
    korrin::Query2Where<physics::CharacterController, const transform::Transform>* characters,
    MovingVehicles* vehicles, korrin::Res<pedestrianPhysics>* state, korrin::Res<korrin::Time>* time);
// Puts back the step intervals `preparePedestrians` changed.
void restorePedestrianSteps(korrin::Query1Where<physics::CharacterController>* characters,
                            korrin::Res<pedestrianPhysics>* state);
using HeadlampLights = korrin::Query2Where<Headlamp, shading::SpotLight>;
using DrawnHeadlamps = korrin::Query3Where<Headlamp, shading::SpotLight, transform::GlobalTransform>;
using Cameras3d = korrin::Query2Where<korrin::render::Camera3d, transform::GlobalTransform>;

// Lights the lamps of driven vehicles at night and of vehicles forced on; H flips the driven
// vehicle's lamps; publishes `Driving.Headlamps`; the lamps' spotlights follow their vehicles.
void updateHeadlamps(korrin::Query1Where<Drivable>* vehicles, HeadlampLights* lamps,
                     korrin::Hierarchy* hierarchy, korrin::Res<LightCycle>* cycle, Keys* keys,
                     korrin::Res<character::Controls>* controls, korrin::Res<Driving>* driving);
// Draws each shown lamp within 150 m of the only camera as a dark housing and a lens.
void drawHeadlamps(DrawnHeadlamps* lamps, Cameras3d* cameras, korrin::Res<korrin::window::Window>* window,
                   korrin::Hierarchy* hierarchy, korrin::Query1Where<korrin::render::Hidden>* hidden,
                   korrin::Query1Where<korrin::render::ShadowOnly>* shadowOnly);

// ---- Helpers of the systems ---------------------------------------------------------------------

// A new headlamp's spotlight: `headlampColor`, intensity 5, 55 m, cone 16°/28°, dark, priority 0.
shading::SpotLight headlampLight();
// The lamps' mode and lit flag for the frame: forced off falls back to automatic without a driver;
// automatic lights at night while driven.
std::pair<headlampMode, bool> headlampState(headlampMode mode, bool night, bool driven);
// The driver's H: flips `Headlamps`, forcing the mode to match the new state.
void toggleHeadlamps(Drivable& d);
// One sphere of a drawn headlamp.
struct lampSphere {
  rl::Vector3 at{};
  float radius = 0;
  rl::Color color{};
};
// The housing (behind the lens) then the lens of a lamp at `pose`; lit lenses glow.
std::array<lampSphere, 2> lampSpheres(const Headlamp& lamp, const shading::SpotLight& light,
                                      const transform::GlobalTransform& pose);

// Applies a hit on `person` (queued): health raised, knock-down or note as the rules say.
void applyVehicleImpact(korrin::Commands& cmd, impactPeople& people, const ImpactRules& rules, Entity person,
                        const vehicleImpact& hit);
// Whether a person at `p` with controller `cc` is within reach of the chassis' path over the
// person's next step interval (dt in s).
bool pedestrianInReach(const movingChassis& car, rl::Vector3 p, const physics::CharacterController& cc,
                       float dt);

// The driver input of a throttle t (-1, 0, 1) at signed speed v (m/s) with top speed `top` (m/s,
// 0: none): {Forward, Brake}.
std::pair<float, float> throttle(float t, float v, float top);
// The steering target of keys r (-1, 0, 1) at speed v with fade scale `fade` (m/s).
float steerTarget(float r, float v, float fade);
// `steer` moved toward the target by the steering rate over dt seconds.
float steerToward(float steer, float target, float dt);

}  // namespace vehicle
